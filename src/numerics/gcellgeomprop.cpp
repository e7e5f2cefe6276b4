/*
 * Builds the affine map of a simplex cell, converts points and derivatives with it, and cuts
 * simplices along a level of a linear function. Vertices become an origin and a matrix of edge
 * columns; measure ratio, inverse and scaled gradients follow in that order, with gccl recording
 * how far the chain has gone, and facet vectors come last. Going from local to global needs just
 * origin and edges, while the way back and the derivative transforms read the inverse, so level 2
 * must come first. Slicing works on vertex positions and sends each piece through the same set-up.
 * Scratch matrices and retired facet entries are reused between set-ups.
 */
#include "numerics/gcellgeomprop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <ostream>

#include "common/blitzarrayio.h"
#include "common/blitzstorageusers.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "linalg/lafuncs.h"

namespace qb {

// ---- local points ----

double QuadPointCrd::coordinate(int i) const {
  // Indices below nb read alphaB; the rest walk the map, whose iteration order is key order, not
  // the key value. With alphaB = {0.2, 0.3} and beta = {5: 0.7}, i = 2 advances by 0 and gives
  // 0.7. The caller keeps i within 0 to size() - 1, since neither branch checks it.
  const int nb = static_cast<int>(alphaB.size());
  if (i < nb) return alphaB[static_cast<std::size_t>(i)];
  auto it = beta.begin();
  std::advance(it, i - nb);
  return it->second;
}

std::ostream& operator<<(std::ostream& out, const QuadPointCrd& point) {
  out << "alphaB\tsz\t" << point.alphaB.size() << '\t';
  for (double a : point.alphaB) out << a << '\t';
  out << "beta\tsz\t" << point.beta.size() << '\t';
  for (const auto& entry : point.beta) out << "\t(" << entry.first << " , " << entry.second << " )";
  return out;
}

// ---- the copy trace ----

namespace {

bool gCopyTrace = false;

void resetCopyTrace() { gCopyTrace = false; }

// Registers the function that switches the trace off, so the value it sets has to stay equal to
// the initial value of the flag.
const StateResetRegistrar kCopyTraceReset("cell geometry copy trace", StateScope::PerProcess,
                                          &resetCopyTrace);

// An array of the same shape with its own storage (blitz copies share storage).
void copyArray(blitz::Array<double, 2>& to, const blitz::Array<double, 2>& from) {
  // Blitz assigns element by element and expects equal shapes, so the target is brought to the
  // source's shape before the copy.
  if (to.rows() != from.rows() || to.columns() != from.columns())
    to.resize(from.rows(), from.columns());
  // An array without entries, such as the Jacobian of a point, has only its shape to carry over.
  if (from.size() > 0) to = from;
}

// G = J^T J.
void gramMatrix(const blitz::Array<double, 2>& J, blitz::Array<double, 2>& G) {
  const int crdDim = J.rows();
  const int cellDim = J.columns();
  if (G.rows() != cellDim || G.columns() != cellDim) G.resize(cellDim, cellDim);
  for (int i = 0; i < cellDim; ++i)
    for (int j = 0; j < cellDim; ++j) {
      double s = 0.0;
      for (int r = 0; r < crdDim; ++r) s += J(r, i) * J(r, j);
      G(i, j) = s;
    }
}

// Working matrices of one shape, kept per thread: a cell set up again and again builds its Gram
// matrix and inverse without allocating. The slots of one shape are never used twice at once.
constexpr int kScratchShapes = 6;

// The reference stays usable until the same thread asks for the same shape again, and the matrix
// still holds the entries of its last use. Callers therefore fill every entry before reading any,
// and never let the reference outlive the calculation.
blitz::Array<double, 2>& scratchMatrix(int rows, int columns) {
  thread_local blitz::Array<double, 2> matrices[kScratchShapes][kScratchShapes];
  if (rows < 0 || rows >= kScratchShapes || columns < 0 || columns >= kScratchShapes) {
    thread_local blitz::Array<double, 2> large;
    large.resize(rows, columns);
    return large;
  }
  blitz::Array<double, 2>& m = matrices[rows][columns];
  if (m.rows() != rows || m.columns() != columns) m.resize(rows, columns);
  return m;
}

} // namespace

void setCellGeometryCopyTrace(bool on) { gCopyTrace = on; }
bool cellGeometryCopyTrace() { return gCopyTrace; }

// ---- gCellGeomProp ----

gCellGeomProp::gCellGeomProp(const gCellGeomProp& other) { *this = other; }

// The two blitz arrays go through copyArray because blitz's own copy construction would share
// storage, and a later write to one geometry would then show in the other. A new data member has
// to be added here by hand; the copy constructor relies on this operator too.
gCellGeomProp& gCellGeomProp::operator=(const gCellGeomProp& other) {
  if (this == &other) return *this;
  v0 = other.v0;
  copyArray(grad_dX_dAlpha, other.grad_dX_dAlpha);
  gccl = other.gccl;
  omega2Alpha = other.omega2Alpha;
  copyArray(grad_dAlpha_dX, other.grad_dAlpha_dX);
  sdX2sdAlpha = other.sdX2sdAlpha;
  sdx4Facets = other.sdx4Facets;
  facetMeasure = other.facetMeasure;
  if (gCopyTrace)
    for (const auto& entry : facetMeasure)
      console() << "ita\t" << entry.first << '\t' << entry.second << '\n';
  facetIndex2ID = other.facetIndex2ID;
  centroid = other.centroid;
  centroidQuad = other.centroidQuad;
  userValue = other.userValue;
  return *this;
}

// Centroid, facet ids and user value are not touched here, so a geometry that moves to another
// cell needs resetKeepingStorage first if those must not carry over. As an example, vertices
// (1,1), (3,1), (1,4) give the columns (2,0) and (0,3), measure ratio 6, inverse rows (1/2,0) and
// (0,1/3), and scaled gradients (3,0) and (0,2).
bool gCellGeomProp::setFromVertices(const std::vector<std::vector<double>>& vertices, int level) {
  QB_CHECK(!vertices.empty(), "a cell geometry needs at least one vertex\n");
  v0 = vertices[0];
  const int crdDim = static_cast<int>(v0.size());
  // A simplex has one vertex more than its dimension, so a single vertex gives cellDim 0 and a
  // Jacobian with no columns.
  const int cellDim = static_cast<int>(vertices.size()) - 1;
  for (const std::vector<double>& vertex : vertices) {
    if (static_cast<int>(vertex.size()) == crdDim) continue;
    // All vertices are printed before the fatal error, because the message alone does not tell
    // which one has the odd length.
    console() << "vertices\n";
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      console() << "i" << i << '\n';
      for (double x : vertices[i]) console() << x << "\t\n";
    }
    QB_FATAL("(vecv->size() != crdDim)\n");
  }
  // A blitz resize to a new shape does not keep the entries, which is harmless because the loops
  // below write every one of them.
  grad_dX_dAlpha.resize(crdDim, cellDim);
  for (int j = 0; j < cellDim; ++j)
    for (int r = 0; r < crdDim; ++r)
      grad_dX_dAlpha(r, j) = vertices[static_cast<std::size_t>(j + 1)][static_cast<std::size_t>(r)] -
                             v0[static_cast<std::size_t>(r)];
  // New vertices: everything derived from the old ones goes. The facet entries are overwritten
  // at level 4 (keeping their storage for a cell that is set again and again) and the extra ones
  // of a former larger cell dropped.
  gccl = 0;
  // Levels below 1 compute nothing, so the ratio has to return to its default here and not keep
  // the value of the former cell.
  omega2Alpha = 1.0;
  if (level != 4) clearFacets();
  // At level 4 the old facet entries are still in the maps at this point, so a failure has to
  // clear them or they would pass for facets of the new cell. gccl is then still 0, because
  // computeGeometry raises it only at its end.
  if (!computeGeometry(level)) {
    clearFacets();
    return false;
  }
  if (level == 4) {
    computeFacetVectors();
    // Valid keys are 0 to cellDim. When a tetrahedron's geometry is set to a triangle, keys 0, 1
    // and 2 have just been overwritten and key 3 is erased here; the second erase removes negative
    // keys that a user may have added through facetVector.
    sdx4Facets.erase(sdx4Facets.upper_bound(cellDim), sdx4Facets.end());
    sdx4Facets.erase(sdx4Facets.begin(), sdx4Facets.lower_bound(0));
    facetMeasure.erase(facetMeasure.upper_bound(cellDim), facetMeasure.end());
    facetMeasure.erase(facetMeasure.begin(), facetMeasure.lower_bound(0));
  }
  return true;
}

