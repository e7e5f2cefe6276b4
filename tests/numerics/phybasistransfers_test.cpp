/*
 * Checks how coefficient vectors move between simplex bases and their common monomial form, using
 * hand-worked numbers, round trips and function values at sample points. The tests of single bases
 * fill the transfer tables they need by hand, so they do not depend on setUp. The element tests
 * build the tables with setUp and publish the object through the global basisTransfer for as long
 * as a test runs. They then convert the base and extrusion factors together and compare the
 * function before and after. Failure cases compare the message of the fatal stop.
 */
#include "numerics/phybasistransfers.h"

#include <cmath>

#include <Eigen/Dense>

#include "common/phymath.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Tables for NATURALPOLY of dimensions 1..3 up to order 4, inverted here with Eigen (independent
// of the library's dense inverse).
void fillNaturalTables(PhyBasisTransfers& t) {
  // The outer index is the dimension itself, so four entries cover 0 to 3 and entry 0 stays empty.
  // The inner index is the order, 0 to 4. Tests using these tables must stay within both ranges.
  t.naturalToMonomial.resize(4);
  t.monomialToNatural.resize(4);
  for (int d = 1; d <= 3; ++d) {
    t.naturalToMonomial[d].resize(5);
    t.monomialToNatural[d].resize(5);
    for (int p = 0; p <= 4; ++p) {
      DenseMatrix& m = t.naturalToMonomial[d][p];
      naturalToMonomialMatrix(d, p, m);
      const int n = m.extent(0);
      Eigen::MatrixXd e(n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) e(i, j) = m(i, j);
      const Eigen::MatrixXd inv = e.inverse();
      // The target needs its size before the element-wise copy below; the forward matrix is sized
      // by naturalToMonomialMatrix.
      t.monomialToNatural[d][p].resize(n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) t.monomialToNatural[d][p](i, j) = inv(i, j);
    }
  }
}

VECTOR vec(std::initializer_list<double> values) {
  VECTOR v(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

} // namespace

TEST(BasisTransfers, NaturalToMonomialRowsExpandTheNaturalFunctions) {
  DenseMatrix m;
  naturalToMonomialMatrix(1, 2, m);
  // Row i lists the coefficients of 1, x, x^2 in natural function i: (1-x)^2 = 1 - 2x + x^2,
  // x(1-x) = x - x^2, and x^2.
  const double expected[3][3] = {{1, -2, 1}, {0, 1, -1}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m(i, j), expected[i][j]);
  // Row i evaluated as a monomial expansion equals natural function i, in every dimension.
  for (int d = 1; d <= 4; ++d)
    for (int p = 0; p <= 4; ++p) {
      PhyBasis natural(d, NATURALPOLY, p, 0, 0), monomial(d, MONOMIALHIER, p, 0, 0);
      naturalToMonomialMatrix(d, p, m);
      VECTOR x(d), nv, mv;
      // The point lies inside the simplex for each tested dimension: for d = 4 the coordinates
      // 0.11, 0.18, 0.25 and 0.32 add up to 0.86.
      for (int j = 0; j < d; ++j) x(j) = 0.11 + 0.07 * j;
      natural.computeValues(x, nv);
      monomial.computeValues(x, mv);
      for (int i = 0; i < natural.dof; ++i) {
        double v = 0.0;
        for (int g = 0; g < monomial.dof; ++g) v += m(i, g) * mv(g);
        EXPECT_NEAR(v, nv(i), 1e-14) << d << " " << p << " " << i;
      }
    }
}

TEST(BasisTransfers, NaturalCoefficientsRoundTripThroughMonomials) {
  PhyBasisTransfers t;
  fillNaturalTables(t);
  PhyBasis basis(1, NATURALPOLY, 2, 0, 0);
  VECTOR asym, back;
  // Coefficients go through the transposed table, asym(g) = sum over i of c(i) m(i, g), because
  // the rows expand functions and not coefficients. Here 2(1-x)^2 + 3x(1-x) + 5x^2 = 2 - x + 4x^2.
  t.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&basis, vec({2, 3, 5}), asym, false);
  EXPECT_NEAR(asym(0), 2, 1e-15);
  EXPECT_NEAR(asym(1), 3 - 4, 1e-15);
  EXPECT_NEAR(asym(2), 2 - 3 + 5, 1e-15);
  for (int d = 1; d <= 3; ++d)
    for (int p = 0; p <= 4; ++p) {
      PhyBasis b(d, NATURALPOLY, p, 0, 0);
      VECTOR c(b.dof);
      for (int i = 0; i < b.dof; ++i) c(i) = std::sin(1.0 + i);
      t.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&b, c, asym, false);
      t.transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(&b, asym, back, false);
      for (int i = 0; i < b.dof; ++i) EXPECT_NEAR(back(i), c(i), 1e-12);
    }
}

