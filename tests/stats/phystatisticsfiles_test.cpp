/*
 * Drives a statistics record through its text files: fills it with known numbers, writes snapshots
 * or summaries, then compares the text or reads a snapshot back into a second record. The shared
 * helpers build a two-part run description, fold patches with predictable counts and compare
 * accumulators, so each test states only what differs. Paths are relative and the snapshot tests
 * work in a folder named out, which they create before writing because the writers stop when the
 * folder is missing. A filled record keeps reading the layout it was set up from, so that layout
 * has to outlive it. Timer readings vary between runs, so texts are compared only around them.
 */
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/phystatistics.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// The name of the physics-field statistics file of the solid sub-configuration 0.
std::string solidFieldsName() {
  // physicsTName hands the name back through its second argument. The digit 0 in the result is
  // fixed text, so this name fits sub-configuration 0 alone.
  std::string solid;
  physicsTName(pt_SL, solid);
  return "physicsFldsStatistics0_" + solid;
}

// An order-0 tensor has a single component and no index, hence the empty parentheses on the write;
// the order is set before the value goes in.
vTensor<double> scalar(double value) {
  vTensor<double> v;
  v.setOrderType(0, tenFULL);
  v() = value;
  return v;
}

// The dimension is fixed at 5 while the loop follows the list without checking its length, so a
// caller must not pass more than five values. The callers here pass exactly five.
vTensor<double> vector5(std::initializer_list<double> values) {
  vTensor<double> v;
  v.setOrderDimType(1, 5, tenFULL);
  int i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

// The location carries one id and two coordinates, in the order position, time. The summaries
// print the coordinates in this order, so swapping them would break the expected texts.
gLoc locationOf(std::int64_t id, double x, double t) {
  gLoc l;
  l.ids = {id};
  l.crd = {x, t};
  return l;
}

// Sub-configuration 0: solid with physics-field statistics and a term summary; 1: EM without
// physics-field statistics, whose term statistics are kept but not summarised.
StatisticsLayout describedRun(bool errorAnalysis) {
  StatisticsLayout layout;
  layout.errorAnalysis = errorAnalysis;
  layout.outputPrefix = "run";
  layout.outputDirectory = "out";
  // With an interval of 2, snapshots of serials 2, 4, 6 are the ones an automatic restart can
  // probe, and a patch count of 3 falls between two of them.
  layout.statisticsInterval = 2;
  // A non-zero level, so that a restarted layout which begins at 0 shows whether the level really
  // came from the file.
  layout.maxElementLevel = 7;
  SubConfigStatisticsLayout a;
  a.physicsT = pt_SL;
  // Any test that needs this sub-configuration without physics-field statistics sets this value to
  // 0 again.
  a.numDivBasePhyFldStat = 1;
  a.statisticsFields = {"Disp", "Vel"};
  a.hasPostSolAnalysis = 1;
  a.conservedFields = {"Mom"};
  // Item names join term and conserved field with an underscore: "err" and "Mom" give err_Mom,
  // "ratio" and "Mom" give ratio_Mom. The expected texts rely on this.
  a.intTermNames = {"err"};
  a.derivedTermNames = {"ratio"};
  a.nFieldsForTerm = 1;
  TermSummaryLayout err;
  err.tolerances = {"{ T 0.25 }"};
  // The order of the requests is the order of the numbered summary terms: the accepted sum becomes
  // term 0 and the solved maximum term 1.
  err.requests = {StatRequest{slv_accepted, val_sum}, StatRequest{slv_solved, val_max}};
  TermSummaryLayout ratio;
  ratio.tolerances = {"{ T 2 }"};
  ratio.requests = {StatRequest{slv_solved, val_count}};
  // The summaries are matched to the term names by position, so this list and intTermNames must
  // stay the same length and order.
  a.intTermSummaries = {err};
  a.derivedTermSummaries = {ratio};
  SubConfigStatisticsLayout b;
  b.physicsT = pt_EM;
  b.hasPostSolAnalysis = 2;
  b.conservedFields = {"B"};
  b.intTermNames = {"err"};
  layout.subConfigs = {a, b};
  return layout;
}

// A record set up from describedRun, as the run configuration sets it up (fresh start).
struct RunRecord {
  // The record keeps a pointer to this layout, as the restart test confirms for setup. Declaring
  // layout first makes it live longer than stats. A copy of the struct would still point to the
  // layout of the original, so use each object in place.
  StatisticsLayout layout;
  PhyStatistics stats;
  explicit RunRecord(bool errorAnalysis) : layout(describedRun(errorAnalysis)) {
    stats.setup(layout);
  }
};

// One patch folded in the way the patch solve folds it: its numbers, then its timers.
void foldPatch(PhyStatistics& stats, std::int64_t id, int elements, int solves, int iterations,
               int accepted) {
  // The time 1/3 + id has no exact binary or short decimal form, so a file written with too few
  // digits fails the bitwise comparison after a restart. Each id also gets its own place: id 2
  // lies at x = 0.5.
  const gLoc loc = locationOf(id, 0.25 * static_cast<double>(id), 1.0 / 3.0 + id);
  ExtrmmStatGroup& numbers = stats.patchStatistics.getGroup(0);
  numbers.update(PhyStatistics::pn_NElement, scalar(elements), loc, accepted);
  numbers.update(PhyStatistics::pn_NElementBase, scalar(elements), loc, accepted);
  numbers.update(PhyStatistics::pn_NActiveCell, scalar(elements + 1), loc, accepted);
  // Four integration cells for each element: patches of 3 and 2 elements give 12 and 8, the sum of
  // 20 in the patch summary.
  numbers.update(PhyStatistics::pn_NInCell, scalar(4 * elements), loc, accepted);
  numbers.update(PhyStatistics::pn_NInCellBase, scalar(4 * elements), loc, accepted);
  // The added 0.1 makes the value inexact in binary, which again puts the written precision to the
  // test.
  numbers.update(PhyStatistics::pn_NDof, scalar(10.0 * elements + 0.1), loc, accepted);
  PhyPatchStatistics record;
  // The five slots follow the kinds in the summary: Int, FInf, FOut, FInt, FBndry. Three elements
  // give 6 interior cells, 21 points and an order sum of 18, so the average order is 18 / 6 = 3.
  // The last two kinds stay at zero to exercise the average over no cells.
  record.cellKindCounts = vector5({2.0 * elements, 1, 1, 0, 0});
  record.cellKindQdPoints = vector5({7.0 * elements, 3, 3, 0, 0});
  record.cellKindOrderSums = vector5({6.0 * elements, 2, 2, 0, 0});
  for (int s = 0; s < solves; ++s) {
    record.startSolve();
    // The iterations are spread evenly and the first solve takes the remainder: 5 iterations in 2
    // solves run as 3 and 2. With no solves the outer loop is not entered, so the division by
    // solves is never reached.
    for (int k = 0; k < iterations / solves + (s == 0 ? iterations % solves : 0); ++k) {
      record.startIteration();
      record.switchIterationPhase();
      record.measureIteration();
    }
  }
  // This must come after the solve loop, since the record gathers its solve and iteration counts
  // there and is folded in as it stands now.
  stats.updatePatchStatistics(record, loc, accepted);
  for (int e = 0; e < elements; ++e) {
    const gLoc at = locationOf(id, e, 0.1 * e);
    // The value differs from entry to entry of one element, so mixed-up entries show in a
    // comparison. For id 1, element 2 and entry 1 it is 0.1 * 2 * 3 + 1 = 1.6.
    for (int entry = 0; entry < 7; ++entry)
      stats.elementStatistics.update(entry, scalar(0.1 * (entry + 1) * (e + 1) + id), at, accepted);
  }
}

// Needs a record set up with error analysis, because without it there are no term tables to index.
// The last argument of each update is 1 for accepted and 0 for rejected; either way the value also
// counts as solved.
void fillPhysicsAndTerms(PhyStatistics& stats) {
  ExtrmmStatGroup& fields = stats.physicsFldsStatistics[0];
  fields.update(0, scalar(1.0 / 7.0), locationOf(3, 0.5, 0.75), 1);
  fields.update(1, scalar(-2.5), locationOf(4, 0.5, 0.75), 0);
  // Two accepted values, 0.3 and 0.9, give the term summary its sum of 1.2.
  stats.intTermStatistics[0].update(0, 0, scalar(0.3), locationOf(3, 1, 2), 1);
  stats.intTermStatistics[0].update(0, 0, scalar(0.9), locationOf(4, 1, 2), 1);
  // A rejected value still counts as solved, so the solved count requested for this term comes out
  // as 1.
  stats.derivedTermStatistics[0].update(0, 0, scalar(1e-3), locationOf(5, 1, 2), 0);
  stats.intTermStatistics[1].update(0, 0, scalar(4.0), locationOf(6, 1, 2), 1);
}

bool exists(const std::string& path) { return fs::exists(path); }

// Every statistics file of "out/run" named base + middle + ".txt" exists.
void expectWritten(const std::vector<std::string>& bases, const std::string& middle) {
  for (const std::string& base : bases)
    EXPECT_TRUE(exists("out/run" + base + middle + ".txt")) << base << middle;
}

// Runs a writer against a string stream, so that a summary can be checked without touching the
// disk.
std::string textOf(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

// Accumulators equal as a restart must restore them: counts, sums, extremes and their locations
// bitwise; sums of squares come back from the written deviation.
void expectSameStat(const ExtrmmStat& a, const ExtrmmStat& b, const std::string& where) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the callers carry on
  // with the next accumulator.
  ASSERT_EQ(a.count, b.count) << where;
  ASSERT_EQ(a.name, b.name) << where;
  // An empty accumulator is compared by count and name alone; its component count and arrays are
  // left out, since nothing was folded into them.
  if (a.count == 0) return;
  ASSERT_EQ(a.numComp, b.numComp) << where;
  for (int i = 0; i < a.numComp; ++i) {
    EXPECT_EQ(a.sums[i], b.sums[i]) << where << " " << i;
    EXPECT_EQ(a.maxVals[i], b.maxVals[i]) << where << " " << i;
    EXPECT_EQ(a.minVals[i], b.minVals[i]) << where << " " << i;
    EXPECT_EQ(a.maxLocs[i].ids, b.maxLocs[i].ids) << where;
    EXPECT_EQ(a.maxLocs[i].crd, b.maxLocs[i].crd) << where;
    EXPECT_EQ(a.minLocs[i].ids, b.minLocs[i].ids) << where;
    EXPECT_EQ(a.minLocs[i].crd, b.minLocs[i].crd) << where;
    // The floor keeps the division defined when the sum of squares is zero: two zeros give 0 /
    // 1e-300 = 0 and pass, while a non-zero value against zero gives a huge ratio and fails.
    const double scale = std::max(std::fabs(a.sumSquares[i]), 1e-300);
    EXPECT_LE(std::fabs(a.sumSquares[i] - b.sumSquares[i]) / scale, 1e-12) << where << " " << i;
  }
}

void expectSameGroup(const ExtrmmStatGroup& a, const ExtrmmStatGroup& b) {
  ASSERT_EQ(a.name, b.name);
  // The sizes must agree before the loop starts, because it indexes both lists with the same
  // counter.
  ASSERT_EQ(a.items.size(), b.items.size()) << a.name;
  for (std::size_t k = 0; k < a.items.size(); ++k) {
    EXPECT_EQ(a.items[k].name, b.items[k].name);
    expectSameStat(a.items[k].solved, b.items[k].solved, a.items[k].solved.name);
    expectSameStat(a.items[k].accepted, b.items[k].accepted, a.items[k].accepted.name);
    expectSameStat(a.items[k].rejected, b.items[k].rejected, a.items[k].rejected.name);
  }
}

void expectSameTable(const ExtrmmStatTable& a, const ExtrmmStatTable& b) {
  ASSERT_EQ(a.name, b.name);
  ASSERT_EQ(a.groups.size(), b.groups.size()) << a.name;
  for (std::size_t g = 0; g < a.groups.size(); ++g) expectSameGroup(a.groups[g], b.groups[g]);
}

// Tokens of a text that a stream writes for a division by zero.
bool hasInfOrNan(const std::string& text) {
  // Splits at white space and compares whole tokens, so the letters inside a longer word do not
  // count. A value is found only if tabs, blanks or line ends set it apart from its neighbours.
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    for (const char* bad : {"inf", "-inf", "nan", "-nan"})
      if (token == bad) return true;
  }
  return false;
}

} // namespace

