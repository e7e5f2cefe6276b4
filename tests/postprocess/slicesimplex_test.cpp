#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/simplextensorfield.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

typedef std::vector<double> Point;

SliceSimplex simplexOf(const std::vector<Point>& vertices) {
  SliceSimplex s;
  EXPECT_TRUE(s.setVertices(vertices, true));
  s.facetFlags.resize(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) s.facetFlags[i] = 10 + static_cast<int>(i);
  return s;
}

IntersectingPlane planeOf(const Point& normal, double rhs) { return IntersectingPlane{normal, rhs}; }

double planeValue(const IntersectingPlane& p, const Point& x) {
  double v = -p.planeRHS;
  for (std::size_t k = 0; k < x.size(); ++k) v += p.normal[k] * x[k];
  return v;
}

double dot(const Point& a, const Point& b) {
  double s = 0;
  for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

Point cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Point minus(const Point& a, const Point& b) {
  Point c(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) c[k] = a[k] - b[k];
  return c;
}

// The section of a simplex by a plane, computed directly: the points where the plane meets its
// edges (with sign changes), and the length or area of their convex hull.
double sectionMeasure(const std::vector<Point>& v, const IntersectingPlane& p) {
  std::vector<Point> points;
  for (std::size_t a = 0; a < v.size(); ++a)
    for (std::size_t b = a + 1; b < v.size(); ++b) {
      const double fa = planeValue(p, v[a]), fb = planeValue(p, v[b]);
      if ((fa < 0) == (fb < 0)) continue;
      const double t = fa / (fa - fb);
      Point x(v[a].size());
      for (std::size_t k = 0; k < x.size(); ++k) x[k] = v[a][k] + t * (v[b][k] - v[a][k]);
      points.push_back(x);
    }
  if (v.size() == 3) return points.size() == 2 ? std::sqrt(dot(minus(points[0], points[1]),
                                                                 minus(points[0], points[1])))
                                                 : 0.0;
  if (points.size() < 3) return 0.0;
  // Order around the centroid in the plane, then the fan area.
  Point c(3, 0.0);
  for (const Point& x : points)
    for (int k = 0; k < 3; ++k) c[k] += x[k] / points.size();
  const Point u = minus(points[0], c);
  const Point w = cross(p.normal, u);
  std::sort(points.begin(), points.end(), [&](const Point& a, const Point& b) {
    return std::atan2(dot(minus(a, c), w), dot(minus(a, c), u)) <
           std::atan2(dot(minus(b, c), w), dot(minus(b, c), u));
  });
  double area = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point z = cross(minus(points[i], c), minus(points[(i + 1) % points.size()], c));
    area += 0.5 * std::sqrt(dot(z, z));
  }
  return area;
}

TEST(SliceSimplexTest, SetUpGivesBoxSizeAndNormals) {
  const SliceSimplex s = simplexOf({{0, 0}, {2, 0}, {0, 2}});
  EXPECT_EQ(2, s.dimension);
  EXPECT_EQ(2, s.crdCount);
  EXPECT_EQ((Point{0, 0}), s.lowerCorner);
  EXPECT_EQ((Point{2, 2}), s.upperCorner);
  EXPECT_EQ((Point{2, 2}), s.span);
  EXPECT_NEAR(2.0, s.size, 1e-14);  // |det J| = 4
  EXPECT_NEAR(2e-7, s.tolerance, 1e-20);
  EXPECT_NEAR(2.0, s.measure(), 1e-14);
  // Facet i opposite vertex i: for i >= 1 towards vertex i, for 0 away from it.
  ASSERT_EQ(3u, s.facetNormals.size());
  EXPECT_NEAR(1.0, s.facetNormals[1][0], 1e-14);
  EXPECT_NEAR(0.0, s.facetNormals[1][1], 1e-14);
  EXPECT_NEAR(1.0, s.facetNormals[2][1], 1e-14);
  EXPECT_NEAR(std::sqrt(0.5), s.facetNormals[0][0], 1e-14);
  EXPECT_NEAR(std::sqrt(0.5), s.facetNormals[0][1], 1e-14);
  // Vertices that do not span a simplex: false, the vertices kept.
  SliceSimplex flat;
  EXPECT_FALSE(flat.setVertices({{0, 0}, {1, 1}, {2, 2}}, true));
  EXPECT_EQ(3u, flat.vertices.size());
  EXPECT_EQ(-1, flat.dimension);
}

TEST(SliceSimplexTest, FacetsAndSubSimplices) {
  const SliceSimplex tet = simplexOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  SliceSimplex facet;
  tet.makeFacet(1, facet);
  EXPECT_EQ((std::vector<Point>{{0, 1, 0}, {0, 0, 1}, {0, 0, 0}}), facet.vertices);
  EXPECT_EQ(11, facet.ownFacetFlag);
  EXPECT_EQ((std::vector<int>{-1, -1, -1}), facet.facetFlags);
  EXPECT_EQ(&tet, &facet.sourceSimplex());
  EXPECT_NEAR(0.5, facet.measure(), 1e-14);
  // A copy keeps its source.
  const SliceSimplex copy = facet;
  EXPECT_EQ(&tet, &copy.sourceSimplex());
}

