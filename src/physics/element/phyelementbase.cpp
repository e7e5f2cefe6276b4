#include "physics/element/phyelementbase.h"
#include "physics/element/phyelement.h"
#include "physics/element/phyfieldvals.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/keptblocks.h"
#include "common/processstate.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/startupglobals.h"
#include "numerics/ptcoords.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/physecondaryfunctions.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phypostprocessfields.h"

namespace qb {

namespace {

std::string descriptorText(const GPDescriptor& desc) {
  std::string name;
  desc.getName(name);
  return name;
}

PhyConfig& runConfigOrStop(const char* operation) {
  if (phyConf == nullptr)
    QB_FATAL(std::string(operation) + ": there is no run configuration\n");
  return *phyConf;
}

PhySubConfig& subConfigOf(const PhyPhysics& p) {
  PhyConfig& conf = runConfigOrStop("PhyElementBase::buildFieldMaps");
  const int index = p.subConfigIndex;
  if (index < 0 || index >= static_cast<int>(conf.subConf.size()) ||
      !conf.subConf[static_cast<std::size_t>(index)])
    QB_FATAL("sub-configuration " + std::to_string(index) +
             " of a physics is not one of the run's " + std::to_string(conf.subConf.size()) +
             "\n");
  return *conf.subConf[static_cast<std::size_t>(index)];
}

// A field kind from a configuration list must have a slot before it indexes one.
std::size_t fieldSlotOrStop(int field, const char* what) {
  if (field < -1 || field >= kPhyFieldSlots - 1)
    QB_FATAL(std::string(what) + " lists field " + std::to_string(field) +
             ", outside -1..127\n");
  return static_cast<std::size_t>(phyFieldSlot(field));
}

// The element on the other side of an integration cell's links, or null.

void dumpMeshCell(std::ostream& out, const newMesh::CellH& cell, int indent) {
  if (!cell.IsNull()) printMeshCell(cell, out, true, false, true, indent);
}

// A pitch asks for the wave speed of every new cell, and an element made from a descriptor makes
// its physics: the element of each descriptor (or that there is none) is settled at its first ask
// and kept for the run's configuration, with one point that is reset at every vertex. Its physics
// forget what they kept of the last cell at every ask.
struct DescriptorSpeedElements {
  const PhyConfig* conf = nullptr;
  std::vector<std::pair<GPDescriptor, std::unique_ptr<PhyElementBase>>> elements;
  ptCoords point;
  std::vector<double> crd;
};

DescriptorSpeedElements& descriptorSpeedElements() {
  static DescriptorSpeedElements kept;
  return kept;
}

void freeDescriptorSpeedElements() {
  DescriptorSpeedElements& kept = descriptorSpeedElements();
  kept.elements.clear();
  kept.conf = nullptr;
}

const StateResetRegistrar kDescriptorSpeedElementsReset("descriptor wave-speed elements",
                                                        StateScope::PerRun,
                                                        &freeDescriptorSpeedElements);

// The kept element of the descriptor, made on first ask; null when no element with physics can be
// made from it (kept as null once the configuration has its physics sets).
PhyElementBase* descriptorSpeedElement(DescriptorSpeedElements& kept, const GPDescriptor& desc) {
  // Another configuration has other physics: nothing made for the last one serves it.
  if (kept.conf != phyConf) {
    kept.elements.clear();
    kept.conf = phyConf;
  }
  for (const auto& entry : kept.elements)
    if (entry.first == desc) return entry.second.get();
  auto element = std::make_unique<PhyElementBase>();
  if (!element->initFromCell(desc) || element->numPhysics == 0) element.reset();
  // Without sets yet, a later ask may find an element.
  if (element == nullptr && (phyConf == nullptr || phyConf->elementPhysicsSets.empty()))
    return nullptr;
  kept.elements.emplace_back(desc, std::move(element));
  return kept.elements.back().second.get();
}

// The largest wave speed of a descriptor-only element over the points; negative when no element
// can be made from the descriptor or it has no physics.
double descriptorWaveSpeed(const GPDescriptor& desc, int /*cellDim*/,
                           const CellVertexCoords& points) {
  DescriptorSpeedElements& kept = descriptorSpeedElements();
  PhyElementBase* element = descriptorSpeedElement(kept, desc);
  if (element == nullptr) return -1.0;
  // A physics may keep a value for its element's life (the electromagnetic wave speed does): the
  // kept element answers for another cell now.
  for (PhyPhysics* p : element->physics) p->forgetCellValues();
  double speed = std::numeric_limits<double>::lowest();
  for (int v = 0; v < points.numPoints; ++v) {
    kept.crd.assign(points.crd[v], points.crd[v] + points.numCrds);
    // Nothing of one vertex's point (material data included) reaches the next.
    kept.point.resetKeepingStorage();
    kept.point.setCartesianCrd(kept.crd);
    speed = std::max(speed, element->getMaxWaveSpeedAtPoint(desc, kept.point, 0));
  }
  return speed;
}

// Per physics of a descriptor-only element, its sub-configuration and its largest wave speed. A
// descriptor-only element has no cells: each physics is asked at the coordinate origin of the
// run's coordinates.
bool cellWaveSpeeds(PhyConfig& conf, std::int64_t /*cellId*/, const GPDescriptor& descriptor,
                    int /*dimension*/, std::vector<std::pair<int, double>>& speeds) {
  PhyElementBase element;
  if (!element.initFromCell(descriptor)) return false;
  const int numCrds = std::max(conf.coordMng.spaceDim, 0) + (conf.coordMng.hasTime ? 1 : 0);
  ptCoords point;
  point.setCartesianCrd(std::vector<double>(static_cast<std::size_t>(numCrds), 0.0));
  for (int i = 0; i < element.numPhysics; ++i) {
    PhyPhysics* p = element.physics[static_cast<std::size_t>(i)];
    speeds.emplace_back(p->subConfigIndex, p->getWaveSpeed(descriptor, point, 0));
  }
  return true;
}

// The emptied lists of gone elements, for the next elements of the run. The run owns them (its
// reset frees them); the bound only guards against a run that frees far more elements than it
// makes.
constexpr std::size_t kMaxKeptElementLists = 1024;

// Interior and facet cells of gone elements, emptied, for the cells of the next elements.
constexpr std::size_t kMaxKeptCells = 8 * kMaxKeptElementLists;

struct KeptElementLists {
  std::vector<PhyElementBaseInterior*> interiorCells;
  std::vector<PhyElementBaseFacet*> facetCells;
  std::vector<std::vector<PhyElementBaseInterior*>> interiors;
  std::vector<std::vector<PhyElementBaseFacet*>> facets;
  std::vector<std::vector<PhyPhysics*>> physics;
  std::vector<std::vector<PhyBasisElement>> bases;
  std::vector<std::vector<int>> descriptorFlags;
  // The alphaB entries of the elements' and their physics' largest orders.
  std::vector<std::vector<int>> orderEntries;
  std::vector<ElementPhysicsSet> setUpRecords;
  // Of PhyElementBase's own size: a derived element goes to the global allocator.
  KeptBlocks blocks{sizeof(PhyElementBase), kMaxKeptElementLists};
  void clear() {
    for (PhyElementBaseInterior* cell : interiorCells) delete cell;
    for (PhyElementBaseFacet* cell : facetCells) delete cell;
    *this = KeptElementLists();  // frees the kept blocks too
  }
};

KeptElementLists gKeptElementLists;

// Elements destroyed outside its life (static ones at exit) keep nothing.
bool gKeptElementListsAlive = false;
void resetKeptElementLists() { gKeptElementLists.clear(); }
const KeptStorageLife kKeptElementListsLife(gKeptElementListsAlive, &resetKeptElementLists);

const StateResetRegistrar kKeptElementListsReset("kept element lists", StateScope::PerRun,
                                                 &resetKeptElementLists);

template <class T>
void keepList(std::vector<std::vector<T>>& kept, std::vector<T>& list) {
  if (!gKeptElementListsAlive || list.capacity() == 0 || kept.size() >= kMaxKeptElementLists)
    return;
  list.clear();
  kept.emplace_back();
  kept.back().swap(list);
}

// Only into a list without storage of its own.
template <class T>
void takeList(std::vector<std::vector<T>>& kept, std::vector<T>& list) {
  if (!gKeptElementListsAlive || kept.empty() || list.capacity() != 0) return;
  list.swap(kept.back());
  kept.pop_back();
}

// Empties a cell into what a new one is, keeping the storage of its lists: they are set aside
// while the cell is assigned a new one, then go back emptied.
void resetKeepingLists(PhyElementBaseInterior& cell) {
  std::vector<PhyIntCellH> handles;
  std::vector<PhyElementBaseFacet*> slots;
  handles.swap(cell.interiorIntCellsBase);
  slots.swap(cell.facetBases);
  handles.clear();
  slots.clear();
  cell = PhyElementBaseInterior();
  cell.interiorIntCellsBase.swap(handles);
  cell.facetBases.swap(slots);
}

void resetKeepingLists(PhyElementBaseFacet& cell) {
  std::vector<PhyIntCellH> handles;
  handles.swap(cell.facetIntCellsBase);
  handles.clear();
  cell = PhyElementBaseFacet();
  cell.facetIntCellsBase.swap(handles);
}

// A new cell of an element: a kept one when the run has any.
template <class Cell>
Cell* newKeptCell(std::vector<Cell*>& kept) {
  if (!gKeptElementListsAlive || kept.empty()) return new Cell;
  Cell* cell = kept.back();
  kept.pop_back();
  return cell;
}

PhyElementBaseInterior* newInteriorCell() { return newKeptCell(gKeptElementLists.interiorCells); }
PhyElementBaseFacet* newFacetCell() { return newKeptCell(gKeptElementLists.facetCells); }

// The end of an element's cell: emptied into the kept cells, or deleted past their bound.
template <class Cell>
void endKeptCell(Cell* cell, std::vector<Cell*>& kept) {
  if (cell == nullptr) return;
  if (!gKeptElementListsAlive || kept.size() >= kMaxKeptCells) {
    delete cell;
    return;
  }
  resetKeepingLists(*cell);
  kept.push_back(cell);
}

void endInteriorCell(PhyElementBaseInterior* cell) {
  endKeptCell(cell, gKeptElementLists.interiorCells);
}
void endFacetCell(PhyElementBaseFacet* cell) { endKeptCell(cell, gKeptElementLists.facetCells); }

// The element owns its physics: their tensor fields' storage goes to the run's pool for the
// physics of later patches, the rest is freed.
void deletePhysics(PhyPhysics* p) {
  if (p == nullptr) return;
  parkGoneTensorFields(p->tensorFld, tensorFieldLayout(p->subConfigIndex, p->specificIndex));
  parkGonePostSolRecords(p->postSolAccumulators);
  keepList(gKeptElementLists.orderEntries, p->maxPhysicsOrder.alphaB);
  delete p;
}

}  // namespace

// ---- construction and destruction ----

PhyElementBase::PhyElementBase() {
  KeptElementLists& kept = gKeptElementLists;
  takeList(kept.interiors, interiorCellsBase);
  takeList(kept.facets, facetCellsBase);
  takeList(kept.physics, physics);
  takeList(kept.bases, dBasis);
  takeList(kept.descriptorFlags, phyDesc.flags);
  takeList(kept.orderEntries, maxElementOrder.alphaB);
  if (gKeptElementListsAlive && !kept.setUpRecords.empty()) {
    // Its lists are emptied when it is kept: as a new record.
    descProp = std::move(kept.setUpRecords.back());
    kept.setUpRecords.pop_back();
  }
}

void* PhyElementBase::operator new(std::size_t size) {
  return gKeptElementListsAlive ? gKeptElementLists.blocks.take(size) : ::operator new(size);
}

void PhyElementBase::operator delete(void* block, std::size_t size) {
  if (gKeptElementListsAlive)
    gKeptElementLists.blocks.giveBack(block, size);
  else
    ::operator delete(block);
}

PhyElementBase::~PhyElementBase() {
  for (PhyPhysics*& p : physics) {
    deletePhysics(p);
    p = nullptr;
  }
  physics.clear();
  if (numInteriorCellsBase != static_cast<int>(interiorCellsBase.size()))
    QB_FATAL("(interiorCellsBase != numInteriorCellsBase)!\n");
  if (numFacetCellsBase != static_cast<int>(facetCellsBase.size()))
    QB_FATAL("(facetCellsBase.size() != numFacetCellsBase)!\n");
  for (PhyElementBaseInterior*& interior : interiorCellsBase) {
    if (interior == nullptr) continue;
    // A physics cell must not keep naming an element that is gone.
    PhyCell* pc = physicsCellOf(interior->geomCell);
    if (pc != nullptr && pc->i2e.peb == this) pc->i2e.clear();
    endInteriorCell(interior);
    interior = nullptr;
  }
  for (PhyElementBaseFacet*& facet : facetCellsBase) {
    endFacetCell(facet);
    facet = nullptr;
  }
  KeptElementLists& kept = gKeptElementLists;
  keepList(kept.interiors, interiorCellsBase);
  keepList(kept.facets, facetCellsBase);
  keepList(kept.physics, physics);
  keepList(kept.bases, dBasis);
  keepList(kept.descriptorFlags, phyDesc.flags);
  keepList(kept.orderEntries, maxElementOrder.alphaB);
  if (gKeptElementListsAlive && !descProp.subConfs.empty() &&
      kept.setUpRecords.size() < kMaxKeptElementLists) {
    descProp.subConfs.clear();
    descProp.physicsTypes.clear();
    descProp.intInterior = descProp.intFacet = false;
    descProp.have_linear = descProp.have_nonlinear = false;
    descProp.interiorCompL = DerivOrderFlags{2};
    descProp.facetCompL = DerivOrderFlags{2};
    kept.setUpRecords.push_back(std::move(descProp));
  }
}

void PhyElementBase::initFromCells(const std::vector<newMesh::CellH>& cells, int locInPatchIn,
                                   BasisMode basisMode) {
  // 1.
  geomPropBase.e_basisMode = basisMode;
  geomPropBase.b_cartesianBasis = basisMode == scaledCartM || basisMode == cartM;
  locInPatch = locInPatchIn;
  // 2.
  if (cells.empty()) QB_FATAL("PhyElementBase should at least have one interior cell\n");
  if (!interiorCellsBase.empty())
    QB_FATAL("PhyElementBase::initFromCells: the element has its cells already\n");
  // 3.
  numInteriorCellsBase = static_cast<int>(cells.size());
  interiorCellsBase.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    PhyElementBaseInterior* interior = newInteriorCell();
    interiorCellsBase.push_back(interior);
    interior->init(this, cells[i], static_cast<int>(i));
  }
  // 4.
  const PhyCell* first = physicsCellOf(cells.front());
  if (first == nullptr)
    QB_FATAL("mesh cell " + std::to_string(cells.front().GetID()) +
             " of an element has no physics cell\n");
  phyDesc = first->desc;
  // 5.
  bool found = false;
  const ElementPhysicsSet& set =
      runConfigOrStop("PhyElementBase::initFromCells").getElementPhysicsSet(phyDesc, found);
  if (!found) QB_FATAL("physics descriptor not found in config file\n");
  descProp = set;
  // 6.
  buildFacetCells();
}

