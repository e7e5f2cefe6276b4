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

// The stops for a missing value in "-stoch" and "-sven" are expected to end with this text, while
// the same stop in "-stat" is expected without it.
const std::string kUsage =
    "Usage:quillbrook --config-file(-c) ConfigName -o OutputStreamFilename -s RestartFilename "
    "-n LayerIncrementNumPatches\n";

// ---- "-stoch" and "-icdf" ----

TEST(ProgramModesTest, CheckedFileArgumentsFallThroughToOneRunWithDefaults) {
  // The test writes none of the named files, and a bare "-stoch" has no pairs at all, so the run
  // is expected to follow from the form of the words alone.
  const std::vector<std::vector<std::string>> commandLines = {
      {"-stoch", "-f", "a.txt", "-f", "b.txt"},
      {"-stoch"},
      {"-icdf", "-cdf", "c.txt", "-f", "grid.txt"},
  };
  for (const std::vector<std::string>& words : commandLines) {
    SCOPED_TRACE(words.size());
    // runMain works inside the test's own process, unlike mainInChild, so state left by the
    // previous command line would otherwise carry into this one.
    resetProcessState();
    std::vector<RunSeen> runs;
    const apptest::MainResult result = apptest::runMain(words, apptest::recordingRunner(runs));
    EXPECT_EQ(result.status, 0);
    // ASSERT rather than EXPECT, because the checks below index runs[0].
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].scriptNumber, -1);
    // 3 is binary 11: the two lowest flags are set and the others are clear.
    EXPECT_EQ(runs[0].sims.flags.to_ulong(), 3u);
    EXPECT_EQ(runs[0].sims.configName, "");
    EXPECT_EQ(runs[0].layerIncrementNumPatches, -1);
    // Without "--verbose" the batch writes no announcement and no timer.
    EXPECT_EQ(result.out, "");
  }
}

// One command line and the stop it must cause. In the tables below, status 2 goes with a
// crash-report message, which is errorText without its leading " : " and its trailing space and
// newline; status 1 goes with an empty fatalMessage. A new case has to keep both texts in step.
struct ModeStop {
  const char* name;
  std::vector<std::string> words;
  int status;
  std::string errorText;
  std::string fatalMessage;  // "" when no crash-report entry is written
};

// The stop ends the process that runs the program, so each case gets a child; the trace names the
// case when a check fails.
void expectModeStop(const ModeStop& c) {
  SCOPED_TRACE(c.name);
  apptest::expectStopInChild(c.words, c.status, c.errorText, c.fatalMessage);
}

TEST(ProgramModesTest, MalformedModeArgumentsStop) {
  // Words are read as flag and value pairs. In "-stoch -f a.txt b.txt -f" the pair "-f a.txt" is
  // complete and b.txt then stands where a flag is due, so the invalid-flag stop is expected and
  // not the missing-value stop for the last "-f". Likewise "-icdf -f grid.txt -g x" must stop at
  // "-g" and not at the absent "-cdf", which fixes the order of those two checks.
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

// Without their input files the statistics modes stop naming what is missing.
TEST(ProgramModesTest, StatisticsModesWithoutTheirFilesStop) {
  const std::string noConfiguration = " : Configuration file not accessible for read. \n";
  // These command lines are well formed, so each stop comes from opening a file and not from
  // reading the words. The last two cases differ only in where "-dout" stands and must end alike.
  const std::vector<ModeStop> cases = {
      {"-sven 7", {"-sven", "7"}, 2, " : cannot open the settings file config/config.txt \n",
       "cannot open the settings file config/config.txt"},
      {"-stat alone", {"-stat"}, 2, noConfiguration, "Configuration file not accessible for read."},
      {"-stat -f a.txt", {"-stat", "-f", "a.txt"}, 2, noConfiguration,
       "Configuration file not accessible for read."},
      {"-stat -dout -f a.txt", {"-stat", "-dout", "-f", "a.txt"}, 2, noConfiguration,
       "Configuration file not accessible for read."},
      {"-stat -f a.txt -dout", {"-stat", "-f", "a.txt", "-dout"}, 2, noConfiguration,
       "Configuration file not accessible for read."},
  };
  for (const ModeStop& c : cases) expectModeStop(c);
}

// A statistics configuration over scalar result files of two points and three realizations.
void writeStatisticsFixture() {
  // The names written by the loops below have to agree with this configuration: the prefix "frac"
  // and the extension "minfs" both come from its _fracs block.
  qbtest::writeFile("stat.txt",
                    "{ -name small -r 0 1 2 -x 0 1 -y 0 0\n"
                    "  -domain { crdtype cart incremtypex u incremtypey u approach 0 delx 1 dely 1 }\n"
                    "  _fracs { -o frac -ext minfs } }\n");
  // Rows are realizations and columns are points. values[1][1] = 5 goes to frac_1_0_0_1_0.minfs as
  // "5.000000 0". Point 0 thus has 1, 3, 2 and point 1 has 2, 5, 2, an order that differs from
  // reading by rows, so the .val check can tell the two apart.
  const double values[3][2] = {{1.0, 2.0}, {3.0, 5.0}, {2.0, 2.0}};
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 2; ++x)
      qbtest::writeFile("frac_" + std::to_string(r) + "_0_0_" + std::to_string(x) + "_0.minfs",
                        std::to_string(values[r][x]) + " 0\n");
}

