// Set-up of the basis transfers: needs the dense inverse and the Gram-Schmidt transform of the
// linear-algebra library.
#include "numerics/phybasistransfers.h"

#include "common/fatalerror.h"
#include "common/phymath.h"
#include "linalg/lafuncs.h"

void computeL2HierarchicTransforms(int d, int k, DenseMatrix& transform, DenseMatrix& inverse) {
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
  // A failed orthonormalisation would leave a partial, wrong basis behind: stop instead.
  if (!orthonormalizeBasisByGramSchmidt(gram, transform))
    QB_FATAL("Gram-Schmidt orthonormalisation of the L2HIERARCHIC basis failed for dimension " +
             std::to_string(d) + " and order " + std::to_string(k) + "\n");
  inverse.resize(n, n);
  inverse = transform;
  QB_CHECK(invertMatrixInPlace(inverse) == 0, "L2HIERARCHIC transform is singular\n");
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
  naturalToMonomial.resize(dimp1);
  monomialToNatural.resize(dimp1);
  l2HierarchicTransform.resize(dimp1);
  l2HierarchicInverse.resize(dimp1);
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
    computeL2HierarchicTransforms(d, k, l2HierarchicTransform[d], l2HierarchicInverse[d]);
  }
}
