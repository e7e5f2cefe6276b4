// The heat-conduction fluxes at a point as the element asks for them: the four fluxes of a side,
// their time derivative and divergence after the solve, the magnitude of q, the fluxes of the
// initial values and the source of q.
#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/functionsplice.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

const PhyFldC kT(pf_T, Val);
const PhyFldC kQ(pf_q, Val);
const PhyFldC kFluxes[4] = {PhyFldC(pf_T, XFlux), PhyFldC(pf_T, TFlux), PhyFldC(pf_q, TFlux),
                            PhyFldC(pf_q, XFlux)};

PhyElementFields& frameOf(PhyFieldVals& fldVals, int rT) {
  return rT == 1 ? fldVals.rVal : fldVals.cVal;
}

// The value of key at side e_Index, present or stopping with what is missing.
const vTensor<double>& presentValue(PhyElementFields& f, const PhyFldC& key, int e_Index,
                                    const char* what) {
  vTensor<double>* v = nullptr;
  if (!f.findFieldValue(key, e_Index, v) || v == nullptr || v->isEmpty())
    QB_FATAL(std::string(what) + " at side " + std::to_string(e_Index) + "\n");
  return *v;
}

// A fresh value entry of key at side e_Index: one shared with another entry by an earlier
// transfer must not be written through.
vTensor<double>& ownValue(PhyElementFields& f, const PhyFldC& key, int e_Index) {
  vTensor<double>& kept = f.atIndex(e_Index).eVals->reuse(key);
  if (kept.sharesStorage()) kept.clear();
  return kept;  // the entry of key, held now
}

void shapeVector(vTensor<double>& v, int dim) {
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != dim || v.tensorType != tenFULL)
    v.setOrderDimType(1, dim, tenFULL);
}

}  // namespace

void ThermalPhysics::evaluateTensorFields(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index,
                                          ValDValReq req, int rT) {
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  for (const phyF field : {pf_T, pf_q}) {
    const auto it = sub.phyVar.find(field);
    if (it == sub.phyVar.end() || it->second < 0 ||
        it->second >= static_cast<int>(tensorFld.size()))
      QB_FATAL("the heat-conduction physics has no tensor field of " +
               std::string(field == pf_T ? "T" : "q") + "\n");
    tensorFld[static_cast<std::size_t>(it->second)].ComputeValueIntegrand(
        crds, fldVals, basisShapes, e_Index, req, rT);
  }
}

void ThermalPhysics::computeFluxesAt(const GPDescriptor& desc, ptCoords& crds,
                                     PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                     int e_Index, int rT, intStage intS) {
  // The post-processing stages keep no request pair of their own: values only.
  const ValDValReq stage =
      intS <= intSPostSol ? getStageFlags(intS) : ValDValReq{true, false};
  evaluateTensorFields(crds, fldVals, basisShapes, e_Index, stage, rT);
  // Rows need the rows of T and q, which the fields carry only under a derivative request.
  ValDValReq req;
  req.value = true;
  req.derivative = stage.derivative;
  PhyElementFields& f = frameOf(fldVals, rT);
  const int dim = fluxDimension();
  storeAllFluxes(desc, crds, f, req, dim, e_Index);
  if (rT != 2) return;
  FlagPair request;
  request.set(true, req.derivative);
  for (const PhyFldC& key : kFluxes)
    fldVals.copyCart2Rotated(key.phyF, key.cT, e_Index, request, false);
}

namespace {

// The material descriptor of side e_Index: the point's own for a facet slot, the holder's for
// the interior.
const GPDescriptor& sideDescriptor(ptCoords& crds, PhyFieldVals& fldVals, int e_Index) {
  if (e_Index >= 0 && static_cast<std::size_t>(e_Index) < crds.eCrdFacet.size())
    if (const GPDescriptor* d = crds.getGPDescriptor(e_Index)) return *d;
  return fldVals.desc;
}

}  // namespace

bool ThermalPhysics::preStarHook(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 intStage intS) {
  computeFluxesAt(sideDescriptor(crds, fldVals, e_Index), crds, fldVals, basisShapes, e_Index, rT,
                  intS);
  return true;
}

bool ThermalPhysics::Compute_CLFieldValues(const GPDescriptor& desc, ptCoords& crds,
                                           PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                           int e_Index, int rT, intStage intS) {
  computeFluxesAt(desc, crds, fldVals, basisShapes, e_Index, rT, intS);
  return true;
}

bool ThermalPhysics::Compute_CLFluxDivergence(const GPDescriptor&, ptCoords& crds,
                                              PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                              int e_Index, int rT, intStage intS) {
  return preStarHook2(crds, fldVals, basisShapes, e_Index, rT, intS);
}

double ThermalPhysics::radialFactor(double r) const {
  if (phyConf != nullptr && phyConf->radialFunction) {
    double value = 0.0, slope = 0.0;
    phyConf->radialFunction->evaluate(r, value, slope, false);
    return value;
  }
  if (!(r > 0.0)) {
    std::ostringstream text;
    text << "the axisymmetric factor 1/r is not defined at r = " << r << "\n";
    QB_FATAL(text.str());
  }
  return 1.0 / r;
}

