// The solid load catalogue against independent truth: closed forms written here, derivatives by
// central differences of those closed forms (never the catalogue's own derivatives), and the
// boundary conditions that the manufactured problems are built to satisfy.
#include "elliptic/slellipticbvpmanagerdescriptordata.h"

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

namespace {

using qb::SLLoadBoundary;
using qb::SLLoadExact;
using qb::SLLoadPoint;
using qb::SLLoadProblem;
using qb::SLLoadSource;
using qb::SLShapePart;
namespace slLoad = qb::slLoad;

constexpr double kPi = 3.14159265358979323846;
// The step balances two errors: truncation in the central differences falls with its square, about
// 1e-8 here, while rounding in the second difference grows with its inverse square, about 2e-16 /
// 1e-8 = 2e-8 for values near one. The 1e-5 tolerances below rest on both staying small, so change
// the step and the tolerances together.
constexpr double kStep = 1e-4;

// Central second difference of u at x.
double secondDifference(const std::function<double(double)>& u, double x) {
  return (u(x + kStep) - 2.0 * u(x) + u(x - kStep)) / (kStep * kStep);
}

// This is also applied exactly at the ends of the bar, so u is evaluated one step outside [0, 1],
// for instance at 1.0001. A closed form passed here must therefore be defined slightly beyond both
// ends.
double firstDifference(const std::function<double(double)>& u, double x) {
  return (u(x + kStep) - u(x - kStep)) / (2.0 * kStep);
}

// The coordinates go in as a pointer with their count, so callers pass the address of a named
// local or an array that outlives the query, never of a temporary. The boundary flag defaults to 0
// because the source and exact-solution queries here do not supply one.
SLLoadPoint pointAt(const double* x, int n, double omega, int instant, int flag = 0) {
  SLLoadPoint p;
  p.x = x;
  p.numCoords = n;
  p.omega = omega;
  p.instant = instant;
  p.descriptorFlag = flag;
  return p;
}

// The parameter and flag lists are passed by address and must stay alive while the problem is
// used. Null means that no list was given, which the unloaded-bar test tries separately from an
// empty list. Load 20002 also needs barInstants, which the caller sets afterwards.
SLLoadProblem problemOf(int load, const std::vector<double>* params = nullptr,
                        const std::vector<int>* flags = nullptr, int dim = 1) {
  SLLoadProblem p;
  p.loadNumber = load;
  p.loadParameters = params;
  p.loadFlags = flags;
  p.spaceDim = dim;
  return p;
}

// ---- real manufactured loads: f = u'' + omega^2 u ----

struct RealLoadCase {
  const char* name;
  int load;
  std::vector<double> params;
  int instant;
  double omega;
  std::function<double(double)> u; // the closed form, written from the load's definition
  bool expectSource;               // whether the catalogue says a source was produced
};

std::vector<RealLoadCase> realLoadCases() {
  // This quartic has a double root at each end, so both its value and its slope are zero there.
  // That lets one interior solution serve all nine boundary rules of loads 10010 to 10018.
  const auto quartic = [](double x) { return std::pow(4.0 * x * (1.0 - x), 2); };
  // For u = a x + b x (1 - x/2) the slope is a + b (1 - x) and the second derivative is -b, so the
  // end slope u'(1) is a and the end value u(1) is a + b/2. The inner lambda captures a and b by
  // value because it is stored in a case and called after this one has returned.
  const auto bar = [](double a, double b) {
    return [a, b](double x) { return a * x + b * x * (1.0 - x / 2.0); };
  };
  std::vector<RealLoadCase> cases;
  for (int load = 10010; load <= 10018; ++load)
    cases.push_back({"flag-rule quartic", load, {}, 0, 2.5, quartic, true});
  // With omega 0 the harmonic term vanishes and the expected source is u'' alone.
  cases.push_back({"quartic, steady", 10014, {}, 0, 0.0, quartic, true});
  cases.push_back({"parabola", 10020, {}, 0, 3.0, [](double x) { return 4.0 * x * (1.0 - x); },
                   true});
  cases.push_back({"parabola, omega 0", 10020, {}, 2, 0.0,
                   [](double x) { return 4.0 * x * (1.0 - x); }, true});
  cases.push_back({"traction bar", 20000, {1.5, -0.7}, 0, 1.7, bar(1.5, -0.7), true});
  // The parameters are the same as in the row above, but the closed form uses a = 0, because the
  // first parameter acts at instant 0 and not at instant 1; b stays at -0.7 for both.
  cases.push_back({"traction bar, instant 1 drops a", 20000, {1.5, -0.7}, 1, 1.7, bar(0.0, -0.7),
                   true});
  // A missing second parameter counts as b = 0, so u = 2x has no curvature and the source comes
  // from the harmonic term alone: 16 * 2x at omega 4. In the next row omega is 0 as well, nothing
  // is left, and the catalogue must report that it produced no source.
  cases.push_back({"traction bar, one parameter", 20000, {2.0}, 0, 4.0, bar(2.0, 0.0), true});
  cases.push_back({"traction bar, one parameter, omega 0", 20000, {2.0}, 0, 0.0, bar(2.0, 0.0),
                   false});
  cases.push_back({"displaced bar", 20001, {2.0, 4.0}, 0, 0.9, bar(2.0, 4.0), true});
  cases.push_back({"displaced bar, instant 1", 20001, {2.0, 4.0}, 1, 0.9, bar(0.0, 4.0), true});
  return cases;
}

TEST(SLLoadCatalogue, RealManufacturedSourcesSatisfyTheHarmonicEquation) {
  // The vector returned by realLoadCases() lives until the loop ends, so the address of c.params
  // taken below stays valid for each case.
  for (const RealLoadCase& c : realLoadCases()) {
    SCOPED_TRACE(std::string(c.name) + " load " + std::to_string(c.load) + " omega " +
                 std::to_string(c.omega));
    const SLLoadProblem problem = problemOf(c.load, &c.params);
    ASSERT_TRUE(qb::slLoadHasExactSolution(c.load));
    EXPECT_EQ(qb::slLoadExactSlnMode(c.load), qb::slExactCatalogue);
    for (double x : {0.05, 0.2, 0.37, 0.5, 0.81, 0.99}) {
      const SLLoadPoint point = pointAt(&x, 1, c.omega, c.instant);
      SLLoadExact exact;
      ASSERT_TRUE(qb::slLoadExact(problem, point, exact));
      EXPECT_NEAR(exact.re, c.u(x), 1e-13) << "x " << x;
      EXPECT_EQ(exact.im, 0.0);
      SLLoadSource f;
      // The return value tells whether a source was produced, but f is compared either way, so a
      // false return must still leave a zero source behind.
      EXPECT_EQ(qb::slLoadSource(problem, point, f), c.expectSource);
      // For the parabola at x = 0.5 and omega 3, u is 1 and u'' is -8, so the expected source is
      // -8 + 9 = 1.
      const double expected = secondDifference(c.u, x) + c.omega * c.omega * c.u(x);
      EXPECT_NEAR(f.re, expected, 1e-5 * (1.0 + std::fabs(expected))) << "x " << x;
      EXPECT_EQ(f.im, 0.0);
      // With the manager's factor -1 the physics gets F = -f, and u cos(wt) solves
      // u_tt = u_xx + F: -w^2 u = u'' + F.
      const double F = -1.0 * f.re;
      // This pins the sign convention rather than the size of the source. In the parabola example
      // F is -1 and the balance reads -9 = -8 - 1; a source of the opposite sign would break it.
      EXPECT_NEAR(-c.omega * c.omega * c.u(x), secondDifference(c.u, x) + F,
                  1e-5 * (1.0 + std::fabs(expected)));
    }
  }
}

// A negative instant (no harmonic term) leaves only -b.
TEST(SLLoadCatalogue, BarSourceWithoutHarmonicTermAtNegativeInstant) {
  const std::vector<double> params{1.0, 3.0};
  const double x = 0.4;
  SLLoadSource f;
  EXPECT_TRUE(qb::slLoadSource(problemOf(20000, &params), pointAt(&x, 1, 2.0, -1), f));
  // At this point u = 0.4 + 3 * 0.4 * 0.8 = 1.36, so a harmonic term with omega 2 would add 5.44
  // and give 2.44. Getting exactly -3 shows that the term is left out and not merely small.
  EXPECT_DOUBLE_EQ(f.re, -3.0);
}

// ---- boundary rules of the real loads ----

// The prescribed boundary data equal the exact solution's value (essential) and E u' with E = 1
// (stress) there, u' by central differences.
TEST(SLLoadCatalogue, BoundaryValuesAgreeWithTheExactSolutionAtBothEnds) {
  struct Case {
    int load;
    std::vector<double> params;
    int instant;
    // The expected coefficients are stored beside the raw parameters so that the rule turning
    // parameters and instant into a and b is tested and not reused: at instant 1 the list still
    // holds 1.5 while a is 0.
    double a; // the a the instant uses
    double b;
  };
  const std::vector<Case> cases{{20000, {1.5, -0.7}, 0, 1.5, -0.7},
                                {20000, {1.5, -0.7}, 1, 0.0, -0.7},
                                {20001, {2.0, 4.0}, 0, 2.0, 4.0},
                                {20001, {2.0, 4.0}, 1, 0.0, 4.0},
                                {20001, {-0.3}, 0, -0.3, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("load " + std::to_string(c.load) + " instant " + std::to_string(c.instant));
    const auto u = [&](double x) { return c.a * x + c.b * x * (1.0 - x / 2.0); };
    const SLLoadProblem problem = problemOf(c.load, &c.params);
    // The left end is recognised within a wide band, here up to 0.05 on either side, and its data
    // are those of x = 0 itself. The death test below shows that 0.1 is already refused.
    for (double x0 : {0.0, 0.05, -0.05}) {
      SLLoadBoundary left;
      EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&x0, 1, 1.0, c.instant, 2), false, left));
      EXPECT_TRUE(left.essential);
      EXPECT_FALSE(left.stress);
      EXPECT_EQ(left.essentialRe, 0.0);
    }
    EXPECT_NEAR(u(0.0), 0.0, 1e-15);
    // The right end has a much narrower band than the left: 5e-6 off is accepted here, while 2e-5
    // off stops in the death test below.
    for (double x1 : {1.0, 1.0 + 5e-6, 1.0 - 5e-6}) {
      SLLoadBoundary right;
      EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&x1, 1, 1.0, c.instant, 3), false, right));
      if (c.load == 20000) {
        EXPECT_FALSE(right.essential);
        EXPECT_TRUE(right.stress);
        // The term b (1 - x) vanishes at x = 1, so the traction equals a: 1.5 at instant 0 and 0
        // at instant 1.
        EXPECT_NEAR(right.stressRe, firstDifference(u, 1.0), 1e-8);
      } else {
        EXPECT_TRUE(right.essential);
        EXPECT_FALSE(right.stress);
        // The prescribed value belongs to the end, not to the queried coordinate. With a = 2,
        // evaluating u at 1 + 5e-6 would be off by about 1e-5, far beyond this tolerance.
        EXPECT_NEAR(right.essentialRe, u(1.0), 1e-14);
      }
    }
  }
}

