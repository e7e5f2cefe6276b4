// Heat conduction on facets: the star values of a facet point (upwind side or exact two-state
// solution, material interfaces on vertical facets), the boundary fluxes formed from prescribed
// values, and the boundary-state helpers.
#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/physubconfig.h"
#include "functions/startupglobals.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/cl/clsiderows.h"
#include "physics/cl/thermalauxfunctions.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// Entry i here and entry i of kStarKeys name the same flux. The upwind branch passes both lists in
// this order, and writeSideStars picks entries by number (0 and 1 for T, 2 and 3 for q), so a
// change of order has to be made in both arrays and in those indices.
const PhyFldC kFluxKeys[4] = {PhyFldC(pf_T, TFlux), PhyFldC(pf_T, XFlux), PhyFldC(pf_q, TFlux),
                              PhyFldC(pf_q, XFlux)};
const PhyFldC kStarKeys[4] = {PhyFldC(pf_T, TFluxStar), PhyFldC(pf_T, XFluxStar),
                              PhyFldC(pf_q, TFluxStar), PhyFldC(pf_q, XFluxStar)};

// The value of key at side, present or stopping.
const vTensor<double>& sideValue(PhyElementFields& f, const PhyFldC& key, int side,
                                 const char* what) {
  vTensor<double>* v = nullptr;
  // An entry that exists but is empty counts as missing too, so a caller may index component 0 of
  // the result without a further test.
  if (!f.findFieldValue(key, side, v) || v == nullptr || v->isEmpty())
    QB_FATAL(std::string("the thermal star values need ") + what + " on side " +
             std::to_string(side) + "\n");
  return *v;
}

// A value entry of key at side that is not seen through another entry.
vTensor<double>& ownValue(PhyElementFields& f, const PhyFldC& key, int side) {
  vTensor<double>& kept = f.atIndex(side).eVals->reuse(key);
  // Writing through storage shared with another entry would change that entry as well, so the
  // shared tensor is dropped first. Callers therefore shape the result before they write
  // components, with setScalar or shapeAs.
  if (kept.sharesStorage()) kept.clear();
  return kept;  // the entry of key, held now
}

// A full tensor of the order and dimension, reshaped only when it has another shape.
void shapeAs(vTensor<double>& v, int order, int dim) {
  // Made for orders 1 and 2: any order other than 1 is expected to hold dim * dim components, so
  // order 2 in two dimensions needs 4. A tensor that already fits keeps its old numbers, which is
  // why callers clear it with setValue(0.0) afterwards.
  if (v.isEmpty() || v.getOrder() != order || v.tensorType != tenFULL ||
      v.numComponents() != (order == 1 ? dim : dim * dim))
    v.setOrderDimType(order, dim, tenFULL);
}

void markStarComputed(PhyFieldVals& fldVals, int e_Index, int position) {
  // Both indices are tested before the flag array is touched. An e_Index of -1, which elsewhere
  // stands for the element interior, stops here because the flags are kept per facet side.
  if (e_Index < 0 || e_Index >= static_cast<int>(fldVals.bPPRiemann.size()) || position < 0 ||
      position >= fldVals.bPPRiemann[static_cast<std::size_t>(e_Index)].extent(0))
    QB_FATAL("the point keeps no star-done flag for physics " + std::to_string(position) +
             " of side " + std::to_string(e_Index) + "\n");
  fldVals.bPPRiemann[static_cast<std::size_t>(e_Index)](position) = true;
}

// The material of one side of the two-state problem.
struct SideMaterial {
  double C = 0.0;
  double tau = 0.0;
  double k = 0.0;
  // The weight of this side in the two-state solution, from thermalImpedance. For C = 2.0, tau =
  // 0.1 and k = 0.8 it is 2.0 * sqrt(0.8 / 0.1), about 5.66.
  double Z = 0.0;
};

