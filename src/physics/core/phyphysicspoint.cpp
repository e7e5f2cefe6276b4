// Point operations of a physics: shock capturing on its element, the point record of its field
// values, the pseudo-time scale and term list of its reaction record, its advection-diffusion-
// reaction values, incident-wave values, the electromagnetic point values, the inflow data of its
// auxiliary fields and the interface stiffness.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/advdiffreactionevaluation.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// Stays null until setFacetReactionContribution stores a function. computeAdvDiffReactionValues
// checks it only at points that need it, so runs without the electromagnetic kind work with
// nothing installed.
FacetReactionContributionFn gFacetReactionContribution = nullptr;

void resetFacetReactionContribution() { gFacetReactionContribution = nullptr; }

// Installed once per process by the electromagnetics library.
const StateResetRegistrar kFacetReactionReset("electromagnetic facet reaction contribution",
                                              StateScope::PerProcess,
                                              &resetFacetReactionContribution);

// The zero-flux shortcut reads the auxiliary field of the electromagnetic reaction terms.
constexpr int kReactionAuxiliaryField = 53;

// The frames of a selector: rVal first unless it is 0 (Cartesian only), then cVal unless it is 1.
int framesOf(int rT, PhyElementFields* frames[2], PhyFieldVals& fldVals) {
  int n = 0;
  if (rT != 0) frames[n++] = &fldVals.rVal;
  if (rT != 1) frames[n++] = &fldVals.cVal;
  return n;
}

// target += sign * source, component by component.
void addScaled(vTensor<double>& target, const vTensor<double>& source, double sign,
               const PhyFldC& targetKey) {
  // The loop below runs over the components of source, so both tensors must have the same count
  // before target is written.
  const int n = source.numComponents();
  if (target.isEmpty() || target.numComponents() != n) {
    std::string name;
    getPhyFName(targetKey.phyF, name, 1);
    QB_FATAL("the incident value and field " + name + " differ in their components\n");
  }
  for (int k = 0; k < n; ++k) target[k] += sign * source[k];
}

}  // namespace

void setFacetReactionContribution(FacetReactionContributionFn fn) {
  gFacetReactionContribution = fn;
}

bool hasFacetReactionContribution() { return gFacetReactionContribution != nullptr; }

// Returns true with a zero viscosity when the element needs none, and false when the ramp at the
// end has set one. The energies of all field components that have coefficients are summed, so one
// indicator and one viscosity serve the whole physics.
bool PhyPhysics::computeShockViscosity(double& viscosity) {
  viscosity = 0.0;
  double total = 0.0, lower = 0.0;
  const phyField* first = nullptr;
  for (const PhyTensorField& field : tensorFld) {
    if (field.fieldTensor.isEmpty())
      continue;
    const int n = field.fieldTensor.numComponents();
    for (int k = 0; k < n; ++k) {
      const phyField& component = field.fieldTensor[k];
      if (component.pCoef.size() == 0)
        continue;
      double componentTotal = 0.0, componentLower = 0.0;
      component.pBasis.computeModalEnergies(component.pCoef, componentTotal, componentLower);
      total += componentTotal;
      lower += componentLower;
      // The order used in the threshold and in eps0 comes from the first component with
      // coefficients, although the energies come from all of them.
      if (first == nullptr)
        first = &component;
    }
  }
  // A practically zero field has no meaningful energy ratio; leaving here also keeps the division
  // by total below away from zero.
  if (total < 1e-6)
    return true;
  const int p = first->pBasis.getMaxOrder();
  // A constant has no lower modes to compare with (and eps0 would divide by 0).
  if (p < 1)
    return true;

  QB_CHECK(phyConf != nullptr, "shock capturing without a run configuration\n");
  QB_CHECK(peParent != nullptr, "shock capturing of a physics without an element\n");
  // S is the logarithm of the energy share that lies outside the lower modes. With total 1 and
  // lower 0.99 the share is 0.01 and S is about -4.6; a rougher field has a larger share and a
  // larger S.
  const double S = std::log(1.0 - lower / total);
  // The threshold grows with the order: for p = 2 it is the logarithm of 9 times shockCapturingC0.
  // S is compared with a band of half-width kappa around it, and below the band no viscosity is
  // added.
  const double S0 = std::log(phyConf->shockCapturingC0 * (p + 1) * (p + 1));
  const double kappa = phyConf->shockCapturingKappa;
  if (S0 - kappa > S)
    return true;
  const double h = PhyGeomInterface::getSpaceSize(peParent->geomPropBase);
  const double eps0 = phyConf->shockCapturingC1 * phyConf->shockCapturingC2 * h / p;
  // Inside the band the viscosity rises linearly from 0 at S0 - kappa through eps0 / 2 at S0 to
  // eps0 at S0 + kappa; with kappa = 1 and S = S0 + 0.5 it is 0.75 eps0. With kappa = 0 only S
  // equal to S0 gets past both comparisons, and the separate branch avoids dividing 0 by 0.
  if (S > S0 + kappa)
    viscosity = eps0;
  else if (kappa == 0.0)
    viscosity = eps0 / 2.0;
  else
    viscosity = eps0 / 2.0 * ((S - S0) / kappa + 1.0);
  return false;
}

