// Tensors of bool components.
#include "tensor/phytensor.templates.h"

namespace qb {

QB_INSTANTIATE_VTENSOR(bool);
template void vTensor<bool>::getComponents<bool>(blitz::Array<double, 1>&) const;

}  // namespace qb
