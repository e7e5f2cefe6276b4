// The solid reference solutions checked against their equations: the standing plane wave against
// rho u_tt = div sigma(u) of the isotropic law, the damped plane wave against
// rho u_tt + d u_t = G lap u, both by finite differences; the fronts and the bar against their
// closed forms and the derivatives of their displacements.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/error/phyreferencesolutions.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;
using Vec = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

SLHarmonicSln solidWave(int probN, int dim, const Vec& f, bool cdWave, int csOption, const Vec& L,
                        double E, double nu, double rho, int planeMode) {
  SLHarmonicSln s;
  s.probN = probN;
  s.set(dim, f, cdWave, csOption, L, E, nu, rho, planeMode, 0.0, 0.0, false);
  return s;
}

struct Fields {
  Vec value, rate, extra;
  Rows gradient;
};

Fields evaluate(const SLHarmonicSln& s, const Vec& x, double t) {
  Fields out;
  s.computeSolution(x, t, out.value, out.rate, out.gradient, out.extra, true, true, true, false);
  return out;
}

Vec displacement(const SLHarmonicSln& s, const Vec& x, double t) { return evaluate(s, x, t).value; }

Vec shifted(Vec x, int i, double h) {
  x[static_cast<std::size_t>(i)] += h;
  return x;
}

// du_i/dx_j by central differences.
double firstDerivative(const std::function<Vec(const Vec&)>& u, const Vec& x, int i, int j,
                       double h) {
  return (u(shifted(x, j, h))[static_cast<std::size_t>(i)] -
          u(shifted(x, j, -h))[static_cast<std::size_t>(i)]) /
         (2 * h);
}

// d2u_i/dx_j dx_k by central differences.
double secondDerivative(const std::function<Vec(const Vec&)>& u, const Vec& x, int i, int j, int k,
                        double h) {
  const std::size_t c = static_cast<std::size_t>(i);
  if (j == k)
    return (u(shifted(x, j, h))[c] - 2 * u(x)[c] + u(shifted(x, j, -h))[c]) / (h * h);
  return (u(shifted(shifted(x, j, h), k, h))[c] - u(shifted(shifted(x, j, h), k, -h))[c] -
          u(shifted(shifted(x, j, -h), k, h))[c] + u(shifted(shifted(x, j, -h), k, -h))[c]) /
         (4 * h * h);
}

// ---- the standing plane wave ----

struct StandingCase {
  const char* name;
  int dim;
  bool cdWave;
  int csOption;
  int planeMode; // -1 default, 1 plane strain, 2 plane stress, 3 3-D
  Vec f;
};

// Lame constants of the isotropic law in the plane mode (plane stress: the reduced lambda).
void lameConstants(double E, double nu, int planeMode, double& lambda, double& mu) {
  mu = E / (2 * (1 + nu));
  lambda = planeMode == 2 ? E * nu / (1 - nu * nu) : E * nu / ((1 + nu) * (1 - 2 * nu));
}

TEST(SolidStandingWave, SatisfiesElastodynamicsWithStrainAndRate) {
  const double E = 2.5, nu = 0.3, rho = 1.5;
  const Vec L = {1.5, 1.5, 1.5};
  const std::vector<StandingCase> cases = {
      {"1-D", 1, true, 0, -1, {2.0}},
      {"2-D dilatational, default plane mode", 2, true, 0, -1, {1.0, 2.0}},
      {"2-D shear, plane strain", 2, false, 0, 1, {2.0, 1.0}},
      {"2-D dilatational, plane stress", 2, true, 0, 2, {1.0, 1.0}},
      {"2-D shear, plane stress", 2, false, 0, 2, {1.0, 2.0}},
      {"3-D dilatational", 3, true, 0, -1, {1.0, 2.0, 1.0}},
      {"3-D shear, option 0", 3, false, 0, 3, {1.0, 1.0, 2.0}},
      {"3-D shear, option 1", 3, false, 1, 3, {2.0, 1.0, 1.0}},
      {"3-D shear, option 2", 3, false, 2, 3, {1.0, 2.0, 1.0}},
  };
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const StandingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SLHarmonicSln s = solidWave(8, c.dim, c.f, c.cdWave, c.csOption, L, E, nu, rho, c.planeMode);
    double lambda = 0, mu = 0;
    lameConstants(E, nu, c.planeMode, lambda, mu);
    const double amplitude = std::max({std::fabs(s.A0), std::fabs(s.A1), std::fabs(s.A2)});
    const double scale = rho * s.alpha * s.alpha * amplitude;
    double largest = 0.0;
    for (int sample = 0; sample < 6; ++sample) {
      Vec x(static_cast<std::size_t>(c.dim));
      for (double& v : x) v = L[0] * unit(random);
      const double t = 2.0 * unit(random);
      const auto atTime = [&s](double time) {
        return [&s, time](const Vec& p) { return displacement(s, p, time); };
      };
      const auto u = atTime(t);
      const Fields here = evaluate(s, x, t);
      const double ht = 1e-4, hx = 1e-3, h1 = 1e-6;
      const Vec later = u(x), plus = atTime(t + ht)(x), minus = atTime(t - ht)(x);
      const Vec plusRate = atTime(t + h1)(x), minusRate = atTime(t - h1)(x);
      for (int i = 0; i < c.dim; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double utt = (plus[k] - 2 * later[k] + minus[k]) / (ht * ht);
        double divSigma = 0.0;
        if (c.dim == 1) {
          divSigma = E * secondDerivative(u, x, 0, 0, 0, hx);
        } else {
          for (int j = 0; j < c.dim; ++j) {
            divSigma += (lambda + mu) * secondDerivative(u, x, j, i, j, hx);
            divSigma += mu * secondDerivative(u, x, i, j, j, hx);
          }
        }
        EXPECT_NEAR(rho * utt, divSigma, 1e-4 * scale) << "component " << i << " sample " << sample;
        largest = std::max(largest, std::fabs(rho * utt));
        EXPECT_NEAR(here.rate[k], (plusRate[k] - minusRate[k]) / (2 * h1), 1e-7 * s.alpha * amplitude);
        for (int j = 0; j < c.dim; ++j) {
          const double sym = 0.5 * (firstDerivative(u, x, i, j, h1) + firstDerivative(u, x, j, i, h1));
          EXPECT_NEAR(here.gradient[k][static_cast<std::size_t>(j)], sym, 1e-7 * s.sqrtM * amplitude)
              << "strain " << i << j;
        }
      }
    }
    // The points were not all at rest: the equation was checked on a moving field.
    EXPECT_GT(largest, 0.05 * scale);
  }
}

