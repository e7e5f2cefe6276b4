/*
 * Checks the rounded shapes (absolute value, positive part, square root, unit clamp, fixed box)
 * and the norms, clamp and ratio ramp built on them against closed forms and central differences.
 * The fixture fills the global holder before each test and empties it afterwards; free functions
 * such as regularizedAbs read that holder, while tests of reading, reset and failure mostly use
 * holders of their own. A holder must be empty when it is configured, so reset comes before a
 * repeated readConfig. Derivatives are written through pointers or references just when the want
 * flag is set, which several tests prove by planting a value first.
 */
#include "functions/regularizationfunctions.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <tuple>

#include "functions/regularizationtestconfig.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::kDefaultFileWidth;

namespace {

// The global holder configured from the default file for each test, emptied afterwards.
class RegularizationFunctionsTest : public ::testing::Test {
protected:
  // The helper resets the holder before reading, because readConfig refuses a holder that is
  // already filled.
  void SetUp() override { qbtest::configureFromDefaultFile(globalRegularizationFunctions()); }
  void TearDown() override { resetGlobalRegularizationFunctions(); }
};

// With h = 1e-7 the step stays far below the corner widths tested here (0.006 for c = 2), so the
// truncation error is tiny. Rounding adds about 1e-16/1e-7 = 1e-9, well under the 1e-6 tolerances.
double centralDifference(const std::function<double(double)> &f, double x, double h = 1e-7) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

// The seventeen values of a file, all defaults except the ones given.
std::string fileText(const std::vector<std::pair<int, std::string>> &changes, int count = 17) {
  // The position in this list is the index used in changes, counted from 0: 4 is the order, 5 the
  // default width, 6 secondWidth, 7 kinkWidth and 15 lowerCornerWidth. An index must lie in 0 to
  // 16 and count may be at most 17.
  std::vector<std::string> values = {"1.0", "1.0", "0.0", "0",  "1",  "0.003", "-1", "-1", "-1",
                                     "-1",  "-1",  "-1",  "-1", "-1", "-1",   "0.01", "0.05"};
  for (const auto &[index, text] : changes)
    values[index] = text;
  std::string out;
  // A count below 17 cuts the file short at the end. The trailing label counts from 1, so index 4
  // appears as value 5.
  for (int k = 0; k < count; ++k)
    out += values[k] + "  # value " + std::to_string(k + 1) + "\n";
  return out;
}

// Each call overwrites the same file in the working folder, so a returned name must be read before
// the next call replaces its content.
std::string writeConfig(const std::string &text) {
  const std::string name =
      (std::filesystem::current_path() / "RegularizationTestConfig.txt").string();
  qbtest::writeFile(name, text);
  return name;
}

} // namespace

TEST_F(RegularizationFunctionsTest, ScaledShapesMatchClosedForms) {
  const RegularizationFunctions &r = globalRegularizationFunctions();
  // The corner grows with c: its half width w is 0.0015, 0.006 and 0.12 here. Points given as
  // multiples of w therefore fall inside or just outside the corner for each c, while -1.3 and 0.7
  // stay on the plain parts.
  for (double c : {0.5, 2.0, 40.0}) {
    const double w = c * kDefaultFileWidth;
    for (double x : {-1.3, -0.9 * w, -0.3 * w, 0.0, 0.2 * w, 0.7 * w, 1.5 * w, 0.7}) {
      double d = 0.0, dRef = 0.0;
      // Each closed form overwrites dRef, so the slope check has to come before the next reference
      // call.
      const double a = qbtest::closedFormAbs(x, c, dRef);
      EXPECT_NEAR(r.absoluteValue(x, &d, true, c), a, 1e-14 * c) << x << " " << c;
      EXPECT_NEAR(d, dRef, 1e-11) << x << " " << c;
      // The free function must give the member's value, since r is the same global holder; a null
      // pointer is fine here because no derivative is wanted.
      EXPECT_NEAR(regularizedAbs(x, nullptr, false, c), a, 1e-14 * c);

      const double p = qbtest::closedFormPositivePart(x, c, dRef);
      EXPECT_NEAR(regularizedPositivePart(x, &d, true, c), p, 1e-14 * c) << x << " " << c;
      EXPECT_NEAR(d, dRef, 1e-11) << x << " " << c;

      // Near 0 the slope is steep, 1.5/sqrt(w c) with the file's w, about 27 for c = 1, hence the
      // relative tolerance on the derivative.
      const double root = qbtest::closedFormSqrt(x, c, dRef);
      EXPECT_NEAR(regularizedSqrt(x, &d, true, c), root, 1e-13 * std::sqrt(c)) << x << " " << c;
      EXPECT_NEAR(d, dRef, 1e-9 * std::fabs(dRef) + 1e-12) << x << " " << c;

      // Unlike the other shapes, the unit clamp scales its argument but not its value: it is
      // U(x/c). The shift by half a corner places x = 0 in the middle of the lower corner and x =
      // -0.3 w at a fifth of it.
      const double u = qbtest::closedFormUnitClamp(x / c + 0.5 * kDefaultFileWidth, dRef);
      EXPECT_NEAR(r.unitClamp(x + 0.5 * w, &d, true, c), u, 1e-13) << x << " " << c;
      // The chain rule divides the slope by c. For c = 40 and x = 0.7 the argument is 0.019, on
      // the straight part, so the slope is 1/40 = 0.025.
      EXPECT_NEAR(d, dRef / c, 1e-10 / c) << x << " " << c;
    }
  }
}

