// The solve driver of a patch: set-up, initial guess, one solve pass, its outcome, outputs and finish.
#include "physics/core/phypatch.h"

#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

// Not built yet: stops, naming the operation.
[[noreturn]] void notAvailable(const char* operation) {
  QB_FATAL(std::string(operation) + " is not available\n");
}

}  // namespace

bool PhyPatch::solve() { notAvailable("PhyPatch::solve"); }

bool PhyPatch::DoInitialGuess() { notAvailable("PhyPatch::DoInitialGuess"); }

int PhyPatch::solvePass() { notAvailable("PhyPatch::solvePass"); }

void PhyPatch::finish(int) { notAvailable("PhyPatch::finish"); }

bool PhyPatch::handleNonconvergence() { notAvailable("PhyPatch::handleNonconvergence"); }

void PhyPatch::periodicOutputStep() { notAvailable("PhyPatch::periodicOutputStep"); }

void PhyPatch::writeCellOutputs(int) { notAvailable("PhyPatch::writeCellOutputs"); }

}  // namespace qb
