// Values a physics supplies where no element of the patch owns them: inflow values (from the
// element below or from the initial condition, with kinematic damping), boundary values by
// boundary type (ghost side 1 of a boundary facet, also from time-sequence boundary data), and
// interior source terms.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "config/dirtimeseqbc.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

int spaceDimension() { return std::max(currentCoordinateFacts().spaceDim, 0); }

// A physics may prescribe a symmetric second-order field (the stress) in full storage, row by
// column as a traction fills it, while the point keeps the field in packed symmetric storage.
// Component (i, j) of the packed form takes whichever of (i, j) and (j, i) is prescribed (flag
// non-zero), else flag 0. False, touching nothing, unless the shapes are exactly that pair.
bool foldIntoSymmetric(const vTensor<double>& ghost, const vTensor<double>& fullValue,
                       const vTensor<int>& fullFlags, vTensor<double>& value,
                       vTensor<int>& flags) {
  if (ghost.isEmpty() || fullValue.isEmpty() || fullFlags.isEmpty() || ghost.getOrder() != 2 ||
      fullValue.getOrder() != 2 || ghost.tensorType != tenSYM || fullValue.tensorType != tenFULL)
    return false;
  const int n = fullValue.numComponents();
  int d = 0;
  while (d * d < n) ++d;
  if (d * d != n || fullFlags.numComponents() != n || ghost.numComponents() != d * (d + 1) / 2)
    return false;
  // The targets are scratch kept from call to call, and from run to run: one shaped for another
  // dimension (a 2-D script before a 3-D one in a batch) is shaped again, not written past.
  if (!value.sameShape(ghost)) {
    value.clear();
    value.setShapeLike(ghost);
  }
  if (flags.isEmpty() || flags.getOrder() != 2 || flags.tensorType != tenSYM ||
      flags.numComponents() != ghost.numComponents())
    flags.setOrderDimType(2, d, tenSYM);
  for (int i = 0; i < d; ++i)
    for (int j = i; j < d; ++j) {
      const bool upper = fullFlags(i, j) != 0;
      const int r = upper ? i : j;
      const int c = upper ? j : i;
      flags(i, j) = fullFlags(r, c);
      value(i, j) = fullValue(r, c);
    }
  return true;
}

FlagPair toFlagPair(const ValDValReq& req) {
  FlagPair request;
  request.set(req.value, req.derivative);
  return request;
}

std::string fieldName(const PhyFldC& key) {
  std::string name;
  getPhyFName(key.phyF, name, 0);
  return name;
}

PhyElementFields& frameOf(PhyFieldVals& fldVals, int frame) {
  return frame == 0 ? fldVals.cVal : fldVals.rVal;
}

// The outward unit spatial normal of a boundary facet point: the owner's facet form, whose
// normal points out of the owning element. Empty when the point has no facet form or the run no
// space part; a facet whose space part vanishes gives zeros. Kept between points.
const std::vector<double>& outwardSpatialNormal(const PhyFieldVals& fldVals) {
  thread_local VECTOR unit;
  thread_local std::vector<double> normal;
  normal.clear();
  if (fldVals.gProp == nullptr || fldVals.gProp->facet_dForms.empty() ||
      currentCoordinateFacts().spaceIndex < 0)
    return normal;
  fldVals.gProp->facet_dForms.front().getUnitSdxSpace(unit);
  for (int i = unit.lbound(0); i <= unit.ubound(0); ++i)
    normal.push_back(unit(i));
  return normal;
}

// Multiplies the present value of key at side e_Index of the frames of rT by factor; a value the
// two frames share is scaled once.
void scaleSideValue(PhyFieldVals& fldVals, const PhyFldC& key, int e_Index, int rT,
                    double factor) {
  vTensor<double>* cartesian = nullptr;
  vTensor<double>* rotated = nullptr;
  if (rT != 1 && fldVals.cVal.hasValue(key, e_Index))
    fldVals.cVal.findFieldValue(key, e_Index, cartesian);
  if (rT != 0 && fldVals.rVal.numFTotal > e_Index && fldVals.rVal.hasValue(key, e_Index))
    fldVals.rVal.findFieldValue(key, e_Index, rotated);
  if (cartesian != nullptr)
    cartesian->setScaled(*cartesian, factor);
  if (rotated != nullptr && (cartesian == nullptr || &(*rotated)[0] != &(*cartesian)[0]))
    rotated->setScaled(*rotated, factor);
}

