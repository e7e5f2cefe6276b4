// The integration cells of a patch and their matching to the elements on their sides.
#include "physics/core/phypatch.h"

#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

// Not built yet: stops, naming the operation.
[[noreturn]] void notAvailable(const char* operation) {
  QB_FATAL(std::string(operation) + " is not available\n");
}

}  // namespace

void PhyPatch::buildIntCells() { notAvailable("PhyPatch::buildIntCells"); }

bool PhyPatch::makeInflowIntCell(const newMesh::CellH&, PhyElementBase*, int, bool) { notAvailable("PhyPatch::makeInflowIntCell"); }

int PhyPatch::matchInflowFacet(const newMesh::CellH&, PhyIntCellBASE*, PhyElementBase*, int, bool) { notAvailable("PhyPatch::matchInflowFacet"); }

bool PhyPatch::makeOutflowIntCell(const newMesh::CellH&, PhyElementBase*, int) { notAvailable("PhyPatch::makeOutflowIntCell"); }

bool PhyPatch::matchOutflowFacet(const newMesh::CellH&, PhyIntCellBASE*, PhyElementBase*, int) { notAvailable("PhyPatch::matchOutflowFacet"); }

int PhyPatch::makeInteriorIntCell(const newMesh::CellH&) { notAvailable("PhyPatch::makeInteriorIntCell"); }

int PhyPatch::facetCofaces(const newMesh::CellH&, int, std::vector<newMesh::CellH>&, std::vector<int>&) { notAvailable("PhyPatch::facetCofaces"); }

int PhyPatch::facetNeighboursInPatch(const newMesh::CellH&, int, std::vector<newMesh::CellH>&, std::vector<int>&) { notAvailable("PhyPatch::facetNeighboursInPatch"); }

}  // namespace qb