TEST(SLLoadCatalogue, DisplacedBarWithParametersTwoAndFour) {
  const std::vector<double> params{2.0, 4.0};
  const SLLoadProblem problem = problemOf(20001, &params);
  const double end = 1.0, mid = 0.5;
  SLLoadBoundary b;
  qb::slLoadBoundary(problem, pointAt(&end, 1, 1.0, 0), false, b);
  // The end value is a + b/2 = 2 + 4/2 = 4. At instant 1 the a drops out and 2 remains, which the
  // second query must write over the 4 already held in b.
  EXPECT_EQ(b.essentialRe, 4.0);
  qb::slLoadBoundary(problem, pointAt(&end, 1, 1.0, 1), false, b);
  EXPECT_EQ(b.essentialRe, 2.0);
  SLLoadExact u;
  qb::slLoadExact(problem, pointAt(&mid, 1, 1.0, 0), u);
  // At the middle, u = 2 * 0.5 + 4 * 0.5 * 0.75 = 1 + 1.5 = 2.5.
  EXPECT_DOUBLE_EQ(u.re, 2.5);
}

TEST(SLLoadCatalogue, TractionBarWithoutParametersIsUnloaded) {
  const SLLoadProblem none = problemOf(20000);
  const std::vector<double> empty;
  const SLLoadProblem emptyList = problemOf(20000, &empty);
  // A null list and an empty one must behave alike: a and b are both 0. The end is still a
  // traction end, only with zero traction, and the exact solution still exists and is zero.
  for (const SLLoadProblem& problem : {none, emptyList}) {
    const double end = 1.0;
    SLLoadBoundary b;
    EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&end, 1, 2.0, 0), false, b));
    EXPECT_TRUE(b.stress);
    EXPECT_EQ(b.stressRe, 0.0);
    for (double x : {0.3, 0.7}) {
      SLLoadSource f;
      // Omega is 2 here, so the missing source follows from u being zero and not from a missing
      // harmonic term.
      EXPECT_FALSE(qb::slLoadSource(problem, pointAt(&x, 1, 2.0, 0), f));
      EXPECT_EQ(f.re, 0.0);
      SLLoadExact u;
      EXPECT_TRUE(qb::slLoadExact(problem, pointAt(&x, 1, 2.0, 0), u));
      EXPECT_EQ(u.re, 0.0);
    }
  }
}

