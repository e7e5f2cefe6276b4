/*
 * Evaluates the exponential cohesive law in one pass: it checks the input, sizes and zeroes the
 * outputs, scales the openings by deltaC, and writes the tractions before the optional tangent.
 */
#include "physics/sl/slinterfacestar.h"

#include <cmath>
#include <string>

#include "common/fatalerror.h"

namespace qb {

void xuNeedlemanTraction(int dim, const blitz::Array<double, 1>& delta, double deltaC,
                         double sigmaC, bool wantTangent, blitz::Array<double, 1>& T,
                         blitz::Array<double, 2>& dT) {
  if (dim < 1 || dim > 3)
    QB_FATAL("the cohesive law needs a dimension of 1 to 3, not " + std::to_string(dim) + "\n");
  const int used = dim >= 2 ? 2 : 1;
  if (delta.extent(0) < used)
    QB_FATAL("the cohesive law needs " + std::to_string(used) + " opening components\n");
  if (deltaC == 0.0) QB_FATAL("the cohesive law needs a non-zero critical opening\n");
  if (T.extent(0) != dim) T.resize(dim);
  T = 0.0;
  if (wantTangent) {
    if (dT.extent(0) != dim || dT.extent(1) != dim) dT.resize(dim, dim);
    dT = 0.0;
  }
  const double dn = delta(0) / deltaC;
  const double dt = dim >= 2 ? delta(1) / deltaC : 0.0;
  // At dn = 1 and dt = 0 the exponent is 0 and f = 1, so T(0) reaches its peak, sigmaC.
  const double f = std::exp(1.0 - dn - dt * dt);
  T(0) = sigmaC * dn * f;
  if (dim >= 2) T(1) = 2.0 * sigmaC * dt * (1.0 + dn) * f;
  if (!wantTangent) return;
  // The 1 / deltaC comes from differentiating dn and dt; at dn = 1 and dt = 0 the entry dT(0, 0)
  // is 0.
  const double k = sigmaC * f / deltaC;
  dT(0, 0) = (1.0 - dn) * k;
  if (dim < 2) return;
  dT(0, 1) = -2.0 * dn * dt * k;
  dT(1, 0) = -2.0 * dn * dt * k;
  dT(1, 1) = 2.0 * (1.0 + dn) * (1.0 - 2.0 * dt * dt) * k;
}

}  // namespace qb
