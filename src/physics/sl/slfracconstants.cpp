#include "physics/sl/slfracconstants.h"

#include <cmath>

#include "common/fatalerror.h"

namespace qb {

void invertSymmetricTensor3(const vTensor<double>& A, vTensor<double>& B) {
  QB_CHECK(!A.isEmpty() && A.getOrder() == 2 && A.numComponents() >= 6,
           "invertSymmetricTensor3 needs a 3 x 3 matrix\n");
  const double a00 = A(0, 0), a01 = A(0, 1), a02 = A(0, 2), a11 = A(1, 1), a12 = A(1, 2),
               a22 = A(2, 2);
  const double c00 = a11 * a22 - a12 * a12;
  const double c01 = a01 * a22 - a02 * a12;
  const double c02 = a01 * a12 - a02 * a11;
  const double det = a00 * c00 - a01 * c01 + a02 * c02;
  const double r = 1.0 / det;
  if (det == 0.0 || !std::isfinite(r))
    QB_FATAL("invertSymmetricTensor3: the matrix is singular or not finite, it has no inverse\n");
  const double b[6] = {c00 * r,
                       -c01 * r,
                       c02 * r,
                       (a00 * a22 - a02 * a02) * r,
                       -(a00 * a12 - a01 * a02) * r,
                       (a00 * a11 - a01 * a01) * r};
  for (double x : b)
    if (!std::isfinite(x))
      QB_FATAL("invertSymmetricTensor3: the matrix is singular or not finite, it has no inverse\n");
  B.setOrderDimType(2, 3, tenSYM);
  B(0, 0) = b[0];
  B(0, 1) = b[1];
  B(0, 2) = b[2];
  B(1, 1) = b[3];
  B(1, 2) = b[4];
  B(2, 2) = b[5];
}

}  // namespace qb
