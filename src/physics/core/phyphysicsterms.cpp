// The default term loops and per-stage computations of a physics: the Assembly terms of the five
// cell types with their factors, the field quantities each stage computes at a point, the fields
// of auxiliary differential equations, the exact values of a point and the text or binary print
// of the tensor fields.
#include <ostream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyfacetforms.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

// Process-wide hook through which computeExactSolutionValues reaches the reference-solution code
// without linking to it directly. It starts null, and a null hook at the time of a call is fatal
// there, so the installation has to come before the first request for exact values.
PhyExactSolutionEvaluator phyExactSolutionEvaluator = nullptr;

namespace {

// Installed once per process by the error-estimation library; a test reset removes it.
void clearExactSolutionEvaluator() { phyExactSolutionEvaluator = nullptr; }
// Ties the hook to the per-process reset. After a reset the pointer is null again, so exact values
// need a fresh installation before they can be asked for.
const StateResetRegistrar kExactSolutionEvaluatorReset("exact-solution evaluator",
                                                       StateScope::PerProcess,
                                                       &clearExactSolutionEvaluator);

// A facet whose normal lies wholly in the space part (a vertical facet) reads the second row of
// the facet tables.
int normalKind(const FacetCrdFlags& crdFlags) { return crdFlags.isNormalInSpacePart() ? 1 : 0; }

// The order matters to the callers: first carries the value request and second the derivative
// request. termRequest relies on this when it masks second with the stiffness switch of the cell.
FlagPair flagPairOf(ValDValReq req) {
  FlagPair pair;
  pair.set(req.value, req.derivative);
  return pair;
}

// Turns the patch pointer into a reference after checking it, so that the term loops and
// stageRequest can read the run options without testing for null themselves.
PhyPatch& patchOf(PhyPatch* patch) {
  QB_CHECK(patch != nullptr, "a physics computes the terms of a point without a patch\n");
  return *patch;
}

// The term loops call this after they have found something to add. A point without an integration
// cell is therefore accepted as long as its term tables are empty and no diffusion is added.
PhyIntCellBASE& cellOf(PhyFieldVals& fldVals) {
  QB_CHECK(fldVals.intCell != nullptr,
           "the weak-form terms of a point need the point's integration cell\n");
  return *fldVals.intCell;
}

// The request of the Assembly term operations: the patch's third pair, with the stiffness only
// while the cell evaluates its stiffness blocks (a residual-only evaluation, such as the
// perturbed ones of the finite-difference check, leaves them as they are).
FlagPair termRequest(const PhyPatch& patch, const PhyIntCellBASE& cell) {
  // Index 2 is the third pair counting from zero. stageRequest leaves this index out, so the term
  // operations can ask for something other than the field computations of the Assembly stage.
  FlagPair request = flagPairOf(patch.runOptions.stageFlagPairs[2]);
  // Both switches must be on for the stiffness. With a pair of (true, true) and computeStiffness
  // false the request becomes (true, false): the value part still goes ahead and the stiffness
  // part is dropped.
  request.second = request.second && cell.computeStiffness;
  return request;
}

// The request word of a stage's computations: the patch's first, second, fourth and fifth pairs
// for InitialGuess, Assembly, PostSol and PostProcess, the sub-configuration's pair for
// PreAssembly.
ValDValReq stageRequest(PhyPatch* patch, const PhySubConfig& sub, intStage intS) {
  // PreAssembly is answered before the patch is touched, because its pair lives in the
  // sub-configuration. The other stages go through patchOf and so need a patch.
  if (intS == intSPreAssembly)
    return ValDValReq{sub.vs_intSPreAssembly[0], sub.vs_intSPreAssembly[1]};
  const auto& pairs = patchOf(patch).runOptions.stageFlagPairs;
  // The indices are not the stage numbers: they run 0, 1, 3, 4, and index 2 is skipped because it
  // belongs to termRequest. A new stage needs its own case here, as nothing is derived from the
  // enum value.
  switch (intS) {
  case intSInitialGuess: return pairs[0];
  case intSAssembly: return pairs[1];
  case intSPostSol: return pairs[3];
  case intSPostProcess: return pairs[4];
  default: break;
  }
  // A stage without a pair ends here as a fatal error, so it cannot silently run with the request
  // of another stage.
  QB_FATAL("unknown intST!\n");
}

// The list is a function-local static because the callers return and keep a reference to it. A
// temporary would be gone by the time evaluateTermList walks through it.
const std::vector<PhyFldC>& noFields() {
  static const std::vector<PhyFldC> empty;
  return empty;
}

// Entries of the request tables that the set-up did not size request nothing.
const std::vector<PhyFldC>& stageList(const DiffForm::StageLists& lists, int stage) {
  // The range test comes before the cast to an unsigned index, so a negative stage cannot turn
  // into a huge one. With three lists, stage 3 gives the empty list, and evaluateTermList then
  // reports success without doing anything.
  if (stage < 0 || stage >= static_cast<int>(lists.size())) return noFields();
  return lists[static_cast<std::size_t>(stage)];
}

// Looks up a list by normal kind, then stage, then cell type. Stage and cell type may lie outside
// the table and then request nothing.
const std::vector<PhyFldC>& facetList(const DiffForm::PairTable& table, int kind, int stage,
                                      int cellType) {
  // The kind is used without a range test. The callers take it from normalKind, which yields 0 or
  // 1, and a new caller has to keep to these two values.
  const DiffForm::StageCellLists& rows = table[static_cast<std::size_t>(kind)];
  if (stage < 0 || stage >= static_cast<int>(rows.size())) return noFields();
  const auto& row = rows[static_cast<std::size_t>(stage)];
  if (cellType < 0 || cellType >= static_cast<int>(row.size())) return noFields();
  return row[static_cast<std::size_t>(cellType)];
}

// The keyed data of the auxiliary equations of a physics, or null when it has none.
const PhySubConfigSpecific* adeDataOf(const PhySubConfig& sub, int specificIndex) {
  // A negative index is the normal state of a physics without auxiliary equations, and the callers
  // read the null result as "skip that work". An index of zero or more is a promise that the
  // record exists.
  if (specificIndex < 0) return nullptr;
  const auto it = sub.specifics.find(specificIndex);
  // An entry that holds a null pointer is treated like a missing one. A non-null result can
  // therefore be dereferenced by the callers without another test.
  if (it == sub.specifics.end() || it->second == nullptr)
    QB_FATAL("a physics names keyed data " + std::to_string(specificIndex) +
             " that its sub-configuration does not have\n");
  return it->second.get();
}

// The frame of a cell type in keyed data: 0 the interior, 1 .. 4 the facet types.
bool rotatedFor(const PhySubConfigSpecific& ade, int cellType) {
  // Zero and negative cell types share the interior frame, which is stored apart from the facet
  // frames.
  if (cellType <= 0) return ade.interiorCrdSys == rotSys;
  const auto c = static_cast<std::size_t>(cellType);
  // The facet frames are indexed by the cell type itself, not by the type minus one. A type past
  // the end of the table counts as not rotated: with four entries, indices 0 to 3, type 4 gives
  // false.
  return c < ade.facetCrdSys.size() && ade.facetCrdSys[c] == rotSys;
}

} // namespace

