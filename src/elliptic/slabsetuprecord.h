// The set-up record of one spacetime-slab solve: its Krylov step and vector, whether its initial
// data are zero, which earlier stage supplies them, which grid groups it fills and how far its
// stages have got. It is written to the instant's state file after each stage and read back on a
// restart, so that an interrupted iteration resumes where it stopped.
#pragma once

#include <iosfwd>
#include <vector>

#include "elliptic/waveslabsolverclasses.h"
#include "linalg/laindirectmatrixsolve.h"

namespace qb {

class WaveSlabSolverManager;

class SlabSetupRecord {
public:
  WaveSlabSolverManager* wssManager = nullptr;  // borrowed
  int current_cumulative_k = 0;
  slabICT icT = sict_nz;
  int compNo = 0;
  int current_k = 0;
  int cycle_No = 0;
  int prevK = 0;
  int prev_cummulative_k = 0;
  // Step whose grid supplies the initial data; current_k when the current grid does.
  int k4Sln = 0;
  int current_meshNo = 0;
  bool convergedSlnStage = false;
  LAOutputFieldType slnT = lao_unspecified;
  LAOutputFieldType resSlnT = lao_unspecified;  // lao_none: no residual wanted
  LAOutputFieldType AslnT = lao_unspecified;    // lao_none: no operator value wanted
  double providedSlabMaxTime = -1.0;
  std::vector<double> x_vec;
  // Stage done: [0] slab run, [1] post-processing, [2] unused.
  bool b_slabAnalysisStage[3] = {true, true, true};
  slabAnalysisStageT activeStage = sas_none;
  bool ICTransferDone = false;

  // Writes the state text to the state file of (current_cumulative_k, compNo, icT), replacing it;
  // a file that cannot be opened stops naming it.
  void writeStateFile() const;
  // Reads the state file of (cumulative_k, compNo, icT) when the configuration asks for a restore
  // and is not a blackbox use, and the file opens; true when it was read. No configuration stops
  // with "(wssManager == NULL)".
  bool readStateFile(int cumulative_k, int compNo, slabICT icT);

  // The state text, one field a line ("key\tvalue"); doubles with 17 significant digits so that
  // a restart hands the Krylov solver the same vector.
  void writeState(std::ostream& out) const;
  // Reads the state text; each key is read and not compared. A value that cannot be read stops
  // with the typed-read message.
  void readState(std::istream& in);
};

// Sets the record from the sixteen values; the three stage flags and ICTransferDone become false,
// activeStage stays, and x goes into x_vec only when current_k equals k4Sln.
void fillSlabSetupRecord(SlabSetupRecord& record, const std::vector<double>& x, slabICT icT,
                         bool convergedSlnStage, int current_meshNo, int current_k,
                         int current_cumulative_k, int cycle_No, int prevK,
                         int prev_cummulative_k, int k4Sln, int compNo, LAOutputFieldType slnT,
                         LAOutputFieldType resSlnT, LAOutputFieldType AslnT,
                         WaveSlabSolverManager* wssManager, double providedSlabMaxTime);

}  // namespace qb
