// The tables that PhyBasisTransfers::setUp builds, checked against closed forms and exact simplex
// moments computed here.
#include <cmath>
#include <string>
#include <vector>

#include "common/phymath.h"
#include "numerics/phybasistransfers.h"
#include "numerics/phygauss.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Mean over the unit d-simplex of x_1^a_1 ... x_d^a_d: d! prod a_i! / (d + |a|)!.
double exactMean(const std::vector<int>& a) {
  const int d = static_cast<int>(a.size());
  double numerator = factorial(d);
  int total = 0;
  for (int e : a) {
    numerator *= factorial(e);
    total += e;
  }
  return numerator / factorial(d + total);
}

// Exponents (x_1 .. x_d) of monomial g of a MONOMIALHIER basis of order k.
std::vector<std::vector<int>> monomialExponents(int d, int k) {
  PhyBasis monomial(d, MONOMIALHIER, k, 1, 0);
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  monomial.getMonomialPowers(powers);
  std::vector<std::vector<int>> out(monomial.dof);
  for (int g = 0; g < monomial.dof; ++g)
    for (int j = 1; j <= d; ++j) out[g].push_back(powers(g)(j));
  return out;
}

// Makes `transfers` the run's basis transfers for the duration of a test.
class TransfersSetUp : public ::testing::Test {
protected:
  void SetUp() override { basisTransfer = &transfers; }
  void TearDown() override { basisTransfer = nullptr; }
  PhyBasisTransfers transfers;
};

VECTOR testPoint(int d) {
  VECTOR x(d);
  for (int j = 0; j < d; ++j) x(j) = 0.13 + 0.05 * j;
  return x;
}

double dot(const VECTOR& a, const VECTOR& b) {
  double s = 0.0;
  for (int i = 0; i < a.extent(0); ++i) s += a(i) * b(i);
  return s;
}

} // namespace

TEST(BasisTransfersSetUp, OrderRangesAndTheExtrusionRule) {
  struct Case {
    int dimMin, dimMax;
    std::vector<int> orders;
    bool extrusion;
    int expectedDimMin;
    std::vector<int> expectedOrders;
  };
  const Case cases[] = {
      // Entry 0 never gets tables; dimensions below feDimMin get none.
      {2, 3, {5, 4, 2, 1}, false, 2, {-1, -1, 2, 1}},
      // Extrusion builds one-dimensional tables for order 0 when dimension 1 has none ...
      {2, 3, {5, -1, 2, 1}, true, 1, {-1, 0, 2, 1}},
      // ... keeps a given order ...
      {3, 3, {-1, 3, -1, 2}, true, 1, {-1, 3, -1, 2}},
      // ... and without it a negative order means no tables.
      {1, 2, {0, -1, 2}, false, 1, {-1, -1, 2}},
      {0, 0, {4}, true, 1, {-1}},
  };
  // One object for every case: a second set-up must not keep tables of the first.
  PhyBasisTransfers t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dimMin * 10 + c.dimMax);
    t.setUp(c.dimMin, c.dimMax, c.orders, c.extrusion);
    EXPECT_EQ(t.bExtrusion, c.extrusion);
    EXPECT_EQ(t.feDimMin, c.expectedDimMin);
    EXPECT_EQ(t.feDimMax, c.dimMax);
    EXPECT_EQ(t.feOrderMax, c.expectedOrders);
    const size_t entries = c.dimMax + 1;
    ASSERT_EQ(t.naturalToMonomial.size(), entries);
    ASSERT_EQ(t.monomialToNatural.size(), entries);
    ASSERT_EQ(t.l2HierarchicTransform.size(), entries);
    ASSERT_EQ(t.l2HierarchicInverse.size(), entries);
    for (int d = 0; d <= c.dimMax; ++d) {
      const int k = c.expectedOrders[d];
      ASSERT_EQ(t.naturalToMonomial[d].size(), static_cast<size_t>(k + 1)) << d;
      ASSERT_EQ(t.monomialToNatural[d].size(), static_cast<size_t>(k + 1)) << d;
      for (int p = 0; p <= k; ++p) {
        const int n = binomial(p + d, d);
        EXPECT_EQ(t.naturalToMonomial[d][p].extent(0), n);
        EXPECT_EQ(t.naturalToMonomial[d][p].extent(1), n);
        EXPECT_EQ(t.monomialToNatural[d][p].extent(0), n);
        EXPECT_EQ(t.monomialToNatural[d][p].extent(1), n);
      }
      const int n = k < 0 ? 0 : binomial(k + d, d);
      EXPECT_EQ(t.l2HierarchicTransform[d].extent(0), n) << d;
      EXPECT_EQ(t.l2HierarchicTransform[d].extent(1), n) << d;
      EXPECT_EQ(t.l2HierarchicInverse[d].extent(0), n) << d;
    }
  }
}

namespace {
void setUpWithOrders(int count) {
  PhyBasisTransfers t;
  t.setUp(1, 2, std::vector<int>(count, 1), false);
}
} // namespace

