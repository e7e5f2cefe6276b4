// The "-af" driver and what it installs in the run configuration: the installed slab queries and
// steps answer from a real slab instant and its manager; the output set-up of an instant gives the
// run its target time, selected times and fields, order floors and outflow grid; deleting an
// owned instant saves its grid; the driver's target-time check and its stops.
#include "elliptic/linearoperatordriver.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/runrecordreleases.h"
#include "elliptic/slaboutputnames.h"
#include "elliptic/waveslabsolver_csdg.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"
#include "linalg/laindirectsolver.h"
#include "linalg/linearaffineoperator.h"
#include "numerics/cellselectiveprinting.h"
#include "postprocess/ppgrid.h"
#include "support/postprocess/gridmeshes.h"
#include "support/testsupport.h"
#include "slabtestsupport.h"

using namespace qb;

namespace {

// A record of another library: not a slab-solver instant.
class ForeignInstant : public WaveSlabSolverOneInstantBase {
public:
  const PhySubConfig4MatDB* essentialSetupMaterials(int) const override { return nullptr; }
  void getEssentialBCValues(int, const GPDescriptor&, const GPDescriptor&,
                            const std::vector<double>&, double, std::map<PhyFldC, vTensor<int>>&,
                            std::map<PhyFldC, vTensor<double>>&, bool&, int,
                            const std::vector<double>&) override {}
  void getInitialConditionValues(int, const std::vector<double>&,
                                 std::map<PhyFldC, vTensor<double>>&) override {}
  bool getSourceValues(int, const GPDescriptor&, const std::vector<double>&, double,
                       std::vector<vTensor<double>>&) override {
    return false;
  }
};

class SlabDriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    savedSteps = phyConfigSetupSteps();
    installSlabSolverServices();
    slabtest::setUpBarManager(m);
    m.basisPolynomialOrder = 3;
  }
  void TearDown() override {
    phyConfigSetupSteps() = savedSteps;
    resetConfigMakerInstance();
  }

  SlabSetupRecord record(int cumulative_k, bool converged) {
    SlabSetupRecord r;
    r.wssManager = &m;
    r.current_cumulative_k = cumulative_k;
    r.current_k = cumulative_k;
    r.prevK = r.prev_cummulative_k = cumulative_k - 1;
    r.k4Sln = cumulative_k;
    r.icT = sict_nz;
    r.convergedSlnStage = converged;
    r.slnT = lao_x;
    r.resSlnT = lao_Resx;
    r.AslnT = lao_none;
    return r;
  }

  std::unique_ptr<WaveSlabSolverOneInstant> instantAt(int cumulative_k, bool converged) {
    auto instant = std::make_unique<WaveSlabSolverOneInstant>();
    instant->setSetupRecord(record(cumulative_k, converged));
    return instant;
  }

  PhyConfigSetupSteps savedSteps;
  WaveSlabSolverManager m;
};