// ---- file names ----

TEST(StatisticsFileNames, SerialPrefixAndFolderMakeTheNames) {
  // A prefix of "*" means no prefix at all. shownFolder is the folder as it must appear in the
  // names, and middle is the serial padded to eight digits, or "Final" for -1.
  struct Case {
    int serial;
    std::string prefix, folder, shownFolder, middle, index;
  };
  const std::vector<Case> cases{
      {150, "*", "out", "out", "00000150", "out/Statistics__AllRun.txt"},
      {-1, "*", "out", "out", "Final", "out/Statistics__AllRun.txt"},
      {0, "run", "a/b", "a/b", "00000000", "a/b/runStatistics__AllRun.txt"},
      {-1, "run", "a/b", "a/b", "Final", "a/b/runStatistics__AllRun.txt"},
      // No folder is the working folder, not the root.
      {7, "run", "", ".", "00000007", "./runStatistics__AllRun.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.middle + " " + c.prefix);
    const std::string start = c.shownFolder + "/" + (c.prefix == "*" ? "" : c.prefix);
    StatisticsFileNames names;
    // The count goes in and comes out. At 1 or more it is taken as given, so two physics names are
    // made although this test writes no such files.
    int count = 2;
    EXPECT_FALSE(makeStatisticsFileNames(c.prefix, c.folder, c.serial, count, names));
    EXPECT_EQ(count, 2);
    // The index name carries no serial, so all snapshots of one prefix and folder share a single
    // index.
    EXPECT_EQ(names.restartIndex, c.index);
    EXPECT_EQ(names.patch, start + "StatisticsPatch" + c.middle + ".txt");
    EXPECT_EQ(names.patchSummary, start + "Statistics_SummaryPatch" + c.middle + ".txt");
    EXPECT_EQ(names.restart, start + "Statistics_Restart" + c.middle + ".txt");
    EXPECT_EQ(names.element, start + "StatisticsElement" + c.middle + ".txt");
    EXPECT_EQ(names.elementSummary, start + "Statistics_SummaryElement" + c.middle + ".txt");
    EXPECT_EQ(names.physics, (std::vector<std::string>{
                                 start + "StatisticsPhysics_0_" + c.middle + ".txt",
                                 start + "StatisticsPhysics_1_" + c.middle + ".txt"}));
    const std::string summary = start + "Statistics_SummaryPhysics_";
    EXPECT_EQ(names.physicsSummary,
              (std::vector<std::string>{summary + "0_" + c.middle + ".txt",
                                        summary + "1_" + c.middle + ".txt"}));
  }
}

TEST(StatisticsFileNames, ACountBelowOneIsProbedFromConsecutiveFiles) {
  fs::create_directory("out");
  for (const char* name :
       {"out/StatisticsPhysics_0_00000004.txt", "out/StatisticsPhysics_1_00000004.txt",
        "out/StatisticsPhysics_3_00000004.txt", "out/Statistics_Restart00000004.txt"})
    qbtest::writeFile(name, "x");
  StatisticsFileNames names;
  // Files 0 and 1 exist and 2 does not, so the probe ends with a count of 2 and never reaches file
  // 3.
  int count = 0;
  EXPECT_TRUE(makeStatisticsFileNames("*", "out", 4, count, names));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names.physics.size(), 2u);
  // A negative count is probed like zero. No file has serial 6, so the count becomes 0, and the
  // two names left in the reused object by the call before must be cleared.
  count = -3;
  EXPECT_FALSE(makeStatisticsFileNames("*", "out", 6, count, names));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(names.physics.empty());
}

