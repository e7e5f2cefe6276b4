/*
 * Checks that radiative-transfer state belonging to one run does not leak into the next. Each item
 * pairs a step that dirties the state with a predicate that holds once it is reset, and the second
 * test registers norms on both sides of resetRunState.
 */
#include <memory>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/rte/rteauxfunctions.h"
#include "physics/rte/rtephyerror.h"
#include "support/stateitems.h"

using namespace qb;

namespace {

TEST(RTEStateTest, EveryItemIsResetByItsScope) {
  qbtest::expectStateItemsReset({
      {"radiative-transfer norms", StateScope::PerRun,
       [] {
         registerRTENorm("uNorm2");
         registerRTENorm("uNorm8");
       },
       [] { return getNumRTENorms() == 0; }},
      {"radiative-transfer scattering notice", StateScope::PerRun,
       [] {
         std::unique_ptr<RTE_Manager> m = createRTEManager(3);
         GPDescriptor d;
         d.setFlags({4});
         // A phase function of kind 0 would not trigger the notice, so the item would never become
         // dirty; kind 1 does.
         m->interiorPhaseFunctions[d] = createPhaseFunction(1);
         ::testing::internal::CaptureStderr();
         addPhaseFunctionContribution(*m, true);
         ::testing::internal::GetCapturedStderr();
       },
       [] { return !phaseFunctionNoticeGiven(); }},
  });
}

// The next script of a batch selects its own norms, not the previous script's plus its own.
TEST(RTEStateTest, NextScriptStartsWithItsOwnNorms) {
  registerRTENorm("uNorm2");
  registerRTENorm("uNorm8");
  resetRunState();
  registerRTENorm("uNorm1");
  // Option 0 belongs to uNorm1; entries left from uNorm2 or uNorm8 would lengthen the list.
  EXPECT_EQ(getRTENormOptions(), (std::vector<int>{0}));
}

} // namespace
