#include "postprocess/phypostprocess.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

std::string fileText(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes "H\n" as its header and "val=<payload>\n" per node; records the order of the nodes.
class IntPrinter : public TreePrint {
 public:
  std::vector<std::vector<int>> visited;
  void printHeader(std::ostream& out) override { out << "H\n"; }
  void printValue(const std::vector<int>& inds, std::ostream* out, const void* payload) override {
    visited.push_back(inds);
    if (out) *out << "val=" << *static_cast<const int*>(payload) << '\n';
  }
};

// root -> 0, 1; 0 -> 0; 1 -> 0, 1 (payload = 100 + 10 * first + second, root 7).
void buildTree(dtree<int>& root) {
  root.val = 7;
  root.access({0}) = 100;
  root.access({0, 0}) = 100;
  root.access({1}) = 110;
  root.access({1, 1}) = 111;
  root.access({1, 0}) = 110;
}

}  // namespace

TEST(VertexHandle, CopyMakesAnOwnRecordAssignmentShares) {
  gCrdRef a;
  EXPECT_EQ(a.useCount(), 1);
  a->crd.eCrdFacet.resize(2);
  a->valuesReady = true;
  a->secondFlag = false;

  gCrdRef copy(a);
  EXPECT_NE(copy.get(), a.get());
  EXPECT_EQ(a.useCount(), 1);  // the source's count is untouched
  EXPECT_EQ(copy.useCount(), 1);
  EXPECT_EQ(copy->crd.eCrdFacet.size(), 2u);
  EXPECT_TRUE(copy->valuesReady);
  EXPECT_FALSE(copy->secondFlag);
  copy->crd.eCrdFacet.resize(5);
  EXPECT_EQ(a->crd.eCrdFacet.size(), 2u);  // the source is unchanged

  gCrdRef shared;
  const std::weak_ptr<gCrdRecord> fresh = shared.watch();
  shared = a;
  EXPECT_TRUE(fresh.expired());  // its own record went with its last handle
  EXPECT_EQ(shared.get(), a.get());
  EXPECT_EQ(a.useCount(), 2);
  shared->crd.eCrdFacet.resize(3);
  EXPECT_EQ(a->crd.eCrdFacet.size(), 3u);  // a change through either handle shows in both
}

TEST(VertexHandle, NullSelfAndSameRecordAssignmentAndRelease) {
  gCrdRef a;
  const std::weak_ptr<gCrdRecord> rec = a.watch();
  gCrdRef b;
  b = a;
  EXPECT_EQ(a.useCount(), 2);

  // Assigning a handle to itself or to one of the same record changes nothing.
  gCrdRef& alias = a;
  a = alias;
  EXPECT_EQ(a.useCount(), 2);
  a = b;
  EXPECT_EQ(a.useCount(), 2);
  EXPECT_FALSE(rec.expired());

  // A null assignment releases one sharer; the last one destroys the record.
  a = gCrdRef::null();
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(a.useCount(), 0);
  EXPECT_FALSE(rec.expired());
  EXPECT_EQ(b.useCount(), 1);
  b.release();
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(rec.expired());

  // Copying a null handle gives a fresh record.
  gCrdRef fromNull(a);
  EXPECT_FALSE(fromNull.isNull());
  EXPECT_FALSE(fromNull->valuesReady);
  EXPECT_TRUE(fromNull->secondFlag);
}

TEST(VertexHandle, ListsOfHandlesCopyAndShareElementWise) {
  std::vector<gCrdRef> verts(3);
  std::vector<std::weak_ptr<gCrdRecord>> recs;
  for (const auto& v : verts) recs.push_back(v.watch());
  {
    std::vector<gCrdRef> copied(verts);  // a copied simplex duplicates its vertex records
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(copied[i].get(), verts[i].get());
    std::vector<gCrdRef> shared(2);
    shared[0] = verts[0];
    shared[1] = verts[2];
    EXPECT_EQ(verts[0].useCount(), 2);
    EXPECT_EQ(verts[1].useCount(), 1);
    EXPECT_EQ(verts[2].useCount(), 2);
  }
  EXPECT_EQ(verts[0].useCount(), 1);
  verts.clear();
  for (const auto& r : recs) EXPECT_TRUE(r.expired());
}

