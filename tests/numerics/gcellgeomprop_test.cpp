#include "numerics/gcellgeomprop.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/simplexvolumetest.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using Points = std::vector<std::vector<double>>;

using qbtest::factorialOf;
using qbtest::simplexVolume;

Points randomSimplex(std::mt19937& rng, int cellDim, int crdDim) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Points v(cellDim + 1, std::vector<double>(crdDim));
  for (auto& p : v)
    for (auto& x : p) x = u(rng);
  return v;
}

} // namespace

// ---- closed-form cases ----

TEST(CellGeometry, UnitRightTriangle) {
  gCellGeomProp g;
  ASSERT_TRUE(g.setFromVertices({{0, 0}, {1, 0}, {0, 1}}, 4));
  EXPECT_EQ(g.getCrdDim(), 2);
  EXPECT_EQ(g.getCellDim(), 2);
  EXPECT_EQ(g.gccl, 3);
  EXPECT_DOUBLE_EQ(g.omega2Alpha, 1.0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(g.grad_dAlpha_dX(i, j), i == j ? 1.0 : 0.0, 1e-15);
  EXPECT_EQ(g.sdx4Facets.at(0), (std::vector<double>{1, 1}));
  EXPECT_EQ(g.sdx4Facets.at(1), (std::vector<double>{1, 0}));
  EXPECT_EQ(g.sdx4Facets.at(2), (std::vector<double>{0, 1}));
  EXPECT_DOUBLE_EQ(g.facetMeasure.at(0), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(g.facetMeasure.at(1), 1.0);
  EXPECT_DOUBLE_EQ(g.facetMeasure.at(2), 1.0);
}

TEST(CellGeometry, SegmentEmbeddedInThreeDimensionsAndAPoint) {
  gCellGeomProp s;
  ASSERT_TRUE(s.setFromVertices({{0, 0, 0}, {3, 4, 0}}, 3));
  EXPECT_DOUBLE_EQ(s.omega2Alpha, 5.0);
  EXPECT_NEAR(s.grad_dAlpha_dX(0, 0), 0.12, 1e-15);
  EXPECT_NEAR(s.grad_dAlpha_dX(0, 1), 0.16, 1e-15);
  EXPECT_NEAR(s.grad_dAlpha_dX(0, 2), 0.0, 1e-15);

  gCellGeomProp p;
  EXPECT_TRUE(p.isNotSet());
  ASSERT_TRUE(p.setFromVertices({{2.0, 5.0}}, 3));
  EXPECT_FALSE(p.isNotSet());
  EXPECT_EQ(p.getCellDim(), 0);
  EXPECT_EQ(p.getCrdDim(), 2);
  EXPECT_EQ(p.omega2Alpha, 1.0);
}

TEST(CellGeometry, EmptyLocalPointIsTheCentroid) {
  gCellGeomProp g;
  ASSERT_TRUE(g.setFromVertices({{1, 1}, {4, 1}, {1, 7}}, 1));
  QuadPointCrd point;
  std::vector<double> X;
  g.localPointToGlobal(point, X);
  EXPECT_EQ(point.alphaB.size(), 2u);
  EXPECT_NEAR(X[0], 2.0, 1e-15);
  EXPECT_NEAR(X[1], 3.0, 1e-15);
  // Extra coordinates count after the base ones.
  QuadPointCrd mixed;
  mixed.alphaB = {0.5};
  mixed.beta[3] = 0.25;
  g.localPointToGlobal(mixed, X);
  EXPECT_NEAR(X[0], 1.0 + 1.5, 1e-15);
  EXPECT_NEAR(X[1], 1.0 + 1.5, 1e-15);
}

TEST(CellGeometry, SingularJacobianFailsAndKeepsTheLevel) {
  gCellGeomProp g;
  EXPECT_FALSE(g.setFromVertices({{0, 0}, {1, 1}, {2, 2}}, 3));
  EXPECT_EQ(g.gccl, 0);
  EXPECT_TRUE(g.setFromVertices({{0, 0}, {1, 1}, {2, 2}}, 1));
  EXPECT_EQ(g.gccl, 1);
  EXPECT_EQ(g.omega2Alpha, 0.0);
  EXPECT_FALSE(g.computeGeometry(2));
  EXPECT_EQ(g.gccl, 1);
}

TEST(CellGeometry, BadVertexListsStop) {
  gCellGeomProp g;
  EXPECT_EQ(qbtest::stopMessageOf([&] { g.setFromVertices({}, 3); }),
            "a cell geometry needs at least one vertex\n");
  testing::internal::CaptureStdout();
  const std::string message =
      qbtest::stopMessageOf([&] { g.setFromVertices({{0, 0}, {1, 0, 0}}, 3); });
  const std::string echo = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "(vecv->size() != crdDim)\n");
  EXPECT_EQ(echo, "vertices\ni0\n0\t\n0\t\ni1\n1\t\n0\t\n0\t\n");
}

// ---- random affine simplices against closed forms ----

TEST(CellGeometry, RandomSimplicesOfEveryDimension) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int crdDim = 2; crdDim <= 4; ++crdDim)
    for (int cellDim = 0; cellDim <= std::min(crdDim, 3); ++cellDim)
      for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE("crdDim " + std::to_string(crdDim) + " cellDim " + std::to_string(cellDim));
        const Points v = randomSimplex(rng, cellDim, crdDim);
        gCellGeomProp g;
        ASSERT_TRUE(g.setFromVertices(v, 3));
        EXPECT_NEAR(g.omega2Alpha, simplexVolume(v) * factorialOf(cellDim),
                    1e-9 * std::max(1.0, g.omega2Alpha));

        // The vertices come back.
        Points back;
        int nv = 0, cd = 0;
        g.getVertices(back, nv, cd);
        ASSERT_EQ(nv, cellDim + 1);
        ASSERT_EQ(cd, crdDim);
        for (int i = 0; i <= cellDim; ++i)
          for (int r = 0; r < crdDim; ++r) EXPECT_NEAR(back[i][r], v[i][r], 1e-14);

        // local -> global -> local is the identity.
        VECTOR alpha(cellDim), X, alpha2;
        for (int i = 0; i < cellDim; ++i) alpha(i) = 0.5 * (u(rng) + 1.0);
        g.localToGlobalCrd(alpha, X);
        g.globalToLocalCrd(X, alpha2);
        for (int i = 0; i < cellDim; ++i) EXPECT_NEAR(alpha2(i), alpha(i), 1e-9);
        QuadPointCrd point;
        g.globalToLocalPoint(std::vector<double>(X.begin(), X.end()), point);
        ASSERT_EQ(static_cast<int>(point.alphaB.size()), cellDim);
        for (int i = 0; i < cellDim; ++i) EXPECT_NEAR(point.alphaB[i], alpha(i), 1e-9);

        // J+ J = I.
        for (int i = 0; i < cellDim; ++i)
          for (int j = 0; j < cellDim; ++j) {
            double s = 0.0;
            for (int r = 0; r < crdDim; ++r) s += g.grad_dAlpha_dX(i, r) * g.grad_dX_dAlpha(r, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9);
          }
      }
}

