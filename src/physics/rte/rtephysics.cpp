/*
 * Supplies the element-level physics of the radiative intensity: weak-form factors, upwind facet
 * values, the streaming derivative, sources, boundary values and error measures. Its point methods
 * exchange results through the point's field holder, so order counts: the PostSol compute methods
 * store the intensity that the addTerms_PostSol methods then read. Problem data come from the
 * sub-configuration, and directions from its manager. Several scratch members are rewritten from
 * point to point, so one object works on one point at a time. registerRTEPhysics connects the
 * physics and the patch steps with the rest of the program.
 */
#include "physics/rte/rtephysics.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/physicsfactory.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/rte/rtedescriptordata.h"
#include "physics/rte/rtefacetprojection.h"
#include "physics/rte/rteoutput.h"
#include "physics/rte/rtesubconfig.h"

namespace qb {

namespace {

const char* const kNoSideMinusOne = "e_Index shouln't be -1 in RTE mode\n";

// Material properties and flags of the maps: the entry of (desc, key), or null.
template <class T>
const vTensor<T>* findEntry(const GPDescriptorTensorMap<T>& map, const GPDescriptor& desc,
                            int key) {
  const auto d = map.find(desc);
  if (d == map.end()) return nullptr;
  // An empty stored tensor is reported like a missing one, so a caller that gets a pointer has a
  // non-empty tensor. The pointer refers into the map and lasts as long as that entry.
  const auto k = d->second.find(key);
  return k == d->second.end() || k->second.isEmpty() ? nullptr : &k->second;
}

}  // namespace

// Interior slot 0 collects the equation's residual and slot 1 the error against the exact
// intensity. Boundary slot 0 collects facet jumps and boundary mismatches together, slot 2 the
// exact error on inner facets and slot 3 that on boundary facets. writeElementErrors prints slot 0
// of both lists, so a change of order changes that output.
RTEPhysics::RTEPhysics() : in_errors(2), bdry_errors(4) {}

RTEPhysics::~RTEPhysics() = default;

RTESubConfig& RTEPhysics::rteSubConfig() const {
  if (phyConf == nullptr || subConfigIndex < 0 ||
      subConfigIndex >= static_cast<int>(phyConf->subConf.size()))
    QB_FATAL("the radiative-transfer physics has no sub-configuration " +
             std::to_string(subConfigIndex) + "\n");
  PhySubConfig* base = phyConf->subConf[static_cast<std::size_t>(subConfigIndex)].get();
  // Asked at every point: the cast is made again only when the slot holds another object.
  if (base == castFrom_ && castTo_ != nullptr) return *castTo_;
  auto* sub = dynamic_cast<RTESubConfig*>(base);
  // A failed cast leaves castTo_ null, which the test above does not accept, so the next call
  // casts and stops again instead of returning a null reference.
  castFrom_ = base;
  castTo_ = sub;
  if (sub == nullptr)
    QB_FATAL("sub-configuration " + std::to_string(subConfigIndex) +
             " of the radiative-transfer physics is not a radiative-transfer one\n");
  return *sub;
}

const RTE_Manager& RTEPhysics::manager() const {
  const RTESubConfig& sub = rteSubConfig();
  if (!sub.rteManager)
    QB_FATAL("the RTE block of the radiative-transfer sub-configuration was not read\n");
  return *sub.rteManager;
}

// ---- normal speed ----

double rteNormalSpeedOnForm(const RTE_Manager& manager, ptCoords& crds, const PhyFacetForm& form) {
  // update() runs before the phase-space parts are read from XC, the order that the other methods
  // here keep as well.
  crds.update();
  return directionDotNormal(manager, crds.XC.Xi, form);
}

double RTEPhysics::computeNormalSpeed(ptCoords& crds, PhyFieldVals* fldVals) {
  // The holder's geometry takes precedence over the point's own. The front facet form defines the
  // normal, so the result is the speed seen from side 0; getNormalSpeed flips it for side 1.
  const PhyGeomInterface* geom = fldVals != nullptr ? fldVals->gProp : crds.gpi.get();
  if (geom == nullptr || geom->facet_dForms.empty())
    QB_FATAL("the normal speed of radiative transfer needs the point's facet form\n");
  return rteNormalSpeedOnForm(manager(), crds, geom->facet_dForms.front());
}

double RTEPhysics::getNormalSpeed(ptCoords& crds, PhyFieldVals* fldVals, int side) {
  if (side != 0 && side != 1)
    QB_FATAL("the normal speed of radiative transfer is asked for side " + std::to_string(side) +
             "\n");
  // Without a holder there is nowhere to cache, so the speed is computed anew on each such call.
  if (fldVals == nullptr) {
    const double sn = computeNormalSpeed(crds, nullptr);
    return side == 0 ? sn : -sn;
  }
  // The speed is cached as a scalar under pf_Void. A cached value is returned without looking at
  // crds, so a holder that moves to another point must have this entry cleared or emptied first,
  // or the old point's speed comes back.
  const PhyFldC cacheKey(pf_Void, Val);
  if (fldVals->hasFieldValue(cacheKey, side, 0)) {
    const vTensor<double>& cached = fldVals->getFieldValue(pf_Void, Val, side, 0);
    if (!cached.isEmpty()) return cached[0];
  }
  const double sn = computeNormalSpeed(crds, fldVals);
  // The entry the holder kept from its last point comes back, so that a point allocates nothing.
  auto store = [&](int slot, double value) {
    vTensor<double>& entry =
        fldVals->cVal.eF[static_cast<std::size_t>(slot)].eVals.reuse(cacheKey);
    // Writing through shared storage would also change the other tensor that uses it, so such an
    // entry is cleared before it is shaped and written.
    if (entry.sharesStorage()) entry.clear();
    setScalarShape(entry);
    entry[0] = value;
  };
  if (fldVals->cVal.eF.empty()) QB_FATAL("the normal speed of radiative transfer needs a facet point\n");
  // The two sides see opposite normals: a speed of 0.6 is stored as 0.6 for side 0 and -0.6 for
  // side 1, so one computation serves both sides.
  store(0, sn);
  if (fldVals->cVal.eF.size() > 1) store(1, -sn);
  return side == 0 ? sn : -sn;
}

// ---- integration orders ----

namespace {

// target := the shape of source with every entry value.
void setAllLike(PhyAlphaBeta& target, const PhyAlphaBeta& source, int value) {
  target.alphaB.assign(source.alphaB.size(), value);
  target.beta.clear();
  for (const auto& entry : source.beta) target.beta[entry.first] = value;
}

void postSolutionOrders(RTEPhysics& physics, PhyAlphaBeta& target) {
  const RTESubConfig& sub = physics.rteSubConfig();
  if (sub.hasExactSolution()) {
    // The level is the larger of the solution's and the exact solution's order, coordinate by
    // coordinate, and it is then doubled, as the square of a polynomial of degree p has degree 2p.
    // Orders 2 and 5 with an exact order of 4 give levels 4 and 5, hence 8 and 10.
    PhyAlphaBeta level;
    setAllLike(level, physics.maxPhysicsOrder, sub.getMaxExactSolutionOrder4Integration());
    level.mergeMax(physics.maxPhysicsOrder);
    target.setScaled(level, 2);
    return;
  }
  if (physics.peParent == nullptr) QB_FATAL("integration orders of a physics without element\n");
  physics.peParent->mergeAlphaBeta(target, physics.maxPhysicsOrder, 2, 0);
}

}  // namespace

void RTEPhysics::getInteriorFields_PostSol(PhyAlphaBeta& target) { postSolutionOrders(*this, target); }

void RTEPhysics::getFacetFields_PostSol(PhyAlphaBeta& target) { postSolutionOrders(*this, target); }

void RTEPhysics::addFields_Interior(intStage intS, PhyAlphaBeta& target, bool flag) {
  if (intS != intSPostSol) {
    PhyPhysics::addFields_Interior(intS, target, flag);
    return;
  }
  PhyAlphaBeta provided;
  getInteriorFields_PostSol(provided);
  const int q = rteSubConfig().sourceTerm_maxOrder;
  // A source of order q multiplied by a basis function of the physics' order needs the sum of the
  // two. With order 3 and q = 5 raised is 8, and the merge keeps it where it exceeds the order
  // already provided. A negative q adds no demand.
  if (q >= 0) {
    PhyAlphaBeta exact, raised;
    setAllLike(exact, provided, q);
    raised.setLinearCombination(maxPhysicsOrder, 1, exact, 1);
    provided.mergeMax(raised);
  }
  target.mergeMax(provided);
}

void RTEPhysics::addFields_interiorT(intStage intS, PhyAlphaBeta& target, bool flag) {
  if (intS != intSPostSol) {
    PhyPhysics::addFields_interiorT(intS, target, flag);
    return;
  }
  PhyAlphaBeta provided;
  getFacetFields_PostSol(provided);
  target.mergeMax(provided);
}

void RTEPhysics::addFields_boundaryT(intStage intS, PhyAlphaBeta& target, bool flag) {
  if (intS != intSPostSol) {
    PhyPhysics::addFields_boundaryT(intS, target, flag);
    return;
  }
  PhyAlphaBeta provided;
  getFacetFields_PostSol(provided);
  target.mergeMax(provided);
  const int b = rteSubConfig().bc_maxOrder;
  // The boundary data's order enters doubled, as exact + exact: b = 3 asks for 6 in each
  // coordinate. A negative b adds no demand, and without an element there is no shape to spread b
  // over.
  if (b >= 0 && peParent != nullptr) {
    PhyAlphaBeta exact, twice;
    setAllLike(exact, peParent->maxElementOrder, b);
    twice.setLinearCombination(exact, 1, exact, 1);
    target.mergeMax(twice);
  }
}

// ---- factors and stars ----

double RTEPhysics::getTermFactor_Interior(int, double, int, ptCoords& crds, CellBasisValues&,
                                          const FacetCrdFlags&, PhyFieldVals& fldVals) {
  return getMatScalar0(fldVals.desc, crds);
}

double RTEPhysics::getTermFactor_interiorT_sdx(int, double, int e_Index, ptCoords& crds,
                                               CellBasisValues&, const FacetCrdFlags&,
                                               PhyFieldVals& fldVals) {
  // The factor carries the sign of the side asked for. As both sides share one star value, what
  // leaves one element through an inner facet enters its neighbour with equal size and opposite
  // sign.
  return getNormalSpeed(crds, &fldVals, e_Index);
}

double RTEPhysics::getTermFactor_boundaryT_sdx(int, double, int e_Index, ptCoords& crds,
                                               CellBasisValues&, const FacetCrdFlags&,
                                               PhyFieldVals& fldVals) {
  return getNormalSpeed(crds, &fldVals, e_Index);
}

bool RTEPhysics::Compute_StarValues(ptCoords& crds, PhyPhysics*, PhyFieldVals& fldVals,
                                    CellBasisValues&, int e_Index, int rT, intStage intS, starFT,
                                    const FacetCrdFlags&) {
  if (e_Index == -1) QB_FATAL(kNoSideMinusOne);
  const double sn = getNormalSpeed(crds, &fldVals, e_Index);
  // Side 0's speed decides; s.n = 0 counts as outflow of side 0.
  const double sn0 = e_Index == 0 ? sn : -sn;
  // Reducing the speed to side 0's view makes both sides choose the same upwind side. If side 0
  // sees -0.3, side 1 sees 0.3 and flips it back to -0.3, so both calls get up = 1.
  const int up = sn0 < 0.0 ? 1 : 0;
  static const std::vector<PhyFldC> base{PhyFldC(pf_RTEI, Val)};
  static const std::vector<PhyFldC> target{PhyFldC(pf_RTEI, Star)};
  FlagPair request;
  // The assembly differentiates the star value: its rows go with it there.
  request.set(true, intS == intSAssembly);
  const int frames = rT == 0 ? 0 : (rT == 1 ? 1 : 2);
  // Both transfers read side up; one writes the opposite side and the other side up itself. The
  // star intensity is therefore the upwind value on both sides of the facet.
  fldVals.Transfer_FldsC_Base_Target(base, target, up, 1 - up, request, frames);
  fldVals.Transfer_FldsC_Base_Target(base, target, up, up, request, frames);
  return true;
}

// ---- streaming derivative ----

void RTEPhysics::Compute_dS_RTEI(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                 int rT) {
  crds.update();
  manager().getVelocityParts(crds.XC.Xi, 0, velocityScratch_, partScratch_);

  const PhyFldC gradientKey(pf_RTEI, DX);
  vTensor<double>* gradient = nullptr;
  // A gradient that an earlier step left at this point is used as it is; otherwise the element
  // computes it with the caller's request, so that the derivative rows read further down are asked
  // for too.
  if (!fldVals.cVal.findFieldValue(gradientKey, e_Index, gradient) || gradient->isEmpty()) {
    if (peParent == nullptr)
      QB_FATAL("the streaming derivative needs the element of the intensity\n");
    peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, DX, pf_RTEI, req, 0);
    gradient = &fldVals.getFieldValue(pf_RTEI, DX, e_Index, 0);
  }
  // The gradient within every other part that a velocity entry streams along (the azimuth of the
  // layouts that carry it), from the basis values of the side.
  for (int k : partScratch_) {
    // k indexes partGradient_ and partRows_ directly, and part 0 is served by the holder's
    // gradient, so the other parts accepted are 1 and 2.
    if (k < 1 || k > 2)
      QB_FATAL("the streaming derivative of the intensity along coordinate part " +
               std::to_string(k) + " is not available\n");
    if (tensorFld.empty())
      QB_FATAL("the streaming derivative needs the intensity field of the physics\n");
    const BasisValuesAtPoint* side = nullptr;
    // A negative side means an interior point; sides from 0 up select the basis values of a facet.
    if (e_Index < 0) {
      side = &basisShapes.interior;
    } else if (static_cast<std::size_t>(e_Index) < basisShapes.facets.size()) {
      side = &basisShapes.facets[static_cast<std::size_t>(e_Index)];
    } else {
      QB_FATAL("the streaming derivative has no basis values of side " + std::to_string(e_Index) +
               "\n");
    }
    tensorFld.front().computePartDerivative(*side, k, &partGradient_[k], partRows_[k]);
  }
  const vTensor<double>& G0 = *gradient;
  auto gradientOf = [&](int part) -> const vTensor<double>& {
    return part == 0 ? G0 : partGradient_[part];
  };
  double value = 0.0;
  for (const VelocityEntry& e : velocityScratch_) {
    const vTensor<double>& G = gradientOf(e.part);
    if (e.comp < 0 || e.comp >= G.numComponents())
      QB_FATAL("the intensity gradient of coordinate part " + std::to_string(e.part) +
               " has no component " + std::to_string(e.comp) + "\n");
    value += e.value * G[e.comp];
  }
  vTensor<double>& out = fldVals.getFieldValue(pf_RTEI, dS, e_Index, 0);
  setScalarShape(out);
  out[0] = value;

