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

using namespace qb;

namespace {

// Per grid tensor position j: the diagonal of S, and c as a function of the point.
double sEntry(double x, int j) { return 0.6 * std::cos(2.3 * x + j); }
double cEntry(double x, int j) { return 1.0 + x * (1.0 - x) + 0.25 * j; }
double fixedPoint(double x, int j) { return cEntry(x, j) / (1.0 - sEntry(x, j)); }
// The k-th iterate of Pi from zero: c (1 - s^k) / (1 - s).
double iterate(double x, int j, int k) {
  const double s = sEntry(x, j);
  return cEntry(x, j) * (1.0 - std::pow(s, k)) / (1.0 - s);
}

GenPtData_PPWTens& dataOf(SpatialPt* p) { return dynamic_cast<GenPtData_PPWTens&>(*p->gpd); }

vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

// The tensor positions of physics 0 that a slab's residual covers.
std::vector<int> residualPositions(const WaveSlabSolverOneInstant& instant) {
  const WaveHoltzOtherPDEConfig& c = instant.wssManager->whpdeConfig;
  std::vector<int> list;
  for (const EllipticBVPSln& sln : instant.ellipticManagers[0]->slns) {
    if (sln.gridSubInd[ri_real] >= 0 && c.b_factor4Residual_val)
      list.push_back(sln.gridSubInd[ri_real]);
    if (sln.gridSubInd[ri_imag] >= 0 && c.b_factor4Residual_DT)
      list.push_back(sln.gridSubInd[ri_imag]);
  }
  return list;
}

// The affine map in place of the slab run, counting the runs by kind.
struct AffineSlabMap {
  int nonZeroRuns = 0;
  int zeroRuns = 0;
  int timeLineRuns = 0;
  // Per non-zero slab, the initial data it saw at each point (first residual position).
  std::vector<std::vector<double>> inputs;

  void operator()(WaveSlabSolverOneInstant& instant, SlabRunStep step) {
    if (step == SlabRunStep::Simulation) {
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
    qbtest::writeIntervalMesh("line");
    std::filesystem::create_directory("../outputR");
    m.runName = "R";
    std::istringstream config("{ wbase 1.7 useOnlyU y }");
    readWaveHoltzConfig(config, m.whpdeConfig);
    std::istringstream init("{ meshName line.meshn spaceDim 1 order { 2 } }");
    init >> m.gridInitializer;
    m.spatialMeshName = "line.meshn";
    m.spaceDim = 1;
    m.crdSz = 4;
    m.numPhysicsManagers = 1;
    m.physicsManagers.push_back(std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>());
    m.physicsManagers[0]->ft = pt_SL;
    m.physicsManagers[0]->loadNumber = 10020;
    m.physicsManagers[0]->complexST = cm_realAll;
    m.physicsManagers[0]->setSpaceDim(1);
    m.analysisType = at_Ap;
    m.matrixSolveType = mst_GMRES;
    m.la_adaptiveT = lad_noAdaptive;
    m.continuousTimeSln = false;
    m.simpleOperation = false;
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

}  // namespace