TEST(ResultTree, OneFilePerNodeEachWithItsHeaderAndIndexLines) {
  resetRunState();
  dtree<int> root;
  buildTree(root);
  IntPrinter p;
  p.preName = "res";
  p.ext = "txt";
  p.printTreeIndex = 1;
  printDTree(root, p);
  const std::vector<std::vector<int>> order = {{}, {0}, {0, 0}, {1}, {1, 0}, {1, 1}};
  EXPECT_EQ(p.visited, order);  // parent before children, children in order
  EXPECT_EQ(fileText("res.txt"), "H\ninds 0\tnChild\t2\tval=7\n");
  EXPECT_EQ(fileText("res0.txt"), "H\ninds 1 0\tnChild\t1\tval=100\n");
  EXPECT_EQ(fileText("res10.txt"), "H\ninds 2 1 0\tnChild\t0\tval=110\n");
  EXPECT_EQ(fileText("res11.txt"), "H\ninds 2 1 1\tnChild\t0\tval=111\n");
  EXPECT_EQ(p.out, nullptr);
}

TEST(ResultTree, OneStreamForTheWholeTree) {
  resetRunState();
  dtree<int> root;
  buildTree(root);
  IntPrinter p;
  p.preName = "all";
  p.hasOneOutputFile = true;
  printDTree(root, p);
  ASSERT_NE(p.out, nullptr);
  p.closeStream();
  EXPECT_EQ(fileText("all"), "H\nval=7\nval=100\nval=100\nval=110\nval=110\nval=111\n");
}

TEST(ResultTree, RepeatedFileNameAppends) {
  resetRunState();
  // Paths (1, 12) and (11, 2) both name "r112".
  dtree<int> root;
  root.access({1, 12}) = 5;
  root.access({11, 2}) = 6;
  IntPrinter p;
  p.preName = "r";
  printDTree(root, p);
  EXPECT_EQ(fileText("r112"), "H\nval=5\nH\nval=6\n");
  // A new run starts the name afresh.
  resetRunState();
  std::ofstream("r112") << "old";
  TreePrint fresh;
  fresh.preName = "r";
  *fresh.getStream({11, 2}) << "new";
  fresh.closeStream();
  EXPECT_EQ(fileText("r112"), "new");
  resetRunState();
  // A file that cannot be opened stops naming it.
  TreePrint missing;
  missing.preName = "no_such_folder/r";
  QB_EXPECT_FATAL(missing.getStream({1}), "cannot open the output file no_such_folder/r1 for writing\n");
}

TEST(ResultTree, SetPrintObjectCopiesFlagsAndPointsAtTheCallers) {
  ppComputeFlag flags;
  flags.pType = 3;
  flags.computeL1 = false;
  std::ostringstream err;
  PhySimplexProcessIntegration integ;
  integ.setPrintObject(&flags, true, 2.5, "runA", &err);
  EXPECT_EQ(integ.pps.pType, 3);
  EXPECT_FALSE(integ.pps.computeL1);
  EXPECT_EQ(integ.printObject.ppsPtr, &flags);
  EXPECT_TRUE(integ.printObject.printIndividualDataName);
  EXPECT_EQ(integ.printObject.measureIn, 2.5);
  EXPECT_EQ(integ.printObject.runName, "runA");
  EXPECT_EQ(integ.printObject.errorOut, &err);
  flags.pType = 1;  // the process keeps its copy
  EXPECT_EQ(integ.pps.pType, 3);

  // The header is the pointed-to flags' header of the integral columns; a null pointer keeps the
  // process's own flags.
  std::ostringstream header, expected;
  integ.printObject.printHeader(header);
  flags.write(expected);
  EXPECT_EQ(header.str(), expected.str());
  integ.setPrintObject(nullptr, false, 0.0, "", nullptr);
  EXPECT_EQ(integ.pps.pType, 3);
  EXPECT_EQ(integ.printObject.ppsPtr, nullptr);
  std::ostringstream none;
  integ.printObject.printHeader(none);
  EXPECT_EQ(none.str(), "");
}

