#include "stats/phystatistics.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

StatisticsLayout twoSubConfigs(bool errorAnalysis) {
  StatisticsLayout layout;
  layout.errorAnalysis = errorAnalysis;
  SubConfigStatisticsLayout a;
  a.physicsT = pt_SL;
  a.numDivBasePhyFldStat = 1;
  a.statisticsFields = {"Disp", "Vel"};
  a.hasPostSolAnalysis = true;
  a.conservedFields = {"Mom", "Ene"};
  a.intTermNames = {"err"};
  a.derivedTermNames = {"res", "div"};
  SubConfigStatisticsLayout b;
  b.physicsT = pt_EM;
  b.statisticsFields = {"E"};
  b.hasPostSolAnalysis = true;
  b.conservedFields = {"B"};
  layout.subConfigs = {a, b};
  return layout;
}

void setTimes(RunTimer& t, double base) {
  for (int c = 0; c < 7; ++c) t.times[c] = base + c;
}

gLoc patchAt(std::int64_t id) {
  gLoc l;
  l.ids = {id};
  l.crd = {0.5, 1.0};
  return l;
}

const ExtrmmStatItem& entry(PhyStatistics& s, int group, int index) {
  return s.patchStatistics.getGroup(group).getItem(index);
}

} // namespace

TEST(PhyStatisticsTest, LayoutOfADescribedConfiguration) {
  PhyStatistics stats;
  ASSERT_EQ(stats.elementSummaryTerms.size(), 9u);
  EXPECT_EQ(stats.elementSummaryTerms[4].first, 4); // SQuality
  EXPECT_EQ(stats.elementSummaryTerms[4].second.value, val_max);
  EXPECT_EQ(stats.elementSummaryTerms[8].first, 6); // pMaxPolyOrder
  EXPECT_EQ(stats.elementSummaryTerms[8].second.value, val_min);
  EXPECT_EQ(stats.elementSummaryTerms[8].second.state, slv_accepted);

  stats.initialize(twoSubConfigs(true));
  ASSERT_EQ(stats.patchStatistics.groups.size(), 2u);
  EXPECT_EQ(stats.patchStatistics.name, "patchStatistics");
  EXPECT_EQ(entry(stats, 0, 10).name, "NDof");
  EXPECT_EQ(stats.patchStatistics.getGroup(1).items.size(), 20u);
  EXPECT_EQ(entry(stats, 1, 19).rejected.name, "TpostSolutionPCEvaluation_rejected");
  ASSERT_EQ(stats.elementStatistics.items.size(), 7u);
  EXPECT_EQ(stats.elementStatistics.items[6].name, "pMaxPolyOrder");

  EXPECT_EQ(stats.physicsFldsStatisticsNames,
            std::vector<std::string>({"physicsFldsStatistics0_SL", ""}));
  ASSERT_EQ(stats.physicsFldsStatistics[0].items.size(), 2u);
  EXPECT_EQ(stats.physicsFldsStatistics[0].items[1].name, "Vel");
  EXPECT_TRUE(stats.physicsFldsStatistics[1].items.empty());
  EXPECT_TRUE(stats.physicsFldsStatistics[1].name.empty());

  ASSERT_EQ(stats.intTermStatistics.size(), 2u);
  const ExtrmmStatTable& derived = stats.derivedTermStatistics[0];
  EXPECT_EQ(derived.name, "SL");
  ASSERT_EQ(derived.groups.size(), 2u);
  EXPECT_EQ(derived.groups[1].name, "Ene");
  ASSERT_EQ(derived.groups[1].items.size(), 2u);
  EXPECT_EQ(derived.groups[1].items[1].name, "div_Ene");
  EXPECT_EQ(stats.intTermStatistics[0].groups[0].items[0].name, "err_Mom");
  EXPECT_EQ(stats.intTermStatistics[1].groups[0].name, "B");
  EXPECT_TRUE(stats.intTermStatistics[1].groups[0].items.empty());

  PhyStatistics noAnalysis;
  noAnalysis.initialize(twoSubConfigs(false));
  EXPECT_TRUE(noAnalysis.intTermStatistics.empty());
  EXPECT_TRUE(noAnalysis.derivedTermStatistics.empty());
}

