// Affine geometry of one simplex cell (a point, segment, triangle or tetrahedron, possibly embedded
// in a space of more coordinates, spacetime included): X(alpha) = X0 + J alpha, with alpha the
// local coordinates along the edges from vertex 0. It converts points and derivatives between
// local and global coordinates and slices a simplex by a level of a linear function.
//
// Beside it, how a mesh cell maps to an element cell and to the element's extrusions (C2CInfo).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

#include <blitz/array.h>

#include "common/commongp_classes.h"
#include "common/vectortype.h"

namespace qb {

// A local point: base local coordinates and one coordinate per extra (extruded) direction. As a
// point its coordinate vector is alphaB followed by the beta values in key order. The trailing
// flag tells whether the coordinates are valid where a holder computes them on demand (a point's
// quadrature and basis coordinates): nonzero when computed.
struct QuadPointCrd {
  std::vector<double> alphaB;
  std::map<int, double> beta;
  int flag = 0;

  bool isComputed() const { return flag != 0; }
  void setComputed(bool computed) { flag = computed ? 1 : 0; }
  bool empty() const { return alphaB.empty() && beta.empty(); }
  // alphaB.size() + beta.size().
  int size() const { return static_cast<int>(alphaB.size() + beta.size()); }
  // Entry i of the coordinate vector.
  double coordinate(int i) const;
};

// "alphaB\tsz\t<n>\t", each base coordinate and a tab, "beta\tsz\t<m>\t", then per entry
// "\t(<key> , <value> )".
std::ostream& operator<<(std::ostream& out, const QuadPointCrd& point);

class gCellGeomProp {
public:
  // Nothing set: level 0, measure ratio 1.
  gCellGeomProp() = default;
  // Copies own their arrays (never share them with the source).
  gCellGeomProp(const gCellGeomProp& other);
  gCellGeomProp& operator=(const gCellGeomProp& other);

  int getCrdDim() const { return grad_dX_dAlpha.rows(); }
  int getCellDim() const { return grad_dX_dAlpha.columns(); }
  bool isNotSet() const { return gccl == 0; }

  // X0 and J from cellDim + 1 vertices of crdDim coordinates each, then the levels up to level
  // (1 to 3; 4 adds the facet vectors and measures). False when the inverse cannot be formed.
  bool setFromVertices(const std::vector<std::vector<double>>& vertices, int level);
  // The missing levels up to level: 1 measure ratio, 2 inverse Jacobian, 3 scaled gradients.
  // False, leaving the level as it was, when the (Gram) Jacobian is singular.
  bool computeGeometry(int level);
  // Facet 0: the sum of the scaled gradients; facet i: scaled gradient i - 1; and their norms.
  void computeFacetVectors();

  // Empties sdx4Facets and facetMeasure; their entries are kept aside (with the vectors'
  // storage) for the next facets set, so that a geometry set again and again allocates nothing.
  void clearFacets();
  // The facet vector / measure of key, made (from a kept entry when there is one) when missing.
  std::vector<double>& facetVector(std::int64_t key);
  double& facetMeasureOf(std::int64_t key);
  // The state of a new geometry (nothing set, level 0, measure ratio 1, no facets, ids, centroid
  // or user value) for a geometry that serves another cell; the arrays keep their storage and
  // their old entries, which setFromVertices and computeGeometry overwrite as far as they go.
  // getCrdDim() still reports the old shape: the caller sets the vertices next.
  void resetKeepingStorage();

  // X0, then X0 + column j of J.
  void getVertices(std::vector<std::vector<double>>& vertices, int& numVertices,
                   int& crdDim) const;

  // X = X0 + J alpha on plain storage: reads cellDim local coordinates alpha[0], alpha[as], ...
  // and writes crdDim global ones X[0], X[xs], ...; each X(r) adds its columns' terms in order.
  void localToGlobal(const double* alpha, std::ptrdiff_t as, double* X, std::ptrdiff_t xs) const;
  // alpha = grad_dAlpha_dX (X - X0) on plain storage (crdDim entries in, cellDim out); needs
  // level 2.
  void globalToLocal(const double* X, std::ptrdiff_t xs, double* alpha, std::ptrdiff_t as) const;

  // X = X0 + J alpha (alpha: cellDim entries).
  void localToGlobalCrd(const VECTOR& alpha, VECTOR& X) const;
  // The same with the point's coordinate vector (its first cellDim entries); an empty point is
  // first made the centroid (cellDim entries 1 / (cellDim + 1)).
  void localPointToGlobal(QuadPointCrd& point, std::vector<double>& X) const;
  // alpha = grad_dAlpha_dX (X - X0); needs level 2.
  void globalToLocalCrd(const VECTOR& X, VECTOR& alpha) const;
  // The same into the point's base coordinates; its extra coordinates are cleared.
  void globalToLocalPoint(const std::vector<double>& X, QuadPointCrd& point) const;

