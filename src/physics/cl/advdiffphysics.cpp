/*
 * Supplies the pointwise quantities of the advection-diffusion physics: coefficients, velocity,
 * fluxes, star values, initial, boundary and source data, and the support for a positivity check
 * on conc. At a side, conc and concFlx are evaluated first, the velocity is written next, and the
 * kernels of the auxiliary functions then give fluxes with their derivative rows, which go back
 * into the field store under flux keys. Facet star values are built from the stored states of
 * sides 0 and 1 in the rotated frame. The assembly hooks sum absolute conc fluxes in
 * m_absInflowFlux, which advDiffHook0 reports. pointCounter_ links the other hooks: advDiffHook1
 * sets it, and advDiffHook3 and advDiffHook4 rely on it afterwards.
 */
#include "physics/cl/advdiffphysics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/ptcoords.h"
#include "physics/cl/advdiffauxfunctions.h"
#include "physics/cl/clsiderows.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// These three keys serve the whole file. The velocity is filed under Src because it is prescribed
// data, while conc and concFlx are solution values under Val.
const PhyFldC kConc(pf_conc, Val);
const PhyFldC kFlux(pf_concFlx, Val);
const PhyFldC kVel(pf_Vel, Src);

// The descriptor of facet side `side` of the point, or null when the point has no such block.
const GPDescriptor* sideDescriptor(const ptCoords& crds, int side) {
  // The range check also covers the interior index -1, so callers may pass any side and need only
  // handle null.
  if (side < 0 || side >= static_cast<int>(crds.eCrdFacet.size())) return nullptr;
  return crds.getGPDescriptor(side);
}

FlagPair flagsOf(ValDValReq req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

// Only rT 1 works on the rotated values directly. With 0 and 2 the work is done in Cartesian
// values, and for 2 the callers copy the results to the rotated frame afterwards.
PhyElementFields& frameOfRT(PhyFieldVals& fldVals, int rT) {
  return rT == 1 ? fldVals.rVal : fldVals.cVal;
}

// A vector of n zeros at key (reshaped only when its shape differs).
vTensor<double>& zeroVectorAt(PhyElementFields& values, const PhyFldC& key, int e_Index, int n) {
  // The returned reference is the stored entry itself, so what the caller writes through it is the
  // stored result. Whatever the entry held before is lost, so a caller that still needs the old
  // values must copy them first, as prepareSourceTerm does.
  vTensor<double>& kept = values.atIndex(e_Index).eVals->reuse(key);
  // A value shared with another entry by an earlier transfer must not be written through.
  if (kept.sharesStorage()) kept.clear();
  vTensor<double>& v = kept;  // the entry of key, held now
  if (v.isEmpty() || v.getOrder() != 1 || v.tensorType != tenFULL || v.numComponents() != n)
    v.setOrderDimType(1, n, tenFULL);
  v.setValue(0.0);
  return v;
}

// u and the first dim components of q at side e_Index; both must be there.
void readState(PhyElementFields& values, int e_Index, int dim, double& u, double q[3]) {
  // Only the first dim entries of q are written, so callers start from a zeroed array of three. A
  // missing or too short field stops the run here rather than giving a flux from partial data.
  vTensor<double>* a = nullptr;
  vTensor<double>* b = nullptr;
  if (!values.findFieldValue(kConc, e_Index, a) || a->isEmpty() ||
      !values.findFieldValue(kFlux, e_Index, b) || b->numComponents() < dim)
    QB_FATAL("the advection-diffusion fluxes need conc and concFlx at side " +
             std::to_string(e_Index) + "\n");
  u = (*a)[0];
  for (int i = 0; i < dim; ++i) q[i] = (*b)[i];
}

// The flux into key at side e_Index: a vector (order 1) of dim or a dim x dim matrix (order 2),
// stored row by row in value; zero-filled and rewritten. With the derivative request each
// component's row is the combination of the rows of u and of the components of q that row gives
// (columns 0 and 1 + j), all on the same side.
void storeFlux(PhyElementFields& values, const PhyFldC& key, int e_Index, int dim, int order,
               const double* value, const double (*row)[4], ValDValReq req,
               CLSideRows* sideRows) {
  const int components = order == 2 ? dim * dim : dim;
  // A request for derivatives alone leaves an existing value untouched, but still creates a
  // zero-filled entry when there is none, so that the rows belong to an entry of the right shape.
  if (req.value || !values.hasValue(key, e_Index)) {
    vTensor<double>& kept = values.atIndex(e_Index).eVals->reuse(key);
    if (kept.sharesStorage()) kept.clear();
    vTensor<double>& out = kept;  // the entry of key, held now
    if (out.isEmpty() || out.getOrder() != order || out.tensorType != tenFULL ||
        out.numComponents() != components)
      out.setOrderDimType(order, dim, tenFULL);
    out.setValue(0.0);
    if (req.value) {
      for (int c = 0; c < components; ++c) {
        if (order == 2)
          out(c / dim, c % dim) = value[c];
        else
          out(c) = value[c];
      }
    }
  }
  if (!req.derivative) return;
  // Sized for the largest case: a 3 x 3 flux has 9 components, each depending on u and three
  // components of q, so 9 * 4 = 36 weights.
  std::array<double, 36> weights{};
  std::array<int, 9> component{};
  for (int c = 0; c < components; ++c) {
    component[c] = c;
    // The weights are packed dim + 1 wide, whereas row is always 4 wide. In two dimensions
    // component 3 (matrix entry 1, 1) has its weight for q_0 at 3 * 3 + 1 = 10.
    for (int s = 0; s <= dim; ++s) weights[c * (dim + 1) + s] = row[c][s];
  }
  // Straight into the rows when the side's rows of u and q were found; the general combination
  // otherwise (it stops naming what is missing).
  static constexpr int kAllSources[4] = {0, 1, 2, 3};
  // The source numbers are positions in the fixed order u, q_0, q_1, q_2. The call is given dim +
  // 1 of them, so in two dimensions the entry for q_2 is not used.
  if (sideRows != nullptr && sideRows->write(key, order, components, component.data(), dim + 1,
                                             kAllSources, weights.data()))
    return;
  // The general route names each source and target explicitly. The source order has to match the
  // weight columns: u first, then the components of q.
  std::array<PhyFldCComponent, 4> sources;
  sources[0].set(e_Index, pf_conc, Val);
  for (int j = 0; j < dim; ++j) sources[1 + j].set(e_Index, pf_concFlx, Val, j);
  std::array<PhyFldCComponent, 9> targets;
  for (int c = 0; c < components; ++c) {
    if (order == 2)
      targets[c].set(e_Index, key.phyF, key.cT, c / dim, c % dim);
    else
      targets[c].set(e_Index, key.phyF, key.cT, c);
  }
  values.setDValueComponentCombinations(targets.data(), components, sources.data(),
                                        weights.data(), dim + 1, e_Index);
}

}  // namespace

