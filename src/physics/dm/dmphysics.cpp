#include "physics/dm/dmphysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"

namespace qb {

DMPhysics::~DMPhysics() = default;

void DMPhysics::Compute_BCValues(const GPDescriptor&, ptCoords&, BndryFT,
                                 std::vector<vTensor<double>>&) {}

namespace {

std::unique_ptr<PhyPhysics> makeDMPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new DMPhysics());
}

}  // namespace

void registerDMPhysics() { registerPhysicsMaker(pt_DM, &makeDMPhysics); }

}  // namespace qb
