// Weak-form terms at a point: the residual and stiffness contributions of one FEMTerm, read from
// the field values of the point and added into the local blocks of the integration cell.
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "numerics/phyintcell.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

constexpr const char* kWrongFieldIndex = "wrong suggested_e_IndexField !\n";
constexpr const char* kOneSidedRotated = "inflowT/outflowT uses local(rotated coordinate system!\n";
constexpr const char* kOneSidedNoNormal =
    "This option should not be active for tempoal inflow/outflow faces\n";
constexpr const char* kInvalidProduct = "invalid weight field product option\n";

// An empty value: a term whose field or weight is missing reaches the tensor layer's failure with
// it, and nothing is inserted into the point's maps.
const vTensor<double>& noValue() {
  static const vTensor<double> empty;
  return empty;
}

// The block a term's field is read from: a side (with its interior-element set) or the jump or
// average block, whose derivatives exist per facet element only.
struct TermBlock {
  const PhyFldCValueMap* values = nullptr;
  const PhyFldCDValueMap* interiorSet = nullptr;
  const std::vector<PhyFldCDValueMap>* facetSets = nullptr;
  bool jumpOrAverage = false;
};

TermBlock sideBlock(const PhySideFields& side) {
  return {&side.eVals, &side.eDValDeI, &side.eDValDeF, false};
}

// The block of e_Index in a frame (after eItself is resolved); null for a slot the frame lacks.
bool blockAt(const PhyElementFields& frame, int e_Index, TermBlock& block) {
  if (e_Index >= 0) {
    if (e_Index >= static_cast<int>(frame.eF.size())) return false;
    block = sideBlock(frame.eF[static_cast<std::size_t>(e_Index)]);
    return true;
  }
  switch (e_Index) {
  case eInteriorI: block = sideBlock(frame.eI); return true;
  case eJumpI: block = {&frame.delValF, nullptr, &frame.DdelValF, true}; return true;
  case eAveI: block = {&frame.aveValF, nullptr, &frame.DaveValF, true}; return true;
  default: return false;
  }
}

const vTensor<double>& valueIn(const PhyFldCValueMap& values, const PhyFldC& key) {
  const auto it = values.find(key);
  return it == values.end() ? noValue() : it->second;
}

// The quantity a term weights: the field, or other (star or source) minus the field, formed in
// the holder's scratch so that it keeps its storage from term to term.
const vTensor<double>* weightedQuantity(const PhyFldCValueMap& values, const FEMTerm& term,
                                        const PhyFldC* other, vTensor<double>& scratch) {
  const vTensor<double>& field = valueIn(values, term.field);
  if (other == nullptr) return &field;
  const vTensor<double>& minuend = valueIn(values, *other);
  if (!scratch.sameShape(minuend)) scratch.clear();
  scratch.setDifference(minuend, field);
  return &scratch;
}

// The derivative entry of key when it is full; absent, unset and zero entries add no stiffness.
const dTensor* fullDerivative(const PhyFldCDValueMap* set, const PhyFldC& key) {
  if (set == nullptr) return nullptr;
  const auto it = set->find(key);
  if (it == set->end() || it->second.state != 2) return nullptr;
  return &it->second;
}

const dTensor* fullDerivative(const std::vector<PhyFldCDValueMap>& sets, int k,
                              const PhyFldC& key) {
  if (k < 0 || k >= static_cast<int>(sets.size())) return nullptr;
  return fullDerivative(&sets[static_cast<std::size_t>(k)], key);
}

// The weight's basis values: the side's derivative set of its own element. A term whose weight
// has none stops naming it.
const dTensor& weightIn(const PhyFldCDValueMap& set, const PhyFldC& key, const char* where) {
  const auto it = set.find(key);
  if (it == set.end()) {
    std::ostringstream text;
    text << "the weight " << key << " has no basis values on " << where << "\n";
    QB_FATAL(text.str());
  }
  return it->second;
}

