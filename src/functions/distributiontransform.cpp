/*
 * Matches probabilities: the reference cdf turns x into a probability, which the final
 * distribution's inverse turns into a value.
 */
#include "functions/distributiontransform.h"

#include "common/fatalerror.h"
#include "functions/cumdistfunc.h"

namespace qb {

double transformDistribution(const gRandVar* ref, const gRandVar* finalDist, double x) {
  if (ref == nullptr || finalDist == nullptr)
    QB_INPUT_ERROR("pointers for reference and final distribution CDFs cannot be null.");
  return finalDist->inverseCdf(ref->cdf(x));
}

}  // namespace qb
