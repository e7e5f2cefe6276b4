// The point kernels of heat conduction: the material table, the parameter tensors, the upwind
// test, the two-state star solution against the jump conditions of both waves, and the generated
// load against both balance laws by finite differences.
#include "physics/cl/thermalauxfunctions.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

struct MaterialCase {
  int number;
  int descriptorFlag;
  bool known;
  double C, tau, k;
};

}  // namespace

TEST(ThermalMaterialTable, EveryNumberRange) {
  flagData<double> entry;
  entry.getValueRef(0) = 3.0;
  entry.getValueRef(1) = 0.5;
  entry.getValueRef(4) = 7.0;
  const std::vector<MaterialCase> cases = {
      {1, 0, true, 2.0, 0.1, 0.8},   {9, 0, true, 1.0, 1.0, 1.0},
      {10, 0, true, 3.0, 0.5, 7.0},  {11, 0, true, 3.0, 0.5, 7.0},
      {12, 0, true, 3.0, 0.5, 7.0},  {50, 0, true, 1.0, 1.0, 1.0},
      {54, 2, true, 1.0, 1.0, 1.0},  {55, 1, true, 0.1, 1.0, 0.1},
      {55, 2, true, 10.0, 1.0, 10.0}, {80, 3, true, 1.0, 1.0, 1.0},
      {0, 0, false, 0, 0, 0},        {2, 0, false, 0, 0, 0},
      {8, 0, false, 0, 0, 0},        {13, 0, false, 0, 0, 0},
      {49, 0, false, 0, 0, 0},       {-3, 0, false, 0, 0, 0},
  };
  for (const MaterialCase& c : cases) {
    SCOPED_TRACE("material " + std::to_string(c.number) + " flag " +
                 std::to_string(c.descriptorFlag));
    const ThermalMaterial m = thermalMaterialOfNumber(c.number, &entry, c.descriptorFlag);
    EXPECT_EQ(m.capacityKnown, c.known);
    EXPECT_EQ(m.conductivityKnown, c.known);
    if (!c.known) continue;
    EXPECT_DOUBLE_EQ(m.C, c.C);
    EXPECT_DOUBLE_EQ(m.tau, c.tau);
    EXPECT_DOUBLE_EQ(m.k, c.k);
  }
  // Properties the entry lacks read 0.0, and so does a missing entry.
  flagData<double> partial;
  partial.getValueRef(1) = 0.25;
  const ThermalMaterial p = thermalMaterialOfNumber(11, &partial, 0);
  EXPECT_EQ(p.C, 0.0);
  EXPECT_EQ(p.tau, 0.25);
  EXPECT_EQ(p.k, 0.0);
  const ThermalMaterial none = thermalMaterialOfNumber(10, nullptr, 0);
  EXPECT_EQ(none.C, 0.0);
  EXPECT_EQ(none.k, 0.0);
}

TEST(ThermalMaterialTable, ParametersAreWrittenByIndex) {
  const double C = 2.0, tau = 0.1, k = 0.8;
  for (int dim : {1, 2, 3}) {
    SCOPED_TRACE("dimension " + std::to_string(dim));
    vTensor<double> t;
    writeThermalParameter(0, C, tau, k, dim, t);
    EXPECT_EQ(t.getOrder(), 0);
    EXPECT_DOUBLE_EQ(t[0], C);
    writeThermalParameter(1, C, tau, k, dim, t);
    EXPECT_EQ(t.getOrder(), 0);
    EXPECT_DOUBLE_EQ(t[0], tau);
    writeThermalParameter(4, C, tau, k, dim, t);
    EXPECT_EQ(t.getOrder(), 0);
    EXPECT_DOUBLE_EQ(t[0], k);
    vTensor<double> K, Kinv;
    writeThermalParameter(2, C, tau, k, dim, K);
    writeThermalParameter(3, C, tau, k, dim, Kinv);
    ASSERT_EQ(K.getOrder(), 2);
    ASSERT_EQ(Kinv.getOrder(), 2);
    ASSERT_EQ(K.numComponents(), dim * dim);
    // K K^-1 is the identity, and K is k times it.
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) {
        double product = 0.0;
        for (int m = 0; m < dim; ++m) product += K(i, m) * Kinv(m, j);
        EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-15);
        EXPECT_DOUBLE_EQ(K(i, j), i == j ? k : 0.0);
      }
  }
  for (int bad : {-1, 5}) {
    vTensor<double> t;
    EXPECT_EQ(qbtest::stopMessageOf([&] { writeThermalParameter(bad, C, tau, k, 2, t); }),
              "Wrong Material Parameter Request \n");
  }
}

