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
  // this := sum over k of weights[k] * rows[k] over the union of the non-empty rows' ranges, the
  // entries that no row covers 0; true when some row is non-empty. Every row empty: this becomes
  // empty (with checkEmpty, a non-empty target is fatal) and the result is false. A listed row may
  // be this row or share its entries. Entries are written in place unless their count changes.
  bool setWeightedSum(const std::vector<const gVector*>& rows, const std::vector<double>& weights,
                      bool checkEmpty);
  // This row shares other's entry and limit arrays (no copy); the outside value stays.
  void reference(const gVector& other);
  // Every stored entry becomes v; an empty row is fatal.
  void fill(double v);
  // Every stored entry multiplied by s; an empty row stays empty.
  void scale(double s);

  // Gives this row the range [start, end) with entries all zero, in new storage unless the count
  // is unchanged (then the entries are overwritten in place).
  void resetRange(int start, int end);
  void makeEmpty();
};

gVector operator*(double s, const gVector& x);
// Limits arrays of their own; taken from the thread's spare arrays when it has one.
blitz::Array<int, 1> initLims(int start, int size);
blitz::Array<int, 1> initEmptyLims();
// g as a default-made row: no entries, empty limits, outside value 0 (a limits array shared with
// another row is left to it).
void restoreDefaultRow(gVector& g);

// "st\t" start "\tsz\t" size, "val", an empty line, the entries in the array text form, a line end.
std::ostream& operator<<(std::ostream& out, const gVector& row);
std::istream& operator>>(std::istream& in, gVector& row);

extern template class vTensor<gVector>;

// Derivative tensor: a tensor of derivative rows of the shape of the quantity it differentiates.
// Component i (flat storage order) is the derivative of component i of the quantity's value.
//
// Sharing: assignment and copy construction share the component storage and the limits array with
// the source; referenceAt shares a given row. Limits only grow, by union. Operations that build a
// result from scratch reset it first; a reset target whose limits array is shared takes a fresh one.
//
// Dense blocks of the weight products: the residual R is a one-dimensional array indexed by weight
// dof from its first entry; the stiffness K is a row-major two-dimensional array (rows weight
// dofs, columns field dofs), its rows contiguous.
class dTensor {
public:
  // 0 not set, 1 zero (no components held), 2 full.
  int state = 0;
  vTensor<gVector> tensor;
  // The common range {start, end} of all components.
  blitz::Array<int, 1> lims;

  dTensor();
  // Shares source's components and limits, as assignment does; a source without a tensor gives its
  // state and a copy of its limits.
  dTensor(const dTensor& src);
  // Shares other's component storage and limits array (other must hold a tensor); takes other's
  // shape first when this holds no tensor or one of another storage class.
  dTensor& operator=(const dTensor& other);
  // Keeps its limits array for later tensors when nothing else shares it.
  ~dTensor();

  int numComponents() const;
  // True when writing this tensor's limits, its rows' limits or its component storage in place
  // could change another tensor or row that shares them (assignment, copies, referenceAt, row
  // copies made elsewhere). A tensor that shares nothing may be rewritten in place.
  bool sharesStorage() const;
  // Every component takes the range l (entries kept when the count is unchanged, else zero).
  void setLims(const blitz::Array<int, 1>& l);

  // State 0, no tensor, limits not set.
  void reset();
  // Reset, then state 1.
  void makeZero();
  // The limits grow to cover [start, end) (an end of 0 counts as unset).
  void growLims(int start, int end);

  // Reset, then the shape of the second spatial derivative of a field of order fieldOrder (0 or 1,
  // dimensions fieldDims) along n directions: symmetric in the two derivative indices, state 2,
  // limits not set. The field's storage type is not consulted.
  void setDDXShape(int fieldOrder, tTensorType fieldType, const vTensorDims& fieldDims, int n);

  // Shape taken from other (not in state 2) or from a tensor of doubles (only in state 0 without a
  // tensor): new tensor, state 2, limits not set.
  void setShapeLike(const dTensor& other);
  void setShapeFromTensor(const vTensor<double>& model);
  // The component at the index tuple (one index per tensor index) shares g; limits grow by its
  // range; state 2.
  void referenceAt(const int* indices, const gVector& g);

  // Component a (flat index) := x times the first n entries of v (all of v for a negative n) with
  // the range [start, start + n); n below 1 empties it. The limits become [start, start + n);
  // state 2. This must hold a tensor.
  void setComponentScaled(int a, const blitz::Array<double, 1>& v, double x, int start, int n);
  // Component a (flat), or (a, b) of an order-2 tensor, := the first n entries of v with the range
  // [start, start + n); the limits grow to cover it; state 2.
  void setComponentFrom(int a, const blitz::Array<double, 1>& v, int start, int n);
  void setComponentFrom2(int a, int b, const blitz::Array<double, 1>& v, int start, int n);

