// The statistics columns of the run log and the private physics files of the sub-configurations,
// against statistics records filled by the test.
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "stats/phystatistics.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

vTensor<double> scalar(double value) {
  vTensor<double> v;
  v.setOrderType(0, tenFULL);
  v() = value;
  return v;
}

vTensor<double> components(const std::vector<double>& values) {
  vTensor<double> v;
  v.setOrderDimType(1, static_cast<int>(values.size()), tenFULL);
  for (std::size_t i = 0; i < values.size(); ++i) v(static_cast<int>(i)) = values[i];
  return v;
}

// A cell is stored when its tab arrives, so text after the last tab stays in `cell` and the
// closing expectation reports it: "a\tb\t" gives {a, b}, while "a\tb" gives {a} and a failure. The
// expectation is not fatal, so callers still assert the size before they index.
std::vector<std::string> columns(const std::string& text) {
  std::vector<std::string> out;
  std::string cell;
  for (char ch : text) {
    if (ch == '\t') {
      out.push_back(cell);
      cell.clear();
    } else {
      cell += ch;
    }
  }
  EXPECT_EQ(cell, "") << "every column ends with a tab";
  return out;
}

// These are 19 names, in the order in which the tests index the values. With the 14 names of
// kTimes they make up the 33 columns a record has before adaptivity or term columns follow.
const char* const kLeading =
    "minTime\tnumP\tnumAccP\tperRejP\tnumEl\tperRejEl\tnumSolves\tnumIt\telPerP\tsolvesPerP\t"
    "itPerP\tminESizeAll\taveESizeAll\tminESizeAcc\taveESizeAcc\tminEQualAll\taveEQualAll\t"
    "minEQualAcc\taveEQualAcc\t";
// Seven CPU columns come first, then the same seven for the system clock, which puts CPUsimT at
// column 19 and syssimT at column 26.
const char* const kTimes =
    "CPUsimT\tCPUphyT\tCPUphyIniT\tCPUphyAssT\tCPUphyLUT\tCPUphypostSlnT\tCPUphyOutT\t"
    "syssimT\tsysphyT\tsysphyIniT\tsysphyAssT\tsysphyLUT\tsysphypostSlnT\tsysphyOutT\t";

// Three patches: (elements, solves, iterations, accepted) = (4, 1, 3, yes), (6, 1, 5, yes),
// (2, 2, 0, no); their elements' sizes and qualities; the physics time of clock k of patch p is
// (p + 1) * (k + 1) and its output time a tenth of that.
struct FilledRecord {
  // The record keeps a pointer to this member, so a copied FilledRecord would still point at the
  // layout of the original. Being declared before `stats`, the layout is also destroyed after it.
  StatisticsLayout layout;
  PhyStatistics stats;
  FilledRecord() {
    stats.description = &layout;
    stats.initialize(layout);
    const int elements[3] = {4, 6, 2}, solves[3] = {1, 1, 2}, iterations[3] = {3, 5, 0};
    for (int p = 0; p < 3; ++p) {
      // Patches 0 and 1 are accepted and patch 2 is rejected, so totals over solved patches differ
      // from those over accepted ones: 12 elements against 10.
      const int accepted = p < 2 ? 1 : 0;
      ExtrmmStatGroup& numbers = stats.patchStatistics.getGroup(0);
      numbers.update(PhyStatistics::pn_NElement, scalar(elements[p]), gLoc(), accepted);
      numbers.update(PhyStatistics::pn_NSolution, scalar(solves[p]), gLoc(), accepted);
      numbers.update(PhyStatistics::pn_NIteration, scalar(iterations[p]), gLoc(), accepted);
      std::vector<double> physics(7), output(7);
      for (int k = 0; k < 7; ++k) {
        // Summed over the patches, clock k holds (1 + 2 + 3) * (k + 1): 6 on clock 0 and 36 on
        // clock 5. No two clocks share a sum, so a column read from the wrong clock shows up.
        physics[k] = (p + 1) * (k + 1);
        output[k] = 0.1 * physics[k];
      }
      ExtrmmStatGroup& times = stats.patchStatistics.getGroup(1);
      times.update(PhyStatistics::pt_TAllPhysics, components(physics), gLoc(), accepted);
      times.update(PhyStatistics::pt_TOutput, components(output), gLoc(), accepted);
    }
    // The third element is rejected and is the worst in both lists. That separates the two kinds
    // of column: the smallest size is 0.125 over all elements but 0.25 over the accepted ones, and
    // the lowest quality is 0.3 against 0.7.
    const double sizes[3] = {0.5, 0.25, 0.125}, qualities[3] = {0.9, 0.7, 0.3};
    for (int e = 0; e < 3; ++e) {
      stats.elementStatistics.update(0, scalar(sizes[e]), gLoc(), e < 2 ? 1 : 0);
      stats.elementStatistics.update(4, scalar(qualities[e]), gLoc(), e < 2 ? 1 : 0);
    }
    stats.simTimer.times[5] = 2.5;  // user CPU
    stats.simTimer.times[0] = 3.5;  // system clock
    stats.previousSimTime.times[5] = 100.0;  // an earlier segment: not in the run log
    stats.minTime = 0.75;
  }
};

