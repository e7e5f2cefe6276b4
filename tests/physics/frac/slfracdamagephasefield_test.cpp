// The shared damage law against its closed forms, built here from the closed forms of the default
// regularization shapes, and its derivatives against central differences.
#include "physics/frac/slfracdamagephasefield.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slfractypes.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

class DamageLawTest : public ::testing::Test {
protected:
  void SetUp() override { qbtest::configureFromDefaultFile(globalRegularizationFunctions()); }
};

double central(const std::function<double(double)>& f, double x, double h) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

vTensor<double> stiffness(double c00, double c11, double c22) {
  vTensor<double> C;
  C.setOrderDimType(2, 3, tenFULL);
  C(0, 0) = c00;
  C(1, 1) = c11;
  C(2, 2) = c22;
  C(0, 1) = 100.0; // off-diagonal entries take no part
  return C;
}

// <(Y/s - beta)/(1 - beta)>+ with the positive part of width 1 of the default file.
double rampClosedForm(double Y, double s, double beta) {
  double d = 0.0;
  return qbtest::closedFormPositivePart((Y / s - beta) / (1.0 - beta), 1.0, d);
}

}  // namespace

TEST_F(DamageLawTest, DrivingForceScale) {
  const vTensor<double> C = stiffness(4.0, 6.0, 8.0);
  struct Row {
    bool useC;
    int planeMode, yType;
    double sn, E, Gn, bn;
    bool phaseField;
    double yScale, expected;
  };
  const Row rows[] = {
      {true, 3, Ybar_stress, 7.0, -1.0, -1.0, 1.0, true, -1.0, 7.0},
      {false, 1, Ybar_strain, 2e6, 2e10, 1, 1, false, 1, 1e-4},
      {true, 1, Ybar_strain, 2e6, 2e10, 1, 1, false, 1, 1e-4},
      {true, 0, Ybar_strain, 2.0, -4.0, 1, 1, false, 1, -0.5},
      {true, 3, Ybar_strain, 2.0, 0.0, 1, 1, false, 1, 3.0 * 2.0 / 18.0},
      {true, 2, Ybar_strain, 2.0, 0.0, 1, 1, false, 1, 2.0 * 2.0 / 10.0},
      {true, 4, Ybar_strain, 2.0, -1.0, 1, 1, false, 1, 2.0 * 2.0 / 10.0},
      {false, 1, Ybar_energy, 1, 1, 2.0, 0.5, true, -1.0, 4.0},
      {false, 1, Ybar_energy, 3.0, 2.0, 2.0, 0.5, false, -1.0, 9.0 / 4.0},
      {false, 1, Ybar_energy, 3.0, 2.0, 2.0, 0.5, true, 5.0, 5.0},
      {false, 1, Ybar_sqrtEnergy, 1, 1, 1, 1, false, 9.0, 3.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_DOUBLE_EQ(computeYScale(r.useC, r.planeMode, C, r.yType, r.sn, r.E, r.Gn, r.bn,
                                   r.phaseField, r.yScale),
                     r.expected);
  }
}

TEST_F(DamageLawTest, DrivingForceScaleStops) {
  const vTensor<double> C = stiffness(1, 1, 1);
  QB_EXPECT_FATAL(computeYScale(false, 1, C, Ybar_energy, 1, 1, -1.0, 1, true, -1.0),
                  "Gn < 0, for energy criterion");
  QB_EXPECT_FATAL(computeYScale(false, 1, C, 7, 1, 1, 1, 1, false, 1.0), "Invalid YType");
  QB_EXPECT_ECHO_THEN_FATAL(computeYScale(true, 5, C, Ybar_strain, 1, 0.0, 1, 1, false, 1.0),
                            "planeMode\t5\n", "Invalid YType");
}

TEST_F(DamageLawTest, DelayFactors) {
  double Ybar, dY, dB, dS, dBd, dSd;
  bool pcOff = false, pnOff = false;
  const double Y = 1.2, s = 2.0, beta = 0.3, dc = 0.5;
  // No delay: the plain ramp, no damage derivatives.
  dBd = dSd = 9.0;
  EXPECT_EQ(normalizeDrivingForceWithDelay(Y, s, beta, false, dc, true, Ybar, dY, dB, dS, dBd, dSd,
                                           pcOff, pnOff, 0, 0, 0.05, 0.0),
            1);
  EXPECT_TRUE(pcOff && pnOff);
  EXPECT_EQ(dBd, 0.0);
  EXPECT_EQ(dSd, 0.0);
  EXPECT_NEAR(Ybar, rampClosedForm(Y, s, beta), 1e-14);
  // pn = 2, kn = 0.05 at d = 0.5: s' = 0.2875 s; pc = 3, kc = 0.1: beta' = 0.2125 beta.
  normalizeDrivingForceWithDelay(0.4, s, beta, false, dc, true, Ybar, dY, dB, dS, dBd, dSd, pcOff,
                                 pnOff, 2, 3, 0.05, 0.1);
  EXPECT_FALSE(pcOff || pnOff);
  EXPECT_NEAR(Ybar, rampClosedForm(0.4, 0.2875 * s, 0.2125 * beta), 1e-14);
  EXPECT_DOUBLE_EQ(dSd, -2.0 * 0.95 * 0.5 * s);
  EXPECT_DOUBLE_EQ(dBd, -3.0 * 0.9 * 0.25 * beta);
  // Beyond 1: state 2.
  EXPECT_EQ(normalizeDrivingForceWithDelay(50.0, s, beta, true, dc, true, Ybar, dY, dB, dS, dBd,
                                           dSd, pcOff, pnOff, 0, 0, 0, 0),
            2);
  EXPECT_DOUBLE_EQ(Ybar, 1.0);
  // Below the threshold: state 0.
  EXPECT_EQ(normalizeDrivingForceWithDelay(0.1, s, beta, false, dc, true, Ybar, dY, dB, dS, dBd,
                                           dSd, pcOff, pnOff, 0, 0, 0, 0),
            0);
  EXPECT_EQ(Ybar, 0.0);
}

TEST_F(DamageLawTest, NormalizationDerivatives) {
  struct Row {
    double Y, s, beta, d;
    int pn, pc;
    bool bounded;
  };
  const Row rows[] = {{0.9, 2.0, 0.3, 0.4, 0, 0, false},
                      {0.9, 2.0, 0.3, 0.4, 2, 3, false},
                      {1.3, 2.0, 0.3, 0.2, 1, 2, true},
                      {0.6001, 1.0, 0.6, 0.0, 0, 0, false}}; // inside the rounded corner
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Y);
    const double kn = 0.05, kc = 0.1;
    const auto ybar = [&](double Y, double s, double beta, double d) {
      double v, a, b, c, e, f;
      bool x, y;
      normalizeDrivingForceWithDelay(Y, s, beta, r.bounded, d, false, v, a, b, c, e, f, x, y, r.pn,
                                     r.pc, kn, kc);
      return v;
    };
    double Ybar, dY, dB, dS, dBd, dSd;
    bool pcOff, pnOff;
    normalizeDrivingForceWithDelay(r.Y, r.s, r.beta, r.bounded, r.d, true, Ybar, dY, dB, dS, dBd,
                                   dSd, pcOff, pnOff, r.pn, r.pc, kn, kc);
    const double h = 1e-7;
    EXPECT_NEAR(dY, central([&](double x) { return ybar(x, r.s, r.beta, r.d); }, r.Y, h), 1e-6);
    EXPECT_NEAR(Ybar, ybar(r.Y, r.s, r.beta, r.d), 0.0);
    // The derivatives by s' and beta' carry those by s and beta through the delay factors.
    const double fs = r.pn == 0 ? 1.0 : kn + (1 - kn) * std::pow(1 - r.d, r.pn);
    const double fb = r.pc == 0 ? 1.0 : kc + (1 - kc) * std::pow(1 - r.d, r.pc);
    EXPECT_NEAR(dS * fs, central([&](double x) { return ybar(r.Y, x, r.beta, r.d); }, r.s, h), 1e-6);
    EXPECT_NEAR(dB * fb, central([&](double x) { return ybar(r.Y, r.s, x, r.d); }, r.beta, h),
                1e-6);
    EXPECT_NEAR(dB * dBd + dS * dSd,
                central([&](double x) { return ybar(r.Y, r.s, r.beta, x); }, r.d, h), 1e-6);
  }
}

