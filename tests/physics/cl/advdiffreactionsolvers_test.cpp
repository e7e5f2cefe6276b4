// The three star solvers of the advection-diffusion-reaction route on plain inputs, against closed
// forms and the jump conditions of the relaxation system; their linearisation against finite
// differences; their refusals.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "physics/cl/advdiffreaction.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Independent variables: u0 -> 0, q0 -> 1, u1 -> 2, q1 -> 3.
AdrStarInputs relaxationInputs(double u0, double q0, double u1, double q1) {
  AdrStarInputs in;
  // The second argument is the gradient slot, so grad(j) of a solver result is its derivative with
  // respect to state j. The finite-difference helper walks the states in this same order.
  in.u[0].setIndependent(u0, 0);
  in.q[0].setIndependent(q0, 1);
  in.u[1].setIndependent(u1, 2);
  in.q[1].setIndependent(q1, 3);
  // Relaxation flux alone is the starting point. Tests of the nonlinear flux switch hasNLFlux on
  // afterwards, and coefficients such as C, tau and K are left for each test to fill in.
  in.hasRFlux = true;
  in.hasLAdv = false;
  in.hasNLFlux = false;
  return in;
}

using Solver = void (*)(const AdrStarInputs&, AdrStarOutputs&);

// Central differences of the star u and q with respect to the four states.
void expectDerivativesMatchFiniteDifferences(Solver solve, const AdrStarInputs& base) {
  AdrStarOutputs out;
  solve(base, out);
  // With central differences the truncation error is of order h^2 and the rounding error near
  // 1e-16 / h = 1e-10, both far below the 1e-6 tolerance for values of order one.
  const double h = 1e-6;
  for (int j = 0; j < 4; ++j) {
    auto shifted = [&](double d) {
      AdrStarInputs in = base;
      ADiff& x = (j == 0) ? in.u[0] : (j == 1) ? in.q[0] : (j == 2) ? in.u[1] : in.q[1];
      // Shifting the value alone leaves the derivative seeds intact, so the shifted inputs differ
      // from the base in one number.
      x.value += d;
      // Cu is an input of its own and does not follow u, so it is rebuilt after the shift. The
      // base must already satisfy Cu = u * Ct wherever the solver reads Cu, or the differences
      // would compare two different problems.
      in.Cu[0] = in.u[0] * in.Ct[0];
      in.Cu[1] = in.u[1] * in.Ct[1];
      AdrStarOutputs o;
      solve(in, o);
      return o;
    };
    const AdrStarOutputs p = shifted(h), m = shifted(-h);
    EXPECT_NEAR(out.u.grad(j), (p.u.value - m.u.value) / (2 * h), 1e-6) << "u, state " << j;
    EXPECT_NEAR(out.q.grad(j), (p.q.value - m.q.value) / (2 * h), 1e-6) << "q, state " << j;
    if (out.hasConserved) {
      EXPECT_NEAR(out.conserved[0].grad(j),
                  (p.conserved[0].value - m.conserved[0].value) / (2 * h), 1e-6)
          << "conserved, state " << j;
    }
  }
}

}  // namespace

