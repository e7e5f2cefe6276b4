/*
 * Checks tables of quadrature rules, permutations, shape functions and projections that are built
 * once and then read entry by entry, and the reference cell that hands out their points. An object
 * must go through setPreCompute before its tables are read, and a second call on it stops. Several
 * tests share one object built on first use and only read it; those needing other orders or
 * dimensions build their own. Results are held against values found another way, such as closed
 * forms for monomials, polynomials written out by hand, or Gram matrices summed from a quadrature
 * rule. The console switch and the basisTransfer pointer are shared state that is set around a
 * build and put back to null.
 */
#include "numerics/phyprecompute.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "common/processstate.h"
#include "numerics/phybasis.h"
#include "numerics/phybasistransfers.h"
#include "numerics/phygauss.h"
#include "numerics/phyinnerproductprojection.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// All seven flags are off, so no projection tables are built. The projection test passes seven
// ones instead.
const std::vector<int> kNoProjection(7, 0);

// Declared ahead because the projection test calls it before its definition.
blitz::Array<double, 2> gramByQuadrature(int d, BasisType type, int p);

// The run's basis transfers, which L2HIERARCHIC evaluation needs, for the life of the object.
class RunTransfers {
public:
  RunTransfers(int feDimMin, int feDimMax, const std::vector<int>& feOrderMax, bool bExtrusion) {
    transfers_.setUp(feDimMin, feDimMax, feOrderMax, bExtrusion);
    // The global points into this object, so the object has to outlive each use of the pointer.
    // Two of them must not overlap: the first to be destroyed sets the pointer to null for both.
    basisTransfer = &transfers_;
  }
  ~RunTransfers() { basisTransfer = nullptr; }

private:
  PhyBasisTransfers transfers_;
};

// feDimMin 2, feDimMax 3, orders 3 and 3, factors 2/2, offsets 0/0; MONOMIALHIER and NATURALPOLY.
const PhyPreCompute& example() {
  // Kept until the program ends, so the tables are built once however many tests ask for them. The
  // reference handed out is const because the tests share it.
  static std::unique_ptr<PhyPreCompute> pc;
  if (!pc) {
    pc = std::make_unique<PhyPreCompute>();
    // The switch is given the address of this local, so it must be set back to null before the
    // block ends.
    bool quiet = true;
    setNoConsoleOutputSwitch(&quiet);
    // The third flag is 0, which leaves out L2HIERARCHIC; the build therefore needs no
    // RunTransfers.
    pc->setPreCompute({1, 1, 0}, kNoProjection, 2, 3, {0, 0, 3, 3}, false, 2, 0, 2, 0);
    setNoConsoleOutputSwitch(nullptr);
  }
  return *pc;
}

// a! b! c! d / (d + a + b + c)! style closed form: the mean of x^a y^b over the unit triangle.
double triangleMonomialMean(int a, int b) {
  // tgamma(n + 1) is n!, so this is 2 a! b! / (a + b + 2)!. The factor 2 divides by the triangle's
  // area of 1/2 and turns the integral into a mean. For a = 1 and b = 0 it gives 2 / 3! = 1/3.
  return 2.0 * std::tgamma(a + 1) * std::tgamma(b + 1) / std::tgamma(a + b + 3);
}

TEST(PhyPreComputeTest, OrdersAndDimensionsFollowTheFactorsAndOffsets) {
  const PhyPreCompute& pc = example();
  // Factor 2 and offset 0 turn order 3 into 2 * 3 = 6. Dimension 1 gets its order from the
  // triangles, although no element has that dimension.
  EXPECT_EQ(pc.m_intOrderMax, (std::vector<int>{-1, 6, 6, 6}));
  EXPECT_EQ(pc.m_intDimMin, 1);
  EXPECT_EQ(pc.m_intDimMax, 3);
  EXPECT_EQ(pc.m_feOrderMax, (std::vector<int>{-1, -1, 3, 3}));
  EXPECT_EQ(pc.getFeOrderMax(3), 3);
  // Below the lowest element dimension, and past the end of the table as with 7, the answer is -1
  // and not a stop.
  EXPECT_EQ(pc.getFeOrderMax(1), -1);
  EXPECT_EQ(pc.getFeOrderMax(7), -1);
  // Dimension 1 carries the facet rules of the triangles.
  EXPECT_EQ(pc.integrationNumPoints(1, 6), getNumQuadPts(1, 6));
  // The projection order ranges open once the build is over.
  EXPECT_EQ(pc.m_projOrderMin, (std::vector<int>{0, 0, 0, 0}));
  // A minimum of 0 with a maximum of -1 is an empty range, so a loop over the orders of dimension
  // 0 or 1 does nothing.
  EXPECT_EQ(pc.m_projOrderMax, (std::vector<int>{-1, -1, 3, 3}));
}

