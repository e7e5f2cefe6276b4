// Set-up of a patch: physics cells, cell types, elements and the degree-of-freedom numbering.
#include "physics/core/phypatch.h"

#include "physics/core/phyintcellassembly.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgpatch.h"
#include "numerics/phyintcell.h"
#include "physics/core/phycell.h"
#include "physics/core/phyerror_hpadaptive.h"
#include "physics/core/phypatchcellflags.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

PhyConfig& runConfig() {
  QB_CHECK(phyConf != nullptr, "the patch set-up needs the run configuration\n");
  return *phyConf;
}

// The full coordinate dimension: the dimension of the cells that carry the solution.
int topDimension() { return runConfig().coordMng.fullDim; }

// The physics cell of a cell of the patch; a cell without one stops.
PhyCell& physicsCellOrStop(const newMesh::CellH& cell) {
  PhyCell* pc = physicsCellOf(cell);
  if (pc == nullptr)
    QB_FATAL("mesh cell " + std::to_string(cell.GetID()) + " of the patch has no physics cell\n");
  return *pc;
}

// A fresh physics cell for cell with the descriptor that its predecessors agree on (none when no
// predecessor has a physics cell); null when they disagree. The lists are kept from call to call
// and the descriptors are compared where they stand, so that asking allocates nothing but the
// fresh cell.
std::unique_ptr<PhyCell> inheritedPhysicsCell(const newMesh::CellH& cell) {
  thread_local std::vector<newMesh::SDGCell*> predecessors;
  thread_local std::vector<int> outflowFacets;
  QB_CHECK(!cell.IsNull(), "a patch cell without mesh cell has no predecessors\n");
  cell.get()->GetPredecessors(predecessors, outflowFacets);
  const GPDescriptor* first = nullptr;
  bool agree = true;
  for (newMesh::SDGCell* p : predecessors) {
    if (p == nullptr) continue;
    const PhyCell* pc = physicsCellOf(newMesh::CellH(p));
    if (pc == nullptr) continue;
    if (first == nullptr)
      first = &pc->desc;
    else if (pc->desc.flags != first->flags)
      agree = false;
  }
  if (!agree) return nullptr;
  auto fresh = std::make_unique<PhyCell>();
  if (first != nullptr) fresh->desc = *first;
  return fresh;
}

BasisMode basisModeOf(const newMesh::CellH& firstCell, BasisMode topMode) {
  return firstCell.GetDimension() < topDimension() ? naturalM : topMode;
}

}  // namespace


bool PhyPatch::setUp() {
  // 1.
  if (!matchFacets()) return false;

  // 2. The linear and the nonlinear integration cells.
  linearIntCells.clear();
  nonlinearIntCells.clear();
  linearIntCells.reserve(phyIntsBase.size());
  runOptions.hasInitialGuessData = false;
  for (const std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase) {
    if (cell->cellT.ct == inflowT && cell->cellT.ini) runOptions.hasInitialGuessData = true;
    if (cell->have_nonlinear)
      nonlinearIntCells.push_back(cell.get());
    else
      linearIntCells.push_back(cell.get());
  }
  num_linearIntCells = static_cast<int>(linearIntCells.size());
  num_nonlinearIntCells = static_cast<int>(nonlinearIntCells.size());
  runOptions.hasLinearPart = !linearIntCells.empty();
  runOptions.hasNonlinearPart = !nonlinearIntCells.empty();
  runOptions.isMixed = runOptions.hasLinearPart && runOptions.hasNonlinearPart;

  // 3.
  for (const std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase) cell->registerInElementCells();

  // 4.
  const std::size_t numElements = static_cast<std::size_t>(num_elementsBase);
  if (dofStart.size() != numElements + 1) dofStart.resize(numElements + 1, 0);
  if (runOptions.isMixed) {
    hasCoupling.resize(numElements, false);
    coupledElements.resize(numElements);
  }

  // 5. With hp-adaptivity off the orders stay as the elements set them. An element whose front
  // asks for more than its largest order is marked for refinement; since the mesh never refines,
  // failing the set-up would only pitch the same patch again, so it goes on with the orders it
  // could reach and the solve's check decides. A replaying run takes its verdicts from the record
  // and carries no error state across fronts: its orders stay as the elements set them.
  if (runOptions.hpAdaptive && runOptions.simStage == 0 && runOptions.adaptivityMode != 1 &&
      !hpInitPatchOrders(*this))
    for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase) applyOrders(*element);

  // 6.
  for (const std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase)
    if (!cell->setIntFlagsAndBoundary()) return false;

  // 7.
  if (runOptions.isMixed)
    for (std::size_t i = 0; i < numElements; ++i) hasCoupling[i] = !coupledElements[i].empty();

  // 8. Only a nonlinear patch needs an initial guess.
  if (!runOptions.hasNonlinearPart) {
    runOptions.initialGuessMode = 0;
    runOptions.initialGuessOption = 0;
  }
  elementPreStageFlags.resize(5, 0);
  intCellStageFlags.resize(5, 0);
  elementPostStageFlags.resize(5, 0);
  elementPreStageFlags[intSInitialGuess] = runOptions.hasNonlinearPart ? 1 : 0;
  intCellStageFlags[intSInitialGuess] = 0;
  elementPostStageFlags[intSInitialGuess] = 0;

  // 9. The per-patch radiative-transfer records of a partitioned run.
  const PhyConfig& conf = runConfig();
  if (conf.runOptions.partitioned && conf.hasRTE) {
    const auto make = radiativeTransferPatchSteps().makePatchRecords;
    if (make == nullptr)
      QB_FATAL("radiative-transfer patch records of a partitioned run are not available\n");
    make(*this);
  }
  return true;
}

