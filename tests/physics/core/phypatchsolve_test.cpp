// The solve driver of a patch: the initial-guess modes, the handling of a pass that did not
// converge, the finish with its run statistics, the periodic output step and the cell outputs.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfigservices.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "physics/element/phyelementbase.h"
#include "numerics/cellselectiveprinting.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/patchsetupfixture.h"
#include "physics/core/patchsystemdoubles.h"
#include "physics/core/phycell.h"
#include "physics/core/phycelloutput.h"
#include "physics/core/phyerror_hpadaptive.h"
#include "physics/core/phypatch.h"
#include "support/consoleecho.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

namespace fs = std::filesystem;

void layOutStatistics(PhyConfig& run) {
  StatisticsLayout layout;
  layout.subConfigs.resize(1);
  layout.subConfigs[0].physicsT = qbtest::kScalarTestPhysicsType;
  run.statistics.initialize(layout);
}

const ExtrmmStatItem& patchNumber(PhyConfig& run, int entry) {
  return run.statistics.patchStatistics.getGroup(0).getItem(entry);
}

newMesh::RefinementMark markOf(const newMesh::CellH& cell) {
  newMesh::RefinementMark mark;
  cell.GetRefinementMark(mark);
  return mark;
}

// Two elements on the two triangles (x, t) of the unit square, with an integration cell on each
// element interior, laid out run statistics and the patch cells of the complex.
struct DriverPatch {
  DriverPatch() : cells(1, qbtest::PhysicsComplex::twoTriangles(), 1) {
    layOutStatistics(cells.run.config());
    for (int e = 0; e < 2; ++e) {
      intCells.push_back(cells.interiorCell(e));
      cells.element(e).interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr =
          intCells.back().get();
    }
    for (std::unique_ptr<PhyIntCellBASE>& cell : intCells) {
      patch().linearIntCells.push_back(cell.get());
      patch().phyIntsBase.push_back(std::move(cell));
    }
    patch().num_phyIntsBase = patch().num_linearIntCells = 2;
    patch().patchCells = cells.mesh.tops();
    patch().activeCells = cells.mesh.tops();
    patch().num_active_cells = 2;
    patch().patchDof.dof = 6;
    patch().runOptions.hasLinearPart = true;
  }
  PhyPatch& patch() { return cells.patch; }
  PhyConfig& run() { return cells.run.config(); }

  qbtest::ScopedScalarPhysics physics;
  qbtest::CellPatch cells;
  std::vector<std::unique_ptr<PhyIntCellBASE>> intCells;
};

// ---- initial guess ----

TEST(PatchDriver, InitialGuessModeThreeRefusesAlternateModeThreeBeforeSolving) {
  qbtest::ElementRun run;
  PhyPatch patch;
  patch.runOptions.hasNonlinearPart = true;
  patch.runOptions.initialGuessMode = 3;
  patch.runOptions.initialGuessModeAlt = 3;
  EXPECT_EQ(qbtest::stopMessageOf([&] { patch.DoInitialGuess(); }),
            "initial-guess mode 3 cannot use 3 as its alternate mode (initialGuessMode 3, "
            "initialGuessModeAlt 3)\n");
  EXPECT_EQ(patch.patchStats.numSolves, 0);
  EXPECT_EQ(patch.patchStats.numIterations, 0);
  QB_EXPECT_FATAL(patch.DoInitialGuess(),
                  "initial-guess mode 3 cannot use 3 as its alternate mode (initialGuessMode 3, "
                  "initialGuessModeAlt 3)\n");
}

