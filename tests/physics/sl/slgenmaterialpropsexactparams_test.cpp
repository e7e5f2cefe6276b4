/*
 * Tests the gradient of a material function and the term it adds to the divergence of stress when
 * stiffness varies in space. Closures supply the material laws through a small CrdDependentFunc
 * subclass, so each field has derivatives that are known exactly. The scalar modulus is checked
 * against closed forms, the six-component stiffness against central differences of a stress worked
 * out here. The last test covers argument combinations that must stop with a message.
 */
#include "physics/sl/slgenmaterialpropsexactparams.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/phytensorfieldrandom.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// A material function given by closures: values(x) and their first derivatives along x_index.
class ClosureFunction : public CrdDependentFunc {
public:
  // Both closures must be set before use, as calling an empty std::function throws
  // std::bad_function_call.
  std::function<std::vector<double>(const std::vector<double>&)> values;
  std::function<std::vector<double>(const std::vector<double>&, int)> firstDerivatives;

  void evaluate(const std::vector<double>& x, std::vector<double>& out) override { out = values(x); }
  void derivative(const std::vector<double>& x, std::vector<double>& out, int index,
                  int order) override {
    // Another order is recorded as a failure, but the first derivatives are still returned and the
    // test goes on.
    EXPECT_EQ(order, 1);
    out = firstDerivatives(x, index);
  }
};

TEST(SLMaterialGradientTest, ExponentialModulusGivesTheStressTimesItsRate) {
  const double a = 0.7;
  ClosureFunction E;
  E.values = [a](const std::vector<double>& x) { return std::vector<double>{std::exp(a * x[0])}; };
  E.firstDerivatives = [a](const std::vector<double>& x, int i) {
    return std::vector<double>{i == 0 ? a * std::exp(a * x[0]) : 0.0};
  };
  const std::vector<double> x{0.4, -1.3};
  vTensor<double> g;
  computeMaterialGradient(g, E, x, 2, 1);
  ASSERT_EQ(g.getOrder(), 1);
  // For a scalar modulus the gradient is relative, E'/E: a exp(a x) / exp(a x) leaves a = 0.7 at
  // any x. E doesn't depend on x[1], so the second entry is exactly zero.
  EXPECT_NEAR(g(0), a, 1e-15);
  EXPECT_EQ(g(1), 0.0);

  const vTensor<double> stress = qbtest::symmetricOf({{2.0, 0.5}, {0.5, -1.0}});
  const vTensor<double> strain = qbtest::symmetricOf({{0.1, 0.2}, {0.2, 0.3}});
  vTensor<double> result;
  EXPECT_TRUE(computeMaterialGradientStressTerm(result, &E, x, 2, stress, strain, 0, 1));
  ASSERT_EQ(result.numComponents(), 2);
  // The stress times the relative gradient gives 0.7 * 2.0 = 1.4 and 0.7 * 0.5 = 0.35. The yy
  // stress drops out because the rate along y is zero.
  EXPECT_NEAR(result(0), a * 2.0, 1e-15);
  EXPECT_NEAR(result(1), a * 0.5, 1e-15);

  // In one dimension the anisotropic switch is ignored.
  EXPECT_TRUE(computeMaterialGradientStressTerm(result, &E, {0.2}, 1, qbtest::symmetricOf({{3.0}}),
                                                qbtest::symmetricOf({{0.1}}), 1, 1));
  EXPECT_NEAR(result(0), a * 3.0, 1e-15);

  // A constant modulus has no gradient term.
  ClosureFunction constant;
  constant.values = [](const std::vector<double>&) { return std::vector<double>{5.0}; };
  constant.firstDerivatives = [](const std::vector<double>&, int) { return std::vector<double>{0.0}; };
  EXPECT_TRUE(computeMaterialGradientStressTerm(result, &constant, x, 2, stress, strain, 0, 1));
  EXPECT_EQ(result(0), 0.0);
  EXPECT_EQ(result(1), 0.0);

  // Without a material function nothing is written.
  vTensor<double> untouched = qbtest::scalarOf(9.0);
  EXPECT_FALSE(computeMaterialGradientStressTerm(untouched, nullptr, x, 2, stress, strain, 0, 1));
  EXPECT_EQ(untouched(), 9.0);
}

// Stiffness components C11, C12, C16, C22, C26, C66, each linear in x and y.
struct LinearStiffness {
  std::array<double, 6> c0, dx, dy;
  std::array<double, 6> at(const std::vector<double>& x) const {
    std::array<double, 6> c{};
    for (int k = 0; k < 6; ++k) c[k] = c0[k] + dx[k] * x[0] + dy[k] * x[1];
    return c;
  }
  ClosureFunction function() const {
    ClosureFunction f;
    // The closures capture this, so the LinearStiffness must outlive the returned function and any
    // copy of it.
    f.values = [this](const std::vector<double>& x) {
      const auto c = at(x);
      return std::vector<double>(c.begin(), c.end());
    };
    f.firstDerivatives = [this](const std::vector<double>&, int i) {
      const auto& d = i == 0 ? dx : dy;
      return std::vector<double>(d.begin(), d.end());
    };
    return f;
  }
};

