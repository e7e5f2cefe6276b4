/*
 * Keeps one process-wide function pointer through which code below the mesh library gets a cell's
 * dimension. It starts null, must be installed before a non-null handle is asked about, and the
 * registered reset clears it again.
 */
#include "common/meshhandles.h"

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {
namespace newMesh {

namespace {

CellDimensionQuery installedDimensionQuery = nullptr;

void clearCellDimensionQuery() { installedDimensionQuery = nullptr; }

const StateResetRegistrar kCellDimensionQueryReset("mesh cell dimension query",
                                                   StateScope::PerProcess,
                                                   clearCellDimensionQuery);

}  // namespace

void setCellDimensionQuery(CellDimensionQuery query) { installedDimensionQuery = query; }

int cellDimensionOf(const CellH& cell) {
  // Answered before the pointer is checked, so a null handle needs no installed query.
  if (cell.IsNull()) return -1;
  if (installedDimensionQuery == nullptr)
    QB_FATAL("the dimension of a mesh cell is not available: the mesh's cell queries are not "
             "installed\n");
  return installedDimensionQuery(cell);
}

}  // namespace newMesh
}  // namespace qb
