// Shared pieces of the conservation-law tests.
#pragma once

#include "tensor/phydtensor.h"

namespace qb::cltest {

// A derivative whose component i has the single entry 1.0 at dof first + i: the rows of the
// unknowns themselves, so that a flux's rows read back as its Jacobian.
inline dTensor unitRows(int order, int dim, int first) {
  dTensor d;
  const int n = order == 0 ? 1 : dim;
  if (order == 0)
    d.tensor.setOrderType(0, tenFULL);
  else
    d.tensor.setOrderDimType(1, dim, tenFULL);
  d.state = 2;
  for (int i = 0; i < n; ++i) {
    gVector row(first + i, 1);
    row.values(0) = 1.0;
    if (order == 0)
      d.tensor() = row;
    else
      d.tensor(i) = row;
    d.growLims(first + i, first + i + 1);
  }
  return d;
}

}  // namespace qb::cltest