const dTensor& facetWeight(const PhyElementFields& frame, int a, const PhyFldC& key) {
  const PhySideFields& side = frame.eF[static_cast<std::size_t>(a)];
  QB_CHECK(a < static_cast<int>(side.eDValDeF.size()),
           "facet slot " + std::to_string(a) + " has no derivative set of its own element\n");
  return weightIn(side.eDValDeF[static_cast<std::size_t>(a)], key, "the facet side");
}

const PhyGeomInterface& geometryOf(const PhyGeomInterface* gProp) {
  QB_CHECK(gProp != nullptr, "the field values of the point have no geometry\n");
  return *gProp;
}

const PhyFacetForm& facetForm(const PhyGeomInterface& geom, int a) {
  QB_CHECK(a >= 0 && a < static_cast<int>(geom.facet_dForms.size()),
           "facet form " + std::to_string(a) + " does not exist\n");
  return geom.facet_dForms[static_cast<std::size_t>(a)];
}

// The cell's residual of side a (resI for -1).
VECTOR& residualOf(PhyIntCellBASE& cell, int a) {
  if (a < 0) return cell.resI;
  QB_CHECK(a < static_cast<int>(cell.resF.size()),
           "the integration cell has no residual of side " + std::to_string(a) + "\n");
  return cell.resF[static_cast<std::size_t>(a)];
}

blitz::Array<double, 2>& facetFacetBlock(PhyIntCellBASE& cell, int a, int k) {
  QB_CHECK(a < static_cast<int>(cell.stiffFF.size()) &&
               k < static_cast<int>(cell.stiffFF[static_cast<std::size_t>(a)].size()),
           "the integration cell has no stiffness block of sides " + std::to_string(a) + ", " +
               std::to_string(k) + "\n");
  return cell.stiffFF[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
}

blitz::Array<double, 2>& facetInteriorBlock(PhyIntCellBASE& cell, int a) {
  QB_CHECK(a < static_cast<int>(cell.stiffFI.size()),
           "the integration cell has no stiffness block of side " + std::to_string(a) +
               " and the interior\n");
  return cell.stiffFI[static_cast<std::size_t>(a)];
}

blitz::Array<double, 2>& interiorFacetBlock(PhyIntCellBASE& cell, int k) {
  QB_CHECK(k < static_cast<int>(cell.stiffIF.size()),
           "the integration cell has no stiffness block of the interior and side " +
               std::to_string(k) + "\n");
  return cell.stiffIF[static_cast<std::size_t>(k)];
}

// The spatial part of the facet's normal as an sdx product reads it.
struct SdxForm {
  const VECTOR* normal = nullptr;  // the global frame
  double sdxn = 0.0;               // the rotated frame
  int spaceDim = 0;
  bool rotated = false;
};

// The kernels of the sdx products, by product L, R, X (global and rotated frame), and the plain
// contraction of product N. Block is the residual or a stiffness block, Partner the field value
// or its derivative.
template <class Block, class Partner>
struct SdxKernels {
  using Cart = void (dTensor::*)(Block&, const Partner&, const blitz::Array<double, 1>&,
                                 double) const;
  using Rotated = void (dTensor::*)(Block&, const Partner&, double, int, double) const;
  using Plain = void (dTensor::*)(Block&, const Partner&, double) const;
  Cart cart[3];
  Rotated rotated[3];
  Plain plain;
};

constexpr SdxKernels<VECTOR, vTensor<double>> kResidualKernels{
    {&dTensor::updateResidualLeftWeight_sdx, &dTensor::updateResidualRightWeight_sdx,
     &dTensor::updateResidualLeftWeightCross_sdx},
    {&dTensor::updateResidualLeftWeight_sdxRotated, &dTensor::updateResidualRightWeight_sdxRotated,
     &dTensor::updateResidualLeftWeightCross_sdxRotated},
    &dTensor::updateResidualLeftWeight_Omega_sdt};

constexpr SdxKernels<blitz::Array<double, 2>, dTensor> kStiffnessKernels{
    {&dTensor::updateStiffnessLeftWeight_sdx, &dTensor::updateStiffnessRightWeight_sdx,
     &dTensor::updateStiffnessCross_sdx},
    {&dTensor::updateStiffnessLeftWeight_sdxRotated, &dTensor::updateStiffnessRightWeight_sdxRotated,
     &dTensor::updateStiffnessCross_sdxRotated},
    &dTensor::updateStiffness_Omega_sdt};

template <class Block, class Partner>
void addSdxProduct(const SdxKernels<Block, Partner>& kernels, const dTensor& weight, Block& B,
                   const Partner& P, wfProductT product, const SdxForm& form, bool oneSided,
                   double c) {
  if (product == wfp_N) {
    if (oneSided) QB_FATAL(kOneSidedNoNormal);
    const auto plain = kernels.plain;
    (weight.*plain)(B, P, c);
    return;
  }
  if (product != wfp_L && product != wfp_R && product != wfp_X) QB_FATAL(kInvalidProduct);
  const std::size_t i = static_cast<std::size_t>(product);
  if (form.rotated) {
    const auto kernel = kernels.rotated[i];
    (weight.*kernel)(B, P, form.sdxn, form.spaceDim, c);
  } else {
    const auto kernel = kernels.cart[i];
    (weight.*kernel)(B, P, *form.normal, c);
  }
}

// Adds key's derivatives to the blocks of one row side: with fieldOnly only the set of the row
// side's own element (ownSet: -1 the interior set); otherwise the interior set into interiorBlock
// and every facet element's set k into facetBlock(k). contract(K, F) adds one contraction.
template <class InteriorBlock, class FacetBlock, class Contract>
void distributeStiffness(const PhyFldCDValueMap* interiorSet,
                         const std::vector<PhyFldCDValueMap>& sets, const PhyFldC& key,
                         int numFElements, bool fieldOnly, int ownSet,
                         InteriorBlock&& interiorBlock, FacetBlock&& facetBlock,
                         Contract&& contract) {
  if (fieldOnly) {
    const dTensor* F = ownSet < 0 ? fullDerivative(interiorSet, key)
                                  : fullDerivative(sets, ownSet, key);
    if (F != nullptr) contract(ownSet < 0 ? interiorBlock() : facetBlock(ownSet), *F);
    return;
  }
  if (const dTensor* F = fullDerivative(interiorSet, key)) contract(interiorBlock(), *F);
  for (int k = 0; k < numFElements; ++k)
    if (const dTensor* F = fullDerivative(sets, k, key)) contract(facetBlock(k), *F);
}

}  // namespace

