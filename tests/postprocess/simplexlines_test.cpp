// Axis lines cut with simplices against hand-computed crossings, grid points located in simplices
// against a brute-force inside test, and time lines through grid points with test doubles of the
// grids, their point data and two time computers.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "postprocess/simplexbasis.h"
#include "postprocess/simplextensorfield.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

typedef std::vector<double> Point;

// Marks the simplex with id 42 and flag 7, values with no geometric meaning that the axis segment
// test later expects to find copied onto the segment. A rejected vertex list is recorded as a test
// failure, but the simplex is still returned, so later expectations of the same test may fail as a
// consequence.
SliceSimplex simplexOf(const std::vector<Point>& vertices) {
  SliceSimplex s;
  EXPECT_TRUE(s.setVertices(vertices, false));
  s.id = 42;
  s.ownFacetFlag = 7;
  return s;
}

// The crossings of the vertical line x = x0 with the edges of a triangle in (x, t), found edge by
// edge: (t, the vertex opposite the edge).
std::vector<std::pair<double, int>> edgeCrossings(const std::vector<Point>& v, double x0) {
  // For the triangle (0,0), (2,0), (0,2) and x0 = 0.5, edge 0 runs from (2,0) to (0,2), giving s =
  // 0.75 and t = 1.5. Edge 1 is vertical and skipped, and edge 2 gives t = 0. The sorted result is
  // (0, 2), (1.5, 0): in through the facet opposite vertex 2, out through the one opposite vertex
  // 0.
  std::vector<std::pair<double, int>> out;
  for (int e = 0; e < 3; ++e) {
    const Point& a = v[static_cast<std::size_t>((e + 1) % 3)];
    const Point& b = v[static_cast<std::size_t>((e + 2) % 3)];
    // An edge parallel to the line has no single crossing, and the division below would be by
    // zero.
    if (a[0] == b[0]) continue;
    const double s = (x0 - a[0]) / (b[0] - a[0]);
    // Both ends are included, so a line through a vertex is reported once for each non-vertical
    // edge meeting there. Callers pick x0 away from the vertices to get exactly two entries.
    if (s < 0.0 || s > 1.0) continue;
    out.push_back({a[1] + s * (b[1] - a[1]), e});
  }
  // Pairs sort by t first, so the front entry is where an upward line enters and the back entry is
  // where it leaves.
  std::sort(out.begin(), out.end());
  return out;
}

