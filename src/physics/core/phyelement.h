// The quadrature of a list of integration cells at one order, as the element's projections use it:
// the points and weights of all cells, cell after cell, and for each point the cell it came from.
// The element completes the record.
#pragma once

#include <vector>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/ptcoords.h"

namespace qb {

class GeomCellSet;
class PhyIntCellBASE;

class PhyQuadBasisData {
public:
  PhyQuadBasisData() = default;
  // Over the geometric cells of integration cells (borrowed, kept in order). Only a single set
  // in mode 1 (the reference measure) records its mesh cell's dimension for the precomputed
  // tables; more sets, another mode or a dimension above 4 record -2, none -1.
  PhyQuadBasisData(const std::vector<GeomCellSet*>& cellSets, int mode);

  int numQuadPts() const { return static_cast<int>(quadPts.size()); }

  std::vector<PhyIntCellBASE*> intCellList;  // not owned
  std::vector<GeomCellSet*> geomCellSets;    // not owned
  int numIntCells = 0;
  int numQuad = 0;
  int integrationOrder = -1;
  intTypeT intType = measure1;
  std::vector<ptCoords> quadPts;
  std::vector<int> quadPointCell;
  VECTOR quadWeights;
  int precomputeCellDim = -1;
};

}  // namespace qb
