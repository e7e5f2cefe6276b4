// The products of a shape row and a field component's coefficients, summed in the one order that
// every field computation uses, so that a value computed on any path repeats to the bit: each
// group of four products summed left to right and added to one accumulator, then the remaining
// products one by one.
#pragma once

#include "common/vectortype.h"
#include "numerics/phyfield.h"

namespace qb {

inline double dotUnrolled(const double* v, int sv, const double* c, int sc, int n) {
  double sum = 0.0;
  int q = 0;
  for (; q + 4 <= n; q += 4) {
    const double group = v[q * sv] * c[q * sc] + v[(q + 1) * sv] * c[(q + 1) * sc] +
                         v[(q + 2) * sv] * c[(q + 2) * sc] + v[(q + 3) * sv] * c[(q + 3) * sc];
    sum += group;
  }
  for (; q < n; ++q) sum += v[q * sv] * c[q * sc];
  return sum;
}

// The first n entries of row against component comp's coefficients.
inline double dotRow(const VECTOR& row, const phyField& comp, int n) {
  return dotUnrolled(row.data(), row.stride(0), comp.pCoef.data(), comp.pCoef.stride(0), n);
}

}  // namespace qb
