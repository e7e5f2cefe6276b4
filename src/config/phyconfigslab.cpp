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

}  // namespace qb