// k = load - 10010: c = k / 3 on flag-2 boundaries, k mod 3 elsewhere; 0 essential, 1 stress,
// 2 both; values always 0. The quartic and its slope vanish at both ends, so 0 is the exact value
// and traction there.
TEST(SLLoadCatalogue, FlagRuleLoadsChooseTheirBoundaryKinds) {
  struct Case {
    int load;
    bool essentialOnFlag2, stressOnFlag2, essentialElsewhere, stressElsewhere;
  };
  // Take load 10015: k is 5, so flag-2 boundaries use 5 / 3 = 1, stress only, and the others use 5
  // mod 3 = 2, both kinds. The table spells out all nine results so that the rule is not computed
  // the same way twice.
  const Case cases[] = {
      {10010, true, false, true, false},  {10011, true, false, false, true},
      {10012, true, false, true, true},   {10013, false, true, true, false},
      {10014, false, true, false, true},  {10015, false, true, true, true},
      {10016, true, true, true, false},   {10017, true, true, false, true},
      {10018, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    const SLLoadProblem problem = problemOf(c.load);
    for (double x : {0.0, 1.0}) {
      SLLoadBoundary onTwo, elsewhere;
      EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&x, 1, 1.0, 0, 2), false, onTwo));
      // Flag 3 stands for a boundary other than flag 2. The bool argument also differs from the
      // query above; a load with its own rule must answer true under either setting.
      EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&x, 1, 1.0, 0, 3), true, elsewhere));
      EXPECT_EQ(onTwo.essential, c.essentialOnFlag2);
      EXPECT_EQ(onTwo.stress, c.stressOnFlag2);
      EXPECT_EQ(elsewhere.essential, c.essentialElsewhere);
      EXPECT_EQ(elsewhere.stress, c.stressElsewhere);
      for (const SLLoadBoundary& b : {onTwo, elsewhere}) {
        EXPECT_EQ(b.essentialRe, 0.0);
        EXPECT_EQ(b.stressRe, 0.0);
      }
    }
  }
  const auto u = [](double x) { return std::pow(4.0 * x * (1.0 - x), 2); };
  // The differences straddle the ends, which is harmless because the quartic is a polynomial. They
  // confirm that zero traction agrees with the exact solution wherever the rule selects stress.
  EXPECT_NEAR(firstDifference(u, 0.0), 0.0, 1e-6);
  EXPECT_NEAR(firstDifference(u, 1.0), 0.0, 1e-6);
}

TEST(SLLoadCatalogue, ParabolaPrescribesDisplacementEverywhere) {
  const SLLoadProblem problem = problemOf(10020);
  // The kind must not depend on the flag here. The slope of the parabola is 4 at x = 0 and -4 at x
  // = 1, so zero traction would contradict the exact solution, while zero displacement fits it at
  // both ends.
  for (int flag : {1, 2, 3}) {
    for (double x : {0.0, 1.0}) {
      SLLoadBoundary b;
      EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&x, 1, 1.0, 0, flag), false, b));
      EXPECT_TRUE(b.essential);
      EXPECT_FALSE(b.stress);
      EXPECT_EQ(b.essentialRe, 0.0);
    }
  }
}

