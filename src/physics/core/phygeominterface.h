// The geometry of one point or integration cell as the physics reads it: the local frame, the
// spacetime normals of the facets split by coordinate part, and the measure factor. The
// integration cell fills it; field values borrow it.
//
// Beside it, what connects the physics to the mesh geometry: the spacetime coordinates of mesh
// vertices and cells, the physics cell's geometry handle that owns each cell's shared geometry
// (the operations of CellGeom that reach it are defined here), and point sets on reference
// simplices.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "common/meshhandles.h"
#include "numerics/cellgeom.h"
#include "numerics/phybasiselement.h"
#include "tensor/gcoord.h"

namespace qb {

class PhyGeomInterface {
public:
  // No facets, no local frame (the global one stands), measure factor 1, default facet flags.
  PhyGeomInterface() = default;

  // The normal component of facet form i; needs a local frame.
  double getSdxn(int i) const;

  // n facets (new matches false, new scale factors 0) and m facet forms (new forms default).
  void resizeFacets(int n, int m);

  bool localCoordSameAsGlobal = true;
  bool hasLocalCoord = false;
  std::vector<std::vector<double>> localCoordBasis;
  std::vector<bool> facet_perfectMatch2IntCell;
  std::vector<double> facet_scaleFromFacet2IntCellsdx;
  std::vector<PhyFacetForm> facet_dForms;
  double omega2Alpha = 1.0;
  FacetCrdFlags picFInfo;
};

// The flags and measure factor on one line, then the facet flags, facet matches, scale factors,
// facet forms and local frame, each after its label and closed by a line end.
std::ostream& operator<<(std::ostream& out, const PhyGeomInterface& geom);

// ---- the physics cell's geometry handle ----

// The geometry handle held by the physics cell of a mesh cell, which owns the cell's property;
// null when the cell has no physics cell. The physics cell installs it at start-up.
using PhysicsCellGeomLookup = CellGeom* (*)(const newMesh::CellH& cell);
void setPhysicsCellGeomLookup(PhysicsCellGeomLookup lookup);
// The handle of cell's physics cell; stops when there is none.
CellGeom& physicsCellGeomOf(const newMesh::CellH& cell);

// ---- mesh coordinates ----

// The vertex's spacetime coordinates for the run's space dimension n: (x_0 .. x_{n-1}, t).
void getVertexSpacetimeCrd(const newMesh::VertexH& vertex, std::vector<double>& crd);
// The spacetime coordinates of the cell's vertices in the mesh's vertex order; the vertex count.
int collectCellVertexCoords(const newMesh::CellH& cell, std::vector<std::vector<double>>& crds);
int getCellDimension(const newMesh::CellH& cell);
// cellDim entries 1 / (cellDim + 1).
void getCentroidAlpha(const newMesh::CellH& cell, std::vector<double>& alpha);

// A point given by local coordinates alpha on a cell A (usually a facet) expressed on a cell B
// that holds A's vertices: vertexMap[j] is the position of A's vertex j in B. B has as many
// vertices as A, or one more (which keeps coordinate 0). A itself is not read.
void transferLocalCrd(const newMesh::CellH& cellA, const newMesh::CellH& cellB,
                      const std::vector<int>& vertexMap, const std::vector<double>& alpha,
                      std::vector<double>& beta);

// ---- point sets on reference simplices ----

// The lattice points of order p on the reference simplex of dimension n: for p = 0 the
// centroid; else per function of the natural polynomial basis of order p, its exponents
// (e_1 .. e_n) / p. Returns the count, binomial(p + n, n).
int getLatticePoints(std::vector<std::vector<double>>& points, int n, int p);
// The same for the cell's dimension, as the base coordinates of local points (extra
// coordinates kept).
int getCellLatticePoints(const newMesh::CellH& cell, std::vector<QuadPointCrd>& points, int p);
// Local coordinates of point `number` of the precomputed rule of `order` for a simplex of the
// cell's dimension (both records hold one base entry).
void getPrecomputedQuadAlpha(const newMesh::CellH& cell, const PhyAlphaBeta& order,
                             const PhyAlphaBeta& number, std::vector<double>& alpha);

// ---- small helpers ----

// values := {value}.
void setSingleInt(std::vector<int>& values, int value);
// For every key: the key's entry (inserted when missing) gets value as its second member.
template <class Map, class Value>
void assignMapSecond(const std::vector<int>& keys, Map& map, const Value& value) {
  for (int key : keys) map[key].second = value;
}

}  // namespace qb
