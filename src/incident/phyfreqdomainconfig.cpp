#include "incident/phyfreqdomainconfig.h"

#include "common/fatalerror.h"

namespace qb {

void PhyFreqDomainConfig::setUp(const std::string& configName) {
  QB_INPUT_ERROR("the frequency-domain analysis of " + configName +
                 " (option -w, or a run with a positive wmax) is not available yet");
}

bool PhyFreqDomainConfig::evaluateAndWrite(const std::string& configName, bool) {
  QB_INPUT_ERROR("option -we " + configName +
                 ": the frequency-domain evaluation is not available yet");
}

}  // namespace qb
