/*
 * Checks the derivative flag records and the element physics sets that hold two of them, one for
 * the interior and one for facets. The record cases raise flags through the setters, then read
 * back the flags together with computeDerOrderMax, which is -1 in a fresh record. That value
 * steers merge: a fresh record becomes a copy of the other whatever its size, while a used one
 * takes maxima and needs equal sizes. The set cases merge SubConfigPhysicsSet values one after
 * another into an ElementPhysicsSet and check what accumulates.
 */
#include "mesh/elementphysicsset.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Turns a whole record into one string, so a single comparison covers the order, the size and each
// flag.
std::string text(const DerivOrderFlags& f) {
  std::ostringstream out;
  out << f;
  return out.str();
}

// Both flag records get the same number of coordinate parts; the have_ and int switches keep their
// defaults for the caller to raise.
SubConfigPhysicsSet subConfig(int index, int physics, int crds) {
  SubConfigPhysicsSet s;
  s.subConfigIndex = index;
  s.physicsT = physics;
  s.interiorCompL = DerivOrderFlags(crds);
  s.facetCompL = DerivOrderFlags(crds);
  return s;
}

} // namespace

TEST(DerivOrderFlagsTest, FreshRecordAndText) {
  const DerivOrderFlags f(2);
  EXPECT_EQ(f.computeDerOrderMax, -1);
  EXPECT_EQ(f.getNumberCrds(), 2);
  // The text ends without a newline after the last table row. With no parts, the two derivative
  // labels are followed by nothing.
  EXPECT_EQ(text(f), "computeDerOrderMax\t-1\tcomputeH\t0\nsz\t2\ncomputeDH\t0\t0\n"
                     "computeD2H\n\t0\t0\n\t0\t0");
  EXPECT_EQ(text(DerivOrderFlags()), "computeDerOrderMax\t-1\tcomputeH\t0\nsz\t0\ncomputeDH\n"
                                     "computeD2H");
}

TEST(DerivOrderFlagsTest, FlagsOnlyGrowAndLiftTheOrder) {
  DerivOrderFlags f(3);
  // Zero and negative first-derivative flags leave the order alone.
  for (int flag : {0, -2}) {
    EXPECT_EQ(f.setAllFirst(flag), 3);
    EXPECT_EQ(f.computeDerOrderMax, -1);
    EXPECT_EQ(f.computeDH, std::vector<int>({0, 0, 0}));
  }
  // One call writes both mirrored entries, [0][2] and [2][0], and lifts the order from -1 to 2.
  f.setSecond(0, 2, 1);
  EXPECT_EQ(f.computeDerOrderMax, 2);
  EXPECT_EQ(f.computeD2H[0][2], 1);
  EXPECT_EQ(f.computeD2H[2][0], 1);
  EXPECT_EQ(f.computeD2H[1][1], 0);
  // A smaller flag never lowers one.
  f.setSecond(2, 0, 0);
  EXPECT_EQ(f.computeD2H[0][2], 1);
  // First-derivative flags ask for order 1 at least, so the order of 2 reached above stays.
  f.setAllFirst(3);
  EXPECT_EQ(f.computeDH, std::vector<int>({3, 3, 3}));
  EXPECT_EQ(f.computeDerOrderMax, 2);

  // set resizes and raises; order 1 leaves the table as it is.
  DerivOrderFlags g;
  // The last argument, 5, is the second-derivative flag. It is not stored because the order passed
  // is 1, and the table stays empty until setAllSecond sizes it to 2 by 2.
  g.set(2, 1, 1, 1, 5);
  EXPECT_EQ(g.computeH, 1);
  EXPECT_EQ(g.computeDH, std::vector<int>({1, 1}));
  EXPECT_TRUE(g.computeD2H.empty());
  EXPECT_EQ(g.computeDerOrderMax, 1);
  g.setAllSecond(2);
  ASSERT_EQ(g.computeD2H.size(), 2u);
  EXPECT_EQ(g.computeD2H[1], std::vector<int>({2, 2}));
  EXPECT_EQ(g.computeDerOrderMax, 2);
}

