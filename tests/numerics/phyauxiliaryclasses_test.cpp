/*
 * Checks three groups of small numerics types: keys made of a field and a computation type, the
 * nested numbering of unknowns, and the data of inequality constraints. Keys are written, read
 * back and ordered, which needs a global table of short names that the fixture installs and
 * removes. Layouts are derived from one another, as child or as next sibling, from a start
 * position and a count of unknowns per level. Their lists may be reused after a layout is gone, so
 * several tests look for stale values, sharing and allocations.
 */
#include "numerics/phyauxiliaryclasses.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/processstate.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

class PhyFldCTest : public ::testing::Test {
protected:
  // Three names with a gap between 1 and 5 are enough for the lookups below. The table is global,
  // so TearDown has to put it back for the tests that do not use this fixture.
  void SetUp() override { setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {5, "StrsL"}}); }
  void TearDown() override { resetPhyFShortNames(); }
};

TEST_F(PhyFldCTest, WritesFieldAndComputationTypeNames) {
  std::ostringstream out;
  // Type 0 is written as a dot and type 1 as DT, while the field comes from the installed names.
  out << PhyFldC(1, 0) << "|" << PhyFldC(5, 1);
  EXPECT_EQ("phyF\tDisp\tcT\t.|phyF\tStrsL\tcT\tDT", out.str());
}

TEST_F(PhyFldCTest, ListGivesCountThenOneKeyPerLine) {
  std::ostringstream none;
  none << std::vector<PhyFldC>();
  EXPECT_EQ("\nsz\t0\n", none.str());
  std::ostringstream two;
  two << std::vector<PhyFldC>{PhyFldC(5, 1), PhyFldC(1, 0)};
  EXPECT_EQ("\nsz\t2\nphyF\tStrsL\tcT\tDT\nphyF\tDisp\tcT\t.\n", two.str());
}

TEST_F(PhyFldCTest, WrittenKeysReadBackAndNumbersReadToo) {
  for (const PhyFldC key : {PhyFldC(1, 0), PhyFldC(5, 1), PhyFldC(0, 34)}) {
    std::ostringstream out;
    out << key;
    // The extra word shows that reading stops right after the key and leaves the rest of the
    // stream to the caller.
    std::istringstream in(out.str() + " next");
    // Starts from a key that is not in the list, so a read that changed nothing would be noticed.
    PhyFldC back(9, 9);
    in >> back;
    EXPECT_EQ(key, back) << out.str();
    std::string rest;
    in >> rest;
    EXPECT_EQ("next", rest);
  }
  // The words in front of the two numbers need not be phyF and cT.
  std::istringstream numbers("a 5 b 2");
  PhyFldC key(0, 0);
  numbers >> key;
  EXPECT_EQ(PhyFldC(5, 2), key);
}

TEST_F(PhyFldCTest, UnknownFieldNameStops) {
  std::istringstream in("phyF Nonsense cT .");
  PhyFldC key(0, 0);
  EXPECT_EQ("read_phyFld cannot read fld!\n", qbtest::stopMessageOf([&] { in >> key; }));
}

TEST(PhyFldCOrderTest, OrdersByFieldThenComputationType) {
  // Listed in strictly ascending order, so comparing positions i and j gives the expected answer
  // for each pair in both directions. The entry (0, 40) before (1, 0) shows that a large type does
  // not outweigh the field.
  const std::vector<PhyFldC> sorted = {PhyFldC(-1, 5), PhyFldC(0, 40), PhyFldC(1, 0), PhyFldC(1, 2),
                                       PhyFldC(3, 1)};
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(i < j, sorted[i] < sorted[j]) << i << " " << j;
      EXPECT_EQ(i == j, sorted[i] == sorted[j]) << i << " " << j;
    }
  std::map<PhyFldC, int> keyed;
  keyed[PhyFldC(1, 2)] = 1;
  // An equal key overwrites the entry instead of adding one, which leaves two entries for three
  // assignments.
  keyed[PhyFldC(1, 2)] = 2;
  keyed[PhyFldC(1, 0)] = 3;
  EXPECT_EQ(2u, keyed.size());
  EXPECT_EQ(PhyFldC(1, 0), keyed.begin()->first);
}

