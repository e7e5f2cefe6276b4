/*
 * Checks a sampling grid read from a keyword block, and the arithmetic that turns grid indices
 * into positions and window lengths into cell counts. Reading also completes the grid: it fills in
 * missing y values from x, derives the increments and sets the index ranges, after which
 * getDisplacement, getGridPoint and getCellCounts use the result. Increments are uniform or
 * geometric, and come from a known number of points or from a reach and a smallest increment. The
 * last part tests RangeIncrement, which expands a start, an end and a step or count into sample
 * values.
 */
#include "common/gridincrementationn.h"

#include <cmath>
#include <numeric>
#include <sstream>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

GridIncrementation readGrid(const std::string& text) {
  std::istringstream in(text);
  GridIncrementation grid;
  readGridIncrementation(in, grid);
  return grid;
}

// Both ends are included and may be negative: -3 to 3 gives seven values.
std::vector<double> displacements(const GridIncrementSpec& spec, int from, int to) {
  std::vector<double> out;
  for (int i = from; i <= to; ++i) out.push_back(getDisplacement(spec, i));
  return out;
}

void expectNear(const std::vector<double>& expected, const std::vector<double>& actual) {
  // ASSERT_EQ needs a function returning void and leaves just this helper, not the calling test.
  // It keeps the loop from indexing past a shorter vector.
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_NEAR(expected[k], actual[k], 1e-12) << "entry " << k;
}

TEST(GridIncrementationTest, DefaultsBeforeReading) {
  const GridIncrementation grid;
  // Type 2 is neither uniform (0) nor geometric (1). An axis whose delx or dely is never read
  // keeps it and is later refused as an invalid increment type.
  EXPECT_EQ(2, grid.delx.type);
  // -1 means "not given" here, and in input it asks for the value to be derived.
  EXPECT_EQ(-1.0, grid.delx.delta);
  EXPECT_EQ((std::vector<double>{0, 1, 0}), grid.sweeps[2]);
  EXPECT_EQ(-1, grid.approach);
  // The box starts inverted, lower at plus and upper at minus infinity, so that any finite point
  // would lie below the one and above the other.
  EXPECT_TRUE(std::isinf(grid.boxLower[0]) && grid.boxLower[0] > 0);
  EXPECT_TRUE(std::isinf(grid.boxUpper[2]) && grid.boxUpper[2] < 0);
}

TEST(GridIncrementationTest, UniformGridFromWindowLengths) {
  const GridIncrementation grid =
      readGrid("{ approach 1 delxmax 2 delymax 1 xlen 3 incremtypex u delx -1 numxpts 4 "
               "incremtypey u dely -1 numypts 2 }");
  EXPECT_EQ(3.0, grid.ylen); // ylen took xlen
  EXPECT_EQ(0, grid.delx.type);
  // With approach 1 the reach is delxmax * xlen = 2 * 3 = 6, and 4 points leave 3 increments of 2.
  // In y the reach is 1 * 3 over a single increment.
  EXPECT_DOUBLE_EQ(2.0, grid.delx.delta);
  EXPECT_EQ(1.0, grid.delx.beta);
  EXPECT_DOUBLE_EQ(3.0, grid.dely.delta);
  // The points are mirrored about the centre by default, so 4 points per side, the centre
  // included, give indices -3 to 3.
  EXPECT_EQ(-3, grid.xIndexMin);
  EXPECT_EQ(3, grid.xIndexMax);
  EXPECT_EQ(-1, grid.yIndexMin);
  EXPECT_EQ(1, grid.yIndexMax);
  expectNear({-6, -4, -2, 0, 2, 4, 6}, displacements(grid.delx, -3, 3));
  std::vector<double> point;
  EXPECT_EQ(2, getGridPoint(grid, {-2, 1}, point));
  expectNear({-4, 3}, point);
}

TEST(GridIncrementationTest, NegativeYValuesTakeTheXValues) {
  const GridIncrementation grid =
      readGrid("{ xlen 2 ylen -1 approach 1 delxmax 3 delymax -1 delx -1 numxpts 3 dely -1 "
               "numypts 4 }");
  EXPECT_EQ(2.0, grid.ylen);
  EXPECT_EQ(3.0, grid.delymax);
  EXPECT_DOUBLE_EQ(3.0, grid.delx.delta); // 3*2 over two increments
  EXPECT_DOUBLE_EQ(2.0, grid.dely.delta); // 3*2 over three increments
  // A positive ylen is kept; the x value replaces just a negative or absent one.
  EXPECT_EQ(0.5, readGrid("{ xlen 2 ylen 0.5 approach 0 delx 1 dely 1 }").ylen);
}

