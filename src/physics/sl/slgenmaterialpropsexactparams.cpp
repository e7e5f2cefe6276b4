/*
 * Computes the extra term in the stress divergence when the stiffness varies in space. The first
 * function differentiates the material function along each coordinate, and the second combines
 * those derivatives with the stress or the strain. The caller has to pair the arguments: kind 1
 * belongs to the stress form, kind 2 to the anisotropic strain form.
 */
#include "physics/sl/slgenmaterialpropsexactparams.h"

#include <blitz/array.h>

#include "common/fatalerror.h"
#include "functions/phytensorfieldrandom.h"

namespace qb {

void computeMaterialGradient(vTensor<double>& out, CrdDependentFunc& function,
                             const std::vector<double>& x, int d, int kind) {
  if (kind == 1) {
    out.setOrderDimType(1, d, tenFULL);
    std::vector<double> values;
    function.evaluate(x, values);
    if (values.empty()) QB_FATAL("computeMaterialGradient: the material function gives no value\n");
    // Taken before the loop because derivative() reuses values for its output. With E = 4 and
    // dE/dx = 2 the entry becomes 0.5; E must not be zero.
    const double inverseE = 1.0 / values[0];
    for (int i = 0; i < d; ++i) {
      function.derivative(x, values, i, 1);
      if (values.empty())
        QB_FATAL("computeMaterialGradient: the material function gives no derivative\n");
      out(i) = values[0] * inverseE;
    }
    return;
  }
  if (kind == 2) {
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(d));
    for (int i = 0; i < d; ++i) function.derivative(x, rows[static_cast<std::size_t>(i)], i, 1);
    // The test on d keeps back() away from an empty list.
    const std::size_t n = d > 0 ? rows.back().size() : 0;
    for (const std::vector<double>& row : rows)
      if (row.size() != n)
        QB_FATAL("computeMaterialGradient: the stiffness derivatives along the coordinates differ "
                 "in length\n");
    out.setOrderType(2, tenFULL);
    vTensorDims dims(3);
    dims = d, static_cast<int>(n), -1;
    out.setDimensions(dims);
    for (int i = 0; i < d; ++i)
      for (std::size_t j = 0; j < n; ++j)
        out(i, static_cast<int>(j)) = rows[static_cast<std::size_t>(i)][j];
    return;
  }
  QB_FATAL("Invalid Test Case.");
}

bool computeMaterialGradientStressTerm(vTensor<double>& result, CrdDependentFunc* function,
                                       const std::vector<double>& x, int d,
                                       const vTensor<double>& stress, const vTensor<double>& strain,
                                       int anisotropic, int kind) {
  if (function == nullptr) return false;
  result.setOrderDimType(1, d, tenFULL);
  vTensor<double> G;
  computeMaterialGradient(G, *function, x, d, kind);
  if (d == 1 || anisotropic == 0) {
    vTensor<double> product;
    product.setProduct(stress, G);
    result = product;
    return true;
  }
  if (d != 2) QB_FATAL("NOT IMPLEMENTED.");
  // The anisotropic form reads the six stiffness derivatives C11, C12, C16, C22, C26, C66.
  if (G.fullView2().n1 < 6)
    QB_FATAL("computeMaterialGradientStressTerm: the anisotropic form needs the derivatives of six "
             "stiffness components\n");
  const double e00 = strain(0, 0), e11 = strain(1, 1), e01 = strain(0, 1);
  // This is d(sigma_xx)/dx + d(sigma_xy)/dy at fixed strain; the first index of G is the
  // coordinate, the second the stiffness component. If dC66/dy = 2 and e01 = 0.1 are the only
  // nonzero inputs, result(0) is 0.4.
  result(0) = G(0, 0) * e00 + G(0, 1) * e11 + 2.0 * G(0, 2) * e01 + G(1, 2) * e00 +
              G(1, 4) * e11 + 2.0 * G(1, 5) * e01;
  result(1) = G(0, 2) * e00 + G(0, 4) * e11 + 2.0 * G(0, 5) * e01 + G(1, 1) * e00 +
              G(1, 3) * e11 + 2.0 * G(1, 4) * e01;
  return true;
}

}  // namespace qb
