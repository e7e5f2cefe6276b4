// The solver object, its factory and the stage driver shared by the three solvers; the
// time-continued iteration, which is nothing but the driver's own steps.
#include "linalg/laindirectsolver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "linalg/linearaffineoperator.h"

namespace qb {

namespace {

// Smallest positive normal double. eigenStageStep and buildRestartVector treat a norm or a factor
// below it as zero.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

} // namespace

// ---- base operations ----

LAIndirectMatrixSolve::~LAIndirectMatrixSolve() {
  while (!stage2Storage.empty()) releaseStage(stage2Storage.begin()->first);
  // The logs go after the records, because releasing a record still calls the settings'
  // releaseStage hook.
  stageShortLog.reset();
  stageLongLog.reset();
}

// Leaving the map empty means that iterateStage carries no field of an earlier stage over.
void LAIndirectMatrixSolve::setKeptFieldsOfPreviousStage(std::map<int, std::vector<int>>&) {}

// runLinearSystemStage calls this at every stage, so a solver of linear systems has to override
// it.
void LAIndirectMatrixSolve::setOutputFieldRequests(std::map<int, int>&, bool, bool, qb::la_adaptiveT) {
  QB_FATAL("Throw subclass must provide function\n");
}

void LAIndirectMatrixSolve::initFirstVector() { QB_FATAL("Subclass must provide function\n"); }

// iterateStage performs this many operator applications per stage: 1 for CONTINUE, GMRES and CG, 2
// for DCG and Bi_CGSTAB.
int LAIndirectMatrixSolve::getNumOperatorCallsPerIteration() {
  return numOperatorCallsPerIteration(matrixSolveType);
}

void LAIndirectMatrixSolve::getApplyRequest(int, int&, int&, int&, int&, bool&) {
  QB_FATAL("Subclass must provide the function\n");
}

void LAIndirectMatrixSolve::advanceStage(int, bool, bool) {
  QB_FATAL("Subclass must provide the function\n");
}

// With true, runLinearSystemStage asks for x and the residual at every stage. With false it does
// so at all stages only if compute_xr_AllStages is set, and otherwise restricts them to the ends
// of the cycle.
bool LAIndirectMatrixSolve::usesShortRecurrence() { return true; }

void LAIndirectMatrixSolve::writeSolverState(std::ostream&, bool) {}

void LAIndirectMatrixSolve::readSolverState(std::istream&, bool) {}

// True lets endStage release the other record. Under a short recurrence only the direct
// predecessor may still be stored beside the current stage, so another index is fatal. Stage 0
// does not come here, since endStage then keeps the current record alone.
bool LAIndirectMatrixSolve::checkPreviousStage(int otherK, StageStorage&) {
  if (current_k == 0) QB_FATAL("The function should not get here\n");
  if (otherK == current_k - 1) return true;
  QB_FATAL("(prev_k != (current_k - 1))\n");
}

// endStage asks this in an eigen cycle that goes on while a second record is stored, so a subclass
// that keeps its Krylov basis has to answer it.
bool LAIndirectMatrixSolve::checkNextStage(int, StageStorage&) {
  QB_FATAL("This part is not implemented. Not sure about the line (other_k != (current_k + 1)) "
           "whether it should be +1 or -1. This would be Lanczsos eigenvalue.\n");
}

// The result tells eigenStageStep whether the cycle ends here; true forces an eigenvalue analysis
// at this stage.
bool LAIndirectMatrixSolve::arnoldiStep(int, int) {
  QB_FATAL("Subclass must provide this function. See GMRES subclass.\n");
}

// ---- factory ----

std::unique_ptr<LAIndirectMatrixSolve> createLAIndirectMatrixSolve(MatrixSolverType type) {
  // DCG and Bi_CGSTAB have names but no solver here and give a null pointer, which the caller must
  // test.
  switch (type) {
  case mst_CONTINUE:
    return std::make_unique<LAIndirectMatrixSolve_CONTINUE>();
  case mst_GMRES:
    return std::make_unique<LAIndirectMatrixSolve_GMRES>();
  case mst_CG:
    return std::make_unique<LAIndirectMatrixSolve_CG>();
  default:
    return nullptr;
  }
}

// The solver comes back after its run, not ready to start one. It may have ended by the stop test
// instead of by convergence, and it still refers to the caller's settings.
std::unique_ptr<LAIndirectMatrixSolve> createAndSolveLAIndirectMatrixSolve(
    LAIndirectMatrixSolveConfig* config, LinearAffineOperator* affineOperator) {
  QB_CHECK(config != nullptr, "the iterative solver needs its settings");
  std::unique_ptr<LAIndirectMatrixSolve> solver =
      createLAIndirectMatrixSolve(config->matrixSolveType);
  if (!solver) {
    std::string name;
    getName(config->matrixSolveType, name);
    QB_FATAL("the iterative solver " + name + " is not available");
  }
  solver->solve(config, affineOperator);
  return solver;
}

// ---- stage records ----

void LAIndirectMatrixSolve::releaseStage(int J) {
  auto it = stage2Storage.find(J);
  if (it == stage2Storage.end()) return;
  // The hook needs the counters of the record, so it runs before the erase.
  if (config != nullptr)
    config->releaseStage(current_k, cumulative_k, cycle_No, it->second.k, it->second.cumulative_k,
                         it->second.cycle_No);
  // The next stages need buffers of the same lengths; a cycle's worth is kept.
  const std::size_t keep = config != nullptr ? 4 * (std::max(config->m, 1) + 2) : 0;
  // The cap follows the restart length: m = 30 allows 4 * (30 + 2) = 128 spare buffers. Without
  // settings the cap is 0 and the memory is simply freed.
  for (std::vector<double>& v : it->second.vectors)
    if (v.capacity() > 0 && spareVectors.size() < keep) spareVectors.push_back(std::move(v));
  // Forgotten together with the record, since it could otherwise refer to a buffer that was moved
  // to the spares or freed.
  knownSquaresOf = nullptr;
  stage2Storage.erase(it);
}

// Gives the slot capacity but leaves it empty, so that callers can still tell by empty() whether
// the operator filled it. A slot that has content or enough capacity is left alone.
void LAIndirectMatrixSolve::reserveVector(std::vector<double>& slot, std::size_t n) {
  if (!slot.empty() || slot.capacity() >= n) return;
  while (!spareVectors.empty()) {
    // Spares are taken from the back, and one that is too short is dropped for good. If none fits,
    // the slot stays as it was and whoever fills it allocates.
    std::vector<double> spare = std::move(spareVectors.back());
    spareVectors.pop_back();
    if (spare.capacity() >= n) {
      slot.swap(spare);
      // clear() keeps the capacity just gained and removes the old numbers.
      slot.clear();
      return;
    }
  }
}

// Content already in the slot is kept. Otherwise the slot gets its full length only if the
// operator promises to write every entry; for other operators it stays empty, with capacity at
// most.
void LAIndirectMatrixSolve::prepareOutput(std::vector<double>& slot, std::size_t n) {
  if (!slot.empty()) return;
  if (n > 0 && affineOperator->writesWholeOutputs()) prepareVector(slot, n);
  else reserveVector(slot, n);
}

// Sets the length to n without promising zeros: a recycled buffer may still hold the numbers of a
// released stage, so the caller must overwrite every entry.
void LAIndirectMatrixSolve::prepareVector(std::vector<double>& slot, std::size_t n) {
  if (slot.capacity() < n) {
    while (!spareVectors.empty()) {
      std::vector<double> spare = std::move(spareVectors.back());
      spareVectors.pop_back();
      if (spare.capacity() >= n) {
        slot.swap(spare);
        break;
      }
    }
  }
  // A buffer of a released stage has its length already: no fill.
  slot.resize(n);
}

// A file stem of "none" switches that output off.
bool LAIndirectMatrixSolve::stageVectorsWritten() const {
  return config->linSystemRestoreFileStem != "none" || config->stageLongFileStem != "none";
}

bool LAIndirectMatrixSolve::stageMeasuresWritten() const {
  return stageVectorsWritten() || config->stageShortFileStem != "none";
}

bool LAIndirectMatrixSolve::measuresReadSolution() const {
  const LAIndirectMatrixSolveConfig& c = *config;
  const bool normalisedByX = c.residualVectorNorm_normalizationField == lao_x ||
                             c.residualTensorFieldNorm_normalizationField == lao_x ||
                             c.error_wrt_exact_VectorNorm_normalizationField == lao_x ||
                             c.error_wrt_exact_TensorFieldNorm_normalizationField == lao_x;
  // The measures of x go to the files that hold the vector measures.
  return normalisedByX || (c.compute_error_wrt_exact != 0 && stageVectorsWritten());
}

// The value 1 of compute_error_wrt_exact asks for x by itself. Another nonzero value, such as the
// default 2, counts only when vector files are written, which the first test already covers.
bool LAIndirectMatrixSolve::solutionReadAtEveryStage() const {
  const LAIndirectMatrixSolveConfig& c = *config;
  return stageVectorsWritten() || measuresReadSolution() || c.compute_error_wrt_exact == 1 ||
         !c.leanTransfer || c.la_adaptiveT == lad_AdaptiveAllStages;
}

// The indices are collected first because releaseStage erases from the map that is being walked.
void LAIndirectMatrixSolve::releaseStagesExcept(int keep) {
  std::vector<int> drop;
  for (const auto& entry : stage2Storage)
    if (entry.first != keep) drop.push_back(entry.first);
  for (int J : drop) releaseStage(J);
}

// One row more than columns: column j of an Arnoldi basis has entries down to row j + 1, so m = 3
// needs a 4 by 3 matrix.
void LAIndirectMatrixSolve::resetHessenberg() {
  const int m = config->m;
  H.resize(m + 1, m);
  H = 0.0;
}

// The two products have separate switches, so the weights can be used for one and not for the
// other; w is ignored when its switch is off.
double LAIndirectMatrixSolve::vecVecProduct(const std::vector<double>& a,
                                            const std::vector<double>& b,
                                            const std::vector<double>& w) const {
  return config->useWeights_vec_vecInnerProduct ? weightedInnerProduct(a, b, w)
                                                : krylovInnerProduct(a, b);
}

double LAIndirectMatrixSolve::vecAvecProduct(const std::vector<double>& a,
                                             const std::vector<double>& b,
                                             const std::vector<double>& w) const {
  return config->useWeights_vec_AvecInnerProduct ? weightedInnerProduct(a, b, w)
                                                 : krylovInnerProduct(a, b);
}

// ---- driver ----

void LAIndirectMatrixSolve::setUp(LAIndirectMatrixSolveConfig* configIn,
                                  LinearAffineOperator* affineOperatorIn) {
  QB_CHECK(configIn != nullptr && affineOperatorIn != nullptr,
           "the iterative solver needs its settings and an operator");
  // The solver keeps using these objects after this call. Its destructor still calls
  // config->releaseStage for the remaining records, so the settings must outlive the solver.
  config = configIn;
  affineOperator = affineOperatorIn;
  // The Hessenberg matrix has m columns and a cycle restarts only for m > 1, so with a smaller m
  // the Krylov stages would run past it.
  if ((matrixSolveType == mst_GMRES || config->laaType == laa_eigenA) && config->m < 2)
    QB_FATAL("GMRES and the Arnoldi eigen analysis need a restart length m of at least 2; m = " +
             std::to_string(config->m));
  // Restoring comes last, once both pointers are set and m has passed its test.
  if (config->doRestore) restoreState();
}

// Runs stages until one converges or endStage raises stop. A stopped run skips the final step
// below, since it has no converged solution.
void LAIndirectMatrixSolve::solve(LAIndirectMatrixSolveConfig* configIn,
                                  LinearAffineOperator* affineOperatorIn) {
  setUp(configIn, affineOperatorIn);
  bool stop = false;
  while (!converged && !stop) runStage(-1.0, stop);
  // If the state is already converged when the loop is reached, no stage runs and only this step
  // is done, provided it is still outstanding.
  if (converged && !postprocessedFinished) {
    std::vector<double> x;
    // On convergence endStage keeps the current record alone, so the first entry is the converged
    // stage. With no record stored, x is handed over empty.
    if (!stage2Storage.empty()) x = stage2Storage.begin()->second.vectors[lao_x];
    affineOperator->setUpInstantSolutions(config, x, current_k, cumulative_k, cycle_No);
    // Set before writeState so that the state is written with the step marked as done.
    postprocessedFinished = true;
    writeState();
  }
}

// Returns whether the run has converged; stop is a separate signal to end without convergence.
bool LAIndirectMatrixSolve::runStage(double providedSlabMaxTimeIn, bool& stop) {
  stop = false;
  QB_CHECK(config != nullptr && affineOperator != nullptr,
           "a stage is run before the solver was set up");
  // A converged run stays converged: no further stage runs.
  if (converged) return true;
  switch (config->laaType) {
  case laa_Axb:
  case laa_AxbEigenA:
    return runLinearSystemStage(providedSlabMaxTimeIn, stop);
  case laa_eigenA:
    return runEigenStage(stop);
  default: {
    std::string name = "(unknown)";
    // getName is itself fatal for an unknown value, so the range is tested first and "(unknown)"
    // is printed instead.
    if (config->laaType >= 0 && config->laaType < laaT_SIZE) getName(config->laaType, name);
    console() << "las_config->laaType\t" << name << std::endl;
    QB_FATAL("Invalid las_config->laaType\n");
  }
  }
}

bool LAIndirectMatrixSolve::runLinearSystemStage(double providedSlabMaxTimeIn, bool& stop) {
  stop = false;
  providedSlabMaxTime = providedSlabMaxTimeIn;
  const int m = config->m;
  beginStage();
  // Without the first branch, a cycle with m = 30 asks for the residual at stage 0, for neither at
  // stages 1 to 29 and for x at stage 30. That x starts the next cycle, whose stage 0 then
  // measures the residual.
  if (config->compute_xr_AllStages || usesShortRecurrence()) {
    compute_x = compute_res = true;
  } else if (current_k == 0) {
    compute_x = false;
    compute_res = true;
  } else if (current_k == m) {
    compute_x = true;
    compute_res = false;
  } else {
    compute_x = compute_res = false;
  }
  // Stage 0 forms the residual of the starting x; the later stages extend what it set up.
  if (current_k == 0) startCycle();
  else iterateStage();
  if (compute_res) converged = checkResidualConvergence();
  if (converged) completeStageSolution();
  computeErrorWrtExact();
  StageStorage& rec = stage2Storage[current_k];
  if (config->laaType == laa_AxbEigenA && config->computeEigenVectors)
    affineOperator->writeInstantMetaFiles(current_k, cumulative_k, rec.eigenVectors, converged);
  std::map<int, int> requests;
  setOutputFieldRequests(requests, config->compute_xr_AllStages, config->leanTransfer,
                         config->la_adaptiveT);
  if (converged) {
    // At convergence these entries replace whatever the subclass requested under the same keys.
    requests[lao_x] = 0;
    requests[lao_p] = 1;
  }
  affineOperator->checkSolutionAvailability(requests, stage2Storage[current_k], converged);

  // At stage 0 the last record of the previous cycle has handed over its x and can go. At stage m
  // the earlier records are spent, and record m must survive because startCycle reads x from it.
  endStage(m, false, current_k == 0 || current_k == m || converged, stop);
  return converged;
}

// Must run before anything else in a stage: it announces the counters to the operator and creates
// the record if it is not stored yet.
void LAIndirectMatrixSolve::beginStage() {
  affineOperator->setUp(current_k, cumulative_k, cycle_No, config);
  StageStorage& rec = stage2Storage[current_k];
  rec.k = current_k;
  rec.cumulative_k = cumulative_k;
  rec.cycle_No = cycle_No;
  knownSquaresOf = nullptr;
  openStageLogs();
}

// The order matters: release old records, write the logs under the finished stage's counters,
// advance the counters, then save the state, so that the saved state points to the next stage.
void LAIndirectMatrixSolve::endStage(int m, bool eigen, bool keepCurrentOnly, bool& stop) {
  if (keepCurrentOnly) {
    releaseStagesExcept(current_k);
  } else {
    std::vector<int> drop;
    for (auto& entry : stage2Storage) {
      if (entry.first == current_k) continue;
      const bool done = eigen ? checkNextStage(entry.first, entry.second)
                              : checkPreviousStage(entry.first, entry.second);
      if (done) drop.push_back(entry.first);
    }
    for (int J : drop) releaseStage(J);
  }
  flushLogs(stage2Storage[current_k]);
  // The terminate test below is about the stage just finished, so its number is kept before the
  // counters move on. The default -1 matches no stage.
  const int c = cumulative_k;
  if (!converged) {
    StageStorage& last = stage2Storage[current_k];
    ++cumulative_k;
    ++current_k;
    // A linear-system cycle has the stages 0..m, an eigen cycle 0..m-1.
    const int cycleLength = eigen ? m : m + 1;
    // With m = 3 a linear-system cycle restarts after stage 3, as 4 % 4 == 0, and an eigen cycle
    // after stage 2, as 3 % 3 == 0. cumulative_k keeps counting across cycles. With m of 1 or less
    // there is no restart and current_k keeps growing.
    if (m > 1 && current_k % cycleLength == 0) {
      ++cycle_No;
      current_k = 0;
      // Set before startNewCycle, which receives a pointer to m and so can change it; startCycle
      // needs the index under which the last record was really stored.
      config->previousCycleLastK = m;
      affineOperator->startNewCycle(&config->m, config->mAsRead, last);
    }
  }
  writeState();
  if (c == config->k_cumulative_4TerminateTest) stop = true;
}

void LAIndirectMatrixSolve::startCycle() {
  int otherK = -1, otherCum = -1;
  bool prepared = true;
  StageStorage& q = stage2Storage[0];
  std::vector<double>& x = q.vectors[lao_x];
  // In the first cycle an x that is already present is passed to the operator; otherwise the
  // operator supplies the guess.
  if (cycle_No < 1) {
    if (x.empty()) affineOperator->getInitialGuess(x);
    else affineOperator->setInitialGuess(x);
  } else {
    otherK = config->previousCycleLastK;
    auto other = stage2Storage.find(otherK);
    QB_CHECK(other != stage2Storage.end(),
             "the last stage " + std::to_string(otherK) + " of the previous cycle is not stored");
    otherCum = other->second.cumulative_k;
    // With adaptivity x comes through prepareApply. If that returns false, the request is repeated
    // after the operator call with its last argument set to true.
    if (config->la_adaptiveT != lad_noAdaptive) {
      prepared = affineOperator->prepareApply(0, otherK, otherCum, {lao_x}, q, true, false);
    } else {
      // Copied, not moved: the old record stays whole until endStage releases it.
      reserveVector(x, other->second.vectors[lao_x].size());
      x = other->second.vectors[lao_x];
    }
  }
  // The time-continued iteration may receive the next iterate instead of the residual.
  const std::size_t size = x.size();
  // For CONTINUE the residual slot is deliberately left empty, because emptiness after the call is
  // the sign that the operator delivered xNew instead.
  if (matrixSolveType == mst_CONTINUE) reserveVector(q.vectors[lao_Resx], size);
  else prepareOutput(q.vectors[lao_Resx], size);
  const bool timeContinued = (matrixSolveType == mst_CONTINUE);
  std::vector<double> xNew;
  // The stage that supplies x is the last stage of the previous cycle: (otherK, otherCum).
  affineOperator->SolveLinearAffineOperator(
      config, current_k, cumulative_k, cycle_No, otherK, otherCum, otherK, 0, x, lao_x, lao_Resx,
      lao_none, providedSlabMaxTime, q.vectors[lao_Resx], q.vectors[lao_none],
      q.innerProductWeights, q.termPoss, timeContinued, xNew);
  if (!prepared) affineOperator->prepareApply(0, otherK, otherCum, {lao_x}, q, true, true);
  if (q.ndof == 0) q.ndof = static_cast<int>(q.vectors[lao_Resx].size());
  // An x that is still empty stands for a zero start. Its length is known only now, from the
  // residual.
  if (x.empty()) x.assign(q.ndof, 0.0);
  if (matrixSolveType == mst_CONTINUE) {
    if (q.vectors[lao_Resx].empty()) {
      QB_CHECK(xNew.size() == x.size(), "the next iterate and x differ in length");
      // The step between iterates serves as the residual: x = 2 and xNew = 2.5 give 0.5. This must
      // come before x is overwritten below.
      addScaledVector(xNew, x, -1.0, q.vectors[lao_Resx]);
    }
    x = xNew;
  }
  // Runs last, when x and the residual of stage 0 have their final values.
  initFirstVector();
}

void LAIndirectMatrixSolve::iterateStage() {
  const int n = getNumOperatorCallsPerIteration();
  // Starts from the member compNo and not from 0, so a stage can be resumed between two of its
  // applications.
  for (; compNo < n; ++compNo) {
    int inputStage = 0, inputType = lao_none, out1Type = lao_none, out2Type = lao_none;
    bool timeContinued = false;
    getApplyRequest(compNo, inputStage, inputType, out1Type, out2Type, timeContinued);
    // The types index the vectors of a record, so a bad one, such as lao_unspecified with -1, is
    // stopped before it is used.
    QB_CHECK(inputType >= 0 && inputType < kNumLAOutputFields && out1Type >= 0 &&
                 out1Type < kNumLAOutputFields && out2Type >= 0 && out2Type < kNumLAOutputFields,
             "an operator request names a field type outside 0..15");
    StageStorage& rec = stage2Storage[current_k];
    auto srcIt = stage2Storage.find(inputStage);
    QB_CHECK(srcIt != stage2Storage.end(),
             "the input stage " + std::to_string(inputStage) + " is not stored");
    StageStorage& src = srcIt->second;
    // Requested outputs only: an operator need not fill the "none" field. The time-continued
    // iteration may receive the next iterate instead of the residual.
    const std::size_t size = src.vectors[inputType].size();
    for (int type : {out1Type, out2Type}) {
      if (type == lao_none) continue;
      if (timeContinued) reserveVector(rec.vectors[type], size);
      else prepareOutput(rec.vectors[type], size);
    }
    std::vector<double> xNew;
    affineOperator->SolveLinearAffineOperator(
        config, current_k, cumulative_k, cycle_No, current_k - 1, cumulative_k - 1, inputStage,
        compNo, src.vectors[inputType], inputType, out1Type, out2Type, providedSlabMaxTime,
        rec.vectors[out1Type], rec.vectors[out2Type], rec.innerProductWeights, rec.termPoss,
        timeContinued, xNew);
    if (out1Type != lao_none) rec.ndof = static_cast<int>(rec.vectors[out1Type].size());
    if (timeContinued) {
      if (out1Type != lao_none && rec.vectors[out1Type].empty()) {
        QB_CHECK(xNew.size() == src.vectors[inputType].size(),
                 "the next iterate and its input differ in length");
        // At stage 3 the input is x of stage 2 and the residual becomes x3 - x2. The input belongs
        // to the previous record and stays unchanged, while x3 goes into the current one.
        addScaledVector(xNew, src.vectors[inputType], -1.0, rec.vectors[out1Type]);
      }
      rec.vectors[inputType] = xNew;
    } else if (compNo == 0 && config->la_adaptiveT == lad_AdaptiveAllStages) {
      // Done once per stage, after the first application and before advanceStage: the subclass
      // names the stored fields it still needs, and the operator gets them for the current stage.
      std::map<int, std::vector<int>> kept;
      setKeptFieldsOfPreviousStage(kept);
      for (auto& entry : kept) {
        StageStorage& other = stage2Storage[entry.first];
        affineOperator->prepareApply(current_k, entry.first, other.cumulative_k, entry.second,
                                     other, false, true);
      }
    }
    advanceStage(compNo, compute_x, compute_res);
    // Between two applications the logs and the state are saved here; after the last one endStage
    // does it, with the counters advanced.
    if (compNo + 1 < n) {
      flushLogs(rec);
      writeState();
      if (cumulative_k == config->k_cumulative_4TerminateTest &&
          compNo == config->compNo_finished_4Terminate)
        std::exit(0);
    }
  }
  // Without the reset the loop of the next stage would find compNo == n and apply nothing.
  compNo = 0;
}

bool LAIndirectMatrixSolve::runEigenStage(bool& stop) {
  stop = false;
  const int m = config->m;
  beginStage();
  // A stage that analysed no eigenvalues cannot count as converged.
  converged = eigenStageStep() ? checkEigenvalueConvergence() : false;
  StageStorage& rec = stage2Storage[current_k];
  if (config->computeEigenVectors) {
    affineOperator->writeInstantMetaFiles(current_k, cumulative_k, rec.eigenVectors, converged);
    affineOperator->checkSolutionAvailability(std::map<int, int>(), rec, converged);
  }
  // The last stage of an eigen cycle is m - 1. Its record is kept because buildRestartVector takes
  // the Ritz vectors from it.
  endStage(m, true, m == current_k + 1 || converged, stop);
  return converged;
}

// One Arnoldi step: applies the operator to the basis vector of this stage and extends H. Returns
// true only if the eigenvalues of H were analysed.
bool LAIndirectMatrixSolve::eigenStageStep() {
  compNo = 0;
  const int m = config->m;
  StageStorage& rec = stage2Storage[current_k];
  std::vector<double>& x = rec.vectors[lao_x];
  std::vector<double>& Ap = rec.vectors[lao_Ap];
  if (current_k == 0) {
    if (cumulative_k > 0) {
      buildRestartVector(x);
      // The last cycle's stages have given their Ritz vectors; they are not part of the new
      // Krylov basis and would otherwise linger under the indices the new cycle reuses.
      releaseStagesExcept(0);
    }
    H.resize(m + 1, m);
    // The entries of H belong to one basis, so a new cycle starts from zero.
    H = 0.0;
  }
  prepareOutput(Ap, x.size());
  std::vector<double> xNew;
  affineOperator->SolveLinearAffineOperator(
      config, current_k, cumulative_k, cycle_No, current_k, current_k, current_k, 0, x, lao_x,
      lao_none, lao_Ap, providedSlabMaxTime, rec.vectors[lao_none], Ap, rec.innerProductWeights,
      rec.termPoss, false, xNew);
  rec.ndof = static_cast<int>(Ap.size());
  if (static_cast<int>(x.size()) != rec.ndof) {
    console() << "xVal\n";
    for (double v : x) console() << v << '\t';
    console() << "\nxVal->size()\n" << x.size() << "\nstage2Storage[" << current_k
              << "].ndof = " << rec.ndof << std::endl;
    QB_FATAL("xVal does not have the right size. For cumulative_k = 0, initial x is not set.\n");
  }
  if (current_k == 0) {
    const double nx = std::sqrt(squaredNorm(x));
    if (nx < kSmallestNormal) {
      console() << "l2Norm_x\t" << nx << std::endl;
      QB_FATAL("For cumulative_k = 0, initial x is not set. This results in a norm equation to "
               "zero.\n");
    }
    // x is normalised after the application, and Ap gets the same factor because A is linear,
    // which saves a second application. For x = (3, 4) the norm is 5, so x becomes (0.6, 0.8) and
    // Ap is divided by 5. A norm within 1e-8 of 1 is left alone.
    if (std::fabs(nx - 1.0) > 1e-8) {
      scaleVector(x, 1.0 / nx);
      scaleVector(Ap, 1.0 / nx);
    }
  }
  const bool stopCycle = arnoldiStep(lao_x, lao_Ap);
  // In the middle of a cycle the analysis is skipped unless it is wanted at all stages.
  if (!stopCycle && !config->compute_xr_AllStages) return false;
  // The last argument is the number of Arnoldi steps done so far: 1 at stage 0, 5 at stage 4.
  analyseHessenbergEigenvalues(lao_x, stopCycle, current_k + 1);
  return true;
}

// Starts a new eigen cycle from a weighted sum of the real parts of the last Ritz vectors. Factors
// 1 and 0.5 give Re v0 + 0.5 Re v1. The sum is not normalised here; eigenStageStep does that.
void LAIndirectMatrixSolve::buildRestartVector(std::vector<double>& x) {
  const int m = config->m;
  auto lastIt = stage2Storage.find(m - 1);
  QB_CHECK(lastIt != stage2Storage.end(),
           "the last stage of the previous eigen cycle is not stored");
  const StageStorage& last = lastIt->second;
  const std::vector<double>& factors = config->eigenValuePos2Factor4NextStartingPoint.vals;
  // The shortest of the three limits counts, so surplus factors are ignored. No factors or no Ritz
  // vectors is fatal, as there would be nothing to start from.
  const int c = std::min({static_cast<int>(factors.size()), m,
                          static_cast<int>(last.eigenVectors.size())});
  if (c == 0) QB_FATAL("sz == 0");
  const ComplexArray1& first = last.eigenVectors[0];
  x.assign(first.extent(0), 0.0);
  for (int i = 0; i < c; ++i) {
    const double f = factors[i];
    if (std::fabs(f) < kSmallestNormal) continue;
    const ComplexArray1& v = last.eigenVectors[i];
    QB_CHECK(v.extent(0) == first.extent(0), "Ritz vectors of one stage differ in length");
    // x counts from 0 while the Ritz vector has its own lower bound, hence the shift.
    for (int j = 0; j < v.extent(0); ++j) x[j] += f * v(v.lbound(0) + j).real();
  }
}

// ---- time-continued iteration ----

void LAIndirectMatrixSolve_CONTINUE::setKeptFieldsOfPreviousStage(std::map<int, std::vector<int>>&) {
  // iterateStage asks for kept fields only when the application is not time-continued, and
  // getApplyRequest below sets that flag for this solver.
  QB_FATAL("Should not get here\n");
}

void LAIndirectMatrixSolve_CONTINUE::setOutputFieldRequests(std::map<int, int>& requests, bool,
                                                            bool, qb::la_adaptiveT) {
  requests[lao_x] = 0;
}

// One application per stage: the x of the previous stage goes in. With timeContinued set, the
// operator may return the next iterate, from which iterateStage forms the residual.
void LAIndirectMatrixSolve_CONTINUE::getApplyRequest(int compNoIn, int& inputStage,
                                                     int& inputType, int& out1Type, int& out2Type,
                                                     bool& timeContinued) {
  if (compNoIn > 0)
    QB_FATAL("Derived class must provide compNo because this function is only for first compNo "
             "and is only going to work for CG and GMRES\n");
  inputStage = current_k - 1;
  inputType = lao_x;
  out1Type = lao_Resx;
  out2Type = lao_none;
  timeContinued = true;
}

}  // namespace qb
