// The data of one located post-processing point, as the integrand computers read it, and the
// families of parallel cutting planes that slice stored simplices.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

#include <blitz/array.h>

#include "numerics/gcellgeomprop.h"
#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"
#include "tensor/ppauxclasses.h"

namespace qb {

struct PP_PtData {
  // Coordinates of the point, space and time.
  blitz::Array<double, 1> X;
  double t = 0.0;
  // Unit normal of the facet at a facet point (space only); empty for interiors.
  std::vector<double> spatialNormal;
  // Per field position 11 slots indexed by computation type; an untouched slot is empty.
  std::vector<std::vector<vTensor<double>>> rawTensorsAll;
  // One table per formulation with the point's integrand values.
  std::vector<TensorTable> integrandTables;
};

// A plane: the points x with sum over k of normal[k] x[k] = planeRHS (normal not normalised).
struct IntersectingPlane {
  std::vector<double> normal;
  double planeRHS = 0.0;
};

// One family of parallel cutting planes: a normal (given, or the time axis) and the plane values,
// listed or in uniform steps from start to end.
struct IntersectionScheme {
  ValsBlock vals;
  bool includeLast = true;
  double start = 0.0;
  // Negative: up to the data end limit.
  double end = 0.0;
  // The end time of the stored data, set by the owner before reading; not part of the block.
  double dataEndLimit = -1.0;
  double step = 0.0;
  bool uniformStep = true;
  std::vector<double> planeNormal;
  bool timeNormal = true;
  // Of the plane lookup, relative to the step (uniform) or the smallest spacing (list).
  double relTol = 1e-6;
  std::vector<IntersectingPlane> intersectingPlanes;
  int numPts = -1;
  int timeIndex = 0;

  // Fixes the plane values and builds the planes; timeIndex is the data's time coordinate.
  void setUp(int timeCoordinate);
  // The planes [first, last] that may meet the simplex of these vertices (skipVertex: a vertex
  // left out, -1 for none); false when none.
  bool planeIndexRange(const std::vector<std::vector<double>>& vertices, int& first, int& last,
                       int skipVertex = -1) const;
};

// "{ vals .. start .. end .. step .. numSegments .. numPts .. planeNormal { .. } relTol ..
// uniformStep .. timeNormal .. includeLast .. }"; the two mode flags apply at the closing brace.
std::istream& operator>>(std::istream& in, IntersectionScheme& scheme);
// A dump for people (no closing brace), not read back.
std::ostream& operator<<(std::ostream& out, const IntersectionScheme& scheme);
std::ostream& operator<<(std::ostream& out, const IntersectingPlane& plane);

// One field block of a stored simplex: entryCount rows of valuesPerEntry values.
struct VisFieldTensor {
  int tensorType = 0;
  int order = 0;
  int dimension = 0;
  int leadingSize = 0;
  int entryCount = 0;
  // Sum of the entry counts of the blocks before this one.
  int offset = 0;
  int fieldId = 0;
  int valuesPerEntry = 0;
  std::vector<std::vector<double>> rows;

  // Row e, value i = sum over j of basisValues(j, i) times component e of tensor j.
  void setFromCoefficients(const std::vector<vTensor<double>>& coefficientTensors,
                           const blitz::Array<double, 2>& basisValues, int dimensionShift,
                           int defaultSize, int fieldId);
};

struct VisFieldTensorList {
  std::vector<VisFieldTensor> blocks;
  int blockTotal = 0;

  // A block count, then the blocks in the visualisation field layout; false (no blocks) at the
  // end of the input.
  bool read(std::istream& in, int dimension, int tableEntry, int valueEntry, int shift);
};

// A simplex of a data file (segment, triangle, tetrahedron of spacetime), or a piece cut from one
// by planes, with its geometry, bounding box and facet data. Copies copy every field, the source
// reference included.
class SlicePieces;

struct SliceSimplex {
  std::int64_t id = -1;
  int dimension = -1;
  int crdCount = 0;
  // (measure)^(1/d), and the absolute tolerance of the plane tests, size 1e-7.
  double size = 0.0;
  double tolerance = 0.0;
  gCellGeomProp geometry;
  std::vector<std::vector<double>> vertices;
  std::vector<double> lowerCorner;
  std::vector<double> upperCorner;
  std::vector<double> span;
  // Entry i: unit normal of the facet opposite vertex i (when asked for).
  std::vector<std::vector<double>> facetNormals;
  // Entry i: flag of the facet opposite vertex i; -1 for none.
  std::vector<int> facetFlags;
  int ownFacetFlag = -1;
  // The data-file simplex this one was read as or cut from; null means this simplex itself.
  const SliceSimplex* source = nullptr;
  // A whole simplex lying in the cutting plane.
  bool onPlane = false;
  // A piece whose vertices do not span it (coinciding crossing points): no geometry, measure 0.
  bool degenerate = false;
  VisFieldTensorList fields;

