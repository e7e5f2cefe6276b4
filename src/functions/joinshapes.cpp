/*
 * Computes ramps and symmetric bumps whose shape an integer type selects, and converts that type
 * to and from its name. The type also indexes the name and factor tables, so the enum and both
 * tables must keep one order. symmetricBump checks the type, takes the raw bump from
 * symmetricBump01 and scales it; symmetricBump01 uses a direct formula for some types and mirrors
 * regularizationJoin about t = 0.5 for the others.
 */
#include "functions/joinshapes.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "functions/regularizationfunctions.h"
#include "functions/smoothsteps.h"

namespace qb {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kNumTypes = 7;

const char* const kNames[kNumTypes] = {"br01_none",     "br01_infinitySmooth", "br01_sin",
                                       "br01_3rdOrder", "br01_2ndOrder",       "br01_1stOrder",
                                       "br01_Filter"};

// 1 / integral over [0, 1] of each type's bump.
const double kUnitIntegralFactors[kNumTypes] = {1.0, 2.651261150328479, 1.5707963267948966, 2.0,
                                                1.5, 2.0, 2.0};

void setDerivative(double* d, double value) {
  if (d != nullptr) *d = value;
}

bool validType(int type) { return (type >= 0) && (type < kNumTypes); }

} // namespace

double regularizationJoin(int type, double t, double* d, bool want) {
  if (!validType(type)) QB_PAUSED_ERROR("Invalid option\n");
  // Returns before the range test, which would give 0 for t < 0.
  if (type == br01_none) {
    if (want) setDerivative(d, 0.0);
    return 1.0;
  }
  // The ends t = 0 and t = 1 go on to the formulas, so br01_1stOrder has slope 1 at t = 1 and 0
  // just beyond.
  if ((t < 0.0) || (t > 1.0)) {
    if (want) setDerivative(d, 0.0);
    return (t < 0.0) ? 0.0 : 1.0;
  }
  switch (type) {
  case br01_infinitySmooth:
    if (want) setDerivative(d, 0.0);
    return smoothStep01(t, d, want);
  case br01_sin:
    if (want) setDerivative(d, kPi / 2.0 * std::cos(kPi * t / 2.0));
    return std::sin(kPi * t / 2.0);
  case br01_3rdOrder:
    if (want) setDerivative(d, 6.0 * t * (1.0 - t));
    return t * t * (3.0 - 2.0 * t);
  case br01_2ndOrder:
    if (want) setDerivative(d, 2.0 * (1.0 - t));
    return (2.0 - t) * t;
  case br01_1stOrder:
    setDerivative(d, 1.0);
    return t;
  default:
    // The regularized clamp of t between 0 and 1.
  {
    double value = 0.0, slope = 0.0;
    regularizedClamp(t, value, slope, want, 1.0, 0.0);
    if (want && (d != nullptr)) *d = slope;
    return value;
  }
  }
}

double symmetricBump01(int type, double t, double* d, bool want) {
  // Comes before the switch, so even type none is 0 outside [0, 1].
  if ((t < 0.0) || (t > 1.0)) {
    if (want) setDerivative(d, 0.0);
    return 0.0;
  }
  switch (type) {
  case br01_none:
    if (want) setDerivative(d, 0.0);
    return 1.0;
  case br01_infinitySmooth: return smoothBump01(t, d, want);
  case br01_sin:
    if (want) setDerivative(d, kPi * std::cos(kPi * t));
    return std::sin(kPi * t);
  case br01_2ndOrder:
    if (want) setDerivative(d, 4.0 * (1.0 - 2.0 * t));
    return 4.0 * t * (1.0 - t);
  case br01_1stOrder:
    setDerivative(d, (t < 0.5) ? 2.0 : -2.0);
    return (t < 0.5) ? 2.0 * t : 2.0 - 2.0 * t;
  // The ramp runs up over the first half and back over the second; the chain rule gives the
  // factors 2 and -2. For br01_3rdOrder at t = 0.75 the ramp argument is 0.5, so the value is 0.5
  // and the slope -2 * 1.5 = -3.
  default: {
    double dRamp = 0.0;
    if (t < 0.5) {
      const double value = regularizationJoin(type, 2.0 * t, &dRamp, want);
      if (want) setDerivative(d, 2.0 * dRamp);
      return value;
    }
    const double value = regularizationJoin(type, 2.0 * (1.0 - t), &dRamp, want);
    if (want) setDerivative(d, -2.0 * dRamp);
    return value;
  }
  }
}

double symmetricBump(int type, double t, double* d, bool normalize, bool want) {
  if (!validType(type)) QB_PAUSED_ERROR("Invalid option\n");
  double value = symmetricBump01(type, t, d, want);
  if (normalize) {
    // For br01_2ndOrder this is 1.5, because 4t(1 - t) integrates to 2/3. The slope needs the same
    // factor and is scaled in place, symmetricBump01 having written it.
    const double factor = kUnitIntegralFactors[type];
    value *= factor;
    if (want && (d != nullptr)) *d *= factor;
  }
  return value;
}

std::string br01Name(int type) {
  if (!validType(type)) {
    console() << type << '\n';
    QB_PAUSED_ERROR("invalid dat\n");
  }
  return kNames[type];
}

std::istream& operator>>(std::istream& in, br01Type& type) {
  std::string token;
  std::string buffer;
  if (readValueSkipComments(in, token, buffer) == kNoToken) {
    console() << "buf\n" << buffer << '\n';
    QB_PAUSED_ERROR("invalid file format for reading double\n");
  }
  // The match is exact, and the index of the matching name is the enum value.
  for (int k = 0; k < kNumTypes; ++k) {
    if (token == kNames[k]) {
      type = static_cast<br01Type>(k);
      return in;
    }
  }
  QB_PAUSED_ERROR("invalid input parameter\n");
}

}  // namespace qb