// Writes one point as dimension, space coordinates, time and then the components of each field in
// the order of callGetFieldList. Neither field names nor component counts are written, so a reader
// has to know that list. The values are the Cartesian ones of side e_Index.
void PhyPhysics::writePointFieldValues(ptCoords& crds, int e_Index, PhyIntCellBASE*,
                                       CellBasisValues& basisShapes, PhyFieldVals& fldVals,
                                       std::ostream& out, bool binary, bool labelled) {
  QB_CHECK(peParent != nullptr, "point values of a physics without an element\n");
  crds.update();
  VECTOR space;
  const double time = crds.XC.getSpaceAndTime(space);
  const int d = static_cast<int>(space.size());

  std::vector<PhyFldC> fields;
  callGetFieldList(fields);
  const ValDValReq valuesOnly{true, false};
  // Only addresses of entries in the value map are kept, not copies. The entries must therefore
  // stay in place while the values of later fields are computed.
  std::vector<const vTensor<double>*> values(fields.size(), nullptr);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const PhyFldC& key = fields[i];
    // A value already present for this side is reused, so the caller must not pass a record that
    // still holds the values of another point.
    if (!fldVals.cVal.hasValue(key, e_Index))
      peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, key.cT, key.phyF,
                                  valuesOnly, 0);
    const PhyFldCValueMap& side = fldVals.cVal.valueMapAt(e_Index);
    const auto it = side.find(key);
    // Looked up again even after the computation, because a field that produced no value would
    // otherwise shift all later columns of the record.
    if (it == side.end() || it->second.isEmpty()) {
      std::string name;
      getPhyFName(key.phyF, name, 0);
      QB_FATAL("the value of field " + name + " was not computed for the point output\n");
    }
    values[i] = &it->second;
  }

  if (binary) {
    // The dimension has a fixed 32-bit width and comes first, since it tells a reader how many
    // coordinates precede the time.
    writeBinary(out, static_cast<std::int32_t>(d));
    for (int j = 0; j < d; ++j)
      writeBinary(out, space(j));
    writeBinary(out, time);
    for (const vTensor<double>* value : values) {
      const int n = value->numComponents();
      for (int k = 0; k < n; ++k)
        writeBinary(out, (*value)[k]);
    }
    return;
  }
  // Seventeen significant digits are enough to recover a double exactly, so 20 loses nothing. The
  // stream belongs to the caller, and its earlier precision is put back after the line.
  // Unlabelled, a point (0.5, 1) at time 0.25 with the single value 3 gives 2, 0.5, 1, 0.25, 3,
  // each followed by a tab.
  const std::streamsize precision = out.precision(20);
  if (labelled)
    out << "d\t";
  out << d << "\t";
  if (labelled)
    out << "\ts";
  for (int j = 0; j < d; ++j)
    out << space(j) << "\t";
  if (labelled)
    out << "t\t";
  out << time << "\t";
  if (labelled)
    out << "f\t";
  for (const vTensor<double>* value : values) {
    const int n = value->numComponents();
    for (int k = 0; k < n; ++k)
      out << (*value)[k] << "\t";
  }
  out << "\n";
  out.precision(precision);
}