TEST(GridIncrementationTest, KeysAreCaseBlindAndOneSidedIndexRanges) {
  const GridIncrementation grid =
      readGrid("{ APPROACH 2 xlim 6 ylim 4 XSYM false ysym 0 delx -1 numxpts 3 dely -1 numypts -1 "
               "esize 9 crdtype Cartesian }");
  // The 9 given in the block is consumed, but the finished grid holds 1.
  EXPECT_EQ(1.0, grid.esize);
  EXPECT_EQ(3, grid.numypts); // took numxpts
  // Turning symmetry off, by "false" or by 0, starts the indices at the centre: 3 points give 0 to
  // 2.
  EXPECT_EQ(0, grid.xIndexMin);
  EXPECT_EQ(2, grid.xIndexMax);
  EXPECT_EQ(0, grid.yIndexMin);
  // With approach 2 the limit itself is the reach, so 6 over two increments gives 3.
  EXPECT_DOUBLE_EQ(3.0, grid.delx.delta);
  EXPECT_DOUBLE_EQ(2.0, grid.dely.delta);
}

TEST(GridIncrementationTest, GeometricIncrementsFromBeta) {
  GridIncrementation grid =
      readGrid("{ approach 2 xlim 7 ylim 1.75 incremtypex n incremtypey N delx { beta 2 } "
               "dely { BETA 0.5 } numxpts 4 numypts 4 }");
  // Three increments with ratio 2 must add up to 7: d * (1 + 2 + 4) = 7, so d = 1. gamma is the
  // ratio of the largest to the smallest, 2^2 = 4.
  expectNear({1, 2, 4}, grid.delx.increments);
  EXPECT_DOUBLE_EQ(1.0, grid.delx.delta);
  EXPECT_DOUBLE_EQ(4.0, grid.delx.gamma);
  // Negative indices mirror the positive ones, and each displacement is the running sum of the
  // increments: 1, 1 + 2, 1 + 2 + 4.
  expectNear({-7, -3, -1, 0, 1, 3, 7}, displacements(grid.delx, -3, 3));
  // A ratio below 1: the increments shrink outward, so they are taken from the back.
  expectNear({0.25, 0.5, 1}, grid.dely.increments);
  expectNear({0, 1, 1.5, 1.75}, displacements(grid.dely, 0, 3));
  // The index in the message is the number of increments, the furthest one that has a value, and
  // not the index asked for: 4 and -5 both report 3.
  QB_EXPECT_FATAL(getDisplacement(grid.delx, 4), "no increment value specified for grid index [3]");
  QB_EXPECT_FATAL(getDisplacement(grid.dely, -5), "no increment value specified for grid index [3]");
}

TEST(GridIncrementationTest, GeometricRatioFromGammaAndGammaCappedByBeta) {
  const GridIncrementation grid =
      readGrid("{ approach 2 xlim 7 ylim 7 incremtypex n incremtypey n delx { gamma 4 } "
               "dely { beta 2 gamma 100 } numxpts 4 numypts 4 }");
  // With gamma alone, beta is its root over the steps between increments: three increments have
  // two steps, so 4^(1/2) = 2.
  EXPECT_DOUBLE_EQ(2.0, grid.delx.beta);
  expectNear({1, 2, 4}, grid.delx.increments);
  EXPECT_DOUBLE_EQ(4.0, grid.dely.gamma); // beta^(n-1) caps a larger gamma
}

TEST(GridIncrementationTest, IncrementTypeAfterDelxDoesNotChangeIt) {
  const GridIncrementation grid =
      readGrid("{ approach 2 xlim 4 ylim 4 delx -1 incremtypex n numxpts 3 dely -1 numypts 3 }");
  // The increment type is copied when delx is read, so incremtypex has to come before delx to
  // affect it. Here delx is still uniform and gets 4 / 2 = 2.
  EXPECT_EQ(0, grid.delx.type);
  EXPECT_EQ(1, grid.incremtypex);
  EXPECT_DOUBLE_EQ(2.0, grid.delx.delta);
}

