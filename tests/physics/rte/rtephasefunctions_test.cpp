#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/rte/rteauxfunctions.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Legendre polynomials by the three-term recurrence (l+1) P_{l+1} = (2l+1) x P_l - l P_{l-1}.
double recurrenceLegendre(int l, double x) {
  double pPrev = 1.0, p = x;
  if (l == 0) return 1.0;
  for (int k = 1; k < l; ++k) {
    const double next = ((2.0 * k + 1.0) * x * p - k * pPrev) / (k + 1.0);
    pPrev = p;
    p = next;
  }
  return p;
}

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method on the recurrence; exact for
// polynomials of degree up to 2n - 1.
void gaussLegendre(int n, std::vector<double>& x, std::vector<double>& w) {
  x.assign(n, 0.0);
  w.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(M_PI * (i + 0.75) / (n + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      const double p = recurrenceLegendre(n, z), pm = recurrenceLegendre(n - 1, z);
      dp = n * (z * p - pm) / (z * z - 1.0);
      const double dz = p / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-16) break;
    }
    const double p = recurrenceLegendre(n, z), pm = recurrenceLegendre(n - 1, z);
    dp = n * (z * p - pm) / (z * z - 1.0);
    x[i] = z;
    w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
  }
}

// (1/2) times the integral over mu' in [-1, 1] of f(mu').
double halfIntegralOverMu(const std::function<double(double)>& f) {
  std::vector<double> x, w;
  gaussLegendre(12, x, w);
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += w[i] * f(x[i]);
  return 0.5 * sum;
}

// (1/4 pi) times the integral over the unit sphere of f(theta', phi'): Gauss-Legendre in
// cos(theta'), the trapezoid rule (exact for trigonometric polynomials) in phi'.
double sphereAverage(const std::function<double(double, double)>& f) {
  std::vector<double> x, w;
  gaussLegendre(12, x, w);
  const int nPhi = 32;
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (int j = 0; j < nPhi; ++j) {
      const double phi = -M_PI + 2.0 * M_PI * j / nPhi;
      sum += w[i] * (2.0 * M_PI / nPhi) * f(std::acos(x[i]), phi);
    }
  return sum / (4.0 * M_PI);
}

struct FactoryCase {
  int type;
  bool (*isClass)(const PhaseFunction&);
};

TEST(RTEPhaseFunctionTest, FactoryBuildsEachClassWithoutOwner) {
  const FactoryCase cases[] = {
      {0, [](const PhaseFunction& f) { return dynamic_cast<const NonePhase*>(&f) != nullptr; }},
      {1, [](const PhaseFunction& f) { return dynamic_cast<const RayleighPhase*>(&f) != nullptr; }},
      {2, [](const PhaseFunction& f) { return dynamic_cast<const LegendrePoly*>(&f) != nullptr; }},
      {3, [](const PhaseFunction& f) { return dynamic_cast<const ExactPhase*>(&f) != nullptr; }},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.type);
    const std::unique_ptr<PhaseFunction> f = createPhaseFunction(c.type);
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(c.isClass(*f));
    EXPECT_EQ(c.type, f->phaseType);
    EXPECT_EQ(nullptr, f->manager);
  }
}

TEST(RTEPhaseFunctionTest, FactoryRefusesOtherTypes) {
  QB_EXPECT_FATAL(createPhaseFunction(4), "wrong phase type!\n");
  QB_EXPECT_FATAL(createPhaseFunction(-1), "wrong phase type!\n");
}

// Every non-trivial function is a probability density: its average over the incoming directions
// is 1 (the isotropic function exactly so), and "no scattering" averages to 0.
TEST(RTEPhaseFunctionTest, AxisymmetricFormsAreNormalised) {
  const double expected[] = {0.0, 1.0, 1.0, 1.0};
  for (int type = 0; type <= 3; ++type) {
    const std::unique_ptr<PhaseFunction> f = createPhaseFunction(type);
    for (double mu : {-1.0, -0.6, 0.0, 0.35, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " mu " << mu);
      EXPECT_NEAR(expected[type],
                  halfIntegralOverMu([&](double mup) { return f->getPhaseAxisym(mu, mup); }),
                  1e-12);
    }
  }
}

TEST(RTEPhaseFunctionTest, FullFormsOfRayleighAndIsotropicAreNormalisedOverTheSphere) {
  const std::unique_ptr<PhaseFunction> rayleigh = createPhaseFunction(1);
  const std::unique_ptr<PhaseFunction> exact = createPhaseFunction(3);
  const std::unique_ptr<PhaseFunction> none = createPhaseFunction(0);
  for (double theta : {0.0, 0.4, M_PI / 2, 2.9})
    for (double phi : {-3.0, 0.0, 1.2}) {
      SCOPED_TRACE(::testing::Message() << theta << " " << phi);
      EXPECT_NEAR(1.0, sphereAverage([&](double tp, double pp) {
                    return rayleigh->getPhase(theta, tp, phi, pp);
                  }),
                  1e-12);
      EXPECT_NEAR(1.0, sphereAverage([&](double tp, double pp) {
                    return exact->getPhase(theta, tp, phi, pp);
                  }),
                  1e-12);
      EXPECT_EQ(0.0, sphereAverage([&](double tp, double pp) {
                  return none->getPhase(theta, tp, phi, pp);
                }));
    }
}

