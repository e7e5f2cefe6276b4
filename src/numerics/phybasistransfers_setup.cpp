// Set-up of the basis transfers: needs the dense inverse and the Gram-Schmidt transform of the
// linear-algebra library.
#include "numerics/phybasistransfers.h"

#include <string>

#include "common/fatalerror.h"
#include "common/phymath.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

// Inverse of a lower-triangular matrix with a non-zero diagonal, by forward substitution. Unlike a
// pivoting dense inverse it stays exactly lower triangular and each leading block is the inverse
// of the same block of the input, which is how lower orders use it; it is also far more accurate
// for these ill-conditioned transforms.
void invertLowerTriangular(const DenseMatrix& lower, DenseMatrix& inverse) {
  const int n = lower.extent(0);
  inverse.resize(n, n);
  inverse = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      double s = i == j ? 1.0 : 0.0;
      for (int k = j; k < i; ++k) s -= lower(i, k) * inverse(k, j);
      inverse(i, j) = s / lower(i, i);
    }
}

} // namespace

bool computeL2HierarchicTransforms(int d, int k, DenseMatrix& transform, DenseMatrix& inverse) {
  PhyBasis monomial(d, MONOMIALHIER, k, 1, 0);
  const int n = monomial.dof;
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  monomial.getMonomialPowers(powers);
  DenseMatrix gram(n, n);
  blitz::Array<int, 1> sum(d + 1);
  for (int r = 0; r < n; ++r)
    for (int s = 0; s < n; ++s) {
      for (int j = 0; j <= d; ++j) sum(j) = powers(r)(j) + powers(s)(j);
      gram(r, s) = simplexMonomialIntegral(sum, d, 1.0);
    }
  // The Gram matrix of monomials is Hilbert-like: at high orders rounding makes a squared norm
  // non-positive. The rows made so far are no basis, so nothing of them is kept.
  if (!orthonormalizeBasisByGramSchmidt(gram, transform)) {
    transform.resize(0, 0);
    inverse.resize(0, 0);
    return false;
  }
  // Row i of the transform has the positive diagonal entry 1 / norm(i): always invertible.
  invertLowerTriangular(transform, inverse);
  return true;
}

void PhyBasisTransfers::setUp(int feDimMinIn, int feDimMaxIn, const std::vector<int>& orderMax,
                              bool bExtrusionIn) {
  bExtrusion = bExtrusionIn;
  feDimMin = feDimMinIn;
  feDimMax = feDimMaxIn;
  const int dimp1 = feDimMax + 1;
  QB_CHECK(static_cast<int>(orderMax.size()) == (dimp1), "feOrderMax.size() == (dimp1)");
  std::vector<int> working(dimp1, -1);
  for (int d = 1; d <= feDimMax; ++d) working[d] = orderMax[d];
  if (bExtrusion) {
    feDimMin = 1;
    if (dimp1 > 1 && working[1] < 0) working[1] = 0;
  }
  feOrderMax.assign(dimp1, -1);
  for (int d = std::max(feDimMin, 0); d <= feDimMax; ++d) feOrderMax[d] = working[d];
  naturalToMonomial.clear();
  monomialToNatural.clear();
  l2HierarchicTransform.clear();
  l2HierarchicInverse.clear();
  l2HierarchicFailure.clear();
  naturalToMonomial.resize(dimp1);
  monomialToNatural.resize(dimp1);
  l2HierarchicTransform.resize(dimp1);
  l2HierarchicInverse.resize(dimp1);
  l2HierarchicFailure.resize(dimp1);
  for (int d = 1; d <= feDimMax; ++d) {
    const int k = feOrderMax[d];
    if (d < feDimMin || k < 0) continue;
    naturalToMonomial[d].resize(k + 1);
    monomialToNatural[d].resize(k + 1);
    for (int p = 0; p <= k; ++p) {
      naturalToMonomialMatrix(d, p, naturalToMonomial[d][p]);
      DenseMatrix& inverse = monomialToNatural[d][p];
      inverse.resize(naturalToMonomial[d][p].shape());
      inverse = naturalToMonomial[d][p];
      QB_CHECK(invertMatrixInPlace(inverse) == 0, "NATURALPOLY transfer matrix is singular\n");
    }
    // A failure here is reported when the L2-hierarchic pair of this dimension is first used:
    // runs that never use it are not stopped, and none goes on with a wrong basis.
    if (!computeL2HierarchicTransforms(d, k, l2HierarchicTransform[d], l2HierarchicInverse[d]))
      l2HierarchicFailure[d] = "Gram-Schmidt orthonormalisation of the L2HIERARCHIC basis failed "
                               "for dimension " + std::to_string(d) + " and order " +
                               std::to_string(k) + "\n";
  }
}

}  // namespace qb
