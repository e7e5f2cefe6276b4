#include "physics/error/phyreferencesolutions.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

ppComputeFlag readFrom(const std::string& text, int start = 1) {
  ppComputeFlag flag;
  flag.pType = start;
  std::istringstream in(text);
  flag.readBlock(in);
  return flag;
}

TEST(PpComputeFlagTest, StartsActiveWithCodeOne) {
  const ppComputeFlag flag;
  EXPECT_EQ(1, flag.pType);
  EXPECT_TRUE(flag.isActiveFlag());
}

TEST(PpComputeFlagTest, BlockReadsTheCodeSkipsOtherWordsAndCommentsAndKeepsTheLastValue) {
  EXPECT_EQ(7, readFrom("{ }", 7).pType);
  testing::internal::CaptureStderr();
  const ppComputeFlag flag = readFrom("{ # a comment\n flg 2 label flg -1 } after");
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(-1, flag.pType);
  EXPECT_EQ("post-processing flag block: skipping unknown word label\n", notes);
}

TEST(PpComputeFlagTest, WrittenBlockHasItsWordsAndReadsBack) {
  for (int code : {-1, 0, 3, 42}) {
    ppComputeFlag flag;
    flag.pType = code;
    std::ostringstream out;
    flag.writeBlock(out);
    EXPECT_EQ("{\nflg\n" + std::to_string(code) + "\n} ", out.str());
    EXPECT_EQ(code, readFrom(out.str(), 99).pType);
  }
}

TEST(PpComputeFlagTest, QueriesInterpretTheCode) {
  struct Case {
    int code;
    int upToThree;
    bool active;
  };
  for (const Case& c : {Case{4, -1, false}, Case{0, 0, false}, Case{-1, -1, true},
                        Case{1, 1, true}, Case{3, 3, true}, Case{-2, -1, false}}) {
    ppComputeFlag flag;
    flag.pType = c.code;
    EXPECT_EQ(c.upToThree, flag.getFlagUpTo(3)) << c.code;
    EXPECT_EQ(c.active, flag.isActiveFlag()) << c.code;
  }
}

TEST(PpComputeFlagTest, MalformedBlocksStop) {
  EXPECT_EQ("ppComputeFlag does not start with {",
            qbtest::stopMessageOf([] { readFrom("flg 2 }"); }));
  EXPECT_EQ("invalid file format for reading double\n", qbtest::stopMessageOf([] { readFrom(""); }));
  EXPECT_EQ("invalid file format for reading integer\n",
            qbtest::stopMessageOf([] { readFrom("{ flg two }"); }));
  EXPECT_EQ("end of input while reading the closing } of the post-processing flag block",
            qbtest::stopMessageOf([] { readFrom("{ flg 2"); }));
}

TEST(PpComputeFlagDeathTest, WrongOpeningStopsWithACrashReportEntry) {
  QB_EXPECT_FATAL(readFrom("[ flg 2 ]"), "ppComputeFlag does not start with {");
}

}  // namespace
