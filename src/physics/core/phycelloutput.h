// The per-cell physics output of a solved patch and the walk of its elements through the
// post-processing trees. Writing it needs the run driver's physics link,
// which sits above the physics core: the driver installs the writer at start-up, and a patch
// that reaches the output without one stops, naming it.
#pragma once

#include <vector>

#include "common/meshhandles.h"

namespace qb {

// (owner keys, cell, a, stage, b, enabled): the output of one active cell of a solved patch.
using CellPhysicsOutputWriter = void (*)(const std::vector<int>& owner,
                                         const newMesh::CellH& cell, int a, int stage, int b,
                                         bool enabled);

// The installed writer; null until the run driver installs one. Reset with the process state.
CellPhysicsOutputWriter& cellPhysicsOutputWriter();

class PhyElementBase;

// Hands one element of a successful patch to the run's post-processing trees. The
// post-processing sits above the physics core and installs it at start-up; a patch of a run with
// the tree post-processing on that reaches its output without one stops, naming it.
using ElementTreeWalker = void (*)(PhyElementBase& element);

// The installed walker; null until the post-processing installs one. Reset with the process
// state.
ElementTreeWalker& elementTreeWalker();

class PhyPatch;

// Hands every element of the patch that fills space-time to the installed walker (stops without
// one). The trees integrate over space-time; an element on lower-dimensional cells (the carrier
// of an interface) covers none of it and is left out.
void walkElementTrees(PhyPatch& patch);

}  // namespace qb