// Only stores the new scale in the record. setUpAdvDiffReaction copies it into the weight of the
// third pair, so terms built earlier keep their old weight until they are built again.
void PhyPhysics::updatePseudoTimeScale() {
  if (adrData.active == 0)
    return;
  QB_CHECK(phyConf != nullptr, "the pseudo-time scale was asked without a run configuration\n");
  adrData.coefficient = phyConf->pdePseudoTimeMngr.computeTimeScale();
}

// Works in two passes: each non-void pair is first matched to a tensor field of this physics, then
// every usable component of the matched fields becomes one term. The term list is cleared only
// after all pairs are resolved.
void PhyPhysics::setUpAdvDiffReaction() {
  // The local arrays hold three entries, so the stored count is limited to 0 through 3 before it
  // is used as a loop bound.
  const int numPairs = std::max(0, std::min(adrData.numPairs, 3));
  const double weights[3] = {1.0, 1.0, adrData.coefficient};
  const PhyTensorField* fields[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < numPairs; ++i) {
    const PhyFldC& pair = adrData.pairs[static_cast<std::size_t>(i)];
    if (pair.phyF == pf_Void)
      continue;
    for (const PhyTensorField& field : tensorFld)
      if (field.pFld == pair.phyF) {
        fields[i] = &field;
        break;
      }
    if (fields[i] == nullptr) {
      std::string name;
      getPhyFName(pair.phyF, name, 1);
      console() << "pFld\t" << name;
      QB_FATAL("dtmm->pfc.phyF cannot be found as an interpolated field in the given physics\n");
    }
  }
  adrData.terms.clear();
  for (int i = 0; i < numPairs; ++i) {
    if (fields[i] == nullptr || fields[i]->fieldTensor.isEmpty())
      continue;
    const vTensor<phyField>& tensor = fields[i]->fieldTensor;
    const int n = tensor.numComponents();
    for (int k = 0; k < n; ++k) {
      const phyField& component = tensor[k];
      // Components without coefficients or without a basis index have nothing to interpolate and
      // give no term, so the number of terms can be smaller than the number of tensor components.
      if (component.pCoef.size() == 0 || component.pBasisIndex < 0)
        continue;
      PhyAdvDiffReactionTerm term;
      term.pfc = adrData.pairs[static_cast<std::size_t>(i)];
      term.weight = weights[i];
      term.basisIndex = component.pBasisIndex;
      // Entry 1 of pos is read only when pos holds more than one entry; otherwise the term gets 0
      // as its first position.
      term.firstDof = component.pDof.pos.size() > 1 ? component.pDof.pos(1) : 0;
      term.numDof = component.pDof.dof;
      adrData.terms.push_back(term);
    }
  }
  // numTerms repeats the size of terms and has to be set again whenever the list changes.
  adrData.numTerms = static_cast<int>(adrData.terms.size());
}