TEST(SolidStandingWave, BoundaryValuesAreTheVelocityOnEveryFlag) {
  const SLHarmonicSln s = solidWave(8, 3, {1.0, 2.0, 1.0}, true, 0, {}, 1.0, 0.25, 1.0, -1);
  const Vec x = {0.3, 0.7, 0.2};
  const double t = 0.37, h = 1e-6;
  const Vec plus = displacement(s, x, t + h), minus = displacement(s, x, t - h);
  for (int flag : {0, 1, 2, 3, 4, 5, 10, 20, 100, 200, 1000}) {
    Vec velocity, stress = {7.0};
    std::vector<int> velocityIndex = {9, 9, 9, 9}, stressIndex = {5};
    s.computeBC(flag, x, t, velocity, stress, velocityIndex, stressIndex);
    ASSERT_EQ(velocity.size(), 3u) << flag;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(velocity[i], (plus[i] - minus[i]) / (2 * h), 1e-7 * s.alpha) << flag;
    EXPECT_EQ(velocityIndex, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(stress, Vec{7.0});
    EXPECT_EQ(stressIndex, std::vector<int>{5});
  }
  // One dimension: the boundary list holds the one velocity, whatever the caller passed.
  const SLHarmonicSln bar = solidWave(8, 1, {1.0}, true, 0, {}, 4.0, 0.3, 1.0, -1);
  Vec velocity = {3.0, 3.0}, stress;
  std::vector<int> velocityIndex, stressIndex;
  bar.computeBC(2, {0.25}, 0.1, velocity, stress, velocityIndex, stressIndex);
  // u = sin(2 pi x) sin(alpha t), alpha = 2 pi sqrt(E / rho) = 4 pi.
  EXPECT_NEAR(velocity.at(0), 4 * kPi * std::cos(4 * kPi * 0.1), 1e-12);
  EXPECT_EQ(velocity.size(), 1u);
  EXPECT_EQ(velocityIndex, std::vector<int>{0});
}

TEST(SolidStandingWave, SetUpFromModeNumbers) {
  // Dilatational wave in two dimensions, f = (2, 3) on the unit square.
  const SLHarmonicSln d = solidWave(8, 2, {2.0, 3.0}, true, 0, {1.0, 1.0, 1.0}, 1.0, 0.3, 1.0, -1);
  EXPECT_EQ((Vec{d.A0, d.A1, d.A2}), (Vec{2.0, -3.0, 0.0}));
  EXPECT_NEAR(d.m0, 4 * kPi, 1e-14);
  EXPECT_NEAR(d.m1, 6 * kPi, 1e-14);
  EXPECT_EQ(d.m2, 0.0);
  EXPECT_NEAR(d.sqrtM, 2 * kPi * std::sqrt(13.0), 1e-13);
  // Plane strain: c_d^2 = (1 - nu) E / ((1 + nu)(1 - 2 nu) rho).
  EXPECT_NEAR(d.cd, std::sqrt(0.7 / 0.52), 1e-14);
  EXPECT_NEAR(d.alpha, d.sqrtM * d.cd, 1e-12);
  const SLHarmonicSln s = solidWave(8, 2, {2.0, 3.0}, false, 0, {1.0, 1.0, 1.0}, 1.0, 0.3, 1.0, -1);
  EXPECT_EQ((Vec{s.A0, s.A1}), (Vec{3.0, 2.0}));
  EXPECT_NEAR(s.cs, std::sqrt(1.0 / 2.6), 1e-14);
  EXPECT_NEAR(s.alpha, s.sqrtM * s.cs, 1e-12);

  // Shear option 2 in three dimensions.
  const SLHarmonicSln o2 = solidWave(8, 3, {1.0, 2.0, 3.0}, false, 2, {}, 1.0, 0.3, 1.0, -1);
  EXPECT_EQ((Vec{o2.A0, o2.A1, o2.A2}), (Vec{3.0, -6.0, 5.0}));
  // An unknown shear option keeps the first amplitude only.
  const SLHarmonicSln o7 = solidWave(8, 3, {1.0, 2.0, 3.0}, false, 7, {}, 1.0, 0.3, 1.0, -1);
  EXPECT_EQ((Vec{o7.A0, o7.A1, o7.A2}), (Vec{1.0, 0.0, 0.0}));
  // No mode numbers and no lengths: one wavelength on the unit cube.
  const SLHarmonicSln plain = solidWave(8, 3, {}, true, 0, {}, 1.0, 0.3, 1.0, -1);
  EXPECT_EQ((Vec{plain.f0, plain.f1, plain.f2}), (Vec{1.0, 1.0, 1.0}));
  EXPECT_EQ((Vec{plain.L0, plain.L1, plain.L2}), (Vec{1.0, 1.0, 1.0}));
  EXPECT_NEAR(plain.sqrtM, 2 * kPi * std::sqrt(3.0), 1e-13);
  // The default plane mode of each dimension: the bar, plane strain, three dimensions.
  const double E = 2.0, nu = 0.25, rho = 0.5;
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  EXPECT_NEAR(solidWave(8, 1, {}, true, 0, {}, E, nu, rho, -1).cd, std::sqrt(E / rho), 1e-14);
  EXPECT_NEAR(solidWave(8, 2, {}, true, 0, {}, E, nu, rho, -1).cd,
              std::sqrt((lambda + 2 * mu) / rho), 1e-14);
  EXPECT_NEAR(solidWave(8, 3, {}, true, 0, {}, E, nu, rho, -1).cd,
              std::sqrt((lambda + 2 * mu) / rho), 1e-14);
  // One dimension: the amplitude (1, 0, 0) whatever the mode numbers.
  const SLHarmonicSln one = solidWave(8, 1, {3.0, 2.0}, true, 0, {2.0, 5.0, 7.0}, E, nu, rho, -1);
  EXPECT_EQ((Vec{one.A0, one.A1, one.A2}), (Vec{1.0, 0.0, 0.0}));
  EXPECT_NEAR(one.m0, 3 * kPi, 1e-14);
  // A dimension of 0 keeps the stored one.
  SLHarmonicSln kept;
  kept.probN = 8;
  kept.dim = 2;
  kept.set(0, {}, true, 0, {}, 1.0, 0.3, 1.0, -1, 0.0, 0.0, false);
  EXPECT_EQ(kept.dim, 2);
}

TEST(SolidStandingWave, UnequalLengthsAndUnknownProblemsStop) {
  using qbtest::stopMessageOf;
  EXPECT_EQ(stopMessageOf([] { solidWave(8, 2, {1.0, 1.0}, true, 0, {1.0, 2.0, 1.0}, 1, 0.3, 1, -1); }),
            "the standing plane wave needs equal box lengths, given L0 = 1, L1 = 2\n");
  EXPECT_EQ(stopMessageOf([] { solidWave(8, 3, {}, true, 0, {1.0, 1.0, 1.5}, 1, 0.3, 1, -1); }),
            "the standing plane wave needs equal box lengths, given L0 = 1, L1 = 1, L2 = 1.5\n");
  // Lengths equal to round-off pass; in two dimensions the third length is not used.
  EXPECT_EQ(stopMessageOf([] { solidWave(8, 2, {}, true, 0, {1.0, 1.0 + 1e-14, 9.0}, 1, 0.3, 1, -1); }),
            "(no stop)");
  EXPECT_EQ(stopMessageOf([] { solidWave(8, 1, {}, true, 0, {1.0, 2.0, 3.0}, 1, 0.3, 1, -1); }),
            "(no stop)");
  QB_EXPECT_FATAL(solidWave(5, 2, {}, true, 0, {}, 1, 0.3, 1, -1), "invalid problemNumber\n");
  QB_EXPECT_FATAL(solidWave(8, 2, {}, true, 0, {2.0, 1.0, 1.0}, 1, 0.3, 1, -1),
                  "the standing plane wave needs equal box lengths, given L0 = 2, L1 = 1\n");
  // A dimension the standing wave has no form for.
  SLHarmonicSln four;
  four.probN = 8;
  four.dim = 4;
  Fields out;
  EXPECT_EQ(stopMessageOf([&] {
              four.computeSolution({0, 0, 0, 0}, 0.1, out.value, out.rate, out.gradient, out.extra,
                                   true, true, true, false);
            }),
            "should not get to this point of the function\n");
  SLHarmonicSln unknown;
  unknown.probN = 3;
  EXPECT_EQ(stopMessageOf([&] {
              unknown.computeSolution({0}, 0.1, out.value, out.rate, out.gradient, out.extra, true,
                                      true, true, false);
            }),
            "should not get to this point of the function\n");
}

TEST(SolidStandingWave, ThreeDimensionalEvaluationAllocatesNothing) {
  const SLHarmonicSln s = solidWave(8, 3, {1.0, 2.0, 1.0}, true, 0, {}, 1.0, 0.3, 1.0, -1);
  Fields out;
  const Vec x = {0.1, 0.2, 0.3};
  s.computeSolution(x, 0.1, out.value, out.rate, out.gradient, out.extra, true, true, true, true);
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 100; ++i)
    s.computeSolution(x, 0.01 * i, out.value, out.rate, out.gradient, out.extra, true, true, true,
                      true);
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(out.extra.size(), 3u);
}

