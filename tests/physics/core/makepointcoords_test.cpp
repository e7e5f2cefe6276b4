// The quadrature points of an integration cell made for look-ups between stages, on hand-built
// cells whose fake physics cells own the geometry.
#include "physics/core/phyquadrature.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "config/coordmanager.h"
#include "numerics/phygauss.h"
#include "numerics/phyintcell.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/ptcoords.h"
#include "physics/core/simplexcomplex.h"

using namespace qb;
using newMesh::CellH;
using qbtest::Points;
using qbtest::SimplexComplex;

namespace {

class MakePointCoordsTest : public ::testing::Test {
protected:
  void SetUp() override {
    setPhysicsCellGeomLookup(&qbtest::fakePhysicsCellGeom);
    installPointCoordinateOperations();
  }
  void TearDown() override { setPhysicsCellGeomLookup(nullptr); }
  void useSpaceDim(int n) { run.use(n); }
  qbtest::SpacetimeCoordinates run;
};

double fact(int n) { return std::tgamma(n + 1.0); }

// Integral of prod x_k^p_k over the simplex with vertex 0 at the origin and vertex k + 1 at
// scale_k times the unit vector k.
double scaledSimplexMonomial(const std::vector<int>& p, const std::vector<double>& scale) {
  double value = 1.0;
  int sum = 0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    value *= std::pow(scale[k], p[k] + 1) * fact(p[k]);
    sum += p[k];
  }
  return value / fact(sum + static_cast<int>(p.size()));
}

} // namespace

// With the weights of the rule of the same order (summing to 1) times the cell's measure, the
// points integrate every monomial up to the order exactly over the physical cell.
TEST_F(MakePointCoordsTest, PointsIntegrateMonomialsOverTheCellExactly) {
  struct Case {
    int spaceDim;
    Points crds;
    std::vector<double> scale;
    int order;
  };
  for (const Case& c : {Case{1, {{0, 0}, {2, 0}, {0, 1}}, {2, 1}, 5},
                        Case{2, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, {2, 3, 4}, 4}}) {
    useSpaceDim(c.spaceDim);
    const int d = c.spaceDim + 1;
    SimplexComplex complex(c.crds, qbtest::wholeSimplex(d + 1));
    PhyIntCellBASE cell;
    cell.geomCellBase = complex.top(0);
    cell.InteriorInt = true;
    std::vector<ptCoords> points(2); // earlier entries stay
    ASSERT_EQ(makePointCoords(cell, points, c.order, 0), getNumQuadPts(d, c.order));
    blitz::Array<VECTOR, 1> rule;
    VECTOR w;
    const int n = getQuadPts(d, c.order, rule, w);
    ASSERT_EQ(static_cast<int>(points.size()), 2 + n);
    double measure = 1.0;
    for (double s : c.scale) measure *= s;
    measure /= fact(d);
    std::vector<std::vector<double>> X(n);
    for (int q = 0; q < n; ++q) {
      ptCoords& point = points[static_cast<std::size_t>(2 + q)];
      EXPECT_EQ(point.quadC.int_number.alphaB, std::vector<int>{q});
      EXPECT_EQ(point.quadC.order.alphaB, std::vector<int>{c.order});
      EXPECT_EQ(point.eCrdInterior.i2ePtr, &cell.interiorIntBase);
      EXPECT_TRUE(point.eCrdFacet.empty());
      point.update();
      X[q] = point.XC.X;
      ASSERT_EQ(static_cast<int>(X[q].size()), d);
    }
    for (int p0 = 0; p0 <= c.order; ++p0)
      for (int p1 = 0; p0 + p1 <= c.order; ++p1)
        for (int p2 = 0; p0 + p1 + p2 <= c.order; ++p2) {
          if (d == 2 && p2 > 0) continue;
          std::vector<int> p{p0, p1};
          if (d == 3) p.push_back(p2);
          double sum = 0.0;
          for (int q = 0; q < n; ++q) {
            double f = w(q) * measure;
            for (int k = 0; k < d; ++k) f *= std::pow(X[q][k], p[k]);
            sum += f;
          }
          EXPECT_NEAR(sum, scaledSimplexMonomial(p, c.scale), 1e-12)
              << "d " << d << " powers " << p0 << p1 << p2;
        }
  }
}

// The points are points of the cell: one block per facet link, the cell's geometry interface
// shared; the cell's own order, points and counts are left alone.
TEST_F(MakePointCoordsTest, PointsLinkToTheCellAndLeaveItsQuadratureAlone) {
  useSpaceDim(1);
  SimplexComplex complex({{0, 0}, {1, 0}, {0, 1}}, qbtest::wholeSimplex(3));
  PhyIntCellBASE cell;
  cell.geomCellBase = complex.top(0).GetFacet(0); // an edge of the triangle
  cell.facetsBase.resize(2);
  cell.numFacetIntBase = 2;
  cell.cellCrds = std::make_unique<ptCoords>();
  cell.cellCrds->gpi.own(std::make_unique<PhyGeomInterface>());
  cell.intOrder.alphaB = {7};
  cell.intNumQuads.alphaB = {4};
  std::vector<ptCoords> points;
  const int n = makePointCoords(cell, points, 3, 0);
  EXPECT_EQ(n, getNumQuadPts(1, 3));
  ASSERT_EQ(static_cast<int>(points.size()), n);
  for (ptCoords& point : points) {
    EXPECT_EQ(point.eCrdInterior.i2ePtr, nullptr);
    ASSERT_EQ(point.eCrdFacet.size(), 2u);
    EXPECT_EQ(point.eCrdFacet[0].i2ePtr, &cell.facetsBase[0]);
    EXPECT_EQ(point.eCrdFacet[1].i2ePtr, &cell.facetsBase[1]);
    EXPECT_EQ(point.eCrdFacet[1].quadCPtr, &point.quadC);
    EXPECT_EQ(point.gpi.get(), cell.cellCrds->gpi.get());
    EXPECT_EQ(point.gpi.ownedFlag(), 0);
    // On the edge from (1, 0) to (0, 1) (or back): x + t = 1.
    point.update();
    ASSERT_EQ(point.XC.X.size(), 2u);
    EXPECT_NEAR(point.XC.X[0] + point.XC.X[1], 1.0, 1e-15);
  }
  EXPECT_EQ(cell.intOrder.alphaB, std::vector<int>{7});
  EXPECT_EQ(cell.intNumQuads.alphaB, std::vector<int>{4});
  EXPECT_TRUE(cell.intCrds.empty());

  // No base order: nothing to integrate.
  EXPECT_EQ(makePointCoords(cell, points, -1, 0), 0);
  EXPECT_EQ(static_cast<int>(points.size()), n);
}