// ---- internal updates ----

void PhyFieldVals::updateResidual_sdxProduct(VECTOR& R, const dTensor& weight,
                                             const vTensor<double>& v, const FEMTerm& term,
                                             int side, bool rotated, bool oneSided, double c) {
  SdxForm form;
  form.rotated = rotated;
  if (term.wfProductT != wfp_N) {
    const PhyGeomInterface& geom = geometryOf(gProp);
    if (rotated) {
      form.sdxn = geom.getSdxn(side);
      form.spaceDim = currentCoordinateFacts().spaceDim;
    } else {
      facetForm(geom, side).getSdxSpace(termNormal_);
      form.normal = &termNormal_;
    }
  }
  addSdxProduct(kResidualKernels, weight, R, v, term.wfProductT, form, oneSided, c);
}

void PhyFieldVals::updateStiffnessFacet_sdt(PhyIntCellBASE& cell, const dTensor& weight,
                                            const std::vector<PhyFldCDValueMap>& sets,
                                            const PhyFldC& key, double c) {
  if (const dTensor* F = fullDerivative(sets, 0, key))
    weight.updateStiffness_Omega_sdt(facetFacetBlock(cell, 0, 0), *F, c);
}

void PhyFieldVals::updateStiffnessFacet_sdx(PhyIntCellBASE& cell, const dTensor& weight,
                                            const std::vector<PhyFldCDValueMap>& sets,
                                            const PhyFldC& key, const FEMTerm& term, double c) {
  // The residual has just left the facet's spatial normal in termNormal_.
  SdxForm form;
  form.normal = &termNormal_;
  if (const dTensor* F = fullDerivative(sets, 0, key))
    addSdxProduct(kStiffnessKernels, weight, facetFacetBlock(cell, 0, 0), *F, term.wfProductT,
                  form, true, c);
}

