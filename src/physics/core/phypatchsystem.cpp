// The patch system: assembly routing, the nonlinear iteration, the sparse solve and the update.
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

int PhyPatch::solveNonlinear() { notAvailable("PhyPatch::solveNonlinear"); }

bool PhyPatch::solveLinear(bool) { notAvailable("PhyPatch::solveLinear"); }

void PhyPatch::distributeUpdate(int, int) { notAvailable("PhyPatch::distributeUpdate"); }

void PhyPatch::addLinearPart() { notAvailable("PhyPatch::addLinearPart"); }

void PhyPatch::addPseudoTimeDamping(int, int) { notAvailable("PhyPatch::addPseudoTimeDamping"); }

bool PhyPatch::allElementsWithoutDiffusion() { notAvailable("PhyPatch::allElementsWithoutDiffusion"); }

bool PhyPatch::checkConvergence() { notAvailable("PhyPatch::checkConvergence"); }

void PhyPatch::buildFieldTolerances() { notAvailable("PhyPatch::buildFieldTolerances"); }

}  // namespace qb
