// Tensors of autodiff numbers. The generic element hooks serve ADiff as they are: zero and
// construction from a number give constants, and sums and scaling follow the number's own rules.
#include "tensor/autodiff.h"
#include "tensor/phytensor.templates.h"

namespace qb {

QB_INSTANTIATE_VTENSOR(ADiff);

template <>
void vTensor<ADiff>::setAll(double x) {
  if (!data) return;
  // A constant: assigning a double empties each component's row.
  const int n = numComponents();
  for (int i = 0; i < n; ++i) (*this)[i] = x;
}

}  // namespace qb
