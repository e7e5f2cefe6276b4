// Star values of interface and cohesive facets of the solid, the completion of momentum and
// strain from velocity and stress (initial values, space-like boundary facets, sources), and the
// fields of analytic solutions.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/phydescriptordata.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/sinemodefields.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/diffphysics.h"
#include "physics/core/slinterfacestar.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slinterfacestar.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slreferencevalues.h"
#include "physics/sl/slsubconfig.h"

namespace qb {

namespace {

// Field keys built once, because the functions below look these fields up at every point. Each key
// pairs a field with a component type, so the trace of the stress and its star value are separate
// entries.
const PhyFldC kDispVal(pf_Disp, Val);
const PhyFldC kVelVal(pf_Vel, Val);
const PhyFldC kStressVal(pf_StrsL, Val);
const PhyFldC kStrainVal(pf_StrnL, Val);
const PhyFldC kMomentumVal(pf_plm, Val);
const PhyFldC kVelStar(pf_Vel, Star);
const PhyFldC kStressStar(pf_StrsL, Star);
const PhyFldC kVelSrc(pf_Vel, Src);
const PhyFldC kMomentumSrc(pf_plm, Src);

// Built-in cohesive laws of facet descriptor flags 100-199 (exponential) and from 200 (ramped
// tangential traction).
constexpr double kBuiltInSigmaC = 0.324;
// Length scale handed to the exponential law, against which the displacement jump is measured.
constexpr double kBuiltInDeltaC = 0.04;
// Time at which the ramped traction reaches its full value; it stays constant afterwards.
constexpr double kBuiltInRampTime = 0.2;
constexpr double kBuiltInTangentialTraction = 0.0405;

// Repacks a request as the FlagPair that ComputedValDVal takes, with both flags passed on
// unchanged.
FlagPair flagsOf(const ValDValReq& req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

// (pf, Val) on side `side` of the local frame, computed by that side's element where it is
// missing (Cartesian first, then rotated: the stress is only formed in the Cartesian frame).
void ensureSideValue(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                     SLPhysics& physics, int side, phyF pf, ValDValReq req) {
  // A side that already holds the requested parts is left alone, so callers may ask for the same
  // field repeatedly without a second element evaluation.
  if (fldVals.ComputedValDVal(PhyFldC(pf, Val), side, 1, flagsOf(req), false)) return;
  // A side past the end of peFacet, or with a null entry there, falls back to the parent element
  // of this physics; only when that is missing too does the run stop.
  PhyElementBase* element =
      side < static_cast<int>(fldVals.peFacet.size()) ? fldVals.peFacet[static_cast<std::size_t>(side)]
                                                      : nullptr;
  if (element == nullptr) element = physics.peParent;
  if (element == nullptr)
    QB_FATAL("the cohesive star values need the element of side " + std::to_string(side) + "\n");
  element->computeFieldValue(crds, fldVals, basisShapes, side, Val, pf, req, 2);
}

// target := a copy of source in every dependency set (facet elements, and the interior element
// where the frame has one); an absent source gives an unset target, a zero one a zero target.
void copyDerivatives(PhyElementFields& f, int side, const PhyFldC& target, const PhyFldC& source) {
  // State 0 is read as unset and state 1 as zero. Any other state carries a tensor, but an empty
  // tensor still counts as zero. Keeping unset and zero apart matters, since the target must
  // report the same state as its source.
  PhySideFields& s = f.eF[static_cast<std::size_t>(side)];
  auto copyIn = [&](dTensor* from, dTensor& to) {
    if (from == nullptr || from->state == 0) {
      to.reset();
    } else if (from->state == 1 || from->tensor.isEmpty()) {
      to.makeZero();
    } else {
      to.setScaled(*from, 1.0);
    }
  };
  // The interior element's set is addressed by index -1, the facet elements by 0 to numFElements -
  // 1. The pointer starts at null before each lookup, so a lookup that leaves it untouched gives
  // an unset target and not a copy of the previous set.
  if (f.bInterior) {
    dTensor* from = nullptr;
    s.hasDValueInterior(source, &from);
    copyIn(from, f.getFieldDValue(target, side, -1));
  }
  for (int k = 0; k < f.numFElements; ++k) {
    dTensor* from = nullptr;
    s.hasDValueFacetDep(source, k, &from);
    copyIn(from, f.getFieldDValue(target, side, k));
  }
}

// The row of component `flat` of target's derivative emptied in every facet dependency set
// (a traction that does not depend on the unknowns there).
void clearDerivativeRows(PhyElementFields& f, int side, const PhyFldC& target, int flat) {
  // Works on the facet dependency sets only and leaves the other components' rows as they were
  // copied. The caller passes the flat storage index of the component, not its tensor indices.
  PhySideFields& s = f.eF[static_cast<std::size_t>(side)];
  for (int k = 0; k < f.numFElements; ++k) {
    dTensor* d = nullptr;
    // Only a derivative in state 2 has rows to empty. Unset and zero derivatives, and a flat index
    // past the stored components, are passed over.
    if (!s.hasDValueFacetDep(target, k, &d) || d == nullptr || d->state != 2 ||
        d->tensor.isEmpty() || flat >= d->tensor.numComponents())
      continue;
    d->tensor[flat].makeEmpty();
  }
}

// Component i of a displacement trace (scalar or vector), 0 past its components.
double displacementComponent(const vTensor<double>& u, int i) {
  // An order 0 tensor is read without an index and answers for component 0 alone, so a scalar
  // trace contributes nothing to the other components of an opening.
  if (u.getOrder() == 0) return i == 0 ? u() : 0.0;
  return i < u.numComponents() ? u[i] : 0.0;
}

}  // namespace

// ---- interface and interior facets ----

bool SLPhysics::Compute_FacetStarValues(ptCoords& crds, PhyPhysics* otherSide,
                                        PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                        int e_Index, int rT, intStage intS,
                                        const FacetCrdFlags& crdFlags, bool& done) {
  // Chooses between two routes: the solid's own interface computation, taken when the material
  // asks for local axes or the point has an interior element, and the base class for everything
  // else. A flag entry that is absent or empty leaves localAxes at 0.
  int localAxes = 0;
  if (getMatFlags(element().phyDesc, 0, SLLocAxes, flagScratch) && !flagScratch.isEmpty() &&
      flagScratch.numComponents() > 0)
    localAxes = flagScratch[0];
  if (localAxes != 0 || fldVals.peInterior != nullptr) {
    // The record is created at the first point that needs it and reset at each later one, so its
    // storage is kept but no state carries over from the previous point.
    if (!interfaceRecord)
      interfaceRecord = std::make_unique<SLInterfaceStarData>();
    else
      interfaceRecord->resetForPoint();
    // Derivatives are requested only in the assembly stage; other stages get values alone.
    ValDValReq req;
    req.value = true;
    req.derivative = intS == intSAssembly;
    fldVals.computeInterfaceFacetValues(*interfaceRecord, subConfigIndex, crds, basisShapes, rT,
                                        e_Index, req);
    done = true;
    return true;
  }
  return PhyPhysics::Compute_FacetStarValues(crds, otherSide, fldVals, basisShapes, e_Index, rT,
                                             intS, crdFlags, done);
}

// Returns 0 for no cohesive law, 1 for the exponential law given by sigmaC and deltaC, and 2 for
// the ramped tangential traction given by the last two outputs. All four outputs are zeroed first,
// so those that do not belong to the returned law read 0.
int SLPhysics::cohesiveLawOf(const GPDescriptor& facetDesc, double& sigmaC, double& deltaC,
                             double& rampTime, double& tangentialTraction) const {
  sigmaC = deltaC = rampTime = tangentialTraction = 0.0;
  const SLSubConfig& sub = subConfig();
  // When a table is present it decides alone: a disabled table or a descriptor it does not list
  // means no cohesive law, and the built-in flag ranges below are not consulted.
  if (sub.cohesiveTable) {
    const SLCohesiveTable& table = *sub.cohesiveTable;
    if (!table.enabled) return 0;
    const int index = table.lookup(facetDesc);
    if (index < 0) return 0;
    if (index >= static_cast<int>(table.sigmaDelta.size()))
      QB_FATAL("the cohesive table lists descriptor index " + std::to_string(index) +
               " without its values\n");
    sigmaC = table.sigmaDelta[static_cast<std::size_t>(index)][0];
    deltaC = table.sigmaDelta[static_cast<std::size_t>(index)][1];
    return 1;
  }
  // Without a table the facet flag selects the law: 99 gives none, 150 gives the exponential law
  // with 0.324 and 0.04, and 200 gives the ramped traction.
  const int flag = facetDesc.getFlag();
  if (flag < 100) return 0;
  if (flag < 200) {
    sigmaC = kBuiltInSigmaC;
    deltaC = kBuiltInDeltaC;
    return 1;
  }
  rampTime = kBuiltInRampTime;
  tangentialTraction = kBuiltInTangentialTraction;
  return 2;
}

bool SLPhysics::Compute_RiemannStarValuesRotated(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                                 intStage intS, const FacetCrdFlags& crdFlags,
                                                 ValDValReq req, bool& onBothSides,
                                                 std::vector<PhyFldC>& producedA,
                                                 std::vector<PhyFldC>& producedB) {
  // A cohesive law takes precedence over the Riemann solution, but only away from the domain
  // boundary. Boundary facets skip the lookup, which also keeps them from reaching the fatal check
  // at the top of cohesiveStarValues.
  if (fldVals.cellT.ct != boundaryT) {
    double sigmaC = 0.0, deltaC = 0.0, rampTime = 0.0, tangential = 0.0;
    const int law = cohesiveLawOf(fldVals.desc, sigmaC, deltaC, rampTime, tangential);
    if (law != 0)
      return cohesiveStarValues(crds, fldVals, basisShapes, e_Index, rT, req, onBothSides,
                                producedA, producedB, cohesiveTraction, law, sigmaC, deltaC,
                                rampTime, tangential);
  }
  if (solid.antiPlaneShear)
    return computeStarValuesAntiPlane(crds, fldVals, basisShapes, e_Index, intS, req,
                                      onBothSides, producedA, producedB, crdFlags);
  return computeStarValuesVector(crds, fldVals, basisShapes, e_Index, intS, req, onBothSides,
                                 producedA, producedB, crdFlags);
}

// Each side's star state is its own trace with the traction components replaced by those of the
// law. The traction is therefore the same on both sides, while each side keeps its own velocity
// and may separate from the other. The order is fixed: traces, traction, star values, then
// derivatives.
bool SLPhysics::cohesiveStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, int rT,
                                   ValDValReq req, bool& onBothSides,
                                   std::vector<PhyFldC>& listA, std::vector<PhyFldC>& listB,
                                   blitz::Array<double, 1>& traction, int law, double sigmaC,
                                   double deltaC, double rampTime, double tangentialTraction) {
  if (fldVals.cellT.ct == boundaryT)
    QB_FATAL("Limited implementation only done for TSR inside the domain\n");
  if (e_Index != 0)
    QB_FATAL("This may not be a problem but want to make sure the function is only executed for "
             "e_Index == 0\n");
  if (rT != 1) QB_FATAL("Function implemented for rotated coordinate system\n");
  // The tractions are components (0, 0) and (1, 0) of a stress tensor: the anti-plane solid,
  // whose stress is a vector, has no such facet law.
  if (solid.antiPlaneShear)
    QB_FATAL("cohesive facets need the in-plane solid; the anti-plane solid has no traction "
             "tensor\n");
  if (law != 1 && law != 2)
    QB_FATAL("unknown cohesive law " + std::to_string(law) + "\n");
  // One call fills sides 0 and 1, which is why the checks above accept e_Index 0 only. The two
  // lists are emptied and stay empty.
  onBothSides = true;
  listA.clear();
  listB.clear();
  const int d = spaceDim();
  PhyElementFields& f = fldVals.rVal;
  if (f.numFTotal < 2 || static_cast<int>(f.eF.size()) < 2)
    QB_FATAL("the cohesive star values need both sides of the facet point\n");

  // Both laws need the stress and velocity traces, because the star tensors start as copies of
  // them. Displacements are fetched further down, for the exponential law only.
  for (int side = 0; side < 2; ++side) {
    ensureSideValue(crds, fldVals, basisShapes, *this, side, pf_StrsL, req);
    ensureSideValue(crds, fldVals, basisShapes, *this, side, pf_Vel, req);
  }

  // Resized only when the dimension changes. The zeroing is needed because the ramped law sets
  // component 1 alone, leaving the normal traction at 0.
  if (traction.extent(0) != d) traction.resize(d);
  traction = 0.0;
  if (law == 1) {
    for (int side = 0; side < 2; ++side)
      ensureSideValue(crds, fldVals, basisShapes, *this, side, pf_Disp, req);
    // The opening is side 1 minus side 0, and the derivative weights below must use the same sign.
    // With normal displacements of 0.03 on side 1 and 0.01 on side 0 the opening is 0.02, half of
    // the built-in deltaC of 0.04.
    const vTensor<double>& u0 = f.getFieldValue(kDispVal, 0);
    const vTensor<double>& u1 = f.getFieldValue(kDispVal, 1);
    if (cohesiveOpening.extent(0) != d) cohesiveOpening.resize(d);
    for (int i = 0; i < d; ++i)
      cohesiveOpening(i) = displacementComponent(u1, i) - displacementComponent(u0, i);
    xuNeedlemanTraction(d, cohesiveOpening, deltaC, sigmaC, req.derivative, traction,
                        cohesiveTangent);
  } else {
    crds.update();
    const double r = crds.XC.getTime() / rampTime;
    // The cubic 3r^2 - 2r^3 rises from 0 to 1 with zero slope at both ends, so the load starts and
    // settles without a jump in its rate. With the built-in ramp time 0.2, time 0.1 gives r = 0.5,
    // ramp = 2 * 0.25 = 0.5 and a traction of 0.02025.
    const double ramp = r < 1.0 ? (3.0 - 2.0 * r) * r * r : 1.0;
    if (d >= 2) traction(1) = tangentialTraction * ramp;
  }

  for (int side = 0; side < 2; ++side) {
    // The whole trace is copied before the traction is written over it. The stress components the
    // law does not set thus stay those of the side itself.
    f.getFieldValue(kStressStar, side).assignValues(f.getFieldValue(kStressVal, side));
    f.getFieldValue(kVelStar, side).assignValues(f.getFieldValue(kVelVal, side));
    vTensor<double>& star = f.getFieldValue(kStressStar, side);
    star(0, 0) = traction(0);
    if (d >= 2) star(1, 0) = traction(1);
  }
  if (!req.derivative) return true;

  // The derivatives repeat the steps of the values: copy the traces' derivatives, empty the
  // traction rows, then enter the law's own. Copying after the emptying would bring back a
  // dependence on the side's stress that the star traction no longer has.
  for (int side = 0; side < 2; ++side) {
    copyDerivatives(f, side, kVelStar, kVelVal);
    copyDerivatives(f, side, kStressStar, kStressVal);
  }
  // The traction components (i, 0) of a symmetric tensor sit at flat index i(i+1)/2.
  const int tractionComponents = d >= 2 ? 2 : 1;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < tractionComponents; ++i)
      clearDerivativeRows(f, side, kStressStar, i * (i + 1) / 2);
  if (law == 2) return true;  // the ramped traction does not depend on the unknowns