TEST_F(RegularizationFunctionsTest, DerivativesMatchCentralDifferences) {
  const RegularizationFunctions &r = globalRegularizationFunctions();
  using Member = double (RegularizationFunctions::*)(double, double *, bool, double) const;
  // The four members share one signature, so a table of member pointers lets a single loop test
  // them, with the name kept for the failure message.
  const std::vector<std::pair<const char *, Member>> members = {
      {"absoluteValue", &RegularizationFunctions::absoluteValue},
      {"positivePart", &RegularizationFunctions::positivePart},
      {"unitClamp", &RegularizationFunctions::unitClamp},
      {"squareRoot", &RegularizationFunctions::squareRoot},
  };
  // Here w = 0.006, so the last point below, c - 0.4 w = 1.9976, lies in the unit clamp's upper
  // corner (0.9988 after division by c, past 0.997). The points avoid the joints, where the second
  // derivative jumps.
  const double c = 2.0, w = c * kDefaultFileWidth;
  for (const auto &[name, member] : members) {
    // Inside the rounded corners and on the plain parts.
    for (double x : {-0.5 * w, 0.25 * w, 0.6 * w, 0.3, 1.7, c - 0.4 * w}) {
      double d = 0.0;
      (r.*member)(x, &d, true, c);
      const double fd =
          centralDifference([&](double y) { return (r.*member)(y, nullptr, false, c); }, x);
      // The tolerance turns relative for slopes above 1, which the square root reaches: at 0.25 w
      // its slope is about 16.
      EXPECT_NEAR(d, fd, 1e-6 * std::max(1.0, std::fabs(d))) << name << " at " << x;
    }
  }
  // The fixed box on [-3, 1.2]: 1 inside, 0 outside, its edges the smooth step 3s^2 - 2s^3
  // over the width 0.2 inside the box.
  EXPECT_EQ(r.evaluateFixedShape(0.0, nullptr, false), 1.0);
  EXPECT_EQ(r.evaluateFixedShape(-4.0, nullptr, false), 0.0);
  EXPECT_EQ(r.evaluateFixedShape(2.0, nullptr, false), 0.0);
  const double edge = 0.2;
  for (double x : {-2.95, -2.83, 1.04, 1.17}) {
    // s runs from 0 at the outer edge of the box to 1 at the inner end of the step, on both sides.
    // For x = -2.95 it is 0.25, giving the value 0.0625 * 2.5 = 0.15625.
    const double s = (x < 0.0) ? (x + 3.0) / edge : (1.2 - x) / edge;
    // The sign comes from the chain rule, as s falls with x on the right side. At -2.95 the slope
    // is 6 * 0.25 * 0.75 / 0.2 = 5.625.
    const double slope = 6.0 * s * (1.0 - s) / edge * ((x < 0.0) ? 1.0 : -1.0);
    double d = 0.0;
    EXPECT_NEAR(r.evaluateFixedShape(x, &d, true), s * s * (3.0 - 2.0 * s), 1e-12) << x;
    EXPECT_NEAR(d, slope, 1e-10) << x;
    const double fd =
        centralDifference([&](double y) { return r.evaluateFixedShape(y, nullptr, false); }, x);
    EXPECT_NEAR(d, fd, 1e-6) << x;
  }
}

