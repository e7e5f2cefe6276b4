// The geometry of one point or integration cell as the physics reads it: the local frame, the
// spacetime normals of the facets split by coordinate part, and the measure factor. The
// integration cell fills it; field values borrow it.
//
// Beside it, what connects the physics to the mesh geometry: the spacetime coordinates of mesh
// vertices and cells, the physics cell's geometry handle that owns each cell's shared geometry
// (the operations of CellGeom that reach it are defined here), and point sets on reference
// simplices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

#include "common/meshhandles.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/cellgeom.h"
#include "numerics/phybasiselement.h"
#include "tensor/gcoord.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyGeomProp;
struct PhyPatchTimeRange;

class PhyGeomInterface {
public:
  // No facets, no local frame (the global one stands), measure factor 1, default facet flags.
  PhyGeomInterface() = default;

  // The normal component of facet form i; needs a local frame.
  double getSdxn(int i) const;

  // n facets (new matches false, new scale factors 0) and m facet forms (new forms default).
  void resizeFacets(int n, int m);

  // The interface has no local frame: localCoordBasis and localCoordRotation empty. Their rows
  // stay with the interface (it serves cells with a frame and cells without one, in turn).
  void dropLocalFrame();
  // Gives localCoordBasis and localCoordRotation the rows dropped last when both are empty, so
  // that a frame set next can rewrite them in place (the values are the old frame's).
  void reclaimLocalFrameStorage();

  bool localCoordSameAsGlobal = true;
  bool hasLocalCoord = false;
  std::vector<std::vector<double>> localCoordBasis;
  // The same basis as rows of a rotation, which the local-frame instance of the cell borrows.
  vTensorArray2<double> localCoordRotation;
  std::vector<bool> facet_perfectMatch2IntCell;
  std::vector<double> facet_scaleFromFacet2IntCellsdx;
  std::vector<PhyFacetForm> facet_dForms;
  double omega2Alpha = 1.0;
  FacetCrdFlags picFInfo;

  // The largest spatial size of an element: its largest span over the space coordinates.
  static double getSpaceSize(const PhyGeomProp& geom);
  // The element's length in time (0 when the run has no time coordinate).
  static double getBaseTime(const PhyGeomProp& geom);

private:
  // The rows of the last dropped frame, owned by the interface; never read as a frame.
  std::vector<std::vector<double>> keptFrameBasis_;
  vTensorArray2<double> keptFrameRotation_;
};

// The flags and measure factor on one line, then the facet flags, facet matches, scale factors,
// facet forms and local frame, each after its label and closed by a line end.
std::ostream& operator<<(std::ostream& out, const PhyGeomInterface& geom);

// ---- the geometry summary of an element ----

// The geometry of the mesh cells that make up an element: their vertices, centroid, bounding box
// and span, the scale factors between physical and basis coordinates, the total measure and the
// template of a quadrature coordinate. The element fills it once from its interior cells; bases in
// scaled Cartesian mode map points with it and scale their derivatives by it.
class PhyGeomProp {
public:
  PhyGeomProp() = default;
  PhyGeomProp(const PhyGeomProp&) = default;
  PhyGeomProp& operator=(const PhyGeomProp&) = default;
  PhyGeomProp(PhyGeomProp&&) = default;
  PhyGeomProp& operator=(PhyGeomProp&&) = default;
  // Hands the record's storage (vertex entries, coordinate lists) to the run's kept element
  // geometry storage, which the next record that is set takes instead of allocating its own.
  ~PhyGeomProp();

  // Accumulates the vertices, measure and box of the cells (a fresh record; the span flag implies
  // the min/max flag); then the span, scale factors and the template coordinate.
  void setFromCells(const std::vector<newMesh::CellH>& cells, bool centroidFlag, bool minMaxFlag,
                    bool spanFlag);
  // Adds the cell's vertices to e_vertices and, by the flags, to the centroid sum and the box;
  // returns the cell's vertex count.
  int addCellVertices(const newMesh::CellH& cell, bool centroidFlag, bool minMaxFlag);

  // A global point to the element's basis coordinates (centred and scaled by the span, unscaled in
  // cartM), laid out as centroidQuad; and back.
  void globalToQuadCrd(const std::vector<double>& X, QuadPointCrd& q) const;
  void quadCrdToGlobal(const QuadPointCrd& q, std::vector<double>& X) const;
  // The point centred and scaled by the span: its space part into space, its time into time (0
  // without time). Returns the time span.
  double scaledSpaceTime(const std::vector<double>& X, VECTOR& space, double& time) const;

  double getCentroidTime() const;
  void getCentroidSpace(std::vector<double>& space) const;
  // Smallest and largest span over the space coordinates; returns their ratio.
  double getSpaceAspectRatio(double& smallest, double& largest) const;

  // n entries: row a of the first-derivative table times dxdX[a] (zeros without a row a).
  void scaleFirstDerivatives(const VectorArray& first, int a, VECTOR& result, int n) const;
  // n entries: entry (a, b) of the second-derivative table times dxdX[a] dxdX[b] (zeros when a or
  // b lies outside the table).
  void scaleSecondDerivatives(const VectorArray2& second, int a, int b, VECTOR& result,
                              int n) const;
  // Widens the patch's time record by the element's vertices (in a run with a time coordinate whose
  // space part is part 0).
  void updatePatchTimeRange(PhyPatchTimeRange& range) const;

  std::map<std::int64_t, std::vector<double>> e_vertices;
  std::vector<double> centroid;
  std::vector<double> minCoord;
  std::vector<double> maxCoord;
  std::vector<double> span;
  std::vector<double> dxdX;
  std::vector<double> maxSpanGroups;  // per coordinate part, the largest span entry
  BasisMode e_basisMode = noBasisM;
  bool b_cartesianBasis = false;
  int cellDim = 0;
  int spaceCellDim = 0;
  int baseCellDim = 0;
  int crdDim = 0;
  double cellMeasure = 0.0;
  newMesh::CellH firstCell;
  QuadPointCrd centroidQuad;
  std::vector<int> betaKeys;
};

// The storage of the geometry records of elements that went, kept for the records of the next
// elements (a patch builds its elements anew). The kept storage is owned by the run: it lives until
// resetRunState() frees it; while the integration-cell storage pool is disabled nothing is kept or
// taken. The vertex entries kept, and the kept sets of coordinate lists.
std::size_t keptElementGeometryVertices();
std::size_t keptElementGeometryLists();

// The basis mode and flag, the vertices with their coordinates, then the centroid, box, span,
// scale factors and largest spans per part, each after its label.
std::ostream& operator<<(std::ostream& out, const PhyGeomProp& geom);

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
// The same into crd[0 .. n] (at least four entries); returns n + 1.
int getVertexSpacetimeCrd(const newMesh::VertexH& vertex, double* crd);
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
