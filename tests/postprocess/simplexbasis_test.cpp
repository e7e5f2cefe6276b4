/*
 * Checks a simplex basis by sampling known functions at its quadrature points, sending the samples
 * through one of the basis's tables and comparing the result with the function itself. Random
 * polynomials test the projection, quadratics with closed-form gradients test the derivative
 * tables, and the last tests cover the text block reader and writer. Two run-wide pointers are
 * shared state: the basis transfers and the run's precomputed tables. The L2Transfers and
 * RunTables guards install them on construction and clear them on destruction, so a guard has to
 * exist before the bases that depend on it are set up.
 */
#include "postprocess/simplexbasis.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phybasistransfers.h"
#include "numerics/phyprecompute.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// L2HIERARCHIC bases need the basis transfers of the run.
struct L2Transfers {
  // The global pointer receives the address of a member, so the object must stay where it was
  // built while L2HIERARCHIC bases are set up. A copy would leave the pointer on the old member,
  // and destroying the copy would clear it too early.
  L2Transfers() {
    transfers.setUp(1, 3, {3, 3, 3, 3}, false);
    basisTransfer = &transfers;
  }
  // Without this, a later test would find a pointer to a destroyed member.
  ~L2Transfers() { basisTransfer = nullptr; }
  PhyBasisTransfers transfers;
};

// Every exponent tuple of total degree at most p in d variables.
std::vector<std::vector<int>> exponentTuples(int d, int p) {
  // Counts like an odometer whose first digit runs fastest and keeps the tuples whose sum is small
  // enough. For d = 2, p = 1 it visits (0,0), (1,0), (0,1), (1,1) and drops the last, which leaves
  // 3 = C(3, 1) tuples.
  std::vector<std::vector<int>> out;
  std::vector<int> e(static_cast<std::size_t>(d), 0);
  while (true) {
    int sum = 0;
    for (int v : e) sum += v;
    if (sum <= p) out.push_back(e);
    // The carry: a digit that passes p returns to 0 and the next one is raised. When k reaches d,
    // the last digit has wrapped as well and the enumeration is complete.
    int k = 0;
    while (k < d && ++e[static_cast<std::size_t>(k)] > p) e[static_cast<std::size_t>(k++)] = 0;
    if (k == d) break;
  }
  return out;
}

// A polynomial of total degree p with random coefficients, evaluated term by term.
struct RandomPolynomial {
  // coefficients[k] belongs to terms[k]. The generator is taken by reference, so successive
  // polynomials differ while the fixed seeds of the tests keep a run repeatable.
  RandomPolynomial(int d, int p, std::mt19937& rng) : terms(exponentTuples(d, p)) {
    std::uniform_real_distribution<double> c(-1.0, 1.0);
    for (std::size_t k = 0; k < terms.size(); ++k) coefficients.push_back(c(rng));
  }
  // x needs one entry per variable. std::pow gives 1 for exponent 0 even where the coordinate is
  // 0, so a variable missing from a term leaves it unchanged.
  double operator()(const VECTOR& x) const {
    double sum = 0.0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
      double term = coefficients[k];
      for (std::size_t i = 0; i < terms[k].size(); ++i)
        term *= std::pow(x(static_cast<int>(i)), terms[k][i]);
      sum += term;
    }
    return sum;
  }
  std::vector<std::vector<int>> terms;
  std::vector<double> coefficients;
};

// Normalises d + 1 positive draws to barycentric weights and keeps the first d. Draws 0.2, 0.3,
// 0.5 for d = 2 give (0.2, 0.3), with 0.5 left for the dropped weight. Since no draw is below
// 0.05, the coordinates stay above 0 and their sum below 1.
VECTOR interiorPoint(int d, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.05, 1.0);
  std::vector<double> b(static_cast<std::size_t>(d + 1));
  double sum = 0.0;
  for (double& v : b) sum += (v = u(rng));
  VECTOR x(d);
  for (int i = 0; i < d; ++i) x(i) = b[static_cast<std::size_t>(i)] / sum;
  return x;
}

