/*
 * Runs the two statistics modes. Each fills a PhyStatSystem from a configuration file and then has
 * it do the work; they differ in the flag passed to mainOperation and in the outputs written. The
 * configuration has to be read first, because the summary's file name contains system.name.
 */
#include "stats/statisticsmodes.h"

#include <fstream>

#include "common/fatalerror.h"
#include "common/fileiomacros.h"
#include "stats/phy_statsystem_config.h"

namespace qb {

namespace {

const char* const kDefaultConfiguration = "../initialMesh/fakeConfig.txt";

void readConfiguration(PhyStatSystem& system, const std::string& configName) {
  std::ifstream file(configName.empty() ? std::string(kDefaultConfiguration) : configName);
  if (!file.good()) QB_FATAL("Configuration file not accessible for read.");
  system.read(file);
}

} // namespace

int runStatisticsMode(const std::string& configName) {
  PhyStatSystem system;
  readConfiguration(system, configName);
  const std::string folder = kStatisticsOutputFolder;
  // A nonzero result counts as failure. The folder must exist before the summary is opened inside
  // it.
  if (makeFolder(folder)) QB_FATAL("cannot create the folder " + folder);
  const std::string summaryName = folder + "Stat_Output_" + system.name + ".txt";
  std::ofstream summary(summaryName);
  if (!summary.is_open()) QB_FATAL("cannot open the file " + summaryName + " for writing");
  WallTimer watch;
  watch.start = WallTimer::currentTime();
  system.mainOperation(true);
  watch.update();
  watch.printRunTime(summary, "Tensor Read");
  system.writeOutputs(summary, folder);
  // Closing flushes the buffered text, so a write that fails only then still shows in the fail()
  // test below.
  summary.close();
  if (summary.fail()) QB_FATAL("cannot write the file " + summaryName);
  return 0;
}

int runStatisticsDataOutMode(const std::string& configName) {
  PhyStatSystem system;
  readConfiguration(system, configName);
  const std::string folder = kStatisticsOutputFolder;
  WallTimer watch;
  watch.start = WallTimer::currentTime();
  system.mainOperation(false);
  system.writeValueFiles(folder);
  watch.update();
  return 0;
}

}  // namespace qb