TEST(PhyPreComputeTest, QuadratureTablesIntegrateMonomialsExactly) {
  const PhyPreCompute& pc = example();
  // Each rule is tested up to its own limit: the rule of order n has to be exact for monomials of
  // total degree a + b up to n.
  for (int order = 0; order <= 6; ++order) {
    const VECTOR w = pc.integrationWeights(2, order);
    ASSERT_EQ(w.extent(0), pc.integrationNumPoints(2, order));
    for (int a = 0; a <= order; ++a)
      for (int b = 0; a + b <= order; ++b) {
        double sum = 0.0;
        for (int q = 0; q < w.extent(0); ++q) {
          const VECTOR x = pc.integrationPoint(2, order, q);
          sum += w(q) * std::pow(x(0), a) * std::pow(x(1), b);
        }
        EXPECT_NEAR(sum, triangleMonomialMean(a, b), 1e-13) << order << " " << a << " " << b;
      }
  }
}

TEST(PhyPreComputeTest, PermutationsAreLexicographicWithTheirIndices) {
  const PhyPreCompute& pc = example();
  const std::vector<std::vector<int>> expected = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                  {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  ASSERT_EQ(pc.m_numPermutations[2], 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pc.getPermutation(2, i), expected[i]);
  // {1, 2, 0} is fourth in the list above, hence index 3. The last vertex follows from the others,
  // so {2, 1} is enough to mean {2, 1, 0}, which has index 5.
  EXPECT_EQ(pc.getPermutationIndex(2, {1, 2, 0}), 3);
  // Only the first feD entries are read.
  EXPECT_EQ(pc.getPermutationIndex(2, {2, 1}), 5);
  // A single vertex has one arrangement, so dimension 0 accepts an empty list.
  EXPECT_EQ(pc.getPermutationIndex(0, {}), 0);
  ASSERT_EQ(pc.m_numPermutations[3], 24);
  // Strictly rising entries, each made of the four vertices 0 to 3, can be 4! = 24 in number at
  // most. Finding 24 different ones shows that none is missing.
  std::set<std::vector<int>> seen;
  for (int i = 0; i < 24; ++i) {
    const std::vector<int> p = pc.getPermutation(3, i);
    EXPECT_EQ(std::set<int>(p.begin(), p.end()), (std::set<int>{0, 1, 2, 3}));
    if (i > 0) {
      EXPECT_LT(pc.getPermutation(3, i - 1), p);
    }
    seen.insert(p);
    EXPECT_EQ(pc.getPermutationIndex(3, p), i);
  }
  EXPECT_EQ(seen.size(), 24u);
}

TEST(PhyPreComputeTest, FourVerticesAndTheOneDimensionalIndex) {
  PhyPreCompute pc4;
  bool quiet = true;
  setNoConsoleOutputSwitch(&quiet);
  pc4.setPreCompute({1, 0, 0}, kNoProjection, 4, 4, {0, 0, 0, 0, 1}, false, 1, 0, 1, 0);
  PhyPreCompute pc1;
  pc1.setPreCompute({1, 0, 0}, kNoProjection, 1, 1, {0, 2}, false, 2, 0, 2, 0);
  setNoConsoleOutputSwitch(nullptr);
  // Dimension 4 has five vertices and so 5! = 120 permutations; the last one, index 119, is the
  // reversed order.
  ASSERT_EQ(pc4.m_numPermutations[4], 120);
  EXPECT_EQ(pc4.getPermutation(4, 0), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pc4.getPermutation(4, 119), (std::vector<int>{4, 3, 2, 1, 0}));
  for (int i = 0; i < 120; ++i) EXPECT_EQ(pc4.getPermutationIndex(4, pc4.getPermutation(4, i)), i);
  EXPECT_EQ(pc1.getPermutationIndex(1, {1, 0}), 1);
  EXPECT_EQ(pc1.getPermutationIndex(1, {0, 1}), 0);
  // Unbuilt maps hold -1.
  EXPECT_EQ(pc1.m_permutationIndex2[1][2], -1);
  // This object was set up for dimension 4 alone, and even the map of dimension 3, that of its
  // facets, stays unfilled.
  EXPECT_EQ(pc4.m_permutationIndex3[0][1][2], -1);
}

TEST(PhyPreComputeTest, TopDimensionKeepsTheIdentityOnly) {
  const PhyPreCompute& pc = example();
  EXPECT_EQ(pc.m_shapeValues[3].size(), 1u);
  EXPECT_EQ(pc.m_shapeValues[2].size(), 6u);
  // Facet tables go by the permutations of the whole cell, hence 4! = 24 here and not the 3! = 6
  // of the facet. They are complete in the top dimension too, unlike the interior tables.
  EXPECT_EQ(pc.m_facetShapeValues[3].size(), 24u);
  EXPECT_EQ(pc.m_facetShapeValues[2].size(), 6u);
  // Permutation 1 exists in dimension 3 but has no interior table, so the lookup stops and names
  // the entry it missed.
  const auto stop = qbtest::fatalStopOf([&] { pc.shapeValues(3, 1, 0, 0, 0); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "no precomputed m_shapeValues entry (d 3, perm 1, type 0, order 0)\n");
}

// Order-1 monomials (1, x1, x2) at the permuted point make the permutation visible: under
// (1, 2, 0) an interior point x maps to (1 - x1 - x2, x1); a facet point y of the identity lies
// on the edge x2 = 0 at (y, 0).
TEST(PhyPreComputeTest, ShapeTablesEvaluateAtPermutedPoints) {
  PhyPreCompute pc;
  bool quiet = true;
  setNoConsoleOutputSwitch(&quiet);
  pc.setPreCompute({1, 0, 0}, kNoProjection, 2, 3, {0, 0, 1, 1}, false, 2, 0, 2, 0);
  setNoConsoleOutputSwitch(nullptr);
  const int perm = pc.getPermutationIndex(2, {1, 2, 0});
  for (int q = 0; q < pc.integrationNumPoints(2, 2); ++q) {
    const VECTOR x = pc.integrationPoint(2, 2, q);
    const VECTOR v = pc.shapeValues(2, perm, MONOMIALHIER, 2, q);
    ASSERT_EQ(v.extent(0), 3);
    EXPECT_NEAR(v(0), 1.0, 1e-15);
    EXPECT_NEAR(v(1), 1.0 - x(0) - x(1), 1e-15);
    EXPECT_NEAR(v(2), x(0), 1e-15);
    // Derivatives with respect to the evaluation coordinates, per function.
    const VECTOR d1 = pc.shapeFirstDerivatives(2, perm, MONOMIALHIER, 2, q);
    // Two entries per function: (0, 0) for 1, (1, 0) for x1 and (0, 1) for x2. The permutation
    // does not show, because the derivatives are not taken with respect to the unpermuted point.
    const double expected[6] = {0, 0, 1, 0, 0, 1};
    ASSERT_EQ(d1.extent(0), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d1(i), expected[i]);
    // Three functions with 2 * 2 second derivatives each.
    EXPECT_EQ(pc.shapeSecondDerivatives(2, perm, MONOMIALHIER, 2, q).extent(0), 12);
  }
  for (int q = 0; q < pc.integrationNumPoints(1, 2); ++q) {
    const VECTOR y = pc.integrationPoint(1, 2, q);
    const VECTOR v = pc.facetShapeValues(2, 0, MONOMIALHIER, 2, q);
    EXPECT_NEAR(v(1), y(0), 1e-15);
    EXPECT_EQ(v(2), 0.0);
    // Again 3 functions times 2 directions: a facet point has one coordinate, but the derivatives
    // are those of the triangle.
    EXPECT_EQ(pc.facetShapeFirstDerivatives(2, 0, MONOMIALHIER, 2, q).extent(0), 6);
  }
  // The type that was not asked for has no table.
  const auto stop = qbtest::fatalStopOf([&] { pc.shapeValues(2, 0, NATURALPOLY, 0, 0); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message,
            "no precomputed m_shapeValues entry (d 2, perm 0, type 1, order 0)\n");
}

TEST(PhyPreComputeTest, SecondDerivativesOfQuadraticsAreTheirConstants) {
  const PhyPreCompute& pc = example();
  // MONOMIALHIER order 3 in two dimensions: function 3 is x1^2, 4 is x1 x2, 5 is x2^2.
  const VECTOR d2 = pc.shapeSecondDerivatives(2, 0, MONOMIALHIER, 4, 2);
  // Order 3 in two variables has 4 * 5 / 2 = 10 functions, with four entries each. Entry (i, j) of
  // function f is at 4 f + 2 i + j, so the mixed derivative of x1 x2 shows up twice, at 17 and 18.
  ASSERT_EQ(d2.extent(0), 10 * 4);
  const double x1sq[4] = {2, 0, 0, 0}, x1x2[4] = {0, 1, 1, 0}, x2sq[4] = {0, 0, 0, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d2(3 * 4 + i), x1sq[i]);
    EXPECT_EQ(d2(4 * 4 + i), x1x2[i]);
    EXPECT_EQ(d2(5 * 4 + i), x2sq[i]);
  }
}

TEST(PhyPreComputeTest, RowsAreViewsOfOneBlockAndAllocateNothing) {
  const PhyPreCompute& pc = example();
  const PointRowTable& table = pc.shapeTable(ShapeTableKind::Values, 2, 4, NATURALPOLY, 6);
  ASSERT_EQ(table.numRows, pc.integrationNumPoints(2, 6));
  ASSERT_EQ(table.width, 10);
  // One contiguous block: row q starts q * width doubles after row 0.
  EXPECT_EQ(table.rowData(3) - table.rowData(0), 3 * 10);
  // The view refers to the table's own memory. Writing through it would change the table for all
  // readers.
  VECTOR view = pc.shapeValues(2, 4, NATURALPOLY, 6, 3);
  EXPECT_EQ(view.data(), table.rowData(3));
  double sum = 0.0;
  {
    // Counting is confined to this block, which holds nothing but the reads under test.
    qbtest::AllocationWatch watch;
    for (int q = 0; q < table.numRows; ++q) {
      const VECTOR v = pc.shapeValues(2, 4, NATURALPOLY, 6, q);
      const VECTOR d = pc.shapeFirstDerivatives(2, 4, NATURALPOLY, 6, q);
      // The sum is checked after the loop, which gives the reads a visible use.
      sum += v(0) + d(0);
    }
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_TRUE(std::isfinite(sum));
  // numRows is one past the last row, so this is the smallest row number that has to stop.
  const auto stop = qbtest::fatalStopOf([&] { pc.shapeValues(2, 4, NATURALPOLY, 6, table.numRows); });
  ASSERT_TRUE(stop);
}

TEST(PhyPreComputeTest, ExtrusionTakesTheLargerOfFacetAndInteriorOrders) {
  struct Case {
    std::vector<int> orders;
    int expected;
  };
  // Facet of the triangles: 1 + 2 p(2); interior of the extruded line: 2 p(1).
  for (const Case& c : {Case{{0, 4, 2}, 8}, Case{{0, 1, 3}, 7}}) {
    // The transfers must exist before the build. The flags below ask for MONOMIALHIER alone, but
    // with extrusion the line's end values are tabulated for L2HIERARCHIC as well.
    const RunTransfers transfers(1, 2, c.orders, true);
    PhyPreCompute pc;
    bool quiet = true;
    setNoConsoleOutputSwitch(&quiet);
    pc.setPreCompute({1, 0, 0}, kNoProjection, 2, 2, c.orders, true, 2, 0, 2, 1);
    setNoConsoleOutputSwitch(nullptr);
    // Extrusion adds a dimension above feDimMax = 2, so the array runs from 0 to 3.
    ASSERT_EQ(pc.m_intOrderMax.size(), 4u);
    // Orders {0, 4, 2} need 1 + 2 * 2 = 5 for the facet and 2 * 4 = 8 for the line, so 8 is kept.
    // Orders {0, 1, 3} need 7 and 2, so 7 is kept. Each of the two sources wins once.
    EXPECT_EQ(pc.m_intOrderMax[1], c.expected);
    EXPECT_EQ(pc.m_intDimMin, 1);
    EXPECT_EQ(pc.m_feOrderMax[1], c.orders[1]);
    EXPECT_EQ(pc.m_projOrderMax.size(), 4u);
    EXPECT_EQ(pc.integrationNumPoints(1, c.expected), getNumQuadPts(1, c.expected));
    // The extruded line gets interior tables of its own.
    EXPECT_EQ(pc.shapeValues(1, 0, MONOMIALHIER, c.expected, 0).extent(0), c.orders[1] + 1);
  }
}

TEST(PhyPreComputeTest, ExtrusionEndsHoldTheLineBasisAtZeroAndOne) {
  const RunTransfers transfers(1, 2, {0, 2, 1}, true);
  PhyPreCompute pc;
  bool quiet = true;
  setNoConsoleOutputSwitch(&quiet);
  pc.setPreCompute({1, 0, 0}, kNoProjection, 2, 2, {0, 2, 1}, true, 2, 0, 2, 0);
  setNoConsoleOutputSwitch(nullptr);
  // MONOMIALHIER of order 2: 1, x, x^2 and 0, 1, 2x.
  const double v0[3] = {1, 0, 0}, v1[3] = {1, 1, 1}, d0[3] = {0, 1, 0}, d1[3] = {0, 1, 2};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(pc.extrusionEndValues(MONOMIALHIER, 0)(k), v0[k], 1e-15);
    EXPECT_NEAR(pc.extrusionEndValues(MONOMIALHIER, 1)(k), v1[k], 1e-15);
    EXPECT_NEAR(pc.extrusionEndFirstDerivatives(MONOMIALHIER, 0)(k), d0[k], 1e-15);
    EXPECT_NEAR(pc.extrusionEndFirstDerivatives(MONOMIALHIER, 1)(k), d1[k], 1e-15);
  }
  // L2HIERARCHIC: the shifted Legendre polynomials 1, sqrt(3)(2x - 1), sqrt(5)(6x^2 - 6x + 1).
  const double s3 = std::sqrt(3.0), s5 = std::sqrt(5.0);
  // The slopes are 2 sqrt(3) for the second function and sqrt(5)(12x - 6) for the third, which
  // gives -6 sqrt(5) at 0 and 6 sqrt(5) at 1.
  const double l0[3] = {1, -s3, s5}, l1[3] = {1, s3, s5}, m0[3] = {0, 2 * s3, -6 * s5},
               m1[3] = {0, 2 * s3, 6 * s5};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(pc.extrusionEndValues(L2HIERARCHIC, 0)(k), l0[k], 1e-12);
    EXPECT_NEAR(pc.extrusionEndValues(L2HIERARCHIC, 1)(k), l1[k], 1e-12);
    EXPECT_NEAR(pc.extrusionEndFirstDerivatives(L2HIERARCHIC, 0)(k), m0[k], 1e-11);
    EXPECT_NEAR(pc.extrusionEndFirstDerivatives(L2HIERARCHIC, 1)(k), m1[k], 1e-11);
  }
  // This type was not asked for in the flags, yet its end values exist. The two calls after it
  // leave the valid ranges: types run from 0 to 2 and ends from 0 to 1.
  EXPECT_FALSE(qbtest::fatalStopOf([&] { pc.extrusionEndValues(NATURALPOLY, 1); }));
  EXPECT_TRUE(qbtest::fatalStopOf([&] { pc.extrusionEndValues(3, 0); }));
  EXPECT_TRUE(qbtest::fatalStopOf([&] { pc.extrusionEndValues(0, 2); }));
}

TEST(PhyPreComputeTest, ProgressLinesFollowTheConsoleSwitch) {
  for (const bool quiet : {false, true}) {
    PhyPreCompute pc;
    setNoConsoleOutputSwitch(&quiet);
    // The capture covers the build alone, and has to be closed before the text is compared.
    testing::internal::CaptureStdout();
    pc.setPreCompute({1, 0, 0}, kNoProjection, 2, 2, {0, 0, 1}, false, 2, 0, 2, 0);
    const std::string text = testing::internal::GetCapturedStdout();
    setNoConsoleOutputSwitch(nullptr);
    if (quiet) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(text, "start of precomputed shape functions!\ncaseN:\t0 5 "
                      "end of precomputed shape functions!\n"
                      "start of precomputed projection and innerproduct matrices!\n"
                      "end of precomputed projection and innerproduct matrices!\n");
    }
    // No type may be projected: no projection table exists.
    EXPECT_FALSE(pc.hasProjectionTable(2, MONOMIALHIER, 1));
    // A matrix that was not built stops the caller, so code that cannot be sure asks
    // hasProjectionTable first.
    EXPECT_TRUE(qbtest::fatalStopOf([&] { pc.projectionMatrix(2, MONOMIALHIER, 1); }));
  }
}

