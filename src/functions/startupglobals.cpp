#include "functions/startupglobals.h"

#include "common/processstate.h"

namespace qb {

StatDomainSettings& getStatDomainSettings() {
  static StatDomainSettings settings;
  return settings;
}

namespace {

void resetStatDomainSettings() { getStatDomainSettings() = StatDomainSettings(); }

const StateResetRegistrar kStatDomainReset("material-domain settings", StateScope::PerRun,
                                           &resetStatDomainSettings);

} // namespace

}  // namespace qb
