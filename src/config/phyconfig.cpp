#include "config/phyconfig.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <utility>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "functions/functionsplice.h"
#include "functions/functionsplicetable.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/phytensorfieldrandom.h"
#include "functions/phytensorfieldrandom_tri.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phybasistransfers.h"
#include "numerics/phyprecompute.h"
#include "tensor/gtensorfld.h"

namespace qb {

PhyConfig* phyConf = nullptr;

namespace {

// The run's basis transfers have one owner here; basisTransfer only borrows them. A new run's
// transfers replace (and delete) an earlier run's; the serial tells a record whether the
// transfers it made are still the current ones.
struct BasisTransferOwner {
  std::unique_ptr<PhyBasisTransfers> transfers;
  std::uint64_t serial = 0;
};

BasisTransferOwner& basisTransferOwner() {
  static BasisTransferOwner owner;
  return owner;
}

// Read through phyConf on every call (nothing of the run is copied), so the facts follow the
// record as the set-up fills it.
CoordinateFacts factsOfCurrentConfig() {
  CoordinateFacts facts;
  const PhyConfig* config = phyConf;
  if (config == nullptr) return facts;
  setCoordinateFactsOf(config->coordMng, facts);
  facts.initialAdaptivityFlag = config->hp_adaptive ? config->adaptivityFlag : 0;
  facts.fieldValueListCount = config->hasExtraFields != 0 ? config->extraFieldIndexBound : 0;
  facts.hAdaptive = config->h_adaptive;
  facts.phaseFieldCoupling = diffusionDamageCoupling();
  return facts;
}

// What a random input of a generic number reads of the run, read through phyConf on every call.
RandomInputSource randomInputOfCurrentConfig() {
  RandomInputSource source;
  const PhyConfig* config = phyConf;
  if (config == nullptr) return source;
  source.evaluator = config->g_inhomogeneousFunctionEvaluatorPtr.get();
  source.maxX = config->meshMaxCorner.empty() ? 0.0 : config->meshMaxCorner[0];
  source.coordinateCount = config->randomFieldCoordinateCount;
  source.exponentBound = config->randomExponentBound;
  return source;
}

// The solved region's bounds that the cell-geometry writer widens: directions 0..2, then 3 the time.
void widenSolvedBounds(int direction, double value) {
  PhyConfig* config = phyConf;
  if (config == nullptr) return;
  if (direction == 3) {
    config->solvedTMin = std::min(config->solvedTMin, value);
    config->solvedTMax = std::max(config->solvedTMax, value);
    return;
  }
  const std::size_t k = static_cast<std::size_t>(direction);
  if (k >= config->solvedMinCorner.size() || k >= config->solvedMaxCorner.size()) return;
  config->solvedMinCorner[k] = std::min(config->solvedMinCorner[k], value);
  config->solvedMaxCorner[k] = std::max(config->solvedMaxCorner[k], value);
}

// The precomputed tables, the coordinate manager and the console switch have resets of their
// own; this one forgets the record and deletes the transfers it left behind.
void resetRunConfigState() {
  phyConf = nullptr;
  setCoordinateFactsLookup(nullptr);
  setRandomInputLookup(nullptr);
  setRunBoundsWidener(nullptr);
  BasisTransferOwner& owner = basisTransferOwner();
  if (owner.transfers != nullptr && basisTransfer == owner.transfers.get()) basisTransfer = nullptr;
  owner.transfers.reset();
  ++owner.serial;
}

const StateResetRegistrar kRunConfigReset("run configuration", StateScope::PerRun,
                                          &resetRunConfigState);

}  // namespace

PhyConfig::PhyConfig()
    : preCompute(std::make_unique<PhyPreCompute>()), x2XTransform(std::make_unique<x2X>()) {
  installAsCurrentRun();
}

void PhyConfig::installAsCurrentRun() {
  BasisTransferOwner& owner = basisTransferOwner();
  owner.transfers = std::make_unique<PhyBasisTransfers>();
  basisTransferSerial = ++owner.serial;
  basisTransfer = owner.transfers.get();

  phyConf = this;
  setCoordManager(&coordMng);
  setCoordinateFactsLookup(&factsOfCurrentConfig);
  setRandomInputLookup(&randomInputOfCurrentConfig);
  setRunBoundsWidener(&widenSolvedBounds);
  setRunPreCompute(preCompute.get());
  setNoConsoleOutputSwitch(&runOptions.noConsoleOutput);
}

PhyConfig::~PhyConfig() {
  // 1. The bounds of the solved region, once more.
  if (!prerenderMetaFileName.empty()) {
    if (!writeExtentFile(prerenderMetaFileName))
      std::cerr << "cannot write the solved extent to " << prerenderMetaFileName << "\n";
  }
  if (selectiveFieldsOutput != nullptr && selectiveFieldsOutput->metaFileName != "none" &&
      !selectiveFieldsOutput->metaFileName.empty()) {
    if (!writeExtentFile(selectiveFieldsOutput->metaFileName))
      std::cerr << "cannot write the solved extent to " << selectiveFieldsOutput->metaFileName
                << "\n";
  }

  // 2. The basis transfers, unless a later run's have replaced them.
  BasisTransferOwner& owner = basisTransferOwner();
  if (owner.serial == basisTransferSerial) {
    if (basisTransfer == owner.transfers.get()) basisTransfer = nullptr;
    owner.transfers.reset();
  }

  // 3. The sub-configurations.
  const std::size_t configs =
      std::min(subConf.size(), static_cast<std::size_t>(std::max(numConfig, 0)));
  for (std::size_t i = 0; i < configs; ++i) subConf[i].reset();

  // 4. The material holders the record owns.
  for (std::size_t i = 0; i < subConfig4MatDB.size(); ++i) {
    const bool owned = ownsSubConfig4MatDB.empty() ||
                       (i < ownsSubConfig4MatDB.size() && ownsSubConfig4MatDB[i]);
    if (owned) releaseRunRecord(subConfig4MatDB[i]);
    subConfig4MatDB[i] = nullptr;
  }

  // 5. Tree post-processing, the precomputed tables (no longer installed) and the evaluator.
  treePostProcessConfig.reset();
  if (runPreCompute() == preCompute.get()) setRunPreCompute(nullptr);
  preCompute.reset();
  if (triMeshFunctionOwned == nullptr) triMeshFunction = nullptr;  // it was the evaluator
  g_inhomogeneousFunctionEvaluatorPtr.reset();

  // 6.
  functionSpliceTable.reset();
  adaptivityLogFiles.reset();
  selectiveFieldsOutput.reset();

  // 7. The slab solver's objects, when they belong to the record.
  if (ownsSlabInstant) releaseRunRecord(slabInstant);
  slabInstant = nullptr;
  if (ownsCsdg) releaseRunRecord(csdg);
  csdg = nullptr;

  // 8. The transformation and the fake evaluator's data; a triangle-mesh function that never
  // became the evaluator.
  x2XTransform.reset();
  fakeInhomogeneousData.reset();
  triMeshFunction = nullptr;
  triMeshFunctionOwned.reset();

  // What the record installed, unless a later record has installed its own.
  if (phyConf == this) {
    setCoordManager(nullptr);
    setCoordinateFactsLookup(nullptr);
    setRandomInputLookup(nullptr);
    setRunBoundsWidener(nullptr);
    setNoConsoleOutputSwitch(nullptr);
    phyConf = nullptr;
  }
  // 9. The remaining members, in reverse declaration order.
}

ElementPhysicsSet& PhyConfig::getElementPhysicsSet(const GPDescriptor& descriptor, bool& found) {
  found = false;
  QB_CHECK(!elementPhysicsSets.empty(), "no element physics sets are set up\n");
  const int flag = descriptor.getFlag();
  if (flag == 0) return elementPhysicsSets.front();
  const bool marked = flag < 0;
  const std::int64_t index = marked ? -static_cast<std::int64_t>(flag) : flag;
  if (index >= static_cast<std::int64_t>(elementPhysicsSets.size()))
    return elementPhysicsSets.front();
  ElementPhysicsSet& set = elementPhysicsSets[static_cast<std::size_t>(index)];
  found = !set.isEmpty() && (!marked || set.intInterior);
  return set;
}

void PhyConfig::printSolvedExtent(std::ostream& out) const {
  const int n = std::clamp(coordMng.spaceDim, 0, 4);
  const auto row = [&](const std::vector<double>& corner) {
    for (int i = 0; i < n && i < static_cast<int>(corner.size()); ++i) out << corner[i] << '\t';
    for (int i = n; i < 3; ++i) out << "0\t";
    out << '\n';
  };
  row(solvedMinCorner);
  row(solvedMaxCorner);
  out << '\n';
  const bool extruded = coordMng.hasExtrusion();
  out << "tMin\t" << (extruded ? 0.0 : solvedTMin) << "\ttMax\t" << (extruded ? 0.0 : solvedTMax)
      << '\n';
}

bool PhyConfig::writeExtentFile(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out.is_open()) return false;
  printSolvedExtent(out);
  return static_cast<bool>(out);
}