// The global derivative of an affine function f(X) = c.X from its local derivatives (taken by
// finite differences along the local coordinates) equals c along every tangent direction, and c
// itself for a cell of full dimension.
TEST(CellGeometry, DerivativeChainsMatchFiniteDifferences) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int crdDim = 2; crdDim <= 4; ++crdDim)
    for (int cellDim = 1; cellDim <= std::min(crdDim, 3); ++cellDim) {
      SCOPED_TRACE("crdDim " + std::to_string(crdDim) + " cellDim " + std::to_string(cellDim));
      const Points v = randomSimplex(rng, cellDim, crdDim);
      gCellGeomProp g;
      ASSERT_TRUE(g.setFromVertices(v, 2));
      std::vector<double> c(crdDim);
      for (double& x : c) x = u(rng);
      // Two components per "field", the second twice the first.
      auto f = [&](const VECTOR& alpha) {
        VECTOR X;
        g.localToGlobalCrd(alpha, X);
        double s = 1.0;
        for (int r = 0; r < crdDim; ++r) s += c[r] * X(r);
        return s;
      };
      const double h = 1e-3;
      std::vector<std::vector<double>> dAlpha(cellDim, std::vector<double>(2));
      VECTOR base(cellDim);
      base = 0.2;
      for (int i = 0; i < cellDim; ++i) {
        VECTOR p(cellDim), m(cellDim);
        p = base;
        m = base;
        p(i) += h;
        m(i) -= h;
        dAlpha[i][0] = (f(p) - f(m)) / (2 * h);
        dAlpha[i][1] = 2.0 * dAlpha[i][0];
      }
      std::vector<const double*> rows;
      for (auto& row : dAlpha) rows.push_back(row.data());
      std::vector<double> grad(crdDim);
      for (int a = 0; a < crdDim; ++a) {
        double out[2];
        g.localToGlobalDerivative(rows.data(), a, out, 2, cellDim);
        grad[a] = out[0];
        EXPECT_NEAR(out[1], 2.0 * out[0], 1e-12);
        if (cellDim == crdDim) {
          EXPECT_NEAR(out[0], c[a], 1e-7);
        }
      }
      // Along each edge, the directional derivative is the finite difference of f along it.
      for (int j = 0; j < cellDim; ++j) {
        double along = 0.0, exact = 0.0;
        for (int r = 0; r < crdDim; ++r) {
          along += grad[r] * g.grad_dX_dAlpha(r, j);
          exact += c[r] * g.grad_dX_dAlpha(r, j);
        }
        EXPECT_NEAR(along, exact, 1e-7);
      }
    }
}

