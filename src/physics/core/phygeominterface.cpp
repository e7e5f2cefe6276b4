/*
 * Computes the geometry of simplex mesh cells in levels (Jacobian data up to 3, facet normals at
 * 4) and sums up elements made of several cells: vertices, centroid, bounding box, spans and
 * measure. A CellGeom handle finds its owner through the installed look-up, lets the owner
 * compute, then adopts the owner's property, so handles on one cell share a result.
 * PhyGeomProp::setFromCells drives those handles and must run before the coordinate conversions
 * and derivative scalings, which read its centroid, span and dxdX. Storage of gone cells and
 * elements is handed on through a pool and a store emptied between runs. The rest places points on
 * cells: lattices, quadrature points and transfers between cells.
 */
#include "physics/core/phygeominterface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "config/coordmanager.h"
#include "mesh/sdgcell.h"
#include "numerics/phybasis.h"
#include "numerics/phyprecompute.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phypatch.h"
#include "physics/core/ptcoords.h"

namespace qb {

// The sdxn of a facet form refers to the local frame, so hasLocalCoord must be set before this is
// called; an index outside the facet forms stops the run.
double PhyGeomInterface::getSdxn(int i) const {
  if (!hasLocalCoord) QB_FATAL("local coordinate is not set, cannot generate sdxn\n");
  QB_CHECK(i >= 0 && i < static_cast<int>(facet_dForms.size()),
           "facet form " + std::to_string(i) + " does not exist\n");
  return facet_dForms[static_cast<std::size_t>(i)].getSdxn();
}

// Two separate counts: n sizes the match flags and the scale factors together, m sizes the facet
// forms. Negatives are refused first because the cast would turn -1 into a huge size.
void PhyGeomInterface::resizeFacets(int n, int m) {
  QB_CHECK(n >= 0 && m >= 0, "negative facet count for a geometry interface\n");
  facet_perfectMatch2IntCell.resize(static_cast<std::size_t>(n), false);
  facet_scaleFromFacet2IntCellsdx.resize(static_cast<std::size_t>(n), 0.0);
  facet_dForms.resize(static_cast<std::size_t>(m));
}

// Empties the local frame but sets its storage aside for reclaimLocalFrameStorage instead of
// freeing it. Each kept slot holds one block; when it is already filled, the current frame's
// values are just dropped.
void PhyGeomInterface::dropLocalFrame() {
  if (!localCoordBasis.empty()) {
    if (keptFrameBasis_.empty()) localCoordBasis.swap(keptFrameBasis_);
    localCoordBasis.clear();
  }
  if (localCoordRotation.extent(0) != 0) {
    // The kept array first takes a share of the same block, so the free on the next statement
    // releases one reference and not the data. The reverse order would lose the block.
    if (keptFrameRotation_.extent(0) == 0) keptFrameRotation_.reference(localCoordRotation);
    localCoordRotation.free();
  }
}

// The counterpart of dropLocalFrame: brings the set-aside storage back when the frame is empty and
// leaves a frame in use alone. The values that come back are those of the dropped frame, so they
// must be rewritten before they are read.
void PhyGeomInterface::reclaimLocalFrameStorage() {
  if (localCoordBasis.empty() && !keptFrameBasis_.empty()) localCoordBasis.swap(keptFrameBasis_);
  if (localCoordRotation.extent(0) == 0 && keptFrameRotation_.extent(0) != 0) {
    localCoordRotation.reference(keptFrameRotation_);
    keptFrameRotation_.free();
  }
}

std::ostream& operator<<(std::ostream& out, const PhyGeomInterface& geom) {
  out << "localCoordSameAsGlobal\t" << geom.localCoordSameAsGlobal << "\t"
      << "hasLocalCoord\t" << geom.hasLocalCoord << "\t"
      << "omega2Alpha\t" << geom.omega2Alpha << "\n";
  out << "picFInfo\t" << geom.picFInfo.flags << "\n";
  out << "facet_perfectMatch2IntCell\n" << geom.facet_perfectMatch2IntCell << "\n";
  out << "facet_scaleFromFacet2IntCellsdx\n" << geom.facet_scaleFromFacet2IntCellsdx << "\n";
  out << "facet_dForms\n" << "\nsz\t" << geom.facet_dForms.size() << "\n";
  for (const PhyFacetForm& form : geom.facet_dForms) out << form << "\n";
  out << "\n";
  out << "localCoordBasis\n" << geom.localCoordBasis << "\n";
  return out;
}

}  // namespace qb

// ---- the physics cell's geometry handle ----

