// Small helpers shared by the tests of the field values of a point.
#pragma once

#include <cstddef>

#include "common/smallrecords.h"
#include "physics/element/phyfieldvals.h"

namespace qbtest {

// The request pair (value, derivatives).
inline qb::FlagPair request(bool value, bool derivatives) {
  qb::FlagPair r;
  r.set(value, derivatives);
  return r;
}

// Every entry of every map of a frame, so that a test can see what was inserted or emptied.
inline std::size_t entryCount(const qb::PhyElementFields& f) {
  auto side = [](const qb::PhySideFields& s) {
    std::size_t n = s.eVals.size() + s.eDValDeI.size();
    for (const qb::PhyFldCDValueMap& m : s.eDValDeF) n += m.size();
    return n;
  };
  std::size_t n = side(f.eI) + f.delValF.size() + f.aveValF.size();
  for (const qb::PhySideFields& s : f.eF) n += side(s);
  for (const qb::PhyFldCDValueMap& m : f.DdelValF) n += m.size();
  for (const qb::PhyFldCDValueMap& m : f.DaveValF) n += m.size();
  return n;
}

}  // namespace qbtest