// The projection matrix of order k maps the values of basis function j at the points of the rule
// of order 2k to the unit vector e_j; the inverse times the Gram matrix (by an exact rule) is I.
TEST(PhyPreComputeTest, ProjectionTablesReproduceTheirBasisFunctions) {
  const RunTransfers transfers(1, 2, {0, 2, 2}, false);
  PhyPreCompute pc;
  bool quiet = true;
  setNoConsoleOutputSwitch(&quiet);
  pc.setPreCompute({1, 1, 1}, std::vector<int>(7, 1), 1, 2, {0, 2, 2}, false, 2, 0, 2, 0);
  EXPECT_EQ(pc.m_projOrderMax, (std::vector<int>{-1, 2, 2}));
  // The exactness check holds for every table.
  EXPECT_FALSE(qbtest::fatalStopOf([&] { pc.setProjectionPrecompute(std::vector<int>(7, 1), false); }));
  // The switch is put back only now, so the second projection build above still ran quietly.
  setNoConsoleOutputSwitch(nullptr);
  for (int d = 1; d <= 2; ++d)
    for (int G = 0; G <= 2; ++G)
      for (int k = 0; k <= 2; ++k) {
        SCOPED_TRACE(std::to_string(d) + " " + std::to_string(G) + " " + std::to_string(k));
        const PhyBasis basis(d, static_cast<BasisType>(G), k, 1, 0);
        ASSERT_TRUE(pc.hasProjectionTable(d, G, k));
        const blitz::Array<double, 2>& P = pc.projectionMatrix(d, G, k);
        // Projecting a function of order k multiplies it by others of order k, so the rule has to
        // be exact up to degree 2k.
        const int n = pc.integrationNumPoints(d, 2 * k);
        ASSERT_EQ(P.extent(0), basis.dof);
        ASSERT_EQ(P.extent(1), n);
        // One row per point and one column per function. The matrix P has one row per function and
        // one column per point, so their product is square and has to be the identity.
        blitz::Array<double, 2> values(n, basis.dof);
        VECTOR v;
        for (int q = 0; q < n; ++q) {
          VECTOR x = pc.integrationPoint(d, 2 * k, q);
          basis.computeValues(x, v);
          for (int j = 0; j < basis.dof; ++j) values(q, j) = v(j);
        }
        for (int i = 0; i < basis.dof; ++i)
          for (int j = 0; j < basis.dof; ++j) {
            double c = 0.0;
            for (int q = 0; q < n; ++q) c += P(i, q) * values(q, j);
            EXPECT_NEAR(c, i == j ? 1.0 : 0.0, 1e-12);
          }
        // The functions of L2HIERARCHIC are orthonormal, their Gram matrix is the identity, and no
        // inverse is stored for them. Asking for one stops, as the last check shows.
        EXPECT_EQ(pc.hasInnerProductInverse(d, G, k), G != L2HIERARCHIC);
        if (G == L2HIERARCHIC) continue;
        const blitz::Array<double, 2> gram = gramByQuadrature(d, static_cast<BasisType>(G), k);
        const blitz::Array<double, 2>& inverse = pc.innerProductInverse(d, G, k);
        for (int i = 0; i < basis.dof; ++i)
          for (int j = 0; j < basis.dof; ++j) {
            double c = 0.0;
            for (int m = 0; m < basis.dof; ++m) c += inverse(i, m) * gram(m, j);
            // The bound is wider than the 1e-12 used for the projection, which leaves room for the
            // rounding of a matrix inverse.
            EXPECT_NEAR(c, i == j ? 1.0 : 0.0, 1e-10);
          }
      }
  // Dimension 0 has no basis and no table.
  EXPECT_FALSE(pc.hasProjectionTable(0, 0, 0));
  EXPECT_TRUE(qbtest::fatalStopOf([&] { pc.innerProductInverse(1, L2HIERARCHIC, 1); }));
}