SideMaterial sideMaterial(ThermalPhysics& physics, const GPDescriptor& desc, ptCoords& crds) {
  SideMaterial m;
  // The direct path fills C, tau and k in one call. When it answers false, the three are asked for
  // one by one below, which overwrites whatever m held.
  if (physics.directMaterial(desc, m.C, m.tau, m.k)) {
    m.Z = thermalImpedance(m.C, m.tau, m.k);
    return m;
  }
  m.C = physics.getHeatCapacity(desc, crds);
  m.tau = physics.getRelaxationTime(desc, crds);
  thread_local vTensor<double> K;
  physics.getConductivity(desc, crds, K);
  // A single entry of K stands for the whole conductivity, so the two-state solution works with a
  // scalar k. Off-diagonal entries or a different K(1, 1) have no influence on the star values.
  m.k = K(0, 0);
  m.Z = thermalImpedance(m.C, m.tau, m.k);
  return m;
}

// Side s's star values from the shared T* and q* and the side's own tangential fluxes, with the
// rows: the normal parts from the rows of the two-state solution over (T_A, T_B, q_A, q_B), the
// tangential parts those of the side's flux components.
void writeSideStars(PhyElementFields& f, int s, int dim, const SideMaterial& m,
                    const ThermalStarState& star, bool rows) {
  // Turns the normal heat flux into the normal time flux of q, tau K^-1 q with K = k I. With tau =
  // 0.1 and k = 0.8 the ratio is 0.125, so q* = 4 gives a time flux of 0.5.
  const double ratio = m.tau / m.k;
  {
    vTensor<double>& v = ownValue(f, kStarKeys[0], s);
    v.setScalar(m.C * star.T);
  }
  // Tangential components copy the side's fluxes, which must be there.
  const vTensor<double>& xT = sideValue(f, kFluxKeys[1], s, "the space flux of T");
  // The tangential numbers are copied into plain arrays before the remaining star entries are
  // made. Making an entry may grow the map, and the references into it should not be relied on
  // after that.
  double xTt[3] = {0.0, 0.0, 0.0};
  for (int i = 1; i < dim; ++i) xTt[i] = xT[i];
  const vTensor<double>& tq = sideValue(f, kFluxKeys[2], s, "the time flux of q");
  double tqt[3] = {0.0, 0.0, 0.0};
  for (int i = 1; i < dim; ++i) tqt[i] = tq[i];
  const vTensor<double>& xq = sideValue(f, kFluxKeys[3], s, "the space flux of q");
  double xqt[3] = {0.0, 0.0, 0.0};
  for (int i = 1; i < dim; ++i) xqt[i] = xq(i, i);
  {
    vTensor<double>& v = ownValue(f, kStarKeys[1], s);
    shapeAs(v, 1, dim);
    v.setValue(0.0);
    // Component 0 is the facet normal in this frame and takes the shared q*. The other components
    // stay those of side s, so two sides with the same q* can still differ tangentially.
    v[0] = star.q;
    for (int i = 1; i < dim; ++i) v[i] = xTt[i];
  }
  {
    vTensor<double>& v = ownValue(f, kStarKeys[2], s);
    shapeAs(v, 1, dim);
    v.setValue(0.0);
    v[0] = ratio * star.q;
    for (int i = 1; i < dim; ++i) v[i] = tqt[i];
  }
  {
    vTensor<double>& v = ownValue(f, kStarKeys[3], s);
    shapeAs(v, 2, dim);
    v.setValue(0.0);
    // Only the normal diagonal entry becomes T*. The tangential diagonal entries keep the side's
    // own space flux of q, so the result is in general not T* times the identity.
    v(0, 0) = star.T;
    for (int i = 1; i < dim; ++i) v(i, i) = xqt[i];
  }
  if (!rows) return;
  // Sources: T on both sides, q_0 on both sides, then per tangential direction the side's three
  // flux components.
  constexpr int kMaxSources = 4 + 3 * 2;
  // Ten is the count in three dimensions: four normal entries plus three for each of the two
  // tangential directions. Two dimensions use 7 and one dimension uses 4. A dimension above 3
  // would overrun these arrays.
  constexpr int kMaxTargets = 4 + 3 * 2;
  std::array<PhyFldCComponent, kMaxSources> sources;
  std::array<PhyFldCComponent, kMaxTargets> targets;
  std::array<double, kMaxSources * kMaxTargets> weights{};
  // The first four sources must stay in the order T_A, T_B, q_A, q_B, because rowT and rowQ of the
  // star state are indexed by that order below.
  sources[0].set(0, pf_T, Val);
  sources[1].set(1, pf_T, Val);
  sources[2].set(0, pf_q, Val, 0);
  sources[3].set(1, pf_q, Val, 0);
  int n = 4;
  for (int i = 1; i < dim; ++i) {
    sources[static_cast<std::size_t>(n++)].set(s, pf_T, XFlux, i);
    sources[static_cast<std::size_t>(n++)].set(s, pf_q, TFlux, i);
    sources[static_cast<std::size_t>(n++)].set(s, pf_q, XFlux, i, i);
  }
  int t = 0;
  auto row = [&](int target, int source) -> double& {
    // The stride is n, the number of sources in use, and not kMaxSources, since both receivers of
    // the weights get n along with them. In two dimensions n = 7, so target 4 and source 4 meet at
    // 4 * 7 + 4 = 32. The source list must be complete before the first call.
    return weights[static_cast<std::size_t>(target * n + source)];
  };
  targets[static_cast<std::size_t>(t)].set(s, pf_T, TFluxStar);
  for (int j = 0; j < 4; ++j) row(t, j) = m.C * star.rowT[j];
  ++t;
  targets[static_cast<std::size_t>(t)].set(s, pf_T, XFluxStar, 0);
  for (int j = 0; j < 4; ++j) row(t, j) = star.rowQ[j];
  ++t;
  targets[static_cast<std::size_t>(t)].set(s, pf_q, TFluxStar, 0);
  for (int j = 0; j < 4; ++j) row(t, j) = ratio * star.rowQ[j];
  ++t;
  targets[static_cast<std::size_t>(t)].set(s, pf_q, XFluxStar, 0, 0);
  for (int j = 0; j < 4; ++j) row(t, j) = star.rowT[j];
  ++t;
  for (int i = 1; i < dim; ++i) {
    // Position of this direction's three sources in the list: 4 for i = 1 and 7 for i = 2. They
    // were added in the order space flux of T, time flux of q, space flux of q, and the targets
    // follow the same order, so each tangential star component gets weight 1 on the flux it was
    // copied from.
    const int first = 4 + 3 * (i - 1);
    targets[static_cast<std::size_t>(t)].set(s, pf_T, XFluxStar, i);
    row(t, first) = 1.0;
    ++t;
    targets[static_cast<std::size_t>(t)].set(s, pf_q, TFluxStar, i);
    row(t, first + 1) = 1.0;
    ++t;
    targets[static_cast<std::size_t>(t)].set(s, pf_q, XFluxStar, i, i);
    row(t, first + 2) = 1.0;
    ++t;
  }
  // Straight into the rows when the sources' rows were found; the general combination otherwise
  // (it stops naming what is missing).
  CLFacetRows facetRows;
  if (facetRows.bind(f, sources.data(), n)) {
    bool written = true;
    // The loop ends at the first target that cannot be written. The general call below then
    // handles all t targets again, including those already written here.
    for (int k = 0; k < t && written; ++k)
      written = facetRows.write(targets[static_cast<std::size_t>(k)],
                                &weights[static_cast<std::size_t>(k * n)]);
    if (written) return;
  }
  f.setDValueComponentCombinationsAcrossSides(targets.data(), t, sources.data(), weights.data(), n,
                                              s);
}

}  // namespace