TEST_F(DamageLawTest, RateInEachState) {
  const double s = 1.0, beta = 0.2, tau = 0.5;
  const std::vector<double> noPara;
  double Ybar, rate, dRY, dRd;
  const auto run = [&](double Y, double dc, double d, const std::vector<double>& h) {
    return computeDamageRate(Y, dc, d, 1.0, true, s, beta, false, tau, PavroHExp, h, true, Ybar,
                             rate, dRY, dRd, 0, 0, 0.0, 0.0);
  };
  // No driving force.
  EXPECT_EQ(run(0.1, 0.3, 0.3, noPara), 0);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(dRY, 0.0);
  // Driving force below the damage.
  EXPECT_EQ(run(0.3, 0.5, 0.5, noPara), 1);
  EXPECT_EQ(rate, 0.0);
  // Above it: H = 1 - exp(-a B) with a = 10 for an empty list; g(0.5) = 1.
  EXPECT_EQ(run(0.76, 0.5, 0.5, noPara), 2);
  const double Yb = (0.76 - beta) / (1 - beta);
  double dB = 0.0;
  const double B = qbtest::closedFormPositivePart(Yb - 0.5, 1.0, dB);
  EXPECT_NEAR(Ybar, Yb, 1e-14);
  EXPECT_NEAR(rate, (1.0 - std::exp(-10.0 * B)) / tau, 1e-13);
  const double withTen = rate;
  run(0.76, 0.5, 0.5, {10.0});
  EXPECT_EQ(rate, withTen);
  run(0.76, 0.5, 0.5, {3.0, 99.0});
  EXPECT_NEAR(rate, (1.0 - std::exp(-3.0 * B)) / tau, 1e-13);
  // Without the shape factor g = 1 as well, away from the box's corners.
  computeDamageRate(0.76, 0.5, 0.5, 1.0, false, s, beta, false, tau, PavroHExp, noPara, false,
                    Ybar, rate, dRY, dRd, 0, 0, 0, 0);
  EXPECT_EQ(rate, withTen);
  // A large drive saturates H: the rate tends to g(d)/tau.
  for (double d : {0.2, 1.1}) {
    double g = globalRegularizationFunctions().evaluateFixedShape(d, nullptr, false);
    run(1e6, 0.0, d, noPara);
    EXPECT_NEAR(rate, g / tau, 1e-12) << d;
  }
}

