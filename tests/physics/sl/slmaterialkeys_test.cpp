/*
 * Pins the numbers and printed names of the solid-material keys, the table that describes the
 * plane modes, and the functions that turn density, Poisson's ratio and modulus into wave speeds.
 * The key tests cast plain integers to the enums and compare the streamed text, or expect a stop
 * where a number has no name. The table is shared by the whole process, so its tests fill it
 * before reading, and the last one resets it. The speeds are compared with formulas evaluated
 * here, and the Rayleigh speed is also put back into the equation it has to solve.
 */
#include "physics/sl/slmaterialkeys.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/voigtmaps.h"
#include "physics/sl/slfractypes.h"
#include "support/consoleecho.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

namespace {

using namespace qb;

template <class Key> std::string nameOf(Key key) {
  std::ostringstream out;
  out << key;
  return out.str();
}

TEST(SLMaterialKeys, FlagNamesAndUnknownFlag) {
  const std::vector<std::string> names = {"SLPlaneM", "SLLocAxes", "SLPrincAxT", "SLHomoT",
                                          "SLE2SParaT"};
  for (int key = 0; key < 5; ++key)
    EXPECT_EQ(nameOf(static_cast<SLMaterialFlagKey>(key)), names[key]) << key;
  QB_EXPECT_FATAL(nameOf(static_cast<SLMaterialFlagKey>(5)), "unknown type!\n");
  QB_EXPECT_FATAL(nameOf(static_cast<SLMaterialFlagKey>(-1)), "unknown type!\n");
}

TEST(SLMaterialKeys, PropertyNames) {
  // Keys 12 and 30 to 32 are left out because they have no name; the next test covers them.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "SL_rho0"},           {1, "SL_dampingCoef"},   {2, "SL_E"},
      {3, "SL_nu"},             {4, "SL_E2SPara"},       {5, "SL_CdMax"},
      {6, "SL_Cs"},             {7, "SL_Cr"},            {8, "SL_shearFactorXZ"},
      {9, "SL_shearFactorYZ"},  {10, "SLPrincAxes0"},    {11, "SLPrincAxes1"},
      {13, "SLPrinc2CartTMat"}, {14, "StfCrt1D"},        {15, "StfCrt2Dn"},
      {16, "StfCrt2Ds"},        {17, "StfCrt3D"},        {18, "CmpCrt1D"},
      {19, "CmpCrt2Dn"},        {20, "CmpCrt2Ds"},       {21, "CmpCrt3D"},
      {22, "StfPrinc1D"},       {23, "StfPrinc2Dn"},     {24, "StfPrinc2Ds"},
      {25, "StfPrinc3D"},       {26, "CmpPrinc1D"},      {27, "CmpPrinc2Dn"},
      {28, "CmpPrinc2Ds"},      {29, "CmpPrinc3D"},      {33, "SL_ReactionParas"}};
  for (const auto& [key, name] : cases)
    EXPECT_EQ(nameOf(static_cast<SLMaterialPropertyKey>(key)), name) << key;
  // A tensor family key is 14 + 4 f + s.
  EXPECT_EQ(nameOf(static_cast<SLMaterialPropertyKey>(14 + 4 * 3 + 2)), "CmpPrinc2Ds");
}

TEST(SLMaterialKeys, UnnamedPropertiesEchoTheValueAndStop) {
  // 12 and 30 to 32 are gaps inside the key range, 34 and -1 lie just outside it. The expected
  // echo carries the key's own number, such as 12, ahead of the stop.
  for (int key : {12, 30, 31, 32, 34, -1}) {
    QB_EXPECT_ECHO_THEN_FATAL(nameOf(static_cast<SLMaterialPropertyKey>(key)),
                              "val\t" + std::to_string(key) + "\n", "unknown type!\n");
  }
}

TEST(SLMaterialKeys, PhaseFieldParameterKeys) {
  EXPECT_EQ(pf_rhoTilde, 131);
  EXPECT_EQ(pf_dTilde, 132);
  EXPECT_EQ(pf_ETilde, 133);
}