TEST(PatchDriver, InitialGuessIsNotRunWithoutNonlinearCellsOrForModesWithoutAGuess) {
  qbtest::ElementRun run;
  const struct Case {
    bool nonlinear;
    int mode;
  } cases[] = {{false, 1}, {false, 3}, {true, 0}, {true, 4}, {true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PhyPatch patch;
    patch.runOptions.hasNonlinearPart = c.nonlinear;
    patch.runOptions.initialGuessMode = c.mode;
    patch.runOptions.initialGuessModeAlt = 3;  // would stop if mode 3 were taken
    EXPECT_TRUE(patch.DoInitialGuess());
    EXPECT_EQ(patch.runOptions.initialGuessMode, c.mode);
    EXPECT_EQ(patch.patchStats.numSolves, 0);
  }
}

// ---- non-convergence ----

TEST(PatchDriver, AllowedNonconvergenceRejectsThePatchWithMarksOne) {
  // An element exactly at the smallest size may still be refined.
  for (double minSize : {0.0, 1.0}) {
    SCOPED_TRACE(minSize);
    DriverPatch p;
    PhyPatch& patch = p.patch();
    ASSERT_DOUBLE_EQ(patch.phyElementsBase[0]->geometrySize(), 1.0);
    patch.runOptions.allowNonconvergence = true;
    patch.runOptions.minElementSize = minSize;
    const std::vector<newMesh::CellH> tops = p.cells.mesh.tops();

    EXPECT_FALSE(patch.handleNonconvergence());

    EXPECT_FALSE(patch.runOptions.successfulSolution);
    for (const newMesh::CellH& cell : tops) EXPECT_EQ(markOf(cell).mark, 1);
    // finish(2) ran: the patch is in the run statistics as rejected and its cells are released.
    EXPECT_EQ(patchNumber(p.run(), PhyStatistics::pn_NElement).rejected.count, 1);
    EXPECT_EQ(patchNumber(p.run(), PhyStatistics::pn_NElement).accepted.count, 0);
    EXPECT_TRUE(patch.phyIntsBase.empty());
    EXPECT_EQ(patch.unfinished, 0);
  }
}

TEST(PatchDriver, NonconvergenceThatMayNotRejectStopsWithItsTypeAndTheDump) {
  const struct Case {
    bool allow;
    double minSize;
    int type;
  } cases[] = {{false, 0.0, 0}, {true, 1.5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DriverPatch p;
    p.patch().runOptions.allowNonconvergence = c.allow;
    p.patch().runOptions.minElementSize = c.minSize;
    QB_EXPECT_ECHO_THEN_FATAL(p.patch().handleNonconvergence(),
                              "type of nonconvergent (types: nctUnallowed, nctUnacceptableLevel, "
                              "nctUnacceptableESize, nctAllowed) is :" +
                                  std::to_string(c.type) + "\n",
                              "nonconvergence physics patch\n");
    for (const char* name : {"db.txt", "dbNode.txt", "dbElement.txt", "dbPatch.txt",
                             "elements_0.txt", "intCells_0.txt"})
      EXPECT_TRUE(fs::exists(name)) << name;
    for (const char* name : {"db.txt", "dbNode.txt", "dbElement.txt", "dbPatch.txt",
                             "elements_0.txt", "intCells_0.txt"})
      fs::remove(name);
  }
}

// ---- finish ----

TEST(PatchDriver, FinishFeedsThePatchNumbersAndReleasesThePatchStorage) {
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    DriverPatch p;
    PhyPatch& patch = p.patch();
    patch.runOptions.successfulSolution = accepted;
    patch.stiffness_lin.triplets.emplace_back(0, 0, 1.0);
    patch.residual_lin.setOnes(6);
    patch.solutionUpdate.setOnes(6);
    // A patch cell outside every element gets its per-patch marks cleared; an element's keeps
    // them.
    const newMesh::CellH vertex = p.cells.mesh.byId(1);
    patch.patchCells.push_back(vertex);
    PhyCell* outside = physicsCellOf(vertex);
    PhyCell* inside = physicsCellOf(p.cells.mesh.top(0));
    ASSERT_TRUE(outside != nullptr && inside != nullptr);
    ASSERT_TRUE(outside->i2e.peb == nullptr && inside->i2e.peb != nullptr);
    outside->processed = inside->processed = true;

    patch.finish(1);

    const std::pair<int, double> expected[] = {
        {PhyStatistics::pn_NElement, 2.0},    {PhyStatistics::pn_NElementBase, 2.0},
        {PhyStatistics::pn_NActiveCell, 2.0}, {PhyStatistics::pn_NInCell, 2.0},
        {PhyStatistics::pn_NInCellBase, 2.0}, {PhyStatistics::pn_NDof, 6.0}};
    for (const auto& [entry, value] : expected) {
      const ExtrmmStatItem& item = patchNumber(p.run(), entry);
      const ExtrmmStat& kept = accepted ? item.accepted : item.rejected;
      EXPECT_EQ(kept.count, 1) << entry;
      EXPECT_DOUBLE_EQ(kept.getSum(0), value) << entry;
      EXPECT_EQ((accepted ? item.rejected : item.accepted).count, 0) << entry;
      EXPECT_EQ(item.solved.count, 1) << entry;
    }
    // The elements' own statistics went in with the patch's verdict.
    const ExtrmmStatItem& volume = p.run().statistics.elementStatistics.getItem(2);
    EXPECT_EQ((accepted ? volume.accepted : volume.rejected).count, 2);

    EXPECT_FALSE(outside->processed);
    EXPECT_TRUE(inside->processed);
    EXPECT_TRUE(patch.patchCells.empty());
    EXPECT_TRUE(patch.phyIntsBase.empty());
    EXPECT_TRUE(patch.linearIntCells.empty());
    EXPECT_EQ(patch.num_phyIntsBase, 0);
    EXPECT_EQ(patch.num_linearIntCells, 0);
    EXPECT_TRUE(patch.stiffness_lin.triplets.empty());
    EXPECT_EQ(patch.residual_lin.size(), 0);
    EXPECT_EQ(patch.solutionUpdate.size(), 0);
    // The elements stay, without handles of the deleted integration cells.
    ASSERT_EQ(patch.phyElementsBase.size(), 2u);
    for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
      EXPECT_TRUE(element->interiorCellsBase[0]->interiorIntCellsBase.empty());
  }
}

// The mesh asks a solved element for its wave speed on its outflow facets while it pitches on:
// the outflow integration cells and their handles outlive the release, every other cell goes.
TEST(PatchDriver, FinishKeepsTheOutflowIntegrationCells) {
  DriverPatch p;
  PhyPatch& patch = p.patch();
  PhyElementBase& element = p.cells.element(0);
  ASSERT_GE(element.facetCellsBase.size(), 2u);
  PhyElementBaseFacet* out = element.facetCellsBase[0];
  PhyElementBaseFacet* side = element.facetCellsBase[1];
  ASSERT_TRUE(out != nullptr && side != nullptr);
  out->facetCellType.ct = outflowT;
  side->facetCellType.ct = boundaryT;
  auto outflowCell = std::make_unique<PhyIntCellBASE>();
  outflowCell->cellT.ct = outflowT;
  outflowCell->intCrds.push_back(std::make_unique<ptCoords>());
  auto boundaryCell = std::make_unique<PhyIntCellBASE>();
  boundaryCell->cellT.ct = boundaryT;
  PhyIntCellH outHandle;
  outHandle.pintCPtr = outflowCell.get();
  PhyIntCellH sideHandle;
  sideHandle.pintCPtr = boundaryCell.get();
  out->facetIntCellsBase = {outHandle};
  side->facetIntCellsBase = {sideHandle};
  const PhyIntCellBASE* kept = outflowCell.get();
  patch.phyIntsBase.push_back(std::move(outflowCell));
  patch.phyIntsBase.push_back(std::move(boundaryCell));
  patch.num_phyIntsBase = 4;
  patch.runOptions.successfulSolution = true;

  patch.finish(1);

  ASSERT_EQ(patch.phyIntsBase.size(), 1u);
  EXPECT_EQ(patch.phyIntsBase[0].get(), kept);
  EXPECT_EQ(patch.num_phyIntsBase, 1);
  // It keeps its geometry and links, not its points.
  EXPECT_TRUE(kept->intCrds.empty());
  EXPECT_TRUE(patch.linearIntCells.empty());
  ASSERT_EQ(out->facetIntCellsBase.size(), 1u);
  EXPECT_EQ(out->facetIntCellsBase[0].pintCPtr, kept);
  EXPECT_TRUE(side->facetIntCellsBase.empty());
  EXPECT_TRUE(element.interiorCellsBase[0]->interiorIntCellsBase.empty());
}

TEST(PatchDriver, FinishGivesInteriorCellsTheElementVerdictUnlessThePatchWasGivenUp) {
  const struct Case {
    int reason;
    int expectedMark;
  } cases[] = {{0, 1}, {1, 1}, {2, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    DriverPatch p;
    const std::vector<newMesh::CellH> tops = p.cells.mesh.tops();
    for (const newMesh::CellH& cell : tops)
      cell.SetRefinementMark(newMesh::RefinementMark{7, 0.0});
    for (const std::unique_ptr<PhyElementBase>& element : p.patch().phyElementsBase)
      element->elementError.adaptivtyFlag = 1;
    p.patch().finish(c.reason);
    for (const newMesh::CellH& cell : tops) EXPECT_EQ(markOf(cell).mark, c.expectedMark);
  }
}

TEST(PatchDriver, FinishWithHpAdaptivityMarksWithValueOneAndMissingRadiativeTransferStops) {
  {
    // With hp-adaptivity the marks carry the value a replayed record gives them; without the
    // front-order transfer no front record is touched.
    DriverPatch p;
    p.patch().runOptions.hpAdaptive = true;
    for (const std::unique_ptr<PhyElementBase>& element : p.patch().phyElementsBase)
      element->elementError.adaptivtyFlag = 1;
    const std::vector<newMesh::CellH> tops = p.cells.mesh.tops();
    p.patch().finish(1);
    for (const newMesh::CellH& cell : tops) {
      EXPECT_EQ(markOf(cell).mark, 1);
      EXPECT_EQ(markOf(cell).value, 1.0);
    }
    EXPECT_EQ(p.patch().unfinished, 0);
  }
  {
    DriverPatch p;
    p.run().hasRTE = true;
    QB_EXPECT_FATAL(p.patch().writeCellOutputs(1),
                    "radiative transfer (writeRTESolutionOutput) is not available\n");
  }
}

// The solution output a radiative-transfer patch writes through the installed steps.
struct RadiativeOutputCall {
  PhyPatch* patch = nullptr;
  std::ofstream* stream = nullptr;
  bool print = true;
  int calls = 0;
};

RadiativeOutputCall& radiativeOutputCall() {
  static RadiativeOutputCall call;
  return call;
}

void recordRadiativeOutput(PhyPatch& patch, std::ofstream& out, bool print) {
  RadiativeOutputCall& call = radiativeOutputCall();
  call.patch = &patch;
  call.stream = &out;
  call.print = print;
  ++call.calls;
}

TEST(PatchDriver, CellOutputOfARadiativeTransferRunWritesItsSolutionOutput) {
  DriverPatch p;
  p.run().hasRTE = true;
  RadiativePatchSteps steps;
  steps.writeSolutionOutput = &recordRadiativeOutput;
  setRadiativeTransferPatchSteps(steps);
  radiativeOutputCall() = RadiativeOutputCall();
  p.run().outputStreams.registerOutput("rte_cells", "txt", true);
  std::vector<std::ofstream*> streams;
  p.run().outputStreams.getOrOpen(std::vector<int>(), streams);
  ASSERT_FALSE(streams.empty());
  // No cell output follows (the cells' writer is another test's).
  p.patch().activeCells.clear();
  p.patch().writeCellOutputs(1);
  EXPECT_EQ(radiativeOutputCall().calls, 1);
  EXPECT_EQ(radiativeOutputCall().patch, &p.patch());
  EXPECT_EQ(radiativeOutputCall().stream, streams.front());
  EXPECT_FALSE(radiativeOutputCall().print);
  setRadiativeTransferPatchSteps(RadiativePatchSteps());
}

// ---- periodic output and cell outputs ----

std::vector<std::pair<std::int64_t, int>>& writtenCells() {
  static std::vector<std::pair<std::int64_t, int>> cells;
  return cells;
}

void recordCellOutput(const std::vector<int>& owner, const newMesh::CellH& cell, int a, int stage,
                      int b, bool enabled) {
  EXPECT_TRUE(owner.empty());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_TRUE(enabled);
  writtenCells().emplace_back(cell.GetID(), stage);
}

TEST(PatchDriver, SummaryIsRewrittenOnTheFirstCallAndEveryPeriodAfter) {
  qbtest::ElementRun run;
  run.config().metaRewriteInterval = 3;
  run.config().prerenderMetaFileName = "meta.txt";
  PhyPatch patch;
  std::vector<bool> written;
  for (int call = 0; call < 7; ++call) {
    patch.periodicOutputStep();
    written.push_back(fs::exists("meta.txt"));
    fs::remove("meta.txt");
  }
  EXPECT_EQ(written, (std::vector<bool>{true, false, false, true, false, false, true}));
  EXPECT_EQ(patchRunCounters().periodicOutputCounter, 7);
  // A new script run starts counting again.
  resetRunState();
  EXPECT_EQ(patchRunCounters().periodicOutputCounter, 0);
}

TEST(PatchDriver, CellOutputsFollowTheSelectiveOutputRecord) {
  const struct Case {
    bool record, cellPrint, tree;
    std::vector<int> kinds;  // per active cell, in order
  } cases[] = {{false, true, false, {}},
               {true, true, false, {1, 3}},
               {true, false, false, {3}},
               {true, true, true, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds.size());
    DriverPatch p;
    cellPhysicsOutputWriter() = &recordCellOutput;
    writtenCells().clear();
    if (c.record) {
      p.run().selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
      p.run().selectiveFieldsOutput->cellPrint = c.cellPrint;
    }
    p.run().treePostProcessActive = c.tree;
    p.patch().periodicOutputStep();

    std::vector<std::pair<std::int64_t, int>> expected;
    for (int kind : c.kinds)
      for (const newMesh::CellH& cell : p.patch().activeCells)
        expected.emplace_back(cell.GetID(), kind);
    EXPECT_EQ(writtenCells(), expected);
  }
}

TEST(PatchDriver, CellOutputWithoutAnInstalledWriterStops) {
  DriverPatch p;
  p.run().selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  QB_EXPECT_FATAL(p.patch().writeCellOutputs(3),
                  "writing the physics output of a cell is not available\n");
  // A patch without active cells writes nothing and needs no writer.
  p.patch().activeCells.clear();
  p.patch().writeCellOutputs(3);
}

// ---- whole solves of tent patches ----

// The residual of every element's interior cell per unit weight: r_i = c_i + alpha c_i^3 - b_i
// with b_i = 1 + i / 2, and its exact Jacobian; the root is c = b when alpha is 0.
struct TentModel {
  double alpha = 0.0;
  bool failPatchSetUp = false;
  double initialValue = 0.0;  // the initial data of the field, a constant
  // The coefficients of element 0 at the first assembly of each pass or iteration.
  std::vector<Eigen::VectorXd> assembled;
};

TentModel& tentModel() {
  static TentModel model;
  return model;
}

double tentTarget(int i) { return 1.0 + 0.5 * i; }

class TentPhysics : public qbtest::ScalarTestPhysics {
public:
  bool initOnPatch(PhyPatch* patchIn) override {
    // The integration order of the field's order (1).
    maxPhysicsOrder.alphaB = {1};
    maxPhysicsOrder.beta.clear();
    return !tentModel().failPatchSetUp && qbtest::ScalarTestPhysics::initOnPatch(patchIn);
  }
  bool Compute_InitialConditionPhysics(const std::vector<double>&,
                                       const std::vector<PhyFldC>& pfcs, ptCoords&,
                                       PhyFieldVals& fldVals, CellBasisValues&,
                                       intStage) override {
    for (const PhyFldC& key : pfcs) {
      vTensor<double>& value = fldVals.cVal.getFieldValue(key, 1);
      value.setOrderType(0, tenFULL);
      value() = key.cT == Val ? tentModel().initialValue : 0.0;
    }
    return true;
  }
  bool addTerms_Assembly_Interior(double w, int, ptCoords&, CellBasisValues&,
                                  const FacetCrdFlags&, PhyFieldVals& fldVals) override {
    PhyIntCellBASE& cell = *fldVals.intCell;
    const Eigen::VectorXd c = qbtest::elementCoefficients(*peParent);
    TentModel& m = tentModel();
    // The convergence tolerances scale with a bound of 1: the points compute no values that a
    // tracker could measure.
    for (PhyTensorField& field : tensorFld) {
      field.fld_mnmxsrc.limitMode = 1;
      field.fld_mnmxsrc.limitScale = 1.0;
    }
    // Once per pass (each pass starts an iteration record).
    const int iteration = peParent->pPatch->patchStats.numIterations;
    if (peParent->locInPatch == 0 && iteration != lastIteration_) {
      m.assembled.push_back(c);
      lastIteration_ = iteration;
    }
    for (int i = 0; i < c.size(); ++i) {
      const double r = c(i) + m.alpha * c(i) * c(i) * c(i) - tentTarget(i);
      cell.resI(cell.resI.lbound(0) + i) += w * r;
      if (cell.computeStiffness)
        cell.stiffII(cell.stiffII.lbound(0) + i, cell.stiffII.lbound(1) + i) +=
            w * (1.0 + 3.0 * m.alpha * c(i) * c(i));
    }
    return true;
  }

private:
  int lastIteration_ = -1;
};

std::unique_ptr<PhyPhysics> makeTentPhysics(int subConfigIndex) {
  auto physics = std::make_unique<TentPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The physics reads the coefficients itself: no point computes field values.
struct NoPointValues : PhyFieldVals {
  bool none(ptCoords&, CellBasisValues&) { return true; }
};

// Tents of a 1+1-D Kuhn strip solved whole by PhyPatch::solve with the tent physics; the console
// lines of every solve are collected.
class TentSolve : public ::testing::Test {
protected:
  void SetUp() override {
    tentModel() = TentModel();
    qbtest::TentPatchOptions options;
    options.cells = {{3, 1, 1}};
    options.facetTerms = facetTerms;
    run = std::make_unique<qbtest::TentPatchRun>(options);
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeTentPhysics);
    initElementStageTables();
    setPhyPatchStagePost();
    // The element interiors integrate in the Assembly stage only.
    run->setup.elementRun().sub(0).stageFlags = {0, 0, 1, 0, 0};
    // The cells of descriptor 1 are linear until a test makes them nonlinear.
    bool found = false;
    ElementPhysicsSet& set = run->config().getElementPhysicsSet(qbtest::descriptorOf(1), found);
    set.have_linear = true;
    // Values and first derivatives over both coordinate parts.
    set.interiorCompL.set(2, 1, 1, 1, 0);
    set.facetCompL.set(2, 1, 1, 1, 0);
    for (int s = 0; s < 5; ++s)
      for (int t = 0; t < 5; ++t) {
        saved[s][t] = ComputeIntegrand[s][t];
        ComputeIntegrand[s][t] = static_cast<ComputeIntegrandOp>(&NoPointValues::none);
      }
    PhyConfig& conf = run->config();
    layOutStatistics(conf);
    conf.m_l1orl2normForConvergence = 2;
    conf.TOL_R = 1e-11;
    conf.TOL_X = 1e-11;
    conf.maxNumInterations = 30;
    run->link.solve = [this](PhyPatch& patch) {
      std::ostringstream out;
      std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
      const bool accepted = patch.solve();
      std::cout.rdbuf(previous);
      lines += out.str();
      counts.push_back(patchRunCounters().consecutiveNonconvergentSolves);
      results.push_back(patch.runOptions.successfulSolution);
      return accepted;
    };
  }
  void TearDown() override {
    run.reset();
    for (int s = 0; s < 5; ++s)
      for (int t = 0; t < 5; ++t) ComputeIntegrand[s][t] = saved[s][t];
  }

  void makeNonlinear(double alpha) {
    tentModel().alpha = alpha;
    bool found = false;
    ElementPhysicsSet& set = run->config().getElementPhysicsSet(qbtest::descriptorOf(1), found);
    ASSERT_TRUE(found);
    set.have_linear = false;
    set.have_nonlinear = true;
  }

  // The coefficients of every element of the last tent.
  std::vector<Eigen::VectorXd> lastCoefficients() {
    std::vector<Eigen::VectorXd> all;
    for (const std::unique_ptr<PhyElementBase>& element : run->link.lastPatch->phyElementsBase)
      all.push_back(qbtest::elementCoefficients(*element));
    return all;
  }

  std::unique_ptr<qbtest::TentPatchRun> run;
  bool facetTerms = false;  // whether the elements integrate over their facets
  std::string lines;
  std::vector<int> counts;
  std::vector<bool> results;  // successfulSolution of every solve
  ComputeIntegrandOp saved[5][5] = {};
};

TEST_F(TentSolve, ALinearTentIsSolvedOnceAndPrintsOne) {
  ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);
  EXPECT_EQ(lines, "1\n");
  const PhyPatch& patch = *run->link.lastPatch;
  EXPECT_FALSE(patch.runOptions.hasNonlinearPart);
  ASSERT_FALSE(patch.phyElementsBase.empty());
  for (const Eigen::VectorXd& c : lastCoefficients())
    for (int i = 0; i < c.size(); ++i) EXPECT_NEAR(c(i), tentTarget(i), 1e-12) << i;
  // One assembly of the linear part, and the patch is in the run statistics as accepted.
  EXPECT_EQ(tentModel().assembled.size(), 1u);
  EXPECT_EQ(patchNumber(run->config(), PhyStatistics::pn_NSolution).accepted.count, 1);
  EXPECT_DOUBLE_EQ(patchNumber(run->config(), PhyStatistics::pn_NDof).accepted.getSum(0),
                   patch.patchDof.dof);
}

std::vector<PhyElementBase*>& walkedElements() {
  static std::vector<PhyElementBase*> walked;
  return walked;
}
void recordWalk(PhyElementBase& element) { walkedElements().push_back(&element); }

// With the tree post-processing on, every element of the accepted patch that fills space-time
// passes through the trees once, after the solve; an element on lower-dimensional cells (an
// interface carrier) covers none of space-time and is left out.
TEST_F(TentSolve, TheTreesWalkTheElementsThatFillSpaceTime) {
  run->config().treePostProcessActive = true;
  const ElementTreeWalker previousWalker = elementTreeWalker();
  elementTreeWalker() = &recordWalk;
  walkedElements().clear();
  ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);
  const PhyPatch& patch = *run->link.lastPatch;
  std::vector<PhyElementBase*> expected;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase) {
    ASSERT_GE(element->geomPropBase.cellDim, element->geomPropBase.crdDim);
    expected.push_back(element.get());
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(walkedElements(), expected);

  // The same patch walked again with its first element on a lower-dimensional cell.
  PhyElementBase& first = *patch.phyElementsBase.front();
  first.geomPropBase.cellDim = first.geomPropBase.crdDim - 1;
  walkedElements().clear();
  walkElementTrees(*run->link.lastPatch);
  expected.erase(expected.begin());
  EXPECT_EQ(walkedElements(), expected);
  elementTreeWalker() = previousWalker;
}

