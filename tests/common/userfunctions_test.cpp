/*
 * Exercises interpolation data that is read from text, evaluated, inverted and written back,
 * together with the grid search below it and two vector helpers. Most tests build their data
 * through readData, so they check the parser as well as the arithmetic. A record is either a
 * pointwise table over one or two inputs or an analytical form with a coefficient list. Bad input
 * is expected to stop with a specific message, and sizes are checked before storage is allocated.
 */
#include "common/userfunctions.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "common/stlbasedtensors.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

SimpleDataInterpolation readData(const std::string& text) {
  std::istringstream in(text);
  SimpleDataInterpolation data;
  in >> data;
  return data;
}

std::string writeData(const SimpleDataInterpolation& data) {
  std::ostringstream out;
  out << data;
  return out.str();
}

double eval1(const SimpleDataInterpolation& data, double x) { return data.evaluate({x}); }

// After the mode come the number of inputs, the grid size, the component count, and then one entry
// of index, coordinate and value per point. The table holds 1, 3, 5 at 0, 1, 2, which is f(x) = 2x
// + 1.
const char* const kThreePoints = "pointwise 1 3 1 { 0 0 1 1 1 3 2 2 5 }";

// ---- findBracket ----------------------------------------------------------------------------

struct BracketCase {
  std::vector<double> grid;
  double x;
  std::vector<int> expected;
};

// GoogleTest finds this overload through the namespace of BracketCase; without it a failing case
// would be shown as raw bytes.
void PrintTo(const BracketCase& c, std::ostream* os) { *os << "x = " << c.x; }

class FindBracket : public ::testing::TestWithParam<BracketCase> {};

TEST_P(FindBracket, GivesTheHitOrTheEnclosingPairAndNeverLeavesTheGrid) {
  // The leftover 99 proves that findBracket clears its output, also when x lies outside the grid
  // and the result is empty.
  std::vector<int> out = {99};
  findBracket(out, GetParam().grid, GetParam().x);
  EXPECT_EQ(GetParam().expected, out);
}

// A hit on a grid point gives that single index, except on the last point of a longer grid, which
// gives the closing pair: 4.0 yields {3, 4} while 2.0 yields {2}. A grid of one point has no pair,
// so its hit yields {0}.
const std::vector<double> kGrid5 = {0, 1, 2, 3, 4};

INSTANTIATE_TEST_SUITE_P(
    Cases, FindBracket,
    ::testing::Values(BracketCase{kGrid5, -0.1, {}}, BracketCase{kGrid5, 0.0, {0}},
                      BracketCase{kGrid5, 4.0, {3, 4}}, BracketCase{kGrid5, 2.0, {2}},
                      BracketCase{kGrid5, 0.5, {0, 1}}, BracketCase{kGrid5, 2.5, {2, 3}},
                      BracketCase{kGrid5, 3.9, {3, 4}}, BracketCase{kGrid5, 1.1, {1, 2}},
                      BracketCase{kGrid5, 4.1, {}}, BracketCase{{1.0}, 1.0, {0}},
                      BracketCase{{1.0}, 1.5, {}}, BracketCase{{1.0}, 0.5, {}},
                      BracketCase{{}, 0.0, {}}, BracketCase{{0.0, 10.0}, 9.99, {0, 1}},
                      BracketCase{{-3, -1, 0.5, 7, 20, 21}, 20.5, {4, 5}}));

// ---- reading, evaluating, inverting ----------------------------------------------------------