TEST(PhyPreComputeTest, SetUpFailures) {
  PhyPreCompute pc;
  testing::internal::CaptureStdout();
  // Three orders cover dimensions 0 to 2, but feDimMax 3 needs four. The inputs are printed before
  // the stop, so the output is captured and compared too.
  auto stop = qbtest::fatalStopOf(
      [&] { pc.setPreCompute({1, 1, 1}, kNoProjection, 1, 3, {0, 1, 2}, false, 2, 0, 2, 0); });
  const std::string text = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "(feOrderMax.size() < (m_feDimMax + 1))!\n");
  EXPECT_EQ(text, "feDimMin\t1\nfeDimMax\t3\nfeOrderMax.size() \t3\nm_feDimMax\t3\n"
                  "feOrderMax\t3\n [         0         1         2  ]\nbExtrusion\t0\n");
  PhyPreCompute again;
  bool quiet = true;
  setNoConsoleOutputSwitch(&quiet);
  again.setPreCompute({1, 0, 0}, kNoProjection, 1, 1, {0, 1}, false, 2, 0, 2, 0);
  // Other objects were built earlier in this process without trouble; it is the repeated call on
  // the same object that stops, even with equal arguments.
  stop = qbtest::fatalStopOf(
      [&] { again.setPreCompute({1, 0, 0}, kNoProjection, 1, 1, {0, 1}, false, 2, 0, 2, 0); });
  setNoConsoleOutputSwitch(nullptr);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "the precomputed tables are set up once per run\n");
  PhyPreCompute five;
  // The list has the 6 orders that dimension 5 needs, so this stop does not come from the size
  // check tested above.
  stop = qbtest::fatalStopOf(
      [&] { five.setPreCompute({1, 0, 0}, kNoProjection, 1, 5, {0, 1, 1, 1, 1, 1}, false, 2, 0, 2, 0); });
  ASSERT_TRUE(stop);
}