// ---- which files a snapshot and the end of the run write ----

TEST(StatisticsFiles, SnapshotsAndTheEndWriteTheirFilesUnderTheirConditions) {
  fs::create_directory("out");
  RunRecord run(true);
  PhyStatistics& stats = run.stats;
  foldPatch(stats, 1, 3, 1, 2, 1);
  fillPhysicsAndTerms(stats);
  stats.writeRestart(150, 0.5);

  const std::vector<std::string> everyRun{"StatisticsPatch",   "Statistics_SummaryPatch",
                                          "Statistics_Restart", "StatisticsElement",
                                          "Statistics_SummaryElement"};
  const std::vector<std::string> subConfig0{"StatisticsPhysics_0_", "Statistics_SummaryPhysics_0_",
                                            solidFieldsName()};
  expectWritten(everyRun, "00000150");
  expectWritten(subConfig0, "00000150");
  // No physics-field statistics for sub-configuration 1; a post-solution flag of 2 keeps the term
  // file but has no summary.
  expectWritten({"StatisticsPhysics_1_"}, "00000150");
  EXPECT_FALSE(exists("out/runStatistics_SummaryPhysics_1_00000150.txt"));
  // The checks above prove only that files are present. Counting the folder shows that nothing
  // else was written, which requires out to be empty when the test starts.
  int written = 0;
  for (const auto& entry : fs::directory_iterator("out")) {
    (void)entry;
    ++written;
  }
  EXPECT_EQ(written, 10); // the nine above and the restart index
  EXPECT_EQ(qbtest::readFileOrEmpty("out/runStatistics__AllRun.txt"),
            "lastSerialNumber\t150\nmaxElementLevel\t7\n");
  EXPECT_EQ(stats.lastSerialNumber, 150);

  // Every snapshot rewrites the index; the end of the run does not.
  run.layout.maxElementLevel = 9;
  // The level was changed in the layout after setup, yet it reaches the file, because the record
  // reads the layout through its pointer when it writes.
  stats.writeRestart(300, 0.75);
  EXPECT_EQ(qbtest::readFileOrEmpty("out/runStatistics__AllRun.txt"),
            "lastSerialNumber\t300\nmaxElementLevel\t9\n");
  // Standard output is captured around this one call, so that the three progress messages can be
  // compared exactly and in order.
  testing::internal::CaptureStdout();
  stats.finalize(1.0);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said,
            "PhyStatistics start printing general data ...\n"
            "PhyStatistics closing private physics files ...\n"
            "PhyStatistics PostProcessPrivatePhysicsFiles ...\n");
  EXPECT_EQ(qbtest::readFileOrEmpty("out/runStatistics__AllRun.txt"),
            "lastSerialNumber\t300\nmaxElementLevel\t9\n");
  // The final snapshot has no serial of its own, so the last numbered one stays on record.
  EXPECT_EQ(stats.lastSerialNumber, 300);
  expectWritten(everyRun, "Final");
  expectWritten(subConfig0, "Final");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this string. The comparison stops before the first time, which differs
  // from run to run.
  EXPECT_EQ(qbtest::readFileOrEmpty("out/runStatistics_RestartFinal.txt")
                .rfind("maxElementLevel\t9\nnumClocks\t7\nclock: system\tsimTime: ", 0),
            0u);
}

