// The command line of the simulation mode, through the program: what each option leaves in the run
// selection and the process-wide values that every run sees, and how each wrong or incomplete
// command line stops.
#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commandline.h"
#include "apptestsupport.h"
#include "common/processstate.h"
#include "incident/multilayer1dconfig.h"
#include "../incident/freqdomainsupport.h"
#include "support/testsupport.h"

using namespace qb;
using apptest::RunSeen;

namespace {

// The exact words the program must print, with no space after "Usage:". Tests look for this text
// right after an error line on the error stream and at the very start of the help output, so a
// change to the program's usage line has to be made here too.
const std::string kUsage =
    "Usage:quillbrook --config-file(-c) ConfigName -o OutputStreamFilename -s RestartFilename "
    "-n LayerIncrementNumPatches\n";

// ---- what the options set ----

struct OptionCase {
  // Label for SCOPED_TRACE, so a failure inside a shared check shows which row it came from.
  const char* name;
  // The arguments after the program name. The program name comes on top of them, as the stop table
  // shows, where an empty list is reported as argc 1.
  std::vector<std::string> words;
  // Checks the first run (and, where it matters, the number of runs).
  std::function<void(const std::vector<RunSeen>&)> check;
};

// The defaults of the record apart from what a case sets.
void expectDefaultSelection(const RunOptions& sims) {
  // Shared baseline for a run without a configuration or a script mode. It covers only fields of
  // the selection record, so the script number, the patch limit and the two file names are checked
  // by the caller.
  EXPECT_FALSE(sims.restartSelect);
  // 3 is bits 0 and 1 together. Bit 0 is the simulation and bit 1 the post-processing, which is
  // why "-p" leaves 2 and "-V", which adds bit 2, leaves 7.
  EXPECT_EQ(sims.flags.to_ulong(), 3u) << "simulate and post-process";
  EXPECT_EQ(sims.configName, "");
  // -1 marks a number that was not given. The verbose announcement of a run without a script mode
  // prints the same -1 for version and script.
  EXPECT_EQ(sims.version, -1);
  EXPECT_EQ(sims.configModifier_first, -1);
  EXPECT_EQ(sims.configModifier_last, -1);
  EXPECT_FALSE(sims.partitioned);
  EXPECT_EQ(sims.readPatchOutput, 0);
  EXPECT_EQ(sims.procsPerDomain, 1);
  EXPECT_EQ(sims.numProcs, 1);
  EXPECT_EQ(sims.rank, 0);
}

// Each row is parsed in this process, and a recording runner stands in for the simulation. The
// check then reads what the run would have seen, not what the parser returned, so values passed on
// through process-wide state are covered as well.
TEST(CommandLineTest, EachOptionSetsItsPartOfTheRunSelection) {
  const std::vector<OptionCase> cases = {
      {"-n -1 leaves every default",
       {"-n", "-1"},
       [](const std::vector<RunSeen>& runs) {
         // An ASSERT inside the lambda leaves only the lambda. The remaining expectations of this
         // row are skipped and the table goes on with the next row.
         ASSERT_EQ(runs.size(), 1u);
         expectDefaultSelection(runs[0].sims);
         EXPECT_EQ(runs[0].scriptNumber, -1);
         EXPECT_EQ(runs[0].layerIncrementNumPatches, -1);
         EXPECT_EQ(runs[0].outputStreamFileName, "");
         EXPECT_EQ(runs[0].restartFileName, "");
       }},
      {"-n sets the patch limit",
       {"-n", "5"},
       [](const std::vector<RunSeen>& runs) { EXPECT_EQ(runs[0].layerIncrementNumPatches, 5); }},
      {"-n takes a negative limit",
       {"-n", "-7"},
       [](const std::vector<RunSeen>& runs) { EXPECT_EQ(runs[0].layerIncrementNumPatches, -7); }},
      {"-o and -s set the two file names",
       {"-o", "stream.txt", "-s", "restart.bin"},
       [](const std::vector<RunSeen>& runs) {
         // Both options stand in one row so that a mix-up of the two values would show: each name
         // must land in its own field.
         EXPECT_EQ(runs[0].outputStreamFileName, "stream.txt");
         EXPECT_EQ(runs[0].restartFileName, "restart.bin");
       }},
      {"-V takes one word and sets bit 2",
       {"-V", "anything"},
       [](const std::vector<RunSeen>& runs) {
         // 7 is the default 3 plus 4 for bit 2. The word "anything" has no other effect, and in
         // particular it is not taken as a restart file name.
         EXPECT_EQ(runs[0].sims.flags.to_ulong(), 7u);
         EXPECT_EQ(runs[0].restartFileName, "");
       }},
      {"the word after -V is tested by the later options",
       {"-V", "-s", "restart.bin"},
       [](const std::vector<RunSeen>& runs) {
         // Here "-s" serves twice: as the word that "-V" needs and as an option with its own
         // value. "-V" therefore must not consume the word after it, or "restart.bin" would be
         // left over as an unknown argument.
         EXPECT_TRUE(runs[0].sims.flags.test(2));
         EXPECT_EQ(runs[0].restartFileName, "restart.bin");
       }},
      {"-r restarts from the statistics and names the configuration",
       {"-r", "config/old"},
       [](const std::vector<RunSeen>& runs) {
         // One option sets two fields: the switch for the restart and the configuration name,
         // which "-c" would otherwise supply.
         EXPECT_TRUE(runs[0].sims.restartSelect);
         EXPECT_EQ(runs[0].sims.configName, "config/old");
       }},
      {"-p post-processes only",
       {"-p"},
       [](const std::vector<RunSeen>& runs) {
         // 2 is bit 1 alone, so the simulation bit has been cleared. Reading the patch output
         // stays off, which separates "-p" from "-sp".
         EXPECT_EQ(runs[0].sims.flags.to_ulong(), 2u);
         EXPECT_EQ(runs[0].sims.readPatchOutput, 0);
       }},
      {"-sp simulates, post-processes and reads the patch output",
       {"-sp"},
       [](const std::vector<RunSeen>& runs) {
         // The flags equal the default 3, so the only visible trace of "-sp" in this row is
         // readPatchOutput.
         EXPECT_EQ(runs[0].sims.flags.to_ulong(), 3u);
         EXPECT_EQ(runs[0].sims.readPatchOutput, 1);
       }},
      {"-p then -ps switches the simulation on again",
       {"-p", "-ps"},
       [](const std::vector<RunSeen>& runs) {
         // "-p" brings the flags from 3 to 2 and "-ps" has to set bit 0 again to reach 3. Starting
         // from the default alone, a "-ps" that forgot to set the bit would go unnoticed.
         EXPECT_EQ(runs[0].sims.flags.to_ulong(), 3u);
         EXPECT_EQ(runs[0].sims.readPatchOutput, 1);
       }},
      {"--config-file names the configuration",
       {"--config-file", "config/a b.txt"},
       [](const std::vector<RunSeen>& runs) {
         // The name holds a space and must arrive whole, because it is one argument and is not
         // split again.
         EXPECT_EQ(runs[0].sims.configName, "config/a b.txt");
       }},
      {"-v 3 -f 7 runs script 7 of version 3",
       {"-v", "3", "-f", "7"},
       [](const std::vector<RunSeen>& runs) {
         // "-f" takes a single number that serves as first and last script, so the batch from 7 to
         // 7 is exactly one run.
         ASSERT_EQ(runs.size(), 1u);
         EXPECT_EQ(runs[0].sims.version, 3);
         EXPECT_EQ(runs[0].crashVersionNumber, 3);
         // The script mode supplies this name itself. The two rows on "-c" and "-v" below show
         // that whichever of them comes later decides the name.
         EXPECT_EQ(runs[0].sims.configName, "config/script");
         EXPECT_EQ(runs[0].sims.configModifier_first, 7);
         EXPECT_EQ(runs[0].sims.configModifier_last, 7);
         EXPECT_EQ(runs[0].scriptNumber, 7);
         EXPECT_EQ(runs[0].crashScriptNumber, 7);
         EXPECT_EQ(runs[0].sims.flags.to_ulong(), 3u);
       }},
      {"-c after -v replaces the script name",
       {"-v", "1", "-f", "0", "-c", "mine.txt"},
       [](const std::vector<RunSeen>& runs) { EXPECT_EQ(runs[0].sims.configName, "mine.txt"); }},
      {"-v after -c overwrites the name",
       {"-c", "mine.txt", "-v", "1", "-f", "0"},
       [](const std::vector<RunSeen>& runs) {
         EXPECT_EQ(runs[0].sims.configName, "config/script");
       }},
      {"-vp after -p keeps post-processing on and simulation off",
       {"-p", "-vp", "2", "-f", "4"},
       [](const std::vector<RunSeen>& runs) {
         // The version mode must leave the flags as "-p" made them: 2 before, 2 after. Setting
         // them back to the default 3 would start a simulation that was switched off.
         EXPECT_EQ(runs[0].sims.flags.to_ulong(), 2u);
         EXPECT_EQ(runs[0].sims.version, 2);
       }},
      {"-nump 2 -3: the total is the absolute product",
       {"-nump", "2", "-3"},
       [](const std::vector<RunSeen>& runs) {
         // The signs stay in the two counts, while the total is |2 * -3| = 6. A positive count n
         // gives the list 0 to n-1, so 2 gives {0, 1}, and -3 gives an empty list. Only -1 is
         // special, as the next row shows.
         const RunOptions& sims = runs[0].sims;
         EXPECT_TRUE(sims.partitioned);
         EXPECT_EQ(sims.numPartsA, 2);
         EXPECT_EQ(sims.numPartsB, -3);
         EXPECT_EQ(sims.numPartsTotal, 6);
         EXPECT_EQ(sims.partitionLists, (std::vector<std::vector<int>>{{0, 1}, {}}));
       }},
      {"-nump -1 3: the first list is -1 alone",
       {"-nump", "-1", "3"},
       [](const std::vector<RunSeen>& runs) {
         // -1 becomes a list holding -1 itself and not an empty one as for -3, while 3 expands to
         // {0, 1, 2}.
         EXPECT_EQ(runs[0].sims.partitionLists,
                   (std::vector<std::vector<int>>{{-1}, {0, 1, 2}}));
       }},
      {"-numD 2 gives no process per domain",
       {"-numD", "2"},
       [](const std::vector<RunSeen>& runs) {
         EXPECT_EQ(runs[0].sims.numDomains, 2);
         EXPECT_TRUE(runs[0].sims.domainsGiven);
         // With the one process of the default selection, 1 / 2 in whole numbers is 0. Code that
         // divides by this field or loops over it has to expect zero.
         EXPECT_EQ(runs[0].sims.procsPerDomain, 0);
         EXPECT_FALSE(runs[0].sims.partitioned);
         EXPECT_TRUE(runs[0].sims.partitionLists.empty());
       }},
      {"-nump 2 3 -numD 2: every part of the second count falls to domain 0",
       {"-nump", "2", "3", "-numD", "2"},
       [](const std::vector<RunSeen>& runs) {
         // The quotient is 0 here too, yet the second list keeps all three indices 0, 1 and 2. The
         // domain count must not thin out the list of this process.
         EXPECT_EQ(runs[0].sims.procsPerDomain, 0);
         EXPECT_EQ(runs[0].sims.partitionLists,
                   (std::vector<std::vector<int>>{{0, 1}, {0, 1, 2}}));
       }},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Options write process-wide values, so without a reset before each row the values of one row
    // would leak into the next, and the rows that expect defaults would depend on their place in
    // the table.
    resetProcessState();
    std::vector<RunSeen> runs;
    const apptest::MainResult result = apptest::runMain(c.words, apptest::recordingRunner(runs));
    EXPECT_EQ(result.status, 0);
    // The checks index runs[0] without looking, so an empty record has to end the test here.
    ASSERT_FALSE(runs.empty());
    c.check(runs);
  }
}

// With "--verbose" (wherever it stands) the configuration option echoes its positions and the
// batch announces its script; without it the command line and the batch write nothing.
TEST(CommandLineTest, ConfigFileOptionEchoesItsPositionsWhenVerbose) {
  // The echoed positions are argv indices with the program name at 0: "-n" is 1, "2" is 2, "-c" is
  // 3 and "cfg.txt" is 4. The two -1 values come from a run without a script mode.
  const std::string echo = "-cAi\t3\n-cAB\t4\nsims.configName\tcfg.txt\n"
                           "to run versionN\t-1\tsciptNo\t-1\n";
  struct Case {
    std::vector<std::string> words;
    bool verbose;
  };
  // "--verbose" stands last and the echo of "-c" is still expected, so the switch must be known
  // before the other options are worked through. The second case differs only in that word.
  for (const Case& c : {Case{{"-n", "2", "-c", "cfg.txt", "--verbose"}, true},
                        Case{{"-n", "2", "-c", "cfg.txt"}, false}}) {
    SCOPED_TRACE(c.verbose);
    resetProcessState();
    std::vector<RunSeen> runs;
    const apptest::MainResult result = apptest::runMain(c.words, apptest::recordingRunner(runs));
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].sims.verbose, c.verbose);
    EXPECT_EQ(runs[0].sims.configName, "cfg.txt");
    EXPECT_EQ(runs[0].layerIncrementNumPatches, 2);
    // rfind(text, 0) == 0 means "starts with". Only the start is compared in the verbose case
    // because the batch writes its timing after the announcement. The quiet case must be empty to
    // the last character.
    if (c.verbose)
      EXPECT_EQ(result.out.rfind(echo, 0), 0u) << result.out;
    else
      EXPECT_EQ(result.out, "");
  }
}