TEST_F(RegularizationFunctionsTest, ExactPositivePartNeedsNoWidth) {
  resetGlobalRegularizationFunctions(); // the exact ramp uses no shape
  // A width of zero or less selects the exact ramp, which is why it works on an emptied holder. At
  // the kink x = 0 the slope is taken as 0.
  const std::vector<std::tuple<double, double, double, double>> cases = {
      // x, c, value, derivative
      {2.0, 0.0, 2.0, 1.0},
      {-1.0, 0.0, 0.0, 0.0},
      {0.0, 0.0, 0.0, 0.0},
      {3.5, -1.0, 3.5, 1.0},
  };
  for (const auto &[x, c, value, derivative] : cases) {
    // The planted -7 is no possible slope of the ramp, so it shows both that a wanted derivative
    // is written and that an unwanted one is left alone.
    double d = -7.0;
    EXPECT_EQ(regularizedPositivePart(x, &d, true, c), value) << x;
    EXPECT_EQ(d, derivative) << x;
    d = -7.0;
    EXPECT_EQ(regularizedPositivePart(x, &d, false, c), value) << x;
    EXPECT_EQ(d, -7.0) << "derivative written without want";
  }
}

TEST_F(RegularizationFunctionsTest, AnUnconfiguredHolderStopsTheRun) {
  // An empty splice fails its set-up.
  const std::string emptySplice = "right side infinite condition for normal function is set but "
                                  "number of normal functions and points do not add up\n";
  resetGlobalRegularizationFunctions();
  // The stop is reached through the free functions on the emptied global holder and, below,
  // through the members of a holder that was never configured.
  QB_EXPECT_INPUT_ERROR(regularizedAbs(1.0, nullptr, false, 0.1), emptySplice);
  QB_EXPECT_INPUT_ERROR(regularizedSqrt(1.0, nullptr, false, 0.1), emptySplice);
  RegularizationFunctions own;
  QB_EXPECT_INPUT_ERROR(own.unitClamp(0.5, nullptr, false, 1.0), emptySplice);
  QB_EXPECT_INPUT_ERROR(own.evaluateFixedShape(0.0, nullptr, false), emptySplice);
}

TEST_F(RegularizationFunctionsTest, ResetEmptiesAHolderAndRestoresTheDefaults) {
  RegularizationFunctions own;
  EXPECT_FALSE(own.hasKeyedShape(RegularizationFunctions::kAbsoluteValue));
  // Values that differ from a new holder's defaults are needed here; otherwise the comparison
  // after reset could pass without reset doing anything.
  own.readConfig(writeConfig(fileText({{4, "2"}, {5, "0.02"}, {7, "0.5"}})));
  EXPECT_EQ(own.order, 2);
  EXPECT_EQ(own.kinkWidth, 0.5);
  // These are the keys under which the configured shapes are stored, apart from the numbered slots
  // checked next.
  for (int key : {2, 4, 5, 7, 8, 10})
    EXPECT_TRUE(own.hasKeyedShape(key)) << key;
  // Reading fills slots 0 to 10 and leaves slot 11 empty, so a change in the number of fixed
  // shapes shows up here.
  for (int k = 0; k < 11; ++k)
    EXPECT_FALSE(own.fixed[k].functions[0].empty()) << k;
  EXPECT_TRUE(own.fixed[11].functions[0].empty());
  own.reset();
  // A newly built holder supplies the expected values, so the test keeps holding if a default is
  // changed.
  const RegularizationFunctions fresh;
  EXPECT_EQ(own.order, fresh.order);
  EXPECT_EQ(own.defaultWidth, fresh.defaultWidth);
  EXPECT_EQ(own.kinkWidth, fresh.kinkWidth);
  EXPECT_EQ(own.lowerCornerWidth, fresh.lowerCornerWidth);
  EXPECT_TRUE(own.keyed.empty());
  for (const FunctionSplice &s : own.fixed)
    EXPECT_TRUE(s.functions[0].empty());
  // Emptied, it can be configured again; the global holder was not touched.
  own.readConfig(qbtest::copyDefaultRegularizationFile());
  // Holders are independent in both directions: resetting and refilling own left the global shapes
  // in place, and emptying the global holder below leaves those of own.
  EXPECT_TRUE(globalRegularizationFunctions().hasKeyedShape(RegularizationFunctions::kSquareRoot));
  resetGlobalRegularizationFunctions();
  EXPECT_FALSE(globalRegularizationFunctions().hasKeyedShape(RegularizationFunctions::kSquareRoot));
  EXPECT_TRUE(own.hasKeyedShape(RegularizationFunctions::kSquareRoot));
}

