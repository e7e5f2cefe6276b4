// Boundary, initial and exact values of the electromagnetic physics. Prescribed values are total
// fields (or, by application mode, additions to the incident field); the solver works with the
// FEM field, which is the total field in the total-field formulation and total minus incident in
// the scattered-field formulation, so every prescribed value is converted here.
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emauxfunctions_poly.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"
#include "physics/forms/differentialforms.h"

namespace qb {

namespace {

// Zeroes v as a vector of three. The tensor is cleared and shaped again only when it is empty or
// has another order or size, so a holder entry or thread-local scratch that already fits just has
// its components overwritten.
void zero3(vTensor<double>& v) {
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != 3) {
    v.clear();
    v.setOrderDimType(1, 3, tenFULL);
  }
  v.setValue(0.0);
}

// The integer twin of zero3. Zero is the flag of a free component in formExteriorState, so a
// tensor fresh from here prescribes nothing.
void zeroFlags3(vTensor<int>& v) {
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != 3) {
    v.clear();
    v.setOrderDimType(1, 3, tenFULL);
  }
  v.setValue(0);
}

// Unlike zero3, this keeps the components of a tensor that already has three; an empty or wrongly
// sized one becomes zeros. It is used where values already present must survive, such as the inner
// values of free components.
void ensure3(vTensor<double>& v) {
  if (v.isEmpty() || v.numComponents() != 3) zero3(v);
}

void ensureFlags3(vTensor<int>& v) {
  if (v.isEmpty() || v.numComponents() != 3) zeroFlags3(v);
}

// Uses the bound sub-configuration when there is one and otherwise looks it up by index. The
// dynamic_cast makes an index that belongs to another kind of physics stop here with a message
// instead of being read as electromagnetic data.
EMSubConfig& emSub(const EMPhysics& physics) {
  if (physics.emSubConf != nullptr) return *physics.emSubConf;
  auto* sub = dynamic_cast<EMSubConfig*>(&subConfigOfPhysics(physics.subConfigIndex));
  QB_CHECK(sub != nullptr,
           "the electromagnetic physics needs an electromagnetic sub-configuration\n");
  return *sub;
}

// Returns 0 for the total-field and 1 for the scattered-field formulation. The value is handed on
// unchecked; the conversions below stop on any other number. It needs the material block to be
// bound, since that is where the formulation is kept.
int formulationOf(const EMPhysics& physics) {
  QB_CHECK(physics.emICMat != nullptr,
           "the electromagnetic physics is not bound to its material block\n");
  return physics.emICMat->emFT;
}

// The element descriptor of the physics (the point's holder descriptor without an element).
const GPDescriptor& elementDescriptor(const EMPhysics& physics, const PhyFieldVals& fldVals) {
  return physics.peParent != nullptr ? physics.peParent->phyDesc : fldVals.desc;
}

// out = R v (R 3 x 3) or a copy of v.
void rotatedOrCopied(const vTensor<double>& v, const vTensor<double>* R, bool rotate,
                     vTensor<double>& out) {
  // With a rotation, out is written component by component while v is still being read, so the two
  // must be different tensors. Components that v lacks count as zero: a copied v of (a, b) gives
  // (a, b, 0). A rotation requested without a matrix falls back to the plain copy.
  ensure3(out);
  if (!rotate || R == nullptr) {
    for (int i = 0; i < 3; ++i) out[i] = v.numComponents() > i ? v[i] : 0.0;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) sum += (*R)(i, j) * (v.numComponents() > j ? v[j] : 0.0);
    out[i] = sum;
  }
}

// Reduces a component type to the one the incident field is stored under: Star and StarMV become
// Val, StarDot becomes DT. Val and DT pass through, and anything else, for example DX, is a fatal
// error.
compT incidentBase(compT c) {
  compT b = c;
  if (c == Star || c == StarMV) b = Val;
  if (c == StarDot) b = DT;
  if (b != Val && b != DT)
    QB_FATAL(
        "Incident wave must be computed for value and DT only. If Riemann/Star sent they should "
        "get transferrred to values. Higher derivatives are not supported\n");
  return b;
}

}  // namespace

// ---- incident field of a point ----

