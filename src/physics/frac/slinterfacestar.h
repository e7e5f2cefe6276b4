// The normal and tangential parts of an interface vector quantity, as the interface laws use
// them: the normal component and its regularized positive part, the tangential components with
// their squared and regularized norms, direction and (in three dimensions) angle, and the
// effective norm that weighs the tangential part by beta.
#pragma once

#include "physics/core/slinterfacestar.h"

namespace qb {

// Fills parts from parts.components (nothing unless it has order 1) by the plane mode's
// component table: mode 0 has no tangential part, mode 4 no normal component; the angle is set in
// three dimensions only. scale is the width of the regularized operations, beta the weight of the
// tangential part in the effective norm.
void evaluateVectorParts(SLInterfaceVectorParts& parts, bool computeDerivatives, int planeMode,
                         double scale, double beta, bool regularize);

}  // namespace qb
