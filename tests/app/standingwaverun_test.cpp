// A real run of the standing-wave example (h = 1/4, p = 1, to half a period), watched tent by
// tent: the clock readings of each patch solve, and the prerender file whose name the prerender
// meta file shares, so that the run rewrites it whole at its end. Each test runs the example with
// its norm-table post-processing file and with post-processing "NONE".
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apptestsupport.h"
#include "common/commonclasses.h"
#include "mesh/realphysicslink.h"
#include "mesh/runsimulation.h"
#include "mesh/sdgpatch.h"
#include "numerics/cellbasisvalues.h"
#include "physics/core/phypatch.h"
#include "physics/element/phypostprocessfields.h"
#include "stats/phystatistics.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

const char* const kExample = QB_SOURCE_DIR "/examples/elastodynamics/standing-wave-2d";
const char* const kScript = "PhyStandingWave_h4_p1.txt";
const char* const kPrerenderFile = "sw_h4_p1/sw_h4_p1_none.txt";
const char* const kFinalTime = "0.3";

// The example's inputs in the working folder, with the final time of the h = 1/4, p = 1 script
// cut to kFinalTime; without the norm tables the script's post-processing is "NONE".
void copyExampleInputs(bool normTables) {
  for (const fs::directory_entry& entry : fs::directory_iterator(kExample)) {
    const fs::path name = entry.path().filename();
    if (entry.is_directory())
      fs::copy(entry.path(), name, fs::copy_options::recursive);
    else if (name.extension() == ".txt" || name.extension() == ".tex")
      fs::copy_file(entry.path(), name);
  }
  // The script's mesh lives with the examples' shared meshes.
  fs::copy(fs::path(kExample) / "../../meshes", "meshes", fs::copy_options::recursive);
  std::string text = qbtest::readFileOrEmpty(kScript);
  const std::string finalTimeLine = "0.609449                        # 10 final time";
  const std::size_t at = text.find(finalTimeLine);
  ASSERT_NE(at, std::string::npos) << "the script has no final-time line to cut";
  text.replace(at, finalTimeLine.size(), std::string(kFinalTime) + "  # 10 final time");
  const std::string postProcessLine = "ppNormTables.txt                # 49";
  const std::size_t pp = text.find(postProcessLine);
  ASSERT_NE(pp, std::string::npos) << "the script has no post-processing line";
  if (!normTables) text.replace(pp, postProcessLine.size(), "NONE                            # 49");
  qbtest::writeFile(kScript, text);
}

// What the watching link saw.
struct Watch {
  // Per solved tent: whether its patch measured its split timers, and the run-timer clock
  // readings and steady-clock readings of its solve.
  std::vector<bool> sampled;
  std::vector<std::uint64_t> readings;
  std::vector<std::uint64_t> steadyReadings;
  int elements = 0;
  // The tents after which the prerender file held anything but the solved extent.
  std::vector<int> foreignContent;
  // The first such content, for the failure message.
  std::string firstForeign;
};

// The solved extent as the meta file holds it: a line of minimum coordinates, one of maximum
// coordinates, an empty line and the time bounds.
bool isExtentText(const std::string& text) {
  static const std::regex extent("([^\n]*\t\n){2}\ntMin\t[^\t\n]*\ttMax\t[^\t\n]*\n");
  return std::regex_match(text, extent);
}

// The program's physics link, watching each tent's solve.
class WatchingLink : public RealPhysicsLink {
public:
  explicit WatchingLink(Watch& watchIn) : watch(watchIn) {}
  bool SolvePatch(newMesh::SDGPatch* patch) override {
    const bool sampled =
        splitTimerSampling().patchesStarted % kSplitSamplingPeriod == 0;
    const std::uint64_t before = runTimerClockReadings();
    const std::uint64_t steadyBefore = steadyClockReadings();
    const bool ok = RealPhysicsLink::SolvePatch(patch);
    watch.readings.push_back(runTimerClockReadings() - before);
    watch.steadyReadings.push_back(steadyClockReadings() - steadyBefore);
    watch.sampled.push_back(sampled);
    auto* physics = static_cast<PhyPatch*>(patch->GetPhyPatchData());
    if (ok && physics != nullptr) watch.elements += static_cast<int>(physics->phyElementsBase.size());
    const std::string text = qbtest::readFileOrEmpty(kPrerenderFile);
    if (!text.empty() && !isExtentText(text)) {
      if (watch.foreignContent.empty()) watch.firstForeign = text.substr(0, 400);
      watch.foreignContent.push_back(static_cast<int>(watch.readings.size()) - 1);
    }
    return ok;
  }

private:
  Watch& watch;
};