TEST(PhyFldCOrderTest, EqualFieldsSortByTypeAndFieldWinsOverType) {
  EXPECT_TRUE(PhyFldC(1, 40) < PhyFldC(2, 0));
  EXPECT_FALSE(PhyFldC(2, 0) < PhyFldC(1, 40));
  EXPECT_TRUE(PhyFldC(4, 3) < PhyFldC(4, 7));
  EXPECT_TRUE(PhyFldC(4, 3) != PhyFldC(4, 7));
  EXPECT_TRUE(PhyFldC(4, 3) != PhyFldC(5, 3));
  EXPECT_FALSE(PhyFldC(4, 3) != PhyFldC(4, 3));
}

// The order of keys is the order of (field, type) pairs of signed integers, extremes included.
TEST(PhyFldCOrderTest, SameOrderAsPairsOfSignedIntegers) {
  // Ten values give 100 keys and 10,000 comparisons. The extremes would expose an order computed
  // by subtraction, which overflows, and the negative values one that compares as unsigned.
  const int values[] = {std::numeric_limits<int>::min(), -65536, -2, -1, 0, 1, 2, 127, 65536,
                        std::numeric_limits<int>::max()};
  std::vector<std::pair<int, int>> pairs;
  for (int f : values)
    for (int c : values) pairs.emplace_back(f, c);
  for (const auto& a : pairs)
    for (const auto& b : pairs)
      ASSERT_EQ(a < b, PhyFldC(a.first, a.second) < PhyFldC(b.first, b.second))
          << a.first << " " << a.second << " / " << b.first << " " << b.second;
}

TEST(PhyFldCMatchTest, MatchesOnlyWhenBothMembersAgree) {
  const PhyFldC key(3, 8);
  EXPECT_TRUE(key.matches(3, 8));
  EXPECT_FALSE(key.matches(3, 9));
  EXPECT_FALSE(key.matches(2, 8));
  // The same numbers with the members swapped must not match.
  EXPECT_FALSE(key.matches(8, 3));
}

blitz::Array<int, 1> intList(std::initializer_list<int> values) {
  blitz::Array<int, 1> list(static_cast<int>(values.size()));
  int i = 0;
  for (int v : values) list(i++) = v;
  return list;
}

// Copies into a standard vector because == on Blitz arrays compares element by element and gives
// no single truth value.
std::vector<int> asVector(const blitz::Array<int, 1>& list) {
  return std::vector<int>(list.begin(), list.end());
}

// Builds a layout directly from its levels, outermost first; pos and indices must have the same
// length. The temporaries' storage stays alive because reference() shares it with the layout.
DofLayout layoutOf(std::initializer_list<int> pos, std::initializer_list<int> indices, int dof) {
  DofLayout layout;
  layout.pos.reference(intList(pos));
  layout.pIndices.reference(intList(indices));
  layout.setDofAndNumSG(dof, 0);
  return layout;
}

TEST(DofLayoutNestingTest, ChildAndSiblingFollowTheLevels) {
  DofLayout parent = layoutOf({5}, {2}, 0);
  DofLayout child;
  // The child keeps the parent's entries up to the given level and appends a zero to both lists.
  child.initChildLevel(parent, 0);
  EXPECT_EQ((std::vector<int>{5, 0}), asVector(child.pos));
  EXPECT_EQ((std::vector<int>{2, 0}), asVector(child.pIndices));

  child.setDofAndNumSG(7, 3);
  EXPECT_EQ(7, child.dof);
  EXPECT_EQ(3, child.numSG);
  // getPos gives the position just after this layout at a level: 5 + 7 = 12 at the outer level and
  // 0 + 7 = 7 at the inner one.
  EXPECT_EQ(12, child.getPos(0));
  EXPECT_EQ(7, child.getPos(1));
  DofLayout next;
  // Each kept position moves on by the child's 7 unknowns, but the index goes up at the requested
  // level alone, so {2, 0} becomes {2, 1}.
  next.initNextAtLevel(child, 1);
  EXPECT_EQ((std::vector<int>{12, 7}), asVector(next.pos));
  EXPECT_EQ((std::vector<int>{2, 1}), asVector(next.pIndices));
  EXPECT_EQ((std::vector<int>{5, 0}), asVector(child.pos)); // the parent is only read

  // A sibling at the outer level drops the inner level.
  DofLayout outer;
  outer.initNextAtLevel(child, 0);
  EXPECT_EQ((std::vector<int>{12}), asVector(outer.pos));
  EXPECT_EQ((std::vector<int>{3}), asVector(outer.pIndices));
}

