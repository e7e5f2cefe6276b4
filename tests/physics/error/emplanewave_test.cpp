// The electromagnetic plane wave against independent truth: dispersion relations solved here by a
// separate root finder, fields against closed forms and against the partial differential
// equations the waves must satisfy (finite differences in space and time), time-harmonic fields
// against Maxwell's equations with curls taken by central differences.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "physics/error/emexact.h"
#include "physics/error/phyreferencesolutions.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using Vec = std::vector<double>;
using V3 = std::array<double, 3>;
using Cx = std::complex<double>;

const double pi = std::acos(-1.0);

// ---- dispersion ----

// All roots of c0 x^n + ... + cn by simultaneous (Durand-Kerner) iteration, independent of the
// closed forms the program uses.
std::vector<Cx> rootsByIteration(const Vec& c) {
  const std::size_t n = c.size() - 1;
  std::vector<Cx> z(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = std::pow(Cx(0.4, 0.9), static_cast<double>(i));
  const auto p = [&](Cx x) {
    Cx v = 0.0;
    for (double ci : c) v = v * x + ci / c[0];
    return v;
  };
  for (int it = 0; it < 2000; ++it) {
    for (std::size_t i = 0; i < n; ++i) {
      Cx d = 1.0;
      for (std::size_t j = 0; j < n; ++j)
        if (j != i) d *= z[i] - z[j];
      z[i] -= p(z[i]) / d;
    }
  }
  return z;
}

struct DispersionCase {
  const char* name;
  int dispT;
  double k, ap, dp;
  Vec polynomial; // in r = i w, highest power first
};

// The frequency the relation must choose from the roots r of its polynomial: w = -i r qualifies
// when Re w >= 0 and Im w >= 0; the first qualifying one is taken unless a later travelling one
// (Re w > 0) decays more slowly. A real root of a cubic comes first in the root finder's order.
Cx expectedFrequency(const Vec& polynomial) {
  std::vector<Cx> roots = rootsByIteration(polynomial);
  std::stable_partition(roots.begin(), roots.end(),
                        [](Cx r) { return std::fabs(r.imag()) < 1e-9; });
  bool found = false;
  Cx first, chosen;
  for (Cx r : roots) {
    if (std::fabs(r.imag()) < 1e-9) r = {r.real(), 0.0};
    const Cx w(r.imag(), -r.real());
    if (w.real() < 0.0 || w.imag() < -1e-9) continue;
    if (!found) {
      found = true;
      first = chosen = w;
    } else if (w.real() > 1e-6 && w.imag() < first.imag()) {
      chosen = w;
    }
  }
  EXPECT_TRUE(found);
  return chosen;
}

EMDispersion dispersionOf(int dispT, double k, double ap = 1.0, double dp = 1.0,
                          double muSigma = 0.0) {
  EMDispersion d;
  d.dispT = dispT;
  d.kp = {k, 0.0};
  d.ap = ap;
  d.dp = dp;
  d.muSigma = muSigma;
  return d;
}

void expectComplexNear(Cx expected, Cx actual, double tol, const std::string& what) {
  EXPECT_NEAR(expected.real(), actual.real(), tol) << what;
  EXPECT_NEAR(expected.imag(), actual.imag(), tol) << what;
}

TEST(EMDispersion, ClosedFormCasesAtKPi) {
  EMDispersion none = dispersionOf(0, pi);
  none.solve();
  expectComplexNear({pi, 0.0}, none.wp, 1e-15, "no dispersion: w");
  expectComplexNear({1.0, 0.0}, none.cp, 1e-15, "no dispersion: c");

  // r^2 + r + pi^2 = 0: r = -1/2 +- i sqrt(4 pi^2 - 1) / 2; only w = -i r with Re w >= 0 stays.
  EMDispersion conduction = dispersionOf(1, pi);
  conduction.solve();
  const Cx w(std::sqrt(4.0 * pi * pi - 1.0) / 2.0, 0.5);
  expectComplexNear(w, conduction.wp, 1e-13, "conductivity: w");
  expectComplexNear(w / pi, conduction.cp, 1e-13, "conductivity: c");

  EMDispersion diffusive = dispersionOf(2, pi, 1.0, 1.0, 2.0);
  diffusive.solve();
  expectComplexNear({0.0, pi * pi / 2.0}, diffusive.wp, 1e-14, "diffusive: w");
  expectComplexNear({1.0, 0.0}, diffusive.cp, 1e-15, "diffusive: c");
}

TEST(EMDispersion, DebyeDrudeAndLorentzAgainstTheRootsOfTheirPolynomials) {
  const auto debye = [](double k, double ap) {
    return Vec{ap, 1.0, k * k, k * k};
  };
  const auto drude = [](double k, double dp) {
    return Vec{1.0, dp, k * k + 1.0, k * k * dp};
  };
  const auto lorentz = [](double k, double ap, double dp) {
    return Vec{ap, ap * dp, k * k + 1.0, k * k * dp, k * k};
  };
  const std::vector<DispersionCase> cases = {
      // The travelling root decays more slowly than the purely decaying one.
      {"Debye, travelling", 3, pi, 0.5, 1.0, debye(pi, 0.5)},
      // The purely decaying (real) root comes first and decays more slowly: it stays.
      {"Debye, decaying root first", 3, 2.0, 0.2, 1.0, debye(2.0, 0.2)},
      {"Drude", 4, 2.0, 1.0, 0.3, drude(2.0, 0.3)},
      {"Drude, strong collisions", 4, pi, 1.0, 2.0, drude(pi, 2.0)},
      // Two travelling roots: the less damped one.
      {"Lorentz, two travelling roots", 5, 2.0, 0.5, 1.0, lorentz(2.0, 0.5, 1.0)},
      // A growing travelling root is refused.
      {"Lorentz, one growing root", 5, 1.5, 2.0, 0.4, lorentz(1.5, 2.0, 0.4)},
  };
  for (const DispersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EMDispersion d = dispersionOf(c.dispT, c.k, c.ap, c.dp);
    d.solve();
    const Cx w = expectedFrequency(c.polynomial);
    expectComplexNear(w, d.wp, 1e-9 * (1.0 + std::abs(w)), "w");
    expectComplexNear(w / c.k, d.cp, 1e-9 * (1.0 + std::abs(w)), "c");
    // The chosen frequency solves its relation: p(i w) = 0.
    Cx p = 0.0;
    for (double ci : c.polynomial) p = p * Cx(0.0, 1.0) * d.wp + ci;
    EXPECT_LT(std::abs(p), 1e-9 * (1.0 + std::pow(std::abs(d.wp), 4.0)));
  }
}

TEST(EMDispersionDeathTest, NoQualifyingRootAndUnknownCasesStop) {
  // r^3 - r^2 + (pi^2 + 1) r - pi^2: every root has a positive real part, so every w grows.
  for (const Cx& r : rootsByIteration({1.0, -1.0, pi * pi + 1.0, -pi * pi}))
    ASSERT_GT(r.real(), 1e-3);
  EMDispersion growing = dispersionOf(4, pi, 1.0, -1.0);
  QB_EXPECT_FATAL(growing.solve(), "Could not find any root with positive imaginary w");
  EMDispersion six = dispersionOf(6, pi);
  QB_EXPECT_FATAL(six.solve(), "Invalid dispersion case 6\n");
  EMDispersion negative = dispersionOf(-1, pi);
  QB_EXPECT_FATAL(negative.solve(), "Invalid dispersion case -1\n");
}

// ---- evaluation in space and time ----

// A run whose equation type and smooth-dispersion flag the wave reads.
class EMPlaneWaveRun : public ::testing::Test {
protected:
  PhyConfig run;
};

// A wave as the reference solutions set it up: the relation solved, then the directions and
// the speed scale.
EMPlaneWaveSln waveOf(int dispT, int EHoption, double k, double w0, double eps, double mu,
                      double ap = 1.0, double dp = 1.0, double sigma = 0.0, int emem = 0) {
  EMPlaneWaveSln w;
  w.disp = dispersionOf(dispT, k, ap, dp, mu * sigma);
  w.mu = mu;
  w.sigma = sigma;
  w.disp.solve();
  w.epsilons = eps / ap;
  w.EHoption = EHoption;
  w.w0 = w0;
  w.emem = emem;
  w.finishSetup();
  return w;
}

double kDot(const EMPlaneWaveSln& w, const Vec& x) {
  double s = 0.0;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, x.size()); ++i) s += w.kNormal[i] * x[i];
  return s;
}

