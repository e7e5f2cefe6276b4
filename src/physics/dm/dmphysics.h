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
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
};

// Start-up of the damage library: registers its physics maker and its sub-configuration (type DM).
void registerDMPhysics();

}  // namespace qb
