/*
 * Keeps two function pointers, one giving the run's coordinate facts and one widening its bounds,
 * which are null until installed and again after each per-run reset.
 */
#include "common/coordinatefacts.h"

#include "common/processstate.h"

namespace qb {

namespace {

CoordinateFactsLookup& installedLookup() {
  // Function-local, so the pointer is ready even when another file's static initializer asks
  // first.
  static CoordinateFactsLookup lookup = nullptr;
  return lookup;
}

RunBoundsWidener& installedWidener() {
  static RunBoundsWidener widener = nullptr;
  return widener;
}

void resetCoordinateFactsLookup() {
  installedLookup() = nullptr;
  installedWidener() = nullptr;
}

// The look-up belongs to one run's configuration.
const StateResetRegistrar coordinateFactsReset("coordinate facts look-up", StateScope::PerRun,
                                               resetCoordinateFactsLookup);

} // namespace

void setCoordinateFactsLookup(CoordinateFactsLookup lookup) { installedLookup() = lookup; }

CoordinateFacts currentCoordinateFacts() {
  const CoordinateFactsLookup lookup = installedLookup();
  // Without a look-up the caller gets the struct's defaults, such as spaceIndex -1.
  return lookup ? lookup() : CoordinateFacts{};
}

void setRunBoundsWidener(RunBoundsWidener widener) { installedWidener() = widener; }

void widenRunBounds(int direction, double value) {
  const RunBoundsWidener widener = installedWidener();
  if (widener) widener(direction, value);
}

}  // namespace qb
