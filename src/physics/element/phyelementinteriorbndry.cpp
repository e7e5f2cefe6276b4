/*
 * Ties the interior and facet cells of an element to the mesh cells they stand on and to the
 * physics cells behind those. Interior cells read their descriptor and geometry properties from
 * the physics cell of their own mesh cell. A facet cell enters itself in its interior cell at
 * set-up, and later asks that cell for its descriptor and mesh cell. An interior cell must
 * therefore exist before its facets are set up and outlive their use of it. The rest writes both
 * kinds of cell and a field map as text.
 */
#include "physics/element/phyelementinteriorbndry.h"

#include <ostream>

#include "common/fatalerror.h"
#include "physics/core/phycell.h"
#include "physics/core/physecondaryfunctions.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

// The dumps write a mesh cell with every facet and its location, at the top level.
void dumpMeshCell(std::ostream& out, const newMesh::CellH& cell) {
  // A null handle prints nothing, so the dump's start and end markers then stand with no cell
  // between them.
  if (!cell.IsNull()) printMeshCell(cell, out, true, false, true, 0);
}

// Turns a missing physics cell into a fatal error that names the caller through `what`, so the
// getters below can use the result without a null test of their own.
PhyCell& physicsCellOrStop(const newMesh::CellH& cell, const char* what) {
  PhyCell* pc = physicsCellOf(cell);
  if (pc == nullptr) QB_FATAL(std::string(what) + ": the mesh cell has no physics cell\n");
  return *pc;
}

}  // namespace

// ---- interior cells ----

void PhyElementBaseInterior::init(PhyElementBase* element, const newMesh::CellH& cell,
                                  int position) {
  pe = element;
  geomCell = cell;
  geomCellID = cell.IsNull() ? 0 : cell.GetID();
  locInElement = position;
}

// Finds facet i in two ways: through the link kept by the facet's physics cell or, without a
// usable link, by searching the element's facets. Calls GetFacet on geomCell unchecked, so the
// cell must be set and i must be one of its facet indices.
PhyElementBaseFacet* PhyElementBaseInterior::findFacet(int i) const {
  const newMesh::CellH facet = geomCell.GetFacet(i);
  const PhyCell* facetPc = physicsCellOf(facet);
  if (facetPc != nullptr && facetPc->i2e.isFacet() && facetPc->i2e.hasElement() &&
      facetPc->i2e.locInElement >= 0) {
    // A link that exists must agree with the request. If i is 2 and the linked facet has
    // facetIndexBase 1, the run stops instead of falling back to the search.
    PhyElementBaseFacet* f = facetPc->i2e.getFacetCell();
    if (f == nullptr || f->eInteriorBase != this || f->facetIndexBase != i)
      QB_FATAL("the facet base does not correspond to the requested facet index of element "
               "interior base\n");
    return f;
  }
  // The element named by this cell's own link; the owning element when the cell is not linked.
  const PhyElementBase* element = pe;
  const PhyCell* ownPc = physicsCellOf(geomCell);
  if (ownPc != nullptr && ownPc->i2e.hasElement()) {
    // A linked object of another type gives null here, and the search stays with pe.
    const auto* linked = dynamic_cast<const PhyElementBase*>(ownPc->i2e.peb);
    if (linked != nullptr) element = linked;
  }
  if (element == nullptr) return nullptr;
  // The smaller of the stored count and the vector's size bounds the search, so a count ahead of
  // the vector cannot index past its end.
  const int n = std::min(element->numFacetCellsBase,
                         static_cast<int>(element->facetCellsBase.size()));
  for (int k = 0; k < n; ++k) {
    PhyElementBaseFacet* f = element->facetCellsBase[static_cast<std::size_t>(k)];
    if (f != nullptr && f->eInteriorBase == this && f->facetIndexBase == i) return f;
  }
  // Null means that no facet matched, which callers have to handle; a contradictory link stops
  // above instead.
  return nullptr;
}

GPDescriptor PhyElementBaseInterior::getGeomCellIndexSet() const {
  return physicsCellOrStop(geomCell, "PhyElementBaseInterior::getGeomCellIndexSet").desc;
}

// Points into the physics cell itself, unlike the copy from getGeomCellIndexSet: a write through
// it changes the descriptor there, and it is valid as long as that cell lives.
GPDescriptor* PhyElementBaseInterior::getGPDescriptorPtr() const {
  return &physicsCellOrStop(geomCell, "PhyElementBaseInterior::getGPDescriptorPtr").desc;
}

gCellGeomProp* PhyElementBaseInterior::getGeomProp() const {
  return physicsCellOrStop(geomCell, "PhyElementBaseInterior::getGeomProp").getGeomProp();
}

// ---- facet cells ----

void PhyElementBaseFacet::init(PhyElementBase* element, const newMesh::CellH& facet,
                               PhyElementBaseInterior* interior, int facetIndex, int position,
                               phyCell_t ct, bool ini) {
  QB_CHECK(interior != nullptr, "a facet cell needs its interior cell\n");
  QB_CHECK(facetIndex >= 0, "a facet cell needs a facet index of 0 or more\n");
  pe = element;
  geomCell = facet;
  geomCellID = facet.IsNull() ? 0 : facet.GetID();
  eInteriorBase = interior;
  facetIndexBase = facetIndex;
  locInElement = position;
  facetCellType = PhyCellType(ct, ini);
  std::vector<PhyElementBaseFacet*>& slots = interior->facetBases;
  // Facets may arrive in any index order. With one slot present, facetIndex 3 grows the vector to
  // four; slots 1 and 2 stay null until their facets are set up.
  if (static_cast<int>(slots.size()) <= facetIndex)
    slots.resize(static_cast<std::size_t>(facetIndex) + 1, nullptr);
  // Stores a plain pointer, so the facet must keep its address from here on. A second facet with
  // the same index replaces the first.
  slots[static_cast<std::size_t>(facetIndex)] = this;
}

