/*
 * Computes the centre and radius of a tensor's Mohr circle, then the two extreme values as centre
 * minus and plus radius, with derivatives when the options ask for them. A caller attaches a
 * tensor, which is kept by pointer, and then calls compute. Attaching also fixes the dimension
 * that compute works with. The radius derivative is formed before the extremes because theirs are
 * built from it.
 */
#include "tensor/mohrcircle.h"

#include <algorithm>

#include <blitz/array.h>

#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"

namespace qb {

void MohrCircle::setTensor(const vTensor<double>& A) {
  QB_CHECK(!A.isEmpty() && A.getOrder() == 2, "the Mohr circle needs a second-order tensor\n");
  tensor = &A;
  dim = A.data->getDimensions()(0);
}

void MohrCircle::compute() {
  QB_CHECK(tensor != nullptr, "no tensor is attached to the Mohr circle\n");
  const vTensor<double>& A = *tensor;
  const int n = dim;
  if (n == 1) {
    centre = A(0, 0);
    radius = 0.0;
    invDim = 1.0;
    radiusDerivative.setOrderDimType(2, 1, tenSYM);
    radiusDerivative = 0.0;
    minValue = maxValue = A(0, 0);
    midValue = 0.0;
    midDerivative.setOrderDimType(2, 1, tenSYM);
    midDerivative = 0.0;
    maxDerivative.setOrderDimType(2, 1, tenSYM);
    maxDerivative = 1.0;
    minDerivative.setOrderDimType(2, 1, tenSYM);
    minDerivative = 1.0;
    return;
  }
  // Extremes need the radius and their derivatives need its derivative, so the centre option is
  // raised to at least the extreme one.
  extremeOption = std::max(extremeOption, request);
  centreOption = std::max(centreOption, extremeOption);
  if (centreOption == 0) return;

  if (n != 2) QB_FATAL("THIS OPTION IS NOT IMPLEMENTED");
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += A(i, i);
  centre = sum / n;
  invDim = 1.0 / n;

  const bool derivatives = centreOption == 2;
  const double half = A(0, 0) - A(1, 1);
  double dR = 0.0;
  radius = globalRegularizationFunctions().squareRoot(half * half / 4.0 + A(0, 1) * A(1, 0), &dR,
                                                      derivatives, width);
  if (derivatives) {
    radiusDerivative.setOrderDimType(2, 2, tenSYM);
    radiusDerivative(0, 0) = (A(0, 0) - A(1, 1)) * dR * 0.5;
    radiusDerivative(1, 1) = (A(1, 1) - A(0, 0)) * dR * 0.5;
    // The symmetric type has one entry for both off-diagonal positions, so it takes the derivative
    // of A01 squared; the loop below reads it as (1, 0).
    radiusDerivative(0, 1) = 2.0 * dR * A(0, 1);
  }

  if (extremeOption == 0) return;
  minValue = centre - radius;
  maxValue = centre + radius;
  if (extremeOption == 2) {
    minDerivative.setOrderDimType(2, n, tenSYM);
    maxDerivative.setOrderDimType(2, n, tenSYM);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) {
        const double delta = i == j ? 1.0 / n : 0.0;
        minDerivative(i, j) = delta - radiusDerivative(i, j);
        maxDerivative(i, j) = delta + radiusDerivative(i, j);
      }
    }
  }
  request = 0;
}

}  // namespace qb
