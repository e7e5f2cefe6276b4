/*
 * Cuts segments, triangles and tetrahedra by planes and checks the pieces against sections worked
 * out by hand or by a second, independent method. Small vector helpers feed sectionMeasure, which
 * finds edge crossings by itself and so gives a length or area to hold the summed piece measures
 * against. The later tests turn to the list of pieces: a list that has served other cuts must give
 * exactly what an empty one gives, with no flag, id, field block or geometry left from an earlier
 * piece. Pieces refer back to the simplex they were cut from by address, so each test keeps that
 * simplex alive while it reads them. Two cases check the fatal stops, for four planes in a row and
 * for a simplex in five dimensions.
 */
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

// Gives facet i the flag 10 + i, so a piece that turns out to be a facet tells which one it is:
// ownFacetFlag 13 means the facet opposite vertex 3. The flags differ from the value -1 that
// stands for no flag.
SliceSimplex simplexOf(const std::vector<Point>& vertices) {
  SliceSimplex s;
  EXPECT_TRUE(s.setVertices(vertices, true));
  s.facetFlags.resize(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) s.facetFlags[i] = 10 + static_cast<int>(i);
  return s;
}

IntersectingPlane planeOf(const Point& normal, double rhs) { return IntersectingPlane{normal, rhs}; }

// The normal is not scaled to length 1, so the result is a distance only for unit normals; its
// sign tells the side in either case. The loop runs over the coordinates of x, so the normal needs
// at least as many entries.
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

// Reads exactly three components, so it serves only points in space.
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
      // A value of 0 counts as the upper side. A vertex on the plane is therefore found through
      // its edges to lower vertices, with t = 0 or 1: heights 1, 1, 0, -1 give three points, the
      // third being the vertex itself. With no lower vertex there is no point, so a mere touch
      // measures 0. The differing signs also keep fa - fb away from 0 in the next step.
      if ((fa < 0) == (fb < 0)) continue;
      const double t = fa / (fa - fb);
      Point x(v[a].size());
      for (std::size_t k = 0; k < x.size(); ++k) x[k] = v[a][k] + t * (v[b][k] - v[a][k]);
      points.push_back(x);
    }
  // Two groups of a triangle's vertices are joined by either no edge or two, so the section has
  // two end points or none.
  if (v.size() == 3) return points.size() == 2 ? std::sqrt(dot(minus(points[0], points[1]),
                                                                 minus(points[0], points[1])))
                                                 : 0.0;
  // For a tetrahedron the crossing edges number 0, 3 or 4, so this returns for a plane that
  // separates no vertices. The centroid and points[0] below need a non-empty list.
  if (points.size() < 3) return 0.0;
  // Order around the centroid in the plane, then the fan area.
  Point c(3, 0.0);
  for (const Point& x : points)
    for (int k = 0; k < 3; ++k) c[k] += x[k] / points.size();
  // u and w are perpendicular axes in the cutting plane. w is longer or shorter than u by the
  // length of the normal, which changes the angles but not their order around the centroid, and
  // only the order is used.
  const Point u = minus(points[0], c);
  const Point w = cross(p.normal, u);
  std::sort(points.begin(), points.end(), [&](const Point& a, const Point& b) {
    return std::atan2(dot(minus(a, c), w), dot(minus(a, c), u)) <
           std::atan2(dot(minus(b, c), w), dot(minus(b, c), u));
  });
  double area = 0.0;
  // Adds the triangles between the centroid and two neighbouring points; the modulo closes the
  // ring from the last point to the first. A point listed twice, as for heights -1, -1, 0, 1, adds
  // a triangle of area 0 and does no harm.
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
  // The size of a triangle is the square root of |det J|, here sqrt(4) = 2, and the tolerance is
  // 1e-7 times the size. The measure is also 2, but as 4 / 2!, so the two agree only by the choice
  // of vertices.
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
  // The edge vectors (1, 1) and (2, 2) are parallel, so the determinant is 0. The dimension then
  // reads -1, which tells such an object from a usable simplex even though its vertices are there.
  EXPECT_FALSE(flat.setVertices({{0, 0}, {1, 1}, {2, 2}}, true));
  EXPECT_EQ(3u, flat.vertices.size());
  EXPECT_EQ(-1, flat.dimension);
}

