#pragma once
// Derivative entries that a point's holder kept from its last point are rewritten in place when
// their rows have the shape of the value they belong to.
#include "tensor/phydtensor.h"
#include "tensor/phytensor.h"

namespace qb {

// Whether d holds full rows (state 2) of model's class, storage type and dimensions that nothing
// else shares.
bool rowsShapedLikeValue(const dTensor& d, const vTensor<double>& model);

// Leaves d as a reset and a re-shape would (state 2, limits unset, every row empty) while its rows
// keep their entry arrays, so that rows of an unchanged range are rewritten in place.
void emptyRowsKeepingStorage(dTensor& d);

}  // namespace qb