// Two-wave solution of C u_t + q_x = 0, tau q_t + K u_x = 0: across the left wave (speed -c0)
// q* - q0 = -z0 (u* - u0); across the right wave (speed c1) q1 - q* = z1 (u1 - u*).
TEST(AdrLinearRiemann, TwoWaveStateSatisfiesBothJumpConditions) {
  // The first case has different coefficients but equal impedances: z0 = 1 * sqrt(4) = 2 and z1 =
  // 2 * sqrt(1 / 2 / 0.5) = 2, while the wave speeds are 2 and 1. The second has z0 = 2 and z1 =
  // 1.
  struct Case {
    double C0, tau0, K0, C1, tau1, K1;
  } cases[] = {{1, 1, 4, 2, 0.5, 1}, {1, 1, 4, 1, 1, 1}, {3, 0.2, 0.7, 0.5, 2, 5}};
  for (const Case& c : cases) {
    AdrStarInputs in = relaxationInputs(0.7, -1.3, 2.1, 0.4);
    in.C = {{c.C0, c.C1}};
    in.tau = {{c.tau0, c.tau1}};
    in.K = {{c.K0, c.K1}};
    AdrStarOutputs out;
    computeStarLinearRiemann(in, out);
    // The impedance is z = C c with wave speed c = sqrt(K / (C tau)). It is worked out here from
    // the coefficients, independently of the solver.
    const double z0 = c.C0 * std::sqrt(c.K0 / c.C0 / c.tau0);
    const double z1 = c.C1 * std::sqrt(c.K1 / c.C1 / c.tau1);
    // The + 1.3 is - q0 with q0 = -1.3. Two linear conditions in two unknowns fix u* and q*
    // completely once z0 + z1 is not zero.
    EXPECT_NEAR(out.q.value + 1.3, -z0 * (out.u.value - 0.7), 1e-12);
    EXPECT_NEAR(0.4 - out.q.value, z1 * (2.1 - out.u.value), 1e-12);
    EXPECT_EQ(out.qUpwindSide, -1);
    // The per-slot products use each side's own coefficients.
    EXPECT_NEAR(out.conserved[0].value, c.C0 * out.u.value, 1e-14);
    EXPECT_NEAR(out.conserved[1].value, c.C1 * out.u.value, 1e-14);
    EXPECT_NEAR(out.relaxation[1].value, c.tau1 * out.q.value, 1e-14);
    expectDerivativesMatchFiniteDifferences(&computeStarLinearRiemann, in);
  }
}

TEST(AdrLinearRiemann, EqualImpedancesGiveTheAveragedForm) {
  AdrStarInputs in = relaxationInputs(1.0, 2.0, -3.0, 0.5);
  in.C = {{2.0, 2.0}};
  in.tau = {{0.5, 0.5}};
  in.K = {{1.0, 1.0}};  // c = 1, z = 2
  AdrStarOutputs out;
  computeStarLinearRiemann(in, out);
  // For z = 2 on both sides u* = (u0 + u1) / 2 + (q0 - q1) / (2 z) = -1 + 0.375 = -0.625, and q* =
  // (q0 + q1) / 2 + z (u0 - u1) / 2 = 1.25 + 4 = 5.25.
  EXPECT_NEAR(out.u.value, 0.5 * (1.0 - 3.0) + (2.0 - 0.5) / 4.0, 1e-14);
  EXPECT_NEAR(out.q.value, 0.5 * (2.0 + 0.5) + 2.0 * (1.0 + 3.0) / 2.0, 1e-14);
}

// nt >= nx c0 takes side 0 (non-strict), nt < -nx c1 side 1 (strict).
TEST(AdrLinearRiemann, UpwindComparisons) {
  struct Case {
    // The values sit on and just beside the two limits 2 and -1: 2.0 already takes side 0, whereas
    // -1.0 still gives the two-wave state and -1.0001 is needed for side 1.
    double nt;
    int side;  // -1: two-wave
  } cases[] = {{2.0, 0}, {2.5, 0}, {1.999, -1}, {-1.0, -1}, {-1.0001, 1}, {-5.0, 1}};
  for (const Case& c : cases) {
    AdrStarInputs in = relaxationInputs(0.7, -1.3, 2.1, 0.4);
    in.C = {{1.0, 1.0}};
    in.tau = {{1.0, 1.0}};
    in.K = {{4.0, 1.0}};  // c0 = 2, c1 = 1
    in.nx = 1.0;
    in.nt = c.nt;
    AdrStarOutputs out;
    computeStarLinearRiemann(in, out);
    EXPECT_EQ(out.qUpwindSide, c.side) << c.nt;
    if (c.side >= 0) {
      // Exact equality is intended, since an upwind result is the side's own state, with no
      // rounding from a star formula.
      EXPECT_EQ(out.u.value, in.u[static_cast<std::size_t>(c.side)].value);
      EXPECT_EQ(out.q.value, in.q[static_cast<std::size_t>(c.side)].value);
    } else {
      // This is (z0 u0 + z1 u1 + q0 - q1) / (z0 + z1) with z0 = 2 and z1 = 1, that is 1.8 / 3 =
      // 0.6, whatever nt lies between the limits.
      EXPECT_NEAR(out.u.value, (2 * 0.7 + 2.1 - 1.3 - 0.4) / 3.0, 1e-14) << c.nt;
    }
  }
}