// The same bits of every output, value for value.
bool sameBits(const Vec& a, const Vec& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
bool sameBits(const Fields& a, const Fields& b) {
  if (!sameBits(a.value, b.value) || !sameBits(a.rate, b.rate) ||
      a.gradient.size() != b.gradient.size())
    return false;
  for (std::size_t i = 0; i < a.gradient.size(); ++i)
    if (!sameBits(a.gradient[i], b.gradient[i])) return false;
  return true;
}

TEST(SolidStandingWave, PointsSharingATimeOrCoordinateGetTheValuesOfAFreshEvaluation) {
  // Consecutive points that share the time or some coordinates, down to a zero of either sign:
  // each must give, bit for bit, what it gives after a point that shares nothing with it.
  struct Point {
    double t;
    Vec x;
  };
  for (int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    const SLHarmonicSln s = solidWave(8, dim, dim == 2 ? Vec{1.0, 2.0} : Vec{1.0, 2.0, 1.0},
                                      false, 0, {}, 1.3, 0.3, 1.1, -1);
    const auto at = [dim](double t, double x0, double x1, double x2) {
      Vec x{x0, x1, x2};
      x.resize(static_cast<std::size_t>(dim));
      return Point{t, x};
    };
    const std::vector<Point> points = {
        at(0.2, 0.1, 0.3, 0.6),   at(0.2, 0.4, 0.3, 0.6),  // same t, x1, x2
        at(0.2, 0.4, 0.7, 0.6),                            // same t, x0, x2
        at(0.5, 0.4, 0.7, 0.6),                            // same coordinates
        at(0.5, 0.4, 0.7, 0.2),                            // same t, x0, x1
        at(0.5, 0.0, 0.1, 0.3),   at(0.5, -0.0, 0.1, 0.3), // x0 of both signs
        at(0.5, 0.25, 0.0, 0.3),  at(0.5, 0.25, -0.0, 0.3),
        at(0.5, 0.25, 0.1, 0.0),  at(0.5, 0.25, 0.1, -0.0),
        at(0.0, 0.25, 0.1, 0.3),  at(-0.0, 0.25, 0.1, 0.3), // t of both signs
    };
    const Point unrelated = at(0.31415, 0.123456, 0.654321, 0.777);
    std::vector<Fields> chained;
    for (const Point& p : points) chained.push_back(evaluate(s, p.x, p.t));
    for (std::size_t k = 0; k < points.size(); ++k) {
      SCOPED_TRACE(k);
      evaluate(s, unrelated.x, unrelated.t);
      const Fields fresh = evaluate(s, points[k].x, points[k].t);
      EXPECT_TRUE(sameBits(chained[k], fresh));
    }
    // The signed zeros reach the displacement: a value equal but of the other sign would show.
    EXPECT_NE(std::signbit(chained[5].value[0]), std::signbit(chained[6].value[0]));
    EXPECT_NE(std::signbit(chained[11].value[0]), std::signbit(chained[12].value[0]));
  }
}

// ---- the damped plane wave ----

struct DampedCase {
  const char* name;
  int dim;
  double d;
  bool lower;
  int regime;
};

TEST(DampedPlaneWave, SatisfiesTheDampedWaveEquationInEveryRegime) {
  const double rho = 1.5, G = 2.0, k = 2 * kPi;
  const double omega0 = k * std::sqrt(G / rho);
  const std::vector<DampedCase> cases = {
      {"undamped, 1-D", 1, 0.0, false, 0},
      {"under-damped, 2-D", 2, 3.0, false, 1},
      {"critical, 3-D", 3, 2 * rho * omega0, false, 2},
      {"over-damped, faster decay, 2-D", 2, 4 * rho * omega0, false, 3},
      {"over-damped, slower decay, 3-D", 3, 4 * rho * omega0, true, 3},
  };
  for (const DampedCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool cosine : {true, false}) {
      dampedWaveExactSln w;
      w.spaceDim = c.dim;
      w.rho = rho;
      w.d = c.d;
      w.G = G;
      w.k = k;
      w.useCosSln = cosine;
      w.useLowerDampedSln = c.lower;
      // An oblique unit direction.
      const Vec directions[3] = {{1.0}, {0.6, 0.8}, {2.0 / 3, -1.0 / 3, 2.0 / 3}};
      w.n = directions[c.dim - 1];
      w.setup();
      ASSERT_EQ(w.regime, c.regime);
      const auto u = [&w](const Vec& x, double t) {
        double value = 0, rate = 0;
        Vec g;
        w.evaluate(x, t, value, rate, g, false);
        return value;
      };
      const double scale = rho * omega0 * omega0 + c.d * omega0 + G * k * k;
      for (const double t : {0.05, 0.2, 0.45}) {
        const Vec x = Vec{0.31, 0.12, 0.77};
        Vec p(x.begin(), x.begin() + c.dim);
        double value = 0, rate = 0;
        Vec gradient;
        w.evaluate(p, t, value, rate, gradient, true);
        const double ht = 1e-4, hx = 1e-3, h1 = 1e-6;
        const double utt = (u(p, t + ht) - 2 * value + u(p, t - ht)) / (ht * ht);
        double lap = 0;
        for (int j = 0; j < c.dim; ++j)
          lap += (u(shifted(p, j, hx), t) - 2 * value + u(shifted(p, j, -hx), t)) / (hx * hx);
        const double ut = (u(p, t + h1) - u(p, t - h1)) / (2 * h1);
        const double decay = std::exp(w.lambda * t);
        EXPECT_NEAR(rho * utt + c.d * ut, G * lap, 1e-4 * scale * decay) << t;
        EXPECT_NEAR(rate, ut, 1e-7 * omega0 * 4) << t;
        ASSERT_EQ(gradient.size(), static_cast<std::size_t>(c.dim));
        for (int j = 0; j < c.dim; ++j)
          EXPECT_NEAR(gradient[static_cast<std::size_t>(j)],
                      (u(shifted(p, j, h1), t) - u(shifted(p, j, -h1), t)) / (2 * h1), 1e-7 * k)
              << t;
      }
    }
  }
}

