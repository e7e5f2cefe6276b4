// The data of one located post-processing point, as the integrand computers read it, and the
// families of parallel cutting planes that slice stored simplices.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include "numerics/gcellgeomprop.h"
#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"
#include "numerics/phybasis.h"
#include "postprocess/ppauxclasses.h"
#include "tensor/ppauxclasses.h"
#include "tensor/tensorops.h"

namespace qb {

// The data of one evaluation point. Copies share the arrays (the arrays of arrays included) with
// the copied record and copy the normals, tensors, reference values and tables; a move shares the
// arrays as well and takes the lists over, leaving them empty in the moved-from record.
struct PP_PtData {
  // Of a located point: the grid node (i, j, k), or (k, 0, 0) for point k of a point list; -1 unset.
  std::array<int, 3> locationIndices = {{-1, -1, -1}};
  // Coordinates of the point, space and time.
  blitz::Array<double, 1> X;
  double t = 0.0;
  // Natural coordinates in the source simplex, and in the simplex (piece) the point was made in.
  blitz::Array<double, 1> alphaTen;
  blitz::Array<double, 1> alpha;
  // Unit normal of the facet at a facet point, in space and in spacetime; empty for interiors.
  std::vector<double> spatialNormal;
  std::vector<double> fullNormal;
  // Basis data at alphaTen: values, time derivatives, derivatives along each coordinate h
  // (basisDX(h)(k)), their time derivatives and the second derivatives (basisD2X(i)(j)(k)).
  blitz::Array<double, 1> basisVals;
  blitz::Array<double, 1> basisDT;
  blitz::Array<double, 1> basisD2T;
  blitz::Array<blitz::Array<double, 1>, 1> basisDX;
  blitz::Array<blitz::Array<double, 1>, 1> basisDTDX;
  blitz::Array<blitz::Array<blitz::Array<double, 1>, 1>, 1> basisD2X;
  // Per field position 11 slots indexed by computation type; an untouched slot is empty.
  std::vector<std::vector<vTensor<double>>> rawTensorsAll;
  // Values of the reference solution at the point, by field.
  std::map<PhyFldC, vTensor<double>> referenceValues;
  // One table per formulation with the point's integrand values.
  std::vector<TensorTable> integrandTables;
  // Working arrays of the evaluation, kept so that a reused record allocates nothing: the natural
  // first (k dim + a) and second ((k dim + a) dim + b) derivatives of the basis at alphaTen, and
  // the one-point list the basis is evaluated at.
  blitz::Array<double, 1> naturalFirst;
  blitz::Array<double, 1> naturalSecond;
  blitz::Array<blitz::Array<double, 1>, 1> basisPoint;

  PP_PtData() = default;
  PP_PtData(const PP_PtData& other);
  PP_PtData(PP_PtData&& other) noexcept;
  PP_PtData& operator=(const PP_PtData& other);
  PP_PtData& operator=(PP_PtData&& other) noexcept;
  ~PP_PtData() = default;

private:
  void shareArrays(const PP_PtData& other);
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

  // The computation types of entry, in its order, into the 11 slots of the field's position, from
  // the basis data of point; each type gets a newly shaped tensor (one already of that shape is
  // reused), zero before its components are set. The checks of checkSelection come first.
  void computeScalar(const PP_PtData& point, std::vector<vTensor<double>>& slots,
                     const PP_CompTypes& entry) const;
  void computeVector(const PP_PtData& point, std::vector<vTensor<double>>& slots,
                     const PP_CompTypes& entry, int crdCount, int timeIndex) const;
  void computeTensor2(const PP_PtData& point, std::vector<vTensor<double>>& slots,
                      const PP_CompTypes& entry, int crdCount) const;
  // Stops on what entry asks that this block cannot give: a time derivative without a time
  // coordinate, a type the order does not have, a scalar with more directions than crdCount, a
  // curl whose space directions or components do not fit, rows shorter than dof.
  void checkSelection(const PP_CompTypes& entry, int position, int crdCount, int timeIndex,
                      int dof) const;
};

struct VisFieldTensorList {
  std::vector<VisFieldTensor> blocks;
  int blockTotal = 0;

