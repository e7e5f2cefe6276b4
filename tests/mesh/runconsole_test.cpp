// The progress line of a run: its text, a line per tenth of the final time off a terminal, at
// most four redraws a second on one, and a clock read only every so many tents; the end summary's
// count of interface-law points.
#include "mesh/runconsole.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "common/processstate.h"
#include "common/runcounts.h"
#include "config/phyconfig.h"

using namespace qb;

namespace {

const std::string kBlock = "\xE2\x96\x8D";

std::string blocks(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += kBlock;
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A run of `tents` tents, one every `step` seconds, whose front advances evenly to the final time
// 2; returns standard output and counts the clock reads.
std::string pitch(RunProgressLine& line, int tents, double step, int& clockReads) {
  testing::internal::CaptureStdout();
  clockReads = 0;
  for (int k = 1; k <= tents; ++k) {
    const double seconds = k * step;
    if (line.countTent()) {
      ++clockReads;
      if (line.clockRead(seconds)) line.draw(seconds, 2.0 * k / tents);
    }
  }
  line.finish(tents * step, 2.0);
  return testing::internal::GetCapturedStdout();
}

TEST(RunProgressLineTest, TextGivesTheShareTheRateAndTheTimeLeft) {
  RunProgressLine line(0.0, 1.0, false);
  EXPECT_EQ(line.text(0.0, 0.0), "  0% [" + kBlock + std::string(19, ' ') + "] front 0 of 1");
  for (int k = 0; k < 100; ++k) line.countTent();
  // 100 tents in 2 s; the front advanced by 0.5 in 2 s, so 0.5 more takes 2 s.
  EXPECT_EQ(line.text(2.0, 0.5),
            "  50% [" + blocks(11) + std::string(9, ' ') +
                "] front 0.5 of 1, 50 tents/s, about 2 s left");
  EXPECT_EQ(line.text(400.0, 0.25), "  25% [" + blocks(6) + std::string(14, ' ') +
                                        "] front 0.25 of 1, 0.3 tents/s, about 20 min left");
  EXPECT_EQ(line.text(3.0, 0.0).substr(line.text(3.0, 0.0).find(", ")),
            ", 33 tents/s, time left unknown");
  EXPECT_EQ(line.text(2.0, 1.0), "  100% [" + blocks(20) + "] front 1 of 1, 50 tents/s, done");
}

TEST(RunProgressLineTest, OffATerminalALineIsWrittenAtEachTenth) {
  RunProgressLine line(0.0, 2.0, false);
  int clockReads = 0;
  const std::string out = pitch(line, 2000, 0.01, clockReads);
  const std::vector<std::string> lines = linesOf(out);
  ASSERT_EQ(lines.size(), 10u) << out;
  // Each line gives the share when it is written, just past its tenth; the last is the end.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_EQ(lines[i].rfind("  ", 0), 0u);
    const int percent = std::stoi(lines[i].substr(2));
    EXPECT_GE(percent, 10 * static_cast<int>(i + 1));
    EXPECT_LT(percent, 10 * static_cast<int>(i + 1) + 5);
    EXPECT_NE(lines[i].find("% [" + kBlock), std::string::npos);
  }
  EXPECT_EQ(lines.back().rfind("  100% [", 0), 0u);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(line.tents(), 2000);
}

TEST(RunProgressLineTest, OnATerminalTheLineIsRedrawnAtMostFourTimesASecond) {
  RunProgressLine line(0.0, 2.0, true);
  int clockReads = 0;
  // 5 s of tents, one a millisecond.
  const std::string out = pitch(line, 5000, 0.001, clockReads);
  const long redraws = std::count(out.begin(), out.end(), '\r');
  EXPECT_GE(redraws, 15);
  EXPECT_LE(redraws, 5 * 4 + 1);
  // The last state is drawn and its line ended once.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  const std::size_t last = out.rfind('\r');
  EXPECT_EQ(out.substr(last, 9), "\r  100% [");
  EXPECT_EQ(out.back(), '\n');
}

TEST(RunProgressLineTest, TheClockIsReadOnlyEverySoManyTents) {
  // 200,000 tents in 2 s: the clock is read about twenty times a second, not per tent.
  RunProgressLine fast(0.0, 2.0, false);
  int fastReads = 0;
  pitch(fast, 200000, 1e-5, fastReads);
  EXPECT_LE(fastReads, 2 * 20 * 2) << "stride " << fast.stride();
  EXPECT_GE(fastReads, 10);
  // Slow tents (a tenth of a second each) read it at each tent.
  RunProgressLine slow(0.0, 2.0, false);
  int slowReads = 0;
  pitch(slow, 30, 0.1, slowReads);
  EXPECT_EQ(slowReads, 30);
  EXPECT_EQ(slow.stride(), 1);
}

}  // namespace

// The end summary names the facet points the interface law computed, only when there were some;
// a script start forgets them.
TEST(RunEndSummaryTest, InterfaceLawPointsAreReportedWhenThereAreSome) {
  resetRunState();
  PhyConfig run;
  RunTally tally;
  const auto interfaceLines = [&] {
    std::vector<std::string> found;
    for (const std::string& line : runEndSummary(run, tally))
      if (line.rfind("Interface law", 0) == 0) found.push_back(line);
    return found;
  };
  EXPECT_TRUE(interfaceLines().empty());
  addRunCount(RunCount::interfaceLawPoints);
  EXPECT_EQ(interfaceLines(), std::vector<std::string>{"Interface law: 1 facet point"});
  addRunCount(RunCount::interfaceLawPoints, 146);
  EXPECT_EQ(runCount(RunCount::interfaceLawPoints), 147);
  EXPECT_EQ(interfaceLines(), std::vector<std::string>{"Interface law: 147 facet points"});
  resetRunState();
  EXPECT_EQ(runCount(RunCount::interfaceLawPoints), 0);
  EXPECT_TRUE(interfaceLines().empty());
}