// Each block runs only if its level is asked for and not yet reached, so a later call with a
// higher level adds just the missing parts. They have to run in this order: level 3 multiplies the
// results of levels 1 and 2.
bool gCellGeomProp::computeGeometry(int level) {
  if (gccl >= level) return true;
  const int crdDim = getCrdDim();
  const int cellDim = getCellDim();
  if (gccl < 1) {
    if (cellDim == 0) {
      // A point has no edges to take a determinant of; its measure ratio is 1 by convention, which
      // keeps products with it unchanged.
      omega2Alpha = 1.0;
    } else if (crdDim == cellDim) {
      // The absolute value drops the orientation, so exchanging two vertices changes the sign of
      // the determinant but not the ratio.
      omega2Alpha = std::fabs(determinant(grad_dX_dAlpha));
    } else {
      blitz::Array<double, 2>& gram = scratchMatrix(cellDim, cellDim);
      gramMatrix(grad_dX_dAlpha, gram);
      // For a cell embedded in more coordinates J is not square, and the root of the Gram
      // determinant takes the place of |det J|. Columns (1,0,0) and (1,2,0) give G =
      // [[1,1],[1,5]], determinant 4 and ratio 2, twice the triangle's area of 1.
      omega2Alpha = std::sqrt(determinant(gram));
    }
  }
  if (level > 1 && gccl < 2) {
    // Formed aside: a singular map leaves the inverse as it was.
    blitz::Array<double, 2>& inverse = scratchMatrix(cellDim, crdDim);
    if (crdDim == cellDim) {
      inverse = grad_dX_dAlpha;
      // Leaving here skips the update of gccl, so the next call starts again from the level held
      // before. The test on cellDim keeps an empty matrix away from the inversion.
      if (cellDim > 0 && invertMatrixInPlace(inverse) != 0) return false;
    } else {
      // Forms the left inverse (J^T J)^-1 J^T. For the single column (3,4) the Gram matrix is 25
      // and the row becomes (0.12, 0.16), which times J gives 0.36 + 0.64 = 1. The Gram matrix is
      // built again because level 1 may have been reached in an earlier call, and its scratch
      // contents are not kept.
      blitz::Array<double, 2>& gram = scratchMatrix(cellDim, cellDim);
      gramMatrix(grad_dX_dAlpha, gram);
      if (cellDim > 0 && invertMatrixInPlace(gram) != 0) return false;
      for (int i = 0; i < cellDim; ++i)
        for (int r = 0; r < crdDim; ++r) {
          double s = 0.0;
          for (int k = 0; k < cellDim; ++k) s += gram(i, k) * grad_dX_dAlpha(r, k);
          inverse(i, r) = s;
        }
    }
    // The inverse's own storage is rewritten when it has the shape and nobody else holds it;
    // otherwise it gets new storage, so that an array that shares the old one keeps its entries.
    if (grad_dAlpha_dX.rows() != cellDim || grad_dAlpha_dX.columns() != crdDim ||
        storageUsers(grad_dAlpha_dX) != 1) {
      blitz::Array<double, 2> fresh(cellDim, crdDim);
      // reference() makes the member share the new storage; once the local array goes out of scope
      // the member is its only holder.
      grad_dAlpha_dX.reference(fresh);
    }
    // The entries are copied, not referenced: the scratch matrix is overwritten by the next cell
    // of that shape on this thread.
    if (inverse.size() > 0) grad_dAlpha_dX = inverse;
  }
  if (level > 2 && gccl < 3) {
    // Every row is rewritten in full below; resizing keeps the rows' storage.
    sdX2sdAlpha.resize(static_cast<std::size_t>(cellDim));
    for (int i = 0; i < cellDim; ++i) {
      std::vector<double>& row = sdX2sdAlpha[static_cast<std::size_t>(i)];
      row.resize(static_cast<std::size_t>(crdDim));
      for (int r = 0; r < crdDim; ++r)
        row[static_cast<std::size_t>(r)] = grad_dAlpha_dX(i, r) * omega2Alpha;
    }
  }
  // Capped at 3 because the facet vectors are not made here. Level 4 is a request to
  // setFromVertices, and gccl never shows it.
  gccl = std::min(level, 3);
  return true;
}