// "-c" without a value is used merely as a short way to reach the usage text. The expected piece
// is one joined string, so it tests that the two lines are adjacent and in this order.
TEST(CommandLineTest, TheUsageLineIsFollowedByTheLineOnVerbose) {
  apptest::expectStopInChild({"-c"}, 1,
                             kUsage + "  --verbose: also write every set-up, patch and teardown "
                                      "text of a run\n",
                             "");
}

TEST(CommandLineTest, ScriptBatchRunsEveryScriptInOrderAndKeepsThePartitionLists) {
  std::vector<RunSeen> runs;
  // "-nump" and "--verbose" come after the script range, so they have to take effect although the
  // range has already been read. The range 2 to 4 includes both ends and gives three runs.
  const apptest::MainResult result = apptest::runMain(
      {"-v", "3", "-b", "2", "4", "-nump", "2", "3", "--verbose"}, apptest::recordingRunner(runs));
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(runs.size(), 3u);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    // Run k belongs to script k + 2, and the number kept for the crash report has to move along
    // with it. Otherwise a crash in script 4 would be reported under an earlier script.
    EXPECT_EQ(runs[k].scriptNumber, static_cast<int>(k) + 2);
    EXPECT_EQ(runs[k].crashScriptNumber, static_cast<int>(k) + 2);
    // The lists grow by two per script and are never cleared.
    ASSERT_EQ(runs[k].sims.partitionLists.size(), 2 * k + 2);
    // The lists come in pairs, one per count of "-nump 2 3", hence the step of two. In the third
    // run, k = 2, there are six lists and the pairs start at 0, 2 and 4, all with the same
    // content.
    for (std::size_t l = 0; l < runs[k].sims.partitionLists.size(); l += 2) {
      EXPECT_EQ(runs[k].sims.partitionLists[l], (std::vector<int>{0, 1}));
      EXPECT_EQ(runs[k].sims.partitionLists[l + 1], (std::vector<int>{0, 1, 2}));
    }
  }
  // The three announcements follow each other with nothing between them, and the timer heading
  // comes once, after the last script. Any text a run or the reset between scripts wrote would
  // break this match.
  const std::string announced = "to run versionN\t3\tsciptNo\t2\n"
                                "to run versionN\t3\tsciptNo\t3\n"
                                "to run versionN\t3\tsciptNo\t4\n"
                                "entireSimulationTime\n";
  EXPECT_EQ(result.out.rfind(announced, 0), 0u) << result.out;
  // Seven clock lines, then an empty line.
  const std::string timer = result.out.substr(announced.size());
  // Seven clock lines and the closing empty line make eight line ends. The number of clocks is
  // fixed here, so adding a timer to the program changes this count.
  EXPECT_EQ(std::count(timer.begin(), timer.end(), '\n'), 8) << timer;
  EXPECT_EQ(timer.substr(timer.size() - 2), "\n\n");
}