double amplitudeAt(const EMPlaneWaveSln& w, const Vec& x, double t) {
  Vec E, H, D, B;
  return w.evaluate(x, t, false, E, H, D, B);
}

TEST_F(EMPlaneWaveRun, SpeedScaleFollowsTheEquationType) {
  // eps 4, mu 1: light speed 1/2 in a hyperbolic run, 1 otherwise.
  EMPlaneWaveSln w = waveOf(0, 11, pi, 2.0, 4.0, 1.0);
  EXPECT_DOUBLE_EQ(0.5, w.cs);
  EXPECT_DOUBLE_EQ(0.5, w.waveSpeed());
  run.pdePseudoTimeMngr.pdeType = pdet_parabolic;
  w.finishSetup();
  EXPECT_EQ(1.0, w.cs);
  run.pdePseudoTimeMngr.pdeType = pdet_elliptic;
  EMPlaneWaveSln c = waveOf(1, 11, pi, 2.0, 4.0, 1.0);
  EXPECT_EQ(1.0, c.cs);
  EXPECT_NEAR(std::sqrt(4.0 * pi * pi - 1.0) / 2.0 / pi, c.waveSpeed(), 1e-13);
  // The set-up made the default directions of the option.
  EXPECT_EQ((V3{1, 0, 0}), c.kNormal);
  EXPECT_EQ((V3{0, 1, 0}), c.EShape);
  EXPECT_EQ((V3{0, 0, 1}), c.HShape);
}

