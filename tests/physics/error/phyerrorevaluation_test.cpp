#include "physics/error/phyerrorevaluation.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/slconstitutiveeqns.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;

namespace {

// A point whose field values spell out what was asked for: (field, compT, frame, e_Index). The
// back rotation scales by 10, so a rotated value shows it.
class FixedTermArgs : public PhyTermArgs {
public:
  // Returns a reference into a map whose entries stay put when others are inserted. A difference
  // leaf may therefore hold the references to two values at once, for instance the star and the
  // trace value, while the second one is being created.
  const vTensor<double>& value(const PhyFldC& key, int frame, int e) const override {
    const auto id = std::make_tuple(static_cast<int>(key.phyF), static_cast<int>(key.cT), frame, e);
    auto it = m_values.find(id);
    if (it == m_values.end())
      it = m_values
               .emplace(id, qbtest::vectorOf({static_cast<double>(std::get<0>(id)),
                                              static_cast<double>(std::get<1>(id)),
                                              static_cast<double>(frame), static_cast<double>(e)}))
               .first;
    return it->second;
  }
  const vTensor<double>& spaceCoordinates() const override { return m_x; }
  double time() const override { return 0.75; }
  // One buffer serves all indices: the reference returned for one e shows the values of the latest
  // call.
  const vTensor<double>& normalSpace(int e) const override {
    m_normal = qbtest::vectorOf({static_cast<double>(e), 7.0});
    return m_normal;
  }
  double normalTime(int e) const override { return e + 0.5; }
  double omega() const override { return 3.25; }
  // Scales in place. A rotation that was forgotten or applied twice shows as a factor of 1 or 100
  // instead of 10.
  void rotateToGlobal(vTensor<double>& v, const PhyFldC&) const override {
    for (int i = 0; i < v.numComponents(); ++i) v[i] *= 10.0;
  }

private:
  mutable std::map<std::tuple<int, int, int, int>, vTensor<double>> m_values;
  mutable vTensor<double> m_normal;
  vTensor<double> m_x = qbtest::vectorOf({1.0, 2.0});
};

// Lets a test compare a whole configuration before and after a call.
std::string textOf(const PhyPostSolutionConfig& config) {
  std::ostringstream out;
  out << config;
  return out.str();
}

// The three keys name the same field and differ only in the computation type. In a difference of
// two FixedTermArgs values every component except the second therefore cancels.
PhyOperator leafOf(opArgTypeT type, int frame, int index) {
  PhyOperator leaf;
  leaf.tT = type;
  leaf.frame = frame;
  leaf.index = index;
  leaf.pfc = PhyFldC(1, Val);
  leaf.pfcStar = PhyFldC(1, Star);
  leaf.pfcExact = PhyFldC(1, Exact);
  return leaf;
}

TEST(EvaluatePhyOperatorLeafTest, EveryTypeInBothFrames) {
  FixedTermArgs args;
  // An index of -4 in a leaf stands for this default; other indices, -1 included, are passed on
  // unchanged.
  args.defaultIndex = 2;
  // As doubles, these are the second components that FixedTermArgs returns for the three
  // computation types.
  const double v = Val, s = Star, x = Exact;
  struct Case {
    opArgTypeT type;
    int frame;
    int index;
    std::vector<double> expected;
  };
  // Worked through for SMF in frame 1 with index 3: the star value (1, s, 1, 3) minus the trace
  // value (1, v, 1, 3) is (0, s - v, 0, 0), and the rotation multiplies it by 10. EMF is exact
  // minus trace and EMS exact minus star. An empty list means that the leaf has no value.
  const std::vector<Case> cases = {
      {oat_N, 0, -4, {}},
      {oat_PF, 0, -4, {1, v, 0, 2}},
      {oat_PF, 1, -1, {10, 10 * v, 10, -10}},
      {oat_SMFI, 0, 0, {1, v, 0, 0}},
      {oat_SMEI, 1, -4, {10, 10 * v, 10, 20}},
      {oat_SMF, 0, -4, {0, s - v, 0, 0}},
      {oat_SMF, 1, 3, {0, 10 * (s - v), 0, 0}},
      {oat_EMF, 0, 1, {0, x - v, 0, 0}},
      {oat_EMS, 0, -4, {0, x - s, 0, 0}},
      {oat_EMS, 1, -4, {0, 10 * (x - s), 0, 0}},
      // Geometry is not rotated, whatever the frame.
      {oat_x, 1, -4, {1, 2}},
      {oat_t, 1, -4, {0.75}},
      {oat_sdx, 1, -4, {2, 7}},
      {oat_sdx, 0, 1, {1, 7}},
      {oat_sdt, 0, -4, {2.5}},
      {oat_sdt, 1, 0, {0.5}},
      {oat_Om, 1, -4, {3.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " frame " + std::to_string(c.frame) +
                 " index " + std::to_string(c.index));
    // Each case is evaluated into a new tensor; the in-place variant has its own tests further
    // down.
    const vTensor<double> result = evaluatePhyOperatorLeaf(args, leafOf(c.type, c.frame, c.index));
    if (c.expected.empty()) {
      EXPECT_TRUE(result.isEmpty());
      continue;
    }
    EXPECT_EQ(c.expected, componentsOf(result));
  }
  // A constant leaf returns its own tensor as it is. Frame 1 is set to show that the rotation does
  // not touch it.
  PhyOperator constant = leafOf(oat_I, 1, -4);
  constant.tensor = qbtest::vectorOf({4.0, 5.0, 6.0});
  EXPECT_EQ((std::vector<double>{4.0, 5.0, 6.0}),
            componentsOf(evaluatePhyOperatorLeaf(args, constant)));
}

TEST(EvaluatePhyOperatorLeafTest, EqualStarAndTraceGiveZerosOfTheirShape) {
  // Every key gives the same matrix, so star minus trace is zero in each component. The result
  // must still be a 2 x 2 tensor of zeros, not an empty one, because an operation above it relies
  // on the shape.
  class SameValues : public FixedTermArgs {
  public:
    const vTensor<double>& value(const PhyFldC&, int, int) const override { return m_v; }

  private:
    vTensor<double> m_v = qbtest::matrixOf({{1, 2}, {3, 4}});
  } args;
  const vTensor<double> result = evaluatePhyOperatorLeaf(args, leafOf(oat_SMF, 0, -4));
  EXPECT_EQ(2, result.getOrder());
  EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), componentsOf(result));
}

