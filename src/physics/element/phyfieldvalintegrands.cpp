// The integrand computations of a point by stage and cell kind: the table that selects them, the
// one-sided entries of inflow and outflow facets, the two-sided computation of interior and
// boundary facets, the traces and the boundary values.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phyfieldvals.h"
#include "physics/element/phyfieldvalupper.h"

namespace qb {

namespace fieldvalupper {

// Stops the run when no configuration is set, so the helpers below that go through it may use the
// returned reference without a null test of their own.
PhyConfig& runConfig() {
  if (phyConf == nullptr) QB_FATAL("the integrands of a point need the run configuration\n");
  return *phyConf;
}

// Checks both ends of the index and that the slot is filled before dereferencing it, since subConf
// holds pointers and an entry may be empty. With two sub-configurations, indices 0 and 1 pass,
// while -1 and 2 stop.
PhySubConfig& subConfigOf(const PhyPhysics& physics) {
  PhyConfig& run = runConfig();
  const int index = physics.subConfigIndex;
  if (index < 0 || index >= static_cast<int>(run.subConf.size()) ||
      !run.subConf[static_cast<std::size_t>(index)])
    QB_FATAL("sub-configuration " + std::to_string(index) +
             " of a physics is not one of the run's\n");
  return *run.subConf[static_cast<std::size_t>(index)];
}

// The answer is for the whole run, not for one physics: a single sub-configuration with an extra
// field turns on the reaction values of every physics at the point. Empty slots are skipped.
bool runHasReactionSet() {
  for (const auto& sub : runConfig().subConf)
    if (sub && sub->hasExtraField()) return true;
  return false;
}

// A null element gives a shared empty list, so callers loop zero times over a side without an
// element and need no branch. The static list lives for the whole process, which lets callers keep
// the reference.
const std::vector<PhyPhysics*>& physicsOf(const PhyElementBase* element) {
  static const std::vector<PhyPhysics*> kNone;
  return element == nullptr ? kNone : element->physics;
}

// The fallback comes back by reference, not as a copy, so it must outlive the use of the result;
// the callers here pass the cell's own descriptor.
const GPDescriptor& blockDescriptor(const ptCoords& crds, int e_Index,
                                    const GPDescriptor& fallback) {
  const GPDescriptor* found = crds.getGPDescriptor(e_Index);
  return found == nullptr ? fallback : *found;
}

// An index outside the star table stops the run here, unlike in listAt below, where it means that
// there is nothing to compute.
starFT starTypeOf(const PhySubConfig& sub, int ct, int intS) {
  if (intS < 0 || intS >= static_cast<int>(sub.starT.size()) || ct < 0 ||
      ct >= static_cast<int>(sub.starT[static_cast<std::size_t>(intS)].size()))
    QB_FATAL("sub-configuration " + std::to_string(sub.subConfigIndex) +
             " has no star type for stage " + std::to_string(intS) + " and cell type " +
             std::to_string(ct) + "\n");
  return sub.starT[static_cast<std::size_t>(intS)][static_cast<std::size_t>(ct)];
}

// Walks the table by normal part, then stage, then cell type. An index beyond any level gives the
// shared empty list, so a table with fewer stages simply has no fields for the later ones: with
// three stages filled, intS = 3 yields an empty list.
const std::vector<PhyFldC>& listAt(const DiffForm::PairTable& table, int normalPart, int intS,
                                   int ct) {
  static const std::vector<PhyFldC> kEmpty;
  if (normalPart < 0 || normalPart > 1) return kEmpty;
  const DiffForm::StageCellLists& stages = table[static_cast<std::size_t>(normalPart)];
  if (intS < 0 || intS >= static_cast<int>(stages.size())) return kEmpty;
  const std::vector<DiffForm::PhyFldCList>& cells = stages[static_cast<std::size_t>(intS)];
  if (ct < 0 || ct >= static_cast<int>(cells.size())) return kEmpty;
  return cells[static_cast<std::size_t>(ct)];
}

}  // namespace fieldvalupper

using namespace fieldvalupper;

namespace {

ValDValReq pairOf(bool value, bool derivative) {
  ValDValReq r;
  r.value = value;
  r.derivative = derivative;
  return r;
}

// The point-value request of a stage: values and derivatives while assembling, values otherwise.
ValDValReq pointValueRequest(intStage intS) { return pairOf(true, intS == intSAssembly); }

bool exactSolutionRun() { return runConfig().anySubConfigHasExactSolution(); }

// The stage and cell kind index the table directly, so they must lie in its range; only an entry
// that is still null is caught, before it could be called through a null member pointer.
PhyFacetStageOp facetOp(intStage intS, int ct) {
  PhyFacetStageOp op = PhyComputeFacet[intS][ct];
  if (op == nullptr) QB_FATAL("the facet computations of the physics are not installed\n");
  return op;
}

// Same guard as facetOp, but these operations are selected by stage alone: the neighbour
// computation is asked for only on inflow facets.
PhyStageOp neighbourOp(intStage intS) {
  PhyStageOp op = PhyComputeFacetNbr[intS];
  if (op == nullptr) QB_FATAL("the inflow-neighbour computations of the physics are not installed\n");
  return op;
}

PhyStageOp interiorOp(intStage intS) {
  PhyStageOp op = PhyComputeInterior[intS];
  if (op == nullptr) QB_FATAL("the interior computations of the physics are not installed\n");
  return op;
}

PhyFacetStageOp boundaryOp(intStage intS) {
  PhyFacetStageOp op = PhyComputeBndry[intS];
  if (op == nullptr) QB_FATAL("the boundary computations of the physics are not installed\n");
  return op;
}

// The stage request that a physics makes of a reflecting boundary is the conservation-law
// physics' stage selector, whatever the physics.
ValDValReq reflectionStageFlags(PhyPhysics& physics, intStage intS) {
  return physics.getConservationStageFlags(intS);
}

}  // namespace

// The descriptor of each facet slot's coordinate block (the cell's where the block has none),
// looked up at most once per point: the lookup goes through the block's element cell, and the
// computations of a side ask for it several times. Slots past the held ones are looked up at
// every ask.
class PhyFieldVals::SideDescriptors {
public:
  // Keeps references only, so the coordinates and the fallback descriptor must outlive this
  // object. It is made afresh for each point computation, because a held descriptor would be wrong
  // once the coordinates move on.
  SideDescriptors(const ptCoords& crds, const GPDescriptor& fallback)
      : crds_(crds), fallback_(fallback) {}
  const GPDescriptor& at(int i) const {
    // The interior's index -1 and slots from 4 up bypass the held array, which keeps the indexing
    // below in range.
    if (i < 0 || i >= kHeld) return blockDescriptor(crds_, i, fallback_);
    const GPDescriptor*& slot = slots_[static_cast<std::size_t>(i)];
    // blockDescriptor yields a real descriptor in either case, so a null slot can only mean "not
    // looked up yet". The fallback is held too, and a block without its own descriptor is not
    // searched again.
    if (slot == nullptr) slot = &blockDescriptor(crds_, i, fallback_);
    return *slot;
  }

private:
  static constexpr int kHeld = 4;
  const ptCoords& crds_;
  const GPDescriptor& fallback_;
  // Mutable because the const at() fills it on first ask; the braces start every slot at null,
  // which that test relies on.
  mutable std::array<const GPDescriptor*, kHeld> slots_{};
};

// ---- one-sided entries ----

namespace {

// InitialGuess and PreAssembly on an inflow or outflow facet: the facet computation of every
// physics of the side (and on an inflow facet its neighbour values and the inflow terms).
bool earlyOneSided(PhyFieldVals& v, ptCoords& crds, CellBasisValues& basisShapes, intStage intS,
                   bool inflow) {
  const int ct = inflow ? inflowT : outflowT;
  // One-sided facets take their physics from side 0. With no facet element the list is empty, the
  // loops do nothing and the point counts as computed.
  const std::vector<PhyPhysics*>& list = physicsOf(v.peFacet.empty() ? nullptr : v.peFacet[0]);
  for (PhyPhysics* p : list) {
    if (!(p->*facetOp(intS, ct))(crds, v, basisShapes, 0, 0, v.crdFlags)) return false;
    if (inflow && !(p->*neighbourOp(intS))(crds, v, basisShapes, 0, 0)) return false;
  }
  // A separate loop, so that the inflow terms are transferred only after every physics of the side
  // has its facet and neighbour values. A failure above returns before any transfer.
  if (inflow)
    for (PhyPhysics* p : list) p->Transfer_InflowTerms(crds, v, 0, intS);
  return true;
}

// Works in two passes over the physics: the first sets point, facet, reaction and neighbour
// values, the second derives the conservation-law values and transfers the inflow terms. On a
// facet at the initial time, the steps for side 1 are skipped.
bool lateInflow(PhyFieldVals& v, ptCoords& crds, CellBasisValues& basisShapes, intStage intS) {
  const bool initial = v.cellT.ini;
  const bool reaction = runHasReactionSet();
  const std::vector<PhyPhysics*>& list = physicsOf(v.peFacet.empty() ? nullptr : v.peFacet[0]);
  const std::vector<PhyPhysics*>* below = nullptr;
  if (!initial) {
    if (v.peFacet.size() < 2) QB_FATAL("an inflow facet off the initial time has no element below it\n");
    below = &physicsOf(v.peFacet[1]);
    // The two lists are paired by position: entry i below supplies the inflow values for entry i
    // above. Three physics above and two below would index past the end, so that stops; extra
    // physics below are just not used.
    if (below->size() < list.size())
      QB_FATAL("the element below an inflow facet has fewer physics than the one above\n");
  }
  const GPDescriptor& side0 = blockDescriptor(crds, 0, v.desc);
  // Null on an initial facet; it is dereferenced only under the same !initial test.
  const GPDescriptor* side1 = initial ? nullptr : &blockDescriptor(crds, 1, v.desc);
  const ValDValReq request = pointValueRequest(intS);
  for (std::size_t i = 0; i < list.size(); ++i) {
    PhyPhysics* p = list[i];
    p->addPointValues(side0, crds, v, basisShapes, 0, 0, intS, 1, request);
    // The side below is asked for values without derivatives at every stage, assembly included,
    // while side 0 follows the stage's request.
    if (!initial)
      (*below)[i]->addPointValues(*side1, crds, v, basisShapes, 1, 0, intS, 5,
                                  pairOf(true, false));
    if (!(p->*facetOp(intS, inflowT))(crds, v, basisShapes, 0, 0, v.crdFlags)) return false;
    if (reaction) p->computeAdvDiffReactionValues(crds, v, basisShapes, 0, intS, 0);
    if (!(p->*neighbourOp(intS))(crds, v, basisShapes, 0, 0)) return false;
  }
  // Starts only once the first pass has finished for all physics, so the values of the other
  // physics at the point are already set when one computes its conservation-law values. The
  // transfer comes last for each physics, after both sides are done.
  for (PhyPhysics* p : list) {
    if (!p->Compute_CLFieldValues(side0, crds, v, basisShapes, 0, 0, intS)) return false;
    // The values below the facet belong to the same physics, with the facet's descriptor.
    if (!initial && !p->Compute_CLFieldValues(side0, crds, v, basisShapes, 1, 0, intS))
      return false;
    p->Transfer_InflowTerms(crds, v, 0, intS);
  }
  // Secondary values are needed only after the solution and only if some sub-configuration has an
  // exact solution; other stages and runs skip the loop.
  if (intS == intSPostSol && exactSolutionRun())
    for (PhyPhysics* p : list)
      if (!p->computeSecondaryForFacetB(side0, crds, v, 0, 0, v.crdFlags)) return false;
  return true;
}

// Follows lateInflow for side 0 alone: there is no element below, no neighbour computation and no
// transfer of inflow terms.
bool lateOutflow(PhyFieldVals& v, ptCoords& crds, CellBasisValues& basisShapes, intStage intS) {
  const std::vector<PhyPhysics*>& list = physicsOf(v.peFacet.empty() ? nullptr : v.peFacet[0]);
  const GPDescriptor& side0 = blockDescriptor(crds, 0, v.desc);
  const ValDValReq request = pointValueRequest(intS);
  for (PhyPhysics* p : list) {
    p->addPointValues(side0, crds, v, basisShapes, 0, 0, intS, 2, request);
    if (!(p->*facetOp(intS, outflowT))(crds, v, basisShapes, 0, 0, v.crdFlags)) return false;
  }
  for (PhyPhysics* p : list)
    if (!p->Compute_CLFieldValues(side0, crds, v, basisShapes, 0, 0, intS)) return false;
  if (intS == intSPostSol && exactSolutionRun())
    for (PhyPhysics* p : list)
      if (!p->computeSecondaryForFacetD(side0, crds, v, 0, 0, v.crdFlags)) return false;
  // Here the reaction values come last, after the conservation-law values of all physics, whereas
  // on inflow facets they are computed inside the first pass.
  if (runHasReactionSet())
    for (PhyPhysics* p : list) p->computeAdvDiffReactionValues(crds, v, basisShapes, 0, intS, 0);
  return true;
}

}  // namespace

// The entries from here on share one signature so that the table can hold them as member pointers;
// each only fixes the stage and the options of a common computation.
bool PhyFieldVals::computeIntegrand_InitialGuess_inflowT(ptCoords& crds,
                                                         CellBasisValues& basisShapes) {
  return earlyOneSided(*this, crds, basisShapes, intSInitialGuess, true);
}
bool PhyFieldVals::computeIntegrand_InitialGuess_outflowT(ptCoords& crds,
                                                          CellBasisValues& basisShapes) {
  return earlyOneSided(*this, crds, basisShapes, intSInitialGuess, false);
}
bool PhyFieldVals::computeIntegrand_PreAssembly_inflowT(ptCoords& crds,
                                                        CellBasisValues& basisShapes) {
  return earlyOneSided(*this, crds, basisShapes, intSPreAssembly, true);
}
bool PhyFieldVals::computeIntegrand_PreAssembly_outflowT(ptCoords& crds,
                                                         CellBasisValues& basisShapes) {
  return earlyOneSided(*this, crds, basisShapes, intSPreAssembly, false);
}
bool PhyFieldVals::computeIntegrand_Assembly_inflowT(ptCoords& crds,
                                                     CellBasisValues& basisShapes) {
  return lateInflow(*this, crds, basisShapes, intSAssembly);
}
bool PhyFieldVals::computeIntegrand_Assembly_outflowT(ptCoords& crds,
                                                      CellBasisValues& basisShapes) {
  return lateOutflow(*this, crds, basisShapes, intSAssembly);
}
bool PhyFieldVals::computeIntegrand_PostSol_inflowT(ptCoords& crds,
                                                    CellBasisValues& basisShapes) {
  return lateInflow(*this, crds, basisShapes, intSPostSol);
}
bool PhyFieldVals::computeIntegrand_PostSol_outflowT(ptCoords& crds,
                                                     CellBasisValues& basisShapes) {
  return lateOutflow(*this, crds, basisShapes, intSPostSol);
}
bool PhyFieldVals::computeIntegrand_PostProcess_inflowT(ptCoords& crds,
                                                        CellBasisValues& basisShapes) {
  return lateInflow(*this, crds, basisShapes, intSPostProcess);
}
bool PhyFieldVals::computeIntegrand_PostProcess_outflowT(ptCoords& crds,
                                                         CellBasisValues& basisShapes) {
  return lateOutflow(*this, crds, basisShapes, intSPostProcess);
}

// ---- two-sided entries ----

bool PhyFieldVals::computeIntegrand_InitialGuess_twoSided(ptCoords& crds,
                                                          CellBasisValues& basisShapes) {
  // The first false leaves out source terms and star values, the last one the jump and average
  // lists, so this stage ends after the traces and, on a boundary facet, the boundary values.
  return computeFacetIntegrandValues(intSInitialGuess, false, crds, basisShapes,
                                     getStageComputeFlags(intSInitialGuess), false);
}
bool PhyFieldVals::computeIntegrand_PreAssembly_twoSided(ptCoords& crds,
                                                         CellBasisValues& basisShapes) {
  return computeFacetIntegrandValues(intSPreAssembly, false, crds, basisShapes,
                                     getStageComputeFlags(intSPreAssembly), false);
}
bool PhyFieldVals::computeIntegrand_Assembly_twoSided(ptCoords& crds,
                                                      CellBasisValues& basisShapes) {
  return computeFacetIntegrandValues(intSAssembly, true, crds, basisShapes,
                                     getStageComputeFlags(intSAssembly), false);
}
// This stage has separate interior and boundary entries because only the boundary one asks for the
// jump and average lists; the other stages use one entry for both kinds.
bool PhyFieldVals::computeIntegrand_PostSol_interiorT(ptCoords& crds,
                                                      CellBasisValues& basisShapes) {
  return computeFacetIntegrandValues(intSPostSol, true, crds, basisShapes,
                                     getStageComputeFlags(intSPostSol), false);
}
bool PhyFieldVals::computeIntegrand_PostSol_boundaryT(ptCoords& crds,
                                                      CellBasisValues& basisShapes) {
  return computeFacetIntegrandValues(intSPostSol, true, crds, basisShapes,
                                     getStageComputeFlags(intSPostSol), true);
}
bool PhyFieldVals::computeIntegrand_PostProcess_twoSided(ptCoords& crds,
                                                         CellBasisValues& basisShapes) {
  return computeFacetIntegrandValues(intSPostProcess, true, crds, basisShapes,
                                     getStageComputeFlags(intSPostProcess), true);
}

// The order matters: point values, traces, boundary values, jumps and averages of those, source
// terms, then star values with the incident fields around them, and last the jumps and averages
// that use the stars. Failing traces or boundary values return false to the caller, while a
// failing source term or star computation stops the run.
bool PhyFieldVals::computeFacetIntegrandValues(intStage intS, bool withStars, ptCoords& crds,
                                               CellBasisValues& basisShapes,
                                               const FlagPair& flags, bool withJumpAverageLists) {
  const int rT = getRotationMode(intS);
  // Any rotation mode other than 0 needs a local frame to rotate into, so the combination is
  // refused before anything is computed.
  if (!localFrameActive() && rT != 0)
    QB_FATAL("((b_hasLocalCoordinate() == false) && (rT != cartC))!\n");
  // These members belong to the object and outlive a call; without clearing, the incident marks of
  // an earlier computation would count for this one.
  incidentMarkedSides.clear();
  starIncidentIncluded.clear();

  const ValDValReq request = pointValueRequest(intS);
  // Element index -1 addresses the interior, while facet sides count from 0.
  if (cVal.bInterior) {
    const GPDescriptor& interior = blockDescriptor(crds, -1, desc);
    for (PhyPhysics* p : physicsOf(peInterior))
      p->addPointValues(interior, crds, *this, basisShapes, -1, rT, intS, 0, request);
  }
  // Shared by this loop and computeTraces, so the descriptor of a held side is looked up once for
  // both.
  const SideDescriptors sides(crds, desc);
  for (int i = 0; i < cVal.numFElements; ++i) {
    const GPDescriptor& side = sides.at(i);
    for (PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(i)]))
      p->addPointValues(side, crds, *this, basisShapes, i, rT, intS, 3, request);
  }

  if (!computeTraces(crds, basisShapes, rT, intS, sides)) return false;
  // Runs after the traces, so the boundary operations can use the finished values of side 0.
  if (cellT.ct == boundaryT && !computeBoundaryValues(crds, basisShapes, rT, intS)) return false;

  // The lists are filled in two calls with opposite last flags: this one before the star values
  // exist, and the matching one near the end once they do.
  if (withJumpAverageLists) {
    computeFacetJumps(rT, flags, intS, crdFlags, true, false);
    computeFacetAverages(rT, flags, intS, crdFlags, true, false);
  }
  // Boundary type 20 leaves here even when stars were asked for: its boundary values are set
  // above, but it gets no source terms, incident fields or star values.
  if (!withStars || bndryT == 20) return true;

  if (cVal.bInterior)
    for (PhyPhysics* p : physicsOf(peInterior)) {
      const PhySubConfig& sub = subConfigOf(*p);
      // The stage list may be shorter than the number of stages, so its size is tested before
      // indexing. A missing or empty entry means that this sub-configuration has no interior
      // source at the stage, and the physics is passed over.
      if (intS >= static_cast<int>(sub.weakFormTerms.pfcSource_interior.size()) ||
          sub.weakFormTerms.pfcSource_interior[static_cast<std::size_t>(intS)].empty())
        continue;
      if (!p->Compute_SourceTerm(crds, *this, basisShapes, -1, pairOf(flags.first, flags.second),
                                 rT, intS, crdFlags))
        QB_FATAL("Interior_Source values cannot be computed!\n");
    }

  // The return value tells whether the second half is needed after the stars; the two calls must
  // stay on either side of computeFacetStarValues.
  const bool marked = applyIncidentFieldsBeforeStar(crds, basisShapes, flags, rT, intS);
  if (!computeFacetStarValues(crds, basisShapes, rT, intS))
    QB_FATAL("Facet_Star values cannot be computed!\n");
  if (marked) applyIncidentFieldsAfterStar(crds, basisShapes, rT, intS);
  if (withJumpAverageLists) {
    computeFacetJumps(rT, flags, intS, crdFlags, false, true);
    computeFacetAverages(rT, flags, intS, crdFlags, false, true);
  }
  return true;
}

