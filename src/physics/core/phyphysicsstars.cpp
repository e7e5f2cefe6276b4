// Star values of a physics on the facets of a point: averages and exterior traces, the Riemann
// solutions of interior and boundary facets (Cartesian or local frame) and the rigid boundary.
// The Riemann solvers themselves belong to the derived physics; the base ones decline.
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "numerics/phyfacetforms.h"
#include "config/physubconfig.h"
#include "physics/core/phyfacetlists.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

// Produces the star values a facet point needs, on one side or both, in the Cartesian frame
// (cVal), the rotated frame (rVal) or both. Compute_StarValues looks up the star list by normal
// kind, stage and cell type, then leaves averages to the term, copies the exterior trace or goes
// down the Riemann path. That path chooses an interior or boundary solve, calls a solver hook that
// derived physics replace, and carries the result to the other side and frame. The steps
// communicate through flags in the field values: validRiemann2Star admits a solve, bPPRiemann
// records finished sides, and bRiemann and bStar report the outcome.
int normalKindOf(const FacetCrdFlags& crdFlags) { return crdFlags.isNormalInSpacePart() ? 1 : 0; }

// Indexes the table by normal kind, then stage, then cell type, checking each level before using
// it. An index out of range gives the empty list, so callers handle a missing entry like an entry
// without fields.
const std::vector<PhyFldC>& facetListOf(const DiffForm::PairTable& table, int row, int stage,
                                        int cellType) {
  // Static because the function returns a reference: a local list would be gone by the time the
  // caller read it.
  static const std::vector<PhyFldC> none;
  if (row < 0 || row >= static_cast<int>(table.size())) return none;
  const auto& stages = table[static_cast<std::size_t>(row)];
  if (stage < 0 || stage >= static_cast<int>(stages.size())) return none;
  const auto& cells = stages[static_cast<std::size_t>(stage)];
  if (cellType < 0 || cellType >= static_cast<int>(cells.size())) return none;
  return cells[static_cast<std::size_t>(cellType)];
}

