// The symmetric-tensor work object and the effective measures against closed forms computed here
// (three-dimensional deviators, rotated principal frames, the default regularization shapes) and
// their gradients against central differences.
#include "physics/frac/slsymtensor.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "physics/frac/slfrac_effssig.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Each test packs a tensor with sym or rotated, or fills a two-component shear vector, loads it
// into a work object with setTensor, and runs one computation that reads that stored state. The
// value is compared with a closed form. Most gradients are compared with differences that rebuild
// the work object at a shifted tensor, so an analytic derivative is checked against the value code
// alone. The fixture sets global state, the regularization functions and the symmetric index maps,
// so SetUp must run before a tensor is built or a smoothed quantity is taken.
class SymTensorTest : public ::testing::Test {
protected:
  void SetUp() override {
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
    // The argument 3 matches the largest tensor dimension used by the tests; the cases of
    // dimension 1 and 2 run after the same call.
    initSymTensorMaps(3);
  }
};

// A symmetric tensor of dimension n from its packed components (flat order).
vTensor<double> sym(int n, std::vector<double> flat) {
  // For n = 2 the packed order is A00, A01, A11, as rotated relies on. The off-diagonal value is
  // given once and stands for both A01 and A10. The list must not hold more entries than the
  // tensor has components.
  vTensor<double> t;
  t.setOrderDimType(2, n, tenSYM);
  for (std::size_t k = 0; k < flat.size(); ++k) t[static_cast<int>(k)] = flat[k];
  return t;
}

// R diag(a, b) R^T with R the rotation by theta.
vTensor<double> rotated(double a, double b, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  return sym(2, {a * c * c + b * s * s, (a - b) * c * s, a * s * s + b * c * c});
}

// Central difference of f by flat component k of A.
double centralBy(const std::function<double(const vTensor<double>&)>& f, const vTensor<double>& A,
                 int k, double h) {
  // A shift of an off-diagonal packed component moves A01 and A10 together, so the result is the
  // derivative by the shared component, twice the one by a single matrix entry. For J2 this gives
  // 2 A01, the convention the tested gradients must follow. For linear and quadratic f the
  // difference has no truncation error, only rounding.
  vTensor<double> p = A, m = A;
  p[k] += h;
  m[k] -= h;
  return (f(p) - f(m)) / (2.0 * h);
}

// J2 = 1/2 s:s of the 3 x 3 tensor with the given out-of-plane normal component.
double j2Of3x3(double a[3][3]) {
  // The mean is taken over three normal components even when some are zero. A uniaxial tensor (1,
  // 0, 0) has mean 1/3 and deviator (2/3, -1/3, -1/3), so the squares sum to 2/3 and J2 is 1/3,
  // which makes sqrt(3 J2) equal to 1.
  const double mean = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
  double sum = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double s = a[i][j] - (i == j ? mean : 0.0);
      sum += s * s;
    }
  return 0.5 * sum;
}

double j2Closed(const vTensor<double>& A, int n, double out) {
  // The zero fill supplies the components that a smaller tensor lacks. With n = 1 and A00 = -1.5
  // the result is 2.25 / 3 = 0.75. The argument out counts for n = 2 alone and is ignored
  // otherwise.
  double a[3][3] = {};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = A(i, j);
  if (n == 2) a[2][2] = out;
  return j2Of3x3(a);
}

}  // namespace