TEST(GridIncrementationTest, GivenUniformDeltaKeepsNoIncrementsAndOnePoint) {
  const GridIncrementation grid = readGrid("{ approach 0 delx 0.5 dely 0.25 }");
  EXPECT_TRUE(grid.delx.increments.empty());
  EXPECT_EQ(1, grid.numxpts);
  EXPECT_EQ(1, grid.numypts);
  EXPECT_EQ(0, grid.xIndexMin);
  EXPECT_EQ(0, grid.xIndexMax);
  // Without a stored list the displacement is index * delta. It has no upper index, so index 3
  // works even on a grid with one point.
  EXPECT_DOUBLE_EQ(1.5, getDisplacement(grid.delx, 3));
  EXPECT_DOUBLE_EQ(-0.5, getDisplacement(grid.dely, -2));
}

// In polar form x is the radius and y the angle in degrees. Here the radius step is 3 / 3 = 1 and
// the angle step 270 / 3 = 90, so indices (2, 1) mean radius 2 at 90 degrees, or (0, 2).
TEST(GridIncrementationTest, PolarGridTurnsTheAngleIndex) {
  const GridIncrementation grid =
      readGrid("{ crdtype polar approach 2 xlim 3 ylim 270 delx -1 numxpts 4 dely -1 numypts 4 }");
  EXPECT_EQ(1, grid.crdtype);
  std::vector<double> point;
  EXPECT_EQ(2, getGridPoint(grid, {2, 1}, point));
  expectNear({0, 2}, point);
  getGridPoint(grid, {3, 2}, point);
  expectNear({-3, 0}, point);
  // Three steps backwards are -270 degrees, the same direction as 90.
  getGridPoint(grid, {1, -3}, point);
  expectNear({0, 1}, point);
}

TEST(GridIncrementationTest, CentreAndSweepsSetTheCellCounts) {
  GridIncrementation grid = readGrid("{ approach 0 delx 1 dely 1 cntr 1 2 3 }");
  // The numbers of cntr are one centre per direction. Each becomes a sweep that starts at the
  // centre with step 1, so direction 1 starts at 2.
  EXPECT_EQ((std::vector<double>{2, 1, 2}), grid.sweeps[1]);
  // Inside cntrsweep each direction index is followed by its own block of three numbers. Direction
  // 1 is left out here and keeps the default sweep.
  grid = readGrid("{ approach 0 delx 1 dely 1 cntrsweep { 0 { 0.5 2 10 } 2 { 1 0.25 3 } } }");
  EXPECT_EQ((std::vector<double>{0.5, 2, 10}), grid.sweeps[0]);
  std::vector<int> counts;
  const double lengths[3] = {5, 0, 1.6};
  getCellCounts(grid, lengths, counts);
  EXPECT_EQ((std::vector<int>{3, 0, 3}), counts); // ceil(4.5/2), ceil(0/1), ceil(0.6/0.25)
  const double exact[3] = {0.5, 3, 2};
  getCellCounts(grid, exact, counts);
  // A length equal to the start of the sweep is valid and gives no cells. The third sweep number
  // does not limit the count: direction 2 gets (2 - 1) / 0.25 = 4 although that number is 3.
  EXPECT_EQ((std::vector<int>{0, 3, 4}), counts);
  const double below[3] = {0.4, 1, 1};
  QB_EXPECT_FATAL(getCellCounts(grid, below, counts),
                  "Invalid length span in direction (0): span must be nonnegative nonzero value.");
  // The count divides by the step, so a step of 0 has to be refused. Direction 0 is still valid,
  // hence the message names direction 1.
  grid.sweeps[1] = {0, 0, 1};
  QB_EXPECT_FATAL(getCellCounts(grid, exact, counts),
                  "Invalid sweep in direction (1): a positive step is needed.");
}

