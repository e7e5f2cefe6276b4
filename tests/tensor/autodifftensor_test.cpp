/*
 * Checks tensors whose entries carry derivatives: making variables from plain values, scaling and
 * combining tensors, and reducing a vector to norm, direction, angle and one effective value. A
 * typical test numbers its variables from 0, makes one call and compares values and derivative
 * entries with hand formulas. Output tensors are often used again in a second call, so leftovers
 * from the first would show. The fixture resets the global regularization functions, which one
 * test configures.
 */
#include "tensor/autodifftensor.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

constexpr double kPi = 3.141592653589793;

using qbtest::vectorOf;

// Independent variables 0, 1, ... holding v.
vTensor<ADiff> variables(const std::vector<double>& v) {
  // Numbering starts at 0, so the derivative with respect to entry j of v is read as grad(j).
  vTensor<ADiff> x;
  vTensor<int> ids;
  setADiffIndependentVariables(vectorOf(v), x, ids, 0);
  return x;
}

// The regularized test fills the global instance; without the reset its settings would reach tests
// that expect exact roots.
class ADiffTensorTest : public ::testing::Test {
protected:
  void SetUp() override { resetGlobalRegularizationFunctions(); }
  void TearDown() override { resetGlobalRegularizationFunctions(); }
};

} // namespace

TEST_F(ADiffTensorTest, IndependentVariablesAndValues) {
  vTensor<ADiff> x;
  vTensor<int> ids;
  // The return value is the next unused number, 10 + 3 = 13, so further variables can be numbered
  // from there.
  EXPECT_EQ(setADiffIndependentVariables(vectorOf({1.0, 2.0, 3.0}), x, ids, 10), 13);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ids(i), 10 + i);
    EXPECT_DOUBLE_EQ(x(i).value, 1.0 + i);
    EXPECT_EQ(x(i).grad.start(), 10 + i);
    EXPECT_EQ(x(i).grad.size(), 1);
    EXPECT_EQ(x(i).grad(10 + i), 1.0);
  }
  // A start of -1 asks for constants: the ids become -1 and the rows left by the previous call
  // must be emptied.
  EXPECT_EQ(setADiffIndependentVariables(vectorOf({1.0, 2.0, 3.0}), x, ids, -1), -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ids(i), -1);
    EXPECT_TRUE(x(i).grad.isEmpty());
  }

  // A symmetric matrix keeps its storage type and shape both ways.
  vTensor<double> s;
  // Symmetric storage holds (0, 1) and (1, 0) as one entry: the test writes one and reads the
  // other.
  s.setOrderDimType(2, 2, tenSYM);
  s(0, 0) = 1.0;
  s(1, 0) = 2.0;
  s(1, 1) = 3.0;
  // Three stored entries give three variables, not four. The mirrored entry (0, 1) is variable 1.
  EXPECT_EQ(setADiffIndependentVariables(s, x, ids, 0), 3);
  EXPECT_EQ(x.tensorType, tenSYM);
  EXPECT_EQ(x(0, 1).grad.start(), 1);
  vTensor<double> back;
  getADiffTensorValues(x, back);
  EXPECT_TRUE(back.sameShape(s));
  EXPECT_EQ(back(0, 1), 2.0);
  EXPECT_EQ(back(1, 1), 3.0);

  vTensor<double> untouched = vectorOf({9.0});
  // An empty source leaves the target as it was, here with its single 9.
  getADiffTensorValues(vTensor<ADiff>(), untouched);
  EXPECT_EQ(untouched(0), 9.0);
  QB_EXPECT_FATAL(setADiffIndependentVariables(vTensor<double>(), x, ids, 0),
                  "tensor size, type, ... should be specified before getting numComponents!\n");
}