bool PhyPatch::matchFacets() {
  // 1.
  if (runOptions.simStage == 1) {
    QB_CHECK(meshPatch != nullptr, "the patch has no mesh patch to take its cells from\n");
    std::vector<newMesh::SDGCell*> cells;
    meshPatch->GetCells(cells);
    patchCells.clear();
    patchCells.reserve(cells.size());
    for (newMesh::SDGCell* cell : cells) patchCells.emplace_back(cell);
    readCellPhysics();
  } else if (!inheritCellPhysics()) {
    return false;
  }
  // 2. - 4.
  classifyCells();
  buildElements(runConfig().multicell);
  buildIntCells();

  // 5.
  for (std::unique_ptr<PhyElementBase>& element : phyElementsBase) element->setPatch(this);
  for (std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase) cell->attachToPatch(*this);
  for (std::unique_ptr<PhyElementBase>& element : phyElementsBase) element->setupGeometry(this);
  for (std::unique_ptr<PhyElementBase>& element : phyElementsBase)
    if (!element->setupPhysics()) return false;
  for (std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase) cell->setupCellGeomInterface();
  for (std::unique_ptr<PhyElementBase>& element : phyElementsBase) element->computeInflowLevel();
  // 6.
  return true;
}

bool PhyPatch::inheritCellPhysics() {
  // 1. Every tent asks: the lists keep their storage from call to call.
  QB_CHECK(meshPatch != nullptr, "the patch has no mesh patch to take its cells from\n");
  thread_local std::vector<newMesh::SDGCell*> cells;
  meshPatch->GetCells(cells);
  patchCells.clear();
  patchCells.reserve(cells.size());
  for (newMesh::SDGCell* cell : cells) patchCells.emplace_back(cell);

  // 2. Active cells. Attaching frees the physics cell that the cell held before.
  for (const newMesh::CellH& cell : patchCells) {
    if (!patchCellFlags(cell).active) continue;
    const PhyCell* pc = physicsCellOf(cell);
    if (pc != nullptr && pc->desc.isSet()) continue;
    std::unique_ptr<PhyCell> fresh = inheritedPhysicsCell(cell);
    if (fresh == nullptr) return false;
    cell.SetAuxiliaryData(fresh.release());
  }

  // 3. Front facets.
  thread_local std::vector<newMesh::CellH> facets;
  for (const newMesh::CellH& cell : patchCells) {
    cell.GetFacets(facets);
    for (const newMesh::CellH& facet : facets) {
      const PatchCellFlags flags = patchCellFlags(facet);
      if (!flags.oldFront && !flags.newFront) continue;
      if (physicsCellOf(facet) != nullptr) continue;
      std::unique_ptr<PhyCell> fresh = inheritedPhysicsCell(facet);
      if (fresh == nullptr) return false;
      facet.SetAuxiliaryData(fresh.release());
    }
  }
  return true;
}

