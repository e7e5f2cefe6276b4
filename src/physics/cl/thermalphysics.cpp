#include "common/fatalerror.h"
#include "physics/cl/clphysics.h"

namespace qb {

ThermalPhysics::~ThermalPhysics() = default;

double ThermalPhysics::getPointParameter(ptCoords&, int) { QB_FATAL("Not implemented yet \n"); }

bool ThermalPhysics::getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*,
                                        int, vTensor<int>&) {
  QB_FATAL("Not yet implementted THERMAL \n");
}

}  // namespace qb
