// Friction laws and the friction coefficient of the interface law against their closed forms,
// continuity across the corners of linear slip weakening, and central differences.
#include "physics/frac/slinterfacelaw.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct LawResult {
  double mu = 0.0;
  double slope = 0.0;
  bool constant = false;
};

LawResult law(const SLInterfaceStarData& r, double muS, double muD, double s) {
  LawResult out;
  SLInterfaceStarData& record = const_cast<SLInterfaceStarData&>(r);
  SLInterfaceLaw(record).frictionLaw(muS, muD, s, true, out.mu, out.slope, out.constant);
  return out;
}

}  // namespace

TEST(InterfaceFrictionLaw, ConstantAndPowerLaws) {
  SLInterfaceStarData r;
  r.frictionModel = friction_constant;
  const LawResult c = law(r, 0.6, 0.2, 3.0);
  EXPECT_EQ(c.mu, 0.6);
  EXPECT_EQ(c.slope, 0.0);
  EXPECT_TRUE(c.constant);

  r.frictionModel = friction_slip_weakeningPower;
  r.dc = 0.5;
  r.weakeningExponent = 3.0;
  EXPECT_DOUBLE_EQ(law(r, 0.6, 0.2, 0.0).mu, 0.6);
  EXPECT_NEAR(law(r, 0.6, 0.2, 1e3).mu, 0.2, 1e-15);
  for (double s : {0.0, 0.1, 0.7}) {
    const LawResult p = law(r, 0.6, 0.2, s);
    EXPECT_NEAR(p.mu, 0.2 + 0.4 * std::exp(-6.0 * s), 1e-15) << s;
    const double h = 1e-6;
    const double fd = (law(r, 0.6, 0.2, s + h).mu - law(r, 0.6, 0.2, s - h).mu) / (2.0 * h);
    EXPECT_NEAR(p.slope, fd, 1e-8) << s;
    EXPECT_FALSE(p.constant);
  }
}

TEST(InterfaceFrictionLaw, LinearSlipWeakeningCornersAndLimit) {
  SLInterfaceStarData r;
  r.frictionModel = friction_slip_weakeningLinear;
  r.dc = 2.0;
  const double muS = 0.7, muD = 0.3, l = (muD - muS) / 2.0;

  // Without corners: the straight line up to dc, then the dynamic coefficient.
  r.weakeningRegRatio = 0.0;
  for (double s : {0.0, 0.5, 1.9, 2.0, 2.5, 10.0}) {
    const LawResult v = law(r, muS, muD, s);
    EXPECT_NEAR(v.mu, s <= 2.0 ? muS + l * s : muD, 1e-15) << s;
    // At dc itself the line still holds (with the slope l); the flat part begins beyond it.
    EXPECT_EQ(v.constant, s > 2.0) << s;
  }

  // With corners of width h = 0.2: value and slope are continuous at h, dc - h and dc + h, the
  // blends start flat and end flat, and the slope is the derivative of the value.
  r.weakeningRegRatio = 0.1;
  const double h = 0.2, e = 1e-9;
  for (double corner : {h, 2.0 - h, 2.0 + h}) {
    const LawResult below = law(r, muS, muD, corner - e);
    const LawResult above = law(r, muS, muD, corner + e);
    EXPECT_NEAR(below.mu, above.mu, 1e-8) << corner;
    EXPECT_NEAR(below.slope, above.slope, 1e-6) << corner;
  }
  EXPECT_EQ(law(r, muS, muD, 0.0).mu, muS);
  EXPECT_EQ(law(r, muS, muD, 0.0).slope, 0.0);
  EXPECT_NEAR(law(r, muS, muD, 1.0).mu, muS + l, 1e-15);
  EXPECT_EQ(law(r, muS, muD, 1.0).slope, l);
  EXPECT_EQ(law(r, muS, muD, 2.2).mu, muD);
  for (double s : {0.05, 0.15, 1.85, 1.95, 2.1}) {
    const double d = 1e-6;
    const double fd = (law(r, muS, muD, s + d).mu - law(r, muS, muD, s - d).mu) / (2.0 * d);
    EXPECT_NEAR(law(r, muS, muD, s).slope, fd, 1e-7) << s;
  }
}

