/*
 * Checks the operator expressions from which error terms are built, from single leaves up to whole
 * trees, and the process-wide tables of tensor functions and norm powers that such operations are
 * looked up in. Text is parsed into a tree of leaves, unary nodes (left child only) and binary
 * nodes (both children); the tree is then written, copied, pruned of vanishing leaves, or walked
 * to collect the field values it asks for. The tables and the short names of fields are shared
 * state: tests fill or install them before use, and some put them back afterwards. The small
 * readers and comparers in the middle, such as parse, textOf and sameTree, carry the later tests,
 * which mostly state both input and expectation as expression text.
 */
#include "physics/error/phyoperator.h"

#include <cmath>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "support/stateitems.h"
#include "support/testsupport.h"
#include "tensor/phytensor_trees.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// A leaf that is built but never read must already be usable: a plain field value in frame 0 with
// no tensor. The index default is -4 rather than 0 because 0 is a real index that the writer must
// print.
TEST(PhyOperatorTest, LeafStartsAsAFieldValueOfTheContextIndex) {
  const PhyOperator leaf;
  EXPECT_EQ(oat_PF, leaf.tT);
  EXPECT_TRUE(leaf.tensor.isEmpty());
  EXPECT_EQ(tenFULL, leaf.tensor.tensorType);
  EXPECT_EQ(0, leaf.frame);
  EXPECT_EQ(-4, leaf.index);
  // The three keys start on field number 0 and Val. Field number 0 also counts as "not named",
  // which is what setLeafFieldIfUnset looks for later.
  for (const PhyFldC* key : {&leaf.pfc, &leaf.pfcStar, &leaf.pfcExact}) {
    EXPECT_EQ(0, static_cast<int>(key->phyF));
    EXPECT_EQ(Val, key->cT);
  }
}

// A node counts as a leaf when it has no children, so the default operation must be the identity:
// a lone leaf then stands for its own value.
TEST(PhyOperatorTreeNodeTest, DefaultNodeIsAnIdentityLeaf) {
  const PhyOperatorTreeNode node;
  EXPECT_EQ(mo_Iden, node.uT.kind);
  std::ostringstream name;
  name << node.uT.kind;
  EXPECT_EQ("Iden", name.str());
  EXPECT_EQ(nullptr, node.left);
  EXPECT_EQ(nullptr, node.right);
  EXPECT_TRUE(node.isLeaf());
}

TEST(PhyOperatorTreeNodeTest, NodeOwnsAndReleasesItsSubtrees) {
  // A binary node over a unary node over a leaf holding a tensor; destroying the root releases all
  // (the sanitizer build checks for leaks and double frees).
  PhyOperatorTreeNode root;
  root.bT = bto_Plus;
  root.left = std::make_unique<PhyOperatorTreeNode>();
  root.right = std::make_unique<PhyOperatorTreeNode>();
  root.left->left = std::make_unique<PhyOperatorTreeNode>();
  root.left->left->op.tT = oat_I;
  // Order 1 and dimension 3 give three components; setValue fills them all, so reading component 2
  // below also proves that the last one was reached.
  root.left->left->op.tensor.setOrderDimType(1, 3, tenFULL);
  root.left->left->op.tensor.setValue(2.0);
  EXPECT_FALSE(root.isLeaf());
  EXPECT_FALSE(root.left->isLeaf());
  EXPECT_TRUE(root.left->left->isLeaf());
  EXPECT_TRUE(root.right->isLeaf());
  EXPECT_EQ(2.0, root.left->left->op.tensor(2));
  // Releases the unary node and the leaf with its tensor while the root lives on. The right child
  // goes with the root at the end of the test, so both ways of release are run.
  root.left.reset();
}

// ---------------------------------------------------------------------------------------------------
// The tables of tensor operations.

using qbtest::componentsOf;
using qbtest::matrixOf;
using qbtest::scalarOf;
using qbtest::symmetricOf;
using qbtest::vectorOf;
using T = vTensor<double>;
using V = std::vector<double>;

// True only in the state after a reset: no function in either table and each norm power exactly 0.
// A single filled entry is enough to make it false, so it cannot tell a partial fill from a
// complete one.
bool tablesEmpty() {
  for (auto f : unaryTensorOpTable)
    if (f != nullptr) return false;
  for (auto f : binaryTensorOpTable)
    if (f != nullptr) return false;
  for (double p : normPower)
    if (p != 0.0) return false;
  return true;
}

// The state helper gets the fill and the emptiness predicate as a pair, under the once-per-process
// scope that the tables are registered with.
TEST(TensorOpTablesTest, ResetEmptiesTheTablesOncePerProcess) {
  qbtest::expectStateItemsReset({
      {"tensor operation tables", StateScope::PerProcess, &fillTensorOpTables, &tablesEmpty},
  });
}

// The run set-up fills the tables through its fourth once-per-process fill.
TEST(TensorOpTablesTest, TheRunSetUpFillsThem) {
  // Earlier tests in the same process may have filled the tables, so they are emptied first;
  // otherwise the checks after the fill would pass without it.
  resetProcessState();
  ASSERT_TRUE(tablesEmpty());
  installTensorOpTableFill();
  // Slot 3 is the fourth fill, counted from 0. The position matters: another fill installed in
  // this slot would replace the one for the tensor tables.
  void (*fill)() = phyConfigSetupSteps().tableFills[3];
  ASSERT_NE(fill, nullptr);
  fill();
  EXPECT_NE(unaryTensorOpTable[mo_L2Sqrd], nullptr);
  EXPECT_NE(binaryTensorOpTable[bto_Minus], nullptr);
  // The set-up steps outlive this test, so the slot is emptied again and later tests do not
  // inherit the installed fill.
  phyConfigSetupSteps().tableFills[3] = nullptr;
}

TEST(TensorOpTablesTest, NormPowers) {
  fillTensorOpTables();
  // The 18 powers are compared by position, so adding or moving an operation code means changing
  // this list in step.
  const std::vector<double> expected = {1, 1, 1, 1, 2, 1, 1, 1, 1, 1,
                                        0, -10000, -10000, 1, 0.5, 2, -10000, -10000};
  EXPECT_EQ(expected, std::vector<double>(normPower.begin(), normPower.end()));
}

