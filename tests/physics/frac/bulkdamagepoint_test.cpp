// The bulk damage update of a material point: the degraded stress against the isotropic law in
// Lame form times the degradation's closed forms, the driving forces of each kind against the
// stress, strain and energy computed here, the phase-field sources and history rates, every
// derivative against central differences, the stops, the law behind the coupled solid's
// interface, and no allocation once warm.
#include "physics/frac/slfracdamagephasefield.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/voigtmaps.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/diff/diffphysics.h"
#include "physics/ode/odephysics.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "physics/sl/slstresscoupled.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// These values give mu = 10 / 2.5 = 4 and lambda = 2.5 / (1.25 * 0.5) = 4, so the expected
// stresses below can be checked by hand.
const double kE = 10.0, kNu = 0.25, kSn = 0.05;

// Shared setup for the point tests. They need the regularization shapes and the tensor and Voigt
// maps before an update runs, and the test that resets the process state calls SetUp again for
// that reason.
class BulkDamagePointTest : public ::testing::Test {
protected:
  void SetUp() override {
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
    initSymTensorMaps(3);
    initVoigtIndexMaps();
  }
};

// Builds a symmetric 2x2 tensor from its (0,0), (1,0) and (1,1) entries. The shear is the tensor
// component, not the engineering strain, so the law below multiplies it by 2 mu and the energy
// counts it twice.
vTensor<double> sym2(double a, double b, double c) {
  vTensor<double> t;
  t.setOrderDimType(2, 2, tenSYM);
  t(0, 0) = a;
  t(1, 0) = b;
  t(1, 1) = c;
  return t;
}

// The isotropic plane-strain law in Lame form.
vTensor<double> lameStress(const vTensor<double>& e) {
  // Worked out from E and nu alone, so the expected stress does not pass through the stiffness
  // matrix that the update is given.
  const double mu = kE / (2 * (1 + kNu));
  const double lambda = kE * kNu / ((1 + kNu) * (1 - 2 * kNu));
  // The in-plane trace is the whole trace because plane strain has no out-of-plane strain.
  const double tr = e(0, 0) + e(1, 1);
  return sym2(2 * mu * e(0, 0) + lambda * tr, 2 * mu * e(1, 0), 2 * mu * e(1, 1) + lambda * tr);
}
double lameEnergy(const vTensor<double>& e) {
  const vTensor<double> s = lameStress(e);
  // Half of stress times strain, with the shear product doubled for the two equal off-diagonal
  // entries. The default strain of Point gives 0.5 * (0.001584 + 0.000256 - 0.000036) = 0.000902.
  return 0.5 * (s(0, 0) * e(0, 0) + 2 * s(1, 0) * e(1, 0) + s(1, 1) * e(1, 1));
}

// One point's material and state; evaluate() wires the records and calls the update.
struct Point {
  bool phaseField = false;
  // Value initialization leaves every option at 0 until the constructor or a test sets it; the
  // same holds for the parameters below.
  std::array<int, sdo_count> options{};
  std::array<double, sdp_count> parameters{};
  // Handed to the update as drivingValue, the upper bound of the damage clamp.
  double upper = 1.0;
  double yScale = 0.02;
  // The length sets the number of damage parameters: one entry for a single damage, two to damage
  // two part energies separately.
  std::vector<double> damage{0.3};
  std::vector<double> field;  // the phase field (empty: the damage itself)
  // Principal strains are 0.0045 +- 0.0085, that is 0.013 and -0.004, while the trace is positive.
  // A split of the strain into tensile and compressive parts therefore has something on both
  // sides.
  vTensor<double> strain = sym2(0.012, 0.004, -0.003);
  vTensor<double> C, S;

  // Sets a valid history-type point: no breakdown, total energy as the driving force and the (1 -
  // d)^2 degradation. Tests change only what they are about, so a new default here shifts the
  // expected values of several of them.
  Point() {
    isotropicStiffness(C, slpm_planeStrain, kE, kNu);
    isotropicCompliance(S, slpm_planeStrain, kE, kNu);
    options[sdo_EpsEl2Sigma] = noBreakDown;
    options[sdo_EpsE2Ybar] = Ybar_energy;
    options[sdo_YbarEnergy] = energy_TotalStress;
    options[sdo_OmegaD] = omega_1md2;
    options[sdo_EeffectiveSts] = effSs_Rankin;
    options[sdo_EeffectiveStn] = effSn_maxEps1;
    parameters[sdp_sn] = kSn;
    parameters[sdp_lnOverBn] = 0.5;
    parameters[sdp_bn] = 1.0;
    parameters[sdp_c] = 0.1;
    parameters[sdp_phi] = 0.5;
    parameters[sdp_eta] = 10.0;
    parameters[sdp_Gn] = 1.0;
    parameters[sdp_brittleness] = 0.2;
    parameters[sdp_taun] = 2.0;
    parameters[sdp_tdKn] = 0.3;
    parameters[sdp_tdKc] = 0.4;
  }