TEST(DofLayoutNestingTest, ThreeLevelsGiveTheStartInThePatchAndInEachParent) {
  // Two physics of 4 and 6 unknowns in the first element of a patch, each split into two
  // fields: level 0 holds the start in the patch, level 1 in the element, level 2 in the physics.
  DofLayout element = layoutOf({0}, {0}, 10);
  DofLayout physics;
  physics.initChildLevel(element, 0);
  const int physicsDofs[2] = {4, 6};
  int inPatch = 0;
  for (int p = 0; p < 2; ++p) {
    // The count must be set before the sibling step at the end of the loop, which advances by it.
    physics.setDofAndNumSG(physicsDofs[p], 2);
    DofLayout field;
    field.initChildLevel(physics, 1);
    int inPhysics = 0;
    for (int f = 0; f < 2; ++f) {
      field.setDofAndNumSG(physicsDofs[p] / 2, 0);
      // The fields start at {0, 0, 0}, {2, 2, 2}, {4, 4, 0} and {7, 7, 3}. The first two numbers
      // agree because the element itself starts at 0 in the patch.
      EXPECT_EQ((std::vector<int>{inPatch, inPatch, inPhysics}), asVector(field.pos)) << p << f;
      EXPECT_EQ((std::vector<int>{0, p, f}), asVector(field.pIndices)) << p << f;
      inPatch += field.dof;
      inPhysics += field.dof;
      // Source and target are the same object, so the step must use the field's old positions and
      // count.
      field.initNextAtLevel(field, 2);
    }
    physics.initNextAtLevel(physics, 1);
  }
  EXPECT_EQ(10, inPatch);
  DofLayout nextElement;
  nextElement.initNextAtLevel(element, 0);
  EXPECT_EQ((std::vector<int>{10}), asVector(nextElement.pos));
  EXPECT_EQ((std::vector<int>{1}), asVector(nextElement.pIndices));
}

TEST(DofLayoutNestingTest, ChildOfItselfAndClear) {
  DofLayout layout = layoutOf({4, 9}, {1, 2}, 5);
  // Deriving a layout from itself works only if the old levels are still readable while the longer
  // lists are put in place.
  layout.initChildLevel(layout, 1);
  EXPECT_EQ((std::vector<int>{4, 9, 0}), asVector(layout.pos));
  EXPECT_EQ((std::vector<int>{1, 2, 0}), asVector(layout.pIndices));
  layout.initNextAtLevel(layout, 2);
  // All three positions advance by the 5 unknowns, 4 to 9, 9 to 14 and 0 to 5, and only the last
  // index goes up.
  EXPECT_EQ((std::vector<int>{9, 14, 5}), asVector(layout.pos));
  EXPECT_EQ((std::vector<int>{1, 2, 1}), asVector(layout.pIndices));
  layout.clear();
  EXPECT_EQ(0, layout.pos.extent(0));
  EXPECT_EQ(0, layout.pIndices.extent(0));
  std::ostringstream out;
  out << layout;
  // Clearing empties the lists but leaves the count of unknowns at 5.
  EXPECT_EQ("dof 5 numSG 0\n\t pos\t\n\t pIndices\n", out.str());
}

TEST(DofLayoutNestingTest, LevelsOutsideTheParentStop) {
  const DofLayout parent = layoutOf({5}, {2}, 1);
  DofLayout child;
  // The parent has level 0 alone, so 1 is past its end and -1 before its start. The checks ask
  // that the call stops, without fixing the message.
  EXPECT_NE("(no stop)", qbtest::stopMessageOf([&] { child.initChildLevel(parent, 1); }));
  EXPECT_NE("(no stop)", qbtest::stopMessageOf([&] { child.initNextAtLevel(parent, -1); }));
  EXPECT_NE("(no stop)", qbtest::stopMessageOf([&] { parent.getPos(1); }));
}