// Projects the polynomial's values at the basis's quadrature points and compares the projected
// function with the polynomial at interior points.
void expectReproduces(const SimplexBasis& basis, const RandomPolynomial& f, std::mt19937& rng,
                      double tol) {
  // The sizes are asserted first because the loops below index P with dof and numQuadPts. A failed
  // ASSERT leaves this helper, not the test that called it.
  const ProjectionMatrix& P = basis.getProjectionMatrix();
  ASSERT_EQ(P.extent(0), basis.basis.dof);
  ASSERT_EQ(P.extent(1), basis.numQuadPts);
  // The sums below need a zero start, which constructing the vector is not relied on to give.
  VECTOR c(basis.basis.dof);
  c = 0.0;
  for (int q = 0; q < basis.numQuadPts; ++q) {
    const double v = f(basis.quadPts(q).crd);
    // Row k of P holds the weights that turn samples into coefficient k: c(k) is the sum over q of
    // P(k, q) f(x_q).
    for (int k = 0; k < basis.basis.dof; ++k) c(k) += P(k, q) * v;
  }
  VECTOR phi;
  // The samples are random points, not the quadrature points the coefficients came from, so the
  // two functions have to agree between the quadrature points as well.
  for (int s = 0; s < 5; ++s) {
    const VECTOR x = interiorPoint(basis.basisDimension, rng);
    basis.basis.computeValues(x, phi);
    double projected = 0.0;
    for (int k = 0; k < basis.basis.dof; ++k) projected += c(k) * phi(k);
    EXPECT_NEAR(projected, f(x), tol) << "sample " << s;
  }
}

// Monomials grow nearly dependent as the order rises, which costs digits when their inner product
// matrix is inverted. MONOMIALHIER with dimension 3 and order 3 is therefore allowed 1e-9, while
// NATURALPOLY at the same size, or CARTPOLY in one dimension, has to meet 1e-12.
double tolerance(int type, int dim, int order) {
  const bool monomial = type == MONOMIALHIER || type == CARTPOLY;
  return monomial && order == 3 && dim >= 2 ? 1e-9 : 1e-12;
}

// The loops over this list include L2HIERARCHIC, so a test that walks it needs an L2Transfers
// object alive.
const std::vector<BasisType> kTypes{MONOMIALHIER, NATURALPOLY, L2HIERARCHIC, CARTPOLY,
                                    CUBEORTHONORMAL};

// The polynomial has the same total degree as the basis order, so the projection has to return it
// unchanged up to rounding. A lower degree would miss errors in the highest-order functions. The
// loops make 3 * 5 * 4 = 60 set-ups.
TEST(SimplexBasisTest, ProjectionReproducesPolynomialsOfTheOrder) {
  L2Transfers l2;
  std::mt19937 rng(5);
  for (int d = 1; d <= 3; ++d)
    for (BasisType type : kTypes)
      for (int p = 0; p <= 3; ++p) {
        SCOPED_TRACE("dim " + std::to_string(d) + " type " + std::to_string(type) + " order " +
                     std::to_string(p));
        SimplexBasis basis;
        basis.setup(d, p, type, false);
        // No run tables are installed in this test, so the basis has to compute its projection
        // itself.
        EXPECT_FALSE(basis.projection->usePreCompute);
        EXPECT_EQ(basis.numQuadPts, basis.quadPts.extent(0));
        // The projection keeps its arrays only.
        EXPECT_EQ(basis.projection->intCells, nullptr);
        EXPECT_EQ(basis.projection->basisProvider, nullptr);
        expectReproduces(basis, RandomPolynomial(d, p, rng), rng, tolerance(type, d, p));
      }
}

// For an orthonormal basis the inner product matrix is the identity and so is its inverse. The
// projection, inverse times weighted basis values, then reduces to the plain product checked at
// the end. Dimension 2 and order 2 give 6 functions, so 36 entries of each matrix are compared.
TEST(SimplexBasisTest, OrthonormalBasisGivesIdentityGramMatrices) {
  L2Transfers l2;
  SimplexBasis basis;
  basis.setup(2, 2, L2HIERARCHIC, false);
  const SimplexBasis::Projection& p = *basis.projection;
  for (int i = 0; i < basis.basis.dof; ++i)
    for (int j = 0; j < basis.basis.dof; ++j) {
      EXPECT_NEAR(p.basisInnerProducts(i, j), i == j ? 1.0 : 0.0, 1e-12);
      EXPECT_NEAR(p.basisInnerProductsInverse(i, j), i == j ? 1.0 : 0.0, 1e-12);
    }
  // P(f, g) = w_g N_f(x_g).
  for (int q = 0; q < basis.numQuadPts; ++q)
    for (int f = 0; f < basis.basis.dof; ++f)
      EXPECT_NEAR(basis.getProjectionMatrix()(f, q),
                  basis.quadWeights(q) * basis.basisValsAtQuadPts[q](f), 1e-13);
}