// Chooses the term table by specificIndex: a negative index gives the base table of the
// sub-configuration, any other the table stored under that key. The result is a mutable reference
// to shared data, so a change made through it is seen by other physics that use the same table.
FemAsbmlyInst& PhyPhysics::getTermTable() {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (specificIndex < 0)
    return sub.femAsbmlyInstBase;
  // The lookup uses find because operator[] would insert an empty record for an unknown key.
  const auto it = sub.femAsbmlyInstSpecifics.find(specificIndex);
  if (it != sub.femAsbmlyInstSpecifics.end())
    return it->second;
  // A key without a record has no terms; the sub-configuration's map stays as it is. Each call
  // hands out the empty table afresh, so nothing a caller did to it survives.
  static FemAsbmlyInst noTerms;
  // The reference handed out refers to one object shared by all physics whose key has no record. A
  // later call for any of them clears what an earlier caller wrote, so the reference should not be
  // kept as storage.
  noTerms = FemAsbmlyInst();
  return noTerms;
}

// ---- Assembly term loops ----

bool PhyPhysics::addTerms_Assembly_Interior(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues& basisShapes,
                                            const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  // Adds the interior terms of one point in two passes: first the Assembly terms with their own
  // factors, then, if the run asks for it, the added diffusion. Both passes use the same cell and
  // the same request.
  const FemAsbmlyInst& table = getTermTable();
  const std::vector<FEMTerm>& terms = table.weightField_Assembly_Interor_Omega;
  PhyPatch& p = patchOf(patch);
  // Read before the early return, because a physics with an empty Assembly table still has work to
  // do when diffusion is added.
  const bool diffusion = p.runOptions.diffusionAdded;
  if (terms.empty() && !diffusion)
    return true;
  PhyIntCellBASE& cell = cellOf(fldVals);
  const FlagPair request = termRequest(p, cell);
  // The loop index is also the term number handed to getTermFactor_Interior. The position of a
  // term in the table is therefore part of its identity, and reordering the table changes which
  // factor a term receives.
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const FEMTerm& term = terms[i];
    // The constant is the starting value, and the computed factor multiplies it instead of
    // replacing it. A constant of 2 with a computed factor of -0.5 gives -1; a term marked as
    // constant keeps 2 and skips the factor call.
    double factor = term.termConstantFactor;
    if (!term.hasConstantFactor)
      factor *= getTermFactor_Interior(static_cast<int>(i), w, e_Index, crds, basisShapes,
                                       crdFlags, fldVals);
    fldVals.addTerm_Omega(cell, term, factor, w, request);
  }
  if (diffusion) {
    // The diffusion table is matched to the tensor fields by position, one term per field. Fewer
    // terms than fields is fatal because the loop below would read past the end; surplus terms are
    // left unused, so three terms for two fields add the first two.
    const std::vector<FEMTerm>& added = table.weightField_Diffusion_Interior_Omega;
    if (static_cast<int>(added.size()) < numTFields)
      QB_FATAL("the added diffusion has " + std::to_string(added.size()) + " terms for " +
               std::to_string(numTFields) + " tensor fields\n");
    // The factor of these terms is the addedDiffusion of the run for every field. Neither
    // termConstantFactor nor getTermFactor_Interior is consulted in this loop.
    for (int i = 0; i < numTFields; ++i)
      fldVals.addTerm_Omega(cell, added[static_cast<std::size_t>(i)], p.addedDiffusion, w, request);
  }
  return true;
}

