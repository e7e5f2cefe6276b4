/*
 * Checks the positive part of a strain tensor, with its stress, energy and derivatives, and the
 * centre, radius and extreme values of a Mohr circle. Expected values come from closed forms or
 * from central differences over the stored components. PositivePartStrain computes when a getter
 * is called with the constants k1, k2 and k3, and its public members then hold the results;
 * MohrCircle needs setTensor before compute. Both are run here with the symmetric index maps and
 * the global regularization functions that the fixture sets up.
 */
#include "tensor/positivepart_strain.h"

#include <cmath>
#include <functional>

#include <blitz/array.h>

#include "tensor/mohrcircle.h"
#include "tensor/tensorops.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Takes the stored components row by row over the upper triangle, so n = 2 expects (0,0), (0,1),
// (1,1). The list must hold n(n+1)/2 values: 1, 3 or 6 for the dimensions used here.
vTensor<double> sym(int n, std::initializer_list<double> stored) {
  vTensor<double> A;
  A.setOrderDimType(2, n, tenSYM);
  int f = 0;
  for (double v : stored) A[f++] = v;
  return A;
}

// Central difference of g over stored component K of A.
double storedDerivative(const vTensor<double>& A, int K,
                        const std::function<double(const vTensor<double>&)>& g, double h = 1e-6) {
  // Shifting the stored off-diagonal component moves (0,1) and (1,0) together, so the result is
  // the derivative by the stored value, not by one matrix entry. With h = 1e-6 the truncation
  // error is of order 1e-12, far below the tolerances of the callers.
  vTensor<double> p = A, m = A;
  p[K] += h;
  m[K] -= h;
  return (g(p) - g(m)) / (2.0 * h);
}

// The maps and the regularization functions are global state, so they are set before each test and
// reset after it; otherwise one test's settings would reach the next.
class PositivePartTest : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
  }
  void TearDown() override {
    resetSymTensorMaps();
    resetGlobalRegularizationFunctions();
  }
};

} // namespace

TEST_F(PositivePartTest, CompressedStrainCarriesNothing) {
  // The eigenvalues are -1.5 ± sqrt(0.25 + 0.09), about -0.92 and -2.08. Both are negative and the
  // width is 0, so the corner is sharp and the results are exact zeros.
  PositivePartStrain s(sym(2, {-1.0, 0.3, -2.0}), 0.0, 0.001, true, true, true);
  EXPECT_EQ(s.getEnergy(3, 1, 1), 0.0);
  const vTensor<double> sigma = s.getPositiveStress(3, 1, 1);
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(s.positiveStrain[f], 0.0);
    EXPECT_EQ(sigma[f], 0.0);
    EXPECT_EQ(s.energyDerivative[f], 0.0);
  }
}

