// The facet star pass of the electromagnetic physics: the star E and H of a facet point (causal
// transfer or the tangential solvers of emauxfunctions_stars), the star D and B, the totals of
// the stars with their star-minus-values, energy and Poynting stars, the facet stages that finish
// them, and the two facet services of runs with a reaction set.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "config/phyconfig.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyfacetlists.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phyfieldvals.h"
#include "physics/forms/differentialforms.h"
#include "physics/em/emauxfunctions_stars.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"

namespace qb {

namespace {

FlagPair flagsOf(const ValDValReq& req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

ValDValReq reqOf(const FlagPair& f) { return ValDValReq{f.first, f.second}; }

// Keeps the field of the key and swaps only its compT, which is how a trace key such as (E, Val)
// becomes its star key (E, Star) throughout this pass.
PhyFldC withCT(const PhyFldC& pair, compT c) { return PhyFldC(pair.phyF, c); }

// The (0,0) entry of a material tensor of side e_Index in the Cartesian values; 0 when absent.
double materialEntry00(PhyFieldVals& fldVals, const PhyFldC& key, int e_Index) {
  vTensor<double>* t = nullptr;
  if (!fldVals.cVal.findFieldValue(key, e_Index, t) || t == nullptr || t->isEmpty()) return 0.0;
  return (*t)[0];
}

// The electromagnetic physics of side e_Index whose sub-configuration is subConfigIndex.
EMPhysics* emPhysicsOfSide(PhyFieldVals& fldVals, int e_Index, int subConfigIndex) {
  if (e_Index < 0 || e_Index >= static_cast<int>(fldVals.peFacet.size())) return nullptr;
  PhyElementBase* element = fldVals.peFacet[static_cast<std::size_t>(e_Index)];
  if (element == nullptr) return nullptr;
  // Both the sub-configuration index and the dynamic type must match, and the first match wins. A
  // null result is left to the caller, which decides whether a missing physics is fatal.
  for (PhyPhysics* p : element->physics)
    if (p != nullptr && p->subConfigIndex == subConfigIndex)
      if (EMPhysics* em = dynamic_cast<EMPhysics*>(p)) return em;
  return nullptr;
}

// The facet's own geometry decides when it is there; the coordinate flags are the fallback for
// holders without it. Vertical means that the time part is negligible, and it decides below
// whether D and B stars are needed.
bool facetIsVertical(const PhyFieldVals& fldVals) {
  if (fldVals.gProp != nullptr) return fldVals.gProp->picFInfo.isTimeNegligible();
  return fldVals.crdFlags.isTimeNegligible();
}

// The impedance of a boundary's exterior side: field Z of side 1 (rotated values first), absent or
// negative: none (-1).
double exteriorImpedance(PhyFieldVals& fldVals) {
  const PhyFldC key(pf_Z, Val);
  // The search order is rotated side 1, rotated side 0, Cartesian side 1, Cartesian side 0, so a
  // value stored only under side 0 is still found. The first non-empty tensor ends the search,
  // whatever its sign.
  for (PhyElementFields* set : {&fldVals.rVal, &fldVals.cVal})
    for (int side : {1, 0}) {
      vTensor<double>* t = nullptr;
      if (side < set->numFTotal && set->findFieldValue(key, side, t) && t != nullptr &&
          !t->isEmpty())
        return (*t)[0];
    }
  return -1.0;
}

}  // namespace

// ---- one pass of the star values ----

bool EMPhysics::computeEMStarValues(EMPhysics* other, ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, bool computeF,
                                    const FlagPair& request, compT baseCT, compT starCT,
                                    bool secondPass, int formulationType[2],
                                    EMPhysics* starPhysics[2], int& numStarPhysics) {
  // Classifies the facet by wave speed, then either transfers the upwind traces as stars (returns
  // true, D and B stars included) or solves for the tangential stars from both traces (returns
  // false, D and B still to do). The count is reset here because the caller reuses it from pass to
  // pass.
  numStarPhysics = 0;
  // Both conditions are needed further down: the stars are formed in the facet frame, and front()
  // below would be undefined on an empty list of forms.
  if (!fldVals.localFrameActive() || fldVals.gProp->facet_dForms.empty())
    QB_FATAL("The solid solver requires local coordinate system, the fldVals does not have a "
             "local coordinate system!\n");
  const EMSubConfig& s = *emSubConf;
  const bool boundary = fldVals.cellT.ct == boundaryT;
  const bool vertical = facetIsVertical(fldVals);
  const double sdt = fldVals.gProp->facet_dForms.front().getSdxTime();
  const double sdxn = fldVals.gProp->getSdxn(0);

  // A boundary has no physics on side 1, so the slot stays null. Loops over the sides must stop at
  // 1 there, and an upwind side of 1 ends in the fatal error below.
  EMPhysics* sides[2] = {this, boundary ? nullptr : other};
  double cs[2];
  cs[0] = getFacetWaveSpeed(fldVals, 0);
  // Side 1 starts with the speed of side 0, which stands for boundaries and for equal materials.
  // Only an interface between different materials asks the other physics for its own speed.
  cs[1] = cs[0];
  formulationType[0] = emICMat->emFT;
  bool sameMaterial = true;
  if (boundary) {
    // The exterior takes the interior's formulation, so the total/scattered conversion further
    // down can never be triggered on a boundary.
    formulationType[1] = formulationType[0];
    if (fldVals.cVal.numFElements != 1)
      QB_FATAL("boundary cell does not have exactly 1 facets on intCell!\n");
  } else {
    if (other == nullptr) QB_FATAL("the other side element does not have a solid physics!\n");
    formulationType[1] = other->emICMat->emFT;
    const GPDescriptor* d0 = crds.getGPDescriptor(0);
    const GPDescriptor* d1 = crds.getGPDescriptor(1);
    // The descriptors are compared by content, not by address. A missing descriptor counts as a
    // different material, which then also requires the facet to be vertical.
    sameMaterial = d0 != nullptr && d1 != nullptr && *d0 == *d1;
    if (!sameMaterial) {
      if (!vertical) {
        std::cout << "sdxn\t" << sdxn << "\tsdt\t" << sdt << "\n";
        QB_FATAL("a material interface with distinct material properties on the two sides is not "
                 "vertical!\n");
      }
      cs[1] = other->getFacetWaveSpeed(fldVals, 1);
    }
  }
  // The position in this array is the facet side: callers use the loop index directly as the
  // element index, so this physics must stay first and the other second.
  starPhysics[numStarPhysics++] = this;
  if (!boundary) starPhysics[numStarPhysics++] = other;

  // A result of 0 or 1 names the side whose traces fix the stars completely; a negative result
  // means that both sides contribute and the solvers below are needed.
  const int upwind = emStarUpwindSide(sdt, sdxn, cs[0], cs[1]);
  const ValDValReq req = reqOf(request);
  if (upwind >= 0) {
    EMCausalFacet facet;
    facet.upwindSide = upwind;
    facet.vertical = vertical;
    facet.computeF = computeF;
    facet.formulationType[0] = formulationType[0];
    facet.formulationType[1] = formulationType[1];
    facet.sdxn = sdxn;
    facet.sdt = sdt;
    facet.cs[0] = cs[0];
    facet.cs[1] = cs[1];
    emCheckCausalFacet(facet);
    EMPhysics* up = sides[upwind];
    if (up == nullptr) QB_FATAL("the upwind side of a causal facet has no EM physics\n");
    // D and B of the upwind side become stars too: they must be there first (the second pass
    // always computes them; the first finds them among the traces or computes them here).
    (void)secondPass;
    up->computeFieldValues(crds, fldVals, basisShapes, upwind, req, 1, baseCT, kFEM, 0, true);
    // The base and star lists are matched by position, both in the order of the two U fields and
    // then the two F fields. A field added to one must be added at the same place in the other.
    causalBase_.assign({withCT(s.U[kFEM][0], baseCT), withCT(s.U[kFEM][1], baseCT),
                        withCT(s.F[kFEM][0], baseCT), withCT(s.F[kFEM][1], baseCT)});
    causalStar_.assign({withCT(s.U[kFEM][0], starCT), withCT(s.U[kFEM][1], starCT),
                        withCT(s.F[kFEM][0], starCT), withCT(s.F[kFEM][1], starCT)});
    emTransferCausalStars(fldVals.rVal, causalBase_, causalStar_, upwind, !boundary, request);
    return true;
  }

  // Not causal: the tangential solvers on the traces of both sides.
  const bool convert = formulationType[0] != formulationType[1];
  // The traces of the element sides in the rotated frame (the exterior side of a boundary holds
  // the boundary data already).
  for (int side = 0; side < (boundary ? 1 : 2); ++side)
    sides[side]->computeUValues(crds, fldVals, basisShapes, side, req, 1, baseCT,
                                convert ? kTotal : kFEM);

  // The material values of the element sides (impedances and normal stars read them).
  for (int side = 0; side < (boundary ? 1 : 2); ++side)
    sides[side]->addPointValues(fldVals.desc, crds, fldVals, basisShapes, side, 1, intSAssembly,
                                static_cast<int>(fldVals.cellT.ct), req);
  EMStarFacetSetting setting;
  setting.starOpt = static_cast<int>(boundary ? s.starOptBoundaryFacet : s.starOptInteriorFacet);
  setting.isotropic0 = emICMat->eps8IsotropyLevel == 2;
  setting.interior = !boundary;
  setting.computeF = computeF;
  setting.linearise = request.second;
  setting.formulationType[0] = formulationType[0];
  setting.formulationType[1] = formulationType[1];
  // Impedances: the constant material's, else from the permittivity and permeability of the side.
  for (int side = 0; side < 2; ++side) {
    // Side 1 gets an impedance of its own only on an interior facet between different materials;
    // in the other cases the branches after this loop fill it in.
    if (side == 1 && (boundary || sameMaterial)) break;
    const EMPhysics& p = *sides[side];
    if (p.emICMat->Z > 0.0) {
      setting.Z[side] = p.emICMat->Z;
      setting.Y[side] = p.emICMat->Y;
    } else {
      // Fallback for materials without a constant positive impedance, read from the point values
      // added above. For example, eps = 4 and mu = 1 give Z = sqrt(1/4) = 0.5 and Y = 2.
      const double eps = materialEntry00(fldVals, s.eps[kFEM][0][0], side);
      const double mu = materialEntry00(fldVals, s.eps[kFEM][1][1], side);
      // Written as a negated comparison so that NaN is rejected along with zero and negative
      // values, before the division and the square root.
      if (!(eps > 0.0) || !(mu > 0.0))
        QB_FATAL("the permittivity and permeability of facet side " + std::to_string(side) +
                 " are not positive values of the point\n");
      setting.Z[side] = std::sqrt(mu / eps);
      setting.Y[side] = 1.0 / setting.Z[side];
    }
  }
  if (boundary) {
    const double Z1 = exteriorImpedance(fldVals);
    // Only a strictly positive exterior impedance is used. Both -1 (no field found) and 0 fall
    // back to the interior impedance, which also keeps the division for Y[1] away from zero.
    setting.Z[1] = Z1 >= 0.0 && Z1 > 0.0 ? Z1 : setting.Z[0];
    setting.Y[1] = 1.0 / setting.Z[1];
  } else if (sameMaterial) {
    setting.Z[1] = setting.Z[0];
    setting.Y[1] = setting.Y[0];
  }
  if (vertical) {
    vTensor<double>& sigma = surfaceConductivity_;
    if (getSurfaceConductivity(fldVals.desc, crds, sigma) && !sigma.isEmpty()) {
      const int n = sigma.numComponents();
      // A single component is used for both entries, so sigma = {3} gives {3, 3}. The component
      // count is passed along so that the callee can tell the forms apart.
      double entries[2] = {sigma[0], n > 1 ? sigma[1] : sigma[0]};
      setting.sigma = emSurfaceConductivityOf(n, entries);
    }
  }
  setting.normal.vertical = vertical;
  setting.normal.sdt = sdt;
  setting.normal.isotropic[0] = emICMat->eps8IsotropyLevel == 2;
  setting.normal.isotropic[1] =
      boundary ? setting.normal.isotropic[0] : other->emICMat->eps8IsotropyLevel == 2;
  // The material entries weight the normal stars, so they are read only where those are formed: a
  // vertical interior facet with D and B requested. Through Compute_StarValues that is the second
  // pass only.
  if (computeF && vertical && !boundary)
    for (int side = 0; side < 2; ++side)
      for (int f = 0; f < 2; ++f) {
        const double m = materialEntry00(fldVals, s.eps[kFEM][f][f], side);
        // A zero or missing material entry would turn the mean normal star into NaN.
        if (!(m > 0.0))
          QB_FATAL("the material entry of field " + std::to_string(f) + " on facet side " +
                   std::to_string(side) + " is not a positive value of the point\n");
        setting.normal.m[f][side] = m;
      }
  if (convert) {
    // The incident field of the scattered side, subtracted from the total stars there.
    const int scatteredSide = formulationType[0] == 1 ? 0 : 1;
    for (int f = 0; f < 2; ++f) {
      vTensor<double>* inc = nullptr;
      // The incident field must already be in the rotated values under the same compT as the
      // traces, as a full 3-vector, because it is subtracted component by component in the facet
      // frame.
      if (!fldVals.rVal.findFieldValue(withCT(s.U[kInc][f], baseCT), scatteredSide, inc) ||
          inc == nullptr || inc->numComponents() != 3)
        QB_FATAL("the incident field of the scattered-field side of a facet is missing\n");
      for (int m = 0; m < 3; ++m) setting.incident[f][m] = (*inc)[m];
    }
  }

  EMStarFacetKeys keys;
  for (int f = 0; f < 2; ++f) {
    // With conversion the solver reads and writes total fields, and the fem keys name the unknowns
    // of each side's own formulation. Without conversion both sets of keys are identical.
    keys.trace[f] = withCT(s.U[convert ? kTotal : kFEM][f], baseCT);
    keys.star[f] = withCT(keys.trace[f], starCT);
    keys.fem[f] = withCT(s.U[kFEM][f], baseCT);
    keys.femStar[f] = withCT(s.U[kFEM][f], starCT);
  }
  EMStarCompFlags flags;
  // The component flags are stored per mode, 0 for E and H alone and 1 with D and B. If the
  // configuration has no entry for the mode, the flags keep their defaults.
  const std::size_t mode = computeF ? 1 : 0;
  if (mode < s.EH_fields.rotatedStarComputeFlag.size())
    for (int f = 0; f < 2; ++f)
      for (int m = 0; m < 3; ++m)
        flags.flag[f][m] = s.EH_fields.rotatedStarComputeFlag[mode][static_cast<std::size_t>(f)]
                                                              [static_cast<std::size_t>(m)];
  emComputeFacetStars(fldVals.rVal, keys, setting, flags, starWork_);
  return false;
}

// Completes the non-causal stars: each side evaluates its fields at starCT with its own physics,
// in the facet frame, so the E and H stars of that side must have been stored first. Causal facets
// skip it, since their D and B stars were transferred.
void EMPhysics::computeEMStarFluxFields(bool computeF, EMPhysics* const starPhysics[2],
                                        int numStarPhysics, ptCoords& crds,
                                        PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                        const FlagPair& request, compT starCT) {
  if (!computeF) return;
  for (int side = 0; side < numStarPhysics; ++side)
    starPhysics[side]->computeFieldValues(crds, fldVals, basisShapes, side, reqOf(request), 1,
                                          starCT, kFEM, 0, false);
}

// Runs one or two star passes for the whole facet and then finishes the totals of each side. Pass
// 0 turns Val into Star; pass 1 turns DT into StarDot.
bool EMPhysics::Compute_StarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, int rT,
                                   intStage intS, starFT /*starT*/,
                                   const FacetCrdFlags& /*crdFlags*/) {
  // The call for side 0 fills the stars of both sides, so the call for side 1 has nothing left to
  // do.
  if (e_Index == 1) return true;
  // A stage whose weak form asks no star values of this facet kind has nothing to compute.
  const PhySubConfig& sub = *emSubConf;
  if (facetListOf(sub.weakFormTerms.pfcStar_facet, normalKindOf(fldVals.crdFlags), intS,
                  static_cast<int>(fldVals.cellT.ct))
          .empty())
    return true;
  EMPhysics* other = nullptr;
  if (fldVals.cellT.ct != boundaryT) {
    other = dynamic_cast<EMPhysics*>(otherSide);
    // The neighbour passed in may be absent or of another kind; the side 1 element is then
    // searched for an EM physics with the same sub-configuration. If that fails too,
    // computeEMStarValues stops with an error.
    if (other == nullptr) other = emPhysicsOfSide(fldVals, 1, subConfigIndex);
  }
  const bool vertical = facetIsVertical(fldVals);
  // The time-derivative pass is needed only after the solution, and only when the divergence of
  // the current is wanted.
  const int passes = intS == intSPostSol && DiffForm::emCurrentDivergenceNeeded ? 2 : 1;
  FlagPair request;
  // Derivative rows are requested only at assembly, where the stars are linearised; the other
  // stages need the values alone.
  request.set(true, intS == intSAssembly);
  const compT baseCTs[2] = {Val, DT};
  const compT starCTs[2] = {Star, StarDot};
  EMPhysics* starPhysics[2] = {nullptr, nullptr};
  int numStarPhysics = 0;
  for (int p = 0; p < passes; ++p) {
    // A non-vertical facet needs D and B stars in every pass. A vertical one needs only E and H in
    // pass 0 and adds D and B in pass 1, so at assembly a vertical facet gets a single pass
    // without them.
    const bool computeF = p == 1 || !vertical;
    int formulationType[2] = {0, 0};
    const bool causal =
        computeEMStarValues(other, crds, fldVals, basisShapes, computeF, request, baseCTs[p],
                            starCTs[p], p == 1, formulationType, starPhysics, numStarPhysics);
    // A causal facet has its D and B stars already.
    computeEMStarFluxFields(computeF && !causal, starPhysics, numStarPhysics, crds, fldVals,
                            basisShapes, request, starCTs[p]);
    // The stars live in the facet frame; a caller that reads the global frame gets them rotated
    // back, values and rows.
    if (rT != 1) {
      const EMSubConfig& s = *emSubConf;
      const phyF fields[4] = {s.U[kFEM][0].phyF, s.U[kFEM][1].phyF, s.F[kFEM][0].phyF,
                              s.F[kFEM][1].phyF};
      for (int side = 0; side < numStarPhysics; ++side)
        for (phyF f : fields)
          if (fldVals.hasFieldValue(PhyFldC(f, starCTs[p]), side, 1))
            fldVals.copyRotated2Cart(f, starCTs[p], side, request, false);
    }
  }
  ValDValReq valuesOnly{true, false};
  for (int side = 0; side < numStarPhysics; ++side)
    starPhysics[side]->computePostStarValues(crds, fldVals, basisShapes, side, valuesOnly, 1,
                                             intS);
  return true;
}

// ---- totals of the stars ----

void EMPhysics::computePostStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                      int rT, intStage intS) {
  // At assembly only the FEM stars are needed; the totals and the energy and Poynting terms belong
  // to the later stages. Callers may therefore call this at any stage.
  if (intS == intSAssembly) return;
  // This goes first so that the total values, their stars and their differences are stored before
  // the energy and Poynting terms. The -1 leaves the choice of D and B to the facet kind.
  computeTotalStarValues(crds, fldVals, basisShapes, e_Index, req, rT, -1, true, true, true);
  if (!facetIsVertical(fldVals)) {
    Compute_Val_EMut(crds, fldVals, basisShapes, e_Index, req, rT);
    Compute_Star_EMut(crds, fldVals, basisShapes, e_Index, req, rT);
    Compute_StarMV_EMut(crds, fldVals, basisShapes, e_Index, req, rT);
  }
  Compute_Val_EMSt(crds, fldVals, basisShapes, e_Index, req, rT);
  Compute_Star_EMSt(crds, fldVals, basisShapes, e_Index, req, rT);
  Compute_StarMV_EMSt(crds, fldVals, basisShapes, e_Index, req, rT);
}

