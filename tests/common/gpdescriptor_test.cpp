/*
 * Exercises reading, comparing, naming and expanding descriptors, which hold a list of integer
 * flags, and descriptor sets, which describe many flags in one braced block. Descriptors are built
 * by make() or read from text as a count followed by that many flags. A set either keeps a single
 * flag in minFlag or fills flags from a range or a list, and contains() and getDescriptors() must
 * honour both forms. The later tests pin the size bounds, the 64-bit arithmetic behind them and
 * the message for each kind of bad input.
 */
#include "common/gpdescriptor.h"

#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

GPDescriptor make(std::vector<int> flags) {
  GPDescriptor d;
  d.setFlags(flags);
  return d;
}

TEST(GPDescriptorTest, QueriesAndNames) {
  GPDescriptor d;
  EXPECT_FALSE(d.isSet());
  // An empty descriptor answers 0 here instead of failing, which is also why it sorts level with
  // {0} in the ordering test.
  EXPECT_EQ(0, d.getFlag());
  std::string name;
  d.getName(name);
  EXPECT_EQ("f", name);

  d = make({2, 17});
  d.getName(name);
  // The flags are joined without a separator, 2 and 17 giving 217, so a name cannot be split back
  // into its flags.
  EXPECT_EQ("f217", name);
  EXPECT_TRUE(d.hasNonzeroFlag());
  EXPECT_FALSE(d.hasNegativeFlag());

  // setFlag replaces the whole list: nothing of {2, 17} is left in the name afterwards.
  d.setFlag(-3);
  d.getName(name);
  EXPECT_EQ("f-3", name);
  EXPECT_TRUE(d.hasNegativeFlag());
  EXPECT_EQ(3, d.getNegatedFlag());
}

TEST(GPDescriptorTest, OrderedByFirstFlagOnly) {
  const GPDescriptor a = make({5, 9}), b = make({5}), empty = make({}), zero = make({0}),
                     neg = make({-1});
  // Neither is less, so ordered containers treat the two as equivalent, while == and != look at
  // the whole list.
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_NE(a, b);
  EXPECT_FALSE(empty < zero);
  EXPECT_FALSE(zero < empty);
  EXPECT_TRUE(neg < empty);
  EXPECT_TRUE(neg < zero);

  // std::map finds entries through operator<, so m[b] overwrites the value stored for a; the key
  // kept in the map stays {5, 9}.
  std::map<GPDescriptor, int> m;
  m[a] = 1;
  m[b] = 2; // the same entry
  EXPECT_EQ(1u, m.size());
  EXPECT_EQ(2, m[a]);
}

TEST(GPDescriptorTest, TextRoundTrip) {
  std::ostringstream out;
  out << make({3, 5});
  // The written form is the count, two tabs, then each flag followed by a tab.
  EXPECT_EQ("2\t\t3\t5\t", out.str());
  // The appended 0 is a second descriptor with no flags. It shows that reading stops right after
  // the counted flags and leaves the stream ready for the next descriptor.
  std::istringstream in("# comment line\n" + out.str() + " 0");
  GPDescriptor d, e;
  in >> d >> e;
  EXPECT_EQ(make({3, 5}), d);
  EXPECT_TRUE(d.isSet());
  // Reading a count of 0 still marks the descriptor as set, so isSet() tells an empty list from
  // one that was never assigned.
  EXPECT_TRUE(e.isSet());
  EXPECT_TRUE(e.flags.empty());
  EXPECT_FALSE(e.hasNonzeroFlag());
}

TEST(GPDescriptorTest, MalformedInputIsFatal) {
  // In order: a count that is no integer, a negative count, a count of 3 with two flags, a flag
  // that is no integer, and no input.
  for (const char* text : {"x 1", "-1", "3 1 2", "2 1 y", ""}) {
    QB_EXPECT_FATAL({
      std::istringstream in(text);
      GPDescriptor d;
      in >> d;
    }, "invalid file format for reading integer\n");
  }
}