  SLDamageUpdateOutput evaluate(bool derivatives) const {
    SLDamageUpdateOutput out;
    evaluateInto(derivatives, out);
    return out;
  }
  // Fills a new input record on each call and points it at this object's own members. A copied
  // Point is thus independent of its source, which the central differences rely on.
  void evaluateInto(bool derivatives, SLDamageUpdateOutput& out) const {
    // The record keeps only the addresses of these two vectors, so they have to outlive the call
    // below.
    const std::vector<double> scale{yScale}, hpara{10.0};
    SLDamageUpdateInput in;
    in.phaseField = phaseField;
    in.strain = &strain;
    in.H = &damage;
    in.D = &field;
    in.options = options;
    in.parameters = parameters;
    in.planeMode = slpm_planeStrain;
    in.stiffness = &C;
    in.compliance = &S;
    in.E = kE;
    in.nu = kNu;
    in.wantDerivatives = derivatives;
    in.drivingValue = upper;
    in.yScale = &scale;
    in.hpara0 = &hpara;
    evaluateBulkDamagePoint(in, out);
  }
};

// The expected value comes from the test support's closed form, not from the shape object the
// update uses. The slope d is required by the call and dropped.
double positivePart(double x) {
  double d = 0.0;
  return qbtest::closedFormPositivePart(x, 1.0, d);
}

}  // namespace

TEST_F(BulkDamagePointTest, DegradedStressByDegradationType) {
  struct Row {
    int omegaD;
    double d, k, upper;
    std::function<double(double)> omega;
  };
  const TSRConstants& tsr = fracConstantsDefault().tsrConstants[tsr_Xu_Needleman];
  // The expected value of the rational row comes from the same constants table the library uses,
  // so that row checks how the update applies the function. The end values 1 and 0 checked after
  // the loop test the function itself.
  const auto rational = [&](double d) {
    double w = 0, w1 = 0, w2 = 0;
    tsr.computeOmega(0.5, d, w, w1, w2, false, false);
    return w;
  };
  // The third row lowers the upper bound to 0.8 with the damage at 0.4, to show that the bound
  // does not rescale a damage that lies inside it.
  const Row rows[] = {
      {omega_1md, 0.3, 0.0, 1.0, [](double d) { return 1.0 - d; }},
      {omega_1md2, 0.5, 0.1, 1.0, [](double d) { return (1.0 - d) * (1.0 - d); }},
      {omega_1md2, 0.4, 0.0, 0.8, [](double d) { return (1.0 - d) * (1.0 - d); }},
      {omega_rational, 0.4, 0.05, 1.0, rational},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "OmegaD " << r.omegaD << " d " << r.d);
    Point p;
    p.options[sdo_OmegaD] = r.omegaD;
    p.options[sdo_TSR] = tsr_Xu_Needleman;
    p.parameters[sdp_factorK] = r.k;
    p.upper = r.upper;
    p.damage = {r.d};
    const SLDamageUpdateOutput out = p.evaluate(true);
    // Inside the clamp the clamped damage is the damage, with slope 1 whatever the upper bound.
    EXPECT_NEAR(out.clampedDamage[0], r.d, 1e-14);
    EXPECT_NEAR(out.clampedDamageDerivative[0], 1.0, 1e-12);
    // The factor k is the share of stiffness that remains when omega reaches 0, and the rest
    // scales with omega. With k = 0 and d = 0.4 the third row keeps 0.6 * 0.6 = 0.36 of the
    // stress.
    const double omegaEff = r.k + (1.0 - r.k) * r.omega(r.d);
    const vTensor<double> s0 = lameStress(p.strain);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(out.stress[k], omegaEff * s0[k], 1e-13);
      // stress0 has to stay the undegraded stress, whatever k and the damage are.
      EXPECT_NEAR(out.stress0[k], s0[k], 1e-13);
    }
  }
  // The rational degradation is 1 without damage and 0 at full damage.
  EXPECT_NEAR(rational(0.0), 1.0, 1e-15);
  EXPECT_NEAR(rational(1.0), 0.0, 1e-15);
  // "1md2" at 0.5 with factor_k 0.1 keeps 0.325 of the stress.
  Point p;
  p.damage = {0.5};
  p.parameters[sdp_factorK] = 0.1;
  EXPECT_NEAR(p.evaluate(false).stress[0], 0.325 * lameStress(p.strain)[0], 1e-13);
}

