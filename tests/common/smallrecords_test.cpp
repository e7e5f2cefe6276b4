/*
 * Pins down the small value types and helpers: merging on/off states, copying a blitz array into a
 * std::vector, the defaults of the field selector, and a pair of flags with its text form. The
 * tests are independent of each other and share no state.
 */
#include "common/smallrecords.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(CombineOnOffTest, EqualPlainValuesStayAnythingElseBecomesPartial) {
  struct Case {
    onOffT accumulator;
    onOffT value;
    bool changed;
  };
  // Two equal plain values report no change. Any other pair sets the accumulator to oo_partial and
  // returns true, even partial with partial, where the stored value stays the same.
  const Case cases[] = {
      {oo_on, oo_on, false},          {oo_off, oo_off, false},
      {oo_on, oo_off, true},          {oo_off, oo_on, true},
      {oo_partial, oo_partial, true}, {oo_on, oo_partial, true},
      {oo_partial, oo_off, true},
  };
  for (const Case& c : cases) {
    onOffT acc = c.accumulator;
    EXPECT_EQ(c.changed, combineOnOff(acc, c.value)) << c.accumulator << " " << c.value;
    EXPECT_EQ(c.changed ? oo_partial : c.accumulator, acc) << c.accumulator << " " << c.value;
  }
}

TEST(ArrayToVectorTest, FollowsStrideAndBase) {
  blitz::Array<double, 1> full(7);
  for (int i = 0; i < 7; ++i) full(i) = 10.0 * i;
  // Every second entry: a strided view.
  blitz::Array<double, 1> strided = full(blitz::Range(1, 5, 2));
  // Starts non-empty to show that old content is replaced. The view takes entries 1, 3 and 5 of
  // full, hence 10, 30, 50.
  std::vector<double> list{99.0};
  arrayToVector(strided, list);
  EXPECT_EQ((std::vector<double>{10.0, 30.0, 50.0}), list);

  // Valid indices are 1 to 3 here, so a copy that counted from 0 would read outside the array.
  blitz::Array<double, 1> oneBased(blitz::Range(1, 3));
  oneBased = 1.5, 2.5, 3.5;
  arrayToVector(oneBased, list);
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), list);

  blitz::Array<double, 1> empty;
  arrayToVector(empty, list);
  EXPECT_TRUE(list.empty());
}

TEST(PhyFldSelectorTest, ConstructorsZeroWhatTheyAreNotGiven) {
  const PhyFldSelector none;
  EXPECT_EQ(0, none.e_Index);
  EXPECT_EQ(0, none.phyF);
  EXPECT_EQ(0, none.compT);
  EXPECT_EQ(0, none.component);
  EXPECT_EQ(0, none.subIndex);
  EXPECT_EQ(nullptr, none.data);

  const PhyFldSelector three(-4, 7, 1);
  EXPECT_EQ(-4, three.e_Index);
  EXPECT_EQ(7, three.phyF);
  EXPECT_EQ(1, three.compT);
  EXPECT_EQ(0, three.component);
  EXPECT_EQ(0, three.subIndex);

  const PhyFldSelector four(2, 3, 5, 6);
  EXPECT_EQ(6, four.component);
  EXPECT_EQ(0, four.subIndex);

  const PhyFldSelector five(2, 3, 5, 6, 8);
  EXPECT_EQ(6, five.component);
  EXPECT_EQ(8, five.subIndex);
  EXPECT_EQ(nullptr, five.data);
}

TEST(FlagPairTest, SetStoresBothFlags) {
  FlagPair pair;
  EXPECT_FALSE(pair.first);
  EXPECT_FALSE(pair.second);
  pair.set(true, false);
  EXPECT_TRUE(pair.first);
  EXPECT_FALSE(pair.second);
  pair.set(false, true);
  EXPECT_FALSE(pair.first);
  EXPECT_TRUE(pair.second);
}

TEST(FlagPairTest, TextNamesBothFlagsAsDigitsEvenUnderBoolalpha) {
  FlagPair pair;
  pair.set(true, false);
  std::ostringstream out;
  // boolalpha would turn a bool into true or false, so digits here mean the operator does not
  // follow the stream's flag. The first flag follows V, the second follows S.
  out << std::boolalpha << pair << "|";
  pair.set(false, true);
  out << pair;
  EXPECT_EQ("V 1 S 0|V 0 S 1", out.str());
}

} // namespace
