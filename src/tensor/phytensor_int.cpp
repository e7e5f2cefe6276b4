// Tensors of int components.
#include "tensor/phytensor.templates.h"

namespace qb {

QB_INSTANTIATE_VTENSOR(int);
template void vTensor<int>::getComponents<int>(blitz::Array<double, 1>&) const;

}  // namespace qb