  if (req.derivative) {
    const dTensor& D0 = fldVals.getFieldDValue(pf_RTEI, DX, e_Index, e_Index, 0);
    dTensor& dOut = fldVals.getFieldDValue(pf_RTEI, dS, e_Index, e_Index, 0);
    // The directions do not depend on the dofs, so the derivative of the sum uses the same weights
    // as its value. rowScratch_ and weightScratch_ grow in step: row i belongs to weight i, and an
    // entry that is skipped must be skipped in both.
    rowScratch_.clear();
    weightScratch_.clear();
    for (const VelocityEntry& e : velocityScratch_) {
      const dTensor& D = e.part == 0 ? D0 : partRows_[e.part];
      // A gradient that does not depend on the dofs adds nothing.
      if (D.state != 2) continue;
      rowScratch_.push_back(&D.tensor[e.comp]);
      weightScratch_.push_back(e.value);
    }
    // With no dof-dependent gradient at all the derivative is set to zero explicitly, or the
    // holder would keep the row of an earlier point.
    if (rowScratch_.empty()) {
      dOut.makeZero();
    } else {
      // A scalar row of its own from the last point is rewritten in place.
      if (dOut.state == 2 && !dOut.tensor.isEmpty() && dOut.tensor.getOrder() == 0 &&
          dOut.lims.extent(0) == 2 && !dOut.sharesStorage()) {
        // Marks the row's dof range as empty, so that the range of the last point does not carry
        // over into the new sum.
        dOut.lims(0) = gVector::kEmptyStart;
        dOut.lims(1) = 0;
      } else {
        dOut.reset();
        dOut.setShapeFromTensor(out);
      }
      dOut.setWeightedSumAt(nullptr, rowScratch_, weightScratch_);
    }
  }
  // Callers that need just the Cartesian value, such as the interior residual, pass rT = 0 and
  // skip this copy.
  if (rT != 0) {
    FlagPair request;
    request.set(true, req.derivative);
    fldVals.copyCart2Rotated(pf_RTEI, dS, e_Index, request, true);
  }
}

