// One registry of the process-wide state that the libraries keep, so that a new script of a batch
// and every test start from known values.
//
// Each item registers a function that puts it back to its start state, with a scope:
//   PerRun     - what one script run fills and the next must not inherit (the run's
//                configuration-maker instance, the borrowed basis transfers, the norm list read
//                from the run's files, ...); resetRunState() runs these at a script start.
//   PerProcess - what the process fills once or sets itself (symmetric index maps, the
//                regularization holder, the simplex power tables, installed name tables, the crash
//                report numbers the run driver sets); only resetProcessState() runs these.
// resetProcessState() runs every reset, per-run ones included; tests call it before each test.
//
// An item registers through a StateResetRegistrar defined in the same source file as the item, so
// that every program that links the item links its registration. The registrar only records the
// function pointer; the registry itself is built on first registration, so the order of static
// initialisation between files does not matter.
#pragma once

#include <string>
#include <vector>

namespace qb {

enum class StateScope { PerRun, PerProcess };

using StateResetFunction = void (*)();

struct StateResetEntry {
  std::string name;
  StateScope scope = StateScope::PerRun;
  StateResetFunction reset = nullptr;
};

// Records reset under name. A name registered before is replaced (scope and function), so that
// no reset runs twice; a null function is a fatal error.
void registerStateReset(const std::string& name, StateScope scope, StateResetFunction reset);
// Removes the entry of name; false when there was none.
bool unregisterStateReset(const std::string& name);
// The entries in the order they were first registered.
std::vector<StateResetEntry> registeredStateResets();

// Runs the per-run resets (start of a script run).
void resetRunState();
// Runs every reset, per-run and per-process (tests, or a fresh start of the whole process).
void resetProcessState();

// Registers a reset during static initialisation; define one at namespace scope next to the item.
class StateResetRegistrar {
public:
  StateResetRegistrar(const char* name, StateScope scope, StateResetFunction reset) {
    registerStateReset(name, scope, reset);
  }
};

// Marks the life of storage a run keeps at namespace scope: `alive` is true from this object's
// construction (define it just after the storage) to its destruction at exit, when `atEnd` (if
// any) runs, so that objects freed later by other statics keep nothing. The flag is a plain bool
// of its own, readable after this object is gone.
class KeptStorageLife {
public:
  explicit KeptStorageLife(bool& alive, StateResetFunction atEnd = nullptr)
      : alive_(alive), atEnd_(atEnd) {
    alive_ = true;
  }
  ~KeptStorageLife() {
    alive_ = false;
    if (atEnd_ != nullptr) atEnd_();
  }
  KeptStorageLife(const KeptStorageLife&) = delete;
  KeptStorageLife& operator=(const KeptStorageLife&) = delete;

private:
  bool& alive_;
  StateResetFunction atEnd_;
};

}  // namespace qb
