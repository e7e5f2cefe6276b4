#include "physics/core/phyelement.h"

#include "common/fatalerror.h"
#include "numerics/phyintcell.h"

namespace qb {

PhyQuadBasisData::PhyQuadBasisData(const std::vector<GeomCellSet*>& cellSets, int mode)
    : intType(static_cast<intTypeT>(mode)) {
  for (GeomCellSet* set : cellSets) {
    QB_CHECK(set != nullptr, "a quadrature over cell sets was given a null cell set\n");
    geomCellSets.push_back(set);
    if (precomputeCellDim >= -1) {
      if (numIntCells > 0 || mode != measure1) {
        precomputeCellDim = -2;
      } else {
        const int dim = set->dim;
        precomputeCellDim = dim > 4 ? -2 : dim;
      }
    }
    ++numIntCells;
  }
}

}  // namespace qb
