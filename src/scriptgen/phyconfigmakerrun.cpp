// What a generated script adds to the end of its run. The generator's run-log columns and its
// end-of-run step come with the batch generation; until then a run of a generated script stops
// there, naming the step.
#include <ostream>

#include "common/fatalerror.h"
#include "scriptgen/phyconfigmaker.h"

namespace qb {

void PhyConfigMaker::FinalizeSimulation() {
  QB_FATAL("the end-of-run step of a generated script is not available\n");
}

void PhyConfigMaker::writeLogHeader(std::ostream&) const {
  QB_FATAL("the run-log columns of a generated script are not available\n");
}

void PhyConfigMaker::writeLogLine(std::ostream&) const {
  QB_FATAL("the run-log columns of a generated script are not available\n");
}

}  // namespace qb
