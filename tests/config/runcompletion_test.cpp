/*
 * Checks how a run's output files decide whether the run is already finished. The tests write
 * small files under out/; those for checkFinishedRunOutputs build their settings with scriptRun,
 * then check both the returned answer and the two states it fills in. These states use the same
 * values that probeOutputFile returns, which the first test checks alone.
 */
#include "config/runcompletion.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "mesh/runoptions.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

RunOptions scriptRun(bool simulate, bool postProcess) {
  RunOptions o;
  o.version = 2;
  o.flags[0] = simulate;
  o.flags[1] = postProcess;
  return o;
}

class RunCompletionTest : public ::testing::Test {
protected:
  // create_directory reports no error when out already exists, so repeating this before each test
  // does no harm.
  void SetUp() override { std::filesystem::create_directory("out"); }
  static void put(const std::string& suffix, const std::string& text) {
    qbtest::writeFile("out/run" + suffix + ".txt", text);
  }
};

TEST_F(RunCompletionTest, ProbeReadsTheFirstWord) {
  EXPECT_EQ(Nonexistant, probeOutputFile("out", "run", "A"));
  put("A", "");
  EXPECT_EQ(Empty, probeOutputFile("out", "run", "A"));
  // A lone word that runs into the end of the file still counts as Empty; the newline written
  // below makes it Existent.
  put("A", "word");
  EXPECT_EQ(Empty, probeOutputFile("out", "run", "A", ""));
  put("A", "word\n");
  EXPECT_EQ(Existent, probeOutputFile("out", "run", "A"));
  qbtest::writeFile("out/runB.dat", "1 2");
  EXPECT_EQ(Existent, probeOutputFile("out", "run", "B", "dat"));
}

TEST_F(RunCompletionTest, FinishedSimulationWithoutPostProcessingIsSkipped) {
  put("StatisticsPatchFinal", "stats 1\n");
  RunStatePair states;
  // No post-processing file exists here, yet its state becomes Existent because flags[1] does not
  // ask for that part.
  EXPECT_TRUE(checkFinishedRunOutputs(scriptRun(true, false), "out", "run", states));
  EXPECT_EQ(Existent, states.simulation);
  EXPECT_EQ(Existent, states.postProcess);
}

TEST_F(RunCompletionTest, PostProcessingOutputsDecide) {
  put("StatisticsPatchFinal", "stats 1\n");
  RunStatePair states;
  EXPECT_FALSE(checkFinishedRunOutputs(scriptRun(true, true), "out", "run", states));
  EXPECT_EQ(Nonexistant, states.postProcess);
  put("_L2L1_time", "");
  EXPECT_FALSE(checkFinishedRunOutputs(scriptRun(true, true), "out", "run", states));
  EXPECT_EQ(Existent, states.simulation);
  EXPECT_EQ(Empty, states.postProcess);
  // _L2L1_time is still empty, so one filled post-processing file is enough for Existent.
  put("_L2L1_vol", "v 1\n");
  EXPECT_TRUE(checkFinishedRunOutputs(scriptRun(false, true), "out", "run", states));
  EXPECT_EQ(Existent, states.postProcess);
}

TEST_F(RunCompletionTest, UnfinishedSimulation) {
  put("StatisticsPatchFinal", "only");
  RunStatePair states;
  EXPECT_FALSE(checkFinishedRunOutputs(scriptRun(true, true), "out", "run", states));
  EXPECT_EQ(Empty, states.simulation);
  EXPECT_EQ(Nonexistant, states.postProcess);
  // Post-processing alone needs a complete simulation, so the Empty state that only gave false
  // above is fatal here.
  QB_EXPECT_FATAL(checkFinishedRunOutputs(scriptRun(false, true), "out", "run", states),
                  "Cannot postprocess the run when the simulation part is not complete, run the "
                  "problem with option -sp, instad of -p");
}

TEST_F(RunCompletionTest, RunsOutsideScriptModeAreNeverChecked) {
  put("StatisticsPatchFinal", "stats 1\n");
  put("_L2L1_time", "t 1\n");
  // Same flags as the call that returned true in PostProcessingOutputsDecide; version -1 alone
  // makes the answer false and leaves both states Nonexistant despite the filled files.
  RunOptions plain = scriptRun(false, true);
  plain.version = -1;
  RunStatePair states;
  EXPECT_FALSE(checkFinishedRunOutputs(plain, "out", "run", states));
  EXPECT_EQ(Nonexistant, states.simulation);
  EXPECT_EQ(Nonexistant, states.postProcess);
}

} // namespace