  // result = d/dX_a = sum over i < n of (dalpha_i / dX_a) dAlpha[i] (n < 2: i = 0 only), each
  // array of length entries. Needs level 2.
  void localToGlobalDerivative(const double* const* dAlpha, int a, double* result, int length,
                               int n) const;
  // result = sum over i, j < n of (dalpha_i / dX_a)(dalpha_j / dX_b) d2Alpha[i * n + j].
  void localToGlobalSecondDerivative(const double* const* d2Alpha, int a, int b, double* result,
                                     int length, int n) const;

  // Slices the cell at level of the linear function with vertexValues (one per vertex) and
  // builds one geometry per piece (up to pieceLevel). vertexPositions is filled from this
  // geometry when empty; numVertices and crdDim get its counts. Returns the number of pieces.
  int sliceByLevel(const std::vector<double>& vertexValues, std::vector<gCellGeomProp>& pieces,
                   std::vector<std::vector<double>>& vertexPositions, int& numVertices,
                   int& crdDim, double level, double tolerance, int pieceLevel,
                   bool skipCellOnLevel) const;

  std::vector<double> v0;                   // X0
  blitz::Array<double, 2> grad_dX_dAlpha;   // J: crdDim x cellDim
  int gccl = 0;                             // geometry level reached
  double omega2Alpha = 1.0;                 // measure ratio
  blitz::Array<double, 2> grad_dAlpha_dX;   // cellDim x crdDim (pseudo-)inverse of J
  std::vector<std::vector<double>> sdX2sdAlpha; // row i of the inverse times the measure ratio
  std::map<std::int64_t, std::vector<double>> sdx4Facets;
  std::map<std::int64_t, double> facetMeasure; // Euclidean norm of each facet vector
  std::vector<std::int64_t> facetIndex2ID;  // mesh id of each facet, filled by users
  std::vector<double> centroid;             // optional, filled by users
  QuadPointCrd centroidQuad;                // optional, with the centroid
  int userValue = 0;                        // set and read by users

private:
  // Entries taken out of the facet maps, kept for their reuse (never copied with the geometry).
  std::vector<std::map<std::int64_t, std::vector<double>>::node_type> spareFacetVectors_;
  std::vector<std::map<std::int64_t, double>::node_type> spareFacetMeasures_;
};

// The text form: counts, level and measure ratio, origin, optional centroid, the Jacobian, its
// inverse, the scaled gradients, the facet vectors with their measures and the facet ids.
std::ostream& operator<<(std::ostream& out, const gCellGeomProp& geom);

// Copies of a geometry write one line per facet measure to standard output while this is on
// (off by default: geometries are copied in hot loops).
void setCellGeometryCopyTrace(bool on);
bool cellGeometryCopyTrace();

// The zero of the linear interpolant between value a at P and value b at Q:
// P b / (b - a) - Q a / (b - a), first dim coordinates.
void levelCrossingPoint(std::vector<double>& point, int dim, double a, double b,
                        const std::vector<double>& P, const std::vector<double>& Q);

// Slices the simplex with the given vertices at level of the linear function with the vertex
// values: each piece (a list of positions) is a simplex of the cut. A vertex is on the level
// within tolerance. Returns the number of pieces.
int sliceSimplexByLevel(std::vector<std::vector<std::vector<double>>>& pieces,
                        bool skipCellOnLevel, double level, double tolerance,
                        const std::vector<std::vector<double>>& vertices,
                        const std::vector<double>& values);

struct C2CInfo {
  // Facet indices of the base cell.
  std::vector<int> f2cfIndicesBase;
  // Side type per extrusion direction: 0 start, 1 through, 2 end, 3 not tabulated.
  std::map<int, int> f2cf_side4Extr;
  PhyCellType baseCT;
  // Cell type per extrusion direction.
  std::map<int, PhyCellType> extrusionCT;
  int extrusionIndex = -1;
  // Every base facet index is valid.
  bool baseFacetIndicesValid = false;
  // No extrusion side is of type 3 (nor of an unknown type): the extrusion tables can serve it.
  bool sideTypesValid = false;
  int extrusionSideType = 3;
  int extrusionSideIndex = -1;
  int extrusionSideCount = 0;
  // Index of the cell's vertex permutation in the precomputed tables; -1 when not determined.
  int precomputePermutationIndex = -1;
  // Kind of the cell the link leads to.
  phyCell_t kind = interiorT;

  // Sets both flags and the extrusion side: the direction of type 0 or 2 (the count: the
  // through-directions before it); without one side type 3 and count -1 (0 for no directions).
  void classify();
  // Clears both flags.
  void resetFlags();
};

// "f2cfIndicesBase\n", each index and a tab; "\ncellT\t", "baseCT\t", the base type, a line end;
// "extrusionCT\n" and per entry "gExtInd\t<i>\ttype\t<type>" and a line end; a line end;
// "f2cf_side4Extr\n" and per entry "gExtInd\t<i>\textType\t<side>" and a line end.
std::ostream& operator<<(std::ostream& out, const C2CInfo& info);

}  // namespace qb
