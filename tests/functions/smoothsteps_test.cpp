/*
 * Checks smooth steps and bumps built on exp(-1/t), and a cubic B-spline bump, by exact values,
 * symmetry, central differences and integrals. The exponential is tested first because the step
 * depends on its behaviour near zero, where it underflows and a careless derivative would be 0/0.
 * The transition is then compared with the unit step it rescales. A derivative is written just
 * when the want flag is set.
 */
#include "functions/smoothsteps.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Central difference of a function of one variable.
double centralDifference(const std::function<double(double)>& f, double x, double h = 1e-6) {
  // The step 1e-6 balances truncation against rounding, which is about 1e-10 for values near 1,
  // below the 1e-7 tolerance used.
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

} // namespace

TEST(ExpMinusInverse, ValueDerivativeAndUnderflowGuard) {
  double d = -1.0;
  EXPECT_DOUBLE_EQ(expMinusInverse(1.0, &d, true), std::exp(-1.0));
  EXPECT_DOUBLE_EQ(d, std::exp(-1.0));
  // The derivative is exp(-1/t)/t^2, so at t = 0.5 the factor is 4.
  EXPECT_DOUBLE_EQ(expMinusInverse(0.5, &d, true), std::exp(-2.0));
  EXPECT_DOUBLE_EQ(d, std::exp(-2.0) * 4.0);
  // 1e-200: exp(-1/t) underflows while 1/t is still finite; the derivative is 0, not 0/0.
  for (double t : {0.0, -1.0, 1e-310, 1e-200}) {
    // At 1e-310 the reciprocal already overflows to infinity, a different path from 1e-200, where
    // it is t^2 that underflows. The planted -1 shows that 0 is really written each time.
    d = -1.0;
    EXPECT_EQ(expMinusInverse(t, &d, true), 0.0) << t;
    EXPECT_EQ(d, 0.0) << t;
  }
}

