// One script run from configuration to teardown with a fake physics link: the patch loop's ids,
// accepted and rejected solves, patch limits, the closing patch, interval statistics, the run log,
// the teardown texts, the post-processing part alone, silence on other ranks, and the stops of a
// failed patch creation, and the frequency-analysis pass after the run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "mesh/commandlinevalues.h"
#include "mesh/meshtestsupport.h"
#include "mesh/runsimulation.h"
#include "mesh/sdgmesh.h"
#include "meshgen/kuhnmesh.h"
#include "../incident/freqdomainsupport.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// What the configuration script of the test run holds.
struct ScriptValues {
  double finalTime = 1.0;
  int statisticsInterval = 50000;
  std::string confName = "PhyLine.txt";
  double wmax = 0.0;  // > 0: the configuration-maker instance gives it
  RunStatePair states;
};

ScriptValues& script() {
  static ScriptValues values;
  return values;
}

// The configuration fixture: a line of two segments (positive wave speed, no sub-configurations)
// read from "line.mesh"; outputs go to "results".
RunStatePair readLineScript(PhyConfig& config, RunOptions& options) {
  config.runOptions = options;
  config.confName = script().confName;
  config.runName = "line";
  config.outputDirectory = "results";
  config.m_strInputGeometryFileName = "line.mesh";
  config.m_strInputPhysicsFileName = "line.phy";
  config.constFileName = "line.const";
  config.constmapFileName = "line.constmap";
  config.finalTime = script().finalTime;
  config.front = true;
  config.waveSpeed = 1.0;
  config.patchCheckInterval = script().statisticsInterval;
  config.postProcessConfigName = "NONE";
  config.coordMng.spaceDim = 1;
  if (script().wmax > 0.0) {
    configMakerInstance.found = true;
    configMakerInstance.groupNames = {"wmax"};
    configMakerInstance.alternatives = {std::to_string(script().wmax)};
  }
  return script().states;
}

void nothing(PhyConfig&) {}

// A fake link that answers the solves from a script (true once the script is used up) and keeps
// the ids of the patches it was asked to solve.
class ScriptedLink : public meshtest::FakeLink {
public:
  std::vector<bool> outcomes;
  std::vector<std::int64_t>* solvedIds = nullptr;  // outlives the link, which the run deletes
  bool SolvePatch(newMesh::SDGPatch* patch) override {
    if (solvedIds != nullptr) solvedIds->push_back(patch->GetID());
    const std::size_t k = solvedIds != nullptr ? solvedIds->size() - 1 : 0;
    return k < outcomes.size() ? outcomes[k] : true;
  }
};

class OneRun : public ::testing::Test {
protected:
  void SetUp() override {
    script() = ScriptValues();
    PhyConfigSetupSteps& steps = phyConfigSetupSteps();
    steps.tableFills = {};
    steps.readConfigFile = &readLineScript;
    steps.readNodeCoordinates = &nothing;
    steps.setUpSubConfigs = &nothing;
    steps.setOutputNames = [](PhyConfig& config) {
      fs::create_directories(config.outputDirectory);
    };
    steps.computeXScale = &nothing;
    steps.choosePostProcessConfig = &nothing;
    steps.setUpOrders = &nothing;
    steps.setUpStatistics = [](PhyConfig& config, bool) {
      config.setUpStatistics(StatisticsLayout());
    };
    const meshgen::KuhnMesh km = meshgen::makeKuhnMesh(1, {{2, 1, 1}});
    km.writeMeshFile("line.mesh");
    km.writePhyFile("line.phy");
    options.flags.set(0);
    options.flags.set(1);
    // Most cases read the run's detail texts; the quiet run has cases of its own.
    options.verbose = true;
  }
  void TearDown() override { resetProcessState(); }

  // The run's standard output.
  std::string run(int scriptNumber, std::vector<bool> outcomes = {}) {
    auto link = std::make_unique<ScriptedLink>();
    link->outcomes = std::move(outcomes);
    link->solvedIds = &solved;
    testing::internal::CaptureStdout();
    const bool done = runSimulation(options, scriptNumber, std::move(link));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(done);
    EXPECT_EQ(phyConf, nullptr);
    return out;
  }

  // The patch ids the pass wrote, one a line, in order. The mesh reader's counter lines ("0" per
  // cell dimension of this small mesh) come first; the initial patches take the low patch ids, so
  // no tent has id 0.
  static std::vector<std::int64_t> patchIdLines(const std::string& out) {
    std::vector<std::int64_t> ids;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line == "Simulation(s) finished") break;
      if (!line.empty() && line != "0" &&
          line.find_first_not_of("0123456789") == std::string::npos)
        ids.push_back(std::stoll(line));
    }
    return ids;
  }

  RunOptions options;
  std::vector<std::int64_t> solved;
};

