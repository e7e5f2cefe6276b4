/*
 * Both entries raise an input error that names their option, so neither hands a result back to the
 * caller.
 */
#include "app/linearoperatordriver.h"

#include "common/fatalerror.h"

namespace qb {

void runLinearOperatorDriver(const std::string& laConfigName) {
  QB_INPUT_ERROR("option -af " + laConfigName + ": the slab solver is not available yet");
}

void testBlackboxLinearOperator() {
  QB_INPUT_ERROR("option -afs: the black-box slab operator test is not available yet");
}

}  // namespace qb
