// Set-up of a patch: physics cells, cell types, elements and the degree-of-freedom numbering.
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

bool PhyPatch::setUp() { notAvailable("PhyPatch::setUp"); }

bool PhyPatch::matchFacets() { notAvailable("PhyPatch::matchFacets"); }

bool PhyPatch::inheritCellPhysics() { notAvailable("PhyPatch::inheritCellPhysics"); }

void PhyPatch::classifyCells() { notAvailable("PhyPatch::classifyCells"); }

void PhyPatch::buildElements(int) { notAvailable("PhyPatch::buildElements"); }

int PhyPatch::setBoundaryFlagIndex(const newMesh::CellH&, int) { notAvailable("PhyPatch::setBoundaryFlagIndex"); }

bool PhyPatch::collectElementCells(const newMesh::CellH&, std::vector<newMesh::CellH>&, std::set<int>&) { notAvailable("PhyPatch::collectElementCells"); }

bool PhyPatch::setAfterElementPolyOrderSet() { notAvailable("PhyPatch::setAfterElementPolyOrderSet"); }

}  // namespace qb