TEST(DampedPlaneWave, ClosedFormsOfTheRegimes) {
  const double rho = 2.0, G = 8.0, k = 3.0; // speed 2, omega0 6
  dampedWaveExactSln w;
  w.spaceDim = 2;
  w.rho = rho;
  w.G = G;
  w.k = k;
  w.n = {0.6, 0.8};
  const Vec x = {0.4, 0.3};
  const double s = 0.6 * 0.4 + 0.8 * 0.3;
  double value = 0, rate = 0;
  Vec g;
  // Undamped: cos(k n.x - omega0 t).
  w.d = 0.0;
  w.setup();
  w.evaluate(x, 0.7, value, rate, g, false);
  EXPECT_NEAR(value, std::cos(k * s - 6.0 * 0.7), 1e-14);
  // Critical: cos(k n.x) exp(-beta t), beta = d / (2 rho) = omega0.
  w.d = 2 * rho * 6.0;
  w.setup();
  EXPECT_EQ(w.regime, 2);
  w.evaluate(x, 0.7, value, rate, g, false);
  EXPECT_NEAR(value, std::cos(k * s) * std::exp(-6.0 * 0.7), 1e-14);
  // Over-damped with the slower decay: -beta + sqrt(beta^2 - omega0^2).
  w.d = 2 * rho * 10.0;
  w.useLowerDampedSln = true;
  w.setup();
  EXPECT_NEAR(w.lambda, -10.0 + 8.0, 1e-13);
  w.useLowerDampedSln = false;
  w.setup();
  EXPECT_NEAR(w.lambda, -18.0, 1e-13);
  // A zero wave number is over-damped for any damping.
  w.k = 0.0;
  w.d = 1.0;
  w.useLowerDampedSln = true;
  w.setup();
  EXPECT_EQ(w.regime, 3);
  EXPECT_EQ(w.lambda, 0.0);
  w.useLowerDampedSln = false;
  w.setup();
  EXPECT_NEAR(w.lambda, -2 * 0.25, 1e-15);
}