TEST(SLPlaneModeTable, FilledRecordsAndEmptyLastRecord) {
  initSLPlaneModeInfo();
  struct Row {
    int dimension;
    bool vectorField;
    std::vector<int> tangential;
  };
  // The row index is the plane mode. Vector modes list the components after the normal one,
  // component 0; mode 4, anti-plane shear, has a scalar field whose component 0 is itself
  // tangential.
  const Row expected[6] = {{1, true, {}},     {2, true, {1}},  {2, true, {1}},
                           {3, true, {1, 2}}, {2, false, {0}}, {0, false, {}}};
  for (int mode = 0; mode < 6; ++mode) {
    const SLPlaneModeInfo& info = slPlaneModeInfo[mode];
    EXPECT_EQ(info.dimension, expected[mode].dimension) << mode;
    EXPECT_EQ(info.vectorField, expected[mode].vectorField) << mode;
    EXPECT_EQ(info.tangentialDirections, expected[mode].tangential) << mode;
    EXPECT_EQ(info.count, static_cast<int>(expected[mode].tangential.size())) << mode;
  }
  // A second fill does not append to the lists.
  initSLPlaneModeInfo();
  // Mode 3 has the longest list, and an appending fill would leave {1, 2, 1, 2} here.
  EXPECT_EQ(slPlaneModeInfo[3].tangentialDirections, (std::vector<int>{1, 2}));
  EXPECT_EQ(slPlaneModeInfo[3].count, 2);
}

TEST(SLPlaneModeTable, ResetAndVoigtSetUpFollowUp) {
  // The first lambda fills the table and the second tells whether it is empty. Mode 3 can serve as
  // the probe because its filled dimension and count are both non-zero.
  qbtest::expectStateItemsReset(
      {{"solid plane-mode table", StateScope::PerProcess, [] { initSLPlaneModeInfo(); },
        [] { return slPlaneModeInfo[3].dimension == 0 && slPlaneModeInfo[3].count == 0; }}});
  // The Voigt set-up fills the table once the start-up has installed it.
  resetProcessState();
  // The order matters: registering installs the follow-up, and the Voigt set-up then runs it. As
  // the table was emptied just before, the values read below can only come from this route.
  registerSLConstitutiveSetUp();
  initVoigtIndexMaps();
  EXPECT_EQ(slPlaneModeInfo[4].dimension, 2);
  EXPECT_EQ(slPlaneModeInfo[4].tangentialDirections, (std::vector<int>{0}));
  // Takes the follow-up off and empties the state again, so that later tests inherit neither.
  setVoigtMapsFollowUp(nullptr);
  resetProcessState();
}

TEST(SLElasticSpeeds, ShearModulus) {
  EXPECT_DOUBLE_EQ(computeShearModulus(2.6, 0.3), 1.0);
  EXPECT_DOUBLE_EQ(computeShearModulus(5.0, 0.0), 2.5);
  // A negative nu marks E as the shear modulus.
  EXPECT_DOUBLE_EQ(computeShearModulus(3.0, -1.0), 3.0);
  // Only the sign of nu counts, not the value -1: read as a Poisson's ratio, -0.2 would give 3 /
  // 1.6 = 1.875.
  EXPECT_DOUBLE_EQ(computeShearModulus(3.0, -0.2), 3.0);
}

// Closed forms: bar sqrt(E/rho), plane stress sqrt(E/((1-nu^2) rho)), plane strain and 3-D
// sqrt(lambda + 2 mu) / rho with the Lame constants, shear sqrt(mu / rho).
struct SpeedCase {
  // The fields keep the argument order of the speed functions, rho, nu, E, mode and dimension; the
  // brace lists below rely on it.
  double rho, nu, E;
  int planeMode, dim;
};

// The denominator vanishes at nu = 0.5, so the loops below stay under that value.
double lameLambda(double nu, double E) { return E * nu / ((1 + nu) * (1 - 2 * nu)); }
double lameMu(double nu, double E) { return E / (2 * (1 + nu)); }

