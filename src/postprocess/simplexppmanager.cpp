#include "postprocess/simplexppmanager.h"

#include "common/fatalerror.h"

namespace qb {

void runSimplexPPAnalysis(const std::string& configName) {
  QB_INPUT_ERROR("option -ppn " + configName +
                 ": the simplex post-processing analysis is not available yet");
}

void runSimplexPPRender(const std::string& configName) {
  QB_INPUT_ERROR("option -ppv " + configName +
                 ": the simplex post-processing rendering is not available yet");
}

}  // namespace qb