TEST(BasisTransfersSetUpDeathTest, OrderListOfTheWrongLength) {
  QB_EXPECT_FATAL(setUpWithOrders(2), "feOrderMax.size() == (dimp1)");
  QB_EXPECT_FATAL(setUpWithOrders(4), "feOrderMax.size() == (dimp1)");
}

TEST(BasisTransfersSetUp, OneDimensionalOrderOneL2Transform) {
  // From the definition: 1 has mean square 1; a + b x with b > 0 is orthogonal to 1 when
  // a = -b/2 and has mean square b^2/12 = 1, so b = 2 sqrt3, a = -sqrt3.
  PhyBasisTransfers t;
  t.setUp(1, 1, {-1, 1}, false);
  const double s3 = std::sqrt(3.0);
  const DenseMatrix& m = t.l2HierarchicTransform[1];
  ASSERT_EQ(m.extent(0), 2);
  EXPECT_NEAR(m(0, 0), 1.0, 1e-15);
  EXPECT_EQ(m(0, 1), 0.0);
  EXPECT_NEAR(m(1, 0), -s3, 1e-14);
  EXPECT_NEAR(m(1, 1), 2 * s3, 1e-14);
  // Inverse: 1 = psi_0, x = (psi_0 + psi_1 / sqrt3) / 2.
  const DenseMatrix& inv = t.l2HierarchicInverse[1];
  EXPECT_NEAR(inv(0, 0), 1.0, 1e-15);
  EXPECT_NEAR(inv(0, 1), 0.0, 1e-15);
  EXPECT_NEAR(inv(1, 0), 0.5, 1e-15);
  EXPECT_NEAR(inv(1, 1), 0.5 / s3, 1e-15);
}

TEST(BasisTransfersSetUp, OneDimensionalL2TransformIsTheScaledShiftedLegendreBasis) {
  // Gram-Schmidt on the Hilbert matrix of order 6 (condition about 1e8) keeps about eight digits.
  // On [0, 1] the orthonormal polynomials with positive leading coefficients are
  // sqrt(2i + 1) P_i(2x - 1), P_i(2x - 1) = sum_j (-1)^(i + j) C(i, j) C(i + j, j) x^j.
  const int k = 6;
  PhyBasisTransfers t;
  t.setUp(1, 1, {-1, k}, false);
  const DenseMatrix& m = t.l2HierarchicTransform[1];
  ASSERT_EQ(m.extent(0), k + 1);
  for (int i = 0; i <= k; ++i)
    for (int j = 0; j <= k; ++j) {
      const double expected =
          j > i ? 0.0
                : std::sqrt(2.0 * i + 1.0) * ((i + j) % 2 == 0 ? 1.0 : -1.0) * binomial(i, j) *
                      binomial(i + j, j);
      EXPECT_NEAR(m(i, j), expected, 1e-8 * (1.0 + std::fabs(expected))) << i << " " << j;
    }
}

TEST_F(TransfersSetUp, L2HierarchicBasisIsOrthonormalOnTheSimplex) {
  struct Case {
    int d, k;
    double tolerance;
  };
  // Gram-Schmidt from a Gram matrix loses orthogonality in proportion to its condition, which
  // grows fastest in one dimension.
  const Case cases[] = {{1, 6, 3e-8}, {2, 5, 1e-9}, {3, 4, 1e-10}, {4, 3, 1e-11}};
  transfers.setUp(1, 4, {-1, 6, 5, 4, 3}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const DenseMatrix& m = transfers.l2HierarchicTransform[c.d];
    const std::vector<std::vector<int>> exps = monomialExponents(c.d, c.k);
    const int n = static_cast<int>(exps.size());
    ASSERT_EQ(m.extent(0), n);
    // Lower triangular with a lower-triangular inverse, and M G M^T = I with the exact Gram
    // matrix of the monomials.
    const DenseMatrix& inv = transfers.l2HierarchicInverse[c.d];
    ASSERT_EQ(inv.extent(0), n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (j > i) {
          EXPECT_EQ(m(i, j), 0.0);
          EXPECT_EQ(inv(i, j), 0.0);
        }
        double v = 0.0;
        for (int l = 0; l < n; ++l) v += m(i, l) * inv(l, j);
        EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-12) << i << " " << j;
      }
    std::vector<std::vector<double>> gram(n, std::vector<double>(n));
    for (int r = 0; r < n; ++r)
      for (int s = 0; s < n; ++s) {
        std::vector<int> a(c.d);
        for (int j = 0; j < c.d; ++j) a[j] = exps[r][j] + exps[s][j];
        gram[r][s] = exactMean(a);
      }
    for (int i = 0; i < n; ++i)
      for (int l = 0; l < n; ++l) {
        double v = 0.0;
        for (int r = 0; r < n; ++r)
          for (int s = 0; s < n; ++s) v += m(i, r) * gram[r][s] * m(l, s);
        EXPECT_NEAR(v, i == l ? 1.0 : 0.0, c.tolerance) << i << " " << l;
      }
    // The evaluated basis under a quadrature rule exact for degree 2k.
    blitz::Array<VECTOR, 1> points;
    VECTOR weights;
    const int count = getQuadPts(c.d, 2 * c.k, points, weights);
    PhyBasis basis(c.d, L2HIERARCHIC, c.k, 1, 0);
    std::vector<std::vector<double>> quadGram(n, std::vector<double>(n, 0.0));
    VECTOR values;
    for (int q = 0; q < count; ++q) {
      basis.computeValues(points(q), values);
      for (int i = 0; i < n; ++i)
        for (int l = 0; l < n; ++l) quadGram[i][l] += weights(q) * values(i) * values(l);
    }
    for (int i = 0; i < n; ++i)
      for (int l = 0; l < n; ++l)
        EXPECT_NEAR(quadGram[i][l], i == l ? 1.0 : 0.0, c.tolerance) << i << " " << l;
  }
}

