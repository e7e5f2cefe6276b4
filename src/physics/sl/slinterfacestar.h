// The exponential (Xu-Needleman) traction-separation law of cohesive interfaces, used by the
// solid's cohesive interior facets and by the interface star computation.
#pragma once

#include <blitz/array.h>

namespace qb {

// Tractions T of the opening delta (normal component 0, tangential component 1) for the critical
// opening deltaC and the peak normal traction sigmaC, with dn = delta0/deltaC, dt = delta1/deltaC
// (0 in one dimension) and f = exp(1 - dn - dt^2):
//   T0 = sigmaC dn f,  T1 = 2 sigmaC dt (1 + dn) f (dim >= 2),
// and, with wantTangent, dT(i, j) = dTi/d(delta j). T is sized dim and dT dim x dim; entries the
// law does not give (dim 3: the second tangential axis) are 0. delta needs min(dim, 2) entries
// and deltaC must not be 0.
void xuNeedlemanTraction(int dim, const blitz::Array<double, 1>& delta, double deltaC,
                         double sigmaC, bool wantTangent, blitz::Array<double, 1>& T,
                         blitz::Array<double, 2>& dT);

}  // namespace qb