// Fills up to three groups of total fields on one side: values, stars, and star minus value. The
// last two are skipped when already stored, so repeated calls for a point do not redo them.
void EMPhysics::computeTotalStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                       int rT, int dbChoice, bool totals, bool stars,
                                       bool starMV) {
  const EMSubConfig& s = *emSubConf;
  // Selector 2 means "compute in the facet frame, then rotate back": the work runs with 1 and the
  // rotation at the end makes the Cartesian copies. Selectors 0 and 1 work directly in their own
  // frame.
  const int sw = rT == 2 ? 1 : rT;
  PhyElementFields& set = sw == 1 ? fldVals.rVal : fldVals.cVal;
  const phyCell_t ct = fldVals.cellT.ct;
  // An explicit dbChoice wins. Otherwise D and B are dropped only on interior and boundary facets
  // that are vertical or have no facet values; inflow and outflow facets keep them.
  bool withDB = true;
  if (dbChoice >= 0) {
    withDB = dbChoice != 0;
  } else if (ct == interiorT || ct == boundaryT) {
    withDB = !facetIsVertical(fldVals) && fldVals.cVal.numFTotal > 0;
  }
  const FlagPair flags = flagsOf(req);
  // The list runs E, H, D, B, so a count of 2 simply cuts off D and B.
  const int numFields = withDB ? 4 : 2;
  PhyFldC totalsVal[4] = {s.U[kTotal][0], s.U[kTotal][1], s.F[kTotal][0], s.F[kTotal][1]};
  for (PhyFldC& k : totalsVal) k = withCT(k, Val);
  auto present = [&](const PhyFldC& key) { return fldVals.hasFieldValue(key, e_Index, sw); };

  if (totals) {
    if (withDB)
      computeFieldValues(crds, fldVals, basisShapes, e_Index, req, sw, Val, kTotal, 1, true);
    else
      computeUValues(crds, fldVals, basisShapes, e_Index, req, sw, Val, kTotal);
  }

  // The D star serves as the marker when D and B are wanted, because it is the later result. If
  // only the E star is stored, this key is still missing and the branches below add the rest.
  const PhyFldC doneKey = withCT(withDB ? s.F[kTotal][0] : s.U[kTotal][0], Star);
  if (stars && !present(doneKey)) {
    if (ct == outflowT) {
      // On an outflow facet the star value is the element's own total value.
      postBase_.assign(totalsVal, totalsVal + numFields);
      postTarget_.clear();
      for (const PhyFldC& k : postBase_) postTarget_.push_back(withCT(k, Star));
      for (int i = 0; i < numFields; ++i) {
        const vTensor<double>& from = set.getFieldValue(postBase_[static_cast<std::size_t>(i)],
                                                        e_Index);
        vTensor<double>& to = set.getFieldValue(postTarget_[static_cast<std::size_t>(i)], e_Index);
        // A target that is empty, shares its storage or has another shape is rebuilt first;
        // otherwise the copy could overwrite another tensor or run past the target's size.
        if (to.isEmpty() || to.sharesStorage() || !to.sameShape(from)) {
          to.clear();
          to.setShapeLike(from);
        }
        for (int c = 0; c < from.numComponents(); ++c) to[c] = from[c];
      }
    } else if (withDB && present(withCT(s.U[kTotal][0], Star))) {
      // The total E star is already there, so only the D and B stars are evaluated, directly from
      // the total fields and with no detour over the FEM stars.
      computeFieldValues(crds, fldVals, basisShapes, e_Index, req, sw, Star, kTotal, 0, true);
    } else {
      const PhyFldC femE = withCT(s.U[kFEM][0], Star);
      const PhyFldC femD = withCT(s.F[kFEM][0], Star);
      // The FEM E star exists but the D star does not, as after a vertical-type pass; D and B are
      // computed before the copy or conversion to totals. With no FEM star at all the function
      // cannot go on.
      if (withDB && !present(femD) && present(femE)) {
        computeFieldValues(crds, fldVals, basisShapes, e_Index, req, sw, Star, kFEM, 0, true);
      } else if (!present(withDB ? femD : femE)) {
        std::cout << "The star values are assumed to be computed beforehand. Still we can call "
                     "approach conditions (inflow -. InflowNbr + transfer) and interior / boundary "
                     "Star function to compute them here if needed\n";
        QB_FATAL("A prerequisite to this function is that the star values (if not in total) have "
                 "been already computed in FEM for boundary, interior, and inflow faces\n");
      }
      if (emICMat->emFT == 0) {
        // Total field: the FEM stars are the total stars.
        for (int i = 0; i < numFields; ++i) {
          // The index splits into field and family: i = 1 is U[1], and i = 3 is F[1].
          const int f = i % 2;
          const PhyFldC from = withCT(i < 2 ? s.U[kFEM][f] : s.F[kFEM][f], Star);
          const PhyFldC to = withCT(i < 2 ? s.U[kTotal][f] : s.F[kTotal][f], Star);
          const vTensor<double>& a = set.getFieldValue(from, e_Index);
          vTensor<double>& b = set.getFieldValue(to, e_Index);
          if (b.isEmpty() || b.sharesStorage() || !b.sameShape(a)) {
            b.clear();
            b.setShapeLike(a);
          }
          for (int c = 0; c < a.numComponents(); ++c) b[c] = a[c];
        }
      } else {
        // In the other formulation the FEM stars lack the incident part, so they are converted
        // instead of copied. Only values are converted, even if the request asks for derivatives.
        transferScatteredTotal(crds, fldVals, basisShapes, e_Index, ValDValReq{true, false}, sw,
                               Star, true, withDB, false);
      }
    }
  }

  const PhyFldC mvKey = withCT(withDB ? s.F[kTotal][0] : s.U[kTotal][0], StarMV);
  if (starMV && !present(mvKey)) {
    for (int i = 0; i < numFields; ++i) {
      const PhyFldC val = totalsVal[i];
      const PhyFldC star = withCT(val, Star);
      const PhyFldC mv = withCT(val, StarMV);
      // Frame 0 is cVal and frame 1 is rVal. Other facet kinds write only the working frame; an
      // outflow facet writes cVal always and rVal as well when working in the facet frame.
      for (int frame = 0; frame < 2; ++frame) {
        if (ct == outflowT) {
          // Outflow: exactly zero, in cVal and (unless the selector is 0) in rVal.
          if (frame == 1 && sw == 0) continue;
        } else if (frame != sw) {
          continue;
        }
        PhyElementFields& into = frame == 0 ? fldVals.cVal : fldVals.rVal;
        vTensor<double>& t = into.getFieldValue(mv, e_Index);
        if (t.isEmpty() || t.sharesStorage() || t.getOrder() != 1 || t.numComponents() != 3) {
          t.clear();
          t.setOrderDimType(1, 3, tenFULL);
        }
        if (ct == outflowT) {
          // The star of an outflow facet is the element's own value, so the difference is set to
          // exact zero without reading either one.
          for (int c = 0; c < 3; ++c) t[c] = 0.0;
          continue;
        }
        const vTensor<double>& a = into.getFieldValue(star, e_Index);
        const vTensor<double>& b = into.getFieldValue(val, e_Index);
        if (a.numComponents() != 3 || b.numComponents() != 3)
          QB_FATAL("the star or the value of a total field of facet side " +
                   std::to_string(e_Index) + " is not a 3-vector\n");
        // Star minus value, component by component in one frame: a star of 5 over a trace of 3
        // stores 2.
        for (int c = 0; c < 3; ++c) t[c] = a[c] - 1.0 * b[c];
      }
    }
  }

  if (rT == 2) {
    // Back into the Cartesian frame.
    for (int i = 0; i < numFields; ++i)
      for (compT c : {Val, Star, StarMV})
        if (fldVals.hasFieldValue(withCT(totalsVal[i], c), e_Index, 1))
          fldVals.copyRotated2Cart(totalsVal[i].phyF, c, e_Index, flags, false);
  }
}

