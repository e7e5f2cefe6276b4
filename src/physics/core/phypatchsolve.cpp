// The solve driver of a patch: set-up, initial guess, one solve pass, its outcome, outputs and
// finish.
#include "physics/core/phypatch.h"

#include <algorithm>
#include <iterator>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/startupglobals.h"
#include "numerics/cellselectiveprinting.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phycell.h"
#include "physics/core/phycelloutput.h"
#include "physics/core/phyerror_hpadaptive.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

// The stages of a patch solve, as the stage arrays index them.
constexpr int kInitialGuess = 0;
constexpr int kPreAssembly = 1;
constexpr int kAssembly = 2;
constexpr int kPostSol = 3;

// Outcomes of a solve pass.
constexpr int kPassConverged = 0;
constexpr int kPassFailed = 1;
constexpr int kPassRetry = 2;
constexpr int kPassNotConverged = 3;

// Non-convergence types, numbered as the stop line names them.
constexpr int nctUnallowed = 0;
constexpr int nctUnacceptableESize = 2;
constexpr int nctAllowed = 3;

// Reasons of finish.
constexpr int kFinishSetUpFailed = 0;
constexpr int kFinishRejected = 2;

CellPhysicsOutputWriter gCellPhysicsOutputWriter = nullptr;

void clearCellPhysicsOutputWriter() { gCellPhysicsOutputWriter = nullptr; }

const StateResetRegistrar kCellPhysicsOutputWriterReset("cell physics output writer",
                                                        StateScope::PerProcess,
                                                        &clearCellPhysicsOutputWriter);

ElementTreeWalker gElementTreeWalker = nullptr;

void clearElementTreeWalker() { gElementTreeWalker = nullptr; }

const StateResetRegistrar kElementTreeWalkerReset("element tree walker", StateScope::PerProcess,
                                                  &clearElementTreeWalker);

PhyConfig& currentRun() {
  QB_CHECK(phyConf != nullptr, "a patch is solved without a run configuration\n");
  return *phyConf;
}

[[noreturn]] void radiativeTransferMissing(const std::string& step) {
  QB_FATAL("radiative transfer (" + step + ") is not available\n");
}

// The installed step of a radiative-transfer patch, or the stop naming it.
template <class Step>
Step radiativeStep(Step step, const char* name) {
  if (step == nullptr) radiativeTransferMissing(name);
  return step;
}

// The stream the solution output of a solved patch is printed on: the first sub-configuration's
// private one.
std::ofstream& radiativeNormStream(PhyConfig& run) {
  QB_CHECK(!run.subConf.empty() && run.subConf.front() != nullptr,
           "a radiative-transfer run without a sub-configuration writes its solution output\n");
  return run.subConf.front()->privateOutputStream;
}

// The adaptivity record of the run, when hp-adaptivity is on and the run has one.
AdaptivityLogFiles* adaptivityRecord(const PhyPatch& patch) {
  if (!patch.runOptions.hpAdaptive || phyConf == nullptr) return nullptr;
  return phyConf->adaptivityLogFiles.get();
}

vTensor<double> scalarValue(double value) {
  vTensor<double> v;
  v.setOrderType(0, tenFULL);
  v() = value;
  return v;
}

// The location of the patch that the run statistics are updated with. Owned here; the run reset
// empties it.
gLoc gKeptPatchLocation;

void clearKeptPatchLocation() { gKeptPatchLocation = gLoc(); }

const StateResetRegistrar kKeptPatchLocationReset("kept patch location", StateScope::PerRun,
                                                  &clearKeptPatchLocation);

gLoc& keptPatchLocation() { return gKeptPatchLocation; }