// Increments whose number follows from beta and delta: they shrink by beta from reach/beta until
// they fall below delta, then stay; the innermost one takes what is left.
TEST(GridIncrementationTest, IncrementsForLengthShrinkToDelta) {
  GridIncrementSpec spec;
  spec.type = 1;
  spec.beta = 2;
  spec.delta = 1;
  // From the outside in: 10 / 2 = 5, then 2.5, 1.25 and 0.625, the first below 1. They add up to
  // 9.375, and the innermost increment takes the remaining 0.625.
  setIncrementsForLength(spec, 10);
  expectNear({0.625, 0.625, 1.25, 2.5, 5}, spec.increments);

  spec.increments.clear();
  // A ratio below 1 builds the same kind of list, stored smallest first, with 9 / 3 = 3 as the
  // largest. getDisplacement walks it from the back.
  spec.beta = 1.0 / 3.0;
  spec.delta = 0.1;
  setIncrementsForLength(spec, 9);
  const std::vector<double>& inc = spec.increments;
  EXPECT_NEAR(9.0, std::accumulate(inc.begin(), inc.end(), 0.0), 1e-12);
  EXPECT_DOUBLE_EQ(3.0, inc.back());
  // Starts at 1 because the innermost increment is a remainder and need not fit the order. The
  // small margin allows for rounding.
  for (std::size_t k = 1; k + 1 < inc.size(); ++k) EXPECT_LE(inc[k], inc[k + 1] + 1e-15);
  // beta below 1: the largest increments lie next to the centre.
  EXPECT_DOUBLE_EQ(3.0, getDisplacement(spec, 1));
  EXPECT_NEAR(9.0, getDisplacement(spec, static_cast<int>(inc.size())), 1e-12);

  GridIncrementSpec withGamma;
  withGamma.type = 1;
  withGamma.beta = 2;
  withGamma.gamma = 8;
  withGamma.delta = 0.5;
  // When gamma is given it fixes the number of increments: 8 = 2^3 means four of them, and 15 / (1
  // + 2 + 4 + 8) = 1 is the smallest.
  setIncrementsForLength(withGamma, 15);
  expectNear({1, 2, 4, 8}, withGamma.increments);

  GridIncrementSpec uniform;
  uniform.type = 0;
  uniform.delta = 0.5;
  setIncrementsForLength(uniform, 10);
  // Uniform spacing needs no list, since index * delta gives the position.
  EXPECT_TRUE(uniform.increments.empty());
}

// A -1 for any of the three numbers stands for "not given".
GridIncrementSpec geometric(double delta, double beta, double gamma) {
  GridIncrementSpec spec;
  spec.type = 1;
  spec.delta = delta;
  spec.beta = beta;
  spec.gamma = gamma;
  return spec;
}

// Both wrappers take the spec by value, so a temporary can be passed although the wrapped calls
// write their results into it.
void incrementsForLength(GridIncrementSpec spec, double reach) { setIncrementsForLength(spec, reach); }
void increments(GridIncrementSpec spec, double reach, int n) { setIncrements(spec, reach, n); }

TEST(GridIncrementationTest, IncrementFailures) {
  // A beta of exactly -1 counts as missing, while -2 counts as a wrong value; that is why the
  // messages differ.
  QB_EXPECT_FATAL(incrementsForLength(geometric(1, -1, -1), 5), "beta must be specified.");
  QB_EXPECT_FATAL(incrementsForLength(geometric(1, -2, -1), 5),
                  "increment ratios beta and gamma must be positive.");
  QB_EXPECT_FATAL(incrementsForLength(geometric(1, 2, 0), 5),
                  "increment ratios beta and gamma must be positive.");
  QB_EXPECT_FATAL(incrementsForLength(geometric(0, 2, -1), 5),
                  "delta must be a positive number for geometric increments.");
  QB_EXPECT_FATAL(incrementsForLength(geometric(-1, 4, -1), 5),
                  "delta must be a positive number for geometric increments.");
  // With gamma given, the number of increments follows from log(gamma) / log(beta), and log(1) is
  // 0.
  QB_EXPECT_FATAL(incrementsForLength(geometric(1, 1, 3), 5),
                  "beta must differ from 1 when gamma is given.");
  QB_EXPECT_FATAL(increments(geometric(-1, -1, -1), 5, 3),
                  "atleast one of the parameters beta or gamma must be specified.");
  QB_EXPECT_FATAL(increments(geometric(-1, 0, -1), 5, 3),
                  "increment ratios beta and gamma must be positive.");
  // A single increment of 6 would already pass the reach of 5.
  QB_EXPECT_FATAL(increments(geometric(6, 2, -1), 5, 3),
                  "Increment cannot be greater than maximum displacement of SVE window.");
  GridIncrementSpec untyped;
  QB_EXPECT_FATAL(increments(untyped, 5, 3), "Invalid Increment type.");
  QB_EXPECT_FATAL(incrementsForLength(untyped, 5), "Invalid Increment type.");
  QB_EXPECT_FATAL(increments(geometric(-1, 2, -1), 5, -2),
                  "the number of increments must be nonnegative.");
  untyped.delta = 3;
  // The type is still invalid here, yet the call succeeds: a count of 0 returns before the type
  // check and resets delta from 3 to 0.
  setIncrements(untyped, 5, 0); // no increments: nothing to check
  EXPECT_EQ(0.0, untyped.delta);
}

