/*
 * Does arithmetic on values together with their derivative rows, applying the chain rule at each
 * operation. Sums, negation and scaling by a number build a fresh row that adoptRow passes to the
 * result without copying, while products and quotients write the result's row through
 * setLinearCombination. Temporary rows hand their arrays back through releaseRowStorage, either
 * explicitly or in the destructor. The scalar functions at the end work out a value and a slope
 * and leave the row to applyScalarFunction, except where the result is a constant zero.
 */
#include "tensor/autodiff.h"

#include <cmath>
#include <iostream>

#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"
#include "tensor/rowsharing.h"

namespace qb {

// The row is assigned in the body so that its entries are copied as in operator=; the copy
// constructor of a blitz array would share the data with the source.
ADiff::ADiff(const ADiff& src) : value(src.value) { grad = src.grad; }

ADiff& ADiff::operator=(const ADiff& src) {
  if (this == &src) return *this;
  value = src.value;
  grad = src.grad; // copies entries into this row's own storage; an empty source empties it
  return *this;
}

ADiff& ADiff::operator=(double x) {
  value = x;
  // A constant has no derivatives; keeping the row would attach the old ones to the new value.
  grad.makeEmpty();
  return *this;
}

// The row's arrays go back to the thread's spare arrays (when nothing else sees them), so that
// the numbers a formula makes and drops at every point do not go to the allocator.
ADiff::~ADiff() { releaseRowStorage(grad); }

void ADiff::setIndependent(double x, int index) {
  value = x;
  grad.resetRange(index, index + 1);
  grad.values(0) = 1.0;
}

void ADiff::setValueScaleDerivatives(double x, double s, bool scaleRow) {
  value = x;
  if (scaleRow) grad.scale(s);
}

void ADiff::scale(double s, bool scaleValue, bool scaleRow) {
  if (scaleValue) value *= s;
  if (scaleRow) grad.scale(s);
}

void ADiff::setDerivativesWeightedSum(const std::vector<const ADiff*>& numbers,
                                      const std::vector<double>& weights) {
  QB_CHECK(numbers.size() == weights.size(), "the numbers of derivative rows and weights differ\n");
  // The list of rows keeps its room from call to call (nothing called here comes back).
  static thread_local std::vector<const gVector*> rows;
  // Every slot is reset to null because the list outlives the call; a skipped number would
  // otherwise leave a pointer from an earlier call in place.
  rows.assign(numbers.size(), nullptr);
  for (std::size_t k = 0; k < numbers.size(); ++k)
    if (numbers[k]) rows[k] = &numbers[k]->grad;
  grad.setWeightedSum(rows, weights, false);
}

void ADiff::assignLinearCombination(const std::vector<const ADiff*>& numbers,
                                    const std::vector<double>& coefficients) {
  QB_CHECK(numbers.size() == coefficients.size(),
           "the numbers of terms and coefficients differ\n");
  // The sum is complete before value is overwritten, so if this object is itself in the list, its
  // old value is what counts.
  double sum = 0.0;
  for (std::size_t k = 0; k < numbers.size(); ++k)
    if (numbers[k]) sum += coefficients[k] * numbers[k]->value;
  setDerivativesWeightedSum(numbers, coefficients);
  value = sum;
}

void ADiff::setReciprocal(const ADiff& p) {
  const double pv = p.value;
  if (std::fabs(pv) < kReciprocalThreshold) {
    gVector row = 0.0 * p.grad;
    value = kCappedReciprocal;
    grad = row;
    releaseRowStorage(row);
    return;
  }
  // The row is formed in a local from the old values, so p may be this object. For p = 4 with a
  // row entry 2, the value becomes 0.25 and the entry -2 / 16 = -0.125.
  gVector row = (-1.0 / (pv * pv)) * p.grad;
  value = 1.0 / pv;
  grad = row;
  releaseRowStorage(row);
}

namespace {
// An ADiff whose row is r itself (r must be a fresh row that nobody else holds).
ADiff adoptRow(double value, const gVector& r) {
  ADiff z(value);
  releaseRowStorage(z.grad);
  // reference() shares r's data instead of copying it, and blitz's reference count keeps the data
  // alive after r is gone. Both arrays have to be taken over together, as they form one row.
  z.grad.values.reference(r.values);
  z.grad.lims.reference(r.lims);
  return z;
}
} // namespace

ADiff ADiff::operator+(const ADiff& y) const { return adoptRow(value + y.value, grad + y.grad); }

ADiff ADiff::operator-(const ADiff& y) const { return adoptRow(value - y.value, grad - y.grad); }

ADiff ADiff::operator-() const { return adoptRow(-value, -1.0 * grad); }

// Product rule: 3 with entry 1 times 5 with entry 2 gives the value 15 and the entry 5 * 1 + 3 * 2
// = 11.
ADiff ADiff::operator*(const ADiff& y) const {
  ADiff z(value * y.value);
  z.grad.setLinearCombination(grad, y.value, y.grad, value);
  return z;
}

ADiff ADiff::operator*(double s) const { return adoptRow(s * value, s * grad); }

ADiff operator*(double s, const ADiff& x) { return x * s; }

// Treats the quotient as a product with the reciprocal r, whose slope is q. For 6 with entry 1
// over 2 with entry 4, r = 0.5 and q = -0.25, so the value is 3 and the entry 0.5 * 1 + 6 * (-1) =
// -5.5.
ADiff ADiff::operator/(const ADiff& y) const {
  double r = 0.0, q = 0.0;
  if (std::fabs(y.value) < kReciprocalThreshold) {
    r = kCappedReciprocal;
    q = 0.0;
  } else {
    r = 1.0 / y.value;
    q = -r * r;
  }
  gVector qy = q * y.grad;
  ADiff z(value * r);
  z.grad.setLinearCombination(grad, r, qy, value);
  releaseRowStorage(qy);
  return z;
}

ADiff& ADiff::operator+=(const ADiff& y) {
  value += y.value;
  grad += y.grad;
  return *this;
}

ADiff& ADiff::operator-=(const ADiff& y) {
  value -= y.value;
  grad -= y.grad;
  return *this;
}

// Adding a constant leaves the derivatives as they are, so the row is not touched.
ADiff& ADiff::operator+=(double s) {
  value += s;
  return *this;
}

ADiff& ADiff::operator-=(double s) {
  value -= s;
  return *this;
}

ADiff& ADiff::operator*=(double s) {
  value *= s;
  grad.scale(s);
  return *this;
}

ADiff& ADiff::operator*=(const ADiff& y) {
  // Both factors are saved before anything changes, so x *= x works with the old value throughout.
  // The row is target and operand at once, which setLinearCombination has to allow.
  const double x = value, yv = y.value;
  grad.setLinearCombination(grad, yv, y.grad, x);
  value = x * yv;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const ADiff& x) {
  out << "value\n" << x.value << '\n' << "grad\n" << x.grad << '\n';
  return out;
}

std::istream& operator>>(std::istream& in, ADiff& x) {
  if (!(in >> x.value)) QB_FATAL("invalid file format for reading double\n");
  in >> x.grad;
  return in;
}

// ---------------------------------------------------------------------------------------------------
namespace {
// y := x with value fx and, when derivatives, the row times dfx.
void applyScalarFunction(const ADiff& x, bool derivatives, double fx, double dfx, ADiff& y) {
  // y may be x itself: the callers have already computed fx and dfx, and the self-assignment does
  // nothing.
  y = x;
  y.value = fx;
  if (derivatives) y.grad.scale(dfx);
}
} // namespace

void regularizedAbsADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                         const RegularizationFunctions* regularization) {
  const double xv = x.value;
  double f = 0.0, d = 0.0;
  if (regularization) {
    f = regularization->absoluteValue(xv, &d, derivatives, c);
  } else {
    f = xv >= 0.0 ? xv : -xv;
    // The exact slope jumps at 0, where the right-hand value 1 is used.
    d = xv >= 0.0 ? 1.0 : -1.0;
  }
  applyScalarFunction(x, derivatives, f, d, y);
}

void regularizedUnitClampADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                               const RegularizationFunctions* regularization) {
  const double xv = x.value;
  double f = 0.0, d = 0.0;
  if (regularization) {
    f = regularization->unitClamp(xv, &d, derivatives, c);
  } else if (xv <= 0.0) {
    f = 0.0;
  } else if (xv < 1.0) {
    f = xv;
    // Only values strictly between 0 and 1 get a slope; at both ends and beyond, d stays 0 and the
    // row is scaled to zeros.
    d = 1.0;
  } else {
    f = 1.0;
  }
  applyScalarFunction(x, derivatives, f, d, y);
}

void regularizedPositivePartADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                                  const RegularizationFunctions* regularization) {
  const double xv = x.value;
  double f = 0.0, d = 0.0;
  if (regularization) {
    f = regularization->positivePart(xv, &d, derivatives, c);
  } else if (xv >= 0.0) {
    f = xv;
    d = 1.0;
  } else {
    y = 0.0;
    return;
  }
  applyScalarFunction(x, derivatives, f, d, y);
}

void regularizedSqrtADiff(const ADiff& x, bool derivatives, double c, ADiff& y,
                          const RegularizationFunctions* regularization) {
  const double xv = x.value;
  double f = 0.0, d = 0.0;
  if (regularization) {
    f = regularization->squareRoot(xv, &d, derivatives, c);
  } else {
    f = std::sqrt(xv);
    // The slope is 1 / (2 sqrt(x)), so 0.25 at x = 4. The finite cap at 0 keeps zero row entries
    // at zero, where an infinite slope would turn them into NaN.
    d = xv == 0.0 ? ADiff::kCappedReciprocal : 0.5 / f;
  }
  applyScalarFunction(x, derivatives, f, d, y);
}

void logADiff(ADiff& y, const ADiff& x, bool derivatives) {
  const double xv = x.value;
  // The negated comparison also stops on NaN, which a test for xv <= 0.0 would let through.
  if (!(xv > 0.0)) QB_FATAL("log() invalid.\n");
  applyScalarFunction(x, derivatives, std::log(xv), 1.0 / xv, y);
}

}  // namespace qb
