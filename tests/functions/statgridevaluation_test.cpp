/*
 * Checks how a StatGrid turns a material point into interpolated field values, and how an
 * AngularModifier makes those values depend on an angle. The fixture reads a small text grid and
 * sets the process-wide material domain; evaluation scales a point from that domain into grid
 * coordinates and blends the values around it. The fields are bilinear, so expected results come
 * from a closed form. The angular tests go from sample weights and the angle function, through the
 * option block, to an angle grid built from both. Most expected stops are compared as message text
 * through inputStop; the death test lets the process end instead.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/processstate.h"
#include "functions/startupglobals.h"
#include "functions/statisticaldomain.h"
#include "support/allocationcounter.h"
#include "support/stateitems.h"
#include "functions/inputstop.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::inputStop;

namespace {

// Two bilinear functions of the grid coordinates: interpolation reproduces them exactly.
double f0(double y0, double y1) { return 1.0 + 2.0 * y0 - 3.0 * y1 + 0.5 * y0 * y1; }
double f1(double y0, double y1) { return 4.0 - y0 + y1 + y0 * y1; }

// A 3 x 4 grid over [1, 3] x [-1, 2] (spacing 1), values f0 and f1 at the points.
std::string gridText() {
  std::ostringstream t;
  // Seventeen significant digits carry a double through decimal text unchanged, so the file adds
  // no rounding error to the 1e-12 comparisons.
  t.precision(17);
  // Two lengths (2 and 3), no length scales, then 3 by 4 points.
  t << "2 2 3\n0\n3 4\n";
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      const double y0 = 1.0 + i, y1 = -1.0 + j;
      // A record is row, column, id, coordinate count and coordinates, value count and values.
      // Point (2, 3) has id 11, coordinates (3, 2) and the values f0 = 4 and f1 = 9.
      t << i << " " << j << " " << 4 * i + j << " 2 " << y0 << " " << y1 << " 2 " << f0(y0, y1)
        << " " << f1(y0, y1) << "\n";
    }
  return t.str();
}

// The domain bounds live in process-wide settings that outlast a test, so TearDown has to reset
// them; the tests below that expect unset or default settings would otherwise depend on the order
// of execution.
class GridEvaluation : public ::testing::Test {
protected:
  void SetUp() override {
    std::istringstream in(gridText());
    grid.readFile(in, 0, 1.0);
    // Material domain [0, 4] x [10, 13]: UScale uses min(2/4, 3/3) = 0.5 in both directions,
    // NUScale 0.5 and 1.
    getStatDomainSettings().materialDomainBounds = {{0.0, 4.0}, {10.0, 13.0}};
  }
  void TearDown() override { resetProcessState(); }

  StatGrid grid;
};

// Eighteen steps of 10 degrees: the samples are 0, 10, ..., 170, and 180 falls on sample 0 again.
const char* const kIncrements = "u { -s 0 -e 180 -n 18 }";

std::unique_ptr<RangeIncrement> readIncrements(const std::string& text) {
  auto r = std::make_unique<RangeIncrement>(0.0, 1.0, 0.0);
  std::istringstream in(text);
  r->read(in, "{", "}");
  return r;
}

} // namespace

TEST_F(GridEvaluation, ReproducesBilinearFunctionsUnderBothScalings) {
  std::mt19937 engine(20261213u); // fixed seed: the same points on every run
  std::uniform_real_distribution<double> u0(0.0, 4.0), u1(10.0, 13.0);
  std::vector<double> values;
  for (XScalingType kind : {UScale, NUScale}) {
    grid.xScaling = kind;
    const double s1 = kind == UScale ? 0.5 : 1.0;
    // The corners and the centre of the material domain come before the random points, so both
    // ends of each range are hit exactly and not just approached.
    std::vector<std::vector<double>> xs = {{0, 10}, {4, 13}, {4, 10}, {0, 13}, {2, 11.5}};
    for (int n = 0; n < 200; ++n) xs.push_back({u0(engine), u1(engine)});
    for (const auto& x : xs) {
      // The expected mapping, worked by hand: x = (2, 11.5) gives y0 = 2, and y1 = 0.5 * 1.5 - 1 =
      // -0.25 with uniform scaling but 0.5 with separate scales.
      const double y0 = 0.5 * x[0] + 1.0, y1 = s1 * (x[1] - 10.0) - 1.0;
      // Must be an ASSERT: the next lines index two entries of values.
      ASSERT_EQ(grid.evaluate(x, 0.0, values, true), 2);
      EXPECT_NEAR(values[0], f0(y0, y1), 1e-12) << x[0] << "," << x[1];
      EXPECT_NEAR(values[1], f1(y0, y1), 1e-12);
      EXPECT_NEAR(grid.evaluateScalar(x, 0.7, true, 1), values[0], 1e-15);
    }
  }
}

TEST_F(GridEvaluation, BoundsSnapAndOutsidePointsStop) {
  grid.xScaling = NUScale;
  std::vector<double> values;
  // Upper bound of direction 0 (y0 = 3): last cell, fraction 1.
  grid.evaluate({4.0, 11.0}, 0.0, values, true);
  EXPECT_NEAR(values[0], f0(3.0, 0.0), 1e-12);
  // Within 1e-5 of the length outside: snapped onto the bound.
  grid.evaluate({4.0 + 2e-5, 11.0}, 0.0, values, true);
  // 4 + 2e-5 maps to y0 = 3 + 1e-5, within the tolerance of 1e-5 * 2 = 2e-5, so the result is that
  // of the bound itself.
  EXPECT_NEAR(values[0], f0(3.0, 0.0), 1e-12);
  grid.evaluate({-2e-5, 10.0}, 0.0, values, true);
  EXPECT_NEAR(values[0], f0(1.0, -1.0), 1e-12);
  // Here y0 = 0.5 * 4.2 + 1 = 3.1 is well past the tolerance. The message gives the scaled grid
  // coordinate, not the material one.
  EXPECT_EQ(inputStop([&] { grid.evaluate({4.2, 11.0}, 0.0, values, true); }),
            "Value:= [3.1] is out of domain limits [1, 3] in direction 0\n");
  EXPECT_EQ(inputStop([&] { grid.evaluate({1.0, 9.0}, 0.0, values, true); }),
            "Value:= [-2] is out of domain limits [-1, 2] in direction 1\n");
  // The point is inside the domain; asking evaluate not to ignore the angle is what stops it.
  EXPECT_EQ(inputStop([&] { grid.evaluate({1.0, 11.0}, 0.0, values, false); }),
            "It seems this function should be updated to take care of angle and ignoreAngle "
            "parts\n");

  // One row of two points: direction 0 has no pair of points, hence no cell to interpolate in.
  StatGrid row;
  std::istringstream in("2 2 3 0 1 2  0 0 0 2 1 -1 1 5  0 1 1 2 1 2 1 6");
  row.readFile(in, 0, 1.0);
  EXPECT_EQ(inputStop([&] { row.evaluate({0.0, 11.0}, 0.0, values, true); }),
            "not a valid number of grid elements to perform operation.");
}

TEST_F(GridEvaluation, NegativeScaleMeanRatioAndComponentChecks) {
  std::vector<double> values;
  grid.scale = -2.0;
  grid.evaluate({1.0, 11.0}, 0.0, values, true);
  // A negative scale bypasses the fields: both components come back as its magnitude, 2, whatever
  // the point.
  EXPECT_EQ(values, (std::vector<double>{2.0, 2.0}));
  grid.scaled = true;
  grid.evaluate({1.0, 11.0}, 0.0, values, true);
  // With scaled set, the same call shrinks the result to a single entry.
  EXPECT_EQ(values, (std::vector<double>{2.0}));

  grid.scale = 1.0;
  grid.scaled = false;
  grid.meanScaling = true;
  grid.targetMeans[0] = 5.0;
  grid.valueSums[0] = 2.0;
  // At a grid point: the point's values, component 0 times 5 / 2.
  grid.evaluate({2.0, 11.0}, 0.0, values, true);
  // The default scaling is the uniform one, so x1 = 11 maps to y1 = 0.5 * 1 - 1 = -0.5, halfway
  // between two columns. f0 is 6 there and becomes 15, while component 1 keeps its plain value
  // 0.5.
  EXPECT_NEAR(values[0], 2.5 * f0(2.0, -0.5), 1e-12);
  EXPECT_NEAR(values[1], f1(2.0, -0.5), 1e-12);

  EXPECT_EQ(inputStop([&] { grid.evaluateScalar({1.0, 11.0}, 0.0, true, 2); }),
            "no grid point data to interpolate.");
  grid.fieldIndex = 2;
  EXPECT_EQ(inputStop([&] { grid.evaluate({1.0, 11.0}, 0.0, values, true); }),
            "Index out of range.");
}

TEST_F(GridEvaluation, EvaluationAllocatesNothingOnceWarm) {
  // The point is a named vector that is changed in place; a braced list in the loop would build a
  // new vector, and so allocate, on every call.
  std::vector<double> values, x{1.3, 11.7};
  // These two calls warm up before the watch exists, giving values its size so that later calls
  // can reuse the storage.
  grid.evaluate(x, 0.0, values, true);
  grid.evaluateScalar(x, 0.2, true, 0);
  qbtest::AllocationWatch watch;
  double sum = 0.0;
  for (int n = 0; n < 100; ++n) {
    x[0] = 0.03 * n;
    grid.evaluate(x, 0.0, values, true);
    sum += values[1] + grid.evaluateScalar(x, 0.2, true, 0);
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(GridEvaluationDeathTest, MissingMaterialDomainStopsWithStatusOne) {
  // Uses no fixture on purpose: the domain bounds must still be empty when evaluate needs them.
  StatGrid grid;
  std::istringstream in(gridText());
  grid.readFile(in, 0, 1.0);
  std::vector<double> values;
  QB_EXPECT_INPUT_ERROR(grid.evaluate({1.0, 1.0}, 0.0, values, true),
                        "ERROR: materialDomainBounds was not set.");
}

TEST(MaterialDomainSettings, DefaultsAndPerRunReset) {
  const StatDomainSettings& s = getStatDomainSettings();
  EXPECT_FALSE(s.useSharedMeshGrid);
  EXPECT_TRUE(s.secondFlag);
  EXPECT_EQ(s.sharedMeshGrid, nullptr);
  EXPECT_EQ(s.numCoordinateComponents, 2);
  EXPECT_TRUE(s.materialDomainBounds.empty());
  EXPECT_EQ(&s, &getStatDomainSettings());
  // The first function moves the settings away from their defaults and the second reports whether
  // they are back. Without the change, a reset that does nothing would pass.
  qbtest::expectStateItemsReset({
      {"material-domain settings", StateScope::PerRun,
       [] {
         getStatDomainSettings().materialDomainBounds = {{0, 1}};
         getStatDomainSettings().numCoordinateComponents = 1;
       },
       [] {
         const StatDomainSettings& d = getStatDomainSettings();
         return d.materialDomainBounds.empty() && d.numCoordinateComponents == 2;
       }},
  });
}

// ---- angular modifier ----

TEST(AngularModifiers, AngleWeightsWrapPeriodically) {
  StatGrid owner;
  AngularModifier m(&owner);
  m.kind = AngularModifierKind::File;
  m.increments = readIncrements(kIncrements);
  ASSERT_EQ(m.increments->count, 18);
  struct Case {
    double theta, w1;
    int k0, k1;
  };
  // With 10-degree steps, 175 lies midway between the last sample, 170, and sample 0 of the next
  // period; 365 wraps to 5. The tiny negative angle is taken as round-off: it keeps cell 0 and
  // gets the weight -1e-6 / 10 = -1e-7.
  for (const Case& c : {Case{175, 0.5, 17, 0}, Case{180, 0.0, 0, 1}, Case{365, 0.5, 0, 1},
                        Case{95, 0.5, 9, 10}, Case{-0.000001, -1e-7, 0, 1}}) {
    const AngleWeights w = m.angleWeights(c.theta);
    EXPECT_NEAR(w.w1, c.w1, 1e-12) << c.theta;
    EXPECT_NEAR(w.w0, 1.0 - c.w1, 1e-12);
    EXPECT_EQ(w.k0, c.k0) << c.theta;
    EXPECT_EQ(w.k1, c.k1) << c.theta;
  }
  // One whole degree below zero is too much for round-off, so it stops instead of wrapping.
  EXPECT_EQ(inputStop([&] { m.angleWeights(-1.0); }),
            "Doesn't seem to be finite precision error\n");
  m.kind = AngularModifierKind::None;
  EXPECT_EQ(inputStop([&] { m.angleWeights(10.0); }),
            "Function not implemented for angular modifier type:= 2\n");
}

TEST(AngularModifiers, AngleFunctionReadsTwoParameters) {
  AngleFunctionDefault f;
  std::istringstream one("[ 0.3 ]");
  f.read(one);
  // A missing second parameter becomes 0, so at 30 degrees the function is 1 - 0.3 * cos(60
  // degrees) = 0.85.
  EXPECT_EQ(f.parameters, (std::vector<double>{0.3, 0.0}));
  EXPECT_NEAR(f.evaluate({30.0}), 1.0 - 0.3 * 0.5, 1e-15);
  std::istringstream three("[ 0.3 45 7 ]");
  f.read(three);
  // The second read replaces the earlier parameters and drops the surplus 7. With the offset 45,
  // the cosine is 1 at 45 degrees and 0 at 90.
  EXPECT_EQ(f.parameters, (std::vector<double>{0.3, 45.0}));
  EXPECT_NEAR(f.evaluate({45.0}), 0.7, 1e-15);
  EXPECT_NEAR(f.evaluate({90.0}), 1.0, 1e-15);
  EXPECT_EQ(inputStop([&] { f.evaluate({}); }), "Input must be atleast of dimension => 1.");
}

TEST(AngularModifiers, BlockReadsAndFails) {
  StatGrid owner;
  AngularModifier m(&owner);
  std::istringstream in("{ -file a.bin -increm u { -s 0 -e 180 -n 18 } -func [ 0.2 ] -fake no }");
  readAngularModifier(in, m);
  // Reading only records the name; no file a.bin is created in this test.
  EXPECT_EQ(m.kind, AngularModifierKind::File);
  EXPECT_EQ(m.fileName, "a.bin");
  ASSERT_TRUE(m.increments);
  EXPECT_EQ(m.increments->values.size(), 18u);
  ASSERT_TRUE(m.function);
  EXPECT_FALSE(m.fake);

  struct Case {
    std::string text, message;
  };
  for (const Case& c :
       {Case{"-file x }", "buf:{-file}\n block must begin with '{'."},
        Case{"{ -bogus }", "buf:{-bogus}\n invalid option."},
        Case{"{ -fake maybe }", "Invalid flag:[maybe]. Improper format for bool reading."}}) {
    AngularModifier bad(&owner);
    std::istringstream t(c.text);
    EXPECT_EQ(inputStop([&] { readAngularModifier(t, bad); }), c.message) << c.text;
  }

  // Only "-fake true": accepted, and building stops at the missing increments.
  AngularModifier fakeOnly(&owner);
  std::istringstream f("{ -fake true }");
  readAngularModifier(f, fakeOnly);
  EXPECT_EQ(fakeOnly.kind, AngularModifierKind::Fake);
  EXPECT_EQ(inputStop([&] { fakeOnly.buildFakeAngleGrid(); }),
            "Increment Specs '-increm'  must be defined to construct fake angle grid.");
  fakeOnly.increments = readIncrements(kIncrements);
  EXPECT_EQ(inputStop([&] { fakeOnly.buildFakeAngleGrid(); }),
            "Angular function '-func'  must be defined to construct fake angle grid.");
  // This modifier lacks increments and a function too, yet the grid is what gets reported: the
  // build checks the reference grid first, then the increments, then the function.
  AngularModifier orphan(nullptr);
  EXPECT_EQ(inputStop([&] { orphan.buildFakeAngleGrid(); }),
            "Reference grid must be defined to construct fake angle grid.");

  // Neither "-file" nor "-fake": kind none, field type 2.
  owner.angularModifier = std::make_unique<AngularModifier>(&owner);
  std::istringstream empty("{ }");
  readAngularModifier(empty, *owner.angularModifier);
  EXPECT_EQ(owner.getFieldType(), 2);
}

TEST_F(GridEvaluation, FakeAngleGridScalesByTheAngleFunction) {
  const auto factor = [](double a, double theta) {
    return 1.0 - a * std::cos(2.0 * (theta - 45.0) * 3.141592653589793 / 180.0);
  };
  // With uniform scaling the point maps to (1.85, -0.4), where f0 is 5.53.
  const std::vector<double> x{1.7, 11.2};
  const double y0 = 0.5 * 1.7 + 1.0, y1 = 0.5 * 1.2 - 1.0;
  for (const char* name : {"angles.txt", "angles.bin"}) {
    for (double a : {0.0, 0.3}) {
      // A new modifier for each round, so no angle grid is left over from the previous name or
      // amplitude.
      grid.angularModifier = std::make_unique<AngularModifier>(&grid);
      std::istringstream block(std::string("{ -file ") + name + " -increm " + kIncrements +
                               " -func [ " + std::to_string(a) + " 45 ] -fake true }");
      readAngularModifier(block, *grid.angularModifier);
      EXPECT_EQ(grid.getFieldType(), 0);
      // Without a loaded angle grid an angle-dependent evaluation stops.
      EXPECT_EQ(inputStop([&] { grid.evaluateScalar(x, 0.5, false, 0); }),
                std::string("an angle-dependent evaluation needs the angle grid of its modifier "
                            "(kind 0, file ") + name + "), which is not loaded.");
      // Two routes to the same state: a single refresh, or building and loading as separate calls.
      if (std::string(name) == "angles.bin") {
        grid.refreshAngularModifier(false);
      } else {
        grid.angularModifier->buildFakeAngleGrid();
        grid.angularModifier->loadAngleGrid(0);
      }
      EXPECT_EQ(grid.getFieldType(), 1);
      // 95 degrees lies halfway between the samples 90 and 100.
      const double theta = 95.0 / 57.29577951308232;
      // Samples are blended linearly, so the closed form at 95 degrees would be wrong here: for a
      // = 0.3 the blend is 0.5 * 1 + 0.5 * 1.102606 = 1.051303, the function itself 1.052094. The
      // angle is passed in radians, unlike in angleWeights.
      const double w = 0.5 * factor(a, 90.0) + 0.5 * factor(a, 100.0);
      // The text file holds the factors to six significant digits.
      const double tol = std::string(name) == "angles.bin" ? 1e-12 : 5e-6 * std::fabs(w * f0(y0, y1));
      EXPECT_NEAR(grid.evaluateScalar(x, theta, false, 0), w * f0(y0, y1), tol) << name << a;
      EXPECT_NEAR(grid.evaluateScalar(x, theta, true, 0), f0(y0, y1), 1e-12);
    }
  }
  // Passing true drops the modifier altogether.
  grid.refreshAngularModifier(true);
  EXPECT_FALSE(grid.angularModifier);
}