// ---- post-solution errors ----

namespace {

void computeIntensityValue(PhyPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                           CellBasisValues& basisShapes, int e_Index) {
  if (physics.peParent == nullptr) QB_FATAL("the intensity of a point needs its element\n");
  // Errors are measured on the solved intensity, so the derivatives with respect to the dofs are
  // not requested.
  ValDValReq valueOnly;
  valueOnly.value = true;
  valueOnly.derivative = false;
  physics.peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, Val, pf_RTEI,
                                      valueOnly, 0);
}

}  // namespace

bool RTEPhysics::Compute_Interior_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index, int) {
  computeIntensityValue(*this, crds, fldVals, basisShapes, e_Index);
  return true;
}

bool RTEPhysics::Compute_Facet_interiorT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index, int,
                                                 const FacetCrdFlags&) {
  computeIntensityValue(*this, crds, fldVals, basisShapes, e_Index);
  return true;
}

bool RTEPhysics::Compute_Facet_boundaryT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index, int,
                                                 const FacetCrdFlags&) {
  computeIntensityValue(*this, crds, fldVals, basisShapes, e_Index);
  return true;
}

double RTEPhysics::intensityAt(PhyFieldVals& fldVals, int side) {
  // Reads the stored value and computes nothing: a point whose intensity was not computed
  // beforehand stops here instead of counting as zero.
  if (!fldVals.hasFieldValue(PhyFldC(pf_RTEI, Val), side, 0)) QB_FATAL("I not calculated\n");
  const vTensor<double>& I = fldVals.getFieldValue(pf_RTEI, Val, side, 0);
  if (I.isEmpty() || I.numComponents() == 0) QB_FATAL("I not calculated\n");
  return I[0];
}