TEST(RTEPhaseFunctionTest, RayleighValues) {
  const std::unique_ptr<PhaseFunction> f = createPhaseFunction(1);
  EXPECT_DOUBLE_EQ(1.5, f->getPhaseAxisym(1.0, 1.0));
  EXPECT_DOUBLE_EQ(1.125, f->getPhaseAxisym(0.0, 0.0));
  // The axisymmetric form is the full form averaged over the azimuth difference.
  for (double t : {0.3, 1.1, 2.5})
    for (double tp : {0.2, 1.9}) {
      double avg = 0.0;
      const int n = 64;
      for (int j = 0; j < n; ++j) avg += f->getPhase(t, tp, 2.0 * M_PI * j / n, 0.0) / n;
      EXPECT_NEAR(avg, f->getPhaseAxisym(std::cos(t), std::cos(tp)), 1e-13);
    }
  EXPECT_NEAR(1.5, f->getPhase(0.7, 0.7, 0.3, 0.3), 1e-14);         // equal directions
  EXPECT_NEAR(0.75, f->getPhase(M_PI / 2, M_PI / 2, 0.0, M_PI / 2), 1e-15); // perpendicular
  EXPECT_NEAR(0.75, f->getPhase(0.0, M_PI / 2, 0.0, 0.0), 1e-15);
  EXPECT_DOUBLE_EQ(1.5, f->getPhase(0.0, M_PI, 0.0, 0.0));           // opposite
}

// The Legendre expansion against the recurrence, and its moments against orthogonality:
// (1/2) int P_k(mu') p(mu, mu') dmu' = c_k P_k(mu) / (2k + 1).
TEST(RTEPhaseFunctionTest, LegendreAxisymmetricFormAndMoments) {
  const std::unique_ptr<PhaseFunction> f = createPhaseFunction(2);
  const double* c = LegendrePoly::kAxisymCoefficients;
  EXPECT_NEAR(5.48726, f->getPhaseAxisym(1.0, 1.0), 1e-12);
  EXPECT_NEAR(0.331594, f->getPhaseAxisym(1.0, 0.0), 1e-6);
  EXPECT_NEAR(c[0] - c[2] / 2 + 3 * c[4] / 8 - 5 * c[6] / 16, f->getPhaseAxisym(1.0, 0.0), 1e-14);
  for (double mu : {-1.0, -0.45, 0.1, 0.8})
    for (double mup : {-0.9, 0.0, 0.55, 1.0}) {
      double expected = 0.0;
      for (int i = 0; i < 8; ++i) expected += c[i] * recurrenceLegendre(i, mu) * recurrenceLegendre(i, mup);
      EXPECT_NEAR(expected, f->getPhaseAxisym(mu, mup), 1e-12) << mu << " " << mup;
    }
  for (int k = 0; k < 8; ++k)
    for (double mu : {-0.7, 0.25, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "k " << k << " mu " << mu);
      EXPECT_NEAR(c[k] * recurrenceLegendre(k, mu) / (2 * k + 1),
                  halfIntegralOverMu([&](double mup) {
                    return recurrenceLegendre(k, mup) * f->getPhaseAxisym(mu, mup);
                  }),
                  1e-12);
    }
  // The asymmetry factor of the expansion.
  EXPECT_NEAR(1.98398 / 3.0,
              halfIntegralOverMu([&](double mup) { return mup * f->getPhaseAxisym(1.0, mup); }),
              1e-12);
}

TEST(RTEPhaseFunctionTest, LegendreFullForm) {
  const std::unique_ptr<PhaseFunction> f = createPhaseFunction(2);
  EXPECT_DOUBLE_EQ(3.0, f->getPhase(0.0, 0.0, M_PI, M_PI));
  for (double t : {0.2, 1.3})
    for (double tp : {0.9, 2.8})
      for (double p : {-M_PI, -1.0, 2.5})
        for (double pp : {0.0, M_PI}) {
          const double expected = 1.0 + 2.0 * std::cos(t) * std::cos(tp) * (p / M_PI) * (pp / M_PI);
          EXPECT_NEAR(expected, f->getPhase(t, tp, p, pp), 1e-14);
        }
}

// An azimuth outside [-pi, pi] puts phi / pi outside the polynomials' domain: the run stops
// naming the argument instead of letting the library's exception escape.
TEST(RTEPhaseFunctionTest, LegendreOutsideItsDomainStops) {
  const std::unique_ptr<PhaseFunction> f = createPhaseFunction(2);
  QB_EXPECT_FATAL(f->getPhase(0.1, 0.2, 2.0 * M_PI, 0.0),
                  "Legendre polynomial of degree 0 cannot be evaluated at 2\n");
  QB_EXPECT_FATAL(legendreValue(3, -1.5), "Legendre polynomial of degree 3 cannot be evaluated at -1.5\n");
  EXPECT_DOUBLE_EQ(recurrenceLegendre(5, -1.0), legendreValue(5, -1.0));
}

} // namespace
