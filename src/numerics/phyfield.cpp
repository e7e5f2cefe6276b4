/*
 * Manages the coefficients and derivative tensors of one component field. resetCoefficients comes
 * first: it sizes pCoef from the basis and sets pDof.dof, the count by which addToCoefficient and
 * dotCoefficients decide whether there is anything to do. The derivative tensors are shaped and
 * zeroed separately and do not depend on the coefficients.
 */
#include "numerics/phyfield.h"

#include <ostream>

#include "common/blitzarrayio.h"
#include "common/fatalerror.h"

namespace qb {

phyField& phyField::operator=(const phyField& src) {
  if (this == &src) return *this;
  pBasis = src.pBasis;
  pTarget = src.pTarget;
  pMax = src.pMax;
  pBasisIndex = src.pBasisIndex;
  pDof = src.pDof;
  value = src.value;
  spatialDerivative = src.spatialDerivative;
  timeDerivative = src.timeDerivative;
  timeDerivative2 = src.timeDerivative2;
  // A blitz assignment copies entries and needs equal shapes, so the size is matched first. With
  // equal sizes the existing storage is overwritten, and copy-constructed fields that share it see
  // the new values.
  if (pCoef.extent(0) != src.pCoef.extent(0)) pCoef.resize(src.pCoef.extent(0));
  if (src.pCoef.extent(0) > 0) pCoef = src.pCoef;
  return *this;
}

void phyField::resetCoefficients() {
  const int n = pBasis.dof > 0 ? pBasis.dof : 0;
  if (pCoef.extent(0) != n) pCoef.resize(n);
  if (n > 0) pCoef = 0.0;
  pDof.dof = n;
}

void phyField::addToCoefficient(double x, int index) {
  if (pDof.dof <= 0) return;
  QB_DEBUG_CHECK(index >= 0 && index < pCoef.extent(0), "coefficient index out of range\n");
  pCoef(pCoef.lbound(0) + index) += x;
}

double phyField::dotCoefficients(const VECTOR& v) const {
  const int n = pDof.dof;
  if (n <= 0) return 0.0;
  QB_DEBUG_CHECK(pCoef.extent(0) >= n && v.extent(0) >= n,
                 "fewer coefficients or entries than dofs\n");
  // The raw pointers advance by each array's stride, so a view with stride 3 is read at offsets 0,
  // 3, 6 and so on.
  const double* c = pCoef.data();
  const double* w = v.data();
  const int sc = pCoef.stride(0), sv = v.stride(0);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += c[i * sc] * w[i * sv];
  return sum;
}

void phyField::zeroSpatialDerivative(int order, int dim) {
  // A gradient has one index more than its field: a value of order 0 gets a derivative of order 1,
  // with dim entries.
  spatialDerivative.setOrderDimType(order + 1, dim, tenFULL);
  spatialDerivative = 0.0;
}

void phyField::zeroTimeDerivatives() {
  for (vTensor<double>* t : {&timeDerivative, &timeDerivative2}) {
    // setShapeLike leaves a shaped tensor as it is.
    if (!t->sameShape(value)) {
      t->clear();
      t->setShapeLike(value);
    }
    *t = 0.0;
  }
}

void setOrderDimType(vTensor<double>& t, int order, int dim, tTensorType type) {
  t.setOrderDimType(order, dim, type);
}

phyField phyField::operator+(const phyField&) const { QB_FATAL("invalid call"); }
phyField phyField::operator-(const phyField&) const { QB_FATAL("invalid call"); }

phyField operator*(double, const phyField&) {
  QB_FATAL("Not yet implemented. Dummy Function to make class compatible with tensor class\n");
}

std::ostream& operator<<(std::ostream& out, const phyField& field) {
  out << "pBasis\t" << field.pBasis << "\n";
  out << "pTarget\t";
  printAlphaBeta(out, field.pTarget);
  out << "\tpMax\t";
  printAlphaBeta(out, field.pMax);
  out << "\tpBasisIndex\t" << field.pBasisIndex << "\n";
  out << "pDof\n" << field.pDof << "\n";
  out << "pCoef\n";
  writeArrayText(out, field.pCoef);
  out << "\n";
  return out;
}

}  // namespace qb