TEST_F(TentSolve, ANonlinearTentPrintsItsIterationCount) {
  makeNonlinear(0.5);
  ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);
  const int iterations = patchRunCounters().lastIterationCount;
  EXPECT_GT(iterations, 2);  // Newton needs several steps on the cubic
  EXPECT_EQ(lines, "1\t" + std::to_string(iterations) + "\n");
  for (const Eigen::VectorXd& c : lastCoefficients())
    for (int i = 0; i < c.size(); ++i)
      EXPECT_NEAR(c(i) + 0.5 * c(i) * c(i) * c(i), tentTarget(i), 1e-9) << i;
}

TEST_F(TentSolve, AFailedSetUpPrintsMinusOneAndRejectsTheTent) {
  tentModel().failPatchSetUp = true;
  EXPECT_EQ(run->pitch(), meshtest::StepResult::Rejected);
  EXPECT_EQ(lines, "-1\n");
  EXPECT_EQ(results, std::vector<bool>{false});
  // Nothing was solved: the set-up failure is a rejected patch without solves.
  EXPECT_EQ(patchNumber(run->config(), PhyStatistics::pn_NSolution).rejected.count, 1);
  EXPECT_DOUBLE_EQ(patchNumber(run->config(), PhyStatistics::pn_NSolution).rejected.getSum(0), 0);
  EXPECT_TRUE(tentModel().assembled.empty());
}

