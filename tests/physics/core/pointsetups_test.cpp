// Points set up from integration cells on hand-built simplices: their Cartesian, quadrature,
// natural and basis coordinates, facet data, geometry data, material data and scaled positions,
// with a fake element and fake element cells behind the element interface.
#include "physics/core/ptcoords.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/coordmanager.h"
#include "config/matdbtestsupport.h"
#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "functions/phytensorfieldrandom.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/fakeelement.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/quadraturetables.h"
#include "physics/core/simplexcomplex.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;
using qbtest::FakeCell;
using qbtest::FakeElement;
using qbtest::Points;
using qbtest::SimplexComplex;

namespace {

Points randomPoints(std::mt19937& rng, int count, int dim) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Points p(static_cast<std::size_t>(count), std::vector<double>(static_cast<std::size_t>(dim)));
  for (auto& x : p)
    for (auto& c : x) c = u(rng);
  return p;
}

// X0 + sum_k a_k (v_{k+1} - v_0).
std::vector<double> affineImage(const Points& v, const std::vector<double>& a) {
  std::vector<double> x = v[0];
  for (std::size_t k = 0; k < a.size(); ++k)
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += a[k] * (v[k + 1][i] - v[0][i]);
  return x;
}

// The run of a test: rules up to order 4 and n space coordinates with the time.
class PointSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    setPhysicsCellGeomLookup(&qbtest::fakePhysicsCellGeom);
    installPointCoordinateOperations();
  }
  void TearDown() override { setPhysicsCellGeomLookup(nullptr); }

  qbtest::RunQuadratureTables tables{4, 4, 4};
  qbtest::SpacetimeCoordinates run;
};

// An integration cell on a mesh cell: interior (linked to interior cell 0 of the element) or a
// facet cell with one facet link per facet cell of the element.
void linkInterior(PhyIntCellBASE& cell, FakeElement& element, CellH mesh) {
  cell.geomCellBase = mesh;
  cell.InteriorInt = true;
  cell.interiorIntBase.eh.set(0, 0, true, &element);
  cell.cellT = PhyCellType(interiorT, false);
}
void linkFacets(PhyIntCellBASE& cell, FakeElement& element, CellH mesh, phyCell_t kind) {
  cell.geomCellBase = mesh;
  cell.InteriorInt = false;
  cell.cellT = PhyCellType(kind, false);
  cell.facetsBase.resize(element.facetCells.size());
  for (std::size_t j = 0; j < element.facetCells.size(); ++j)
    cell.facetsBase[j].eh.set(0, static_cast<int>(j), false, &element);
  cell.numFacetIntBase = static_cast<int>(cell.facetsBase.size());
}
void offerGeometryData(PhyIntCellBASE& cell) {
  cell.cellCrds = std::make_unique<ptCoords>();
  cell.cellCrds->gpi.own(std::make_unique<PhyGeomInterface>());
}

} // namespace

