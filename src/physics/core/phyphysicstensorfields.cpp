// A physics on an element of a patch: its tensor fields built from the sub-configuration's makers
// or read back from the patch's restart stream, the pseudo-time mode, and the registration of the
// components' bases with the element.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keptblocks.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/physecondaryclasses.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

const PhyConfig& runConfiguration() {
  QB_CHECK(phyConf != nullptr, "tensor fields are set up without a run configuration\n");
  return *phyConf;
}

// The run's largest order for cells of dimension d, which a maker's negative extension order
// stands for.
int defaultExtensionOrder(int d) {
  const std::array<int, 5>& orders = runConfiguration().geomBaseEDimOrderMax;
  if (d < 0 || d >= static_cast<int>(orders.size()))
    QB_FATAL("no default extension order for a basis of dimension " + std::to_string(d) + "\n");
  return orders[static_cast<std::size_t>(d)];
}

// The second level extrudes along one direction: the run's largest order of one-dimensional cells.
int defaultSecondLevelOrder() { return runConfiguration().geomBaseEDimOrderMax[1]; }

const PhyBasisOrderDescPair& makerAt(const PhySubConfig& sub, int index) {
  if (index < 0 || index >= static_cast<int>(sub.pFldMaker.size()))
    QB_FATAL("a tensor field names basis description " + std::to_string(index) + " of the " +
             std::to_string(sub.pFldMaker.size()) + " of its sub-configuration\n");
  return sub.pFldMaker[static_cast<std::size_t>(index)];
}

bool isCartesianBasisType(int type) {
  return type == MONOMIALHIER || type == CARTPOLY || type == CUBEORTHONORMAL;
}

// shape's order, storage type and dimensions on a tensor of components.
void shapeLike(vTensor<phyField>& target, const vTensor<double>& shape) {
  QB_CHECK(!shape.isEmpty(), "a tensor field's description gives no shape\n");
  const int order = shape.getOrder();
  // Components reused from a gone field keep their storage when the shape is already this one.
  if (!target.isEmpty() && !target.sharesStorage() && target.getOrder() == order &&
      target.tensorType == shape.tensorType) {
    const int* have = target.data->dimensionEntries();
    const int* want = shape.data->dimensionEntries();
    if (order == 0 || (have[0] == want[0] && have[1] == want[1] && have[2] == want[2])) return;
  }
  target.clear();
  target.setOrderType(order, shape.tensorType);
  if (order == 0) return;
  vTensorDims dims(3);
  const int* entries = shape.data->dimensionEntries();
  for (int i = 0; i < 3; ++i) dims(i) = entries[i];
  target.setDimensions(dims);
}

// The blocks of gone physics objects by size, for the physics of the next elements. The run owns
// them (its reset frees them); the bound only guards against a run that frees far more physics
// than it makes.
constexpr std::size_t kMaxKeptPhysicsBlocks = 1024;

// A few sizes: one per physics type of the run.
KeptBlocksBySize gKeptPhysicsBlocks(kMaxKeptPhysicsBlocks);

// Physics deleted outside its life (static ones at exit) keep nothing.
bool gKeptPhysicsBlocksAlive = false;
void resetKeptPhysicsBlocks() { gKeptPhysicsBlocks.release(); }
const KeptStorageLife kKeptPhysicsBlocksLife(gKeptPhysicsBlocksAlive, &resetKeptPhysicsBlocks);
const StateResetRegistrar kKeptPhysicsBlocksReset("kept physics blocks", StateScope::PerRun,
                                                  &resetKeptPhysicsBlocks);

} // namespace

void* PhyPhysics::operator new(std::size_t size) {
  return gKeptPhysicsBlocksAlive ? gKeptPhysicsBlocks.take(size) : ::operator new(size);
}

void PhyPhysics::operator delete(void* block, std::size_t size) {
  if (gKeptPhysicsBlocksAlive)
    gKeptPhysicsBlocks.giveBack(block, size);
  else
    ::operator delete(block);
}

bool PhyPhysics::initOnPatch(PhyPatch* patchIn) {
  patch = patchIn;
  setupTensorFieldsOnPatch();
  patchInitFlags.fill(0);
  hasPatchInitFlags = getPatchInitFlags(patchInitFlags);
  if (hasPatchInitFlags) {
    const PdePseudoTimeMngr& pseudoTime = runConfiguration().pdePseudoTimeMngr;
    pdeType = static_cast<int>(pseudoTime.pdeType);
    hasPseudoTime = pseudoTime.hasPseudoTime;
    pseudoTimeActive = pdeType == pdet_parabolic && hasPseudoTime;
    // The answered fields are the reaction record's pairs: its terms and the patch's pseudo-time
    // mass blocks are built from them.
    for (std::size_t i = 0; i < adrData.pairs.size(); ++i)
      adrData.pairs[i] = PhyFldC(patchInitFlags[i], Val);
    adrData.active = 1;
  } else {
    pseudoTimeActive = false;
  }
  return true;
}