// Each unary code applied to A = [[1, -2], [3, 4]] (order 0 results read as one component).
TEST(TensorOpTablesTest, UnaryEntriesByCode) {
  fillTensorOpTables();
  fillTensorOpTables(); // a second fill changes nothing
  const T A = matrixOf({{1, -2}, {3, 4}});
  struct Case {
    MatrixOperationType code;
    UnaryTensorOp op;
    V expected;
  };
  // Worked on A: the absolute values sum to 10, the squares 1 + 4 + 9 + 16 to 30, and the diagonal
  // to 5. The symmetric part packs three numbers, with (-2 + 3) / 2 = 0.5 off the diagonal; the
  // antisymmetric part has (-2 - 3) / 2 = -2.5, as an axial vector or a full matrix. Contracting
  // one index of a matrix gives the trace again. The last case sums squares down each column: 1 +
  // 9 = 10 and 4 + 16 = 20.
  const std::vector<Case> cases = {
      {mo_L1, {mo_L1, 0, 0}, {10}},
      {mo_L2, {mo_L2, 0, 0}, {std::sqrt(30.0)}},
      {mo_L8, {mo_L8, 0, 0}, {4}},
      {mo_Iden, {mo_Iden, 0, 0}, {1, -2, 3, 4}},
      {mo_L2Sqrd, {mo_L2Sqrd, 0, 0}, {30}},
      {mo_Trace, {mo_Trace, 0, 0}, {5}},
      {mo_Trans, {mo_Trans, 0, 0}, {1, 3, -2, 4}},
      {mo_Sym, {mo_Sym, 0, 0}, {1, 0.5, 4}},
      {mo_ASymV, {mo_ASymV, 0, 0}, {0, 0, -2.5}},
      {mo_ASymM, {mo_ASymM, 0, 0}, {0, -2.5, 2.5, 0}},
      {mo_Negate, {mo_Negate, 0, 0}, {-1, 2, -3, -4}},
      {mo_Contr, {mo_Contr, 1, 0}, {5}},
      {mo_Scale, {mo_Scale, 0, 0.5}, {0.5, -1, 1.5, 2}},
      {mo_L1CW, {mo_L1CW, 0, 0}, {1, 2, 3, 4}},
      {mo_SqrtCW, {mo_SqrtCW, 0, 0}, {1, std::sqrt(2.0), std::sqrt(3.0), 2}},
      {mo_SquareCW, {mo_SquareCW, 0, 0}, {1, 4, 9, 16}},
      {mo_SquareSumExcptLastClmn, {mo_SquareSumExcptLastClmn, 0, 0}, {10, 20}},
  };
  for (const Case& c : cases) {
    // Asserted rather than expected, because the next step calls through this pointer.
    ASSERT_NE(nullptr, unaryTensorOpTable[c.code]) << c.code;
    T r; // the callers pass an empty result
    unaryTensorOpTable[c.code](r, A, c.op);
    const V got = componentsOf(r);
    // The sizes must agree before the loop reads expected by the index of the result.
    ASSERT_EQ(c.expected.size(), got.size()) << c.code;
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_DOUBLE_EQ(c.expected[k], got[k]) << c.code;
  }
  // The code None deliberately has no function; applyUnaryTensorOp turns that gap into a named
  // stop.
  EXPECT_EQ(nullptr, unaryTensorOpTable[mo_None]);
}

// A symmetric 2 by 2 tensor stores three numbers, here 1, 2, 3. The entries work on the stored
// components and keep that packing instead of expanding to four.
TEST(TensorOpTablesTest, OwnEntriesKeepPackedStorage) {
  const T S = symmetricOf({{1, 2}, {2, 3}});
  T neg, scaled, asym, sum;
  // The parameter 7.0 belongs to scaling and must be ignored here: the result is -1, -2, -3.
  negateTensor(neg, S, UnaryTensorOp{mo_Negate, 0, 7.0});
  EXPECT_EQ(tenSYM, neg.tensorType);
  EXPECT_EQ((V{-1, -2, -3}), componentsOf(neg));
  scaleTensor(scaled, S, UnaryTensorOp{mo_Scale, 0, -3.0});
  EXPECT_EQ((V{-3, -6, -9}), componentsOf(scaled));
  // The antisymmetric part of a symmetric tensor is zero, and the result still has three packed
  // components, not a full matrix of four.
  antiSymmetricPartTensor(asym, S, UnaryTensorOp{mo_ASymM, 0, 0});
  EXPECT_EQ((V{0, 0, 0}), componentsOf(asym));
  sumTensors(sum, S, symmetricOf({{1, 1}, {1, 1}}));
  EXPECT_EQ((V{2, 3, 4}), componentsOf(sum));
  // Both operands are 2 by 2, but one is packed and the other full. Adding them component by
  // component would pair the wrong entries, so the storage type counts as part of the shape and
  // the sum stops.
  EXPECT_EQ("sameShape(dat1) == false for operator+!\n",
            qbtest::stopMessageOf([&] { sumTensors(sum, S, matrixOf({{1, 1}, {1, 1}})); }));
}