// Finds the material on each side, then asks thermalUpwindSide whether the facet is reached from
// one side or crossed by waves from both. The first case copies that side's fluxes into the stars,
// the second solves the two-state problem. The side fluxes stored by computeFluxesAt must be
// present beforehand. producedA and producedB report the keys made for side 0 and side 1, and
// onBothSides is set when side 1 got stars of its own.
bool ThermalPhysics::Compute_RiemannStarValuesRotated(ptCoords& crds, PhyFieldVals& fldVals,
                                                      CellBasisValues&, int e_Index, int rT,
                                                      intStage, const FacetCrdFlags& crdFlags,
                                                      ValDValReq req, bool& onBothSides,
                                                      std::vector<PhyFldC>& producedA,
                                                      std::vector<PhyFldC>& producedB) {
  onBothSides = false;
  producedA.clear();
  producedB.clear();
  if (fldVals.gProp == nullptr || !fldVals.gProp->hasLocalCoord)
    QB_FATAL("The solid solver requires local coordinate system, the fldVals does not have a "
             "local coordinate system!\n");
  const bool vertical = crdFlags.isTimeNegligible();
  const double sdt = fldVals.gProp->facet_dForms.at(0).getSdxTime();
  const double sdxn = fldVals.gProp->getSdxn(0);
  const GPDescriptor* descA = crds.eCrdFacet.empty() ? nullptr : crds.getGPDescriptor(0);
  // Without a facet descriptor for side 0, the point's own descriptor supplies the material. Side
  // 1 of an interior facet has no such fallback and stops.
  if (descA == nullptr) descA = &fldVals.desc;
  const GPDescriptor* descB = descA;
  ThermalPhysics* other = this;
  const double cA = getWaveSpeed(*descA, crds, 0);
  // Side B starts as a copy of side A. This stands for boundary facets and for neighbours with an
  // equal descriptor, where one material serves both sides.
  double cB = cA;
  bool sameMaterial = true;
  // A boundary facet has no neighbour element to ask, yet the two-state solution below still reads
  // T and q at side 1, so the boundary state must have been put into that slot.
  if (fldVals.cellT.ct == boundaryT) {
    if (fldVals.peFacet.size() != 1)
      QB_FATAL("boundary cell does not have exactly 1 facets on intCell!\n");
  } else {
    ThermalPhysics* neighbour = nullptr;
    if (fldVals.peFacet.size() > 1 && fldVals.peFacet[1] != nullptr)
      for (PhyPhysics* candidate : fldVals.peFacet[1]->physics)
        if (candidate != nullptr && candidate->subConfigIndex == subConfigIndex) {
          neighbour = dynamic_cast<ThermalPhysics*>(candidate);
          break;
        }
    if (neighbour == nullptr)
      QB_FATAL("the other side element does not have a Thermal physics!\n");
    const GPDescriptor* descNeighbour =
        crds.eCrdFacet.size() > 1 ? crds.getGPDescriptor(1) : nullptr;
    if (descNeighbour == nullptr)
      QB_FATAL("the facet point has no material descriptor on side 1\n");
    if (!(*descA == *descNeighbour)) {
      // Differing materials are accepted on vertical facets alone. There the two-state branch
      // writes each side with its own C, tau and k, whereas the upwind branch copies the fluxes of
      // one side without any regard to the other material.
      if (!vertical) {
        std::ostringstream text;
        text << "mat A\t" << *descA << "\n"
             << "mat B\t" << *descNeighbour << "\n"
             << "sdt\t" << sdt << "\n"
             << "sdxn\t" << sdxn << "\n";
        console() << text.str();
        QB_FATAL("a material interface with distinct material properties on the two sides is not "
                 "vertical!\n");
      }
      descB = descNeighbour;
      other = neighbour;
      sameMaterial = false;
      cB = neighbour->getWaveSpeed(*descB, crds, 0);
    }
  }

  // With C = 2.0, tau = 0.1 and k = 0.8 on both sides the speed is 2. For sdxn = 0.25 the limit is
  // 0.5: sdt = 1 gives side 0, sdt = -1 gives side 1, and sdt = 0.1 gives -1, the two-state case.
  const int upwind = thermalUpwindSide(sdt, sdxn, cA, cB);
  if (upwind >= 0) {
    // On a vertical facet the time part is negligible, so with a positive normal part both waves
    // cross it and no upwind side is expected. Arriving here means the normal or the speeds do not
    // fit, for example sdt = 0 with sdxn <= 0. The state is printed and the debug stream flushed
    // before the stop.
    if (vertical) {
      std::ostringstream line;
      line << "sdxn " << sdxn << "\tstd " << sdt << " cdA " << cA << " cdB " << cB
           << " e_IndexS " << upwind << "\n";
      console() << line.str();
      std::ostream& db = debugStream();
      db << line.str();
      std::ostringstream ids;
      ids << "spA->peParent\t";
      if (peParent != nullptr) peParent->printInteriorCellIDs(ids);
      ids << "\nelement\n";
      if (peParent != nullptr) peParent->printID(ids);
      console() << ids.str();
      db << ids.str() << "patch\n";
      if (patch != nullptr) patch->printElementsAndIntCells(0);
      db.flush();
      QB_FATAL("vertical causal regions!\n");
    }
    thread_local std::vector<PhyFldC> sources, targets;
    sources.assign(std::begin(kFluxKeys), std::end(kFluxKeys));
    targets.assign(std::begin(kStarKeys), std::end(kStarKeys));
    FlagPair request;
    request.set(req.value, req.derivative);
    // The caller copies the stars on to side 1 in the facet frame, so they are always made
    // there; the Cartesian frame gets them too unless only the facet frame is asked for.
    fldVals.Transfer_FldsC_Base_Target(sources, targets, upwind, 0, request, rT == 1 ? 1 : 2);
    // Only the list for side 0 is reported. producedB stays empty and onBothSides false, in line
    // with the caller doing the copy to side 1.
    producedA.assign(targets.begin(), targets.end());
    markStarComputed(fldVals, e_Index, phyLocInElement);
    return true;
  }

  PhyElementFields& f = fldVals.rVal;
  const int dim = fluxDimension();
  // Values are read from the facet frame, so component 0 of q is the normal flux on both sides.
  // The tangential parts of q do not enter the two-state problem.
  const double TA = sideValue(f, PhyFldC(pf_T, Val), 0, "T")[0];
  const double TB = sideValue(f, PhyFldC(pf_T, Val), 1, "T")[0];
  const double qA = sideValue(f, PhyFldC(pf_q, Val), 0, "q")[0];
  const double qB = sideValue(f, PhyFldC(pf_q, Val), 1, "q")[0];
  const SideMaterial mA = sideMaterial(*this, *descA, crds);
  const SideMaterial mB = sameMaterial ? mA : sideMaterial(*other, *descB, crds);
  const ThermalStarState star = thermalStarState(mA.Z, mB.Z, TA, TB, qA, qB);
  writeSideStars(f, 0, dim, mA, star, req.derivative);
  if (sameMaterial) {
    producedA.assign(std::begin(kStarKeys), std::end(kStarKeys));
  } else {
    // T* and q* are shared, but the time fluxes depend on the material, so side 1 needs its own
    // set. With T* = 3, a side with C = 2.0 gets the time flux 6 and a side with C = 1.0 gets 3.
    writeSideStars(f, 1, dim, mB, star, req.derivative);
    // The same four keys as on side 0 but in another order, space fluxes first. Match the two
    // lists by key and not by position.
    producedB = {kStarKeys[1], kStarKeys[3], kStarKeys[0], kStarKeys[2]};
    onBothSides = true;
  }
  markStarComputed(fldVals, e_Index, phyLocInElement);
  return true;
}

