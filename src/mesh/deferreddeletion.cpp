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
  // The batches being freed swap with the pending lists, so that both keep their capacity and a
  // flush allocates nothing once they have grown.
  static std::vector<SDGCell*> cells;
  static std::vector<SDGPatch*> patchList;
  while (!pendingCells().empty() || !pendingPatches().empty()) {
    cells.swap(pendingCells());
    patchList.swap(pendingPatches());
    for (SDGCell* c : cells) delete c;
    for (SDGPatch* p : patchList) delete p;
    cells.clear();
    patchList.clear();
  }
  // A large cascade (a whole mesh freed) does not leave its lists' memory behind. While cells live,
  // the lists keep room for the cascade of a three-dimensional tent's Accept (a few hundred cells),
  // which would otherwise grow them anew each time.
  const bool cellsLive = cellCounters().constructed != cellCounters().destroyed;
  const std::size_t kKeptCells = cellsLive ? 2048 : 128, kKeptPatches = 16;
  if (cells.capacity() > kKeptCells) std::vector<SDGCell*>().swap(cells);
  if (pendingCells().capacity() > kKeptCells) std::vector<SDGCell*>().swap(pendingCells());
  if (patchList.capacity() > kKeptPatches) std::vector<SDGPatch*>().swap(patchList);
  if (pendingPatches().capacity() > kKeptPatches) std::vector<SDGPatch*>().swap(pendingPatches());
  // The lists kept for the next tents go with the last cell.
  if (!cellsLive) {
    releaseSpareLists();
    releaseSparePositions();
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
