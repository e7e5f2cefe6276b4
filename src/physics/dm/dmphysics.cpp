/*
 * Supplies the damage variable's values at a point: initial state, filtered inflow, time-upwinded
 * star value, and source with its Jacobian entries. For the source, kappa and the solid's strain
 * or elastic stress go into the PhyDamage model, and both paths finish in storeSource, which
 * writes the rate into fldVals. The published damage BDM is a copy of kappa, so kappa has to exist
 * first. The source takes its settings from the first damage block, while the inflow filter looks
 * up the block of the point's region flag. initSubConfigData copies the formulation code on which
 * the star value and the wave speed depend.
 */
#include "physics/dm/dmphysics.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "functions/functionsplicetable.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/diffphysics.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/physicsfactory.h"
#include "physics/dm/dmsubconfig.h"
#include "physics/dm/phydamage.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slphysics.h"

namespace qb {

namespace {

const PhyFldC kKappa(pf_BDKappa, Val);
const PhyFldC kKappaStar(pf_BDKappa, Star);
const PhyFldC kKappaSource(pf_BDKappa, Src);
const PhyFldC kDamage(pf_BDM, Val);
const PhyFldC kElasticStress(pf_StrsElasL, Val);

// Repacks the value and derivative switches of a request into the pair that the field transfer and
// the "already computed" query take.
FlagPair requestOf(const ValDValReq& req) {
  FlagPair p;
  p.set(req.value, req.derivative);
  return p;
}

// The stored components of a symmetric tensor of dimension n in the order of the Jacobian list:
// (0,0), (1,1), (0,1), (2,2), (0,2), (1,2), addressed as (row >= column).
struct Component {
  int i, j;
};
// A lower dimension uses a prefix of this table: dimension 2 reads the first three entries (0,0),
// (1,1), (1,0), and dimension 1 only (0,0). Reordering the entries would therefore change which
// components a 2D run registers.
constexpr Component kComponents[6] = {{0, 0}, {1, 1}, {1, 0}, {2, 2}, {2, 0}, {2, 1}};
int componentCount(int n) { return n <= 1 ? 1 : (n == 2 ? 3 : 6); }

// The shape is set only when the slot is not yet a single order-zero component; a slot that
// already is one just has its number overwritten.
void setScalar(vTensor<double>& t, double v) {
  if (t.isEmpty() || t.getOrder() != 0 || t.numComponents() != 1) t.setOrderType(0, tenFULL);
  t() = v;
}

}  // namespace

// Examples: simpleFilter turns 1.2 into 1, -0.1 into 0 and leaves 0.4; simplePlus turns -0.1 into
// 0 but keeps 1.2, as it has no upper bound. Any other type returns x unchanged.
double filterDamageInflow(int type, double x) {
  if (type == starReg_simpleFilter) {
    // The explicit test is needed because comparisons with not-a-number are false: without it,
    // such a value would pass both bounds and be returned as it is.
    if (std::isnan(x) || x >= 1.0) return 1.0;
    return x <= 0.0 ? 0.0 : x;
  }
  if (type == starReg_simplePlus) return std::isnan(x) || x <= 0.0 ? 0.0 : x;
  return x;
}

DMPhysics::~DMPhysics() = default;

// Finds the settings through this object's own subConfigIndex, not through the run's type map as
// runDamageSubConfig does. A missing run, an index out of range, an empty slot or a
// sub-configuration of another type each stops with its own message, so callers can use the
// reference without testing it.
DMSubConfig& DMPhysics::damageSubConfig() const {
  QB_CHECK(phyConf != nullptr, "the damage physics needs a run configuration\n");
  const auto& subs = phyConf->subConf;
  QB_CHECK(subConfigIndex >= 0 && subConfigIndex < static_cast<int>(subs.size()) &&
               subs[static_cast<std::size_t>(subConfigIndex)] != nullptr,
           "the damage physics has no sub-configuration " + std::to_string(subConfigIndex) +
               "\n");
  auto* sub = dynamic_cast<DMSubConfig*>(subs[static_cast<std::size_t>(subConfigIndex)].get());
  QB_CHECK(sub != nullptr, "the sub-configuration " + std::to_string(subConfigIndex) +
                               " of the damage physics is not a damage sub-configuration\n");
  return *sub;
}

void DMPhysics::getInteriorFields_Assembly(PhyAlphaBeta& target) {
  PhyPhysics::getInteriorFields_Assembly(target);
}

void DMPhysics::getInteriorFields_PostSol(PhyAlphaBeta& target) {
  // Calls the base's assembly provider by qualified name, so both stages receive the same interior
  // orders.
  PhyPhysics::getInteriorFields_Assembly(target);
}

// Works in two steps: make sure kappa exists on side e_Index, then copy it to BDM on that same
// side. Where kappa comes from depends on the side: slEnsureField in general, the initial
// condition on the initial side of an inflow facet.
void DMPhysics::Compute_Val_BDM(ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                int rT) {
  // Below the first front the other side of an inflow facet holds initial data and no element,
  // so kappa has no basis to be computed from there: it is its initial value. The solid's initial
  // stress reads the damage there before this physics has set its own inflow values.
  const bool initialSide = e_Index == 1 && fldVals.cellT.ct == inflowT &&
                           (fldVals.cellT.ini || fldVals.peFacet.size() < 2 ||
                            fldVals.peFacet[1] == nullptr);
  // An inflow kappa that is already present and not empty is kept; evaluating the initial
  // condition again could replace a value that was set and filtered earlier.
  vTensor<double>* present = nullptr;
  if (initialSide &&
      !(fldVals.cVal.findFieldValue(kKappa, 1, present) && present != nullptr &&
        !present->isEmpty())) {
    thread_local std::vector<double> coordinates;
    thread_local const std::vector<PhyFldC> kappaOnly{kKappa};
    crds.copyCoords(coordinates);
    Compute_InitialCondition(coordinates, kappaOnly, crds, fldVals, basisShapes, intSAssembly);
  } else {
    slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_BDKappa, req, rT);
  }
  // The request decides whether the value, the derivatives or both are carried over. No clamp is
  // applied here, so a kappa of 1.05 gives a damage of 1.05.
  fldVals.Transfer_FldsC_Base_TargetSingle(kKappa, kDamage, e_Index, e_Index, requestOf(req), rT);
}

