// A component field: one scalar component of a physics' tensor field on one element, with its basis,
// order requirements, degree-of-freedom layout and coefficients. Tensors of component fields are
// containers; fields have no arithmetic.
#pragma once

#include <iosfwd>

#include "common/vectortype.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/phybasiselement.h"
#include "tensor/gcoord.h"
#include "tensor/phytensor.h"

namespace qb {

class phyField {
public:
  PhyBasisElement pBasis;
  PhyAlphaBeta pTarget;
  PhyAlphaBeta pMax;
  DofLayout pDof;
  // One coefficient per basis function. Copies share it (and the lists of pDof); assignment copies.
  VECTOR pCoef;
  // The index of this field's basis in the element's basis list; -1 for none.
  int pBasisIndex = -1;
  // The field's values at a point, for holders of values rather than coefficients (the
  // frequency-domain managers): the value, its spatial derivative and its first and second time
  // derivatives. Empty unless set.
  vTensor<double> value;
  vTensor<double> spatialDerivative;
  vTensor<double> timeDerivative;
  vTensor<double> timeDerivative2;

  phyField() = default;
  // The tensor template's zero: the number is ignored.
  explicit phyField(double) : phyField() {}
  phyField(const phyField& src) = default;
  phyField& operator=(const phyField& src);
  ~phyField() = default;

  // The coefficients sized to the basis' dof count (none for a count of 0 or less) and set to
  // zero; the layout takes that count.
  void resetCoefficients();

  // With dofs (pDof.dof above 0): coefficient `index` grows by x; nothing otherwise.
  void addToCoefficient(double x, int index);
  // Sum of pCoef(i) v(i) over the dofs i < pDof.dof, both arrays read through their strides; 0.0
  // without dofs. v holds at least pDof.dof entries.
  double dotCoefficients(const VECTOR& v) const;

  // The spatial derivative becomes a full tensor of order + 1 in dim dimensions, all zero.
  void zeroSpatialDerivative(int order, int dim);
  // Both time derivatives take the value's shape, all zero.
  void zeroTimeDerivatives();

  [[noreturn]] phyField operator+(const phyField& o) const;
  [[noreturn]] phyField operator-(const phyField& o) const;
};

// t.setOrderDimType(order, dim, type): the shaping the frequency-domain managers use on their
// value tensors.
void setOrderDimType(vTensor<double>& t, int order, int dim, tTensorType type);

// Products of numbers and fields do not exist.
[[noreturn]] phyField operator*(double s, const phyField& field);

// "pBasis\t" and the basis; "pTarget\t", "\tpMax\t", "\tpBasisIndex\t" on one line; "pDof\n" and
// the layout; "pCoef\n" and the coefficients in the array text form.
std::ostream& operator<<(std::ostream& out, const phyField& field);

extern template class vTensor<phyField>;

}  // namespace qb
