// The patch side of the finite-difference check of the stiffness blocks.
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

void PhyPatch::runFiniteDifferenceCheck() { notAvailable("PhyPatch::runFiniteDifferenceCheck"); }

}  // namespace qb