TEST(ProgramModesTest, StatisticsModeRunsFromTheCommandLine) {
  writeStatisticsFixture();
  // The mode writes beside the working folder, not in it, so clearing the working folder alone
  // would leave these results behind.
  const std::string folder = "../SVEStats/StatisticOutput/";
  std::vector<RunSeen> runs;
  // The child's files outlive it, which is how the parent can read the results afterwards. The
  // empty pattern accepts whatever the child writes to standard error.
  EXPECT_EXIT(apptest::mainInChild({"-stat", "-f", "stat.txt"}, apptest::recordingRunner(runs)),
              ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(runs.empty());
  const std::string summary = qbtest::readFileOrEmpty(folder + "Stat_Output_small.txt");
  EXPECT_THAT(summary, ::testing::HasSubstr("Tensor Read Run Time = "));
  // Six samples: 1, 2, 3, 5, 2, 2 (sum 15).
  EXPECT_THAT(summary, ::testing::HasSubstr("small\tcount\t6\n"));
  // 15 / 6 = 2.5, taken over both points together.
  EXPECT_THAT(summary, ::testing::HasSubstr("sum\t15\tAve\t2.5\n"));
  // Point 0 first, realizations ascending.
  EXPECT_EQ(qbtest::readFileOrEmpty(folder + "small_0.val"),
            "empirical\nsz\t6\n1\n3\n2\n2\n5\n2\n");
  EXPECT_THAT(qbtest::readFileOrEmpty(folder + "small_0.isocov"),
              ::testing::StartsWith("pointwise\n1\t2\t 1\n {\n\t0\t0\t"));

  // Results of the first run would make the two absence checks below fail, and could let the .val
  // check pass without the second run having written anything.
  fs::remove_all("../SVEStats");
  EXPECT_EXIT(
      apptest::mainInChild({"-stat", "-dout", "-f", "stat.txt"}, apptest::recordingRunner(runs)),
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(qbtest::readFileOrEmpty(folder + "small_0.val"),
            "empirical\nsz\t6\n1\n3\n2\n2\n5\n2\n");
  // With "-dout" the sample values are still written, but neither the covariance file nor the
  // summary is.
  EXPECT_FALSE(fs::exists(folder + "small_0.isocov"));
  EXPECT_FALSE(fs::exists(folder + "Stat_Output_small.txt"));
}

TEST(ProgramModesTest, SvenModeRunsFromTheCommandLine) {
  fs::create_directories("config");
  qbtest::writeFile("config/config.txt",
                    "a 0 b 0 linear 1 divisor 0.5 weight 1 choice 1 polar 0 azimuthal 1 steps 10 "
                    "s1 0 s2 0 s3 0 s4 0 word x in input base sve out output default 0 last 0\n");
  fs::create_directories("input/sve_result/result");
  for (int k = 1; k <= 6; ++k) {
    std::string row;
    // For k = 2 the row is " 0 2 0 0 0 0". It becomes the third line of that load case's file, so
    // the six files together supply the six rows of C.
    for (int c = 1; c <= 6; ++c) row += (c == k ? " 2" : " 0");
    // A diagonal C = 2 I; one step whose first responses are (k, 0, 0).
    qbtest::writeFile("input/sve_result/result/sve_3_" + std::to_string(k) + ".txt",
                      "h1\nh2\n" + row + "\nl4\nl5\nl6\nl7\n" + std::to_string(k) +
                          " 0 0  0 0 0  1 0 0\n");
  }
  // sigma = (1, 0, 0, 0, 0, 0): weights (0.5, 0, ...), N = (0.5, 0, 0), sigma_n = 0.5, tau = 0.
  qbtest::writeFile("_voigtStresses4_polar_azimuthalAngles0_1.txt", "0 0 1 0 0 0 0 0\n");
  std::vector<RunSeen> runs;
  EXPECT_EXIT(apptest::mainInChild({"-sven", "3"}, apptest::recordingRunner(runs)),
              ::testing::ExitedWithCode(0), "");
  // Only load case 1 has a nonzero weight: 0.5 times its response (1, 0, 0) gives N. The other
  // five files must still be present, as the second half of the test shows.
  EXPECT_EQ(qbtest::readFileOrEmpty("output/sve/sve_3_sn.ascii"), "2\t\n");
  // EXPECT_EXIT matches only standard error, so the child's standard output is checked through
  // stdout.txt.
  EXPECT_THAT(qbtest::readFileOrEmpty("stdout.txt"), ::testing::HasSubstr("SVE\t3\tfinished\n"));

  // A load case that cannot be opened ends the mode with status 1 before any output file.
  fs::remove_all("output");
  // Taking away the last of the six files means that the first five can still be opened, so the
  // absence checks below show that no output is started before all load cases are open. The output
  // folder is cleared first because the successful run filled it.
  fs::remove("input/sve_result/result/sve_3_6.txt");
  EXPECT_EXIT(apptest::mainInChild({"-sven", "3"}, apptest::recordingRunner(runs)),
              ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("cannot open load-case file input/sve_result/result/sve_3_6.txt\n"));
  EXPECT_FALSE(fs::exists("output/sve/sve_3_C.ascii"));
  EXPECT_FALSE(fs::exists("output/sve/sve_3_sn.ascii"));
}

// ---- the batch ----

TEST(ProgramModesTest, AFailedRunEndsTheBatchWithAFatalReport) {
  std::vector<RunSeen> runs;
  // The report is later required to begin with this run's entry, which an older report in the
  // folder would prevent.
  std::remove("crash_report.txt");
  // The false argument makes the recorded run report failure. "--verbose" is needed for the
  // announcement checked below, and it makes the missing timer line meaningful.
  EXPECT_EXIT(apptest::mainInChild({"-v", "3", "-b", "2", "4", "--verbose"},
                                   apptest::recordingRunner(runs, false)),
              ::testing::ExitedWithCode(2), ::testing::HasSubstr(" : simulation unsucccessful\n \n"));
  const std::string report = qbtest::readFileOrEmpty("crash_report.txt");
  EXPECT_TRUE(qbtest::gainedCrashEntry("", report, "simulation unsucccessful\n")) << report;
  // rfind with position 0 tests for a prefix: the entry opens with version 3 and script 2, the
  // first script of the batch.
  EXPECT_EQ(report.rfind("vn\t3\tsn\t2\t", 0), 0u) << report;
  const std::string out = qbtest::readFileOrEmpty("stdout.txt");
  EXPECT_THAT(out, ::testing::HasSubstr("to run versionN\t3\tsciptNo\t2\n"));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("sciptNo\t3")));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("entireSimulationTime")));
}