namespace {

// The stars of facet slot 0 := copies of the values of slot 1 (the side below). A copy rather than
// a view of the value's components: a view hands out a new array record at every point, while a
// star that holds components of its own of the value's shape is overwritten in place and any other
// takes its storage from the tensors' pools. A star that viewed another entry lets go of it first.
void copyInflowValues(PhyElementFields& frame, const std::vector<PhyFldC>& values,
                      const std::vector<PhyFldC>& stars) {
  // Both slots are indexed below, so the count is checked before references to them are taken.
  if (frame.eF.size() < 2)
    QB_FATAL("facet slot 1 is not set up in the field values (" +
             std::to_string(frame.eF.size()) + " slots)\n");
  PhyFldCValueMap& below = frame.eF[1].eVals;
  PhyFldCValueMap& into = frame.eF[0].eVals;
  // The two lists run in parallel: star i takes value i. The loop is bounded by stars alone, so
  // the caller must make sure that values is as long.
  for (std::size_t i = 0; i < stars.size(); ++i) {
    // A missing value is created empty, and refused.
    const vTensor<double>& source = below[values[i]];
    if (source.isEmpty()) QB_FATAL("(data == NULL)!\n");
    vTensor<double>& star = into[stars[i]];
    // Without the clear, a star that shares storage would pass the new numbers on to the entry it
    // views.
    if (star.sharesStorage()) star.clear();
    star.assignValues(source);
  }
}

// The (values, derivatives) request of a stage's field computations: the patch's first, second,
// fourth and fifth pairs for InitialGuess, Assembly, PostSol and PostProcess, the
// sub-configuration's own pair for PreAssembly.
FlagPair stageRequestOf(const PhyPhysics& physics, intStage intS) {
  FlagPair request;
  // PreAssembly is answered before the patch is looked at, so this stage works for a physics
  // without a patch.
  if (intS == intSPreAssembly) {
    const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
    request.set(sub.vs_intSPreAssembly[0], sub.vs_intSPreAssembly[1]);
    return request;
  }
  // Position in the patch's stageFlagPairs, counted from 0: Assembly sets 1 and so reads the
  // second pair. Position 2 is not chosen by any case, and a stage without a case stops before the
  // -1 could be used as an index.
  int pair = -1;
  switch (intS) {
  case intSInitialGuess:
    pair = 0;
    break;
  case intSAssembly:
    pair = 1;
    break;
  case intSPostSol:
    pair = 3;
    break;
  case intSPostProcess:
    pair = 4;
    break;
  default:
    QB_FATAL("star values asked for stage " + std::to_string(static_cast<int>(intS)) +
             ", which has no request\n");
  }
  QB_CHECK(physics.patch != nullptr, "star values of a physics that is on no patch\n");
  const ValDValReq& flags = physics.patch->runOptions.stageFlagPairs[static_cast<std::size_t>(pair)];
  request.set(flags.value, flags.derivative);
  return request;
}

ValDValReq toValDValReq(const FlagPair& request) { return ValDValReq{request.first, request.second}; }

// This physics' star-done flag of side e_Index, or null when the point keeps none for it.
blitz::Array<bool, 1>* starDoneFlagsOf(PhyFieldVals& fldVals, int e_Index, int position) {
  // Both indices are checked, since a point may keep flags for fewer sides or physics than are
  // asked about. The two callers treat null differently: starDone reads it as not done,
  // markStarDone stops.
  if (e_Index < 0 || e_Index >= static_cast<int>(fldVals.bPPRiemann.size()))
    return nullptr;
  blitz::Array<bool, 1>& flags = fldVals.bPPRiemann[static_cast<std::size_t>(e_Index)];
  if (position < 0 || position >= flags.extent(0))
    return nullptr;
  return &flags;
}

bool starDone(PhyFieldVals& fldVals, int e_Index, int position) {
  const blitz::Array<bool, 1>* flags = starDoneFlagsOf(fldVals, e_Index, position);
  return flags != nullptr && (*flags)(position);
}

// Marking a flag the point does not keep would write past its list: stop instead.
void markStarDone(PhyFieldVals& fldVals, int e_Index, int position) {
  blitz::Array<bool, 1>* flags = starDoneFlagsOf(fldVals, e_Index, position);
  if (flags == nullptr)
    QB_FATAL("the point keeps no star-done flag for physics " + std::to_string(position) +
             " of side " + std::to_string(e_Index) + "\n");
  (*flags)(position) = true;
}

} // namespace

// True does not mean that values were written: an empty star list and starAve also return true.
// False comes from starOther, from a point whose validRiemann2Star is off, and from a Riemann
// solve that declined.
bool PhyPhysics::Compute_StarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, int rT,
                                    intStage intS, starFT starT, const FacetCrdFlags& crdFlags) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const int row = normalKindOf(crdFlags);
  const int cellType = static_cast<int>(fldVals.cellT.ct);
  // With no star fields to fill, the point is finished here, before the frame is chosen or a stage
  // request is looked up.
  if (facetListOf(sub.weakFormTerms.pfcStar_facet, row, intS, cellType).empty()) {
    fldVals.bStar = true;
    return true;
  }
  // In this code rT 0 means Cartesian values, 1 rotated values and 2 both. Only the open request 2
  // is put to the sub-configuration; a caller's 0 or 1 stands.
  if (rT == 2)
    rT = sub.getStarValueCrdSys(rT, crdFlags);

  switch (starT) {
  case starAve:
    // The term forms the average itself.
    return true;
  case starOther:
    return false;
  case starTrace: {
    // The exterior side is computed as 1 - e_Index, which names the other side only when there are
    // exactly two.
    if (fldVals.cVal.numFTotal != 2)
      QB_FATAL("for (starT == starTrace) (taking the exterior trace as * value, there should be "
               "exactly two sides to the interface, (fldVals.cVal.numFTotal != 2)!\n");
    const std::vector<PhyFldC>& values =
        facetListOf(sub.weakFormTerms.pfcStar2Val_facet, row, intS, cellType);
    const std::vector<PhyFldC>& stars =
        facetListOf(sub.weakFormTerms.pfcStar_facet, row, intS, cellType);
    // The value fields of the other side become the star fields of this one: for e_Index 0, side 1
    // is read and side 0 is written.
    fldVals.Transfer_FldsC_Base_Target(values, stars, 1 - e_Index, e_Index,
                                       stageRequestOf(*this, intS), rT);
    return true;
  }
  case starRiemann: {
    if (!fldVals.validRiemann2Star)
      return false;
    bool interface = false;
    if (!Compute_FacetStarValues(crds, otherSide, fldVals, basisShapes, e_Index, rT, intS,
                                 crdFlags, interface))
      return false;
    // One physics on two sides has then produced every star value of the point.
    if (interface || !fldVals.simpleRiemann || !fldVals.bRiemann)
      return true;
    // Reached only when the point is marked simpleRiemann and bRiemann is set, either by the solve
    // just made or by an earlier one if the side was already marked done.
    fldVals.bStar = true;
    return true;
  }
  default:
    QB_FATAL("unknown starT!\n");
  }
}

