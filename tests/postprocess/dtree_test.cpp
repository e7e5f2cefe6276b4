/*
 * Checks a tree whose nodes are addressed by a path of child indices, and the walk that prints it
 * through a TreePrint. buildTree makes a small integer tree, IntPrinter writes a recognisable line
 * per node, and fileText reads the files back for comparison. File names already used are
 * remembered in the run state, so the printing tests call resetRunState before they print; a
 * remembered name would be appended to. The last test covers how a process shares its flags with
 * its print object.
 */
#include "postprocess/dtree.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "postprocess/phypostprocess.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison.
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
    // Recorded before the stream is tested, so a visit without a stream still counts.
    visited.push_back(inds);
    // The payload arrives untyped; the cast holds only because this printer is used with
    // dtree<int>.
    if (out) *out << "val=" << *static_cast<const int*>(payload) << '\n';
  }
};

// root -> 0, 1; 0 -> 0; 1 -> 0, 1 (payload = 100 + 10 * first + second, root 7).
void buildTree(dtree<int>& root) {
  root.data = 7;
  root.getData({0}) = 100;
  root.getData({0, 0}) = 100;
  root.getData({1}) = 110;
  // Reaching {1, 1} also makes its lower sibling {1, 0}, whose payload the next line fills.
  root.getData({1, 1}) = 111;
  root.getData({1, 0}) = 110;
}

}  // namespace

TEST(ResultTree, NodesGetPathsLevelsAndEmptyPayloads) {
  dtree<std::vector<double>> root;
  EXPECT_TRUE(root.inds.empty());
  EXPECT_EQ(root.level, 0);
  EXPECT_EQ(root.parent, nullptr);
  root.getData({2, 1}).push_back(4.5);
  // Asking for child 2 makes children 0 and 1 too, so the count is 2 + 1 = 3.
  ASSERT_EQ(root.nChild, 3);
  ASSERT_EQ(root.childFlags.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(root.children[c]->inds, std::vector<int>{c});
    EXPECT_EQ(root.children[c]->level, 1);
    EXPECT_EQ(root.children[c]->parent, &root);
    EXPECT_TRUE(root.childFlags[c]);
  }
  const auto& leaf = *root.children[2]->children[1];
  EXPECT_EQ(leaf.inds, (std::vector<int>{2, 1}));
  EXPECT_EQ(leaf.level, 2);
  EXPECT_EQ(leaf.data, std::vector<double>{4.5});
  EXPECT_TRUE(root.children[2]->children[0]->data.empty());
  // A path reached again is not remade.
  root.getData({2, 1}).push_back(1.0);
  // leaf refers to the node found earlier, so a size of 2 shows that the second push reached the
  // same node.
  EXPECT_EQ(leaf.data.size(), 2u);
  EXPECT_EQ(qbtest::stopMessageOf([&] { root.getData({0}, 2); }), "(childLevel < 0)\n");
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
  // The name is preName, the path's indices run together, then a dot and ext. The index line gives
  // the level before the path: "inds 2 1 0" is node {1, 0} at level 2.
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
  // The shared stream is still open after the walk, so it must be closed before reading to get
  // buffered text into the file.
  p.closeStream();
  EXPECT_EQ(fileText("all"), "H\nval=7\nval=100\nval=100\nval=110\nval=110\nval=111\n");
}

TEST(ResultTree, RepeatedFileNameAppends) {
  resetRunState();
  // Paths (1, 12) and (11, 2) both name "r112".
  dtree<int> root;
  root.getData({1, 12}) = 5;
  root.getData({11, 2}) = 6;
  IntPrinter p;
  p.preName = "r";
  printDTree(root, p);
  // Each of the two nodes writes its own header, and child 1 is walked before child 11, so 5
  // precedes 6.
  EXPECT_EQ(fileText("r112"), "H\nval=5\nH\nval=6\n");
  // A new run starts the name afresh.
  resetRunState();
  // The temporary stream closes at the end of this statement, so "old" is on disk before the name
  // is opened again.
  std::ofstream("r112") << "old";
  TreePrint fresh;
  fresh.preName = "r";
  *fresh.getStream({11, 2}) << "new";
  fresh.closeStream();
  EXPECT_EQ(fileText("r112"), "new");
  resetRunState();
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
  // The print object holds the caller's address, so flags must outlive its use here.
  EXPECT_EQ(integ.printObject.ppsPtr, &flags);
  EXPECT_TRUE(integ.printObject.printIndividualDataName);
  EXPECT_EQ(integ.printObject.measureIn, 2.5);
  EXPECT_EQ(integ.printObject.runName, "runA");
  EXPECT_EQ(integ.printObject.errorOut, &err);
  flags.pType = 1;  // the process keeps its copy
  EXPECT_EQ(integ.pps.pType, 3);

  // The header is the pointed-to flags' text; a null pointer keeps the process's own flags.
  std::ostringstream header, expected;
  // pType was changed to 1 above, and the header shows it because it reads through the pointer.
  integ.printObject.printHeader(header);
  expected << flags;
  EXPECT_EQ(header.str(), expected.str());
  integ.setPrintObject(nullptr, false, 0.0, "", nullptr);
  EXPECT_EQ(integ.pps.pType, 3);
  EXPECT_EQ(integ.printObject.ppsPtr, nullptr);
  std::ostringstream none;
  integ.printObject.printHeader(none);
  EXPECT_EQ(none.str(), "");
}
