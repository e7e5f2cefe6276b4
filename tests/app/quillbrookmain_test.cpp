// The program's modes: the checks of "-stoch" and "-icdf" that fall through to the simulation
// mode, the statistics modes, the batch of script runs and how a failed run ends it, and the files
// that every start leaves in the working folder.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apptestsupport.h"
#include "common/processstate.h"
#include "support/testsupport.h"

using namespace qb;
using apptest::RunSeen;

namespace fs = std::filesystem;

namespace {

const std::string kUsage =
    "Usage:quillbrook --config-file(-c) ConfigName -o OutputStreamFilename -s RestartFilename "
    "-n LayerIncrementNumPatches\n";

// ---- "-stoch" and "-icdf" ----

TEST(ProgramModesTest, CheckedFileArgumentsFallThroughToOneRunWithDefaults) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"-stoch", "-f", "a.txt", "-f", "b.txt"},
      {"-stoch"},
      {"-icdf", "-cdf", "c.txt", "-f", "grid.txt"},
  };
  for (const std::vector<std::string>& words : commandLines) {
    SCOPED_TRACE(words.size());
    resetProcessState();
    std::vector<RunSeen> runs;
    const apptest::MainResult result = apptest::runMain(words, apptest::recordingRunner(runs));
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].scriptNumber, -1);
    EXPECT_EQ(runs[0].sims.flags.to_ulong(), 3u);
    EXPECT_EQ(runs[0].sims.configName, "");
    EXPECT_EQ(runs[0].layerIncrementNumPatches, -1);
    // Without "--verbose" the batch writes no announcement and no timer.
    EXPECT_EQ(result.out, "");
  }
}

struct ModeStop {
  const char* name;
  std::vector<std::string> words;
  int status;
  std::string errorText;
  std::string fatalMessage;  // "" when no crash-report entry is written
};

void expectModeStop(const ModeStop& c) {
  SCOPED_TRACE(c.name);
  apptest::expectStopInChild(c.words, c.status, c.errorText, c.fatalMessage);
}

TEST(ProgramModesTest, MalformedModeArgumentsStop) {
  const std::vector<ModeStop> cases = {
      {"-stoch with another flag", {"-stoch", "-x", "a.txt"}, 2,
       " : ERROR: Invalid flag--value option \n", "ERROR: Invalid flag--value option"},
      {"-stoch with a flag in a value's place", {"-stoch", "-f", "a.txt", "b.txt", "-f"}, 2,
       " : ERROR: Invalid flag--value option \n", "ERROR: Invalid flag--value option"},
      {"-stoch with -f last", {"-stoch", "-f"}, 1,
       "The option -f needs a value after it.\n" + kUsage, ""},
      {"-icdf without -cdf", {"-icdf", "-f", "grid.txt"}, 2,
       " : ERROR: meshgrid and cdf file must be specified. \n",
       "ERROR: meshgrid and cdf file must be specified."},
      {"-icdf with another flag", {"-icdf", "-f", "grid.txt", "-g", "x"}, 2,
       " : ERROR: Invalid flag--value option \n", "ERROR: Invalid flag--value option"},
      {"-sven without its number", {"-sven"}, 1,
       "The option -sven needs a value after it.\n" + kUsage, ""},
      {"-sven with a word", {"-sven", "seven"}, 1,
       "The value \"seven\" of -sven is not a whole decimal number.\n", ""},
      {"-stat with another word", {"-stat", "-f", "a.txt", "-x"}, 2,
       " : ERROR: Invalid flag--value option \n", "ERROR: Invalid flag--value option"},
      {"-stat with -f last", {"-stat", "-dout", "-f"}, 1,
       "The option -f needs a value after it.\n", ""},
  };
  for (const ModeStop& c : cases) expectModeStop(c);
}

// The statistics modes are not built yet; what reaches them shows which one the words select.
TEST(ProgramModesTest, StatisticsModesAreSelectedByTheirWords) {
  const std::vector<ModeStop> cases = {
      {"-sven 7", {"-sven", "7"}, 1,
       " : mode -sven 7: the statistical volume elements are not available yet \n", ""},
      {"-stat alone", {"-stat"}, 1,
       " : mode -stat: the statistics over stored results are not available yet \n", ""},
      {"-stat -f a.txt", {"-stat", "-f", "a.txt"}, 1, " : mode -stat: ", ""},
      {"-stat -dout -f a.txt", {"-stat", "-dout", "-f", "a.txt"}, 1,
       " : mode -stat -dout: the per-point statistics values are not available yet \n", ""},
      {"-stat -f a.txt -dout", {"-stat", "-f", "a.txt", "-dout"}, 1, " : mode -stat -dout: ",
       ""},
  };
  for (const ModeStop& c : cases) expectModeStop(c);
}

