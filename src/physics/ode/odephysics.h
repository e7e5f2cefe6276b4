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
  void Compute_BCValues(const GPDescriptor& desc, ptCoords& crds, BndryFT bcType,
                        std::vector<vTensor<double>>& values) override;
  // No waves: speed 0.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
};

// Start-up of the ODE library: registers its physics maker (type ODE).
void registerODEPhysics();

}  // namespace qb