// The norm of a facet vector is the measure ratio of the facet opposite that vertex. With scaled
// gradients (3,0) and (0,2), facet 0 gets (3,2) with norm sqrt(13), the length of the edge from
// (3,1) to (1,4). Directions differ: vector 0 points away from vertex 0 and out of the cell, while
// vector i points towards vertex i and so into the cell. Code that needs outward normals has to
// flip the latter.
void gCellGeomProp::computeFacetVectors() {
  const int crdDim = getCrdDim();
  const int cellDim = getCellDim();
  QB_CHECK(static_cast<int>(sdX2sdAlpha.size()) == cellDim,
           "facet vectors need the scaled gradients\n");
  // This reference is held across the insertions in the loop below, which works because inserting
  // into a std::map never moves its existing entries.
  std::vector<double>& sum = facetVector(0);
  sum.assign(static_cast<std::size_t>(crdDim), 0.0);
  for (int i = 0; i < cellDim; ++i) {
    const std::vector<double>& row = sdX2sdAlpha[static_cast<std::size_t>(i)];
    // Copy assignment writes into the vector already in the entry, so its storage is reused when
    // it is large enough.
    facetVector(i + 1) = row;
    for (int r = 0; r < crdDim; ++r) sum[static_cast<std::size_t>(r)] += row[static_cast<std::size_t>(r)];
  }
  for (int f = 0; f <= cellDim; ++f) {
    double s = 0.0;
    for (double x : facetVector(f)) s += x * x;
    facetMeasureOf(f) = std::sqrt(s);
  }
}

