// One stage pass of a patch over its elements and integration cells.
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

bool PhyPatch::computeStage(int, int, bool) { notAvailable("PhyPatch::computeStage"); }

bool PhyPatch::runElementPreStageHooks(int) { notAvailable("PhyPatch::runElementPreStageHooks"); }

bool PhyPatch::runElementPostStageHooks(int) { notAvailable("PhyPatch::runElementPostStageHooks"); }

bool PhyPatch::prepareIntCellsForStage(int) { notAvailable("PhyPatch::prepareIntCellsForStage"); }

}  // namespace qb