TEST(DampedPlaneWave, ScalarSolidSettingUsesIt) {
  SLHarmonicSln s;
  s.probN = 8;
  // G = 2, rho 0.5: speed 2; k = 2 pi f0 = 4 pi; damping 1: beta 1.
  s.set(2, {2.0}, true, 0, {}, 9.0, 0.3, 0.5, -1, 1.0, 2.0, true);
  EXPECT_TRUE(s.useDampedWave);
  EXPECT_EQ(s.dampedWave.spaceDim, 2);
  EXPECT_NEAR(s.dampedWave.k, 4 * kPi, 1e-14);
  ASSERT_EQ(s.dampedWave.n.size(), 2u);
  EXPECT_NEAR(s.dampedWave.n[0], std::sqrt(0.5), 1e-15);
  EXPECT_EQ(s.dampedWave.regime, 1);
  EXPECT_NEAR(s.cd, 2.0, 1e-15);
  EXPECT_EQ(s.cs, s.cd);
  const double omega0 = 8 * kPi;
  EXPECT_NEAR(s.alpha, std::sqrt(omega0 * omega0 - 1.0), 1e-12);
  // One value, one rate and one gradient row, equal to the wave's own.
  Fields out;
  const Vec x = {0.2, 0.6};
  s.computeSolution(x, 0.3, out.value, out.rate, out.gradient, out.extra, true, true, true, true);
  double value = 0, rate = 0;
  Vec g;
  s.dampedWave.evaluate(x, 0.3, value, rate, g, true);
  EXPECT_EQ(out.value, Vec{value});
  EXPECT_EQ(out.rate, Vec{rate});
  ASSERT_EQ(out.gradient.size(), 1u);
  EXPECT_EQ(out.gradient[0], g);
  EXPECT_EQ(out.extra.size(), 2u);
  // The closed form: exp(-t) cos(4 pi n.x - alpha t).
  const double s0 = std::sqrt(0.5) * (0.2 + 0.6);
  EXPECT_NEAR(value, std::exp(-0.3) * std::cos(4 * kPi * s0 - s.alpha * 0.3), 1e-13);
  // A negative mode number gives one wavelength; each dimension its own direction.
  SLHarmonicSln neg;
  neg.probN = 8;
  neg.set(3, {-2.0}, true, 0, {}, 1, 0.3, 1, -1, 0.0, 1.0, true);
  EXPECT_NEAR(neg.dampedWave.k, 2 * kPi, 1e-14);
  EXPECT_EQ(neg.dampedWave.n, Vec(3, 1.0 / std::sqrt(3.0)));
  SLHarmonicSln one;
  one.probN = 8;
  one.set(1, {}, true, 0, {}, 1, 0.3, 1, -1, 0.0, 1.0, true);
  EXPECT_EQ(one.dampedWave.n, Vec{1.0});
}