// Barycentric coordinates of x in the simplex, by Cramer's rule on the edge vectors.
std::vector<double> barycentric(const std::vector<Point>& v, const Point& x) {
  // The n results are the weights of vertices 1 to n; vertex 0 takes what is left of 1. For (0,0),
  // (2,0), (0,2) and x = (0.5, 1.5), D is 4 and the replaced determinants are 1 and 3, so the
  // result is (0.25, 0.75) and vertex 0 has weight 0. The vertices must not be degenerate, since a
  // zero D makes the quotients meaningless.
  const int n = static_cast<int>(x.size());
  std::vector<std::vector<double>> M(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      M[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          v[static_cast<std::size_t>(j + 1)][static_cast<std::size_t>(i)] - v[0][static_cast<std::size_t>(i)];
  // Determinant by Gaussian elimination with partial pivoting, as the product of the pivots. The
  // matrix is taken by value because the elimination overwrites it, while M is needed again for
  // every column.
  auto det = [n](std::vector<std::vector<double>> A) {
    double d = 1.0;
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int r = c + 1; r < n; ++r)
        if (std::fabs(A[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) >
            std::fabs(A[static_cast<std::size_t>(p)][static_cast<std::size_t>(c)]))
          p = r;
      if (p != c) {
        std::swap(A[static_cast<std::size_t>(p)], A[static_cast<std::size_t>(c)]);
        // Swapping two rows flips the sign of a determinant.
        d = -d;
      }
      d *= A[static_cast<std::size_t>(c)][static_cast<std::size_t>(c)];
      for (int r = c + 1; r < n; ++r) {
        const double f = A[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] /
                         A[static_cast<std::size_t>(c)][static_cast<std::size_t>(c)];
        for (int k = c; k < n; ++k)
          A[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] -= f * A[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
      }
    }
    return d;
  };
  const double D = det(M);
  std::vector<double> alpha(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    // Cramer's rule replaces one column at a time, so each pass starts again from the untouched M.
    std::vector<std::vector<double>> A = M;
    for (int i = 0; i < n; ++i)
      A[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(i)] - v[0][static_cast<std::size_t>(i)];
    alpha[static_cast<std::size_t>(j)] = det(A) / D;
  }
  return alpha;
}

// Accepts points up to 0.001 outside in barycentric terms. The weight of vertex 0 is not in alpha,
// so it is rebuilt as 1 - sum and held to the same limits: (0.5, 0.5005) leaves -0.0005 and
// passes, (0.5, 0.502) leaves -0.002 and fails. The located points are compared with this test one
// for one, so a different slack here could change the expected count near the facets.
bool insideWithSlack(const std::vector<double>& alpha) {
  double sum = 0.0;
  for (double a : alpha) {
    if (a < -0.001 || a > 1.001) return false;
    sum += a;
  }
  return 1.0 - sum >= -0.001 && 1.0 - sum <= 1.001;
}

class SimplexLinesTest : public ::testing::Test {
protected:
  // Runs before each test of the fixture, so none of them starts from process state left by the
  // one before.
  void SetUp() override { resetProcessState(); }
};

// Compares the cut with the edge-by-edge crossings at ten abscissae per triangle. The edge index
// of a crossing doubles as its facet number because both name the opposite vertex.
TEST_F(SimplexLinesTest, TimeLinesThroughTrianglesEnterAndLeaveThroughTheirEdges) {
  const std::vector<std::vector<Point>> triangles = {
      {{0, 0}, {2, 0}, {0, 2}}, {{0, 0}, {2, 1}, {0.5, 3}}, {{1, -1}, {-0.5, 0.5}, {2.5, 2}}};
  for (const auto& v : triangles) {
    const SliceSimplex s = simplexOf(v);
    for (int k = 0; k < 10; ++k) {
      // Away from the vertices' x, where a line through a vertex stops.
      const double x0 = s.lowerCorner[0] + (s.upperCorner[0] - s.lowerCorner[0]) * (k + 0.31) / 10.0;
      const auto expected = edgeCrossings(v, x0);
      // Fatal on purpose: the lines below read entries 0 and 1.
      ASSERT_EQ(expected.size(), 2u);
      AxisLine line;
      // The time coordinate of the point is arbitrary, as the line extends along time; 123 lies
      // far outside the triangles and must not influence the cut. The axis is not set here either,
      // and is expected to be 1, the last coordinate, after the call.
      line.point = {x0, 123.0};
      LineSimplexCut cut;
      ASSERT_TRUE(s.cutAxisLine(line, cut, -1.0)) << x0;
      EXPECT_EQ(line.axis, 1);
      EXPECT_NEAR(cut.entryCoordinate, expected[0].first, 1e-12);
      EXPECT_EQ(cut.entryFacet, expected[0].second);
      EXPECT_NEAR(cut.exitCoordinate, expected[1].first, 1e-12);
      EXPECT_EQ(cut.exitFacet, expected[1].second);
      EXPECT_NEAR(cut.length, expected[1].first - expected[0].first, 1e-12);
      // Compared exactly: the entry point must carry the given x0 and the reported coordinate
      // unchanged, without a rounding difference from interpolation.
      EXPECT_EQ(cut.entryPoint, (Point{x0, cut.entryCoordinate}));
      const std::vector<double> a = barycentric(v, cut.exitPoint);
      // A triangle has two local coordinates, the weights of vertices 1 and 2, in the order
      // barycentric() returns them.
      ASSERT_EQ(cut.exitLocal.size(), 2u);
      EXPECT_NEAR(cut.exitLocal[0], a[0], 1e-12);
      EXPECT_NEAR(cut.exitLocal[1], a[1], 1e-12);
    }
  }
}

TEST_F(SimplexLinesTest, TimeLinesThroughTetrahedraMeetTheirFacetPlanes) {
  const std::vector<Point> v = {{0.1, 0.0, 0.0}, {1.0, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}};
  const SliceSimplex s = simplexOf(v);
  // A fixed seed makes a failing line come back on the next run.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int found = 0;
  for (int k = 0; k < 40; ++k) {
    const double x = u(rng), y = u(rng);
    // Facet h (opposite vertex h): the plane through its three vertices, t at (x, y), kept when
    // (x, y) lies in the facet's shadow.
    std::vector<std::pair<double, int>> expected;
    for (int h = 0; h < 4; ++h) {
      std::vector<Point> f;
      for (int i = 0; i < 4; ++i)
        if (i != h) f.push_back(v[static_cast<std::size_t>(i)]);
      // Dropping t turns the facet into a triangle in (x, y). The weights of (x, y) in that shadow
      // are also the weights in the facet itself, so they interpolate its t below.
      const std::vector<double> b =
          barycentric({{f[0][0], f[0][1]}, {f[1][0], f[1][1]}, {f[2][0], f[2][1]}}, {x, y});
      if (b[0] < 0 || b[1] < 0 || b[0] + b[1] > 1) continue;
      expected.push_back({f[0][2] + b[0] * (f[1][2] - f[0][2]) + b[1] * (f[2][2] - f[0][2]), h});
    }
    std::sort(expected.begin(), expected.end());
    AxisLine line;
    line.point = {x, y, 0.0};
    LineSimplexCut cut;
    const bool hit = s.cutAxisLine(line, cut, 1e-9);
    const bool inBox = x >= s.lowerCorner[0] && x <= s.upperCorner[0] && y >= s.lowerCorner[1] &&
                       y <= s.upperCorner[1];
    // A line in general position crosses the surface of a convex body twice or not at all, so two
    // crossings mean a hit and none a miss. The coordinates go into the message because they are
    // random.
    ASSERT_EQ(hit, inBox && expected.size() == 2u) << x << " " << y;
    if (!hit) continue;
    ++found;
    EXPECT_NEAR(cut.entryCoordinate, expected[0].first, 1e-12);
    EXPECT_EQ(cut.entryFacet, expected[0].second);
    EXPECT_NEAR(cut.exitCoordinate, expected[1].first, 1e-12);
    EXPECT_EQ(cut.exitFacet, expected[1].second);
  }
  // Without this the test would also pass if nearly all lines missed the tetrahedron.
  EXPECT_GT(found, 10);
}

// The line x = 0.5 crosses this triangle from t = 0 to t = 1.5, and the box reaches up to t = 2.
// The cases below place bounds inside the crossings, outside them, beyond the box, and between the
// exit and the top of the box.
TEST_F(SimplexLinesTest, BoundsClipAndRejections) {
  const std::vector<Point> v = {{0, 0}, {2, 0}, {0, 2}};
  const SliceSimplex s = simplexOf(v);
  AxisLine line;
  line.point = {0.5, 0.0};
  line.hasLowerBound = true;
  line.lowerBound = 0.25;
  line.hasUpperBound = true;
  line.upperBound = 1.0;
  LineSimplexCut cut;
  ASSERT_TRUE(s.cutAxisLine(line, cut, -1));
  // An end set by a bound belongs to no facet, which is reported as -1. Both ends are clipped
  // here, leaving 1.0 - 0.25 = 0.75, and all these numbers are exact in binary, so they are
  // compared without tolerance.
  EXPECT_EQ(cut.entryFacet, -1);
  EXPECT_EQ(cut.entryCoordinate, 0.25);
  EXPECT_EQ(cut.exitFacet, -1);
  EXPECT_EQ(cut.exitCoordinate, 1.0);
  EXPECT_EQ(cut.length, 0.75);
  // Bounds inside the crossings keep the facets; bounds beyond the box reject.
  line.lowerBound = -1.0;
  line.upperBound = 5.0;
  ASSERT_TRUE(s.cutAxisLine(line, cut, -1));
  EXPECT_EQ(cut.entryFacet, 2);
  EXPECT_EQ(cut.exitFacet, 0);
  // Above the top of the box at t = 2, so nothing of the triangle can remain.
  line.lowerBound = 2.5;
  EXPECT_FALSE(s.cutAxisLine(line, cut, -1));
  line.lowerBound = 0.0;
  // Below the bottom of the box at t = 0.
  line.upperBound = -0.5;
  EXPECT_FALSE(s.cutAxisLine(line, cut, -1));
  // Clipped to nothing: the bound lies above the exit.
  line.hasUpperBound = false;
  // 1.6 lies above the exit at 1.5 but still below the box top at 2, so the box alone cannot
  // reject it. The cut object has held a successful result before, hence the check that found is
  // cleared.
  line.lowerBound = 1.6;
  EXPECT_FALSE(s.cutAxisLine(line, cut, -1));
  EXPECT_FALSE(cut.found);
  // Outside the box on x.
  AxisLine outside;
  outside.point = {2.5, 0.0};
  EXPECT_FALSE(s.cutAxisLine(outside, cut, -1));

  // A facet along the time axis (x + y = 1) with the line beyond it, inside the box.
  const SliceSimplex wall = simplexOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 1}});
  // The box is the unit cube, so (0.8, 0.8) passes a box test although x + y = 1.6 is past the
  // wall. A line parallel to a facet has no crossing with it, so the side it lies on has to
  // decide.
  AxisLine beyond;
  beyond.point = {0.8, 0.8, 0.0};
  EXPECT_FALSE(wall.cutAxisLine(beyond, cut, -1));
  // Here x + y = 0.6, on the inner side of the wall. The line enters at t = 0 and leaves through
  // the sloping facet t = x at 0.3.
  AxisLine through;
  through.point = {0.3, 0.3, 0.0};
  EXPECT_TRUE(wall.cutAxisLine(through, cut, -1));
}

