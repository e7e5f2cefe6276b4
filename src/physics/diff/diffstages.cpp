// The stage bodies of the diffusion physics: its integration orders, its patch set-up and the
// rigid-body projection of its field, the quantities it computes at facet, boundary and interior
// points, the completion of its initial values and its zero-normal-flux star values.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/diffphysics.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/slinterfacestar.h"
#include "physics/diff/diffphysics.h"
#include "physics/diff/diffsubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

namespace {

// Raised wherever is_nonlinear is 1, just before computeFlux would be called, so facet, interior
// and neighbour points go on with a linear flux only.
const char* const kNonlinearFlux = "Need to compute nonlinear flux\n";

// Turns a request into the flag form that the field transfer in setZeroNormalFluxStar takes; the
// value flag goes first, the derivative flag second.
FlagPair flagsOf(const ValDValReq& req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

// The value is always requested and the argument decides only on the derivative. Callers pass a
// test such as intS == intSAssembly, so assembly gets values and derivatives while the other
// stages get values alone.
ValDValReq requestOf(bool derivative) {
  ValDValReq r;
  r.value = true;
  r.derivative = derivative;
  return r;
}

// The material holder's order increment of the sub-configuration (0 without one).
int addedMaterialOrder(int subConfigIndex, bool interior) {
  // Without a configuration, or without a holder for this index, the increment is 0 and the order
  // methods fall back to their own shifts.
  if (phyConf == nullptr) return 0;
  const PhySubConfig4MatDB* holder = phyConf->getSubConfig4MatDB(subConfigIndex);
  if (holder == nullptr) return 0;
  return interior ? holder->maxAddedIntOrderInterior4AssemblyIntegration
                  : holder->maxAddedIntOrderFacet4AssemblyIntegration;
}

// An element counts as flat when its geometry has no beta keys. The order methods lower their
// integration order for such elements, so a change here changes the quadrature of both interior
// and facets.
bool isFlat(const PhyPhysics& physics) {
  QB_CHECK(physics.peParent != nullptr, "the diffusion physics has no element\n");
  return physics.peParent->geomPropBase.betaKeys.empty();
}

}  // namespace

// ---- orders and set-up ----

void DiffPhysics::getInteriorFields_Assembly(PhyAlphaBeta& target) {
  QB_CHECK(peParent != nullptr, "the diffusion physics has no element\n");
  DiffSubConfig& sub = subConfig();
  const int extra = addedMaterialOrder(subConfigIndex, true);
  // A nonzero option 3 replaces the choice by geometry altogether. It is still combined with the
  // material increment, and the early return also skips the clamp at the end.
  if (sub.option(3) != 0) {
    peParent->mergeAlphaBeta(target, maxPhysicsOrder, 2, sub.option(3) + extra);
    return;
  }
  const bool flat = isFlat(*this);
  peParent->mergeAlphaBeta(target, maxPhysicsOrder, 2, (flat ? -3 : 0) + extra);
  // Only the flat case carries the shift of -3, so a curved element needs no clamp for it and
  // leaves here.
  if (!flat) return;
  // The reduced rule fits the flux and inertia products; a source or damping term of an order-1
  // element does not vanish, and a negative order would integrate no point at all.
  for (int& order : target.alphaB) order = std::max(order, 0);
  // The clamp runs over the whole target, including entries merged into it before this call. An
  // order of -1 becomes 0, while an order of 3 stays 3.
  for (auto& entry : target.beta) entry.second = std::max(entry.second, 0);
}

// Shares the assembly orders, so a change to the interior rule of assembly also changes the one
// used after the solution.
void DiffPhysics::getInteriorFields_PostSol(PhyAlphaBeta& target) {
  getInteriorFields_Assembly(target);
}

// This stage uses factor 1 and shift 1 whatever the element's geometry, option 3 or the material
// increment, unlike the assembly orders below.
void DiffPhysics::getFacetFields_PreAssembly(PhyAlphaBeta& target) {
  QB_CHECK(peParent != nullptr, "the diffusion physics has no element\n");
  peParent->mergeAlphaBeta(target, maxPhysicsOrder, 1, 1);
}

void DiffPhysics::getFacetFields_Assembly(PhyAlphaBeta& target) {
  QB_CHECK(peParent != nullptr, "the diffusion physics has no element\n");
  DiffSubConfig& sub = subConfig();
  const int extra = addedMaterialOrder(subConfigIndex, false);
  // As for the interior, a nonzero option 3 takes over. It also bypasses the raised orders for the
  // traces at the end of the method.
  if (sub.option(3) != 0) {
    peParent->mergeAlphaBeta(target, maxPhysicsOrder, 2, sub.option(3) + extra);
    return;
  }
  peParent->mergeAlphaBeta(target, maxPhysicsOrder, 2, (isFlat(*this) ? -2 : 0) + extra);
  if (spaceDim() <= 1) return;
  // The facet terms also carry the traces of u itself.
  PhyAlphaBeta raised = maxPhysicsOrder;
  // The increments work on a copy, since maxPhysicsOrder is read again by the other order methods
  // and must keep its value.
  for (int& order : raised.alphaB) ++order;
  for (auto& entry : raised.beta) ++entry.second;
  // Merging by maximum can only raise the target: a physics order of 2 asks for at least 3 here,
  // even if the reduction for flat elements gave less.
  target.mergeMax(raised);
}

void DiffPhysics::getFacetFields_PostSol(PhyAlphaBeta& target) { getFacetFields_Assembly(target); }

// The base class set-up runs first and its result is returned unchanged; the steps after it add
// the formulation, the pre-stage flag and the scalar-field flag.
bool DiffPhysics::initOnPatch(PhyPatch* patchIn) {
  const bool result = PhyPhysics::initOnPatch(patchIn);
  DiffSubConfig& sub = subConfig();
  formulation = sub.option(0);
  QB_CHECK(patch != nullptr, "the diffusion physics needs its patch\n");
  // The list grows only when the slot is absent; existing flags are kept and new ones start at 0.
  // The size 5 must stay above intSPreAssembly, because the slot is written directly afterwards.
  if (patch->elementPreStageFlags.size() <= static_cast<std::size_t>(intSPreAssembly))
    patch->elementPreStageFlags.resize(5, 0);
  // The PreAssembly element step sets up the rigid-body projection.
  patch->elementPreStageFlags[intSPreAssembly] = 1;
  isScalarField = sub.isScalarField;
  return result;
}

// Fills solid, which computeProjection reads at the facet points during assembly. It uses
// isScalarField, so initOnPatch has to come before it.
bool DiffPhysics::beginStage_PreAssembly() {
  setUpRigidBodyProjection(*this, solid, isScalarField);
  return true;
}

// Evaluates the projection prepared in beginStage_PreAssembly at one point, using the first entry
// of tensorFld as the field to project. An empty list stops with an error before that entry is
// read.
void DiffPhysics::computeProjection(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                                    ValDValReq req, int rT) {
  QB_CHECK(!tensorFld.empty(), "the rigid-body projection needs the physics' field\n");
  computeRigidBodyProjection(*this, solid, crds, fldVals, e_Index, req, rT, tensorFld[0].pFld);
}

// ---- facet and interior quantities ----

void DiffPhysics::facetFields(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, int rT, const FacetCrdFlags& crdFlags, intStage intS,
                              phyCell_t cellType) {
  DiffSubConfig& sub = subConfig();
  const phyF f = static_cast<phyF>(sub.fieldId);
  // Boundary facets are treated as vertical even if their time part is not negligible, so they
  // skip the momentum, the field value and the projection below.
  const bool vertical = cellType == boundaryT || crdFlags.isTimeNegligible();
  const ValDValReq req = requestOf(intS == intSAssembly);
  // The rate and the strain are made available before the momentum and the flux, and the order of
  // these calls should be kept.
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, DT, f, req, rT);
  ensureStrain(crds, fldVals, basisShapes, e_Index, req, rT, false);
  if (sub.inertiaFlag && !vertical) computeMomentum(crds, fldVals, basisShapes, e_Index, req, rT);
  if (sub.is_nonlinear == 1) QB_FATAL(kNonlinearFlux);
  computeFlux(crds, fldVals, basisShapes, e_Index, req, rT);
  // Only inflow and interior facets with a time part get past this point. They alone need the
  // trace of the field itself, and in assembly its rigid-body projection.
  if (cellType == outflowT || vertical) return;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, f, req, rT);
  if (intS == intSAssembly) computeProjection(crds, fldVals, e_Index, req, rT);
}

