/*
 * Keeps one shared, read-only set of fracture constants, built at the first request, and hands the
 * registries a factory that makes a fresh set per call, along with the interface and damage laws.
 */
#include "physics/frac/slfracscalarparaflgconsts.h"

#include <memory>

#include "config/phymatpropertiesscalar.h"
#include "physics/core/slinterfacestar.h"
#include "physics/frac/slinterfacelaw.h"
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
  registerInterfaceStarLaw(&runInterfaceLaw);
  installCoupledDamageLaw();
}

}  // namespace qb