// A one-dimensional run writes its spacetime triangles with all four coordinates (x, 0, 0, t): the
// time line through (x0, 0, 0) cuts them where it cuts the triangle in (x, t); a line off the
// triangle's plane misses it, and a triangle tilted out of the axes' planes still stops.
TEST_F(SimplexLinesTest, TrianglesWrittenWithFourCoordinatesAreCutInTheirPlane) {
  const std::vector<Point> flat = {{0.0, 0.1}, {1.0, 0.3}, {0.4, 1.2}};
  std::vector<Point> embedded;
  for (const Point& p : flat) embedded.push_back({p[0], 0.0, 0.0, p[1]});
  const SliceSimplex s = simplexOf(embedded);
  // These values avoid the vertices at x = 0, 0.4 and 1, so each line meets exactly two edges.
  for (double x0 : {0.2, 0.55, 0.75}) {
    const std::vector<std::pair<double, int>> expected = edgeCrossings(flat, x0);
    ASSERT_EQ(expected.size(), 2u) << x0;
    AxisLine line;
    line.point = {x0, 0.0, 0.0, 0.0};
    // Time is the fourth coordinate here although the simplex has dimension 2.
    line.axis = 3;
    LineSimplexCut cut;
    ASSERT_TRUE(s.cutAxisLine(line, cut, -1.0)) << x0;
    EXPECT_NEAR(cut.entryCoordinate, expected[0].first, 1e-12);
    EXPECT_EQ(cut.entryFacet, expected[0].second);
    EXPECT_NEAR(cut.exitCoordinate, expected[1].first, 1e-12);
    EXPECT_EQ(cut.exitFacet, expected[1].second);
    // The expected local coordinates come from the flat triangle: inserting two constant
    // coordinates does not change barycentric weights.
    const std::vector<double> a = barycentric(flat, {x0, cut.exitCoordinate});
    ASSERT_EQ(cut.exitLocal.size(), 2u);
    EXPECT_NEAR(cut.exitLocal[0], a[0], 1e-12);
    EXPECT_NEAR(cut.exitLocal[1], a[1], 1e-12);
  }
  AxisLine off;
  // The x value crosses the triangle's range, but y = 0.5 while all its vertices have y = 0.
  off.point = {0.4, 0.5, 0.0, 0.0};
  off.axis = 3;
  LineSimplexCut cut;
  EXPECT_FALSE(s.cutAxisLine(off, cut, -1.0));

  // These vertices lie in the plane y = x / 2, so only z is constant. Leaving it out still gives
  // three coordinates for a two-dimensional simplex, and the line cannot be cut as in the flat
  // case even though it runs within that plane.
  const SliceSimplex tilted = simplexOf({{0.0, 0.0, 0.0, 0.1}, {1.0, 0.5, 0.0, 0.3}, {0.4, 0.2, 0.0, 1.2}});
  AxisLine line;
  line.point = {0.4, 0.2, 0.0, 0.0};
  line.axis = 3;
  QB_EXPECT_FATAL(tilted.cutAxisLine(line, cut, -1.0),
                  "an axis line is cut with a simplex that spans its coordinates, not with one of "
                  "dimension 2 in 4 coordinates\n");
}