// The component of a field set that a direction loads: its first indices, as many as the
// tensor's order.
double& componentOf(vTensor<double>& value, const std::array<int, 3>& c) {
  switch (value.getOrder()) {
  case 0:
    return value();
  case 1:
    return value(c[0]);
  case 2:
    return value(c[0], c[1]);
  default:
    return value(c[0], c[1], c[2]);
  }
}

const gVector* componentRowOf(const dTensor& d, const std::array<int, 3>& c) {
  if (d.state != 2 || d.tensor.isEmpty())
    return nullptr;
  const vTensor<gVector>& t = d.tensor;
  switch (t.getOrder()) {
  case 0:
    return &t();
  case 1:
    return &t(c[0]);
  case 2:
    return &t(c[0], c[1]);
  default:
    return &t(c[0], c[1], c[2]);
  }
}

// The inner (side 0) value of key in the rotated frame; a missing one stops.
vTensor<double>& innerRotatedValue(PhyFieldVals& fldVals, const PhyFldC& key) {
  vTensor<double>* value = nullptr;
  if (!fldVals.rVal.findFieldValue(key, 0, value) || value == nullptr || value->isEmpty())
    QB_FATAL("boundary-condition data need the inner value of " + fieldName(key) +
             " in the local frame\n");
  return *value;
}

// Boundary type 20: the time-sequence data of the facet descriptor load, per direction, the two
// field sets of the physics. Their inner values (side 0, local frame) go in; the boundary values
// go to side 1, with their derivatives when asked for.
void applyBCData(PhyPhysics& physics, DirTimeSeqBC& bcData, ptCoords& crds, PhyFieldVals& fldVals,
                 const ValDValReq& req) {
  PhyImpedanceData data;
  // The impedance is the material's, which the element's descriptor names; the facet's
  // descriptor only names the boundary.
  const GPDescriptor& material =
      physics.peParent != nullptr ? physics.peParent->phyDesc : fldVals.desc;
  physics.getImpedanceData(material, crds, 0, data);
  const int directions =
      static_cast<int>(std::min(data.componentsA.size(), data.componentsB.size()));
  if (fldVals.rVal.numFTotal < 2)
    QB_FATAL("boundary-condition data need a boundary side in the local frame\n");

  vTensor<double>& innerA = innerRotatedValue(fldVals, data.keyA);
  vTensor<double>& innerB = innerRotatedValue(fldVals, data.keyB);
  std::vector<double>& valuesA = fldVals.scratchA;
  std::vector<double>& valuesB = fldVals.scratchB;
  valuesA.resize(static_cast<std::size_t>(directions));
  valuesB.resize(static_cast<std::size_t>(directions));
  // Kept between points: a warm boundary point allocates nothing here.
  thread_local std::vector<double> impedances;
  thread_local std::vector<DirBCStarValues> results;
  impedances.assign(static_cast<std::size_t>(directions), -1.0);
  for (int i = 0; i < directions; ++i) {
    valuesA[static_cast<std::size_t>(i)] = componentOf(innerA, data.componentsA[i]);
    valuesB[static_cast<std::size_t>(i)] = componentOf(innerB, data.componentsB[i]);
    if (i < static_cast<int>(data.impedances.size()))
      impedances[static_cast<std::size_t>(i)] = data.impedances[static_cast<std::size_t>(i)];
  }
  crds.update();
  const double time = crds.XC.getTime();
  bcData.evaluate(time, valuesA, valuesB, impedances, results);
  const int evaluated = std::min(directions, static_cast<int>(results.size()));

  vTensor<double>& ghostA = fldVals.rVal.getFieldValue(data.keyA, 1);
  vTensor<double>& ghostB = fldVals.rVal.getFieldValue(data.keyB, 1);
  ghostA.setShapeLike(innerA);
  ghostB.setShapeLike(innerB);
  for (int i = 0; i < evaluated; ++i) {
    componentOf(ghostA, data.componentsA[i]) = results[static_cast<std::size_t>(i)].tractionStar;
    componentOf(ghostB, data.componentsB[i]) = results[static_cast<std::size_t>(i)].velocityStar;
  }
  if (!req.derivative)
    return;

  // d(boundary value)/d(dofs) = coefficient A x d(inner A) + coefficient B x d(inner B), in every
  // dependency set of the side.
  PhyElementFields& frame = fldVals.rVal;
  thread_local std::vector<const gVector*> rows;
  thread_local std::vector<double> weights;
  auto buildIn = [&](PhyFldCDValueMap& innerSet, PhyFldCDValueMap& ghostSet) {
    const auto itA = innerSet.find(data.keyA);
    const auto itB = innerSet.find(data.keyB);
    for (int i = 0; i < evaluated; ++i) {
      const DirBCStarValues& r = results[static_cast<std::size_t>(i)];
      const gVector* rowA = itA == innerSet.end() ? nullptr : componentRowOf(itA->second,
                                                                            data.componentsA[i]);
      const gVector* rowB = itB == innerSet.end() ? nullptr : componentRowOf(itB->second,
                                                                            data.componentsB[i]);
      for (int set = 0; set < 2; ++set) {
        const bool zeroWrtA = set == 0 ? r.zero_dTractionStar_dTraction
                                       : r.zero_dVelocityStar_dTraction;
        const bool zeroWrtB = set == 0 ? r.zero_dTractionStar_dVelocity
                                       : r.zero_dVelocityStar_dVelocity;
        rows.clear();
        weights.clear();
        if (!zeroWrtA && rowA != nullptr && !rowA->isEmpty()) {
          rows.push_back(rowA);
          weights.push_back(set == 0 ? r.dTractionStar_dTraction : r.dVelocityStar_dTraction);
        }
        if (!zeroWrtB && rowB != nullptr && !rowB->isEmpty()) {
          rows.push_back(rowB);
          weights.push_back(set == 0 ? r.dTractionStar_dVelocity : r.dVelocityStar_dVelocity);
        }
        if (rows.empty())
          continue;
        const std::array<int, 3>& c = set == 0 ? data.componentsA[i] : data.componentsB[i];
        dTensor& target = ghostSet[set == 0 ? data.keyA : data.keyB];
        target.setLinearCombinationAt(set == 0 ? ghostA : ghostB, c.data(), rows, weights);
      }
    }
  };
  if (frame.bInterior)
    buildIn(frame.getDValueMap(0, -1), frame.getDValueMap(1, -1));
  for (int k = 0; k < frame.numFElements; ++k)
    buildIn(frame.getDValueMap(0, k), frame.getDValueMap(1, k));
}

} // namespace