void EMPhysics::computeIncidentValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues&,
                                      int e_Index, ValDValReq, int rT, compT c) {
  // Fills the incident entries of one side in the Cartesian set. The entries are shaped and
  // zeroed, the constant incident permittivities are stored, the load of the element's flag is
  // evaluated, and the result is optionally repeated in rVal. A Val request is evaluated on every
  // call, because the early return below looks at the time derivatives alone.
  const compT b = incidentBase(c);
  const EMSubConfig& s = emSub(*this);
  PhyElementFields& f = fldVals.cVal;
  const PhyFldC incE(s.U[kInc][0].phyF, Val), incH(s.U[kInc][1].phyF, Val);
  const PhyFldC incEdot(s.U[kInc][0].phyF, DT), incHdot(s.U[kInc][1].phyF, DT);
  // Time derivatives are present only when a DT computation wrote them; a Val computation
  // before it leaves them absent, so only they decide.
  if (b == DT && f.hasValue(incEdot, e_Index) && f.hasValue(incHdot, e_Index)) return;

  // The zeros matter beyond initialization: computeSpecificIncidentField receives E and its rate
  // but not H, so the incident H and its rate keep the zeros written here.
  vTensor<double>& E = f.getFieldValue(incE, e_Index);
  vTensor<double>& H = f.getFieldValue(incH, e_Index);
  zero3(E);
  zero3(H);
  // Without a time-derivative request these stay absent (only a DT computation gives them).
  vTensor<double>* Edot = nullptr;
  if (b == DT) {
    Edot = &f.getFieldValue(incEdot, e_Index);
    zero3(*Edot);
    zero3(f.getFieldValue(incHdot, e_Index));
  }

  // Constant incident permittivities of the blocks; varying ones come with the point's
  // material values.
  if (emICMat != nullptr)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        const EMMatIJ& m = emICMat->MatData[i][j];
        // A block without a material (index -1), or one whose kind is vd_z or vd_neval, gets no
        // entry from this loop, so a reader must be ready for an absent incident permittivity.
        if (emICMat->matIndex[i][j] == -1 || m.eps8Incvt == vd_z || m.eps8Incvt == vd_neval)
          continue;
        if (m.eps8Incvt == vd_c) f.getFieldValue(s.eps[kInc][i][j], e_Index).assignValues(m.eps8Incd);
      }

  const GPDescriptor& desc = elementDescriptor(*this, fldVals);
  const FlagDataEntry* record = nullptr;
  const int load = s.descData.getFlagDataType3(desc, record);
  // The rate is evaluated into scratch even for a Val request, because
  // computeSpecificIncidentField takes both outputs. It reaches the holder only through Edot,
  // which keeps the rate entry absent when it was not asked for. Being thread-local, the scratch
  // still holds the last point's rate and must be zeroed first.
  thread_local vTensor<double> rate;
  zero3(rate);
  computeSpecificIncidentField(crds, desc.getFlag(), record, load, E, rate);
  if (Edot != nullptr) Edot->assignValues(rate);

  if (rT != 0) {
    const PhyFldC keys[4] = {incE, incH, incEdot, incHdot};
    // Two keys for a value request and four for DT. Going through all four in the Val case would
    // touch the rate entries, whose presence is what the early return above relies on.
    for (int k = 0; k < (b == DT ? 4 : 2); ++k)
      fldVals.rVal.getFieldValue(keys[k], e_Index).assignValues(f.getFieldValue(keys[k], e_Index));
  }
}

// ---- boundary values ----

void EMPhysics::formExteriorState(int emFT, int mode, const vTensor<int>& flags,
                                  const double* inc, vTensor<double>& fem,
                                  vTensor<double>& total) {
  // Completes one field on the exterior side, component by component. On entry fem holds the value
  // of free components and total that of prescribed ones; on exit both are consistent. With emFT
  // 1, incident 0.5 and a prescribed 2.0, mode 0 gives total 2.0 and fem 1.5, while mode 1 gives
  // total 2.5 and fem 2.0. A free component with fem 0.3 gives total 0.8 and fem 0.3 again.
  ensure3(fem);
  ensure3(total);
  for (int i = 0; i < 3; ++i) {
    // A null inc counts as a zero incident field. Callers may pass it only when neither the
    // formulation nor the application mode needs the field, otherwise the conversion silently
    // loses the incident part.
    const double in = inc != nullptr ? inc[i] : 0.0;
    const int flag = flags.numComponents() > i ? flags[i] : 0;
    if (flag == 0) {
      if (emFT == 0)
        total[i] = fem[i];
      else if (emFT == 1)
        total[i] = fem[i] + in;
      else
        QB_FATAL("Invalid emicmat->emFT");
    } else if (flag == 1 || flag == 2) {
      // Mode 1 reads the prescribed number as an addition to the incident field and changes total
      // in place. Running the same total through this branch twice would add the incident field
      // twice.
      if (mode == 1)
        total[i] = in + total[i];
      else if (mode != 0)
        QB_FATAL("Invalid emBCApplicationMode");
    } else {
      QB_FATAL("Invalid flag");
    }
    // The total is final at this point, so one conversion serves free and prescribed components
    // alike. For a free component it undoes the sum formed above and returns the starting fem
    // value, up to rounding.
    if (emFT == 1)
      fem[i] = total[i] - in;
    else if (emFT == 0)
      fem[i] = total[i];
    else
      QB_FATAL("Invalid emicmat->emFT\n");
  }
}