void DiffPhysics::interiorFields(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT, int stage) {
  DiffSubConfig& sub = subConfig();
  const phyF f = static_cast<phyF>(sub.fieldId);
  const ValDValReq req = requestOf(stage == intSAssembly);
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, DT, f, req, rT);
  ensureStrain(crds, fldVals, basisShapes, e_Index, req, rT, false);
  computeReaction(crds, fldVals, basisShapes, e_Index, req, rT);
  // Assembly asks for the strain a second time with the last argument true; the other stages make
  // do with the first call.
  if (stage == intSAssembly)
    ensureStrain(crds, fldVals, basisShapes, e_Index, req, rT, true);
  // The second time derivative is prepared before the momentum, and both are left out when the
  // configuration has no inertia.
  if (sub.inertiaFlag) {
    slEnsureField(*this, crds, fldVals, basisShapes, e_Index, DT2, f, req, rT);
    computeMomentum(crds, fldVals, basisShapes, e_Index, req, rT);
  }
  if (sub.dampingFlag) computeDampingForce(crds, fldVals, basisShapes, e_Index, req, rT);
  if (sub.is_nonlinear == 1) QB_FATAL(kNonlinearFlux);
  computeFlux(crds, fldVals, basisShapes, e_Index, req, rT);
  // Assembly is finished once the flux is there. The other stages go on to evaluate the field's
  // own value, without derivatives.
  if (stage == intSAssembly) return;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, f, req, rT);
  // The extra fields of the coupling are evaluated at the eInteriorI index only, and not in the
  // initial guess or pre-assembly stages, where the method ends with the field's own value.
  if (!isCoupledDiffusion(sub) || e_Index != eInteriorI || stage == intSInitialGuess ||
      stage == intSPreAssembly)
    return;
  // The coupled carrier also reads the solid's stress and, with a separate ODE, the damage.
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_StrsL, req, rT);
  if (phyConf->couplingSourceSubConfig != phyConf->couplingTargetSubConfig)
    slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_BDM, req, rT);
}

