// What the physics core reads of an element's point set: the number of its quadrature points and
// their coordinates. The element completes the record.
#pragma once

#include <vector>

#include "numerics/ptcoords.h"

namespace qb {

class PhyQuadBasisData {
public:
  int numQuadPts() const { return static_cast<int>(quadPts.size()); }

  std::vector<ptCoords> quadPts;
};

}  // namespace qb
