// Material relation, Poynting vector, energy densities and currents at a point.
#include "physics/em/emauxfunctions_fields.h"

#include <string>

#include "common/fatalerror.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emsubconfig.h"

namespace qb {

EMICMat& emMaterialBlock(EMSubConfig& subConfig, int materialKey) {
  const auto found = subConfig.specifics.find(materialKey);
  EMICMat* block = found == subConfig.specifics.end()
                       ? nullptr
                       : dynamic_cast<EMICMat*>(found->second.get());
  if (block == nullptr)
    QB_FATAL("no electromagnetic material block for the material key " +
             std::to_string(materialKey) + "\n");
  return *block;
}

void computeEMMaterialRelation(EMSubConfig&, PhyElementFields&, PhyElementFields&, int, int, int,
                               const FlagPair&, compT, bool, EMFieldSet, int) {
  QB_FATAL("computeEMMaterialRelation is not available\n");
}

void computeEMLinearMaterialRelation(EMSubConfig&, EMICMat&, PhyElementFields&, PhyElementFields&,
                                     int, int, const FlagPair&, compT, bool, EMFieldSet, int) {
  QB_FATAL("computeEMLinearMaterialRelation is not available\n");
}

void computeEMNonlinearMaterialRelation(const EMNonlinearBlock&, EMSubConfig&, EMICMat&,
                                        PhyAuxTensorHolder&, PhyElementFields&, PhyElementFields&,
                                        int, int, const FlagPair&, bool, EMFieldSet, compT, bool,
                                        int) {
  QB_FATAL("computeEMNonlinearMaterialRelation is not available\n");
}

void computeEMPoyntingVector(const EMSubConfig&, const vTensor<double>&, const vTensor<double>&,
                             vTensor<double>&) {
  QB_FATAL("computeEMPoyntingVector is not available\n");
}

double computeEMEnergyDensity(const EMSubConfig&, const vTensor<double>&, const vTensor<double>&,
                              const vTensor<double>&, const vTensor<double>&, double&, double&) {
  QB_FATAL("computeEMEnergyDensity is not available\n");
}

void emComputeJ(EMSubConfig&, PhyElementFields&, int, int, const FlagPair&, bool) {
  QB_FATAL("emComputeJ is not available\n");
}

void emSetUpDivJFields(EMSubConfig&, std::array<bool, 2>&, PhyElementFields&, int, int) {
  QB_FATAL("emSetUpDivJFields is not available\n");
}

void emComputeDivJ(EMSubConfig&, PhyElementFields&, int, int, bool) {
  QB_FATAL("emComputeDivJ is not available\n");
}

}  // namespace qb
