// The integration cells of a patch and their matching to the elements on their sides.
#include "physics/core/phypatch.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "functions/startupglobals.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatchcellflags.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

// Modes of the cell-to-cell data of a side.
enum SideMode { kInteriorCell = 0, kInflowSide = 1, kOutflowSide = 2, kInteriorFacet = 3,
                kBoundaryFacet = 4 };

// The cell-to-cell data from an integration cell's mesh cell to the element cell of one of its
// sides. The element cells are the patch's own mesh cells, so the two always coincide: no base
// facet is renumbered and no extrusion side is involved.
C2CInfo sideCellToCell(SideMode mode, bool isInitial) {
  static const phyCell_t kinds[] = {interiorT, inflowT, outflowT, interiorT, boundaryT};
  C2CInfo info;
  info.kind = kinds[mode];
  info.baseCT = PhyCellType(info.kind, mode == kInflowSide && isInitial);
  info.classify();
  return info;
}

PhyCell& physicsCellOrStop(const newMesh::CellH& cell) {
  PhyCell* pc = physicsCellOf(cell);
  if (pc == nullptr)
    QB_FATAL("mesh cell " + std::to_string(cell.GetID()) + " of the patch has no physics cell\n");
  return *pc;
}

// The element the cell's physics cell is linked to; null without one.
PhyElementBase* linkedElement(const newMesh::CellH& cell) {
  const PhyCell* pc = physicsCellOf(cell);
  if (pc == nullptr || pc->i2e.peb == nullptr) return nullptr;
  return static_cast<PhyElementBase*>(pc->i2e.peb);
}

// Raises the cell's linear and nonlinear flags from an element's physics set (never clears them).
void raiseLinearity(PhyIntCellBASE& cell, const PhyElementBase& element) {
  if (element.descProp.have_linear) cell.have_linear = true;
  if (element.descProp.have_nonlinear) cell.have_nonlinear = true;
}

// A facet link of cell to element's facet cell facetIndex.
void addSide(PhyIntCellBASE& cell, int elementIndex, int facetIndex, PhyElementBase& element,
             int position, SideMode mode, bool isInitial) {
  cell.facetsBase.emplace_back();
  IntCellBase& side = cell.facetsBase.back();
  side.eh.set(elementIndex, facetIndex, false, &element);
  side.pos = position;
  side.c2cInfo = sideCellToCell(mode, isInitial);
  raiseLinearity(cell, element);
}

std::vector<PhyIntCellH>& facetHandles(PhyElementBase& element, int facetIndex) {
  QB_CHECK(facetIndex >= 0 && facetIndex < static_cast<int>(element.facetCellsBase.size()) &&
               element.facetCellsBase[static_cast<std::size_t>(facetIndex)] != nullptr,
           "the element has no facet cell " + std::to_string(facetIndex) + "\n");
  return element.facetCellsBase[static_cast<std::size_t>(facetIndex)]->facetIntCellsBase;
}

std::vector<PhyIntCellH>& interiorHandles(PhyElementBase& element, int position) {
  QB_CHECK(position >= 0 && position < static_cast<int>(element.interiorCellsBase.size()) &&
               element.interiorCellsBase[static_cast<std::size_t>(position)] != nullptr,
           "the element has no interior cell " + std::to_string(position) + "\n");
  return element.interiorCellsBase[static_cast<std::size_t>(position)]->interiorIntCellsBase;
}

// Appends the handle of integration cell `index` to an element cell's list at the position the
// link expects; a list that has moved on since the link was made stops with `assertion`.
void appendHandle(std::vector<PhyIntCellH>& handles, const IntCellBase& link, int index,
                  PhyIntCellBASE* cell, const char* assertion) {
  QB_CHECK(static_cast<int>(handles.size()) == link.pos, assertion);
  // A new element cell's list takes the storage of a list that an earlier patch dropped.
  intCellStoragePool().lendHandles(handles);
  PhyIntCellH handle;
  handle.loc = index;
  handle.pintCPtr = cell;
  handle.c2cInfo = link.c2cInfo;
  handles.push_back(handle);
}