TEST_F(TentSolve, AddedDiffusionIsRetriedOnceFromTheCoefficientsBeforeThePass) {
  PhyConfig& conf = run->config();
  conf.addDiffusion = true;
  // Every physics with a non-constant solution asks for h / p of diffusion.
  conf.shockCapturingC0 = 1e-300;
  conf.shockCapturingKappa = 0.0;
  conf.shockCapturingC1 = 1.0;
  conf.shockCapturingC2 = 1.0;
  ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);

  const PhyPatch& patch = *run->link.lastPatch;
  double amount = 0.0;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    amount = std::max(amount, element->geometrySize());  // order 1
  std::ostringstream expected;
  expected << "diffusion added " << amount << "\n1\n";
  EXPECT_EQ(lines, expected.str());
  EXPECT_TRUE(patch.runOptions.diffusionAdded);
  // Two passes, both from the coefficients the tent started with.
  ASSERT_EQ(tentModel().assembled.size(), 2u);
  EXPECT_LT((tentModel().assembled[1] - tentModel().assembled[0]).norm(), 1e-13);
  for (const Eigen::VectorXd& c : lastCoefficients())
    for (int i = 0; i < c.size(); ++i) EXPECT_NEAR(c(i), tentTarget(i), 1e-12) << i;
}

TEST_F(TentSolve, NonconvergentSolvesInARowAreCountedAndResetByAConvergedOne) {
  makeNonlinear(0.5);
  PhyConfig& conf = run->config();
  conf.iterationSwitch = true;  // a patch that does not converge may be rejected
  conf.maxNumInterations = 1;
  EXPECT_EQ(run->pitch(), meshtest::StepResult::Rejected);
  EXPECT_EQ(run->pitch(), meshtest::StepResult::Rejected);
  conf.maxNumInterations = 30;
  EXPECT_EQ(run->pitch(), meshtest::StepResult::Accepted);
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  // A rejected patch prints nothing of its own; the converged one its line.
  EXPECT_EQ(lines, "1\t" + std::to_string(patchRunCounters().lastIterationCount) + "\n");
  EXPECT_EQ(patchNumber(conf, PhyStatistics::pn_NElement).rejected.count, 2);
}

