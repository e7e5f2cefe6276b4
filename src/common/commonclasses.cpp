#include "common/commonclasses.h"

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

// The seven clock readings, in clock order, in nanoseconds.
std::array<std::int64_t, kRunTimerClockCount> readClocks() {
  std::array<std::int64_t, kRunTimerClockCount> now{};
  now[0] = nanosecondsOf(boost::chrono::system_clock::now());
  now[1] = nanosecondsOf(boost::chrono::steady_clock::now());
  now[2] = nanosecondsOf(boost::chrono::high_resolution_clock::now());
#if defined(BOOST_CHRONO_HAS_THREAD_CLOCK)
  now[3] = nanosecondsOf(boost::chrono::thread_clock::now());
#endif
  now[4] = nanosecondsOf(boost::chrono::process_real_cpu_clock::now());
  now[5] = nanosecondsOf(boost::chrono::process_user_cpu_clock::now());
  now[6] = nanosecondsOf(boost::chrono::process_system_cpu_clock::now());
  return now;
}

} // namespace

RunTimer::RunTimer(bool startNow) {
  times.setOrderDimType(1, kRunTimerClockCount, tenFULL);
  times.setValue(0.0);
  if (startNow) start();
}

void RunTimer::start() { startStamps = readClocks(); }

void RunTimer::elapsedSinceStart(std::array<double, kRunTimerClockCount>& seconds) const {
  const std::array<std::int64_t, kRunTimerClockCount> now = readClocks();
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
