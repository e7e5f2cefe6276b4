#include "config/phyconfig.h"

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "functions/phytensorfieldrandom.h"
#include "functions/phytensorfieldrandom_tri.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phybasistransfers.h"
#include "numerics/phyprecompute.h"
#include "tensor/gtensorfld.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The two limits serve as an inverted, empty range: a minimum starts at the largest double and a
// maximum at the most negative one, so the first real coordinate replaces both. The lower limit
// must be lowest(), since min() is the smallest positive normal value.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLowest = std::numeric_limits<double>::lowest();

// ---- defaults ----

struct DefaultCase {
  // The name is printed when the predicate fails, so one run of the table reports each wrong
  // default by its label.
  const char* field;
  std::function<bool(const PhyConfig&)> holds;
};

TEST(PhyConfigDefaults, FreshRecordHasTheTabledValues) {
  // The table's lambdas capture these vectors by reference, so they must be declared before the
  // table and live as long as it does.
  const std::vector<double> four1(4, 1.0), fourMax(4, kMax), fourLowest(4, kLowest);
  const std::vector<DefaultCase> cases = {
      {"binaryPatchOutput", [](const PhyConfig& c) { return c.binaryPatchOutput; }},
      {"xScale", [&](const PhyConfig& c) { return c.xScale == four1; }},
      {"meshMinCorner", [&](const PhyConfig& c) { return c.meshMinCorner == fourMax; }},
      {"meshMaxCorner", [&](const PhyConfig& c) { return c.meshMaxCorner == fourLowest; }},
      {"solvedMinCorner", [&](const PhyConfig& c) { return c.solvedMinCorner == fourMax; }},
      {"solvedMaxCorner", [&](const PhyConfig& c) { return c.solvedMaxCorner == fourLowest; }},
      {"solvedTMin", [](const PhyConfig& c) { return c.solvedTMin == kMax; }},
      {"solvedTMax", [](const PhyConfig& c) { return c.solvedTMax == kLowest; }},
      {"elementDumpPointsA", [](const PhyConfig& c) { return c.elementDumpPointsA == 8; }},
      {"elementDumpPointsB", [](const PhyConfig& c) { return c.elementDumpPointsB == 2; }},
      {"elementDumpCount", [](const PhyConfig& c) { return c.elementDumpCount == 0; }},
      {"outflowGridFileName", [](const PhyConfig& c) { return c.outflowGridFileName == "none"; }},
      {"name_newFakeInhomog", [](const PhyConfig& c) { return c.name_newFakeInhomog == "none"; }},
      {"inhomogeneousFunctionEvaluatorPtrConfigName",
       [](const PhyConfig& c) { return c.inhomogeneousFunctionEvaluatorPtrConfigName == "none"; }},
      {"ownsSlabInstant", [](const PhyConfig& c) { return c.ownsSlabInstant; }},
      {"ownsCsdg", [](const PhyConfig& c) { return c.ownsCsdg; }},
      {"regEps", [](const PhyConfig& c) { return c.regEps == 3e-05; }},
      {"tanRegEps", [](const PhyConfig& c) { return c.tanRegEps == -3e-05; }},
      {"smoothnessLevel", [](const PhyConfig& c) { return c.smoothnessLevel == 2; }},
      {"phy_hp_flags",
       [](const PhyConfig& c) {
         return c.phy_hp_flags.elementSizeOpt == 0 && c.phy_hp_flags.hp_sizeOpt == 0 &&
                c.phy_hp_flags.hp_hNormalizerFactor == 2.0;
       }},
      {"inequalityConstraint, fluxCorrection",
       [](const PhyConfig& c) { return c.inequalityConstraint == 0 && c.fluxCorrection == 0; }},
      // 100 times the smallest normal double, not the smallest itself.
      {"maxWaveSpeed",
       [](const PhyConfig& c) {
         return c.maxWaveSpeed == 100.0 * std::numeric_limits<double>::min();
       }},
      {"intermediateTargetTime", [](const PhyConfig& c) { return c.intermediateTargetTime == kMax / 2; }},
      {"continousSolutionStage", [](const PhyConfig& c) { return c.continousSolutionStage == 0; }},
      {"slabMinOrders",
       [](const PhyConfig& c) { return c.slabMinOrders[0] == -1 && c.slabMinOrders[1] == -1; }},
      {"maxElementLevel", [](const PhyConfig& c) { return c.maxElementLevel == 0; }},
      {"numConfig", [](const PhyConfig& c) { return c.numConfig == 0 && c.subConf.empty(); }},
      {"outputKind", [](const PhyConfig& c) { return c.outputKind == 0; }},
      {"materialFromInFile", [](const PhyConfig& c) { return !c.materialFromInFile; }},
      {"inFileMaterialOption", [](const PhyConfig& c) { return c.inFileMaterialOption; }},
      {"coupling",
       [](const PhyConfig& c) {
         return c.couplingMode == 0 && c.couplingSourceField == -1 &&
                c.couplingTargetField == -1 && c.couplingSourceSubConfig == -1 &&
                c.couplingTargetSubConfig == -1;
       }},
      {"extra fields",
       [](const PhyConfig& c) {
         return c.hasExtraFields == 0 && c.extraFieldIndexBound == 0 &&
                c.numExtraFieldSubConfigs == 0 && c.extraFieldFlags.empty();
       }},
      {"coordMng spatial dimensions",
       [](const PhyConfig& c) {
         return c.coordMng.spaceDim == -1 && c.coordMng.spaceDimMin == -1 &&
                c.coordMng.spaceDimMax == -1;
       }},
      {"preCompute and x2XTransform exist",
       [](const PhyConfig& c) { return c.preCompute != nullptr && c.x2XTransform != nullptr; }},
      {"owned objects of the set-up absent",
       [](const PhyConfig& c) {
         return c.functionSpliceTable == nullptr && c.adaptivityLogFiles == nullptr &&
                c.selectiveFieldsOutput == nullptr && c.treePostProcessConfig == nullptr &&
                c.g_inhomogeneousFunctionEvaluatorPtr == nullptr &&
                c.fakeInhomogeneousData == nullptr && c.radialFunction == nullptr;
       }},
      {"no slab objects",
       [](const PhyConfig& c) {
         return c.slabInstant == nullptr && c.csdg == nullptr && !c.isCsdgSlabRun() &&
                c.triMeshFunction == nullptr;
       }},
      {"patch-solve and physics switches off",
       [](const PhyConfig& c) {
         return !c.axisymmetric && c.addedDiffusionFactor == 0.0 && c.rampTime == 0.0 &&
                !c.relaxationOn && c.relaxationFactor == 0.0 && !c.addDiffusion &&
                c.constrainedCorrection == 0 && c.finalCorrection == 0 &&
                c.minElementSize == 0.0 && c.shockCapturingC0 == 0.0 &&
                c.shockCapturingKappa == 0.0 && c.shockCapturingC1 == 0.0 &&
                c.shockCapturingC2 == 0.0 && !c.hasAverageStar && !c.computesElementErrors;
       }},
      {"adaptivity off",
       [](const PhyConfig& c) {
         return !c.h_adaptive && !c.hp_adaptive && !c.adaptive && c.adaptivityFlag == 0 &&
                !c.hpAdaptivityOptionSwitch;
       }},
      {"script maker without a script", [](const PhyConfig& c) { return c.phyConfMaker.version == -1; }},
  };
  // One record serves the whole table. The predicates take it as const, so the order of the cases
  // has no influence.
  PhyConfig config;
  for (const DefaultCase& c : cases) EXPECT_TRUE(c.holds(config)) << c.field;
}

