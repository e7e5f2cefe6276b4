/*
 * Parses flag-data sets from short text literals and checks the nested result: a set holds one
 * group, the group holds sub-groups by type, and a sub-group holds entries by integer key. The
 * tests first follow the reader through counts, lists, numbers and switches. They then query the
 * filled structure by key, through findFlagData and through evaluate. The last tests feed
 * malformed text and compare the stop message, which tells how far the reader got.
 */
#include "config/flagdataset.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Only the returned set is examined, not the stream state, because malformed text stops inside
// operator>>. Tests of bad input therefore wrap this call to catch the message.
FlagDataSet readSet(const std::string& text) {
  std::istringstream in(text);
  FlagDataSet set;
  in >> set;
  return set;
}

// Whole maps are compared, so an extra key in the entry fails just as a missing one does.
void expectEntry(const FlagDataEntry& e, const std::map<int, int>& flags,
                 const std::map<int, double>& data) {
  EXPECT_FALSE(e.isEmpty);
  EXPECT_EQ(e.flags, flags);
  EXPECT_EQ(e.data, data);
}

// A count comes before each list: two types, then two keys. The single block must end up in 2 x 2
// = 4 entries. Inside it the numbers pair up as key and value, so flag { 1 1 3 2 } means 1 -> 1
// and 3 -> 2.
TEST(FlagDataSetRead, OneSubGroupBlockServesEveryListedTypeAndKey) {
  const FlagDataSet set = readSet(
      "{ flagData { Group 2 IC , BC { subGroup 2 0 , 3 { flag { 1 1 3 2 } data { 0 5.0 1 0.25 } "
      "} } number 0 } }");
  EXPECT_TRUE(set.active);
  EXPECT_FALSE(set.group.active); // number 0 activates nothing
  ASSERT_EQ(set.group.subGroups.size(), 2u);
  for (const flagDataKeyT type : {fdk_IC, fdk_BC}) {
    const FlagDataSubGroup& sub = set.group.subGroups.at(type);
    // This must be an ASSERT, since the loop below looks keys up with at(), which throws on a
    // missing one.
    ASSERT_EQ(sub.entries.size(), 2u) << type;
    for (const int key : {0, 3}) {
      const FlagDataEntry& e = sub.entries.at(key);
      expectEntry(e, {{1, 1}, {3, 2}}, {{0, 5.0}, {1, 0.25}});
      EXPECT_EQ(e.flagKeyRange, (std::vector<int>{1, 3}));
      EXPECT_EQ(e.dataKeyRange, (std::vector<int>{0, 1}));
    }
  }
}

// The number and the active switch stand inside the shared block, after its subGroup, and must
// reach all three types as well as the entry does.
TEST(FlagDataSetRead, CopiesOfASubGroupAreIndependent) {
  FlagDataSet set = readSet(
      "{ flagData { Group 3 IC , BC , Source { subGroup 1 4 { data { 2 -1.5 } } number 6 active "
      "yes } } }");
  ASSERT_EQ(set.group.subGroups.size(), 3u);
  for (const flagDataKeyT type : {fdk_IC, fdk_BC, fdk_Source}) {
    const FlagDataSubGroup& sub = set.group.subGroups.at(type);
    EXPECT_EQ(sub.number, 6);
    EXPECT_TRUE(sub.active);
    expectEntry(sub.entries.at(4), {}, {{2, -1.5}});
  }
  // Writing through the IC copy exposes shared storage: if the types shared one entry, BC and
  // Source would read 9.0 here instead of -1.5.
  set.group.subGroups.at(fdk_IC).entries.at(4).data[2] = 9.0;
  EXPECT_EQ(set.group.subGroups.at(fdk_BC).entries.at(4).getData(2), -1.5);
  EXPECT_EQ(set.group.subGroups.at(fdk_Source).entries.at(4).getData(2), -1.5);
}

// The IC block numbers itself 7, but the group's number 5 comes later and replaces it. BC has no
// number of its own and also gets 5. Both become active although neither block says so.
TEST(FlagDataSetRead, AGroupNumberNumbersAndActivatesEverySubGroup) {
  const FlagDataSet set = readSet(
      "{ flagData { Group 1 IC { subGroup 1 0 { data { 0 1 } } number 7 } "
      "Group 1 BC { subGroup 1 0 { data { 0 2 } } } number 5 } }");
  EXPECT_TRUE(set.group.active);
  EXPECT_EQ(set.group.number, 5);
  for (const flagDataKeyT type : {fdk_IC, fdk_BC}) {
    EXPECT_EQ(set.group.subGroups.at(type).number, 5) << type;
    EXPECT_TRUE(set.group.subGroups.at(type).active) << type;
    EXPECT_EQ(set.group.getNumber(type), 5);
  }
  // A type without a sub-group answers with the group's number.
  EXPECT_EQ(set.group.getNumber(fdk_geom), 5);
}