// Between the scripts of a batch only the per-run state is reset: the configuration-maker instance
// that "-vs" read stays for every script.
TEST(CommandLineTest, TheInstanceOfTheCommandLineServesEveryScriptOfTheBatch) {
  // Two instances share the name and differ in the value. "-vs 1" has to pick the line with
  // counter 1, whose wmax is 2.5, and not the first line, whose value is 0.
  qbtest::writeFile("cases.txt",
                    "cntrV\t0\tnameSpec\tcase\t{\tgrp\twmax\tind\t0\tstr\t0\t}\n"
                    "cntrV\t1\tnameSpec\tcase\t{\tgrp\twmax\tind\t1\tstr\t2.5\t}\n");
  // The switch is handed over by address, so the value needs static storage to outlive the
  // callback. Being static also lets the lambda use it without a capture.
  static const bool silenced = true;
  std::vector<RunSeen> runs;
  const apptest::MainResult result = apptest::runMain(
      {"-vs", "1", "cases.txt", "-v", "0", "-b", "5", "6"},
      apptest::recordingRunner(runs, true, [](int) { setNoConsoleOutputSwitch(&silenced); }));
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].configMakerFound);
  EXPECT_TRUE(runs[1].configMakerFound);
  // It starts at 0.0, the value of the instance that was not chosen, so reading 2.5 proves that
  // the lookup both found the key and used the right instance. A result of 0 or more from getValue
  // counts as found.
  double wmax = 0.0;
  EXPECT_GE(configMakerInstance.getValue("wmax", wmax), 0);
  EXPECT_DOUBLE_EQ(wmax, 2.5);
  // False is expected although the callback of this very run turns the switch on, so the record
  // shows the state at the start of a run. The second run is the real test: it starts after the
  // switch was set and must find it reset.
  EXPECT_FALSE(runs[0].noConsoleOutput);
  EXPECT_FALSE(runs[1].noConsoleOutput) << "the first script's switch reached the second";
}

// ---- stops ----

struct StopCase {
  // Label of the row in failure output, set by expectStop.
  const char* name;
  std::vector<std::string> words;
  // The tables here use 1 for a rejected command line or a missing configuration-maker instance,
  // and 2 for a fatal stop that also leaves a crash-report message.
  int status;
  std::string errorText;  // a part of the error stream
  std::string outText;    // a part of standard output ("" for none to check)
  std::string fatalMessage;  // the crash-report message of a fatal stop ("" for none)
};

// Runs the command line in a child process, because a stop ends the process, and compares status,
// error stream and crash-report message through the shared helper. The child's standard output is
// read afterwards from stdout.txt in the current folder, so the caller must not change folders in
// between.
void expectStop(const StopCase& c) {
  SCOPED_TRACE(c.name);
  apptest::expectStopInChild(c.words, c.status, c.errorText, c.fatalMessage);
  if (!c.outText.empty()) {
    EXPECT_THAT(qbtest::readFileOrEmpty("stdout.txt"), ::testing::HasSubstr(c.outText));
  }
}

TEST(CommandLineTest, IncompleteAndMalformedCommandLinesStopWithTheUsageLine) {
  // The message names the option that lacks a value, also when only part is missing: "-nump 2" has
  // one of two counts and "-v 3" lacks its mode word. A number must use up the whole word, so
  // "3-5" is refused and not read as 3. 99999999999 is made of digits alone but exceeds the
  // largest 32-bit int, 2147483647. "-numD 0" is a proper number and is refused by its own range
  // check with another message.
  const std::vector<StopCase> cases = {
      {"no argument", {}, 1, kUsage, "\targc\t1\n", ""},
      {"-n as the last word", {"-n"}, 1, "The option -n needs a value after it.\n" + kUsage, "",
       ""},
      {"-c as the last word", {"-p", "-c"}, 1, "The option -c needs a value after it.\n", "", ""},
      {"-vs without its file", {"-vs", "1"}, 1, "The option -vs needs a value after it.\n", "",
       ""},
      {"-nump with one count", {"-nump", "2"}, 1, "The option -nump needs a value after it.\n",
       "", ""},
      {"-v without its script mode", {"-v", "3"}, 1, "The option -v needs a value after it.\n",
       "", ""},
      {"-b without its last script", {"-v", "3", "-b", "1"}, 1,
       "The option -b needs a value after it.\n", "", ""},
      {"a word that is no number", {"-n", "abc"}, 1,
       "The value \"abc\" of -n is not a whole decimal number.\n" + kUsage, "", ""},
      {"a range is no number", {"-v", "3", "-f", "3-5"}, 1,
       "The value \"3-5\" of -f is not a whole decimal number.\n", "", ""},
      {"a number beyond an int", {"-numD", "99999999999"}, 1,
       "The value \"99999999999\" of -numD is not a whole decimal number.\n", "", ""},
      {"-numD 0", {"-numD", "0"}, 1, " : -numD 0: the number of domains must be at least 1 \n",
       "", ""},
  };
  for (const StopCase& c : cases) expectStop(c);
}

TEST(CommandLineTest, AWordThatIsNoOptionStopsWithTheUsageText) {
  // Skipping it would turn a forgotten -c into "Unable to open config file." with no hint.
  const std::vector<StopCase> cases = {
      {"a script without -c", {"plain.txt"}, 1, "unknown argument: plain.txt\n" + kUsage, "", ""},
      {"a misspelt option after a good one", {"-n", "5", "-stochastic"}, 1,
       "unknown argument: -stochastic\n" + kUsage + "  -c, --config-file <script>", "", ""},
      {"-f outside a script mode", {"-f", "7"}, 1, "unknown argument: -f\n", "", ""},
  };
  for (const StopCase& c : cases) expectStop(c);
}