TEST(ThermalMaterialTable, WrongIndexEndsTheRunWithACrashReport) {
  vTensor<double> t;
  QB_EXPECT_FATAL(writeThermalParameter(7, 1.0, 1.0, 1.0, 2, t),
                  "Wrong Material Parameter Request \n");
}

TEST(ThermalWaves, SpeedAndImpedanceOfTheRelaxedHeatSystem) {
  // Material 1: c = sqrt(0.8 / (0.1 * 2)) = 2; the weight is C sqrt(k / tau) = 2 sqrt(8), not
  // C c = 4.
  EXPECT_DOUBLE_EQ(thermalWaveSpeed(2.0, 0.1, 0.8), 2.0);
  EXPECT_NEAR(thermalImpedance(2.0, 0.1, 0.8), 2.0 * std::sqrt(8.0), 1e-14);
  EXPECT_DOUBLE_EQ(thermalWaveSpeed(1.0, 1.0, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(thermalImpedance(1.0, 1.0, 1.0), 1.0);
  // The speed is the eigenvalue of the one-dimensional system C T_t + q_x = 0,
  // (tau / k) q_t + T_x = 0: lambda^2 = k / (tau C).
  const double C = 3.0, tau = 0.2, k = 5.0;
  const double c = thermalWaveSpeed(C, tau, k);
  EXPECT_NEAR(c * c * tau * C / k, 1.0, 1e-14);
  // Across a wave of speed c, [q] = c C [T]; the weight equals that ratio for C = 1 only.
  EXPECT_NEAR(thermalImpedance(1.0, tau, k), c * std::sqrt(C), 1e-14);
  EXPECT_NEAR(thermalImpedance(C, tau, k), C * std::sqrt(k / tau), 1e-14);
}

TEST(ThermalWaves, UpwindSideAtTheCausalityEdges) {
  struct Row {
    double sdt, sdxn, cA, cB;
    int side;
  };
  const Row rows[] = {
      {1.0, 1.0, 1.0, 1.0, 0},     // equality counts for side A
      {-1.0, 1.0, 1.0, 1.0, -1},   // the test for side B is strict
      {-1.5, 1.0, 1.0, 1.0, 1},    {0.0, 1.0, 1.0, 1.0, -1},
      {0.99, 1.0, 1.0, 1.0, -1},   {2.0, 1.0, 2.0, 0.5, 0},
      {-0.5, 1.0, 2.0, 0.5, -1},   {-0.51, 1.0, 2.0, 0.5, 1},
      {0.0, 0.0, 1.0, 1.0, 0},     // a facet of constant time: the earlier side
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("sdt " + std::to_string(r.sdt) + " cA " + std::to_string(r.cA) + " cB " +
                 std::to_string(r.cB));
    EXPECT_EQ(thermalUpwindSide(r.sdt, r.sdxn, r.cA, r.cB), r.side);
  }
}

namespace {

struct Medium {
  double C, tau, k;
};

// The star state of the two-state problem from the jump conditions of the two waves: across the
// wave of speed -cA in medium A, -cA [C T] = [q]; across the wave of speed +cB in medium B,
// cB [C T] = [q]. Two linear equations in (T*, q*), solved by Cramer's rule.
void exactStar(const Medium& A, const Medium& B, double TA, double TB, double qA, double qB,
               double& T, double& q) {
  const double cA = std::sqrt(A.k / (A.tau * A.C));
  const double cB = std::sqrt(B.k / (B.tau * B.C));
  // cA C_A T* + q* = cA C_A TA + qA ;  -cB C_B T* + q* = -cB C_B TB + qB
  const double a11 = cA * A.C, a12 = 1.0, b1 = cA * A.C * TA + qA;
  const double a21 = -cB * B.C, a22 = 1.0, b2 = -cB * B.C * TB + qB;
  const double det = a11 * a22 - a12 * a21;
  T = (b1 * a22 - a12 * b2) / det;
  q = (a11 * b2 - a21 * b1) / det;
}

}  // namespace

TEST(ThermalStar, TwoStateProblemsMatchTheJumpConditionsOfBothWaves) {
  struct Row {
    const char* what;
    Medium A, B;
    double TA, TB, qA, qB;
  };
  const Row rows[] = {
      {"equal unit materials, a temperature step", {1, 1, 1}, {1, 1, 1}, 1.0, 0.0, 0.0, 0.0},
      {"equal unit materials, a flux step", {1, 1, 1}, {1, 1, 1}, 0.0, 0.0, 1.0, -0.5},
      {"material 1 on both sides", {2.0, 0.1, 0.8}, {2.0, 0.1, 0.8}, 1.5, -0.5, 0.25, 2.0},
      {"impedance ratio 2", {4.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, 1.0, 0.0, 0.0, 0.0},
      {"different media", {0.1, 1.0, 0.1}, {10.0, 1.0, 10.0}, 3.0, -1.0, 0.5, 0.7},
      {"different media of unit capacity", {1.0, 0.5, 2.0}, {1.0, 2.0, 0.5}, 3.0, -1.0, 0.5, 0.7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const double ZA = thermalImpedance(r.A.C, r.A.tau, r.A.k);
    const double ZB = thermalImpedance(r.B.C, r.B.tau, r.B.k);
    const ThermalStarState star = thermalStarState(ZA, ZB, r.TA, r.TB, r.qA, r.qB);
    // The two-state solution with the weights ZA, ZB: q + ZA T is carried from A and q - ZB T
    // from B.
    EXPECT_NEAR(star.q + ZA * star.T, r.qA + ZA * r.TA, 1e-13);
    EXPECT_NEAR(star.q - ZB * star.T, r.qB - ZB * r.TB, 1e-13);
    // With unit heat capacities the weights are the impedances of the waves, and the star state
    // meets the jump conditions of the relaxed system.
    if (r.A.C != 1.0 || r.B.C != 1.0) continue;
    double T = 0.0, q = 0.0;
    exactStar(r.A, r.B, r.TA, r.TB, r.qA, r.qB, T, q);
    EXPECT_NEAR(star.T, T, 1e-13);
    EXPECT_NEAR(star.q, q, 1e-13);
    // The second equation of each medium holds across its wave as well:
    // -cA (tau_A / k_A) [q] = [T] in A and cB (tau_B / k_B) [q] = [T] in B.
    const double cA = thermalWaveSpeed(r.A.C, r.A.tau, r.A.k);
    const double cB = thermalWaveSpeed(r.B.C, r.B.tau, r.B.k);
    EXPECT_NEAR(-cA * r.A.tau / r.A.k * (star.q - r.qA), star.T - r.TA, 1e-13);
    EXPECT_NEAR(cB * r.B.tau / r.B.k * (r.qB - star.q), r.TB - star.T, 1e-13);
  }
  // Unit materials and a unit temperature step: half of each.
  const ThermalStarState half = thermalStarState(1.0, 1.0, 1.0, 0.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(half.T, 0.5);
  EXPECT_DOUBLE_EQ(half.q, 0.5);
  // Impedance of A twice that of B, no flux: T* = (2 TA + TB) / 3.
  const ThermalStarState weighted = thermalStarState(2.0, 1.0, 3.0, 6.0, 0.0, 0.0);
  EXPECT_NEAR(weighted.T, 4.0, 1e-15);
}

TEST(ThermalStar, RowsAreTheDerivativesOfTheStarState) {
  const double ZA = 1.7, ZB = 0.6;
  const double V[4] = {0.3, -1.2, 0.8, 2.1};  // TA, TB, qA, qB
  const ThermalStarState star = thermalStarState(ZA, ZB, V[0], V[1], V[2], V[3]);
  const double h = 1e-6;
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE("entry " + std::to_string(j));
    double plus[4], minus[4];
    for (int i = 0; i < 4; ++i) plus[i] = minus[i] = V[i];
    plus[j] += h;
    minus[j] -= h;
    const ThermalStarState p = thermalStarState(ZA, ZB, plus[0], plus[1], plus[2], plus[3]);
    const ThermalStarState m = thermalStarState(ZA, ZB, minus[0], minus[1], minus[2], minus[3]);
    EXPECT_NEAR(star.rowT[j], (p.T - m.T) / (2 * h), 1e-8);
    EXPECT_NEAR(star.rowQ[j], (p.q - m.q) / (2 * h), 1e-8);
  }
}

namespace {

// Residuals of tau dq0/dt + q0 + k dT/dx and C dT/dt + dq0/dx + ax q0 / x - R by central
// differences.
void balanceResiduals(const std::vector<ThermalLoadMonomial>& terms, double C, double tau,
                      double k, int ax, double x, double t, double& flux, double& energy) {
  const double h = 1e-5;
  auto at = [&](double xx, double tt) {
    return thermalGeneratedLoadValues(terms, C, tau, k, ax, xx, tt);
  };
  const ThermalGeneratedValues v = at(x, t);
  const double dTdx = (at(x + h, t).T - at(x - h, t).T) / (2 * h);
  const double dTdt = (at(x, t + h).T - at(x, t - h).T) / (2 * h);
  const double dqdx = (at(x + h, t).q0 - at(x - h, t).q0) / (2 * h);
  const double dqdt = (at(x, t + h).q0 - at(x, t - h).q0) / (2 * h);
  flux = tau * dqdt + v.q0 + k * dTdx;
  energy = C * dTdt + dqdx + ax * v.q0 / x - v.heatSource;
}

}  // namespace

TEST(ThermalGeneratedLoad, ClosedFormsOfSingleMonomials) {
  // a x^0 t^0, C = tau = k = 1: T = -x^2/2, q0 = x, heat source 1 (2 when axisymmetric).
  const std::vector<ThermalLoadMonomial> one = {{0, 0, 1.0}};
  for (double x : {0.5, 1.3}) {
    const ThermalGeneratedValues v = thermalGeneratedLoadValues(one, 1.0, 1.0, 1.0, 0, x, 0.7);
    EXPECT_DOUBLE_EQ(v.T, -x * x / 2);
    EXPECT_DOUBLE_EQ(v.q0, x);
    EXPECT_DOUBLE_EQ(v.heatSource, 1.0);
    EXPECT_DOUBLE_EQ(thermalGeneratedLoadValues(one, 1.0, 1.0, 1.0, 1, x, 0.7).heatSource, 2.0);
  }
  // x^0 t^1: T = -x^2/2 (t + 1), q0 = x t, heat source t - x^2/2.
  const std::vector<ThermalLoadMonomial> linear = {{0, 1, 1.0}};
  const double x = 0.8, t = 0.35;
  const ThermalGeneratedValues v = thermalGeneratedLoadValues(linear, 1.0, 1.0, 1.0, 0, x, t);
  EXPECT_NEAR(v.T, -x * x / 2 * (t + 1), 1e-15);
  EXPECT_NEAR(v.q0, x * t, 1e-15);
  EXPECT_NEAR(v.heatSource, t - x * x / 2, 1e-15);
}

TEST(ThermalGeneratedLoad, SatisfiesBothBalanceLaws) {
  const std::vector<ThermalLoadMonomial> terms = {
      {0, 0, 0.4}, {1, 0, -0.7}, {0, 1, 1.1}, {2, 0, 0.3}, {1, 1, -0.2}, {0, 2, 0.9},
      {3, 0, 0.1}, {2, 1, 0.6},  {1, 2, -0.4}, {0, 3, 0.25}};
  struct Material {
    double C, tau, k;
  };
  for (const Material m : {Material{1.0, 1.0, 1.0}, Material{2.0, 0.1, 0.8},
                           Material{0.3, 2.5, 4.0}}) {
    for (int ax : {0, 1}) {
      for (double x : {0.4, 1.7}) {
        for (double t : {0.2, 1.3}) {
          SCOPED_TRACE("C " + std::to_string(m.C) + " ax " + std::to_string(ax) + " x " +
                       std::to_string(x) + " t " + std::to_string(t));
          double flux = 0.0, energy = 0.0;
          balanceResiduals(terms, m.C, m.tau, m.k, ax, x, t, flux, energy);
          EXPECT_NEAR(flux, 0.0, 1e-7);
          EXPECT_NEAR(energy, 0.0, 1e-7);
        }
      }
    }
  }
}

namespace {

// The four fluxes at one state (T, q) of d components as one call each, so that a finite
// difference can move any unknown and re-evaluate.
struct FluxState {
  double C = 1.7;
  double tau = 0.3;
  double Kinv[9] = {};
  double T = 0.0;
  double q[3] = {0.0, 0.0, 0.0};
};

void fluxOf(int which, const FluxState& s, int dim, bool rows, ThermalFlux& out) {
  switch (which) {
    case 0: thermalTemperatureTimeFlux(s.C, s.T, dim, rows, out); break;
    case 1: thermalHeatFluxTimeFlux(s.tau, s.Kinv, s.q, dim, rows, out); break;
    case 2: thermalTemperatureSpatialFlux(s.q, dim, rows, out); break;
    default: thermalHeatFluxSpatialFlux(s.T, dim, rows, out); break;
  }
}

// A non-symmetric conductivity K with a known inverse: K = L U with unit triangular factors, so
// K^-1 = U^-1 L^-1 is built from the factors' inverses independently of any solver.
void conductivityPair(int dim, double K[9], double Kinv[9]) {
  const double l[3] = {0.4, -0.7, 0.25};  // L = I + strictly lower entries (1,0), (2,0), (2,1)
  const double u[3] = {0.6, 0.3, -0.5};   // U = I + strictly upper entries (0,1), (0,2), (1,2)
  double L[3][3] = {{1, 0, 0}, {l[0], 1, 0}, {l[1], l[2], 1}};
  double U[3][3] = {{1, u[0], u[1]}, {0, 1, u[2]}, {0, 0, 1}};
  double Li[3][3] = {{1, 0, 0}, {-l[0], 1, 0}, {l[0] * l[2] - l[1], -l[2], 1}};
  double Ui[3][3] = {{1, -u[0], u[0] * u[2] - u[1]}, {0, 1, -u[2]}, {0, 0, 1}};
  // The leading dim x dim blocks of triangular factors multiply like the full ones.
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) {
      double a = 0.0, b = 0.0;
      for (int m = 0; m < dim; ++m) {
        a += L[i][m] * U[m][j];
        b += Ui[i][m] * Li[m][j];
      }
      K[i * dim + j] = a;
      Kinv[i * dim + j] = b;
    }
}

}  // namespace

TEST(ThermalFluxes, ValuesMatchTheBalanceLawsInEveryDimension) {
  for (int dim : {1, 2, 3}) {
    SCOPED_TRACE("dimension " + std::to_string(dim));
    FluxState s;
    double K[9];
    conductivityPair(dim, K, s.Kinv);
    s.T = -2.25;
    const double q[3] = {0.8, -1.3, 2.1};
    for (int i = 0; i < dim; ++i) s.q[i] = q[i];

    ThermalFlux f;
    fluxOf(0, s, dim, false, f);
    ASSERT_EQ(f.components, 1);
    EXPECT_DOUBLE_EQ(f.value[0], 1.7 * -2.25);

    // K F_t(q) / tau gives back q: the time flux of q is the relaxation term tau K^-1 q.
    fluxOf(1, s, dim, false, f);
    ASSERT_EQ(f.components, dim);
    for (int i = 0; i < dim; ++i) {
      double back = 0.0;
      for (int j = 0; j < dim; ++j) back += K[i * dim + j] * f.value[j];
      EXPECT_NEAR(back / s.tau, q[i], 1e-13) << i;
    }

    fluxOf(2, s, dim, false, f);
    ASSERT_EQ(f.components, dim);
    for (int i = 0; i < dim; ++i) EXPECT_EQ(f.value[i], q[i]) << i;

    fluxOf(3, s, dim, false, f);
    ASSERT_EQ(f.components, dim * dim);
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) EXPECT_EQ(f.value[i * dim + j], i == j ? -2.25 : 0.0);
    // Without rows asked none are claimed or left from an earlier call.
    fluxOf(3, s, dim, true, f);
    fluxOf(3, s, dim, false, f);
    EXPECT_FALSE(f.hasRows);
    EXPECT_EQ(f.row[0][0], 0.0);
  }
}

TEST(ThermalFluxes, RowsAreTheDerivativesByFiniteDifferences) {
  const char* names[] = {"F_t(T)", "F_t(q)", "F_x(T)", "F_x(q)"};
  const double h = 1e-6;
  for (int dim : {1, 2, 3}) {
    FluxState base;
    double K[9];
    conductivityPair(dim, K, base.Kinv);
    base.T = 0.9;
    base.q[0] = -0.4;
    base.q[1] = 1.6;
    base.q[2] = 0.35;
    for (int which = 0; which < 4; ++which) {
      SCOPED_TRACE(std::string(names[which]) + " dimension " + std::to_string(dim));
      ThermalFlux f;
      fluxOf(which, base, dim, true, f);
      ASSERT_TRUE(f.hasRows);
      // Unknown 0 is T, unknown 1 + j is q_j.
      for (int u = 0; u <= dim; ++u) {
        FluxState plus = base, minus = base;
        (u == 0 ? plus.T : plus.q[u - 1]) += h;
        (u == 0 ? minus.T : minus.q[u - 1]) -= h;
        ThermalFlux fp, fm;
        fluxOf(which, plus, dim, false, fp);
        fluxOf(which, minus, dim, false, fm);
        for (int c = 0; c < f.components; ++c)
          EXPECT_NEAR(f.row[c][u], (fp.value[c] - fm.value[c]) / (2 * h), 1e-8)
              << "component " << c << " unknown " << u;
      }
    }
  }
}

TEST(ThermalFluxes, DimensionOutsideOneToThreeStops) {
  FluxState s;
  ThermalFlux f;
  for (int dim : {0, 4})
    for (int which = 0; which < 4; ++which)
      EXPECT_EQ(qbtest::stopMessageOf([&] { fluxOf(which, s, dim, true, f); }),
                "heat-conduction flux asked in dimension " + std::to_string(dim) + "\n");
}
