#include "mesh/mesharchive.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/vector.hpp>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/deferreddeletion.h"
#include "mesh/localoperations.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "mesh/sdgpatchtent.h"

namespace qb {
namespace newMesh {

namespace {

std::vector<ArchivedDataType> dataTypes;

void resetDataTypes() { dataTypes.clear(); }
const StateResetRegistrar dataTypesReset("mesh archive physics data types", StateScope::PerProcess,
                                         &resetDataTypes);

// What one read has loaded, for the steps that need the whole mesh: the cells in the order their
// reading finished and the patches with the active-cell counts they were read with.
struct LoadedObjects {
  std::vector<SDGCell*> cells;
  std::vector<std::pair<SDGPatch*, int>> patches;
  // What a cell or patch owns: an archive that names one object as owned twice would free it twice.
  std::unordered_set<const void*> owned;
  // The locations read, copied into their cells: they live until the read ends, so that no later
  // object of the read takes an address the archive's object table and the owned set still name.
  std::vector<std::unique_ptr<CellPatchLocation>> locations;
};
LoadedObjects* loading = nullptr;

class LoadingScope {
 public:
  explicit LoadingScope(LoadedObjects& objects) : m_previous(loading) { loading = &objects; }
  ~LoadingScope() { loading = m_previous; }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