TEST_F(DamageLawTest, RateDerivatives) {
  struct Row {
    double Y, d, clampFactor;
    int pn, pc;
  };
  // d = 1.1 lies where the fixed shape falls off, so g' takes part.
  const Row rows[] = {{0.76, 0.5, 1.0, 0, 0}, {0.9, 0.3, 0.9, 2, 1}, {1.15, 1.1, 0.9, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.d);
    const double s = 1.0, beta = 0.2, tau = 0.5, kn = 0.05, kc = 0.1;
    const std::vector<double> h{4.0};
    const auto rateAt = [&](double Y, double d) {
      double yb, rate, a, b;
      computeDamageRate(Y, r.clampFactor * d, d, r.clampFactor, false, s, beta, false, tau,
                        PavroHExp, h, true, yb, rate, a, b, r.pn, r.pc, kn, kc);
      return rate;
    };
    double Ybar, rate, dRY, dRd;
    EXPECT_EQ(computeDamageRate(r.Y, r.clampFactor * r.d, r.d, r.clampFactor, true, s, beta, false,
                                tau, PavroHExp, h, true, Ybar, rate, dRY, dRd, r.pn, r.pc, kn, kc),
              2);
    EXPECT_GT(rate, 0.0);
    const double step = 1e-7;
    EXPECT_NEAR(dRY, central([&](double x) { return rateAt(x, r.d); }, r.Y, step), 1e-5);
    EXPECT_NEAR(dRd, central([&](double x) { return rateAt(r.Y, x); }, r.d, step), 1e-5);
  }
}

