#include "config/phyconfig.h"
#include "config/physubconfigmatdb.h"
#include "config/waveslabsolveroneinstant.h"

namespace qb {

namespace {

// Component 0 of property key of descriptor {flag} in the instant's first essential set-up record
// of the physics type; false (value unchanged) when any of them is missing.
bool slabMaterialValue(const WaveSlabSolverOneInstantBase* instant, int physicsType, int flag,
                       int key, double& value) {
  if (instant == nullptr) return false;
  const PhySubConfig4MatDB* materials = instant->essentialSetupMaterials(physicsType);
  if (materials == nullptr) return false;
  GPDescriptor desc;
  desc.setFlag(flag);
  const vTensor<double>* property = materials->getMatProperty(desc, key, true);
  if (property == nullptr || property->isEmpty()) return false;
  value = (*property)[0];
  return true;
}

}  // namespace

bool PhyConfig::getSlabSolidMaterialValue(int key, double& value) const {
  return slabMaterialValue(slabInstant, pt_SL, 1, key, value);
}

bool PhyConfig::getSlabInstantEMMaterialValue(int key, double& value) const {
  if (key < 0) return false;
  int property = 0;
  switch (key % 1000) {
    case 0: property = 0; break;
    case 30: property = 1; break;
    case 100: property = 2; break;
    case 130: property = 3; break;
    default: return false;
  }
  return slabMaterialValue(slabInstant, pt_EM, key / 1000 + 1, property, value);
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
  // The electromagnetic properties 0, 1 and 2 of descriptor {1}; used only when all three exist.
  values.hasMaterial = getSlabInstantEMMaterialValue(0, values.p0) &&
                       getSlabInstantEMMaterialValue(30, values.p1) &&
                       getSlabInstantEMMaterialValue(100, values.p2);
  return values;
}

}  // namespace qb