TEST_F(SimplexLinesTest, AGrazingLineIsResolvedAndALineThroughAVertexStops) {
  // Just beside the top vertex: the far edge's crossing lies within the first tolerance.
  const std::vector<Point> v = {{0, 0}, {2, 0}, {1, 1}};
  // At x = 1 + 1e-9 the right edge is crossed at t = 1 - 1e-9, while the left edge ends 1e-9 short
  // of the line. With a tolerance of 1e-7 both count as crossed, three with the bottom edge, and
  // the cut has to settle on the bottom and right edges, facets 2 and 0.
  const SliceSimplex s = simplexOf(v);
  AxisLine line;
  line.point = {1.0 + 1e-9, 0.0};
  LineSimplexCut cut;
  ASSERT_TRUE(s.cutAxisLine(line, cut, 1e-7));
  EXPECT_EQ(cut.entryFacet, 2);
  EXPECT_EQ(cut.exitFacet, 0);
  EXPECT_NEAR(cut.exitCoordinate, 1.0 - 1e-9, 1e-15);
  AxisLine vertex;
  // Exactly through the apex, the left and right edges are both truly crossed at the same point.
  // No smaller tolerance can separate them, so this case ends in the fatal error.
  vertex.point = {1.0, 0.0};
  QB_EXPECT_FATAL(s.cutAxisLine(vertex, cut, 1e-7),
                  "Cannot more then 3 intersection, should be a finite precision problem. Check the "
                  "implementation and be careful about tolIn. Potentiall under such condition, one "
                  "can tighten the tolerance\n");
}

TEST_F(SimplexLinesTest, TheAxisSegmentIsTheCutAsASimplex) {
  const SliceSimplex s = simplexOf({{0, 0}, {2, 0}, {0, 2}});
  AxisLine line;
  line.point = {0.5, 0.0};
  SliceSimplex segment;
  ASSERT_TRUE(s.axisSegment(line, segment, -1));
  EXPECT_EQ(segment.dimension, 1);
  // The vertices are ordered from entry to exit, at t = 0 and t = 1.5.
  EXPECT_EQ(segment.vertices, (std::vector<Point>{{0.5, 0.0}, {0.5, 1.5}}));
  EXPECT_NEAR(segment.measure(), 1.5, 1e-14);
  EXPECT_EQ(segment.id, 42);
  EXPECT_EQ(segment.ownFacetFlag, 7);
  // The segment refers back to the simplex it was cut from by address, so that simplex has to
  // outlive any use of source.
  EXPECT_EQ(segment.source, &s);
  line.point = {3.0, 0.0};
  EXPECT_FALSE(s.axisSegment(line, segment, -1));
}