TEST_F(SymTensorTest, TraceSplitAndDeviatorDerivatives) {
  struct Row {
    int n;
    std::vector<double> flat;
  };
  // The two-dimensional rows have means 0.75 and -0.35, and the one-dimensional row has -0.7.
  // These lie many widths from 0 on both sides, so both the positive and the negative part get a
  // turn as the dominant one.
  const Row rows[] = {{1, {-0.7}}, {2, {0.4, -0.3, 1.1}}, {3, {0.4, -0.3, 1.1, 0.2, 0.5, -2.0}},
                      {2, {-0.5, 0.1, -0.2}}};
  const double width = 0.01;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    const vTensor<double> A = sym(r.n, r.flat);
    SLSymTensor w;
    w.setTensor(A, width, true);
    w.computeVolDevSplit();
    double tr = 0.0;
    for (int i = 0; i < r.n; ++i) tr += A(i, i);
    EXPECT_NEAR(w.trace, tr, 1e-15);
    // The split divides by the tensor's own dimension and not by 3, unlike J2, which works on the
    // three-dimensional deviator. That is why the deviator vanishes in one dimension.
    const double m = tr / r.n;
    double p = 0.0;
    EXPECT_NEAR(w.meanValue, m, 1e-15);
    // The call also fills p with the slope of the positive part at m, which the two derivative
    // checks below need. Since m changes by 1/n per diagonal component, the chain rule gives p/n,
    // and the negative part takes the remaining (1 - p)/n because the two parts add up to m.
    EXPECT_NEAR(w.meanPositive, qbtest::closedFormPositivePart(m, width, p), 1e-14);
    EXPECT_NEAR(w.meanPositive + w.meanNegative, m, 1e-15);
    EXPECT_NEAR(w.meanPositiveDerivative, p / r.n, 1e-12);
    EXPECT_NEAR(w.meanNegativeDerivative, (1.0 - p) / r.n, 1e-12);
    // Deviator: trace free and equal to A off the diagonal; 1-D: zero.
    double devTrace = 0.0;
    for (int i = 0; i < r.n; ++i) devTrace += w.devTensor(i, i);
    EXPECT_NEAR(devTrace, 0.0, 1e-14);
    for (int i = 0; i < r.n; ++i)
      for (int j = 0; j < r.n; ++j)
        EXPECT_NEAR(w.devTensor(i, j), r.n == 1 ? 0.0 : A(i, j) - (i == j ? m : 0.0), 1e-14);
    const int nc = w.numComponents;
    for (int J = 0; J < nc; ++J)
      for (int K = 0; K < nc; ++K) {
        // The deviator is linear in the tensor, so the step of 1e-6 costs rounding only. For n = 2
        // the expected entries for the first component are 1/2 by A00 and -1/2 by A11.
        const double fd = centralBy(
            [&](const vTensor<double>& B) {
              SLSymTensor v;
              v.setTensor(B, width, false);
              v.computeVolDevSplit();
              return v.devTensor[J];
            },
            A, K, 1e-6);
        EXPECT_NEAR(w.devDerivative(J, K), fd, 1e-8) << J << " " << K;
      }
  }
}

TEST_F(SymTensorTest, J2ByPlaneModeAndTensorKind) {
  const double nu = 0.25;
  struct Row {
    int n, planeMode;
    bool isStrain;
    std::vector<double> flat;
    double outOfPlaneFactor;  // the out-of-plane normal component over A00 + A11
  };
  // The in-plane trace of the two-dimensional rows is 2. Plane-strain stress therefore gets an
  // out-of-plane component of 0.25 * 2 = 0.5, and plane-stress strain gets (0.25 / -0.75) * 2 =
  // -2/3. Plane-stress stress and plane-strain strain have none. The same components under another
  // mode or kind thus give another J2.
  const Row rows[] = {
      {2, slpm_planeStrain, false, {3.0, 0.5, -1.0}, nu},
      {2, slpm_planeStress, false, {3.0, 0.5, -1.0}, 0.0},
      {2, slpm_planeStress, true, {3.0, 0.5, -1.0}, nu / (nu - 1.0)},
      {2, slpm_planeStrain, true, {3.0, 0.5, -1.0}, 0.0},
      {3, slpm_3D, false, {3.0, 0.5, -1.0, 0.7, -0.2, 2.0}, 0.0},
      {1, slpm_1D, false, {-1.5}, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.planeMode * 10 + r.isStrain);
    const vTensor<double> A = sym(r.n, r.flat);
    SLSymTensor w;
    w.setTensor(A, 1e-3, true);
    w.computeJ2(nu, r.planeMode, r.isStrain);
    const double out = r.n == 2 ? r.outOfPlaneFactor * (A(0, 0) + A(1, 1)) : 0.0;
    EXPECT_NEAR(w.J2, j2Closed(A, r.n, out), 1e-12);
    for (int k = 0; k < w.numComponents; ++k) {
      // The out-of-plane component is recomputed from the shifted tensor. Holding it fixed would
      // drop its dependence on A00 and A11, and the difference would miss part of the gradient.
      const double fd = centralBy(
          [&](const vTensor<double>& B) {
            return j2Closed(B, r.n, r.n == 2 ? r.outOfPlaneFactor * (B(0, 0) + B(1, 1)) : 0.0);
          },
          A, k, 1e-5);
      EXPECT_NEAR(w.J2Gradient[static_cast<std::size_t>(k)], fd, 1e-8) << k;
    }
  }
  // Anti-plane shear: the two shear components as a vector.
  vTensor<double> v;
  // In this mode the input is a first-order tensor of two components and not a symmetric matrix.
  // J2 is its squared length, 0.09 + 0.16 = 0.25, and the gradient is twice the vector.
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = 0.3;
  v(1) = -0.4;
  SLSymTensor w;
  w.setTensor(v, 1e-3, true);
  w.computeJ2(nu, slpm_antiPlane, false);
  EXPECT_NEAR(w.J2, 0.25, 1e-15);
  ASSERT_EQ(w.J2Gradient.size(), 2u);
  EXPECT_NEAR(w.J2Gradient[0], 0.6, 1e-15);
  EXPECT_NEAR(w.J2Gradient[1], -0.8, 1e-15);
}

