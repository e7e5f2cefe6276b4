// One stage pass of a patch over its elements and integration cells: the elements' opening hooks,
// the integration cells of the chosen kind, then the patch-level closing step of the stage.
#include "physics/core/phypatch.h"

#include <array>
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

// The patch timer of a stage's cell preparation (6 assembly, 14 post-solution), or null.
RunTimer* preparationTimer(PhyPatchStatistics& stats, int stage) {
  if (stage == intSAssembly) return &stats.timers[6];
  if (stage == intSPostSol) return &stats.timers[14];
  return nullptr;
}

// Every cell of the patch prepared for the stage; false at the first that fails.
bool prepareEveryCell(PhyPatch& patch, int stage) {
  const intStage s = static_cast<intStage>(stage);
  for (const std::unique_ptr<PhyIntCellBASE>& cell : patch.phyIntsBase)
    if (!cell->setAfterElementPolyOrderSetBeginingEachStage(s)) return false;
  return true;
}

// The cells of one computation type through the stage; false at the first that fails.
bool computeCells(PhyPatch& patch, intStage s, int compT, RunTimer* valueTimer,
                  RunTimer* elementTimer) {
  switch (compT) {
    case 0:
      for (PhyIntCellBASE* cell : patch.linearIntCells)
        if (!cell->computeStage(s, valueTimer, elementTimer)) return false;
      return true;
    case 1:
      for (PhyIntCellBASE* cell : patch.nonlinearIntCells)
        if (!cell->computeStage(s, valueTimer, elementTimer)) return false;
      return true;
    case 2:
      for (const std::unique_ptr<PhyIntCellBASE>& cell : patch.phyIntsBase)
        if (!cell->computeStage(s, valueTimer, elementTimer)) return false;
      return true;
    default:
      QB_FATAL("unknown computation type\n");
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
    if (compT < 0 || compT > 2) QB_FATAL("unknown computation type\n");
    // The clocks are read where the cell pass begins and ends; its cells and points read the
    // steady clock alone, and only when the pass measures its split timers.
    const int kind = splitPassKind(stage, false);
    RunTimerStamps begin{};
    if (kind >= 0) {
      begin = readRunTimerClocks();
      patchStats.beginSplitPass(kind);
    }
    // A cell that cannot be prepared fails in its own evaluation; the pass does not stop here.
    if (prepareCells) {
      RunTimer* timer = preparationTimer(patchStats, stage);
      if (timer != nullptr) timer->start(kind >= 0 ? begin : readRunTimerClocks());
      if (prepareEveryCell(*this, stage) && timer != nullptr) timer->accumulate();
    }
    RunTimer* valueTimer = nullptr;
    RunTimer* elementTimer = nullptr;
    if (patchStats.cellTimersOn) stageTimers(patchStats, stage, valueTimer, elementTimer);
    const bool computed =
        computeCells(*this, static_cast<intStage>(stage), compT, valueTimer, elementTimer);
    if (kind >= 0) patchStats.endSplitPass(kind, begin, readRunTimerClocks());
    if (!computed) return false;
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
  RunTimer* timer = preparationTimer(patchStats, stage);
  const int kind = splitPassKind(stage, true);
  if (timer == nullptr && kind < 0) return prepareEveryCell(*this, stage);
  const RunTimerStamps begin = readRunTimerClocks();
  if (kind >= 0) patchStats.beginSplitPass(kind);
  if (timer != nullptr) timer->start(begin);
  const bool prepared = prepareEveryCell(*this, stage);
  const RunTimerStamps end = readRunTimerClocks();
  if (timer != nullptr && prepared) timer->accumulate(end);
  if (kind >= 0) patchStats.endSplitPass(kind, begin, end);
  return prepared;
}

}  // namespace qb