// A layout numbered in the lists of gone layouts (holding stale values) gets exactly the levels of
// a fresh one, for every way a patch places one: root, child, sibling at the outer or inner level.
TEST(DofLayoutNestingTest, LayoutsPlacedInKeptListsGetTheLevelsOfFreshOnes) {
  struct Case {
    const char* name;
    int kind;  // 0 root, 1 child of the parent at level, 2 sibling of the parent at level
    int level;
    std::vector<int> pos, indices;
  };
  // The parent: positions {10, 4}, indices {1, 2}, 6 unknowns.
  const Case cases[] = {
      {"root", 0, 0, {0}, {0}},
      {"child below level 1", 1, 1, {10, 4, 0}, {1, 2, 0}},
      {"child below level 0", 1, 0, {10, 0}, {1, 0}},
      {"sibling at level 1", 2, 1, {16, 10}, {1, 3}},
      {"sibling at level 0", 2, 0, {16}, {2}},
  };
  // With 6 unknowns, the sibling at level 1 starts at {10 + 6, 4 + 6} = {16, 10} with index 2 + 1
  // = 3. At level 0 it keeps just 16 and index 1 + 1 = 2.
  const DofLayout parent = layoutOf({10, 4}, {1, 2}, 6);
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {
      // Gone layouts of every length up to four, with values no placement writes.
      for (int n = 1; n <= 4; ++n) {
        // Destroyed at the end of each pass, which makes its lists available for reuse. A level
        // that a placement forgot to write would then show -77 or -88.
        DofLayout gone;
        gone.pos.resize(n);
        gone.pIndices.resize(n);
        gone.pos = -77;
        gone.pIndices = -88;
      }
      DofLayout layout;
      if (c.kind == 0) layout.initRoot();
      if (c.kind == 1) layout.initChildLevel(parent, c.level);
      if (c.kind == 2) layout.initNextAtLevel(parent, c.level);
      EXPECT_EQ(c.pos, asVector(layout.pos)) << c.name << " round " << round;
      EXPECT_EQ(c.indices, asVector(layout.pIndices)) << c.name << " round " << round;
    }
  }
  EXPECT_EQ((std::vector<int>{10, 4}), asVector(parent.pos));
}

// A list that a copy still shares is never handed to another layout: the layouts placed after
// the copy is gone write lists of their own, and the one left keeps its levels.
TEST(DofLayoutNestingTest, SharedListsStayWithTheLayoutLeft) {
  DofLayout keeper;
  keeper.initChildLevel(layoutOf({3}, {5}, 2), 0);
  {
    // Copying a Blitz array shares its storage, so the write through the copy is visible in keeper
    // and must survive the copy's end.
    DofLayout copy(keeper);  // shares keeper's lists
    copy.pos(1) = 9;
    EXPECT_EQ(9, keeper.pos(1));
  }
  // If keeper's storage had been handed out when the copy went away, 40 or 41 would turn up in
  // keeper's lists.
  for (int i = 0; i < 4; ++i) {
    DofLayout next;
    next.initChildLevel(layoutOf({8}, {1}, 1), 0);
    next.pos = 40;
    next.pIndices = 41;
  }
  EXPECT_EQ((std::vector<int>{3, 9}), asVector(keeper.pos));
  EXPECT_EQ((std::vector<int>{5, 0}), asVector(keeper.pIndices));
}

// Numbering the layouts of a patch again and again (the element's root, its physics' child and
// a sibling element) allocates nothing once the lists of the gone ones are kept; the run reset
// frees them.
TEST(DofLayoutNestingTest, RenumberingWithKeptListsAllocatesNothing) {
  const auto numberPatch = [] {
    DofLayout element;
    element.initRoot();
    element.setDofAndNumSG(3, 1);
    DofLayout physics;
    physics.initChildLevel(element, 0);
    DofLayout field;
    field.initChildLevel(physics, 1);
    DofLayout sibling;
    sibling.initNextAtLevel(element, 0);
    // The sibling starts after the element's 3 unknowns and the field starts at 0 in its physics,
    // so the result is 3.
    return sibling.pos(0) + field.pos(2);
  };
  // This first call also fills the store of kept lists, so it has to run before the watch starts.
  ASSERT_EQ(3, numberPatch());
  qbtest::AllocationWatch warm;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(3, numberPatch());
  EXPECT_EQ(0u, warm.count());

  qb::resetRunState();
  qbtest::AllocationWatch afterReset;
  EXPECT_EQ(3, numberPatch());
  // A count above zero shows that the reset really gave the kept lists back, as new ones had to be
  // allocated.
  EXPECT_GT(afterReset.count(), 0u);
}

TEST(DofRangeTest, EndIsStartPlusCount) {
  const DofRange range{10, 3};
  EXPECT_EQ(13, range.end());
  EXPECT_EQ(0, DofRange().end());
}

