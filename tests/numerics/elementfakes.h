// Test stand-ins for what numerics records ask of a run: an element without cells that names
// itself by a given text, and the coordinate facts of a space-then-time run.
#pragma once

#include <ostream>
#include <string>

#include "common/coordinatefacts.h"
#include "numerics/phyelementaccess.h"

namespace qbtest {

// Base is the element interface or a class derived from it.
template <class Base>
class FakeElementOf : public Base {
public:
  int feD = 1, spaceDim = 2, dimension = 2;
  std::string ids; // what printInteriorCellIDs writes

  int numInteriorCells() const override { return 0; }
  int numFacetCells() const override { return 0; }
  qb::PhyElementBaseInterior* interiorCell(int) const override { return nullptr; }
  qb::newMesh::CellH interiorCellGeom(int) const override { return qb::newMesh::CellH(); }
  qb::PhyElementBaseFacet* facetCell(int) const override { return nullptr; }
  qb::newMesh::CellH facetCellGeom(int) const override { return qb::newMesh::CellH(); }
  qb::PhyElementBaseInterior* facetInteriorCell(int) const override { return nullptr; }
  qb::newMesh::CellH facetInteriorCellGeom(int) const override { return qb::newMesh::CellH(); }
  int facetIndexBase(int) const override { return -1; }
  int feDBaseComputed() const override { return feD; }
  int getSpaceDim() const override { return spaceDim; }
  int getDimension() const override { return dimension; }
  // The space dimension of the element's cells: spaceDim unless geometryDim is set.
  int geometrySpaceDim() const override { return geometryDim >= 0 ? geometryDim : spaceDim; }
  int geometryDim = -1;
  void printInteriorCellIDs(std::ostream& out) const override { out << ids; }
  double getMaxWaveSpeedOnFacet(const qb::newMesh::CellH&) override { return 0.0; }
  void releaseInteriorCell(int) override {}
  qb::BasisMode basisMode() const override { return mode; }
  qb::BasisMode mode = qb::cartM;
};

// One space part, then one time part.
inline qb::CoordinateFacts spaceThenTimeFacts() {
  qb::CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.numParts = 2;
  facts.timeIndex = 1;
  return facts;
}

}  // namespace qbtest
