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

// One reading of the seven clocks, in nanoseconds since each clock's epoch, in clock order.
using RunTimerStamps = std::array<std::int64_t, kRunTimerClockCount>;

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
  // The same with a reading the caller took, so that timers that stop and start at one place
  // share one reading of the clocks.
  void start(const RunTimerStamps& now) { startStamps = now; }
  void measure(const RunTimerStamps& now);
  void accumulate(const RunTimerStamps& now);
  void clearTimes();
  RunTimer& operator+=(const RunTimer& other);

  // times[k] += seconds on clock k between two readings of readRunTimerClocks (from before to).
  void accumulateBetween(const RunTimerStamps& from, const RunTimerStamps& to);
  // The steady clock's entry only += seconds between two readings of readSteadyClock; the other
  // clocks are left for the caller to fill in.
  void accumulateSteadyBetween(std::int64_t from, std::int64_t to);

  // Order-1 full tensor of dimension 7, in clock order.
  vTensor<double> times;
  // Clock readings of the last start, in nanoseconds since each clock's epoch.
  RunTimerStamps startStamps{};
};

// Seconds on each clock from one reading to a later one.
std::array<double, kRunTimerClockCount> secondsBetween(const RunTimerStamps& from,
                                                      const RunTimerStamps& to);

// The seven clocks, in clock order, in nanoseconds since each clock's epoch. Two timers of
// back-to-back phases can share the reading at their boundary (accumulateBetween). The thread
// clock and the process clocks are a system call each; the others are read without one.
RunTimerStamps readRunTimerClocks();
// The readings made by readRunTimerClocks since the process started (a test or benchmark takes
// the difference over the code it watches).
std::uint64_t runTimerClockReadings();

// The steady clock alone, in nanoseconds since its epoch (the same clock as entry 1 of
// readRunTimerClocks). It is read without a system call: it serves timers read per cell or per
// point, whose other clocks are filled in from readings at the ends of the enclosing pass.
std::int64_t readSteadyClock();
// The readings made by readSteadyClock since the process started.
std::uint64_t steadyClockReadings();

// Runs a timer over a scope on the steady clock alone (accumulateSteadyBetween): read on entry
// and on exit (none: nothing).
class SteadyTimerScope {
public:
  explicit SteadyTimerScope(RunTimer* timerIn)
      : timer(timerIn), start(timerIn != nullptr ? readSteadyClock() : 0) {}
  ~SteadyTimerScope() {
    if (timer != nullptr) timer->accumulateSteadyBetween(start, readSteadyClock());
  }
  SteadyTimerScope(const SteadyTimerScope&) = delete;
  SteadyTimerScope& operator=(const SteadyTimerScope&) = delete;

private:
  RunTimer* timer;
  std::int64_t start;
};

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
