/*
 * Holds the table of closing steps through which PhyPatch::computeStage ends a stage. Four entries
 * forward to the element end hooks and one to the post-solution step. setPhyPatchStagePost has to
 * run before the first stage pass and again after a process reset, because computeStage checks the
 * entry for null before calling it.
 */
#include "physics/core/phypatchstages.h"

#include <memory>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"

namespace qb {

std::array<PhyPatchStageFn, 5> PhyPatchStagePost{};

namespace {

template <int Stage>
bool endStageOnElements(PhyPatch& patch) {
  QB_CHECK(patch.elementPostStageFlags.size() == 5,
           "the patch's closing-step flags are not sized for the five stages\n");
  if (patch.elementPostStageFlags[Stage] == 0) return true;
  // Looked up at call time, so the element table may be filled after this one.
  const PhyElementStageFn endStage = PhyElementEndStage[Stage];
  QB_CHECK(endStage != nullptr, "the element stage tables are not filled\n");
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (!endStage(*element)) return false;
  return true;
}

bool postSolutionStepOnElements(PhyPatch& patch) {
  // Unlike the other four entries, this one does not consult elementPostStageFlags.
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    element->postSolutionStep();
  return true;
}

void clearPatchStagePost() { PhyPatchStagePost = {}; }

const StateResetRegistrar kPatchStagePostReset("patch stage table", StateScope::PerProcess,
                                               &clearPatchStagePost);

}  // namespace

void setPhyPatchStagePost() {
  PhyPatchStagePost = {&endStageOnElements<0>, &endStageOnElements<1>, &endStageOnElements<2>,
                       &postSolutionStepOnElements, &endStageOnElements<4>};
}

}  // namespace qb
