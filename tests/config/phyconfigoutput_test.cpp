/*
 * Tests how a run configuration turns the script's names into an output folder and the files in
 * it, and what it logs about the run. Most tests fill a PhyConfig with the same script values,
 * change one or two of them and call setOutputNames, which checks the names, makes the folder,
 * copies the inputs and registers the prerender stream. Results are read back from the
 * configuration, the disk and the captured standard output. The later tests cover the maximum-time
 * log, with a fake slab check, and the printed solved extent.
 */
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "linalg/laindirectmatrixsolve.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// Supplies one complete set of script values, so that a test states just what it changes. Paths
// are relative, and files therefore land in the working directory of the test.
class RunOutputTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }

  // What the script gives: run r1 in the folder out/deep/ (neither exists yet), output, prerender
  // and meta names, the mesh and the script file.
  static void fill(PhyConfig& config) {
    qbtest::writeFile("PhyRun1.txt", "script\n");
    qbtest::writeFile("extra.phy", "physics\n");
    config.confName = "PhyRun1.txt";
    config.runName = "r1";
    config.outputDirectory = "out/deep/";
    config.outputFileName = "res";
    config.hasOutputFile = true;
    config.prerenderFileName = "prerender";
    config.prerenderMetaFileName = "meta";
    config.geomCodeFileName = "meta_geomCode";
    config.m_strInputGeometryFileName = "inputMesh/C2_esize_0.5.meshn";
    config.runOptions.flags[3] = true;  // no cell printing set-up
  }
};

TEST(RunOutputPaths, FilePathsJoinTheirParts) {
  struct Case {
    const char* dir;
    const char* base;
    const char* suffix;
    const char* extension;
    bool underscore;
    const char* expected;
  };
  // The directory and base are joined by a slash even when the directory is empty, which gives a
  // path from the root. The underscore goes in only when asked for, and a null extension leaves
  // out the dot as well.
  for (const Case& c : {Case{"out/r1", "r1", "res", "txt", true, "out/r1/r1_res.txt"},
                        Case{"out", "r1", "res", "txt", false, "out/r1res.txt"},
                        Case{"out", "r1", "", nullptr, false, "out/r1"},
                        Case{"", "b", "s", "bin", true, "/b_s.bin"}})
    EXPECT_EQ(makeFilePath(c.dir, c.base, c.suffix, c.extension, c.underscore), c.expected);
  // The suffix may be the string the result replaces.
  std::string name = "meta";
  name = makeFilePath("out", "r1", name, "txt", true);
  EXPECT_EQ(name, "out/r1_meta.txt");
}

TEST(RunOutputPaths, RunNamesThatWouldLeaveTheirFolderStop) {
  // Separators of both kinds and two dots in a row are refused wherever they stand, so "up.."
  // fails although it names no parent folder. A single dot, as in "run.v2", is accepted.
  for (const char* bad : {"", "a/b", "a\\b", "..", "up..", "../x"})
    EXPECT_NE(qbtest::stopMessageOf([&] { checkRunNamePart(bad, "run name"); }).find(
                  std::string("run name \"") + bad + "\" cannot be part of a file name"),
              std::string::npos)
        << bad;
  // "(no stop)" is what the helper returns when the call runs through without stopping.
  for (const char* good : {"r1", "r1L", "run.v2", "a_b-c"})
    EXPECT_EQ(qbtest::stopMessageOf([&] { checkRunNamePart(good, "run name"); }), "(no stop)")
        << good;
}