TEST_F(ADiffTensorTest, ScaledAndCombinedTensors) {
  ADiff s;
  s.setIndependent(2.0, 7);
  vTensor<ADiff> out;
  // out(1) is 2 * -3 = -6, and its derivative with respect to s is the plain entry -3.
  scaleTensorByADiff(out, s, vectorOf({1.0, -3.0}));
  EXPECT_DOUBLE_EQ(out(1).value, -6.0);
  EXPECT_DOUBLE_EQ(out(1).grad(7), -3.0);
  scaleTensorByADiff(out, s, vTensor<double>()); // nothing happens
  EXPECT_EQ(out.numComponents(), 2);

  // out = c0 t0 + c2 t2 (position 1 has no coefficient); d out_j / d c0 = t0_j.
  const vTensor<ADiff> t0 = variables({1.0, 2.0});
  vTensor<ADiff> t2;
  // The factor is a constant, so t2 adds to the values of the sum but not to its derivatives.
  scaleTensorByADiff(t2, ADiff(1.0), vectorOf({10.0, 20.0}));
  ADiff c0, c2(0.5);
  c0.setIndependent(3.0, 5);
  // Holds large values so that a wrongly included position 1 would be obvious in the sum.
  const vTensor<ADiff> ignored = variables({100.0, 100.0});
  vTensor<ADiff> sum;
  // Entry 1 is 3 * 2 + 0.5 * 20 = 16. Its derivative is c0 = 3 for t0_1 and t0_1 = 2 for c0, which
  // is variable 5.
  linearCombinationADiffTensors(sum, {&c0, nullptr, &c2}, {&t0, &ignored, &t2});
  ASSERT_EQ(sum.numComponents(), 2);
  EXPECT_DOUBLE_EQ(sum(0).value, 3.0 + 5.0);
  EXPECT_DOUBLE_EQ(sum(1).value, 6.0 + 10.0);
  EXPECT_DOUBLE_EQ(sum(1).grad(1), 3.0); // d/d t0_1
  EXPECT_DOUBLE_EQ(sum(1).grad(5), 2.0); // d/d c0
  EXPECT_DOUBLE_EQ(sum(1).grad(0), 0.0);

  vTensor<ADiff> none = variables({4.0});
  // With no coefficient at all the output is left alone: it keeps its one component instead of
  // taking the two of t0.
  linearCombinationADiffTensors(none, {nullptr}, {&t0});
  EXPECT_EQ(none.numComponents(), 1);

  // One component against two in t0: the lengths must agree among the operands that have a
  // coefficient.
  const vTensor<ADiff> shorter = variables({1.0});
  auto mismatched = [&] {
    vTensor<ADiff> r;
    linearCombinationADiffTensors(r, {&c0, &c2}, {&t0, &shorter});
  };
  QB_EXPECT_FATAL(mismatched(), "tensors of a linear combination differ in length\n");
}

TEST_F(ADiffTensorTest, NormAndDirectionOfAVector) {
  const vTensor<ADiff> v = variables({3.0, 4.0});
  vTensor<ADiff> part, dir;
  ADiff n2, n;
  // Of the five flags after dir, the fourth asks for derivatives and the fifth for the regularized
  // root, whose width follows. The last list holds weights, and the final flag replaces the first
  // component by its positive part. The empty selection means the whole vector.
  const double angle = computeNormAndDirectionADiff(v, {}, part, n2, n, dir, true, true, true,
                                                    true, false, 1.0, nullptr, {}, false);
  EXPECT_DOUBLE_EQ(angle, std::atan2(4.0, 3.0));
  EXPECT_DOUBLE_EQ(n2.value, 25.0);
  EXPECT_DOUBLE_EQ(n.value, 5.0);
  // d|v|/dv = v/|v|; d(v_i/|v|)/dv_j = (delta_ij - d_i d_j) / |v|.
  EXPECT_NEAR(n.grad(0), 0.6, 1e-15);
  EXPECT_NEAR(n.grad(1), 0.8, 1e-15);
  // The unit direction 3/5, 4/5. For i = j = 0 the expected derivative is (1 - 0.36) / 5 = 0.128.
  const double d[2] = {0.6, 0.8};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(dir(i).value, d[i], 1e-15);
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(dir(i).grad(j), ((i == j) - d[i] * d[j]) / 5.0, 1e-15) << i << j;
  }
  EXPECT_EQ(part.numComponents(), 2);

  // Without derivatives every row is empty.
  computeNormAndDirectionADiff(v, {}, part, n2, n, dir, true, true, false, false, false, 1.0,
                               nullptr, {}, false);
  // n and dir still had rows from the first call, so these checks also prove that old rows are
  // dropped.
  EXPECT_TRUE(n.grad.isEmpty());
  EXPECT_TRUE(dir(1).grad.isEmpty());
}

