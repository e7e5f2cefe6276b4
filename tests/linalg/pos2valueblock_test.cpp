/*
 * Tests a text block that expands into a list of numbers: generated from a mode, set by position
 * over a default, or filled with the default alone. The tests are tables whose rows go through
 * readBlock into a fresh block, and the outcome is compared with the expected values or with the
 * message of the stop. The size limit is tried right at its edge as well as far beyond it.
 */
#include "linalg/pos2valueblock.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {
Pos2ValueBlock readBlock(const std::string& text) {
  Pos2ValueBlock block;
  std::istringstream in(text);
  in >> block;
  return block;
}
} // namespace

TEST(Pos2ValueBlockTest, GeneratedAndExplicitValues) {
  struct Case {
    const char* text;
    std::vector<double> vals;
  };
  // Modes 1 and 2 count down, -1 and -2 count up, and the 2 means squares: mode 2 with sz 3 gives
  // 3*3, 2*2, 1*1. Without sz the largest key plus one sets the length, so key 4 makes five
  // values; an empty block gets one. Of the numbers after vals only the count survives here: 7 and
  // 8 become two defaults. A repeated key keeps its last value.
  const Case cases[] = {
      {"{ mode 1 sz 3 }\n", {3, 2, 1}},
      {"{ mode 2 sz 3 }\n", {9, 4, 1}},
      {"{ mode -1 sz 3 }\n", {1, 2, 3}},
      {"{ mode -2 sz 3 }\n", {1, 4, 9}},
      {"{ }\n", {0.0}},
      {"{ mode 1 }\n", {1.0}},
      {"{ defaultVal 0.5 pos2Values { ( 2 , 0.001 ) } }\n", {0.5, 0.5, 0.001}},
      {"{ defaultVal 7 pos2Values { ( 0 , 1 ) ( 4 , 2 ) } }\n", {1, 7, 7, 7, 2}},
      {"{ mode 0 defaultVal 1.0 vals 2 7.0 8.0 }\n", {1.0, 1.0}},
      {"{ mode -1 vals 3 0 0 0 }\n", {1, 2, 3}},
      {"{ # comment\n sz 2 pos2Values { ( 1 , 3 ) ( 1 , 4 ) } }\n", {0.0, 4.0}},
  };
  for (const Case& c : cases) {
    const Pos2ValueBlock block = readBlock(c.text);
    EXPECT_EQ(block.vals, c.vals) << c.text;
    EXPECT_EQ(block.sz, static_cast<int>(c.vals.size())) << c.text;
  }
}

TEST(Pos2ValueBlockTest, ClosingFirstLeavesBlockUnchanged) {
  Pos2ValueBlock block = readBlock("{ mode 1 sz 2 }\n");
  std::istringstream in("}\n");
  in >> block;
  EXPECT_EQ(block.vals, (std::vector<double>{2, 1}));
  EXPECT_EQ(block.mode, 1);
}

TEST(Pos2ValueBlockTest, SetValueGrowsWithDefault) {
  Pos2ValueBlock block;
  block.setValue(0, 1.0);
  block.setValue(1, 0.5);
  EXPECT_EQ(block.vals, (std::vector<double>{1.0, 0.5}));
  block.defaultVal = 9.0;
  // Position 3 lies past the end of a list of two, so position 2 is filled with the default in
  // force now, 9. setValue leaves sz at 0, whereas reading a block sets it to the length.
  block.setValue(3, 2.0);
  EXPECT_EQ(block.vals, (std::vector<double>{1.0, 0.5, 9.0, 2.0}));
  EXPECT_EQ(block.sz, 0);
}

TEST(Pos2ValueBlockTest, FormatErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The last two rows show where the key range comes from: sz 2 allows keys 0 to 1 and is not
  // stretched to fit key 3, while a block whose only key is -1 has the single position 0.
  const Case cases[] = {
      {"mode 1 }\n", "istream should start with {"},
      {"{ size 3 }\n", "invalid option"},
      {"{ mode x }\n", "invalid file format for reading integer\n"},
      {"{ defaultVal x }\n", "invalid file format for reading double\n"},
      {"{ pos2Values ( 1 , 2 ) }\n", "entry of map should start {"},
      {"{ pos2Values { 1 , 2 ) } }\n", "Entry for map should be enclosed in ("},
      {"{ pos2Values { ( a , 2 ) } }\n", "key must be integer"},
      {"{ pos2Values { ( 1 ; 2 ) } }\n", "Entries must be separated by , ("},
      {"{ pos2Values { ( 1 , b ) } }\n", "val must be double"},
      {"{ pos2Values { ( 1 , 2 ] } }\n", "Entry for map should be enclosed in )"},
      {"{ vals 2 1.0 }\n", "invalid file format for reading double\n"},
      {"{ vals -2 }\n", "the size of a position-value block is negative: -2"},
      {"{ mode 1\n", "end of input while reading the closing } of the position-value block"},
      {"{ pos2Values { ( 1 , 2\n", "end of input while reading the closing ) of a pos2Values entry"},
      {"{ sz 2 pos2Values { ( 3 , 1 ) } }\n", "position-value key 3 is out of range 0..1"},
      {"{ pos2Values { ( -1 , 1 ) } }\n", "position-value key -1 is out of range 0..0"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    QB_EXPECT_FATAL(readBlock(text), c.message);
  }
}

TEST(Pos2ValueBlockTest, RejectedWordsAreEchoedBeforeTheStop) {
  struct Case {
    const char* text;
    const char* echo;
    const char* message;
  };
  // At the end of input the rejected word is empty, so the echo is buf followed by an empty line.
  const Case cases[] = {
      {"{ size 3 }\n", "buf:\tsize\n", "invalid option"},
      {"{ pos2Values { ( a , 2 ) } }\n", "buf2\ta\n", "key must be integer"},
      {"{ pos2Values { ( 1 , b ) } }\n", "buf2\tb\n", "val must be double"},
      {"", "buf\n\n", "invalid file format for reading double\n"},
      {"{ pos2Values", "buf\n\n", "invalid file format for reading double\n"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    QB_EXPECT_ECHO_THEN_FATAL(readBlock(text), c.echo, c.message);
  }
}

TEST(Pos2ValueBlockTest, OversizedBlocksStopBeforeTheyAllocate) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The second row needs 2147483647 + 1 positions, which a 32-bit int cannot hold, so the count
  // has to be formed in a wider type before it is compared. The third row announces far more
  // values than it supplies; getting the size message shows that the count is judged before the
  // values are read.
  const Case cases[] = {
      {"{ sz 2000000000 }\n", "position-value block has 2000000000 positions, more than 1000000\n"},
      {"{ pos2Values { ( 2147483647 , 1 ) } }\n",
       "position-value block has 2147483648 positions, more than 1000000\n"},
      {"{ vals 2000000000 1 2 }\n",
       "position-value block has 2000000000 positions, more than 1000000\n"},
      {"{ sz 1000001 }\n", "position-value block has 1000001 positions, more than 1000000\n"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    QB_EXPECT_FATAL(readBlock(text), c.message);
  }
  // The largest size still builds.
  EXPECT_EQ(readBlock("{ sz 1000000 defaultVal 2 }\n").vals.size(), 1000000u);
  EXPECT_EQ(readBlock("{ pos2Values { ( 999999 , 1 ) } }\n").vals.back(), 1.0);
}