TEST(EvaluatePhyOperatorLeafTest, TypeOutOfRangeStops) {
  FixedTermArgs args;
  // The cast makes a type code that the evaluation has no case for.
  EXPECT_EQ("wrong Tensor Type in A0 argument for operation", qbtest::stopMessageOf([&] {
              evaluatePhyOperatorLeaf(args, leafOf(static_cast<opArgTypeT>(13), 0, -4));
            }));
}

// A point whose values are set by the test: one tensor per computation type, and omega.
class SetTermArgs : public PhyTermArgs {
public:
  std::map<int, vTensor<double>> values;
  double om = 1.0;
  // Throws if the type was not set, so a test has to fill a value for each computation type its
  // leaves read. Frame and index are ignored; a leaf in frame 1 differs only by the factor 10 of
  // the rotation.
  const vTensor<double>& value(const PhyFldC& key, int, int) const override {
    return values.at(static_cast<int>(key.cT));
  }
  const vTensor<double>& spaceCoordinates() const override { return m_x; }
  double time() const override { return 0.5; }
  const vTensor<double>& normalSpace(int) const override { return m_x; }
  double normalTime(int) const override { return -0.25; }
  double omega() const override { return om; }
  void rotateToGlobal(vTensor<double>& v, const PhyFldC&) const override {
    for (int i = 0; i < v.numComponents(); ++i) v[i] *= 10.0;
  }

private:
  vTensor<double> m_x = qbtest::vectorOf({1.0, 2.0});
};

// The index -4 is harmless here, since SetTermArgs gives the same values for every index.
std::unique_ptr<PhyOperatorTreeNode> leafNode(opArgTypeT type, int frame = 0) {
  auto node = std::make_unique<PhyOperatorTreeNode>();
  node->op = leafOf(type, frame, -4);
  return node;
}
// Leaves the right child null, which is what tells a unary node from a binary one.
std::unique_ptr<PhyOperatorTreeNode> unaryNode(MatrixOperationType kind,
                                               std::unique_ptr<PhyOperatorTreeNode> a) {
  auto node = std::make_unique<PhyOperatorTreeNode>();
  node->uT = UnaryTensorOp{kind, 0, 0.0};
  node->left = std::move(a);
  return node;
}
// Takes ownership of both children; their order matters for operations such as bto_Minus.
std::unique_ptr<PhyOperatorTreeNode> binaryNode(tBinaryTensorOp op,
                                                std::unique_ptr<PhyOperatorTreeNode> a,
                                                std::unique_ptr<PhyOperatorTreeNode> b) {
  auto node = std::make_unique<PhyOperatorTreeNode>();
  node->bT = op;
  node->left = std::move(a);
  node->right = std::move(b);
  return node;
}

// The unoptimised evaluation: new result tensors at every node, differences by operator-.
vTensor<double> freshValue(const PhyOperatorTreeNode& node, const PhyTermArgs& args) {
  // A node without a left child is a leaf, one with both children applies the binary operation,
  // and one with only a left child the unary operation.
  if (!node.left) {
    const PhyOperator& leaf = node.op;
    // Only the three difference leaves are recomputed here. The others go through
    // evaluatePhyOperatorLeaf, whose values the leaf tests above compare with fixed numbers.
    if (leaf.tT != oat_SMF && leaf.tT != oat_EMF && leaf.tT != oat_EMS)
      return evaluatePhyOperatorLeaf(args, leaf);
    // SMF is star minus trace, EMF exact minus trace, EMS exact minus star. The index -4 goes to
    // both values without being replaced by the default, which is no matter for the points used
    // here: SetTermArgs ignores it, and for FixedTermArgs it cancels in the difference.
    const PhyFldC& first = leaf.tT == oat_SMF ? leaf.pfcStar : leaf.pfcExact;
    const PhyFldC& second = leaf.tT == oat_EMS ? leaf.pfcStar : leaf.pfc;
    vTensor<double> d = args.value(first, leaf.frame, -4) - args.value(second, leaf.frame, -4);
    // Rotated once, after the subtraction, and with the key of the trace value for all three
    // kinds.
    if (leaf.frame == 1) args.rotateToGlobal(d, leaf.pfc);
    return d;
  }
  const vTensor<double> a = freshValue(*node.left, args);
  vTensor<double> result;
  if (node.right)
    applyBinaryTensorOp(result, a, freshValue(*node.right, args), node.bT);
  else
    applyUnaryTensorOp(result, a, node.uT);
  return result;
}

