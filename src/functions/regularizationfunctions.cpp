#include "functions/regularizationfunctions.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

void RegularizationFunctions::setKeyedShape(int key, Shape shape) {
  keyed_[key] = std::move(shape);
}

bool RegularizationFunctions::hasKeyedShape(int key) const {
  const auto it = keyed_.find(key);
  return (it != keyed_.end()) && static_cast<bool>(it->second);
}

double RegularizationFunctions::evaluateKeyed(int key, double x, double *d, bool want) const {
  const auto it = keyed_.find(key);
  if ((it == keyed_.end()) || !it->second)
    QB_PAUSED_ERROR("regularization shape " + std::to_string(key) + " is not set up\n");
  return it->second(x, d, want);
}

double RegularizationFunctions::absoluteValue(double x, double *d, bool want, double c) const {
  return c * evaluateKeyed(kAbsoluteValue, x / c, d, want);
}

double RegularizationFunctions::positivePart(double x, double *d, bool want, double c) const {
  if (c > 0.0)
    return c * evaluateKeyed(kPositivePart, x / c, d, want);
  const bool positive = x > 0.0;
  if (want && (d != nullptr))
    *d = positive ? 1.0 : 0.0;
  return positive ? x : 0.0;
}

double RegularizationFunctions::unitClamp(double x, double *d, bool want, double c) const {
  const double value = evaluateKeyed(kUnitClamp, x / c, d, want);
  if (want && (d != nullptr))
    *d /= c;
  return value;
}

double RegularizationFunctions::squareRoot(double x, double *d, bool want, double c) const {
  const double rootC = std::sqrt(c);
  const double value = evaluateKeyed(kSquareRoot, x / c, d, want);
  if (want && (d != nullptr))
    *d /= rootC;
  return rootC * value;
}

namespace {

std::unique_ptr<RegularizationFunctions> &globalInstanceSlot() {
  static std::unique_ptr<RegularizationFunctions> instance =
      std::make_unique<RegularizationFunctions>();
  return instance;
}

} // namespace

RegularizationFunctions &globalRegularizationFunctions() { return *globalInstanceSlot(); }

void resetGlobalRegularizationFunctions() {
  globalInstanceSlot() = std::make_unique<RegularizationFunctions>();
}

namespace {
// Per process: the shapes are installed once, from the regularization configuration.
const StateResetRegistrar kRegularizationReset("regularization functions", StateScope::PerProcess,
                                               &resetGlobalRegularizationFunctions);
} // namespace

double regularizedAbs(double x, double *d, bool want, double c) {
  return globalRegularizationFunctions().absoluteValue(x, d, want, c);
}

double regularizedPositivePart(double x, double *d, bool want, double c) {
  return globalRegularizationFunctions().positivePart(x, d, want, c);
}

double regularizedSqrt(double x, double *d, bool want, double c) {
  return globalRegularizationFunctions().squareRoot(x, d, want, c);
}

double regularizedVectorNorm(const std::vector<double> &v, bool want, double c, int type,
                             std::vector<double> &gradient) {
  const RegularizationFunctions &r = globalRegularizationFunctions();
  const size_t n = v.size();
  gradient.assign(n, 0.0);
  if (type == 2) {
    double sum = 0.0;
    for (double x : v)
      sum += x * x;
    double d = 0.0;
    const double value = r.squareRoot(sum, &d, want, c);
    if (want)
      for (size_t k = 0; k < n; ++k)
        gradient[k] = 2.0 * v[k] * d;
    return value;
  }
  std::vector<double> a(n), da(n, 0.0);
  for (size_t k = 0; k < n; ++k)
    a[k] = r.absoluteValue(v[k], &da[k], want, c);
  if ((type == 1) || (n == 1)) {
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k)
      sum += a[k];
    if (want)
      gradient = da;
    return sum;
  }
  QB_CHECK(n >= 2, "the regularized maximum needs at least two entries\n");
  size_t e = 0, m = 1;
  if (n == 3) {
    size_t smallest = 2;
    for (size_t i = 0; i < 3; ++i) {
      if ((a[i] <= a[(i + 1) % 3]) && (a[i] <= a[(i + 2) % 3])) {
        smallest = i;
        break;
      }
    }
    e = (smallest + 1) % 3;
    m = (smallest + 2) % 3;
  }
  // max(a_e, a_m) = (a_e + a_m)/2 + |a_m - a_e|/2, the kink regularized like |x|.
  double dA = 0.0;
  const double t = (a[m] - a[e]) / (2.0 * c);
  const double value = c * r.evaluateKeyed(RegularizationFunctions::kAbsoluteValue, t, &dA, want) +
                       (a[m] + a[e]) / 2.0;
  if (want) {
    gradient[e] = (0.5 - dA / 2.0) * da[e];
    gradient[m] = (0.5 + dA / 2.0) * da[m];
  }
  return value;
}

double regularizedPositivePartNorm(const std::vector<double> &v, bool want, double c, int type,
                                   std::vector<double> &gradient) {
  std::vector<double> p(v.size()), dp(v.size(), 0.0);
  for (size_t k = 0; k < v.size(); ++k)
    p[k] = regularizedPositivePart(v[k], &dp[k], want, c);
  const double value = regularizedVectorNorm(p, want, c, type, gradient);
  if (want)
    for (size_t k = 0; k < v.size(); ++k)
      gradient[k] *= dp[k];
  return value;
}

void cubicHermite(double y0, double s0, double x0, double y1, double s1, double x1, double x,
                  double &value, double &slope) {
  QB_CHECK(x1 > x0, "x1 > x0");
  QB_CHECK(x >= x0, "x >= x0");
  QB_CHECK(x <= x1, "x <= x1");
  const double h = x1 - x0, t = (x - x0) / h, t2 = t * t, t3 = t2 * t;
  value = y0 * (2 * t3 - 3 * t2 + 1) + h * s0 * (t3 - 2 * t2 + t) + y1 * (3 * t2 - 2 * t3) +
          h * s1 * (t3 - t2);
  slope = y0 * (6 * t2 - 6 * t) / h + s0 * (3 * t2 - 4 * t + 1) + y1 * (6 * t - 6 * t2) / h +
          s1 * (3 * t2 - 2 * t);
}

}  // namespace qb