namespace {

using TermFactorOp = double (PhyPhysics::*)(int, double, int, ptCoords&, CellBasisValues&,
                                            const FacetCrdFlags&, PhyFieldVals&);

// Bundles what differs between the facet types, so that one loop can serve two of them. The list
// pointers refer into the table passed to facetTermsOf and are valid as long as that table is
// neither destroyed nor has its lists replaced.
struct FacetTermLists {
  const std::vector<FEMTerm>* sdx;
  const std::vector<FEMTerm>* sdt;
  TermFactorOp sdxFactor;
  TermFactorOp sdtFactor;
};

// Pairs the two term lists of a facet type with the two factor methods of the same type. They have
// to be chosen together, since a factor method is called with positions in its own list.
FacetTermLists facetTermsOf(const FemAsbmlyInst& table, phyCell_t ct) {
  using P = PhyPhysics;
  switch (ct) {
  case inflowT:
    return {&table.weightField_Assembly_Facet_sdx_inflowT,
            &table.weightField_Assembly_Facet_sdt_inflowT, &P::getTermFactor_inflowT_sdx,
            &P::getTermFactor_inflowT_sdt};
  case outflowT:
    return {&table.weightField_Assembly_Facet_sdx_outflowT,
            &table.weightField_Assembly_Facet_sdt_outflowT, &P::getTermFactor_outflowT_sdx,
            &P::getTermFactor_outflowT_sdt};
  case interiorT:
    return {&table.weightField_Assembly_Facet_sdx_interiorT,
            &table.weightField_Assembly_Facet_sdt_interiorT, &P::getTermFactor_interiorT_sdx,
            &P::getTermFactor_interiorT_sdt};
  // Everything that is not one of the three types above lands here, including boundaryT itself. A
  // new facet type would be given the boundary terms until it has its own case.
  default:
    return {&table.weightField_Assembly_Facet_sdx_boundaryT,
            &table.weightField_Assembly_Facet_sdt_boundaryT, &P::getTermFactor_boundaryT_sdx,
            &P::getTermFactor_boundaryT_sdt};
  }
}

// inflowT and outflowT facets: every sdx term, then every sdt term, one-sided.
bool oneSidedTermLoop(PhyPhysics& physics, phyCell_t ct, double w, int e_Index, ptCoords& crds,
                      CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                      PhyFieldVals& fldVals) {
  // The lists are fetched first and tested for being empty before the cell and the patch are
  // required, so a facet type without terms passes even at a point that has neither.
  const FacetTermLists lists = facetTermsOf(physics.getTermTable(), ct);
  if (lists.sdx->empty() && lists.sdt->empty())
    return true;
  PhyIntCellBASE& cell = cellOf(fldVals);
  const FlagPair request = termRequest(patchOf(physics.patch), cell);
  // The factor method receives positions in the sdx list. The numbering starts again at zero for
  // the sdt list below, which has its own factor method, so term 0 stands for two different terms
  // in the two loops.
  for (std::size_t i = 0; i < lists.sdx->size(); ++i) {
    const FEMTerm& term = (*lists.sdx)[i];
    double factor = term.termConstantFactor;
    if (!term.hasConstantFactor)
      factor *= (physics.*lists.sdxFactor)(static_cast<int>(i), w, e_Index, crds, basisShapes,
                                           crdFlags, fldVals);
    fldVals.addOneSidedTerm_sdx(cell, term, factor, w, request);
  }
  // The sdt terms are added whatever the normal of the facet is; the test for a vertical facet is
  // made in the two-sided loop alone.
  for (std::size_t i = 0; i < lists.sdt->size(); ++i) {
    const FEMTerm& term = (*lists.sdt)[i];
    double factor = term.termConstantFactor;
    if (!term.hasConstantFactor)
      factor *= (physics.*lists.sdtFactor)(static_cast<int>(i), w, e_Index, crds, basisShapes,
                                           crdFlags, fldVals);
    fldVals.addOneSidedTerm_sdt(cell, term, factor, w, request);
  }
  return true;
}

// interiorT and boundaryT facets: the sdx terms of side e_Index (those with a non-negative
// factor left out when the run asks so), then, unless the facet is vertical, its sdt terms.
bool twoSidedTermLoop(PhyPhysics& physics, phyCell_t ct, double w, int e_Index, ptCoords& crds,
                      CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                      PhyFieldVals& fldVals) {
  // Differs from the one-sided loop in three ways: e_Index is passed on to the add operations, sdx
  // terms can be dropped by their sign, and the sdt terms depend on the direction of the normal.
  const FacetTermLists lists = facetTermsOf(physics.getTermTable(), ct);
  if (lists.sdx->empty() && lists.sdt->empty())
    return true;
  PhyIntCellBASE& cell = cellOf(fldVals);
  const FlagPair request = termRequest(patchOf(physics.patch), cell);
  // Without a global configuration nothing is dropped, so the filter works only when a
  // configuration exists and switches it on.
  const bool skipNonNegative = phyConf != nullptr && phyConf->skipNonNegativeSdxTerms;
  for (std::size_t i = 0; i < lists.sdx->size(); ++i) {
    const FEMTerm& term = (*lists.sdx)[i];
    // The sign test below looks at the finished product, not at the constant alone. With the
    // filter on, a constant of 1.5 and a computed factor of -2 give -3 and the term is added,
    // while a constant of -1 with a factor of -2 gives 2 and is dropped. A product of exactly zero
    // is dropped as well.
    double factor = term.termConstantFactor;
    if (!term.hasConstantFactor)
      factor *= (physics.*lists.sdxFactor)(static_cast<int>(i), w, e_Index, crds, basisShapes,
                                           crdFlags, fldVals);
    if (skipNonNegative && factor >= 0.0)
      continue;
    fldVals.addTwoSidedTerm_sdx(cell, e_Index, term, factor, w, request);
  }
  // A vertical facet has no time part of its normal.
  if (normalKind(crdFlags) == 1)
    return true;
  // This point is reached for facets that are not vertical. The sign filter does not apply here,
  // so a non-negative sdt factor is added even when the run leaves out such sdx terms.
  for (std::size_t i = 0; i < lists.sdt->size(); ++i) {
    const FEMTerm& term = (*lists.sdt)[i];
    double factor = term.termConstantFactor;
    if (!term.hasConstantFactor)
      factor *= (physics.*lists.sdtFactor)(static_cast<int>(i), w, e_Index, crds, basisShapes,
                                           crdFlags, fldVals);
    fldVals.addTwoSidedTerm_sdt(cell, e_Index, term, factor, w, request);
  }
  return true;
}

} // namespace