// Second derivatives of f(X) = X.A X on full-dimensional cells: the chain of the local second
// differences is A + A^T.
TEST(CellGeometry, SecondDerivativeChainMatchesFiniteDifferences) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int d = 1; d <= 3; ++d) {
    SCOPED_TRACE(d);
    const Points v = randomSimplex(rng, d, d);
    gCellGeomProp g;
    ASSERT_TRUE(g.setFromVertices(v, 2));
    std::vector<std::vector<double>> A(d, std::vector<double>(d));
    for (auto& row : A)
      for (double& x : row) x = u(rng);
    auto f = [&](const VECTOR& alpha) {
      VECTOR X;
      g.localToGlobalCrd(alpha, X);
      double s = 0.0;
      for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) s += X(i) * A[i][j] * X(j);
      return s;
    };
    const double h = 1e-2; // exact for a quadratic up to rounding
    std::vector<std::vector<double>> d2(d * d, std::vector<double>(1));
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) {
        auto at = [&](double si, double sj) {
          VECTOR p(d);
          p = 0.1;
          p(i) += si * h;
          p(j) += sj * h;
          return f(p);
        };
        d2[i * d + j][0] = (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h * h);
      }
    std::vector<const double*> rows;
    for (auto& row : d2) rows.push_back(row.data());
    for (int a = 0; a < d; ++a)
      for (int b = 0; b < d; ++b) {
        double out = 0.0;
        g.localToGlobalSecondDerivative(rows.data(), a, b, &out, 1, d);
        EXPECT_NEAR(out, A[a][b] + A[b][a], 1e-6);
      }
  }
}