TEST_F(DamageLawTest, InterfaceDamageClamp) {
  const double upper = 0.9;
  struct Row {
    double d;
    bool activeWithDerivative, activeWithout;
  };
  const Row rows[] = {{0.5, true, true},       {0.9 * 0.999, true, true}, {0.9 * 0.0015, true, true},
                      {1.2, false, false},     {-0.1, false, false},      {0.0, false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.d);
    double value = -1, derivative = -1;
    EXPECT_EQ(clampInterfaceDamage(r.d, value, derivative, true, upper), r.activeWithDerivative);
    double dU = 0.0;
    const double U = qbtest::closedFormUnitClamp(r.d / upper, dU);
    EXPECT_NEAR(value, upper * U, 1e-14);
    EXPECT_NEAR(derivative, dU, 1e-12);
    // The derivative of the clamped value by d, as the Newton iterations need it for upper != 1.
    auto valueAt = [&](double x) {
      double v = 0.0, ignored = 0.0;
      clampInterfaceDamage(x, v, ignored, false, upper);
      return v;
    };
    if (r.d != 0.0) {  // a difference at the lower corner straddles the kink
      EXPECT_NEAR(derivative, central(valueAt, r.d, 1e-7), 1e-6);
    }
    double v2 = -1, d2 = 7.0;
    EXPECT_EQ(clampInterfaceDamage(r.d, v2, d2, false, upper), r.activeWithout);
    EXPECT_EQ(v2, value);
  }
}

namespace {

// The rational degradation built here from the relation's constants (integer exponent).
double rationalClosedForm(const TSRConstants& t, double l, double d) {
  const double g = std::pow(1.0 - d, t.p);
  return g / (g + t.a1Factor * l * d * (1.0 + t.a2 * d + t.a2a3 * d * d));
}

}  // namespace

TEST_F(DamageLawTest, DegradationClosedFormsAndDerivatives) {
  const double upper = 0.95, l = 0.7, k = 0.1;
  const int tsr = 0;
  const TSRConstants& t = fracConstantsDefault().tsrConstants[tsr];
  ASSERT_FALSE(t.pIsReal);
  // omega of the clamped damage, by type.
  const std::function<double(double)> omegas[] = {
      [](double d) { return 1.0 - d; },
      [](double d) { return (1.0 - d) * (1.0 - d); },
      [&](double d) { return rationalClosedForm(t, l, d); },
  };
  const std::vector<double> damage = {0.3, 0.5, 0.8, 1.4, -0.2};
  for (int type : {omega_1md, omega_1md2, omega_rational})
    for (bool applyK : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " applyK " << applyK);
      const auto& omega = omegas[type];
      DamageDegradation out;
      computeDegradation(type, l, tsr, true, true, upper, k, applyK, damage, out);
      ASSERT_EQ(out.omegaEff.size(), damage.size());
      const double f = applyK ? 1.0 - k : 1.0;
      const double h = 1e-6;
      for (std::size_t j = 0; j < damage.size(); ++j) {
        SCOPED_TRACE(damage[j]);
        double dU = 0.0;
        const double dc = upper * qbtest::closedFormUnitClamp(damage[j] / upper, dU);
        EXPECT_NEAR(out.clamped[j], dc, 1e-14);
        EXPECT_NEAR(out.omegaEff[j], k + (1.0 - k) * omega(dc), 1e-13);
        // omega' and omega'' by differences of the closed form at the clamped damage.
        const double w1 = central(omega, dc, h);
        const double w2 = (omega(dc + 1e-4) - 2.0 * omega(dc) + omega(dc - 1e-4)) / 1e-8;
        EXPECT_NEAR(out.reduction[j], -f * w1, 1e-7);
        // The derivatives by the unclamped damage, through the clamp.
        const auto effAt = [&](double d) {
          DamageDegradation o;
          computeDegradation(type, l, tsr, false, true, upper, k, applyK, {d}, o);
          return o.omegaEff[0];
        };
        const auto hAt = [&](double d) {
          DamageDegradation o;
          computeDegradation(type, l, tsr, false, true, upper, k, applyK, {d}, o);
          return o.reduction[0];
        };
        if (out.clampActive[j]) {
          EXPECT_TRUE(out.omegaEffByDActive[j]);
          EXPECT_NEAR(out.omegaEffByD[j], central(effAt, damage[j], h), 1e-6);
          EXPECT_NEAR(out.omegaEffByD[j], (1.0 - k) * w1 * dU, 1e-6);
          EXPECT_EQ(out.reductionByDActive[j], type != omega_1md);
          EXPECT_NEAR(out.reductionByD[j], central(hAt, damage[j], h), 1e-5);
          if (type != omega_1md) {
            EXPECT_NEAR(out.reductionByD[j], -f * w2 * dU, 1e-4);
          }
        } else {
          // Beyond the clamp the damage no longer moves the degradation.
          EXPECT_FALSE(out.omegaEffByDActive[j]);
          EXPECT_EQ(out.omegaEffByD[j], 0.0);
          EXPECT_FALSE(out.reductionByDActive[j]);
          EXPECT_EQ(out.reductionByD[j], 0.0);
        }
      }
    }
}