// Fills the star values of an inflow facet from slot 1 without a Riemann solve. The normal kind
// comes from the flags stored in the field values, and rT is used as given.
void PhyPhysics::Transfer_InflowTerms(ptCoords&, PhyFieldVals& fldVals, int rT, intStage intS) {
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const int row = normalKindOf(fldVals.crdFlags);
  const std::vector<PhyFldC>& stars =
      facetListOf(sub.weakFormTerms.pfcStar_facet, row, intS, inflowT);
  if (stars.empty()) return;
  const std::vector<PhyFldC>& values =
      facetListOf(sub.weakFormTerms.pfcStar2Val_facet, row, intS, inflowT);
  // copyInflowValues indexes the sources by the position of the star, so a shorter source list
  // would be read past its end.
  QB_CHECK(values.size() == stars.size(),
           "the inflow facet's star values and their sources differ in length\n");
  // The two tests are independent: rT 0 passes only this one, rT 1 only the next, and rT 2 both,
  // so both frames are filled.
  if (rT != 1) copyInflowValues(fldVals.cVal, values, stars);
  if (rT != 0) copyInflowValues(fldVals.rVal, values, stars);
}

bool PhyPhysics::Compute_FacetStarValues(ptCoords& crds, PhyPhysics*, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index, int rT,
                                         intStage intS, const FacetCrdFlags& crdFlags,
                                         bool& done) {
  // Stays false on every path of this version, so Compute_StarValues goes on to test simpleRiemann
  // and bRiemann.
  done = false;
  // A side already marked done is not solved again; its flag is looked up by this physics'
  // position in the element.
  if (starDone(fldVals, e_Index, phyLocInElement))
    return true;
  if (fldVals.cellT.ct == interiorT)
    return Compute_InteriorStarValues(crds, fldVals, basisShapes, e_Index, rT, intS, crdFlags);
  // Every cell type other than interiorT is taken as a boundary; an unsuitable one is caught there
  // by the switch on bndryT.
  return Compute_BoundaryStarValues(crds, fldVals, basisShapes, e_Index, rT, intS, crdFlags);
}

bool PhyPhysics::Compute_InteriorStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                            CellBasisValues& basisShapes, int e_Index, int rT,
                                            intStage intS, const FacetCrdFlags& crdFlags) {
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // Asks with 2, not with the caller's rT, because the frame of the solve is separate from the
  // frames wanted. If the answer is 1 and rT is 0, the solve runs in the rotated frame and its
  // result is then copied to the Cartesian one.
  if (sub.getStarValueCrdSys(2, crdFlags) == 1)
    return Compute_InteriorStarValues_Riemann2(crds, fldVals, basisShapes, e_Index, rT, intS,
                                               crdFlags);
  return Compute_InteriorStarValues_Riemann(crds, fldVals, basisShapes, e_Index, rT, intS,
                                            crdFlags);
}