bool PhyElementBase::initFromCell(const GPDescriptor& desc) {
  if (desc.getFlag() <= 0) return false;
  numInteriorCellsBase = 0;
  facetCellsBase.clear();
  numFacetCellsBase = 0;
  geomPropBase.e_basisMode = static_cast<BasisMode>(0);
  geomPropBase.b_cartesianBasis = false;
  locInPatch = 0;
  phyDesc = desc;
  if (phyConf == nullptr || phyConf->elementPhysicsSets.empty()) return false;
  bool found = false;
  const ElementPhysicsSet& set = phyConf->getElementPhysicsSet(phyDesc, found);
  if (!found) return false;
  descProp = set;
  createPhysicsObjects();
  for (int i = 0; i < numPhysics; ++i) {
    PhyPhysics* p = physics[static_cast<std::size_t>(i)];
    p->subConfigIndex = descProp.subConfs[static_cast<std::size_t>(i)].first;
    p->specificIndex = p->initSubConfigData();
  }
  return true;
}

void PhyElementBase::buildFacetCells() {
  for (PhyElementBaseFacet*& facet : facetCellsBase) endFacetCell(facet);
  facetCellsBase.clear();
  numFacetCellsBase = 0;
  if (!descProp.intFacet) return;

  // Every element of a patch builds its facet cells: the lists of the search are kept.
  thread_local std::vector<std::int64_t> ownIds;
  thread_local std::vector<newMesh::CellH> neighbours;
  thread_local std::vector<int> neighbourFacets;
  getInteriorCellIDs(ownIds);
  const auto isOwn = [](std::int64_t id) {
    return std::find(ownIds.begin(), ownIds.end(), id) != ownIds.end();
  };
  std::size_t facets = 0;
  for (PhyElementBaseInterior* interior : interiorCellsBase)
    if (interior != nullptr && !interior->geomCell.IsNull())
      facets += static_cast<std::size_t>(interior->geomCell.GetNumFacets());
  facetCellsBase.reserve(facets);
  for (PhyElementBaseInterior* interior : interiorCellsBase) {
    if (interior == nullptr || interior->geomCell.IsNull()) continue;
    const newMesh::CellH& cell = interior->geomCell;
    const int numFacets = cell.GetNumFacets();
    interior->facetBases.reserve(static_cast<std::size_t>(numFacets));
    for (int k = 0; k < numFacets; ++k) {
      const newMesh::CellH facet = cell.GetFacet(k);
      PhyCell* pc = physicsCellOf(facet);
      if (pc == nullptr)
        QB_FATAL("facet " + std::to_string(facet.GetID()) + " of mesh cell " +
                 std::to_string(cell.GetID()) + " has no physics cell\n");
      const PhyCellType type = pc->getCellType();
      // 1.
      if (pc->insideElement) {
        if (type.ct != interiorT) QB_FATAL("interiorInsideE == true) && (interiorFacet == false)\n");
        elementInteriorFacetCells.insert(facet);
        continue;
      }
      bool facetCell = type.ct != interiorT;
      // 3.
      if (!facetCell) {
        neighbours.clear();
        neighbourFacets.clear();
        facet.GetNeighboursWithFacetIndices(neighbours, neighbourFacets);
        const bool allOwn =
            std::all_of(neighbours.begin(), neighbours.end(),
                        [&isOwn](const newMesh::CellH& c) { return isOwn(c.GetID()); });
        if (allOwn) {
          pc->insideElement = true;
          elementInteriorFacetCells.insert(facet);
        } else {
          facetCell = true;
        }
      }
      // 2.
      if (facetCell) {
        PhyElementBaseFacet* f = newFacetCell();
        facetCellsBase.push_back(f);
        f->init(this, facet, interior, k, static_cast<int>(facetCellsBase.size()) - 1, type.ct,
                type.ini);
      }
    }
  }
  numFacetCellsBase = static_cast<int>(facetCellsBase.size());
}