// The cell type given to the loop selects both the term lists and the factor methods, so this is
// all that separates the inflowT from the outflowT version.
bool PhyPhysics::addTerms_Assembly_inflowT(double w, int e_Index, ptCoords& crds,
                                           CellBasisValues& basisShapes,
                                           const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  return oneSidedTermLoop(*this, inflowT, w, e_Index, crds, basisShapes, crdFlags, fldVals);
}

bool PhyPhysics::addTerms_Assembly_outflowT(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues& basisShapes,
                                            const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  return oneSidedTermLoop(*this, outflowT, w, e_Index, crds, basisShapes, crdFlags, fldVals);
}

// Works on the side e_Index alone. The terms of the other side of the facet need a call of their
// own with the other index.
bool PhyPhysics::addTerms_Assembly_interiorT(double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  return twoSidedTermLoop(*this, interiorT, w, e_Index, crds, basisShapes, crdFlags, fldVals);
}

bool PhyPhysics::addTerms_Assembly_boundaryT(double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  return twoSidedTermLoop(*this, boundaryT, w, e_Index, crds, basisShapes, crdFlags, fldVals);
}

// ---- field quantities of a stage ----

bool PhyPhysics::evaluateTermList(const std::vector<PhyFldC>& list, ptCoords& crds,
                                  PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                  int e_Index, ValDValReq req, int rT, intStage intS) {
  // Evaluates the requested fields in the order of the list. An empty list counts as success and
  // is accepted before the element is checked, so a physics without an element passes when nothing
  // is requested.
  if (list.empty())
    return true;
  QB_CHECK(peParent != nullptr, "a physics computes field values without its element\n");
  // Limits the flux computation to one run per call of this method, since that run forms the
  // fluxes of the side together. A second flux key in the same list goes straight to the element.
  bool fluxesFormed = false;
  for (const PhyFldC& key : list) {
    // The time and space fluxes of a conservation law are formed by its physics from the fields
    // of the side, all at once; the element's dispatch has no cell for them.
    if (!fluxesFormed && (key.cT == TFlux || key.cT == XFlux) && key.phyF >= 0 &&
        key.phyF < kPhyComputeColumns && PhyCompute[key.cT][key.phyF] == nullptr &&
        !fldVals.ComputedValDVal(key, e_Index, rT, FlagPair{req.value, req.derivative}, true)) {
      // The physics is given the descriptor of the side when there is one. A negative e_Index, or
      // a side for which crds returns no descriptor, falls back to the descriptor stored with the
      // field values.
      const GPDescriptor* side = e_Index >= 0 ? crds.getGPDescriptor(e_Index) : nullptr;
      // A failure here abandons the rest of the list and is the one way this method returns false.
      // Fields computed for earlier keys stay in fldVals.
      if (!Compute_CLFieldValues(side != nullptr ? *side : fldVals.desc, crds, fldVals,
                                 basisShapes, e_Index, rT, intS))
        return false;
      fluxesFormed = true;
    }
    // The flux key that triggered the computation above passes through this call too, like any
    // other key; forming the fluxes does not skip it.
    peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, key.cT, key.phyF, req, rT);
  }
  return true;
}