bool ThermalPhysics::Compute_InterfaceRiemannValues(ptCoords&, PhyFieldVals&, CellBasisValues&,
                                                    int, int, intStage, const FacetCrdFlags&,
                                                    ValDValReq, bool&, std::vector<PhyFldC>&,
                                                    std::vector<PhyFldC>&) {
  QB_FATAL("not yet debugged \n");
}

// Reads the prescribed T and q from values and adds the fluxes they determine to the same map,
// each with a flag tensor of ones in flags. T yields the time flux of T and the space flux of q,
// while q yields the other two. With both set, T alone is used and q may be absent.
void ThermalPhysics::Compute_BoundaryFluxesFromValues(PhyFldCKeyedMap<vTensor<double>>& values,
                                                      std::map<PhyFldC, vTensor<int>>& flags,
                                                      int dim, int flagT, int flagQ, double C,
                                                      double tau, const vTensor<double>& Kinv,
                                                      bool both) {
  if (dim < 1 || dim > 3)
    QB_FATAL("heat-conduction boundary fluxes asked in dimension " + std::to_string(dim) + "\n");
  double T = 0.0, q0 = 0.0;
  if (both || flagT != 0) {
    const auto it = values.find(PhyFldC(pf_T, Val));
    if (it == values.end() || it->second.isEmpty())
      QB_FATAL("the boundary fluxes need the prescribed T\n");
    T = it->second[0];
  }
  if (!both && flagQ != 0) {
    const auto it = values.find(PhyFldC(pf_q, Val));
    if (it == values.end() || it->second.isEmpty())
      QB_FATAL("the boundary fluxes need the prescribed q\n");
    q0 = it->second[0];
  }
  double column[3] = {0.0, 0.0, 0.0};
  if (!both && flagQ != 0) {
    if (Kinv.numComponents() != dim * dim)
      QB_FATAL("inverse conductivity of " + std::to_string(Kinv.numComponents()) +
               " components in dimension " + std::to_string(dim) + "\n");
    // Only the normal component q0 is used, so tau K^-1 q needs just column 0 of the inverse. With
    // K^-1(0, 0) = 1.25, tau = 0.1 and q0 = 4 the first component is 0.5.
    for (int i = 0; i < dim; ++i) column[i] = Kinv(i, 0);
  }
  // With `both` the kernel sees two prescribed fields on a closed boundary; without it, an open
  // one, where each prescribed field gives its own fluxes.
  const ThermalBoundaryFluxes b = thermalBoundaryFluxes(
      both ? 1 : flagT, both ? 1 : flagQ, !both, T, q0, C, tau, column, dim);
  auto mark = [&](const PhyFldC& key, const vTensor<double>& shape) {
    vTensor<int>& flag = flags[key];
    // The flag tensor takes the shape of the value it belongs to, so that flags and values can be
    // read component by component. A scalar has order 0 and is given dimension 1.
    flag.setOrderDimType(shape.getOrder(), shape.getOrder() == 0 ? 1 : dim, tenFULL);
    flag.setValue(1);
  };
  if (b.fromT) {
    vTensor<double>& t = values[PhyFldC(pf_T, TFlux)];
    t.setScalar(b.timeFluxT);
    mark(PhyFldC(pf_T, TFlux), t);
    vTensor<double>& x = values[PhyFldC(pf_q, XFlux)];
    x.setOrderDimType(2, dim, tenFULL);
    x.setValue(0.0);
    for (int i = 0; i < dim; ++i) x(i, i) = b.spaceFluxQDiagonal;
    mark(PhyFldC(pf_q, XFlux), x);
  }
  if (b.fromQ) {
    vTensor<double>& x = values[PhyFldC(pf_T, XFlux)];
    x.setOrderDimType(1, dim, tenFULL);
    x.setValue(0.0);
    x[0] = b.spaceFluxT0;
    mark(PhyFldC(pf_T, XFlux), x);
    vTensor<double>& t = values[PhyFldC(pf_q, TFlux)];
    t.setOrderDimType(1, dim, tenFULL);
    for (int i = 0; i < dim; ++i) t[i] = b.timeFluxQ[i];
    mark(PhyFldC(pf_q, TFlux), t);
  }
}