// The help word follows a valid "-n 3", so it must work from any position, and it ends the program
// before a run. That is why an empty runner is enough for the child.
TEST(CommandLineTest, HelpWritesTheUsageTextAndEndsWithZero) {
  for (const char* word : {"-h", "--help"}) {
    SCOPED_TRACE(word);
    // The empty pattern matches any error output, so this line tests the exit status alone. The
    // text itself is read from the file the child leaves behind.
    EXPECT_EXIT(apptest::mainInChild({"-n", "3", word}, {}), ::testing::ExitedWithCode(0), "");
    const std::string out = qbtest::readFileOrEmpty("stdout.txt");
    // Help goes to standard output and starts with the same line that a rejected command line puts
    // on the error stream.
    EXPECT_EQ(out.rfind(kUsage, 0), 0u) << out;
    // Every option the parser knows has its line.
    for (const char* option : {"-c, --config-file", "-v <version> -f", "-vs <n>", "-p ", "-sp, -ps",
                               "-n <count>", "-o <file>", "-s <file>", "-r <script>", "-V <word>",
                               "-nump", "-numD", "-gs", "-g, -gd", "-stoch", "-h, --help"})
      EXPECT_NE(out.find(std::string("  ") + option), std::string::npos) << option;
  }
}

TEST(CommandLineTest, ScriptModeErrorsAreFatalWithTheVersionInTheCrashReport) {
  // Both rows use version 3, so the common check below can expect one report heading. The first
  // range runs from 5 down to 2. In the second, "-x" stands where "-f" or "-b" must be, and it is
  // echoed on standard output.
  const std::vector<StopCase> cases = {
      {"last script before the first", {"-v", "3", "-b", "5", "2"}, 2,
       " : (sims.configModifier_last < sims.configModifier_first)\n \n", "",
       "(sims.configModifier_last < sims.configModifier_first)\n"},
      {"neither -f nor -b", {"-v", "3", "-x"}, 2,
       " : in reading script mode format is [ -v version -f startAndEndScriptNumber] or [ -v "
       "version -b fristScripNumber lastScriptNumber ]\n \n",
       "argv[i]\t-x\n",
       "in reading script mode format is [ -v version -f startAndEndScriptNumber] or [ -v "
       "version -b fristScripNumber lastScriptNumber ]\n"},
  };
  for (const StopCase& c : cases) {
    // The report file outlives the child. Without removing it, the heading left by the first row
    // would satisfy the check of the second even if that stop wrote no report.
    std::remove("crash_report.txt");
    expectStop(c);
    // The version comes from "-v 3", while the script number is still 0 because neither command
    // line gets as far as a script. The heading has to be at the very start of the report.
    EXPECT_EQ(qbtest::readFileOrEmpty("crash_report.txt").rfind("vn\t3\tsn\t0\t", 0), 0u);
  }
}

TEST(CommandLineTest, AMissingConfigMakerInstanceEndsWithStatusOne) {
  // The file holds only counter 0, so the requests for 4 and 2 below both fail in a file that
  // exists and can be read.
  qbtest::writeFile("cases.txt", "cntrV\t0\tnameSpec\tcase\t{\tgrp\twmax\tind\t0\tstr\t1\t}\n");
  expectStop({"-vs", {"-vs", "4", "cases.txt"}, 1, "",
              "for configMaker\tcases.txt\tcntr\t4\tdoes not exist => Exiting the code\n", ""});
  // The test writes no solver.txt, and opening a missing solver file is a fatal stop with status
  // 2. Status 1 here shows that the instance is looked up before the solver configuration is
  // opened.
  expectStop({"-afv", {"-af", "solver.txt", "-afv", "2", "cases.txt"}, 1, "",
              "for configMaker\tcases.txt\tcntr\t2\tdoes not exist => Exiting the code\n", ""});
}

// ---- side entries ----

