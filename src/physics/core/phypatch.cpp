#include "physics/core/phypatch.h"

#include "mesh/sdgpatch.h"

namespace qb {

PhyPatch::PhyPatch(newMesh::SDGPatch* meshPatchIn, int simStageIn)
    : meshPatch(meshPatchIn), simStage(static_cast<std::uint8_t>(simStageIn == 1 ? 1 : 0)) {}

std::int64_t PhyPatch::getPatchId() const {
  return meshPatch != nullptr ? meshPatch->GetID() : 0;
}

}  // namespace qb
