/*
 * Checks the progress bar's printed line, its step counter and the time stamp writer. The line
 * tests set the count and the last duration by hand and capture standard output, so the expected
 * text does not depend on the clock. Only the step test reads the real stopwatch, after moving its
 * start back.
 */
#include "common/progressbar.h"

#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kBlock = "\xE2\x96\x8D";

// What print writes to standard output.
std::string printed(const ProgressBar& bar) {
  std::ostringstream captured;
  std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
  bar.print();
  // Has to run before captured goes out of scope, or std::cout would keep pointing at a destroyed
  // buffer.
  std::cout.rdbuf(saved);
  return captured.str();
}

ProgressBar barAfter(double total, int count, double lastStepSeconds) {
  ProgressBar bar(total);
  bar.count = count;
  bar.lastStepSeconds = lastStepSeconds;
  return bar;
}

TEST(ProgressBarTest, LinesForInjectedDurations) {
  struct Case {
    double total;
    int count;
    double seconds;
    std::string expected;
  };
  // The bar has 60 cells and fills floor(60 * share) + 1 of them, capped at 60: 1 of 3 gives 20 +
  // 1 = 21. The rate is the whole share over the given seconds, so 4 of 4 in 30 s is 200%/min. A
  // duration of -1 leaves the rate out.
  const Case cases[] = {
      {4, 1, 30, "\r  25% [" + repeat(kBlock, 16) + repeat(" ", 44) + "] 50%/min"},
      {200, 1, 120, "\r  0% [" + repeat(kBlock, 1) + repeat(" ", 59) + "] 15%/hrs"},
      {10, 0, 0, "\r  0% [" + repeat(kBlock, 1) + repeat(" ", 59) + "] 0%/min"},
      {3, 1, 60, "\r  33% [" + repeat(kBlock, 21) + repeat(" ", 39) + "] 33%/min"},
      {4, 4, 30, "\r  100% [" + repeat(kBlock, 60) + "] 200%/min\n"}, // done: the line ends
      {4, 2, -1, "\r  50% [" + repeat(kBlock, 31) + repeat(" ", 29) + "] "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, printed(barAfter(c.total, c.count, c.seconds)))
        << c.total << " " << c.count << " " << c.seconds;

  ProgressBar disabled = barAfter(4, 1, 30);
  disabled.enabled = false;
  EXPECT_EQ("", printed(disabled));
}

TEST(ProgressBarTest, StepCountsAndTakesTheStopwatchTime) {
  ProgressBar bar(5);
  EXPECT_EQ(-1, bar.stopwatch.start);
  EXPECT_EQ(0, bar.count);
  // A start 30 s in the past gives a known lower bound without waiting; the bound of 32 leaves
  // slack for a slow run.
  bar.stopwatch.start = WallTimer::currentTime() - 30;
  bar.step();
  EXPECT_EQ(1, bar.count);
  EXPECT_GE(bar.lastStepSeconds, 30);
  EXPECT_LE(bar.lastStepSeconds, 32);
  EXPECT_EQ(bar.stopwatch.elapsed, bar.lastStepSeconds);
}

TEST(ProgressBarTest, TotalMustBePositive) {
  const std::string message = "Total progress must be a nonzero positive floating point value.";
  QB_EXPECT_FATAL(ProgressBar(0), message);
  QB_EXPECT_FATAL(ProgressBar(-1), message);
}

TEST(TimeStampTest, MessageAndLocalTime) {
  std::ostringstream out;
  printTimeStamp(out, "Main Operation Start @ ");
  EXPECT_TRUE(std::regex_match(
      out.str(), std::regex("Main Operation Start @  \\d{4}-\\d{2}-\\d{2}\\.\\d{2}:\\d{2}:\\d{2}\n")))
      << out.str();

  std::ostringstream failed;
  failed.setstate(std::ios::failbit);
  printTimeStamp(failed, "x");
  failed.clear();
  EXPECT_EQ("", failed.str());
}

} // namespace