  // One record without blocks: "noSimp", its flag and corners (no geometry), or the id, the
  // dimension, the flag and per vertex its coordinates and facet flag. False at the end of the
  // input or when the vertices do not span a simplex.
  bool read(std::istream& in, int coordinateCount, bool computeNormals);
  // A record with normals, then its blocks; "noSimp" records are passed over. The per-dimension
  // tables must cover the simplex dimension.
  bool readWithBlocks(std::istream& in, int coordinateCount, const std::vector<int>& blockTables,
                      const std::vector<int>& blockValues, int shift);
  // A record and, unless it is "noSimp", its blocks.
  bool readOptionalBlocks(std::istream& in, int coordinateCount, const std::vector<int>& blockTables,
                          const std::vector<int>& blockValues, int shift, bool computeNormals);
  // The record with its blocks, 17 significant digits.
  void print(std::ostream& out) const;

  const SliceSimplex& sourceSimplex() const { return source == nullptr ? *this : *source; }
  // Sets the geometry, the box, the size and tolerance (and the facet normals); false, with the
  // vertices stored and nothing else changed, when the vertices do not span a simplex.
  bool setVertices(const std::vector<std::vector<double>>& newVertices, bool computeNormals);
  // out := the simplex of the listed vertices (in that order) with normals; its facet flags d
  // entries of -1, its own flag this simplex's flag of omittedVertex, its source this one's.
  void makeSubSimplex(const std::vector<int>& vertexIndices, int omittedVertex,
                      SliceSimplex& out) const;
  // The facet opposite vertex h, its vertices in the cyclic order h + 1, ..., h + d.
  void makeFacet(int h, SliceSimplex& out) const;
  // The point of edge (a, b) where the linear interpolation of the vertex values is zero.
  void crossingPoint(int a, int b, const std::vector<double>& values,
                     std::vector<double>& out) const;
  // The pieces of this simplex in the plane (replacing pieces); returns their number.
  int cutByPlane(const IntersectingPlane& plane, SlicePieces& pieces, bool dropOnPlane) const;
  // The same, appended to pieces.
  int appendCutByPlane(const IntersectingPlane& plane, SlicePieces& pieces, bool dropOnPlane) const;
  // The measure of the simplex (0 for a degenerate piece or a point).
  double measure() const;

private:
  // Sets a piece of a cut up from its vertices (already in place), reusing its storage; a piece
  // whose vertices do not span it is kept as a degenerate one.
  void setPiece(SliceSimplex& piece) const;
  // The point of edge (a, b) where the vertex values interpolate to zero, into out (resized).
  void crossingPoint(int a, int b, const double* values, std::vector<double>& out) const;
};

// A list of pieces that keeps its entries when cleared: a later cut sets up the pieces it needs
// in the storage of earlier ones, so repeated cuts allocate nothing once the list has grown.
// Only the first size() entries are pieces.
class SlicePieces {
public:
  int size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Drops the pieces and keeps their storage.
  void clear() { count_ = 0; }
  SliceSimplex& operator[](int i) { return storage_[static_cast<std::size_t>(i)]; }
  const SliceSimplex& operator[](int i) const { return storage_[static_cast<std::size_t>(i)]; }
  SliceSimplex& back() { return (*this)[count_ - 1]; }
  const SliceSimplex& back() const { return (*this)[count_ - 1]; }
  SliceSimplex* begin() { return storage_.data(); }
  SliceSimplex* end() { return storage_.data() + count_; }
  const SliceSimplex* begin() const { return storage_.data(); }
  const SliceSimplex* end() const { return storage_.data() + count_; }
  // A new last piece: an earlier entry with its old contents (the caller sets every field), or a
  // fresh one when the storage has none left.
  SliceSimplex& add();
  // Drops the last piece.
  void removeLast() { --count_; }
  // The working lists of the successive cuts (created on first use and kept).
  SlicePieces& work(int i);

private:
  std::vector<SliceSimplex> storage_;
  int count_ = 0;
  std::vector<SlicePieces> work_;
};

// The pieces of the simplex (facetVertex < 0) or of its facet opposite facetVertex cut in turn by
// up to three planes, appended to pieces; returns their number. The intermediate pieces live in the
// working lists of pieces, so repeated cuts into one list allocate nothing once it has grown.
int cutSimplexByPlanes(const SliceSimplex& simplex, int facetVertex,
                       const std::vector<const IntersectingPlane*>& planes, SlicePieces& pieces,
                       bool dropOnPlane);

}  // namespace qb