void PhyPhysics::setupTensorFieldsOnPatch() {
  QB_CHECK(peParent != nullptr, "a physics sets up its tensor fields without an element\n");
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // The sub-configuration's own fields, then those of the physics' specific (material) number.
  // Every physics of every patch asks: the list keeps its storage from call to call.
  thread_local std::vector<int> fields;
  const int count = sub.getFieldList(specificIndex, fields);
  TensorFieldSource source;
  if (patch != nullptr && patch->readsRestart()) {
    QB_CHECK(patch->inputStream != nullptr, "a patch reads its restart data without a stream\n");
    source.restart = patch->inputStream;
    source.binary = patch->binaryIO != 0;
  }
  // Fields built from the makers reuse the storage of a gone physics' fields (reset as new); a
  // restart read fills new ones.
  if (source.restart == nullptr)
    intCellStoragePool().lendTensorFields(tensorFld,
                                          tensorFieldLayout(subConfigIndex, specificIndex));
  tensorFld.resize(static_cast<std::size_t>(count));
  numTFields = count;
  firstADETField = std::min(sub.numberOfAPFields, count);
  for (PhyTensorField& field : tensorFld) field.pp = this;
  if (source.restart != nullptr && !source.binary) {
    // The element's header: two words, then its interior cell ids.
    std::vector<std::int64_t> ids;
    peParent->getInteriorCellIDs(ids);
    for (std::size_t i = 0; i < 2 + ids.size(); ++i) readValueOrFatal<std::string>(*source.restart);
  }
  for (int i = 0; i < count; ++i)
    tensorFld[static_cast<std::size_t>(i)].setupOnPatch(sub, *this, i, source);
}

void PhyTensorField::setupOnPatch(PhySubConfig& subConfig, PhyPhysics& physics, int position,
                                  const TensorFieldSource& source) {
  QB_CHECK(physics.peParent != nullptr, "a tensor field is set up without an element\n");
  const PhyElementBase& element = *physics.peParent;
  phyTensorFieldMaker* description = nullptr;
  vTensor<double> shape;
  phyF field = pf_Void, flux = pf_Void;
  subConfig.getFEMTermWithSpecifics(&physics, physics.specificIndex, position,
                                    element.getSpaceTimeDim(), description, shape, field, flux);
  QB_CHECK(description != nullptr, "a tensor field's description names no maker\n");
  // Components the layout does not solve take no degrees of freedom; without this an
  // electromagnetic element solved its inactive components too, whose rows are empty.
  static const std::set<int> noneInactive;
  const std::set<int>& inactive = position < subConfig.numberOfAPFields
                                      ? subConfig.inactiveFEMComponents(position)
                                      : noneInactive;
  pp = &physics;
  pFld = field;
  pFldFlux = flux;
  crdSys = description->crdSys;
  fld_mnmxsrc = description->mnmxsrc;
  shapeLike(fieldTensor, shape);
  num_physicsFs = fieldTensor.numComponents();

  const bool singleMaker = description->tDim == -1;
  if (singleMaker && element.geomPropBase.e_basisMode != naturalM &&
      !isCartesianBasisType(makerAt(subConfig, description->mappFld).descriptions[0].type))
    QB_FATAL("((pp->peParent->geomPropBase.e_basisMode != naturalM)  && "
             "(pfMaker->pfMaker[0].basisType is not Cartesian))!\n");
  for (int i = 0; i < num_physicsFs; ++i) {
    phyField& component = fieldTensor[i];
    if (inactive.count(i) != 0) {
      skipInactiveComponent(component, source);
      continue;
    }
    const int makerIndex =
        singleMaker ? description->mappFld : description->mappFldTensor[i];
    setupComponent(component, makerAt(subConfig, makerIndex), element, source);
  }
}

