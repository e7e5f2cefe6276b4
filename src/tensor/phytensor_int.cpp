// Tensors of int components.
#include "tensor/phytensor.templates.h"

QB_INSTANTIATE_VTENSOR(int);
template void vTensor<int>::getComponents<int>(blitz::Array<double, 1>&) const;
