/*
 * Closed-form solutions of a damped wave equation are checked against the equation itself, against
 * finite differences and against independent quadrature. A single exactPDESln is a time factor
 * times a spatial factor; nonEPDEFamily groups four of them, indexed 0 to 3 as dh, p, dhp and h,
 * and computes their norms and mutual differences. The nonEPDE block holds the input parameters,
 * creates its family when first evaluated, and writes the norms to study files. The order setup,
 * then computeNorms, then reading the norm tables has to be kept.
 */
#include "physics/error/dampedhyperbolic.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/error/phyreferencesolutions.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.141592653589793;

double sumSquares(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return s;
}

// One solution given by its equation a0 f'' + a1 f' + a2 (-pi^2 |k|^2) f = 0.
struct OdeCase {
  const char* name;
  std::vector<double> ks;
  int dim;
  double A0, A1, A2;
  // -2 keeps the equation as given, 0 drops the second derivative and 1 drops the first
  // derivative. Elsewhere in these tests -1 asks for the zero solution and 2 is refused.
  int termEqZero;
  // Expected classification: 1 undamped, 2 parabolic, 3 overdamped, 4 underdamped.
  int kind;
};

// A0 f'' + A1 f' + |A2| pi^2 |k|^2 f of the equation as given (the term a forced kind drops is
// left out), and the size of its terms.
void odeResidual(const OdeCase& c, const exactPDESln& s, double t, double& residual,
                 double& scale) {
  const double a0 = c.kind == 2 ? 0.0 : c.A0;
  const double a1 = c.kind == 1 ? 0.0 : c.A1;
  // The absolute value follows the sign change setup makes for a positive A2. The mode numbers
  // come from the solution, not the case, so the residual uses what setup really stored.
  const double w2 = std::fabs(c.A2) * kPi * kPi * sumSquares(s.ks);
  const double terms[3] = {a0 * s.fDDot(t), a1 * s.fDot(t), w2 * s.f(t)};
  residual = terms[0] + terms[1] + terms[2];
  // The terms nearly cancel, so their sum alone says little about accuracy. The sum of their sizes
  // gives the rounding level to measure the residual against.
  scale = std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]);
}

const std::vector<OdeCase>& odeCases() {
  static const std::vector<OdeCase> cases = {
      {"undamped by its coefficients", {1.0}, 1, 1.0, 0.0, -1.0, -2, 1},
      {"undamped forced, A0 4", {1.0, 2.0}, 2, 4.0, 3.0, -1.0, 1, 1},
      {"parabolic by A0 0, A1 2", {1.0, 2.0}, 2, 0.0, 2.0, -1.0, -2, 2},
      {"parabolic forced", {2.0}, 1, 0.3, 0.5, -0.7, 0, 2},
      {"overdamped, epsilon 0.1", {1.0}, 1, 0.01, 1.0, -1.0, -2, 3},
      {"overdamped, A1 2", {1.0}, 1, 0.02, 2.0, -1.0, -2, 3},
      {"overdamped, A1 0.25, 3-D", {1.0, 1.0, 1.0}, 3, 0.001, 0.25, -0.05, -2, 3},
      {"underdamped, unit coefficients", {1.0}, 1, 1.0, 1.0, -1.0, -2, 4},
      {"underdamped, A1 0.5, 3-D", {1.0, 2.0, 1.0}, 3, 2.0, 0.5, -0.3, -2, 4},
      {"positive A2 turned negative", {1.0}, 1, 1.0, 2.0, 2.0, -2, 4},
  };
  return cases;
}

TEST(ExactPDESlnTest, EveryKindStartsAtOneAtRestAndSolvesItsEquation) {
  for (const OdeCase& c : odeCases()) {
    SCOPED_TRACE(c.name);
    exactPDESln s;
    // Standard output is captured around setup alone, because the sign change of A2 is announced
    // there. The other cases must print nothing.
    testing::internal::CaptureStdout();
    s.setup(c.ks, c.dim, c.A0, c.A1, c.A2, c.termEqZero);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.kind, s.kind);
    EXPECT_EQ(c.A2 > 0.0 ? "A2 must be negative, changing its sign ...\n" : "", said);
    EXPECT_NEAR(1.0, s.f(0.0), 1e-14);
    // A first-order (parabolic) equation cannot also start at rest.
    if (s.kind != 2) {
      // The slope at zero is a difference of terms that can be large when A0 is small, so the
      // tolerance grows with the second derivative. For A0 0.01 that is about pi^2 / 0.01 = 987.
      EXPECT_NEAR(0.0, s.fDot(0.0), 1e-12 * (1.0 + std::fabs(s.fDDot(0.0))));
    }
    // The 41 samples cover t from 0 to 0.5.
    for (int i = 0; i <= 40; ++i) {
      const double t = 0.0125 * i;
      double residual = 0.0, scale = 0.0;
      odeResidual(c, s, t, residual, scale);
      // The floor of 1 keeps the bound usable once a fast decay has made the terms tiny.
      EXPECT_LE(std::fabs(residual), 1e-10 * std::max(1.0, scale)) << "t " << t;
      // The derivatives against central differences of f (and of f').
      const double h = 1e-5;
      // At t = 0 the backward point t - h would lie before the start, so the differences begin
      // with the second sample.
      if (t >= h) {
        const double fd1 = (s.f(t + h) - s.f(t - h)) / (2 * h);
        const double fd2 = (s.fDot(t + h) - s.fDot(t - h)) / (2 * h);
        EXPECT_NEAR(fd1, s.fDot(t), 1e-6 * (1.0 + std::fabs(s.fDDot(t))));
        EXPECT_NEAR(fd2, s.fDDot(t), 1e-5 * (1.0 + std::fabs(s.fDDot(t))));
      }
    }
  }
}

