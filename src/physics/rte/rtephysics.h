// The radiative-transfer physics object as the factory builds it; its computations are the base's
// until the radiative-transfer physics fills them.
#pragma once

#include "physics/core/phyphysicsbase.h"

namespace qb {

class RTEPhysics : public PhyPhysics {
public:
  RTEPhysics() = default;
  ~RTEPhysics() override;
};

// Start-up of the radiative-transfer physics library: registers its physics maker and its
// sub-configuration maker (type RTE), and installs the integration cells' exclusion of flagged
// boundary facets and the angular weight of a point.
void registerRTEPhysics();

}  // namespace qb