void PhyTensorField::setupComponent(phyField& component, const PhyBasisOrderDescPair& maker,
                                    const PhyElementBase& element,
                                    const TensorFieldSource& source) {
  if (source.restart != nullptr) {
    if (component.pBasis.dof >= 1)
      QB_FATAL("update the function, basis should not be made in this case, apparently "
               "pBasisIndex is not stored and read\n");
    if (!readTensorComponentFlag(*source.restart, source.binary))
      QB_FATAL("this component is inactive and should not be read\n");
    if (source.binary)
      readTensorComponentBinary(*source.restart, component, true);
    else
      readTensorComponentText(*source.restart, component);
    return;
  }

  const PhyGeomProp& geom = element.geomPropBase;
  const PhyBasisOrderDesc& base = maker.descriptions[0];
  const int d = base.dim == -1 ? geom.baseCellDim : base.dim;
  const int b = base.getStartOrder();
  const int f = base.maxP >= 0 ? base.maxP : defaultExtensionOrder(d);
  component.pTarget.setSingleAlphaBase(b);
  component.pMax.setSingleAlphaBase(f);
  // Only read by the basis set below; every component of every patch makes one, so its storage
  // is kept from call to call (emptied here, as a new record).
  thread_local PhyAlphaBeta order;
  order.beta.clear();
  order.isSet = false;
  order.setSingleAlphaBase(b);
  if (!geom.betaKeys.empty()) {
    int m = b, o = b, f2 = f;
    if (maker.extruded == 1 && maker.descriptions.size() > 1) {
      const PhyBasisOrderDesc& second = maker.descriptions[1];
      m = second.getStartOrder();
      f2 = second.maxP >= 0 ? second.maxP : defaultSecondLevelOrder();
      if (getFirstBetaValue(component.pTarget) == -1) {
        o = std::min(m, f2);
        if (o < 0) o = b;
      }
    }
    for (int key : geom.betaKeys) {
      order.beta[key] = m;
      component.pMax.beta[key] = f2;
      component.pTarget.beta[key] = o;
    }
  }
  const BasisType type = static_cast<BasisType>(base.type);
  const int leftOut = runConfiguration().tensorFieldTimeBasisFlag == 1 ? 1 : 0;
  component.pBasis.set(d, order, type, geom.e_basisMode, type, geom.e_basisMode,
                       static_cast<int>(geom.betaKeys.size()), 1, leftOut);
  const int n = std::max(component.pBasis.dof, 0);
  if (component.pCoef.extent(0) != n) component.pCoef.resize(n);
  if (n > 0) component.pCoef = 0.0;
}

void PhyTensorField::skipInactiveComponent(phyField& component, const TensorFieldSource& source) {
  if (source.restart != nullptr && readTensorComponentFlag(*source.restart, source.binary))
    QB_FATAL("this component is inactive and should not be read\n");
  component.pBasisIndex = -1;
}

bool PhyPhysics::registerTensorFieldBases() {
  QB_CHECK(peParent != nullptr, "a physics registers its bases without an element\n");
  PhyElementBase& element = *peParent;
  const bool keepLists = runConfiguration().perBasisFieldLists;
  const std::size_t numPhysics = element.physics.size();
  for (PhyTensorField& field : tensorFld) {
    if (field.fieldTensor.isEmpty()) continue;
    const int numComponents = field.fieldTensor.numComponents();
    for (int c = 0; c < numComponents; ++c) {
      phyField& component = field.fieldTensor[c];
      if (component.pBasis.dof <= 0) continue;
      // The polynomial orders of the active components are what the integration orders of the
      // element are made from: without them no integration cell would get a quadrature.
      field.maxTenFOrder.mergeMax(component.pTarget);
      maxPhysicsOrder.mergeMax(component.pTarget);
      const auto found = std::find(element.dBasis.begin(), element.dBasis.end(), component.pBasis);
      const std::size_t index = static_cast<std::size_t>(found - element.dBasis.begin());
      const bool appended = found == element.dBasis.end();
      if (appended) element.dBasis.push_back(component.pBasis);
      component.pBasisIndex = static_cast<int>(index);
      if (!keepLists) continue;
      if (appended) {
        element.dBasisCorrespondingFlds.emplace_back(numPhysics);
        element.dBasisCorrespondingComps.emplace_back(numPhysics);
        element.dBasisCorrespondingCompFlds.emplace_back(numPhysics);
      }
      QB_CHECK(index < element.dBasisCorrespondingFlds.size() &&
                   static_cast<std::size_t>(phyLocInElement) < numPhysics,
               "the per-basis field lists of the element do not follow its bases\n");
      const std::size_t p = static_cast<std::size_t>(phyLocInElement);
      std::vector<PhyFldC>& flds = element.dBasisCorrespondingFlds[index][p];
      std::vector<std::vector<int>>& comps = element.dBasisCorrespondingComps[index][p];
      std::vector<std::vector<phyField*>>& compFlds = element.dBasisCorrespondingCompFlds[index][p];
      const auto listed = std::find_if(flds.begin(), flds.end(), [&field](const PhyFldC& key) {
        return key.matches(field.pFld, 0);
      });
      const std::size_t at = static_cast<std::size_t>(listed - flds.begin());
      if (listed == flds.end()) {
        flds.emplace_back(field.pFld, 0);
        comps.emplace_back();
        compFlds.emplace_back();
      }
      comps[at].push_back(c);
      compFlds[at].push_back(&component);
    }
  }
  return true;
}

} // namespace qb