namespace qb {

namespace {

// Null until setPhysicsCellGeomLookup is called; until then physicsCellGeomOf stops the run, and
// with it every CellGeom operation that goes through the owner.
PhysicsCellGeomLookup gPhysicsCellGeomLookup = nullptr;

void resetPhysicsCellGeomLookup() { gPhysicsCellGeomLookup = nullptr; }

// Installed once per process by the physics cell's library.
const StateResetRegistrar kPhysicsCellGeomLookupReset("physics cell geometry look-up",
                                                      StateScope::PerProcess,
                                                      &resetPhysicsCellGeomLookup);

// The vertex coordinate lists a cell geometry is set from, per thread and vertex count (a simplex
// of a 3-D space-time has five vertices; anything larger shares the last list).
std::vector<std::vector<double>>& keptVertexRows(int count) {
  constexpr int kLists = 6;
  // The reference handed out is the thread's own list, so the next call with the same count on
  // this thread returns the same rows to be overwritten. Counts of 5 and more all end at index 5.
  thread_local std::vector<std::vector<double>> lists[kLists];
  return lists[std::clamp(count, 0, kLists - 1)];
}

const char* const kFacetOrderWarning =
    "ordering of facets does not correspond to ordering of facets based on vertex index removed\n"
    "It is suggested that geometry code returns facets in the same order that their missing "
    "vertices is given\n"
    "This warning can be commented out after the code is verified to work correctly\n";

} // namespace

void setPhysicsCellGeomLookup(PhysicsCellGeomLookup lookup) { gPhysicsCellGeomLookup = lookup; }

// Finds the one CellGeom that owns a mesh cell's geometry. A null cell, a look-up that is not
// installed and a cell without a physics cell each stop the run, so callers need not test the
// result.
CellGeom& physicsCellGeomOf(const newMesh::CellH& cell) {
  QB_CHECK(!cell.IsNull(), "the geometry of a null mesh cell was asked for\n");
  if (gPhysicsCellGeomLookup == nullptr)
    QB_FATAL("the physics cell of a mesh cell is not available\n");
  CellGeom* geom = gPhysicsCellGeomLookup(cell);
  if (geom == nullptr)
    QB_FATAL("mesh cell " + std::to_string(cell.GetID()) + " has no physics cell\n");
  return *geom;
}

// ---- CellGeom operations that reach the mesh ----

bool CellGeom::computeGeometry(QuadPointCrd& localPoint, std::vector<double>& globalPoint,
                               int level, bool evaluatePoint, const newMesh::CellH& facet) {
  // Works upwards in levels: get a property, give it vertices if it has none, compute up to level
  // 3, then build the facet normals for level 4. False means that the vertices or the lower levels
  // were refused; the level-4 mark is then not set.
  isConstantJacobian = true;
  bool taken = false;
  if (geomPropPtr == nullptr) {
    // From the run's pool when a gone cell left one: it still has that cell's shape, and its
    // vertices are set below as a new one's are.
    QB_CHECK(!ch.IsNull(), "the geometry of a null mesh cell was asked for\n");
    // m_owned holds the geometry's lifetime while geomPropPtr is the pointer that the rest of the
    // code reads. The flag taken forces the vertices to be set below, since a pooled geometry may
    // already report a coordinate dimension.
    m_owned = intCellStoragePool().takeCellGeometry(ch.GetDimension());
    geomPropPtr = m_owned.get();
    taken = true;
  }
  gCellGeomProp& g = *geomPropPtr;
  // Passing a facet asks for normals even at a low level: level 2 with a non-null facet gives
  // needed = 3 and then runs the level-4 block.
  const bool wantNormals = level >= 4 || !facet.IsNull();
  // The normals are built from the inverse Jacobian.
  const int needed = wantNormals ? std::max(level, 3) : level;
  // A property that already has coordinates keeps them; the mesh is read when the property is new
  // here or still without a coordinate dimension.
  if (taken || g.getCrdDim() == 0) {
    QB_CHECK(!ch.IsNull(), "the geometry of a null mesh cell was asked for\n");
    // Kept from call to call, one list per vertex count: cells of different sizes in turn would
    // otherwise cut the list and regrow its rows.
    std::vector<std::vector<double>>& vertices = keptVertexRows(ch.GetDimension() + 1);
    collectCellVertexCoords(ch, vertices);
    if (vertices.empty()) QB_FATAL("verts empty\n");
    if (!g.setFromVertices(vertices, std::min(needed, 3))) return false;
  }
  // The property itself computes no further than level 3. Level 4 needs the mesh's facet
  // numbering, so it is built here.
  if (!g.computeGeometry(std::min(needed, 3))) return false;

  if (wantNormals && g.gccl < 4) {
    const int d = g.getCellDim();
    const int c = g.getCrdDim();
    thread_local std::vector<newMesh::CellH> vertices;
    ch.GetVertices(vertices);
    QB_CHECK(static_cast<int>(vertices.size()) == d + 1,
             "the cell's vertex count does not match its geometry\n");
    g.clearFacets();
    // Filled with -1 so that a facet index not reached by the loop below stays recognisable.
    g.facetIndex2ID.assign(static_cast<std::size_t>(d + 1), -1);
    thread_local std::vector<std::int64_t> key;
    key.assign(static_cast<std::size_t>(d + 1), 0);
    // Records for vertex i the cell's index of the facet opposite it, because the normal formulas
    // go by vertex while the results are stored by facet index. A point cell (d = 0) has no facets
    // and skips this.
    for (int i = 0; d > 0 && i <= d; ++i) {
      const newMesh::CellH opposite = ch.GetOppositeFacet(vertices[static_cast<std::size_t>(i)]);
      const int k = ch.GetFacetIndex(opposite);
      QB_CHECK(k >= 0 && k <= d, "a vertex of the cell has no opposite facet in it\n");
      key[static_cast<std::size_t>(i)] = k;
      g.facetIndex2ID[static_cast<std::size_t>(k)] = opposite.GetID();
      // The normals still follow the vertices; only the order differs.
      if (opposite != ch.GetFacet(i)) waitForKeys(kFacetOrderWarning);
    }
    if (d > 0) {
      // Local coordinate b - 1 is 1 at vertex b and 0 on the facet opposite it, so its gradient
      // points inwards and the outward vector is -w times it. The gradients of all vertices sum to
      // zero, which gives facet0 as the plain sum. For the triangle (0,0), (1,0), (0,1) with w = 1
      // the vectors are (-1,0) and (0,-1), and facet0 is (1,1).
      const double w = g.omega2Alpha;
      // This reference stays in use while facetVector is called for the other facets, so fetching
      // or creating an entry must not move the earlier ones.
      std::vector<double>& facet0 = g.facetVector(key[0]);
      facet0.assign(static_cast<std::size_t>(c), 0.0);
      for (int b = 1; b <= d; ++b) {
        std::vector<double>& n = g.facetVector(key[static_cast<std::size_t>(b)]);
        n.resize(static_cast<std::size_t>(c));
        for (int j = 0; j < c; ++j) {
          const double wg = w * g.grad_dAlpha_dX(b - 1, j);
          n[static_cast<std::size_t>(j)] = -wg;
          facet0[static_cast<std::size_t>(j)] += wg;
        }
      }
      // The vectors carry the facet's size in their length, so the measure is their norm: 1, 1 and
      // the square root of 2 for that triangle. This has to follow the loop above, since facet0 is
      // complete only after its last pass.
      for (const auto& entry : g.sdx4Facets) {
        double s = 0.0;
        for (double x : entry.second) s += x * x;
        g.facetMeasureOf(entry.first) = std::sqrt(s);
      }
    }
    // Set last, so that a stop or an early return on the way does not leave the property marked as
    // having normals.
    g.gccl = 4;
  }
  // Without evaluatePoint neither point argument is touched, which is why callers that want only
  // the geometry pass empty ones.
  if (evaluatePoint) g.localPointToGlobal(localPoint, globalPoint);
  return true;
}

// Computes on the cell's owner and then shares the owner's property. It adopts even when the
// computation returned false, so the caller must look at the result before using the geometry.
bool CellGeom::compute(QuadPointCrd& localPoint, std::vector<double>& globalPoint, int level,
                       bool evaluatePoint, const newMesh::CellH& facet) {
  isConstantJacobian = true;
  CellGeom& owner = physicsCellGeomOf(ch);
  owner.ch = ch;
  const bool ok = owner.computeGeometry(localPoint, globalPoint, level, evaluatePoint, facet);
  adopt(owner);
  return ok;
}

// Brings the geometry of a cell to at least the given level and returns the level its property
// then reports. The handle may be pointed at another cell this way; its former cell is replaced.
int CellGeom::ensureLevel(const newMesh::CellH& cell, int level) {
  // Only the property of the cell asked for answers at once.
  if (!ch.IsNull() && ch == cell && geomPropPtr != nullptr && geomPropPtr->gccl >= level)
    return geomPropPtr->gccl;
  isConstantJacobian = true;
  ch = cell;
  CellGeom& owner = physicsCellGeomOf(ch);
  owner.ch = ch;
  QuadPointCrd noPoint;
  std::vector<double> noGlobal;
  owner.computeGeometry(noPoint, noGlobal, level, false, newMesh::CellH());
  adopt(owner);
  return geomPropPtr->gccl;
}

// The conversion runs on the owner, so a Jacobian computed for it stays there for later handles;
// adopt then makes it readable through this one too.
void CellGeom::globalToQuadCrd(const std::vector<double>& X, QuadPointCrd& quadCrd) {
  isConstantJacobian = true;
  CellGeom& owner = physicsCellGeomOf(ch);
  owner.ch = ch;
  owner.ownGlobalToQuadCrd(X, quadCrd);
  adopt(owner);
}

// Converting a global point back needs level 2 or more. When the property is missing or lower,
// level 2 is computed first, without facets and without evaluating a point.
void CellGeom::ownGlobalToQuadCrd(const std::vector<double>& X, QuadPointCrd& quadCrd) {
  if (!ch.IsNull() && geomPropPtr != nullptr && geomPropPtr->gccl > 1) {
    geomPropPtr->globalToLocalPoint(X, quadCrd);
    return;
  }
  if (!isConstantJacobian)
    QB_FATAL("Need to update this function, as X to quad not implemented, need to update this!");
  QuadPointCrd noPoint;
  std::vector<double> noGlobal;
  computeGeometry(noPoint, noGlobal, 2, false, newMesh::CellH());
  geomPropPtr->globalToLocalPoint(X, quadCrd);
}

std::ostream& operator<<(std::ostream& out, const CellGeom& geom) {
  out << "ch\t" << geom.ch.GetID() << "\tisConstantJacobian\t" << geom.isConstantJacobian
      << "\tmustDELETEgeomPropPtr\t" << geom.mustDELETEgeomPropPtr() << "\tgeomPropPtr\t"
      << static_cast<const void*>(geom.geomPropPtr) << "\t";
  if (geom.geomPropPtr != nullptr) out << "\n" << *geom.geomPropPtr;
  out << "\n";
  return out;
}

// ---- mesh coordinates ----

void getVertexSpacetimeCrd(const newMesh::VertexH& vertex, std::vector<double>& crd) {
  // Four entries are enough: at most three space coordinates, which the called overload checks,
  // and the time.
  double fixed[4];
  const int count = getVertexSpacetimeCrd(vertex, fixed);
  crd.assign(fixed, fixed + count);
}

// Writes the space coordinates followed directly by the time and returns how many entries that
// makes; crd must have room for spaceDim + 1 values. In two space dimensions the position (1, 2,
// 0, 5) becomes (1, 2, 5) and the result is 3.
int getVertexSpacetimeCrd(const newMesh::VertexH& vertex, double* crd) {
  QB_CHECK(!vertex.IsNull(), "the coordinates of a null vertex were asked for\n");
  const int n = currentCoordinateFacts().spaceDim;
  QB_CHECK(n >= 1 && n <= 3, "the run's space dimension is not known\n");
  // x, y, z, t as VertexH::GetPosition gives them (missing entries 0), read in place.
  const std::vector<double>& position = vertex.get()->position;
  auto entry = [&position](std::size_t i) { return i < position.size() ? position[i] : 0.0; };
  for (int i = 0; i < n; ++i) crd[i] = entry(static_cast<std::size_t>(i));
  // Time sits at index 3 of the stored position whatever the space dimension is, so unused space
  // entries are skipped here rather than copied.
  crd[n] = entry(3);
  return n + 1;
}

int collectCellVertexCoords(const newMesh::CellH& cell,
                            std::vector<std::vector<double>>& crds) {
  // Kept from call to call: a caller that keeps crds collects without allocating.
  thread_local std::vector<newMesh::CellH> vertices;
  cell.GetVertices(vertices);
  crds.resize(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i)
    getVertexSpacetimeCrd(newMesh::VertexH(vertices[i]), crds[i]);
  return static_cast<int>(vertices.size());
}

int getCellDimension(const newMesh::CellH& cell) { return cell.GetDimension(); }

// The equal weight 1 / (d + 1) belongs to each of the d + 1 vertices, but d values are stored
// because the first vertex's weight follows from the others: a triangle gets (1/3, 1/3).
void getCentroidAlpha(const newMesh::CellH& cell, std::vector<double>& alpha) {
  const int d = cell.GetDimension();
  alpha.assign(static_cast<std::size_t>(d), 1.0 / (d + 1));
}

// Rewrites local coordinates by way of one weight per vertex: entry j of vertexMap tells which
// vertex of cellB the source's vertex j is. For an edge in a triangle with map (2, 0) and alpha
// 0.25, the weights 0.75 and 0.25 go to vertices 2 and 0, vertex 1 keeps 0, and beta is (0, 0.75).
void transferLocalCrd(const newMesh::CellH& /*cellA*/, const newMesh::CellH& cellB,
                      const std::vector<int>& vertexMap, const std::vector<double>& alpha,
                      std::vector<double>& beta) {
  const int k = static_cast<int>(vertexMap.size());
  QB_CHECK(k >= 1, "a local coordinate transfer needs a vertex map\n");
  QB_CHECK(static_cast<int>(alpha.size()) >= k - 1,
           "a local coordinate transfer has fewer coordinates than the vertex map asks\n");
  // A target of the same dimension has as many vertices as the map; otherwise the source is taken
  // as a facet of cellB, which has one vertex more. That extra vertex keeps weight 0.
  const int n = cellB.GetDimension() == k - 1 ? k : k + 1;
  // Per point of every block: kept storage, no allocation.
  thread_local std::vector<double> bary;
  bary.assign(static_cast<std::size_t>(n), 0.0);
  // The first vertex's weight is not stored in alpha; it is what the others leave of 1.
  double rest = 1.0;
  for (int j = 0; j + 1 < k; ++j) rest -= alpha[static_cast<std::size_t>(j)];
  for (int j = 0; j < k; ++j) {
    const int to = vertexMap[static_cast<std::size_t>(j)];
    QB_CHECK(to >= 0 && to < n, "a vertex map entry lies outside the target cell\n");
    bary[static_cast<std::size_t>(to)] = j == 0 ? rest : alpha[static_cast<std::size_t>(j - 1)];
  }
  // The weight of vertex 0 is dropped again as the implied one. All of alpha has been read by now,
  // so beta may be the same vector as alpha.
  beta.assign(bary.begin() + 1, bary.end());
}

// ---- point sets on reference simplices ----

int getLatticePoints(std::vector<std::vector<double>>& points, int n, int p) {
  QB_CHECK(n >= 0 && p >= 0, "lattice points need a dimension and an order of at least 0\n");
  // Order 0 has no lattice spacing to divide by and gives the centroid as its single point. This
  // test comes before the one for n = 0, where the single point has no coordinates.
  if (p == 0) {
    points.assign(1, std::vector<double>(static_cast<std::size_t>(n), 1.0 / (n + 1)));
    return 1;
  }
  if (n == 0) {
    points.assign(1, std::vector<double>());
    return 1;
  }
  // The powers of each monomial up to order p, divided by p, serve as a lattice point: with p = 2
  // the powers (1, 1) give (0.5, 0.5). The points thus come in the order of the basis's monomials.
  const PhyBasis basis(n, NATURALPOLY, p, 0, 0);
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  basis.getMonomialPowers(powers);
  const int count = powers.extent(0);
  points.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::vector<double>& point = points[static_cast<std::size_t>(i)];
    point.resize(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
      point[static_cast<std::size_t>(j)] = static_cast<double>(powers(i)(j + 1)) / p;
  }
  return count;
}

// Writes just the alphaB part of each point; other parts of points already in the list are left as
// they were.
int getCellLatticePoints(const newMesh::CellH& cell, std::vector<QuadPointCrd>& points, int p) {
  std::vector<std::vector<double>> lattice;
  const int count = getLatticePoints(lattice, cell.GetDimension(), p);
  points.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    points[static_cast<std::size_t>(i)].alphaB = lattice[static_cast<std::size_t>(i)];
  return count;
}

// Copies one row of the precomputed rule for the cell's dimension. Order and point number are each
// reduced to a single integer first, and alpha takes the width of the rule's rows.
void getPrecomputedQuadAlpha(const newMesh::CellH& cell, const PhyAlphaBeta& order,
                             const PhyAlphaBeta& number, std::vector<double>& alpha) {
  const PhyPreCompute* tables = runPreCompute();
  if (tables == nullptr) QB_FATAL("the run's precomputed quadrature tables are not available\n");
  const int d = cell.GetDimension();
  const int o = getSingleAlphaBase(order);
  const int q = getSingleAlphaBase(number);
  const PointRowTable& rule = tables->integrationPoints(d, o);
  QB_CHECK(q >= 0 && q < rule.numRows, "quadrature point " + std::to_string(q) +
                                           " is not in the rule of order " + std::to_string(o) +
                                           "\n");
  const double* row = rule.rowData(q);
  alpha.assign(row, row + rule.width);
}

// ---- small helpers ----

void setSingleInt(std::vector<int>& values, int value) { values.assign(1, value); }

}  // namespace qb