TEST_F(RunOutputTest, NamesFolderAndRunSideFiles) {
  PhyConfig config;
  fill(config);
  config.copyToOutputDirectory("extra.phy");  // queued: the folder does not exist yet
  config.elementDump = true;
  config.runOptions.partitioned = true;
  testing::internal::CaptureStdout();
  config.setOutputNames();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(config.runName, "r1");
  EXPECT_EQ(config.outputDirectory, "out/deep/r1");
  EXPECT_TRUE(fs::is_directory("out/deep/r1"));
  EXPECT_EQ(config.outputFileName, "out/deep/r1/r1_res.txt");
  // The temporary patch name is built from the finished output name by putting _PatchTmp in front
  // of the extension.
  EXPECT_EQ(config.patchTmpFileName, "out/deep/r1/r1_res_PatchTmp.txt");
  EXPECT_EQ(config.prerenderFileName, "out/deep/r1/r1_prerender.txt");
  EXPECT_EQ(config.prerenderMetaFileName, "out/deep/r1/r1_meta.txt");
  EXPECT_EQ(config.geomCodeFileName, "out/deep/r1/r1_meta_geomCode.txt");

  // The input copies, the queued one included.
  EXPECT_EQ(qbtest::readFileOrEmpty("out/deep/r1/PhyRun1.txt"), "script\n");
  EXPECT_EQ(qbtest::readFileOrEmpty("out/deep/r1/extra.phy"), "physics\n");
  // An emptied queue shows that the pending copies were made once the folder existed and will not
  // be repeated.
  EXPECT_TRUE(config.queuedInputCopies().empty());

  // The three names come from cutting the mesh name down step by step: without the extension
  // .meshn, then also without the size part _esize_0.5. The shortest form is the stem of the
  // instruction file checked below.
  EXPECT_EQ(qbtest::readFileOrEmpty("out/deep/r1/_mesh.txt"),
            "meshnameWOExtWOsize\tinputMesh/C2\n"
            "meshnameWOExt\tinputMesh/C2_esize_0.5\n"
            "meshnameWExt\tinputMesh/C2_esize_0.5.meshn\n");
  EXPECT_EQ(config.meshnameWOExtWOsize, "inputMesh/C2");
  EXPECT_EQ(config.printFlds4Cells.instructionFile, "inputMesh/C2.facetCofacetPhy");

  // The prerender output is registered once, with the logs of the stream cache.
  EXPECT_EQ(config.outputStreams.baseNames, (std::vector<std::string>{"out/deep/r1/r1_prerender"}));
  EXPECT_TRUE(fs::exists("out/deep/r1/r1_prerender.log"));
  EXPECT_TRUE(config.elementDumpStreamA.is_open());
  EXPECT_TRUE(config.elementDumpStreamB.is_open());
  EXPECT_TRUE(fs::exists("out/deep/r1/_finalFront.header"));

  EXPECT_EQ(out,
            "Run name :  r1\n"
            "Output directory :  out/deep/r1\n"
            "Output File Name :  out/deep/r1/r1_res.txt\n"
            "Prerender Output File Name :  out/deep/r1/r1_prerender.txt\n"
            "PreRender Meta Output Filename :  out/deep/r1/r1_meta.txt\n");
}

TEST_F(RunOutputTest, WithoutOutputFileAndOffTheFirstRankNothingIsPrinted) {
  PhyConfig config;
  fill(config);
  config.hasOutputFile = false;
  // Any rank other than the first stays silent. The partition number in the registered name is 6 /
  // 2 = 3, which lies within the 4 domains.
  config.runOptions.rank = 6;
  config.runOptions.numDomains = 4;
  config.runOptions.procsPerDomain = 2;
  testing::internal::CaptureStdout();
  config.setOutputNames();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A run without output file gets the literal name "none", and no patch file name is derived from
  // it.
  EXPECT_EQ(config.outputFileName, "none");
  EXPECT_TRUE(config.patchTmpFileName.empty());
  // Partition index 6 of divisor 2 in a run of several domains.
  EXPECT_EQ(config.outputStreams.baseNames,
            (std::vector<std::string>{"out/deep/r1/r1_prerender_3"}));
}

TEST_F(RunOutputTest, ARegistrationSlotOutsideThePartitionsRegistersNothing) {
  PhyConfig config;
  fill(config);
  // Two partitions have the slots 0 and 1, so slot 2 is out of range. The run goes on without a
  // registered stream and does not stop.
  config.runOptions.domainIndex = 2;
  config.runOptions.procsPerDomain = 2;
  config.setOutputNames();
  EXPECT_TRUE(config.outputStreams.baseNames.empty());
}

TEST_F(RunOutputTest, TheInstanceNameTagsTheFolderUnlessTheSolverTagsTheRun) {
  for (bool taggedBySolver : {false, true}) {
    // The instance and the solver flag are process-wide, so the second pass needs its own reset
    // besides the one in SetUp.
    resetProcessState();
    configMakerInstance.found = true;
    configMakerInstance.name = "_grp0i1";
    runNameTaggedBySolverConfig = taggedBySolver;
    PhyConfig config;
    fill(config);
    config.setOutputNames();
    // When the solver has already tagged the run name, adding the instance name again would put
    // the tag in the folder twice.
    EXPECT_EQ(config.outputDirectory, taggedBySolver ? "out/deep/r1" : "out/deep/r1_grp0i1");
    EXPECT_TRUE(fs::is_directory(config.outputDirectory));
  }
}

