// Polynomial-based fields: a scalar given as a polynomial in the spatial coordinates and time, its
// coefficients over a Cartesian polynomial basis whose last coordinate is time.
#pragma once

#include <iosfwd>

#include "common/vectortype.h"
#include "numerics/phybasis.h"
#include "tensor/phytensor.h"

namespace qb {

class polyBasedField {
public:
  // One per basis function, in basis order. Copies share it; assignment copies it.
  VECTOR coefficients;
  PhyBasis basis;

  polyBasedField();
  // The tensor template's zero: the number is ignored.
  explicit polyBasedField(double);
  polyBasedField(const polyBasedField& src);
  polyBasedField& operator=(const polyBasedField& src);
  ~polyBasedField() = default;

  // "<word> order <word> <word> numCoef c0 c1 ...": a Cartesian basis over crdSpaceDim spatial
  // coordinates and time; coefficients beyond the basis size are read and dropped. Returns the order.
  int read(std::istream& in, int crdSpaceDim);
  // Value, gradient (spatial derivatives, then time) and Hessian at (x, t), in a spacetime run.
  double value(const VECTOR& x, double t) const;
  void gradient(const VECTOR& x, double t, VECTOR& out) const;
  void hessian(const VECTOR& x, double t, VectorArray& out) const;

  // Element arithmetic the tensor template asks for; fields have none.
  [[noreturn]] polyBasedField operator+(const polyBasedField& o) const;
  [[noreturn]] polyBasedField operator-(const polyBasedField& o) const;
};

// Products with numbers and sign changes of fields do not exist.
[[noreturn]] void polyBasedFieldNotImplemented();

// Terms "c X0^a X1^b T^e " joined by " + " before a coefficient that is not negative; no line end.
std::ostream& operator<<(std::ostream& out, const polyBasedField& field);

extern template class vTensor<polyBasedField>;

}  // namespace qb
