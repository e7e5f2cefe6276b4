/*
 * Checks the end of a run: choosing and reading the tree post-processing configuration, writing
 * the run log and the ended-script summary, and the post-process finalisation. Steps that live
 * outside PhyConfig are replaced by small functions installed through phyConfigSetupSteps(); they
 * record their calls in the globals below and answer what the test has set there. The fixture
 * resets these globals and the process state before each test. Output files have relative names,
 * so the tests count on a working directory without a leftover __logRuns.txt or config folder.
 */
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// Stand-ins for the tree post-processing configuration and a slab instant: distinct addresses
// that only the installed operations see; nothing dereferences them.
alignas(8) char gPostProcessSlots[16];
alignas(8) char gSlabSlot[8];
int gMade = 0;
int gReleased = 0;
std::vector<std::string> gReadFiles;
// Answer of the installed reader; choosePostProcessConfig() turns it into treePostProcessActive.
bool gReadAnswer = true;
int gFinalized = 0;
bool gSlabLogged = true;

PhyPostProcessConfig* makePostProcess() {
  // The counter also picks the slot, so 16 configurations in a row get different addresses before
  // the first one comes round again.
  return reinterpret_cast<PhyPostProcessConfig*>(&gPostProcessSlots[gMade++ % 16]);
}
void releasePostProcess(PhyPostProcessConfig*) { ++gReleased; }
bool readPostProcess(PhyPostProcessConfig&, const std::string& fileName) {
  gReadFiles.push_back(fileName);
  return gReadAnswer;
}
void finalizePostProcess(PhyPostProcessConfig&) { ++gFinalized; }
bool slabLogged(const WaveSlabSolverOneInstantBase&) { return gSlabLogged; }

class RunFinalizeTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    gMade = gReleased = gFinalized = 0;
    gReadFiles.clear();
    gReadAnswer = true;
    gSlabLogged = true;
    // The configurations made here are addresses inside a static array and must never reach a real
    // delete, so the release only counts.
    setRunRecordRelease<PhyPostProcessConfig>(&releasePostProcess);
  }
  void TearDown() override { resetProcessState(); }

  // Called by the tests that need it rather than by SetUp(), because others check what happens
  // while these steps are missing.
  static void installPostProcessing() {
    PhyConfigSetupSteps& steps = phyConfigSetupSteps();
    steps.createPostProcessConfig = &makePostProcess;
    steps.readPostProcessConfig = &readPostProcess;
    steps.finalizePostProcessProcesses = &finalizePostProcess;
  }
};

// ---- the post-process choice ----

TEST_F(RunFinalizeTest, NoneReadsNothing) {
  {
    PhyConfig config;
    config.postProcessConfigName = "NONE";
    EXPECT_EQ(config.choosePostProcessConfig(), 0);
    EXPECT_FALSE(config.treePostProcessActive);
    EXPECT_EQ(config.treePostProcessConfig, nullptr) << "nothing can make one yet";
  }
  installPostProcessing();
  {
    PhyConfig config;
    config.postProcessConfigName = "NONE";
    config.choosePostProcessConfig();
    EXPECT_NE(config.treePostProcessConfig, nullptr) << "made, but left unread";
    EXPECT_TRUE(gReadFiles.empty());
    EXPECT_FALSE(config.treePostProcessActive);
  }
  EXPECT_EQ(gReleased, 1) << "deleted with the configuration";
}