// Generates facet entry points that differ only in name, stage and cell type. The cell type is
// fixed by the macro argument and not read from fldVals, so each name must be paired with its
// matching constants.
#define QB_DIFF_FACET_ENTRY(name, stage, cell)                                                      \
  bool DiffPhysics::name(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,     \
                         int e_Index, int rT, const FacetCrdFlags& crdFlags) {                    \
    facetFields(crds, fldVals, basisShapes, e_Index, rT, crdFlags, stage, cell);                  \
    return true;                                                                                   \
  }
// Of these entries only the Assembly ones lead to derivatives, because facetFields derives its
// request from the stage passed here.
QB_DIFF_FACET_ENTRY(Compute_Facet_inflowT_Assembly, intSAssembly, inflowT)
QB_DIFF_FACET_ENTRY(Compute_Facet_inflowT_PostSol, intSPostSol, inflowT)
QB_DIFF_FACET_ENTRY(Compute_Facet_inflowT_PostProcess, intSPostProcess, inflowT)
QB_DIFF_FACET_ENTRY(Compute_Facet_outflowT_Assembly, intSAssembly, outflowT)
QB_DIFF_FACET_ENTRY(Compute_Facet_outflowT_PostProcess, intSPostProcess, outflowT)
QB_DIFF_FACET_ENTRY(Compute_Facet_interiorT_Assembly, intSAssembly, interiorT)
QB_DIFF_FACET_ENTRY(Compute_Facet_interiorT_PostSol, intSPostSol, interiorT)
QB_DIFF_FACET_ENTRY(Compute_Facet_interiorT_PostProcess, intSPostProcess, interiorT)
QB_DIFF_FACET_ENTRY(Compute_Facet_boundaryT_Assembly, intSAssembly, boundaryT)
QB_DIFF_FACET_ENTRY(Compute_Facet_boundaryT_PostSol, intSPostSol, boundaryT)
QB_DIFF_FACET_ENTRY(Compute_Facet_boundaryT_PostProcess, intSPostProcess, boundaryT)
#undef QB_DIFF_FACET_ENTRY