TEST(SliceSimplexTest, FacetsAndSubSimplices) {
  const SliceSimplex tet = simplexOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  SliceSimplex facet;
  tet.makeFacet(1, facet);
  // The facet lists its vertices cyclically from the one after the vertex left out: for facet 1
  // these are 2, 3, 0. The order matters because the facet's own facets are numbered by it.
  EXPECT_EQ((std::vector<Point>{{0, 1, 0}, {0, 0, 1}, {0, 0, 0}}), facet.vertices);
  EXPECT_EQ(11, facet.ownFacetFlag);
  EXPECT_EQ((std::vector<int>{-1, -1, -1}), facet.facetFlags);
  EXPECT_EQ(&tet, &facet.sourceSimplex());
  EXPECT_NEAR(0.5, facet.measure(), 1e-14);
  // A copy keeps its source.
  const SliceSimplex copy = facet;
  // The copy refers to the tetrahedron, not to the facet it was copied from, so a piece can be
  // copied on without losing the simplex it began with.
  EXPECT_EQ(&tet, &copy.sourceSimplex());
}

TEST(SliceSimplexTest, RandomCutsLieInThePlaneAndCoverTheSection) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int cutCount[4] = {0, 0, 0, 0};
  for (int d = 1; d <= 3; ++d)
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE("dim " + std::to_string(d) + " trial " + std::to_string(trial));
      // A segment gets two coordinates, so this case also covers a simplex of lower dimension than
      // the space it lies in.
      const int c = d == 1 ? 2 : d;  // coordinates per vertex (a segment in the plane)
      std::vector<Point> v(static_cast<std::size_t>(d + 1), Point(static_cast<std::size_t>(c)));
      for (Point& x : v)
        for (double& e : x) e = u(rng);
      SliceSimplex s;
      if (!s.setVertices(v, true)) continue;
      Point n(static_cast<std::size_t>(c));
      for (double& e : n) e = u(rng);
      // The small right-hand side keeps the plane near the middle of the range the vertices are
      // drawn from, so that many trials give a real cut.
      const IntersectingPlane plane = planeOf(n, 0.3 * u(rng));
      SlicePieces pieces;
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
      // Counts the trials that gave a piece, indexed by dimension. Without the lower bound checked
      // after the loops, a cut that never returned anything could go unnoticed in trials where the
      // plane misses.
      if (count > 0) ++cutCount[d];
      if (d == 1) {
        // A point exactly where the plane meets the segment.
        const double f0 = planeValue(plane, v[0]), f1 = planeValue(plane, v[1]);
        // A segment gives one point when its ends lie on different sides and none otherwise. The
        // count is checked instead of a measure because sectionMeasure handles only triangles and
        // tetrahedra.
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
  // The triples count the vertices on the larger side, on the smaller side and on the plane. Two
  // against two is the case with a four-sided section, which takes two triangles; the other real
  // cuts give one. When one side is empty and fewer than three vertices are on the plane, there is
  // no piece.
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
      // Only the position within the plane is random; the heights are exact, so the case being
      // tested is the same in all 20 trials.
      for (double z : c.z) v.push_back({u(rng), u(rng), z});
      SliceSimplex s;
      if (!s.setVertices(v, true)) continue;
      const IntersectingPlane plane = planeOf({0, 0, 1}, 0.0);
      SlicePieces pieces;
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
  SlicePieces pieces;
  ASSERT_EQ(2, tet.cutByPlane(planeOf({0, 0, 1}, 0.0), pieces, false));
  // The heights are 1 and -1, so each crossing is the midpoint of its edge: (0, 0.5, 0) between
  // vertices 0 and 2, (0.5, 0.5, 0) between 1 and 2, (0, 0, 0) between 0 and 3, (0.5, 0, 0)
  // between 1 and 3. Both pieces contain the second and third of these, the shared diagonal. The
  // comparison is exact in vertex order too.
  EXPECT_EQ((std::vector<Point>{{0, 0.5, 0}, {0.5, 0.5, 0}, {0, 0, 0}}), pieces[0].vertices);
  EXPECT_EQ((std::vector<Point>{{0.5, 0.5, 0}, {0.5, 0, 0}, {0, 0, 0}}), pieces[1].vertices);
  // A triangle with one vertex on the plane: the segment ends at the interpolated point.
  const SliceSimplex tri = simplexOf({{0, -1}, {0, 1}, {1, 0}});
  // The list still holds the two triangles from before; cutByPlane starts it anew, so pieces[0] is
  // the new segment. It runs from (0, 0), where the edge between the first two vertices crosses,
  // to the vertex (1, 0), which gives length 1.
  ASSERT_EQ(1, tri.cutByPlane(planeOf({0, 1}, 0.0), pieces, false));
  EXPECT_NEAR(1.0, pieces[0].measure(), 1e-14);
  // Within the tolerance of the plane counts as on it: here a whole edge, which is kept.
  const SliceSimplex near = simplexOf({{0, 1e-8}, {1, -1e-8}, {0, 1}});
  // The determinant is about 1, so the tolerance is about 1e-7 and the heights 1e-8 and -1e-8 both
  // count as 0. The edge between these two vertices is the facet opposite vertex 2, hence the flag
  // 12.
  ASSERT_EQ(1, near.cutByPlane(planeOf({0, 1}, 0.0), pieces, false));
  EXPECT_EQ(12, pieces[0].ownFacetFlag);
}