// sigma = C eps in Voigt form (xx, yy, xy with engineering shear), written out here.
std::array<double, 3> stressOf(const std::array<double, 6>& c, double e00, double e11, double e01) {
  const double C[3][3] = {{c[0], c[1], c[2]}, {c[1], c[3], c[4]}, {c[2], c[4], c[5]}};
  // Doubling the tensor shear gives the engineering shear: e01 = 0.15 enters as 0.3.
  const double v[3] = {e00, e11, 2 * e01};
  std::array<double, 3> s{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s[i] += C[i][j] * v[j];
  return s;
}

TEST(SLMaterialGradientTest, StiffnessFieldTermsAreTheMaterialPartOfTheDivergence) {
  const double e00 = 0.1, e11 = -0.2, e01 = 0.15;
  const vTensor<double> strain = qbtest::symmetricOf({{e00, e01}, {e01, e11}});
  // The identity isn't the stress this stiffness gives for this strain, so a result built from it
  // would miss the expected values.
  const vTensor<double> stress = qbtest::symmetricOf({{1, 0}, {0, 1}});
  const std::vector<double> x{0.3, 0.8};
  vTensor<double> result;

  // Only C66 varies: 2 dC66/dy e01 and 2 dC66/dx e01.
  LinearStiffness shearOnly{{9, 2, 0.5, 7, 0.3, 2}, {0, 0, 0, 0, 0, 0.4}, {0, 0, 0, 0, 0, -1.1}};
  ClosureFunction f = shearOnly.function();
  EXPECT_TRUE(computeMaterialGradientStressTerm(result, &f, x, 2, stress, strain, 1, 2));
  // These are -0.33 and 0.12. The y derivative feeds the x component, because shear stress enters
  // div_x through its change along y.
  EXPECT_NEAR(result(0), 2 * -1.1 * e01, 1e-15);
  EXPECT_NEAR(result(1), 2 * 0.4 * e01, 1e-15);

  // Every component varies: the term is the divergence of C(x) eps at constant strain.
  LinearStiffness all{{9, 2, 0.5, 7, 0.3, 2},
                      {0.3, -0.2, 0.1, 0.7, -0.4, 0.4},
                      {-0.6, 0.25, 0.9, 0.2, 0.15, -1.1}};
  ClosureFunction g = all.function();
  EXPECT_TRUE(computeMaterialGradientStressTerm(result, &g, x, 2, stress, strain, 1, 2));
  // Central differences are exact for a linear field apart from rounding, which dividing by 2h
  // enlarges; hence the tolerance of 1e-10 below against 1e-15 above.
  const double h = 1e-4;
  auto sigmaAt = [&](double dx, double dy) {
    return stressOf(all.at({x[0] + dx, x[1] + dy}), e00, e11, e01);
  };
  const auto sxp = sigmaAt(h, 0), sxm = sigmaAt(-h, 0), syp = sigmaAt(0, h), sym = sigmaAt(0, -h);
  // Voigt xx 0, yy 1, xy 2: div_x = d sxx/dx + d sxy/dy, div_y = d sxy/dx + d syy/dy.
  EXPECT_NEAR(result(0), (sxp[0] - sxm[0]) / (2 * h) + (syp[2] - sym[2]) / (2 * h), 1e-10);
  EXPECT_NEAR(result(1), (sxp[2] - sxm[2]) / (2 * h) + (syp[1] - sym[1]) / (2 * h), 1e-10);

  vTensor<double> G;
  computeMaterialGradient(G, g, x, 2, 2);
  ASSERT_EQ(G.getOrder(), 2);
  // For the stiffness form the gradient holds plain derivatives, not relative ones, with direction
  // first and component second: (1, 2) is dC16/dy and (0, 5) is dC66/dx.
  EXPECT_EQ(G(1, 2), 0.9);
  EXPECT_EQ(G(0, 5), 0.4);
}

TEST(SLMaterialGradientTest, UnsupportedKindsStop) {
  ClosureFunction E;
  E.values = [](const std::vector<double>&) { return std::vector<double>{1.0}; };
  E.firstDerivatives = [](const std::vector<double>&, int) { return std::vector<double>{0.0}; };
  const vTensor<double> s3 = qbtest::symmetricOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  vTensor<double> result;
  // A last argument of 0 is refused; the two-dimensional tests above pass 1 with the anisotropic
  // switch off and 2 with it on.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              computeMaterialGradientStressTerm(result, &E, {0, 0}, 2,
                                                qbtest::symmetricOf({{1, 0}, {0, 1}}),
                                                qbtest::symmetricOf({{1, 0}, {0, 1}}), 0, 0);
            }),
            "Invalid Test Case.");
  // The same pair of arguments, 1 and 2, that works in two dimensions stops in three.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              computeMaterialGradientStressTerm(result, &E, {0, 0, 0}, 3, s3, s3, 1, 2);
            }),
            "NOT IMPLEMENTED.");
  // The pair 1 and 1 is accepted in one dimension, where the switch is ignored, but stops in two.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              computeMaterialGradientStressTerm(result, &E, {0, 0}, 2,
                                                qbtest::symmetricOf({{1, 0}, {0, 1}}),
                                                qbtest::symmetricOf({{1, 0}, {0, 1}}), 1, 1);
            }),
            "computeMaterialGradientStressTerm: the anisotropic form needs the derivatives of six "
            "stiffness components\n");
}

}  // namespace
