// The run selection that the command line fills: restart choice, script batch, partition and
// process counts. The entry point builds one; every run configuration copies it.
#pragma once

#include <bitset>
#include <string>
#include <vector>

namespace qb {

struct RunOptions {
  // Restore the run statistics from a restart snapshot.
  bool restartSelect = false;
  int identifier = -2;
  // Serial number of the restart snapshot; -2 selects the latest.
  int restartSerial = -2;
  // Bit 0: simulate; bit 1: finalise and post-process; bit 2: "-V"; bit 3: spare.
  std::bitset<4> flags;
  int patchCountStart = 0;
  std::string configName;
  int version = -1;
  int configModifier_first = -1;
  int configModifier_last = -1;
  int numPartsA = 1;
  int numPartsB = 1;
  int numPartsTotal = 1;
  int numDomains = 1;
  int procsPerDomain = 1;
  // Console messages of the driver and the run come from rank 0 only.
  int rank = 0;
  int spare = 0;
  int domainIndex = 0;
  int numProcs = 1;
  int counter = 0;
  bool partitioned = false;
  bool domainsGiven = false;
  std::vector<std::vector<int>> partitionLists;
  std::vector<std::vector<double>> spacingLists;
  // 1: the partitioned patch run reads the patch output file.
  int readPatchOutput = 0;
  int trailingId = -1;
  // Silences the progress lines of long set-up steps (the run configuration installs it as the
  // console switch of common/console.h).
  bool noConsoleOutput = false;
  // "--verbose": a run writes every text of its set-up, patches and teardown, and the wave-speed
  // trace "ws.txt"; otherwise only its summaries, progress line, warnings and fatal reports.
  bool verbose = false;
};

}  // namespace qb
