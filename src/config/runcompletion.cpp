/*
 * Decides from the files on disk whether a run can be skipped. checkFinishedRunOutputs probes the
 * final statistics file first and, if that has content and post-processing was asked for, the two
 * post-processing files. The outcomes go into the caller's RunStatePair, which shows how far the
 * run got when the answer is false.
 */
#include "config/runcompletion.h"

#include <fstream>

#include "common/fatalerror.h"
#include "mesh/runoptions.h"

namespace qb {

existStateT probeOutputFile(const std::string& folder, const std::string& runName,
                            const std::string& suffix, const std::string& extension) {
  const std::string path =
      folder + "/" + runName + suffix + "." + (extension.empty() ? std::string("txt") : extension);
  std::ifstream in(path);
  if (!in.is_open()) return Nonexistant;
  std::string word;
  in >> word;
  // A lone word that ends the file reaches its end: Empty.
  return in.good() ? Existent : Empty;
}

bool checkFinishedRunOutputs(const RunOptions& options, const std::string& folder,
                             const std::string& runName, RunStatePair& states) {
  if (options.version < 0) return false;
  const bool simulate = options.flags[0];
  const bool postProcess = options.flags[1];
  states.simulation = probeOutputFile(folder, runName, "StatisticsPatchFinal");
  if (states.simulation != Existent) {
    if (postProcess && !simulate)
      QB_FATAL("Cannot postprocess the run when the simulation part is not complete, run the "
               "problem with option -sp, instad of -p");
    return false;
  }
  if (postProcess) {
    const existStateT time = probeOutputFile(folder, runName, "_L2L1_time");
    const existStateT vol = probeOutputFile(folder, runName, "_L2L1_vol");
    // One file with content is enough. With time Empty and vol Nonexistant the state is Empty;
    // with both Nonexistant it is Nonexistant.
    if (time != Existent && vol != Existent) {
      states.postProcess = (time == Empty || vol == Empty) ? Empty : Nonexistant;
      return false;
    }
  }
  // Also reached without probing when no post-processing was asked for.
  states.postProcess = Existent;
  return true;
}

}  // namespace qb
