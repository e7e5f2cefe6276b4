// The cell geometry handles on hand-built mesh complexes, with a fake physics cell per mesh cell
// that holds the owning handle.
#include "physics/core/phygeominterface.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/coordmanager.h"
#include "mesh/meshtestsupport.h"
#include "numerics/phyprecompute.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/ptcoords.h"
#include "physics/core/quadraturetables.h"
#include "physics/core/simplexcomplex.h"
#include "numerics/simplexvolumetest.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;
using newMesh::SDGCell;
using Points = std::vector<std::vector<double>>;

namespace {

// Everything a cell's geometry holds, printed to full precision, so that two geometries compare
// bit for bit.
std::string geometrySnapshot(const gCellGeomProp& g) {
  std::ostringstream out;
  out.precision(17);
  out << g.omega2Alpha << '|' << g.gccl << '|' << g.getCellDim() << '|' << g.getCrdDim() << '|';
  for (double x : g.v0) out << x << ',';
  for (int r = 0; r < g.grad_dX_dAlpha.rows(); ++r)
    for (int j = 0; j < g.grad_dX_dAlpha.columns(); ++j) out << g.grad_dX_dAlpha(r, j) << ',';
  if (g.gccl >= 2)
    for (int i = 0; i < g.grad_dAlpha_dX.rows(); ++i)
      for (int r = 0; r < g.grad_dAlpha_dX.columns(); ++r) out << g.grad_dAlpha_dX(i, r) << ',';
  for (const auto& [k, n] : g.sdx4Facets) {
    out << k << ':';
    for (double x : n) out << x << ',';
  }
  for (const auto& [k, m] : g.facetMeasure) out << k << '=' << m << ';';
  for (std::int64_t id : g.facetIndex2ID) out << id << ' ';
  out << g.centroid.size() << g.userValue;
  return out.str();
}

// ---- fakes: the physics cells' handles and the run's space dimension ----

std::map<SDGCell*, std::unique_ptr<CellGeom>>& physicsCells() { return qbtest::physicsCellGeoms(); }
int gLookups = 0;

CellGeom* fakeLookup(const CellH& cell) {
  ++gLookups;
  return qbtest::fakePhysicsCellGeom(cell);
}

int gSpaceDim = 1;
CoordinateFacts fakeFacts() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = gSpaceDim;
  return facts;
}

// A simplex with all its subcells, vertex i opposite facet i.
struct Simplex : qbtest::SimplexComplex {
  explicit Simplex(const Points& crds, std::int64_t firstId = 100)
      : SimplexComplex(crds, qbtest::wholeSimplex(static_cast<int>(crds.size())), firstId),
        top(topCells[0]) {}
  CellH cell() const { return CellH(top); }

  SDGCell* top;
};

Points randomPoints(std::mt19937& rng, int count, int dim) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Points p(count, std::vector<double>(dim));
  for (auto& x : p)
    for (auto& c : x) c = u(rng);
  return p;
}

class CellGeomTest : public ::testing::Test {
protected:
  void SetUp() override {
    gLookups = 0;
    gSpaceDim = 1;
    setPhysicsCellGeomLookup(&fakeLookup);
    setCoordinateFactsLookup(&fakeFacts);
  }
  void TearDown() override {
    setPhysicsCellGeomLookup(nullptr);
    setCoordinateFactsLookup(nullptr);
  }
};

} // namespace

// ---- levels ----