// ---- the geometry summary of an element ----

namespace qb {

namespace {

// A span below this is taken as no extent (a slab whose vertices share one time, say).
constexpr double kSmallestSpan = 10 * std::numeric_limits<double>::min();

const char* const kNotTopDimensional =
    "A non-topdimensional cell is used with Cartesian coordinate\n";

// Adds (or folds) the coordinates of one vertex into the running sums and box.
void addToSum(std::vector<double>& sum, const std::vector<double>& x, std::size_t u) {
  for (std::size_t i = 0; i < u; ++i) sum[i] += x[i];
}
void foldIntoBox(std::vector<double>& lo, std::vector<double>& hi, const std::vector<double>& x,
                 std::size_t u) {
  for (std::size_t i = 0; i < u; ++i) {
    lo[i] = std::min(lo[i], x[i]);
    hi[i] = std::max(hi[i], x[i]);
  }
}

// What the records of gone elements leave for the next ones: vertex entries (a map node with its
// coordinate list) and sets of the other lists. Per-run state; see keptElementGeometryVertices.
using VertexMap = std::map<std::int64_t, std::vector<double>>;

// The lists of one gone record, kept and passed on as a set. A new list in PhyGeomProp that should
// be reused has to be added here, in the destructor and in setFromCells.
struct ElementGeometryLists {
  std::vector<double> centroid, minCoord, maxCoord, span, dxdX, maxSpanGroups, alphaB;
  std::vector<int> betaKeys;
};

struct ElementGeometryStore {
  std::vector<VertexMap::node_type> vertices;
  std::vector<ElementGeometryLists> lists;
};

// The bounds guard against a run that releases far more than it takes: past them a gone record's
// storage is freed.
constexpr std::size_t kMaxKeptVertices = 16384;
constexpr std::size_t kMaxKeptLists = 4096;

ElementGeometryStore gElementGeometryStore;

// Destroyed before the store (made after it): records freed after that free their storage.
bool gElementGeometryStoreAlive = false;
const KeptStorageLife kElementGeometryStoreLife(gElementGeometryStoreAlive);

// Swapping with empty temporaries gives the memory back; clear() would keep the capacity into the
// next run.
void resetElementGeometryStore() {
  decltype(gElementGeometryStore.vertices)().swap(gElementGeometryStore.vertices);
  decltype(gElementGeometryStore.lists)().swap(gElementGeometryStore.lists);
}

const StateResetRegistrar kElementGeometryStoreReset("element geometry storage",
                                                     StateScope::PerRun,
                                                     &resetElementGeometryStore);

// Both conditions matter: the first guards records destroyed after the store at process exit, the
// second ties reuse to the same switch as the cell storage pool.
bool elementGeometryStoreInUse() {
  return gElementGeometryStoreAlive && intCellStoragePool().enabled();
}

// The entry of vertex id, made from a kept entry when there is one (its list is overwritten).
std::vector<double>& vertexEntry(VertexMap& vertices, std::int64_t id) {
  // The lower bound serves twice, as the test for an existing entry and as the insertion hint, so
  // a new vertex costs one search.
  const VertexMap::iterator at = vertices.lower_bound(id);
  if (at != vertices.end() && at->first == id) return at->second;
  std::vector<VertexMap::node_type>& kept = gElementGeometryStore.vertices;
  if (kept.empty() || !elementGeometryStoreInUse())
    return vertices.emplace_hint(at, id, std::vector<double>())->second;
  // An extracted node can be given a new key and put into another map without allocating. It still
  // holds the former vertex's coordinates, so the caller must overwrite the list.
  VertexMap::node_type node = std::move(kept.back());
  kept.pop_back();
  node.key() = id;
  return vertices.insert(at, std::move(node))->second;
}

// Emptied lists keep their blocks; a list is taken only by a record that holds none (a swap, so
// the record's empty lists go back in their place).
void takeList(std::vector<double>& own, std::vector<double>& kept) {
  // Capacity and not emptiness is tested: a record that once had a block keeps using it, even when
  // the list is empty at present.
  if (own.capacity() != 0) return;
  kept.clear();
  own.swap(kept);
}

} // namespace

std::size_t keptElementGeometryVertices() { return gElementGeometryStore.vertices.size(); }
std::size_t keptElementGeometryLists() { return gElementGeometryStore.lists.size(); }

// Passes the record's storage to the store instead of freeing it. Vertex nodes beyond the bound
// stay in the map and are freed with it.
PhyGeomProp::~PhyGeomProp() {
  if (!elementGeometryStoreInUse()) return;
  ElementGeometryStore& store = gElementGeometryStore;
  while (!e_vertices.empty() && store.vertices.size() < kMaxKeptVertices)
    store.vertices.push_back(e_vertices.extract(e_vertices.begin()));
  // The capacity of centroid stands for the whole set of lists, here and in setFromCells: without
  // it the record is taken to have nothing worth keeping.
  if (centroid.capacity() == 0 || store.lists.size() >= kMaxKeptLists) return;
  ElementGeometryLists lists;
  lists.centroid.swap(centroid);
  lists.minCoord.swap(minCoord);
  lists.maxCoord.swap(maxCoord);
  lists.span.swap(span);
  lists.dxdX.swap(dxdX);
  lists.maxSpanGroups.swap(maxSpanGroups);
  lists.alphaB.swap(centroidQuad.alphaB);
  lists.betaKeys.swap(betaKeys);
  store.lists.push_back(std::move(lists));
}

// Enters a cell's vertices in the record and folds them into the running sum and box; returns the
// vertex count for the later division. A vertex shared by two cells has one entry in e_vertices
// but is added to the sum once per cell.
int PhyGeomProp::addCellVertices(const newMesh::CellH& cell, bool centroidFlag, bool minMaxFlag) {
  QB_CHECK(!cell.IsNull(), "the vertices of a null mesh cell were asked for\n");
  // Both lists are kept from call to call (each is rewritten in full before it is read).
  thread_local std::vector<newMesh::CellH> vertices;
  cell.GetVertices(vertices);
  const int n = static_cast<int>(vertices.size());
  if (n == 0) return 0;
  // The cell's coordinate lists, in its vertex order.
  thread_local std::vector<const std::vector<double>*> crds;
  crds.assign(vertices.size(), nullptr);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    std::vector<double>& crd = vertexEntry(e_vertices, vertices[i].GetID());
    getVertexSpacetimeCrd(newMesh::VertexH(vertices[i]), crd);
    // The address stays valid while further vertices are inserted, since a std::map does not move
    // its entries.
    crds[i] = &crd;
  }
  const std::size_t u = e_vertices.begin()->second.size();
  if (centroidFlag) {
    std::size_t from = 0;
    // An empty centroid marks the first cell. It is then started from vertex 0, and the sum
    // continues at vertex 1 so that this vertex is not counted twice.
    if (centroid.empty()) {
      centroid = *crds[0];
      from = 1;
    }
    for (std::size_t i = from; i < crds.size(); ++i) addToSum(centroid, *crds[i], u);
  }
  if (minMaxFlag) {
    std::size_t from = 0;
    if (minCoord.empty()) {
      minCoord = *crds[0];
      maxCoord = *crds[0];
      from = 1;
    }
    for (std::size_t i = from; i < crds.size(); ++i) foldIntoBox(minCoord, maxCoord, *crds[i], u);
  }
  return n;
}

