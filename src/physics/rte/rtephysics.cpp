#include "physics/rte/rtephysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"

namespace qb {

RTEPhysics::~RTEPhysics() = default;

namespace {

std::unique_ptr<PhyPhysics> makeRTEPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new RTEPhysics());
}

}  // namespace

void registerRTEPhysics() { registerPhysicsMaker(pt_RTE, &makeRTEPhysics); }

}  // namespace qb
