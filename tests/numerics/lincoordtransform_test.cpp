/*
 * Exercises the x2X coordinate map through its text format: a block is parsed, then either setUp
 * or autoSet completes the transform, after which points can be mapped and the matrices read.
 * Forward results are compared with hand-worked numbers, with the defining formula and with a
 * round trip through the inverse. Other cases pin down the parsed flags, the fit of one box into
 * another, the printed layout and the exact text of fatal stops. The helpers keep parsing apart
 * from completion, so a test can tell which stage rejects a block.
 */
#include "numerics/lincoordtransform.h"

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Parses only. The caller still has to run setUp or autoSet before using the matrices or
// transformPoint.
x2X readTransform(const std::string& text) {
  x2X t;
  std::istringstream in(text);
  t.read(in);
  return t;
}

// x = A^-1 X + x0all.
std::vector<double> mapBack(const x2X& t, const std::vector<double>& X) {
  // Adding x0all after the product works only if it already combines both origins, x0 - A^-1 X0.
  // In the 90 degree example below that is (0, 0.5), so X = (-1, 2) gives (1, 0.5) + (0, 0.5) =
  // (1, 1).
  std::vector<double> x(X.size());
  for (std::size_t i = 0; i < X.size(); ++i) {
    x[i] = t.x0all[i];
    for (std::size_t j = 0; j < X.size(); ++j)
      x[i] += t.X2xMatrix(static_cast<int>(i), static_cast<int>(j)) * X[j];
  }
  return x;
}

// Returns a marker text when nothing stops, so a missing stop shows up as an ordinary string
// mismatch and the empty result is never dereferenced.
std::string stopOf(const std::function<void()>& statement) {
  const auto stop = qbtest::fatalStopOf(statement);
  return stop ? stop->message : std::string("(no stop)");
}

} // namespace

TEST(x2X, ExampleBlockGivesItsMatrix) {
  x2X t = readTransform("{ dim 2 x0 { 0 0 } X0 { 1 0 } thetaDeg 90 scales { 2 } }");
  EXPECT_EQ(t.autoTransform, 0);
  EXPECT_EQ(t.scaleType, 1);
  EXPECT_TRUE(t.hasRotation);
  t.setUp();
  // Scale 2 times the rotation rows (cos, -sin) and (sin, cos) at 90 degrees.
  const double expected[2][2] = {{0.0, -2.0}, {2.0, 0.0}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(t.x2XMatrix(i, j), expected[i][j], 1e-15);
  EXPECT_NEAR(t.X0all[0], 1.0, 1e-15);
  EXPECT_NEAR(t.X0all[1], 0.0, 1e-15);
  std::vector<double> X;
  // A (1, 1) = (-2, 2), and adding X0 = (1, 0) gives (-1, 2).
  t.transformPoint({1.0, 1.0}, X);
  ASSERT_EQ(X.size(), 2u);
  EXPECT_NEAR(X[0], -1.0, 1e-15);
  EXPECT_NEAR(X[1], 2.0, 1e-15);
  const std::vector<double> back = mapBack(t, X);
  EXPECT_NEAR(back[0], 1.0, 1e-12);
  EXPECT_NEAR(back[1], 1.0, 1e-12);
  double theta = 0.0;
  bool rotates = false;
  // The rows hold the rotated unit vectors, which makes them the transpose of the rotation part of
  // x2XMatrix, and they leave out the scale of 2.
  const auto& rows = t.getRotation(theta, rotates);
  EXPECT_TRUE(rotates);
  EXPECT_NEAR(rows(0)(1), 1.0, 1e-15);  // R e_0 = (cos, sin)
  EXPECT_NEAR(rows(1)(0), -1.0, 1e-15);
}

TEST(x2X, MapsAndMapsBack) {
  // Covers uniform scaling with rotation, nonuniform scaling without rotation, and dimension 0,
  // where the point vectors are empty and X0 has no effect on the result.
  const char* blocks[] = {
      "{ dim 2 x0 { 0.3 -1 } X0 { 2 5 } thetaRad 0.7 scales { 1.7 } }",
      "{ dim 3 x0 { 1 2 3 } X0 { -1 0 4 } scales { 2 0.5 3 } }",
      "{ dim 0 X0 { 1 2 3 } }",
  };
  for (const char* block : blocks) {
    SCOPED_TRACE(block);
    x2X t = readTransform(block);
    t.setUp();
    const std::size_t n = static_cast<std::size_t>(t.dim);
    for (std::vector<double> x : std::vector<std::vector<double>>{{0.1, 0.2, 0.3}, {-4.0, 7.5, 1.0}}) {
      // The sample points have three components; cut them to the dimension of the block.
      x.resize(n);
      std::vector<double> X;
      t.transformPoint(x, X);
      ASSERT_EQ(X.size(), n);
      // X = A (x - x0) + X0 from the definition.
      for (std::size_t i = 0; i < n; ++i) {
        // Starts from the separate origins x0 and X0 and not from the combined X0all, so an error
        // in combining them would show here.
        double v = t.X0[i];
        for (std::size_t j = 0; j < n; ++j)
          v += t.x2XMatrix(static_cast<int>(i), static_cast<int>(j)) * (x[j] - t.x0[j]);
        EXPECT_NEAR(X[i], v, 1e-12);
      }
      const std::vector<double> back = mapBack(t, X);
      for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-12);
    }
  }
}