void PhyFieldVals::updateStiffnessSide_sdt(PhyIntCellBASE& cell, int a, const dTensor& weight,
                                           const PhyFldCDValueMap* interiorSet,
                                           const std::vector<PhyFldCDValueMap>& sets,
                                           const PhyFldC& key, double c, bool fieldOnly) {
  distributeStiffness(
      interiorSet, sets, key, cVal.numFElements, fieldOnly, a,
      [&]() -> blitz::Array<double, 2>& { return facetInteriorBlock(cell, a); },
      [&](int k) -> blitz::Array<double, 2>& { return facetFacetBlock(cell, a, k); },
      [&](blitz::Array<double, 2>& K, const dTensor& F) {
        weight.updateStiffness_Omega_sdt(K, F, c);
      });
}

void PhyFieldVals::updateStiffnessSide_sdx(PhyIntCellBASE& cell, int a, const dTensor& weight,
                                           const PhyFldCDValueMap* interiorSet,
                                           const std::vector<PhyFldCDValueMap>& sets,
                                           const PhyFldC& key, const FEMTerm& term, bool rotated,
                                           double c, bool fieldOnly) {
  // The residual has just left the facet's normal in termNormal_ (global frame).
  SdxForm form;
  form.rotated = rotated;
  form.normal = &termNormal_;
  if (rotated && term.wfProductT != wfp_N) {
    form.sdxn = geometryOf(gProp).getSdxn(a);
    form.spaceDim = currentCoordinateFacts().spaceDim;
  }
  distributeStiffness(
      interiorSet, sets, key, cVal.numFElements, fieldOnly, a,
      [&]() -> blitz::Array<double, 2>& { return facetInteriorBlock(cell, a); },
      [&](int k) -> blitz::Array<double, 2>& { return facetFacetBlock(cell, a, k); },
      [&](blitz::Array<double, 2>& K, const dTensor& F) {
        addSdxProduct(kStiffnessKernels, weight, K, F, term.wfProductT, form, false, c);
      });
}

void PhyFieldVals::updateStiffness_Omega(PhyIntCellBASE& cell, const dTensor& weight,
                                         const PhyFldCDValueMap* interiorSet,
                                         const std::vector<PhyFldCDValueMap>& sets,
                                         const PhyFldC& key, double c, bool fieldOnly) {
  distributeStiffness(
      interiorSet, sets, key, cVal.numFElements, fieldOnly, -1,
      [&]() -> blitz::Array<double, 2>& { return cell.stiffII; },
      [&](int k) -> blitz::Array<double, 2>& { return interiorFacetBlock(cell, k); },
      [&](blitz::Array<double, 2>& K, const dTensor& F) {
        weight.updateStiffness_Omega_sdt(K, F, c);
      });
}

// ---- the term operations ----

namespace {

// The block a term reads and whether its stiffness is still asked for.
struct TermSetUp {
  TermBlock block;
  bool stiffness = false;
};

// The block of a one-sided term (slot 0 of a facet of one element, the inflow data in slot 1).
// False when the term adds nothing (the interior, which such a facet lacks).
// With announce, a refused index is written to standard output before the stop.
bool oneSidedBlock(const PhyElementFields& frame, int e_IndexField, bool announce,
                   TermSetUp& setUp) {
  int e_Index = e_IndexField;
  if (e_IndexField == eItself) e_Index = 0;
  else if (e_IndexField == eInteriorI) return false;
  else if (e_IndexField == 1) setUp.stiffness = false;  // the inflow data depend on no element
  if (e_IndexField >= 2 || e_IndexField < eItself || !blockAt(frame, e_Index, setUp.block)) {
    if (announce) console() << "suggested_e_IndexField\t" << e_IndexField << "\n";
    QB_FATAL(kWrongFieldIndex);
  }
  return true;
}

// The block of a two-sided or interior term; eItself is the side being integrated.
void sidedBlock(const PhyElementFields& frame, int e_IndexField, int own, TermSetUp& setUp) {
  if (e_IndexField < eItself) QB_FATAL(kWrongFieldIndex);
  const int e_Index = e_IndexField == eItself ? own : e_IndexField;
  if (!blockAt(frame, e_Index, setUp.block)) QB_FATAL(kWrongFieldIndex);
}

// The effective field-only flag of the field part: a cell with an interior element and facet
// elements couples them, whatever the term says.
bool effectiveFieldOnly(const FEMTerm& term, const PhyElementFields& cart) {
  return term.fieldOnlyFunctionOfOwningElement && !(cart.bInterior && cart.numFElements >= 1);
}

}  // namespace

