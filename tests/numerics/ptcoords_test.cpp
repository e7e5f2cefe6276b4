#include "numerics/ptcoords.h"

#include <gtest/gtest.h>

#include "numerics/gcellgeomprop.h"
#include "numerics/phyintcell.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

TEST(QCoordTest, ExtrusionOrderFallsBackToTheFirstEntry) {
  QCoord q;
  EXPECT_EQ(q.getExtrusionOrder(2), -1);
  q.order.beta = {{3, 5}, {7, 2}};
  EXPECT_EQ(q.getExtrusionOrder(7), 2);
  EXPECT_EQ(q.getExtrusionOrder(4), 5);
}

TEST(CellCrdTest, IntegrationBasedQuadratureNeedsLinkAndNumbers) {
  IntCellBase link;
  QCoord quad;
  CellCrd block;
  EXPECT_FALSE(block.hasIntegrationBasedQuad());
  block.i2ePtr = &link;
  block.quadCPtr = &quad;
  EXPECT_FALSE(block.hasIntegrationBasedQuad());
  quad.int_number.beta[1] = 0;
  EXPECT_TRUE(block.hasIntegrationBasedQuad());
  quad.int_number.beta.clear();
  quad.int_number.alphaB = {4};
  EXPECT_TRUE(block.hasIntegrationBasedQuad());
  block.i2ePtr = nullptr;
  EXPECT_FALSE(block.hasIntegrationBasedQuad());
  // Set basis coordinates are kept; without them and without quadrature nothing can be derived.
  block.basisC.setComputed(true);
  block.computeQuadCrd();
  block.basisC.setComputed(false);
  QB_EXPECT_FATAL(block.computeQuadCrd(), "(HasIntegrationBasedQuad() == false)!\n");
}

TEST(PtCoordsTest, CopiesPointTheirBlocksAtTheirOwnQuadrature) {
  ptCoords a;
  a.quadC.int_number.alphaB = {3};
  a.eCrdInterior.quadCPtr = &a.quadC;
  a.eCrdFacet.resize(2);
  a.eCrdFacet[0].quadCPtr = &a.quadC;
  ptCoords b(a);
  EXPECT_EQ(b.eCrdInterior.quadCPtr, &b.quadC);
  EXPECT_EQ(b.eCrdFacet[0].quadCPtr, &b.quadC);
  EXPECT_EQ(b.eCrdFacet[1].quadCPtr, nullptr);
  EXPECT_EQ(b.quadC.int_number.alphaB, std::vector<int>{3});
  ptCoords c;
  c = a;
  EXPECT_EQ(c.eCrdInterior.quadCPtr, &c.quadC);
  EXPECT_EQ(c.eCrdFacet[0].quadCPtr, &c.quadC);
}

// One set-up of a reused point as an integration cell's gives it: blocks linked to the point and
// natural coordinates in every block.
void setUpBlocks(ptCoords& p, std::size_t facets, double value) {
  p.eCrdInterior.quadCPtr = &p.quadC;
  p.eCrdInterior.XC = &p.XC;
  p.eCrdInterior.basisC.alphaB.assign(3, value);
  p.eCrdInterior.basisC.setComputed(true);
  p.resizeFacetBlocks(facets);
  for (CellCrd& block : p.eCrdFacet) {
    block.quadCPtr = &p.quadC;
    block.XC = &p.XC;
    block.basisC.alphaB.assign(2, value);
    block.basisC.setComputed(true);
  }
}

bool isNewBlock(const CellCrd& block) {
  return block.quadCPtr == nullptr && block.XC == nullptr && block.i2ePtr == nullptr &&
         block.pei == nullptr && block.geometry.ch.IsNull() && block.basisC.empty() &&
         !block.basisC.isComputed();
}