// Points have two coordinates, x and y; the time is handed to the locating call separately.
struct PointList : PPGridPointSet {
  std::vector<Point> points;
  int numPoints() const override { return static_cast<int>(points.size()); }
  int coordinateCount() const override { return 2; }
  double coordinate(int k, int i) const override {
    return points[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
  }
};

// The nodes run from -0.05 to 0.51 in x (8 steps of 0.07) and from 0.02 to 1.47 in y (29 steps of
// 0.05).
struct Lattice : PPStructuredGrid {
  double o[2] = {-0.05, 0.02};
  double h[2] = {0.07, 0.05};
  int n[2] = {9, 30};
  int coordinateCount() const override { return 2; }
  double origin(int i) const override { return o[i]; }
  double spacing(int i) const override { return h[i]; }
  int nodeCount(int i) const override { return n[i]; }
};

TEST_F(SimplexLinesTest, GridPointsLocatedInAPieceEqualABruteForceTest) {
  const std::vector<Point> v = {{0.1, 0.0, 0.0}, {1.0, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}};
  const SliceSimplex tet = simplexOf(v);
  SlicePieces pieces;
  // Three vertices below the plane, one above: one triangle.
  const double time = 0.6;
  ASSERT_EQ(1, tet.cutByPlane(IntersectingPlane{{0, 0, 1}, time}, pieces, false));
  const SliceSimplex& piece = pieces[0];
  // Tests against the whole tetrahedron rather than the piece: at the plane's time a point is in
  // one exactly when it is in the other. The box of the piece is applied first because the slack
  // would otherwise admit some points just outside it.
  auto expectedInside = [&](double x, double y) {
    if (x < piece.lowerCorner[0] || x > piece.upperCorner[0] || y < piece.lowerCorner[1] ||
        y > piece.upperCorner[1])
      return false;
    return insideWithSlack(barycentric(v, {x, y, time}));
  };

  PointList list;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-0.1, 1.2);
  for (int k = 0; k < 1000; ++k) list.points.push_back({u(rng), u(rng)});
  std::vector<PP_PtData> located(1);  // records already there are kept
  const int count = piece.locateGridPoints(list, located, time);
  int expectedCount = 0;
  // Starts past the record that was there before the call. The walk relies on new records being
  // appended in the order of the point list.
  std::size_t next = 1;
  for (int k = 0; k < 1000; ++k) {
    const Point& p = list.points[static_cast<std::size_t>(k)];
    if (!expectedInside(p[0], p[1])) continue;
    ++expectedCount;
    ASSERT_LT(next, located.size());
    const PP_PtData& r = located[next++];
    EXPECT_EQ(r.locationIndices, (std::array<int, 3>{{k, 0, 0}}));
    EXPECT_EQ(r.X(0), p[0]);
    EXPECT_EQ(r.X(2), time);
    // The weights refer to the four vertices of the tetrahedron the piece was cut from, not to the
    // triangle's own three.
    const std::vector<double> a = barycentric(v, {p[0], p[1], time});
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.alphaTen(j), a[static_cast<std::size_t>(j)], 1e-12);
  }
  EXPECT_GT(expectedCount, 20);
  // The returned count includes the record that was already in the list, so it equals the list's
  // final size.
  EXPECT_EQ(count, expectedCount + 1);
  EXPECT_EQ(located.size(), next);

  // The lattice is smaller than the box on x: its ranges stay inside it.
  Lattice lattice;
  // At t = 0.6 the piece reaches x = 0.5625, beyond the last node at 0.51. A range taken from the
  // box alone could run past the lattice, which the index checks below would catch.
  std::vector<PP_PtData> nodes;
  const int found = piece.locateStructuredGridPoints(lattice, nodes, time);
  int brute = 0;
  for (int i = 0; i < lattice.n[0]; ++i)
    for (int j = 0; j < lattice.n[1]; ++j) {
      const double x = lattice.o[0] + i * lattice.h[0], y = lattice.o[1] + j * lattice.h[1];
      if (expectedInside(x, y)) ++brute;
    }
  EXPECT_EQ(found, brute);
  EXPECT_GT(found, 10);
  for (const PP_PtData& r : nodes) {
    EXPECT_GE(r.locationIndices[0], 0);
    EXPECT_LT(r.locationIndices[0], lattice.n[0]);
    EXPECT_LT(r.locationIndices[1], lattice.n[1]);
    EXPECT_EQ(r.locationIndices[2], 0);
    EXPECT_NEAR(r.X(0), lattice.o[0] + r.locationIndices[0] * lattice.h[0], 1e-15);
  }
  // A lattice entirely beyond the box.
  Lattice far;
  // Moves the first column to x = 5, so the index range in x is empty.
  far.o[0] = 5.0;
  std::vector<PP_PtData> none;
  EXPECT_EQ(piece.locateStructuredGridPoints(far, none, time), 0);
  EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------------------------------------------
// Time lines with test doubles

