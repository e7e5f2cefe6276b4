// The material flags and properties of a diffusion descriptor. The diffusion material is an
// elastic one (rho, E, nu, damping) under the solid's keys: a scalar field is anti-plane shear
// with modulus G, a vector field a plane or 3-D elastic medium.
#pragma once

#include <map>

#include "common/gpdescriptor.h"
#include "tensor/phytensor.h"

namespace qb {

class DiffSubConfig;

// The five flags SLPlaneM ... SLE2SParaT of the descriptor (flag-data number flagDataNumber, run
// dimension d). Always true.
bool computeDiffMaterialFlags(const DiffSubConfig& sub, const GPDescriptor& desc,
                              int flagDataNumber, std::map<int, vTensor<int>>& flags, int d);
// The properties of the descriptor from the flags computeDiffMaterialFlags wrote: start values,
// the incident-wave materials, the run's evaluator, the unit normalised material or problem
// number problemNumber's. Nothing for the coupled sub-configuration. Always true.
bool computeDiffMaterialProperties(const DiffSubConfig& sub, const GPDescriptor& desc,
                                   const std::map<int, vTensor<int>>& flags, int problemNumber,
                                   std::map<int, vTensor<double>>& properties, int d);

}  // namespace qb
