// The four location flags of a mesh cell in the patch being set up, under the names the set-up
// uses for them.
#pragma once

#include "common/meshhandles.h"
#include "mesh/cellpatchlocation.h"

namespace qb {

struct PatchCellFlags {
  bool predecessor = false;  // the cell belongs to an earlier patch below this one
  bool oldFront = false;     // inflow side of the patch
  bool active = false;       // inside the patch
  bool newFront = false;     // outflow side of the patch
};

// All clear for a cell that is in no patch.
inline PatchCellFlags patchCellFlags(const newMesh::CellH& cell) {
  PatchCellFlags flags;
  const newMesh::CellPatchLocation* loc = cell.GetCurrentPatchLocation();
  if (loc == nullptr) return flags;
  flags.predecessor = loc->GetFlag0();
  flags.oldFront = loc->GetFlag1();
  flags.active = loc->GetFlag2();
  flags.newFront = loc->GetFlag3();
  return flags;
}

}  // namespace qb
