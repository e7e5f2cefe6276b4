#include "functions/regularizationfunctions.h"

#include <cmath>
#include <functional>

#include "functions/smoothsteps.h"
#include "support/regularizationstandins.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The common smooth stand-ins, and a unit clamp of this test's own.
void installStandIns(RegularizationFunctions& r) {
  qbtest::installSmoothStandIns(r);
  r.setKeyedShape(RegularizationFunctions::kUnitClamp,
                  [](double u, double *d, bool want) { return smoothStep01(u, d, want); });
}

class RegularizationFunctionsTest : public ::testing::Test {
protected:
  void SetUp() override { resetGlobalRegularizationFunctions(); }
  void TearDown() override { resetGlobalRegularizationFunctions(); }
};

double centralDifference(const std::function<double(double)> &f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

} // namespace

TEST_F(RegularizationFunctionsTest, ScaledShapesMatchClosedForms) {
  installStandIns(globalRegularizationFunctions());
  const RegularizationFunctions &r = globalRegularizationFunctions();
  for (double c : {0.003, 0.5, 2.0}) {
    for (double x : {-1.3, -0.001, 0.0, 0.02, 0.7}) {
      const double s = std::sqrt(x * x + c * c);
      double d = 0.0;
      EXPECT_NEAR(r.absoluteValue(x, &d, true, c), s - c, 1e-14);
      EXPECT_NEAR(d, x / s, 1e-14);
      EXPECT_NEAR(regularizedAbs(x, &d, true, c), s - c, 1e-14);

      EXPECT_NEAR(regularizedPositivePart(x, &d, true, c), 0.5 * (x + s), 1e-14);
      EXPECT_NEAR(d, 0.5 * (1.0 + x / s), 1e-14);

      const double y = x + 1.5; // keep the stand-in root real
      EXPECT_NEAR(regularizedSqrt(y, &d, true, c), std::sqrt(y + c), 1e-14);
      EXPECT_NEAR(d, 0.5 / std::sqrt(y + c), 1e-13);
    }
  }
}

TEST_F(RegularizationFunctionsTest, DerivativesAreWithRespectToX) {
  installStandIns(globalRegularizationFunctions());
  const RegularizationFunctions &r = globalRegularizationFunctions();
  using Member = double (RegularizationFunctions::*)(double, double *, bool, double) const;
  const std::vector<std::pair<const char *, Member>> members = {
      {"absoluteValue", &RegularizationFunctions::absoluteValue},
      {"positivePart", &RegularizationFunctions::positivePart},
      {"unitClamp", &RegularizationFunctions::unitClamp},
      {"squareRoot", &RegularizationFunctions::squareRoot},
  };
  const double c = 0.4;
  for (const auto &[name, member] : members) {
    for (double x : {0.05, 0.2, 0.33}) {
      double d = 0.0;
      (r.*member)(x, &d, true, c);
      const double fd =
          centralDifference([&](double y) { return (r.*member)(y, nullptr, false, c); }, x);
      EXPECT_NEAR(d, fd, 1e-7) << name << " at " << x;
    }
  }
  // The clamp is the unit shape at x/c.
  EXPECT_EQ(r.unitClamp(0.2, nullptr, false, c), 0.5);
  EXPECT_EQ(r.unitClamp(0.5, nullptr, false, c), 1.0);
}

TEST_F(RegularizationFunctionsTest, ExactPositivePartNeedsNoShape) {
  const std::vector<std::tuple<double, double, double, double>> cases = {
      // x, c, value, derivative
      {2.0, 0.0, 2.0, 1.0},
      {-1.0, 0.0, 0.0, 0.0},
      {0.0, 0.0, 0.0, 0.0},
      {3.5, -1.0, 3.5, 1.0},
  };
  for (const auto &[x, c, value, derivative] : cases) {
    double d = -7.0;
    EXPECT_EQ(regularizedPositivePart(x, &d, true, c), value) << x;
    EXPECT_EQ(d, derivative) << x;
    d = -7.0;
    EXPECT_EQ(regularizedPositivePart(x, &d, false, c), value) << x;
    EXPECT_EQ(d, -7.0) << "derivative written without want";
  }
}

