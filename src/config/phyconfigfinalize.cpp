// The choice of the tree post-processing configuration, the end of a simulation with its line in
// the run log "__logRuns.txt", and the end of the post-processing.
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"

namespace qb {

namespace {

const char* const kRunLogName = "__logRuns.txt";

// The post-process file that a script's choice names.
std::string postProcessFileName(const PhyConfig& config, const std::string& choice) {
  if (choice == "PP") {
    std::string name;
    config.deriveConfigFileName("PP", name);
    return name;
  }
  if (choice == "DEFAULT" || choice == "default") return "config/_PhyPostProcessConfigDefault.txt";
  if (choice == "SPACE" || choice == "space")
    return "config/_PhyPostProcessConfigSpaceTime_Slice.txt";
  if (choice == "TIME" || choice == "time") return "config/_PhyPostProcessConfigTimeSpace_Slice.txt";
  return choice;
}

}  // namespace

const char* runLogFileName() { return kRunLogName; }

int PhyConfig::choosePostProcessConfig() {
  const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  // 1. The post-processing library installs the maker at start-up; without it there is nothing
  // to make.
  if (steps.createPostProcessConfig != nullptr)
    treePostProcessConfig.reset(steps.createPostProcessConfig());

  // 2.
  if (postProcessConfigName == "NONE") {
    treePostProcessActive = false;
    return 0;
  }

  // 3.-4.
  const std::string fileName = postProcessFileName(*this, postProcessConfigName);
  if (steps.readPostProcessConfig == nullptr || treePostProcessConfig == nullptr)
    QB_FATAL("the reader of the post-process configuration " + fileName + " is not installed\n");
  const bool active = steps.readPostProcessConfig(*treePostProcessConfig, fileName);

  // 5.
  if (active && steps.postProcessWantsExactNorms != nullptr &&
      steps.postProcessWantsExactNorms(*treePostProcessConfig))
    setUpExactNormStudies();

  // 6.
  treePostProcessActive = active;
  return 0;
}

void PhyConfig::FinalizeSimulation(double meshTime) {
  // The run log's first column is the front time the run ended at, as in the patch summary.
  statistics.minTime = meshTime;
  // 1.
  if (runOptions.flags[0]) {
    if (phyConfMaker.version > 0) {
      console() << "start phyConfMaker FinalizeSimulation" << std::endl;
      phyConfMaker.FinalizeSimulation();
      console() << "end phyConfMaker FinalizeSimulation" << std::endl;
    }
    if (runOptions.rank == 0) {
      console() << "start statistics.Finalize" << std::endl;
      statisticsDescription.maxElementLevel = maxElementLevel;
      statistics.finalize(meshTime);
      console() << "end statistics.Finalize" << std::endl;
    }
  }

  // 2.-3. The header only goes into a log that did not exist before this run.
  bool existed = false;
  {
    std::ifstream probe(kRunLogName);
    existed = probe.is_open();
  }
  std::ofstream log(kRunLogName, std::ios::app);
  if (!log.is_open()) QB_FATAL(std::string("cannot append to ") + kRunLogName + "\n");
  if (!existed) {
    if (phyConfMaker.version < 0)
      log << "version\t";
    else
      phyConfMaker.printRunLogHeader(log);
    log << "confName\t";
    statistics.writeLogHeader(log);
    log << std::endl;
  }

  // 4.
  bool logged = adaptivityLogFiles == nullptr || adaptivityLogFiles->isOutMode != 1;
  if (logged && slabInstant != nullptr) {
    const auto isLogged = phyConfigSetupSteps().slabIsLoggedRun;
    if (isLogged == nullptr) QB_FATAL("the slab instant's run-log switch is not available\n");
    logged = isLogged(*slabInstant);
  }
  if (logged) {
    if (phyConfMaker.version < 0)
      log << phyConfMaker.version << '\t';
    else
      phyConfMaker.printRunLogRow(log);
    log << confName << '\t';
    statistics.writeLogValues(log);
    log << std::endl;
  }
  log.flush();

  // 5.
  writeSolvedExtent();
}

void PhyConfig::finalizePostProcess() {
  // 1.
  const PhyConfig* current = phyConf != nullptr ? phyConf : this;
  if (!current->runOptions.flags[1]) return;

  // 2.
  writeSolvedExtent();

  // 3.
  if (treePostProcessActive && treePostProcessConfig != nullptr) {
    const auto finalize = phyConfigSetupSteps().finalizePostProcessProcesses;
    if (finalize == nullptr)
      QB_FATAL("the finalisation of the tree post-processing is not installed\n");
    console() << "start finalizing tree postprocess" << std::endl;
    finalize(*treePostProcessConfig);
    treePostProcessConfig.reset();
    treePostProcessActive = false;
    console() << "end finalizing tree postprocess" << std::endl;
  }

  // 4.
  const bool talk = runOptions.rank == 0;
  if (talk) console() << "PostProcessPrivatePhysicsFiles Started... " << std::endl;
  // A run that simulated has its statistics laid out; a later "-p" run describes its
  // sub-configurations and names here.
  PhyConfig& run = phyConf != nullptr ? *phyConf : *this;
  StatisticsLayout layout;
  if (run.statistics.description != nullptr) {
    layout = *run.statistics.description;
  } else {
    layout = gatherStatisticsLayout(run);
    layout.outputPrefix = run.runName;
    layout.outputDirectory = run.outputDirectory;
    layout.statisticsInterval = run.patchCheckInterval;
  }
  // Each sub-configuration that the statistics name post-processes its own private files.
  run.statistics.postProcessPrivatePhysicsFiles(
      layout, run.runOptions.flags[0],
      [&run](const std::string& runName, const std::string& folder, const std::string& prefix,
             int subConfig, int serialStep, int lastSerial, int acceptedElements) {
        QB_CHECK(subConfig >= 0 && subConfig < static_cast<int>(run.subConf.size()) &&
                     run.subConf[static_cast<std::size_t>(subConfig)] != nullptr,
                 "the statistics name sub-configuration " + std::to_string(subConfig) +
                     ", which the run does not have\n");
        run.subConf[static_cast<std::size_t>(subConfig)]->writePrivateOutputFormat(
            runName, folder, prefix, subConfig, serialStep, lastSerial, acceptedElements);
      });
  if (talk) console() << "PostProcessPrivatePhysicsFiles Finished " << std::endl;
}

}  // namespace qb