  // Scratch lists that keep their capacity from point to point; being thread_local, they are not
  // shared between threads. They must be cleared for each traction component.
  thread_local std::vector<PhyFldCComponent> inputs;
  thread_local std::vector<double> weights;
  // Chain rule for the exponential law: the change of traction i is the sum over k of tangent(i,
  // k) times the change of opening k. As the opening is side 1 minus side 0, a tangent entry of 5
  // enters as weight +5 on side 1's displacement k and -5 on side 0's.
  for (int i = 0; i < tractionComponents; ++i) {
    inputs.clear();
    weights.clear();
    for (int k = 0; k < d; ++k) {
      if (cohesiveTangent(i, k) == 0.0) continue;
      PhyFldCComponent plus, minus;
      plus.set(1, pf_Disp, Val, k);
      minus.set(0, pf_Disp, Val, k);
      inputs.push_back(plus);
      weights.push_back(cohesiveTangent(i, k));
      inputs.push_back(minus);
      weights.push_back(-cohesiveTangent(i, k));
    }
    // With a tangent row of zeros there is nothing to combine, and the traction row stays emptied.
    if (inputs.empty()) continue;
    // The same inputs and weights go to both sides, matching the single traction written into both
    // star stresses; each side's traction thus depends on the displacements of both.
    for (int side = 0; side < 2; ++side) {
      PhyFldCComponent out;
      out.set(side, pf_StrsL, Star, i, 0);
      f.setDValueComponentCombinationAcrossSides(out, inputs, weights, side);
    }
  }
  return true;
}