// The parameter: whether the run writes the example's norm tables.
class StandingWaveRun : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    copyExampleInputs(GetParam());
    const apptest::MainResult result = apptest::runMain(
        {"-c", kScript}, [this](RunOptions& sims, int scriptNumber) {
          return runSimulation(sims, scriptNumber, std::make_unique<WatchingLink>(watch));
        });
    ASSERT_EQ(result.status, 0) << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
    ASSERT_GT(watch.readings.size(), 2u * kSplitSamplingPeriod);
  }

  Watch watch;
};

// No run-timer clock is read per point or per cell: every patch reads those clocks the same
// number of times, whatever its elements, cells and points, and at most 20 times (two system
// calls each: the aim of 40 per tent), the patches that measure their split timers included.
// One patch in 32 measures them, on the steady clock (no system call) per cell and point; the
// others read that clock not at all.
TEST_P(StandingWaveRun, EveryTentReadsTheRunTimerClocksAFixedFewTimes) {
  const std::uint64_t fixed = watch.readings.front();
  ASSERT_GT(fixed, 0u);
  EXPECT_LE(fixed, 20u);
  int sampledTents = 0;
  for (std::size_t k = 0; k < watch.readings.size(); ++k) {
    SCOPED_TRACE("tent " + std::to_string(k));
    EXPECT_EQ(watch.sampled[k], k % kSplitSamplingPeriod == 0);
    EXPECT_EQ(watch.readings[k], fixed);
    if (watch.sampled[k]) {
      ++sampledTents;
      // One or more per cell and two per point of its passes: many times its run-timer readings.
      EXPECT_GT(watch.steadyReadings[k], 10 * fixed);
    } else {
      EXPECT_EQ(watch.steadyReadings[k], 0u);
    }
  }
  EXPECT_EQ(sampledTents,
            static_cast<int>((watch.readings.size() + kSplitSamplingPeriod - 1) / kSplitSamplingPeriod));
}