void EMPhysics::applyBoundaryMode(int boundaryMode, vTensor<double>& E, vTensor<int>& EFlags,
                                  vTensor<int>& HFlags) {
  // Mode 1 prescribes a zero E in its three components and leaves H free. Mode 2 prescribes both
  // fields with the values already at hand. Any other mode leaves the values and flags of the
  // specific boundary condition as they are.
  if (boundaryMode == 1) {
    E.setValue(0.0);
    EFlags.setValue(1);
    HFlags.setValue(0);
  } else if (boundaryMode == 2) {
    EFlags.setValue(1);
    HFlags.setValue(1);
  }
}

bool EMPhysics::Compute_BoundaryValues(ptCoords& crds, const std::vector<PhyFldC>& pfcs,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       ValDValReq req, int rT, BndryFT bndryT, intStage intS,
                                       const FacetCrdFlags& crdFlags, int extra) {
  // The stage is kept in a member because Compute_BCValues and Compute_NonverticalBoundaryFlux
  // read it from there to decide about time derivatives. It has to be set before the base class
  // runs.
  boundaryStage = intS;
  return PhyPhysics::Compute_BoundaryValues(crds, pfcs, fldVals, basisShapes, req, rT, bndryT,
                                            intS, crdFlags, extra);
}

void EMPhysics::Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                                 ptCoords& crds, const std::vector<PhyFldC>&,
                                 std::map<PhyFldC, vTensor<double>>& values,
                                 std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                                 bool, int, const std::vector<double>& normal) {
  // Turns the boundary condition of a facet into exterior values and flags. The specific condition
  // is evaluated into scratch, the boundary mode may override it, flagged components go to the
  // total entries, and formExteriorState derives the FEM entries. Time derivatives follow when the
  // post-solution stage needs the current divergence.
  const EMSubConfig& s = emSub(*this);
  const int emFT = formulationOf(*this);
  // Totals are stored under the total-field keys, but the flags under the FEM keys, since the
  // solver applies them to the FEM field. The pointers stay valid while more keys are added below,
  // because inserting into a std::map does not move its elements.
  vTensor<double>* total[2];
  vTensor<int>* fieldFlags[2];
  for (int f = 0; f < 2; ++f) {
    total[f] = &values[s.U[kTotal][f]];
    ensure3(*total[f]);
    fieldFlags[f] = &flags[s.U[kFEM][f]];
    ensureFlags3(*fieldFlags[f]);
  }
  vTensor<double>& Z = values[PhyFldC(pf_Z, Val)];
  if (Z.isEmpty()) Z.setOrderType(0, tenFULL);
  Z[0] = -1.0;

  thread_local vTensor<double> scratch[2], scratchDot[2];
  for (int f = 0; f < 2; ++f) {
    // The scratch survives between calls on a thread. Without this reset, components that the
    // condition leaves untouched would carry the values of an earlier point.
    zero3(scratch[f]);
    zero3(scratchDot[f]);
  }
  const bool wantRates = boundaryStage == intSPostSol && DiffForm::emCurrentDivergenceNeeded;
  int applicationMode = 0;
  int given = 0;
  // These members form a side channel to computeSpecificBCValues, whose argument list has no place
  // for rates. The request is raised just around the call and lowered right after it, and bcRates_
  // is read only if the call reported them as set.
  bcRatesWanted_ = wantRates;
  bcRatesSet_ = false;
  const int boundaryMode =
      computeSpecificBCValues(facetDesc, elementDesc, crds, scratch[0], *fieldFlags[0],
                              scratch[1], *fieldFlags[1], applicationMode, normal, icbcNumber,
                              false, given);
  bcRatesWanted_ = false;
  const bool ratesSet = bcRatesSet_;
  if (ratesSet)
    for (int f = 0; f < 2; ++f) scratchDot[f].assignValues(bcRates_[f]);

  // The application mode travels with the flags under the pf_Void key.
  // Compute_NonverticalBoundaryFlux looks it up under the same key and stops if it is missing, so
  // it is written even when it is 0.
  vTensor<int>& modeEntry = flags[PhyFldC(pf_Void, Val)];
  if (modeEntry.isEmpty()) modeEntry.setOrderType(0, tenFULL);
  modeEntry[0] = applicationMode;

  // This comes after the specific values, so that the boundary mode wins over them, and before the
  // copy into the totals, which relies on the final flags.
  applyBoundaryMode(boundaryMode, scratch[0], *fieldFlags[0], *fieldFlags[1]);
  for (int f = 0; f < 2; ++f)
    for (int j = 0; j < 3; ++j)
      if ((*fieldFlags[f])[j] != 0) (*total[f])[j] = scratch[f][j];

  // The exterior FEM value of the prescribed components (free ones keep the inner value, which
  // the boundary assembly copies). The incident field enters in the scattered-field formulation
  // and in application mode 1.
  const bool incidentNeeded = emFT != 0 || applicationMode != 0;
  thread_local vTensor<double> incE, incEdot;
  double inc[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  if (incidentNeeded) {
    zero3(incE);
    zero3(incEdot);
    const FlagDataEntry* record = nullptr;
    const int load = s.descData.getFlagDataType3(elementDesc, record);
    computeSpecificIncidentField(crds, elementDesc.getFlag(), record, load, incE, incEdot);
    // Only E has an incident part here; inc[1] stays zero, which makes the FEM and total values of
    // H equal in both formulations.
    for (int i = 0; i < 3; ++i) inc[0][i] = incE[i];
  }
  for (int f = 0; f < 2; ++f) {
    vTensor<double>& fem = values[s.U[kFEM][f]];
    // Free components start from zero, not from the inner value. In the scattered-field
    // formulation with incident 0.5, formExteriorState makes the scratch total 0.5 and returns fem
    // 0, which is a placeholder until the inner value is copied in.
    zero3(fem);
    thread_local vTensor<double> exteriorTotal;
    // formExteriorState overwrites its total argument, so it works on a scratch tensor and not on
    // the entry in the map. That entry holds the prescribed number before any incident field is
    // added.
    exteriorTotal.assignValues(*total[f]);
    formExteriorState(emFT, applicationMode, *fieldFlags[f], incidentNeeded ? inc[f] : nullptr,
                      fem, exteriorTotal);
  }

  if (!wantRates) return;
  for (int f = 0; f < 2; ++f) {
    vTensor<int>& rateFlags = flags[s.Udot[kFEM][f]];
    // The rates inherit the flags of their field and are stored directly under the FEM keys,
    // without an incident conversion. That is why Compute_NonverticalBoundaryFlux refuses rates
    // together with an incident field.
    rateFlags.assignValues(*fieldFlags[f]);
    if (ratesSet) {
      vTensor<double>& rate = values[s.Udot[kFEM][f]];
      ensure3(rate);
      for (int j = 0; j < 3; ++j)
        if (rateFlags[j] == 1) rate[j] = scratchDot[f][j];
    } else if (icbcNumber == 11 || icbcNumber == 18) {
      // For these two conditions missing rates are accepted by marking every rate component free.
      // Any other condition that gives no rates at this point is a fatal error, because the
      // divergence would otherwise be built from values nobody set.
      rateFlags.setValue(0);
    } else {
      QB_FATAL("UDot terms must have been computed because divergence errors are computed and "
               "UDot terms on the boundaries are needed\n");
    }
  }
}

bool EMPhysics::Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues& basisShapes, int,
                                                ValDValReq req, int rT) {
  // Completes the ghost side, index 1, after the boundary values are in place: the incident field
  // is computed when needed, the totals are formed from the FEM values, and they are copied to the
  // other frame. Compute_BCValues must have run before, since it is what supplies the application
  // mode.
  const EMSubConfig& s = emSub(*this);
  const int emFT = formulationOf(*this);
  const auto modeEntry = fldVals.bcFlagVals.find(PhyFldC(pf_Void, Val));
  if (modeEntry == fldVals.bcFlagVals.end() || modeEntry->second.isEmpty())
    QB_FATAL("BC application mode should have been specified in "
             "geEMtDescriptorPrescribedSpecificBC_Vertical_EMDD\n");
  const int mode = modeEntry->second[0];
  const bool incidentNeeded = emFT != 0 || mode != 0;
  if (boundaryStage == intSPostSol && DiffForm::emCurrentDivergenceNeeded && incidentNeeded)
    QB_FATAL("several things must change. In particular EHDot are computed, enforced for FEM "
             "field unlike EH that are enforced for EH field!\n");
  ValDValReq both;
  both.value = true;
  both.derivative = true;
  if (incidentNeeded) computeIncidentValues(crds, fldVals, basisShapes, 1, both, rT, Val);

  // The ghost side already holds the exterior FEM values (prescribed components converted by
  // the boundary values, free ones the inner values): its totals follow from them.
  const bool rotatedFrame = hasExactSolutionAt(fldVals.desc) != 0;
  PhyElementFields& frame = rotatedFrame ? fldVals.rVal : fldVals.cVal;
  thread_local vTensor<int> freeFlags;
  // All components are passed as free, so total is recomputed from fem. Passing the real flags
  // with mode 1 would add the incident field to prescribed components again.
  zeroFlags3(freeFlags);
  for (int f = 0; f < 2; ++f) {
    vTensor<double>& fem = frame.getFieldValue(s.U[kFEM][f], 1);
    vTensor<double>& total = frame.getFieldValue(s.U[kTotal][f], 1);
    const vTensor<double>& inc = fldVals.cVal.getFieldValue(PhyFldC(s.U[kInc][f].phyF, Val), 1);
    double incident[3] = {0.0, 0.0, 0.0};
    if (incidentNeeded)
      for (int i = 0; i < 3 && i < inc.numComponents(); ++i) incident[i] = inc[i];
    ensure3(fem);
    formExteriorState(emFT, mode, freeFlags, incidentNeeded ? incident : nullptr, fem, total);
  }
  FlagPair request;
  // Values are copied on every call, derivatives only if the caller asked for them.
  request.set(true, req.derivative);
  for (int f = 0; f < 2; ++f) {
    if (rotatedFrame)
      fldVals.copyRotated2Cart_Facet(s.U[kTotal][f].phyF, s.U[kTotal][f].cT, 1, request, false);
    else
      fldVals.copyCart2Rotated_Facet(s.U[kTotal][f].phyF, s.U[kTotal][f].cT, 1, request, false);
  }
  if (!fldVals.crdFlags.isNormalInSpacePart())
    QB_FATAL("Boundary must be vertical, can comment out this error line if the code allows "
             "nonvertical boundary facets, so that the rest of the function can be evaluated.\n");
  return true;
}