bool DiffPhysics::Compute_Bndry_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int,
                                            const FacetCrdFlags&) {
  // Leaves fldVals untouched and returns false, whereas the coupled branches of the boundary
  // stages below return true.
  return false;
}

// An uncoupled field takes the base class boundary treatment. A coupled one gets a star flux
// without normal part, with derivatives requested because assembly needs them.
bool DiffPhysics::Compute_Bndry_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index, int rT,
                                         const FacetCrdFlags& crdFlags) {
  if (!isCoupledDiffusion(subConfig()))
    return PhyPhysics::Compute_Bndry_Assembly(crds, fldVals, basisShapes, e_Index, rT, crdFlags);
  setZeroNormalFluxStar(fldVals, e_Index, requestOf(true));
  return true;
}

// Makes the same choice as in assembly, but requests values only; the post-process variant below
// does likewise.
bool DiffPhysics::Compute_Bndry_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, int rT,
                                        const FacetCrdFlags& crdFlags) {
  if (!isCoupledDiffusion(subConfig()))
    return PhyPhysics::Compute_Bndry_PostSol(crds, fldVals, basisShapes, e_Index, rT, crdFlags);
  setZeroNormalFluxStar(fldVals, e_Index, requestOf(false));
  return true;
}

bool DiffPhysics::Compute_Bndry_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                            CellBasisValues& basisShapes, int e_Index, int rT,
                                            const FacetCrdFlags& crdFlags) {
  if (!isCoupledDiffusion(subConfig()))
    return PhyPhysics::Compute_Bndry_PostProcess(crds, fldVals, basisShapes, e_Index, rT,
                                                 crdFlags);
  setZeroNormalFluxStar(fldVals, e_Index, requestOf(false));
  return true;
}

bool DiffPhysics::Compute_Interior_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                            CellBasisValues& basisShapes, int e_Index, int rT) {
  interiorFields(crds, fldVals, basisShapes, e_Index, rT, intSAssembly);
  return true;
}

// No interior values are prepared after the solution; at that stage this physics does its work on
// the facets, where the jump energy is summed.
bool DiffPhysics::Compute_Interior_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  return true;
}

bool DiffPhysics::addTerms_PostSol_Interior(double, int, ptCoords&, CellBasisValues&,
                                            const FacetCrdFlags&, PhyFieldVals&) {
  return true;
}

// Outflow facets add nothing to the jump energy, and computeFacetJumpEnergy has no slot of its own
// for them.
bool DiffPhysics::addTerms_PostSol_outflowT(double, int, ptCoords&, CellBasisValues&,
                                            const FacetCrdFlags&, PhyFieldVals&) {
  return true;
}

// ---- facet jump energy ----