// ---- facet stages ----

bool EMPhysics::Compute_Facet_inflowT_Nbr_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index,
                                                  int rT) {
  // The base class runs first and its result is returned unchanged; the rest only adds the StarDot
  // fields needed for the divergence of the current.
  const bool result =
      PhyPhysics::Compute_Facet_inflowT_Nbr_PostSol(crds, fldVals, basisShapes, e_Index, rT);
  if (!DiffForm::emCurrentDivergenceNeeded) return result;
  EMPhysics* source = this;
  int sourceIndex = 0;
  // With a single facet side the element supplies its own rates, and e_Index must be 0. With two
  // sides the rates come from the inflow neighbour on side 1.
  if (fldVals.cVal.numFTotal < 2) {
    if (e_Index != 0) QB_FATAL("This function should be computed for this element\n");
  } else {
    source = emPhysicsOfSide(fldVals, 1, subConfigIndex);
    sourceIndex = 1;
    if (source == nullptr) QB_FATAL("the inflow neighbour has no EM physics\n");
  }
  const ValDValReq both{true, true};
  // The source must evaluate its rates under DT before the transfer below copies them, values and
  // derivatives, to the StarDot keys of side e_Index.
  source->computeFieldValues(crds, fldVals, basisShapes, sourceIndex, both, rT, DT, kFEM, 1,
                             true);
  const EMSubConfig& s = *emSubConf;
  postBase_.assign({withCT(s.Fdot[kFEM][0], DT), withCT(s.Fdot[kFEM][1], DT)});
  postTarget_.assign({withCT(s.Fdot[kFEM][0], StarDot), withCT(s.Fdot[kFEM][1], StarDot)});
  fldVals.Transfer_FldsC_Base_Target(postBase_, postTarget_, sourceIndex, e_Index,
                                     flagsOf(both), rT);
  return result;
}