TEST_F(RunOutputTest, AFolderThatCannotBeMadeStopsNamingIt) {
  // A plain file takes the place of the parent folder, so creating blocker/r1 beneath it has to
  // fail.
  qbtest::writeFile("blocker", "a file where a folder should go\n");
  PhyConfig config;
  fill(config);
  config.outputDirectory = "blocker/";
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.setOutputNames(); }),
            "cannot create the output folder blocker/r1\n");
}

TEST_F(RunOutputTest, NamesThatWouldLeaveTheFolderStop) {
  struct Case {
    const char* runName;
    const char* prerender;
    const char* message;
  };
  for (const Case& c : {Case{"../r1", "prerender", "run name \"../r1\""},
                        Case{"r1", "sub/prerender", "prerender file name \"sub/prerender\""}}) {
    PhyConfig config;
    fill(config);
    config.runName = c.runName;
    config.prerenderFileName = c.prerender;
    const std::string message = qbtest::stopMessageOf([&] { config.setOutputNames(); });
    // rfind with position 0 tests for a prefix: the message must begin with the kind of name and
    // its value.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
}

// ---- maximum-time log ----

bool gReached = false;
double gAskedTime = -1.0;
// Fills the message and the flag whatever it returns, and notes the time it was asked about. The
// driver parameter is unnamed because it is not used.
bool fakeMaxTimeReached(LinearOperatorDriver&, double meshTime, PhyConfig&, std::string& message,
                        bool& flag) {
  gAskedTime = meshTime;
  message = "slab end";
  flag = true;
  return gReached;
}
// Raw storage that lends a non-null, aligned address to the driver pointer. No driver object is
// ever built in it.
alignas(8) char gDriverSlot[8];

// Goes through three states: no driver, a driver whose check says no, and one whose check says
// yes. Only the last may create the log, so the file must not exist when the test begins.
TEST_F(RunOutputTest, TheMaximumTimeIsLoggedOnlyWhenTheSlabDriverReachesIt) {
  std::string message;
  bool flag = false;
  {
    PhyConfig config;
    EXPECT_FALSE(config.logMaxTimeReached(1.0, message, flag)) << "no slab driver";
    EXPECT_FALSE(fs::exists("_maxTimeLog.txt"));
  }
  phyConfigSetupSteps().slabMaxTimeReached = &fakeMaxTimeReached;
  PhyConfig config;
  // Stands for the driver; only the installed check sees it, and the record does not own it.
  config.csdg = reinterpret_cast<LinearOperatorDriver*>(gDriverSlot);
  config.ownsCsdg = false;
  gReached = false;
  EXPECT_FALSE(config.logMaxTimeReached(1.5, message, flag));
  EXPECT_FALSE(fs::exists("_maxTimeLog.txt"));
  gReached = true;
  EXPECT_TRUE(config.logMaxTimeReached(2.5, message, flag));
  EXPECT_EQ(gAskedTime, 2.5);
  EXPECT_EQ(message, "slab end");
  EXPECT_TRUE(flag);
  EXPECT_EQ(qbtest::readFileOrEmpty("_maxTimeLog.txt"), "maxTimeReached\t2.5\n");
  // Clears the pointer before the configuration is destroyed, so that its clean-up meets no
  // address without a driver behind it.
  config.csdg = nullptr;
}

// ---- solved extent ----

TEST_F(RunOutputTest, ExtrudedRunsWriteZeroTimesInTheExtent) {
  PhyConfig config;
  config.coordMng.spaceDim = 3;
  // With an extrusion the solved times 1 and 7 are not written; both fields show 0. The corners
  // print three components for space dimension 3, so their fourth entry does not appear.
  config.coordMng.extrusionCount = 1;
  config.solvedMinCorner = {0.0, 1.0, 2.0, 0.0};
  config.solvedMaxCorner = {3.0, 4.0, 5.0, 0.0};
  config.solvedTMin = 1.0;
  config.solvedTMax = 7.0;
  std::ostringstream out;
  config.printSolvedExtent(out);
  EXPECT_EQ(out.str(), "0\t1\t2\t\n3\t4\t5\t\n\ntMin\t0\ttMax\t0\n");
}

}  // namespace
