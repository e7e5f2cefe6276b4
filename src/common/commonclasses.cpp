#include "common/commonclasses.h"

#include <atomic>
#include <iostream>

#include <blitz/array.h>
#include <boost/chrono.hpp>
#include <boost/chrono/process_cpu_clocks.hpp>
#include <boost/chrono/thread_clock.hpp>

namespace qb {

namespace {

const char* const kClockNames[kRunTimerClockCount] = {"system",  "steady",  "highR",    "thread",
                                                      "realCPU", "userCPU", "systemCPU"};

template <class TimePoint>
std::int64_t nanosecondsOf(const TimePoint& t) {
  return boost::chrono::duration_cast<boost::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

#if defined(QB_COUNT_CLOCK_READS)
namespace {
std::atomic<std::uint64_t> clockReads{0};
} // namespace

std::uint64_t runTimerClockReadCount() { return clockReads.load(std::memory_order_relaxed); }
#endif

std::array<std::int64_t, kRunTimerClockCount> readRunTimerClocks() {
#if defined(QB_COUNT_CLOCK_READS)
  clockReads.fetch_add(1, std::memory_order_relaxed);
#endif
  std::array<std::int64_t, kRunTimerClockCount> now{};
  now[0] = nanosecondsOf(boost::chrono::system_clock::now());
  now[1] = nanosecondsOf(boost::chrono::steady_clock::now());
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

RunTimer::RunTimer(bool startNow) {
  times.setOrderDimType(1, kRunTimerClockCount, tenFULL);
  times.setValue(0.0);
  if (startNow) start();
}

void RunTimer::start() { startStamps = readRunTimerClocks(); }

void RunTimer::elapsedSinceStart(std::array<double, kRunTimerClockCount>& seconds) const {
  const std::array<std::int64_t, kRunTimerClockCount> now = readRunTimerClocks();
  for (int k = 0; k < kRunTimerClockCount; ++k)
    seconds[k] = static_cast<double>(now[k] - startStamps[k]) / 1e9;
}

void RunTimer::measure() {
  std::array<double, kRunTimerClockCount> seconds{};
  elapsedSinceStart(seconds);
  for (int k = 0; k < kRunTimerClockCount; ++k) times(k) = seconds[k];
}

void RunTimer::accumulate() {
  std::array<double, kRunTimerClockCount> seconds{};
  elapsedSinceStart(seconds);
  for (int k = 0; k < kRunTimerClockCount; ++k) times(k) += seconds[k];
}

void RunTimer::accumulateBetween(const std::array<std::int64_t, kRunTimerClockCount>& from,
                                 const std::array<std::int64_t, kRunTimerClockCount>& to) {
  for (int k = 0; k < kRunTimerClockCount; ++k)
    times(k) += static_cast<double>(to[k] - from[k]) / 1e9;
}

void RunTimer::clearTimes() {
  if (!times.isEmpty()) times.setValue(0.0);
}

RunTimer& RunTimer::operator+=(const RunTimer& other) {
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
