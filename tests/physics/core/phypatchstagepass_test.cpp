// One stage pass of a patch: the elements' opening hooks, the integration cells chosen by kind,
// their preparation and timers, and the patch's closing step, on the two-triangle patch of the
// test doubles.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/core/patchsystemdoubles.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::SystemPatch;
using qbtest::systemModel;

namespace {

using Log = std::vector<std::string>;

// Clock order of a run timer.
constexpr int kSteadyClock = 1, kThreadClock = 3;

double largestClock(const RunTimer& timer) {
  double m = 0.0;
  for (int k = 0; k < timer.times.numComponents(); ++k) m = std::max(m, timer.times[k]);
  return m;
}

// A patch whose element 0 has a linear interior cell, element 1 a nonlinear one, and the facet
// between them is linear; cells listed in that creation order.
struct StagePatch : SystemPatch {
  explicit StagePatch(int p = 1) : SystemPatch(p) {
    addInterior(0, false);
    addInterior(1, true);
    addCouplingFacet(false);
    finishCells();
    systemModel().kind = {qbtest::ResidualKind::Linear, qbtest::ResidualKind::Linear};
    for (int e = 0; e < 2; ++e) {
      systemModel().A.push_back(qbtest::chosenMatrix(dofs(e), e));
      systemModel().b.push_back(qbtest::chosenVector(dofs(e), e));
    }
    for (auto& row : systemModel().M)
      for (auto& block : row) block = Eigen::MatrixXd::Identity(dofs(0), dofs(1));
    sizeSystems();
  }
  // The log without the per-point entries of one cell collapsed: each run of equal entries once.
  static Log runs(const Log& log) {
    Log out;
    for (const std::string& s : log)
      if (out.empty() || out.back() != s) out.push_back(s);
    return out;
  }
};

}  // namespace

