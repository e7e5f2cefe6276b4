// The process-wide values that the command line sets beside the run selection: the patch limit of
// the pitching pass and two file names that no step of a run reads yet. They belong to the whole
// batch of scripts, so only the process reset puts them back.
#pragma once

#include <string>

namespace qb {

// Patches per pitching pass ("-n"): -1 unlimited; a positive value is the limit; any other value
// lets a pass pitch two patches.
extern int layerIncrementNumPatches;
// "-o" and "-s".
extern std::string outputStreamFileName;
extern std::string restartFileName;

// Back to -1 and two empty names.
void resetCommandLineValues();

}  // namespace qb
