/*
 * Splits an interface vector into normal and tangential parts by handing the plane mode's
 * component table to evaluateTensorFunctionADiff, then resets the parts that the mode does not
 * have.
 */
#include "physics/frac/slinterfacestar.h"

#include "common/fatalerror.h"
#include "physics/sl/slmaterialkeys.h"
#include "tensor/autodifftensor.h"

namespace qb {

void evaluateVectorParts(SLInterfaceVectorParts& parts, bool computeDerivatives, int planeMode,
                         double scale, double beta, bool regularize) {
  if (parts.components.isEmpty() || parts.components.getOrder() != 1) return;
  // The mode indexes slPlaneModeInfo on the next line, so the range check has to come first.
  QB_CHECK(planeMode >= slpm_1D && planeMode <= slpm_antiPlane,
           "plane mode " + std::to_string(planeMode) + " has no interface components\n");
  const std::vector<int>& tangential = slPlaneModeInfo[planeMode].tangentialDirections;
  const bool hasNormal = planeMode != slpm_antiPlane;
  const bool hasTangential = !tangential.empty();
  // Anti-plane passes hasNormal as false, one dimension passes an empty tangential list, and the
  // angle is requested for the three-dimensional mode alone.
  evaluateTensorFunctionADiff(computeDerivatives, parts.components, hasNormal, tangential,
                              parts.normal, parts.normalPart, parts.tangential,
                              parts.tangentialSquared, parts.tangentialNorm,
                              parts.tangentialDirection, parts.effectiveNorm,
                              parts.tangentialAngle, 0, hasTangential, hasTangential, true,
                              planeMode == slpm_3D, beta, true, scale, regularize, nullptr);
  if (!hasTangential) {
    // One-dimensional: the whole vector is normal; the effective norm is its positive part.
    parts.tangential.clear();
    parts.tangentialSquared = 0.0;
    parts.tangentialNorm = 0.0;
    parts.tangentialDirection.clear();
    parts.tangentialAngle = 0.0;
  }
  // A parts object may be used again after a three-dimensional call, so the angle is reset for the
  // other modes.
  if (planeMode != slpm_3D) parts.tangentialAngle = 0.0;
}

}  // namespace qb
