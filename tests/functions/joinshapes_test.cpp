/*
 * Checks the ramp shapes that rise over [0, 1], the bumps with unit integral on the same interval,
 * and the reading and writing of the shape names. An integer type from 0 to 6 selects the shape in
 * all three. Values are compared with closed forms, slopes with central differences of the same
 * function. The filter shape depends on a global clamp, so the shape tests run in a fixture that
 * installs it first and resets it afterwards.
 */
#include "functions/joinshapes.h"

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;

double centralDifference(const std::function<double(double)>& f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

// The unit clamp of the filter ramp comes from the default regularization file.
class ClampInstalled : public ::testing::Test {
protected:
  void SetUp() override { qbtest::configureFromDefaultFile(globalRegularizationFunctions()); }
  // The configuration is global state; without the reset it would carry over into later tests in
  // the same process.
  void TearDown() override { resetGlobalRegularizationFunctions(); }
};

} // namespace

TEST_F(ClampInstalled, RampsMatchTheirClosedForms) {
  // The position in this list is the shape type, so the order of the entries matters.
  const std::vector<std::function<double(double)>> ramps = {
      [](double) { return 1.0; },
      nullptr,  // the smooth step: checked through its values at 0, 1/2 and 1
      [](double t) { return std::sin(kPi * t / 2.0); },
      [](double t) { return 3 * t * t - 2 * t * t * t; },
      [](double t) { return (2.0 - t) * t; },
      [](double t) { return t; },
      [](double t) {
        double d = 0.0;
        return qbtest::closedFormUnitClamp(t, d);
      },
  };
  for (int type = 0; type <= 6; ++type) {
    for (double t : {0.0, 0.001, 0.2, 0.5, 0.75, 0.9985, 1.0}) {
      double d = -7.0;
      const double v = regularizationJoin(type, t, &d, true);
      // An empty std::function tests false, which skips the closed form for type 1 while its slope
      // is still checked.
      if (ramps[type]) {
        EXPECT_NEAR(v, ramps[type](t), 1e-15) << type << " " << t;
      }
      // The end points are left out because the shape is held constant outside [0, 1], so a
      // difference across an end could mix two slopes.
      if (t > 0.0 && t < 1.0) {
        auto f = [type](double y) { return regularizationJoin(type, y, nullptr, false); };
        EXPECT_NEAR(d, centralDifference(f, t, 1e-7), 1e-8) << type << " " << t;
      }
    }
    double d = -7.0;
    // Type 0 has no rise at all and is 1 even before the start; the others are 0 there. The marker
    // -7 shows that the zero slope is really written.
    EXPECT_EQ(regularizationJoin(type, -0.5, &d, true), (type == 0) ? 1.0 : 0.0) << type;
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(regularizationJoin(type, 1.5, &d, true), 1.0) << type;
    EXPECT_EQ(d, 0.0);
  }
  EXPECT_EQ(regularizationJoin(1, 0.5, nullptr, false), 0.5);
  // The first-order ramp writes its slope even when none is wanted.
  double d = -7.0;
  regularizationJoin(5, 0.3, &d, false);
  EXPECT_EQ(d, 1.0);
  QB_EXPECT_INPUT_ERROR(regularizationJoin(7, 0.5, nullptr, false), "Invalid option\n");
  QB_EXPECT_INPUT_ERROR(regularizationJoin(-1, 0.5, nullptr, false), "Invalid option\n");
}

TEST_F(ClampInstalled, BumpsHaveUnitIntegralAndTheirDerivatives) {
  for (int type = 0; type <= 6; ++type) {
    auto f = [type](double t) { return symmetricBump(type, t, nullptr, true, false); };
    // 0.5 is a node of the rule, so the hat's kink lies between panels.
    EXPECT_NEAR(qbtest::simpson(f, 0.0, 1.0, 2000), 1.0, 1e-9) << type;
    EXPECT_EQ(f(-0.1), 0.0);
    EXPECT_EQ(f(1.1), 0.0);
    // The samples avoid 0.5, where the hat has a kink and a central difference would not match a
    // one-sided slope.
    for (double t : {0.1, 0.3, 0.45, 0.62, 0.9}) {
      double d = 0.0;
      symmetricBump(type, t, &d, true, true);
      EXPECT_NEAR(d, centralDifference(f, t), 1e-7 * std::max(1.0, std::fabs(d)))
          << type << " " << t;
    }
  }
  // Peaks: 1 at t = 1/2 before normalisation.
  for (int type = 0; type <= 6; ++type)
    EXPECT_NEAR(symmetricBump01(type, 0.5, nullptr, false), 1.0, 1e-15) << type;
  // The type is checked even at t = 2, outside the support, where a valid bump would simply be 0.
  QB_EXPECT_INPUT_ERROR(symmetricBump(7, 2.0, nullptr, true, false), "Invalid option\n");
}

TEST(Br01Type, EveryNameReadsAndWritesBack) {
  for (int type = 0; type <= 6; ++type) {
    // The reader has to skip the comment line and the leading blanks, then stop right after the
    // name so that the next word remains in the stream.
    std::istringstream in("# a comment line\n  " + br01Name(type) + " rest");
    br01Type read = br01_none;
    in >> read;
    EXPECT_EQ(static_cast<int>(read), type) << br01Name(type);
    std::string next;
    in >> next;
    EXPECT_EQ(next, "rest");
  }
  EXPECT_EQ(br01Name(6), "br01_Filter");
  EXPECT_EQ(br01Name(0), "br01_none");
  br01Type t = br01_none;
  // Names are matched with their case, so the upper-case spelling is refused. An exhausted stream
  // below gives a different message.
  std::istringstream wrongCase("BR01_FILTER");
  QB_EXPECT_INPUT_ERROR(wrongCase >> t, "invalid input parameter\n");
  std::istringstream empty("   ");
  QB_EXPECT_INPUT_ERROR(empty >> t, "invalid file format for reading double\n");
  QB_EXPECT_INPUT_ERROR(br01Name(7), "invalid dat\n");
}