// ---- load 20002: the damped bar ----

struct DampedCase {
  const char* name;
  std::vector<double> params;
  std::vector<int> flags;
  // A damping of 0 in a case is passed on as "not given" rather than as an explicit zero.
  double E, rho, damping;
  double w;
};

TEST(SLLoadCatalogue, DampedBarSatisfiesItsEquationAndEndConditions) {
  // Between them the cases cover both end types, with and without damping, and parameter lists
  // from empty to four entries, so that the defaults for absent entries are exercised too.
  const std::vector<DampedCase> cases{
      {"impedance end, defaults", {}, {}, 1.0, 1.0, 0.0, 2.0},
      {"impedance end, damped", {0.4, 0.25, 1.3}, {1}, 3.0, 2.0, 0.6, 1.7},
      {"traction end, damped", {0.4, 0.25, 1.3, -0.8}, {0}, 3.0, 2.0, 0.6, 1.7},
      {"traction end, no damping given", {-1.0}, {0}, 5.0, 0.5, 0.0, 4.0},
  };
  for (const DampedCase& c : cases) {
    SCOPED_TRACE(c.name);
    qb::BarMaterialData material;
    material.hasYoungs = material.hasDensity = true;
    material.youngs = c.E;
    material.density = c.rho;
    material.hasDamping = c.damping != 0.0;
    material.damping = c.damping;
    qb::GPDescriptor descriptor;
    descriptor.setFlag(1);
    // Records are looked up by instant number. Only slot 1 is filled, and the queries below ask
    // for instant 1; slot 0 stays unset.
    std::vector<qb::BarInstantSln> bars(2);
    bars[1].set(material, c.params, c.flags, c.w, descriptor);
    // An empty flag list selects the impedance end, as a non-zero first flag does; only an
    // explicit 0 gives the traction end.
    const bool impedance = c.flags.empty() || c.flags[0] != 0;
    EXPECT_EQ(bars[1].b_impedanceEnd, impedance);

    SLLoadProblem problem = problemOf(20002, &c.params, &c.flags);
    problem.barInstants = &bars;
    ASSERT_TRUE(qb::slLoadHasExactSolution(20002));
    EXPECT_EQ(qb::slLoadExactSlnMode(20002), qb::slExactBarInstants);
    // Unlike the real loads, u has no closed form written here: it is read from the catalogue
    // itself. The test is independent because these values are differenced and must satisfy the
    // equation and the end conditions, without using the catalogue's own derivatives.
    const auto uRe = [&](double x) {
      SLLoadExact e;
      qb::slLoadExact(problem, pointAt(&x, 1, c.w, 1), e);
      return e.re;
    };
    const auto uIm = [&](double x) {
      SLLoadExact e;
      qb::slLoadExact(problem, pointAt(&x, 1, c.w, 1), e);
      return e.im;
    };
    // The body force per density: f = (E/rho) u'' + w^2 u - i w (c/rho) u.
    for (double x : {0.1, 0.45, 0.9}) {
      SLLoadSource f;
      EXPECT_TRUE(qb::slLoadSource(problem, pointAt(&x, 1, c.w, 1), f));
      const std::complex<double> u(uRe(x), uIm(x));
      // The real and imaginary parts are differenced separately and then joined, since damping
      // couples them: the term with the factor i moves each part of u into the other part of the
      // source.
      const std::complex<double> upp(secondDifference(uRe, x), secondDifference(uIm, x));
      const std::complex<double> I(0.0, 1.0);
      const std::complex<double> expected =
          (c.E / c.rho) * upp + c.w * c.w * u - I * c.w * (c.damping / c.rho) * u;
      EXPECT_NEAR(f.re, expected.real(), 1e-5 * (1.0 + std::abs(expected)));
      EXPECT_NEAR(f.im, expected.imag(), 1e-5 * (1.0 + std::abs(expected)));
    }
    // Fixed at x = 0; at x = 1 E u' + i w Z u = tau (impedance) or E u' = tau.
    EXPECT_NEAR(std::abs(std::complex<double>(uRe(0.0), uIm(0.0))), 0.0, 1e-15);
    // The end load grows with frequency: parameters 0.4 and 0.25 at w = 1.7 give 0.4 + 1.7 * 0.25
    // = 0.825. Absent entries count as zero, so a list holding only -1 gives -1 at any frequency.
    const double tau = (c.params.size() > 0 ? c.params[0] : 0.0) +
                       c.w * (c.params.size() > 1 ? c.params[1] : 0.0);
    const std::complex<double> slope(firstDifference(uRe, 1.0), firstDifference(uIm, 1.0));
    // For an impedance end the slope alone does not match the load; the term i w sqrt(rho E) u(1)
    // must be added first. With E = 3 and rho = 2 the root is about 2.449.
    std::complex<double> endLoad = c.E * slope;
    if (impedance)
      endLoad += std::complex<double>(0.0, c.w * std::sqrt(c.rho * c.E)) *
                 std::complex<double>(uRe(1.0), uIm(1.0));
    EXPECT_NEAR(endLoad.real(), tau, 1e-7);
    // The prescribed load is real, so the imaginary contributions of slope and impedance term must
    // cancel at the end.
    EXPECT_NEAR(endLoad.imag(), 0.0, 1e-7);
    // The free amplitude is the given one (1 when absent).
    if (impedance)
      EXPECT_NEAR(firstDifference(uRe, 0.0), c.params.size() > 2 ? c.params[2] : 1.0, 1e-8);
    else
      EXPECT_NEAR(firstDifference(uIm, 0.0) / 2.0, c.params.size() > 3 ? c.params[3] : 1.0, 1e-8);

    const double x0 = 0.0, x1 = 1.0;
    SLLoadBoundary left, right;
    EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&x0, 1, c.w, 1, 2), false, left));
    EXPECT_TRUE(left.essential);
    EXPECT_FALSE(left.stress);
    EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&x1, 1, c.w, 1, 3), false, right));
    EXPECT_TRUE(right.stress);
    // An impedance end is marked as both stress and essential, although its essential value is
    // reported as 0 and the load is carried by the stress value. A traction end is marked as
    // stress only.
    EXPECT_EQ(right.essential, impedance);
    EXPECT_DOUBLE_EQ(right.stressRe, tau);
    EXPECT_EQ(right.stressIm, 0.0);
    EXPECT_EQ(right.essentialRe, 0.0);
    // No length check on this bar.
    const double inside = 0.5;
    EXPECT_TRUE(qb::slLoadBoundary(problem, pointAt(&inside, 1, c.w, 1, 3), false, right));
  }
}