// The index of element's facet cell on facet; a missing or repeated match reports under label and
// stops.
int matchingFacetIndex(PhyPatch& patch, const PhyElementBase& element,
                       const newMesh::CellH& facet, const char* label) {
  const int index = element.findFacetIndex(facet);
  if (index >= 0) return index;
  console() << label << '\t' << index << '\n';
  debugStream() << label << '\t' << index << '\n';
  patch.printElementsAndIntCells(0);
  if (index == -1)
    QB_FATAL("there should be exactly one facet of the PhyElementBase pe that matches facet "
             "facetCell\n");
  QB_FATAL("there cannot be more than one match for facets of a PhyElementBase\n");
}

// A new integration cell: a cell record that an earlier patch released, when the run's pool keeps
// one, else a new record; its own point is one that a gone cell left, when there is one.
std::unique_ptr<PhyIntCellBASE> newIntCell() {
  IntCellStoragePool& pool = intCellStoragePool();
  std::unique_ptr<PhyIntCellBASE> cell = pool.takeCell();
  if (cell->cellCrds == nullptr) {
    pool.lendCellPoint(*cell);
    if (cell->cellCrds == nullptr) cell->cellCrds = std::make_unique<ptCoords>();
  }
  return cell;
}

// Keeps, in order, the cells (with their facet indices) of this patch and of the patches below it;
// returns their number.
int keepPatchCells(std::vector<newMesh::CellH>& cells, std::vector<int>& facetIndices) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const PatchCellFlags flags = patchCellFlags(cells[i]);
    if (!flags.predecessor && !flags.active) continue;
    cells[kept] = cells[i];
    facetIndices[kept] = facetIndices[i];
    ++kept;
  }
  cells.resize(kept);
  facetIndices.resize(kept);
  return static_cast<int>(kept);
}
}  // namespace

void PhyPatch::buildIntCells() {
  // 1. Predecessor cells keep their marks: they belong to the elements of earlier patches.
  for (const newMesh::CellH& cell : patchCells) {
    PhyCell* pc = physicsCellOf(cell);
    if (pc != nullptr && !patchCellFlags(cell).predecessor) pc->processed = false;
  }

  // 2. The patch's list of cells takes the storage of a gone patch's list.
  intCellStoragePool().lendCellList(phyIntsBase);
  thread_local std::vector<newMesh::CellH> tree;  // kept from patch to patch
  for (int e = 0; e < num_elementsBase; ++e) {
    PhyElementBase* pe = phyElementsBase[static_cast<std::size_t>(e)].get();
    for (PhyElementBaseInterior* interior : pe->interiorCellsBase) {
      if (interior == nullptr) continue;
      interior->geomCell.GetCoarseningTree(tree);
      for (const newMesh::CellH& cell : tree) makeInteriorIntCell(cell);
    }
    for (std::size_t k = 0; k < pe->facetCellsBase.size(); ++k) {
      PhyElementBaseFacet* facet = pe->facetCellsBase[k];
      if (facet == nullptr) continue;
      const int facetIndex = static_cast<int>(k);
      const int ct = static_cast<int>(facet->facetCellType.ct);
      if (ct < 0 || ct > boundaryT) QB_FATAL("unknown facet type\n");
      if (ct == noneCellT) {
        console() << "phyElementsBase[" << e << "]->facetCellsBase[" << facetIndex << "] "
                  << facet->geomCell.GetID() << '\n';
        QB_FATAL("cell type is not set!\n");
      }
      facet->geomCell.GetCoarseningTree(tree);
      if (ct == inflowT) {
        for (const newMesh::CellH& cell : tree)
          makeInflowIntCell(cell, pe, facetIndex, facet->facetCellType.ini);
      } else if (ct == outflowT) {
        if (tree.size() != 1)
          QB_FATAL("for outflow facet cell number of cells in not equal to 1\n");
        makeOutflowIntCell(tree.front(), pe, facetIndex);
      } else {
        for (const newMesh::CellH& cell : tree) makeInteriorIntCell(cell);
      }
    }
  }

  // 3.
  num_phyIntsBase = static_cast<int>(phyIntsBase.size());
  for (std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase) cell->setDescriptors();
}