struct EvaluationCase {
  const char* name;
  EMPlaneWaveSln wave;
  // The amplitude in closed form.
  std::function<double(const Vec&, double)> closedForm;
};

std::vector<EvaluationCase> evaluationCases(bool smooth) {
  std::vector<EvaluationCase> cases;
  // No dispersion, 3-D, eps 2 (ap 1), mu 2: speed scale 1/2, w = k.
  {
    const EMPlaneWaveSln w = waveOf(0, 30, 1.5, 2.0, 2.0, 2.0);
    cases.push_back({"no dispersion, 3-D", w, [w, smooth](const Vec& x, double t) {
                       const double s = (x[0] + x[1] + x[2]) / std::sqrt(3.0);
                       const double phi = 1.5 * 2.0 * (t - s / 0.5);
                       return smooth ? -std::sin(phi) : std::cos(phi);
                     }});
  }
  // Conductivity at k = pi, 1-D: w = (sqrt(4 pi^2 - 1) / 2, 1 / 2), eps 1 mu 1.
  {
    const EMPlaneWaveSln w = waveOf(1, 12, pi, 0.7, 1.0, 1.0);
    cases.push_back({"conductivity, 1-D", w, [smooth](const Vec& x, double t) {
                       const double wr = std::sqrt(4.0 * pi * pi - 1.0) / 2.0;
                       const double tau = 0.7 * t;
                       const double phi = wr * tau - pi * 0.7 * x[0];
                       const double decay = std::exp(-0.5 * tau);
                       return smooth ? -decay * std::sin(phi) : decay * std::cos(phi);
                     }});
  }
  // Diffusive limit, 2-D: k = 2, mu 1, sigma 2 give w = (0, k^2 / (mu sigma)) = (0, 2); eps 1
  // makes the speed scale 1.
  {
    const EMPlaneWaveSln w = waveOf(2, 22, 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0);
    cases.push_back({"diffusive, 2-D", w, [smooth](const Vec& x, double t) {
                       const double a = std::sqrt(2.0) / 2.0;
                       const double phi = -2.0 * a * (x[0] + x[1]);
                       const double decay = std::exp(-2.0 * t);
                       return smooth ? -decay * std::sin(phi) : decay * std::cos(phi);
                     }});
  }
  return cases;
}

void expectFieldsAlong(const EMPlaneWaveSln& w, double a, const Vec& E, const Vec& H,
                       const Vec& D, const Vec& B, const std::string& what) {
  ASSERT_EQ(3u, E.size()) << what;
  ASSERT_EQ(3u, H.size()) << what;
  ASSERT_EQ(3u, D.size()) << what;
  ASSERT_EQ(3u, B.size()) << what;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(a * w.EShape[i], E[i]) << what << " E" << i;
    EXPECT_DOUBLE_EQ(a * w.HShape[i], H[i]) << what << " H" << i;
    EXPECT_DOUBLE_EQ(w.epsilons * a * w.EShape[i], D[i]) << what << " D" << i;
    EXPECT_DOUBLE_EQ(w.mu * a * w.HShape[i], B[i]) << what << " B" << i;
  }
}

