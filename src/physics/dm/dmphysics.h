// The damage physics object as the factory builds it; everything but its boundary-condition values
// is the base's until the damage physics fills it.
#pragma once

#include "physics/core/phyphysicsbase.h"

namespace qb {

class DMPhysics : public PhyPhysics {
public:
  DMPhysics() = default;
  ~DMPhysics() override;

  // No boundary-condition values.
  void Compute_BCValues(const GPDescriptor& desc, ptCoords& crds, BndryFT bcType,
                        std::vector<vTensor<double>>& values) override;
};

// Start-up of the damage library: registers its physics maker (type DM).
void registerDMPhysics();

}  // namespace qb
