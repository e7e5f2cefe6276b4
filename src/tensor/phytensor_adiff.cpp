// Tensors of autodiff numbers. The generic element hooks serve ADiff as they are: zero and
// construction from a number give constants, and sums and scaling follow the number's own rules.
#include "tensor/autodiff.h"
#include "tensor/phytensor.templates.h"

namespace qb {

// The numbers of interface and damage laws are kept with their buffers: a law fills and drops its
// tensors point after point. A kept number goes back to the constant 0 with no row.
template <>
struct vtensor_detail::vTensorRecycledElement<ADiff> {
  static constexpr bool value = true;
  static void restore(ADiff& a) {
    a.value = 0.0;
    restoreDefaultRow(a.grad);
  }
};

QB_INSTANTIATE_VTENSOR(ADiff);

template <>
void vTensor<ADiff>::setAll(double x) {
  if (!data) return;
  // A constant: assigning a double empties each component's row.
  const int n = numComponents();
  for (int i = 0; i < n; ++i) (*this)[i] = x;
}

}  // namespace qb