// The prerender file shares its name with the meta file, which the run rewrites whole at its
// end: during the run it never holds the patches' output, and it ends with the solved extent of
// the unit square up to the final time. Without post-processing the keyed-output log still counts
// the file's uses by the cells' output: once per tent and twice per element. With the norm
// tables the cells that meet the final time go through the post-processing simplices into the
// selective fields' render file, which here has a name of its own beside the prerender file; the
// tables and their error logs are written in the run folder.
TEST_P(StandingWaveRun, ThePrerenderFileRewrittenAtTheEndGetsNothingElse) {
  EXPECT_TRUE(watch.foreignContent.empty())
      << "first after tent " << watch.foreignContent.front() << ":\n" << watch.firstForeign;
  EXPECT_EQ(qbtest::readFileOrEmpty(kPrerenderFile),
            std::string("0\t0\t0\t\n1\t1\t0\t\n\ntMin\t0\ttMax\t") + kFinalTime + "\n");
  const std::string longLog = qbtest::readFileOrEmpty("sw_h4_p1/sw_h4_p1_none__long.log");
  if (!GetParam()) {
    const std::string uses = "DestructorDelSz\t0\tCntr\t" +
                             std::to_string(watch.readings.size() + 2 * watch.elements) + "\n\n";
    EXPECT_NE(longLog.find(uses), std::string::npos) << longLog;
    EXPECT_FALSE(fs::exists("sw_h4_p1/sw_h4_p1_L2L1_vol.txt"));
    return;
  }
  EXPECT_EQ(longLog.find("Cntr"), std::string::npos) << longLog;
  // Simplex records, each a line "patch id, 3, descriptor flag" and four vertex lines, followed
  // by the count of coefficient tensors and the tensors.
  const std::string render = qbtest::readFileOrEmpty("sw_h4_p1/sw_h4_p1_none_render.txt");
  static const std::regex record("[0-9]+\t3\t[0-9]+\n([^\n]*\n){4}[0-9]+\n");
  EXPECT_TRUE(std::regex_search(render, record)) << render.substr(0, 400);
  for (const char* file : {"sw_h4_p1/sw_h4_p1_L2L1_vol.txt", "sw_h4_p1/sw_h4_p1_L2L1_time.txt",
                           "sw_h4_p1/___errorLog_vol.txt", "sw_h4_p1/___errorLog_time.txt"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_FALSE(fs::exists("config/___errorLog_vol.txt"));
  // The space-time table holds the integrals of every accepted element.
  EXPECT_NE(qbtest::readFileOrEmpty("sw_h4_p1/sw_h4_p1_L2L1_vol.txt").find("L2u-fem-exct"),
            std::string::npos);
}

// A run of pseudo-time type elliptic outside a slab instant (the script's PDE entry names a block
// "{ pdeType elliptic }") goes to its end: its selective-fields output takes the one time 0 instead
// of stopping the run for want of a time. No built physics has an elliptic form of its own: the
// solid runs its spacetime form, and the type changes only the output time.
TEST(EllipticPseudoTimeRun, RunsToItsFinalFront) {
  copyExampleInputs(false);
  qbtest::writeFile("pdeElliptic.txt", "{ pdeType elliptic }\n");
  std::string text = qbtest::readFileOrEmpty(kScript);
  const std::string ordersLine = "1 1 1 1                         # 17 maximum element orders";
  const std::size_t at = text.find(ordersLine);
  ASSERT_NE(at, std::string::npos) << "the script has no orders line to put the PDE entry before";
  text.insert(at, "PDE pdeElliptic.txt\n");
  qbtest::writeFile(kScript, text);
  const apptest::MainResult result =
      apptest::runMain({"-c", kScript}, [](RunOptions& sims, int scriptNumber) {
        return runSimulation(sims, scriptNumber, std::make_unique<RealPhysicsLink>());
      });
  ASSERT_EQ(result.status, 0)
      << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
  EXPECT_EQ(qbtest::readFileOrEmpty(kPrerenderFile),
            std::string("0\t0\t0\t\n1\t1\t0\t\n\ntMin\t0\ttMax\t") + kFinalTime + "\n");
  EXPECT_EQ(qbtest::readFileOrEmpty("sw_h4_p1/pdeElliptic.txt"), "{ pdeType elliptic }\n")
      << "the run copies the PDE block it read into its output folder";
}

// The norm tables' points off the rules read the solid's fields straight from the element
// without the point's basis records or field values: the run writes the same tables to the bit
// as a run whose every point is set up for the general evaluation, and evaluates far fewer basis
// records.
TEST(StandingWaveNormTables, PointsReadStraightFromTheElementGiveTheSameTablesBitForBit) {
  struct Seen {
    std::string volume, slices;
    std::uint64_t evaluations = 0;
  };
  auto runIn = [](const char* folder, bool direct, Seen& seen) {
    fs::create_directory(folder);
    fs::current_path(folder);
    copyExampleInputs(true);
    const std::uint64_t before = basisValueEvaluationCount();
    const apptest::MainResult result =
        apptest::runMain({"-c", kScript}, [direct](RunOptions& sims, int scriptNumber) {
          // The program's start installs the direct evaluation; this run goes without it.
          if (!direct) setDirectNormPoint(nullptr);
          return runSimulation(sims, scriptNumber);
        });
    seen.evaluations = basisValueEvaluationCount() - before;
    seen.volume = qbtest::readFileOrEmpty("sw_h4_p1/sw_h4_p1_L2L1_vol.txt");
    seen.slices = qbtest::readFileOrEmpty("sw_h4_p1/sw_h4_p1_L2L1_time.txt");
    fs::current_path("..");
    ASSERT_EQ(result.status, 0)
        << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
  };
  Seen direct, general;
  runIn("direct", true, direct);
  runIn("general", false, general);
  ASSERT_FALSE(general.volume.empty());
  ASSERT_FALSE(general.slices.empty());
  EXPECT_EQ(general.volume, direct.volume);
  EXPECT_EQ(general.slices, direct.slices);
  EXPECT_LT(2 * direct.evaluations, general.evaluations)
      << "direct " << direct.evaluations << ", general " << general.evaluations;
}

INSTANTIATE_TEST_SUITE_P(PostProcessing, StandingWaveRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("NormTables") : std::string("None");
                         });

}  // namespace
