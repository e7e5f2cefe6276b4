// The spacetime-slab operator through its slab runner. The runner here replaces the simulation by
// a known affine map Pi x = S x + c (S diagonal with entries of modulus below one, so symmetric in
// any weighted inner product and a contraction): it reads the slab's initial data where a real
// run reads them (solution group, subgroup 1 after the transfer; zero when there are none) and
// writes Pi x where the time lines would. The fixed point x = (I - S)^-1 c is then known in closed
// form, entry by entry.
#include "elliptic/waveslabsolver_csdg.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "elliptic/waveslabsolverinstant.h"
#include "linalg/laindirectmatrixsolve.h"
#include "linalg/laindirectsolver.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "support/postprocess/gridmeshes.h"
#include "support/testsupport.h"
#include "slabtestsupport.h"

using namespace qb;

namespace {

using slabtest::dataOf;
using slabtest::scalar;
using slabtest::residualPositions;

// Per grid tensor position j: the diagonal of S, and c as a function of the point.
double sEntry(double x, int j) { return 0.6 * std::cos(2.3 * x + j); }
double cEntry(double x, int j) { return 1.0 + x * (1.0 - x) + 0.25 * j; }
double fixedPoint(double x, int j) { return cEntry(x, j) / (1.0 - sEntry(x, j)); }
// The k-th iterate of Pi from zero: c (1 - s^k) / (1 - s).
double iterate(double x, int j, int k) {
  const double s = sEntry(x, j);
  return cEntry(x, j) * (1.0 - std::pow(s, k)) / (1.0 - s);
}




// The affine map in place of the slab run, counting the runs by kind.
struct AffineSlabMap {
  int nonZeroRuns = 0;
  int zeroRuns = 0;
  int timeLineRuns = 0;
  // Per non-zero slab, the initial data it saw at each point (first residual position).
  std::vector<std::vector<double>> inputs;
  // Cumulative step of each slab run.
  std::vector<int> steps;

  void operator()(WaveSlabSolverOneInstant& instant, SlabRunStep step) {
    if (step == SlabRunStep::Simulation) {
      steps.push_back(instant.mIni.current_cumulative_k);
      (instant.mIni.icT == sict_z ? zeroRuns : nonZeroRuns)++;
      return;
    }
    ++timeLineRuns;
    const int out = instant.intOutT != lao_none && instant.intOutT >= 0 ? instant.intOutT
                                                                          : instant.finalTimeOutT;
    const std::vector<int> positions = residualPositions(instant);
    const bool nonZero = instant.mIni.icT != sict_z;
    if (nonZero) inputs.emplace_back();
    for (SpatialElement& e : instant.grid->actualMesh.dat)
      for (SpatialPt* p : e.dat) {
        GenPtData_PPWTens& d = dataOf(p);
        if (d.numPhys < 1) d.initialize(1);
        GroupTensorTable& table = d.physicsTensors[0];
        const double xp = p->spatialX[0];
        for (int j : positions) {
          double x0 = 0.0;
          if (instant.mIni.icT != sict_z && table.hasCell(instant.slnField, 1)) {
            TensorTable& cell = table.at(instant.slnField, 1);
            if (cell.numRows > 0 && j < cell.sizes[0] && !cell.at(0, j).isEmpty())
              x0 = cell.at(0, j)[0];
          }
          if (nonZero && j == positions.front()) inputs.back().push_back(x0);
          table.at(out, 0).at(0, j) = scalar(sEntry(xp, j) * x0 + cEntry(xp, j));
        }
      }
  }
};

class SlabOperatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    slabtest::setUpBarManager(m);
    m.doRestore = false;
    m.m = 8;
    m.residualVectorConvTol = 1e-10;
    m.residualTensorFieldConvTol = {1e-10};
    m.stageShortFileStem = "none";
    m.stageLongFileStem = "none";
    m.linSystemRestoreFileStem = "../outputR/linSolverLog";
    op.setSlabRunner(std::ref(map));
  }
  // The derived solver settings a read configuration would have (the slab settings above are
  // set directly, so the manager's own derivation is not run).
  void settle() {
    m.mAsRead = m.m;
    m.previousCycleLastK = m.m;
    m.active_resErrorsConf[mo_L2] = true;
    m.activeNormIndices = {static_cast<int>(mo_L2)};
    m.activeNormIndicesB = m.activeNormIndices;
    m.numActiveNorms = 1;
    m.absZeroTestActive = true;
  }
  void TearDown() override { resetConfigMakerInstance(); }

  WaveSlabSolverManager m;
  AffineSlabMap map;
  LinearAffineOperatorSpaceTimeSlab op;
};

