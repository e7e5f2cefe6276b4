// The physics of ordinary differential equations as the factory builds it: no members of its own,
// the few bodies it answers itself, everything else the base's until the ODE physics fills it.
#pragma once

#include "physics/core/phyphysicsbase.h"

namespace qb {

class ODEPhysics : public PhyPhysics {
public:
  ODEPhysics() = default;
  ~ODEPhysics() override;

  // No boundary-condition values.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // No waves: speed 0.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
};

// Start-up of the ODE library: registers its physics maker (type ODE).
void registerODEPhysics();

}  // namespace qb
