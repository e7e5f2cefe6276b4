#include "physics/frac/slfracscalarparaflgconsts.h"

#include <memory>

#include "config/phymatpropertiesscalar.h"
#include "physics/frac/slfracdamagephasefield.h"

namespace qb {

const SLFracConstants& fracConstantsDefault() {
  static const SLFracConstants constants;
  return constants;
}

namespace {

std::unique_ptr<PhyMatPtDataScalarManager> makeFracConstants() {
  return std::make_unique<SLFracConstants>();
}

}  // namespace

void registerFracture() {
  registerScalarMatManager(pt_SLFrac, &makeFracConstants);
  installCoupledDamageLaw();
}

}  // namespace qb