TEST(SLLoadCatalogue, DampedBarWithoutLoadFlagsHasAnImpedanceEnd) {
  qb::BarMaterialData material;
  material.hasYoungs = material.hasDensity = true;
  material.youngs = 4.0;
  material.density = 1.0;
  qb::GPDescriptor descriptor;
  descriptor.setFlag(1);
  qb::BarInstantSln bar;
  bar.set(material, {}, {}, 2.0, descriptor);
  EXPECT_TRUE(bar.b_set);
  EXPECT_TRUE(bar.b_impedanceEnd);
  EXPECT_EQ(bar.A, 1.0);
  EXPECT_DOUBLE_EQ(bar.Z, 2.0);
  EXPECT_DOUBLE_EQ(bar.B, -(4.0 / 2.0 / 2.0));
  qb::BarInstantSln given;
  // The first two parameters are zero, as they would be if absent, so the third entry is the only
  // real difference from the bar above.
  given.set(material, {0.0, 0.0, 2.5}, {}, 2.0, descriptor);
  EXPECT_EQ(given.A, 2.5);
}

// ---- load 10431: a point source ----

TEST(SLLoadCatalogue, PointSourceIsSmoothAroundOnePoint) {
  // The same load is asked in two dimensions and in one, because the distance to the point uses as
  // many coordinates as the problem has.
  const SLLoadProblem two = problemOf(10431, nullptr, nullptr, 2);
  const SLLoadProblem one = problemOf(10431, nullptr, nullptr, 1);
  EXPECT_FALSE(qb::slLoadHasExactSolution(10431));
  struct Case {
    double x, y, omega;
  };
  const Case cases[] = {{0.01, 0.015, 3.0},  {0.01, 0.5, 3.0}, {0.3, 0.015, 3.0},
                        {0.11, 0.015, 10.0}, {-0.2, 0.2, 5.0}, {0.05, -0.1, 7.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const double xy[2] = {c.x, c.y};
    const double w2 = c.omega * c.omega;
    // The decay rate is omega squared but never below 36: omega 3 and 5 both give 36, while 7
    // gives 49 and 10 gives 100. The cases lie on both sides of the switch at omega 6.
    const double s = w2 > 36.0 ? w2 : 36.0;
    const double r2 = (c.x - 0.01) * (c.x - 0.01) + (c.y - 0.015) * (c.y - 0.015);
    SLLoadSource f;
    EXPECT_TRUE(qb::slLoadSource(two, pointAt(xy, 2, c.omega, 0), f));
    // The first case lies exactly on the point, where the exponential is 1 and the source takes
    // its extreme value, -9 for omega 3.
    EXPECT_NEAR(f.re, -w2 * std::exp(-s * r2), 1e-14 * w2);
    EXPECT_EQ(f.im, 0.0);
    // The array still holds y, but the point announces one coordinate and the problem one
    // dimension, so y must have no influence.
    EXPECT_TRUE(qb::slLoadSource(one, pointAt(xy, 1, c.omega, 0), f));
    EXPECT_NEAR(f.re, -w2 * std::exp(-s * (c.x - 0.01) * (c.x - 0.01)), 1e-14 * w2);
  }
  // Away from the point, also on the lines through it, the source has decayed.
  const double farOnLine[2] = {0.01, 0.8};
  SLLoadSource f;
  qb::slLoadSource(two, pointAt(farOnLine, 2, 3.0, 0), f);
  // The x distance is zero and the y distance 0.785, so the exponent is -36 * 0.616, about -22,
  // and the source is near 2e-9. A form that decayed only when both coordinates were far away
  // would fail here.
  EXPECT_LT(std::fabs(f.re), 1e-6);
  // Its boundary flags come from the material data only.
  SLLoadBoundary b;
  EXPECT_FALSE(qb::slLoadBoundary(two, pointAt(farOnLine, 2, 3.0, 0, 4), true, b));
  EXPECT_FALSE(b.essential);
  EXPECT_FALSE(b.stress);
}

// ---- loads outside the catalogue ----

TEST(SLLoadCatalogue, UnknownLoadsTakeMaterialFlagsOrHaveNoSource) {
  const double x = 0.5;
  // Three of these numbers sit right beside catalogued loads: 10019 between 10018 and 10020, 10430
  // below 10431, and 19999 below 20000. They would expose a range test that is off by one.
  for (int load : {1, 10019, 10430, 19999}) {
    SCOPED_TRACE(load);
    SLLoadSource f;
    // The value set beforehand shows that a false return also clears the source instead of leaving
    // stale data in it.
    f.re = 7.0;
    EXPECT_FALSE(qb::slLoadSource(problemOf(load), pointAt(&x, 1, 1.0, 0), f));
    EXPECT_EQ(f.re, 0.0);
    SLLoadBoundary b;
    // With true as the bool argument an unknown load returns false and the caller falls back on
    // the material flags. The death test below asks with false, and then the query stops.
    EXPECT_FALSE(qb::slLoadBoundary(problemOf(load), pointAt(&x, 1, 1.0, 0, 5), true, b));
    SLLoadExact u;
    EXPECT_FALSE(qb::slLoadExact(problemOf(load), pointAt(&x, 1, 1.0, 0), u));
    EXPECT_FALSE(qb::slLoadHasExactSolution(load));
    EXPECT_EQ(qb::slLoadExactSlnMode(load), qb::slExactCatalogue);
  }
}

TEST(SLLoadCatalogue, HarmonicLoadsAreMarkedForTheirObjects) {
  for (int load : {8, 18, 20003, 20010}) {
    EXPECT_EQ(qb::slLoadExactSlnMode(load), qb::slExactHarmonic) << load;
    EXPECT_TRUE(qb::slLoadHasExactSolution(load)) << load;
    // Load 8 is the exception: it is marked as harmonic and has an exact solution, yet the
    // catalogue offers no shape for it, and asking for one is fatal.
    EXPECT_EQ(qb::slLoadHasHarmonicShape(load), load != 8) << load;
  }
  EXPECT_FALSE(qb::slLoadHasHarmonicShape(10020));
}

// ---- the harmonic shapes ----

struct ShapeCase {
  const char* name;
  int load;
  std::vector<double> params;
  int dim;
  bool scalarObject;
  bool complexObject;
  // The closed form: component i of the real (part 0) or imaginary (part 1) value at (x, y).
  std::function<double(int part, int i, double x, double y)> u;
};

std::vector<ShapeCase> shapeCases() {
  // Only the first component of the real part is non-zero, so the 2-D vector case also checks that
  // the second component stays zero.
  const auto sine = [](int part, int i, double x, double) {
    return part == 0 && i == 0 ? std::sin(kPi * x) : 0.0;
  };
  // As with the bar, a and b are captured by value because the returned function outlives this
  // call.
  const auto gaussCosine = [](double a, double b) {
    return [a, b](int part, int i, double x, double) {
      return part == 0 && i == 0 ? std::exp(-a * x * x) * std::cos(b * x) : 0.0;
    };
  };
  const auto parabolas1 = [](int part, int, double x, double) {
    return part == 0 ? x * (1.0 - x) : x * (2.0 - x);
  };
  // Each component is linear in x and in y separately, so every Laplacian is zero while the
  // gradient of the divergence is not. The real part has divergence y - x and hence the gradient
  // (-1, 1), which tells the two second-derivative results apart.
  const auto parabolas2 = [](int part, int i, double x, double y) {
    if (part == 0) return i == 0 ? x * y : (1.0 - y) * x;
    return i == 0 ? (1.0 - x) * y : (1.0 - x) * (1.0 - y);
  };
  return {
      {"sine", 18, {}, 1, true, false, sine},
      {"sine, complex object", 18, {}, 1, true, true, sine},
      {"sine, 2-D vector", 18, {}, 2, false, false, sine},
      {"gauss-cosine, defaults 9 and 8", 20010, {}, 1, true, false, gaussCosine(9.0, 8.0)},
      {"gauss-cosine, given", 20010, {2.0, 3.0}, 1, true, false, gaussCosine(2.0, 3.0)},
      {"gauss-cosine, a given", 20010, {4.0}, 1, true, false, gaussCosine(4.0, 8.0)},
      {"parabolas 1-D", 20003, {}, 1, true, true, parabolas1},
      {"parabolas 1-D, real", 20003, {}, 1, true, false, parabolas1},
      {"parabolas 2-D vector", 20003, {}, 2, false, true, parabolas2},
      {"parabolas 2-D scalar", 20003, {}, 2, true, true, parabolas2},
  };
}

// Value against the closed form; gradient by central differences; Laplacian and the gradient of
// the divergence by second differences (the divergence differenced again for the latter).
TEST(SLLoadCatalogue, HarmonicShapesMatchTheirClosedFormsAndDifferences) {
  for (const ShapeCase& c : shapeCases()) {
    SCOPED_TRACE(c.name);
    const SLLoadProblem problem = problemOf(c.load, &c.params, nullptr, c.dim);
    // A scalar object has one component whatever the dimension; a vector object has one per
    // dimension.
    const int n = c.scalarObject ? 1 : c.dim;
    // Two coordinates are passed even for the 1-D shapes, which must ignore the second one.
    for (const auto& at : std::vector<std::vector<double>>{{0.13, 0.6}, {0.5, 0.25}, {0.92, 0.8}}) {
      const double x = at[0], y = at[1];
      SLShapePart re, im;
      qb::slLoadHarmonicShape(problem, at.data(), 2, c.scalarObject, c.complexObject, true, true,
                              re, im);
      // The imaginary part is examined only for a complex object; for a real one nothing is
      // claimed about im.
      const int parts = c.complexObject ? 2 : 1;
      for (int part = 0; part < parts; ++part) {
        const SLShapePart& s = part == 0 ? re : im;
        ASSERT_EQ(s.numComponents, n);
        const auto u = [&](int i, double px, double py) { return c.u(part, i, px, py); };
        const double h = kStep;
        for (int i = 0; i < n; ++i) {
          SCOPED_TRACE("part " + std::to_string(part) + " component " + std::to_string(i));
          EXPECT_NEAR(s.value[i], u(i, x, y), 1e-14);
          const double d[2] = {(u(i, x + h, y) - u(i, x - h, y)) / (2 * h),
                               (u(i, x, y + h) - u(i, x, y - h)) / (2 * h)};
          double lap = (u(i, x + h, y) - 2 * u(i, x, y) + u(i, x - h, y)) / (h * h);
          if (c.dim == 2) lap += (u(i, x, y + h) - 2 * u(i, x, y) + u(i, x, y - h)) / (h * h);
          for (int j = 0; j < c.dim; ++j)
            EXPECT_NEAR(s.gradient[i][j], d[j], 1e-5 * (1.0 + std::fabs(d[j]))) << j;
          EXPECT_NEAR(s.laplacian[i], lap, 2e-4 * (1.0 + std::fabs(lap)));
        }
        // The divergence needs one component per direction. A 1-D scalar qualifies, since both
        // counts are one, but the 2-D scalar case is left out.
        if (n == c.dim) {
          const auto div = [&](double px, double py) {
            double sum = (u(0, px + h, py) - u(0, px - h, py)) / (2 * h);
            if (c.dim == 2) sum += (u(1, px, py + h) - u(1, px, py - h)) / (2 * h);
            return sum;
          };
          // In one dimension the second entry is still computed, but the loop below stops at c.dim
          // and never compares it.
          const double gd[2] = {(div(x + h, y) - div(x - h, y)) / (2 * h),
                                (div(x, y + h) - div(x, y - h)) / (2 * h)};
          for (int j = 0; j < c.dim; ++j)
            EXPECT_NEAR(s.gradDiv[j], gd[j], 2e-4 * (1.0 + std::fabs(gd[j]))) << "gradDiv " << j;
        }
      }
      if (c.complexObject && (c.load == 18 || c.load == 20010)) {
        EXPECT_EQ(im.value[0], 0.0);
        EXPECT_EQ(im.gradient[0][0], 0.0);
      }
    }
  }
}

TEST(SLLoadCatalogue, HarmonicShapeLeavesWhatIsNotAsked) {
  const SLLoadProblem problem = problemOf(18);
  const double x[1] = {0.3};
  SLShapePart re, im;
  // These stale values make the zeros expected below meaningful: what is not asked for is cleared,
  // not left as it was.
  re.gradient[0][0] = 5.0;
  re.laplacian[0] = 5.0;
  qb::slLoadHarmonicShape(problem, x, 1, true, false, false, false, re, im);
  EXPECT_DOUBLE_EQ(re.value[0], std::sin(kPi * 0.3));
  EXPECT_EQ(re.gradient[0][0], 0.0);
  EXPECT_EQ(re.laplacian[0], 0.0);
  // Asking for the gradient alone must not bring the Laplacian with it. The true gradient is pi
  // cos(0.3 pi), about 1.85, so the non-zero check is well away from rounding.
  qb::slLoadHarmonicShape(problem, x, 1, true, false, true, false, re, im);
  EXPECT_NE(re.gradient[0][0], 0.0);
  EXPECT_EQ(re.laplacian[0], 0.0);
}

// ---- no allocation per point ----

TEST(SLLoadCatalogue, PerPointOperationsAllocateNothing) {
  const std::vector<double> params{1.5, -0.7};
  std::vector<qb::BarInstantSln> bars(1);
  qb::BarMaterialData material;
  material.hasYoungs = material.hasDensity = true;
  material.youngs = material.density = 1.0;
  // The sweep asks for instant 0, so the single record must sit at index 0 and be set before the
  // sweep runs.
  bars[0].set(material, {}, {}, 1.0, qb::GPDescriptor{});
  SLLoadProblem damped = problemOf(20002);
  damped.barInstants = &bars;
  const SLLoadProblem problems[] = {problemOf(10013), problemOf(20000, &params), damped,
                                    problemOf(10431, nullptr, nullptr, 2)};
  const SLLoadProblem shapes[] = {problemOf(20003, nullptr, nullptr, 2), problemOf(20010)};
  double sum = 0.0;
  const auto sweep = [&] {
    for (int k = 0; k < 50; ++k) {
      // The first coordinate is only ever 0 or 1, because the bar loads stop at a boundary query
      // in the interior.
      const double xy[2] = {k < 25 ? 0.0 : 1.0, 0.02 * k};
      for (const SLLoadProblem& p : problems) {
        SLLoadBoundary b;
        SLLoadSource f;
        SLLoadExact u;
        if (p.loadNumber != 10431) qb::slLoadBoundary(p, pointAt(xy, 2, 2.0, 0, 2), true, b);
        qb::slLoadSource(p, pointAt(xy, 2, 2.0, 0), f);
        qb::slLoadExact(p, pointAt(xy, 2, 2.0, 0), u);
        // Adding up the results keeps the calls from being dropped as unused; the sum is tested
        // for being finite at the end.
        sum += b.stressRe + f.re + u.re;
      }
      for (const SLLoadProblem& p : shapes) {
        SLShapePart re, im;
        qb::slLoadHarmonicShape(p, xy, 2, false, true, true, true, re, im);
        sum += re.value[0] + im.laplacian[0];
      }
    }
  };
  // One unwatched sweep comes first, so that any allocation made only once, on first use, is not
  // counted as a cost per point.
  sweep();
  const qbtest::AllocationWatch watch;
  sweep();
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

// ---- stops ----

TEST(SLLoadCatalogueDeathTest, BarLoadsStopAtAnInteriorBoundaryPoint) {
  const std::vector<double> params{1.0, 1.0};
  for (int load : {20000, 20001}) {
    // Each value lies just outside, or well outside, the accepted bands: 0.1 against the 0.05 that
    // passes at the left end, and 1 + 2e-5 against the 5e-6 that passes at the right.
    for (double x : {0.5, 0.1, 1.0 + 2e-5}) {
      SLLoadBoundary b;
      QB_EXPECT_FATAL(qb::slLoadBoundary(problemOf(load, &params), pointAt(&x, 1, 1.0, 0), false, b),
                      "Length of the bar must be one");
    }
  }
}

TEST(SLLoadCatalogueDeathTest, UnknownLoadWithoutBoundaryDataStops) {
  const double x = 0.0;
  // Load 10431 has a source but no boundary rule, so it stops here like an unknown load when the
  // bool argument is false.
  for (int load : {10019, 10431, 25000}) {
    SLLoadBoundary b;
    QB_EXPECT_ECHO_THEN_FATAL(
        qb::slLoadBoundary(problemOf(load, nullptr, nullptr, 2), pointAt(&x, 1, 1.0, 0, 7), false,
                           b),
        "loadNumber\t" + std::to_string(load) + "\nfflag\t7\n",
        "Invalid loadNumber for BC of Elliptic problem");
  }
}

TEST(SLLoadCatalogueDeathTest, UnknownLoadFrom20000OnHasNoSource) {
  const double x = 0.5;
  // Unknown loads from 20000 on are fatal for the source query, whereas lower ones such as 19999
  // return false with a zero source. The message names the boundary condition although a source
  // was asked for, and the test fixes that text.
  for (int load : {20004, 29000}) {
    SLLoadSource f;
    QB_EXPECT_ECHO_THEN_FATAL(qb::slLoadSource(problemOf(load), pointAt(&x, 1, 1.0, 0), f),
                              "loadNumber\t" + std::to_string(load) + "\n",
                              "Invalid loadNumber for BC of Elliptic problem");
  }
}

TEST(SLLoadCatalogueDeathTest, DampedBarNeedsItsMaterial) {
  qb::GPDescriptor descriptor;
  descriptor.setFlag(1);
  qb::BarMaterialData noDensity;
  noDensity.hasYoungs = true;
  noDensity.youngs = 2.0;
  qb::BarMaterialData noYoungs;
  noYoungs.hasDensity = true;
  noYoungs.density = 2.0;
  // Marking the density as present without assigning it leaves the material's initial value, which
  // the message must print as 0.000000. This separates a missing density from one that is present
  // but not positive.
  qb::BarMaterialData zeroDensity = noDensity;
  zeroDensity.hasDensity = true;
  qb::BarMaterialData fine = noDensity;
  fine.hasDensity = true;
  fine.density = 1.0;
  qb::BarInstantSln bar;
  QB_EXPECT_FATAL(bar.set(noDensity, {}, {}, 1.0, descriptor),
                  "load 20002: the material of descriptor f1 has no density (property 0)");
  QB_EXPECT_FATAL(bar.set(noYoungs, {}, {}, 1.0, descriptor),
                  "load 20002: the material of descriptor f1 has no Young's modulus (property 2)");
  QB_EXPECT_FATAL(bar.set(zeroDensity, {}, {}, 1.0, descriptor),
                  "load 20002: the material of descriptor f1 has a density that is not positive: "
                  "0.000000");
  // The empty parameter list is acceptable; it is the zero frequency together with the impedance
  // flag 1 that is refused.
  QB_EXPECT_FATAL(bar.set(fine, {}, {1}, 0.0, descriptor),
                  "load 20002 with an impedance end needs a non-zero frequency (descriptor f1)");
  // A traction end at frequency 0 is a static bar and fine.
  bar.set(fine, {1.0}, {0}, 0.0, descriptor);
  EXPECT_DOUBLE_EQ(bar.A, -0.5);
}

TEST(SLLoadCatalogueDeathTest, MisdirectedQueriesStop) {
  const double x = 0.5;
  SLLoadSource f;
  QB_EXPECT_FATAL(qb::slLoadSource(problemOf(18), pointAt(&x, 1, 1.0, 0), f),
                  "solid load 18 takes its boundary values, source and exact solution from its "
                  "harmonic solution");
  SLLoadExact u;
  // The problem carries no bar records at all, so the lookup for instant 3 must stop with a
  // message rather than read past the list.
  QB_EXPECT_FATAL(qb::slLoadExact(problemOf(20002), pointAt(&x, 1, 1.0, 3), u),
                  "load 20002 has no damped-bar record for instant 3");
  SLShapePart re, im;
  QB_EXPECT_FATAL(qb::slLoadHarmonicShape(problemOf(8), &x, 1, true, true, true, true, re, im),
                  "solid load 8 has no harmonic shape");
  const double xyz[3] = {0.1, 0.2, 0.3};
  QB_EXPECT_FATAL(qb::slLoadHarmonicShape(problemOf(20003, nullptr, nullptr, 3), xyz, 3, false,
                                          true, true, true, re, im),
                  "load 20003 has a shape in one and two dimensions only, not in 3");
}

} // namespace
