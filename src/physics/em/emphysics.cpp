#include "physics/em/emphysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"

namespace qb {

EMPhysics::~EMPhysics() = default;

namespace {

std::unique_ptr<PhyPhysics> makeEMPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new EMPhysics());
}

}  // namespace

void registerEMPhysics() { registerPhysicsMaker(pt_EM, &makeEMPhysics); }

}  // namespace qb
