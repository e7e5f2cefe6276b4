// The last step of the element loop of each stage of a patch solve, selected by stage.
#pragma once

#include <array>

namespace qb {

class PhyPatch;

using PhyPatchStageFn = bool (*)(PhyPatch& patch);

// [stage]: InitialGuess, PreAssembly, Assembly and PostProcess run the stage's end predicate of
// every element in index order when the patch's elementPostStageFlags entry of the stage is set,
// failing at the first element that fails; PostSol runs every element's post-solution step and
// succeeds. Null until setPhyPatchStagePost runs.
extern std::array<PhyPatchStageFn, 5> PhyPatchStagePost;

// Fills PhyPatchStagePost; filling again gives the same table. The process's reset empties it.
void setPhyPatchStagePost();

}  // namespace qb
