// The derived quantities of a field (divergence, curl, symmetric part of a time-derivative
// gradient, Laplacian, gradient of the divergence) from the value and the derivative tensor of
// their base computation type: two tables indexed by the derived computation type, Div to DXDiv.
#pragma once

#include <array>

#include "common/phyauxfunctions.h"
#include "tensor/phydtensor.h"
#include "tensor/phytensor.h"

namespace qb {

// result := the derived value from the base value.
using PhyDerivedValueFunction = void (*)(vTensor<double>& result, const vTensor<double>& base);
// result := the derivative of the derived quantity from the base quantity's derivative.
using PhyDerivedDValueFunction = void (*)(dTensor& result, const dTensor& base);

// A table with one cell per derived computation type Div .. DXDiv, indexed by the type itself.
template <class F>
struct PhyDerivedOpTable {
  static constexpr int first = Div;
  static constexpr int last = DXDiv;
  std::array<F, last - first + 1> cells{};

  F& operator[](int type) {
    QB_DEBUG_CHECK(type >= first && type <= last, "not a derived computation type\n");
    return cells[type - first];
  }
  F operator[](int type) const {
    QB_DEBUG_CHECK(type >= first && type <= last, "not a derived computation type\n");
    return cells[type - first];
  }
};

// Null until fillPhyDerivedOpTables runs; dS has no cell.
extern PhyDerivedOpTable<PhyDerivedValueFunction> PhyDerivedValueOp;
extern PhyDerivedOpTable<PhyDerivedDValueFunction> PhyDerivedDValueOp;

// Fills both tables; filling again gives the same tables. The process's reset empties them.
void fillPhyDerivedOpTables();

}  // namespace qb
