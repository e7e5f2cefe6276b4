// Values of an element's bases at one point, kept so that a second request costs nothing: one
// record per basis of an element cell, one set per element cell of the point (interior and
// facets). The physics core fills them.
#pragma once

#include <vector>

#include "numerics/phybasis.h"

namespace qb {

struct BasisPointValues {
  int orderComputed = -1; // -1 nothing allocated; 0 values; 1 first, 2 second derivatives allocated
  VECTOR vals;
  std::vector<std::vector<VECTOR>> dVals;                             // [part][coordinate]
  std::vector<std::vector<std::vector<std::vector<VECTOR>>>> d2Vals;  // [part u][part v][i][j]
};

struct BasisValuesAtPoint {
  std::vector<BasisPointValues> values;
  int numBases = -1;
};

struct CellBasisValues {
  BasisValuesAtPoint interior;
  std::vector<BasisValuesAtPoint> facets;
  bool computed = false;
};

}  // namespace qb