// Facet 0's vector is the outward normal of the facet opposite vertex 0, facet i's the inward
// normal of the facet opposite vertex i, each of length (d - 1)! times that facet's measure.
TEST(CellGeometry, LevelFourFacetVectorsKeepTheirSignConvention) {
  std::mt19937 rng(4242);
  for (int d = 2; d <= 3; ++d)
    for (int trial = 0; trial < 5; ++trial) {
      const Points v = randomSimplex(rng, d, d);
      gCellGeomProp g;
      ASSERT_TRUE(g.setFromVertices(v, 4));
      ASSERT_EQ(static_cast<int>(g.sdx4Facets.size()), d + 1);
      for (int i = 0; i <= d; ++i) {
        Points facet;
        for (int k = 0; k <= d; ++k)
          if (k != i) facet.push_back(v[k]);
        const std::vector<double>& n = g.sdx4Facets.at(i);
        EXPECT_NEAR(g.facetMeasure.at(i), factorialOf(d - 1) * simplexVolume(facet), 1e-9);
        // Direction: from the facet towards its opposite vertex (inward) or away from it.
        double toward = 0.0;
        for (int r = 0; r < d; ++r) toward += n[r] * (v[i][r] - facet[0][r]);
        if (i == 0)
          EXPECT_LT(toward, 0.0);
        else
          EXPECT_GT(toward, 0.0);
        // Perpendicular to the facet.
        for (std::size_t k = 1; k < facet.size(); ++k) {
          double dot = 0.0;
          for (int r = 0; r < d; ++r) dot += n[r] * (facet[k][r] - facet[0][r]);
          EXPECT_NEAR(dot, 0.0, 1e-9);
        }
      }
    }
}

TEST(CellGeometry, ACellSetAgainEqualsAFreshOne) {
  // One geometry takes cells of falling and rising dimension, at levels 3 and 4, and singular
  // ones: each time it must hold exactly what a fresh geometry of the same vertices holds.
  std::mt19937 rng(31);
  gCellGeomProp reused;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int d = 3 - trial % 3, level = trial % 4 == 3 ? 3 : 4;
    Points v = randomSimplex(rng, d, 3);
    if (trial % 7 == 6) v.back() = v.front();  // singular
    gCellGeomProp fresh;
    const bool ok = fresh.setFromVertices(v, level);
    EXPECT_EQ(ok, reused.setFromVertices(v, level));
    EXPECT_EQ(fresh.gccl, reused.gccl);
    EXPECT_EQ(fresh.omega2Alpha, reused.omega2Alpha);
    EXPECT_EQ(fresh.sdx4Facets, reused.sdx4Facets);
    EXPECT_EQ(fresh.facetMeasure, reused.facetMeasure);
    if (!ok) {
      EXPECT_TRUE(reused.sdx4Facets.empty());
      EXPECT_TRUE(reused.facetMeasure.empty());
      continue;
    }
    EXPECT_EQ(fresh.sdX2sdAlpha, reused.sdX2sdAlpha);
    EXPECT_EQ(static_cast<std::size_t>(level == 4 ? d + 1 : 0), reused.sdx4Facets.size());
  }
}