// With no group number nothing overwrites the 7. BC has no sub-group and falls back to the group's
// number, still 0. A number given inside a sub-group activates neither it nor the group.
TEST(FlagDataSetRead, SubGroupNumbersStandWithoutAGroupNumber) {
  const FlagDataSet set =
      readSet("{ flagData { Group 1 IC { subGroup 1 0 { data { 0 1 } } Number 7 } } }");
  EXPECT_EQ(set.group.getNumber(fdk_IC), 7);
  EXPECT_EQ(set.group.getNumber(fdk_BC), 0);
  EXPECT_FALSE(set.group.active);
  EXPECT_FALSE(set.group.subGroups.at(fdk_IC).active);
}

// Two flagData blocks fill the same set. After Group 0 the reader goes straight on to the next
// word without expecting a type list. The text also mixes letter case and uses flags for flag,
// both of which must be accepted.
TEST(FlagDataSetRead, BlocksAccumulateAndCountZeroReadsNoSubGroup) {
  const FlagDataSet set = readSet(
      "{ flagdata { Group 0 number 0 } flagData { group 1 geom { subgroup 1 2 { flags { 5 6 } } "
      "} } }");
  EXPECT_TRUE(set.active);
  ASSERT_EQ(set.group.subGroups.size(), 1u);
  expectEntry(set.group.subGroups.at(fdk_geom).entries.at(2), {{5, 6}}, {});

  const FlagDataSet none = readSet("{ }");
  EXPECT_FALSE(none.active);
  EXPECT_TRUE(none.group.subGroups.empty());
}

// The yes, 1, no and 0 cases start from the opposite value, so passing proves that the switch was
// written. The word maybe is tried from both values to show that it leaves the switch as it was.
TEST(FlagDataSetRead, SwitchesTakeTheirFirstCharacter) {
  struct Case {
    const char* words;
    bool start;
    bool expected;
  };
  for (const Case& c : {Case{"active yes", false, true}, Case{"Active 1", false, true},
                        Case{"active no", true, false}, Case{"active 0", true, false},
                        Case{"active maybe", true, true}, Case{"active maybe", false, false}}) {
    FlagDataGroup group;
    group.active = c.start;
    std::istringstream in(std::string("{ ") + c.words + " }");
    in >> group;
    EXPECT_EQ(group.active, c.expected) << c.words;
  }
}

// A missing flag answers -12345679 and a missing data key 0.0. The size checks after the lookups
// prove that asking for keys 5 and 8 added nothing to the maps.
TEST(FlagDataEntryTest, AbsentKeysAnswerWithoutInserting) {
  FlagDataEntry e;
  std::istringstream in("{ flag { 4 -2 } data { 7 2.5 } }");
  in >> e;
  EXPECT_EQ(e.getFlag(4), -2);
  EXPECT_EQ(e.getFlag(5), -12345679);
  EXPECT_EQ(e.getData(7), 2.5);
  EXPECT_EQ(e.getData(8), 0.0);
  EXPECT_EQ(e.flags.size(), 1u);
  EXPECT_EQ(e.data.size(), 1u);
  // The writers that fill an entry key by key create what is absent.
  FlagDataEntry w;
  EXPECT_EQ(w.getFlagRef(3), -12345679);
  EXPECT_EQ(w.getValueRef(9), 0.0);
  // The reference points at the stored value, so the assignment is visible to getData afterwards.
  // Creating keys this way also ends the entry's empty state.
  w.getValueRef(9) = 4.0;
  EXPECT_FALSE(w.isEmpty);
  EXPECT_EQ(w.flags.size(), 1u);
  EXPECT_EQ(w.getData(9), 4.0);
}

// An empty block still creates entries for keys 0 and 1, but they stay marked empty. findFlagData
// answers null for them, the same as for a type that has no sub-group, so a caller needs just one
// check.
TEST(FlagDataEntryTest, AnEmptyBlockIsNoEntryToALookup) {
  const FlagDataSet set = readSet("{ flagData { Group 1 BC { subGroup 2 0 , 1 { } } } }");
  const FlagDataSubGroup& sub = set.group.subGroups.at(fdk_BC);
  EXPECT_TRUE(sub.entries.at(0).isEmpty);
  EXPECT_EQ(findFlagData(set.group, fdk_BC, 0), nullptr);
  EXPECT_EQ(findFlagData(set.group, fdk_BC, 1), nullptr);
  EXPECT_EQ(findFlagData(set.group, fdk_IC, 0), nullptr);
}