TEST(ExactPDESlnTest, UnitCoefficientsGiveTheUnderdampedConstants) {
  exactPDESln s;
  // The roots of r^2 + r + pi^2 = 0 are -1/2 plus or minus i sqrt(4 pi^2 - 1) / 2. That gives the
  // decay rate 0.5 and delta = sqrt(38.48), about 6.20, checked without the division by two.
  s.setup({1.0}, 1, 1.0, 1.0, -1.0);
  EXPECT_EQ(4, s.kind);
  EXPECT_DOUBLE_EQ(kPi, s.omega);
  EXPECT_DOUBLE_EQ(0.5, s.dampRate);
  EXPECT_NEAR(std::sqrt(4 * kPi * kPi - 1.0), s.delta, 1e-13);
  // Overdamped: the two exponentials start at (coef1 + coef2) / 2 = 1.
  exactPDESln o;
  // Here delta is the root of the positive discriminant, sqrt(1 - 0.39), about 0.78.
  o.setup({1.0}, 1, 0.01, 1.0, -1.0);
  EXPECT_EQ(3, o.kind);
  EXPECT_NEAR(std::sqrt(1.0 - 0.04 * kPi * kPi), o.delta, 1e-14);
  EXPECT_DOUBLE_EQ(1.0, 0.5 * (o.coef1 + o.coef2));
}

TEST(ExactPDESlnTest, ModeNumbersOfAnotherLengthBecomeOnesAndMinusOneGivesZero) {
  exactPDESln s;
  // One mode number for two dimensions is not padded: the 3 is discarded and both entries become
  // 1. So |k|^2 is 2, which the omega check confirms.
  s.setup({3.0}, 2, 0.0, 1.0, -1.0);
  EXPECT_EQ((std::vector<double>{1.0, 1.0}), s.ks);
  EXPECT_NEAR(2.0 * kPi * kPi, s.omega * s.omega, 1e-12);

  exactPDESln zero;
  zero.setup({1.0}, 1, 1.0, 1.0, -1.0, -1);
  EXPECT_EQ(0, zero.kind);
  const double x[1] = {0.3};
  // The 7.0 is a marker: the zero solution leaves the gradient vector as it was, both in length
  // and content, so a caller must not read a zero gradient from it.
  std::vector<double> g{7.0};
  zero.spatialGradient(x, g);
  EXPECT_EQ((std::vector<double>{7.0}), g);
  EXPECT_EQ(0.0, zero.f(0.2));
  EXPECT_EQ(0.0, zero.spatial(x));
}

TEST(ExactPDESlnTest, InvalidCoefficientsStop) {
  struct Bad {
    double A0, A1, A2;
    int termEqZero;
    const char* message;
  };
  // The message text is the condition that failed. With A0 zero the first derivative has to carry
  // the equation, so A1 zero as well leaves nothing to evolve.
  const Bad cases[] = {
      {0.0, 0.0, -1.0, -2, "(fabs(A1) < valMin)\n"},
      {1.0, 1.0, -1.0, 2, "((termEqZero == 2) || (fabs(A2) < valMin))\n"},
      {1.0, 1.0, 0.0, -2, "((termEqZero == 2) || (fabs(A2) < valMin))\n"},
  };
  for (const Bad& c : cases) {
    exactPDESln s;
    EXPECT_EQ(c.message,
              qbtest::stopMessageOf([&] { s.setup({1.0}, 1, c.A0, c.A1, c.A2, c.termEqZero); }));
  }
  exactPDESln s;
  QB_EXPECT_FATAL(s.setup({1.0}, 1, 0.0, 0.0, -1.0), "(fabs(A1) < valMin)\n");
  // A vanishing A0 makes the solution parabolic before the undamped request is looked at.
  s.setup({1.0}, 1, 0.0, 1.0, -1.0, 1);
  EXPECT_EQ(2, s.kind);
  // The kind is overwritten by hand to reach the stop in f for an unknown kind.
  s.kind = 7;
  EXPECT_EQ("cannot compute f(t)\n", qbtest::stopMessageOf([&] { s.f(0.0); }));
}

