/*
 * Checks the two halves of the radiative-transfer sources: reading them from text, and sharing
 * their strength among the elements whose angular boxes they overlap. The reader fills a list of
 * sources with an intensity, a location and angle ranges, and leaves their cells empty. The
 * distribution then fills those cells and adds up a strength per cell id, so it needs the ranges
 * to be complete first. Its tests build sources and boxes directly instead of going through the
 * reader.
 */
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/rte/rtesources.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Starts from three default sources, so that a caller can tell a replaced list from one left as it
// was. With rest given, it also returns the next word of the stream, which shows where the reader
// stopped.
std::vector<RTESource> read(const std::string& text, std::string* rest = nullptr) {
  std::istringstream in(text);
  std::vector<RTESource> sources(3);  // what a file replaces or keeps
  readRTESources(in, sources);
  if (rest != nullptr) in >> *rest;
  return sources;
}

TEST(RTESourcesTest, ReadsTheSourcesOfAFile) {
  std::string rest;
  const std::vector<RTESource> s = read(
      "{\n"
      "  # two sources\n"
      "  source sz 2\n"
      "    intensity 2.5 loc space_size 1 0.0 angle_size 1 0.2 0.4\n"
      "    intensity -1e-3 loc space_size 2 1.5 -2 angle_size 2 0.3 0.3 0.1 0.1000005\n"
      "}\nafter",
      &rest);
  // The reader stops right behind the closing brace and leaves the following text to its caller.
  EXPECT_EQ("after", rest);
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(2.5, s[0].intensity);
  EXPECT_EQ(std::vector<double>{0.0}, s[0].loc);
  ASSERT_EQ(1u, s[0].angleRanges.size());
  EXPECT_EQ(0.2, s[0].angleRanges[0].lo);
  EXPECT_EQ(0.4, s[0].angleRanges[0].hi);
  EXPECT_TRUE(s[0].angleRanges[0].extended);
  EXPECT_TRUE(s[0].cells.empty());
  EXPECT_EQ(-1e-3, s[1].intensity);
  EXPECT_EQ((std::vector<double>{1.5, -2.0}), s[1].loc);
  ASSERT_EQ(2u, s[1].angleRanges.size());
  // Narrower than 1e-6: points.
  EXPECT_FALSE(s[1].angleRanges[0].extended);
  // The width is 0.1000005 - 0.1 = 5e-7, so the range counts as a point although its ends differ.
  EXPECT_FALSE(s[1].angleRanges[1].extended);
}

TEST(RTESourcesTest, BracesOnlyAndEmptyBlocks) {
  // Without a source block the three initial sources stay; a block of size 0 does replace them,
  // with an empty list.
  EXPECT_EQ(3u, read("{ }").size());
  EXPECT_TRUE(read("{ source sz 0 }").empty());
  // A later block replaces an earlier one.
  const std::vector<RTESource> s = read(
      "{ source sz 2 intensity 1 loc space_size 0 angle_size 0 intensity 2 loc space_size 0 "
      "angle_size 0 source sz 1 intensity 3 loc space_size 0 angle_size 0 }");
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(3.0, s[0].intensity);
}

// A word that is no key between blocks is skipped, with a line that names it and the file.
TEST(RTESourcesTest, UnknownWordsAreSkippedWithANote) {
  // The note goes to stderr, so the capture has to start before the file is read.
  testing::internal::CaptureStderr();
  const std::vector<RTESource> s =
      read("{ strength source sz 1 intensity 4 loc space_size 0 angle_size 1 0 1 }");
  const std::string note = testing::internal::GetCapturedStderr();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(4.0, s[0].intensity);
  EXPECT_NE(std::string::npos, note.find("strength")) << note;
  EXPECT_NE(std::string::npos, note.find("RTE source file")) << note;
}