// Tables of dimensions 1..3 up to order 3 filled from bases set up without tables.
struct RunTables {
  // Members are built before this body runs and l2 comes before pre, so the transfers are in place
  // when the loop sets up the L2HIERARCHIC basis. On destruction the body clears the run pointer
  // first, and then pre and l2 go in reverse order.
  RunTables() {
    pre.setPreCompute({1, 1, 1}, std::vector<int>(7, 0), 1, 3, {3, 3, 3, 3}, false, 2, 0, 2, 0);
    // The tables are indexed by dimension, basis type and order. The outer size is 4 so that
    // dimensions 1 to 3 serve directly as indices; entry 0 stays unfilled.
    pre.m_innerProductInverses.assign(4, std::vector<std::vector<ProjectionMatrix>>(3));
    pre.m_projectionMatrices.assign(4, std::vector<std::vector<ProjectionMatrix>>(3));
    for (int d = 1; d <= 3; ++d)
      for (int G = 0; G <= 2; ++G) {
        pre.m_innerProductInverses[d][G].resize(4);
        pre.m_projectionMatrices[d][G].resize(4);
        for (int k = 0; k <= 3; ++k) {
          SimplexBasis b;
          b.setup(d, k, static_cast<BasisType>(G), false);
          ProjectionMatrix& P = pre.m_projectionMatrices[d][G][k];
          // Assignment between blitz arrays copies elements and expects equal shapes, so the
          // resize comes first. The table then holds its own values when b goes out of scope.
          P.resize(b.getProjectionMatrix().shape());
          P = b.getProjectionMatrix();
          // The L2HIERARCHIC inverse is left empty, since that basis has the identity as its inner
          // product matrix. The test below skips its storage comparison for the same reason.
          if (G != L2HIERARCHIC) {
            ProjectionMatrix& I = pre.m_innerProductInverses[d][G][k];
            I.resize(b.projection->basisInnerProductsInverse.shape());
            I = b.projection->basisInnerProductsInverse;
          }
        }
      }
    pre.m_projBasisTypes.assign(7, 1);
    pre.m_projOrderMin.assign(4, 0);
    // Orders 0 to 2 are declared as covered although order 3 is filled too. The set-ups with p = 3
    // thus show that the declared range decides, not the presence of a table.
    pre.m_projOrderMax.assign(4, 2);
    // Installed last: the set-ups in the loop above had to compute their matrices without tables.
    setRunPreCompute(&pre);
  }
  ~RunTables() { setRunPreCompute(nullptr); }
  L2Transfers l2;
  PhyPreCompute pre;
};

// Sets up the same basis with and without the tables and compares the projections, so a table that
// is picked up for the wrong dimension, type or order shows as a difference in shape or value.
TEST(SimplexBasisTest, RunTablesServeWhereTheyCoverTheBasis) {
  RunTables run;
  for (int d = 1; d <= 3; ++d)
    for (BasisType type : kTypes)
      for (int p = 0; p <= 3; ++p) {
        SCOPED_TRACE("dim " + std::to_string(d) + " type " + std::to_string(type) + " order " +
                     std::to_string(p));
        SimplexBasis withTables;
        withTables.setup(d, p, type, false);
        // Never for CARTPOLY and CUBEORTHONORMAL, never beyond the tables' order range.
        const bool expected = type != CARTPOLY && type != CUBEORTHONORMAL && p <= 2;
        EXPECT_EQ(withTables.projection->usePreCompute, expected);
        if (expected && type != L2HIERARCHIC) {
          // Equal data pointers mean that the basis refers to the table's storage instead of
          // copying it, so the table has to outlive the basis.
          EXPECT_EQ(withTables.projection->basisInnerProductsInverse.data(),
                    run.pre.m_innerProductInverses[d][type][p].data());
        }
        // The tables are taken away for just this one set-up. They must be put back before the
        // next round, or its withTables basis would find none and usePreCompute would not match.
        setRunPreCompute(nullptr);
        SimplexBasis without;
        without.setup(d, p, type, false);
        setRunPreCompute(&run.pre);
        EXPECT_FALSE(without.projection->usePreCompute);
        const ProjectionMatrix& a = withTables.getProjectionMatrix();
        const ProjectionMatrix& b = without.getProjectionMatrix();
        // Equal shapes are required before the loops use the indices of a on b.
        ASSERT_EQ(a.extent(0), b.extent(0));
        ASSERT_EQ(a.extent(1), b.extent(1));
        for (int i = 0; i < a.extent(0); ++i)
          for (int j = 0; j < a.extent(1); ++j)
            EXPECT_NEAR(a(i, j), b(i, j), tolerance(type, d, p));
      }
}

