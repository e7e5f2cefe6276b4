#include "functions/regularizationfunctions.h"

#include <cmath>
#include <functional>

#include "functions/smoothsteps.h"
#include "support/testsupport.h"

namespace {

// Smooth stand-ins with closed forms once scaled to a width c:
//   A(u) = sqrt(u^2 + 1) - 1          -> c A(x/c)       = sqrt(x^2 + c^2) - c
//   P(u) = (u + sqrt(u^2 + 1)) / 2    -> c P(x/c)       = (x + sqrt(x^2 + c^2)) / 2
//   R(u) = sqrt(u + 1)                -> sqrt(c) R(x/c) = sqrt(x + c)
//   U(u) = smoothStep01(u)
void installStandIns(RegularizationFunctions &r) {
  r.setKeyedShape(RegularizationFunctions::kAbsoluteValue, [](double u, double *d, bool want) {
    if (want)
      *d = u / std::sqrt(u * u + 1.0);
    return std::sqrt(u * u + 1.0) - 1.0;
  });
  r.setKeyedShape(RegularizationFunctions::kPositivePart, [](double u, double *d, bool want) {
    if (want)
      *d = 0.5 * (1.0 + u / std::sqrt(u * u + 1.0));
    return 0.5 * (u + std::sqrt(u * u + 1.0));
  });
  r.setKeyedShape(RegularizationFunctions::kSquareRoot, [](double u, double *d, bool want) {
    if (want)
      *d = 0.5 / std::sqrt(u + 1.0);
    return std::sqrt(u + 1.0);
  });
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