struct GridFailureCase {
  const char* text;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GridFailureCase. It makes parameter output show the message instead of raw bytes.
void PrintTo(const GridFailureCase& c, std::ostream* os) { *os << c.message; }

class GridBlockFailure : public ::testing::TestWithParam<GridFailureCase> {};

// Being parameterised, each case runs as a test of its own, and one failure does not hide the
// others.
TEST_P(GridBlockFailure, StopsWithItsMessage) {
  QB_EXPECT_FATAL(readGrid(GetParam().text), GetParam().message);
}

// An absent approach fails like an unknown one, because the default of -1 is no valid choice
// either. Truncated blocks name the token they were waiting for, which tells the nested blocks
// apart. The last two cases reach the ratio checks by different routes: with numxpts the number of
// increments is known, and without it the number is derived from delta, which must then be
// positive.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridBlockFailure,
    ::testing::Values(
        GridFailureCase{"approach 1 }", "Input sequence must begin with {"},
        GridFailureCase{"{ colour red }", "Invalid option: colour"},
        GridFailureCase{"{ crdtype spherical }", "coordinate type is invalid."},
        GridFailureCase{"{ incremtypey g }", "increment type is invalid."},
        GridFailureCase{"{ approach 3 }", "ERROR: Invalid bounding approach option"},
        GridFailureCase{"{ delx 1 }", "ERROR: Invalid bounding approach option"},
        GridFailureCase{"{ approach 0 delx 1 }",
                        "deltaX and deltaY values must be specified when directly reading "
                        "sampling data from file."},
        GridFailureCase{"{ approach 2 xlim 1 ylim 1 dely -1 numypts 2 }",
                        "Insufficient number of sampling points in X direction."},
        GridFailureCase{"{ approach 2 xlim 1 ylim 1 delx -1 numxpts 2 dely -1 }",
                        "Insufficient number of sampling points in Y direction."},
        GridFailureCase{"{ approach 2 xlim 1 ylim 1 numxpts 3 dely -1 numypts 2 }",
                        "Invalid Increment type."},
        GridFailureCase{"{ incremtypex n delx 2 }", "Input sequence must begin with {"},
        GridFailureCase{"{ incremtypex n delx { ratio 2 } }", "Invalid option"},
        GridFailureCase{"{ cntrsweep 0 }", "Input sequence must begin with {"},
        GridFailureCase{"{ cntrsweep { -1 { 0 1 2 } } }",
                        "Invalid Index: Index must be nonnegative integer."},
        GridFailureCase{"{ cntrsweep { 3 { 0 1 2 } } }",
                        "Invalid Index: direction index must be 0, 1 or 2."},
        GridFailureCase{"{ approach 1 xlen 2", "end of input while reading '}' of the grid"},
        GridFailureCase{"{ incremtypex n delx { beta 2", "end of input while reading '}' of the increments"},
        GridFailureCase{"{ cntrsweep { 0 { 1 2 3 }", "end of input while reading '}' of cntrsweep"},
        GridFailureCase{"{ xlen", "end of input while reading xlen"},
        GridFailureCase{"", "end of input while reading '{' of the grid"},
        GridFailureCase{"{ approach 2 xlim 10 ylim 1 incremtypex n delx { beta -2 } numxpts 3 "
                        "dely -1 numypts 2 }",
                        "increment ratios beta and gamma must be positive."},
        GridFailureCase{"{ approach 2 xlim 10 ylim 1 incremtypex n delx { beta 3 delta 0 } "
                        "dely -1 numypts 2 }",
                        "delta must be a positive number for geometric increments."}));