// ---- plane fronts ----

SLHarmonicSln fronts(int dim, double cdTarget) {
  // nu = 0 in plane strain and three dimensions: c_d = sqrt(E / rho).
  return solidWave(18, dim, {}, true, 0, {}, cdTarget * cdTarget, 0.0, 1.0, -1);
}

TEST(SolidPlaneFronts, ValuesPerZoneAgainstTheFronts) {
  const SLHarmonicSln s = fronts(2, 1.0);
  EXPECT_EQ((Vec{s.A0, s.A1, s.A2}), (Vec{1.0, 1.0, 1.0}));
  EXPECT_TRUE(s.b_cdWave);
  Fields out;
  // The front along x_1 has passed (tau 0.1), the one along x_0 not yet (tau -0.3).
  EXPECT_FALSE(s.computeSolution({0.5, 0.9}, 0.2, out.value, out.rate, out.gradient, out.extra,
                                 true, true, true, false));
  EXPECT_EQ(out.rate, (Vec{0.0, 1.0}));
  EXPECT_NEAR(out.value[1], 0.1, 1e-15);
  EXPECT_EQ(out.value[0], 0.0);
  EXPECT_EQ(out.gradient, (Rows{{0.0, 0.0}, {0.0, 1.0}}));
  EXPECT_TRUE(s.computeSolution({0.5, 0.5}, 0.2, out.value, out.rate, out.gradient, out.extra,
                                true, true, true, false));
  EXPECT_EQ(out.value, (Vec{0.0, 0.0}));

  // In three dimensions with c_d 2: u_i = max(t - (1 - x_i) / c_d, 0), by finite differences away
  // from the fronts.
  const SLHarmonicSln s3 = fronts(3, 2.0);
  const auto u = [&s3](const Vec& x, double t) { return displacement(s3, x, t); };
  const double h = 1e-6;
  for (const Vec& x : {Vec{0.1, 0.5, 0.9}, Vec{0.83, 0.3, 0.62}, Vec{0.95, 0.95, 0.2}}) {
    for (const double t : {0.1, 0.3, 0.47}) {
      const Fields f = evaluate(s3, x, t);
      bool reached = false;
      for (int i = 0; i < 3; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double tau = t - (1 - x[k]) / 2.0;
        ASSERT_GT(std::fabs(tau), 10 * h);
        reached = reached || tau >= 0;
        EXPECT_NEAR(f.value[k], std::max(tau, 0.0), 1e-15);
        EXPECT_NEAR(f.rate[k], (u(x, t + h)[k] - u(x, t - h)[k]) / (2 * h), 1e-8);
        EXPECT_NEAR(f.gradient[k][k], (u(shifted(x, i, h), t)[k] - u(shifted(x, i, -h), t)[k]) / (2 * h),
                    1e-8);
      }
      Fields again;
      EXPECT_EQ(s3.computeSolution(x, t, again.value, again.rate, again.gradient, again.extra, true,
                                   true, true, false),
                !reached);
    }
  }
  // The rate is sized even when not asked for; the value and the strain only when asked.
  Fields only;
  s3.computeSolution({0.9, 0.9, 0.9}, 0.1, only.value, only.rate, only.gradient, only.extra, false,
                     false, false, false);
  EXPECT_EQ(only.rate, (Vec{1.0, 1.0, 1.0}));
  EXPECT_TRUE(only.value.empty());
  EXPECT_TRUE(only.gradient.empty());
}