TEST_F(SlabDriverTest, InstalledQueriesAnswerFromTheInstantAndItsManager) {
  m.whpdeConfig.orderInTimeZero = true;
  m.whpdeConfig.velReductionFactor = 0.25;
  m.numPhysicsManagers = 2;
  m.physicsManagers.push_back(std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>());
  m.physicsManagers[1]->ft = pt_EM;
  m.physicsManagers[1]->loadNumber = 20001;
  m.physicsManagers[1]->physics_options.resize(3);
  m.physicsManagers[1]->physics_options = 4, 0, 7;
  auto instant = instantAt(3, true);
  const PhyConfigSetupSteps& s = phyConfigSetupSteps();

  std::string text;
  s.slabMeshName(*instant, text);
  EXPECT_EQ(text, "line.meshn");  // mesh number 0: the plain name
  s.slabRunName(*instant, text);
  EXPECT_EQ(text, "R");
  s.slabOutputFolder(*instant, text);
  std::string folder;
  m.getOutputFolder(folder);
  EXPECT_EQ(text, folder);
  EXPECT_TRUE(s.slabXDepOnlyBasis(*instant));
  EXPECT_EQ(s.slabVelocityReductionFactor(*instant), 0.25);
  EXPECT_EQ(s.slabOutputMeshNo(*instant), 3);
  EXPECT_TRUE(s.slabOutputConverged(*instant));
  EXPECT_FALSE(s.slabKeepsContinuousSolution(*instant));
  // A converged instant of a single-instant problem ends at the filter's end.
  ASSERT_GT(m.whpdeConfig.Tf, 0.0);
  EXPECT_EQ(s.slabFinalTime(*instant), m.whpdeConfig.Tf);
  EXPECT_TRUE(s.slabIsLoggedRun(*instant));

  std::vector<int> types;
  s.slabPhysicsTypes(*instant, types);
  EXPECT_EQ(types, (std::vector<int>{pt_SL, pt_EM}));
  std::vector<int> options;
  s.slabSubConfigOptions(*instant, 1, options);
  EXPECT_EQ(options, (std::vector<int>{4, 0, 7}));
  s.slabSubConfigOptions(*instant, 0, options);
  EXPECT_TRUE(options.empty());
  EXPECT_EQ(s.slabSubConfigLoadNumber(*instant, 0), 10020);
  EXPECT_EQ(s.slabSubConfigLoadNumber(*instant, 1), 20001);
  EXPECT_EQ(s.slabSubConfigMaterials(*instant, 1), m.physicsManagers[1].get());
  EXPECT_EQ(s.slabSubConfigPolyOrder(*instant, 0), -1);
  EXPECT_EQ(qbtest::stopMessageOf([&] { s.slabSubConfigLoadNumber(*instant, 2); }),
            "the slab solver has no physics record for sub-configuration 2\n");

  // Adaptivity and the continuous-time switch change the answers.
  bool adaptive = true;
  s.slabAdaptivity(*instant, adaptive);
  EXPECT_FALSE(adaptive);
  for (la_adaptiveT mode : {lad_AdaptiveFirstStage, lad_AdaptiveAllStages}) {
    m.la_adaptiveT = mode;
    adaptive = false;
    s.slabAdaptivity(*instant, adaptive);
    EXPECT_TRUE(adaptive) << mode;
  }
  m.continuousTimeSln = true;
  EXPECT_TRUE(s.slabKeepsContinuousSolution(*instant));
  EXPECT_EQ(s.slabFinalTime(*instant), 1e20);

  // An "Ap" instant at step 0 that is not the converged one is not logged.
  m.continuousTimeSln = false;
  auto first = instantAt(0, false);
  EXPECT_FALSE(s.slabIsLoggedRun(*first));

  ForeignInstant foreign;
  EXPECT_EQ(qbtest::stopMessageOf([&] { s.slabFinalTime(foreign); }),
            "the run's slab instant is not a slab-solver instant with a manager\n");
}

TEST_F(SlabDriverTest, ContinuousOutputSetUpTargetsTheEndOfTheInstantsFilterPeriod) {
  m.continuousTimeSln = true;
  const double Tf = m.whpdeConfig.Tf;
  ASSERT_GT(Tf, 0.0);
  for (int k : {0, 2}) {
    SCOPED_TRACE(k);
    auto instant = instantAt(k, false);
    PhyConfig config;
    // As the script reader calls it with a continuous-time solution.
    phyConfigSetupSteps().slabOutputSetUp(config, *instant, false, 0);
    EXPECT_EQ(config.slabInstant, instant.get());
    EXPECT_FALSE(config.ownsSlabInstant);
    // Slab k spans [k Tf, (k + 1) Tf].
    EXPECT_DOUBLE_EQ(config.intermediateTargetTime, (k + 1) * Tf);
    ASSERT_NE(config.selectiveFieldsOutput, nullptr);
    const SelectiveFieldsOutput& out = *config.selectiveFieldsOutput;
    ASSERT_EQ(out.outputTimes.vals.size(), 1u);
    EXPECT_DOUBLE_EQ(out.outputTimes.vals[0], (k + 1) * Tf);
    EXPECT_FALSE(out.allTimes);
    EXPECT_EQ(out.renderFileName, spacetimeRenderFileName(m, k, 0, sict_nz));
    EXPECT_EQ(out.metaFileName, spacetimeMetaFileName(m, k, 0, sict_nz));
    EXPECT_EQ(out.printOrder, 3);
    EXPECT_EQ(config.slabMinOrders, (std::array<int, 2>{{6, -1}}));
    EXPECT_EQ(config.outflowGridFileName, "none");
    EXPECT_EQ(config.adaptivityLogFiles, nullptr);
    config.slabInstant = nullptr;
  }

  // The physics provide the slab's end: the target waits at 1e20 for them, over the whole span.
  m.physicsSolverProvidesFinalTime = true;
  {
    auto instant = instantAt(0, false);
    PhyConfig config;
    set_PhyConfig_SlabOneInstant(config, instant.get(), false, 0);
    EXPECT_EQ(config.intermediateTargetTime, 1e20);
    EXPECT_EQ(config.selectiveFieldsOutput->outputTimes.vals, (std::vector<double>{1e20}));
    EXPECT_TRUE(config.selectiveFieldsOutput->allTimes);
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { set_PhyConfig_SlabOneInstant(config, instant.get(), true, 1); }),
              "The case maxTimeProvided and isConverged is not considered and implemented\n");
    config.slabInstant = nullptr;
  }

  // Under adaptivity a slab that is not the converged one writes the next mesh as its outflow
  // grid; the converged one writes none.
  m.physicsSolverProvidesFinalTime = false;
  m.la_adaptiveT = lad_AdaptiveFirstStage;
  std::string numbered, next;
  makeMeshNoFileNames("line.meshn", 0, numbered, next);
  for (bool converged : {false, true}) {
    auto instant = instantAt(0, false);
    PhyConfig config;
    set_PhyConfig_SlabOneInstant(config, instant.get(), converged, 0);
    EXPECT_EQ(config.outflowGridFileName, converged ? std::string("none") : next) << converged;
    config.slabInstant = nullptr;
  }
}