TEST_F(ADiffTensorTest, PartMayBeTheInputVector) {
  // All components selected, then a selection, each with part and v the same tensor.
  vTensor<ADiff> v = variables({3.0, 4.0});
  vTensor<ADiff> dir;
  ADiff n2, n;
  // The input is also the output for the selected part, so its components must not be lost while
  // part is being filled.
  computeNormAndDirectionADiff(v, {}, v, n2, n, dir, true, true, false, true, false, 1.0, nullptr,
                               {}, false);
  ASSERT_EQ(v.numComponents(), 2);
  EXPECT_DOUBLE_EQ(n.value, 5.0);
  EXPECT_DOUBLE_EQ(v(1).value, 4.0);
  EXPECT_DOUBLE_EQ(v(1).grad(1), 1.0);

  // The selection shrinks v from two components to one. Component 1 has to be read before the
  // resize; the norm is then |4| = 4.
  computeNormAndDirectionADiff(v, {1}, v, n2, n, dir, true, true, false, true, false, 1.0, nullptr,
                               {}, false);
  ASSERT_EQ(v.numComponents(), 1);
  EXPECT_DOUBLE_EQ(v(0).value, 4.0);
  EXPECT_DOUBLE_EQ(n.value, 4.0);
}

TEST_F(ADiffTensorTest, SingleSelectedComponent) {
  const vTensor<ADiff> v = variables({5.0, -2.0, 7.0});
  vTensor<ADiff> part, dir;
  ADiff n2, n;
  // A single component needs no root: the norm is its absolute value, the direction its sign, and
  // the angle exactly 0 or pi.
  const double angle = computeNormAndDirectionADiff(v, {1}, part, n2, n, dir, false, false, false,
                                                    true, false, 1.0, nullptr, {}, false);
  EXPECT_EQ(angle, kPi);
  EXPECT_DOUBLE_EQ(n.value, 2.0);
  // For the component -2 the norm has slope -1 and the squared norm slope 2 * -2 = -4.
  EXPECT_DOUBLE_EQ(n.grad(1), -1.0);
  EXPECT_DOUBLE_EQ(n2.value, 4.0);
  EXPECT_DOUBLE_EQ(n2.grad(1), -4.0);
  EXPECT_EQ(dir(0).value, -1.0);
  // The sign does not vary with the component, so the direction is a constant even though
  // derivatives were asked for.
  EXPECT_TRUE(dir(0).grad.isEmpty());

  EXPECT_EQ(computeNormAndDirectionADiff(v, {2}, part, n2, n, dir, true, true, true, true, false,
                                         1.0, nullptr, {}, false),
            0.0);
  EXPECT_EQ(dir(0).value, 1.0);
  EXPECT_DOUBLE_EQ(n.value, 7.0);
}