TEST(ExactPDESlnTest, SpatialFactorVanishesOnTheCubeFacesAndItsGradientMatchesDifferences) {
  exactPDESln s;
  s.setup({1.0, 2.0, 3.0}, 3, 1.0, 1.0, -1.0);
  // None of the three sine factors vanishes at this point, so a zero on a face comes from that
  // face and not from the other two axes.
  const double inner[3] = {0.31, 0.47, 0.62};
  for (int axis = 0; axis < 3; ++axis)
    for (double face : {0.0, 1.0}) {
      double x[3] = {inner[0], inner[1], inner[2]};
      x[axis] = face;
      // A tolerance is needed because the sine of a floating-point multiple of pi is a tiny
      // number, not exactly zero.
      EXPECT_NEAR(0.0, s.spatial(x), 1e-14) << axis << " " << face;
    }
  std::vector<double> g;
  s.spatialGradient(inner, g);
  ASSERT_EQ(3u, g.size());
  // Each axis is shifted alone, so an exchanged or missing mode number shows up in the matching
  // gradient entry. The modes 1, 2 and 3 differ for that reason.
  const double h = 1e-6;
  for (int i = 0; i < 3; ++i) {
    double xp[3] = {inner[0], inner[1], inner[2]};
    double xm[3] = {inner[0], inner[1], inner[2]};
    xp[i] += h;
    xm[i] -= h;
    EXPECT_NEAR((s.spatial(xp) - s.spatial(xm)) / (2 * h), g[static_cast<std::size_t>(i)], 1e-7);
  }
}

// ---- the family and its block ----

TEST(NonEPDEFamilyTest, MembersFollowTheTimeScales) {
  nonEPDEFamily family;
  // The arguments after the dimension are betaAbs, epsilon and epsilon0. With |k| = 1 and betaAbs
  // 1 a member oscillates once its epsilon exceeds 1 / (2 pi), about 0.159; so 0.1 is overdamped
  // and 1 is underdamped.
  family.setup({1.0}, 1, 1.0, 0.1, 1.0);
  EXPECT_EQ(3, family.slns[0].kind); // dh: overdamped for epsilon 0.1
  EXPECT_EQ(2, family.slns[1].kind); // p
  EXPECT_EQ(4, family.slns[2].kind); // dhp: underdamped for epsilon0 1
  EXPECT_EQ(1, family.slns[3].kind); // h
  EXPECT_DOUBLE_EQ(-1.0, family.A2);
  // h with epsilon 0.1: 0.01 f'' + pi^2 f = 0, so f = cos(10 pi t).
  EXPECT_NEAR(std::cos(10 * kPi * 0.037), family.slns[3].f(0.037), 1e-13);
  // p: f' + pi^2 f = 0.
  EXPECT_NEAR(std::exp(-kPi * kPi * 0.2), family.slns[1].f(0.2), 1e-14);
  ASSERT_EQ(4u, family.errorL2.size());
  EXPECT_EQ(4u, family.errorL2T[3].size());

  std::vector<std::string> names{"first"};
  // Names are appended, so an entry the caller already holds stays in front and the member order
  // is kept.
  nonEPDEFamily::slnNames(names);
  EXPECT_EQ((std::vector<std::string>{"first", "dh", "p", "dhp", "h"}), names);

  // With epsilon 1 the dh member is underdamped; with epsilon 0 it is parabolic and the undamped
  // member takes epsilon0.
  nonEPDEFamily slow;
  slow.setup({1.0}, 1, 1.0, 1.0, 1.0);
  EXPECT_EQ(4, slow.slns[0].kind);
  nonEPDEFamily limit;
  // With epsilon 0 the undamped equation would lose its second derivative and have no motion left.
  // Taking epsilon0 = 0.5 gives 0.25 f'' + pi^2 f = 0, so f = cos(2 pi t).
  limit.setup({1.0}, 1, 1.0, 0.0, 0.5);
  EXPECT_EQ(2, limit.slns[0].kind);
  EXPECT_EQ(1, limit.slns[3].kind);
  EXPECT_NEAR(std::cos(2 * kPi * 0.1), limit.slns[3].f(0.1), 1e-13);
}

// Sets the parameters alone and leaves the family uncreated, so the tests can also observe its
// creation on the first evaluation.
nonEPDE blockOf(int dim, std::vector<double> ks, double betaAbs, double eps, double eps0,
                int slnIndex, double AxxRef = 1.0) {
  nonEPDE b;
  b.dim = dim;
  b.ks = std::move(ks);
  b.betaAbs = betaAbs;
  b.epsilon = eps;
  b.epsilon0 = eps0;
  b.slnIndex = slnIndex;
  b.AxxRef = AxxRef;
  return b;
}

