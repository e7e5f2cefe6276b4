#include "physics/core/phycell.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <typeinfo>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/keptblocks.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "functions/startupfiles.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/mesharchive.h"
#include "numerics/phyelementaccess.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyintcell.h"
#include "physics/core/ptcoords.h"

namespace qb {

namespace {

DescriptorWaveSpeedFn gDescriptorWaveSpeed = nullptr;

void resetDescriptorWaveSpeed() { gDescriptorWaveSpeed = nullptr; }

// Installed once per process by the element library.
const StateResetRegistrar kDescriptorWaveSpeedReset("descriptor element wave speed",
                                                    StateScope::PerProcess,
                                                    &resetDescriptorWaveSpeed);

double fixedWaveSpeed() { return phyConf != nullptr ? phyConf->waveSpeed : 0.0; }

// Error terms travel to new cells only under hp-adaptivity with element error terms.
bool carriesErrorTerms() {
  return phyConf != nullptr && phyConf->hp_adaptive && phyConf->computesElementErrors;
}

CellGeom* physicsCellGeom(const newMesh::CellH& cell) {
  PhyCell* pc = physicsCellOf(cell);
  return pc != nullptr ? &pc->gcb : nullptr;
}

// The blocks and descriptor lists of gone physics cells, kept for the run's next ones. The run owns
// them (its reset frees them); the bound only guards against a run that frees far more cells than
// it makes.
constexpr std::size_t kMaxKeptCells = 4096;

struct KeptCellStorage {
  // Of PhyCell's own size: a derived cell goes to the global allocator.
  KeptBlocks blocks{sizeof(PhyCell), kMaxKeptCells};
  std::vector<std::vector<int>> flagLists;  // empty, with their capacity
  void clear() {
    blocks.release();
    std::vector<std::vector<int>>().swap(flagLists);
  }
};

KeptCellStorage gKeptCells;

// Cells freed outside its life (with the mesh of a static object at exit) keep nothing.
bool gKeptCellsAlive = false;
void resetKeptCells() { gKeptCells.clear(); }
const KeptStorageLife kKeptCellsLife(gKeptCellsAlive, &resetKeptCells);

const StateResetRegistrar kKeptCellsReset("kept physics-cell storage", StateScope::PerRun,
                                          &resetKeptCells);

}  // namespace

PhyCell::PhyCell() {
  if (gKeptCellsAlive && !gKeptCells.flagLists.empty()) {
    desc.flags.swap(gKeptCells.flagLists.back());
    gKeptCells.flagLists.pop_back();
  }
}

void* PhyCell::operator new(std::size_t size) {
  return gKeptCellsAlive ? gKeptCells.blocks.take(size) : ::operator new(size);
}

void PhyCell::operator delete(void* block, std::size_t size) {
  if (gKeptCellsAlive)
    gKeptCells.blocks.giveBack(block, size);
  else
    ::operator delete(block);
}

PhyCell* physicsCellOf(const newMesh::CellH& cell) {
  if (cell.IsNull()) return nullptr;
  newMesh::AuxiliaryData* data = cell.GetAuxiliaryData();
  if (data == nullptr) return nullptr;
  // Nearly every cell's data is a plain physics cell: its exact type answers without the cast's
  // walk of the class graph; any other type goes through the cast.
  if (typeid(*data) == typeid(PhyCell)) return static_cast<PhyCell*>(data);
  return dynamic_cast<PhyCell*>(data);
}

void setDescriptorWaveSpeed(DescriptorWaveSpeedFn fn) { gDescriptorWaveSpeed = fn; }

PhyCell::~PhyCell() {
  if (i2e.hasElement() && i2e.elementInterior && i2e.locInElement >= 0)
    i2e.peb->releaseInteriorCell(i2e.locInElement);
  // The property serves a later cell of the run.
  if (gcb.mustDELETEgeomPropPtr()) {
    const int cellDim = gcb.geomPropPtr->getCellDim();
    parkGoneCellGeometry(gcb.releaseOwned(), cellDim);
  }
  if (gKeptCellsAlive && desc.flags.capacity() > 0 &&
      gKeptCells.flagLists.size() < kMaxKeptCells) {
    desc.flags.clear();
    gKeptCells.flagLists.emplace_back();
    gKeptCells.flagLists.back().swap(desc.flags);
  }
}

gCellGeomProp* PhyCell::getGeomProp() {
  if (!gcb.ch.IsNull() && gcb.geomPropPtr != nullptr) return gcb.geomPropPtr;
  if (!gcb.isConstantJacobian) {
    console() << "pc_gcb\n" << gcb << "\n";
    QB_FATAL("Invalid call for non-constant and unset geom property, thi\n");
  }
  QB_CHECK(!gcb.ch.IsNull(), "the geometry of a physics cell without its mesh cell was asked for\n");
  QuadPointCrd localPoint;
  std::vector<double> globalPoint;
  if (!gcb.computeGeometry(localPoint, globalPoint, 2, false, newMesh::CellH()))
    QB_FATAL("the geometry of mesh cell " + std::to_string(gcb.ch.GetID()) + " is degenerate\n");
  return gcb.geomPropPtr;
}

double PhyCell::getCellScalar(const newMesh::CellH& cell) {
  const double fixed = fixedWaveSpeed();
  if (fixed > 0.0) return fixed;
  double result = 0.0;
  bool fromElements = false;
  // Asked at every pitch: the list keeps its storage from call to call (nothing below asks again).
  thread_local std::vector<newMesh::CellH> cofacets;
  cell.GetCofacets(cofacets);
  for (const newMesh::CellH& cofacet : cofacets) {
    PhyCell* pc = physicsCellOf(cofacet);
    if (pc == nullptr || !pc->i2e.hasElement()) continue;
    result = std::max(result, pc->i2e.peb->getMaxWaveSpeedOnFacet(cell));
    fromElements = true;
  }
  if (!fromElements) {
    const int flag = desc.getFlag();
    if (flag > 0) {
      if (maxWaveSpeed < 0.0) computeMaxWaveSpeed(cell);
      result = maxWaveSpeed;
    } else if (flag < 0) {
      result = -fixed;
    } else {
      result = kNegligibleWaveSpeed;
    }
  }
  // A line per ask: a debug trace, kept for verbose runs.
  if (verboseOutput())
    startupFileStream(StartupFile::WaveSpeed) << "desc\t" << desc.getFlag() << '\t' << result
                                              << '\n';
  return result;
}

bool PhyCell::computeMaxWaveSpeed(const newMesh::CellH& cell) {
  const double fixed = fixedWaveSpeed();
  if (fixed > 0.0) {
    maxWaveSpeed = fixed;
    return true;
  }
  if (gDescriptorWaveSpeed == nullptr)
    QB_FATAL("the wave speed of a descriptor's element is not available\n");
  // The coordinates go on the stack: a list of points per ask was a heap block large enough to make
  // the allocator sweep its free lists at every ask.
  CellVertexCoords points;
  const int numVertices = cell.GetNumVertices();
  if (numVertices > CellVertexCoords::kMaxPoints)
    QB_FATAL("the wave speed of mesh cell " + std::to_string(cell.GetID()) + " with " +
             std::to_string(numVertices) + " vertices is asked for; at most 4 are possible\n");
  points.numPoints = numVertices;
  for (int v = 0; v < numVertices; ++v)
    points.numCrds = getVertexSpacetimeCrd(newMesh::VertexH(cell.GetVertex(v)), points.crd[v]);
  // The registration point makes, uses and destroys the element itself.
  const double speed = gDescriptorWaveSpeed(desc, cell.GetDimension(), points);
  if (speed < 0.0) {
    maxWaveSpeed = kNegligibleWaveSpeed;
    return false;
  }
  maxWaveSpeed = speed;
  return true;
}

void PhyCell::resetForPatch() {
  processed = false;
  insideElement = false;
  cellT = PhyCellType();
  i2e.clear();
}

void PhyCell::copyTo(const newMesh::CellH& target, const newMesh::CellH& source) const {
  PhyCell* pc = physicsCellOf(target);
  if (pc == nullptr) {
    pc = new PhyCell;
    target.SetAuxiliaryData(pc);
  }
  pc->desc = desc;
  if (!carriesErrorTerms() || error.isEmpty()) return;
  const newMesh::CellPatchLocation* location = source.GetCurrentPatchLocation();
  if (location != nullptr && location->GetFlag3()) pc->error.assign(error, false);
}

void PhyCell::copyToNewCells(const newMesh::CellH& source,
                             const std::vector<newMesh::CellH>& newCells, bool clear) const {
  if (!carriesErrorTerms()) return;
  const int dim = source.GetDimension();
  for (const newMesh::CellH& cell : newCells) {
    if (cell.GetDimension() != dim) continue;
    if (cell.GetAuxiliaryData() != nullptr) QB_FATAL("Auxiliary data cannot be set-n");
    PhyCell* pc = new PhyCell;
    pc->desc = desc;
    pc->error.assign(error, clear);
    cell.SetAuxiliaryData(pc);
  }
}

void registerPhysicsCore() {
  newMesh::registerArchivedPhysicsData<PhyCell>();
  setPhysicsCellGeomLookup(&physicsCellGeom);
  installPointCoordinateOperations();
  registerIntCellPrinters();
}

}  // namespace qb