// A geometry that served a tetrahedron of four coordinates (level 4, facet ids, centroid, user
// value) and is reset keeping its storage, then set from a triangle of three coordinates, holds
// what a new geometry of that triangle holds at every level it reaches, and nothing of the
// tetrahedron: closed forms for the unit right triangle lifted into the plane z = 2.
TEST(CellGeometry, AResetGeometryTakesAnotherShapeAsANewOne) {
  const Points triangle = {{1, 1, 2}, {3, 1, 2}, {1, 2, 2}};  // legs 2 and 1 in z = 2
  for (const int level : {1, 2, 3, 4}) {
    SCOPED_TRACE(level);
    gCellGeomProp reused;
    ASSERT_TRUE(reused.setFromVertices({{0, 0, 0, 0}, {2, 0, 0, 1}, {0, 3, 0, 0}, {0, 0, 4, 1}},
                                       4));
    reused.facetIndex2ID = {11, 12, 13, 14};
    reused.centroid = {0.5, 0.75, 1.0, 0.5};
    reused.centroidQuad.alphaB = {0.25, 0.25, 0.25};
    reused.centroidQuad.beta[3] = 1.0;
    reused.centroidQuad.setComputed(true);
    reused.userValue = 5;
    reused.resetKeepingStorage();
    EXPECT_EQ(reused.gccl, 0);
    EXPECT_EQ(reused.omega2Alpha, 1.0);
    EXPECT_TRUE(reused.sdx4Facets.empty());
    EXPECT_TRUE(reused.facetMeasure.empty());
    EXPECT_TRUE(reused.facetIndex2ID.empty());
    EXPECT_TRUE(reused.centroid.empty());
    EXPECT_TRUE(reused.centroidQuad.empty());
    EXPECT_FALSE(reused.centroidQuad.isComputed());
    EXPECT_EQ(reused.userValue, 0);

    gCellGeomProp fresh;
    ASSERT_TRUE(fresh.setFromVertices(triangle, level));
    ASSERT_TRUE(reused.setFromVertices(triangle, level));
    EXPECT_EQ(reused.getCrdDim(), 3);
    EXPECT_EQ(reused.getCellDim(), 2);
    EXPECT_EQ(reused.gccl, std::min(level, 3));
    EXPECT_EQ(reused.v0, (std::vector<double>{1, 1, 2}));
    EXPECT_EQ(reused.omega2Alpha, 2.0);  // twice the area
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < 2; ++j) EXPECT_EQ(reused.grad_dX_dAlpha(r, j), fresh.grad_dX_dAlpha(r, j));
    if (level >= 2) {
      ASSERT_EQ(reused.grad_dAlpha_dX.rows(), 2);
      ASSERT_EQ(reused.grad_dAlpha_dX.columns(), 3);
      // The pseudo-inverse of J = [2 0; 0 1; 0 0].
      const double inverse[2][3] = {{0.5, 0, 0}, {0, 1, 0}};
      for (int i = 0; i < 2; ++i)
        for (int r = 0; r < 3; ++r) {
          EXPECT_NEAR(reused.grad_dAlpha_dX(i, r), inverse[i][r], 1e-15);
          EXPECT_EQ(reused.grad_dAlpha_dX(i, r), fresh.grad_dAlpha_dX(i, r));
        }
    }
    if (level >= 3) {
      EXPECT_EQ(reused.sdX2sdAlpha, fresh.sdX2sdAlpha);
    }
    EXPECT_EQ(reused.sdx4Facets, fresh.sdx4Facets);
    EXPECT_EQ(reused.facetMeasure, fresh.facetMeasure);
    if (level == 4) {
      ASSERT_EQ(reused.sdx4Facets.size(), 3u);
      EXPECT_EQ(reused.sdx4Facets.at(1), (std::vector<double>{1, 0, 0}));
      EXPECT_EQ(reused.sdx4Facets.at(2), (std::vector<double>{0, 2, 0}));
      EXPECT_DOUBLE_EQ(reused.facetMeasure.at(0), std::sqrt(5.0));
    }
  }
}

// The facet entries taken out by clearFacets come back as new entries: empty vectors and zero
// measures under their new keys, never the values they held.
TEST(CellGeometry, ClearedFacetEntriesComeBackEmpty) {
  gCellGeomProp g;
  ASSERT_TRUE(g.setFromVertices({{0, 0}, {2, 0}, {0, 1}}, 4));
  g.clearFacets();
  EXPECT_TRUE(g.sdx4Facets.empty());
  EXPECT_TRUE(g.facetMeasure.empty());
  EXPECT_TRUE(g.facetVector(7).empty());
  EXPECT_EQ(g.facetMeasureOf(9), 0.0);
  g.facetVector(7).push_back(3.0);
  EXPECT_EQ(g.facetVector(7), (std::vector<double>{3.0}));
  EXPECT_EQ(g.sdx4Facets.size(), 1u);
  EXPECT_EQ(g.facetMeasure.size(), 1u);
  // A copy takes the entries, not the kept ones.
  gCellGeomProp copy(g);
  EXPECT_EQ(copy.sdx4Facets, g.sdx4Facets);
  EXPECT_TRUE(copy.facetVector(1).empty());
}