TEST(SliceSimplexTest, RandomCutsLieInThePlaneAndCoverTheSection) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int cutCount[4] = {0, 0, 0, 0};
  for (int d = 1; d <= 3; ++d)
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE("dim " + std::to_string(d) + " trial " + std::to_string(trial));
      const int c = d == 1 ? 2 : d;  // coordinates per vertex (a segment in the plane)
      std::vector<Point> v(static_cast<std::size_t>(d + 1), Point(static_cast<std::size_t>(c)));
      for (Point& x : v)
        for (double& e : x) e = u(rng);
      SliceSimplex s;
      if (!s.setVertices(v, true)) continue;
      Point n(static_cast<std::size_t>(c));
      for (double& e : n) e = u(rng);
      const IntersectingPlane plane = planeOf(n, 0.3 * u(rng));
      std::vector<SliceSimplex> pieces;
      const int count = s.cutByPlane(plane, pieces, false);
      ASSERT_EQ(count, static_cast<int>(pieces.size()));
      double total = 0.0;
      for (const SliceSimplex& piece : pieces) {
        EXPECT_EQ(d - 1, piece.dimension);
        EXPECT_FALSE(piece.degenerate);
        EXPECT_EQ(&s, &piece.sourceSimplex());
        for (const Point& x : piece.vertices) EXPECT_NEAR(0.0, planeValue(plane, x), 1e-12);
        total += piece.measure();
      }
      if (count > 0) ++cutCount[d];
      if (d == 1) {
        // A point exactly where the plane meets the segment.
        const double f0 = planeValue(plane, v[0]), f1 = planeValue(plane, v[1]);
        EXPECT_EQ((f0 < 0) != (f1 < 0) ? 1 : 0, count);
      } else {
        EXPECT_NEAR(sectionMeasure(v, plane), total, 1e-12);
      }
    }
  for (int d = 1; d <= 3; ++d) EXPECT_GT(cutCount[d], 50) << d;
}

TEST(SliceSimplexTest, CaseTable) {
  // Plane z = 0; the vertices' heights choose the case.
  struct Case {
    std::vector<double> z;
    int pieces;
    double measure;
  };
  const Case cases[] = {
      {{1, 1, 1, -1}, 1, 0.0},    // (3, 1, 0)
      {{1, 1, -1, -1}, 2, 0.0},   // (2, 2, 0)
      {{1, 1, 0, -1}, 1, 0.0},    // (2, 1, 1)
      {{1, 0, 0, -1}, 1, 0.0},    // (1, 1, 2)
      {{-1, -1, 0, 1}, 1, 0.0},   // (2, 1, 1), negative side larger
      {{1, 1, 0, 0}, 0, 0.0},     // touches in an edge
      {{1, 1, 1, 0}, 0, 0.0},     // touches in a vertex
      {{-1, -2, -1, -3}, 0, 0.0}, // misses
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<Point> v;
      for (double z : c.z) v.push_back({u(rng), u(rng), z});
      SliceSimplex s;
      if (!s.setVertices(v, true)) continue;
      const IntersectingPlane plane = planeOf({0, 0, 1}, 0.0);
      std::vector<SliceSimplex> pieces;
      EXPECT_EQ(c.pieces, s.cutByPlane(plane, pieces, false));
      double total = 0.0;
      for (const SliceSimplex& p : pieces) {
        total += p.measure();
        for (const Point& x : p.vertices) EXPECT_NEAR(0.0, x[2], 1e-14);
      }
      EXPECT_NEAR(sectionMeasure(v, plane), total, 1e-12);
    }
  }
  // Two on each side: split along the diagonal X(F1, M2) - X(F2, M1).
  const SliceSimplex tet = simplexOf({{0, 0, 1}, {1, 0, 1}, {0, 1, -1}, {0, 0, -1}});
  std::vector<SliceSimplex> pieces;
  ASSERT_EQ(2, tet.cutByPlane(planeOf({0, 0, 1}, 0.0), pieces, false));
  EXPECT_EQ((std::vector<Point>{{0, 0.5, 0}, {0.5, 0.5, 0}, {0, 0, 0}}), pieces[0].vertices);
  EXPECT_EQ((std::vector<Point>{{0.5, 0.5, 0}, {0.5, 0, 0}, {0, 0, 0}}), pieces[1].vertices);
  // A triangle with one vertex on the plane: the segment ends at the interpolated point.
  const SliceSimplex tri = simplexOf({{0, -1}, {0, 1}, {1, 0}});
  ASSERT_EQ(1, tri.cutByPlane(planeOf({0, 1}, 0.0), pieces, false));
  EXPECT_NEAR(1.0, pieces[0].measure(), 1e-14);
  // Within the tolerance of the plane counts as on it: here a whole edge, which is kept.
  const SliceSimplex near = simplexOf({{0, 1e-8}, {1, -1e-8}, {0, 1}});
  ASSERT_EQ(1, near.cutByPlane(planeOf({0, 1}, 0.0), pieces, false));
  EXPECT_EQ(12, pieces[0].ownFacetFlag);
}