AdvDiffPhysics::~AdvDiffPhysics() = default;

// The dimension is at least 1 even when the coordinate facts report 0. It has no upper limit here,
// so code that fills arrays of three clamps or checks it itself.
int AdvDiffPhysics::spaceDim() const { return std::max(currentCoordinateFacts().spaceDim, 1); }

// Accepts every descriptor without touching the flag tensor.
bool AdvDiffPhysics::getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*,
                                        int, vTensor<int>&) {
  return true;
}

bool AdvDiffPhysics::getMatDBScalarPhysics(const GPDescriptor&, ptCoords&, int, int,
                                           vTensor<double>&, int, int) {
  return false;
}

// ---- coefficients ----

double AdvDiffPhysics::getRelaxationTime(const GPDescriptor&, ptCoords&, int, int) {
  // The coefficients are constants: descriptor, point and side have no influence. Callers still
  // pass the side they work on, so a coefficient that varies in space would reach them through
  // these getters.
  return kAdvDiffRelaxationTime;
}

double AdvDiffPhysics::getDiffusivity(const GPDescriptor&, ptCoords&, int, int) {
  return kAdvDiffDiffusivity;
}

double AdvDiffPhysics::getMaxAdvectionSpeed(const GPDescriptor&, ptCoords&, int, int) {
  return kAdvDiffMaxAdvectionSpeed;
}

// Upper bound of the signal speed: the diffusive wave speed sqrt(D / tau) plus the largest
// advection speed. With the built-in constants this is sqrt(1e-7 / 1) + 1.5, about 1.500316, so
// advection dominates it.
double AdvDiffPhysics::getCharacteristicSpeed(const GPDescriptor& desc, ptCoords& crds,
                                              int side) {
  const double tau = getRelaxationTime(desc, crds, side, 1);
  const double D = getDiffusivity(desc, crds, side, 1);
  return std::sqrt(D / tau) + getMaxAdvectionSpeed(desc, crds, side, 1);
}

// The option is handed on in the place of the side. The coefficient getters above ignore the side,
// so with them every option gives the same speed.
double AdvDiffPhysics::getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) {
  return getCharacteristicSpeed(desc, crds, option);
}

// ---- integration orders ----

void AdvDiffPhysics::getInteriorFields_Assembly(PhyAlphaBeta& target) {
  // The orders are merged into target through the parent element, so peParent has to be set before
  // any integration order is asked for. visitInteriorPoints uses this same method to find its
  // quadrature.
  QB_CHECK(peParent != nullptr, "integration orders of a physics without its element\n");
  peParent->mergeAlphaBeta(target, maxPhysicsOrder, 2, 1);
}

void AdvDiffPhysics::getInteriorFields_PostSol(PhyAlphaBeta& target) {
  getInteriorFields_Assembly(target);
}

void AdvDiffPhysics::getFacetFields_Assembly(PhyAlphaBeta& target) {
  QB_CHECK(peParent != nullptr, "integration orders of a physics without its element\n");
  peParent->mergeAlphaBeta(target, maxPhysicsOrder, 2, 2);
}

void AdvDiffPhysics::getFacetFields_PostSol(PhyAlphaBeta& target) {
  getFacetFields_Assembly(target);
}

// The list is cleared first, so earlier entries do not survive. The order is conc, then concFlx,
// and the return value is the length of the list.
int AdvDiffPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.push_back(kConc);
  fields.push_back(kFlux);
  return 2;
}

bool AdvDiffPhysics::Compute_SecondaryPhysics(const std::vector<PhyFldC>&, int,
                                              const GPDescriptor& desc, ptCoords& crds, int side,
                                              PhyFldCKeyedMap<vTensor<double>>& values,
                                              int spaceDim, const VECTOR& space, double time) {
  // The polynomial solution fields are the run's exact solution: the sample-point prints and the
  // time slice compare with them, and an answer without values would stop those callers.
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // With any load type other than 1 there is no exact solution: values stays as it came and the
  // answer is still true.
  if (sub.descData.genLoadT != 1) return true;
  if (!sub.descData.polySolnFld)
    QB_FATAL("polynomial solution fields requested but not configured\n");
  // Source flag 0 asks for the fields alone, without the manufactured sources. The dimension is
  // limited to 3, which is as far as the point kernels go.
  evalAdvDiffPolySolution(*sub.descData.polySolnFld, side, values, 0,
                          getDiffusivity(desc, crds, side, 1), getRelaxationTime(desc, crds, side, 1),
                          std::min(spaceDim, 3), space, time);
  return true;
}

// ---- velocity and fluxes ----

void AdvDiffPhysics::Compute_Val_Vel(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                     int e_Index, ValDValReq, int rT) {
  // The velocity is written to the Cartesian values whatever the request says. It is the same at
  // every point, with components 0 and 1 set and a third one left at 0; in one dimension only
  // component 0 exists.
  const int dim = spaceDim();
  vTensor<double>& v = zeroVectorAt(fldVals.cVal, kVel, e_Index, dim);
  const double c = advDiffVelocityComponent();
  for (int i = 0; i < dim && i < 2; ++i) v(i) = c;
  // The velocity is data: its value alone reaches the local frame.
  if (rT != 0) fldVals.copyCart2Rotated(pf_Vel, Src, e_Index, flagsOf(ValDValReq{true, false}),
                                        false);
}