// ---- momentum and strain completions ----

void SLPhysics::Compute_InitialConditionPost(const std::vector<double>&,
                                             const std::vector<PhyFldC>&, ptCoords& crds,
                                             PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                             intStage) {
  // Completes the initial state in slot 1 of the Cartesian frame: momentum as density times
  // velocity, then the stress. The velocity must be there already, as it is only looked up here.
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, 1);
  const double rho = computePhysicsScalarValue0(*this, desc, crds, 1);
  PhyElementFields& f = fldVals.cVal;
  const vTensor<double>* velocity = nullptr;
  vTensor<double>* found = nullptr;
  if (f.findFieldValue(kVelVal, 1, found) && found != nullptr && !found->isEmpty())
    velocity = found;
  if (velocity == nullptr)
    QB_FATAL("the initial momentum needs the initial velocity\n");
  // The shape is set before anything is written: a scalar for the anti-plane solid, otherwise a
  // vector with one component per space dimension. The component count that follows relies on it.
  vTensor<double>& momentum = f.getFieldValue(kMomentumVal, 1);
  if (solid.antiPlaneShear)
    momentum.setOrderType(0, tenFULL);
  else
    momentum.setOrderDimType(1, spaceDim(), tenFULL);
  const int n = momentum.numComponents();
  // Extra velocity components are tolerated and ignored; too few would make the loop below read
  // past the end.
  if (velocity->numComponents() < n)
    QB_FATAL("the initial velocity has fewer components than the momentum\n");
  for (int i = 0; i < n; ++i) momentum[i] = rho * (*velocity)[i];
  // The stress is computed for the same slot with values only, so no derivatives are formed for
  // it.
  ValDValReq valuesOnly;
  valuesOnly.value = true;
  valuesOnly.derivative = false;
  Compute_Val_StrsL(crds, fldVals, basisShapes, 1, valuesOnly, 0);
}

