/*
 * Checks how a coordinate manager divides a coordinate vector into parts, with space as part 0 and
 * time, if present, as the part after it. The manager must be given its shape by setUp before its
 * parts mean anything; derivative requests, splitting, normal frames and extrusion layers then all
 * work from that layout. Some tests also publish a manager through a global pointer, from which
 * the coordinate facts are derived. Those tests hand in a local object, so they set the pointer
 * back to null before it goes out of scope.
 */
#include "config/coordmanager.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/ptcoords.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

VECTOR vec(std::initializer_list<double> values) {
  VECTOR v(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

// A frame row has three entries whatever the space dimension. The failed ASSERT leaves only this
// helper, not the calling test. By the time the message is built, i has already been advanced, so
// i - 1 names the entry just compared.
void expectRow(const VECTOR& row, std::initializer_list<double> expected, const std::string& what) {
  ASSERT_EQ(row.extent(0), 3) << what;
  int i = 0;
  for (double x : expected) EXPECT_NEAR(row(i++), x, 1e-14) << what << " entry " << i - 1;
}

// Reads exactly three entries of each vector, which fits the rows of a frame but not a shorter
// coordinate vector.
double dot(const VECTOR& a, const VECTOR& b) {
  double s = 0;
  for (int i = 0; i < 3; ++i) s += a(i) * b(i);
  return s;
}

// Time takes one coordinate after the space ones, hence space + 1 in total: spaceTime(2) has space
// at indices 0 and 1 and time at index 2.
CoordManager spaceTime(int space) {
  CoordManager m;
  m.setUp(true, space + 1, space);
  return m;
}

} // namespace

// Before setUp there are zero parts, and -1 stands for an index or dimension that is not set yet.
TEST(CoordManagerTest, FreshManager) {
  const CoordManager m;
  EXPECT_EQ(m.numParts, 0);
  EXPECT_EQ(m.spaceIndex, -1);
  EXPECT_EQ(m.timeIndex, -1);
  EXPECT_EQ(m.spaceDim, -1);
  EXPECT_EQ(m.spaceDimMin, -1);
  EXPECT_EQ(m.spaceDimMax, -1);
  EXPECT_EQ(m.tolerance, 1e-6);
  EXPECT_FALSE(m.hasExtrusion());
  EXPECT_TRUE(m.defaultDerivSets.empty());
}

TEST(CoordManagerTest, SpaceTimeSetUp) {
  const CoordManager m = spaceTime(3);
  ASSERT_EQ(m.numParts, 2);
  EXPECT_EQ(m.parts[0].indices, std::vector<int>({0, 1, 2}));
  EXPECT_EQ(m.parts[1].indices, std::vector<int>({3}));
  EXPECT_FALSE(m.parts[0].scalar);
  EXPECT_TRUE(m.parts[1].scalar);
  EXPECT_EQ(m.spaceIndex, 0);
  EXPECT_EQ(m.timeIndex, 1);
  EXPECT_EQ(m.fullDim, 4);
  EXPECT_EQ(m.spaceDim, 3);
  EXPECT_EQ(m.maxIndex, 3);
  // The full dimension less the space dimension, 4 - 3 = 1, which is the time coordinate.
  EXPECT_EQ(m.getNonSpaceDim(), 1);
  EXPECT_EQ(m.timePartCounts[0], 1);
  EXPECT_EQ(m.derivedIndices[0], 0); // one time part plus the offset -1
  ASSERT_EQ(m.defaultDerivSets.size(), 7u);

  // Level by level (parts: space 0, time 1): what each set asks for.
  struct Case {
    // The highest derivative order, -1 when not even the value is wanted, followed by whether the
    // value is wanted. The vectors below hold one flag per part and one flag per pair of parts.
    int order, value;
    std::vector<int> first;
    std::vector<std::vector<int>> second;
  } cases[] = {
      {-1, 0, {0, 0}, {{0, 0}, {0, 0}}}, {0, 1, {0, 0}, {{0, 0}, {0, 0}}},
      {1, 1, {0, 1}, {{0, 0}, {0, 0}}},  {1, 1, {1, 1}, {{0, 0}, {0, 0}}},
      {2, 1, {1, 1}, {{0, 0}, {0, 1}}},  {2, 1, {1, 1}, {{0, 1}, {1, 1}}},
      {2, 1, {1, 1}, {{1, 1}, {1, 1}}},
  };
  // Each level keeps the requests of the one before and adds to them: the value, then the first
  // time and first space derivatives, then the second derivatives in time, mixed, and in space.
  // Level 4, for example, sets only the entry [1][1] of the second derivatives, which is time with
  // time.
  for (int level = 0; level < 7; ++level) {
    const DerivOrderFlags& f = m.defaultDerivSets[level];
    EXPECT_EQ(f.computeDerOrderMax, cases[level].order) << level;
    EXPECT_EQ(f.computeH, cases[level].value) << level;
    EXPECT_EQ(f.computeDH, cases[level].first) << level;
    EXPECT_EQ(f.computeD2H, cases[level].second) << level;
  }
}

TEST(CoordManagerTest, SpaceOnlySetUp) {
  CoordManager m;
  // With no time and -1 for the space dimension, all three coordinates go to the single space
  // part.
  m.setUp(false, 3, -1);
  ASSERT_EQ(m.numParts, 1);
  EXPECT_EQ(m.parts[0].indices, std::vector<int>({0, 1, 2}));
  EXPECT_EQ(m.timeIndex, -1);
  EXPECT_FALSE(m.hasTime);
  EXPECT_EQ(m.fullDim, 3);
  EXPECT_EQ(m.maxIndex, 2);
  EXPECT_EQ(m.getNonSpaceDim(), 0);
  // Without time only two sets are prepared, against seven with it, so code that indexes this list
  // must not assume seven entries.
  ASSERT_EQ(m.defaultDerivSets.size(), 2u);
  EXPECT_EQ(m.defaultDerivSets[1].computeH, 1);
  EXPECT_EQ(m.defaultDerivSets[1].computeDH, std::vector<int>({0}));

  // Without a time part the time levels ask for space derivatives only.
  DerivOrderFlags f;
  // Level 6 is still a valid request although only two default sets exist, so it cannot be a plain
  // lookup in that list.
  m.setRequiredDerivatives(f, 6, -1);
  EXPECT_EQ(f.computeDH, std::vector<int>({1}));
  EXPECT_EQ(f.computeD2H, std::vector<std::vector<int>>({{1}}));
  EXPECT_EQ(f.computeDerOrderMax, 2);
}

TEST(CoordManagerTest, RequiredDerivativesByDirection) {
  CoordManager m = spaceTime(2);
  // The record starts with another size and with first derivatives marked, so anything left over
  // from before the call would show in the checks.
  DerivOrderFlags f(5);
  f.setAllFirst(3);
  m.setRequiredDerivatives(f, 1, -1);
  // What the record held before is not kept.
  EXPECT_EQ(f.getNumberCrds(), 2);
  EXPECT_EQ(f.computeDH, std::vector<int>({0, 0}));
  EXPECT_EQ(f.computeDerOrderMax, 0);

  // With 1 as the third argument, level 2 does not mark the first time derivative as the default
  // set of that level does. It looks to the extra part instead, and none is named yet, so only
  // order 0 remains.
  m.setRequiredDerivatives(f, 2, 1);
  EXPECT_EQ(f.computeDH, std::vector<int>({0, 0})); // no extra part
  EXPECT_EQ(f.computeDerOrderMax, 0);
  m.extraPartIndex = 0;
  // The same call now marks the first derivative of part 0, because extraPartIndex names it, and
  // the highest order rises to 1.
  m.setRequiredDerivatives(f, 2, 1);
  EXPECT_EQ(f.computeDH, std::vector<int>({1, 0}));
  EXPECT_EQ(f.computeDerOrderMax, 1);
  // Another third argument marks nothing, even though the extra part is still set.
  m.setRequiredDerivatives(f, 2, 7);
  EXPECT_EQ(f.computeDH, std::vector<int>({0, 0}));
}

TEST(CoordManagerTest, SplitsCoordinatesIntoParts) {
  const CoordManager m = spaceTime(2);
  const std::vector<double> x{1.5, -2.0, 7.0};
  // Starts with one list too many and with wrong lengths, so split has to drop the third list and
  // resize the others.
  std::vector<std::vector<double>> parts{{9.0}, {9.0}, {9.0}};
  m.split(x, parts);
  EXPECT_EQ(parts, (std::vector<std::vector<double>>{{1.5, -2.0}, {7.0}}));
  std::vector<double> time;
  m.getPart(1, x, time);
  EXPECT_EQ(time, std::vector<double>({7.0}));
  std::vector<double> maxima;
  // The maximum is taken by signed value, not by magnitude: 1.5 and -2.0 give 1.5.
  m.partMax(x, maxima);
  EXPECT_EQ(maxima, std::vector<double>({1.5, 7.0}));

  // Two entries fill the space part, but time would have to come from index 2, which the vector
  // does not have.
  QB_EXPECT_FATAL(m.split({1.0, 2.0}, parts), "coordinate vector shorter than its parts");
}

// One list of parts split in turn by runs of other shapes: each split holds exactly the parts of
// its run (space entries first, the time last), whatever lengths the list had before.
TEST(CoordManagerTest, OneListSplitInTurnByRunsOfOtherShapes) {
  const auto spaceOnly = [] {
    CoordManager m;
    m.setUp(false, 2, -1);
    return m;
  };
  // The order makes the shared list both shrink and grow: the part count goes 2, 2, 1, 2, 2 and
  // the length of the first part 3, 1, 2, 2, 3.
  const struct {
    const char* name;
    CoordManager manager;
    std::vector<double> x;
    std::vector<std::vector<double>> parts;
  } cases[] = {
      {"space 3 and time", spaceTime(3), {0.5, -1.0, 2.0, 4.0}, {{0.5, -1.0, 2.0}, {4.0}}},
      {"space 1 and time", spaceTime(1), {3.0, 6.0}, {{3.0}, {6.0}}},
      {"space 2 without time", spaceOnly(), {-7.0, 8.0}, {{-7.0, 8.0}}},
      {"space 2 and time", spaceTime(2), {1.0, 2.0, 3.0}, {{1.0, 2.0}, {3.0}}},
      {"space 3 and time again", spaceTime(3), {9.0, 8.0, 7.0, 6.0}, {{9.0, 8.0, 7.0}, {6.0}}},
  };
  // Declared outside the loop on purpose, since each case must start from what the previous one
  // left behind.
  std::vector<std::vector<double>> parts;
  for (const auto& c : cases) {
    c.manager.split(c.x, parts);
    EXPECT_EQ(parts, c.parts) << c.name;
  }
}

TEST(CoordManagerTest, CheckedSplitFillsTheCoordinateRecord) {
  const CoordManager m = spaceTime(3);
  SplitCrd crd;
  crd.Xi = {{5.0}, {5.0}, {5.0}}; // stale parts are replaced
  // Besides the parts, the record keeps the whole vector in X and is marked as computed. The
  // vector needs exactly one entry per coordinate, here 4.
  m.splitChecked(vec({0.25, -1.0, 3.0, 8.5}), crd);
  EXPECT_EQ(crd.X, std::vector<double>({0.25, -1.0, 3.0, 8.5}));
  EXPECT_EQ(crd.Xi, (std::vector<std::vector<double>>{{0.25, -1.0, 3.0}, {8.5}}));
  EXPECT_TRUE(crd.computed);

  CoordManager spaceOnly;
  spaceOnly.setUp(false, 2, -1);
  SplitCrd plane;
  spaceOnly.splitChecked(vec({4.0, -6.0}), plane);
  EXPECT_EQ(plane.Xi, (std::vector<std::vector<double>>{{4.0, -6.0}}));

  // A coordinate that still carries extra entries, or lacks its time, stops.
  for (const VECTOR& wrong : {vec({0.25, -1.0, 3.0, 8.5, 1.0}), vec({0.25, -1.0, 3.0})}) {
    // Five entries and three entries, where four are needed, both end in the same message.
    SplitCrd bad;
    QB_EXPECT_FATAL(m.splitChecked(wrong, bad),
                    "sdx may be too long because, extra x coordinates are not removed\n");
  }
}

TEST(CoordManagerTest, NormalFramesAreOrthonormalWithTheNormalFirst) {
  std::vector<VECTOR> frame;
  // Starts as true so that the false expected below must have been written by the call.
  bool sameAsGlobal = true;

  const CoordManager m3 = spaceTime(3);
  // Row 0 is the space part of the normal divided by its length, (0, 0, 2) / 2. The time entry 0.5
  // plays no part in it.
  ASSERT_TRUE(m3.computeNormalFrame(vec({0, 0, 2, 0.5}), frame, sameAsGlobal));
  EXPECT_FALSE(sameAsGlobal);
  expectRow(frame[0], {0, 0, 1}, "3-D row 0");
  expectRow(frame[1], {1, 0, 0}, "3-D row 1");
  expectRow(frame[2], {0, 1, 0}, "3-D row 2");

  // The directions include zero and negative components and very unequal sizes, so that the choice
  // of the second row is tried under different conditions.
  const std::vector<std::vector<double>> normals{
      {1, 2, 3}, {-0.3, 0.1, 0.0}, {1, 1, 1}, {0, -5, 0}, {2e-3, -7, 4}};
  for (const std::vector<double>& n : normals) {
    ASSERT_TRUE(m3.computeNormalFrame(vec({n[0], n[1], n[2], -1.0}), frame, sameAsGlobal));
    // Only the three space entries count towards the length; the -1.0 passed as time must not
    // change it.
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(frame[0](i), n[i] / len, 1e-14);
    // Checks all pairs of rows, so unit length (a equal to b) and mutual orthogonality are covered
    // together.
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) EXPECT_NEAR(dot(frame[a], frame[b]), a == b ? 1.0 : 0.0, 1e-14);
    // Right-handed: row 2 = row 0 x row 1 gives determinant +1.
    const double det = frame[0](0) * (frame[1](1) * frame[2](2) - frame[1](2) * frame[2](1)) -
                       frame[0](1) * (frame[1](0) * frame[2](2) - frame[1](2) * frame[2](0)) +
                       frame[0](2) * (frame[1](0) * frame[2](1) - frame[1](1) * frame[2](0));
    EXPECT_NEAR(det, 1.0, 1e-14);
  }

  const CoordManager m2 = spaceTime(2);
  // In two dimensions row 1 is the normal turned a quarter counterclockwise, (a, b) to (-b, a),
  // and row 2 stays the third axis. For (3, 4) the length is 5, giving (0.6, 0.8) and (-0.8, 0.6).
  ASSERT_TRUE(m2.computeNormalFrame(vec({-1, 0, 0.3}), frame, sameAsGlobal));
  expectRow(frame[0], {-1, 0, 0}, "2-D row 0");
  expectRow(frame[1], {0, -1, 0}, "2-D row 1");
  expectRow(frame[2], {0, 0, 1}, "2-D row 2");
  ASSERT_TRUE(m2.computeNormalFrame(vec({3, 4, 0}), frame, sameAsGlobal));
  expectRow(frame[0], {0.6, 0.8, 0}, "2-D tilted row 0");
  expectRow(frame[1], {-0.8, 0.6, 0}, "2-D tilted row 1");

  const CoordManager m1 = spaceTime(1);
  // In one dimension only the sign of the space entry survives, so -0.25 becomes -1, and row 1
  // follows by the same quarter turn.
  ASSERT_TRUE(m1.computeNormalFrame(vec({-0.25, 1}), frame, sameAsGlobal));
  expectRow(frame[0], {-1, 0, 0}, "1-D row 0");
  expectRow(frame[1], {0, -1, 0}, "1-D row 1");

  // A purely temporal normal has no spatial direction: false, identity frame.
  sameAsGlobal = true;
  EXPECT_FALSE(m3.computeNormalFrame(vec({0, 0, 0, 1}), frame, sameAsGlobal));
  // The flag is false even though the rows equal the global axes, so a caller has to test the
  // return value to recognise this case.
  EXPECT_FALSE(sameAsGlobal);
  expectRow(frame[0], {1, 0, 0}, "temporal row 0");
  expectRow(frame[1], {0, 1, 0}, "temporal row 1");
  expectRow(frame[2], {0, 0, 1}, "temporal row 2");
}