// ---- set-up on a patch ----

void PhyElementBase::setupGeometry(PhyPatch* patch) {
  const int level = descProp.intFacet ? 4 : 2;
  // Every element of every patch asks: the list keeps its storage from call to call.
  thread_local std::vector<newMesh::CellH> cells;
  cells.clear();
  for (PhyElementBaseInterior* interior : interiorCellsBase) {
    if (interior == nullptr) continue;
    CellGeom geometry;
    geometry.ch = interior->geomCell;
    QuadPointCrd localPoint;
    std::vector<double> globalPoint;
    if (!geometry.compute(localPoint, globalPoint, level, false, newMesh::CellH()))
      QB_FATAL("the geometry of mesh cell " + std::to_string(interior->geomCellID) +
               " of an element is degenerate\n");
    cells.push_back(interior->geomCell);
  }
  geomPropBase.setFromCells(cells, true, true, true);
  if (patch != nullptr) geomPropBase.updatePatchTimeRange(patch->timeRange);
  // The kept projection records were evaluated on the old geometry.
  releaseProjectionData();
}

bool PhyElementBase::setupPhysics() {
  createPhysicsObjects();
  buildFieldMaps();
  for (PhyPhysics* p : physics)
    if (!p->initOnPatch(pPatch)) return false;
  return true;
}