void PhyConfig::writeSolvedExtent() const {
  if (!prerenderMetaFileName.empty() && !writeExtentFile(prerenderMetaFileName))
    QB_FATAL("cannot write the solved extent to " + prerenderMetaFileName + "\n");
  if (selectiveFieldsOutput != nullptr && selectiveFieldsOutput->metaFileName != "none" &&
      !selectiveFieldsOutput->metaFileName.empty() &&
      !writeExtentFile(selectiveFieldsOutput->metaFileName))
    QB_FATAL("cannot write the solved extent to " + selectiveFieldsOutput->metaFileName + "\n");
}

existStateT PhyConfig::probeOutputFile(const std::string& suffix,
                                       const std::string& extension) const {
  return qb::probeOutputFile(outputDirectory, runName, suffix, extension);
}

bool PhyConfig::checkFinishedRun(const RunOptions& options, RunStatePair& states) {
  phyConfMaker.buildNameTag(coordMng.hasExtrusion());
  if (phyConfMaker.version >= 0) phyConfMaker.appendRunTag(runName);
  return checkFinishedRunOutputs(options, outputDirectory, runName, states);
}

void PhyConfig::setTriMeshFunction(std::unique_ptr<ExplicitTriCrdDependentFunc> function) {
  triMeshFunctionOwned = std::move(function);
  triMeshFunction = triMeshFunctionOwned.get();
}

void PhyConfig::setUpStatistics(StatisticsLayout layout) {
  statisticsDescription = std::move(layout);
  StatisticsLayout& described = statisticsDescription;
  described.outputPrefix = runName;
  described.outputDirectory = outputDirectory;
  described.maxElementLevel = maxElementLevel;
  described.statisticsInterval = patchCheckInterval;
  described.restartSelect = runOptions.restartSelect;
  described.restartSerial = runOptions.restartSerial;
  statistics.pConf = this;
  statistics.setup(described);
  if (runOptions.restartSelect) {
    maxElementLevel = described.maxElementLevel;
    runOptions.patchCountStart = described.patchCountStart;
  }
}

bool PhyConfig::makeTriMeshFunctionEvaluator() {
  if (triMeshFunctionOwned == nullptr) return false;
  g_inhomogeneousFunctionEvaluatorPtr = std::move(triMeshFunctionOwned);
  return true;
}

}  // namespace qb