TEST(AdrSolvers, IdenticalStatesAreReturned) {
  for (Solver solve : {&computeStarLinearRiemann, &computeStarHLL, &computeStarLDG}) {
    AdrStarInputs in = relaxationInputs(1.5, -0.25, 1.5, -0.25);
    // One input set serves all three solvers, so C and Ct are both filled, Cu is kept equal to 2
    // u, and epa selects the LDG weights. Equal states must come back unchanged under each scheme.
    in.C = in.Ct = {{2.0, 2.0}};
    in.tau = {{0.5, 0.5}};
    in.K = {{3.0, 3.0}};
    in.Cu[0] = in.u[0] * 2.0;
    in.Cu[1] = in.u[1] * 2.0;
    in.epa = 2;
    AdrStarOutputs out;
    solve(in, out);
    EXPECT_NEAR(out.u.value, 1.5, 1e-14);
    EXPECT_NEAR(out.q.value, -0.25, 1e-14);
    EXPECT_NEAR(out.conserved[0].value, 3.0, 1e-14);
  }
}

// HLL for the relaxation flux alone with the symmetric speeds: Sigma_R = -Sigma_L = max(c0, c1).
TEST(AdrHLL, RelaxationOnlySymmetricSpeeds) {
  AdrStarInputs in = relaxationInputs(1.0, 0.5, 2.0, -1.0);
  in.Ct = {{1.0, 2.0}};
  in.tau = {{1.0, 0.5}};
  in.K = {{4.0, 1.0}};  // c0 = 2, c1 = 1
  in.Cu[0] = in.u[0] * 1.0;
  in.Cu[1] = in.u[1] * 2.0;
  AdrStarOutputs out;
  computeStarHLL(in, out);
  const double S = 2.0;
  // Cu is 1 on side 0 and 4 on side 1, and the flux jump is q1 - q0 = -1.5, so Uhat = (8 + 2 +
  // 1.5) / 4 = 2.875.
  const double Uhat = (S * 4.0 + S * 1.0 - (-1.0 - 0.5)) / (2 * S);
  EXPECT_NEAR(out.conserved[0].value, Uhat, 1e-14);
  // Both slots hold the same HLL conserved value, unlike the linear Riemann solver, which
  // multiplies u* by each side's own C.
  EXPECT_NEAR(out.conserved[1].value, Uhat, 1e-14);
  // u from the relaxation pair (same speeds), q from the flux star (one flux term).
  const double uhat = (S * 1.0 + S * 2.0 - S * S * (0.5 * -1.0 / 1.0 - 1.0 * 0.5 / 4.0)) / (2 * S);
  // Dividing the second equation by K makes u the flux of tau q / K, which is where the jump tau1
  // q1 / K1 - tau0 q0 / K0 = -0.625 comes from. The result is (6 + 2.5) / 4 = 2.125.
  EXPECT_NEAR(out.u.value, uhat, 1e-14);
  // The flux star uses the jump of the conserved value, 4 - 1, not the jump of u: (1 - 2 - 12) / 4
  // = -3.25.
  const double qhat = (S * 0.5 + S * -1.0 - S * S * (4.0 - 1.0)) / (2 * S);
  EXPECT_NEAR(out.q.value, qhat, 1e-14);
  // Here tau q is the conserved quantity and K u its flux: (-1 + 1 + 2) / 4 = 0.5.
  const double rhat = (S * 0.5 * -1.0 + S * 1.0 * 0.5 - (1.0 * 2.0 - 4.0 * 1.0)) / (2 * S);
  EXPECT_NEAR(out.relaxation[0].value, rhat, 1e-14);
  expectDerivativesMatchFiniteDifferences(&computeStarHLL, in);
}

