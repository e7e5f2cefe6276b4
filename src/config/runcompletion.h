// Whether a script run's outputs are already on disk, so that the run need not be repeated.
#pragma once

#include <string>

#include "common/phyauxfunctions.h"

namespace qb {

struct RunOptions;

// Output states of the simulation and of the post-processing of a run; both Existent: skip it.
struct RunStatePair {
  existStateT simulation = Nonexistant;
  existStateT postProcess = Nonexistant;
};

// The file "<folder>/<runName><suffix>.<extension>" ("txt" for an empty extension): Nonexistant
// when it cannot be opened, Existent when its first word is followed by at least one character,
// Empty otherwise.
existStateT probeOutputFile(const std::string& folder, const std::string& runName,
                            const std::string& suffix, const std::string& extension = "txt");

// True when the run has finished everything its options ask for (states then both Existent).
// Runs outside script mode (negative version) are never checked. Post-processing alone without a
// finished simulation stops.
bool checkFinishedRunOutputs(const RunOptions& options, const std::string& folder,
                             const std::string& runName, RunStatePair& states);

}  // namespace qb
