#include "common/coordinatefacts.h"

#include "common/processstate.h"

namespace qb {

namespace {

CoordinateFactsLookup& installedLookup() {
  static CoordinateFactsLookup lookup = nullptr;
  return lookup;
}

void resetCoordinateFactsLookup() { installedLookup() = nullptr; }

// The look-up belongs to one run's configuration.
const StateResetRegistrar coordinateFactsReset("coordinate facts look-up", StateScope::PerRun,
                                               resetCoordinateFactsLookup);

} // namespace

void setCoordinateFactsLookup(CoordinateFactsLookup lookup) { installedLookup() = lookup; }

CoordinateFacts currentCoordinateFacts() {
  const CoordinateFactsLookup lookup = installedLookup();
  return lookup ? lookup() : CoordinateFacts{};
}

}  // namespace qb
