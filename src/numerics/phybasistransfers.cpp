/*
 * Converts coefficient vectors between a polynomial basis and the monomial form, and builds the
 * matrix that writes NATURALPOLY functions in monomials. The two transfer methods pick a table by
 * the basis's type, dimension and, for NATURALPOLY, order, and apply it transposed; setUp must
 * have filled that table first, while MONOMIALHIER needs none. An order change cuts or zero-pads
 * the coefficients of a hierarchical basis directly; another basis goes to monomials, is resized
 * there and comes back. The transfers only read the tables, but an order change also modifies the
 * basis passed in.
 */
#include "numerics/phybasistransfers.h"

#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/processstate.h"

namespace qb {

PhyBasisTransfers* basisTransfer = nullptr;
void resetBasisTransfer() { basisTransfer = nullptr; }

namespace {

// out(j) = sum_i m(i, j) in(i) over the leading n x n block of m: every conversion here is the
// transposed product of its table (rows hold the functions of one basis).
void transposedProduct(const DenseMatrix& m, const VECTOR& in, VECTOR& out, int n) {
  // out is resized and written while in is still being read, so the two must not share storage.
  // Example: functions 1 - x and x have the rows (1, -1) and (0, 1); coefficients (2, 5) give 2*1
  // + 5*0 = 2 and 2*(-1) + 5*1 = 3, which is 2 + 3x.
  out.resize(n);
  for (int j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += m(i, j) * in(i);
    out(j) = sum;
  }
}

// Per run: the pointer borrows the transfers of one run; the next script must not reach them.
const StateResetRegistrar kBasisTransferReset("basis transfers", StateScope::PerRun,
                                              &resetBasisTransfer);

} // namespace

PhyBasisTransfers::PhyBasisTransfers()
    : monomialToNatural(), naturalToMonomial(), l2HierarchicInverse(), l2HierarchicTransform(),
      l2HierarchicFailure(), bExtrusion(false), feDimMin(0), feDimMax(-1), feOrderMax() {}

void PhyBasisTransfers::checkL2HierarchicBuilt(int d) const {
  // A d beyond the list passes here; the callers catch it with the size check they make next.
  if (d >= 0 && d < static_cast<int>(l2HierarchicFailure.size()) &&
      !l2HierarchicFailure[d].empty())
    QB_FATAL(l2HierarchicFailure[d]);
}

// Function i is lambda_0^w(0) times the product of the x_j^w(j). Expanding the power of lambda_0
// gives one distinct monomial per term, so plain assignment fills the row. Example for d = 1, w =
// (2, 1): (1 - x)^2 x puts 1, -2, 1 at the exponents 1, 2, 3.
void naturalToMonomialMatrix(int d, int p, DenseMatrix& matrix) {
  PhyBasis natural(d, NATURALPOLY, p, 1, 0);
  PhyBasis monomial(d, MONOMIALHIER, p, 1, 0);
  const int n = natural.dof;
  matrix.resize(n, n);
  matrix = 0.0;
  blitz::Array<blitz::Array<int, 1>, 1> naturalPowers;
  natural.getMonomialPowers(naturalPowers);
  // Terms of lambda_0^A = (1 - sum x_j)^A for A = 0 .. p: exponent tuples and coefficients.
  std::vector<blitz::Array<blitz::Array<int, 1>, 1>> terms(p + 1);
  std::vector<std::vector<double>> coefficients(p + 1);
  for (int A = 0; A <= p; ++A) {
    PhyBasis(d, NATURALPOLY, A, 1, 0).getMonomialPowers(terms[A]);
    for (int t = 0; t < terms[A].extent(0); ++t) {
      const blitz::Array<int, 1>& tuple = terms[A](t);
      // A - tuple(0) counts the factors -x_j in the term, so an odd count makes it negative.
      const double sign = (A - tuple(0)) % 2 == 0 ? 1.0 : -1.0;
      coefficients[A].push_back(sign * multinomial(A, tuple));
    }
  }
  blitz::Array<int, 1> exponent(d + 1);
  for (int i = 0; i < n; ++i) {
    const blitz::Array<int, 1>& w = naturalPowers(i);
    const int A = w(0);
    for (int t = 0; t < terms[A].extent(0); ++t) {
      const blitz::Array<int, 1>& tuple = terms[A](t);
      // Slot 0 is the exponent of lambda_0, which has been expanded away.
      exponent(0) = 0;
      for (int j = 1; j <= d; ++j) exponent(j) = w(j) + tuple(j);
      matrix(i, monomial.getDofIndex(exponent)) = coefficients[A][t];
    }
  }
}

void PhyBasisTransfers::transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(
    PhyBasis* basis, const VECTOR& basisCoef, VECTOR& asymCoef, bool doReference) {
  const int n = basis->dof, d = basis->dim, p = basis->p;
  QB_CHECK(basisCoef.extent(0) == n, "coefficient vector size differs from the basis dof\n");
  switch (basis->m_basetype) {
  case MONOMIALHIER:
    // With doReference the result shares the input's storage, so a write through either shows in
    // both. The other basis types ignore the flag and fill a separate result.
    if (doReference) {
      asymCoef.reference(basisCoef);
    } else {
      asymCoef.resize(n);
      asymCoef = basisCoef;
    }
    return;
  case NATURALPOLY: {
    QB_CHECK(d < static_cast<int>(naturalToMonomial.size()) &&
                 p < static_cast<int>(naturalToMonomial[d].size()),
             "no NATURALPOLY transfer for this dimension and order\n");
    transposedProduct(naturalToMonomial[d][p], basisCoef, asymCoef, n);
    return;
  }
  case L2HIERARCHIC: {
    checkL2HierarchicBuilt(d);
    QB_CHECK(d < static_cast<int>(l2HierarchicTransform.size()) &&
                 l2HierarchicTransform[d].extent(0) >= n,
             "no L2HIERARCHIC transfer for this dimension and order\n");
    // One matrix per dimension serves the lower orders too: it is lower triangular, so the first n
    // functions use only the first n monomials.
    transposedProduct(l2HierarchicTransform[d], basisCoef, asymCoef, n);
    return;
  }
  default:
    QB_FATAL("invalid base type in void "
             "PhyBasisTransfers::transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(PhyBasis* "
             "basis, const VECTOR& basisCoef, VECTOR& asymCoef, bool doReference)\n");
  }
}

void PhyBasisTransfers::transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(
    PhyBasis* basis, const VECTOR& asymCoef, VECTOR& basisCoef, bool doReference) {
  const int n = basis->dof, d = basis->dim, p = basis->p;
  QB_CHECK(asymCoef.extent(0) == n, "coefficient vector size differs from the basis dof\n");
  switch (basis->m_basetype) {
  case MONOMIALHIER:
    if (doReference) {
      basisCoef.reference(asymCoef);
    } else {
      basisCoef.resize(n);
      basisCoef = asymCoef;
    }
    return;
  case NATURALPOLY: {
    QB_CHECK(d < static_cast<int>(monomialToNatural.size()) &&
                 p < static_cast<int>(monomialToNatural[d].size()),
             "no NATURALPOLY transfer for this dimension and order\n");
    // The forward transfer applies the transposed table, so the same transposed product with the
    // inverse table undoes it.
    transposedProduct(monomialToNatural[d][p], asymCoef, basisCoef, n);
    return;
  }
  case L2HIERARCHIC: {
    checkL2HierarchicBuilt(d);
    QB_CHECK(d < static_cast<int>(l2HierarchicInverse.size()) &&
                 l2HierarchicInverse[d].extent(0) >= n,
             "no L2HIERARCHIC transfer for this dimension and order\n");
    transposedProduct(l2HierarchicInverse[d], asymCoef, basisCoef, n);
    return;
  }
  default:
    QB_FATAL("invalid basetype in void "
             "PhyBasisTransfers::transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(PhyBasis* "
             "basis, const VECTOR& asymCoef, VECTOR& basisCoef, bool doReference)\n");
  }
}

void PhyBasisTransfers::transferBasisCoefficientsToOrder(PhyBasis& basis, VECTOR& coef,
                                                         int newOrder) {
  if (newOrder == basis.p) return;
  QB_CHECK(coef.extent(0) == basis.dof, "coefficient vector size differs from the basis dof\n");
  if (isHierarchicalBasisType(basis.m_basetype)) {
    // The copy is needed because resizing coef does not keep its entries. Example: (a, b, c)
    // becomes (a, b) with two functions left and (a, b, c, 0) with four.
    VECTOR old(coef.extent(0));
    old = coef;
    basis.setOrder(newOrder);
    const int n = basis.dof < 0 ? 0 : basis.dof;
    coef.resize(n);
    coef = 0.0;
    const int kept = std::min(n, old.extent(0));
    for (int i = 0; i < kept; ++i) coef(i) = old(i);
    return;
  }
  VECTOR scratch;
  transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&basis, coef, scratch, false);
  const BasisType type = basis.m_basetype;
  // The basis poses as monomial so that the nested call takes the hierarchical branch above. That
  // call also moves basis.p to newOrder, which the transfer back reads to choose its table, so a
  // table for newOrder must exist.
  basis.m_basetype = MONOMIALHIER;
  transferBasisCoefficientsToOrder(basis, scratch, newOrder);
  basis.m_basetype = type;
  basis.setOrder(newOrder); // the evaluation table of the basis's own type
  transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(&basis, scratch, coef, false);
}

}  // namespace qb