TEST(TensorOpTablesTest, BinaryEntriesByCode) {
  fillTensorOpTables();
  const T a = vectorOf({1, 2, 3}), b = vectorOf({4, 5, 6});
  struct Case {
    tBinaryTensorOp code;
    T x, y;
    V expected;
  };
  // Worked values: the matrix product gives 1 + 2 = 3 and 3 + 4 = 7; the cross product starts with
  // 2 * 6 - 3 * 5 = -3; the dot product is 4 + 10 + 18 = 32. The G forms take operands of
  // different order and spread the vector over the rows: component i is added to or subtracted
  // from the whole of row i, so (1, 2) plus rows (1, 1) and (2, 2) gives (2, 2) and (4, 4). The
  // vector may stand on either side.
  const std::vector<Case> cases = {
      {bto_Times, matrixOf({{1, 2}, {3, 4}}), vectorOf({1, 1}), {3, 7}},
      {bto_Dyad, vectorOf({1, 2}), vectorOf({3, 4}), {3, 4, 6, 8}},
      {bto_Cross, a, b, {-3, 6, -3}},
      {bto_Dot, a, b, {32}},
      {bto_Plus, a, b, {5, 7, 9}},
      {bto_Minus, a, b, {-3, -3, -3}},
      {bto_PlusG, vectorOf({1, 2}), matrixOf({{1, 1}, {2, 2}}), {2, 2, 4, 4}},
      {bto_MinusG, matrixOf({{1, 1}, {2, 2}}), vectorOf({1, 2}), {0, 0, 0, 0}},
      {bto_t, scalarOf(2), a, {2, 4, 6}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(nullptr, binaryTensorOpTable[c.code]) << c.code;
    // A fresh result for each case, so that no shape or value of the previous operation carries
    // over.
    T r;
    binaryTensorOpTable[c.code](r, c.x, c.y);
    EXPECT_EQ(c.expected, componentsOf(r)) << c.code;
  }
}

// The walks over trees of this library's nodes.
TEST(PhyOperatorTreeWalkTest, LeavesOfOperatorTreesAreRewritten) {
  PhyOperatorTreeNode root;
  root.left = std::make_unique<PhyOperatorTreeNode>();
  root.right = std::make_unique<PhyOperatorTreeNode>();
  root.left->left = std::make_unique<PhyOperatorTreeNode>();
  root.left->left->op.tT = oat_EMS;
  root.left->left->op.pfc.cT = XFluxStar;
  root.right->op.tT = oat_SMF;
  root.right->op.pfc.cT = DXSymStar;
  // The two walks change different things. The first turns EMS leaves into EMF and leaves the SMF
  // leaf alone; the second maps starred computation types to their base, XFluxStar to XFlux and
  // DXSymStar to DXSym. The left leaf sits two levels down under a node without a right child, so
  // the walks must also cope with missing children.
  renameEMSLeaves(root);
  replaceStarCompTLeaves(root);
  EXPECT_EQ(oat_EMF, root.left->left->op.tT);
  EXPECT_EQ(XFlux, root.left->left->op.pfc.cT);
  EXPECT_EQ(oat_SMF, root.right->op.tT);
  EXPECT_EQ(DXSym, root.right->op.pfc.cT);
}

// Two order 0 tensors reach the cross product's own check, so the stop comes from inside the entry
// and not from a missing table entry. The tables are filled inside the statement, which therefore
// needs no earlier set-up.
TEST(TensorOpTablesDeathTest, AnEntryStopEndsTheRun) {
  QB_EXPECT_FATAL(
      {
        fillTensorOpTables();
        T r;
        binaryTensorOpTable[bto_Cross](r, scalarOf(1), scalarOf(2));
      },
      "cross product input tensors should be vectors.");
}

// ---------------------------------------------------------------------------------------------------
// Table application and scalar norms.

TEST(TensorOpTablesTest, ASecondFillChangesNothing) {
  fillTensorOpTables();
  // A table entry that a run replaced stays: the fill runs once per process.
  const UnaryTensorOpFunction marker = [](T& r, const T&, const UnaryTensorOp&) { r = scalarOf(-7); };
  // A marker that no fill would install: if the second fill wrote the tables again, this entry
  // would be lost.
  unaryTensorOpTable[mo_L1] = marker;
  // Copies of the whole tables, so that a change to any entry shows in the comparison after the
  // second fill.
  const auto binary = binaryTensorOpTable;
  const auto powers = normPower;
  fillTensorOpTables();
  EXPECT_EQ(marker, unaryTensorOpTable[mo_L1]);
  EXPECT_EQ(binary, binaryTensorOpTable);
  EXPECT_EQ(powers, normPower);
  // The reset also removes the marker, which a further fill alone would have kept for the tests
  // that follow.
  resetProcessState();
  fillTensorOpTables(); // filled anew after a reset
  EXPECT_NE(marker, unaryTensorOpTable[mo_L1]);
}

// The first two expectations rely on empty tables at the start of the test. A missing function is
// reported with the name of the operation instead of being called.
TEST(TensorOpTablesTest, ApplyingAnOperationWithoutAnEntryStopsNamingIt) {
  const T v = vectorOf({3, 4});
  T r;
  // Tables not filled yet.
  EXPECT_EQ("the unary tensor operation L2 has no function to apply\n",
            qbtest::stopMessageOf([&] { applyUnaryTensorOp(r, v, UnaryTensorOp{mo_L2, 0, 0}); }));
  EXPECT_EQ("the binary tensor operation X has no function to apply\n",
            qbtest::stopMessageOf([&] { applyBinaryTensorOp(r, v, v, bto_Cross); }));
  // Filling does not help the next two codes: None has no entry by design, and the size constant
  // lies one past the nine binary codes. That code has no symbol either, so the message falls back
  // to its number, 9.
  fillTensorOpTables();
  EXPECT_EQ("the unary tensor operation None has no function to apply\n",
            qbtest::stopMessageOf([&] { applyUnaryTensorOp(r, v, UnaryTensorOp{mo_None, 0, 0}); }));
  EXPECT_EQ("the binary tensor operation code 9 has no function to apply\n",
            qbtest::stopMessageOf([&] { applyBinaryTensorOp(r, v, v, tBinaryTensorOp_SIZE); }));
  // With entries present the same two functions pass straight through to the table: 2 * (3, 4) =
  // (6, 8), and 3 * 1 + 4 * 1 = 7.
  applyUnaryTensorOp(r, v, UnaryTensorOp{mo_Scale, 0, 2.0});
  EXPECT_EQ((V{6, 8}), componentsOf(r));
  applyBinaryTensorOp(r, v, vectorOf({1, 1}), bto_Dot);
  EXPECT_EQ((V{7}), componentsOf(r));
}

TEST(TensorOpTablesTest, ScalarNormsOfAMatrix) {
  fillTensorOpTables();
  const T A = matrixOf({{1, -2}, {3, 4}});
  EXPECT_DOUBLE_EQ(10.0, scalarNorm(A, mo_L1));
  EXPECT_DOUBLE_EQ(std::sqrt(30.0), scalarNorm(A, mo_L2));
  EXPECT_DOUBLE_EQ(4.0, scalarNorm(A, mo_L8));
  EXPECT_DOUBLE_EQ(30.0, scalarNorm(A, mo_L2Sqrd));
  EXPECT_DOUBLE_EQ(5.0, scalarNorm(A, mo_Trace));
  // Whether an operation is accepted does not depend on it being a norm in the strict sense:
  // negating a scalar yields one number and passes, even though that number is negative.
  EXPECT_DOUBLE_EQ(-2.5, scalarNorm(scalarOf(2.5), mo_Negate));
  // Operations whose result is no single number, and the empty entry, are no norm.
  EXPECT_EQ("the operation Iden does not give a scalar norm\n",
            qbtest::stopMessageOf([&] { scalarNorm(A, mo_Iden); }));
  EXPECT_EQ("the operation SquareCW does not give a scalar norm\n",
            qbtest::stopMessageOf([&] { scalarNorm(A, mo_SquareCW); }));
  // None fails earlier than the two operations above, at the table lookup, hence the different
  // message.
  EXPECT_EQ("the unary tensor operation None has no function to apply\n",
            qbtest::stopMessageOf([&] { scalarNorm(A, mo_None); }));
}

// ---------------------------------------------------------------------------------------------------
// Leaves, expressions, copies.

class PhyOperatorTextTest : public ::testing::Test {
protected:
  // The words after P in the expressions are looked up in this table, so it must be set before
  // anything is parsed. Number 4 is left out; a field can also be given by its number, as in "P
  // 2".
  void SetUp() override {
    setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {2, "Vel"}, {3, "StrnL"}, {5, "StrsL"}});
  }
  // The names are shared by the whole process, so they are put back for tests outside this
  // fixture.
  void TearDown() override { resetPhyFShortNames(); }
};

// Reads one leaf, from < to >, and ignores whatever text follows it.
PhyOperator leafFrom(const std::string& text) {
  PhyOperator leaf;
  std::istringstream in(text);
  in >> leaf;
  return leaf;
}

PhyFldC key(int f, compT c) { return PhyFldC(f, c); }

// An empty tensor equals only another empty one. For the rest, order and storage type are compared
// before the components, since a packed symmetric tensor and a vector can hold the same three
// numbers.
bool sameTensor(const T& a, const T& b) {
  if (a.isEmpty() || b.isEmpty()) return a.isEmpty() == b.isEmpty();
  return a.getOrder() == b.getOrder() && a.tensorType == b.tensorType &&
         componentsOf(a) == componentsOf(b);
}

// Compares the derived star and exact keys as well, so a reader that fills in only the main key is
// noticed.
bool sameLeaf(const PhyOperator& a, const PhyOperator& b) {
  return a.tT == b.tT && a.frame == b.frame && a.index == b.index && a.pfc == b.pfc &&
         a.pfcStar == b.pfcStar && a.pfcExact == b.pfcExact && sameTensor(a.tensor, b.tensor);
}

bool sameLeaf(const PhyDerivedLeaf& a, const PhyDerivedLeaf& b) {
  return a.D == b.D && a.F == b.F && a.I == b.I && a.NI == b.NI && a.number == b.number &&
         a.isIntegral == b.isIntegral && a.C == b.C && a.op == b.op;
}

// Compares two trees node by node, leaf data of inner nodes included, so stray values left in an
// inner node make trees unequal. Works for both node types through the sameLeaf overloads.
template <class Node>
bool sameTree(const Node& a, const Node& b) {
  if (!sameLeaf(a.op, b.op) || a.uT.kind != b.uT.kind || a.uT.intParam != b.uT.intParam ||
      a.uT.doubleParam != b.uT.doubleParam || a.bT != b.bT)
    return false;
  // The negations turn the pointers into "is missing" flags. Once both trees agree on which
  // children exist, the recursion below may dereference b's child after testing only a's.
  if (!a.left != !b.left || !a.right != !b.right) return false;
  if (a.left && !sameTree(*a.left, *b.left)) return false;
  if (a.right && !sameTree(*a.right, *b.right)) return false;
  return true;
}

