// The per-cell physics output of a solved patch. Writing it needs the run driver's physics link,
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

}  // namespace qb