TEST(SLElasticSpeeds, DilatationalAndShearAgainstClosedForms) {
  for (double nu : {0.0, 0.25, 0.3, 0.45}) {
    // With rho = 1 alone, a density placed outside the root would go unnoticed.
    for (double rho : {1.0, 2.7}) {
      const double E = 3.5;
      const double bar = std::sqrt(E / rho);
      const double stress = std::sqrt(E / ((1 - nu * nu) * rho));
      const double strain = std::sqrt((lameLambda(nu, E) + 2 * lameMu(nu, E)) / rho);
      const double shear = std::sqrt(lameMu(nu, E) / rho);
      // Dimension 1 gives the bar speed for the modes listed with it, and mode 0 does so in 2-D as
      // well. In the other rows mode 2 takes the plane-stress speed and modes 1 and 3 the
      // plane-strain one. Dimension -1 is accepted with mode 3, unlike 0 and 4, which stop in a
      // later test.
      const std::vector<std::pair<SpeedCase, std::pair<double, double>>> cases = {
          {{rho, nu, E, 0, 1}, {bar, bar}},       {{rho, nu, E, 0, 2}, {bar, bar}},
          {{rho, nu, E, 1, 1}, {bar, bar}},       {{rho, nu, E, 3, 1}, {bar, bar}},
          {{rho, nu, E, 1, 2}, {strain, shear}},  {{rho, nu, E, 2, 2}, {stress, shear}},
          {{rho, nu, E, 3, 3}, {strain, shear}},  {{rho, nu, E, 3, -1}, {strain, shear}},
          {{rho, nu, E, 1, 3}, {strain, shear}},  {{rho, nu, E, 2, 3}, {stress, shear}},
          {{rho, nu, E, 1, 4}, {strain, shear}},  {{rho, nu, E, 2, 4}, {stress, shear}}};
      for (const auto& [c, speeds] : cases) {
        SCOPED_TRACE(::testing::Message() << "nu " << nu << " rho " << rho << " mode "
                                          << c.planeMode << " dim " << c.dim);
        EXPECT_NEAR(computeDilatationalWaveSpeed(c.rho, c.nu, c.E, c.planeMode, c.dim), speeds.first,
                    1e-13);
        EXPECT_NEAR(computeShearWaveSpeed(c.rho, c.nu, c.E, c.planeMode, c.dim), speeds.second,
                    1e-13);
      }
      // At nu = 0, lambda is 0 and 2 mu equals E, so all three closed forms coincide. This checks
      // the formulas of the test itself.
      if (nu == 0.0) {
        EXPECT_NEAR(strain, bar, 1e-14);
        EXPECT_NEAR(stress, bar, 1e-14);
      }
    }
  }
  // The example material E 1, nu 0.25, rho 1.
  EXPECT_NEAR(computeDilatationalWaveSpeed(1, 0.25, 1, 1, 2), std::sqrt(1.2), 1e-14);
  EXPECT_NEAR(computeShearWaveSpeed(1, 0.25, 1, 3, 3), std::sqrt(0.4), 1e-14);
}

TEST(SLElasticSpeeds, AntiPlaneShearAndNegativePoisson) {
  for (int dim : {1, 2, 3}) {
    // G = E / (2 (1 + nu)) = 1 for E 2.6, nu 0.3.
    EXPECT_NEAR(computeDilatationalWaveSpeed(4.0, 0.3, 2.6, 4, dim), 0.5, 1e-14);
    EXPECT_NEAR(computeShearWaveSpeed(4.0, 0.3, 2.6, 4, dim), 0.5, 1e-14);
    // Anti-plane shear yields exactly zero for the Rayleigh speed and does not stop.
    EXPECT_EQ(computeRayleighWaveSpeed(4.0, 0.3, 2.6, 4, dim), 0.0);
    // nu < 0: E is G.
    EXPECT_NEAR(computeDilatationalWaveSpeed(4.0, -1.0, 9.0, 4, dim), 1.5, 1e-14);
    EXPECT_NEAR(computeShearWaveSpeed(4.0, -1.0, 9.0, 4, dim), 1.5, 1e-14);
  }
  // Outside anti-plane shear the shear speed takes a negative nu as a Poisson's ratio.
  EXPECT_NEAR(computeShearWaveSpeed(1.0, -0.2, 1.6, 1, 2), std::sqrt(1.6 / (2 * 0.8)), 1e-14);
}