  // A block count, then the blocks in the visualisation field layout; false (no blocks) at the
  // end of the input.
  bool read(std::istream& in, int dimension, int tableEntry, int valueEntry, int shift);
};

// A line parallel to one coordinate axis, reused for every grid point it is moved to.
struct AxisLine {
  // A point of the line (coordinate count entries); its first coordinates take each grid point.
  std::vector<double> point;
  // The coordinate the line runs along; negative: the last coordinate (set at the first cut).
  int axis = -1;
  double lowerBound = 0.0;
  bool hasLowerBound = false;
  double upperBound = 1.0;
  bool hasUpperBound = false;
};

// Where an axis line crosses a simplex.
struct LineSimplexCut {
  bool found = false;
  // Facets are numbered by their opposite vertex; -1: clipped to the bound.
  int entryFacet = -1;
  double entryCoordinate = 0.0;
  std::vector<double> entryPoint;
  std::vector<double> entryLocal;
  int exitFacet = -1;
  double exitCoordinate = 0.0;
  std::vector<double> exitPoint;
  std::vector<double> exitLocal;
  double length = 0.0;
  // The line lies on a facet along it (or on a face of several such facets): the simplices that
  // share that facet all have this same segment.
  bool onFacet = false;
};

// What the time lines need of the grids and time computers that own them.
//
// The tensor tables of one grid point's generated point data, per computer entry, slot and sample.
// The grid points' own point data implements it.
class TimeLinePointData {
public:
  virtual ~TimeLinePointData() = default;
  // Sizes the tables for the computers on the first call; later calls do nothing.
  virtual void initialize(int numComputers) = 0;
  // Adds weight times values to the tensor list of (entry, slot, sample).
  virtual void addScaledTable(int entry, int slot, int sample,
                              const std::vector<vTensor<double>>& values, double weight,
                              int sampleCount) = 0;
  // Replaces the tensor list of (entry, slot, sample) by values.
  virtual void setTable(int entry, int slot, int sample, const std::vector<vTensor<double>>& values,
                        int sampleCount) = 0;

  // The time intervals of the point's line already integrated on facets shared by several
  // simplices, so that each such interval is integrated once. They live as long as the sums.
  std::vector<std::pair<double, double>> sharedIntervals;
};

// One point of a spatial grid, as the time lines see it.
class TimeLinePoint {
public:
  virtual ~TimeLinePoint() = default;
  // The point's space coordinates.
  virtual const std::vector<double>& coordinates() const = 0;
  virtual TimeLinePointData& timeLineData() = 0;
};

// A grid that hands out its points of an index box.
class TimeLineGrid {
public:
  virtual ~TimeLineGrid() = default;
  // The points of the index box covering [lower, upper] widened by tolerance cells.
  virtual void collectPointsInBox(const std::vector<double>& lower, const std::vector<double>& upper,
                                  std::vector<TimeLinePoint*>& points, int flag, double tolerance) = 0;
};

// Passed through to the time computers as their callers give it.
struct PPTimeLineData;

// A computer of time integrands and spatial values at the points of time lines.
class TimeLineComputer {
public:
  virtual ~TimeLineComputer() = default;
  virtual void computeTimeIntegrand(PP_PtData& point, std::vector<vTensor<double>>& result,
                                    PPTimeLineData* data) = 0;
  virtual void computeSpatialValues(PP_PtData& point, std::vector<vTensor<double>>& result,
                                    PPTimeLineData* data) = 0;
  // The output times, ascending.
  virtual const ValsBlock& outputTimes() const = 0;
};

// An unstructured set of grid points.
class PPGridPointSet {
public:
  virtual ~PPGridPointSet() = default;
  virtual int numPoints() const = 0;
  virtual int coordinateCount() const = 0;
  virtual double coordinate(int point, int axis) const = 0;
};

// A structured grid: per axis an origin, a spacing and a node count.
class PPStructuredGrid {
public:
  virtual ~PPStructuredGrid() = default;
  virtual int coordinateCount() const = 0;
  virtual double origin(int axis) const = 0;
  virtual double spacing(int axis) const = 0;
  virtual int nodeCount(int axis) const = 0;
};

// What the time lines of one simplex work in; kept by a caller that walks many simplices.
struct TimeLineScratch {
  std::vector<TimeLinePoint*> points;
  std::vector<std::vector<vTensor<double>>> results;
  PP_PtData located;
  LineSimplexCut cut;
  std::vector<std::pair<double, double>> parts;
  std::vector<std::pair<double, double>> remaining;
};

// The slot number that stands for no slot of the point data.
constexpr int kNoPointDataSlot = 15;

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