namespace {

// The inflow-neighbour list of a stage, handed to the inflow computation of the physics.
bool inflowNeighbourStage(PhyPhysics& physics, intStage intS, ptCoords& crds,
                          PhyFieldVals& fldVals, CellBasisValues& basisShapes, int e_Index,
                          int rT) {
  // The neighbour lists are keyed by stage alone, with neither normal kind nor cell type. No
  // request word is passed either, unlike in the other stage helpers; the physics gets the stage
  // and the list instead.
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  const std::vector<PhyFldC>& list = stageList(sub.weakFormTerms.pf_facet_inflowT_Nbr, intS);
  return physics.Compute_Facet_inflowT_Nbr(list, crds, fldVals, basisShapes, e_Index, rT, intS);
}

// The facet list of (normal kind, stage, cell type) evaluated with the stage's request.
bool facetStage(PhyPhysics& physics, intStage listStage, intStage requestStage, phyCell_t ct,
                ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes, int e_Index,
                int rT, const FacetCrdFlags& crdFlags) {
  // Takes two stages because the list and the request may come from different ones. PreAssembly,
  // for example, walks through the fields of the Assembly list but asks for them with its own
  // value and derivative flags, and it is the request stage that is handed on to evaluateTermList.
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  const std::vector<PhyFldC>& list =
      facetList(sub.weakFormTerms.pfc_facet, normalKind(crdFlags), listStage, ct);
  return physics.evaluateTermList(list, crds, fldVals, basisShapes, e_Index,
                                  stageRequest(physics.patch, sub, requestStage), rT,
                                  requestStage);
}

// The interior list of a stage evaluated with the stage's request.
bool interiorStage(PhyPhysics& physics, intStage listStage, intStage requestStage,
                   ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                   int e_Index, int rT) {
  // Same split between list stage and request stage as for the facets, but the interior has no
  // normal, so the stage alone selects the list.
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  const std::vector<PhyFldC>& list = stageList(sub.weakFormTerms.pfc_interior, listStage);
  return physics.evaluateTermList(list, crds, fldVals, basisShapes, e_Index,
                                  stageRequest(physics.patch, sub, requestStage), rT,
                                  requestStage);
}

// The boundary values of a stage: the boundaryT facet list, or, for a star that is not a
// Riemann star on a boundary that is not transmitting, the list of the values behind the stars.
bool boundaryStage(PhyPhysics& physics, intStage intS, ptCoords& crds, PhyFieldVals& fldVals,
                   CellBasisValues& basisShapes, int e_Index, int rT,
                   const FacetCrdFlags& crdFlags) {
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  // Both conditions are needed for the second table. A Riemann star, or a transmitting boundary
  // with any star option, keeps the ordinary facet list.
  const bool second =
      sub.starOptBoundaryFacet != starRiemann && fldVals.bndryT != transmittingBndryT;
  const DiffForm::PairTable& table =
      second ? sub.weakFormTerms.facetValuesAll : sub.weakFormTerms.pfc_facet;
  // Both tables have the same layout, so the row and column are the same whichever was chosen. The
  // stage is used for the list and the request alike: PreAssembly reads the list stored under
  // PreAssembly here, whereas facetStage is told to read the one of Assembly.
  const std::vector<PhyFldC>& list = facetList(table, normalKind(crdFlags), intS, boundaryT);
  return physics.Compute_BoundaryValues(crds, list, fldVals, basisShapes,
                                        stageRequest(physics.patch, sub, intS), rT,
                                        fldVals.bndryT, intS, crdFlags, e_Index);
}

} // namespace

// The five neighbour methods differ in the stage they pass on, which selects the list and is also
// handed to Compute_Facet_inflowT_Nbr.
bool PhyPhysics::Compute_Facet_inflowT_Nbr_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                                        CellBasisValues& basisShapes,
                                                        int e_Index, int rT) {
  return inflowNeighbourStage(*this, intSInitialGuess, crds, fldVals, basisShapes, e_Index, rT);
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                       CellBasisValues& basisShapes,
                                                       int e_Index, int rT) {
  return inflowNeighbourStage(*this, intSPreAssembly, crds, fldVals, basisShapes, e_Index, rT);
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT) {
  return inflowNeighbourStage(*this, intSAssembly, crds, fldVals, basisShapes, e_Index, rT);
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT) {
  return inflowNeighbourStage(*this, intSPostSol, crds, fldVals, basisShapes, e_Index, rT);
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                       CellBasisValues& basisShapes,
                                                       int e_Index, int rT) {
  return inflowNeighbourStage(*this, intSPostProcess, crds, fldVals, basisShapes, e_Index, rT);
}

// Among the four facet types, inflowT alone has an InitialGuess computation here. List and request
// both come from that stage.
bool PhyPhysics::Compute_Facet_inflowT_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSInitialGuess, intSInitialGuess, inflowT, crds, fldVals,
                    basisShapes, e_Index, rT, crdFlags);
}

// The PreAssembly facet and interior computations make the values that Assembly will read.
bool PhyPhysics::Compute_Facet_inflowT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSAssembly, intSPreAssembly, inflowT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