// Every point of a rule set by order and number in an interior integration cell (a triangle in
// (x, t), a tetrahedron in (x, y, t)) lies at the affine image of its table point; its natural
// coordinates give the table point back, and in a Cartesian mode its basis coordinates are the
// element's map of that point. The points share the cell's geometry data.
TEST_F(PointSetupTest, IntegrationPointsByOrderAndNumber) {
  std::mt19937 rng(5);
  for (int d = 2; d <= 3; ++d) {
    for (BasisMode mode : {naturalM, cartM}) {
      run.use(d - 1);
      const Points v = randomPoints(rng, d + 1, d);
      SimplexComplex complex(v, qbtest::wholeSimplex(d + 1));
      FakeElement element;
      element.mode = mode;
      element.addInterior(complex.top(0));
      PhyIntCellBASE cell;
      linkInterior(cell, element, complex.top(0));
      offerGeometryData(cell);
      cell.intOrder.alphaB = {3};
      const PointRowTable& table = tables.pre.integrationPoints(d, 3);
      for (int q = 0; q < table.numRows; ++q) {
        const std::vector<double> a(table.rowData(q), table.rowData(q) + d);
        PhyAlphaBeta number;
        number.alphaB = {q};
        QuadPointCrd crd;
        crd.alphaB = a;
        ptCoords p;
        p.setIntCellOrderNumber(cell, number, crd);
        EXPECT_EQ(p.quadC.order.alphaB, std::vector<int>{3});
        EXPECT_EQ(p.gpi.get(), cell.cellCrds->gpi.get());
        EXPECT_EQ(p.gpi.ownedFlag(), 0);
        ASSERT_EQ(p.eCrdInterior.i2ePtr, &cell.interiorIntBase);
        EXPECT_EQ(p.eCrdInterior.pei, element.interiorCells[0].get());
        EXPECT_EQ(p.eCrdInterior.quadCPtr, &p.quadC);
        EXPECT_TRUE(p.eCrdFacet.empty());

        std::vector<double> X;
        p.copyCoords(X);
        const std::vector<double> expected = affineImage(v, a);
        for (int i = 0; i < d; ++i) EXPECT_NEAR(X[i], expected[i], 1e-13) << d << " " << q;

        p.eCrdInterior.computeQuadCrd();
        ASSERT_TRUE(p.eCrdInterior.basisC.isComputed());
        const std::vector<double>& basis = p.eCrdInterior.basisC.alphaB;
        ASSERT_EQ(basis.size(), static_cast<std::size_t>(d));
        for (int k = 0; k < d; ++k) {
          const double want = mode == naturalM ? a[k] : X[k] - element.shift[k];
          EXPECT_NEAR(basis[k], want, 1e-12) << d << " mode " << mode << " " << q;
        }
      }
    }
  }
}

// A point of an edge of a triangle, seen from the triangle's facet cell: its natural coordinates
// in the triangle map to the point itself, whether they come through the edge's quadrature
// coordinate or through the Cartesian coordinate; the facet data are the triangle's outward facet
// vector for that facet, of the edge's length.
TEST_F(PointSetupTest, FacetBlocksOfAnEdgePoint) {
  run.use(1);
  const Points v = {{0.2, 0.1}, {1.4, 0.3}, {0.5, 1.2}};
  SimplexComplex complex(v, qbtest::wholeSimplex(3));
  const CellH tri = complex.top(0);
  for (int k = 0; k < 3; ++k) {
    const CellH edge = tri.GetFacet(k);
    FakeElement element;
    element.addInterior(tri);
    element.addFacet(edge, 0, k);
    PhyIntCellBASE cell;
    linkFacets(cell, element, edge, boundaryT);
    offerGeometryData(cell);
    for (double s : {0.0, 0.3, 1.0}) {
      ptCoords p;
      QuadPointCrd crd;
      crd.alphaB = {s};
      p.setIntCellQuadPoint(cell, crd, true);
      ASSERT_EQ(p.eCrdFacet.size(), 1u);
      EXPECT_EQ(p.eCrdInterior.pei, nullptr);
      EXPECT_EQ(p.gpi.get(), cell.cellCrds->gpi.get());
      std::vector<double> X;
      p.copyCoords(X);

      std::vector<double> natural;
      p.eCrdFacet[0].computeNaturalCrd(natural);
      ASSERT_EQ(natural.size(), 2u);
      const std::vector<double> image = affineImage(v, natural);
      EXPECT_NEAR(image[0], X[0], 1e-14);
      EXPECT_NEAR(image[1], X[1], 1e-14);
      // The same block known only by the Cartesian coordinate.
      CellCrd cartesian;
      cartesian.pei = element.facetCells[0].get();
      cartesian.XC = &p.XC;
      std::vector<double> fromX;
      cartesian.computeNaturalCrd(fromX);
      EXPECT_NEAR(fromX[0], natural[0], 1e-13);
      EXPECT_NEAR(fromX[1], natural[1], 1e-13);

      VECTOR sdx;
      const double measure = p.eCrdFacet[0].getFacetData(sdx);
      ASSERT_EQ(sdx.size(), 2);
      // Edge k joins the two vertices other than k.
      const std::vector<double>& P = v[(k + 1) % 3];
      const std::vector<double>& Q = v[(k + 2) % 3];
      const double length = std::hypot(Q[0] - P[0], Q[1] - P[1]);
      EXPECT_NEAR(measure, length, 1e-13);
      EXPECT_NEAR(std::hypot(sdx(0), sdx(1)), length, 1e-13);
      EXPECT_NEAR(sdx(0) * (Q[0] - P[0]) + sdx(1) * (Q[1] - P[1]), 0.0, 1e-13);
      // Outward: away from the vertex opposite the edge.
      EXPECT_LT(sdx(0) * (v[k][0] - P[0]) + sdx(1) * (v[k][1] - P[1]), 0.0);
    }
    ptCoords interior;
    interior.eCrdInterior.pei = element.interiorCells[0].get();
    VECTOR sdx;
    EXPECT_EQ(qbtest::stopMessageOf([&] { interior.eCrdInterior.getFacetData(sdx); }),
              "Function must be called for faces only\n");
  }
}