TEST(BasisTransfers, OrderChanges) {
  PhyBasisTransfers t;
  fillNaturalTables(t);
  PhyBasis natural(1, NATURALPOLY, 1, 0, 0);
  // 2(1-x) + 7x = 2 + 5x. At order 2 the constant term gives c0 = 2, the x term -2 c0 + c1 = 5
  // gives c1 = 9, and the x^2 term c0 - c1 + c2 = 0 gives c2 = 7.
  VECTOR c = vec({2, 7});
  t.transferBasisCoefficientsToOrder(natural, c, 2);
  EXPECT_EQ(natural.p, 2);
  EXPECT_EQ(natural.m_basetype, NATURALPOLY);
  ASSERT_EQ(c.extent(0), 3);
  EXPECT_NEAR(c(0), 2, 1e-14);
  EXPECT_NEAR(c(1), 9, 1e-14);
  EXPECT_NEAR(c(2), 7, 1e-14);
  PhyBasis monomial(2, MONOMIALHIER, 2, 0, 0);
  VECTOR m = vec({1, 2, 3, 4, 5, 6});
  // Monomials are ordered by degree, so raising the order appends zeros (6 to 10 entries in two
  // dimensions) and lowering it keeps the leading entries. Lowering therefore loses the higher
  // terms: order 1 keeps just 1, 2, 3.
  t.transferBasisCoefficientsToOrder(monomial, m, 3);
  ASSERT_EQ(m.extent(0), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(m(i), i < 6 ? i + 1.0 : 0.0);
  t.transferBasisCoefficientsToOrder(monomial, m, 1);
  ASSERT_EQ(m.extent(0), 3);
  EXPECT_EQ(m(2), 3.0);
  // The call updates the basis object along with the vector, so the two stay matched.
  EXPECT_EQ(monomial.dof, 3);
}

TEST(BasisTransfers, MonomialReferenceSharesStorage) {
  // The tables stay empty: a monomial basis already has the target form, so its conversion needs
  // none.
  PhyBasisTransfers t;
  PhyBasis monomial(1, MONOMIALHIER, 1, 0, 0);
  VECTOR in = vec({1, 2}), shared, copied;
  t.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&monomial, in, shared, true);
  t.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&monomial, in, copied, false);
  // Writing to the input after both calls tells the two modes apart: the reference follows the
  // change, while the copy keeps 2.
  in(1) = 9;
  EXPECT_EQ(shared(1), 9.0);
  EXPECT_EQ(copied(1), 2.0);
}

TEST(BasisTransfers, L2HierarchicConversionsUseTheTransformAndItsInverse) {
  PhyBasisTransfers t;
  const double s3 = std::sqrt(3.0);
  // Two entries make index 1, the dimension, valid; entry 0 stays unused.
  t.l2HierarchicTransform.resize(2);
  t.l2HierarchicInverse.resize(2);
  t.l2HierarchicTransform[1].resize(2, 2);
  // Rows are the orthonormal functions in monomials: psi_0 = 1 and psi_1 = -sqrt3 + 2 sqrt3 x. The
  // inverse below expresses 1 and x in psi_0 and psi_1.
  t.l2HierarchicTransform[1] = 1.0, 0.0, -s3, 2 * s3;
  t.l2HierarchicInverse[1].resize(2, 2);
  t.l2HierarchicInverse[1] = 1.0, 0.0, 0.5, 1.0 / (2 * s3);
  PhyBasis basis(1, L2HIERARCHIC, 1, 0, 0);
  VECTOR asym, back;
  // 3 * 1 + 2 * (2 sqrt3 x - sqrt3) = (3 - 2 sqrt3) + 4 sqrt3 x
  t.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&basis, vec({3, 2}), asym, false);
  EXPECT_NEAR(asym(0), 3 - 2 * s3, 1e-14);
  EXPECT_NEAR(asym(1), 4 * s3, 1e-14);
  // Through the inverse, the psi_0 coefficient is (3 - 2 sqrt3) + 0.5 * 4 sqrt3 = 3 and the psi_1
  // coefficient is 4 sqrt3 / (2 sqrt3) = 2.
  t.transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(&basis, asym, back, false);
  EXPECT_NEAR(back(0), 3, 1e-14);
  EXPECT_NEAR(back(1), 2, 1e-14);
}

namespace {
void convertCubeBasis() {
  PhyBasisTransfers t;
  PhyBasis cube(1, CUBEORTHONORMAL, 1, 0, 0);
  VECTOR out;
  t.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&cube, vec({1, 2}), out, false);
}
// Order 2 in one dimension has three functions, so a vector of two entries must be refused.
void convertWrongSize() {
  PhyBasisTransfers t;
  PhyBasis monomial(1, MONOMIALHIER, 2, 0, 0);
  VECTOR out;
  t.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&monomial, vec({1, 2}), out, false);
}
} // namespace

