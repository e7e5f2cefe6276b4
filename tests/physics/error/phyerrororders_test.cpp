// The order formulas of the error records, checked against the error model
// e = C * h^(a * min(p, s) + b) evaluated in the test: the order an error target needs, the order
// decisions, the regularity estimates, the merge of front computations and the copy of a term.
#include "physics/error/phyerror.h"

#include <cfloat>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

constexpr int kUnbounded = std::numeric_limits<int>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

double model(double C, double h, double a, double b, double p) { return C * std::pow(h, a * p + b); }

// The smallest whole order q >= 0 whose model error meets E (h < 1), found by walking up.
int smallestOrderMeeting(double C, double h, int a, int b, double E) {
  int q = 0;
  while (model(C, h, a, b, q) > E * (1.0 + 1e-12)) ++q;
  return q;
}

femError_computation computationOf(double C, double E, int a, int b, double h, int s) {
  femError_computation c;
  c.C = C;
  c.E = E;
  c.a = a;
  c.b = b;
  c.hSize = h;
  c.s = s;
  return c;
}

TEST(ErrorOrders, RequiredOrderMeetsTheTargetWithTheSmallestWholeOrder) {
  const struct Case {
    const char* name;
    double C, E, h;
    int a, b, s;
  } cases[] = {
      {"fine target", 1.0, 1e-6, 0.25, 2, 2, kUnbounded},
      {"odd rates", 3.5, 2e-4, 0.1, 1, 3, kUnbounded},
      {"coarse element", 40.0, 1e-3, 0.5, 2, 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const femError_computation g = computationOf(c.C, c.E, c.a, c.b, c.h, c.s);
    double pUncut = 0.0;
    int order = -7;
    const double r = g.requiredOrder(c.h, pUncut, order);
    // pUncut is the real order at which the model error equals E.
    EXPECT_NEAR(model(c.C, c.h, c.a, c.b, pUncut), c.E, 1e-9 * c.E);
    EXPECT_EQ(order, smallestOrderMeeting(c.C, c.h, c.a, c.b, c.E));
    EXPECT_DOUBLE_EQ(r, pUncut - order);
    EXPECT_LE(r, 0.0);
  }
}

TEST(ErrorOrders, RequiredOrderClipsAndRefusesWhatNoOrderReaches) {
  double pUncut = 0.0;
  int order = -7;
  // Clipped at s = 2: the model needs almost 4.
  const femError_computation clipped = computationOf(1.0, 1e-6, 2, 2, 0.25, 2);
  const double r = clipped.requiredOrder(0.25, pUncut, order);
  EXPECT_EQ(order, 2);
  EXPECT_EQ(smallestOrderMeeting(1.0, 0.25, 2, 2, 1e-6), 4);
  EXPECT_DOUBLE_EQ(r, pUncut - 2.0);
  EXPECT_GT(r, 1.0);

  // A target above the error at order 0: a negative demand, order 0, the demand returned.
  const femError_computation loose = computationOf(1.0, 0.5, 2, 2, 0.25, kUnbounded);
  const double demand = loose.requiredOrder(0.25, pUncut, order);
  EXPECT_DOUBLE_EQ(demand, pUncut);
  EXPECT_EQ(order, 0);
  EXPECT_NEAR(model(1.0, 0.25, 2, 2, pUncut), 0.5, 1e-12);
  EXPECT_LT(pUncut, 0.0);

  // The target met exactly at order 0: a zero demand.
  const femError_computation exact = computationOf(1.0, model(1.0, 0.25, 2, 2, 0.0), 2, 2, 0.25, 9);
  EXPECT_NEAR(exact.requiredOrder(0.25, pUncut, order), 0.0, 1e-12);
  EXPECT_EQ(order, 0);

  // C = 0: the smallest negative demand.
  const femError_computation none = computationOf(0.0, 1e-6, 2, 2, 0.25, 9);
  EXPECT_EQ(none.requiredOrder(0.25, pUncut, order), -DBL_MIN);
  EXPECT_EQ(pUncut, -DBL_MIN);
  EXPECT_EQ(order, 0);

  // A size of 1 gives the model no order: an infinite demand, clipped to s.
  const femError_computation unit = computationOf(1.0, 1e-6, 2, 2, 1.0, 6);
  EXPECT_EQ(unit.requiredOrder(1.0, pUncut, order), kInf);
  EXPECT_EQ(pUncut, kInf);
  EXPECT_EQ(order, 6);
  // With no regularity bound the order is the largest int, never an overflow.
  const femError_computation unbounded = computationOf(1.0, 1e-6, 2, 2, 1.0, kUnbounded);
  unbounded.requiredOrder(1.0, pUncut, order);
  EXPECT_EQ(order, kUnbounded);

  // A target of the wrong sign reaches a logarithm of a negative number: treated as no order.
  const femError_computation negative = computationOf(1.0, -1e-6, 2, 2, 0.25, 5);
  EXPECT_EQ(negative.requiredOrder(0.25, pUncut, order), kInf);
  EXPECT_EQ(order, 5);
}

TEST(ErrorOrders, DecideOrderByMethodWithClippingAndFlags) {
  // Model: C = 1, h = 0.25, a = b = 2; E = 1e-6 needs order 4 (pUncut about 3.98).
  const double pUncut4 = (std::log(1e-6) / std::log(0.25) - 2.0) / 2.0;
  const struct Case {
    const char* name;
    polyAdaptOptionT method;
    int s, pMax, pMin, pRef, pPrev, decisionClass;
    double E;
    int expectedTarget;
    double expectedRemainder;
    int expectedFlag;  // -1: left alone
  } cases[] = {
      {"configured minimum", f2ep_pMinConfig, 9, 6, 1, 3, 0, 0, 1e-6, 3, 0.0, -1},
      {"configured minimum above s", f2ep_pMinConfig, 2, 6, 1, 3, 0, 0, 1e-6, 2, 0.0, -1},
      {"estimate within bounds", fe2ep_pLocalEstimate, 9, 6, 1, 0, 0, 0, 1e-6, 4, pUncut4 - 4, 0},
      {"estimate clipped by s", fe2ep_pLocalEstimate, 3, 6, 1, 0, 0, 0, 1e-6, 3, pUncut4 - 3, 1},
      {"estimate above pMax", fe2ep_pLocalEstimate, 9, 2, 1, 0, 0, 0, 1e-6, 2, pUncut4 - 2, 2},
      {"estimate below pMin", fe2ep_pLocalEstimate, 9, 6, 5, 0, 0, 0, 1e-6, 5, pUncut4 - 5, 0},
      {"previous order raised", fe2e_eqPrevP_inc1_4Refine, 9, 6, 1, 0, 3, 1, 1e-6, 4, 0.0, 0},
      {"no previous order, refine", fe2e_eqPrevP_inc1_4Refine, 9, 6, 2, 0, -1, 1, 1e-6, 3, 0.0,
       0},
      {"previous order kept, above s", fe2e_eqPrevP_inc1_4Refine, 2, 6, 1, 0, 3, 0, 1e-6, 2, 1.0,
       1},
      {"previous order above pMax", fe2e_eqPrevP_inc1_4Refine, 9, 3, 1, 0, 3, 1, 1e-6, 3, 1.0, 2},
      {"largest order", fe2e_pMax, 9, 6, 1, 0, 0, 0, 1e-6, 6, 0.0, -1},
      {"largest order above s", fe2e_pMax, 4, 6, 1, 0, 0, 0, 1e-6, 4, 0.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    femError_computation g = computationOf(1.0, c.E, 2, 2, 0.25, c.s);
    int flag = -1;
    const double r =
        g.decideOrder(c.pMax, c.pMin, c.pRef, c.pPrev, c.decisionClass, c.method, flag);
    EXPECT_EQ(g.pTarget, c.expectedTarget);
    EXPECT_NEAR(r, c.expectedRemainder, 1e-12);
    EXPECT_EQ(flag, c.expectedFlag);
  }
  femError_computation g;
  int flag = 0;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              g.decideOrder(3, 1, 1, 1, 0, static_cast<polyAdaptOptionT>(7), flag);
            }),
            "invalid polyDecisionMethod\n");
}