TEST_F(SymTensorTest, PrincipalValuesAngleAndWidth) {
  // Diagonal: the Mohr circle's values, angle exactly 0.
  {
    SLSymTensor w;
    // The centre is 0.5e-3 and the radius 1.5e-3. The width of 1e-9 is so far below the radius
    // that smoothing does not show at the tolerance of 1e-12.
    w.setTensor(sym(2, {2e-3, 0.0, -1e-3}), 1e-9, true);
    w.computePrincipal();
    EXPECT_NEAR(w.sigmaMax, 2e-3, 1e-12);
    EXPECT_NEAR(w.sigmaMin, -1e-3, 1e-12);
    EXPECT_NEAR(w.radius, 1.5e-3, 1e-12);
    EXPECT_EQ(w.principalAngle, 0.0);
    EXPECT_EQ(w.sigmaMid, 0.0);
  }
  // Rotated frames: the values of the diagonal form and the rotation angle, gradients by central
  // differences.
  for (double theta : {0.3, -0.6, 1.2}) {
    SCOPED_TRACE(theta);
    const vTensor<double> A = rotated(1.5, -0.5, theta);
    SLSymTensor w;
    w.setTensor(A, 1e-6, true);
    std::vector<double> values;
    std::vector<std::vector<double>> grads;
    // This call also leaves principalAngle set, so computePrincipal is not called first. The
    // values come out largest first, and grads follows the same order.
    w.getPrincipalValues(values, grads);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 1.5, 1e-12);
    EXPECT_NEAR(values[1], -0.5, 1e-12);
    // The larger eigenvalue is listed first in rotated, so its axis lies at theta, reduced to the
    // range from -pi/2 to pi/2. At 1.2 the doubled angle 2.4 is past pi/2, where an arctangent of
    // the plain ratio would give about -0.37; the quadrant has to be respected.
    const double expectAngle = std::remainder(theta, M_PI);
    EXPECT_NEAR(w.principalAngle, expectAngle, 1e-12);
    for (int k = 0; k < 3; ++k) {
      auto valueOf = [&](int which) {
        // The index is captured by value because the returned function outlives the parameter of
        // valueOf.
        return [which](const vTensor<double>& B) {
          SLSymTensor v;
          v.setTensor(B, 1e-6, false);
          std::vector<double> vals;
          std::vector<std::vector<double>> g;
          v.getPrincipalValues(vals, g);
          return vals[static_cast<std::size_t>(which)];
        };
      };
      EXPECT_NEAR(grads[0][static_cast<std::size_t>(k)], centralBy(valueOf(0), A, k, 1e-6), 1e-7);
      EXPECT_NEAR(grads[1][static_cast<std::size_t>(k)], centralBy(valueOf(1), A, k, 1e-6), 1e-7);
    }
  }
  // A radius below 1e-5 width keeps the angle 0 even with a shear component.
  {
    SLSymTensor w;
    // The diagonal entries are equal, so the unsmoothed direction would be pi/4 for however small
    // a shear. The unsmoothed radius of 1e-9 is ten thousand times below the limit of 1e-5, so
    // that direction is treated as undefined.
    w.setTensor(sym(2, {1.0, 1e-9, 1.0}), 1.0, false);
    w.computePrincipal();
    EXPECT_EQ(w.principalAngle, 0.0);
  }
  // One dimension: [A00] with gradient [[1]].
  {
    SLSymTensor w;
    w.setTensor(sym(1, {-0.8}), 1e-3, true);
    std::vector<double> values;
    std::vector<std::vector<double>> grads;
    w.getPrincipalValues(values, grads);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], -0.8);
    ASSERT_EQ(grads.size(), 1u);
    EXPECT_EQ(grads[0], std::vector<double>{1.0});
  }
  // The width rule: a negative width is 1e-4 of the largest absolute component.
  {
    SLSymTensor w;
    w.setTensor(sym(2, {0.5, -2.0, 1.0}), -1.0, false);
    EXPECT_DOUBLE_EQ(w.width, 2e-4);
    // Loading the same object again replaces the width derived before, and a positive width is
    // taken as given, whatever the size of the components.
    w.setTensor(sym(2, {0.5, -2.0, 1.0}), 0.25, false);
    EXPECT_EQ(w.width, 0.25);
  }
}