void expectSameTensor(const vTensor<double>& expected, const vTensor<double>& actual) {
  // Stops this helper if only one tensor is empty. Two empty tensors are equal and have no
  // components to compare.
  ASSERT_EQ(expected.isEmpty(), actual.isEmpty());
  if (expected.isEmpty()) return;
  EXPECT_EQ(expected.getOrder(), actual.getOrder());
  EXPECT_TRUE(expected.sameShape(actual));
  EXPECT_EQ(componentsOf(expected), componentsOf(actual));
}

TEST(EvaluatePhyOperatorTreeIntoTest, TreesInTurnAtTwoPointsMatchFreshValuesAndClosedForms) {
  // Tests that apply tensor operations fill the operation tables first; the tests that only
  // evaluate leaves do without them.
  fillTensorOpTables();
  // Two points of different shapes: a vector of 4 and a 2 x 2 matrix.
  SetTermArgs p1, p2;
  // All values are small binary fractions, so sums and products are exact and the closed forms
  // below can be compared without a tolerance.
  p1.values[Val] = qbtest::vectorOf({1.0, -2.0, 0.5, 4.0});
  p1.values[Exact] = qbtest::vectorOf({3.0, 1.0, 0.5, -1.0});
  p1.values[Star] = qbtest::vectorOf({2.0, 2.0, 2.0, 2.0});
  p1.om = 3.25;
  p2.values[Val] = qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}});
  p2.values[Exact] = qbtest::matrixOf({{1.5, -2.0}, {0.0, 8.0}});
  p2.values[Star] = qbtest::matrixOf({{0.0, 1.0}, {1.0, 0.0}});
  p2.om = 0.5;

  std::vector<std::unique_ptr<PhyOperatorTreeNode>> trees;
  // The error term of the runs: |(exact - value) omega|^2.
  trees.push_back(unaryNode(mo_L2Sqrd, binaryNode(bto_Times, leafNode(oat_EMF), leafNode(oat_Om))));
  // Scalar multiples with the scalar on either side, without a norm above them.
  trees.push_back(binaryNode(bto_Times, leafNode(oat_Om), leafNode(oat_SMF)));
  // Frame 1 under a product: the difference is rotated before it is scaled. At p1 the first
  // component is (3 - 2) * 10 * 0.5 = 5.
  trees.push_back(binaryNode(bto_Times, leafNode(oat_EMS, 1), leafNode(oat_t)));
  // The dot product gives a scalar, so the norm has to work on a scalar as well: at p1 it turns
  // -24 into 24.
  trees.push_back(unaryNode(mo_L2, binaryNode(bto_Dot, leafNode(oat_EMF), leafNode(oat_PF))));
  trees.push_back(unaryNode(mo_L8, leafNode(oat_SMF, 1)));
  // Two difference leaves under one node need separate storage; if they shared it, the second
  // would overwrite the first. The trace value cancels, which leaves exact minus star.
  trees.push_back(unaryNode(mo_L1, binaryNode(bto_Minus, leafNode(oat_EMF), leafNode(oat_SMF))));
  trees.push_back(unaryNode(mo_Negate, leafNode(oat_PF)));
  trees.push_back(unaryNode(mo_SquareCW, leafNode(oat_EMF)));
  trees.push_back(binaryNode(bto_Plus, leafNode(oat_Om), leafNode(oat_sdt)));
  // The error term as the runs write it: |exact - value|^2 omega.
  trees.push_back(
      binaryNode(bto_Times, unaryNode(mo_L2Sqrd, leafNode(oat_EMF)), leafNode(oat_Om)));

  // Declared outside the loops on purpose: reuse across trees and points is what is being tested.
  vTensor<double> out;
  PhyTreeScratch scratch;
  // Every tree at both points, twice over, into the same result and scratch: each value is
  // written over whatever the previous tree or point left there.
  for (int round = 0; round < 2; ++round)
    for (const SetTermArgs* p : {&p1, &p2, &p1})
      for (std::size_t t = 0; t < trees.size(); ++t) {
        SCOPED_TRACE("round " + std::to_string(round) + " point " +
                     std::to_string(p == &p1 ? 1 : 2) + " tree " + std::to_string(t));
        // The points run p1, p2, p1 in each round, so the same tree sees its shape change in both
        // directions, and round 1 starts at the point where round 0 ended. Neighbouring trees also
        // switch the result between tensors and scalars.
        evaluatePhyOperatorTreeInto(*trees[t], *p, out, scratch);
        expectSameTensor(freshValue(*trees[t], *p), out);
      }

  // Closed forms, in exact binary arithmetic.
  struct Case {
    const SetTermArgs* point;
    std::size_t tree;
    std::vector<double> expected;
  };
  const auto sq = [](double x) { return x * x; };
  // At p1 exact minus trace is (2, 3, 0, -5). Tree 0 scales by omega before squaring and gives 38
  // * 3.25 * 3.25 = 401.375, whereas tree 9 scales the squared norm and gives 38 * 3.25 = 123.5.
  // At p2, tree 4 has star minus trace (-1, -1, -2, -4), times 10 by the rotation, so its largest
  // magnitude is 40.
  const std::vector<Case> cases = {
      {&p1, 0, {sq(2.0 * 3.25) + sq(3.0 * 3.25) + 0.0 + sq(-5.0 * 3.25)}},
      {&p2, 0, {sq(0.5 * 0.5) + sq(-4.0 * 0.5) + sq(-3.0 * 0.5) + sq(4.0 * 0.5)}},
      {&p1, 1, {3.25 * 1.0, 3.25 * 4.0, 3.25 * 1.5, 3.25 * -2.0}},
      {&p2, 1, {0.5 * -1.0, 0.5 * -1.0, 0.5 * -2.0, 0.5 * -4.0}},
      {&p1, 2, {0.5 * 10.0, 0.5 * -10.0, 0.5 * -15.0, 0.5 * -30.0}},
      {&p1, 3, {std::sqrt(sq(2.0 * 1.0 + 3.0 * -2.0 + 0.0 * 0.5 + -5.0 * 4.0))}},
      {&p2, 4, {40.0}},
      {&p1, 5, {1.0 + 1.0 + 1.5 + 3.0}},
      {&p2, 6, {-1.0, -2.0, -3.0, -4.0}},
      {&p1, 8, {3.25 - 0.25}},
      {&p1, 9, {(4.0 + 9.0 + 0.0 + 25.0) * 3.25}},
      {&p2, 9, {(0.25 + 16.0 + 9.0 + 16.0) * 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("closed form of tree " + std::to_string(c.tree));
    // Still uses the result and scratch left by the loops above, so these forms also check reuse.
    evaluatePhyOperatorTreeInto(*trees[c.tree], *c.point, out, scratch);
    EXPECT_EQ(c.expected, componentsOf(out));
  }
}

TEST(EvaluatePhyOperatorTreeIntoTest, ScalarMultipleAfterALargerValueHoldsOnlyItsOwnComponents) {
  fillTensorOpTables();
  SetTermArgs wide, narrow;
  // Six components first, then two. If the result kept its old size, four values of the wide point
  // would remain behind the two new ones.
  wide.values[Val] = qbtest::vectorOf({1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
  wide.values[Exact] = qbtest::vectorOf({2.0, 3.0, 4.0, 5.0, 6.0, 7.0});
  narrow.values[Val] = qbtest::vectorOf({1.0, 1.0});
  narrow.values[Exact] = qbtest::vectorOf({1.5, 0.0});
  wide.om = narrow.om = 2.0;
  const auto tree = binaryNode(bto_Times, leafNode(oat_EMF), leafNode(oat_Om));
  vTensor<double> out;
  PhyTreeScratch scratch;
  evaluatePhyOperatorTreeInto(*tree, wide, out, scratch);
  EXPECT_EQ((std::vector<double>{2.0, 4.0, 6.0, 8.0, 10.0, 12.0}), componentsOf(out));
  // The differences are 1.5 - 1 = 0.5 and 0 - 1 = -1, doubled by omega to 1 and -2.
  evaluatePhyOperatorTreeInto(*tree, narrow, out, scratch);
  EXPECT_EQ(1, out.getOrder());
  EXPECT_EQ((std::vector<double>{1.0, -2.0}), componentsOf(out));
  // A matrix result, then a vector of as many components: a shape, not a count, decides reuse.
  SetTermArgs square;
  // The trace values are zero and omega is 1, so the results are the exact values themselves and
  // only the shape is in question.
  square.values[Val] = qbtest::matrixOf({{0.0, 0.0}, {0.0, 0.0}});
  square.values[Exact] = qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}});
  square.om = 1.0;
  SetTermArgs four;
  four.values[Val] = qbtest::vectorOf({0.0, 0.0, 0.0, 0.0});
  four.values[Exact] = qbtest::vectorOf({-1.0, -2.0, -3.0, -4.0});
  four.om = 1.0;
  evaluatePhyOperatorTreeInto(*tree, square, out, scratch);
  EXPECT_EQ(2, out.getOrder());
  // Four components are already in place from the matrix. Reusing them by count alone would give
  // the right numbers with order 2.
  evaluatePhyOperatorTreeInto(*tree, four, out, scratch);
  EXPECT_EQ(1, out.getOrder());
  EXPECT_EQ((std::vector<double>{-1.0, -2.0, -3.0, -4.0}), componentsOf(out));
}

