/*
 * Samples seven clocks into one array of nanosecond counts and turns the difference of two such
 * arrays into seconds, which a timer keeps in an order-1 tensor. A timer holds its start reading;
 * measuring overwrites the tensor with the time since then, accumulating adds to it, and neither
 * moves the start reading. Position k stands for the same clock in the stamps, the tensor and the
 * name table. Two atomic counters, shared by the whole process, count the readings.
 */
#include "common/commonclasses.h"

#include <atomic>
#include <iostream>
#include <type_traits>

#include <blitz/array.h>
#include <boost/chrono.hpp>
#include <boost/chrono/process_cpu_clocks.hpp>
#include <boost/chrono/thread_clock.hpp>

namespace qb {

namespace {

// Names are paired with times(k) by position alone, so this order must match the entries filled in
// readRunTimerClocks.
const char* const kClockNames[kRunTimerClockCount] = {"system",  "steady",  "highR",    "thread",
                                                      "realCPU", "userCPU", "systemCPU"};

template <class TimePoint>
std::int64_t nanosecondsOf(const TimePoint& t) {
  return boost::chrono::duration_cast<boost::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Relaxed increments suffice for these counters: no count is lost between threads, and no other
// data is published through them.
std::atomic<std::uint64_t> gClockReadings{0};
std::atomic<std::uint64_t> gSteadyReadings{0};

} // namespace

RunTimerStamps readRunTimerClocks() {
  gClockReadings.fetch_add(1, std::memory_order_relaxed);
  // Zeroed first, so that without a thread clock entry 3 is 0 in both readings and its difference
  // is 0 too.
  RunTimerStamps now{};
  now[0] = nanosecondsOf(boost::chrono::system_clock::now());
  now[1] = nanosecondsOf(boost::chrono::steady_clock::now());
  // Where the high-resolution clock is the steady clock, one reading serves both.
  if (std::is_same<boost::chrono::high_resolution_clock, boost::chrono::steady_clock>::value)
    now[2] = now[1];
  else
    now[2] = nanosecondsOf(boost::chrono::high_resolution_clock::now());
#if defined(BOOST_CHRONO_HAS_THREAD_CLOCK)
  now[3] = nanosecondsOf(boost::chrono::thread_clock::now());
#endif
  // The three process clocks from one reading: each of their own now() is a system call of its
  // own, and timers run around every cell of a patch pass.
  const boost::chrono::process_cpu_clock::times process =
      boost::chrono::process_cpu_clock::now().time_since_epoch().count();
  now[4] = process.real;
  now[5] = process.user;
  now[6] = process.system;
  return now;
}

std::uint64_t runTimerClockReadings() { return gClockReadings.load(std::memory_order_relaxed); }

std::int64_t readSteadyClock() {
  gSteadyReadings.fetch_add(1, std::memory_order_relaxed);
  return nanosecondsOf(boost::chrono::steady_clock::now());
}

std::uint64_t steadyClockReadings() { return gSteadyReadings.load(std::memory_order_relaxed); }

std::array<double, kRunTimerClockCount> secondsBetween(const RunTimerStamps& from,
                                                      const RunTimerStamps& to) {
  std::array<double, kRunTimerClockCount> seconds{};
  // The subtraction is done on integers before the conversion: counts since 1970 are near 1.7e18,
  // where neighbouring doubles lie 256 ns apart. Stamps 1000000000 and 2500000000 give 1.5 s.
  for (int k = 0; k < kRunTimerClockCount; ++k)
    seconds[k] = static_cast<double>(to[k] - from[k]) / 1e9;
  return seconds;
}

RunTimer::RunTimer(bool startNow) {
  times.setOrderDimType(1, kRunTimerClockCount, tenFULL);
  times.setValue(0.0);
  if (startNow) start();
}

void RunTimer::start() { startStamps = readRunTimerClocks(); }

void RunTimer::measure() { measure(readRunTimerClocks()); }

void RunTimer::accumulate() { accumulate(readRunTimerClocks()); }

void RunTimer::measure(const RunTimerStamps& now) {
  const std::array<double, kRunTimerClockCount> seconds = secondsBetween(startStamps, now);
  for (int k = 0; k < kRunTimerClockCount; ++k) times(k) = seconds[k];
}

// The start reading stays put, so calls without a new start count the shared span again: start at
// 0 s, accumulate at 2 s and at 5 s adds 2 + 5 = 7 s.
void RunTimer::accumulate(const RunTimerStamps& now) { accumulateBetween(startStamps, now); }

void RunTimer::accumulateBetween(const RunTimerStamps& from, const RunTimerStamps& to) {
  const std::array<double, kRunTimerClockCount> seconds = secondsBetween(from, to);
  for (int k = 0; k < kRunTimerClockCount; ++k) times(k) += seconds[k];
}

void RunTimer::accumulateSteadyBetween(std::int64_t from, std::int64_t to) {
  times(1) += static_cast<double>(to - from) / 1e9;
}

void RunTimer::clearTimes() {
  if (!times.isEmpty()) times.setValue(0.0);
}

RunTimer& RunTimer::operator+=(const RunTimer& other) {
  // Adds the seconds alone; this timer's start reading is kept, so a running timer can still be
  // stopped afterwards.
  times += other.times;
  return *this;
}

int getRunTimerNames(std::vector<std::string>& names) {
  names.assign(kClockNames, kClockNames + kRunTimerClockCount);
  return kRunTimerClockCount;
}

std::ostream& operator<<(std::ostream& out, const RunTimer& timer) {
  for (int k = 0; k < kRunTimerClockCount; ++k)
    out << kClockNames[k] << '\t' << timer.times(k) << '\n';
  return out;
}

std::ostream& operator<<(std::ostream& out, const indexTriple& index) {
  return out << index[0] << '\t' << index[1] << '\t' << index[2];
}

}  // namespace qb
