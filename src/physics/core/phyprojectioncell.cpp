/*
 * Fills the projection record from one tensor field and the cells it covers, given either as a
 * caller's list or as a plain count; both ways run takeField before touching the indices, so an
 * unnumbered field stops with the caller's list intact.
 */
#include "physics/core/phyprojectioncell.h"

#include <algorithm>
#include <string>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "physics/core/phytensorfield.h"

namespace qb {

void ProjectionCellData::takeField(const PhyTensorField& field, int firstIn, int secondIn) {
  const DofLayout& layout = field.tenFDof;
  QB_CHECK(layout.pos.extent(0) > 0,
           "the projection record takes a field whose coefficients are not numbered\n");
  // Only the address is kept, so the field must outlive its use through the record.
  cell = &field;
  count = layout.dof;
  order = std::max(getMaxIndex(field.maxTenFOrder.alphaB), getMaxIndex(field.maxTenFOrder.beta));
  // Reads the layout's last level, not the first one that gives a patch position.
  firstCoefficient = layout.pos(layout.pos.ubound(0));
  first = firstIn;
  second = secondIn;
}

void ProjectionCellData::init(const PhyTensorField& field, std::vector<int>& indexList,
                              int firstIn, int secondIn) {
  takeField(field, firstIn, secondIn);
  indices.assign(indexList.begin(), indexList.end());
  numIndices = static_cast<int>(indices.size());
  // Swapping with an empty temporary frees the storage, which clear() would keep; the entries must
  // be copied before this.
  std::vector<int>().swap(indexList);
}

void ProjectionCellData::initOverCells(const PhyTensorField& field, int numCells, int firstIn,
                                       int secondIn) {
  QB_CHECK(numCells >= 0, "the projection record takes a negative cell count " +
                              std::to_string(numCells) + "\n");
  takeField(field, firstIn, secondIn);
  indices.resize(static_cast<std::size_t>(numCells));
  for (int i = 0; i < numCells; ++i) indices[static_cast<std::size_t>(i)] = i;
  numIndices = numCells;
}

}  // namespace qb