const char* const kTeardown =
    "deleting phyConf ...\ndeleting physLink ...\ndeleting mesh ...\n"
    "deleting basisTransfer ...\t done\n";

TEST_F(OneRun, PatchesArePitchedSolvedAndTheRunIsFinalisedAndTornDown) {
  layerIncrementNumPatches = -1;
  script().statisticsInterval = 2;
  // The second patch is rejected: its vertex is pitched again.
  const std::string out = run(3, {true, false, true});

  const std::vector<std::int64_t> ids = patchIdLines(out);
  ASSERT_GE(ids.size(), 4u) << out;
  EXPECT_EQ(ids, solved);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);

  // The pass ends at the final time, then the finalisation, the teardown and the timer.
  const std::size_t finished = out.find("Simulation(s) finished\n");
  const std::size_t teardown = out.find(kTeardown);
  const std::size_t timer = out.find("individualSimulationTime\n");
  ASSERT_NE(finished, std::string::npos) << out;
  ASSERT_NE(teardown, std::string::npos) << out;
  ASSERT_NE(timer, std::string::npos) << out;
  EXPECT_LT(finished, out.find("start statistics.Finalize"));
  EXPECT_LT(out.find("end statistics.Finalize"), teardown);
  EXPECT_LT(teardown, timer);

  // Interval statistics after every second patch, then the Final files.
  const int patches = static_cast<int>(ids.size());
  for (int serial = 2; serial <= patches; serial += 2) {
    char name[64];
    std::snprintf(name, sizeof name, "results/lineStatisticsPatch%08d.txt", serial);
    EXPECT_TRUE(fs::exists(name)) << name;
  }
  EXPECT_FALSE(fs::exists("results/lineStatisticsPatch00000001.txt"));
  EXPECT_TRUE(fs::exists("results/lineStatisticsPatchFinal.txt"));

  // The run log: the header and one line; no patch reached the physics statistics, so every
  // ratio over numP or numEl is 0 and nothing is inf or nan. The first value after the leading
  // columns is the front time the run ended at: the final time.
  std::ifstream log("__logRuns.txt");
  std::string header, line, extra;
  ASSERT_TRUE(std::getline(log, header));
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_FALSE(std::getline(log, extra));
  EXPECT_EQ(header.rfind("version\tconfName\tminTime\tnumP\tnumAccP\tperRejP\t", 0), 0u) << header;
  EXPECT_EQ(line.rfind("-1\tPhyLine.txt\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t", 0), 0u) << line;
  EXPECT_EQ(line.find("inf"), std::string::npos);
  EXPECT_EQ(line.find("nan"), std::string::npos);
}

TEST_F(OneRun, PatchLimitsOfAPass) {
  struct Case {
    int limit;
    std::size_t patches;  // 0: until the final time
  };
  for (const Case& c : {Case{3, 3}, Case{-1, 0}, Case{0, 2}, Case{-5, 2}, Case{1, 1}}) {
    SCOPED_TRACE(c.limit);
    resetProcessState();
    SetUp();
    solved.clear();
    layerIncrementNumPatches = c.limit;
    const std::string out = run(-1);
    const std::vector<std::int64_t> ids = patchIdLines(out);
    if (c.patches > 0)
      EXPECT_EQ(ids.size(), c.patches) << out;
    else
      EXPECT_GT(ids.size(), 3u) << out;
    EXPECT_NE(out.find("Simulation(s) finished\n"), std::string::npos);
    EXPECT_NE(out.find(kTeardown), std::string::npos);
    // Outside script mode the run timer is neither started nor written.
    EXPECT_EQ(out.find("individualSimulationTime"), std::string::npos);
  }
}