bool AdvDiffPhysics::computeFluxes(const GPDescriptor& desc, ptCoords& crds,
                                   PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                   int e_Index, int rT, ValDValReq req) {
  // Both fields are evaluated from the basis before any flux is formed, because each flux of
  // concFlx combines u and q. Each field gets the caller's request, so rows exist whenever flux
  // rows will be wanted.
  for (const phyF f : {pf_conc, pf_concFlx})
    for (PhyTensorField& field : tensorFld)
      if (field.pFld == f)
        field.ComputeValueIntegrand(crds, fldVals, basisShapes, e_Index, req, rT);
  return computeFluxesFromValues(desc, crds, fldVals, basisShapes, e_Index, rT, req);
}

// Second half of computeFluxes, for callers whose conc and concFlx are already stored at e_Index,
// such as the initial condition. Nothing is evaluated from the basis here; readState stops the run
// when one of the two fields is missing.
bool AdvDiffPhysics::computeFluxesFromValues(const GPDescriptor& desc, ptCoords& crds,
                                             PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                             int e_Index, int rT, ValDValReq req) {
  // The velocity has to come first: it is read back below from the frame chosen by rT.
  Compute_Val_Vel(crds, fldVals, basisShapes, e_Index, req, rT);
  const double tau = getRelaxationTime(desc, crds, e_Index, 1);
  const double D = getDiffusivity(desc, crds, e_Index, 1);
  const int dim = std::min(spaceDim(), 3);
  PhyElementFields& values = frameOfRT(fldVals, rT);
  double u = 0.0, q[3] = {0.0, 0.0, 0.0}, v[3] = {0.0, 0.0, 0.0};
  readState(values, e_Index, dim, u, q);
  // The time flux of conc is u itself, so value and rows are transferred under the new key instead
  // of going through storeFlux.
  fldVals.Transfer_FldsC_Base_TargetSingle(kConc, PhyFldC(pf_conc, TFlux), e_Index, e_Index,
                                           flagsOf(req), rT == 1 ? 1 : 0);
  const vTensor<double>& vel = values.getFieldValue(kVel, e_Index);
  for (int i = 0; i < dim && i < vel.numComponents(); ++i) v[i] = vel[i];
  AdvDiffFluxes f;
  advDiffFluxes(u, q, v, tau, D, dim, f);
  CLSideRows rows;
  // The direct row writer is used only when derivatives are wanted and the rows of both conc and
  // concFlx could be bound. Otherwise the null pointer sends storeFlux to its general combination.
  CLSideRows* sideRows =
      req.derivative && rows.bind(values, e_Index, kConc, kFlux, dim) ? &rows : nullptr;
  storeFlux(values, PhyFldC(pf_conc, XFlux), e_Index, dim, 1, f.concX, f.concXRow, req, sideRows);
  storeFlux(values, PhyFldC(pf_concFlx, TFlux), e_Index, dim, 1, f.fluxT, f.fluxTRow, req,
            sideRows);
  storeFlux(values, PhyFldC(pf_concFlx, XFlux), e_Index, dim, 2, f.fluxX, f.fluxXRow, req,
            sideRows);
  // For rT 2 the fluxes were formed in the Cartesian frame and all four are now copied to the
  // rotated one, with rows if requested. For rT 1 they were formed there directly, and for rT 0 no
  // rotated copy is made.
  if (rT == 2) {
    const FlagPair request = flagsOf(req);
    fldVals.copyCart2Rotated(pf_concFlx, XFlux, e_Index, request, false);
    fldVals.copyCart2Rotated(pf_concFlx, TFlux, e_Index, request, false);
    fldVals.copyCart2Rotated(pf_conc, XFlux, e_Index, request, false);
    fldVals.copyCart2Rotated(pf_conc, TFlux, e_Index, request, false);
  }
  return true;
}

// Same work as Compute_CLFieldValues, with the descriptor taken from the field record instead of
// an argument.
bool AdvDiffPhysics::preStarHook(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 intStage intS) {
  const ValDValReq req = getStageFlags(static_cast<int>(intS));
  return computeFluxes(fldVals.desc, crds, fldVals, basisShapes, e_Index, rT, req);
}

bool AdvDiffPhysics::Compute_CLFieldValues(const GPDescriptor& desc, ptCoords& crds,
                                           PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                           int e_Index, int rT, intStage intS) {
  const ValDValReq req = getStageFlags(static_cast<int>(intS));
  return computeFluxes(desc, crds, fldVals, basisShapes, e_Index, rT, req);
}

bool AdvDiffPhysics::Compute_CLFluxDivergence(const GPDescriptor&, ptCoords& crds,
                                              PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                              int e_Index, int rT, intStage intS) {
  return preStarHook2(crds, fldVals, basisShapes, e_Index, rT, intS);
}

