// The constrained positivity correction of a linear patch.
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

int PhyPatch::constrainedCorrection() { notAvailable("PhyPatch::constrainedCorrection"); }

int PhyPatch::constrainedIteration() { notAvailable("PhyPatch::constrainedIteration"); }

void PhyPatch::setUpConstrainedSystem() { notAvailable("PhyPatch::setUpConstrainedSystem"); }

void PhyPatch::updateConstraintRows() { notAvailable("PhyPatch::updateConstraintRows"); }

void PhyPatch::computeFullCoefUpdate(int) { notAvailable("PhyPatch::computeFullCoefUpdate"); }

bool PhyPatch::testConstrainedConvergence() { notAvailable("PhyPatch::testConstrainedConvergence"); }

void PhyPatch::finalBlockCorrection() { notAvailable("PhyPatch::finalBlockCorrection"); }

}  // namespace qb
