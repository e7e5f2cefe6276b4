#include "physics/error/phyoperator.h"

#include <sstream>

#include <gtest/gtest.h>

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

} // namespace
