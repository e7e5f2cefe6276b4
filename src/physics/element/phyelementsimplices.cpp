// The element's interior cells as simplex records and per-sample projections for the
// post-processing.
#include "common/fatalerror.h"
#include "physics/element/phyelementinteriorbndry.h"

namespace qb {

int PhyElementBaseInterior::getSimplices(std::vector<PhyIntCellBASE*>&,
                                         std::vector<std::vector<std::vector<double>>>&,
                                         std::vector<std::vector<int>>&,
                                         std::vector<std::vector<int>>&, std::vector<int>&,
                                         int&, int&, bool) {
  QB_FATAL("PhyElementBaseInterior::getSimplices is not available yet\n");
}

int PhyElementBaseInterior::getSimplicesIfUsed(
    std::vector<PhyIntCellBASE*>& cells, std::vector<std::vector<std::vector<double>>>& vertexCoords,
    std::vector<std::vector<int>>& groups, std::vector<std::vector<int>>& kinds,
    std::vector<int>& descFlags, int& kind, int& dimension, bool onlyBoundary, bool used) {
  if (!used) return 0;
  return getSimplices(cells, vertexCoords, groups, kinds, descFlags, kind, dimension, onlyBoundary);
}

void PhyElementBaseInterior::writeProjectionOutput(std::vector<double>&, bool, int, int) {
  QB_FATAL("PhyElementBaseInterior::writeProjectionOutput is not available yet\n");
}

}  // namespace qb