TEST(RTESourcesTest, MalformedFilesStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Text that ends too early is reported as a failed read of a double, even where a keyword was
  // due, while a wrong word in place of a keyword gives the format message. A negative count is
  // refused like a word that is no integer. The last case holds no source at all and still reports
  // the limit, so the count is checked before the first source is read.
  const Case cases[] = {
      {"source sz 1 }", "istream should start with {"},
      {"", "invalid file format for reading double\n"},
      {"{ source", "invalid file format for reading double\n"},
      {"{ source size 1 }", "Wrong format of RTE source\n"},
      {"{ source sz x }", "invalid file format for reading integer\n"},
      {"{ source sz -1 }", "invalid file format for reading integer\n"},
      {"{ source sz 1 loc }", "Wrong format of RTE source\n"},
      {"{ source sz 1 intensity high }", "invalid file format for reading double\n"},
      {"{ source sz 1 intensity 1 space_size 0 }", "Wrong format of RTE source\n"},
      {"{ source sz 1 intensity 1 loc angle_size 0 }", "Wrong format of RTE source\n"},
      {"{ source sz 1 intensity 1 loc space_size 2 0.5 }", "invalid file format for reading double\n"},
      {"{ source sz 1 intensity 1 loc space_size 0 }", "Wrong format of RTE source\n"},
      {"{ source sz 1 intensity 1 loc space_size 0 angle_size 1 0.2 }",
       "invalid file format for reading double\n"},
      {"{ source sz 2 intensity 1 loc space_size 0 angle_size 0 }", "Wrong format of RTE source\n"},
      {"{ source sz 1 intensity 1 loc space_size 0 angle_size 0", "invalid file format for reading double\n"},
      {"{ source sz 99999999 }", "the RTE source file has 99999999 sources, more than 1000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(read(c.text), c.message);
  }
}

TEST(RTESourcesTest, ExactSolutionFile) {
  // The reader takes the letter, the name and the number and leaves the next word in the stream.
  std::istringstream in("I  u 221 next");
  readRTEExactSolution(in);
  std::string next;
  in >> next;
  EXPECT_EQ("next", next);
  std::istringstream wrong("J u 221");
  QB_EXPECT_FATAL(readRTEExactSolution(wrong), "istream should start with 'I'");
  std::istringstream shortText("I u");
  QB_EXPECT_FATAL(readRTEExactSolution(shortText), "invalid file format for reading double\n");
  std::istringstream empty("");
  QB_EXPECT_FATAL(readRTEExactSolution(empty), "invalid file format for reading double\n");
}

} // namespace

namespace {

// Elements stand for themselves by address only: the distribution never reads them.
PhyElementBase* elementTag(int i) { return reinterpret_cast<PhyElementBase*>(0x1000 + 16 * i); }

// Builds an element box with one entry of lo and hi per angular coordinate. The large cell id
// would collide or be missed if it were cut to 32 bits on its way into the strength map.
RTEElementBox boxOf(int i, std::vector<double> lo, std::vector<double> hi, double measure) {
  RTEElementBox box;
  box.element = elementTag(i);
  box.cellId = (std::int64_t{1} << 40) + i;  // beyond 32 bits
  box.lo = std::move(lo);
  box.hi = std::move(hi);
  box.measure = measure;
  return box;
}

RTESource sourceOf(double intensity, std::vector<std::pair<double, double>> ranges) {
  RTESource s;
  s.intensity = intensity;
  for (const auto& r : ranges) {
    RTEAngleRange a;
    a.lo = r.first;
    a.hi = r.second;
    // The distribution relies on this flag to tell a point from a range with a width, so it is set
    // here by the tolerance; the reader is not involved.
    a.extended = std::fabs(r.second - r.first) >= kRTERangeTolerance;
    s.angleRanges.push_back(a);
  }
  return s;
}

}  // namespace