// Entries leave the maps as whole nodes by extract, which neither frees nor copies them.
// facetVector and facetMeasureOf take them back from the end of these lists.
void gCellGeomProp::clearFacets() {
  // One growth of each kept list for all the entries (a geometry that serves once pays one).
  spareFacetVectors_.reserve(spareFacetVectors_.size() + sdx4Facets.size());
  spareFacetMeasures_.reserve(spareFacetMeasures_.size() + facetMeasure.size());
  while (!sdx4Facets.empty()) spareFacetVectors_.push_back(sdx4Facets.extract(sdx4Facets.begin()));
  while (!facetMeasure.empty())
    spareFacetMeasures_.push_back(facetMeasure.extract(facetMeasure.begin()));
}

// The returned reference holds as long as the entry stays in the map. Three sources are tried in
// turn: the existing entry with its old contents, a kept node, and a newly allocated entry.
std::vector<double>& gCellGeomProp::facetVector(std::int64_t key) {
  const auto found = sdx4Facets.find(key);
  if (found != sdx4Facets.end()) return found->second;
  if (spareFacetVectors_.empty()) return sdx4Facets[key];
  auto node = std::move(spareFacetVectors_.back());
  spareFacetVectors_.pop_back();
  // A key can be changed only while the node is outside a map. The search above found no such key,
  // so the insertion below cannot be refused as a duplicate.
  node.key() = key;
  // A new entry is an empty vector; the kept one only lends its storage.
  node.mapped().clear();
  return sdx4Facets.insert(std::move(node)).position->second;
}

double& gCellGeomProp::facetMeasureOf(std::int64_t key) {
  const auto found = facetMeasure.find(key);
  if (found != facetMeasure.end()) return found->second;
  if (spareFacetMeasures_.empty()) return facetMeasure[key];
  auto node = std::move(spareFacetMeasures_.back());
  spareFacetMeasures_.pop_back();
  node.key() = key;
  // Matches the zero that operator[] gives a new entry, so callers see no difference between a
  // kept and a fresh one.
  node.mapped() = 0.0;
  return facetMeasure.insert(std::move(node)).position->second;
}

// Setting gccl to 0 is what retires the old arrays: the level checks of the global-to-local
// conversions then refuse the old inverse, and computeGeometry rebuilds instead of returning
// early.
void gCellGeomProp::resetKeepingStorage() {
  gccl = 0;
  omega2Alpha = 1.0;
  clearFacets();
  facetIndex2ID.clear();
  centroid.clear();
  centroidQuad.alphaB.clear();
  centroidQuad.beta.clear();
  centroidQuad.flag = 0;
  userValue = 0;
}

void gCellGeomProp::getVertices(std::vector<std::vector<double>>& vertices, int& numVertices,
                                int& crdDim) const {
  crdDim = getCrdDim();
  const int cellDim = getCellDim();
  numVertices = cellDim + 1;
  // Every row starts as a copy of the origin and the edge columns are added to rows 1 and up. As
  // the edges were stored as differences, the sums can differ from the original vertices in the
  // last digits.
  vertices.assign(static_cast<std::size_t>(numVertices), v0);
  for (int j = 0; j < cellDim; ++j)
    for (int r = 0; r < crdDim; ++r)
      vertices[static_cast<std::size_t>(j + 1)][static_cast<std::size_t>(r)] += grad_dX_dAlpha(r, j);
}

// X must not overlap alpha, since each X entry is written while the local coordinates are still
// needed for the following rows.
void gCellGeomProp::localToGlobal(const double* alpha, std::ptrdiff_t as, double* X,
                                  std::ptrdiff_t xs) const {
  const int crdDim = getCrdDim();
  const int cellDim = getCellDim();
  const double* J = grad_dX_dAlpha.data();
  // Stepping by both strides makes the loop independent of whether the array is stored by rows or
  // by columns.
  const std::ptrdiff_t rs = grad_dX_dAlpha.stride(0), cs = grad_dX_dAlpha.stride(1);
  for (int r = 0; r < crdDim; ++r) {
    const double* row = J + r * rs;
    double s = v0[static_cast<std::size_t>(r)];
    for (int j = 0; j < cellDim; ++j) s += row[j * cs] * alpha[j * as];
    X[r * xs] = s;
  }
}