PhyElementBase* PhyElementBase::otherElementOf(const PhyIntCellBASE& cell,
                                               const PhyElementBase* self) {
  if (cell.interiorIntBase.eh.hasElement() && cell.interiorIntBase.eh.peb != self) {
    auto* other = dynamic_cast<PhyElementBase*>(cell.interiorIntBase.eh.peb);
    if (other != nullptr) return other;
  }
  for (const IntCellBase& link : cell.facetsBase) {
    if (!link.eh.hasElement() || link.eh.peb == self) continue;
    auto* other = dynamic_cast<PhyElementBase*>(link.eh.peb);
    if (other != nullptr) return other;
  }
  return nullptr;
}

void PhyElementBase::computeInflowLevel() {
  for (const PhyElementBaseFacet* facet : facetCellsBase) {
    if (facet == nullptr || facet->facetCellType.ct != inflowT || facet->facetCellType.ini)
      continue;
    for (const PhyIntCellH& handle : facet->facetIntCellsBase) {
      if (handle.pintCPtr == nullptr) continue;
      const PhyElementBase* other = otherElementOf(*handle.pintCPtr, this);
      if (other != nullptr) inflowLevel = std::max(inflowLevel, other->inflowLevel);
    }
  }
  ++inflowLevel;
  if (phyConf != nullptr && (phyConf->firstOptionFlags & 1) != 0)
    phyConf->maxElementLevel = std::max(phyConf->maxElementLevel, inflowLevel);
}

