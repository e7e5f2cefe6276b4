/*
 * Checks an offset record that keeps the magnitudes of its integer and real parts in multisets,
 * and the helper that rebuilds such a record from new indices or coordinates. The squared index
 * length comes from the integers and the distance from the reals, so either can change without the
 * other.
 */
#include "stats/phy_statsystem.h"

#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(OIFContainerTest, EmptyHasZeroLengths) {
  const oIFContainer empty;
  EXPECT_TRUE(empty.coordinates.empty());
  EXPECT_TRUE(empty.indices.empty());
  EXPECT_EQ(0.0, empty.distance());
  EXPECT_EQ(0, empty.squaredIndexLength());
}

TEST(OIFContainerTest, EqualOffsetsInSeveralDirectionsAllCount) {
  oIFContainer offset;
  // The separation (1, -1) on a unit grid: squared length 2, distance sqrt(2).
  offset.setOffsetPart({1, -1}, {1.0, -1.0});
  EXPECT_EQ(2, offset.squaredIndexLength());
  EXPECT_DOUBLE_EQ(std::sqrt(2.0), offset.distance());
  // A second call replaces the earlier magnitudes: 9 + 16 + 0 = 25, where adding to them would
  // give 27.
  offset.setOffsetPart({-3, 4, 0}, {3.0, -4.0, 0.0});
  EXPECT_EQ(25, offset.squaredIndexLength());
  EXPECT_DOUBLE_EQ(5.0, offset.distance());
  EXPECT_EQ((std::multiset<int>{0, 3, 4}), offset.intMagnitudes);
}

TEST(OIFContainerTest, SetRealMagnitudesReplacesOnlyTheReals) {
  oIFContainer offset;
  offset.setOffsetPart({2}, {7.0, 7.0});
  offset.setRealMagnitudes({-0.5, 0.5, -1.5});
  EXPECT_EQ((std::multiset<double>{0.5, 0.5, 1.5}), offset.realMagnitudes);
  // The repeated 0.5 counts twice: 0.25 + 0.25 + 2.25 = 2.75.
  EXPECT_DOUBLE_EQ(std::sqrt(2.75), offset.distance());
  EXPECT_EQ(4, offset.squaredIndexLength());
}

TEST(RebuildIndexedEntryTest, EmptyListsKeepTheTargetsLists) {
  oIFContainer target;
  rebuildIndexedEntry(target, {1, -2}, {0.5, -1.0});
  EXPECT_EQ((std::vector<int>{1, -2}), target.indices);
  EXPECT_EQ((std::vector<double>{0.5, -1.0}), target.coordinates);
  EXPECT_EQ(5, target.squaredIndexLength());
  EXPECT_DOUBLE_EQ(std::sqrt(1.25), target.distance());

  // Only new values: the indices stay, both magnitude sets are rebuilt from the target.
  target.intMagnitudes.clear();
  // The integer set was emptied by hand, so the 5 below can only come from the kept indices, 1 +
  // 4.
  rebuildIndexedEntry(target, {}, {3.0, 4.0});
  EXPECT_EQ((std::vector<int>{1, -2}), target.indices);
  EXPECT_EQ((std::vector<double>{3.0, 4.0}), target.coordinates);
  EXPECT_EQ(5, target.squaredIndexLength());
  EXPECT_DOUBLE_EQ(5.0, target.distance());

  // Now the coordinates (3, 4) stay, and the distance with them, although there are three indices.
  rebuildIndexedEntry(target, {0, 0, 1}, {});
  EXPECT_EQ(1, target.squaredIndexLength());
  EXPECT_DOUBLE_EQ(5.0, target.distance());
}

} // namespace