// Writes the star values straight into fldVals and leaves both produced lists empty. Only
// formulation code 0 is accepted, as upwinding in time is the rule of the pointwise equation.
bool DMPhysics::Compute_RiemannStarValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                          int, int rT, intStage, const FacetCrdFlags&,
                                          ValDValReq req, bool& onBothSides,
                                          std::vector<PhyFldC>& producedA,
                                          std::vector<PhyFldC>& producedB) {
  if (formulationCode != 0) QB_FATAL("Update Riemann solutions for non-ODE type damage models");
  producedA.clear();
  producedB.clear();
  QB_CHECK(fldVals.gProp != nullptr && !fldVals.gProp->facet_dForms.empty(),
           "the star value of the damage needs the facet's spacetime normal\n");
  // Only the time component of the facet's first form matters; the spatial part plays no role
  // because kappa has no flux in space.
  const double nt = fldVals.gProp->facet_dForms.front().getSdxTime();
  // Upwind in time: the side below the facet gives the value; -0.0 counts as this element.
  const int source = (nt < 0.0 || std::isnan(nt)) ? 1 : 0;
  // Both sides receive the star value from the same source side, so they agree across the facet.
  // With nt = -1 sides 0 and 1 both take kappa from side 1; with nt = 1 or nt = 0 both take it
  // from side 0.
  const FlagPair request = requestOf(req);
  fldVals.Transfer_FldsC_Base_TargetSingle(kKappa, kKappaStar, source, 0, request, rT);
  fldVals.Transfer_FldsC_Base_TargetSingle(kKappa, kKappaStar, source, 1, request, rT);
  onBothSides = true;
  return true;
}

bool DMPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                const std::vector<PhyFldC>&, ptCoords&,
                                                PhyFieldVals& fldVals, CellBasisValues&,
                                                intStage) {
  const int d = peParent != nullptr ? peParent->getSpaceDim() : 1;
  // The initial value belongs to side 1, the far side of the inflow facet, which is also the side
  // Compute_Val_BDM reads and Compute_FacetInflowFromIC filters. Without a parent element the
  // dimension falls back to 1.
  vTensor<double>& kappa = fldVals.cVal.getFieldValue(kKappa, 1);
  kappa.setOrderDimType(0, d, tenFULL);
  kappa.setValue(0.0);
  return true;
}

bool DMPhysics::Compute_FacetInflowFromIC(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                          PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                          int e_Index, int rT, intStage intS) {
  // The base has to run first, since it produces the inflow values that the loop below then
  // filters in place.
  const bool result =
      PhyPhysics::Compute_FacetInflowFromIC(pfcs, crds, fldVals, basisShapes, e_Index, rT, intS);
  for (const PhyFldC* key : {&kKappa, &kDamage}) {
    for (PhyElementFields* frame : {&fldVals.cVal, &fldVals.rVal}) {
      // A frame with fewer than two sides has no index 1, so its size is tested before the value
      // is looked up. Frames that do not hold the key are skipped, not created.
      if (frame->numFTotal < 2 || !frame->hasValue(*key, 1)) continue;
      const DMSubConfig* sub = runDamageSubConfig();
      if (sub == nullptr) QB_FATAL("Damage subconfig does not exist");
      const auto& blocks = sub->damage().blocks;
      const auto it = blocks.find(fldVals.desc.getFlag());
      // A region without its own block gets type 0, which is starReg_none, so its inflow values
      // pass unchanged.
      const int type = it == blocks.end() ? 0 : it->second.flag(dft_starRegT);
      vTensor<double>& v = frame->getFieldValue(*key, 1);
      for (int k = 0; k < v.numComponents(); ++k) v[k] = filterDamageInflow(type, v[k]);
    }
  }
  return result;
}