namespace {

using TensorList = std::vector<vTensor<double>>;
using qbtest::componentsOf;
using qbtest::scalarOf;
using qbtest::vectorOf;

// The text without the lines that hold pointer values.
std::string withoutPointerLines(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("ppsPtr\t", 0) != 0 && line.rfind("errorOut\t", 0) != 0) kept += line + "\n";
  return kept;
}

}  // namespace

TEST(ResultTree, IntegralsOfOnePathAddUpAndANewNodeTakesACopy) {
  PhySimplexProcessIntegration integ;
  const TensorList first = {scalarOf(1.5), vectorOf({1.0, -2.0})};
  const TensorList second = {scalarOf(0.25), vectorOf({3.0, 0.5})};
  integ.accumulateIntegrals({1, 2}, first);
  integ.accumulateIntegrals({1, 2}, second);
  const TensorList& sums = integ.treeIntegralVals.access({1, 2});
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_DOUBLE_EQ(sums[0](), 1.75);
  EXPECT_EQ(componentsOf(sums[1]), (std::vector<double>{4.0, -1.5}));
  // The first values were copied, not shared.
  EXPECT_DOUBLE_EQ(first[0](), 1.5);

  // The node (1) was made on the way: its first integrals are a copy, the next ones add.
  integ.accumulateIntegrals({1}, second);
  integ.accumulateIntegrals({1}, second);
  EXPECT_EQ(componentsOf(integ.treeIntegralVals.access({1})[1]), (std::vector<double>{6.0, 1.0}));
  // The root: the empty path.
  integ.accumulateIntegrals({}, {scalarOf(2.0)});
  integ.accumulateIntegrals({}, {scalarOf(3.0)});
  EXPECT_DOUBLE_EQ(integ.treeIntegralVals.val.at(0)(), 5.0);
  // An empty tensor of the node becomes a copy of the added one; a longer node list keeps its
  // tail.
  TensorList& node = integ.treeIntegralVals.access({0});
  node.resize(3);
  node[2] = scalarOf(7.0);
  integ.accumulateIntegrals({0}, {scalarOf(-1.0), vectorOf({2.0, 2.0})});
  EXPECT_DOUBLE_EQ(node[0](), -1.0);
  EXPECT_EQ(componentsOf(node[1]), (std::vector<double>{2.0, 2.0}));
  EXPECT_DOUBLE_EQ(node[2](), 7.0);

  const TensorList three = {first[0], first[1], first[1]};
  EXPECT_EQ(qbtest::stopMessageOf([&] { integ.accumulateIntegrals({1}, three); }),
            "the integrals at   1 hold 2 tensors, fewer than the 3 to add\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { integ.accumulateIntegrals({1, -1}, first); }),
            "negative child index -1 in a tree path\n");
}