TEST_F(DamageLawTest, DegradationEdgeCases) {
  DamageDegradation out;
  // (1 - d)^2 at d~ = 0.5 (the unit clamp is exact away from its ends): omega 0.25, omega' -1,
  // with a residual stiffness 0.1 the effective 0.325.
  computeDegradation(omega_1md2, 1.0, 0, true, true, 1.0, 0.1, false, {0.5}, out);
  EXPECT_NEAR(out.clamped[0], 0.5, 1e-15);
  EXPECT_NEAR(out.omegaEff[0], 0.325, 1e-15);
  EXPECT_NEAR(out.reduction[0], 1.0, 1e-15);
  // The rational degradation is 1 undamaged and 0 fully damaged.
  computeDegradation(omega_rational, 0.5, 0, false, false, 1.0, 0.0, false, {0.0, 1.0}, out);
  EXPECT_NEAR(out.omegaEff[0], 1.0, 1e-15);
  EXPECT_NEAR(out.omegaEff[1], 0.0, 1e-15);
  // Without the reduction h is 1; without derivatives no derivative is set and dd~/dd reads 1.
  EXPECT_EQ(out.reduction[0], 1.0);
  EXPECT_FALSE(out.omegaEffByDActive[0]);
  EXPECT_EQ(out.omegaEffByD[0], 0.0);
  EXPECT_EQ(out.clampedByD[0], 1.0);
  // The lists follow the number of damage parameters down as well as up.
  computeDegradation(omega_1md, 1.0, 0, true, false, 1.0, 0.0, false, {0.2}, out);
  EXPECT_EQ(out.omegaEff.size(), 1u);
  for (int bad : {-1, static_cast<int>(SLFF_OmegaDType_SIZE)}) {
    const std::string echo = "omegaTType \t" + std::to_string(bad) + "\n";
    QB_EXPECT_ECHO_THEN_FATAL(
        computeDegradation(bad, 1.0, 0, true, false, 1.0, 0.0, false, {0.2}, out), echo,
        "Invalid type");
  }
  QB_EXPECT_ECHO_THEN_FATAL(
      computeDegradation(omega_rational, 1.0, kNumTSRTypes, true, false, 1.0, 0.0, false, {0.2},
                         out),
      "TSR\t" + std::to_string(kNumTSRTypes) + "\n", "Invalid type");
}

