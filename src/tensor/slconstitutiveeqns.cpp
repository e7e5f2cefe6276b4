/*
 * Forms a tensor difference by adding the negated second operand, once orders and component counts
 * are known to agree.
 */
#include "tensor/slconstitutiveeqns.h"

#include "common/fatalerror.h"

namespace qb {

vTensor<double> operator-(const vTensor<double>& a, const vTensor<double>& b) {
  if (a.getOrder() != b.getOrder()) QB_FATAL("wrong tensor orders being added");
  if (a.numComponents() != b.numComponents()) QB_FATAL("wrong tensor orders being added");
  return (-1.0 * b) + a;
}

}  // namespace qb
