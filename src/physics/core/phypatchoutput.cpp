// The patch block of the output stream, its reader and the diagnostic files of a patch.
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

void PhyPatch::write(std::ostream&) { notAvailable("PhyPatch::write"); }

void PhyPatch::readCellPhysics() { notAvailable("PhyPatch::readCellPhysics"); }

void PhyPatch::printPatchGeometry(std::ostream&, std::ostream&, std::ostream&, std::ostream&, std::ostream&, bool, bool) { notAvailable("PhyPatch::printPatchGeometry"); }

void PhyPatch::printElementsAndIntCells(int) { notAvailable("PhyPatch::printElementsAndIntCells"); }

void PhyPatch::writeFailureDump() { notAvailable("PhyPatch::writeFailureDump"); }

}  // namespace qb