TEST_F(ADiffTensorTest, SelectionWeightsAndPositiveFirst) {
  const vTensor<ADiff> v = variables({-1.0, 6.0, 8.0});
  vTensor<ADiff> part, dir;
  ADiff n2, n;
  // Components 2 and 1, weighted by their own positions' weights 0.5 and 1.
  const double angle =
      computeNormAndDirectionADiff(v, {2, 1}, part, n2, n, dir, true, true, true, true, false, 1.0,
                                   nullptr, {3.0, 1.0, 0.5}, false);
  // The weights go by position in v, not in the selection: part is {8 * 0.5, 6 * 1} = {4, 6}, and
  // the weight 3 of the unselected component 0 is not used.
  ASSERT_EQ(part.numComponents(), 2);
  EXPECT_DOUBLE_EQ(part(0).value, 4.0);
  EXPECT_DOUBLE_EQ(part(0).grad(2), 0.5);
  EXPECT_DOUBLE_EQ(n.value, std::sqrt(16.0 + 36.0));
  EXPECT_DOUBLE_EQ(angle, std::atan2(6.0, 4.0));

  // All three, the first replaced by its exact positive part (0, empty row).
  computeNormAndDirectionADiff(v, {}, part, n2, n, dir, true, true, false, true, false, 1.0,
                               nullptr, {}, true);
  EXPECT_EQ(part(0).value, 0.0);
  EXPECT_TRUE(part(0).grad.isEmpty());
  // With -1 replaced by 0 the norm is sqrt(36 + 64) = 10, and the derivative for component 1 is 6
  // / 10.
  EXPECT_DOUBLE_EQ(n.value, 10.0);
  EXPECT_NEAR(n.grad(0), 0.0, 0.0);
  EXPECT_NEAR(n.grad(1), 0.6, 1e-15);

  // Index 3 is one past the end of three components. It follows a valid 0, so checking the first
  // index would not be enough.
  auto outOfRange = [&] {
    computeNormAndDirectionADiff(v, {0, 3}, part, n2, n, dir, true, true, false, true, false, 1.0,
                                 nullptr, {}, false);
  };
  QB_EXPECT_FATAL(outOfRange(), "selected component out of range\n");
}

TEST_F(ADiffTensorTest, RegularizedNormGivesAUnitDirection) {
  qbtest::configureFromDefaultFile(globalRegularizationFunctions());
  // Small entries put the squared norm inside the rounded foot of the root.
  const vTensor<ADiff> v = variables({0.03, 0.04});
  vTensor<ADiff> part, dir;
  ADiff n2, n;
  const double c = 1.0;
  // No object named: the global instance; the norm is the regularized root of s = 0.0025.
  computeNormAndDirectionADiff(v, {}, part, n2, n, dir, true, true, false, true, true, c, nullptr,
                               {}, false);
  double dRoot = 0.0;
  const double root = qbtest::closedFormSqrt(0.0025, c, dRoot);
  EXPECT_NEAR(n.value, root, 1e-14);
  EXPECT_NE(root, 0.05) << "the foot of the root is rounded";
  // Chain rule through the squared norm: slope of the root times 2 v_0.
  EXPECT_NEAR(n.grad(0), 2.0 * 0.03 * dRoot, 1e-13);
  EXPECT_NEAR(n.grad(1), 2.0 * 0.04 * dRoot, 1e-13);
  // The rounded norm differs from 0.05, so dividing by it would not give a unit vector; the
  // direction must come from the true length.
  EXPECT_NEAR(dir(0).value, 0.6, 1e-14);
  EXPECT_NEAR(dir(1).value, 0.8, 1e-14);
  EXPECT_NEAR(std::hypot(dir(0).value, dir(1).value), 1.0, 1e-15);
}

TEST_F(ADiffTensorTest, ZeroVectorHasTheFirstAxisAsDirection) {
  const vTensor<ADiff> v = variables({0.0, 0.0});
  vTensor<ADiff> part, dir;
  ADiff n2, n;
  ::testing::internal::CaptureStdout();
  // A zero vector has no direction, so the call prints a notice beginning with e_v and falls back
  // to (1, 0). Output is captured around the call to check that notice.
  computeNormAndDirectionADiff(v, {}, part, n2, n, dir, true, true, true, true, false, 1.0, nullptr,
                               {}, false);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("e_v\n", 0), 0u) << printed;
  EXPECT_GT(printed.size(), 5u);
  EXPECT_EQ(dir(0).value, 1.0);
  EXPECT_EQ(dir(1).value, 0.0);
  // The fallback direction is a constant, although derivatives were asked for.
  EXPECT_TRUE(dir(0).grad.isEmpty());
}