void RTEPhysics::accumulateScalar(RTEErrorNorms& record, double w, double x) {
  // The norms take tensors, so the number is wrapped in a scalar one. This overwrites
  // errorScratch_; a caller that keeps a value there has to read it first.
  setScalarShape(errorScratch_);
  errorScratch_[0] = x;
  record.accumulate(w, errorScratch_);
}

void RTEPhysics::accumulateExactError(RTEErrorNorms& record, double w, PhyFieldVals& fldVals,
                                      int side) {
  // Without an exact solution the record keeps its zeros. With one, the exact value must already
  // be stored on this side, and a missing value stops the run rather than distorting the error.
  if (!rteSubConfig().b_SChasExactSolution) return;
  const PhyFldC exactKey(pf_RTEI, Exact);
  if (!fldVals.hasFieldValue(exactKey, side, 0) ||
      fldVals.getFieldValue(pf_RTEI, Exact, side, 0).isEmpty())
    QB_FATAL("the exact intensity is not calculated at the point\n");
  accumulateScalar(record, w, intensityAt(fldVals, side) - fldVals.getFieldValue(pf_RTEI, Exact, side, 0)[0]);
}

bool RTEPhysics::addTerms_PostSol_Interior(double w, int e_Index, ptCoords& crds,
                                           CellBasisValues& basisShapes,
                                           const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  // The quadrature weight is scaled by the geometry's omega2Alpha; a holder without geometry uses
  // the weight as given.
  const double measure = fldVals.gProp != nullptr ? fldVals.gProp->omega2Alpha : 1.0;
  const double weight = w * measure;
  const double I = intensityAt(fldVals, e_Index);
  accumulateScalar(in_errors[0], weight,
                   computeInteriorResidual(crds, fldVals, basisShapes, e_Index, crdFlags, I));
  accumulateExactError(in_errors[1], weight, fldVals, e_Index);
  return true;
}

double RTEPhysics::computeInteriorResidual(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index,
                                           const FacetCrdFlags& crdFlags, double I,
                                           double extra) {
  ValDValReq valueOnly;
  valueOnly.derivative = false;
  Compute_dS_RTEI(crds, fldVals, basisShapes, e_Index, valueOnly, 0);
  Compute_SourceTerm(crds, fldVals, basisShapes, e_Index, valueOnly, 0, intSPostSol, crdFlags);
  const double streaming = fldVals.getFieldValue(pf_RTEI, dS, e_Index, 0)[0];
  const vTensor<double>& src = fldVals.getFieldValue(pf_RTEI, Src, e_Index, 0);
  // A source that was left empty counts as 0, so the residual is still defined at points without
  // emission.
  const double source = src.isEmpty() || src.numComponents() == 0 ? 0.0 : src[0];
  const double beta = getMatScalar0(fldVals.desc, crds);
  // The transport equation with everything on one side, which vanishes for an intensity that
  // solves it. With beta 2, I 3, streaming -1, source 4 and extra 1 the result is 6 - 1 - 4 - 1 =
  // 0. extra is subtracted as a further source term.
  return beta * I + streaming - source - extra;
}

double RTEPhysics::computeFacetJump(PhyFieldVals& fldVals, int e_Index, double sn) {
  if (e_Index == -1) QB_FATAL(kNoSideMinusOne);
  // The upwind side by side 0's speed, as the star values take it.
  const double sn0 = e_Index == 0 ? sn : -sn;
  const int up = sn0 < 0.0 ? 1 : 0;
  // The upwind side gets 0 and the downwind side gets the whole jump. With up = 1 and intensities
  // 2 on side 0 and 5 on side 1, side 0 yields 3 and side 1 yields 0. The intensity must have been
  // computed on both sides before the downwind one is evaluated.
  return intensityAt(fldVals, up) - intensityAt(fldVals, e_Index);
}

bool RTEPhysics::addTerms_PostSol_interiorT(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues&, const FacetCrdFlags&,
                                            PhyFieldVals& fldVals) {
  if (e_Index == -1) QB_FATAL(kNoSideMinusOne);
  const double sn = getNormalSpeed(crds, &fldVals, e_Index);
  // The absolute value keeps the weight non-negative, as a norm needs, and equal for both sides;
  // facets nearly parallel to the direction count for little.
  const double weight = std::fabs(sn) * w;
  accumulateScalar(bdry_errors[0], weight, computeFacetJump(fldVals, e_Index, sn));
  accumulateExactError(bdry_errors[2], weight, fldVals, e_Index);
  return true;
}

