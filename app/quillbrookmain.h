// The program: the side modes chosen by the first word, and the simulation mode that runs one
// configuration script after another.
#pragma once

#include <functional>

#include "mesh/runoptions.h"

namespace qb {

// The whole program on its command line; returns the exit status (3 for a raised error).
int quillbrookMain(int argc, char** argv);

// One script run (run selection, script number); true once the run has gone through.
using ScriptRunner = std::function<bool(RunOptions& sims, int scriptNumber)>;
// The same program with every script run handed to runScript instead of the run driver (tests).
int quillbrookMain(int argc, char** argv, const ScriptRunner& runScript);

}  // namespace qb