int PhyElementBase::chainDofLayouts() {
  if (numPhysics == 0 || physics.empty())
    QB_FATAL("the element of descriptor " + descriptorText(phyDesc) +
             " has no physics to number the degrees of freedom of\n");
  // An element that no patch has numbered is the root of its own layout.
  if (peDof.pos.extent(0) == 0) peDof.initRoot();
  const int level = peDof.pos.extent(0) - 1;
  for (int i = 0; i < numPhysics; ++i) {
    PhyPhysics* p = physics[static_cast<std::size_t>(i)];
    if (i == 0)
      p->physicsDof.initChildLevel(peDof, level);
    else
      p->physicsDof.initNextAtLevel(physics[static_cast<std::size_t>(i) - 1]->physicsDof,
                                    level + 1);
    // Sets the physics' dof to the end of its last field, where the next physics starts.
    PhyTensorFieldList::numberDofs(p->tensorFld, p->physicsDof);
  }
  const int total = physics.back()->physicsDof.getPos(level + 1);
  peDof.setDofAndNumSG(total, numPhysics);
  return total;
}

bool PhyElementBase::setMaxElementOrder() {
  releaseProjectionData();
  // The bases are registered anew: the mass matrices kept for the old ones go, and with them the
  // pseudo-time mass blocks that borrow them (the next damping builds both again).
  basisMassMatrices.clear();
  for (PhyPhysics* p : physics) {
    p->adrData.blocks.clear();
    p->adrData.numBlocks = 0;
  }
  dBasis.clear();
  dBasisCorrespondingFlds.clear();
  dBasisCorrespondingComps.clear();
  dBasisCorrespondingCompFlds.clear();
  for (PhyPhysics* p : physics) {
    if (!p->registerTensorFieldBases()) return false;
    maxElementOrder.mergeMax(p->maxPhysicsOrder);
  }
  return true;
}

void PhyElementBase::createPhysicsObjects() {
  for (PhyPhysics*& p : physics) {
    deletePhysics(p);
    p = nullptr;
  }
  physics.clear();
  numPhysics = 0;
  const std::size_t n = descProp.subConfs.size();
  physics.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& pair = descProp.subConfs[i];
    physics.push_back(createPhysics(pair.first, pair.second).release());
    PhyPhysics* p = physics.back();
    takeList(gKeptElementLists.orderEntries, p->maxPhysicsOrder.alphaB);
    p->phyLocInElement = static_cast<int>(i);
    p->peParent = this;
    numPhysics = static_cast<int>(physics.size());
  }
}

