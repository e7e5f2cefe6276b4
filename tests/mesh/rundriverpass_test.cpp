// A pitching pass through the run's physics link on a 1+1-D strip with the shared test physics:
// every tent is solved and accepted up to the final time, the patch output is written, and a tent
// read back from it through SolvePatchWithStream starts from the written solution. The per-cell
// output of solved patches reaches the writer the run driver installs.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "mesh/commandlinevalues.h"
#include "mesh/realphysicslink.h"
#include "mesh/runsimulation.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "numerics/cellselectiveprinting.h"
#include "physics/core/patchsetupfixture.h"
#include "physics/core/patchsystemdoubles.h"
#include "physics/core/phypatch.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "postprocess/phypostprocessconfig.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Every element's interior residual per unit weight is r_i = c_i - b_i with b_i = 1 + i / 2: the
// solution of each tent is c = b. The coefficients an element holds at its first assembly are
// recorded (the test only asks whether a patch was assembled).
std::vector<Eigen::VectorXd>& firstAssembled() {
  static std::vector<Eigen::VectorXd> list;
  return list;
}

double target(int i) { return 1.0 + 0.5 * i; }

class StripPhysics : public qbtest::ScalarTestPhysics {
public:
  bool initOnPatch(PhyPatch* patchIn) override {
    maxPhysicsOrder.alphaB = {1};
    maxPhysicsOrder.beta.clear();
    return qbtest::ScalarTestPhysics::initOnPatch(patchIn);
  }
  bool addTerms_Assembly_Interior(double w, int, ptCoords&, CellBasisValues&,
                                  const FacetCrdFlags&, PhyFieldVals& fldVals) override {
    PhyIntCellBASE& cell = *fldVals.intCell;
    const Eigen::VectorXd c = qbtest::elementCoefficients(*peParent);
    for (PhyTensorField& field : tensorFld) {
      field.fld_mnmxsrc.limitMode = 1;
      field.fld_mnmxsrc.limitScale = 1.0;
    }
    if (!recorded_) {
      firstAssembled().push_back(c);
      recorded_ = true;
    }
    for (int i = 0; i < c.size(); ++i) {
      cell.resI(cell.resI.lbound(0) + i) += w * (c(i) - target(i));
      if (cell.computeStiffness)
        cell.stiffII(cell.stiffII.lbound(0) + i, cell.stiffII.lbound(1) + i) += w;
    }
    return true;
  }

private:
  bool recorded_ = false;
};