TEST(BasisTransfersDeathTest, Failures) {
  QB_EXPECT_FATAL(convertCubeBasis(),
                  "invalid base type in void "
                  "PhyBasisTransfers::transferBasisCoefficient_to_NATURALPOLYASYMCoefficient("
                  "PhyBasis* basis, const VECTOR& basisCoef, VECTOR& asymCoef, bool "
                  "doReference)\n");
  QB_EXPECT_FATAL(convertWrongSize(), "coefficient vector size differs from the basis dof\n");
}

TEST(SimplexMath, FactorialsBinomialsAndMoments) {
  EXPECT_EQ(factorialInt(5), 120);
  EXPECT_EQ(factorial(10), 3628800.0);
  EXPECT_EQ(binomial(10, 3), 120);
  EXPECT_EQ(binomial(6, 2), 15);
  blitz::Array<int, 1> k(3);
  k = 2, 1, 1;
  // 4! / (2! 1! 1!) = 12.
  EXPECT_EQ(multinomial(4, k), 12.0);
  // Mean of lambda_0^2 lambda_1 lambda_2 over the triangle: 2! 2! 1! 1! / 6! = 4/720.
  k = 2, 1, 1;
  EXPECT_NEAR(simplexMonomialIntegral(k, 2, 1.0), 4.0 / 720.0, 1e-17);
  // With 0.0 as last argument the factor 2! drops out, leaving the plain integral over the unit
  // triangle of area 1/2 in place of the mean.
  EXPECT_NEAR(simplexMonomialIntegral(k, 2, 0.0), 2.0 / 720.0, 1e-17);
}

// ---- element bases ----

#include <random>

#include "numerics/phybasiselement.h"