// An error raised inside a run comes back from runMain as a status, so no child is needed here.
// Status 3 keeps it apart from a run that merely reports failure, which ends with 2.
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
// Kept out of kStartupFiles because its folder is not there in every case, and writing the file
// needs the folder.
const char* const kStatisticsFile = "../SVEStats/StatisticOutput/numberOfFractureStrengthEQInf.txt";

// The counts of section "order2dof" for dimension d in "_out_v2d.txt".
std::vector<long> order2dofCounts(const std::string& text, int d) {
  // The head includes the size line, so a table of another length is not found and gives an empty
  // result. If numbers are missing after the head, the remaining counts stay 0, which no binomial
  // expected below equals.
  const std::string head = "dim\t" + std::to_string(d) + "\torder2dof\n\nsz\t21\n";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return {};
  std::istringstream in(text.substr(at + head.size()));
  std::vector<long> counts(21);
  for (long& count : counts) in >> count;
  return counts;
}

// Multiplying before dividing keeps each division exact, since after step j the result is C(n - k
// + j, j). For binomial(5, 2) it goes 1, 4, then 4 * 5 / 2 = 10; k = 0 skips the loop and gives 1.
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
  // Four of the five starts end with an error, two of them before any mode gets going, so the
  // removal and the tables must come ahead of the handling of the arguments.
  const std::vector<StartCase> cases = {
      {"no argument", {}, 1, false},
      {"a statistics mode", {"-stat"}, 2, true},
      {"a side entry without its name file", {"-afs"}, 2, false},
      {"a usage stop in a mode", {"-sven"}, 1, true},
      {"a script run", {"-v", "0", "-f", "1"}, 0, true},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The previous case may have left the folder, and cases with statisticsFolder false have to
    // start without it.
    fs::remove_all("../SVEStats", ec);
    if (c.statisticsFolder) {
      fs::create_directories("../SVEStats/StatisticOutput");
      qbtest::writeFile(kStatisticsFile, "left from before\n");
    }
    for (const std::string& file : kStartupFiles) qbtest::writeFile(file, "left from before\n");
    // With the old table gone, the text read below can only come from this case's child.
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
      // A missing section gives an empty vector, so this has to stop the test before counts[p] is
      // read.
      ASSERT_EQ(counts.size(), 21u) << "dimension " << d;
      // For d = 2 and p = 3 this is C(5, 2) = 10; for d = 0 it is 1 at every order.
      for (int p = 0; p <= 20; ++p) EXPECT_EQ(counts[p], binomial(p + d, d)) << d << " " << p;
    }
  }
}

}  // namespace