void DMPhysics::Compute_BCValues(const GPDescriptor&, const GPDescriptor&, ptCoords&,
                                 const std::vector<PhyFldC>&, std::map<PhyFldC, vTensor<double>>&,
                                 std::map<PhyFldC, vTensor<int>>&, int, bool, int,
                                 const std::vector<double>&) {}

bool DMPhysics::Compute_SourceTerm(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req, int,
                                   intStage, const FacetCrdFlags&) {
  const DMSubConfig& sub = damageSubConfig();
  const auto& blocks = sub.damage().blocks;
  // This test must come before begin() is dereferenced below. The first block decides between
  // strain and stress for all points, whatever their region.
  if (blocks.empty()) QB_FATAL("damage sub-configuration holds no DamageParaFlag block");
  if (isStressKappaFT(blocks.begin()->second.flag(dft_kappaFT)))
    stressDrivenSource(sub.damage(), crds, fldVals, basisShapes, e_Index, req);
  else
    strainDrivenSource(sub.damage(), crds, fldVals, basisShapes, e_Index, req);
  return true;
}

// Returns kappa as a plain number for the damage model, computing the field first if needed.
double DMPhysics::kappaAt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                          int e_Index, ValDValReq req) {
  ValDValReq valueReq = req;
  // The value is forced on even if the caller asked only for derivatives, because the source and
  // its derivatives are all evaluated from the number kappa.
  valueReq.value = true;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_BDKappa, valueReq, 0);
  return fldVals.cVal.getFieldValue(kKappa, e_Index)[0];
}

// Stores the rate in any case and the Jacobian entries only on request. The argument by names the
// solid field that drove the source (strain or elastic stress), so the entries are registered
// against the field actually read.
void DMPhysics::storeSource(PhyFieldVals& fldVals, int e_Index, ValDValReq req, phyF by,
                            const DamagePointValue& value, int dim) {
  setScalar(fldVals.cVal.getFieldValue(kKappaSource, e_Index), value.value);
  if (!req.derivative) return;
  // Kept between points: a warm point allocates nothing for its Jacobian list.
  thread_local std::vector<PhyFldCComponent> sources;
  thread_local std::vector<double> weights;
  // Sources and weights are parallel lists: entry n of one belongs to entry n of the other, so
  // each push to one needs a push to the other. Both must be cleared first, as they still hold the
  // previous point's entries.
  sources.clear();
  weights.clear();
  PhyFldCComponent c;
  c.set(e_Index, pf_BDKappa, Val);
  sources.push_back(c);
  weights.push_back(value.byKappa);
  // Alone, the damage has no solid to depend on.
  if (phyConf != nullptr && phyConf->numConfig > 1) {
    // A zero in the mask means the target does not depend on that component, and no entry is made
    // for it. In 2D with a full mask this adds three entries to the one by kappa, four in all;
    // with a trace target, whose mask would hold only the diagonal, it would add two.
    for (int q = 0; q < componentCount(dim); ++q) {
      const Component& k = kComponents[q];
      if (value.mask(k.i, k.j) == 0.0) continue;
      c.set(e_Index, by, Val, k.i, k.j);
      sources.push_back(c);
      weights.push_back(value.derivative(k.i, k.j));
    }
  }
  PhyFldCComponent target;
  target.set(-4, pf_BDKappa, Src);
  fldVals.cVal.setDValueComponentCombination(target, sources, weights, e_Index);
}

// Skips the choice made in Compute_SourceTerm, so the caller must know that the first block's
// target is strain-driven. At least one block has to exist, which readSpecific enforces when the
// file is read.
void DMPhysics::computeSourceStrainDriven(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index,
                                          ValDValReq req) {
  strainDrivenSource(damageSubConfig().damage(), crds, fldVals, basisShapes, e_Index, req);
}

// The stress-driven counterpart, with the same preconditions on the target and on the block.
void DMPhysics::computeSourceStressDriven(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index,
                                          ValDValReq req) {
  stressDrivenSource(damageSubConfig().damage(), crds, fldVals, basisShapes, e_Index, req);
}