namespace {

// Builds a base of dimension baseDim times an optional one-dimensional extrusion factor. A
// negative pExt means no extrusion, and extType then has no order to go with it.
PhyBasisElement makeElement(int baseDim, int pBase, BasisType baseType, int pExt,
                            BasisType extType) {
  PhyAlphaBeta order;
  order.alphaB = {pBase};
  // The extrusion direction is keyed by the dimension after the base; elementValue has to use the
  // same key for its coordinate t.
  if (pExt >= 0) order.beta[baseDim + 1] = pExt;
  PhyBasisElement b;
  b.set(baseDim, order, baseType, naturalM, extType, naturalM, pExt >= 0 ? 1 : 0, 1, 0);
  return b;
}

// The element function with coefficients coef at (x, t).
double elementValue(const PhyBasisElement& b, const VECTOR& coef, const std::vector<double>& x,
                    double t) {
  CellCrd p;
  p.basisC.alphaB = x;
  if (b.bExt) p.basisC.beta[static_cast<int>(x.size()) + 1] = t;
  p.basisC.setComputed(true);
  VECTOR v;
  VectorArray d1;
  VectorArray2 d2;
  b.computeValuesAndDerivatives(p, v, d1, d2, 0);
  double sum = 0.0;
  for (int k = 0; k < b.dof; ++k) sum += coef(k) * v(k);
  return sum;
}

// Keeps the global basisTransfer pointing at its own tables for its lifetime. Create one at a
// time, since the destructor clears the pointer whatever it held before.
struct RunTransfers {
  RunTransfers() {
    // Order 3 is the highest with tables, which bounds the orders the element tests may raise to.
    // The list needs an entry for each dimension from 0 to 2.
    transfers.setUp(1, 2, {3, 3, 3}, true);
    basisTransfer = &transfers;
  }
  // The destructor body runs before the member is destroyed, so the global pointer does not
  // outlive the tables.
  ~RunTransfers() { basisTransfer = nullptr; }
  PhyBasisTransfers transfers;
};

TEST(ElementTransfers, RaisingTheBaseOrderKeepsMonomialCoefficients) {
  RunTransfers run;
  PhyBasisElement b = makeElement(1, 1, MONOMIALHIER, 1, MONOMIALHIER);
  VECTOR coef(4);
  coef = 1.5, 2.5, 3.5, 4.5;
  run.transfers.transferElementCoefficientsToOrder(b, coef, 2, 1);
  ASSERT_EQ(coef.extent(0), 6);
  // The base index runs fastest: each extrusion function owns a block of base coefficients. Going
  // from (1, x) to (1, x, x^2) puts a zero at the end of each block, not at the end of the vector.
  const double expected[6] = {1.5, 2.5, 0.0, 3.5, 4.5, 0.0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(coef(k), expected[k], 1e-14) << k;
  EXPECT_EQ(b.BASE.p, 2);
  EXPECT_EQ(b.dof, 6);
}

TEST(ElementTransfers, RaisingOrdersKeepsThePolynomial) {
  RunTransfers run;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const struct {
    int baseDim;
    BasisType baseType, extType;
  } cases[] = {
      {1, NATURALPOLY, MONOMIALHIER}, {2, NATURALPOLY, NATURALPOLY},
      {2, L2HIERARCHIC, MONOMIALHIER}, {1, MONOMIALHIER, L2HIERARCHIC},
      {2, CARTPOLY, NATURALPOLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.baseDim) + " " + std::to_string(c.baseType) + " " +
                 std::to_string(c.extType));
    PhyBasisElement b = makeElement(c.baseDim, 1, c.baseType, 2, c.extType);
    PhyBasisElement original = b;
    VECTOR coef(b.dof);
    for (int k = 0; k < b.dof; ++k) coef(k) = u(rng);
    // Sized first and then assigned, so that the values are copied; copy-constructing a blitz
    // array would share storage with coef.
    VECTOR before(b.dof);
    before = coef;
    // Conversions: to monomials and back gives the coefficients again.
    VECTOR asym, back;
    run.transfers.transferElementCoefficient_to_NATURALPOLYASYMCoefficient(&b, coef, asym);
    run.transfers.transferNATURALPOLYASYMCoefficient_to_ElementCoefficient(&b, asym, back);
    for (int k = 0; k < b.dof; ++k) EXPECT_NEAR(back(k), coef(k), 1e-12);
    run.transfers.transferElementCoefficientsToOrder(b, coef, 3, 3);
    EXPECT_EQ(b.BASE.p, 3);
    EXPECT_EQ(b.EXT.p, 3);
    ASSERT_EQ(coef.extent(0), b.dof);
    for (const auto& pt : {std::make_pair(0.1, 0.2), std::make_pair(0.3, 0.9)}) {
      std::vector<double> x(c.baseDim, pt.first);
      // Keeps the second coordinate small enough for the point to lie in the triangle, for example
      // (0.3, 0.15).
      if (c.baseDim == 2) x[1] = 0.5 * pt.first;
      EXPECT_NEAR(elementValue(b, coef, x, pt.second),
                  elementValue(original, before, x, pt.second), 1e-12);
    }
    // Lowering back to the original orders recovers the coefficients.
    run.transfers.transferElementCoefficientsToOrder(b, coef, 1, 2);
    ASSERT_EQ(coef.extent(0), before.extent(0));
    for (int k = 0; k < before.extent(0); ++k) EXPECT_NEAR(coef(k), before(k), 1e-11);
  }
}

TEST(ElementTransfers, UnextrudedBasisChangesItsBase) {
  RunTransfers run;
  // With pExt = -1 the element is its two-dimensional base alone: 6 functions at order 2 and 10 at
  // order 3. The t passed to elementValue below is then not used.
  PhyBasisElement b = makeElement(2, 2, NATURALPOLY, -1, MONOMIALHIER);
  VECTOR coef(6);
  coef = 1, 2, 3, 4, 5, 6;
  PhyBasisElement original = b;
  VECTOR before(6);
  before = coef;
  run.transfers.transferElementCoefficientsToOrder(b, coef, 3, -1);
  EXPECT_EQ(b.dof, 10);
  EXPECT_NEAR(elementValue(b, coef, {0.2, 0.3}, 0), elementValue(original, before, {0.2, 0.3}, 0),
              1e-12);
}

TEST(ElementTransfersDeathTest, FactorsWithoutConversionStop) {
  RunTransfers run;
  // The base could be converted, but the extrusion factor has no monomial conversion; the change
  // stops even though only the base order differs.
  PhyBasisElement cube = makeElement(1, 1, MONOMIALHIER, 1, CUBEORTHONORMAL);
  VECTOR coef(4);
  coef = 1.0;
  QB_EXPECT_FATAL(run.transfers.transferElementCoefficientsToOrder(cube, coef, 2, 1),
                  "invalid base\n");
  PhyBasisElement layered = makeElement(1, 1, MONOMIALHIER, 1, MONOMIALHIER);
  // Swaps the extrusion factor after construction; the coefficient vector is sized from dof only
  // after setOrders has run.
  layered.EXT.set(1, MULTILAYEREXT, 1, 2, 0);
  layered.setOrders(1, -1);
  VECTOR out;
  VECTOR lc(layered.dof);
  lc = 1.0;
  const auto stop = qbtest::fatalStopOf([&] {
    run.transfers.transferElementCoefficient_to_NATURALPOLYASYMCoefficient(&layered, lc, out);
  });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "invalid base\n");
}

} // namespace