struct RecordingPointData : TimeLinePointData {
  int initialized = 0;
  int computers = -1;
  // (entry, slot, sample) -> summed or stored first component, and the sample counts.
  std::map<std::tuple<int, int, int>, double> values;
  std::map<std::tuple<int, int, int>, int> counts;
  // The first announced number of computers is kept while calls are counted, so a repeated
  // initialization shows up as a count above 1.
  void initialize(int n) override {
    ++initialized;
    if (computers < 0) computers = n;
  }
  // Adds to what is stored, starting from 0 for a new key, so contributions of several quadrature
  // points and several tetrahedra build one integral. Keys come into being on writing, which lets
  // the tests recognise an untouched slot by its absence.
  void addScaledTable(int entry, int slot, int sample, const std::vector<vTensor<double>>& v,
                      double weight, int sampleCount) override {
    values[std::make_tuple(entry, slot, sample)] += weight * v[0][0];
    counts[std::make_tuple(entry, slot, sample)] = sampleCount;
  }
  // Overwrites instead of adding, so a sample delivered twice does not double.
  void setTable(int entry, int slot, int sample, const std::vector<vTensor<double>>& v,
                int sampleCount) override {
    values[std::make_tuple(entry, slot, sample)] = v[0][0];
    counts[std::make_tuple(entry, slot, sample)] = sampleCount;
  }
};

struct GridPoint : TimeLinePoint {
  Point x;
  RecordingPointData data;
  const std::vector<double>& coordinates() const override { return x; }
  TimeLinePointData& timeLineData() override { return data; }
};

// Hands out pointers into its own vector, so points must not be added while they are in use. The
// bounds are inclusive and time is ignored: a point on a face shared by two tetrahedra is offered
// to both.
struct ListGrid : TimeLineGrid {
  std::vector<GridPoint> points;
  void collectPointsInBox(const std::vector<double>& lower, const std::vector<double>& upper,
                          std::vector<TimeLinePoint*>& out, int, double) override {
    out.clear();
    for (GridPoint& p : points)
      if (p.x[0] >= lower[0] && p.x[0] <= upper[0] && p.x[1] >= lower[1] && p.x[1] <= upper[1])
        out.push_back(&p);
  }
};

// Integrand: factor times the field value; spatial values: the field value; records the times
// and the data pointer it is given.
struct ScaledValue : TimeLineComputer {
  double factor = 1.0;
  ValsBlock times;
  PPTimeLineData* seen = nullptr;
  void computeTimeIntegrand(PP_PtData& p, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override {
    seen = data;
    result.resize(1);
    result[0] = factor * p.rawTensorsAll[0][ctp_val];
  }
  // The factor is left out here, so for a computer with factor 2 the integral doubles while the
  // samples do not. That tells the two paths apart.
  void computeSpatialValues(PP_PtData& p, std::vector<vTensor<double>>& result,
                            PPTimeLineData*) override {
    result.assign(1, p.rawTensorsAll[0][ctp_val]);
  }
  const ValsBlock& outputTimes() const override { return times; }
};

TEST_F(SimplexLinesTest, TimeLinesIntegrateAndSampleAFieldLinearInTime) {
  const std::vector<Point> v = {{0.1, 0.0, 0.0}, {1.0, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}};
  SliceSimplex tet = simplexOf(v);
  // f = 0.5 + x - 2 y + 3 t, projected on an order-2 basis.
  auto f = [](double x, double y, double t) { return 0.5 + x - 2 * y + 3 * t; };
  SimplexBasis basis;
  basis.setup(3, 2, CARTPOLY, false);
  VisFieldTensor block;
  block.order = 0;
  block.leadingSize = 2;
  block.entryCount = 1;
  block.valuesPerEntry = basis.basis.dof;
  std::vector<double> row(static_cast<std::size_t>(basis.basis.dof), 0.0);
  // Projects f by summing projection matrix times f over the quadrature points. Each point is
  // first mapped from local coordinates to (x, y, t) as v0 plus weighted edge vectors, the same
  // convention barycentric() inverts. A linear f is represented exactly by an order-2 basis, so
  // later differences come from the time line code and rounding.
  for (int q = 0; q < basis.numQuadPts; ++q) {
    const VECTOR& a = basis.quadPts(q).crd;
    Point x = v[0];
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] += a(j) * (v[static_cast<std::size_t>(j + 1)][static_cast<std::size_t>(i)] - v[0][static_cast<std::size_t>(i)]);
    for (int k = 0; k < basis.basis.dof; ++k)
      row[static_cast<std::size_t>(k)] += basis.getProjectionMatrix()(k, q) * f(x[0], x[1], x[2]);
  }
  block.rows.push_back(row);
  tet.fields.blocks.push_back(block);
  PP_CompTypes4FldPos selection;
  selection.compTypes4Pos.resize(1);
  selection.compTypes4Pos[0].compTypes = {ctp_val};
  selection.updateFlags();