void PhyPatch::classifyCells() {
  PhyConfig& conf = runConfig();
  const int topDim = topDimension();

  // 1. The visiting order: by cell id when the cells' data are read back in that order. Every
  // tent classifies: the lists keep their storage from call to call.
  thread_local std::vector<int> order;
  order.resize(patchCells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  if (runOptions.simStage == 1) {
    std::vector<std::pair<std::int64_t, int>> byId;
    byId.reserve(patchCells.size());
    for (std::size_t i = 0; i < patchCells.size(); ++i)
      byId.emplace_back(patchCells[i].GetID(), static_cast<int>(i));
    std::sort(byId.begin(), byId.end());
    cellReadOrder.clear();
    for (const auto& entry : byId) cellReadOrder.push_back(entry.second);
    order = cellReadOrder;
  }

  // 2. Active cells.
  const bool rteFirst = !conf.physicsTypes.empty() && conf.physicsTypes.front() == pt_RTE;
  activeCells.clear();
  activeCells.reserve(patchCells.size());
  thread_local std::vector<newMesh::CellH> neighbours;
  thread_local std::vector<int> neighbourFacets;
  for (int position : order) {
    const newMesh::CellH& cell = patchCells[static_cast<std::size_t>(position)];
    if (!patchCellFlags(cell).active) continue;
    PhyCell* pc = physicsCellOf(cell);
    if (pc == nullptr || !pc->desc.hasNonzeroFlag()) continue;
    bool found = false;
    conf.getElementPhysicsSet(pc->desc, found);
    if (!found) continue;
    if (rteFirst && cell.GetDimension() != topDim) continue;
    cell.GetNeighboursWithFacetIndices(neighbours, neighbourFacets);
    pc->cellT = PhyCellType(neighbours.size() == 1 ? boundaryT : interiorT, false);
    activeCells.push_back(cell);
  }

  // 3.
  num_active_cells = static_cast<int>(activeCells.size());
  if (num_active_cells == 0)
    QB_FATAL("(num_active_cells == 0) the patch doesn't have active elements!\n");

  // 4. Facet types.
  thread_local std::vector<newMesh::CellH> facets;
  for (const newMesh::CellH& cell : activeCells) {
    cell.GetFacets(facets);
    for (std::size_t i = 0; i < facets.size(); ++i) {
      const newMesh::CellH& facet = facets[i];
      const int facetIndex = static_cast<int>(i);
      PhyCell* fpc = physicsCellOf(facet);
      if (fpc == nullptr)
        QB_FATAL("cells of active cells should all have PhyCell associated to them!\n");
      const PatchCellFlags flags = patchCellFlags(facet);
      const phyCell_t ct = fpc->cellT.ct;
      if (ct == interiorT || ct == boundaryT) continue;
      if (ct == noneCellT) {
        if (flags.oldFront) {
          if (flags.newFront)
            QB_FATAL("an oldFront Cell cannot be newFront cell at the same time for a cell of an "
                     "interior cell (cellin active patch)!\n");
          bool initial = conf.treatInflowFacetAsInitial;
          if (!initial) initial = facetNeighboursInPatch(cell, facetIndex, neighbours,
                                                         neighbourFacets) == 0;
          fpc->cellT = PhyCellType(inflowT, initial);
        } else if (flags.newFront) {
          fpc->cellT = PhyCellType(outflowT, false);
        } else if (flags.active) {
          cell.GetFacetNeighboursWithIndices(facetIndex, neighbours, neighbourFacets);
          fpc->cellT = PhyCellType(neighbours.empty() ? boundaryT : interiorT, false);
        } else {
          QB_FATAL("cell of an interior cell should be either interior, oldFront, or newFront\n");
        }
        continue;
      }
      std::ostream& out = console();
      out << "fpc->getCellType().ct\n" << ct << '\n';
      if (flags.predecessor) out << 'p';
      if (flags.oldFront) out << 'i';
      if (flags.newFront) out << 'o';
      if (flags.active) out << 'I';
      out << '\n';
      QB_FATAL("cell type of a cell of an active patch cell is not interiorT and not noneCellT at "
               "the same time\n");
    }
  }
}

void PhyPatch::buildElements(int mode) {
  PhyConfig& conf = runConfig();
  // 1. One element per active cell.
  if (mode == 0) {
    phyElementsBase.clear();
    num_elementsBase = num_active_cells;
    phyElementsBase.reserve(static_cast<std::size_t>(num_active_cells));
    // The one-cell list of every element, kept from call to call.
    thread_local std::vector<newMesh::CellH> single(1);
    for (int i = 0; i < num_active_cells; ++i) {
      const newMesh::CellH& cell = activeCells[static_cast<std::size_t>(i)];
      auto element = std::make_unique<PhyElementBase>();
      single.front() = cell;
      element->initFromCells(single, i, basisModeOf(cell, conf.basisModeOneCellElements));
      physicsCellOrStop(cell).i2e.set(i, 0, true, element.get());
      phyElementsBase.push_back(std::move(element));
    }
    return;
  }

  // 2. Boundary-flag summaries; grouping mode 1 falls back to one-cell elements as soon as one
  // cell touches two different boundary flags.
  for (const newMesh::CellH& cell : activeCells) physicsCellOrStop(cell).processed = false;
  int largest = 0;
  for (const newMesh::CellH& cell : activeCells) {
    largest = std::max(largest, setBoundaryFlagIndex(cell, mode));
    if (largest > 1 && mode == 1) {
      buildElements(0);
      return;
    }
  }

  // 3. Groups of cells, in the order they are found.
  std::vector<std::vector<newMesh::CellH>> groups;
  for (const newMesh::CellH& cell : activeCells) {
    if (physicsCellOrStop(cell).processed) continue;
    std::vector<newMesh::CellH> group;
    std::set<int> flags;
    if (!collectElementCells(cell, group, flags))
      QB_FATAL("the cell itself must have been added to vecCell list at least!\n");
    groups.push_back(std::move(group));
  }
  phyElementsBase.clear();
  num_elementsBase = static_cast<int>(groups.size());
  phyElementsBase.reserve(groups.size());
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const std::vector<newMesh::CellH>& group = groups[k];
    auto element = std::make_unique<PhyElementBase>();
    element->initFromCells(group, static_cast<int>(k),
                           basisModeOf(group.front(), conf.basisModeMultiCellElements));
    for (std::size_t j = 0; j < group.size(); ++j)
      physicsCellOrStop(group[j]).i2e.set(static_cast<int>(k), static_cast<int>(j), true,
                                          element.get());
    phyElementsBase.push_back(std::move(element));
  }
}