// Without geometry data offered by the cell, a point makes its own: its coordinates and the
// level-4 geometry of its first facet block (of every facet block for an interior facet) are
// computed, then the cell's facet forms fill it. A boundary facet with two cofacets stops there.
// The data made belong to the point (AddressSanitizer reports a leak otherwise).
TEST_F(PointSetupTest, OwnGeometryDataEndsWithTheFacetForms) {
  run.use(1);
  SimplexComplex complex({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 2, 3}});
  const CellH a = complex.top(0);
  const CellH b = complex.top(1);
  const CellH shared(complex.byVertices.at({1, 2}));
  const int inA = a.GetFacetIndex(shared);
  const int inB = b.GetFacetIndex(shared);
  // Boundary first: the shared property of a cell keeps the highest level reached.
  for (phyCell_t kind : {boundaryT, interiorT}) {
    FakeElement element;
    element.addInterior(a);
    element.addInterior(b);
    element.addFacet(shared, 0, inA);
    element.addFacet(shared, 1, inB);
    PhyIntCellBASE cell;
    linkFacets(cell, element, shared, kind);
    ptCoords p;
    QuadPointCrd crd;
    crd.alphaB = {0.25};
    const auto stop = qbtest::fatalStopOf([&] { p.setIntCellQuadPoint(cell, crd, true); });
    if (kind == boundaryT) {
      ASSERT_TRUE(stop.has_value());
      EXPECT_EQ(stop->message,
                "outflow and boundaryT cell types cannot have more than one cofacet\n");
    } else {
      EXPECT_FALSE(stop.has_value());
      ASSERT_EQ(p.gpi.get()->facet_dForms.size(), 2u);
      EXPECT_EQ(p.gpi.get()->facet_dForms[1].sdxAll.extent(0), 2);
    }
    EXPECT_TRUE(p.XC.computed);
    EXPECT_NEAR(p.XC.X[0] + p.XC.X[1], 1.0, 1e-15);
    EXPECT_EQ(p.gpi.ownedFlag(), 1);
    EXPECT_NE(p.gpi.get(), nullptr);
    ASSERT_EQ(p.eCrdFacet.size(), 2u);
    ASSERT_NE(p.eCrdFacet[0].geometry.geomPropPtr, nullptr);
    EXPECT_EQ(p.eCrdFacet[0].geometry.geomPropPtr->gccl, 4);
    const bool second = p.eCrdFacet[1].geometry.geomPropPtr != nullptr &&
                        p.eCrdFacet[1].geometry.geomPropPtr->gccl == 4;
    EXPECT_EQ(second, kind == interiorT);
  }
}