  ListGrid grid;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 60; ++k) {
    GridPoint p;
    p.x = {u(rng), u(rng)};
    grid.points.push_back(p);
  }
  ScaledValue a, b;
  b.factor = 2.0;
  // The tetrahedron ends at t = 0.9, so the last time of a, 1.0, is outside it and the final slot
  // is filled just for b, whose last time is 0.45.
  for (int i = 0; i <= 10; ++i) a.times.vals.push_back(0.1 * i);
  b.times.vals = {0.25, 0.45};
  a.times.updateMinSpacing();
  b.times.updateMinSpacing();
  const std::vector<TimeLineComputer*> computers = {&a, &b};
  // Two-point Gauss rule on [0, 1], with nodes near 0.2113 and 0.7887. It is exact for cubics,
  // hence for f along a line.
  const double g = std::sqrt(3.0) / 6.0;
  const std::vector<double> qp = {0.5 - g, 0.5 + g}, qw = {0.5, 0.5};
  int marker = 0;
  // A recognisable address that the computer stores and the test compares; it is not dereferenced
  // by either.
  PPTimeLineData* data = reinterpret_cast<PPTimeLineData*>(&marker);
  AxisLine line;
  line.point = {0.0, 0.0, 0.0};
  // The last three arguments choose the slots: 0 for the integral, 1 for the samples at the output
  // times, 2 for the value at the last output time.
  tet.integrateGridTimeLines(grid, computers, line, qp, qw, data, selection, basis.basis, 3, 2, 0, 1, 2);
  EXPECT_EQ(a.seen, data);

  int crossed = 0;
  for (const GridPoint& p : grid.points) {
    // The segment from the independent cut of each facet plane.
    std::vector<double> ts;
    for (int h = 0; h < 4; ++h) {
      std::vector<Point> fv;
      for (int i = 0; i < 4; ++i)
        if (i != h) fv.push_back(v[static_cast<std::size_t>(i)]);
      const std::vector<double> bc =
          barycentric({{fv[0][0], fv[0][1]}, {fv[1][0], fv[1][1]}, {fv[2][0], fv[2][1]}}, p.x);
      if (bc[0] < 0 || bc[1] < 0 || bc[0] + bc[1] > 1) continue;
      ts.push_back(fv[0][2] + bc[0] * (fv[1][2] - fv[0][2]) + bc[1] * (fv[2][2] - fv[0][2]));
    }
    // A point whose line misses the tetrahedron must be left without any entry, not with zeros.
    if (ts.size() != 2) {
      EXPECT_TRUE(p.data.values.empty());
      continue;
    }
    ++crossed;
    const double t0 = std::min(ts[0], ts[1]), t1 = std::max(ts[0], ts[1]);
    const double x = p.x[0], y = p.x[1];
    // With c = 0.5 + x - 2y the integrand is c + 3t, whose integral is c (t1 - t0) + 1.5 (t1² -
    // t0²).
    const double integral = (0.5 + x - 2 * y) * (t1 - t0) + 1.5 * (t1 * t1 - t0 * t0);
    EXPECT_EQ(p.data.initialized, 1);
    EXPECT_EQ(p.data.computers, 2);
    EXPECT_NEAR(p.data.values.at(std::make_tuple(0, 0, 0)), integral, 1e-10);
    EXPECT_NEAR(p.data.values.at(std::make_tuple(1, 0, 0)), 2 * integral, 1e-10);
    // Samples exactly at the output times inside the segment, and the final slot at the last.
    for (const ScaledValue* c : {&a, &b}) {
      const int entry = c == &a ? 0 : 1;
      const int n = static_cast<int>(c->times.vals.size());
      for (int i = 0; i < n; ++i) {
        const double t = c->times.vals[static_cast<std::size_t>(i)];
        const auto key = std::make_tuple(entry, 1, i);
        // Times between 1e-9 and 1e-5 outside the segment fall in neither class and are not
        // checked, since a tolerance in the cut may decide them either way.
        const bool inside = t >= t0 - 1e-9 && t <= t1 + 1e-9;
        const bool clearlyOutside = t < t0 - 1e-5 || t > t1 + 1e-5;
        if (inside) {
          ASSERT_EQ(p.data.values.count(key), 1u) << t;
          EXPECT_NEAR(p.data.values.at(key), f(x, y, t), 1e-10);
          EXPECT_EQ(p.data.counts.at(key), n);
        } else if (clearlyOutside) {
          EXPECT_EQ(p.data.values.count(key), 0u) << t;
        }
        if (i == n - 1 && inside) {
          EXPECT_NEAR(p.data.values.at(std::make_tuple(entry, 2, 0)), f(x, y, t), 1e-10);
        }
      }
    }
  }
  EXPECT_GT(crossed, 10);

  // Slot 15 switches the integration off, and the samples but for the last time.
  ListGrid again = grid;
  // The copied grid carries the results of the first call; they are cleared so that any key found
  // afterwards was written by this one.
  for (GridPoint& p : again.points) p.data = RecordingPointData();
  tet.integrateGridTimeLines(again, computers, line, qp, qw, data, selection, basis.basis, 3, 2,
                             kNoPointDataSlot, kNoPointDataSlot, 2);
  for (const GridPoint& p : again.points)
    for (const auto& kv : p.data.values) {
      EXPECT_EQ(std::get<1>(kv.first), 2);
      const ScaledValue& c = std::get<0>(kv.first) == 0 ? a : b;
      EXPECT_NEAR(kv.second, f(p.x[0], p.x[1], c.times.vals.back()), 1e-10);
    }
}