// ---- inflow and initial values ----

bool PhyPhysics::Compute_Facet_inflowT_Nbr(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                           PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                           int e_Index, int rT, intStage intS) {
  Compute_FacetInflowFromIC(pfcs, crds, fldVals, basisShapes, e_Index, rT, intS);

  QB_CHECK(phyConf != nullptr, "inflow values without a run configuration\n");
  const PdePseudoTimeMngr& manager = phyConf->pdePseudoTimeMngr;
  double factor = 1.0;
  switch (static_cast<int>(manager.kinDmpFreqT)) {
  case 0:
    if (manager.visousDampingPara0 >= 0.0)
      return true;
    factor = -manager.visousDampingPara0;
    break;
  case 1:
    factor = manager.velocityReductionFactor;
    break;
  default:
    console() << "kinematic damping option phyConf->pdePseudoTimeMngr.kinDmpFreqT\t"
              << manager.kinDmpFreqT << "\t not implemented\n";
    QB_FATAL("Invalid option\n");
  }
  thread_local std::vector<PhyFldC> damped;
  damped.clear();
  getKinematicDampingFields(damped);
  for (const PhyFldC& key : damped)
    scaleSideValue(fldVals, key, 1, rT, factor);
  return true;
}

bool PhyPhysics::Compute_FacetInflowFromIC(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                           PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                           int, int rT, intStage intS) {
  PhyElementBase* below = fldVals.peFacet.size() > 1 ? fldVals.peFacet[1] : nullptr;
  if (fldVals.cellT.ini || below == nullptr) {
    // The bottom of the spacetime domain: the initial condition at the point.
    crds.copyCoords(fldVals.scratchA);
    Compute_InitialCondition(fldVals.scratchA, pfcs, crds, fldVals, basisShapes, intS);
  } else {
    Compute_NeighbourFieldList(below, pfcs, crds, fldVals, basisShapes, ValDValReq{true, false},
                               rT);
  }
  if (subConfigOfPhysics(subConfigIndex).hasExtraField())
    computeAdvDiffReactionValues(crds, fldVals, basisShapes, 1, intS, rT);
  return true;
}