TEST(SimpleDataInterpolationTest, PointwiseOneInputReadsEvaluatesAndInverts) {
  const SimpleDataInterpolation data = readData(kThreePoints);
  ASSERT_EQ(1u, data.grid.size());
  EXPECT_EQ((std::vector<double>{0, 1, 2}), data.grid[0]);
  std::vector<int> sizes;
  data.getSizes(sizes);
  EXPECT_EQ((std::vector<int>{3, 1}), sizes);
  EXPECT_EQ(1, data.numComponents());
  EXPECT_FALSE(data.analytical);
  // Halfway between the values 1 and 3 gives 2. The inverse works the other way: 4 lies halfway
  // between 3 and 5, so x is 1.5.
  EXPECT_DOUBLE_EQ(2.0, eval1(data, 0.5));
  EXPECT_DOUBLE_EQ(5.0, eval1(data, 2.0));
  EXPECT_DOUBLE_EQ(3.0, eval1(data, 1.0)); // a grid point gives its own value
  EXPECT_DOUBLE_EQ(1.0, eval1(data, 0.0));
  EXPECT_DOUBLE_EQ(1.5, data.inverse(4.0));
  EXPECT_DOUBLE_EQ(1.0, data.inverse(3.0));
  EXPECT_DOUBLE_EQ(0.0, data.inverse(1.0));
  // Nothing is extrapolated: an input beyond either end of the grid is an error.
  QB_EXPECT_INPUT_ERROR(eval1(data, 2.5), "NO solution exist for input.");
  QB_EXPECT_INPUT_ERROR(eval1(data, -0.5), "NO solution exist for input.");
}

TEST(SimpleDataInterpolationTest, InverseOutsideTheValuesListsThePositionAndStops) {
  const SimpleDataInterpolation data = readData(kThreePoints);
  // The exit happens in a child process, and GoogleTest matches only its standard error, so
  // std::cout is redirected there to make the listing visible. Position -1 stands for a value that
  // no grid interval contains; the largest value in the table is 5.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        data.inverse(6.0);
      },
      ::testing::ExitedWithCode(1), ::testing::HasSubstr("component position:= -1\t x = inv(F) where F:= 6\n"));
  QB_EXPECT_INPUT_ERROR(data.inverse(6.0), "NO solution exist for input.");
  // NaN compares false with everything, so it gets its own message instead of the one for a value
  // outside the table.
  QB_EXPECT_INPUT_ERROR(data.inverse(std::nan("")), "Fin is undefined.");
}

// A piecewise-linear table of a linear function reproduces it anywhere on its (uneven) grid.
TEST(SimpleDataInterpolationTest, LinearDataIsReproducedBetweenUnevenGridPoints) {
  const auto f = [](double x) { return 3.0 * x - 2.0; };
  const std::vector<double> xs = {-1.0, -0.25, 0.5, 2.0, 2.125, 5.0};
  // The stream writes six significant digits by default. These coordinates and their values, such
  // as 2.125 and 4.375, need fewer, so the text carries them exactly and the tight tolerance below
  // is fair.
  std::ostringstream text;
  text << "pointwise 1 " << xs.size() << " 1 {";
  for (std::size_t i = 0; i < xs.size(); ++i) text << " " << i << " " << xs[i] << " " << f(xs[i]);
  text << " }";
  const SimpleDataInterpolation data = readData(text.str());
  // Mixes both end points, inner grid points and points in between. Because f rises strictly, the
  // inverse has exactly one answer for each.
  for (double x : {-1.0, -0.9, -0.25, 0.1, 0.5, 1.7, 2.06, 2.125, 4.999, 5.0}) {
    EXPECT_NEAR(f(x), eval1(data, x), 1e-12) << x;
    EXPECT_NEAR(x, data.inverse(f(x)), 1e-12) << x;
  }
}

// Bilinear interpolation is exact for f = a + b x + c y + d x y inside every cell.
TEST(SimpleDataInterpolationTest, TwoInputsInterpolateBilinearFunctionsExactly) {
  const auto f = [](double x, double y) { return 1.0 + 2.0 * x - 3.0 * y + 0.5 * x * y; };
  const std::vector<double> xs = {0.0, 1.0, 3.0};
  const std::vector<double> ys = {-2.0, 0.0, 0.5, 4.0};
  std::ostringstream text;
  // With two inputs both sizes precede the component count, and an entry is first index, x, second
  // index, y, value. For example, the point (1, -2) is written as 1 1 0 -2 8.
  text << "pointwise 2 3 4 1 {\n";
  for (std::size_t i = 0; i < xs.size(); ++i)
    for (std::size_t j = 0; j < ys.size(); ++j)
      text << i << " " << xs[i] << " " << j << " " << ys[j] << " " << f(xs[i], ys[j]) << "\n";
  text << "}";
  const SimpleDataInterpolation data = readData(text.str());
  ASSERT_EQ(2u, data.grid.size());
  EXPECT_EQ(ys, data.grid[1]);
  // Covers corners, edges and cell interiors, so hits that give one index and hits that give a
  // pair are combined in both directions.
  for (double x : {0.0, 0.3, 1.0, 2.2, 3.0})
    for (double y : {-2.0, -1.1, 0.0, 0.25, 3.9, 4.0})
      EXPECT_NEAR(f(x, y), data.evaluate({x, y}), 1e-12) << x << " " << y;
  // 4.5 is past the last y of 4, one coordinate is too few for a two-input table, and a single
  // value cannot determine two inputs.
  QB_EXPECT_INPUT_ERROR(data.evaluate({0.5, 4.5}), "NO solution exist for input.");
  QB_EXPECT_INPUT_ERROR(data.evaluate({0.5}), "Input dimension must agree with dimension of input space.");
  QB_EXPECT_INPUT_ERROR(data.inverse(1.0),
                        "Can only perform inverse of single variable data set interpolation.");
}