// Evaluates the ordinary facet fields first and then, for a physics with auxiliary equations, the
// values on both sides of the inflow facet. The returned flag reports the ordinary fields only;
// the auxiliary work runs even when that flag is false and does not change it.
bool PhyPhysics::Compute_Facet_inflowT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues& basisShapes, int e_Index,
                                                int rT, const FacetCrdFlags& crdFlags) {
  const bool done = facetStage(*this, intSAssembly, intSAssembly, inflowT, crds, fldVals,
                               basisShapes, e_Index, rT, crdFlags);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const PhySubConfigSpecific* ade = adeDataOf(sub, specificIndex);
  if (ade == nullptr)
    return done;
  const ValDValReq req = stageRequest(patch, sub, intSAssembly);
  // A count of zero means there is no auxiliary field to treat, so the neighbour is not looked up
  // at all.
  if (computeADEValues(crds, fldVals, basisShapes, e_Index, req, inflowT, Val) == 0)
    return done;
  // Side 1 of the facet is the neighbour. It is absent when the facet holds a single element or a
  // null entry, and an existing neighbour may still lack a matching physics; these cases all leave
  // other null and lead to the initial data.
  PhyElementBase* neighbour = fldVals.peFacet.size() > 1 ? fldVals.peFacet[1] : nullptr;
  PhyPhysics* other = neighbour == nullptr ? nullptr : neighbour->findMatchingPhysics(this);
  // The neighbour evaluates its own fields on side 1 as an outflowT facet, values without
  // derivatives, so its own keyed data decide the frame. The transfer then goes from side 1 to
  // side 0 with the keyed data of this physics, and only if the neighbour had fields to compute.
  if (other != nullptr) {
    // The neighbour's outflow values feed this facet's inflow side.
    if (other->computeADEValues(crds, fldVals, basisShapes, 1, ValDValReq{true, false}, outflowT,
                                Val) > 0)
      transferADEValues(fldVals, req, inflowT, *ade, 1, 0);
  } else {
    // With no matching physics across the facet, the inflow data of side 1 come from the initial
    // data instead of from a neighbour's solution.
    fillFromInitialData(crds, fldVals, 1, rT);
  }
  return done;
}

bool PhyPhysics::Compute_Facet_inflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int rT,
                                               const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostSol, intSPostSol, inflowT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Facet_inflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostProcess, intSPostProcess, inflowT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Facet_outflowT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSAssembly, intSPreAssembly, outflowT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

// No transfer to another side happens here. The inflowT computation of the element across the
// facet asks this physics for its outflow values when it needs them.
bool PhyPhysics::Compute_Facet_outflowT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index,
                                                 int rT, const FacetCrdFlags& crdFlags) {
  const bool done = facetStage(*this, intSAssembly, intSAssembly, outflowT, crds, fldVals,
                               basisShapes, e_Index, rT, crdFlags);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // A femFT4ADEs of 1 turns the auxiliary values off on outflow facets. The count returned by
  // computeADEValues is ignored because nothing further depends on it.
  if (adeDataOf(sub, specificIndex) != nullptr && sub.femFT4ADEs != 1)
    computeADEValues(crds, fldVals, basisShapes, e_Index, stageRequest(patch, sub, intSAssembly),
                     outflowT, Val);
  return done;
}

bool PhyPhysics::Compute_Facet_outflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues& basisShapes, int e_Index,
                                                int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostSol, intSPostSol, outflowT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Facet_outflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostProcess, intSPostProcess, outflowT, crds, fldVals,
                    basisShapes, e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Facet_interiorT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues& basisShapes, int e_Index,
                                                     int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSAssembly, intSPreAssembly, interiorT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

// Meant to be run for each side of the facet: every call computes the auxiliary values of its own
// side, but only the call for the side with a time normal sign of 1 goes on to write the stars.
bool PhyPhysics::Compute_Facet_interiorT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index,
                                                  int rT, const FacetCrdFlags& crdFlags) {
  const bool done = facetStage(*this, intSAssembly, intSAssembly, interiorT, crds, fldVals,
                               basisShapes, e_Index, rT, crdFlags);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const PhySubConfigSpecific* ade = adeDataOf(sub, specificIndex);
  // On a facet whose time part is negligible neither side lies ahead of the other in time, so the
  // auxiliary part is left out entirely.
  if (ade == nullptr || crdFlags.isTimeNegligible())
    return done;
  const ValDValReq req = stageRequest(patch, sub, intSAssembly);
  if (computeADEValues(crds, fldVals, basisShapes, e_Index, req, interiorT, Val) == 0)
    return done;
  // The values of this side are already in place when the sign is tested. Moving the test above
  // computeADEValues would leave the side with the other sign without its values.
  if (fldVals.getTimeNormalSign(e_Index) != 1)
    return done;
  // The side whose normal points forward in time gives its values to both sides' stars.
  const int otherSide = 1 - e_Index;
  // The other side is 1 - e_Index, so 0 gives 1 and 1 gives 0. The range test covers an index
  // outside these two and a facet holding fewer than two elements; both end in the fatal error
  // below.
  PhyElementBase* other = otherSide >= 0 && otherSide < static_cast<int>(fldVals.peFacet.size())
                              ? fldVals.peFacet[static_cast<std::size_t>(otherSide)]
                              : nullptr;
  // The neighbour is needed as proof that there is a matching physics to receive the stars. Its
  // physics is not used beyond this test, since the transfer works on fldVals.
  if (other == nullptr || other->findMatchingPhysics(this) == nullptr)
    QB_FATAL("error accessing the neighbor physics\n");
  // The last two arguments are the giving and the receiving side. With e_Index 0 the first
  // transfer goes from 0 to 1 and the second from 0 to 0, so both sides end up with stars from the
  // same source.
  transferADEValues(fldVals, req, interiorT, *ade, e_Index, otherSide);
  transferADEValues(fldVals, req, interiorT, *ade, e_Index, e_Index);
  return done;
}