// A strain held from an earlier point (of the size or not, behind a front or not) is rewritten
// whole: it equals the fronts' closed form, zero off the diagonal and where no front has passed.
TEST(SolidPlaneFronts, AHeldStrainIsRewrittenWhole) {
  const SLHarmonicSln s = fronts(3, 2.0);
  const Rows stale{{7.0, -3.0, 5.0}, {2.0, 9.0, -1.0}, {4.0, 6.0, 8.0}};
  struct Case {
    Rows held;
    Vec x;
    double t;
  };
  const Case cases[] = {
      {stale, {0.1, 0.5, 0.9}, 0.1},           // only the front along x_2 has passed
      {stale, {0.5, 0.5, 0.5}, 0.1},           // no front has passed
      {{{1.0, 2.0}, {3.0}}, {0.95, 0.95, 0.2}, 0.3},
      {{}, {0.83, 0.3, 0.62}, 0.47},
  };
  for (const Case& c : cases) {
    Fields out;
    out.gradient = c.held;
    s.computeSolution(c.x, c.t, out.value, out.rate, out.gradient, out.extra, true, true, true,
                      false);
    Rows expected(3, Vec(3, 0.0));
    for (std::size_t k = 0; k < 3; ++k)
      if (c.t - (1.0 - c.x[k]) / 2.0 >= 0.0) expected[k][k] = 1.0 / 2.0;
    EXPECT_EQ(out.gradient, expected);
  }
}

TEST(SolidPlaneFronts, BoundaryValuesByFlag) {
  struct Case {
    int dim, flag;
    double velocity; // velocityValues[0]; A = (1, 1, 1), so the front faces give 1
  };
  const std::vector<Case> cases = {{1, 2, 0}, {1, 3, 1},  {2, 2, 0},   {2, 5, 0},   {2, 3, 1},
                                   {2, 4, 1}, {3, 1, 0},  {3, 10, 0},  {3, 100, 0}, {3, 200, 1},
                                   {3, 20, 1}, {3, 2, 1}};
  for (const Case& c : cases) {
    SLHarmonicSln s = fronts(c.dim, 1.0);
    // Distinct front velocities show which face gives which.
    s.A0 = 3.0;
    s.A1 = 5.0;
    s.A2 = 7.0;
    const double expected =
        c.velocity == 0 ? 0.0
                        : (c.flag == 3 || c.flag == 200 ? 3.0 : (c.flag == 4 || c.flag == 20 ? 5.0 : 7.0));
    Vec velocity, stress;
    std::vector<int> velocityIndex, stressIndex;
    s.computeBC(c.flag, Vec(static_cast<std::size_t>(c.dim), 0.5), 0.3, velocity, stress,
                velocityIndex, stressIndex);
    Vec expectedVelocity(static_cast<std::size_t>(c.dim), 0.0);
    expectedVelocity[0] = expected;
    EXPECT_EQ(velocity, expectedVelocity) << c.dim << " " << c.flag;
    EXPECT_EQ(stress, Vec(static_cast<std::size_t>(c.dim), 0.0));
    EXPECT_EQ(velocityIndex, std::vector<int>{0});
    std::vector<int> rest;
    for (int i = 1; i < c.dim; ++i) rest.push_back(i);
    EXPECT_EQ(stressIndex, rest);
  }
  for (const auto& bad : std::vector<std::pair<int, int>>{{1, 4}, {2, 1}, {3, 3}, {3, 0}}) {
    const SLHarmonicSln s = fronts(bad.first, 1.0);
    Vec velocity, stress;
    std::vector<int> velocityIndex, stressIndex;
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                s.computeBC(bad.second, Vec(static_cast<std::size_t>(bad.first), 0.5), 0.3,
                            velocity, stress, velocityIndex, stressIndex);
              }),
              "invalid boundaryFlag\n")
        << bad.first << " " << bad.second;
  }
  const SLHarmonicSln s = fronts(3, 1.0);
  Vec velocity, stress;
  std::vector<int> velocityIndex, stressIndex;
  QB_EXPECT_FATAL(s.computeBC(3, {0.5, 0.5, 0.5}, 0.3, velocity, stress, velocityIndex, stressIndex),
                  "invalid boundaryFlag\n");
}

