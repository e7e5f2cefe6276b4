/*
 * Checks how a run's configuration is put together: file names derived from the script name, the
 * sub-configuration list, the mesh and physics files, copies of input files, and finally the whole
 * set-up of a script run. Collaborators are replaced through the function pointers in
 * phyConfigSetupSteps(), and the fakes log their calls in file-level globals that the fixtures
 * clear before each test. Set-up state belongs to the process, so the fixtures and the tests that
 * read or copy files reset it at both ends. Files are written under relative names, so the tests
 * work in the current directory.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgpatch.h"
#include "numerics/phybasis.h"
#include "physics/rte/rtephyerror.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Truncation makes a rewritten file hold only the new text. The stream closes on return, so the
// content is on disk before the code under test opens it. A parent folder must exist beforehand,
// because ofstream does not create one.
void writeFile(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::trunc);
  out << text;
}

std::string readText(const std::string& name) { return qbtest::readFileOrEmpty(name); }

// ---- file names ----

TEST(PhyConfigNames, BaseNameAndSizeTag) {
  struct BaseCase {
    const char* path;
    const char* base;
  };
  // Both slash kinds separate folders, and the last one of either kind decides, so a/b\c.txt gives
  // c.txt. A path ending in a separator has no base name after it and comes back whole.
  for (const BaseCase& c : std::vector<BaseCase>{{"a/b/c.txt", "c.txt"},
                                                  {"a\\b\\c.txt", "c.txt"},
                                                  {"a/b\\c.txt", "c.txt"},
                                                  {"plain.txt", "plain.txt"},
                                                  {"dir/", "dir/"}})
    EXPECT_EQ(getFileBaseName(c.path), c.base) << c.path;

  struct SizeCase {
    const char* name;
    const char* withoutExtension;
    const char* withoutSize;
  };
  // The extension ends at the last dot, so C10_esize_0.1 keeps its 0.1. The size tag is recognised
  // as _esize or _eSize, and the cut is at the first one: C2_esize1_eSize2 becomes C2, and the _a
  // behind _eSize4 goes too. A bare number such as _8 is not a tag.
  for (const SizeCase& c : std::vector<SizeCase>{
           {"C10_esize_0.1.meshn", "C10_esize_0.1", "C10"},
           {"mesh/C2_eSize4_a.meshn", "mesh/C2_eSize4_a", "mesh/C2"},
           {"C2_esize1_eSize2.m", "C2_esize1_eSize2", "C2"},
           {"C2_8.meshn", "C2_8", "C2_8"},
           {"noext", "noext", "noext"}}) {
    std::string a, b;
    removeSizeTag(c.name, a, b);
    EXPECT_EQ(a, c.withoutExtension) << c.name;
    EXPECT_EQ(b, c.withoutSize) << c.name;
  }
}

TEST(PhyConfigNames, DerivedFileNamesReplaceThePhyPrefix) {
  struct Case {
    const char* script;
    const char* prefix;
    const char* expected;
  };
  PhyConfig config;
  // Only the leading Phy of the base name is exchanged; the folder stays, including a leading
  // slash. A doubled slash collapses to one, and a script without a folder gives a name without
  // one.
  for (const Case& c : std::vector<Case>{
           {"config/SL/PhyExactSmooth.txt", "SL", "config/SL/SLExactSmooth.txt"},
           {"config/SL/PhyExactSmooth.txt", "PP", "config/SL/PPExactSmooth.txt"},
           {"config//SL/PhyRun1.txt", "SL", "config/SL/SLRun1.txt"},
           {"/abs/dir/PhyA.txt", "ODE", "/abs/dir/ODEA.txt"},
           {"PhyB.txt", "EM", "EMB.txt"}}) {
    config.confName = c.script;
    // Starts non-empty so that appending to the caller's string, instead of replacing it, would
    // show up.
    std::string out = "old";
    config.deriveConfigFileName(c.prefix, out);
    EXPECT_EQ(out, c.expected) << c.script;
  }
  config.confName = "config/SL/Run1.txt";
  std::string out;
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.deriveConfigFileName("SL", out); }),
            "config file does not start with Phy\n");
}

// ---- sub-configuration list ----

struct CreatedSubConfig {
  // One factory call as received: the physics type and the file name after default names have been
  // resolved.
  int type;
  std::string fileName;
};
std::vector<CreatedSubConfig> gCreated;
int gReleased = 0;
// One byte per fake sub-configuration. The index is the number of calls since gCreated was last
// cleared, so at most 64 creations per test get an address inside the array.
alignas(8) char gSlots[64];

// Hands out distinct addresses that stand for sub-configurations; nothing dereferences them.
PhySubConfig* fakeFactory(int type, const std::string& fileName, bool& nonlinear) {
  // Recorded before the address is taken, so size() - 1 is this call's own slot: the first call
  // returns slot 0.
  gCreated.push_back({type, fileName});
  // Reported through the reference, this is what makes anySubConfigNonlinear true in the tests
  // that create something.
  nonlinear = true;
  return reinterpret_cast<PhySubConfig*>(&gSlots[gCreated.size() - 1]);
}
// Takes the place of a real release. The fake pointers point into gSlots and were never allocated,
// so deleting them would be undefined behaviour; counting is enough to test ownership.
void countRelease(PhySubConfig*) { ++gReleased; }

class SubConfigListTest : public ::testing::Test {
protected:
  // The reset has to come first: it puts the default steps back, so a factory installed before it
  // would be lost.
  void SetUp() override {
    resetProcessState();
    gCreated.clear();
    gReleased = 0;
    setRunRecordRelease<PhySubConfig>(&countRelease);
    phyConfigSetupSteps().createSubConfig = &fakeFactory;
  }
  void TearDown() override { resetProcessState(); }
};

TEST_F(SubConfigListTest, EmptyListMakesNothing) {
  PhyConfig config;
  std::istringstream in("0\n");
  EXPECT_EQ(config.createSubConfigs(in), 0);
  EXPECT_EQ(config.numConfig, 0);
  EXPECT_TRUE(config.subConf.empty());
  EXPECT_TRUE(config.physicsTypes.empty());
  EXPECT_TRUE(config.subConfig4MatDB.empty());
  EXPECT_FALSE(config.anySubConfigNonlinear);
  EXPECT_TRUE(gCreated.empty());
}

TEST_F(SubConfigListTest, ListNamesFilesAndMapsTypes) {
  {
    // Lives in a block of its own so that its destruction can be observed before the test ends.
    PhyConfig config;
    config.confName = "config/SL/PhyRun1.txt";
    // Covers both comment forms, # to the end of the line and a %{ %} block running over two
    // lines, between the entries. An entry is a type followed by a word: default in either case
    // selects the prefix that belongs to the type, ODE is itself used as a prefix, and my.txt is
    // taken as a file name unchanged.
    std::istringstream in("4 # count\n 2 default\n 8 ODE %{ block\n comment %}\n 8 my.txt\n"
                          " 7 Default\n");
    EXPECT_EQ(config.createSubConfigs(in), 4);
    EXPECT_EQ(config.physicsTypes, (std::vector<int>{2, 8, 8, 7}));
    // Type 8 is listed at positions 1 and 2, and the map keeps the later one. Code that looks up a
    // sub-configuration by type therefore gets index 2.
    EXPECT_EQ(config.physicsType2SubConfig, (std::map<int, int>{{2, 0}, {7, 3}, {8, 2}}));
    EXPECT_TRUE(config.hasRTE);
    EXPECT_TRUE(config.anySubConfigNonlinear);
    ASSERT_EQ(gCreated.size(), 4u);
    const std::vector<std::string> expected = {"config/SL/SLRun1.txt", "config/SL/ODERun1.txt",
                                               "my.txt", "config/SL/RTERun1.txt"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(gCreated[i].fileName, expected[i]) << i;
    EXPECT_EQ(gCreated[2].type, 8);
    EXPECT_EQ(config.subConf.size(), 4u);
    // The material lists grow in step with the sub-configurations: one null entry and one
    // ownership flag, initially true, for each index.
    EXPECT_EQ(config.subConfig4MatDB, std::vector<PhySubConfig4MatDB*>(4, nullptr));
    EXPECT_EQ(config.ownsSubConfig4MatDB, std::vector<bool>(4, true));
  }
  // The config went out of scope above, and its destructor handed the four sub-configurations to
  // the release function.
  EXPECT_EQ(gReleased, 4);
}

TEST_F(SubConfigListTest, ConfigMakerNamesReplaceTheListNames) {
  PhyConfig config;
  config.confName = "config/PhyA.txt";
  // Version 0 goes with a configuration maker being in use; the cases without a maker further down
  // leave it untouched. The list's default would otherwise resolve to a name derived from
  // PhyA.txt.
  config.phyConfMaker.version = 0;
  config.phyConfMaker.numConfig = 1;
  config.phyConfMaker.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>());
  config.phyConfMaker.subConfigMakers[0]->subConfigName = "config/fromMaker.txt";
  std::istringstream in("1 2 default\n");
  EXPECT_EQ(config.createSubConfigs(in), 1);
  ASSERT_EQ(gCreated.size(), 1u);
  EXPECT_EQ(gCreated[0].fileName, "config/fromMaker.txt");
}

TEST_F(SubConfigListTest, MalformedListsStop) {
  struct Case {
    const char* list;
    int makerConfigs;  // -1: no configuration maker
    bool makerNamed;
    const char* message;
    const char* echoed;
  };
  // The cases store raw pointers into this string, so it must outlive the vector and stay
  // unmodified.
  const std::string integer = "invalid file format for reading integer\n";
  // For a bad integer the reader also prints its word buffer. A bad count leaves it empty, while a
  // bad or absent second type leaves the word read before it, default. The list 2 2 default
  // announces two entries but holds one, so running out of input counts as a bad integer as well.
  const std::vector<Case> cases = {
      {"x\n", -1, false, integer.c_str(), "buf\n\n"},
      {"2 2 default x SL\n", -1, false, integer.c_str(), "buf\ndefault\n"},
      {"2 2 default\n", -1, false, integer.c_str(), "buf\ndefault\n"},
      {"-1\n", -1, false, "invalid number of sub-configurations -1\n", ""},
      {"1 2 default\n", 2, true, "(phyConfMaker.numConfig != numConfig)\n", ""},
      {"1 2 default\n", 1, false,
       "(phyConfMaker.subConfigMakers[i]->isSubConfigFileNameSet() == false), name of subconfig "
       "file is not set, make sure conifg/_configScriptGenerator_v_vvvv.txt includes subconfig "
       "names\n",
       ""},
  };
  for (const Case& c : cases) {
    PhyConfig config;
    config.confName = "config/PhyA.txt";
    if (c.makerConfigs >= 0) {
      config.phyConfMaker.version = 0;
      config.phyConfMaker.numConfig = c.makerConfigs;
      // One maker is added even when the case announces two. That is enough, because the
      // comparison of the two counts stops the run before a second maker would be needed.
      config.phyConfMaker.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>());
      if (c.makerNamed) config.phyConfMaker.subConfigMakers[0]->subConfigName = "n.txt";
    }
    std::istringstream in(c.list);
    ::testing::internal::CaptureStdout();
    const std::string message = qbtest::stopMessageOf([&] { config.createSubConfigs(in); });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, c.message) << c.list;
    // An empty expectation means the output is not compared, not that nothing was printed.
    if (c.echoed[0] != '\0') { EXPECT_EQ(out, c.echoed) << c.list; }
  }
  // The list below is well formed, so the stop can only come from the absent factory.
  phyConfigSetupSteps().createSubConfig = nullptr;
  PhyConfig config;
  config.confName = "config/PhyA.txt";
  std::istringstream in("1 2 default\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.createSubConfigs(in); }),
            "the sub-configuration factory is not available\n");
}

// ---- physics file ----

// A 2-D mesh: 4 nodes, 5 edges, 2 triangles (one with an id beyond 32 bits).
const char* const kMesh =
    "4 5 2 0 trailing words\n"
    "1 0 0\n2 1 0\n3 1 1\n4 0 1\n"
    "11 1 2\n12 2 3\n13 3 4\n14 4 1\n15 1 3\n"
    "21 1 2 3\n"
    "10000000021 1 3 4\n";

// Words after the count on its line mean that the records start on the very next line. A record is
// a cell id, the number of flags and the flags, so 10000000021 2 3 -4 carries the flags 3 and -4,
// and 21 0 carries none.
const char* const kPhysics =
    "header line of the physics file\n"
    "4 descriptors ignored rest\n"
    "10000000021 2 3 -4\n"
    "11 1 7\n"
    "999 1 -2\n"
    "21 0\n";

TEST(PhyConfigPhysicsFile, MeshAndDescriptorsAreRead) {
  resetProcessState();
  writeFile("m.meshn", kMesh);
  writeFile("m.phy", kPhysics);
  PhyConfig config;
  config.numConfig = 2;
  // Set beforehand to show that reading only adds missing entries: with two sub-configurations,
  // index 0 is filled with 0.0 and index 1 keeps 5.0.
  config.subConfigMaxWaveSpeed[1] = 5.0;
  config.m_strInputGeometryFileName = "m.meshn";
  config.m_strInputPhysicsFileName = "m.phy";
  config.readPhysicsFile();

  EXPECT_EQ(config.subConfigMaxWaveSpeed, (std::map<int, double>{{0, 0.0}, {1, 5.0}}));
  // Does not fit in 32 bits; cut down to them it would become 1410065429, and the lookups below
  // would fail. Cell ids must stay 64-bit from the mesh file through to the descriptor maps.
  const std::int64_t big = 10000000021LL;
  // Edges get dimension 1 and triangles dimension 2. The four nodes do not appear, although their
  // ids are numbers in the same file.
  EXPECT_EQ(config.cellDimension,
            (std::map<std::int64_t, int>{
                {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {21, 2}, {big, 2}}));
  EXPECT_EQ(config.cellVertices.at(big), (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_EQ(config.cellVertices.at(15), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(config.cellDescriptorsByDim[2].at(big).flags, (std::vector<int>{3, -4}));
  EXPECT_TRUE(config.cellDescriptorsByDim[2].at(21).flags.empty());
  EXPECT_EQ(config.cellDescriptorsByDim[1].at(11).flags, (std::vector<int>{7}));
  // A cell the mesh does not list: dimension 0, and the mesh map gains nothing.
  EXPECT_EQ(config.cellDescriptorsByDim[0].at(999).flags, (std::vector<int>{-2}));
  EXPECT_EQ(config.cellDimension.count(999), 0u);
  // The flat map holds the same four records as the maps by dimension, including the one without
  // flags and the one for the unlisted cell 999.
  EXPECT_EQ(config.cellDescriptor.size(), 4u);
  EXPECT_EQ(config.cellDescriptor.at(big).flags, (std::vector<int>{3, -4}));
  resetProcessState();
}

TEST(PhyConfigPhysicsFile, ACountAloneIsFollowedByAHeadingLine) {
  // The layout the mesh writers produce: title, count, column heading, records.
  resetProcessState();
  writeFile("m.meshn", kMesh);
  writeFile("m.phy", "Total Number of Elements:\n2\nElementID   No_of_flags_   Flags:\n"
                     "11 1 7\n21 2 3 -4\n");
  PhyConfig config;
  config.m_strInputGeometryFileName = "m.meshn";
  config.m_strInputPhysicsFileName = "m.phy";
  config.readPhysicsFile();
  EXPECT_EQ(config.cellDescriptor.size(), 2u);
  EXPECT_EQ(config.cellDescriptorsByDim[1].at(11).flags, (std::vector<int>{7}));
  EXPECT_EQ(config.cellDescriptorsByDim[2].at(21).flags, (std::vector<int>{3, -4}));
  resetProcessState();
}

TEST(PhyConfigPhysicsFile, UnreadableFilesStop) {
  resetProcessState();
  writeFile("m.meshn", kMesh);
  writeFile("bad.phy", "header\n1 x\n21 2 3 q\n");
  writeFile("badcount.phy", "header\n1 x\n21 -3\n");
  // A count alone on its line needs the heading line below it; a record there would be lost.
  writeFile("lonecount.phy", "header\n1\n21 1 3\n");
  struct Case {
    const char* mesh;
    const char* phy;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing.meshn", "m.phy", "could not open mesh file missing.meshn\n"},
      {"m.meshn", "missing.phy", "could not open phy file (file missing.phy)\n"},
      {"m.meshn", "bad.phy", "invalid file format for reading integer (file bad.phy, line 3)\n"},
      {"m.meshn", "badcount.phy", "invalid descriptor size -3 in phy file badcount.phy\n"},
      {"m.meshn", "lonecount.phy",
       "the count of lonecount.phy stands alone on its line and a record follows it instead of a "
       "heading line\n"},
  };
  for (const Case& c : cases) {
    PhyConfig config;
    config.m_strInputGeometryFileName = c.mesh;
    config.m_strInputPhysicsFileName = c.phy;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qbtest::stopMessageOf([&] { config.readPhysicsFile(); }), c.message) << c.phy;
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (std::string(c.phy) == "missing.phy") {
      EXPECT_EQ(out, "m_strInputPhysicsFileName\tmissing.phy\n");
    }
  }
  PhyConfig config;
  config.m_strInputGeometryFileName = "m.meshn";
  config.m_strInputPhysicsFileName = "missing.phy";
  QB_EXPECT_FATAL(config.readPhysicsFile(), "could not open phy file (file missing.phy)\n");
  resetProcessState();
}

// ---- input copies ----

TEST(PhyConfigInputCopies, QueuedUntilTheFolderExistsThenReplaceFiles) {
  resetProcessState();
  namespace fs = std::filesystem;
  fs::create_directories("in");
  writeFile("in/a.txt", "new a\n");
  writeFile("b.txt", "b\n");
  PhyConfig config;
  config.outputDirectory = "out";
  config.copyToOutputDirectory("in/a.txt");
  config.copyToOutputDirectory("b.txt");
  // A repeated request is not queued again: three calls leave two entries, in the order of first
  // request.
  config.copyToOutputDirectory("in/a.txt");
  EXPECT_EQ(config.queuedInputCopies(), (std::vector<std::string>{"in/a.txt", "b.txt"}));
  EXPECT_FALSE(fs::exists("out"));

  // Draining before the folder exists loses nothing.
  config.copyQueuedInputFiles();
  EXPECT_EQ(config.queuedInputCopies().size(), 2u);

  fs::create_directories("out");
  // Longer than the new text, so a copy that overwrote the file without truncating it would leave
  // a tail and fail the comparison.
  writeFile("out/a.txt", "old a, longer than the new one\n");
  config.copyQueuedInputFiles();
  EXPECT_TRUE(config.queuedInputCopies().empty());
  EXPECT_EQ(readText("out/a.txt"), "new a\n");
  EXPECT_EQ(readText("out/b.txt"), "b\n");

  // Once the folder exists a copy is made at once.
  writeFile("c.txt", "c\n");
  config.copyToOutputDirectory("c.txt");
  EXPECT_EQ(readText("out/c.txt"), "c\n");
  resetProcessState();
}

TEST(PhyConfigInputCopies, AFolderOfTheTargetNameIsNeverRemoved) {
  resetProcessState();
  namespace fs = std::filesystem;
  fs::create_directories("out/d.txt");
  writeFile("out/d.txt/keep", "k\n");
  writeFile("d.txt", "d\n");
  PhyConfig config;
  config.outputDirectory = "out";
  // The queue is empty, yet the call matters: a drain that finds the folder is what switches later
  // requests from queuing to copying at once. Without it the requests below would only be queued
  // and nothing would stop.
  config.copyQueuedInputFiles();
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.copyToOutputDirectory("d.txt"); }),
            "cannot copy d.txt onto the folder out/d.txt\n");
  EXPECT_EQ(readText("out/d.txt/keep"), "k\n");
  // Searching backwards from position 0 makes rfind a prefix test, so whatever follows the two
  // names in the message is left open.
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.copyToOutputDirectory("nothere.txt"); })
                .rfind("cannot copy nothere.txt to out/nothere.txt", 0),
            0u);
  resetProcessState();
}

TEST(PhyConfigInputCopies, AnExistingScriptFolderIsNotTheRunFolder) {
  // While the script is read the output entry ("./", "../", "/") exists already; a copy made
  // there would replace the input itself or land outside the run folder.
  resetProcessState();
  namespace fs = std::filesystem;
  fs::create_directories("variants");
  writeFile("variants/post.txt", "variant\n");
  writeFile("post.txt", "user's own\n");
  PhyConfig config;
  config.outputDirectory = "./";
  config.copyToOutputDirectory("variants/post.txt");
  config.copyToOutputDirectory("post.txt");
  EXPECT_EQ(readText("post.txt"), "user's own\n");
  EXPECT_EQ(config.queuedInputCopies().size(), 2u);

  // The target folder is looked up when the queue is drained, not when a file is requested. Files
  // queued under ./ therefore land in run1 once the name has changed.
  config.outputDirectory = "./run1";
  fs::create_directories("run1");
  config.copyQueuedInputFiles();
  EXPECT_TRUE(config.queuedInputCopies().empty());
  EXPECT_EQ(readText("post.txt"), "user's own\n");
  EXPECT_EQ(readText("variants/post.txt"), "variant\n");
  // Both have the base name post.txt; the later copy holds.
  EXPECT_EQ(readText("run1/post.txt"), "user's own\n");
  resetProcessState();
}

// ---- set-up of a script run ----

std::vector<std::string> gCalls;
// What fakeReader returns. The fixture puts it back to the default pair, and a test sets both
// members to Existent to have the run skipped.
RunStatePair gReaderResult;
// These three lists get one entry per script read, taken before fakeReader changes the counters,
// so they show what state a script starts with.
std::vector<int> gNormCountsSeen;
std::vector<std::int64_t> gCellIdsSeen;
std::vector<std::int64_t> gPatchIdsSeen;

// Stands for the script reader. It first notes the state it finds, then leaves a norm, advanced id
// counters and a copy request behind, so that a missing reset between two scripts becomes visible
// in the next call.
RunStatePair fakeReader(PhyConfig& config, RunOptions&) {
  gCalls.push_back("read");
  gNormCountsSeen.push_back(getNumRTENorms());
  gCellIdsSeen.push_back(newMesh::nextCellId());
  gPatchIdsSeen.push_back(newMesh::nextPatchId());
  // What the run leaves behind for the next script.
  registerRTENorm("uNorm2");
  newMesh::nextCellId() = 17;
  newMesh::nextPatchId() = 5;
  config.outputDirectory = "runout";
  // Requested while the script is still being read, so the file has to wait in the queue until the
  // output step has made the folder.
  config.copyToOutputDirectory("input.txt");
  return gReaderResult;
}

// Each N gives a separate function with the signature of a step, so the step's name needs no
// further argument. Index 2 is not instantiated, since makeOutputFolder takes that place.
template <int N>
void recordStep(PhyConfig&) {
  static const char* const names[] = {"nodes", "subconfigs", "output", "xscale", "pp", "orders"};
  gCalls.push_back(names[N]);
}

// Unlike the other fake steps this one does real work: the queued input copies can only be
// delivered once the folder exists.
void makeOutputFolder(PhyConfig& config) {
  gCalls.push_back("output");
  std::filesystem::create_directories(config.outputDirectory);
}

std::vector<int> gFills;
template <int N>
void recordFill() {
  gFills.push_back(N);
}

class SetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    gCalls.clear();
    gFills.clear();
    gNormCountsSeen.clear();
    gCellIdsSeen.clear();
    gPatchIdsSeen.clear();
    gReaderResult = RunStatePair();
    writeFile("input.txt", "input\n");
    PhyConfigSetupSteps& steps = phyConfigSetupSteps();
    // The number passed to recordFill equals the position in the table, so the log shows directly
    // in which order the fills ran.
    steps.tableFills = {&recordFill<0>, &recordFill<1>, &recordFill<2>, &recordFill<3>,
                        &recordFill<4>, &recordFill<5>, &recordFill<6>, &recordFill<7>,
                        &recordFill<8>, &recordFill<9>, &recordFill<10>};
    steps.readConfigFile = &fakeReader;
    steps.readNodeCoordinates = &recordStep<0>;
    steps.setUpSubConfigs = &recordStep<1>;
    steps.setOutputNames = &makeOutputFolder;
    steps.computeXScale = &recordStep<3>;
    steps.choosePostProcessConfig = &recordStep<4>;
    steps.setUpOrders = &recordStep<5>;
  }
  void TearDown() override { resetProcessState(); }

  // Runs one script with a fresh configuration that is destroyed on return, so whatever carries
  // over to the next call is process state. The checks inside hold for skipped and full runs
  // alike.
  RunStatePair runScript(RunOptions& options, int script, std::string& printed) {
    PhyConfig config;
    ::testing::internal::CaptureStdout();
    const RunStatePair states =
        config.setPhyConfigFiles(options, script, nullptr, false, nullptr, false);
    printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(phyConf, &config);
    // A skipped run is only partly set up; a full set-up ends with the splice table.
    const bool skipped = states.simulation == Existent && states.postProcess == Existent;
    EXPECT_EQ(config.functionSpliceTable != nullptr, !skipped);
    return states;
  }
};

TEST_F(SetupTest, TablesAreFilledByTheFirstSetUpOfTheProcessOnly) {
  RunOptions options;
  std::string printed;
  runScript(options, 0, printed);
  EXPECT_EQ(gFills, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(phyConfigTablesFilled());
  gFills.clear();
  runScript(options, 1, printed);
  EXPECT_TRUE(gFills.empty());
  // Outside script mode no run list is written.
  EXPECT_FALSE(std::filesystem::exists("_RunsAll.txt"));
  // The steps run in this order for both scripts; only the table fills are left out the second
  // time.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"read", "nodes", "subconfigs", "output", "xscale",
                                              "pp", "orders", "read", "nodes", "subconfigs",
                                              "output", "xscale", "pp", "orders"}));
  resetProcessState();
  EXPECT_FALSE(phyConfigTablesFilled());
}

TEST_F(SetupTest, DefaultFillsSetTheLengthScaleForTheWholeProcess) {
  // The fixture has already installed the fakes, so the reset here is needed to get the default
  // steps back. They are copied, and the real fill can then be called directly.
  const PhyConfigSetupSteps defaults = [] {
    resetProcessState();
    return phyConfigSetupSteps();
  }();
  ASSERT_NE(defaults.tableFills[6], nullptr);
  defaults.tableFills[6]();
  EXPECT_EQ(getCubeHalfLength(), 0.5);
  // Clears per-run state only. The length scale must survive it, because the tables are not filled
  // again for the next script.
  resetRunState();
  EXPECT_EQ(getCubeHalfLength(), 0.5);
}

TEST_F(SetupTest, SecondScriptStartsWithEmptyPerRunState) {
  RunOptions options;
  std::string printed;
  runScript(options, 0, printed);
  runScript(options, 1, printed);
  // The first run leaves one norm and the counters at 17 and 5. Seeing zeros in the second entry
  // proves that the reset comes before the script is read, not after.
  EXPECT_EQ(gNormCountsSeen, (std::vector<int>{0, 0}));
  EXPECT_EQ(gCellIdsSeen, (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(gPatchIdsSeen, (std::vector<std::int64_t>{0, 0}));
}

TEST_F(SetupTest, ScriptModeWritesTheRunListsAndSkipsFinishedRuns) {
  RunOptions options;
  // Setting a version turns on script mode, and with it the run lists; the runs above that leave
  // it unset write none.
  options.version = 12;
  std::string printed;
  RunStatePair states = runScript(options, 3, printed);
  EXPECT_EQ(states.simulation, Nonexistant);
  EXPECT_NE(printed.find("PhyConfig files are set.\n"), std::string::npos);
  const std::string first = "version\t12\tscript\t3\trun\tNonexistant\tpp\tNonexistant\n";
  EXPECT_EQ(readText("_RunsAll.txt"), first);
  EXPECT_FALSE(std::filesystem::exists("_RunsSkipped.txt"));
  // The input named while the script was read reached the folder made afterwards.
  EXPECT_EQ(readText("runout/input.txt"), "input\n");

  gCalls.clear();
  // Both parts must exist for a run to be skipped. It is then added to both lists, _RunsAll.txt
  // growing by a line while the earlier one stays, and nothing after the read step is called.
  gReaderResult = {Existent, Existent};
  states = runScript(options, 4, printed);
  EXPECT_EQ(states.simulation, Existent);
  EXPECT_EQ(states.postProcess, Existent);
  const std::string skipped = "version\t12\tscript\t4\trun\tExistent\tpp\tExistent\n";
  EXPECT_EQ(readText("_RunsAll.txt"), first + skipped);
  EXPECT_EQ(readText("_RunsSkipped.txt"), skipped);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"read"}));
  EXPECT_EQ(printed.find("PhyConfig files are set."), std::string::npos);
}

TEST_F(SetupTest, OnlyRankZeroReportsAndMissingStepsStop) {
  RunOptions options;
  // The set-up itself runs as on rank 0, with the same checks in runScript; only the closing
  // message is held back.
  options.rank = 1;
  std::string printed;
  runScript(options, 0, printed);
  EXPECT_EQ(printed.find("PhyConfig files are set."), std::string::npos);

  phyConfigSetupSteps().readConfigFile = nullptr;
  PhyConfig config;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              config.setPhyConfigFiles(options, 0, nullptr, false, nullptr, false);
            }),
            "the configuration script reader is not available\n");
}

TEST(PhyConfigOutflowGrid, NameQuery) {
  resetProcessState();
  PhyConfig config;
  std::string name = "keep";
  EXPECT_FALSE(config.getOutflowGridFileName(name, true));
  // Without a grid the caller's string is overwritten with the word none, so the return value, not
  // an unchanged string, tells whether a name was found.
  EXPECT_EQ(name, "none");
  config.outflowGridFileName = "grid.txt";
  EXPECT_TRUE(config.getOutflowGridFileName(name, false));
  EXPECT_EQ(name, "grid.txt");
  resetProcessState();
}

}  // namespace