TEST(StatisticsFiles, WithoutErrorAnalysisNoSubConfigurationFilesAreWritten) {
  fs::create_directory("out");
  RunRecord run(false);
  // The physics fields and terms are not filled here, since this record has no term tables that
  // could take them.
  foldPatch(run.stats, 1, 3, 1, 2, 1);
  run.stats.writeRestart(2, 0.5);
  EXPECT_TRUE(exists("out/runStatisticsPatch00000002.txt"));
  // The pass over the sub-configurations runs over the term tables, and there are none.
  EXPECT_FALSE(exists("out/runStatisticsPhysics_0_00000002.txt"));
  EXPECT_FALSE(exists("out/runStatistics_SummaryPhysics_0_00000002.txt"));
  EXPECT_FALSE(exists("out/run" + solidFieldsName() + "00000002.txt"));
}

TEST(StatisticsFiles, ProbedIndicesWithoutStatisticsAreSkippedNamingTheFile) {
  fs::create_directory("out");
  // Term files of an earlier run with three sub-configurations lie in the folder.
  for (int i = 0; i < 3; ++i)
    qbtest::writeFile("out/runStatisticsPhysics_" + std::to_string(i) + "_Final.txt", "old");
  StatisticsLayout layout = describedRun(false);
  // With a single sub-configuration, indices 1 and 2 found in the folder belong to nothing in this
  // record, and index 0 has no term table because error analysis is off. All three must be
  // skipped, each for its own reason.
  layout.subConfigs.resize(1);
  PhyStatistics stats;
  stats.setup(layout);
  foldPatch(stats, 1, 3, 1, 2, 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The record has no term tables, so the number of sub-configurations is probed from the files
  // lying in the folder, and the three old ones give 3.
  stats.finalize(1.0);
  testing::internal::GetCapturedStdout();
  const std::string notes = testing::internal::GetCapturedStderr();
  for (int i = 0; i < 3; ++i) {
    const std::string name = "out/runStatisticsPhysics_" + std::to_string(i) + "_Final.txt";
    EXPECT_NE(notes.find(name), std::string::npos) << notes;
    // Nothing was written over them.
    EXPECT_EQ(qbtest::readFileOrEmpty(name), "old");
  }
  // Sub-configuration 0 exists and its physics-field statistics are written.
  EXPECT_TRUE(exists("out/run" + solidFieldsName() + "Final.txt"));
}

TEST(StatisticsFiles, AFileThatCannotBeWrittenStopsNamingIt) {
  RunRecord run(true);
  // Changed after setup and never created. The new folder takes effect because the layout is read
  // only when something is written.
  run.layout.outputDirectory = "missing/folder";
  PhyStatistics& stats = run.stats;
  // The two messages name different files because a snapshot opens the index first, while the end
  // of the run leaves the index alone and fails at the patch file.
  QB_EXPECT_FATAL(stats.writeRestart(2, 0.5),
                  "cannot open the statistics file missing/folder/runStatistics__AllRun.txt for "
                  "writing\n");
  QB_EXPECT_FATAL(stats.finalize(1.0),
                  "cannot open the statistics file missing/folder/runStatisticsPatchFinal.txt for "
                  "writing\n");
}

TEST(StatisticsFiles, WritingWithoutTheRunDescriptionStops) {
  PhyStatistics stats;
  // initialize prepares the record but, unlike setup, keeps no pointer to the layout. The layout
  // here is a temporary that is gone after this statement, so each writer must stop instead of
  // using it.
  stats.initialize(describedRun(true));
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { stats.writeRestart(2, 0.5); }, [&] { stats.finalize(1.0); },
           [&] { stats.writeStatistics("*", ".", 2, 0.5); }})
    EXPECT_EQ(qbtest::stopMessageOf(write), "(pConf == NULL) \n");
  // The last call would have put this file in the working folder, so its absence shows that the
  // stop comes before any file is opened.
  EXPECT_FALSE(exists("StatisticsPatch00000002.txt"));
}