TEST(PhyStatisticsTest, OneSolveWithThreeIterations) {
  PhyStatistics stats;
  stats.initialize(StatisticsLayout());
  PhyPatchStatistics rec;
  rec.startPhysics();
  rec.measureInitialize();
  rec.startSolve();
  for (int i = 0; i < 3; ++i) {
    rec.startIteration();
    rec.switchIterationPhase();
    EXPECT_EQ(rec.measureIteration().numComponents(), 7);
  }
  rec.startSolveTimer();
  rec.measureSolveTimer();
  rec.startOutput();
  rec.measureOutput();
  // Known intervals in place of the measured ones.
  for (int i = 0; i < 3; ++i) {
    setTimes(rec.iterationAssemblyTimers[0][i], 10.0 * (i + 1));
    setTimes(rec.iterationSolveTimers[0][i], 100.0 * (i + 1));
  }
  setTimes(rec.solveTimers[0], 0.25);
  rec.cellKindCounts(0) = 4;
  rec.cellKindOrderSums(0) = 10;
  rec.cellKindOrderSums(2) = 7; // no cells of that kind: left as it is
  rec.cellKindQdPoints(0) = 12;

  stats.updatePatchStatistics(rec, patchAt(5000000000LL), 1);
  EXPECT_EQ(entry(stats, 0, PhyStatistics::pn_NSolution).accepted.getSum(0), 1.0);
  EXPECT_EQ(entry(stats, 0, PhyStatistics::pn_NIteration).accepted.getSum(0), 3.0);
  const ExtrmmStat& order = entry(stats, 0, PhyStatistics::pn_NInCellOrderDiffKinds).solved;
  EXPECT_EQ(order.getSum(0), 2.5);
  EXPECT_EQ(order.getSum(1), 0.0);
  EXPECT_EQ(order.getSum(2), 7.0);
  EXPECT_EQ(entry(stats, 0, PhyStatistics::pn_NInCellDofDiffKinds).solved.getSum(0), 12.0);

  EXPECT_EQ(entry(stats, 1, PhyStatistics::pt_TOneAssembly).solved.count, 3);
  EXPECT_EQ(entry(stats, 1, PhyStatistics::pt_TOneLUSolveConvergenceCheck).solved.count, 3);
  EXPECT_EQ(entry(stats, 1, PhyStatistics::pt_TOnePostSol).solved.count, 1);
  // The never-started assembly timer holds exactly the sum of its iterations: 10+20+30 (+3 c).
  const ExtrmmStat& assembly = entry(stats, 1, PhyStatistics::pt_TAssembly).accepted;
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(assembly.getSum(c), 60.0 + 3 * c) << c;
    EXPECT_EQ(entry(stats, 1, PhyStatistics::pt_TLUSolveConvergenceCheck).accepted.getSum(c),
              600.0 + 3 * c);
    EXPECT_EQ(entry(stats, 1, PhyStatistics::pt_TPostSol).accepted.getSum(c), 0.25 + c);
  }
  EXPECT_EQ(entry(stats, 1, PhyStatistics::pt_TAllPhysics).solved.count, 1);
  EXPECT_EQ(entry(stats, 1, 19).solved.count, 1);
  EXPECT_EQ(entry(stats, 1, PhyStatistics::pt_TAllPhysics).solved.maxLocs[0].ids[0],
            5000000000LL);

  rec.reset();
  EXPECT_TRUE(rec.solveTimers.empty());
  EXPECT_EQ(rec.cellKindCounts(0), 0.0);
}

TEST(PhyStatisticsTest, RejectedPatchesStayOutOfAccepted) {
  PhyStatistics stats;
  stats.initialize(StatisticsLayout());
  PhyPatchStatistics rec;
  rec.startPhysics();
  rec.startSolve();
  stats.updatePatchStatistics(rec, patchAt(1), 0);
  for (int g = 0; g < 2; ++g) {
    for (const ExtrmmStatItem& item : stats.patchStatistics.getGroup(g).items) {
      if (g == 1 && (item.name == "TOneAssembly" || item.name == "TOneLUSolveConvergenceCheck"))
        continue; // no iterations
      if (g == 0 && (item.name.rfind("NElement", 0) == 0 || item.name == "NActiveCell" ||
                     item.name == "NInCell" || item.name == "NInCellBase" || item.name == "NDof"))
        continue; // fed by the patch solve
      EXPECT_EQ(item.solved.count, 1) << item.name;
      EXPECT_EQ(item.rejected.count, 1) << item.name;
      EXPECT_EQ(item.accepted.count, 0) << item.name;
    }
  }
}

