// The steps of the output names, the orders and the post-process choice that ask the run's
// sub-configurations, on test sub-configurations.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// The hooks installed below are plain function pointers and cannot capture a test's state, so they
// report through this log. The tests compare it whole, which makes the order of the calls part of
// what is checked.
std::vector<std::string> gEvents;

// A physics record that names its side, counts its field requests and gives a fixed
// exact-solution order.
class TestSubConfig : public PhySubConfig {
public:
  // The base record is built with pt_no; only the side and the order differ between the test
  // records.
  TestSubConfig(std::string side, int exactOrder)
      : PhySubConfig(pt_no), m_side(std::move(side)), m_exactOrder(exactOrder) {}
  // Appends to the name it is handed: with side "L" the run name "r1" becomes "r1L", and with an
  // empty side it stays as it was.
  void appendSpecificName(std::string& name) const override { name += m_side; }
  int addConfiguredFieldRequests() override {
    gEvents.push_back("requests " + std::to_string(subConfigIndex));
    return m_exactOrder;
  }
  // All three orders and the returned one are the same number, so a test can't tell them apart but
  // can tell from which record an order came: 4 or 6.
  int getExactSolutionOrders(int& initialOrder, int& boundaryOrder,
                             int& sourceOrder) const override {
    initialOrder = boundaryOrder = sourceOrder = m_exactOrder;
    return m_exactOrder;
  }

private:
  std::string m_side;
  int m_exactOrder;
};

// Logs the record's own index beside the index passed in, so a call that paired a record with the
// wrong position would show up as, for example, "dumps 1 0".
void dumps(PhySubConfig& sub, int index) {
  gEvents.push_back("dumps " + std::to_string(sub.subConfigIndex) + " " + std::to_string(index));
}
void outputFiles(PhySubConfig& sub) {
  gEvents.push_back("files " + std::to_string(sub.subConfigIndex));
}

// The table of setup steps and the event log outlive a single test, so the process state is reset
// on both sides of each test and the log is emptied before it.
class SubConfigStepsTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    installPhySubConfigs();
    gEvents.clear();
    PhyConfigSetupSteps& steps = phyConfigSetupSteps();
    // Both hooks are assigned anew for each test, so a test that sets one to null does not change
    // what the next one runs with.
    steps.writeSubConfigDumps = &dumps;
    steps.openSubConfigOutputFiles = &outputFiles;
  }
  void TearDown() override { resetProcessState(); }

  // Two sub-configurations: the first on the left side with exact order 4, the second without an
  // exact solution; each with its file on disk.
  static void addSubConfigs(PhyConfig& config) {
    const char* sides[] = {"L", ""};
    for (int i = 0; i < 2; ++i) {
      // The second record has order 6 but no exact solution. A 6 turning up in an order record
      // would mean that the missing exact solution was ignored.
      auto sub = std::make_unique<TestSubConfig>(sides[i], i == 0 ? 4 : 6);
      sub->subConfigIndex = i;
      sub->m_strSubConfigFileName = "SUB" + std::to_string(i) + ".txt";
      // The file lies in the working directory under the bare name stored in the record, and its
      // text holds the index, so a copy can be traced to its record.
      qbtest::writeFile(sub->m_strSubConfigFileName, "sub " + std::to_string(i) + "\n");
      sub->setHasExactSolution(i == 0);
      // The unique_ptr gives up the record here, and the new element of subConf is built from the
      // raw pointer.
      config.subConf.emplace_back(sub.release());
    }
    // The count is a field of its own beside the vector, so it has to be set whenever records are
    // added.
    config.numConfig = 2;
  }
  static void fillNames(PhyConfig& config) {
    qbtest::writeFile("PhyRun1.txt", "script\n");
    config.confName = "PhyRun1.txt";
    config.runName = "r1";
    // The directory ends in a slash because the final run name is put right behind it: "out/" and
    // "r1L" give "out/r1L".
    config.outputDirectory = "out/";
    config.prerenderFileName = "prerender";
    config.prerenderMetaFileName = "meta";
    config.geomCodeFileName = "meta_geomCode";
    config.m_strInputGeometryFileName = "C2.mesh";
    // The selective fields of a run that is not elliptic are expected at exactly this time.
    config.finalTime = 4.0;
    config.runOptions.flags[3] = true;
  }
};