// The first set-up asks for the derivative table and the second does not, so a table left from the
// first would show as non-empty. The 10 rows are C(3 + 2, 2), the quadratics in three variables.
TEST(SimplexBasisTest, SecondSetupStartsAfresh) {
  SimplexBasis basis;
  basis.setup(2, 1, MONOMIALHIER, true);
  basis.setup(3, 2, NATURALPOLY, false);
  EXPECT_EQ(basis.getProjectionMatrix().extent(0), 10);
  EXPECT_EQ(basis.getProjectionMatrix().extent(1), basis.numQuadPts);
  EXPECT_TRUE(basis.quadVal2quadNaturalDer.empty());
  std::mt19937 rng(3);
  expectReproduces(basis, RandomPolynomial(3, 2, rng), rng, 1e-12);
}

// A set-up again with no more quadrature points than before (the same order, then lower ones), as
// a basis kept from one run to the next gets: every table is that of a basis set up once.
TEST(SimplexBasisTest, SetupAgainWithNoMorePointsMatchesAFreshBasis) {
  SimplexBasis basis;
  basis.setup(2, 3, CARTPOLY, false);
  // Begins with the order already set up, then goes down, so the point count does not grow between
  // rounds and arrays could be reused at their old size. Values left over from a larger set-up
  // would differ from the fresh basis.
  for (int p : {3, 2, 1}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    basis.setup(2, p, CARTPOLY, false);
    SimplexBasis fresh;
    fresh.setup(2, p, CARTPOLY, false);
    ASSERT_EQ(basis.numQuadPts, fresh.numQuadPts);
    ASSERT_EQ(basis.basisValsAtQuadPts.size(), fresh.basisValsAtQuadPts.size());
    for (std::size_t q = 0; q < fresh.basisValsAtQuadPts.size(); ++q) {
      const VECTOR& a = basis.basisValsAtQuadPts[q];
      const VECTOR& b = fresh.basisValsAtQuadPts[q];
      ASSERT_EQ(a.extent(0), b.extent(0)) << q;
      // Exact equality is intended: the same set-up repeated from the same inputs should give
      // identical doubles, so no tolerance is needed.
      for (int i = 0; i < b.extent(0); ++i) EXPECT_EQ(a(i), b(i)) << q << " " << i;
    }
    std::mt19937 rng(5);
    expectReproduces(basis, RandomPolynomial(2, p, rng), rng, 1e-12);
  }
}

TEST(SimplexBasisTest, NodalPointsAndNodalToCoefficientMatrix) {
  for (int d = 1; d <= 3; ++d)
    for (int p = 0; p <= 3; ++p) {
      SCOPED_TRACE("dim " + std::to_string(d) + " order " + std::to_string(p));
      SimplexBasis basis;
      basis.setup(d, p, NATURALPOLY, false);
      // C(d + p, p) points: every tuple of multiples of 1/p with sum at most 1; the centroid for 0.
      std::vector<std::vector<double>> expected;
      // Order 0 needs its own branch because the other one divides by p. For d = 2 the single node
      // is (1/3, 1/3).
      if (p == 0) {
        expected.assign(1, std::vector<double>(static_cast<std::size_t>(d), 1.0 / (d + 1)));
      } else {
        for (const std::vector<int>& e : exponentTuples(d, p)) {
          std::vector<double> x;
          // With p = 2 the tuple (1, 1) becomes the edge midpoint (0.5, 0.5), and (2, 0) becomes
          // the vertex (1, 0).
          for (int v : e) x.push_back(static_cast<double>(v) / p);
          expected.push_back(x);
        }
      }
      ASSERT_EQ(basis.numNodalPts, static_cast<int>(expected.size()));
      // Both lists are sorted because the order of the nodes is not under test. Sorting works on a
      // copy: nodalPts must keep its order, which the columns of nodal2Coefficients follow further
      // down.
      std::vector<std::vector<double>> got = basis.nodalPts;
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      for (std::size_t g = 0; g < got.size(); ++g)
        for (int k = 0; k < d; ++k) EXPECT_NEAR(got[g][k], expected[g][k], 1e-15);
      // The matrix times the MONOMIALHIER values at the nodes is the identity.
      const PhyBasis monomial(d, MONOMIALHIER, p, 1, 0);
      const int n = basis.numNodalPts;
      ASSERT_EQ(basis.nodal2Coefficients.extent(0), n);
      VECTOR x(d), values;
      // (A^-1 A) with A(g, k) = N_k(node g).
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          double sum = 0.0;
          for (int g = 0; g < n; ++g) {
            for (int k = 0; k < d; ++k) x(k) = basis.nodalPts[g][k];
            monomial.computeValues(x, values);
            // Applies row r to the nodal values of monomial c. A function equal to monomial c has
            // coefficient 1 there and 0 elsewhere, although the basis itself was set up as
            // NATURALPOLY.
            sum += basis.nodal2Coefficients(r, g) * values(c);
          }
          EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-10) << r << " " << c;
        }
    }
}

