/*
 * Replaces functions with kinks or singularities, such as |x|, max(x, 0), a clamp and powers, by
 * smoothed versions, and builds norms and ramps with derivatives from them. A configuration file
 * sets widths, exponents and the matching order, from which buildFunctions makes the splices that
 * evaluations read. One process-wide object serves the free functions, so its configuration has to
 * be read before they are called. A width c rescales a shape: the splice is evaluated at x / c,
 * and value and slope are converted back.
 */
#include "functions/regularizationfunctions.h"

#include <cmath>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/processstate.h"

namespace qb {

// A width or integer of -1 means "not given" and is filled in by buildFunctions. The other values
// are usable as they stand.
void RegularizationFunctions::setDefaults() {
  defaultWidth = 0.003;
  secondWidth = 0.01;
  kinkWidth = -1.0;
  fourthWidth = -1.0;
  clampWidth = -1.0;
  reservedInt1 = reservedInt2 = reservedInt3 = reservedInt4 = -1;
  powerWidth = -1.0;
  order = 1;
  exponent1 = 1.0;
  exponent2 = 1.0;
  exponent3 = 0.0;
  reservedInt5 = 0;
  exponentsZero = false;
  lowerCornerWidth = 0.01;
  upperCornerWidth = 0.05;
}

// Drops the built shapes without rebuilding them, so readConfig must run again before the next
// evaluation.
void RegularizationFunctions::reset() {
  setDefaults();
  keyed.clear();
  for (FunctionSplice &s : fixed)
    s = FunctionSplice();
}

void RegularizationFunctions::readConfig(const std::string &fileName) {
  setDefaults();
  std::ifstream in(fileName);
  if (!in) {
    console() << "configFileName\t" << fileName << "\n";
    QB_PAUSED_ERROR("Cannot open config file\n");
  }
  // The defaults must be set before this call, because rejected entries leave them in place, and
  // the functions must be built after it, because their widths depend on the accepted values.
  readValues(in);
  buildFunctions();
}

namespace {

// A value read from the file replaces the setting only when accepted.
void readReal(std::istream &in, double &setting, bool strictlyPositive) {
  // The value is consumed even when it is rejected, so the following entries keep their places. A
  // file entry of -1 thus keeps the default, while the small negative bound lets a zero with
  // rounding noise through. The strict form also refuses zero.
  const double v = readValueOrFatal<double>(in);
  if (strictlyPositive ? (v > 0.0) : (v >= -1e-16))
    setting = v;
}

} // namespace

// The entries are identified by position alone, so the order of these calls is the file format and
// cannot be rearranged.
void RegularizationFunctions::readValues(std::istream &in) {
  readReal(in, exponent1, false);
  readReal(in, exponent2, false);
  readReal(in, exponent3, false);
  reservedInt5 = readValueOrFatal<int>(in);
  const int o = readValueOrFatal<int>(in);
  if (o >= 0)
    order = o;
  readReal(in, defaultWidth, false);
  readReal(in, secondWidth, false);
  readReal(in, kinkWidth, false);
  readReal(in, fourthWidth, false);
  readReal(in, clampWidth, false);
  readReal(in, powerWidth, false);
  reservedInt1 = readValueOrFatal<int>(in);
  reservedInt2 = readValueOrFatal<int>(in);
  reservedInt3 = readValueOrFatal<int>(in);
  reservedInt4 = readValueOrFatal<int>(in);
  readReal(in, lowerCornerWidth, true);
  readReal(in, upperCornerWidth, true);
}

void RegularizationFunctions::buildFunctions() {
  if (order < 0)
    order = 1;
  // Unset widths mostly follow defaultWidth. With the initial settings, kinkWidth, clampWidth and
  // powerWidth become 0.003, while secondWidth keeps 0.01 and fourthWidth becomes 10^-0.5, about
  // 0.316.
  if (secondWidth < 0.0)
    secondWidth = defaultWidth;
  if (kinkWidth < 0.0)
    kinkWidth = defaultWidth;
  if (fourthWidth < 0.0)
    fourthWidth = std::pow(10.0, -0.5);
  if (clampWidth < 0.0)
    clampWidth = defaultWidth;
  if (powerWidth < 0.0)
    powerWidth = defaultWidth;
  if (reservedInt1 < 0)
    reservedInt1 = 0;
  if (reservedInt2 < 0)
    reservedInt2 = 1;
  if (reservedInt3 < 0)
    reservedInt3 = 0;
  if (reservedInt4 < 0)
    reservedInt4 = 1;
  // Exponents within rounding of zero are set to exactly zero before the power splices are made
  // from them.
  exponentsZero = (std::fabs(exponent1) < 1e-18) && (std::fabs(exponent2) < 1e-18);
  if (exponentsZero)
    exponent1 = exponent2 = 0.0;
  // The matching pieces join their neighbours up to the third derivative at most.
  if (order > 3)
    QB_PAUSED_ERROR("too high an order for regularization match\n");

  const int o = order;
  // The box width is the double just below 0.2.
  const double boxWidth = 0.19999999999999996;
  fixed[0].makePower(exponent1, o, defaultWidth, 8);
  fixed[1].makePower(exponent2, o, defaultWidth, 8);
  keyed[kInverse].makePower(-1.0, o, defaultWidth, 8);
  keyed[kSquareRoot].makePower(0.5, o, defaultWidth, 8);
  keyed[kPositivePart].makeRamp(kinkWidth, true, o, false, true);
  // The order is fixed at 1 here, whatever the configured matching order is.
  keyed[kAbsoluteValue].makeAbsoluteValue(kinkWidth, 1);
  fixed[2].makePower(-exponent3, o, powerWidth, 8);
  keyed[kUnitClamp].makeUnitClamp(clampWidth, o, true, o, 1);
  fixed[3].makeBox(clampWidth, 0.0, 1.0, 1.0, 0.0, o, o);
  // The shape that evaluateFixedShape reads, so its index must stay in step with that method.
  fixed[4].makeBox(boxWidth, -3.0, 1.2, 1.0, 0.0, o, o);
  fixed[5].makeBox(boxWidth, 0.075, 1.2, 1.0, 0.0, o, o);
  fixed[6].makeRamp(0.1, true, o, false, true);
  fixed[7].makeUnitClamp(0.1, o, true, o, 1);
  fixed[8].makeStep(clampWidth, o, false, true);
  fixed[9].makeStep(clampWidth, o, true, false);
  fixed[10].makeStep(clampWidth, o, true, true);
  keyed[kUnitClampTwoWidths].makeUnitClampTwoWidths(lowerCornerWidth, upperCornerWidth, 1, true,
                                                    1, 1);
}

// Looks the key up with find, so a query adds no entry. The test for a non-empty first piece
// matters because evaluateKeyed can leave an empty splice under a key that was never built.
bool RegularizationFunctions::hasKeyedShape(int key) const {
  const auto it = keyed.find(key);
  return (it != keyed.end()) && !it->second.functions[0].empty();
}

// Returns the splice's own value and slope without rescaling. The slope is stored only if it is
// wanted and d is not null.
double RegularizationFunctions::evaluateKeyed(int key, double x, double *d, bool want) const {
  // An absent key adds an empty splice, whose evaluation stops the run.
  double value = 0.0, slope = 0.0;
  keyed[key].evaluate(x, value, slope, want);
  if (want && (d != nullptr))
    *d = slope;
  return value;
}

// c A(x / c) has the slope A'(x / c), because the factors c and 1 / c cancel, so d needs no
// correction. The width c must not be zero.
double RegularizationFunctions::absoluteValue(double x, double *d, bool want, double c) const {
  return c * evaluateKeyed(kAbsoluteValue, x / c, d, want);
}

double RegularizationFunctions::positivePart(double x, double *d, bool want, double c) const {
  // A width of zero or less selects the exact function, whose slope at x = 0 is taken as 0.
  if (c > 0.0)
    return c * evaluateKeyed(kPositivePart, x / c, d, want);
  const bool positive = x > 0.0;
  if (want && (d != nullptr))
    *d = positive ? 1.0 : 0.0;
  return positive ? x : 0.0;
}

// Here c only stretches the argument and the value is not multiplied back, so the slope is divided
// by c.
double RegularizationFunctions::unitClamp(double x, double *d, bool want, double c) const {
  const double value = evaluateKeyed(kUnitClamp, x / c, d, want);
  if (want && (d != nullptr))
    *d /= c;
  return value;
}

// Uses sqrt(x) = sqrt(c) sqrt(x / c). The slope picks up sqrt(c) / c = 1 / sqrt(c), hence the
// division by rootC. With c = 4 the value is doubled and the slope halved. c must be positive.
double RegularizationFunctions::squareRoot(double x, double *d, bool want, double c) const {
  const double rootC = std::sqrt(c);
  const double value = evaluateKeyed(kSquareRoot, x / c, d, want);
  if (want && (d != nullptr))
    *d /= rootC;
  return rootC * value;
}

double RegularizationFunctions::evaluateFixedShape(double x, double *d, bool want) const {
  double value = 0.0, slope = 0.0;
  fixed[4].evaluate(x, value, slope, want);
  if (want && (d != nullptr))
    *d = slope;
  return value;
}

namespace {

std::unique_ptr<RegularizationFunctions> &globalInstanceSlot() {
  // Constructed on the first call, so it is available even to code that runs during static
  // initialisation.
  static std::unique_ptr<RegularizationFunctions> instance =
      std::make_unique<RegularizationFunctions>();
  return instance;
}

} // namespace

RegularizationFunctions &globalRegularizationFunctions() { return *globalInstanceSlot(); }

void resetGlobalRegularizationFunctions() { globalInstanceSlot()->reset(); }

void initRegularizationFunctions(const std::string &fileName) {
  // The name "none" selects the default configuration file.
  globalRegularizationFunctions().readConfig(fileName == "none" ? kDefaultRegularizationFile
                                                                : fileName);
}

namespace {
// Per process: the shapes are built once, from the regularization configuration.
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

// Maps [lower, upper] to [0, 1], clamps there and maps back. With lower 2, upper 6 and x = 5, t is
// 0.75, and where the clamp returns its argument the value is 0.75 * 4 + 2 = 5. The bounds must
// differ. The result says whether x still influences the value: by the slope if it is wanted,
// otherwise by t lying in [0, 1]. Without want, d is left untouched.
bool regularizedClamp(double x, double &value, double &d, bool want, double upper, double lower) {
  const double range = upper - lower;
  const double t = (x - lower) / range;
  double dU = 0.0;
  value = globalRegularizationFunctions().evaluateKeyed(RegularizationFunctions::kUnitClamp, t,
                                                        &dU, want) *
              range +
          lower;
  if (want) {
    d = dU;  // d(range U(t) + lower)/dx = U'(t): the range cancels
    return std::fabs(d) > 1e-7;
  }
  return (t >= 0.0) && (t <= 1.0);
}

namespace {

// The entries (e, m) whose regularized absolute values a enter the maximum: the first two of two
// entries, the two largest of three (the others after the first smallest, in cyclic order) or of
// more (e before m).
void twoLargest(const double *a, size_t n, size_t &e, size_t &m) {
  // For (5, 1, 3) the smallest is entry 1, so e = 2 and m = 0. With three equal values entry 0
  // counts as smallest, which leaves 1 and 2.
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
    return;
  }
  e = 0;
  m = 1;
  if (n < 4)
    return;
  // Keep the first occurrence of the largest in e, then the largest of the rest in m.
  if (a[1] > a[0])
    std::swap(e, m);
  // For (4, 7, 7, 2) the start is e = 1, m = 0. Entry 2 does not exceed 7 but exceeds 4, so it
  // becomes m, and the result is 1 and 2. The strict comparisons keep the earlier of equal
  // entries.
  for (size_t k = 2; k < n; ++k) {
    if (a[k] > a[e]) {
      m = e;
      e = k;
    } else if (a[k] > a[m]) {
      m = k;
    }
  }
  if (e > m)
    std::swap(e, m);
}

} // namespace

// Type 2 gives the Euclidean norm, type 1 or a single entry the sum of absolute values, and any
// other type the maximum absolute value, all regularized. The gradient always gets the size of v
// and stays zero if it is not wanted. It must be a different vector from v, because it is cleared
// before v is read.
double regularizedVectorNorm(const std::vector<double> &v, bool want, double c, int type,
                             std::vector<double> &gradient) {
  QB_CHECK(c > 0.0, "regularizedVectorNorm needs a positive width\n");
  const RegularizationFunctions &r = globalRegularizationFunctions();
  const size_t n = v.size();
  gradient.assign(n, 0.0);
  if (type == 2) {
    double sum = 0.0;
    for (double x : v)
      sum += x * x;
    double d = 0.0;
    // The root is taken of the sum of squares, so c is a width for that sum and not for the norm.
    // The chain rule then gives 2 v_k d for each entry.
    const double value = r.squareRoot(sum, &d, want, c);
    if (want)
      for (size_t k = 0; k < n; ++k)
        gradient[k] = 2.0 * v[k] * d;
    return value;
  }
  if ((type == 1) || (n == 1)) {
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) {
      double da = 0.0;
      sum += r.absoluteValue(v[k], &da, want, c);
      if (want)
        gradient[k] = da;
    }
    return sum;
  }
  QB_CHECK(n >= 2, "the regularized maximum needs at least two entries\n");
  // The regularized absolute values go into the gradient's storage, their slopes come after.
  double *a = gradient.data();
  for (size_t k = 0; k < n; ++k)
    a[k] = r.absoluteValue(v[k], nullptr, false, c);
  size_t e = 0, m = 1;
  twoLargest(a, n, e, m);
  // Copied out now because a points into the gradient, which is overwritten below.
  const double ae = a[e], am = a[m];
  double dae = 0.0, dam = 0.0;
  if (want) {
    r.absoluteValue(v[e], &dae, true, c);
    r.absoluteValue(v[m], &dam, true, c);
  }
  // max(a_e, a_m) = (a_e + a_m)/2 + |a_m - a_e|/2, the kink regularized like |x|.
  double dA = 0.0;
  // Dividing by 2c and multiplying the result by c gives the half difference. With ae = 1, am = 3
  // and c = 0.1, t is 10, and where the splice equals |t| the value is 0.1 * 10 + 2 = 3.
  const double t = (am - ae) / (2.0 * c);
  const double value =
      c * r.evaluateKeyed(RegularizationFunctions::kAbsoluteValue, t, &dA, want) + (am + ae) / 2.0;
  for (size_t k = 0; k < n; ++k)
    gradient[k] = 0.0;
  if (want) {
    // The derivative of c A(t) with respect to a_m is dA / 2 and with respect to a_e is -dA / 2.
    // Far from a tie, dA is near 1 or -1 and the larger entry takes the whole gradient. Where dA
    // is 0 both take half.
    gradient[e] = (0.5 - dA / 2.0) * dae;
    gradient[m] = (0.5 + dA / 2.0) * dam;
  }
  return value;
}