TEST(CoordManagerTest, NormalOfTheWrongLengthStops) {
  const CoordManager m = spaceTime(2);
  std::vector<VECTOR> frame;
  bool flag = true;
  // Four entries where two space coordinates and time make three: the frame applies the same
  // length rule as the checked split.
  QB_EXPECT_FATAL(m.computeNormalFrame(vec({1, 0, 0, 0}), frame, flag),
                  "sdx may be too long because, extra x coordinates are not removed\n");
}

TEST(CoordManagerTest, ExtrusionsWithoutLayerData) {
  CoordManager m = spaceTime(2);
  std::vector<int> indices{4};
  std::vector<double> normalized{0.5}, positions{2.0};
  // Having no records counts as success. The index and normalized lists are emptied, so earlier
  // contents do not pass for layer points.
  EXPECT_TRUE(m.computeExtrusionPoints({0, 0, 0}, {1, 1, 1}, indices, normalized, positions));
  EXPECT_TRUE(indices.empty());
  EXPECT_TRUE(normalized.empty());
  EXPECT_EQ(positions, std::vector<double>({2.0})); // left as it was

  // Records of no part are skipped and nothing is emptied.
  m.hasExtrusionRecords = 1;
  // The flag and the list are separate fields, so both are set by hand here.
  m.extrusionRecords.resize(1);
  indices = {4};
  EXPECT_TRUE(m.computeExtrusionPoints({0, 0, 0}, {1, 1, 1}, indices, normalized, positions));
  EXPECT_EQ(indices, std::vector<int>({4}));

  // A part of several coordinates needs a scalar extrusion; a flat extent stops.
  m.extrusionRecords[0].partIndex = 0;
  // Part 0 holds the two space coordinates, so it cannot be extruded with this kind.
  m.extrusionRecords[0].kind = 2;
  QB_EXPECT_FATAL(m.computeExtrusionPoints({0, 0, 0}, {1, 1, 1}, indices, normalized, positions),
                  "extrusion should be for a scalar coordinate\n");
  // Part 1 is time, a single coordinate, so the scalar check passes. Both ends have time 0.5,
  // though, and an extent of zero stops the computation.
  m.extrusionRecords[0].partIndex = 1;
  QB_EXPECT_FATAL(m.computeExtrusionPoints({0, 0, 0.5}, {1, 1, 0.5}, indices, normalized,
                                           positions),
                  "update the function, this may be a face element that makes one of the "
                  "extrusion directions inactive (that coord is constant), can comment out "
                  "continue below and comment throw here if making sure nothing is wrong with "
                  "the function\n");

  std::ostringstream a, b;
  CoordManager empty;
  // The same text goes to each stream in the list, and the enclosing brackets are printed even
  // when there are no records.
  empty.printExtrusions({&a, &b});
  EXPECT_EQ(a.str(), "[[\n\n\n]]\n\n");
  EXPECT_EQ(b.str(), a.str());
  // Records left at their defaults print one line "Empty" each.
  empty.extrusionRecords.resize(2);
  std::ostringstream c;
  empty.printExtrusions({&c});
  EXPECT_EQ(c.str(), "[[\n\nEmpty\nEmpty\n\n]]\n\n");
}