// ---- what the record installs ----

TEST(PhyConfigInstall, BecomesTheRunConfigurationAndInstallsItsParts) {
  // The test needs a clean start: a record left alive by earlier code would already occupy the
  // globals and hide what this one installs.
  ASSERT_EQ(nullptr, phyConf);
  ASSERT_EQ(nullptr, basisTransfer);
  {
    PhyConfig config;
    EXPECT_EQ(&config, phyConf);
    EXPECT_NE(nullptr, basisTransfer);
    EXPECT_EQ(config.preCompute.get(), runPreCompute());
    EXPECT_EQ(&config.coordMng, getCoordManager());

    // The console switch is the record's own flag, read when asked.
    EXPECT_FALSE(noConsoleOutput());
    config.runOptions.noConsoleOutput = true;
    EXPECT_TRUE(noConsoleOutput());

    // The coordinate facts follow the manager as the set-up fills it.
    EXPECT_FALSE(currentCoordinateFacts().hasTime);
    // Filling the manager directly is enough for the facts to change, with no further call on the
    // record. The two parts counted below are space and time.
    config.coordMng.setUp(true, 3, -1);
    const CoordinateFacts facts = currentCoordinateFacts();
    EXPECT_TRUE(facts.hasTime);
    EXPECT_EQ(config.coordMng.spaceIndex, facts.spaceIndex);
    EXPECT_EQ(config.coordMng.timeIndex, facts.timeIndex);
    EXPECT_EQ(2, facts.numParts);
    EXPECT_EQ(config.coordMng.spaceDim, facts.spaceDim);
    EXPECT_GT(facts.spaceDim, 0);
    EXPECT_EQ(config.coordMng.maxCellGeomDim, facts.maxCellGeomDim);
  }
  // With the record gone, the getters must return null or empty facts and must not reach into the
  // destroyed object.
  EXPECT_EQ(nullptr, phyConf);
  EXPECT_EQ(nullptr, basisTransfer);
  EXPECT_EQ(nullptr, runPreCompute());
  EXPECT_EQ(nullptr, getCoordManager());
  EXPECT_FALSE(noConsoleOutput());
  const CoordinateFacts none = currentCoordinateFacts();
  EXPECT_FALSE(none.hasTime);
  EXPECT_EQ(0, none.numParts);
  EXPECT_EQ(0, none.initialAdaptivityFlag);
}