TEST(SliceSimplexTest, FacesAndSimplicesInThePlane) {
  const SliceSimplex tet = simplexOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // The last argument of cutByPlane drops a simplex that lies in the plane as a whole. It has no
  // effect on a single facet in the plane, which is returned for both values and is not marked
  // onPlane.
  for (bool drop : {false, true}) {
    SlicePieces pieces;
    ASSERT_EQ(1, tet.cutByPlane(planeOf({0, 0, 1}, 0.0), pieces, drop));
    EXPECT_EQ(2, pieces[0].dimension);
    EXPECT_EQ(13, pieces[0].ownFacetFlag);
    EXPECT_FALSE(pieces[0].onPlane);
    EXPECT_NEAR(0.5, pieces[0].measure(), 1e-14);
  }
  const SliceSimplex tri = simplexOf({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}});
  SlicePieces pieces;
  EXPECT_EQ(0, tri.cutByPlane(planeOf({0, 0, 1}, 2.0), pieces, true));
  EXPECT_TRUE(pieces.empty());
  // Kept, the triangle comes back as a copy of its own dimension, not one lower, so a caller has
  // to look at onPlane before relying on the dimension. Its source is the triangle itself.
  ASSERT_EQ(1, tri.cutByPlane(planeOf({0, 0, 1}, 2.0), pieces, false));
  EXPECT_TRUE(pieces[0].onPlane);
  EXPECT_EQ(tri.vertices, pieces[0].vertices);
  EXPECT_EQ(tri.facetFlags, pieces[0].facetFlags);
  EXPECT_EQ(&tri, &pieces[0].sourceSimplex());
}

