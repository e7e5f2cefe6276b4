// Tensor helpers of the solid constitutive equations that other areas share.
#pragma once

#include "tensor/phytensor.h"

namespace qb {

// a - b for tensors of one order and one component count, else "wrong tensor orders being added";
// tensors that agree in both but differ in storage type or dimensions stop in the sum's shape test.
vTensor<double> operator-(const vTensor<double>& a, const vTensor<double>& b);

}  // namespace qb
