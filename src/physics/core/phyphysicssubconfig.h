// The sub-configuration of a physics, as the physics library's bodies reach it.
#pragma once

namespace qb {

class PhySubConfig;

// The run's sub-configuration of that index; stops without a run configuration or such a
// sub-configuration.
PhySubConfig& subConfigOfPhysics(int subConfigIndex);

}  // namespace qb
