// Boundary-value flags of a boundary facet, the request pairs of the stage selectors, and the
// values that reach a side from elsewhere: secondary (material-derived) values, auxiliary-equation
// values, inflow values and the run's coordinate-dependent function.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/phytensorfieldrandom.h"
#include "functions/phytensorfieldrandom_tri.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyfacetlists.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

FlagPair asFlagPair(ValDValReq req) {
  FlagPair flags;
  flags.set(req.value, req.derivative);
  return flags;
}

const PhyPatch& patchOf(const PhyPhysics& physics) {
  QB_CHECK(physics.patch != nullptr, "a physics asked for its stage requests without a patch\n");
  return *physics.patch;
}

// Slot 0 is the element's side of a boundary facet, slot 1 the boundary side.
constexpr int kInteriorSlot = 0;
constexpr int kBoundarySlot = 1;

// Component i of the boundary side's derivative set takes the interior side's row.
void copyDerivativeComponent(const PhyFldCDValueMap& interiorSet, PhyFldCDValueMap& boundarySet,
                             const PhyFldC& key, const vTensor<double>& shapeModel, int i) {
  // Indexing creates the entry when the boundary set has none. The shape is then set only on an
  // empty tensor, because this function runs once per component and a later call must keep the
  // rows copied by earlier ones.
  dTensor& target = boundarySet[key];
  if (target.tensor.isEmpty()) {
    target.reset();
    target.setShapeFromTensor(shapeModel);
  }
  const auto it = interiorSet.find(key);
  const bool hasSource = it != interiorSet.end() && !it->second.tensor.isEmpty();
  gVector& row = target.tensor[i];
  if (hasSource && !it->second.tensor[i].isEmpty()) {
    const gVector& source = it->second.tensor[i];
    row = source;
    // The limits kept for the whole tensor must cover the new row, so they are widened by the
    // source's start and end.
    target.growLims(source.start(), source.end());
  } else {
    // A component that takes the interior value but finds no interior derivative must not keep a
    // row from before, so its row is emptied explicitly.
    row.makeEmpty();
  }
  target.state = 2;
}

}  // namespace

// Gives each listed field a flag tensor of the same order, type and dimensions as its interior
// value, with every component set to flag. applyBoundaryValueFlags walks the result component by
// component, so the shapes must agree. Entries of flags for fields not listed stay as they are.
void PhyPhysics::initBoundaryValueFlags(const std::vector<PhyFldC>& fields,
                                        const PhyFldCKeyedMap<vTensor<double>>& interiorValues,
                                        int flag, std::map<PhyFldC, vTensor<int>>& flags) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    PhyFldC key = fields[i];
    // Only phyF is replaced, and on a copy of the key; its other parts and the list itself are
    // unchanged. The flags are then stored under the replaced key, not under pf_Void.
    if (key.phyF == pf_Void) {
      QB_CHECK(!tensorFld.empty(),
               "a boundary flag of field 0 needs the physics' first tensor field, and the physics "
               "has none\n");
      key.phyF = tensorFld.front().pFld;
    }
    const auto it = interiorValues.find(key);
    if (it == interiorValues.end() || it->second.isEmpty()) {
      std::ostream& out = console();
      out << "mapValuePtrInterior\n" << interiorValues << "pfcs\n";
      for (const PhyFldC& listed : fields) out << listed << "\n";
      out << "pfc\n" << key << "\n";
      out << "i\t" << i << "\n";
      out << "pfcs[i]\t" << fields[i] << "\n";
      QB_FATAL("( (iter == (*mapValuePtrInterior).end()) || (iter->second.isFull() == false) )!\n");
    }
    const vTensor<double>& value = it->second;
    vTensor<int>& target = flags[key];
    // Clearing first makes a repeated call, or a field listed twice, start over from the current
    // shape instead of an older one.
    target.clear();
    target.setOrderType(value.getOrder(), value.tensorType);
    if (value.getOrder() > 0) target.setDimensions(value.data->getDimensions());
    const int n = target.numComponents();
    for (int k = 0; k < n; ++k) target[k] = flag;
  }
}

