// Every script of a generated batch runs alone in its own process with the same results as one
// process running the range: a small batch over a line mesh with a fake physics link, run once as
// a range and once one process per script in another order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "mesh/commandlinevalues.h"
#include "mesh/meshtestsupport.h"
#include "mesh/runsimulation.h"
#include "meshgen/kuhnmesh.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 5;

// The configuration step of a script run: the generated script, read as the run configuration
// reads it (a repeat of an earlier script is not run), gives the final time (its resolution / 4);
// the rest is the line fixture.
RunStatePair readGeneratedScript(PhyConfig& config, RunOptions& options) {
  const int requested = config.phyConfMaker.scriptNumber;
  config.phyConfMaker = PhyConfigMaker();
  PhyConfigMaker& maker = config.phyConfMaker;
  maker.version = options.version;
  maker.scriptNumber = requested;
  maker.setScriptFileNames();
  std::ifstream in(maker.scriptFileName);
  if (!in) QB_FATAL("cannot open " + maker.scriptFileName + "\n");
  maker.read(in);
  if (maker.scriptNumberFirstEqual != requested) return RunStatePair{Existent, Existent};
  config.runOptions = options;
  config.confName = maker.configFileName;
  config.runName = "line";
  config.outputDirectory = "results";
  config.m_strInputGeometryFileName = "line.mesh";
  config.m_strInputPhysicsFileName = "line.phy";
  config.finalTime = maker.resolution / 4.0;
  config.front = true;
  config.waveSpeed = 1.0;
  config.patchCheckInterval = 50000;
  config.postProcessConfigName = "NONE";
  config.coordMng.spaceDim = 1;
  RunStatePair states;
  config.checkFinishedRun(options, states);
  return RunStatePair{};
}

void nothing(PhyConfig&) {}

void installSteps() {
  registerScriptGenerator();
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  steps.tableFills = {};
  steps.readConfigFile = &readGeneratedScript;
  steps.readNodeCoordinates = &nothing;
  steps.setUpSubConfigs = &nothing;
  steps.setOutputNames = [](PhyConfig& config) { fs::create_directories(config.outputDirectory); };
  steps.computeXScale = &nothing;
  steps.choosePostProcessConfig = &nothing;
  steps.setUpOrders = &nothing;
  steps.setUpStatistics = [](PhyConfig& config, bool) {
    config.setUpStatistics(StatisticsLayout());
  };
}

void runScript(int s) {
  RunOptions options;
  options.flags.set(0);
  options.flags.set(1);
  options.version = kVersion;
  testing::internal::CaptureStdout();
  runSimulation(options, s, std::make_unique<meshtest::FakeLink>());
  testing::internal::GetCapturedStdout();
}

// The run-log row of script s: its first 15 columns (version, script number, five generation
// indices as value and index, configuration name, the front time the run ended at, the number of
// patches); the later columns hold clock readings.
std::string runLogRow(const std::string& folder, int s) {
  std::istringstream in(qbtest::readFileOrEmpty(folder + "/__logRuns.txt"));
  const std::string lead = std::to_string(kVersion) + "\t" + std::to_string(s) + "\t";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(lead, 0) != 0) continue;
    std::string row;
    std::size_t at = 0;
    for (int column = 0; column < 15 && at != std::string::npos; ++column) {
      const std::size_t end = line.find('\t', at);
      row += line.substr(at, end - at) + "|";
      at = end == std::string::npos ? end : end + 1;
    }
    return row;
  }
  return "(none)";
}

class ScriptProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    PhyRefSln::installOptionDefaults();
    registerScriptGenerator();
    fs::create_directory("config");
    // Order 1, resolutions 1 and 2, multi-cell patches, option 0 twice: scripts 0 and 1, then
    // 2 and 3 repeating them.
    qbtest::writeFile("config/_configScriptGenerator_v_5.txt",
                      "subConfigNames n 1 sc 0 m 1 e o 1 v 0 nm sub.txt pMax1 1 resMax1 2 "
                      "singleElementPatch 0 optionS n 1 v 0 end\n");
    generateConfigScripts(0, kVersion);
    const meshgen::KuhnMesh km = meshgen::makeKuhnMesh(1, {{2, 1, 1}});
    for (const char* folder : {"range", "each"}) {
      fs::create_directories(folder);
      fs::copy("config", std::string(folder) + "/config", fs::copy_options::recursive);
      km.writeMeshFile(std::string(folder) + "/line.mesh");
      km.writePhyFile(std::string(folder) + "/line.phy");
    }
  }
  void TearDown() override { resetProcessState(); }
};

TEST_F(ScriptProcessTest, OneProcessPerScriptGivesTheRangeResults) {
  const fs::path home = fs::current_path();
  // One process, the range 0..3.
  fs::current_path(home / "range");
  installSteps();
  for (int s = 0; s < 4; ++s) runScript(s);
  resetProcessState();
  // One process per script, in another order.
  fs::current_path(home / "each");
  for (int s : {3, 1, 2, 0}) {
    EXPECT_EXIT(
        {
          installSteps();
          runScript(s);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  fs::current_path(home);

  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    char run[64];
    std::snprintf(run, sizeof run, "results/line_%04d_%08dStatisticsPatchFinal.txt", kVersion, s);
    char ended[64];
    std::snprintf(ended, sizeof ended, "config/EndedScript_%04d_%04d_Summary.txt", kVersion, s);
    const bool runs = s < 2;
    for (const char* folder : {"range", "each"}) {
      EXPECT_EQ(fs::exists(std::string(folder) + "/" + run), runs) << folder;
      EXPECT_EQ(fs::exists(std::string(folder) + "/" + ended), runs) << folder;
    }
    if (!runs) continue;
    EXPECT_EQ(runLogRow("range", s), runLogRow("each", s));
    EXPECT_EQ(qbtest::readFileOrEmpty(std::string("range/") + ended),
              qbtest::readFileOrEmpty(std::string("each/") + ended));
  }
  // The two scripts end at their own final times (a quarter of their resolution).
  EXPECT_EQ(runLogRow("range", 0).rfind("5|0|1|1|0|0|1|1|1|1|3|3|config/SL/PhyExactSmooth.txt|0.25|", 0),
            0u)
      << runLogRow("range", 0);
  EXPECT_EQ(runLogRow("range", 1).rfind("5|1|1|1|0|0|1|1|0.5|2|3|3|config/SL/PhyExactSmooth.txt|0.5|", 0),
            0u)
      << runLogRow("range", 1);
  EXPECT_EQ(runLogRow("each", 2), "(none)");
  // Both ways skip the same scripts.
  const auto skipped = [](const std::string& folder) {
    std::vector<std::string> lines;
    std::istringstream in(qbtest::readFileOrEmpty(folder + "/_RunsSkipped.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(skipped("range"), skipped("each"));
  EXPECT_EQ(skipped("range").size(), 2u);
}

}  // namespace
