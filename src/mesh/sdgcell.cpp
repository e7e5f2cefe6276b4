/*
 * Keeps the cell graph of the mesh consistent while cells are made, released and deleted.
 * Constructors link a cell to its facets and order its vertices; Release, MakeObsolete and
 * TearDown undo those links and pass deletion on to facets, predecessors and patches that have
 * nothing left to hold them. A cell goes only when it is released, has no spacetime successors and
 * has no cofacets, whichever of these comes last. Deletion is split in two: TearDown unlinks at
 * once and the memory is freed through deferDelete. Counters and spare position lists are shared
 * by all cells.
 */
#include "mesh/sdgcell.h"

#include <ostream>

#include "common/console.h"
#include "common/processstate.h"
#include "common/runwarnings.h"
#include "mesh/boundarydescriptor.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/deferreddeletion.h"
#include "mesh/shortlists.h"
#include "mesh/sdgpatch.h"

namespace qb {
namespace newMesh {

namespace {

// Shared by all cells: the next id, the live and deleted counts by dimension, and whether two
// cells may carry the same id.
CellCounters counters;

const StateResetRegistrar cellCountersReset("mesh cell counters", StateScope::PerRun,
                                            &resetCellIdCounter);

// Identity is the id, not the address, and null equals nothing, not even another null.
bool sameCell(const SDGCell* a, const SDGCell* b) { return a && b && a->id == b->id; }

// The position lists of vertices gone, kept for the next vertices: every tent makes a top vertex
// and its Accept frees old ones, so a list of four numbers would otherwise be a heap block made and
// freed per tent. Owned here; freed with the last cell (releaseSparePositions).
class SparePositions {
 public:
  static constexpr std::size_t kKept = 64;

  // Gives the list room for four entries, from a kept list when there is one.
  void take(std::vector<double>& list) {
    // Swapping hands the storage over without copying. A list that already has storage keeps it,
    // and reserve does nothing when there is room for four.
    if (list.capacity() == 0 && m_count > 0) list.swap(m_lists[--m_count]);
    list.reserve(4);
  }
  void give(std::vector<double>& list) {
    // Only lists that fit the purpose are kept: below 4 they would have to grow again, above 8
    // they would hold memory for nothing. A list that is not taken frees its storage with its
    // vertex.
    if (list.capacity() >= 4 && list.capacity() <= 8 && m_count < kKept) {
      list.clear();
      list.swap(m_lists[m_count++]);
    }
  }
  void release() {
    // Swapping with a temporary gives the heap block back; clear() alone would keep the capacity.
    for (std::size_t i = 0; i < m_count; ++i) std::vector<double>().swap(m_lists[i]);
    m_count = 0;
  }
  std::size_t count() const { return m_count; }