TEST_F(SubConfigStepsTest, SubConfigurationsNameTheRunAndWriteTheirFiles) {
  PhyConfig config;
  fillNames(config);
  addSubConfigs(config);
  config.coordMng.spaceDimMax = 3;
  config.selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  // The text printed while naming is captured and dropped to keep the test log readable. The
  // capture has to be ended before another one can start.
  testing::internal::CaptureStdout();
  config.setOutputNames();
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(config.runName, "r1L");
  EXPECT_EQ(config.outputDirectory, "out/r1L");
  // The text equals what addSubConfigs wrote into the working directory, so each file has reached
  // the run's own directory.
  EXPECT_EQ(qbtest::readFileOrEmpty("out/r1L/SUB0.txt"), "sub 0\n");
  EXPECT_EQ(qbtest::readFileOrEmpty("out/r1L/SUB1.txt"), "sub 1\n");

  const SelectiveFieldsOutput& output = *config.selectiveFieldsOutput;
  EXPECT_EQ(output.renderFileName, "out/r1L/r1L_prerender.txt");
  EXPECT_EQ(output.metaFileName, "out/r1L/r1L_meta.txt");
  EXPECT_EQ(output.outputTimes.vals, std::vector<double>{4.0});
  EXPECT_EQ(output.fieldKeys.size(), 2u);
  EXPECT_EQ(output.printOrder, 3) << "three space dimensions print at order 3";
  EXPECT_EQ(output.lastTime, 4.0) << "the output times are set up";
  // Each step goes through all records before the next one starts: both requests, then both dumps,
  // then both output files, each time in index order.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"requests 0", "requests 1", "dumps 0 0",
                                               "dumps 1 1", "files 0", "files 1"}));
}

// An elliptic run (pseudo-time type elliptic) outside a slab instant writes its selective fields
// once, at time 0, whatever its final time: its output starts instead of stopping for want of a
// time. Other types write at the final time.
TEST_F(SubConfigStepsTest, AnEllipticRunWritesItsSelectiveFieldsAtTimeZero) {
  for (const pdeTypeT type : {pdet_elliptic, pdet_parabolic, pdet_hyperbolic}) {
    SCOPED_TRACE(static_cast<int>(type));
    // A new record for each type, because setOutputNames changes the run name and the directory it
    // starts from; a second call would begin with "r1L" instead of "r1".
    PhyConfig config;
    fillNames(config);
    addSubConfigs(config);
    config.pdePseudoTimeMngr.pdeType = type;
    config.selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
    testing::internal::CaptureStdout();
    config.setOutputNames();
    testing::internal::GetCapturedStdout();
    const SelectiveFieldsOutput& output = *config.selectiveFieldsOutput;
    const double expected = type == pdet_elliptic ? 0.0 : 4.0;
    EXPECT_EQ(output.outputTimes.vals, std::vector<double>{expected});
    EXPECT_EQ(output.numTimes, 1);
    EXPECT_EQ(output.firstTime, expected);
    EXPECT_EQ(output.lastTime, expected);
  }
}

// A render file named like the meta file, which the run writes whole again at its end, takes a
// name of its own, so that the cells written into it stay; the meta file keeps the name.
TEST_F(SubConfigStepsTest, ARenderFileSharingTheMetaFileNameTakesItsOwn) {
  PhyConfig config;
  fillNames(config);
  // Equal base names would give both files the path out/r1L/r1L_none.txt. The render file is the
  // one that moves, to r1L_none_render.txt.
  config.prerenderFileName = "none";
  config.prerenderMetaFileName = "none";
  addSubConfigs(config);
  config.selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  testing::internal::CaptureStdout();
  config.setOutputNames();
  testing::internal::GetCapturedStdout();
  const SelectiveFieldsOutput& output = *config.selectiveFieldsOutput;
  EXPECT_EQ(output.metaFileName, "out/r1L/r1L_none.txt");
  EXPECT_EQ(output.renderFileName, "out/r1L/r1L_none_render.txt");
  ASSERT_NE(output.renderOut, nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file("out/r1L/r1L_none_render.txt"));
}

