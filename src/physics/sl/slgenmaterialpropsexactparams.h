// Material-gradient terms of inhomogeneous solids: the part of the stress divergence that comes
// from the spatial derivatives of the material itself.
#pragma once

#include <vector>

#include "tensor/phytensor.h"

namespace qb {

class CrdDependentFunc;

// Derivatives of the material function at x in d space dimensions. kind 1 (Young's modulus is the
// first value): the gradient of log E, a vector of d entries. kind 2 (stiffness components): the
// d x n matrix of the first derivatives of the n components along each coordinate (in 2-D ordered
// C11, C12, C16, C22, C26, C66). Any other kind is fatal ("Invalid Test Case.").
void computeMaterialGradient(vTensor<double>& out, CrdDependentFunc& function,
                             const std::vector<double>& x, int d, int kind);

// The material-gradient term of div sigma at x, a vector of d entries: the stress times the gradient
// of log E (isotropic form, always in 1-D), or, in 2-D with `anisotropic` set, the derivatives of
// the stiffness contracted with the strain (engineering shear 2 e01); the anisotropic form in 3-D is
// not available (fatal). Without a material function nothing is written and false is returned.
bool computeMaterialGradientStressTerm(vTensor<double>& result, CrdDependentFunc* function,
                                       const std::vector<double>& x, int d,
                                       const vTensor<double>& stress, const vTensor<double>& strain,
                                       int anisotropic, int kind);

}  // namespace qb