// Builds the summary in a fixed order: take storage, gather vertices and measures over all cells,
// divide, then derive spans and scale factors. The dimensions and the centroid's local coordinates
// come from the first cell, so the cells are taken to share its dimension.
void PhyGeomProp::setFromCells(const std::vector<newMesh::CellH>& cells, bool centroidFlag,
                               bool minMaxFlag, bool spanFlag) {
  // Everything below is read from the first cell.
  QB_CHECK(!cells.empty(), "the geometry of an element without cells was asked for\n");
  // Spans are box differences, so asking for them switches the box on.
  if (spanFlag) minMaxFlag = true;
  // A record that has never been set takes the lists of a gone one.
  std::vector<ElementGeometryLists>& kept = gElementGeometryStore.lists;
  if (centroid.capacity() == 0 && !kept.empty() && elementGeometryStoreInUse()) {
    ElementGeometryLists& lists = kept.back();
    takeList(centroid, lists.centroid);
    takeList(minCoord, lists.minCoord);
    takeList(maxCoord, lists.maxCoord);
    takeList(span, lists.span);
    takeList(dxdX, lists.dxdX);
    takeList(maxSpanGroups, lists.maxSpanGroups);
    takeList(centroidQuad.alphaB, lists.alphaB);
    if (betaKeys.capacity() == 0) {
      lists.betaKeys.clear();
      betaKeys.swap(lists.betaKeys);
    }
    kept.pop_back();
  }
  cellMeasure = 0.0;
  int numVertices = 0;
  for (const newMesh::CellH& cell : cells) {
    numVertices += addCellVertices(cell, centroidFlag, minMaxFlag);
    CellGeom geom;
    geom.ensureLevel(cell, 2);
    // Adds the raw factors; the one division below by the factorial of the dimension turns their
    // sum into a measure. Two triangles with factor 1 each give 2 / 2! = 1.
    cellMeasure += geom.geomPropPtr->omega2Alpha;
  }
  const int firstDim = cells.front().GetDimension();
  cellMeasure /= factorial(firstDim);
  QB_CHECK(!e_vertices.empty(), "the cells of an element have no vertices\n");
  crdDim = static_cast<int>(e_vertices.begin()->second.size());

  // numVertices counts shared vertices once per cell, matching the sum. The cells [0,1] and [1,3]
  // give (0 + 1 + 1 + 3) / 4 = 1.25, not the mean 4/3 of the distinct vertices.
  if (centroidFlag)
    for (double& c : centroid) c /= numVertices;

  const CoordManager& manager = runCoordManager();
  if (spanFlag) {
    span.resize(minCoord.size());
    for (std::size_t i = 0; i < span.size(); ++i) {
      span[i] = maxCoord[i] - minCoord[i];
      // The spans are divided by later, in dxdX and in the local coordinates, so a direction
      // without extent gets 1 instead of 0. This must precede partMax, which then sees the
      // replaced values too.
      if (span[i] < kSmallestSpan) span[i] = 1.0;
    }
    manager.partMax(span, maxSpanGroups);
    dxdX.resize(static_cast<std::size_t>(crdDim));
    for (std::size_t i = 0; i < dxdX.size(); ++i)
      dxdX[i] = e_basisMode == scaledCartM ? 1.0 / span[i] : 1.0;
  }

  firstCell = cells.front();
  centroidQuad.alphaB.assign(static_cast<std::size_t>(firstDim), 1.0 / (firstDim + 1));
  betaKeys.clear();
  for (const auto& entry : centroidQuad.beta) betaKeys.push_back(entry.first);
  cellDim = firstDim;
  baseCellDim = firstDim;
  // With time among the coordinates one dimension of the cell is taken as the time direction.
  spaceCellDim = manager.hasTime ? cellDim - 1 : cellDim;
}

