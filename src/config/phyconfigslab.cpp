#include "config/phyconfig.h"
#include "config/physubconfigmatdb.h"
#include "config/waveslabsolveroneinstant.h"

namespace qb {

bool PhyConfig::getSlabSolidMaterialValue(int key, double& value) const {
  if (slabInstant == nullptr) return false;
  const PhySubConfig4MatDB* solid = slabInstant->essentialSetupMaterials(pt_SL);
  if (solid == nullptr) return false;
  GPDescriptor desc;
  desc.setFlag(1);
  const vTensor<double>* property = solid->getMatProperty(desc, key, true);
  if (property == nullptr || property->isEmpty()) return false;
  value = (*property)[0];
  return true;
}

PseudoTimeInstantValues PhyConfig::slabPseudoTimeValues() const {
  PseudoTimeInstantValues values;
  if (slabInstant == nullptr) return values;
  const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  values.hasXDepOnlyBasis = true;
  values.xDepOnlyBasis =
      requiredSetupStep(steps.slabXDepOnlyBasis, "the slab instant's x-only basis option")(
          *slabInstant);
  values.hasVelocityReduction = true;
  values.velocityReductionFactor = requiredSetupStep(
      steps.slabVelocityReductionFactor, "the slab instant's velocity reduction factor")(
      *slabInstant);
  // Property 1 of the solid is its damping coefficient.
  values.hasSolidDamping = getSlabSolidMaterialValue(1, values.solidDamping);
  return values;
}

}  // namespace qb
