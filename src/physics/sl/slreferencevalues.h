// The reference-solution branches of the solid's boundary, initial, source and analytic values
// share one scratch record per point and the checks of what the reference hands back.
#pragma once

#include <cstddef>
#include <vector>

#include "common/vectortype.h"

namespace qb {

// The point and the outputs of one reference-solution query. A thread-local record is reused
// from point to point, so a warm point allocates nothing.
struct SLReferencePoint {
  std::vector<double> x;
  std::vector<double> value, rate, extra;
  std::vector<std::vector<double>> rows;
  std::vector<double> velocity, stress;
  std::vector<int> velocityComponents, stressComponents;

  // x := the first d coordinates of space when given (missing ones 0), else zeros, padded with
  // zeros to three entries; every output emptied. The reference appends its entries in one
  // dimension, so there the gradient rows go too; otherwise they keep their storage and the
  // reference sizes them.
  void start(const VECTOR& space, int d, bool given);
};

// The thread's record.
SLReferencePoint& referencePoint();

// Stops when the list holds fewer than need entries: the reference's answer does not fit the
// element (operation names the query, what the output).
void requireReferenceEntries(std::size_t have, int need, const char* operation, const char* what);
// Stops when rows holds fewer than need rows of at least width entries.
void requireReferenceRows(const std::vector<std::vector<double>>& rows, int need, int width,
                          const char* operation);

}  // namespace qb