TEST_F(SubConfigStepsTest, ASlabInstantOnlyAsksForTheFieldRequests) {
  // Only the address matters: it makes slabInstant non-null without building a solver. No object
  // lives in these bytes, so nothing may be called through the pointer.
  alignas(8) static char slab[8];
  PhyConfig config;
  fillNames(config);
  addSubConfigs(config);
  config.slabInstant = reinterpret_cast<WaveSlabSolverOneInstantBase*>(slab);
  // The buffer is static, so the record must not count as its owner; the pointer is also set back
  // to null before the record goes out of scope.
  config.ownsSlabInstant = false;
  config.selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  testing::internal::CaptureStdout();
  config.setOutputNames();
  testing::internal::GetCapturedStdout();
  // With a slab instant the render name is a fixed one, without the output directory or the run
  // name.
  EXPECT_EQ(config.selectiveFieldsOutput->renderFileName, "_SelectiveFields.render");
  EXPECT_EQ(gEvents.front(), "requests 0");
  EXPECT_EQ(gEvents[1], "requests 1");
  config.slabInstant = nullptr;
}

TEST_F(SubConfigStepsTest, WithoutTheFileWritersTheRunStopsNamingThem) {
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  // Only the dump hook is missing; the hook for the output files stays installed, so one absent
  // writer is enough to stop the run.
  steps.writeSubConfigDumps = nullptr;
  PhyConfig config;
  fillNames(config);
  addSubConfigs(config);
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.setOutputNames(); }),
            "writing the files of the sub-configurations is not available\n");
}

TEST_F(SubConfigStepsTest, ExactSolutionOrdersRaiseTheOrderRecord) {
  PhyConfig config;
  PhyAlphaBeta none;
  EXPECT_FALSE(config.raiseToExactSolutionOrders(none)) << "no sub-configuration";
  addSubConfigs(config);
  PhyAlphaBeta ab;
  EXPECT_TRUE(config.raiseToExactSolutionOrders(ab));
  // Only the first has an exact solution: its order 4 fills the empty record.
  EXPECT_EQ(ab.alphaB, std::vector<int>{4});
  EXPECT_EQ(ab.beta, (std::map<int, int>{{0, 4}}));
  PhyAlphaBeta higher;
  // Order 4 works as a lower bound for each entry: 2 rises to 4, while 7 is already above it and
  // stays.
  higher.alphaB = {2, 7};
  EXPECT_TRUE(config.raiseToExactSolutionOrders(higher));
  EXPECT_EQ(higher.alphaB, (std::vector<int>{4, 7}));
}

TEST_F(SubConfigStepsTest, FieldBasesMarkTheirBasisTypes) {
  PhyConfig config;
  addSubConfigs(config);
  // Only the second of the two bases gets a type here. The first keeps its default, which is why
  // two of the three marks are set below.
  config.subConf[1]->pFldMaker.resize(2);
  config.subConf[1]->pFldMaker[1].descriptions[0].type = NATURALPOLY;
  config.coordMng.feDimMin = 1;
  config.coordMng.feDimMax = 1;
  config.setUpOrders();
  EXPECT_EQ(config.basisTypeUsed, (std::array<int, 3>{1, 1, 0}));

  config.subConf[0]->pFldMaker.resize(1);
  // The marks have three places, one for each type from 0 to 2, so type 5 has none and the setup
  // has to stop.
  config.subConf[0]->pFldMaker[0].descriptions[0].type = 5;
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.setUpOrders(); }),
            "basis type 5 of a field basis is outside 0 to 2\n");
}

// One field basis of the given order and largest order, used by one tensor field.
void giveOrders(PhySubConfig& sub, int order, int maxP) {
  sub.pFldMaker.assign(1, PhyBasisOrderDescPair());
  sub.pFldMaker[0].descriptions[0].order = order;
  sub.pFldMaker[0].descriptions[0].maxP = maxP;
  sub.phyTenMaker.assign(1, phyTensorFieldMaker());
  sub.phyTenMaker[0].tDim = -1;
  // Index 0 refers to the single basis set up above, so the tensor field takes its orders from
  // there.
  sub.phyTenMaker[0].mappFld = 0;
  sub.maxPossibleNumInterpolatedFields = 1;
}