// The computation type chooses the cells: 0 the linear ones, 1 the nonlinear ones, 2 all of them
// in creation order; the elements' opening hooks run before the cells and the closing hooks after.
TEST(PatchStagePass, ComputationTypeChoosesTheCellsBetweenTheElementHooks) {
  struct Case {
    int compT;
    Log expected;
  };
  const Case cases[] = {
      {0, {"begin Assembly e0", "begin Assembly e1", "cell e0", "facet", "end Assembly e0",
           "end Assembly e1"}},
      {1, {"begin Assembly e0", "begin Assembly e1", "cell e1", "end Assembly e0",
           "end Assembly e1"}},
      {2, {"begin Assembly e0", "begin Assembly e1", "cell e0", "cell e1", "facet",
           "end Assembly e0", "end Assembly e1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("computation type " + std::to_string(c.compT));
    StagePatch s;
    s.patch().elementPreStageFlags[intSAssembly] = 1;
    s.patch().elementPostStageFlags[intSAssembly] = 1;
    EXPECT_TRUE(s.patch().computeStage(intSAssembly, c.compT, false));
    EXPECT_EQ(StagePatch::runs(systemModel().log), c.expected);
    // Each kind lands in its own system.
    const bool linear = c.compT != 1, nonlinear = c.compT != 0;
    EXPECT_EQ(s.patch().stiffness_lin.triplets.empty(), !linear);
    EXPECT_EQ(s.patch().stiffness.triplets.empty(), !nonlinear);
  }
}

TEST(PatchStagePass, HookAndCellFailures) {
  // An opening hook that fails stops the pass before any cell and any later element.
  {
    StagePatch s;
    s.patch().elementPreStageFlags[intSAssembly] = 1;
    s.patch().elementPostStageFlags[intSAssembly] = 1;
    systemModel().failingBegin = 0;
    EXPECT_FALSE(s.patch().computeStage(intSAssembly, 2, false));
    EXPECT_EQ(systemModel().log, Log({"begin Assembly e0"}));
  }
  // A closing hook that fails stops the closing step at that element, but not the pass.
  {
    StagePatch s;
    s.patch().elementPostStageFlags[intSAssembly] = 1;
    systemModel().failingEnd = 0;
    EXPECT_TRUE(s.patch().computeStage(intSAssembly, 2, false));
    EXPECT_EQ(StagePatch::runs(systemModel().log),
              Log({"cell e0", "cell e1", "facet", "end Assembly e0"}));
    // Called directly, the closing hooks report the failure.
    systemModel().log.clear();
    EXPECT_FALSE(s.patch().runElementPostStageHooks(intSAssembly));
    EXPECT_EQ(systemModel().log, Log({"end Assembly e0"}));
  }
  // A cell whose point values fail fails the pass at once: no later cell, no closing step.
  {
    StagePatch s;
    s.patch().elementPostStageFlags[intSAssembly] = 1;
    systemModel().integrandAnswer = false;
    EXPECT_FALSE(s.patch().computeStage(intSAssembly, 2, false));
    EXPECT_TRUE(systemModel().log.empty());
  }
}

// Switches that are off: no hooks, no cells; the closing step still runs.
TEST(PatchStagePass, SwitchesOffSkipTheirPart) {
  StagePatch s;
  s.patch().intCellStageFlags[intSAssembly] = 0;
  s.patch().elementPostStageFlags[intSAssembly] = 1;
  EXPECT_TRUE(s.patch().computeStage(intSAssembly, 2, false));
  EXPECT_EQ(systemModel().log, Log({"end Assembly e0", "end Assembly e1"}));
  systemModel().log.clear();
  EXPECT_TRUE(s.patch().runElementPreStageHooks(intSAssembly));
  EXPECT_TRUE(s.patch().runElementPostStageHooks(intSPreAssembly));
  EXPECT_TRUE(systemModel().log.empty());
  // With the flag of another stage set, that stage's hooks run on every element in order.
  s.patch().elementPreStageFlags[intSPostSol] = 1;
  EXPECT_TRUE(s.patch().runElementPreStageHooks(intSPostSol));
  EXPECT_EQ(systemModel().log, Log({"begin PostSol e0", "begin PostSol e1"}));
}

// The preparation gives the cells their quadrature: an unprepared cell has no points and adds
// nothing; asked to prepare, the pass prepares every cell first and accumulates timer 6 (not 14).
TEST(PatchStagePass, PreparationBeforeTheCellsAndItsTimer) {
  for (const bool prepare : {false, true}) {
    SCOPED_TRACE(prepare ? "prepared by the pass" : "not prepared");
    SystemPatch s;
    s.addInterior(0, true, /*prepare=*/false);
    s.finishCells();
    systemModel().kind = {qbtest::ResidualKind::Linear, qbtest::ResidualKind::Linear};
    systemModel().A = {qbtest::chosenMatrix(s.dofs(0), 0), qbtest::chosenMatrix(s.dofs(1), 1)};
    systemModel().b = {qbtest::chosenVector(s.dofs(0), 0), qbtest::chosenVector(s.dofs(1), 1)};
    s.sizeSystems();
    PhyPatchStatistics& stats = s.patch().patchStats;
    EXPECT_TRUE(s.patch().computeStage(intSAssembly, 1, prepare));
    const bool evaluated = std::count(systemModel().log.begin(), systemModel().log.end(),
                                      std::string("cell e0")) > 0;
    EXPECT_EQ(evaluated, prepare);
    EXPECT_EQ(largestClock(stats.timers[6]) > 0.0, prepare);
    EXPECT_EQ(largestClock(stats.timers[14]), 0.0);
    // The evaluation of an Assembly pass goes to timers 7 and 8.
    EXPECT_EQ(largestClock(stats.timers[8]) > 0.0, prepare);
  }
  SystemPatch s;
  s.addInterior(0, true, false);
  EXPECT_TRUE(s.patch().prepareIntCellsForStage(intSPostSol));
  EXPECT_GT(largestClock(s.patch().patchStats.timers[14]), 0.0);
  EXPECT_EQ(largestClock(s.patch().patchStats.timers[6]), 0.0);
}

// Every patch reads the run-timer clocks where an assembly pass begins and ends only, whatever
// the number of points. A patch that measures its split timers also reads the steady clock for
// every cell and point of the pass; the other patches read none and share the pass's time out in
// the measured patch's proportions.
TEST(PatchStagePass, UnsampledPatchesReadTheClocksOnlyAtThePassEnds) {
  for (const int p : {1, 3}) {
    SCOPED_TRACE("order " + std::to_string(p));
    resetRunState();
    StagePatch s(p);
    PhyPatchStatistics& stats = s.patch().patchStats;
    int points = 0;
    for (const auto& cell : s.patch().phyIntsBase) points += cell->intNumQuadsTotal;
    ASSERT_GT(points, 0);

    // The cells' preparation in the fixture timed them already.
    stats.reset();
    stats.startPhysics();
    ASSERT_TRUE(stats.splitsSampled);
    std::uint64_t before = runTimerClockReadings();
    std::uint64_t steadyBefore = steadyClockReadings();
    ASSERT_TRUE(s.patch().computeStage(intSAssembly, 2, false));
    EXPECT_EQ(runTimerClockReadings() - before, 2u);
    // On the steady clock: three per cell (its kind's timer, and where its first point's values
    // begin) and two per point (where its values end and its element terms end).
    EXPECT_EQ(steadyClockReadings() - steadyBefore,
              3u * s.patch().phyIntsBase.size() + 2u * points);
    const std::array<double, kRunTimerClockCount> measuredPass = stats.splitPassTime(spk_Assembly);
    RunTimer values = stats.timers[7], elements = stats.timers[8], interiors = stats.timers[9];
    for (int c = 0; c < 4; ++c) {
      double cells = 0.0;
      for (int k = 9; k <= 13; ++k) cells += stats.timers[k].times[c];
      EXPECT_LE(values.times[c] + elements.times[c], cells);
      EXPECT_LE(cells, measuredPass[c]);
    }
    // The thread clock's split is the pass's thread time in the steady clock's proportion.
    ASSERT_GT(measuredPass[kSteadyClock], 0.0);
    EXPECT_NEAR(values.times[kThreadClock],
                measuredPass[kThreadClock] * values.times[kSteadyClock] / measuredPass[kSteadyClock],
                1e-12 * measuredPass[kThreadClock]);

    stats.reset();
    stats.startPhysics();
    ASSERT_FALSE(stats.splitsSampled);
    before = runTimerClockReadings();
    steadyBefore = steadyClockReadings();
    ASSERT_TRUE(s.patch().computeStage(intSAssembly, 2, false));
    EXPECT_EQ(runTimerClockReadings() - before, 2u);
    EXPECT_EQ(steadyClockReadings(), steadyBefore);
    // The same patch gives the same system: no cell was skipped.
    EXPECT_EQ(StagePatch::runs(systemModel().log).size(), 6u);
    const std::array<double, kRunTimerClockCount> pass = stats.splitPassTime(spk_Assembly);
    // The fine clocks (calendar, steady, high resolution, thread) always advance over a pass.
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE("clock " + std::to_string(c));
      ASSERT_GT(measuredPass[c], 0.0);
      const double scale = pass[c] / measuredPass[c];
      EXPECT_NEAR(stats.timers[7].times[c], values.times[c] * scale, 1e-12 * pass[c]);
      EXPECT_NEAR(stats.timers[8].times[c], elements.times[c] * scale, 1e-12 * pass[c]);
      EXPECT_NEAR(stats.timers[9].times[c], interiors.times[c] * scale, 1e-12 * pass[c]);
      EXPECT_EQ(stats.timers[15].times[c], 0.0);
    }
  }
}

TEST(PatchStagePassDeathTest, UnknownComputationType) {
  StagePatch s;
  QB_EXPECT_FATAL(s.patch().computeStage(intSAssembly, 3, false), "unknown computation type\n");
}