// With one point along the second input the coordinate list of that input still exists.
TEST(SimpleDataInterpolationTest, SecondInputWithOnePointKeepsItsCoordinate) {
  // The grid is 2 x 1, with values 1 and 3 at x = 0 and 1. At x = 0.5 the result is 2, but only
  // for y = 7, since one point spans no interval.
  const SimpleDataInterpolation data = readData("pointwise 2 2 1 1 { 0 0 0 7 1 1 1 0 7 3 }");
  ASSERT_EQ(2u, data.grid.size());
  EXPECT_EQ((std::vector<double>{7.0}), data.grid[1]);
  EXPECT_DOUBLE_EQ(2.0, data.evaluate({0.5, 7.0}));
  QB_EXPECT_INPUT_ERROR(data.evaluate({0.5, 7.5}), "NO solution exist for input.");
}

TEST(SimpleDataInterpolationTest, EveryComponentTakesTheEntryValue) {
  // An entry has a single value even with three components, and the reader copies it to each of
  // them: 4 at point 0, 6 at point 1.
  SimpleDataInterpolation data = readData("pointwise 1 2 3 { 0 0 4 1 1 6 }");
  EXPECT_EQ(3, data.numComponents());
  EXPECT_EQ(4.0, data.valueRef(0, 0, 2));
  EXPECT_EQ(6.0, data.valueRef(1, 0, -5)); // a negative component counts as 0
  // valueRef gives a writable reference. evaluate uses component 0, so changing that alone moves
  // the midpoint to (4 + 10) / 2 = 7.
  data.valueRef(1, 0, 0) = 10.0;
  EXPECT_DOUBLE_EQ(7.0, eval1(data, 0.5));
}

TEST(SimpleDataInterpolationTest, InfinityTextsReadAndWriteBack) {
  // Infinity is stored as plus or minus 1000000 and recognised in any letter case, so grid
  // arithmetic stays finite. Writing turns the stored number back into Inf or -Inf.
  const SimpleDataInterpolation data = readData("pointwise 1 2 1 { 0 -inf 0 1 INF 1 }");
  EXPECT_EQ(-1000000.0, data.grid[0][0]);
  EXPECT_EQ(1000000.0, data.grid[0][1]);
  EXPECT_EQ("pointwise\n1  2  1  \n{\n\t0  -Inf  0\n\t1  Inf  1\n}\n", writeData(data));
}

TEST(SimpleDataInterpolationTest, ValueTextsUseInfOnlyNearTheStandIns) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1000000.0, "Inf"},     {1099999.0, "Inf"},        {900001.0, "Inf"},
      {-950000.0, "-Inf"},    {1200000.0, "1.2e+06"},    {0.5, "0.5"},
      {1.0 / 3.0, "0.333333"}, {-2.0, "-2"}};
  for (const auto& c : cases) EXPECT_EQ(c.second, interpolationValueText(c.first)) << c.first;
  EXPECT_EQ(1000000.0, parseInterpolationValue("iNf"));
  EXPECT_EQ(-1000000.0, parseInterpolationValue("-INF"));
  EXPECT_EQ(2.5, parseInterpolationValue("2.5"));
  QB_EXPECT_FATAL(parseInterpolationValue("abc"), "invalid file format for reading double\n");
}

