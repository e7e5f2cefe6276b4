// Checks of the process-wide items of a library against the state registry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/processstate.h"

namespace qbtest {

// One process-wide item: the name it registers its reset under, its scope, how to give it a value
// other than its start value, and whether it holds its start value (or, for a constant table, its
// full content).
struct StateItemCase {
  std::string name;
  qb::StateScope scope = qb::StateScope::PerRun;
  std::function<void()> change;
  std::function<bool()> atStart;
};

// For each item: it is registered under its name with its scope; change() moves it off its start
// value; resetRunState() brings it back exactly when it is per-run; resetProcessState() always
// does.
void expectStateItemsReset(const std::vector<StateItemCase>& cases);

} // namespace qbtest