TEST(PhyConfigInstall, RunFactsComeFromTheRecordWhenItKnowsThem) {
  struct Case {
    bool hpAdaptive;
    int adaptivityFlag;
    int hasExtraFields;
    int extraFieldIndexBound;
    // The expected flag equals adaptivityFlag when hpAdaptive is set and is 0 otherwise. The
    // expected list count equals the index bound when hasExtraFields is set and is 0 otherwise.
    int expectedFlag;
    int expectedLists;
  };
  const std::vector<Case> cases = {
      {false, 0, 0, 0, 0, 0},
      {true, 2, 0, 3, 2, 0},  // the bound counts only with its switch
      {false, 2, 1, 3, 0, 3}, // the flag counts only with hp-adaptivity
      {true, 0, 1, 1, 0, 1},
  };
  // The same record is changed from row to row, which also shows that the facts are worked out on
  // each request and not stored at construction.
  PhyConfig config;
  for (const Case& c : cases) {
    config.hp_adaptive = c.hpAdaptive;
    config.adaptivityFlag = c.adaptivityFlag;
    config.hasExtraFields = c.hasExtraFields;
    config.extraFieldIndexBound = c.extraFieldIndexBound;
    const CoordinateFacts facts = currentCoordinateFacts();
    EXPECT_EQ(c.expectedFlag, facts.initialAdaptivityFlag);
    EXPECT_EQ(c.expectedLists, facts.fieldValueListCount);
  }
}

TEST(PhyConfigInstall, ANewRecordReplacesTheBasisTransfersAndAnOlderOneLeavesThemAlone) {
  auto first = std::make_unique<PhyConfig>();
  // Used for the null check alone. The next constructor replaces the transfers, so this pointer
  // must not be followed afterwards.
  const PhyBasisTransfers* firstTransfers = basisTransfer;
  ASSERT_NE(nullptr, firstTransfers);
  auto second = std::make_unique<PhyConfig>();
  const PhyBasisTransfers* secondTransfers = basisTransfer;
  ASSERT_NE(nullptr, secondTransfers);
  EXPECT_EQ(second.get(), phyConf);

  // The older record goes first: the current run's transfers, tables and manager stay.
  first.reset();
  EXPECT_EQ(secondTransfers, basisTransfer);
  EXPECT_EQ(second.get(), phyConf);
  EXPECT_EQ(second->preCompute.get(), runPreCompute());
  EXPECT_EQ(&second->coordMng, getCoordManager());
  // The second record is still the current one, so its destruction is what clears the globals.
  second.reset();
  EXPECT_EQ(nullptr, basisTransfer);
  EXPECT_EQ(nullptr, phyConf);
}

// ---- destruction ----

// Objects of the records of later libraries are stood in for by counters; the pointers handed to
// the configuration are only ever turned back into counters by the installed releases.
struct Stand {
  // Kind and id together form the log entry, for example "sub" and 0 give "sub0".
  const char* kind;
  int id;
};
// The releases are plain functions and cannot capture a fixture's members, so the log is reached
// through this global. It has to be set whenever logRelease runs, because that function follows it
// unchecked.
std::vector<std::string>* gReleaseLog = nullptr;

// Does nothing with its argument, so it can be installed as a release and then removed by the
// reset without touching an object.
void noRelease(PhySubConfig*) {}