bool AdvDiffPhysics::preStarHook2(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, int rT,
                                  intStage intS) {
  const ValDValReq req = getStageFlags(static_cast<int>(intS));
  // Values and derivatives at the side are prepared before the stage is checked. Past the checks
  // below, the method runs only in the post-solution stage, for values without rows, at the
  // interior index -1.
  computeTensorFieldValuesAtSide(crds, fldVals, basisShapes, e_Index, rT, req);
  computeTensorFieldDerivativesAtSide(crds, fldVals, basisShapes, e_Index, rT, req);
  if (intS != intSPostSol) QB_FATAL("THis function is meant for post solution stage only now");
  if (req.derivative)
    QB_FATAL("DFlux can be used for Post Processing only now, shape computation not implemented "
             "now.");
  if (e_Index != -1) {
    std::cerr << "e_Index " << e_Index << "\n";
    QB_FATAL("DFlux should be called for only interior of element computations now.");
  }
  const GPDescriptor& desc = fldVals.desc;
  const double tau = getRelaxationTime(desc, crds, -1, 1);
  const double D = getDiffusivity(desc, crds, -1, 1);
  // Both the time rate and the space gradient of each field are needed: the rates give the time
  // part of the balance and the gradients give the divergences.
  for (const phyF f : {pf_conc, pf_concFlx})
    for (PhyTensorField& field : tensorFld)
      if (field.pFld == f) {
        field.ComputeDerivativeIntegrand(DT, crds, fldVals, basisShapes, -1, req, rT);
        field.ComputeDerivativeIntegrand(DX, crds, fldVals, basisShapes, -1, req, rT);
      }
  const int dim = std::min(spaceDim(), 3);
  PhyElementFields& values = frameOfRT(fldVals, rT);
  // As conc is its own time flux, the rate of that flux is du/dt and is simply transferred.
  fldVals.Transfer_FldsC_Base_TargetSingle(PhyFldC(pf_conc, DT), PhyFldC(pf_conc, TFluxDT), -1,
                                           -1, flagsOf(req), rT == 1 ? 1 : 0);
  vTensor<double>* gradU = nullptr;
  vTensor<double>* gradQ = nullptr;
  vTensor<double>* rateQ = nullptr;
  vTensor<double>* vel = nullptr;
  if (!values.findFieldValue(PhyFldC(pf_conc, DX), -1, gradU) ||
      gradU->numComponents() < dim ||
      !values.findFieldValue(PhyFldC(pf_concFlx, DX), -1, gradQ) ||
      gradQ->numComponents() < dim * dim ||
      !values.findFieldValue(PhyFldC(pf_concFlx, DT), -1, rateQ) ||
      rateQ->numComponents() < dim)
    QB_FATAL("the flux divergence needs the gradients of conc and concFlx and the rate of "
             "concFlx at the interior\n");
  // The velocity is computed only when it is missing or too short. Compute_Val_Vel also fills the
  // rotated frame when rT is not 0, so the second lookup finds it in either frame.
  if (!values.findFieldValue(kVel, -1, vel) || vel->numComponents() < dim) {
    Compute_Val_Vel(crds, fldVals, basisShapes, -1, req, rT);
    values.findFieldValue(kVel, -1, vel);
  }
  double divergence = 0.0;
  // div(v u + q) reduces to v . grad u + div q because the velocity is constant. With gradQ =
  // diag(1, 2), gradU = (3, 0) and v = (1, 1) the result is (1 + 3) + (2 + 0) = 6.
  for (int i = 0; i < dim; ++i) divergence += (*gradQ)(i, i) + (*gradU)(i) * (*vel)(i);
  values.getFieldValue(PhyFldC(pf_conc, XFluxDiv), -1).setScalar(divergence);
  vTensor<double>& rate = zeroVectorAt(values, PhyFldC(pf_concFlx, TFluxDT), -1, dim);
  // tau is constant, so d(tau q)/dt is tau times the rate of q.
  for (int i = 0; i < dim; ++i) rate(i) = tau * (*rateQ)(i);
  vTensor<double>& div = zeroVectorAt(values, PhyFldC(pf_concFlx, XFluxDiv), -1, dim);
  for (int i = 0; i < dim; ++i) {
    // Row i of div(tau q (x) v + D u I): the diffusive part contributes D du/dx_i, and the
    // constant velocity leaves tau v_j dq_i/dx_j. In gradQ the first index is the component of q
    // and the second the direction of the derivative.
    double sum = D * (*gradU)(i);
    for (int j = 0; j < dim; ++j) sum += (*gradQ)(i, j) * tau * (*vel)(j);
    div(i) = sum;
  }
  return true;
}

// ---- initial, boundary and source values ----

bool AdvDiffPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                     const std::vector<PhyFldC>&, ptCoords& crds,
                                                     PhyFieldVals& fldVals, CellBasisValues&,
                                                     intStage) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const GPDescriptor& desc = fldVals.desc;
  const int dim = std::min(spaceDim(), 3);
  // The initial state belongs to side 1, where Compute_InitialConditionPost and the inflow terms
  // read it. It is set to zero first, so every kind other than 1 leaves a zero state.
  fldVals.cVal.getFieldValue(kConc, 1).setScalar(0.0);
  vTensor<double>& q = zeroVectorAt(fldVals.cVal, kFlux, 1, dim);
  const flagData<double>* entry = nullptr;
  const int kind = sub.descData.getFlagDataType3(desc, entry);
  if (kind == 0) return false;
  // Kind 0 has already returned, so this answers true for every kind other than 1, with the zero
  // state in place. Kinds 0 and 1 both answer false.
  if (kind != 1) return kind != 0;
  if (!sub.descData.polySolnFld)
    QB_FATAL("polynomial solution fields requested but not configured\n");
  // Kept per thread, so the storage is reused from point to point.
  thread_local VECTOR space;
  thread_local std::map<PhyFldC, vTensor<double>> poly;
  crds.update();  // the point's coordinates are computed on demand
  const double t = crds.XC.getSpaceAndTime(space);
  evalAdvDiffPolySolution(*sub.descData.polySolnFld, 1, poly, 0,
                          getDiffusivity(desc, crds, 1, 1), getRelaxationTime(desc, crds, 1, 1),
                          dim, space, t);
  fldVals.cVal.getFieldValue(kConc, 1)() = poly[kConc][0];
  const vTensor<double>& polyQ = poly[kFlux];
  // Stops at the shorter of the two lengths; components the polynomial does not supply keep the
  // zero written above.
  for (int i = 0; i < dim && i < polyQ.numComponents(); ++i) q(i) = polyQ(i);
  return false;
}

// Requires conc and concFlx at side 1, so it has to follow Compute_InitialConditionPhysics. Only
// values are formed, in the Cartesian frame: initial data does not depend on the unknowns and has
// no rows.
void AdvDiffPhysics::Compute_InitialConditionPost(const std::vector<double>&,
                                                  const std::vector<PhyFldC>&, ptCoords& crds,
                                                  PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, intStage) {
  // The initial values are given at side 1; there are no basis values to evaluate there.
  computeFluxesFromValues(fldVals.desc, crds, fldVals, basisShapes, 1, 0,
                          ValDValReq{true, false});
}

void AdvDiffPhysics::Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor&,
                                      ptCoords& crds, const std::vector<PhyFldC>&,
                                      std::map<PhyFldC, vTensor<double>>& values,
                                      std::map<PhyFldC, vTensor<int>>& flags, int, bool, int,
                                      const std::vector<double>&) {
  const int n = std::min(spaceDim(), 3);
  // A facet without flags counts as kind 0, which advDiffBoundaryValues treats like any kind other
  // than 3, 4 and 5: u = 1 is prescribed together with q = 0.
  const int kind = facetDesc.flags.empty() ? 0 : facetDesc.getFlag();
  const bool prescribed = advDiffBoundaryValues(kind, n, values, flags);
  AdvDiffTimeFluxBoundary record;
  record.values = &values;
  record.flags = &flags;
  record.n = n;
  record.concFlag = prescribed;
  // The time flux of concFlx needs no second pass: where q is prescribed, advDiffBoundaryValues
  // has already written tau q = 0 and flagged it. Only the time flux of conc remains, and only if
  // u was prescribed.
  record.fluxFlag = false;
  record.tau = getRelaxationTime(facetDesc, crds, 0, kind);
  setTimeFluxBoundaryValues(record);
}