// f(x) = a + b.x + x^T C x with C symmetric: gradient b + 2 C x.
struct Quadratic {
  // C is cleared first because the linear case fills none of it. The chained assignment writes
  // both halves from one draw, and derivative() relies on that symmetry.
  Quadratic(int d, std::mt19937& rng, bool linear) : b(d), C(d, d) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    a = u(rng);
    for (int i = 0; i < d; ++i) b(i) = u(rng);
    C = 0.0;
    if (!linear)
      for (int i = 0; i < d; ++i)
        for (int j = i; j < d; ++j) C(i, j) = C(j, i) = u(rng);
  }
  // An off-diagonal pair enters twice, as (i, j) and (j, i). With C(0, 1) = 0.5 and x = (1, 2) it
  // adds 2 * 0.5 * 1 * 2 = 2.
  double operator()(const VECTOR& x) const {
    double v = a;
    for (int i = 0; i < b.extent(0); ++i) {
      v += b(i) * x(i);
      for (int j = 0; j < b.extent(0); ++j) v += x(i) * C(i, j) * x(j);
    }
    return v;
  }
  // The factor 2 stands for C(k, j) + C(j, k), which are equal. With C(0, 1) = 0.5 and x = (1, 2),
  // the derivative along 0 gets 2 * 0.5 * 2 = 2 from that pair.
  double derivative(const VECTOR& x, int k) const {
    double g = b(k);
    for (int j = 0; j < b.extent(0); ++j) g += 2.0 * C(k, j) * x(j);
    return g;
  }
  double a;
  VECTOR b;
  blitz::Array<double, 2> C;
};

TEST(SimplexBasisTest, DerivativeTableGivesClosedFormGradients) {
  std::mt19937 rng(17);
  for (int d = 1; d <= 3; ++d)
    for (int p = 1; p <= 3; ++p)
      for (bool linear : {true, false}) {
        // A basis of order 1 cannot represent a quadratic, so the table could not give its exact
        // gradient.
        if (!linear && p < 2) continue;
        SCOPED_TRACE("dim " + std::to_string(d) + " order " + std::to_string(p));
        SimplexBasis basis;
        basis.setup(d, p, MONOMIALHIER, true);
        const Quadratic f(d, rng, linear);
        const QuadDerivativeTable& T = basis.quadVal2quadNaturalDer;
        ASSERT_EQ(static_cast<int>(T.size()), basis.numQuadPts);
        for (int i = 0; i < basis.numQuadPts; ++i)
          for (int k = 0; k < d; ++k) {
            double g = 0.0;
            // T[i][j][k] is the weight of the value at point j in the derivative along k at point
            // i. The gradient at one point therefore draws on the samples at the whole set of
            // points.
            for (int j = 0; j < basis.numQuadPts; ++j) g += T[i][j][k] * f(basis.quadPts(j).crd);
            EXPECT_NEAR(g, f.derivative(basis.quadPts(i).crd, k), 1e-9) << i << " " << k;
          }
        // Composed with a direction matrix: the gradient times the matrix.
        blitz::Array<double, 2> M(d, d);
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        for (int r = 0; r < d; ++r)
          for (int c = 0; c < d; ++c) M(r, c) = u(rng);
        QuadDerivativeTable out;
        basis.getQuadVal2QuadDer(M, out);
        for (int i = 0; i < basis.numQuadPts; ++i)
          for (int l = 0; l < d; ++l) {
            double g = 0.0, expected = 0.0;
            for (int j = 0; j < basis.numQuadPts; ++j) g += out[i][j][l] * f(basis.quadPts(j).crd);
            // The columns of M are the directions: entry l is the sum over b of df/dx_b * M(b, l).
            // A transposed M would pass for a symmetric matrix, which the random entries avoid.
            for (int b = 0; b < d; ++b) expected += f.derivative(basis.quadPts(i).crd, b) * M(b, l);
            EXPECT_NEAR(g, expected, 1e-8);
          }
      }
}

