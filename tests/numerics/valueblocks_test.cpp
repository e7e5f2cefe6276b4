/*
 * These tests check the value lists used for instants and extrusion, from text input to lookup.
 * Block text goes through readValsBlock, each entry expands its range, and the block joins the
 * results and tracks the smallest spacing. Later cases run the operations on such a list: the
 * order check, insertion and tolerant lookup. The extrusion line and the refined point list are
 * filled directly through their fields, and the extrusion line grows across successive calls.
 * Faulty input is tested by the text of the stop it causes.
 */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phyauxiliaryclasses.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

const double kPi = 3.141592653589793;

ValsBlock readBlock(const std::string& text) {
  std::istringstream in(text);
  ValsBlock block;
  readValsBlock(in, block);
  return block;
}

// The size check returns from this helper only, which keeps the indexing below in range while the
// calling test goes on. The tolerance is absolute.
void expectValues(const std::vector<double>& expected, const std::vector<double>& got) {
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i], got[i], 1e-12) << i;
}

TEST(ValsBlockRead, SingleNumberEntryWithDefaultCount) {
  const ValsBlock block = readBlock("{ vals { 2.5 } }");
  ASSERT_EQ(1u, block.entries.size());
  expectValues({2.5}, block.vals);
  // A lone value has no neighbour, so the value itself stands in for the spacing. The insertion
  // test expects 4 for a lone -4, a magnitude.
  EXPECT_DOUBLE_EQ(2.5, block.minSpacing);
}

// The newline in the text ends the # comment; without it the rest of the block would belong to the
// comment. A count means intervals, so nu 2 over 0 to 1 gives three values.
TEST(ValsBlockRead, RangesKeepEntryOrderAndScaleByPi) {
  const ValsBlock block = readBlock(
      "{ 2 # two entries\n vals { start 0 end 1 step 0.25 } { st 0 en 1 nu 2 } pi }");
  std::vector<double> expected = {0, 0.25, 0.5, 0.75, 1, 0, 0.5, 1};
  for (double& v : expected) v *= kPi;
  expectValues(expected, block.vals);
  // The fall from 1 back to 0 between the entries does not count as a spacing of -1; the smallest
  // step 0.25 wins and is scaled like the values.
  EXPECT_NEAR(0.25 * kPi, block.minSpacing, 1e-12);
  // The entries keep their own unscaled values.
  expectValues({0, 0.5, 1}, block.entries[1].vals);
}

TEST(ValsBlockRead, CountGivenByKeywordAndStepThatDoesNotDivideTheRange) {
  const ValsBlock block = readBlock("{ num 1 val { val 0 end 1 step 0.3 } }");
  // Three steps of 0.3 fit into the range, so the list ends at 0.9 and the end value 1 is not
  // added. The interval count 3 is written back to the entry.
  expectValues({0, 0.3, 0.6, 0.9}, block.vals);
  EXPECT_EQ(3, block.entries[0].num);
}

// Messages are compared whole, including the trailing newline of the two number-format ones. The
// range 0 to -1 with step 0.3 is rejected because the step points away from the end.
TEST(ValsBlockRead, MalformedInputStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "read should start with {"},
      {"vals", "read should start with {"},
      {"{ vals 2.5 }", "read should start with {"},
      {"{ vals { 2.5 3 } }", "Number is read"},
      {"{ colour }", "invalid option"},
      {"{ vals { start 0 colour 1 } }", "invalid option"},
      {"{ num x }", "invalid file format for reading integer\n"},
      {"{ vals { step x } }", "invalid file format for reading double\n"},
      {"{ vals { start 0 end -1 step 0.3 } }", "num must be greater than 1"},
      {"{ vals { start 0 end 1 num 0 } }", "num must be greater than 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readBlock(c.text); })) << c.text;
  }
}

TEST(ValsBlockRead, UnknownWordIsFatalWithCrashReport) {
  QB_EXPECT_FATAL(readBlock("{ vals { 1 } colour }"), "invalid option");
}

TEST(ValsBlockRead, EndOfInputInsideTheBlockStops) {
  // Only the fact of a stop is checked, not its wording: the entry is closed here, but the block
  // is not.
  EXPECT_NE("(no stop)", qbtest::stopMessageOf([] { readBlock("{ vals { 1 }"); }));
}