// Fills alphaB and then the beta entries with the coordinates of X in order, shifted by the
// centroid and divided by the span unless the basis is plain Cartesian. With centroid 2 and span
// 4, X = 3 becomes 0.25. The cell must have as many dimensions as X has coordinates.
void PhyGeomProp::globalToQuadCrd(const std::vector<double>& X, QuadPointCrd& q) const {
  if (static_cast<int>(X.size()) != crdDim) QB_FATAL("Coordinate sizes don't match\n");
  if (crdDim != centroidQuad.size()) QB_FATAL(kNotTopDimensional);
  const bool scaled = e_basisMode != cartM;
  auto local = [&](std::size_t i) { return scaled ? (X[i] - centroid[i]) / span[i] : X[i]; };
  // The shape of the template, reusing q's storage when it already has it.
  q.alphaB.resize(centroidQuad.alphaB.size());
  // Sizes are compared first because std::equal is given no end for the second range. With
  // matching keys the map is kept and its values alone are rewritten below.
  if (q.beta.size() != centroidQuad.beta.size() ||
      !std::equal(q.beta.begin(), q.beta.end(), centroidQuad.beta.begin(),
                  [](const auto& a, const auto& b) { return a.first == b.first; }))
    q.beta = centroidQuad.beta;
  q.flag = centroidQuad.flag;
  std::size_t i = 0;
  for (double& a : q.alphaB) a = local(i++);
  for (auto& entry : q.beta) entry.second = local(i++);
}