// ---- exact fields ----

void EMPhysics::computeBCTotalField(const GPDescriptor& boundaryDesc,
                                    const GPDescriptor& elementDesc, ptCoords& crds, int e_Index,
                                    int coordinateOption, const vTensor<double>* rotation,
                                    vTensor<double>& E, vTensor<double>& H,
                                    vTensor<int>& EFlags, vTensor<int>& HFlags, bool wantRates,
                                    vTensor<double>& Edot, vTensor<double>& Hdot,
                                    int& exactCount, bool& ratesSet) {
  // Gives the exact E and H of a boundary point together with the flags of the prescribed
  // components. A reference solution is used for icbcNo above 2 with phyExactRefSlnsMode 1, and
  // polynomial fields for icbcNo 1; other settings end in a fatal error. The reference path takes
  // its flags and values from one call, while the polynomial path takes flags from the boundary
  // descriptor and values from the element descriptor.
  EMSubConfig& s = emSub(*this);
  exactCount = 0;
  ensure3(E);
  ensure3(H);
  ensureFlags3(EFlags);
  ensureFlags3(HFlags);
  if (s.descData.icbcNo > 2 && s.phyExactRefSlnsMode == 1) {
    bool isLocal = false, provides = false;
    int bcComp = 0;
    s.refSln.getEMBCFlags(isLocal, bcComp, provides);
    // Value 1 prescribes zero for both fields and their rates, and value 2 leaves both fields
    // free. Either one settles the point without evaluating the reference solution. The rates
    // count as set, so the caller does not treat them as missing.
    if (bcComp == 1) {
      zero3(E);
      zero3(H);
      EFlags.setValue(1);
      HFlags.setValue(1);
      zero3(Edot);
      zero3(Hdot);
      ratesSet = true;
      return;
    }
    if (bcComp == 2) {
      EFlags.setValue(0);
      HFlags.setValue(0);
      ratesSet = true;
      return;
    }
    if (bcComp != 0) QB_FATAL("Invalid bcComp\n");
    s.refSln.getExactEMSolution(exactCount);
    thread_local VECTOR space;
    thread_local std::vector<double> x, e, h, et, ht;
    thread_local std::vector<int> ef, hf;
    crds.update();
    const double t = crds.XC.getSpaceAndTime(space);
    // The reference works in the point's own coordinates; locally, three of them.
    const int n = isLocal ? 3 : space.extent(0);
    // The coordinates are padded with zeros up to n. A local reference at a point with two space
    // coordinates (x0, x1) therefore receives (x0, x1, 0).
    x.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n && i < space.extent(0); ++i) x[static_cast<std::size_t>(i)] = space(i);
    bool rates = false;
    int count = 0;
    s.refSln.computeEMBCValues(boundaryDesc.getFlag(), x, t, e, h, ef, hf, count, wantRates, et,
                               ht, rates);
    for (int i = 0; i < 3; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // A vector shorter than three is allowed: a missing flag means free and a missing value
      // means zero. Components that are not flagged keep what the caller had in E and H.
      EFlags[i] = k < ef.size() ? ef[k] : 0;
      HFlags[i] = k < hf.size() ? hf[k] : 0;
      if (EFlags[i] != 0) E[i] = k < e.size() ? e[k] : 0.0;
      if (HFlags[i] != 0) H[i] = k < h.size() ? h[k] : 0.0;
      if (wantRates && rates) {
        ensure3(Edot);
        ensure3(Hdot);
        if (EFlags[i] != 0) Edot[i] = k < et.size() ? et[k] : 0.0;
        if (HFlags[i] != 0) Hdot[i] = k < ht.size() ? ht[k] : 0.0;
      }
    }
    // ratesSet changes only on request; otherwise the caller's value stands.
    if (wantRates) ratesSet = rates;
    return;
  }

  thread_local PhyFldCKeyedMap<vTensor<double>> applied;
  applied.clear();
  bool done = false;
  computeAppliedFieldValues(elementDesc, crds, e_Index, applied, 3, Val, false, wantRates, false,
                            done);
  if (s.descData.icbcNo != 1)
    QB_FATAL("Update the function to set EFlags, HFlags, and  em_bct for other icbc's\n");
  QB_CHECK(s.descData.polySolnFld != nullptr,
           "the electromagnetic polynomial fields are not configured\n");
  bool provided = false;
  setEMPolyFieldsBCFlags(s, boundaryDesc, *s.descData.polySolnFld, EFlags, HFlags, provided);
  // Option 1 asks for components in the rotated frame. The polynomial fields come back in the
  // coordinates of the point, so both fields and their rates go through the same matrix.
  const bool rotate = coordinateOption == 1;
  vTensor<double>* out[2] = {&E, &H};
  vTensor<double>* outDot[2] = {&Edot, &Hdot};
  for (int f = 0; f < 2; ++f) {
    const auto it = applied.find(PhyFldC(s.U[kTotal][f].phyF, Val));
    QB_CHECK(it != applied.end(), "the polynomial fields gave no total field\n");
    rotatedOrCopied(it->second, rotation, rotate, *out[f]);
    if (wantRates) {
      const auto dt = applied.find(PhyFldC(s.U[kTotal][f].phyF, DT));
      QB_CHECK(dt != applied.end(), "the polynomial fields gave no time derivative\n");
      rotatedOrCopied(dt->second, rotation, rotate, *outDot[f]);
    }
  }
  if (wantRates) ratesSet = true;
}