// The patch's numbers, the statistics of its elements and its timers into the run statistics.
void updateRunStatistics(PhyPatch& patch, int reason) {
  PhyStatistics& statistics = currentRun().statistics;
  const int accepted = patch.runOptions.successfulSolution ? 1 : 0;
  const std::int64_t patchId = patch.getPatchId();
  for (std::size_t i = 0; i < patch.phyElementsBase.size(); ++i)
    patch.phyElementsBase[i]->recordStatistics(accepted, patchId, static_cast<int>(i), reason);

  // Filled in place: its lists keep their storage from patch to patch.
  gLoc& loc = keptPatchLocation();
  patch.patchLoc(loc);
  ExtrmmStatTable& table = statistics.patchStatistics;
  const vTensor<double> elements = scalarValue(patch.num_elementsBase);
  const vTensor<double> intCells = scalarValue(patch.num_phyIntsBase);
  table.update(0, PhyStatistics::pn_NElement, elements, loc, accepted);
  table.update(0, PhyStatistics::pn_NElementBase, elements, loc, accepted);
  table.update(0, PhyStatistics::pn_NActiveCell, scalarValue(patch.num_active_cells), loc,
               accepted);
  table.update(0, PhyStatistics::pn_NInCell, intCells, loc, accepted);
  table.update(0, PhyStatistics::pn_NInCellBase, intCells, loc, accepted);
  table.update(0, PhyStatistics::pn_NDof, scalarValue(patch.patchDof.dof), loc, accepted);
  statistics.updatePatchStatistics(patch.patchStats, loc, accepted);
}

// The system's storage serves the run's next patches.
void releaseSystem(SparsePatchSystem& system) { releaseSparsePatch(system); }

// The elements' handles of the integration cells that the patch has just deleted. The mesh asks a
// solved element for its wave speed on its outflow facets while it pitches the next tents, and
// the element finds those points through the facets' integration cells: those cells and their
// handles outlive the patch's release; every other cell goes.
void dropIntCellHandles(PhyElementBase& element) {
  element.releaseProjectionData();
  // The lists' storage serves the element cells of the next patches.
  IntCellStoragePool& pool = intCellStoragePool();
  for (PhyElementBaseInterior* interior : element.interiorCellsBase)
    if (interior != nullptr) pool.parkHandles(interior->interiorIntCellsBase);
  for (PhyElementBaseFacet* facet : element.facetCellsBase)
    if (facet != nullptr && facet->facetCellType.ct != outflowT)
      pool.parkHandles(facet->facetIntCellsBase);
}

void releasePointStorage(PhyIntCellBASE& cell) {
  // The points, their basis-value records and the local-system blocks go to the run's pool for
  // the next patch's cells.
  IntCellStoragePool& pool = intCellStoragePool();
  pool.park(cell);
  pool.parkLocalSystem(cell);
  pool.parkWeights(cell.intWeights);
  cell.pointValues.reset();
  cell.intNumQuadsTotal = 0;
}

void deleteIntCells(PhyPatch& patch, bool keepOutflow) {
  patch.linearIntCells.clear();
  patch.num_linearIntCells = 0;
  patch.nonlinearIntCells.clear();
  patch.num_nonlinearIntCells = 0;
  IntCellStoragePool& pool = intCellStoragePool();
  // The cells that go, with their storage, serve the next patches' cells.
  for (std::unique_ptr<PhyIntCellBASE>& cell : patch.phyIntsBase)
    if (cell != nullptr && (!keepOutflow || cell->cellT.ct != outflowT))
      pool.parkCell(std::move(cell));
  if (keepOutflow) {
    auto& cells = patch.phyIntsBase;
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [](const std::unique_ptr<PhyIntCellBASE>& cell) {
                                 return cell == nullptr || cell->cellT.ct != outflowT;
                               }),
                cells.end());
    // What a kept cell still answers needs only its geometry and links: its points, their basis
    // values and its local system go. The list keeps its storage (the run's pool takes it with the
    // patch).
    for (const std::unique_ptr<PhyIntCellBASE>& cell : cells) releasePointStorage(*cell);
  } else {
    patch.phyIntsBase.clear();
  }
  patch.num_phyIntsBase = static_cast<int>(patch.phyIntsBase.size());
}

}  // namespace

CellPhysicsOutputWriter& cellPhysicsOutputWriter() { return gCellPhysicsOutputWriter; }

ElementTreeWalker& elementTreeWalker() { return gElementTreeWalker; }

void walkElementTrees(PhyPatch& patch) {
  const ElementTreeWalker walk = elementTreeWalker();
  if (walk == nullptr) QB_FATAL("the element tree walker is not installed\n");
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (element != nullptr && element->geomPropBase.cellDim >= element->geomPropBase.crdDim)
      walk(*element);
}