void PhyElementBase::buildFieldMaps() {
  fld2phy.fill(-1);
  fld2PhyTenF.fill(PhyTensorFieldSlot());
  // Every element of every patch asks: the list keeps its storage from call to call.
  thread_local std::vector<int> tensorFields;
  for (int a = 0; a < numPhysics; ++a) {
    PhyPhysics* p = physics[static_cast<std::size_t>(a)];
    // 1.
    p->specificIndex = p->initSubConfigData();
    PhySubConfig& sub = subConfigOf(*p);
    // 2.
    for (phyF field : sub.computablePhyFlds)
      fld2phy[fieldSlotOrStop(field, "a sub-configuration's field set")] = a;
    // 3.
    tensorFields.clear();
    sub.getFieldList(p->specificIndex, tensorFields);
    for (std::size_t i = 0; i < tensorFields.size(); ++i) {
      const std::size_t slot =
          fieldSlotOrStop(tensorFields[i], "a sub-configuration's tensor-field list");
      fld2PhyTenF[slot] = PhyTensorFieldSlot{a, static_cast<int>(i)};
      fld2phy[slot] = a;
    }
  }
}

// ---- look-ups ----

std::pair<int, PhyPhysics*> PhyElementBase::findPhysicsByType(int physicsT) const {
  const int n = std::min(numPhysics, static_cast<int>(descProp.subConfs.size()));
  for (int i = 0; i < n; ++i)
    if (descProp.subConfs[static_cast<std::size_t>(i)].second == physicsT)
      return {i, physics[static_cast<std::size_t>(i)]};
  return {numPhysics, nullptr};
}

PhyPhysics* PhyElementBase::findMatchingPhysics(const PhyPhysics* other) const {
  if (other == nullptr) return nullptr;
  for (PhyPhysics* p : physics)
    if (p != nullptr && p->subConfigIndex == other->subConfigIndex) return p;
  return nullptr;
}

int PhyElementBase::findFacetIndex(const newMesh::CellH& facet) const {
  // Compared by the stored id: the mesh tears down cells behind the front while the element of an
  // earlier patch still lives, so the handles of its lower facets may name freed cells.
  const std::int64_t id = facet.IsNull() ? -1 : facet.GetID();
  const auto matches = [&](std::size_t i) {
    const PhyElementBaseFacet* f = facetCellsBase[i];
    return f != nullptr && !f->geomCell.IsNull() && f->geomCellID == id;
  };
  // The usual single match is found without a list; the list is for the report only.
  int found = -1, count = 0;
  for (std::size_t i = 0; i < facetCellsBase.size(); ++i)
    if (matches(i)) {
      if (count++ == 0) found = static_cast<int>(i);
    }
  if (count == 1) return found;
  std::vector<int> candidates;
  for (std::size_t i = 0; i < facetCellsBase.size(); ++i)
    if (matches(i)) candidates.push_back(static_cast<int>(i));
  std::ostream& db = debugStream();
  db << "sz\t" << candidates.size() << "\nfacetC\n";
  dumpMeshCell(db, facet, inflowLevel);
  for (std::size_t i = 0; i < candidates.size(); ++i)
    db << "i\t" << i << "\tindex\t" << candidates[i] << "\nfacet\n"
       << *facetCellsBase[static_cast<std::size_t>(candidates[i])] << '\n';
  db << "\nELEMENT\n" << *this;
  return candidates.empty() ? -1 : -2;
}

void PhyElementBase::getInteriorCellIDs(std::vector<std::int64_t>& ids) const {
  ids.assign(static_cast<std::size_t>(std::max(numInteriorCellsBase, 0)), 0);
  const std::size_t n = std::min(ids.size(), interiorCellsBase.size());
  for (std::size_t i = 0; i < n; ++i) {
    const PhyElementBaseInterior* interior = interiorCellsBase[i];
    if (interior != nullptr && !interior->geomCell.IsNull()) ids[i] = interior->geomCell.GetID();
  }
}

void PhyElementBase::printInteriorCellIDs(std::ostream& out) const {
  std::vector<std::int64_t> ids;
  getInteriorCellIDs(ids);
  for (std::int64_t id : ids) out << ' ' << id;
  out << ' ';
}

int PhyElementBase::getSpaceDim() const {
  return geomPropBase.crdDim - runConfigOrStop("PhyElementBase::getSpaceDim").coordMng.getNonSpaceDim();
}

int PhyElementBase::getSpaceTimeDim() const {
  return geomPropBase.cellDim -
         runConfigOrStop("PhyElementBase::getSpaceTimeDim").coordMng.getNonSpaceDim();
}

// ---- PhyElementAccess ----

PhyElementBaseInterior* PhyElementBase::interiorCell(int i) const {
  QB_CHECK(i >= 0 && i < static_cast<int>(interiorCellsBase.size()),
           "interior cell " + std::to_string(i) + " is not one of the element's " +
               std::to_string(interiorCellsBase.size()) + "\n");
  return interiorCellsBase[static_cast<std::size_t>(i)];
}

