/*
 * Takes each item through change and reset and checks its start value after each step, which
 * leaves the process state reset when all cases pass.
 */
#include "support/stateitems.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace qbtest {

void expectStateItemsReset(const std::vector<StateItemCase>& cases) {
  for (const StateItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<qb::StateResetEntry> entries = qb::registeredStateResets();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const qb::StateResetEntry& e) { return e.name == c.name; });
    // A failed ASSERT returns from the function, so later cases are not checked.
    ASSERT_NE(it, entries.end()) << "no reset registered";
    EXPECT_EQ(it->scope == qb::StateScope::PerRun, c.scope == qb::StateScope::PerRun);

    qb::resetProcessState();
    EXPECT_TRUE(c.atStart()) << "not at its start value after resetProcessState";
    c.change();
    ASSERT_FALSE(c.atStart()) << "the case does not change the item";

    qb::resetRunState();
    if (c.scope == qb::StateScope::PerRun)
      EXPECT_TRUE(c.atStart()) << "a per-run item survived resetRunState";
    else
      EXPECT_FALSE(c.atStart()) << "a per-process item was reset by resetRunState";

    // A per-run item is back at its start value here, so it must be changed again for the last
    // check to mean anything.
    c.change();
    qb::resetProcessState();
    EXPECT_TRUE(c.atStart()) << "resetProcessState left the item changed";
  }
}

} // namespace qbtest