bool RTEPhysics::addTerms_PostSol_boundaryT(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues&, const FacetCrdFlags&,
                                            PhyFieldVals& fldVals) {
  if (e_Index == -1) QB_FATAL(kNoSideMinusOne);
  const double sn = getNormalSpeed(crds, &fldVals, e_Index);
  const double weight = std::fabs(sn) * w;
  const double I = intensityAt(fldVals, e_Index);
  double mismatch = 0.0;
  // Radiation leaving the domain has no prescribed value, so its mismatch stays 0. A speed of
  // exactly 0 takes this branch, but its weight is 0 as well.
  if (!(sn > 0.0)) {
    const RTESubConfig& sub = rteSubConfig();
    const FlagDataEntry* entry = nullptr;
    const int load = sub.descData.getFlagDataType4(fldVals.desc, entry);
    computeRTEBoundaryValue(sub, fldVals.desc, crds, sn, load, errorScratch_);
    // The boundary value is read out of errorScratch_ here because accumulateScalar below writes
    // the same member.
    mismatch = errorScratch_[0] - I;
  }
  accumulateScalar(bdry_errors[0], weight, mismatch);
  accumulateExactError(bdry_errors[3], weight, fldVals, e_Index);
  return true;
}

// ---- problem data ----

bool RTEPhysics::Compute_NonverticalBoundaryFlux(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                                 ValDValReq, int) {
  return true;
}

double RTEPhysics::matScalar(const GPDescriptor& desc, ptCoords& crds, int key, bool required) {
  // A required scalar that is missing stops the run with the descriptor and key, while an optional
  // one reads 0. Scalars 0 and 1 are required through their getters and scalar 7 is optional. The
  // result is returned by value, so several calls in one expression do not disturb each other
  // through scalarScratch_.
  if (!getMatDBScalar(desc, crds, 0, key, scalarScratch_, 0, 0) || scalarScratch_.isEmpty() ||
      scalarScratch_.numComponents() == 0) {
    if (!required) return 0.0;
    std::ostringstream name;
    name << desc;
    QB_FATAL("radiative transfer: the material data of descriptor " + name.str() +
             " give no scalar " + std::to_string(key) + "\n");
  }
  return scalarScratch_[0];
}

double RTEPhysics::getMatScalar0(const GPDescriptor& desc, ptCoords& crds) {
  return matScalar(desc, crds, 0, true);
}

double RTEPhysics::getMatScalar1(const GPDescriptor& desc, ptCoords& crds) {
  return matScalar(desc, crds, 1, true);
}

double RTEPhysics::getMatScalar7(const GPDescriptor& desc, ptCoords& crds) {
  return matScalar(desc, crds, 7, false);
}

bool RTEPhysics::getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords&, int, int key,
                                       vTensor<double>& target, int, int) {
  // A missing or empty entry gives false and leaves the target untouched; matScalar turns that
  // into 0 or a stop.
  const vTensor<double>* stored = findEntry(rteSubConfig().descParamMap, desc, key);
  if (stored == nullptr) return false;
  target.assignValues(*stored);
  return true;
}

bool RTEPhysics::getMatFlagsPhysics(const GPDescriptor& desc, int, int, const flagData<double>*,
                                    int flagKey, vTensor<int>& target) {
  const vTensor<int>* stored = findEntry(rteSubConfig().descFlagMap, desc, flagKey);
  if (stored == nullptr) return false;
  target.assignValues(*stored);
  return true;
}

// This per-descriptor query answers 0 even when the sub-configuration sets b_SChasExactSolution;
// the methods here test that member directly.
int RTEPhysics::hasExactSolutionAt(const GPDescriptor&) { return 0; }
int RTEPhysics::hasDescriptorDataA(const GPDescriptor&) { return 0; }
int RTEPhysics::hasDescriptorDataB(const GPDescriptor&) { return 0; }

// The speed is 1 for every descriptor; the dependence on direction enters through the normal speed
// instead.
double RTEPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) { return 1.0; }

bool RTEPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                 const std::vector<PhyFldC>& pfcs,
                                                 ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues&, intStage) {
  const RTESubConfig& sub = rteSubConfig();
  // Without an exact solution the initial intensity is 0.
  double value = 0.0;
  if (sub.b_SChasExactSolution) {
    double s0 = 0.0, s1 = 0.0;
    velocityPair(crds, s0, s1);
    // A front facet's descriptor need not carry material data: absent scalars read 0.
    const GPDescriptor& desc = fldVals.desc;
    value = evaluateRTETestProblem(crds.XC.X, sub.descData.icbcNo, rteProblem_intensity, s0, s1,
                                   matScalar(desc, crds, 0, false), matScalar(desc, crds, 1, false),
                                   matScalar(desc, crds, 7, false));
  }
  for (const PhyFldC& key : pfcs) {
    if (key.phyF != pf_RTEI) continue;
    // The initial value is written to side 1 of the holder.
    vTensor<double>& v = fldVals.cVal.getFieldValue(key, 1);
    setScalarShape(v);
    v[0] = value;
  }
  return true;
}

int RTEPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.assign(1, PhyFldC(pf_RTEI, 0));
  return 1;
}