TEST(GPDescriptorTest, UniqueDescriptor) {
  GPDescriptor out;
  EXPECT_FALSE(getUniqueGPDescriptor({}, out));
  // Equal first flags are not enough: the comparison covers the whole list, unlike operator<.
  EXPECT_FALSE(getUniqueGPDescriptor({make({2}), make({2, 1})}, out));
  // A false result leaves the output argument untouched.
  EXPECT_FALSE(out.isSet());
  EXPECT_TRUE(getUniqueGPDescriptor({make({2, 1}), make({2, 1})}, out));
  EXPECT_EQ(make({2, 1}), out);
  EXPECT_TRUE(out.isSet());
}

struct SetCase {
  const char* text;
  // Stays empty for a single-flag set, whose flag is in minFlag.
  std::set<int> flags;
  // Values after the read, when derived ones have replaced some of those given: "minFlag 2 numFlag
  // 4 stepFlag 5" ends with maxFlag 2 + 3 * 5 = 17.
  int minFlag, maxFlag, numFlag, stepFlag;
  bool oneFlag;
};

TEST(GPDescriptorSetTest, BlockForms) {
  // A range has (maxFlag - minFlag) / stepFlag + 1 members in integer division: 2 to 9 by 3 gives
  // 3, and maxFlag stays 9. Division truncates towards zero, so 5 to 3 by 4 gives 0 + 1 = 1
  // member, but by 1 gives -1 and none. numFlag wins over a given maxFlag, a start without an end
  // becomes a single flag, and a flags list overrides the range and sets stepFlag to -1.
  // Duplicates in a list merge.
  const SetCase cases[] = {
      {"{ flag 4 }", {}, 4, 1, 1, 0, true},
      {"{ minFlag 2 maxFlag 8 stepFlag 3 }", {2, 5, 8}, 2, 8, 3, 3, false},
      {"{ minFlag 2 maxFlag 9 stepFlag 3 }", {2, 5, 8}, 2, 9, 3, 3, false},
      {"{ minFlag 2 numFlag 4 stepFlag 5 }", {2, 7, 12, 17}, 2, 17, 4, 5, false},
      {"{ flags { 3 1 3 } }", {1, 3}, 1, 1, 2, -1, false},
      {"{ minFlag 5 maxFlag 3 stepFlag 1 }", {}, 5, 3, -1, 1, false},
      {"{ minFlag 5 maxFlag 3 stepFlag 4 }", {5}, 5, 3, 1, 4, false},
      {"{ minFlag 3 stepFlag 2 }", {}, 3, 1, 1, 0, true},
      {"{ numFlag 3 maxFlag 50 minFlag 1 stepFlag 2 }", {1, 3, 5}, 1, 5, 3, 2, false},
      {"{ # comment\n minFlag 1 maxFlag 9 stepFlag 4 flags { 7 } }", {7}, 1, 9, 1, -1, false},
  };
  for (const SetCase& c : cases) {
    std::istringstream in(c.text);
    GPDescriptorSet s;
    in >> s;
    EXPECT_EQ(c.flags, s.flags) << c.text;
    EXPECT_EQ(c.minFlag, s.minFlag) << c.text;
    EXPECT_EQ(c.maxFlag, s.maxFlag) << c.text;
    EXPECT_EQ(c.numFlag, s.numFlag) << c.text;
    EXPECT_EQ(c.stepFlag, s.stepFlag) << c.text;
    EXPECT_EQ(c.oneFlag, s.oneFlag) << c.text;
  }
}