void DMPhysics::strainDrivenSource(const PhyDamage& damage, ptCoords& crds,
                                   PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                   int e_Index, ValDValReq req) {
  QB_CHECK(peParent != nullptr, "the damage source needs the physics' element\n");
  SolidDamageInputs in;
  // The solid supplies the strain and its material constants on the same element and side; they
  // are collected before kappa is evaluated and the model is called.
  getSolidDamageInputs(*peParent, fldVals, crds, basisShapes, e_Index, req, false, in);
  const double kappa = kappaAt(crds, fldVals, basisShapes, e_Index, req);
  // Reused from point to point within a thread; the model fills it and storeSource reads it right
  // away, so no reference to it should be kept.
  thread_local DamagePointValue value;
  damage.computeKappaSourceStrain(damage.blocks.begin()->second, kappa, *in.strain, true,
                                  in.constants, crds, value);
  storeSource(fldVals, e_Index, req, pf_StrnL, value, in.strain->data->dimensionEntries()[0]);
}

void DMPhysics::stressDrivenSource(const PhyDamage& damage, ptCoords& crds,
                                   PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                   int e_Index, ValDValReq req) {
  QB_CHECK(peParent != nullptr, "the damage source needs the physics' element\n");
  if (phyConf == nullptr || phyConf->physicsType2SubConfig.count(pt_SL) == 0)
    QB_FATAL("SL physic is not reachable");
  // A stress that already holds the requested parts is reused. Otherwise the solid computes it,
  // with the value always switched on, because the model needs the stress itself even for a
  // derivative-only request.
  if (!fldVals.ComputedValDVal(kElasticStress, e_Index, 0, requestOf(req), false)) {
    auto* solid = dynamic_cast<SLPhysics*>(peParent->findPhysicsByType(pt_SL).second);
    if (solid == nullptr) QB_FATAL("SL physics can not be fined in DM calculations ");
    ValDValReq valueReq = req;
    valueReq.value = true;
    solid->computeStressCart(crds, fldVals, basisShapes, e_Index, valueReq, 0, pf_StrsElasL);
  }
  const vTensor<double>& stress = fldVals.cVal.getFieldValue(kElasticStress, e_Index);
  const double kappa = kappaAt(crds, fldVals, basisShapes, e_Index, req);
  if (!phyConf->functionSpliceTable)
    QB_FATAL("the stress-driven damage target needs the run's function splice table\n");
  thread_local DamagePointValue value;
  damage.computeKappaSourceStress(damage.blocks.begin()->second, kappa, stress, true,
                                  *phyConf->functionSpliceTable, crds, value);
  // The tensor's own first extent serves as the dimension, so the number of Jacobian components
  // follows the stress actually read.
  storeSource(fldVals, e_Index, req, pf_StrsElasL, value, stress.data->dimensionEntries()[0]);
}

// The result says whether the target holds anything at the end, not whether the table had an
// entry: a target filled beforehand gives true even when no entry is found. A stored entry
// overwrites the target, which is reshaped only if the shapes differ.
bool DMPhysics::getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords&, int, int key,
                                      vTensor<double>& target, int, int) {
  const vTensor<double>* stored = damageSubConfig().getMatProperty(desc, key, true);
  if (stored != nullptr && !stored->isEmpty()) {
    if (target.isEmpty() || !target.sameShape(*stored)) target.setShapeLike(*stored);
    for (int k = 0; k < stored->numComponents(); ++k) target[k] = (*stored)[k];
  }
  return !target.isEmpty();
}

// Unlike the scalar version, this returns true even if no flag was found and the target is still
// empty.
bool DMPhysics::getMatFlagsPhysics(const GPDescriptor& desc, int, int, const flagData<double>*,
                                   int flagKey, vTensor<int>& target) {
  const vTensor<int>* stored = damageSubConfig().getMatFlag(desc, flagKey, true);
  if (stored != nullptr && !stored->isEmpty()) {
    if (target.isEmpty() || !target.sameShape(*stored)) target.setShapeLike(*stored);
    for (int k = 0; k < stored->numComponents(); ++k) target[k] = (*stored)[k];
  }
  return true;
}

double DMPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) {
  if (formulationCode != 0) QB_FATAL("function not implemented");
  // Dividing by 8 leaves headroom: the result can still be multiplied by up to 8 without
  // overflowing to infinity.
  return std::numeric_limits<double>::max() / 8.0;
}

int DMPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.push_back(kKappa);
  return 1;
}

int DMPhysics::initSubConfigData() {
  // The member stays at its default 0 until this runs, so it has to run before the star value or
  // the wave speed is requested; otherwise a nonzero code would not be refused there.
  formulationCode = damageSubConfig().formulationCode();
  return -1;
}

namespace {

std::unique_ptr<PhyPhysics> makeDMPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new DMPhysics());
}

}  // namespace

// Nothing here registers itself at load time; this single call covers the physics maker, the
// sub-configuration and the link through which the solid reads the damage.
void registerDMPhysics() {
  registerPhysicsMaker(pt_DM, &makeDMPhysics);
  registerDMSubConfig();
  installSLBulkDamageSource();
}

}  // namespace qb
