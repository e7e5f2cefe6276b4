#include "physics/error/phyoperator.h"

#include <cmath>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/stateitems.h"
#include "support/testsupport.h"
#include "tensor/phytensor_trees.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

TEST(PhyOperatorTest, LeafStartsAsAFieldValueOfTheContextIndex) {
  const PhyOperator leaf;
  EXPECT_EQ(oat_PF, leaf.tT);
  EXPECT_TRUE(leaf.tensor.isEmpty());
  EXPECT_EQ(tenFULL, leaf.tensor.tensorType);
  EXPECT_EQ(0, leaf.frame);
  EXPECT_EQ(-4, leaf.index);
  for (const PhyFldC* key : {&leaf.pfc, &leaf.pfcStar, &leaf.pfcExact}) {
    EXPECT_EQ(0, static_cast<int>(key->phyF));
    EXPECT_EQ(Val, key->cT);
  }
}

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
  root.left->left->op.tensor.setOrderDimType(1, 3, tenFULL);
  root.left->left->op.tensor.setValue(2.0);
  EXPECT_FALSE(root.isLeaf());
  EXPECT_FALSE(root.left->isLeaf());
  EXPECT_TRUE(root.left->left->isLeaf());
  EXPECT_TRUE(root.right->isLeaf());
  EXPECT_EQ(2.0, root.left->left->op.tensor(2));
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

bool tablesEmpty() {
  for (auto f : unaryTensorOpTable)
    if (f != nullptr) return false;
  for (auto f : binaryTensorOpTable)
    if (f != nullptr) return false;
  for (double p : normPower)
    if (p != 0.0) return false;
  return true;
}

TEST(TensorOpTablesTest, ResetEmptiesTheTablesOncePerProcess) {
  qbtest::expectStateItemsReset({
      {"tensor operation tables", StateScope::PerProcess, &fillTensorOpTables, &tablesEmpty},
  });
}

TEST(TensorOpTablesTest, NormPowers) {
  fillTensorOpTables();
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
    ASSERT_NE(nullptr, unaryTensorOpTable[c.code]) << c.code;
    T r; // the callers pass an empty result
    unaryTensorOpTable[c.code](r, A, c.op);
    const V got = componentsOf(r);
    ASSERT_EQ(c.expected.size(), got.size()) << c.code;
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_DOUBLE_EQ(c.expected[k], got[k]) << c.code;
  }
  EXPECT_EQ(nullptr, unaryTensorOpTable[mo_None]);
}

TEST(TensorOpTablesTest, OwnEntriesKeepPackedStorage) {
  const T S = symmetricOf({{1, 2}, {2, 3}});
  T neg, scaled, asym, sum;
  negateTensor(neg, S, UnaryTensorOp{mo_Negate, 0, 7.0});
  EXPECT_EQ(tenSYM, neg.tensorType);
  EXPECT_EQ((V{-1, -2, -3}), componentsOf(neg));
  scaleTensor(scaled, S, UnaryTensorOp{mo_Scale, 0, -3.0});
  EXPECT_EQ((V{-3, -6, -9}), componentsOf(scaled));
  antiSymmetricPartTensor(asym, S, UnaryTensorOp{mo_ASymM, 0, 0});
  EXPECT_EQ((V{0, 0, 0}), componentsOf(asym));
  sumTensors(sum, S, symmetricOf({{1, 1}, {1, 1}}));
  EXPECT_EQ((V{2, 3, 4}), componentsOf(sum));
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
  renameEMSLeaves(root);
  replaceStarCompTLeaves(root);
  EXPECT_EQ(oat_EMF, root.left->left->op.tT);
  EXPECT_EQ(XFlux, root.left->left->op.pfc.cT);
  EXPECT_EQ(oat_SMF, root.right->op.tT);
  EXPECT_EQ(DXSym, root.right->op.pfc.cT);
}

TEST(TensorOpTablesDeathTest, AnEntryStopEndsTheRun) {
  QB_EXPECT_FATAL(
      {
        fillTensorOpTables();
        T r;
        binaryTensorOpTable[bto_Cross](r, scalarOf(1), scalarOf(2));
      },
      "cross product input tensors should be vectors.");
}

} // namespace
