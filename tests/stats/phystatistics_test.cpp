#include "stats/phystatistics.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
