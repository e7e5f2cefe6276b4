#include "mesh/deferreddeletion.h"

#include <vector>

#include "mesh/sdgcell.h"
#include "mesh/sdgpatch.h"

namespace qb {
namespace newMesh {

namespace {

// Only ever non-empty while a scope is open: no per-run state is left behind.
int scopeDepth = 0;
std::vector<SDGCell*>& pendingCells() {
  static std::vector<SDGCell*> list;
  return list;
}
std::vector<SDGPatch*>& pendingPatches() {
  static std::vector<SDGPatch*> list;
  return list;
}

void flush() {
  // Freeing a torn-down object does no more work, so nothing is queued while this runs.
  while (!pendingCells().empty() || !pendingPatches().empty()) {
    std::vector<SDGCell*> cells;
    cells.swap(pendingCells());
    std::vector<SDGPatch*> patchList;
    patchList.swap(pendingPatches());
    for (SDGCell* c : cells) delete c;
    for (SDGPatch* p : patchList) delete p;
  }
}

}  // namespace

DeletionScope::DeletionScope() { ++scopeDepth; }

DeletionScope::~DeletionScope() {
  if (--scopeDepth == 0) flush();
}

void deferDelete(SDGCell* cell) {
  pendingCells().push_back(cell);
  if (scopeDepth == 0) flush();
}

void deferDelete(SDGPatch* patch) {
  pendingPatches().push_back(patch);
  if (scopeDepth == 0) flush();
}

}  // namespace newMesh
}  // namespace qb
