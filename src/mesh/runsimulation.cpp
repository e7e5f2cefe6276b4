#include "mesh/runsimulation.h"

#include "common/fatalerror.h"
#include "mesh/physicslink.h"
#include "mesh/sdgmesh.h"

namespace qb {

bool runSimulation(RunOptions& sims, int scriptNumber, WaveSlabSolverOneInstant* slabInstant,
                   bool ownsSlabInstant, LinearOperatorDriver* slabDriver, bool ownsSlabDriver) {
  (void)sims;
  (void)scriptNumber;
  (void)slabInstant;
  (void)ownsSlabInstant;
  (void)slabDriver;
  (void)ownsSlabDriver;
  QB_FATAL("runSimulation is not available yet\n");
}

bool runSimulation(RunOptions& sims, int scriptNumber, std::unique_ptr<newMesh::PhysicsLink> link,
                   WaveSlabSolverOneInstant* slabInstant, bool ownsSlabInstant,
                   LinearOperatorDriver* slabDriver, bool ownsSlabDriver) {
  (void)sims;
  (void)scriptNumber;
  (void)link;
  (void)slabInstant;
  (void)ownsSlabInstant;
  (void)slabDriver;
  (void)ownsSlabDriver;
  QB_FATAL("runSimulation is not available yet\n");
}

void runSpacetimeMesh(newMesh::SDGMesh& mesh, newMesh::PhysicsLink& link) {
  (void)mesh;
  (void)link;
  QB_FATAL("runSpacetimeMesh is not available yet\n");
}

bool pitchPatchLayer(newMesh::SDGMesh& mesh, newMesh::PhysicsLink& link) {
  (void)mesh;
  (void)link;
  QB_FATAL("pitchPatchLayer is not available yet\n");
}

void registerRunDriver() { QB_FATAL("registerRunDriver is not available yet\n"); }

}  // namespace qb