TEST_F(ADiffTensorTest, EffectiveValueOfAnInterfaceVector) {
  // v = (normal, tangential) = (-3, 2); effective = sqrt(w^2 t^2 + n^2) with derivatives
  // (n, w^2 t) / effective.
  const vTensor<ADiff> v = variables({-3.0, 2.0});
  ADiff normal, normalPositive, n2, n, eff;
  vTensor<ADiff> part, dir;
  double angle = 1.0;
  const double w = 1.5;
  // The first vector component is the normal and the list {1} selects the tangential one. The
  // result is sqrt(2.25 * 4 + 9) = sqrt(18), with w = 1.5 weighting the tangential part.
  evaluateTensorFunctionADiff(true, v, true, {1}, normal, normalPositive, part, n2, n, dir, eff,
                              angle, 0, false, false, true, false, w, false, 1.0, false, nullptr);
  const double e = std::sqrt(w * w * 4.0 + 9.0);
  EXPECT_NEAR(eff.value, e, 1e-14);
  EXPECT_NEAR(eff.grad(0), -3.0 / e, 1e-14);
  EXPECT_NEAR(eff.grad(1), w * w * 2.0 / e, 1e-14);
  EXPECT_DOUBLE_EQ(normal.value, -3.0);
  // The positive part of -3 is reported as 0 although the effective value here uses the full
  // normal.
  EXPECT_EQ(normalPositive.value, 0.0);
  EXPECT_DOUBLE_EQ(n.value, 2.0);

  // With the positive part a compressive normal drops out.
  evaluateTensorFunctionADiff(true, v, true, {1}, normal, normalPositive, part, n2, n, dir, eff,
                              angle, 0, false, false, true, false, w, true, 1.0, false, nullptr);
  // The normal -3 counts as 0, leaving 1.5 * 2 = 3 and slope w for the tangential component.
  EXPECT_NEAR(eff.value, w * 2.0, 1e-14);
  EXPECT_NEAR(eff.grad(1), w, 1e-14);

  // No tangential part: |normal| or its positive part.
  evaluateTensorFunctionADiff(true, v, true, {}, normal, normalPositive, part, n2, n, dir, eff,
                              angle, 0, false, false, true, false, w, false, 1.0, false, nullptr);
  // With an empty selection the effective value is |-3| = 3 and its slope is the sign, -1.
  EXPECT_DOUBLE_EQ(eff.value, 3.0);
  EXPECT_DOUBLE_EQ(eff.grad(0), -1.0);

  // No normal: w times the norm of the selected components.
  evaluateTensorFunctionADiff(true, v, false, {0, 1}, normal, normalPositive, part, n2, n, dir, eff,
                              angle, 0, false, true, true, true, w, false, 1.0, false, nullptr);
  // Both components are now selected, so the norm is sqrt(9 + 4).
  EXPECT_NEAR(eff.value, w * std::sqrt(13.0), 1e-14);
  // The normal of the earlier calls, -3 with its row, must be cleared when none is asked for.
  EXPECT_EQ(normal.value, 0.0);
  EXPECT_TRUE(normal.grad.isEmpty());
  EXPECT_DOUBLE_EQ(angle, std::atan2(2.0, -3.0));
}

TEST_F(ADiffTensorTest, SetAllGivesConstantsOfEveryShape) {
  vTensor<ADiff> x;
  vTensor<int> ids;
  setADiffIndependentVariables(vectorOf({1.0, 2.0, 3.0}), x, ids, 0);
  // Overwrites variables with a plain number: the shape stays, while the old rows have to go, or
  // the constants would still have derivatives.
  x.setAll(2.5);
  ASSERT_EQ(x.getOrder(), 1);
  ASSERT_EQ(x.numComponents(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(x(i).value, 2.5);
    EXPECT_TRUE(x(i).grad.isEmpty());
  }

  // A symmetric matrix of variables: every entry, stored once or mirrored, becomes the constant.
  vTensor<double> s;
  s.setOrderDimType(2, 2, tenSYM);
  s(0, 0) = 1.0;
  s(1, 0) = 2.0;
  s(1, 1) = 3.0;
  setADiffIndependentVariables(s, x, ids, 0);
  // Storage type and shape survive; the loop below reads the mirrored entry too.
  x.setAll(-1.0);
  EXPECT_EQ(x.tensorType, tenSYM);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(x(i, j).value, -1.0);
      EXPECT_TRUE(x(i, j).grad.isEmpty());
    }

  vTensor<ADiff> empty;
  // With no entries there is nothing to set, and the call must not give the tensor a shape.
  empty.setAll(4.0);
  EXPECT_TRUE(empty.isEmpty());
}
