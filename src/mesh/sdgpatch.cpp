#include "mesh/sdgpatch.h"

#include <algorithm>
#include <ctime>
#include <ostream>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/processstate.h"
#include "mesh/deferreddeletion.h"
#include "mesh/shortlists.h"
#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"

namespace qb {
namespace newMesh {

namespace {

std::int64_t nextPatch = 0;
long long flagCount = 0;

void resetPatchCounters() { resetPatchIdCounter(); }
const StateResetRegistrar patchCountersReset("mesh patch counters", StateScope::PerRun,
                                             &resetPatchCounters);

// The spare lists of one kind, last given first taken. Fixed room: keeping a list allocates
// nothing. Lists longer than kLargestKept entries (a patch far larger than a tent) are not kept.
template <class T>
class SpareBin {
 public:
  static constexpr std::size_t kKept = 16;
  static constexpr std::size_t kLargestKept = 4096;

  // The list of least room that holds n, else the one of most room: stars differ in size, and a
  // list too short for its tent would be grown, a heap block per tent.
  void take(std::vector<T>& list, std::size_t n) {
    if (list.capacity() == 0 && m_count > 0) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < m_count; ++i) {
        const std::size_t c = m_lists[i].capacity(), b = m_lists[best].capacity();
        if (b >= n ? (c >= n && c < b) : c > b) best = i;
      }
      list.swap(m_lists[best]);
      m_lists[best].swap(m_lists[--m_count]);
      list.clear();
    }
    list.reserve(n);
  }
  void give(std::vector<T>& list) {
    if (list.capacity() > 0 && list.capacity() <= kLargestKept && m_count < kKept) {
      list.swap(m_lists[m_count++]);
      list.clear();
    }
    std::vector<T>().swap(list);
  }
  void release() {
    for (std::size_t i = 0; i < m_count; ++i) std::vector<T>().swap(m_lists[i]);
    m_count = 0;
  }
  std::size_t count() const { return m_count; }