TEST(x2X, ScalesAnglesAndAdjustments) {
  EXPECT_EQ(readTransform("{ scales { 3 3 3 } }").scaleType, 1);
  // A scale of 1 changes nothing, so it counts as no scaling and leaves the automatic mode at 2,
  // whereas the explicit settings of the first test turn it to 0.
  const x2X unit = readTransform("{ scales { 1 } }");
  EXPECT_EQ(unit.scaleType, 0);
  EXPECT_EQ(unit.autoTransform, 2);  // no explicit setting remains
  // Each setting is valid alone and parsing accepts the pair; the conflict is reported by setUp.
  x2X mixed = readTransform("{ scales { 1 2 } thetaDeg 30 }");
  EXPECT_EQ(mixed.scaleType, 2);
  EXPECT_EQ(stopOf([&] { mixed.setUp(); }),
            "Cannot have nonuniform scaling and rotation at the same time\n");
  x2X rotated3d = readTransform("{ dim 3 thetaDeg 30 }");
  EXPECT_EQ(stopOf([&] { rotated3d.setUp(); }), "Invalid dimension\n");

  // Tiny angles count as no rotation, with the cutoff between 0.001 and 0.01 degrees. A later zero
  // angle does not clear a flag that an earlier angle has set.
  EXPECT_FALSE(readTransform("{ thetaDeg 0.001 }").hasRotation);
  EXPECT_TRUE(readTransform("{ thetaDeg 0.01 }").hasRotation);
  EXPECT_TRUE(readTransform("{ thetaDeg 5 thetaDeg 0 }").hasRotation);

  const x2X translation = readTransform("{ x0 { 1 2 } X0 { 3 4 } }");
  EXPECT_TRUE(translation.isWithoutRotationOrScaling());

  // Pairs are (zero-based component, value), so the third value, 3.0, is replaced by 5.0.
  const x2X constant = readTransform("{ pos2constant { ( 2 , 5.0 ) } }");
  EXPECT_TRUE(constant.hasPos2Adjustment);
  std::vector<double> values{1.0, 2.0, 3.0, 4.0};
  constant.applyPos2Adjustments(values);
  EXPECT_EQ(values, std::vector<double>({1.0, 2.0, 5.0, 4.0}));

  // 3 * 2 + 1 = 7; the opposite order would give 8.
  const x2X both = readTransform("{ pos2factor { ( 0 , 2 ) } pos2constantPart { ( 0 , 1 ) } }");
  values = {3.0};
  both.applyPos2Adjustments(values);
  EXPECT_EQ(values[0], 7.0);  // factor first, then the constant
  // A factor of 1 is an identity and does not switch the adjustment on.
  EXPECT_FALSE(readTransform("{ pos2factor { ( 0 , 1 ) } }").hasPos2Adjustment);
}

TEST(x2X, AutomaticFitBringsTheMeshBoxInside) {
  x2X inside = readTransform("{ }");
  // Argument order is mesh minimum, mesh maximum, material minimum, material maximum.
  inside.autoSet({0, 0}, {1, 1}, {-1, -1}, {3, 3});
  EXPECT_EQ(inside.scaleType, 0);  // no fit needed
  EXPECT_TRUE(inside.isWithoutRotationOrScaling());

  x2X fit = readTransform("{ }");
  const std::vector<double> xMin{0, 0}, xMax{10, 10}, XMin{0, 0}, XMax{5, 5};
  fit.autoSet(xMin, xMax, XMin, XMax);
  EXPECT_EQ(fit.scaleType, 1);
  // Material width 5 over mesh width 10.
  EXPECT_EQ(fit.scales[0], 0.5);
  EXPECT_EQ(fit.x0[0], 0.0);
  EXPECT_EQ(fit.X0[1], 0.0);

  // A box of another shape and place: both corners land inside the material box.
  x2X shifted = readTransform("{ autoTransform 1 }");
  // The width ratios are 2/8 = 0.25 and 6/2 = 3, so the two axes would ask for different scales.
  // The test checks containment and leaves the chosen scale open.
  const std::vector<double> mMin{-3, 2}, mMax{5, 4}, MMin{10, -1}, MMax{12, 5};
  shifted.autoSet(mMin, mMax, MMin, MMax);
  // No setUp call comes first, so autoSet itself must leave the transform ready for mapping.
  // Without rotation, two opposite corners are enough to bound the mapped box.
  for (const auto& corner : {mMin, mMax}) {
    std::vector<double> X;
    shifted.transformPoint(corner, X);
    for (int i = 0; i < 2; ++i) {
      EXPECT_GE(X[i], MMin[i] - 1e-12);
      EXPECT_LE(X[i], MMax[i] + 1e-12);
    }
  }
  // Mode 0 suppresses the fit even though this mesh box is larger than the material box.
  x2X never = readTransform("{ autoTransform 0 }");
  never.autoSet(xMin, xMax, XMin, XMax);
  EXPECT_EQ(never.scaleType, 0);
}