TEST_F(RegularizationFunctionsTest, InstancesAreIndependentAndResetClearsTheGlobal) {
  RegularizationFunctions own;
  installStandIns(own);
  EXPECT_TRUE(own.hasKeyedShape(RegularizationFunctions::kAbsoluteValue));
  EXPECT_FALSE(
      globalRegularizationFunctions().hasKeyedShape(RegularizationFunctions::kAbsoluteValue));
  installStandIns(globalRegularizationFunctions());
  EXPECT_TRUE(globalRegularizationFunctions().hasKeyedShape(RegularizationFunctions::kSquareRoot));
  resetGlobalRegularizationFunctions();
  EXPECT_FALSE(globalRegularizationFunctions().hasKeyedShape(RegularizationFunctions::kSquareRoot));
  EXPECT_FALSE(own.hasKeyedShape(RegularizationFunctions::kInverse));
}

TEST_F(RegularizationFunctionsTest, MissingShapeStopsTheRun) {
  QB_EXPECT_INPUT_ERROR(regularizedAbs(1.0, nullptr, false, 0.1),
                        "regularization shape 4 is not set up\n");
  QB_EXPECT_INPUT_ERROR(regularizedPositivePart(1.0, nullptr, false, 0.1),
                        "regularization shape 2 is not set up\n");
  QB_EXPECT_INPUT_ERROR(regularizedSqrt(1.0, nullptr, false, 0.1),
                        "regularization shape 8 is not set up\n");
}

namespace {

// Gradient of a function of a vector by central differences.
std::vector<double> numericalGradient(const std::function<double(const std::vector<double> &)> &f,
                                      std::vector<double> v) {
  std::vector<double> g(v.size());
  const double h = 1e-6;
  for (size_t k = 0; k < v.size(); ++k) {
    const double keep = v[k];
    v[k] = keep + h;
    const double up = f(v);
    v[k] = keep - h;
    const double down = f(v);
    v[k] = keep;
    g[k] = (up - down) / (2.0 * h);
  }
  return g;
}

// Regularized |v| of the stand-in: sqrt(v^2 + c^2) - c.
double standInAbs(double v, double c) { return std::sqrt(v * v + c * c) - c; }

} // namespace

TEST_F(RegularizationFunctionsTest, VectorNormsAndTheirGradients) {
  installStandIns(globalRegularizationFunctions());
  const double c = 0.05;
  struct Case {
    std::vector<double> v;
    int type;
    double expected;
  };
  const double a5 = standInAbs(5, c), a3 = standInAbs(3, c), a1 = standInAbs(1, c);
  auto regularizedMax = [c](double e, double m) {
    const double half = (m - e) / 2.0;
    return std::sqrt(half * half + c * c) - c + (m + e) / 2.0;
  };
  const std::vector<Case> cases = {
      {{3.0, -4.0}, 2, std::sqrt(25.0 + c)},
      {{1.0, -5.0, 3.0}, 1, a1 + a5 + a3},
      {{-2.0}, 3, standInAbs(2, c)},
      // Three entries: the two largest; four entries: the first two only.
      {{1.0, 5.0, 3.0}, 3, regularizedMax(a5, a3)},
      {{5.0, 1.0, 3.0}, 3, regularizedMax(a3, a5)},
      {{5.0, 1.0, 9.0, 9.0}, 3, regularizedMax(a5, a1)},
  };
  for (const Case &cs : cases) {
    std::vector<double> gradient = {42.0};
    const double value = regularizedVectorNorm(cs.v, true, c, cs.type, gradient);
    EXPECT_NEAR(value, cs.expected, 1e-13) << cs.type << " " << cs.v.size();
    ASSERT_EQ(gradient.size(), cs.v.size());
    const std::vector<double> fd = numericalGradient(
        [&](const std::vector<double> &w) {
          std::vector<double> unused;
          return regularizedVectorNorm(w, false, c, cs.type, unused);
        },
        cs.v);
    for (size_t k = 0; k < fd.size(); ++k)
      EXPECT_NEAR(gradient[k], fd[k], 1e-7) << cs.type << " entry " << k;
  }
  // Two equal entries: the common value, the gradient shared half and half.
  std::vector<double> gradient;
  EXPECT_NEAR(regularizedVectorNorm({2.0, -2.0}, true, c, 3, gradient), standInAbs(2, c), 1e-15);
  const double slope = 2.0 / std::sqrt(4.0 + c * c);
  EXPECT_NEAR(gradient[0], 0.5 * slope, 1e-15);
  EXPECT_NEAR(gradient[1], -0.5 * slope, 1e-15);
}

