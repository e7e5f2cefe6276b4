#include "common/processstate.h"

#include <algorithm>
#include <mutex>

#include "common/fatalerror.h"

namespace qb {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<StateResetEntry> entries;
};

// Built on first use: registrars in other files may run before anything of this file.
Registry& registry() {
  static Registry instance;
  return instance;
}

std::vector<StateResetEntry>::iterator findEntry(std::vector<StateResetEntry>& entries,
                                                 const std::string& name) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const StateResetEntry& e) { return e.name == name; });
}

// Runs the resets outside the lock, so that a reset may itself use the registry. Only the
// functions are taken from it: a fuzzing harness resets before every input, and copying every
// entry's name each time cost more than most resets.
void runResets(bool perProcessToo) {
  std::vector<StateResetFunction> due;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    due.reserve(r.entries.size());
    for (const StateResetEntry& e : r.entries)
      if (perProcessToo || e.scope == StateScope::PerRun) due.push_back(e.reset);
  }
  for (StateResetFunction reset : due) reset();
}

} // namespace

void registerStateReset(const std::string& name, StateScope scope, StateResetFunction reset) {
  if (reset == nullptr) QB_FATAL("no reset function given for the process state " + name + "\n");
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = findEntry(r.entries, name);
  if (it != r.entries.end()) {
    it->scope = scope;
    it->reset = reset;
    return;
  }
  r.entries.push_back(StateResetEntry{name, scope, reset});
}

bool unregisterStateReset(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = findEntry(r.entries, name);
  if (it == r.entries.end()) return false;
  r.entries.erase(it);
  return true;
}

std::vector<StateResetEntry> registeredStateResets() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.entries;
}

void resetRunState() { runResets(false); }

void resetProcessState() { runResets(true); }

}  // namespace qb