void setUpWithTooHighAnOrder() {
  PhyPreCompute pc;
  // Factor 2 turns order 15 into 30, which is above the limit of 25 for triangles.
  pc.setPreCompute({1, 0, 0}, kNoProjection, 2, 2, {0, 0, 15}, false, 2, 0, 2, 0);
}

// The list is a proper permutation of the six vertices of dimension 5, so the dimension alone is
// what stops the call.
void askForDimensionFive() { example().getPermutationIndex(5, {0, 1, 2, 3, 4, 5}); }

TEST(PhyPreComputeDeathTest, QuadratureOrderAndPermutationDimensionStopWithStatusOne) {
  const std::string source = "src/numerics/phyprecompute.cpp";
  qbtest::expectQuadratureReport(
      setUpWithTooHighAnOrder,
      "\n intOrder not supported Order in PhyPreCompute::setQuadraturePrecompute"
      "intD 2\tm_intOrderMax(intD)\t30\tgetMaxIntOrder(intD)\t25\n",
      source);
  qbtest::expectQuadratureReport(
      askForDimensionFive, "\n Wrong feD (finite element dimension) in PhyPreCompute", source);
}

TEST(PhyPreComputeTest, PermutationIndexRefusesWhatNoMapHolds) {
  const PhyPreCompute& pc = example();
  struct Case {
    int feD;
    std::vector<int> permutation;
    std::string message;
  };
  // Each case fails a different check. {1, 0} is a valid permutation, but the shared object starts
  // at dimension 2. {0, 1} has two entries where dimension 3 needs three; the fourth vertex would
  // follow from those.
  const std::vector<Case> cases = {
      {1, {1, 0}, "\n No permutations of dimension 1 were built in PhyPreCompute"},
      {2, {1, 1, 0}, "\n Repeated vertices are not a permutation of dimension 2 in PhyPreCompute"},
      {3, {0, 4, 1, 2}, "\n Vertex 4 is not a vertex of the reference simplex of dimension 3 in "
                        "PhyPreCompute"},
      {3, {0, 1}, "\n A permutation of dimension 3 needs 3 entries in PhyPreCompute"},
  };
  for (const Case& c : cases) {
    const auto stop = qbtest::fatalStopOf([&] { pc.getPermutationIndex(c.feD, c.permutation); });
    ASSERT_TRUE(stop) << c.message;
    // The form is compared as well as the text, because these stops go out as quadrature reports
    // and not as ordinary crash reports.
    EXPECT_EQ(stop->form, FatalForm::Quadrature);
    EXPECT_EQ(stop->message, c.message);
  }
}