bool PhyPhysics::Compute_Facet_interiorT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index,
                                                 int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostSol, intSPostSol, interiorT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Facet_interiorT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues& basisShapes, int e_Index,
                                                     int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostProcess, intSPostProcess, interiorT, crds, fldVals,
                    basisShapes, e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Facet_boundaryT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues& basisShapes, int e_Index,
                                                     int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSAssembly, intSPreAssembly, boundaryT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

// A boundary facet has one side, so there is no neighbour to look up and the values of the side
// become its own stars.
bool PhyPhysics::Compute_Facet_boundaryT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index,
                                                  int rT, const FacetCrdFlags& crdFlags) {
  const bool done = facetStage(*this, intSAssembly, intSAssembly, boundaryT, crds, fldVals,
                               basisShapes, e_Index, rT, crdFlags);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const PhySubConfigSpecific* ade = adeDataOf(sub, specificIndex);
  if (ade == nullptr)
    return done;
  // Applies to a physics with auxiliary equations; one without them has already returned, so its
  // boundary facets may have any direction.
  if (!crdFlags.isTimeNegligible())
    QB_FATAL("boundary facet is not vertical. It may not be a bug, but its source should be "
             "figured out.");
  const ValDValReq req = stageRequest(patch, sub, intSAssembly);
  if (computeADEValues(crds, fldVals, basisShapes, e_Index, req, boundaryT, Val) == 0)
    return done;
  // On an interiorT facet the same condition simply ends the call, because the opposite side can
  // provide the stars. Here no opposite side exists, so the run stops.
  if (fldVals.getTimeNormalSign(e_Index) != 1)
    QB_FATAL("boundary is time inflow and cannot assign star values for ADEs!\n.");
  transferADEValues(fldVals, req, interiorT, *ade, e_Index, e_Index);
  return done;
}

bool PhyPhysics::Compute_Facet_boundaryT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index,
                                                 int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostSol, intSPostSol, boundaryT, crds, fldVals, basisShapes,
                    e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Facet_boundaryT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues& basisShapes, int e_Index,
                                                     int rT, const FacetCrdFlags& crdFlags) {
  return facetStage(*this, intSPostProcess, intSPostProcess, boundaryT, crds, fldVals,
                    basisShapes, e_Index, rT, crdFlags);
}

// The Compute_Bndry methods produce the boundary values through Compute_BoundaryValues, with the
// boundary type of the point, while the Compute_Facet_boundaryT methods above evaluate field lists
// of the side through evaluateTermList.
bool PhyPhysics::Compute_Bndry_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index, int rT,
                                           const FacetCrdFlags& crdFlags) {
  return boundaryStage(*this, intSPreAssembly, crds, fldVals, basisShapes, e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Bndry_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, int rT,
                                        const FacetCrdFlags& crdFlags) {
  return boundaryStage(*this, intSAssembly, crds, fldVals, basisShapes, e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Bndry_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, int rT,
                                       const FacetCrdFlags& crdFlags) {
  return boundaryStage(*this, intSPostSol, crds, fldVals, basisShapes, e_Index, rT, crdFlags);
}

bool PhyPhysics::Compute_Bndry_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index, int rT,
                                           const FacetCrdFlags& crdFlags) {
  return boundaryStage(*this, intSPostProcess, crds, fldVals, basisShapes, e_Index, rT, crdFlags);
}

// Asks for the fields of the Assembly list with the flags of PreAssembly, as the facet versions
// do, so a field added to the Assembly list is covered in this stage as well.
bool PhyPhysics::Compute_Interior_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                              CellBasisValues& basisShapes, int e_Index, int rT) {
  return interiorStage(*this, intSAssembly, intSPreAssembly, crds, fldVals, basisShapes, e_Index,
                       rT);
}

// As on the facets, the returned flag comes from the ordinary fields, and the auxiliary part is
// run whatever its value.
bool PhyPhysics::Compute_Interior_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index, int rT) {
  const bool done = interiorStage(*this, intSAssembly, intSAssembly, crds, fldVals, basisShapes,
                                  e_Index, rT);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (adeDataOf(sub, specificIndex) == nullptr)
    return done;
  const ValDValReq req = stageRequest(patch, sub, intSAssembly);
  // The order is values, then time derivatives, then the interior terms, so both quantities are in
  // fldVals when Compute_ADEInteriorTerms runs. Cell type 0 selects the interior frame.
  if (computeADEValues(crds, fldVals, basisShapes, e_Index, req, 0, Val) > 0) {
    // The count is not tested again, since it depends on the field numbers of the physics and not
    // on the quantity computed, and it was already found to be positive.
    computeADEValues(crds, fldVals, basisShapes, e_Index, req, 0, DT);
    Compute_ADEInteriorTerms(crds, fldVals, basisShapes, e_Index, req, rT);
  }
  return done;
}

bool PhyPhysics::Compute_Interior_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index, int rT) {
  return interiorStage(*this, intSPostSol, intSPostSol, crds, fldVals, basisShapes, e_Index, rT);
}