// A point set from its Cartesian coordinate in an integration cell: the blocks hold the element
// cells and the Cartesian coordinate only; natural coordinates come from the inverse map.
TEST_F(PointSetupTest, CartesianPointInAnIntegrationCell) {
  run.use(1);
  const Points v = {{0, 0}, {2, 0}, {0, 1}};
  SimplexComplex complex(v, qbtest::wholeSimplex(3));
  FakeElement element;
  element.addInterior(complex.top(0));
  PhyIntCellBASE cell;
  linkInterior(cell, element, complex.top(0));
  offerGeometryData(cell);
  ptCoords p;
  p.setCartesianCrdInIntCell(cell, {0.5, 0.25});
  EXPECT_EQ(p.eCrdInterior.pei, element.interiorCells[0].get());
  EXPECT_EQ(p.eCrdInterior.quadCPtr, nullptr);
  EXPECT_EQ(p.eCrdInterior.i2ePtr, nullptr);
  EXPECT_EQ(p.eCrdInterior.XC, &p.XC);
  EXPECT_EQ(p.quadC.int_gpb.ch, complex.top(0));
  EXPECT_EQ(p.gpi.get(), cell.cellCrds->gpi.get());
  p.eCrdInterior.computeQuadCrd();
  ASSERT_EQ(p.eCrdInterior.basisC.alphaB.size(), 2u);
  EXPECT_NEAR(p.eCrdInterior.basisC.alphaB[0], 0.25, 1e-15);
  EXPECT_NEAR(p.eCrdInterior.basisC.alphaB[1], 0.25, 1e-15);
  // Basis coordinates alone give the Cartesian coordinate back through the cell geometry.
  ptCoords q;
  q.eCrdInterior.pei = element.interiorCells[0].get();
  q.eCrdInterior.XC = &q.XC;
  q.eCrdInterior.basisC = p.eCrdInterior.basisC;
  std::vector<double> X;
  q.copyCoords(X);
  EXPECT_NEAR(X[0], 0.5, 1e-15);
  EXPECT_NEAR(X[1], 0.25, 1e-15);
  // A point that already has facet blocks is not set again.
  ptCoords r;
  r.eCrdFacet.resize(1);
  EXPECT_EQ(qbtest::stopMessageOf([&] { r.setCartesianCrdInIntCell(cell, {0.5, 0.25}); }),
            "eCrdFacet size 0, may not be a bug, need to fix it\n");
}

// A point set from its Cartesian coordinate after a sibling ends as the full set-up leaves it:
// the same element cells, cell geometries, geometry data and natural coordinates, for an interior
// cell and a facet cell. A sibling of another cell, or the point itself, makes the full set-up run.
TEST_F(PointSetupTest, CartesianPointFromASibling) {
  run.use(1);
  const Points v = {{0.2, 0.1}, {1.4, 0.3}, {0.5, 1.2}, {1.6, 1.5}};
  SimplexComplex complex(v, {{0, 1, 2}, {1, 2, 3}});
  const CellH tri = complex.top(0);
  const CellH edge = tri.GetFacet(0);
  FakeElement element;
  element.addInterior(tri);
  element.addFacet(edge, 0, 0);
  FakeElement other;
  other.addInterior(complex.top(1));
  PhyIntCellBASE interior, facet, elsewhere;
  linkInterior(interior, element, tri);
  linkFacets(facet, element, edge, boundaryT);
  linkInterior(elsewhere, other, complex.top(1));
  for (PhyIntCellBASE* c : {&interior, &facet, &elsewhere}) offerGeometryData(*c);
  // On the edge opposite vertex 0, shared by the two triangles (the facet cell's points lie there).
  const std::vector<double> first = {0.95, 0.75}, second = {0.68, 1.02};
  struct Case {
    const char* name;
    PhyIntCellBASE* cell;
    PhyIntCellBASE* siblingCell;  // null: the point is its own sibling
  } cases[] = {{"interior", &interior, &interior},
               {"facet", &facet, &facet},
               {"sibling of another cell", &interior, &elsewhere},
               {"itself", &interior, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ptCoords sibling, point, full;
    if (c.siblingCell != nullptr) sibling.setCartesianCrdInIntCell(*c.siblingCell, first);
    if (c.siblingCell == nullptr) point.setCartesianCrdInIntCell(*c.cell, first);
    full.setCartesianCrdInIntCell(*c.cell, second);
    if (c.siblingCell == nullptr) point.resetKeepingStorage();
    setCartesianCrdInIntCellAsSibling(point, c.siblingCell == nullptr ? point : sibling, *c.cell,
                                      second);
    EXPECT_EQ(point.XC.X, second);
    EXPECT_EQ(point.quadC.int_gpb.ch, c.cell->geomCellBase);
    EXPECT_EQ(point.quadC.XC, &point.XC);
    EXPECT_EQ(point.gpi.get(), c.cell->cellCrds->gpi.get());
    ASSERT_EQ(point.eCrdFacet.size(), full.eCrdFacet.size());
    std::vector<CellCrd*> blocks = {&point.eCrdInterior}, fullBlocks = {&full.eCrdInterior};
    for (std::size_t j = 0; j < point.eCrdFacet.size(); ++j) {
      blocks.push_back(&point.eCrdFacet[j]);
      fullBlocks.push_back(&full.eCrdFacet[j]);
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      SCOPED_TRACE(b);
      CellCrd& ours = *blocks[b];
      CellCrd& expected = *fullBlocks[b];
      EXPECT_EQ(ours.pei, expected.pei);
      EXPECT_EQ(ours.i2ePtr, nullptr);
      EXPECT_EQ(ours.quadCPtr, nullptr);
      EXPECT_EQ(ours.XC, &point.XC);
      // Null handles never compare equal.
      EXPECT_EQ(ours.geometry.ch.IsNull(), expected.geometry.ch.IsNull());
      if (!expected.geometry.ch.IsNull()) {
        EXPECT_EQ(ours.geometry.ch, expected.geometry.ch);
      }
      EXPECT_EQ(ours.geometry.geomPropPtr, expected.geometry.geomPropPtr);
      if (ours.pei == nullptr) continue;
      EXPECT_NE(ours.geometry.geomPropPtr, nullptr);
      // The natural coordinates map back to the point through the element cell's vertices.
      std::vector<double> natural, fullNatural;
      ours.computeNaturalCrd(natural);
      expected.computeNaturalCrd(fullNatural);
      ASSERT_EQ(natural.size(), 2u);
      EXPECT_NEAR(natural[0], fullNatural[0], 1e-15);
      EXPECT_NEAR(natural[1], fullNatural[1], 1e-15);
      const std::vector<double> image = affineImage(v, natural);
      EXPECT_NEAR(image[0], second[0], 1e-14);
      EXPECT_NEAR(image[1], second[1], 1e-14);
    }
  }
  // A point that already has facet blocks is not set again, as in the full set-up.
  ptCoords sibling, r;
  sibling.setCartesianCrdInIntCell(interior, first);
  r.eCrdFacet.resize(1);
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { setCartesianCrdInIntCellAsSibling(r, sibling, interior, second); }),
            "eCrdFacet size 0, may not be a bug, need to fix it\n");
}

