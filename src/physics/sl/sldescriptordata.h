// The material flags and properties of the descriptors of a solid run: from the descriptor data,
// the reference solution, the uniform-stress loading, the run's inhomogeneous-field evaluator, or
// the built-in materials of the numbered test problems.
#pragma once

#include <map>

#include "common/gpdescriptor.h"
#include "config/flagdataset.h"
#include "tensor/phytensor.h"

namespace qb {

class SLSubConfig;

// The five SLMaterialFlagKey flags of the descriptor (scalars), for ICBC number icbcNumber in a
// run of dimension d.
void getSolidMaterialFlags(const SLSubConfig& sub, const GPDescriptor& desc, int icbcNumber,
                           const FlagDataEntry* flagData, std::map<int, vTensor<int>>& flags, int d);
// The material properties of the descriptor; flags: those getSolidMaterialFlags wrote. May set
// physics_options entry 2 and the run's pitchFactor, as the built-in materials ask.
void getSolidMaterialProperties(SLSubConfig& sub, const GPDescriptor& desc,
                                const std::map<int, vTensor<int>>& flags, int icbcNumber,
                                const FlagDataEntry* flagData,
                                std::map<int, vTensor<double>>& properties, int d);

// The integer value of a flag or the scalar value of a property; a missing entry stops naming the
// descriptor and the key.
int solidFlagOf(const std::map<int, vTensor<int>>& flags, int key, const GPDescriptor& desc);
double solidPropertyOf(const std::map<int, vTensor<double>>& properties, int key,
                       const GPDescriptor& desc);

}  // namespace qb
