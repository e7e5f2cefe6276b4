// Sparse derivative rows (gVector) and derivative tensors (dTensor).
//
// A gVector stores the partial derivatives of one quantity with respect to a contiguous index range
// [start, end); every index outside the range reads as one shared outside value. Rows of different
// ranges combine over the union of their ranges, so no global size is needed.
//
// Sharing: copy construction shares the entry and limit arrays with the source; assignment copies
// into the target's own arrays. Whenever a row's entry array is made anew (its count changes), its
// limit array is made anew too, so a row that shared them keeps a consistent range and entries.
#pragma once

#include <iosfwd>
#include <vector>

#include <blitz/array.h>

#include "tensor/phytensor.h"

namespace qb {

class gVector {
public:
  // Start of an unset range: the empty limits are {kEmptyStart, 0}.
  static constexpr int kEmptyStart = 1073741823;

  double outsideValue = 0.0;
  blitz::Array<double, 1> values;
  blitz::Array<int, 1> lims;

  gVector();
  // Range {start, start + size}; size entries (zero) when size > 0, otherwise an empty row.
  gVector(int start, int size);
  gVector(const gVector& src) = default;
  ~gVector() = default;
  gVector& operator=(const gVector& src);
  // Every stored entry becomes x.
  gVector& operator=(double x);

  bool isEmpty() const { return lims(1) == 0 || lims(1) <= lims(0); }
  int start() const { return lims(0); }
  int end() const { return lims(1); }
  // Stored entries: end - start, 0 when empty.
  int size() const { return isEmpty() ? 0 : lims(1) - lims(0); }

  // Entry i inside the range, else the outside value (writing it changes outsideValue).
  double& operator()(int i) {
    if (lims(1) != 0 && i >= lims(0) && i < lims(1)) return values(i - lims(0));
    return outsideValue;
  }
  double operator()(int i) const {
    if (lims(1) != 0 && i >= lims(0) && i < lims(1)) return values(i - lims(0));
    return outsideValue;
  }

  gVector operator+(const gVector& y) const;
  gVector operator-(const gVector& y) const;
  gVector& operator+=(const gVector& y);
  gVector& operator-=(const gVector& y);
  // this := a x + b y over the union of the ranges; outsideValue unchanged.
  void setLinearCombination(const gVector& x, double a, const gVector& y, double b);
  // this := sum over k of weights[k] * rows[k] over the union of the non-empty rows' ranges; empty
  // when every row is empty (then, with checkEmpty, a non-empty target is fatal).
  void setWeightedSum(const std::vector<const gVector*>& rows, const std::vector<double>& weights,
                      bool checkEmpty);
  // Every stored entry multiplied by s; an empty row stays empty.
  void scale(double s);

  // Gives this row the range [start, end) with entries all zero, in new storage unless the count
  // is unchanged (then the entries are overwritten in place).
  void resetRange(int start, int end);
  void makeEmpty();
};

gVector operator*(double s, const gVector& x);
blitz::Array<int, 1> initLims(int start, int size);
blitz::Array<int, 1> initEmptyLims();

// "st\t" start "\tsz\t" size, "val", an empty line, the entries in the array text form, a line end.
std::ostream& operator<<(std::ostream& out, const gVector& row);
std::istream& operator>>(std::istream& in, gVector& row);

extern template class vTensor<gVector>;

class dTensor {
public:
  // 0 not set, 1 zero (no components held), 2 full.
  int state = 0;
  vTensor<gVector> tensor;
  // The common range {start, end} of all components.
  blitz::Array<int, 1> lims;

  dTensor();
  int numComponents() const;
  // Every component takes the range l (entries kept when the count is unchanged, else zero).
  void setLims(const blitz::Array<int, 1>& l);
};

std::ostream& operator<<(std::ostream& out, const dTensor& t);

}  // namespace qb