TEST(AdrHLL, SideAndCombinationModes) {
  // sideMode 1 takes the maxima of a and c separately, giving 3 + 2 = 5 rather than the larger
  // per-side sum 4; sideMode 0 keeps each side's own pair. cAdMode 1 adds a + c, and cAdMode 0
  // uses (a + sqrt(a^2 + 4 c^2)) / 2, for example (3 + 5) / 2 = 4.
  struct Case {
    int sideMode, cAdMode;
    double SigmaL, SigmaR;  // with a nonlinear flux of speeds a0 = 1, a1 = 3 and c0 = 2, c1 = 1
  } cases[] = {
      {1, 1, -(3.0 + 2.0), 3.0 + 2.0},
      {1, 0, -0.5 * (3.0 + std::sqrt(9.0 + 16.0)), 0.5 * (3.0 + std::sqrt(9.0 + 16.0))},
      {0, 1, -1.0 - 2.0, 3.0 + 1.0},
      {0, 0, 0.5 * (-1.0 - std::sqrt(1.0 + 16.0)), 0.5 * (3.0 + std::sqrt(9.0 + 4.0))},
  };
  for (const Case& c : cases) {
    AdrStarInputs in = relaxationInputs(1.0, 0.5, 2.0, -1.0);
    in.hasNLFlux = true;
    in.G[0] = ADiff(0.3);
    in.G[1] = ADiff(-0.7);
    in.dGdu = {{1.0, 3.0}};
    in.Ct = {{1.0, 1.0}};
    in.tau = {{1.0, 1.0}};
    in.K = {{4.0, 1.0}};
    in.Cu[0] = in.u[0];
    in.Cu[1] = in.u[1];
    in.sideMode = c.sideMode;
    in.cAdMode = c.cAdMode;
    AdrStarOutputs out;
    computeStarHLL(in, out);
    // The total flux is q + G, 0.8 on side 0 and -1.7 on side 1. With speeds -5 and 5 the
    // conserved star is (10 + 5 + 2.5) / 10 = 1.75.
    const double phi0 = 0.5 + 0.3, phi1 = -1.0 - 0.7;
    const double U = (c.SigmaR * 2.0 - c.SigmaL * 1.0 - (phi1 - phi0)) / (c.SigmaR - c.SigmaL);
    EXPECT_NEAR(out.conserved[0].value, U, 1e-13) << c.sideMode << c.cAdMode;
    const double phiHat = (c.SigmaR * phi0 - c.SigmaL * phi1 + c.SigmaL * c.SigmaR * (2.0 - 1.0)) /
                          (c.SigmaR - c.SigmaL);
    // G* is the plain mean, -0.2, and q* receives the remainder of the total flux star, so that q*
    // + G* adds up to phiHat in every mode.
    EXPECT_NEAR(out.G.value, 0.5 * (0.3 - 0.7), 1e-14);
    EXPECT_NEAR(out.q.value, phiHat - out.G.value, 1e-13) << c.sideMode << c.cAdMode;
  }
}

TEST(AdrHLL, UpwindSideGivesItsOwnValues) {
  AdrStarInputs in = relaxationInputs(1.0, 0.5, 2.0, -1.0);
  in.Ct = {{1.0, 1.0}};
  in.tau = {{1.0, 1.0}};
  in.K = {{1.0, 1.0}};
  in.Cu[0] = in.u[0];
  in.Cu[1] = in.u[1];
  in.nt = 1.0;  // nx Sigma_L + nt = 0: side 0
  AdrStarOutputs out;
  computeStarHLL(in, out);
  EXPECT_EQ(out.u.value, 1.0);
  EXPECT_EQ(out.q.value, 0.5);
  EXPECT_EQ(out.conserved[0].value, 1.0);
  // Equality at the right speed, Sigma_R + nt = 0, counts as upwind too and gives side 1, where
  // the linear Riemann solver would still return its two-wave state.
  in.nt = -1.0;
  computeStarHLL(in, out);
  EXPECT_EQ(out.u.value, 2.0);
  EXPECT_EQ(out.q.value, -1.0);
}

