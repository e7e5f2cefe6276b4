/*
 * Walks small hand-built operator trees and checks which levels and leaf tags change, then checks
 * the total that setErrorTermTotal leaves in slot 6 of a seven-tensor block. The builders move
 * children into the new node, so the root owns the whole tree. Node is local to this test, so the
 * walks can reach it only through its members left, right and op.
 */
#include "tensor/phytensor_trees.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::stopMessageOf;
using qbtest::vectorOf;

namespace {

// A node of the members the walks read: children and a leaf record.
struct Key {
  int phyF = 0;
  compT cT = Val;
};
struct Leaf {
  opArgTypeT tT = oat_PF;
  Key pfc;
  bool isIntegral = true;
  int number = 0;
  int C = 0;
};
struct Node {
  std::unique_ptr<Node> left, right;
  Leaf op;
};

std::unique_ptr<Node> leaf(Leaf l) {
  auto n = std::make_unique<Node>();
  n->op = l;
  return n;
}
// The single child goes to the left and right stays null, which the walks have to cope with.
std::unique_ptr<Node> unary(std::unique_ptr<Node> child) {
  auto n = std::make_unique<Node>();
  n->left = std::move(child);
  return n;
}
std::unique_ptr<Node> binary(std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
  auto n = std::make_unique<Node>();
  n->left = std::move(l);
  n->right = std::move(r);
  return n;
}

struct Record {
  int eT = 0;
};
using Table = std::vector<std::vector<Record>>;

TEST(OperatorTreeWalkTest, MarkRaisesReferencedLevelsToTwo) {
  // The shapes differ, so a lookup in the wrong table would miss: base rows have no entry 3 for
  // derived[1][3], and derived has no row 2 for base[2][0].
  Table base(3, std::vector<Record>(2)), derived(2, std::vector<Record>(4));
  // 5 is above the level that marking sets, so it shows that levels are raised and never lowered.
  base[2][1].eT = 5;
  base[0][0].eT = 1;
  Leaf b20, d13, b21, b00;
  b20.number = 2;
  d13.isIntegral = false;
  d13.number = 1;
  d13.C = 3;
  b21.number = 2;
  b21.C = 1;
  // The derived leaf sits below a unary node; b00 is referenced by no leaf.
  auto root = binary(leaf(b20), binary(unary(leaf(d13)), leaf(b21)));
  markReferencedQuantities(*root, base, derived);
  EXPECT_EQ(2, base[2][0].eT);
  EXPECT_EQ(2, derived[1][3].eT);
  EXPECT_EQ(5, base[2][1].eT);
  EXPECT_EQ(1, base[0][0].eT);
  EXPECT_EQ(0, derived[1][0].eT);
  // A root that is a leaf is visited itself.
  markReferencedQuantities(*leaf(b00), base, derived);
  EXPECT_EQ(2, base[0][0].eT);
  Leaf outside;
  // base has rows 0 to 2, so 3 is the first number past its end.
  outside.number = 3;
  EXPECT_EQ("operator-tree leaf refers to quantity 3, component 0, which its table does not hold\n",
            stopMessageOf([&] { markReferencedQuantities(*leaf(outside), base, derived); }));
}

TEST(OperatorTreeWalkTest, RenameAndStarReplacementTouchOnlyTheirLeaves) {
  Leaf ems, emf, smf, tflxs, stardot, dx;
  ems.tT = oat_EMS;
  emf.tT = oat_EMF;
  smf.tT = oat_SMF;
  tflxs.pfc.cT = TFluxStar;
  stardot.pfc.cT = StarDot;
  dx.pfc.cT = DX;
  auto root = binary(binary(leaf(ems), unary(leaf(emf))),
                     binary(leaf(smf), binary(leaf(tflxs), unary(binary(leaf(stardot), leaf(dx))))));
  renameEMSLeaves(*root);
  replaceStarCompTLeaves(*root);
  EXPECT_EQ(oat_EMF, root->left->left->op.tT);
  EXPECT_EQ(oat_EMF, root->left->right->left->op.tT);
  EXPECT_EQ(oat_SMF, root->right->left->op.tT);
  const Node& lower = *root->right->right;
  EXPECT_EQ(TFlux, lower.left->op.pfc.cT);
  EXPECT_EQ(DT, lower.right->left->left->op.pfc.cT);
  EXPECT_EQ(DX, lower.right->left->right->op.pfc.cT);
  EXPECT_EQ(oat_PF, lower.left->op.tT);
}

TEST(ErrorTermTotalTest, TotalOfThePartialValues) {
  std::array<vTensor<double>, 7> block;
  // Slots 1, 2 and 4 stay empty and add nothing: 1 + 10 + 100 = 111 and 2 + 20 + 200 = 222. The
  // old three-component value in slot 6 must be dropped, as it does not fit the shape of the sum.
  block[0] = vectorOf({1, 2});
  block[3] = vectorOf({10, 20});
  block[5] = vectorOf({100, 200});
  block[6] = vectorOf({7, 7, 7});
  setErrorTermTotal(block);
  EXPECT_EQ((std::vector<double>{111, 222}), componentsOf(block[6]));
  EXPECT_EQ((std::vector<double>{1, 2}), componentsOf(block[0]));

  std::array<vTensor<double>, 7> late;
  // The only partial value sets the shape, so the total turns from a vector into an order-0
  // tensor.
  late[2] = qbtest::scalarOf(4);
  late[6] = vectorOf({1});
  setErrorTermTotal(late);
  EXPECT_EQ(0, late[6].getOrder());
  EXPECT_DOUBLE_EQ(4.0, late[6]());

  std::array<vTensor<double>, 7> none;
  // With no partial value the old total is cleared, not kept.
  none[6] = vectorOf({1});
  setErrorTermTotal(none);
  EXPECT_TRUE(none[6].isEmpty());

  std::array<vTensor<double>, 7> mixed;
  mixed[0] = vectorOf({1, 2});
  mixed[4] = vectorOf({1, 2, 3});
  EXPECT_EQ("sameShape(dat1) == false for operator+=!\n",
            stopMessageOf([&] { setErrorTermTotal(mixed); }));
}

} // namespace