TEST(EvaluatePhyOperatorTreeIntoTest, UnaryResultsAfterAnotherShapeOfAsManyComponents) {
  fillTensorOpTables();
  SetTermArgs square, four;
  // Both points hold four components, one as a matrix and one as a vector.
  square.values[Val] = qbtest::matrixOf({{1.0, -4.0}, {9.0, 2.25}});
  four.values[Val] = qbtest::vectorOf({-16.0, 0.25, 3.0, 1.0});
  const std::vector<MatrixOperationType> kinds = {mo_Negate, mo_SquareCW, mo_L1CW, mo_SqrtCW,
                                                  mo_Iden,   mo_Scale,    mo_L2,   mo_L8};
  // Each operation at one point, its result left over from the other point's value of another
  // shape with as many components.
  for (const MatrixOperationType kind : kinds)
    for (const SetTermArgs* p : {&square, &four}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (p == &square ? " matrix" : " vector"));
      const SetTermArgs& other = p == &square ? four : square;
      // The identity at the other point leaves a value of the other shape in the result, which is
      // then the input of the real check.
      const auto before = unaryNode(mo_Iden, leafNode(oat_PF));
      const auto tree = unaryNode(kind, leafNode(oat_PF));
      // New for each pair, so that the only leftover is the value written by the identity tree.
      vTensor<double> out;
      PhyTreeScratch scratch;
      evaluatePhyOperatorTreeInto(*before, other, out, scratch);
      evaluatePhyOperatorTreeInto(*tree, *p, out, scratch);
      expectSameTensor(freshValue(*tree, *p), out);
    }
}

