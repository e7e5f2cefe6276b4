// One script run from configuration to teardown, and the two levels of its patch loop.
#pragma once

#include <memory>

#include "mesh/runoptions.h"

namespace qb {

class WaveSlabSolverOneInstantBase;
class LinearOperatorDriver;

namespace newMesh {
class SDGMesh;
class PhysicsLink;
}  // namespace newMesh

// Runs configuration script scriptNumber (-1: no script mode, no timer line) with the physics
// link of the program. The slab arguments go to the configuration's set-up unchanged; the script
// loop passes none. Returns true once the run has gone through; every failure inside a run ends
// the process.
bool runSimulation(RunOptions& sims, int scriptNumber,
                   WaveSlabSolverOneInstantBase* slabInstant = nullptr,
                   bool ownsSlabInstant = false, LinearOperatorDriver* slabDriver = nullptr,
                   bool ownsSlabDriver = false);

// The same run with the given physics link (tests hand in a fake one). The run owns the link and
// deletes it at its teardown.
bool runSimulation(RunOptions& sims, int scriptNumber, std::unique_ptr<newMesh::PhysicsLink> link,
                   WaveSlabSolverOneInstantBase* slabInstant = nullptr,
                   bool ownsSlabInstant = false, LinearOperatorDriver* slabDriver = nullptr,
                   bool ownsSlabDriver = false);

// Runs the patches of a built mesh (the partitioned mode pitches nothing).
void runSpacetimeMesh(newMesh::SDGMesh& mesh, newMesh::PhysicsLink& link);

// One pitching pass; returns true when the pass has reached its end (always).
bool pitchPatchLayer(newMesh::SDGMesh& mesh, newMesh::PhysicsLink& link);

// Installs what the run driver provides to the libraries below it (the per-cell physics output
// writer of solved patches). Called once by every entry point before a run.
void registerRunDriver();

}  // namespace qb