void RTEPhysics::velocityPair(ptCoords& crds, double& s0, double& s1) {
  crds.update();
  manager().getVelocityParts(crds.XC.Xi, 0, velocityScratch_, partScratch_);
  // A layout with fewer velocity entries gets 0 for the missing ones. The call overwrites
  // velocityScratch_, which Compute_dS_RTEI fills as well, so neither may rely on its contents
  // after calling the other.
  s0 = velocityScratch_.size() > 0 ? velocityScratch_[0].value : 0.0;
  s1 = velocityScratch_.size() > 1 ? velocityScratch_[1].value : 0.0;
}

bool RTEPhysics::Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                          const GPDescriptor& desc, ptCoords& crds, int,
                                          PhyFldCKeyedMap<vTensor<double>>& values, int,
                                          const VECTOR&, double) {
  const RTESubConfig& sub = rteSubConfig();
  double s0 = 0.0, s1 = 0.0;
  velocityPair(crds, s0, s1);
  // Scalars 0 and 1 are demanded here and stop the run when missing, unlike in the initial
  // condition, which reads absent ones as 0.
  const double b = getMatScalar0(desc, crds), c = getMatScalar1(desc, crds),
               d = getMatScalar7(desc, crds);
  const double u = evaluateRTETestProblem(crds.XC.X, sub.descData.icbcNo, rteProblem_intensity,
                                          s0, s1, b, c, d);
  // The caller's count is cut to the list's length, so a larger count cannot read past its end.
  const int n = std::min<int>(count, static_cast<int>(fields.size()));
  for (int i = 0; i < n; ++i) {
    if (fields[static_cast<std::size_t>(i)].phyF != pf_RTEI) continue;
    vTensor<double>& v = values[fields[static_cast<std::size_t>(i)]];
    setScalarShape(v);
    v[0] = u;
  }
  return true;
}

void computeRTEBoundaryValue(const RTESubConfig& sub, const GPDescriptor& facetDesc,
                             ptCoords& crds, double sn, int load, vTensor<double>& out) {
  setScalarShape(out);
  out[0] = 0.0;
  // Material property 2 of the facet scales the result at the end. Without it the factor is 1, so
  // a prescribed 1 stays 1, while a property of 0.5 halves it.
  const vTensor<double>* property = sub.getMatProperty(facetDesc, 2, false);
  const double scale =
      property != nullptr && !property->isEmpty() && property->numComponents() > 0 ? (*property)[0]
                                                                                   : 1.0;
  const RTE_Manager& m = *sub.rteManager;
  crds.update();
  const PhaseSpaceParts& parts = crds.XC.Xi;
  const int F = facetDesc.getFlag();
  // A direction along the facet (sn = 0) counts as incoming here, whereas Compute_BCValues returns
  // before it calls this function for such a direction.
  const bool incoming = sn <= 0.0;
  auto intensity = [&]() {
    // Test problem values with the facet's scale as both coefficients.
    double s0 = 0.0, s1 = 0.0;
    // Reused from point to point (the process runs one thread).
    static std::vector<VelocityEntry> entries;
    static std::vector<int> extra;
    m.getVelocityParts(parts, 0, entries, extra);
    if (!entries.empty()) s0 = entries[0].value;
    if (entries.size() > 1) s1 = entries[1].value;
    return evaluateRTETestProblem(crds.XC.X, load, rteProblem_intensity, s0, s1, scale, scale,
                                  0.0);
  };
  // Emitted power sigma T^4 divided by pi gives an intensity that is equal in all directions. For
  // sigma = 5.67e-12 and T = 2000 this is 90.72 / pi, about 28.88.
  auto blackBody = [](double sigma, double T) { return T * T * T * T * sigma / 3.141592653589793; };
  double value = 0.0;
  switch (load) {
    case 221: case 331: case 334: case 337: case 442: case 443: case 511:
      value = intensity();
      break;
    case 445:
      if (F < 4) value = intensity();
      break;
    case 446:
      if (F == 2) value = intensity();
      break;
    case 12: case 14: case 21:
      // These cases test mu itself rather than the sign of sn, and mu = 0 still receives 1.
      if (F == 2 && m.getMu(parts) >= 0.0) value = 1.0;
      break;
    case 15:
      if (F == 2) {
        const double mu = m.getMu(parts);
        const double tenPi = 31.41592653589793;
        // A smooth plateau in mu: the sine ramp rises from 0 at 0.1 through 0.5 at 0.15 to 1 at
        // 0.2, the value stays 1 up to 0.5, and a mirrored ramp falls back to 0 at 0.6. The pieces
        // meet without a step, so moving one limit means moving the ramp's centre too.
        if (mu > 0.1 && mu <= 0.2) value = (1.0 + std::sin((mu - 0.15) * tenPi)) * 0.5;
        else if (mu > 0.2 && mu <= 0.5) value = 1.0;
        else if (mu > 0.5 && mu <= 0.6) value = (1.0 - std::sin((mu - 0.55) * tenPi)) * 0.5;
      }
      break;
    case 16:
      if (F == 3 && m.getMu(parts) <= 0.0) value = 1.0;
      break;
    case 22: case 338: case 441: case 447:
      if (F == 2 && incoming) value = 1.0;
      break;
    case 448: case 449:
      if ((F == 2 || F == 3) && incoming) value = 1.0;
      break;
    case 31: case 51:
      if (F == 5 && incoming) value = 1.0;
      break;
    case 332: case 444:
      if (incoming && F == 2) value = blackBody(5.67e-12, 2000.0);
      if (incoming && F == 3) value = blackBody(5.67e-12, 400.0);
      break;
    case 333: {
      const double phi = m.getCoordinate(parts, rteCrd_phi);
      const double y = m.getCoordinate(parts, rteCrd_y);
      // A narrow beam through part of the facet: phi has to lie in a small range centred on -pi/4
      // and y between 0.4 and 0.6, with the bounds excluded. phi = -0.785 and y = 0.5 give 1,
      // while y = 0.6 gives 0.
      if (F == 2 && incoming && -0.8168140899333463 < phi && phi < -0.7539822368615503 &&
          0.4 < y && y < 0.6)
        value = 1.0;
      break;
    }
    case 512:
      if (incoming) {
        // Three wall temperatures by facet flag; flags 2 to 5 give about 11841. The sigma here is
        // 10^4 times that of cases 332 and 444, so the intensities of the two groups are on
        // different scales.
        if (F >= 2 && F <= 5) value = blackBody(5.67e-8, 900.0);
        else if (F == 6) value = blackBody(5.67e-8, 1200.0);
        else if (F == 7) value = blackBody(5.67e-8, 400.0);
      }
      break;
    default:
      // A load number not listed leaves the value at 0, as does a facet flag that its case does
      // not name: no radiation enters there.
      break;
  }
  out[0] = value * scale;
}