// The record is passed by value, but its pointers refer to the caller's maps, so the time-flux
// entries end up there.
void AdvDiffPhysics::setTimeFluxBoundaryValues(AdvDiffTimeFluxBoundary record) {
  advDiffTimeFluxBoundaryValues(record);
}

int AdvDiffPhysics::hasPolySolnFldAt(const GPDescriptor& desc) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // Without the polynomial load the answer is 1 for every descriptor. With it the descriptor must
  // be listed in bc_localCrd: an unlisted one stops the run, and a listed one gives its stored
  // entry as 0 or 1.
  if (sub.descData.genLoadT != 1) return 1;
  if (!sub.descData.polySolnFld)
    QB_FATAL("polynomial solution fields requested but not configured\n");
  const auto& local = sub.descData.polySolnFld->bc_localCrd;
  const auto it = local.find(desc);
  if (it == local.end())
    QB_FATAL("(desc == phyConf->subConf[subConfigIndex]->descData.polySolnFld->localCoordinate."
             "end())!\n");
  return it->second ? 1 : 0;
}

bool AdvDiffPhysics::Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues&, int e_Index, ValDValReq, int,
                                               intStage) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const GPDescriptor& desc = fldVals.desc;
  const flagData<double>* entry = nullptr;
  const int kind = sub.descData.getFlagDataType5(desc, entry);
  // Kind 0 means no manufactured source, kind 1 takes it from the polynomial solution, and any
  // other kind is rejected as an input error.
  if (kind == 0) {
    fldVals.cVal.getFieldValue(PhyFldC(pf_conc, Src), e_Index).setScalar(0.0);
    // No manufactured part: the relaxation term added next is the whole concFlx source, also
    // when the source of this point is asked for again.
    zeroVectorAt(fldVals.cVal, PhyFldC(pf_concFlx, Src), e_Index, std::min(spaceDim(), 3));
    return true;
  }
  if (kind != 1) {
    std::cout << "\nWrong PROBLEM_NUM in " << __FILE__ << ", line #" << __LINE__ << "\n"
              << std::flush;
    QB_INPUT_ERROR("Wrong PROBLEM_NUM " + std::to_string(kind));
  }
  if (!sub.descData.polySolnFld)
    QB_FATAL("polynomial solution fields requested but not configured\n");
  const int n = std::min(spaceDim(), 3);
  thread_local VECTOR space;
  thread_local std::map<PhyFldC, vTensor<double>> poly;
  crds.update();  // the point's coordinates are computed on demand
  const double t = crds.XC.getSpaceAndTime(space);
  // A non-zero source flag adds the manufactured sources to poly. Their concFlx part contains -q
  // of the exact solution, which balances the +q that prepareSourceTerm adds. With an exact q_0 of
  // 0.3 and a computed one of 0.32, those two terms leave 0.02.
  evalAdvDiffPolySolution(*sub.descData.polySolnFld, e_Index, poly, 2,
                          getDiffusivity(desc, crds, e_Index, 1),
                          getRelaxationTime(desc, crds, e_Index, 1), n, space, t);
  fldVals.cVal.getFieldValue(PhyFldC(pf_conc, Src), e_Index)
      .setScalar(poly[PhyFldC(pf_conc, Src)][0]);
  // The entry is zeroed and refilled, so asking again for the same point replaces the source,
  // including any relaxation term added to it, instead of accumulating.
  vTensor<double>& sq = zeroVectorAt(fldVals.cVal, PhyFldC(pf_concFlx, Src), e_Index, n);
  const vTensor<double>& polySq = poly[PhyFldC(pf_concFlx, Src)];
  for (int i = 0; i < n; ++i) sq(i) = polySq(i);
  return true;
}

void AdvDiffPhysics::prepareSourceTerm(ptCoords&, PhyFieldVals& fldVals, int e_Index) {
  PhyElementFields& values = fldVals.cVal;
  const int dim = std::min(spaceDim(), 3);
  vTensor<double>* q = nullptr;
  // Relies on concFlx having been evaluated at this side. Each call adds q to what the source
  // entry holds, so Compute_SourceTermPhysics has to reset the entry before this runs again for
  // the same point.
  if (!values.findFieldValue(kFlux, e_Index, q) || q->numComponents() < dim)
    QB_FATAL("the relaxation source needs concFlx at side " + std::to_string(e_Index) + "\n");
  const PhyFldC key(pf_concFlx, Src);
  // The manufactured source written before (source kind 1) stays: the relaxation term adds to it.
  double manufactured[3] = {0.0, 0.0, 0.0};
  // The old source is copied out first because zeroVectorAt below clears this very entry. An entry
  // of another shape is not taken over and counts as zero.
  vTensor<double>* before = nullptr;
  if (values.findFieldValue(key, e_Index, before) && before->getOrder() == 1 &&
      before->numComponents() == dim)
    for (int i = 0; i < dim; ++i) manufactured[i] = (*before)(i);
  // q is copied out as well, before the store is changed by the write to the source entry.
  double qv[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < dim; ++i) qv[i] = (*q)(i);
  vTensor<double>& source = zeroVectorAt(values, key, e_Index, dim);
  for (int i = 0; i < dim; ++i) source(i) = manufactured[i] + qv[i];
  FlagPair withRows;
  withRows.set(false, true);
  // When the store has no rows for concFlx at this side, the value alone is the result.
  if (!values.ComputedValDVal(kFlux, e_Index, withRows, true)) return;
  std::array<PhyFldCComponent, 3> targets, sources;
  std::array<double, 9> weights{};
  for (int i = 0; i < dim; ++i) {
    targets[i].set(e_Index, pf_concFlx, Src, i);
    sources[i].set(e_Index, pf_concFlx, Val, i);
    // Identity weights: the source component i depends on q_i with factor 1 and on no other
    // component. The manufactured part is given data and adds nothing to the rows.
    weights[i * dim + i] = 1.0;
  }
  values.setDValueComponentCombinations(targets.data(), dim, sources.data(), weights.data(), dim,
                                        e_Index);
}