// A nonlinear tent with initial-guess mode 1 starts from the projection of its inflow data (the
// constant initial value 0.75) onto constants: element 0 holds that constant at its first
// assembly; without a guess it holds the coefficients it was set up with. Both converge.
TEST_F(TentSolve, ANonlinearTentStartsFromTheProjectedInflowData) {
  TearDown();
  // The inflow data reach an element through its facet integration cells.
  facetTerms = true;
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SetUp();
    makeNonlinear(0.5);
    run->config().perBasisFieldLists = true;
    run->config().initialGuess.entries[0] = {mode, 0};
    tentModel().initialValue = 0.75;
    ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);
    ASSERT_FALSE(tentModel().assembled.empty());
    const Eigen::VectorXd& first = tentModel().assembled[0];
    const PhyBasisElement& basis = run->link.lastPatch->phyElementsBase[0]->dBasis[0];
    ASSERT_EQ(first.size(), basis.dof);
    // The field at three points of the element (natural coordinates).
    const double at[3][2] = {{0.2, 0.3}, {0.6, 0.1}, {0.0, 1.0}};
    for (const auto& alpha : at) {
      ptCoords point;
      point.eCrdInterior.basisC.alphaB = {alpha[0], alpha[1]};
      point.eCrdInterior.basisC.setComputed(true);
      VECTOR phi;
      basis.computeValuesAtCoords(point, phi);
      double value = 0.0;
      for (int j = 0; j < basis.dof; ++j) value += first(j) * phi(j);
      EXPECT_NEAR(value, mode == 1 ? 0.75 : 0.0, 1e-12);
    }
    for (const Eigen::VectorXd& c : lastCoefficients())
      for (int i = 0; i < c.size(); ++i)
        EXPECT_NEAR(c(i) + 0.5 * c(i) * c(i) * c(i), tentTarget(i), 1e-9) << i;
    TearDown();
  }
  SetUp();
}

