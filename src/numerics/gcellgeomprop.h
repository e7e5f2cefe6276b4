// How a mesh cell maps to an element cell and to the element's extrusions: the facet indices of
// the base cell, the side of each extrusion direction, the cell types, the vertex permutation
// index of the precomputed tables and the cell kind.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "common/commongp_classes.h"

namespace qb {

struct C2CInfo {
  // Facet indices of the base cell.
  std::vector<int> f2cfIndicesBase;
  // Side type per extrusion direction: 0 start, 1 through, 2 end, 3 not tabulated.
  std::map<int, int> f2cf_side4Extr;
  PhyCellType baseCT;
  // Cell type per extrusion direction.
  std::map<int, PhyCellType> extrusionCT;
  int extrusionIndex = -1;
  // Every base facet index is valid.
  bool baseFacetIndicesValid = false;
  // No extrusion side is of type 3 (nor of an unknown type): the extrusion tables can serve it.
  bool sideTypesValid = false;
  int extrusionSideType = 3;
  int extrusionSideIndex = -1;
  int extrusionSideCount = 0;
  // Index of the cell's vertex permutation in the precomputed tables; -1 when not determined.
  int precomputePermutationIndex = -1;
  // Kind of the cell the link leads to.
  phyCell_t kind = interiorT;
};

// "f2cfIndicesBase\n", each index and a tab; "\ncellT\t", "baseCT\t", the base type, a line end;
// "extrusionCT\n" and per entry "gExtInd\t<i>\ttype\t<type>" and a line end; a line end;
// "f2cf_side4Extr\n" and per entry "gExtInd\t<i>\textType\t<side>" and a line end.
std::ostream& operator<<(std::ostream& out, const C2CInfo& info);

}  // namespace qb