// Reads one expression into a new node, as the reader demands, and leaves any text after the
// expression unread. Stops raised by the reader pass through to the caller.
template <class Node>
std::unique_ptr<Node> parse(const std::string& text) {
  auto node = std::make_unique<Node>();
  std::istringstream in(text);
  in >> *node;
  return node;
}

template <class Node>
std::string textOf(const Node& node) {
  std::ostringstream out;
  out << node;
  return out.str();
}

TEST_F(PhyOperatorTextTest, LeafKeys) {
  struct Case {
    std::string text;
    opArgTypeT tT;
    PhyFldC pfc;
    int frame;
    int index;
  };
  // Keys may come in any order and a repeated key takes its last value: "C r C c" ends in frame 0.
  // The order still matters for the type: computation type 19 (StarMV) or SME changes a field leaf
  // to SMFI or SMEI, and a P read afterwards changes it back. A type named with t, such as SMF,
  // survives a later P.
  const std::vector<Case> cases = {
      {"< >", oat_PF, key(0, Val), 0, -4},
      {"< t N >", oat_N, key(0, Val), 0, -4},
      {"< N >", oat_N, key(0, Val), 0, -4},
      {"< P Disp c DT I 1 C r >", oat_PF, key(1, DT), 1, 1},
      {"< C r C c >", oat_PF, key(0, Val), 0, -4},
      {"< P 2 c 19 >", oat_SMFI, key(2, StarMV), 0, -4},
      {"< c SME P Vel >", oat_PF, key(2, SME), 0, -4}, // a later P turns SMEI back into PF
      {"< c 19 P Vel >", oat_PF, key(2, StarMV), 0, -4},
      {"< P Vel c SME >", oat_SMEI, key(2, SME), 0, -4},
      {"< t SMF P Disp c DT >", oat_SMF, key(1, DT), 0, -4},
      {"< t EMS c xFlx P Disp >", oat_EMS, key(1, XFlux), 0, -4},
      {"< t EMF P StrsL >", oat_EMF, key(5, Val), 0, -4},
      {"< t sdx I -1 >", oat_sdx, key(0, Val), 0, -1},
      {"< t Om unknownWord >", oat_Om, key(0, Val), 0, -4},
  };
  for (const Case& c : cases) {
    // An unknown word is only warned about on the error stream, so the stream is captured for each
    // case.
    testing::internal::CaptureStderr();
    const PhyOperator leaf = leafFrom(c.text);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.tT, leaf.tT) << c.text;
    EXPECT_EQ(c.pfc, leaf.pfc) << c.text;
    EXPECT_EQ(c.frame, leaf.frame) << c.text;
    EXPECT_EQ(c.index, leaf.index) << c.text;
    // Both sides are yes-or-no answers: the warning must appear for the case with the unknown word
    // and must be absent for the others.
    EXPECT_EQ(c.text.find("unknownWord") != std::string::npos,
              err.find("skipping unknown word unknownWord") != std::string::npos)
        << c.text << err;
  }
}

TEST_F(PhyOperatorTextTest, LeafStarAndExactKeysFollowTheComputationType) {
  struct Case {
    compT cT, star, exact;
  };
  // Only the main key is written in the text; the reader derives the other two. DT, the fluxes and
  // DXSym have star types of their own, while DX falls back to plain Star. Only the two fluxes
  // have their own exact type.
  const std::vector<Case> cases = {{Val, Star, Exact},          {DT, StarDot, Exact},
                                   {TFlux, TFluxStar, TFluxExact}, {XFlux, XFluxStar, XFluxExact},
                                   {DXSym, DXSymStar, Exact},   {DX, Star, Exact}};
  for (const Case& c : cases) {
    std::ostringstream text;
    // Writes the computation type as its number, which the reader accepts as well as its name.
    text << "< P StrnL c " << static_cast<int>(c.cT) << " >";
    const PhyOperator leaf = leafFrom(text.str());
    EXPECT_EQ(key(3, c.cT), leaf.pfc) << text.str();
    EXPECT_EQ(key(3, c.star), leaf.pfcStar) << text.str();
    EXPECT_EQ(key(3, c.exact), leaf.pfcExact) << text.str();
  }
}

TEST_F(PhyOperatorTextTest, ConstantLeafReadsItsTensor) {
  std::ostringstream text;
  text << "< P Disp T " << matrixOf({{1, 2}, {3, 4.5}}) << " >";
  const PhyOperator leaf = leafFrom(text.str());
  // A T key makes the leaf a constant, even though a field was named before it.
  EXPECT_EQ(oat_I, leaf.tT);
  EXPECT_EQ((V{1, 2, 3, 4.5}), componentsOf(leaf.tensor));
}

TEST_F(PhyOperatorTextTest, LeafWriterForms) {
  PhyOperator n;
  n.tT = oat_N;
  n.pfc = key(1, DT);
  // A zero leaf is written as its type alone. The field key set above is dropped and would read
  // back as the default.
  EXPECT_EQ("< N >", textOf(n));
  PhyOperator pf;
  pf.pfc = key(1, Val);
  // Type, frame and index are left out while they hold their defaults, so a plain field leaf shows
  // only its field.
  EXPECT_EQ("<  P Disp >", textOf(pf));
  PhyOperator i;
  i.tT = oat_I;
  // A constant without a tensor still writes a placeholder, so that the T key has something after
  // it.
  EXPECT_EQ("<  t I T NULLTENSOR >", textOf(i));
  PhyOperator sdx;
  sdx.tT = oat_sdx;
  sdx.index = 0;
  sdx.frame = 1;
  // Index 0 is written because only -4 counts as unset.
  EXPECT_EQ("<  t sdx I 0 C r >", textOf(sdx));
}

// Every leaf type, each frame, indices and parameters of unary operations: written and read back.
TEST_F(PhyOperatorTextTest, IntegralTreesWrittenAndReadBackAreEqual) {
  std::vector<std::unique_ptr<PhyOperatorTreeNode>> leaves;
  for (int t = oat_N; t <= oat_Om; ++t) {
    auto leaf = std::make_unique<PhyOperatorTreeNode>();
    leaf->op.tT = static_cast<opArgTypeT>(t);
    // Field keys are given only to the types that stand for a field. The zero leaf, the constant
    // and the types from oat_x on keep the default key.
    if (t != oat_N && t != oat_I && t < oat_x) {
      // SMFI and SMEI are recognised by their computation type when read, so they must carry
      // StarMV and SME to come back unchanged. The other types alternate between a flux and a
      // plain value.
      const compT cT = t == oat_SMFI ? StarMV : t == oat_SMEI ? SME : (t % 2 ? TFlux : Val);
      leaf->op.pfc = key(t % 3 + 1, cT);
    }
    // A read leaf always carries the star and exact keys of its field key.
    leaf->op.pfcStar = key(leaf->op.pfc.phyF, baseCompT2Star(leaf->op.pfc.cT));
    leaf->op.pfcExact = key(leaf->op.pfc.phyF, baseCompT2Exact(leaf->op.pfc.cT));
    // Packed storage and a negative fraction make the tensor part of the round trip harder than a
    // full tensor of whole numbers would.
    if (t == oat_I) leaf->op.tensor = symmetricOf({{1, 2}, {2, -0.25}});
    if (t != oat_N) { // a zero leaf is written as its type only
      leaf->op.index = t % 4 - 2;
      leaf->op.frame = t % 2;
    }
    leaves.push_back(std::move(leaf));
  }
  // A left-leaning chain of binary nodes over all leaves, with unary nodes between them.
  PhyOperatorTreeNode root;
  copyOperatorTree(root, *leaves[0]);
  const std::vector<UnaryTensorOp> unary = {
      {mo_L2, 0, 0}, {mo_Contr, 1, 0}, {mo_Scale, 0, -1.5}, {mo_Trans, 0, 0}};
  // Each pass hangs the tree built so far on the left of a new binary node and puts the next leaf,
  // under a unary node, on the right. The codes cycle with k: k = 1 uses binary code 1 and the
  // contraction, k = 4 uses binary code 4 and L2 again.
  for (std::size_t k = 1; k < leaves.size(); ++k) {
    auto left = std::make_unique<PhyOperatorTreeNode>(std::move(root));
    // Moving takes the children away but need not clear the plain fields, so the root is set back
    // to a default node before it is filled anew.
    root = PhyOperatorTreeNode();
    root.bT = static_cast<tBinaryTensorOp>(k % tBinaryTensorOp_SIZE);
    root.left = std::move(left);
    root.right = std::make_unique<PhyOperatorTreeNode>();
    root.right->uT = unary[k % unary.size()];
    root.right->left = std::move(leaves[k]);
  }
  const std::string text = textOf(root);
  const auto back = parse<PhyOperatorTreeNode>(text);
  EXPECT_TRUE(sameTree(root, *back)) << text << "\n" << textOf(*back);
  // Equal text alone would hide data that the writer omits, and equal trees alone would hide
  // unstable formatting, so both are required.
  EXPECT_EQ(text, textOf(*back));
}