  // Completes the point's coordinates (alphaTen in the source, X, t), prepares the basis data that
  // the selection's union flags ask for and computes every selected type of every selected field
  // into rawTensorsAll. crdCount directions get derivatives; timeIndex is the time coordinate of X,
  // negative without time. basis is the simplex basis of the source's dimension.
  void evaluatePoint(PP_PtData& point, const PP_CompTypes4FldPos& selection, const PhyBasis& basis,
                     int crdCount, int timeIndex) const;
  // X := X0 + J alpha (X resized to the coordinate count when its length differs). An unset
  // geometry writes its diagnostic lines and stops.
  void alphaToX(const blitz::Array<double, 1>& alpha, blitz::Array<double, 1>& X) const;
  // alpha := inverse J (X - X0) (alpha resized to the natural coordinate count when it differs).
  void xToAlpha(const blitz::Array<double, 1>& X, blitz::Array<double, 1>& alpha) const;

  // The cut of an axis line with this simplex, which spans as many coordinates as it has
  // dimensions; a negative tolerance is 1e-7.
  // Returns cut.found.
  bool cutAxisLine(AxisLine& line, LineSimplexCut& cut, double tolerance) const;
  // The number of coordinates along which the simplex's bounding box has an extent.
  int spannedCoordinates() const;
  // The segment of the line inside the simplex, as a 1-simplex with this one's id, own flag and
  // source; false when the line misses it.
  bool axisSegment(AxisLine& line, SliceSimplex& segment, double tolerance) const;
  // For every grid point in this simplex's box: the time line through it is cut with the
  // simplex; each computer's time integrand is integrated along the segment (quadrature on
  // [0, 1]) into integrandSlot, and its spatial values at its output times inside the segment
  // are stored as samples in sampleSlot and, at its last time, in finalSlot (kNoPointDataSlot:
  // no such slot). Fields are evaluated with crdCount derivative directions and timeIndex. A line
  // on a facet shared with other simplices is integrated only where no simplex before did.
  // Working storage comes from scratch when given (reused from one simplex to the next, so that
  // a whole data file allocates nothing per simplex once it has its sizes).
  void integrateGridTimeLines(TimeLineGrid& grid, const std::vector<TimeLineComputer*>& computers,
                              AxisLine& line, const std::vector<double>& quadPoints,
                              const std::vector<double>& quadWeights, PPTimeLineData* data,
                              const PP_CompTypes4FldPos& selection, const PhyBasis& basis,
                              int crdCount, int timeIndex, int integrandSlot, int sampleSlot,
                              int finalSlot, TimeLineScratch* scratch = nullptr) const;
  // Appends a record per grid point inside this simplex at the time (located in the source's
  // geometry, with slack 0.001); returns the number of records in located.
  int locateGridPoints(const PPGridPointSet& points, std::vector<PP_PtData>& located,
                       double time) const;
  // The same for the nodes of a structured grid, its index ranges kept inside the grid; 0 when
  // no node index falls in the box.
  int locateStructuredGridPoints(const PPStructuredGrid& grid, std::vector<PP_PtData>& located,
                                 double time) const;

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
  // The working lists 0 to 2 of the successive cuts (created together on first use and kept).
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

// The index maps of order-2 tensors that the evaluation pairs stored components with: entry d
// (1 to 3) of the symmetric table (flag 1) and of the full one (flag 0). Per-process tables, built
// on first use and by resetPPTensorMaps.
extern std::vector<SymTensorMap> ppSymTensorMaps;
extern std::vector<SymTensorMap> ppFullTensorMaps;
// Rebuilds both tables for dimensions 1 to 3.
void resetPPTensorMaps();
// The map of dimension n (1 to 3) for a tensor type (1 symmetric, else full), building the tables
// when they are not built; another dimension stops.
const SymTensorMap& ppTensorMap(int n, int tensorType);

}  // namespace qb
