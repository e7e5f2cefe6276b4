// Filling the dispatch tables of phyphysics.h, once per process, and the start-up of the physics
// library.
#pragma once

namespace qb {

// Fills every dispatch table (PhyCompute and the stage tables, then the tensor-field tables), then
// the Voigt index maps of the material code. Filling again gives the same tables.
void initPhysicsDispatchTables();
// Sets every PhyCompute cell to null and stores its filled cells, then the stage and provider
// tables.
void fillPhyComputeTables();

// Start-up of the physics library: installs initPhysicsDispatchTables as the run set-up's fill of
// the physics tables. Called by the entry points, never during static start-up.
void registerPhysicsDispatch();

}  // namespace qb