TEST_F(TentSolve, InitialGuessModeThreeSolvesWithTheAlternateSettingsFirst) {
  makeNonlinear(0.5);
  run->config().initialGuess.entries[0] = {3, 0};
  run->config().initialGuess.entries[1] = {0, 0};
  ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);
  // Two solve records, both counted.
  const ExtrmmStat& solves = patchNumber(run->config(), PhyStatistics::pn_NSolution).accepted;
  EXPECT_DOUBLE_EQ(solves.getSum(0), 2.0);
  EXPECT_EQ(lines, "1\t" + std::to_string(patchRunCounters().lastIterationCount) + "\n");
  // Both passes kept their iteration records.
  EXPECT_GE(patchNumber(run->config(), PhyStatistics::pn_NIteration).accepted.getSum(0), 2.0);
  const PhyPatch& patch = *run->link.lastPatch;
  EXPECT_EQ(patch.runOptions.initialGuessMode, 0);
  // The unknowns were numbered again after the guess: still one block per element, in order.
  ASSERT_EQ(patch.dofStart.size(), patch.phyElementsBase.size() + 1);
  EXPECT_EQ(patch.dofStart.back(), patch.patchDof.dof);
}

// ---- hp-adaptive solves of a tent ----

constexpr double kHpTarget = 1e-3;

