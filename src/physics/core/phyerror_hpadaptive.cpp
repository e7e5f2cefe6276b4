/*
 * Chooses the polynomial order of each physics from its error estimates and decides whether a
 * patch's solution is accepted. A patch first gets its orders from the records on its inflow cells
 * or from the configuration; after a solve, hpAdaptPatch sets error bounds, estimates regularity,
 * checks the errors and, if they are too large, tries new orders for another solve. The shared
 * state is the element's error record: for each physics, one queue of computations per adaptive
 * term-field, with the current computation in front and older ones behind it. carryToNextFront
 * then copies that record to mesh cells, where the next patches read it. The last functions write
 * the marks and verdict to a text log and replay them from it.
 */
#include "physics/core/phyerror_hpadaptive.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iostream>
#include <limits>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "stats/phystatistics.h"

namespace qb {

namespace {

// Start value for a minimum over orders: the first real estimate replaces it.
constexpr int kUnbounded = 2147483647;
// Values of the mode argument of carryToNextFront. With 0 the cells get their marks but no error
// records; with 2 nothing is written at all.
constexpr int kFinishSetUpFailed = 0;
constexpr int kFinishRejected = 2;

PhyConfig& currentRun() {
  QB_CHECK(phyConf != nullptr, "hp-adaptivity without a run configuration\n");
  return *phyConf;
}

bool pAdaptive() { return currentRun().hp_adaptiveElementOrders; }

std::string physicsName(const PhyPhysics& physics) {
  return "physics " + std::to_string(physics.phyLocInElement) + " (sub-configuration " +
         std::to_string(physics.subConfigIndex) + ")";
}

// The element's record holds one term per physics once its orders are set.
void requireTermsPerPhysics(const PhyElementBase& element) {
  QB_CHECK(element.elementError.physics_errorTerms.size() == element.physics.size(),
           "the error record of element " + std::to_string(element.locInPatch) + " holds " +
               std::to_string(element.elementError.physics_errorTerms.size()) +
               " physics terms for " + std::to_string(element.physics.size()) + " physics\n");
}

// The returned reference is to the computation now in front. After decideOrders has pushed a
// trial, that is the trial and no longer the solved computation.
femError_computation& frontOf(std::deque<femError_computation>& queue) {
  QB_CHECK(!queue.empty(), "an adaptive error term without a computation\n");
  return queue.front();
}

// Drops the oldest computations from the back. With four entries, a maxLength of 2 drops two of
// them; a maxLength of 0 or below still keeps one.
void cutQueue(std::deque<femError_computation>& queue, int maxLength) {
  // The front computation is the one the next decision reads: it always stays.
  const std::size_t keep = static_cast<std::size_t>(std::max(maxLength, 1));
  while (queue.size() > keep) queue.pop_back();
}

void setMarks(const PhyElementBase& element, const newMesh::RefinementMark& mark) {
  for (int i = 0; i < element.numInteriorCells(); ++i) {
    const newMesh::CellH cell = element.interiorCellGeom(i);
    if (!cell.IsNull()) cell.SetRefinementMark(mark);
  }
}

// A typed read of the record: a number that does not read stops with the typed-read message.
template <typename T>
T readNumber(std::istream& in, const char* kind) {
  // The failure check stands here because skipLabel has none: a record that breaks off at a label
  // is noticed at the next number.
  T value{};
  if (!(in >> value)) QB_FATAL(std::string("invalid file format for reading ") + kind + "\n");
  return value;
}

// Takes one word up to white space and does not compare it with the expected label, so the reader
// relies on the position of words alone.
void skipLabel(std::istream& in) {
  std::string label;
  in >> label;
}

}  // namespace

// A sub-configuration without post-solution settings gives a shared default object, so callers can
// hold the reference and need no null check.
const PhyPostSolutionConfig& postSolutionOfPhysics(const PhyPhysics& physics) {
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  if (sub.psOps) return *sub.psOps;
  static const PhyPostSolutionConfig kNoTerms;
  return kNoTerms;
}

// ---- bounds, regularity, check ----

void updateErrorBounds(femError_physicsTerm& X, const std::vector<PhyOrderIndicator>& values,
                       const PhyHpAdaptivityOptions& options) {
  // values must follow the numbering of the queues, one entry per adaptive term-field: entry k is
  // stored in queue k without any other key. Only the count is checked.
  const std::size_t n = X.error_errorTerms.size();
  if (values.size() != n) QB_FATAL("mismatched size");
  X.E_lower.resize(n, 0.0);
  X.E_upper.resize(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    femError_computation& F = frontOf(X.error_errorTerms[k]);
    F.e = values[k].value;
    // A positive maker is a factor on the tolerance: E = 1e-3 with 0.5 gives 5e-4. Zero or a
    // negative maker is stored as it is, and decideOrders later reads a negative bound as a
    // relative element size.
    X.E_lower[k] = F.E_lowerMaker > 0.0 ? F.E * F.E_lowerMaker : F.E_lowerMaker;
    // A maker that is not positive gives, with its sign turned, the base of a model power: the
    // tolerance is scaled by the error model's growth at order X.p for that size ratio.
    X.E_upper[k] = F.E_upperMaker > 0.0
                       ? F.E * F.E_upperMaker
                       : F.E * errorModelPower(-F.E_upperMaker, F.modelExponent(X.p));
    // Fits the model constant to this solve, so that C times the power of hSize gives back e. X.p
    // must still be the order the solution was computed with, so this has to come before
    // applyOrders.
    if (options.usesLocalEstimatePoly)
      F.C = F.e / errorModelPower(F.hSize, F.modelExponent(X.p));
    if (options.regularity_check == reg_Krivodonova_indicator && values[k].flag == 1 &&
        !values[k].normalizer.isEmpty()) {
      // Assigns into the tensor already held where there is one, so that repeated solves do not
      // allocate a new object.
      if (F.e_tNorm)
        *F.e_tNorm = values[k].normalizer;
      else
        F.e_tNorm = std::make_unique<vTensor<double>>(values[k].normalizer);
    }
  }
}

void updateErrorBounds(femError_physicsTerm& X, PhyPhysics& physics,
                       std::vector<PhyOrderIndicator>& scratch) {
  const PhyPostSolutionConfig& ops = postSolutionOfPhysics(physics);
  // No value ever reaches an adaptive derived term: its check would always pass.
  for (std::size_t i = 0; i < ops.errorVarDerived.size(); ++i)
    for (std::size_t f = 0; f < ops.errorVarDerived[i].size(); ++f)
      if (ops.errorVarDerived[i][f].eT == oe_Adap)
        QB_FATAL("the adaptive derived term " + std::to_string(i) + ", field " +
                 std::to_string(f) + " of " + physicsName(physics) +
                 " has no error value: only integral terms can be adaptive\n");
  // scratch belongs to the caller and is only a buffer. Clearing it keeps its capacity, and stale
  // entries would break the size check in the other overload.
  scratch.clear();
  physics.collectOrderIndicators(scratch);
  updateErrorBounds(X, scratch, ops.hpConfig);
}

// Has to run after updateErrorBounds on every element, because it reads the error tensors and
// constants stored there, and before decideOrders, which uses the s written here as an upper limit
// for the order.
void computeRegularity(PhyPatch& patch) {
  PhyConfig& run = currentRun();
  // 1. Patch norms of the sub-configurations that normalise over the patch (most runs have none:
  // then nothing is sized).
  std::vector<std::vector<double>> patchNorms;
  // Tells a norm that was computed from the -1.0 placeholder in patchNorms, which must not reach
  // an element.
  std::vector<std::vector<bool>> hasPatchNorm;
  for (std::size_t sc = 0; sc < run.subConf.size(); ++sc) {
    if (!run.subConf[sc] || !run.subConf[sc]->psOps) continue;
    const PhyPostSolutionConfig& ops = *run.subConf[sc]->psOps;
    if (ops.hpConfig.normalizationLevel != patchLT ||
        ops.hpConfig.regularity_check != reg_Krivodonova_indicator)
      continue;
    if (patchNorms.empty()) {
      patchNorms.resize(run.subConf.size());
      hasPatchNorm.resize(run.subConf.size());
    }
    const std::size_t numTerms = ops.adaptiveNormTypes.size();
    patchNorms[sc].assign(numTerms, -1.0);
    hasPatchNorm[sc].assign(numTerms, false);
    for (std::size_t k = 0; k < numTerms; ++k) {
      if (ops.adaptiveNormTypes[k] == mo_None) continue;
      vTensor<double> sum;
      int count = 0;
      for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase) {
        for (std::size_t i = 0; i < element->physics.size(); ++i) {
          if (element->physics[i]->subConfigIndex != static_cast<int>(sc)) continue;
          // An element with a short record is passed over while summing; requireTermsPerPhysics
          // stops on it in the loop over elements below.
          if (i >= element->elementError.physics_errorTerms.size()) continue;
          auto& queues = element->elementError.physics_errorTerms[i].error_errorTerms;
          if (k >= queues.size() || queues[k].empty() || !queues[k].front().e_tNorm) continue;
          const vTensor<double>& tensor = *queues[k].front().e_tNorm;
          // The first tensor is copied and not added, so that sum takes its components from real
          // data before += is used.
          if (count == 0)
            sum = tensor;
          else
            sum += tensor;
          ++count;
        }
      }
      if (count == 0) {
        console() << "warning: patch either does not have of the given physics type in it "
                     "(possible not a bug) or there is bug in the function - can comment this "
                     "line in future (V.M.)\n";
        continue;
      }
      // This is the norm of the summed tensors over their count, not the mean of their norms, so
      // opposite signs cancel. One-component tensors 3 and -1 under an absolute-value norm give
      // |2| / 2 = 1, where the mean of norms would be 2.
      patchNorms[sc][k] = scalarNorm(sum, ops.adaptiveNormTypes[k]) / count;
      hasPatchNorm[sc][k] = true;
    }
  }
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase) {
    requireTermsPerPhysics(*element);
    for (std::size_t i = 0; i < element->physics.size(); ++i) {
      PhyPhysics& physics = *element->physics[i];
      femError_physicsTerm& X = element->elementError.physics_errorTerms[i];
      const PhyPostSolutionConfig& ops = postSolutionOfPhysics(physics);
      const PhyHpAdaptivityOptions& hp = ops.hpConfig;
      const std::size_t sc = static_cast<std::size_t>(physics.subConfigIndex);
      // 2. Element norms.
      for (std::size_t k = 0; k < X.error_errorTerms.size(); ++k) {
        if (k >= ops.adaptiveNormTypes.size() || ops.adaptiveNormTypes[k] == mo_None) continue;
        femError_computation& F = frontOf(X.error_errorTerms[k]);
        if (hp.normalizationLevel != patchLT) {
          // Without an error tensor there is nothing to norm: e_Norm keeps its value.
          if (F.e_tNorm) F.e_Norm = scalarNorm(*F.e_tNorm, ops.adaptiveNormTypes[k]);
        } else if (sc < hasPatchNorm.size() && k < hasPatchNorm[sc].size() &&
                   hasPatchNorm[sc][k]) {
          // A term without a patch norm, for instance because no element held a tensor, keeps the
          // e_Norm it had.
          F.e_Norm = patchNorms[sc][k];
        }
      }
      // 3. Regularity.
      int sMin = kUnbounded;
      bool estimated = false;
      for (std::deque<femError_computation>& queue : X.error_errorTerms) {
        femError_computation& F = frontOf(queue);
        // The constant the estimate compares with comes from the previous computation, at index 1.
        // A queue with only the current computation has no such entry and uses the inflow value
        // instead.
        const double x = queue.size() == 1 ? F.effective_inflow_C : queue[1].C;
        const int g = F.regularityEstimate(hp.regularity_check, x, X.pMin);
        // -1 means that this term gives no estimate; it must not enter the minimum, where it would
        // win over every real order.
        if (g != -1) {
          sMin = std::min(sMin, g);
          estimated = true;
        }
      }
      // The physics' own limit, where a negative value means it has none. It counts even without
      // any estimate. Estimates 4 and 3 with a limit of 5 give s = 3; the limit alone gives 5;
      // with neither, s stays as it was.
      const int own = physics.getMaxAdaptiveOrder();
      if (own >= 0) {
        X.s = own;
        sMin = std::min(sMin, own);
      }
      if (estimated) X.s = sMin;
      // All terms of the physics share the one s, since they share one basis order.
      for (std::deque<femError_computation>& queue : X.error_errorTerms) frontOf(queue).s = X.s;
    }
  }
}