// std::stod throws on an empty or non-numeric cell, which fails the test, but it accepts "inf" and
// "nan". A test that must exclude those has to compare the text of the cells.
std::vector<double> numbers(const std::vector<std::string>& cells) {
  std::vector<double> out;
  for (const std::string& c : cells) out.push_back(std::stod(c));
  return out;
}

TEST(RunLog, LeadingAndTimeColumnsOfARecord) {
  FilledRecord r;
  std::ostringstream header, values;
  r.stats.writeLogHeader(header);
  r.stats.writeLogValues(values);
  EXPECT_EQ(header.str(), std::string(kLeading) + kTimes);

  const std::vector<double> v = numbers(columns(values.str()));
  ASSERT_EQ(v.size(), 33u);
  // The ratios divide by the number of solved patches or elements: 1 of 3 patches and 2 of 12
  // elements rejected, then 12 / 3 elements, 4 / 3 solves and 8 / 3 iterations per patch. The
  // tolerance of 1e-5 used below admits values printed with six digits: 8 / 3 as 2.66667 is off by
  // about 3e-6.
  const double expected[19] = {0.75, 3, 2, 1.0 / 3.0, 12, 2.0 / 12.0, 4, 8, 4, 4.0 / 3.0, 8.0 / 3.0,
                               0.125, 0.875 / 3.0, 0.25, 0.375, 0.3, 1.9 / 3.0, 0.7, 0.8};
  for (int i = 0; i < 19; ++i) EXPECT_NEAR(v[i], expected[i], 1e-5) << i;
  // CPU: this process's time, then the sums of the physics time (1 + 2 + 3) * 6 on clock 5,
  // three empty timers and the output time; sys: the same on clock 0.
  const double cpu[7] = {2.5, 36, 0, 0, 0, 0, 3.6};
  const double sys[7] = {3.5, 6, 0, 0, 0, 0, 0.6};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(v[19 + i], cpu[i], 1e-9) << i;
    EXPECT_NEAR(v[26 + i], sys[i], 1e-9) << i;
  }
}

TEST(RunLog, NoSolvedPatchGivesZerosNeverInfOrNan) {
  StatisticsLayout layout;
  PhyStatistics stats;
  stats.description = &layout;
  stats.initialize(layout);
  std::ostringstream values;
  stats.writeLogValues(values);
  const std::vector<std::string> cells = columns(values.str());
  ASSERT_EQ(cells.size(), 33u);
  // With no patch the ratio columns would divide zero by zero. The cells are compared as text
  // because "nan" would pass through std::stod without an error.
  for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(cells[i], "0") << i;
}

TEST(RunLog, AdaptivityColumnsOnlyAfterChecks) {
  FilledRecord r;
  r.stats.totalAdaptChecks = 4;
  r.stats.adaptCount4_2ErrTols[0][0] = 1;
  r.stats.adaptCount4_2ErrTols[1][2] = 3;
  std::ostringstream header, values;
  r.stats.writeLogHeader(header);
  r.stats.writeLogValues(values);
  const std::vector<std::string> names = columns(header.str());
  // One column holds the number of checks, nine hold the counts and nine their shares, 19 in all.
  // Entry [a][b] of the counts lies at column 34 + 3a + b, so [1][2] is column 39, and its share
  // lies nine columns further, at 48.
  ASSERT_EQ(names.size(), 33u + 19u);
  EXPECT_EQ(names[33], "totalAdaptChecks");
  EXPECT_EQ(names[34], "erA0n-erB0n");
  EXPECT_EQ(names[34 + 5], "erA1r-erB2c");
  EXPECT_EQ(names[34 + 9 + 5], "erA1r-erB2c%");
  EXPECT_EQ(names.back(), "erA2c-erB2c%");
  const std::vector<double> v = numbers(columns(values.str()));
  ASSERT_EQ(v.size(), names.size());
  EXPECT_EQ(v[33], 4);
  EXPECT_EQ(v[34], 1);
  EXPECT_EQ(v[39], 3);
  // The columns whose names end in "%" hold fractions, not percentages: 1 of 4 checks gives 0.25
  // and 3 of 4 give 0.75.
  EXPECT_DOUBLE_EQ(v[43], 0.25);
  EXPECT_DOUBLE_EQ(v[48], 0.75);
}