TEST_F(SymTensorTest, ThreeDimensionalPrincipalValuesStop) {
  SLSymTensor w;
  // Loading a three-dimensional tensor has to succeed, since the split and J2 support it. The stop
  // belongs to the principal values alone, so this call stays outside the fatal check.
  w.setTensor(sym(3, {1, 0, 2, 0, 0, 3}), 1e-3, false);
  std::vector<double> values;
  std::vector<std::vector<double>> grads;
  QB_EXPECT_FATAL(w.getPrincipalValues(values, grads), "THIS OPTION IS NOT IMPLEMENTED");
}

TEST_F(SymTensorTest, SpectralPositiveAndNegativeParts) {
  struct Row {
    double a, b, theta;
  };
  // Eigenvalues far from 0 compared with the width: the exact spectral parts.
  const Row rows[] = {{2.0, -1.0, 0.0}, {2.0, -1.0, 0.4}, {-0.5, -3.0, 1.0}, {1.0, 0.25, -0.7}};
  const double width = 1e-4;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.theta);
    const vTensor<double> A = rotated(r.a, r.b, r.theta);
    const vTensor<double> expected =
        rotated(std::max(r.a, 0.0), std::max(r.b, 0.0), r.theta);
    SLSymTensor w;
    w.setTensor(A, width, false);
    vTensor<double> neg, negD;
    // One call fills the negative part in its arguments and the positive part in the work object.
    // The derivatives follow this call's own flag, since setTensor was given false above. No
    // principal values have to be computed beforehand.
    w.computeNegativePart(true, neg, negD);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(w.positivePart[k], expected[k], 1e-12) << k;
      EXPECT_NEAR(neg[k], A[k] - expected[k], 1e-12) << k;
    }
    // dA-/dA against central differences, and dA+/dA = I - dA-/dA.
    for (int J = 0; J < 3; ++J)
      for (int K = 0; K < 3; ++K) {
        const double fd = centralBy(
            [&](const vTensor<double>& B) {
              SLSymTensor v;
              v.setTensor(B, width, false);
              vTensor<double> n, d;
              v.computeNegativePart(false, n, d);
              return n[J];
            },
            A, K, 1e-6);
        EXPECT_NEAR(negD(J, K), fd, 1e-7) << J << " " << K;
        EXPECT_NEAR(w.positivePartDerivative(J, K) + negD(J, K), J == K ? 1.0 : 0.0, 1e-14);
      }
  }
}

// ---- Effective measures ----