// Sets the element's flag from its errors: 1 when a physics is above an upper bound, 0 when the
// worst lies between the bounds, 2 otherwise. Returns false only for 1. defaultVerdict stands for
// a physics with no error above a lower bound, so a default of 1 rejects even that physics.
bool checkErrors(PhyElementBase& element, bool pAdaptiveOn, int defaultVerdict,
                 PhyStatistics* statistics) {
  femError_elementBaseTerm& R = element.elementError;
  R.adaptivtyFlag = 2;
  std::size_t totalTerms = 0;
  for (const femError_physicsTerm& X : R.physics_errorTerms) totalTerms += X.error_errorTerms.size();
  // The statistics pair the classes of exactly two terms, whether they belong to one physics or to
  // two. This also keeps classCount within the array of two.
  const bool twoTerms = totalTerms == 2;
  int classes[2] = {2, 2};
  int classCount = 0;
  for (femError_physicsTerm& X : R.physics_errorTerms) {
    const std::size_t n = X.error_errorTerms.size();
    QB_CHECK(X.E_lower.size() >= n && X.E_upper.size() >= n,
             "the error bounds of an element are not set\n");
    if (twoTerms) {
      for (std::size_t k = 0; k < n; ++k) {
        const double e = frontOf(X.error_errorTerms[k]).e;
        classes[classCount++] = e > X.E_upper[k] ? 1 : (e > X.E_lower[k] ? 0 : 2);
      }
    }
    int verdict = defaultVerdict;
    for (std::size_t k = 0; k < n; ++k) {
      const double e = frontOf(X.error_errorTerms[k]).e;
      // With bounds 1e-4 and 1e-3, an error of 2e-3 gives 1 and ends the loop, 5e-4 gives 0, and
      // 5e-5 leaves the default. The comparison is strict, so an error equal to the upper bound
      // still passes.
      if (e > X.E_upper[k]) {
        verdict = 1;
        break;
      }
      if (e > X.E_lower[k]) verdict = 0;
    }
    if (verdict == 1) {
      R.adaptivtyFlag = 1;
      // Once the flag is 1 no later physics can change it, so stopping here gives the same result.
      // With two terms the loop must go on, or the second class would be missing from the
      // statistics.
      if (!twoTerms && !pAdaptiveOn) break;
    } else if (verdict == 0 && R.adaptivtyFlag != 1) {
      R.adaptivtyFlag = 0;
    }
  }
  if (twoTerms && statistics != nullptr) {
    ++statistics->adaptCount4_2ErrTols[static_cast<std::size_t>(classes[0])]
                                      [static_cast<std::size_t>(classes[1])];
    ++statistics->totalAdaptChecks;
  }
  return R.adaptivtyFlag != 1;
}