bool ThermalPhysics::Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues&, int, ValDValReq req, int) {
  // The boundary values sit in the frame the boundary operation chose, in slot 1.
  PhyElementFields& f = hasExactSolutionAt(fldVals.desc) != 0 ? fldVals.rVal : fldVals.cVal;
  // With fewer than two slots there is no side 1 to hold boundary values, and the call ends
  // without writing anything.
  if (f.numFTotal < 2) return true;
  const GPDescriptor* material = crds.eCrdFacet.empty() ? nullptr : crds.getGPDescriptor(0);
  const GPDescriptor& desc = material != nullptr ? *material : fldVals.desc;
  const int dim = fluxDimension();
  const double C = getHeatCapacity(desc, crds);
  const double tau = getRelaxationTime(desc, crds);
  thread_local vTensor<double> Kinv;
  getInverseConductivity(desc, crds, Kinv);
  auto firstFlag = [&](const PhyFldC& key) {
    const auto it = fldVals.bcFlagVals.find(key);
    // A field without a flag entry counts as free. Component 0 decides for the whole field, so
    // flags on tangential components of q are not looked at here.
    return it == fldVals.bcFlagVals.end() || it->second.isEmpty() ? 0 : it->second[0];
  };
  int flagT = firstFlag(PhyFldC(pf_T, Val));
  const int flagQ = firstFlag(PhyFldC(pf_q, Val));
  bool both = false;
  // T and q both prescribed with flag 1 would give all four fluxes. Unless the boundary transmits,
  // the request is folded into `both`, which keeps the T fluxes alone. A flag of 2 on either field
  // does not lead here, and each field then gives its own fluxes.
  if (flagT == 1 && flagQ == 1 && fldVals.bndryT != transmittingBndryT) {
    both = true;
    flagT = 0;
  }
  Compute_BoundaryFluxesFromValues(*f.atIndex(1).eVals, fldVals.bcFlagVals, dim, flagT, flagQ, C,
                                   tau, Kinv, both);
  if (!req.derivative) return true;
  PhyElementFields& r = fldVals.rVal;
  if (r.numFTotal < 2) return true;
  FlagPair all;
  all.set(true, true);
  // Rows are optional from here on: when one of the required values or rows is absent, the method
  // returns true and leaves the boundary values as they were just written.
  if (!r.ComputedValDVal(PhyFldC(pf_T, Val), 1, all, false) ||
      !r.ComputedValDVal(PhyFldC(pf_q, Val), 1, all, false))
    return true;
  FlagPair rows;
  rows.set(false, true);
  if (!r.ComputedValDVal(PhyFldC(pf_T, XFlux), 0, rows, false)) return true;
  if (!r.hasValue(PhyFldC(pf_q, XFlux), 1)) return true;
  PhyFldCComponent target, source;
  target.set(1, pf_q, XFlux, 0, 0);
  source.set(0, pf_T, XFlux, 0);
  const double one = 1.0;
  r.setDValueComponentCombinationsAcrossSides(&target, 1, &source, &one, 1, 1);
  return true;
}