TEST(RunLog, TermColumnsOfSubConfigurationsWithATermSummary) {
  StatisticsLayout layout;
  layout.errorAnalysis = true;
  SubConfigStatisticsLayout sc;
  sc.hasPostSolAnalysis = 1;
  sc.conservedFields = {"Mom"};
  sc.intTermNames = {"err", "gap"};
  sc.derivedTermNames = {"ratio"};
  sc.nFieldsForTerm = 1;
  TermSummaryLayout err, gap, ratio;
  err.requests = {StatRequest{slv_accepted, val_max}};
  // A term without requests adds no column, so "gap" must not appear in the header although it has
  // a summary.
  gap.requests = {};
  ratio.requests = {StatRequest{slv_solved, val_sum}};
  sc.intTermSummaries = {err, gap};
  sc.derivedTermSummaries = {ratio};
  // The copy is taken once the term lists are filled, so the two sub-configurations differ in the
  // flag alone, and a missing column can be traced to that flag.
  SubConfigStatisticsLayout kept = sc;
  kept.hasPostSolAnalysis = 2;  // statistics kept, not reported
  layout.subConfigs = {sc, kept};
  PhyStatistics stats;
  stats.description = &layout;
  stats.initialize(layout);
  // The request on this term is the largest value over accepted samples, taken per component: 0.5
  // from the first sample and 3 from the second. The two components become two columns.
  stats.intTermStatistics[0].update(0, 0, components({0.5, -2}), gLoc(), 1);
  stats.intTermStatistics[0].update(0, 0, components({0.25, 3}), gLoc(), 1);
  // This sample is rejected, yet it counts, because the derived term asks for the sum over solved
  // samples: 1e-3 + 2e-3 = 3e-3.
  stats.derivedTermStatistics[0].update(0, 0, scalar(1e-3), gLoc(), 0);
  stats.derivedTermStatistics[0].update(0, 0, scalar(2e-3), gLoc(), 1);
  // The value is stored in the sub-configuration that keeps its statistics without reporting them.
  // The size check of 33 + 3 columns fails if it reaches the log.
  stats.intTermStatistics[1].update(0, 0, scalar(7), gLoc(), 1);

  std::ostringstream header, values;
  stats.writeLogHeader(header);
  stats.writeLogValues(values);
  const std::vector<std::string> names = columns(header.str());
  const std::vector<std::string> cells = columns(values.str());
  ASSERT_EQ(names.size(), 33u + 3u);
  ASSERT_EQ(cells.size(), names.size());
  // Sub-configuration 0, field 0, integral term 0 (two components) and derived term 0.
  EXPECT_EQ(names[33].rfind("0f0eI0err_Mom_", 0), 0u) << names[33];
  EXPECT_EQ(names[33].back(), '0');
  EXPECT_EQ(names[34].rfind("0f0eI0err_Mom_", 0), 0u) << names[34];
  EXPECT_EQ(names[34].back(), '1');
  EXPECT_EQ(names[35].rfind("0f0eD0ratio_Mom_", 0), 0u) << names[35];
  EXPECT_DOUBLE_EQ(std::stod(cells[33]), 0.5);
  EXPECT_DOUBLE_EQ(std::stod(cells[34]), 3);
  EXPECT_NEAR(std::stod(cells[35]), 3e-3, 1e-15);
}

TEST(RunLog, ARecordOfARunWithoutItsDescriptionStops) {
  PhyStatistics stats;
  stats.initialize(StatisticsLayout());
  int owner = 0;
  // The address just has to be non-null to mark the record as belonging to a run. It does not
  // point to a PhyConfig, so nothing may read through it.
  stats.pConf = reinterpret_cast<PhyConfig*>(&owner);
  std::ostringstream out;
  QB_EXPECT_FATAL(stats.writeLogHeader(out), "(pConf == NULL) \n");
  QB_EXPECT_FATAL(stats.writeLogValues(out), "(pConf == NULL) \n");
}

// Sub-configurations 0 (text, type 1), 1 (none), 2 (binary, type 2).
StatisticsLayout privateRun(const std::string& prefix, const std::string& folder) {
  StatisticsLayout layout;
  layout.outputPrefix = prefix;
  layout.outputDirectory = folder;
  layout.statisticsInterval = 300;
  // Sub-configuration 1 keeps its defaults and gets no file. The text flag of the other two
  // decides the ending, ".txt" for 0 and ".bin" for 2.
  layout.subConfigs.resize(3);
  layout.subConfigs[0].front_energyPPType = 1;
  layout.subConfigs[0].isASCII_PrivateOutput = true;
  layout.subConfigs[2].front_energyPPType = 2;
  layout.subConfigs[2].isASCII_PrivateOutput = false;
  return layout;
}

