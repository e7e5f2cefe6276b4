// What a run takes from the hp and flag-data entries of its generated script, the set-up steps the
// generator installs, and a non-elliptic reference block read through the installed hook.
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/flagdataset.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/error/phypostsolution.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

class PlainSubConfig : public PhySubConfig {
public:
  PlainSubConfig() : PhySubConfig(pt_no) {}
};

void releasePostSolution(PhyPostSolutionConfig* ops) { delete ops; }

// A data set of one row per (value, flag set 0) pair.
genFlgDataSet rows(const std::vector<std::pair<double, std::vector<int>>>& entries) {
  genFlgDataSet set;
  set.name = "n";
  set.numDataSets = static_cast<int>(entries.size());
  for (const auto& entry : entries) {
    set.vals.push_back({entry.first});
    set.indices.push_back({0});
    set.flags.push_back({entry.second});
    set.fixedVals.push_back({});
  }
  return set;
}

genFlgDataSet single(double value) { return rows({{value, {}}}); }

class ScriptRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    installPhySubConfigs();
    setRunRecordRelease<PhyPostSolutionConfig>(&releasePostSolution);
    config = std::make_unique<PhyConfig>();
    // Two sub-configurations, each with two adaptive tolerances and one evaluated one.
    for (int i = 0; i < 2; ++i) {
      auto sub = std::make_unique<PlainSubConfig>();
      sub->subConfigIndex = i;
      auto ops = new PhyPostSolutionConfig();
      PhyErrorTol adaptive;
      adaptive.eT = oe_Adap;
      adaptive.T = 2.0;
      adaptive.relF = {{0.5, 1.5}};
      adaptive.scaleFactors();
      PhyErrorTol evaluated = adaptive;
      evaluated.eT = oe_Eval;
      ops->errorVarInt = {{evaluated, adaptive}, {adaptive}};
      sub->psOps.reset(ops);
      config->subConf.emplace_back(sub.release());
    }
    config->numConfig = 2;
  }
  void TearDown() override {
    config.reset();
    resetProcessState();
  }

  PhyErrorTol& tolerance(int s, int e) {
    std::vector<PhyErrorTol*> list;
    int a = 0, b = 0;
    config->subConf[static_cast<std::size_t>(s)]->psOps->collectAdaptiveTolerances(list, a, b);
    return *list.at(static_cast<std::size_t>(e));
  }

  std::unique_ptr<PhyConfig> config;
};

TEST_F(ScriptRunTest, HpValuesForEveryKey) {
  PhyConfigMaker maker;
  // Without an "hp" entry nothing changes.
  applyHpValues(maker, *config);
  EXPECT_FALSE(config->hpValuesFromScript);
  EXPECT_FALSE(config->hpActive);

  genFlgValSet& hp = maker.genFlgVal[cme_hp];
  hp.gFlgVals[4] = rows({{0.7, {1, 0}}});
  hp.gFlgVals[0] = rows({{8.0, {0, 1}}, {1.0, {}}});
  hp.gFlgVals[1] = single(0.0);
  hp.gFlgVals[2] = single(3.0);
  hp.gFlgVals[3] = single(1.04);
  hp.gFlgVals[6] = single(0.96);
  config->phy_hp_flags.hp_hNormalizerFactor = 2.0;
  config->hp_hNormalizer = 5.0;
  applyHpValues(maker, *config);
  // Key 4: the first number of entry 0 of sub-configuration 1.
  EXPECT_DOUBLE_EQ(tolerance(1, 0).F[0], 0.7);
  EXPECT_DOUBLE_EQ(tolerance(1, 0).F[1], 3.0);
  // Key 0: row 0 makes entry 1 of sub-configuration 0 target 8, bounds scaled by 8 / 2; row 1
  // (no flags) changes entry 0 of sub-configuration 0 to target 1.
  EXPECT_DOUBLE_EQ(tolerance(0, 1).T, 8.0);
  EXPECT_DOUBLE_EQ(tolerance(0, 1).F[0], 4.0);
  EXPECT_DOUBLE_EQ(tolerance(0, 1).F[1], 12.0);
  EXPECT_DOUBLE_EQ(tolerance(0, 0).T, 1.0);
  EXPECT_DOUBLE_EQ(tolerance(0, 0).F[1], 1.5);
  // Key 2 sets the switch after key 1 cleared it; the normaliser follows its factor.
  EXPECT_TRUE(config->hpAdaptivityOptionSwitch);
  EXPECT_DOUBLE_EQ(config->phy_hp_flags.hp_hNormalizerFactor, 3.0);
  EXPECT_DOUBLE_EQ(config->hp_hNormalizer, 7.5);
  for (const auto& sub : config->subConf) {
    EXPECT_EQ(sub->hpInitialOrderMethod, (std::array<int, 2>{{0, 2}}));
    EXPECT_EQ(sub->hpRegularityCheckType, 1);
  }
  EXPECT_TRUE(config->hpValuesFromScript);
  EXPECT_TRUE(config->hpActive);

  // Key 1 alone: the switch follows the sign; method 0 gives (1, 1).
  PhyConfigMaker other;
  other.genFlgVal[cme_hp].gFlgVals[1] = single(-1.0);
  other.genFlgVal[cme_hp].gFlgVals[3] = single(0.0);
  applyHpValues(other, *config);
  EXPECT_FALSE(config->hpAdaptivityOptionSwitch);
  EXPECT_EQ(config->subConf[0]->hpInitialOrderMethod, (std::array<int, 2>{{1, 1}}));
  EXPECT_TRUE(config->hpActive) << "hp values from the script make hp active";
}