TEST(PhyConfigInstall, ResetsLeaveNoRunBehind) {
  // The resets only clear pointers and hooks: they never dereference what they clear.
  alignas(PhyConfig) static unsigned char fakeConfig[1];
  static Stand stand{"sub", 0};
  // Each row gives a label, a scope, a function that makes the state dirty and a function that
  // tells whether the reset has cleared it.
  qbtest::expectStateItemsReset({
      {"run configuration", StateScope::PerRun,
       [] { phyConf = reinterpret_cast<PhyConfig*>(fakeConfig); },
       [] { return phyConf == nullptr; }},
      {"run record releases", StateScope::PerProcess,
       [] { setRunRecordRelease<PhySubConfig>(&noRelease); },
       [] {
         // The hook cannot be read directly, so its absence is shown by its effect: once it is
         // cleared, releasing a non-null record must end in a fatal stop.
         return qbtest::fatalStopOf([] {
                  releaseRunRecord(reinterpret_cast<PhySubConfig*>(&stand));
                }).has_value();
       }},
  });
}


// Turns the pointer back into the Stand that standIn made and logs it. Nothing is deleted here,
// because the pool owns the Stand. A pointer to a real record must not reach this function, since
// its memory would be read as a Stand.
template <class T>
void logRelease(T* record) {
  Stand* stand = reinterpret_cast<Stand*>(record);
  std::string entry = std::string(stand->kind) + std::to_string(stand->id);
  // What is still there when a sub-configuration goes: the basis transfers go before the
  // sub-configurations, the precomputed tables after them.
  if (std::string(stand->kind) == "sub") {
    entry += basisTransfer != nullptr ? " transfers" : " no-transfers";
    entry += runPreCompute() != nullptr ? " tables" : " no-tables";
  }
  gReleaseLog->push_back(entry);
}

// Makes a counter and returns its address as if it were a T, which may be passed on but not used
// as one. The pool holds each Stand through a unique_ptr, so the address stays valid when the
// vector grows.
template <class T>
T* standIn(std::vector<std::unique_ptr<Stand>>& pool, const char* kind, int id) {
  pool.push_back(std::make_unique<Stand>(Stand{kind, id}));
  return reinterpret_cast<T*>(pool.back().get());
}

class PhyConfigRelease : public ::testing::Test {
protected:
  void SetUp() override {
    gReleaseLog = &log;
    // The hooks are process-wide, so each test installs its own set before it creates a
    // configuration. A record type used in a test needs its release here, as releasing one without
    // a hook stops the program.
    setRunRecordRelease<PhySubConfig>(&logRelease<PhySubConfig>);
    setRunRecordRelease<PhySubConfig4MatDB>(&logRelease<PhySubConfig4MatDB>);
    setRunRecordRelease<PhyPostProcessConfig>(&logRelease<PhyPostProcessConfig>);
    setRunRecordRelease<WaveSlabSolverOneInstantBase>(&logRelease<WaveSlabSolverOneInstantBase>);
    setRunRecordRelease<LinearOperatorDriver>(&logRelease<LinearOperatorDriver>);
  }
  // The log is about to be destroyed with the fixture. The configurations in these tests end in
  // inner scopes, so their releases have all been logged by now.
  void TearDown() override { gReleaseLog = nullptr; }

  std::vector<std::string> log;
  std::vector<std::unique_ptr<Stand>> pool;
};

TEST_F(PhyConfigRelease, OwnedRecordsGoOnceInTheFixedOrder) {
  {
    PhyConfig config;
    // One fewer than the three sub-configurations added below. Indices 0 and 1 are released in the
    // ordered part of the destructor, while index 2 is left to the destruction of the members.
    config.numConfig = 2;
    for (int i = 0; i < 3; ++i)
      config.subConf.emplace_back(standIn<PhySubConfig>(pool, "sub", i));
    config.subConfig4MatDB = {standIn<PhySubConfig4MatDB>(pool, "mat", 0), nullptr,
                              standIn<PhySubConfig4MatDB>(pool, "mat", 2),
                              standIn<PhySubConfig4MatDB>(pool, "mat", 3)};
    // Slot 1 is null and slot 2 is not owned, so only mat0 and mat3 may appear in the log. The
    // flags go by position, counting the null slot.
    config.ownsSubConfig4MatDB = {true, true, false, true};
    config.treePostProcessConfig.reset(standIn<PhyPostProcessConfig>(pool, "tree", 0));
    config.slabInstant = standIn<WaveSlabSolverOneInstantBase>(pool, "instant", 0);
    config.csdg = standIn<LinearOperatorDriver>(pool, "driver", 0);
    EXPECT_TRUE(config.isCsdgSlabRun());
  }
  // The sub-configurations beyond numConfig go with the remaining members, last.
  const std::vector<std::string> expected = {
      "sub0 no-transfers tables", "sub1 no-transfers tables", "mat0", "mat3", "tree0",
      "instant0", "driver0", "sub2 no-transfers no-tables"};
  // Comparing the whole list checks order, duplicates and omissions at once. The suffix of sub2
  // differs because the precomputed tables have gone by the time the remaining members are
  // destroyed.
  EXPECT_EQ(expected, log);
}

