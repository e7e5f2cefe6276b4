#include "numerics/cellgeom.h"

namespace qb {

CellGeom::~CellGeom() = default;

void CellGeom::adopt(const CellGeom& source) {
  if (&source == this) return;
  ch = source.ch;
  isConstantJacobian = true;
  if (source.geomPropPtr == geomPropPtr) {
    // Our own property coming back keeps its owner: nobody else would ever delete it.
    return;
  }
  // A different property (or none): the one we owned goes.
  m_owned.reset();
  geomPropPtr = source.geomPropPtr;
}

}  // namespace qb