void PhyFieldVals::addTerm_Omega(PhyIntCellBASE& cell, const FEMTerm& term, double f, double w,
                                 const FlagPair& request) {
  const PhyElementFields& frame = term.crdSys == rotSys ? rVal : cVal;
  TermSetUp setUp;
  setUp.stiffness = request.second;
  sidedBlock(frame, term.e_IndexField, eInteriorI, setUp);
  const dTensor& weight = weightIn(frame.eI.eDValDeI, term.weight, "the interior");
  const double c = f * w * geometryOf(gProp).omega2Alpha;

  const PhyFldC source(term.field.phyF, Src);
  const vTensor<double>* v = weightedQuantity(
      *setUp.block.values, term, term.StarSource_Val ? &source : nullptr, termDifference_);
  weight.updateResidualLeftWeight_Omega_sdt(cell.resI, *v, c);
  if (!setUp.stiffness) return;

  const PhyFldCDValueMap* interiorSet =
      cVal.bInterior && !setUp.block.jumpOrAverage ? setUp.block.interiorSet : nullptr;
  const std::vector<PhyFldCDValueMap>& sets = *setUp.block.facetSets;
  updateStiffness_Omega(cell, weight, interiorSet, sets, term.field,
                        term.StarSource_Val ? -c : c, effectiveFieldOnly(term, cVal));
  if (term.StarSource_Val)
    updateStiffness_Omega(cell, weight, interiorSet, sets, source, c, cVal.numFElements == 0);
}

namespace {

// The common start of a one-sided term. The rules that only facets of one element have: an
// outflow star-source term on a plain value adds nothing, the rotated frame is refused, and on an
// inflow facet a field and star of the same component type carry no stiffness. Then the block
// and the weight (slot 0 of the global frame); null when the term adds nothing.
const dTensor* oneSidedSetUp(const PhyIntCellBASE& cell, const PhyElementFields& cart,
                             const FEMTerm& term, bool announce, TermSetUp& setUp) {
  if (cell.cellT.ct == outflowT && term.StarSource_Val && term.field.cT == Val) return nullptr;
  if (term.crdSys == rotSys) QB_FATAL(kOneSidedRotated);
  if (cell.cellT.ct == inflowT && term.field.cT == term.star.cT) setUp.stiffness = false;
  if (!oneSidedBlock(cart, term.e_IndexField, announce, setUp)) return nullptr;
  QB_CHECK(!cart.eF.empty(), "a facet term on a point without facet slots\n");
  return &facetWeight(cart, 0, term.weight);
}

}  // namespace

void PhyFieldVals::addOneSidedTerm_sdt(PhyIntCellBASE& cell, const FEMTerm& term, double f,
                                       double w, const FlagPair& request) {
  TermSetUp setUp;
  setUp.stiffness = request.second;
  const dTensor* weight = oneSidedSetUp(cell, cVal, term, false, setUp);
  if (weight == nullptr) return;
  const double c = f * w * facetForm(geometryOf(gProp), 0).getSdxTime();
  const vTensor<double>* v =
      weightedQuantity(*setUp.block.values, term, term.StarSource_Val ? &term.star : nullptr,
                       termDifference_);
  weight->updateResidualLeftWeight_Omega_sdt(residualOf(cell, 0), *v, c);
  if (setUp.stiffness)
    updateStiffnessFacet_sdt(cell, *weight, *setUp.block.facetSets, term.field,
                             term.StarSource_Val ? -c : c);
}

