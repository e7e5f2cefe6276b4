#include "physics/core/phyprojectioncell.h"

#include <algorithm>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "physics/core/phytensorfield.h"

namespace qb {

void ProjectionCellData::init(const PhyTensorField& field, std::vector<int>& indexList,
                              int firstIn, int secondIn) {
  const DofLayout& layout = field.tenFDof;
  QB_CHECK(layout.pos.extent(0) > 0,
           "the projection record takes a field whose coefficients are not numbered\n");
  cell = &field;
  count = layout.dof;
  order = std::max(getMaxIndex(field.maxTenFOrder.alphaB), getMaxIndex(field.maxTenFOrder.beta));
  firstCoefficient = layout.pos(layout.pos.ubound(0));
  indices.assign(indexList.begin(), indexList.end());
  numIndices = static_cast<int>(indices.size());
  std::vector<int>().swap(indexList);
  first = firstIn;
  second = secondIn;
}

}  // namespace qb