TEST_F(EMPlaneWaveRun, FieldsAndRatesAgainstClosedFormsAndTimeDifferences) {
  const std::vector<Vec> points = {{0.0, 0.0, 0.0}, {0.3, -0.2, 0.45}, {-0.8, 0.6, 0.1}};
  const std::vector<double> times = {0.0, 0.35, 1.2};
  for (bool smooth : {false, true}) {
    run.emDispersion = smooth;
    for (const EvaluationCase& c : evaluationCases(smooth)) {
      for (const Vec& x : points)
        for (double t : times) {
          const std::string what = std::string(c.name) + (smooth ? ", smooth" : "") + " at t " +
                                   std::to_string(t) + " x0 " + std::to_string(x[0]);
          Vec E, H, D, B;
          const double a = c.wave.evaluate(x, t, true, E, H, D, B);
          EXPECT_NEAR(c.closedForm(x, t), a, 1e-12) << what;
          expectFieldsAlong(c.wave, a, E, H, D, B, what);

          Vec Et, Ht, Dt, Bt;
          bool available = false;
          c.wave.evaluateRate(x, t, true, Et, Ht, Dt, Bt, available);
          EXPECT_TRUE(available) << what;
          // The rate is in the scaled time w0 t.
          const double h = 1e-5;
          const double da = (c.closedForm(x, t + h) - c.closedForm(x, t - h)) / (2.0 * h);
          ASSERT_EQ(3u, Et.size());
          const std::size_t i = std::fabs(c.wave.EShape[1]) > 0.1 ? 1 : 2;
          const double rate = Et[i] / c.wave.EShape[i];
          EXPECT_NEAR(da / c.wave.w0, rate, 1e-7 * (1.0 + std::fabs(da))) << what;
          expectFieldsAlong(c.wave, rate, Et, Ht, Dt, Bt, what + " rate");
        }
    }
  }
  // At the origin and t = 0 the smooth wave starts from zero, the other from one.
  run.emDispersion = false;
  EXPECT_EQ(1.0, amplitudeAt(waveOf(0, 10, pi, 1.0, 1.0, 1.0), {0.0}, 0.0));
  run.emDispersion = true;
  EXPECT_EQ(0.0, std::fabs(amplitudeAt(waveOf(0, 10, pi, 1.0, 1.0, 1.0), {0.0}, 0.0)));
}

// The waves solve their equations in the scaled time tau = w0 t and distance g = w0 s / cs:
// a_tautau - a_gg = 0 without dispersion, a_tautau + a_tau - a_gg = 0 with conductivity.
TEST_F(EMPlaneWaveRun, WavesSolveTheirEquations) {
  struct Case {
    const char* name;
    EMPlaneWaveSln wave;
    double damping; // coefficient of a_tau
  };
  const std::vector<Case> cases = {{"no dispersion", waveOf(0, 30, 2.5, 1.3, 3.0, 0.5), 0.0},
                                   {"conductivity", waveOf(1, 30, 2.0, 0.8, 1.0, 2.0), 1.0}};
  for (bool smooth : {false, true}) {
    run.emDispersion = smooth;
    for (const Case& c : cases) {
      const EMPlaneWaveSln& w = c.wave;
      const double h = 1e-3;
      const Vec x = {0.2, -0.1, 0.35};
      const double t = 0.4;
      const double dtau = h, dg = h;
      const double dt = dtau / w.w0, ds = dg * w.cs / w.w0;
      const auto at = [&](double sShift, double tShift) {
        Vec y = x;
        for (std::size_t i = 0; i < 3; ++i) y[i] += sShift * w.kNormal[i];
        return amplitudeAt(w, y, t + tShift);
      };
      const double a0 = at(0, 0);
      const double att = (at(0, dt) - 2.0 * a0 + at(0, -dt)) / (dtau * dtau);
      const double at1 = (at(0, dt) - at(0, -dt)) / (2.0 * dtau);
      const double agg = (at(ds, 0) - 2.0 * a0 + at(-ds, 0)) / (dg * dg);
      EXPECT_NEAR(0.0, att + c.damping * at1 - agg, 1e-4 * (1.0 + std::fabs(agg)))
          << c.name << (smooth ? ", smooth" : "");
      // Moving across the front changes the value: the check is not met by a constant.
      EXPECT_GT(std::fabs(agg), 0.1) << c.name;
    }
  }
}

TEST_F(EMPlaneWaveRun, JumpWaveIsAStepWithoutRate) {
  // eps 4, mu 1: speed scale 1/2; the front passes x at t = 2 x (w0 scales both).
  const EMPlaneWaveSln w = waveOf(0, 11, pi, 3.0, 4.0, 1.0, 1.0, 1.0, 0.0, 1);
  struct Sample {
    double x, t, a;
  };
  for (const Sample& s : std::vector<Sample>{{0.0, 0.0, 0.0},   // phi = 0
                                             {0.0, 0.01, 1.0},
                                             {0.5, 0.99, 0.0},
                                             {0.5, 1.01, 1.0},
                                             {-0.25, 0.0, 1.0},
                                             {2.0, 1.0, 0.0}}) {
    Vec E, H, D, B;
    EXPECT_EQ(s.a, w.evaluate({s.x}, s.t, true, E, H, D, B)) << s.x << " " << s.t;
    expectFieldsAlong(w, s.a, E, H, D, B, "jump");
    Vec Et, Ht, Dt = {7}, Bt;
    bool available = true;
    w.evaluateRate({s.x}, s.t, false, Et, Ht, Dt, Bt, available);
    EXPECT_FALSE(available);
    EXPECT_EQ(Vec(3, 0.0), Et);
    EXPECT_EQ(Vec(3, 0.0), Ht);
    // Without fluxes the flux lists are left alone.
    EXPECT_EQ(Vec{7}, Dt);
    EXPECT_TRUE(Bt.empty());
  }
}

