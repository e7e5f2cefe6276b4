// A script's reference-solution block without its harmonic part takes the defaults of its option
// from the reference-solution operations, once they are installed as at program start.
#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/phyconfigmaker.h"
#include "support/testsupport.h"

namespace {

using qb::PhyConfigMaker;
using qb::PhyRefSln;

PhyConfigMaker readScript(const std::string& text) {
  PhyConfigMaker maker;
  maker.scriptNumber = 3;
  maker.version = 2;
  std::istringstream in(text);
  maker.read(in);
  return maker;
}

std::string scriptWithReference(int dimension, const std::string& block) {
  return "config a.txt dimension " + std::to_string(dimension) +
         " subConfig 1 start_subconfig refSolution start_refSln " + block +
         " end_refSln end_subconfig";
}

class OptionDefaults : public ::testing::Test {
protected:
  void TearDown() override { PhyRefSln::setOptionDefaultsHook(nullptr); }
};

TEST_F(OptionDefaults, StandingWaveOfTheOptionDefaults) {
  PhyRefSln::installOptionDefaults();
  ASSERT_TRUE(PhyRefSln::hasOptionDefaults());
  // One wavelength per axis of the unit box, E 1, rho 1 and the bar's modulus (plane mode 0), so
  // c_d = 1 and one period is 2 pi / (2 pi sqrt(d)) = 1 / sqrt(d).
  for (int d : {2, 3}) {
    SCOPED_TRACE(d);
    const PhyConfigMaker maker = readScript(scriptWithReference(d, "probN 8"));
    ASSERT_EQ(maker.subConfigMakers.size(), 1u);
    const PhyRefSln& r = maker.subConfigMakers[0]->refSolution;
    EXPECT_EQ(r.exactSlnMode, 0);
    EXPECT_EQ(r.dim, d);
    EXPECT_EQ(r.harmonic.probN, 8);
    EXPECT_EQ(r.harmonic.dim, d);
    EXPECT_EQ(r.harmonic.E, 1.0);
    EXPECT_EQ(r.harmonic.nu, 0.3);
    EXPECT_EQ(r.harmonic.rho, 1.0);
    EXPECT_EQ(r.harmonic.damping, -1.0);
    EXPECT_TRUE(r.harmonic.b_cdWave);
    EXPECT_FALSE(r.harmonic.useDampedWave);
    EXPECT_NEAR(r.harmonic.cd, 1.0, 1e-15);
    EXPECT_NEAR(r.waveSpeed, 1.0, 1e-15);
    EXPECT_NEAR(r.fTime, 1.0 / std::sqrt(static_cast<double>(d)), 1e-14);
    // Dilatational amplitudes (f0, -f1, -f2).
    EXPECT_EQ(r.harmonic.A0, 1.0);
    EXPECT_EQ(r.harmonic.A1, -1.0);
    if (d == 3) {
      EXPECT_EQ(r.harmonic.A2, -1.0);
    }
  }
  // A problem without a solid reference stops in the set-up.
  QB_EXPECT_FATAL(readScript(scriptWithReference(2, "probN 5")), "invalid problemNumber\n");
}

TEST_F(OptionDefaults, WithoutTheOperationsTheScriptStopsNamingThem) {
  PhyRefSln::setOptionDefaultsHook(nullptr);
  EXPECT_FALSE(PhyRefSln::hasOptionDefaults());
  const auto event = qbtest::fatalStopOf([] { readScript(scriptWithReference(2, "probN 8")); });
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->message, "the reference-solution defaults of an option "
                            "(PhyRefSln::setDefaultsForOption) are not available\n");
  EXPECT_EQ(event->form, qb::FatalForm::Raised);
  PhyRefSln r;
  QB_EXPECT_FATAL(PhyRefSln::applyOptionDefaults(r, 2),
                  "the reference-solution defaults of an option (PhyRefSln::setDefaultsForOption) "
                  "are not available\n");
}

}  // namespace