TEST(GPDescriptorSetTest, ContainsAndExpansion) {
  GPDescriptorSet single;
  std::istringstream("{ flag 4 }") >> single;
  // Membership looks at the first flag, so the trailing 7 does not matter.
  EXPECT_TRUE(single.contains(make({4, 7})));
  EXPECT_FALSE(single.contains(make({5})));
  // Filled beforehand to show that getDescriptors replaces the contents instead of appending.
  std::vector<GPDescriptor> out{make({1}), make({2}), make({3})};
  single.getDescriptors(out);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(make({4}), out[0]);
  EXPECT_TRUE(out[0].isSet());

  GPDescriptorSet range;
  std::istringstream("{ minFlag 2 maxFlag 8 stepFlag 3 }") >> range;
  EXPECT_TRUE(range.contains(make({5, 1})));
  EXPECT_FALSE(range.contains(make({4})));
  range.getDescriptors(out);
  EXPECT_EQ((std::vector<GPDescriptor>{make({2}), make({5}), make({8})}), out);

  GPDescriptorSet none;
  std::istringstream("{ minFlag 5 maxFlag 3 stepFlag 1 }") >> none;
  // An empty range is not taken for a single flag, although both have no members in flags: its
  // minFlag of 5 does not count as contained.
  EXPECT_FALSE(none.contains(make({5})));
  none.getDescriptors(out);
  EXPECT_TRUE(out.empty());
}

TEST(GPDescriptorSetTest, ReportForm) {
  GPDescriptorSet s;
  std::istringstream("{ minFlag 2 numFlag 2 stepFlag 5 }") >> s;
  std::ostringstream out;
  out << s;
  EXPECT_EQ("{\tminFlag\t2\tmaxFlag\t7\tnumFlag\t2\tstepFlag\t5\toneFlag\t0\n\tflags\n{\t2\t7\t}\n}\n",
            out.str());
}

TEST(GPDescriptorSetTest, Failures) {
  // Running out of input inside the block gives an empty word, which is reported as an unknown
  // key. A bad word inside a flags list has a message of its own, different from that for a bad
  // value after a key.
  const std::pair<const char*, const char*> cases[] = {
      {"flag 4 }", "operator>>(istream & input, GPDescriptorSet & dat) should start with '{'!\n"},
      {"{ flag 4 ", "unknown key!\n"},
      {"{ colour 4 }", "unknown key!\n"},
      {"{ flag x }", "invalid file format for reading integer\n"},
      {"{ flags { 1 x } }", "Value must be integer\n"},
  };
  for (const auto& c : cases) {
    QB_EXPECT_FATAL({
      std::istringstream in(c.first);
      GPDescriptorSet s;
      in >> s;
    }, c.second);
  }
}

TEST(GPDescriptorTest, OversizedCountStopsBeforeItAllocates) {
  auto read = [](const char* text) {
    std::istringstream in(text);
    GPDescriptor d;
    in >> d;
  };
  QB_EXPECT_FATAL(read("2147483647 1 2"), "descriptor has 2147483647 flags, more than 1000000\n");
  // No flag follows the count, yet the message is about the count: the bound is checked before the
  // first flag is read.
  QB_EXPECT_FATAL(read("1000001"), "descriptor has 1000001 flags, more than 1000000\n");
}

TEST(GPDescriptorSetTest, RangesAreBoundedAndComputedIn64Bits) {
  auto read = [](const char* text) {
    std::istringstream in(text);
    GPDescriptorSet s;
    in >> s;
    return s;
  };
  // From -2147483648 to 2147483647 there are 4294967296 members, too many for a 32-bit count. The
  // last case has just 3 members but ends at 2000000000 + 2 * 1000000000, so the end needs its own
  // check besides the count.
  const std::pair<const char*, const char*> cases[] = {
      {"{ minFlag 0 maxFlag 100000000 stepFlag 1 }",
       "descriptor set range has 100000001 members, more than 100000\n"},
      {"{ minFlag -2147483648 maxFlag 2147483647 stepFlag 1 }",
       "descriptor set range has 4294967296 members, more than 100000\n"},
      {"{ minFlag 0 numFlag 2000000000 stepFlag 1 }",
       "descriptor set range has 2000000000 members, more than 100000\n"},
      {"{ minFlag 2000000000 numFlag 3 stepFlag 1000000000 }",
       "descriptor set range ends at 4000000000, outside the range of int\n"},
  };
  for (const auto& c : cases) QB_EXPECT_FATAL(read(c.first), c.second);

  // At the bound, and with members near the ends of int.
  EXPECT_EQ(100000u, read("{ minFlag 1 maxFlag 100000 stepFlag 1 }").flags.size());
  EXPECT_EQ(100000u, read("{ minFlag -7 numFlag 100000 stepFlag 3 }").flags.size());
  // 2147483640 + 7 is exactly the largest int, so the end is still accepted.
  const GPDescriptorSet high = read("{ minFlag 2147483640 numFlag 2 stepFlag 7 }");
  EXPECT_EQ((std::set<int>{2147483640, 2147483647}), high.flags);
  EXPECT_EQ(2147483647, high.maxFlag);
  // The span 4294967295 divided by 2147483647 gives 2, hence 3 members, the last one below
  // maxFlag.
  const GPDescriptorSet wide = read("{ minFlag -2147483648 maxFlag 2147483647 stepFlag 2147483647 }");
  EXPECT_EQ((std::set<int>{-2147483648, -1, 2147483646}), wide.flags);
  EXPECT_EQ(3, wide.numFlag);
}