TEST(InterfaceFrictionLawDeathTest, InvalidSettingsStop) {
  SLInterfaceStarData r;
  r.frictionModel = friction_slip_weakeningLinear;
  r.dc = 1.0;
  r.weakeningRegRatio = 0.6;
  const std::string corner =
      "regularization of transition in expressed as a ratio of Dc, it needs to be positive "
      "(lenghts cannot be negative). It also needs to be less than 0.5 otherwise we "
      "regularization regions overlap in the linear section!";
  QB_EXPECT_FATAL(law(r, 0.6, 0.2, 0.1), corner);
  r.weakeningRegRatio = -0.1;
  QB_EXPECT_FATAL(law(r, 0.6, 0.2, 0.1), corner);
  r.weakeningRegRatio = 0.1;
  r.dc = 0.0;
  QB_EXPECT_FATAL(law(r, 0.6, 0.2, 0.1), "Dc has to be positive!");
  r.dc = 1.0;
  QB_EXPECT_FATAL(law(r, 0.6, 0.2, std::nan("")), "Invalid slip distance");

  r.frictionModel = 7;
  std::remove("friction_stdout.txt");
  QB_EXPECT_FATAL(
      {
        if (!std::freopen("friction_stdout.txt", "w", stdout)) std::exit(99);
        law(r, 0.6, 0.2, 0.1);
      },
      "Invalid friction model type");
  EXPECT_EQ(qbtest::readFileOrEmpty("friction_stdout.txt"), "frictionModel\n7\n");
}

TEST(InterfaceFrictionCoefficient, ByDirectionAndSlipDistance) {
  SLInterfaceStarData r;
  ADiff mu;
  double N = -1.0, c0 = -1.0;

  // Frictionless slip.
  r.slipMode = slip_on;
  SLInterfaceLaw(r).frictionCoefficientAt(0.0, true, mu, N, c0);
  EXPECT_EQ(mu.value, 0.0);
  EXPECT_EQ(N, 0.0);
  EXPECT_EQ(c0, 0.0);

  r.slipMode = slip_mixed;
  r.frictionModel = friction_constant;
  r.muStatic = {0.5, 0.3, 30.0};
  r.muDynamic = {0.4, 0.2, 30.0};

  // Two dimensions, anisotropic: entry 0 forward, entry 1 backward.
  r.numComponents = 2;
  r.frictionIsotropic = false;
  SLInterfaceLaw(r).frictionCoefficientAt(0.0, true, mu, N, c0);
  EXPECT_EQ(mu.value, 0.5);
  EXPECT_TRUE(mu.grad.isEmpty());
  SLInterfaceLaw(r).frictionCoefficientAt(kPi, true, mu, N, c0);
  EXPECT_EQ(mu.value, 0.3);
  EXPECT_EQ(N, 0.0);
  EXPECT_EQ(c0, 0.0);

  // Three dimensions: the first coefficient along the principal angle, the second opposite,
  // their mean across; equal coefficients give the same value in every direction.
  r.numComponents = 3;
  const double principal = 30.0 * kPi / 180.0;
  struct Case {
    double angle, expected;
  };
  for (const Case& c : {Case{principal, 0.5}, Case{principal + kPi, 0.3},
                        Case{principal + 0.5 * kPi, 0.4}, Case{principal - 0.5 * kPi, 0.4}}) {
    SLInterfaceLaw(r).frictionCoefficientAt(c.angle, false, mu, N, c0);
    EXPECT_NEAR(mu.value, c.expected, 1e-15) << c.angle;
  }
  r.muStatic = {0.45, 0.45, 70.0};
  for (double angle : {0.0, 1.0, 2.0, -2.5}) {
    SLInterfaceLaw(r).frictionCoefficientAt(angle, false, mu, N, c0);
    EXPECT_NEAR(mu.value, 0.45, 1e-15) << angle;
  }

  // Isotropic slip weakening: mu follows the tangential norm of the displacement jump, with
  // the law's slope times that norm's derivatives.
  r.frictionIsotropic = true;
  r.muStatic = {0.6};
  r.muDynamic = {0.2};
  r.frictionModel = friction_slip_weakeningPower;
  r.dc = 1.0;
  r.weakeningExponent = 2.0;
  r.sides.resize(2);
  r.primarySide = 0;
  ADiff& slip = r.sides[0].quantities[sliq_displacementJump].parts.tangentialNorm;
  slip.setIndependent(0.25, 3);
  SLInterfaceLaw(r).frictionCoefficientAt(0.0, true, mu, N, c0);
  EXPECT_NEAR(mu.value, 0.2 + 0.4 * std::exp(-0.5), 1e-15);
  ASSERT_EQ(mu.grad.size(), 1);
  EXPECT_NEAR(mu.grad(3), -2.0 * 0.4 * std::exp(-0.5), 1e-15);
  SLInterfaceLaw(r).frictionCoefficientAt(0.0, false, mu, N, c0);
  EXPECT_TRUE(mu.grad.isEmpty());
}

