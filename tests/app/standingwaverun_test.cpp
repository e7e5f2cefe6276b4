// A real run of the standing-wave example (h = 1/4, p = 1, to half a period), watched tent by
// tent: the clock readings of each patch solve, and the prerender file whose name the prerender
// meta file shares, so that the run rewrites it whole at its end.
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
#include "physics/core/phypatch.h"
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
// cut to kFinalTime.
void copyExampleInputs() {
  for (const fs::directory_entry& entry : fs::directory_iterator(kExample)) {
    const fs::path name = entry.path().filename();
    if (entry.is_directory())
      fs::copy(entry.path(), name, fs::copy_options::recursive);
    else if (name.extension() == ".txt" || name.extension() == ".tex")
      fs::copy_file(entry.path(), name);
  }
  std::string text = qbtest::readFileOrEmpty(kScript);
  const std::string finalTimeLine = "0.609449                        # 10 final time";
  const std::size_t at = text.find(finalTimeLine);
  ASSERT_NE(at, std::string::npos) << "the script has no final-time line to cut";
  text.replace(at, finalTimeLine.size(), std::string(kFinalTime) + "  # 10 final time");
  // The patch road and its outputs without the tree post-processing.
  const std::string postProcessLine = "ppNormTables.txt                # 49";
  const std::size_t pp = text.find(postProcessLine);
  ASSERT_NE(pp, std::string::npos) << "the script has no post-processing line";
  text.replace(pp, postProcessLine.size(), "NONE                            # 49");
  qbtest::writeFile(kScript, text);
}

// What the watching link saw.
struct Watch {
  // Per solved tent: whether its patch measured its split timers, and the clock readings of its
  // solve.
  std::vector<bool> sampled;
  std::vector<std::uint64_t> readings;
  int elements = 0;
  // The tents after which the prerender file held anything but the solved extent.
  std::vector<int> foreignContent;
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
    const bool ok = RealPhysicsLink::SolvePatch(patch);
    watch.readings.push_back(runTimerClockReadings() - before);
    watch.sampled.push_back(sampled);
    auto* physics = static_cast<PhyPatch*>(patch->GetPhyPatchData());
    if (ok && physics != nullptr) watch.elements += static_cast<int>(physics->phyElementsBase.size());
    const std::string text = qbtest::readFileOrEmpty(kPrerenderFile);
    if (!text.empty() && !isExtentText(text))
      watch.foreignContent.push_back(static_cast<int>(watch.readings.size()) - 1);
    return ok;
  }

private:
  Watch& watch;
};

class StandingWaveRun : public ::testing::Test {
protected:
  void SetUp() override {
    copyExampleInputs();
    const apptest::MainResult result = apptest::runMain(
        {"-c", kScript}, [this](RunOptions& sims, int scriptNumber) {
          return runSimulation(sims, scriptNumber, std::make_unique<WatchingLink>(watch));
        });
    ASSERT_EQ(result.status, 0) << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
    ASSERT_GT(watch.readings.size(), 2u * kSplitSamplingPeriod);
  }

  Watch watch;
};

// No clock is read per point or per cell: every patch that does not measure its split timers
// reads the clocks the same number of times, whatever its elements, cells and points, and at
// most 20 times (two system calls each: the aim of 40 per tent). One patch in 32 measures them
// and reads more.
TEST_F(StandingWaveRun, UnsampledTentsReadTheClocksAFixedFewTimes) {
  std::uint64_t unsampled = 0;
  for (std::size_t k = 0; k < watch.readings.size(); ++k)
    if (!watch.sampled[k]) unsampled = watch.readings[k];
  ASSERT_GT(unsampled, 0u);
  EXPECT_LE(unsampled, 20u);
  int sampledTents = 0;
  for (std::size_t k = 0; k < watch.readings.size(); ++k) {
    SCOPED_TRACE("tent " + std::to_string(k));
    EXPECT_EQ(watch.sampled[k], k % kSplitSamplingPeriod == 0);
    if (watch.sampled[k]) {
      ++sampledTents;
      EXPECT_GT(watch.readings[k], 10 * unsampled);
    } else {
      EXPECT_EQ(watch.readings[k], unsampled);
    }
  }
  EXPECT_EQ(sampledTents,
            static_cast<int>((watch.readings.size() + kSplitSamplingPeriod - 1) / kSplitSamplingPeriod));
}

// The prerender file shares its name with the meta file, which the run rewrites whole at its
// end: during the run it never holds the patches' output, and it ends with the solved extent of
// the unit square up to the final time. The keyed-output log still counts the file's uses: once
// per tent and twice per element.
TEST_F(StandingWaveRun, ThePrerenderFileRewrittenAtTheEndGetsNothingElse) {
  EXPECT_TRUE(watch.foreignContent.empty())
      << "first after tent " << watch.foreignContent.front();
  EXPECT_EQ(qbtest::readFileOrEmpty(kPrerenderFile),
            std::string("0\t0\t0\t\n1\t1\t0\t\n\ntMin\t0\ttMax\t") + kFinalTime + "\n");
  const std::string longLog = qbtest::readFileOrEmpty("sw_h4_p1/sw_h4_p1_none__long.log");
  const std::string uses = "DestructorDelSz\t0\tCntr\t" +
                           std::to_string(watch.readings.size() + 2 * watch.elements) + "\n\n";
  EXPECT_NE(longLog.find(uses), std::string::npos) << longLog;
}

}  // namespace