// For an embedded cell the pseudo-inverse projects: with J = (3,4), a point offset from the origin
// by (3,4) gives alpha 1, and one offset by (4,-3), perpendicular to the cell, gives 0.48 - 0.48 =
// 0. A point off the cell's plane therefore yields coordinates without any sign of its distance.
// alpha must not overlap X.
void gCellGeomProp::globalToLocal(const double* X, std::ptrdiff_t xs, double* alpha,
                                  std::ptrdiff_t as) const {
  QB_CHECK(gccl >= 2, "the inverse Jacobian of the cell is not computed\n");
  const int crdDim = getCrdDim();
  const int cellDim = getCellDim();
  const double* G = grad_dAlpha_dX.data();
  const std::ptrdiff_t rs = grad_dAlpha_dX.stride(0), cs = grad_dAlpha_dX.stride(1);
  for (int i = 0; i < cellDim; ++i) {
    const double* row = G + i * rs;
    double s = 0.0;
    for (int r = 0; r < crdDim; ++r)
      s += row[r * cs] * (X[r * xs] - v0[static_cast<std::size_t>(r)]);
    alpha[i * as] = s;
  }
}

void gCellGeomProp::localToGlobalCrd(const VECTOR& alpha, VECTOR& X) const {
  QB_DEBUG_CHECK(alpha.extent(0) >= getCellDim(), "too few local coordinates\n");
  // Resized only on a mismatch, so a result vector used again for cells of the same space keeps
  // its storage.
  if (X.extent(0) != getCrdDim()) X.resize(getCrdDim());
  localToGlobal(alpha.dataZero(), alpha.stride(0), X.dataZero(), X.stride(0));
}

void gCellGeomProp::localPointToGlobal(QuadPointCrd& point, std::vector<double>& X) const {
  const int crdDim = getCrdDim();
  const int cellDim = getCellDim();
  // The caller's point is changed, which is why it is not const: for a triangle an empty point
  // comes back with alphaB = {1/3, 1/3}.
  if (point.empty()) point.alphaB.assign(static_cast<std::size_t>(cellDim), 1.0 / (cellDim + 1));
  QB_CHECK(point.size() >= cellDim, "a local point has fewer coordinates than its cell\n");
  X.resize(static_cast<std::size_t>(crdDim));
  // The local coordinates in the order of the columns: base entries, then extrusion entries.
  double local[8];
  // Base entries beyond cellDim are ignored, and then no extrusion entry is read. Otherwise the
  // size check above guarantees that beta has the cellDim - nb entries the loops take from it.
  const int nb = std::min(cellDim, static_cast<int>(point.alphaB.size()));
  if (cellDim <= 8) {
    for (int j = 0; j < nb; ++j) local[j] = point.alphaB[static_cast<std::size_t>(j)];
    int j = nb;
    for (auto it = point.beta.begin(); j < cellDim; ++it, ++j) local[j] = it->second;
    localToGlobal(local, 1, X.data(), 1);
    return;
  }
  // Cells too large for the fixed buffer are summed column by column. Each coordinate still starts
  // from v0 and receives its terms in the same order as in localToGlobal.
  for (int r = 0; r < crdDim; ++r) X[static_cast<std::size_t>(r)] = v0[static_cast<std::size_t>(r)];
  for (int j = 0; j < nb; ++j) {
    const double a = point.alphaB[static_cast<std::size_t>(j)];
    for (int r = 0; r < crdDim; ++r) X[static_cast<std::size_t>(r)] += grad_dX_dAlpha(r, j) * a;
  }
  int j = nb;
  for (auto it = point.beta.begin(); j < cellDim; ++it, ++j)
    for (int r = 0; r < crdDim; ++r) X[static_cast<std::size_t>(r)] += grad_dX_dAlpha(r, j) * it->second;
}

void gCellGeomProp::globalToLocalCrd(const VECTOR& X, VECTOR& alpha) const {
  QB_DEBUG_CHECK(X.extent(0) >= getCrdDim(), "too few global coordinates\n");
  if (alpha.extent(0) != getCellDim()) alpha.resize(getCellDim());
  globalToLocal(X.dataZero(), X.stride(0), alpha.dataZero(), alpha.stride(0));
}

