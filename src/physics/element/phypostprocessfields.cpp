/*
 * Builds and copies the requests that evaluate tensor fields at cell points, and keeps the
 * process-wide handlers through which each request owns its computation flags. The handlers must
 * be installed before a request is constructed, since both cell constructors draw a default record
 * from them. A copy duplicates the record through the handlers, and the release function travels
 * with the pointer.
 */
#include "physics/element/phypostprocessfields.h"

#include <utility>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

PpComputeFlagHandlers gFlagHandlers;

void resetFlagHandlers() { gFlagHandlers = PpComputeFlagHandlers(); }

const StateResetRegistrar kFlagHandlersReset("computation-flag handlers of field requests",
                                             StateScope::PerProcess, resetFlagHandlers);

void checkHandlers() {
  if (!hasPpComputeFlagHandlers())
    QB_FATAL("computation flags of a field request are not available: no handlers installed\n");
}

PhyPostProcessFields::FlagPointer defaultFlags() {
  checkHandlers();
  return PhyPostProcessFields::FlagPointer(gFlagHandlers.makeDefault(), gFlagHandlers.release);
}

}  // namespace

void setPpComputeFlagHandlers(const PpComputeFlagHandlers& handlers) {
  QB_CHECK(handlers.makeDefault != nullptr && handlers.copy != nullptr && handlers.release != nullptr,
           "computation-flag handlers need all three operations\n");
  gFlagHandlers = handlers;
}

// One pointer answers for all three, because the setter accepts no partial set and the reset
// clears them together.
bool hasPpComputeFlagHandlers() { return gFlagHandlers.makeDefault != nullptr; }

PhyPostProcessFields::PhyPostProcessFields(PhyIntCellBASE* cell, int intSIn, int tableIndexIn)
    : cells{cell}, numCells(1), intS(intSIn), tableIndex(tableIndexIn), flags(defaultFlags()) {}

PhyPostProcessFields::PhyPostProcessFields(const std::vector<PhyIntCellBASE*>& cellsIn, int intSIn,
                                           int tableIndexIn)
    : cells(cellsIn), numCells(static_cast<int>(cellsIn.size())), intS(intSIn),
      tableIndex(tableIndexIn), flags(defaultFlags()) {}

PhyPostProcessFields::PhyPostProcessFields(const PhyPostProcessFields& src)
    : cells(src.cells), numCells(src.numCells), intS(src.intS), tableIndex(src.tableIndex),
      flags(nullptr, src.flags.get_deleter()), physicsRequests(src.physicsRequests),
      requestIndices(src.requestIndices) {
  // A moved-from source holds no record, so its copy gets none and needs no handlers.
  if (src.flags) {
    checkHandlers();
    flags = FlagPointer(gFlagHandlers.copy(*src.flags), gFlagHandlers.release);
  }
}

PhyPostProcessFields& PhyPostProcessFields::operator=(const PhyPostProcessFields& src) {
  if (this != &src) {
    // The move releases the old record with its own function and leaves scratch and pointValues
    // empty, as the copy constructor does not carry them over.
    PhyPostProcessFields copy(src);
    *this = std::move(copy);
  }
  return *this;
}

}  // namespace qb