TEST(ErrorOrders, ConvergenceRateRecoversTheModelExponent) {
  // e = x * h^(a * sigma + b): the rate check finds sigma back.
  const double h = 0.2, x = 3.0;
  const int a = 2, b = 1;
  const struct Case {
    const char* name;
    double sigma;
    int p;
    int expected;
  } cases[] = {
      {"rate below the order", 1.3, 2, 1},
      {"rate rounding to the order", 1.6, 2, kUnbounded},
      {"rate above the order", 3.2, 2, kUnbounded},
      {"no rate", -0.5, 2, 0},
      {"rate just above zero", 0.4, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    femError_computation F = computationOf(0.0, 1.0, a, b, h, kUnbounded);
    F.p = c.p;
    F.e = x * std::pow(h, a * c.sigma + b);
    EXPECT_EQ(F.regularityEstimate(reg_convergence_rate_check, x, 1), c.expected);
  }
  femError_computation F = computationOf(0.0, 1.0, a, b, h, kUnbounded);
  F.p = 2;
  F.e = 1.0;
  // No earlier constant: the smallest positive double and DBL_MIN itself.
  EXPECT_EQ(F.regularityEstimate(reg_convergence_rate_check, 4.9406564584124654e-324, 1),
            kUnbounded);
  EXPECT_EQ(F.regularityEstimate(reg_convergence_rate_check, DBL_MIN, 1), kUnbounded);
  EXPECT_EQ(F.regularityEstimate(reg_convergence_rate_check, 0.0, 1), kUnbounded);
  // A size of 1 and a non-positive error give no rate.
  F.hSize = 1.0;
  EXPECT_EQ(F.regularityEstimate(reg_convergence_rate_check, x, 1), kUnbounded);
  F.hSize = h;
  F.e = -1.0;
  EXPECT_EQ(F.regularityEstimate(reg_convergence_rate_check, x, 1), kUnbounded);
  EXPECT_EQ(F.regularityEstimate(reg_no, x, 1), -1);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              F.regularityEstimate(static_cast<regularityCheckT>(5), x, 1);
            }),
            "invalid choice for regularity check\n");
}