// ---- orders ----

bool decideOrders(PhyElementBase& element) {
  // Pushes one temporary trial computation onto each queue it reaches and collects the order
  // wanted in pTarget. On false the trials pushed so far stay in the queues, so the caller has to
  // drop them before the record is used again.
  requireTermsPerPhysics(element);
  for (std::size_t i = 0; i < element.physics.size(); ++i) {
    femError_physicsTerm& X = element.elementError.physics_errorTerms[i];
    const PhyHpAdaptivityOptions& hp = postSolutionOfPhysics(*element.physics[i]).hpConfig;
    // Starts at the lowest order and is only raised below, so the physics ends with an order that
    // serves its most demanding term.
    X.pTarget = X.pMin;
    for (std::size_t k = 0; k < X.error_errorTerms.size(); ++k) {
      std::deque<femError_computation>& queue = X.error_errorTerms[k];
      const femError_computation& F = frontOf(queue);
      int decisionClass = 0;
      bool redecide = false;
      if (F.e > X.E_upper[k]) {
        // No higher order is left for an error that is too large. With p = 3, pMax = 5 and s = 3
        // the regularity limit is reached, and the patch cannot be helped by raising orders.
        if (F.p >= std::min(X.pMax, X.s)) return false;
        decisionClass = 1;
        redecide = true;
      } else {
        if (F.e <= X.E_lower[k]) {
          decisionClass = 2;
        } else if (X.E_lower[k] < 0.0) {
          // A coarser element (relative size |E_lower|) that an allowed order still serves.
          double pUncut = 0.0;
          int order = 0;
          // A lower bound of -2 with hSize 0.1 asks which order an element of size 0.2 would need.
          // If that is within pMax, the term counts as ready for coarsening.
          F.requiredOrder(X.hSize * std::abs(X.E_lower[k]), pUncut, order);
          if (order <= X.pMax) decisionClass = 2;
        }
        // Class 1 decides its order anew in any case, class 2 only if the options allow orders to
        // fall, and class 0 does not.
        redecide = hp.decreaseP4coarsen_pAdaptive && decisionClass == 2;
      }
      femError_computation N;
      int flag = 0;
      const double m = N.initFromPrevious(queue, X.pMax, X.pMin, X.p, decisionClass, hp.e2e_poly,
                                          flag, hp.e2eErrorMergingOption, redecide, X.s);
      // The mark by which dropTrialComputations recognises the trial. It is set before the push,
      // and the push comes before the tolerance test, so a trial that fails the test can be
      // removed as well.
      N.bTemporary = true;
      X.pTarget = std::max(X.pTarget, N.pTarget);
      queue.push_front(std::move(N));
      if (m > hp.e2e_poly_tol) return false;
    }
  }
  return true;
}

