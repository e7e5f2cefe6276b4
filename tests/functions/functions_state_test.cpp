#include <cmath>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "support/stateitems.h"

using namespace qb;

namespace {

bool holderIsEmpty() {
  const RegularizationFunctions& r = globalRegularizationFunctions();
  for (int key : {RegularizationFunctions::kPositivePart, RegularizationFunctions::kAbsoluteValue,
                  RegularizationFunctions::kUnitClamp, RegularizationFunctions::kInverse,
                  RegularizationFunctions::kSquareRoot,
                  RegularizationFunctions::kUnitClampTwoWidths})
    if (r.hasKeyedShape(key)) return false;
  return true;
}

TEST(FunctionsStateTest, EveryItemIsResetByItsScope) {
  qbtest::expectStateItemsReset({
      {"regularization functions", StateScope::PerProcess,
       [] { qbtest::configureFromDefaultFile(globalRegularizationFunctions()); }, &holderIsEmpty},
  });
}

// The shapes are installed once per process: a script start keeps them usable.
TEST(FunctionsStateTest, InstalledShapesOutliveAScriptStart) {
  qbtest::configureFromDefaultFile(globalRegularizationFunctions());
  resetRunState();
  const double c = 0.5, x = 0.001;
  double d = 0.0, dRef = 0.0;
  EXPECT_NEAR(regularizedAbs(x, &d, true, c), qbtest::closedFormAbs(x, c, dRef), 1e-15);
  EXPECT_NEAR(d, dRef, 1e-12);
}

} // namespace