TEST(CommandLineTest, TheInstructionEntryWritesTheInstancesAndEndsWithZero) {
  // The group lists two values for one key, so two instances are expected: counter 0 with order 1
  // and counter 1 with order 2, where "ind" is the position of the value within its list.
  qbtest::writeFile("study.txt", "instanceFile cases.txt\nstem case\ngroups {\n  { order 1 2 }\n}\n");
  EXPECT_EXIT(apptest::mainInChild({"-gs", "study.txt"}, {}), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(qbtest::readFileOrEmpty("cases.txt"),
            "cntrV\t0\tnameSpec\tcase\t{\tgrp\torder\tind\t0\tstr\t1\t}\n"
            "cntrV\t1\tnameSpec\tcase\t{\tgrp\torder\tind\t1\tstr\t2\t}\n");

  // Alone, the entry reads its default instruction file.
  std::filesystem::create_directory("config");
  // The default path is fixed in the program and relative to the working folder. This input names
  // another output file, so the check below cannot be met by the cases.txt of the first half.
  qbtest::writeFile("config/_configMakerInstructionNNAR3.txt",
                    "instanceFile default.txt\nstem none\ngroups {\n  { wmax 3 }\n}\n");
  EXPECT_EXIT(apptest::mainInChild({"-gs"}, {}), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(qbtest::readFileOrEmpty("default.txt"),
            "cntrV\t0\tnameSpec\tnone\t{\tgrp\twmax\tind\t0\tstr\t3\t}\n");
}

// "-inc" in a nested working folder: the geometry file lands in ../initialMesh/, the same text
// after its second write, and the entry ends with status 0.
TEST(CommandLineTest, TheIncidentWaveEntryWritesTheGeometryAndEndsWithZero) {
  // The entry writes to a folder beside the working folder. The test therefore goes one level
  // down, to keep that output inside its own folder, and returns here at the end.
  const auto home = std::filesystem::current_path();
  std::filesystem::create_directories("work/config/SL");
  // Created up front beside "work", because the entry is expected to write into ../initialMesh/.
  std::filesystem::create_directory("initialMesh");
  std::filesystem::copy_file(std::string(QB_SOURCE_DIR) + "/config/SL/_IncidentSample.txt",
                             "work/config/SL/_IncidentSample.txt");
  std::filesystem::current_path("work");
  // W 2 comes back as midSectionWidth 2, the two Bs values as the two midSectionHeight lines, and
  // the mesh name "named" as the file name.
  qbtest::writeFile("wave.txt",
                    "{ ft SL outputRootFolder o W 2 Bs 0.5 0.25 wmin 1 2 wmax 1 6 "
                    "Z 1 0 1 -1 -1 c 1 0 1 -1 -1 initialOutputMeshNameBase named "
                    "spacetime_incidentFunction { timeVariation { signalType UnitSquare } } }\n");
  EXPECT_EXIT(apptest::mainInChild({"-inc", "wave.txt"}, {}), ::testing::ExitedWithCode(0), "");
  const std::string text = qbtest::readFileOrEmpty("../initialMesh/named.txt");
  // The whole file is compared, so changes in label, order or spacing show, and so would a second
  // write that appended to the first instead of replacing it.
  EXPECT_EQ(text,
            "hasMidsection\t1\nmidSectionFullSquare\t0\n"
            "midSectionEndVerticesIfFullCircle\t1\t2\t3\t4\nmidSectionWidth\t2\n"
            "midSectionHeight\t0.5\n\t0.25\nlengthLeft\t0\nlengthRight\t0\n"
            "InteriorFlags(L,C,R)\t1001\t1002\t1003\n"
            "InBetweenEdges(L-LC-CR-R)\t2001\t2002\t2003\t2004\n"
            "BottomFlags(L,C,R)\t3001\t3002\t3003\nTopFlags(L,C,R)\t4001\t4002\t4003\n"
            "BasePolyName\nnone\n");

  // The shipped sample through "default".
  EXPECT_EXIT(apptest::mainInChild({"-inc", "default"}, {}), ::testing::ExitedWithCode(0), "");
  // The sample gives width 1 where the file above gave 2, so this text cannot come from the
  // earlier input.
  EXPECT_NE(qbtest::readFileOrEmpty("../initialMesh/incidentSample.txt").find("midSectionWidth\t1\n"),
            std::string::npos);

  // A file that cannot be opened: the "cannot open" line, then a stop naming it.
  expectStop({"-inc missing", {"-inc", "missing.txt"}, 2,
              " : cannot open the incident-wave file missing.txt\n", "cannot open\tmissing.txt\n",
              "cannot open the incident-wave file missing.txt\n"});
  // The working folder belongs to the whole process, so whatever runs next in it would otherwise
  // resolve relative paths inside "work".
  std::filesystem::current_path(home);
}

TEST(CommandLineTest, TheDispersionFrontEntryWritesEveryFolderAndEndsWithZero) {
  // The inputs of the first folder sit in the parent of the working folder.
  std::filesystem::create_directories("../outputES_0308_00000000");
  // Two components in total, which matches the two numbers stored per point below.
  qbtest::writeFile("../outputES_0308_00000000/_finalFront.header",
                    "numFields\t1\ttotalNumComp\t2\n");
  // One cell with two points, at X 0 and X 1, holding the values (5, 6) and (7, 8). The tabs and
  // line ends belong to the format being read.
  qbtest::writeFile("../outputES_0308_00000000/_finalFront.txt",
                    "\ne\tid\t1\n\tfacet\t2\tnumIntCell\t1\n\t\tIntCell\t0\tnumVert\t2\n"
                    "\t\t\t0\t1\n\t\t\t1\t1\n\t\t\tnumPts\t2"
                    "\n\t\t\t\tpt\t0\t\tX\t0\t\tT:\t1\tQuadBase\t0\tQuadExt\t0\n\t\t\t\t5\t6\t"
                    "\n\t\t\t\tpt\t1\t\tX\t1\t\tT:\t1\tQuadBase\t1\tQuadExt\t0\n\t\t\t\t7\t8\t");
  for (const char* option : {"-jcp", "-JCP"}) {
    EXPECT_EXIT(apptest::mainInChild({option}, {}), ::testing::ExitedWithCode(0),
                "Files are processed for JCP dispersion analysis")
        << option;
    // The first number is the count of points. The positions 0 and 1 follow, and then 6 and 8, the
    // second component of each point. Six rows come after the count.
    EXPECT_EQ(qbtest::readFileOrEmpty("outputES_0308_00000000/_finalFrontSmoothened.txt"),
              "2\n\t0\t1\n\t6\t8\n\t0\t0\n\t0\t1\n\t0\t0\n\t1\t1\n");
    // The test supplies no input for this folder, yet the file must be written: a count of 0 and
    // the same six rows, all empty.
    EXPECT_EQ(qbtest::readFileOrEmpty("outputES_0308_00000179/_finalFrontNonSmoothened.txt"),
              "0\n\n\n\n\n\n\n");
    // Removed so that the second spelling of the option has to create the folder again and cannot
    // pass on the output of the first.
    std::filesystem::remove_all("outputES_0308_00000179");
  }
}

// "-af" without a name and "-af default" read the default solver configuration; "-afs" reads the
// operator name file. In an empty folder each stops naming the file it looked for.
TEST(CommandLineTest, SlabSolverEntriesReadTheirConfigurationFiles) {
  const std::string defaultName = "TestFiles/LAIndirectMatrixSolveConfig.txt";
  // The error stream tells what failed and standard output tells which path was tried, so the
  // first two rows differ only in how the default is requested. The last row shows that "-afs" is
  // also accepted after ordinary options.
  const std::vector<StopCase> cases = {
      {"-af alone", {"-af"}, 2, " : Cannot open LAIndirectMatrixSolveConfigName",
       "LAIndirectMatrixSolveConfigName\t" + defaultName + "\n",
       "Cannot open LAIndirectMatrixSolveConfigName"},
      {"-af default", {"-af", "default"}, 2, " : Cannot open LAIndirectMatrixSolveConfigName",
       "LAIndirectMatrixSolveConfigName\t" + defaultName + "\n",
       "Cannot open LAIndirectMatrixSolveConfigName"},
      {"-af with a name", {"-af", "solver.txt"}, 2, " : Cannot open LAIndirectMatrixSolveConfigName",
       "LAIndirectMatrixSolveConfigName\tsolver.txt\n",
       "Cannot open LAIndirectMatrixSolveConfigName"},
      {"-afs", {"-afs"}, 2, " : Cannot open the file _NameLinearOperatorConfig.txt",
       "fileName\nconfig/_NameLinearOperatorConfig.txt\n",
       "Cannot open the file _NameLinearOperatorConfig.txt to read the name of the config file "
       "for the manager\n"},
      {"-afs after other options", {"-n", "3", "-o", "x", "-afs"}, 2,
       " : Cannot open the file _NameLinearOperatorConfig.txt", "",
       "Cannot open the file _NameLinearOperatorConfig.txt to read the name of the config file "
       "for the manager\n"},
  };
  for (const StopCase& c : cases) expectStop(c);
}

// "-afs" on a real blackbox configuration: the harmonic bar of the WaveHoltz example (load 10020,
// 8 edges, order 2) iterated by CONTINUE, three applications of the operator, each one slab run
// with x written to the grid. The filtered period map contracts, so the change of the iterate falls
// at every step; three steps do not reach the relative tolerance, so the test ends with the
// unsuccessful verdict and the program with status 0.
TEST(CommandLineTest, BlackboxTestOfTheSlabOperatorRunsAndEnds) {
  namespace fs = std::filesystem;
  // The example is copied because its settings are edited below, and the source tree must stay as
  // it is. The source path is joined from string literals, so QB_SOURCE_DIR has to be a literal
  // too.
  fs::copy(QB_SOURCE_DIR "/examples/waveholtz/harmonic-bar-1d", ".",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string settings = "TestFiles/LAIndirectMatrixSolveConfig.txt";
  std::string text = qbtest::readFileOrEmpty(settings);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"meshes/bar16", "meshes/bar8"}, {"matrixSolveType GMRES", "matrixSolveType CONTINUE"}}) {
    const std::size_t at = text.find(from);
    // If the example's wording changes, the test must end here. An unreplaced setting would run
    // the larger mesh or another solver, and the failure would show only in the numbers below.
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
  }
  qbtest::writeFile(settings, text);
  // Three iterations at most against a relative tolerance of 1e-6: the limit is what ends the
  // iteration, and it also sets the number of changes expected in the log.
  qbtest::writeFile("config/_NameLinearOperatorConfig.txt",
                    "configName " + settings + "\nrelTol 1e-6 maxNumIter 3\n");
  EXPECT_EXIT(apptest::mainInChild({"-afs"}, {}), ::testing::ExitedWithCode(0), "");

  const std::string log = qbtest::readFileOrEmpty("_log_Test_Blackbox_Ax_eq_b.txt");
  std::vector<double> changes;
  std::istringstream lines(log);
  // The log is read word by word, so its line layout does not matter. The number after each
  // "absError" is the change of the iterate in that step.
  for (std::string word; lines >> word;)
    if (word == "absError") {
      double value = 0.0;
      lines >> value;
      changes.push_back(value);
    }
  ASSERT_EQ(3u, changes.size()) << log;
  // The first change must be clearly above zero, or the two ratios below would say nothing. Each
  // later change is less than half the one before, so a first change of 8 would need a second
  // below 4 and a third below half of that second.
  EXPECT_GT(changes[0], 1.0);
  EXPECT_LT(changes[1], 0.5 * changes[0]);
  EXPECT_LT(changes[2], 0.5 * changes[1]);
  EXPECT_THAT(log, ::testing::EndsWith("UnsuccessfulSolve!\n"));
  EXPECT_THAT(qbtest::readFileOrEmpty("_log_Test_Blackbox_Ax_eq_b_long.txt"),
              ::testing::HasSubstr("xNew\n"));
}