namespace {

// Looks up a quantity that must already be stored. Absent, null and empty entries all end in the
// given message, so callers can use the returned reference without a check of their own.
const vTensor<double>& requiredValue(PhyElementFields& set, const PhyFldC& key, int e_Index,
                                     const char* message) {
  vTensor<double>* found = nullptr;
  if (!set.findFieldValue(key, e_Index, found) || found == nullptr || found->isEmpty())
    QB_FATAL(message);
  return *found;
}

// sum_i (a*_i - a_i)(b*_i - b_i) over matching flat entries, symmetric storage counted as the
// full contraction (off-diagonal pairs twice).
double jumpContraction(const vTensor<double>& a, const vTensor<double>& aStar,
                       const vTensor<double>& b, const vTensor<double>& bStar) {
  double sum = 0.0;
  if (a.getOrder() == 2) {
    const int d = a.data->dimensionEntries()[0];
    // Running over both indices visits (0,1) and (1,0) separately. With a jump of 1 in entry (0,0)
    // and 2 in the off-diagonal pair, contracted with itself, the sum is 1 + 4 + 4 = 9, where one
    // pass over symmetric storage would give 5.
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) sum += (aStar(i, j) - a(i, j)) * (bStar(i, j) - b(i, j));
    return sum;
  }
  for (int i = 0; i < a.numComponents(); ++i) sum += (aStar[i] - a[i]) * (bStar[i] - b[i]);
  return sum;
}

}  // namespace

// Adds a time part and a space part, each skipped when its side of the facet is negligible. The
// terms enter by absolute value, so they cannot cancel and the density is never negative.
double DiffPhysics::facetJumpDensity(PhyElementFields& set, int e_Index,
                                     const FacetCrdFlags& crdFlags, phyCell_t cellType,
                                     double timeNormal, const VECTOR& spaceNormal,
                                     double normalMagnitude) {
  const int f = subConfig().fieldId;
  // Rate, flux and their stars are required even when one of the two parts is skipped, so they
  // must be stored before this call.
  const vTensor<double>& v = requiredValue(set, PhyFldC(f, DT), e_Index, "v not computed\n");
  const vTensor<double>& vStar =
      requiredValue(set, PhyFldC(f, StarDot), e_Index, "vStr not computed\n");
  const vTensor<double>& s = requiredValue(set, PhyFldC(f, XFlux), e_Index, "strs not computed\n");
  const vTensor<double>& sStar =
      requiredValue(set, PhyFldC(f, XFluxStar), e_Index, "strs star not computed\n");
  double D = 0.0;
  if (!crdFlags.isTimeNegligible()) {
    const vTensor<double>& p = requiredValue(set, PhyFldC(f, TFlux), e_Index, "plm not computed\n");
    const vTensor<double>& pStar =
        requiredValue(set, PhyFldC(f, TFluxStar), e_Index, "plm star not computed\n");
    const vTensor<double>& e =
        requiredValue(set, PhyFldC(f, DXSym), e_Index, "strs not computed\n");
    const vTensor<double>& eStar =
        requiredValue(set, PhyFldC(f, DXSymStar), e_Index, "strs star not computed\n");
    // Half the product of rate and momentum jumps plus half that of strain and flux jumps,
    // weighted by the time normal. For scalars with v 1 to 3, p 2 to 6 and timeNormal 0.5, the
    // first term is 0.5 * 2 * 4 * 0.5 = 2.
    D = std::fabs(0.5 * jumpContraction(v, vStar, p, pStar) * timeNormal) +
        std::fabs(0.5 * jumpContraction(e, eStar, s, sStar) * timeNormal);
  }
  if (!crdFlags.isSpaceNegligible()) {
    // j = (sigma* - sigma) (v* - v): the flux jump applied to the rate jump.
    const int d = s.getOrder() == 2 ? s.data->dimensionEntries()[0] : s.numComponents();
    auto j = [&](int a) {
      // A flux of order 1 belongs to a scalar field, whose rate has no index; a flux of order 2 is
      // contracted with the rate jump over its second index.
      if (s.getOrder() == 1) return (sStar(a) - s(a)) * (vStar() - v());
      double sum = 0.0;
      for (int b = 0; b < d; ++b) sum += (sStar(a, b) - s(a, b)) * (vStar(b) - v(b));
      return sum;
    };
    // Inflow traces are Cartesian, so j must be dotted with the normal; elsewhere entry 0 is
    // already the normal one. With j = (2, 1) and spaceNormal = (3, 4) the sum is 10, and in
    // rotated axes j(0) = 2 times the magnitude 5 gives the same 10.
    if (cellType == inflowT) {
      double sum = 0.0;
      // The smaller of the two sizes bounds the loop, so neither the flux nor the normal is read
      // past its end.
      const int n = std::min(d, static_cast<int>(spaceNormal.extent(0)));
      for (int a = 0; a < n; ++a) sum += spaceNormal(a) * j(a);
      D += std::fabs(sum);
    } else {
      D += std::fabs(j(0) * normalMagnitude);
    }
  }
  return D;
}