TEST(NonEPDETest, ConstantsDescribeTheMembersEquation) {
  // Each member m is eps_m^2 u_tt + u_t = betaAbs u_xx (no u_tt for p, no u_t for h); the bar
  // rho u_tt + d u_t = E u_xx and the conductor c (tau u_tt + u_t) = k u_xx must be multiples.
  const double betaAbs = 2.0, eps = 0.3, eps0 = 0.7, AxxRef = 5.0;
  // Epsilon per member: p has no second time derivative and h shares epsilon with dh.
  const double epsOf[4] = {eps, 0.0, eps0, eps};
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    const nonEPDE b = blockOf(1, {1.0}, betaAbs, eps, eps0, index, AxxRef);
    double E = 0, second = -1, rho = 0, damping = 0;
    b.getElasticityConstants(E, second, rho, damping);
    EXPECT_DOUBLE_EQ(AxxRef, E);
    EXPECT_EQ(0.0, second);
    // Multiplying the member's equation by this factor turns betaAbs u_xx into E u_xx. Here it is
    // 5 / 2 = 2.5, so dh gets density 0.09 * 2.5 = 0.225 and damping 2.5.
    const double scale = AxxRef / betaAbs; // E / betaAbs
    EXPECT_NEAR(epsOf[index] * epsOf[index] * scale, rho, 1e-14);
    EXPECT_NEAR(index == 3 ? 0.0 : scale, damping, 1e-14);
    double capacity = 0, relaxation = 0, conductivity = 0;
    b.getThermalConstants(capacity, relaxation, conductivity);
    // The heat capacity equals the factor for h too, although its damping above is zero.
    EXPECT_NEAR(scale, capacity, 1e-14);
    EXPECT_NEAR(epsOf[index] * epsOf[index], relaxation, 1e-14);
    EXPECT_DOUBLE_EQ(AxxRef, conductivity);
    // The parabolic member has zero density, so E / rho has no finite value and the largest double
    // stands for an infinite speed.
    if (index == 1)
      EXPECT_EQ(std::numeric_limits<double>::max(), b.waveSpeed());
    else
      EXPECT_NEAR(std::sqrt(E / rho), b.waveSpeed(), 1e-12);
  }
  // The undamped member of a block with epsilon 0 runs on epsilon0, as the family's does.
  const nonEPDE h0 = blockOf(1, {1.0}, 1.0, 0.0, 0.5, 3);
  // With E = 1 and rho = 0.5^2 = 0.25 the speed is sqrt(4) = 2.
  EXPECT_NEAR(2.0, h0.waveSpeed(), 1e-14);

  EXPECT_EQ("Elasticity eqn only works for d == 1\n", qbtest::stopMessageOf([] {
              double a, b, c, d;
              blockOf(2, {1.0, 1.0}, 1.0, 0.1, 1.0, 0).getElasticityConstants(a, b, c, d);
            }));
  // Valid member indices are 0 to 3, so 4 is the first one refused.
  EXPECT_EQ("invalid exactPDESln\n",
            qbtest::stopMessageOf([] { blockOf(1, {1.0}, 1.0, 0.1, 1.0, 4).waveSpeed(); }));
}

// u at x from the block; the Laplacian by central differences.
double laplacianOf(nonEPDE& b, std::vector<double> x, double t, int index) {
  // The second difference divides by h * h = 1e-8, which magnifies rounding to about 1e-8; a much
  // smaller step would drown the result in it.
  const double h = 1e-4;
  double u0, d1, d2;
  std::vector<double> g;
  // Only u0 is kept from this call. The derivatives and gradient are scratch space that the later
  // calls overwrite.
  b.evaluate(x, t, u0, d1, d2, g, index);
  double lap = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double up, um;
    std::vector<double> xp = x, xm = x;
    xp[i] += h;
    xm[i] -= h;
    b.evaluate(xp, t, up, d1, d2, g, index);
    b.evaluate(xm, t, um, d1, d2, g, index);
    lap += (up - 2 * u0 + um) / (h * h);
  }
  return lap;
}

