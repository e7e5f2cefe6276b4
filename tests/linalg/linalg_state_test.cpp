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

// Two scripts of a batch run with the configuration-maker instance that the command line read
// for the whole batch; each reads its settings with it, as a configuration file does. The
// script-start reset clears the first one's tag, and the second tags its own run name again.
TEST(LinalgStateTest, NextScriptOfABatchTagsItsOwnRunName) {
  configMakerInstance.found = true;
  configMakerInstance.groupNames = {"wmax"};
  configMakerInstance.alternatives = {"2.5"};
  EXPECT_EQ(runNameRead("{ runName run }\n"), "-3run");
  EXPECT_TRUE(runNameTaggedBySolverConfig);

  resetRunState();
  EXPECT_FALSE(runNameTaggedBySolverConfig);
  EXPECT_TRUE(configMakerInstance.found);
  EXPECT_EQ(runNameRead("{ runName run }\n"), "-3run");
  EXPECT_TRUE(runNameTaggedBySolverConfig);

  // Without an instance nothing tags the name.
  resetConfigMakerInstance();
  resetRunState();
  EXPECT_EQ(runNameRead("{ runName run }\n"), "run");
  EXPECT_FALSE(runNameTaggedBySolverConfig);
}

} // namespace
