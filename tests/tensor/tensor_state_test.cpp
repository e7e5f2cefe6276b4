/*
 * Checks that tensor state held outside objects returns to its unset form in its own scope. Each
 * table entry gives a scope, a function that sets the state and a predicate that holds once it is
 * unset. A second test checks that the per-process index maps survive a run reset.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "support/stateitems.h"
#include "tensor/gtensorfld.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

RandomInputSource noRandomInput() { return RandomInputSource(); }
std::unique_ptr<datGL2> noData(int) { return nullptr; }

bool mapsUnbuilt() {
  auto unset = [](int c) { return c == -1; };
  return symTensorMaps.empty() &&
         std::all_of(symTensorComponents2D.begin(), symTensorComponents2D.end(), unset) &&
         std::all_of(symTensorComponents3D.begin(), symTensorComponents3D.end(), unset);
}

TEST(TensorStateTest, EveryItemIsResetByItsScope) {
  qbtest::expectStateItemsReset({
      {"symmetric index maps", StateScope::PerProcess, [] { initSymTensorMaps(3); },
       &mapsUnbuilt},
      {"random-input look-up", StateScope::PerRun, [] { setRandomInputLookup(&noRandomInput); },
       [] { return randomInputLookup() == nullptr; }},
      {"generic number data factory", StateScope::PerProcess, [] { setDatGL2Factory(&noData); },
       [] { return datGL2Factory() == nullptr; }},
  });
}

// Built once per process, the maps stay whole across a script start.
TEST(TensorStateTest, MapsOutliveAScriptStart) {
  initSymTensorMaps(3);
  resetRunState();
  // Entry 0 is counted too, so a dimension indexes the table directly; dimension 3 gives 3 * 4 / 2
  // = 6 components.
  ASSERT_EQ(symTensorMaps.size(), 4u);
  for (int d = 1; d <= 3; ++d) EXPECT_EQ(symTensorMaps[d].numComponents, d * (d + 1) / 2);
}

} // namespace
