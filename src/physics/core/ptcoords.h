// Operations of points that need the run's coordinate manager, the precomputed rules, the element
// cells or the element: the Cartesian, quadrature and basis forms and how one is derived from
// another, the blocks of a point, and the evaluation of a basis at a point set. The records
// themselves (ptCoords, CellCrd, QCoord, SplitCrd, Crd4Field) are in numerics/ptcoords.h, where the
// element bases and integration cells hold them.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/vectortype.h"
#include "numerics/ptcoords.h"

namespace qb {

class CoordManager;
class PhyBasisElement;
class PhyElementAccess;
class PhyIntCellBASE;

const CoordManager* getCoordManager();
// Stops: the run has no coordinate manager.
[[noreturn]] void noRunCoordManager();

// The run's coordinate manager; stops when the run has none. Inlined: it is asked for at every
// point, several times.
inline const CoordManager& runCoordManager() {
  const CoordManager* manager = getCoordManager();
  if (__builtin_expect(manager == nullptr, 0)) noRunCoordManager();
  return *manager;
}

// Installs the point operations the base library reaches through its look-ups (the Cartesian
// update of a point, the basis coordinates of a block, the scaled coordinates of a point in an
// element). Called once by the library's start-up.
void installPointCoordinateOperations();

// The element's geometry evaluated at the point's Cartesian coordinate (made current first): the
// point centred and scaled by the element, space part into X, time into tau; returns the element's
// length in time.
double evaluateElementGeometry(const ptCoords& point, VECTOR& X, double& tau,
                               const PhyElementAccess& element);
// The point's position measured in the element: as evaluateElementGeometry when the element spans
// the run's space; for a one-dimensional element X = (the point's projection on its reference
// segment from A, in units of |B - A|), tau = (t - the element's base time) / its length in time
// (0 without time), and the result is the element's size. Other dimensions stop.
double computeScaledDimension(const ptCoords& point, VECTOR& X, double& tau,
                              const PhyElementAccess& element);

// The element of a block: its element cell's, else its integration-cell link's; null without one.
PhyElementAccess* blockElement(const CellCrd& block);
// The block's cell geometry brought to level through the cell's physics cell; the level reached.
// A block without a cell stops.
int ensureBlockGeometry(CellCrd& block, int level);

// As point.setIntCellOrderNumber(cell, number, crd), for a point of a build whose sibling is an
// earlier point of the same cell set up that way: what is the same for every point of the cell
// (the cell's geometry, the blocks' element cells and cell geometries) is taken from the sibling
// instead of being looked up again. The point ends as the full set-up leaves it; a sibling that
// does not match the cell makes the full set-up run.
void setIntCellOrderNumberAsSibling(ptCoords& point, const ptCoords& sibling,
                                    const PhyIntCellBASE& cell, const PhyAlphaBeta& number,
                                    const QuadPointCrd& crd);

// As point.setCartesianCrdInIntCell(cell, crd), for a point of a build whose sibling is an
// earlier point of the same cell set up that way: the blocks' element cells and cell geometries are
// taken from the sibling instead of being looked up again. The point ends as the full set-up leaves
// it; a sibling that does not match the cell makes the full set-up run.
void setCartesianCrdInIntCellAsSibling(ptCoords& point, const ptCoords& sibling,
                                       const PhyIntCellBASE& cell, const std::vector<double>& crd);

// Text dumps.
std::ostream& operator<<(std::ostream& out, const SplitCrd& crd);
std::ostream& operator<<(std::ostream& out, const QCoord& crd);
std::ostream& operator<<(std::ostream& out, const CellCrd& crd);
std::ostream& operator<<(std::ostream& out, const ptCoords& point);

}  // namespace qb