TEST(ErrorOrders, KrivodonovaIndicatorOnBothSidesOfOne) {
  const double h = 0.3, norm = 0.7, bK = 1.5;
  const int a = 2, p = 3;
  const double scale = norm * std::pow(h, a * 0.5 * p + bK);
  for (const double K : {2.0, 1.0 + 1e-9, 1.0 - 1e-9, 0.5}) {
    SCOPED_TRACE(K);
    femError_computation F = computationOf(0.0, 1.0, a, 2, h, kUnbounded);
    F.p = p;
    F.bKCorrection = bK;
    F.e_Norm = norm;
    F.e = K * scale;
    EXPECT_EQ(F.regularityEstimate(reg_Krivodonova_indicator, 0.0, 4), K >= 1.0 ? 4 : kUnbounded);
    EXPECT_NEAR(F.K_indicator, K, 1e-13);
  }
  femError_computation F;
  EXPECT_EQ(qbtest::stopMessageOf([&] { F.regularityEstimate(reg_Krivodonova_indicator, 0.0, 1); }),
            "e_Norm is not computed\n");
}

TEST(ErrorOrdersDeathTest, MissingNormStopsWithACrashEntry) {
  femError_computation F;
  QB_EXPECT_FATAL(F.regularityEstimate(reg_Krivodonova_indicator, 0.0, 1),
                  "e_Norm is not computed\n");
}

TEST(ErrorOrders, InitFromPreviousComputesTheMissingConstantAndDecides) {
  std::deque<femError_computation> queue;
  femError_computation N;
  int flag = 0;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              N.initFromPrevious(queue, 5, 1, 2, 1, fe2ep_pLocalEstimate, flag, pa_prevSln, true,
                                 0);
            }),
            "no previous solution!\n");

  // The previous solve at order 2 on h = 0.25 gave e = 1e-3; its constant follows the model.
  femError_computation P = computationOf(-1.0, 1e-6, 2, 2, 0.25, 9);
  P.e = 1e-3;
  P.pTarget = 2;
  P.E_lowerMaker = 0.5;
  P.E_upperMaker = 1.1;
  P.effective_inflow_C = 7.0;
  queue.push_front(P);
  const double C = 1e-3 / std::pow(0.25, 2 * 2 + 2);
  const double r = N.initFromPrevious(queue, 6, 1, 2, 1, fe2ep_pLocalEstimate, flag, pa_prevSln,
                                      true, 0);
  EXPECT_DOUBLE_EQ(queue.front().C, C);
  EXPECT_DOUBLE_EQ(N.C, C);
  EXPECT_EQ(N.s, 9);
  EXPECT_EQ(N.E, 1e-6);
  EXPECT_EQ(N.E_upperMaker, 1.1);
  EXPECT_EQ(N.effective_inflow_C, 7.0);
  EXPECT_EQ(N.pTarget, smallestOrderMeeting(C, 0.25, 2, 2, 1e-6));
  EXPECT_LE(r, 0.0);

  // Not redecided and s unchanged: the previous target stands; the remainder is its distance
  // below the allowed order.
  femError_computation M;
  EXPECT_DOUBLE_EQ(M.initFromPrevious(queue, 6, 1, 2, 0, fe2ep_pLocalEstimate, flag, pa_prevSln,
                                      false, 0),
                   2.0 - 6.0);
  EXPECT_EQ(M.pTarget, 2);
  // A new regularity below the previous one decides again: s = 1 clips the order.
  femError_computation L;
  L.initFromPrevious(queue, 6, 1, 2, 0, fe2ep_pLocalEstimate, flag, pa_prevSln, false, 1);
  EXPECT_EQ(L.s, 1);
  EXPECT_EQ(L.pTarget, 1);
  // A previous target above what is allowed cannot be kept.
  queue.front().pTarget = 8;
  femError_computation K;
  EXPECT_NE(qbtest::stopMessageOf([&] {
              K.initFromPrevious(queue, 6, 1, 2, 0, fe2ep_pLocalEstimate, flag, pa_prevSln, false,
                                 0);
            }).find("Check the code!"),
            std::string::npos);
}

