// What the numerics records ask of an element of a patch. The element (built with the physics)
// implements this interface; links, integration cells and element bases hold it by pointer.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/meshhandles.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/phybasis.h"

namespace qb {

// The element's interior and facet cells; the numerics records pass them on without looking in.
class PhyElementBaseInterior;
class PhyElementBaseFacet;
class PhyElementCellAccess;
class PhyBasisElement;
class DerivOrderFlags;
struct QuadPointCrd;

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

  // ---- what points read of the element ----
  // The coordinate mode of the element's basis.
  virtual BasisMode basisMode() const = 0;
  // The interior (or facet) cell at position as a point's block holds it; null when there is
  // none. The element library answers; here, none.
  virtual const PhyElementCellAccess* elementCellAccess(bool interior, int position) const;
  // The element's geometry summary. The bodies here stop naming the operation: only an element
  // with a summary can answer.
  // A global point to basis coordinates, and back.
  virtual void globalToBasisCrd(const std::vector<double>& X, QuadPointCrd& q) const;
  virtual void basisCrdToGlobal(const QuadPointCrd& q, std::vector<double>& X) const;
  // The number of space dimensions the element's cells span.
  virtual int geometrySpaceDim() const;
  // The point centred and scaled by the element's span: space part into space, time into time
  // (0 without time); returns the element's length in time.
  virtual double evaluateGeometry(const std::vector<double>& X, VECTOR& space,
                                  double& time) const;
  // The largest spatial size of the element.
  virtual double geometrySize() const;
  // The element's earliest time and its length in time (both 0 without time).
  virtual double geometryBaseTime() const;
  virtual double geometryTimeLength() const;
  // The space parts of the two vertices that span a one-dimensional element.
  virtual void referenceSegment(std::vector<double>& A, std::vector<double>& B) const;
  // The run configuration's sub-configuration index of each of the element's physics, in order.
  virtual void physicsSubConfigIndices(std::vector<int>& indices) const;

  // ---- what basis values at a point read of the element ----
  // The number of the element's bases (none here) and basis b (null when b is not one of them).
  virtual int numBases() const;
  virtual const PhyBasisElement* basisAt(int b) const;
  // The derivative needs its physics ask by default at interior points (true) or on facets; null
  // when the element has none.
  virtual const DerivOrderFlags* defaultDerivRequest(bool interior) const;
  // True when the element's basis coordinates are its scaled Cartesian coordinates; then the
  // derivative with respect to coordinate a (and b) is the basis derivative scaled by the
  // element's geometry, n entries. Without a geometry summary the scaling stops.
  virtual bool cartesianBasis() const;
  virtual void cartesianFirstDerivative(const VectorArray& first, int a, VECTOR& result,
                                        int n) const;
  virtual void cartesianSecondDerivative(const VectorArray2& second, int a, int b,
                                         VECTOR& result, int n) const;
};

}  // namespace qb