TEST_F(ScriptRunTest, HpValuesThatNameNothingStop) {
  struct Case {
    int key;
    genFlgDataSet set;
    std::string message;
  };
  const Case cases[] = {
      {3, single(2.0), "invalid hp_pIniMethod_i"},
      {6, single(-1.0), "invalid hp_regCheckType_i"},
      {4, rows({{1.0, {5, 0}}}),
       "the hp values of the script name sub-configuration 5, which the run does not have\n"},
      {0, rows({{1.0, {0, 2}}}),
       "the hp values of the script name error tolerance 2 of sub-configuration 0, which has 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PhyConfigMaker maker;
    maker.genFlgVal[cme_hp].gFlgVals[c.key] = c.set;
    const auto event = qbtest::fatalStopOf([&] { applyHpValues(maker, *config); });
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->message, c.message);
    EXPECT_NE(event->status, 0);
  }
}

TEST_F(ScriptRunTest, FlagDataValuesForEveryMode) {
  FlagDataGroup& group = config->subConf[1]->descData.tensorFldDataSet.group;
  FlagDataEntry& held = group.subGroups[fdk_BC].entries[5];
  held.isEmpty = false;
  held.flags[2] = 9;
  group.subGroups[fdk_BC].entries[6]; // disabled: empty
  struct Case {
    int mode;
    double q;
    bool value;    // the value under key 2 is q
    int flag;      // the integer under key 2 (kUnsetFlagValue: untouched)
  };
  const Case cases[] = {
      {0, 2.5, true, 9},
      {1, 2.995, false, 3},
      {2, 4.0, true, 1},
      {5, 4.0, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    held.data.clear();
    held.flags = {{2, 9}};
    PhyConfigMaker maker;
    genFlgValSet& fd = maker.genFlgVal[cme_flgDat];
    fd.mapLoc = 3;
    // Flag set 0: type BC (4), key 2, the mode, sub-configuration 1; flag set 1: the flags.
    genFlgDataSet set = rows({{c.q, {fdk_BC, 2, c.mode, 1}}});
    set.loc = 0;
    set.flags[0].push_back({5, 6, 7});
    fd.gFlgVals[0] = set;
    applyFlagDataValues(maker, *config);
    if (c.value) {
      EXPECT_DOUBLE_EQ(held.data.at(2), c.q);
    } else {
      EXPECT_EQ(held.data.count(2), 0u);
    }
    // Mode 2: the flag at loc of flag set 0 (its first entry, the type 4)... loc 0 is BC.
    EXPECT_EQ(held.flags.at(2), c.mode == 2 ? fdk_BC : c.flag);
    // The disabled entry and the absent flag stay as they were.
    EXPECT_TRUE(group.subGroups[fdk_BC].entries[6].data.empty());
    EXPECT_EQ(group.subGroups[fdk_BC].entries.count(7), 0u);
  }
}

TEST_F(ScriptRunTest, TheSetUpStepsAreInstalledByTheGenerator) {
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  EXPECT_EQ(steps.applyConfigMakerSettings, nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              requiredSetupStep(steps.applyConfigMakerSettings, "the configuration-maker settings");
            }),
            "the configuration-maker settings is not available\n");
  registerScriptGenerator();
  ASSERT_NE(steps.applyConfigMakerSettings, nullptr);
  ASSERT_NE(steps.applyConfigMakerSecondPass, nullptr);
  config->phyConfMaker.genFlgVal[cme_hp].gFlgVals[1] = single(1.0);
  steps.applyConfigMakerSettings(*config);
  EXPECT_TRUE(config->hpAdaptivityOptionSwitch);
  EXPECT_TRUE(config->hpActive);
}

// A reference block marked non-elliptic is derived as it is read, through the installed hook.
TEST(ScriptRefSolution, NonEllipticBlockIsDerivedThroughTheHook) {
  resetProcessState();
  PhyConfigMaker owner;
  owner.dimension = 1;
  owner.resolution = 2;
  PhySubConfigMaker block(&owner);
  block.pOrder = 1;
  block.refSolutionSet = true;
  PhyRefSln& ref = block.refSolution;
  ref.setDimension(1);
  ref.exactSlnMode = 0; // the block carries its harmonic part, so no option defaults apply
  ref.pdeNonElliptic = true;
  ref.probN = 0;
  ref.pdeBase = pde_dh;
  ref.pdeDerived = pde_dh;
  ref.Att.transfer = b2d_flex;
  ref.Att.base = 1e-6;
  ref.At.base = 2.0;
  ref.Axx.base = 8.0;
  std::ostringstream out;
  block.write(out);
  {
    PhySubConfigMaker back(&owner);
    std::istringstream in(out.str());
    EXPECT_EQ(qbtest::stopMessageOf([&] { back.read(in); }),
              "the derived coefficients of a reference solution "
              "(PhyRefSln::setDerivedCoefficients) are not available\n");
  }
  registerScriptGenerator();
  PhySubConfigMaker back(&owner);
  std::istringstream in(out.str());
  back.read(in);
  // E = (1/2)^(1 + 1) and the small-error flag: Att takes the target.
  EXPECT_DOUBLE_EQ(back.refSolution.Att.derived, 0.25);
  EXPECT_DOUBLE_EQ(back.refSolution.pde_nonE.betaAbs, 4.0);
  EXPECT_DOUBLE_EQ(back.refSolution.pde_nonE.epsilon, std::sqrt(0.125));
  resetProcessState();
}

TEST(ScriptRefSolution, TheHookIsAProcessItem) {
  qbtest::expectStateItemsReset({{"derived reference-solution coefficients hook",
                                  StateScope::PerProcess, [] { registerScriptGenerator(); },
                                  [] { return !PhyRefSln::hasDerivedCoefficients(); }}});
}

}  // namespace
