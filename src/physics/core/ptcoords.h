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
class PhyQuadBasisData;

// The run's coordinate manager; stops when the run has none.
const CoordManager& runCoordManager();

// Installs the point operations the base library reaches through its look-ups (the Cartesian
// update of a point). Called once by the library's start-up.
void installPointCoordinateOperations();

// The values of the basis functions at every point of the set, one array per point. Lengths are
// changed only where they differ, so a caller that reuses out for the same set keeps its storage.
void evaluateBasisAtPoints(const PhyBasisElement& basis, PhyQuadBasisData& points,
                           std::vector<VECTOR>& out);

// Text dumps.
std::ostream& operator<<(std::ostream& out, const SplitCrd& crd);
std::ostream& operator<<(std::ostream& out, const QCoord& crd);
std::ostream& operator<<(std::ostream& out, const CellCrd& crd);
std::ostream& operator<<(std::ostream& out, const ptCoords& point);

}  // namespace qb