// One point set from Cartesian coordinates in turn in the cells of two triangles and of an edge
// between them: its natural coordinates are, bit for bit, the inverse map of the cell geometry
// its block holds, whatever it held before. A sampling point moved to another cell without a
// reset takes that cell's geometry for its quadrature coordinate, as a new point does.
TEST_F(PointSetupTest, NaturalCoordinatesOfPointsSetInTurn) {
  run.use(1);
  const Points v = {{0.2, 0.1}, {1.4, 0.3}, {0.5, 1.2}, {1.6, 1.5}};
  SimplexComplex complex(v, {{0, 1, 2}, {1, 2, 3}});
  const CellH edge = complex.top(0).GetFacet(0);
  FakeElement left, right;
  left.addInterior(complex.top(0));
  left.addFacet(edge, 0, 0);
  right.addInterior(complex.top(1));
  PhyIntCellBASE a, b, facet;
  linkInterior(a, left, complex.top(0));
  linkInterior(b, right, complex.top(1));
  linkFacets(facet, left, edge, boundaryT);
  for (PhyIntCellBASE* c : {&a, &b, &facet}) offerGeometryData(*c);
  const struct {
    const char* name;
    PhyIntCellBASE* cell;
    std::vector<double> X;
  } steps[] = {{"left", &a, {0.6, 0.4}},        {"right", &b, {1.3, 1.1}},
               {"edge", &facet, {0.95, 0.75}},  {"left again", &a, {0.45, 0.7}},
               {"right again", &b, {1.45, 1.0}}};
  ptCoords point;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    point.resetKeepingStorage();
    point.setCartesianCrdInIntCell(*s.cell, s.X);
    CellCrd& block = s.cell->InteriorInt ? point.eCrdInterior : point.eCrdFacet.at(0);
    block.computeQuadCrd();
    ASSERT_NE(block.geometry.geomPropPtr, nullptr);
    QuadPointCrd fresh;
    block.geometry.geomPropPtr->globalToLocalPoint(s.X, fresh);
    ASSERT_EQ(block.basisC.alphaB.size(), fresh.alphaB.size());
    for (std::size_t i = 0; i < fresh.alphaB.size(); ++i)
      EXPECT_EQ(block.basisC.alphaB[i], fresh.alphaB[i]) << i;
    EXPECT_TRUE(block.basisC.beta.empty());
    // The coordinates map back to the point through the block cell's vertices.
    const Points& corners = s.cell == &b ? Points{v[1], v[2], v[3]} : Points{v[0], v[1], v[2]};
    const std::vector<double> image = affineImage(corners, block.basisC.alphaB);
    EXPECT_NEAR(image[0], s.X[0], 1e-14);
    EXPECT_NEAR(image[1], s.X[1], 1e-14);
  }

  PhyIntCellH inA, inB;
  inA.pintCPtr = &a;
  inB.pintCPtr = &b;
  VECTOR X(2);
  X = 1.3, 1.1;
  ptCoords moved, fresh;
  moved.setCartesianInCell({inA}, 0, X);
  ASSERT_NE(moved.quadC.int_gpb.geomPropPtr, nullptr);
  moved.setCartesianInCell({inB}, 0, X);
  fresh.setCartesianInCell({inB}, 0, X);
  EXPECT_EQ(moved.quadC.int_gpb.ch, complex.top(1));
  EXPECT_EQ(moved.quadC.int_gpb.geomPropPtr, fresh.quadC.int_gpb.geomPropPtr);
  EXPECT_EQ(moved.quadC.Alpha.alphaB, fresh.quadC.Alpha.alphaB);
}