// ---- summaries ----

TEST(StatisticsSummaries, PatchSummaryCountsAndRatios) {
  RunRecord run(false);
  PhyStatistics& stats = run.stats;
  // Accepted: 3 elements, 1 solve, 2 iterations; rejected: 2 elements, 2 solves, 5 iterations.
  foldPatch(stats, 1, 3, 1, 2, 1);
  // The rejected patch counts in the totals but not in the accepted figures: 5 elements over 2
  // patches give 2.5, 3 solves give 1.5 and 7 iterations give 3.5.
  foldPatch(stats, 2, 2, 2, 5, 0);
  // The fractions divide by the number of checks set below: 3 / 4 = 0.75 in row 0, column 1 and 1
  // / 4 = 0.25 in row 2, column 2.
  stats.adaptCount4_2ErrTols[0][1] = 3;
  stats.adaptCount4_2ErrTols[2][2] = 1;
  stats.totalAdaptChecks = 4;
  const std::string text = textOf([&](std::ostream& out) { stats.writePatchSummary(out, 0.125); });

  EXPECT_EQ(text.rfind("\nversion\t0\nminTime\t0.125\tnumPatches\t2\n"
                       "numElements\t5\tnumAcceptedElements\t3\telementsPerPatch\t2.5\t"
                       "numSolves\t3\tsolvesPerPatch\t1.5\n"
                       "numIterations\t7\titerationsPerPatch\t3.5\n"
                       // 12 and 8 integration cells: sum 20, average 10.
                       "\nintCells\tsumBase\t20\taveBase\t10\tsum\t20\tave\t10\n"
                       // Accepted patch only: 6 interior cells, 21 points, order sum 18 / 6 = 3.
                       "Int\tave#PP\t6\tsum#\t6\t#qptsPP\t21\tsumQdPt\t21\taveQdOrder\t3\n"
                       "FInf\tave#PP\t1\tsum#\t1\t#qptsPP\t3\tsumQdPt\t3\taveQdOrder\t2\n"
                       "FOut\tave#PP\t1\tsum#\t1\t#qptsPP\t3\tsumQdPt\t3\taveQdOrder\t2\n"
                       "FInt\tave#PP\t0\tsum#\t0\t#qptsPP\t0\tsumQdPt\t0\taveQdOrder\t0\n"
                       "FBndry\tave#PP\t0\tsum#\t0\t#qptsPP\t0\tsumQdPt\t0\taveQdOrder\t0\n"
                       "\n\nnumClocks\t7\tnumEntryPerClock\t17\nclock: system\tsimTime: ",
                       0),
            0u)
      << text;
  std::vector<std::string> clocks;
  getRunTimerNames(clocks);
  for (const std::string& clock : clocks)
    EXPECT_NE(text.find("clock: " + clock + "\tsimTime: "), std::string::npos) << clock;
  const std::string adaptivity = "2ADAPTSTAT\ntotalAdaptChecks\t4\t\nadaptCount4_2ErrTols\n"
                                 "0\t3\t0\t\n0\t0\t0\t\n0\t0\t1\t\n"
                                 "adaptCount4_2ErrTols%\n"
                                 "0\t0.75\t0\t\n0\t0\t0\t\n0\t0\t0.25\t\n";
  // The sizes are unsigned, so a text shorter than the expected ending would make the subtraction
  // below wrap round to a huge position.
  ASSERT_GE(text.size(), adaptivity.size());
  EXPECT_EQ(text.substr(text.size() - adaptivity.size()), adaptivity);
  EXPECT_FALSE(hasInfOrNan(text)) << text;

  // With false the same data come on one line without headings: the number of checks, the nine
  // counts row by row, then the nine fractions.
  EXPECT_EQ(textOf([&](std::ostream& out) { stats.writeAdaptStatistics(out, false); }),
            "4\t0\t3\t0\t0\t0\t0\t0\t0\t1\t0\t0.75\t0\t0\t0\t0\t0\t0\t0.25\t");
}

TEST(StatisticsSummaries, WithoutSolvedPatchesNoRatioIsInfiniteOrUndefined) {
  RunRecord run(false);
  PhyStatistics& stats = run.stats;
  // No patch was folded in, so each ratio here has a zero divisor and must be printed as 0.
  const std::string text = textOf([&](std::ostream& out) { stats.writePatchSummary(out, 0.0); });
  EXPECT_NE(text.find("numPatches\t0\n"), std::string::npos);
  EXPECT_NE(text.find("elementsPerPatch\t0\tnumSolves\t0\tsolvesPerPatch\t0\n"), std::string::npos);
  EXPECT_NE(text.find("timePPatch: 0\ttimePSolve: 0\ttimePIter: 0\t"), std::string::npos);
  // No adaptivity checks: the fractions divide by 1.
  EXPECT_NE(text.find("adaptCount4_2ErrTols%\n0\t0\t0\t\n"), std::string::npos);
  EXPECT_FALSE(hasInfOrNan(text)) << text;
}

