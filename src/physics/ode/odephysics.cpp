#include "physics/ode/odephysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"

namespace qb {

ODEPhysics::~ODEPhysics() = default;

void ODEPhysics::Compute_BCValues(const GPDescriptor&, ptCoords&, BndryFT,
                                  std::vector<vTensor<double>>&) {}

double ODEPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) { return 0.0; }

namespace {

std::unique_ptr<PhyPhysics> makeODEPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new ODEPhysics());
}

}  // namespace

void registerODEPhysics() { registerPhysicsMaker(pt_ODE, &makeODEPhysics); }

}  // namespace qb