// All cellDim coordinates land in alphaB, also those of extruded directions, so the split between
// base and extra coordinates is not restored. The point's flag is left alone; a holder that uses
// it sets it separately.
void gCellGeomProp::globalToLocalPoint(const std::vector<double>& X, QuadPointCrd& point) const {
  QB_CHECK(static_cast<int>(X.size()) >= getCrdDim(), "a global point has too few coordinates\n");
  point.alphaB.resize(static_cast<std::size_t>(getCellDim()));
  point.beta.clear();
  globalToLocal(X.data(), 1, point.alphaB.data(), 1);
}

void gCellGeomProp::localToGlobalDerivative(const double* const* dAlpha, int a, double* result,
                                            int length, int n) const {
  QB_DEBUG_CHECK(gccl >= 2, "the inverse Jacobian of the cell is not computed\n");
  const int terms = n < 2 ? 1 : n;
  // The result is cleared before the inputs are read, so it must not overlap any of the dAlpha
  // arrays.
  for (int k = 0; k < length; ++k) result[k] = 0.0;
  for (int i = 0; i < terms; ++i) {
    const double g = grad_dAlpha_dX(i, a);
    const double* d = dAlpha[i];
    for (int k = 0; k < length; ++k) result[k] += g * d[k];
  }
}

// There is no term with first derivatives because alpha is an affine function of X and its own
// second derivatives vanish. A curved map would need that term.
void gCellGeomProp::localToGlobalSecondDerivative(const double* const* d2Alpha, int a, int b,
                                                  double* result, int length, int n) const {
  QB_DEBUG_CHECK(gccl >= 2, "the inverse Jacobian of the cell is not computed\n");
  const int terms = n < 2 ? 1 : n;
  for (int k = 0; k < length; ++k) result[k] = 0.0;
  for (int i = 0; i < terms; ++i)
    for (int j = 0; j < terms; ++j) {
      const double g = grad_dAlpha_dX(i, a) * grad_dAlpha_dX(j, b);
      // The table is stored by rows: with two terms, i = 1 and j = 0 read entry 2. As in the first
      // derivative, n below 2 means a single term.
      const double* d = d2Alpha[i * terms + j];
      for (int k = 0; k < length; ++k) result[k] += g * d[k];
    }
}

int gCellGeomProp::sliceByLevel(const std::vector<double>& vertexValues,
                                std::vector<gCellGeomProp>& pieces,
                                std::vector<std::vector<double>>& vertexPositions,
                                int& numVertices, int& crdDim, double level, double tolerance,
                                int pieceLevel, bool skipCellOnLevel) const {
  // Positions already present are taken as the cell's vertices, which saves rebuilding them when
  // one cell is sliced at several levels. The caller has to empty the list before moving to
  // another cell.
  if (vertexPositions.empty()) {
    getVertices(vertexPositions, numVertices, crdDim);
  } else {
    numVertices = static_cast<int>(vertexPositions.size());
    crdDim = static_cast<int>(vertexPositions[0].size());
  }
  std::vector<std::vector<std::vector<double>>> positions;
  const int n = sliceSimplexByLevel(positions, skipCellOnLevel, level, tolerance, vertexPositions,
                                    vertexValues);
  pieces.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    // The caller's vector may hold pieces of an earlier slice. Since setFromVertices leaves ids,
    // centroid and user value alone, each slot is first put back to the default state.
    pieces[static_cast<std::size_t>(k)] = gCellGeomProp();
    // A piece too thin to invert keeps the levels it reached; its caller sees it by its level.
    pieces[static_cast<std::size_t>(k)].setFromVertices(positions[static_cast<std::size_t>(k)],
                                                        pieceLevel);
  }
  return n;
}

// ---- slicing ----

void levelCrossingPoint(std::vector<double>& point, int dim, double a, double b,
                        const std::vector<double>& P, const std::vector<double>& Q) {
  // a and b must differ; with opposite signs the point lies between P and Q. For a = -1 at 0 and b
  // = 3 at 4, d is 4 and the result is 0 * 3 / 4 - 4 * (-1) / 4 = 1. Exchanging both pairs gives
  // the same point, so the direction in which an edge is passed does not matter.
  point.resize(static_cast<std::size_t>(dim));
  const double d = b - a;
  for (int i = 0; i < dim; ++i) {
    const auto k = static_cast<std::size_t>(i);
    point[k] = P[k] * b / d - Q[k] * a / d;
  }
}