bool ThermalPhysics::preStarHook2(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, int rT,
                                  intStage intS) {
  const ValDValReq req = getStageFlags(intS);
  // The preconditions come before the evaluation: a side or a derivative request that cannot be
  // served should not first ask the fields for what the point may not have.
  if (intS != intSPostSol) QB_FATAL("THis function is meant for post solution stage only now");
  if (req.derivative)
    QB_FATAL("DFlux can be used for Post Processing only now, shape computation not implemented "
             "now.");
  if (e_Index != -1) {
    std::cerr << "e_Index " << e_Index << "\n";
    QB_FATAL("DFlux should be called for only interior of element computations now.");
  }
  computeTensorFieldValuesAtSide(crds, fldVals, basisShapes, e_Index, rT, req);
  computeTensorFieldDerivativesAtSide(crds, fldVals, basisShapes, e_Index, rT, req);
  PhyElementFields& f = frameOf(fldVals, rT);
  const int dim = fluxDimension();
  const vTensor<double>& TDT = presentValue(f, PhyFldC(pf_T, DT), e_Index, "no DT of T");
  const vTensor<double>& TDX = presentValue(f, PhyFldC(pf_T, DX), e_Index, "no DX of T");
  const vTensor<double>& qDT = presentValue(f, PhyFldC(pf_q, DT), e_Index, "no DT of q");
  const vTensor<double>& qDX = presentValue(f, PhyFldC(pf_q, DX), e_Index, "no DX of q");
  if (TDX.numComponents() < dim || qDT.numComponents() < dim || qDX.numComponents() < dim * dim)
    QB_FATAL("the flux divergence needs the derivatives of T and q in " + std::to_string(dim) +
             " dimensions\n");
  double divQ = 0.0;
  for (int i = 0; i < dim; ++i) divQ += qDX(i, i);
  if (phyConf != nullptr && phyConf->axisymmetric) {
    thread_local VECTOR space;
    crds.update();  // the point's coordinates are computed on demand
    crds.XC.getSpaceAndTime(space);
    const vTensor<double>& q = presentValue(f, kQ, e_Index, "no value of q");
    divQ += q[0] * radialFactor(space.size() > 0 ? space(0) : 0.0);
  }
  const GPDescriptor& desc = fldVals.desc;
  const double C = getHeatCapacity(desc, crds);
  const double tau = getRelaxationTime(desc, crds);
  thread_local vTensor<double> Kinv;
  getInverseConductivity(desc, crds, Kinv);
  if (Kinv.numComponents() != dim * dim)
    QB_FATAL("inverse conductivity of " + std::to_string(Kinv.numComponents()) +
             " components in dimension " + std::to_string(dim) + "\n");

  ownValue(f, PhyFldC(pf_T, XFluxDiv), e_Index).setScalar(divQ);
  ownValue(f, PhyFldC(pf_T, TFluxDT), e_Index).setScalar(C * TDT[0]);
  // Read the inputs again: the map may have grown while the outputs were made.
  const vTensor<double>& gradT = presentValue(f, PhyFldC(pf_T, DX), e_Index, "no DX of T");
  vTensor<double>& divTI = ownValue(f, PhyFldC(pf_q, XFluxDiv), e_Index);
  shapeVector(divTI, dim);
  for (int i = 0; i < dim; ++i) divTI(i) = gradT[i];
  const vTensor<double>& rateQ = presentValue(f, PhyFldC(pf_q, DT), e_Index, "no DT of q");
  double rate[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) rate[i] += Kinv(i, j) * tau * rateQ[j];
  vTensor<double>& timeRate = ownValue(f, PhyFldC(pf_q, TFluxDT), e_Index);
  shapeVector(timeRate, dim);
  for (int i = 0; i < dim; ++i) timeRate(i) = rate[i];
  return true;
}

bool ThermalPhysics::computeFluxMagnitude(ptCoords& crds, PhyFieldVals& fldVals, ptCoords*,
                                          int e_Index, ValDValReq req, int rT) {
  if (e_Index == -1) {
    PhyElementFields& f = frameOf(fldVals, rT);
    // The element forms q where the point does not hold it yet (the slot brings no basis
    // values: a point that holds q needs none).
    if (peParent != nullptr && !f.hasValue(kQ, e_Index)) {
      thread_local CellBasisValues noBasis;
      peParent->computeFieldValue(crds, fldVals, noBasis, e_Index, Val, pf_q, req, rT);
    }
    const vTensor<double>& q = presentValue(f, kQ, e_Index, "the magnitude of q needs q");
    double sum = 0.0;
    const int n = std::min(q.numComponents(), fluxDimension());
    for (int i = 0; i < n; ++i) sum += q[i] * q[i];
    ownValue(f, PhyFldC(pf_q, Visual), e_Index).setScalar(std::sqrt(sum));
  } else {
    console() << "asking value of flx magnitude at facet" << "\n";
  }
  if (rT != 0) {
    FlagPair request;
    request.set(true, false);
    fldVals.copyCart2Rotated(pf_q, Visual, e_Index, request, false);
  }
  return true;
}