TEST_F(OneRun, AFinalTimeOfZeroRunsNothingAndSaysSo) {
  script().finalTime = 0.0;
  layerIncrementNumPatches = -1;
  const std::string out = run(0);
  EXPECT_TRUE(solved.empty());
  EXPECT_TRUE(patchIdLines(out).empty());
  EXPECT_NE(out.find("final time 0: no patch is pitched and the run ends here\n"),
            std::string::npos)
      << out;
  // No run-log line that a study would read as a finished run.
  EXPECT_EQ(out.find("Simulation(s) finished\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists("__logRuns.txt"));
  EXPECT_NE(out.find(kTeardown), std::string::npos);
}

TEST_F(OneRun, PostProcessingAloneBuildsNoMeshAndReadsTheFinalStatistics) {
  layerIncrementNumPatches = 3;
  run(0);
  ASSERT_EQ(solved.size(), 3u);
  const std::string firstLog = qbtest::readFileOrEmpty("__logRuns.txt");

  // "-p": the simulation part is not run; the mesh files may even be gone.
  solved.clear();
  options.flags.reset(0);
  fs::remove("line.mesh");
  const std::string out = run(0);
  EXPECT_TRUE(solved.empty());
  EXPECT_EQ(out.find("Simulation(s) finished"), std::string::npos);
  EXPECT_NE(out.find("PostProcessPrivatePhysicsFiles Finished"), std::string::npos) << out;
  EXPECT_NE(out.find(kTeardown), std::string::npos);
  EXPECT_EQ(qbtest::readFileOrEmpty("__logRuns.txt"), firstLog);
}

TEST_F(OneRun, PostProcessingAloneWithNothingToPostProcessNeedsNoFinalStatistics) {
  // No sub-configuration post-processes private files: the accepted elements are not looked for.
  options.flags.reset(0);
  const std::string out = run(0);
  EXPECT_NE(out.find("PostProcessPrivatePhysicsFiles Finished"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists("results/lineStatisticsPatchFinal.txt"));
}

TEST_F(OneRun, AFinishedSimulationPartIsSkipped) {
  script().states.simulation = Existent;
  options.flags.reset(1);
  const std::string out = run(0);
  EXPECT_TRUE(solved.empty());
  EXPECT_EQ(out.find("Simulation(s) finished"), std::string::npos);
  EXPECT_FALSE(fs::exists("__logRuns.txt"));
  EXPECT_NE(out.find(kTeardown), std::string::npos);
}

TEST_F(OneRun, ThePartitionedModePitchesNothingAndSaysSo) {
  options.partitioned = true;
  options.flags.reset(1);
  testing::internal::CaptureStderr();
  const std::string out = run(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "the partitioned run pitches no patch\n");
  EXPECT_TRUE(solved.empty());
  EXPECT_EQ(out.find("Simulation(s) finished"), std::string::npos);
  // Nothing was simulated: no run-log line.
  EXPECT_FALSE(fs::exists("__logRuns.txt"));
  EXPECT_NE(out.find(kTeardown), std::string::npos);
}

TEST_F(OneRun, OtherRanksWriteNoRunTexts) {
  layerIncrementNumPatches = 3;
  options.rank = 1;
  const std::string out = run(2);
  EXPECT_EQ(solved.size(), 3u);
  for (const char* text : {"Simulation(s) finished", "deleting", " done", "individualSimulationTime",
                           "PhyConfig files are set."})
    EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
  for (std::int64_t id : solved)
    EXPECT_EQ(out.find("\n" + std::to_string(id) + "\n"), std::string::npos) << id;
}

// Without "--verbose": the set-up summary, the progress lines (a line per tenth off a terminal),
// the first rejected tent as a warning and the end summary, and no detail text.
TEST_F(OneRun, AQuietRunWritesItsSummariesAndNoDetailText) {
  options.verbose = false;
  layerIncrementNumPatches = -1;
  const std::string out = run(3, {true, false, true});
  ASSERT_GE(solved.size(), 4u);

  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> setup = {
      "Script: PhyLine.txt",
      "Mesh: line.mesh: 3 vertices, 2 edges",
      "Element orders: at most 0 0 0 0 (dimensions 1 to 4)",
      "Final time: 1",
      "Output folder: results",
  };
  ASSERT_GE(lines.size(), setup.size()) << out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + setup.size()), setup) << out;

  // The rest: warnings, progress lines, then the end summary; its time line holds timer values
  // and is checked for its form only.
  std::vector<std::string> progress, rest;
  for (std::size_t i = setup.size(); i < lines.size(); ++i)
    (lines[i].find("% [") != std::string::npos ? progress : rest).push_back(lines[i]);
  ASSERT_FALSE(progress.empty()) << out;
  EXPECT_LE(progress.size(), 10u);
  EXPECT_EQ(progress.back().rfind("  100% [", 0), 0u) << progress.back();
  const std::string rejected = "Warning: tent rejected (patch " + std::to_string(solved[1]) +
                               ", front time 0)";
  const std::string tents = "Tents: " + std::to_string(solved.size() - 1) +
                            " solved, 1 rejected; 0 elements; front at 1 of 1";
  const std::string patch = "(patch " + std::to_string(solved[1]) + ")";
  ASSERT_EQ(rest.size(), 10u) << out;
  // Every edge of a line mesh is an open facet; the first names its edge.
  EXPECT_EQ(rest[0], "Warning: Unexpected non boundary facet detected (edge 3)");
  EXPECT_EQ(rest[1], rejected);
  EXPECT_EQ(rest[2], "Warning: Patch rejected but no top-level cells marked as refine " + patch);
  EXPECT_EQ(rest[3], tents);
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      rest[4], "Time: wall [0-9.e+-]+ s, CPU [0-9.e+-]+ s, [0-9.]+ tents/s"))
      << rest[4];
  EXPECT_EQ(rest[5], "Warnings:");
  EXPECT_EQ(rest[6], "  2 times: Warning: Unexpected non boundary facet detected");
  EXPECT_EQ(rest[7], "  1 time: Warning: Patch rejected but no top-level cells marked as refine");
  EXPECT_EQ(rest[8], "Output folder: results");
  EXPECT_EQ(rest[9], "Run log: __logRuns.txt");
  EXPECT_TRUE(fs::exists("__logRuns.txt"));
}