  // this := x src, src's limits.
  void setScaled(const dTensor& src, double x);
  // this := f dValue + value df: the product rule for a scalar factor f (with derivative dFactor)
  // times a tensor value (with derivative dValue).
  void setFactored(const vTensor<double>& factor, const dTensor& dFactor,
                   const vTensor<double>& value, const dTensor& dValue);
  // this := value dFactor, for a value that does not depend on the dofs.
  void setFromDFactor(const vTensor<double>& value, const gVector& dFactor);

  // The component at the index tuple := sum of weights[k] terms[k], in model's shape.
  void setLinearCombinationAt(const vTensor<double>& model, const int* indices,
                              const std::vector<const gVector*>& terms,
                              const std::vector<double>& weights);
  // this := sum over k < weights.size() of weights[k] terms[k], component by component.
  void setLinearCombination(const vTensor<double>& model, const std::vector<const dTensor*>& terms,
                            const std::vector<double>& weights);

  // out := this rotated into the frame whose axes are the rows of R (R(a, b) = R(a)(b)); this :=
  // src rotated back through the transpose of R; out := this mirrored by the signs of the
  // directions. Rotated results span the source's whole limits range.
  void Rotate(dTensor& out, const vTensorArray2<double>& R) const;
  void RotateBack(const dTensor& src, const vTensorArray2<double>& R);
  void Reflect(dTensor& out, const blitz::Array<int, 1>& signs) const;

  // One tensor of doubles per dof of the limits range (entry k: the derivatives with respect to dof
  // start + k); returns start.
  int getDofTensors(std::vector<vTensor<double>>& out) const;

  // Derivatives of the derived quantities of a gradient or second derivative A (this is the result;
  // its limits grow by every component set). Contraction of the index pair `pair` (an order-2 A
  // gives its trace), the symmetric part of an order-2 A, the curl of a gradient.
  void setContraction(const dTensor& A, int pair);
  void setTrace(const dTensor& A);
  void Contract3(const dTensor& A, int pair);
  void setSymmetrized(const dTensor& A);
  void setCurl(const dTensor& A);
  // The component at the index tuple := sum of weights[k] terms[k], which must not be empty.
  void setWeightedSumAt(const int* indices, const std::vector<const gVector*>& terms,
                        const std::vector<double>& weights);

  // Assembly kernels: R[i] += c g(i) for i in [start, end); K(i, j) += c w(i) f(j) for i in
  // [ws, we), j in [fs, fe). The ranges are the rows' own.
  static void addToResidual(blitz::Array<double, 1>& R, const gVector& g, int start, int end,
                            double c);
  static void addToStiffness(blitz::Array<double, 2>& K, const gVector& w, const gVector& f, int ws,
                             int we, int fs, int fe, double c);

  // Weight products: this is the weight W, val the field value (residual) or F its derivative
  // (stiffness), x the term's factor, sdx the spatial form (s_k = x sdx[k]), sdxn its one
  // component in the rotated frame (the integer argument is not used). Each stiffness product adds
  // the derivative, with respect to the field dofs, of what the residual product of its name adds.
  void updateResidualLeftWeight_Omega_sdt(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                          double x) const;
  void updateResidualLeftWeight_sdx(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                    const blitz::Array<double, 1>& sdx, double x) const;
  void updateResidualLeftWeight_sdxRotated(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                           double sdxn, int, double x) const;
  void updateResidualRightWeight_sdx(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                     const blitz::Array<double, 1>& sdx, double x) const;
  void updateResidualRightWeight_sdxRotated(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                            double sdxn, int, double x) const;
  void updateResidualLeftWeightCross_sdx(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                         const blitz::Array<double, 1>& sdx, double x) const;
  void updateResidualLeftWeightCross_sdxRotated(blitz::Array<double, 1>& R,
                                                const vTensor<double>& val, double sdxn, int,
                                                double x) const;
  void updateStiffness_Omega_sdt(blitz::Array<double, 2>& K, const dTensor& F, double x) const;
  void updateStiffnessLeftWeight_sdx(blitz::Array<double, 2>& K, const dTensor& F,
                                     const blitz::Array<double, 1>& sdx, double x) const;
  void updateStiffnessLeftWeight_sdxRotated(blitz::Array<double, 2>& K, const dTensor& F,
                                            double sdxn, int, double x) const;
  void updateStiffnessRightWeight_sdx(blitz::Array<double, 2>& K, const dTensor& F,
                                      const blitz::Array<double, 1>& sdx, double x) const;
  void updateStiffnessRightWeight_sdxRotated(blitz::Array<double, 2>& K, const dTensor& F,
                                             double sdxn, int, double x) const;
  void updateStiffnessCross_sdx(blitz::Array<double, 2>& K, const dTensor& F,
                                const blitz::Array<double, 1>& sdx, double x) const;
  void updateStiffnessCross_sdxRotated(blitz::Array<double, 2>& K, const dTensor& F, double sdxn,
                                       int, double x) const;

  // The component at an index tuple of this tensor's order, each index checked against its
  // dimension.
  gVector& componentAt(const int* indices);
};

std::ostream& operator<<(std::ostream& out, const dTensor& t);

}  // namespace qb