TEST(SliceSimplexTest, FacesAndSimplicesInThePlane) {
  const SliceSimplex tet = simplexOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  for (bool drop : {false, true}) {
    std::vector<SliceSimplex> pieces;
    ASSERT_EQ(1, tet.cutByPlane(planeOf({0, 0, 1}, 0.0), pieces, drop));
    EXPECT_EQ(2, pieces[0].dimension);
    EXPECT_EQ(13, pieces[0].ownFacetFlag);
    EXPECT_FALSE(pieces[0].onPlane);
    EXPECT_NEAR(0.5, pieces[0].measure(), 1e-14);
  }
  const SliceSimplex tri = simplexOf({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}});
  std::vector<SliceSimplex> pieces;
  EXPECT_EQ(0, tri.cutByPlane(planeOf({0, 0, 1}, 2.0), pieces, true));
  EXPECT_TRUE(pieces.empty());
  ASSERT_EQ(1, tri.cutByPlane(planeOf({0, 0, 1}, 2.0), pieces, false));
  EXPECT_TRUE(pieces[0].onPlane);
  EXPECT_EQ(tri.vertices, pieces[0].vertices);
  EXPECT_EQ(tri.facetFlags, pieces[0].facetFlags);
  EXPECT_EQ(&tri, &pieces[0].sourceSimplex());
}

TEST(SliceSimplexTest, SuccessivePlanes) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-0.2, 0.2);
  const SliceSimplex tet = simplexOf({{-1, -1, -1}, {3, -1, -1}, {-1, 3, -1}, {-1, -1, 3}});
  for (int trial = 0; trial < 20; ++trial) {
    const double a = u(rng), b = u(rng), c = u(rng);
    const IntersectingPlane px = planeOf({1, 0, 0}, a), py = planeOf({0, 1, 0}, b),
                            pz = planeOf({0, 0, 1}, c);
    // Two planes: a segment of the line x = a, y = b from z = -1 to x + y + z = 1.
    std::vector<SliceSimplex> pieces;
    const int n = cutSimplexByPlanes(tet, -1, {&px, &py}, pieces, false);
    EXPECT_EQ(n, static_cast<int>(pieces.size()));
    double length = 0.0;
    for (const SliceSimplex& p : pieces) {
      EXPECT_EQ(1, p.dimension);
      for (const Point& x : p.vertices) {
        EXPECT_NEAR(a, x[0], 1e-12);
        EXPECT_NEAR(b, x[1], 1e-12);
      }
      length += p.measure();
    }
    EXPECT_NEAR((1 - a - b) - (-1), length, 1e-12);
    // Three planes: the point (a, b, c).
    pieces.clear();
    ASSERT_GE(cutSimplexByPlanes(tet, -1, {&px, &py, &pz}, pieces, false), 1);
    for (const SliceSimplex& p : pieces) {
      EXPECT_EQ(0, p.dimension);
      EXPECT_NEAR(a, p.vertices[0][0], 1e-12);
      EXPECT_NEAR(b, p.vertices[0][1], 1e-12);
      EXPECT_NEAR(c, p.vertices[0][2], 1e-12);
    }
  }
  // No plane: the simplex or its facet.
  std::vector<SliceSimplex> pieces;
  EXPECT_EQ(1, cutSimplexByPlanes(tet, 2, {}, pieces, false));
  EXPECT_EQ(2, pieces[0].dimension);
  EXPECT_EQ(12, pieces[0].ownFacetFlag);
  // A point off the plane gives nothing.
  const IntersectingPlane px = planeOf({1, 0, 0}, 0.0), py = planeOf({0, 1, 0}, 0.0);
  const IntersectingPlane off = planeOf({0, 0, 1}, 10.0);
  pieces.clear();
  EXPECT_EQ(0, cutSimplexByPlanes(tet, -1, {&px, &py, &off}, pieces, false));
  const IntersectingPlane q = planeOf({1, 0, 0}, 0.0);
  QB_EXPECT_FATAL(cutSimplexByPlanes(tet, -1, {&q, &q, &q, &q}, pieces, false),
                  "3 or more level of intersection not implemented\n");
}

TEST(SliceSimplexTest, CoincidingCrossingPointsGiveADegeneratePiece) {
  SliceSimplex tri = simplexOf({{0, 0}, {1, 0}, {0, 1}});
  tri.tolerance = 0.0;
  std::vector<SliceSimplex> pieces;
  ASSERT_EQ(1, tri.cutByPlane(planeOf({1, 1}, 1e-300), pieces, false));
  EXPECT_TRUE(pieces[0].degenerate);
  EXPECT_EQ(1, pieces[0].dimension);
  EXPECT_EQ(0.0, pieces[0].measure());
  EXPECT_TRUE(pieces[0].geometry.isNotSet());
}

}  // namespace