TEST(EvaluatePhyOperatorTreeIntoTest, DifferencesAfterAValueOfOtherDimensionsTakeTheirOwn) {
  SetTermArgs wide, tall;
  // A 2 x 3 and a 3 x 2 matrix agree in order and in number of components; only their dimensions
  // tell them apart.
  wide.values[Val] = qbtest::matrixOf({{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}});
  wide.values[Exact] = qbtest::matrixOf({{0.5, 0.0, -3.0}, {4.0, 7.0, 1.0}});
  tall.values[Val] = qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}});
  tall.values[Exact] = qbtest::matrixOf({{2.0, 2.0}, {-3.0, 0.25}, {5.0, 0.0}});
  const PhyOperator emf = leafOf(oat_EMF, 0, -4);
  vTensor<double> out;
  // This order covers a change of dimensions both ways and, at the second tall, a repeat with the
  // right dimensions already in place.
  for (const SetTermArgs* p : {&wide, &tall, &tall, &wide}) {
    evaluatePhyOperatorLeafInto(*p, emf, out);
    const std::vector<double> a = componentsOf(p->values.at(Exact));
    const std::vector<double> b = componentsOf(p->values.at(Val));
    std::vector<double> expected;
    // Exact minus trace component by component; it holds because both lists come out in the same
    // storage order.
    for (std::size_t k = 0; k < a.size(); ++k) expected.push_back(a[k] - b[k]);
    EXPECT_EQ(expected, componentsOf(out));
    // The components alone would match even if the old dimensions had been kept, so the shape is
    // checked too.
    EXPECT_TRUE(out.sameShape(p->values.at(Val)));
  }
}

TEST(EvaluatePhyOperatorTreeIntoTest, LeavesIntoAHeldValueMatchFreshLeaves) {
  FixedTermArgs args;
  // Differs from the index written in the leaves, so a leaf with -4 that missed the default would
  // show it.
  args.defaultIndex = 1;
  PhyOperator constant = leafOf(oat_I, 0, -4);
  constant.tensor = qbtest::matrixOf({{4.0, 5.0}, {6.0, 7.0}});
  // Neighbouring leaves differ in shape: vectors of 4 and 2, scalars, a matrix and, for oat_N, no
  // value at all, after which the result must be empty rather than hold the scalar written before.
  std::vector<PhyOperator> leaves = {leafOf(oat_PF, 0, -4),  leafOf(oat_EMF, 1, 0),
                                     leafOf(oat_t, 0, -4),   leafOf(oat_N, 0, -4),
                                     leafOf(oat_sdx, 0, 2),  constant,
                                     leafOf(oat_SMF, 0, -4), leafOf(oat_Om, 0, -4),
                                     leafOf(oat_EMS, 0, 3),  leafOf(oat_sdt, 1, 0)};
  // Starts with seven components, a size that none of the leaves has.
  vTensor<double> out = qbtest::vectorOf({9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0});
  for (int round = 0; round < 2; ++round)
    for (const PhyOperator& leaf : leaves) {
      SCOPED_TRACE(std::to_string(static_cast<int>(leaf.tT)));
      evaluatePhyOperatorLeafInto(args, leaf, out);
      // A node without children, so freshValue takes its leaf branch.
      PhyOperatorTreeNode node;
      node.op = leaf;
      expectSameTensor(freshValue(node, args), out);
    }
}