TEST(SimpleDataInterpolationTest, TwoInputTableWritesAndReadsBack) {
  const SimpleDataInterpolation data =
      readData("pointwise 2 2 2 1 { 0 0 0 10 -1 0 0 1 20 -2 1 5 0 10 -3 1 5 1 20 -4.5 }");
  // The second index runs fastest in the written table. All numbers here are short, so reading the
  // text back must reproduce grid and values exactly.
  const std::string text = writeData(data);
  EXPECT_EQ("pointwise\n2  2  2  1  \n{\n\t0  0  0  10  -1\n\t0  0  1  20  -2\n"
            "\t1  5  0  10  -3\n\t1  5  1  20  -4.5\n}\n",
            text);
  const SimpleDataInterpolation back = readData(text);
  EXPECT_EQ(data.grid, back.grid);
  EXPECT_EQ(data.values, back.values);
}

struct AnalyticalCase {
  const char* text;
  double x;
  double expected;
};

TEST(SimpleDataInterpolationTest, AnalyticalFormsEvaluateTheirFormulas) {
  // The coefficient count follows the name, and coefficients run from the highest power down:
  // poly1 with 2 1 at x = 3 is 2 * 3 + 1 = 7. Names match in any letter case. For exp1 with 3 2
  // the exponent is -x * x / 4, so x = -4 gives 3 * exp(-4). A form without coefficients evaluates
  // to 0.
  const AnalyticalCase cases[] = {
      {"analytical poly1 2 2 1", 3.0, 7.0},
      {"analytical POLY2 3 1 0 -4", 3.0, 5.0},
      {"analytical poly3 4 1 -2 0 5", -1.0, 2.0},
      {"analytical poly3 4 1 -2 0 5", 2.0, 5.0},
      {"analytical exp1 2 3 2", 2.0, 3.0 * std::exp(-1.0)},
      {"analytical exp1 2 3 2", -4.0, 3.0 * std::exp(-4.0)},
      {"analytical poly1 0", 3.0, 0.0},
  };
  for (const AnalyticalCase& c : cases) {
    const SimpleDataInterpolation data = readData(c.text);
    EXPECT_TRUE(data.analytical);
    EXPECT_NEAR(c.expected, eval1(data, c.x), 1e-14) << c.text;
  }
  const SimpleDataInterpolation poly1 = readData("analytical poly1 2 2 1");
  // Solves 2x + 1 = 5, so x = 2.
  EXPECT_DOUBLE_EQ(2.0, poly1.inverse(5.0));
  EXPECT_EQ("poly1", poly1.functionName);
  EXPECT_EQ("analytical\npoly1  2  2  1  \n", writeData(poly1));
  EXPECT_EQ(poly1.coefficients, readData(writeData(poly1)).coefficients);
}

SimpleDataInterpolation analytical(const std::string& name) {
  // Passes two coefficients for any name, which is enough for these tests because each one ends in
  // an error.
  return readData("analytical " + name + " 2 1 1");
}

TEST(SimpleDataInterpolationTest, AnalyticalFailures) {
  // exp2 is a known name without a formula, while sin is not known at all; the two have different
  // messages. Of the polynomials, only poly1 has an inverse.
  QB_EXPECT_INPUT_ERROR(eval1(analytical("exp2"), 1.0), "NOT IMPLEMENTED YET.");
  QB_EXPECT_INPUT_ERROR(eval1(analytical("sin"), 1.0), "Invalid Function Name.");
  QB_EXPECT_INPUT_ERROR(analytical("poly1").evaluate({1.0, 2.0}),
                        "simple Data interpolation class only allows at most 2 input variables "
                        "for known function form");
  QB_EXPECT_INPUT_ERROR(analytical("exp1").inverse(1.0), "NOT IMPLEMENTED YET.");
  QB_EXPECT_INPUT_ERROR(analytical("poly2").inverse(1.0), "NOT IMPLEMENTED.");
  QB_EXPECT_INPUT_ERROR(analytical("poly3").inverse(1.0), "NOT IMPLEMENTED.");
}