TEST(NonEPDETest, EvaluatedMembersSolveTheirEquationsAndConserveWithTheirFlux) {
  const double betaAbs = 0.5, AxxRef = 3.0;
  nonEPDE b = blockOf(2, {1.0, 2.0}, betaAbs, 0.2, 0.6, 0, AxxRef);
  EXPECT_EQ(nullptr, b.family);
  const std::vector<double> x{0.3, 0.45};
  const double t = 0.17;
  // These are epsilon squared: 0.2^2 = 0.04 for dh and h, 0.6^2 = 0.36 for dhp.
  const double eps2[4] = {0.04, 0.0, 0.36, 0.04};
  const double damp[4] = {1.0, 1.0, 1.0, 0.0};
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    double u, ut, utt;
    std::vector<double> grad;
    b.evaluate(x, t, u, ut, utt, grad, index);
    // The first evaluation has created the family, and it has to exist before the member is taken
    // from it.
    ASSERT_NE(nullptr, b.family);
    const exactPDESln& s = b.family->slns[static_cast<std::size_t>(index)];
    const double S = s.spatial(x.data());
    EXPECT_DOUBLE_EQ(S * s.f(t), u);
    EXPECT_DOUBLE_EQ(S * s.fDot(t), ut);
    ASSERT_EQ(2u, grad.size());
    const double lap = laplacianOf(b, x, t, index);
    const double pde = eps2[index] * utt + damp[index] * ut - betaAbs * lap;
    // The bound is relative to the terms of the equation, since their sum is near zero while each
    // can be large.
    EXPECT_LE(std::fabs(pde), 1e-5 * (std::fabs(eps2[index] * utt) + std::fabs(ut) +
                                      std::fabs(betaAbs * lap)));
    // The flux: conservation capacity u_t + div q = 0 for the members with u_t.
    if (index == 3) continue;
    std::vector<double> q;
    // The flux call also returns u, which must agree with evaluate at the same point and time.
    EXPECT_DOUBLE_EQ(u, b.evaluateFlux(x, t, q, index));
    double div = 0.0;
    const double h = 1e-5;
    for (std::size_t i = 0; i < 2; ++i) {
      std::vector<double> xp = x, xm = x, qp, qm;
      xp[i] += h;
      xm[i] -= h;
      b.evaluateFlux(xp, t, qp, index);
      b.evaluateFlux(xm, t, qm, index);
      div += (qp[i] - qm[i]) / (2 * h);
    }
    // The capacity is 3 / 0.5 = 6. A plain flux of -3 grad u would leave -6 epsilon^2 u_tt over
    // for dh and dhp, so this balance holds only if their flux includes the relaxation in time.
    EXPECT_NEAR(0.0, AxxRef / betaAbs * ut + div, 1e-6 * std::fabs(div)) << div;
  }
  // The block's own member by default.
  b.slnIndex = 2;
  double u1, u2, d;
  std::vector<double> g;
  b.evaluate(x, t, u1, d, d, g);
  b.evaluate(x, t, u2, d, d, g, 2);
  EXPECT_EQ(u1, u2);
  EXPECT_EQ("invalid exactPDESln\n", qbtest::stopMessageOf([&] { b.evaluate(x, t, u1, d, d, g, 4); }));
}

TEST(NonEPDETest, EvaluateAllocatesNothingOnceWarm) {
  nonEPDE b = blockOf(3, {1.0, 1.0, 2.0}, 1.0, 0.3, 1.0, 0);
  const std::vector<double> x{0.2, 0.3, 0.4};
  std::vector<double> grad, flux;
  double u, ut, utt;
  // Both calls must come before the watch starts, since they create the family and size the output
  // vectors. The loop reuses the same vectors; fresh ones would allocate on each pass.
  b.evaluate(x, 0.1, u, ut, utt, grad);
  b.evaluateFlux(x, 0.1, flux);
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 50; ++i) {
    b.evaluate(x, 0.01 * i, u, ut, utt, grad);
    b.evaluateFlux(x, 0.01 * i, flux);
  }
  EXPECT_EQ(0u, watch.count());
}

// ---- norms ----

TEST(TimeNormTest, TrapezoidalNormConvergesToTheClosedForm) {
  exactPDESln p;
  p.setup({1.0}, 1, 0.0, 1.0, -0.1); // f = exp(-w2 t)
  const double w2 = 0.1 * kPi * kPi;
  const double T = 2.0;
  // The integral of exp(-2 w2 t) from 0 to T is (1 - exp(-2 w2 T)) / (2 w2). With w2 about 0.987
  // and T = 2 the norm is about 0.705.
  const double exact = std::sqrt((1.0 - std::exp(-2.0 * w2 * T)) / (2.0 * w2));
  // A null second solution asks for the norm of the first alone. Level 2 supplies the starting
  // error, so the first ratio compares level 3 with it.
  double previousError = std::fabs(timeNorm(p, nullptr, T, 2) - exact);
  for (int level = 3; level <= 9; ++level) {
    const double error = std::fabs(timeNorm(p, nullptr, T, level) - exact);
    // Second order: each halving of the step quarters the error.
    EXPECT_NEAR(0.25, error / previousError, 0.02) << level;
    previousError = error;
  }
  EXPECT_NEAR(exact, refinedNorm(p, T, 1e-12, 16), 1e-8);

  // A difference with the zero solution is the norm itself; with itself it is zero.
  exactPDESln zero;
  zero.setup({1.0}, 1, 1.0, 1.0, -1.0, -1);
  EXPECT_DOUBLE_EQ(timeNorm(p, nullptr, T, 5), timeNorm(p, &zero, T, 5));
  // Exactly zero, since both operands are the same solution and each sample difference cancels.
  EXPECT_EQ(0.0, refinedDiffNorm(p, p, T, 1e-12, 6));

  // Without a refinement level the level-1 value stands.
  const double level1 = timeNorm(p, nullptr, T, 1);
  EXPECT_EQ(level1, refinedNorm(p, T, 1e-12, 1));
  EXPECT_EQ(level1, refinedNorm(p, T, 1e-12, 0));
  // A tolerance this large accepts the first value at once, even though ten levels are allowed.
  EXPECT_EQ(level1, refinedNorm(p, T, std::numeric_limits<double>::max(), 10));
  EXPECT_EQ(timeNorm(p, &zero, T, 1), refinedDiffNorm(p, zero, T, 1e-12, 1));
}