// Returns 0 without touching the field values when the sub-configuration, stage or cell type has
// no reaction terms, and otherwise the result of evaluateAdvDiffReaction. The order is: settle the
// value and derivative request, add the facet contribution for kind 4, evaluate, then apply the
// zero-flux copy.
int PhyPhysics::computeAdvDiffReactionValues(ptCoords& crds, PhyFieldVals& fldVals,
                                             CellBasisValues& basisShapes, int e_Index,
                                             intStage intS, int rT) {
  QB_CHECK(phyConf != nullptr,
           "advection-diffusion-reaction values were asked without a run configuration\n");
  // An index outside the flag table counts as a sub-configuration without reaction terms, not as
  // an error.
  const std::vector<bool>& reactionSet = phyConf->extraFieldFlags;
  if (subConfigIndex < 0 || subConfigIndex >= static_cast<int>(reactionSet.size()) ||
      !reactionSet[static_cast<std::size_t>(subConfigIndex)])
    return 0;
  if (intS == intSInitialGuess || intS == intSPreAssembly)
    return 0;
  // Outside Assembly only values are requested. In Assembly the patch's run options decide, which
  // is why a patch is required for that stage alone.
  ValDValReq req{true, false};
  if (intS == intSAssembly) {
    QB_CHECK(patch != nullptr,
             "advection-diffusion-reaction values of a physics without a patch\n");
    req = patch->runOptions.stageFlagPairs[2];
  }
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const phyCell_t ct = fldVals.cellT.ct;
  if (!sub.hasExtraField() && ct != interiorT && ct != boundaryT)
    return 0;

  bool boundary = false;
  // Only side 1 of a facet is adjusted here: on a boundary it is marked as boundary data for the
  // evaluation, and on an inflow facet it may lose its derivatives. Side 0 and cell interiors keep
  // the request as it is.
  if (e_Index == 1) {
    if (ct == boundaryT) {
      boundary = true;
    } else if (ct == inflowT) {
      // Inflow data that no element computed do not depend on the unknowns.
      const bool neighbour = !fldVals.cellT.ini && fldVals.peFacet.size() > 1 &&
                             fldVals.peFacet[1] != nullptr;
      if (!neighbour)
        req.derivative = false;
    }
  }

  const std::vector<int>& kinds = phyConf->advDiffReactionKinds;
  // A kinds table too short for this sub-configuration gives kind 0, so the kind 4 branches below
  // are skipped.
  const int kind = subConfigIndex < static_cast<int>(kinds.size())
                       ? kinds[static_cast<std::size_t>(subConfigIndex)]
                       : 0;
  // On interior facets both sides get the contribution, on other cells only side 0. Points whose
  // coordinate flags do not mark time as negligible are left out.
  if (kind == 4 && e_Index >= 0 && fldVals.crdFlags.isTimeNegligible() &&
      (ct == interiorT || e_Index == 0)) {
    const FacetReactionContributionFn contribution = gFacetReactionContribution;
    if (contribution == nullptr)
      QB_FATAL("the electromagnetic reaction terms of a facet are not available\n");
    contribution(*this, crds, basisShapes, fldVals, e_Index, intS, rT);
  }

  const int result = evaluateAdvDiffReaction(adrData, kind, fldVals, crds, req, e_Index, boundary);

  // Applies only to side 0 of a boundary without an exact solution. Of the three outputs of
  // getExtraField just flag is used, and any value other than 1 ends the run because the copy
  // below holds for zero flux alone.
  if (kind == 4 && e_Index == 0 && ct == boundaryT && hasExactSolutionAt(fldVals.desc) == 0) {
    int flag = 0, field = 0, third = 0;
    sub.getExtraField(flag, field, third);
    if (flag != 1)
      QB_FATAL("Invalid nonzero flux, here for zero flux is shortcut is taken and value for C is "
               "set to that of R which is zero!. Also, shape is not computed as shape is zere. For "
               "nonzero flux this should be done by actual rotation of Value and Shape of fxnl\n");
    // Zero flux: the Cartesian value is the rotated one (zero), shape included, unrotated.
    FlagPair both;
    both.set(true, true);
    fldVals.copyRotated2Cart(static_cast<phyF>(kReactionAuxiliaryField), Val, 0, both, true);
  }
  return result;
}

// With addOnly the incident value is added to the baseCT value of each primary field and targetCTs
// is ignored. Otherwise it is subtracted from the baseCT value and from every target present: a
// base of 5 and a target of 4 with an incident value of 2 become 3 and 2. Each call changes the
// stored values again, so it must run once per point and side, and baseCT must not also appear in
// targetCTs.
void PhyPhysics::addIncidentFieldValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                        int side, int rT, compT baseCT, compT incidentCT,
                                        const std::vector<compT>& targetCTs, bool addOnly) {
  // Kept between calls: nothing is allocated per point once the keys have their room.
  thread_local std::vector<PhyFldC> primary;
  primary.clear();
  subConfigOfPhysics(subConfigIndex).getPrimaryFieldKeys(primary);
  const double sign = addOnly ? 1.0 : -1.0;
  PhyElementFields* frames[2] = {nullptr, nullptr};
  const int numFrames = framesOf(rT, frames, fldVals);
  for (int f = 0; f < numFrames; ++f) {
    PhyElementFields& frame = *frames[f];
    for (const PhyFldC& key : primary) {
      vTensor<double>* incident = nullptr;
      // The incident and base values must have been computed before this call; a missing target is
      // simply skipped.
      if (!frame.findFieldValue(PhyFldC(key.phyF, incidentCT), side, incident) ||
          incident->isEmpty())
        QB_FATAL("Tensor incedent must have been set by now\n");
      const PhyFldC own(key.phyF, baseCT);
      vTensor<double>* value = nullptr;
      if (!frame.findFieldValue(own, side, value) || value->isEmpty())
        QB_FATAL("Value must have been computed");
      addScaled(*value, *incident, sign, own);
      if (addOnly)
        continue;
      for (const compT target : targetCTs) {
        const PhyFldC targetKey(key.phyF, target);
        vTensor<double>* targetValue = nullptr;
        if (frame.findFieldValue(targetKey, side, targetValue) && !targetValue->isEmpty())
          addScaled(*targetValue, *incident, sign, targetKey);
      }
    }
  }
}