// Completes the boundary side of a point in one frame, cVal for frame 0 and rVal otherwise. A
// component flagged 0 takes the interior side's value and derivative rows; one flagged 1 or 2 is
// left as it was. With flags 0, 1, 0 on a vector, components 0 and 2 are copied and component 1
// stays.
void PhyPhysics::applyBoundaryValueFlags(const std::vector<PhyFldC>& fields,
                                         PhyFieldVals& fldVals,
                                         const std::map<PhyFldC, vTensor<int>>& flags, int frame) {
  PhyElementFields& frameFields = frame == 0 ? fldVals.cVal : fldVals.rVal;
  QB_CHECK(static_cast<int>(frameFields.eF.size()) > kBoundarySlot,
           "boundary-value flags need the facet side and the boundary side of the point\n");
  PhySideFields& interiorSide = frameFields.eF[kInteriorSlot];
  PhySideFields& boundarySide = frameFields.eF[kBoundarySlot];
  for (const PhyFldC& key : fields) {
    const auto it = flags.find(key);
    if (it == flags.end()) QB_FATAL("(it == flags.end()) end of the flags tensor!\n");
    const vTensor<int>& flagTensor = it->second;
    const int n = flagTensor.numComponents();
    for (int i = 0; i < n; ++i) {
      const int flag = flagTensor[i];
      if (flag == 1 || flag == 2) continue;
      if (flag != 0)
        QB_FATAL("flag should only take values 0 (interior value) or 1 (prescribed)!\n");
      // Looked up only for a component flagged 0, so a field whose components are all prescribed
      // needs no interior value.
      const auto source = interiorSide.eVals.find(key);
      QB_CHECK(source != interiorSide.eVals.end() && !source->second.isEmpty(),
               "a boundary component that takes the interior value finds no interior value\n");
      vTensor<double>& target = boundarySide.eVals[key];
      initTensorShape(target, source->second);
      target[i] = source->second[i];
      // The two sides may hold different numbers of derivative sets, and the smaller count bounds
      // the loop: with 2 on the interior side and 1 on the boundary side, only set 0 is copied.
      const std::size_t numSets =
          std::min(interiorSide.eDValDeF.size(), boundarySide.eDValDeF.size());
      for (std::size_t k = 0; k < numSets; ++k)
        copyDerivativeComponent(interiorSide.eDValDeF[k], boundarySide.eDValDeF[k], key,
                                source->second, i);
    }
  }
}

// Works in three steps: the boundary side's derivative entries are zeroed, applyBoundaryValueFlags
// fills the values and the facet sets, and then the rows that depend on the interior element are
// copied by the same flag rule. Zeroing has to come first, since afterwards it would wipe the
// copied rows. Components flagged 1 or 2 receive no rows from the interior side.
void PhyPhysics::buildBoundaryValueDerivatives(const std::vector<PhyFldC>& fields,
                                               PhyFieldVals& fldVals,
                                               const std::map<PhyFldC, vTensor<int>>& flags,
                                               int frame) {
  PhyElementFields& frameFields = frame == 0 ? fldVals.cVal : fldVals.rVal;
  QB_CHECK(static_cast<int>(frameFields.eF.size()) > kBoundarySlot,
           "boundary-value derivatives need the facet side and the boundary side of the point\n");
  PhySideFields& interiorSide = frameFields.eF[kInteriorSlot];
  PhySideFields& boundarySide = frameFields.eF[kBoundarySlot];
  for (const PhyFldC& key : fields) {
    if (frameFields.bInterior) boundarySide.eDValDeI[key].makeZero();
    for (PhyFldCDValueMap& set : boundarySide.eDValDeF) set[key].makeZero();
  }
  applyBoundaryValueFlags(fields, fldVals, flags, frame);
  if (!frameFields.bInterior) return;
  // The dependence on the element of the cell's interior, when the point has one.
  for (const PhyFldC& key : fields) {
    // Neither lookup is tested here, because applyBoundaryValueFlags has already stopped the run
    // for a missing flag tensor, and for a missing interior value of a component flagged 0. When
    // no component is 0, source may be the end iterator and is never dereferenced.
    const vTensor<int>& flagTensor = flags.find(key)->second;
    const auto source = interiorSide.eVals.find(key);
    const int n = flagTensor.numComponents();
    for (int i = 0; i < n; ++i)
      if (flagTensor[i] == 0)
        copyDerivativeComponent(interiorSide.eDValDeI, boundarySide.eDValDeI, key,
                                source->second, i);
  }
}

