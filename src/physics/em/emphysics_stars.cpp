// The electromagnetic physics' members of the facet star values.
#include "common/gpdescriptor.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"

namespace qb {

bool EMPhysics::getSurfaceConductivity(const GPDescriptor& descriptor, ptCoords& /*crds*/,
                                       vTensor<double>& result) {
  result.clear();
  if (emSubConf == nullptr || emSubConf->descData.icbcNo != -1 || descriptor.getFlag() != 32)
    return false;
  // The conducting sheet of the built-in interface problem: the same value for both tangential
  // pairs.
  result.setOrderDimType(1, 2, tenFULL);
  result[0] = 1.12;
  result[1] = 1.12;
  return true;
}

}  // namespace qb