bool PhyPhysics::Compute_Interior_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                              CellBasisValues& basisShapes, int e_Index, int rT) {
  return interiorStage(*this, intSPostProcess, intSPostProcess, crds, fldVals, basisShapes,
                       e_Index, rT);
}

// ---- auxiliary differential equations ----

int PhyPhysics::computeADEValues(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int side, ValDValReq req,
                                 int cellType, compT cT) {
  // Computes one quantity, cT, for every auxiliary field at a side and returns how many fields it
  // treated. Zero means there was nothing to do, either because the physics has no keyed data or
  // because it has no auxiliary field, and the callers use this to skip their transfers.
  const PhySubConfigSpecific* ade = adeDataOf(subConfigOfPhysics(subConfigIndex), specificIndex);
  if (ade == nullptr)
    return 0;
  // The auxiliary fields are the last ones of the physics. With firstADETField 2 and numTFields 5,
  // fields 2, 3 and 4 are computed and 3 is returned. A negative first index makes all the fields
  // auxiliary, so the same physics would return 5.
  const int first = firstADETField < 0 ? 0 : firstADETField;
  const int count = numTFields - first;
  if (count <= 0)
    return 0;
  // The loop below runs up to numTFields and indexes tensorFld with it, so the two have to agree
  // before the first field is touched.
  QB_CHECK(numTFields <= static_cast<int>(tensorFld.size()),
           "a physics counts " + std::to_string(numTFields) + " tensor fields and holds " +
               std::to_string(tensorFld.size()) + "\n");
  // The frame follows from the keyed data and the cell type, not from the rT of the calling
  // method. Passing the wrong cell type therefore changes the frame in which the values are
  // computed.
  const int rT = rotatedFor(*ade, cellType) ? 1 : 0;
  for (int i = first; i < numTFields; ++i) {
    PhyTensorField& field = tensorFld[static_cast<std::size_t>(i)];
    // Values and time derivatives have direct methods. Any other quantity goes through the table
    // of operations, which takes the field as its first argument.
    if (cT == Val) {
      field.ComputeValueIntegrand(crds, fldVals, basisShapes, side, req, rT);
    } else if (cT == DT) {
      field.ComputeDTIntegrand(crds, fldVals, basisShapes, side, req, rT);
    } else {
      // The range is tested before the table is read, so a quantity outside the table and one with
      // an empty entry both become null and end in the same fatal error, which gives the name of
      // the quantity.
      const PhyTensorFieldOp op =
          cT >= 0 && cT < kPhyComputeRows ? PhyTensorFieldCompute[cT] : nullptr;
      if (op == nullptr) {
        std::string name;
        compTName(name, cT);
        QB_FATAL("a field of an auxiliary equation has no computation for " + name + "\n");
      }
      op(field, crds, fldVals, basisShapes, side, req, rT);
    }
  }
  return count;
}

// ---- exact values and the print of the fields ----

int PhyPhysics::computeExactSolutionValues(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                                           PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                                           std::vector<vTensor<double>>& values, intStage intS,
                                           const ppComputeFlag* flags) {
  // The hook is tested before anything else is prepared, so a run in which it was not installed
  // stops here and leaves values untouched.
  if (phyExactSolutionEvaluator == nullptr)
    QB_FATAL("the reference-solution evaluation of a point is not available\n");
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // A null pointer tells the evaluator that the sub-configuration has no exact solution; the
  // evaluator is called all the same. Otherwise it points into the sub-configuration itself, not
  // to a copy.
  const PhyRefSln* data = sub.hasExactSolution() ? &sub.refSln : nullptr;
  phyExactSolutionEvaluator(*this, intS, crds, e_Index, data, cell, basisShapes, fldVals, values,
                            flags);
  // The count is the size of values after the call. Entries the caller left in the vector are
  // included unless the evaluator removes them.
  return static_cast<int>(values.size());
}

// Writes the components of the tensor fields in order, with a flag before each that tells whether
// coefficients follow. Any reader has to follow the same order and the same flags, as no field
// names or counts are written here.
void PhyPhysics::printFields(std::ostream& out) {
  // Without a patch the output is text, because the choice of format belongs to the patch.
  const bool binary = patch != nullptr && patch->binaryIO != 0;
  for (const PhyTensorField& field : tensorFld) {
    // An empty tensor leaves no mark in the output, not even a flag, so a reader must already know
    // which fields are empty to stay in step.
    if (field.fieldTensor.isEmpty())
      continue;
    const int n = field.fieldTensor.numComponents();
    for (int k = 0; k < n; ++k) {
      const phyField& component = field.fieldTensor[k];
      // A component without coefficients still gets its flag. For a tensor of three components
      // whose second has none, the flags are 1, 0, 1, with data after the first and the third.
      const bool has = component.pCoef.extent(0) > 0;
      if (binary) {
        // The binary flag is a single byte holding the number 0 or 1, not the character used in
        // the text form.
        const char flag = has ? 1 : 0;
        out.write(&flag, 1);
        if (has)
          writeTensorComponentBinary(out, component, true);
      } else {
        // The flag and its tab come before the data also in text form. For a component without
        // coefficients, "0" and the tab are all that is written, with no line break.
        out << (has ? "1\t" : "0\t");
        if (has)
          writeTensorComponentText(out, component);
      }
    }
  }
}

} // namespace qb