TEST(PhyStatisticsTest, SetUpOfAFreshStartAndOfARestart) {
  PhyStatistics stats;
  StatisticsLayout fresh = twoSubConfigs(false);
  stats.setup(fresh);
  EXPECT_EQ(stats.description, &fresh);
  EXPECT_EQ(stats.patchStatistics.groups.size(), 2u);
  EXPECT_EQ(stats.privatePhysicsFiles.size(), 2u);
  EXPECT_FALSE(stats.privatePhysicsFiles[1].is_open());
  // A restart without any snapshot in the output folder has nothing to continue from.
  PhyStatistics restarted;
  StatisticsLayout restart = twoSubConfigs(false);
  restart.restartSelect = true;
  EXPECT_EQ(qbtest::stopMessageOf([&] { restarted.setup(restart); }),
            "not even the first restart files exist\n");
}

TEST(PhyStatisticsTest, FoldingWithoutALayoutStops) {
  PhyStatistics stats;
  PhyPatchStatistics rec;
  QB_EXPECT_FATAL(stats.updatePatchStatistics(rec, gLoc(), 1), "run statistics are not laid out");
}

// ---- sampled split timers ----

namespace {

constexpr int kThread = 3, kSteady = 1, kRealCPU = 4, kUserCPU = 5, kSystemCPU = 6;

// A reading that lies the given seconds on every clock after the zero reading.
RunTimerStamps stampsAt(const std::array<double, kRunTimerClockCount>& seconds) {
  RunTimerStamps now{};
  for (int c = 0; c < kRunTimerClockCount; ++c)
    now[c] = static_cast<std::int64_t>(seconds[c] * 1e9);
  return now;
}

std::array<double, kRunTimerClockCount> allClocks(double seconds) {
  std::array<double, kRunTimerClockCount> s{};
  s.fill(seconds);
  return s;
}

// A patch after the sampled one: its assembly pass, of the given seconds on every clock, is not
// measured but shared out.
void unsampledAssemblyPass(PhyPatchStatistics& patch, double seconds) {
  patch.startPhysics();
  ASSERT_FALSE(patch.splitsSampled);
  patch.beginSplitPass(spk_Assembly);
  EXPECT_FALSE(patch.cellTimersOn);
  patch.endSplitPass(spk_Assembly, RunTimerStamps{}, stampsAt(allClocks(seconds)));
}

// Index of a patch timer in kSplitTimers.
int splitIndexOf(int timer) {
  for (int i = 0; i < kNumSplitTimers; ++i)
    if (kSplitTimers[i] == timer) return i;
  return -1;
}

}  // namespace

// The shares are the split times over the pass times, clock by clock; a process clock that did
// not advance takes the share of its stand-in (steady for real time, thread for user and system
// time), and 0 when that did not advance either.
TEST(SplitTimerSharesTest, PartOfThePassTimeClockByClockWithStandIns) {
  SplitPassSums sums;
  sums.total = {8.0, 4.0, 4.0, 2.0, 0.0, 0.0, 0.01};
  const int value = splitIndexOf(7), element = splitIndexOf(8);
  sums.split[value] = {2.0, 1.0, 3.0, 0.5, 0.0, 0.0, 0.01};
  sums.split[element] = {4.0, 2.0, 0.0, 1.0, 0.0, 0.0, 0.0};
  SplitShares shares = splitSharesOf(sums);
  const std::array<double, kRunTimerClockCount> valueShares{0.25, 0.25, 0.75, 0.25,
                                                            0.25, 0.25, 1.0};
  const std::array<double, kRunTimerClockCount> elementShares{0.5, 0.5, 0.0, 0.5, 0.5, 0.5, 0.0};
  for (int c = 0; c < kRunTimerClockCount; ++c) {
    SCOPED_TRACE(c);
    EXPECT_DOUBLE_EQ(shares[value][c], valueShares[c]);
    EXPECT_DOUBLE_EQ(shares[element][c], elementShares[c]);
    EXPECT_EQ(shares[splitIndexOf(15)][c], 0.0);
  }
  // Neither the clock nor its stand-in advanced: no share.
  sums.total[kThread] = 0.0;
  shares = splitSharesOf(sums);
  EXPECT_EQ(shares[value][kThread], 0.0);
  EXPECT_EQ(shares[value][kUserCPU], 0.0);
  EXPECT_DOUBLE_EQ(shares[value][kRealCPU], 0.25);
  EXPECT_DOUBLE_EQ(shares[value][kSystemCPU], 1.0);
}