TEST_F(PositivePartTest, StressAndEnergyOfAPrincipalStretch) {
  // Only the eigenvalue 1 survives, so eps+ = diag(1, 0). With k1 = 3 and k3 = 1 the stress is
  // diag(3, 1), and the energy is 0.5 * 1 * 3 = 1.5.
  PositivePartStrain s(sym(2, {1.0, 0.0, -1.0}), 0.0, 0.001, false, false, false);
  const vTensor<double> sigma = s.getPositiveStress(3, 1, 1);
  EXPECT_DOUBLE_EQ(s.positiveStrain(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(s.positiveStrain(1, 1), 0.0);
  EXPECT_DOUBLE_EQ(sigma(0, 0), 3.0);
  EXPECT_DOUBLE_EQ(sigma(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(sigma(0, 1), 0.0);
  EXPECT_DOUBLE_EQ(s.getEnergy(3, 1, 1), 1.5);
  EXPECT_TRUE(s.tangent.isEmpty());
  // Asking for the tangent later computes it.
  const vTensor<double> t = s.getTangent(3, 1, 1);
  // Three stored stress components by three stored strain components.
  EXPECT_EQ(t.numComponents(), 9);
}

TEST_F(PositivePartTest, GeneralStrainAgainstClosedFormsAndFiniteDifferences) {
  const vTensor<double> eps = sym(2, {0.3, 0.2, -0.1});
  const double k1 = 5.0, k2 = 1.5, k3 = 2.0;
  PositivePartStrain s(eps, 0.0, 0.001, true, true, true);
  const double energy = s.getEnergy(k1, k2, k3);

  // eps+ = lambda0 v0 v0^T with lambda0 = 0.1 + sqrt(0.08), v0 along (lambda0 + 0.1, 0.2).
  const double l0 = 0.1 + std::sqrt(0.08);
  const double vx = l0 + 0.1, vy = 0.2, len2 = vx * vx + vy * vy;
  EXPECT_NEAR(s.positiveStrain(0, 0), l0 * vx * vx / len2, 1e-14);
  EXPECT_NEAR(s.positiveStrain(0, 1), l0 * vx * vy / len2, 1e-14);
  EXPECT_NEAR(s.positiveStrain(1, 1), l0 * vy * vy / len2, 1e-14);
  const vTensor<double>& e = s.positiveStrain;
  // k1 couples each normal strain to its own stress, k3 to the other normal stress, and k2 enters
  // the shear with a factor 2. The energy below counts the shear product twice, for (0,1) and
  // (1,0).
  const double s00 = k1 * e(0, 0) + k3 * e(1, 1), s11 = k3 * e(0, 0) + k1 * e(1, 1);
  const double s01 = 2 * k2 * e(0, 1);
  EXPECT_NEAR(energy, 0.5 * (e(0, 0) * s00 + 2 * e(0, 1) * s01 + e(1, 1) * s11), 1e-14);

  // Each evaluation builds a new object, so results kept for another strain cannot enter the
  // differences.
  auto stressOf = [&](const vTensor<double>& x, int J) {
    PositivePartStrain p(x, 0.0, 0.001, false, false, false);
    return p.getPositiveStress(k1, k2, k3)[J];
  };
  auto energyOf = [&](const vTensor<double>& x) {
    PositivePartStrain p(x, 0.0, 0.001, false, false, false);
    return p.getEnergy(k1, k2, k3);
  };
  const vTensor<double> tangent = s.getTangent(k1, k2, k3);
  const vTensor<double>& dpsi = s.getEnergyDerivative(k1, k2, k3);
  for (int K = 0; K < 3; ++K) {
    for (int J = 0; J < 3; ++J) {
      // Row J of the tangent is the stress component and column K the strain component, both in
      // stored order.
      const double fd = storedDerivative(eps, K, [&](const vTensor<double>& x) { return stressOf(x, J); });
      EXPECT_NEAR(tangent(J, K), fd, 1e-7) << "J " << J << " K " << K;
    }
    EXPECT_NEAR(dpsi[K], storedDerivative(eps, K, energyOf), 1e-8) << "K " << K;
  }
}

TEST_F(PositivePartTest, ResultsAreKeptWhileTheConstantsStay) {
  PositivePartStrain s(sym(2, {1.0, 0.0, 0.5}), 0.0, 0.001, false, false, false);
  // Both principal strains are positive, so eps+ equals the strain and the stress is 3 * 1 + 1 *
  // 0.5.
  const double first = s.getPositiveStress(3, 1, 1)(0, 0);
  EXPECT_DOUBLE_EQ(first, 3.0 + 0.5);
  // Less than one millionth apart: the stored results.
  EXPECT_EQ(s.getPositiveStress(3.0 * (1 + 1e-7), 1, 1)(0, 0), first);
  // The stored constant stays at the value last computed with, so later small changes are measured
  // from there and cannot add up unnoticed.
  EXPECT_EQ(s.lastK1, 3.0);
  // Further apart: computed again.
  EXPECT_DOUBLE_EQ(s.getPositiveStress(3.0 * (1 + 1e-5), 1, 1)(0, 0), 3.0 * (1 + 1e-5) + 0.5);

  // The energy follows the stress it belongs to, also after the stress alone was recomputed.
  const double psi = s.getEnergy(3, 1, 1);
  s.getPositiveStress(6, 2, 2);
  EXPECT_DOUBLE_EQ(s.getEnergy(6, 2, 2), 2.0 * psi);
}

TEST_F(PositivePartTest, OneDimension) {
  PositivePartStrain s(sym(1, {2.0}), 0.0, 0.001, false, false, true);
  // With eps+ = 2 and k1 = 3 the energy is 0.5 * 3 * 4 = 6, and the stress and the energy
  // derivative are both 3 * 2 = 6. The tangent is read without an index.
  EXPECT_DOUBLE_EQ(s.getEnergy(3, 0, 0), 6.0);
  EXPECT_DOUBLE_EQ(s.positiveStress[0], 6.0);
  EXPECT_DOUBLE_EQ(s.getEnergyDerivative(3, 0, 0)[0], 6.0);
  EXPECT_DOUBLE_EQ(s.getTangent(3, 0, 0)(), 3.0);

  PositivePartStrain neg(sym(1, {-2.0}), 0.0, 0.001, true, true, true);
  EXPECT_EQ(neg.getEnergy(3, 0, 0), 0.0);
  EXPECT_EQ(neg.getTangent(3, 0, 0)(), 0.0);

  // Regularized with width c, x inside the rounded corner: dpsi/deps = k1 eps+ P'.
  const double x = 0.0004, c = 0.5;
  PositivePartStrain r(sym(1, {x}), c, 0.001, true, true, true);
  double dp = 0.0;
  const double ep = qbtest::closedFormPositivePart(x, c, dp);
  // Outside the rounded corner the checks below would also pass with the plain positive part, so
  // the test ends here if x is not inside it.
  ASSERT_LT(ep, x) << "the corner is rounded";
  EXPECT_NEAR(r.getEnergy(3, 0, 0), 0.5 * 3 * ep * ep, 1e-15);
  EXPECT_NEAR(r.getEnergyDerivative(3, 0, 0)[0], 3 * ep * dp, 1e-15);
  EXPECT_NEAR(r.getTangent(3, 0, 0)(), 3 * dp, 1e-15);

  // Negative width and tolerance take the defaults.
  PositivePartStrain d(sym(1, {1.0}), -1.0, -1.0, false, false, false);
  EXPECT_EQ(d.width, 1.0);
  EXPECT_EQ(d.relTolerance, 0.001);
  // The product of the two defaults, 1.0 * 0.001.
  EXPECT_DOUBLE_EQ(d.product, 0.001);
}

TEST_F(PositivePartTest, ThreeDimensionsStop) {
  // The tensor itself can be built in three dimensions; the stop comes from the eigenvectors that
  // the stress needs.
  auto threeD = [] {
    PositivePartStrain s(sym(3, {1, 0, 1, 0, 0, 1}), 0.0, 0.001, false, false, false);
    s.getPositiveStress(1, 1, 1);
  };
  QB_EXPECT_FATAL(threeD(), "Compuet eigenVectors can handel just 1D/2D \n");
}

// ---------------------------------------------------------------------------------------------------
TEST_F(PositivePartTest, MohrCircleOfADiagonalTensor) {
  // The centre is (3 + 1) / 2 = 2. Half the difference is 1 and the shear is 0, so the radicand is
  // 1; the radius is its regularized root, which is why the extremes are not compared with 1 and
  // 3.
  const vTensor<double> A = sym(2, {3.0, 0.0, 1.0});
  MohrCircle c;
  c.setTensor(A);
  c.compute();
  EXPECT_DOUBLE_EQ(c.centre, 2.0);
  double d = 0.0;
  const double radius = qbtest::closedFormSqrt(1.0, 1.0, d); // the regularized root, width 1
  EXPECT_DOUBLE_EQ(c.radius, radius);
  EXPECT_DOUBLE_EQ(c.minValue, 2.0 - radius);
  EXPECT_DOUBLE_EQ(c.maxValue, 2.0 + radius);
  EXPECT_EQ(c.midValue, 0.0);
  EXPECT_DOUBLE_EQ(c.invDim, 0.5);
}

TEST_F(PositivePartTest, MohrCircleDerivativesMatchFiniteDifferences) {
  const vTensor<double> A = sym(2, {4.0, 1.0, 2.0});
  // The width must equal that of the circle under test, or the differences would belong to another
  // function.
  auto extremes = [](const vTensor<double>& x, bool max) {
    MohrCircle m;
    m.setWidth(0.25);
    m.setTensor(x);
    m.compute();
    return max ? m.maxValue : m.minValue;
  };
  MohrCircle c;
  c.setWidth(0.25);
  c.setTensor(A);
  c.compute();
  double d = 0.0;
  // The radicand is ((4 - 2) / 2)^2 + 1^2 = 2.
  EXPECT_NEAR(c.radius, qbtest::closedFormSqrt(1.0 + 1.0, 0.25, d), 1e-15);
  for (int K = 0; K < 3; ++K) {
    EXPECT_NEAR(c.maxDerivative[K],
                storedDerivative(A, K, [&](const vTensor<double>& x) { return extremes(x, true); }),
                1e-8);
    EXPECT_NEAR(c.minDerivative[K],
                storedDerivative(A, K, [&](const vTensor<double>& x) { return extremes(x, false); }),
                1e-8);
  }
}

TEST_F(PositivePartTest, MohrCircleOptions) {
  // In one dimension the single component is centre, minimum and maximum at once. The radius is
  // exactly 0, with no regularized root in it, and both derivatives are 1.
  vTensor<double> one = sym(1, {5.0});
  MohrCircle c;
  c.setTensor(one);
  c.compute();
  EXPECT_EQ(c.centre, 5.0);
  EXPECT_EQ(c.radius, 0.0);
  EXPECT_EQ(c.minValue, 5.0);
  EXPECT_EQ(c.maxValue, 5.0);
  EXPECT_EQ(c.maxDerivative(0, 0), 1.0);
  EXPECT_EQ(c.minDerivative(0, 0), 1.0);

  const vTensor<double> A = sym(2, {3.0, 0.0, 1.0});
  MohrCircle values;
  // Option 1 gives the values and leaves the derivatives empty.
  values.centreOption = values.extremeOption = 1;
  values.setTensor(A);
  values.compute();
  double d = 0.0;
  EXPECT_DOUBLE_EQ(values.maxValue, 2.0 + qbtest::closedFormSqrt(1.0, 1.0, d));
  EXPECT_TRUE(values.radiusDerivative.isEmpty());
  EXPECT_TRUE(values.maxDerivative.isEmpty());
  // A request raises both options for one computation and is then cleared.
  values.request = 2;
  values.compute();
  EXPECT_FALSE(values.maxDerivative.isEmpty());
  EXPECT_EQ(values.request, 0);

  MohrCircle none;
  // Option 0 computes nothing, so the centre keeps its initial 0 although that of A is 2.
  none.centreOption = none.extremeOption = 0;
  none.setTensor(A);
  none.compute();
  EXPECT_EQ(none.centre, 0.0);

  const vTensor<double> three = sym(3, {1, 0, 1, 0, 0, 1});
  auto threeD = [&three] {
    MohrCircle m;
    m.setTensor(three);
    m.compute();
  };
  QB_EXPECT_FATAL(threeD(), "THIS OPTION IS NOT IMPLEMENTED");
  auto detached = [] {
    MohrCircle m;
    m.compute();
  };
  QB_EXPECT_FATAL(detached(), "no tensor is attached to the Mohr circle\n");
}