// A sampling point inside the one integration cell of its handle list: its quadrature coordinate
// from its position, the interior block and the asked facet blocks linked to the cell. The list
// must hold exactly one handle with a cell.
TEST_F(PointSetupTest, SamplingPointInACell) {
  run.use(1);
  SimplexComplex complex({{0, 0}, {2, 0}, {0, 1}}, qbtest::wholeSimplex(3));
  FakeElement element;
  element.addInterior(complex.top(0));
  element.addFacet(complex.top(0).GetFacet(0), 0, 0);
  element.addFacet(complex.top(0).GetFacet(1), 0, 1);
  PhyIntCellBASE cell;
  linkInterior(cell, element, complex.top(0));
  cell.facetsBase.resize(2);
  cell.facetsBase[0].eh.set(0, 0, false, &element);
  cell.facetsBase[1].eh.set(0, 1, false, &element);
  PhyIntCellH handle;
  handle.pintCPtr = &cell;
  VECTOR X(2);
  X = 1.0, 0.5;

  ptCoords p;
  p.setCartesianInCell({handle}, 1, X);
  ASSERT_TRUE(p.quadC.Alpha.isComputed());
  EXPECT_NEAR(p.quadC.Alpha.alphaB[0], 0.5, 1e-15);
  EXPECT_NEAR(p.quadC.Alpha.alphaB[1], 0.5, 1e-15);
  EXPECT_EQ(p.eCrdInterior.i2ePtr, &cell.interiorIntBase);
  EXPECT_EQ(p.eCrdInterior.quadCPtr, &p.quadC);
  ASSERT_EQ(p.eCrdFacet.size(), 1u);
  EXPECT_EQ(p.eCrdFacet[0].i2ePtr, &cell.facetsBase[0]);
  EXPECT_EQ(p.eCrdFacet[0].pei, element.facetCells[0].get());

  PhyIntCellH empty;
  struct Case {
    const char* name;
    std::vector<PhyIntCellH> handles;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no handle", {}, "Could not set the pic: the sampling point has no integration-cell handle\n"},
      {"two handles", {handle, handle}, "update the function\n"},
      {"a handle without a cell", {empty}, "Could not set the pic\n"},
  };
  for (const Case& c : cases) {
    ptCoords s;
    EXPECT_EQ(qbtest::stopMessageOf([&] { s.setCartesianInCell(c.handles, 0, X); }), c.message)
        << c.name;
  }
}

