// Field components written out in tensor-field tests.
#pragma once

#include <vector>

#include "numerics/phyfield.h"

namespace qbtest {

// A component on basis `basis` (-1: none) whose dofs start at `start`, with these coefficients.
inline qb::phyField tensorFieldComponent(int basis, int start, const std::vector<double>& coef) {
  qb::phyField f;
  f.pBasisIndex = basis;
  f.pDof.pos.resize(2);
  f.pDof.pos = 0, start;
  f.pDof.dof = static_cast<int>(coef.size());
  f.pCoef.resize(static_cast<int>(coef.size()));
  for (std::size_t q = 0; q < coef.size(); ++q) f.pCoef(static_cast<int>(q)) = coef[q];
  return f;
}

}  // namespace qbtest
