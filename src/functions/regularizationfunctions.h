// Smooth replacements for kinks: regularized absolute value, positive part, clamp to [0, 1] and
// square root, each a unit shape scaled to a width c chosen by the caller. One global instance
// serves callers that name none.
//
// The unit shapes are held per key; they are installed with setKeyedShape (the configured shapes
// are built from the regularization configuration file).
#pragma once

#include <functional>
#include <map>
#include <vector>

namespace qb {

class RegularizationFunctions {
public:
  // A unit shape: value at x, derivative written to *d when want is set.
  using Shape = std::function<double(double x, double* d, bool want)>;

  // Keys of the unit shapes.
  static constexpr int kPositivePart = 2;
  static constexpr int kAbsoluteValue = 4;
  static constexpr int kUnitClamp = 5;
  static constexpr int kInverse = 7;
  static constexpr int kSquareRoot = 8;
  static constexpr int kUnitClampTwoWidths = 10;

  void setKeyedShape(int key, Shape shape);
  bool hasKeyedShape(int key) const;
  // The shape's value at x; a key without a shape stops the run naming the key.
  double evaluateKeyed(int key, double x, double* d, bool want) const;

  // c A(x/c), d = A'(x/c).
  double absoluteValue(double x, double* d, bool want, double c) const;
  // c > 0: c P(x/c), d = P'(x/c); c <= 0: the exact ramp max(x, 0) with derivative 1 or 0.
  double positivePart(double x, double* d, bool want, double c) const;
  // U(x/c), d = U'(x/c)/c.
  double unitClamp(double x, double* d, bool want, double c) const;
  // sqrt(c) R(x/c), d = R'(x/c)/sqrt(c).
  double squareRoot(double x, double* d, bool want, double c) const;

private:
  std::map<int, Shape> keyed_;
};

// The instance used when a caller names none.
RegularizationFunctions& globalRegularizationFunctions();
// Puts the global instance back to its start state (no shapes); used between runs and by tests.
void resetGlobalRegularizationFunctions();

// The members of the global instance as free functions.
double regularizedAbs(double x, double* d, bool want, double c);
double regularizedPositivePart(double x, double* d, bool want, double c);
double regularizedSqrt(double x, double* d, bool want, double c);

// Regularized norm of v with width c (global instance), gradient resized to v.size() and filled
// when want is set. Type 2: sqrt of the sum of squares; type 1 (or a single entry): sum of
// absolute values; other types: the maximum of the absolute values of two entries (with three
// entries the two largest, with any other count the first two).
double regularizedVectorNorm(const std::vector<double>& v, bool want, double c, int type,
                             std::vector<double>& gradient);
// regularizedVectorNorm of the regularized positive parts of v; the gradient is with respect to v.
double regularizedPositivePartNorm(const std::vector<double>& v, bool want, double c, int type,
                                   std::vector<double>& gradient);

// Cubic Hermite interpolation of (y0, slope s0) at x0 and (y1, s1) at x1, evaluated at x in
// [x0, x1].
void cubicHermite(double y0, double s0, double x0, double y1, double s1, double x1, double x,
                  double& value, double& slope);

}  // namespace qb