TEST(SLElasticSpeeds, InvalidPlaneModeOrDimensionStops) {
  QB_EXPECT_FATAL(computeDilatationalWaveSpeed(1, 0.3, 1, 3, 2), "unknown planeMode for 2D setting!\n");
  QB_EXPECT_FATAL(computeDilatationalWaveSpeed(1, 0.3, 1, 5, 2), "unknown planeMode for 2D setting!\n");
  QB_EXPECT_FATAL(computeDilatationalWaveSpeed(1, 0.3, 1, 3, 4), "invalid crdSpaceDim!\n");
  QB_EXPECT_FATAL(computeDilatationalWaveSpeed(1, 0.3, 1, 3, 0), "invalid crdSpaceDim!\n");
  QB_EXPECT_FATAL(computeRayleighWaveSpeed(1, 0.3, 1, 3, 2), "unknown planeMode for 2D setting!\n");
}

// (2 - c^2/cs^2)^2 - 4 sqrt(1 - c^2/cd^2) sqrt(1 - c^2/cs^2), with the speeds computed here.
double rayleighResidual(double c, double cd, double cs) {
  // Both roots need c below cs and cd; above them the square root would give NaN, hence the bounds
  // asserted before this is called.
  const double s = c * c / (cs * cs);
  const double d = c * c / (cd * cd);
  return (2 - s) * (2 - s) - 4 * std::sqrt(1 - d) * std::sqrt(1 - s);
}

TEST(SLElasticSpeeds, RayleighSpeedSolvesTheRayleighEquation) {
  // The bound lies just above 15 * 0.033 = 0.495, so rounding in the running sum cannot drop the
  // last value.
  for (double nu = 0.0; nu < 0.4951; nu += 0.033) {
    for (int mode : {1, 2, 3}) {
      // Mode 3 has to go with dimension 3, since in 2-D it stops.
      const int dim = mode == 3 ? 3 : 2;
      const double E = 2.0, rho = 1.3;
      const double cs = std::sqrt(lameMu(nu, E) / rho);
      const double cd = mode == 2 ? std::sqrt(E / ((1 - nu * nu) * rho))
                                  : std::sqrt((lameLambda(nu, E) + 2 * lameMu(nu, E)) / rho);
      const double c = computeRayleighWaveSpeed(rho, nu, E, mode, dim);
      SCOPED_TRACE(::testing::Message() << "nu " << nu << " mode " << mode);
      // c = 0 also solves the equation, as 2 * 2 - 4 = 0, so a zero result has to be ruled out
      // first.
      ASSERT_GT(c, 0.0);
      ASSERT_LT(c, cs);
      EXPECT_NEAR(rayleighResidual(c, cd, cs), 0.0, 1e-10);
    }
  }
  // nu 0.25: the classical c_R = sqrt(2 - 2/sqrt(3)) c_s.
  EXPECT_NEAR(computeRayleighWaveSpeed(1, 0.25, 1, 3, 3),
              std::sqrt(2 - 2 / std::sqrt(3.0)) * std::sqrt(0.4), 1e-12);
}

TEST(SLElasticSpeeds, RayleighSpeedOfTheBarIsTheRootNearestTheEstimate) {
  // In one dimension cd = cs = sqrt(E / rho): the cubic in y = c^2 / cs^2 is y (y^2 - 8 y + 8),
  // with the positive roots 4 -+ 2 sqrt(2); the smaller lies nearer the estimate.
  const double E = 2.0, rho = 0.5;
  // Here cs = 2 and the root 4 - 2 sqrt(2) = 1.1716 gives a speed of about 2.165. It exceeds cs,
  // so the bound c < cs of the previous test does not hold for a bar.
  const double cs = std::sqrt(E / rho);
  EXPECT_NEAR(computeRayleighWaveSpeed(rho, 0.3, E, 0, 1), std::sqrt(4 - 2 * std::sqrt(2.0)) * cs,
              1e-12);
}

}  // namespace