TEST_F(DamageLawTest, PhaseFieldSourceByCrackFunctionAndDamageSeen) {
  // Two driving forces over three strain components; the second force lies below its threshold
  // in some rows, so that the positive part's corner and zero side are both met.
  const int nc = 3;
  const std::vector<double> Y = {1.7, 0.35};
  const std::vector<double> YByStrain = {1.0, -2.0, 0.5, 3.0, 0.25, -1.0};
  const std::vector<double> YByDamage = {-0.4, 0.2};
  const std::vector<double> clamped = {0.3, 0.6}, clampedByD = {0.9, 0.8};
  const std::vector<double> field = {0.45, 1.3};
  struct Case {
    int alphaD, option;
    bool nonzero;
  };
  const Case cases[] = {
      {xi_1_AT1, pfsrc_history, true}, {xi_1_AT1, pfsrc_pf, false},
      {xi_0_AT2, pfsrc_history, true}, {xi_0_AT2, pfsrc_history, false},
      {xi_0_AT2, pfsrc_pf, true},      {xi_0_AT2, pfsrc_pf_bounded, true},
      {xi_2_PZ_CZM, pfsrc_pf, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alphaD " << c.alphaD << " option " << c.option);
    const double xi = c.alphaD == xi_1_AT1 ? 1.0 : (c.alphaD == xi_2_PZ_CZM ? 2.0 : 0.0);
    PhaseFieldSource out;
    computePhaseFieldSource(c.alphaD, c.option, true, 2, nc, Y, YByStrain, YByDamage, c.nonzero,
                            clamped, clampedByD, field, out);
    ASSERT_EQ(out.rate.size(), 2u);
    EXPECT_EQ(out.rateByField.size(), c.option == pfsrc_history ? 0u : 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      // The damage the crack function sees.
      double D = clamped[i], DBy = clampedByD[i];
      if (c.option == pfsrc_pf) {
        D = field[i];
        DBy = 1.0;
      } else if (c.option == pfsrc_pf_bounded) {
        D = qbtest::closedFormUnitClamp(field[i], DBy);
      }
      // AT1: half the derivative of the linear crack function is 1/2 whatever the damage.
      const double half = c.alphaD == xi_1_AT1 ? 0.5 : 0.5 * xi + (1.0 - xi) * D;
      const double halfBy = c.alphaD == xi_1_AT1 ? 0.0 : (1.0 - xi) * DBy;
      double r1 = 0.0;
      EXPECT_NEAR(out.rate[i], qbtest::closedFormPositivePart(Y[i] - half, 1.0, r1), 1e-14);
      const double g =
          (c.nonzero ? YByDamage[i] : 0.0) - (c.option == pfsrc_history ? halfBy : 0.0);
      EXPECT_NEAR(out.rateByDamage[i], g * r1, 1e-13);
      if (c.option != pfsrc_history) {
        EXPECT_NEAR(out.rateByField[i], -r1 * halfBy, 1e-13);
      }
      for (int j = 0; j < nc; ++j)
        EXPECT_NEAR(out.rateByStrain[i * nc + j], YByStrain[i * nc + j] * r1, 1e-13);
    }
  }
}

TEST_F(DamageLawTest, PhaseFieldSourceDerivativesByDifferences) {
  // The source of AT2 as a function of the damage through Y(d) = 1.1 - 0.3 d and the clamped
  // damage d~(d) (upper bound 1, where the clamp's derivative is that of its value), and of the
  // phase field through its unit clamp.
  const auto at = [](double d, double phi, int option, double& byD, double& byField) {
    double dc = 0.0, dcBy = 0.0;
    regularizedClamp(d, dc, dcBy, true, 1.0, 0.0);
    PhaseFieldSource out;
    computePhaseFieldSource(xi_0_AT2, option, true, 1, 1, {1.1 - 0.3 * d}, {1.0}, {-0.3 * dcBy},
                            true, {dc}, {dcBy}, {phi}, out);
    byD = out.rateByDamage[0];
    byField = option == pfsrc_history ? 0.0 : out.rateByField[0];
    return out.rate[0];
  };
  double u = 0.0, v = 0.0;
  for (double d : {0.2, 0.55, 0.9}) {
    for (int option : {pfsrc_history, pfsrc_pf_bounded}) {
      SCOPED_TRACE(testing::Message() << d << " option " << option);
      const double phi = 0.7;
      double byD = 0.0, byField = 0.0;
      at(d, phi, option, byD, byField);
      // Y depends on d through the clamped damage here, so dY/dd carries dd~/dd.
      const double h = 1e-6;
      const double fd = (at(d + h, phi, option, u, v) - at(d - h, phi, option, u, v)) / (2 * h);
      EXPECT_NEAR(byD, fd, 1e-6);
      if (option != pfsrc_history) {
        const double ff =
            (at(d, phi + h, option, u, v) - at(d, phi - h, option, u, v)) / (2 * h);
        EXPECT_NEAR(byField, ff, 1e-6);
      }
    }
  }
}

TEST_F(DamageLawTest, PhaseFieldSourceStopsOnAnUnknownOption) {
  PhaseFieldSource out;
  for (int bad : {-1, static_cast<int>(SLFF_PF_fieldOptionSrcLVType_SIZE)})
    QB_EXPECT_ECHO_THEN_FATAL(computePhaseFieldSource(xi_0_AT2, bad, true, 1, 1, {1.0}, {1.0},
                                                      {0.0}, false, {0.1}, {1.0}, {0.1}, out),
                              "PF_fieldOptionSrcLV\t" + std::to_string(bad) + "\n",
                              "Invalid type");
}

TEST_F(DamageLawTest, HistoryRatesChainTheDrivingForce) {
  // Two damage parameters; Y_i(eps, d) = a_i + b_i . eps + c_i d_i, the clamped damage 0.9 d.
  const int nc = 2;
  const double a[] = {0.9, 0.0}, b[][2] = {{1.2, -0.4}, {0.3, 0.5}}, c[] = {-0.1, 0.05};
  const std::vector<double> hPara{4.0};
  DamageRateSettings settings;
  settings.brittleness = 0.2;
  settings.tau = 0.5;
  settings.funH = PavroHExp;
  settings.hPara = &hPara;
  settings.pn = 2;
  settings.kn = 0.05;
  const std::vector<double> yScale = {1.0, 1.5};
  const auto evaluate = [&](const std::vector<double>& eps, const std::vector<double>& d,
                            bool withDerivative, HistoryDamageRates& out) {
    std::vector<double> Y(2), YByStrain(4), YByDamage(2), clamped(2), clampedByD(2, 0.9);
    for (int i = 0; i < 2; ++i) {
      Y[i] = a[i] + b[i][0] * eps[0] + b[i][1] * eps[1] + c[i] * d[i];
      YByStrain[i * nc] = b[i][0];
      YByStrain[i * nc + 1] = b[i][1];
      YByDamage[i] = c[i];
      clamped[i] = 0.9 * d[i];
    }
    computeHistoryDamageRates(withDerivative, 2, nc, Y, YByStrain, YByDamage, true, d, clamped,
                              clampedByD, yScale, settings, out);
  };
  const std::vector<double> eps = {0.3, 0.1}, d = {0.4, 0.5};
  HistoryDamageRates out;
  evaluate(eps, d, true, out);
  // The first parameter is driven; the second lies below its damage: rate 0, state 1.
  EXPECT_EQ(out.state, (std::vector<int>{2, 1}));
  EXPECT_GT(out.rate[0], 0.0);
  EXPECT_EQ(out.rate[1], 0.0);
  const double h = 1e-7;
  const auto rateAt = [&](std::vector<double> e, std::vector<double> dd, int i) {
    HistoryDamageRates o;
    evaluate(e, dd, false, o);
    return o.rate[static_cast<std::size_t>(i)];
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::vector<double> up = d, down = d;
    up[static_cast<std::size_t>(i)] += h;
    down[static_cast<std::size_t>(i)] -= h;
    EXPECT_NEAR(out.rateByDamage[static_cast<std::size_t>(i)],
                (rateAt(eps, up, i) - rateAt(eps, down, i)) / (2 * h), 1e-5);
    for (int j = 0; j < nc; ++j) {
      std::vector<double> eUp = eps, eDown = eps;
      eUp[static_cast<std::size_t>(j)] += h;
      eDown[static_cast<std::size_t>(j)] -= h;
      EXPECT_NEAR(out.rateByStrain[static_cast<std::size_t>(i * nc + j)],
                  (rateAt(eUp, d, i) - rateAt(eDown, d, i)) / (2 * h), 1e-5);
    }
  }
  // The normalized driving force is the rate law's: the first above its damage, the second below.
  EXPECT_GT(out.normalized[0], 0.9 * d[0]);
  EXPECT_LT(out.normalized[1], 0.9 * d[1]);
}
