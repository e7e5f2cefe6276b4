/*
 * Fills the dispatch tables that take an element through the stages of a solve, and forwards
 * further element operations to its physics. A table is indexed by stage, from initial guess to
 * post-processing, and for facets also by cell type; its entries are plain functions that take the
 * element. initElementStageTables has to run before an entry is called, since the tables start out
 * null and return to null on a reset. Integration cells are also given the fields that their
 * elements' sub-configurations request, and the located-patch operations share one test that
 * decides whether an element takes part.
 */
#include "physics/element/phyelementstages.h"

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "mesh/cellpatchlocation.h"
#include "numerics/phyintcell.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"

namespace qb {

// The index is the stage: 0 initial guess, 1 pre-assembly, 2 assembly, 3 post-solution, 4
// post-processing. The other tables use the same order.
std::array<PhyElementTermsFn, 5> PhyElementInteriorTerms{};
// First index the stage, second the cell type: 1 inflow, 2 outflow, 3 interior, 4 boundary. Column
// 0 stays null because a facet has no entry for it.
std::array<std::array<PhyElementTermsFn, 5>, 5> PhyElementFacetTerms{};
std::array<PhyElementStageFn, 5> PhyElementBeginStage{};
std::array<PhyElementStageFn, 5> PhyElementEndStage{};

namespace {

using PhysicsTermsOp = bool (PhyPhysics::*)(double, int, ptCoords&, CellBasisValues&,
                                            const FacetCrdFlags&, PhyFieldVals&);
using PhysicsStageOp = bool (PhyPhysics::*)();

// One wrapper per physics operation: every physics in order, stopping at the first false.
template <PhysicsTermsOp Op>
bool forwardTerms(PhyElementBase& element, double w, int e_Index, ptCoords& crds,
                  CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                  PhyFieldVals& fldVals) {
  for (PhyPhysics* p : element.physics)
    if (!(p->*Op)(w, e_Index, crds, basisShapes, crdFlags, fldVals)) return false;
  // An element without physics also ends here and reports success.
  return true;
}

// The operation is a template argument, so each instance is an ordinary function whose address
// fits a table slot.
template <PhysicsStageOp Op>
bool forwardStage(PhyElementBase& element) {
  for (PhyPhysics* p : element.physics)
    if (!(p->*Op)()) return false;
  return true;
}

// Beginning the initial guess is the element's own work and not passed straight to the physics;
// this wrapper gives the member function the signature of the table.
bool startInitialGuessOf(PhyElementBase& element) { return element.startInitialGuess(); }

// Value-initialised arrays hold null pointers, so after a reset initElementStageTables must run
// again before a stage is called.
void clearElementStageTables() {
  PhyElementInteriorTerms = {};
  PhyElementFacetTerms = {};
  PhyElementBeginStage = {};
  PhyElementEndStage = {};
}

// Filled once per process by the run set-up, like the physics dispatch tables.
const StateResetRegistrar kElementStageTablesReset("element stage tables", StateScope::PerProcess,
                                                   &clearElementStageTables);

// Two physics sets are the same when they name the same physics and integrate alike.
bool samePhysicsSet(const ElementPhysicsSet& a, const ElementPhysicsSet& b) {
  return a.subConfs == b.subConfs && a.intInterior == b.intInterior &&
         a.intFacet == b.intFacet && a.have_linear == b.have_linear &&
         a.have_nonlinear == b.have_nonlinear;
}

// The sub-configuration's list for (stage, cell type) when its flag there is 1, else null.
const std::vector<PhyFldC>* flaggedRequests(const PhySubConfig& sub, int row, int stage,
                                            int cellType) {
  // A negative stage or cell type turns into a very large unsigned number here and fails the size
  // tests below, which gives null.
  const auto s = static_cast<std::size_t>(stage);
  const auto c = static_cast<std::size_t>(cellType);
  const auto& flags = sub.intCellRequestFlags;
  if (s >= flags.size() || c >= flags[s].size() || flags[s][c] != 1) return nullptr;
  // Flags do not depend on the row, but the request lists do. The row is not range-checked; the
  // caller passes 0 or 1.
  const auto& lists = sub.intCellRequests[static_cast<std::size_t>(row)];
  if (s >= lists.size() || c >= lists[s].size()) return nullptr;
  // Points into the sub-configuration itself, so it is valid only as long as those lists are not
  // changed.
  return &lists[s][c];
}

}  // namespace

// The position of an entry is its meaning: moving one would run another stage's or cell type's
// operation without any error, as all entries of a table have the same type.
void initElementStageTables() {
  using P = PhyPhysics;
  PhyElementInteriorTerms = {&forwardTerms<&P::addTerms_InitialGuess_Interior>,
                             &forwardTerms<&P::addTerms_PreAssembly_Interior>,
                             &forwardTerms<&P::addTerms_Assembly_Interior>,
                             &forwardTerms<&P::addTerms_PostSol_Interior>,
                             &forwardTerms<&P::addTerms_PostProcess_Interior>};
  // Stage 0. Each of the five rows begins with null, so that the cell type can be used as the
  // index without a shift.
  PhyElementFacetTerms[0] = {nullptr, &forwardTerms<&P::addTerms_InitialGuess_inflowT>,
                             &forwardTerms<&P::addTerms_InitialGuess_outflowT>,
                             &forwardTerms<&P::addTerms_InitialGuess_interiorT>,
                             &forwardTerms<&P::addTerms_InitialGuess_boundaryT>};
  PhyElementFacetTerms[1] = {nullptr, &forwardTerms<&P::addTerms_PreAssembly_inflowT>,
                             &forwardTerms<&P::addTerms_PreAssembly_outflowT>,
                             &forwardTerms<&P::addTerms_PreAssembly_interiorT>,
                             &forwardTerms<&P::addTerms_PreAssembly_boundaryT>};
  PhyElementFacetTerms[2] = {nullptr, &forwardTerms<&P::addTerms_Assembly_inflowT>,
                             &forwardTerms<&P::addTerms_Assembly_outflowT>,
                             &forwardTerms<&P::addTerms_Assembly_interiorT>,
                             &forwardTerms<&P::addTerms_Assembly_boundaryT>};
  PhyElementFacetTerms[3] = {nullptr, &forwardTerms<&P::addTerms_PostSol_inflowT>,
                             &forwardTerms<&P::addTerms_PostSol_outflowT>,
                             &forwardTerms<&P::addTerms_PostSol_interiorT>,
                             &forwardTerms<&P::addTerms_PostSol_boundaryT>};
  PhyElementFacetTerms[4] = {nullptr, &forwardTerms<&P::addTerms_PostProcess_inflowT>,
                             &forwardTerms<&P::addTerms_PostProcess_outflowT>,
                             &forwardTerms<&P::addTerms_PostProcess_interiorT>,
                             &forwardTerms<&P::addTerms_PostProcess_boundaryT>};
  // The first entry differs from the rest: it calls the element, while the other four go through
  // its physics.
  PhyElementBeginStage = {&startInitialGuessOf, &forwardStage<&P::beginStage_PreAssembly>,
                          &forwardStage<&P::beginStage_Assembly>,
                          &forwardStage<&P::beginStage_PostSol>,
                          &forwardStage<&P::beginStage_PostProcess>};
  // Here the initial guess is forwarded to the physics like the other stages.
  PhyElementEndStage = {&forwardStage<&P::endStage_InitialGuess>,
                        &forwardStage<&P::endStage_PreAssembly>,
                        &forwardStage<&P::endStage_Assembly>,
                        &forwardStage<&P::endStage_PostSol>,
                        &forwardStage<&P::endStage_PostProcess>};
}

// Sets the cell's averaging and Riemann flags from the first n elements, then gathers the fields
// that their physics' sub-configurations request for this stage and cell type. cellSet stands in
// for the physics set of a neighbour that is not present.
void collectIntCellFieldRequests(PhyIntCellBASE& cell,
                                 const std::vector<PhyElementBase*>& elements, int n, int stage,
                                 int cellType, const FacetCrdFlags& crdFlags,
                                 const ElementPhysicsSet* cellSet) {
  QB_CHECK(n >= 1 && n <= static_cast<int>(elements.size()),
           "an integration cell names " + std::to_string(n) + " of its " +
               std::to_string(elements.size()) + " elements\n");
  const auto count = static_cast<std::size_t>(n);
  // The first element must exist, as the others are compared with it. A later one may be null only
  // if cellSet is given.
  for (std::size_t i = 0; i < count; ++i)
    QB_CHECK(elements[i] != nullptr || (i > 0 && cellSet != nullptr),
             "an integration cell lists a missing element\n");
  const PhyElementBase& first = *elements[0];
  cell.validAve2Star = std::all_of(elements.begin(), elements.begin() + n,
                                   [&first, cellSet](const PhyElementBase* e) {
                                     // The check above ensures that cellSet is not null whenever
                                     // an element is.
                                     return samePhysicsSet(e != nullptr ? e->descProp : *cellSet,
                                                           first.descProp);
                                   });
  cell.validRiemann2Star = n == 2;
  // Needs two sides with the same physics set and a single physics. The second side may be a
  // missing element described by cellSet.
  cell.simpleRiemann = cell.validAve2Star && n == 2 && first.physics.size() == 1;

  // Cleared before the early return below, so a reused cell does not keep the requests of an
  // earlier stage.
  cell.avePfCs.clear();
  QB_CHECK(phyConf != nullptr, "integration-cell field requests need a run configuration\n");
  const PhyConfig& run = *phyConf;
  if (!run.subConfigFieldRequests) return;
  // Row 1 holds the requests for facets whose normal lies in the space part, row 0 those for the
  // rest.
  const int row = crdFlags.isNormalInSpacePart() ? 1 : 0;
  for (std::size_t i = 0; i < count; ++i) {
    // A missing neighbour counts in the flags above but brings no requests.
    if (elements[i] == nullptr) continue;
    for (const PhyPhysics* p : elements[i]->physics) {
      // A negative index is converted here but rejected by the check below before it is used.
      const auto index = static_cast<std::size_t>(p->subConfigIndex);
      QB_CHECK(p->subConfigIndex >= 0 && index < run.subConf.size() && run.subConf[index],
               "sub-configuration " + std::to_string(p->subConfigIndex) +
                   " of a physics is not one of the run's\n");
      const std::vector<PhyFldC>* requests =
          flaggedRequests(*run.subConf[index], row, stage, cellType);
      if (requests == nullptr) continue;
      // Two elements with the same sub-configuration ask for the same fields; each is kept once,
      // in the order first met. Requests A, B from both sides give A, B.
      for (const PhyFldC& pfc : *requests)
        if (std::find(cell.avePfCs.begin(), cell.avePfCs.end(), pfc) == cell.avePfCs.end())
          cell.avePfCs.push_back(pfc);
    }
  }
}

}  // namespace qb