// Fills in the boundary momentum from the velocity and the boundary strain from the stress. Where
// the facet's time part is negligible there is nothing to complete, and the call still reports
// success.
bool SLPhysics::Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues&, int e_Index, ValDValReq,
                                                int) {
  if (fldVals.crdFlags.isTimeNegligible()) return true;
  // The boundary values sit in the frame the boundary operation chose, in the ghost slot.
  PhyElementFields& f = hasExactSolutionAt(fldVals.desc) != 0 ? fldVals.rVal : fldVals.cVal;
  // With fewer than two slots the frame has no ghost slot, hence no boundary values to complete.
  if (f.numFTotal < 2) return true;
  PhyFldCValueMap& values = *f.atIndex(1).eVals;
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  // Lookups use find, so only a momentum or strain entry that already exists is filled; none is
  // added. An existing entry whose velocity or stress is missing or empty stops the run.
  const auto momentum = values.find(kMomentumVal);
  if (momentum != values.end()) {
    const auto velocity = values.find(kVelVal);
    if (velocity == values.end() || velocity->second.isEmpty())
      QB_FATAL("the boundary momentum needs the boundary velocity\n");
    // The density comes from the descriptor at e_Index, although the values being completed sit in
    // slot 1.
    const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
    momentum->second.assignValues(velocity->second);
    for (int i = 0; i < momentum->second.numComponents(); ++i) momentum->second[i] *= rho;
  }
  const auto strain = values.find(kStrainVal);
  if (strain != values.end()) {
    const auto stress = values.find(kStressVal);
    if (stress == values.end() || stress->second.isEmpty())
      QB_FATAL("the boundary strain needs the boundary stress\n");
    strainFromStress(desc, crds, e_Index, stress->second, strain->second);
  }
  return true;
}