void RTEPhysics::Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor&,
                                  ptCoords& crds, const std::vector<PhyFldC>&,
                                  std::map<PhyFldC, vTensor<double>>& values,
                                  std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber, bool,
                                  int, const std::vector<double>&) {
  const double sn = computeNormalSpeed(crds, nullptr);
  // On outflow and tangential facets nothing is prescribed: neither values nor flags are touched,
  // so the caller's entries stay as they were.
  if (sn >= 0.0) return;
  const PhyFldC key(pf_RTEI, Val);
  computeRTEBoundaryValue(rteSubConfig(), facetDesc, crds, sn, icbcNumber, values[key]);
  // find does not insert, so flags are set just where the caller supplied a non-empty tensor for
  // the intensity; its components then all become 1.
  const auto flag = flags.find(key);
  if (flag != flags.end() && !flag->second.isEmpty())
    for (int i = 0; i < flag->second.numComponents(); ++i) flag->second[i] = 1;
}

bool RTEPhysics::Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues&, int e_Index, ValDValReq, int, intStage) {
  if (peParent == nullptr) QB_FATAL("the radiative-transfer source needs its element\n");
  // The strength is looked up by the id of interior cell 0, which cannot stand for an element made
  // of several cells.
  if (peParent->numInteriorCells() > 1) QB_FATAL("generalize the function ...\n");
  const RTESubConfig& sub = rteSubConfig();
  vTensor<double>& src = fldVals.getFieldValue(pf_RTEI, Src, e_Index, 0);
  setScalarShape(src);

  const GPDescriptor& desc = fldVals.desc;
  const FlagDataEntry* entry = nullptr;
  const int sourceKind = sub.descData.getFlagDataType5(desc, entry);
  // A test problem, a constant source or source kind 16 is evaluated by formula at the point. In
  // the other cases the source is a strength per cell from the table, constant within the element.
  if (sub.b_SChasExactSolution || sub.hasConstantSource || sourceKind == 16) {
    double s0 = 0.0, s1 = 0.0;
    velocityPair(crds, s0, s1);
    // Scalar 7 enters just for a problem with an exact solution; the other formula cases pass 0.
    const double d = sub.b_SChasExactSolution ? getMatScalar7(desc, crds) : 0.0;
    src[0] = evaluateRTETestProblem(crds.XC.X, sub.descData.icbcNo, rteProblem_source, s0, s1,
                                    getMatScalar0(desc, crds), getMatScalar1(desc, crds), d);
    return true;
  }
  const auto found = sub.rteSources.cellStrength.find(peParent->interiorCellGeom(0).GetID());
  if (found == sub.rteSources.cellStrength.end()) {
    // The value is set to 0 before reporting false, so a caller that ignores the result, such as
    // the interior residual, reads a defined source.
    src[0] = 0.0;
    return false;
  }
  src[0] = found->second;
  return true;
}

// ---- element records ----

namespace {

// The "id:" and "coord_comp_min_max:" lines of an element.
void writeElementHead(const PhyElementBase& element, std::ostream& out) {
  out << "id:\t";
  element.printInteriorCellIDs(out);
  out << "\n";
  out << "coord_comp_min_max:\t";
  const PhyGeomProp& g = element.geomPropBase;
  const std::size_t n = std::min(g.minCoord.size(), g.maxCoord.size());
  for (std::size_t i = 0; i < n; ++i) out << i << "\t" << g.minCoord[i] << "\t" << g.maxCoord[i] << "\t";
  out << "\n";
}

// The extrusion directions of the run (the element's extra coordinates).
int extraCoordinateCount() { return phyConf != nullptr ? phyConf->coordMng.extrusionCount : 0; }

}  // namespace

void RTEPhysics::writeElementSolution(std::ostream& out) const {
  if (peParent == nullptr || tensorFld.empty())
    QB_FATAL("the radiative-transfer solution record needs its element and intensity field\n");
  writeElementHead(*peParent, out);
  const PhyAlphaBeta& orders = tensorFld.front().maxTenFOrder;
  const int base = static_cast<int>(orders.alphaB.size());
  out << "coord_comp_order:\t";
  for (int j = 0; j < base; ++j) out << j << "\t" << orders.alphaB[static_cast<std::size_t>(j)] << "\t";
  // Extra coordinates are numbered after the base ones: with 2 base coordinates, extra direction 0
  // is printed as 2. A direction without an order of its own is written with 0.
  for (int a = 0; a < extraCoordinateCount(); ++a) {
    const auto it = orders.beta.find(a);
    out << base + a << "\t" << (it == orders.beta.end() ? 0 : it->second) << "\t";
  }
  out << "\n";
  std::vector<double> coefficients;
  PhyTensorField::gatherCoefficients(tensorFld.front(), coefficients);
  out << "basis_coeffs:\t";
  for (double c : coefficients) out << c << "\t";
  out << "\n";
}

