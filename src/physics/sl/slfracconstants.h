// Symmetric 3 x 3 inverse shared by the solid constitutive code and the fracture constants. It sits
// here, in the lower solid library, because the fracture library is built above the solid one.
#pragma once

#include "tensor/phytensor.h"

namespace qb {

// B := inverse of the symmetric 3 x 3 matrix A, by cofactors of its upper triangle; B becomes a packed
// symmetric order-2 tensor of dimension 3 (A and B may be the same tensor). A singular matrix, or one
// whose inverse is not finite, stops naming the function.
void invertSymmetricTensor3(const vTensor<double>& A, vTensor<double>& B);

}  // namespace qb