 private:
  LoadedObjects* m_previous;
};

// Takes a location object made by the read until the read ends (see LoadedObjects::locations).
// Cells are read only as part of a mesh.
void keepLoadedLocation(CellPatchLocation* l) {
  std::unique_ptr<CellPatchLocation> kept(l);
  if (!loading) throw std::runtime_error("a cell read outside a mesh");
  loading->locations.push_back(std::move(kept));
}

template <class Archive>
constexpr bool isLoading() {
  return Archive::is_loading::value;
}

// Takes a loaded object into its owner; the archive may name it once only.
void claimOwned(const void* p) {
  if (p && loading && !loading->owned.insert(p).second)
    throw std::runtime_error("an object owned twice");
}

// What the steps after the read take for granted of a cell: an id after which the next can still
// be counted, a dimension of a spacetime cell, and a vertex exactly when the dimension is 0.
void checkLoadedCell(const SDGCell& c) {
  if (c.id == std::numeric_limits<std::int64_t>::max())
    throw std::runtime_error("cell id " + std::to_string(c.id) + " out of range");
  if (c.dimension < 0 || c.dimension > 4)
    throw std::runtime_error("cell " + std::to_string(c.id) + " of dimension " +
                             std::to_string(c.dimension));
  if ((c.dimension == 0) != (dynamic_cast<const SDGVertex*>(&c) != nullptr))
    throw std::runtime_error("cell " + std::to_string(c.id) + " of dimension " +
                             std::to_string(c.dimension) + " is of the wrong kind");
}

// An owned pointer goes into the archive as a plain pointer.
template <class Archive, class T>
void serializeOwned(Archive& ar, std::unique_ptr<T>& owned) {
  T* p = owned.get();
  ar & p;
  if (isLoading<Archive>()) {
    claimOwned(p);
    owned.reset(p);
  }
}

// A list of cells is archived as a list of handles of the given kind.
template <class Handle, class Archive, class List>
void serializeHandles(Archive& ar, List& cells) {
  std::vector<Handle> handles;
  if (!isLoading<Archive>()) {
    handles.reserve(cells.size());
    for (SDGCell* c : cells) handles.push_back(Handle(static_cast<decltype(Handle().get())>(c)));
  }
  ar & handles;
  if (isLoading<Archive>()) {
    cells.clear();
    cells.reserve(handles.size());
    for (const Handle& h : handles) cells.push_back(h.get());
  }
}

template <class Archive>
void serializeHandle(Archive& ar, SDGCell*& cell) {
  CellH h(cell);
  ar & h;
  if (isLoading<Archive>()) cell = h.get();
}

template <class Archive>
void registerMeshTypes(Archive& ar) {
  ar.template register_type<SDGNonVertexCell>();
  ar.template register_type<SDGVertex>();
  ar.template register_type<SDGPatchTent>();
  ar.template register_type<SDGPatchEdgeContraction>();
  ar.template register_type<SDGPatchTwoDEdgeFlip>();
  ar.template register_type<SDGPatchThreeDEdgeFlip>();
  ar.template register_type<SDGPatchThreeDEdgeFlipThreeToTwo>();
  ar.template register_type<SDGPatchThreeDEdgeFlipTwoToTwo>();
  ar.template register_type<SDGPatchEdgeContraction>();  // listed twice; the second has no effect
  ar.template register_type<SDGPatchInitial>();
  ar.template register_type<SDGPatchOneDCoarsening>();
  ar.template register_type<CellPatchLocation>();
}

void registerDataTypes(boost::archive::text_oarchive& ar) {
  for (const ArchivedDataType& t : dataTypes) t.registerForWriting(ar);
}
void registerDataTypes(MeshTextIArchive& ar) {
  for (const ArchivedDataType& t : dataTypes) t.registerForReading(ar);
}

// The cells of a finished read: whether a spacetime cell is current follows from the cells that
// point at it, whatever the order the archive met them in; the back links come next, and the
// front last, when every cofacet is back.
void restoreLoadedObjects(const LoadedObjects& loaded) {
  for (SDGCell* c : loaded.cells) c->isCurrentSpacetimeCell = false;
  for (SDGCell* c : loaded.cells)
    if (c->spacetimeCell) c->spacetimeCell->isCurrentSpacetimeCell = true;
  for (SDGCell* c : loaded.cells) c->RestoreLinksAfterLoading();
  for (SDGCell* c : loaded.cells)
    if (c->isFrontCell) c->InsertIntoFront({}, false, true);
  // Re-adding the cells counted them again: the patches keep the counts they were written with.
  for (const auto& p : loaded.patches) p.first->activeCellCount = p.second;
}

}  // namespace

// ---- serialize bodies, one per class (found by argument-dependent lookup) ----

// The handles archive the cell or vertex they refer to.
template <class Archive>
void serialize(Archive& ar, CellH& h, const unsigned int) {
  SDGCell* p = h.get();
  ar & p;
  if (isLoading<Archive>()) h = CellH(p);
}

template <class Archive>
void serialize(Archive& ar, VertexH& h, const unsigned int) {
  ar.template register_type<SDGVertex>();
  SDGVertex* p = h.get();
  ar & p;
  if (isLoading<Archive>()) h = VertexH(p);
}

template <class Archive>
void serialize(Archive& ar, CellPatchLocation& l, const unsigned int) {
  ar & l.upwindElement & l.inflow & l.interiorElement & l.outflow;
}

template <class Archive>
void serialize(Archive& ar, PatchFlag& f, const unsigned int) {
  ar & f.value;
}

template <class Archive>
void serialize(Archive& ar, SDGCell& c, const unsigned int) {
  ar & c.refinementMark & c.refinementValue & c.id & c.dimension;
  {
    // The patch list goes into the archive as the pooled vector it once was kept in, so that the
    // text stays the same.
    ShortList<SDGPatch*> patches(c.patches.begin(), c.patches.end());
    ar & patches;
    if (isLoading<Archive>()) c.patches.assign(patches.begin(), patches.end());
  }
  // The cell keeps its locations by value; the archive has them as owned objects, one each.
  std::vector<CellPatchLocation*> locations;
  for (CellPatchLocation& l : c.patchLocations) locations.push_back(&l);
  ar & locations;
  if (isLoading<Archive>()) {
    c.patchLocations.clear();
    for (CellPatchLocation* l : locations) {
      // The patches copy their locations from these after the read.
      if (!l) throw std::runtime_error("a cell without its location in a patch");
      claimOwned(l);
      keepLoadedLocation(l);
      c.patchLocations.push_back(*l);
    }
  }
  ar & c.outflowFacetIndex & c.inflowFacetIndex & c.cellFlag;
  ar.template register_type<AuxiliaryData>();
  serializeOwned(ar, c.auxiliaryData);
  serializeHandles<CellH>(ar, c.facets);
  serializeHandles<VertexH>(ar, c.vertices);
  serializeHandles<CellH>(ar, c.supercells);
  serializeHandles<CellH>(ar, c.predecessors);
  serializeHandle(ar, c.topImage);
  serializeHandle(ar, c.extrusion);
  serializeHandle(ar, c.spacetimeCell);
  serializeHandle(ar, c.frontCell);
  ar & c.obsolete & c.released & c.archiveFlag;
  ar & c.creatingPatch;
  ar & c.isFrontCell & c.exterior;
  serializeHandle(ar, c.markedEdge);
  serializeHandle(ar, c.refinementEdge);
  ar & c.markType;
  serializeHandles<VertexH>(ar, c.newestVertices);
  ar & c.spaceAdaptivityFlag;
  if (isLoading<Archive>()) {
    checkLoadedCell(c);
    if (loading) loading->cells.push_back(&c);
  }
}

template <class Archive>
void serialize(Archive& ar, SDGNonVertexCell& c, const unsigned int) {
  ar & boost::serialization::base_object<SDGCell>(c);
}

template <class Archive>
void serialize(Archive& ar, SDGVertex& v, const unsigned int) {
  ar & boost::serialization::base_object<SDGCell>(v);
  ar & v.position & v.frontVertexId & v.idKey;
}

template <class Archive>
void serialize(Archive& ar, SDGPatch& p, const unsigned int) {
  ar & p.id & p.activeCellCount;
  ar.template register_type<PhyPatchData>();
  serializeOwned(ar, p.physicsData);
  ar.template register_type<PatchFlag>();
  serializeOwned(ar, p.flag);
  if (isLoading<Archive>()) {
    if (p.id == std::numeric_limits<std::int64_t>::max())
      throw std::runtime_error("patch id " + std::to_string(p.id) + " out of range");
    if (nextPatchId() <= p.id) nextPatchId() = p.id + 1;
    p.rejected = false;
    if (loading) loading->patches.emplace_back(&p, p.activeCellCount);
  }
}

// Every patch kind archives its SDGPatch part only.
#define QB_ARCHIVE_AS_PATCH(Kind)                                 \
  template <class Archive>                                        \
  void serialize(Archive& ar, Kind& p, const unsigned int) {      \
    ar & boost::serialization::base_object<SDGPatch>(p);          \
  }
QB_ARCHIVE_AS_PATCH(SDGPatchInitial)
QB_ARCHIVE_AS_PATCH(SDGPatchTent)
QB_ARCHIVE_AS_PATCH(SDGPatchOneDCoarsening)
QB_ARCHIVE_AS_PATCH(SDGPatchTwoDEdgeFlip)
QB_ARCHIVE_AS_PATCH(SDGPatchThreeDEdgeFlip)
QB_ARCHIVE_AS_PATCH(SDGPatchEdgeContraction)
QB_ARCHIVE_AS_PATCH(SDGPatchThreeDEdgeFlipThreeToTwo)
QB_ARCHIVE_AS_PATCH(SDGPatchThreeDEdgeFlipTwoToTwo)
#undef QB_ARCHIVE_AS_PATCH

namespace {

// A patch that a failed read made lets go of everything it names: the cells it lists may be half
// read, and what it owns was made by the read too, which frees each such object once.
void letGoOfLinks(SDGPatch& p) {
  for (auto* list : {&p.cells, &p.interiorCells, &p.inflowOnlyCells, &p.inflowOutflowCells,
                     &p.firstBuilderList, &p.secondBuilderList})
    list->clear();
  (void)p.physicsData.release();
  (void)p.flag.release();
}

// The object as its base class B when its class derives from B (or is B), else null.
template <class B>
B* madeAs(const MeshTextIArchive::MadeObject& made) {
  const auto& base = boost::serialization::type_info_implementation<B>::type::get_const_instance();
  return static_cast<B*>(
      boost::serialization::void_upcast(made.serializer->get_eti(), base, made.address));
}

// Frees everything a failed read made, from the archive's list of the objects it made: the mesh
// and the read's own lists forget them first, every cell and patch lets go of its links, and then
// each object goes through its own class. Nothing is torn down by then (only the steps after the
// read free cells), and nothing but the read owns these objects.
void freeFailedRead(const MeshTextIArchive& ar, LoadedObjects& loaded, SDGMesh& m) {
  m.frontVertices.clear();
  m.cellsById.clear();
  m.pitchQueue.clear();
  loaded.cells.clear();
  loaded.patches.clear();
  for (std::unique_ptr<CellPatchLocation>& l : loaded.locations) (void)l.release();
  loaded.locations.clear();
  const std::vector<MeshTextIArchive::MadeObject>& made = ar.madeObjects();
  for (const MeshTextIArchive::MadeObject& o : made) {
    if (SDGCell* c = madeAs<SDGCell>(o))
      c->ForgetFailedLoad();
    else if (SDGPatch* p = madeAs<SDGPatch>(o))
      letGoOfLinks(*p);
  }
  for (const MeshTextIArchive::MadeObject& o : made) o.serializer->destroy(o.address);
}

// Writing fails only on a type the archive does not know, and frees nothing.
void freeFailedRead(const boost::archive::text_oarchive&, LoadedObjects&, SDGMesh&) {}

}  // namespace

template <class Archive>
void serialize(Archive& ar, SDGMesh& m, const unsigned int) {
  // Reading collects the objects it makes, for the steps that need all of them.
  LoadedObjects loaded;
  LoadingScope context(loaded);
  registerMeshTypes(ar);
  registerDataTypes(ar);
  try {
    ar & m.frontVertices & m.cellsById & m.finalTime & m.limitToFinalTime & m.spatialDimension;
  } catch (...) {
    // Whether the fatal report that follows ends the process or is caught, a refused archive
    // leaves nothing behind.
    freeFailedRead(ar, loaded, m);
    throw;
  }
  if (isLoading<Archive>()) {
    restoreLoadedObjects(loaded);
    m.InitializePitchQueue();
  }
}

// ---- what reading rebuilds per cell ----

SDGNonVertexCell::SDGNonVertexCell() : SDGCell(false, nextCellId()++, 0, false) {}

void SDGCell::RestoreLinksAfterLoading() {
  progressFailureMark = false;
  if (nextCellId() <= id) nextCellId() = id + 1;
  for (SDGCell* s : supercells)
    if (s) s->subcells.push_back(this);
  for (SDGCell* f : facets)
    if (f) f->cofacets.push_back(this);
  for (SDGCell* p : predecessors) {
    if (!p) continue;
    p->successors.push_back(this);
    if (!isFrontCell) p->spacetimeSuccessors.push_back(this);
  }
  deletionContext = nullptr;
  // The patches file the cell again by its locations. The cell's own list already names them, and
  // the patch's duplicate test would take that for the cell being filed: the list steps aside
  // while the patches add the cell.
  SmallList<SDGPatch*, 2> held;
  held.swap(patches);
  for (std::size_t i = 0; i < held.size() && i < patchLocations.size(); ++i) {
    if (held[i])
      held[i]->AddCell(this, patchLocations[i], true);
  }
  patches.swap(held);
  edgeCache.clear();
  // A default vertex counts as a spacetime vertex from the start; other cells once their kind and
  // dimension are known.
  if (!m_countedLive)
    CountLive();
  else if (isFrontCell)
    MoveLiveCountToFront();
}

void SDGCell::ForgetFailedLoad() {
  facets.clear();
  vertices.clear();
  cofacets.clear();
  patches.clear();
  patchLocations.clear();
  predecessors.clear();
  successors.clear();
  spacetimeSuccessors.clear();
  subcells.clear();
  supercells.clear();
  newestVertices.clear();
  edgeCache.clear();
  spacetimeCell = frontCell = topImage = extrusion = markedEdge = refinementEdge = nullptr;
  creatingPatch = deletionContext = nullptr;
  // The read made the data too and frees it on its own.
  (void)auxiliaryData.release();
  if (auto* v = dynamic_cast<SDGVertex*>(this)) {
    v->containingFrontCells.clear();
    v->adjacentFrontVertices.clear();
  }
  // The loader makes every cell as a spacetime cell of dimension 0, and a vertex counts itself
  // live as that: freeing the cell takes back that count, whatever the archive said.
  isFrontCell = false;
  dimension = 0;
}

// ---- the registration list of the physics data types ----

void addArchivedDataType(const ArchivedDataType& entry) {
  for (const ArchivedDataType& t : dataTypes)
    if (t.type == entry.type) return;
  dataTypes.push_back(entry);
}

void clearArchivedDataTypes() { dataTypes.clear(); }

// ---- files ----

void writeMeshArchive(const SDGMesh& mesh, const std::string& fileName) {
  std::ofstream out(fileName);
  if (!out) QB_FATAL("cannot open the mesh archive " + fileName + " for writing");
  try {
    boost::archive::text_oarchive oa(out);
    oa << mesh;
  } catch (const std::exception& e) {
    QB_FATAL("cannot write the mesh archive " + fileName + ": " + e.what());
  }
  out.flush();
  if (!out) QB_FATAL("cannot write the mesh archive " + fileName);
}

void readMeshArchive(SDGMesh& mesh, const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) QB_FATAL("cannot open the mesh archive " + fileName);
  // The archive checks every count against the bytes left, so it reads from memory.
  std::ostringstream whole;
  whole << in.rdbuf();
  std::istringstream text(whole.str());
  const std::size_t size = whole.str().size();
  try {
    DeletionScope scope;
    MeshTextIArchive ia(text, size);
    ia >> mesh;
  } catch (const std::exception& e) {
    // What the read made is freed by then (serialize of the mesh); the mesh names none of it.
    mesh.cellsById.clear();
    mesh.frontVertices.clear();
    QB_FATAL("the mesh archive " + fileName + " is truncated or malformed: " + e.what());
  }
}

}  // namespace newMesh
}  // namespace qb
