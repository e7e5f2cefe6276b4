#include "common/commonclasses.h"

#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

using namespace qb;

namespace {

enum Clock { kSystem, kSteady, kHighR, kThread, kRealCPU, kUserCPU, kSystemCPU };

TEST(RunTimerTest, NewTimerHoldsSevenZeros) {
  RunTimer timer;
  ASSERT_EQ(1, timer.times.getOrder());
  ASSERT_EQ(7, timer.times.numComponents());
  for (int k = 0; k < 7; ++k) EXPECT_EQ(0.0, timer.times(k));
}

TEST(RunTimerTest, WallClocksMeasureAKnownSleep) {
  RunTimer timer(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  timer.measure();
  for (int k : {kSystem, kSteady, kHighR}) {
    EXPECT_GE(timer.times(k), 0.115) << k;
    EXPECT_LT(timer.times(k), 2.0) << k;
  }
  // The process's real-time clock counts whole 10 ms ticks: 120 ms can read as 110 ms.
  EXPECT_GE(timer.times(kRealCPU), 0.105);
  EXPECT_LT(timer.times(kRealCPU), 2.0);
  // Sleeping costs next to no CPU time.
  EXPECT_LT(timer.times(kUserCPU), 0.1);
  EXPECT_LT(timer.times(kThread), 0.1);
}

TEST(RunTimerTest, CpuClocksSeeBusyWork) {
  RunTimer timer(true);
  // Spin until the C library's process CPU clock has advanced 60 ms, however loaded the machine.
  volatile double sink = 0;
  const std::clock_t begin = std::clock();
  while (std::clock() - begin < CLOCKS_PER_SEC * 6 / 100) sink = sink + 1.0;
  timer.measure();
  // The process CPU clocks tick in 10 ms steps.
  EXPECT_GT(timer.times(kThread), 0.05);
  EXPECT_GT(timer.times(kUserCPU) + timer.times(kSystemCPU), 0.035);
}

TEST(RunTimerTest, MeasureIsNonDecreasingAndAccumulateSums) {
  RunTimer timer(true);
  timer.measure();
  const double first = timer.times(kSteady);
  EXPECT_LT(first, 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  timer.measure();
  for (int k = 0; k < 7; ++k) EXPECT_GE(timer.times(k), 0.0) << k;
  EXPECT_GE(timer.times(kSteady), first + 0.019);

  RunTimer total;
  for (int i = 0; i < 2; ++i) {
    total.restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    total.accumulate();
  }
  EXPECT_GE(total.times(kSteady), 0.059);

  RunTimer sum;
  sum += total;
  sum += total;
  EXPECT_DOUBLE_EQ(2 * total.times(kSteady), sum.times(kSteady));
  sum.clearTimes();
  EXPECT_EQ(0.0, sum.times(kSteady));
}

TEST(RunTimerTest, BackToBackPhasesShareTheirBoundaryReading) {
  // Two phases timed through one shared reading add up to the whole span on every clock.
  RunTimer first;
  RunTimer second;
  RunTimer whole(true);
  const auto start = readRunTimerClocks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto boundary = readRunTimerClocks();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto end = readRunTimerClocks();
  first.accumulateBetween(start, boundary);
  second.accumulateBetween(boundary, end);
  whole.accumulateBetween(start, end);
  for (int k = 0; k < 7; ++k)
    EXPECT_NEAR(whole.times(k), first.times(k) + second.times(k), 1e-9) << k;
  EXPECT_GE(first.times(kSteady), 0.019);
  EXPECT_GE(second.times(kSteady), 0.029);
  // Accumulating adds to what the timer holds.
  first.accumulateBetween(start, boundary);
  EXPECT_NEAR(first.times(kSteady),
              2 * (static_cast<double>(boundary[kSteady] - start[kSteady]) / 1e9), 1e-12);
}

// The steady clock read alone is the run timer's steady clock: a phase timed on it lies within
// the same phase timed by full readings around it. Back-to-back phases sharing their boundary
// reading add up to the whole span, as separate readings would give it, and a steady reading is
// no run-timer clock reading.
TEST(RunTimerTest, SteadyReadingsTimeTheSteadyEntryAlone) {
  RunTimer whole;
  RunTimer first;
  RunTimer second;
  RunTimer separate;
  const std::uint64_t fullBefore = runTimerClockReadings();
  const std::uint64_t steadyBefore = steadyClockReadings();
  const RunTimerStamps outerStart = readRunTimerClocks();
  const std::int64_t start = readSteadyClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t boundary = readSteadyClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::int64_t end = readSteadyClock();
  const RunTimerStamps outerEnd = readRunTimerClocks();
  EXPECT_EQ(runTimerClockReadings() - fullBefore, 2u);
  EXPECT_EQ(steadyClockReadings() - steadyBefore, 3u);

  first.accumulateSteadyBetween(start, boundary);
  second.accumulateSteadyBetween(boundary, end);
  separate.accumulateSteadyBetween(start, end);
  whole.accumulateBetween(outerStart, outerEnd);
  EXPECT_GE(first.times(kSteady), 0.019);
  EXPECT_GE(second.times(kSteady), 0.029);
  EXPECT_NEAR(first.times(kSteady) + second.times(kSteady), separate.times(kSteady), 1e-12);
  EXPECT_LE(separate.times(kSteady), whole.times(kSteady));
  for (int k = 0; k < 7; ++k) {
    if (k == kSteady) continue;
    EXPECT_EQ(first.times(k), 0.0) << k;
  }
  // Accumulating adds to what the timer holds.
  first.accumulateSteadyBetween(boundary, end);
  EXPECT_NEAR(first.times(kSteady), separate.times(kSteady), 1e-12);
}

TEST(RunTimerTest, SteadyScopeReadsTwiceAndNoneReadsNothing) {
  RunTimer timer;
  std::uint64_t before = steadyClockReadings();
  {
    SteadyTimerScope scope(&timer);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(steadyClockReadings() - before, 2u);
  EXPECT_GE(timer.times(kSteady), 0.019);
  EXPECT_EQ(timer.times(kThread), 0.0);
  before = steadyClockReadings();
  const std::uint64_t fullBefore = runTimerClockReadings();
  { SteadyTimerScope none(nullptr); }
  EXPECT_EQ(steadyClockReadings(), before);
  EXPECT_EQ(runTimerClockReadings(), fullBefore);
}

TEST(RunTimerTest, NamesAndListing) {
  std::vector<std::string> names{"x"};
  EXPECT_EQ(7, getRunTimerNames(names));
  EXPECT_EQ((std::vector<std::string>{"system", "steady", "highR", "thread", "realCPU", "userCPU",
                                      "systemCPU"}),
            names);
  RunTimer timer;
  for (int k = 0; k < 7; ++k) timer.times(k) = k + 0.5;
  std::ostringstream out;
  out << timer;
  EXPECT_EQ("system\t0.5\nsteady\t1.5\nhighR\t2.5\nthread\t3.5\nrealCPU\t4.5\nuserCPU\t5.5\n"
            "systemCPU\t6.5\n",
            out.str());
}

} // namespace

TEST(IndexTripleTest, WritesThreeTabSeparatedInts) {
  std::ostringstream out;
  out << indexTriple{3, -1, 12} << "|";
  EXPECT_EQ("3\t-1\t12|", out.str());
}