double regularizedPositivePartNorm(const std::vector<double> &v, bool want, double c, int type,
                                   std::vector<double> &gradient) {
  QB_CHECK(c > 0.0, "regularizedPositivePartNorm needs a positive width\n");
  // Scratch kept between calls (one per thread), so that repeated evaluation allocates nothing.
  thread_local std::vector<double> p, dp;
  p.resize(v.size());
  // Cleared on each call, since the positive part writes no slope when none is wanted and an
  // earlier call may have left values.
  dp.assign(v.size(), 0.0);
  for (size_t k = 0; k < v.size(); ++k)
    p[k] = regularizedPositivePart(v[k], &dp[k], want, c);
  const double value = regularizedVectorNorm(p, want, c, type, gradient);
  if (want)
    for (size_t k = 0; k < v.size(); ++k)
      gradient[k] *= dp[k];
  return value;
}

// Evaluates the cubic that has value y0 and slope s0 at x0, and y1 and s1 at x1. With y0 = s0 = s1
// = 0, y1 = 1, x0 = 0 and x1 = 2, the point x = 1 has t = 0.5, value 0.5 and slope 0.75.
void cubicHermite(double y0, double s0, double x0, double y1, double s1, double x1, double x,
                  double &value, double &slope) {
  QB_CHECK(x1 > x0, "x1 > x0");
  QB_CHECK(x >= x0, "x >= x0");
  QB_CHECK(x <= x1, "x <= x1");
  const double h = x1 - x0, t = (x - x0) / h, t2 = t * t, t3 = t2 * t;
  // The end slopes are per unit of x while t runs from 0 to 1, so they are multiplied by h here,
  // and the value terms of the slope are divided by h.
  value = y0 * (2 * t3 - 3 * t2 + 1) + h * s0 * (t3 - 2 * t2 + t) + y1 * (3 * t2 - 2 * t3) +
          h * s1 * (t3 - t2);
  slope = y0 * (6 * t2 - 6 * t) / h + s0 * (3 * t2 - 4 * t + 1) + y1 * (6 * t - 6 * t2) / h +
          s1 * (3 * t2 - 2 * t);
}