// Comments are also skipped inside the nested blocks, both before a closing brace and before the
// first direction index. In y, three points leave two increments, so gamma 4 is kept as their
// ratio.
TEST(GridIncrementationTest, IncrementAndSweepBlocksAreCaseBlindAndTakeComments) {
  const GridIncrementation grid = readGrid(
      "{ APPROACH 2 XLIM 7 YLIM 7 INCREMTYPEX N INCREMTYPEY n DELX { BETA 2 # ratio\n } "
      "NUMXPTS 4 dely { Gamma 4 } numypts 3 CNTRSWEEP { # x only\n 0 { 0.5 2 10 } } }");
  EXPECT_EQ(2.0, grid.delx.beta);
  EXPECT_EQ(4.0, grid.dely.gamma);
  EXPECT_EQ((std::vector<double>{0.5, 2, 10}), grid.sweeps[0]);
  QB_EXPECT_FATAL(readGrid("{ cntrsweep { x { 1 2 3 } } }"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readGrid("{ cntrsweep"), "end of input while reading '{' of cntrsweep");
  QB_EXPECT_FATAL(readGrid(""), "end of input while reading '{' of the grid");
  QB_EXPECT_FATAL(readGrid("{ incremtypex n delx # none\n"), "end of input while reading '{' of the increments");
}

TEST(GridIncrementationTest, OversizedGridsStopBeforeTheyAllocate) {
  // The counts are refused before storage is reserved for them. In the geometric case below,
  // ln(1e30) / ln(1.0000001) asks for roughly 690 million increments; since that number comes from
  // logarithms, the test matches any digits.
  QB_EXPECT_FATAL(readGrid("{ approach 2 xlim 1 ylim 1 delx -1 numxpts 2000000000 dely -1 "
                           "numypts 3 }"),
                  "sampling grid has 2000000000 points in X direction, more than 1000000\n");
  QB_EXPECT_FATAL(readGrid("{ approach 2 xlim 1 ylim 1 delx -1 numxpts 3 dely -1 "
                           "numypts 1000001 }"),
                  "sampling grid has 1000001 points in Y direction, more than 1000000\n");
  // A ratio close to 1 with a large gamma asks for very many increments.
  EXPECT_EXIT(readGrid("{ approach 2 xlim 1 ylim 1 incremtypex n "
                       "delx { beta 1.0000001 gamma 1e30 delta 0.1 } dely -1 numypts 3 }"),
              testing::ExitedWithCode(2),
              testing::ContainsRegex("sampling grid direction has [0-9]+ increments, more than "
                                     "1000000"));
}

TEST(GridIncrementationTest, IncrementSpecNeedsAReadableStream) {
  std::istringstream in("");
  // The stream has already failed before the call, so the state check answers, and not the
  // end-of-input message that an empty but good stream gives.
  in.setstate(std::ios::failbit);
  GridIncrementSpec spec;
  QB_EXPECT_FATAL(readIncrementSpec(in, spec), "ERROR: file not accessible for input operation.");
}

// ---- RangeIncrement --------------------------------------------------------------------------

std::vector<double> readRange(const std::string& text) {
  std::istringstream in(text);
  // The arguments are start, increment and end. This one is an empty range, whose fields the read
  // replaces.
  RangeIncrement range(0, 1, 0);
  range.read(in, "{", "}");
  return range.values;
}

struct RangeCase {
  const char* text;
  std::vector<double> expected;
};

TEST(RangeIncrementTest, ExpandsToTheSampleValues) {
  // The end is excluded: 0 to 1 in 4 values has step 1 / 4 and stops at 0.75. A count of -1 lets
  // the step decide, and the number of values is then a whole number of steps: 3 / 0.7 = 4.28
  // becomes 4, so 1.8 is not produced although it is below 2. With neither step nor count the
  // range is empty.
  const RangeCase cases[] = {
      {"u { -s 0 -e 1 -n 4 }", {0, 0.25, 0.5, 0.75}},
      {"u { -s 0 -e 1 -i 0.25 -n -1 }", {0, 0.25, 0.5, 0.75}},
      {"U { -S 10 -E 0 -I -2 -N -1 }", {10, 8, 6, 4, 2}},
      {"u { -s 10 -e 0 -n 5 }", {10, 8, 6, 4, 2}}, // a count runs towards the end too
      {"u { -s 0 -e 1 }", {}},
      {"u { -s 3 -e 7 -n 1 }", {3}},
      {"u { -s -1 -e 2 -i 0.7 -n -1 }", {-1, -0.3, 0.4, 1.1}},
  };
  for (const RangeCase& c : cases) expectNear(c.expected, readRange(c.text));
}

TEST(RangeIncrementTest, ReadKeepsTheRangeFields) {
  std::istringstream in("u [ -s 2 -e 5 -n 6 ]");
  RangeIncrement range(0, 1, 0);
  range.read(in, "[", "]");
  EXPECT_EQ(6, range.count);
  // The step follows from the count: (5 - 2) / 6.
  EXPECT_DOUBLE_EQ(0.5, range.increment);
  EXPECT_DOUBLE_EQ(3.0, range.length);
  // The tolerance scales with the length, 3 * 1e-7. For a length of 1 it is 1e-7, which is why a
  // step of 1e-9 is refused as too small in the failure test.
  EXPECT_DOUBLE_EQ(3e-7, range.tolerance);
  EXPECT_TRUE(range.uniform);
}

// Gives the failure macros a plain call that runs nothing but the constructor and its checks.
void construct(double s, double i, double e) { RangeIncrement range(s, i, e); }

TEST(RangeIncrementTest, OwnDelimitersAndCaseBlindWords) {
  std::istringstream in("U BEGIN -S 1 # start\n -E 2 -N 2 END");
  RangeIncrement range(0, 1, 0);
  // The delimiters are compared without regard to case as well: "begin" matches BEGIN.
  range.read(in, "begin", "end");
  expectNear({1, 1.5}, range.values);
  QB_EXPECT_FATAL(readRange("u"), "end of input while reading '{' of the range");
  QB_EXPECT_FATAL(readRange("u { -s"), "end of input while reading -s");
}

TEST(RangeIncrementTest, OversizedRangesStopBeforeTheyAllocate) {
  QB_EXPECT_FATAL(readRange("u { -s 0 -e 1 -n 2000000000 }"),
                  "sample range has 2000000000 values, more than 1000000\n");
  // Here the count is derived, 4e6 / 1, and it meets the same bound as a given one.
  QB_EXPECT_FATAL(readRange("u { -s 0 -e 4e6 -i 1 -n -1 }"),
                  "sample range has 4000000 values, more than 1000000\n");
  // Exactly at the bound is still accepted.
  EXPECT_EQ(1000000u, readRange("u { -s 0 -e 1 -n 1000000 }").size());
}

TEST(RangeIncrementTest, Failures) {
  QB_EXPECT_INPUT_ERROR(construct(0, 1e-9, 1), "increments too small:= 1e-09\n");
  // The message lists start, increment and end. The step must point from start to end: -1 cannot
  // lead from 0 to 1, nor can 1 lead from 5 to 1.
  QB_EXPECT_INPUT_ERROR(construct(0, -1, 1), "invalid increment specifications\n0:-1:1\n");
  QB_EXPECT_INPUT_ERROR(construct(5, 1, 1), "invalid increment specifications\n5:1:1\n");
  QB_EXPECT_INPUT_ERROR(readRange("n { }"), "SHOULD NOT BE IMPLEMENTED YET.");
  QB_EXPECT_INPUT_ERROR(readRange("v { }"), "buf:{v}\n invalid increment option.");
  QB_EXPECT_INPUT_ERROR(readRange("u ( -s 1 }"), "File must begin with '{' character.");
  QB_EXPECT_INPUT_ERROR(readRange("u { -s 1 -x 2 }"), "buf:{-x}\n invalid option.");
  // Values from text pass the same direction check as those given to the constructor.
  QB_EXPECT_INPUT_ERROR(readRange("u { -s 0 -e 1 -i -0.5 -n -1 }"),
                        "invalid increment specifications\n0:-0.5:1\n");
  // A zero step is an error even when start and end coincide, whereas the empty range at the end
  // of this test is valid because its step is 1.
  QB_EXPECT_INPUT_ERROR(readRange("u { -s 1 -e 1 -i 0 -n -1 }"), "increments too small:= 0\n");
  QB_EXPECT_FATAL(readRange("u { -s 0 -e 1"), "end of input while reading '}' of the range");
  construct(0, 1, 0); // an empty range is valid
}

} // namespace