TEST_F(PhyConfigRelease, BorrowedSlabObjectsStayAndAnEmptyOwnershipListReleasesEveryHolder) {
  {
    PhyConfig config;
    config.slabInstant = standIn<WaveSlabSolverOneInstantBase>(pool, "instant", 0);
    config.ownsSlabInstant = false;
    config.csdg = standIn<LinearOperatorDriver>(pool, "driver", 0);
    config.ownsCsdg = false;
    // The ownership list is left empty on purpose: with no flags given, both holders count as
    // owned and are released.
    config.subConfig4MatDB = {standIn<PhySubConfig4MatDB>(pool, "mat", 0),
                              standIn<PhySubConfig4MatDB>(pool, "mat", 1)};
  }
  const std::vector<std::string> expected = {"mat0", "mat1"};
  EXPECT_EQ(expected, log);
}

TEST(PhyConfigReleaseHooks, ARecordWithoutAnInstalledReleaseStops) {
  // Holds only while no release for PhySubConfig is installed. The hook belongs to the process and
  // not to a record, so a hook installed earlier must have been reset before this runs.
  Stand stand{"sub", 0};
  EXPECT_EQ("no release is installed for a PhySubConfig\n", qbtest::stopMessageOf([&] {
              releaseRunRecord(reinterpret_cast<PhySubConfig*>(&stand));
            }));
  // Null needs no release.
  releaseRunRecord(static_cast<PhySubConfig*>(nullptr));
}

// A triangle-mesh function that counts its deletions.
int gTriMeshDeletions = 0;
// The destructor can be marked override because the base destructor is virtual, so a deletion
// through a base pointer is counted too.
class CountedTriMesh : public ExplicitTriCrdDependentFunc {
public:
  ~CountedTriMesh() override { ++gTriMeshDeletions; }
};

TEST(PhyConfigTriMesh, TheFunctionHasOneOwnerWhetherOrNotItBecameTheEvaluator) {
  // Both passes must end with exactly one deletion: zero would mean a leak, two a double deletion
  // by the record and the evaluator pointer.
  for (bool handOver : {false, true}) {
    gTriMeshDeletions = 0;
    {
      PhyConfig config;
      // With no function set there is nothing to hand over, and the call reports false without
      // stopping.
      EXPECT_FALSE(config.makeTriMeshFunctionEvaluator());
      config.setTriMeshFunction(std::make_unique<CountedTriMesh>());
      ASSERT_NE(nullptr, config.triMeshFunction);
      if (handOver) {
        EXPECT_TRUE(config.makeTriMeshFunctionEvaluator());
        // Ownership moves to the evaluator pointer, while triMeshFunction keeps pointing at the
        // same object as a plain view.
        EXPECT_EQ(config.triMeshFunction, config.g_inhomogeneousFunctionEvaluatorPtr.get());
        // Handing over twice finds nothing left to hand.
        EXPECT_FALSE(config.makeTriMeshFunctionEvaluator());
      } else {
        EXPECT_EQ(nullptr, config.g_inhomogeneousFunctionEvaluatorPtr);
      }
      // Checked while the record is still alive, so a deletion during the handover would show here
      // and not be mistaken for the final one.
      EXPECT_EQ(0, gTriMeshDeletions);
    }
    EXPECT_EQ(1, gTriMeshDeletions) << (handOver ? "as the evaluator" : "as the record's own");
  }
}

// ---- element physics sets ----

ElementPhysicsSet physicsSet(bool withPhysics, bool interior) {
  // The physics lists and the interior switch are set independently, which allows a set that has
  // an interior but no physics. Such a set must not count as found.
  ElementPhysicsSet set;
  if (withPhysics) {
    set.subConfs.push_back({0, 2});
    set.physicsTypes.push_back(2);
  }
  set.intInterior = interior;
  return set;
}