// The inverse of globalToQuadCrd, reading alphaB and beta in the same order: 0.25 with span 4 and
// centroid 2 gives 3 again. The order of both functions has to change together.
void PhyGeomProp::quadCrdToGlobal(const QuadPointCrd& q, std::vector<double>& X) const {
  if (q.size() != crdDim) QB_FATAL(kNotTopDimensional);
  X.resize(static_cast<std::size_t>(crdDim));
  const bool scaled = e_basisMode != cartM;
  std::size_t i = 0;
  auto put = [&](double local) {
    X[i] = scaled ? local * span[i] + centroid[i] : local;
    ++i;
  };
  for (double a : q.alphaB) put(a);
  for (const auto& entry : q.beta) put(entry.second);
}

// Splits X into scaled space and time parts by the coordinate manager's indices. Unlike
// globalToQuadCrd it scales whatever the basis mode is, so centroid and span must be set. It
// returns the time entry of the span, while the scaled time goes out through the argument, 0 when
// the run has no time.
double PhyGeomProp::scaledSpaceTime(const std::vector<double>& X, VECTOR& space,
                                    double& time) const {
  if (static_cast<int>(X.size()) != crdDim) {
    console() << X << "\n" << crdDim << "\n";
    QB_FATAL("The function should be updated\n");
  }
  const CoordManager& manager = runCoordManager();
  auto local = [&](int i) {
    const auto k = static_cast<std::size_t>(i);
    return (X[k] - centroid[k]) / span[k];
  };
  const std::vector<int>& spaceIndices =
      manager.parts[static_cast<std::size_t>(manager.spaceIndex)].indices;
  const int n = static_cast<int>(spaceIndices.size());
  if (static_cast<int>(space.size()) != n) space.resize(n);
  for (int k = 0; k < n; ++k) space(k) = local(spaceIndices[static_cast<std::size_t>(k)]);
  time = 0.0;
  if (manager.hasTime && manager.timeIndex >= 0)
    time = local(manager.parts[static_cast<std::size_t>(manager.timeIndex)].indices.at(0));
  return manager.getTimeOf(span);
}