TEST(PrivatePhysicsFiles, OneFilePerSubConfigurationAndSerial) {
  fs::create_directories("out");
  StatisticsLayout layout = privateRun("*", "out");
  PhyStatistics stats;
  // The setup opens the files of serial number 0, written with eight digits. The prefix "*" stands
  // for no prefix and does not reach the file name.
  stats.setup(layout);
  EXPECT_TRUE(fs::exists("out/PrivatePhysics_0_00000000.txt"));
  EXPECT_TRUE(fs::exists("out/PrivatePhysics_2_00000000.bin"));
  EXPECT_FALSE(fs::exists("out/PrivatePhysics_1_00000000.txt"));

  stats.privatePhysicsFiles[0] << "first interval";
  // Opening the next interval must finish the files of the previous one. The text "first interval"
  // is expected on disk below although the test never closes that file itself.
  stats.openPrivatePhysicsFiles(300, false);
  stats.privatePhysicsFiles[0] << "second interval";
  stats.privatePhysicsFiles[2] << "binary";
  stats.privatePhysicsFiles[0].close();
  stats.privatePhysicsFiles[2].close();
  EXPECT_EQ(qbtest::readFileOrEmpty("out/PrivatePhysics_0_00000000.txt"), "first interval");
  EXPECT_EQ(qbtest::readFileOrEmpty("out/PrivatePhysics_0_00000300.txt"), "second interval");
  EXPECT_EQ(qbtest::readFileOrEmpty("out/PrivatePhysics_2_00000300.bin"), "binary");

  // With a run prefix; a folder that does not exist stops, naming the file.
  StatisticsLayout named = privateRun("run", "out");
  // Prefix and folder are taken from the description at the moment of opening, so swapping the
  // pointer redirects the next files. The layout must stay alive for as long as the record points
  // to it.
  stats.description = &named;
  stats.openPrivatePhysicsFiles(600, true);
  EXPECT_TRUE(fs::exists("out/runPrivatePhysics_0_00000600.txt"));
  StatisticsLayout lost = privateRun("*", "missing");
  stats.description = &lost;
  QB_EXPECT_FATAL(stats.openPrivatePhysicsFiles(0, false),
                  "cannot open the private physics file missing/PrivatePhysics_0_00000000.txt\n");
}

using HandOff = std::tuple<std::string, std::string, std::string, int, int, int, int>;

TEST(PrivatePhysicsFiles, PostProcessingIsHandedOnlyTheSubConfigurationsOfTypeTwo) {
  fs::create_directories("out");
  FilledRecord r;
  // The description already points at r.layout, so assigning to that member changes the run's
  // settings in place and leaves the pointer valid.
  r.layout = privateRun("run", "out");
  r.stats.lastSerialNumber = 900;
  std::vector<HandOff> calls;
  const auto record = [&](const std::string& prefix, const std::string& folder,
                          const std::string& base, int i, int interval, int last, int accepted) {
    calls.emplace_back(prefix, folder, base, i, interval, last, accepted);
  };
  // In the process that simulated: the accepted elements of the element statistics (two).
  r.stats.postProcessPrivatePhysicsFiles(r.layout, true, record);
  EXPECT_EQ(calls, (std::vector<HandOff>{{"run", "out", "PrivatePhysics_", 2, 300, 900, 2}}));

  // A later run: the accepted sum of elements (4 + 6) from the Final patch statistics file, and
  // the largest int as the last serial.
  r.stats.writeStatistics("run", "out", -1, 1.0);
  calls.clear();
  // This record is empty, so the count of 10 it hands on can come only from the file written just
  // before. The earlier call passed 2, the accepted entries of the element statistics, which tells
  // the two sources apart.
  PhyStatistics later;
  later.postProcessPrivatePhysicsFiles(r.layout, false, record);
  EXPECT_EQ(calls, (std::vector<HandOff>{{"run", "out", "PrivatePhysics_", 2, 300, INT_MAX, 10}}));
  int count = 0;
  EXPECT_TRUE(readAcceptedElementCount("run", "out", count));
  EXPECT_EQ(count, 10);
  EXPECT_FALSE(readAcceptedElementCount("other", "out", count));

  // No statistics were written under this prefix. Asked directly, the reader returns false; the
  // hand-off, which needs the count for its step size, stops the run.
  StatisticsLayout elsewhere = privateRun("other", "out");
  QB_EXPECT_FATAL(later.postProcessPrivatePhysicsFiles(elsewhere, false, record),
                  "cannot determine the number of accepted elements, may comment out this line. "
                  "this is just used to set up step size (in terms of number of accepted "
                  "elements) for private physics output\n");
}

}  // namespace