void DiffPhysics::computeFacetJumpEnergy(double w, PhyFieldVals& fldVals, int e_Index,
                                         const FacetCrdFlags& crdFlags, phyCell_t cellType) {
  QB_CHECK(fldVals.gProp != nullptr && !fldVals.gProp->facet_dForms.empty(),
           "the facet jump energy needs the facet's normal\n");
  const PhyFacetForm& form = fldVals.gProp->facet_dForms.front();
  // The buffer is kept between calls to save allocations. Only inflow facets refill it; for the
  // others it may hold an old normal, which facetJumpDensity does not read.
  thread_local VECTOR spaceNormal;
  double magnitude = 0.0;
  if (cellType == inflowT)
    form.getSdxSpace(spaceNormal);
  else if (!crdFlags.isSpaceNegligible())
    magnitude = form.getSdxn();
  // Inflow facets compare Cartesian traces, the others normal-tangential ones.
  PhyElementFields& set = cellType == inflowT ? fldVals.cVal : fldVals.rVal;
  const double D = facetJumpDensity(set, e_Index, crdFlags, cellType, form.getSdxTime(),
                                    spaceNormal, magnitude);
  // Slot 1 collects inflow facets with cellT.ini set, slot 2 the other inflow facets, slot 4
  // interior facets and slot 5 whatever remains, here the boundary. The array therefore needs at
  // least six entries.
  int k = 5;
  if (cellType == inflowT)
    k = fldVals.cellT.ini ? 1 : 2;
  else if (cellType == interiorT)
    k = 4;
  // Adds the weighted density of one point, so a facet's energy builds up over its integration
  // points and nothing is reset here.
  facetJumpEnergy[static_cast<std::size_t>(k)] += w * D;
}

// This method and the two after it differ only in the cell type they pass, which selects the
// traces and the energy slot. The traces and star values of the point must be stored first, or the
// lookup stops with an error.
bool DiffPhysics::addTerms_PostSol_inflowT(double w, int e_Index, ptCoords&, CellBasisValues&,
                                           const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  computeFacetJumpEnergy(w, fldVals, e_Index, crdFlags, inflowT);
  return true;
}

bool DiffPhysics::addTerms_PostSol_interiorT(double w, int e_Index, ptCoords&, CellBasisValues&,
                                             const FacetCrdFlags& crdFlags,
                                             PhyFieldVals& fldVals) {
  computeFacetJumpEnergy(w, fldVals, e_Index, crdFlags, interiorT);
  return true;
}

bool DiffPhysics::addTerms_PostSol_boundaryT(double w, int e_Index, ptCoords&, CellBasisValues&,
                                             const FacetCrdFlags& crdFlags,
                                             PhyFieldVals& fldVals) {
  computeFacetJumpEnergy(w, fldVals, e_Index, crdFlags, boundaryT);
  return true;
}

// ---- star values ----

bool DiffPhysics::Compute_StarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, int rT,
                                     intStage intS, starFT starT, const FacetCrdFlags& crdFlags) {
  // The coupled carrier's boundary stars come from its boundary stage.
  if (isCoupledDiffusion(subConfig()) && fldVals.cellT.ct == boundaryT) return true;
  // Facets other than the boundary of a coupled field take the general route of the base class.
  return PhyPhysics::Compute_StarValues(crds, otherSide, fldVals, basisShapes, e_Index, rT, intS,
                                        starT, crdFlags);
}