bool PhyPatch::makeInflowIntCell(const newMesh::CellH& facet, PhyElementBase* pe,
                                 int facetIndexBase, bool isInitial) {
  // 1.
  PhyCell& fpc = physicsCellOrStop(facet);
  if (fpc.processed)
    QB_FATAL("the inflow facet type should not have been processed more than once!\n");
  if (fpc.i2e.hasElement())
    QB_FATAL("inflow facet is associated with an element, (in 3-1 coarsening we may have a "
             "cohesive element here, may need to modify this function\n");
  // 2.
  auto cell = newIntCell();
  cell->geomCellBase = facet;
  const int numSides = matchInflowFacet(facet, cell.get(), pe, facetIndexBase, isInitial);
  if (numSides == 0) {
    fpc.processed = true;
    return false;
  }
  QB_CHECK(isInitial == (numSides == 1), "isInitial == (numBoundaryInts == 1)");
  // 3.
  cell->cellT = PhyCellType(inflowT, isInitial);
  cell->numFacetIntBase = numSides;
  cell->numFacetInActivePatch = 1;
  const int index = static_cast<int>(phyIntsBase.size());
  appendHandle(facetHandles(*pe, facetIndexBase), cell->facetsBase.front(), index, cell.get(),
               "posOfIntCellInElementCell == "
               "(pe->facetCellsBase[facetIndexBase]->getIntCellPosition())");
  phyIntsBase.push_back(std::move(cell));
  fpc.processed = true;
  return true;
}

int PhyPatch::matchInflowFacet(const newMesh::CellH& facet, PhyIntCellBASE* intCell,
                               PhyElementBase* pe, int facetIndexBase, bool isInitial) {
  QB_CHECK(intCell != nullptr && pe != nullptr, "an inflow facet is matched without its cell\n");
  // 1.
  // Kept from call to call (the query clears them): matching a facet allocates no list.
  thread_local std::vector<newMesh::CellH> cells;
  thread_local std::vector<int> facetIndices;
  const int n = facetCofaces(facet, 1, cells, facetIndices);
  if (n < 1 || n > 2) {
    std::ostream& out = console();
    out << "cell inflow\n" << facet.GetID() << '\n';
    for (int i = 0; i < n; ++i)
      out << "Higher i\n" << i << '\t' << facetIndices[static_cast<std::size_t>(i)] << '\t'
          << cells[static_cast<std::size_t>(i)].GetID() << '\n';
    QB_FATAL("inflow facet has more than one higher dimensional cell neighbor!\n");
  }
  // 2. The neighbour in the patch must be the element the facet belongs to.
  int numPredecessors = 0;
  for (const newMesh::CellH& neighbour : cells) {
    if (patchCellFlags(neighbour).predecessor) {
      ++numPredecessors;
      continue;
    }
    const PhyElementBase* element = linkedElement(neighbour);
    if (element == nullptr)
      QB_FATAL("higher dim neighbor of inflow facet to interior of the patch should be an "
               "existent element\n");
    if (element != pe) QB_FATAL("elements do not match\n");
    if (matchingFacetIndex(*this, *element, facet, "InflowMainLeafmatchingFacetIndex") !=
        facetIndexBase)
      QB_FATAL("facet index does not match with function input\n");
  }
  if (numPredecessors > 1) QB_FATAL("there should be <= 1 predecessor\n");

  // 3.
  if (!pe->descProp.intFacet) return 0;
  addSide(*intCell, pe->locInPatch, facetIndexBase, *pe,
          static_cast<int>(facetHandles(*pe, facetIndexBase).size()), kInflowSide, isInitial);
  // 4.
  if (isInitial) return 1;

  // 5. The element of the earlier patch below the facet.
  if (n != 2)
    QB_FATAL("cell is marked as nonInitial inflow yet does not have 2 higher dimensional "
             "neighbors!\n");
  const newMesh::CellH* predecessor = nullptr;
  int count = 0;
  for (const newMesh::CellH& neighbour : cells) {
    const PatchCellFlags flags = patchCellFlags(neighbour);
    if (flags.predecessor && flags.active)
      QB_FATAL("a cell is both marked as activePatch and Predecessor\n");
    if (!flags.predecessor && !flags.active)
      QB_FATAL("a cell is marked as neither of activePatch and Predecessor\n");
    if (flags.predecessor) {
      ++count;
      predecessor = &neighbour;
    }
  }
  if (count != 1) QB_FATAL("there should be exactly one predecessor\n");
  PhyElementBase* below = linkedElement(*predecessor);
  if (below == nullptr)
    QB_FATAL("higher dim neighbor of inflow facet to interior of the patch should be an existent "
             "element\n");
  const int belowFacet = matchingFacetIndex(*this, *below, facet, "InflowNbrLeafmatchingFacetIndex");
  addSide(*intCell, -below->locInPatch, belowFacet, *below, -1, kInflowSide, isInitial);
  return 2;
}