TEST_F(RegularizationFunctionsTest, FileSettingsAndTheirFallbacks) {
  RegularizationFunctions own;
  // A negative kink width falls back to the default width; the shapes follow it.
  own.readConfig(writeConfig(fileText({{5, "0.01"}})));
  // The kink entry is -1 in this file, so the 0.01 comes from the default width given at index 5.
  EXPECT_EQ(own.kinkWidth, 0.01);
  EXPECT_EQ(own.clampWidth, 0.01);
  // This width does not follow the default width: it is 10 to the power -0.5, about 0.316.
  EXPECT_EQ(own.fourthWidth, std::pow(10.0, -0.5));
  EXPECT_EQ(own.reservedInt1, 0);
  EXPECT_EQ(own.reservedInt2, 1);
  // With c = 3 and the width 0.01 the corner ends at 0.03, so three of the points lie within that
  // distance of zero and 0.04 lies on the plain part.
  const double c = 3.0;
  for (double x : {-0.02, 0.005, 0.025, 0.04}) {
    double d = 0.0, dRef = 0.0;
    EXPECT_NEAR(own.absoluteValue(x, &d, true, c), qbtest::closedFormAbs(x, c, dRef, 0.01),
                1e-14);
    EXPECT_NEAR(d, dRef, 1e-11);
    EXPECT_NEAR(own.positivePart(x, &d, true, c),
                qbtest::closedFormPositivePart(x, c, dRef, 0.01), 1e-14);
    EXPECT_NEAR(d, dRef, 1e-11);
  }
  // Values not accepted leave the defaults; zero exponents are both made exactly zero.
  own.reset();
  // Four entries are tested at once: 1e-20 counts as zero and becomes exactly 0, the order -3 is
  // refused and stays 1, and a lower corner width of 0 is refused and stays 0.01.
  own.readConfig(writeConfig(fileText({{0, "1e-20"}, {1, "0"}, {4, "-3"}, {15, "0"}})));
  EXPECT_TRUE(own.exponentsZero);
  EXPECT_EQ(own.exponent1, 0.0);
  EXPECT_EQ(own.order, 1);
  EXPECT_EQ(own.lowerCornerWidth, 0.01);
  own.reset();
  // A negative exponent is refused and leaves 1, so the zero flag must be off again. The reset
  // before this is needed because a filled holder cannot be read into twice.
  own.readConfig(writeConfig(fileText({{0, "-0.5"}, {6, "0.2"}})));
  EXPECT_EQ(own.exponent1, 1.0);
  EXPECT_FALSE(own.exponentsZero);
  EXPECT_EQ(own.secondWidth, 0.2);
}

TEST_F(RegularizationFunctionsTest, BadFilesStopTheRun) {
  // Each bad file gets a new holder, so no expected message depends on what an earlier stopped
  // read left behind.
  RegularizationFunctions own;
  // The first sixteen values are valid, so the stop comes from the missing last one, which is read
  // as a double.
  const std::string sixteen = writeConfig(fileText({}, 16));
  QB_EXPECT_FATAL(own.readConfig(sixteen), "invalid file format for reading double\n");
  RegularizationFunctions other;
  // Index 3 is read as an integer, so a letter there gives the integer message instead of the
  // double one.
  const std::string badInt = writeConfig(fileText({{3, "x"}}));
  QB_EXPECT_FATAL(other.readConfig(badInt), "invalid file format for reading integer\n");
  RegularizationFunctions third;
  // The text parses well; the order 4 is refused when the shapes are built. An order of 2 is
  // accepted in the reset test.
  const std::string tooSmooth = writeConfig(fileText({{4, "4"}}));
  QB_EXPECT_INPUT_ERROR(third.readConfig(tooSmooth),
                        "too high an order for regularization match\n");
  RegularizationFunctions fourth;
  QB_EXPECT_INPUT_ERROR(fourth.readConfig("no/such/RegularizationConfig.txt"),
                        "Cannot open config file\n");
  // A configured holder refuses a second set-up.
  QB_EXPECT_INPUT_ERROR(
      globalRegularizationFunctions().readConfig(qbtest::copyDefaultRegularizationFile()),
      "this function now caues a memory bug for nonempty function vector, take care of this case "
      "later\n");
}

