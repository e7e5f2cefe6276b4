// The field-position maps of post-processing points.
#pragma once

#include <map>

#include "numerics/phyauxiliaryclasses.h"

namespace qb {

struct PP_FldPosMap {
  // Field position -> the quantity stored there, and the reverse.
  std::map<int, PhyFldC> pos2phyName;
  std::map<PhyFldC, int> phyName2Pos;
};

}  // namespace qb