// LDG weights for each choice and boundary type, with the penalty and its size scaling.
TEST(AdrLDG, WeightsBoundaryTypesAndPenalty) {
  const double u0 = 1.0, q0 = 0.5, u1 = 3.0, q1 = -2.0;
  const double C0 = 1.0, C1 = 4.0, K0 = 4.0, K1 = 1.0;
  // These give w0 = 2 and w1 = 0.5. For epa 2 the weights of q are crossed relative to those of u:
  // u* = (2 + 1.5) / 2.5 = 1.4 and q* = (0.25 - 4) / 2.5 = -1.5.
  const double w0 = std::sqrt(K0 / C0), w1 = std::sqrt(K1 / C1);
  // With epa 1 the sign of nDotBeta picks opposite sides for u and q, and zero falls back to the
  // average. A nonzero boundaryType overrides that choice: type 1 with nDotBeta 0.3 gives (u1, q0)
  // where type 0 gives (u0, q1).
  struct Case {
    int epa, boundaryType;
    double nDotBeta;
    double u, q;
    bool penalised;
  } cases[] = {
      {0, 0, 1.0, 0.5 * (u0 + u1), 0.5 * (q0 + q1), true},
      {1, 0, 0.0, 0.5 * (u0 + u1), 0.5 * (q0 + q1), true},
      {1, 0, 0.3, u0, q1, true},
      {1, 0, -0.3, u1, q0, true},
      {2, 0, 0.0, (w0 * u0 + w1 * u1) / (w0 + w1), (w1 * q0 + w0 * q1) / (w0 + w1), true},
      {1, 1, 0.3, u1, q0, true},
      {1, 2, 0.3, u0, q1, false},
      {1, 3, 0.3, u0, q0, false},
      {0, 4, 0.3, u0, q0, false},
  };
  const double eta = 0.7;
  // The value is 0.7 * 16 / 9 * (1 - 3), about -2.489. It is added to q* alone.
  const double pen = eta * 4 * K0 * K1 / std::pow(std::sqrt(K0) + std::sqrt(K1), 2) * (u0 - u1);
  for (const Case& c : cases)
    for (int mode = 0; mode < 3; ++mode) {  // no penalty, penalty, penalty over h^2
      AdrStarInputs in = relaxationInputs(u0, q0, u1, q1);
      in.C = in.Ct = {{C0, C1}};
      in.K = {{K0, K1}};
      in.Cu[0] = in.u[0] * C0;
      in.Cu[1] = in.u[1] * C1;
      in.epa = c.epa;
      in.boundaryType = c.boundaryType;
      in.nDotBeta = c.nDotBeta;
      in.penaltyOn = mode > 0;
      in.alphaBar = eta;
      in.penaltyScaled = mode == 2;
      // h and hPower are set in every mode, so modes 0 and 1 also show that they have no effect
      // unless penaltyScaled is on. In mode 2 the factor is 1 / 0.5^2 = 4.
      in.h = 0.5;
      in.hPower = 2.0;
      AdrStarOutputs out;
      computeStarLDG(in, out);
      const double expectedQ =
          c.q + (c.penalised && mode > 0 ? pen * (mode == 2 ? 4.0 : 1.0) : 0.0);
      EXPECT_NEAR(out.u.value, c.u, 1e-14) << c.epa << " " << c.boundaryType;
      EXPECT_NEAR(out.q.value, expectedQ, 1e-13) << c.epa << " " << c.boundaryType << " " << mode;
      // The conserved value takes the weights of u.
      const double wu1 = (c.u - u0) / (u1 - u0);
      // The weight of side 1 is recovered from the expected u: for u* = 1.4 it is 0.2, so the
      // conserved value is 0.8 * 1 + 0.2 * 12 = 3.2, which differs from C0 u* or C1 u*.
      EXPECT_NEAR(out.conserved[0].value, (1 - wu1) * C0 * u0 + wu1 * C1 * u1, 1e-13);
      // Mode 2 has the scaled penalty switched on, so its check covers the derivatives of the
      // weights and, where it applies, of the penalty term.
      if (mode == 2) expectDerivativesMatchFiniteDifferences(&computeStarLDG, in);
    }
}