TEST_F(RegularizationFunctionsTest, PositivePartNormGradientIsWithRespectToTheEntries) {
  installStandIns(globalRegularizationFunctions());
  const double c = 0.1;
  for (int type : {1, 2, 3}) {
    const std::vector<double> v = {0.4, -0.3, 1.2};
    std::vector<double> gradient;
    regularizedPositivePartNorm(v, true, c, type, gradient);
    const std::vector<double> fd = numericalGradient(
        [&](const std::vector<double> &w) {
          std::vector<double> unused;
          return regularizedPositivePartNorm(w, false, c, type, unused);
        },
        v);
    ASSERT_EQ(gradient.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(gradient[k], fd[k], 1e-7) << type << " " << k;
  }
  // Type 2 of the positive parts (0.5 (v + sqrt(v^2 + c^2))) closes in form.
  std::vector<double> gradient;
  const double p1 = 0.5 * (0.4 + std::sqrt(0.16 + c * c));
  const double p2 = 0.5 * (-0.3 + std::sqrt(0.09 + c * c));
  EXPECT_NEAR(regularizedPositivePartNorm({0.4, -0.3}, false, c, 2, gradient),
              std::sqrt(p1 * p1 + p2 * p2 + c), 1e-14);
}

TEST_F(RegularizationFunctionsTest, MaximumOfFewerThanTwoEntriesIsFatal) {
  installStandIns(globalRegularizationFunctions());
  auto emptyMax = [] {
    std::vector<double> gradient;
    regularizedVectorNorm({}, false, 0.1, 3, gradient);
  };
  QB_EXPECT_FATAL(emptyMax(), "the regularized maximum needs at least two entries\n");
}

TEST(CubicHermite, ReproducesCubicsAndEndConditions) {
  // A cubic is reproduced exactly from its end values and slopes.
  auto f = [](double x) { return 2 * x * x * x - x * x + 3 * x - 4; };
  auto df = [](double x) { return 6 * x * x - 2 * x + 3; };
  const double x0 = -0.5, x1 = 1.5;
  for (double x : {-0.5, 0.0, 0.3, 1.1, 1.5}) {
    double value = 0.0, slope = 0.0;
    cubicHermite(f(x0), df(x0), x0, f(x1), df(x1), x1, x, value, slope);
    EXPECT_NEAR(value, f(x), 1e-13) << x;
    EXPECT_NEAR(slope, df(x), 1e-13) << x;
  }
  double value = 0.0, slope = 0.0;
  auto reversed = [&] { cubicHermite(0, 0, 1.0, 1, 0, 1.0, 1.0, value, slope); };
  QB_EXPECT_FATAL(reversed(), "x1 > x0");
  auto below = [&] { cubicHermite(0, 0, 0.0, 1, 0, 1.0, -0.1, value, slope); };
  QB_EXPECT_FATAL(below(), "x >= x0");
  auto above = [&] { cubicHermite(0, 0, 0.0, 1, 0, 1.0, 1.1, value, slope); };
  QB_EXPECT_FATAL(above(), "x <= x1");
}