TEST(DerivOrderFlagsTest, MergeTakesMaximaAndCopiesIntoAFreshRecord) {
  DerivOrderFlags other(3);
  other.computeH = 1;
  // Order 0 already makes this record a used one; setSecond then raises it to 2.
  other.computeDerOrderMax = 0;
  other.setSecond(1, 2, 4);
  // A fresh record of any size becomes an exact copy.
  for (int n : {0, 2, 3}) {
    DerivOrderFlags fresh(n);
    fresh.merge(other);
    EXPECT_EQ(text(fresh), text(other)) << n;
    EXPECT_EQ(fresh.compare(other), 0);
  }

  DerivOrderFlags mine(3);
  // Leaving -1 makes merge combine entry by entry: the 2 in computeDH[0] survives against a 0, and
  // the table takes the 4.
  mine.computeDerOrderMax = 0;
  mine.computeDH[0] = 2;
  mine.merge(other);
  EXPECT_EQ(mine.computeH, 1);
  EXPECT_EQ(mine.computeDH, std::vector<int>({2, 0, 0}));
  EXPECT_EQ(mine.computeD2H[2][1], 4);
  EXPECT_EQ(mine.computeDerOrderMax, 2);
}

TEST(DerivOrderFlagsTest, CompareOrdersFieldByField) {
  DerivOrderFlags base(2);
  struct Case {
    const char* what;
    void (*change)(DerivOrderFlags&);
  } cases[] = {
      {"order", [](DerivOrderFlags& f) { f.computeDerOrderMax = 0; }},
      {"value", [](DerivOrderFlags& f) { f.computeH = 1; }},
      {"second first flag", [](DerivOrderFlags& f) { f.computeDH[1] = 1; }},
      {"table", [](DerivOrderFlags& f) { f.computeD2H[1][0] = 1; }},
  };
  for (const Case& c : cases) {
    // Each case writes one field directly, so apart from the first case the order stays -1 on both
    // sides and compare has to find the later field.
    DerivOrderFlags bigger(2);
    c.change(bigger);
    EXPECT_EQ(base.compare(bigger), -1) << c.what;
    EXPECT_EQ(bigger.compare(base), 1) << c.what;
  }
  // The order decides before any later field.
  DerivOrderFlags highOrder(2), manyFlags(2);
  highOrder.computeDerOrderMax = 1;
  manyFlags.computeH = 5;
  manyFlags.computeDH = {5, 5};
  EXPECT_EQ(highOrder.compare(manyFlags), 1);
}

TEST(DerivOrderFlagsTest, MergingDifferentSizesStops) {
  DerivOrderFlags two(2), three(3);
  // Raising a flag makes the record used; a fresh one would simply take over the other's size of
  // 3.
  two.setAllFirst(1);
  QB_EXPECT_FATAL(two.merge(three), "(sz != other.getNumberCrds())\n");
}

// Every element and every basis record at a point has these records: making, copying and merging
// them, and a fresh physics set, allocate nothing.
TEST(DerivOrderFlagsTest, RecordsAndSetsAllocateNothing) {
  // Built before the watch starts, so that only the work on records and sets below it is counted.
  SubConfigPhysicsSet sub = subConfig(2, pt_SL, 3);
  sub.interiorCompL.set(3, 2, 1, 1, 1);
  const qbtest::AllocationWatch watch;
  DerivOrderFlags a(3);
  DerivOrderFlags b = a;
  b.setAllFirst(1);
  b.setAllSecond(2);
  a.merge(b);
  ElementPhysicsSet set;
  set.interiorCompL.merge(sub.interiorCompL);
  ElementPhysicsSet copy = set;
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(a.computeD2H[2][1], 2);
  EXPECT_EQ(copy.interiorCompL.computeD2H[0][2], 1);
}

// Entries cut off by a smaller record come back off, as a vector's would, not with their old flags.
TEST(DerivOrderFlagsTest, ShrinkingThenGrowingStartsTheNewEntriesOff) {
  DerivOrderFlags f(3);
  f.setAllFirst(2);
  f.setAllSecond(3);
  // The zero flags lower nothing: the two remaining parts keep their 2s and 3s, and only the third
  // part is cut off.
  f.set(2, 2, 0, 0, 0);
  EXPECT_EQ(f.computeDH, std::vector<int>({2, 2}));
  f.set(3, 2, 0, 0, 0);
  EXPECT_EQ(f.computeDH, std::vector<int>({2, 2, 0}));
  EXPECT_EQ(f.computeD2H[1], std::vector<int>({3, 3, 0}));
  EXPECT_EQ(f.computeD2H[2], std::vector<int>({0, 0, 0}));
}

