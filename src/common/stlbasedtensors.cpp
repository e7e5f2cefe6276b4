/*
 * Multiplies and adds in index order after a length check that keeps b[i] in range; two empty
 * lists give 0.
 */
#include "common/stlbasedtensors.h"

#include "common/fatalerror.h"

namespace qb {

double innerProduct(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size())
    QB_INPUT_ERROR("dimensions mismatch. A and B must be of same length to compute inner product.");
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace qb