// Vertices are sorted into below, above and on the level, and the counts alone choose the shape of
// the cut. Apart from the whole-cell case, each piece has one vertex fewer than the cell. The
// order of a piece's vertices follows the vertex lists, so it carries no fixed orientation
// relative to the rising side.
int sliceSimplexByLevel(std::vector<std::vector<std::vector<double>>>& pieces,
                        bool skipCellOnLevel, double level, double tolerance,
                        const std::vector<std::vector<double>>& vertices,
                        const std::vector<double>& values) {
  pieces.clear();
  const int nv = static_cast<int>(vertices.size());
  QB_CHECK(static_cast<int>(values.size()) == nv, "one value per vertex is needed to slice a cell\n");
  std::vector<int> below, above, on;
  for (int i = 0; i < nv; ++i) {
    const double v = values[static_cast<std::size_t>(i)] - level;
    if (v < -tolerance)
      below.push_back(i);
    else if (v > tolerance)
      above.push_back(i);
    else
      on.push_back(i);
  }
  const int non = static_cast<int>(on.size());
  if (non == nv) {
    // Here the piece has the cell's own dimension, unlike the others, so callers that expect
    // lower-dimensional pieces pass skipCellOnLevel.
    if (!skipCellOnLevel) pieces.push_back(vertices);
    return static_cast<int>(pieces.size());
  }
  // The cut is the facet itself, whichever side the remaining vertex is on, so two cells sharing
  // that facet both report it. The test nv > 1 keeps a single vertex off the level from yielding
  // an empty piece.
  if (nv > 1 && non == nv - 1) {
    std::vector<std::vector<double>> facet;
    for (int i : on) facet.push_back(vertices[static_cast<std::size_t>(i)]);
    pieces.push_back(facet);
    return 1;
  }
  // Without vertices on both sides the level misses the cell or touches it in something smaller
  // than a facet, which counts as no cut.
  if (below.empty() || above.empty()) return 0;
  if (nv > 4) QB_FATAL("Function not implemented yet\n");

  // S: the side with fewer vertices (the below side for equal sides); O: the other one.
  const bool belowIsS = below.size() <= above.size();
  // Putting the smaller side first reduces the cases: S has two entries only when a tetrahedron is
  // split two against two, and one in the others.
  const std::vector<int>& S = belowIsS ? below : above;
  const std::vector<int>& O = belowIsS ? above : below;
  const int dim = static_cast<int>(vertices[0].size());
  auto crossing = [&](int i, int j) {
    std::vector<double> p;
    levelCrossingPoint(p, dim, values[static_cast<std::size_t>(i)] - level,
                       values[static_cast<std::size_t>(j)] - level,
                       vertices[static_cast<std::size_t>(i)], vertices[static_cast<std::size_t>(j)]);
    return p;
  };
  auto vertex = [&](int i) { return vertices[static_cast<std::size_t>(i)]; };

  if (nv == 2) {
    pieces.push_back({crossing(S[0], O[0])});
  } else if (nv == 3) {
    // With one vertex on the level, the second end is the crossing towards that vertex. If its
    // value equals the level exactly, b is 0 and the formula returns the vertex itself.
    const int second = non == 1 ? on[0] : O[1];
    pieces.push_back({crossing(S[0], O[0]), crossing(S[0], second)});
  } else if (non == 0) {
    if (S.size() == 1) {
      pieces.push_back({crossing(S[0], O[0]), crossing(S[0], O[1]), crossing(S[0], O[2])});
    } else {
      // The quadrilateral of the crossings in cyclic order, cut along one diagonal.
      const auto c0 = crossing(S[0], O[0]), c1 = crossing(S[0], O[1]);
      // Neighbours in the order c0, c1, c2, c3 share an end vertex and so lie on a common face of
      // the tetrahedron. Exchanging c2 and c3 would make the outline cross itself, and the two
      // triangles would no longer cover the cut.
      const auto c2 = crossing(S[1], O[1]), c3 = crossing(S[1], O[0]);
      pieces.push_back({c0, c1, c2});
      pieces.push_back({c0, c2, c3});
    }
  } else if (non == 1) {
    pieces.push_back({vertex(on[0]), crossing(S[0], O[0]), crossing(S[0], O[1])});
  } else {
    pieces.push_back({vertex(on[0]), vertex(on[1]), crossing(S[0], O[0])});
  }
  return static_cast<int>(pieces.size());
}

// ---- text ----

namespace {

void writeVectorText(std::ostream& out, const std::vector<double>& values) {
  writeArrayText(out, static_cast<int>(values.size()),
                 [&values](std::ostream& o, int i) { o << values[static_cast<std::size_t>(i)]; });
}

} // namespace