bool PhyPatch::makeOutflowIntCell(const newMesh::CellH& facet, PhyElementBase* pe,
                                  int facetIndexBase) {
  PhyCell& fpc = physicsCellOrStop(facet);
  if (fpc.processed)
    QB_FATAL("the outflow facet type should not have been processed more than once!\n");
  if (fpc.i2e.hasElement()) QB_FATAL("outflow facet is associated with an element\n");
  auto cell = newIntCell();
  cell->geomCellBase = facet;
  if (!matchOutflowFacet(facet, cell.get(), pe, facetIndexBase)) {
    fpc.processed = true;
    return false;
  }
  cell->cellT = PhyCellType(outflowT, false);
  cell->numFacetIntBase = 1;
  cell->numFacetInActivePatch = 1;
  const int index = static_cast<int>(phyIntsBase.size());
  std::vector<PhyIntCellH>& handles = facetHandles(*pe, facetIndexBase);
  appendHandle(handles, cell->facetsBase.front(), index, cell.get(),
               "posOfIntCellInElementCell == "
               "(pe->facetCellsBase[facetIndexBase]->getIntCellPosition())");
  QB_CHECK(handles.size() == 1, "pe->facetCellsBase[facetIndexBase]->facetIntCellsBase.size() == 1");
  phyIntsBase.push_back(std::move(cell));
  fpc.processed = true;
  return true;
}

bool PhyPatch::matchOutflowFacet(const newMesh::CellH& facet, PhyIntCellBASE* intCell,
                                 PhyElementBase* pe, int facetIndexBase) {
  QB_CHECK(intCell != nullptr && pe != nullptr, "an outflow facet is matched without its cell\n");
  thread_local std::vector<newMesh::CellH> cells;  // kept from call to call, as above
  thread_local std::vector<int> facetIndices;
  if (facetCofaces(facet, 2, cells, facetIndices) != 1)
    QB_FATAL("outflow facet has more than one higher dimensional cell neighbor!\n");
  const PhyElementBase* element = linkedElement(cells.front());
  if (element == nullptr)
    QB_FATAL("higher dimensional neighbor of outflow facet is not an existing PhyElementBase\n");
  if (element != pe) QB_FATAL("elements do not match\n");
  if (matchingFacetIndex(*this, *element, facet, "outflowLeafmatchingFacetIndex") !=
      facetIndexBase)
    QB_FATAL("facet index does not match with function input\n");
  if (!pe->descProp.intFacet) return false;
  addSide(*intCell, pe->locInPatch, facetIndexBase, *pe,
          static_cast<int>(facetHandles(*pe, facetIndexBase).size()), kOutflowSide, false);
  const IntCellBase& side = intCell->facetsBase.back();
  if (!side.c2cInfo.baseFacetIndicesValid || !side.c2cInfo.sideTypesValid)
    QB_FATAL("outflow facet of an element must match the element!\n");
  QB_CHECK(side.pos == 0, "pIntbndy.pos == 0");
  return true;
}

