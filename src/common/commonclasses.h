// Run timer on seven clocks at once (calendar, monotonic, high resolution, thread CPU, process
// real/user/system CPU) with the results kept in a tensor, and the index-triple writer.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tensor/phytensor.h"

namespace qb {

constexpr int kRunTimerClockCount = 7;

class RunTimer {
public:
  explicit RunTimer(bool startNow = false);

  // Reads the seven clocks into the start stamps.
  void start();
  void restart() { start(); }
  // times[k] = seconds elapsed on clock k since start.
  void measure();
  // times[k] += seconds elapsed on clock k since start.
  void accumulate();
  void clearTimes();
  RunTimer& operator+=(const RunTimer& other);

  // times[k] += seconds on clock k between two readings of readRunTimerClocks (from before to).
  void accumulateBetween(const std::array<std::int64_t, kRunTimerClockCount>& from,
                         const std::array<std::int64_t, kRunTimerClockCount>& to);

  // Order-1 full tensor of dimension 7, in clock order.
  vTensor<double> times;
  // Clock readings of the last start, in nanoseconds since each clock's epoch.
  std::array<std::int64_t, kRunTimerClockCount> startStamps{};

private:
  void elapsedSinceStart(std::array<double, kRunTimerClockCount>& seconds) const;
};

// The seven clocks, in clock order, in nanoseconds since each clock's epoch. Two timers of
// back-to-back phases can share the reading at their boundary (accumulateBetween).
std::array<std::int64_t, kRunTimerClockCount> readRunTimerClocks();

#if defined(QB_COUNT_CLOCK_READS)
// Readings of readRunTimerClocks since the process started. Built in only where benchmarks are
// built (a relaxed counter), so that the whole-run benchmark can give clock readings per tent.
std::uint64_t runTimerClockReadCount();
#endif

// Runs a timer over a scope: restarted on entry, accumulated on exit (none: nothing).
class RunTimerScope {
public:
  explicit RunTimerScope(RunTimer* timerIn) : timer(timerIn) {
    if (timer != nullptr) timer->restart();
  }
  ~RunTimerScope() {
    if (timer != nullptr) timer->accumulate();
  }
  RunTimerScope(const RunTimerScope&) = delete;
  RunTimerScope& operator=(const RunTimerScope&) = delete;

private:
  RunTimer* timer;
};

// "system", "steady", "highR", "thread", "realCPU", "userCPU", "systemCPU"; returns 7.
int getRunTimerNames(std::vector<std::string>& names);
// One line per clock: name, tab, seconds.
std::ostream& operator<<(std::ostream& out, const RunTimer& timer);

// The three indices separated by tabs, no line end.
std::ostream& operator<<(std::ostream& out, const indexTriple& index);

}  // namespace qb
