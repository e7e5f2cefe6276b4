// Counts of what a run did that its end summary reports beside the warnings: plain integers,
// cheap enough to count at every quadrature point. Per-run state: a script start clears them.
#pragma once

#include <cstdint>

namespace qb {

enum class RunCount : int {
  // Facet points whose star values the interface law computed.
  interfaceLawPoints = 0,
  size
};

// Adds n to the count.
void addRunCount(RunCount which, std::int64_t n = 1);
std::int64_t runCount(RunCount which);
// Every count back to 0 (the start of a run).
void resetRunCounts();

}  // namespace qb