TEST(StatisticsSummaries, ElementAndTermSummariesReportTheirRequests) {
  RunRecord run(true);
  PhyStatistics& stats = run.stats;
  // Accepted spatial sizes 1, 2, 4 of patch 1; quality and order of no interest here.
  for (double size : {1.0, 2.0, 4.0}) {
    // Only entry 0 receives the size, and the size is also the position, so the maximum of 4 must
    // be reported at coordinate 4.
    for (int entry = 0; entry < 7; ++entry)
      stats.elementStatistics.update(entry, scalar(entry == 0 ? size : 1.0), locationOf(1, size, 0),
                                     1);
  }
  const std::string elements = textOf([&](std::ostream& out) { stats.writeElementSummary(out); });
  EXPECT_EQ(elements.rfind("numElementTerms\t9\nelementTerm\t0\nSpatialSize_accepted\taverage\t"
                           "numComp\t1\ttensor\t0\t",
                           0),
            0u)
      << elements;
  // Average 7/3, maximum 4 at its location, minimum 1.
  const std::size_t average = elements.find("\tval\t");
  ASSERT_NE(average, std::string::npos);
  // Five characters are skipped, the length of the marker with its two tabs. The tolerance leaves
  // room for rounded output: 2.33333 differs from 7/3 by about 3e-6.
  EXPECT_NEAR(std::stod(elements.substr(average + 5)), 7.0 / 3.0, 1e-5);
  EXPECT_NE(elements.find("elementTerm\t1\nSpatialSize_accepted\tmax\t"), std::string::npos);
  // Ids and coordinates are each printed with their number first: one id with value 1, then two
  // coordinates, 4 and 0.
  EXPECT_NE(elements.find("\tval\t4\tloc\tids: 1 : 1\tcrd: 2 : \t4\t0\n\nelementTerm\t2\n"),
            std::string::npos)
      << elements;
  EXPECT_NE(elements.find("elementTerm\t8\npMaxPolyOrder_accepted\tmin\t"), std::string::npos);

  fillPhysicsAndTerms(stats);
  const std::string terms = textOf([&](std::ostream& out) { stats.writeTermSummary(out, 0); });
  const std::string expectedStart = "nFieldsForTerm\t1\nnPostSolTermsInt\t1\n"
                                    "nPostSolTermsDerived\t1\n\nfield\t0\n\n"
                                    "postSolTermInt\t0\ntol\t{ T 0.25 }\n"
                                    "numSummaryTerms\t2\nsummaryTerm\t0\nerr_Mom_accepted\tsum\t";
  EXPECT_EQ(terms.rfind(expectedStart, 0), 0u) << terms;
  // Accepted sum 0.3 + 0.9.
  const std::size_t sum = terms.find("\tval\t");
  ASSERT_NE(sum, std::string::npos);
  EXPECT_NEAR(std::stod(terms.substr(sum + 5)), 1.2, 1e-12);
  EXPECT_NE(terms.find("\nsummaryTerm\t1\nerr_Mom_solved\tmax\t"), std::string::npos);
  // The only value of this term was rejected, yet the request asks for solved values, so the count
  // is 1. The 1 before it is the number of components.
  EXPECT_NE(terms.find("\n\npostSolTermDerived\t0\ntol\t{ T 2 }\nnumSummaryTerms\t1\n"
                       "summaryTerm\t0\nratio_Mom_solved\tcount\tnumComp\t1\t1\n"),
            std::string::npos)
      << terms;
}

// ---- restart ----

TEST(StatisticsRestart, ASnapshotRestoresAFreshRecord) {
  fs::create_directory("out");
  RunRecord run(true);
  PhyStatistics& stats = run.stats;
  foldPatch(stats, 1, 3, 1, 2, 1);
  // One rejected patch among accepted ones gives the solved, accepted and rejected accumulators of
  // the patch numbers something to restore.
  foldPatch(stats, 2, 2, 2, 5, 0);
  foldPatch(stats, 3, 4, 1, 1, 1);
  foldPatch(stats, 4, 1, 1, 3, 1);
  fillPhysicsAndTerms(stats);
  // Gives the record time carried over from an earlier segment. The restored value must be this
  // plus the time of the present segment, so losing either part shows up below.
  for (int q = 0; q < 7; ++q) stats.previousSimTime.times[q] = 1.0 / (3.0 + q);
  stats.writeRestart(4, 0.5);

  StatisticsLayout again = describedRun(true);
  // Cleared so that the 7 expected below can come only from the snapshot. setup writes the level
  // and the patch count back into the layout it is given.
  again.maxElementLevel = 0;
  again.restartSelect = true;
  PhyStatistics restored;
  restored.setup(again);
  EXPECT_EQ(restored.description, &again);
  EXPECT_EQ(restored.lastSerialNumber, 4);
  EXPECT_EQ(again.maxElementLevel, 7);
  EXPECT_EQ(again.patchCountStart, 4);
  expectSameTable(stats.patchStatistics, restored.patchStatistics);
  expectSameGroup(stats.elementStatistics, restored.elementStatistics);
  EXPECT_EQ(restored.physicsFldsStatisticsNames, stats.physicsFldsStatisticsNames);
  ASSERT_EQ(restored.physicsFldsStatistics.size(), 2u);
  expectSameGroup(stats.physicsFldsStatistics[0], restored.physicsFldsStatistics[0]);
  // The sub-configuration without physics-field statistics keeps an empty group, so that list
  // positions still match sub-configuration numbers.
  EXPECT_TRUE(restored.physicsFldsStatistics[1].items.empty());
  ASSERT_EQ(restored.intTermStatistics.size(), 2u);
  ASSERT_EQ(restored.derivedTermStatistics.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    expectSameTable(stats.intTermStatistics[i], restored.intTermStatistics[i]);
    expectSameTable(stats.derivedTermStatistics[i], restored.derivedTermStatistics[i]);
  }
  // The simulation time of the earlier segment, exactly.
  for (int q = 0; q < 7; ++q)
    EXPECT_EQ(restored.previousSimTime.times[q],
              stats.simTimer.times[q] + stats.previousSimTime.times[q])
        << q;
  // The restored record writes its own snapshots again.
  restored.writeRestart(6, 0.75);
  EXPECT_TRUE(exists("out/runStatisticsPatch00000006.txt"));
}