bool PhyPatch::solve() {
  PhyPatchRunOptions& o = runOptions;
  // 1.
  o.adaptivityMode = 5;
  if (AdaptivityLogFiles* record = adaptivityRecord(*this)) o.adaptivityMode = record->isOutMode;
  // 2.
  patchStats.startPhysics();
  // 3.
  if (!setUp()) {
    o.successfulSolution = false;
    finish(kFinishSetUpFailed);
    console() << "-1\n";
    return false;
  }
  // 4.-5.
  if (!setAfterElementPolyOrderSet()) QB_FATAL("setAfterElementPolyOrderSet() == false!\n");
  if (!DoInitialGuess()) QB_FATAL("(DoInitialGuess() == false)!\n");

  // 6. A patch that p-adaptivity gives new orders is solved again at once, with a solve record
  // of its own: each repetition raises an order, and orders are capped, so this ends.
  patchStats.measureInitialize();
  PhyPatchRunCounters& counters = patchRunCounters();
  for (int pass = 0;; ++pass) {
    patchStats.startSolve();
    int r = solvePass();
    if (r == kPassRetry) {
      // The retry starts from the coefficients before the abandoned pass.
      solutionUpdate *= -1.0;
      distributeUpdate(0, -1);
      r = solvePass();
      QB_CHECK(r != kPassRetry, "a patch asked for added diffusion a second time\n");
    }
    if (r == kPassNotConverged) {
      ++counters.consecutiveNonconvergentSolves;
      if (!handleNonconvergence()) return false;
    } else {
      counters.consecutiveNonconvergentSolves = 0;
    }
    if (r == kPassFailed) {
      writeFailureDump();
      closeDebugStream();
      QB_FATAL("(successfulSolution == false)!\n for now we  just exit the code for unsuccessful "
               "solution!\n");
    }
    QB_CHECK(r == kPassConverged, "a solve pass ended with the unknown code " +
                                      std::to_string(r) + "\n");
    patchStats.startSolveTimer();
    if (o.adaptivityMode == 1) {
      // A replay takes the recorded verdict; the record holds no orders to solve again with.
      AdaptivityLogFiles* record = adaptivityRecord(*this);
      if (!readPatchAdaptivityRecord(*this,
                                     record != nullptr ? record->adaptStream.get() : nullptr))
        QB_FATAL("Cannot read adaptivity instruction\n");
      resolveWithNewOrders = false;
    } else {
      if (o.errorAnalysis) {
        elementPreStageFlags[kPostSol] = 1;
        if (!computeStage(kPostSol, 2, true)) QB_FATAL("doneErrorAnalysis!\n");
      } else {
        for (const newMesh::CellH& cell : patchCells)
          cell.SetRefinementMark(newMesh::RefinementMark{0, 0.0});
      }
      hpAdaptPatch(*this, pass);
    }
    if (!resolveWithNewOrders) break;
    patchStats.measureSolveTimer();
  }
  // A patch that no order can fix is accepted as it is: the mesh would pitch it again unchanged.
  if (o.hpAdaptive && !accepted) ++counters.acceptedAboveTolerance;
  if (observer != nullptr && o.successfulSolution) observer->patchSolved(*this);
  console() << (o.successfulSolution ? 1 : 0);
  if (o.hasNonlinearPart) console() << '\t' << counters.lastIterationCount;
  console() << '\n';

  // 7. The output timer starts where the post-solution timer stops.
  patchStats.switchSolveToOutput();
  PhyConfig& run = currentRun();
  if (o.successfulSolution) {
    if (run.hasRTE)
      radiativeStep(radiativeTransferPatchSteps().writeSolutionOutput, "writeRTESolutionOutput")(
          *this, radiativeNormStream(run), true);
    for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
      element->printSubConfigFiles(0);
    if (run.printFlds4Cells.isActive())
      for (const std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase)
        if (cell != nullptr) cell->printFieldsForCells(run.printFlds4Cells);
  }
  AdaptivityLogFiles* record = adaptivityRecord(*this);
  if (o.adaptivityMode == 0 && record != nullptr && record->has_nepOutput &&
      o.successfulSolution) {
    QB_CHECK(record->patchStream && record->elementStream && record->nodeStream,
             "the adaptivity record has no patch, element or node stream\n");
    printPatchGeometry(*record->patchStream, *record->elementStream, *record->nodeStream,
                       console(), console(), false, false);
    record->patchStream->flush();
    record->elementStream->flush();
    record->nodeStream->flush();
  }
  if (o.successfulSolution && run.runOptions.rank >= 0 &&
      run.runOptions.rank < run.runOptions.numProcs)
    periodicOutputStep();
  if (o.successfulSolution && run.treePostProcessActive) walkElementTrees(*this);
  patchStats.measureOutput();
  finish(1);
  if (o.adaptivityMode == 0)
    writePatchAdaptivityRecord(*this, record != nullptr ? record->adaptStream.get() : nullptr);
  return o.successfulSolution;
}