// ---- inflow bookkeeping ----

bool AdvDiffPhysics::addTerms_Assembly_inflowT(double w, int e_Index, ptCoords& crds,
                                               CellBasisValues& basisShapes,
                                               const FacetCrdFlags& crdFlags,
                                               PhyFieldVals& fldVals) {
  // The base class assembles its inflow terms first and its result is returned unchanged; the code
  // after it only measures the inflow.
  const bool result =
      PhyPhysics::addTerms_Assembly_inflowT(w, e_Index, crds, basisShapes, crdFlags, fldVals);
  QB_CHECK(fldVals.gProp != nullptr && !fldVals.gProp->facet_dForms.empty(),
           "the inflow flux of a point without its facet normal\n");
  const PhyFacetForm& form = fldVals.gProp->facet_dForms.front();
  thread_local VECTOR sdx;
  form.getSdxSpace(sdx);
  // Side 1 is the inflow side, so its conc fluxes must have been computed before this call.
  const vTensor<double>& tFlux = fldVals.cVal.getFieldValue(PhyFldC(pf_conc, TFlux), 1);
  const vTensor<double>& xFlux = fldVals.cVal.getFieldValue(PhyFldC(pf_conc, XFlux), 1);
  QB_CHECK(!tFlux.isEmpty() && !xFlux.isEmpty(),
           "the inflow flux needs the conc fluxes of the inflow side\n");
  // Flux of conc through a facet in space-time: the time part of the facet form times u, plus the
  // spatial part times v u + q.
  double normalFlux = form.getSdxTime() * tFlux[0];
  const int n = std::min<int>(xFlux.numComponents(), static_cast<int>(sdx.size()));
  // sdx is indexed from its own lower bound, while the flux components start at 0.
  for (int i = 0; i < n; ++i) normalFlux += sdx(sdx.lbound(0) + i) * xFlux[i];
  // The absolute value is taken per point so that contributions of opposite sign do not cancel:
  // 0.2 and -0.2 add 0.4, not 0.
  m_absInflowFlux += std::fabs(w * normalFlux);
  return result;
}

bool AdvDiffPhysics::addTerms_Assembly_boundaryT(double w, int e_Index, ptCoords& crds,
                                                 CellBasisValues& basisShapes,
                                                 const FacetCrdFlags& crdFlags,
                                                 PhyFieldVals& fldVals) {
  const bool result =
      PhyPhysics::addTerms_Assembly_boundaryT(w, e_Index, crds, basisShapes, crdFlags, fldVals);
  // The star flux has to exist before this point. In the rotated frame component 0 is the normal
  // one, and Compute_StarFluxes leaves the tangential components at zero, so star[0] carries the
  // whole spatial flux.
  const vTensor<double>& star = fldVals.rVal.getFieldValue(PhyFldC(pf_conc, XFluxStar), 0);
  QB_CHECK(!star.isEmpty(), "the boundary flux needs the conc star flux of side 0\n");
  m_absInflowFlux += std::fabs(w * star[0]);
  return result;
}

// ---- star values ----

bool AdvDiffPhysics::Compute_RiemannStarValuesRotated(
    ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes, int e_Index, int,
    intStage, const FacetCrdFlags& crdFlags, ValDValReq, bool& onBothSides,
    std::vector<PhyFldC>& producedA, std::vector<PhyFldC>&) {
  // One star state is computed from a single set of coefficients, so away from the boundary both
  // sides must have equal descriptors. If they differ the run stops in either branch; only the
  // message depends on the orientation of the facet. The comparison is skipped when a side has no
  // descriptor.
  if (fldVals.cellT.ct != boundaryT) {
    const GPDescriptor* a = sideDescriptor(crds, 0);
    const GPDescriptor* b = sideDescriptor(crds, 1);
    if (a != nullptr && b != nullptr && !(*a == *b)) {
      if (crdFlags.isTimeNegligible())
        QB_FATAL("Distinct Riemann values on both sides of interface not implemented yet\n");
      QB_FATAL("a material interface with distinct material properties on two sides is not "
               "vertical\n");
    }
  }
  // The star values are stored at side 0 only, and this tells the caller that they stand for both
  // sides. The four keys listed next are the ones Compute_StarFluxes writes.
  onBothSides = false;
  producedA.emplace_back(pf_conc, TFluxStar);
  producedA.emplace_back(pf_conc, XFluxStar);
  producedA.emplace_back(pf_concFlx, TFluxStar);
  producedA.emplace_back(pf_concFlx, XFluxStar);
  Compute_StarFluxes(crds, fldVals, basisShapes, e_Index, crdFlags);
  return true;
}