TEST(ResultTree, IntegrationPrinterDefaultsNodeNamesAndDumps) {
  PhySimplexProcessIntegration integ;
  TreevTensorVectorPrint& p = integ.printObject;
  EXPECT_EQ(p.printTreeIndex, 1);
  EXPECT_TRUE(p.printIndividualDataName);
  EXPECT_EQ(p.measureIn, 1.0);
  EXPECT_EQ(p.ppsPtr, nullptr);
  EXPECT_EQ(p.out, nullptr);
  p.runName = "run";
  EXPECT_EQ(p.nodeName({0, 3}), "run  0-3");
  EXPECT_EQ(p.nodeName({}), "run  ");

  p.preName = "int";
  p.ext = "txt";
  p.measureIn = 2.5;
  p.printIndividualDataName = false;
  std::ostringstream plain;
  p.TreePrint::print(plain);
  const std::string base = "preName\tint\next\ttxt\nprintTreeIndex\t1\nheaderPrinted\t0\n"
                           "hasOneOutputFile\t0\nout\t\n";
  EXPECT_EQ(plain.str(), base);
  std::ostringstream dump;
  p.print(dump);
  EXPECT_EQ(withoutPointerLines(dump.str()),
            base + "printIndividualDataName\t0\nmeasureIn\t2.5\nrunName\trun\n");
  // With flags: their listing follows their reference.
  ppComputeFlag flags;
  std::ostringstream flagText;
  flagText << flags << '\n';
  p.ppsPtr = &flags;
  std::ostringstream withFlags;
  p.print(withFlags);
  EXPECT_EQ(withoutPointerLines(withFlags.str()),
            base + flagText.str() + "printIndividualDataName\t0\nmeasureIn\t2.5\nrunName\trun\n");
}

TEST(ResultTree, ValuesOfEmptyNodesEndTheirLineAndIntegralsWithoutFlagsAreListed) {
  TreevTensorVectorPrint p;
  p.runName = "r";
  std::ostringstream out;
  const TensorList none;
  p.printValue({0, 3}, &out, &none);
  p.printValue({1}, nullptr, &none);
  EXPECT_EQ(out.str(), "\n");
  // Without computation flags the integrals are written as a plain list.
  const TensorList some = {scalarOf(1.0)};
  std::ostringstream listed, expected;
  p.printValue({0, 3}, &listed, &some);
  writeTensorList(expected, some);
  EXPECT_EQ(listed.str(), expected.str() + "\n");
  // The last tensor must be the table of comparison slots.
  ppComputeFlag flags;
  p.ppsPtr = &flags;
  QB_EXPECT_FATAL(p.printValue({0, 3}, &out, &some),
                  "the integrals of r  0-3 end in no table of comparison slots\n");
}