void PhyPhysics::Compute_NeighbourFieldList(PhyElementBase* neighbour,
                                            const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                            PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                            ValDValReq req, int rT) {
  QB_CHECK(neighbour != nullptr, "inflow values from a neighbour that does not exist\n");
  for (const PhyFldC& key : pfcs)
    neighbour->computeFieldValue(crds, fldVals, basisShapes, 1, key.cT, key.phyF, req, rT);
}

bool PhyPhysics::Compute_InitialCondition(const std::vector<double>& pointCoordinates,
                                          const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                          PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                          intStage intS) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (sub.descData.definesData(fldVals.desc, fdk_IC)) {
    std::map<PhyFldC, vTensor<double>> values;
    sub.descData.evaluateICFlagData(fldVals.desc, &crds, pfcs, values, spaceDimension());
    for (const PhyFldC& key : pfcs)
      fldVals.cVal.getFieldValue(key, 1) = values[key];
  } else {
    Compute_InitialConditionPhysics(pointCoordinates, pfcs, crds, fldVals, basisShapes, intS);
  }
  // Initial data do not depend on the unknowns.
  PhyElementFields& frame = fldVals.cVal;
  for (const PhyFldC& key : pfcs) {
    frame.getFieldValue(key, 1);
    if (frame.bInterior)
      frame.getFieldDValue(key, 1, -1).makeZero();
    for (int k = 0; k < frame.numFElements; ++k)
      frame.getFieldDValue(key, 1, k).makeZero();
  }
  Compute_InitialConditionPost(pointCoordinates, pfcs, crds, fldVals, basisShapes, intS);
  return true;
}

// ---- boundary values ----

