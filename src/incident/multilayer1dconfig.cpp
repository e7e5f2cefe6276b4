#include "incident/multilayer1dconfig.h"

#include "common/fatalerror.h"

namespace qb {

void multilayer1DConfig::runFrequencySweep(const std::string& configName) {
  QB_INPUT_ERROR("option -ml " + configName +
                 ": the frequency sweep of layered media is not available yet");
}

void multilayer1DConfig::runRepeatedCell(const std::string& baseName, int n,
                                         multilayer1DConfig*) {
  QB_INPUT_ERROR("option -mlm " + baseName + " " + std::to_string(n) +
                 ": the repeated-cell configuration of layered media is not available yet");
}

}  // namespace qb
