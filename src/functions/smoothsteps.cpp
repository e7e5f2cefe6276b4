#include "functions/smoothsteps.h"

#include <cmath>

namespace qb {

namespace {

constexpr double kDblMin = 2.2250738585072014e-308;
constexpr double kDblMax = 1.7976931348623157e308;
// 1 / integral of smoothBump01 over (0, 1).
constexpr double kUnitBumpFactor = 2.6512611503134806;

void setDerivative(double* d, double value) {
  if (d != nullptr) *d = value;
}

} // namespace

double expMinusInverse(double t, double* d, bool want) {
  if ((t < kDblMin) || (1.0 / t > kDblMax)) {
    if (want) setDerivative(d, 0.0);
    return 0.0;
  }
  const double e = std::exp(-1.0 / t);
  // Once exp(-1/t) has underflowed, e/t^2 would be 0/0 for tiny t: the derivative is 0 there too.
  if (want) setDerivative(d, (e > 0.0) ? e / (t * t) : 0.0);
  return e;
}

double smoothStep01(double t, double* d, bool want) {
  if (want) setDerivative(d, 0.0);
  if (t <= 0.0) return 0.0;
  if (t >= 1.0) return 1.0;
  // (b a/t^2 + a b/(1-t)^2)/(a+b)^2, with a/t^2 and b/(1-t)^2 taken as the guarded derivatives
  // of the two exponentials so that an underflowed side contributes 0, not 0/0.
  double da = 0.0, db = 0.0;
  const double a = expMinusInverse(t, &da, true);
  const double b = expMinusInverse(1.0 - t, &db, true);
  const double sum = a + b;
  if (want) setDerivative(d, (b * da + a * db) / (sum * sum));
  return a / sum;
}

double smoothBump01(double t, double* d, bool want) {
  if (want) setDerivative(d, 0.0);
  if ((t <= 0.0) || (t >= 1.0)) return 0.0;
  double dLeft = 0.0, dRight = 0.0;
  const double left = smoothStep01(t, &dLeft, want);
  const double right = smoothStep01(1.0 - t, &dRight, want);
  if (want) setDerivative(d, 4.0 * (right * dLeft - dRight * left));
  return 4.0 * left * right;
}

double unitIntegralBump(double x, double* d, double h, bool want) {
  const double u = (x / h + 1.0) / 2.0;
  double dBump = 0.0;
  const double value = smoothBump01(u, &dBump, want);
  if (want) setDerivative(d, dBump * kUnitBumpFactor / (4.0 * h * h));
  return value * kUnitBumpFactor / (2.0 * h);
}

double infinitelySmoothTransition(double x, double* d, double x1, double y1, double x0, double y0,
                                  bool want) {
  if (want) setDerivative(d, 0.0);
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  const double span = x1 - x0;
  double dStep = 0.0;
  const double step = smoothStep01((x - x0) / span, &dStep, want);
  if (want) setDerivative(d, (y1 - y0) / span * dStep);
  return y0 + (y1 - y0) * step;
}

double cubicBSplineBump(double x, double width, bool unitIntegral) {
  const double a = x / width;
  if ((std::fabs(a) > 20.0) || (a <= 0.0)) return 0.0;
  // Truncated-power form; each shifted term joins only once the previous one is active.
  static const double kCoefficients[4] = {-4.0, 6.0, -4.0, 1.0};
  double b = a * a * a;
  for (int k = 1; k <= 4; ++k) {
    const double shifted = a - 0.25 * k;
    if (shifted <= 0.0) break;
    b += kCoefficients[k - 1] * shifted * shifted * shifted;
  }
  if (unitIntegral) return b * (128.0 / 3.0) / width;
  return 16.0 * b;
}

}  // namespace qb