bool PhyPhysics::Compute_BoundaryValues(ptCoords& crds, const std::vector<PhyFldC>& pfcs,
                                        PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                        ValDValReq req, int rT, BndryFT bndryT, intStage intS,
                                        const FacetCrdFlags& crdFlags, int) {
  if (pfcs.empty())
    return true;
  const std::vector<PhyFldC>* list = &pfcs;
  std::vector<PhyFldC> withDisplacement;
  switch (static_cast<int>(bndryT)) {
  case prescribedBndryT:
  case transmittingBndryT:
    break;
  case rigidBndryT:
    withDisplacement = pfcs;
    DiffForm::appendUniquePhyFldC(withDisplacement, PhyFldC(pf_Disp, Val));
    list = &withDisplacement;
    break;
  case otherBndryT:
    return false;
  case 20: {
    QB_CHECK(phyConf != nullptr, "boundary-condition data without a run configuration\n");
    const auto found = phyConf->bndyTimeSequences.find(fldVals.desc.getFlag());
    if (found == phyConf->bndyTimeSequences.end()) {
      console() << "Facet desc\t" << fldVals.desc << "\n";
      QB_FATAL("Cannot find BC data\n");
    }
    applyBCData(*this, found->second, crds, fldVals, req);
    return true;
  }
  default:
    console() << "bndryT !\n" << bndryT << "\n";
    QB_FATAL("invalid bndryT sent to the function!\n");
  }

  const int frame = hasExactSolutionAt(fldVals.desc) != 0 ? 1 : 0;
  PhyElementFields& values = frameOf(fldVals, frame);
  if (values.numFTotal < 2)
    return true;
  const bool transmitting = bndryT == transmittingBndryT;
  for (const PhyFldC& key : *list) {
    vTensor<double>* inner = nullptr;
    if (!values.findFieldValue(key, 0, inner) || inner == nullptr || inner->isEmpty())
      QB_FATAL("the boundary value of " + fieldName(key) + " has no inner value\n");
    vTensor<double>& ghost = values.getFieldValue(key, 1);
    if (transmitting)
      ghost.setShapeLike(*inner); // zeros, unless the ghost already holds a value
    else
      ghost = *inner;
  }

  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (!transmitting) {
    // Per listed field, the ghost components that the data or the physics prescribe (flag 1 or
    // 2) and those that keep the inner value (flag 0); the derivatives follow from them. Kept
    // between points: a warm boundary point allocates no flag tensors.
    thread_local std::map<PhyFldC, vTensor<int>> ghostFlags;
    thread_local std::vector<PhyFldC> inner;
    thread_local std::vector<PhyFldC> given;
    inner.clear();
    given.clear();
    const PhyFldCValueMap& innerValues = *values.atIndex(0).eVals;
    if (sub.descData.definesData(fldVals.desc, fdk_BC)) {
      std::map<PhyFldC, vTensor<double>> data;
      sub.descData.evaluateBCFlagData(fldVals.desc, &crds, *list, data, fldVals.bcFlagVals,
                                      spaceDimension());
      for (const PhyFldC& key : *list) {
        const vTensor<double>& value = data[key];
        if (value.isEmpty()) {
          inner.push_back(key);
          continue;
        }
        vTensor<double>& ghost = values.getFieldValue(key, 1);
        const auto flagged = fldVals.bcFlagVals.find(key);
        const int n = value.numComponents();
        if (flagged != fldVals.bcFlagVals.end() && !flagged->second.isEmpty() &&
            flagged->second.numComponents() == n && ghost.sameShape(value)) {
          // Components the data leave free (flag 0) keep the inner value.
          for (int i = 0; i < n; ++i)
            if (flagged->second[i] != 0)
              ghost[i] = value[i];
          if (req.derivative)
            ghostFlags[key] = flagged->second;
        } else {
          ghost = value;
          given.push_back(key);
        }
      }
    } else {
      // The physics prescribes what it knows into the point's flags map and a values map kept
      // between points; components it leaves at flag 0 keep the inner value.
      thread_local std::map<PhyFldC, vTensor<double>> prescribed;
      for (auto& entry : fldVals.bcFlagVals) {
        vTensor<int>& flags = entry.second;
        const int n = flags.isEmpty() ? 0 : flags.numComponents();
        for (int i = 0; i < n; ++i)
          flags[i] = 0;
      }
      const FlagDataEntry* loadEntry = nullptr;
      const int loadNumber = sub.descData.getFlagDataType4(fldVals.desc, loadEntry);
      static const GPDescriptor noElement;
      Compute_BCValues(fldVals.desc, peParent != nullptr ? peParent->phyDesc : noElement, crds,
                       *list, prescribed, fldVals.bcFlagVals, loadNumber, frame != 0,
                       static_cast<int>(bndryT), outwardSpatialNormal(fldVals));
      for (const PhyFldC& key : *list) {
        const auto flagged = fldVals.bcFlagVals.find(key);
        if (flagged == fldVals.bcFlagVals.end() || flagged->second.isEmpty()) {
          inner.push_back(key);
          continue;
        }
        const vTensor<int>* flagsIn = &flagged->second;
        const auto found = prescribed.find(key);
        const vTensor<double>* valueIn = found != prescribed.end() ? &found->second : nullptr;
        vTensor<double>& ghost = values.getFieldValue(key, 1);
        thread_local vTensor<double> foldedValue;
        thread_local vTensor<int> foldedFlags;
        if (valueIn != nullptr &&
            foldIntoSymmetric(ghost, *valueIn, *flagsIn, foldedValue, foldedFlags)) {
          valueIn = &foldedValue;
          flagsIn = &foldedFlags;
        }
        const vTensor<int>& flags = *flagsIn;
        const int n = flags.numComponents();
        const bool matches = valueIn != nullptr && !valueIn->isEmpty() &&
                             valueIn->numComponents() == n && ghost.sameShape(*valueIn);
        // The flags also decide which components of the derivatives follow the inner side, so
        // they must address the ghost's components even where they prescribe nothing.
        if (n != ghost.numComponents())
          QB_FATAL("the physics prescribes " + fieldName(key) +
                   " with flags that do not match its boundary value\n");
        for (int i = 0; i < n; ++i) {
          if (flags[i] == 0)
            continue;
          if (!matches)
            QB_FATAL("the physics prescribes " + fieldName(key) +
                     " with flags that do not match its boundary value\n");
          ghost[i] = (*valueIn)[i];
        }
        if (req.derivative)
          ghostFlags[key] = flags;
      }
    }
    // Two leading flags that both prescribe force a Riemann star on the facet.
    bool forces = fldVals.bcFlagVals.size() >= 2;
    auto it = fldVals.bcFlagVals.begin();
    for (int i = 0; forces && i < 2; ++i, ++it)
      forces = !it->second.isEmpty() && it->second[0] == 1;
    fldVals.bcForcesRiemannStar = forces;
    if (req.derivative) {
      // A ghost that still holds the inner value follows it; a whole prescribed one is constant.
      initBoundaryValueFlags(inner, innerValues, 0, ghostFlags);
      initBoundaryValueFlags(given, innerValues, 1, ghostFlags);
      buildBoundaryValueDerivatives(*list, fldVals, ghostFlags, frame);
    }
  }

  // A facet with a time part carries fluxes that only the physics knows.
  if (!crdFlags.isNormalInSpacePart())
    Compute_NonverticalBoundaryFlux(crds, fldVals, basisShapes, 0, req, rT);

  bool copy = true;
  if (!sub.allValues4BothCoordinateBoundaryFacet) {
    const auto& systems = sub.weakFormTerms.coordSystem;
    int option = 0;
    if (intS >= 0 && intS < static_cast<int>(systems.size()) &&
        boundaryT < static_cast<int>(systems[static_cast<std::size_t>(intS)].size()))
      option = systems[static_cast<std::size_t>(intS)][boundaryT];
    if (option != 0 && option != 1)
      QB_FATAL("unknown rT !\n");
    copy = option != frame;
  }
  if (copy) {
    const FlagPair request = toFlagPair(req);
    for (const PhyFldC& key : *list) {
      if (frame == 1 && rT != 1)
        fldVals.copyRotated2Cart_Facet(key.phyF, key.cT, 1, request, false);
      else if (frame == 0 && rT != 0)
        fldVals.copyCart2Rotated_Facet(key.phyF, key.cT, 1, request, false);
    }
  }
  if (sub.hasExtraField())
    computeAdvDiffReactionValues(crds, fldVals, basisShapes, 1, intS, rT);
  return true;
}