// The set-up leaves the natural table out, and asking for a direction table has to build and keep
// it. A caller can thus skip the flag, at the price of a first call that changes the basis.
TEST(SimplexBasisTest, DirectionTableBuildsTheNaturalTableOnFirstUse) {
  SimplexBasis basis;
  basis.setup(2, 1, NATURALPOLY, false);
  EXPECT_TRUE(basis.quadVal2quadNaturalDer.empty());
  blitz::Array<double, 2> identity(2, 2);
  identity = 1.0, 0.0, 0.0, 1.0;
  QuadDerivativeTable out;
  basis.getQuadVal2QuadDer(identity, out);
  ASSERT_FALSE(basis.quadVal2quadNaturalDer.empty());
  // Exact comparison works here because multiplying by the identity only multiplies by 1 and adds
  // zeros.
  EXPECT_EQ(out, basis.quadVal2quadNaturalDer);
}

// Values of a linear field per component at the basis's points; gradients against the closed form.
TEST(QuadPtNaturalGradientsTest, TensorsOfEveryOrderAndTheSymmetricHalf) {
  std::mt19937 rng(23);
  SimplexBasis basis;
  // Order 2 is the lowest that holds the quadratic fields used below, and the derivative table has
  // to be requested as it is the input of the function under test.
  basis.setup(3, 2, NATURALPOLY, true);
  const int n = basis.numQuadPts;
  struct Case {
    int order;
    tTensorType type;
  };
  for (const Case& c : {Case{0, tenFULL}, Case{1, tenFULL}, Case{2, tenFULL}, Case{2, tenSYM}}) {
    SCOPED_TRACE("order " + std::to_string(c.order) + " type " + std::to_string(c.type));
    // One quadratic per component (c1, c2), symmetric in the symmetric case.
    std::vector<std::vector<Quadratic>> fields;
    // The 3 x 3 grid is drawn in full for each case; order 0 reads just [0][0] and order 1 the
    // first column.
    for (int c1 = 0; c1 < 3; ++c1) {
      fields.emplace_back();
      for (int c2 = 0; c2 < 3; ++c2) fields.back().emplace_back(3, rng, false);
    }
    std::vector<vTensor<double>> values(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      vTensor<double>& v = values[j];
      v.setOrderDimType(c.order, 3, c.type);
      const VECTOR& x = basis.quadPts(j).crd;
      if (c.order == 0) v() = fields[0][0](x);
      if (c.order == 1)
        for (int c1 = 0; c1 < 3; ++c1) v(c1) = fields[c1][0](x);
      // The symmetric case starts c2 at c1. fields[c1][c2] and fields[c2][c1] are independent
      // draws, so writing both would overwrite the shared entry with another polynomial.
      if (c.order == 2)
        for (int c1 = 0; c1 < 3; ++c1)
          for (int c2 = c.type == tenSYM ? c1 : 0; c2 < 3; ++c2) v(c1, c2) = fields[c1][c2](x);
    }
    std::vector<vTensor<double>> gradients;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses the shaped output
      computeQuadPtNaturalGradients(basis.quadVal2quadNaturalDer, values, gradients);
      ASSERT_EQ(static_cast<int>(gradients.size()), n);
      for (int i = 0; i < n; ++i) {
        const vTensor<double>& g = gradients[i];
        // The gradient adds the direction as a last index. Symmetry of the value therefore stays
        // on the first two indices, which is what tenSYM01 records.
        ASSERT_EQ(g.getOrder(), c.order + 1);
        EXPECT_EQ(g.tensorType, c.type == tenSYM ? tenSYM01 : tenFULL);
        const VECTOR& x = basis.quadPts(i).crd;
        for (int k = 0; k < 3; ++k) {
          if (c.order == 0) {
            EXPECT_NEAR(g(k), fields[0][0].derivative(x, k), 1e-10);
          }
          if (c.order == 1) {
            for (int c1 = 0; c1 < 3; ++c1)
              EXPECT_NEAR(g(c1, k), fields[c1][0].derivative(x, k), 1e-10);
          }
          if (c.order == 2)
            for (int c1 = 0; c1 < 3; ++c1)
              for (int c2 = 0; c2 < 3; ++c2) {
                // The symmetric form stores c1 <= c2 only; (c2, c1) reads the same entry.
                const int a = c.type == tenSYM ? std::min(c1, c2) : c1;
                const int b = c.type == tenSYM ? std::max(c1, c2) : c2;
                EXPECT_NEAR(g(c1, c2, k), fields[a][b].derivative(x, k), 1e-10);
              }
        }
      }
    }
  }
}

