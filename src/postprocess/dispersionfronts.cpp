#include "postprocess/dispersionfronts.h"

#include "common/fatalerror.h"

namespace qb {

void processDispersionFronts() {
  QB_INPUT_ERROR("option -jcp: the dispersion-front processing is not available yet");
}

}  // namespace qb
