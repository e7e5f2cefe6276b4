/*
 * Checks how an intersection scheme is read from text, turned into a list of parallel planes, and
 * searched for the planes that cross a set of vertices. Reading settles the options and whether
 * the planes are evenly spaced, setUp then builds intersectingPlanes for a given space dimension,
 * and planeIndexRange works on those planes, so the three steps must run in this order. Bad input
 * is expected to stop at the step that can first detect it. The search is compared with a plain
 * loop over the planes on random vertices from a fixed seed.
 */
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/simplextensorfield.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The data end limit is set before reading, because a block with "end -1" takes its end from it.
IntersectionScheme readScheme(const std::string& text, double dataEnd = -1.0) {
  IntersectionScheme s;
  s.dataEndLimit = dataEnd;
  std::istringstream in(text);
  in >> s;
  return s;
}

std::vector<double> planeValues(const IntersectionScheme& s) {
  std::vector<double> v;
  for (const IntersectingPlane& p : s.intersectingPlanes) v.push_back(p.planeRHS);
  return v;
}

void expectValues(const std::vector<double>& expected, const std::vector<double>& got) {
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(expected[i], got[i], 1e-12) << i;
}

// A block can fix the spacing by a step, a number of segments or a number of points: from 1 to 3,
// four segments give step 0.5 and five planes. The flag for even spacing is checked straight after
// reading, the planes after setUp.
TEST(IntersectionSchemeTest, ModesAndPlanes) {
  struct Case {
    std::string text;
    double dataEnd;
    bool uniform;
    std::vector<double> values;
  };
  // With includeLast off, the final plane is dropped, for even spacing and listed values alike.
  // With "end -1" and a limit of 2.3, step 0.5 fits four whole times, so the planes stop at 2;
  // three points instead divide the full length into steps of 1.15.
  const Case cases[] = {
      {"{ start 0 end 1 step 0.25 }", -1, true, {0, 0.25, 0.5, 0.75, 1}},
      {"{ start 0 end 1 step 0.25 includeLast n }", -1, true, {0, 0.25, 0.5, 0.75}},
      {"{ start 1 end 3 numSegments 4 }", -1, true, {1, 1.5, 2, 2.5, 3}},
      {"{ end 2 numPts 3 }", -1, true, {0, 1, 2}},
      // Up to the data end limit: end (4 + 1e-7) 0.5.
      {"{ end -1 step 0.5 }", 2.3, true, {0, 0.5, 1, 1.5, 2}},
      // Only a point count: the step is not known yet, so the end is the data end limit.
      {"{ end -1 numPts 3 }", 2.3, true, {0, 1.15, 2.3}},
      // One plane: at the start.
      {"{ start 0.5 end 4 numPts 1 }", -1, true, {0.5}},
      {"{ vals { 2 vals { 0.1 } { 0.5 } } }", -1, false, {0.1, 0.5}},
      {"{ vals { 3 vals { 0.1 } { 0.5 } { 0.7 } } includeLast 0 }", -1, false, {0.1, 0.5}},
      // The explicit flag applies at the closing brace, whatever the order.
      {"{ uniformStep no start 5 vals { 1 vals { 0.2 } } }", -1, false, {0.2}},
      {"{ vals { 1 vals { 0.2 } } start 0 end 1 step 0.5 }", -1, true, {0, 0.5, 1}},
      {"{ # comment\n timeNormal 0 planeNormal { 1 2 } start 0 end 1 step 1 }", -1, true, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IntersectionScheme s = readScheme(c.text, c.dataEnd);
    EXPECT_EQ(c.uniform, s.uniformStep);
    s.setUp(2);
    // numPts is checked after setUp, when it has become the number of planes actually built, also
    // for listed values and a dropped last plane.
    EXPECT_EQ(static_cast<int>(c.values.size()), s.numPts);
    expectValues(c.values, planeValues(s));
  }
}

TEST(IntersectionSchemeTest, NormalsAndDump) {
  IntersectionScheme time = readScheme("{ start 0 end 1 step 1 }");
  time.setUp(2);
  EXPECT_TRUE(time.timeNormal);
  // Two space dimensions give a normal of three components with time last, so the planes are
  // slices at constant time.
  EXPECT_EQ((std::vector<double>{0, 0, 1}), time.intersectingPlanes[1].normal);
  // The unreadable x between the numbers is skipped, leaving the normal (1, 2). Giving a normal
  // also turns the time normal off without a separate option.
  IntersectionScheme user = readScheme("{ planeNormal { 1 x 2 } relTol 1e-3 start 0 end 1 step 1 }");
  EXPECT_FALSE(user.timeNormal);
  EXPECT_EQ(1e-3, user.relTol);
  user.setUp(1);
  // The normal is kept as given and not scaled to unit length, so planeRHS is the value of 1 * x +
  // 2 * t and not a distance.
  EXPECT_EQ((std::vector<double>{1, 2}), user.intersectingPlanes[0].normal);
  std::ostringstream out;
  out << user;
  EXPECT_EQ("{\nvals\n\nsz\t2\n0\n1\n\nincludeLast\n1\nstart\n0\nend\n1\nstep\n1\nuniformStep\n1\n"
            "planeNormal\n\nsz\t2\n1\n2\n\ntimeNormal\n0\nrelTol\n0.001\nnumPts\n2\ntimeIndex\n1\n"
            "intersectingPlanes\n2\nintersectingPlanes0\nnormal\t{\t1\t2\t}\tplaneRHS\t0\n"
            "intersectingPlanes1\nnormal\t{\t1\t2\t}\tplaneRHS\t1\n",
            out.str());
}

TEST(IntersectionSchemeTest, Stops) {
  struct Case {
    std::string text;
    const char* message;
  };
  // These blocks stop while being read: a missing brace, a missing end or step, an unreadable
  // number or an unknown option.
  const Case cases[] = {
      {"start 0 }", "istream should start with {"},
      {"", "istream should start with {"},
      {"{ start 0 step 1 }", "end is not read, add end (value)\n"},
      {"{ start 0 end 1 }", "step is not read, add step (value)\n"},
      {"{ vals { 1 vals { 0 } } start 2 }", "end is not read, add end (value)\n"},
      // An unreadable flag keeps the value the block started with (uniform) and applies it.
      {"{ vals { 1 vals { 0.2 } } uniformStep x }", "end is not read, add end (value)\n"},
      {"{ end 1 step x }", "invalid file format for reading double\n"},
      {"{ end 1 numPts two }", "invalid file format for reading integer\n"},
      {"{ end 1 step 1", "invalid option\n"},
      {"{ ends 1 }", "invalid option\n"},
      {"{ planeNormal 1 2 }", "istream should start with {"},
      {"{ planeNormal { 1 2", "invalid file format for reading double\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(readScheme(c.text), c.message);
  }
  // These blocks read without a stop, and setUp rejects them once it works out the planes. A
  // number of segments is one less than the number of planes, so -3 segments are reported as -2
  // planes.
  const Case setUps[] = {
      {"{ end 1 numPts 0 }", "the intersection scheme from 0 to 1 asks for 0 planes\n"},
      {"{ end 1 numSegments -3 }", "the intersection scheme from 0 to 1 asks for -2 planes\n"},
      {"{ end 1 step 0 }", "the intersection scheme from 0 to 1 has step 0.000000; it needs a "
                           "positive step\n"},
      {"{ start 2 end 1 step 1 }", "the intersection scheme from 2 to 1 and step 1.000000 gives "
                                   "0 planes\n"},
      {"{ vals { 3 vals { 0.1 } { 0.5 } { 0.3 } } }", ""},
      {"{ vals { 1 vals { 0.1 } } planeNormal { } timeNormal n }",
       "Plane normal size must be greater than zero\n"},
  };
  for (const Case& c : setUps) {
    SCOPED_TRACE(c.text);
    IntersectionScheme s = readScheme(c.text);
    if (std::string(c.message).empty()) {
      // Values out of order name their first descending pair.
      EXPECT_NE("(no stop)", qbtest::stopMessageOf([&] { s.setUp(0); }));
      // setUp runs a second time on the same scheme and has to stop again, so the first stop must
      // not leave it looking ready.
      EXPECT_NE(std::string::npos,
                qbtest::stopMessageOf([&] { s.setUp(0); }).find("the plane values of an "
                                                                "intersection scheme"));
    } else {
      QB_EXPECT_FATAL(s.setUp(0), c.message);
    }
  }
  IntersectionScheme wrong = readScheme("{ planeNormal { 1 2 } end 1 step 1 }");
  // setUp accepts the two-component normal in dimension 0. A mismatch can show up only when
  // vertices arrive, here one with three coordinates.
  wrong.setUp(0);
  int first = 0, last = 0;
  QB_EXPECT_FATAL(wrong.planeIndexRange({{0, 0, 0}}, first, last),
                  "vectors are not of the same size\n");
}

// The planes whose value lies within the range of the vertex values, widened by the tolerance.
void bruteForce(const IntersectionScheme& s, const std::vector<std::vector<double>>& vertices,
                int skip, double tolerance, int& first, int& last) {
  // The range starts inverted, so if no vertex is left, no plane can lie inside it.
  double lo = 1e308, hi = -1e308;
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    // A skip of -1 matches no index, so all vertices take part.
    if (static_cast<int>(v) == skip) continue;
    double value = 0;
    for (std::size_t k = 0; k < vertices[v].size(); ++k)
      value += s.intersectingPlanes[0].normal[k] * vertices[v][k];
    lo = std::min(lo, value);
    hi = std::max(hi, value);
  }
  // Chosen so that last < first means that no plane was found, which the caller tests with bl >=
  // bf.
  first = -1;
  last = -2;
  for (int i = 0; i < s.numPts; ++i) {
    const double p = s.intersectingPlanes[i].planeRHS;
    if (p >= lo - tolerance && p <= hi + tolerance) {
      if (first < 0) first = i;
      last = i;
    }
  }
}

TEST(IntersectionSchemeTest, PlaneIndexRangeAgreesWithABruteForceSearch) {
  std::mt19937 rng(41);
  struct Case {
    std::string text;
    double scale;  // of the coordinates
    double offset;
  };
  // Covers even and listed spacing, space, time and mixed normals, and very large coordinates. In
  // the fourth case the planes lie 10 apart from 2e9 to 2e9 + 100, and the vertices within 30 of
  // 2e9, so some planes are hit and others are not.
  const Case cases[] = {
      {"{ start -1 end 1 step 0.1 planeNormal { 0 1 } relTol 1e-9 }", 1, 0},
      {"{ start 0 end 1 step 0.125 relTol 1e-9 }", 1, 0},
      {"{ vals { 6 vals { -0.9 } { -0.3 } { 0 } { 0.05 } { 0.4 } { 0.8 } } "
       "planeNormal { 1 1 } relTol 1e-9 }",
       1, 0},
      // Coordinates beyond 1.07e9.
      {"{ start 2e9 end 2.0000001e9 step 10 relTol 1e-9 }", 30, 2e9},
      {"{ vals { 3 vals { 1.5e9 } { 2e9 } { 3e9 } } relTol 1e-9 }", 1e9, 2e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IntersectionScheme s = readScheme(c.text);
    s.setUp(1);
    // The tolerance is relative to the spacing: the step for even planes, the smallest gap for
    // listed ones. The loop must be widened by the same amount as the search, or the two could
    // differ at the edges.
    const double spacing = s.uniformStep ? s.step : s.vals.minSpacing;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int hits = 0;
    for (int trial = 0; trial < 200; ++trial) {
      const int numVertices = 1 + trial % 4;
      std::vector<std::vector<double>> vertices(static_cast<std::size_t>(numVertices));
      // Two coordinates per vertex, one for space and one for time, to match setUp(1).
      for (auto& v : vertices) v = {c.offset + c.scale * u(rng), c.offset + c.scale * u(rng)};
      // Every fifth trial leaves out the last vertex. In trials 0, 20, 40 and so on it is the sole
      // vertex, so nothing is left and the search must report no planes.
      const int skip = trial % 5 == 0 ? numVertices - 1 : -1;
      int first = 0, last = 0, bf = 0, bl = 0;
      const bool found = s.planeIndexRange(vertices, first, last, skip);
      bruteForce(s, vertices, skip, s.relTol * spacing, bf, bl);
      EXPECT_EQ(found, bl >= bf) << "trial " << trial;
      // The indices are compared only when both sides found planes; after an empty result the
      // values in first and last are not relied on.
      if (found && bl >= bf) {
        ++hits;
        EXPECT_EQ(bf, first) << "trial " << trial;
        EXPECT_EQ(bl, last) << "trial " << trial;
      }
    }
    // Makes sure that some trials did hit planes, since agreement on "nothing found" alone would
    // prove little.
    EXPECT_GT(hits, 0);
  }
  // Between two planes: nothing.
  IntersectionScheme s = readScheme("{ start 0 end 1 step 0.5 }");
  s.setUp(0);
  int first = 0, last = 0;
  // The vertices span 0.1 to 0.4, strictly between the planes at 0 and 0.5. The next line passes
  // no vertices, which must also give no planes.
  EXPECT_FALSE(s.planeIndexRange({{0.1}, {0.4}}, first, last));
  EXPECT_FALSE(s.planeIndexRange({}, first, last));
}

}  // namespace
