// Error norms of the radiative-transfer physics: one accumulation record per element side, and
// the process-wide list of norm codes that every record computes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qb {

template <class T>
class vTensor;

// Accumulated errors for the selected norms: max (code 2), sumSquares (code 4), sum (code 0).
struct RTEErrorNorms {
  double max = 0.0;
  double sumSquares = 0.0;
  double sum = 0.0;

  // For each selected norm, in the shared list's order: code 0 adds weight times the sum of the
  // components' absolute values, code 4 weight times the sum of their squares, code 2 keeps the
  // largest absolute value (unweighted).
  void accumulate(double weight, const vTensor<double>& t);
  // Adds another record's sums and keeps the larger maximum, for the selected norms.
  void merge(const RTEErrorNorms& other);
  // Per selected norm: sum (code 0), the root of sumSquares (code 4) or max (code 2), each
  // followed by a tab.
  void printValues(std::ostream& out) const;
};

// The errors of one patch output: interior and boundary records, merged from the elements' own.
struct RTEOutputRecord {
  std::vector<RTEErrorNorms> in_errors;
  std::vector<RTEErrorNorms> bdry_errors;
};

// The names of the selected norms, "Norm1", "Norm2" and "Norm_inf", each followed by a tab.
void printRTENormNames(std::ostream& out);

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