TEST(QuadPtNaturalGradientsTest, Stops) {
  SimplexBasis basis;
  basis.setup(2, 1, NATURALPOLY, true);
  std::vector<vTensor<double>> values(static_cast<std::size_t>(basis.numQuadPts)), gradients;
  for (vTensor<double>& v : values) v.setOrderDimType(3, 2, tenFULL);
  QB_EXPECT_FATAL(computeQuadPtNaturalGradients(basis.quadVal2quadNaturalDer, values, gradients),
                  "tensors higher than order 2 cannot have a gradient now");
  // The remaining values are still of order 3, yet the message is now about their number, so the
  // count is checked before the order.
  values.pop_back();
  QB_EXPECT_FATAL(computeQuadPtNaturalGradients(basis.quadVal2quadNaturalDer, values, gradients),
                  "(numQuadPts != valsAtQuadPts.size())");
  blitz::Array<SimplexCrd, 1> points;
  VECTOR weights;
  EXPECT_TRUE(basis.computeIntegrationPoints(2, points, weights));
  EXPECT_EQ(points.extent(0), basis.numQuadPts);
  QB_EXPECT_FATAL(basis.computeIntegrationPoints(3, points, weights), "Invalid value");
}

// Each text is read, printed and read again. The printed form has a fixed key order whatever the
// input order was, so printing the reread basis must give the same string. The empty block shows
// the defaults: dimension 2, order 3, CARTPOLY and the switch on.
TEST(SimplexBasisTest, BlockReaderDefaultsAndWriter) {
  struct Case {
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {"{ }", "{\nbasisDimension\t2\nbasisOrder\t3\nbasisType\tCARTPOLY\n"
              "set_quadVal2quadNaturalDer\t1\n}\n"},
      {"{ # a comment\n set_quadVal2quadNaturalDer no basisType NATURALPOLY basisOrder 1 "
       "basisDimension 3 }",
       "{\nbasisDimension\t3\nbasisOrder\t1\nbasisType\tNATURALPOLY\n"
       "set_quadVal2quadNaturalDer\t0\n}\n"},
      // Any other first character leaves the switch as it was.
      {"{ basisOrder 0 set_quadVal2quadNaturalDer maybe }",
       "{\nbasisDimension\t2\nbasisOrder\t0\nbasisType\tCARTPOLY\n"
       "set_quadVal2quadNaturalDer\t1\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SimplexBasis basis;
    std::istringstream in(c.text);
    basis.read(in);
    std::ostringstream out;
    basis.print(out);
    EXPECT_EQ(out.str(), c.printed);
    // The written block reads back to the same basis.
    SimplexBasis again;
    std::istringstream back(out.str());
    again.read(back);
    std::ostringstream out2;
    again.print(out2);
    EXPECT_EQ(out2.str(), c.printed);
  }
}

// Covers a missing opening brace, input that ends before the closing one, values of the wrong kind
// or absent, and an unknown key. The basis is built inside the checked statement, so a half-read
// one is not carried into the next case.
TEST(SimplexBasisTest, BlockReaderErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"basisOrder 2 }", "input should start with {"},
      {"{ basisOrder 2", "invalid file format for reading double"},
      {"{ basisOrder two }", "invalid file format for reading integer\n"},
      {"{ basisDimension }", "invalid file format for reading integer\n"},
      {"{ set_quadVal2quadNaturalDer", "invalid file format for reading boolean"},
      {"{ basisOrdr 2 }", "Invalid buf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(
        {
          SimplexBasis basis;
          std::istringstream in(c.text);
          basis.read(in);
        },
        c.message);
  }
}

}  // namespace