TEST_F(RegularizationFunctionsTest, TheDefaultNameIsTheRepositoryFile) {
  resetGlobalRegularizationFunctions();
  const std::filesystem::path keep = std::filesystem::current_path();
  // The name none selects the default file, whose path is relative. Going up three levels from the
  // file (its name and two folders) reaches the folder from which that path resolves.
  std::filesystem::current_path(qbtest::repositoryRegularizationFile()
                                    .parent_path()
                                    .parent_path()
                                    .parent_path());
  initRegularizationFunctions("none");
  // The old working folder is restored straight after the read, before any check, so later file
  // access lands in the test's own folder again.
  std::filesystem::current_path(keep);
  double d = 0.0, dRef = 0.0;
  // 0.001 lies inside the corner of 0.003, where the value is 1e-6 * 0.005 / 9e-6, about 0.00056.
  // An unrounded absolute value would give 0.001 and fail.
  EXPECT_NEAR(regularizedAbs(0.001, &d, true, 1.0), qbtest::closedFormAbs(0.001, 1.0, dRef),
              1e-15);
  EXPECT_NEAR(d, dRef, 1e-12);
}

namespace {

// Gradient of a function of a vector by central differences.
// The step is small enough for the cubic corners of width 3e-4 and more.
std::vector<double> numericalGradient(const std::function<double(const std::vector<double> &)> &f,
                                      std::vector<double> v) {
  std::vector<double> g(v.size());
  const double h = 1e-8;
  for (size_t k = 0; k < v.size(); ++k) {
    // The saved entry is put back as it was; adding and subtracting h instead would leave rounding
    // errors in the later entries' differences. The vector is a copy, so the caller's stays
    // unchanged.
    const double keep = v[k];
    v[k] = keep + h;
    const double up = f(v);
    v[k] = keep - h;
    const double down = f(v);
    v[k] = keep;
    g[k] = (up - down) / (2.0 * h);
  }
  return g;
}

// For use in expected values where the slope does not matter; it uses the default file's width.
double absOf(double v, double c) {
  double d = 0.0;
  return qbtest::closedFormAbs(v, c, d);
}

} // namespace

TEST_F(RegularizationFunctionsTest, VectorNormsAndTheirGradients) {
  const double c = 0.05;
  struct Case {
    std::vector<double> v;
    // Type 1 is the sum of the rounded absolute values, 2 the Euclidean norm, which needs no
    // rounding away from zero, and 3 the rounded maximum.
    int type;
    double expected;
  };
  // With c = 0.05 the corner ends at 0.00015, so these equal 5, 3 and 1.
  const double a5 = absOf(5, c), a3 = absOf(3, c), a1 = absOf(1, c);
  // Far apart entries: the regularized maximum is the larger one.
  const std::vector<Case> cases = {
      {{3.0, -4.0}, 2, 5.0},
      {{1.0, -5.0, 3.0}, 1, a1 + a5 + a3},
      {{-2.0}, 3, absOf(2, c)},
      // Three entries: the two largest; four or more: the two largest too.
      {{1.0, 5.0, 3.0}, 3, a5},
      {{5.0, 1.0, 3.0}, 3, a5},
      {{5.0, 1.0, -9.0, 2.0}, 3, absOf(9, c)},
      {{0.5, 0.2, -0.1, 0.3, 0.7}, 3, absOf(0.7, c)},
      {{0.5, 0.0, -0.1, 0.3}, 2, std::sqrt(0.35)},
  };
  for (const Case &cs : cases) {
    // The wrong size and the 42 are deliberate: the function has to resize the gradient to the
    // entries and overwrite what was there.
    std::vector<double> gradient = {42.0};
    const double value = regularizedVectorNorm(cs.v, true, c, cs.type, gradient);
    EXPECT_NEAR(value, cs.expected, 1e-13) << cs.type << " " << cs.v.size();
    ASSERT_EQ(gradient.size(), cs.v.size());
    const std::vector<double> fd = numericalGradient(
        [&](const std::vector<double> &w) {
          std::vector<double> unused;
          return regularizedVectorNorm(w, false, c, cs.type, unused);
        },
        cs.v);
    for (size_t k = 0; k < fd.size(); ++k)
      EXPECT_NEAR(gradient[k], fd[k], 1e-6) << cs.type << " entry " << k;
  }
  // Close entries: the maximum's kink is rounded, (a_e + a_m)/2 + c A((a_m - a_e)/(2c)).
  const double c2 = 2.0;
  // For 0.7 and 0.706 the scaled gap is 0.006/4 = 0.0015, half the corner. A gives 0.001125 there,
  // so the result is 0.703 + 2 * 0.001125 = 0.70525, below the true maximum 0.706. The other
  // vectors place the close pair at other positions and with mixed signs.
  for (const std::vector<double> &v :
       {std::vector<double>{0.7, 0.706}, std::vector<double>{0.7, -0.1, 0.703, 0.2},
        std::vector<double>{0.706, -0.7, 0.1}}) {
    std::vector<double> gradient;
    double first = 0.0, second = 0.0;
    for (double x : v) {
      const double a = absOf(x, c2);
      // Keeps the two largest magnitudes in one pass. The old maximum must move to second before
      // it is overwritten; a value equal to first falls to the second branch, so ties are kept.
      if (a > first) {
        second = first;
        first = a;
      } else if (a > second) {
        second = a;
      }
    }
    const double expected = (first + second) / 2.0 + c2 * absOf((first - second) / (2.0 * c2), 1.0);
    EXPECT_NEAR(regularizedVectorNorm(v, true, c2, 3, gradient), expected, 1e-14) << v.size();
    EXPECT_LT(expected, first) << "the rounding lowers the maximum of close entries";
    const std::vector<double> fd = numericalGradient(
        [&](const std::vector<double> &w) {
          std::vector<double> unused;
          return regularizedVectorNorm(w, false, c2, 3, unused);
        },
        v);
    for (size_t k = 0; k < v.size(); ++k)
      EXPECT_NEAR(gradient[k], fd[k], 1e-6) << v.size() << " entry " << k;
  }
}