// Sets the momentum source to density times the velocity source, separately in the Cartesian and
// the rotated frame. A frame without a velocity source is skipped and gets no momentum source.
void SLPhysics::prepareSourceTerm(ptCoords& crds, PhyFieldVals& fldVals, int e_Index) {
  // Frames and request follow what the source step holds: the velocity source of each frame
  // that has one, with its derivatives where they are present.
  for (int frame = 0; frame < 2; ++frame) {
    PhyElementFields& f = frame == 0 ? fldVals.cVal : fldVals.rVal;
    if (!f.hasValue(kVelSrc, e_Index)) continue;
    // The probe asks for value and derivatives together, and its answer becomes the derivative
    // half of the request. A source holding values alone is therefore scaled by value only, and no
    // missing derivative is read.
    FlagPair request;
    FlagPair both;
    both.set(true, true);
    request.set(true, f.ComputedValDVal(kVelSrc, e_Index, both, false));
    const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
    const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
    f.setFieldValueScaledAt(kMomentumSrc, rho, kVelSrc, request, e_Index, false);
  }
}

// ---- analytic fields ----

bool SLPhysics::Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                         const GPDescriptor& desc, ptCoords& crds, int side,
                                         PhyFldCKeyedMap<vTensor<double>>& values, int d,
                                         const VECTOR& space, double time) {
  // Takes one of three routes. ICBC 1 copies the polynomial fields and returns; ICBC 2 copies the
  // sine-mode fields and derives the rest from them; any other number goes through
  // computeAnalyticFields. The last two share the steps for momentum, damping force and stress at
  // the end.
  const double rho = computePhysicsScalarValue0(*this, desc, crds, side);
  SLSubConfig& sub = subConfig();
  // The fields go under the component type the caller lists for them (Exact for error terms,
  // beside the computed values); a list without fields stands for the values themselves.
  compT c = Val;
  // The first listed solid field decides the component type for all of them. If the first such key
  // is a displacement of type Exact, velocity, strain and stress are written as Exact too,
  // whatever type they are listed with.
  for (int i = 0; i < std::min(count, static_cast<int>(fields.size())); ++i) {
    const PhyFldC& key = fields[static_cast<std::size_t>(i)];
    const int f = static_cast<int>(key.phyF);
    if (f == pf_Disp || f == pf_Vel || f == pf_plm || f == pf_StrnL || f == pf_StrsL) {
      c = key.cT;
      break;
    }
  }
  const int icbc = sub.descData.icbcNo;
  if (icbc == 1 || icbc == 2) {
    // The scratch map is cleared so that only this point's fields are copied over. Entries of the
    // caller's map that the evaluator does not produce are left as they are.
    analyticScratch.clear();
    if (icbc == 1) {
      if (!sub.descData.polySolnFld) QB_FATAL("ICBC 1 needs the polynomial solution fields\n");
      evaluatePolyFields(*this, desc, crds, side, *sub.descData.polySolnFld, analyticScratch, 1,
                         rho, d, space, time, c);
    } else {
      if (!sub.descData.genLoadData) QB_FATAL("ICBC 2 needs the sine-mode load fields\n");
      evaluateSenData(*this, desc, crds, side, *sub.descData.genLoadData, analyticScratch, 1, rho,
                      d, space, time, c);
    }
    for (auto& entry : analyticScratch) values[entry.first] = entry.second;
    // For ICBC 1 the evaluator's fields are final: the request flags and the derived fields below
    // play no part.
    if (icbc == 1) return true;
  }
  bool wantU = false, wantV = false, wantP = false, wantStrain = false, wantStress = false;
  bool wantSource = false;
  const int n = std::min(count, static_cast<int>(fields.size()));
  // A request also switches on what it is derived from: momentum needs the velocity, and stress
  // needs the strain. The damping force needs no flag of its own because it is formed in any case.
  for (int i = 0; i < n; ++i) {
    const PhyFldC& key = fields[static_cast<std::size_t>(i)];
    switch (static_cast<int>(key.phyF)) {
    case pf_Disp: wantU = true; break;
    case pf_Vel: wantV = true; break;
    case pf_plm: wantP = wantV = true; break;
    case pf_StrnL: wantStrain = true; break;
    case pf_StrsL: wantStress = wantStrain = true; break;
    case pf_dampingF: break;
    default:
      if (key.cT == Src) wantSource = true;
      break;
    }
  }
  // The damping force below always reads the velocity. The sine-mode fields of ICBC 2 are
  // already in the map: the analytic fields (zero for that number) must not overwrite them.
  wantV = true;
  // Entries written whole take back the tensors the map held for them at its last point, so a
  // point reshapes nothing that keeps its shape; a source entry that is not asked for is only
  // made present, as before.
  vTensor<double>* strain = nullptr;
  vTensor<double>* v = nullptr;
  if (icbc != 2) {
    strain = &values.reuse(PhyFldC(pf_StrnL, c));
    v = &values.reuse(PhyFldC(pf_Vel, c));
    vTensor<double>& u = values.reuse(PhyFldC(pf_Disp, c));
    vTensor<double>& source = wantSource ? values.reuse(kVelSrc) : values[kVelSrc];
    computeAnalyticFields(icbc, desc, crds, side, u, *v, *strain, source, d, space, time, wantU,
                          wantV, wantStrain, wantSource);
  } else {
    v = &values[PhyFldC(pf_Vel, c)];
  }
  // Formed from the velocity entry, so it must come after either branch above has settled v.
  if (wantP) {
    vTensor<double>& p = values.reuse(PhyFldC(pf_plm, c));
    p.assignValues(*v);
    for (int i = 0; i < p.numComponents(); ++i) p[i] *= rho;
  }
  // The damping force opposes the motion: with a coefficient of 2 and a velocity component of 3
  // the entry is -6.
  const double cv = getViscousDampingAt(desc, crds, side);
  vTensor<double>& damping = values.reuse(PhyFldC(pf_dampingF, c));
  damping.assignValues(*v);
  for (int i = 0; i < damping.numComponents(); ++i) damping[i] *= -cv;
  if (wantStress) {
    // The pointer is still null only for ICBC 2, whose strain is already in the map under the same
    // component type.
    if (strain == nullptr) strain = &values[PhyFldC(pf_StrnL, c)];
    stressFromStrain(desc, crds, side, *strain, values[PhyFldC(pf_StrsL, c)]);
  }
  return true;
}