TEST_F(SlabDriverTest, KrylovInstantTakesItsTimeLinesAndFields) {
  auto instant = instantAt(0, false);
  instant->prepare();
  PhyConfig config;
  phyConfigSetupSteps().slabOutputSetUp(config, *instant, false, 0);
  ASSERT_NE(config.selectiveFieldsOutput, nullptr);
  const SelectiveFieldsOutput& out = *config.selectiveFieldsOutput;
  // One sampling time, the filter's end, and the fields the elliptic manager samples.
  EXPECT_EQ(out.outputTimes.vals, (std::vector<double>{m.whpdeConfig.Tf}));
  EXPECT_EQ(out.allTimes, m.whpdeConfig.usesProjection());
  EXPECT_EQ(out.fieldKeys, instant->managerVectors);
  EXPECT_FALSE(out.fieldKeys.empty());
  // The target time stays unset: no driver waits for it.
  EXPECT_EQ(config.intermediateTargetTime, 8.988465674311579e307);
  config.slabInstant = nullptr;
}

TEST_F(SlabDriverTest, AnAdaptiveKrylovInstantWritesItsAdaptivityLogAndNextMesh) {
  m.la_adaptiveT = lad_AdaptiveFirstStage;
  auto instant = instantAt(0, false);
  instant->prepare();
  PhyConfig config;
  set_PhyConfig_SlabOneInstant(config, instant.get(), false, 0);
  std::string numbered, next;
  makeMeshNoFileNames("line.meshn", 0, numbered, next);
  // The first slab of cycle 0 writes the cycle's log and hands its mesh on as the outflow grid.
  ASSERT_NE(config.adaptivityLogFiles, nullptr);
  EXPECT_EQ(config.adaptivityLogFiles->isOutMode, 0);
  EXPECT_EQ(config.adaptivityLogFiles->name_logFile_adaptivity, "../outputR/_log_cycle_0.adapt");
  EXPECT_TRUE(config.adaptivityLogFiles->useMeshName);
  EXPECT_EQ(config.adaptivityLogFiles->meshName, next);
  EXPECT_EQ(config.outflowGridFileName, next);
  config.slabInstant = nullptr;
}

TEST_F(SlabDriverTest, ReplacingAnOwnedInstantDeletesItAndSavesItsGrid) {
  auto owned = instantAt(0, false);
  owned->prepare();
  const std::string gridFile = slabGridFileName(m, 0, 0, sict_nz);
  std::filesystem::remove(gridFile);
  PhyConfig config;
  config.slabInstant = owned.release();
  config.ownsSlabInstant = true;
  // The script reader's call with the instant the run already holds keeps it and its ownership.
  WaveSlabSolverOneInstantBase* held = config.slabInstant;
  set_PhyConfig_SlabOneInstant(config, static_cast<WaveSlabSolverOneInstant*>(held), false, 0);
  EXPECT_EQ(config.slabInstant, held);
  EXPECT_TRUE(config.ownsSlabInstant);
  EXPECT_FALSE(std::filesystem::exists(gridFile));

  auto next = instantAt(1, false);
  next->prepare();
  set_PhyConfig_SlabOneInstant(config, next.get(), false, 1);
  EXPECT_EQ(config.slabInstant, next.get());
  EXPECT_FALSE(config.ownsSlabInstant);
  // The released instant wrote its grid, which reads back as a grid.
  ASSERT_TRUE(std::filesystem::is_regular_file(gridFile));
  std::ifstream in(gridFile);
  PPGrid back;
  in >> back;
  EXPECT_FALSE(back.actualMesh.dat.empty());
  config.slabInstant = nullptr;

  // The run's own release of an owned instant saves it the same way.
  std::filesystem::remove(gridFile);
  {
    PhyConfig run;
    auto again = instantAt(0, false);
    again->prepare();
    run.slabInstant = again.release();
    run.ownsSlabInstant = true;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(gridFile));
}