// The gradient has to include the slope of the rounded positive part, not just the norm's slope by
// the positive parts. The entry -0.3 then contributes nothing, and 0.0001 lies inside the corner
// of 0.0003 where that slope differs from 0 and 1.
TEST_F(RegularizationFunctionsTest, PositivePartNormGradientIsWithRespectToTheEntries) {
  const double c = 0.1;
  for (int type : {1, 2, 3}) {
    for (const std::vector<double> &v :
         {std::vector<double>{0.4, -0.3, 1.2}, std::vector<double>{0.4, -0.3, 1.2, 0.9, 0.0001}}) {
      std::vector<double> gradient;
      regularizedPositivePartNorm(v, true, c, type, gradient);
      const std::vector<double> fd = numericalGradient(
          [&](const std::vector<double> &w) {
            std::vector<double> unused;
            return regularizedPositivePartNorm(w, false, c, type, unused);
          },
          v);
      ASSERT_EQ(gradient.size(), v.size());
      for (size_t k = 0; k < v.size(); ++k)
        EXPECT_NEAR(gradient[k], fd[k], 1e-6) << type << " " << k;
    }
  }
  std::vector<double> gradient;
  // The negative entry drops out, so the norm is sqrt(1.6), about 1.265.
  EXPECT_NEAR(regularizedPositivePartNorm({0.4, -0.3, 1.2}, false, c, 2, gradient),
              std::sqrt(0.16 + 1.44), 1e-14);
}

TEST_F(RegularizationFunctionsTest, NormsRefuseBadWidthsAndTooFewEntries) {
  // The gradient argument needs a variable to bind to, so the call is wrapped in a lambda that the
  // macro can take as one expression.
  auto emptyMax = [] {
    std::vector<double> gradient;
    regularizedVectorNorm({}, false, 0.1, 3, gradient);
  };
  QB_EXPECT_FATAL(emptyMax(), "the regularized maximum needs at least two entries\n");
  // Zero and negative widths both stop the norms, unlike regularizedPositivePart, which takes them
  // as a request for the exact ramp.
  for (double c : {0.0, -0.5}) {
    auto norm = [c] {
      std::vector<double> gradient;
      regularizedVectorNorm({1.0, 2.0}, false, c, 1, gradient);
    };
    QB_EXPECT_FATAL(norm(), "regularizedVectorNorm needs a positive width\n");
    auto positiveNorm = [c] {
      std::vector<double> gradient;
      regularizedPositivePartNorm({1.0, 2.0}, false, c, 2, gradient);
    };
    QB_EXPECT_FATAL(positiveNorm(), "regularizedPositivePartNorm needs a positive width\n");
  }
}