// The integrals of the solid's default comparison (slots fem, exct, fem-exct, test; raw values
// L2u^2, L1u, L2v^2, L1v, K, U) as a slots-by-norms table, with dyadic values so that the text
// is exact.
class IntegralTable : public ::testing::Test {
protected:
  void SetUp() override {
    flags.setComparisonNames(2, 0, -1, {});
    ASSERT_EQ(flags.numSlns, 4);
    ASSERT_EQ(flags.numNormsBase, 6);
    const double raw[4][6] = {{4.0, 1.5, 9.0, 2.5, 0.5, 0.25},
                              {16.0, 3.0, 25.0, 4.0, 1.0, 2.0},
                              {0.0625, 0.5, 0.25, 0.75, 0.125, 0.375},
                              {1.0, 0.5, 0.25, 0.125, 0.0, 0.0}};
    vTensor<double> table;
    table.setOrderType(2, tenFULL);
    vTensorDims dims(3);
    dims = 4, 10, -1;
    table.setDimensions(dims);
    table.setValue(0.0);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 6; ++j) table(i, j) = raw[i][j];
    // Other values of the node come first; the table is the last tensor.
    integrals = {scalarOf(7.0), table};
    p.runName = "r";
    p.ppsPtr = &flags;
  }
  // The processed norms worked out by hand: square roots of the L2 entries, L1 as given,
  // T = K + U, and in fem-exct the differences fem minus exct of K, U and T.
  static std::string expectedTable(bool labels) {
    const char* names[] = {"L2u", "L1u", "L2v", "L1v", "K", "U", "T", "DelK", "DelU", "DelT"};
    const char* slots[] = {"fem", "exct", "fem-exct", "test"};
    const double processed[4][10] = {
        {2.0, 1.5, 3.0, 2.5, 0.5, 0.25, 0.75, 0.0, 0.0, 0.0},
        {4.0, 3.0, 5.0, 4.0, 1.0, 2.0, 3.0, 0.0, 0.0, 0.0},
        {0.25, 0.5, 0.5, 0.75, 0.125, 0.375, 0.5, -0.5, -1.75, -2.25},
        {1.0, 0.5, 0.25, 0.125, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    std::ostringstream text;
    text << '\n';
    for (int i = 0; i < 4; ++i) {
      for (int e = 0; e < 10; ++e) {
        if (labels) text << names[e] << '-' << slots[i] << '\t';
        text << processed[i][e] << '\t';
      }
      text << '\n';
    }
    return text.str();
  }
  ppComputeFlag flags;
  TreevTensorVectorPrint p;
  TensorList integrals;
};

TEST_F(IntegralTable, NodeIntegralsBecomeTheNormTableWithItsMeasureCheck) {
  std::ostringstream out;
  testing::internal::CaptureStdout();
  p.printValue({0, 3}, &out, &integrals);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(out.str(), expectedTable(true) + "error\t0\n\n");

  // Without the data names the values alone; a measure that the test slot does not integrate to
  // is reported in the table, on the error stream and on standard output, and the run goes on.
  p.printIndividualDataName = false;
  p.measureIn = 2.0;
  std::ostringstream err;
  p.errorOut = &err;
  std::ostringstream second;
  testing::internal::CaptureStdout();
  p.printValue({0, 3}, &second, &integrals);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error in integration\tr  0-3\n");
  const std::string report = "r  0-3\tmeasureIn\t2\tmeasureComputed\t1\terror\t1\tratio\t0.5\n";
  EXPECT_EQ(second.str(), expectedTable(false) + "error\t1\t" + report + "\n");
  EXPECT_EQ(err.str(), report);

  // Without a stream nothing is written, but the failed check is still reported.
  testing::internal::CaptureStdout();
  p.printValue({2}, nullptr, &integrals);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error in integration\tr  2\n");
}

TEST_F(IntegralTable, ATableWithTooFewSlotsStops) {
  vTensor<double> small;
  small.setOrderType(2, tenFULL);
  vTensorDims dims(3);
  dims = 3, 10, -1;
  small.setDimensions(dims);
  small.setValue(0.0);
  const TensorList three = {small};
  std::ostringstream out;
  QB_EXPECT_FATAL(p.printValue({1}, &out, &three), "the norm values hold 3 slots of 4\n");
}

TEST(ResultTree, FinalizeWritesTheTreeAndClosesTheStream) {
  resetRunState();
  PhySimplexProcessIntegration integ;
  integ.printObject.preName = "integrals";
  integ.printObject.hasOneOutputFile = true;
  integ.treeIntegralVals.findNode({1, 0}, 0);
  integ.finalize();
  EXPECT_EQ(integ.printObject.out, nullptr);
  EXPECT_EQ(fileText("integrals"), "inds 0\tnChild\t2\t\n"
                                   "inds 1 0\tnChild\t0\t\n"
                                   "inds 1 1\tnChild\t1\t\n"
                                   "inds 2 1 0\tnChild\t0\t\n");
  resetRunState();
}

TEST(ResultTree, TextFormOfATreeOfTensorLists) {
  dtree<TensorList> tree;
  tree.access({1}) = {scalarOf(2.0), vTensor<double>()};
  std::ostringstream scalar;
  scalar << scalarOf(2.0);
  std::ostringstream out;
  out << tree;
  EXPECT_EQ(out.str(), "level\t0 nchild 2 ind  - \t\tval\t\nsz\t0\n\n"
                       "level\t1 nchild 0 ind 0\t\tval\t\nsz\t0\n\n"
                       "level\t1 nchild 0 ind 1\t\tval\t\nsz\t2\n" +
                           scalar.str() + "\nNULLTENSOR\n\n");
}