// Runs the traces alone, for callers outside the full sequence. The temporary descriptor holder
// lives until the call returns, which is long enough because computeTraces does not keep it.
bool PhyFieldVals::ComputeInteriorTraces(ptCoords& crds, CellBasisValues& basisShapes, int rT,
                                         intStage intS) {
  return computeTraces(crds, basisShapes, rT, intS, SideDescriptors(crds, desc));
}

// Does the interior first, physics by physics, and then the facet sides in separate passes, so
// each kind of value is complete on all sides before the next kind starts. The first failing
// computation returns false and leaves the later ones undone.
bool PhyFieldVals::computeTraces(ptCoords& crds, CellBasisValues& basisShapes, int rT,
                                 intStage intS, const SideDescriptors& sideDescriptors) {
  const bool reaction = runHasReactionSet();
  const bool exact = intS == intSPostSol && exactSolutionRun();
  const int ct = cellT.ct;
  if (cVal.bInterior) {
    // Tensor field gradients are computed only during assembly and only when the patch requests
    // them; a point without a patch never does.
    const bool gradients =
        intS == intSAssembly && pPatch != nullptr && pPatch->tensorFieldGradientsRequested != 0;
    for (PhyPhysics* p : physicsOf(peInterior)) {
      if (!(p->*interiorOp(intS))(crds, *this, basisShapes, -1, rT)) return false;
      if ((intS == intSAssembly || intS == intSPostSol) &&
          !p->Compute_CLFieldValues(desc, crds, *this, basisShapes, -1, rT, intS))
        return false;
      if (gradients && !p->computeTensorFieldsDX(crds, *this, basisShapes, -1, rT, 2)) return false;
      if (reaction) p->computeAdvDiffReactionValues(crds, *this, basisShapes, -1, intS, rT);
      // The flux divergence follows the conservation-law values computed just above for the same
      // physics, so it must not move ahead of them.
      if (intS == intSPostSol) {
        if (!p->Compute_CLFluxDivergence(desc, crds, *this, basisShapes, -1, rT, intSPostSol))
          return false;
        if (exact && !p->computeSecondaryInterior(desc, crds, *this, -1, rT, crdFlags))
          return false;
      }
    }
  }
  const int sides = cVal.numFElements;
  for (int i = 0; i < sides; ++i)
    for (PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(i)]))
      if (!(p->*facetOp(intS, ct))(crds, *this, basisShapes, i, rT, crdFlags)) return false;
  // Limited to assembly and post-solution; the initial guess, pre-assembly and post-process stages
  // go on with the plain facet values.
  if (intS == intSAssembly || intS == intSPostSol)
    for (int i = 0; i < sides; ++i) {
      const GPDescriptor& side = sideDescriptors.at(i);
      for (PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(i)]))
        if (!p->Compute_CLFieldValues(side, crds, *this, basisShapes, i, rT, intS)) return false;
    }
  if (reaction) {
    // On a boundary facet only side 0 takes part: two sides become one, and zero stays zero.
    // Interior facets use all of their sides.
    const int reactionSides = ct == boundaryT ? std::min(sides, 1) : sides;
    for (int i = 0; i < reactionSides; ++i)
      for (PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(i)]))
        p->computeAdvDiffReactionValues(crds, *this, basisShapes, i, intS, rT);
  }
  if (exact)
    for (int i = 0; i < sides; ++i) {
      const GPDescriptor& side = sideDescriptors.at(i);
      for (PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(i)])) {
        // Interior and boundary facets have different secondary computations; both get the
        // descriptor of their own side.
        const bool ok = ct == interiorT
                            ? p->computeSecondaryForFacetC(side, crds, *this, i, rT, crdFlags)
                            : p->computeSecondaryForFacetA(side, crds, *this, i, rT, crdFlags);
        if (!ok) return false;
      }
    }
  return true;
}