// The set holds only IC with key 2. A missing type and a missing key must both return false and
// leave the output tensors alone, whether they come in empty or already shaped.
TEST(FlagDataSetEvaluate, NoEntryTouchesNothing) {
  const FlagDataSet set =
      readSet("{ flagData { Group 1 IC { subGroup 1 2 { flag { 10 1 } data { 200 3 } } } } }");
  vTensor<double> values;
  vTensor<int> flags;
  EXPECT_FALSE(set.evaluate(fdk_BC, 2, nullptr, values, flags, true, 0, 3));
  EXPECT_FALSE(set.evaluate(fdk_IC, 5, nullptr, values, flags, true, 0, 3));
  EXPECT_TRUE(values.isEmpty());
  EXPECT_TRUE(flags.isEmpty());
  vTensor<double> shaped;
  shaped.setOrderDimType(1, 2, tenFULL);
  shaped(1) = 8.0;
  // Key 0 has no entry, so the 8.0 written above must survive the call.
  EXPECT_FALSE(set.evaluate(fdk_IC, 0, nullptr, shaped, flags, false, 0, 3));
  EXPECT_EQ(shaped(0), 0.0);
  EXPECT_EQ(shaped(1), 8.0);
  // The entry of key 2: a vector of the caller's dimension filled with its constant.
  EXPECT_TRUE(set.evaluate(fdk_IC, 2, nullptr, values, flags, false, 0, 3));
  ASSERT_EQ(values.numComponents(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(values(i), 3.0);
}

// The text before the broken spot is valid in each case, so the message identifies the reader that
// met the error. The last two cases simply end early, and the message must name the block that was
// still open.
TEST(FlagDataSetRead, SyntaxErrorsStopWithTheirMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           Case{"flagData { }", "istream& operator>> does not start with {"},
           Case{"{ flagData ( }", "istream& operator>> does not start with {"},
           Case{"{ flagDatum { } }", "invalid key\n"},
           Case{"{ flagData { Groups 1 IC } }", "invalid key\n"},
           Case{"{ flagData { Group 2 IC BC { } } }",
                "list of keys for flagData entry should be separated by ,\n"},
           Case{"{ flagData { Group 1 IC { subGroup 2 0 ; 1 { } } } }",
                "list of keys for flagData entry should be separated by ,\n"},
           Case{"{ flagData { Group 1 IC { subGroup 1 0 ( } } } }", "istream should start with {"},
           Case{"{ flagData { Group 1 IC { subGroup 1 0 { flag { x 1 } } } } }",
                "invalid file format for reading integer\n"},
           Case{"{ flagData { Group 1 IC { subGroup 1 0 { data { 1 y } } } } }",
                "invalid file format for reading double\n"},
           Case{"{ flagData { Group x IC } }", "invalid file format for reading integer\n"},
           Case{"{ flagData { Group 1 Heat { } } }", "invalid input parameter\n"},
           Case{"{ flagData { Group 1 IC { subGroup 1 0 { flag { 1 1 ",
                "end of input while reading the closing } of the flag block of the flag data"},
           Case{"{ flagData { number 2 ", "end of input while reading the closing } of the flag-data group"},
       }) {
    EXPECT_EQ(qbtest::stopMessageOf([&] { readSet(c.text); }), c.message) << c.text;
  }
}

// The offending word appears only in the echoed text, since the stop message itself is generic.
// Both parts are checked, in that order.
TEST(FlagDataSetRead, AnUnknownEntryWordIsEchoedThenStops) {
  QB_EXPECT_ECHO_THEN_FATAL(readSet("{ flagData { Group 1 IC { subGroup 1 0 { value { } } } } }"),
                            "buf:\tvalue\n", "invalid option");
}

// The text offers one type name for a count of 2000000. Getting the message about the limit of
// 1000000, and not one about the list, proves that the count is checked first.
TEST(FlagDataSetRead, AHugeCountStopsBeforeReadingTheList) {
  EXPECT_EQ(qbtest::stopMessageOf([] { readSet("{ flagData { Group 2000000 IC } }"); }),
            "flag-data group has 2000000 keys, more than 1000000\n");
}

} // namespace
