// Smooth replacements for kinks: regularized absolute value, positive part, clamp to [0, 1] and
// square root, each a unit shape scaled to a width c chosen by the caller. One global instance
// serves callers that name none.
//
// The unit shapes are function splices built from the regularization configuration file
// (readConfig); a holder is built empty and configured once.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "functions/functionsplice.h"

namespace qb {

class RegularizationFunctions {
public:
  // Keys of the unit shapes.
  static constexpr int kPositivePart = 2;
  static constexpr int kAbsoluteValue = 4;
  static constexpr int kUnitClamp = 5;
  static constexpr int kInverse = 7;
  static constexpr int kSquareRoot = 8;
  static constexpr int kUnitClampTwoWidths = 10;
  static constexpr int kNumFixed = 12;

  // Splices are evaluated in place (their evaluation caches state), hence mutable behind the
  // const operations.
  mutable std::map<int, FunctionSplice> keyed;
  mutable std::array<FunctionSplice, kNumFixed> fixed;

  double defaultWidth = 0.003;
  double secondWidth = 0.01;
  double kinkWidth = -1.0;
  double fourthWidth = -1.0;
  double clampWidth = -1.0;
  int reservedInt1 = -1;
  int reservedInt2 = -1;
  int reservedInt3 = -1;
  int reservedInt4 = -1;
  double powerWidth = -1.0;
  int order = 1;
  double exponent1 = 1.0;
  double exponent2 = 1.0;
  double exponent3 = 0.0;
  int reservedInt5 = 0;
  bool exponentsZero = false;
  double lowerCornerWidth = 0.01;
  double upperCornerWidth = 0.05;

  // Back to the start state: default settings, every splice empty.
  void reset();
  void setDefaults();
  // Defaults, the seventeen values of the file, then the splices.
  void readConfig(const std::string& fileName);
  void readValues(std::istream& in);
  void buildFunctions();
  // True when the shape under key has pieces (the holder is configured).
  bool hasKeyedShape(int key) const;

  // The unit shape under key at x; an absent or empty key stops the run.
  double evaluateKeyed(int key, double x, double* d, bool want) const;

  // c A(x/c), d = A'(x/c).
  double absoluteValue(double x, double* d, bool want, double c) const;
  // c > 0: c P(x/c), d = P'(x/c); c <= 0: the exact ramp max(x, 0) with derivative 1 or 0.
  double positivePart(double x, double* d, bool want, double c) const;
  // U(x/c), d = U'(x/c)/c.
  double unitClamp(double x, double* d, bool want, double c) const;
  // sqrt(c) R(x/c), d = R'(x/c)/sqrt(c).
  double squareRoot(double x, double* d, bool want, double c) const;
  // The box on [-3, 1.2] at x.
  double evaluateFixedShape(double x, double* d, bool want) const;
};

// The instance used when a caller names none.
RegularizationFunctions& globalRegularizationFunctions();
// Puts the global instance back to its start state (no shapes); used between runs and by tests.
void resetGlobalRegularizationFunctions();
// Configures the global instance from fileName ("none": the default file).
void initRegularizationFunctions(const std::string& fileName);
constexpr const char* kDefaultRegularizationFile = "config/Regularization/RegularizationConfig.txt";

// The members of the global instance as free functions.
double regularizedAbs(double x, double* d, bool want, double c);
double regularizedPositivePart(double x, double* d, bool want, double c);
double regularizedSqrt(double x, double* d, bool want, double c);

// Clamp of x to [lower, upper] through the unit clamp: value = U(t)(upper - lower) + lower with
// t = (x - lower)/(upper - lower). With want: d = U'(t), the derivative of value by x, and the
// result tells whether |d| > 1e-7; without: whether 0 <= t <= 1.
bool regularizedClamp(double x, double& value, double& d, bool want, double upper, double lower);

// Regularized norm of v with width c > 0 (global instance), gradient resized to v.size() and
// filled when want is set. Type 2: sqrt of the sum of squares; type 1 (or a single entry): sum of
// absolute values; other types: the maximum of the two largest regularized absolute values
// (at least two entries).
double regularizedVectorNorm(const std::vector<double>& v, bool want, double c, int type,
                             std::vector<double>& gradient);
// regularizedVectorNorm of the regularized positive parts of v; the gradient is with respect to v.
double regularizedPositivePartNorm(const std::vector<double>& v, bool want, double c, int type,
                                   std::vector<double>& gradient);

// Cubic Hermite interpolation of (y0, slope s0) at x0 and (y1, s1) at x1, evaluated at x in
// [x0, x1].
void cubicHermite(double y0, double s0, double x0, double y1, double s1, double x1, double x,
                  double& value, double& slope);

// Regularized ramp of the ratio x/y from the threshold z (0) to 1: t = (x/y - z)/(1 - z).
// Returns 0 below the threshold (value and derivatives 0), 2 above 1, else 1. clamped: the unit
// clamp of t (above 1 its value with zero derivatives); otherwise the regularized positive part
// of t with width 1. With want: dx, dy, dz the derivatives of the value by x, y and z.
int regularizedRatioRamp(double x, double y, double z, bool clamped, bool want, double& value,
                         double& dx, double& dy, double& dz);

}  // namespace qb
