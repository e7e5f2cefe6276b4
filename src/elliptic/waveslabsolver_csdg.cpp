#include "elliptic/waveslabsolver_csdg.h"

#include "common/fatalerror.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"

namespace qb {

LinearAffineOperatorSpaceTimeSlab::LinearAffineOperatorSpaceTimeSlab()
    : runner_(&runSlabStepForReal) {}

LinearAffineOperatorSpaceTimeSlab::~LinearAffineOperatorSpaceTimeSlab() {
  nonZeroInstant.reset();
  zeroInstant.reset();
}

void LinearAffineOperatorSpaceTimeSlab::setSlabRunner(SlabRunner runner) {
  runner_ = runner ? std::move(runner) : SlabRunner(&runSlabStepForReal);
}

}  // namespace qb