TEST(SliceSimplexTest, SuccessivePlanes) {
  std::mt19937 rng(9);
  // The tetrahedron is bounded by x = -1, y = -1, z = -1 and x + y + z = 1. Offsets of at most 0.2
  // sum to at most 0.6, so the point (a, b, c) is inside in each trial and the expected results
  // need no special cases.
  std::uniform_real_distribution<double> u(-0.2, 0.2);
  const SliceSimplex tet = simplexOf({{-1, -1, -1}, {3, -1, -1}, {-1, 3, -1}, {-1, -1, 3}});
  for (int trial = 0; trial < 20; ++trial) {
    const double a = u(rng), b = u(rng), c = u(rng);
    const IntersectingPlane px = planeOf({1, 0, 0}, a), py = planeOf({0, 1, 0}, b),
                            pz = planeOf({0, 0, 1}, c);
    // Two planes: a segment of the line x = a, y = b from z = -1 to x + y + z = 1.
    SlicePieces pieces;
    // The facet index -1 asks for the whole simplex. The first plane may leave two triangles, each
    // of which can give part of the line, so the lengths are added up before they are compared
    // with 2 - a - b.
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
    // More than one piece is accepted, as long as each of them is the expected point.
    ASSERT_GE(cutSimplexByPlanes(tet, -1, {&px, &py, &pz}, pieces, false), 1);
    for (const SliceSimplex& p : pieces) {
      EXPECT_EQ(0, p.dimension);
      EXPECT_NEAR(a, p.vertices[0][0], 1e-12);
      EXPECT_NEAR(b, p.vertices[0][1], 1e-12);
      EXPECT_NEAR(c, p.vertices[0][2], 1e-12);
    }
  }
  // No plane: the simplex or its facet.
  SlicePieces pieces;
  EXPECT_EQ(1, cutSimplexByPlanes(tet, 2, {}, pieces, false));
  EXPECT_EQ(2, pieces[0].dimension);
  EXPECT_EQ(12, pieces[0].ownFacetFlag);
  // A point off the plane gives nothing.
  const IntersectingPlane px = planeOf({1, 0, 0}, 0.0), py = planeOf({0, 1, 0}, 0.0);
  const IntersectingPlane off = planeOf({0, 0, 1}, 10.0);
  pieces.clear();
  // The line x = 0, y = 0 runs inside the tetrahedron from z = -1 to z = 1, so the plane z = 10
  // has no point in common with it.
  EXPECT_EQ(0, cutSimplexByPlanes(tet, -1, {&px, &py, &off}, pieces, false));
  const IntersectingPlane q = planeOf({1, 0, 0}, 0.0);
  // Three planes are accepted above; a fourth is a fatal error and not an empty result.
  QB_EXPECT_FATAL(cutSimplexByPlanes(tet, -1, {&q, &q, &q, &q}, pieces, false),
                  "3 or more level of intersection not implemented\n");
}

TEST(SliceSimplexTest, CoincidingCrossingPointsGiveADegeneratePiece) {
  SliceSimplex tri = simplexOf({{0, 0}, {1, 0}, {0, 1}});
  // With the usual tolerance the vertex (0, 0) would count as on the plane and nothing would be
  // cut. At 0 it lies below the plane by 1e-300, so both its edges are crossed about 1e-300 away
  // from it, and the squared distance of the two points underflows to 0. The piece is still
  // counted, but it has no geometry, so callers have to check degenerate before they use it.
  tri.tolerance = 0.0;
  SlicePieces pieces;
  ASSERT_EQ(1, tri.cutByPlane(planeOf({1, 1}, 1e-300), pieces, false));
  EXPECT_TRUE(pieces[0].degenerate);
  EXPECT_EQ(1, pieces[0].dimension);
  EXPECT_EQ(0.0, pieces[0].measure());
  EXPECT_TRUE(pieces[0].geometry.isNotSet());
}

// Every field a piece holds, compared exactly: a reused list must give what a fresh one gives.
void expectSamePiece(const SliceSimplex& a, const SliceSimplex& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.dimension, b.dimension);
  EXPECT_EQ(a.crdCount, b.crdCount);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.tolerance, b.tolerance);
  EXPECT_EQ(a.vertices, b.vertices);
  EXPECT_EQ(a.lowerCorner, b.lowerCorner);
  EXPECT_EQ(a.upperCorner, b.upperCorner);
  EXPECT_EQ(a.span, b.span);
  EXPECT_EQ(a.facetNormals, b.facetNormals);
  EXPECT_EQ(a.facetFlags, b.facetFlags);
  EXPECT_EQ(a.ownFacetFlag, b.ownFacetFlag);
  // Compares addresses, so both pieces have to be cut from the same object and not from equal
  // copies.
  EXPECT_EQ(a.source, b.source);
  EXPECT_EQ(a.onPlane, b.onPlane);
  EXPECT_EQ(a.degenerate, b.degenerate);
  EXPECT_EQ(a.fields.blocks.size(), b.fields.blocks.size());
  EXPECT_EQ(a.fields.blockTotal, b.fields.blockTotal);
  EXPECT_EQ(a.measure(), b.measure());
  const gCellGeomProp &g = a.geometry, &h = b.geometry;
  EXPECT_EQ(g.gccl, h.gccl);
  EXPECT_EQ(g.v0, h.v0);
  EXPECT_EQ(g.omega2Alpha, h.omega2Alpha);
  // The sizes are checked first so that the loops index neither matrix out of range. A failed
  // ASSERT leaves only this helper; the calling test goes on with the next piece.
  ASSERT_EQ(g.grad_dX_dAlpha.rows(), h.grad_dX_dAlpha.rows());
  ASSERT_EQ(g.grad_dX_dAlpha.columns(), h.grad_dX_dAlpha.columns());
  for (int r = 0; r < g.grad_dX_dAlpha.rows(); ++r)
    for (int c = 0; c < g.grad_dX_dAlpha.columns(); ++c)
      EXPECT_EQ(g.grad_dX_dAlpha(r, c), h.grad_dX_dAlpha(r, c));
  ASSERT_EQ(g.grad_dAlpha_dX.rows(), h.grad_dAlpha_dX.rows());
  ASSERT_EQ(g.grad_dAlpha_dX.columns(), h.grad_dAlpha_dX.columns());
  for (int r = 0; r < g.grad_dAlpha_dX.rows(); ++r)
    for (int c = 0; c < g.grad_dAlpha_dX.columns(); ++c)
      EXPECT_EQ(g.grad_dAlpha_dX(r, c), h.grad_dAlpha_dX(r, c));
  EXPECT_EQ(g.sdX2sdAlpha, h.sdX2sdAlpha);
  EXPECT_EQ(g.sdx4Facets, h.sdx4Facets);
  EXPECT_EQ(g.facetMeasure, h.facetMeasure);
}