// Undoes decideOrders: at most one entry leaves each queue, and the solved computation is in front
// again. Queues that decideOrders did not reach have no temporary front and stay unchanged.
void dropTrialComputations(PhyElementBase& element) {
  for (femError_physicsTerm& X : element.elementError.physics_errorTerms)
    for (std::deque<femError_computation>& queue : X.error_errorTerms)
      if (!queue.empty() && queue.front().bTemporary) queue.pop_front();
}

// Makes the targets the current orders and hands them to the physics' bases. Returns whether an
// order differs from before, which hpAdaptPatch uses to decide if another solve makes sense.
bool applyOrders(PhyElementBase& element) {
  requireTermsPerPhysics(element);
  bool changed = false;
  for (std::size_t i = 0; i < element.physics.size(); ++i) {
    femError_physicsTerm& X = element.elementError.physics_errorTerms[i];
    PhyPhysics& physics = *element.physics[i];
    const PhyHpAdaptivityOptions& hp = postSolutionOfPhysics(physics).hpConfig;
    const int pOld = X.p;
    X.p = X.pTarget;
    for (std::deque<femError_computation>& queue : X.error_errorTerms) {
      femError_computation& F = frontOf(queue);
      // From here on the computation is permanent; with the mark left set, a later
      // dropTrialComputations would remove it.
      F.bTemporary = false;
      F.p = X.p;
      cutQueue(queue, hp.maxNumErrors2Store);
    }
    // A negative target leaves the basis as it is, though X.p takes the value.
    if (X.pTarget >= 0) physics.transferBasis(X.pTarget);
    if (pOld != X.p) changed = true;
  }
  return changed;
}