// Picks the value and derivative request for a stage number. Stages 0, 2 and 3 take the patch's
// run-option pair of the same index, stage 1 takes the sub-configuration's pre-assembly pair, and
// stage 4 has a fixed pair that needs neither. Other numbers are fatal.
ValDValReq PhyPhysics::getStageFlags(int intST) {
  switch (intST) {
  case 0:
    return patchOf(*this).runOptions.stageFlagPairs[0];
  case 1: {
    const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
    return ValDValReq{sub.vs_intSPreAssembly[0], sub.vs_intSPreAssembly[1]};
  }
  case 2:
    return patchOf(*this).runOptions.stageFlagPairs[2];
  case 3:
    return patchOf(*this).runOptions.stageFlagPairs[3];
  case 4:
    return ValDValReq{true, false};
  default:
    QB_FATAL("unknown intST!\n");
  }
}

// Differs from getStageFlags in two places: stage 2 reads pair 1 instead of pair 2, and stage 4 is
// not accepted. Callers of computeTensorFieldsDX, which uses this selector, therefore must not
// pass 4.
ValDValReq PhyPhysics::getConservationStageFlags(int intST) {
  switch (intST) {
  case 0:
    return patchOf(*this).runOptions.stageFlagPairs[0];
  case 1: {
    const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
    return ValDValReq{sub.vs_intSPreAssembly[0], sub.vs_intSPreAssembly[1]};
  }
  case 2:
    return patchOf(*this).runOptions.stageFlagPairs[1];
  case 3:
    return patchOf(*this).runOptions.stageFlagPairs[3];
  default:
    QB_FATAL("unknown intST!\n");
  }
}

bool PhyPhysics::computeTensorFieldsDX(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, int rT,
                                       int intST) {
  const ValDValReq req = getConservationStageFlags(intST);
  // Read once before the loop, so every field of this call goes through the same table even if an
  // operation changes the flag. When the basis is not yet computed, the set-basis table is used,
  // whose DX cell first updates the components' basis values.
  const bool complete = basisShapes.computed;
  for (PhyTensorField& field : tensorFld) {
    const PhyTensorFieldOp op = complete ? PhyTensorFieldCompute[DX] : PhyTensorFieldComputeSetBasis[DX];
    QB_CHECK(op != nullptr, "the tensor-field gradient computation is not in the dispatch "
                            "tables\n");
    op(field, crds, fldVals, basisShapes, e_Index, req, rT);
  }
  return true;
}