// Holds a triangle cell on the shared tables and the three outputs that getIntegrationPoints
// fills. The points returned keep the address of the cell, so they are of use only as long as it
// lives.
class RefSimplexCellTest : public ::testing::Test {
protected:
  const PhyPreCompute& pc = example();
  const RefSimplexCell cell{2, &example()};
  blitz::Array<SimplexCrd, 1> points;
  VECTOR weights;
  std::vector<int> counts;
};

TEST_F(RefSimplexCellTest, PointsAndWeightsComeFromTheTables) {
  // Only the first order counts. The tables end at order 6, so reading the 9 as well would stop,
  // and counts would not have a single entry.
  ASSERT_TRUE(cell.getIntegrationPoints({4, 9}, points, weights, measure1, counts));
  const int n = pc.integrationNumPoints(2, 4);
  EXPECT_EQ(counts, std::vector<int>{n});
  ASSERT_EQ(points.extent(0), n);
  // The weights add up to 1 and not to the triangle's area of 1/2, so a weighted sum over the
  // points is a mean.
  EXPECT_NEAR(blitz::sum(weights), 1.0, 1e-14);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(points(i).quadPtNum, i);
    EXPECT_EQ(points(i).intOrder, 4);
    EXPECT_EQ(points(i).cell, &cell);
    const VECTOR x = pc.integrationPoint(2, 4, i);
    // Compared without a tolerance: the coordinates are copies of table entries, not recomputed
    // values.
    EXPECT_EQ(points(i).crd(0), x(0));
    EXPECT_EQ(points(i).crd(1), x(1));
    // The point has storage of its own.
    EXPECT_NE(points(i).crd.data(), x.data());
  }
}