// ---- fronts ----

void initFromConfiguration(femError_physicsTerm& X, PhyPhysics& physics) {
  // Builds the queues from the configured tolerances alone, with no history. X.hSize must be set
  // before the call, because each computation copies it.
  physics.getOrderCounts(X.p, X.pMax, X.s);
  X.pMin = X.p;
  const PhyPostSolutionConfig& ops = postSolutionOfPhysics(physics);
  const PhyElementBase* element = physics.peParent;
  QB_CHECK(element != nullptr, "the error models of a physics without an element\n");
  const double dE = element->feDBaseComputed();
  std::size_t n = 0;
  // n numbers the adaptive term-fields across both calls, integral terms first and derived ones
  // after. The dimension factors and constants are indexed by the same n, so the order of the two
  // calls matters.
  const auto addTerms = [&](const std::vector<std::vector<PhyErrorTol>>& tolerances,
                            const std::vector<PhyErrorParFixed>& parameters, int numTerms) {
    for (int i = 0; i < numTerms; ++i) {
      for (int f = 0; f < ops.nFieldsForTerm; ++f) {
        const auto ui = static_cast<std::size_t>(i);
        const auto uf = static_cast<std::size_t>(f);
        if (ui >= tolerances.size() || uf >= tolerances[ui].size()) continue;
        const PhyErrorTol& t = tolerances[ui][uf];
        if (t.eT != oe_Adap) continue;
        QB_CHECK(ui < parameters.size(), "the adaptive term " + std::to_string(i) +
                                             " of " + physicsName(physics) +
                                             " has no error-model parameters\n");
        QB_CHECK(n < ops.adaptiveDFactors.size() && n < ops.adaptiveConstants.size(),
                 "the adaptive term-field " + std::to_string(n) + " of " + physicsName(physics) +
                     " has no dimension factor or constant\n");
        if (n >= X.error_errorTerms.size()) X.error_errorTerms.emplace_back();
        std::deque<femError_computation>& queue = X.error_errorTerms[n];
        queue.clear();
        queue.emplace_front();
        femError_computation& G = queue.front();
        const PhyErrorParFixed& q = parameters[ui];
        G.E_lowerMaker = t.lowerFactor();
        G.E_upperMaker = t.upperFactor();
        G.E = t.T;
        G.a = static_cast<int>(q.a);
        // The cast cuts off the fraction after the sum is formed, so 1.5 + 2 gives 3.
        G.b = static_cast<int>(q.b + dE);
        // With bMin = 1, b = 3, dE = 2, a dimension factor of 1 and a constant of 0.5 this is 2 +
        // 2 - (1 * 1 + 0.5) = 2.5.
        G.bKCorrection = (q.bMin + q.b) * 0.5 + dE -
                         ((dE - 1.0) * ops.adaptiveDFactors[n] + ops.adaptiveConstants[n]);
        G.hSize = X.hSize;
        G.pTarget = X.p;
        G.s = X.s;
        ++n;
      }
    }
  };
  addTerms(ops.errorVarInt, ops.errorParFixedsInt, ops.nPostSolTermsIntegrals);
  addTerms(ops.errorVarDerived, ops.postSolNamesDerived, ops.nPostSolTermsDerived);
  // Removes queues left from an earlier, longer list of terms, so the count matches the number of
  // adaptive term-fields.
  X.error_errorTerms.resize(n);
  X.pTarget = X.p;
}

// Gathers pointers to the error records of the cells under the element's inflow facets; the cells
// keep ownership. With order transfer switched off it returns before clearing, so callers pass an
// empty list.
void collectFrontRecords(PhyElementBase& element, std::vector<femError_elementBaseTerm*>& fronts,
                         bool addEmptyInitial) {
  PhyConfig& run = currentRun();
  if (!run.hp_adaptiveElementOrders || !run.frontOrderTransfer) return;
  fronts.clear();
  for (PhyElementBaseFacet* facet : element.facetCellsBase) {
    if (facet == nullptr || facet->facetCellType.ct != inflowT) continue;
    if (facet->geomCell.IsNull())
      QB_FATAL("inflow facet does not have a corresponding space cell\n");
    PhyCell* cell = physicsCellOf(facet->geomCell);
    if (cell == nullptr)
      QB_FATAL("old front's cell does not have PhyCell, this may not be a bug as initial front "
               "may not have PhyCell set in it, may need to comment out this line!\n");
    if (!cell->error.isEmpty()) {
      fronts.push_back(&cell->error);
    } else {
      if (!facet->facetCellType.ini)
        QB_FATAL("other than initial facet, all front cells must have nonempty error terms\n");
      // An empty record is allowed only on an initial facet. A caller that reads orders leaves it
      // out, since it holds nothing; a caller that writes records asks for it as a target.
      if (addEmptyInitial) fronts.push_back(&cell->error);
    }
  }
}