// ---- the batch ----

TEST(ProgramModesTest, AFailedRunEndsTheBatchWithAFatalReport) {
  std::vector<RunSeen> runs;
  std::remove("crash_report.txt");
  EXPECT_EXIT(apptest::mainInChild({"-v", "3", "-b", "2", "4", "--verbose"},
                                   apptest::recordingRunner(runs, false)),
              ::testing::ExitedWithCode(2), ::testing::HasSubstr(" : simulation unsucccessful\n \n"));
  const std::string report = qbtest::readFileOrEmpty("crash_report.txt");
  EXPECT_TRUE(qbtest::gainedCrashEntry("", report, "simulation unsucccessful\n")) << report;
  EXPECT_EQ(report.rfind("vn\t3\tsn\t2\t", 0), 0u) << report;
  const std::string out = qbtest::readFileOrEmpty("stdout.txt");
  EXPECT_THAT(out, ::testing::HasSubstr("to run versionN\t3\tsciptNo\t2\n"));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("sciptNo\t3")));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("entireSimulationTime")));
}

TEST(ProgramModesTest, ARaisedErrorInARunEndsTheProgramWithStatusThree) {
  std::vector<RunSeen> runs;
  const apptest::MainResult result = apptest::runMain(
      {"-v", "1", "-b", "0", "1"},
      apptest::recordingRunner(runs, true, [](int) { QB_RAISED_ERROR("the run gave up"); }));
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("entireSimulationTime")));
}

// ---- start-up files ----

const std::vector<std::string> kStartupFiles = {
    "db.txt",
    "dbRetrievalBug.txt",
    "dbRetrievalFlipSign.txt",
    "dbRetrievalFlipSignNotSureWhichSign.txt",
    "ws.txt",
    "_ellipticSolverWarnings.txt",
    "_EHActiveComponents.txt",
    "dbKappaBC.txt",
};
const char* const kStatisticsFile = "../SVEStats/StatisticOutput/numberOfFractureStrengthEQInf.txt";

// The counts of section "order2dof" for dimension d in "_out_v2d.txt".
std::vector<long> order2dofCounts(const std::string& text, int d) {
  const std::string head = "dim\t" + std::to_string(d) + "\torder2dof\n\nsz\t21\n";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return {};
  std::istringstream in(text.substr(at + head.size()));
  std::vector<long> counts(21);
  for (long& count : counts) in >> count;
  return counts;
}

long binomial(int n, int k) {
  long result = 1;
  for (int j = 1; j <= k; ++j) result = result * (n - k + j) / j;
  return result;
}

// Every start removes the start-up files that an earlier run left (they are made by their first
// write, and none of these starts writes to them) and writes the power tables.
TEST(ProgramModesTest, EveryStartRemovesStaleStartupFilesAndWritesThePowerTables) {
  struct StartCase {
    const char* name;
    std::vector<std::string> words;
    int status;
    bool statisticsFolder;
  };
  const std::vector<StartCase> cases = {
      {"no argument", {}, 1, false},
      {"a statistics mode", {"-stat"}, 1, true},
      {"a side entry", {"-jcp"}, 1, false},
      {"a usage stop in a mode", {"-sven"}, 1, true},
      {"a script run", {"-v", "0", "-f", "1"}, 0, true},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all("../SVEStats", ec);
    if (c.statisticsFolder) {
      fs::create_directories("../SVEStats/StatisticOutput");
      qbtest::writeFile(kStatisticsFile, "left from before\n");
    }
    for (const std::string& file : kStartupFiles) qbtest::writeFile(file, "left from before\n");
    fs::remove("_out_v2d.txt", ec);
    std::vector<RunSeen> runs;
    EXPECT_EXIT(apptest::mainInChild(c.words, apptest::recordingRunner(runs)),
                ::testing::ExitedWithCode(c.status), "");
    for (const std::string& file : kStartupFiles) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(kStatisticsFile));
    const std::string v2d = qbtest::readFileOrEmpty("_out_v2d.txt");
    EXPECT_EQ(v2d.rfind("v2d\npMax\t3\n", 0), 0u) << v2d.substr(0, 40);
    // The number of polynomials of order p in d variables is C(p + d, d).
    for (int d = 0; d <= 4; ++d) {
      const std::vector<long> counts = order2dofCounts(v2d, d);
      ASSERT_EQ(counts.size(), 21u) << "dimension " << d;
      for (int p = 0; p <= 20; ++p) EXPECT_EQ(counts[p], binomial(p + d, d)) << d << " " << p;
    }
  }
}

}  // namespace