TEST(SmoothStep01, EndsMiddleAndSymmetry) {
  double d = -1.0;
  EXPECT_EQ(smoothStep01(0.5, &d, true), 0.5);
  // The factor 8 is 1/t^2 + 1/(1 - t)^2 = 4 + 4 at the middle, so the slope is 8/4 = 2.
  EXPECT_NEAR(d, 2.0, 1e-14); // a = b = exp(-2): (8 a b)/(2a)^2
  EXPECT_EQ(smoothStep01(-3.0, &d, true), 0.0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(smoothStep01(1.0, &d, true), 1.0);
  EXPECT_EQ(d, 0.0);
  // Just above 0 the exponential underflows: exactly 0 with derivative 0.
  d = -1.0;
  EXPECT_EQ(smoothStep01(1e-309, &d, true), 0.0);
  EXPECT_EQ(d, 0.0);
  // The second value is the largest double below 1, so the guard is tested next to both ends and
  // not just at them.
  for (double t : {1e-200, 1.0 - 1e-16}) {
    smoothStep01(t, &d, true);
    EXPECT_EQ(d, 0.0) << t;
  }
  // Replacing t by 1 - t swaps the two exponentials, so the two steps add up to 1.
  for (double t : {0.1, 0.3, 0.77}) {
    EXPECT_NEAR(smoothStep01(t, nullptr, false) + smoothStep01(1.0 - t, nullptr, false), 1.0,
                1e-15);
  }
  // Flat at both ends: the derivative dies off faster than any power.
  smoothStep01(0.01, &d, true);
  // At 0.01 the slope is of order exp(-100) * 1e4, about 1e-39.
  EXPECT_LT(d, 1e-30);
  smoothStep01(0.99, &d, true);
  EXPECT_LT(d, 1e-30);
}

TEST(SmoothShapes, DerivativesMatchFiniteDifferences) {
  struct Shape {
    const char* name;
    // The lambdas bring functions with different parameter lists to one signature; the transition,
    // for instance, takes its flag after the four end values.
    std::function<double(double, double*, bool)> f;
    std::vector<double> points;
  };
  const std::vector<Shape> shapes = {
      {"smoothStep01", [](double t, double* d, bool w) { return smoothStep01(t, d, w); },
       {0.05, 0.2, 0.5, 0.8, 0.93}},
      {"smoothBump01", [](double t, double* d, bool w) { return smoothBump01(t, d, w); },
       {0.1, 0.3, 0.5, 0.6, 0.9}},
      {"unitIntegralBump",
       [](double x, double* d, bool w) { return unitIntegralBump(x, d, 0.7, w); },
       {-0.6, -0.2, 0.0, 0.35, 0.65}},
      {"infinitelySmoothTransition",
       [](double x, double* d, bool w) {
         // The level falls from 5 at x = 1 to -2 at x = 3, so a lost sign in the slope would show.
         return infinitelySmoothTransition(x, d, 3.0, -2.0, 1.0, 5.0, w);
       },
       {1.1, 1.7, 2.0, 2.4, 2.9}},
  };
  for (const Shape& s : shapes) {
    for (double x : s.points) {
      double d = 0.0;
      s.f(x, &d, true);
      const double fd = centralDifference([&](double y) { return s.f(y, nullptr, false); }, x);
      EXPECT_NEAR(d, fd, 1e-7 * std::max(1.0, std::fabs(fd))) << s.name << " at " << x;
    }
  }
}

TEST(SmoothBump01, PeakAndSupport) {
  double d = -1.0;
  // The peak is scaled to 1 and, by symmetry, has slope 0. Outside the open interval, its ends
  // included, the value and slope must be exactly 0.
  EXPECT_NEAR(smoothBump01(0.5, &d, true), 1.0, 1e-15);
  EXPECT_NEAR(d, 0.0, 1e-14);
  for (double t : {0.0, 1.0, -0.5, 1.5}) {
    d = -1.0;
    EXPECT_EQ(smoothBump01(t, &d, true), 0.0);
    EXPECT_EQ(d, 0.0);
  }
}

TEST(UnitIntegralBump, IntegratesToOneOverItsSupport) {
  // Several half widths are needed: a factor that fits one h but does not shrink with 1/h would
  // miss the area 1 for the others.
  for (double h : {0.25, 0.7, 3.0}) {
    const double integral =
        qbtest::simpson([h](double x) { return unitIntegralBump(x, nullptr, h, false); }, -h, h, 2000);
    EXPECT_NEAR(integral, 1.0, 1e-9) << h;
    EXPECT_EQ(unitIntegralBump(1.01 * h, nullptr, h, false), 0.0);
  }
}

TEST(InfinitelySmoothTransition, LevelsOutsideAndMidpoint) {
  // Argument order: end point and level first, then the start point and level.
  double d = -1.0;
  EXPECT_EQ(infinitelySmoothTransition(0.5, &d, 3.0, -2.0, 1.0, 5.0, true), 5.0);
  EXPECT_EQ(d, 0.0);
  d = -1.0;
  EXPECT_EQ(infinitelySmoothTransition(3.0, &d, 3.0, -2.0, 1.0, 5.0, true), -2.0);
  EXPECT_EQ(d, 0.0);
  // The middle is the mean of the levels, (5 - 2)/2 = 1.5.
  EXPECT_NEAR(infinitelySmoothTransition(2.0, &d, 3.0, -2.0, 1.0, 5.0, true), 1.5, 1e-15);
  EXPECT_NEAR(d, -7.0 / 2.0 * 2.0, 1e-13); // (y1 - y0)/(x1 - x0) * S'(1/2), S'(1/2) = 2
  // The unit form is the smooth step itself; without `want` the derivative is left alone.
  d = 42.0;
  EXPECT_EQ(infinitelySmoothTransition(0.3, &d, 1.0, 1.0, 0.0, 0.0, false),
            smoothStep01(0.3, nullptr, false));
  EXPECT_EQ(d, 42.0);
}

TEST(CubicBSplineBump, ClosedFormsSupportAndIntegral) {
  const double w = 2.0;
  // Without the flag the bump is scaled to peak 1: at a = x/w = 1/2 the cubes give 1/8 - 4/64 =
  // 1/16, hence the factor 16.
  EXPECT_NEAR(cubicBSplineBump(w / 2.0, w, false), 1.0, 1e-15);
  // a = 1/8: only a^3 is active; a = 3/8: a^3 - 4 (a - 1/4)^3.
  EXPECT_NEAR(cubicBSplineBump(w / 8.0, w, false), 16.0 / 512.0, 1e-15);
  // The cubes give 27/512 - 4/512 = 23/512, so the value is 0.71875.
  EXPECT_NEAR(cubicBSplineBump(3.0 * w / 8.0, w, false), 16.0 * 23.0 / 512.0, 1e-14);
  for (double a : {0.1, 0.3, 0.45}) {
    EXPECT_NEAR(cubicBSplineBump(a * w, w, false), cubicBSplineBump((1.0 - a) * w, w, false),
                1e-13);
  }
  EXPECT_EQ(cubicBSplineBump(0.0, w, false), 0.0);
  EXPECT_EQ(cubicBSplineBump(-0.3, w, false), 0.0);
  EXPECT_EQ(cubicBSplineBump(20.5 * w, w, false), 0.0);
  // Past the support, 7 w is held to 1e-9, which leaves room for rounding where large cubes
  // cancel; far out at 20.5 w the result must be exactly 0.
  EXPECT_NEAR(cubicBSplineBump(7.0 * w, w, false), 0.0, 1e-9);
  // With the flag set the bump has area 1 instead of peak 1. The joints at quarters of w fall on
  // the Simpson grid, and the rule is exact for cubics, so the tolerance can be tight.
  const double integral =
      qbtest::simpson([w](double x) { return cubicBSplineBump(x, w, true); }, 0.0, w, 400);
  EXPECT_NEAR(integral, 1.0, 1e-12);
}
