/*
 * Checks what a run configuration derives from its sub-configurations taken together: the coupling
 * mode with its fields, the rescaled ODE rate times, the element physics sets, the extra-field
 * lists and the evaluator hand-over. Each test builds a run from pairs of physics type and first
 * conserved field, calls the step under test directly and compares the public results. The
 * rescaling depends on the mode that detectCoupling() stored, so detection has to come first. The
 * global phyConf merely points at a run that the test body owns, and the fixture clears it
 * afterwards.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "functions/vdotsettings.h"
#include "support/testsupport.h"
#include "subconfigtestsupport.h"

using namespace qb;

namespace {

// A sub-configuration whose conserved fields, descriptors, extra field, rate-law settings and
// evaluator hand-over the test sets.
class CouplingSub : public qbtest::TestSubConfig {
public:
  explicit CouplingSub(physicsT type) : qbtest::TestSubConfig(type) {}
  bool hasExtraField() const override { return extraField; }
  // Null for every type but pt_ODE, so a caller has to expect sub-configurations without rate
  // settings.
  VdotSettings* odeRateSettings() override { return phyFT == pt_ODE ? &rate : nullptr; }
  void receiveInhomogeneousEvaluator(CrdDependentFunc* evaluator) override {
    // Counted apart from the pointer, so that a hand-over of null can still be told from no
    // hand-over.
    ++handOvers;
    received = evaluator;
  }
  bool extraField = false;
  VdotSettings rate;
  int handOvers = 0;
  CrdDependentFunc* received = nullptr;
};

class RunWithSubConfigs : public ::testing::Test {
protected:
  void SetUp() override { installPhySubConfigs(); }
  // The runs are locals of the test bodies and already destroyed here, so the global would dangle
  // into the next test if it were kept.
  void TearDown() override { phyConf = nullptr; }

  // One sub-configuration per type, the first conserved field of each given (-1: none).
  std::unique_ptr<PhyConfig> makeRun(const std::vector<std::pair<physicsT, int>>& subs) {
    auto run = qbtest::makeRun(static_cast<int>(subs.size()));
    for (std::size_t i = 0; i < subs.size(); ++i) {
      auto* sub = new CouplingSub(subs[i].first);
      sub->pConf = run.get();
      // Field 0 is stored like any other; only a negative value leaves the list empty.
      if (subs[i].second >= 0) sub->convervedSystemFlds.push_back(static_cast<phyF>(subs[i].second));
      run->subConf.emplace_back(sub);
      run->physicsTypes.push_back(subs[i].first);
      run->physicsType2SubConfig.emplace(subs[i].first, static_cast<int>(i));
    }
    return run;
  }
  // The cast is unchecked and holds because makeRun() adds CouplingSub objects only; i is the
  // position in the list given to makeRun().
  static CouplingSub& sub(PhyConfig& run, int i) { return static_cast<CouplingSub&>(*run.subConf[i]); }
};

TEST_F(RunWithSubConfigs, CouplingModesFromTypesAndFirstConservedFields) {
  struct Case {
    const char* name;
    std::vector<std::pair<physicsT, int>> subs;
    int mode, sourceField, targetField, sourceSub, targetSub;
  };
  // Fields 18 and 19 are pf_BDM and pf_BDKappa. In mode 1 the ODE at index 1 is both source and
  // target. Mode 2 needs exactly three sub-configurations and runs from the ODE (18, index 2) to
  // the diffusion (19, index 1). In mode 3 the diffusion is both ends; a fourth sub-configuration
  // turns mode 2 into this one, with the diffusion's own field 19. Without a coupling the mode is
  // 0 and the other four results are -1.
  const std::vector<Case> cases = {
      {"solid mechanics alone", {{pt_SL, 0}}, 0, -1, -1, -1, -1},
      {"SL + ODE carrying BDM", {{pt_SL, 0}, {pt_ODE, pf_BDM}}, 1, 18, 18, 1, 1},
      {"SL + ODE carrying BDKappa", {{pt_SL, 0}, {pt_ODE, pf_BDKappa}}, 1, 19, 19, 1, 1},
      {"SL + DIFF (BDKappa) + ODE (BDM)",
       {{pt_SL, 0}, {pt_DIFF, pf_BDKappa}, {pt_ODE, pf_BDM}}, 2, 18, 19, 2, 1},
      {"SL + DIFF (BDM) + EM", {{pt_SL, 0}, {pt_DIFF, pf_BDM}, {pt_EM, 0}}, 3, 18, 18, 1, 1},
      {"SL + DIFF (BDM) alone", {{pt_SL, 0}, {pt_DIFF, pf_BDM}}, 3, 18, 18, 1, 1},
      {"a fourth sub-configuration: no three-way coupling",
       {{pt_SL, 0}, {pt_DIFF, pf_BDKappa}, {pt_ODE, pf_BDM}, {pt_EM, 0}}, 3, 19, 19, 1, 1},
      {"ODE carrying another field", {{pt_SL, 0}, {pt_ODE, pf_conc}}, 0, -1, -1, -1, -1},
      {"ODE without conserved fields", {{pt_SL, 0}, {pt_ODE, -1}}, 0, -1, -1, -1, -1},
      {"first is not solid mechanics", {{pt_CL, 0}, {pt_ODE, pf_BDM}}, 0, -1, -1, -1, -1},
      {"second is EM", {{pt_SL, 0}, {pt_EM, pf_BDM}}, 0, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    auto run = makeRun(c.subs);
    // The free function diffusionDamageCoupling() answers for the run phyConf points at, so this
    // has to be set before it is asked; detectCoupling() itself works without it, as the rate-time
    // tests show.
    phyConf = run.get();
    run->detectCoupling();
    EXPECT_EQ(run->couplingMode, c.mode) << c.name;
    EXPECT_EQ(run->couplingSourceField, c.sourceField) << c.name;
    EXPECT_EQ(run->couplingTargetField, c.targetField) << c.name;
    EXPECT_EQ(run->couplingSourceSubConfig, c.sourceSub) << c.name;
    EXPECT_EQ(run->couplingTargetSubConfig, c.targetSub) << c.name;
    EXPECT_EQ(diffusionDamageCoupling(), c.mode == 2 || c.mode == 3) << c.name;
  }
}

TEST_F(RunWithSubConfigs, DiffusionDamageCouplingDoesNotOutliveItsRun) {
  auto coupled = makeRun({{pt_SL, 0}, {pt_DIFF, pf_BDM}});
  phyConf = coupled.get();
  coupled->detectCoupling();
  EXPECT_TRUE(diffusionDamageCoupling());
  // The next script of the same process has no damage coupling.
  auto plain = makeRun({{pt_SL, 0}});
  // Both runs are still alive here, so the answer can only change because the pointer moved to the
  // other run.
  phyConf = plain.get();
  plain->detectCoupling();
  EXPECT_FALSE(diffusionDamageCoupling());
  phyConf = nullptr;
  EXPECT_FALSE(diffusionDamageCoupling());
}

TEST_F(RunWithSubConfigs, CoupledOdeRateTimesBecomeFactorsOfTheDiffusionProperty) {
  struct Case {
    const char* name;
    bool database;
    bool property;
    double vdot, viscous;
    double vdotAfter, viscousAfter;
  };
  const double P = 5.0;
  // A negative time t becomes -t * P: with P = 5, -2 gives 10 and -0.5 gives 2.5. A rate time of
  // zero, or as small as 1e-18, becomes -1 and is not multiplied afterwards, otherwise 5 would be
  // expected. Without property 130 negative times keep their sign and value.
  const std::vector<Case> cases = {
      {"zero rate time becomes -1", true, true, 0.0, 0.25, -1.0, 0.25},
      {"tiny rate time counts as zero", true, true, 1e-18, 0.25, -1.0, 0.25},
      {"negative times are factors of P", true, true, -2.0, -0.5, 10.0, 2.5},
      {"positive times stay as read", true, true, 3.0, 0.75, 3.0, 0.75},
      {"no property 130: unchanged", true, false, -2.0, -0.5, -2.0, -0.5},
      {"no material database: unchanged", false, false, -2.0, -0.5, -2.0, -0.5},
  };
  for (const Case& c : cases) {
    auto run = makeRun({{pt_SL, 0}, {pt_DIFF, pf_BDKappa}, {pt_ODE, pf_BDM}});
    run->detectCoupling();
    ASSERT_EQ(run->couplingMode, 2) << c.name;
    if (c.database) {
      auto db = std::make_unique<PhyMatPtDatabase>();
      PhyMatPtDataScalar entry;
      // A neighbour with another value: reading it by mistake would turn -2 into 14 instead of 10.
      entry.ScalarProperties[129] = 7.0;
      if (c.property) entry.ScalarProperties[130] = P;
      db->scalarDatabase.data.push_back(entry);
      // The database belongs to the diffusion at index 1, while the times that get rescaled sit in
      // the ODE at index 2.
      sub(*run, 1).matPtDatabase = std::move(db);
    }
    VdotSettings& rate = sub(*run, 2).rate;
    rate.vdot_tau = c.vdot;
    rate.setViscousTau(c.viscous);
    run->rescaleCoupledOdeParameters();
    EXPECT_DOUBLE_EQ(rate.vdot_tau, c.vdotAfter) << c.name;
    EXPECT_DOUBLE_EQ(rate.viscous_tau, c.viscousAfter) << c.name;
    // The stored inverse must follow the time: after -0.5 has become 2.5 it has to be 0.4, not the
    // old -2.
    EXPECT_DOUBLE_EQ(rate.invViscousTau, 1.0 / c.viscousAfter) << c.name;
  }
}

TEST_F(RunWithSubConfigs, RateTimesAreLeftAloneOutsideTheThreeWayCoupling) {
  auto run = makeRun({{pt_SL, 0}, {pt_ODE, pf_BDM}});
  run->detectCoupling();
  ASSERT_EQ(run->couplingMode, 1);
  sub(*run, 1).rate.vdot_tau = 0.0;
  sub(*run, 1).rate.setViscousTau(-0.5);
  run->rescaleCoupledOdeParameters();
  // Compared exactly, because in mode 1 the values must not be touched at all, not even the zero
  // that mode 2 turns into -1.
  EXPECT_EQ(sub(*run, 1).rate.vdot_tau, 0.0);
  EXPECT_EQ(sub(*run, 1).rate.viscous_tau, -0.5);
}

// The sets are indexed by descriptor flag. Each sub-configuration adds its index and type to the
// set of each of its descriptors and merges its integration and linearity flags into it;
// is_nonlinear 0 sets have_linear, 1 sets have_nonlinear.
TEST_F(RunWithSubConfigs, ElementPhysicsSetsGrowByDescriptorFlagAndMerge) {
  auto run = makeRun({{pt_SL, 0}, {pt_ODE, pf_BDM}, {pt_DIFF, pf_BDKappa}});
  CouplingSub& solid = sub(*run, 0);
  solid.descData.pDescriptors = {qbtest::descriptorOf(3), qbtest::descriptorOf(7)};
  solid.intInterior = true;
  solid.is_nonlinear = 0;
  CouplingSub& ode = sub(*run, 1);
  ode.descData.pDescriptors = {qbtest::descriptorOf(5)};
  ode.intFacet = true;
  ode.is_nonlinear = 1;
  CouplingSub& diffusion = sub(*run, 2);
  diffusion.descData.pDescriptors = {qbtest::descriptorOf(5)};
  diffusion.intInterior = true;
  diffusion.is_nonlinear = 0;

  run->buildElementPhysicsSets();

  // The largest flag is 7, so eight sets exist, and those no descriptor names stay empty.
  ASSERT_EQ(run->elementPhysicsSets.size(), 8u);
  for (int d : {0, 1, 2, 4, 6}) EXPECT_TRUE(run->elementPhysicsSets[d].isEmpty()) << d;
  const ElementPhysicsSet& three = run->elementPhysicsSets[3];
  EXPECT_EQ(three.subConfs, (std::vector<std::pair<int, int>>{{0, pt_SL}}));
  EXPECT_TRUE(three.intInterior);
  EXPECT_FALSE(three.intFacet);
  EXPECT_TRUE(three.have_linear);
  EXPECT_FALSE(three.have_nonlinear);
  EXPECT_EQ(run->elementPhysicsSets[7].subConfs, three.subConfs);
  // Both physics of descriptor 5 in index order; a flag set by either is set.
  const ElementPhysicsSet& five = run->elementPhysicsSets[5];
  EXPECT_EQ(five.subConfs, (std::vector<std::pair<int, int>>{{1, pt_ODE}, {2, pt_DIFF}}));
  EXPECT_TRUE(five.intInterior);
  EXPECT_TRUE(five.intFacet);
  EXPECT_TRUE(five.have_linear);
  EXPECT_TRUE(five.have_nonlinear);

  // A second build appends again: the sets only ever grow.
  run->buildElementPhysicsSets();
  // Two entries from the first build and the same two again; repeated entries are not filtered
  // out, so a run that wants each physics once must build once.
  EXPECT_EQ(run->elementPhysicsSets[5].subConfs.size(), 4u);
}

// A flag serves as the index of its set, so a negative one has no place and ends the run with a
// message naming it.
TEST_F(RunWithSubConfigs, NegativeDescriptorFlagStopsTheElementPhysicsSets) {
  auto run = makeRun({{pt_SL, 0}});
  sub(*run, 0).descData.pDescriptors = {qbtest::descriptorOf(-2)};
  QB_EXPECT_FATAL(run->buildElementPhysicsSets(),
                  "negative descriptor flag -2 in the element physics sets\n");
}

TEST_F(RunWithSubConfigs, ExtraFieldSubConfigsAreListedInIndexOrder) {
  auto run = makeRun({{pt_SL, 0}, {pt_EM, 0}, {pt_ODE, 0}, {pt_EM, 0}});
  run->collectExtraFieldSubConfigs();
  EXPECT_EQ(run->hasExtraFields, 0);
  // Zero although the run has four sub-configurations, so the bound depends on the carriers and
  // not just on the count.
  EXPECT_EQ(run->extraFieldIndexBound, 0);
  EXPECT_EQ(run->numExtraFieldSubConfigs, 0);

  sub(*run, 1).extraField = true;
  sub(*run, 3).extraField = true;
  run->collectExtraFieldSubConfigs();
  EXPECT_EQ(run->hasExtraFields, 1);
  // One past the last carrier, index 3; the flags below cover the indices 0 to 3.
  EXPECT_EQ(run->extraFieldIndexBound, 4);
  EXPECT_EQ(run->numExtraFieldSubConfigs, 2);
  EXPECT_EQ(run->extraFieldFlags, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(run->extraFieldSubConfigIndices, (std::vector<int>{1, 3}));
}

TEST_F(RunWithSubConfigs, OnlyTheDamagePhysicsReceivesTheInhomogeneousEvaluator) {
  auto run = makeRun({{pt_SL, 0}, {pt_DM, 0}});
  run->handOverInhomogeneousEvaluator();
  EXPECT_EQ(sub(*run, 0).handOvers, 0);
  EXPECT_EQ(sub(*run, 1).handOvers, 1);
  // If the run's evaluator were null, this comparison would hold without any call; the count above
  // rules that out.
  EXPECT_EQ(sub(*run, 1).received, run->g_inhomogeneousFunctionEvaluatorPtr.get());

  auto noDamage = makeRun({{pt_SL, 0}, {pt_ODE, 0}});
  noDamage->handOverInhomogeneousEvaluator();
  EXPECT_EQ(sub(*noDamage, 0).handOvers + sub(*noDamage, 1).handOvers, 0);
}

TEST_F(RunWithSubConfigs, AnySubConfigHasExactSolution) {
  auto run = makeRun({{pt_SL, 0}, {pt_ODE, 0}, {pt_DIFF, 0}});
  EXPECT_FALSE(run->anySubConfigHasExactSolution());
  // Set on the last one only, so the search must go through the whole list.
  sub(*run, 2).setHasExactSolution(true);
  EXPECT_TRUE(run->anySubConfigHasExactSolution());
}

}  // namespace