TEST(CoordManagerTest, PublishedManagerGivesTheCoordinateFacts) {
  // Depends on earlier tests having left no manager published.
  EXPECT_EQ(getCoordManager(), nullptr);
  EXPECT_FALSE(currentCoordinateFacts().hasTime);
  const CoordManager m = spaceTime(2);
  // The address itself is stored, as the next check shows, so the manager must outlive its
  // publication.
  setCoordManager(&m);
  EXPECT_EQ(getCoordManager(), &m);
  const CoordinateFacts facts = currentCoordinateFacts();
  EXPECT_TRUE(facts.hasTime);
  EXPECT_EQ(facts.spaceIndex, 0);
  EXPECT_EQ(facts.numParts, 2);
  setCoordManager(nullptr);
  EXPECT_EQ(currentCoordinateFacts().numParts, 0);
}

TEST(CoordManagerTest, ManagerPointerIsPerRun) {
  // Static so that the lambda below can name it without a capture, and so that the published
  // address stays valid after the lambda returns.
  static const CoordManager manager;
  // The first lambda changes the state and the second tells whether it is back at its initial
  // null.
  qbtest::expectStateItemsReset({
      {"coordinate manager", StateScope::PerRun, [] { setCoordManager(&manager); },
       [] { return getCoordManager() == nullptr; }},
  });
}