TEST(SimpleDataInterpolationTest, DataBlockEntriesAndComments) {
  // A # comment runs to the end of its line and a %{ %} comment to its closing mark; both may
  // stand between entries.
  const SimpleDataInterpolation data =
      readData("pointwise 1 2 1 { # first\n 0 0 1 %{ between %} 1 1 3 }");
  EXPECT_DOUBLE_EQ(2.0, eval1(data, 0.5));
  // After a complete entry the reader expects an index or the closing brace. A word that is
  // neither is reported whole, including a leading minus.
  QB_EXPECT_INPUT_ERROR(readData("pointwise 1 2 1 { 0 0 1 x 1 3 }"),
                        "Invalid flag:[x]. Improper format for int reading.");
  QB_EXPECT_INPUT_ERROR(readData("pointwise 1 2 1 { 0 0 1 -x 1 3 }"),
                        "Invalid flag:[-x]. Improper format for int reading.");
  QB_EXPECT_FATAL(readData("pointwise 1 2 1"), "end of input while reading '{'");
}

TEST(SimpleDataInterpolationTest, OversizedDataStopsBeforeItAllocates) {
  // The limit applies to the product of the sizes and the component count: 2000 * 2000 * 1 is
  // 4000000. A size of 0 counts as 1 in that product, so 0, 2000 and 1000 still give 2000000.
  QB_EXPECT_FATAL(readData("pointwise 1 2000000000 1 { }"),
                  "function data has 2000000000 values, more than 1000000\n");
  QB_EXPECT_FATAL(readData("pointwise 2 2000 2000 1 { }"),
                  "function data has 4000000 values, more than 1000000\n");
  QB_EXPECT_FATAL(readData("pointwise 2 0 2000 1000 { }"),
                  "function data has 2000000 values, more than 1000000\n");
  QB_EXPECT_FATAL(readData("analytical poly3 2000000000 1 2"),
                  "function data has 2000000000 coefficients, more than 1000000\n");
}

TEST(SimpleDataInterpolationTest, ReadFailures) {
  QB_EXPECT_INPUT_ERROR(readData("pointwise 3 2 2 2 1 { }"), "function dimension not valid.");
  QB_EXPECT_INPUT_ERROR(readData("pointwise 1 2 1 ( 0 0 1 }"),
                        "function input data must begin with '{' character.");
  // Indices start at 0, so 2 is already past a size of 2; the next case has a negative second
  // index.
  QB_EXPECT_INPUT_ERROR(readData("pointwise 1 2 1 { 2 0 1 }"), "Index out of range.");
  QB_EXPECT_INPUT_ERROR(readData("pointwise 2 2 2 1 { 0 0 -1 0 1 }"), "Index out of range.");
  QB_EXPECT_FATAL(readData("pointwise 1 2 1 { 0 0 1 1 1 3"),
                  "end of input before '}' of the function data");
  // The brace inside the comment does not close the block, so the input still ends too early.
  QB_EXPECT_FATAL(readData("pointwise 1 2 1 { 0 0 1 1 1 3 # } in a comment\n"),
                  "end of input before '}' of the function data");
  // The second entry has its index and coordinate but no value, unlike the cases above, where the
  // entries are complete and only the brace is absent.
  QB_EXPECT_FATAL(readData("pointwise 1 2 1 { 0 0 1 1 1"),
                  "end of input while reading a function value");
  QB_EXPECT_FATAL(readData("analytical poly3 4 1 2"), "end of input while reading a function coefficient");
  QB_EXPECT_FATAL(readData("pointwise 1 -2 1 { }"),
                  "function sizes and component count must be nonnegative");
  QB_EXPECT_INPUT_ERROR(readData("fog"), "Invalid ");
}

TEST(SimpleDataInterpolationTest, UnknownModeLeavesTheRecordUnchanged) {
  SimpleDataInterpolation data = readData(kThreePoints);
  // An unknown mode such as tabulated is no error, unlike fog above. Only that word is consumed:
  // the old table stays in place and the stream is still good, with 1 as the next word.
  std::istringstream in("tabulated 1 2 3");
  in >> data;
  EXPECT_DOUBLE_EQ(2.0, eval1(data, 0.5));
  std::string next;
  in >> next;
  EXPECT_EQ("1", next);
}