int EMPhysics::computeAppliedFieldValues(const GPDescriptor& desc, ptCoords& crds, int,
                                         PhyFldCKeyedMap<vTensor<double>>& values, int numCoords,
                                         compT c, bool withMaterialValues, bool withDerivatives,
                                         bool withFluxes, bool& done) {
  // Evaluates the configured exact fields into the caller's map. The polynomial case returns early
  // and ignores withMaterialValues. Otherwise the materials come first if wanted, then the
  // reference solution, which stores E, H, D and B whatever withFluxes says. If neither source is
  // configured, no field is written and done is still true.
  EMSubConfig& s = emSub(*this);
  done = true;
  thread_local VECTOR space;
  if (s.descData.icbcNo == 1) {
    QB_CHECK(s.descData.polySolnFld != nullptr,
             "the electromagnetic polynomial fields are not configured\n");
    int formulationIndex = 0;
    double t = 0.0;
    // The element knows the space dimension; without one, the caller's coordinate count takes its
    // place.
    const int dim = peParent != nullptr ? peParent->getSpaceDim() : numCoords;
    return evaluateEMPolyFields(*this, desc, crds, *s.descData.polySolnFld, values,
                                formulationIndex, withDerivatives, dim, space, t, c, withFluxes,
                                false);
  }
  if (withMaterialValues && emICMat != nullptr) {
    // The point carries no field values here, so the material is evaluated from position alone.
    const gEvalPoint point = evalPointAt(crds, nullptr);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        valDepT epsvt = vd_neval, sigvt = vd_neval, SIGMAvt = vd_neval, epswlvt = vd_neval,
                pmlvt = vd_neval, epsIncvt = vd_neval;
        bool pmlDone = false;
        EMMaterialOut out{epsvt,
                          values[s.eps[kFEM][i][j]],
                          sigvt,
                          values[s.sig[kFEM][i][j]],
                          SIGMAvt,
                          values[s.SIGMA[i][j]],
                          epswlvt,
                          dispersionScratch_,
                          values[PhyFldC(pf_PML_S1, Val)],
                          values[PhyFldC(pf_PML_S2, Val)],
                          values[PhyFldC(pf_PML_S3, Val)],
                          pmlvt,
                          pmlDone,
                          epsIncvt,
                          values[s.eps[kInc][i][j]]};
        emICMat->computeMaterialAt(out, i, j, &s.pml, &point, nullptr);
      }
  }
  if (s.descData.icbcNo == 2) QB_FATAL("Sinosoidal option is not implemented for EM");
  if (s.phyExactRefSlnsMode == 1) {
    thread_local std::vector<double> x, E, H, D, B;
    crds.update();
    const double t = crds.XC.getSpaceAndTime(space);
    x.assign(static_cast<std::size_t>(numCoords), 0.0);
    // The position is filled in only for a reference that provides initial conditions; otherwise
    // it gets zeros along with the actual time.
    if (s.refSln.providesIC())
      for (int i = 0; i < numCoords && i < space.extent(0); ++i)
        x[static_cast<std::size_t>(i)] = space(i);
    s.refSln.computeEMSolution(x, t, true, E, H, D, B);
    const std::vector<double>* sources[4] = {&E, &H, &D, &B};
    // The component type c only labels the entries. The reference is asked for the same four
    // fields whichever type the caller lists.
    const PhyFldC keys[4] = {PhyFldC(s.U[kTotal][0].phyF, c), PhyFldC(s.U[kTotal][1].phyF, c),
                             PhyFldC(s.F[kTotal][0].phyF, c), PhyFldC(s.F[kTotal][1].phyF, c)};
    for (int k = 0; k < 4; ++k) {
      vTensor<double>& v = values[keys[k]];
      zero3(v);
      for (int i = 0; i < 3 && static_cast<std::size_t>(i) < sources[k]->size(); ++i)
        v[i] = (*sources[k])[static_cast<std::size_t>(i)];
    }
  }
  return 0;
}