TEST_F(OneRun, NoConsoleOutputSilencesTheSummariesAndTheProgressLine) {
  options.verbose = false;
  options.noConsoleOutput = true;
  layerIncrementNumPatches = -1;
  const std::string out = run(0, {true, false, true});
  // Warnings are always written, the first rejected tent among them.
  const std::string patch = std::to_string(solved.at(1));
  EXPECT_EQ(out, "Warning: Unexpected non boundary facet detected (edge 3)\n"
                 "Warning: tent rejected (patch " + patch + ", front time 0)\n"
                 "Warning: Patch rejected but no top-level cells marked as refine (patch " +
                     patch + ")\n");
}

TEST_F(OneRun, AFailedPatchCreationStopsWithoutFinishingTheRun) {
  layerIncrementNumPatches = -1;
  // So fast a medium that no tent can grow: the earliest vertex stays stuck.
  QB_EXPECT_FATAL(
      {
        auto link = std::make_unique<ScriptedLink>();
        link->speed = 1e300;
        runSimulation(options, 0, std::move(link));
      },
      "patch creation failed\n");
  EXPECT_FALSE(fs::exists("__logRuns.txt"));
  EXPECT_FALSE(fs::exists("results/lineStatisticsPatchFinal.txt"));
}

// The pass after the teardown reads the frequency-analysis file the run's configuration names; a
// missing one stops there, naming it.
TEST_F(OneRun, APositiveWmaxReachesTheFrequencyAnalysisAfterTheTeardown) {
  struct Case {
    const char* confName;
    const char* file;
  };
  for (const Case& c : {Case{"PhyLine.txt", "config/SL/_FrequencyAnalysisNNAR3Layer.txt"},
                        Case{"config/SL/PhyIncidentTest.txt",
                             "config/SL/_FrequencyAnalysisRE1Sample.txt"}}) {
    script().confName = c.confName;
    script().wmax = 2.0;
    layerIncrementNumPatches = 1;
    EXPECT_EXIT(
        {
          std::cout.rdbuf(std::cerr.rdbuf());
          runSimulation(options, 0, std::make_unique<ScriptedLink>());
        },
        ::testing::ExitedWithCode(2),
        ::testing::ContainsRegex(std::string("deleting basisTransfer ...\t done\n(.|\n)*") +
                                 "configName\t" + c.file + "\n(.|\n)*Cannot open file"));
  }
  // Without a positive wmax the run ends normally.
  script().wmax = 0.0;
  layerIncrementNumPatches = 1;
  run(0);
}

// With the file there, the pass evaluates the interface data files of the run's folder and writes
// the reflection and transmission results: a plane wave through a homogeneous sample, transmitted
// whole.
TEST_F(OneRun, APositiveWmaxEvaluatesTheInterfaceFilesAfterTheRun) {
  // The analysis writes beside its working folder ("../fdout"): work one level down.
  fs::create_directories("nested/config/SL");
  fs::current_path("nested");
  const meshgen::KuhnMesh km = meshgen::makeKuhnMesh(1, {{2, 1, 1}});
  km.writeMeshFile("line.mesh");
  km.writePhyFile("line.phy");
  qbtest::PlaneWave().writeDataFiles();
  qbtest::writeInputs(qbtest::baseBlock());
  fs::copy_file("fd.txt", "config/SL/_FrequencyAnalysisNNAR3Layer.txt");
  script().wmax = 2.0;
  layerIncrementNumPatches = 1;
  run(0);
  const std::string irtr = qbtest::readFileOrEmpty("../fdout/_IncRefTrans_s.irtr");
  fs::current_path("..");
  EXPECT_EQ(irtr.rfind("numW\t5\tretrievalDone\t1\n", 0), 0u) << irtr.substr(0, 300);
  EXPECT_EQ(std::count(irtr.begin(), irtr.end(), '\n'), 6);
}

}  // namespace