TEST_F(SlabDriverTest, TargetTimeCheckAndItsStops) {
  LinearOperatorDriver driver;
  EXPECT_EQ(driver.laConfigName, "TestFiles/LAIndirectMatrixSolveConfig.txt");
  driver.manager = std::make_unique<WaveSlabSolverManager>();
  PhyConfig config;
  std::string gridName = "x";
  bool writeGrid = true;
  // Before the target time nothing happens.
  config.intermediateTargetTime = 2.0;
  EXPECT_FALSE(driver.checkIntermediateTargetTime(1.5, config, gridName, writeGrid));
  EXPECT_EQ(gridName, "none");
  EXPECT_FALSE(writeGrid);

  // A finished or unknown stage at the target time stops.
  config.continousSolutionStage = 1;
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { driver.checkIntermediateTargetTime(2.0, config, gridName, writeGrid); }),
            "The function should never get to this stage as a fully converged and finished "
            "solution should not get here (phyConf->continousSolutionStage == 1)\n");
  config.continousSolutionStage = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { driver.checkIntermediateTargetTime(2.5, config, gridName, writeGrid); }),
            "Invalid phyConf->continousSolutionStage\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "phyConf->continousSolutionStage\t7\n");

  // The physics were to provide the target time, and none did.
  config.continousSolutionStage = 0;
  driver.manager->physicsSolverProvidesFinalTime = true;
  config.intermediateTargetTime = 1e20;
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { driver.checkIntermediateTargetTime(0.1, config, gridName, writeGrid); }),
            "Fix the problem\n");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("takes the initial value of 1e20"),
            std::string::npos);
  // Lowered to 1e10 by a physics: the check goes on.
  config.intermediateTargetTime = 1e10;
  EXPECT_FALSE(driver.checkIntermediateTargetTime(0.1, config, gridName, writeGrid));
}

TEST_F(SlabDriverTest, ContinuousSolutionWithoutASlabRunStopsBeforeAnything) {
  LinearOperatorDriver driver;
  driver.manager = std::make_unique<WaveSlabSolverManager>();
  driver.manager->spacetimeSolver = sdg_impSDG;
  driver.manager->continuousTimeSln = true;
  driver.manager->runName = "R";
  driver.slabOperator = std::make_unique<LinearAffineOperator>();
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf([&] { driver.runContinuousSolution(); }),
            "Invalid spacetime slab solver\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "For solver impSDG no soltion function is available for spacetime slab solve\n");
  EXPECT_EQ(driver.solver, nullptr);
  EXPECT_EQ(driver.instant, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty("../outputR"));
}

