// Smooth replacements for kinks: regularized absolute value, positive part, clamp to [0, 1] and
// square root, each a unit shape scaled to a width c chosen by the caller. One global instance
// serves callers that name none.
//
// The unit shapes are held per key; they are installed with setKeyedShape (the configured shapes
// are built from the regularization configuration file).
#pragma once

#include <functional>
#include <map>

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