bool EMPhysics::Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                         const GPDescriptor& desc, ptCoords& crds, int side,
                                         PhyFldCKeyedMap<vTensor<double>>& values, int spaceDim,
                                         const VECTOR&, double) {
  const EMSubConfig& s = emSub(*this);
  // The fields go under the component type the caller lists; D and B only when listed.
  compT c = Val;
  bool withFluxes = false;
  // The count is capped by the list length, so an empty list is valid and leaves the type at Val
  // without D and B.
  const int n = std::min(count, static_cast<int>(fields.size()));
  for (int i = 0; i < n; ++i) {
    const PhyFldC& key = fields[static_cast<std::size_t>(i)];
    if (i == 0) c = static_cast<compT>(key.cT);
    const int f = static_cast<int>(key.phyF);
    if (f == s.F[kTotal][0].phyF || f == s.F[kTotal][1].phyF || f == s.F[kFEM][0].phyF ||
        f == s.F[kFEM][1].phyF)
      withFluxes = true;
  }
  bool done = false;
  computeAppliedFieldValues(desc, crds, side, values, spaceDim, c, true, false, withFluxes, done);
  // The copies below set FEM values equal to totals, which holds only in the total-field
  // formulation, so any other one stops here.
  if (formulationOf(*this) != 0)
    QB_FATAL("The function may need to be updated to take care of inc and total field transfer "
             "for all the fields of interest. At the moment there seems to be no need to this. "
             "Can refer to second phase IC and BC functions for samples on how this should be "
             "done.\n");
  // Collected first: the copies add entries to the map being read. A total kind the exact fields
  // left empty (a key the holder made before without a value) has nothing to copy.
  thread_local std::vector<std::pair<PhyFldC, PhyFldC>> copies;
  copies.clear();
  for (const auto& entry : values) {
    const int fem = emTotalToFEMField(entry.first.phyF);
    if (fem != 0 && !entry.second.isEmpty())
      copies.emplace_back(entry.first, PhyFldC(fem, entry.first.cT));
  }
  for (const auto& copy : copies) {
    // The target entry is created first and the source is looked up afterwards, so no reference to
    // the source is held across an insertion into the map.
    vTensor<double>& to = values[copy.second];
    to.assignValues(values.find(copy.first)->second);
  }
  return true;
}

