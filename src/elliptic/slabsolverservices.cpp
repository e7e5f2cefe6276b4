// What the run configuration asks a slab instant and the slab driver, installed at start-up. The
// run configuration sees only the abstract instant record; every entry here turns it back into
// the slab instant of this library.
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/runrecordreleases.h"
#include "elliptic/linearoperatordriver.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"

namespace qb {

namespace {

// Casting a pointer gives null for a foreign type instead of throwing, so one check covers both a
// wrong instant and a missing manager. The instant queries below pass through here, which lets
// them use the manager without testing it.
const WaveSlabSolverOneInstant& slabOf(const WaveSlabSolverOneInstantBase& base) {
  const auto* instant = dynamic_cast<const WaveSlabSolverOneInstant*>(&base);
  QB_CHECK(instant != nullptr && instant->wssManager != nullptr,
           "the run's slab instant is not a slab-solver instant with a manager\n");
  return *instant;
}

const WaveSlabSolverManager& managerOf(const WaveSlabSolverOneInstantBase& base) {
  return *slabOf(base).wssManager;
}

// A null answer stops with the index in the message, so callers can use the reference directly.
// The record is mutable although the instant is const, which slabSubConfigMaterials depends on.
Elliptic_BVP_Manager_EssentialSetupData& physicsRecordOf(const WaveSlabSolverOneInstantBase& base,
                                                         int index) {
  Elliptic_BVP_Manager_EssentialSetupData* record = managerOf(base).physicsManager(index);
  QB_CHECK(record != nullptr, "the slab solver has no physics record for sub-configuration " +
                                  std::to_string(index) + "\n");
  return *record;
}

void releaseInstant(WaveSlabSolverOneInstantBase* instant) { delete instant; }
// The delete needs the complete driver type, which the included driver header supplies; code with
// only a forward declaration can release a driver through this function.
void releaseDriver(LinearOperatorDriver* driver) { delete driver; }

}  // namespace

// Fills the shared table of run-configuration steps. The lambdas capture nothing and get their
// instant or driver as an argument, so the table holds no state of a run and installing it again
// gives the same entries. It has to be filled before a run with a slab instant asks its questions.
void installSlabSolverServices() {
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  steps.slabMeshName = [](const WaveSlabSolverOneInstantBase& i, std::string& name) {
    slabOf(i).getInputMeshFileName(name);
  };
  steps.slabFinalTime = [](const WaveSlabSolverOneInstantBase& i) {
    return slabOf(i).getFinalTime();
  };
  steps.slabAdaptivity = [](const WaveSlabSolverOneInstantBase& i, bool& adaptive) {
    slabOf(i).isAdaptive(adaptive);
  };
  steps.slabRunName = [](const WaveSlabSolverOneInstantBase& i, std::string& name) {
    name = managerOf(i).runName;
  };
  steps.slabOutputFolder = [](const WaveSlabSolverOneInstantBase& i, std::string& folder) {
    managerOf(i).getOutputFolder(folder);
  };
  // A solution of order zero in time needs basis functions of space alone, so that flag answers
  // the question.
  steps.slabXDepOnlyBasis = [](const WaveSlabSolverOneInstantBase& i) {
    return managerOf(i).whpdeConfig.orderInTimeZero;
  };
  steps.slabVelocityReductionFactor = [](const WaveSlabSolverOneInstantBase& i) {
    return managerOf(i).whpdeConfig.velReductionFactor;
  };
  // The mesh number is the cumulative step, the same field that writeStateFile uses for its file
  // name.
  steps.slabOutputMeshNo = [](const WaveSlabSolverOneInstantBase& i) {
    return slabOf(i).mIni.current_cumulative_k;
  };
  steps.slabOutputConverged = [](const WaveSlabSolverOneInstantBase& i) {
    return slabOf(i).mIni.convergedSlnStage;
  };
  steps.slabOutputSetUp = [](PhyConfig& config, WaveSlabSolverOneInstantBase& i, bool converged,
                             int meshNo) {
    slabOf(i);  // stops on a foreign instant
    // slabOf returns a const reference but the set-up needs a mutable instant; the static cast is
    // valid because the line above has confirmed the type.
    set_PhyConfig_SlabOneInstant(config, static_cast<WaveSlabSolverOneInstant*>(&i), converged,
                                 meshNo);
  };
  steps.slabKeepsContinuousSolution = [](const WaveSlabSolverOneInstantBase& i) {
    return managerOf(i).continuousTimeSln;
  };
  steps.slabPhysicsTypes = [](const WaveSlabSolverOneInstantBase& i, std::vector<int>& types) {
    const WaveSlabSolverManager& m = managerOf(i);
    types.clear();
    // Entry p of the list belongs to sub-configuration p, the index that the sub-configuration
    // queries below take, so the order must stay.
    for (int p = 0; p < m.numPhysicsManagers; ++p)
      types.push_back(static_cast<int>(physicsRecordOf(i, p).ft));
  };
  steps.slabSubConfigOptions = [](const WaveSlabSolverOneInstantBase& i, int index,
                                  std::vector<int>& options) {
    const blitz::Array<int, 1>& own = physicsRecordOf(i, index).physics_options;
    options.assign(own.begin(), own.end());
  };
  steps.slabSubConfigLoadNumber = [](const WaveSlabSolverOneInstantBase& i, int index) {
    return physicsRecordOf(i, index).loadNumber;
  };
  // The physics records carry no element order: the physics file keeps deciding it.
  steps.slabSubConfigPolyOrder = [](const WaveSlabSolverOneInstantBase& i, int index) {
    // Called for its check alone: an index without a physics record stops here instead of getting
    // -1.
    physicsRecordOf(i, index);
    return -1;
  };
  steps.slabSubConfigMaterials = [](const WaveSlabSolverOneInstantBase& i,
                                    int index) -> PhySubConfig4MatDB* {
    // Hands out the record itself, not a copy, so changes made through the pointer reach the
    // manager's record.
    return &physicsRecordOf(i, index);
  };
  // Takes the driver rather than an instant, because the call may replace the current instant
  // while it runs.
  steps.slabMaxTimeReached = [](LinearOperatorDriver& driver, double meshTime, PhyConfig& config,
                                std::string& gridName, bool& writeGrid) {
    return driver.checkIntermediateTargetTime(meshTime, config, gridName, writeGrid);
  };
  steps.slabIsLoggedRun = [](const WaveSlabSolverOneInstantBase& i) {
    return slabOf(i).logsRun();
  };
  setRunRecordRelease<WaveSlabSolverOneInstantBase>(&releaseInstant);
  setRunRecordRelease<LinearOperatorDriver>(&releaseDriver);
}

}  // namespace qb
