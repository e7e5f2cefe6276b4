// The electromagnetic quantities of a point: E and H of each kind, D and B through the material
// relation, currents and their divergence, the Poynting vector, energy densities, the visual
// values, the material values of the point and the compute cells that reach them. The holder of
// the point is the cache: every computation first asks whether its result is there.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "numerics/ptcoords.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emauxfunctions_fields.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"

namespace qb {

namespace {

// Carries a request over to the holder's pair: first stands for values, second for derivatives.
FlagPair flagsOf(const ValDValReq& req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

FlagPair valuesOnly() {
  FlagPair f;
  f.set(true, false);
  return f;
}

// Keeps the field and replaces its component type, so one key table serves Val, DT and the Star
// states.
PhyFldC withCT(const PhyFldC& pair, compT c) { return PhyFldC(pair.phyF, c); }

// The frame a single-frame result is read from: rVal for selector 1, else cVal.
PhyElementFields& frameOf(PhyFieldVals& fldVals, int rT) {
  return rT == 1 ? fldVals.rVal : fldVals.cVal;
}

// to := from's components in storage of to's own (kept when it has from's shape).
void copyValueInPlace(vTensor<double>& to, const vTensor<double>& from) {
  // Storage shared with another entry is dropped before writing, since writing through it would
  // change that entry too. When shape and ownership already fit, nothing is allocated.
  if (to.isEmpty() || to.sharesStorage() || to.getOrder() != from.getOrder() ||
      !to.sameShape(from)) {
    to.clear();
    to.setShapeLike(from);
  }
  const int n = from.numComponents();
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

// The point's wave speed and impedances are asked only on these cells.
bool isFacetCell(int kind) { return kind == outflowT || kind == interiorT || kind == boundaryT; }

}  // namespace

// ---- element requests ----

namespace {

// key at e_Index, from the element unless present. The solved fields and their derivatives come
// only from the element's tensor fields: without an element they must be in the holder already.
void ensureFromElement(PhyPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                       CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                       const PhyFldC& key) {
  // The presence test covers the frame and the parts (value, derivative) that are asked for, so an
  // entry with values alone does not satisfy a derivative request.
  if (fldVals.ComputedValDVal(key, e_Index, rT, flagsOf(req), false)) return;
  if (physics.peParent == nullptr)
    QB_FATAL("the EM physics has no element to compute field " + std::to_string(key.phyF) +
             " type " + std::to_string(key.cT) + "\n");
  physics.peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, key.cT, key.phyF, req,
                                      rT);
}

}  // namespace

// ---- E and H ----

void EMPhysics::computeUValues(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                               compT c, int k) {
  // Provides E and H of kind k together. The incident kind is evaluated directly. The other kinds
  // need the solved FEM fields first, and the total is then a copy of them in the total-field
  // formulation or their sum with the incident field in the scattered one. The sub-configuration
  // and the material block must be bound, as both are dereferenced without a check.
  const EMSubConfig& s = *emSubConf;
  const FlagPair flags = flagsOf(req);
  // Both fields have to be present to skip the work. Finding only one of them leads to the pair
  // being processed again.
  if (fldVals.ComputedValDVal(withCT(s.U[k][0], c), e_Index, rT, flags, false) &&
      fldVals.ComputedValDVal(withCT(s.U[k][1], c), e_Index, rT, flags, false))
    return;
  if (k == kInc) {
    computeIncidentValues(crds, fldVals, basisShapes, e_Index, req, rT, c);
    return;
  }
  ensureFromElement(*this, crds, fldVals, basisShapes, e_Index, req, rT, withCT(s.U[kFEM][0], c));
  ensureFromElement(*this, crds, fldVals, basisShapes, e_Index, req, rT, withCT(s.U[kFEM][1], c));
  if (k == kFEM) return;
  if (emICMat->emFT == 0) {
    // Total field: the solved fields are the totals. Values are copied into the totals' own
    // storage (sharing would hand storage to the sharer at every point); derivative rows are
    // shared.
    for (int frame = 0; frame < 2; ++frame) {
      // Selector 0 handles the Cartesian set, 1 the rotated set, and 2 passes through both.
      if ((rT == 0 && frame == 1) || (rT == 1 && frame == 0)) continue;
      PhyElementFields& set = frame == 0 ? fldVals.cVal : fldVals.rVal;
      for (int f = 0; f < 2; ++f)
        if (flags.first)
          copyValueInPlace(set.getFieldValue(withCT(s.U[kTotal][f], c), e_Index),
                           set.getFieldValue(withCT(s.U[kFEM][f], c), e_Index));
    }
    if (flags.second) {
      // Values were copied above, so the transfer is limited to derivatives. Asking for values
      // here as well would involve the totals' own storage that the copy just filled.
      FlagPair derivativesOnly;
      derivativesOnly.set(false, true);
      transferBase_.assign({withCT(s.U[kFEM][0], c), withCT(s.U[kFEM][1], c)});
      transferTarget_.assign({withCT(s.U[kTotal][0], c), withCT(s.U[kTotal][1], c)});
      fldVals.Transfer_FldsC_Base_Target(transferBase_, transferTarget_, e_Index, e_Index,
                                         derivativesOnly, rT);
    }
    return;
  }
  // The incident field must be in the holder before the sum. The call after it passes
  // recomputeIncident as false because of this line.
  computeIncidentValues(crds, fldVals, basisShapes, e_Index, req, rT, c);
  transferScatteredTotal(crds, fldVals, basisShapes, e_Index, req, rT, c, true, false, false);
}

void EMPhysics::transferScatteredTotal(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                       int rT, compT c, bool towardTotal, bool withFluxes,
                                       bool recomputeIncident) {
  // Converts between the FEM and total fields in either direction by adding the incident field
  // with factor 1 or -1. With incident 0.5, a FEM value of 0.25 becomes a total of 0.75, and the
  // way back gives 0.25. In a formulation other than the scattered one it returns without touching
  // anything.
  const EMSubConfig& s = *emSubConf;
  if (emICMat->emFT != 1) return;
  // The base and target keep the requested type c, but the incident field exists only as a value
  // or a time derivative. A Star total is thus the Star FEM field plus the incident Val.
  compT b = c;
  if (c == Star || c == StarMV) b = Val;
  if (c == StarDot) b = DT;
  if (b != Val && b != DT)
    QB_FATAL(
        "Incident wave must be computed for value and DT only. If Riemann/Star sent they should "
        "get transferrred to values. Higher derivatives are not supported\n");
  if (recomputeIncident) computeIncidentValues(crds, fldVals, basisShapes, e_Index, req, rT, b);
  const int from = towardTotal ? kFEM : kTotal;
  const int to = towardTotal ? kTotal : kFEM;
  // The key lists are members that are refilled on each call, so their capacity is reused from
  // point to point. Their contents mean nothing once the transfer has returned.
  transferBase_.assign({withCT(s.U[from][0], c), withCT(s.U[from][1], c)});
  transferTarget_.assign({withCT(s.U[to][0], c), withCT(s.U[to][1], c)});
  transferAdded_.resize(1);
  transferAdded_[0].assign({withCT(s.U[kInc][0], b), withCT(s.U[kInc][1], b)});
  transferFactors_.assign(1, towardTotal ? 1.0 : -1.0);
  // The incident field depends on no unknown: the sum takes the base's derivatives as they are.
  fldVals.Transfer_FldsC_Base_TargetOnlyReferenceShapes(transferBase_, transferAdded_,
                                                        transferTarget_, e_Index, e_Index,
                                                        e_Index, flagsOf(req), transferFactors_,
                                                        rT);
  if (withFluxes)
    computeFieldValues(crds, fldVals, basisShapes, e_Index, req, rT, c, to, 0, false);
}

// ---- D and B ----

void EMPhysics::computeFieldValues(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT, compT c, int k, int slotKind, bool checkFirst) {
  // Computes D and B of kind k from E and H through the point's material blocks. The order is
  // fixed: fields first, then the material values, then the relation that reads both. Passing
  // checkFirst as false forces a new evaluation over existing entries.
  const EMSubConfig& s = *emSubConf;
  if (checkFirst &&
      fldVals.ComputedValDVal(withCT(s.F[k][0], c), e_Index, rT, flagsOf(req), false))
    return;
  computeUValues(crds, fldVals, basisShapes, e_Index, req, rT, c, k);
  // Material values of one-sided cells live on the first side.
  int pointIndex = e_Index;
  if (e_Index >= 0 && (fldVals.cellT.ct == boundaryT || fldVals.cVal.numFTotal < 2))
    pointIndex = 0;
  const GPDescriptor& desc = fldVals.desc;
  // The material values must be at the point before the relation reads them. A repeated call is
  // cheap, because Compute_PointValues_EM returns at once when its marker is present.
  addPointValues(desc, crds, fldVals, basisShapes, pointIndex, rT, intSAssembly,
                 static_cast<int>(fldVals.cellT.ct), req);
  const FlagPair flags = flagsOf(req);
  // Slot kind 1 limits the relation to value slots; callers that need the other slots pass 0.
  const bool valueSlotsOnly = slotKind == 1;
  if (rT == 0) {
    // The fields and the material are separate arguments: the first set holds E, H, D and B, the
    // second the material blocks. The blocks are read from the Cartesian set in all three
    // branches.
    computeEMMaterialRelation(*emSubConf, fldVals.cVal, fldVals.cVal, specificIndex, e_Index,
                              pointIndex, flags, c, valueSlotsOnly, kEMBothFields, k);
  } else if (rT == 1 && emICMat->eps8IsotropyLevel > 0) {
    // Isotropic blocks commute with the rotation: the relation holds in the local frame as is.
    computeEMMaterialRelation(*emSubConf, fldVals.rVal, fldVals.cVal, specificIndex, e_Index,
                              pointIndex, flags, c, valueSlotsOnly, kEMBothFields, k);
  } else {
    // Blocks with a preferred direction are expressed in Cartesian axes, so the relation is formed
    // there and the finished D and B are rotated. Applying such blocks to rotated components would
    // mix two frames.
    computeEMMaterialRelation(*emSubConf, fldVals.cVal, fldVals.cVal, specificIndex, e_Index,
                              pointIndex, flags, c, valueSlotsOnly, kEMBothFields, k);
    fldVals.copyCart2Rotated(s.F[k][0].phyF, c, e_Index, flags, false);
    fldVals.copyCart2Rotated(s.F[k][1].phyF, c, e_Index, flags, false);
  }
}

// ---- currents ----

namespace {

// An empty tensor counts as zero. The comparison is exact, so the smallest nonzero component
// already makes a source active.
bool anyNonzero(const vTensor<double>& v) {
  if (v.isEmpty()) return false;
  for (int i = 0; i < v.numComponents(); ++i)
    if (v[i] != 0.0) return true;
  return false;
}

}  // namespace

// The source currents of the point (into the kept scratch tensors); true when any component is
// nonzero.
bool EMPhysics::pointSourceCurrents(const GPDescriptor& desc, ptCoords& crds) {
  // The tensors keep the currents of the previous point, so they are cleared before the reference
  // solution writes to them. Without this, components it leaves alone would leak from one point
  // into the next.
  for (vTensor<double>* v : {&sourceJE_, &sourceJH_})
    if (!v->isEmpty())
      for (int i = 0; i < v->numComponents(); ++i) (*v)[i] = 0.0;
  if (!getReferenceSourceValues(desc, crds, sourceJE_, sourceJH_)) return false;
  return anyNonzero(sourceJE_) || anyNonzero(sourceJH_);
}

void EMPhysics::computeJ(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) {
  // Assembles the electric and magnetic currents in the Cartesian set: the part that follows from
  // the fields and the material comes first, the prescribed source currents are added, and the sum
  // is rotated last. JE stands for the pair in the presence test, since both are produced
  // together.
  const EMSubConfig& s = *emSubConf;
  if (fldVals.hasFieldValue(s.JTotals[0], e_Index, rT == 1 ? 1 : 0)) return;
  ValDValReq values;
  computeUValues(crds, fldVals, basisShapes, e_Index, values, rT, Val, kFEM);
  if (emICMat->emFT == 1) {
    // The scattered-field formulation also needs the time derivative of the incident field. Asking
    // for DT fills the incident values as well.
    computeIncidentValues(crds, fldVals, basisShapes, e_Index, values, rT, DT);
  } else if (emICMat->emFT != 0) {
    QB_FATAL("Invalid formulation type");
  }
  // Layer coefficients and conduction tensors of the point are read at the same side.
  addPointValues(fldVals.desc, crds, fldVals, basisShapes, e_Index, rT, intSAssembly,
                 static_cast<int>(fldVals.cellT.ct), req);
  // The auxiliary currents are included when derivatives are wanted or when the configuration asks
  // for them in the error calculation.
  const bool ade = req.derivative || s.computeADEJs4ErrorCalculations == 1;
  emComputeJ(*emSubConf, fldVals.cVal, specificIndex, e_Index, flagsOf(req), ade);
  vTensor<double>& JE = fldVals.cVal.getFieldValue(withCT(s.JTotals[0], Val), e_Index);
  vTensor<double>& JH = fldVals.cVal.getFieldValue(withCT(s.JTotals[1], Val), e_Index);
  // The sources have to be added before the rotation below, otherwise the rotated currents would
  // lack them.
  if (pointSourceCurrents(fldVals.desc, crds)) {
    if (anyNonzero(sourceJE_)) {
      // The computed current can be empty when the material contributes none, so it gets its three
      // components before a source is added. The loops stop at three even if the source tensor is
      // longer.
      if (JE.isEmpty()) JE.setOrderDimType(1, 3, tenFULL);
      for (int i = 0; i < sourceJE_.numComponents() && i < 3; ++i) JE[i] += sourceJE_[i];
    }
    if (anyNonzero(sourceJH_)) {
      if (JH.isEmpty()) JH.setOrderDimType(1, 3, tenFULL);
      for (int i = 0; i < sourceJH_.numComponents() && i < 3; ++i) JH[i] += sourceJH_[i];
    }
  }
  if (rT != 0) {
    fldVals.copyCart2Rotated(s.JTotals[0].phyF, Val, e_Index, flagsOf(req), false);
    fldVals.copyCart2Rotated(s.JTotals[1].phyF, Val, e_Index, flagsOf(req), false);
  }
}

void EMPhysics::computeDivJ(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                            int e_Index, ValDValReq req, int rT) {
  // The same pattern as computeJ, applied to the divergence. It uses space derivatives of the
  // solved fields and fetches them only for the fields that carry a current at this point.
  const EMSubConfig& s = *emSubConf;
  if (fldVals.hasFieldValue(withCT(s.JTotals[0], Div), e_Index, rT == 1 ? 1 : 0)) return;
  // The conduction tensors of the point tell which fields carry currents.
  addPointValues(fldVals.desc, crds, fldVals, basisShapes, e_Index, rT, intSAssembly,
                 static_cast<int>(fldVals.cellT.ct), req);
  // The material values have to be stored before this step, because emSetUpDivJFields decides from
  // them. A field without a current stays false and its DX entry is not requested.
  std::array<bool, 2> carries{{false, false}};
  emSetUpDivJFields(*emSubConf, carries, fldVals.cVal, specificIndex, e_Index);
  for (int f = 0; f < 2; ++f)
    if (carries[static_cast<std::size_t>(f)])
      ensureFromElement(*this, crds, fldVals, basisShapes, e_Index, req, 0,
                        withCT(s.U[kFEM][f], DX));
  const bool ade = req.derivative || s.computeADEJs4ErrorCalculations == 1;
  emComputeDivJ(*emSubConf, fldVals.cVal, specificIndex, e_Index, ade);
  // A nonzero source would add its own divergence, which is not formed here, so the run stops
  // instead of returning an incomplete value. Zero sources pass.
  if (pointSourceCurrents(fldVals.desc, crds))
    QB_FATAL(
        "Update the function to add div J rather than J, may do this by using Finite "
        "Difference\n");
  if (rT != 0) {
    fldVals.copyCart2Rotated(s.JTotals[0].phyF, Div, e_Index, flagsOf(req), false);
    fldVals.copyCart2Rotated(s.JTotals[1].phyF, Div, e_Index, flagsOf(req), false);
  }
}

// ---- Poynting vector and energy densities ----

namespace {

const char* const kNoShapeForU =
    "Function does not (and we do not need to) calculate the shape for u";

}  // namespace

void EMPhysics::computePoynting(ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                                int k, compT c) {
  // The result is a product of fields and no derivative rows are produced for it, so a derivative
  // request is refused and not quietly ignored.
  if (req.derivative) QB_FATAL(kNoShapeForU);
  const EMSubConfig& s = *emSubConf;
  // For both frames the vector is formed once in the Cartesian set and then rotated. The early
  // return therefore requires the entry in both sets when rT is 2.
  const int frame = rT == 2 ? 0 : rT;
  if (fldVals.hasFieldValue(withCT(s.S[k], c), e_Index, frame) &&
      (rT != 2 || fldVals.hasFieldValue(withCT(s.S[k], c), e_Index, 1)))
    return;
  computeFieldValues(crds, fldVals, basisShapes, e_Index, req, frame, Val, k, 1, true);
  PhyElementFields& set = frameOf(fldVals, frame);
  const vTensor<double>& E = set.getFieldValue(withCT(s.U[k][0], c), e_Index);
  const vTensor<double>& H = set.getFieldValue(withCT(s.U[k][1], c), e_Index);
  vTensor<double>& S = set.getFieldValue(withCT(s.S[k], c), e_Index);
  computeEMPoyntingVector(s, E, H, S);
  if (rT == 2) fldVals.copyCart2Rotated(s.S[k].phyF, c, e_Index, valuesOnly(), false);
}

void EMPhysics::computeEnergyDensity(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                     int rT, int k, compT c) {
  // Computes the energy density of kind k along with its electric and magnetic parts and stores
  // the three scalars under separate keys. As in computePoynting, a derivative request is a fatal
  // error.
  if (req.derivative) QB_FATAL(kNoShapeForU);
  const EMSubConfig& s = *emSubConf;
  const int frame = rT == 2 ? 0 : rT;
  phyF uE = pf_Void, uH = pf_Void;
  // Selects the keys of the two parts that belong to the density of this kind, so that total, FEM
  // and incident parts do not overwrite one another.
  switch (static_cast<int>(s.u[k].phyF)) {
    case pf_EMut: uE = pf_EMuEt; uH = pf_EMuHt; break;
    case pf_EMuf: uE = pf_EMuEf; uH = pf_EMuHf; break;
    case pf_EMui: uE = pf_EMuEi; uH = pf_EMuHi; break;
    default: QB_FATAL("Invalid ufld.phyF\n");
  }
  if (fldVals.hasFieldValue(withCT(s.u[k], c), e_Index, frame) &&
      (rT != 2 || fldVals.hasFieldValue(withCT(s.u[k], c), e_Index, 1)))
    return;
  // Here the fields are computed under the requested type c, so a Star energy is built from Star
  // values of E, H, D and B.
  computeFieldValues(crds, fldVals, basisShapes, e_Index, req, frame, c, k, 1, true);
  PhyElementFields& set = frameOf(fldVals, frame);
  const vTensor<double>& E = set.getFieldValue(withCT(s.U[k][0], c), e_Index);
  const vTensor<double>& H = set.getFieldValue(withCT(s.U[k][1], c), e_Index);
  const vTensor<double>& D = set.getFieldValue(withCT(s.F[k][0], c), e_Index);
  const vTensor<double>& B = set.getFieldValue(withCT(s.F[k][1], c), e_Index);
  double ue = 0.0, uh = 0.0;
  const double u = computeEMEnergyDensity(s, E, H, D, B, ue, uh);
  const PhyFldC keys[3] = {withCT(s.u[k], c), PhyFldC(uE, c), PhyFldC(uH, c)};
  const double values[3] = {u, ue, uh};
  for (int i = 0; i < 3; ++i) {
    // A scalar is the same number in either frame, so with rT 2 it is written to both sets
    // directly and no rotation is needed.
    const int frames = rT == 2 ? 2 : 1;
    for (int f = 0; f < frames; ++f) {
      PhyElementFields& target = frames == 2 ? (f == 0 ? fldVals.cVal : fldVals.rVal) : set;
      vTensor<double>& t = target.getFieldValue(keys[i], e_Index);
      // An entry that shares its storage is detached before the write; otherwise the assignment
      // below would also change the entry it shares with.
      if (t.isEmpty() || t.getOrder() != 0 || t.sharesStorage()) {
        t.clear();
        t.setOrderDimType(0, 1, tenFULL);
      }
      t() = values[i];
    }
  }
}

// ---- visual values ----

void EMPhysics::visualOf(PhyFieldVals& fldVals, int e_Index, int rT, const PhyFldC& source,
                         compT targetCT, int field, bool magnitudeAllowed) {
  // Selectors 1 and 2 read the rotated set, any other the Cartesian one. The result is stored
  // under the source's field with the visual component type, so the source entry itself stays as
  // it is.
  PhyElementFields& set = (rT == 1 || rT == 2) ? fldVals.rVal : fldVals.cVal;
  const vTensor<double>& v = set.getFieldValue(source, e_Index);
  vTensor<double>& target = set.getFieldValue(PhyFldC(source.phyF, targetCT), e_Index);
  // One number replaces the components only if the caller allows it, the configuration has an
  // extra field and the run is not a slab run. A vector (3, 4, 0) is then shown as 5.
  const bool magnitude = magnitudeAllowed && emSubConf->hasExtraField() && phyConf != nullptr &&
                         !phyConf->isCsdgSlabRun();
  if (magnitude) {
    double sum = 0.0;
    for (int i = 0; i < 3 && i < v.numComponents(); ++i) sum += v[i] * v[i];
    if (target.isEmpty() || target.getOrder() != 0 || target.sharesStorage()) {
      target.clear();
      target.setOrderDimType(0, 1, tenFULL);
    }
    target() = std::sqrt(sum);
    return;
  }
  // Only the components that are active in this problem are shown, packed without gaps. With
  // active indices 0 and 2, a vector (5, 6, 7) gives (5, 7). The size is checked along with the
  // order, because the count can differ between E and H.
  const std::vector<int>& active = emSubConf->EH_fields.indices[field];
  const int n = static_cast<int>(active.size());
  if (target.isEmpty() || target.getOrder() != 1 || target.sharesStorage() ||
      target.numComponents() != n) {
    target.clear();
    target.setOrderDimType(1, n, tenFULL);
  }
  for (int i = 0; i < n; ++i) target[i] = v[active[static_cast<std::size_t>(i)]];
  if (rT == 2) fldVals.copyRotated2Cart(source.phyF, targetCT, e_Index, valuesOnly(), true);
}

void EMPhysics::Compute_Visual_EMEt(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT) {
  Compute_Val_EMEt(crds, fldVals, basisShapes, e_Index, req, rT);
  visualOf(fldVals, e_Index, rT, emSubConf->U[kTotal][0], Visual, 0, true);
}

void EMPhysics::Compute_Visual_EMHt(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT) {
  // Calling the E cell is enough, because computeUValues fills E and H of the total kind together.
  Compute_Val_EMEt(crds, fldVals, basisShapes, e_Index, req, rT);
  visualOf(fldVals, e_Index, rT, emSubConf->U[kTotal][1], Visual, 1, false);
}

void EMPhysics::Compute_DTVisual_EMEt(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                      int rT) {
  // The time derivative shown is that of the solved FEM field, and it is stored under the FEM key,
  // not under that of the total field.
  computeUValues(crds, fldVals, basisShapes, e_Index, req, rT, DT, kFEM);
  visualOf(fldVals, e_Index, rT, emSubConf->Udot[kFEM][0], DTVisual, 0, true);
}

void EMPhysics::Compute_DTVisual_EMHt(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                      int rT) {
  computeUValues(crds, fldVals, basisShapes, e_Index, req, rT, DT, kFEM);
  visualOf(fldVals, e_Index, rT, emSubConf->Udot[kFEM][1], DTVisual, 1, false);
}

void EMPhysics::Compute_Visual_EMSt(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT) {
  // The Poynting vector is shown as its length, with no regard to active components. With rT 2
  // this call has filled both sets, so the rotated one can be read below.
  computePoynting(crds, fldVals, basisShapes, e_Index, req, rT, kTotal, Val);
  PhyElementFields& set = (rT == 1 || rT == 2) ? fldVals.rVal : fldVals.cVal;
  const PhyFldC source(pf_EMSt, Val);
  const vTensor<double>& S = set.getFieldValue(source, e_Index);
  double sum = 0.0;
  for (int i = 0; i < S.numComponents(); ++i) sum += S[i] * S[i];
  vTensor<double>& target = set.getFieldValue(PhyFldC(pf_EMSt, Visual), e_Index);
  if (target.isEmpty() || target.getOrder() != 0 || target.sharesStorage()) {
    target.clear();
    target.setOrderDimType(0, 1, tenFULL);
  }
  target() = std::sqrt(sum);
  // The length was written to the rotated set only, so the Cartesian set receives it through this
  // copy.
  if (rT == 2) fldVals.copyRotated2Cart(pf_EMSt, Visual, e_Index, valuesOnly(), true);
}

// ---- the compute cells ----

#define QB_EM_CELL_BODY(name, body)                                                           \
  void EMPhysics::name(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes, \
                       int e_Index, ValDValReq req, int rT) {                                \
    body;                                                                                     \
  }
// The argument list relies on the parameter names declared by the cell macro, so the two have to
// change together. Both are undefined after the table to keep the short names from leaking out.
#define QB_EM_ARGS crds, fldVals, basisShapes, e_Index, req, rT

// Cells that differ only in E and H, in D and B, or in the two currents share one body. Whichever
// is asked first fills the pair, and the other finds its result in the holder. The table therefore
// only chooses the component type, the kind and, for D and B, value slots with the presence check
// on.
QB_EM_CELL_BODY(Compute_Val_EME, computeUValues(QB_EM_ARGS, Val, kFEM))
QB_EM_CELL_BODY(Compute_Val_EMH, computeUValues(QB_EM_ARGS, Val, kFEM))
QB_EM_CELL_BODY(Compute_Val_EMEi, computeUValues(QB_EM_ARGS, Val, kInc))
QB_EM_CELL_BODY(Compute_Val_EMHi, computeUValues(QB_EM_ARGS, Val, kInc))
QB_EM_CELL_BODY(Compute_Val_EMEt, computeUValues(QB_EM_ARGS, Val, kTotal))
QB_EM_CELL_BODY(Compute_Val_EMHt, computeUValues(QB_EM_ARGS, Val, kTotal))
QB_EM_CELL_BODY(Compute_Val_EMD, computeFieldValues(QB_EM_ARGS, Val, kFEM, 1, true))
QB_EM_CELL_BODY(Compute_Val_EMB, computeFieldValues(QB_EM_ARGS, Val, kFEM, 1, true))
QB_EM_CELL_BODY(Compute_Val_EMDi, computeFieldValues(QB_EM_ARGS, Val, kInc, 1, true))
QB_EM_CELL_BODY(Compute_Val_EMBi, computeFieldValues(QB_EM_ARGS, Val, kInc, 1, true))
QB_EM_CELL_BODY(Compute_Val_EMDt, computeFieldValues(QB_EM_ARGS, Val, kTotal, 1, true))
QB_EM_CELL_BODY(Compute_Val_EMBt, computeFieldValues(QB_EM_ARGS, Val, kTotal, 1, true))
QB_EM_CELL_BODY(Compute_DT_EMD, computeFieldValues(QB_EM_ARGS, DT, kFEM, 1, true))
QB_EM_CELL_BODY(Compute_DT_EMB, computeFieldValues(QB_EM_ARGS, DT, kFEM, 1, true))
QB_EM_CELL_BODY(Compute_DT_EMDi, computeFieldValues(QB_EM_ARGS, DT, kInc, 1, true))
QB_EM_CELL_BODY(Compute_DT_EMBi, computeFieldValues(QB_EM_ARGS, DT, kInc, 1, true))
QB_EM_CELL_BODY(Compute_DT_EMDt, computeFieldValues(QB_EM_ARGS, DT, kTotal, 1, true))
QB_EM_CELL_BODY(Compute_DT_EMBt, computeFieldValues(QB_EM_ARGS, DT, kTotal, 1, true))
QB_EM_CELL_BODY(Compute_Val_EMJE, computeJ(QB_EM_ARGS))
QB_EM_CELL_BODY(Compute_Val_EMJH, computeJ(QB_EM_ARGS))
QB_EM_CELL_BODY(Compute_Div_EMJE, computeDivJ(QB_EM_ARGS))
QB_EM_CELL_BODY(Compute_Div_EMJH, computeDivJ(QB_EM_ARGS))
QB_EM_CELL_BODY(Compute_Val_EMu, computeEnergyDensity(QB_EM_ARGS, kFEM, Val))
QB_EM_CELL_BODY(Compute_Val_EMui, computeEnergyDensity(QB_EM_ARGS, kInc, Val))
QB_EM_CELL_BODY(Compute_Val_EMut, computeEnergyDensity(QB_EM_ARGS, kTotal, Val))
QB_EM_CELL_BODY(Compute_Star_EMut, computeEnergyDensity(QB_EM_ARGS, kTotal, Star))
QB_EM_CELL_BODY(Compute_StarMV_EMut, computeEnergyDensity(QB_EM_ARGS, kTotal, StarMV))
QB_EM_CELL_BODY(Compute_Star_EMuEt, starEnergyPart(QB_EM_ARGS, pf_EMuEt, Star))
QB_EM_CELL_BODY(Compute_Star_EMuHt, starEnergyPart(QB_EM_ARGS, pf_EMuHt, Star))
QB_EM_CELL_BODY(Compute_StarMV_EMuEt, starEnergyPart(QB_EM_ARGS, pf_EMuEt, StarMV))
QB_EM_CELL_BODY(Compute_StarMV_EMuHt, starEnergyPart(QB_EM_ARGS, pf_EMuHt, StarMV))
QB_EM_CELL_BODY(Compute_Val_EMS, computePoynting(QB_EM_ARGS, kFEM, Val))
QB_EM_CELL_BODY(Compute_Val_EMSi, computePoynting(QB_EM_ARGS, kInc, Val))
QB_EM_CELL_BODY(Compute_Val_EMSt, computePoynting(QB_EM_ARGS, kTotal, Val))
QB_EM_CELL_BODY(Compute_Star_EMSt, computePoynting(QB_EM_ARGS, kTotal, Star))
QB_EM_CELL_BODY(Compute_StarMV_EMSt, computePoynting(QB_EM_ARGS, kTotal, StarMV))

#undef QB_EM_ARGS
#undef QB_EM_CELL_BODY

// The extra field is solved, not derived: there is nothing to compute.
void EMPhysics::Compute_Val_EMHfX(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {}

void EMPhysics::starEnergyPart(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                               phyF part, compT c) {
  // A part has no computation of its own: if it is missing, the whole total density is evaluated
  // and the part is stored along with it.
  if (fldVals.hasFieldValue(PhyFldC(part, c), e_Index, rT == 1 ? 1 : 0)) return;
  computeEnergyDensity(crds, fldVals, basisShapes, e_Index, req, rT, kTotal, c);
}

// ---- material values of a point ----

gEvalPoint EMPhysics::evalPointAt(ptCoords& crds, PhyElementFields* fields) {
  // Gathers what a material evaluation may read at a point. The result holds bare pointers to the
  // coordinates and fields, so it must be used before either of them changes or goes away.
  gEvalPoint point;
  point.point = &crds;
  point.fields = fields;
  const int space = currentCoordinateFacts().spaceIndex;
  const SplitCrd& x = crds.XC;
  // The coordinate pointer is set only when the split coordinates are computed and the space part
  // exists and is not empty. Otherwise the point keeps its default members, and an evaluation that
  // needs a position has to work from the coordinate object.
  if (x.computed && space >= 0 && space < static_cast<int>(x.Xi.size()) &&
      !x.Xi[static_cast<std::size_t>(space)].empty()) {
    point.spaceCoords = x.Xi[static_cast<std::size_t>(space)].data();
    point.spaceDim = static_cast<int>(x.Xi[static_cast<std::size_t>(space)].size());
  }
  return point;
}

namespace {

// The entry of key at e_Index, handed back as the emptied holder last left it: the material
// values below rewrite every entry whole (or clear it), so a point keeps the storage and shape of
// the last one instead of building each tensor anew. A value shared with another entry must not be
// written through.
vTensor<double>& keptEntry(PhyElementFields& fields, const PhyFldC& key, int e_Index) {
  vTensor<double>& kept = fields.atIndex(e_Index).eVals->reuse(key);
  if (kept.sharesStorage()) kept.clear();
  return kept;
}

}  // namespace

void EMPhysics::computeMaterialPointValues(const GPDescriptor&, ptCoords& crds,
                                           PhyElementFields& fields, int e_Index) {
  const EMSubConfig& s = *emSubConf;
  const gEvalPoint point = evalPointAt(crds, &fields);
  // The three PML tensors belong to the point and not to a block, so they are fetched once and
  // handed to all four block evaluations. The permittivity, conductivity and incident entries are
  // fetched per block inside the loop.
  vTensor<double>& S1 = keptEntry(fields, PhyFldC(pf_PML_S1, Val), e_Index);
  vTensor<double>& S2 = keptEntry(fields, PhyFldC(pf_PML_S2, Val), e_Index);
  vTensor<double>& S3 = keptEntry(fields, PhyFldC(pf_PML_S3, Val), e_Index);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // The kinds are local and are dropped after each block; what stays at the point is the
      // tensors. The dispersion scratch is likewise one member reused by the four blocks.
      valDepT epsvt = vd_neval, sigvt = vd_neval, SIGMAvt = vd_neval, epswlvt = vd_neval,
              pmlvt = vd_neval, epsIncvt = vd_neval;
      bool pmlDone = false;
      EMMaterialOut out{epsvt,
                        keptEntry(fields, s.eps[kFEM][i][j], e_Index),
                        sigvt,
                        keptEntry(fields, s.sig[kFEM][i][j], e_Index),
                        SIGMAvt,
                        keptEntry(fields, s.SIGMA[i][j], e_Index),
                        epswlvt,
                        dispersionScratch_,
                        S1,
                        S2,
                        S3,
                        pmlvt,
                        pmlDone,
                        epsIncvt,
                        keptEntry(fields, s.eps[kInc][i][j], e_Index)};
      emICMat->computeMaterialAt(out, i, j, &emSubConf->pml, &point, nullptr);
    }
}

bool EMPhysics::Compute_PointValues_EM(const GPDescriptor& desc, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues&, int e_Index, int,
                                       intStage intS, int kind, PhyPointValueMap&) {
  PhyElementFields& fields = fldVals.cVal;
  // This entry marks the side as done. It uses the Visual type, which keeps it apart from the
  // application mode of the initial condition, stored under pf_Void with Val. Later calls at the
  // same index return at once, whatever their stage or cell kind.
  const PhyFldC marker(pf_Void, Visual);
  if (fields.hasValue(marker, e_Index)) return true;
  computeMaterialPointValues(desc, crds, fields, e_Index);
  if ((intS == intSAssembly || intS == intSPostSol) && isFacetCell(kind)) {
    const EMSubConfig& s = *emSubConf;
    // The scratch is emptied first, so that its length after the call tells how many numbers were
    // really returned for this point.
    waveSpeedScratch_.clear();
    // The speed and impedances are derived from the four permittivity blocks, so
    // computeMaterialPointValues has to come first.
    emICMat->getMaxWaveSpeed(fields.getFieldValue(s.eps[kFEM][0][0], e_Index),
                             fields.getFieldValue(s.eps[kFEM][0][1], e_Index),
                             fields.getFieldValue(s.eps[kFEM][1][0], e_Index),
                             fields.getFieldValue(s.eps[kFEM][1][1], e_Index), waveSpeedScratch_,
                             true);
    const phyF kinds[3] = {pf_WaveSpeed, pf_Z, pf_invZ};
    for (int i = 0; i < 3; ++i) {
      vTensor<double>& t = fields.getFieldValue(PhyFldC(kinds[i], Val), e_Index);
      if (t.isEmpty() || t.getOrder() != 0 || t.sharesStorage()) {
        t.clear();
        t.setOrderDimType(0, 1, tenFULL);
      }
      // The scratch is read in the order wave speed, impedance, inverse impedance. A number that
      // was not returned is stored as zero, so the three entries exist on every facet cell handled
      // here.
      t() = i < static_cast<int>(waveSpeedScratch_.size()) ? waveSpeedScratch_[i] : 0.0;
    }
  }
  // The marker is written last, once the material and facet values are in place, so its presence
  // means that the entries computed for this call are complete.
  vTensor<double>& m = fields.getFieldValue(marker, e_Index);
  if (m.isEmpty() || m.getOrder() != 0 || m.sharesStorage()) {
    m.clear();
    m.setOrderDimType(0, 1, tenFULL);
  }
  m() = 1.0;
  return true;
}

}  // namespace qb