// Setting cells of one shape again and again (a geometry per shape, as the run's pool hands them
// out by dimension) allocates nothing once each has been set: the shared working matrices of the
// embedded shapes included.
TEST(CellGeometry, ASetAgainAllocatesNothingOnceWarm) {
  std::mt19937 rng(5);
  const int dims[] = {3, 2, 1, 0};
  gCellGeomProp g[4];
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(g[k].setFromVertices(randomSimplex(rng, dims[k], 3), 4));
  std::vector<Points> cells;
  for (int round = 0; round < 3; ++round)
    for (int d : dims) cells.push_back(randomSimplex(rng, d, 3));
  const qbtest::AllocationWatch watch;
  for (std::size_t i = 0; i < cells.size(); ++i) ASSERT_TRUE(g[i % 4].setFromVertices(cells[i], 4));
  EXPECT_EQ(watch.count(), 0u);
}

// ---- copies ----

TEST(CellGeometry, CopiesOwnTheirArraysAndWriteNothing) {
  gCellGeomProp g;
  ASSERT_TRUE(g.setFromVertices({{0, 0}, {2, 0}, {0, 1}}, 4));
  g.facetIndex2ID = {7, 8, 9};
  testing::internal::CaptureStdout();
  gCellGeomProp copy(g);
  gCellGeomProp assigned;
  assigned = g;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  g.grad_dX_dAlpha(0, 0) = 99.0;
  g.grad_dAlpha_dX(0, 0) = 99.0;
  EXPECT_EQ(copy.grad_dX_dAlpha(0, 0), 2.0);
  EXPECT_EQ(assigned.grad_dAlpha_dX(0, 0), 0.5);
  EXPECT_EQ(copy.facetIndex2ID, g.facetIndex2ID);
  EXPECT_EQ(copy.facetMeasure, g.facetMeasure);

  setCellGeometryCopyTrace(true);
  testing::internal::CaptureStdout();
  assigned = copy;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ita\t0\t2.23607\nita\t1\t1\nita\t2\t2\n");
}

// ---- slicing ----

namespace {

double sliceArea(const Points& tet, const std::vector<double>& values, double level,
                 int* pieces = nullptr) {
  gCellGeomProp g;
  std::vector<gCellGeomProp> out;
  Points positions = tet;
  int nv = 0, cd = 0;
  const int n = g.sliceByLevel(values, out, positions, nv, cd, level, 1e-12, 1, false);
  if (pieces) *pieces = n;
  double area = 0.0;
  for (const gCellGeomProp& piece : out) area += piece.omega2Alpha / 2.0;
  return area;
}

const Points kUnitTet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

} // namespace

TEST(CellSlicing, EdgeCases) {
  std::vector<std::vector<std::vector<double>>> pieces;
  // Segment at a quarter.
  ASSERT_EQ(sliceSimplexByLevel(pieces, false, 0.0, 1e-12, {{0, 0}, {4, 8}}, {-1, 3}), 1);
  ASSERT_EQ(pieces[0].size(), 1u);
  EXPECT_NEAR(pieces[0][0][0], 1.0, 1e-15);
  EXPECT_NEAR(pieces[0][0][1], 2.0, 1e-15);

  // A triangle on the level: itself, or nothing with the skip flag.
  const Points tri = {{0, 0}, {1, 0}, {0, 1}};
  ASSERT_EQ(sliceSimplexByLevel(pieces, false, 1.0, 1e-6, tri, {1.0, 1.0 + 1e-7, 1.0 - 1e-7}), 1);
  EXPECT_EQ(pieces[0], tri);
  EXPECT_EQ(sliceSimplexByLevel(pieces, true, 1.0, 1e-6, tri, {1.0, 1.0 + 1e-7, 1.0 - 1e-7}), 0);

  // Tetrahedra: 2-2 gives two triangles, 1-3 one.
  EXPECT_EQ(sliceSimplexByLevel(pieces, false, 0.0, 1e-12, kUnitTet, {-1, -1, 1, 1}), 2);
  EXPECT_EQ(sliceSimplexByLevel(pieces, false, 0.0, 1e-12, kUnitTet, {-1, 1, 1, 1}), 1);
  EXPECT_EQ(pieces[0].size(), 3u);

  // All but one on the level: the facet of the others, in vertex order.
  ASSERT_EQ(sliceSimplexByLevel(pieces, false, 0.0, 1e-12, kUnitTet, {0, 0, 5, 0}), 1);
  EXPECT_EQ(pieces[0], (Points{kUnitTet[0], kUnitTet[1], kUnitTet[3]}));
  // Wholly on one side: nothing.
  EXPECT_EQ(sliceSimplexByLevel(pieces, false, 0.0, 1e-12, kUnitTet, {1, 2, 3, 4}), 0);
  EXPECT_EQ(sliceSimplexByLevel(pieces, false, 0.0, 1e-12, kUnitTet, {0, 1e-13, -1, -2}), 0);
  // A point off the level has no piece.
  EXPECT_EQ(sliceSimplexByLevel(pieces, false, 0.0, 1e-12, {{1.0, 2.0}}, {3.0}), 0);
}