TEST(SliceSimplexTest, AReusedPieceListGivesTheSamePiecesAsAFreshOne) {
  // One list takes every cut in turn, so each cut finds entries left by cuts of other shapes:
  // facets, copies in the plane (with a field block), degenerate pieces, segments, points.
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const SliceSimplex tet = simplexOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // Its copies in the plane carry the id 42 and a field block, values that a later, ordinary piece
  // in the same entry must not show.
  SliceSimplex withBlock = simplexOf({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}});
  withBlock.id = 42;
  withBlock.fields.blocks.resize(1);
  withBlock.fields.blockTotal = 1;
  SliceSimplex flat = simplexOf({{0, 0}, {1, 0}, {0, 1}});
  flat.tolerance = 0.0;
  const IntersectingPlane onFace = planeOf({0, 0, 1}, 0.0), inPlane = planeOf({0, 0, 1}, 2.0),
                          coinciding = planeOf({1, 1}, 1e-300);
  SlicePieces reused;
  int reusedCuts = 0;
  // The five kinds take turns, so an entry filled by one kind is next used by a cut that leaves
  // another dimension or other flags.
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int kind = trial % 5;
    const IntersectingPlane px = planeOf({u(rng), u(rng), u(rng)}, 0.3 * u(rng));
    const IntersectingPlane py = planeOf({u(rng), u(rng), u(rng)}, 0.3 * u(rng));
    const IntersectingPlane pz = planeOf({u(rng), u(rng), u(rng)}, 0.3 * u(rng));
    SlicePieces fresh;
    // Runs one cut twice with the same input, first into the list made for this trial and then
    // into the one carried through the whole test.
    auto both = [&](auto cut) {
      cut(fresh);
      reused.clear();
      cut(reused);
    };
    if (kind == 0) {
      both([&](SlicePieces& p) { tet.cutByPlane(px, p, false); });
    } else if (kind == 1) {
      std::vector<const IntersectingPlane*> planes{&px, &py, &pz};
      // Uses the first 0 to 3 of the planes. Trial 1 cuts facet 1 by one plane, trial 6 the whole
      // tetrahedron by two, and trial 16 takes facet 0 with no plane at all, so the results range
      // from full facets down to points.
      planes.resize(static_cast<std::size_t>(trial % 4));
      const int facet = trial % 3 == 0 ? -1 : trial % 4;
      both([&](SlicePieces& p) { cutSimplexByPlanes(tet, facet, planes, p, false); });
    } else if (kind == 2) {
      both([&](SlicePieces& p) { tet.cutByPlane(onFace, p, trial % 2 == 0); });
    } else if (kind == 3) {
      both([&](SlicePieces& p) { withBlock.cutByPlane(inPlane, p, false); });
    } else {
      both([&](SlicePieces& p) { flat.cutByPlane(coinciding, p, false); });
    }
    ASSERT_EQ(fresh.size(), reused.size());
    for (int i = 0; i < fresh.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      expectSamePiece(fresh[i], reused[i]);
    }
    if (!fresh.empty()) ++reusedCuts;
  }
  // Kinds 2, 3 and 4 give a piece in each of their 40 trials, 120 together, so passing this bound
  // needs results from the random cuts as well.
  EXPECT_GT(reusedCuts, 120);
}