int PhyPatch::setBoundaryFlagIndex(const newMesh::CellH& cell, int mode) {
  PhyCell& pc = physicsCellOrStop(cell);
  // 1. - 2.
  if (cell.GetDimension() < topDimension()) {
    pc.indexFirstBoundaryFacet = CELLS_BOUNDARYTYPE_LOWERDIM;
    return -1;
  }
  if (mode == 3) {
    pc.indexFirstBoundaryFacet = 0;
    return 0;
  }
  // 3.
  if (!pc.desc.hasNonzeroFlag())
    QB_FATAL("only physics cells should be sent to this function, no problem wending non-physics "
             "ones but where the function is called only active cells are given to it");
  // 4.
  std::vector<newMesh::CellH> facets;
  cell.GetFacets(facets);
  for (const newMesh::CellH& facet : facets) {
    const PhyCell& fpc = physicsCellOrStop(facet);
    if (fpc.cellT.ct != boundaryT) continue;
    const int flag = fpc.desc.getFlag();
    if (flag == 0)
      QB_FATAL("the boundary flag index of a cell cannot be 0 it should be a nonzero value (>0 "
               "normal cells, <0 extrusion case");
    if (std::find(pc.boundaryFlags.begin(), pc.boundaryFlags.end(), flag) == pc.boundaryFlags.end())
      pc.boundaryFlags.push_back(flag);
  }
  // 5.
  const int count = static_cast<int>(pc.boundaryFlags.size());
  if (count == 0)
    pc.indexFirstBoundaryFacet = 0;
  else if (count == 1)
    pc.indexFirstBoundaryFacet = pc.boundaryFlags.front();
  else
    pc.indexFirstBoundaryFacet = CELLS_BOUNDARYTYPE_MULTIPLE;
  return count;
}

