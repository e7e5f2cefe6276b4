// The hooks through which code that links only the reference-solution settings reaches the
// option defaults of the operations library and the derived coefficients of the script generator.
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/error/phyreferencesolutions.h"

namespace qb {

namespace {

using OptionDefaultsHook = void (*)(PhyRefSln&, int);

OptionDefaultsHook& optionDefaultsHook() {
  static OptionDefaultsHook hook = nullptr;
  return hook;
}

using DerivedCoefficientsHook = void (*)(PhySubConfigMaker&);

DerivedCoefficientsHook& derivedCoefficientsHook() {
  static DerivedCoefficientsHook hook = nullptr;
  return hook;
}

// Installed once per process by the generator's start-up.
const StateResetRegistrar kDerivedCoefficientsHookReset(
    "derived reference-solution coefficients hook", StateScope::PerProcess,
    [] { derivedCoefficientsHook() = nullptr; });

}  // namespace

bool PhyRefSln::hasOptionDefaults() { return optionDefaultsHook() != nullptr; }

void PhyRefSln::applyOptionDefaults(PhyRefSln& refSln, int dimIn) {
  if (!hasOptionDefaults())
    QB_FATAL("the reference-solution defaults of an option (PhyRefSln::setDefaultsForOption) are "
             "not available\n");
  optionDefaultsHook()(refSln, dimIn);
}

void PhyRefSln::setOptionDefaultsHook(void (*hook)(PhyRefSln&, int)) {
  optionDefaultsHook() = hook;
}

bool PhyRefSln::hasDerivedCoefficients() { return derivedCoefficientsHook() != nullptr; }

void PhyRefSln::applyDerivedCoefficients(PhySubConfigMaker& block) {
  if (!hasDerivedCoefficients())
    QB_FATAL("the derived coefficients of a reference solution "
             "(PhyRefSln::setDerivedCoefficients) are not available\n");
  derivedCoefficientsHook()(block);
}

void PhyRefSln::setDerivedCoefficientsHook(void (*hook)(PhySubConfigMaker&)) {
  derivedCoefficientsHook() = hook;
}

}  // namespace qb