// Solves in the Cartesian frame, carries a one-sided result from side 0 to side 1, then derives
// the rotated values if they are wanted. The solver reports the fields it wrote in the two lists
// and, through onBothSides, whether side 1 is already filled.
bool PhyPhysics::Compute_InteriorStarValues_Riemann(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT, intStage intS,
                                                    const FacetCrdFlags& crdFlags) {
  const FlagPair request = stageRequestOf(*this, intS);
  if (!fldVals.validRiemann2Star)
    return false;
  bool onBothSides = false;
  // Kept between points: a warm point allocates nothing for the solver's lists.
  thread_local std::vector<PhyFldC> producedA, producedB;
  // The lists outlive the call, so without clearing, the fields of the previous point would be
  // copied again for this one.
  producedA.clear();
  producedB.clear();
  if (!Compute_RiemannStarValues(crds, fldVals, basisShapes, e_Index, rT, intS, crdFlags,
                                 toValDValReq(request), onBothSides, producedA, producedB))
    return false;
  if (e_Index != 0)
    QB_FATAL("the PhyPhysics is designed in a way that e_Index must be equal to 0!\n");
  if (fldVals.cVal.numFTotal != 2)
    QB_FATAL("(fldVals.cVal.numFTotal != 2)!\n");

  // Boundary facets with ghost values also come through here. For them nothing is written to side
  // 1, so the ghost values stay as they are.
  const bool interiorFacet = fldVals.cellT.ct == interiorT;
  if (interiorFacet && !onBothSides)
    fldVals.Transfer_FldsC_Base_TargetSameFields(producedA, 0, 1, request, 0);

  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // Rotated values are made only if the caller wants them and the sub-configuration asks for them
  // to come from the Cartesian result.
  if (rT != 0 && sub.getRotateObtainedRiemannValue(crdFlags)) {
    for (const std::vector<PhyFldC>* list : {&producedA, &producedB})
      for (const PhyFldC& key : *list)
        fldVals.copyCart2Rotated_Facet(key.phyF, key.cT, 0, request, false);
    if (interiorFacet) {
      if (!onBothSides) {
        // Side 0 has just been rotated by the loop above, so its rotated values can be carried
        // across as they are. This must therefore follow that loop.
        fldVals.Transfer_FldsC_Base_TargetSameFields(producedA, 0, 1, request, 1);
      } else {
        for (const std::vector<PhyFldC>* list : {&producedA, &producedB})
          for (const PhyFldC& key : *list)
            fldVals.copyCart2Rotated_Facet(key.phyF, key.cT, 1, request, false);
      }
    }
  }
  fldVals.bRiemann = true;
  return true;
}

// Counterpart of the Cartesian solve: the solver works on rVal, which must hold two sides, and a
// one-sided result is carried across in the rotated frame first.
bool PhyPhysics::Compute_InteriorStarValues_Riemann2(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues& basisShapes, int e_Index,
                                                     int rT, intStage intS,
                                                     const FacetCrdFlags& crdFlags) {
  const FlagPair request = stageRequestOf(*this, intS);
  if (!fldVals.validRiemann2Star)
    return false;
  bool onBothSides = false;
  // Kept between points: a warm point allocates nothing for the solver's lists.
  thread_local std::vector<PhyFldC> producedA, producedB;
  producedA.clear();
  producedB.clear();
  if (!Compute_RiemannStarValuesRotated(crds, fldVals, basisShapes, e_Index, rT, intS, crdFlags,
                                        toValDValReq(request), onBothSides, producedA,
                                        producedB))
    return false;
  if (e_Index != 0)
    QB_FATAL("the PhyPhysics is designed in a way that e_Index must be equal to 0!\n");
  if (fldVals.rVal.numFTotal != 2)
    QB_FATAL("(fldVals.rVal.numFTotal != 2)!\n");

  const bool interiorFacet = fldVals.cellT.ct == interiorT;
  if (interiorFacet && !onBothSides)
    fldVals.Transfer_FldsC_Base_TargetSameFields(producedA, 0, 1, request, 1);

  // Cartesian values are needed for rT 0 and 2. Unlike the rotation in the Cartesian solve, this
  // copy back does not depend on a sub-configuration setting.
  if (rT != 1) {
    for (const std::vector<PhyFldC>* list : {&producedA, &producedB})
      for (const PhyFldC& key : *list)
        fldVals.copyRotated2Cart_Facet(key.phyF, key.cT, 0, request, false);
    if (interiorFacet) {
      if (!onBothSides) {
        fldVals.Transfer_FldsC_Base_TargetSameFields(producedA, 0, 1, request, 0);
      } else {
        for (const std::vector<PhyFldC>* list : {&producedA, &producedB})
          for (const PhyFldC& key : *list)
            fldVals.copyRotated2Cart_Facet(key.phyF, key.cT, 1, request, false);
      }
    }
  }
  fldVals.bRiemann = true;
  return true;
}