void ThermalPhysics::setBoundaryStateValues(int kind, const std::vector<double>& A,
                                            const std::vector<double>& B,
                                            std::vector<double>& Aout, std::vector<double>& Bout,
                                            double& s, std::vector<std::vector<double>>& J) {
  if (kind < 1 || kind > 4) QB_FATAL("Undefined boundary");
  if (Aout.empty()) Aout.resize(A.size());
  if (Bout.empty()) Bout.resize(B.size());
  Aout = A;
  Bout = B;
  // At least three rows and columns are kept even in one or two dimensions, because kinds 1 and 3
  // write J[2][2]. J is only enlarged, and off-diagonal entries that it already holds are left
  // alone.
  const int n = std::max(fluxDimension(), 3);
  if (static_cast<int>(J.size()) < n) J.resize(static_cast<std::size_t>(n));
  for (auto& line : J)
    if (static_cast<int>(line.size()) < n) line.resize(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < fluxDimension(); ++i) J[i][i] = 1.0;
  auto need = [](const std::vector<double>& v, std::size_t i) {
    if (v.size() <= i) QB_FATAL("the boundary state has no entry " + std::to_string(i) + "\n");
  };
  switch (kind) {
    case 1:
    case 3:
      need(Bout, 2);
      Bout[2] = 0.0;
      s = 1.0;
      // Entry 2 is now the constant 0 and no longer follows the input, so its diagonal entry is 0.
      // This has to come after the loop that sets the diagonal to 1, which in three dimensions
      // reaches this entry too.
      J[2][2] = 0.0;
      break;
    case 2:
      need(Aout, 0);
      Aout[0] = 1.0;
      s = 0.0;
      break;
    default:
      need(Aout, 0);
      Aout[0] = 0.0;
      s = 0.0;
      break;
  }
}

