// The scattering set-up against the formulas it completes: time window, region materials, the
// projectile load, output times; with a run configuration and a stand-in sub-configuration; and
// the two files it writes.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "incident/physcatteringincident.h"
#include "support/testsupport.h"
#include "../config/subconfigtestsupport.h"

namespace {

using namespace qb;

// A Gaussian-sine wave over a sample of length W with Z and c given per region (kind 1).
void gaussianWave(IncidentWaveC& w, double n, double sigma, double W) {
  w.matPropsInput = 1;
  w.spacetime_incidentFunction.timeVariation.signalType = Fouriersimple1d::sine_TD_Gaussian;
  w.n = n;
  w.sigma = sigma;
  w.w0 = 4.0;
  w.W = W;
  // Every row gets impedance 1 and speed 1, so the regions match and nothing reflects between them
  // until a test overwrites a row after this call.
  for (auto* q : {&w.Z, &w.c})
    for (auto& row : *q) row = {{1.0, 1.0, 1.0}};
}

// The delay is t0 = 2 n sigma = 2 * 3 * 0.5 = 3 and the signal part is tB = 2 t0 = 6. With factor
// 2 the transit part is tA = 4, so wtm_ignore gives 6, wtm_add2FT gives 4 + 6 = 10 and
// wtm_considerMaxT gives max(4, 6) = 6. Factor 4 raises tA to 8, which then wins the maximum.
TEST(IncidentWaveSetUp, TimeWindowInEachModeAgainstItsFormulas) {
  struct Case {
    waveTimeModeT wtm;
    double baseFactor;
    double finalTime;
  };
  // n 3, sigma 0.5: t0 = 3, tB = 6; W 1 and cC 0.5: tC = 2, tA = factor * 2.
  const Case cases[] = {{wtm_ignore, 2.0, 6.0}, {wtm_add2FT, 2.0, 10.0},
                        {wtm_considerMaxT, 2.0, 6.0}, {wtm_considerMaxT, 4.0, 8.0}};
  for (const Case& c : cases) {
    IncidentWaveC w;
    gaussianWave(w, 3.0, 0.5, 1.0);
    // computeTimeWindow is called without computeRegionMaterials, so the centre speed is set by
    // hand. It differs from the 1 in c[1]: the transit W / cCenter is 2, where W / c[1] would be
    // 1.
    w.cCenter = 0.5;
    w.wtm = c.wtm;
    w.waveTimeBaseFactor = c.baseFactor;
    w.c[2] = {{3.0, 3.0, 3.0}};
    w.alpha = 0.5;
    w.LleftFactor = 2.0;
    w.B0 = 2.0;
    w.B1 = 1.5;
    w.Z[0] = {{4.0, 4.0, 4.0}};
    w.computeTimeWindow();
    EXPECT_DOUBLE_EQ(w.t0, 3.0);
    EXPECT_DOUBLE_EQ(w.finalTime, c.finalTime) << c.wtm << " " << c.baseFactor;
    // The value is 0.75 * 3 = 2.25, which gives 6.75 for the right length and 6.5 for the left.
    // The lengths do not depend on the time mode, as the same values must hold in all four cases.
    const double a = (1.0 - 0.25) * 3.0;
    EXPECT_DOUBLE_EQ(w.lengthRight, 3.0 * a);
    EXPECT_DOUBLE_EQ(w.lengthLeft, 2.0 * 1.0 * (1.0 + a));
    EXPECT_DOUBLE_EQ(w.crossSectionArea, 3.0);
    EXPECT_DOUBLE_EQ(w.regionLoadFactor[0], 0.25);
    EXPECT_DOUBLE_EQ(w.energyTolerance, 1e-5 * 0.25 * 0.5 * 3.0);
    // The signal is centred on the delay it is given.
    const auto& p = w.spacetime_incidentFunction.timeVariation.modelParas;
    // The slots hold n, t0, w0 and sigma in this order, and the rest of the array is left out of
    // the comparison. Since n and t0 are both 3 here, a swap of the first two slots would not
    // show.
    EXPECT_EQ(std::vector<double>(p.begin(), p.begin() + 4), (std::vector<double>{3.0, 3.0, 4.0, 0.5}));
  }
}

// A negative waveTimeBaseFactor is not a factor itself: its size is the amplitude fraction that
// may remain. The factor x solves R^(2x) = 0.01, and with R = 0.1 this gives x = 1.
TEST(IncidentWaveSetUp, NegativeTransitFactorFromTheReflectionCoefficient) {
  IncidentWaveC w;
  gaussianWave(w, 1.0, 1.0, 2.0);
  w.Z[0] = {{11.0, 11.0, 11.0}};
  w.Z[1] = {{9.0, 9.0, 9.0}};  // R = 2 / 20 = 0.1
  w.waveTimeBaseFactor = -0.01;
  w.computeTimeWindow();
  EXPECT_NEAR(w.twFactor, -0.5 * std::log(0.01) / std::log(10.0), 1e-15);
  EXPECT_NEAR(w.twFactor, 1.0, 1e-14);
  EXPECT_DOUBLE_EQ(w.refCoef, 0.1);
  // The base transit is W / c = 2 / 1. No time mode is set here, and the expected end 2 + 4 = 6
  // shows that the default mode adds the two parts, as the larger one alone would be 4.
  EXPECT_DOUBLE_EQ(w.twBase, 2.0);
  EXPECT_NEAR(w.finalTime, 2.0 + 2.0 * 2.0, 1e-13);  // tA + tB, t0 = 2
}

TEST(IncidentWaveSetUp, SignalParametersGivenInTheSignalBlockWin) {
  IncidentWaveC w;
  gaussianWave(w, 1.0, 1.0, 1.0);
  Fouriersimple1d& sig = w.spacetime_incidentFunction.timeVariation;
  sig.modelParasGiven = true;
  // The slots are n, t0, w0 and sigma. The 99 in the delay slot does not survive, because the
  // delay is computed again from the other values as 2 * 2 * 0.25 = 1.
  sig.modelParas = {2.0, 99.0, 5.0, 0.25, 0, 0, 0, 0, 0, 0};
  sig.wmin = 1.0;
  sig.wmax = 9.0;
  w.computeTimeWindow();
  // The block's values are also copied back into the wave, replacing the n, w0 and sigma that
  // gaussianWave set, so later formulas on the wave use the same numbers as the signal.
  EXPECT_EQ(w.n, 2.0);
  EXPECT_EQ(w.w0, 5.0);
  EXPECT_EQ(w.sigma, 0.25);
  EXPECT_EQ(w.t0, 1.0);
  EXPECT_EQ(w.wmin, 1.0);
  EXPECT_EQ(w.wmax, 9.0);
}

// Only computeRegionMaterials runs here. Whichever pair is given, the other quantities follow from
// Z = rho c and K = rho c^2, and gaps are filled from the left region.
TEST(IncidentWaveSetUp, RegionCompletionForEachInputKind) {
  {  // Z and c: the right region takes the left values.
    IncidentWaveC w;
    w.matPropsInput = 1;
    w.Z[0] = {{2, 2, 2}};
    w.c[0] = {{4, 4, 4}};
    w.computeRegionMaterials();
    EXPECT_EQ(w.Z[2][1], 2.0);
    EXPECT_EQ(w.c[2][1], 4.0);
    EXPECT_EQ(w.K[2][2], 8.0);
    EXPECT_EQ(w.rho[2][0], 0.5);
    // The centre region does not inherit the left values when it is left out entirely for this
    // input kind: it comes out as 1, not as 2, while the right region above does take them.
    EXPECT_EQ(w.Z[1][0], 1.0);
    EXPECT_EQ(w.K[1][0], 1.0);
  }
  {  // K and rho.
    IncidentWaveC w;
    w.matPropsInput = 2;
    w.K[0] = {{9, 4, 4}};
    w.rho[0] = {{1, 1, 4}};
    // The -1 marks a missing entry and is replaced by the left region's 9, while the density stays
    // the centre's own 2. Hence the impedance sqrt(9 * 2) below, and for component 1 the speed
    // sqrt(8 / 2) = 2.
    w.K[1] = {{-1, 8, 8}};
    w.rho[1] = {{2, 2, 2}};
    w.computeRegionMaterials();
    EXPECT_DOUBLE_EQ(w.Z[1][0], std::sqrt(9.0 * 2.0));
    EXPECT_DOUBLE_EQ(w.c[1][1], 2.0);
    EXPECT_DOUBLE_EQ(w.Z[2][2], 4.0);
    EXPECT_DOUBLE_EQ(w.c[2][2], 1.0);
  }
  for (int pm : {1, 2, 4}) {  // Young's modulus and Poisson's ratio
    IncidentWaveC w;
    w.matPropsInput = 3;
    w.pm = pm;
    // Gaps are filled one quantity at a time: the right region takes E = 2 from the left but keeps
    // its own ratio 0.3, and the centre keeps E = 8 but takes the ratio 0.25. The right density is
    // not given and becomes 1.
    w.E = {{2.0, 8.0, -1.0}};
    w.nu = {{0.25, -1.0, 0.3}};
    w.rho[0] = {{1.0, 1.0, 1.0}};
    w.rho[1] = {{2.0, 2.0, 2.0}};
    w.computeRegionMaterials();
    const double Es[3] = {2.0, 8.0, 2.0}, nus[3] = {0.25, 0.25, 0.3}, rhos[3] = {1.0, 2.0, 1.0};
    for (int r = 0; r < 3; ++r) {
      const double E = Es[r], nu = nus[r], rho = rhos[r];
      // For region 0 this is sqrt(0.75 * 2 / (1.25 * 0.5)) = sqrt(2.4), and the shear speed is
      // sqrt(2 / 2.5) = sqrt(0.8). Case 2 replaces only the first with sqrt(2 / 0.9375), and case
      // 4 uses the shear speed for component 0 too.
      double cd = std::sqrt((1 - nu) * E / ((1 + nu) * (1 - 2 * nu)) / rho);
      double cs = std::sqrt(E / (2 * (1 + nu)) / rho);
      if (pm == 2) cd = std::sqrt(E / (1 - nu * nu) / rho);
      if (pm == 4) cd = cs;
      EXPECT_NEAR(w.c[r][0], cd, 1e-14) << pm << " " << r;
      EXPECT_NEAR(w.c[r][2], cs, 1e-14) << pm << " " << r;
      EXPECT_NEAR(w.Z[r][1], cs * rho, 1e-14);
      EXPECT_NEAR(w.K[r][0], cd * cd * rho, 1e-13);
    }
  }
}

// Each missing projectile quantity comes from the given one through the factor Z0 Z1 / (Z0 + Z1)
// and a change of sign. Component 1 has 3 * 6 / (3 + 6) = 2, so the velocity 2 gives the traction
// -4.
TEST(IncidentWaveSetUp, ProjectileValuesFromTheImpedances) {
  IncidentWaveC w;
  w.matPropsInput = 1;
  w.Z[0] = {{2.0, 3.0, 1.0}};
  w.Z[1] = {{2.0, 6.0, 1.0}};
  w.c[0] = w.c[1] = {{1.0, 1.0, 1.0}};
  w.hasProjectile = w.hasProjectileVel = true;
  // Only two entries are given for three components. The third counts as 0, and the traction
  // vector is still completed to three entries.
  w.projectileVel = {1.0, 2.0};
  w.computeRegionMaterials();
  ASSERT_EQ(w.projectileTracStar.size(), 3u);
  EXPECT_DOUBLE_EQ(w.projectileTracStar[0], -1.0);
  EXPECT_DOUBLE_EQ(w.projectileTracStar[1], 2.0 * -(18.0 / 9.0));
  EXPECT_DOUBLE_EQ(w.projectileTracStar[2], 0.0);

  IncidentWaveC v;
  v.matPropsInput = 1;
  v.Z[0] = v.Z[1] = {{2.0, 2.0, 2.0}};
  v.c[0] = v.c[1] = {{1.0, 1.0, 1.0}};
  v.hasProjectile = v.hasProjectileTracStar = true;
  // The same relation in reverse: the factor is 2 * 2 / (2 + 2) = 1, so the traction 3 gives the
  // velocity -3, and the components that are not given yield 0.
  v.projectileTracStar = {3.0};
  v.computeRegionMaterials();
  EXPECT_DOUBLE_EQ(v.projectileVel[0], -3.0);
  EXPECT_DOUBLE_EQ(v.projectileVel[1], 0.0);
}

// A wave whose signal is not a Gaussian sine: the final time is the end of its time range.
void plainSignal(IncidentWaveC& w, double tmax, double delT) {
  w.spacetime_incidentFunction.timeVariation.signalType = Fouriersimple1d::UnitSquare;
  w.spacetime_incidentFunction.timeVariation.tmax = tmax;
  w.delT = delT;
}

// The sign of delT selects its meaning: positive is a step, negative is a number of equal steps
// over the final time, and zero asks for no output times.
TEST(IncidentWaveSetUp, OutputTimesPositiveAndNegativeStepsMergedWithAdditionalTimes) {
  {
    IncidentWaveC w;
    plainSignal(w, 1.0, 0.5);
    w.computeTimeWindow();
    EXPECT_EQ(w.finalTime, 1.0);
    // The tolerance is computed for the Gaussian-sine signal; for this signal it comes out as -1.
    EXPECT_EQ(w.energyTolerance, -1.0);
    EXPECT_EQ(w.numT, 3);
    ASSERT_EQ(w.tValsFinal.vals.size(), 3u);
    // The first output time is not 0 but a millionth of the step: 1e-6 * 0.5 here and 1e-6 * 0.25
    // in the next block.
    EXPECT_DOUBLE_EQ(w.tValsFinal.vals[0], 5e-7);
    EXPECT_DOUBLE_EQ(w.tValsFinal.vals[1], 0.5);
    EXPECT_DOUBLE_EQ(w.tValsFinal.vals[2], 1.0);
  }
  {
    IncidentWaveC w;
    plainSignal(w, 1.0, -4.0);
    // The time 0.5 is also on the regular grid and must appear once in the merged list. Five grid
    // times and three additional ones therefore give seven entries, in rising order.
    w.tValsAdditional.vals = {0.3, 0.5, 0.9};
    w.computeTimeWindow();
    // The count -4 is overwritten by the step it stands for, 1 / 4, so code that reads delT after
    // the set-up finds a length.
    EXPECT_DOUBLE_EQ(w.delT, 0.25);
    const std::vector<double> expected = {2.5e-7, 0.25, 0.3, 0.5, 0.75, 0.9, 1.0};
    ASSERT_EQ(w.tValsFinal.vals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(w.tValsFinal.vals[i], expected[i], 1e-15) << i;
    EXPECT_EQ(w.numT, 7);
  }
  {
    IncidentWaveC w;
    plainSignal(w, 1.0, 0.0);
    w.computeTimeWindow();
    EXPECT_EQ(w.numT, 0);
    EXPECT_TRUE(w.tValsFinal.vals.empty());
  }
}

// A sub-configuration that gives each region descriptor a material and records what it is handed.
class MaterialSubConfig : public qbtest::TestSubConfig {
public:
  MaterialSubConfig() : qbtest::TestSubConfig(pt_SL) {}
  void getMaterialForExactSolution(const GPDescriptor& desc, std::vector<double>& speeds,
                                   std::vector<double>& impedances, std::vector<double>& moduli,
                                   std::vector<double>& densities) const override {
    // The region flags 1001 to 1003 become 1 to 3, so each region has its own material and a
    // mix-up of regions shows. The values agree with each other: density 2 k / k = 2 and modulus 2
    // k * k.
    const double k = desc.getFlag() - 1000.0;  // 1, 2, 3
    speeds = {k, k, k};
    impedances = {2 * k, 2 * k, 2 * k};
    moduli = {2 * k * k, 2 * k * k, 2 * k * k};
    densities = {2.0, 2.0, 2.0};
  }
  void setRegionMaterial(const GPDescriptor& desc, const std::vector<double>& rho,
                         const std::vector<double>& modulus, double loss, bool lossOn) override {
    // The flag, the first density, the first modulus, the loss and its switch are all stored as
    // doubles, so that one call can be compared as a single vector.
    handed.push_back({static_cast<double>(desc.getFlag()), rho[0], modulus[0], loss, lossOn ? 1.0 : 0.0});
  }
  std::vector<std::vector<double>> handed;
};

// The number before a scalar value says whether it is used: w0 is 4, but the 9 of wmax is ignored
// and the upper limit is computed as 6. The -1 entries and the absent right region are filled from
// the left values.
const char* const kRunWave =
    "{ outputRootFolder o/ n 2 w0 1 4 sigma 1 0.5 wmax 0 9 delT 0.5\n"
    "  spacetime_incidentFunction { timeVariation { signalType sine_TD_Gaussian } }\n"
    "  Z 1 0 3 -1 -1 c 1 0 1 -1 -1 Z 1 1 3 -1 -1 c 1 1 1 -1 -1 lossPara { 0.1 0 0.3 } }\n";

TEST(IncidentWaveSetUp, WithARunConfigurationMaterialsComeFromAndGoToTheSubConfiguration) {
  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  run->physicsTypes = {pt_SL};
  run->outputDirectory = "results";
  std::filesystem::create_directory("results");
  std::filesystem::create_directory("../initialMesh");
  auto owned = std::make_unique<MaterialSubConfig>();
  // The run takes ownership just below, so this plain pointer is kept to look at the recorded
  // calls. It is valid as long as run lives.
  MaterialSubConfig* sub = owned.get();
  qbtest::addSubConfig(*run, std::unique_ptr<qbtest::TestSubConfig>(owned.release()));

  IncidentWaveC w(run.get());
  std::istringstream in(kRunWave);
  double lo = 0.0, hi = -1.0, tol = 0.01;
  w.setUpForSubConfig(in, run.get(), lo, hi, tol, false);
  EXPECT_EQ(w.ft, pt_SL);
  EXPECT_EQ(w.useConfig2SetZcKrho, 1);
  // The materials came from the sub-configuration.
  EXPECT_EQ(w.c[2][0], 3.0);
  EXPECT_EQ(w.Z[1][1], 4.0);
  // Materials travel one way per set-up: when they are read from the sub-configuration, none are
  // handed back to it.
  EXPECT_TRUE(sub->handed.empty());
  w.finishSetUp();
  EXPECT_TRUE(std::filesystem::exists("../initialMesh/scatteringMesh.txt"));

  // Without the run's materials, the block's values are completed and handed over per region.
  IncidentWaveC given(run.get());
  // Replacing the opening brace puts the switch first and leaves the rest of the block the same,
  // so the two set-ups differ only in where the materials come from.
  std::istringstream in2(std::string(kRunWave).replace(0, 1, "{ useConfig2SetZcKrho 0 "));
  given.setUpForSubConfig(in2, run.get(), lo, hi, tol, false);
  ASSERT_EQ(sub->handed.size(), 3u);
  EXPECT_EQ(sub->handed[0], (std::vector<double>{1001, 3.0, 3.0, 0.1, 1.0}));
  // The centre loss is 0, so its switch is off. The density 3 / 1 and the modulus 3 * 1 follow
  // from Z = 3 and c = 1, also for the right region that the block does not give.
  EXPECT_EQ(sub->handed[1], (std::vector<double>{1002, 3.0, 3.0, 0.0, 0.0}));
  EXPECT_EQ(sub->handed[2], (std::vector<double>{1003, 3.0, 3.0, 0.3, 1.0}));

  // The final-time file, read back entry by entry.
  given.writeFinalTimeCalculation();
  std::ifstream file("results/_FinalTimeCalculation.txt");
  ASSERT_TRUE(file.is_open());
  std::map<std::string, double> values;
  std::string label;
  double value = 0.0;
  for (const char* expected : {"dim", "hRef", "wmin", "wmax", "n", "sigma", "t0", "tt0", "cCent",
                               "ZCent", "Zl", "El"}) {
    file >> label >> value;
    EXPECT_EQ(label, expected);
    values[label] = value;
  }
  EXPECT_EQ(values["dim"], run->coordMng.spaceDim);
  EXPECT_EQ(values["wmin"], 2.0);
  EXPECT_EQ(values["wmax"], 6.0);
  EXPECT_EQ(values["t0"], 2.0);
  EXPECT_NEAR(values["hRef"], -1.0 / 6.0, 1e-6);  // default stream precision
  std::string sz;
  int count = 0;
  // A vector entry has a label, a word and a count before its values, unlike the label and value
  // pairs above.
  file >> label >> sz >> count;
  EXPECT_EQ(label, "rhol");
  ASSERT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) {
    file >> value;
    EXPECT_EQ(value, 3.0);
  }
  // Reflection coefficient 0 (equal impedances), factor 1, centre transit W/c = -1 / 1.
  for (const char* expected : {"refCoef", "twFactor", "twBase", "tw", "wtm", "tFreqMax", "finalTime"}) {
    file >> label >> value;
    EXPECT_EQ(label, expected);
    values[label] = value;
  }
  EXPECT_EQ(values["refCoef"], 0.0);
  EXPECT_EQ(values["twFactor"], 1.0);
  EXPECT_EQ(values["twBase"], -1.0);
  EXPECT_EQ(values["wtm"], 1.0);
  EXPECT_NEAR(values["tFreqMax"], 1.0 / 6.0, 1e-6);
  EXPECT_EQ(values["finalTime"], -1.0 + 2.0 * 2.0);
  const std::string rest((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(rest.find("has_lossPara\n\nsz\t3\n1\n0\n1\n"), std::string::npos) << rest;
  // The final time is -1 + 4 = 3, and steps of 0.5 from the start to 3 give seven times.
  EXPECT_NE(rest.find("numT\n7\ndelT\n0.5\n"), std::string::npos) << rest;
}

TEST(IncidentWaveSetUpDeathTest, ProfileAndTransverseDirectionChecks) {
  IncidentWaveC w;
  w.spacetime_incidentFunction.spatialFunction.allDimensionsTheSame = false;
  w.o_shape.dimension = 3;  // two transverse directions, one function
  double lo = 0, hi = 1, tol = 0.01;
  QB_EXPECT_FATAL(w.prepareSignal(lo, hi, tol, false),
                  "not enough directional functions: 1 for 2 transverse directions\n");

  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  // Two space dimensions leave one transverse direction, so an in-plane dimension of 2 is too
  // large. This check is made in finishSetUp, while the count of directional functions is checked
  // in prepareSignal.
  run->coordMng.spaceDim = 2;
  IncidentWaveC v(run.get());
  v.spacetime_incidentFunction.spatialFunction.inPlaneDimension = 2;
  QB_EXPECT_FATAL(v.finishSetUp(), "inPlaneDimension exceeds the transverse directions: 2 > 1\n");
}

TEST(IncidentWaveSetUp, GeometryFileHoldsItsTwelveEntries) {
  std::filesystem::create_directory("../initialMesh");
  IncidentWaveC w;
  std::istringstream in(qbtest::fuzzSeed("keyword_blocks", "seed-incident-wave"));
  double lo = 0.0, hi = 1.0, tol = 0.01;
  // The null run means that no sub-configuration takes part, and setUp alone carries the block
  // through to the written geometry file.
  w.setUp(in, nullptr, lo, hi, tol, false);
  const std::string text = qbtest::readFileOrEmpty("../initialMesh/scatteringMesh.txt");
  std::ostringstream expected;
  expected << "hasMidsection\t1\nmidSectionFullSquare\t0\nmidSectionEndVerticesIfFullCircle\t1\t2\t3\t4\n"
           << "midSectionWidth\t1\nmidSectionHeight\t0.5\n\t1\n"
           << "lengthLeft\t" << w.lengthLeft << "\nlengthRight\t" << w.lengthRight << "\n"
           << "InteriorFlags(L,C,R)\t1001\t1002\t1003\n"
           << "InBetweenEdges(L-LC-CR-R)\t2001\t2002\t2003\t2004\n"
           << "BottomFlags(L,C,R)\t3001\t3002\t3003\nTopFlags(L,C,R)\t4001\t4002\t4003\n"
           << "BasePolyName\nnone\n";
  EXPECT_EQ(text, expected.str());
  // The seed's values: a left-going wave in a three-dimensional box.
  EXPECT_EQ(w.incidentSide, 2);
  EXPECT_EQ(w.impedanceSign, 1);
  EXPECT_EQ(w.o_shape.endSidesBCType[1], bc_Dirichlet);
  EXPECT_FALSE(w.o_shape.otherDirsAretractionFree[1]);
  // The interface flag 2002 is the second of the in-between edges in the file, yet its fracture
  // interface index is 0.
  EXPECT_EQ(w.fractureInterfaceIndex(qbtest::descriptorOf(2002)), 0);
  EXPECT_EQ(w.spacetime_incidentFunction.spatialFunction.inPlaneDimension, 2);
  // make_L2norm1 on a cos over the width B0 = 0.5.
  EXPECT_NEAR(w.spacetime_incidentFunction.spatialFunction.directionalFunctions[0].spatialFunctionFactor,
              std::sqrt(2.0 / 0.5), 1e-14);
  EXPECT_EQ(w.tValsFinal.vals.size(), static_cast<std::size_t>(w.numT));
  EXPECT_TRUE(w.projectileTracStar.size() == 3u && w.hasProjectileVel);
}

TEST(IncidentWaveSetUpDeathTest, MissingGeometryFolderStopsNamingThePath) {
  IncidentWaveC w;
  QB_EXPECT_FATAL(w.writeInitialMeshGeometry(),
                  "the folder ../initialMesh/ for the file ../initialMesh/scatteringMesh.txt does "
                  "not exist\n");
}

}  // namespace