namespace {

// A three-dimensional record ready for the slip search: compliance A, coupling beta, the bonded
// shear and normal traction, constant isotropic friction mu.
void setSearchRecord(SLInterfaceStarData& r, const std::array<double, 4>& A,
                     const std::array<double, 2>& beta, const std::array<double, 2>& shear,
                     double normal, double mu) {
  r.numComponents = 3;
  r.slipMode = slip_mixed;
  r.frictionModel = friction_constant;
  r.frictionIsotropic = true;
  r.muStatic = {mu};
  r.muDynamic = {mu};
  r.slipCompliance.resize(2, 2);
  for (int k = 0; k < 4; ++k) r.slipCompliance.entries[static_cast<std::size_t>(k)] = A[k];
  r.normalCoupling.resize(2, 1);
  r.normalCoupling(0, 0) = beta[0];
  r.normalCoupling(1, 0) = beta[1];
  r.bondedTangentialValue = {{shear[0], shear[1]}};
  r.bondedNormal = normal;
}

}  // namespace

TEST(InterfaceSlipDirection, TrialAgainstItsClosedForm) {
  struct Case {
    const char* name;
    std::array<double, 4> A;
    std::array<double, 2> beta;
    std::array<double, 2> shear;
    double normal, mu, theta;
    bool admissible;
  };
  const std::vector<Case> cases = {
      // Uncoupled and isotropic, slipping along the bonded shear: lambda = (|tau| + mu m) / a.
      {"along the shear", {2.0, 0.0, 0.0, 2.0}, {0.0, 0.0}, {0.6, 0.8}, -1.0, 0.4,
       std::atan2(0.8, 0.6), true},
      // Coupled compliance at an oblique direction.
      {"coupled", {2.0, 0.3, 0.3, 1.5}, {0.2, -0.1}, {1.0, 0.5}, -2.0, 0.3, 0.7, true},
      // Shear below the strength: negative rate, sticks.
      {"too weak", {2.0, 0.0, 0.0, 2.0}, {0.0, 0.0}, {0.1, 0.0}, -1.0, 0.4, 0.0, false},
      // Tension: no friction strength below the tension limit 0.
      {"tension", {2.0, 0.0, 0.0, 2.0}, {0.0, 0.0}, {1.0, 0.0}, 0.5, 0.4, 0.0, false},
      // Against the shear: the projected shear is negative.
      {"backward", {2.0, 0.0, 0.0, 2.0}, {0.0, 0.0}, {1.0, 0.0}, -0.1, 0.4, 3.14159, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLInterfaceStarData r;
    setSearchRecord(r, c.A, c.beta, c.shear, c.normal, c.mu);
    SLInterfaceDirectionTrial trial;
    trial.theta = c.theta;
    const bool admissible = SLInterfaceLaw(r).evaluateSlipDirection(trial);
    EXPECT_EQ(admissible, c.admissible);
    EXPECT_EQ(trial.valid, admissible);
    const double e0 = std::cos(c.theta), e1 = std::sin(c.theta);
    const double tau = c.shear[0] * e0 + c.shear[1] * e1;
    const double b = c.beta[0] * e0 + c.beta[1] * e1;
    const double a = e0 * (c.A[0] * e0 + c.A[1] * e1) + e1 * (c.A[2] * e0 + c.A[3] * e1);
    const double lambda = (tau + c.mu * c.normal) / (a - b * c.mu);
    EXPECT_NEAR(trial.bondedShear, tau, 1e-15);
    EXPECT_NEAR(trial.compliance, a, 1e-15);
    EXPECT_NEAR(trial.slipRate, lambda, 1e-14);
    if (admissible) {
      // The slipped traction sits on the friction limit: shear = -mu x normal after slip.
      EXPECT_NEAR(trial.slipShear, -c.mu * trial.normalAfterSlip, 1e-14);
      EXPECT_NEAR(trial.normalAfterSlip, c.normal + b * lambda, 1e-14);
      EXPECT_NEAR(trial.power, trial.slipShear * lambda, 1e-14);
      EXPECT_GT(trial.power, 0.0);
    } else {
      EXPECT_EQ(trial.power, 0.0);
    }
  }
}

TEST(InterfaceSlipDirection, VanishingDenominatorSticksWithFiniteValues) {
  // a - b mu = 0 along theta = 0: a = 0.5, b = 1.25, mu = 0.4.
  SLInterfaceStarData r;
  setSearchRecord(r, {0.5, 0.0, 0.0, 1.0}, {1.25, 0.0}, {2.0, 0.0}, -1.0, 0.4);
  SLInterfaceDirectionTrial trial;
  trial.theta = 0.0;
  EXPECT_FALSE(SLInterfaceLaw(r).evaluateSlipDirection(trial));
  EXPECT_FALSE(trial.valid);
  for (double x : {trial.slipRate, trial.slipShear, trial.normalAfterSlip, trial.power})
    EXPECT_TRUE(std::isfinite(x));
  EXPECT_EQ(trial.normalAfterSlip, -1.0);
}

TEST(InterfaceSlipDirection, NegligibleDenominatorIsNotAdmissible) {
  // a - b mu = 1 - (1 + 2^-50) = -2^-50: not zero, but below 1e-14 a. Dividing by it would give
  // a finite slip rate near -1e15 and a normal traction after slip of that size.
  SLInterfaceStarData r;
  setSearchRecord(r, {1.0, 0.0, 0.0, 1.0}, {1.0 + std::ldexp(1.0, -50), 0.0}, {2.0, 0.0}, -1.0,
                  1.0);
  SLInterfaceDirectionTrial trial;
  trial.theta = 0.0;
  EXPECT_FALSE(SLInterfaceLaw(r).evaluateSlipDirection(trial));
  EXPECT_FALSE(trial.valid);
  EXPECT_EQ(trial.slipRate, 0.0);
  EXPECT_EQ(trial.slipShear, 0.0);
  EXPECT_EQ(trial.normalAfterSlip, -1.0);
  EXPECT_EQ(trial.power, 0.0);
}

namespace {

// A two-dimensional record between anisotropic sides ready for the stick-or-slip decision: the
// summed admittance Y (local frame, normal first), the bonded traction (normal, shear) and
// constant isotropic friction mu without cohesion.
void setTwoDimensionalSlipRecord(SLInterfaceStarData& r, const std::array<double, 4>& Y,
                                 double normal, double shear, double mu) {
  r.primarySide = 0;
  r.sides[0].planeMode = slpm_planeStrain;
  r.sides[0].n = 2;
  r.numComponents = 2;
  r.isotropic = false;
  r.vectorMode = true;
  r.computeDerivatives = false;
  r.slipMode = slip_mixed;
  r.frictionModel = friction_constant;
  r.frictionIsotropic = true;
  r.muStatic = {mu};
  r.muDynamic = {mu};
  r.admittanceSum.resize(2, 2);
  for (int k = 0; k < 4; ++k) r.admittanceSum.entries[static_cast<std::size_t>(k)] = Y[k];
  SLInterfaceVectorParts& b = r.sides[0].quantities[sliq_traction].candidates[0];
  b.components.setOrderDimType(1, 2, tenFULL);
  b.components[0] = normal;
  b.components[1] = shear;
  b.normal = normal;
  b.tangential.setOrderDimType(1, 1, tenFULL);
  b.tangential[0] = shear;
  b.tangentialNorm = std::fabs(shear);
}

}  // namespace

TEST(InterfaceSlipSolution, TwoDimensionalSlipAndItsVanishingDenominator) {
  // With Y = [[1, c], [c, d]] the tangential slip compliance is a = 1 / (d - c^2) and the normal
  // coupling bc = a c; slipping by lambda = (mu sn + shear) / (a - mu bc) leaves the shear
  // shear - a lambda and the normal traction sn + bc lambda.
  struct Case {
    const char* name;
    std::array<double, 4> Y;
    double normal, shear, mu;
    int slips;
    double slippedNormal, slippedShear;
  };
  const std::vector<Case> cases = {
      // a = 1, bc = 0.5, lambda = 1 / 0.75: on the friction limit after slip.
      {"slips", {1.0, 0.5, 0.5, 1.25}, -4.0, 3.0, 0.5, 1, -10.0 / 3.0, 5.0 / 3.0},
      // a = 1, bc = 2, mu = 0.5: a - mu bc = 0 exactly, and the bonded traction sits on the
      // friction limit (mu sn + shear = 0), so the rate would be 0 / 0. The point sticks.
      {"vanishing denominator", {1.0, 2.0, 2.0, 5.0}, -2.0, 1.0, 0.5, 0, -2.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLInterfaceStarData r;
    setTwoDimensionalSlipRecord(r, c.Y, c.normal, c.shear, c.mu);
    EXPECT_EQ(SLInterfaceLaw(r).computeSlipSolution(slip_mixed), c.slips);
    const vTensor<ADiff>& t = r.sides[0].quantities[sliq_traction].candidates[1].components;
    ASSERT_EQ(t.numComponents(), 2);
    EXPECT_TRUE(std::isfinite(t[0].value) && std::isfinite(t[1].value));
    EXPECT_NEAR(t[0].value, c.slippedNormal, 1e-14);
    EXPECT_NEAR(t[1].value, c.slippedShear, 1e-14);
    if (c.slips == 1) {
      EXPECT_NEAR(t[1].value, -c.mu * t[0].value, 1e-14);
    }
  }
}
