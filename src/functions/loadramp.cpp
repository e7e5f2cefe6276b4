#include "functions/loadramp.h"

#include "common/fatalerror.h"
#include "functions/smoothsteps.h"

namespace qb {

double rampValue(double t, rampT type, double rampTime, double amplitude, double endTime) {
  // A ramp time of zero or less means no ramp (and nothing to divide by).
  if ((rampTime > 0.0) && (t < rampTime) && (type != rmp_None)) {
    const double s = t / rampTime;
    switch (type) {
    case rmp_Linear:
      return amplitude * s;
    case rmp_3rdOrder:
      return amplitude * s * s * (3.0 - 2.0 * s);
    case rmp_InfinitelySmooth: {
      double scratch = 0.0;
      return amplitude * infinitelySmoothTransition(s, &scratch, 1.0, 1.0, 0.0, 0.0, false);
    }
    default:
      QB_FATAL("type not defined\n");
    }
  }
  if ((endTime > 0.0) && (t > endTime)) return 0.0;
  return amplitude;
}

}  // namespace qb