TEST_F(RunFinalizeTest, ChoicesSelectTheirFiles) {
  installPostProcessing();
  struct Case {
    const char* choice;
    const char* file;
  };
  // PP derives the name from the script: config/SL/PhyRun1.txt keeps its folder and the leading
  // Phy of the file name becomes PP. The three keywords are accepted in upper and lower case and
  // lead to fixed files; other text, such as pp/mine.txt, is taken as the path itself.
  const std::vector<Case> cases = {
      {"PP", "config/SL/PPRun1.txt"},
      {"DEFAULT", "config/_PhyPostProcessConfigDefault.txt"},
      {"default", "config/_PhyPostProcessConfigDefault.txt"},
      {"SPACE", "config/_PhyPostProcessConfigSpaceTime_Slice.txt"},
      {"space", "config/_PhyPostProcessConfigSpaceTime_Slice.txt"},
      {"TIME", "config/_PhyPostProcessConfigTimeSpace_Slice.txt"},
      {"time", "config/_PhyPostProcessConfigTimeSpace_Slice.txt"},
      {"pp/mine.txt", "pp/mine.txt"},
  };
  for (const Case& c : cases) {
    gReadFiles.clear();
    PhyConfig config;
    config.confName = "config/SL/PhyRun1.txt";
    config.postProcessConfigName = c.choice;
    config.choosePostProcessConfig();
    // Comparing the whole list also shows that each choice reads exactly one file.
    EXPECT_EQ(gReadFiles, std::vector<std::string>{c.file}) << c.choice;
    EXPECT_TRUE(config.treePostProcessActive) << c.choice;
  }
  // The file is still chosen and read, but a reader that answers false leaves the post-processing
  // switched off.
  gReadAnswer = false;
  PhyConfig config;
  config.postProcessConfigName = "time";
  config.choosePostProcessConfig();
  EXPECT_FALSE(config.treePostProcessActive) << "a configuration that is not set";
}

TEST_F(RunFinalizeTest, AChoiceWithoutItsReaderStopsNamingTheFile) {
  // No steps are installed here. The keyword is resolved to its file before the missing reader is
  // noticed, which is why the message can name the file.
  PhyConfig config;
  config.postProcessConfigName = "space";
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.choosePostProcessConfig(); }),
            "the reader of the post-process configuration "
            "config/_PhyPostProcessConfigSpaceTime_Slice.txt is not installed\n");
}

// ---- the run log ----

TEST_F(RunFinalizeTest, TheRunLogGetsItsHeaderOnceAndOneLinePerRun) {
  // Each pass uses a new configuration, so the second one can only know from the file on disk that
  // the header is already there.
  for (const char* script : {"config/PhyA.txt", "config/PhyB.txt"}) {
    PhyConfig config;
    config.confName = script;
    config.runOptions.flags[0] = true;
    config.prerenderMetaFileName = "meta.txt";
    config.runName = "run";
    config.outputDirectory = ".";
    config.setUpStatistics(StatisticsLayout());
    testing::internal::CaptureStdout();
    // The time given here reappears as minTime 3 in the final statistics and in the third column
    // of the log.
    config.FinalizeSimulation(3.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "start statistics.Finalize\n"
              "PhyStatistics start printing general data ...\n"
              "PhyStatistics closing private physics files ...\n"
              "PhyStatistics PostProcessPrivatePhysicsFiles ...\n"
              "end statistics.Finalize\n");
    EXPECT_NE(qbtest::readFileOrEmpty("runStatistics_SummaryPatchFinal.txt")
                  .find("minTime\t3\tnumPatches\t0\n"),
              std::string::npos)
        << "the final statistics carry the front time of the end of the run";
  }
  // The configuration's columns, then the statistics' columns starting with the front time of
  // the end of the run; the header only once.
  std::istringstream log(qbtest::readFileOrEmpty("__logRuns.txt"));
  std::string header, first, second, extra;
  ASSERT_TRUE(std::getline(log, header));
  ASSERT_TRUE(std::getline(log, first));
  ASSERT_TRUE(std::getline(log, second));
  // A fourth line must not exist: one header and two runs make three.
  EXPECT_FALSE(std::getline(log, extra));
  // With a start position of 0, rfind() can match only at the beginning, so a result of 0 means
  // that the line starts with this text.
  EXPECT_EQ(header.rfind("version\tconfName\tminTime\tnumP\t", 0), 0u) << header;
  // Without a generated script the version column holds -1; the script name, the front time 3 and
  // a patch count of 0 follow.
  EXPECT_EQ(first.rfind("-1\tconfig/PhyA.txt\t3\t0\t", 0), 0u) << first;
  EXPECT_EQ(second.rfind("-1\tconfig/PhyB.txt\t3\t0\t", 0), 0u) << second;
  EXPECT_NE(qbtest::readFileOrEmpty("meta.txt").find("tMin\t"), std::string::npos)
      << "the extent of the run is written";
}