TEST(SliceSimplexTest, GeometryOfAReusedPieceIsThatOfItsOwnVertices) {
  // The list first holds a facet with its flag, a copy in the plane with an id and a block, and
  // a degenerate piece; the pieces cut next are checked against their own vertices.
  SlicePieces pieces;
  const SliceSimplex tet = simplexOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}});
  SliceSimplex tri = simplexOf({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}});
  tri.id = 7;
  tri.fields.blocks.resize(2);
  tri.fields.blockTotal = 2;
  ASSERT_EQ(1, tet.cutByPlane(planeOf({0, 0, 1}, 0.0), pieces, false));
  ASSERT_EQ(13, pieces[0].ownFacetFlag);
  // appendCutByPlane keeps the pieces already listed and returns the number it added, so this copy
  // becomes entry 1 and the degenerate piece below entry 2. The positions matter: each entry
  // leaves a different kind of old value for the second round.
  ASSERT_EQ(1, tri.appendCutByPlane(planeOf({0, 0, 1}, 5.0), pieces, false));
  ASSERT_TRUE(pieces[1].onPlane);
  SliceSimplex flat = simplexOf({{0, 0}, {1, 0}, {0, 1}});
  flat.tolerance = 0.0;
  ASSERT_EQ(1, flat.appendCutByPlane(planeOf({1, 1}, 1e-300), pieces, false));
  ASSERT_TRUE(pieces[2].degenerate);
  // Two on each side: two triangles; then a triangle that lands on the degenerate entry.
  pieces.clear();
  const IntersectingPlane split = planeOf({1, 1, 0}, 1.0), corner = planeOf({1, 0, 0}, 0.5);
  // The values of x + y - 1 at the vertices are -1, 1, 1, -1, so two triangles go into entries 0
  // and 1. The plane x = 0.5 then cuts off one vertex, and its single triangle goes into entry 2.
  ASSERT_EQ(2, tet.appendCutByPlane(split, pieces, false));
  ASSERT_EQ(1, tet.appendCutByPlane(corner, pieces, false));
  ASSERT_EQ(3, pieces.size());
  // The plane x = 0.5 leaves a right triangle with legs 2 - 0.5 = 1.5, of area 1.125. The first
  // two values are not read; those triangles are checked by their sum.
  const double areas[3] = {0.0, 0.0, 0.5 * 1.5 * 1.5};
  double splitArea = 0.0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    const SliceSimplex& p = pieces[i];
    const IntersectingPlane& plane = i < 2 ? split : corner;
    // Entry 1 held the id 7 and two field blocks, and entry 0 the facet flag 13, so these checks
    // fail if an entry is filled again without being reset.
    EXPECT_EQ(-1, p.id);
    EXPECT_EQ(-1, p.ownFacetFlag);
    EXPECT_TRUE(p.facetFlags.empty());
    EXPECT_FALSE(p.onPlane);
    EXPECT_FALSE(p.degenerate);
    EXPECT_TRUE(p.fields.blocks.empty());
    EXPECT_EQ(0, p.fields.blockTotal);
    EXPECT_EQ(&tet, &p.sourceSimplex());
    ASSERT_EQ(2, p.dimension);
    ASSERT_EQ(3, p.crdCount);
    ASSERT_EQ(3u, p.vertices.size());
    const Point e1 = minus(p.vertices[1], p.vertices[0]), e2 = minus(p.vertices[2], p.vertices[0]);
    const Point n = cross(e1, e2);
    const double area = 0.5 * std::sqrt(dot(n, n));
    if (i < 2) splitArea += area;
    else EXPECT_NEAR(areas[2], area, 1e-14);
    EXPECT_NEAR(area, p.measure(), 1e-14);
    // Twice the area of a triangle in space is sqrt(det(J^T J)), which takes the place of |det J|
    // when J is not square. For the piece at x = 0.5 this gives sqrt(2.25) = 1.5 and a tolerance
    // of 1.5e-7.
    EXPECT_NEAR(std::sqrt(2 * area), p.size, 1e-14);
    EXPECT_NEAR(std::sqrt(2 * area) * 1e-7, p.tolerance, 1e-20);
    // The Jacobian and its inverse belong to these vertices.
    for (int r = 0; r < 3; ++r) {
      // The map starts at the first vertex and its columns are the edges to the second and third,
      // so the order of the vertices fixes the Jacobian.
      EXPECT_EQ(p.vertices[0][r], p.geometry.v0[r]);
      EXPECT_NEAR(e1[r], p.geometry.grad_dX_dAlpha(r, 0), 1e-15);
      EXPECT_NEAR(e2[r], p.geometry.grad_dX_dAlpha(r, 1), 1e-15);
    }
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        double s = 0.0;
        // J has three rows and two columns, so only the product with the inverse on the left is
        // the identity; the product the other way round is 3 by 3 and cannot be.
        for (int r = 0; r < 3; ++r) s += p.geometry.grad_dAlpha_dX(a, r) * p.geometry.grad_dX_dAlpha(r, b);
        EXPECT_NEAR(a == b ? 1.0 : 0.0, s, 1e-13);
      }
    // The box and each facet normal: unit, in the piece's plane, across the facet's edge.
    for (int k = 0; k < 3; ++k) {
      double lo = p.vertices[0][k], hi = lo;
      for (const Point& x : p.vertices) {
        lo = std::min(lo, x[k]);
        hi = std::max(hi, x[k]);
      }
      EXPECT_EQ(lo, p.lowerCorner[k]);
      EXPECT_EQ(hi, p.upperCorner[k]);
      EXPECT_EQ(hi - lo, p.span[k]);
    }
    ASSERT_EQ(3u, p.facetNormals.size());
    for (int f = 0; f < 3; ++f) {
      const Point& m = p.facetNormals[f];
      // Facet f is the edge opposite vertex f, between the vertices f + 1 and f + 2 counted modulo
      // 3: for f = 2 these are 0 and 1. The checks below fix the line of the normal but not which
      // way it points.
      const Point edge = minus(p.vertices[(f + 2) % 3], p.vertices[(f + 1) % 3]);
      EXPECT_NEAR(1.0, dot(m, m), 1e-13);
      EXPECT_NEAR(0.0, dot(m, edge), 1e-13);
      EXPECT_NEAR(0.0, dot(m, n), 1e-13);
    }
    for (const Point& x : p.vertices) EXPECT_NEAR(0.0, planeValue(plane, x), 1e-14);
  }
  // x + y = 1 meets the tetrahedron of side 2 in the rectangle (1,0,0), (0,1,0), (0,1,1), (1,0,1)
  // of sides sqrt(2) and 1.
  EXPECT_NEAR(std::sqrt(2.0), splitArea, 1e-14);
  // Back to a degenerate piece in an entry that held a full one: no geometry, no box.
  pieces.clear();
  ASSERT_EQ(1, flat.cutByPlane(planeOf({1, 1}, 1e-300), pieces, false));
  EXPECT_TRUE(pieces[0].degenerate);
  EXPECT_TRUE(pieces[0].geometry.isNotSet());
  EXPECT_TRUE(pieces[0].facetNormals.empty());
  EXPECT_TRUE(pieces[0].lowerCorner.empty());
  EXPECT_EQ(0.0, pieces[0].measure());
}

TEST(SliceSimplexTest, ACutBeyondFourDimensionsStops) {
  // Six vertices in five coordinates: the case table has no room for them.
  std::vector<Point> v(6, Point(5, 0.0));
  // Vertex 0 is the origin and vertex i + 1 the unit point on axis i. The plane then has the value
  // -0.5 at the origin and 0.5 at the other five, so it really separates them and the stop is not
  // hidden by a miss.
  for (int i = 0; i < 5; ++i) v[static_cast<std::size_t>(i) + 1][static_cast<std::size_t>(i)] = 1.0;
  SliceSimplex s;
  // Setting the vertices works in five dimensions; it is the cut that refuses.
  ASSERT_TRUE(s.setVertices(v, false));
  SlicePieces pieces;
  QB_EXPECT_FATAL(s.cutByPlane(planeOf(Point(5, 1.0), 0.5), pieces, false),
                  "Function not implemented\n");
}

}  // namespace
