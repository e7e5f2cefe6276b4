// Whether derivative rows may be rewritten in place without changing anything else.
#pragma once

#include "tensor/phydtensor.h"

namespace qb {

// True when each row rows[which[i]], i < n, holds exactly count contiguous entries in an entry
// array and a limits array that nothing else sees (no copy, reference or view of a table).
bool rowsWritableInPlace(const gVector* rows, const int* which, int n, int count);

}  // namespace qb
