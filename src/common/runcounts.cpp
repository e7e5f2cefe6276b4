#include "common/runcounts.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "common/processstate.h"

namespace qb {

namespace {

// Relaxed atomics: patches may be solved on several threads; only the totals are read.
std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(RunCount::size)>& counts() {
  static std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(RunCount::size)> c{};
  return c;
}

const StateResetRegistrar kRunCountsReset("run counts", StateScope::PerRun, &resetRunCounts);

}  // namespace

void addRunCount(RunCount which, std::int64_t n) {
  counts()[static_cast<std::size_t>(which)].fetch_add(n, std::memory_order_relaxed);
}

std::int64_t runCount(RunCount which) {
  return counts()[static_cast<std::size_t>(which)].load(std::memory_order_relaxed);
}

void resetRunCounts() {
  for (std::atomic<std::int64_t>& c : counts()) c.store(0, std::memory_order_relaxed);
}

}  // namespace qb