// Passes each term's field at e_IndexBase on to the same term's star at e_IndexTarget, in the
// frame the record prescribes. req decides whether values, derivatives or both are asked for.
bool PhyPhysics::transferADEValues(PhyFieldVals& fldVals, ValDValReq req, int cellType,
                                   const PhySubConfigSpecific& ade, int e_IndexBase,
                                   int e_IndexTarget) {
  // Auxiliary equations solved as ODEs carry no spatial terms.
  if (ade.needsSpatialTerms())
    QB_FATAL("this function only works for ODE implementation of ADEs\n");
  // A negative cellType means the interior and keeps this frame; otherwise the frame comes from
  // the facet list. With five entries there, cellType 4 is the last one accepted and 5 stops the
  // run.
  fCrdSys frameOfCell = ade.interiorCrdSys;
  if (cellType >= 0) {
    QB_CHECK(cellType < static_cast<int>(ade.facetCrdSys.size()),
             "auxiliary-equation record has no frame for cell type " + std::to_string(cellType) +
                 "\n");
    frameOfCell = ade.facetCrdSys[static_cast<std::size_t>(cellType)];
  }
  const int frames = frameOfCell == rotSys ? 1 : 0;
  std::vector<PhyFldC> base;
  std::vector<PhyFldC> target;
  base.reserve(ade.terms.size());
  target.reserve(ade.terms.size());
  for (const PhySpecificTerm& term : ade.terms) {
    base.push_back(term.field);
    target.push_back(term.star);
  }
  fldVals.Transfer_FldsC_Base_Target(base, target, e_IndexBase, e_IndexTarget, asFlagPair(req),
                                     frames);
  return true;
}

// Evaluates the first count listed fields through Compute_SecondaryPhysics, which gets the side's
// cVal map to write into. Only when that succeeds and rotate is set are the same fields converted
// to the rotated frame, values only. The result tells the caller whether the evaluation succeeded.
bool PhyPhysics::computeSecondaryAtSide(const std::vector<PhyFldC>& fields, int count,
                                        const GPDescriptor& materialEntry, ptCoords& crds,
                                        PhyFieldVals& fldVals, int side, bool rotate) {
  QB_CHECK(count >= 0 && count <= static_cast<int>(fields.size()),
           "secondary values asked for " + std::to_string(count) + " of " +
               std::to_string(fields.size()) + " listed fields\n");
  QB_CHECK(peParent != nullptr, "secondary values need the physics' element\n");
  crds.update();
  // Point by point the space part keeps its size: one array serves every call.
  thread_local VECTOR space;
  const double time = crds.XC.getSpaceAndTime(space);
  PhyFldCValueMap& values = *fldVals.cVal.atIndex(side).eVals;
  const bool ok = Compute_SecondaryPhysics(fields, count, materialEntry, crds, side, values,
                                           peParent->getSpaceDim(), space, time);
  if (ok && rotate && count > 0) {
    // Only the fields just computed are rotated: with five listed and count 2, the last three are
    // left alone.
    const std::vector<PhyFldC> listed(fields.begin(), fields.begin() + count);
    FlagPair valuesOnly;
    valuesOnly.set(true, false);
    fldVals.copyCart2Rotated_FieldList(listed, side, valuesOnly, false);
  }
  return ok;
}

namespace {

// The exact-solution values a post-solution point of this kind asks for: the sub-configuration's
// exact lists of the facet's row and cell type, or of the interior. A point without such
// requests computes nothing.
bool secondaryOfFacet(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                      PhyFieldVals& fldVals, int e_Index, int rT, const FacetCrdFlags& crdFlags) {
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  const std::vector<PhyFldC>& fields =
      facetListOf(sub.weakFormTerms.pfc_facetExact, normalKindOf(crdFlags), intSPostSol,
                  static_cast<int>(fldVals.cellT.ct));
  if (fields.empty()) return true;
  return physics.computeSecondaryAtSide(fields, static_cast<int>(fields.size()), desc, crds,
                                        fldVals, e_Index, rT != 0);
}

}  // namespace

// The four facet forms differ only in where they are called from; each side passes its own
// descriptor, which picks the material.
bool PhyPhysics::computeSecondaryForFacetA(const GPDescriptor& desc, ptCoords& crds,
                                           PhyFieldVals& fldVals, int e_Index, int rT,
                                           const FacetCrdFlags& crdFlags) {
  return secondaryOfFacet(*this, desc, crds, fldVals, e_Index, rT, crdFlags);
}

