// The initial projection of an element with the inflow values of its upwind elements and initial
// data, as the inflow-neighbour evaluator gives them.
#include "common/fatalerror.h"
#include "physics/element/phyelementbase.h"

namespace qb {

int PhyElementBase::projectInitialValues(bool, int, int, bool) {
  QB_FATAL("the inflow-neighbour values of the initial projection are not available\n");
}

}  // namespace qb