TEST(DerivOrderFlagsTest, MorePartsThanARecordHoldsStop) {
  const std::string message = "derivative flags for 7 coordinate parts, more than the 6 they hold\n";
  QB_EXPECT_FATAL(DerivOrderFlags(7), message);
  DerivOrderFlags f(2);
  QB_EXPECT_FATAL(f.set(7, 1, 0, 1, 0), message);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  QB_EXPECT_FATAL((f.computeDH = {1, 1, 1, 1, 1, 1, 1}), message);
  // Six is the most: taken.
  DerivOrderFlags six(6);
  six.setAllSecond(1);
  EXPECT_EQ(six.computeD2H[5][0], 1);
}

TEST(ElementPhysicsSetTest, MergeCollectsSubConfigurations) {
  ElementPhysicsSet set;
  EXPECT_TRUE(set.isEmpty());
  EXPECT_TRUE(set.emptyOrNoInterior());
  EXPECT_EQ(set.interiorCompL.getNumberCrds(), 2);

  // a and b share one physics type but differ in index, so they add two subConfs pairs and a
  // single physicsTypes entry.
  SubConfigPhysicsSet a = subConfig(4, pt_SL, 2);
  a.have_linear = true;
  a.intFacet = true;
  a.facetCompL.setAllFirst(1);
  SubConfigPhysicsSet b = subConfig(1, pt_SL, 2);
  b.have_nonlinear = true;
  set.merge(a);
  set.merge(b);
  EXPECT_FALSE(set.isEmpty());
  // Entries but no interior integration: empty only for the interior check.
  EXPECT_TRUE(set.emptyOrNoInterior());
  EXPECT_TRUE(set.have_linear && set.have_nonlinear && set.intFacet);
  // Pairs stay in merge order, 4 before 1; they are not sorted by index.
  EXPECT_EQ(set.subConfs, (std::vector<std::pair<int, int>>{{4, pt_SL}, {1, pt_SL}}));
  EXPECT_EQ(set.physicsTypes, std::vector<int>({pt_SL}));
  // b's facet record is still fresh when merged, and it leaves the flags that came from a
  // untouched.
  EXPECT_EQ(set.facetCompL.computeDH, std::vector<int>({1, 1}));

  SubConfigPhysicsSet c = subConfig(0, pt_EM, 2);
  c.intInterior = true;
  set.merge(c);
  EXPECT_FALSE(set.emptyOrNoInterior());
  EXPECT_TRUE(set.have_linear); // never cleared
  EXPECT_EQ(set.physicsTypes, std::vector<int>({pt_SL, pt_EM}));

  ElementPhysicsSet copy;
  copy = set;
  EXPECT_EQ(copy.subConfs, set.subConfs);
  EXPECT_TRUE(equalSubConfigIndices(copy.subConfs, set.subConfs));
}

TEST(ElementPhysicsSetTest, Text) {
  ElementPhysicsSet set;
  SubConfigPhysicsSet s = subConfig(3, pt_EM, 2);
  s.intInterior = true;
  set.merge(s);
  std::ostringstream out;
  out << set;
  // The nested records are printed through the same operator, so only the lines of the set itself
  // are spelled out below.
  const std::string flags = text(set.interiorCompL);
  EXPECT_EQ(out.str(), "intInterior\t1\nintFacet\t0\nhave_linear\t0\nhave_nonlinear\t0\n"
                       "interiorCompL\t" + flags + "\nfacetCompL\t" + text(set.facetCompL) +
                           "\nnumSubConf\t1\nsubConf 0\nsubConfigIndex\t3\nformulationT\tEM\n\n");
}

TEST(ElementPhysicsSetTest, IndexHelpers) {
  using Pairs = std::vector<std::pair<int, int>>;
  // Only the first members are compared, in order: 1 and 3 match although the second members
  // differ.
  EXPECT_TRUE(equalSubConfigIndices(Pairs{{1, 2}, {3, 4}}, Pairs{{1, 9}, {3, 0}}));
  EXPECT_FALSE(equalSubConfigIndices(Pairs{{1, 2}}, Pairs{{1, 2}, {3, 4}}));
  EXPECT_FALSE(equalSubConfigIndices(Pairs{{1, 2}, {3, 4}}, Pairs{{1, 2}, {4, 4}}));
  EXPECT_TRUE(equalSubConfigIndices(Pairs{}, Pairs{}));

  std::vector<int> list{7, 3};
  // A value already present gives its position, 1 for the 3; a missing one is appended and gives
  // the new last position, 2 for the 5.
  EXPECT_EQ(indexOfOrAppend(list, 3), 1);
  EXPECT_EQ(indexOfOrAppend(list, 5), 2);
  EXPECT_EQ(list, std::vector<int>({7, 3, 5}));
}
