/*
 * Hands over plain functions that create, copy and delete ppComputeFlag records on the heap,
 * bundled into one handler table.
 */
#include "physics/error/ppcomputeflaghandlers.h"

#include "physics/element/phypostprocessfields.h"
#include "physics/error/phyreferencesolutions.h"

namespace qb {

namespace {

ppComputeFlag* makeDefaultFlags() { return new ppComputeFlag(); }
ppComputeFlag* copyFlags(const ppComputeFlag& src) { return new ppComputeFlag(src); }
// Pairs with the plain new in both makers above; a null pointer is a no-op.
void releaseFlags(ppComputeFlag* flags) { delete flags; }

}  // namespace

void installPpComputeFlagHandlers() {
  PpComputeFlagHandlers handlers;
  handlers.makeDefault = makeDefaultFlags;
  handlers.copy = copyFlags;
  handlers.release = releaseFlags;
  setPpComputeFlagHandlers(handlers);
}

}  // namespace qb