std::unique_ptr<PhyPhysics> makeStripPhysics(int subConfigIndex) {
  auto physics = std::make_unique<StripPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

struct NoPointValues : PhyFieldVals {
  bool none(ptCoords&, CellBasisValues&) { return true; }
};

// The run configuration of the test physics, a three-segment strip read through the run's link,
// and text patch output to "patches.txt".
class RealLinkPass : public ::testing::Test {
protected:
  void SetUp() override {
    firstAssembled().clear();
    setup = std::make_unique<qbtest::PatchSetupRun>(1, 1, 0, false);
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeStripPhysics);
    initElementStageTables();
    setPhyPatchStagePost();
    setup->elementRun().sub(0).stageFlags = {0, 0, 1, 0, 0};
    bool found = false;
    ElementPhysicsSet& set = config().getElementPhysicsSet(qbtest::descriptorOf(1), found);
    set.have_linear = true;
    set.interiorCompL.set(2, 1, 1, 1, 0);
    set.facetCompL.set(2, 1, 1, 1, 0);
    for (int s = 0; s < 5; ++s)
      for (int t = 0; t < 5; ++t) {
        saved[s][t] = ComputeIntegrand[s][t];
        ComputeIntegrand[s][t] = static_cast<ComputeIntegrandOp>(&NoPointValues::none);
      }
    PhyConfig& conf = config();
    StatisticsLayout layout;
    layout.subConfigs.resize(1);
    layout.subConfigs[0].physicsT = qbtest::kScalarTestPhysicsType;
    conf.statistics.initialize(layout);
    conf.m_l1orl2normForConvergence = 2;
    conf.TOL_R = 1e-11;
    conf.TOL_X = 1e-11;
    conf.maxNumInterations = 30;
    conf.waveSpeed = 1.0;
    conf.finalTime = 0.5;
    conf.hasOutputFile = true;
    conf.outputFileName = "patches.txt";
    conf.binaryPatchOutput = false;
    registerRunDriver();
    layerIncrementNumPatches = -1;

    km = meshgen::makeKuhnMesh(1, {{3, 1, 1}});
    km.writeMeshFile("strip.mesh");
    qbtest::writeTentPhyFile(km, true, "strip.phy");
    buildMesh();
  }
  void TearDown() override {
    mesh.reset();
    for (int s = 0; s < 5; ++s)
      for (int t = 0; t < 5; ++t) ComputeIntegrand[s][t] = saved[s][t];
    setup.reset();
    resetProcessState();
  }

  PhyConfig& config() { return setup->config(); }

  void buildMesh() {
    std::vector<double> scale;
    testing::internal::CaptureStdout();
    mesh = std::make_unique<newMesh::SDGMesh>("strip.mesh", "strip.phy", "", "", &link, scale);
    mesh->limitToFinalTime = true;
    testing::internal::GetCapturedStdout();
  }

  // The pass's standard output.
  std::string pass() {
    testing::internal::CaptureStdout();
    runSpacetimeMesh(*mesh, link);
    return testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<qbtest::PatchSetupRun> setup;
  meshgen::KuhnMesh km;
  RealPhysicsLink link;
  std::unique_ptr<newMesh::SDGMesh> mesh;
  ComputeIntegrandOp saved[5][5] = {};
};

TEST_F(RealLinkPass, EveryTentIsSolvedAcceptedAndWrittenAndReadsBack) {
  const std::string out = pass();

  // Every patch: its id, then its solve line "1"; the pass ends at the final time.
  std::istringstream lines(out);
  std::string id, solveLine;
  std::vector<std::int64_t> ids;
  while (std::getline(lines, id) && id != "Simulation(s) finished") {
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    ASSERT_TRUE(std::getline(lines, solveLine));
    EXPECT_EQ(solveLine, "1") << "patch " << id;
    ids.push_back(std::stoll(id));
  }
  ASSERT_GE(ids.size(), 4u) << out;
  EXPECT_NE(out.find("Simulation(s) finished\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(mesh->GetMinFrontTime(), 0.5);
  const ExtrmmStatItem& elements =
      config().statistics.patchStatistics.getGroup(0).getItem(PhyStatistics::pn_NElement);
  EXPECT_EQ(elements.solved.count, static_cast<int>(ids.size()));
  EXPECT_EQ(elements.accepted.count, static_cast<int>(ids.size()));

  // One record per accepted patch, with its physics block; every element's coefficients in it
  // are the exact solution b.
  std::ifstream written("patches.txt");
  std::vector<std::int64_t> recordIds;
  std::string line;
  int physicsBlocks = 0, coefficientLists = 0;
  while (std::getline(written, line)) {
    std::istringstream words(line);
    std::string word, idText, where;
    words >> word >> idText >> where;
    if (word == "PATCH" && where == "START") recordIds.push_back(std::stoll(idText));
    if (line == "Physics_Start ") ++physicsBlocks;
    if (line != "pCoef") continue;
    ++coefficientLists;
    int n = 0;
    std::string bracket;
    written >> n >> bracket;
    ASSERT_EQ(n, 3);
    ASSERT_EQ(bracket, "[");
    for (int i = 0; i < n; ++i) {
      double value = 0.0;
      ASSERT_TRUE(written >> value);
      EXPECT_NEAR(value, target(i), 1e-9) << "patch " << recordIds.back() << " coefficient " << i;
    }
  }
  EXPECT_EQ(recordIds, ids);
  EXPECT_EQ(physicsBlocks, static_cast<int>(ids.size()));
  EXPECT_GE(coefficientLists, static_cast<int>(ids.size()));

  // The same mesh again with the same ids: the first tent read back from its record.
  mesh.reset();
  newMesh::nextCellId() = 0;
  newMesh::resetPatchIdCounter();
  buildMesh();
  firstAssembled().clear();
  std::ifstream in("patches.txt");
  while (std::getline(in, line) && line != "Physics_Start ") {
  }
  ASSERT_TRUE(in.good());
  newMesh::SDGVertex* v = mesh->pitchQueue.top().get();
  mesh->pitchQueue.pop();
  testing::internal::CaptureStdout();
  newMesh::SDGPatch* tent = v->Pitch(&link, mesh->finalTime);
  ASSERT_EQ(tent->GetID(), ids.front());
  const bool accepted = link.SolvePatchWithStream(tent, in, false);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(accepted);
  // Its cells took their descriptors from the record, its elements read their fields from it
  // (the stream stands at the end of the block) and the patch was assembled and solved.
  for (newMesh::SDGCell* cell : tent->cells) {
    if (cell->dimension == 2) {
      EXPECT_EQ(link.GetCellFlag(newMesh::CellH(cell)), 1);
    }
  }
  std::string next;
  in >> next;
  EXPECT_EQ(next, "Physics_End");
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line, "PATCH " + std::to_string(ids.front()) + " END");
  EXPECT_FALSE(firstAssembled().empty());
  tent->AcceptQuiet(mesh.get(), &link);
}

TEST_F(RealLinkPass, SolvedCellsReachTheInstalledCellOutput) {
  auto& selective = config().selectiveFieldsOutput;
  selective = std::make_unique<SelectiveFieldsOutput>();
  selective->cellPrint = false;
  // Only time 100: no element of the pass meets it, so no cell writes anything.
  selective->allTimes = false;
  selective->outputTimes.vals = {100.0};
  selective->setTimes();
  // A tree post-processing without sets or processes: the walk of the elements does nothing.
  registerPostProcess();
  installPpComputeFlagHandlers();
  config().treePostProcessConfig.reset(new PhyPostProcessConfig());
  // The linear basis on the cell's natural coordinates, as a file would give it.
  for (int k = 0; k < 4; ++k) {
    config().treePostProcessConfig->baseTypes[k] = MONOMIALHIER;
    config().treePostProcessConfig->basisModes[k] = naturalM;
    config().treePostProcessConfig->basisOrders[k] = 1;
  }
  config().treePostProcessActive = true;
  const std::string out = pass();
  EXPECT_NE(out.find("Simulation(s) finished\n"), std::string::npos);
  EXPECT_GT(config().statistics.patchStatistics.getGroup(0).getItem(0).accepted.count, 3);

  // Every time: the solved cells go through post-processing simplices into the render file;
  // without one nothing is written and the pass goes on.
  selective->allTimes = true;
  selective->setTimes();
  mesh.reset();
  buildMesh();
  EXPECT_NE(pass().find("Simulation(s) finished\n"), std::string::npos);
  selective->renderOut = std::make_unique<std::ofstream>("render.txt");
  mesh.reset();
  buildMesh();
  EXPECT_NE(pass().find("Simulation(s) finished\n"), std::string::npos);
  selective->renderOut.reset();
  EXPECT_FALSE(qbtest::readFileOrEmpty("render.txt").empty());
}

}  // namespace