// "-ppn" on the built-in data set and "-ppv" on a data file of one triangle in (x, t) end with
// status 0; the words after the entry are not read. A missing configuration or data file and a
// built-in data number other than 1 stop.
TEST(CommandLineTest, TheSimplexPostProcessingEntriesRunAndStop) {
  // Shared by both "-ppn" inputs, so the accepted and the refused data set differ in their numbers
  // and not in the choice of fields.
  const std::string selection =
      "simplexRaw 1 { pos2phyName { 0 { pfc phyF Disp cT val } 1 { pfc phyF Vel cT val } "
      "2 { pfc phyF StrnL cT val } 3 { pfc phyF StrsL cT val } } } { compTypes_4_fldPos { } } ";
  qbtest::writeFile("fake.txt", "{ fakeTestNo 1 dataFileNameWOExt x " + selection +
                                    "iPPsets 1 { intersectionSchemes 1 { start 0 end 1 numPts 2 } numPtsMax 1 "
                                    "formulations 1 SL } }");
  // A word that is no option normally ends the program with status 1. Status 0 with "-unknownword"
  // behind the entry shows that parsing stops at the entry.
  EXPECT_EXIT(apptest::mainInChild({"-ppn", "fake.txt", "-unknownword"}, {}),
              ::testing::ExitedWithCode(0), "");
  // The size 2 matches numPts 2 of the intersection scheme in the input, which runs from 0 to 1.
  EXPECT_NE(qbtest::readFileOrEmpty("fake_pp0_SL_InteriorInt_iflg1.lim").find("summaryPtsWithOutput\tsz\t2\n"),
            std::string::npos);

  // One triangle of (x, t) with a linear scalar of basis order 1 (three coefficients).
  qbtest::writeFile("tri.txt", "7\t2\t1\n0\t0\t-1\n1\t0\t-1\n0\t1\t-1\n1\n0\t1\t1\n1\t2\t3\t\n");
  // timeIndex 1 makes the second coordinate the time. The triangle spans times 0 to 1, so both
  // requested times, 0.25 and 0.5, cut through it, and each gives its own numbered file.
  qbtest::writeFile("render.txt",
                    "{ dataFileNameWOExt tri crdSize 2 timeIndex 1 basisPolynomialOrders { 0 1 1 } "
                    "simplexRaw 1 { pos2phyName { 0 { pfc phyF Disp cT val } } } "
                    "{ compTypes_4_fldPos { { pfc phy Disp cT val } { compTypes { val } } } } "
                    "ppts_config { spaceDim 1 } "
                    "iPPsets 1 { intersectionSchemes 1 { vals { 2 vals { 0.25 } { 0.5 } } } "
                    "formulations 1 SL } }");
  EXPECT_EXIT(apptest::mainInChild({"-ppv", "render.txt"}, {}), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(qbtest::readFileOrEmpty("tri0.render").empty());
  EXPECT_FALSE(qbtest::readFileOrEmpty("tri1.render").empty());
  // The times file holds both values in the requested order and has no line end after the closing
  // brace.
  EXPECT_EQ(qbtest::readFileOrEmpty("tri.times"), "{\t0.25\t0.5\t}");

  qbtest::writeFile("fake2.txt", "{ fakeTestNo 2 dataFileNameWOExt x maxDimension 3 " + selection +
                                     "iPPsets 1 { intersectionSchemes 1 { start 0 end 1 numPts 2 } formulations 1 SL } }");
  // The test never writes gone.txt. The stop reports the name with ".txt" attached, since the
  // configuration gives it without extension.
  qbtest::writeFile("nodata.txt", "{ fakeTestNo 0 dataFileNameWOExt gone maxDimension 2 fakeTestNo -1 }");
  const std::vector<StopCase> cases = {
      {"-ppn missing", {"-ppn", "absent.txt"}, 2, " : Cannot open config file \n",
       "configName\tabsent.txt\n", "Cannot open config file"},
      {"-ppv missing", {"-ppv", "absent.txt"}, 2, " : Cannot open config file \n",
       "configName\tabsent.txt\n", "Cannot open config file"},
      {"-ppn fake 2", {"-ppn", "fake2.txt"}, 2, " : Invalid Fake data set \n", "",
       "Invalid Fake data set"},
      {"-ppn no data", {"-ppn", "nodata.txt"}, 2, " : Invalid file \n", "dataFileName\tgone.txt\n",
       "Invalid file"},
  };
  for (const StopCase& c : cases) expectStop(c);
}

// "-w" then "-we" in a nested working folder on two interfaces: both end with status 0 and give the
// same ".irtr" lines; "-we" reads the ".irt" and coefficient files that "-w" wrote.
TEST(CommandLineTest, FrequencyDomainEntriesWriteThenReevaluateTheSameLines) {
  // Results go to ../fdout, so the test works one level down to keep them inside its own folder.
  const auto home = std::filesystem::current_path();
  std::filesystem::create_directories("nested");
  std::filesystem::current_path("nested");
  qbtest::PlaneWave().writeDataFiles();
  qbtest::writeInputs(qbtest::baseBlock());
  EXPECT_EXIT(apptest::mainInChild({"-w", "fd.txt"}, {}), ::testing::ExitedWithCode(0), "");
  const std::string irtr = qbtest::readFileOrEmpty("../fdout/_IncRefTrans_s.irtr");
  // Five frequencies are announced in the heading. With one line for each of them, the file has
  // the six line ends counted next.
  EXPECT_EQ(irtr.rfind("numW\t5\tretrievalDone\t1\n", 0), 0u) << irtr.substr(0, 300);
  EXPECT_EQ(std::count(irtr.begin(), irtr.end(), '\n'), 6);
  // Without this, the file from "-w" would still be there and the comparison below would pass even
  // if "-we" wrote nothing.
  std::filesystem::remove("../fdout/_IncRefTrans_s.irtr");
  EXPECT_EXIT(apptest::mainInChild({"-we", "fd.txt"}, {}), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(qbtest::readFileOrEmpty("../fdout/_IncRefTrans_s.irtr"), irtr);
  std::filesystem::current_path(home);
}

// "-w" and "-we" with a configuration file that cannot be opened stop naming it, and nothing is
// written.
TEST(CommandLineTest, FrequencyDomainEntriesStopOnAMissingConfiguration) {
  const std::vector<StopCase> cases = {
      {"-w", {"-w", "fd.txt"}, 2, " : Cannot open file \n", "configName\tfd.txt\n",
       "Cannot open file"},
      {"-we", {"-we", "fd.txt"}, 2, " : Cannot open file \n", "configName\tfd.txt\n",
       "Cannot open file"},
  };
  for (const StopCase& c : cases) {
    // Entries of the parent folder are counted because results would go there, as ../fdout does in
    // the test above. The child's own stdout.txt lands in the current folder and so does not
    // disturb the count. A default-built iterator is the end of the range.
    const auto before = std::distance(std::filesystem::directory_iterator(".."),
                                      std::filesystem::directory_iterator());
    expectStop(c);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(".."),
                            std::filesystem::directory_iterator()),
              before);
  }
}

