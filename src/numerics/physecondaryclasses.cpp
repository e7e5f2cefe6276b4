#include "numerics/physecondaryclasses.h"

#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "numerics/phyelementaccess.h"

namespace qb {

namespace {

// Fatal unless position is one of the element's interior (or facet) cells.
void checkPosition(const PhyElementAccess& element, bool interior, int position,
                   const char* operation) {
  const int count = interior ? element.numInteriorCells() : element.numFacetCells();
  if (position < 0 || position >= count)
    QB_FATAL(std::string(operation) + ": position " + std::to_string(position) + " is not one of the " +
             std::to_string(count) + (interior ? " interior" : " facet") + " cells of the element\n");
}

}  // namespace

void IntCell2ElementInfo::set(int locInPatchIn, int locInElementIn, bool interior,
                              PhyElementAccess* element) {
  geomCell = newMesh::CellH();
  interiorGeomCell = newMesh::CellH();
  update(locInPatchIn, locInElementIn, interior, element);
}

void IntCell2ElementInfo::update(int locInPatchIn, int locInElementIn, bool interior,
                                 PhyElementAccess* element) {
  locInPatch = locInPatchIn;
  locInElement = locInElementIn;
  elementInterior = interior;
  peb = element;
  if (element == nullptr) return;
  checkPosition(*element, interior, locInElement, "IntCell2ElementInfo::update");
  if (interior) {
    geomCell = element->interiorCellGeom(locInElement);
    interiorGeomCell = geomCell;
  } else {
    geomCell = element->facetCellGeom(locInElement);
    interiorGeomCell = element->facetInteriorCellGeom(locInElement);
  }
}

void IntCell2ElementInfo::clear() {
  locInPatch = -1;
  locInElement = -1;
  elementInterior = true;
  peb = nullptr;
}

PhyElementBaseInterior* IntCell2ElementInfo::getInteriorCell() const {
  if (!elementInterior || locInElement < 0 || peb == nullptr) return nullptr;
  checkPosition(*peb, true, locInElement, "IntCell2ElementInfo::getInteriorCell");
  return peb->interiorCell(locInElement);
}

PhyElementBaseFacet* IntCell2ElementInfo::getFacetCell() const {
  if (elementInterior || locInElement < 0 || peb == nullptr) return nullptr;
  checkPosition(*peb, false, locInElement, "IntCell2ElementInfo::getFacetCell");
  return peb->facetCell(locInElement);
}

void IntCell2ElementInfo::checkLinkedCell(const char* operation) const {
  if (peb == nullptr)
    QB_FATAL(std::string(operation) + ": the link names no element\n");
  if (locInElement < 0)
    QB_FATAL(std::string(operation) + ": the link names no position in its element\n");
  checkPosition(*peb, elementInterior, locInElement, operation);
}

PhyElementBaseInterior* IntCell2ElementInfo::getCellBase() const {
  checkLinkedCell("IntCell2ElementInfo::getCellBase");
  if (elementInterior) return peb->interiorCell(locInElement);
  return peb->facetInteriorCell(locInElement);
}

int IntCell2ElementInfo::getFacetIndexBase() const {
  checkLinkedCell("IntCell2ElementInfo::getFacetIndexBase");
  if (elementInterior) return -1;
  return peb->facetIndexBase(locInElement);
}

std::ostream& operator<<(std::ostream& out, const IntCell2ElementInfo& link) {
  out << "locInPatch\t" << link.locInPatch << "\tlocInElement\t" << link.locInElement
      << "\telementInterior\t" << (link.elementInterior ? 1 : 0) << '\n';
  out << "peb\t" << static_cast<const void*>(link.peb) << "\tids\t";
  if (link.peb != nullptr) link.peb->printInteriorCellIDs(out);
  out << '\n';
  return out;
}

}  // namespace qb