struct HpTentModel {
  int pMax = 4;
  std::vector<int> ordersAtPostSol;  // the order of element 0 at each error analysis
};
HpTentModel& hpTentModel() {
  static HpTentModel model;
  return model;
}

// The tent physics whose error follows the model e(p) = 3 T h^(2 (p - 1)) of its element size
// h: order 1 misses the target T, and the order the model asks for meets it.
class HpTentPhysics : public TentPhysics {
public:
  void getOrderCounts(int& order, int& baseOrder, int& count) override {
    order = current;
    baseOrder = hpTentModel().pMax;
    count = INT_MAX;
  }
  void transferBasis(int newOrder) override { current = newOrder; }
  bool beginStage_PostSol() override {
    TentPhysics::beginStage_PostSol();
    if (peParent->locInPatch == 0) hpTentModel().ordersAtPostSol.push_back(current);
    postSolAccumulators.assign(1, std::vector<PhyPostSolAccumulator>(1));
    postSolAccumulators[0][0].parts[tp_volume] = qbtest::scalarOf(errorAt(current));
    return true;
  }
  double errorAt(int p) const {
    return 3.0 * kHpTarget * std::pow(peParent->geometrySize(), 2.0 * (p - 1));
  }
  int current = 1;
};

std::unique_ptr<PhyPhysics> makeHpTentPhysics(int subConfigIndex) {
  auto physics = std::make_unique<HpTentPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The smallest order whose model error meets the target on an element of size h.
int orderMeetingTarget(double h) {
  int q = 1;
  while (3.0 * std::pow(h, 2.0 * (q - 1)) > 1.0 + 1e-12) ++q;
  return q;
}

class HpTentSolve : public TentSolve {
protected:
  // The elements get their facets: the error state goes to the cells of the outflow ones.
  HpTentSolve() { facetTerms = true; }
  void makeAdaptive(int pMax) {
    hpTentModel() = HpTentModel();
    hpTentModel().pMax = pMax;
    installPhySubConfigServices();
    fillTensorOpTables();
    auto* ops = new PhyPostSolutionConfig();
    run->setup.elementRun().sub(0).psOps.reset(ops);
    ops->evalMax = 3;
    ops->interEvalMax = 3;
    ops->nPostSolTermsIntegrals = 1;
    ops->nFieldsForTerm = 1;
    ops->nAdaptiveTerms = 1;
    PhyErrorTol tol;
    tol.eT = oe_Adap;
    tol.Nm = mo_Iden;
    tol.relF = {{0.1, 1.0}};
    tol.setTarget(kHpTarget);
    ops->errorVarInt = {{tol}};
    PhyErrorParFixed par;
    par.a = 2.0;
    par.b = 1.0;
    ops->errorParFixedsInt = {par};
    ops->adaptiveNormTypes = {mo_None};
    ops->adaptiveDFactors = {1.0};
    ops->adaptiveConstants = {0.0};
    PhyConfig& conf = run->config();
    conf.hp_adaptive = true;
    conf.hp_adaptiveElementOrders = true;
    conf.postSolutionStage = true;
    conf.frontOrderTransfer = true;
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeHpTentPhysics);
  }
};

