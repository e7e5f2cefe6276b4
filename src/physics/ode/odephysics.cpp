#include "physics/ode/odephysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"

namespace qb {

ODEPhysics::~ODEPhysics() = default;

void ODEPhysics::Compute_BCValues(const GPDescriptor&, const GPDescriptor&, ptCoords&,
                                  const std::vector<PhyFldC>&, std::map<PhyFldC, vTensor<double>>&,
                                  std::map<PhyFldC, vTensor<int>>&, int, bool, int,
                                  const std::vector<double>&) {}

double ODEPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) { return 0.0; }

namespace {

std::unique_ptr<PhyPhysics> makeODEPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new ODEPhysics());
}

}  // namespace

void registerODEPhysics() { registerPhysicsMaker(pt_ODE, &makeODEPhysics); }

}  // namespace qb