TEST_F(TransfersSetUp, CoefficientsRoundTripBetweenNaturalMonomialAndL2Hierarchic) {
  const std::vector<int> orders = {-1, 6, 5, 4, 3};
  transfers.setUp(1, 4, orders, false);
  for (int d = 1; d <= 4; ++d)
    for (int p = 0; p <= orders[d]; ++p) {
      SCOPED_TRACE(d * 100 + p);
      PhyBasis natural(d, NATURALPOLY, p, 1, 0), monomial(d, MONOMIALHIER, p, 1, 0),
          l2(d, L2HIERARCHIC, p, 1, 0);
      const int n = natural.dof;
      VECTOR c(n);
      for (int i = 0; i < n; ++i) c(i) = std::sin(1.0 + 0.7 * i);
      VECTOR asym, l2Coef, asymAgain, back;
      transfers.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&natural, c, asym, false);
      transfers.transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(&l2, asym, l2Coef, false);
      transfers.transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&l2, l2Coef, asymAgain,
                                                                       false);
      transfers.transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(&natural, asymAgain, back,
                                                                       false);
      ASSERT_EQ(back.extent(0), n);
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(asymAgain(i), asym(i), 1e-12) << i;
        EXPECT_NEAR(back(i), c(i), 1e-12) << i;
      }
      // The three coefficient vectors describe one function.
      const VECTOR x = testPoint(d);
      VECTOR nv, mv, lv;
      natural.computeValues(x, nv);
      monomial.computeValues(x, mv);
      l2.computeValues(x, lv);
      const double f = dot(c, nv);
      EXPECT_NEAR(dot(asym, mv), f, 1e-12);
      EXPECT_NEAR(dot(l2Coef, lv), f, 1e-12);
    }
}

namespace {
const char* const kFailedDimensionOne =
    "Gram-Schmidt orthonormalisation of the L2HIERARCHIC basis failed for dimension 1 and order "
    "25\n";

void evaluateOneDimensionalL2Basis() {
  PhyBasis basis(1, L2HIERARCHIC, 1, 1, 0);
  VECTOR x(1), values;
  x = 0.5;
  basis.computeValues(x, values);
}

void convertOneDimensionalL2Coefficients(bool toMonomials) {
  PhyBasis basis(1, L2HIERARCHIC, 1, 1, 0);
  VECTOR in(2), out;
  in = 1.0;
  if (toMonomials)
    basisTransfer->transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&basis, in, out, false);
  else
    basisTransfer->transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(&basis, in, out, false);
}
} // namespace

using TransfersSetUpDeathTest = TransfersSetUp;

TEST_F(TransfersSetUpDeathTest, GramSchmidtFailureIsFatalOnFirstUseOfItsDimension) {
  // The monomial Gram matrix of order 25 on the interval is the 26 x 26 Hilbert matrix: far
  // beyond double precision, Gram-Schmidt meets a non-positive squared norm.
  ::testing::internal::CaptureStdout();
  transfers.setUp(1, 2, {-1, 25, 2}, false);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("norm c(i) <= 0.0"), std::string::npos) << out;
  // Set-up went on: no partial transform is kept, the other tables are there.
  EXPECT_EQ(transfers.l2HierarchicTransform[1].size(), 0);
  EXPECT_EQ(transfers.l2HierarchicInverse[1].size(), 0);
  EXPECT_EQ(transfers.naturalToMonomial[1].size(), 26u);
  ASSERT_EQ(transfers.l2HierarchicTransform[2].extent(0), 6);
  // Dimension 2 is usable.
  PhyBasis plane(2, L2HIERARCHIC, 2, 1, 0);
  VECTOR values;
  plane.computeValues(testPoint(2), values);
  EXPECT_NEAR(values(0), 1.0, 1e-14);
  // Every use of dimension 1's L2-hierarchic pair ends the run.
  QB_EXPECT_FATAL(evaluateOneDimensionalL2Basis(), kFailedDimensionOne);
  QB_EXPECT_FATAL(convertOneDimensionalL2Coefficients(true), kFailedDimensionOne);
  QB_EXPECT_FATAL(convertOneDimensionalL2Coefficients(false), kFailedDimensionOne);
}
