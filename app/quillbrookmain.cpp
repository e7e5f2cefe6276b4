#include "app/quillbrookmain.h"

#include <ostream>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/programstart.h"
#include "common/commonclasses.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "mesh/runoptions.h"
#include "mesh/runsimulation.h"
#include "stats/statisticsmodes.h"

namespace qb {

namespace {

// "-stoch": pairs of "-f" and a file name. Only the form is checked; the words then reach the
// simulation mode, which passes over them.
void checkStochasticArguments(int argc, char** argv) {
  std::string fileName;
  for (int i = 2; i < argc; i += 2) {
    if (std::string(argv[i]) != "-f") QB_FATAL("ERROR: Invalid flag--value option");
    fileName = wordAfter(argc, argv, i, "-f");
  }
}

// "-icdf": pairs of "-f" with a meshgrid file and "-cdf" with a cdf file, in any order; both must
// be given.
void checkInverseCdfArguments(int argc, char** argv) {
  std::string meshgridFile;
  std::string cdfFile;
  for (int i = 2; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "-f")
      meshgridFile = wordAfter(argc, argv, i, flag);
    else if (flag == "-cdf")
      cdfFile = wordAfter(argc, argv, i, flag);
    else
      QB_FATAL("ERROR: Invalid flag--value option");
  }
  if (meshgridFile.empty() || cdfFile.empty())
    QB_FATAL("ERROR: meshgrid and cdf file must be specified.");
}

int statisticsMode(int argc, char** argv) {
  std::string fileName;
  bool dataOut = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-f") {
      fileName = wordAfter(argc, argv, i, word);
      ++i;
    } else if (word == "-dout") {
      dataOut = true;
    } else {
      QB_FATAL("ERROR: Invalid flag--value option");
    }
  }
  return dataOut ? runStatisticsDataOutMode(fileName) : runStatisticsMode(fileName);
}

// The partition lists of one script: the first counts 0 .. numPartsA-1, the second holds the
// parts of the second count that fall to this process's domain; -1 alone when a count is -1.
void appendPartitionLists(RunOptions& sims) {
  std::vector<int> first;
  if (sims.numPartsA == -1) {
    first.push_back(-1);
  } else {
    for (int j = 0; j < sims.numPartsA; ++j) first.push_back(j);
  }
  std::vector<int> second;
  if (sims.numPartsB == -1) {
    second.push_back(-1);
  } else {
    for (int j = 0; j < sims.numPartsB; ++j) {
      const long long domain = static_cast<long long>(j) * sims.procsPerDomain / sims.numPartsB;
      if (domain == sims.domainIndex) second.push_back(j);
    }
  }
  sims.partitionLists.push_back(std::move(first));
  sims.partitionLists.push_back(std::move(second));
}

int simulationMode(int argc, char** argv, const ScriptRunner& runScript) {
  RunTimer batchTimer;
  batchTimer.start();
  RunOptions sims;
  sims.rank = 0;
  sims.numProcs = 1;
  parseCommandLine(argc, argv, sims);
  sims.procsPerDomain = sims.numProcs / sims.numDomains;
  sims.counter = 0;

  for (int i = sims.configModifier_first; i <= sims.configModifier_last; ++i) {
    if (sims.rank == 0 && sims.verbose)
      console() << "to run versionN\t" << sims.version << "\tsciptNo\t" << i << '\n';
    scriptNumber = i;
    if (sims.partitioned) appendPartitionLists(sims);
    // What a script leaves for its run only must not reach the next; the batch keeps the rest.
    if (i > sims.configModifier_first) resetRunState();
    if (!runScript(sims, i)) QB_FATAL("simulation unsucccessful\n");
  }

  batchTimer.measure();
  if (sims.rank == 0 && sims.verbose)
    console() << "entireSimulationTime\n" << batchTimer << '\n';
  console().flush();
  return 0;
}

} // namespace

int quillbrookMain(int argc, char** argv) {
  return quillbrookMain(argc, argv, [](RunOptions& sims, int scriptNumber) {
    return runSimulation(sims, scriptNumber);
  });
}

int quillbrookMain(int argc, char** argv, const ScriptRunner& runScript) {
  try {
    startProgram();
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-stoch") {
      checkStochasticArguments(argc, argv);
    } else if (first == "-icdf") {
      checkInverseCdfArguments(argc, argv);
    } else if (first == "-sven") {
      const int n = wholeNumber(wordAfter(argc, argv, 1, first), first);
      return runSvenMode(n) ? 0 : kInputErrorExitStatus;
    } else if (first == "-stat") {
      return statisticsMode(argc, argv);
    }
    return simulationMode(argc, argv, runScript);
  } catch (const QuillbrookError&) {
    // The text is on the error stream already.
    console().flush();
    return kRaisedErrorExitStatus;
  }
}

}  // namespace qb