TEST(EMPlaneWaveDeathTest, AJumpWaveWithDispersionStopsWhereItDecays) {
  const EMPlaneWaveSln w = waveOf(1, 11, pi, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 1);
  // At t = 0 nothing has decayed yet.
  EXPECT_EQ(1.0, amplitudeAt(w, {-0.5}, 0.0));
  const char* message = "need to update the function for jump loading when there is dispersion\n";
  QB_EXPECT_FATAL(amplitudeAt(w, {0.0}, 1.0), message);
  Vec Et, Ht, Dt, Bt;
  bool available = false;
  QB_EXPECT_FATAL(w.evaluateRate({0.0}, 1.0, false, Et, Ht, Dt, Bt, available), message);
}

TEST_F(EMPlaneWaveRun, RepeatedEvaluationsAllocateNothing) {
  const EMPlaneWaveSln w = waveOf(1, 30, 2.0, 1.0, 2.0, 1.0);
  const Vec x = {0.1, 0.2, 0.3};
  Vec E, H, D, B, Et, Ht, Dt, Bt;
  bool available = false;
  w.evaluate(x, 0.1, true, E, H, D, B);
  w.evaluateRate(x, 0.1, true, Et, Ht, Dt, Bt, available);
  qbtest::AllocationWatch watch;
  double sum = 0.0;
  for (int i = 0; i < 50; ++i) {
    sum += w.evaluate(x, 0.01 * i, true, E, H, D, B);
    w.evaluateRate(x, 0.01 * i, true, Et, Ht, Dt, Bt, available);
  }
  EXPECT_EQ(0u, watch.count());
  EXPECT_NE(0.0, sum);
}

TEST_F(EMPlaneWaveRun, AReferenceOfProblem8SetsUpThroughTheReferenceSettings) {
  PhyRefSln r;
  r.exactSlnMode = 2;
  r.probN = 8;
  // Conductivity case, EH option 30, ap 2 (eps 4 / 2), mu 0.5: speed scale 1.
  r.setEMPlaneWave(1, 30, 2.0, 1.0, 1.5, 4.0, 0.5, 0.0, true, pi, false);
  const EMPlaneWaveSln& w = *r.emExact;
  const Cx wExpected(std::sqrt(4.0 * pi * pi - 1.0) / 2.0, 0.5);
  expectComplexNear(wExpected, w.disp.wp, 1e-13, "w");
  EXPECT_EQ(2.0, w.epsilons);
  EXPECT_DOUBLE_EQ(1.0, w.cs);
  EXPECT_EQ(3, w.dim);
  EXPECT_EQ(0, w.emem);
  r.computeWaveSpeed();
  EXPECT_NEAR(wExpected.real() / pi, r.getWaveSpeed(), 1e-13);
  const Vec x = {0.2, 0.1, -0.4};
  Vec E, H, D, B;
  r.computeEMSolution(x, 0.3, true, E, H, D, B);
  const double tau = 1.5 * 0.3, g = 1.5 * kDot(w, x);
  const double a = std::exp(-0.5 * tau) * std::cos(wExpected.real() * tau - pi * g);
  ASSERT_EQ(3u, E.size());
  ASSERT_EQ(3u, B.size());
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(a * w.EShape[i], E[i], 1e-13);
    EXPECT_NEAR(a * w.HShape[i], H[i], 1e-13);
    EXPECT_NEAR(2.0 * a * w.EShape[i], D[i], 1e-13);
    EXPECT_NEAR(0.5 * a * w.HShape[i], B[i], 1e-13);
  }
}

TEST_F(EMPlaneWaveRun, PrinterGivesComplexMembersAsPairs) {
  EMPlaneWaveSln w = waveOf(1, 11, 1.0, 2.0, 1.0, 4.0);
  std::ostringstream out;
  out << w;
  // r^2 + r + 1 = 0: w = (sqrt(3) / 2, 1 / 2); eps 1, mu 4: speed scale 1/2.
  EXPECT_EQ("EHoption\t11\temem\t0\tw0\t2\tepsilons\t1\tmu\t4\n"
            "kw\tdispT\t1\tap\t1\tdp\t1\nkp\t (1,0)\nwp\t (0.866025,0.5)\n"
            "cp\t (0.866025,0.5)\n\n"
            "\ncomputedValues\ncs\t0.5\n"
            "kNormal\n1\t0\t0\t\nEShape\n0\t1\t0\t\nHShape\n0\t0\t1\t\n",
            out.str());
}

// ---- time-harmonic waves ----

struct Fields {
  V3 E{}, H{}, curlE{}, curlH{};
};