// ---- initial values ----

bool EMPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                const std::vector<PhyFldC>&, ptCoords& crds,
                                                PhyFieldVals& fldVals, CellBasisValues&,
                                                intStage) {
  const EMSubConfig& s = emSub(*this);
  PhyElementFields& f = fldVals.cVal;
  vTensor<double>& E = f.getFieldValue(s.U[kTotal][0], 1);
  vTensor<double>& H = f.getFieldValue(s.U[kTotal][1], 1);
  zero3(E);
  zero3(H);
  // Initial values are given as total fields.
  const int mode = 0;
  const bool notProvided =
      computeSpecificICValues(elementDescriptor(*this, fldVals), crds, E, H, 0);
  vTensor<double>& modeEntry = f.getFieldValue(PhyFldC(pf_Void, Val), 1);
  if (modeEntry.isEmpty()) modeEntry.setOrderType(0, tenFULL);
  // The mode is kept in a tensor of doubles and read back with floor. The added half keeps it away
  // from the integer boundary: 0.5 gives 0, and 1.5 would give 1.
  modeEntry[0] = mode + 0.5;
  if (notProvided) {
    // The specific initial condition may have written something before it reported that it
    // provides nothing, so both fields are cleared again.
    zero3(E);
    zero3(H);
  }
  if (s.is_nonlinear) {
    // A nonlinear run gets FEM entries already at this step. Compute_InitialConditionPost later
    // overwrites them with the values converted for the formulation.
    f.getFieldValue(s.U[kFEM][0], 1).assignValues(E);
    f.getFieldValue(s.U[kFEM][1], 1).assignValues(H);
  }
  return true;
}