double PhyGeomProp::getCentroidTime() const { return runCoordManager().getTimeOf(centroid); }

void PhyGeomProp::getCentroidSpace(std::vector<double>& space) const {
  const CoordManager& manager = runCoordManager();
  manager.getPart(manager.spaceIndex, centroid, space);
}

// The ratio is the smallest space span over the largest, so spans 1 and 4 give 0.25 and equal
// spans give 1. A direction without extent enters with its replacement span of 1.
double PhyGeomProp::getSpaceAspectRatio(double& smallest, double& largest) const {
  const CoordManager& manager = runCoordManager();
  smallest = std::numeric_limits<double>::max();
  largest = -std::numeric_limits<double>::max();
  for (int i : manager.parts[static_cast<std::size_t>(manager.spaceIndex)].indices) {
    const double s = span.at(static_cast<std::size_t>(i));
    smallest = std::min(smallest, s);
    largest = std::max(largest, s);
  }
  return smallest / largest;
}

// Applies the chain rule for one coordinate: a derivative of 8 in the scaled coordinate with span
// 4 becomes 8 * 0.25 = 2. A coordinate index outside the array gives a zero result of size n
// instead of a stop.
void PhyGeomProp::scaleFirstDerivatives(const VectorArray& first, int a, VECTOR& result,
                                        int n) const {
  if (static_cast<int>(result.size()) != n) result.resize(n);
  if (a < 0 || a >= first.extent(0)) {
    result = 0.0;
    return;
  }
  QB_DEBUG_CHECK(a < static_cast<int>(dxdX.size()), "no scale factor for the coordinate\n");
  const double f = dxdX[static_cast<std::size_t>(a)];
  const VECTOR& row = first(a);
  for (int i = 0; i < n; ++i) result(i) = row(i) * f;
}