TEST(CellSlicing, CrossSectionAreasOfATetrahedronAreClosedForms) {
  struct Case {
    const char* name;
    std::vector<double> gradient; // of the linear function
    double level;
    int pieces;
    double area;
  };
  const Case cases[] = {
      // z = c cuts a right triangle of legs 1 - c.
      {"1-3 split", {0, 0, 1}, 0.3, 1, 0.7 * 0.7 / 2},
      {"1-3 split near the apex", {0, 0, 1}, 0.8, 1, 0.2 * 0.2 / 2},
      // x + y = 1/2 cuts a rectangle sqrt(2)/2 by 1/2.
      {"2-2 split", {1, 1, 0}, 0.5, 2, std::sqrt(2.0) / 4},
      // x + y - z = 0 passes through vertex 0: a triangle of area sqrt(3)/8.
      {"one vertex on the level", {1, 1, -1}, 0.0, 1, std::sqrt(3.0) / 8},
      // x - y = 0 passes through vertices 0 and 3: a triangle of area sqrt(2)/4.
      {"two vertices on the level", {1, -1, 0}, 0.0, 1, std::sqrt(0.5) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values;
    for (const auto& p : kUnitTet)
      values.push_back(c.gradient[0] * p[0] + c.gradient[1] * p[1] + c.gradient[2] * p[2]);
    int n = 0;
    EXPECT_NEAR(sliceArea(kUnitTet, values, c.level, &n), c.area, 1e-14);
    EXPECT_EQ(n, c.pieces);
  }
}

// Every piece's vertices lie on the level, for random tetrahedra, functions and levels.
TEST(CellSlicing, PieceVerticesLieOnTheLevel) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int sliced = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int dim = 1 + trial % 3;
    const Points v = randomSimplex(rng, dim, 3);
    std::vector<double> c = {u(rng), u(rng), u(rng)};
    auto f = [&](const std::vector<double>& p) { return c[0] * p[0] + c[1] * p[1] + c[2] * p[2]; };
    std::vector<double> values;
    for (const auto& p : v) values.push_back(f(p));
    const double level = 0.5 * u(rng);
    std::vector<std::vector<std::vector<double>>> pieces;
    const int n = sliceSimplexByLevel(pieces, false, level, 1e-12, v, values);
    sliced += n > 0;
    for (const auto& piece : pieces) {
      EXPECT_EQ(static_cast<int>(piece.size()), dim);
      for (const auto& p : piece) EXPECT_NEAR(f(p), level, 1e-12);
    }
  }
  EXPECT_GT(sliced, 50);
}

TEST(CellSlicing, LevelCrossingPointAndSliceOfTheCellItself) {
  std::vector<double> p;
  levelCrossingPoint(p, 2, -1.0, 3.0, {0, 0}, {4, 8});
  EXPECT_EQ(p, (std::vector<double>{1.0, 2.0}));

  // Positions come from the geometry when none are given.
  gCellGeomProp g;
  ASSERT_TRUE(g.setFromVertices(kUnitTet, 3));
  std::vector<gCellGeomProp> out;
  Points positions;
  int nv = 0, cd = 0;
  EXPECT_EQ(g.sliceByLevel({0, 0, 0, 1}, out, positions, nv, cd, 0.25, 1e-12, 3, false), 1);
  EXPECT_EQ(nv, 4);
  EXPECT_EQ(cd, 3);
  EXPECT_EQ(positions, kUnitTet);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].gccl, 3);
  EXPECT_NEAR(out[0].omega2Alpha / 2, 0.75 * 0.75 / 2, 1e-15);
}

