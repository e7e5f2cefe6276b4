// A fake element behind the element interface, with fake element cells: interior cells and facet
// cells on hand-built mesh cells, basis coordinates in a non-natural mode shifted by a constant,
// and a geometry summary that answers from its members. For point set-ups and integration cells
// without the element library.
#pragma once

#include <iosfwd>
#include <memory>
#include <ostream>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "common/vectortype.h"
#include "numerics/phyelementaccess.h"
#include "numerics/ptcoords.h"

namespace qbtest {

// An element cell: its element, descriptor, the mesh cell of its geometry and its facet index.
class FakeCell : public qb::PhyElementCellAccess {
public:
  FakeCell(qb::PhyElementAccess* e, qb::newMesh::CellH cell, int facet, int flag)
      : pe(e), geom(cell), facetIdx(facet) {
    desc.setFlag(flag);
  }
  qb::PhyElementAccess* element() const override { return pe; }
  const qb::GPDescriptor* descriptor() const override { return &desc; }
  qb::newMesh::CellH geometryCell() const override { return geom; }
  int facetIndex() const override { return facetIdx; }

  qb::PhyElementAccess* pe;
  qb::newMesh::CellH geom;
  int facetIdx;
  qb::GPDescriptor desc;
};

// Interior cells and facet cells on mesh cells; basis coordinates in a non-natural mode are the
// global point minus `shift`. The geometry summary answers from its members.
class FakeElement : public qb::PhyElementAccess {
public:
  void addInterior(qb::newMesh::CellH cell, int flag = 4) {
    interiorCells.push_back(std::make_unique<FakeCell>(this, cell, -1, flag));
  }
  // A facet cell on `facet`, facet index `index` of interior cell `interior`.
  void addFacet(qb::newMesh::CellH facet, int interior, int index, int flag = 4) {
    facetCells.push_back(std::make_unique<FakeCell>(
        this, interiorCells[static_cast<std::size_t>(interior)]->geom, index, flag));
    facetMeshCells.push_back(facet);
  }

  int numInteriorCells() const override { return static_cast<int>(interiorCells.size()); }
  int numFacetCells() const override { return static_cast<int>(facetCells.size()); }
  qb::PhyElementBaseInterior* interiorCell(int) const override { return nullptr; }
  qb::newMesh::CellH interiorCellGeom(int i) const override { return interiorCells[at(i)]->geom; }
  qb::PhyElementBaseFacet* facetCell(int) const override { return nullptr; }
  qb::newMesh::CellH facetCellGeom(int i) const override { return facetMeshCells[at(i)]; }
  qb::PhyElementBaseInterior* facetInteriorCell(int) const override { return nullptr; }
  qb::newMesh::CellH facetInteriorCellGeom(int i) const override { return facetCells[at(i)]->geom; }
  int facetIndexBase(int i) const override { return facetCells[at(i)]->facetIdx; }
  int feDBaseComputed() const override { return 2; }
  int getSpaceDim() const override { return 2; }
  int getDimension() const override { return dimension; }
  void printInteriorCellIDs(std::ostream& out) const override { out << "1"; }
  double getMaxWaveSpeedOnFacet(const qb::newMesh::CellH&) override { return 0.0; }
  void releaseInteriorCell(int) override {}
  qb::BasisMode basisMode() const override { return mode; }
  const qb::PhyElementCellAccess* elementCellAccess(bool interior, int position) const override {
    return interior ? interiorCells[at(position)].get() : facetCells[at(position)].get();
  }
  void globalToBasisCrd(const std::vector<double>& X, qb::QuadPointCrd& q) const override {
    q.alphaB.resize(X.size());
    for (std::size_t i = 0; i < X.size(); ++i) q.alphaB[i] = X[i] - shift[i];
    q.beta.clear();
  }
  void basisCrdToGlobal(const qb::QuadPointCrd& q, std::vector<double>& X) const override {
    X.resize(q.alphaB.size());
    for (std::size_t i = 0; i < X.size(); ++i) X[i] = q.alphaB[i] + shift[i];
  }
  int geometrySpaceDim() const override { return geometryDim; }
  double evaluateGeometry(const std::vector<double>& X, qb::VECTOR& space,
                          double& time) const override {
    ++evaluations;
    space.resize(1);
    space(0) = X[0] * 10.0;
    time = -1.0;
    return 7.0;
  }
  double geometrySize() const override { return size; }
  double geometryBaseTime() const override { return baseTime; }
  double geometryTimeLength() const override { return timeLength; }
  void referenceSegment(std::vector<double>& a, std::vector<double>& b) const override {
    a = A;
    b = B;
  }
  void physicsSubConfigIndices(std::vector<int>& indices) const override {
    ++indexQueries;
    indices = subConfigs;
  }

  qb::BasisMode mode = qb::naturalM;
  std::vector<double> shift{0.5, 0.25, 0.125};
  int geometryDim = 2;
  int dimension = 3; // the element's spacetime dimension
  double size = 3.0, baseTime = 1.0, timeLength = 2.0;
  std::vector<double> A, B;
  std::vector<int> subConfigs;
  mutable int evaluations = 0;
  mutable int indexQueries = 0;
  std::vector<std::unique_ptr<FakeCell>> interiorCells, facetCells;
  std::vector<qb::newMesh::CellH> facetMeshCells;

private:
  static std::size_t at(int i) { return static_cast<std::size_t>(i); }
};

}  // namespace qbtest