// Sets the orders of one physics from the matching records on the inflow cells, falling back to
// the configuration when orders are fixed, the option says so or no record holds a computation.
// Returns false when the largest remainder of the order decisions exceeds the tolerance.
bool initFromFront(femError_physicsTerm& X, PhyPhysics& physics,
                   const std::vector<const femError_physicsTerm*>& fronts) {
  const PhyHpAdaptivityOptions& hp = postSolutionOfPhysics(physics).hpConfig;
  if (!pAdaptive() || hp.f2e_poly == f2ep_pMinConfig) {
    initFromConfiguration(X, physics);
    return true;
  }
  physics.getOrderCounts(X.p, X.pMax, X.s);
  X.pMin = X.p;
  std::vector<const femError_physicsTerm*> selected;
  for (const femError_physicsTerm* front : fronts) {
    if (front == nullptr) continue;
    for (const std::deque<femError_computation>& queue : front->error_errorTerms)
      if (!queue.empty()) {
        selected.push_back(front);
        break;
      }
  }
  if (selected.empty()) {
    initFromConfiguration(X, physics);
    return true;
  }
  // The first usable record fixes the number of terms. Shorter records stop the run, since queue k
  // is read from each of them; additional queues in a longer one are ignored.
  const std::size_t numQueues = selected.front()->error_errorTerms.size();
  for (const femError_physicsTerm* front : selected)
    if (front->error_errorTerms.size() < numQueues)
      QB_FATAL("a front record of " + physicsName(physics) + " holds " +
               std::to_string(front->error_errorTerms.size()) +
               " adaptive terms where the first holds " + std::to_string(numQueues) + "\n");
  X.error_errorTerms.resize(numQueues);
  std::vector<const femError_computation*> list;
  list.reserve(selected.size());
  double largestRemainder = -std::numeric_limits<double>::infinity();
  int largestTarget = 0;
  for (std::size_t k = 0; k < numQueues; ++k) {
    std::deque<femError_computation>& queue = X.error_errorTerms[k];
    if (queue.empty()) queue.emplace_front();
    while (queue.size() > 1) queue.pop_back();
    femError_computation& G = queue.front();
    list.clear();
    for (const femError_physicsTerm* front : selected) {
      const std::deque<femError_computation>& frontQueue = front->error_errorTerms[k];
      if (frontQueue.empty()) continue;
      if (hp.f2fErrorMergingOption != pa_prevSln) QB_FATAL("invalid f2fErrorMergingOption\n");
      list.push_back(&frontQueue.front());
    }
    G.hSize = X.hSize;
    // Merges the front computations of the neighbours for this term into one. decideOrder then
    // works on the merged model, so hSize and the merge have to come first.
    G.mergeFromFronts(list, hp.f2eErrorMergingOption);
    int flag = 0;
    const double r =
        G.decideOrder(X.pMax, X.pMin, X.pTarget, G.pTarget, 0, hp.f2e_poly, flag);
    largestRemainder = std::max(largestRemainder, r);
    largestTarget = std::max(largestTarget, G.pTarget);
  }
  // One order has to serve all terms, so the largest target wins. It does not fall below the
  // target already held, nor below 0: term targets 2 and 4 with 3 held give 4.
  X.pTarget = std::max({X.pTarget, largestTarget, 0});
  return hp.f2e_poly_tol >= largestRemainder;
}

// Physics are matched by their position i in the element and in the front records. A record with
// fewer physics gives a null entry, which the per-physics overload skips.
bool initFromFront(PhyElementBase& element) {
  femError_elementBaseTerm& R = element.elementError;
  R.elementSize = element.geometrySize();
  std::vector<femError_elementBaseTerm*> fronts;
  collectFrontRecords(element, fronts, false);
  R.physics_errorTerms.resize(element.physics.size());
  std::vector<const femError_physicsTerm*> frontTerms;
  frontTerms.reserve(fronts.size());
  bool ok = true;
  for (std::size_t i = 0; i < element.physics.size(); ++i) {
    femError_physicsTerm& X = R.physics_errorTerms[i];
    X.hSize = R.elementSize;
    frontTerms.clear();
    for (const femError_elementBaseTerm* front : fronts)
      frontTerms.push_back(i < front->physics_errorTerms.size() ? &front->physics_errorTerms[i]
                                                                : nullptr);
    // Every physics gets its orders even after one failed: the mesh never refines, so the
    // patch goes on with the orders it could reach.
    if (!initFromFront(X, *element.physics[i], frontTerms)) {
      R.adaptivtyFlag = 1;
      ok = false;
    }
  }
  return ok;
}

// ---- the patch steps ----