 private:
  std::vector<double> m_lists[kKept];
  std::size_t m_count = 0;
};

SparePositions sparePositions;

static_assert(alignof(SDGVertex) <= 8 && alignof(SDGNonVertexCell) <= 8,
              "the block pools lay cells out at multiples of 8 bytes");

}  // namespace

void say(const char* text) { reportWarning(text); }

void say(const char* text, const char* placeKind, std::int64_t id) {
  reportWarning(text, placeKind, id);
}

const char* cellKindName(int dimension) {
  static const char* const names[] = {"vertex", "edge", "triangle", "tetrahedron"};
  return dimension >= 0 && dimension <= 3 ? names[dimension] : "cell";
}

void releaseSparePositions() { sparePositions.release(); }
std::size_t sparePositionCount() { return sparePositions.count(); }

const CellCounters& cellCounters() { return counters; }
std::int64_t& nextCellId() { return counters.nextCellId; }
// Puts back the live counts and the idsMayRepeat mark along with the id counter, so cells of an
// earlier run must not be torn down after it: their decrements would hit the fresh counts.
void resetCellIdCounter() { counters = CellCounters(); }

// While every id is unique the address decides, without reading the cells of a long list.
std::size_t findCellIn(SDGCell* const* list, std::size_t n, const SDGCell* cell) {
  // The list length n stands for "not found", also for a null cell. When ids may repeat, the
  // search compares ids, so a different object with the same id is a match.
  if (!cell) return n;
  std::size_t i = 0;
  if (!counters.idsMayRepeat) {
    while (i < n && list[i] != cell) ++i;
  } else {
    while (i < n && !sameCell(list[i], cell)) ++i;
  }
  return i;
}

// ---- construction ----

SDGCell::SDGCell(bool front, std::int64_t id, int dimension, bool givenId)
    : id(id), dimension(dimension), isFrontCell(front), createdAsFront(front) {
  ++counters.constructed;
  // Fresh ids count up from above every id given so far: only an id given below them, or one
  // that a loader sets later, can repeat.
  if (!givenId || id < counters.nextCellId) counters.idsMayRepeat = true;
  // With the counter at 10, a given id of 12 moves it to 13. An id of 7 leaves it at 10 and marks
  // ids as possibly repeated.
  if (givenId && id >= counters.nextCellId) counters.nextCellId = id + 1;
}

// Called at the end of a construction that succeeded. m_countedLive records it, so that TearDown
// takes off only what was added here and a cell whose set-up stopped early does not push the
// counts below their true value.
void SDGCell::CountLive() {
  if (isFrontCell) {
    if (dimension >= 0 && dimension <= 3) ++counters.liveFront[dimension];
  } else if (dimension >= 0 && dimension <= 4) {
    ++counters.liveSpacetime[dimension];
  }
  m_countedLive = true;
}

// Changes the counts only. The caller has to turn the cell into a front cell as well, because
// TearDown picks the count to lower by isFrontCell. Dimension 4 has no front count and is left
// alone.
void SDGCell::MoveLiveCountToFront() {
  if (m_countedLive && dimension >= 0 && dimension <= 3) {
    --counters.liveSpacetime[dimension];
    ++counters.liveFront[dimension];
  }
}

SDGNonVertexCell::SDGNonVertexCell(const std::vector<SDGCell*>& facetList, int dimension,
                                   std::int64_t id, const std::vector<SDGCell*>& vertexList,
                                   int inflowFacetIndex, int outflowFacetIndex, bool front)
    : SDGCell(front, id, dimension) {
  this->inflowFacetIndex = inflowFacetIndex;
  this->outflowFacetIndex = outflowFacetIndex;
  Initialize(facetList, dimension, vertexList);
}

void SDGNonVertexCell::Initialize(const std::vector<SDGCell*>& facetList, int k,
                                  const std::vector<SDGCell*>& vertexList) {
  // A k-simplex has k + 1 facets. On an error return the cell has no facets, is not entered in any
  // cofacet list and is not counted as live.
  if (static_cast<int>(facetList.size()) != k + 1) {
    say("Error in creating cell; wrong number of facets");
    return;
  }
  for (const SDGCell* f : facetList) {
    if (!f || f->dimension != k - 1) {
      say("Error in creating cell; facet has wrong dimension");
      return;
    }
  }
  // From here on the order matters: vertex i is the one that does not lie on facet i.
  // GetOppositeFacet and GetOppositeVertex use the shared index and nothing else.
  facets.assign(facetList.begin(), facetList.end());
  if (static_cast<int>(vertexList.size()) == k + 1) {
    // A given list is taken in its order without testing it against the facets, so the caller has
    // to keep the rule of opposite indices.
    vertices.assign(vertexList.begin(), vertexList.end());
  } else if (vertexList.empty()) {
    // The k vertices of facet 0 and the one vertex of facet 1 that is not on facet 0, read in
    // place: a copy of the set would be a list made and freed per cell.
    const SimplexCellList& first = facets[0]->vertices;
    SDGCell* other = nullptr;
    bool hasOther = false;
    for (SDGCell* v : facets[1]->vertices) {
      if (!containsCell(first, v)) {
        other = v;
        hasOther = true;
        break;
      }
    }
    const std::size_t setSize = first.size() + (hasOther ? 1 : 0);
    int placed = 0;
    vertices.assign(k + 1, nullptr);
    // For each facet, takes the first vertex of the set that is not on it. For a triangle with
    // edges bc, ac, ab the set is b, c, a; facet 0 gives a, facet 1 gives b, facet 2 gives c.
    for (int i = 0; i <= k; ++i) {
      for (std::size_t j = 0; j < setSize; ++j) {
        SDGCell* v = j < first.size() ? first[j] : other;
        if (!facets[i]->ContainsVertex(v)) {
          vertices[i] = v;
          ++placed;
          break;
        }
      }
    }
    // Reported but not fatal: the slots without a vertex stay null, and the cell is still linked
    // and counted.
    if (placed < k + 1) say("Error setting up vertex set");
  } else {
    say("Error in creating cell: pregenerated vertex set has wrong number of elements");
  }
  // The link back from each facet. A facet is not destroyed while this list has entries, so a cell
  // keeps its facets alive until its own TearDown.
  for (SDGCell* f : facets) f->cofacets.push_back(static_cast<SDGCell*>(this));
  if (k == 2) newestVertices.assign(1, nullptr);
  CountLive();
}

// The loader sets the id: the id counter is left alone.
SDGVertex::SDGVertex() : SDGCell(false, 0, 0, false) {
  // A vertex is its own only vertex, which lets ContainsVertex and the set-up of edges treat it
  // like other cells.
  vertices.assign(1, this);
  containingFrontCells.reserve(100);
  adjacentFrontVertices.reserve(20);
  CountLive();
}

SDGVertex::SDGVertex(const std::vector<double>& pos, std::int64_t id, bool front)
    : SDGCell(front, id, 0), idKey(static_cast<double>(id)) {
  sparePositions.take(position);
  position.assign(4, 0.0);
  // Brings the position to four numbers: {1, 2} becomes 1, 2, 0, 0, and entries beyond the fourth
  // are dropped.
  for (std::size_t i = 0; i < 4 && i < pos.size(); ++i) position[i] = pos[i];
  vertices.assign(1, this);
  CountLive();
}

SDGVertex::SDGVertex(const double (&pos)[4], std::int64_t id, bool front)
    : SDGCell(front, id, 0), idKey(static_cast<double>(id)) {
  sparePositions.take(position);
  position.assign(pos, pos + 4);
  vertices.assign(1, this);
  CountLive();
}

// Runs before the base destructor, so the position is already gone when a vertex deleted directly
// is torn down there.
SDGVertex::~SDGVertex() { sparePositions.give(position); }

SDGCell::~SDGCell() {
  // A cell that went through Destroy is already unlinked. The rest is for cells deleted directly,
  // which still have to leave the lists of their neighbours.
  if (m_tornDown) return;
  DeletionScope scope;
  TearDown();
}

// ---- topology ----

int SDGCell::FacetIndexOf(const SDGCell* cell) const {
  // Bounded by the list as well as by the dimension, because a cell whose set-up failed has fewer
  // facets than its dimension calls for. A null or unknown cell gives -1.
  const int n = std::min<int>(dimension + 1, static_cast<int>(facets.size()));
  for (int i = 0; i < n; ++i)
    if (sameCell(facets[i], cell)) return i;
  return -1;
}

int SDGCell::VertexIndexOf(const SDGCell* cell) const {
  const int n = std::min<int>(dimension + 1, static_cast<int>(vertices.size()));
  for (int i = 0; i < n; ++i)
    if (sameCell(vertices[i], cell)) return i;
  return -1;
}

// Neither the index nor the type is checked; the caller has to pass an index within the vertex
// list.
SDGVertex* SDGCell::VertexAt(int i) const { return static_cast<SDGVertex*>(vertices[i]); }

SDGCell* SDGCell::GetOppositeFacet(const SDGCell* vertex) const {
  const int i = VertexIndexOf(vertex);
  return (i >= 0 && i < static_cast<int>(facets.size())) ? facets[i] : nullptr;
}

SDGCell* SDGCell::GetOppositeVertex(const SDGCell* facet) const {
  const int i = FacetIndexOf(facet);
  return (i >= 0 && i < static_cast<int>(vertices.size())) ? vertices[i] : nullptr;
}

bool SDGCell::ContainsVertex(const SDGCell* vertex) const { return containsCell(vertices, vertex); }

namespace {

// The cell, then depth first the trees of its subcells (or supercells) in list order, appended to
// out: no list of its own per level.
void appendSubcellTree(const SDGCell* cell, std::vector<SDGCell*>& out) {
  // Listed before its subcells, so a parent comes ahead of its children. A cell that can be
  // reached along two paths appears twice.
  out.push_back(const_cast<SDGCell*>(cell));
  for (const SDGCell* s : cell->subcells) appendSubcellTree(s, out);
}

void appendSupercellTree(const SDGCell* cell, std::vector<SDGCell*>& out) {
  out.push_back(const_cast<SDGCell*>(cell));
  for (const SDGCell* s : cell->supercells) appendSupercellTree(s, out);
}

} // namespace

void SDGCell::GetSubcellTree(std::vector<SDGCell*>& out) const {
  out.clear();
  appendSubcellTree(this, out);
}

void SDGCell::GetSupercellTree(std::vector<SDGCell*>& out) const {
  out.clear();
  appendSupercellTree(this, out);
}

void SDGCell::GetRelatedCells(std::vector<SDGCell*>& out) const {
  // Both trees without the cell itself: the subcells' trees, then the supercells'.
  out.clear();
  for (const SDGCell* s : subcells) appendSubcellTree(s, out);
  for (const SDGCell* s : supercells) appendSupercellTree(s, out);
}

void SDGCell::SetCellFlag(int flag) {
  cellFlag = flag;
  // Passed on to the spacetime cell behind a front cell, so the two do not disagree; a spacetime
  // cell keeps the flag to itself.
  if (isFrontCell && spacetimeCell) spacetimeCell->SetCellFlag(flag);
}

void SDGCell::SetExterior(bool value) {
  exterior = value;
  if (isFrontCell && spacetimeCell) spacetimeCell->SetExterior(value);
}

// ---- release and deletion ----

void SDGCell::Release() {
  if (released) return;
  DeletionScope scope;
  released = true;
  // Copied because the calls below can make a predecessor obsolete and tear it down, and TearDown
  // changes the lists of its neighbours, this one included.
  const InlineCopy<SDGCell*> preds(predecessors);
  for (SDGCell* p : preds)
    if (p && !p->m_tornDown) p->RemoveSpacetimeSuccessor(this);
  // With successors left the cell stays, only marked as released; the removal of the last one then
  // makes it obsolete in RemoveSpacetimeSuccessor.
  if (spacetimeSuccessors.empty()) MakeObsolete();
}

void SDGCell::RemoveSpacetimeSuccessor(SDGCell* cell) {
  DeletionScope scope;
  removeCellFromList(spacetimeSuccessors, cell);
  if (spacetimeSuccessors.empty() && released) MakeObsolete();
}

void SDGCell::MakeObsolete() {
  if (obsolete) return;
  DeletionScope scope;
  ++counters.finalised;
  obsolete = true;
  // A patch may be destroyed inside the loop, so it runs over a copy and checks each entry against
  // the current list before touching it.
  const InlineCopy<SDGPatch*> copy(patches);
  for (SDGPatch* p : copy) {
    // A patch freed earlier in this loop has left the list.
    bool listed = false;
    for (SDGPatch* q : patches) listed = listed || q == p;
    if (!listed || p->IsTornDown()) continue;
    // Taken off once per cell: TearDown lowers this count only for cells that are not yet
    // obsolete.
    --p->activeCellCount;
    if (!p->rejected && p->cells.empty()) SDGPatch::Destroy(p);
  }
  // A cell that still has cofacets waits; RemoveCofacet destroys it when the last of them leaves.
  if (cofacets.empty() && !m_tornDown) {
    deletionContext = nullptr;
    Destroy(this);
  }
}

void SDGCell::RemoveCofacet(SDGCell* cell, SDGPatch* context) {
  DeletionScope scope;
  if (!removeCellFromList(cofacets, cell))
    say("Attempt to remove invalid cofacet", cellKindName(dimension), id);
  // Front cells do not go with their last cofacet; their deletion has to be asked for elsewhere.
  if (isFrontCell) return;
  if (obsolete && cofacets.empty() && !m_tornDown) {
    // The patch being worked on still lists this cell, so the cell is left to that patch and not
    // destroyed from under it.
    if (context && containsCell(context->cells, this)) return;
    // Handed on to this cell's facets in TearDown, so the same patch is respected all the way down
    // the chain.
    deletionContext = context;
    Destroy(this);
  }
}

void SDGCell::Destroy(SDGCell* cell) {
  if (!cell || cell->m_tornDown) return;
  DeletionScope scope;
  // Unlinking comes first and freeing later, so callers further up that still hold the pointer can
  // read m_tornDown. A second call for the same cell returns at the top.
  cell->TearDown();
  deferDelete(cell);
}

void SDGCell::TearDown() {
  if (m_tornDown) return;
  // Set before anything else: the calls below can lead back to this cell, and the flag stops a
  // second pass.
  m_tornDown = true;
  ++counters.destroyed;
  if (m_countedLive) {
    if (isFrontCell) {
      if (dimension >= 0 && dimension <= 3) --counters.liveFront[dimension];
    } else if (dimension >= 0 && dimension <= 4) {
      --counters.liveSpacetime[dimension];
      ++counters.deletedSpacetime[dimension];
    }
  }
  if (!cofacets.empty()) say("Attempting to delete a cell that has cofacets");
  // The lists read below, and the facets and predecessors that lose this cell: their loads start
  // together instead of one after another.
  prefetchList(facets);
  prefetchList(patches);
  prefetchList(patchLocations);
  prefetchList(predecessors);
  prefetchList(successors);
  for (const SDGCell* f : facets) prefetchCell(f);
  for (const SDGCell* p : predecessors) prefetchCell(p);
  // The loops here run over copies, since unlinking a neighbour can change the list being read.
  for (SDGCell* s : InlineCopy<SDGCell*>(supercells)) {
    if (!removeCellFromList(s->subcells, this)) say("Attempt to remove invalid supercell");
  }
  for (SDGCell* f : InlineCopy<SDGCell*>(facets))
    if (!f->m_tornDown) f->RemoveCofacet(this, deletionContext);
  const InlineCopy<SDGPatch*> copy(patches);
  for (SDGPatch* p : copy) {
    if (p->IsTornDown()) continue;
    if (!obsolete) --p->activeCellCount;
    // Needs this cell's location in the patch, so patchLocations may be cleared only after this
    // loop.
    p->ForgetCell(this, patchLocationOf(p));
    // The last cell of a patch takes the patch with it, unless the patch was rejected.
    if (!p->rejected && p->cells.empty()) SDGPatch::Destroy(p);
  }
  for (SDGCell* p : InlineCopy<SDGCell*>(predecessors))
    if (p && !p->m_tornDown) p->RemoveSuccessor(this);
  for (SDGCell* s : InlineCopy<SDGCell*>(successors)) {
    if (s->m_tornDown) continue;
    if (!removeCellFromList(s->predecessors, this)) say("Attempt to remove invalid predecessor");
  }
  patchLocations.clear();
  patches.clear();
  // The spacetime cell itself stays; it just no longer counts as the current one behind a front
  // cell.
  if (spacetimeCell) spacetimeCell->isCurrentSpacetimeCell = false;
  auxiliaryData.reset();
}

// ---- front vertex lists ----

void SDGVertex::AddContainingFrontCell(SDGCell* cell) {
  if (containsCell(containingFrontCells, cell)) {
    say("Attempt to add containing front cell that's already there");
    return;
  }
  containingFrontCells.push_back(cell);
  // Only edges bring a neighbour: the end that is not this vertex. One entry per edge keeps this
  // list in step with the edges in containingFrontCells.
  if (cell->dimension == 1) {
    for (SDGCell* v : cell->vertices)
      if (v && v->id != id) adjacentFrontVertices.push_back(static_cast<SDGVertex*>(v));
  }
  UpdateBoundaryDescriptor();
}

void SDGVertex::RemoveContainingFrontCell(SDGCell* cell) {
  if (!removeCellFromList(containingFrontCells, cell)) {
    UpdateBoundaryDescriptor();
    say("Attempt to remove containing front cell that isn't there");
    return;
  }
  if (cell->dimension != 1) return;
  // Works because an edge's facets are its two vertices: for facets a, b the vertex list is b, a.
  // Asking with a finds index 1, and facet 1 is b, the other end.
  SDGCell* other = cell->GetOppositeFacet(this);
  if (!other || other->dimension != 0) {
    say("Attempt to convert a non-vertex to a VertexH");
    other = nullptr;
  }
  for (std::size_t i = 0; i < adjacentFrontVertices.size(); ++i) {
    if (other && adjacentFrontVertices[i]->id == other->id) {
      // The last entry fills the gap, which avoids shifting the list but changes its order.
      adjacentFrontVertices[i] = adjacentFrontVertices.back();
      adjacentFrontVertices.pop_back();
      return;
    }
  }
  say("Attempt to remove adjacent front vertex that isn't there");
}

void SDGVertex::UpdateBoundaryDescriptor() {
  chosenBoundaryDescriptor = nullptr;
  int best = 2147483647;
  for (const SDGCell* c : containingFrontCells) {
    const BoundaryDescriptor* d = c->boundaryDescriptor;
    if (!d) continue;
    // Another cell on the boundary already chosen cannot change the result, so its priority is not
    // asked for.
    if (chosenBoundaryDescriptor && d->boundaryId == chosenBoundaryDescriptor->boundaryId) continue;
    const int priority = d->Priority();
    // The lowest number wins and a tie keeps the earlier cell: of priorities 5, 2, 2 the first 2
    // is chosen. With no descriptor on any containing cell the choice stays null.
    if (priority < best) {
      best = priority;
      chosenBoundaryDescriptor = d;
    }
  }
}

// ---- records ----

void SDGCell::WriteCreated(std::ostream& out) const {
  // The leading 1 marks a created cell, where WriteDeleted puts a 2. An edge 7 with flag 0 between
  // vertices 3 and 4 reads "1 1 7 0 3 4"; a vertex lists its coordinates instead, and a missing
  // vertex is written as -1.
  out << 1 << ' ' << dimension << ' ' << id << ' ' << cellFlag;
  if (dimension == 0) {
    for (double x : static_cast<const SDGVertex*>(this)->position) out << ' ' << x;
  } else {
    for (const SDGCell* v : vertices) out << ' ' << (v ? v->id : -1);
  }
  out << '\n';
}

void SDGCell::WriteDeleted(std::ostream& out) const { out << 2 << ' ' << id << '\n'; }

void CellPatchLocation::Print(std::ostream& out) const {
  // Four digits, each followed by a space and without a line end, so the caller can go on writing
  // on the same line: inflow and interior alone give "0 1 1 0 ".
  out << (upwindElement ? 1 : 0) << ' ' << (inflow ? 1 : 0) << ' ' << (interiorElement ? 1 : 0)
      << ' ' << (outflow ? 1 : 0) << ' ';
}

void PhyPatchData::Print(std::ostream& out) { out << "_TESTOUTPUT_" << '\n'; }

}  // namespace newMesh
}  // namespace qb
