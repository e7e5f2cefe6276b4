// Error norms of the radiative-transfer physics: one accumulation record per element side, and
// the process-wide list of norm codes that every record computes.
#pragma once

#include <string>
#include <vector>

namespace qb {

// Accumulated errors for the selected norms: max (code 2), sumSquares (code 4), sum (code 0).
struct RTEErrorNorms {
  double max = 0.0;
  double sumSquares = 0.0;
  double sum = 0.0;
};

// Adds the code of a norm name ("uNorm1" 0, "uNorm2" 4, "uNorm8" 2) to the shared list unless it
// is there already; any other name is fatal.
void registerRTENorm(const std::string& name);
// Number of codes in the shared list.
int getNumRTENorms();
// The shared list, in registration order.
const std::vector<int>& getRTENormOptions();
// Empties the shared list (start of a script run, tests).
void resetRTENorms();

}  // namespace qb