TEST(EvaluatePhyOperatorTreeIntoTest, UnknownOperationsStopAsBefore) {
  fillTensorOpTables();
  SetTermArgs p;
  p.values[Val] = qbtest::vectorOf({1.0, 2.0});
  vTensor<double> out;
  PhyTreeScratch scratch;
  // Building such a tree is allowed; the stop comes only when the operation is applied.
  const auto unary = unaryNode(mo_None, leafNode(oat_PF));
  EXPECT_EQ("the unary tensor operation None has no function to apply\n",
            qbtest::stopMessageOf([&] { evaluatePhyOperatorTreeInto(*unary, p, out, scratch); }));
  // A code outside the known binary operations, which the message therefore gives as a number.
  const auto binary =
      binaryNode(static_cast<tBinaryTensorOp>(-1), leafNode(oat_PF), leafNode(oat_PF));
  EXPECT_EQ("the binary tensor operation code -1 has no function to apply\n",
            qbtest::stopMessageOf([&] { evaluatePhyOperatorTreeInto(*binary, p, out, scratch); }));
}

TEST(EvaluateDerivedLeafTest, PartSelections) {
  fillTensorOpTables();
  // Indexed by integral term, then field, then one of seven parts. Only term 1, field 1 is filled,
  // so a leaf that mixed up its numbers would find empty tensors.
  std::vector<std::vector<PhyTermPartValues>> parts(2, std::vector<PhyTermPartValues>(2));
  // Term 1, field 1: part k holds (k + 1, -(k + 1)).
  for (int k = 0; k < 7; ++k)
    parts[1][1][static_cast<size_t>(k)] = qbtest::vectorOf({k + 1.0, -(k + 1.0)});
  // Indexed by derived term, then field.
  std::vector<std::vector<vTensor<double>>> derived(1, std::vector<vTensor<double>>(2));
  derived[0][1] = qbtest::scalarOf(42.0);

  struct Case {
    std::string leaf;
    std::vector<double> expected;
  };
  // The values show which parts are read: interior is part 0 and total part 6, while "none", inf,
  // out, intr and bndry are parts 1 to 5. "facet F inf" adds parts 1 and 2, (2, -2) + (3, -3) =
  // (5, -5); "I 0" leaves out part 1 and "NI 0" part 2. With both left out nothing remains and the
  // value is empty. The operation comes last: L1 of (7, -7) is 14.
  const std::vector<Case> cases = {
      {"< N 1 C 1 D total >", {7, -7}},
      {"< N 1 C 1 D interior >", {1, -1}},
      {"< N 1 C 1 D facet F inf >", {2 + 3, -(2 + 3)}},
      {"< N 1 C 1 D facet F inf I 0 >", {3, -3}},
      {"< N 1 C 1 D facet F inf NI 0 >", {2, -2}},
      {"< N 1 C 1 D facet F inf I 0 NI 0 >", {}},
      {"< N 1 C 1 D facet F none >", {2, -2}},
      {"< N 1 C 1 D facet F out >", {4, -4}},
      {"< N 1 C 1 D facet F intr >", {5, -5}},
      {"< N 1 C 1 D facet F bndry >", {6, -6}},
      {"< N 1 C 1 D total op L1 >", {14}},
      {"< N 1 C 1 D total op - >", {-7, 7}},
      // A derived term's value; the part selection and the operation do not apply.
      {"< ND 0 C 1 D interior op L1 >", {42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::istringstream in(c.leaf);
    PhyDerivedLeaf leaf;
    in >> leaf;
    const vTensor<double> value = evaluateDerivedLeaf(parts, derived, leaf);
    if (c.expected.empty()) {
      EXPECT_TRUE(value.isEmpty());
      continue;
    }
    EXPECT_EQ(c.expected, componentsOf(value));
  }

  // Fails after the part has been selected; the message adds which term and field the leaf refers
  // to, since the operation alone would not locate it in a configuration.
  PhyDerivedLeaf none;
  none.number = 1;
  none.C = 1;
  none.op = mo_None;
  EXPECT_EQ("the unary tensor operation None has no function to apply (derived leaf of integral "
            "term 1, field 1)\n",
            qbtest::stopMessageOf([&] { evaluateDerivedLeaf(parts, derived, none); }));
}

// The term file is read before the hp text, because the hp text gives evaluation levels to terms
// that must already exist.
PhyPostSolutionConfig configOf(const std::string& file, const std::string& hp) {
  fillTensorOpTables();
  PhyPostSolutionConfig config;
  std::istringstream in(file);
  config.readPostSolutionFile(in, 0, {{0, 0, 0, 0, 0}}, false, {});
  std::istringstream hpIn(hp);
  config.readHpConfig(hpIn, -1.0, false);
  return config;
}

// A term file with neither integral nor derived terms.
const char* const kNoTerms = "f 0 derived 0 d";
// The first level word applies to the integral terms and the second to the derived ones.
const char* const kEvalFlags =
    "0 0.8 0 1.2 0 0 0 L2 1 Eval 1 Eval 0 0 { f2e_poly f2ep_pMinConfig }";

// One integral term with two expressions: op 0 for the interior and op 1 for the facets. The
// indices choose which expression each place uses, and -1 means that the place has none.
std::string termText(const std::string& interior, const std::string& facet, int interiorIndex,
                     const std::string& facetIndices) {
  return "t { } stats 0 : n { } nOper 2 op 0 " + interior + " op 1 " + facet + " interior " +
         std::to_string(interiorIndex) + " facets " + facetIndices + "\n";
}

TEST(EvalMaximaTest, LevelsFollowTheTerms) {
  {
    PhyPostSolutionConfig config = configOf(kNoTerms, kEvalFlags);
    // Without terms the maxima stay at their floor of 1, not 0.
    EXPECT_EQ(1, config.computeEvalMaxima());
    EXPECT_EQ(1, config.interEvalMax);
    EXPECT_EQ(1, config.allFacetEvalMax);
  }
  {
    // One Adap integral term with an interior expression only.
    PhyPostSolutionConfig config = configOf(
        "f 1 derived 0 " +
            termText("[ < P 0 > ]", "[ < P 0 > ]", 0, "inf -1 out -1 intr -1 bndry -1") + "d",
        "0 0.8 0 1.2 0 0 0 L2 1 Adap 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }");
    // Adap counts as level 3. It reaches only the interior, because all facet indices are -1.
    EXPECT_EQ(3, config.computeEvalMaxima());
    EXPECT_EQ(3, config.interEvalMax);
    EXPECT_EQ(1, config.allFacetEvalMax);
    EXPECT_EQ(3, config.evalMax);
  }
  {
    // An Adap intr facet expression whose vertical-facet form vanishes; a derived term of level
    // Eval raises every facet entry to 2.
    PhyPostSolutionConfig config = configOf(
        "f 1 derived 1 " +
            termText("[ < P 0 > ]", "[ < t sdt > ]", -1, "inf -1 out -1 intr 1 bndry -1") +
            "d t { } stats 0 : n { } [ < N 0 > ]",
        "0 0.8 0 1.2 0 0 0 L2 1 Adap 1 Eval 0 0 { f2e_poly f2ep_pMinConfig }");
    // The interior has no expression of its own, so its 2 comes from the derived term. On the intr
    // facets class 0 takes 3 from the Adap expression, while class 1, where the sdt form vanishes,
    // keeps the derived term's 2.
    EXPECT_EQ(3, config.computeEvalMaxima());
    EXPECT_EQ(2, config.interEvalMax);
    EXPECT_EQ(3, config.facetEvalMax[0][interiorT]);
    EXPECT_EQ(2, config.facetEvalMax[1][interiorT]);
    for (int kind : {inflowT, outflowT, boundaryT})
      for (int cls = 0; cls < 2; ++cls) EXPECT_EQ(2, config.facetEvalMax[cls][kind]);
    // The entry for "no cell" is not a real facet kind and is not raised by the derived term.
    EXPECT_EQ(1, config.facetEvalMax[0][noneCellT]);
    EXPECT_EQ(3, config.allFacetEvalMax);
  }
}

TEST(EvalMaximaTest, DerivedTermsRaiseWhatTheyReferTo) {
  // A chain: derived term 1 refers to derived term 0, which refers to integral term 0. Everything
  // starts at noEval.
  PhyPostSolutionConfig config = configOf(
      "f 1 derived 2 " +
          termText("[ < P 0 > ]", "[ < P 0 > ]", 0, "inf -1 out -1 intr -1 bndry -1") +
          "d t { } stats 0 : n { } [ < N 0 > ]\n t { } stats 0 : n { } [ < ND 0 > ]",
      "0 0.8 0 1.2 0 0 0 L2 1 noEval 1 noEval 0 0 { f2e_poly f2ep_pMinConfig }");
  EXPECT_EQ(oe_noEval, config.errorVarInt[0][0].eT);
  // Raised directly in the configuration, so that only the end of the chain asks for evaluation.
  config.errorVarDerived[1][0].eT = oe_Adap;
  config.computeEvalMaxima();
  // The level passes down the whole chain, but the terms referred to rise only to Eval. The
  // interior maximum below still becomes 3, because the derived Adap term raises it itself.
  EXPECT_EQ(oe_Eval, config.errorVarDerived[0][0].eT);
  EXPECT_EQ(oe_Eval, config.errorVarInt[0][0].eT);
  EXPECT_EQ(3, config.interEvalMax);
}

TEST(ExactDependentTermsTest, TermsReadingExactValuesAreSwitchedOff) {
  // The terms differ in where an exact value is read and in whether that expression is evaluated
  // at all; only a read that really takes place may switch a term off.
  const std::string file =
      "f 4 derived 3 " +
      // 0: EMF interior; 1: exact compT on an intr facet; 2: SMEI on an inflow facet not evaluated
      // above level 1 (kept); 3: plain field values (kept).
      termText("[ < t EMF P 0 > ]", "[ < P 0 > ]", 0, "inf -1 out -1 intr -1 bndry -1") +
      termText("[ < P 0 > ]", "{ [ < P 0 c Exact > ] * [ < P 0 > ] }", 0,
               "inf -1 out -1 intr 1 bndry -1") +
      termText("[ < P 0 > ]", "[ < P 0 c SME > ]", -1, "inf 1 out -1 intr -1 bndry -1") +
      termText("[ < P 0 > ]", "[ < t EMS P 0 > ]", 0, "inf -1 out -1 intr -1 bndry -1") +
      "d t { } stats 0 : n { } { [ < N 3 > ] + [ < N 1 > ] }\n"
      "t { } stats 0 : n { } ( - [ < ND 0 > ] )\n"
      "t { } stats 0 : n { } [ < N 3 > ]\n";
  // Eval for integral and derived terms alike, then single levels for integral terms 2 and 3.
  const std::string hp =
      "0 0.8 0 1.2 0 0 0 L2 1 Eval 1 Eval 2 2 x { eT noEval } 3 x { eT Eval } 0 "
      "{ f2e_poly f2ep_pMinConfig }";
  {
    // With an exact solution nothing changes.
    PhyPostSolutionConfig config = configOf(file, hp);
    // Comparing the whole text also catches a change in a field that is not checked one by one.
    const std::string before = textOf(config);
    EXPECT_TRUE(config.disableExactDependentTerms(true));
    EXPECT_EQ(before, textOf(config));
    EXPECT_EQ(oe_Eval, config.errorVarInt[0][0].eT);
  }
  PhyPostSolutionConfig config = configOf(file, hp);
  EXPECT_FALSE(config.disableExactDependentTerms(false));
  // Terms 0 and 1 are switched off. Term 2 was at noEval from the start, and term 3 stays at Eval
  // because its EMS expression is op 1 and all its facet indices are -1.
  const std::vector<OpEvalType> integral = {oe_noEval, oe_noEval, oe_noEval, oe_Eval};
  for (size_t a = 0; a < 4; ++a) EXPECT_EQ(integral[a], config.errorVarInt[a][0].eT) << a;
  // A term that is switched off has its interior and facet levels set to 1 as well, so no
  // expression of it is still asked for at a higher level.
  for (size_t a = 0; a < 2; ++a) {
    const PhyOpsRecord& record = config.phyOpsInt[a][0];
    EXPECT_EQ(1, record.interiorEval);
    for (const auto& row : record.facetEval)
      for (int level : row) EXPECT_EQ(1, level);
  }
  // Term 2 was never above noEval: its levels stay.
  EXPECT_EQ(0, config.phyOpsInt[2][0].interiorEval);
  // The inflow index chose op 1, which gives level 1 at noEval; the interior, with index -1, has
  // 0.
  EXPECT_EQ(1, config.phyOpsInt[2][0].facetEval[0][inflowT]);
  // Derived term 0 refers to term 1, derived term 1 to derived term 0; derived 2 refers to term 3,
  // whose EMS expression is not evaluated.
  EXPECT_EQ(oe_noEval, config.errorVarDerived[0][0].eT);
  // Reached only through derived term 0, so switching off has to follow references between derived
  // terms too.
  EXPECT_EQ(oe_noEval, config.errorVarDerived[1][0].eT);
  EXPECT_EQ(oe_Eval, config.errorVarDerived[2][0].eT);
}

TEST(ExactDependentTermsTest, TreePredicates) {
  struct Case {
    std::string tree;
    bool needs;
  };
  // Both ways of reading an exact value count: an exact computation type on a plain leaf, and a
  // leaf type such as EMS. The wrapped trees show that the search goes below unary and binary
  // nodes, and SMF shows that a star value alone is no reason.
  for (const Case& c : std::vector<Case>{{"[ < P 0 > ]", false},
                                         {"[ < P 0 c tFlxExct > ]", true},
                                         {"[ < P 0 c xFlxExct > ]", true},
                                         {"( - [ < P 0 c Exact > ] )", true},
                                         {"{ [ < t sdt > ] * [ < t EMS P 0 > ] }", true},
                                         {"[ < P 0 c SME > ]", true},
                                         {"[ < t SMF P 0 > ]", false}}) {
    SCOPED_TRACE(c.tree);
    std::istringstream in(c.tree);
    PhyOperatorTreeNode tree;
    in >> tree;
    EXPECT_EQ(c.needs, needsExactSolution(tree));
  }
  std::istringstream in("{ [ < N 0 > ] + ( - [ < ND 1 > ] ) }");
  PhyDerivedTreeNode tree;
  in >> tree;
  // The flags are indexed by term number, integral terms first and derived terms second. The tree
  // refers to N 0 and ND 1, while the flags set here belong to N 1 and ND 0, so a mix-up of the
  // two lists would turn the answer to true.
  EXPECT_FALSE(referencesDisabledTerm(tree, {false, true}, {true, false}));
  EXPECT_TRUE(referencesDisabledTerm(tree, {true}, {}));
  EXPECT_TRUE(referencesDisabledTerm(tree, {}, {false, true}));
}

}  // namespace