// Handles a boundary facet by its boundary type: most types go through the stage's installed
// operation, while reflection computes the listed fields directly.
bool PhyFieldVals::computeBoundaryValues(ptCoords& crds, CellBasisValues& basisShapes, int rT,
                                         intStage intS) {
  // The cases below work on side 0 alone, so a facet with no element or with two is refused.
  if (cVal.numFElements != 1) QB_FATAL("cVal.numFElements != 1 !\n");
  const std::vector<PhyPhysics*>& list = physicsOf(peFacet.empty() ? nullptr : peFacet[0]);
  // The cast to int lets the plain number 20 stand as a case beside the named types.
  switch (static_cast<int>(bndryT)) {
  case prescribedBndryT:
  case rigidBndryT:
  case 20:
  case transmittingBndryT:
    for (PhyPhysics* p : list)
      if (!(p->*boundaryOp(intS))(crds, *this, basisShapes, 0, rT, crdFlags)) return false;
    return true;
  // A periodic facet may not arrive as a boundary facet, so it stops here instead of falling
  // through to another type.
  case periodicBndryT:
    QB_FATAL("bndryT == periodicBndryT for a boundaryT facet!\n");
  case reflectionBndryT: {
    // Selects the half of the reflection table: 1 when the facet's normal lies in the space part,
    // otherwise 0.
    const int normal = crdFlags.isNormalInSpacePart() ? 1 : 0;
    for (PhyPhysics* p : list) {
      const ValDValReq stage = reflectionStageFlags(*p, intS);
      const PhySubConfig& sub = subConfigOf(*p);
      // Each sub-configuration carries two reflection tables and its own switch between them, so
      // physics on the same facet may use different ones.
      const DiffForm::PairTable& table =
          sub.reflectionFields[sub.useAlternativeReflectionFields ? 1 : 0];
      // An empty list is valid: the physics then adds no reflection values and the function still
      // returns true.
      const std::vector<PhyFldC>& fields = listAt(table, normal, intS, cellT.ct);
      for (const PhyFldC& key : fields) {
        if (stage.value) computeReflectionValue(key);
        if (stage.derivative) computeReflectionDValue(key);
      }
      // In every rotation mode but 1 the reflected fields are also passed to the
      // rotated-to-Cartesian copy. This is a second loop, so all reflected values of the physics
      // exist before the first copy, and it requests just the parts computed above.
      if (rT != 1) {
        FlagPair request;
        request.set(stage.value, stage.derivative);
        for (const PhyFldC& key : fields)
          copyRotated2Cart_Facet(key.phyF, key.cT, 1, request, false);
      }
    }
    return true;
  }
  default:
    QB_FATAL("unknown bndryT!\n");
  }
}