TEST_F(PhyOperatorTextTest, ParsedExpressionHasTheWrittenShape) {
  const auto tree = parse<PhyOperatorTreeNode>(
      "( L2 { [ < P Disp c DT > ] - [ < t SMF P Disp c DT I 0 > ] } ) trailing");
  // Round brackets hold a unary operation and its operand, which goes to the left child. Braces
  // hold two operands with the operation between them, and square brackets hold a leaf.
  ASSERT_TRUE(tree->left && !tree->right);
  EXPECT_EQ(mo_L2, tree->uT.kind);
  const PhyOperatorTreeNode& diff = *tree->left;
  ASSERT_TRUE(diff.left && diff.right);
  EXPECT_EQ(bto_Minus, diff.bT);
  EXPECT_TRUE(diff.left->isLeaf());
  EXPECT_EQ(oat_PF, diff.left->op.tT);
  EXPECT_EQ(key(1, DT), diff.left->op.pfc);
  EXPECT_EQ(oat_SMF, diff.right->op.tT);
  EXPECT_EQ(0, diff.right->op.index);
  EXPECT_EQ(key(1, StarDot), diff.right->op.pfcStar);
  // A word that opens no expression is consumed and leaves a default leaf.
  std::istringstream in("word [ < N > ]");
  PhyOperatorTreeNode node;
  in >> node;
  EXPECT_TRUE(node.isLeaf());
  EXPECT_EQ(oat_PF, node.op.tT);
  std::string next;
  in >> next;
  // Only the one word was taken; the expression after it is still in the stream for the next read.
  EXPECT_EQ("[", next);
}

TEST_F(PhyOperatorTextTest, DerivedLeafKeysAndDefaults) {
  PhyDerivedLeaf leaf;
  // Values that the text never mentions, set to show that reading begins from defaults: C comes
  // back as 0 and not 3.
  leaf.number = 9;
  leaf.C = 3;
  // N and ND both set the number and differ in whether the term is an integral. The later one
  // wins, so "N 4 ND 2" ends as number 2 of a derived term.
  std::istringstream in("< N 4 ND 2 I 0 D facet F bndry uop L2Sqrd >");
  in >> leaf;
  EXPECT_EQ(dppt_facet, leaf.D);
  EXPECT_EQ(boundaryT, leaf.F);
  EXPECT_FALSE(leaf.I);
  EXPECT_TRUE(leaf.NI);
  EXPECT_EQ(2, leaf.number);
  EXPECT_FALSE(leaf.isIntegral);
  EXPECT_EQ(0, leaf.C); // the leaf starts from its defaults
  EXPECT_EQ(mo_L2Sqrd, leaf.op);
  EXPECT_EQ("<  D facet F bndry I 0 NI 1 ND 2 C 0 op L2Sqrd >", textOf(leaf));
  // The operation is written only when one is set, which is why the default leaf has no op key.
  EXPECT_EQ("<  D total F inf I 1 NI 1 N 0 C 0 >", textOf(PhyDerivedLeaf()));
}

TEST_F(PhyOperatorTextTest, DerivedTreesWrittenAndReadBackAreEqual) {
  // As a prefix inside round brackets, the dot means scaling by the number that follows, not the
  // dot product of two operands. Contr likewise reads its whole-number parameter before the
  // operand.
  const std::string source =
      "{ ( . 0.5 [ < D interior N 3 C 1 op L1 > ] ) +G ( Contr 2 { [ < ND 1 F out NI 0 > ] t "
      "[ < D facet F intr I 0 N 0 C 2 > ] } ) }";
  const auto tree = parse<PhyDerivedTreeNode>(source);
  ASSERT_TRUE(tree->left && tree->right);
  EXPECT_EQ(bto_PlusG, tree->bT);
  EXPECT_EQ(mo_Scale, tree->left->uT.kind);
  EXPECT_EQ(0.5, tree->left->uT.doubleParam);
  EXPECT_EQ(dppt_interior, tree->left->left->op.D);
  EXPECT_EQ(3, tree->left->left->op.number);
  EXPECT_EQ(mo_Contr, tree->right->uT.kind);
  EXPECT_EQ(2, tree->right->uT.intParam);
  EXPECT_EQ(outflowT, tree->right->left->left->op.F);
  EXPECT_FALSE(tree->right->left->left->op.isIntegral);
  const auto back = parse<PhyDerivedTreeNode>(textOf(*tree));
  EXPECT_TRUE(sameTree(*tree, *back)) << textOf(*tree);
}