bool hpInitPatchOrders(PhyPatch& patch) {
  if (!patch.runOptions.hpAdaptive) return true;
  bool ok = true;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (!initFromFront(*element)) ok = false;
  // Orders are applied only when all elements succeeded, so after a failure no basis has been
  // transferred here.
  if (!ok) return false;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    applyOrders(*element);
  return true;
}

// The return value says whether the errors are accepted; resolveWithNewOrders says whether the
// patch should be solved again. A rejected patch with new orders thus returns false with that flag
// set.
bool hpAdaptPatch(PhyPatch& patch, int /*pass*/) {
  if (!patch.runOptions.hpAdaptive) {
    patch.resolveWithNewOrders = false;
    patch.accepted = true;
    return true;
  }
  PhyConfig& run = currentRun();
  // Kept from patch to patch, so that a warm decision sizes no list.
  thread_local std::vector<PhyOrderIndicator> scratch;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase) {
    requireTermsPerPhysics(*element);
    for (std::size_t i = 0; i < element->physics.size(); ++i)
      updateErrorBounds(element->elementError.physics_errorTerms[i], *element->physics[i],
                        scratch);
  }
  // Stands after the whole loop because a patch norm sums the tensors of all elements, which must
  // all be up to date.
  computeRegularity(patch);
  patch.accepted = true;
  const bool pAdaptiveOn = run.hp_adaptiveElementOrders;
  // Goes through all elements even after one has failed, because each needs its own flag for the
  // marks set later.
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (!checkErrors(*element, pAdaptiveOn, run.adaptivityFlag, &run.statistics))
      patch.accepted = false;
  if (patch.phyElementsBase.empty()) {
    patch.resolveWithNewOrders = false;
    return true;
  }
  // Without adaptive orders a rejected patch has nothing to try here, so it returns false without
  // asking for another solve.
  if (patch.accepted || !pAdaptiveOn) {
    patch.resolveWithNewOrders = false;
    return patch.accepted;
  }
  bool decided = true;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (!decideOrders(*element)) {
      decided = false;
      break;
    }
  patch.resolveWithNewOrders = decided;
  if (!decided) {
    // The decision holds for the whole patch: one element without a usable order cancels the
    // trials of the others too, including those that had succeeded.
    for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
      dropTrialComputations(*element);
    return patch.accepted;
  }
  bool changed = false;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (applyOrders(*element)) changed = true;
  if (changed) {
    // Runs once, after all elements have their new orders, so that the patch is set up again from
    // a consistent set.
    if (!patch.setAfterElementPolyOrderSet()) QB_FATAL("setAfterElementPolyOrderSet() == false!\n");
  } else {
    // Solving again with the same orders would give the same errors.
    patch.resolveWithNewOrders = false;
  }
  return patch.accepted;
}

// Leaves the patch's result on the mesh: refinement marks on the interior cells and, with
// hp-adaptivity, copies of the error records on the cells the next patches start from.
void carryToNextFront(PhyPatch& patch, int mode) {
  if (mode == kFinishRejected) return;
  const bool hpOn = patch.runOptions.hpAdaptive;
  // With hp-adaptivity the mark carries the value a replayed record gives it.
  const double markValue = hpOn ? 1.0 : 0.0;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    setMarks(*element, newMesh::RefinementMark{element->elementError.adaptivtyFlag, markValue});
  if (mode == kFinishSetUpFailed || !hpOn) return;
  PhyConfig& run = currentRun();
  // The targets follow what the solve returns to the mesh: the outflow cells of a patch it
  // accepts, the inflow cells of one it rejects (which the next pitch of the vertex reads).
  const bool rejectedByMesh = !patch.runOptions.successfulSolution;
  // Kept between calls to reuse its capacity. It holds borrowed pointers to cell records and is
  // cleared for each element.
  thread_local std::vector<femError_elementBaseTerm*> targets;
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase) {
    const femError_elementBaseTerm& R = element->elementError;
    targets.clear();
    if (rejectedByMesh) {
      // Asks for empty initial records as well, because here they are to be filled and not read.
      collectFrontRecords(*element, targets, true);
    } else if (run.hp_adaptiveElementOrders && run.frontOrderTransfer) {
      for (PhyElementBaseFacet* facet : element->facetCellsBase) {
        if (facet == nullptr || facet->facetCellType.ct != outflowT) continue;
        PhyCell* cell = facet->geomCell.IsNull() ? nullptr : physicsCellOf(facet->geomCell);
        if (cell == nullptr) QB_FATAL("spacetime outflow facet does not have PhyCell\n");
        targets.push_back(&cell->error);
      }
    }
    for (femError_elementBaseTerm* T : targets) {
      T->elementSize = R.elementSize;
      T->adaptivtyFlag = R.adaptivtyFlag;
      // An empty record gets room for the element's physics; one that already holds terms must
      // have the same number, or the copy below would index past its end.
      if (T->physics_errorTerms.empty()) T->physics_errorTerms.resize(element->physics.size());
      QB_CHECK(T->physics_errorTerms.size() == R.physics_errorTerms.size(),
               "a front record holds " + std::to_string(T->physics_errorTerms.size()) +
                   " physics terms where its element holds " +
                   std::to_string(R.physics_errorTerms.size()) + "\n");
    }
    for (std::size_t i = 0; i < R.physics_errorTerms.size(); ++i)
      for (femError_elementBaseTerm* T : targets)
        T->physics_errorTerms[i].copyFrom(R.physics_errorTerms[i]);
  }
}

