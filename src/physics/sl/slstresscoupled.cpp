/*
 * Computes the stress of a solid point whose damage is carried by another physics, with the source
 * and target of the damage field and the derivatives of stress and source. One call gathers
 * material options, elastic matrices, strain and the driving and damage values into an input
 * record, lets the installed law update the point, then writes the results into the element's
 * field values. The law is a borrowed process-wide pointer that must be installed before the first
 * stress call. Records and work arrays are thread-local and reused, so leftovers of an earlier
 * point must be overwritten or cleared.
 */
#include "physics/sl/slstresscoupled.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phycellmatdata.h"
#include "config/phymatptdatabase.h"
#include "config/phyauxiliaryclasses.h"
#include "numerics/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slphysics.h"
#include "tensor/tensorops.h"

namespace qb {

const std::array<int, sdo_count> kSLCoupledDamageOptionKeys = {20, 21, 22, 23, 24, 25, 26, 27,
                                                               29, 41, 42, 43, 44, 45, 51};
// The third entry holds the key of ln, not of a ratio; the division by bn happens once all
// parameters are read. Key 20 stands in this table and in the option table without a clash,
// because parameters come from the material's properties map and options from its flags map.
const std::array<int, sdp_count> kSLCoupledDamageParameterKeys = {100, 11, kSLDamageKeyLn, 32,
                                                                  14,  20, 17, 40, 82, 16, 101,
                                                                  102};

namespace {

// Borrowed, not owned: nothing here deletes it, so the installed object has to outlive its use.
// Null means no law.
SLCoupledDamageLaw* gCoupledLaw = nullptr;

void resetCoupledLaw() { gCoupledLaw = nullptr; }
// The law holds no run data: once installed at start-up it serves every script of the process.
const StateResetRegistrar kCoupledLawReset("solid coupled damage law", StateScope::PerProcess,
                                           &resetCoupledLaw);

// A material value read without inserting: 0 for a key the material lacks.
int optionOf(const PhyMatPtData& data, int key) {
  const auto it = data.flags.find(key);
  return it == data.flags.end() || it->second.isEmpty() ? 0 : it->second[0];
}
double parameterOf(const PhyMatPtData& data, int key) {
  const auto it = data.properties.find(key);
  return it == data.properties.end() || it->second.isEmpty() ? 0.0 : it->second[0];
}

// The field value (pf, Val) at side s, computed on the side's element when missing.
const vTensor<double>& fieldAtSide(SLPhysics& solid, ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int s, phyF pf,
                                   ValDValReq req) {
  const PhyFldC key(pf, Val);
  FlagPair flags;
  flags.set(true, req.derivative);
  // The query includes the derivative when the caller wants one, and the element is called only if
  // the query fails, so a field already present is not evaluated again.
  if (!fldVals.ComputedValDVal(key, s, 0, flags, false)) {
    PhyElementBase* element = nullptr;
    // A negative side means the interior element; 0 and up index the facet elements. A side beyond
    // that list, or a null entry, falls back to the solid's parent element.
    if (s < 0)
      element = fldVals.peInterior;
    else if (s < static_cast<int>(fldVals.peFacet.size()))
      element = fldVals.peFacet[static_cast<std::size_t>(s)];
    if (element == nullptr) element = solid.peParent;
    QB_CHECK(element != nullptr, "field " + std::to_string(pf) + " at side " +
                                     std::to_string(s) + " has no element to compute it\n");
    // The value is forced on even if only the derivative was requested, because the function
    // returns the stored value.
    ValDValReq valueReq = req;
    valueReq.value = true;
    element->computeFieldValue(crds, fldVals, basisShapes, s, Val, pf, valueReq, 0);
  }
  return fldVals.cVal.getFieldValue(key, s);
}

void copyComponents(const vTensor<double>& t, std::vector<double>& out) {
  const int n = t.isEmpty() ? 0 : t.numComponents();
  if (static_cast<int>(out.size()) != n) out.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = t[k];
}

// target := source, reusing target's storage when the shapes agree.
void copyInto(vTensor<double>& target, const vTensor<double>& source) {
  if (target.isEmpty() || !target.sameShape(source)) target.setShapeLike(source);
  for (int k = 0; k < source.numComponents(); ++k) target[k] = source[k];
}

// Component k of a field value of shape `model` as a derivative-combination address.
void addressOf(PhyFldCComponent& c, int s, phyF pf, compT cT, const vTensor<double>& model,
               int k) {
  if (model.getOrder() == 0)
    c.set(s, pf, cT);
  else
    c.set(s, pf, cT, k);
}

}  // namespace

void setSLCoupledDamageLaw(SLCoupledDamageLaw* law) { gCoupledLaw = law; }
SLCoupledDamageLaw* slCoupledDamageLaw() { return gCoupledLaw; }

bool slDamageWantsCompliance(const std::array<int, sdo_count>& options) {
  const int epsE2Ybar = options[sdo_EpsE2Ybar];
  const int epsEl2Sigma = options[sdo_EpsEl2Sigma];
  // All three options must agree: YbarEnergy 1, EpsE2Ybar 0 and EpsEl2Sigma 4 give true, while
  // EpsEl2Sigma 3 gives false and the update then receives an empty compliance.
  return options[sdo_YbarEnergy] == 1 && (epsE2Ybar == 0 || epsE2Ybar == 1) &&
         (epsEl2Sigma == 2 || epsEl2Sigma == 4);
}

// Mode 1 is the coupling that is not a phase field; every other mode counts as one, and only mode
// 2 can hand the damage value to the law. The inputs must be complete before the law runs, and the
// rotation to the local frame must follow all stores.
void SLPhysics::computeStressWithDamage(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index,
                                        ValDValReq req, int rT, int damageCouplingMode,
                                        int damagePhysicsIndex, int drivingPhysicsIndex,
                                        int damageFieldId, int drivingFieldId) {
  SLCoupledDamageLaw* law = slCoupledDamageLaw();
  if (law == nullptr) QB_FATAL("the bulk damage update of the coupled solid is not available\n");
  QB_CHECK(peParent != nullptr, "the solid physics has no element\n");
  const int numPhysics = static_cast<int>(peParent->physics.size());
  QB_CHECK(drivingPhysicsIndex >= 0 && drivingPhysicsIndex < numPhysics &&
               damagePhysicsIndex >= 0,
           "the driving physics " + std::to_string(drivingPhysicsIndex) +
               " is not one of the element's " + std::to_string(numPhysics) + " physics\n");
  PhyPhysics& driving = *peParent->physics[static_cast<std::size_t>(drivingPhysicsIndex)];
  const int s = e_Index;
  const phyF damageF = static_cast<phyF>(damageFieldId);
  const phyF drivingF = static_cast<phyF>(drivingFieldId);
  const bool phaseField = damageCouplingMode != 1;

  // 1. Side 1 of an inflow facet takes side 0's material.
  const int m = (s == 1 && fldVals.cellT.ct == inflowT) ? 0 : s;
  // From here m selects material data and s selects fields. On side 1 of an inflow facet they
  // differ: strain and H are still taken at side 1, while the stiffness and damage parameters are
  // those of side 0.
  const GPDescriptor& descM = slDescriptorAt(crds, fldVals, m);

  // 2. The damage material of side m: absent keys read as 0 (nothing is added to the material).
  const PhyCellMatData* cellData = crds.materialValues.get();
  const PhyMatPtData* material =
      cellData == nullptr ? nullptr : cellData->getEntry(0, m, damagePhysicsIndex);
  if (material == nullptr) {
    std::ostringstream text;
    text << "the damage physics has no material data at side " << m << " (descriptor "
         << descM.getFlag() << ")\n";
    QB_FATAL(text.str());
  }
  thread_local SLDamageUpdateInput in;
  for (int i = 0; i < sdo_count; ++i)
    in.options[static_cast<std::size_t>(i)] =
        optionOf(*material, kSLCoupledDamageOptionKeys[static_cast<std::size_t>(i)]);
  for (int i = 0; i < sdp_count; ++i)
    in.parameters[static_cast<std::size_t>(i)] =
        parameterOf(*material, kSLCoupledDamageParameterKeys[static_cast<std::size_t>(i)]);
  const double ln = in.parameters[sdp_lnOverBn];
  const double bn = in.parameters[sdp_bn];
  // A nonzero ln with bn = 0 stops here, before the division. Both being 0 is accepted and gives
  // the ratio 0; ln = 2 with bn = 4 gives 0.5.
  if (bn == 0.0 && ln != 0.0) {
    std::ostringstream text;
    text << "damage material of descriptor " << descM.getFlag()
         << " has a length ln = " << ln << " with bn = 0: the ratio ln / bn is not defined\n";
    QB_FATAL(text.str());
  }
  in.parameters[sdp_lnOverBn] = bn == 0.0 ? 0.0 : ln / bn;

  // 3. Whether the update reads the compliance: from this side's material, on every call.
  const bool wantCompliance = slDamageWantsCompliance(in.options);

  // 4. Elastic data of side m.
  thread_local vTensor<double> stiffness;
  thread_local vTensor<double> compliance;
  int sym = 0, pm = 0;
  double rho = 0.0, E = 0.0, nu = 0.0;
  getStiffness(m, descM, crds, sym, pm, stiffness, compliance, rho, E, nu, true, wantCompliance);
  static const vTensor<double> kNoCompliance;

  // 5. Y scale.
  thread_local std::vector<double> yScale(1), hpara0(1);
  // The material's own scale value is read from key 22 in mode 1 and from key 23 otherwise, and is
  // 0 when absent. The law also receives bn itself here, not the ratio.
  yScale.assign(1, law->computeYScale(
                       sym, pm, stiffness, in.options[sdo_EpsE2Ybar], in.parameters[sdp_sn], E,
                       in.parameters[sdp_Gn], bn, phaseField,
                       parameterOf(*material, damageCouplingMode == 1 ? kSLDamageKeyYScaleElastic
                                                                      : kSLDamageKeyYScalePF)));
  hpara0.assign(1, parameterOf(*material, kSLDamageKeyHpara0));

  // 6. Strain at side s.
  Compute_Val_StrnL(crds, fldVals, basisShapes, s, req, 0);
  const PhyFldC keyStrain(pf_StrnL, Val);
  const vTensor<double>& strain = fldVals.cVal.getFieldValue(keyStrain, s);

  // 7. Driving and damage values.
  const bool needD = damageCouplingMode == 2 && in.options[sdo_PFFieldOptionSrcLV] != 0 &&
                     in.options[sdo_AlphaD] != 1;
  const PhyFldC keyH(drivingF, Val);
  const PhyFldC keyD(damageF, Val);
  const bool initialFront = fldVals.cellT.ini && s == 1;
  thread_local std::vector<double> H, D;
  thread_local vTensor<double> Hshape;
  if (initialFront) {
    // The driving physics' initial values at side m's descriptor (written at side 1).
    thread_local PhyFieldVals icVals;
    icVals.cVal.init(2, 2, true);
    icVals.desc = descM;
    thread_local std::vector<PhyFldC> icKeys;
    icKeys.assign(1, keyH);
    crds.update();
    driving.Compute_InitialConditionPhysics(crds.XC.X, icKeys, crds, icVals, basisShapes,
                                            intSAssembly);
    const vTensor<double>& h = icVals.cVal.getFieldValue(keyH, 1);
    Hshape = h;
    copyComponents(h, H);
    if (needD)
      copyComponents(h, D);
    else
      D.clear();
  } else {
    const vTensor<double>& h = fieldAtSide(*this, crds, fldVals, basisShapes, s, drivingF, req);
    // H and its shape are copied out before the damage field is requested, since that request may
    // store further fields in the container h refers into.
    Hshape = h;
    copyComponents(h, H);
    // D is filled only in mode 2 with a nonzero PFFieldOptionSrcLV and AlphaD other than 1.
    // Otherwise it is cleared, because the thread-local vector would still hold an earlier point's
    // values.
    if (needD)
      copyComponents(fieldAtSide(*this, crds, fldVals, basisShapes, s, damageF, req), D);
    else
      D.clear();
  }
  const int nH = static_cast<int>(H.size());
  // Initial values do not depend on the unknowns: H and D then add no derivative terms.
  const bool hDependsOnUnknowns = !initialFront;

  // 8. The point update.
  SLDrivingSettings settings;
  law->drivingSettings(driving, settings);
  in.phaseField = phaseField;
  // The input record outlives this call but the addresses stored in it belong to this point, so
  // they are set again each time and the law must not keep them.
  in.strain = &strain;
  in.H = &H;
  in.D = &D;
  in.materialType = sym;
  in.planeMode = pm;
  in.stiffness = &stiffness;
  in.compliance = wantCompliance ? &compliance : &kNoCompliance;
  in.E = E;
  in.nu = nu;
  in.wantDerivatives = req.derivative;
  in.drivingValue = settings.value;
  in.yScale = &yScale;
  in.hpara0 = &hpara0;
  thread_local SLDamageUpdateOutput out;
  // The output is reused between points, so this flag is cleared first; a law that leaves it alone
  // gets no dSigma/dH terms.
  out.stressDependsOnH = false;
  law->evaluateBulkDamagePoint(in, out);
  QB_CHECK(static_cast<int>(out.source.size()) == nH,
           "the damage update gave " + std::to_string(out.source.size()) +
               " source values for " + std::to_string(nH) + " driving components\n");

  // 9. Stress.
  PhyElementFields& f = fldVals.cVal;
  const PhyFldC keyStress(pf_StrsL, Val);
  copyInto(f.getFieldValue(keyStress, s), out.stress);

  // 10. Source switch: every state at or above the threshold turns the source off.
  bool sourceOff = false;
  if (settings.sourceSwitch) {
    // Taken as off until one state lies below tau. With tau = 1, states 1.0 and 0.4 keep the
    // source on, while 1.0 and 1.2 turn it off, since equality counts as reached. An empty list
    // also leaves it off.
    sourceOff = true;
    for (double state : out.states)
      if (state < settings.tau) {
        sourceOff = false;
        break;
      }
  }

  // 11. Source in the shape of H.
  const PhyFldC keySource(damageF, Src);
  vTensor<double>& source = f.getFieldValue(keySource, s);
  if (source.isEmpty() || !source.sameShape(Hshape)) source.setShapeLike(Hshape);
  for (int k = 0; k < nH; ++k) source[k] = sourceOff ? 0.0 : out.source[static_cast<std::size_t>(k)];

  // 12. Target.
  const PhyFldC keyTarget(damageF, Target);
  // Mode 1 prefers the first candidate and falls back to the second when the first is empty; other
  // modes use only the second. With no usable candidate the stored target is left as it was.
  if (!out.target1.isEmpty() && damageCouplingMode == 1)
    copyInto(f.getFieldValue(keyTarget, s), out.target1);
  else if (!out.target2.isEmpty())
    copyInto(f.getFieldValue(keyTarget, s), out.target2);

  // 13. Linearisation.
  if (req.derivative) {
    // The plane mode fixes the strain dimension: 0 gives 1, 3 gives 3 and anything else gives 2. A
    // missing index map stops the run before it is used.
    const int mapDim = pm == 0 ? 1 : (pm == 3 ? 3 : 2);
    QB_CHECK(mapDim < static_cast<int>(symTensorMaps.size()) && symTensorMaps[mapDim].dim == mapDim,
             "the symmetric index maps of dimension " + std::to_string(mapDim) +
                 " are not built\n");
    const SymTensorMap& map = symTensorMaps[static_cast<std::size_t>(mapDim)];
    const int nE = map.numComponents;
    QB_CHECK(out.dSigmadEps.extent(0) >= nE && out.dSigmadEps.extent(1) >= nE,
             "the damage update's stress tangent is smaller than the strain\n");
    auto pairAddress = [&](PhyFldCComponent& c, phyF pf, int comp) {
      c.set(s, pf, Val, map.pairOfComponent(comp, 0), map.pairOfComponent(comp, 1));
    };
    double gmax = 0.0;
    for (int i = 0; i < nE; ++i)
      for (int j = 0; j < nE; ++j) gmax = std::max(gmax, std::fabs(out.dSigmadEps(i, j)));
    const double cut = kSLStressTangentRelativeCut * gmax;
    thread_local std::vector<PhyFldCComponent> sources;
    thread_local std::vector<double> weights;
    PhyFldCComponent target;
    PhyFldCComponent c;
    for (int i = 0; i < nE; ++i) {
      sources.clear();
      weights.clear();
      for (int j = 0; j < nE; ++j) {
        const double w = out.dSigmadEps(i, j);
        // The cut follows the largest entry: a maximum of 200 drops weights below 0.002. The zero
        // test covers an all-zero tangent, where the cut itself is 0.
        if (std::fabs(w) < cut || w == 0.0) continue;
        pairAddress(c, pf_StrnL, j);
        sources.push_back(c);
        weights.push_back(w);
      }
      // These weights are not filtered by size. On the initial front they are skipped, because H
      // is prescribed there.
      if (out.stressDependsOnH && hDependsOnUnknowns)
        for (int k = 0; k < nH; ++k) {
          addressOf(c, s, drivingF, Val, Hshape, k);
          sources.push_back(c);
          weights.push_back(out.dSigmadH(i, k));
        }
      pairAddress(target, pf_StrsL, i);
      f.setDValueComponentCombination(target, sources, weights, s);
    }
    // A switched-off source is the constant 0, so it gets no derivative terms.
    if (!sourceOff) {
      for (int k = 0; k < nH; ++k) {
        sources.clear();
        weights.clear();
        for (int j = 0; j < nE; ++j) {
          pairAddress(c, pf_StrnL, j);
          sources.push_back(c);
          weights.push_back(out.dSourcedEps(k, j));
        }
        // The flag in the loop condition keeps the body from running on the initial front. This
        // cut is absolute: a weight of 5e-8 is dropped and 2e-7 is kept. The strain weights above
        // are passed on unfiltered.
        for (int l = 0; l < nH && hDependsOnUnknowns; ++l) {
          const double w = out.dSourcedH(k, l);
          if (std::fabs(w) < kSLSourceTangentAbsoluteCut) continue;
          addressOf(c, s, drivingF, Val, Hshape, l);
          sources.push_back(c);
          weights.push_back(w);
        }
        if (needD && hDependsOnUnknowns)
          for (int l = 0; l < nH; ++l) {
            const double w = out.dSourcedD(k, l);
            if (std::fabs(w) < kSLSourceTangentAbsoluteCut) continue;
            addressOf(c, s, damageF, Val, Hshape, l);
            sources.push_back(c);
            weights.push_back(w);
          }
        addressOf(target, s, damageF, Src, Hshape, k);
        f.setDValueComponentCombination(target, sources, weights, s);
      }
    }
  }

  // 14. The local frame: the stress rotated, H and the source as they are.
  if (rT != 0) {
    // Done last because it copies the Cartesian results, which must already carry their
    // derivatives.
    FlagPair request;
    request.set(true, req.derivative);
    fldVals.copyCart2Rotated(pf_StrsL, Val, s, request, false);
    // On the initial front H came from the initial values and is not among the field values.
    if (!initialFront) fldVals.copyCart2Rotated(drivingF, Val, s, request, true);
    fldVals.copyCart2Rotated(damageF, Src, s, request, true);
  }
}

}  // namespace qb