TEST(StatisticsRestart, TheFinalSnapshotGivesTheNumberOfSolvedPatches) {
  fs::create_directory("out");
  RunRecord run(true);
  for (int p = 1; p <= 3; ++p) foldPatch(run.stats, p, 2, 1, 1, 1);
  testing::internal::CaptureStdout();
  run.stats.finalize(1.0);
  testing::internal::GetCapturedStdout();

  StatisticsLayout again = describedRun(true);
  PhyStatistics restored;
  // Serial -2 leaves the choice to the reader and the last argument is the interval for probing.
  // The final snapshot has no serial, so the solved patches are returned, here 3.
  EXPECT_EQ(restored.readRestart("run", "out", -2, 2), 3);
  EXPECT_EQ(restored.patchStatistics.getGroup(0).getItem(0).solved.count, 3);
  // Through the set-up, 3 is no multiple of the interval: the serial stays 0.
  again.restartSelect = true;
  PhyStatistics viaSetup;
  viaSetup.setup(again);
  EXPECT_EQ(again.patchCountStart, 3);
  // 3 % 2 is not 0, so no numbered snapshot corresponds to this count. The snapshot with 4 patches
  // in the test above does give a serial of 4.
  EXPECT_EQ(viaSetup.lastSerialNumber, 0);
}

namespace {

// A record of sub-configurations described by describedRun whose snapshot of serial s holds s
// solved patches, written for the given serials (a negative one: "Final", with 9 patches).
void writeSnapshots(const std::vector<int>& serials, bool keepIndex) {
  fs::create_directory("out");
  // Patches are only ever added, so the serials must be given in rising order, with the final one
  // last. Serials 2, 4 and -1 are written with 2, 4 and 9 patches.
  RunRecord run(true);
  int patches = 0;
  for (int serial : serials) {
    const int target = serial < 0 ? 9 : serial;
    while (patches < target) foldPatch(run.stats, ++patches, 1, 1, 1, 1);
    run.stats.writeStatistics("run", "out", serial, 0.5);
  }
  // Without the index an automatic restart has to find the numbered snapshots by probing.
  if (!keepIndex) fs::remove("out/runStatistics__AllRun.txt");
}

} // namespace