TEST_F(RegularizationFunctionsTest, ClampBetweenBoundsAndItsActivePoints) {
  const double lower = -1.0, upper = 3.0, range = 4.0;
  for (double x : {-2.0, -1.0, -0.995, 0.5, 2.999, 3.0, 4.0}) {
    // For x = -0.995 this is 0.00125, inside the lower corner: the unit clamp gives about
    // 0.000825, and scaling back by the range 4 gives about -0.9967.
    const double t = (x - lower) / range;
    double dU = 0.0;
    const double expected = qbtest::closedFormUnitClamp(t, dU) * range + lower;
    double value = 0.0, d = -7.0;
    const bool active = regularizedClamp(x, value, d, true, upper, lower);
    EXPECT_NEAR(value, expected, 1e-14) << x;
    EXPECT_NEAR(d, dU, 1e-11) << x;
    // With the derivative wanted, active means a slope above 1e-7, so the bounds -1 and 3
    // themselves count as inactive.
    EXPECT_EQ(active, std::fabs(dU) > 1e-7) << x;
    // The derivative is that of the value (the range cancels), not of the unit clamp's argument.
    auto valueAt = [&](double y) {
      double v = 0.0, ignored = 0.0;
      regularizedClamp(y, v, ignored, false, upper, lower);
      return v;
    };
    // Away from the two corners of the clamp, where a difference straddles the kink.
    const double h = 1e-6;
    if (t != 0.0 && t != 1.0) {
      EXPECT_NEAR(d, (valueAt(x + h) - valueAt(x - h)) / (2.0 * h), 1e-6) << x;
    }
    d = -7.0;
    // Without the derivative the answer comes from the position alone and includes both ends, so
    // at x = -1 and x = 3 it differs from the result above.
    EXPECT_EQ(regularizedClamp(x, value, d, false, upper, lower), (t >= 0.0) && (t <= 1.0)) << x;
    EXPECT_EQ(d, -7.0);
  }
}

TEST_F(RegularizationFunctionsTest, RatioRampStatusesValuesAndDerivatives) {
  struct Case {
    double x, y, z;
    bool clamped;
    // The status tells where t = (x/y - z)/(1 - z) lies: 0 below 0, 1 within the range, 2 above 1.
    int status;
  };
  const std::vector<Case> cases = {
      {0.1, 1.0, 0.3, true, 0},  {0.1, 1.0, 0.3, false, 0}, {0.5, 1.0, 0.3, true, 1},
      {0.5, 1.0, 0.3, false, 1}, {2.6, 2.0, 0.2, false, 2}, {1.5, 2.0, 0.2, true, 1},
      {0.3010, 1.0, 0.3, true, 1},
  };
  for (const Case &cs : cases) {
    // Starting from -1 shows that the outputs are written even at status 0, where the value and
    // the slopes must come back as 0.
    double value = -1, dx = -1, dy = -1, dz = -1;
    const int status =
        regularizedRatioRamp(cs.x, cs.y, cs.z, cs.clamped, true, value, dx, dy, dz);
    EXPECT_EQ(status, cs.status) << cs.x << " " << cs.y << " " << cs.z;
    // Examples: 2.6, 2, 0.2 gives 1.1/0.8 = 1.375, which the unclamped ramp returns as it is;
    // 0.3010, 1, 0.3 gives about 0.0014, inside the lower corner.
    const double t = (cs.x / cs.y - cs.z) / (1.0 - cs.z);
    double dRef = 0.0;
    const double expected = (t < 0.0) ? 0.0
                            : cs.clamped ? qbtest::closedFormUnitClamp(t, dRef)
                                         : qbtest::closedFormPositivePart(t, 1.0, dRef);
    EXPECT_NEAR(value, expected, 1e-14) << cs.x;
    auto at = [&](double x, double y, double z) {
      double v = 0, a = 0, b = 0, e = 0;
      regularizedRatioRamp(x, y, z, cs.clamped, false, v, a, b, e);
      return v;
    };
    const double h = 1e-7;
    // By the chain rule through t, the case 1.5, 2, 0.2 has slopes 0.625 in x, about -0.469 in y
    // and about -0.391 in z, so a mixed-up or unsigned output fails.
    EXPECT_NEAR(dx, (at(cs.x + h, cs.y, cs.z) - at(cs.x - h, cs.y, cs.z)) / (2 * h), 1e-6);
    EXPECT_NEAR(dy, (at(cs.x, cs.y + h, cs.z) - at(cs.x, cs.y - h, cs.z)) / (2 * h), 1e-6);
    EXPECT_NEAR(dz, (at(cs.x, cs.y, cs.z + h) - at(cs.x, cs.y, cs.z - h)) / (2 * h), 1e-6);
  }
  // Above 1 and clamped: the clamp's value 1, no slope.
  double value = 0, dx = -1, dy = -1, dz = -1;
  EXPECT_EQ(regularizedRatioRamp(3.0, 2.0, 0.2, true, true, value, dx, dy, dz), 2);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(dx, 0.0);
  EXPECT_EQ(dy, 0.0);
  EXPECT_EQ(dz, 0.0);
}

