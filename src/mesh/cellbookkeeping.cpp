/*
 * Keeps the links among front cells, spacetime cells and patches consistent. InsertIntoFront gives
 * a cell its origin, either an initial patch or predecessors, and then announces it to its
 * vertices. Predecessor and successor lists mirror each other, so SetPredecessors and
 * RemoveSuccessor change both sides. Patches and their locations are parallel lists matched by
 * index, which the look-ups rely on.
 */
#include "mesh/boundarydescriptor.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/deferreddeletion.h"
#include "mesh/shortlists.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgpatch.h"

namespace qb {
namespace newMesh {

namespace {

// Given to every look-up of a cell in a patch that does not hold it; nobody frees or changes it.
const CellPatchLocation allClearLocation;

}  // namespace

void SDGCell::InsertIntoFront(const std::vector<SDGCell*>& predecessorList,
                              bool createInitialPatch, bool skipFirstStep) {
  DeletionScope scope;
  if (!skipFirstStep) {
    if (createInitialPatch) {
      // The patch frees itself once its cells are finalised; without an outflow cell it would
      // hold nothing and never be freed.
      if (isFrontCell ? spacetimeCell != nullptr : true) new SDGPatchInitial(this);
    } else {
      SetPredecessors(predecessorList);
    }
  }
  // Comes after the predecessors are set, because SetPredecessors tests this flag: a cell that
  // turns front here has already been entered among the spacetime successors. The test also keeps
  // the live count from being moved twice.
  if (!isFrontCell) {
    isFrontCell = true;
    MoveLiveCountToFront();
  }
  if (dimension == 1 && cofacets.size() < 2 &&
      (!boundaryDescriptor || boundaryDescriptor->boundaryId == 0)) {
    say("Warning: Unexpected non boundary facet detected", cellKindName(dimension), id);
  }
  if (dimension == 2) {
    // Flags a triangle whose three vertices all lie exactly on x + y = 1, such as (0, 1), (0.5,
    // 0.5), (1, 0). A missing vertex clears the flag, and the outcome is a message, not a refusal.
    bool degenerate = vertices.size() == 3;
    for (std::size_t i = 0; degenerate && i < vertices.size(); ++i) {
      const SDGVertex* v = VertexAt(static_cast<int>(i));
      degenerate = v && v->position[0] + v->position[1] == 1.0;
    }
    if (degenerate) say("Degenerate Cell", cellKindName(dimension), id);
  }
  for (std::size_t i = 0; i < vertices.size(); ++i)
    if (vertices[i]) VertexAt(static_cast<int>(i))->AddContainingFrontCell(this);
  if (dimension == 0) static_cast<SDGVertex*>(this)->UpdateBoundaryDescriptor();
}

void SDGCell::SetPredecessors(SDGCell* const* list, std::size_t n) {
  DeletionScope scope;
  // Iterating over a copy keeps the loop valid if predecessors changes while the old links are
  // being cut.
  const InlineCopy<SDGCell*> old(predecessors);
  for (SDGCell* p : old)
    if (p && !p->IsTornDown()) p->RemoveSuccessor(this);
  predecessors.assign(list, list + n);
  for (SDGCell* q : predecessors) {
    // Null entries stay in predecessors to hold their positions, but have no successor list to
    // update.
    if (!q) continue;
    q->successors.push_back(static_cast<SDGCell*>(this));
    if (!isFrontCell) q->spacetimeSuccessors.push_back(static_cast<SDGCell*>(this));
  }
}

void SDGCell::RemoveSuccessor(SDGCell* cell) {
  DeletionScope scope;
  if (!removeCellFromList(successors, cell)) {
    say("Attempt to remove invalid successor");
    return;
  }
  // Reached only if the cell was a successor, so an invalid request changes neither list.
  RemoveSpacetimeSuccessor(cell);
}

void SDGCell::GetPredecessors(std::vector<SDGCell*>& out, std::vector<int>& outflowFacetIndices) const {
  out.assign(predecessors.begin(), predecessors.end());
  outflowFacetIndices.clear();
  // Both outputs stay aligned: predecessors A, null, B with facet indices 2 and 0 give 2, -1, 0.
  for (const SDGCell* p : predecessors) outflowFacetIndices.push_back(p ? p->outflowFacetIndex : -1);
}

void SDGCell::RemoveContainingPatch(SDGPatch* patch) {
  DeletionScope scope;
  if (creatingPatch == patch) creatingPatch = nullptr;
  bool found = false;
  for (std::size_t i = 0; i < patches.size(); ++i) {
    if (patches[i] == patch) {
      // The last entry fills the gap, in both lists alike so that indices still match: removing P
      // from P, Q, R leaves R, Q.
      patches[i] = patches.back();
      patches.pop_back();
      patchLocations[i] = patchLocations.back();
      patchLocations.pop_back();
      found = true;
      break;
    }
  }
  if (!found) say("Trying to remove a containing patch that doesn't exist");
  // A front or obsolete cell that bounds no other cell goes now, with the patch recorded as the
  // context before Destroy runs. The open scope keeps its memory until the outermost scope ends.
  if (cofacets.empty() && (isFrontCell || obsolete) && !IsTornDown()) {
    deletionContext = patch;
    Destroy(this);
  }
}

const CellPatchLocation* SDGCell::GetPatchLocation(const SDGPatch* patch) const {
  for (std::size_t i = 0; i < patches.size(); ++i)
    if (patches[i] == patch) return &patchLocations[i];
  say("Attempt to look up CellPatchLocation on an invalid patch");
  return &allClearLocation;
}

// Silent counterpart of GetPatchLocation: null instead of a message, and a writable result. The
// pointer leads into the cell's own list, so do not hold it across a change to that list.
CellPatchLocation* SDGCell::patchLocationOf(const SDGPatch* patch) const {
  for (std::size_t i = 0; i < patches.size(); ++i)
    if (patches[i] == patch) return const_cast<CellPatchLocation*>(&patchLocations[i]);
  return nullptr;
}

const CellPatchLocation* SDGCell::GetCurrentPatchLocation() const {
  // The last entry counts as current, and RemoveContainingPatch can change which one that is.
  return patchLocations.empty() ? &allClearLocation : &patchLocations.back();
}

}  // namespace newMesh
}  // namespace qb