TEST(StatisticsRestart, SerialSelection) {
  struct Case {
    std::string what;
    std::vector<int> serials;
    bool index;
    // -2 selects automatically, -1 asks for the final snapshot, and other values name a serial. In
    // the gap case 2 and 4 are found and 6 is missing, so the probe ends and 8 is never seen.
    int requested;
    int restored;       // what readRestart returns
    int patchesSolved;  // the patch counter handed back
  };
  const std::vector<Case> cases{
      {"Final first", {2, 4, -1}, true, -2, 9, 9},
      {"index", {2, 4}, true, -2, 4, 4},
      {"consecutive multiples", {2, 4, 6}, false, -2, 6, 6},
      {"a gap ends the probe", {2, 4, 8}, false, -2, 4, 4},
      {"explicit serial", {2, 4, 6}, true, 4, 4, 4},
      {"explicit Final", {2, -1}, false, -1, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files of the case before must go first: a leftover final snapshot, for instance, would win
    // over the numbered ones.
    fs::remove_all("out");
    writeSnapshots(c.serials, c.index);
    StatisticsLayout layout = describedRun(true);
    PhyStatistics restored;
    // readRestart is called here without setup, so the description is attached by hand; the patch
    // counter is handed back through it.
    restored.description = &layout;
    EXPECT_EQ(restored.readRestart("run", "out", c.requested, 2), c.restored);
    EXPECT_EQ(layout.patchCountStart, c.patchesSolved);
  }
}

TEST(StatisticsRestart, TheIndexIsPreferredToProbing) {
  writeSnapshots({2, 4, 6}, true);
  // Serials 4 and 6 exist as well, so a restart that probed would return 6 and not 2.
  qbtest::writeFile("out/runStatistics__AllRun.txt", "lastSerialNumber\t2\nmaxElementLevel\t7\n");
  PhyStatistics restored;
  EXPECT_EQ(restored.readRestart("run", "out", -2, 2), 2);
}

// The blocks share one folder and depend on their order: the first needs it without snapshots, and
// later ones build on the snapshots written by the second.
TEST(StatisticsRestart, SelectionFailuresStop) {
  {
    SCOPED_TRACE("no snapshot at all");
    fs::create_directory("out");
    PhyStatistics restored;
    EXPECT_EQ(qbtest::stopMessageOf([&] { restored.readRestart("run", "out", -2, 2); }),
              "not even the first restart files exist\n");
  }
  {
    SCOPED_TRACE("an explicit serial that was not written");
    writeSnapshots({2, 4}, true);
    PhyStatistics restored;
    testing::internal::CaptureStdout();
    const std::string message =
        qbtest::stopMessageOf([&] { restored.readRestart("run", "out", 5, 2); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "could not restart from the restart serial number\t5\n");
    EXPECT_EQ(message, "invalid restart serial number\n");
  }
  {
    SCOPED_TRACE("an index whose serial is not a number");
    qbtest::writeFile("out/runStatistics__AllRun.txt", "lastSerialNumber\tfour\n");
    PhyStatistics restored;
    testing::internal::CaptureStdout();
    const std::string message =
        qbtest::stopMessageOf([&] { restored.readRestart("run", "out", -2, 2); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, "invalid file format for reading integer\n");
  }
  {
    SCOPED_TRACE("an index naming a snapshot whose files are gone");
    // The index is followed without checking that its snapshot exists, so the failure appears when
    // the first file of serial 8 is opened, even though 2 and 4 could be read.
    qbtest::writeFile("out/runStatistics__AllRun.txt", "lastSerialNumber\t8\n");
    PhyStatistics restored;
    EXPECT_EQ(qbtest::stopMessageOf([&] { restored.readRestart("run", "out", -2, 2); }),
              "cannot open the statistics file out/runStatisticsPatch00000008.txt for reading\n");
  }
  {
    SCOPED_TRACE("restart data with more clocks than a timer has");
    // Replaces only the restart file of serial 4. Its other files remain from the second block, so
    // reading gets as far as the clock count, where 8 exceeds the 7 clocks of a timer.
    qbtest::writeFile("out/runStatistics_Restart00000004.txt",
                      "maxElementLevel\t3\nnumClocks\t8\n");
    PhyStatistics restored;
    EXPECT_EQ(qbtest::stopMessageOf([&] { restored.readRestart("run", "out", 4, 2); }),
              "invalid clock count 8 in out/runStatistics_Restart00000004.txt\n");
  }
}

TEST(StatisticsRestart, APhysicsFieldFileIsReadOnlyWhereTheRunKeepsThem) {
  writeSnapshots({2}, true);
  // A run whose sub-configuration 0 no longer keeps physics-field statistics leaves the stored
  // group alone; the term tables are still restored.
  StatisticsLayout layout = describedRun(true);
  // The snapshot was written with these statistics on, so the stored file exists. What decides
  // whether it is read is the layout of the restarting run.
  layout.subConfigs[0].numDivBasePhyFldStat = 0;
  PhyStatistics restored;
  restored.description = &layout;
  EXPECT_EQ(restored.readRestart("run", "out", 2, 2), 2);
  EXPECT_EQ(restored.physicsFldsStatisticsNames, (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(restored.physicsFldsStatistics[0].items.empty());
  ASSERT_EQ(restored.intTermStatistics.size(), 2u);
  EXPECT_EQ(restored.intTermStatistics[0].groups.size(), 1u);
}

TEST(StatisticsRestart, TermTablesBeyondASubConfigurationWithoutTermsAreRestored) {
  fs::create_directory("out");
  // Sub-configuration 0 keeps no term statistics, so its term file is missing at every serial.
  StatisticsLayout layout = describedRun(true);
  // This leaves a hole at index 0 while index 1 has a file. Counting consecutive files from 0
  // would give none, so the table of sub-configuration 1 would be lost if the restart relied on
  // that count.
  layout.subConfigs[0].hasPostSolAnalysis = 0;
  PhyStatistics stats;
  stats.setup(layout);
  foldPatch(stats, 1, 2, 1, 1, 1);
  stats.intTermStatistics[1].update(0, 0, scalar(4.0), locationOf(6, 1, 2), 1);
  stats.writeRestart(2, 0.5);
  // The setting is checked before the restart: if file 0 existed, the rest of this test would not
  // exercise the hole.
  ASSERT_FALSE(exists("out/runStatisticsPhysics_0_00000002.txt"));
  ASSERT_TRUE(exists("out/runStatisticsPhysics_1_00000002.txt"));

  StatisticsLayout again = layout;
  again.restartSelect = true;
  again.restartSerial = 2;
  PhyStatistics restored;
  restored.setup(again);
  ASSERT_EQ(restored.intTermStatistics.size(), 2u);
  EXPECT_TRUE(restored.intTermStatistics[0].groups.empty());
  expectSameTable(stats.intTermStatistics[1], restored.intTermStatistics[1]);
  expectSameTable(stats.derivedTermStatistics[1], restored.derivedTermStatistics[1]);

  // A sub-configuration that keeps term statistics but has no stored file starts afresh.
  StatisticsLayout more = layout;
  // Now the restarting run expects a table that the snapshot does not hold. The missing file must
  // not stop the restart, and the table must have its named items with a count of 0.
  more.subConfigs[0].hasPostSolAnalysis = 1;
  more.restartSelect = true;
  more.restartSerial = 2;
  PhyStatistics fresh;
  fresh.setup(more);
  ASSERT_EQ(fresh.intTermStatistics.size(), 2u);
  ASSERT_EQ(fresh.intTermStatistics[0].groups.size(), 1u);
  EXPECT_EQ(fresh.intTermStatistics[0].groups[0].items[0].name, "err_Mom");
  EXPECT_EQ(fresh.intTermStatistics[0].groups[0].items[0].solved.count, 0);
  EXPECT_EQ(fresh.derivedTermStatistics[0].groups[0].items[0].name, "ratio_Mom");
}