// Fills the solution fields from the reference solution if that mode is on, otherwise from the
// polynomial fields for ICBC 9. For other numbers it returns false, leaving fields that are
// correctly shaped but zero.
bool SLPhysics::computeAnalyticFields(int icbcNumber, const GPDescriptor& desc, ptCoords& crds,
                                      int e_Index, vTensor<double>& u, vTensor<double>& v,
                                      vTensor<double>& strain, vTensor<double>& source, int d,
                                      const VECTOR& space, double t, bool wantU, bool wantV,
                                      bool wantStrain, bool wantSource) {
  // The anti-plane solid has a scalar displacement and velocity, with a strain vector of d
  // entries; the in-plane solid has vectors of d entries and a symmetric strain tensor.
  if (solid.antiPlaneShear) {
    u.setOrderType(0, tenFULL);
    v.setOrderType(0, tenFULL);
    strain.setOrderDimType(1, d, tenFULL);
  } else {
    u.setOrderDimType(1, d, tenFULL);
    v.setOrderDimType(1, d, tenFULL);
    strain.setOrderDimType(2, d, tenSYM);
  }
  // The caller hands in tensors reused from its last point, so they must be zeroed even when not
  // wanted. Otherwise a field skipped below would keep old values.
  u.setValue(0.0);
  v.setValue(0.0);
  strain.setValue(0.0);
  if (wantSource) {
    if (solid.antiPlaneShear)
      source.setOrderType(0, tenFULL);
    else
      source.setOrderDimType(1, d, tenFULL);
    source.setValue(0.0);
  }
  SLSubConfig& sub = subConfig();
  // The reference solution takes precedence over the ICBC number, which is not looked at in this
  // branch.
  if (sub.phyExactRefSlnsMode == 1) {
    PhyRefSln& ref = sub.refSln;
    SLReferencePoint& r = referencePoint();
    r.start(space, d, true);
    const bool result = ref.computeSolidSolution(desc.getFlag(), r.x, t, r.value, r.rate, r.rows,
                                                 r.extra, wantU, wantV, wantStrain, wantSource);
    const bool antiPlane = solid.antiPlaneShear;
    const int n = antiPlane ? 1 : d;
    // Each wanted field has its size checked before it is indexed, since the reference solution
    // fills these arrays. The anti-plane solid needs one entry, the in-plane solid d.
    if (wantU) {
      requireReferenceEntries(r.value.size(), n, "computeSolidSolution", "displacement values");
      for (int i = 0; i < n; ++i) u[i] = r.value[static_cast<std::size_t>(i)];
    }
    if (wantV) {
      requireReferenceEntries(r.rate.size(), n, "computeSolidSolution", "velocity values");
      for (int i = 0; i < n; ++i) v[i] = r.rate[static_cast<std::size_t>(i)];
    }
    if (wantStrain) {
      requireReferenceRows(r.rows, n, d, "computeSolidSolution");
      if (antiPlane) {
        for (int j = 0; j < d; ++j) strain(j) = r.rows[0][static_cast<std::size_t>(j)];
      } else {
        // Only entries with k >= j are read, as the symmetric tensor stores each pair once. For d
        // = 2 these are (0,0), (0,1) and (1,1); row 1, column 0 of the reference is ignored.
        for (int j = 0; j < d; ++j)
          for (int k = j; k < d; ++k)
            strain(j, k) = r.rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
      }
    }
    if (wantSource) {
      requireReferenceEntries(r.extra.size(), n, "computeSolidSolution", "source values");
      for (int i = 0; i < n; ++i) source[i] = r.extra[static_cast<std::size_t>(i)];
    }
    // Returned after the copying, so the fields are filled in whatever the reference solution
    // reports.
    return result;
  }
  if (icbcNumber != 9) return false;
  if (!sub.descData.polySolnFld) QB_FATAL("ICBC 9 needs the polynomial solution fields\n");
  analyticScratch.clear();
  // Evaluated under Val, the type the keys used by copyFrom carry. The caller's own component type
  // plays no part here, because the results go straight into the tensors it passed in.
  evaluatePolyFields(*this, desc, crds, e_Index, *sub.descData.polySolnFld, analyticScratch, 2,
                     1.0, d, space, t, Val);
  // A field that the evaluator did not produce, or left empty, keeps the zeros set at the start.
  auto copyFrom = [&](const PhyFldC& key, vTensor<double>& target) {
    const auto it = analyticScratch.find(key);
    if (it != analyticScratch.end() && !it->second.isEmpty()) target.assignValues(it->second);
  };
  copyFrom(kDispVal, u);
  copyFrom(kVelVal, v);
  copyFrom(kStrainVal, strain);
  // Copied on request only, since the source tensor was neither shaped nor zeroed otherwise.
  if (wantSource) copyFrom(kVelSrc, source);
  return true;
}

}  // namespace qb