bool RTEPhysics::writeElementErrors(std::ostream& out) const {
  if (peParent == nullptr) QB_FATAL("the radiative-transfer error record needs its element\n");
  // Elements with more than two coordinates have no error record. The test comes before the head
  // is written, so a refused element leaves no partial record behind.
  if (peParent->geomPropBase.minCoord.size() > 2) return false;
  writeElementHead(*peParent, out);
  const int base = tensorFld.empty() ? 0 : static_cast<int>(tensorFld.front().maxTenFOrder.alphaB.size());
  out << "coord_comp_order:\t";
  // The order columns keep the layout of the solution record but hold 0 instead of the orders.
  for (int j = 0; j < base; ++j) out << j << "\t0\t";
  for (int a = 0; a < extraCoordinateCount(); ++a) out << base + a << "\t0\t";
  out << "\n";
  out << "Intereior_errors:\t";
  in_errors.front().printValues(out);
  out << "\n";
  out << "boundary_errors:\t";
  bdry_errors.front().printValues(out);
  out << "\n";
  return true;
}

void RTEPhysics::printTensorFieldFlag(std::ostream& out) { writeElementErrors(out); }

void RTEPhysics::printSubConfigFields(int) {
  RTESubConfig& sub = rteSubConfig();
  // Comes before the early returns, so the error record is attempted for problems that print no
  // field values as well.
  printTensorFieldFlag(sub.privateOutputStream);
  const int problem = sub.descData.icbcNo;
  if (problem == 337 || problem == 443 || problem == 444 || problem == 449) return;
  if (!sub.b_SChasExactSolution) return;
  if (phyConf == nullptr) QB_FATAL("printing sub-configuration fields needs a run configuration\n");
  // Field output needs one of three reasons: the run's coefficient or pointWise switch, or a
  // generated load while phyExactRefSlnsMode differs from 1.
  const bool generated = sub.descData.genLoadT != 0 && sub.phyExactRefSlnsMode != 1;
  if (!phyConf->coefficient && !phyConf->pointWise && !generated) return;
  if (sub.fieldSolutionsOut == nullptr || sub.fieldSolutionsChecks == nullptr)
    QB_FATAL("subconfig files are NULL, to create them refer to the function void "
             "PhySubConfig::setSubConfigAfterReadingsB_setPostProcessFieldComputation()\n");
  if (peParent == nullptr) QB_FATAL("printing fields needs the physics' element\n");
  std::ostream& out = *sub.fieldSolutionsOut;
  out << "e ";
  peParent->printInteriorCellIDs(out);
  out << " pp " << subConfigIndex << " numF " << tensorFld.size() << '\n';
  for (std::size_t i = 0; i < tensorFld.size(); ++i) {
    const vTensor<phyField>& components = tensorFld[i].fieldTensor;
    out << "tfld" << i << '\n';
    if (components.isEmpty())
      QB_FATAL("tensor size, type, ... should be specified before getting numComponents!\n");
    if (components.data == nullptr) QB_FATAL("(data == NULL)!\n");
    const int n = components.numComponents();
    const int order = components.getOrder();
    out << " numFls in tensorFld " << n << "fld " << tensorFld[i].pFld << '\n';
    for (int j = 0; j < n; ++j) {
      indexTriple indices{0, 0, 0};
      // Turns the flat number j into the component's index triple, of which the first order
      // entries are printed below; a scalar prints none.
      const phyField& component = components.data->refAtWithIndices(j, indices);
      out << "j" << j << "\tindx";
      for (int k = 0; k < order; ++k) out << '\t' << indices[static_cast<std::size_t>(k)];
      out << '\n' << component << '\n';
    }
    out << '\n';
  }
  out << '\n';
  printFieldsAtSamplePoints(*sub.fieldSolutionsChecks, 4, 4, 3, 3, 1, 0.001);
}

void writeRTECellOutput(PhyElementBase& element, std::ostream& out) {
  // An element may hold other kinds of physics; the cast passes over them without output.
  for (PhyPhysics* physics : element.physics)
    if (const auto* rte = dynamic_cast<const RTEPhysics*>(physics)) rte->writeElementSolution(out);
}

// ---- registration ----

namespace {

std::unique_ptr<PhyPhysics> makeRTEPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new RTEPhysics());
}

// The two cell operations below are plain functions without a physics object, so they reach the
// manager through the run's sub-configuration rather than through RTEPhysics::rteSubConfig.
RTESubConfig& rteSubConfigOrStop() {
  RTESubConfig* sub = runRTESubConfig();
  if (sub == nullptr || !sub->rteManager)
    QB_FATAL("the run has no radiative-transfer sub-configuration with its RTE block\n");
  return *sub;
}

// Flagged boundary facets are left out of the integration.
bool excludeFlaggedBoundary(const PhyIntCellBASE& cell) {
  return rteSubConfigOrStop().isFlaggedBoundaryCell(cell);
}

double angularWeightOfPoint(const newMesh::CellH& cell, const ptCoords& point) {
  return rteSubConfigOrStop().rteManager->getAngularWeight(cell, point);
}

}  // namespace

// Hands over plain function pointers, so the receiving code can run radiative transfer without
// including its headers. It has to be called before a run creates its physics by type or reads its
// sub-configuration. A further patch step needs its own assignment here.
void registerRTEPhysics() {
  registerPhysicsMaker(pt_RTE, &makeRTEPhysics);
  registerRTESubConfig();
  setRadiativeTransferCellOperations(&excludeFlaggedBoundary, &angularWeightOfPoint);
  RadiativePatchSteps steps;
  steps.distributeSources = &distributeRTESources;
  steps.addPhaseFunctions = &addRTEPhaseFunctionTerms;
  steps.writeSolutionOutput = &writeRTESolutionOutput;
  steps.makePatchRecords = &makeRTEPatchRecords;
  setRadiativeTransferPatchSteps(steps);
}

}  // namespace qb
