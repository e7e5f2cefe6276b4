#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "common/processstate.h"
#include "linalg/laindirectmatrixsolve.h"
#include "support/stateitems.h"

using namespace qb;

namespace {

std::string runNameRead(const std::string& text) {
  LAIndirectMatrixSolveConfig conf;
  std::istringstream in(text);
  conf.readSolverSettings(in, configMakerInstance);
  return conf.runName;
}

TEST(LinalgStateTest, EveryItemIsResetByItsScope) {
  qbtest::expectStateItemsReset({
      {"run-name tag", StateScope::PerRun, [] { runNameTaggedBySolverConfig = true; },
       [] { return !runNameTaggedBySolverConfig; }},
  });
}

// Two scripts of a batch: the first runs a configuration-maker instance, the second none; both
// read their settings with the process-wide instance, as a configuration file does. After
// the script-start reset the second neither sees the instance nor the first one's tag.
TEST(LinalgStateTest, NextScriptOfABatchStartsUntagged) {
  configMakerInstance.found = true;
  configMakerInstance.groupNames = {"wmax"};
  configMakerInstance.alternatives = {"2.5"};
  EXPECT_EQ(runNameRead("{ runName run }\n"), "-3run");
  EXPECT_TRUE(runNameTaggedBySolverConfig);

  resetRunState();
  EXPECT_FALSE(runNameTaggedBySolverConfig);
  EXPECT_EQ(runNameRead("{ runName run }\n"), "run");
  EXPECT_FALSE(runNameTaggedBySolverConfig);
}

} // namespace
