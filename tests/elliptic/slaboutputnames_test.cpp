// Names of the slab solver's files and of its adaptivity logs.
#include "elliptic/slaboutputnames.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elliptic/waveslabsolvermanager.h"
#include "support/testsupport.h"

namespace {

using qb::WaveSlabSolverManager;

// The run name is the last part of the output folder, so "R" is what puts "../outputR/" in front
// of the expected paths in these tests. The manager is changed in place and handed back by
// reference.
WaveSlabSolverManager& namedR(WaveSlabSolverManager& manager) {
  manager.runName = "R";
  return manager;
}

// A name is built from the folder, the step part "_cumk_7", the component part "_compNo_1", the
// type part "_type_nz" and the extension. sict_none drops the type part. State and space files
// carry no component, and the final files carry no step either.
TEST(SlabOutputNames, EveryKindByStepComponentAndInitialData) {
  WaveSlabSolverManager manager;
  namedR(manager);
  struct Case {
    std::string name;
    std::string expected;
  };
  std::string render, meta, finalRender, finalMeta, zRender, zMeta;
  // The two names come back through the last two arguments. These calls must stand before the case
  // table, which copies the strings when it is built.
  qb::spaceRenderAndMetaFileNames(manager, 7, 1, qb::sict_nz, render, meta);
  qb::spaceRenderAndMetaFileNames(manager, 0, 0, qb::sict_z, zRender, zMeta);
  qb::finalRenderAndMetaFileNames(manager, finalRender, finalMeta);
  const std::vector<Case> cases = {
      {qb::slabGridFileName(manager, 7, 1, qb::sict_nz),
       "../outputR/_cumk_7_compNo_1_type_nz.sout"},
      {qb::slabGridFileName(manager, 12, 0, qb::sict_z),
       "../outputR/_cumk_12_compNo_0_type_z.sout"},
      {qb::slabGridFileName(manager, 3, 2, qb::sict_none), "../outputR/_cumk_3_compNo_2.sout"},
      {qb::stateFileName(manager, 7, 1, qb::sict_nz), "../outputR/_cumk_7_type_nz.oslog"},
      // No component number: both components of a step share the state file.
      {qb::stateFileName(manager, 7, 0, qb::sict_nz), "../outputR/_cumk_7_type_nz.oslog"},
      {qb::spacetimeMetaFileName(manager, 7, 1, qb::sict_nz),
       "../outputR/_cumk_7_compNo_1_type_nz.stmeta"},
      {qb::spacetimeRenderFileName(manager, 7, 1, qb::sict_nz),
       "../outputR/_cumk_7_compNo_1_type_nz.strender"},
      {render, "../outputR/_cumk_7_type_nz.srender"},
      {meta, "../outputR/_cumk_7_type_nz.smeta"},
      {zRender, "../outputR/_cumk_0_type_z.srender"},
      {zMeta, "../outputR/_cumk_0_type_z.smeta"},
      {finalRender, "../outputR/_Final.srender"},
      {finalMeta, "../outputR/_Final.smeta"},
      {qb::finalGridFileName(manager), "../outputR/finalGrid.sout"},
      {qb::errorLogFileName(manager), "../outputR/x_error.elog"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
}

// Checks how each request field switches a part of the name on or off. The tag "none" adds no
// text, step -1 removes the step part, and sict_none removes the type part.
TEST(SlabOutputNames, TheGeneralRequest) {
  WaveSlabSolverManager manager;
  namedR(manager);
  struct Case {
    qb::SlabFileRequest request;
    std::string expected;
  };
  // The last two flags are easy to swap: the first adds the component part, the second chooses
  // "_cumk_" over "_k_". The extension is passed without its dot.
  const auto request = [](int n, int comp, int icT, std::string tag, std::string ext,
                          bool withComp, bool cumulative) {
    qb::SlabFileRequest r;
    r.n = n;
    r.compNo = comp;
    r.icT = icT;
    r.tag = std::move(tag);
    r.extension = std::move(ext);
    r.withCompNo = withComp;
    r.cumulative = cumulative;
    return r;
  };
  // The first two cases differ only in the two flags: true, false gives
  // "tag_k_4_compNo_1_type_z.e", and false, true gives "tag_cumk_4_type_z.e". Step 0 is a real
  // step and is printed as "_k_0", unlike -1.
  const std::vector<Case> cases = {
      {request(4, 1, qb::sict_z, "tag", "e", true, false), "../outputR/tag_k_4_compNo_1_type_z.e"},
      {request(4, 1, qb::sict_z, "tag", "e", false, true), "../outputR/tag_cumk_4_type_z.e"},
      {request(-1, 1, qb::sict_z, "none", "e", false, true), "../outputR/_type_z.e"},
      {request(-1, 3, qb::sict_none, "none", "txt", true, false), "../outputR/_compNo_3.txt"},
      {request(0, 0, qb::sict_none, "none", "txt", false, false), "../outputR/_k_0.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(qb::slabOutputFileName(manager, c.request), c.expected);
  // A kind of initial data without a name is no file name.
  QB_EXPECT_FATAL(qb::slabGridFileName(manager, 1, 0, 3), "invalid dat\n");
}

// With simpleOperation set, a number in "_cummulative_k.txt" in the working folder replaces the
// step the caller asks for, but only in names with a cumulative step. The order matters: the case
// without the file has to run before the file is written.
TEST(SlabOutputNames, ABlackboxUseTakesTheCumulativeStepFromItsFile) {
  WaveSlabSolverManager manager;
  namedR(manager);
  manager.simpleOperation = true;
  // Without the file the asked step is used.
  EXPECT_EQ(qb::slabGridFileName(manager, 3, 0, qb::sict_nz),
            "../outputR/_cumk_3_compNo_0_type_nz.sout");

  // The file stays in place for the rest of the test, so the later checks all run with 12 on disk.
  qbtest::writeFile("_cummulative_k.txt", "12\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(qb::slabGridFileName(manager, 3, 0, qb::sict_nz),
            "../outputR/_cumk_12_compNo_0_type_nz.sout");
  // The asked step is 0 here and 3 above, yet both names carry 12, so the file wins whatever the
  // caller passes.
  EXPECT_EQ(qb::stateFileName(manager, 0, 0, qb::sict_z), "../outputR/_cumk_12_type_z.oslog");
  // Ends the capture begun before the two calls. The notice on stderr has to mention both the file
  // and the step taken from it, so a user can see why the names changed.
  const std::string notice = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(notice.find("_cummulative_k.txt"), std::string::npos) << notice;
  EXPECT_NE(notice.find("12"), std::string::npos) << notice;

  // Names without a cumulative step are left alone.
  qb::SlabFileRequest plain;
  // The fields left unset matter too: "_k_3.e" holds only if a request defaults to no tag, no
  // component, no type and a step that is not cumulative.
  plain.n = 3;
  plain.extension = "e";
  EXPECT_EQ(qb::slabOutputFileName(manager, plain), "../outputR/_k_3.e");
  EXPECT_EQ(qb::finalGridFileName(manager), "../outputR/finalGrid.sout");

  // Outside a blackbox use the file means nothing.
  manager.simpleOperation = false;
  // The file still holds 12, so the 3 in this name shows that the flag decides, not the absence of
  // the file.
  EXPECT_EQ(qb::slabGridFileName(manager, 3, 0, qb::sict_nz),
            "../outputR/_cumk_3_compNo_0_type_nz.sout");
}

// The function returns a mode and gives the log name through its last argument. Mode 2 goes with
// the name "none", meaning no log. Otherwise 0 marks the solve that comes first for a log, and 1 a
// solve that finds it already made.
TEST(SlabAdaptivityLog, NamesAndModes) {
  struct Case {
    const char* name;
    qb::la_adaptiveT staging;
    bool simpleAp;
    int k, cumulativeK, cycle, icT;
    bool converged;
    int compNo;
    std::string expectedName;
    int expectedMode;
  };
  // The staging decides what a log is keyed by: the cumulative step when all stages adapt, the
  // cycle when only the first does. Steps of one cycle therefore share a log in the second case.
  const std::string allStages4 = "../outputR/_log_cumulative_k_4.adapt";
  const std::string cycle2 = "../outputR/_log_cycle_2.adapt";
  // At cumulative step 4, non-zero data with component 0 gives mode 0, while zero data or
  // component 1 gives 1. At cumulative step 0 even zero data gives 0, since no earlier solve could
  // have made the log.
  const std::vector<Case> cases = {
      {"no adaptivity", qb::lad_noAdaptive, false, 1, 4, 2, 0, false, 0, "none", 2},
      {"all stages, first step", qb::lad_AdaptiveAllStages, false, 0, 0, 0, 1, false, 0,
       "../outputR/_log_cumulative_k_0.adapt", 0},
      {"all stages, non-zero data", qb::lad_AdaptiveAllStages, false, 2, 4, 1, 0, false, 0,
       allStages4, 0},
      {"all stages, zero data", qb::lad_AdaptiveAllStages, false, 2, 4, 1, 1, false, 0, allStages4,
       1},
      {"all stages, second component", qb::lad_AdaptiveAllStages, false, 2, 4, 1, 0, false, 1,
       allStages4, 1},
      {"first stage, first step", qb::lad_AdaptiveFirstStage, false, 0, 0, 2, 1, false, 0, cycle2,
       0},
      {"first stage, cycle start", qb::lad_AdaptiveFirstStage, false, 0, 4, 2, 0, false, 0, cycle2,
       0},
      {"first stage, later step", qb::lad_AdaptiveFirstStage, false, 1, 4, 2, 0, false, 0, cycle2,
       1},
      {"first stage, zero data", qb::lad_AdaptiveFirstStage, false, 0, 4, 2, 1, false, 0, cycle2,
       1},
      {"plain operator, first step", qb::lad_AdaptiveFirstStage, true, 0, 0, 2, 1, false, 1,
       "../outputR/_log.adapt", 0},
      {"plain operator, later step", qb::lad_AdaptiveFirstStage, true, 0, 3, 2, 1, false, 0,
       "../outputR/_log.adapt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case keeps the flags of one case out of the next.
    WaveSlabSolverManager manager;
    namedR(manager);
    // Has to be off, because a continuous-time run gets no log whatever the staging is.
    manager.continuousTimeSln = false;
    manager.la_adaptiveT = c.staging;
    manager.simpleAp = c.simpleAp;
    std::string name;
    EXPECT_EQ(qb::adaptivityLogFileName(manager, c.k, c.cumulativeK, c.cycle, c.icT, c.converged,
                                        c.compNo, name),
              c.expectedMode);
    EXPECT_EQ(name, c.expectedName);
  }
}

TEST(SlabAdaptivityLog, NoLogForAContinuousRunOrAConvergedSolveBeyondTheFilter) {
  WaveSlabSolverManager manager;
  namedR(manager);
  // This staging would name a log by itself, so the "none" below comes from the continuous-time
  // flag alone.
  manager.la_adaptiveT = qb::lad_AdaptiveAllStages;
  std::string name;
  manager.continuousTimeSln = true;
  EXPECT_EQ(qb::adaptivityLogFileName(manager, 1, 4, 0, 0, false, 0, name), 2);
  EXPECT_EQ(name, "none");

  // Cleared first, or it would go on forcing mode 2 and hide the effect of the sampling times.
  manager.continuousTimeSln = false;
  manager.hasMultipleInstants = true;
  manager.whpdeConfig.Tf = 1.0;
  // The second time, 1.5, lies beyond Tf = 1.0. That suppresses the log of a converged solve only;
  // the same times with converged false still give a name.
  manager.whpdeConfig.samplingTimes = {0.25, 1.5};
  EXPECT_EQ(qb::adaptivityLogFileName(manager, 1, 4, 0, 0, true, 0, name), 2);
  EXPECT_EQ(name, "none");
  // Not converged, or sampled within the filter: the log of the step.
  EXPECT_EQ(qb::adaptivityLogFileName(manager, 1, 4, 0, 0, false, 0, name), 0);
  EXPECT_EQ(name, "../outputR/_log_cumulative_k_4.adapt");
  // A last time equal to Tf still counts as within the filter, so the converged solve gets its log
  // again. Zero data then gives mode 1.
  manager.whpdeConfig.samplingTimes = {0.25, 1.0};
  EXPECT_EQ(qb::adaptivityLogFileName(manager, 1, 4, 0, 1, true, 0, name), 1);
  EXPECT_EQ(name, "../outputR/_log_cumulative_k_4.adapt");
}

// Under simpleOperation the single log "_log.adapt" is used, and its presence on disk chooses the
// mode: the same arguments give 0 before the file exists and 1 after.
TEST(SlabAdaptivityLog, APlainOperatorReadsALogThatExists) {
  WaveSlabSolverManager manager;
  namedR(manager);
  manager.continuousTimeSln = false;
  manager.simpleOperation = true;
  std::string name;
  EXPECT_EQ(qb::adaptivityLogFileName(manager, 0, 0, 0, 0, false, 0, name), 0);
  std::filesystem::create_directories("../outputR");
  qbtest::writeFile("../outputR/_log.adapt", "log");
  EXPECT_EQ(qb::adaptivityLogFileName(manager, 0, 0, 0, 0, false, 0, name), 1);
  EXPECT_EQ(name, "../outputR/_log.adapt");
}

// Both stops share one message but have different causes: first a staging with no log rule, then
// initial data of kind 2 under a staging that accepts kinds 0 and 1.
TEST(SlabAdaptivityLog, Stops) {
  WaveSlabSolverManager manager;
  namedR(manager);
  manager.continuousTimeSln = false;
  std::string name;
  manager.la_adaptiveT = qb::lad_AdaptiveDefault;
  QB_EXPECT_FATAL(qb::adaptivityLogFileName(manager, 1, 4, 0, 0, false, 0, name), "Invalid type");
  manager.la_adaptiveT = qb::lad_AdaptiveAllStages;
  QB_EXPECT_FATAL(qb::adaptivityLogFileName(manager, 1, 4, 0, 2, false, 0, name), "Invalid type");
}

}  // namespace