// The kinds of pass that run split timers.
TEST(SplitTimerSharesTest, PassKindsOfTheStages) {
  const struct {
    int stage;
    bool preparationOnly;
    int kind;
  } cases[] = {{0, false, -1}, {1, false, spk_PreAssembly}, {2, false, spk_Assembly},
               {3, false, spk_PostSol}, {4, false, -1}, {0, true, -1},
               {1, true, spk_PreAssemblyPreparation}, {2, true, spk_AssemblyPreparation},
               {3, true, -1}, {4, true, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(splitPassKind(c.stage, c.preparationOnly), c.kind)
        << c.stage << " " << c.preparationOnly;
}

// One patch in 32 measures its split timers, counted over the patches the run starts; a new run
// counts afresh and knows no shares.
TEST(SplitTimerSamplingTest, OnePatchInThirtyTwoFromTheFirstOfEachRun) {
  std::vector<int> sampled;
  for (int patch = 0; patch < 70; ++patch) {
    PhyPatchStatistics rec;
    rec.startPhysics();
    // Outside a stage pass the cells read no clock, sampled or not.
    EXPECT_FALSE(rec.cellTimersOn);
    if (rec.splitsSampled) sampled.push_back(patch);
  }
  EXPECT_EQ(sampled, (std::vector<int>{0, 32, 64}));
  splitTimerSampling().known[spk_Assembly] = true;
  resetRunState();
  EXPECT_EQ(splitTimerSampling().patchesStarted, 0);
  EXPECT_FALSE(splitTimerSampling().known[spk_Assembly]);
  PhyPatchStatistics rec;
  rec.startPhysics();
  EXPECT_TRUE(rec.splitsSampled);
}

// A measured patch gives the shares of its passes of a kind (all of them together); an unsampled
// patch reads no clock inside its passes and shares each pass's time out in those proportions,
// so that its split times add up to the same part of its pass time.
TEST(SplitTimerSamplingTest, UnsampledPatchesShareThePassTimeOutLikeTheLastMeasuredOne) {
  const RunTimerStamps zero{};
  PhyPatchStatistics measured;
  measured.startPhysics();
  ASSERT_TRUE(measured.splitsSampled);
  // Two assembly passes of 4 s and 6 s; the cells measured 1 s + 2 s of values, 2 s of element
  // terms and 5 s of interior cells.
  measured.beginSplitPass(spk_Assembly);
  EXPECT_TRUE(measured.cellTimersOn);
  for (int c = 0; c < kRunTimerClockCount; ++c) {
    measured.timers[7].times[c] = 1.0;
    measured.timers[9].times[c] = 2.0;
  }
  measured.endSplitPass(spk_Assembly, zero, stampsAt(allClocks(4.0)));
  measured.beginSplitPass(spk_Assembly);
  for (int c = 0; c < kRunTimerClockCount; ++c) {
    measured.timers[7].times[c] += 2.0;
    measured.timers[8].times[c] = 2.0;
    measured.timers[9].times[c] += 3.0;
  }
  measured.endSplitPass(spk_Assembly, zero, stampsAt(allClocks(6.0)));
  EXPECT_EQ(measured.splitPassTime(spk_Assembly), allClocks(10.0));
  ASSERT_TRUE(splitTimerSampling().known[spk_Assembly]);
  EXPECT_FALSE(splitTimerSampling().known[spk_PostSol]);

  for (int patch = 1; patch < kSplitSamplingPeriod; ++patch) {
    SCOPED_TRACE(patch);
    PhyPatchStatistics other;
    ASSERT_NO_FATAL_FAILURE(unsampledAssemblyPass(other, 20.0));
    EXPECT_FALSE(other.cellTimersOn);
    for (int c = 0; c < kRunTimerClockCount; ++c) {
      EXPECT_DOUBLE_EQ(other.timers[7].times[c], 6.0);   // 3 of 10
      EXPECT_DOUBLE_EQ(other.timers[8].times[c], 4.0);   // 2 of 10
      EXPECT_DOUBLE_EQ(other.timers[9].times[c], 10.0);  // 5 of 10
      for (int k : {10, 11, 12, 13, 15, 16}) EXPECT_EQ(other.timers[k].times[c], 0.0);
    }
    // A kind that no patch has measured yet is measured wherever it comes.
    other.beginSplitPass(spk_PostSol);
    EXPECT_EQ(other.cellTimersOn, patch == 1);
    if (other.cellTimersOn) other.timers[15].times[kSteady] = 0.5;
    other.endSplitPass(spk_PostSol, zero, stampsAt(allClocks(2.0)));
    EXPECT_FALSE(other.cellTimersOn);
    EXPECT_TRUE(splitTimerSampling().known[spk_PostSol]);
    // Measured on patch 1 on the steady clock alone, and later shared out: a quarter of the
    // pass's 2 s on every clock.
    EXPECT_DOUBLE_EQ(other.timers[15].times[kSteady], 0.5);
    EXPECT_DOUBLE_EQ(other.timers[15].times[kThread], 0.5);
    EXPECT_DOUBLE_EQ(other.timers[15].times[kUserCPU], 0.5);
  }
}

// The cells of a measured pass read the steady clock alone. At the pass's end each split timer
// gets the steady time they measured and, on every other clock, the pass's time on that clock in
// the steady clock's proportion, added to what it held before the pass; the next unsampled patch
// shares its pass out in the same proportions on every clock.
TEST(SplitTimerSamplingTest, AMeasuredPassCompletesTheOtherClocksInTheSteadyProportion) {
  resetRunState();
  const RunTimerStamps zero{};
  PhyPatchStatistics measured;
  measured.startPhysics();
  ASSERT_TRUE(measured.splitsSampled);
  measured.timers[7].times[kThread] = 7.0;  // from an earlier pass
  measured.beginSplitPass(spk_Assembly);
  ASSERT_TRUE(measured.cellTimersOn);
  measured.timers[7].times[kSteady] += 1.0;  // a quarter of the pass's 4 s
  measured.timers[12].times[kSteady] += 3.0;
  // The process clocks did not advance but the system CPU time by one tick.
  const std::array<double, kRunTimerClockCount> pass{8.0, 4.0, 4.0, 2.0, 0.0, 0.0, 0.01};
  measured.endSplitPass(spk_Assembly, zero, stampsAt(pass));
  EXPECT_FALSE(measured.cellTimersOn);
  const std::array<double, kRunTimerClockCount> values{2.0, 1.0, 1.0, 7.5, 0.0, 0.0, 0.0025};
  const std::array<double, kRunTimerClockCount> facets{6.0, 3.0, 3.0, 1.5, 0.0, 0.0, 0.0075};
  for (int c = 0; c < kRunTimerClockCount; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(measured.timers[7].times[c], values[c], 1e-12);
    EXPECT_NEAR(measured.timers[12].times[c], facets[c], 1e-12);
    EXPECT_EQ(measured.timers[8].times[c], 0.0);
  }

  PhyPatchStatistics other;
  ASSERT_NO_FATAL_FAILURE(unsampledAssemblyPass(other, 20.0));
  for (int c = 0; c < kRunTimerClockCount; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(other.timers[7].times[c], 5.0, 1e-12);
    EXPECT_NEAR(other.timers[12].times[c], 15.0, 1e-12);
  }
}

namespace {

// One patch's solve record: solves with the given iteration counts, each timer given the known
// times base + clock (as the solve would have measured them), then folded into stats.
void recordPatch(PhyStatistics& stats, PhyPatchStatistics& rec, const std::vector<int>& iterations,
                 double base, std::int64_t id) {
  rec.startPhysics();
  for (std::size_t s = 0; s < iterations.size(); ++s) {
    rec.startSolve();
    for (int i = 0; i < iterations[s]; ++i) {
      rec.startIteration();
      rec.switchIterationPhase();
      rec.measureIteration();
      setTimes(rec.iterationAssemblyTimers[s][static_cast<std::size_t>(i)], base + 10.0 * i);
      setTimes(rec.iterationSolveTimers[s][static_cast<std::size_t>(i)], base + 100.0 * i);
    }
    setTimes(rec.solveTimers[s], base + 0.5 * static_cast<double>(s));
  }
  stats.updatePatchStatistics(rec, patchAt(id), 1);
}

// Every sum and extreme of the patch table, in table order, but the whole-physics time: the
// update reads the clocks for it.
std::vector<double> tableValues(const PhyStatistics& stats) {
  std::vector<double> out;
  const auto& groups = stats.patchStatistics.groups;
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t i = 0; i < groups[g].items.size(); ++i) {
      if (g == 1 && i == static_cast<std::size_t>(PhyStatistics::pt_TAllPhysics)) continue;
      const ExtrmmStatItem& item = groups[g].items[i];
      for (const ExtrmmStat* s : {&item.solved, &item.accepted, &item.rejected}) {
        out.push_back(static_cast<double>(s->count));
        for (int c = 0; c < std::max(s->numComp, 0); ++c) {
          out.push_back(s->getSum(c));
          out.push_back(s->getExtreme(c, true));
          out.push_back(s->getExtreme(c, false));
        }
      }
    }
  return out;
}

} // namespace

// The timer lists of a reset record serve the next record: a new record on them starts as a
// new one does (timers at zero, unstarted) and gives the same statistics bit for bit, whatever
// shape the earlier record had.
TEST(PhyStatisticsTest, KeptSolveTimersGiveWhatNewOnesGive) {
  resetRunState();
  PhyStatistics fresh;
  fresh.initialize(StatisticsLayout());
  PhyPatchStatistics first;
  recordPatch(fresh, first, {2, 1}, 3.25, 7);

  resetRunState();
  PhyStatistics kept;
  kept.initialize(StatisticsLayout());
  {
    // An earlier patch of another shape, with other times, leaves its lists behind.
    PhyPatchStatistics earlier;
    recordPatch(kept, earlier, {4, 3, 1}, 91.0, 3);
    earlier.reset();
    EXPECT_TRUE(earlier.solveTimers.empty());
    EXPECT_TRUE(earlier.iterationAssemblyTimers.empty());
    EXPECT_TRUE(earlier.iterationSolveTimers.empty());
  }
  kept = PhyStatistics();
  kept.initialize(StatisticsLayout());
  {
    PhyPatchStatistics probe;
    probe.startPhysics();
    probe.startSolve();
    probe.startIteration();
    // A taken timer holds no earlier time and no earlier start.
    for (const RunTimer* t : {&probe.solveTimers[0], &probe.iterationSolveTimers[0][0]}) {
      for (int c = 0; c < 7; ++c) EXPECT_EQ(t->times(c), 0.0) << c;
      EXPECT_EQ(t->startStamps, RunTimerStamps{});
    }
    probe.reset();
  }
  PhyPatchStatistics second;
  recordPatch(kept, second, {2, 1}, 3.25, 7);

  ASSERT_EQ(second.solveTimers.size(), first.solveTimers.size());
  for (std::size_t s = 0; s < first.solveTimers.size(); ++s) {
    ASSERT_EQ(second.iterationSolveTimers[s].size(), first.iterationSolveTimers[s].size());
    ASSERT_EQ(second.iterationAssemblyTimers[s].size(), first.iterationAssemblyTimers[s].size());
  }
  const std::vector<double> a = tableValues(fresh);
  const std::vector<double> b = tableValues(kept);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(first.timers[2].times(c), second.timers[2].times(c)) << c;
    EXPECT_EQ(first.timers[3].times(c), second.timers[3].times(c)) << c;
    EXPECT_EQ(first.timers[4].times(c), second.timers[4].times(c)) << c;
  }
  resetRunState();
}

// Once a record of its shape was reset, a patch's solve and iteration timers allocate nothing.
TEST(PhyStatisticsTest, WarmSolveAndIterationTimersAllocateNothing) {
  resetRunState();
  PhyStatistics stats;
  stats.initialize(StatisticsLayout());
  {
    PhyPatchStatistics earlier;
    recordPatch(stats, earlier, {3, 2}, 1.0, 1);
    earlier.reset();
  }
  PhyPatchStatistics rec;
  const qbtest::AllocationWatch watch;
  rec.startPhysics();
  for (int s = 0; s < 2; ++s) {
    rec.startSolve();
    for (int i = 0; i < 2; ++i) {
      rec.startIteration();
      rec.switchIterationPhase();
      rec.measureIteration();
    }
    rec.startSolveTimer();
    rec.measureSolveTimer();
  }
  rec.reset();
  EXPECT_EQ(watch.count(), 0u);
  resetRunState();
}
