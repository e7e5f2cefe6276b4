// One stage pass of a patch over its elements and integration cells: the elements' opening hooks,
// the integration cells of the chosen kind, then the patch-level closing step of the stage.
#include "physics/core/phypatch.h"

#include <memory>
#include <string>
#include <vector>

#include "common/commonclasses.h"
#include "common/fatalerror.h"
#include "numerics/phyintcell.h"
#include "physics/core/phypatchstages.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"

namespace qb {

namespace {

constexpr int kNumStages = 5;

void checkStage(int stage) {
  QB_CHECK(stage >= 0 && stage < kNumStages,
           "a patch stage pass was asked for stage " + std::to_string(stage) + "\n");
}

// The stage switches of the patch are read by stage; an array that was never sized would be read
// past its end.
int stageFlag(const std::vector<int>& flags, int stage, const char* name) {
  QB_CHECK(flags.size() == static_cast<std::size_t>(kNumStages),
           std::string("the patch's ") + name + " are not sized for the five stages\n");
  return flags[static_cast<std::size_t>(stage)];
}

// The (precomputation, evaluation) timers that the cells of a stage accumulate into.
void stageTimers(PhyPatchStatistics& stats, int stage, RunTimer*& values, RunTimer*& elements) {
  values = nullptr;
  elements = nullptr;
  if (stage == intSAssembly) {
    values = &stats.timers[7];
    elements = &stats.timers[8];
  } else if (stage == intSPostSol) {
    values = &stats.timers[15];
    elements = &stats.timers[16];
  }
}

// One element hook of the stage on every element in patch order; false at the first that fails.
bool runElementHooks(PhyPatch& patch, const std::array<PhyElementStageFn, 5>& table, int stage) {
  const PhyElementStageFn hook = table[static_cast<std::size_t>(stage)];
  QB_CHECK(hook != nullptr, "the element stage tables are not filled\n");
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (!hook(*element)) return false;
  return true;
}

}  // namespace

bool PhyPatch::computeStage(int stage, int compT, bool prepareCells) {
  checkStage(stage);
  if (!runElementPreStageHooks(stage)) return false;
  if (stageFlag(intCellStageFlags, stage, "integration-cell stage flags") != 0) {
    RunTimer* valueTimer = nullptr;
    RunTimer* elementTimer = nullptr;
    stageTimers(patchStats, stage, valueTimer, elementTimer);
    // A cell that cannot be prepared fails in its own evaluation; the pass does not stop here.
    if (prepareCells) prepareIntCellsForStage(stage);
    const intStage s = static_cast<intStage>(stage);
    switch (compT) {
      case 0:
        for (PhyIntCellBASE* cell : linearIntCells)
          if (!cell->computeStage(s, valueTimer, elementTimer)) return false;
        break;
      case 1:
        for (PhyIntCellBASE* cell : nonlinearIntCells)
          if (!cell->computeStage(s, valueTimer, elementTimer)) return false;
        break;
      case 2:
        for (const std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase)
          if (!cell->computeStage(s, valueTimer, elementTimer)) return false;
        break;
      default:
        QB_FATAL("unknown computation type\n");
    }
  }
  const PhyPatchStageFn closing = PhyPatchStagePost[static_cast<std::size_t>(stage)];
  QB_CHECK(closing != nullptr, "the patch stage table is not filled\n");
  // The closing step reports through the elements themselves; its answer does not fail the pass.
  closing(*this);
  return true;
}

bool PhyPatch::runElementPreStageHooks(int stage) {
  checkStage(stage);
  if (stageFlag(elementPreStageFlags, stage, "element opening-hook flags") == 0) return true;
  return runElementHooks(*this, PhyElementBeginStage, stage);
}

bool PhyPatch::runElementPostStageHooks(int stage) {
  checkStage(stage);
  if (stageFlag(elementPostStageFlags, stage, "element closing-hook flags") == 0) return true;
  return runElementHooks(*this, PhyElementEndStage, stage);
}

bool PhyPatch::prepareIntCellsForStage(int stage) {
  checkStage(stage);
  RunTimer* timer = nullptr;
  if (stage == intSAssembly)
    timer = &patchStats.timers[6];
  else if (stage == intSPostSol)
    timer = &patchStats.timers[14];
  if (timer != nullptr) timer->restart();
  const intStage s = static_cast<intStage>(stage);
  for (const std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase)
    if (!cell->setAfterElementPolyOrderSetBeginingEachStage(s)) return false;
  if (timer != nullptr) timer->accumulate();
  return true;
}

}  // namespace qb