TEST_F(BulkDamagePointTest, DrivingForcesOfEachKind) {
  // Tension in both directions, so that the volumetric part damages and nothing is cut.
  const vTensor<double> tension = sym2(0.012, 0.004, 0.006);
  // For this strain the stress is (0.168, 0.032, 0.12) and the energy 0.001496.
  const double psi = lameEnergy(tension);
  const vTensor<double> s0 = lameStress(tension);
  struct Row {
    const char* name;
    int breakdown, yType, yEnergy;
    std::size_t nD;
    std::vector<double> expected;
  };
  // The largest principal value of a 2x2 symmetric tensor.
  auto largest = [](const vTensor<double>& t) {
    // Centre and radius of Mohr's circle. The strain gives 0.009 + hypot(0.003, 0.004) = 0.014 and
    // the stress gives 0.144 + hypot(0.024, 0.032) = 0.184.
    const double m = 0.5 * (t(0, 0) + t(1, 1)), r = std::hypot(0.5 * (t(0, 0) - t(1, 1)), t(1, 0));
    return m + r;
  };
  const Row rows[] = {
      {"stress Rankine", noBreakDown, Ybar_stress, 0, 1, {largest(s0)}},
      {"strain maxEps1", noBreakDown, Ybar_strain, 0, 1, {largest(tension)}},
      {"total energy", noBreakDown, Ybar_energy, energy_TotalStress, 1, {psi}},
      {"energyOff reads as the total", noBreakDown, Ybar_energy, energyOff, 1, {psi}},
      {"sqrt of the total energy", noBreakDown, Ybar_sqrtEnergy, energy_TotalStress, 1,
       {std::sqrt(psi)}},
      {"vol-dev energies summed for one parameter", epshd, Ybar_energy, YbarStrnStrsBDE, 1, {psi}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Point p;
    p.strain = tension;
    p.options[sdo_EpsEl2Sigma] = r.breakdown;
    p.options[sdo_EpsE2Ybar] = r.yType;
    p.options[sdo_YbarEnergy] = r.yEnergy;
    p.damage.assign(r.nD, 0.3);
    const SLDamageUpdateOutput out = p.evaluate(false);
    ASSERT_EQ(out.drivingForce.size(), r.expected.size());
    for (std::size_t i = 0; i < r.expected.size(); ++i)
      EXPECT_NEAR(out.drivingForce[i], r.expected[i], 1e-12 * (1.0 + std::fabs(r.expected[i])));
  }
  // Two parameters keep the two part energies apart; together they are the whole energy.
  Point p;
  p.strain = tension;
  p.options[sdo_EpsEl2Sigma] = epshd;
  p.options[sdo_YbarEnergy] = YbarStrnStrsBDE;
  // Two entries here are what makes the update return the parts separately; with one entry, as in
  // the last row of the table, it returns their sum.
  p.damage = {0.2, 0.4};
  const SLDamageUpdateOutput two = p.evaluate(false);
  ASSERT_EQ(two.drivingForce.size(), 2u);
  EXPECT_GT(two.drivingForce[0], 0.0);
  EXPECT_GT(two.drivingForce[1], 0.0);
  // The total is only recovered because the strain is tensile in both directions, so no
  // compressive part is left out of the driving energy.
  EXPECT_NEAR(two.drivingForce[0] + two.drivingForce[1], psi, 1e-12);
  // One rate per parameter.
  EXPECT_EQ(two.source.size(), 2u);
}

TEST_F(BulkDamagePointTest, OmegaPrimeReductionScalesTheDrivingForce) {
  const double psi = lameEnergy(Point().strain);
  for (bool applyK : {false, true}) {
    Point p;
    p.damage = {0.4};
    p.parameters[sdp_factorK] = 0.2;
    p.options[sdo_ApplyYReductionByWPrimeD] = 1;
    p.options[sdo_ApplyFactorK2YReduction] = applyK ? 1 : 0;
    // The effective degradation k + (1 - k) omega has the slope (1 - k) omega', hence 1 - 0.2 =
    // 0.8 when factor k is applied. At d = 0.4 the force becomes 1.2 psi without it and 0.96 psi
    // with it.
    const double f = applyK ? 0.8 : 1.0;
    // h = -f omega'(d) = 2 f (1 - d) for (1 - d)^2.
    EXPECT_NEAR(p.evaluate(false).drivingForce[0], 2.0 * f * 0.6 * psi, 1e-13) << applyK;
  }
}

TEST_F(BulkDamagePointTest, PhaseFieldSources) {
  const double psi = lameEnergy(Point().strain);
  // Half of cAlpha for each crack function, indexed by the option value itself. The entries must
  // stay in the order AT2, AT1, PZ.
  const double cHalf[] = {1.0, 4.0 / 3.0, M_PI / 2.0};
  // Without a threshold (brittleness below -1e-5) the force is cAlpha/2 psi / yScale exactly.
  for (int alphaD : {xi_0_AT2, xi_1_AT1, xi_2_PZ_CZM}) {
    Point p;
    p.phaseField = true;
    p.options[sdo_AlphaD] = alphaD;
    p.parameters[sdp_brittleness] = -1.0;
    const SLDamageUpdateOutput out = p.evaluate(false);
    EXPECT_NEAR(out.drivingForce[0], cHalf[alphaD] * psi / p.yScale, 1e-12) << alphaD;
    // Without a threshold the phase-field update reports its force in drivingForce alone. The
    // history test below expects the normalized force and target1 to be filled instead.
    EXPECT_EQ(out.normalizedDrivingForce[0], 0.0);
    EXPECT_TRUE(out.target1.isEmpty());
  }
  // With the threshold: <(psi/s - beta)/(1 - beta)>+.
  {
    Point p;
    p.phaseField = true;
    const double beta = p.parameters[sdp_brittleness];
    // With psi / yScale = 0.0451 and beta = 0.2 the argument is about -0.194, so this checks the
    // side where the positive part cuts the force.
    const double Y = positivePart((psi / p.yScale - beta) / (1.0 - beta));
    EXPECT_NEAR(p.evaluate(false).drivingForce[0], Y, 1e-12);
  }
  struct Row {
    const char* name;
    int alphaD, option;
    double d, field, seen;  // seen: the damage the crack function sees (-1: linear, 1/2)
  };
  const Row rows[] = {
      {"AT1 at no damage", xi_1_AT1, pfsrc_history, 0.0, 0.0, -1.0},
      {"AT1 at high damage", xi_1_AT1, pfsrc_history, 0.7, 0.0, -1.0},
      {"AT2 history", xi_0_AT2, pfsrc_history, 0.35, 0.9, 0.35},
      {"AT2 phase field", xi_0_AT2, pfsrc_pf, 0.35, 0.6, 0.6},
      {"AT2 bounded phase field", xi_0_AT2, pfsrc_pf_bounded, 0.35, 1.4, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Point p;
    p.phaseField = true;
    p.parameters[sdp_brittleness] = -1.0;
    // Tying the scale to psi makes the force a plain number, 0.5 for AT2 and 2/3 for AT1, so each
    // row depends only on its crack function and on the damage it sees.
    p.yScale = 2.0 * psi;  // Y = cAlpha/4
    p.options[sdo_AlphaD] = r.alphaD;
    // Selects whether the crack function reads the damage or the phase field. Each AT2 row gives
    // the two different values, so reading the wrong one changes the result.
    p.options[sdo_PFFieldOptionSrcLV] = r.option;
    p.damage = {r.d};
    p.field = {r.field};
    const SLDamageUpdateOutput out = p.evaluate(false);
    const double Y = cHalf[r.alphaD] / 2.0;
    // Half the slope of the crack function: d for the quadratic AT2, a constant 1/2 for the linear
    // AT1.
    const double half = r.seen < 0.0 ? 0.5 : r.seen;
    ASSERT_EQ(out.source.size(), 1u);
    // The arguments are 1/6 for both AT1 rows, 0.5 - 0.35 = 0.15 for the AT2 history, and the
    // negative -0.1 and -0.5 for the two phase-field rows, where the source is cut.
    EXPECT_NEAR(out.source[0], positivePart(Y - half), 1e-13);
  }
}

TEST_F(BulkDamagePointTest, HistoryRatesAndStates) {
  const double psi = lameEnergy(Point().strain);
  // Below the damage: rate 0 and state 1; above: the rate law's value, toward the normalized
  // driving force.
  Point p;
  p.damage = {0.5};
  // With a zero threshold the normalized force is simply psi / yScale, so the scales below set it
  // directly.
  p.parameters[sdp_brittleness] = 0.0;
  p.yScale = psi / 0.3;  // normalized force 0.3
  SLDamageUpdateOutput out = p.evaluate(true);
  EXPECT_EQ(out.rateState[0], 1);
  // Exact zero is expected: a force of 0.3 under a damage of 0.5 must neither heal the point nor
  // leave a small regularized rate.
  EXPECT_EQ(out.source[0], 0.0);
  EXPECT_NEAR(out.normalizedDrivingForce[0], 0.3, 1e-13);
  ASSERT_FALSE(out.target1.isEmpty());
  EXPECT_NEAR(out.target1[0], 0.3, 1e-13);
  EXPECT_EQ(out.states[0], 0.5);

  p.yScale = psi / 0.8;  // normalized force 0.8 above the damage 0.5
  out = p.evaluate(true);
  EXPECT_EQ(out.rateState[0], 2);
  double g = 0.0;
  // The rate law multiplies its exponential by this shape, taken at 0.5. g is only an output slot
  // that the test does not read.
  const double shape = globalRegularizationFunctions().evaluateFixedShape(0.5, &g, false);
  // The 0.3 is the excess of the force 0.8 over the damage 0.5. Before the shape factor the rate
  // is (1 - exp(-3)) / 2, about 0.475.
  const double expected = (1.0 - std::exp(-10.0 * 0.3)) / p.parameters[sdp_taun] * shape;
  EXPECT_NEAR(out.source[0], expected, 1e-12);
  EXPECT_NEAR(out.target1[0], 0.8, 1e-13);
}

namespace {

// One combination of options for the derivative check. The length of damage sets the number of
// parameters, reduce turns on the scaling by omega', and pn and pc go to sdo_TdPn and sdo_TdPc.
// field stays empty unless the source option reads the phase field.
struct DerivativeCase {
  const char* name;
  bool phaseField;
  int breakdown, yType, yEnergy, omegaD, alphaD, option;
  bool reduce;
  int pn, pc;
  std::vector<double> damage, field;
};

}  // namespace

// The derivatives of one evaluation at the base point are compared with differences of evaluations
// that ask for values only. This also ties the two modes together, since a value that changed with
// wantDerivatives would not fit.
TEST_F(BulkDamagePointTest, EveryDerivativeMatchesCentralDifferences) {
  const std::vector<DerivativeCase> cases = {
      {"history energy epshd 1md2", false, epshd, Ybar_energy, YbarStrnStrsBDE, omega_1md2, 0, 0,
       false, 0, 0, {0.3}, {}},
      {"history energy epsmp rational", false, epsmp, Ybar_energy, YbarStrnStrsBDE, omega_rational,
       0, 0, false, 0, 0, {0.3}, {}},
      {"history two parameters epshd", false, epshd, Ybar_energy, YbarStrnStrsBDE, omega_1md, 0, 0,
       true, 0, 0, {0.3, 0.45}, {}},
      {"history stress sighd", false, sighd, Ybar_stress, 0, omega_1md2, 0, 0, false, 0, 0, {0.4},
       {}},
      {"history strain", false, noBreakDown, Ybar_strain, 0, omega_1md2, 0, 0, false, 0, 0, {0.4},
       {}},
      {"history sqrt energy sigmp reduced", false, sigmp, Ybar_sqrtEnergy, energy_TotalStress,
       omega_1md2, 0, 0, true, 0, 0, {0.25}, {}},
      {"history with delays", false, epshd, Ybar_energy, energy_TotalStress, omega_1md2, 0, 0,
       false, 2, 1, {0.3}, {}},
      {"AT2 history with delays and reduction", true, epshd, Ybar_energy, energy_TotalStress,
       omega_1md2, xi_0_AT2, pfsrc_history, true, 2, 1, {0.3}, {}},
      {"AT2 two parameters", true, epshd, Ybar_energy, YbarStrnStrsBDE, omega_1md2, xi_0_AT2,
       pfsrc_history, false, 0, 0, {0.3, 0.2}, {}},
      {"AT2 phase field", true, noBreakDown, Ybar_energy, energy_TotalStress, omega_rational,
       xi_0_AT2, pfsrc_pf, false, 0, 0, {0.3}, {0.2}},
      {"PZ bounded phase field", true, epsmp, Ybar_energy, YbarStrnStrsBDE, omega_1md2, xi_2_PZ_CZM,
       pfsrc_pf_bounded, false, 1, 0, {0.3}, {0.35}},
      {"AT1", true, epshd, Ybar_energy, energy_TotalStress, omega_1md2, xi_1_AT1, pfsrc_history,
       false, 0, 0, {0.3}, {}},
  };
  for (const DerivativeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Point p;
    p.phaseField = c.phaseField;
    p.options[sdo_EpsEl2Sigma] = c.breakdown;
    p.options[sdo_EpsE2Ybar] = c.yType;
    p.options[sdo_YbarEnergy] = c.yEnergy;
    p.options[sdo_OmegaD] = c.omegaD;
    p.options[sdo_TSR] = tsr_Xu_Needleman;
    p.options[sdo_AlphaD] = c.alphaD;
    p.options[sdo_PFFieldOptionSrcLV] = c.option;
    p.options[sdo_ApplyYReductionByWPrimeD] = c.reduce ? 1 : 0;
    p.options[sdo_ApplyFactorK2YReduction] = 1;
    p.options[sdo_TdPn] = c.pn;
    p.options[sdo_TdPc] = c.pc;
    // A nonzero factor k makes a missing 1 - k in a derivative show up.
    p.parameters[sdp_factorK] = 0.05;
    p.upper = 0.9;
    // All damages lie between 0.2 and 0.45, well inside the bound 0.9, so a step of h does not
    // cross the clamp.
    p.damage = c.damage;
    p.field = c.field;
    // Scales that put the normalized forces on the rising part of every ramp.
    p.yScale = c.yType == Ybar_stress ? 0.2 : (c.yType == Ybar_strain ? 0.02 : 1e-3);
    if (c.yType == Ybar_sqrtEnergy) p.yScale = 0.03;
    // The phase-field force carries the extra factor cAlpha / 2, which is at least 1. Doubling the
    // scale makes up for it: the total energy now gives a quotient of 0.451 before that factor.
    if (c.phaseField) p.yScale *= 2.0;
    p.parameters[sdp_brittleness] = 0.1;
    const SLDamageUpdateOutput out = p.evaluate(true);
    const int nE = 3;
    const int nS = static_cast<int>(out.source.size());
    const int nY = static_cast<int>(out.drivingForce.size());
    const int nD = static_cast<int>(c.damage.size());
    ASSERT_GT(nS, 0);
    // Guards against an empty check: with no source at all, zero derivatives would match zero
    // differences and the case would pass without testing anything.
    bool sourceMoves = false;
    for (int k = 0; k < nS; ++k) sourceMoves = sourceMoves || out.source[static_cast<std::size_t>(k)] > 1e-3;
    EXPECT_TRUE(sourceMoves) << "the case does not drive damage";

    // By the strain components.
    const double h = 1e-7;
    for (int j = 0; j < nE; ++j) {
      Point plus = p, minus = p;
      // Moves one stored component. The symmetric tensor holds its shear once, so this shifts both
      // off-diagonal entries, and the shear derivative counts both.
      plus.strain[j] += h;
      minus.strain[j] -= h;
      const SLDamageUpdateOutput a = plus.evaluate(false), b = minus.evaluate(false);
      for (int i = 0; i < nE; ++i)
        EXPECT_NEAR(out.dSigmadEps(i, j), (a.stress[i] - b.stress[i]) / (2 * h), 1e-5)
            << "stress " << i << " strain " << j;
      for (int i = 0; i < nY; ++i)
        EXPECT_NEAR(out.drivingForceByStrain(i, j),
                    (a.drivingForce[i] - b.drivingForce[i]) / (2 * h),
                    1e-5 * (1.0 + std::fabs(out.drivingForceByStrain(i, j))))
            << "Y " << i << " strain " << j;
      // The sources see the force divided by yScale, so their slopes by strain can be large; the
      // tolerance grows with the slope.
      for (int k = 0; k < nS; ++k)
        EXPECT_NEAR(out.dSourcedEps(k, j), (a.source[k] - b.source[k]) / (2 * h),
                    1e-5 * (1.0 + std::fabs(out.dSourcedEps(k, j))))
            << "source " << k << " strain " << j;
    }
    // By the damage parameters (diagonal blocks for the forces and sources).
    for (int l = 0; l < nD; ++l) {
      Point plus = p, minus = p;
      plus.damage[static_cast<std::size_t>(l)] += h;
      minus.damage[static_cast<std::size_t>(l)] -= h;
      const SLDamageUpdateOutput a = plus.evaluate(false), b = minus.evaluate(false);
      // When the flag says the stress does not depend on the damage, the matrix is not read and
      // the difference itself has to vanish. The force derivative below is treated the same way.
      for (int i = 0; i < nE; ++i)
        EXPECT_NEAR(out.stressDependsOnH ? out.dSigmadH(i, l) : 0.0,
                    (a.stress[i] - b.stress[i]) / (2 * h), 1e-6)
            << "stress " << i << " damage " << l;
      for (int i = 0; i < nY; ++i)
        EXPECT_NEAR(out.drivingForceByDamageNonzero ? out.drivingForceByDamage(i, l) : 0.0,
                    (a.drivingForce[i] - b.drivingForce[i]) / (2 * h), 1e-5)
            << "Y " << i << " damage " << l;
      // The pairs with k != l are included, so with two parameters the coupling between them has
      // to match the differences too.
      for (int k = 0; k < nS; ++k)
        EXPECT_NEAR(out.dSourcedH(k, l), (a.source[k] - b.source[k]) / (2 * h), 1e-5)
            << "source " << k << " damage " << l;
    }
    // By the phase field.
    for (std::size_t l = 0; l < c.field.size(); ++l) {
      Point plus = p, minus = p;
      plus.field[l] += h;
      minus.field[l] -= h;
      const SLDamageUpdateOutput a = plus.evaluate(false), b = minus.evaluate(false);
      for (int k = 0; k < nS; ++k)
        EXPECT_NEAR(out.dSourcedD(k, static_cast<int>(l)), (a.source[k] - b.source[k]) / (2 * h),
                    1e-5)
            << "source " << k << " field " << l;
    }
  }
}

TEST_F(BulkDamagePointTest, Stops) {
  // Each row spoils a valid default point in one respect and names the text expected from the
  // stop.
  struct Row {
    const char* name;
    std::function<void(Point&)> set;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"three parameters for two part energies",
       [](Point& p) {
         p.options[sdo_EpsEl2Sigma] = epshd;
         p.options[sdo_YbarEnergy] = YbarStrnStrsBDE;
         // Two part energies can be summed for one parameter or matched to two, but three
         // parameters have no counterpart.
         p.damage = {0.1, 0.2, 0.3};
       },
       "(num_damagePara != 1)"},
      {"phase field with one force for two parameters",
       [](Point& p) {
         p.phaseField = true;
         // Without a breakdown there is a single total energy, so the second parameter has no
         // driving force of its own.
         p.damage = {0.1, 0.2};
       },
       "(num_Y != num_damagePara)"},
      {"reduction with one force for two parameters",
       [](Point& p) {
         p.options[sdo_ApplyYReductionByWPrimeD] = 1;
         p.damage = {0.1, 0.2};
       },
       "(num_Y != num_damagePara)"},
      {"unknown degradation", [](Point& p) { p.options[sdo_OmegaD] = 5; }, "Invalid type"},
      {"unknown driving force", [](Point& p) { p.options[sdo_EpsE2Ybar] = 7; }, "Invalid YType"},
      {"unknown crack function",
       [](Point& p) {
         p.phaseField = true;
         p.options[sdo_AlphaD] = 3;
       },
       "Invalid type"},
      {"unknown breakdown", [](Point& p) { p.options[sdo_EpsEl2Sigma] = 5; },
       "Invalid breakdown type"},
      {"no damage parameter", [](Point& p) { p.damage.clear(); },
       "the bulk damage update needs at least one damage parameter\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Point p;
    r.set(p);
    QB_EXPECT_FATAL(p.evaluate(true), r.message);
  }
}

TEST_F(BulkDamagePointTest, TheInstalledLawIsThisUpdate) {
  resetProcessState();
  // The fixture's own SetUp ran before this reset, so the shapes and maps are set up again for the
  // updates below.
  SetUp();
  EXPECT_EQ(slCoupledDamageLaw(), nullptr);
  registerFracture();
  SLCoupledDamageLaw* law = slCoupledDamageLaw();
  ASSERT_NE(law, nullptr);
  // A second script start keeps it.
  resetRunState();
  EXPECT_EQ(slCoupledDamageLaw(), law);

  Point p;
  p.options[sdo_EpsEl2Sigma] = epshd;
  p.options[sdo_YbarEnergy] = YbarStrnStrsBDE;
  const std::vector<double> scale{p.yScale}, hpara{10.0};
  // Filled by hand with the values evaluateInto uses, because that helper calls the free function
  // directly. The two records must agree field by field for the exact comparisons below; a default
  // changed in one place has to change in the other.
  SLDamageUpdateInput in;
  in.strain = &p.strain;
  in.H = &p.damage;
  in.D = &p.field;
  in.options = p.options;
  in.parameters = p.parameters;
  in.planeMode = slpm_planeStrain;
  in.stiffness = &p.C;
  in.compliance = &p.S;
  in.E = kE;
  in.nu = kNu;
  in.wantDerivatives = true;
  in.drivingValue = 1.0;
  in.yScale = &scale;
  in.hpara0 = &hpara;
  SLDamageUpdateOutput viaLaw;
  law->evaluateBulkDamagePoint(in, viaLaw);
  const SLDamageUpdateOutput direct = p.evaluate(true);
  // Exact equality is intended: the law has to run the same update on the same input, not a
  // similar one.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(viaLaw.stress[k], direct.stress[k]);
  ASSERT_EQ(viaLaw.source.size(), 1u);
  EXPECT_EQ(viaLaw.source[0], direct.source[0]);
  EXPECT_EQ(viaLaw.dSourcedEps(0, 1), direct.dSourcedEps(0, 1));

  // For every driving force kind the law must pass its arguments through unchanged. It takes an
  // integer first where the free function takes a bool, so 0 stands against false.
  for (int yType : {Ybar_energy, Ybar_sqrtEnergy, Ybar_stress, Ybar_strain})
    EXPECT_EQ(law->computeYScale(0, slpm_planeStrain, p.C, yType, kSn, kE, 2.0, 0.5, true, -1.0),
              computeYScale(false, slpm_planeStrain, p.C, yType, kSn, kE, 2.0, 0.5, true, -1.0))
        << yType;
  // Energy scale of the phase field: Gn / bn.
  EXPECT_EQ(law->computeYScale(0, slpm_planeStrain, p.C, Ybar_energy, kSn, kE, 2.0, 0.5, true,
                               -1.0),
            4.0);

  // The driving ODE physics' first field gives its largest value, threshold and switch.
  ODEPhysics driving;
  driving.tensorFld.resize(2);
  driving.tensorFld[0].fld_mnmxsrc.maxVal = 0.85;
  driving.tensorFld[0].fld_mnmxsrc.mxV4SrcZero = 0.7;
  driving.tensorFld[0].fld_mnmxsrc.srcZeroFldGtmxV = true;
  // A different limit on the second field shows that only the first one is read.
  driving.tensorFld[1].fld_mnmxsrc.maxVal = 5.0;
  SLDrivingSettings settings;
  law->drivingSettings(driving, settings);
  EXPECT_EQ(settings.value, 0.85);
  EXPECT_EQ(settings.tau, 0.7);
  EXPECT_TRUE(settings.sourceSwitch);
  ODEPhysics empty;
  QB_EXPECT_FATAL(law->drivingSettings(empty, settings),
                  "the physics that carries the damage driving field has no field\n");
  // A diffusion carrier answers from its first field's limits the same way.
  DiffPhysics diffusion;
  diffusion.tensorFld.resize(1);
  // All three limits differ from the ODE ones above, so values left over in the reused settings
  // would be noticed.
  diffusion.tensorFld[0].fld_mnmxsrc.maxVal = 0.95;
  diffusion.tensorFld[0].fld_mnmxsrc.mxV4SrcZero = 0.4;
  diffusion.tensorFld[0].fld_mnmxsrc.srcZeroFldGtmxV = false;
  law->drivingSettings(diffusion, settings);
  EXPECT_EQ(settings.value, 0.95);
  EXPECT_EQ(settings.tau, 0.4);
  EXPECT_FALSE(settings.sourceSwitch);
  DiffPhysics emptyDiffusion;
  QB_EXPECT_FATAL(law->drivingSettings(emptyDiffusion, settings),
                  "the physics that carries the damage driving field has no field\n");
  // Any other physics stops naming its type, even with limits on a first field.
  {
    PhyConfig run;
    run.physicsTypes = {pt_SL, pt_EM};
    // The global is pointed at a local configuration, so it has to be restored before this block
    // ends or it would dangle.
    PhyConfig* const previous = phyConf;
    phyConf = &run;
    PhyPhysics other;
    // Index 1 selects pt_EM from the list above, which is the name the message must contain.
    other.subConfigIndex = 1;
    other.tensorFld.resize(1);
    QB_EXPECT_FATAL(law->drivingSettings(other, settings),
                    "the damage driving physics of type EM gives no settings of its driving "
                    "field\n");
    // Without a configuration the type cannot be looked up, and the stop must still give its
    // message, with the name "unknown".
    phyConf = nullptr;
    QB_EXPECT_FATAL(law->drivingSettings(other, settings),
                    "the damage driving physics of type unknown gives no settings of its driving "
                    "field\n");
    phyConf = previous;
  }
  // Removes the installed law again so that it does not carry over into tests that run later in
  // the same process.
  resetProcessState();
  EXPECT_EQ(slCoupledDamageLaw(), nullptr);
}

TEST_F(BulkDamagePointTest, NoAllocationOnceWarm) {
  struct Row {
    const char* name;
    int breakdown;
    bool phaseField;
  };
  // Covers the four splits and the case without one, because each may use different scratch
  // storage.
  for (const Row& r : {Row{"epshd history", epshd, false}, Row{"noBreakDown history", noBreakDown, false},
                       Row{"sighd phase field", sighd, true}, Row{"epsmp history", epsmp, false},
                       Row{"sigmp phase field", sigmp, true}}) {
    SCOPED_TRACE(r.name);
    Point p;
    p.phaseField = r.phaseField;
    p.options[sdo_EpsEl2Sigma] = r.breakdown;
    p.options[sdo_YbarEnergy] = YbarStrnStrsBDE;
    // Declared outside the measured loop, like the work object below, so that storage grown in the
    // first call is reused by the later ones.
    SLDamageUpdateOutput out;
    const std::vector<double> scale{p.yScale}, hpara{10.0};
    // evaluateInto is not used here: it builds two vectors on every call, and those allocations
    // would be counted.
    SLDamageUpdateInput in;
    in.phaseField = p.phaseField;
    in.strain = &p.strain;
    in.H = &p.damage;
    in.D = &p.field;
    in.options = p.options;
    in.parameters = p.parameters;
    in.planeMode = slpm_planeStrain;
    in.stiffness = &p.C;
    in.compliance = &p.S;
    in.E = kE;
    in.nu = kNu;
    in.wantDerivatives = true;
    in.drivingValue = 1.0;
    in.yScale = &scale;
    in.hpara0 = &hpara;
    BulkDamageWork work;
    evaluateBulkDamagePoint(work, in, out);  // warm-up
    double sum = 0.0;
    // Created after the warm-up call, so the first growth of the buffers is not counted.
    qbtest::AllocationWatch watch;
    for (int i = 0; i < 50; ++i) {
      // The record holds the address of the strain, so the new value reaches the update without
      // refilling the record. The component runs from 0.01 to 0.0149.
      p.strain[0] = 0.01 + 1e-4 * i;
      evaluateBulkDamagePoint(work, in, out);
      sum += out.stress[0] + out.source[0];
    }
    EXPECT_EQ(watch.count(), 0u);
    // Uses the accumulated results and shows that the reused buffers still give finite numbers.
    EXPECT_TRUE(std::isfinite(sum));
  }
}