 private:
  std::vector<T> m_lists[kKept];
  std::size_t m_count = 0;
};

constexpr std::size_t kSpareKinds = static_cast<std::size_t>(SpareListKind::Count);
SpareBin<SDGCell*> spareCellLists[kSpareKinds];
SpareBin<std::int64_t> spareIdLists[kSpareKinds];

std::size_t kindIndex(SpareListKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

void takeSpareList(SpareListKind kind, std::vector<SDGCell*>& list, std::size_t n) {
  spareCellLists[kindIndex(kind)].take(list, n);
}

void takeSpareList(SpareListKind kind, std::vector<std::int64_t>& list, std::size_t n) {
  spareIdLists[kindIndex(kind)].take(list, n);
}

void giveSpareList(SpareListKind kind, std::vector<SDGCell*>& list) {
  spareCellLists[kindIndex(kind)].give(list);
}

void giveSpareList(SpareListKind kind, std::vector<std::int64_t>& list) {
  spareIdLists[kindIndex(kind)].give(list);
}

void releaseSpareLists() {
  for (auto& bin : spareCellLists) bin.release();
  for (auto& bin : spareIdLists) bin.release();
}

std::size_t spareListCount() {
  std::size_t n = 0;
  for (const auto& bin : spareCellLists) n += bin.count();
  for (const auto& bin : spareIdLists) n += bin.count();
  return n;
}

std::int64_t& nextPatchId() { return nextPatch; }
long long patchFlagCount() { return flagCount; }

void resetPatchIdCounter() {
  nextPatch = 0;
  flagCount = 0;
}

PatchFlag::PatchFlag(int value) : value(value) { ++flagCount; }

SDGPatch::SDGPatch(int flagValue) : flag(std::make_unique<PatchFlag>(flagValue)) {}

bool SDGPatch::GetPitchedVertices(SDGVertex*&, SDGVertex*&) { return false; }
void SDGPatch::Reject(SDGMesh*) {}
void SDGPatch::Accept(SDGMesh*, std::ostream&, bool, bool, PhysicsLink*) {}
void SDGPatch::AcceptQuiet(SDGMesh*, PhysicsLink*) {}
void SDGPatch::Cleanup(SDGMesh* mesh) { SDGPatch::Reject(mesh); }

SDGPatch::~SDGPatch() {
  if (m_tornDown) return;
  DeletionScope scope;
  TearDown();
}

void SDGPatch::Destroy(SDGPatch* patch) {
  if (!patch || patch->m_tornDown) return;
  DeletionScope scope;
  patch->TearDown();
  deferDelete(patch);
}

void SDGPatch::TearDown() {
  m_tornDown = true;
  physicsData.reset();
  if (flag) giveSpareList(SpareListKind::FlagIds, flag->list);
  flag.reset();
  const std::vector<SDGCell*> copy = cells;
  for (int d = 4; d >= 0; --d) {
    for (SDGCell* c : copy) {
      // A cell freed by an earlier step of this walk is torn down; it stays listed here, since a
      // torn-down patch's lists are left alone by its departing cells.
      if (c->dimension != d || c->IsTornDown()) continue;
      c->RemoveContainingPatch(this);
    }
  }
  // The lists' storage serves the next tents.
  giveSpareList(SpareListKind::Cells, cells);
  giveSpareList(SpareListKind::Ids, m_ids);
  giveSpareList(SpareListKind::Interior, interiorCells);
  giveSpareList(SpareListKind::InflowOnly, inflowOnlyCells);
  giveSpareList(SpareListKind::InflowOutflow, inflowOutflowCells);
  giveSpareList(SpareListKind::Star, firstBuilderList);
  giveSpareList(SpareListKind::Link, secondBuilderList);
}

void SDGPatch::AddCell(SDGCell* cell, std::unique_ptr<CellPatchLocation> location,
                       bool suppressBackLink) {
  if (!cell || !location || Holds(cell)) return;
  FileCell(cell, *location, suppressBackLink);
}

void SDGPatch::AddCell(SDGCell* cell, const CellPatchLocation& location, bool suppressBackLink) {
  if (!cell || Holds(cell)) return;
  FileCell(cell, location, suppressBackLink);
}

void SDGPatch::FileCell(SDGCell* cell, CellPatchLocation location, bool suppressBackLink) {
  location.cellIndexHint = static_cast<std::uint32_t>(cells.size());
  cells.push_back(cell);
  if (location.interiorElement) interiorCells.push_back(cell);
  if (location.inflow) {
    if (location.outflow)
      inflowOutflowCells.push_back(cell);
    else
      inflowOnlyCells.push_back(cell);
  }
  if (!cell->obsolete) ++activeCellCount;
  if (m_indexed) m_ids.insert(std::upper_bound(m_ids.begin(), m_ids.end(), cell->id), cell->id);
  if (!suppressBackLink) {
    cell->patches.push_back(static_cast<SDGPatch*>(this));
    cell->patchLocations.push_back(location);
  }
}

void SDGPatch::ForgetCell(const SDGCell* cell, const CellPatchLocation* location) {
  std::size_t i = location ? location->cellIndexHint : cells.size();
  if (i >= cells.size() || cells[i] != cell) i = findCell(cells, cell);
  if (i < cells.size()) {
    // The cell moved into the gap keeps its old hint: mending it would read that cell, usually far
    // away in memory, where a wrong hint costs only a scan of this list, which lies together.
    cells[i] = cells.back();
    cells.pop_back();
  }
  // Locations never change after filing, so the flags tell which lists can hold the cell.
  if (!location || location->interiorElement) removeCellFromList(interiorCells, cell);
  if (!location || (location->inflow && !location->outflow))
    removeCellFromList(inflowOnlyCells, cell);
  if (!location || (location->inflow && location->outflow))
    removeCellFromList(inflowOutflowCells, cell);
}

bool SDGPatch::Holds(const SDGCell* cell) const {
  // A tent of a few hundred cells must not scan its cell list once per cell added: a cell whose id
  // was never added is not held, and a linked cell lists the patch in its own short list. The ids
  // come first: they are at hand, while the cell's list is usually far away in memory. Ids of
  // cells freed since stay in the sorted list, so a hit there is confirmed on the cell list.
  if (m_indexed && !std::binary_search(m_ids.begin(), m_ids.end(), cell->id)) return false;
  for (const SDGPatch* p : cell->patches)
    if (p == this) return true;
  return containsCell(cells, cell);
}

void SDGPatch::DropCellIndex() {
  m_indexed = false;
  giveSpareList(SpareListKind::Ids, m_ids);
}

void SDGPatch::DiscardCells(std::vector<std::int64_t> keepIds) {
  DeletionScope scope;
  rejected = true;
  std::vector<SDGCell*> byDimension[5];
  for (SDGCell* c : cells) {
    if (c->dimension < 0 || c->dimension > 4) continue;
    if (std::find(keepIds.begin(), keepIds.end(), c->id) != keepIds.end()) continue;
    if (c->isCurrentSpacetimeCell) continue;
    if (c->GetPatchLocation(this)->upwindElement) continue;
    byDimension[c->dimension].push_back(c);
  }
  for (auto& list : byDimension)
    for (SDGCell* c : list)
      if (!c->IsTornDown()) c->MakeObsolete();
  Destroy(this);
}

namespace {

std::int64_t idOf(const SDGCell* c) { return c ? c->id : -1; }
std::int64_t idOf(const SDGPatch* p) { return p ? p->id : -1; }

void writeFlags(std::ostream& out, const CellPatchLocation& loc) {
  writeBinary(out, static_cast<std::uint8_t>(loc.upwindElement));
  writeBinary(out, static_cast<std::uint8_t>(loc.inflow));
  writeBinary(out, static_cast<std::uint8_t>(loc.interiorElement));
  writeBinary(out, static_cast<std::uint8_t>(loc.outflow));
}

void writeLinks(std::ostream& out, const SDGCell* c) {
  writeBinary(out, static_cast<std::int64_t>(c->id));
  writeBinary(out, idOf(c->creatingPatch));
  writeBinary(out, static_cast<std::int32_t>(c->predecessors.size()));
  for (const SDGCell* p : c->predecessors) writeBinary(out, idOf(p));
}

void writeLinksText(std::ostream& out, const SDGCell* c) {
  out << c->id << ' ' << idOf(c->creatingPatch) << ' ' << c->predecessors.size() << ' ';
  for (const SDGCell* p : c->predecessors) out << idOf(p) << ' ';
}

}  // namespace

void SDGPatch::WriteBinary(PhysicsLink* link, std::ostream& out) {
  writeBinary(out, static_cast<std::int64_t>(id));
  writeBinary(out, static_cast<std::int32_t>(cells.size()));
  for (int d = 0; d <= 4; ++d) {
    for (SDGCell* c : cells) {
      if (c->dimension != d) continue;
      writeFlags(out, *c->GetPatchLocation(this));
      writeLinks(out, c);
      if (d == 0) {
        const SDGVertex* v = static_cast<const SDGVertex*>(c);
        writeBinary(out, static_cast<std::int32_t>(0));
        writeBinary(out, static_cast<std::int32_t>(4));
        for (int i = 0; i < 4; ++i) writeBinary(out, v->position[i]);
      } else {
        writeBinary(out, static_cast<std::int32_t>(d));
        for (int i = 0; i <= d; ++i) writeBinary(out, idOf(c->facets[i]));
      }
      writeBinary(out, static_cast<std::uint8_t>(c->exterior));
    }
  }
  link->WritePatch(this, out, true);
}

void SDGPatch::WriteText(PhysicsLink* link, std::ostream& out) {
  out << "PATCH " << id << " START" << '\n';
  out << cells.size() << '\n';
  for (int d = 0; d <= 4; ++d) {
    for (SDGCell* c : cells) {
      if (c->dimension != d) continue;
      c->GetPatchLocation(this)->Print(out);
      if (d == 0) {
        writeLinksText(out, c);
        out << "0 ";
        for (double x : static_cast<const SDGVertex*>(c)->position) out << x << ' ';
      } else {
        out << ' ';
        writeLinksText(out, c);
        out << d << ' ';
        for (int i = 0; i <= d; ++i) out << idOf(c->facets[i]) << ' ';
      }
      out << (c->exterior ? 1 : 0) << ' ' << '\n';
    }
  }
  out << static_cast<long long>(std::time(nullptr)) << '\n';
  link->WritePatch(this, out, false);
  out << "PATCH " << id << " END" << '\n';
}

// ---- initial patch ----

SDGPatchInitial::SDGPatchInitial(SDGCell* cell) : SDGPatch(8) {
  id = nextPatch++;
  SDGCell* outflowCell = (cell && cell->isFrontCell) ? cell->spacetimeCell : cell;
  if (!outflowCell) return;
  AddCell(outflowCell, CellPatchLocation(false, false, false, true));
  const InlineCopy<SDGCell*> preds(outflowCell->predecessors);
  for (SDGCell* p : preds) AddCell(p, CellPatchLocation(false, false, true, false));
}

void SDGPatchInitial::Reject(SDGMesh*) {
  say("Attempt to reject/cleanup initial patch", "patch", id);
}

void SDGPatchInitial::Accept(SDGMesh*, std::ostream&, bool, bool, PhysicsLink*) {
  say("Attempt to reject/cleanup initial patch", "patch", id);
}

void SDGPatchInitial::Cleanup(SDGMesh* mesh) { SDGPatchInitial::Reject(mesh); }

}  // namespace newMesh
}  // namespace qb
