// What the rest of the program asks a sub-configuration once it is read: which sub-configurations
// compute a requested field, the field list of a specific number, the orders of its field bases,
// the element set-up of its descriptors, its database descriptors and its tensor-shape
// instructions. Also the run configuration's look-ups of the material holders.
#include "config/physubconfig.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"

namespace qb {

namespace {

// Stages run from 0 to 4. readHead sizes the interior frame list with a literal 5, so the two must
// change together.
constexpr int kNumStages = 5;

// Values of other elements (neighbours, jumps and averages) are registered on every facet type.
constexpr int kFacetCellTypes[] = {inflowT, outflowT, interiorT, boundaryT};

// Adds the computation of (field, component) at the stage to the request tables of the owner's
// weak-form part: an interior term (kind ftk_Omega, on the interior lists) or an sdt facet term
// (ftk_sdt), without a star, with the request's element index. Energy fields are kept: a post-process may ask for
// them.
void addFieldComputationToOwner(PhyConfig& run, int owner, const FieldRequest& request,
                                int stage, int kind) {
  // The owner index comes from the run's field map, so both the range and an empty slot are
  // checked before the pointer is used.
  QB_CHECK(owner >= 0 && owner < static_cast<int>(run.subConf.size()) &&
               run.subConf[static_cast<std::size_t>(owner)],
           "the owner " + std::to_string(owner) + " of a requested field is not one of the " +
               std::to_string(run.subConf.size()) + " sub-configurations\n");
  DiffForm::WeakFormTerms& tables = run.subConf[static_cast<std::size_t>(owner)]->weakFormTerms;
  const bool interior = kind == DiffForm::ftk_Omega;
  const auto addOn = [&](int cellType) {
    // A fresh, modifiable copy for each call: a change that the callee makes to it reaches neither
    // the request nor the next cell type.
    PhyFldC pfc = request.pfc;
    const PhyFldC star = request.pfc;
    tables.addFieldRequest(pfc, star, false, stage, cellType, kind, false, request.e_Index,
                           false, false);
  };
  // An interior term is registered once, a facet term once for each of the four facet types. A
  // facet request for two stages therefore makes eight registrations with each owner.
  if (interior) {
    addOn(interiorT);
    return;
  }
  for (int cellType : kFacetCellTypes) addOn(cellType);
}

}  // namespace

// The pointer is borrowed and may be null for a valid index, so callers must test it; an index
// outside the list stops the run.
PhySubConfig4MatDB* PhyConfig::getSubConfig4MatDB(int i) const {
  QB_CHECK(i >= 0 && i < static_cast<int>(subConfig4MatDB.size()),
           "material holder " + std::to_string(i) + " is not one of the " +
               std::to_string(subConfig4MatDB.size()) + " of the run\n");
  return subConfig4MatDB[static_cast<std::size_t>(i)];
}

// Null means either that the slot has no holder or that the holder has no database yet.
PhyMatPtDatabase* PhyConfig::getMatDatabase(int i) const {
  const PhySubConfig4MatDB* holder = getSubConfig4MatDB(i);
  return holder ? holder->matPtDatabase.get() : nullptr;
}

// Picks the sub-configurations that will compute a requested field. With owners {0, 2}, a
// suggestion of 2 gives {2}, a suggestion of 1 stops the run, and 0 or a negative one gives both.
// An unknown field stops after its number is echoed.
std::set<int> PhySubConfig::fieldOwnersOf(const FieldRequest& request) const {
  const PhyConfig& run = runConfig();
  const auto found = run.fld2SubConfigIndices.find(static_cast<int>(request.pfc.phyF));
  if (found == run.fld2SubConfigIndices.end()) {
    console() << request.pfc.phyF << "\n";
    QB_FATAL("(iter == pConf->fld2SubConfigIndices.end()) could not find a physics that can "
             "compute the given field!\n");
  }
  const std::set<int>& owners = found->second;
  const int suggested = request.subconfigIndex;
  // Only a negative suggestion with several owners leads to this message; a suggestion of 0 takes
  // all owners without it.
  if (owners.size() > 1 && suggested < 0)
    waitForKeys("there are several subConfigs that can compute the given pfc field and the input "
                "postProcess2CmpFldsIn[i] does not explicity mention which subConfig to choose to "
                "compute pfc (recommended method), so all subconfigs are set to compute the given "
                "field (pfc)!\n");
  // 0 is no suggestion: only a positive index picks one owner.
  if (suggested > 0) {
    if (owners.count(suggested) == 0)
      QB_FATAL("suggested subConfigIndexOwningPfc to compute pfc CANNOT compute the given field "
               "based on fld2SubConfigIndices in PhyConf!\n");
    return {suggested};
  }
  return owners;
}

// Registers each request in the tables of the sub-configurations that compute the field, then
// records the frame of the request set in this object's own tables. The stage argument selects
// only the frame slot; the stages at which values are computed come from the loop below.
void PhySubConfig::resolveFieldOwners(int stage, FieldRequestSet& requests,
                                      bool ownValuesInPostProcess) {
  QB_CHECK(stage >= 0 && stage < kNumStages,
           "integration stage " + std::to_string(stage) + " is not between 0 and 4\n");
  PhyConfig& run = runConfig();
  for (const FieldRequest& request : requests.requests) {
    const std::set<int> owners = fieldOwnersOf(request);
    // Values of the element itself are computed with the interior traces after the solution;
    // values of other elements also in the post-process stage.
    const bool ownElement = request.e_Index == -4 || request.e_Index == -1;
    // An own-element request gets one stage, or two when ownValuesInPostProcess is set; a request
    // for another element gets both stages regardless of the flag.
    const std::vector<int> stages = ownElement && !ownValuesInPostProcess
                                        ? std::vector<int>{intSPostSol}
                                        : std::vector<int>{intSPostSol, intSPostProcess};
    const int kind = ownElement ? DiffForm::ftk_Omega : DiffForm::ftk_sdt;
    for (int owner : owners)
      for (int s : stages) addFieldComputationToOwner(run, owner, request, s, kind);
  }
  const int frame = static_cast<int>(requests.rT);
  // Resizing keeps the frames that readHead set for the other stages; just the slot of this stage
  // is overwritten.
  weakFormTerms.interiorCoordSystem.resize(kNumStages, 0);
  weakFormTerms.interiorCoordSystem[static_cast<std::size_t>(stage)] = frame;
  // The list only grows here, so entries of other stages survive.
  if (weakFormTerms.coordSystem.size() < static_cast<std::size_t>(kNumStages))
    weakFormTerms.coordSystem.resize(kNumStages);
  // The last two of the five entries take the requested frame and the first three are set to 0.
  weakFormTerms.coordSystem[static_cast<std::size_t>(stage)] = {0, 0, 0, frame, frame};
}

// Replaces the list with the first numberOfAPFields interpolated fields and, for a specific number
// of 0 or more, appends the extra fields that its record uses. With 2 interpolated fields and a
// record using 1 of its 3 extra fields the result is 3. The return value equals the list's size.
int PhySubConfig::getFieldList(int specificNumber, std::vector<int>& list) const {
  QB_CHECK(numberOfAPFields >= 0 && numberOfAPFields <= static_cast<int>(apFields.size()),
           "numberOfAPFields " + std::to_string(numberOfAPFields) + " exceeds the " +
               std::to_string(apFields.size()) + " interpolated fields\n");
  list.assign(apFields.begin(), apFields.begin() + numberOfAPFields);
  if (specificNumber < 0) return static_cast<int>(list.size());

  const auto found = specifics.find(specificNumber);
  if (found == specifics.end() || !found->second)
    QB_FATAL("could not find the given specific number (material) in the map\n");
  const PhySubConfigSpecific& record = *found->second;
  // The record may hold more extra fields than it uses, but not fewer; the loop below would
  // otherwise read past the end.
  QB_CHECK(record.numTermFields >= 0 &&
               record.numTermFields <= static_cast<int>(record.extraFields.size()),
           "specific number " + std::to_string(specificNumber) + " uses " +
               std::to_string(record.numTermFields) + " of its " +
               std::to_string(record.extraFields.size()) + " extra fields\n");
  for (int k = 0; k < record.numTermFields; ++k)
    list.push_back(record.extraFields[static_cast<std::size_t>(k)].first);
  return static_cast<int>(list.size());
}

// Raises the two results to the largest order and maxP among the bases that the tensor fields use;
// bases that no tensor field maps do not count. Nothing is reset here, so a caller can accumulate
// over several sub-configurations by passing the same objects on.
void PhySubConfig::collectMaxOrders(PhyAlphaBeta& orders, PhyAlphaBeta& maxP) const {
  // The smaller count guards against a declared number of fields larger than the list of makers.
  const int count = std::min(maxPossibleNumInterpolatedFields, static_cast<int>(phyTenMaker.size()));
  for (int i = 0; i < count; ++i) {
    const phyTensorFieldMaker& maker = phyTenMaker[static_cast<std::size_t>(i)];
    std::vector<int> bases;
    // A tDim of -1 means one basis for the whole field; otherwise each tensor component names its
    // own basis.
    if (maker.tDim == -1) {
      bases.push_back(maker.mappFld);
    } else {
      QB_CHECK(!maker.mappFldTensor.isEmpty(),
               "tensor field " + std::to_string(i) + " maps no field bases\n");
      for (int c = 0; c < maker.mappFldTensor.numComponents(); ++c)
        bases.push_back(maker.mappFldTensor[c]);
    }
    for (int b : bases) {
      QB_CHECK(b >= 0 && b < static_cast<int>(pFldMaker.size()),
               "tensor field " + std::to_string(i) + " maps field basis " + std::to_string(b) +
                   " of " + std::to_string(pFldMaker.size()) + "\n");
      const PhyBasisOrderDescPair& basis = pFldMaker[static_cast<std::size_t>(b)];
      orders.raiseTo(basis.descriptions[0].order, 0);
      maxP.raiseTo(basis.descriptions[0].maxP, 0);
      // Slot 1 holds the extrusion direction. It counts only when the basis is marked extruded and
      // has a second description, so a leftover second description has no effect.
      if (basis.extruded != 0 && basis.descriptions.size() > 1) {
        orders.raiseTo(basis.descriptions[1].order, 1);
        maxP.raiseTo(basis.descriptions[1].maxP, 1);
      }
    }
  }
}

void PhySubConfig::getElementPhysicsSets(std::vector<GPDescriptor>& descriptors,
                                         std::vector<SubConfigPhysicsSet>& sets) const {
  // The descriptors replace the caller's list, while the sets are appended; the caller must pass
  // an empty set list if the two are to match index by index.
  descriptors = descData.pDescriptors;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    SubConfigPhysicsSet set;
    set.intInterior = intInterior;
    set.intFacet = intFacet;
    // The two flags are exact opposites, and the sets made here are equal for all descriptors of
    // this sub-configuration.
    set.have_linear = is_nonlinear == 0;
    set.have_nonlinear = is_nonlinear != 0;
    set.interiorCompL = interiorCompL;
    set.facetCompL = facetCompL;
    set.physicsT = phyFT;
    set.subConfigIndex = subConfigIndex;
    sets.push_back(std::move(set));
  }
}

void PhySubConfig::collectDatabaseDescriptors(std::vector<GPDescriptor>& descriptors) const {
  const PhyMatPtDatabase* database = runConfig().getMatDatabase(subConfigIndex);
  if (!database) return;
  // Appends the descriptors whose entry is not at cell level; what the list already holds stays.
  for (const auto& entry : database->matDatabase)
    if (!entry.second.cellLevel) descriptors.push_back(entry.first);
}

bool PhySubConfig::addTensorFieldShapeInstruction(int index, const PhyFldC& key,
                                                  const PhyFldCCombinationSet& instruction) {
  // The caller's instruction stays untouched: the copy is finalized first, because the number of
  // instructions is tested on the finalized form. An empty one is not stored, and one with the
  // same index and key replaces the earlier one.
  PhyFldCCombinationSet stored = instruction;
  stored.finalize();
  if (stored.numInstructions < 1) return false;
  tensorFieldShapeInstructions[index][key] = std::move(stored);
  return true;
}

}  // namespace qb