TEST(RTESourceDistribution, OverlapFractionsAtTheirEdges) {
  struct Row {
    const char* what;
    std::pair<double, double> range;
    double lo, hi;
    double fraction;  // 0: nothing recorded
  };
  // A point counts fully when it lies in the element's interval widened by the tolerance: 5e-7
  // outside is still in, 2e-6 is not. An extended range counts by its covered part: 0.2 to 0.4
  // against 0.3 to 0.5 shares 0.1 of 0.2, which gives 0.5.
  const Row rows[] = {
      {"point inside", {0.4, 0.4}, 0.3, 0.5, 1.0},
      {"point within the tolerance below", {0.3, 0.3}, 0.3 - 5e-7, 0.5, 1.0},
      {"point within the tolerance above", {0.5, 0.5}, 0.3, 0.5, 1.0},
      {"point just outside", {0.3, 0.3}, 0.3 + 2e-6, 0.5, 0.0},
      {"half of the range", {0.2, 0.4}, 0.3, 0.5, 0.5},
      {"touching only", {0.2, 0.4}, 0.4, 0.6, 0.0},
      {"a sliver below 1e-6", {0.2, 0.4}, 0.4 - 1e-7, 0.6, 0.0},
      {"the whole range", {0.2, 0.4}, 0.0, 1.0, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RTESourceList list;
    list.sources.push_back(sourceOf(2.0, {row.range}));
    distributeRTESourcesOver(list, {boxOf(0, {row.lo}, {row.hi}, 0.25)});
    const std::vector<RTECellShare>& cells = list.sources[0].cells;
    if (row.fraction == 0.0) {
      EXPECT_TRUE(cells.empty());
      EXPECT_TRUE(list.cellStrength.empty());
      continue;
    }
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_NEAR(cells[0].fraction, row.fraction, 1e-12);
    // A single element takes the whole strength: intensity times the width of an extended range.
    const double width = row.range.second - row.range.first;
    // A point range enters with the factor 1, as its zero width would wipe out the source: the
    // strength is 2 for a point and 2 * 0.2 = 0.4 for the range from 0.2 to 0.4.
    const double strength = 2.0 * (width >= kRTERangeTolerance ? width : 1.0);
    EXPECT_NEAR(cells[0].weight, strength, 1e-12);
    EXPECT_NEAR(list.cellStrength.at((std::int64_t{1} << 40)), strength, 1e-12);
  }
}

TEST(RTESourceDistribution, WeightsSumToTheStrengthAndRepeatedPassesAgree) {
  RTESourceList list;
  list.sources.push_back(sourceOf(3.0, {{0.1, 0.7}}));
  // Overlaps 0.2 of 0.6, 0.3 of 0.6 (measure 2), 0.1 of 0.6 and none.
  const std::vector<RTEElementBox> boxes = {boxOf(0, {0.0}, {0.3}, 1.0), boxOf(1, {0.3}, {0.6}, 2.0),
                                            boxOf(2, {0.6}, {0.9}, 1.0), boxOf(3, {0.9}, {1.2}, 1.0)};
  // Later passes over the same elements must replace their shares. If they added to them, the
  // second pass would leave six cells and a sum of 3.6 in place of three cells and 1.8.
  for (int pass = 0; pass < 3; ++pass) {
    distributeRTESourcesOver(list, boxes);
    ASSERT_EQ(list.sources[0].cells.size(), 3u) << pass;
    double sum = 0.0;
    for (const auto& entry : list.cellStrength) sum += entry.second;
    EXPECT_NEAR(sum, 3.0 * 0.6, 1e-12) << pass;
    // In proportion to fraction times measure: 1/3 * 1, 1/2 * 2, 1/6 * 1 of 3/2.
    const double total = 1.0 / 3.0 + 1.0 + 1.0 / 6.0;
    // The total is 1.5, so this element gets 1.8 / 1.5 = 1.2 and the next one 0.2; the first takes
    // the remaining 0.4.
    EXPECT_NEAR(list.cellStrength.at(boxes[1].cellId), 1.8 * 1.0 / total, 1e-12) << pass;
    EXPECT_NEAR(list.cellStrength.at(boxes[2].cellId), 1.8 * (1.0 / 6.0) / total, 1e-12) << pass;
  }
  // Another patch's elements keep their shares and strengths.
  const std::vector<RTEElementBox> other = {boxOf(7, {0.5}, {0.7}, 1.0)};
  // Each call normalizes over the elements it is given. This one is alone in its call and
  // therefore takes the full 1.8, whatever the earlier elements hold.
  distributeRTESourcesOver(list, other);
  EXPECT_EQ(list.sources[0].cells.size(), 4u);
  EXPECT_NEAR(list.cellStrength.at(other[0].cellId), 1.8, 1e-12);
  EXPECT_EQ(list.cellStrength.count(boxes[1].cellId), 1u);
}

TEST(RTESourceDistribution, SeveralRangesMultiplyTheirWidthsOnce) {
  RTESourceList list;
  list.sources.push_back(sourceOf(2.0, {{0.0, 0.5}, {1.0, 1.0}, {0.0, 0.2}}));
  distributeRTESourcesOver(list, {boxOf(0, {0.0, 0.9, 0.0}, {0.25, 1.1, 0.1}, 1.0)});
  ASSERT_EQ(list.sources[0].cells.size(), 1u);
  // The first and third ranges are each half covered and the point counts as 1, which gives 0.25.
  // The weight below does not shrink with it, because a single element's share of the total is 1:
  // 2 * 0.5 * 0.2 = 0.2.
  EXPECT_NEAR(list.sources[0].cells[0].fraction, 0.5 * 0.5, 1e-12);
  EXPECT_NEAR(list.sources[0].cells[0].weight, 2.0 * 0.5 * 0.2, 1e-12);
}

TEST(RTESourceDistribution, Stops) {
  RTESourceList list;
  list.sources.push_back(sourceOf(1.0, {{0.1, 0.2}}));
  RTEElementBox twoCells = boxOf(0, {0.0}, {1.0}, 1.0);
  twoCells.numInteriorCells = 2;
  QB_EXPECT_FATAL(distributeRTESourcesOver(list, {twoCells}),
                  "(numInterior != 1) generalize implementation for multi-cell elements\n");
  QB_EXPECT_FATAL(distributeRTESourcesOver(list, {boxOf(0, {0.0, 0.0}, {1.0, 1.0}, 1.0)}),
                  "an RTE source has 1 angle ranges for 2 angular coordinates\n");
  // The ranges do overlap here, but with measure 0 the total to divide by would be 0.
  QB_EXPECT_FATAL(distributeRTESourcesOver(list, {boxOf(0, {0.0}, {1.0}, 0.0)}),
                  "the elements an RTE source overlaps have no measure\n");
  // Without sources nothing is asked of the elements.
  RTESourceList empty;
  // The same two-cell element stopped the call above, so an empty source list has to return before
  // the elements are checked.
  distributeRTESourcesOver(empty, {twoCells});
  EXPECT_TRUE(empty.cellStrength.empty());
}