TEST_F(HpTentSolve, AMissedToleranceIsSolvedAgainWithTheRaisedOrderAndAccepted) {
  makeAdaptive(6);
  ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);
  const PhyPatch& patch = *run->link.lastPatch;
  ASSERT_FALSE(patch.phyElementsBase.empty());
  const PhyElementBase& element = *patch.phyElementsBase[0];
  const int expected = orderMeetingTarget(element.geometrySize());
  ASSERT_GT(expected, 1);
  // Two passes, each with its own assembly and error analysis, the second at the raised order.
  EXPECT_EQ(tentModel().assembled.size(), 2u);
  EXPECT_EQ(hpTentModel().ordersAtPostSol, (std::vector<int>{1, expected}));
  EXPECT_EQ(patch.patchStats.numSolves, 2);
  EXPECT_TRUE(patch.accepted);
  EXPECT_FALSE(patch.resolveWithNewOrders);
  EXPECT_EQ(static_cast<const HpTentPhysics*>(element.physics[0])->current, expected);
  EXPECT_NE(element.elementError.adaptivtyFlag, 1);
  EXPECT_EQ(patchRunCounters().acceptedAboveTolerance, 0);
  // The solution of the second pass is the linear solve's again.
  for (const Eigen::VectorXd& c : lastCoefficients())
    for (int i = 0; i < c.size(); ++i) EXPECT_NEAR(c(i), tentTarget(i), 1e-12) << i;
}

TEST_F(HpTentSolve, AnOrderAtItsLargestIsAcceptedAboveToleranceAndCounted) {
  makeAdaptive(1);
  ASSERT_EQ(run->pitch(), meshtest::StepResult::Accepted);
  const PhyPatch& patch = *run->link.lastPatch;
  EXPECT_EQ(tentModel().assembled.size(), 1u);
  EXPECT_FALSE(patch.accepted);
  EXPECT_TRUE(patch.runOptions.successfulSolution);
  EXPECT_EQ(patchRunCounters().acceptedAboveTolerance, 1);
  int outflowRecords = 0;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase) {
    EXPECT_EQ(element->elementError.adaptivtyFlag, 1);
    // Its cells keep mark 1.
    for (int i = 0; i < element->numInteriorCells(); ++i) {
      newMesh::RefinementMark mark;
      element->interiorCellGeom(i).GetRefinementMark(mark);
      EXPECT_EQ(mark.mark, 1);
      EXPECT_EQ(mark.value, 1.0);
    }
    // Its error state reaches the cells of its outflow facets.
    for (const PhyElementBaseFacet* facet : element->facetCellsBase) {
      if (facet == nullptr || facet->facetCellType.ct != outflowT) continue;
      const PhyCell* cell = physicsCellOf(facet->geomCell);
      ASSERT_NE(cell, nullptr);
      ASSERT_EQ(cell->error.physics_errorTerms.size(), 1u);
      EXPECT_EQ(cell->error.adaptivtyFlag, 1);
      const femError_computation& front =
          cell->error.physics_errorTerms[0].error_errorTerms.at(0).front();
      EXPECT_DOUBLE_EQ(front.e, static_cast<const HpTentPhysics*>(element->physics[0])->errorAt(1));
      ++outflowRecords;
    }
  }
  EXPECT_GT(outflowRecords, 0);
  // The run's closing line counts it.
  testing::internal::CaptureStderr();
  reportPatchesAcceptedAboveTolerance();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "1 patches were accepted above their error tolerance; the front is not refined\n");
  patchRunCounters().acceptedAboveTolerance = 0;
  testing::internal::CaptureStderr();
  reportPatchesAcceptedAboveTolerance();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