TEST(NonEPDEFamilyTest, NormsMatchQuadratureOfTheClosedForms) {
  nonEPDEFamily family;
  family.setup({1.0, 1.0}, 2, 0.2, 0.3, 0.8);
  const double T = 1.5;
  family.computeNorms(T, 1e-9, 14);
  const double space = 0.5; // L2 norm of sin(pi x) sin(pi y) on the unit square
  for (int j = 0; j < 4; ++j) {
    const exactPDESln& sj = family.slns[static_cast<std::size_t>(j)];
    // Simpson's rule on the closed form serves as an independent reference. The integral is over
    // time alone, so its root still needs the spatial factor.
    const double integral = qbtest::simpson([&](double t) { return sj.f(t) * sj.f(t); }, 0, T, 4000);
    EXPECT_NEAR(std::sqrt(integral) * space, family.normL2[static_cast<std::size_t>(j)], 1e-6) << j;
    // This norm is taken at the final time, with no time integration, so it must agree almost to
    // rounding.
    EXPECT_NEAR(std::fabs(sj.f(T)) * space, family.normL2T[static_cast<std::size_t>(j)], 1e-15);
    EXPECT_EQ(0.0, family.errorL2[static_cast<std::size_t>(j)][static_cast<std::size_t>(j)]);
    for (int m = 0; m < 4; ++m) {
      if (m == j) continue;
      const exactPDESln& sm = family.slns[static_cast<std::size_t>(m)];
      const double diff = qbtest::simpson(
          [&](double t) { return (sj.f(t) - sm.f(t)) * (sj.f(t) - sm.f(t)); }, 0, T, 4000);
      EXPECT_NEAR(std::sqrt(diff) * space,
                  family.errorL2[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)], 1e-5)
          << j << " " << m;
      EXPECT_NEAR(std::fabs(sj.f(T) - sm.f(T)) * space,
                  family.errorL2T[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)], 1e-15);
    }
  }
}