// ---- sources ----

bool PhyPhysics::Compute_SourceTerm(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT, intStage intS, const FacetCrdFlags&) {
  if (fldVals.cVal.numFTotal > 0)
    return false;
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  static const std::vector<PhyFldC> none;
  const auto& sources = sub.weakFormTerms.pfcSource_interior;
  const std::vector<PhyFldC>& list =
      intS >= 0 && intS < static_cast<int>(sources.size()) ? sources[static_cast<std::size_t>(intS)]
                                                           : none;
  int frame = 0;
  bool produced = false;
  if (sub.descData.definesData(fldVals.desc, fdk_Source)) {
    frame = sub.descData.getCrdSysSource(fldVals.desc) == rotSys ? 1 : 0;
    std::map<PhyFldC, vTensor<double>> given;
    produced = sub.descData.evaluateSourceFlagData(fldVals.desc, &crds, list, given,
                                                   spaceDimension());
    for (const PhyFldC& key : list) {
      const vTensor<double>& value = given[key];
      if (!value.isEmpty())
        frameOf(fldVals, frame).getFieldValue(key, e_Index) = value;
    }
  } else {
    frame = getIntegerHookA(fldVals.desc) != 0 ? 1 : 0;
    produced = Compute_SourceTermPhysics(crds, fldVals, basisShapes, e_Index, req, rT, intS);
  }

  PhyElementFields& values = frameOf(fldVals, frame);
  if (!produced) {
    for (const PhyFldC& key : list) {
      if (values.hasValue(key, e_Index))
        continue;
      // The source has the shape of its field; a form that integrates only the field's rate
      // (the momentum's, say) holds that instead of the field's value.
      vTensor<double>* shape = nullptr;
      auto shaped = [&](compT type) {
        return values.findFieldValue(PhyFldC(key.phyF, type), e_Index, shape) && shape != nullptr &&
               !shape->isEmpty();
      };
      if (!shaped(Val) && !shaped(DT))
        QB_FATAL("Source term is zero. We attemp to find the corresponding f_t term and set "
                 "source term the same shape and set it to zero, but f_t does not exist\n");
      vTensor<double>& source = values.getFieldValue(key, e_Index);
      source.clear();
      source.setShapeLike(*shape);
    }
  }
  prepareSourceTerm(crds, fldVals, e_Index);

  const FlagPair request = toFlagPair(req);
  for (const PhyFldC& key : list) {
    if (frame == 1 && rT != 1)
      fldVals.copyRotated2Cart(key.phyF, key.cT, e_Index, request, false);
    else if (frame == 0 && rT != 0)
      fldVals.copyCart2Rotated(key.phyF, key.cT, e_Index, request, false);
  }
  return true;
}

} // namespace qb