GPDescriptor descriptorOf(const std::vector<int>& flags) {
  GPDescriptor d;
  d.flags = flags;
  return d;
}

// The first flag alone selects the set, by its absolute value; in {1, 7} the 7 has no effect. A
// negative flag marks the descriptor and additionally requires the set's interior. For {-1} with
// the sets empty and full, index 1 is chosen and found. No flag, flag 0 or an index beyond the
// list falls back to set 0 with found false: {-2} asks for index 2 where only 0 and 1 exist.
TEST(PhyConfigElementPhysics, DescriptorsPickTheirSet) {
  struct Case {
    const char* what;
    std::vector<int> flags;
    std::vector<ElementPhysicsSet> sets;
    std::size_t expectedIndex;
    bool expectedFound;
  };
  const ElementPhysicsSet empty = physicsSet(false, false);
  const ElementPhysicsSet facetOnly = physicsSet(true, false);
  const ElementPhysicsSet full = physicsSet(true, true);
  const std::vector<Case> cases = {
      {"empty descriptor", {}, {full, full}, 0, false},
      {"flag 0", {0, 5}, {full, full}, 0, false},
      {"beyond the sets", {3}, {full, full}, 0, false},
      {"marked beyond the sets", {-2}, {full, full}, 0, false},
      {"plain with physics", {1, 7}, {empty, facetOnly}, 1, true},
      {"plain without physics", {1}, {full, empty}, 1, false},
      {"marked with interior", {-1}, {empty, full}, 1, true},
      {"marked without interior", {-1}, {full, facetOnly}, 1, false},
      {"marked without physics", {-1}, {full, physicsSet(false, true)}, 1, false},
  };
  for (const Case& c : cases) {
    PhyConfig config;
    config.elementPhysicsSets = c.sets;
    // Starts as the opposite of the expected answer, so a call that forgets to write it fails.
    bool found = !c.expectedFound;
    // The result refers into the record's own list and is compared by address, because two sets in
    // a row can have equal contents. An index within the list is returned even when the set is
    // reported as not found.
    ElementPhysicsSet& got = config.getElementPhysicsSet(descriptorOf(c.flags), found);
    EXPECT_EQ(&config.elementPhysicsSets[c.expectedIndex], &got) << c.what;
    EXPECT_EQ(c.expectedFound, found) << c.what;
  }
}

TEST(PhyConfigElementPhysics, NoSetsAtAllStops) {
  // Without any set there is not even a set 0 to fall back on, and a reference must refer to
  // something, so the call has to stop.
  PhyConfig config;
  bool found = true;
  EXPECT_EQ("no element physics sets are set up\n", qbtest::stopMessageOf([&] {
              config.getElementPhysicsSet(descriptorOf({1}), found);
            }));
  // The answer is written before the stop, so a caller that catches it does not keep the old true.
  EXPECT_FALSE(found);
}

// ---- run statistics ----

TEST(PhyConfigStatistics, AFreshStartLaysOutTheStatisticsOfTheConfiguration) {
  PhyConfig config;
  StatisticsLayout layout;
  SubConfigStatisticsLayout solid;
  solid.physicsT = pt_SL;
  solid.numDivBasePhyFldStat = 2;
  solid.statisticsFields = {"Vel"};
  // The second sub-configuration keeps its default layout, which must give an empty name below
  // while still taking up its position in the list.
  layout.subConfigs = {solid, SubConfigStatisticsLayout()};
  config.setUpStatistics(layout);

  const PhyStatistics& stats = config.statistics;
  std::string solidName;
  // Takes the name from the library instead of spelling it out, so the expected string follows the
  // physics type's own naming.
  physicsTName(pt_SL, solidName);
  EXPECT_EQ(stats.pConf, &config);
  EXPECT_EQ(stats.patchStatistics.name, "patchStatistics");
  ASSERT_EQ(stats.patchStatistics.groups.size(), 2u);
  EXPECT_EQ(stats.patchStatistics.groups[0].items.size(), 11u);
  EXPECT_EQ(stats.patchStatistics.groups[1].items.size(), 20u);
  EXPECT_EQ(stats.physicsFldsStatisticsNames,
            (std::vector<std::string>{"physicsFldsStatistics0_" + solidName, ""}));
  EXPECT_TRUE(stats.intTermStatistics.empty());
}