// Each value follows a label, as in "p 7 f 1", "neb 1", "e 0 nint 1 ( ic 0 id 15 flg 2 )" with
// tabs between. The reader counts words, so a label added, removed or split here needs the same
// change there.
void writePatchAdaptivityRecord(const PhyPatch& patch, std::ostream* stream) {
  QB_CHECK(stream != nullptr, "the run has no adaptivity log to write the patch record to\n");
  std::ostream& out = *stream;
  out << "p\t" << patch.getPatchId() << "\tf\t" << (patch.accepted ? 1 : 0) << '\n';
  out << "neb\t" << patch.phyElementsBase.size() << '\n';
  for (std::size_t i = 0; i < patch.phyElementsBase.size(); ++i) {
    const PhyElementBase& element = *patch.phyElementsBase[i];
    out << "\te\t" << i << "\tnint\t" << element.numInteriorCells();
    for (int j = 0; j < element.numInteriorCells(); ++j) {
      const newMesh::CellH cell = element.interiorCellGeom(j);
      newMesh::RefinementMark mark;
      if (!cell.IsNull()) cell.GetRefinementMark(mark);
      // A null cell is written with id -1 and the mark of a default RefinementMark.
      out << "\t(\tic\t" << j << "\tid\t" << (cell.IsNull() ? std::int64_t{-1} : cell.GetID())
          << "\tflg\t" << mark.mark << "\t)";
    }
    out << '\n';
  }
  out.flush();
}

// Replays one record: the verdict and marks are taken from the log and not computed. Returns false
// when there is no stream or it has already ended or failed; a record that does not fit the patch
// stops the run.
bool readPatchAdaptivityRecord(PhyPatch& patch, std::istream* stream) {
  if (stream == nullptr || stream->fail() || stream->eof()) return false;
  std::istream& in = *stream;
  skipLabel(in);
  std::int64_t pid = 0;
  if (!(in >> pid)) {
    console() << "patch id\n" << patch.getPatchId() << "\n";
    QB_FATAL("Reached the end of file\n");
  }
  if (pid != patch.getPatchId()) QB_FATAL("(pid != patch->getID())\n");
  skipLabel(in);
  const int accepted = readNumber<int>(in, "integer");
  skipLabel(in);
  const std::int64_t numElements = readNumber<std::int64_t>(in, "integer");
  if (numElements != static_cast<std::int64_t>(patch.phyElementsBase.size()))
    QB_FATAL("(num_eb != patch->num_elementsBase)\n");
  patch.accepted = accepted != 0;
  for (std::size_t i = 0; i < patch.phyElementsBase.size(); ++i) {
    const PhyElementBase& element = *patch.phyElementsBase[i];
    skipLabel(in);
    if (readNumber<std::int64_t>(in, "integer") != static_cast<std::int64_t>(i))
      QB_FATAL("(tmpi != i)\n");
    skipLabel(in);
    if (readNumber<std::int64_t>(in, "integer") != element.numInteriorCells())
      QB_FATAL("(numInteriorCellsBase != peb->numInteriorCellsBase)\n");
    for (int j = 0; j < element.numInteriorCells(); ++j) {
      // Two words stand before the cell index, the opening bracket and its label.
      skipLabel(in);
      skipLabel(in);
      if (readNumber<std::int64_t>(in, "integer") != j) QB_FATAL("(tmpicb != icb)\n");
      skipLabel(in);
      const newMesh::CellH cell = element.interiorCellGeom(j);
      const std::int64_t id = readNumber<std::int64_t>(in, "integer");
      // Comparing ids makes sure that the mark goes to the same cell it was logged for; a replay
      // on a mesh that has diverged stops here.
      if (cell.IsNull() || id != cell.GetID()) QB_FATAL("(gid != gc->getID())\n");
      skipLabel(in);
      const int mark = readNumber<int>(in, "integer");
      skipLabel(in);
      cell.SetRefinementMark(newMesh::RefinementMark{mark, 1.0});
    }
  }
  return !in.fail();
}

void reportPatchesAcceptedAboveTolerance() {
  // The counter covers the run, so this belongs after the last patch. Nothing is printed when it
  // is zero.
  const long long count = patchRunCounters().acceptedAboveTolerance;
  if (count > 0)
    std::cerr << count << " patches were accepted above their error tolerance; the front is not "
              << "refined\n";
}

}  // namespace qb