// A natural-mode element on a cell whose geometry cannot reach level 2 (a flat triangle) cannot
// hold a point.
TEST_F(PointSetupTest, NaturalBasisNeedsAnAffineCell) {
  run.use(1);
  SimplexComplex complex({{0, 0}, {1, 1}, {2, 2}}, qbtest::wholeSimplex(3));
  FakeElement element;
  element.addInterior(complex.top(0));
  PhyIntCellBASE cell;
  linkInterior(cell, element, complex.top(0));
  offerGeometryData(cell);
  ptCoords p;
  EXPECT_EQ(qbtest::stopMessageOf([&] { p.setCartesianCrdInIntCell(cell, {1.0, 1.0}); }),
            "Need to update the function so that it can handle non-constant Jacobian, must use X "
            "to do this, perhaps getting X from quadC then in this turning X -> Alpha for the "
            "element\n");
  // The Cartesian mode maps through the element instead.
  element.mode = cartM;
  ptCoords q;
  q.setCartesianCrdInIntCell(cell, {1.0, 1.0});
  EXPECT_EQ(q.eCrdInterior.pei, element.interiorCells[0].get());
}

// The scaled position of a point in an element: the element geometry's own evaluation when the
// element spans the run's space; for a one-dimensional element the projection on its reference
// segment, the time scaled by its base time and length, and its size.
TEST_F(PointSetupTest, ScaledDimensionOfAPoint) {
  run.use(2);
  FakeElement element;
  ptCoords p;
  p.setCartesianCrd(std::vector<double>{2.0, 2.0, 5.0});
  VECTOR X;
  double tau = 0.0;

  element.geometryDim = 2;
  EXPECT_EQ(p.computeScaledDim(X, tau, element), 7.0);
  EXPECT_EQ(element.evaluations, 1);
  EXPECT_EQ(X(0), 20.0);
  EXPECT_EQ(tau, -1.0);
  EXPECT_EQ(p.scaledCoordinates(X, tau, element), 7.0);
  EXPECT_EQ(element.evaluations, 2);

  element.geometryDim = 1;
  element.A = {1.0, 0.0};
  element.B = {3.0, 2.0};
  EXPECT_EQ(p.computeScaledDim(X, tau, element), 3.0);
  ASSERT_EQ(X.size(), 1);
  // (X - A).(B - A) / |B - A|^2 = (1 * 2 + 2 * 2) / 8.
  EXPECT_DOUBLE_EQ(X(0), 0.75);
  EXPECT_DOUBLE_EQ(tau, 2.0); // (5 - 1) / 2

  // Without a time coordinate tau is 0.
  CoordManager spaceOnly;
  spaceOnly.setUp(false, 2, 2);
  spaceOnly.spaceDim = 2;
  setCoordManager(&spaceOnly);
  ptCoords s;
  s.setCartesianCrd(std::vector<double>{3.0, 2.0});
  tau = 9.0;
  EXPECT_EQ(s.computeScaledDim(X, tau, element), 3.0);
  EXPECT_DOUBLE_EQ(X(0), 1.0);
  EXPECT_EQ(tau, 0.0);

  run.use(3);
  ptCoords t;
  t.setCartesianCrd(std::vector<double>{0.0, 0.0, 0.0, 0.0});
  element.geometryDim = 2;
  EXPECT_EQ(qbtest::stopMessageOf([&] { t.computeScaledDim(X, tau, element); }),
            "Need to implement scaled dim for lower than top dimensio cells that are 2D\n");
}

namespace {

// Evaluation coordinates (2 x0 + x1, 10): position-dependent property 5 follows the first.
class LinearMap : public CrdDependentFunc {
public:
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override {
    values.assign({2.0 * x.at(0) + x.at(1), 10.0});
  }
  void derivative(const std::vector<double>&, std::vector<double>&, int, int) override {}
};

// A material database for holder: descriptor 4 homogeneous with property 5 = 1.5, descriptor 3
// with property 5 position-dependent.

} // namespace