TEST(ValsBlockEntryExpand, RangesBySteppAndByCount) {
  // With the end excluded, four intervals over 1 to 2 give step 0.25 and four values, the last
  // 1.75.
  ValsBlockEntry byCount;
  byCount.start = 1.0;
  byCount.end = 2.0;
  byCount.num = 4;
  byCount.inclusive = false;
  byCount.expand();
  expectValues({1, 1.25, 1.5, 1.75}, byCount.vals);
  EXPECT_DOUBLE_EQ(0.25, byCount.step);

  ValsBlockEntry single;
  single.start = -3.0;
  single.expand();
  expectValues({-3.0}, single.vals);
}

TEST(ValsBlockOps, AscendingCheckNamesTheFirstPairOutOfOrder) {
  ValsBlock block;
  // The equal pair 1, 1 is allowed. The first fall is from 3 to 2 at index 4, and the later fall
  // to 1 must not be the one reported.
  block.vals = {0.0, 1.0, 1.0, 3.0, 2.0, 1.0};
  const std::string message =
      qbtest::stopMessageOf([&] { block.requireAscending("output instants"); });
  EXPECT_NE(std::string::npos, message.find("output instants")) << message;
  EXPECT_NE(std::string::npos, message.find("value 4 (2) is below value 3 (3)")) << message;
  block.vals = {0.0, 1.0, 1.0, 3.0};
  EXPECT_EQ("(no stop)", qbtest::stopMessageOf([&] { block.requireAscending("x"); }));
  // Reading leaves a descending list as written.
  const ValsBlock read = readBlock("{ 2 vals { 3 } { 1 } }");
  expectValues({3, 1}, read.vals);
  QB_EXPECT_FATAL(read.requireAscending("times"),
                  "times: values must ascend, but value 1 (1) is below value 0 (3)\n");
}

TEST(ValsBlockOps, InsertKeepsOrderSkipsNearDuplicatesAndShrinksSpacing) {
  ValsBlock block = readBlock("{ vals { start 0 end 1 num 2 } }");
  EXPECT_DOUBLE_EQ(0.5, block.minSpacing);
  // A value 1e-8 from a stored one counts as already present, so the list stays at three values.
  block.insertValue(0.5 + 1e-8);
  expectValues({0, 0.5, 1}, block.vals);
  block.insertValue(0.6);
  expectValues({0, 0.5, 0.6, 1}, block.vals);
  EXPECT_NEAR(0.1, block.minSpacing, 1e-12);
  // The list is not sorted: -1 goes to the front, 2 to the back, and 0.55 splits the gap from 0.5
  // to 0.6, which halves the spacing to 0.05.
  block.insertValues({-1.0, 2.0, 0.55});
  expectValues({-1, 0, 0.5, 0.55, 0.6, 1, 2}, block.vals);
  EXPECT_NEAR(0.05, block.minSpacing, 1e-12);

  ValsBlock empty;
  empty.insertValue(-4.0);
  expectValues({-4.0}, empty.vals);
  EXPECT_DOUBLE_EQ(4.0, empty.minSpacing);
}

TEST(ValsBlockOps, LocateFindsIndicesWithToleranceAtTheEnds) {
  ValsBlock block = readBlock("{ vals { start 0 end 1 num 4 } }"); // 0 .25 .5 .75 1
  struct Case {
    double t0, t1, tolFactor;
    bool found;
    int iStart, iEnd;
  };
  // iStart is the first value at or after t0 and iEnd the last at or before t1. For 0.3 to 0.4
  // these are 2 and 1, a crossed pair that means nothing was found; with no value after t0, iStart
  // is -1.
  const Case cases[] = {
      {0.3, 0.8, 0.0, true, 2, 3},
      {-5, 0.5, 0.0, true, 0, 2},
      {0.25, 0.25, 0.0, true, 1, 1},
      {0.3, 0.4, 0.0, false, 2, 1},
      {1.5, 2.0, 0.0, false, -1, -1},
      // Within tol of the first value counts from 0; t1 just below a value reaches it.
      {0.01, 0.74, 0.1, true, 0, 3},
      // No tolerance at t0 beyond the first value.
      {0.26, 1.0, 0.1, true, 2, 4},
  };
  for (const Case& c : cases) {
    // No case expects 7, so an output that locate leaves unwritten shows up.
    int iStart = 7, iEnd = 7;
    EXPECT_EQ(c.found, block.locate(c.t0, c.t1, iStart, iEnd, c.tolFactor)) << c.t0;
    EXPECT_EQ(c.iStart, iStart) << c.t0;
    if (c.iStart >= 0) {
      EXPECT_EQ(c.iEnd, iEnd) << c.t0;
    }
  }
  EXPECT_DOUBLE_EQ(1.0, block.getFinalValue());
  QB_EXPECT_FATAL(ValsBlock().getFinalValue(), "Cannot compute final value");
}