void PhyPhysics::addPointValues(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                                int kind, ValDValReq) {
  // Kept between calls: a physics that lists nothing costs no allocation.
  thread_local PhyPointValueMap computed;
  // The map outlives the call, so entries of the previous point have to be removed before the new
  // ones are listed.
  computed.clear();
  if (!Compute_PointValues_EM(desc, crds, fldVals, basisShapes, e_Index, rT, intS, kind,
                              computed))
    return;
  // Selector 0 asks for the Cartesian frame alone, so there is no rotated record to fill.
  if (rT == 0)
    return;
  for (const auto& entry : computed) {
    const PhyPointValueKinds& kinds = entry.second;
    // Values that do not depend on the frame, or whose rotated form is not used, need no rotated
    // copy. For the rest, derivatives are copied only if they were computed with the value.
    if (!kinds.frameDependent || !kinds.usedRotated)
      continue;
    FlagPair request;
    request.set(true, kinds.withDerivatives);
    fldVals.copyCart2Rotated(entry.first.phyF, entry.first.cT, e_Index, request, false);
  }
}

// Sets the auxiliary fields listed in the specific record to zero in each requested frame; the
// coordinates are not used. A negative specificIndex means there is no such record and nothing is
// done.
void PhyPhysics::fillFromInitialData(ptCoords&, PhyFieldVals& fldVals, int e_Index, int rT) {
  if (specificIndex < 0)
    return;
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const auto it = sub.specifics.find(specificIndex);
  if (it == sub.specifics.end() || !it->second)
    QB_FATAL("the sub-configuration has no specific record " + std::to_string(specificIndex) +
             " for the inflow data of its auxiliary fields\n");
  const CoordManager& coordinates = runCoordManager();
  const int space = coordinates.spaceIndex;
  PhyElementFields* frames[2] = {nullptr, nullptr};
  const int numFrames = framesOf(rT, frames, fldVals);
  for (const PhySpecificTerm& term : it->second->terms) {
    int dim = term.tDim;
    // A negative tDim stands for the number of space coordinates of the run: with three of them,
    // -1 becomes 3. The space part is checked only here, so terms with an explicit dimension do
    // not need one.
    if (dim < 0) {
      if (space < 0 || space >= coordinates.numParts)
        QB_FATAL("the run has no space part of coordinates\n");
      dim = coordinates.parts[static_cast<std::size_t>(space)].count;
    }
    for (int f = 0; f < numFrames; ++f) {
      vTensor<double>& value = frames[f]->getFieldValue(term.field, e_Index);
      // Only an empty tensor is given its shape; one that already has a shape keeps it and is just
      // zeroed.
      if (value.isEmpty())
        value.setOrderDimType(term.tOrder, dim, tenFULL);
      value = 0.0;
    }
  }
}

void PhyPhysics::getInterfaceStiffness(int, const GPDescriptor& desc, ptCoords& crds,
                                       SLInterfaceSideData& record) {
  // The record owns the tensor, which is allocated on the first call and then reused for later
  // points, so each call overwrites the previous stiffness.
  if (!record.stiffness)
    record.stiffness = std::make_unique<vTensor<double>>();
  getStiffness(desc, crds, *record.stiffness);
  // The coordinates are stored along with the stiffness so that the record describes a single
  // point.
  crds.copyCoords(record.pointCoordinates);
}

} // namespace qb
