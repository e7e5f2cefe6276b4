// The process's simplex power tables: built on first use, never during static initialisation, and
// written to "_out_v2d.txt" only when writeV2dFile() is called.
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/processstate.h"
#include "numerics/simplexpowertables.h"

namespace qb {

namespace {

// All three are constant-initialised: nothing runs for them at start-up.
std::mutex v2dMutex;
std::unique_ptr<SimplexPowerTables> v2dTables;
// The built tables, read without the lock once set.
std::atomic<SimplexPowerTables*> v2dBuilt{nullptr};

// Per process: the tables depend on nothing a run sets.
const StateResetRegistrar kV2dReset("simplex power tables", StateScope::PerProcess, &resetV2d);

} // namespace

SimplexPowerTables& v2d() {
  SimplexPowerTables* tables = v2dBuilt.load(std::memory_order_acquire);
  if (tables != nullptr) return *tables;
  std::lock_guard<std::mutex> lock(v2dMutex);
  tables = v2dBuilt.load(std::memory_order_relaxed);
  if (tables == nullptr) {
    v2dTables = std::make_unique<SimplexPowerTables>();
    tables = v2dTables.get();
    v2dBuilt.store(tables, std::memory_order_release);
  }
  return *tables;
}

bool isV2dBuilt() { return v2dBuilt.load(std::memory_order_acquire) != nullptr; }

void resetV2d() {
  std::lock_guard<std::mutex> lock(v2dMutex);
  v2dBuilt.store(nullptr, std::memory_order_release);
  v2dTables.reset();
}

void writeV2dFile() {
  const SimplexPowerTables& tables = v2d();
  std::ofstream file("_out_v2d.txt", std::ios::out | std::ios::trunc);
  if (file) file << tables << '\n';
}

}  // namespace qb