TEST_F(RefSimplexCellTest, OtherMeasuresAndMissingOrdersStop) {
  auto stop = qbtest::fatalStopOf(
      [&] { cell.getIntegrationPoints({2}, points, weights, Omega, counts); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "(intType != measure1)!\n");
  testing::internal::CaptureStdout();
  // The tables hold orders 0 to 6, seven in all, so order 7 is the first one missing.
  stop = qbtest::fatalStopOf(
      [&] { cell.getIntegrationPoints({7}, points, weights, measure1, counts); });
  const std::string text = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message,
            "increase precompute orders, for quad points dimension >= "
            "preCompute->m_Integration_ngpts(dimension).size()!\n");
  EXPECT_EQ(text, "dimension\t2\npOrder\t7\npreCompute->m_Integration_ngpts(2).size()\t7\n");
}

void askRefCellForOmega() {
  const RefSimplexCell cell{2, &example()};
  blitz::Array<SimplexCrd, 1> points;
  VECTOR weights;
  std::vector<int> counts;
  cell.getIntegrationPoints({2}, points, weights, Omega, counts);
}

TEST(RefSimplexCellDeathTest, OtherMeasuresGoToTheCrashReport) {
  QB_EXPECT_FATAL(askRefCellForOmega(), "(intType != measure1)!\n");
}