namespace {

TEST(ExtrusionRecordTest, GridFromExplicitValuesOrFromDividedValues) {
  CoordManager owner; // small scale value 1e-6
  ExtrusionRecord r;
  r.explicitValues = {0.0, 0.5, 2.0};
  r.divisions = 0.25;
  // Explicit values become the grid points unchanged. The minimum step is taken from divisions,
  // 0.25, not from the spacing of the points, and the scaled step is that times the tolerance
  // 1e-6.
  r.setUpGrid(owner);
  EXPECT_EQ(r.grid->points, std::vector<double>({0.0, 0.5, 2.0}));
  EXPECT_DOUBLE_EQ(0.25, r.grid->minStep);
  EXPECT_DOUBLE_EQ(0.25e-6, r.grid->scaledStep);
  // Set up again: the grid is rebuilt, not appended to.
  r.setUpGrid(owner);
  EXPECT_EQ(3u, r.grid->points.size());

  ExtrusionRecord coupled;
  coupled.kind = 5;
  coupled.values = {0.0, 1.0};
  // The small addition keeps a count just under a whole number from losing a part: 3.9999995 +
  // 1e-6 floors to 4, which gives 5 points 0.25 apart, with point 3 at 0.75. The minimum step
  // keeps the unrounded number.
  coupled.divisions = 3.9999995; // floor(divisions + 1e-6) parts
  coupled.setUpGrid(owner);
  ASSERT_EQ(5u, coupled.grid->points.size());
  EXPECT_NEAR(0.75, coupled.grid->points[3], 1e-15);
  EXPECT_DOUBLE_EQ(3.9999995, coupled.grid->minStep);

  ExtrusionRecord scaled;
  scaled.kind = 1;
  scaled.sizeFactor = 4.0;
  scaled.divisions = -0.5;
  // The step comes out as the size factor times the magnitude of the negative divisions, 4.0 * 0.5
  // = 2.0, and no points are stored.
  scaled.setUpGrid(owner);
  EXPECT_TRUE(scaled.grid->points.empty());
  EXPECT_DOUBLE_EQ(2.0, scaled.grid->minStep);
  EXPECT_DOUBLE_EQ(2.0e-6, scaled.grid->scaledStep);

  ExtrusionRecord missing;
  missing.kind = 5;
  // This kind needs values to divide, so leaving them out stops the set-up.
  QB_EXPECT_FATAL(missing.setUpGrid(owner),
                  "For globally coupled problem, values of extrusion are not provided\n");
}

TEST(ExtrusionRecordTest, LayerPointsOfAdjacentCellsAndTheirPrintedGrid) {
  CoordManager m = spaceTime(2); // parts: space (0, 1), time (2)
  m.hasExtrusionRecords = 1;
  m.extrusionRecords.resize(1);
  // The reference stays valid because the list is not resized again in this test.
  ExtrusionRecord& r = m.extrusionRecords[0];
  r.kind = 1;
  r.partIndex = 1;
  r.divisions = 0.5;
  std::vector<int> indices;
  std::vector<double> normalized, positions;
  // The time extent 0 to 1 with a step of 0.5 has layers at 0, 0.5 and 1. An index is the position
  // divided by the step.
  ASSERT_TRUE(m.computeExtrusionPoints({0, 0, 0}, {1, 1, 1}, indices, normalized, positions));
  EXPECT_EQ(indices, std::vector<int>({0, 1, 2}));
  EXPECT_EQ(normalized, std::vector<double>({0.0, 0.5, 1.0}));
  EXPECT_EQ(positions, std::vector<double>({0.0, 0.5, 1.0}));
  // The next cell appends the points above its lower end only.
  ASSERT_TRUE(m.computeExtrusionPoints({0, 0, 1}, {1, 1, 2}, indices, normalized, positions));
  // The cell from 1 to 2 adds the layers at 1.5 and 2, with indices 3 and 4. The layer at 1 is
  // shared with the first cell and is not repeated.
  EXPECT_EQ(indices, std::vector<int>({0, 1, 2, 3, 4}));
  // Normalized values are relative to their own cell, so 1.5 in the cell from 1 to 2 is again 0.5.
  EXPECT_EQ(normalized, std::vector<double>({0.0, 0.5, 1.0, 0.5, 1.0}));
  // No layer point strictly inside: false.
  EXPECT_FALSE(m.computeExtrusionPoints({0, 0, 1.1}, {1, 1, 1.4}, indices, normalized, positions));

  std::ostringstream out;
  m.printExtrusions({&out});
  // The list of points is empty because this grid is described by its step alone; the scaled step
  // is 0.5 * 1e-6.
  EXPECT_EQ("[[\n\n0 / 1\npoints\t{\t}\nminStep\t0.5\tscaledStep\t5e-07\n\n]]\n\n", out.str());
}

} // namespace

TEST(CoordManagerTest, TimeOfAPointAndTheSpaceDimensionFact) {
  const CoordManager m = spaceTime(2);
  EXPECT_EQ(m.getTimeOf({1.0, 2.0, 7.5}), 7.5);
  CoordManager space;
  space.setUp(false, 3, -1);
  // Without a time part the answer is 0, even though the point has a third entry, which is a space
  // coordinate here.
  EXPECT_EQ(space.getTimeOf({1.0, 2.0, 7.5}), 0.0);

  EXPECT_EQ(currentCoordinateFacts().spaceDim, -1);
  setCoordManager(&m);
  EXPECT_EQ(currentCoordinateFacts().spaceDim, 2);
  // The fact follows the pointer at each query, so clearing it brings back -1.
  setCoordManager(nullptr);
  EXPECT_EQ(currentCoordinateFacts().spaceDim, -1);
}