bool EMPhysics::Compute_Facet_outflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int rT,
                                               const FacetCrdFlags& crdFlags) {
  const bool result = PhyPhysics::Compute_Facet_outflowT_PostSol(crds, fldVals, basisShapes,
                                                                  e_Index, rT, crdFlags);
  // Runs after the base stage, which is expected to leave the element's values in place. On an
  // outflow facet the stars are these values, so the star-minus-value fields come out as zero.
  computePostStarValues(crds, fldVals, basisShapes, e_Index, ValDValReq{true, false}, rT,
                        intSPostSol);
  return result;
}

bool EMPhysics::Compute_Facet_outflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags) {
  const bool result = PhyPhysics::Compute_Facet_outflowT_PostProcess(crds, fldVals, basisShapes,
                                                                      e_Index, rT, crdFlags);
  // The post-solution stage is passed on purpose of the same path: computePostStarValues looks at
  // the stage only to return early at assembly.
  computePostStarValues(crds, fldVals, basisShapes, e_Index, ValDValReq{true, false}, rT,
                        intSPostSol);
  return result;
}

void EMPhysics::Transfer_InflowTerms(ptCoords& crds, PhyFieldVals& fldVals, int rT,
                                     intStage intS) {
  // The base transfer must come first, because it brings in the stars that the check and the
  // post-star step below rely on.
  PhyPhysics::Transfer_InflowTerms(crds, fldVals, rT, intS);
  // Nothing to finish where the stage shares no star values from below.
  if (!fldVals.hasFieldValue(PhyFldC(emSubConf->U[kFEM][0].phyF, Star), 0, rT == 0 ? 0 : 1))
    return;
  // Everything the post-star values read is in the holder by now (the stars just shared from
  // below and the side's own values), so no basis values are needed.
  CellBasisValues& none = inflowBasisScratch_;
  computePostStarValues(crds, fldVals, none, 0, ValDValReq{true, false}, rT, intS);
}