TEST(SimpleDataInterpolationTest, RecordIsReadFromANamedFile) {
  qbtest::writeFile("cdf.txt", std::string("# cumulative distribution\n") + kThreePoints + "\n");
  // The file keyword may follow blanks and ignores letter case. The named file holds a complete
  // record, and a comment may come before it.
  const SimpleDataInterpolation data = readData("  File cdf.txt");
  EXPECT_DOUBLE_EQ(4.0, eval1(data, 1.5));
  QB_EXPECT_INPUT_ERROR(readData("file missing.txt"),
                        "data input file:(missing.txt) not accessible for reading.");
  // A file that names itself would recurse without end, so the reader stops at a nesting limit.
  qbtest::writeFile("self.txt", "file self.txt\n");
  QB_EXPECT_FATAL(readData("file self.txt"), "function data files nest too deeply at self.txt");
}

TEST(SimpleDataInterpolationTest, IndexChecks) {
  SimpleDataInterpolation data;
  // A second size of 1 gives a single coordinate list, although a table read with two inputs keeps
  // its second list even at size 1. The values are still indexed by both inputs and the component.
  data.allocate(2, 1, 2);
  EXPECT_EQ(1u, data.grid.size());
  EXPECT_EQ(2, data.numComponents());
  data.valueRef(1, 0, 1) = 3.0;
  EXPECT_EQ(3.0, data.values[1][0][1]);
  QB_EXPECT_INPUT_ERROR(data.valueRef(2, 0, 0), "Index out of range.");
  QB_EXPECT_INPUT_ERROR(data.valueRef(0, 1, 0), "Index out of range.");
  QB_EXPECT_INPUT_ERROR(data.valueRef(0, 0, 2), "Index out of range.");
  // A negative grid index is refused, although a negative component is taken as 0.
  QB_EXPECT_INPUT_ERROR(data.valueRef(-1, 0, 0), "Index out of range.");
  SimpleDataInterpolation empty;
  // An empty record reports two zero sizes and replaces what the vector held. It has no grid point
  // to take a component count from, so numComponents fails.
  std::vector<int> sizes = {7, 7, 7};
  empty.getSizes(sizes);
  EXPECT_EQ((std::vector<int>{0, 0}), sizes);
  QB_EXPECT_INPUT_ERROR(empty.numComponents(), "Index out of range.");
  data.allocate(3, 4, 1);
  EXPECT_EQ(2u, data.grid.size());
  EXPECT_EQ(4, data.getSize(1));
}

TEST(SimpleDataInterpolationTest, GridPointWithoutComponentsIsRefused) {
  // A component count of 0 is accepted while reading. The failure comes only when a value is
  // needed.
  const SimpleDataInterpolation data = readData("pointwise 1 2 0 { 0 0 1 1 1 2 }");
  QB_EXPECT_INPUT_ERROR(eval1(data, 0.5),
                        "components not properly defined at all function input values.");
  QB_EXPECT_INPUT_ERROR(data.inverse(0.5),
                        "components not properly defined at all function input values.");
}

// ---- STLVector and innerProduct ----------------------------------------------------------------

TEST(STLVectorTest, ConstructionCopyAndAssignment) {
  // The first argument is the fill value and the second the length; a negative length gives an
  // empty vector. Assignment takes over the length of the right-hand side, here from 7 down to 2.
  STLVector a(2.5, 3);
  EXPECT_EQ((std::vector<double>{2.5, 2.5, 2.5}), a.values);
  EXPECT_TRUE(a.flag);
  STLVector b(a);
  EXPECT_EQ(a.values, b.values);
  STLVector c(1.0, 7);
  c = STLVector(-1.0, 2);
  EXPECT_EQ((std::vector<double>{-1.0, -1.0}), c.values);
  EXPECT_TRUE(STLVector(1.0, -2).values.empty());
}

TEST(InnerProductTest, SumsProductsAndRefusesMismatchedLengths) {
  EXPECT_EQ(0.0, innerProduct({}, {}));
  // 1 * 4 + 2 * 5 + 3 * 6 = 32. Two empty vectors are a valid pair and give 0.
  EXPECT_EQ(32.0, innerProduct({1, 2, 3}, {4, 5, 6}));
  EXPECT_EQ(-1.5, innerProduct({0.5}, {-3}));
  QB_EXPECT_INPUT_ERROR(innerProduct({1, 2}, {1}),
                        "dimensions mismatch. A and B must be of same length to compute inner "
                        "product.");
}

} // namespace