TEST_F(SlabDriverTest, PreparedInstantsFollowTheStepAndHandTheirGridOn) {
  LinearOperatorDriver driver;
  driver.manager = std::make_unique<WaveSlabSolverManager>();
  WaveSlabSolverManager& dm = *driver.manager;
  std::istringstream config("{ wbase 1.7 useOnlyU y }");
  readWaveHoltzConfig(config, dm.whpdeConfig);
  std::istringstream init("{ meshName line.meshn spaceDim 1 order { 2 } }");
  init >> dm.gridInitializer;
  dm.runName = "R";
  dm.spatialMeshName = "line.meshn";
  dm.spaceDim = 1;
  dm.crdSz = 4;
  dm.numPhysicsManagers = 1;
  dm.physicsManagers.push_back(std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>());
  dm.physicsManagers[0]->ft = pt_SL;
  dm.physicsManagers[0]->loadNumber = 10020;
  dm.physicsManagers[0]->setSpaceDim(1);
  dm.analysisType = at_TimeContinued;
  dm.la_adaptiveT = lad_noAdaptive;
  dm.continuousTimeSln = true;
  dm.simpleOperation = false;

  driver.prepareInstant(0, false, -1.0);
  ASSERT_NE(driver.instant, nullptr);
  const SlabSetupRecord& first = driver.instant->mIni;
  EXPECT_EQ(first.wssManager, &dm);
  EXPECT_EQ(first.current_cumulative_k, 0);
  EXPECT_EQ(first.current_k, 0);
  EXPECT_EQ(first.prevK, -1);
  EXPECT_EQ(first.k4Sln, -1);
  EXPECT_EQ(first.current_meshNo, 0);
  EXPECT_EQ(first.icT, sict_nz);
  EXPECT_EQ(first.slnT, lao_x);
  EXPECT_EQ(first.resSlnT, lao_Resx);
  EXPECT_EQ(first.AslnT, lao_none);
  // No provided end: the instant's set-up puts its slab's end, the filter period, in its place.
  EXPECT_DOUBLE_EQ(first.providedSlabMaxTime, dm.whpdeConfig.Tf);
  EXPECT_TRUE(first.x_vec.empty());
  // The prepared instant goes into a run: its target is the end of slab 0.
  {
    PhyConfig run;
    set_PhyConfig_SlabOneInstant(run, driver.instant.get(), false, 0);
    EXPECT_DOUBLE_EQ(run.intermediateTargetTime, dm.whpdeConfig.Tf);
    run.slabInstant = nullptr;
  }

  // The next instant reads the grid of step 0 from its file (written here by an instant of step
  // 0 that holds its own grid, since no run filled the driver's).
  {
    SlabSetupRecord own = record(0, false);
    own.wssManager = &dm;
    WaveSlabSolverOneInstant maker;
    maker.setSetupRecord(own);
    maker.prepare();
  }
  driver.prepareInstant(1, true, -1.0);
  const SlabSetupRecord& second = driver.instant->mIni;
  EXPECT_EQ(second.current_cumulative_k, 1);
  EXPECT_EQ(second.prev_cummulative_k, 0);
  EXPECT_TRUE(second.convergedSlnStage);
  EXPECT_TRUE(std::filesystem::is_regular_file(slabGridFileName(dm, 0, 0, sict_nz)));
  EXPECT_NE(driver.instant->prevGrid, nullptr);
}

// In a continuous-time solution the driver's instant of a step runs the simulation, while the
// operator's own instant of that step forms its time lines and holds the step's grid. The next
// instant finds that grid as its previous one, written from the operator's instant, which the
// operator keeps.
TEST_F(SlabDriverTest, TheNextContinuousInstantReadsTheGridTheOperatorHolds) {
  LinearOperatorDriver driver;
  driver.manager = std::make_unique<WaveSlabSolverManager>();
  WaveSlabSolverManager& dm = *driver.manager;
  std::istringstream config("{ wbase 1.7 useOnlyU y }");
  readWaveHoltzConfig(config, dm.whpdeConfig);
  std::istringstream init("{ meshName line.meshn spaceDim 1 order { 2 } }");
  init >> dm.gridInitializer;
  dm.runName = "R";
  dm.spatialMeshName = "line.meshn";
  dm.spaceDim = 1;
  dm.crdSz = 4;
  dm.numPhysicsManagers = 1;
  dm.physicsManagers.push_back(std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>());
  dm.physicsManagers[0]->ft = pt_SL;
  dm.physicsManagers[0]->loadNumber = 10020;
  dm.physicsManagers[0]->setSpaceDim(1);
  dm.analysisType = at_TimeContinued;
  dm.la_adaptiveT = lad_noAdaptive;
  dm.continuousTimeSln = true;
  dm.simpleOperation = false;

  auto slab = std::make_unique<LinearAffineOperatorSpaceTimeSlab>();
  LinearAffineOperatorSpaceTimeSlab& op = *slab;
  driver.slabOperator = std::move(slab);
  driver.prepareInstant(0, false, -1.0);
  EXPECT_EQ(driver.instant->grid, nullptr);  // the driver's instant only runs the simulation
  SlabSetupRecord own = record(0, false);
  own.wssManager = &dm;
  op.nonZeroInstant = std::make_unique<WaveSlabSolverOneInstant>();
  op.nonZeroInstant->setSetupRecord(own);
  op.nonZeroInstant->prepare();
  ASSERT_NE(op.nonZeroInstant->grid, nullptr);
  const std::string gridFile = slabGridFileName(dm, 0, 0, sict_nz);
  ASSERT_FALSE(std::filesystem::exists(gridFile));

  driver.prepareInstant(1, false, -1.0);
  EXPECT_TRUE(std::filesystem::is_regular_file(gridFile));
  ASSERT_NE(driver.instant->prevGrid, nullptr);
  EXPECT_EQ(driver.instant->prevGrid->actualMesh.dat.size(),
            op.nonZeroInstant->grid->actualMesh.dat.size());
  EXPECT_NE(op.nonZeroInstant, nullptr);
}

}  // namespace
