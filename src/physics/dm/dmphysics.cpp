#include "physics/dm/dmphysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"
#include "physics/dm/dmsubconfig.h"

namespace qb {

DMPhysics::~DMPhysics() = default;

void DMPhysics::Compute_BCValues(const GPDescriptor&, const GPDescriptor&, ptCoords&,
                                 const std::vector<PhyFldC>&, std::map<PhyFldC, vTensor<double>>&,
                                 std::map<PhyFldC, vTensor<int>>&, int, bool, int,
                                 const std::vector<double>&) {}

namespace {

std::unique_ptr<PhyPhysics> makeDMPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new DMPhysics());
}

}  // namespace

void registerDMPhysics() {
  registerPhysicsMaker(pt_DM, &makeDMPhysics);
  registerDMSubConfig();
  installSLBulkDamageSource();
}

}  // namespace qb