// "-g" reads its version from standard input (closed here: 101), writes the batch and ends with 0
// after its line; a batch file that cannot be made stops it before that line.
TEST(CommandLineTest, TheScriptGeneratorEntryWritesItsBatch) {
  std::filesystem::create_directory("config");
  // The 101 in the name is the version used when standard input gives none. The same number
  // returns in the names of all the files the entry writes.
  qbtest::writeFile("config/_configScriptGenerator_v_101.txt",
                    "subConfigNames n 1 sc 0 m 1 e o 1 v 0 nm sub.txt pMax1 1 resMax1 2 end\n");
  EXPECT_EXIT(apptest::mainInChild({"-g"}, {}), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("config scripts are generated\n"));
  const std::string out = qbtest::readFileOrEmpty("stdout.txt");
  EXPECT_EQ(out.rfind("versionNo\t", 0), 0u) << out;
  EXPECT_NE(out.find("config scripts are generated\n"), std::string::npos) << out;
  // The run list starts with the number of scripts, 4, and then pairs each index with its script
  // number from 0 to 3.
  EXPECT_EQ(qbtest::readFileOrEmpty("config/firstFEMrun_101.txt"), "num\t4\n0\t0\n1\t1\n2\t2\n3\t3\n");
  // Number 3 is the last of the four, so the batch ran to its end. Names carry the version padded
  // to four digits and the script number to eight.
  EXPECT_TRUE(std::filesystem::exists("config/Script_0101_00000003.txt"));

  std::filesystem::remove("config/Script_0101_Summary.txt");
  // A folder that bears the name of the file makes opening it for writing fail, whatever rights
  // the test runs with.
  std::filesystem::create_directory("config/Script_0101_Summary.txt");
  EXPECT_EXIT(apptest::mainInChild({"-g"}, {}), ::testing::ExitedWithCode(3),
              ::testing::HasSubstr(" : cannot create config/Script_0101_Summary.txt\n \n"));
  // The completion line must be missing now, or a caller would take a broken batch for a finished
  // one.
  EXPECT_EQ(qbtest::readFileOrEmpty("stdout.txt").find("config scripts are generated"),
            std::string::npos);
}

TEST(CommandLineTest, TheParameterFileEntryWritesItsFilesOrStops) {
  // Run before the config folder exists, so the stop must name the file that was tried. The same
  // command succeeds below once that file is there.
  EXPECT_EXIT(apptest::mainInChild({"-gd"}, {}), ::testing::ExitedWithCode(3),
              ::testing::HasSubstr(" : cannot open file confGeneratorConfigName\t"
                                   "config/_configScriptGeneratorDealii_v_101.txt\n \n"));
  std::filesystem::create_directory("config");
  qbtest::writeFile("config/_configScriptGeneratorDealii_v_101.txt",
                    "prefix none Z 1 order 0 maxBin 1 titles\nr x 0 1 { binSepMakerT 0 } 0 1 0 10\n");
  EXPECT_EXIT(apptest::mainInChild({"-gd"}, {}), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("dealii config scripts are generated\n"));
  // This entry puts its result directly into the working folder, not into config/, and its name
  // joins the version 101 with a running number.
  EXPECT_EQ(qbtest::readFileOrEmpty("config_101_1.txt"), "x\t1\n");
}

}  // namespace