TEST(CellSlicing, MoreThanFourVerticesStop) {
  std::vector<std::vector<std::vector<double>>> pieces;
  const Points five = {{0}, {1}, {2}, {3}, {4}};
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              sliceSimplexByLevel(pieces, false, 0.0, 1e-12, five, {-1, 1, 1, 1, 1});
            }),
            "Function not implemented yet\n");
}

// ---- text forms ----

TEST(CellGeometryText, LocalPointAndGeometry) {
  QuadPointCrd point;
  point.alphaB = {0.25, 0.5};
  point.beta[2] = 0.75;
  std::ostringstream pt;
  pt << point;
  EXPECT_EQ(pt.str(), "alphaB\tsz\t2\t0.25\t0.5\tbeta\tsz\t1\t\t(2 , 0.75 )");

  gCellGeomProp g;
  ASSERT_TRUE(g.setFromVertices({{0, 0}, {2, 0}}, 4));
  g.facetIndex2ID = {11, 12};
  std::ostringstream out;
  out << g;
  EXPECT_EQ(out.str(),
            "{\n"
            "crdDim\t2\tcellDim\t1\n"
            "gccl\t3\tomega2Alpha\t2\n"
            "v0\tsz\t2\t0\t0\n"
            "grad_dX_dAlpha\n2 x 1\n[ 2 0 ]\n"
            "grad_dAlpha_dX\n1 x 2\n[ 0.5 0 ]\n"
            "sdX2sdAlpha\n1\n2\n [         1         0  ]\n"
            "sdx4Facets\tsz\t2\n"
            "id\t0\t*dx\n2\n [         1         0  ]\t1\n"
            "id\t1\t*dx\n2\n [         1         0  ]\t1\n"
            "facetIndex2ID\tsz\t2\t11\t12\n"
            "}\n");
}

// ---- C2CInfo ----

TEST(C2CInfoTest, ClassifyTable) {
  struct Case {
    const char* name;
    std::vector<int> baseFacets;
    std::map<int, int> sides;
    bool baseValid, sidesValid;
    int type, index, count;
  };
  const Case cases[] = {
      {"empty", {}, {}, true, true, 3, -1, 0},
      {"through, through, end", {0, 1}, {{0, 1}, {1, 1}, {2, 2}}, true, true, 2, 2, 2},
      {"start first", {0, -1}, {{0, 0}, {1, 1}}, false, true, 0, 0, 0},
      {"untabulated stops", {2}, {{0, 0}, {1, 3}}, true, false, 3, -1, -1},
      {"only through", {}, {{0, 1}, {4, 1}}, true, true, 3, -1, -1},
      {"unknown type counts", {}, {{0, 7}, {1, 2}}, true, false, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C2CInfo info;
    info.f2cfIndicesBase = c.baseFacets;
    info.f2cf_side4Extr = c.sides;
    info.classify();
    EXPECT_EQ(info.baseFacetIndicesValid, c.baseValid);
    EXPECT_EQ(info.sideTypesValid, c.sidesValid);
    EXPECT_EQ(info.extrusionSideType, c.type);
    EXPECT_EQ(info.extrusionSideIndex, c.index);
    EXPECT_EQ(info.extrusionSideCount, c.count);
    info.resetFlags();
    EXPECT_FALSE(info.baseFacetIndicesValid);
    EXPECT_FALSE(info.sideTypesValid);
  }
  const C2CInfo fresh;
  EXPECT_EQ(fresh.extrusionIndex, -1);
  EXPECT_EQ(fresh.extrusionSideType, 3);
}