void AdvDiffPhysics::Compute_StarFluxes(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues&,
                                        int, const FacetCrdFlags&) {
  // The coefficients come from side 0, or from the point's own descriptor when that side has none.
  const GPDescriptor* own = sideDescriptor(crds, 0);
  const GPDescriptor& desc = own != nullptr ? *own : fldVals.desc;
  const double tau = getRelaxationTime(desc, crds, 0, 1);
  const double D = getDiffusivity(desc, crds, 0, 1);
  const int dim = spaceDim();
  if (dim == 1) QB_FATAL("not yet implemented ");
  QB_CHECK(dim <= 3, "advection-diffusion star values asked in dimension " +
                         std::to_string(dim) + "\n");
  QB_CHECK(fldVals.gProp != nullptr && !fldVals.gProp->facet_dForms.empty(),
           "the star values of a point without its facet normal\n");
  // nt and s are the time and normal space parts of the facet form. Their ratio, compared with the
  // characteristic speeds, decides which side each characteristic comes from.
  const double nt = fldVals.gProp->facet_dForms.front().getSdxTime();
  const double s = fldVals.gProp->getSdxn(0);
  PhyElementFields& values = fldVals.rVal;
  double u0 = 0.0, u1 = 0.0, q0[3] = {0.0, 0.0, 0.0}, q1[3] = {0.0, 0.0, 0.0};
  // Both states are read from the rotated values, where axis 0 is the facet normal. They must
  // already be there for sides 0 and 1.
  readState(values, 0, dim, u0, q0);
  readState(values, 1, dim, u1, q1);
  vTensor<double>* vel = nullptr;
  if (!values.findFieldValue(kVel, 0, vel) || vel->isEmpty())
    QB_FATAL("the star values need the advection velocity of side 0\n");
  // Normal component of the velocity. Side 0 serves for both sides, since the velocity is uniform.
  const double vn = (*vel)[0];
  AdvDiffStar star;
  // With tau = 1 and D = 1e-7, A is about 3.16e-4. On a facet with nt = 0 and s = 1, vn = 1 gives
  // 0 < 1 - A, so k = 0 and the star state is that of side 0. With vn = -1 all three speeds are
  // negative and k = dim + 1, so everything comes from side 1.
  advDiffStarState(u0, q0, u1, q1, vn, tau, D, nt, s, dim, star);

  values.getFieldValue(PhyFldC(pf_conc, TFluxStar), 0).setScalar(star.W[0]);
  vTensor<double>& cx = zeroVectorAt(values, PhyFldC(pf_conc, XFluxStar), 0, dim);
  // Only the flux along the normal is known from the star state; the tangential components stay at
  // zero.
  cx(0) = star.F[0];
  vTensor<double>& ft = zeroVectorAt(values, PhyFldC(pf_concFlx, TFluxStar), 0, dim);
  // W holds tau q, not q, from index 1 on, which is exactly the time flux of concFlx.
  for (int i = 0; i < dim; ++i) ft(i) = star.W[i + 1];
  {
    const PhyFldC key(pf_concFlx, XFluxStar);
    vTensor<double>& kept = values.atIndex(0).eVals->reuse(key);
    if (kept.sharesStorage()) kept.clear();
    vTensor<double>& fx = values.getFieldValue(key, 0);
    if (fx.isEmpty() || fx.getOrder() != 2 || fx.tensorType != tenFULL ||
        fx.numComponents() != dim * dim)
      fx.setOrderDimType(2, dim, tenFULL);
    fx.setValue(0.0);
    // Column 0 is the normal direction, so entry (i, 0) is the flux of tau q_i through the facet.
    // The other columns stay at zero.
    for (int i = 0; i < dim; ++i) fx(i, 0) = star.F[i + 1];
  }

  // Unknowns per side: u and the dim components of q.
  const int m = dim + 1;
  std::array<PhyFldCComponent, 8> sources;
  for (int side = 0; side < 2; ++side) {
    // The sources follow the column order of G and H: u and q of side 0, then the same for side 1.
    // In two dimensions m = 3, and q_1 of side 1 sits at 3 + 1 + 1 = 5.
    sources[side * m].set(side, pf_conc, Val);
    for (int i = 0; i < dim; ++i) sources[side * m + 1 + i].set(side, pf_concFlx, Val, i);
  }
  // Rows 0 .. d of G (time fluxes) then of H (normal space fluxes).
  std::array<PhyFldCComponent, 8> targets;
  // Largest case, in three dimensions: 8 targets times 8 sources.
  std::array<double, 64> weights{};
  targets[0].set(0, pf_conc, TFluxStar);
  // Only the normal components of the space fluxes get rows; the tangential ones are constant
  // zeros.
  targets[m].set(0, pf_conc, XFluxStar, 0);
  for (int i = 0; i < dim; ++i) {
    targets[1 + i].set(0, pf_concFlx, TFluxStar, i);
    targets[m + 1 + i].set(0, pf_concFlx, XFluxStar, i, 0);
  }
  for (int a = 0; a < m; ++a)
    for (int c = 0; c < 2 * m; ++c) {
      // G fills the first m rows of weights and H the next m, each 2 m wide. In two dimensions, a
      // = 1 and c = 4 go to 1 * 6 + 4 = 10 for G and (3 + 1) * 6 + 4 = 28 for H.
      weights[a * 2 * m + c] = star.G[a][c];
      weights[(m + a) * 2 * m + c] = star.H[a][c];
    }
  // The star values at side 0 depend on the unknowns of both sides, so this needs the combination
  // across sides and not the one-sided form used for the fluxes.
  values.setDValueComponentCombinationsAcrossSides(targets.data(), 2 * m, sources.data(),
                                                   weights.data(), 2 * m, 0);
}

// ---- positivity support ----

int AdvDiffPhysics::visitInteriorPoints(bool withRows, bool withFlux,
                                        InteriorPointVisitor visitor, void* context) {
  // Walks the interior quadrature points and hands each one to the visitor until it answers false.
  // The return value still counts the points of all interior cells, so it does not depend on where
  // the visitor stopped. Without an element there are none.
  if (peParent == nullptr) return 0;
  PhyElementBase& element = *peParent;
  PhyTensorField* concField = nullptr;
  PhyTensorField* fluxField = nullptr;
  for (PhyTensorField& field : tensorFld) {
    if (field.pFld == pf_conc && concField == nullptr) concField = &field;
    if (field.pFld == pf_concFlx && fluxField == nullptr) fluxField = &field;
  }
  QB_CHECK(concField != nullptr, "the positivity check needs the conc field\n");
  // The quadrature of the interior Assembly terms.
  PhyAlphaBeta order;
  // Using the assembly quadrature means that positivity is examined at the points where the
  // interior terms are integrated.
  getInteriorFields_Assembly(order);
  // Without an alpha order 1 is used, and without a beta entry for key 0 the alpha order is used
  // for both.
  const int a = order.alphaB.empty() ? 1 : order.alphaB.front();
  const int b = order.beta.count(0) ? order.beta.at(0) : a;
  const int dim = std::min(spaceDim(), 3);
  thread_local std::vector<std::vector<ptCoords>> points;
  thread_local std::vector<int> counts;
  thread_local CellBasisValues basis;
  thread_local VECTOR row;
  // One holder for all points: emptied at each point so that nothing of the last one is reused.
  PhyFieldVals fv(&element, element.phyDesc);
  int total = 0;
  bool visiting = true;
  for (int c = 0; c < element.numInteriorCellsBase; ++c) {
    total += element.getInteriorIntCellQuadPoints(points, counts, c, a, b);
    // The points of this cell are already counted; after a stop the remaining cells are only
    // counted, not evaluated.
    if (!visiting) continue;
    for (std::vector<ptCoords>& cellPoints : points)
      for (ptCoords& pt : cellPoints) {
        if (!visiting) break;
        fv.cVal.init(0, 0, true);
        // The basis record belongs to the previous point until it is reset.
        basis.reset();
        ValDValReq req{true, withRows};
        concField->evaluateAtFacetPoints(pt, fv, basis, -1, req, 0);
        InteriorPointValue value;
        value.u = fv.cVal.getFieldValue(kConc, -1)[0];
        if (withRows) {
          const gVector& g = fv.cVal.getFieldDValue(kConc, -1, -1).tensor[0];
          value.firstDof = g.isEmpty() ? 0 : g.start();
          value.basisSize = g.size();
          // The buffer only grows, so basisSize, not the length of the buffer, tells how many
          // entries belong to this point.
          if (row.extent(0) < g.size()) row.resize(g.size());
          // The row has its own start index. It is shifted to start at 0 here, and firstDof keeps
          // the offset to the unknowns.
          for (int i = 0; i < g.size(); ++i) row(i) = g(g.start() + i);
          // Points into the per-thread buffer, which the next point overwrites, so a visitor has
          // to copy what it wants to keep.
          value.basisRow = row.data();
        }
        if (withFlux && fluxField != nullptr) {
          fluxField->evaluateAtFacetPoints(pt, fv, basis, -1, ValDValReq{true, false}, 0);
          const vTensor<double>& q = fv.cVal.getFieldValue(kFlux, -1);
          for (int j = 0; j < dim && j < q.numComponents(); ++j) value.q[j] = q[j];
        }
        // A false answer ends the evaluation for all later points and cells.
        visiting = visitor(context, value);
      }
  }
  return total;
}

