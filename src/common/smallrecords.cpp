/*
 * Prints a pair of flags, merges on/off states and copies blitz arrays into standard vectors, with
 * no state shared between these helpers.
 */
#include "common/smallrecords.h"

#include <ostream>

namespace qb {

std::ostream& operator<<(std::ostream& out, const FlagPair& pair) {
  return out << "V " << (pair.first ? 1 : 0) << " S " << (pair.second ? 1 : 0);
}

bool combineOnOff(onOffT& accumulator, onOffT value) {
  // Merging partial into partial still returns true.
  if (value == accumulator && value != oo_partial) return false;
  accumulator = oo_partial;
  return true;
}

void arrayToVector(const blitz::Array<double, 1>& array, std::vector<double>& list) {
  const int n = array.extent(0);
  list.resize(static_cast<std::size_t>(n));
  // Starting at lbound keeps the copy right for arrays that do not begin at 0.
  const int base = array.lbound(0);
  for (int i = 0; i < n; ++i) list[static_cast<std::size_t>(i)] = array(base + i);
}

}  // namespace qb