TEST_F(CellGeomTest, UnitTriangleNormalsAndLazyLevels) {
  Simplex t({{0, 0}, {1, 0}, {0, 1}}); // (x, t) in a run of one space dimension
  CellGeom handle;
  EXPECT_EQ(handle.ensureLevel(t.cell(), 2), 2);
  EXPECT_EQ(gLookups, 1);
  gCellGeomProp* shared = handle.geomPropPtr;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(handle.ensureLevel(t.cell(), 4), 4);
  EXPECT_EQ(gLookups, 2);
  EXPECT_EQ(handle.geomPropPtr, shared);

  // A lower request returns at once, without asking the physics cell.
  EXPECT_EQ(handle.ensureLevel(t.cell(), 2), 4);
  EXPECT_EQ(gLookups, 2);

  const gCellGeomProp& g = *shared;
  std::vector<std::vector<double>> byVertex(3);
  for (int i = 0; i < 3; ++i) {
    const CellH facet = t.cell().GetOppositeFacet(CellH(t.v[i]));
    const int k = t.cell().GetFacetIndex(facet);
    EXPECT_EQ(g.facetIndex2ID.at(k), facet.GetID());
    byVertex[i] = g.sdx4Facets.at(k);
  }
  EXPECT_EQ(byVertex[1], (std::vector<double>{-1, 0}));
  EXPECT_EQ(byVertex[2], (std::vector<double>{0, -1}));
  EXPECT_EQ(byVertex[0], (std::vector<double>{1, 1}));
  EXPECT_DOUBLE_EQ(g.facetMeasure.at(0), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(g.facetMeasure.at(1), 1.0);
  EXPECT_DOUBLE_EQ(g.facetMeasure.at(2), 1.0);

  // A second level-4 request changes nothing.
  const auto before = g.sdx4Facets;
  QuadPointCrd none;
  std::vector<double> X;
  EXPECT_TRUE(handle.compute(none, X, 4, false, CellH()));
  EXPECT_EQ(g.sdx4Facets, before);
  EXPECT_EQ(handle.geomPropPtr, shared);
}

// The outward normals of random triangles and tetrahedra sum to zero, and each is normal to its
// facet, points away from the opposite vertex and has length (d - 1)! times the facet's measure.
TEST_F(CellGeomTest, RandomSimplexNormalsAreOutwardAndBalanced) {
  std::mt19937 rng(2024);
  for (int d = 2; d <= 3; ++d)
    for (int trial = 0; trial < 6; ++trial) {
      gSpaceDim = d - 1;
      const Points crds = randomPoints(rng, d + 1, d);
      Simplex s(crds);
      CellGeom handle;
      ASSERT_EQ(handle.ensureLevel(s.cell(), 4), 4);
      const gCellGeomProp& g = *handle.geomPropPtr;
      std::vector<double> sum(d, 0.0);
      for (int i = 0; i <= d; ++i) {
        const int k = s.cell().GetFacetIndex(s.cell().GetOppositeFacet(CellH(s.v[i])));
        const std::vector<double>& n = g.sdx4Facets.at(k);
        Points facet;
        for (int j = 0; j <= d; ++j)
          if (j != i) facet.push_back(crds[j]);
        EXPECT_NEAR(g.facetMeasure.at(k),
                    qbtest::factorialOf(d - 1) * qbtest::simplexVolume(facet), 1e-9);
        double toward = 0.0;
        for (int r = 0; r < d; ++r) {
          sum[r] += n[r];
          toward += n[r] * (crds[i][r] - facet[0][r]);
        }
        EXPECT_LT(toward, 0.0);
        for (std::size_t j = 1; j < facet.size(); ++j) {
          double dot = 0.0;
          for (int r = 0; r < d; ++r) dot += n[r] * (facet[j][r] - facet[0][r]);
          EXPECT_NEAR(dot, 0.0, 1e-9);
        }
      }
      for (double x : sum) EXPECT_NEAR(x, 0.0, 1e-12);
    }
}

// A cell's geometry collects its vertices into lists kept from call to call: a triangle set up
// after a tetrahedron (fewer vertices, fewer coordinates each) gets, bit for bit, the geometry
// that the same triangle got before the tetrahedron.
TEST_F(CellGeomTest, ATriangleAfterATetrahedronGetsTheSameGeometryAsBefore) {
  const Points triangleCrds = {{0.25, 0.5}, {1.5, 0.75}, {0.5, 2.0}};
  std::string first;
  {
    gSpaceDim = 1;
    Simplex triangle(triangleCrds);
    CellGeom handle;
    ASSERT_EQ(handle.ensureLevel(triangle.cell(), 4), 4);
    first = geometrySnapshot(*handle.geomPropPtr);
    EXPECT_DOUBLE_EQ(handle.geomPropPtr->omega2Alpha, 1.25 * 1.5 - 0.25 * 0.25);
  }
  {
    gSpaceDim = 2;
    Simplex tetrahedron({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 300);
    CellGeom handle;
    ASSERT_EQ(handle.ensureLevel(tetrahedron.cell(), 4), 4);
    EXPECT_DOUBLE_EQ(handle.geomPropPtr->omega2Alpha, 24.0);
  }
  gSpaceDim = 1;
  Simplex again(triangleCrds);
  CellGeom handle;
  ASSERT_EQ(handle.ensureLevel(again.cell(), 4), 4);
  EXPECT_EQ(geometrySnapshot(*handle.geomPropPtr), first);
}

// The property of a gone tetrahedron's physics cell, parked in the run's pool, serves the next
// cell that needs one: a triangle of fewer coordinates then holds, bit for bit, what a new
// property of that triangle holds, and its lower level leaves no facet of the tetrahedron.
TEST_F(CellGeomTest, APooledPropertyServesTheNextCellAsANewOne) {
  IntCellStoragePool& pool = intCellStoragePool();
  pool.clear();
  const Points triangleCrds = {{0.25, 0.5}, {1.5, 0.75}, {0.5, 2.0}};
  for (const int level : {4, 2}) {
    SCOPED_TRACE(level);
    std::string fresh;
    {
      gSpaceDim = 1;
      Simplex triangle(triangleCrds);
      CellGeom handle;
      ASSERT_EQ(handle.ensureLevel(triangle.cell(), level), level);
      fresh = geometrySnapshot(*handle.geomPropPtr);
    }
    const gCellGeomProp* parked = nullptr;
    {
      gSpaceDim = 2;
      Simplex tetrahedron({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 300);
      CellGeom handle;
      ASSERT_EQ(handle.ensureLevel(tetrahedron.cell(), 4), 4);
      CellGeom& owner = *physicsCells().at(tetrahedron.top);
      owner.geomPropPtr->userValue = 3;
      owner.geomPropPtr->centroid = {0.5, 0.75, 1.0, 0.0};
      parked = owner.geomPropPtr;
      std::unique_ptr<gCellGeomProp> released = owner.releaseOwned();
      EXPECT_EQ(owner.geomPropPtr, nullptr);
      EXPECT_FALSE(owner.mustDELETEgeomPropPtr());
      pool.parkCellGeometry(std::move(released), 3);
      ASSERT_EQ(pool.parkedCellGeometries(), 1u);
    }
    gSpaceDim = 1;
    Simplex again(triangleCrds);
    CellGeom handle;
    ASSERT_EQ(handle.ensureLevel(again.cell(), level), level);
    EXPECT_EQ(handle.geomPropPtr, parked);
    EXPECT_EQ(pool.parkedCellGeometries(), 0u);
    EXPECT_EQ(geometrySnapshot(*handle.geomPropPtr), fresh);
  }
  pool.clear();
}

TEST_F(CellGeomTest, AFacetHandleAsksForTheNormalsAtALowerLevel) {
  Simplex t({{0, 0}, {2, 0}, {0, 1}});
  CellGeom& owner = *physicsCells().at(t.top);
  QuadPointCrd point;
  std::vector<double> X;
  ASSERT_TRUE(owner.computeGeometry(point, X, 1, true, t.cell().GetFacet(0)));
  EXPECT_EQ(owner.geomPropPtr->gccl, 4);
  EXPECT_EQ(owner.geomPropPtr->sdx4Facets.size(), 3u);
  // The point: an empty local point is the centroid.
  ASSERT_EQ(X.size(), 2u);
  EXPECT_NEAR(X[0], 2.0 / 3, 1e-15);
  EXPECT_NEAR(X[1], 1.0 / 3, 1e-15);
}

TEST_F(CellGeomTest, DegenerateCellReturnsFalse) {
  Simplex t({{0, 0}, {1, 1}, {2, 2}});
  CellGeom handle;
  handle.ch = t.cell();
  QuadPointCrd point;
  std::vector<double> X;
  EXPECT_FALSE(handle.compute(point, X, 3, false, CellH()));
  ASSERT_NE(handle.geomPropPtr, nullptr);
  EXPECT_LT(handle.geomPropPtr->gccl, 2);
}

TEST_F(CellGeomTest, FacetIdsByFacetIndex) {
  gSpaceDim = 2;
  Simplex t({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  CellGeom handle;
  ASSERT_EQ(handle.ensureLevel(t.cell(), 4), 4);
  const gCellGeomProp& g = *handle.geomPropPtr;
  ASSERT_EQ(g.facetIndex2ID.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(g.facetIndex2ID[k], t.cell().GetFacet(k).GetID()) << k;
}

// ---- ownership ----

TEST_F(CellGeomTest, OnePropertyPerCellOwnedByThePhysicsCell) {
  Simplex t({{0, 0}, {1, 0}, {0, 1}});
  CellGeom& owner = *physicsCells().at(t.top);
  CellGeom a;
  a.ch = t.cell();
  QuadPointCrd point;
  std::vector<double> X;
  ASSERT_TRUE(a.compute(point, X, 3, false, CellH()));
  EXPECT_TRUE(owner.mustDELETEgeomPropPtr());
  EXPECT_FALSE(a.mustDELETEgeomPropPtr());
  EXPECT_EQ(a.geomPropPtr, owner.geomPropPtr);
  {
    CellGeom b(a);
    CellGeom c;
    c = b;
    c.adopt(owner);
    c.adopt(owner);
    c.adopt(c);
    EXPECT_EQ(b.geomPropPtr, owner.geomPropPtr);
    EXPECT_EQ(c.geomPropPtr, owner.geomPropPtr);
    EXPECT_FALSE(b.mustDELETEgeomPropPtr() || c.mustDELETEgeomPropPtr());
    EXPECT_EQ(c.ch, t.cell());
  }
  // The borrowers are gone; the property is alive and still the cell's.
  EXPECT_TRUE(owner.mustDELETEgeomPropPtr());
  EXPECT_EQ(owner.geomPropPtr->gccl, 3);
  EXPECT_EQ(a.ensureLevel(t.cell(), 3), 3);

  // The owner adopting its own property back keeps owning it; adopting another releases it.
  CellGeom back(owner);
  owner.adopt(back);
  EXPECT_TRUE(owner.mustDELETEgeomPropPtr());
  CellGeom empty;
  owner.adopt(empty);
  EXPECT_EQ(owner.geomPropPtr, nullptr);
  EXPECT_FALSE(owner.mustDELETEgeomPropPtr());
}

TEST_F(CellGeomTest, GlobalPointsMapThroughThePhysicsCell) {
  gSpaceDim = 2;
  Simplex t({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 3}});
  CellGeom handle;
  handle.ch = t.cell();
  QuadPointCrd q;
  handle.globalToQuadCrd({0.5, 0.25, 0.75}, q);
  ASSERT_EQ(q.alphaB.size(), 3u);
  EXPECT_NEAR(q.alphaB[0], 0.25, 1e-15);
  EXPECT_NEAR(q.alphaB[1], 0.25, 1e-15);
  EXPECT_NEAR(q.alphaB[2], 0.25, 1e-15);
  EXPECT_EQ(handle.geomPropPtr, physicsCells().at(t.top)->geomPropPtr);

  CellGeom curved;
  curved.isConstantJacobian = false;
  EXPECT_EQ(qbtest::stopMessageOf([&] { curved.ownGlobalToQuadCrd({0, 0, 0}, q); }),
            "Need to update this function, as X to quad not implemented, need to update this!");
}

TEST_F(CellGeomTest, MissingPhysicsCellStops) {
  Simplex t({{0, 0}, {1, 0}});
  physicsCells().erase(t.top);
  CellGeom handle;
  EXPECT_EQ(qbtest::stopMessageOf([&] { handle.ensureLevel(t.cell(), 1); }),
            "mesh cell " + std::to_string(CellH(t.top).GetID()) + " has no physics cell\n");
  setPhysicsCellGeomLookup(nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([&] { handle.ensureLevel(t.cell(), 1); }),
            "the physics cell of a mesh cell is not available\n");
}

TEST_F(CellGeomTest, TextForm) {
  Simplex t({{0, 0}, {2, 0}});
  CellGeom& owner = *physicsCells().at(t.top);
  std::ostringstream empty;
  empty << owner;
  const std::string id = std::to_string(CellH(t.top).GetID());
  EXPECT_EQ(empty.str().substr(0, empty.str().find("\tgeomPropPtr\t") + 13),
            "ch\t" + id + "\tisConstantJacobian\t1\tmustDELETEgeomPropPtr\t0\tgeomPropPtr\t");
  ASSERT_EQ(owner.ensureLevel(t.cell(), 3), 3);
  std::ostringstream out, prop;
  out << owner;
  prop << *owner.geomPropPtr;
  const std::string text = out.str();
  // The first line holds the pointer value; the property follows it.
  EXPECT_EQ(text.substr(0, text.find("\tgeomPropPtr\t") + 13),
            "ch\t" + id + "\tisConstantJacobian\t1\tmustDELETEgeomPropPtr\t1\tgeomPropPtr\t");
  EXPECT_EQ(text.substr(text.find('\n') + 1), prop.str() + "\n");
}

// ---- vertex coordinates ----

TEST_F(CellGeomTest, VertexCoordinateListsForEachSpaceDimension) {
  SDGCell* v = meshtest::vertex(7, 1.0, 2.0, 3.0, 4.0);
  const std::vector<std::vector<double>> expected = {{1, 4}, {1, 2, 4}, {1, 2, 3, 4}};
  for (int n = 1; n <= 3; ++n) {
    gSpaceDim = n;
    std::vector<double> crd;
    getVertexSpacetimeCrd(newMesh::VertexH(CellH(v)), crd);
    EXPECT_EQ(crd, expected[n - 1]);
  }
  delete v;
  gSpaceDim = -1;
  EXPECT_EQ(qbtest::stopMessageOf([] {
              SDGCell* w = meshtest::vertex(8, 0.0);
              std::unique_ptr<SDGCell> guard(w);
              std::vector<double> crd;
              getVertexSpacetimeCrd(newMesh::VertexH(CellH(w)), crd);
            }),
            "the run's space dimension is not known\n");

  gSpaceDim = 2;
  Simplex t({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  Points crds;
  EXPECT_EQ(collectCellVertexCoords(t.cell(), crds), 3);
  EXPECT_EQ(crds, (Points{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}));
  EXPECT_EQ(getCellDimension(t.cell()), 2);
  std::vector<double> centroid;
  getCentroidAlpha(t.cell(), centroid);
  EXPECT_EQ(centroid, (std::vector<double>{1.0 / 3, 1.0 / 3}));
}

// ---- point sets ----

TEST_F(CellGeomTest, LatticePoints) {
  Points points;
  EXPECT_EQ(getLatticePoints(points, 3, 0), 1);
  EXPECT_EQ(points, (Points{{0.25, 0.25, 0.25}}));
  for (int n = 1; n <= 3; ++n)
    for (int p = 1; p <= 4; ++p) {
      SCOPED_TRACE("n " + std::to_string(n) + " p " + std::to_string(p));
      const int count = getLatticePoints(points, n, p);
      double binomial = 1.0;
      for (int k = 1; k <= n; ++k) binomial = binomial * (p + k) / k;
      EXPECT_EQ(count, static_cast<int>(std::lround(binomial)));
      ASSERT_EQ(static_cast<int>(points.size()), count);
      std::set<std::vector<long>> distinct;
      for (const auto& x : points) {
        ASSERT_EQ(static_cast<int>(x.size()), n);
        double sum = 0.0;
        std::vector<long> key;
        for (double c : x) {
          EXPECT_NEAR(c * p, std::round(c * p), 1e-12);
          EXPECT_GE(c, 0.0);
          sum += c;
          key.push_back(std::lround(c * p));
        }
        EXPECT_LE(sum, 1.0 + 1e-12);
        distinct.insert(key);
      }
      EXPECT_EQ(static_cast<int>(distinct.size()), count);
    }

  Simplex t({{0, 0}, {1, 0}, {0, 1}});
  std::vector<QuadPointCrd> cellPoints(1);
  cellPoints[0].beta[1] = 0.5;
  EXPECT_EQ(getCellLatticePoints(t.cell(), cellPoints, 2), 6);
  EXPECT_EQ(cellPoints[0].beta.size(), 1u); // kept
  getLatticePoints(points, 2, 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cellPoints[i].alphaB, points[i]);
}

TEST_F(CellGeomTest, PrecomputedQuadraturePoints) {
  Simplex t({{0, 0}, {1, 0}, {0, 1}});
  PhyAlphaBeta order, number;
  order.setSingleAlphaBase(3);
  number.setSingleAlphaBase(2);
  std::vector<double> alpha;
  EXPECT_EQ(qbtest::stopMessageOf([&] { getPrecomputedQuadAlpha(t.cell(), order, number, alpha); }),
            "the run's precomputed quadrature tables are not available\n");

  PhyPreCompute tables;
  tables.m_intDimMin = 2;
  tables.m_intDimMax = 2;
  tables.m_intOrderMin.assign(3, 0);
  tables.m_intOrderMax.assign(3, 4);
  tables.setQuadraturePrecompute();
  setRunPreCompute(&tables);
  getPrecomputedQuadAlpha(t.cell(), order, number, alpha);
  const VECTOR expected = tables.integrationPoint(2, 3, 2);
  ASSERT_EQ(alpha.size(), 2u);
  EXPECT_EQ(alpha[0], expected(0));
  EXPECT_EQ(alpha[1], expected(1));
  number.setSingleAlphaBase(1000);
  EXPECT_EQ(qbtest::stopMessageOf([&] { getPrecomputedQuadAlpha(t.cell(), order, number, alpha); }),
            "quadrature point 1000 is not in the rule of order 3\n");
  setRunPreCompute(nullptr);
}

// A point on an edge of a triangle, given by the edge's local coordinate, is the same global
// point when its transferred coordinates are read on the triangle.
TEST_F(CellGeomTest, TransferLocalCoordinatesFromAFacet) {
  Simplex t({{0.5, 0.1}, {2.0, 0.4}, {0.7, 1.9}});
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    const CellH facet = t.cell().GetFacet(f);
    CellGeom onFacet, onCell;
    ASSERT_EQ(onFacet.ensureLevel(facet, 3), 3);
    ASSERT_EQ(onCell.ensureLevel(t.cell(), 3), 3);
    std::vector<CellH> facetVertices;
    facet.GetVertices(facetVertices);
    std::vector<int> map;
    for (const CellH& v : facetVertices) map.push_back(t.cell().GetVertexIndex(v));
    QuadPointCrd a;
    a.alphaB = {0.3};
    std::vector<double> X1, X2;
    onFacet.geomPropPtr->localPointToGlobal(a, X1);
    QuadPointCrd b;
    transferLocalCrd(facet, t.cell(), map, a.alphaB, b.alphaB);
    ASSERT_EQ(b.alphaB.size(), 2u);
    onCell.geomPropPtr->localPointToGlobal(b, X2);
    EXPECT_NEAR(X1[0], X2[0], 1e-14);
    EXPECT_NEAR(X1[1], X2[1], 1e-14);
  }
  // Between cells of one dimension: a permutation of the barycentric coordinates.
  std::vector<double> beta;
  transferLocalCrd(t.cell(), t.cell(), {2, 0, 1}, {0.2, 0.3}, beta);
  // Barycentric (0.5, 0.2, 0.3) placed at (2, 0, 1): (0.2, 0.3, 0.5) without its first entry.
  EXPECT_NEAR(beta[0], 0.3, 1e-15);
  EXPECT_NEAR(beta[1], 0.5, 1e-15);
}

// ---- geometry interface and helpers ----

TEST(PhyGeomInterfaceSdxn, NeedsALocalFrame) {
  PhyGeomInterface geom;
  EXPECT_EQ(geom.omega2Alpha, 1.0);
  geom.resizeFacets(2, 2);
  EXPECT_EQ(qbtest::stopMessageOf([&] { geom.getSdxn(0); }),
            "local coordinate is not set, cannot generate sdxn\n");
  geom.hasLocalCoord = true;
  setCoordinateFactsLookup(&fakeFacts);
  PhyFacetForm& form = geom.facet_dForms[1];
  form.sdxi_mag = {5.0, 2.0};
  form.localSide = -1;
  EXPECT_EQ(geom.getSdxn(1), -5.0);
  EXPECT_EQ(qbtest::stopMessageOf([&] { geom.getSdxn(0); }),
            "sdxn is only meaningful in the context of a local coordinate\t");
  setCoordinateFactsLookup(nullptr);
}

TEST(GeometryHelpers, SetSingleIntAndAssignMapSecond) {
  std::vector<int> v = {4, 5, 6};
  setSingleInt(v, 9);
  EXPECT_EQ(v, (std::vector<int>{9}));
  std::map<int, std::pair<int, double>> m;
  m[1] = {7, 0.5};
  assignMapSecond({1, 3}, m, 2.5);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1], (std::pair<int, double>(7, 2.5)));
  EXPECT_EQ(m[3], (std::pair<int, double>(0, 2.5)));
}

// ---- quadrature coordinates of a point through its integration cell's geometry ----

namespace {

// The run's rules and coordinate manager for points of a cell in (space..., t).
class PointRun {
public:
  explicit PointRun(int spaceDim) : tables(4, 4, 4), pre(tables.pre) {
    manager.setUp(true, spaceDim + 1, spaceDim);
    setCoordManager(&manager);
    installPointCoordinateOperations();
  }
  ~PointRun() { setCoordManager(nullptr); }
  qbtest::RunQuadratureTables tables;
  const PhyPreCompute& pre;
  CoordManager manager;
};

// A point of the rule of `order` numbered q, linked to its own Cartesian coordinate.
void setNumber(ptCoords& p, int order, int q) {
  p.quadC.XC = &p.XC;
  p.quadC.order.alphaB = {order};
  p.quadC.int_number.alphaB = {q};
  p.quadC.int_number.isSet = true;
}

} // namespace

// Every point of a rule, set by order and number on a triangle in (x, t) and a tetrahedron in
// (x, y, t), lies at X0 + J a (a the table point, X0 and J from the mesh's vertex list), through
// the quadrature record and through a point update; the inverse map of that point gives a back.
TEST_F(CellGeomTest, PointByOrderAndNumberLiesAtTheAffineImageOfItsTablePoint) {
  std::mt19937 rng(77);
  for (int d = 2; d <= 3; ++d) {
    gSpaceDim = d - 1;
    PointRun run(d - 1);
    Simplex s(randomPoints(rng, d + 1, d));
    Points vertices;
    ASSERT_EQ(collectCellVertexCoords(s.cell(), vertices), d + 1);
    const int order = 4;
    const PointRowTable& table = run.pre.integrationPoints(d, order);
    for (int q = 0; q < table.numRows; ++q) {
      const double* a = table.rowData(q);
      std::vector<double> expected = vertices[0];
      for (int k = 0; k < d; ++k)
        for (int i = 0; i < d; ++i) expected[i] += a[k] * (vertices[k + 1][i] - vertices[0][i]);

      ptCoords byRecord;
      setNumber(byRecord, order, q);
      byRecord.quadC.set_QCoord(s.cell());
      byRecord.quadC.computeCartesian();
      ptCoords byUpdate;
      setNumber(byUpdate, order, q);
      byUpdate.quadC.set_QCoord(s.cell());
      byUpdate.eCrdInterior.quadCPtr = &byUpdate.quadC;
      byUpdate.eCrdInterior.XC = &byUpdate.XC;
      VECTOR X;
      byUpdate.getCoords(X);
      for (const ptCoords* p : {&byRecord, &byUpdate}) {
        ASSERT_TRUE(p->XC.computed);
        ASSERT_EQ(p->XC.X.size(), expected.size());
        for (int i = 0; i < d; ++i) EXPECT_NEAR(p->XC.X[i], expected[i], 1e-13) << d << q << i;
        for (int k = 0; k < d; ++k) EXPECT_EQ(p->quadC.Alpha.alphaB[k], a[k]);
        EXPECT_NEAR(p->XC.getTime(), expected[d - 1], 1e-13);
      }
      // Back: a point known only by its Cartesian coordinate in the cell.
      ptCoords back;
      back.setCartesianCrd(expected);
      back.quadC.XC = &back.XC;
      back.quadC.set_QCoord(s.cell());
      back.quadC.computeAlpha();
      ASSERT_TRUE(back.quadC.Alpha.isComputed());
      ASSERT_EQ(back.quadC.Alpha.alphaB.size(), static_cast<std::size_t>(d));
      for (int k = 0; k < d; ++k) EXPECT_NEAR(back.quadC.Alpha.alphaB[k], a[k], 1e-12);
    }
  }
}

// What the quadrature record cannot derive stops with its message; a point moved to another cell
// drops the first cell's geometry.
TEST_F(CellGeomTest, QuadratureRecordStopsAndCellChanges) {
  gSpaceDim = 1;
  PointRun run(1);
  Simplex a({{0, 0}, {1, 0}, {0, 1}});
  Simplex b({{0, 0}, {2, 0}, {0, 2}}, 200); // ids of its own: cells are told apart by id
  const std::string noCell =
      "int_gpb.ch not set, void QCoord::set_QCoord(GCH ch) should have been called first\n";
  struct Case {
    const char* name;
    std::function<void(ptCoords&)> prepare;
    std::function<void(ptCoords&)> act;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Cartesian without a link", [](ptCoords&) {}, [](ptCoords& p) { p.quadC.computeCartesian(); },
       "(XC == NULL)\n"},
      {"Cartesian without Alpha or number", [](ptCoords& p) { p.quadC.XC = &p.XC; },
       [](ptCoords& p) { p.quadC.computeCartesian(); }, "no way to set Cartesian coordinate!\n"},
      {"number without a cell", [](ptCoords& p) { setNumber(p, 2, 0); },
       [](ptCoords& p) { p.quadC.computeCartesian(); }, noCell},
      {"Alpha without number or Cartesian", [](ptCoords& p) { p.quadC.XC = &p.XC; },
       [](ptCoords& p) { p.quadC.computeAlpha(); }, "no way to set quad coordinate!\n"},
      {"Alpha without a link", [](ptCoords&) {}, [](ptCoords& p) { p.quadC.computeAlpha(); },
       "(XC == NULL)\n"},
      {"block from an unset number",
       [](ptCoords& p) {
         p.quadC.XC = &p.XC;
         p.eCrdInterior.quadCPtr = &p.quadC;
         p.eCrdInterior.XC = &p.XC;
       },
       [](ptCoords& p) { p.update(); }, "!int_number.isSet()\n"},
  };
  for (const Case& c : cases) {
    ptCoords p;
    c.prepare(p);
    EXPECT_EQ(qbtest::stopMessageOf([&] { c.act(p); }), c.message) << c.name;
  }

  ptCoords p;
  setNumber(p, 0, 0);
  p.quadC.set_QCoord(a.cell());
  ASSERT_EQ(p.quadC.int_gpb.ensureLevel(a.cell(), 4), 4);
  const gCellGeomProp* first = p.quadC.int_gpb.geomPropPtr;
  p.quadC.set_QCoord(b.cell());
  EXPECT_EQ(p.quadC.int_gpb.ch, b.cell());
  EXPECT_NE(p.quadC.int_gpb.geomPropPtr, first);
  EXPECT_DOUBLE_EQ(p.quadC.int_gpb.geomPropPtr->omega2Alpha, 4.0);
  // A handle asked for another cell answers with that cell's geometry.
  CellGeom handle;
  ASSERT_EQ(handle.ensureLevel(a.cell(), 4), 4);
  EXPECT_EQ(handle.ensureLevel(b.cell(), 2), 2);
  EXPECT_DOUBLE_EQ(handle.geomPropPtr->omega2Alpha, 4.0);
}

// Simplices of three, four and five vertices (1+1-D, 2+1-D, 3+1-D), each the image of the unit
// simplex under x -> v0 + J x, set up in turn on properties from the run's pool: the measure
// factor is |det J| and the facet normal opposite vertex i >= 1 is -|det J| times row i - 1 of
// J^-1 (opposite vertex 0: minus the sum of the others), the same bits as a new property's, and
// once every property has been reused nothing is allocated (no list regrown for a cell of another
// size, no minor made for a 4 x 4 Jacobian).
TEST_F(CellGeomTest, SimplicesOfEverySizeInTurnReusePooledPropertiesWithoutAllocating) {
  struct Case {
    int spaceDim;
    Points crds;
    double measure;                     // |det J| by hand
    std::vector<double> normalOpposite1;  // -|det J| J^-1 row 0 by hand
  };
  const Case cases[] = {
      // J = [[1.25, 0.25], [0.25, 1.5]]: det 1.8125, J^-1 row 0 = (1.5, -0.25) / 1.8125.
      {1, {{0.25, 0.5}, {1.5, 0.75}, {0.5, 2.0}}, 1.8125, {-1.5, 0.25}},
      // J = diag(2, 3, 4): det 24, J^-1 row 0 = (1/2, 0, 0).
      {2, {{1, 1, 1}, {3, 1, 1}, {1, 4, 1}, {1, 1, 5}}, 24.0, {-12.0, 0.0, 0.0}},
      // J = diag(2, 3, 4, 5) with the time column sheared by 1 along x: det 120, J^-1 row 0 =
      // (1/2, 0, 0, -1/10).
      {3,
       {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 0, 0, 5}},
       120.0,
       {-60.0, 0.0, 0.0, 12.0}},
  };
  IntCellStoragePool& pool = intCellStoragePool();
  pool.clear();
  std::vector<std::unique_ptr<Simplex>> simplices;
  std::int64_t firstId = 100;
  for (const Case& c : cases) {
    simplices.push_back(std::make_unique<Simplex>(c.crds, firstId));
    firstId += 100;
  }
  std::vector<std::string> fresh(std::size(cases));
  for (int round = 0; round < 4; ++round) {
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE("round " + std::to_string(round) + ", space dimension " +
                   std::to_string(c.spaceDim));
      gSpaceDim = c.spaceDim;
      const CellH cell = simplices[k]->cell();
      // The cell's physics cell gives its property back to the pool and takes one again.
      CellGeom& owner = *physicsCells().at(simplices[k]->top);
      pool.parkCellGeometry(owner.releaseOwned(), cell.GetDimension());
      CellGeom handle;
      std::uint64_t made = 0;
      {
        const qbtest::AllocationWatch watch;
        ASSERT_EQ(handle.ensureLevel(cell, 4), 4);
        made = watch.count();
      }
      const gCellGeomProp& g = *handle.geomPropPtr;
      if (round == 0) {
        fresh[k] = geometrySnapshot(g);
        EXPECT_NEAR(g.omega2Alpha, c.measure, 1e-12 * c.measure);
        const std::vector<double>& n1 = g.sdx4Facets.at(cell.GetFacetIndex(cell.GetFacet(1)));
        ASSERT_EQ(n1.size(), c.normalOpposite1.size());
        std::vector<double> sum(n1.size(), 0.0);
        for (std::size_t j = 0; j < n1.size(); ++j)
          EXPECT_NEAR(n1[j], c.normalOpposite1[j], 1e-12 * c.measure) << j;
        for (const auto& [key, n] : g.sdx4Facets)
          for (std::size_t j = 0; j < n.size(); ++j) sum[j] += n[j];
        for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-12 * c.measure);
      } else {
        EXPECT_EQ(geometrySnapshot(g), fresh[k]);
        // The first reuse gives the property's spare facet lists their room.
        if (round >= 2) {
          EXPECT_EQ(made, 0u);
        }
      }
    }
  }
  simplices.clear();
  pool.clear();
}
