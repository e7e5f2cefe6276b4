#include "mesh/commandlinevalues.h"

#include "common/processstate.h"

namespace qb {

int layerIncrementNumPatches = -1;
std::string outputStreamFileName;
std::string restartFileName;

void resetCommandLineValues() {
  layerIncrementNumPatches = -1;
  outputStreamFileName.clear();
  restartFileName.clear();
}

namespace {
// Per process: the command line is read once for the whole batch of scripts.
const StateResetRegistrar kCommandLineValuesReset("command-line values", StateScope::PerProcess,
                                                  &resetCommandLineValues);
} // namespace

}  // namespace qb