// ---- the two-medium bar ----

TEST(SolidTwoMediumBar, ValuesPerZoneAgainstTheBar) {
  SLHarmonicSln s;
  s.probN = 11;
  s.dim = 2;
  // Left E 1, right E 0.1, both of density 1; the interface at 0.5.
  s.bar.setSolidMaterials(1.0, 1.0, 0.1, 1.0);
  const double ZL = 1.0, ZR = std::sqrt(0.1);
  const double transmitted = -2.0 / (ZL + ZR);
  struct Sample {
    const char* zone;
    double x, t;
    double velocity, strain;
  };
  const std::vector<Sample> samples = {
      {"left, before the front", 0.3, 0.2, 0.0, 0.0},
      {"left, behind the incident front", 0.3, 0.5, -1.0 / ZL, 1.0},
      {"left, behind the reflected front", 0.45, 0.6, transmitted, 2 * ZR / (ZL + ZR)},
      {"right, before the transmitted front", 0.7, 0.55, 0.0, 0.0},
      {"right, behind the transmitted front", 0.55, 0.9, transmitted, 2 * ZR / (ZL + ZR) / 0.1},
  };
  const auto u = [&s](double x, double t) { return displacement(s, {x, 0.5}, t)[0]; };
  const double h = 1e-7;
  for (const Sample& p : samples) {
    SCOPED_TRACE(p.zone);
    Fields f;
    EXPECT_FALSE(s.computeSolution({p.x, 0.5}, p.t, f.value, f.rate, f.gradient, f.extra, true,
                                   true, true, true));
    ASSERT_EQ(f.value.size(), 2u);
    EXPECT_EQ(f.value[1], 0.0);
    EXPECT_NEAR(f.rate[0], p.velocity, 1e-14);
    EXPECT_EQ(f.rate[1], 0.0);
    EXPECT_EQ(f.gradient, (Rows{{p.strain, 0.0}, {0.0, 0.0}}));
    EXPECT_EQ(f.extra, (Vec{0.0, 0.0}));
    // The displacement's rate is the velocity and its slope the strain.
    EXPECT_NEAR((u(p.x, p.t + h) - u(p.x, p.t - h)) / (2 * h), p.velocity, 1e-7);
    EXPECT_NEAR((u(p.x + h, p.t) - u(p.x - h, p.t)) / (2 * h), p.strain, 1e-6);
  }
  // Continuous across the interface.
  EXPECT_NEAR(u(0.5 - 1e-12, 0.9), u(0.5, 0.9), 1e-10);
  EXPECT_GT(std::fabs(u(0.5, 0.9)), 0.1);
  // An electromagnetic bar keeps its own component count.
  s.bar.dim = 3;
  EXPECT_EQ(evaluate(s, {0.3, 0.5}, 0.5).value.size(), 3u);
}

TEST(SolidTwoMediumBar, BoundaryValuesByFlag) {
  SLHarmonicSln s;
  s.probN = 11;
  s.dim = 3;
  struct Case {
    int flag;
    std::vector<int> velocityIndex, stressIndex;
    Vec stress;
  };
  for (const Case& c : std::vector<Case>{{4, {1, 2}, {0}, {1, 0, 0}},
                                         {5, {1, 2}, {0}, {0, 0, 0}},
                                         {1, {0}, {1, 2}, {0, 0, 0}},
                                         {2, {0}, {1, 2}, {0, 0, 0}}}) {
    Vec velocity = {4.0}, stress = {4.0};
    std::vector<int> velocityIndex = {9}, stressIndex = {9};
    s.computeBC(c.flag, {0.0, 0.0, 0.0}, 0.1, velocity, stress, velocityIndex, stressIndex);
    EXPECT_EQ(velocity, Vec(3, 0.0)) << c.flag;
    EXPECT_EQ(stress, c.stress) << c.flag;
    EXPECT_EQ(velocityIndex, c.velocityIndex) << c.flag;
    EXPECT_EQ(stressIndex, c.stressIndex) << c.flag;
  }
  // In two dimensions the loaded end prescribes the traction (1, 0) and the transverse velocity.
  s.dim = 2;
  Vec velocity, stress;
  std::vector<int> velocityIndex, stressIndex;
  s.computeBC(4, {0.0, 0.0}, 0.1, velocity, stress, velocityIndex, stressIndex);
  EXPECT_EQ(velocityIndex, std::vector<int>{1});
  EXPECT_EQ(stressIndex, std::vector<int>{0});
  EXPECT_EQ(stress, (Vec{1.0, 0.0}));
  // The set-up of problem 11 leaves the block's material to the bar.
  SLHarmonicSln set;
  set.probN = 11;
  set.set(2, {}, true, 0, {}, 5.0, 0.1, 2.0, -1, 0.0, 3.0, true);
  EXPECT_TRUE(set.useDampedWave);
  EXPECT_EQ(set.E, 1.0);
  EXPECT_EQ(set.dim, 0);
}

}  // namespace
