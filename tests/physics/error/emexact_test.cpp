// The electromagnetic plane wave's field directions against directions worked out by hand and
// against the right-handed orthonormal frame they must form; the E/H value holder's shapes and
// its curls against fields whose gradients and curls are known in closed form.
#include "physics/error/emexact.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

using Vec = std::vector<double>;
using V3 = std::array<double, 3>;
using Grad = std::vector<std::vector<double>>; // rows: components, columns: coordinates

// Both components of a unit vector at 45 degrees in a coordinate plane: a * a + a * a = 1.
const double a = std::sqrt(2.0) / 2.0;

// The tolerance is absolute, which suits the values compared here: components of unit vectors, and
// curls whose components are of order one.
void expectNear3(const V3& expected, const V3& actual, const std::string& what) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(expected[i], actual[i], 1e-14) << what << " component " << i;
}

// ê, ĥ unit, mutually orthogonal, ĥ and ê orthogonal to k̂, and ê × ĥ = k̂, computed here.
void expectRightHandedFrame(const EMPlaneWaveSln& w, const std::string& what) {
  // Failed ASSERTs further down return from this helper only, so the calling test goes on with its
  // next case.
  const V3& e = w.EShape;
  const V3& h = w.HShape;
  const V3& k = w.kNormal;
  const auto dot = [](const V3& x, const V3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  EXPECT_NEAR(1.0, dot(e, e), 1e-14) << what;
  EXPECT_NEAR(1.0, dot(h, h), 1e-14) << what;
  EXPECT_NEAR(1.0, dot(k, k), 1e-14) << what;
  EXPECT_NEAR(0.0, dot(e, h), 1e-14) << what;
  EXPECT_NEAR(0.0, dot(h, k), 1e-14) << what;
  EXPECT_NEAR(0.0, dot(k, e), 1e-14) << what;
  // The six products above cannot tell h from -h. With k = (1, 0, 0), e = (0, 1, 0) and h = (0, 0,
  // -1) they all pass, but e x h is (-1, 0, 0); the cross product is what fixes the handedness.
  const V3 exh = {e[1] * h[2] - e[2] * h[1], e[2] * h[0] - e[0] * h[2], e[0] * h[1] - e[1] * h[0]};
  expectNear3(k, exh, what + ": E x H");
  // The copies made at the end of the set-up.
  ASSERT_EQ(3u, w.kUnit.size()) << what;
  // kUnit is sized at run time, so its length is asserted before it is indexed. The tensors below
  // get the same treatment: non-empty, order 1 and three components, then the reads.
  expectNear3(k, {w.kUnit[0], w.kUnit[1], w.kUnit[2]}, what + ": kUnit");
  ASSERT_FALSE(w.ETensor.isEmpty()) << what;
  ASSERT_FALSE(w.HTensor.isEmpty()) << what;
  ASSERT_EQ(1, w.ETensor.getOrder()) << what;
  ASSERT_EQ(3, w.ETensor.numComponents()) << what;
  ASSERT_EQ(1, w.HTensor.getOrder()) << what;
  ASSERT_EQ(3, w.HTensor.numComponents()) << what;
  expectNear3(e, {w.ETensor(0), w.ETensor(1), w.ETensor(2)}, what + ": ETensor");
  expectNear3(h, {w.HTensor(0), w.HTensor(1), w.HTensor(2)}, what + ": HTensor");
}

struct DirectionCase {
  const char* name;
  int EHoption;
  // Says which field phiIn describes. The other one follows from the frame: h = k x e when E is
  // given, e = h x k when H is given. With k = (0.6, 0.8, 0) and h = (0, 0, 1), e = (-0.8, 0.6,
  // 0).
  bool giveE;
  // Either list may be empty or differ from three entries: {0, 1} stands for (0, 1, 0), and
  // entries the option has no use for are ignored. Where an option fixes the axis, only a sign is
  // taken, so kIn {-2} in one dimension gives k = (-1, 0, 0).
  Vec kIn, phiIn;
  int dim;
  V3 k, e, h; // worked out by hand
};

// The table is a function-local static, built on the first call, so the returned reference stays
// valid for the loops that use it.
const std::vector<DirectionCase>& directionCases() {
  // The factors turn integer vectors into unit ones. For option 20, e = (1, -1, 2) / sqrt(6) since
  // 1 + 1 + 4 = 6, and k x e has components of size 2 a / sqrt(6) = 1 / sqrt(3).
  const double r6 = 1.0 / std::sqrt(6.0), r3 = 1.0 / std::sqrt(3.0);
  // For option 30, e = (1, 2, -3) / sqrt(14) since 1 + 4 + 9 = 14. Then (1, 1, 1) x (1, 2, -3) =
  // (-5, 4, 1), whose squared length is 42 = 3 * 14.
  const double r14 = 1.0 / std::sqrt(14.0), r42 = 1.0 / std::sqrt(42.0);
  static const std::vector<DirectionCase> cases = {
      // Without kIn and phiIn: each option's own wave.
      {"10", 10, true, {}, {}, 1, {1, 0, 0}, {0, a, a}, {0, -a, a}},
      {"11", 11, true, {}, {}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"11, H asked without a direction", 11, false, {}, {}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"12", 12, true, {}, {}, 1, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {"20", 20, true, {}, {}, 2, {a, a, 0}, {r6, -r6, 2 * r6}, {r3, -r3, -r3}},
      {"21", 21, true, {}, {}, 2, {a, a, 0}, {-a, a, 0}, {0, 0, 1}},
      {"22", 22, true, {}, {}, 2, {a, a, 0}, {0, 0, 1}, {a, -a, 0}},
      {"30", 30, true, {}, {}, 3, {r3, r3, r3}, {r14, 2 * r14, -3 * r14},
       {-5 * r42, 4 * r42, r42}},
      // One dimension: kIn gives only the sense of travel.
      {"10 leftward", 10, true, {-2}, {}, 1, {-1, 0, 0}, {0, a, a}, {0, a, -a}},
      {"10, E given", 10, true, {1}, {0, 0.6, 0.8}, 1, {1, 0, 0}, {0, 0.6, 0.8}, {0, -0.8, 0.6}},
      {"10, E given by two values", 10, true, {1}, {0, 1}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"10, H given", 10, false, {1}, {0, 1}, 1, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {"11 leftward", 11, true, {-1}, {}, 1, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"11, E given negative", 11, true, {1}, {0, -3}, 1, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {"11, H given negative", 11, false, {1}, {0, 0, -2}, 1, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {"12, rightward kIn", 12, true, {0.5}, {}, 1, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {"12 leftward", 12, true, {-0.5}, {}, 1, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {"12, H given negative", 12, false, {1}, {0, -1}, 1, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {"12, E given by one value", 12, true, {1}, {0}, 1, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {"12, E given positive", 12, true, {1}, {0, 0, 2}, 1, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      // Two dimensions: kIn gives the direction in the plane.
      {"20, E given", 20, true, {0, 1}, {1, 0, 0}, 2, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {"20, H given, third k value unused", 20, false, {0.6, 0.8, 5}, {0, 0, 1}, 2,
       {0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}},
      {"21 along x", 21, true, {1, 0}, {}, 2, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"21, E given in the plane", 21, true, {0, 1}, {-1, 0, 7}, 2, {0, 1, 0}, {-1, 0, 0},
       {0, 0, 1}},
      {"21, H given negative", 21, false, {0, 1}, {0, 0, -4}, 2, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {"22 along x", 22, true, {1, 0}, {}, 2, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {"22, H given in the plane", 22, false, {1, 0}, {0, 1, 9}, 2, {1, 0, 0}, {0, 0, -1},
       {0, 1, 0}},
      {"22, E given negative", 22, true, {0, -1}, {0, 0, -3}, 2, {0, -1, 0}, {0, 0, -1},
       {1, 0, 0}},
      // Three dimensions.
      {"30, E given", 30, true, {0, 0, 1}, {1, 0, 0}, 3, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"30, H given", 30, false, {0.6, 0, 0.8}, {0, 1, 0}, 3, {0.6, 0, 0.8}, {0.8, 0, -0.6},
       {0, 1, 0}},
  };
  return cases;
}

// Each result is checked twice, against the table and against the frame conditions, so a slip in a
// hand-worked row shows up as well as one in the set-up.
TEST(EMPlaneWaveDirections, EveryOptionGivesItsRightHandedFrame) {
  for (const DirectionCase& c : directionCases()) {
    EMPlaneWaveSln w;
    w.EHoption = c.EHoption;
    // What a previous set-up left must not leak into this one.
    w.EShape = {5, 5, 5};
    // No expected component is 5, so one that the set-up fails to write cannot pass by chance.
    w.HShape = {5, 5, 5};
    w.kNormal = {5, 5, 5};
    // Likewise 7 is no case's dimension: setDirections itself has to derive dim from the option.
    w.dim = 7;
    w.setDirections(c.giveE, c.kIn, c.phiIn);
    EXPECT_EQ(c.dim, w.dim) << c.name;
    expectNear3(c.k, w.kNormal, std::string(c.name) + ": k");
    expectNear3(c.e, w.EShape, std::string(c.name) + ": E");
    expectNear3(c.h, w.HShape, std::string(c.name) + ": H");
    expectRightHandedFrame(w, c.name);
  }
}

// The shared frame helper takes the time-harmonic record as an EMPlaneWaveSln, so this also checks
// that the copies kUnit, ETensor and HTensor are made for it.
TEST(EMPlaneWaveDirections, TheTimeHarmonicRecordSetsItsDirectionsAlike) {
  EMPlaneWaveSlnTH w;
  w.EHoption = 21;
  w.setDirections(true, {0, -1}, {1, 0});
  EXPECT_EQ(2, w.dim);
  expectNear3({1, 0, 0}, w.EShape, "E");
  // ĥ = k̂ × ê = (0, -1, 0) × (1, 0, 0).
  expectNear3({0, 0, 1}, w.HShape, "H");
  expectRightHandedFrame(w, "time-harmonic");
}

// A bad set-up reports through two channels: the fatal message, which the macro matches, and for
// some cases a labelled value on standard output, which is looked up separately in a file.
struct DirectionStop {
  const char* name;
  int EHoption;
  bool giveE;
  Vec kIn, phiIn;
  const char* message;
  const char* printed; // a label the stop prints first on standard output, or ""
};

TEST(EMPlaneWaveDirectionsDeathTest, MissingOrInconsistentDirectionsStop) {
  // Makes (1e-3, s, 0) a unit vector. With k along x the derived field has length s, about 1 -
  // 5e-7, while the inner product with k is 1e-3. The case therefore needs a length tolerance
  // above 5e-7 and an inner-product tolerance below 1e-3.
  const double s = std::sqrt(1.0 - 1e-6);
  const std::vector<DirectionStop> stops = {
      {"2-D kIn without phi", 20, true, {1, 0}, {},
       "Direction of E or H must have been provided through vector phi\n", ""},
      {"3-D kIn without phi", 30, true, {1, 0, 0}, {},
       "Direction of E or H must have been provided through vector phi\n", ""},
      {"phi without kIn", 10, true, {}, {0, 1, 0},
       "Update the function so that direction of wave kNormal is given too\n", ""},
      {"unknown option", 13, true, {}, {}, "Invalid EHoption\n", "EHoption\t13"},
      {"unknown 3-D option", 31, true, {}, {}, "Invalid EHoption\n", "EHoption\t31"},
      // |ĥ| = |k̂ × ê| = 2.
      {"E of length 2", 10, true, {1}, {0, 2, 0}, "Value not equal to 1\n", "hl2norm\t2"},
      // ê = ĥ × k̂ = (0, 0, -0.8).
      {"H not normal to k", 30, false, {1, 0, 0}, {0.6, 0.8, 0}, "Value not equal to 1\n",
       "el2norm\t0.8"},
      // |k̂| = 1.5 with sin(k, ê) = 2/3: ĥ and ê are unit, k̂ is not.
      {"k of length 1.5", 30, true, {1.5, 0, 0}, {std::sqrt(5.0) / 3.0, 2.0 / 3.0, 0},
       "Value not equal to 1\n", "kl2norm\t1.5"},
      // Nearly normal: the lengths pass, the inner product does not.
      {"E slightly along k", 30, true, {1, 0, 0}, {1e-3, s, 0}, "Inner product not 1",
       "inner_ke\t0.001"},
      {"H slightly along k", 30, false, {1, 0, 0}, {1e-3, s, 0}, "Inner product not 1",
       "inner_hk\t0.001"},
  };
  for (const DirectionStop& c : stops) {
    SCOPED_TRACE(c.name);
    // Without this, output left by the previous case or an earlier run could satisfy the label
    // search below.
    std::remove("emdirections_stdout.txt");
    // Standard output is redirected inside the statement, just before the call that stops. If the
    // file cannot be opened, the statement exits without the expected message, so the case fails
    // instead of passing unnoticed.
    QB_EXPECT_FATAL(
        {
          if (!std::freopen("emdirections_stdout.txt", "w", stdout)) std::exit(99);
          EMPlaneWaveSln w;
          w.EHoption = c.EHoption;
          w.setDirections(c.giveE, c.kIn, c.phiIn);
        },
        c.message);
    const std::string printed = qbtest::readFileOrEmpty("emdirections_stdout.txt");
    if (*c.printed) {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
  }
}

// The assigned values differ from one another wherever a mix-up of two members could hide. ap, dp
// and cp are left alone, so the expected text also pins their defaults 1, 1 and (1,0).
TEST(EMPlaneWavePrinter, PrintsSettingsDispersionAndDirections) {
  EMPlaneWaveSln w;
  w.EHoption = 11;
  w.emem = 1;
  w.w0 = 2.0;
  w.epsilons = 3.0;
  w.mu = 4.0;
  w.cs = 0.5;
  w.disp.dispT = 2;
  w.disp.kp = {3.0, 0.0};
  w.disp.wp = {0.0, 4.5};
  // Fills in only the directions. The speed scale stays at the assigned 0.5, although 1 / sqrt(3 *
  // 4) would be about 0.289, and wp stays as set because no relation is solved here.
  w.setDirections(true);
  std::ostringstream out;
  out << w;
  // The comparison is exact, including the tab after the last component of each vector and the
  // blank lines between blocks.
  EXPECT_EQ("EHoption\t11\temem\t1\tw0\t2\tepsilons\t3\tmu\t4\n"
            "kw\tdispT\t2\tap\t1\tdp\t1\nkp\t (3,0)\nwp\t (0,4.5)\ncp\t (1,0)\n\n"
            "\ncomputedValues\ncs\t0.5\n"
            "kNormal\n1\t0\t0\t\nEShape\n0\t1\t0\t\nHShape\n0\t0\t1\t\n",
            out.str());
}

// ---- the E/H value holder ----

void expectZeroVectorsOf3(const std::array<vTensor<double>, 2>& pair, const std::string& what) {
  // Index 0 holds E and index 1 holds H, in every pair of the holder.
  for (std::size_t f = 0; f < 2; ++f) {
    ASSERT_FALSE(pair[f].isEmpty()) << what << " " << f;
    ASSERT_EQ(1, pair[f].getOrder()) << what << " " << f;
    ASSERT_EQ(3, pair[f].numComponents()) << what << " " << f;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0.0, pair[f](i)) << what << " " << f << " " << i;
  }
}

TEST(EMEHValues, ValuesStartAsZeroVectorsOfThreeAndTheOtherListsOnRequest) {
  EMEHValues v;
  expectZeroVectorsOf3(v.values, "values");
  for (std::size_t f = 0; f < 2; ++f) {
    EXPECT_TRUE(v.gradients[f].isEmpty());
    EXPECT_TRUE(v.curls[f].isEmpty());
    EXPECT_TRUE(v.sources[f].isEmpty());
  }
  EXPECT_FALSE(v.hasCurls());

  v.makeCurls();
  v.makeSources();
  expectZeroVectorsOf3(v.curls, "curls");
  expectZeroVectorsOf3(v.sources, "sources");
  EXPECT_TRUE(v.hasCurls());

  // Made again, they are zero again.
  for (std::size_t f = 0; f < 2; ++f)
    for (int i = 0; i < 3; ++i) {
      // Every component becomes non-zero, 1, 2, 3 in the curls and -2, -3, -4 in the sources, so
      // one missed by the reset would be seen.
      v.curls[f](i) = 1.0 + i;
      v.sources[f](i) = -2.0 - i;
    }
  // Calling makeCurls directly clears existing curls, unlike curlsFromGradients, which leaves them
  // as they are.
  v.makeCurls();
  v.makeSources();
  expectZeroVectorsOf3(v.curls, "curls made again");
  expectZeroVectorsOf3(v.sources, "sources made again");
}

// Builds a 3 by cols tensor, one row per field component and one column per coordinate. rows must
// have three rows of equal length; that length is the space dimension, 3, 2 or 1.
void setGradient(vTensor<double>& g, const Grad& rows) {
  const int cols = static_cast<int>(rows[0].size());
  vTensorDims d(3);
  // The comma list fills the entries of d in order, so the extents are 3 and cols.
  d = 3, cols, -1;
  g.setOrderType(2, tenFULL);
  g.setDimensions(d);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < cols; ++j)
      g(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

struct CurlCase {
  const char* name;
  Vec x;
  // The gradients of E and H at x and their curls, all in closed form.
  std::function<Grad(const Vec&)> gradE, gradH;
  // With g(i, j) the derivative of component i along coordinate j, the curl is (g21 - g12, g02 -
  // g20, g10 - g01). Derivatives along coordinates the gradient has no column for count as zero.
  std::function<V3(const Vec&)> curlE, curlH;
};

TEST(EMEHValues, CurlsFromGradientsOfFieldsWithClosedFormCurls) {
  const std::vector<CurlCase> cases = {
      {"3-D: E = (yz, x^2, z sin x), H = (xy, yz^2, e^x)",
       {0.3, -0.7, 1.1},
       [](const Vec& p) {
         const double x = p[0], y = p[1], z = p[2];
         // The first row is the gradient of yz, that is (0, z, y); the other rows follow the same
         // pattern.
         return Grad{{0, z, y}, {2 * x, 0, 0}, {z * std::cos(x), 0, std::sin(x)}};
       },
       [](const Vec& p) {
         const double x = p[0], y = p[1], z = p[2];
         return Grad{{y, x, 0}, {0, z * z, 2 * y * z}, {std::exp(x), 0, 0}};
       },
       [](const Vec& p) {
         const double x = p[0], y = p[1], z = p[2];
         // g02 - g20 = y - z cos x and g10 - g01 = 2x - z. At the test point the last is 0.6 - 1.1
         // = -0.5.
         return V3{0, y - z * std::cos(x), 2 * x - z};
       },
       [](const Vec& p) {
         const double x = p[0], y = p[1], z = p[2];
         // The first component is 0 - 2yz, which is 1.54 at y = -0.7, z = 1.1.
         return V3{-2 * y * z, -std::exp(x), -x};
       }},
      {"2-D: E = (-y, x, xy), H = (sin y, cos x, x^2 y)",
       {0.4, 0.9},
       [](const Vec& p) {
         const double x = p[0], y = p[1];
         // With two columns the curl reduces to (g21, -g20, g10 - g01), here (x, -y, 1 - (-1)) =
         // (x, -y, 2).
         return Grad{{0, -1}, {1, 0}, {y, x}};
       },
       [](const Vec& p) {
         const double x = p[0], y = p[1];
         return Grad{{0, std::cos(y)}, {-std::sin(x), 0}, {2 * x * y, x * x}};
       },
       [](const Vec& p) { return V3{p[0], -p[1], 2}; },
       [](const Vec& p) {
         const double x = p[0], y = p[1];
         return V3{x * x, -2 * x * y, -std::sin(x) - std::cos(y)};
       }},
      {"1-D: E = (x^3, sin x, cos x), H = (1, x^2, -x)",
       {0.8},
       [](const Vec& p) {
         const double x = p[0];
         // With one column only (0, -g20, g10) is left, here (0, sin x, cos x). The entry 3x^2 is
         // non-zero but must not reach the result.
         return Grad{{3 * x * x}, {std::cos(x)}, {-std::sin(x)}};
       },
       [](const Vec& p) { return Grad{{0}, {2 * p[0]}, {-1}}; },
       [](const Vec& p) { return V3{0, std::sin(p[0]), std::cos(p[0])}; },
       [](const Vec& p) { return V3{0, 1, 2 * p[0]}; }},
  };
  for (const CurlCase& c : cases) {
    EMEHValues v;
    setGradient(v.gradients[0], c.gradE(c.x));
    setGradient(v.gradients[1], c.gradH(c.x));
    // The curls are still empty here, so this call has to create them as well as fill them, for
    // both fields.
    v.curlsFromGradients();
    ASSERT_TRUE(v.hasCurls()) << c.name;
    for (std::size_t f = 0; f < 2; ++f) {
      ASSERT_EQ(1, v.curls[f].getOrder()) << c.name;
      ASSERT_EQ(3, v.curls[f].numComponents()) << c.name;
    }
    expectNear3(c.curlE(c.x), {v.curls[0](0), v.curls[0](1), v.curls[0](2)},
                std::string(c.name) + ": curl E");
    expectNear3(c.curlH(c.x), {v.curls[1](0), v.curls[1](1), v.curls[1](2)},
                std::string(c.name) + ": curl H");
  }
}

// Both gradients would give a third curl component of 1 - (-1) = 2. Finding 7 for E and 0 for H
// shows that neither was recomputed once curls existed, even curls that are merely zero.
TEST(EMEHValues, CurlsThatExistAreKept) {
  EMEHValues v;
  setGradient(v.gradients[0], {{0, -1}, {1, 0}, {0, 0}});
  setGradient(v.gradients[1], {{0, -1}, {1, 0}, {0, 0}});
  v.makeCurls();
  v.curls[0](2) = 7.0;
  v.curlsFromGradients();
  EXPECT_EQ(7.0, v.curls[0](2));
  EXPECT_EQ(0.0, v.curls[1](2));
}

TEST(EMEHValuesDeathTest, AMissingGradientStopsNamingTheField) {
  EMEHValues v;
  // E gets a valid one-dimensional gradient, so the check passes E and stops at H, whose gradient
  // is empty.
  setGradient(v.gradients[0], {{0}, {1}, {0}});
  QB_EXPECT_FATAL(v.curlsFromGradients(),
                  "the gradient of H is not an order-2 tensor: its curl cannot be formed\n");
  EMEHValues w;
  // A gradient that exists but has order 1 is refused too. H has none either, so the message
  // naming E shows that E is checked first.
  w.gradients[0].setOrderDimType(1, 3, tenFULL);
  QB_EXPECT_FATAL(w.curlsFromGradients(),
                  "the gradient of E is not an order-2 tensor: its curl cannot be formed\n");
}

}  // namespace