TEST_F(SubConfigStepsTest, OrderRequirementsOfTheSubConfigurations) {
  for (bool hpAdaptive : {false, true}) {
    PhyConfig config;
    addSubConfigs(config);
    // The numbers are crossed on purpose: the largest order, 4, is in the second record and the
    // largest reachable order, 5, in the first. Looking at one record alone would fail one of the
    // two passes.
    giveOrders(*config.subConf[0], 2, 5);
    giveOrders(*config.subConf[1], 4, 3);
    config.hp_adaptive = hpAdaptive;
    PhyAlphaBeta orders;
    config.collectAlphaBeta(orders);
    // The largest orders, or in an hp-adaptive run the largest orders the bases may reach.
    EXPECT_EQ(orders.alphaB, std::vector<int>{hpAdaptive ? 5 : 4}) << hpAdaptive;
    EXPECT_TRUE(orders.beta.empty());
  }
}

TEST_F(SubConfigStepsTest, TheFirstSubConfigurationGivesTheUniformOrderAndAllThePrintOrder) {
  PhyConfig config;
  fillNames(config);
  addSubConfigs(config);
  giveOrders(*config.subConf[0], 2, 5);
  giveOrders(*config.subConf[1], 4, 3);
  int dimension = 0, p = 0;
  double h = 0.0;
  config.getUniformMeshData(dimension, h, p);
  // The uniform order is the 2 of the first record, although the second has 4; the print order
  // further down is the larger of the two.
  EXPECT_EQ(p, 2);
  config.selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  testing::internal::CaptureStdout();
  config.setOutputNames();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(config.selectiveFieldsOutput->printOrder, 4);
}

// ---- exact-solution norm studies of the post-processing ----

alignas(8) char gPostProcessSlot[8];
std::vector<std::string> gStudies;
// Hands out the address of static bytes as an opaque record. The hooks below never look into it,
// so no real post-process record is needed.
PhyPostProcessConfig* makePostProcess() {
  return reinterpret_cast<PhyPostProcessConfig*>(gPostProcessSlot);
}
// Does nothing, because the record is static storage and must not be deleted.
void releasePostProcess(PhyPostProcessConfig*) {}
bool readActive(PhyPostProcessConfig&, const std::string&) { return true; }
bool wantsNorms(const PhyPostProcessConfig&) { return true; }
// Two times, which come back as the trailing 2 in the logged study.
void solutionTimes(const PhyPostProcessConfig&, std::vector<double>& times) { times = {1.0, 2.0}; }
// Turns the study off for index 2 only, so that record is left out although it has an exact
// solution.
bool studyOn(const PhySubConfig& sub) { return sub.subConfigIndex != 2; }
void setUpStudy(PhySubConfig& sub, const std::string& base, const std::vector<double>& times) {
  gStudies.push_back(std::to_string(sub.subConfigIndex) + " " + base + " " +
                     std::to_string(times.size()));
}

TEST_F(SubConfigStepsTest, ExactSolutionsGetTheirNormStudy) {
  setRunRecordRelease<PhyPostProcessConfig>(&releasePostProcess);
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  steps.createPostProcessConfig = &makePostProcess;
  steps.readPostProcessConfig = &readActive;
  steps.postProcessWantsExactNorms = &wantsNorms;
  steps.postProcessSolutionTimes = &solutionTimes;
  steps.exactNormStudyOn = &studyOn;
  steps.setUpExactNormStudy = &setUpStudy;
  gStudies.clear();

  PhyConfig config;
  addSubConfigs(config);
  // A third with an exact solution whose study is off.
  auto third = std::make_unique<TestSubConfig>("", 2);
  third->subConfigIndex = 2;
  third->setHasExactSolution(true);
  config.subConf.emplace_back(third.release());
  config.numConfig = 3;
  config.outputDirectory = "out/r1";
  config.postProcessConfigName = "default";
  config.choosePostProcessConfig();
  EXPECT_TRUE(config.treePostProcessActive);
  // Of three records one remains: index 1 has no exact solution and index 2 has its study off. The
  // entry joins the index, the base path under the output directory and the number of times.
  EXPECT_EQ(gStudies, std::vector<std::string>{"0 out/r1/analyticalNormsErrors 2"});
}

}  // namespace
