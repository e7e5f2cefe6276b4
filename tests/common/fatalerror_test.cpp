#include "common/fatalerror.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(FatalErrorTest, FormatsBothReportForms) {
  EXPECT_EQ("In src/x.cpp:60 : Total progress must be positive. \n",
            formatFatalText("src/x.cpp", 60, "Total progress must be positive."));
  EXPECT_EQ("In src/x.cpp, line 7 : bad \n", formatSecondFormText("src/x.cpp", 7, "bad"));
  // A message ending in a line feed gives line feed, blank, line feed.
  EXPECT_EQ("In a:1 : m\n \n", formatFatalText("a", 1, "m\n"));
}

TEST(FatalErrorTest, FatalErrorExitsWithStatusTwoAndAppendsCrashEntry) {
  qbtest::writeFile("crash_report.txt", "earlier entry\n");
  versionNumber = 3;
  scriptNumber = 12;
  EXPECT_EXIT(QB_FATAL("disk full"), ::testing::ExitedWithCode(2),
              ::testing::MatchesRegex("In tests/common/fatalerror_test\\.cpp:[0-9]+ : disk full \n"));
  resetFatalErrorState();
  const std::string report = qbtest::readFileOrEmpty("crash_report.txt");
  const std::string head = "earlier entry\nvn\t3\tsn\t12\tIn tests/common/fatalerror_test.cpp:";
  ASSERT_EQ(0u, report.find(head)) << report;
  EXPECT_NE(std::string::npos, report.find(" : disk full \n\n", head.size())) << report;
}

TEST(FatalErrorTest, TwoFatalErrorsLeaveTwoEntriesInOrder) {
  QB_EXPECT_FATAL(QB_FATAL("first\n"), "first\n");
  QB_EXPECT_FATAL(QB_FATAL("second"), "second");
  const std::string report = qbtest::readFileOrEmpty("crash_report.txt");
  const std::size_t first = report.find(" : first\n \n\n");
  const std::size_t second = report.find(" : second \n\n");
  ASSERT_NE(std::string::npos, first) << report;
  ASSERT_NE(std::string::npos, second) << report;
  EXPECT_LT(first, second);
  // Before any script run both numbers are 0.
  EXPECT_EQ(0u, report.find("vn\t0\tsn\t0\tIn "));
}

TEST(FatalErrorTest, UnwritableCrashReportIsSaidAndStillStatusTwo) {
  // A folder in place of the file cannot be opened for appending.
  ASSERT_TRUE(std::filesystem::create_directory("crash_report.txt"));
  EXPECT_EXIT(QB_FATAL("lost"), ::testing::ExitedWithCode(2),
              ::testing::HasSubstr(" : lost \ncould not write the entry to crash_report.txt\n"));
}

TEST(FatalErrorTest, InputAndPausedErrorsExitWithStatusOneWithoutCrashEntry) {
  QB_EXPECT_INPUT_ERROR(QB_INPUT_ERROR("bad token"), "bad token");
  QB_EXPECT_INPUT_ERROR(QB_PAUSED_ERROR("paused"), "paused");
  EXPECT_EXIT(QB_INPUT_ERROR("x"), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("In tests/common/fatalerror_test.cpp, line "));
  EXPECT_EQ("", qbtest::readFileOrEmpty("crash_report.txt"));
}

TEST(FatalErrorTest, RaisedErrorThrowsOwnedText) {
  std::string caught;
  try {
    std::string message = "read_phyFld cannot read fld!\n";
    QB_RAISED_ERROR(message);
  } catch (const QuillbrookError& e) {
    caught = e.what();
  }
  EXPECT_EQ(0u, caught.find("In tests/common/fatalerror_test.cpp, line "));
  EXPECT_NE(std::string::npos, caught.find(" : read_phyFld cannot read fld!\n \n"));
  EXPECT_EQ("", qbtest::readFileOrEmpty("crash_report.txt"));
}

TEST(FatalErrorTest, CheckMacroStopsOnlyOnFalse) {
  QB_CHECK(1 + 1 == 2, "never\n");
  QB_EXPECT_FATAL(QB_CHECK(1 + 1 == 3, "(1 + 1 == 3)!\n"), "(1 + 1 == 3)!\n");
}

TEST(FatalErrorTest, WaitForKeysDoesNotBlockWithoutTerminal) {
  testing::internal::CaptureStderr();
  waitForKeys("press a key\n", 2);
  EXPECT_EQ("press a key\n", testing::internal::GetCapturedStderr());
}
