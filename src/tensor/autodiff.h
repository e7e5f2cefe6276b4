// Forward-mode automatic differentiation: a number carrying the row of its partial derivatives with
// respect to independent variables numbered by integer indices. Formulas written once on ADiff give
// their linearisation as a by-product.
//
// A constant has an empty row. Sums, differences and products combine rows over the union of their
// index ranges (zero where an operand has no entry). Copies are deep: a copy never shares its row
// with the source, so scaling a copy leaves the source alone.
#pragma once

#include <iosfwd>
#include <vector>

#include "tensor/phydtensor.h"

namespace qb {

class RegularizationFunctions;

class ADiff {
public:
  // Stands for 1/x when |x| is below kReciprocalThreshold, and for the slope of sqrt at 0.
  static constexpr double kCappedReciprocal = 8.988465674311579e307;
  static constexpr double kReciprocalThreshold = 1e-90;

  double value = 0.0;
  gVector grad;

  ADiff() = default;
  // A constant: value x, empty row.
  ADiff(double x) : value(x) {}
  ADiff(const ADiff& src);
  ADiff& operator=(const ADiff& src);
  ADiff& operator=(double x);
  ~ADiff();

  // Value x; the row is the single entry 1 at index.
  void setIndependent(double x, int index);
  // Value x; when scaleRow, every row entry times s.
  void setValueScaleDerivatives(double x, double s, bool scaleRow);
  void scale(double s, bool scaleValue, bool scaleRow);
  // Row := sum over k of weights[k] * row of numbers[k] (null entries skipped); value untouched.
  void setDerivativesWeightedSum(const std::vector<const ADiff*>& numbers,
                                 const std::vector<double>& weights);
  // this := sum over k of coefficients[k] * numbers[k], value and row (null entries skipped).
  void assignLinearCombination(const std::vector<const ADiff*>& numbers,
                               const std::vector<double>& coefficients);
  // this := 1/p with row -p'/p^2; a vanishing p gives the capped reciprocal and a zero row over p's
  // range.
  void setReciprocal(const ADiff& p);

  ADiff operator+(const ADiff& y) const;
  ADiff operator-(const ADiff& y) const;
  ADiff operator-() const;
  ADiff operator*(const ADiff& y) const;
  ADiff operator*(double s) const;
  // A vanishing divisor gives the capped reciprocal with no derivative through the divisor.
  ADiff operator/(const ADiff& y) const;
  ADiff& operator+=(const ADiff& y);
  ADiff& operator-=(const ADiff& y);
  ADiff& operator+=(double s);
  ADiff& operator-=(double s);
  ADiff& operator*=(double s);
  ADiff& operator*=(const ADiff& y);
};

ADiff operator*(double s, const ADiff& x);

// "value\n", the value, a line end, "grad\n", the row, a line end.
std::ostream& operator<<(std::ostream& out, const ADiff& x);
// The bare value, then the row (the writer's labels are not read).
std::istream& operator>>(std::istream& in, ADiff& x);

// y := f(x): y's value f(x); y's row x's row, times f'(x) when derivatives is set. With a
// regularization object the smooth shape of width c is used, with null the exact function.
void regularizedAbsADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                         const RegularizationFunctions* regularization);
void regularizedUnitClampADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                               const RegularizationFunctions* regularization);
// The exact form gives 0 with an empty row for x < 0.
void regularizedPositivePartADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                                  const RegularizationFunctions* regularization);
// The exact slope at 0 is the capped reciprocal; a negative x gives NaN.
void regularizedSqrtADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                          const RegularizationFunctions* regularization);
// y := ln x; x <= 0 is fatal.
void logADiff(ADiff& y, const ADiff& x, bool derivatives);

// Declared before the instantiation below so that it is the ADiff form callers link to.
template <>
void vTensor<ADiff>::setAll(double x);
extern template class vTensor<ADiff>;

}  // namespace qb