TEST(x2X, ReportAndDescriptorMaps) {
  x2X t = readTransform("{ dim 2 thetaDeg 90 pos2factor { ( 1 , 3 ) } }");
  t.setUp();
  std::ostringstream out;
  t.print(out);
  const std::string text = out.str();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // origin prints three entries although the dimension is 2.
  EXPECT_EQ(text.rfind("autoTransform\toff\ndim\t2\ntheta(R,D)\t1.5708\t90\nx0\t\nsz\t3\n0\n0\n0\n\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("scaleType\toff\n"), std::string::npos);
  EXPECT_NE(text.find("hasRotation\t1\n"), std::string::npos);
  EXPECT_NE(text.find("rotMatrix\nm\t2\n"), std::string::npos);
  EXPECT_NE(text.find("pos2constantPart\tsz\t0\npos2factor\tsz\t1\n( 1 , 3 )\n"),
            std::string::npos);

  GPDescriptor d;
  d.setFlags({4, 2});
  std::map<GPDescriptor, std::vector<int>> ints{{d, {7, 8}}};
  std::ostringstream a;
  a << ints;
  EXPECT_EQ(a.str(), "\nsz\t1\n2\t\t4\t2\t -> \n\t\nsz\t2\n7\n8\n\n");
  // An empty map still prints its size line.
  std::map<GPDescriptor, std::vector<double>> none;
  std::ostringstream b;
  b << none;
  EXPECT_EQ(b.str(), "\nsz\t0\n");
}

TEST(x2X, FailuresStopWithTheirMessages) {
  // Input and expected message. A nested list without its brace gives the same message as a block
  // without one, and overlong lists are refused while reading.
  const std::pair<const char*, const char*> reads[] = {
      {"dim 2", "istream does not start with {"},
      {"{ x0 1 }", "istream does not start with {"},
      {"{ x0 { 1 a } }", "Value must be a double\n"},
      {"{ rotate 3 }", "Invalid buf\n"},
      {"{ dim x }", "invalid file format for reading integer\n"},
      {"{ thetaDeg x }", "invalid file format for reading double\n"},
      {"{ dim 2", "invalid file format for reading double\n"},
      {"{ dim 4 }", "dim of the coordinate transform is 4, outside 0 to 3\n"},
      {"{ X0 { 1 2 3 4 } }", "X0 of the coordinate transform holds more than 3 values\n"},
      {"{ scales { 1 2 3 4 } }", "scales of the coordinate transform holds more than 3 values\n"},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(stopOf([&] { readTransform(c.first); }), c.second);
  }
  // A zero scale parses, but setUp stops on it because the map would have no inverse.
  x2X zeroScale = readTransform("{ scales { 0 } }");
  EXPECT_EQ(stopOf([&] { zeroScale.setUp(); }),
            "the scale of coordinate 0 of the coordinate transform is 0\n");
  x2X flat = readTransform("{ }");
  // The second mesh coordinate runs from 1 to 1, a width that cannot serve as a divisor for the
  // scale.
  EXPECT_EQ(stopOf([&] { flat.autoSet({0, 1}, {1, 1}, {0, 0}, {1, 1}); }),
            "the mesh box of the coordinate transform fit has zero width in coordinate 1\n");
  // Here the material box is the flat one: 0 / 1 gives a scale of 0 for the first coordinate.
  x2X squeeze = readTransform("{ autoTransform 1 }");
  EXPECT_EQ(stopOf([&] { squeeze.autoSet({0, 0}, {1, 1}, {0, 0}, {0, 1}); }),
            "the scale of coordinate 0 of the coordinate transform is 0\n");
  // Parsing accepts index 3, since the number of values is known only once the adjustment is
  // applied.
  const x2X outside = readTransform("{ pos2constantPart { ( 3 , 1 ) } }");
  std::vector<double> values{1.0, 2.0};
  EXPECT_EQ(stopOf([&] { outside.applyPos2Adjustments(values); }),
            "pos2constantPart names value component 3, outside the 2 values\n");
}

// The table above checks just the message for this input; this one also requires the unknown key
// to be echoed first. GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(x2XDeathTest, UnknownKeyEchoesThenStops) {
  QB_EXPECT_ECHO_THEN_FATAL(readTransform("{ rotate 3 }"), "rotate\n", "Invalid buf\n");
}