// Copies the descriptor of the facet's integration cell, not that of the bounded element cell as
// descriptor() does. With none or several integration cells there is no single answer, and the run
// stops.
GPDescriptor PhyElementBaseFacet::getGPDescriptor() const {
  if (facetIntCellsBase.size() != 1 || facetIntCellsBase[0].pintCPtr == nullptr)
    QB_FATAL("the facet does not have 1 and only 1 integration cell, so cannot return a unique "
             "GPDescriptor, need to comment out this line\n");
  return facetIntCellsBase[0].pintCPtr->desc;
}

// A point's side block reads its material and physics data through this: that of the element
// cell the facet bounds, not the facet's own descriptor (which carries boundary flags, and is one
// descriptor for the two sides of a material interface).
const GPDescriptor* PhyElementBaseFacet::descriptor() const {
  QB_CHECK(eInteriorBase != nullptr, "a facet cell without its interior cell has no descriptor\n");
  return eInteriorBase->getGPDescriptorPtr();
}

PhyElementAccess* PhyElementBaseFacet::element() const { return pe; }

newMesh::CellH PhyElementBaseFacet::geometryCell() const {
  QB_CHECK(eInteriorBase != nullptr, "a facet cell without its interior cell has no geometry\n");
  return eInteriorBase->geomCell;
}

PhyElementAccess* PhyElementBaseInterior::element() const { return pe; }

// Uses the facet's own mesh cell, whereas geometryCell() returns the interior's.
gCellGeomProp* PhyElementBaseFacet::getGeomProp() const {
  return physicsCellOrStop(geomCell, "PhyElementBaseFacet::getGeomProp").getGeomProp();
}

// ---- dumps ----

std::ostream& operator<<(std::ostream& out, const PhyElementBaseInterior& interior) {
  out << "INTERIOR_BASE_START\n"
      << "INTERIOR_BASE_CELLH_START\n"
      << "geomCell\n";
  dumpMeshCell(out, interior.geomCell);
  out << "INTERIOR_BASE_CELLH_END\n" << '\n';
  out << "INTERIOR_BASE_INTEGRATIONCELLS_START\n"
      << "\n\n interiorIntCellsBase\t" << interior.interiorIntCellsBase.size() << '\n';
  for (std::size_t i = 0; i < interior.interiorIntCellsBase.size(); ++i)
    out << "INTERIOR_BASE_INTEGRATIONCELLS" << i << '\n'
        << interior.interiorIntCellsBase[i] << '\n';
  out << "INTERIOR_BASE_END\n" << '\n';
  return out;
}

std::ostream& operator<<(std::ostream& out, const PhyElementBaseFacet& facet) {
  out << "FACET_BASE START\n"
      << "facetIndexBase\t" << facet.facetIndexBase << "\tfacetCellType\t" << facet.facetCellType
      << '\n'
      << '\n';
  out << "PHYELEMENTBASE_FACET_INTERIORGEOMCELL_START\n"
      << "eInteriorBasePtr\t" << static_cast<const void*>(facet.eInteriorBase) << '\n';
  // The pointer value is written before this test, so the output already shows the null when the
  // run stops.
  if (facet.eInteriorBase == nullptr) QB_FATAL("pebf.eInteriorBase == NULL");
  out << "eInteriorBase\t"
      << "interior geomCell\n";
  dumpMeshCell(out, facet.eInteriorBase->geomCell);
  out << '\n'
      << "PHYELEMENTBASE_FACET_INTERIORGEOMCELL_END\n"
      << "FACETBASE_PhyIntCellH_START\n"
      << "\n\n facetIntCellsBase\t" << facet.facetIntCellsBase.size() << '\n';
  for (std::size_t i = 0; i < facet.facetIntCellsBase.size(); ++i)
    out << "FACETBASE_PhyIntCellH" << i << '\n' << facet.facetIntCellsBase[i] << '\n';
  out << '\n' << "FACET_BASE END\n";
  return out;
}

void printFieldToPhysicsMap(std::ostream& out, const PhyFieldToPhysics& fieldToPhysics) {
  // The mapped slots are counted in a first pass because the size is printed ahead of the entries.
  int count = 0;
  for (int position : fieldToPhysics)
    if (position >= 0) ++count;
  out << "\nsz\t" << count << '\n';
  for (int slot = 0; slot < kPhyFieldSlots; ++slot) {
    const int position = fieldToPhysics[static_cast<std::size_t>(slot)];
    if (position < 0) continue;
    // Slot numbers lie one above the field values: slot 3 holding position 1 prints the field of
    // value 2 with position 1. Slot 0 thus stands for value -1.
    out << static_cast<phyF>(slot - 1) << " -> \n\t" << position << '\n';
  }
}

}  // namespace qb