// Adds the collected inflow to the running total and, when given, to the patch's own entry. The
// accumulator itself is not cleared here. The point count is reset, so no constraints are
// registered until advDiffHook1 has counted again.
void AdvDiffPhysics::advDiffHook0(double& total, void* first, void*) {
  total += m_absInflowFlux;
  if (first != nullptr) {
    Eigen::VectorXd& scalar = *static_cast<Eigen::VectorXd*>(first);
    QB_CHECK(scalar.size() >= 1, "the patch's inflow measure has no entry\n");
    scalar(0) += m_absInflowFlux;
  }
  pointCounter_ = 0;
}

void AdvDiffPhysics::advDiffHook1(void* first, void* second, double value) {
  QB_CHECK(first != nullptr && second != nullptr,
           "the positivity check needs the point count and the flag\n");
  int& count = *static_cast<int*>(first);
  int& flag = *static_cast<int*>(second);
  // Reset before the early return, so a physics below the threshold registers no constraints
  // later.
  pointCounter_ = 0;
  // The cutoff amounts to value < 5e-18. A value of 1e-18 gives 1e-10 and returns with count and
  // flag unchanged; 1e-17 gives 1e-9 and the points are checked.
  if (value * 1e8 < 5e-10) return;
  // The visitor is a lambda without captures, so its state travels through the context pointer.
  struct Context {
    int* flag;
  } context{&flag};
  pointCounter_ = visitInteriorPoints(
      false, false,
      [](void* c, const InteriorPointValue& p) {
        int& f = *static_cast<Context*>(c)->flag;
        // A flag already cleared elsewhere stops the visits at the first point, yet the full point
        // count is still returned.
        if (f == 0) return false;
        // Written as a negated comparison so that NaN clears the flag too. A small undershoot is
        // tolerated: -1e-10 passes, -1e-9 does not.
        if (!(p.u > -5e-10)) f = 0;
        return f != 0;
      },
      &context);
  // All interior points count, including those after the first violation, because each of them
  // becomes a constraint.
  count += pointCounter_;
}

// Registers one constraint per point counted by the last advDiffHook1, which therefore has to run
// first. advDiffHook4 later fills exactly that many columns.
void AdvDiffPhysics::advDiffHook3(PhyConstraintRegistry& record) {
  record.numConstraints += pointCounter_;
}

void AdvDiffPhysics::advDiffHook4(void* first, void* second, void* third, void* fourth) {
  QB_CHECK(first != nullptr && second != nullptr && third != nullptr && fourth != nullptr,
           "the constraint evaluation needs V, u, G and the counter\n");
  // Only the points this physics registered get columns: a physics whose patch measure was below
  // the threshold registered none, and writing its points would overwrite the columns of the
  // next physics or run past the registered constraints.
  const int registered = pointCounter_;
  if (registered == 0) return;
  // start is the first column of this physics, read from the shared counter; point is the running
  // number within its own block.
  struct Context {
    Eigen::MatrixXd* V;
    Eigen::VectorXd* u;
    Eigen::MatrixXd* G;
    int start;
    int point;
    int registered;
    int dim;
  } context{static_cast<Eigen::MatrixXd*>(first),
            static_cast<Eigen::VectorXd*>(second),
            static_cast<Eigen::MatrixXd*>(third),
            *static_cast<int*>(fourth),
            0,
            registered,
            std::min(spaceDim(), 3)};
  // Visits the points in the same order of cells and quadrature points as advDiffHook1, now with
  // basis rows and flux. Column k of V gets the basis row of conc, u its value and G the
  // components of concFlx.
  visitInteriorPoints(
      true, true,
      [](void* c, const InteriorPointValue& p) {
        Context& x = *static_cast<Context*>(c);
        const int k = x.start + x.point;
        QB_CHECK(k < x.u->size() && k < x.V->cols() && k < x.G->cols(),
                 "more positivity points than registered constraints\n");
        // Only the rows from firstDof on that belong to this basis are written; the rest of the
        // column keeps what the caller put there.
        for (int i = 0; i < p.basisSize; ++i) {
          QB_CHECK(p.firstDof + i >= 0 && p.firstDof + i < x.V->rows(),
                   "a basis row reaches past the patch's unknowns\n");
          (*x.V)(p.firstDof + i, k) = p.basisRow[i];
        }
        (*x.u)(k) = p.u;
        // Limited by the rows of G as well as by the dimension, so a G with fewer rows receives
        // only the leading components.
        for (int j = 0; j < x.dim && j < x.G->rows(); ++j) (*x.G)(j, k) = p.q[j];
        ++x.point;
        // Ends the visits once the registered number of columns is filled. The shared counter is
        // then moved on by that number, so the next physics starts right behind this block.
        return x.point < x.registered;
      },
      &context);
  *static_cast<int*>(fourth) += registered;
}

}  // namespace qb