// Uses the interface law where there is another side or a boundary's ghost side, and the
// zero-normal-flux star otherwise.
bool DiffPhysics::Compute_FacetStarValues(ptCoords& crds, PhyPhysics* otherSide,
                                          PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                          int e_Index, int rT, intStage intS,
                                          const FacetCrdFlags&, bool& done) {
  const ValDValReq req = requestOf(intS == intSAssembly);
  // A boundary facet goes the same way: its ghost side carries the prescribed values (a zero
  // normal flux there would drop every prescribed traction).
  if (otherSide != nullptr || fldVals.cellT.ct == boundaryT) {
    // The record serves this one call and is dropped afterwards; what later steps need has to come
    // through fldVals.
    SLInterfaceStarData record;
    fldVals.computeInterfaceFacetValues(record, subConfigIndex, crds, basisShapes, rT, e_Index,
                                        req);
    // Set on the interface path alone. The fallback below leaves done as the caller passed it.
    done = true;
    return true;
  }
  setZeroNormalFluxStar(fldVals, e_Index, req);
  return true;
}

void DiffPhysics::setInterfaceSideData(int, const GPDescriptor& desc, ptCoords& crds,
                                       SLInterfaceSideData& sideData) {
  // A nonzero flag means material axes, which the isotropic data filled in below cannot describe,
  // so the method stops before it writes anything to sideData.
  const int symmetry = materialFlag(desc, SLLocAxes);
  if (symmetry != 0)
    QB_FATAL("the interface star values of an anisotropic diffusion material are not available\n");
  sideData.materialDescriptor = desc;
  sideData.planeMode = materialFlag(desc, SLPlaneM);
  sideData.anisotropic = 0;
  // Density and the two elastic constants are evaluated for the descriptor and point passed in, so
  // each side of an interface gets the values of its own material.
  sideData.rho = computePhysicsScalarValue0(*this, desc, crds, -1);
  sideData.E = computePhysicsScalarValue(*this, desc, crds, -1);
  sideData.nu = computePhysicsScalarValue3(*this, desc, crds, -1);
  // The isotropic wave data need no matrix: the law builds one from E and nu where it needs it.
  sideData.materialSet = true;
}

// Builds the star state from the side's own values: the flux is copied and loses its normal part,
// and the rate is carried over. The flux must already be stored at e_Index.
void DiffPhysics::setZeroNormalFluxStar(PhyFieldVals& fldVals, int e_Index, ValDValReq req) {
  DiffSubConfig& sub = subConfig();
  // Index 0 is the normal direction only in the rotated system. In other axes the zeroing below
  // would remove the wrong components, hence the stop.
  if (sub.descData.getCrdSysBC(fldVals.desc) != rotSys)
    QB_FATAL("Function is implemented for rotated system\n");
  const phyF f = static_cast<phyF>(sub.fieldId);
  PhyElementFields& r = fldVals.rVal;
  const PhyFldC vKey(f, DT), vStar(f, StarDot), sKey(f, XFlux), sStar(f, XFluxStar);
  vTensor<double>* sigma = nullptr;
  if (!r.findFieldValue(sKey, e_Index, sigma) || sigma == nullptr || sigma->isEmpty())
    QB_FATAL("the zero-normal-flux star value needs the flux of the side\n");
  vTensor<double>& star = r.getFieldValue(sStar, e_Index);
  // The star takes the shape of the flux before the values are copied, so the same code serves
  // scalar and vector fields.
  star.setShapeLike(*sigma);
  star.assignValues(*sigma);
  // Zero normal flux: the normal entry of a scalar field's flux, the normal column (the
  // traction) of a vector field's flux.
  if (star.getOrder() == 1) {
    star(0) = 0.0;
  } else {
    const int d = star.data->dimensionEntries()[0];
    // Clears one traction component per row and leaves the rest. For a flux with entries (0,0) =
    // 5, (1,0) = 2 and (1,1) = 7, the first two become 0 and the 7 stays.
    for (int i = 0; i < d; ++i) star(i, 0) = 0.0;
  }
  // The star rate comes from the rate at the same index; its derivative is included only if the
  // request asks for it.
  fldVals.Transfer_FldsC_Base_TargetSingle(vKey, vStar, e_Index, e_Index, flagsOf(req), 1);
  // The star flux does not depend on the unknowns.
  if (req.derivative) r.getFieldDValue(sStar, e_Index, e_Index).reset();
}

