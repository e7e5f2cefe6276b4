#include <cmath>
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "functions/regularizationfunctions.h"
#include "functions/startupglobals.h"
#include "functions/regularizationtestconfig.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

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
      {"debug log db.txt", StateScope::PerProcess, [] { openDebugStream(); },
       [] { return !isDebugStreamOpen(); }},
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

// The debug log opens on first use, emptying what an earlier process left; lines stay buffered
// until it is closed, and it stays open (appending) until then.
TEST(DebugStreamTest, OpensOnFirstUseEmptiedAndBuffered) {
  resetProcessState();
  qbtest::writeFile("db.txt", "left by an earlier run\n");
  EXPECT_FALSE(isDebugStreamOpen());
  debugStream() << "first\t" << 1.5 << "\n";
  EXPECT_TRUE(isDebugStreamOpen());
  EXPECT_EQ(qbtest::readFileOrEmpty("db.txt"), ""); // emptied, line still buffered
  debugStream() << "second\n";
  closeDebugStream();
  EXPECT_EQ(qbtest::readFileOrEmpty("db.txt"), "first\t1.5\nsecond\n");

  // Opening at start-up empties it too; a second open keeps what was written.
  openDebugStream();
  debugStream() << "third\n";
  openDebugStream();
  closeDebugStream();
  EXPECT_EQ(qbtest::readFileOrEmpty("db.txt"), "third\n");
}

// A process-state reset closes the log and keeps what was written.
TEST(DebugStreamTest, ResetClosesAndKeepsTheLines) {
  resetProcessState();
  debugStream() << "kept\n";
  resetProcessState();
  EXPECT_FALSE(isDebugStreamOpen());
  EXPECT_EQ(qbtest::readFileOrEmpty("db.txt"), "kept\n");
}

TEST(DebugStreamTest, AFileThatCannotBeOpenedStops) {
  resetProcessState();
  std::filesystem::create_directory("db.txt"); // a folder in the way
  EXPECT_EQ(qbtest::stopMessageOf([] { openDebugStream(); }),
            "Cannot open the debug file db.txt for writing\n");
  EXPECT_FALSE(isDebugStreamOpen());
}

} // namespace