namespace {

struct Measure {
  double value = 0.0;
  std::vector<double> gradient;
  int kind = -1;
};

Measure stressMeasure(const vTensor<double>& S, int type, double width, double sn, double c,
                      double phi, double eta, double nu, int planeMode, bool derivatives = true) {
  // A new work object per call keeps quantities of one tensor from carrying over into the next,
  // which the differences between shifted tensors depend on.
  SLSymTensor w;
  w.setTensor(S, width, derivatives);
  Measure m;
  computeEffectiveStress(w, derivatives, type, sn, c, phi, eta, nu, planeMode, m.value, m.gradient);
  return m;
}

}  // namespace

TEST_F(SymTensorTest, EffectiveStressTable) {
  const double sn = 2.0, eta = 3.0, nu = 0.3, width = 1e-6;
  const double c = 1.5, phi = 0.5;
  struct Row {
    const char* what;
    int type, planeMode;
    std::vector<double> flat;
    double expected;
  };
  const double s3 = std::sqrt(3.0);
  // Principal values of {1.0, 0.8, -0.6}: centre 0.2, radius sqrt(0.64 + 0.64).
  const double R = std::sqrt(0.8 * 0.8 + 0.8 * 0.8), smax = 0.2 + R, smin = 0.2 - R;
  const double t = (sn / c) * std::tan(phi), q = (sn / c) * (1 - std::sin(phi)) / std::cos(phi);
  // The uniaxial rows fix the scaling: tension sn gives sn, and for vmm and DP so does compression
  // eta * sn = 6. With t about 0.728 and q about 0.791, mc gives 1.331 * 0.728 + 1.131 * 0.791,
  // about 1.865, which also beats the cut-off 1.331 in mct. In the mctc row the principal values
  // are -4 and -4.5, so the Mohr-Coulomb term is about -2.72 and the compression cut-off 4.5 / 3 =
  // 1.5 wins.
  const Row rows[] = {
      {"vm tension", effSs_vm, slpm_planeStress, {sn, 0, 0}, sn},
      {"vmm tension", effSs_vmm, slpm_planeStress, {sn, 0, 0}, sn},
      {"DP tension", effSs_DP, slpm_planeStress, {sn, 0, 0}, sn},
      {"vmm compression", effSs_vmm, slpm_planeStress, {-eta * sn, 0, 0}, sn},
      {"DP compression", effSs_DP, slpm_planeStress, {-eta * sn, 0, 0}, sn},
      {"vm plane strain", effSs_vm, slpm_planeStrain, {1.0, 0.8, -0.6},
       s3 * std::sqrt(j2Closed(sym(2, {1.0, 0.8, -0.6}), 2, nu * 0.4))},
      {"Tresca", effSs_Tresca, slpm_planeStrain, {1.0, 0.8, -0.6}, 2.0 * R},
      {"Rankine", effSs_Rankin, slpm_planeStrain, {1.0, 0.8, -0.6}, smax},
      {"Rankine compressed", effSs_Rankin, slpm_planeStrain, {-1.0, 0.1, -2.0}, 0.0},
      {"compressive", effSsCompressive, slpm_planeStrain, {1.0, 0.8, -0.6}, -smin / eta},
      {"mc", effSs_mc, slpm_planeStrain, {1.0, 0.8, -0.6}, smax * t + R * q},
      {"mct", effSs_mct, slpm_planeStrain, {1.0, 0.8, -0.6}, std::max(smax * t + R * q, smax)},
      {"mctc", effSs_mctc, slpm_planeStrain, {-4.0, 0.0, -4.5},
       std::max({(-4.0 * t + 0.25 * q), 4.5 / eta, 0.0})},
      {"1-D Rankine", effSs_Rankin, slpm_1D, {0.7}, 0.7},
      {"1-D vm", effSs_vm, slpm_1D, {-0.9}, s3 * std::sqrt(0.81 / 3.0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int n = r.planeMode == slpm_1D ? 1 : 2;
    const vTensor<double> S = sym(n, r.flat);
    const Measure m = stressMeasure(S, r.type, width, sn, c, phi, eta, nu, r.planeMode);
    EXPECT_NEAR(m.value, r.expected, 1e-6 * std::max(1.0, std::fabs(r.expected)));
    ASSERT_EQ(static_cast<int>(m.gradient.size()), n == 1 ? 1 : 3);
    for (int k = 0; k < (n == 1 ? 1 : 3); ++k) {
      const double fd = centralBy(
          [&](const vTensor<double>& B) {
            return stressMeasure(B, r.type, width, sn, c, phi, eta, nu, r.planeMode, false).value;
          },
          S, k, 1e-6);
      EXPECT_NEAR(m.gradient[static_cast<std::size_t>(k)], fd, 1e-6) << k;
    }
  }
}

TEST_F(SymTensorTest, TrescaIsTwiceTheRadiusWithoutPositivePart) {
  // Equal principal values: the radius is the regularized root near 0, never cut to a positive part.
  SLSymTensor w;
  // The exact radius is 0 and both principal values are negative. Whatever the smoothed root
  // returns at this large width must come through doubled, which is why the comparisons below are
  // exact.
  w.setTensor(sym(2, {-1.0, 0.0, -1.0}), 0.5, true);
  double value = 0.0;
  std::vector<double> g;
  computeEffectiveStress(w, true, effSs_Tresca, 1, 1, 0.5, 2, 0.3, slpm_planeStrain, value, g);
  EXPECT_EQ(value, 2.0 * w.radius);
  EXPECT_EQ(value, w.sigmaMax - w.sigmaMin);
}

TEST_F(SymTensorTest, MohrCoulombCandidatesAndKind) {
  const double sn = 2.0, c = 1.5, phi = 0.5, eta = 3.0, width = 1e-6;
  const double t = (sn / c) * std::tan(phi), q = (sn / c) * (1 - std::sin(phi)) / std::cos(phi);
  struct Row {
    std::vector<double> flat;
    bool tension, compression;
    int kind;
    double expected;
  };
  // Pure shear of 1: sigmaMax = R = 1; equal biaxial tension 1: sigmaMax 1, R 0, so the tension
  // cut-off (1) beats the Mohr-Coulomb value t < 1; equal biaxial compression: only the
  // compression cut-off is positive.
  ASSERT_LT(t, 1.0);
  // The kind names the winning candidate: 0 tension cut-off, 1 Mohr-Coulomb, 2 compression
  // cut-off, 3 none positive. In pure shear t + q is about 1.52 and beats both cut-offs, 1 and
  // 1/3. In biaxial compression the Mohr-Coulomb value is -t and the tension value -1, so the
  // result is 0 unless the compression cut-off of 1/3 is enabled.
  const Row rows[] = {
      {{0.0, 1.0, 0.0}, false, false, 1, t + q},
      {{0.0, 1.0, 0.0}, true, true, 1, t + q},
      {{1.0, 0.0, 1.0}, false, false, 1, t},
      {{1.0, 0.0, 1.0}, true, false, 0, 1.0},
      {{-1.0, 0.0, -1.0}, false, false, 3, 0.0},
      {{-1.0, 0.0, -1.0}, true, false, 3, 0.0},
      {{-1.0, 0.0, -1.0}, true, true, 2, 1.0 / eta},
  };
  for (const Row& r : rows) {
    SLSymTensor w;
    w.setTensor(sym(2, r.flat), width, true);
    double value = 0.0;
    std::vector<double> g;
    const int kind =
        effectiveStressMohrCoulomb(w, true, value, g, sn, c, phi, eta, r.tension, r.compression);
    EXPECT_EQ(kind, r.kind);
    EXPECT_NEAR(value, r.expected, 1e-9);
    ASSERT_EQ(g.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      // The step is a tenth of the width, so in the rows with R = 0 the difference stays within
      // the smoothed region of the root.
      const double fd = centralBy(
          [&](const vTensor<double>& B) {
            SLSymTensor v;
            v.setTensor(B, width, false);
            double x = 0.0;
            std::vector<double> unused;
            effectiveStressMohrCoulomb(v, false, x, unused, sn, c, phi, eta, r.tension,
                                       r.compression);
            return x;
          },
          sym(2, r.flat), k, 1e-7);
      EXPECT_NEAR(g[static_cast<std::size_t>(k)], fd, 1e-6) << k;
      // With no positive candidate the gradient must be exactly zero, stricter than the tolerance
      // above.
      if (kind == 3) {
        EXPECT_EQ(g[static_cast<std::size_t>(k)], 0.0);
      }
    }
  }
  // On the Mohr-Coulomb surface (sigmaMax tan(phi) + R (1 - sin phi)/cos phi = c) the raw value
  // is sn: a pure shear R with R (tan phi + (1 - sin phi)/cos phi) = c.
  const double Rf = c / (std::tan(phi) + (1 - std::sin(phi)) / std::cos(phi));
  SLSymTensor w;
  w.setTensor(sym(2, {0.0, Rf, 0.0}), width, false);
  double value = 0.0;
  std::vector<double> g;
  EXPECT_EQ(effectiveStressMohrCoulomb(w, false, value, g, sn, c, phi, eta, false, false), 1);
  EXPECT_NEAR(value, sn, 1e-12);
}

TEST_F(SymTensorTest, AntiPlaneEffectiveStress) {
  vTensor<double> v;
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = 0.3;
  v(1) = -0.4;
  for (int type : {effSs_vm, effSs_vmm, effSs_DP, effSs_Rankin, effSs_Tresca}) {
    SCOPED_TRACE(type);
    const Measure m = stressMeasure(v, type, 1e-6, 1, 1, 0.5, 2, 0.3, slpm_antiPlane);
    // The von Mises family gives the length of the shear vector, 0.5, without the factor sqrt(3)
    // of the in-plane modes. Rankine and Tresca give the larger absolute component, 0.4.
    const bool euclid = type == effSs_vm || type == effSs_vmm || type == effSs_DP;
    EXPECT_NEAR(m.value, euclid ? 0.5 : 0.4, 1e-6);
    ASSERT_EQ(m.gradient.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      vTensor<double> p = v, q = v;
      p[k] += 1e-6;
      q[k] -= 1e-6;
      const double fd = (stressMeasure(p, type, 1e-6, 1, 1, 0.5, 2, 0.3, slpm_antiPlane).value -
                         stressMeasure(q, type, 1e-6, 1, 1, 0.5, 2, 0.3, slpm_antiPlane).value) /
                        2e-6;
      EXPECT_NEAR(m.gradient[static_cast<std::size_t>(k)], fd, 1e-6);
    }
  }
}

TEST_F(SymTensorTest, RefusedEffectiveStressTypes) {
  vTensor<double> v;
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = 0.3;
  v(1) = -0.4;
  const vTensor<double> S = sym(2, {1, 0, 1});
  // In anti-plane mode the refusal first echoes the name of the type and then stops. The types
  // refused below for an in-plane tensor stop with another message, so the two paths are told
  // apart.
  QB_EXPECT_ECHO_THEN_FATAL(stressMeasure(v, effSs_mc, 1e-6, 1, 1, 0.5, 2, 0.3, slpm_antiPlane),
                            "effStrsType\teffSs_mc\n", "Invalid type");
  QB_EXPECT_ECHO_THEN_FATAL(
      stressMeasure(v, effSsCompressive, 1e-6, 1, 1, 0.5, 2, 0.3, slpm_antiPlane),
      "effStrsType\teffSsCompressive\n", "Invalid type");
  for (int type : {effSs_Off, effSs_sqrt, effSs_HoekBrown})
    QB_EXPECT_FATAL(stressMeasure(S, type, 1e-6, 1, 1, 0.5, 2, 0.3, slpm_planeStrain),
                    "Invalid effective stress option for the bulk");
}

TEST_F(SymTensorTest, EffectiveStrainTable) {
  const double nu = 0.2, eta = 10.0, width = 1e-7;
  // With these numbers e is 0.75 and f about 0.2083. A uniaxial stress state with strains (x,
  // -0.2x, -0.2x) has I1 = 0.6x and J2 = 0.48x², so the measure is 0.45x + sqrt(0.2025 + 0.1)x = x
  // for x > 0. The reversed state gives 0.1 times its size, which is 1 / eta.
  const double k = eta, e = (k - 1) / (2 * k * (1 - 2 * nu)), f = 3 / (k * (1 + nu) * (1 + nu));
  // A has one positive principal strain and B has two, so the Mazars norm is 2e-3 for A and
  // sqrt(4e-6 + 1e-6) for B.
  const vTensor<double> A = rotated(2e-3, -1e-3, 0.35), B = rotated(2e-3, 1e-3, -0.2);
  auto peerling = [&](const vTensor<double>& X, int planeMode) {
    const double I1 = X(0, 0) + X(1, 1);
    // In plane stress the thickness strain is -0.25 times the in-plane trace for nu = 0.2; in
    // plane strain it is 0.
    const double kk = planeMode == slpm_planeStress ? nu / (nu - 1) : 0.0;
    const double J2 = j2Closed(X, 2, kk * I1);
    return e * I1 + std::sqrt(e * e * I1 * I1 + f * J2);
  };
  struct Row {
    const char* what;
    int type, planeMode;
    vTensor<double> strain;
    double expected;
  };
  const Row rows[] = {
      {"Mazars one positive", effSn_Mazars, slpm_planeStrain, A, 2e-3},
      {"Mazars two positive", effSn_Mazars, slpm_planeStrain, B, std::sqrt(5e-6)},
      {"max eps", effSn_maxEps1, slpm_planeStrain, A, 2e-3},
      {"Peerling plane strain", effSn_vmm_Peerling, slpm_planeStrain, A, peerling(A, 1)},
      {"Peerling plane stress", effSn_vmm_Peerling, slpm_planeStress, A, peerling(A, 2)},
      {"off", effSn_Off, slpm_planeStrain, A, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto measure = [&](const vTensor<double>& X, bool d, std::vector<double>& g) {
      SLSymTensor w;
      w.setTensor(X, width, d);
      // Starting from -1 shows that the function writes a result in each case; the row with the
      // measure off must turn it into 0 and not leave it alone.
      double value = -1.0;
      computeEffectiveStrain(w, d, r.type, eta, nu, r.planeMode, value, g);
      return value;
    };
    std::vector<double> g;
    EXPECT_NEAR(measure(r.strain, true, g), r.expected, 1e-9);
    ASSERT_EQ(g.size(), 3u);
    for (int c = 0; c < 3; ++c) {
      std::vector<double> unused;
      // Strains are of order 1e-3 and the width is 1e-7, so the step is smaller than in the stress
      // tests and stays at a tenth of the width.
      const double fd = centralBy(
          [&](const vTensor<double>& X) { return measure(X, false, unused); }, r.strain, c, 1e-8);
      EXPECT_NEAR(g[static_cast<std::size_t>(c)], fd, 1e-6) << c;
      if (r.type == effSn_Off) {
        EXPECT_EQ(g[static_cast<std::size_t>(c)], 0.0);
      }
    }
  }
  // Anti-plane Mazars: the norm of the positive shear components.
  vTensor<double> v;
  v.setOrderDimType(1, 2, tenFULL);
  // The component 3e-3 passes the positive part and -4e-3 is cut to 0, so the norm is 3e-3 and its
  // gradient is (1, 0). Both lie tens of thousands of widths from 0, which keeps smoothing below
  // the tolerances.
  v(0) = 3e-3;
  v(1) = -4e-3;
  SLSymTensor w;
  w.setTensor(v, width, true);
  double value = 0.0;
  std::vector<double> g;
  computeEffectiveStrain(w, true, effSn_Mazars, eta, nu, slpm_antiPlane, value, g);
  EXPECT_NEAR(value, 3e-3, 1e-12);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_NEAR(g[0], 1.0, 1e-9);
  EXPECT_NEAR(g[1], 0.0, 1e-9);
  // A value outside the list stops.
  SLSymTensor x;
  x.setTensor(A, width, false);
  QB_EXPECT_FATAL(computeEffectiveStrain(x, false, 17, eta, nu, slpm_planeStrain, value, g),
                  "Invalid effective strain option for the bulk");
}