// A reset point is a new point's blocks (nothing linked, nothing computed, no facet blocks), and
// once it has served cells of every facet count it serves them again without a heap allocation,
// also when the facet count changes between set-ups.
TEST(PtCoordsTest, ResetPointsServeTheNextCellWithoutAllocating) {
  ptCoords p;
  setUpBlocks(p, 3, 0.25);
  p.resetKeepingStorage();
  EXPECT_TRUE(isNewBlock(p.eCrdInterior));
  EXPECT_TRUE(p.eCrdFacet.empty());
  p.resizeFacetBlocks(3);
  for (const CellCrd& block : p.eCrdFacet) EXPECT_TRUE(isNewBlock(block));
  // Blocks set aside by a shrink come back in a new block's state.
  setUpBlocks(p, 3, 0.5);
  p.resizeFacetBlocks(1);
  p.resizeFacetBlocks(3);
  EXPECT_TRUE(isNewBlock(p.eCrdFacet[1]));
  EXPECT_TRUE(isNewBlock(p.eCrdFacet[2]));
  const qbtest::AllocationWatch watch;
  for (const std::size_t facets : {std::size_t{3}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    p.resetKeepingStorage();
    setUpBlocks(p, facets, 0.75);
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(p.eCrdFacet.size(), 3u);
  EXPECT_EQ(p.eCrdFacet[2].basisC.alphaB, (std::vector<double>{0.75, 0.75}));
}

// A reset drops the cell property every block and the quadrature coordinate borrowed, with its
// Jacobian flag, point after point: no reset hands a later one what an earlier point held.
TEST(PtCoordsTest, ResetPointsDropTheirBorrowedCellProperties) {
  gCellGeomProp first, second;
  ptCoords a, b;
  auto borrow = [](ptCoords& p, gCellGeomProp& prop) {
    setUpBlocks(p, 2, 0.5);
    for (CellGeom* g : {&p.eCrdInterior.geometry, &p.eCrdFacet[0].geometry,
                        &p.eCrdFacet[1].geometry, &p.quadC.int_gpb}) {
      g->geomPropPtr = &prop;
      g->isConstantJacobian = false;
    }
  };
  auto dropped = [](const CellGeom& g) {
    return g.geomPropPtr == nullptr && g.isConstantJacobian && g.ch.IsNull() &&
           !g.mustDELETEgeomPropPtr();
  };
  for (int round = 0; round < 2; ++round) {
    borrow(a, first);
    borrow(b, second);
    a.resetKeepingStorage();
    EXPECT_TRUE(dropped(a.eCrdInterior.geometry));
    EXPECT_TRUE(dropped(a.quadC.int_gpb));
    // b still holds its own until its reset.
    EXPECT_EQ(b.eCrdInterior.geometry.geomPropPtr, &second);
    b.resetKeepingStorage();
    EXPECT_TRUE(dropped(b.eCrdInterior.geometry));
    EXPECT_TRUE(dropped(b.quadC.int_gpb));
    // The facet blocks set aside come back without the property either.
    for (ptCoords* p : {&a, &b}) {
      p->resizeFacetBlocks(2);
      for (const CellCrd& block : p->eCrdFacet) {
        EXPECT_TRUE(dropped(block.geometry));
        EXPECT_TRUE(isNewBlock(block));
      }
      // Asking again for the count the point has changes nothing.
      const CellCrd* at = p->eCrdFacet.data();
      p->resizeFacetBlocks(2);
      EXPECT_EQ(p->eCrdFacet.data(), at);
      EXPECT_EQ(p->eCrdFacet.size(), 2u);
    }
  }
}

int gUpdates = 0;
void fillCartesian(ptCoords& point) {
  ++gUpdates;
  point.XC.X = {4.0, 5.0};
  point.XC.computed = true;
}

// The point asks the installed update only while its Cartesian coordinate is not current, and
// without one it stops.
TEST(PtCoordsTest, UpdateGoesThroughTheInstalledLookupOnlyWhenNeeded) {
  ptCoords p;
  setPointCartesianUpdate(nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([&] { p.update(); }),
            "Cartesian coordinates of a point from its cells are not available\n");
  setPointCartesianUpdate(&fillCartesian);
  gUpdates = 0;
  VECTOR crd;
  p.getCoords(crd);
  p.update();
  std::vector<double> copy;
  p.copyCoords(copy);
  EXPECT_EQ(gUpdates, 1);
  ASSERT_EQ(static_cast<int>(crd.size()), 2);
  EXPECT_EQ(crd(1), 5.0);
  EXPECT_EQ(copy, (std::vector<double>{4.0, 5.0}));
  setPointCartesianUpdate(nullptr);
}

} // namespace