void ThermalPhysics::setBoundaryStateDerivatives(int kind, const std::vector<double>& A,
                                                 const std::vector<double>& B,
                                                 std::vector<double>& Aout,
                                                 std::vector<double>& Bout,
                                                 std::vector<double>& J1,
                                                 std::vector<std::vector<double>>& J2) {
  if (kind < 1 || kind > 6) QB_FATAL("Undefined boundary");
  // Unlike setBoundaryStateValues, this method does not enlarge its matrices. The caller must size
  // J1 and each line of J2, and the diagonal loop below passes over entries that do not exist.
  if (J1.empty() || J2.empty()) QB_FATAL("reference vector is not sized itself\n");
  for (const auto& line : J2)
    if (line.empty()) QB_FATAL("reference vector is not sized itself\n");
  Aout = A;
  Bout = B;
  const int n = static_cast<int>(J2.size());
  for (int i = 0; i < fluxDimension() && i < n; ++i)
    if (static_cast<int>(J2[i].size()) > i) J2[i][i] = 1.0;
  J1[0] = 1.0;
  if (kind == 1) {
    if (Bout.size() < 3 || n < 3 || J2[2].size() < 3)
      QB_FATAL("the boundary state has no entry 2\n");
    // Kind 1 mirrors entry 2: B[2] = 4 becomes -4, with derivative -1 in J2. The other accepted
    // kinds hand A and B through unchanged and keep the diagonal of ones.
    Bout[2] = -B[2];
    J2[2][2] = -1.0;
  }
}

}  // namespace qb
