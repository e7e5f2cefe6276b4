// Smooth stand-in shapes of the regularization functions, with closed forms once scaled to a
// width c:
//   A(u) = sqrt(u^2 + 1) - 1        -> c A(x/c)       = sqrt(x^2 + c^2) - c
//   P(u) = (u + sqrt(u^2 + 1)) / 2  -> c P(x/c)       = (x + sqrt(x^2 + c^2)) / 2
//   R(u) = sqrt(u + 1)              -> sqrt(c) R(x/c) = sqrt(x + c)
// Tests that need the unit clamp install their own shape for it.
#pragma once

#include <cmath>

#include "functions/regularizationfunctions.h"

namespace qbtest {

inline void installSmoothStandIns(qb::RegularizationFunctions& r) {
  r.setKeyedShape(qb::RegularizationFunctions::kAbsoluteValue, [](double u, double* d, bool want) {
    if (want) *d = u / std::sqrt(u * u + 1.0);
    return std::sqrt(u * u + 1.0) - 1.0;
  });
  r.setKeyedShape(qb::RegularizationFunctions::kPositivePart, [](double u, double* d, bool want) {
    if (want) *d = 0.5 * (1.0 + u / std::sqrt(u * u + 1.0));
    return 0.5 * (u + std::sqrt(u * u + 1.0));
  });
  r.setKeyedShape(qb::RegularizationFunctions::kSquareRoot, [](double u, double* d, bool want) {
    if (want) *d = 0.5 / std::sqrt(u + 1.0);
    return std::sqrt(u + 1.0);
  });
}

} // namespace qbtest