// Ranges have their own bound, ten times below the general one: one member over it stops, in
// either spelling of the range, while an explicit count keeps the general bound.
TEST(GPDescriptorSetTest, RangesStopAboveTheirOwnBound) {
  auto readSet = [](const std::string& text) {
    std::istringstream in(text);
    GPDescriptorSet s;
    in >> s;
  };
  const std::pair<const char*, const char*> cases[] = {
      {"{ minFlag 1 maxFlag 100001 stepFlag 1 }",
       "descriptor set range has 100001 members, more than 100000\n"},
      {"{ minFlag 0 numFlag 100001 stepFlag 4 }",
       "descriptor set range has 100001 members, more than 100000\n"},
      {"{ minFlag -1000000 maxFlag 1000000 stepFlag 2 }",
       "descriptor set range has 1000001 members, more than 100000\n"},
  };
  for (const auto& c : cases) QB_EXPECT_FATAL(readSet(c.first), c.second);

  // The fuzzing input that took over a second under the sanitizers (600,000 members).
  QB_EXPECT_FATAL(readSet(qbtest::fuzzSeed("descriptors", "regress-six-hundred-thousand")),
                  "descriptor set range has 600000 members, more than 100000\n");

  // A descriptor's flag count is not a range: it passes the count check and stops only at its
  // first missing flag.
  std::istringstream in("100001");
  GPDescriptor d;
  EXPECT_EQ("invalid file format for reading integer\n", qbtest::stopMessageOf([&] { in >> d; }));
}

TEST(GPDescriptorSetTest, UnknownWordsAreEchoed) {
  auto read = [](const char* text) {
    std::istringstream in(text);
    GPDescriptorSet s;
    in >> s;
  };
  // The offending word is echoed before the stop. At the end of input that word is empty, so
  // nothing follows the tab.
  QB_EXPECT_ECHO_THEN_FATAL(read("{ colour 4 }"), "buf\tcolour\n", "unknown key!\n");
  QB_EXPECT_ECHO_THEN_FATAL(read("{ flag 4 # no closing word\n"), "buf\t\n", "unknown key!\n");
}

// The fuzzing seeds are valid inputs: each reads to what its text says.
TEST(GPDescriptorSetTest, FuzzSeedsAreValidInputs) {
  // The single-flag seed expects an empty set because its flag is held in minFlag.
  const std::pair<const char*, std::set<int>> sets[] = {
      {"seed-set-range", {2, 5, 8}}, {"seed-set-list", {1, 3}}, {"seed-set-single", {}}};
  for (const auto& c : sets) {
    std::istringstream in(qbtest::fuzzSeed("descriptors", c.first));
    GPDescriptorSet s;
    in >> s;
    EXPECT_EQ(c.second, s.flags) << c.first;
  }
  std::istringstream in(qbtest::fuzzSeed("descriptors", "seed-descriptor"));
  GPDescriptor d;
  in >> d;
  EXPECT_EQ(make({3, 4}), d);
}

} // namespace