// ---- the table ----

void fillComputeIntegrandTable() {
  // Clears the whole table first, so column 0 ends up null and filling again gives the same
  // result.
  for (auto& row : ComputeIntegrand)
    for (ComputeIntegrandOp& cell : row) cell = nullptr;
  using F = PhyFieldVals;
  // Rows follow the stages in order, and the columns are inflow, outflow, interior and boundary;
  // changing either order would send points to the wrong computation without any error.
  const ComputeIntegrandOp kTable[5][4] = {
      {&F::computeIntegrand_InitialGuess_inflowT, &F::computeIntegrand_InitialGuess_outflowT,
       &F::computeIntegrand_InitialGuess_twoSided, &F::computeIntegrand_InitialGuess_twoSided},
      {&F::computeIntegrand_PreAssembly_inflowT, &F::computeIntegrand_PreAssembly_outflowT,
       &F::computeIntegrand_PreAssembly_twoSided, &F::computeIntegrand_PreAssembly_twoSided},
      {&F::computeIntegrand_Assembly_inflowT, &F::computeIntegrand_Assembly_outflowT,
       &F::computeIntegrand_Assembly_twoSided, &F::computeIntegrand_Assembly_twoSided},
      {&F::computeIntegrand_PostSol_inflowT, &F::computeIntegrand_PostSol_outflowT,
       &F::computeIntegrand_PostSol_interiorT, &F::computeIntegrand_PostSol_boundaryT},
      {&F::computeIntegrand_PostProcess_inflowT, &F::computeIntegrand_PostProcess_outflowT,
       &F::computeIntegrand_PostProcess_twoSided, &F::computeIntegrand_PostProcess_twoSided}};
  // The local table has no column for cell kind 0, hence the shift by one: ComputeIntegrand[3][4]
  // takes kTable[3][3], the post-solution boundary entry.
  for (int s = 0; s < 5; ++s)
    for (int c = 1; c < 5; ++c) ComputeIntegrand[s][c] = kTable[s][c - 1];
}

// Stores only the function's address; ComputeIntegrand itself stays as it is until the fill is
// run. Registering again just writes the same pointer.
void registerFieldValueIntegrands() {
  // The run set-up's third table fill is the integrand table.
  phyConfigSetupSteps().tableFills[2] = &fillComputeIntegrandTable;
}

}  // namespace qb