TEST(InequalityConstraintTest, InitSizesTheArrays) {
  InequalityConstraintData data;
  // The first argument sizes a, the second sizes the multipliers and c.
  data.init(4, 2);
  EXPECT_EQ(4, data.numA);
  EXPECT_EQ(2, data.numConstraints);
  EXPECT_EQ(4, data.a.extent(0));
  EXPECT_EQ(2, data.multipliers.extent(0));
  EXPECT_EQ(2, data.c.extent(0));
}

TEST(InequalityConstraintTest, FischerBurmeisterEqualsClosedFormAndItsDerivatives) {
  // The pairs cover the origin, both positive axes, the open positive quadrant and points with one
  // or two negative members, so each side of the zero set is visited.
  const double pairs[][2] = {{0.0, 0.0}, {3.0, 0.0}, {0.0, 2.0}, {1.0, 1.0},
                             {-1.5, 2.0}, {3.0, -4.0}, {-2.0, -0.5}, {1e-3, 5.0}};
  const int n = static_cast<int>(sizeof(pairs) / sizeof(pairs[0]));
  InequalityConstraintData data;
  data.init(1, n);
  // Strided views: every other entry of longer arrays.
  blitz::Array<double, 1> gStore(2 * n), phiStore(2 * n), dbStore(2 * n), daStore(3 * n);
  gStore = 99.0;
  phiStore = 99.0;
  // The views start at different offsets and use strides 2 and 3, so code that assumed contiguous
  // data or one common stride would read or write the wrong entries.
  blitz::Array<double, 1> g = gStore(blitz::Range(0, 2 * n - 2, 2));
  blitz::Array<double, 1> phi = phiStore(blitz::Range(1, 2 * n - 1, 2));
  blitz::Array<double, 1> dPhi_db = dbStore(blitz::Range(0, 2 * n - 2, 2));
  blitz::Array<double, 1> dPhi_da = daStore(blitz::Range(0, 3 * n - 3, 3));
  for (int i = 0; i < n; ++i) {
    g(i) = pairs[i][0];
    data.multipliers(i) = pairs[i][1];
  }
  data.fischerBurmeister(g, phi, dPhi_db, dPhi_da);
  for (int i = 0; i < n; ++i) {
    const double a = pairs[i][0], b = pairs[i][1];
    const double r = std::hypot(a, b);
    if (a == 0.0 && b == 0.0) {
      // At the origin the root is sqrt(1e-20) = 1e-10, which gives a finite division: both
      // derivatives are 0 / 1e-10 - 1 = -1.
      EXPECT_NEAR(1e-10, phi(i), 1e-24);
      EXPECT_DOUBLE_EQ(-1.0, dPhi_db(i));
      EXPECT_DOUBLE_EQ(-1.0, dPhi_da(i));
      continue;
    }
    // For (3, -4), r is 5, so the value is 5 - 3 + 4 = 6 and the derivatives are -4/5 - 1 = -1.8
    // in b and 3/5 - 1 = -0.4 in a.
    EXPECT_NEAR(r - a - b, phi(i), 1e-12) << i;
    EXPECT_NEAR(b / r - 1.0, dPhi_db(i), 1e-12) << i;
    EXPECT_NEAR(a / r - 1.0, dPhi_da(i), 1e-12) << i;
    // The derivatives are those of the function: central differences agree.
    const double h = 1e-6;
    // Carries the same 1e-20 under the root as the value at the origin shows.
    auto fb = [](double x, double y) { return std::sqrt(x * x + y * y + 1e-20) - x - y; };
    EXPECT_NEAR((fb(a, b + h) - fb(a, b - h)) / (2 * h), dPhi_db(i), 1e-6) << i;
    EXPECT_NEAR((fb(a + h, b) - fb(a - h, b)) / (2 * h), dPhi_da(i), 1e-6) << i;
    // Zero exactly on the complementarity set.
    const bool complementary = a >= 0.0 && b >= 0.0 && a * b == 0.0;
    // The pair (0, 2) gives 2 - 0 - 2 = 0, while (1, 1) gives about -0.586 because both members
    // are positive.
    EXPECT_EQ(complementary, std::fabs(phi(i)) < 1e-9) << i;
  }
  // The entries between the strided ones are untouched.
  for (int i = 0; i < n; ++i) {
    // The value view uses the odd entries and the g view the even ones, so the remaining entries
    // must still hold 99.
    EXPECT_EQ(99.0, phiStore(2 * i));
    EXPECT_EQ(99.0, gStore(2 * i + 1));
  }
}

}  // namespace