TEST_F(PhyOperatorTextTest, MalformedAndTruncatedExpressionsStop) {
  struct Case {
    std::string text, message, errorLine;
  };
  // Each case pairs the stop message with the detail that goes to the error stream first. The
  // cut-off inputs mostly end in the same messages as wrong brackets, since the closing word is
  // then read as nothing; only an unfinished leaf has a message of its own for the end of input.
  const std::vector<Case> cases = {
      {"[ < > )", "wrong end to zero operator argument.", "argument is )"},
      {"( L2 [ < > ] ]", "wrong end to first operator argument.", "last buffer:: ]   op0:  [ "},
      {"{ [ < > ] ? [ < > ] }", "Invalid Binary Operator", ""},
      {"{ [ < > ] + [ < > ] )", "wrong end to second operator argument.", "argument is )"},
      // Truncated input.
      {"[ < P Disp", "end of input while reading the closing > of the operator leaf", ""},
      {"[ < >", "wrong end to zero operator argument.", "argument is \n"},
      {"( L2 [ < > ]", "wrong end to first operator argument.", "last buffer::    op0:"},
      {"{ [ < > ] +", "wrong end to second operator argument.", "argument is \n"},
      {"{ [ < > ]", "Invalid Binary Operator", ""},
      {"( L2", "wrong end to first operator argument.", ""},
      {"(", "invalid input parameter\n", ""},
      {"[ < t", "Could not find the desired entry\n", ""},
      {"[ < C", "Wrong input fCrdSys ", "the input CrdSys is \n"},
      {"[ < t Q >", "Could not find the desired entry\n", ""},
      {"[ < I x >", "invalid file format for reading integer\n", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const std::string message =
        qbtest::stopMessageOf([&] { parse<PhyOperatorTreeNode>(c.text); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.message, message) << c.text;
    EXPECT_NE(std::string::npos, err.find(c.errorLine)) << c.text << "\n" << err;
  }
  // The derived-term leaves share the bracket rules of the trees, so only one bracket case is
  // repeated; the others concern their own keys.
  for (const Case& c : {Case{"[ < D facet", "end of input while reading the closing > of the "
                                            "derived-term leaf", ""},
                        Case{"[ < ND", "invalid file format for reading integer\n", ""},
                        Case{"( L1 [ < > ] }", "wrong end to first operator argument.", ""},
                        Case{"[ < D sideways >",
                             "update istream& operator>>(istream& input, derivedPostProcessTerm& "
                             "tp)!\n",
                             ""}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { parse<PhyDerivedTreeNode>(c.text); }))
        << c.text;
    testing::internal::GetCapturedStderr();
  }
}

// Reading fills the children of the node it is given. A node that already has some is refused
// before the text is used, so an existing subtree is neither replaced nor mixed with the new one.
TEST(PhyOperatorTreeTest, ExpressionIsReadIntoAFreshNodeOnly) {
  PhyOperatorTreeNode node;
  node.left = std::make_unique<PhyOperatorTreeNode>();
  std::istringstream in("[ < > ]");
  EXPECT_EQ("an expression is read into a node that has children\n",
            qbtest::stopMessageOf([&] { in >> node; }));
}

TEST(PhyOperatorTreeTest, CopiesAreDeep) {
  PhyOperator leaf;
  leaf.tT = oat_I;
  leaf.tensor = vectorOf({1, 2});
  // Tensors can share storage, so both copy construction and assignment are checked by changing
  // the original afterwards. The copy holds (1, 2) while the leaf becomes (5, 2), and after
  // assignment (5, 2) while the leaf becomes (5, 6).
  PhyOperator copy = leaf;
  leaf.tensor(0) = 5.0;
  EXPECT_EQ((V{1, 2}), componentsOf(copy.tensor));
  copy = leaf;
  leaf.tensor(1) = 6.0;
  EXPECT_EQ((V{5, 2}), componentsOf(copy.tensor));

  auto source = std::make_unique<PhyOperatorTreeNode>();
  source->bT = bto_Plus;
  source->left = std::make_unique<PhyOperatorTreeNode>();
  source->left->uT = UnaryTensorOp{mo_Contr, 2, 0};
  source->left->left = std::make_unique<PhyOperatorTreeNode>();
  source->left->left->op = leaf;
  source->right = std::make_unique<PhyOperatorTreeNode>();
  source->right->op.pfc = key(3, DX);
  PhyOperatorTreeNode target;
  copyOperatorTree(target, *source);
  EXPECT_TRUE(sameTree(target, *source));
  // One change inside a tensor and one in a plain field of the source; the copied tree must show
  // neither.
  source->left->left->op.tensor(0) = -1.0;
  source->right->op.index = 2;
  EXPECT_FALSE(sameTree(target, *source));
  // The source is destroyed before the target is read, so any node or tensor still shared between
  // them would now be gone.
  source.reset();
  ASSERT_TRUE(target.left && target.left->left && target.right);
  EXPECT_EQ(mo_Contr, target.left->uT.kind);
  EXPECT_EQ(2, target.left->uT.intParam);
  EXPECT_EQ((V{5, 6}), componentsOf(target.left->left->op.tensor));
  EXPECT_EQ(key(3, DX), target.right->op.pfc);

  PhyDerivedTreeNode derived;
  derived.left = std::make_unique<PhyDerivedTreeNode>();
  derived.left->op.number = 4;
  derived.uT = UnaryTensorOp{mo_L8, 0, 0};
  PhyDerivedTreeNode derivedCopy;
  copyDerivedTree(derivedCopy, derived);
  derived.left->op.number = 5;
  ASSERT_TRUE(derivedCopy.left && !derivedCopy.right);
  EXPECT_EQ(4, derivedCopy.left->op.number);
  EXPECT_EQ(mo_L8, derivedCopy.uT.kind);

  // A cleared node is a zero leaf of type oat_N, not the default field-value leaf. Pruning returns
  // the same state for an expression that vanishes.
  clearOperatorNode(target);
  EXPECT_TRUE(target.isLeaf());
  EXPECT_EQ(oat_N, target.op.tT);
}

// ---------------------------------------------------------------------------------------------------
// Pruning.

class PhyOperatorPruneTest : public PhyOperatorTextTest {};

const std::string kA = "[ < P Disp > ]";           // PF
const std::string kB = "[ < t EMF P Vel > ]";      // EMF, dropped below
const std::string kC = "[ < t SMF P StrnL c DT > ]"; // SMF

// Pruning treats leaves of the listed types as zero and simplifies upward. Adding or subtracting
// zero on the right keeps the left operand, zero minus A becomes a unary minus on A, and norms,
// scaling and the like of zero are zero. Nested case: A * B vanishes, zero + C leaves C, and the
// L2 around it stays.
TEST_F(PhyOperatorPruneTest, DroppedLeavesSimplifyTheirNodes) {
  struct Case {
    std::string source;
    bool zero;
    std::string expected; // read as a tree; ignored when zero
  };
  const std::vector<Case> cases = {
      {kA, false, kA},
      {kB, true, ""},
      {"{ " + kA + " + " + kB + " }", false, kA},
      {"{ " + kA + " -G " + kB + " }", false, kA},
      {"{ " + kB + " + " + kA + " }", false, kA},
      {"{ " + kB + " +G " + kA + " }", false, kA},
      {"{ " + kB + " - " + kA + " }", false, "( - " + kA + " )"},
      {"{ " + kB + " -G " + kA + " }", false, "( - " + kA + " )"},
      {"{ " + kB + " - " + kB + " }", true, ""},
      {"{ " + kA + " - " + kC + " }", false, "{ " + kA + " - " + kC + " }"},
      {"( L2 " + kB + " )", true, ""},
      {"( . 3 " + kB + " )", true, ""},
      {"( Contr 1 " + kA + " )", false, "( Contr 1 " + kA + " )"},
      {"( L2 { { " + kA + " * " + kB + " } + " + kC + " } )", false, "( L2 " + kC + " )"},
      {"{ ( Sym " + kA + " ) X { " + kB + " - " + kC + " } }", false,
       "{ ( Sym " + kA + " ) X ( - " + kC + " ) }"},
  };
  // A product vanishes as soon as one factor does, on whichever side it stands, so each product
  // code is tried with the dropped leaf on the right and on the left.
  for (tBinaryTensorOp product : {bto_Times, bto_Dyad, bto_Cross, bto_Dot, bto_t}) {
    for (const std::string& text : {"{ " + kA + " OP " + kB + " }", "{ " + kB + " OP " + kA + " }"}) {
      std::string source = text;
      // OP is a placeholder for the product's symbol. The operand texts must not contain it,
      // because only the first match is replaced.
      source.replace(source.find("OP"), 2, binaryTensorOpSymbol(product));
      bool zero = false;
      PhyOperatorTreeNode target;
      pruneOperatorTree(*parse<PhyOperatorTreeNode>(source), zero, {oat_EMF}, target);
      EXPECT_TRUE(zero) << source;
      EXPECT_TRUE(target.isLeaf());
      EXPECT_EQ(oat_N, target.op.tT);
    }
  }
  for (const Case& c : cases) {
    const auto source = parse<PhyOperatorTreeNode>(c.source);
    // Starts as the opposite of the expected answer, so a flag that pruning forgets to write is
    // caught.
    bool zero = !c.zero;
    PhyOperatorTreeNode target;
    pruneOperatorTree(*source, zero, {oat_EMF, oat_sdx}, target);
    EXPECT_EQ(c.zero, zero) << c.source;
    if (c.zero) {
      EXPECT_TRUE(target.isLeaf()) << c.source;
      EXPECT_EQ(oat_N, target.op.tT) << c.source;
    } else {
      EXPECT_TRUE(sameTree(*parse<PhyOperatorTreeNode>(c.expected), target))
          << c.source << " gave " << textOf(target);
    }
    // In place: the source node is its own target.
    auto inPlace = parse<PhyOperatorTreeNode>(c.source);
    // With source and target the same node, the result must be taken from a child before the node
    // that owns the child is overwritten. The outcome is compared with the separate-target run
    // above.
    pruneOperatorTree(*inPlace, zero, {oat_EMF, oat_sdx}, *inPlace);
    EXPECT_EQ(c.zero, zero) << c.source;
    EXPECT_TRUE(sameTree(target, *inPlace)) << c.source;
  }
}

TEST_F(PhyOperatorPruneTest, VanishingOperandOfAComponentWiseOperationStops) {
  // For these operations pruning does not decide what a zero operand becomes; it stops instead of
  // returning zero as it does for L2 or scaling. The operations themselves are fine while their
  // operand is kept.
  for (const char* op : {"L1CW", "SqrtCW", "SquareCW", "SquareSumExcptLastClmn", "None"}) {
    const auto source = parse<PhyOperatorTreeNode>(std::string("( ") + op + " " + kB + " )");
    bool zero = false;
    PhyOperatorTreeNode target;
    EXPECT_EQ("unknown unary operator tT\n", qbtest::stopMessageOf([&] {
                pruneOperatorTree(*source, zero, {oat_EMF}, target);
              })) << op;
  }
  // Kept operands pass these operations through.
  const auto kept = parse<PhyOperatorTreeNode>("( SqrtCW " + kA + " )");
  bool zero = true;
  PhyOperatorTreeNode target;
  pruneOperatorTree(*kept, zero, {oat_EMF}, target);
  EXPECT_FALSE(zero);
  EXPECT_TRUE(sameTree(*kept, target));
  // A binary code outside the table with one vanishing operand.
  auto bad = parse<PhyOperatorTreeNode>("{ " + kA + " + " + kB + " }");
  // The operation code is looked at here because one operand vanishes and the choice between zero,
  // the other operand and its negative depends on it.
  bad->bT = tBinaryTensorOp_SIZE;
  EXPECT_EQ("invalid binary operator bT\n",
            qbtest::stopMessageOf([&] { pruneOperatorTree(*bad, zero, {oat_EMF}, target); }));
  // Swapping the children moves the dropped leaf to the left, which runs the check for a vanishing
  // first operand.
  std::swap(bad->left, bad->right);
  EXPECT_EQ("invalid binary operator bT\n",
            qbtest::stopMessageOf([&] { pruneOperatorTree(*bad, zero, {oat_EMF}, target); }));
}

// ---------------------------------------------------------------------------------------------------
// Request lists.

using Requests = std::vector<FormTermRequest>;

// Builds the expected request for one field. needsExact comes last with a default because equality
// of requests ignores it and most cases leave it false.
FormTermRequest fieldRequest(PhyFldC pfc, PhyFldC star, bool needsStar, int e_Index,
                             bool needsExact = false) {
  FormTermRequest r;
  r.pfc = pfc;
  r.pfcStar = star;
  r.needsStar = needsStar;
  r.needsExact = needsExact;
  r.e_Index = e_Index;
  return r;
}

FormTermRequest constantRequest() {
  FormTermRequest r;
  r.isConstant = true;
  return r;
}

// The four result lists in the order in which collectFormTerms takes them: terms without a normal
// part, then those multiplied by sdx, by sdt and by Om.
struct Lists {
  Requests Z, X, T, O;
};

Lists collect(const std::string& text) {
  Lists l;
  collectFormTerms(*parse<PhyOperatorTreeNode>(text), l.Z, l.X, l.T, l.O);
  return l;
}

class FormTermRequestTest : public PhyOperatorTextTest {};

TEST_F(FormTermRequestTest, LeavesByType) {
  const FormTermRequest c = constantRequest();
  const PhyFldC disp(1, DT), star(1, StarDot);
  struct Case {
    std::string leaf;
    Lists expected;
  };
  // A zero leaf asks for nothing; constants and coordinates leave one constant entry. A normal
  // leaf on its own is a constant in its own list. For fields the leaf type decides what is
  // needed: SMF the star value, EMF the exact one, EMS both. A plain field leaf with SMV or SME
  // gets the same needs from its computation type.
  const std::vector<Case> cases = {
      {"< N >", {}},
      {"< t I >", {{c}, {}, {}, {}}},
      {"< t x >", {{c}, {}, {}, {}}},
      {"< t t >", {{c}, {}, {}, {}}},
      {"< t sdx >", {{}, {c}, {}, {}}},
      {"< t sdt >", {{}, {}, {c}, {}}},
      {"< t Om >", {{}, {}, {}, {c}}},
      {"< P Disp c DT I 1 >", {{fieldRequest(disp, star, false, 1)}, {}, {}, {}}},
      {"< t SMF P Disp c DT >", {{fieldRequest(disp, star, true, -4)}, {}, {}, {}}},
      {"< t EMF P Disp c DT >", {{fieldRequest(disp, star, false, -4, true)}, {}, {}, {}}},
      {"< t EMS P Disp c DT >", {{fieldRequest(disp, star, true, -4, true)}, {}, {}, {}}},
      {"< P Disp c SMV >",
       {{fieldRequest(PhyFldC(1, StarMV), PhyFldC(1, Star), true, -4)}, {}, {}, {}}},
      {"< P Disp c SME I 0 >",
       {{fieldRequest(PhyFldC(1, SME), PhyFldC(1, Star), true, 0, true)}, {}, {}, {}}},
  };
  for (const Case& k : cases) {
    const Lists got = collect("[ " + k.leaf + " ]");
    EXPECT_EQ(k.expected.Z, got.Z) << k.leaf;
    EXPECT_EQ(k.expected.X, got.X) << k.leaf;
    EXPECT_EQ(k.expected.T, got.T) << k.leaf;
    EXPECT_EQ(k.expected.O, got.O) << k.leaf;
    // Comparing the lists does not cover needsExact, so it is checked entry by entry. The double
    // bound keeps the loop inside both lists when their lengths differ.
    for (std::size_t i = 0; i < got.Z.size() && i < k.expected.Z.size(); ++i)
      EXPECT_EQ(k.expected.Z[i].needsExact, got.Z[i].needsExact) << k.leaf;
  }
}

TEST_F(FormTermRequestTest, SumsProductsAndUnaryNodes) {
  const FormTermRequest c = constantRequest();
  const FormTermRequest u = fieldRequest(PhyFldC(1, Val), PhyFldC(1, Star), false, -4);
  const FormTermRequest v = fieldRequest(PhyFldC(2, DT), PhyFldC(2, StarDot), false, -4);
  const std::string U = "[ < P Disp > ]", W = "[ < P Vel c DT > ]";
  const std::string sdx = "[ < t sdx > ]", sdt = "[ < t sdt > ]", om = "[ < t Om > ]";
  const std::string one = "[ < T 0 tenFULL 1 > ]";
  struct Case {
    std::string text;
    Lists expected;
  };
  // A field times a normal part moves from the first list to that part's list, so U * sdx leaves u
  // only under sdx. Sums merge equal requests, so U + U gives one u. In (U + sdx) Dyad (W + sdx)
  // each normal part multiplies the other factor's field, which puts u and v under sdx and also
  // leaves both in the first list.
  const std::vector<Case> cases = {
      {"{ " + U + " * " + sdx + " }", {{}, {u}, {}, {}}},
      {"{ " + sdx + " . " + U + " }", {{}, {u}, {}, {}}},
      {"{ " + U + " + " + U + " }", {{u}, {}, {}, {}}},
      {"( L2 { " + U + " t " + om + " } )", {{}, {}, {}, {u}}},
      {"{ " + U + " * " + one + " }", {{u, c}, {}, {}, {}}},
      {"{ " + U + " - " + W + " }", {{u, v}, {}, {}, {}}},
      {"{ { " + U + " * " + sdx + " } + { " + W + " * " + sdt + " } }", {{}, {u}, {v}, {}}},
      // Constant factors of a normal part leave one constant entry.
      {"{ " + one + " X " + sdx + " }", {{}, {c}, {}, {}}},
      // Two normal parts without a field make no entry at all.
      {"{ " + sdx + " * " + sdt + " }", {{}, {}, {}, {}}},
      // Both factors carry the normal part: entries of both, duplicates kept, in order.
      {"{ { " + U + " + " + sdx + " } Dyad { " + W + " + " + sdx + " } }",
       {{u, v}, {u, v}, {}, {}}},
      {"{ { " + U + " * " + sdx + " } * { " + W + " * " + sdx + " } }", {{}, {}, {}, {}}},
      {"{ { " + U + " * " + sdx + " } * " + U + " }", {{}, {u, u}, {}, {}}},
  };
  for (const Case& k : cases) {
    const Lists got = collect(k.text);
    EXPECT_EQ(k.expected.Z, got.Z) << k.text;
    EXPECT_EQ(k.expected.X, got.X) << k.text;
    EXPECT_EQ(k.expected.T, got.T) << k.text;
    EXPECT_EQ(k.expected.O, got.O) << k.text;
  }
  auto bad = parse<PhyOperatorTreeNode>("{ " + U + " + " + W + " }");
  // A code outside the table is neither a sum nor a product, so there is no rule for combining the
  // children's lists.
  bad->bT = tBinaryTensorOp_SIZE;
  Lists l;
  EXPECT_EQ("invalid bT\n",
            qbtest::stopMessageOf([&] { collectFormTerms(*bad, l.Z, l.X, l.T, l.O); }));
}

TEST(FormTermRequestListTest, UnionAndProductMerge) {
  const FormTermRequest c = constantRequest();
  const FormTermRequest a = fieldRequest(PhyFldC(1, Val), PhyFldC(1, Star), false, -4);
  const FormTermRequest b = fieldRequest(PhyFldC(2, Val), PhyFldC(2, Star), false, -4);
  const FormTermRequest b1 = fieldRequest(PhyFldC(2, Val), PhyFldC(2, Star), false, 1);
  FormTermRequest aExact = a;
  aExact.needsExact = true;
  EXPECT_EQ(a, aExact); // needsExact is not compared
  EXPECT_NE(b, b1);
  // The longer list first, then what it lacks of the shorter one.
  EXPECT_EQ((Requests{b, b1, a, a}), unionFormTermLists({a, b}, {b, b1, a, a}));
  // b and b1 name the same field but differ in e_Index, so both are kept as separate requests.
  EXPECT_EQ((Requests{a, b, b1}), unionFormTermLists({a, b}, {b1}));
  // Lists of equal length keep the order of the arguments. The entry that needs the exact value
  // still counts as equal to a.
  EXPECT_EQ((Requests{b1, a}), unionFormTermLists({b1}, {aExact}));
  EXPECT_EQ((Requests{}), unionFormTermLists({}, {}));
  // L1 if Z2, L2 if Z1, Z1 if L2, Z2 if L1; constants of the lists are skipped.
  EXPECT_EQ((Requests{b1, a, a}), mergeProductTermLists({a}, {b1, c}, {c}, {a}));
  // A normal part has to meet a plain term for anything to remain. If only constants met, one
  // constant entry stands for them; with normal parts on both sides, or on neither, the list is
  // empty.
  EXPECT_EQ((Requests{c}), mergeProductTermLists({c}, {}, {}, {c}));
  EXPECT_EQ((Requests{}), mergeProductTermLists({}, {c}, {}, {c}));
  EXPECT_EQ((Requests{}), mergeProductTermLists({a}, {}, {b}, {}));
}

// ---------------------------------------------------------------------------------------------------
// Leaf walks.

TEST_F(PhyOperatorTextTest, LeafWalksReachEveryLeaf) {
  auto tree = parse<PhyOperatorTreeNode>(
      "{ ( L2 [ < P Disp c DT > ] ) + { [ < t EMF c DX > ] * [ < t sdx > ] } }");
  setOperatorLeafFrame(*tree, 1);
  // Only leaves whose field number is still 0 take field 5. Their star and exact keys are derived
  // again from the computation type, so DX gives Star and Exact on field 5. Even the sdx leaf
  // receives the field.
  setLeafFieldIfUnset(*tree, static_cast<phyF>(5));
  const PhyOperator& first = tree->left->left->op;
  const PhyOperator& second = tree->right->left->op;
  const PhyOperator& third = tree->right->right->op;
  for (const PhyOperator* leaf : {&first, &second, &third}) EXPECT_EQ(1, leaf->frame);
  EXPECT_EQ(0, tree->op.frame); // inner nodes hold no leaf data
  EXPECT_EQ(key(1, DT), first.pfc); // a named field stays
  EXPECT_EQ(key(1, StarDot), first.pfcStar);
  EXPECT_EQ(key(5, DX), second.pfc);
  EXPECT_EQ(key(5, Star), second.pfcStar);
  EXPECT_EQ(key(5, Exact), second.pfcExact);
  EXPECT_EQ(key(5, Val), third.pfc);

  auto derived = parse<PhyDerivedTreeNode>("{ ( L1 [ < N 1 > ] ) + [ < ND 2 C 7 > ] }");
  // Overwrites the component of each leaf, including the 7 that the text gave; the inner node
  // keeps 0.
  setDerivedLeafComponent(*derived, 3);
  EXPECT_EQ(3, derived->left->left->op.C);
  EXPECT_EQ(3, derived->right->op.C);
  EXPECT_EQ(0, derived->op.C);
  // The referenced-term walk reads the derived leaves.
  struct Level {
    int eT = 0;
  };
  // Both arrays are indexed by term number and then by component, so they must reach past the
  // largest of each in the tree: number 1 for integral terms, number 2 for derived ones and
  // component 3.
  std::vector<std::vector<Level>> integral(2, std::vector<Level>(4));
  std::vector<std::vector<Level>> derivedTerms(3, std::vector<Level>(4));
  // "N 1" marks the integral entry [1][3] and "ND 2" the derived entry [2][3], both with the
  // component set by the walk above. An entry that no leaf names, such as integral [0][3], stays
  // 0.
  markReferencedQuantities(*derived, integral, derivedTerms);
  EXPECT_EQ(2, integral[1][3].eT);
  EXPECT_EQ(2, derivedTerms[2][3].eT);
  EXPECT_EQ(0, integral[0][3].eT);
}

} // namespace