// A tetrahedron of (x, y, t) holding f(x, y, t) = 0.5 + x - 2 y + 3 t projected on an order-2
// basis (exactly, f being linear).
SliceSimplex linearFieldTetrahedron(const std::vector<Point>& v, const SimplexBasis& basis) {
  SliceSimplex tet = simplexOf(v);
  VisFieldTensor block;
  block.order = 0;
  block.leadingSize = 2;
  block.entryCount = 1;
  block.valuesPerEntry = basis.basis.dof;
  std::vector<double> row(static_cast<std::size_t>(basis.basis.dof), 0.0);
  for (int q = 0; q < basis.numQuadPts; ++q) {
    const VECTOR& a = basis.quadPts(q).crd;
    Point x = v[0];
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        x[static_cast<std::size_t>(i)] += a(j) * (v[static_cast<std::size_t>(j + 1)][static_cast<std::size_t>(i)] -
                                                  v[0][static_cast<std::size_t>(i)]);
    for (int k = 0; k < basis.basis.dof; ++k)
      row[static_cast<std::size_t>(k)] +=
          basis.getProjectionMatrix()(k, q) * (0.5 + x[0] - 2 * x[1] + 3 * x[2]);
  }
  block.rows.push_back(row);
  tet.fields.blocks.push_back(block);
  return tet;
}

TEST_F(SimplexLinesTest, TimeLinesOnSharedFacesAndEdgesCountOnce) {
  // Two unit cubes of (x, y, t) side by side along x, each cut into the six tetrahedra of the
  // orderings of its axes. Lines through the grid of quarter points run along vertical edges
  // (shared by one to four tetrahedra), along vertical faces inside and on the boundary, and
  // through interiors; in every record order each line's integral of f over t in [0, 1] is
  // 2 + x - 2 y.
  SimplexBasis basis;
  basis.setup(3, 2, CARTPOLY, false);
  std::vector<SliceSimplex> tets;
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int cube = 0; cube < 2; ++cube)
    for (const auto& order : orders) {
      // Each tetrahedron walks from the cube's lowest corner to the opposite one, one axis per
      // step. Order {0, 1, 2} in the first cube gives (0,0,0), (1,0,0), (1,1,0), (1,1,1). The six
      // walks share that diagonal and fill the cube without overlap.
      std::vector<Point> v = {{static_cast<double>(cube), 0.0, 0.0}};
      for (int step = 0; step < 3; ++step) {
        Point next = v.back();
        next[static_cast<std::size_t>(order[step])] += 1.0;
        v.push_back(next);
      }
      tets.push_back(linearFieldTetrahedron(v, basis));
    }
  PP_CompTypes4FldPos selection;
  selection.compTypes4Pos.resize(1);
  selection.compTypes4Pos[0].compTypes = {ctp_val};
  selection.updateFlags();
  // The midpoint rule integrates a linear function exactly, so one point per segment is enough.
  const std::vector<double> qp = {0.5}, qw = {1.0};
  ScaledValue value;
  const std::vector<TimeLineComputer*> computers = {&value};
  std::vector<std::size_t> sequence(tets.size());
  for (std::size_t k = 0; k < sequence.size(); ++k) sequence[k] = k;
  std::mt19937 rng(3);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("order " + std::to_string(round));
    // The sequence is kept between rounds: as built, then reversed, then shuffled from the
    // reversed one.
    if (round == 1) std::reverse(sequence.begin(), sequence.end());
    if (round == 2) std::shuffle(sequence.begin(), sequence.end(), rng);
    // A fresh grid per round, because integrals accumulate and would otherwise double.
    ListGrid grid;
    for (int i = 0; i <= 8; ++i)
      for (int j = 0; j <= 4; ++j) {
        GridPoint p;
        // Quarters are exact in binary, so the points lie exactly on the faces and edges rather
        // than a rounding error beside them.
        p.x = {i / 4.0, j / 4.0};
        grid.points.push_back(p);
      }
    AxisLine line;
    line.point = {0.0, 0.0, 0.0};
    for (std::size_t k : sequence)
      tets[k].integrateGridTimeLines(grid, computers, line, qp, qw, nullptr, selection,
                                     basis.basis, 3, 2, 0, kNoPointDataSlot, kNoPointDataSlot);
    for (const GridPoint& p : grid.points) {
      const auto key = std::make_tuple(0, 0, 0);
      ASSERT_EQ(p.data.values.count(key), 1u) << p.x[0] << " " << p.x[1];
      // At (1, 0.5), on the face between the cubes, the expected value is 2 + 1 - 1 = 2. Counting
      // the line in both cubes would give 4, and dropping it in both would leave no key at all.
      EXPECT_NEAR(p.data.values.at(key), 2.0 + p.x[0] - 2 * p.x[1], 1e-12)
          << p.x[0] << " " << p.x[1];
    }
  }
}

}  // namespace
