#include "scriptgen/configscriptgenerator.h"

#include "common/fatalerror.h"

namespace qb {

void runConfigMaker() {
  QB_INPUT_ERROR("option -g: the configuration-script generator is not available yet");
}

void generateDealiiParameterFiles() {
  QB_INPUT_ERROR("option -gd: the parameter-file generator is not available yet");
}

}  // namespace qb