TEST(PhyConfigStatistics, ARestartWithoutSnapshotsStopsAndStillTiesTheRecordToItsConfiguration) {
  PhyConfig config;
  config.runName = "run";
  config.outputDirectory = ".";
  config.patchCheckInterval = 10;
  // Asks for a restart although no snapshot has been written, which must stop the set-up and not
  // silently begin a fresh run.
  config.runOptions.restartSelect = true;
  EXPECT_EQ("not even the first restart files exist\n",
            qbtest::stopMessageOf([&] { config.setUpStatistics(StatisticsLayout()); }));
  // These links are made before the snapshots are looked for, so they hold even after the stop.
  // The empty group list shows that no layout was built in its place.
  EXPECT_EQ(config.statistics.pConf, &config);
  EXPECT_EQ(config.statistics.description, &config.statisticsDescription);
  EXPECT_TRUE(config.statistics.patchStatistics.groups.empty());
}

TEST(PhyConfigStatistics, ARestartTakesBackTheLevelAndThePatchCounter) {
  std::filesystem::create_directory("out");
  {
    // The first record ends before the second one is created, so whatever the restart gets back
    // has travelled through the files in the output directory.
    PhyConfig first;
    first.runName = "run";
    first.outputDirectory = "out";
    first.patchCheckInterval = 2;
    // The layout has to exist before statistics are updated. Even an empty one provides the group
    // 0 used below.
    first.setUpStatistics(StatisticsLayout());
    EXPECT_EQ(first.statisticsDescription.outputPrefix, "run");
    PhyStatistics& stats = first.statistics;
    vTensor<double> one;
    // A tensor of order 0 is a single number, here 1.0, used as the sample for both updates.
    one.setOrderType(0, tenFULL);
    one() = 1.0;
    for (int p = 0; p < 2; ++p)
      stats.patchStatistics.update(0, PhyStatistics::pn_NElement, one, gLoc(), 1);
    // The level the elements reached by now goes into the snapshot.
    first.maxElementLevel = 5;
    // The level has to be set before this call, since the snapshot takes the value the record
    // holds at that moment. The serial number 2 comes back below as the patch counter and as the
    // last serial number.
    first.writeStatisticsSnapshot(2, 0.5);
  }
  PhyConfig config;
  // Run name, output directory and check interval repeat those of the first record, so that the
  // restart looks for the files which that run wrote.
  config.runName = "run";
  config.outputDirectory = "out";
  config.patchCheckInterval = 2;
  config.runOptions.restartSelect = true;
  config.setUpStatistics(StatisticsLayout());
  EXPECT_EQ(config.maxElementLevel, 5);
  EXPECT_EQ(config.runOptions.patchCountStart, 2);
  EXPECT_EQ(config.statistics.lastSerialNumber, 2);
}

// ---- solved extent ----

void fillBox(PhyConfig& config) {
  // Two space dimensions while the corners have four values: the text shows the first two, a zero
  // in the third column and nothing of the fourth, whose 4 appears only as tMax.
  config.coordMng.spaceDim = 2;
  config.solvedMinCorner = {0.0, 0.0, 0.0, 0.0};
  config.solvedMaxCorner = {1.0, 2.0, 0.0, 4.0};
  config.solvedTMin = 0.0;
  config.solvedTMax = 4.0;
}

TEST(PhyConfigExtent, TextPadsToThreeColumnsAndGivesTheTimes) {
  PhyConfig config;
  fillBox(config);
  std::ostringstream out;
  config.printSolvedExtent(out);
  // The first row is the minimum corner and the second the maximum, each number followed by a tab,
  // also at the end of a row. A blank line separates them from the times.
  EXPECT_EQ("0\t0\t0\t\n1\t2\t0\t\n\ntMin\t0\ttMax\t4\n", out.str());
}

TEST(PhyConfigExtent, DestructionRewritesOnlyANamedMetaFile) {
  {
    PhyConfig config;
    fillBox(config);
  }
  // Relies on the test starting in an empty working directory, as any file found here is taken as
  // written by the destructor.
  for (const auto& entry : std::filesystem::directory_iterator("."))
    ADD_FAILURE() << entry.path() << ": nothing is written";
  {
    PhyConfig config;
    fillBox(config);
    config.prerenderMetaFileName = "meta.txt";
    // The old text is longer than the new one, so a rewrite that did not truncate the file would
    // leave a tail behind and fail the comparison.
    qbtest::writeFile("meta.txt", "old text that is longer than the extent itself ...........\n");
  }
  EXPECT_EQ("0\t0\t0\t\n1\t2\t0\t\n\ntMin\t0\ttMax\t4\n", qbtest::readFileOrEmpty("meta.txt"));
}