TEST(NonEPDEFamilyTest, OscillatingMembersAreResolvedBeforeTheRefinementStops) {
  // Levels 1 and 2 can sample an oscillating time factor only at its peaks: they agree and a rule
  // that stops there reports sqrt(T) instead of sqrt(T / 2) for a cosine over whole periods.
  struct Case {
    const char* name;
    std::vector<double> ks;
    double beta, eps, eps0, T, tol;
    int maxLevel;
    // Only the undamped member: a maximum level below the resolving one leaves the steep decay of
    // the damped members as coarse as the user asked.
    bool undampedOnly;
  };
  // In the first case h is cos(10 pi t) with period 0.2, so T = 0.4 spans two periods. In the
  // second |k|^2 = 2 shortens the period to 0.2 * sqrt(0.5), and T spans four.
  const std::vector<Case> cases = {
      {"undamped cosine sampled at its peaks by levels 1 and 2", {1.0}, 1.0, 0.1, 0.3, 0.4, 1e-9, 20,
       false},
      {"two dimensions, whole periods", {1.0, 1.0}, 1.0, 0.1, 0.3, 0.2 * std::sqrt(0.5) * 4.0,
       1e-9, 20, false},
      {"underdamped member (eps0) beside the undamped one", {1.0}, 1.0, 0.05, 0.5, 2.0, 1e-9, 20,
       false},
      {"a maximum level below the resolving one", {2.0}, 1.0, 0.05, 0.3, 0.3, 1e-6, 3, true},
      {"a coarse tolerance", {1.0}, 4.0, 0.1, 0.3, 1.0, 1e-3, 20, false},
  };
  for (const Case& c : cases) {
    nonEPDEFamily family;
    family.setup(c.ks, static_cast<int>(c.ks.size()), c.beta, c.eps, c.eps0);
    family.computeNorms(c.T, c.tol, c.maxLevel);
    // Each dimension contributes sqrt(1/2), the norm of a sine with a whole mode number on the
    // unit interval: about 0.707 in one dimension and 0.5 in two.
    const double space = std::pow(2.0, -0.5 * static_cast<double>(c.ks.size()));
    // The trapezoid rule converges at second order; the looser cases allow for their tolerance.
    const double allowed = c.tol < 1e-6 ? 1e-6 : 5e-3;
    // When only the undamped member is checked the loop starts at 3, and the difference loop below
    // is skipped because it would involve the damped members.
    for (int j = c.undampedOnly ? 3 : 0; j < 4; ++j) {
      const exactPDESln& sj = family.slns[static_cast<std::size_t>(j)];
      const double norm = std::sqrt(
          qbtest::simpson([&](double t) { return sj.f(t) * sj.f(t); }, 0, c.T, 200000)) * space;
      // The floor of 1e-3 keeps the relative bound from shrinking to nothing for a very small
      // norm.
      EXPECT_NEAR(norm, family.normL2[static_cast<std::size_t>(j)], allowed * std::max(norm, 1e-3))
          << c.name << ", member " << j;
      for (int m = 0; m < 4 && !c.undampedOnly; ++m) {
        if (m == j) continue;
        const exactPDESln& sm = family.slns[static_cast<std::size_t>(m)];
        const double diff = std::sqrt(qbtest::simpson(
            [&](double t) { return (sj.f(t) - sm.f(t)) * (sj.f(t) - sm.f(t)); }, 0, c.T,
            200000)) * space;
        EXPECT_NEAR(diff, family.errorL2[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)],
                    allowed * std::max(diff, 1e-3))
            << c.name << ", members " << j << " " << m;
      }
    }
  }

  // The case as reported: the undamped member over two whole periods.
  nonEPDEFamily family;
  family.setup({1.0}, 1, 1.0, 0.1, 0.3);
  family.computeNorms(0.4, 1e-9, 20);
  // Over whole periods the squared cosine averages one half, so the norm is sqrt(0.4 / 2) *
  // sqrt(0.5) = sqrt(0.1), about 0.316. Sampling only the peaks would give sqrt(0.2), about 0.447.
  EXPECT_NEAR(std::sqrt(0.1), family.normL2[3], 1e-9);
}

// ---- the study files ----

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Reading skips tabs and newlines alike and ends at the first token that is not a number, so it
// takes a single row or a whole file.
std::vector<double> numbersOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> values;
  double v;
  while (in >> v) values.push_back(v);
  return values;
}