// The advective part: the upwind side's flux, or the HLL flux of the advective speed pair.
TEST(AdrLDG, NonlinearFluxStar) {
  AdrStarInputs in = relaxationInputs(1.0, 0.0, 2.0, 0.0);
  in.hasNLFlux = true;
  in.G[0] = ADiff(3.0);
  in.G[1] = ADiff(5.0);
  in.dGdu = {{2.0, 2.0}};
  in.C = {{1.0, 1.0}};
  in.K = {{1.0, 1.0}};
  in.epa = 0;
  AdrStarOutputs out;
  computeStarLDG(in, out);
  // S = (-2, 2): (2*3 + 2*5 - 4*(2 - 1)) / 4
  EXPECT_NEAR(out.G.value, (6.0 + 10.0 - 4.0) / 4.0, 1e-14);
  in.nt = 2.0;  // nx S_L + nt = 0
  computeStarLDG(in, out);
  EXPECT_EQ(out.G.value, 3.0);
  // Now nx S_R + nt = 0, and equality again counts as upwind, so the flux of side 1 is returned
  // unchanged.
  in.nt = -2.0;
  computeStarLDG(in, out);
  EXPECT_EQ(out.G.value, 5.0);
}

TEST(AdrSolvers, Refusals) {
  using qbtest::stopMessageOf;
  // The base is a valid input, so a refusal can be put down to the change made by its case.
  AdrStarInputs base = relaxationInputs(1.0, 0.5, 2.0, -1.0);
  base.C = base.Ct = {{1.0, 1.0}};
  base.tau = {{1.0, 1.0}};
  base.K = {{1.0, 1.0}};
  AdrStarOutputs out;
  struct Case {
    Solver solve;
    std::function<void(AdrStarInputs&)> change;
    const char* message;
  } cases[] = {
      {&computeStarLDG, [](AdrStarInputs& i) { i.epa = 3; }, "Invalid epa\n"},
      {&computeStarLDG, [](AdrStarInputs& i) { i.boundaryType = 5; },
       "THROW boundary type is not specified\n"},
      {&computeStarLDG, [](AdrStarInputs& i) { i.uOrder = 1; },
       "(uOrder > 0)\n, need to update the function\n"},
      {&computeStarLDG,
       [](AdrStarInputs& i) { i.hasNLFlux = true; i.C[1] = 0.0; }, "C cannot be zero\n"},
      {&computeStarLDG,
       [](AdrStarInputs& i) { i.penaltyOn = true; i.alphaBar = 1.0; i.K = {{0.0, 0.0}}; },
       "LDG star (penalty): K is zero\n"},
      {&computeStarLDG,
       [](AdrStarInputs& i) {
         // The element size matters only for a penalty that is both on and scaled, so those
         // switches are set along with the negative h.
         i.penaltyOn = true; i.alphaBar = 1.0; i.penaltyScaled = true; i.h = -1.0; },
       "LDG star (penalty): the element size h is not positive\n"},
      {&computeStarHLL, [](AdrStarInputs& i) { i.tau[0] = 0.0; },
       "HLL star: the relaxation time tau is zero\n"},
      {&computeStarHLL, [](AdrStarInputs& i) { i.cAdMode = 2; }, "invalid star_c_adMode\n"},
      {&computeStarHLL, [](AdrStarInputs& i) { i.sideMode = 2; }, "Invalid star_sideMode\n"},
      {&computeStarHLL, [](AdrStarInputs& i) { i.K[0] = 0.0; }, "HLL star: K is zero\n"},
      {&computeStarLinearRiemann, [](AdrStarInputs& i) { i.C[0] = 0.0; },
       "linear Riemann star: C is zero\n"},
      {&computeStarLinearRiemann, [](AdrStarInputs& i) { i.tau[1] = 0.0; },
       "linear Riemann star: the relaxation time tau is zero\n"},
      {&computeStarLinearRiemann, [](AdrStarInputs& i) { i.uOrder = 1; }, "Update the function\n"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    AdrStarInputs in = base;
    c.change(in);
    // The whole message is compared, trailing newline included, so rewording a refusal in a solver
    // means updating its entry here.
    EXPECT_EQ(stopMessageOf([&] { c.solve(in, out); }), c.message);
  }
  AdrStarInputs in = base;
  in.epa = 7;
  QB_EXPECT_FATAL(computeStarLDG(in, out), "Invalid epa\n");
}