// ---- initial values and neighbours ----

void DiffPhysics::Compute_InitialConditionPost(const std::vector<double>&,
                                               const std::vector<PhyFldC>&, ptCoords& crds,
                                               PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                               intStage) {
  const phyF f = static_cast<phyF>(subConfig().fieldId);
  PhyElementFields& set = fldVals.cVal;
  vTensor<double>* v = nullptr;
  // The momentum is derived from the initial rate, so a missing or empty rate ends the run here
  // instead of giving an undefined momentum.
  if (!set.findFieldValue(PhyFldC(f, DT), 1, v) || v == nullptr || v->isEmpty())
    QB_FATAL("the initial momentum of the diffusion field needs its initial rate\n");
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, 1);
  const double rho = computePhysicsScalarValue0(*this, desc, crds, 1);
  vTensor<double>& p = set.getFieldValue(PhyFldC(f, TFlux), 1);
  p.setShapeLike(*v);
  // Each component is scaled by the density: rho = 2 and a rate of (3, -1) give a momentum of (6,
  // -2). The shape was taken from the rate just above, so the indices match.
  for (int i = 0; i < p.numComponents(); ++i) p[i] = rho * (*v)[i];
  // The flux completes the initial state at index 1, values only, since no derivatives are
  // requested for it.
  computeFlux(crds, fldVals, basisShapes, 1, requestOf(false), 0);
}

void DiffPhysics::Compute_NeighbourFieldList(PhyElementBase* neighbour,
                                             const std::vector<PhyFldC>&, ptCoords& crds,
                                             PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                             ValDValReq req, int rT) {
  QB_CHECK(neighbour != nullptr, "inflow values from a neighbour that does not exist\n");
  DiffPhysics* other = nullptr;
  // The partner is found by sub-configuration index, and if several entries match, the last one
  // decides. A match that is not a DiffPhysics leaves the pointer null and fails the check below.
  for (PhyPhysics* p : neighbour->physics)
    if (p != nullptr && p->subConfigIndex == subConfigIndex) other = dynamic_cast<DiffPhysics*>(p);
  QB_CHECK(other != nullptr, "the neighbour element has no diffusion physics of sub-configuration " +
                                 std::to_string(subConfigIndex) + "\n");
  DiffSubConfig& sub = subConfig();
  const phyF f = static_cast<phyF>(sub.fieldId);
  // The field and its rate come from the neighbour element and are stored at index 1, before the
  // quantities that build on them.
  for (compT cT : {Val, DT})
    neighbour->computeFieldValue(crds, fldVals, basisShapes, 1, cT, f, req, rT);
  // Strain, flux and momentum are computed through the neighbour's physics object and not this
  // one, so that the inflow data describe the neighbour's side.
  other->ensureStrain(crds, fldVals, basisShapes, 1, req, rT, false);
  if (sub.is_nonlinear == 1) QB_FATAL(kNonlinearFlux);
  other->computeFlux(crds, fldVals, basisShapes, 1, req, rT);
  // Unlike in facetFields, the momentum is computed here without testing the inertia flag.
  other->computeMomentum(crds, fldVals, basisShapes, 1, req, rT);
}

bool DiffPhysics::Compute_Interior_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int) {
  // The configured requests of the post-process section, values only.
  const ValDValReq valueOnly = requestOf(false);
  // Each request brings its own component type and rT, which is why the method's last parameter is
  // unnamed. With an empty list nothing is computed and the result is still true.
  for (const FieldRequest& request : subConfig().fieldRequests[1].requests)
    computeByCompT(request.pfc.cT, crds, fldVals, basisShapes, e_Index, valueOnly, request.rT);
  return true;
}

// Reports success without touching fldVals; this physics adds no flux of its own on non-vertical
// boundaries here.
bool DiffPhysics::Compute_NonverticalBoundaryFlux(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                                  ValDValReq, int) {
  return true;
}

}  // namespace qb
