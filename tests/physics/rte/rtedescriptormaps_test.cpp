/*
 * Exercises the text reader that fills a map from descriptors to keyed tensors. Short blocks are
 * parsed from a string, and the tests then look at which descriptors hold which entries, what is
 * left in the stream, and which message stops a malformed block. Lookups go through descriptors
 * built from flags, so they depend on the map's ordering by first flag.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "physics/rte/rtedescriptormaps.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

GPDescriptor desc(std::initializer_list<int> flags) {
  GPDescriptor d;
  d.setFlags(flags);
  return d;
}

template <class T>
GPDescriptorTensorMap<T> readMap(const std::string& text, std::string* rest = nullptr) {
  // The word after the block is read back through rest, which shows that the reader consumes the
  // closing brace and nothing beyond it.
  std::istringstream in(text);
  GPDescriptorTensorMap<T> map;
  readGPDescriptorMap(in, map);
  if (rest != nullptr) in >> *rest;
  return map;
}

// Entries go to every descriptor the map holds when they are read: the second group's entries
// reach both groups, a later entry replaces an earlier one of the same key.
TEST(RTEDescriptorMapTest, EntriesReachEveryDescriptorHeldSoFar) {
  std::string rest;
  // After "sz" comes the number of descriptors, then for each one its flag count and flags: "2 2 5
  // 7 1 9" is {5, 7} and {9}. Descriptor {3} first gets 2 under key 0, which the second group
  // replaces with 4.
  const GPDescriptorTensorMap<int> map = readMap<int>(
      "{ # flags\n"
      "  Desc sz 1 1 3\n"
      "  entrySize 1 key 0 2\n"
      "  Desc sz 2 2 5 7 1 9\n"
      "  entrySize 2 key 1 1 key 0 4\n"
      "} next",
      &rest);
  EXPECT_EQ("next", rest);
  ASSERT_EQ(3u, map.size());
  const auto& first = map.at(desc({3}));
  const auto& second = map.at(desc({5, 7}));
  const auto& third = map.at(desc({9}));
  EXPECT_EQ(4, first.at(0)());
  EXPECT_EQ(1, first.at(1)());
  EXPECT_EQ(0, first.at(0).getOrder());
  EXPECT_EQ(4, second.at(0)());
  EXPECT_EQ(1, third.at(1)());
  EXPECT_EQ(2u, third.size());
  // The stored descriptor is the one read first, with all its flags.
  EXPECT_EQ((std::vector<int>{5, 7}), map.find(desc({5}))->first.flags);
}

// A descriptor listed again keeps its entries; so does a descriptor with the same first flag,
// which the map orders as the same.
TEST(RTEDescriptorMapTest, RepeatedAndSharedDescriptorsKeepOneEntryMap) {
  // The second group lists {2} again and then {2, 8}. Both compare equal to the stored {2}, so the
  // map keeps one descriptor, and key 4 joins key 3 instead of replacing the entry map.
  const GPDescriptorTensorMap<double> map = readMap<double>(
      "{ Desc sz 1 1 2 entrySize 1 key 3 0.25 Desc sz 2 1 2 2 2 8 entrySize 1 key 4 -1.5e2 }");
  ASSERT_EQ(1u, map.size());
  const auto& entries = map.begin()->second;
  EXPECT_EQ(std::vector<int>{2}, map.begin()->first.flags);
  ASSERT_EQ(2u, entries.size());
  EXPECT_DOUBLE_EQ(0.25, entries.at(3)());
  EXPECT_DOUBLE_EQ(-150.0, entries.at(4)());
}

TEST(RTEDescriptorMapTest, TensorEntriesAndEmptyBlocks) {
  EXPECT_TRUE(readMap<int>("{ }").empty());
  // Entries before any descriptor reach nobody.
  EXPECT_TRUE(readMap<double>("{ entrySize 1 key 0 1.0 }").empty());
  // Parentheses make the value a tensor of order 1 whose size is the number of values listed; a
  // bare number gives order 0.
  const GPDescriptorTensorMap<double> map =
      readMap<double>("{ Desc sz 1 1 4 entrySize 1 key 2 ( 1.5 2.5 -3 ) }");
  const vTensor<double>& t = map.at(desc({4})).at(2);
  ASSERT_EQ(1, t.getOrder());
  ASSERT_EQ(3, t.numComponents());
  EXPECT_EQ(1.5, t(0));
  EXPECT_EQ(2.5, t(1));
  EXPECT_EQ(-3.0, t(2));
}

TEST(RTEDescriptorMapTest, UnknownWordsAreSkippedWithANote) {
  testing::internal::CaptureStderr();
  // The stray word stands between the descriptors and their entries, so the entry arriving at {6}
  // shows that skipping it does not drop the current descriptors.
  const GPDescriptorTensorMap<int> map = readMap<int>("{ Desc sz 1 1 6 comment entrySize 1 key 0 3 }");
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_EQ(3, map.at(desc({6})).at(0)());
  EXPECT_NE(std::string::npos, note.find("comment")) << note;
  EXPECT_NE(std::string::npos, note.find("GPDescriptor map")) << note;
}

TEST(RTEDescriptorMapTest, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text breaks one position of the grammar. With "entrySize 2" and a single key, the closing
  // brace arrives where the second key is due. The count of 2000000 has no descriptors after it,
  // so the limit has to act before any of them is read.
  const Case cases[] = {
      {"Desc sz 1 1 2 }", "istream should start with {"},
      {"", "invalid file format for reading double\n"},
      {"{ Desc size 1 1 2 }", "Wrong map of GPDescriptor format\n"},
      {"{ Desc sz one }", "invalid file format for reading integer\n"},
      {"{ Desc sz -2 }", "invalid file format for reading integer\n"},
      {"{ Desc sz 1 x }", "invalid file format for reading integer\n"},
      {"{ Desc sz 1 1 2 entrySize 1 kex 0 1 }", "Wrong map of GPDescriptor format\n"},
      {"{ Desc sz 1 1 2 entrySize 1 key zero 1 }", "invalid file format for reading integer\n"},
      {"{ Desc sz 1 1 2 entrySize x }", "invalid file format for reading integer\n"},
      {"{ Desc sz 1 1 2 entrySize 1 key 0 1", "invalid file format for reading double\n"},
      {"{ Desc sz 1 1 2 entrySize 2 key 0 1 }", "Wrong map of GPDescriptor format\n"},
      {"{ Desc sz 2000000 }", "a GPDescriptor map has 2000000 descriptors, more than 1000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(readMap<int>(c.text), c.message);
  }
}

} // namespace
