// The geometry handle of one mesh cell. Every mesh cell has one shared gCellGeomProp, computed
// lazily up to the level a caller needs: the handle held by the cell's physics cell creates and
// owns it; every other handle (in points, integration and element cells, temporaries) borrows
// it, and a borrowed pointer stays valid while that physics cell lives.
//
// The record, its copies and its destruction live here. The operations that reach the physics
// cell or the mesh (computeGeometry, compute, ensureLevel, the point maps and the text form) are
// defined in the physics core; nothing in this library calls them.
#pragma once

#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "common/meshhandles.h"
#include "numerics/gcellgeomprop.h"

namespace qb {

class CellGeom {
public:
  CellGeom() = default;
  // Copies borrow the source's property.
  CellGeom(const CellGeom& other) { adopt(other); }
  CellGeom& operator=(const CellGeom& other) {
    adopt(other);
    return *this;
  }
  ~CellGeom();

  // Takes the source's cell and borrows its property, releasing a different property this handle
  // owned. Adopting itself changes nothing.
  void adopt(const CellGeom& source);

  // True when this handle owns geomPropPtr and deletes it with itself.
  bool mustDELETEgeomPropPtr() const { return m_owned != nullptr; }
  // Hands the owned property out, so that it can serve another cell; the handle then has no
  // property. Null (and nothing changes) when the handle owns none.
  std::unique_ptr<gCellGeomProp> releaseOwned() {
    if (m_owned == nullptr) return nullptr;
    geomPropPtr = nullptr;
    return std::move(m_owned);
  }

  // Run on the handle of the cell's physics cell: creates the property when there is none (this
  // handle then owns it), sets it from the cell's vertices, computes it up to level (4 adds the
  // outward facet normals, also computed when facet is not null), and with evaluatePoint maps
  // localPoint (empty: the centroid) into globalPoint. False for a degenerate cell.
  bool computeGeometry(QuadPointCrd& localPoint, std::vector<double>& globalPoint, int level,
                       bool evaluatePoint, const newMesh::CellH& facet);
  // computeGeometry on the handle of the physics cell of ch, which this handle then adopts.
  bool compute(QuadPointCrd& localPoint, std::vector<double>& globalPoint, int level,
               bool evaluatePoint, const newMesh::CellH& facet);
  // The level reached: at once when this handle already has cell's property at level or above,
  // else after computing it on the physics cell's handle and adopting it.
  int ensureLevel(const newMesh::CellH& cell, int level);
  // Local coordinates of a global point in ch's cell, through the physics cell's handle.
  void globalToQuadCrd(const std::vector<double>& X, QuadPointCrd& quadCrd);
  // The same on this handle's property, computing level 2 first when needed.
  void ownGlobalToQuadCrd(const std::vector<double>& X, QuadPointCrd& quadCrd);

  newMesh::CellH ch;
  gCellGeomProp* geomPropPtr = nullptr; // the cell's property; owned only through m_owned
  bool isConstantJacobian = true;

private:
  std::unique_ptr<gCellGeomProp> m_owned;
};

// "ch\t<id>\tisConstantJacobian\t<flag>\tmustDELETEgeomPropPtr\t<flag>\tgeomPropPtr\t<pointer>\t",
// with a property a line end and its text, then a line end. (Defined in the physics core.)
std::ostream& operator<<(std::ostream& out, const CellGeom& geom);

}  // namespace qb