// Adaptive staging numbers the meshes by cycle or step: the same interval under every number.
void numberedMeshes(int count) {
  for (int n = 1; n < count; ++n)
    for (const char* ext : {".meshn", ".phy"})
      std::filesystem::copy_file(std::string("line") + ext,
                                 "line_meshNo_" + std::to_string(n) + ext);
}

// The grid points in the order the vectors list them (one tensor per point here).
std::vector<double> pointCoordinates(PPGrid& grid) {
  std::vector<double> xs;
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) xs.push_back(p->spatialX[0]);
  return xs;
}

TEST_F(SlabOperatorTest, KrylovSolversReachTheFixedPoint) {
  for (MatrixSolverType type : {mst_GMRES, mst_CG}) {
    SCOPED_TRACE(type);
    std::filesystem::remove_all("../outputR");
    std::filesystem::create_directory("../outputR");
    m.matrixSolveType = type;
    settle();
    LinearAffineOperatorSpaceTimeSlab slab;
    AffineSlabMap counted;
    slab.setSlabRunner(std::ref(counted));
    std::unique_ptr<LAIndirectMatrixSolve> solver =
        createAndSolveLAIndirectMatrixSolve(&m, &slab);
    ASSERT_TRUE(solver);
    EXPECT_TRUE(solver->converged);
    ASSERT_FALSE(solver->stage2Storage.empty());
    const std::vector<double>& x = solver->stage2Storage.begin()->second.vectors[lao_x];
    ASSERT_TRUE(slab.nonZeroInstant && slab.nonZeroInstant->grid);
    const std::vector<double> xs = pointCoordinates(*slab.nonZeroInstant->grid);
    const int j = residualPositions(*slab.nonZeroInstant).front();
    ASSERT_EQ(xs.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(fixedPoint(xs[i], j), x[i], 1e-7) << xs[i];
    // Distinct diagonal entries per point: more than one step, at most one per point; never a
    // zero-data slab without staging.
    EXPECT_GT(counted.nonZeroRuns, 2);
    EXPECT_LE(counted.nonZeroRuns, static_cast<int>(x.size()) + 2);
    EXPECT_EQ(0, counted.zeroRuns);
  }
}

// CONTINUE takes each new iterate from the slab: x_k = Pi^k 0 for every accepted iterate kind
// (the residual factor is 1, so x + r(x) = Pi x).
TEST_F(SlabOperatorTest, ContinueFollowsTheMapsIterates) {
  ASSERT_DOUBLE_EQ(1.0, m.whpdeConfig.factor4Residual_val);
  for (AxrType kind : {axr_xNew, axr_xNew_eq_y, axr_xNew_eq_xPlusRx}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all("../outputR");
    std::filesystem::create_directory("../outputR");
    m.matrixSolveType = mst_CONTINUE;
    m.analysisType = at_TimeContinued;
    m.xNewType4CONTSln = kind;
    m.m = -1;
    m.k_cumulative_4TerminateTest = 5;
    settle();
    LinearAffineOperatorSpaceTimeSlab slab;
    AffineSlabMap counted;
    slab.setSlabRunner(std::ref(counted));
    std::unique_ptr<LAIndirectMatrixSolve> solver =
        createAndSolveLAIndirectMatrixSolve(&m, &slab);
    ASSERT_TRUE(solver);
    ASSERT_TRUE(slab.nonZeroInstant && slab.nonZeroInstant->grid);
    const std::vector<double> xs = pointCoordinates(*slab.nonZeroInstant->grid);
    const int j = residualPositions(*slab.nonZeroInstant).front();
    ASSERT_EQ(6u, counted.inputs.size());
    for (int k = 0; k < 6; ++k) {
      ASSERT_EQ(xs.size(), counted.inputs[k].size());
      for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(iterate(xs[i], j, k), counted.inputs[k][i], 1e-12) << k << " " << xs[i];
    }
    EXPECT_EQ(0, counted.zeroRuns);
  }
}

// Slab runs per staging mode over six stages of GMRES with cycles of length 3 (cumulative steps
// 0-2 and 3-5; k = 0 at steps 0 and 3).
TEST_F(SlabOperatorTest, StagingDecidesTheZeroDataSlabs) {
  numberedMeshes(8);
  struct Case {
    la_adaptiveT mode;
    int zeroStep;
    int nonZero, zero;
  };
  const Case cases[] = {
      // b from the first slab; no zero-data slab ever.
      {lad_noAdaptive, 0, 6, 0},
      // b renewed at the start of the second cycle from a zero-data slab.
      {lad_AdaptiveFirstStage, 0, 6, 1},
      // j = 0 at steps 2, 3 and 4 (step 0 is the zero slab itself); steps 1 and 5 read the
      // zero grids of steps 0 and 4 from their files.
      {lad_AdaptiveAllStages, 2, 6, 3},
      {lad_AdaptiveAllStages, 1, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.zeroStep);
    std::filesystem::remove_all("../outputR");
    std::filesystem::create_directory("../outputR");
    m.la_adaptiveT = c.mode;
    m.adaptive_zeroSlnStep = c.zeroStep;
    m.m = 2;
    m.k_cumulative_4TerminateTest = 5;
    m.residualVectorConvTol = 1e-300;
    m.residualTensorFieldConvTol = {1e-300};
    settle();
    LinearAffineOperatorSpaceTimeSlab slab;
    AffineSlabMap counted;
    slab.setSlabRunner(std::ref(counted));
    std::unique_ptr<LAIndirectMatrixSolve> solver =
        createAndSolveLAIndirectMatrixSolve(&m, &slab);
    ASSERT_TRUE(solver);
    EXPECT_EQ(c.nonZero, counted.nonZeroRuns);
    EXPECT_EQ(c.zero, counted.zeroRuns);
  }
}

// GMRES restarted over several cycles: each cycle starts from the grid of the previous cycle's
// last step (the step just before it), and under first-stage staging renews b from one zero-data
// slab per cycle start; both reach the fixed point.
TEST_F(SlabOperatorTest, RestartedCyclesReachTheFixedPoint) {
  numberedMeshes(30);
  for (la_adaptiveT mode : {lad_noAdaptive, lad_AdaptiveFirstStage}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all("../outputR");
    std::filesystem::create_directory("../outputR");
    m.la_adaptiveT = mode;
    m.m = 4;
    settle();
    LinearAffineOperatorSpaceTimeSlab slab;
    AffineSlabMap counted;
    slab.setSlabRunner(std::ref(counted));
    std::unique_ptr<LAIndirectMatrixSolve> solver =
        createAndSolveLAIndirectMatrixSolve(&m, &slab);
    ASSERT_TRUE(solver && solver->converged);
    // Restarts beyond the second cycle, where a cycle's first step is no longer its k.
    EXPECT_GE(solver->cycle_No, 2);
    EXPECT_EQ(mode == lad_noAdaptive ? 0 : solver->cycle_No, counted.zeroRuns);
    const std::vector<double>& x = solver->stage2Storage.begin()->second.vectors[lao_x];
    const std::vector<double> xs = pointCoordinates(*slab.nonZeroInstant->grid);
    const int j = residualPositions(*slab.nonZeroInstant).front();
    ASSERT_EQ(xs.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(fixedPoint(xs[i], j), x[i], 1e-7) << xs[i];
  }
}

// Under full-stage adaptivity A x at k > 0 comes from the zero grids (read from their files when
// the zero slab was solved at an earlier step); GMRES still reaches the fixed point.
TEST_F(SlabOperatorTest, AllStagesOperatorValueFromZeroGridFiles) {
  numberedMeshes(12);
  m.la_adaptiveT = lad_AdaptiveAllStages;
  m.adaptive_zeroSlnStep = 3;
  settle();
  std::unique_ptr<LAIndirectMatrixSolve> solver = createAndSolveLAIndirectMatrixSolve(&m, &op);
  ASSERT_TRUE(solver);
  EXPECT_TRUE(solver->converged);
  const std::vector<double>& x = solver->stage2Storage.begin()->second.vectors[lao_x];
  const std::vector<double> xs = pointCoordinates(*op.nonZeroInstant->grid);
  const int j = residualPositions(*op.nonZeroInstant).front();
  ASSERT_EQ(xs.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(fixedPoint(xs[i], j), x[i], 1e-7) << xs[i];
  // Steps 1, 2, 4, 5, ... read their zero grids: fewer zero slabs than applications.
  EXPECT_GT(map.nonZeroRuns, 3);
  EXPECT_LT(map.zeroRuns, map.nonZeroRuns - 1);
  EXPECT_TRUE(std::filesystem::exists("../outputR/_cumk_3_compNo_0_type_z.sout"));
}

// The converged solution: "x", "xExact" and "xError" on the grid, the error log and the final
// render, meta and grid files; the final grid reads back with every point.
TEST_F(SlabOperatorTest, ConvergedSolutionWritesItsFiles) {
  settle();
  std::unique_ptr<LAIndirectMatrixSolve> solver = createAndSolveLAIndirectMatrixSolve(&m, &op);
  ASSERT_TRUE(solver && solver->converged);
  ASSERT_TRUE(op.nonZeroInstant && op.nonZeroInstant->grid);
  PPGrid& grid = *op.nonZeroInstant->grid;
  for (int group : {lao_x, lao_xExact, lao_xError})
    EXPECT_TRUE(gridHoldsGroup(grid, 1, group, -1)) << group;
  std::string render, meta;
  finalRenderAndMetaFileNames(m, render, meta);
  EXPECT_EQ("../outputR/x_error.elog", errorLogFileName(m));
  for (const std::string& name : {errorLogFileName(m), render, meta, finalGridFileName(m)})
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_NE(std::string::npos, qbtest::readFileOrEmpty(errorLogFileName(m)).find("norms2\n"));
  std::ifstream in(finalGridFileName(m));
  PPGrid back;
  in >> back;
  EXPECT_EQ(grid.actualMesh.getNumPoints(), back.actualMesh.getNumPoints());
  EXPECT_TRUE(gridHoldsGroup(back, 1, lao_x, -1));
}

// prepareApply: nothing before an application; at a cycle start the stage's vector becomes the
// slab's initial data; under full-stage adaptivity vectors of the previous step come from its
// grid file.
TEST_F(SlabOperatorTest, PrepareApplyMovesStageVectors) {
  m.la_adaptiveT = lad_AdaptiveAllStages;
  m.adaptive_zeroSlnStep = 1;
  numberedMeshes(4);
  m.k_cumulative_4TerminateTest = 1;
  settle();
  StageStorage stage;
  EXPECT_FALSE(op.prepareApply(0, 0, 0, {lao_x}, stage, true, false));
  std::unique_ptr<LAIndirectMatrixSolve> solver = createAndSolveLAIndirectMatrixSolve(&m, &op);
  ASSERT_TRUE(solver);
  ASSERT_EQ(2u, map.inputs.size());
  const std::vector<double>& p0 = map.inputs[1];  // what the slab of step 1 started from
  ASSERT_EQ(lao_p, op.nonZeroInstant->slnField);
  EXPECT_FALSE(op.prepareApply(1, 0, 0, {lao_p}, stage, true, false));
  // At a cycle start, after the application: the initial data of the slab.
  EXPECT_TRUE(op.prepareApply(1, 0, 0, {lao_p}, stage, true, true));
  ASSERT_EQ(p0.size(), stage.vectors[lao_p].size());
  for (std::size_t i = 0; i < p0.size(); ++i) EXPECT_NEAR(p0[i], stage.vectors[lao_p][i], 1e-14);
  // From the grid file of step 0 into subgroup 1 of the current grid, then into the stage.
  StageStorage previous;
  EXPECT_TRUE(op.prepareApply(1, 0, 0, {lao_p}, previous, false, true));
  ASSERT_EQ(p0.size(), previous.vectors[lao_p].size());
  for (std::size_t i = 0; i < p0.size(); ++i)
    EXPECT_NEAR(p0[i], previous.vectors[lao_p][i], 1e-14);
}

// A run stopped after some steps and started again with doRestore ends at the same fixed point
// and solves no slab twice; a slab whose state file marks both stages done is not run again and
// gives the same residual.
TEST_F(SlabOperatorTest, RestartFromStateFiles) {
  settle();
  m.k_cumulative_4TerminateTest = 2;
  {
    std::unique_ptr<LAIndirectMatrixSolve> first = createAndSolveLAIndirectMatrixSolve(&m, &op);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->converged);
  }
  EXPECT_EQ(3, map.nonZeroRuns);
  op.nonZeroInstant.reset();
  m.k_cumulative_4TerminateTest = -1;
  m.doRestore = true;
  LinearAffineOperatorSpaceTimeSlab again;
  AffineSlabMap counted;
  again.setSlabRunner(std::ref(counted));
  std::unique_ptr<LAIndirectMatrixSolve> second =
      createAndSolveLAIndirectMatrixSolve(&m, &again);
  ASSERT_TRUE(second && second->converged);
  const std::vector<double>& x = second->stage2Storage.begin()->second.vectors[lao_x];
  const std::vector<double> xs = pointCoordinates(*again.nonZeroInstant->grid);
  const int j = residualPositions(*again.nonZeroInstant).front();
  ASSERT_EQ(xs.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(fixedPoint(xs[i], j), x[i], 1e-7) << xs[i];
  // The restarted run began at step 3: no step of the first run was solved again.
  ASSERT_FALSE(counted.steps.empty());
  EXPECT_EQ(3, counted.steps.front());
  const std::vector<double> p0 = map.inputs.at(1);  // initial data of step 1 in the first run

  // Step 1 again, its state file marking the run and the post-processing done.
  LinearAffineOperatorSpaceTimeSlab third;
  AffineSlabMap none;
  third.setSlabRunner(std::ref(none));
  third.setUp(1, 1, 0, &m);
  third.b.resize(xs.size());
  third.b = 0.0;
  std::vector<double> p, residual, Ax, weights, xNew;
  std::vector<int> terms;
  third.SolveLinearAffineOperator(&m, 1, 1, 0, 0, 0, 0, 0, p, lao_p, lao_none, lao_Ap, -1.0,
                                  residual, Ax, weights, terms, false, xNew);
  EXPECT_EQ(0, none.nonZeroRuns);
  EXPECT_EQ(0, none.timeLineRuns);
  // With b = 0, A p = -r(p) = (1 - s) p - c from the residual kept in the grid file of step 1.
  ASSERT_EQ(xs.size(), Ax.size());
  ASSERT_EQ(xs.size(), p0.size());
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_NEAR((1.0 - sEntry(xs[i], j)) * p0[i] - cEntry(xs[i], j), Ax[i], 1e-12) << xs[i];
}

// The right-hand side in the solver's restore file, in both forms.
TEST_F(SlabOperatorTest, RightHandSideRoundTrip) {
  op.b.resize(3);
  op.b(0) = 0.1;
  op.b(1) = -2.0 / 3.0;
  op.b(2) = 1e-300;
  for (bool binary : {false, true}) {
    std::stringstream s;
    op.writeRHS(s, binary);
    if (!binary) {
      EXPECT_EQ(0u, s.str().find("b\nm\t3\t\t0.1"));
    }
    LinearAffineOperatorSpaceTimeSlab back;
    back.readRHS(s, binary);
    ASSERT_EQ(3, back.b.extent(0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(op.b(i), back.b(i)) << binary;
  }
}

// The operator's stops.
TEST_F(SlabOperatorTest, FatalTable) {
  settle();
  std::vector<double> x, out1, out2, weights, xNew;
  std::vector<int> terms;
  // k4Sln is k - 1 (a Krylov vector from the previous step) unless own is set.
  auto apply = [&](int k, int cum, int res, int Ap, bool slnNew, bool own = false) {
    op.SolveLinearAffineOperator(&m, k, cum, 0, k - 1, cum - 1, own ? k : k - 1, 0, x, lao_x,
                                 res, Ap, -1.0, out1, out2, weights, terms, slnNew, xNew);
  };
  StageStorage stage;
  QB_EXPECT_FATAL(op.prepareApply(0, 0, 0, {lao_x}, stage, true, true),
                  "This was a tick in the code so that before calling Affine operator function "
                  "LinearAffineOperatorSpaceTimeSlab::SolveLinearAffineOperator, this is called. "
                  "This can happen for k = 0, kaccumulative > 0, for which we first return at "
                  "this point\n");
  QB_EXPECT_FATAL(op.checkSolutionAvailability({}, stage, false),
                  "This function cannot work. Perhaps, the nz solution went OK, but the runs "
                  "fail mid-zero solution! so nz solution does not exist\n");
  m.exactSolutionAvailable = true;
  op.setUp(0, 0, 0, &m);
  QB_EXPECT_FATAL(op.getExactSolution(0, x), "Both zero and nonzero solutions are NULL\n");
  QB_EXPECT_FATAL(apply(0, 0, lao_Resx, lao_none, true),
                  "For schemeRequiresZeroSln does not expect need2Calculate_slnNew to be true\n");
  QB_EXPECT_FATAL(apply(0, 0, lao_Resx, lao_Ap, false),
                  "This event should only happen for k > 0. It may not be a bug. Check the call "
                  "sequence.\n");
  {
    m.spacetimeSolver = static_cast<sdgMethodT>(static_cast<int>(sdg_cSDG) + 1);
    QB_EXPECT_FATAL(apply(0, 0, lao_Resx, lao_none, false), "Invalid spacetime slab solver\n");
    m.spacetimeSolver = sdg_cSDG;
  }
  m.simpleOperation = true;
  m.la_adaptiveT = lad_AdaptiveFirstStage;
  QB_EXPECT_FATAL(apply(0, 0, lao_Resx, lao_none, false, true),
                  "(wssManagerShared->la_adaptiveT != stagea_noAdaptive)\n for "
                  "wssManagerShared->x2AxDoneBlackBoxFashion. For a blackbox option grids should "
                  "not change from cycle to cycle or k to k.\n");
  // A blackbox use rebuilds a missing b at any step, which only k = 0 may ask.
  m.la_adaptiveT = lad_noAdaptive;
  QB_EXPECT_FATAL(apply(1, 1, lao_Resx, lao_none, false, true),
                  "This event should only happen for k == 0. It may not be a bug. Check the call "
                  "sequence.\n");
  m.simpleOperation = false;
  m.simpleAp = true;
  m.analysisType = at_StabilityEigen;
  QB_EXPECT_FATAL(apply(0, 0, lao_none, lao_none, false, true),
                  "Invalid AslnT for simpleAp\n");
  QB_EXPECT_FATAL(apply(0, 0, lao_Resx, lao_Ap, false, true),
                  "resSlnT must be none for simpleAp\n");
  m.simpleAp = false;
  m.analysisType = at_Ap;
  m.analysisType = at_Dispersion;
  QB_EXPECT_FATAL(apply(0, 0, lao_Resx, lao_none, false, true),
                  "Can comment out this error, just put it as a place holder so that we make sure "
                  "nothing has to be done for dispersion analysis in this function. As mentioned "
                  "above a return should be fine as cSDG code should set IC values\n");
  m.analysisType = at_Ap;
  m.gridInitializer.grid_dof_type = gtd_cfem_wDirichlet;
  m.cfemDofs = false;
  QB_EXPECT_FATAL(apply(0, 0, lao_Resx, lao_none, false),
                  "This function should be updated. Because the random values should be put in "
                  "CFEM (w/wo Dirichlet BC) dofs rather than gauss points.\nAlso for nonzero "
                  "Dirichlet BC when they are taken out of IC, even for cummulative_k = 0, x "
                  "outside = 0, x at GPs will be nonzero, so x should be set for ALL k's.\n");
  m.gridInitializer.grid_dof_type = gtd_gp;
  // The converged solution with a separate solve needs the non-zero slab of the last step.
  m.separateConvergedSolve = true;
  m.continuousTimeSln = true;
  QB_EXPECT_FATAL(op.setUpInstantSolutions(&m, x, 1, 1, 0),
                  "For continuous solution, one instant solution cannot be NULL because there is "
                  "no restart capability\n");
  m.continuousTimeSln = false;
  m.simpleOperation = true;
  QB_EXPECT_FATAL(op.setUpInstantSolutions(&m, x, 1, 1, 0),
                  "For x2AxBlackBox, one instant solution cannot be NULL because there is no "
                  "restart capability\n");
  m.simpleOperation = false;
  m.separateConvergedSolve = false;
  // A first application, then the stops that need a non-zero slab.
  apply(0, 0, lao_Resx, lao_none, false);
  QB_EXPECT_FATAL(op.prepareApply(1, 0, 0, {lao_x}, stage, false, true),
                  "(wssManager->la_adaptiveT != stagea_AdaptiveAllStages). Only can get to this "
                  "stage of the function if run is fully adaptive.\n");
  QB_EXPECT_FATAL(op.prepareApply(0, 0, 0, {lao_x, lao_p}, stage, true, true),
                  "((neededFlds.size() != 1) || (neededFlds[0] != pptg[pptd_sln]))\n");
  m.la_adaptiveT = lad_AdaptiveAllStages;
  QB_EXPECT_FATAL(op.prepareApply(0, 0, 0, {lao_x}, stage, false, true),
                  "(subGroup <= 0) (0 may be fine and this condition may be relaxed).\n");
  m.adaptive_zeroSlnStep = 1;
  QB_EXPECT_FATAL(apply(0, 0, lao_none, lao_Ap, false),
                  "Computation of Ap is not expected for current_k == 0\n");
  QB_EXPECT_FATAL(apply(0, 0, lao_none, lao_none, false),
                  "Computation of residual for k == 0 is expected\n");
}

// With a separate converged solve one more slab runs from the converged x (step k + 1, marked
// converged) and the converged outputs are written from it.
TEST_F(SlabOperatorTest, SeparateConvergedSolveRunsOneMoreSlab) {
  settle();
  m.separateConvergedSolve = true;
  std::unique_ptr<LAIndirectMatrixSolve> solver = createAndSolveLAIndirectMatrixSolve(&m, &op);
  ASSERT_TRUE(solver && solver->converged);
  ASSERT_TRUE(op.nonZeroInstant);
  EXPECT_TRUE(op.nonZeroInstant->mIni.convergedSlnStage);
  ASSERT_GE(map.steps.size(), 2u);
  EXPECT_EQ(map.steps[map.steps.size() - 2] + 1, map.steps.back());
  EXPECT_EQ(solver->cumulative_k + 1, op.nonZeroInstant->mIni.current_cumulative_k);
  EXPECT_TRUE(std::filesystem::exists(finalGridFileName(m)));
  EXPECT_TRUE(std::filesystem::exists(errorLogFileName(m)));
}

// Eigenvectors go through the non-zero instant: as many as asked, at most as many as given, only
// for a converged solution unless asked otherwise.
TEST_F(SlabOperatorTest, EigenvectorsPrintedThroughTheInstant) {
  settle();
  std::vector<double> x, out1, out2, weights, xNew;
  std::vector<int> terms;
  op.setUp(0, 0, 0, &m);
  op.SolveLinearAffineOperator(&m, 0, 0, 0, -1, -1, -1, 0, x, lao_x, lao_Resx, lao_none, -1.0,
                               out1, out2, weights, terms, false, xNew);
  const int n = static_cast<int>(out1.size());
  ASSERT_GT(n, 0);
  std::vector<blitz::Array<std::complex<double>, 1>> vectors(2);
  for (int v = 0; v < 2; ++v) {
    vectors[v].resize(n);
    for (int i = 0; i < n; ++i) vectors[v](i) = std::complex<double>(v + 1.0 + i, -i);
  }
  m.laaType = laa_eigenA;
  m.printEigenVectorType = oo_on;
  m.numEigenVectors2Print = 3;
  PPGrid& grid = *op.nonZeroInstant->grid;
  op.writeInstantMetaFiles(0, 0, vectors, false);  // not converged: nothing
  EXPECT_FALSE(gridHoldsGroup(grid, 1, lao_qOr_eigenRe, 0));
  op.writeInstantMetaFiles(0, 0, vectors, true);
  EXPECT_TRUE(gridHoldsGroup(grid, 1, lao_qOr_eigenRe, 0));
  EXPECT_TRUE(gridHoldsGroup(grid, 1, lao_qOr_eigenRe, 1));
  EXPECT_FALSE(gridHoldsGroup(grid, 1, lao_qOr_eigenRe, 2));
  EXPECT_TRUE(gridHoldsGroup(grid, 1, lao_pOr_eigenIm, 1));
  std::vector<double> back;
  op.nonZeroInstant->getVectorFromGrid(lao_qOr_eigenRe, back, 1, true);
  ASSERT_EQ(static_cast<std::size_t>(n), back.size());
  for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(2.0 + i, back[i]);
  // Converged with eigen analysis: the final outputs.
  EXPECT_TRUE(std::filesystem::exists(finalGridFileName(m)));
}

// The exact solution of the bar load at the slab's end: u = 4x(1 - x) cos(w t) at t = Tf = 2 pi / w,
// that is 4x(1 - x) at every grid point.
TEST_F(SlabOperatorTest, ExactSolutionAtTheSlabEnd) {
  settle();
  std::vector<double> x, out1, out2, weights, xNew, exact;
  std::vector<int> terms;
  op.setUp(0, 0, 0, &m);
  EXPECT_FALSE(op.getExactSolution(0, exact));  // not available: nothing asked of the instants
  op.SolveLinearAffineOperator(&m, 0, 0, 0, -1, -1, -1, 0, x, lao_x, lao_Resx, lao_none, -1.0,
                               out1, out2, weights, terms, false, xNew);
  m.exactSolutionAvailable = true;
  ASSERT_TRUE(op.getExactSolution(0, exact));
  const std::vector<double> xs = pointCoordinates(*op.nonZeroInstant->grid);
  ASSERT_FALSE(exact.empty());
  ASSERT_EQ(0u, exact.size() % xs.size());
  const std::size_t perPoint = exact.size() / xs.size();
  const int j = residualPositions(*op.nonZeroInstant).front();
  ASSERT_LT(static_cast<std::size_t>(j), perPoint);
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_NEAR(4 * xs[i] * (1 - xs[i]), exact[i * perPoint + j], 1e-12) << xs[i];
}

TEST(FillTensorRandom, UniformInTheRangeAndRepeatable) {
  vTensor<double> t;
  t.setOrderDimType(1, 200, tenFULL);
  std::mt19937 a(7), b(7);
  fillTensorRandom(t, -2.0, 3.0, a);
  double low = 1e9, high = -1e9, sum = 0.0;
  for (int i = 0; i < 200; ++i) {
    low = std::min(low, t[i]);
    high = std::max(high, t[i]);
    sum += t[i];
  }
  EXPECT_GE(low, -2.0);
  EXPECT_LT(high, 3.0);
  // Spread over the range, mean near 0.5 (standard error 5 / sqrt(12 * 200) ~ 0.1).
  EXPECT_LT(low, -1.5);
  EXPECT_GT(high, 2.5);
  EXPECT_NEAR(0.5, sum / 200, 0.5);
  vTensor<double> u;
  u.setOrderDimType(1, 200, tenFULL);
  fillTensorRandom(u, -2.0, 3.0, b);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(t[i], u[i]);
}

}  // namespace