// The Gram matrix by an exact rule of order 2p, independent of the closed form under test.
blitz::Array<double, 2> gramByQuadrature(int d, BasisType type, int p) {
  const PhyBasis basis(d, type, p, 1, 0);
  blitz::Array<VECTOR, 1> points;
  VECTOR weights, values;
  // A product of two functions of order p has degree up to 2p, which a rule of that order
  // integrates without error.
  const int n = getQuadPts(d, 2 * p, points, weights);
  blitz::Array<double, 2> G(basis.dof, basis.dof);
  // A new blitz array has undefined contents, so it must be zeroed before the sums are added up.
  G = 0.0;
  for (int q = 0; q < n; ++q) {
    basis.computeValues(points(q), values);
    for (int i = 0; i < basis.dof; ++i)
      for (int j = 0; j < basis.dof; ++j) G(i, j) += weights(q) * values(i) * values(j);
  }
  return G;
}

TEST(NaturalBasisQuadratureTest, GramMatricesMatchTheExactIntegrals) {
  struct Case {
    int d;
    BasisType type;
    int p;
  };
  for (const Case& c : {Case{1, NATURALPOLY, 3}, Case{2, NATURALPOLY, 2}, Case{3, NATURALPOLY, 2},
                        Case{2, MONOMIALHIER, 3}, Case{3, MONOMIALHIER, 1}}) {
    blitz::Array<double, 2> G = gramByQuadrature(c.d, c.type, c.p);
    EXPECT_TRUE(NaturalBasisQuadratureMatchesExactQuadrature(G, c.d, c.type, c.p))
        << c.d << " " << c.type << " " << c.p;
    // The change is far smaller than the entries but has to be noticed. It sits below the diagonal
    // only, so a check of the upper half alone would miss it.
    G(G.extent(0) - 1, 0) += 1e-7;
    EXPECT_FALSE(NaturalBasisQuadratureMatchesExactQuadrature(G, c.d, c.type, c.p));
  }
}

TEST(NaturalBasisQuadratureTest, OrthonormalBasesNeedTheIdentity) {
  blitz::Array<double, 2> G(3, 3);
  G = 0.0;
  G(0, 0) = G(1, 1) = G(2, 2) = 1.0;
  EXPECT_TRUE(NaturalBasisQuadratureMatchesExactQuadrature(G, 2, L2HIERARCHIC, 1));
  // A single entry off the diagonal is enough to fail, even with a perfect diagonal.
  G(2, 1) = 1e-7;
  EXPECT_FALSE(NaturalBasisQuadratureMatchesExactQuadrature(G, 2, L2HIERARCHIC, 1));
  // CARTPOLY is neither compared with the identity nor covered by the closed form, so the call
  // stops and does not answer false.
  const auto stop = qbtest::fatalStopOf(
      [&] { NaturalBasisQuadratureMatchesExactQuadrature(G, 2, CARTPOLY, 1); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "((baseType != MONOMIALHIER) && (baseType != NATURALPOLY))!\n");
}

}  // namespace