void PhyFieldVals::addOneSidedTerm_sdx(PhyIntCellBASE& cell, const FEMTerm& term, double f,
                                       double w, const FlagPair& request) {
  TermSetUp setUp;
  setUp.stiffness = request.second;
  const dTensor* weight = oneSidedSetUp(cell, cVal, term, true, setUp);
  if (weight == nullptr) return;
  const double c = f * w;
  updateResidual_sdxProduct(residualOf(cell, 0), *weight,
                            *weightedQuantity(*setUp.block.values, term,
                                              term.StarSource_Val ? &term.star : nullptr,
                                              termDifference_),
                            term, 0, false, true, c);
  if (setUp.stiffness)
    updateStiffnessFacet_sdx(cell, *weight, *setUp.block.facetSets, term.field, term,
                             term.StarSource_Val ? -c : c);
}

void PhyFieldVals::addTwoSidedTerm_sdt(PhyIntCellBASE& cell, int a, const FEMTerm& term, double f,
                                       double w, const FlagPair& request) {
  const PhyElementFields& frame = term.crdSys == rotSys ? rVal : cVal;
  QB_CHECK(a >= 0 && a < static_cast<int>(frame.eF.size()),
           "the point has no facet side " + std::to_string(a) + "\n");
  TermSetUp setUp;
  setUp.stiffness = request.second;
  sidedBlock(frame, term.e_IndexField, a, setUp);
  const dTensor& weight = facetWeight(frame, a, term.weight);
  const double c = f * w * facetForm(geometryOf(gProp), a).getSdxTime();

  const vTensor<double>* v =
      weightedQuantity(*setUp.block.values, term, term.StarSource_Val ? &term.star : nullptr,
                       termDifference_);
  weight.updateResidualLeftWeight_Omega_sdt(residualOf(cell, a), *v, c);
  if (!setUp.stiffness) return;

  const PhyFldCDValueMap* interiorSet =
      cVal.bInterior && !setUp.block.jumpOrAverage ? setUp.block.interiorSet : nullptr;
  const std::vector<PhyFldCDValueMap>& sets = *setUp.block.facetSets;
  updateStiffnessSide_sdt(cell, a, weight, interiorSet, sets, term.field,
                          term.StarSource_Val ? -c : c, effectiveFieldOnly(term, cVal));
  if (term.StarSource_Val)
    updateStiffnessSide_sdt(cell, a, weight, interiorSet, sets, term.star, c, false);
}

void PhyFieldVals::addTwoSidedTerm_sdx(PhyIntCellBASE& cell, int a, const FEMTerm& term, double f,
                                       double w, const FlagPair& request) {
  const bool rotated = term.crdSys == rotSys;
  const PhyElementFields& frame = rotated ? rVal : cVal;
  QB_CHECK(a >= 0 && a < static_cast<int>(frame.eF.size()),
           "the point has no facet side " + std::to_string(a) + "\n");
  TermSetUp setUp;
  setUp.stiffness = request.second;
  sidedBlock(frame, term.e_IndexField, a, setUp);
  const dTensor& weight = facetWeight(frame, a, term.weight);
  const double c = f * w;

  const vTensor<double>* v =
      weightedQuantity(*setUp.block.values, term, term.StarSource_Val ? &term.star : nullptr,
                       termDifference_);
  updateResidual_sdxProduct(residualOf(cell, a), weight, *v, term, a, rotated, false, c);
  if (!setUp.stiffness) return;

  const PhyFldCDValueMap* interiorSet =
      cVal.bInterior && !setUp.block.jumpOrAverage ? setUp.block.interiorSet : nullptr;
  const std::vector<PhyFldCDValueMap>& sets = *setUp.block.facetSets;
  updateStiffnessSide_sdx(cell, a, weight, interiorSet, sets, term.field, term, rotated,
                          term.StarSource_Val ? -c : c, effectiveFieldOnly(term, cVal));
  if (term.StarSource_Val)
    updateStiffnessSide_sdx(cell, a, weight, interiorSet, sets, term.star, term, rotated, c,
                            false);
}

}  // namespace qb