// Chooses the solve by boundary type and, once it has succeeded, marks the side done so that a
// later call for it returns early. The interior solves do not set that mark themselves on success.
bool PhyPhysics::Compute_BoundaryStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                            CellBasisValues& basisShapes, int e_Index, int rT,
                                            intStage intS, const FacetCrdFlags& crdFlags) {
  if (e_Index != 0)
    QB_FATAL("the PhyPhysics is designed in a way that e_Index must be equal to 0!\n");
  const FlagPair request = stageRequestOf(*this, intS);
  bool solved = false;
  switch (fldVals.bndryT) {
  case prescribedBndryT:
  case reflectionBndryT:
  case transmittingBndryT:
    // The ghost values of the boundary side stand in for the second side.
    solved = Compute_InteriorStarValues(crds, fldVals, basisShapes, e_Index, rT, intS, crdFlags);
    break;
  case rigidBndryT: {
    thread_local std::vector<PhyFldC> produced;
    produced.clear();
    solved = Compute_RigidBoundaryStarValues(crds, fldVals, basisShapes, e_Index, rT, intS,
                                             crdFlags, toValDValReq(request), produced);
    // The rigid boundary's result is taken as rotated, so it is copied to the Cartesian frame
    // unless only rotated values are wanted. Only side 0 is handled.
    if (rT != 1)
      for (const PhyFldC& key : produced)
        fldVals.copyRotated2Cart_Facet(key.phyF, key.cT, 0, request, false);
    break;
  }
  default:
    QB_FATAL("invalid bndryT!\n");
  }
  if (!solved)
    return false;
  markStarDone(fldVals, e_Index, phyLocInElement);
  // The interior solves have already set this; the rigid boundary branch relies on it being set
  // here.
  fldVals.bRiemann = true;
  return true;
}

// Base hook: marks the side, leaves both lists empty and declines, so the caller returns before
// any transfer. A solver that replaces it must list the fields it wrote, since only listed fields
// are carried to the other side or frame.
bool PhyPhysics::Compute_RiemannStarValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                           int e_Index, int, intStage, const FacetCrdFlags&,
                                           ValDValReq, bool& onBothSides, std::vector<PhyFldC>&,
                                           std::vector<PhyFldC>&) {
  markStarDone(fldVals, e_Index, phyLocInElement);
  onBothSides = false;
  return false;
}

// The same refusal for the rotated solve; a replacement must leave its results in rVal, from where
// the caller copies them.
bool PhyPhysics::Compute_RiemannStarValuesRotated(ptCoords&, PhyFieldVals& fldVals,
                                                  CellBasisValues&, int e_Index, int, intStage,
                                                  const FacetCrdFlags&, ValDValReq,
                                                  bool& onBothSides, std::vector<PhyFldC>&,
                                                  std::vector<PhyFldC>&) {
  markStarDone(fldVals, e_Index, phyLocInElement);
  onBothSides = false;
  return false;
}

bool PhyPhysics::Compute_StarValuesMark(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                        int e_Index, int, intStage, const FacetCrdFlags&,
                                        ValDValReq, std::vector<PhyFldC>&) {
  markStarDone(fldVals, e_Index, phyLocInElement);
  return false;
}

// Declining here makes Compute_BoundaryStarValues return false without setting bRiemann; the
// produced list stays empty, so its copy loop has nothing to do.
bool PhyPhysics::Compute_RigidBoundaryStarValues(ptCoords&, PhyFieldVals& fldVals,
                                                 CellBasisValues&, int e_Index, int, intStage,
                                                 const FacetCrdFlags&, ValDValReq,
                                                 std::vector<PhyFldC>&) {
  markStarDone(fldVals, e_Index, phyLocInElement);
  return false;
}

} // namespace qb