// ---- the element's forwarders through the physics' virtual operations ----

namespace qb {

// On entry measure is the running maximum and it never decreases: starting at 0.1, physics
// reporting 0.3 and 0.2 leave 0.3. The first physics that has not converged ends the loop, with
// its value already included and the later ones not asked.
bool PhyElementBase::getConvergenceMeasure(double& measure) {
  for (PhyPhysics* p : physics) {
    // Each physics works on a copy, so one that reports a smaller value cannot lower the maximum.
    double m = measure;
    const bool converged = p->getConvergenceMeasure(m);
    measure = std::max(measure, m);
    if (!converged) return false;
  }
  return true;
}

void PhyElementBase::updateStageRecords() {
  for (PhyPhysics* p : physics) p->updateStageRecords();
}

// Returns the sum of the counts reported by the physics, which all receive the same values list.
// The element index handed on is fixed at -1; sumExactSolutionValuesAt passes the caller's index
// instead.
int PhyElementBase::sumExactSolutionValues(ptCoords& crds, PhyFieldVals& fldVals,
                                           PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                                           std::vector<vTensor<double>>& values, intStage intS,
                                           const ppComputeFlag* flags) {
  int count = 0;
  for (PhyPhysics* p : physics)
    count +=
        p->computeExactSolutionValues(crds, fldVals, -1, cell, basisShapes, values, intS, flags);
  return count;
}

int PhyElementBase::sumExactSolutionValuesAt(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                                             PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                                             std::vector<vTensor<double>>& values,
                                             intStage intS) {
  int count = 0;
  for (PhyPhysics* p : physics)
    count +=
        p->computeExactSolutionValuesAt(crds, fldVals, e_Index, cell, basisShapes, values, intS);
  return count;
}

void PhyElementBase::printPhysicsFields(std::ostream& out) {
  // An element without a patch prints its ID line; a patch can switch that line off, but the
  // fields are printed either way.
  if (pPatch == nullptr || !pPatch->suppressElementNames) {
    out << "element ID ";
    printInteriorCellIDs(out);
    out << '\n';
  }
  for (PhyPhysics* p : physics) p->printFields(out);
}

void PhyElementBase::printSubConfigFiles(int option) {
  for (PhyPhysics* p : physics) p->printSubConfigFields(option);
  // The physics have written their own output by now; this test controls just the dump of the
  // whole element.
  if (phyConf == nullptr || !phyConf->elementDump) return;
  PhyConfig& run = *phyConf;
  // The dump counter belongs to the run and not to the element, so its address is passed.
  writeTimeSliceValues(run.elementDumpStreamA, &run.elementDumpCount, run.elementDumpStreamB,
                       run.finalTime, run.elementDumpDerivatives ? 1 : 0, run.elementDumpPointsA,
                       run.elementDumpPointsB);
}

// Common gate of the located-patch operations below. The first interior cell decides for the
// element, and a missing cell, a null geometric cell or a cell without a patch location all give
// false.
bool PhyElementBase::isInteriorOfLocatedPatch() const {
  if (interiorCellsBase.empty() || interiorCellsBase.front() == nullptr) return false;
  const newMesh::CellH& cell = interiorCellsBase.front()->geomCell;
  if (cell.IsNull()) return false;
  const newMesh::CellPatchLocation* location = cell.GetCurrentPatchLocation();
  return location != nullptr && location->GetFlag2();
}

void PhyElementBase::takeLocatedPatchTotals(void* first, void* second) {
  if (!isInteriorOfLocatedPatch()) return;
  // The physics add into a scratch total that the element does not keep.
  double total = 0.0;
  for (PhyPhysics* p : physics) p->advDiffHook0(total, first, second);
}

void PhyElementBase::applyLocatedPatch(void* first, void* second,
                                       const std::vector<double>& values) {
  if (!isInteriorOfLocatedPatch()) return;
  // Tested after the gate, so an element that takes no part may be handed an empty list.
  QB_CHECK(!values.empty(), "the positivity pass hands an element no value\n");
  // Every physics receives the first value; further entries of the list are not read.
  for (PhyPhysics* p : physics) p->advDiffHook1(first, second, values.front());
}

// Physics write into the caller's record, so elements outside the located patch leave it
// unchanged.
void PhyElementBase::collectLocatedPatch(PhyConstraintRegistry& record, int counter) {
  if (!isInteriorOfLocatedPatch()) return;
  for (PhyPhysics* p : physics) p->advDiffHook2(record, counter);
}

void PhyElementBase::countLocatedPatch(PhyConstraintRegistry& record) {
  if (!isInteriorOfLocatedPatch()) return;
  for (PhyPhysics* p : physics) p->advDiffHook3(record);
}

// The four pointers are passed on untyped and unchecked, so their meaning is a matter between the
// caller and the physics.
void PhyElementBase::evaluateLocatedPatch(void* first, void* second, void* third, void* fourth) {
  if (!isInteriorOfLocatedPatch()) return;
  for (PhyPhysics* p : physics) p->advDiffHook4(first, second, third, fourth);
}

}  // namespace qb