V3 vectorOf(const vTensor<double>& t) { return {t(0), t(1), t(2)}; }

// The real and imaginary fields and curls at x.
void fieldsAt(const EMPlaneWaveSlnTH& w, const Vec& x, Fields& re, Fields& im) {
  EMEHValues r, i;
  w.evaluate(x, r, i, false);
  // Both holders get curls, zero in the imaginary one of the real forms.
  ASSERT_TRUE(r.hasCurls());
  ASSERT_TRUE(i.hasCurls());
  re = {vectorOf(r.values[0]), vectorOf(r.values[1]), vectorOf(r.curls[0]),
        vectorOf(r.curls[1])};
  im = {vectorOf(i.values[0]), vectorOf(i.values[1]), vectorOf(i.curls[0]),
        vectorOf(i.curls[1])};
}

// Curls of the returned E and H by central differences: index 0 real, 1 imaginary.
void differenceCurls(const EMPlaneWaveSlnTH& w, const Vec& x, V3 curlE[2], V3 curlH[2]) {
  const double h = 1e-5;
  double gE[2][3][3], gH[2][3][3]; // g(i, j): d component i / d x_j
  for (std::size_t j = 0; j < 3; ++j) {
    Vec xp = x, xm = x;
    xp[j] += h;
    xm[j] -= h;
    Fields rp, ip, rm, im;
    fieldsAt(w, xp, rp, ip);
    fieldsAt(w, xm, rm, im);
    for (std::size_t i = 0; i < 3; ++i) {
      gE[0][i][j] = (rp.E[i] - rm.E[i]) / (2 * h);
      gH[0][i][j] = (rp.H[i] - rm.H[i]) / (2 * h);
      gE[1][i][j] = (ip.E[i] - im.E[i]) / (2 * h);
      gH[1][i][j] = (ip.H[i] - im.H[i]) / (2 * h);
    }
  }
  for (int p = 0; p < 2; ++p) {
    curlE[p] = {gE[p][2][1] - gE[p][1][2], gE[p][0][2] - gE[p][2][0], gE[p][1][0] - gE[p][0][1]};
    curlH[p] = {gH[p][2][1] - gH[p][1][2], gH[p][0][2] - gH[p][2][0], gH[p][1][0] - gH[p][0][1]};
  }
}

void expectNear3(const V3& expected, const V3& actual, double tol, const std::string& what) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(expected[i], actual[i], tol) << what << " component " << i;
}