newMesh::CellH PhyElementBase::interiorCellGeom(int i) const {
  const PhyElementBaseInterior* interior = interiorCell(i);
  return interior != nullptr ? interior->geomCell : newMesh::CellH();
}

PhyElementBaseFacet* PhyElementBase::facetCell(int i) const {
  QB_CHECK(i >= 0 && i < static_cast<int>(facetCellsBase.size()),
           "facet cell " + std::to_string(i) + " is not one of the element's " +
               std::to_string(facetCellsBase.size()) + "\n");
  return facetCellsBase[static_cast<std::size_t>(i)];
}

newMesh::CellH PhyElementBase::facetCellGeom(int i) const {
  const PhyElementBaseFacet* facet = facetCell(i);
  return facet != nullptr ? facet->geomCell : newMesh::CellH();
}

PhyElementBaseInterior* PhyElementBase::facetInteriorCell(int i) const {
  const PhyElementBaseFacet* facet = facetCell(i);
  return facet != nullptr ? facet->eInteriorBase : nullptr;
}

newMesh::CellH PhyElementBase::facetInteriorCellGeom(int i) const {
  const PhyElementBaseInterior* interior = facetInteriorCell(i);
  return interior != nullptr ? interior->geomCell : newMesh::CellH();
}

int PhyElementBase::facetIndexBase(int i) const {
  const PhyElementBaseFacet* facet = facetCell(i);
  return facet != nullptr ? facet->facetIndexBase : -1;
}

void PhyElementBase::releaseInteriorCell(int k) {
  if (k < 0 || k >= static_cast<int>(interiorCellsBase.size())) return;
  PhyElementBaseInterior*& interior = interiorCellsBase[static_cast<std::size_t>(k)];
  // The facet cells keep pointing at their interior cell: the element is being taken apart.
  for (PhyElementBaseFacet* facet : facetCellsBase)
    if (facet != nullptr && facet->eInteriorBase == interior) facet->eInteriorBase = nullptr;
  endInteriorCell(interior);
  interior = nullptr;
}

const PhyElementCellAccess* PhyElementBase::elementCellAccess(bool interior, int position) const {
  if (position < 0) return nullptr;
  const auto at = static_cast<std::size_t>(position);
  if (interior) return at < interiorCellsBase.size() ? interiorCellsBase[at] : nullptr;
  return at < facetCellsBase.size() ? facetCellsBase[at] : nullptr;
}

double PhyElementBase::geometryBaseTime() const {
  const CoordManager& manager = runCoordManager();
  if (manager.timeIndex < 0 || geomPropBase.e_vertices.empty()) return 0.0;
  double earliest = std::numeric_limits<double>::max();
  for (const auto& vertex : geomPropBase.e_vertices)
    earliest = std::min(earliest, manager.getTimeOf(vertex.second));
  return earliest;
}

void PhyElementBase::referenceSegment(std::vector<double>& A, std::vector<double>& B) const {
  const CoordManager& manager = runCoordManager();
  std::vector<std::vector<double>> spaces;
  std::vector<std::vector<double>> parts;
  for (const auto& vertex : geomPropBase.e_vertices) {
    manager.split(vertex.second, parts);
    spaces.push_back(parts[static_cast<std::size_t>(manager.spaceIndex)]);
  }
  QB_CHECK(spaces.size() >= 2, "the reference segment of an element needs two vertices\n");
  double best = -1.0;
  for (std::size_t i = 0; i < spaces.size(); ++i)
    for (std::size_t j = i + 1; j < spaces.size(); ++j) {
      double d = 0.0;
      for (std::size_t k = 0; k < spaces[i].size(); ++k)
        d += (spaces[j][k] - spaces[i][k]) * (spaces[j][k] - spaces[i][k]);
      if (d > best) {
        best = d;
        A = spaces[i];
        B = spaces[j];
      }
    }
}

void PhyElementBase::physicsSubConfigIndices(std::vector<int>& indices) const {
  indices.clear();
  for (const PhyPhysics* p : physics) indices.push_back(p != nullptr ? p->subConfigIndex : -1);
}

// ---- dump ----