bool PhyPatch::DoInitialGuess() {
  PhyPatchRunOptions& o = runOptions;
  if (!o.hasNonlinearPart || o.initialGuessMode == 0) return true;
  switch (o.initialGuessMode) {
  case 1:
    return computeStage(kInitialGuess, 2, true);
  case 2:
    if (o.hasInitialGuessData) o.initialGuessMode = 1;
    return computeStage(kInitialGuess, 2, true);
  case 3: {
    // Mode 3 runs the alternate settings first; an alternate mode 3 would repeat itself forever.
    if (o.initialGuessModeAlt == 3)
      QB_FATAL("initial-guess mode 3 cannot use 3 as its alternate mode (initialGuessMode 3, "
               "initialGuessModeAlt 3)\n");
    o.initialGuessMode = o.initialGuessModeAlt;
    o.initialGuessOption = o.initialGuessOptionAlt;
    if (!DoInitialGuess()) return false;
    // The pass gets its own solve record, so that its iterations are counted.
    patchStats.startSolve();
    if (solvePass() == kPassFailed) return false;
    for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
      element->transferTensorFieldBases();
    if (!setAfterElementPolyOrderSet()) QB_FATAL("setAfterElementPolyOrderSet() == false!\n");
    return true;
  }
  default:
    return true;
  }
}

int PhyPatch::solvePass() {
  PhyPatchRunOptions& o = runOptions;
  PhyConfig& run = currentRun();
  // 1.-2.
  patchStats.startIteration();
  const Eigen::Index n = patchDof.dof;
  if (o.hasLinearPart) {
    startSparsePatch(stiffness_lin, n);
    residual_lin.setZero(n);
  }
  if (o.hasNonlinearPart) {
    startSparsePatch(stiffness, n);
    residualScale.setZero(n);
    residual.setZero(n);
  }
  solutionUpdate.setZero(n);

  // 3.-4.
  if (!computeStage(kPreAssembly, 2, true)) return kPassFailed;
  if (run.fdCheck.fdVar > 0.0) runFiniteDifferenceCheck();
  prepareIntCellsForStage(kAssembly);

  // 5.
  if (o.hasLinearPart) {
    if (!computeStage(kAssembly, 0, false)) return kPassFailed;
    if (run.hasRTE) {
      const RadiativePatchSteps& steps = radiativeTransferPatchSteps();
      radiativeStep(steps.distributeSources, "distributeRTESources")(*this);
      if (!radiativeStep(steps.addPhaseFunctions, "addPhaseFunctionContribution")(*this))
        QB_FATAL("Could not compute phase function contribution to K, R\n");
    }
    if (!o.hasNonlinearPart) {
      patchStats.switchIterationPhase();
      const bool ok = solveLinear(false);
      if (ok) distributeUpdate(0, -1);
      patchStats.measureIteration();
      if (!ok) return kPassFailed;
      if (run.constrainedCorrection == 1 && constrainedCorrection() == kPassNotConverged)
        return kPassNotConverged;
      if (o.diffusionAdded || !run.addDiffusion || allElementsWithoutDiffusion())
        return kPassConverged;
      o.diffusionAdded = true;
      console() << "diffusion added " << addedDiffusion << '\n';
      return kPassRetry;
    }
  }

  // 6.-7.
  const int r = solveNonlinear();
  if (r == kPassConverged || r == kPassRetry || r == kPassNotConverged) return r;
  std::ostream& db = debugStream();
  db << "stiffness\n";
  writeSystemMatrix(db, stiffness);
  db << '\n' << "residual\n" << residual << '\n';
  db << "stiffness_lin\n";
  writeSystemMatrix(db, stiffness_lin);
  db << '\n';
  db << "residual_lin\n" << residual_lin << '\n';
  closeDebugStream();
  QB_FATAL("successful_nonlinear, we should handle the error and re-solve the patch, with debug "
           "flags;!n");
}

