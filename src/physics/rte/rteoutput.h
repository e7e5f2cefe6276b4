// The patch steps of a radiative-transfer run: spreading the sources over the patch's elements, the
// phase-function step, and the solution output (the merged error norms, or in one-dimensional runs
// the solution file's header).
#pragma once

#include <fstream>

namespace qb {

class PhyPatch;

// The sources of the run's radiative-transfer sub-configuration over the patch's elements, by
// their ranges in the angular part of the coordinate manager. Stops while that part is unset.
void distributeRTESources(PhyPatch& patch);

// The output records of a partitioned run's patch: when the patch id is not below the count of the
// first list, the patch's DOF blocks are numbered and each list gets one record.
void makeRTEPatchRecords(PhyPatch& patch);

// The scattering step of a pass with the run's manager (interior, then boundary phase functions).
bool addRTEPhaseFunctionTerms(PhyPatch& patch);

// With more than one spatial dimension: with print, the error records of every element's physics
// are merged into the run's record (the first output record when the sub-configuration has one,
// else its own) and that record is written ("in_errors:" and "bdry_errors:" lines). Otherwise the
// stream is reopened for appending on the run's output file and process 0 writes, for patch 0,
// the solution header (and with print the norm names). With print a line end closes the output.
// An output file that cannot be opened stops naming it.
void writeRTESolutionOutput(PhyPatch& patch, std::ofstream& out, bool print);

}  // namespace qb