namespace {

// The complex number after "<label>\t" in a line ("( re , im )").
std::complex<double> complexAfter(const std::string& line, const std::string& label) {
  // Tabs on both sides keep a short label such as "R" from matching inside a longer one. The text
  // then starts label.size() + 2 characters after the match, just past both tabs.
  const std::size_t at = line.find("\t" + label + "\t");
  // NaN stands for "not found". It fails every EXPECT_NEAR and equals nothing, so a missing label
  // shows up as a failed expectation on that line and needs no separate check in the callers.
  if (at == std::string::npos) return {std::nan(""), std::nan("")};
  std::istringstream in(line.substr(at + label.size() + 2));
  std::string open, comma, close;
  double re = 0.0, im = 0.0;
  in >> open >> re >> comma >> im >> close;
  // The parts are separated by blanks, as in "( 0.5 , 0 )". For "(0.5,0)" the first word read is
  // the whole text, so the result is NaN. A number that cannot be read leaves the later words
  // empty and ends here as well.
  if (open != "(" || comma != "," || close != ")") return {std::nan(""), std::nan("")};
  return {re, im};
}

// A final line end adds no empty entry and an empty text gives an empty list, so the size equals
// the number of lines written and a missing file fails the size checks.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// "-ml" in a fresh working folder: status 0; the ".spara" and ".irtr" lines hold the sweep's
// coefficients and the retrieved permittivity of the slab; the mesh set is written.
TEST(CommandLineTest, TheLayeredSweepWritesItsFilesAndEndsWithZero) {
  // The sweep does not create this folder but stops when it is missing, as the end of the next
  // test shows.
  std::filesystem::create_directories("inputMesh/Multilayer");
  // Five divisions between 0.5 and 3 give six frequencies. The slab has permittivity 4 and
  // thickness 1, and both layers are real-valued, hence without loss.
  const std::string block =
      "{ ft EM outputFolder res outputFilename slab wMin 0.5 wMax 3 numWDiv 5\n"
      "  layerProps 2 { eps ( 1 , 0 ) } { eps ( 4 , 0 ) l 1 hSize -2 } }\n";
  qbtest::writeFile("slab.txt", block);
  EXPECT_EXIT(apptest::mainInChild({"-ml", "slab.txt"}, {}), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists("inputMesh/Multilayer/slab_L0_R0.meshn"));

  // The same sweep in this process.
  qb::multilayer1DConfig c;
  std::istringstream in(block);
  in >> c;
  // The input lists two layers, while the slab needs a medium behind it. Only the reading operator
  // runs here, so the test adds the copy of the first layer and the thickness itself. Both have to
  // be in place before the layers are set up in the loop.
  c.layerProps.push_back(c.layerProps.front());
  c.slabThickness = 1.0;
  c.computeFrequencies();
  const std::vector<std::string> spara = linesOf(qbtest::readFileOrEmpty("res/slab.spara"));
  ASSERT_EQ(spara.size(), 6u);
  const std::vector<std::string> irtr = linesOf(qbtest::readFileOrEmpty("res/slab.irtr"));
  // One line more than in the ".spara" file, because this one opens with a heading. The loop
  // therefore reads entry j + 1.
  ASSERT_EQ(irtr.size(), 7u);
  EXPECT_EQ(irtr[0], "numW\t6\tretrievalDone\t1");
  for (int j = 0; j < 6; ++j) {
    qb::multilayer1DFreqSolution s;
    // The three calls build on each other: layers for this frequency, then the transfer matrix,
    // then the coefficients taken from it. S11 is what the files call R and refCoef, S21 is T and
    // transCoef.
    s.setUpLayers(c.wVals[static_cast<std::size_t>(j)], c);
    s.computeTransferMatrix();
    s.computeCoefficients();
    const std::string& line = spara[static_cast<std::size_t>(j)];
    EXPECT_EQ(line.rfind("w\t", 0), 0u) << line;
    // substr(2) skips "w" and its tab. The tolerance leaves room for the digits lost when the
    // number was written as text.
    EXPECT_NEAR(std::stod(line.substr(2)), s.w, 1e-5);
    EXPECT_NEAR(std::abs(complexAfter(line, "R") - s.S11), 0.0, 1e-5) << line;
    EXPECT_NEAR(std::abs(complexAfter(line, "T") - s.S21), 0.0, 1e-5) << line;
    // Nothing is absorbed in a slab with real permittivity, so this value has to vanish at each
    // frequency.
    EXPECT_NEAR(std::abs(complexAfter(line, "a")), 0.0, 1e-5) << line;
    EXPECT_NE(line.find("\tpMat\t( "), std::string::npos) << line;
    const std::string& r = irtr[static_cast<std::size_t>(j + 1)];
    EXPECT_EQ(r.rfind("acc\t1\tw\t", 0), 0u) << r;
    EXPECT_NEAR(std::abs(complexAfter(r, "refCoef") - s.S11), 0.0, 1e-5) << r;
    EXPECT_NEAR(std::abs(complexAfter(r, "transCoef") - s.S21), 0.0, 1e-5) << r;
    // The retrieval works back from the coefficients to the material and must return the 4 given
    // in the input. The bound is ten times wider than for the coefficients themselves.
    EXPECT_NEAR(std::abs(complexAfter(r, "eps") - 4.0), 0.0, 1e-4) << r;
    EXPECT_NEAR(std::abs(complexAfter(r, "prcSum0") - s.reflectance), 0.0, 1e-5) << r;
    // Exact equality is intended: this sum must be zero and not merely small. A missing label
    // gives NaN, which is unequal to zero, and fails too.
    EXPECT_EQ(complexAfter(r, "prcSum1"), std::complex<double>(0.0, 0.0)) << r;
    EXPECT_NE(r.find("\tdeltaSumaConst3\t( 0 , 0 )"), std::string::npos) << r;
  }

  // A configuration that cannot be opened: its name after "configName\t", then the stop.
  expectStop({"-ml missing", {"-ml", "missing.txt"}, 2,
              " : Cannot open config file name for multilayer runs. \n", "configName\tmissing.txt",
              "Cannot open config file name for multilayer runs."});
}

// "-ml" alone sweeps the shipped sample from a copy of the repository's configuration folder.
TEST(CommandLineTest, TheLayeredSweepRunsTheShippedSample) {
  std::filesystem::create_directories("inputMesh/Multilayer");
  std::filesystem::create_directories("config/Multilayer");
  // The entry looks for its sample relative to the working folder, so the sample has to be at the
  // same relative path here.
  std::filesystem::copy_file(
      std::string(QB_SOURCE_DIR) + "/config/Multilayer/MLSingleLayerNonDispersiveTest.txt",
      "config/Multilayer/MLSingleLayerNonDispersiveTest.txt");
  EXPECT_EXIT(apptest::mainInChild({"-ml"}, {}), ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> spara =
      linesOf(qbtest::readFileOrEmpty("outputML/MLSingleLayerNonDispersiveTest.spara"));
  EXPECT_EQ(spara.size(), 201u);
  for (const std::string& line : spara) {
    // std::norm is the squared magnitude, so r and t are power fractions: an R of size 0.6 gives
    // 0.36 and leaves 0.64 for t. Without loss they add up to 1 at each of the 201 frequencies.
    const double r = std::norm(complexAfter(line, "R")), t = std::norm(complexAfter(line, "T"));
    EXPECT_NEAR(r + t, 1.0, 1e-5) << line;
  }
  // Without "inputMesh/Multilayer/" the sweep stops naming it.
  std::filesystem::remove_all("inputMesh");
  expectStop({"-ml without the mesh folder", {"-ml"}, 2,
              " : the mesh-set folder inputMesh/Multilayer/ does not exist\n \n", "", 
              "the mesh-set folder inputMesh/Multilayer/ does not exist\n"});
}

// "-mlm" writes the configuration of the repeated cell, which reads back with the repeated
// thicknesses, and its mesh set; the extension of the name is cut.
TEST(CommandLineTest, TheRepeatedCellEntryWritesItsConfiguration) {
  std::filesystem::create_directories("inputMesh/Multilayer");
  // Four layers: two outer ones with l -1 and a cell of two between them. The first layer gives no
  // permittivity and is expected back as 1. lastLayerSameAsFirst 0 allows the last to have its own
  // value, 3.
  qbtest::writeFile("cell.txt",
                    "{ lastLayerSameAsFirst 0 layerProps 4 { l -1 } { eps ( 4 , 0 ) l 0.1 } "
                    "{ eps ( 2 , 0 ) l 0.2 interiorFlag 2 } { eps ( 3 , 0 ) l -1 } }");
  // The argument says cell.cfg, but the file written above is cell.txt: the extension is cut and
  // ".txt" is put in its place. The result is named from the stem, "x_" and the count, giving
  // cellx_2.
  EXPECT_EXIT(apptest::mainInChild({"-mlm", "cell.cfg", "2"}, {}), ::testing::ExitedWithCode(0),
              "");
  qb::multilayer1DConfig c;
  std::ifstream in("cellx_2.txt");
  ASSERT_TRUE(in.is_open());
  in >> c;
  // The outer layers stay single and the inner pair is repeated twice: 1 + 2 * 2 + 1 = 6.
  ASSERT_EQ(c.numLayers, 6);
  const double l[] = {-1.0, 0.1, 0.2, 0.1, 0.2, -1.0};
  const double eps[] = {1.0, 4.0, 2.0, 4.0, 2.0, 3.0};
  for (int i = 0; i < 6; ++i) {
    // Compared exactly, since the thicknesses 0.1 and 0.2 must survive being written as text and
    // read back without any change.
    EXPECT_EQ(c.layerProps[static_cast<std::size_t>(i)].l, l[i]) << i;
    EXPECT_EQ(c.layerProps[static_cast<std::size_t>(i)].eps.real(), eps[i]) << i;
  }
  EXPECT_TRUE(std::filesystem::exists("inputMesh/Multilayer/cellx_2_L0_R0.baseGeom"));
  // Six layers have five interfaces. The first and last carry 2002 and 2003, and the three inner
  // ones are numbered 2005 to 2007 in order.
  EXPECT_NE(qbtest::readFileOrEmpty("inputMesh/Multilayer/cellx_2_L0_R0.baseGeom")
                .find("betweenLayerInterfaceFlags\n{\t2002\t2005\t2006\t2007\t2003\t}\n"),
            std::string::npos);
}