// Ramps the ratio x / y from 0 at z to 1 at ratio 1. With x = 3, y = 4 and z = 0.5, r is 0.75, k
// is 2 and t is 0.5. The result is 0 below the ramp, 1 on it including both ends, and 2 above it.
// It needs a nonzero y and z different from 1.
int regularizedRatioRamp(double x, double y, double z, bool clamped, bool want, double &value,
                         double &dx, double &dy, double &dz) {
  const double k = 1.0 / (1.0 - z);
  const double r = x / y;
  const double t = (r - z) * k;
  if (t < 0.0) {
    // Below the ramp the value and derivatives are exactly zero, whether or not derivatives are
    // wanted.
    value = dx = dy = dz = 0.0;
    return 0;
  }
  const int status = (t > 1.0) ? 2 : 1;
  const RegularizationFunctions &reg = globalRegularizationFunctions();
  double slope = 0.0;
  if (clamped) {
    if (status == 2) {
      value = reg.evaluateKeyed(RegularizationFunctions::kUnitClamp, t, nullptr, false);
      dx = dy = dz = 0.0;
      return 2;
    }
    value = reg.evaluateKeyed(RegularizationFunctions::kUnitClamp, t, &slope, want);
  } else {
    // Without the clamp the value keeps growing with t above 1, so status 2 still carries a slope.
    value = reg.positivePart(t, &slope, want, 1.0);
  }
  if (want) {
    dx = slope * k / y;
    // From t = (r - z) / (1 - z), dt/dz is (r - 1) / (1 - z)^2. In the example above this is -0.25
    // * 4 = -1 times the slope, while dx is 0.5 and dy is -0.375 times the slope.
    dz = (r - 1.0) * slope * k * k;
    dy = -dx * r;
  }
  return status;
}

}  // namespace qb