TEST(ErrorOrders, MergingFrontsTakesTheLargestConstantAndTheFirstTarget) {
  femError_computation first = computationOf(0.5, 1e-4, 2, 3, 0.2, 6);
  first.K_indicator = 0.1;
  first.p = 2;
  first.pTarget = 2;
  femError_computation second = computationOf(2.0, 5e-3, 1, 2, 0.3, 4);
  second.K_indicator = 0.4;
  second.p = 3;
  second.pTarget = 1;
  second.E_lowerMaker = 0.1;
  femError_computation G;
  G.mergeFromFronts({&first, &second}, f2e_eConservative);
  EXPECT_EQ(G.C, 2.0);
  EXPECT_EQ(G.effective_inflow_C, 2.0);
  EXPECT_EQ(G.E, 1e-4);
  EXPECT_EQ(G.E_lowerMaker, 0.8);
  EXPECT_EQ(G.a, 1);
  EXPECT_EQ(G.b, 2);
  EXPECT_EQ(G.s, 4);
  EXPECT_EQ(G.p, 3);
  EXPECT_EQ(G.pTarget, 2);
  EXPECT_EQ(G.effective_inflow_k_indicator, 0.4);

  second.bKCorrection = 2.0;
  EXPECT_EQ(qbtest::stopMessageOf([&] { G.mergeFromFronts({&first, &second}, f2e_eConservative); }),
            "bKCorrection should be constanct for a given physics and spatial dimension\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { G.mergeFromFronts({}, f2e_eConservative); }),
            "numInflowFacets should have more than inflow facets\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              G.mergeFromFronts({&first}, static_cast<f2eErrorMergingOptionT>(1));
            }),
            "invalid f2e_errorTT\n");
}

TEST(ErrorOrders, CopyFromPutsTheFrontComputationsFirst) {
  femError_physicsTerm source;
  source.error_errorTerms.resize(2);
  source.error_errorTerms[0].push_front(computationOf(1.0, 2.0, 2, 2, 0.5, 3));
  source.error_errorTerms[0].front().e_tNorm = std::make_unique<vTensor<double>>(qbtest::scalarOf(4.0));
  source.error_errorTerms[1].push_front(computationOf(3.0, 4.0, 2, 2, 0.5, 3));
  source.E_lower = {0.1, 0.2};
  source.E_upper = {1.0, 2.0};
  source.p = 2;
  source.pMax = 4;
  source.hSize = 0.5;
  femError_physicsTerm target;
  target.copyFrom(source);
  target.copyFrom(source);
  ASSERT_EQ(target.error_errorTerms.size(), 2u);
  EXPECT_EQ(target.error_errorTerms[0].size(), 2u);
  EXPECT_EQ(target.error_errorTerms[1].front().C, 3.0);
  ASSERT_TRUE(target.error_errorTerms[0].front().e_tNorm);
  // The tensor is the target's own.
  EXPECT_NE(target.error_errorTerms[0].front().e_tNorm.get(),
            source.error_errorTerms[0].front().e_tNorm.get());
  EXPECT_EQ(target.E_upper, source.E_upper);
  EXPECT_EQ(target.pMax, 4);
  EXPECT_EQ(target.hSize, 0.5);

  femError_physicsTerm other;
  other.error_errorTerms.resize(1);
  EXPECT_EQ(qbtest::stopMessageOf([&] { other.copyFrom(source); }),
            "invalid size (frontTerm.size() != 0)\n");
}

}  // namespace
