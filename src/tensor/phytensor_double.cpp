// Tensors of double components.
#include "tensor/phytensor.templates.h"

namespace qb {

QB_INSTANTIATE_VTENSOR(double);
template void vTensor<double>::getComponents<double>(blitz::Array<double, 1>&) const;

}  // namespace qb