TEST(NonEPDEStudyTest, WritesTheNormTablesIntoANewFolder) {
  nonEPDE b = blockOf(2, {1.0, 2.0}, 0.5, 0.25, 0.75, 0);
  // These two fields become the maximum level and the tolerance of computeNorms; the expected
  // families below must be given the same 5 and 1e-6 to match the files.
  b.maxIt = 5;
  b.errorFrac = 1e-6;
  const std::vector<double> times{0.5, 1.25};
  // The parent folder is missing too, so nested folders have to be created, and the trailing slash
  // must not change the file names.
  b.writeStudy("out/study/", times);
  const std::string folder = "out/study";
  ASSERT_TRUE(std::filesystem::is_directory(folder));

  // The same family computed here, per time.
  std::vector<nonEPDEFamily> expected(2);
  // One family per time, because the norm tables hold the results of a single final time.
  for (std::size_t c = 0; c < 2; ++c) {
    expected[c].setup(b.ks, 2, 0.5, 0.25, 0.75);
    expected[c].computeNorms(times[c], 1e-6, 5);
  }
  for (int p = 0; p < 4; ++p) {
    const std::size_t P = static_cast<std::size_t>(p);
    const std::string norm = folder + "/normL2_" + std::to_string(p) + ".txt";
    const std::string text = qbtest::readFileOrEmpty(norm);
    ASSERT_EQ('\n', text.back()) << norm;
    // A row ends with a tab after its last value and then the newline, and has one value per study
    // time.
    EXPECT_EQ("\t\n", text.substr(text.size() - 2));
    const std::vector<double> row = numbersOf(text);
    ASSERT_EQ(2u, row.size());
    for (std::size_t c = 0; c < 2; ++c) EXPECT_NEAR(expected[c].normL2[P], row[c], 1e-15);
    const std::vector<double> rowT =
        numbersOf(qbtest::readFileOrEmpty(folder + "/normL2T_" + std::to_string(p) + ".txt"));
    ASSERT_EQ(2u, rowT.size());
    EXPECT_NEAR(expected[1].normL2T[P], rowT[1], 1e-15);
    for (int x = 0; x < 4; ++x) {
      const std::string pair = std::to_string(p) + "_" + std::to_string(x) + ".txt";
      const std::vector<double> e = numbersOf(qbtest::readFileOrEmpty(folder + "/errorL2_" + pair));
      const std::vector<double> eT =
          numbersOf(qbtest::readFileOrEmpty(folder + "/errorL2T_" + pair));
      ASSERT_EQ(2u, e.size()) << pair;
      ASSERT_EQ(2u, eT.size()) << pair;
      EXPECT_NEAR(expected[0].errorL2[P][static_cast<std::size_t>(x)], e[0], 1e-15);
      EXPECT_NEAR(expected[1].errorL2T[P][static_cast<std::size_t>(x)], eT[1], 1e-15);
    }
  }

  const std::vector<std::string> eps = linesOf(folder + "/eps_0.txt");
  // One line of parameters, one of column names, then one row for each of the two times.
  ASSERT_EQ(4u, eps.size());
  EXPECT_EQ("num\t4\tnumTau\t2\td\t2\tbetaAbs\t0.5\tepsilon\t0.25\tepsilon0\t0.75\tks\t1\t2", eps[0]);
  EXPECT_EQ("time\tnormT-dh\tnormT-p\tnormT-dhp\tnormT-h\terrT-0-1\terrT-0-2\terrT-0-3\terrT-1-2\t"
            "errT-1-3\terrT-2-3\tnormV-dh\tnormV-p\tnormV-dhp\tnormV-h\terrV-0-1\terrV-0-2\t"
            "errV-0-3\terrV-1-2\terrV-1-3\terrV-2-3\t",
            eps[1]);
  const std::vector<double> line = numbersOf(eps[3]);
  // One time, then four norms and six pair differences at the final time, then the same ten
  // integrated over time: 1 + 10 + 10 = 21. Pairs run 0-1, 0-2, 0-3, 1-2, 1-3, 2-3, so column 9 is
  // 5 + 4, the pair 1-3.
  ASSERT_EQ(21u, line.size());
  EXPECT_EQ(1.25, line[0]);
  EXPECT_NEAR(expected[1].normL2T[2], line[3], 1e-15);
  EXPECT_NEAR(expected[1].errorL2T[1][3], line[9], 1e-15);
  EXPECT_NEAR(expected[1].normL2[0], line[11], 1e-15);
  EXPECT_NEAR(expected[1].errorL2[2][3], line[20], 1e-15);
  // Full precision: a norm that is not round shows more digits than a double needs.
  std::istringstream fields(eps[2]);
  std::string field;
  // Twelve reads leave column 11 in the string, the time-integrated norm of dh.
  for (int i = 0; i <= 11; ++i) std::getline(fields, field, '\t');
  EXPECT_GE(field.size(), 20u) << field;

  // An existing folder is accepted and the files are written again.
  b.writeStudy(folder, {0.5});
  // A single number remains after the second study with one time, which shows that the file is
  // replaced and not appended to.
  EXPECT_EQ(1u, numbersOf(qbtest::readFileOrEmpty(folder + "/normL2_0.txt")).size());
}

TEST(NonEPDEStudyTest, WithoutModeNumbersTheHeaderListsOnes) {
  // The block has no mode numbers, so the header writes a 1 for each of the three dimensions, in
  // line with the ones setup falls back on.
  nonEPDE b = blockOf(3, {}, 1.0, 0.5, 1.0, 0);
  b.maxIt = 3;
  b.writeStudy("noks", {0.25});
  const std::vector<std::string> eps = linesOf("noks/eps_0.txt");
  ASSERT_FALSE(eps.empty());
  EXPECT_EQ("num\t4\tnumTau\t1\td\t3\tbetaAbs\t1\tepsilon\t0.5\tepsilon0\t1\tks\t1\t1\t1", eps[0]);
}

TEST(NonEPDEStudyTest, AFolderThatCannotBeMadeStops) {
  // A regular file with this name makes it impossible to create a folder beneath it.
  qbtest::writeFile("blocker", "a file, not a folder\n");
  nonEPDE b = blockOf(1, {1.0}, 1.0, 0.5, 1.0, 0);
  b.maxIt = 2;
  testing::internal::CaptureStderr();
  // Standard error is captured and dropped, so that output there does not clutter the test log.
  // The second attempt has a trailing slash, which the message leaves out.
  const std::string message = qbtest::stopMessageOf([&] { b.writeStudy("blocker/study", {1.0}); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ("cannot create the study folder blocker/study\n", message);
  QB_EXPECT_FATAL(b.writeStudy("blocker/study/", {1.0}),
                  "cannot create the study folder blocker/study\n");

  // A study file whose name is taken by a folder cannot be opened.
  std::filesystem::create_directories("taken/normL2_0.txt");
  EXPECT_EQ("cannot open the study file taken/normL2_0.txt for writing\n",
            qbtest::stopMessageOf([&] { b.writeStudy("taken", {1.0}); }));
}

}  // namespace
