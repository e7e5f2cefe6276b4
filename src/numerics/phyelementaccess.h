// What the numerics records ask of an element of a patch. The element (built with the physics)
// implements this interface; links, integration cells and element bases hold it by pointer.
#pragma once

#include <iosfwd>

#include "common/meshhandles.h"

namespace qb {

// The element's interior and facet cells; the numerics records pass them on without looking in.
class PhyElementBaseInterior;
class PhyElementBaseFacet;

class PhyElementAccess {
public:
  virtual ~PhyElementAccess() = default;

  virtual int numInteriorCells() const = 0;
  virtual int numFacetCells() const = 0;
  // Interior cell i and its mesh cell.
  virtual PhyElementBaseInterior* interiorCell(int i) const = 0;
  virtual newMesh::CellH interiorCellGeom(int i) const = 0;
  // Facet cell i, its own mesh cell, the interior cell it belongs to with that cell's mesh cell,
  // and its facet index in that interior cell.
  virtual PhyElementBaseFacet* facetCell(int i) const = 0;
  virtual newMesh::CellH facetCellGeom(int i) const = 0;
  virtual PhyElementBaseInterior* facetInteriorCell(int i) const = 0;
  virtual newMesh::CellH facetInteriorCellGeom(int i) const = 0;
  virtual int facetIndexBase(int i) const = 0;

  // The base fe dimension the element recorded for its bases.
  virtual int feDBaseComputed() const = 0;
  // The spatial dimension (1 to 3).
  virtual int getSpaceDim() const = 0;
  // The number of coordinates of the element (space and time).
  virtual int getDimension() const = 0;
  // The mesh ids of the interior cells, separated by blanks.
  virtual void printInteriorCellIDs(std::ostream& out) const = 0;

  // The element's largest wave speed on a mesh cell of its boundary (the mesh's tent heights).
  virtual double getMaxWaveSpeedOnFacet(const newMesh::CellH& facet) = 0;
  // Deletes interior-cell record k with its lists and clears its slot (its mesh cell is going).
  virtual void releaseInteriorCell(int k) = 0;
};

}  // namespace qb