TEST(PhyConfigExtent, AMetaFileThatCannotBeWrittenStopsNamingIt) {
  PhyConfig config;
  // The directory does not exist and is not created for the file, so opening it fails.
  config.prerenderMetaFileName = "missing/meta.txt";
  EXPECT_EQ("cannot write the solved extent to missing/meta.txt\n",
            qbtest::stopMessageOf([&] { config.writeSolvedExtent(); }));
  config.prerenderMetaFileName.clear();  // the destructor would only note it
}

// ---- run-completion check ----

TEST(PhyConfigCompletion, AScriptRunIsTaggedBeforeItsOutputsAreProbed) {
  std::filesystem::create_directory("out");
  PhyConfig config;
  config.outputDirectory = "out";
  config.runName = "r";
  config.phyConfMaker.version = 2;
  config.phyConfMaker.scriptNumber = 7;
  // The file carries the tagged name: version 2 padded to four digits and script number 7 to eight
  // give r_0002_00000007. If the outputs were probed before runName was changed, this file would
  // not be found.
  qbtest::writeFile("out/r_0002_00000007StatisticsPatchFinal.txt", "done 1\n");
  RunOptions options;
  options.version = 2;
  options.flags[0] = true;
  RunStatePair states;
  EXPECT_TRUE(config.checkFinishedRun(options, states));
  EXPECT_EQ("r_0002_00000007", config.runName);
  EXPECT_EQ(Existent, states.simulation);
  // The probe builds the file name from the current runName, so it succeeds only with the tagged
  // name in place.
  EXPECT_EQ(Existent, config.probeOutputFile("StatisticsPatchFinal"));
}

TEST(PhyConfigCompletion, ARunWithoutAScriptKeepsItsNameAndIsNeverChecked) {
  std::filesystem::create_directory("out");
  // The output is there and the flag below is set, so a check would have found it. The result
  // stays negative because the script version keeps its default of -1.
  qbtest::writeFile("out/rStatisticsPatchFinal.txt", "done 1\n");
  PhyConfig config;
  config.outputDirectory = "out";
  config.runName = "r";
  RunOptions options;
  options.flags[0] = true;
  RunStatePair states;
  EXPECT_FALSE(config.checkFinishedRun(options, states));
  EXPECT_EQ("r", config.runName);
  EXPECT_EQ(Nonexistant, states.simulation);
}

}  // namespace

namespace {

// Serves as an object with an address for the look-up test, which compares pointers and does not
// evaluate the function.
class ConstantField : public CrdDependentFunc {
public:
  void evaluate(const std::vector<double>&, std::vector<double>& values) override {
    values.assign(1, 0.0);
  }
  void derivative(const std::vector<double>&, std::vector<double>&, int, int) override {}
};

}  // namespace

TEST(PhyConfigInstall, RandomInputsReadTheCurrentRecord) {
  // Without a current record there is no look-up function at all, so callers have to test for null
  // before they call it.
  EXPECT_EQ(randomInputLookup(), nullptr);
  {
    PhyConfig config;
    EXPECT_EQ(config.randomFieldCoordinateCount, 0);
    EXPECT_EQ(config.randomExponentBound, 0.0);
    const RandomInputLookup lookup = randomInputLookup();
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup().evaluator, nullptr);
    // The value comes from the first component of meshMaxCorner, which is still at its empty-range
    // default here.
    EXPECT_EQ(lookup().maxX, std::numeric_limits<double>::lowest());

    // Read on every call: later changes of the record are seen.
    config.g_inhomogeneousFunctionEvaluatorPtr = std::make_unique<ConstantField>();
    config.meshMaxCorner[0] = 6.5;
    config.randomFieldCoordinateCount = 2;
    config.randomExponentBound = 1.25;
    // The look-up function was fetched before the changes. Calling it again is enough to see them,
    // but a result already returned is a copy and keeps its old values.
    const RandomInputSource source = lookup();
    EXPECT_EQ(source.evaluator, config.g_inhomogeneousFunctionEvaluatorPtr.get());
    EXPECT_EQ(source.maxX, 6.5);
    EXPECT_EQ(source.coordinateCount, 2);
    EXPECT_EQ(source.exponentBound, 1.25);
  }
  // The deleted record leaves no look-up behind.
  EXPECT_EQ(randomInputLookup(), nullptr);
}
