/*
 * Turns a step, component, type and tag into the on-disk name of a slab output. Apart from the
 * adaptivity log, the public name functions fill a request through instantName or finalName and
 * pass it to slabOutputFileName, which joins the parts in one fixed order. Names depend on the
 * configuration and the arguments, plus the step file under the blackbox flag, so code that writes
 * a file and code that reads it back must pass the same values. The adaptivity log has its own
 * rules, because its function also decides who writes the log and who reads it.
 */
#include "elliptic/slaboutputnames.h"

#include <fstream>
#include <iostream>

#include "common/fatalerror.h"
#include "elliptic/waveslabsolvermanager.h"

namespace qb {

namespace {

const char* const kCumulativeStepFile = "_cummulative_k.txt";

// The path is relative, so it resolves against the working folder of the process: runName "_a"
// gives "../output_a/".
std::string slabFolderOf(const WaveSlabSolverManager& config) {
  return "../output" + config.runName + "/";
}

}  // namespace

// With runName "_a", step 3, component 0, type "z", cumulative numbering and extension "sout" the
// result is "../output_a/_cumk_3_compNo_0_type_z.sout".
std::string slabOutputFileName(const WaveSlabSolverManager& config,
                               const SlabFileRequest& request) {
  std::string name = slabFolderOf(config);
  if (request.tag != "none") name += request.tag;
  if (request.n >= 0) {
    int n = request.n;
    // A blackbox driver names the step of its cumulative outputs through this file.
    if (config.simpleOperation && request.cumulative) {
      // The file is opened again for each name, so a step changed between two calls takes effect
      // at once; content that does not start with an integer leaves n as requested.
      std::ifstream file(kCumulativeStepFile);
      int fromFile = 0;
      if (file.is_open() && (file >> fromFile)) {
        std::cerr << kCumulativeStepFile << " puts cumulative step " << fromFile << " in place of "
                  << n << "\n";
        n = fromFile;
      }
    }
    name += request.cumulative ? "_cumk_" : "_k_";
    name += std::to_string(n);
  }
  if (request.withCompNo) name += "_compNo_" + std::to_string(request.compNo);
  if (request.icT != sict_none) {
    std::string typeName;
    slabICTToString(request.icT, typeName);
    name += "_type_" + typeName;
  }
  name += "." + request.extension;
  return name;
}

namespace {

// Cumulative numbering is fixed here for the per-instant names, so the blackbox step file can
// redirect each of them.
std::string instantName(const WaveSlabSolverManager& config, int n, int compNo, int icT,
                        const char* extension, bool withCompNo) {
  SlabFileRequest request;
  request.n = n;
  request.compNo = compNo;
  request.icT = icT;
  request.extension = extension;
  request.withCompNo = withCompNo;
  request.cumulative = true;
  return slabOutputFileName(config, request);
}

// The step stays -1 and the type sict_none, so a tag and extension name one file per run folder.
std::string finalName(const WaveSlabSolverManager& config, const char* tag, const char* extension) {
  SlabFileRequest request;
  request.tag = tag;
  request.extension = extension;
  return slabOutputFileName(config, request);
}

}  // namespace

std::string slabGridFileName(const WaveSlabSolverManager& config, int n, int compNo, int icT) {
  return instantName(config, n, compNo, icT, "sout", true);
}

// No component number: the two components of a step would share this file. The solvers created
// here apply one vector per step, so it does not arise.
std::string stateFileName(const WaveSlabSolverManager& config, int n, int compNo, int icT) {
  return instantName(config, n, compNo, icT, "oslog", false);
}

std::string spacetimeMetaFileName(const WaveSlabSolverManager& config, int n, int compNo, int icT) {
  return instantName(config, n, compNo, icT, "stmeta", true);
}

std::string spacetimeRenderFileName(const WaveSlabSolverManager& config, int n, int compNo,
                                    int icT) {
  return instantName(config, n, compNo, icT, "strender", true);
}

// compNo is accepted but left out of both names, so calls that differ only in compNo give the same
// pair.
void spaceRenderAndMetaFileNames(const WaveSlabSolverManager& config, int n, int compNo, int icT,
                                 std::string& renderName, std::string& metaName) {
  renderName = instantName(config, n, compNo, icT, "srender", false);
  metaName = instantName(config, n, compNo, icT, "smeta", false);
}

void finalRenderAndMetaFileNames(const WaveSlabSolverManager& config, std::string& renderName,
                                 std::string& metaName) {
  renderName = finalName(config, "_Final", "srender");
  metaName = finalName(config, "_Final", "smeta");
}

std::string finalGridFileName(const WaveSlabSolverManager& config) {
  return finalName(config, "finalGrid", "sout");
}

std::string errorLogFileName(const WaveSlabSolverManager& config) {
  return finalName(config, "x_error", "elog");
}

int adaptivityLogFileName(const WaveSlabSolverManager& config, int current_k,
                          int current_cumulative_k, int cycle_No, int icT, bool isConverged,
                          int compNo, std::string& name) {
  const std::vector<double>& samplingTimes = config.whpdeConfig.samplingTimes;
  // With several instants and Tf = 2, sampling times ending at 5 make this true and times ending
  // at 2 do not; the empty test must precede back().
  const bool convergedBeyondFilter = isConverged && config.hasMultipleInstants &&
                                     !samplingTimes.empty() &&
                                     samplingTimes.back() > config.whpdeConfig.Tf;
  if (convergedBeyondFilter || config.la_adaptiveT == lad_noAdaptive || config.continuousTimeSln) {
    name = "none";
    return 2;
  }
  name = slabFolderOf(config) + "_log";
  // The first step writes the log only when none is on disk; a log left by an earlier run is read
  // instead of rewritten.
  if (config.simpleAp || config.simpleOperation) {
    name += ".adapt";
    std::ifstream existing(name);
    return (existing.is_open() || current_cumulative_k > 0) ? 1 : 0;
  }
  int mode = 0;
  if (config.la_adaptiveT == lad_AdaptiveFirstStage) {
    name += "_cycle_" + std::to_string(cycle_No);
    // Writing is left to cumulative step 0 and to k = 0 with type 0: cumulative step 4 with k = 0
    // and type 1 gives 1 and reads.
    mode = (current_cumulative_k != 0 && (current_k != 0 || icT != 0)) ? 1 : 0;
  } else if (config.la_adaptiveT == lad_AdaptiveAllStages) {
    name += "_cumulative_k_" + std::to_string(current_cumulative_k);
    if (current_cumulative_k != 0) {
      // Type 0 writes the log of its step and type 1 reads it, so the type 0 run must come first.
      if (icT != 0 && icT != 1) QB_FATAL("Invalid type");
      mode = icT;
    }
  } else {
    QB_FATAL("Invalid type");
  }
  name += ".adapt";
  // Components after the first read the log whatever the staging chose, so component 0 must run
  // before them.
  return (compNo > 0) ? 1 : mode;
}

}  // namespace qb