int PhyPatch::makeInteriorIntCell(const newMesh::CellH& cell) {
  PhyCell& pc = physicsCellOrStop(cell);
  // 1.
  if (pc.processed) return 0;
  auto intCell = newIntCell();
  intCell->geomCellBase = cell;

  // 2. The interior part: the one element that holds the cell or one of its subcells.
  // The lists of this function are kept from cell to cell (each query clears its list first).
  thread_local std::vector<newMesh::CellH> tree;
  cell.GetSubcellTree(tree);
  const newMesh::CellH* holder = nullptr;
  for (const newMesh::CellH& c : tree) {
    if (linkedElement(c) == nullptr) continue;
    if (holder != nullptr)
      QB_FATAL("there should be no more than one PhyEementBase including cell ch!\n");
    holder = &c;
  }
  PhyElementBase* interiorElement = nullptr;
  if (holder != nullptr) {
    const IntCell2ElementInfo& link = physicsCellOrStop(*holder).i2e;
    PhyElementBase* element = linkedElement(*holder);
    if (element->descProp.intInterior) {
      interiorElement = element;
      intCell->interiorIntBase.eh = link;
      intCell->interiorIntBase.c2cInfo = sideCellToCell(kInteriorCell, false);
      intCell->interiorIntBase.pos =
          static_cast<int>(interiorHandles(*element, link.locInElement).size());
      intCell->InteriorInt = true;
      raiseLinearity(*intCell, *element);
    }
  }

  // 3. One side per neighbour whose element integrates over facets.
  thread_local std::vector<newMesh::CellH> neighbours;
  thread_local std::vector<int> neighbourFacets;
  cell.GetNeighboursWithFacetIndices(neighbours, neighbourFacets);
  const SideMode mode = neighbours.size() == 1 ? kBoundaryFacet : kInteriorFacet;
  for (std::size_t k = 0; k < neighbours.size(); ++k) {
    const newMesh::CellH& neighbour = neighbours[k];
    // A neighbour without physics data lies outside what this process solves.
    const PhyCell* npc = physicsCellOf(neighbour);
    if (npc == nullptr) continue;
    PhyElementBase* element = linkedElement(neighbour);
    if (element == nullptr || !element->descProp.intFacet) continue;
    const newMesh::CellH facet = neighbour.GetFacet(neighbourFacets[k]);
    const int facetIndex =
        matchingFacetIndex(*this, *element, facet, "InteriorLeafmatchingFacetIndex");
    addSide(*intCell, npc->i2e.locInPatch, facetIndex, *element,
            static_cast<int>(facetHandles(*element, facetIndex).size()), mode, false);
  }
  const int numSides = static_cast<int>(intCell->facetsBase.size());

  // 4.
  if (interiorElement == nullptr && numSides == 0) {
    pc.processed = true;
    return 0;
  }

  // 5.
  intCell->numFacetIntBase = numSides;
  intCell->numFacetInActivePatch = numSides;
  intCell->cellT = PhyCellType(pc.cellT.ct, false);
  if (numSides == 1)
    intCell->cellT.ct = boundaryT;
  else
    QB_CHECK(intCell->cellT.ct == interiorT, "pIntCell->cellT.ct == interiorT");
  const int index = static_cast<int>(phyIntsBase.size());
  if (interiorElement != nullptr)
    appendHandle(interiorHandles(*interiorElement, intCell->interiorIntBase.eh.locInElement),
                 intCell->interiorIntBase, index, intCell.get(),
                 "posOfIntCellInElementCell == "
                 "(pe->interiorCellsBase[locInElement]->getIntCellPosition())");
  for (const IntCellBase& side : intCell->facetsBase)
    appendHandle(facetHandles(*static_cast<PhyElementBase*>(side.eh.peb), side.eh.locInElement),
                 side, index, intCell.get(),
                 "posOfIntCellInElementCell == "
                 "(pe->facetCellsBase[locInElement]->getIntCellPosition())");
  phyIntsBase.push_back(std::move(intCell));
  pc.processed = true;
  return 1;
}

int PhyPatch::facetCofaces(const newMesh::CellH& facet, int /*mode*/,
                           std::vector<newMesh::CellH>& cells, std::vector<int>& facetIndices) {
  facet.GetNeighboursWithFacetIndices(cells, facetIndices);
  if (cells.size() < 3) return static_cast<int>(cells.size());
  // Among many, only the cells of this patch and of the patches below it count.
  return keepPatchCells(cells, facetIndices);
}

int PhyPatch::facetNeighboursInPatch(const newMesh::CellH& cell, int facetIndex,
                                     std::vector<newMesh::CellH>& cells,
                                     std::vector<int>& facetIndices) {
  cell.GetFacetNeighboursWithIndices(facetIndex, cells, facetIndices);
  return keepPatchCells(cells, facetIndices);
}

}  // namespace qb
