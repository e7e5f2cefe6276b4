/*
 * Recycles the heap storage of integration cells and of the objects around them, so that a new
 * patch reuses what an earlier one released. Each kind of storage has its own bounded list used
 * from the back: parking moves an item in and leaves the source empty, and lending moves one out
 * to a target that has none. Where shape matters, items carry a layout number, and a request
 * either insists on that layout or merely prefers it. Some items are reset when parked and others
 * only when lent, so a taker must know which old values it still has to overwrite. No call takes a
 * lock, so calls on the one shared pool must not overlap between threads.
 */
#include "physics/core/intcellstoragepool.h"

#include <utility>

#include "common/processstate.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysics.h"

namespace qb {

namespace {

// A run's pool holds what its largest patches released; the bound only guards against a run
// that releases far more than it takes.
constexpr std::size_t kMaxParked = 4096;

IntCellStoragePool gPool;

// Destroyed before gPool (made after it): cells freed after that free their properties.
bool gPoolAlive = false;
// Objects at namespace scope in one source file are destroyed in reverse order of construction, so
// this guard must stay below gPool. The parkGone functions at the end test the flag before they
// touch the pool.
const KeptStorageLife kPoolLife(gPoolAlive);

// Clearing empties the lists but leaves the enabled setting alone, so a pool switched off stays
// off across a run reset.
void resetPool() { gPool.clear(); }

const StateResetRegistrar kPoolReset("integration-cell storage pool", StateScope::PerRun,
                                     &resetPool);

// Resizes list to n: surplus entries wait in spares (up to the bound), new ones come from spares
// before they are made; a disabled pool resizes plainly.
template <class T>
void resizeWithSpares(std::vector<T>& list, std::size_t n, std::vector<T>& spares, bool enabled) {
  if (!enabled) {
    list.resize(n);
    return;
  }
  // Surplus entries leave from the back and return in their old order: cutting six entries to four
  // stores the sixth, then the fifth, and growing back to six takes the fifth first, then the
  // sixth. With full spares, the pop simply destroys the entry.
  while (list.size() > n) {
    if (spares.size() < kMaxParked) spares.push_back(std::move(list.back()));
    list.pop_back();
  }
  if (list.size() < n) list.reserve(n);
  while (list.size() < n) {
    if (!spares.empty()) {
      list.push_back(std::move(spares.back()));
      spares.pop_back();
    } else {
      list.emplace_back();
    }
  }
}

// The cell's kind, whether it integrates an interior and its number of facet links: cells of one
// layout build lists of one shape.
int layoutOf(const PhyIntCellBASE& cell) {
  // The facet count fills the low 1024 values and the kind with the interior bit lies above them.
  // For a kind of value 3 with an interior and 4 links this gives (3 * 2 + 1) * 1024 + 4 = 7172,
  // and without the interior 6148. The remainder keeps a large count from spilling into the kind.
  return (static_cast<int>(cell.cellT.ct) * 2 + (cell.InteriorInt ? 1 : 0)) * 1024 +
         static_cast<int>(cell.facetsBase.size() % 1024);
}

template <class List, class T>
void parkItem(List& list, int layout, T&& item) {
  // A full list returns before anything is moved, so the item is still with the caller. That is
  // why callers holding a reference empty their own variable after this call.
  if (list.size() >= kMaxParked) return;
  list.push_back({layout, std::forward<T>(item)});
}

// The parked item of the layout parked last, else the item parked last; false when none is
// parked.
template <class List, class T>
bool takeItem(List& list, int layout, T& out) {
  if (list.empty()) return false;
  // The last entry is the fallback, so a non-empty list answers every request, possibly with
  // another layout. Only takers that resize or reset what they get can use this variant.
  std::size_t at = list.size() - 1;
  for (std::size_t i = list.size(); i-- > 0;)
    if (list[i].layout == layout) {
      at = i;
      break;
    }
  out = std::move(list[at].item);
  // The last entry fills the gap, which avoids shifting the rest. With layouts 5, 7, 5, 9 and a
  // request for 5, the scan from the back picks the third entry, 9 moves into its place, and 5, 7,
  // 9 remain.
  list[at] = std::move(list.back());
  list.pop_back();
  return true;
}

// The parked item of exactly that layout (the one parked last); false when none is parked.
template <class List, class T>
bool takeItemOfLayout(List& list, int layout, T& out) {
  // The same backward scan as in takeItem, but without a fallback: if no layout matches, out and
  // the list stay untouched and the caller builds its own storage.
  for (std::size_t i = list.size(); i-- > 0;)
    if (list[i].layout == layout) {
      out = std::move(list[i].item);
      list[i] = std::move(list.back());
      list.pop_back();
      return true;
    }
  return false;
}

// to takes from's storage by reference; from is left empty.
template <class Array>
void moveArray(Array& to, Array& from) {
  // Referencing shares the memory block and the free then drops the source's share, so no entry is
  // copied. Plain assignment of Blitz arrays would copy values between blocks of matching shape
  // instead.
  to.reference(from);
  from.free();
}

template <class List>
void moveArrays(List& to, List& from) {
  // After the swap, from holds whatever to had before, and the clear drops it. The outer list
  // changes hands with its capacity, and the arrays inside are never assigned one by one.
  to.swap(from);
  from.clear();
}

// Parks an array's storage by reference; arr is left empty. A full list or an empty array
// parks nothing.
template <class Array>
void parkArray(std::vector<Array>& list, Array& arr) {
  if (arr.size() != 0 && list.size() < kMaxParked) {
    // An empty array is appended first and then made to refer to the block, because the list must
    // never receive entries by assignment. The free below ends arr's share, which also releases
    // the block when nothing was parked.
    list.emplace_back();
    list.back().reference(arr);
  }
  arr.free();
}

// out := the parked array of n entries parked last; false when none has n entries.
template <class Array>
bool takeArray(std::vector<Array>& list, int n, Array& out) {
  for (std::size_t i = list.size(); i-- > 0;) {
    // Only an exact entry count will do, since resizing a lent array would allocate again and
    // defeat the reuse.
    if (static_cast<int>(list[i].size()) != n) continue;
    out.reference(list[i]);
    // Re-pointing this slot at the last array drops the list's share of the lent block, leaving it
    // to out. The pop then removes the duplicate reference at the end.
    if (i + 1 != list.size()) list[i].reference(list.back());
    list.pop_back();
    return true;
  }
  return false;
}

// Everything of a parked cell that its storage parks left behind is set as in a new cell; the
// lists keep their capacity.
void resetToNewCell(PhyIntCellBASE& cell) {
  // This list has to follow the fields of the cell record: a field added there and not reset here
  // would carry its value from one patch into the next. The storage handled by the park calls is
  // absent because it has already been moved out or freed.
  cell.geomCellBase = newMesh::CellH();
  cell.desc.flags.clear();
  cell.desc.b_set = false;
  cell.interiorIntBase = IntCellBase();
  cell.InteriorInt = false;
  cell.facetsBase.clear();
  cell.descFacet.clear();
  cell.numFacetIntBase = 0;
  cell.numFacetInActivePatch = 0;
  cell.have_linear = false;
  cell.have_nonlinear = false;
  cell.computed = false;
  cell.cellT = PhyCellType(noneCellT, false);
  for (PhyAlphaBeta* record : {&cell.intOrder, &cell.intNumQuads}) {
    record->alphaB.clear();
    record->beta.clear();
    record->isSet = false;
  }
  cell.intNumQuadsTotal = 0;
  cell.avePfCs.clear();
  cell.validAve2Star = false;
  // These two flags start as true, unlike the other flags here, so a blanket reset to false would
  // not give the state of a new cell.
  cell.validRiemann2Star = true;
  cell.simpleRiemann = true;
  cell.bndryT = noneBndryT;
  cell.reflectionVals.free();
  cell.computeStiffness = false;
  cell.fdTerms.reset();
  cell.numSdxTerms = 0;
  cell.numSdtTerms = 0;
  // The patch and timer pointers belong to the cell's previous use and must not outlive it in a
  // reused record.
  cell.phyPatch = nullptr;
  cell.intTimer = nullptr;
  cell.statKind = 0;
}

}  // namespace

void IntCellStoragePool::parkCell(std::unique_ptr<PhyIntCellBASE> cell) {
  if (cell == nullptr) return;
  // The layout is computed from the cell's kind, interior flag and facet links, both here and in
  // parkLocalSystem. Those fields must therefore still be intact, which is why the record is reset
  // only when takeCell hands it out.
  park(*cell);
  parkCellPoint(*cell);
  parkLocalSystem(*cell);
  parkWeights(cell->intWeights);
  parkFlags(cell->intFlags);
  // Resizing to zero hands every facet descriptor to the spares one by one, with its flag storage.
  // The cell's own descriptor keeps its flags because the record itself is stored.
  resizeDescriptors(cell->descFacet, 0);
  // If the pool is disabled or full, the record stays in the parameter and is freed on return.
  if (enabled_ && cells_.size() < kMaxParked) cells_.push_back(std::move(cell));
}

std::unique_ptr<PhyIntCellBASE> IntCellStoragePool::takeCell() {
  // The two results differ in one respect: a new cell brings its own point, while a recycled one
  // has a null cellCrds because parkCell moved that point out. lendCellPoint can supply it.
  if (!enabled_ || cells_.empty()) return std::make_unique<PhyIntCellBASE>();
  std::unique_ptr<PhyIntCellBASE> cell = std::move(cells_.back());
  cells_.pop_back();
  resetToNewCell(*cell);
  return cell;
}

void IntCellStoragePool::parkHandles(std::vector<PhyIntCellH>& handles) {
  if (enabled_ && handles.capacity() != 0 && handleLists_.size() < kMaxParked)
    handleLists_.push_back(std::move(handles));
  // Swapping with a temporary removes the capacity too, which clear() would keep. lendHandles
  // recognises a list in need by its zero capacity, so a leftover block would stop it from being
  // served.
  std::vector<PhyIntCellH>().swap(handles);
}

void IntCellStoragePool::lendHandles(std::vector<PhyIntCellH>& handles) {
  if (!enabled_ || handles.capacity() != 0 || handleLists_.empty()) return;
  handles.swap(handleLists_.back());
  handleLists_.pop_back();
  // Old handles stay in a parked list until it is lent and are dropped here. The capacity, which
  // is the reason for lending, survives the clear.
  handles.clear();
}

void IntCellStoragePool::parkCellList(std::vector<std::unique_ptr<PhyIntCellBASE>>& cells) {
  // Emptied before parking, unlike a handle list, because the entries own their cells: any cell
  // still in the list would otherwise be kept alive inside the pool.
  cells.clear();
  if (enabled_ && cells.capacity() != 0 && cellLists_.size() < kMaxParked)
    cellLists_.push_back(std::move(cells));
  std::vector<std::unique_ptr<PhyIntCellBASE>>().swap(cells);
}

void IntCellStoragePool::lendCellList(std::vector<std::unique_ptr<PhyIntCellBASE>>& cells) {
  if (!enabled_ || cells.capacity() != 0 || cellLists_.empty()) return;
  cells.swap(cellLists_.back());
  cellLists_.pop_back();
}

void IntCellStoragePool::parkWeights(VECTOR& weights) {
  if (!enabled_) {
    weights.free();
    return;
  }
  parkArray(weights_, weights);
}

void IntCellStoragePool::parkFlags(blitz::Array<int, 1>& flags) {
  if (!enabled_) {
    flags.free();
    return;
  }
  parkArray(flags_, flags);
}

bool IntCellStoragePool::lendWeights(VECTOR& weights, int n) {
  // A target that already has entries is refused, so live weights are never replaced. On false the
  // array is untouched and the caller must allocate it.
  if (!enabled_ || weights.size() != 0 || n <= 0) return false;
  return takeArray(weights_, n, weights);
}

bool IntCellStoragePool::lendFlags(blitz::Array<int, 1>& flags, int n) {
  if (!enabled_ || flags.size() != 0 || n <= 0) return false;
  return takeArray(flags_, n, flags);
}

void IntCellStoragePool::parkDescriptors(PhyIntCellBASE& cell) {
  std::vector<int>& flags = cell.desc.flags;
  // Flags are judged by capacity, since an empty list with storage is worth keeping. Facet
  // descriptors below are judged by their entries, because each of them carries flag storage of
  // its own.
  if (enabled_ && flags.capacity() != 0 && descriptorFlags_.size() < kMaxParked)
    descriptorFlags_.push_back(std::move(flags));
  std::vector<int>().swap(flags);
  if (enabled_ && !cell.descFacet.empty() && descriptorLists_.size() < kMaxParked)
    descriptorLists_.push_back(std::move(cell.descFacet));
  std::vector<GPDescriptor>().swap(cell.descFacet);
}

void IntCellStoragePool::lendDescriptors(PhyIntCellBASE& cell) {
  if (!enabled_) return;
  // The two halves are independent: a cell may receive flags, facet descriptors, both or neither.
  // A lent facet list has the length its previous owner gave it, not necessarily the one this cell
  // needs.
  if (cell.desc.flags.capacity() == 0 && !descriptorFlags_.empty()) {
    cell.desc.flags.swap(descriptorFlags_.back());
    descriptorFlags_.pop_back();
  }
  if (cell.descFacet.empty() && !descriptorLists_.empty()) {
    cell.descFacet.swap(descriptorLists_.back());
    descriptorLists_.pop_back();
  }
}

void IntCellStoragePool::parkLocalSystem(PhyIntCellBASE& cell) {
  // A system without any blocks is not parked. It would take up a place and could later be lent
  // instead of a set with usable storage.
  const bool empty = cell.stiffII.size() == 0 && cell.stiffIF.empty() && cell.stiffFI.empty() &&
                     cell.stiffFF.empty() && cell.resI.size() == 0 && cell.resF.empty();
  if (!enabled_ || empty || localSystems_.size() >= kMaxParked) {
    cell.stiffII.free();
    std::vector<blitz::Array<double, 2>>().swap(cell.stiffIF);
    std::vector<blitz::Array<double, 2>>().swap(cell.stiffFI);
    std::vector<std::vector<blitz::Array<double, 2>>>().swap(cell.stiffFF);
    cell.resI.free();
    std::vector<VECTOR>().swap(cell.resF);
    return;
  }
  // Shells are LocalSystem objects whose blocks have already been given away. Reusing one saves an
  // allocation, and because it is empty, the swaps below leave empty lists in the cell.
  std::unique_ptr<LocalSystem> set;
  if (localSystemShells_.empty()) {
    set = std::make_unique<LocalSystem>();
  } else {
    set = std::move(localSystemShells_.back());
    localSystemShells_.pop_back();
  }
  // The layout is recorded now, while the cell still has the fields it is computed from; the set
  // keeps no link to the cell.
  set->layout = layoutOf(cell);
  moveArray(set->stiffII, cell.stiffII);
  moveArrays(set->stiffIF, cell.stiffIF);
  moveArrays(set->stiffFI, cell.stiffFI);
  moveArrays(set->stiffFF, cell.stiffFF);
  moveArray(set->resI, cell.resI);
  moveArrays(set->resF, cell.resF);
  localSystems_.push_back(std::move(set));
}

void IntCellStoragePool::lendLocalSystem(PhyIntCellBASE& cell, bool withStiffness) {
  if (!enabled_ || localSystems_.empty()) return;
  // One remaining block is enough to refuse. Lending into a partly filled system would mix blocks
  // of two sizings.
  if (cell.stiffII.size() != 0 || !cell.stiffIF.empty() || !cell.stiffFI.empty() ||
      !cell.stiffFF.empty() || cell.resI.size() != 0 || !cell.resF.empty())
    return;
  const int layout = layoutOf(cell);
  // Starts from the last set, so a set of another layout is lent when none matches. This works
  // because the caller sizes the blocks afterwards, whereas points and basis values wait for their
  // exact layout.
  std::size_t at = localSystems_.size() - 1;
  for (std::size_t i = localSystems_.size(); i-- > 0;)
    if (localSystems_[i]->layout == layout) {
      at = i;
      break;
    }
  std::unique_ptr<LocalSystem> set = std::move(localSystems_[at]);
  localSystems_[at] = std::move(localSystems_.back());
  localSystems_.pop_back();
  // Only the parts that this sizing fills: the others stay empty, as in a new cell.
  const bool interior = cell.InteriorInt;
  // What moves depends on both conditions. An interior cell without stiffness takes only resI and
  // resF; a cell without an interior but with stiffness takes stiffFF and resF. Later size tests
  // on the cell thus see the same empty parts as in a new one.
  if (interior && withStiffness) {
    moveArray(cell.stiffII, set->stiffII);
    moveArrays(cell.stiffIF, set->stiffIF);
    moveArrays(cell.stiffFI, set->stiffFI);
  }
  if (interior) moveArray(cell.resI, set->resI);
  if (withStiffness) moveArrays(cell.stiffFF, set->stiffFF);
  moveArrays(cell.resF, set->resF);
  // What the cell did not take is freed; the shell waits for the next park.
  set->stiffII.free();
  std::vector<blitz::Array<double, 2>>().swap(set->stiffIF);
  std::vector<blitz::Array<double, 2>>().swap(set->stiffFI);
  std::vector<std::vector<blitz::Array<double, 2>>>().swap(set->stiffFF);
  set->resI.free();
  std::vector<VECTOR>().swap(set->resF);
  if (localSystemShells_.size() < kMaxParked) localSystemShells_.push_back(std::move(set));
}

void IntCellStoragePool::park(PhyIntCellBASE& cell) {
  if (!enabled_) {
    std::vector<std::unique_ptr<ptCoords>>().swap(cell.intCrds);
    std::vector<CellBasisValues>().swap(cell.quadBasisVals);
    cell.pointValues.reset();
    return;
  }
  const int layout = layoutOf(cell);
  // An empty list with storage is parked too: the next cell's points fill it.
  if (cell.intCrds.capacity() != 0) {
    // Parked points keep no link to the cell, its elements or its geometry.
    for (std::unique_ptr<ptCoords>& point : cell.intCrds)
      if (point != nullptr) {
        // The interface is taken out before the reset, while the point can still hand over its
        // ownership. A point that only shares an interface contributes none.
        keepGeomInterface(*point);
        point->resetKeepingStorage();
      }
    parkItem(points_, layout, std::move(cell.intCrds));
  }
  // After a successful park this swap meets an already moved list; after a refusal by a full pool
  // it frees the points. Either way the capacity is gone, so parking the same cell twice adds
  // nothing the second time.
  std::vector<std::unique_ptr<ptCoords>>().swap(cell.intCrds);
  if (!cell.quadBasisVals.empty()) parkItem(basisValues_, layout, std::move(cell.quadBasisVals));
  std::vector<CellBasisValues>().swap(cell.quadBasisVals);
  // A count of one means this cell is the last owner. With another owner left, the next cell would
  // overwrite values that are still being read.
  if (cell.pointValues != nullptr && cell.pointValues.use_count() == 1)
    parkItem(holders_, layout, std::move(cell.pointValues));
  cell.pointValues.reset();
}

void IntCellStoragePool::lendPoints(PhyIntCellBASE& cell) {
  if (!enabled_ || !cell.intCrds.empty()) return;
  // The result is ignored on purpose: without a match the cell keeps its empty list, and
  // resizePoints can fill it from spares or new points.
  takeItemOfLayout(points_, layoutOf(cell), cell.intCrds);
}

bool IntCellStoragePool::lendBasisValues(PhyIntCellBASE& cell) {
  if (!enabled_ || !cell.quadBasisVals.empty()) return false;
  return takeItemOfLayout(basisValues_, layoutOf(cell), cell.quadBasisVals);
}

void IntCellStoragePool::lendHolder(PhyIntCellBASE& cell) {
  if (!enabled_ || cell.pointValues != nullptr) return;
  takeItemOfLayout(holders_, layoutOf(cell), cell.pointValues);
}

void IntCellStoragePool::resizePoints(std::vector<std::unique_ptr<ptCoords>>& list,
                                      std::size_t n) {
  if (!enabled_) {
    // The plain resize serves only for shrinking. Growing that way would append null pointers, so
    // missing points are made one at a time. This is also why resizeWithSpares does not fit here.
    if (list.size() > n) list.resize(n);
    while (list.size() < n) list.push_back(std::make_unique<ptCoords>());
    return;
  }
  while (list.size() > n) {
    // Null entries are dropped rather than stored, so whatever comes out of the spares is a usable
    // point.
    if (list.back() != nullptr && sparePoints_.size() < kMaxParked) {
      keepGeomInterface(*list.back());
      list.back()->resetKeepingStorage();
      sparePoints_.push_back(std::move(list.back()));
    }
    list.pop_back();
  }
  if (list.size() < n) list.reserve(n);
  while (list.size() < n) {
    if (!sparePoints_.empty()) {
      list.push_back(std::move(sparePoints_.back()));
      sparePoints_.pop_back();
    } else {
      list.push_back(std::make_unique<ptCoords>());
    }
  }
}

void IntCellStoragePool::resizeDescriptors(std::vector<GPDescriptor>& list, std::size_t n) {
  resizeWithSpares(list, n, spareDescriptors_, enabled_);
}

void IntCellStoragePool::parkCellPoint(PhyIntCellBASE& cell) {
  if (cell.cellCrds == nullptr) return;
  // A point that cannot be kept is freed here, so the cell's pointer ends null on every path.
  if (!enabled_ || cellPoints_.size() >= kMaxParked) {
    cell.cellCrds.reset();
    return;
  }
  keepGeomInterface(*cell.cellCrds);
  cell.cellCrds->resetKeepingStorage();
  cellPoints_.push_back(std::move(cell.cellCrds));
}

void IntCellStoragePool::keepGeomInterface(ptCoords& point) {
  // The limit is checked before ownership is released. When there is no room, the interface stays
  // with its point and shares that point's fate.
  if (!enabled_ || geomInterfaces_.size() >= kMaxParked) return;
  std::unique_ptr<PhyGeomInterface> geom = point.gpi.releaseOwned();
  if (geom != nullptr) geomInterfaces_.push_back(std::move(geom));
}

std::unique_ptr<PhyGeomInterface> IntCellStoragePool::takeGeomInterface() {
  if (!enabled_ || geomInterfaces_.empty()) return std::make_unique<PhyGeomInterface>();
  std::unique_ptr<PhyGeomInterface> geom = std::move(geomInterfaces_.back());
  geomInterfaces_.pop_back();
  return geom;
}

void IntCellStoragePool::parkFacetForm(PhyFacetForm& form) {
  // Either the parts or the combined array make a form worth keeping. A form with neither is
  // merely replaced by a new one and takes no place in the pool.
  const bool holdsStorage = !form.sdxi.empty() || form.sdxAll.size() > 0;
  if (enabled_ && holdsStorage && facetForms_.size() < kMaxParked) {
    facetForms_.emplace_back();
    facetForms_.back() = std::move(form);
  }
  form = PhyFacetForm();
}

bool IntCellStoragePool::lendFacetForm(PhyFacetForm& form) {
  if (!enabled_ || facetForms_.empty() || !form.sdxi.empty()) return false;
  form = std::move(facetForms_.back());
  facetForms_.pop_back();
  return true;
}

void IntCellStoragePool::parkCellGeometry(std::unique_ptr<gCellGeomProp> geometry, int cellDim) {
  // The pointer arrives by value, so a disabled or full pool frees the property simply by
  // returning.
  if (geometry == nullptr || !enabled_) return;
  parkItem(cellGeometries_, cellDim, std::move(geometry));
}

std::unique_ptr<gCellGeomProp> IntCellStoragePool::takeCellGeometry(int cellDim) {
  std::unique_ptr<gCellGeomProp> geometry;
  // The dimension acts as the layout and is only a preference: with nothing parked for dimension
  // 3, a property parked for dimension 2 is used. The reset below is therefore needed whatever was
  // found.
  if (!enabled_ || !takeItem(cellGeometries_, cellDim, geometry) || geometry == nullptr)
    return std::make_unique<gCellGeomProp>();
  geometry->resetKeepingStorage();
  return geometry;
}

void IntCellStoragePool::lendCellPoint(PhyIntCellBASE& cell) {
  if (!enabled_ || cellPoints_.empty()) return;
  // The assignment frees a point the cell already owns, so references to that earlier point end
  // here.
  cell.cellCrds = std::move(cellPoints_.back());
  cellPoints_.pop_back();
  // A reset keeps the maps' entries for a set-up that overwrites them; a cell's own point copies
  // its coordinate as it finds it, so the maps start empty as in a new point.
  cell.cellCrds->quadC.Alpha.beta.clear();
  cell.cellCrds->quadC.order.beta.clear();
  cell.cellCrds->quadC.int_number.beta.clear();
}

void IntCellStoragePool::resizeBasisValues(std::vector<CellBasisValues>& list, std::size_t n) {
  resizeWithSpares(list, n, spareBasisValues_, enabled_);
}

void IntCellStoragePool::clear() {
  // Swapping with a temporary frees the list's own block as well as its items. Each storage list
  // of the class needs a line here, or its contents would pass into the next run.
  decltype(points_)().swap(points_);
  decltype(basisValues_)().swap(basisValues_);
  decltype(holders_)().swap(holders_);
  decltype(sparePoints_)().swap(sparePoints_);
  decltype(cellPoints_)().swap(cellPoints_);
  decltype(spareBasisValues_)().swap(spareBasisValues_);
  decltype(localSystems_)().swap(localSystems_);
  decltype(localSystemShells_)().swap(localSystemShells_);
  decltype(geomInterfaces_)().swap(geomInterfaces_);
  decltype(cellGeometries_)().swap(cellGeometries_);
  decltype(facetForms_)().swap(facetForms_);
  decltype(weights_)().swap(weights_);
  decltype(flags_)().swap(flags_);
  decltype(descriptorFlags_)().swap(descriptorFlags_);
  decltype(descriptorLists_)().swap(descriptorLists_);
  decltype(spareDescriptors_)().swap(spareDescriptors_);
  decltype(tensorFields_)().swap(tensorFields_);
  decltype(postSolRecords_)().swap(postSolRecords_);
  decltype(cells_)().swap(cells_);
  decltype(handleLists_)().swap(handleLists_);
  decltype(cellLists_)().swap(cellLists_);
}

void IntCellStoragePool::parkTensorFields(std::vector<PhyTensorField>& fields, int layout) {
  // The key comes from the caller. As tensorFieldLayout forms it, sub-configuration 2 with number
  // 5 gives 2 * 65536 + 5 = 131077.
  if (enabled_ && !fields.empty()) parkItem(tensorFields_, layout, std::move(fields));
  std::vector<PhyTensorField>().swap(fields);
}

bool IntCellStoragePool::lendTensorFields(std::vector<PhyTensorField>& fields, int layout) {
  // takeItem stands last because it alters the pool; it runs only once the fields are known to be
  // empty and the pool enabled. The fields were parked with their old values, hence the reset at
  // this point.
  if (!enabled_ || !fields.empty() || !takeItem(tensorFields_, layout, fields)) return false;
  for (PhyTensorField& field : fields) field.resetKeepingStorage();
  return true;
}

void IntCellStoragePool::parkPostSolRecords(PostSolRecordLists& records) {
  // Reading the size beside std::move is sound: the move is only a cast, and the lists change
  // hands inside parkItem, after the layout has been passed by value.
  if (enabled_ && !records.empty())
    parkItem(postSolRecords_, static_cast<int>(records.size()), std::move(records));
  PostSolRecordLists().swap(records);
}

bool IntCellStoragePool::lendPostSolRecords(PostSolRecordLists& records, int terms) {
  // Lists of another term count may come back when none matches, so a result of true does not mean
  // that the length equals terms.
  return enabled_ && records.empty() && takeItem(postSolRecords_, terms, records);
}

IntCellStoragePool& intCellStoragePool() { return gPool; }

void parkGoneCellGeometry(std::unique_ptr<gCellGeomProp> geometry, int cellDim) {
  // With the pool gone, the pointer still owns the property and frees it on return. The variants
  // taking references leave the storage with the caller, whose own destruction releases it.
  if (gPoolAlive) gPool.parkCellGeometry(std::move(geometry), cellDim);
}

void parkGoneHandles(std::vector<PhyIntCellH>& handles) {
  if (gPoolAlive) gPool.parkHandles(handles);
}

void parkGoneCellList(std::vector<std::unique_ptr<PhyIntCellBASE>>& cells) {
  if (gPoolAlive) gPool.parkCellList(cells);
}

void parkGoneTensorFields(std::vector<PhyTensorField>& fields, int layout) {
  if (gPoolAlive) gPool.parkTensorFields(fields, layout);
}

void parkGonePostSolRecords(PostSolRecordLists& records) {
  if (gPoolAlive) gPool.parkPostSolRecords(records);
}

void parkGoneIntCell(PhyIntCellBASE& cell) {
  if (!gPoolAlive) return;
  gPool.park(cell);
  gPool.parkCellPoint(cell);
  gPool.parkLocalSystem(cell);
  gPool.parkWeights(cell.intWeights);
  gPool.parkFlags(cell.intFlags);
  // Here the record itself is not kept, so its own flags are parked separately along with the
  // facet descriptors. In parkCell they stay inside the stored record.
  gPool.parkDescriptors(cell);
}

void parkGoneIntCell(std::unique_ptr<PhyIntCellBASE>& cell) {
  // While the pool lives, the move leaves cell null even if the pool is disabled, since parkCell
  // then frees the record. With the pool gone, cell keeps its record and the owner frees it.
  if (gPoolAlive) gPool.parkCell(std::move(cell));
}

}  // namespace qb
