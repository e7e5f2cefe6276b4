// What the radiative-transfer physics adds to the evaluation of integration cells: whether a cell
// is left out of the integration, and the angular weight of a point. The radiative-transfer
// physics installs both at start-up; a run with radiative transfer that reaches one not installed
// stops naming it.
#pragma once

#include <iosfwd>

#include "common/meshhandles.h"

namespace qb {

class IntCellBase;
class PhyElementBase;
class PhyIntCellBASE;
class PhyPatch;
class ptCoords;

// True when the run's radiative-transfer configuration leaves the cell out (a boundary facet whose
// descriptor it lists among the boundaries without integration).
using RadiativeCellExclusion = bool (*)(const PhyIntCellBASE& cell);
// The angular weight of the phase-space point at (mesh cell, point).
using RadiativeAngularWeight = double (*)(const newMesh::CellH& cell, const ptCoords& point);

// The point takes the cell's local-frame instance (borrowed) and sets its frame up from it;
// nothing for the cell's own point or a cell without an instance.
void takeCellLocalFrame(const PhyIntCellBASE& cell, ptCoords& point);

// The element of an integration cell's side link (null when it has none); the same, stopping with
// a message that names the side (which) when it has none; the patch the cell is attached to.
PhyElementBase* elementOf(const IntCellBase& link);
PhyElementBase& elementOrStop(const IntCellBase& link, const char* which);
PhyPatch& patchOf(const PhyIntCellBASE& cell);

// Installs the two operations (null uninstalls). Reset with the process state.
void setRadiativeTransferCellOperations(RadiativeCellExclusion exclusion,
                                        RadiativeAngularWeight angularWeight);

// The steps a patch of a radiative-transfer run takes besides the generic solve: the distribution
// of the sources and the phase-function terms (step 5 of every pass, in that order; false from the
// second stops the pass), and the solution output (after a successful solution with print true on
// the first sub-configuration's private stream, and in the cell output with print false on the
// run's first output stream). The radiative-transfer physics installs them at start-up; a run with
// radiative transfer that reaches one not installed stops naming it.
struct RadiativePatchSteps {
  void (*distributeSources)(PhyPatch& patch) = nullptr;
  bool (*addPhaseFunctions)(PhyPatch& patch) = nullptr;
  void (*writeSolutionOutput)(PhyPatch& patch, std::ofstream& out, bool print) = nullptr;
  // The per-patch output records of a partitioned run (step 9 of the patch set-up).
  void (*makePatchRecords)(PhyPatch& patch) = nullptr;
};
// Installs the steps (a default record uninstalls). Reset with the process state.
void setRadiativeTransferPatchSteps(const RadiativePatchSteps& steps);
const RadiativePatchSteps& radiativeTransferPatchSteps();

}  // namespace qb
