// The formulation operations of the base sub-configuration: which integrals each stage computes,
// star options per stage and cell type, derivative needs, FEM terms and their field requests, and
// the exact-solution orders. Physics records call several of these from their own overrides.
#include "config/physubconfig.h"

#include <algorithm>
#include <string>

#include "common/fatalerror.h"
#include "config/phyconfig.h"

namespace qb {

namespace {

// The stage and cell-type tables built in setIntFacetFlags take these sizes, so each intS... stage
// value and cell type used there as an index has to stay below 5.
constexpr int kNumStages = 5;
constexpr int kNumCellTypes = 5;

// Request of a computed field on the element itself: component 0, element index -4, kind 0 and
// no suggested owner.
FieldRequest elementRequest(int field, int component) {
  return FieldRequest(field, component, -4, oo_off, -1);
}

}  // namespace

void PhySubConfig::getDescriptorLists(std::vector<GPDescriptor>& first,
                                      std::vector<GPDescriptor>& second) {
  if (&first != &descData.pDescriptors) first = descData.pDescriptors;
  second.clear();
}

// Works in a fixed order: requests are added to sets 3 and 2 first, then owners are resolved, then
// the weak-form tables are counted. A request added after the loop would have no owner and be
// missing from the counts. The exact-solution orders are stored in the members as a side effect of
// the return.
int PhySubConfig::addConfiguredFieldRequests() {
  PhyConfig& run = runConfig();
  // Set 3 is filled from the run's lists only while it is empty; requests already there are kept
  // and nothing is merged into them.
  if (run.selectiveFieldsOutput && fieldRequests[3].requests.empty()) {
    const std::vector<std::vector<PhyFldC>>& lists = run.selectiveFieldsOutput->fieldKeys;
    // An index outside the lists simply requests nothing.
    if (subConfigIndex >= 0 && subConfigIndex < static_cast<int>(lists.size()))
      for (const PhyFldC& key : lists[static_cast<std::size_t>(subConfigIndex)])
        fieldRequests[3].add(elementRequest(key.phyF, key.cT));
  }
  addFEMTermFieldRequests();
  // outputKind serves as a count of request sets here: 4 resolves sets 0 to 3, 0 resolves none.
  // The check keeps the loop inside the array of four.
  QB_CHECK(run.outputKind >= 0 && run.outputKind <= static_cast<int>(fieldRequests.size()),
           "the run's number of request sets " + std::to_string(run.outputKind) +
               " is not between 0 and " + std::to_string(fieldRequests.size()) + "\n");
  // Set 3 is the selective print's: its cells are evaluated in the post-process stage.
  for (int k = 0; k < run.outputKind; ++k)
    resolveFieldOwners(intSPostProcess, fieldRequests[static_cast<std::size_t>(k)], k == 3);
  // The merged facet lists and the size tables follow the requests just added.
  weakFormTerms.countRequests();
  return getExactSolutionOrders(ic_maxOrder, bc_maxOrder, sourceTerm_maxOrder);
}

void PhySubConfig::setupFormulation() {
  const PhyConfig& run = runConfig();
  intInterior = true;
  intFacet = true;
  run.coordMng.setRequiredDerivatives(interiorCompL, 3, -1);
  run.coordMng.setRequiredDerivatives(facetCompL, 1, -1);
}

// entry points into phyTenMaker itself, so it is not owned by the caller and becomes invalid once
// that vector is resized.
void PhySubConfig::getFEMTerm(PhyPhysics*, int index, int dimension, phyTensorFieldMaker*& entry,
                              vTensor<double>& tensor, phyF& field, phyF& fluxField) {
  QB_CHECK(index >= 0 && index < static_cast<int>(phyTenMaker.size()),
           "FEM term " + std::to_string(index) + " is not one of the " +
               std::to_string(phyTenMaker.size()) + " tensor fields\n");
  entry = &phyTenMaker[static_cast<std::size_t>(index)];
  field = entry->phyFld;
  fluxField = entry->phyFldFlux;
  tensor.setOrderType(entry->tOrder, static_cast<tTensorType>(entry->tType));
  // A tDim of -1 takes the caller's dimension: with dimension 3 each index runs over 3 values,
  // while a stored tDim of 2 gives 2 whatever the caller passes.
  tensor.setAllDimensions(entry->tDim == -1 ? dimension : entry->tDim);
}

const std::set<int>& PhySubConfig::inactiveFEMComponents(int) const {
  // Static because a reference is returned; the empty set has to outlive the call.
  static const std::set<int> none;
  return none;
}

// Rebuilds the tables from scratch, so flags set earlier are lost; an override that calls this
// must make its own changes afterwards.
void PhySubConfig::setIntFacetFlags(std::vector<fCrdSys>& facetCrdSys, fCrdSys& interiorCrdSys) {
  vs_intSPreAssembly = {{true, true}};

  // Entry 0 (the element interior) is the caller's.
  facetCrdSys.resize(kNumCellTypes, cartSys);
  facetCrdSys[1] = cartSys;
  facetCrdSys[2] = cartSys;
  // starCrdSys is passed on unresolved: a value of 2 still stands for a choice made later per
  // descriptor.
  facetCrdSys[3] = static_cast<fCrdSys>(starCrdSys);
  facetCrdSys[4] = static_cast<fCrdSys>(starCrdSys);
  interiorCrdSys = cartSys;

  // The star type depends on the cell type alone: in all five stages columns 0 to 3 hold the
  // interior-facet option and column 4 the boundary one.
  starT.assign(kNumStages, std::vector<starFT>(kNumCellTypes, starOptInteriorFacet));
  for (std::vector<starFT>& row : starT) row[4] = starOptBoundaryFacet;

  stageFlags.assign(kNumStages, 0);
  stageFlags[intSAssembly] = 1;
  stageFlags[intSPostSol] = 1;

  intFacetFlags.assign(kNumStages, std::vector<int>(kNumCellTypes, 0));
  // A linear problem leaves the whole initial-guess row at 0; a nonlinear one turns on cell types
  // 1, 3 and 4, with 0 and 2 still off.
  if (is_nonlinear != 0)
    for (int cellType : {1, 3, 4}) intFacetFlags[intSInitialGuess][cellType] = 1;
  for (int stage : {intSAssembly, intSPostSol})
    for (int cellType = 0; cellType < kNumCellTypes; ++cellType)
      intFacetFlags[stage][cellType] = 1;
}

void PhySubConfig::setStatisticsFields() {
  // Guards the indexing below, as only the first numberOfAPFields entries are taken: with 2 and a
  // list of three, the third is left out.
  QB_CHECK(numberOfAPFields >= 0 && numberOfAPFields <= static_cast<int>(apFields.size()),
           "numberOfAPFields " + std::to_string(numberOfAPFields) + " exceeds the " +
               std::to_string(apFields.size()) + " interpolated fields\n");
  numFlds4Statistics = numberOfAPFields;
  flds4Statistics.clear();
  for (int i = 0; i < numberOfAPFields; ++i)
    flds4Statistics.push_back(static_cast<phyF>(apFields[static_cast<std::size_t>(i)]));
  numDivBasePhyFldStat = 0;
  numDivExtPhyFldStat = 0;
}

void PhySubConfig::addFEMTermFieldRequests() {
  // The smaller count keeps the loop within phyTenMaker when fewer tensor fields than interpolated
  // fields exist.
  const int count = std::min(numberOfAPFields, static_cast<int>(phyTenMaker.size()));
  for (int i = 0; i < count; ++i)
    fieldRequests[2].add(elementRequest(phyTenMaker[static_cast<std::size_t>(i)].phyFld, 0));
}

// The generated load wins over the reference solution, and that over a leftover polynomial field.
// The load number plays no part.
int PhySubConfig::getExactSolutionOrder(int, int& sourceOrder) const {
  if (descData.genLoadT == 1) {
    QB_CHECK(descData.polySolnFld != nullptr,
             "a polynomial generated load without its polynomial solution field\n");
    sourceOrder = descData.polySolnFld->maxOrder;
    return sourceOrder;
  }
  if (phyExactRefSlnsMode == 1) {
    sourceOrder = refSln.maxPolyS;
    return refSln.maxPoly;
  }
  // With no exact solution the result is 0 and sourceOrder keeps the caller's value, so it must be
  // initialised before the call.
  if (!descData.polySolnFld) return 0;
  sourceOrder = descData.polySolnFld->maxOrder;
  return sourceOrder;
}

// Same precedence as getExactSolutionOrder, but the absence of an exact solution gives -1 in all
// three orders and in the result.
int PhySubConfig::getExactSolutionOrders(int& initialOrder, int& boundaryOrder,
                                         int& sourceOrder) const {
  int order = -1;
  if (descData.genLoadT == 1) {
    QB_CHECK(descData.polySolnFld != nullptr,
             "a polynomial generated load without its polynomial solution field\n");
    order = descData.polySolnFld->maxOrder;
  } else if (phyExactRefSlnsMode == 1) {
    // Returns early because the source has its own order here: maxPoly 3 and maxPolyS 1 give 3, 3
    // and 1, where the other cases share one number.
    initialOrder = boundaryOrder = refSln.maxPoly;
    sourceOrder = refSln.maxPolyS;
    return refSln.maxPoly;
  } else if (descData.polySolnFld) {
    order = descData.polySolnFld->maxOrder;
  }
  initialOrder = boundaryOrder = sourceOrder = order;
  return order;
}

void PhySubConfig::getFEMTermWithSpecifics(PhyPhysics* physics, int specificNumber, int index,
                                           int dimension, phyTensorFieldMaker*& entry,
                                           vTensor<double>& tensor, phyF& field,
                                           phyF& fluxField) {
  // Base terms come first in the numbering; a negative index also goes this way and is stopped by
  // the range check in getFEMTerm.
  if (index < numberOfAPFields) {
    getFEMTerm(physics, index, dimension, entry, tensor, field, fluxField);
    return;
  }
  const auto found = specifics.find(specificNumber);
  if (found == specifics.end() || !found->second)
    QB_FATAL("could not find the given specific number (material) in the map\n");
  PhySubConfigSpecific& record = *found->second;
  // Specific terms are numbered after the base ones: with numberOfAPFields 2, index 3 is terms[1].
  const int termIndex = index - numberOfAPFields;
  QB_CHECK(termIndex < static_cast<int>(record.terms.size()),
           "specific term " + std::to_string(termIndex) + " of number " +
               std::to_string(specificNumber) + " is not one of its " +
               std::to_string(record.terms.size()) + " terms\n");
  PhySpecificTerm& term = record.terms[static_cast<std::size_t>(termIndex)];

  // The physics maps the term to its tensor field and is given the index within the record, not
  // the overall one.
  const int position = getFieldIndex(physics, specificNumber, termIndex, &term);
  QB_CHECK(position >= 0 && position < static_cast<int>(phyTenMaker.size()),
           "the specific term's tensor field " + std::to_string(position) +
               " is not one of the " + std::to_string(phyTenMaker.size()) + " tensor fields\n");
  entry = &phyTenMaker[static_cast<std::size_t>(position)];
  field = term.field.phyF;

  // Computed once and kept in the record: an open tDim is fixed to the dimension of the first
  // call, and later calls with another dimension do not change it.
  if (term.numComponents < 0) {
    if (term.tDim < 0) term.tDim = dimension;
    vTensor<double> shape;
    shape.setOrderType(term.tOrder, static_cast<tTensorType>(term.tType));
    shape.setAllDimensions(term.tDim);
    term.numComponents = shape.numComponents();
  }
  tensor.setOrderType(term.tOrder, static_cast<tTensorType>(term.tType));
  if (tensor.isEmpty()) QB_FATAL("(data == NULL)!\n");
  tensor.setAllDimensions(term.numComponents);
}

}  // namespace qb
