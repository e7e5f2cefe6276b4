// Names of the files the slab solver keeps on disk: per slab instant a grid file, a state file,
// spacetime and space render and meta files, named after the Krylov step that made them; the final
// render, meta and grid files and the error log of the converged solution; the adaptivity logs
// that adaptive slab runs share. All live in the folder "../output" + runName.
#pragma once

#include <string>

#include "elliptic/waveslabsolverclasses.h"

namespace qb {

class WaveSlabSolverManager;

// What one name is built from.
struct SlabFileRequest {
  int n = -1;           // step; negative: no step part
  int compNo = 0;       // component number, written only withCompNo
  int icT = sict_none;  // "nz", "z", or sict_none: no type part
  std::string tag = "none";  // "none": no tag
  std::string extension;
  bool withCompNo = false;
  bool cumulative = false;  // "_cumk_" rather than "_k_"
};

// "../output" + runName + "/", the tag, "_cumk_n" or "_k_n", "_compNo_c", "_type_<icT name>",
// "." + extension. Under the blackbox flag a cumulative step is replaced by the integer in
// "_cummulative_k.txt" of the working folder when that file opens (one notice line on the error
// stream names the file and the step it puts in place).
std::string slabOutputFileName(const WaveSlabSolverManager& config, const SlabFileRequest& request);

// The per-instant names, all cumulative. The state file carries no component number, so the two
// components of one step share it; the solvers built here have one component per step.
std::string slabGridFileName(const WaveSlabSolverManager& config, int n, int compNo, int icT);
std::string stateFileName(const WaveSlabSolverManager& config, int n, int compNo, int icT);
std::string spacetimeMetaFileName(const WaveSlabSolverManager& config, int n, int compNo, int icT);
std::string spacetimeRenderFileName(const WaveSlabSolverManager& config, int n, int compNo,
                                    int icT);
void spaceRenderAndMetaFileNames(const WaveSlabSolverManager& config, int n, int compNo, int icT,
                                 std::string& renderName, std::string& metaName);

// The outputs of the converged solution: "_Final.srender" and "_Final.smeta", "finalGrid.sout",
// and the error log "x_error.elog".
void finalRenderAndMetaFileNames(const WaveSlabSolverManager& config, std::string& renderName,
                                 std::string& metaName);
std::string finalGridFileName(const WaveSlabSolverManager& config);
std::string errorLogFileName(const WaveSlabSolverManager& config);

// The adaptivity log of a slab run and the mode the run's adaptivity record takes: 0 written,
// 1 read, 2 neither (name "none"). Staging other than first-stage or all-stages, or an icT other
// than 0 and 1 under all-stages, stops with "Invalid type".
int adaptivityLogFileName(const WaveSlabSolverManager& config, int current_k,
                          int current_cumulative_k, int cycle_No, int icT, bool isConverged,
                          int compNo, std::string& name);

}  // namespace qb