// ---- the facet services of runs with a reaction set ----

void computeEMFacetTotals(ptCoords& crds, CellBasisValues& basisShapes, PhyFieldVals& fldVals,
                          intStage intS, int rT) {
  (void)rT;
  // No run option asks for the post-star step at PostSol: that stage keeps what it has.
  if (intS <= intSPreAssembly || intS == intSPostSol) return;
  // A boundary facet has an element on one side only. The loop is also bounded by peFacet, so a
  // shorter list is not overrun.
  const int sides = fldVals.cellT.ct == boundaryT ? 1 : 2;
  for (int side = 0; side < sides && side < static_cast<int>(fldVals.peFacet.size()); ++side) {
    PhyElementBase* element = fldVals.peFacet[static_cast<std::size_t>(side)];
    if (element == nullptr) continue;
    // Every EM physics of the element is finished, whatever its sub-configuration, always in the
    // facet frame and with values only.
    for (PhyPhysics* p : element->physics)
      if (EMPhysics* em = dynamic_cast<EMPhysics*>(p))
        em->computePostStarValues(crds, fldVals, basisShapes, side, ValDValReq{true, false}, 1,
                                  intS);
  }
}

// Prepares one side for a reaction set: first E and H in the Cartesian frame, then the point
// values. A physics that is not EM, or a negative side, is silently ignored.
void emFacetReactionContribution(PhyPhysics& physics, ptCoords& crds,
                                 CellBasisValues& basisShapes, PhyFieldVals& fldVals, int e_Index,
                                 intStage intS, int /*rT*/) {
  EMPhysics* em = dynamic_cast<EMPhysics*>(&physics);
  if (em == nullptr || e_Index < 0) return;
  // The fields carry derivative rows only at assembly, whereas the point values below are
  // requested without them at every stage.
  const ValDValReq req{true, intS == intSAssembly};
  em->computeUValues(crds, fldVals, basisShapes, e_Index, req, 0, Val, EMPhysics::kFEM);
  em->addPointValues(fldVals.desc, crds, fldVals, basisShapes, e_Index, 0, intS,
                     static_cast<int>(fldVals.cellT.ct), ValDValReq{true, false});
}

}  // namespace qb