std::ostream& operator<<(std::ostream& out, const PhyElementBase& e) {
  // 1.
  out << "ELEMENTBASE START\n"
      << "ptr " << static_cast<const void*>(&e) << '\n'
      << "locInPatch\t" << e.locInPatch << '\n'
      << "basisMode "
      << "phyDesc\t" << e.phyDesc << '\n'
      << "descProp\n"
      << e.descProp << '\n'
      << "peDof\n"
      << e.peDof << '\n';
  // 2.
  out << "ELEMENTBASE GEOMPROPBASE START\n"
      << "geomPropBase\n"
      << e.geomPropBase << '\n'
      << "ELEMENTBASE GEOMPROPBASE END\n";
  // 3.
  out << "ELEMENTBASE INTERIORBASE START\n"
      << "\n\ninteriorCellsBase\t" << e.interiorCellsBase.size() << '\n';
  for (std::size_t i = 0; i < e.interiorCellsBase.size(); ++i) {
    out << "ELEMENTBASE_INTERIORBASEi" << i << '\n';
    if (e.interiorCellsBase[i] != nullptr) out << *e.interiorCellsBase[i];
  }
  out << "ELEMENTBASE INTERIORBASE END\n";
  // 4.
  out << "ELEMENTBASE FACETBASE START\n"
      << "\n\nfacetCellsBase\t" << e.facetCellsBase.size() << '\n';
  for (std::size_t i = 0; i < e.facetCellsBase.size(); ++i) {
    out << "ELEMENTBASE_FACETBASEi" << i << '\n';
    if (e.facetCellsBase[i] != nullptr)
      out << *e.facetCellsBase[i];
    else
      out << "is NULL\n";
  }
  out << "ELEMENTBASE FACETBASE END\n";
  // 5.
  out << "\n\nelementInteriorFacetCells\t" << e.elementInteriorFacetCells.size() << '\n';
  std::size_t index = 0;
  for (const newMesh::CellH& facet : e.elementInteriorFacetCells) {
    out << "i" << index++ << '\n';
    dumpMeshCell(out, facet, 0);
  }
  // 6.
  out << "ELEMENT START\n"
      << "\nmaxElementOrder\n"
      << "alphaB\tsz\t" << e.maxElementOrder.alphaB.size() << '\t';
  for (int a : e.maxElementOrder.alphaB) out << a << '\t';
  out << "beta\tsz\t" << e.maxElementOrder.beta.size() << '\t';
  for (const auto& entry : e.maxElementOrder.beta)
    out << "\t(" << entry.first << " , " << entry.second << " )";
  out << '\n';
  // 7.
  out << "\ndBasis\t" << e.dBasis.size() << '\n';
  for (std::size_t i = 0; i < e.dBasis.size(); ++i)
    out << "ELEMENTBASISi" << i << '\n' << e.dBasis[i] << '\n';
  // 8.
  out << "\ndBasisCorrespondingFlds\t" << e.dBasisCorrespondingFlds.size() << '\n';
  for (std::size_t i = 0; i < e.dBasisCorrespondingFlds.size(); ++i) {
    out << "i" << i << '\n';
    const auto& perPhysics = e.dBasisCorrespondingFlds[i];
    for (std::size_t p = 0; p < perPhysics.size(); ++p) {
      out << "physics no " << p << '\n';
      for (std::size_t k = 0; k < perPhysics[p].size(); ++k) {
        out << "k " << k << '\t' << perPhysics[p][k] << " components \n";
        if (i < e.dBasisCorrespondingComps.size() && p < e.dBasisCorrespondingComps[i].size() &&
            k < e.dBasisCorrespondingComps[i][p].size())
          for (int c : e.dBasisCorrespondingComps[i][p][k]) out << c << '\t';
        out << '\n';
      }
    }
  }
  // 9.
  out << "fld2phy\n";
  for (int slot = 0; slot < kPhyFieldSlots; ++slot) {
    const int position = e.fld2phy[static_cast<std::size_t>(slot)];
    if (position >= 0)
      out << "fld " << static_cast<phyF>(slot - 1) << "\t int \t " << position << '\n';
  }
  out << "fld2PhyTenF\n";
  for (int slot = 0; slot < kPhyFieldSlots; ++slot) {
    const PhyTensorFieldSlot& entry = e.fld2PhyTenF[static_cast<std::size_t>(slot)];
    if (entry.present())
      out << "fld " << static_cast<phyF>(slot - 1) << "\t second \t " << entry.physics << '\t'
          << entry.field << '\n';
  }
  // 10.
  out << "ELEMENT PHYSICS START\n"
      << "\n\nPHYSICS\t" << e.numPhysics << '\n';
  for (std::size_t i = 0; i < e.physics.size(); ++i)
    out << "ELEMENT_PHYSICSi" << i << "\tptr\t" << static_cast<const void*>(e.physics[i])
        << " val\n";
  out << "ELEMENT PHYSICS END\n"
      << "ELEMENT END\n";
  return out;
}

// ---- start-up ----

void registerPhysicsElement() {
  setDescriptorWaveSpeed(&descriptorWaveSpeed);
  phyConfigSetupSteps().cellWaveSpeeds = &cellWaveSpeeds;
  // The derived-quantity tables are the fifth of the run set-up's once-per-process fills.
  phyConfigSetupSteps().tableFills[4] = &fillPhyDerivedOpTables;
  // The element stage tables are the first of them.
  phyConfigSetupSteps().tableFills[0] = &initElementStageTables;
  installElementFieldsOperations();
  installPrintedFieldsProjector();
}

}  // namespace qb