void EMPhysics::Compute_InitialConditionPost(const std::vector<double>&,
                                             const std::vector<PhyFldC>&, ptCoords& crds,
                                             PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                             intStage) {
  const EMSubConfig& s = emSub(*this);
  const int emFT = formulationOf(*this);
  PhyElementFields& f = fldVals.cVal;
  vTensor<double>* modeEntry = nullptr;
  if (!f.findFieldValue(PhyFldC(pf_Void, Val), 1, modeEntry) || modeEntry == nullptr ||
      modeEntry->isEmpty())
    QB_FATAL("The type of application of IC is not specified\n");
  // This needs the entry left by Compute_InitialConditionPhysics, which must therefore run first
  // on the same holder.
  const int mode = static_cast<int>(std::floor((*modeEntry)[0]));
  const bool incidentNeeded = emFT != 0 || mode != 0;
  ValDValReq both;
  both.value = true;
  both.derivative = true;
  if (incidentNeeded) computeIncidentValues(crds, fldVals, basisShapes, 1, both, 0, Val);
  for (int k = 0; k < 2; ++k) {
    vTensor<double>& total = f.getFieldValue(s.U[kTotal][k], 1);
    ensure3(total);
    vTensor<double>& fem = f.getFieldValue(s.U[kFEM][k], 1);
    ensure3(fem);
    const vTensor<double>* inc = nullptr;
    if (incidentNeeded) inc = &f.getFieldValue(PhyFldC(s.U[kInc][k].phyF, Val), 1);
    for (int i = 0; i < 3; ++i) {
      const double in = inc != nullptr && inc->numComponents() > i ? (*inc)[i] : 0.0;
      // With total 3.0, incident 0.5 and the scattered-field formulation, mode 0 keeps total 3.0
      // and gives fem 2.5, while mode 1 gives total 3.5 and fem 3.0.
      double value = total[i];
      if (mode == 1)
        value += in;
      else if (mode != 0)
        QB_FATAL("Invalid emICApplicationMode");
      total[i] = value;
      if (emFT == 1)
        fem[i] = value - in;
      else if (emFT == 0)
        fem[i] = value;
      else
        QB_FATAL("Invalid emicmat->emFT\n");
    }
  }
  ValDValReq values;
  values.value = true;
  values.derivative = false;
  // D and B follow from the fields just written, so this must come after the loop. The last
  // argument skips the check for existing results, because entries computed from earlier E and H
  // would otherwise be kept.
  computeFieldValues(crds, fldVals, basisShapes, 1, values, 0, Val, kFEM, 1, false);
  computeFieldValues(crds, fldVals, basisShapes, 1, values, 0, Val, kTotal, 1, false);
}

}  // namespace qb
