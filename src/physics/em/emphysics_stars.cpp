// The electromagnetic physics' members of the facet star values.
#include <string>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emicbcmat.h"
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

double EMPhysics::getFacetWaveSpeed(PhyFieldVals& fldVals, int e_Index) const {
  if (emICMat != nullptr && emICMat->maxWaveSpeed > 0.0) return emICMat->maxWaveSpeed;
  vTensor<double>* c = nullptr;
  if (!fldVals.cVal.findFieldValue(PhyFldC(pf_WaveSpeed, Val), e_Index, c) || c == nullptr ||
      c->isEmpty() || c->getOrder() != 0)
    QB_FATAL("the wave speed of facet side " + std::to_string(e_Index) +
             " is not among the point values\n");
  return (*c)();
}

}  // namespace qb