bool PhyPatch::handleNonconvergence() {
  PhyPatchRunOptions& o = runOptions;
  int type = nctAllowed;
  if (!o.allowNonconvergence) {
    type = nctUnallowed;
  } else {
    for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase) {
      // An element exactly at the smallest size may still be refined.
      if (o.minElementSize > element->geometrySize()) {
        type = nctUnacceptableESize;
        break;
      }
      for (int i = 0; i < element->numInteriorCells(); ++i) {
        const newMesh::CellH cell = element->interiorCellGeom(i);
        if (!cell.IsNull()) cell.SetRefinementMark(newMesh::RefinementMark{1, 0.0});
      }
    }
  }
  if (type == nctAllowed) {
    o.successfulSolution = false;
    finish(kFinishRejected);
    return false;
  }
  writeFailureDump();
  closeDebugStream();
  console() << "type of nonconvergent (types: nctUnallowed, nctUnacceptableLevel, "
               "nctUnacceptableESize, nctAllowed) is :"
            << type << '\n';
  QB_FATAL("nonconvergence physics patch\n");
}

void PhyPatch::finish(int reason) {
  PhyConfig& run = currentRun();
  // 1.-2.
  if (runOptions.adaptivityMode != 1) carryToNextFront(*this, reason);
  updateRunStatistics(*this, reason);
  // 3.-4. The elements keep no per-solve markers; physics cells outside every element are made
  // ready for the next patch.
  for (const newMesh::CellH& cell : patchCells) {
    PhyCell* pc = physicsCellOf(cell);
    if (pc != nullptr && pc->i2e.peb == nullptr) pc->resetForPatch();
  }
  // 5.
  residual_lin.resize(0);
  if (!run.hasRTE) {
    std::vector<newMesh::CellH>().swap(patchCells);
    releaseSystem(stiffness);
    releaseSystem(stiffness_lin);
    residual.resize(0);
    solutionUpdate.resize(0);
    residualScale.resize(0);
    deleteIntCells(*this, true);
    for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
      dropIntCellHandles(*element);
  } else {
    deleteIntCells(*this, false);
    phyElementsBase.clear();
    num_elementsBase = 0;
    std::vector<newMesh::CellH>().swap(patchCells);
    std::vector<newMesh::CellH>().swap(activeCells);
    std::vector<int>().swap(cellReadOrder);
  }
  unfinished = 0;
}

void PhyPatch::periodicOutputStep() {
  PhyConfig& run = currentRun();
  int& counter = patchRunCounters().periodicOutputCounter;
  const int period = run.metaRewriteInterval;
  // 0 is a multiple of every period, so the first call always rewrites.
  const bool due = period > 0 ? counter % period == 0 : counter == 0;
  if (due) run.writeSolvedExtent();
  ++counter;
  if (!runOptions.successfulSolution) return;
  if (run.hasRTE) writeCellOutputs(1);
  const SelectiveFieldsOutput* record = run.selectiveFieldsOutput.get();
  if (record != nullptr && record->cellPrint && !run.treePostProcessActive) writeCellOutputs(1);
  if (record != nullptr) writeCellOutputs(3);
}

void PhyPatch::writeCellOutputs(int kind) {
  PhyConfig& run = currentRun();
  if (kind == 1) {
    thread_local std::vector<std::ofstream*> streams;
    run.outputStreams.getOrOpen(std::vector<int>(), streams);
    if (run.hasRTE) {
      const auto write =
          radiativeStep(radiativeTransferPatchSteps().writeSolutionOutput, "writeRTESolutionOutput");
      QB_CHECK(!streams.empty() && streams.front() != nullptr,
               "the radiative-transfer solution output has no output stream\n");
      write(*this, *streams.front(), false);
    }
    const SelectiveFieldsOutput* record = run.selectiveFieldsOutput.get();
    if (record != nullptr && !record->cellPrint) return;
  }
  if (activeCells.empty()) return;
  const CellPhysicsOutputWriter writer = cellPhysicsOutputWriter();
  if (writer == nullptr) QB_FATAL("writing the physics output of a cell is not available\n");
  for (const newMesh::CellH& cell : activeCells)
    writer(std::vector<int>(), cell, 1, kind, -1, true);
}

}  // namespace qb