bool PhyPhysics::computeSecondaryForFacetB(const GPDescriptor& desc, ptCoords& crds,
                                           PhyFieldVals& fldVals, int e_Index, int rT,
                                           const FacetCrdFlags& crdFlags) {
  return secondaryOfFacet(*this, desc, crds, fldVals, e_Index, rT, crdFlags);
}

bool PhyPhysics::computeSecondaryForFacetC(const GPDescriptor& desc, ptCoords& crds,
                                           PhyFieldVals& fldVals, int e_Index, int rT,
                                           const FacetCrdFlags& crdFlags) {
  return secondaryOfFacet(*this, desc, crds, fldVals, e_Index, rT, crdFlags);
}

bool PhyPhysics::computeSecondaryForFacetD(const GPDescriptor& desc, ptCoords& crds,
                                           PhyFieldVals& fldVals, int e_Index, int rT,
                                           const FacetCrdFlags& crdFlags) {
  return secondaryOfFacet(*this, desc, crds, fldVals, e_Index, rT, crdFlags);
}

bool PhyPhysics::computeSecondaryInterior(const GPDescriptor& desc, ptCoords& crds,
                                          PhyFieldVals& fldVals, int e_Index, int rT,
                                          const FacetCrdFlags&) {
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const auto& lists = sub.weakFormTerms.pfc_interiorExact;
  // A table too short to have a post-solution entry counts as no request, just like an empty list,
  // and the call succeeds.
  if (static_cast<std::size_t>(intSPostSol) >= lists.size()) return true;
  const std::vector<PhyFldC>& fields = lists[static_cast<std::size_t>(intSPostSol)];
  if (fields.empty()) return true;
  return computeSecondaryAtSide(fields, static_cast<int>(fields.size()), desc, crds, fldVals,
                                e_Index, rT != 0);
}

bool PhyPhysics::Compute_SecondaryPhysics(const std::vector<PhyFldC>&, int, const GPDescriptor&,
                                          ptCoords&, int, PhyFldCKeyedMap<vTensor<double>>&, int,
                                          const VECTOR&, double) {
  // This version computes nothing and reports failure, so computeSecondaryAtSide skips the
  // rotation and returns false when it lands here.
  return false;
}

// Evaluates the run's function at the point's full coordinates and stores output number index as a
// scalar in target. Mode -1 selects the general evaluator; any other mode selects the
// triangle-mesh one, which also takes the element's centroid. Only the selected function has to
// exist.
void PhyPhysics::evalCrdDependentFuncValue(int index, const GPDescriptor&, ptCoords& crds,
                                           int mode, vTensor<double>& target) {
  QB_CHECK(phyConf != nullptr, "the coordinate-dependent function needs a run configuration\n");
  crds.update();
  std::vector<double> coordinates;
  crds.XC.getFull(coordinates);
  std::vector<double> values;
  if (mode == -1) {
    QB_CHECK(phyConf->g_inhomogeneousFunctionEvaluatorPtr != nullptr,
             "the run has no coordinate-dependent function\n");
    phyConf->g_inhomogeneousFunctionEvaluatorPtr->evaluate(coordinates, values);
  } else {
    QB_CHECK(phyConf->triMeshFunction != nullptr,
             "the run has no triangle-mesh coordinate-dependent function\n");
    QB_CHECK(peParent != nullptr,
             "the triangle-mesh coordinate-dependent function needs the physics' element\n");
    phyConf->triMeshFunction->evaluateNear(coordinates, peParent->geomPropBase.centroid, values,
                                           false);
  }
  // The number of outputs is known only after the evaluation, so index is tested here: with 3
  // outputs, 0 to 2 are accepted.
  QB_CHECK(index >= 0 && index < static_cast<int>(values.size()),
           "the coordinate-dependent function has no output " + std::to_string(index) + "\n");
  target.clear();
  target.setOrderType(0, tenFULL);
  target() = values[static_cast<std::size_t>(index)];
}

}  // namespace qb