std::ostream& operator<<(std::ostream& out, const gCellGeomProp& geom) {
  out << "{\n";
  out << "crdDim\t" << geom.getCrdDim() << "\tcellDim\t" << geom.getCellDim() << "\n";
  out << "gccl\t" << geom.gccl << "\tomega2Alpha\t" << geom.omega2Alpha << "\n";
  out << "v0\tsz\t" << geom.v0.size();
  for (double x : geom.v0) out << '\t' << x;
  out << "\n";
  // centroidQuad is printed only along with a centroid; coordinates set there alone do not appear
  // in the text.
  if (!geom.centroid.empty()) {
    out << "centroid\tsz\t" << geom.centroid.size() << "\n";
    for (double x : geom.centroid) out << x << '\t';
    out << "\n";
    out << "centroidQuad\n" << geom.centroidQuad << "\n";
  }
  out << "grad_dX_dAlpha\n";
  writeArray2Text(out, geom.grad_dX_dAlpha);
  out << "\n";
  out << "grad_dAlpha_dX\n";
  writeArray2Text(out, geom.grad_dAlpha_dX);
  out << "\n";
  out << "sdX2sdAlpha\n" << geom.sdX2sdAlpha.size() << "\n";
  for (const std::vector<double>& row : geom.sdX2sdAlpha) {
    writeVectorText(out, row);
    out << "\n";
  }
  out << "sdx4Facets\tsz\t" << geom.sdx4Facets.size() << "\n";
  for (const auto& entry : geom.sdx4Facets) {
    out << "id\t" << entry.first << "\t*dx\n";
    writeVectorText(out, entry.second);
    const auto m = geom.facetMeasure.find(entry.first);
    // Vectors and measures live in separate maps, so a vector added through facetVector may have
    // no measure; it is printed as 0 without creating an entry.
    out << "\t" << (m == geom.facetMeasure.end() ? 0.0 : m->second) << "\n";
  }
  out << "facetIndex2ID\tsz\t" << geom.facetIndex2ID.size();
  for (std::int64_t id : geom.facetIndex2ID) out << '\t' << id;
  out << "\n";
  out << "}\n";
  return out;
}

// ---- C2CInfo ----

void C2CInfo::classify() {
  // Starts from the untabulated state, so the early returns below leave a consistent result. An
  // empty list of base facet indices counts as valid.
  extrusionSideType = 3;
  extrusionSideIndex = -1;
  extrusionSideCount = -1;
  baseFacetIndicesValid = true;
  for (int index : f2cfIndicesBase)
    if (index < 0) baseFacetIndicesValid = false;
  sideTypesValid = true;
  for (const auto& entry : f2cf_side4Extr)
    if (entry.second == 3) {
      sideTypesValid = false;
      return;
    }
  if (f2cf_side4Extr.empty()) {
    // No directions at all is a usable case: the count becomes 0 instead of -1, while the type
    // stays 3 and the index -1.
    extrusionSideCount = 0;
    return;
  }
  int before = 0;
  bool found = false;
  for (const auto& entry : f2cf_side4Extr) {
    const int type = entry.second;
    // Sides {0: 1, 1: 1, 2: 0} give index 2, type 0 and count 2. If several directions are of type
    // 0 or 2, the last one wins and the count still covers only the other entries before it: {0:
    // 0, 1: 1, 2: 2} gives index 2, type 2 and count 1.
    if (type == 0 || type == 2) {
      extrusionSideIndex = entry.first;
      extrusionSideType = type;
      extrusionSideCount = before;
      found = true;
    } else {
      if (type != 1) sideTypesValid = false;
      ++before;
    }
  }
  if (!found) {
    extrusionSideType = 3;
    extrusionSideIndex = -1;
    extrusionSideCount = -1;
  }
}

// The extrusion side fields keep their last values, so they mean something only after the next
// classify().
void C2CInfo::resetFlags() {
  baseFacetIndicesValid = false;
  sideTypesValid = false;
}

std::ostream& operator<<(std::ostream& out, const C2CInfo& info) {
  out << "f2cfIndicesBase\n";
  for (int index : info.f2cfIndicesBase) out << index << '\t';
  out << "\ncellT\t" << "baseCT\t" << info.baseCT << '\n';
  out << "extrusionCT\n";
  for (const auto& entry : info.extrusionCT)
    out << "gExtInd\t" << entry.first << "\ttype\t" << entry.second << '\n';
  out << '\n';
  out << "f2cf_side4Extr\n";
  for (const auto& entry : info.f2cf_side4Extr)
    out << "gExtInd\t" << entry.first << "\textType\t" << entry.second << '\n';
  return out;
}

}  // namespace qb
