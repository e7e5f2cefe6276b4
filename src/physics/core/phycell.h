// The physics data a mesh cell carries: its geometry, boundary flags, element error terms, its
// kind and element link in the current patch, its descriptor and its cached wave speed. The mesh
// owns it as the cell's auxiliary data; the mesh archive keeps only its base part.
#pragma once

#include <cstddef>
#include <vector>

#include "common/commongp_classes.h"
#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "mesh/meshdatabases.h"
#include "numerics/cellgeom.h"
#include "numerics/physecondaryclasses.h"
#include "physics/error/phyerror.h"

namespace qb {

class ptCoords;

// The "not set" value of a top-dimensional cell's boundary-flag summary.
constexpr int CELLS_BOUNDARYTYPE_NOTSET = -1073741825;
// The summary of a cell below the top dimension, and of a cell that touches two or more different
// boundary flags.
constexpr int CELLS_BOUNDARYTYPE_LOWERDIM = -2147483647 - 1;
constexpr int CELLS_BOUNDARYTYPE_MULTIPLE = -1073741824;
// The wave speed given to a cell whose speed cannot be computed (never 0: tent heights divide
// by it).
constexpr double kNegligibleWaveSpeed = 2.2250738585072014e-305;

class PhyCell : public newMesh::AuxiliaryData {
public:
  // Every tent makes physics cells for its new mesh cells while the mesh frees those behind the
  // front: a new cell takes the block and the descriptor's list of a gone one when the run kept
  // any (the run owns them; its reset frees them).
  PhyCell();
  PhyCell(const PhyCell&) = default;
  PhyCell& operator=(const PhyCell&) = default;
  // Releases the linked element's interior-cell record when the cell is one of its interior
  // cells. Reads no run configuration: the run may already be gone.
  ~PhyCell() override;
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);

  PhyCellType getCellType() const { return cellT; }
  // The cell's geometry property, built to level 2 on first use; a cell without a constant
  // Jacobian and no property stops.
  gCellGeomProp* getGeomProp();
  // The wave speed the mesh uses for the cell; each answer not taken from the fixed speed gets a
  // line in "ws.txt".
  double getCellScalar(const newMesh::CellH& cell);
  // Fills maxWaveSpeed; false (and the negligible speed) when the physics cannot give one. A cell
  // of more than four vertices stops.
  bool computeMaxWaveSpeed(const newMesh::CellH& cell);
  // Clears the per-patch marks, the cell type and the element link (its mesh cells stay).
  void resetForPatch();
  // Gives target a physics cell (when it has none) with this descriptor, and this cell's error
  // terms under hp-adaptivity with element errors when source lies on the new front.
  void copyTo(const newMesh::CellH& target, const newMesh::CellH& source) const;
  // Under hp-adaptivity with element errors: a copy of this cell for every new cell of source's
  // dimension (one that already has physics data stops); clear zeroes the copies' verdicts.
  void copyToNewCells(const newMesh::CellH& source, const std::vector<newMesh::CellH>& newCells,
                      bool clear) const;

  CellGeom gcb;
  std::vector<int> boundaryFlags;
  femError_elementBaseTerm error;
  bool processed = false;
  bool insideElement = false;
  PhyCellType cellT;
  GPDescriptor desc;
  IntCell2ElementInfo i2e;
  int indexFirstBoundaryFacet = CELLS_BOUNDARYTYPE_NOTSET;
  double maxWaveSpeed = -1.0;
};

// The physics cell of a mesh cell, or null when it has none (or other physics data).
PhyCell* physicsCellOf(const newMesh::CellH& cell);

// Spacetime coordinates of a cell's vertices (x_0 .. x_{n-1}, t for the run's space dimension
// n), in the mesh's vertex order, on fixed storage: the wave-speed asks of a tent build no list.
struct CellVertexCoords {
  static constexpr int kMaxPoints = 4;
  static constexpr int kMaxCrds = 4;
  int numPoints = 0;
  int numCrds = 0;
  double crd[kMaxPoints][kMaxCrds] = {};
};

// The largest wave speed of an element made from a descriptor alone, for a cell of dimension
// cellDim, over the given points and all its physics. Negative when the element cannot be made or
// has no physics; the element is gone when the call returns. The element library installs it.
using DescriptorWaveSpeedFn = double (*)(const GPDescriptor& desc, int cellDim,
                                         const CellVertexCoords& points);
void setDescriptorWaveSpeed(DescriptorWaveSpeedFn fn);

// Registers the physics cell with the mesh archive, installs the geometry look-up of the
// physics core and the point operations; called once by the start-up of the program and of the
// tests.
void registerPhysicsCore();

}  // namespace qb