V3 scaled(double a, const V3& v) { return {a * v[0], a * v[1], a * v[2]}; }
V3 sum(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

struct HarmonicCase {
  const char* name;
  int modeIn, EHoption;
  double w0, eps, mu, sigma, sigmaH, A;
  bool giveE;
  Vec kIn, phiIn;
  int modeOut;
};

TEST(EMPlaneWaveSlnTH, CurlsEqualDifferenceCurlsAndMaxwellHolds) {
  const std::vector<HarmonicCase> cases = {
      {"mode 2, 3-D", 2, 30, 2.0, 2.0, 0.5, 0, 0, 1.5, false, {}, {}, 2},
      {"mode 3, 3-D, E given", 3, 30, 3.0, 1.0, 2.0, 0, 0, 0.8, true, {}, {}, 3},
      {"mode 3, 2-D", 3, 22, 1.5, 4.0, 1.0, 0, 0, 1.0, false, {}, {}, 3},
      {"mode 0, lossless", 0, 30, 2.0, 2.0, 0.5, 0, 0, 1.2, false, {}, {}, 0},
      {"mode 0, lossy, E given", 0, 21, 2.0, 1.5, 1.0, 0.7, 0, 1.0, true, {}, {}, 0},
      {"mode 2 made lossy", 2, 30, 1.0, 1.0, 1.0, 0.4, 0.3, 1.0, false, {}, {}, 0},
      {"mode 3, magnetic loss, given k", 3, 30, 2.5, 1.0, 1.0, 0, 0.6, 1.0, false,
       {0.6, 0.0, 0.8}, {0.0, 1.0, 0.0}, 0},
      {"static, sigma only", 1, 30, 5.0, 1.0, 1.0, 2.0, 0, 1.5, true, {}, {}, 1},
      {"static, sigmaH only", 1, 22, 5.0, 1.0, 1.0, 0, 0.8, 1.5, true, {}, {}, 1},
      {"static asked through w0 = 0", 3, 30, 0.0, 1.0, 1.0, 0, 1.3, 0.5, false, {}, {}, 1},
      {"static, no conductivity", 1, 30, 1.0, 1.0, 1.0, 0, 0, 2.0, true, {}, {}, 1},
  };
  const std::vector<Vec> points = {{0.0, 0.0, 0.0}, {0.3, -0.5, 0.7}, {-1.1, 0.4, 0.25}};
  for (const HarmonicCase& c : cases) {
    SCOPED_TRACE(c.name);
    EMPlaneWaveSlnTH w;
    int mode = c.modeIn;
    w.setTimeHarmonic(mode, c.EHoption, c.w0, c.eps, c.mu, c.sigma, c.sigmaH, c.A, c.giveE,
                      c.kIn, c.phiIn);
    EXPECT_EQ(c.modeOut, mode);
    EXPECT_EQ(c.modeOut, w.mode);
    EXPECT_EQ(c.modeOut == 1, w.isStatic);
    const double w0 = c.modeIn == 1 ? 0.0 : c.w0;
    EXPECT_EQ(w0, w.w0);
    const Cx epsC = w0 == 0.0 ? Cx(c.sigma, 0) : Cx(c.eps, -c.sigma / w0);
    const Cx muC = w0 == 0.0 ? Cx(c.sigmaH, 0) : Cx(c.mu, -c.sigmaH / w0);
    if (mode == 2 || mode == 3) {
      EXPECT_NEAR(c.w0 * std::sqrt(c.eps * c.mu), w.kReal, 1e-13);
      EXPECT_NEAR(std::sqrt(c.mu / c.eps), w.ZReal, 1e-13);
      EXPECT_NEAR(1.0 / std::sqrt(c.eps * c.mu), w.cs, 1e-13);
    }
    for (const Vec& x : points) {
      const std::string at = "x0 " + std::to_string(x[0]);
      Fields re, im;
      fieldsAt(w, x, re, im);
      V3 curlE[2], curlH[2];
      differenceCurls(w, x, curlE, curlH);
      const double tol = 1e-7 * (1.0 + c.w0 * c.w0) * (1.0 + c.A);
      expectNear3(curlE[0], re.curlE, tol, at + " curl E re");
      expectNear3(curlH[0], re.curlH, tol, at + " curl H re");
      if (mode == 0) {
        expectNear3(curlE[1], im.curlE, tol, at + " curl E im");
        expectNear3(curlH[1], im.curlH, tol, at + " curl H im");
        // Time factor e^{i w0 t}: curl E = -i w0 muC H, curl H = i w0 epsC E.
        for (std::size_t i = 0; i < 3; ++i) {
          const Cx E(re.E[i], im.E[i]), H(re.H[i], im.H[i]);
          const Cx cE(re.curlE[i], im.curlE[i]), cH(re.curlH[i], im.curlH[i]);
          expectComplexNear(Cx(0, -w0) * muC * H, cE, 1e-12, at + " Faraday");
          expectComplexNear(Cx(0, w0) * epsC * E, cH, 1e-12, at + " Ampere");
        }
      } else if (mode == 2 || mode == 3) {
        // Standing forms: curl E = -+ w0 mu H, curl H = -+ w0 eps E.
        const double sign = mode == 2 ? -1.0 : 1.0;
        expectNear3(scaled(sign * w0 * c.mu, re.H), re.curlE, 1e-12, at + " Faraday");
        expectNear3(scaled(sign * w0 * c.eps, re.E), re.curlH, 1e-12, at + " Ampere");
      } else {
        // Static: curl H - sigma E = 0 and -curl E - sigmaH H = 0.
        expectNear3({0, 0, 0}, sum(re.curlH, scaled(-c.sigma, re.E)), 1e-12, at + " Ampere");
        expectNear3({0, 0, 0}, sum(scaled(-1.0, re.curlE), scaled(-c.sigmaH, re.H)), 1e-12,
                    at + " Faraday");
      }
    }
    // The given field has the amplitude A at the origin.
    Fields re0, im0;
    fieldsAt(w, {0.0, 0.0, 0.0}, re0, im0);
    if (mode == 0) {
      expectNear3(scaled(c.A, c.giveE ? w.EShape : w.HShape), c.giveE ? re0.E : re0.H, 1e-13,
                  "given field at the origin");
      expectNear3({0, 0, 0}, c.giveE ? im0.E : im0.H, 1e-13, "imaginary part");
    } else if (mode == 2 || mode == 3) {
      // The cosine field at the origin: H in mode 2, E = Z H in mode 3; given E has amplitude A.
      const double Z = std::sqrt(c.mu / c.eps);
      const double h = c.giveE ? c.A / Z : c.A;
      if (mode == 2) expectNear3(scaled(h, w.HShape), re0.H, 1e-13, "H at the origin");
      if (mode == 3) expectNear3(scaled(Z * h, w.EShape), re0.E, 1e-13, "E at the origin");
    } else {
      // Static: the field without conduction is uniform.
      if (c.sigmaH == 0.0) expectNear3(scaled(c.A, w.EShape), re0.E, 1e-14, "static E");
      if (c.sigma == 0.0 && c.sigmaH != 0.0)
        expectNear3(scaled(c.A, w.HShape), re0.H, 1e-14, "static H");
    }
  }
}

TEST(EMPlaneWaveSlnTH, StaticFieldsGrowAlongTheDirectionOfTravel) {
  EMPlaneWaveSlnTH w;
  int mode = 1;
  w.setTimeHarmonic(mode, 11, 4.0, 1.0, 1.0, 2.0, 0.0, 3.0, true);
  Fields re, im;
  fieldsAt(w, {0.5, 9.0, 9.0}, re, im);
  // s = 0.5: H = -A sigma s h = -3 along z, E = A e = 3 along y.
  expectNear3({0, 3, 0}, re.E, 1e-15, "E");
  expectNear3({0, 0, -3}, re.H, 1e-15, "H");
  expectNear3({0, 6, 0}, re.curlH, 1e-15, "curl H");
  // A zero amplitude becomes 1 in the static case.
  EMPlaneWaveSlnTH z;
  mode = 1;
  z.setTimeHarmonic(mode, 11, 0.0, 1.0, 1.0, 0.0, 2.0, 0.0, true);
  EXPECT_EQ(Cx(1.0, 0.0), z.amplitude);
  EXPECT_FALSE(z.sigmaHIsZero);
  EXPECT_TRUE(z.sigmaIsZero);
  fieldsAt(z, {0.25}, re, im);
  // E = -sigmaH A s e = -0.5 along y.
  expectNear3({0, -0.5, 0}, re.E, 1e-15, "E");
}

TEST(EMPlaneWaveSlnTH, SkippedCurlsAreNotMadeAndComplexSetUpTakesItsMaterial) {
  EMPlaneWaveSlnTH w;
  int mode = 0;
  w.setComplex(mode, 30, 2.0, {2.0, -1.0}, {1.0, 0.0}, 1.0, false);
  EXPECT_EQ(0, mode);
  EXPECT_GE(w.cC.real(), 0.0);
  expectComplexNear(1.0 / std::sqrt(Cx(2.0, -1.0)), w.cC, 1e-14, "speed");
  expectComplexNear(2.0 * std::sqrt(Cx(2.0, -1.0)), w.kC, 1e-14, "wave number");
  EMEHValues re, im;
  w.evaluate({0.1, 0.2, 0.3}, re, im, true);
  EXPECT_FALSE(re.hasCurls());
  EXPECT_FALSE(im.hasCurls());
  // H = e^{-i kC s} h: damped along the direction of travel.
  const double s = (0.1 + 0.2 + 0.3) / std::sqrt(3.0);
  const Cx H = std::exp(Cx(0, -1) * w.kC * s);
  EXPECT_LT(std::abs(H), 1.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(H.real() * w.HShape[static_cast<std::size_t>(i)], re.values[1](i), 1e-14);
    EXPECT_NEAR(H.imag() * w.HShape[static_cast<std::size_t>(i)], im.values[1](i), 1e-14);
  }
}

TEST(EMPlaneWaveSlnTHDeathTest, BothConductivitiesStaticSetsUpButStopsAtEvaluation) {
  EMPlaneWaveSlnTH w;
  int mode = 2;
  w.setTimeHarmonic(mode, 30, 0.0, 1.0, 1.0, 0.5, 0.25, 1.0, true);
  EXPECT_EQ(1, mode);
  EXPECT_FALSE(w.sigmaIsZero);
  EXPECT_FALSE(w.sigmaHIsZero);
  std::remove("emharmonic_stdout.txt");
  QB_EXPECT_FATAL(
      {
        if (!std::freopen("emharmonic_stdout.txt", "w", stdout)) std::exit(99);
        EMEHValues re;
        EMEHValues im;
        w.evaluate({0.1, 0.2, 0.3}, re, im, false);
      },
      "The case sigma and sigmaH are nonzero is not implemented\n");
  const std::string printed = qbtest::readFileOrEmpty("emharmonic_stdout.txt");
  EXPECT_NE(printed.find("sigma\t0.5"), std::string::npos) << printed;
  EXPECT_NE(printed.find("sigmaH\t0.25"), std::string::npos) << printed;
}

TEST(EMPlaneWaveSlnTHDeathTest, AnUnknownModeStopsNamingIt) {
  EMPlaneWaveSlnTH w;
  int mode = 3;
  w.setTimeHarmonic(mode, 30, 1.0, 1.0, 1.0, 0.0, 0.0, 1.0, true);
  w.mode = 4;
  EMEHValues re, im;
  QB_EXPECT_FATAL(w.evaluate({0.1, 0.2, 0.3}, re, im, true), "Invalid time-harmonic mode 4\n");
}

}  // namespace
