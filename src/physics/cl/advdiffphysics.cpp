#include "physics/cl/clphysics.h"

namespace qb {

AdvDiffPhysics::~AdvDiffPhysics() = default;

bool AdvDiffPhysics::getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*,
                                        int, vTensor<int>&) {
  return true;
}

bool AdvDiffPhysics::getMatDBScalarPhysics(const GPDescriptor&, ptCoords&, int, int,
                                           vTensor<double>&, int, int) {
  return false;
}

}  // namespace qb