void PhyGeomProp::scaleSecondDerivatives(const VectorArray2& second, int a, int b,
                                         VECTOR& result, int n) const {
  if (static_cast<int>(result.size()) != n) result.resize(n);
  if (a < 0 || a >= second.extent(0) || b < 0 || b >= second(a).extent(0)) {
    result = 0.0;
    return;
  }
  QB_DEBUG_CHECK(a < static_cast<int>(dxdX.size()) && b < static_cast<int>(dxdX.size()),
                 "no scale factor for the coordinate\n");
  // One factor for each differentiation, so a == b gives the square of the coordinate's factor:
  // 0.0625 for a span of 4.
  const double f = dxdX[static_cast<std::size_t>(a)] * dxdX[static_cast<std::size_t>(b)];
  const VECTOR& entry = second(a)(b);
  for (int i = 0; i < n; ++i) result(i) = entry(i) * f;
}

// Widens a time range by this element's vertices, so one range can be passed through many
// elements. Nothing changes in a run without time or when space is not the first coordinate part.
void PhyGeomProp::updatePatchTimeRange(PhyPatchTimeRange& range) const {
  const CoordManager& manager = runCoordManager();
  if (!manager.hasTime || manager.timeIndex < 0 || manager.spaceIndex != 0) return;
  for (const auto& entry : e_vertices) {
    const double t = manager.getTimeOf(entry.second);
    // The strict comparison keeps the position of the first vertex found at the latest time; later
    // ones at the same time do not replace it.
    if (t > range.maxTime) {
      range.maxTime = t;
      manager.getPart(manager.spaceIndex, entry.second, range.latestSpacePosition);
    }
    if (t < range.minTime) range.minTime = t;
  }
}

// Reads the space entry of the grouped spans, so the geometry must have been set with the span
// flag; on an empty list at() throws.
double PhyGeomInterface::getSpaceSize(const PhyGeomProp& geom) {
  const CoordManager& manager = runCoordManager();
  return geom.maxSpanGroups.at(static_cast<std::size_t>(manager.spaceIndex));
}

// The element's extent in time, taken from span and not from the vertex times: a slab whose
// vertices share one time reports the replacement value 1.
double PhyGeomInterface::getBaseTime(const PhyGeomProp& geom) {
  return runCoordManager().getTimeOf(geom.span);
}

std::ostream& operator<<(std::ostream& out, const PhyGeomProp& geom) {
  out << "e_basisMode\t" << geom.e_basisMode << "\tb_cartesianBasis\t" << geom.b_cartesianBasis
      << "\n";
  out << "e_vertices\t" << geom.e_vertices.size() << "\n";
  for (const auto& [id, crd] : geom.e_vertices) out << "vid\t" << id << "crd\n\t" << crd << "\n";
  out << "centroid\n" << geom.centroid << "\n";
  out << "minCoord\n" << geom.minCoord << "\n";
  out << "maxCoord\n" << geom.maxCoord << "\n";
  out << "span\n" << geom.span << "\n";
  out << "dxdX\n" << geom.dxdX << "\n";
  out << "maxSpanGroups\n" << geom.maxSpanGroups << "\n";
  return out;
}

}  // namespace qb