bool PhyPatch::collectElementCells(const newMesh::CellH& cell, std::vector<newMesh::CellH>& group,
                                   std::set<int>& flags) {
  PhyCell& pc = physicsCellOrStop(cell);
  // 1.
  if (pc.processed) return false;
  pc.processed = true;
  group.push_back(cell);

  // 2. A cell on two boundary flags, or one that would bring a second flag into the group, ends
  // the growth here.
  switch (pc.indexFirstBoundaryFacet) {
  case CELLS_BOUNDARYTYPE_NOTSET:
    QB_FATAL("indexFirstBoundaryFacet must be set for cell but indexFirstBoundaryFacet == "
             "CELLS_BOUNDARYTYPE_NOTSET\n");
  case CELLS_BOUNDARYTYPE_LOWERDIM:
  case CELLS_BOUNDARYTYPE_MULTIPLE:
    return true;
  case 0:
    break;
  default:
    flags.insert(pc.indexFirstBoundaryFacet);
    if (flags.size() > 1) return true;
  }

  // 3. Across every unflagged facet shared with exactly one other free cell of the same
  // descriptor.
  std::vector<newMesh::CellH> facets;
  cell.GetFacets(facets);
  std::vector<newMesh::CellH> related;
  std::vector<newMesh::CellH> neighbours;
  std::vector<int> neighbourFacets;
  for (std::size_t i = 0; i < facets.size(); ++i) {
    const newMesh::CellH& facet = facets[i];
    const int facetIndex = static_cast<int>(i);
    PhyCell& fpc = physicsCellOrStop(facet);
    if (fpc.cellT.ct != interiorT && fpc.cellT.ct != boundaryT) continue;
    if (fpc.desc.hasNonzeroFlag()) continue;
    cell.GetFacetNeighbours(facetIndex, related);
    if (related.size() != 1) continue;
    cell.GetFacetNeighboursWithIndices(facetIndex, neighbours, neighbourFacets);
    if (neighbours.size() != 1) continue;
    const newMesh::CellH neighbour = neighbours.front();
    const PhyCell* npc = physicsCellOf(neighbour);
    if (npc == nullptr || npc->desc != pc.desc || npc->processed) continue;
    if (neighbour.GetFacet(neighbourFacets.front()) != facet) continue;
    if (npc->indexFirstBoundaryFacet == CELLS_BOUNDARYTYPE_MULTIPLE) continue;
    fpc.insideElement = true;
    collectElementCells(neighbour, group, flags);
  }
  // 4.
  return true;
}

bool PhyPatch::setAfterElementPolyOrderSet() {
  QB_CHECK(num_elementsBase > 0 &&
               phyElementsBase.size() == static_cast<std::size_t>(num_elementsBase),
           "the patch has no elements to number the degrees of freedom of\n");
  // 1.
  patchDof.clear();
  // 2. Element 0 starts a level of its own below the patch.
  phyElementsBase.front()->peDof.initRoot();
  // 3. Each element numbers its own unknowns and the next one starts after them.
  for (int i = 1; i <= num_elementsBase; ++i) {
    PhyElementBase& previous = *phyElementsBase[static_cast<std::size_t>(i - 1)];
    previous.chainDofLayouts();
    if (i < num_elementsBase)
      phyElementsBase[static_cast<std::size_t>(i)]->peDof.initNextAtLevel(previous.peDof, 0);
  }
  // 4. - 5.
  const DofLayout& last = phyElementsBase.back()->peDof;
  patchDof.dof = last.pos(last.pos.lbound(0)) + last.dof;
  patchDof.numSG = num_elementsBase;
  dofStart.resize(static_cast<std::size_t>(num_elementsBase) + 1);
  for (int i = 0; i < num_elementsBase; ++i) {
    const DofLayout& layout = phyElementsBase[static_cast<std::size_t>(i)]->peDof;
    dofStart[static_cast<std::size_t>(i)] = layout.pos(layout.pos.lbound(0));
  }
  dofStart[static_cast<std::size_t>(num_elementsBase)] = patchDof.dof;
  // 6.
  for (std::unique_ptr<PhyElementBase>& element : phyElementsBase)
    if (!element->setMaxElementOrder()) return false;
  return true;
}

}  // namespace qb