// Material data: with no database among the physics of the point's elements the answer is null,
// asked for once; with one, the point builds its material instance once, shares its
// point-independent values, and a copy of the point answers from its own copy of the instance.
TEST_F(PointSetupTest, MaterialDataOfAPoint) {
  run.use(2);
  PhyConfig config;
  FakeElement element;
  element.addInterior(CellH(), 4);
  element.subConfigs = {0};
  config.subConfig4MatDB = {nullptr};
  config.ownsSubConfig4MatDB = {false};
  ptCoords p;
  p.setCartesianCrd(std::vector<double>{0.5, 0.5, 0.0});
  p.eCrdInterior.pei = element.interiorCells[0].get();
  EXPECT_EQ(p.getMaterialPointData(0, nullptr, config), nullptr);
  EXPECT_TRUE(p.materialDone);
  EXPECT_EQ(p.materialInstance.ownedFlag(), 0);
  EXPECT_EQ(p.materialValues.ownedFlag(), 0);
  EXPECT_EQ(p.getMaterialPointData(0, nullptr, config), nullptr);
  EXPECT_EQ(element.indexQueries, 1);

  qbtest::TestHolder holder;
  qbtest::fillFakeMaterialDatabase(holder);
  config.subConfig4MatDB = {&holder};
  ptCoords m;
  m.setCartesianCrd(std::vector<double>{0.5, 0.5, 0.0});
  m.eCrdInterior.pei = element.interiorCells[0].get();
  PhyCellMatData* values = m.getMaterialPointData(0, nullptr, config);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(m.materialInstance.ownedFlag(), 1);
  EXPECT_EQ(m.materialValues.ownedFlag(), 0);
  PhyMatPtData* data = values->getEntry(0, -1, 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->properties.at(5)(), 1.5);
  EXPECT_EQ(m.getMaterialPointData(0, nullptr, config), values);
  EXPECT_EQ(element.indexQueries, 2);

  ptCoords copy(m);
  ASSERT_NE(copy.materialInstance.get(), nullptr);
  EXPECT_NE(copy.materialInstance.get(), m.materialInstance.get());
  PhyCellMatData* copied = copy.getMaterialPointData(0, nullptr, config);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, values);
  EXPECT_EQ(copied->getEntry(0, -1, 0)->properties.at(5)(), 1.5);
  EXPECT_EQ(element.indexQueries, 2);
}


// Position-dependent material values are built per point and owned by it: a copy of the point
// holds its own deep copy, and assigning over the point releases them (AddressSanitizer reports
// a leak or a double release otherwise).
TEST_F(PointSetupTest, OwnedMaterialValuesAreCopiedDeeply) {
  run.use(2);
  PhyConfig config;
  config.g_inhomogeneousFunctionEvaluatorPtr = std::make_unique<LinearMap>();
  config.x2XTransform.reset(); // a run without a material transform
  qbtest::TestHolder holder;
  qbtest::fillFakeMaterialDatabase(holder);
  config.subConfig4MatDB = {&holder};
  config.ownsSubConfig4MatDB = {false};

  FakeElement element;
  element.addInterior(CellH(), 3);
  element.subConfigs = {0};
  ptCoords p;
  p.setCartesianCrd(std::vector<double>{0.25, 1.0, 7.0});
  p.eCrdInterior.pei = element.interiorCells[0].get();
  PhyCellMatData* values = p.getMaterialPointData(0, nullptr, config);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(p.materialValues.ownedFlag(), 1);
  PhyMatPtData* data = values->getEntry(0, -1, 0);
  ASSERT_NE(data, nullptr);
  EXPECT_DOUBLE_EQ(data->properties.at(5)(), 1.5);

  ptCoords copy(p);
  EXPECT_EQ(copy.materialValues.ownedFlag(), 1);
  ASSERT_NE(copy.materialValues.get(), nullptr);
  EXPECT_NE(copy.materialValues.get(), values);
  PhyMatPtData* copied = copy.materialValues.get()->getEntry(0, -1, 0);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, data);
  data->properties.at(5)() = -1.0;
  EXPECT_DOUBLE_EQ(copied->properties.at(5)(), 1.5);
  // The copy's values answer for the copy's own material instance.
  EXPECT_EQ(copy.getMaterialPointData(0, nullptr, config), copy.materialValues.get());
  EXPECT_EQ(copy.materialValues.get()->evaluator, copy.materialInstance.get());

  ptCoords bare;
  copy = bare;
  EXPECT_EQ(copy.materialValues.get(), nullptr);
  EXPECT_EQ(copy.materialInstance.get(), nullptr);
}
