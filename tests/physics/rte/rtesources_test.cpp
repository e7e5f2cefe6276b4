#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/rte/rtesources.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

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
  EXPECT_FALSE(s[1].angleRanges[1].extended);
}

TEST(RTESourcesTest, BracesOnlyAndEmptyBlocks) {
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
