/*
 * Evaluates heat conduction with temperature T and heat flux q as the two unknown fields: material
 * parameters, time and space fluxes, wave speed, and exact, boundary, initial and source data. A
 * flux call reads T and q at one side of the element, gets C, tau and the inverse conductivity
 * from the material, lets a kernel fill a ThermalFlux, and stores its values and derivative rows
 * back into the element's fields. The data operations look first at the reference solution of the
 * sub-configuration chosen by subConfigIndex, and only then at load numbers from the flag data or
 * the caller. Scratch tensors are thread-local, so their contents last only until the next call on
 * the same thread.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/physubconfigmatdb.h"
#include "config/scalarfunctionsdg.h"
#include "physics/cl/clphysics.h"
#include "physics/cl/clsiderows.h"
#include "physics/cl/clsubconfig.h"
#include "physics/cl/thermalauxfunctions.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {
// These numbers travel as plain int keys through getMatDBScalar to writeThermalParameter, so a
// value changed here has to be changed in whatever interprets the key as well.
constexpr int kCapacity = 0;
constexpr int kRelaxation = 1;
constexpr int kConductivityTensor = 2;
constexpr int kInverseConductivity = 3;
constexpr int kConductivity = 4;
}  // namespace

ThermalPhysics::~ThermalPhysics() = default;

double ThermalPhysics::getPointParameter(ptCoords&, int) { QB_FATAL("Not implemented yet \n"); }

bool ThermalPhysics::getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*,
                                        int, vTensor<int>&) {
  QB_FATAL("Not yet implementted THERMAL \n");
}

bool ThermalPhysics::Compute_RiemannStarValues(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                               int, intStage, const FacetCrdFlags&, ValDValReq,
                                               bool&, std::vector<PhyFldC>&,
                                               std::vector<PhyFldC>&) {
  QB_FATAL("this function is NOT YET DEBUGGED\n");
}

void ThermalPhysics::Compute_CLTerm(PhyTensorField&, ptCoords&, PhyFieldVals&, CellBasisValues&,
                                    int, ValDValReq) {
  QB_FATAL("NOT YET DEBUGGED\n");
}

// Clears the list first, so the returned 2 is also its size; callGetFieldList appends instead.
int ThermalPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.emplace_back(pf_T, Val);
  fields.emplace_back(pf_q, Val);
  return 2;
}

// Appends T and q for Val, then DT, then DX, without clearing. The result is the size of the whole
// list: an empty list gives 6, a list that already held 2 keys gives 8.
int ThermalPhysics::callGetFieldList(std::vector<PhyFldC>& fields) {
  for (const compT c : {Val, DT, DX}) {
    fields.emplace_back(pf_T, c);
    fields.emplace_back(pf_q, c);
  }
  return static_cast<int>(fields.size());
}

// Kept at 1 or more, so that q and the dim by dim conductivity have at least one component even
// when the space dimension is 0.
int ThermalPhysics::fluxDimension() const {
  return std::max(currentCoordinateFacts().spaceDim, 1);
}

// Tries three sources in turn: the reference solution's coefficients, the material entry of the
// descriptor, and last a scalar conductivity looked up elsewhere. It either writes target and
// returns true or stops; crds, kind, frame and extra matter only to the last source.
bool ThermalPhysics::getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind,
                                           int key, vTensor<double>& target, int frame,
                                           int extra) {
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const int dim = fluxDimension();
  // Comes before the flag data, so a reference solution overrides whatever material the descriptor
  // names. directMaterial keeps the same order and has to change together with this method.
  if (sub.phyExactRefSlnsMode == 1) {
    double C = 0.0, tau = 0.0, k = 0.0;
    sub.refSln.thermalEquationCoefficients(C, tau, k);
    writeThermalParameter(key, C, tau, k, dim, target);
    return true;
  }
  const flagData<double>* entry = nullptr;
  const int materialNumber = sub.descData.getFlagDataType1(desc, entry);
  const ThermalMaterial m = thermalMaterialOfNumber(materialNumber, entry, desc.getFlag());
  // This one flag decides for C, tau and k together: when it is false, nothing from m is used.
  if (m.capacityKnown) {
    writeThermalParameter(key, m.C, m.tau, m.k, dim, target);
    return true;
  }
  // Only the conductivity tensors can be formed, from the scalar conductivity given elsewhere.
  if (key != kConductivityTensor && key != kInverseConductivity)
    QB_FATAL("material property cannot be computed\n");
  vTensor<double> k;
  // Asks the general look-up again, now with the scalar key. Should that lead back here with the
  // capacity still unknown, the key test above stops it, so the recursion cannot repeat.
  if (!getMatDBScalar(desc, crds, kind, kConductivity, k, frame, extra) || k.isEmpty())
    QB_FATAL("material property cannot be computed\n");
  // The zeros fill the places of C and tau; only the two tensor keys get this far, and they are
  // formed from k alone.
  writeThermalParameter(key, 0.0, 0.0, k[0], dim, target);
  return true;
}

// Reads component 0 of whatever the look-up returns and stops when it finds nothing, so callers
// never need to test the result. The number is returned by value, which lets the next call
// overwrite the shared tensor.
double ThermalPhysics::scalarParameter(const GPDescriptor& desc, ptCoords& crds, int index) {
  // Kept between calls: a point reads its parameters without allocating.
  thread_local vTensor<double> value;
  if (!getMatDBScalar(desc, crds, 0, index, value, 0, 0) || value.isEmpty())
    QB_FATAL("no thermal material parameter " + std::to_string(index) + " at the point\n");
  return value[0];
}

// First asks for the tensor itself; if that look-up gives nothing, builds it from the scalar
// conductivity, with index choosing K or its inverse.
void ThermalPhysics::matrixParameter(const GPDescriptor& desc, ptCoords& crds, int index,
                                     vTensor<double>& M) {
  // Callers pass thread-local tensors that still hold the matrix of the previous point. Without
  // the clear, the emptiness test below could take that old matrix for an answer.
  M.clear();
  if (getMatDBScalar(desc, crds, 0, index, M, 0, 0) && !M.isEmpty()) return;
  const double k = scalarParameter(desc, crds, kConductivity);
  writeThermalParameter(index, 0.0, 0.0, k, fluxDimension(), M);
}

double ThermalPhysics::getHeatCapacity(const GPDescriptor& desc, ptCoords& crds) {
  return scalarParameter(desc, crds, kCapacity);
}

double ThermalPhysics::getRelaxationTime(const GPDescriptor& desc, ptCoords& crds) {
  return scalarParameter(desc, crds, kRelaxation);
}

void ThermalPhysics::getConductivity(const GPDescriptor& desc, ptCoords& crds,
                                     vTensor<double>& K) {
  matrixParameter(desc, crds, kConductivityTensor, K);
}

void ThermalPhysics::getInverseConductivity(const GPDescriptor& desc, ptCoords& crds,
                                            vTensor<double>& Kinv) {
  matrixParameter(desc, crds, kInverseConductivity, Kinv);
}

// Shortcut around the general look-up: on true, C, tau and k are filled and describe an isotropic
// material. On false, all three are left as they came in and the caller must use the getters,
// which do the full look-up.
bool ThermalPhysics::directMaterial(const GPDescriptor& desc, double& C, double& tau, double& k) {
  // The conditions under which getMatDBScalar asks getMatDBScalarPhysics and hands its tensor on
  // unrotated.
  if (phyConf != nullptr && subConfigIndex >= 0 &&
      subConfigIndex < static_cast<int>(phyConf->subConfig4MatDB.size())) {
    const PhySubConfig4MatDB* holder =
        phyConf->subConfig4MatDB[static_cast<std::size_t>(subConfigIndex)];
    // A material database at this sub-configuration may supply the parameters, so the shortcut is
    // refused and the general look-up decides.
    if (holder != nullptr && holder->matPtDatabase) return false;
  }
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // Either condition lets the general look-up give something other than the plain scalars, so the
  // shortcut is refused here too, even ahead of the reference solution.
  if (sub.descData.definesData(desc, fdk_matData) || getIntegerHookB(desc) != 0) return false;
  if (sub.phyExactRefSlnsMode == 1) {
    sub.refSln.thermalEquationCoefficients(C, tau, k);
    return true;
  }
  const flagData<double>* entry = nullptr;
  const int materialNumber = sub.descData.getFlagDataType1(desc, entry);
  const ThermalMaterial m = thermalMaterialOfNumber(materialNumber, entry, desc.getFlag());
  if (!m.capacityKnown) return false;
  C = m.C;
  tau = m.tau;
  k = m.k;
  return true;
}

void ThermalPhysics::Compute_TemperatureTimeFlux(const GPDescriptor& desc, ptCoords& crds,
                                                 double T, bool rows, ThermalFlux& out) {
  thermalTemperatureTimeFlux(getHeatCapacity(desc, crds), T, fluxDimension(), rows, out);
}

void ThermalPhysics::Compute_HeatFluxTimeFlux(const GPDescriptor& desc, ptCoords& crds,
                                              const double* q, bool rows, ThermalFlux& out) {
  heatFluxTimeFlux(desc, crds, q, fluxDimension(), rows, out);
}

// Takes dim from the caller instead of asking fluxDimension, so that the storing methods and this
// one agree on the size of q and of the result.
void ThermalPhysics::heatFluxTimeFlux(const GPDescriptor& desc, ptCoords& crds, const double* q,
                                      int dim, bool rows, ThermalFlux& out) {
  // Must come before the copy below, because m has room for 3 by 3 entries only.
  if (dim > 3) QB_FATAL("heat-conduction flux asked in dimension " + std::to_string(dim) + "\n");
  thread_local vTensor<double> Kinv;
  getInverseConductivity(desc, crds, Kinv);
  // Checked before Kinv(i, j) is read: dimension 2 needs exactly 4 components, so a matrix made
  // for another dimension stops here instead of being indexed wrongly.
  if (Kinv.numComponents() != dim * dim)
    QB_FATAL("inverse conductivity of " + std::to_string(Kinv.numComponents()) +
             " components in dimension " + std::to_string(dim) + "\n");
  double m[9];
  // Packs the matrix row by row for the kernel; in dimension 2, Kinv(1, 0) goes to m[2].
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) m[i * dim + j] = Kinv(i, j);
  thermalHeatFluxTimeFlux(getRelaxationTime(desc, crds), m, q, dim, rows, out);
}

void ThermalPhysics::Compute_TemperatureSpatialFlux(const double* q, bool rows,
                                                    ThermalFlux& out) {
  thermalTemperatureSpatialFlux(q, fluxDimension(), rows, out);
}

void ThermalPhysics::Compute_HeatFluxSpatialFlux(double T, bool rows, ThermalFlux& out) {
  thermalHeatFluxSpatialFlux(T, fluxDimension(), rows, out);
}

namespace {

// T and the dim components of q at side e_Index.
void readThermalState(PhyElementFields& values, int e_Index, int dim, double& T, double q[3]) {
  // Keeps the writes to q inside its three entries. Dimension 0 is refused as well, so later code
  // can rely on 1 to 3.
  if (dim < 1 || dim > 3)
    QB_FATAL("heat-conduction flux asked in dimension " + std::to_string(dim) + "\n");
  vTensor<double>* t = nullptr;
  vTensor<double>* v = nullptr;
  // The order of the tests matters: t and v are dereferenced only after their own look-up has
  // succeeded. A q with more than dim components is accepted and its first dim are used.
  if (!values.findFieldValue(PhyFldC(pf_T, Val), e_Index, t) || t->isEmpty() ||
      !values.findFieldValue(PhyFldC(pf_q, Val), e_Index, v) || v->numComponents() < dim)
    QB_FATAL("the heat-conduction fluxes need T and q at side " + std::to_string(e_Index) + "\n");
  T = (*t)[0];
  for (int i = 0; i < dim; ++i) q[i] = (*v)[i];
}

// The flux f into key at side e_Index: a scalar (order 0), a vector (order 1) or a full matrix
// (order 2) of f.dim. With the derivative request, each component whose row is not zero becomes
// the combination of the rows of T and of the components of q on the same side that f's row
// gives; sources that no row uses are left out, so their rows need not exist.
void storeThermalFlux(PhyElementFields& values, const PhyFldC& key, int e_Index,
                      const ThermalFlux& f, int order, ValDValReq req, CLSideRows* sideRows) {
  const int dim = f.dim;
  // A derivative-only request still needs an entry of the right shape for key, so one is made if
  // missing, but its value is not filled here. If the entry exists, its value is left alone.
  if (req.value || !values.hasValue(key, e_Index)) {
    // A value shared with another entry by an earlier transfer must not be written through.
    vTensor<double>& kept = values.atIndex(e_Index).eVals->reuse(key);
    if (kept.sharesStorage()) kept.clear();
    vTensor<double>& out = kept;  // the entry of key, held now
    // The order is compared along with the component count because the count alone can mislead: in
    // dimension 1 a scalar, a vector and a matrix all have one component.
    bool reshape = out.isEmpty() || out.getOrder() != order || out.tensorType != tenFULL ||
                   out.numComponents() != f.components;
    if (reshape) out.setOrderDimType(order, order == 0 ? 1 : dim, tenFULL);
    if (req.value) {
      if (order == 2) {
        // f.value is laid out row by row. Writing through (i, j) avoids relying on the tensor's
        // own storage order: in dimension 2, value[2] goes to (1, 0).
        for (int i = 0; i < dim; ++i)
          for (int j = 0; j < dim; ++j) out(i, j) = f.value[i * dim + j];
      } else {
        for (int c = 0; c < f.components; ++c) out[c] = f.value[c];
      }
    }
  }
  if (!req.derivative) return;
  // Columns of f.row follow one numbering: 0 is T and u from 1 to dim is component u - 1 of q,
  // hence room for four. If, in dimension 2, only columns 1 and 2 hold nonzero entries, column
  // becomes {1, 2} and numSources 2.
  std::array<int, 4> column{};
  int numSources = 0;
  for (int u = 0; u <= dim; ++u) {
    bool used = false;
    for (int c = 0; c < f.components; ++c) used = used || f.row[c][u] != 0.0;
    if (used) column[numSources++] = u;
  }
  // Packs the kept rows into a dense numTargets by numSources table; 36 is nine components times
  // four sources. For a matrix flux in dimension 2 whose only nonzero entries are a in column 0 of
  // rows 0 and 3, component is {0, 3} and weights {a, a}.
  std::array<int, 9> component{};
  std::array<double, 36> weights{};
  int numTargets = 0;
  for (int c = 0; c < f.components; ++c) {
    bool nonzero = false;
    // Looking at the selected columns is enough, since the others are zero for every component.
    for (int s = 0; s < numSources; ++s) nonzero = nonzero || f.row[c][column[s]] != 0.0;
    if (!nonzero) continue;
    // The stride is numSources, not dim + 1, which is how both consumers below are told to read
    // the table. numTargets must advance only after this row is written, as it is also the row's
    // index.
    for (int s = 0; s < numSources; ++s)
      weights[numTargets * numSources + s] = f.row[c][column[s]];
    component[numTargets++] = c;
  }
  // A flux that depends on neither T nor q has no combination to pass on.
  if (numTargets == 0) return;
  // Straight into the rows when the side's rows of T and q were found; the general combination
  // otherwise (it stops naming what is missing).
  if (sideRows != nullptr && sideRows->write(key, order, numTargets, component.data(), numSources,
                                             column.data(), weights.data()))
    return;
  std::array<PhyFldCComponent, 4> sources;
  // Turns the column numbers back into field components: column 0 names T, and column 2 names
  // component 1 of q.
  for (int s = 0; s < numSources; ++s) {
    if (column[s] == 0)
      sources[s].set(e_Index, pf_T, Val);
    else
      sources[s].set(e_Index, pf_q, Val, column[s] - 1);
  }
  std::array<PhyFldCComponent, 9> targets;
  for (int t = 0; t < numTargets; ++t) {
    // Component numbers count row by row, as in f.value: with dim 3, c = 5 is row 1, column 2.
    const int c = component[t];
    if (order == 2)
      targets[t].set(e_Index, key.phyF, key.cT, c / dim, c % dim);
    else if (order == 1)
      targets[t].set(e_Index, key.phyF, key.cT, c);
    else
      targets[t].set(e_Index, key.phyF, key.cT);
  }
  values.setDValueComponentCombinations(targets.data(), numTargets, sources.data(),
                                        weights.data(), numSources, e_Index);
}

}  // namespace

// Stores the time flux of T as a scalar and that of q as a vector. One ThermalFlux serves both, so
// the first result has to be stored before the second is computed.
void ThermalPhysics::storeTimeFluxes(const GPDescriptor& desc, ptCoords& crds,
                                     PhyElementFields& values, ValDValReq req, int dim,
                                     int e_Index, double T, const double* q,
                                     CLSideRows* sideRows) {
  ThermalFlux f;
  double C = 0.0, tau = 0.0, k = 0.0;
  // Decided once for both fluxes. When it is false, C comes from getHeatCapacity, and tau and the
  // inverse conductivity from heatFluxTimeFlux.
  const bool direct = directMaterial(desc, C, tau, k);
  thermalTemperatureTimeFlux(direct ? C : getHeatCapacity(desc, crds), T, dim, req.derivative, f);
  storeThermalFlux(values, PhyFldC(pf_T, TFlux), e_Index, f, 0, req, sideRows);
  if (direct) {
    // K^-1 = I / k, as the material look-up writes it.
    double m[9];
    // With k = 2 in dimension 2 this gives {0.5, 0, 0, 0.5}. There is no bound check here: dim
    // fits m because the callers run readThermalState first, which stops above 3.
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) m[i * dim + j] = i == j ? 1.0 / k : 0.0;
    thermalHeatFluxTimeFlux(tau, m, q, dim, req.derivative, f);
  } else {
    heatFluxTimeFlux(desc, crds, q, dim, req.derivative, f);
  }
  storeThermalFlux(values, PhyFldC(pf_q, TFlux), e_Index, f, 1, req, sideRows);
}

// Needs neither descriptor nor point, because no material parameter enters: the flux of T is a
// vector computed from q, and the flux of q is a matrix computed from T. As with the time fluxes,
// f is reused, so each result is stored before the next is computed.
void ThermalPhysics::storeSpaceFluxes(PhyElementFields& values, ValDValReq req, int dim,
                                      int e_Index, double T, const double* q,
                                      CLSideRows* sideRows) {
  ThermalFlux f;
  thermalTemperatureSpatialFlux(q, dim, req.derivative, f);
  storeThermalFlux(values, PhyFldC(pf_T, XFlux), e_Index, f, 1, req, sideRows);
  thermalHeatFluxSpatialFlux(T, dim, req.derivative, f);
  storeThermalFlux(values, PhyFldC(pf_q, XFlux), e_Index, f, 2, req, sideRows);
}

namespace {

// The rows of T and q at the side when the request asks for rows and they can be found there.
CLSideRows* bindThermalRows(CLSideRows& rows, PhyElementFields& values, ValDValReq req, int dim,
                            int e_Index) {
  // Without a derivative request, bind is not even tried. The returned pointer refers to the
  // caller's rows object, which must outlive the store calls; null makes storeThermalFlux use the
  // general combination.
  return req.derivative && rows.bind(values, e_Index, PhyFldC(pf_T, Val), PhyFldC(pf_q, Val), dim)
             ? &rows
             : nullptr;
}

}  // namespace

bool ThermalPhysics::computeTimeFlux(const GPDescriptor& desc, ptCoords& crds,
                                     PhyElementFields& values, ValDValReq req, int dim,
                                     int e_Index) {
  double T = 0.0, q[3] = {0.0, 0.0, 0.0};
  // Copies the numbers out before any flux entry is created, so the later steps do not hold
  // pointers to the T and q tensors.
  readThermalState(values, e_Index, dim, T, q);
  CLSideRows rows;
  storeTimeFluxes(desc, crds, values, req, dim, e_Index, T, q,
                  bindThermalRows(rows, values, req, dim, e_Index));
  return true;
}

bool ThermalPhysics::computeSpaceFlux(ptCoords&, PhyElementFields& values, ValDValReq req,
                                      int dim, int e_Index) {
  double T = 0.0, q[3] = {0.0, 0.0, 0.0};
  readThermalState(values, e_Index, dim, T, q);
  CLSideRows rows;
  storeSpaceFluxes(values, req, dim, e_Index, T, q,
                   bindThermalRows(rows, values, req, dim, e_Index));
  return true;
}

void ThermalPhysics::storeAllFluxes(const GPDescriptor& desc, ptCoords& crds,
                                    PhyElementFields& values, ValDValReq req, int dim,
                                    int e_Index) {
  // The space fluxes first, then the time fluxes, as the two operations above in that order; the
  // state and its rows are read once for both.
  double T = 0.0, q[3] = {0.0, 0.0, 0.0};
  readThermalState(values, e_Index, dim, T, q);
  CLSideRows rows;
  // One binding serves all four stores below, so rows must stay in scope until the last of them
  // returns.
  CLSideRows* sideRows = bindThermalRows(rows, values, req, dim, e_Index);
  storeSpaceFluxes(values, req, dim, e_Index, T, q, sideRows);
  storeTimeFluxes(desc, crds, values, req, dim, e_Index, T, q, sideRows);
}

// Passes k itself on the direct path and K(0, 0) on the general one; the two agree whenever K is k
// times the identity.
double ThermalPhysics::getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int) {
  double C = 0.0, tau = 0.0, k = 0.0;
  if (directMaterial(desc, C, tau, k)) return thermalWaveSpeed(C, tau, k);
  thread_local vTensor<double> K;
  getConductivity(desc, crds, K);
  return thermalWaveSpeed(getHeatCapacity(desc, crds), getRelaxationTime(desc, crds), K(0, 0));
}

}  // namespace qb

namespace qb {

// Returns 1 or 0. With a reference solution the answer is whether that uses local coordinates;
// without a polynomial load it is 1; otherwise it is the flag stored for this descriptor in
// bc_localCrd.
int ThermalPhysics::hasPolySolnFldAt(const GPDescriptor& desc) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (sub.phyExactRefSlnsMode == 1) return sub.refSln.isLocalCoordinate() ? 1 : 0;
  if (sub.descData.genLoadT != 1) return 1;
  if (!sub.descData.polySolnFld)
    QB_FATAL("polynomial solution fields requested but not configured\n");
  const auto& local = sub.descData.polySolnFld->bc_localCrd;
  // A descriptor missing from the map is an error and stops; it is not treated as 0.
  const auto it = local.find(desc);
  if (it == local.end())
    QB_FATAL("(desc == phyConf->subConf[subConfigIndex]->descData.polySolnFld->localCoordinate."
             "end())!\n");
  return it->second ? 1 : 0;
}

// Gives the exact T and q at a point from the first source that applies: the reference solution,
// the polynomial fields when genLoadT is 1, or the generated load when loadTypeNumber is 11. Any
// other setting stops.
bool ThermalPhysics::Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                              const GPDescriptor& desc, ptCoords& crds, int side,
                                              PhyFldCKeyedMap<vTensor<double>>& values,
                                              int spaceDim, const VECTOR& space, double time) {
  // Error terms list T and q under the exact component type: the exact values go there, beside
  // the computed values the same map holds, which must stay untouched. A list that names neither
  // field asks for the values themselves.
  const int listed = std::min(count, static_cast<int>(fields.size()));
  bool keyed = false;
  // A single T or q key with a component type other than Val is enough to switch to the keyed
  // path.
  for (int i = 0; i < listed; ++i) {
    const PhyFldC& key = fields[static_cast<std::size_t>(i)];
    if ((key.phyF == pf_T || key.phyF == pf_q) && key.cT != Val) keyed = true;
  }
  if (keyed) {
    thread_local PhyFldCKeyedMap<vTensor<double>> scratch;
    scratch.clear();
    // The empty list leaves keyed false in the inner call, so the recursion is one level deep.
    // That call writes under Val, which is why it is given scratch and not the caller's map.
    if (!Compute_SecondaryPhysics({}, 0, desc, crds, side, scratch, spaceDim, space, time))
      return false;
    for (int i = 0; i < listed; ++i) {
      const PhyFldC& key = fields[static_cast<std::size_t>(i)];
      if (key.phyF == pf_T || key.phyF == pf_q) values[key] = scratch[PhyFldC(key.phyF, Val)];
    }
    return true;
  }
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  vTensor<double>& T = values[PhyFldC(pf_T, Val)];
  vTensor<double>& q = values[PhyFldC(pf_q, Val)];
  if (sub.phyExactRefSlnsMode == 1) {
    thread_local std::vector<double> x, refQ;
    // Reads spaceDim numbers without looking at the size of space, so the caller must supply at
    // least that many.
    x.assign(space.data(), space.data() + spaceDim);
    double refT = 0.0;
    sub.refSln.thermalSolutionValue(x, time, refT, refQ);
    T.setScalar(refT);
    if (q.isEmpty() || q.getOrder() != 1 || q.numComponents() != spaceDim)
      q.setOrderDimType(1, spaceDim, tenFULL);
    // Pads a short answer with zeros: spaceDim 3 and a refQ of one entry give q = (refQ[0], 0, 0).
    for (int i = 0; i < spaceDim; ++i)
      q(i) = i < static_cast<int>(refQ.size()) ? refQ[static_cast<std::size_t>(i)] : 0.0;
    return true;
  }
  if (sub.descData.genLoadT == 1) {
    if (!sub.descData.polySolnFld)
      QB_FATAL("polynomial solution fields requested but not configured\n");
    thread_local vTensor<double> K;
    getConductivity(desc, crds, K);
    // Takes the whole map and not the T and q references above, so the polynomial evaluation
    // addresses its results by key.
    thermalPolySolution(*sub.descData.polySolnFld, values, 2, getHeatCapacity(desc, crds),
                        getRelaxationTime(desc, crds), K, spaceDim, space, time);
    return true;
  }
  if (sub.descData.loadTypeNumber != 11)
    QB_FATAL("invalid phyConf->subConf[subConfigIndex]->descData.genLoadT!\n");
  double generatedT = 0.0, heatSource = 0.0;
  // q is written straight into the map entry. The heat source comes with the same evaluation and
  // is dropped here; Compute_SourceTermPhysics is where it is used.
  thermalGeneratedLoad(desc, spaceDim, space, time, q, generatedT, heatSource);
  T.setScalar(generatedT);
  return true;
}

// The generated solution varies along the first coordinate only: it is evaluated at x(0) and t and
// yields T, one flux component and the matching heat source. Exact values, boundary values,
// initial state and source term all come through here, which keeps them consistent with each
// other.
void ThermalPhysics::thermalGeneratedLoad(const GPDescriptor& desc, int dim, const VECTOR& x,
                                          double t, vTensor<double>& q, double& T,
                                          double& heatSource) {
  // The load terms belong to CLSubConfig, so any other kind of sub-configuration stops at the
  // check below.
  auto* own = dynamic_cast<CLSubConfig*>(&subConfigOfPhysics(subConfigIndex));
  QB_CHECK(own != nullptr, "the thermal physics needs a conservation-law sub-configuration\n");
  int ax = 0;
  const std::vector<ThermalLoadMonomial>& terms = own->generatedLoadTerms(ax);
  // The material is read from sub-configuration 0, while the load terms come from subConfigIndex.
  // The descriptor's flag must therefore have material data in number 0, whichever
  // sub-configuration is active.
  const PhySubConfig& source = subConfigOfPhysics(0);
  const FlagDataEntry* material = PhyDescriptorData::findFlagData(
      source.descData.tensorFldDataSet.group, fdk_matData, desc.getFlag());
  if (material == nullptr)
    QB_FATAL("the generated thermal load needs flag data of kind 1 with flag " +
             std::to_string(desc.getFlag()) + "\n");
  QB_CHECK(dim >= 1 && x.size() >= 1, "the generated thermal load needs a space coordinate\n");
  // Entries 0, 1 and 4 are passed directly from the flag data, without going through
  // getMatDBScalar.
  const ThermalGeneratedValues v = thermalGeneratedLoadValues(
      terms, material->getData(0), material->getData(1), material->getData(4), ax, x(0), t);
  T = v.T;
  heatSource = v.heatSource;
  if (q.isEmpty() || q.getOrder() != 1 || q.numComponents() != dim)
    q.setOrderDimType(1, dim, tenFULL);
  // Callers reuse q between points, so the components beyond the first must be reset: in dimension
  // 3 with q0 = 5 the result is (5, 0, 0).
  q.setValue(0.0);
  q(0) = v.q0;
}

}  // namespace qb

namespace qb {

namespace {

// Writes the value and its flag under the same key in both maps, replacing what was there. The
// flag tensor is reshaped only if it is not already a scalar.
void prescribeScalar(std::map<PhyFldC, vTensor<double>>& values,
                     std::map<PhyFldC, vTensor<int>>& flags, const PhyFldC& key, double value,
                     int flag) {
  values[key].setScalar(value);
  vTensor<int>& f = flags[key];
  if (f.isEmpty() || f.getOrder() != 0) f.setOrderDimType(0, 1, tenFULL);
  f.setValue(flag);
}

// As for the scalar, but with one flag per component, all set to the same number. The components
// array must hold at least dim entries.
void prescribeVector(std::map<PhyFldC, vTensor<double>>& values,
                     std::map<PhyFldC, vTensor<int>>& flags, const PhyFldC& key,
                     const double* components, int dim, int flag) {
  vTensor<double>& v = values[key];
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != dim)
    v.setOrderDimType(1, dim, tenFULL);
  for (int i = 0; i < dim; ++i) v(i) = components[i];
  vTensor<int>& f = flags[key];
  if (f.isEmpty() || f.getOrder() != 1 || f.numComponents() != dim)
    f.setOrderDimType(1, dim, tenFULL);
  f.setValue(flag);
}

// Loads 10 and 12: boundary values driven by the cell's initial-condition data (number n and
// its property 0, v_0) and by the facet's boundary entry.
void initialDataBoundaryValues(const PhySubConfig& sub, const GPDescriptor& facetDesc,
                               const GPDescriptor& elementDesc, ptCoords& crds,
                               std::map<PhyFldC, vTensor<double>>& values,
                               std::map<PhyFldC, vTensor<int>>& flags, int load) {
  const int dim = std::max(currentCoordinateFacts().spaceDim, 1);
  const int f = facetDesc.getFlag();
  const PhyFldC keyT(pf_T, Val), keyQ(pf_q, Val);
  const FlagDataEntry* initial = nullptr;
  // The number n and v0 come from the cell's descriptor, while the flag f and the boundary entry
  // come from the facet's. Without an initial entry v0 is 0.
  const int n = sub.descData.getFlagDataType3(elementDesc, initial);
  const double v0 = initial != nullptr ? initial->getData(0) : 0.0;
  // The facet's boundary entry as a function of the point, from its keys at `offset`.
  auto boundaryFunction = [&](int offset) {
    const FlagDataEntry* entry = nullptr;
    sub.descData.getFlagDataType4(facetDesc, entry);
    if (entry == nullptr)
      QB_FATAL("thermal boundary load " + std::to_string(load) + " on flag " +
               std::to_string(f) + " needs the boundary entry of that flag\n");
    return ScalarFunctionSDG(entry, offset, offset).evaluate(&crds);
  };
  const double zeros[3] = {0.0, 0.0, 0.0};
  // In the plane the facet flag picks the field: 9 prescribes q = 0, 7 prescribes q from the
  // boundary function, and every other flag prescribes T, with flag 5 adding q = 0.
  if (dim == 2) {
    if (f == 9) {
      prescribeVector(values, flags, keyQ, zeros, 2, 1);
    } else if (f == 7) {
      // The function value enters with a minus sign in the first component: a value of 3 gives q =
      // (-3, 0).
      const double q[2] = {-boundaryFunction(0), 0.0};
      prescribeVector(values, flags, keyQ, q, 2, 1);
    } else {
      // Chooses between flags 2 and 1 for T. With n = 10 and f = 3, T is v0 plus the boundary
      // function and its flag is 1; with n = 9 and f = 3, T is v0 alone and its flag is 2. Facet 5
      // gets flag 2 in both cases.
      const bool second = n == 10 ? f == 5 : (f == 3 || f == 4 || f == 5);
      double T = v0;
      if (n == 10 && (f == 3 || f == 4)) T += boundaryFunction(10);
      prescribeScalar(values, flags, keyT, T, second ? 2 : 1);
      if (f == 5) prescribeVector(values, flags, keyQ, zeros, 2, 2);
    }
    return;
  }
  if (dim == 1) {
    if (f > 8) {
      console() << "indx\t" << f << "\n";
      QB_FATAL("invalid indx\n");
    }
    // Facet 5 takes both T = v0 and q = 0, facet 3 takes T alone, and the remaining flags up to 8
    // prescribe nothing.
    if (f == 3 || f == 5) prescribeScalar(values, flags, keyT, v0, 1);
    if (f == 5) prescribeVector(values, flags, keyQ, zeros, 1, 1);
  }
  // Three dimensions: these loads prescribe nothing.
}

}  // namespace

// Writes only what the chosen load prescribes; keys it does not prescribe are not touched in
// either map. The reference solution is asked first, then icbcNumber selects the generated,
// initial-data or polynomial load, and every other number goes to the test loads at the end. The
// facet descriptor gives the boundary flag, the element descriptor the material.
void ThermalPhysics::Compute_BCValues(const GPDescriptor& facetDesc,
                                      const GPDescriptor& elementDesc, ptCoords& crds,
                                      const std::vector<PhyFldC>& fieldKeys,
                                      std::map<PhyFldC, vTensor<double>>& values,
                                      std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                                      bool exactAtDescriptor, int, const std::vector<double>&) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // Capped at 3 because prescribeVector reads dim entries from zeros, which has three.
  const int dim = std::min(fluxDimension(), 3);
  const PhyFldC keyT(pf_T, Val), keyQ(pf_q, Val);
  const double zeros[3] = {0.0, 0.0, 0.0};
  thread_local VECTOR space;
  crds.update();  // the point's coordinates are computed on demand
  const double t = crds.XC.getSpaceAndTime(space);
  const int f = facetDesc.getFlag();
  if (sub.phyExactRefSlnsMode == 1) {
    // The damped family answers no solid boundary data (providesBC) but has thermal ones, T = 0:
    // without them the boundary would take no data at all.
    if (!sub.refSln.providesBC() && !sub.refSln.pdeNonElliptic) return;
    thread_local std::vector<double> x;
    x.assign(space.data(), space.data() + std::min<int>(dim, static_cast<int>(space.size())));
    double value = 0.0, second = 0.0;
    bool valuePrescribed = false, allPrescribed = false;
    sub.refSln.thermalBCValues(f, x, t, value, valuePrescribed, allPrescribed, second);
    // The reference solution's boundary answer carries no heat-flux vector: a prescribed q is 0.
    if (allPrescribed) {
      // When everything is prescribed, T is taken from second and value is not read; with only the
      // value prescribed it is the other way round.
      prescribeScalar(values, flags, keyT, second, 1);
      prescribeVector(values, flags, keyQ, zeros, dim, 1);
    } else if (valuePrescribed) {
      prescribeScalar(values, flags, keyT, value, 1);
    } else {
      prescribeVector(values, flags, keyQ, zeros, dim, 1);
    }
    return;
  }
  if (icbcNumber == 11) {
    thread_local vTensor<double> q;
    double T = 0.0, heatSource = 0.0;
    thermalGeneratedLoad(elementDesc, dim, space, t, q, T, heatSource);
    // Only T is prescribed for this load; the q and heat source computed alongside are dropped.
    prescribeScalar(values, flags, keyT, T, 1);
    return;
  }
  if (icbcNumber == 10 || icbcNumber == 12) {
    initialDataBoundaryValues(sub, facetDesc, elementDesc, crds, values, flags, icbcNumber);
    return;
  }
  if (icbcNumber == 1) {
    if (!sub.descData.polySolnFld)
      QB_FATAL("polynomial solution fields requested but not configured\n");
    thread_local vTensor<double> K;
    getConductivity(elementDesc, crds, K);
    // The facet frame is not known here: values asked for in it stop in the kernel.
    thermalPolyBoundaryValues(facetDesc, fieldKeys, values, flags, exactAtDescriptor ? 1 : 0,
                              nullptr, *sub.descData.polySolnFld,
                              getHeatCapacity(elementDesc, crds),
                              getRelaxationTime(elementDesc, crds), K, dim, space, t);
    return;
  }
  // Without a configuration the ramp time is 0.
  const double rampTime = phyConf != nullptr ? phyConf->rampTime : 0.0;
  ThermalBoundaryValues bc;
  thermalTestBoundaryValues(icbcNumber, f, space.data(), static_cast<int>(space.size()), t,
                            rampTime, bc);
  // Each field is stored only if the test load marked it, so a load and flag that mark neither
  // leave both maps as they were.
  if (bc.prescribeT) prescribeScalar(values, flags, keyT, bc.T, bc.flagT);
  if (bc.prescribeQ) prescribeVector(values, flags, keyQ, bc.q, dim, bc.flagQ);
}

}  // namespace qb

namespace qb {

// Fills T and q at index 1 of the cell values and returns true in every case that does not stop.
// Both start at zero, so each case below needs to set only what differs from that.
bool ThermalPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                     const std::vector<PhyFldC>&, ptCoords& crds,
                                                     PhyFieldVals& fldVals, CellBasisValues&,
                                                     intStage) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const GPDescriptor& desc = fldVals.desc;
  const int dim = fluxDimension();
  vTensor<double>& T = fldVals.cVal.getFieldValue(PhyFldC(pf_T, Val), 1);
  vTensor<double>& q = fldVals.cVal.getFieldValue(PhyFldC(pf_q, Val), 1);
  T.setScalar(0.0);
  if (q.isEmpty() || q.getOrder() != 1 || q.numComponents() != dim)
    q.setOrderDimType(1, dim, tenFULL);
  q.setValue(0.0);
  thread_local VECTOR space;
  crds.update();  // the point's coordinates are computed on demand
  const double t = crds.XC.getSpaceAndTime(space);
  if (sub.phyExactRefSlnsMode == 1) {
    // A reference solution without initial data leaves the zero state set above.
    if (!sub.refSln.providesIC()) return true;
    thread_local std::vector<double> x, refQ;
    x.assign(space.data(), space.data() + std::min<int>(dim, static_cast<int>(space.size())));
    double refT = 0.0;
    sub.refSln.thermalICValue(x, t, refT, refQ);
    T() = refT;
    // Copies no more than the shorter of the two lengths; components that refQ lacks keep their
    // zero.
    for (int i = 0; i < dim && i < static_cast<int>(refQ.size()); ++i)
      q(i) = refQ[static_cast<std::size_t>(i)];
    return true;
  }
  const flagData<double>* entry = nullptr;
  const int number = sub.descData.getFlagDataType3(desc, entry);
  switch (number) {
    // A uniform state: T is 2 and every component of q is 1.
    case 0:
      T() = 2.0;
      q.setValue(1.0);
      break;
    case 1: {
      if (!sub.descData.polySolnFld)
        QB_FATAL("polynomial solution fields requested but not configured\n");
      thread_local vTensor<double> K;
      thread_local std::map<PhyFldC, vTensor<double>> poly;
      getConductivity(desc, crds, K);
      // Evaluates into a map of its own, because the polynomial code writes by field key while the
      // targets here are entries of cVal; the results are then copied over.
      thermalPolySolution(*sub.descData.polySolnFld, poly, 1, getHeatCapacity(desc, crds),
                          getRelaxationTime(desc, crds), K, dim, space, t);
      T() = poly[PhyFldC(pf_T, Val)]();
      const vTensor<double>& polyQ = poly[PhyFldC(pf_q, Val)];
      for (int i = 0; i < dim; ++i) q(i) = polyQ(i);
      break;
    }
    // T is property 0 of the initial entry, or 0 without one, and q stays zero.
    // initialDataBoundaryValues takes its v0 from the same property, so cell and facet start from
    // the same temperature.
    case 9:
    case 10:
    case 12:
      T() = entry != nullptr ? entry->getData(0) : 0.0;
      break;
    case 11: {
      double generatedT = 0.0, heatSource = 0.0;
      // q already has dim components, so the generated load writes into the field entry in place.
      thermalGeneratedLoad(desc, dim, space, t, q, generatedT, heatSource);
      T() = generatedT;
      break;
    }
    default: break;  // 3 and every other number: zero T and q
  }
  return true;
}

}  // namespace qb

namespace qb {

// Writes the scalar source for T. The result is false for a reference solution, for loads 10 and
// 12 in two dimensions or in one dimension with a flag other than 1, and for numbers not listed.
bool ThermalPhysics::Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues&, int e_Index, ValDValReq, int,
                                               intStage intS) {
  // Recorded before any return, so the member holds the stage of the latest call whichever case
  // runs.
  sourceStage_ = intS;
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const GPDescriptor& desc = fldVals.desc;
  const int dim = fluxDimension();
  vTensor<double>& source = fldVals.cVal.getFieldValue(PhyFldC(pf_T, Src), e_Index);
  // Zeroes the entry only when it has to be created or reshaped. A case that returns without
  // assigning source leaves an existing value in place.
  if (source.isEmpty() || source.getOrder() != 0) source.setScalar(0.0);
  thread_local VECTOR space;
  crds.update();  // the point's coordinates are computed on demand
  const double t = crds.XC.getSpaceAndTime(space);
  if (sub.phyExactRefSlnsMode == 1) {
    if (sub.refSln.providesSource())
      QB_FATAL("the function is flawed at the moment as source is a vector but source term is "
               "scala, should be an easy fix\n");
    source() = 0.0;
    return false;
  }
  const flagData<double>* entry = nullptr;
  const int number = sub.descData.getFlagDataType5(desc, entry);
  switch (number) {
    case 0: source() = 0.0; return true;
    case 1: {
      if (!sub.descData.polySolnFld)
        QB_FATAL("polynomial solution fields requested but not configured\n");
      thread_local vTensor<double> K;
      thread_local std::map<PhyFldC, vTensor<double>> poly;
      getConductivity(desc, crds, K);
      // Mode 2 is passed here, against 1 for the initial condition, and the entry read back is Src
      // instead of Val.
      thermalPolySolution(*sub.descData.polySolnFld, poly, 2, getHeatCapacity(desc, crds),
                          getRelaxationTime(desc, crds), K, dim, space, t);
      source() = poly[PhyFldC(pf_T, Src)]();
      return true;
    }
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: return true;
    // Only cells with flag 2 are heated, at a constant 0.01; all others get zero.
    case 9: source() = desc.getFlag() == 2 ? 0.01 : 0.0; return true;
    case 10:
    case 12:
      if (dim == 2) return false;
      if (dim >= 3) return true;
      // Dimension is 1 from here on, since fluxDimension never gives less and the larger ones have
      // returned. The stop below does not come back, so control cannot run on into case 11.
      if (desc.getFlag() != 1) return false;
      QB_FATAL("thermal source " + std::to_string(number) +
               " in one dimension is not available in this build\n");
    case 11: {
      thread_local vTensor<double> q;
      double generatedT = 0.0, heatSource = 0.0;
      thermalGeneratedLoad(desc, dim, space, t, q, generatedT, heatSource);
      // The source is stored with the opposite sign: a generated heat source of 3 is stored as -3.
      source() = -heatSource;
      return true;
    }
    default: return false;
  }
}

}  // namespace qb