TEST_F(RunFinalizeTest, AnExistingLogOnlyGainsTheDataLine) {
  // The text is no header, yet none is added: the existence of the file decides, not its content.
  qbtest::writeFile("__logRuns.txt", "earlier\n");
  PhyConfig config;
  config.confName = "c";
  config.runOptions.rank = 3;
  config.runOptions.flags[0] = true;
  testing::internal::CaptureStdout();
  config.FinalizeSimulation(1.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "other ranks print nothing";
  // The statistics of other ranks are not finalised: their columns are zeros after minTime.
  const std::string log = qbtest::readFileOrEmpty("__logRuns.txt");
  EXPECT_EQ(log.rfind("earlier\n-1\tc\t1\t0\t0\t", 0), 0u) << log;
  // One line break from the earlier text and one from the data line, which rank 3 writes although
  // it prints nothing.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(RunFinalizeTest, ReadingAdaptivityLogsOrAnUnloggedSlabLeaveNoDataLine) {
  phyConfigSetupSteps().slabIsLoggedRun = &slabLogged;
  struct Case {
    int adaptivityMode;  // -1: no adaptivity logs
    bool slab;
    bool slabLogged;
    bool line;
  };
  // Adaptivity logs suppress the line when isOutMode is 1 but not when it is 0, and a slab
  // suppresses it when the installed step answers false. In the first two cases there is no slab,
  // so their slabLogged value plays no part.
  for (const Case& c : {Case{1, false, true, false}, Case{0, false, true, true},
                        Case{-1, true, false, false}, Case{-1, true, true, true}}) {
    // Each case has to start without a log, otherwise the header would be missing and the line
    // counts would add up.
    fs::remove("__logRuns.txt");
    gSlabLogged = c.slabLogged;
    PhyConfig config;
    config.confName = "c";
    if (c.adaptivityMode >= 0) {
      config.adaptivityLogFiles = std::make_unique<AdaptivityLogFiles>();
      config.adaptivityLogFiles->isOutMode = c.adaptivityMode;
    }
    if (c.slab) {
      config.slabInstant = reinterpret_cast<WaveSlabSolverOneInstantBase*>(gSlabSlot);
      // The slot is static memory, so the configuration must not take it for its own and delete
      // it.
      config.ownsSlabInstant = false;
    }
    config.FinalizeSimulation(1.0);
    const std::string log = qbtest::readFileOrEmpty("__logRuns.txt");
    EXPECT_EQ(log.rfind("version\tconfName\tminTime\t", 0), 0u) << log;
    // The header is written even when the data line is held back, so one line remains in that
    // case.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.line ? 2 : 1)
        << c.adaptivityMode << " " << c.slab << " " << c.slabLogged;
    EXPECT_EQ(log.find("\n-1\tc\t1\t") != std::string::npos, c.line);
    config.slabInstant = nullptr;
  }
}

TEST_F(RunFinalizeTest, AGeneratedScriptWritesItsSummaryAndLeadsTheRunLogColumns) {
  // The summary goes into this folder, and finalising stops with a message if the file cannot be
  // created there.
  fs::create_directory("config");
  PhyConfig config;
  config.confName = "c";
  config.runOptions.flags[0] = true;
  config.runOptions.rank = 3; // the statistics of other ranks stay as they are
  PhyConfigMaker& maker = config.phyConfMaker;
  maker.version = 7;
  maker.scriptNumber = 12345;
  maker.dimension = 2;
  maker.resolution = 8;
  // Each entry holds a name, an index and a value. The log makes two columns of it with the value
  // first: {"p", 2, 3.0} gives pv 3 and pI 2.
  maker.indices4Run = {{"p", 2, 3.0}, {"h", 1, 0.5}};
  testing::internal::CaptureStdout();
  config.FinalizeSimulation(1.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "start phyConfMaker FinalizeSimulation\nend phyConfMaker FinalizeSimulation\n");
  // The ended-script summary: four digits of the script number here, and the costs line.
  std::ostringstream costs;
  maker.printCostsLine(costs);
  // Version and script number are padded to at least four digits and never cut: 7 becomes 0007,
  // while 12345 keeps all five.
  EXPECT_EQ(qbtest::readFileOrEmpty("config/EndedScript_0007_12345_Summary.txt"), costs.str());
  EXPECT_EQ(costs.str().rfind("num\t12345\tcosts\t", 0), 0u) << costs.str();
  std::istringstream log(qbtest::readFileOrEmpty("__logRuns.txt"));
  std::string header, row;
  ASSERT_TRUE(std::getline(log, header));
  ASSERT_TRUE(std::getline(log, row));
  EXPECT_EQ(header.rfind("version\tscriptNumber\tpv\tpI\thv\thI\tconfName\tminTime\t", 0), 0u)
      << header;
  // Read from the left: version 7, script 12345, p with value 3 and index 2, h with value 0.5 and
  // index 1, then the script name and the front time that every run has.
  EXPECT_EQ(row.rfind("7\t12345\t3\t2\t0.5\t1\tc\t1\t", 0), 0u) << row;
  // A short number shows the padding, 3 becoming 0003, in a second file beside the first.
  maker.scriptNumber = 3;
  config.FinalizeSimulation(1.0);
  EXPECT_TRUE(fs::exists("config/EndedScript_0007_0003_Summary.txt"));
}

TEST_F(RunFinalizeTest, AnEndedScriptSummaryThatCannotBeMadeStops) {
  // No config folder: the summary cannot be created.
  PhyConfig config;
  config.runOptions.flags[0] = true;
  config.phyConfMaker.version = 3;
  config.phyConfMaker.scriptNumber = 4;
  testing::internal::CaptureStdout();
  const std::string message = qbtest::stopMessageOf([&] { config.FinalizeSimulation(1.0); });
  // Ends the capture and drops the text; only the stop message matters here.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "cannot create the ended-script summary config/EndedScript_0003_0004_Summary.txt\n");
}

// ---- post-process finalisation ----

TEST_F(RunFinalizeTest, PostProcessFinalisationRunsOnlyWhenAsked) {
  installPostProcessing();
  {
    PhyConfig config;
    config.prerenderMetaFileName = "meta.txt";
    config.postProcessConfigName = "default";
    config.choosePostProcessConfig();
    testing::internal::CaptureStdout();
    config.finalizePostProcess();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists("meta.txt"));
    EXPECT_EQ(gFinalized, 0);
    config.prerenderMetaFileName.clear();
  }
  EXPECT_EQ(gReleased, 1);

  PhyConfig config;
  config.runOptions.flags[1] = true;
  config.prerenderMetaFileName = "meta.txt";
  config.postProcessConfigName = "default";
  config.choosePostProcessConfig();
  testing::internal::CaptureStdout();
  config.finalizePostProcess();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "start finalizing tree postprocess\nend finalizing tree postprocess\n"
            "PostProcessPrivatePhysicsFiles Started... \n"
            "PostProcessPrivatePhysicsFiles Finished \n");
  EXPECT_TRUE(fs::exists("meta.txt"));
  EXPECT_EQ(gFinalized, 1);
  // One release from the block above and one from this call. The pointer is null afterwards, so
  // the destructor has nothing left to release a second time.
  EXPECT_EQ(gReleased, 2) << "deleted by the finalisation";
  EXPECT_EQ(config.treePostProcessConfig, nullptr);
  EXPECT_FALSE(config.treePostProcessActive);

  // A second call finds nothing left to finalise.
  testing::internal::CaptureStdout();
  // Only the tree part is skipped now; the private part keeps no record of having run and prints
  // its two lines again.
  config.finalizePostProcess();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PostProcessPrivatePhysicsFiles Started... \n"
            "PostProcessPrivatePhysicsFiles Finished \n");
  EXPECT_EQ(gFinalized, 1);
}

TEST_F(RunFinalizeTest, WithNoneOnlyThePrivatePostProcessingRuns) {
  PhyConfig config;
  config.runOptions.flags[1] = true;
  // On this rank the private post-processing prints nothing, unlike in the test above, where the
  // rank keeps its default.
  config.runOptions.rank = 1;
  config.postProcessConfigName = "NONE";
  config.choosePostProcessConfig();
  testing::internal::CaptureStdout();
  config.finalizePostProcess();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(gFinalized, 0);
}

}  // namespace
