// Whether derivative rows may be rewritten in place without changing anything else.
#pragma once

#include "tensor/phydtensor.h"

namespace qb {

// True when each row rows[which[i]], i < n, holds exactly count contiguous entries in an entry
// array and a limits array that nothing else sees (no copy, reference or view of a table).
bool rowsWritableInPlace(const gVector* rows, const int* which, int n, int count);

// Gives g's entry and limits arrays back to the thread's spare arrays when nothing else sees
// them, for a row that is about to go: a number made and dropped point after point then takes
// its arrays from there instead of the allocator. g is left without entries or limits.
void releaseRowStorage(gVector& g);

}  // namespace qb