// An interval excludes its lower end, except when it starts the empty line, so the shared value 1
// comes back once. The index includes the offset: 1.5 is stored at position 3 and reported as 13.
TEST(ExtrusionValueLineTest, AdjacentIntervalsReturnEachValueOnce) {
  ExtrusionValueLine line;
  line.step = 0.5;
  line.tol = 1e-9;
  line.offset = 10;
  std::vector<double> out;
  int iStart = 0;
  ASSERT_TRUE(line.selectRange(iStart, out, 0.0, 1.0));
  EXPECT_EQ(10, iStart);
  expectValues({0, 0.5, 1}, out);
  ASSERT_TRUE(line.selectRange(iStart, out, 1.0, 2.0));
  EXPECT_EQ(13, iStart);
  expectValues({1.5, 2}, out);
  // Already grown: an inner interval takes the stored values only.
  ASSERT_TRUE(line.selectRange(iStart, out, 0.5, 1.5));
  EXPECT_EQ(12, iStart);
  expectValues({1, 1.5}, out);
  // Nothing strictly inside (0.6, 0.9].
  EXPECT_FALSE(line.selectRange(iStart, out, 0.6, 0.9));
  EXPECT_EQ(-1, iStart);
  EXPECT_EQ(5u, line.vals.size());
}

TEST(ExtrusionValueLineTest, StepModesChooseTheGrowthStep) {
  // Mode 1 takes 0.25 as the step itself, while mode 2 multiplies the line's step, 0.5 times 0.5.
  // Both therefore grow by 0.25.
  for (const auto& c : {std::make_pair(1, 0.25), std::make_pair(2, 0.5)}) {
    ExtrusionValueLine line;
    line.step = 0.5;
    line.tol = 1e-9;
    std::vector<double> out;
    int iStart = 0;
    ASSERT_TRUE(line.selectRange(iStart, out, 0.0, 0.5, c.first, c.second));
    expectValues({0, 0.25, 0.5}, out);
  }
}

TEST(ExtrusionValueLineTest, FaultsStop) {
  ExtrusionValueLine line;
  line.step = 0.5;
  line.tol = 1e-9;
  line.vals = {1.0, 1.5};
  std::vector<double> out;
  int iStart = 0;
  EXPECT_NE(std::string::npos,
            qbtest::stopMessageOf([&] { line.selectRange(iStart, out, 0.5, 1.0); })
                .find("value smaller than the min value"));
  EXPECT_EQ("minV larger than largest value in the list",
            qbtest::stopMessageOf([&] { line.selectRange(iStart, out, 3.0, 2.0); }));
  ExtrusionValueLine stalled;
  // The step keeps its default here; growing by a step that is not positive would never reach the
  // upper end.
  stalled.tol = 1e-9;
  QB_EXPECT_FATAL(stalled.selectRange(iStart, out, 0.0, 1.0),
                  "a value line cannot grow: its step is not positive\n");
}

TEST(RefinedPointListTest, DividesEachIntervalAndKeepsSmallestPart) {
  RefinedPointList grid;
  grid.points = {-1.0};
  // Each interval is cut in two and the parts are appended after the existing -1. The smallest
  // part is 0.5 / 2 = 0.25, and the second argument scales it into scaledStep.
  grid.refine({0.0, 1.0, 1.5}, 1e-6, 2);
  expectValues({-1.0, 0, 0.5, 1.0, 1.25, 1.5}, grid.points);
  EXPECT_DOUBLE_EQ(0.25, grid.minStep);
  EXPECT_DOUBLE_EQ(0.25e-6, grid.scaledStep);
  // With true the number multiplies minStep, 4 times 0.25; with false it is taken as it is.
  grid.setScaledStep(4.0, true);
  EXPECT_DOUBLE_EQ(1.0, grid.scaledStep);
  grid.setScaledStep(4.0, false);
  EXPECT_DOUBLE_EQ(4.0, grid.scaledStep);
  QB_EXPECT_FATAL(grid.refine({1.0}, 1.0, 1),
                  "Need to update the function as at least two end points are required");
}

TEST(TimeSeriesValsTest, PrintedForm) {
  TimeSeriesVals series;
  series.startShift = 3;
  series.vals = {1.5, -2};
  series.pes = 0.5;
  series.delta = 0.25;
  std::ostringstream out;
  out << series;
  // The index printed before each value starts at startShift, so the two values appear as 3 and 4.
  EXPECT_EQ("{ startShift\t3\tpes\t0.5\tdelta\t0.25\nvals\t( 3 -> 1.5 )\t( 4 -> -2 )\n}\n", out.str());
}

} // namespace