void ThermalPhysics::Compute_InitialConditionPost(const std::vector<double>&,
                                                  const std::vector<PhyFldC>&, ptCoords& crds,
                                                  PhyFieldVals& fldVals, CellBasisValues&,
                                                  intStage) {
  ValDValReq valuesOnly;
  valuesOnly.value = true;
  valuesOnly.derivative = false;
  const int dim = fluxDimension();
  computeSpaceFlux(crds, fldVals.cVal, valuesOnly, dim, 1);
  computeTimeFlux(fldVals.desc, crds, fldVals.cVal, valuesOnly, dim, 1);
}

void ThermalPhysics::prepareSourceTerm(ptCoords& crds, PhyFieldVals& fldVals, int e_Index) {
  // The slot carries no stage: the source operation of the same step left it behind.
  const int stage = sourceStage_;
  sourceStage_ = -1;
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const int dim = fluxDimension();
  // The source lives in the frame the source step wrote T's source into.
  const PhyFldC sourceT(pf_T, Src);
  const int rT = !fldVals.cVal.hasValue(sourceT, e_Index) &&
                         (fldVals.rVal.bInterior || fldVals.rVal.numFTotal > 0) &&
                         fldVals.rVal.hasValue(sourceT, e_Index)
                     ? 1
                     : 0;
  PhyElementFields& f = frameOf(fldVals, rT);
  const PhyFldC key(pf_q, Src);
  if (sub.phyExactRefSlnsMode != 1 && sub.descData.genLoadT != 0) {
    vTensor<double>& source = ownValue(f, key, e_Index);
    shapeVector(source, dim);
    source.setValue(0.0);
    return;
  }
  const GPDescriptor& desc = fldVals.desc;
  const double tau = getRelaxationTime(desc, crds);
  // A stage that formed no fluxes at this side: the time flux of q from its value (with rows
  // when q has them).
  if (!f.hasValue(PhyFldC(pf_q, TFlux), e_Index) && f.hasValue(kQ, e_Index) &&
      f.hasValue(kT, e_Index)) {
    FlagPair rowsOfState;
    rowsOfState.set(false, true);
    ValDValReq req;
    req.value = true;
    req.derivative = f.ComputedValDVal(kQ, e_Index, rowsOfState, true) &&
                     f.ComputedValDVal(kT, e_Index, rowsOfState, true);
    computeTimeFlux(desc, crds, f, req, dim, e_Index);
  }
  const vTensor<double>& flux =
      presentValue(f, PhyFldC(pf_q, TFlux), e_Index, "the source of q needs the time flux of q");
  if (flux.numComponents() < dim)
    QB_FATAL("the source of q needs " + std::to_string(dim) + " components of its time flux\n");
  double value[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < dim; ++i) value[i] = flux[i] / tau;
  double factor = 0.0;
  const bool axisymmetricTerm =
      phyConf != nullptr && phyConf->axisymmetric && stage == intSAssembly;
  if (axisymmetricTerm) {
    thread_local VECTOR space;
    crds.update();  // the point's coordinates are computed on demand
    crds.XC.getSpaceAndTime(space);
    factor = radialFactor(space.size() > 0 ? space(0) : 0.0);
    value[0] -= presentValue(f, kT, e_Index, "the axisymmetric source of q needs T")[0] * factor;
  }
  vTensor<double>& source = ownValue(f, key, e_Index);
  shapeVector(source, dim);
  for (int i = 0; i < dim; ++i) source(i) = value[i];
  // Rows where the time flux carries them (the stage asked for derivatives).
  FlagPair rowsOnly;
  rowsOnly.set(false, true);
  if (!f.ComputedValDVal(PhyFldC(pf_q, TFlux), e_Index, rowsOnly, true)) return;
  if (axisymmetricTerm && !f.ComputedValDVal(kT, e_Index, rowsOnly, true))
    QB_FATAL("the axisymmetric source of q needs the rows of T\n");
  std::array<PhyFldCComponent, 3> targets;
  std::array<PhyFldCComponent, 4> sources;
  std::array<double, 12> weights{};
  const int numSources = dim + (axisymmetricTerm ? 1 : 0);
  for (int j = 0; j < dim; ++j) sources[static_cast<std::size_t>(j)].set(e_Index, pf_q, TFlux, j);
  if (axisymmetricTerm) sources[static_cast<std::size_t>(dim)].set(e_Index, pf_T, Val);
  for (int i = 0; i < dim; ++i) {
    targets[static_cast<std::size_t>(i)].set(e_Index, pf_q, Src, i);
    weights[static_cast<std::size_t>(i * numSources + i)] = 1.0 / tau;
    if (axisymmetricTerm && i == 0) weights[static_cast<std::size_t>(dim)] = -factor;
  }
  f.setDValueComponentCombinations(targets.data(), dim, sources.data(), weights.data(), numSources,
                                   e_Index);
}

}  // namespace qb
