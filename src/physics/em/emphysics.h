// The electromagnetic physics object as the factory builds it; its computations are the base's
// until the electromagnetic physics fills them.
#pragma once

#include "physics/core/phyphysicsbase.h"

namespace qb {

class EMPhysics : public PhyPhysics {
public:
  EMPhysics() = default;
  ~EMPhysics() override;
};

// Start-up of the electromagnetics library: registers its physics maker (type EM).
void registerEMPhysics();

}  // namespace qb