TEST_F(RegularizationFunctionsTest, EvaluationAllocatesNothing) {
  const RegularizationFunctions &r = globalRegularizationFunctions();
  std::vector<double> v = {0.3, -0.2, 0.9, 0.1}, gradient(4);
  double sum = 0.0, d = 0.0, value = 0.0, dx = 0, dy = 0, dz = 0;
  // Any growth of buffers happens in these first calls, before the watch is created, so the count
  // covers repeated evaluation alone.
  regularizedVectorNorm(v, true, 0.1, 3, gradient); // warm-up
  regularizedPositivePartNorm(v, true, 0.1, 3, gradient);
  qbtest::AllocationWatch watch;
  for (double x = -1.0; x < 1.0; x += 0.01) {
    // The results are summed so that the calls have a visible use; the sum itself is merely
    // checked for not being NaN.
    sum += r.absoluteValue(x, &d, true, 0.5) + d;
    sum += r.positivePart(x, &d, true, 0.5) + d;
    sum += r.unitClamp(x, &d, true, 0.5) + d;
    sum += r.squareRoot(x, &d, true, 0.5) + d;
    sum += r.evaluateFixedShape(x, &d, true) + d;
    regularizedClamp(x, value, d, true, 1.0, -1.0);
    regularizedRatioRamp(x, 1.0, 0.2, true, true, value, dx, dy, dz);
    sum += value + dx;
    // Moving one entry changes which is largest: 0.9 leads while the magnitude of x is smaller,
    // and x leads near -1 and 1.
    v[0] = x;
    for (int type : {1, 2, 3}) {
      sum += regularizedVectorNorm(v, true, 0.1, type, gradient);
      sum += regularizedPositivePartNorm(v, true, 0.1, type, gradient);
    }
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_FALSE(std::isnan(sum));
}

TEST(CubicHermite, ReproducesCubicsAndEndConditions) {
  // A cubic is reproduced exactly from its end values and slopes.
  auto f = [](double x) { return 2 * x * x * x - x * x + 3 * x - 4; };
  auto df = [](double x) { return 6 * x * x - 2 * x + 3; };
  // The interval has length 2 instead of 1, so a slope not scaled by the length would show. The
  // end data are -6 with slope 5.5 and 5 with slope 13.5.
  const double x0 = -0.5, x1 = 1.5;
  for (double x : {-0.5, 0.0, 0.3, 1.1, 1.5}) {
    double value = 0.0, slope = 0.0;
    cubicHermite(f(x0), df(x0), x0, f(x1), df(x1), x1, x, value, slope);
    EXPECT_NEAR(value, f(x), 1e-13) << x;
    EXPECT_NEAR(slope, df(x), 1e-13) << x;
  }
  double value = 0.0, slope = 0.0;
  // The end points are equal here, so the check must be strict: an interval of length zero would
  // mean dividing by zero.
  auto reversed = [&] { cubicHermite(0, 0, 1.0, 1, 0, 1.0, 1.0, value, slope); };
  QB_EXPECT_FATAL(reversed(), "x1 > x0");
  // Points outside the interval stop instead of extrapolating, while the end points themselves are
  // accepted, as the loop above shows.
  auto below = [&] { cubicHermite(0, 0, 0.0, 1, 0, 1.0, -0.1, value, slope); };
  QB_EXPECT_FATAL(below(), "x >= x0");
  auto above = [&] { cubicHermite(0, 0, 0.0, 1, 0, 1.0, 1.1, value, slope); };
  QB_EXPECT_FATAL(above(), "x <= x1");
}
