/*
 * Checks that values sampled at quadrature points can be turned back into basis coefficients. A
 * projection takes a basis source and a quadrature, forms the Gram matrix, inverts it through
 * orthonormalizing factors and combines the inverse, weights and basis values into a projection
 * matrix. The main check is a round trip: random coefficients give a field, the field is sampled
 * at the points, and the matrix has to return the coefficients. Other tests cover reuse through
 * the flags, matrices taken from the run's tables, tensor-valued bases and fatal stops. Fixtures
 * set process-wide pointers and clear them on destruction, so they are declared before whatever
 * depends on them.
 */
#include "numerics/phyinnerproductprojection.h"

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phybasistransfers.h"
#include "numerics/phygauss.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The exact text matters beyond this test: the dump checked in DependentBasisWritesItsTextAndStops
// begins with the same lines, so a change of order or separator breaks both. An index of -1 is the
// state before anything has been computed.
TEST(InnerProductFlagsTest, DefaultsAndText) {
  InnerProductFlags flags;
  std::ostringstream fresh;
  fresh << flags;
  EXPECT_EQ("numOrthonormalization\t1\n"
            "innerProductQuadPtsFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "innerProductMatrixFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "orthagonalizationMatrixFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "innerProductInverseMatrixFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "innerProductInvertible\t0\n",
            fresh.str());
  // Read from the members directly, because the text above says nothing about this pair.
  EXPECT_EQ(-1, flags.projectionMatrixFlg.computeIndex);
  EXPECT_TRUE(flags.projectionMatrixFlg.doClean);

  flags.numOrthonormalization = 2;
  flags.innerProductQuadPtsFlg.computeIndex = 6;
  flags.innerProductMatrixFlg = {1, false};
  flags.orthagonalizationMatrixFlg.computeIndex = 1;
  flags.innerProductInverseMatrixFlg.doClean = false;
  // The projection-matrix pair is never written.
  flags.projectionMatrixFlg = {9, false};
  flags.innerProductInvertible = true;
  std::ostringstream set;
  set << flags;
  EXPECT_EQ("numOrthonormalization\t2\n"
            "innerProductQuadPtsFlg\tcomputeIndex\t6\tdoClean\t1\n"
            "innerProductMatrixFlg\tcomputeIndex\t1\tdoClean\t0\n"
            "orthagonalizationMatrixFlg\tcomputeIndex\t1\tdoClean\t1\n"
            "innerProductInverseMatrixFlg\tcomputeIndex\t-1\tdoClean\t0\n"
            "innerProductInvertible\t1\n",
            set.str());
}

} // namespace

namespace {

// A reference simplex whose points come straight from the quadrature rules.
struct GaussSimplexCell {
  int dim = 1;
  // Counts the requests for points, which lets a test tell reuse of stored points from a new
  // evaluation.
  int calls = 0;
  // Only the first order is used, and the integration type and the last argument are ignored, so
  // the weights stay as the rule gives them. The cell reports itself as a single block of n
  // points, and returns false when the rule has none.
  bool getIntegrationPoints(const std::vector<int>& orders, blitz::Array<SimplexCrd, 1>& points,
                            VECTOR& weights, intTypeT, std::vector<int>& counts, void*) {
    ++calls;
    blitz::Array<VECTOR, 1> pts;
    const int n = getQuadPts(dim, orders[0], pts, weights);
    points.resize(n);
    for (int q = 0; q < n; ++q) {
      // A blitz assignment copies elements between arrays of equal extent and does not resize the
      // target, so the size has to be set first. The copy also keeps the point independent of the
      // local array pts.
      points(q).crd.resize(dim);
      points(q).crd = pts(q);
      points(q).intOrder = orders[0];
      points(q).quadPtNum = q;
    }
    counts.assign(1, n);
    return n > 0;
  }
};

} // namespace

namespace qb {
// The specialization has to stand in namespace qb and be seen before the quadrature template is
// instantiated for this cell, which is why the unnamed namespace is closed and reopened around it.
// The dimension returned here is what a quadrature over one such cell reports as refDim.
template <> struct IntCellTraits<GaussSimplexCell> {
  typedef SimplexCrd PointType;
  static int dimension(const GaussSimplexCell& c) { return c.dim; }
};
} // namespace qb

namespace {

typedef PhyIntCellQuad<GaussSimplexCell> GaussQuad;

// The Gram matrix of plain monomials on the simplex is ill-conditioned from order 3 in two and
// three dimensions and from order 4 in one: Gram-Schmidt loses digits there, while the NATURALPOLY
// and L2HIERARCHIC bases keep them.
double projectionTolerance(int type, int dim, int order) {
  // For example, MONOMIALHIER of order 3 gets 1e-12 on the interval but 1e-9 on the triangle, and
  // order 4 gets 1e-9 in each dimension. Orders above 4 are not considered, so a test that goes
  // higher has to extend the condition. The tensor test also uses the result to decide which cases
  // to leave out.
  const bool monomial = type == MONOMIALHIER || type == CARTPOLY;
  const bool illConditioned = monomial && (order == 4 || (order == 3 && dim >= 2));
  return illConditioned ? 1e-9 : 1e-12;
}
typedef InnerProductProjection<double, SimplexBasisSource, GaussQuad> SimplexProjection;

// Projects sum_k c_k phi_k for random c through the projection matrix and expects c back.
template <class Quad, class Projection>
void expectRecoversThePolynomial(const SimplexBasisSource& source, const Quad& quad,
                                 const Projection& projection, std::mt19937& rng, double tol) {
  // The quadrature must still hold the points the matrix was built for, since column q belongs to
  // point q. At each point the field value f is summed from the basis, then column q times f is
  // added to the result. Each call draws dof numbers from the caller's generator, so adding or
  // reordering cases changes the coefficients of those that follow.
  std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
  const int dof = source.dof;
  VECTOR c(dof), phi, recovered(dof);
  for (int k = 0; k < dof; ++k) c(k) = coefficient(rng);
  recovered = 0.0;
  for (int q = 0; q < quad.numQuad; ++q) {
    source.computeValues(quad.quadPts(q), phi);
    double f = 0.0;
    for (int k = 0; k < dof; ++k) f += c(k) * phi(k);
    for (int i = 0; i < dof; ++i)
      recovered(i) += projection.quadPtVals2ProjectionCoefficientsMatrix(i, q) * f;
  }
  for (int i = 0; i < dof; ++i) EXPECT_NEAR(recovered(i), c(i), tol) << "coefficient " << i;
}

// Holds the global basisTransfer for the length of a test. The tests with L2HIERARCHIC declare it
// ahead of their sources, so that it is destroyed after them; the destructor resets the pointer,
// which would otherwise refer to a destroyed member in the next test.
struct L2Transfers {
  L2Transfers() {
    transfers.setUp(1, 3, {4, 4, 4, 4}, false);
    basisTransfer = &transfers;
  }
  ~L2Transfers() { basisTransfer = nullptr; }
  PhyBasisTransfers transfers;
};

TEST(InnerProductProjectionTest, ReproducesEveryPolynomialOfTheSpan) {
  L2Transfers l2;
  std::mt19937 rng(7);
  for (int dim = 1; dim <= 3; ++dim)
    for (int type : {MONOMIALHIER, NATURALPOLY, L2HIERARCHIC, CARTPOLY}) {
      for (int order = 0; order <= 4; ++order) {
        SCOPED_TRACE("dim " + std::to_string(dim) + " type " + std::to_string(type) + " order " +
                     std::to_string(order));
        GaussSimplexCell cell;
        cell.dim = dim;
        GaussQuad quad(&cell, measure1);
        SimplexBasisSource source(dim, order, type);
        SimplexProjection projection(&source, &quad);
        EXPECT_FALSE(projection.usePreCompute); // no run tables in this test
        // With -1 the integration order is twice the basis order, which is what the products of
        // two basis functions need: order 4 gives products of degree 8.
        projection.computeProjectionMatrix(-1);
        ASSERT_EQ(quad.integrationOrder, 2 * order);
        expectRecoversThePolynomial(source, quad, projection, rng,
                                    projectionTolerance(type, dim, order));
      }
    }
}

// The scalar loops on basis values 1, x, x^2, x^3 at the Gauss points of [0, 1]: the Gram matrix
// is that of the monomials, int x^(i + j) = 1 / (i + j + 1); the inverse from the orthonormalizing
// factors inverts it; the projection matrix gives back the coefficients of a cubic. Value rows
// that are views of other storage (every third entry of a longer row) give the same matrices as
// dense rows, to the last bit.
TEST(InnerProductProjectionTest, ScalarLoopsOnMonomialsOfTheInterval) {
  const int dof = 4;
  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  // The largest product is x^3 * x^3, so the rule has to be exact to degree 6. It also needs at
  // least as many points as functions: with three points the rows of four values could have rank 3
  // at most, and the Gram matrix would be singular.
  const int numQuad = getQuadPts(1, 2 * (dof - 1), points, weights);
  ASSERT_GT(numQuad, dof - 1);
  blitz::Array<VECTOR, 1> dense(numQuad), strided(numQuad);
  std::vector<VECTOR> longRows(static_cast<std::size_t>(numQuad));
  double measure = 0.0;
  for (int q = 0; q < numQuad; ++q) {
    const double x = points(q)(0);
    ASSERT_GE(x, 0.0);
    ASSERT_LE(x, 1.0);
    measure += weights(q);
    dense(q).resize(dof);
    VECTOR& row = longRows[static_cast<std::size_t>(q)];
    row.resize(3 * dof);
    // Fills the gaps between the used entries with a value no monomial takes on [0, 1], so a loop
    // that ignored the stride would read -5 and give different matrices.
    row = -5.0;
    for (int k = 0; k < dof; ++k) {
      dense(q)(k) = std::pow(x, k);
      row(3 * k) = dense(q)(k);
    }
    // The row becomes a view, not a copy: for four functions the range is 0 to 9 in steps of 3,
    // which picks entries 0, 3, 6 and 9 of the twelve.
    strided(q).reference(row(blitz::Range(0, 3 * dof - 3, 3)));
  }
  ASSERT_NEAR(measure, 1.0, 1e-14);
  ProjectionMatrix G, GStrided;
  projection_detail::scalarGramMatrix(dense, weights, numQuad, dof, G);
  projection_detail::scalarGramMatrix(strided, weights, numQuad, dof, GStrided);
  for (int i = 0; i < dof; ++i)
    for (int j = 0; j < dof; ++j) {
      EXPECT_NEAR(G(i, j), 1.0 / (i + j + 1), 1e-14) << i << " " << j;
      EXPECT_EQ(GStrided(i, j), G(i, j)) << i << " " << j;
    }
  ProjectionMatrix F, inverse;
  ASSERT_TRUE(projection_detail::orthonormalize(G, F, 1));
  // If the factors satisfy F G F^T = I, then the inverse of G is F^T F. This needs no separate
  // solve and gives a symmetric result, which the exact comparison of (i, j) with (j, i) below
  // relies on.
  projection_detail::inverseFromFactors(F, dof, inverse);
  for (int i = 0; i < dof; ++i)
    for (int j = 0; j < dof; ++j) {
      double s = 0.0;
      for (int k = 0; k < dof; ++k) s += inverse(i, k) * G(k, j);
      // Wider than the 1e-14 used for G, because the inverse of this 4 by 4 matrix has entries up
      // to 6480 that cancel in the product and magnify rounding.
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10) << i << " " << j;
      EXPECT_EQ(inverse(i, j), inverse(j, i));
    }
  ProjectionMatrix P, PStrided;
  projection_detail::scalarProjectionMatrix(inverse, weights, dense, numQuad, dof, P);
  projection_detail::scalarProjectionMatrix(inverse, weights, strided, numQuad, dof, PStrided);
  ASSERT_EQ(P.extent(0), dof);
  ASSERT_EQ(P.extent(1), numQuad);
  // The cubic 0.5 - 2x + 1.25x^2 + 3x^3 lies in the span of the four functions, so projecting it
  // has to return these numbers and not merely a best fit.
  const double c[dof] = {0.5, -2.0, 1.25, 3.0};
  for (int i = 0; i < dof; ++i) {
    double recovered = 0.0;
    for (int q = 0; q < numQuad; ++q) {
      const double x = points(q)(0);
      recovered += P(i, q) * (c[0] + x * (c[1] + x * (c[2] + x * c[3])));
      EXPECT_EQ(PStrided(i, q), P(i, q)) << i << " " << q;
    }
    EXPECT_NEAR(recovered, c[i], 1e-10) << i;
  }
}

// Each entry of the Gram matrix, of the inverse from the factors and of the projection matrix is
// one sum whose terms come in a fixed order (the points; h upwards from i; k), so the matrices do
// not change in their last bit with the way the loops are arranged. Checked against the plain
// sums at sizes that leave odd rows and points over.
TEST(InnerProductProjectionTest, ScalarLoopsSumEachEntryInItsFixedOrder) {
  struct Size {
    int dof, numQuad;
  };
  // The sizes mix odd and even counts and start at a single function on a single point, so that
  // loops taking several rows or points at a time also have to deal with what is left over.
  const Size sizes[] = {{1, 1}, {2, 3}, {5, 7}, {6, 6}, {10, 11}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Size& size : sizes) {
    const int dof = size.dof, numQuad = size.numQuad;
    SCOPED_TRACE(std::to_string(dof) + " functions, " + std::to_string(numQuad) + " points");
    blitz::Array<VECTOR, 1> phi(numQuad);
    VECTOR weights(numQuad);
    for (int q = 0; q < numQuad; ++q) {
      weights(q) = 0.5 + 0.5 * u(rng);
      phi(q).resize(dof);
      for (int k = 0; k < dof; ++k) phi(q)(k) = u(rng);
    }
    ProjectionMatrix G;
    projection_detail::scalarGramMatrix(phi, weights, numQuad, dof, G);
    for (int i = 0; i < dof; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = 0.0;
        // The grouping is part of the check: floating-point products and sums depend on how they
        // are grouped, and the comparison is exact. The weight multiplies the finished product of
        // the two values, and the points are added in rising order.
        for (int q = 0; q < numQuad; ++q) sum += weights(q) * (phi(q)(j) * phi(q)(i));
        EXPECT_EQ(G(i, j), sum) << i << " " << j;
        EXPECT_EQ(G(j, i), sum) << i << " " << j;
      }
    // Any lower-triangular factors will do for the order of the sums.
    ProjectionMatrix F(dof, dof), inverse;
    F = 0.0;
    for (int h = 0; h < dof; ++h)
      for (int c = 0; c <= h; ++c) F(h, c) = u(rng);
    projection_detail::inverseFromFactors(F, dof, inverse);
    for (int i = 0; i < dof; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = 0.0;
        // The sum may start at i because F(h, i) is zero for h below i. With three functions,
        // entry (1, 0) is F(1,1) F(1,0) + F(2,1) F(2,0). Adding the zero terms would hide a loop
        // that reads above the diagonal.
        for (int h = i; h < dof; ++h) sum += F(h, i) * F(h, j);
        EXPECT_EQ(inverse(i, j), sum) << i << " " << j;
        EXPECT_EQ(inverse(j, i), sum) << i << " " << j;
      }
    ProjectionMatrix P;
    projection_detail::scalarProjectionMatrix(inverse, weights, phi, numQuad, dof, P);
    for (int i = 0; i < dof; ++i)
      for (int q = 0; q < numQuad; ++q) {
        double sum = 0.0;
        // Inverse entry times weight comes first, then the basis value. Multiplying the weight
        // into the basis value instead could change the last bit and fail the exact comparison.
        for (int k = 0; k < dof; ++k) sum += (inverse(i, k) * weights(q)) * phi(q)(k);
        EXPECT_EQ(P(i, q), sum) << i << " " << q;
      }
  }
}

TEST(InnerProductProjectionTest, OrthonormalBasisGivesTheIdentity) {
  L2Transfers l2;
  GaussSimplexCell cell;
  cell.dim = 2;
  GaussQuad quad(&cell, measure1);
  SimplexBasisSource source(2, 2, L2HIERARCHIC);
  SimplexProjection projection(&source, &quad);
  projection.computeProjectionMatrix(-1);
  for (int i = 0; i < source.dof; ++i)
    for (int j = 0; j < source.dof; ++j) {
      EXPECT_NEAR(projection.basisInnerProducts(i, j), i == j ? 1.0 : 0.0, 1e-12);
      EXPECT_NEAR(projection.basisInnerProductsInverse(i, j), i == j ? 1.0 : 0.0, 1e-12);
    }
  VECTOR phi;
  // With an identity Gram matrix the inverse drops out, and an entry is just the weight times the
  // basis value. Point 3 exists because the rule for order 4 on the triangle has more than three
  // points.
  source.computeValues(quad.quadPts(3), phi);
  EXPECT_NEAR(projection.quadPtVals2ProjectionCoefficientsMatrix(2, 3),
              quad.quadWeights(3) * phi(2), 1e-13);
}

TEST(InnerProductProjectionTest, OrdersAndRecomputation) {
  GaussSimplexCell cell;
  cell.dim = 2;
  GaussQuad quad(&cell, measure1);
  SimplexBasisSource source(2, 3, MONOMIALHIER);
  SimplexProjection projection(&source, &quad);
  projection.computeProjectionMatrix(-1);
  EXPECT_EQ(quad.integrationOrder, 6);
  // For the points and the projection matrix, the index records the integration order they were
  // made for. That is how a later request is recognized as already served or as needing a rebuild.
  EXPECT_EQ(projection.flags.projectionMatrixFlg.computeIndex, 6);
  const int calls = cell.calls;
  projection.computeProjectionMatrix(-1);
  EXPECT_EQ(cell.calls, calls); // nothing recomputed
  const double inverse00 = projection.basisInnerProductsInverse(0, 0);
  // The argument is the order of the field to be projected, and the basis order is added to it: 2
  // + 3 = 5. The points and the projection matrix are rebuilt for that order.
  projection.computeProjectionMatrix(2);
  EXPECT_EQ(quad.integrationOrder, 5);
  EXPECT_EQ(projection.flags.projectionMatrixFlg.computeIndex, 5);
  EXPECT_EQ(projection.quadPtVals2ProjectionCoefficientsMatrix.extent(1), quad.numQuad);
  EXPECT_EQ(projection.flags.innerProductQuadPtsFlg.computeIndex, 5);
  // The inverse is kept from the first call. It has to be, since products of two cubics have
  // degree 6 and a rule of order 5 would not integrate them exactly. Exact equality shows that it
  // was not formed again on the new points.
  EXPECT_EQ(projection.basisInnerProductsInverse(0, 0), inverse00);
}

TEST(InnerProductProjectionTest, ConstantOnOnePoint) {
  GaussSimplexCell cell;
  cell.dim = 1;
  GaussQuad quad(&cell, measure1);
  SimplexBasisSource source(1, 0, MONOMIALHIER);
  SimplexProjection projection(&source, &quad);
  projection.computeProjectionMatrix(-1);
  // One point of weight 1 and a basis function equal to 1 make each of the matrices below a single
  // 1, the smallest case the loops can meet.
  ASSERT_EQ(quad.numQuad, 1);
  EXPECT_DOUBLE_EQ(projection.basisInnerProducts(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(projection.orthonormalizationFactors(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(projection.basisInnerProductsInverse(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(projection.quadPtVals2ProjectionCoefficientsMatrix(0, 0), 1.0);
}

TEST(InnerProductProjectionTest, ReferenceDimensionOfTheQuadrature) {
  GaussSimplexCell a, b;
  a.dim = 2;
  b.dim = 2;
  // The value is -1 without a cell, the cell's dimension for one cell with measure1, and -2 for
  // another integration type or for several cells.
  EXPECT_EQ(GaussQuad(nullptr, measure1).refDim, -1);
  EXPECT_EQ(GaussQuad(&a, measure1).refDim, 2);
  EXPECT_EQ(GaussQuad(&a, Omega).refDim, -2);
  GaussQuad two(std::vector<GaussSimplexCell*>{&a, &b}, measure1);
  EXPECT_EQ(two.refDim, -2);
  EXPECT_EQ(two.numIntCells, 2);
  SimplexBasisSource source(2, 1, MONOMIALHIER);
  SimplexProjection projection(&source, &two);
  EXPECT_FALSE(projection.usePreCompute);
  // Points of both cells, in cell order, each with its cell index.
  two.setIntegrationOrder(2);
  // Each cell contributes n points: indices 0 to n - 1 belong to cell 0 and n to 2n - 1 to cell 1.
  // The number stored in a point counts within its own cell, so it starts again at 0 at index n.
  const int n = getNumQuadPts(2, 2);
  ASSERT_EQ(two.numQuad, 2 * n);
  EXPECT_EQ(two.quadPtCellIndex(n - 1), 0);
  EXPECT_EQ(two.quadPtCellIndex(n), 1);
  EXPECT_EQ(two.quadPts(n).quadPtNum, 0);
}

// Two equal functions: the basis is dependent.
struct RepeatedSource {
  // Both functions are the constant 1 and the weights add up to 1, so the Gram matrix is all ones.
  // Taking the first function out of the second leaves nothing to normalize, and the
  // orthonormalization has to fail.
  int getDof() const { return 2; }
  int getOrder() const { return 0; }
  void computeValues(const SimplexCrd&, VECTOR& values) const {
    values.resize(2);
    values = 1.0;
  }
};

TEST(InnerProductProjectionTest, DependentBasisWritesItsTextAndStops) {
  GaussSimplexCell cell;
  GaussQuad quad(&cell, measure1);
  RepeatedSource source;
  InnerProductProjection<double, RepeatedSource, GaussQuad> projection(&source, &quad);
  EXPECT_FALSE(projection.usePreCompute);
  // The stop is caught as a value so that the test can go on to read the text file written before
  // it.
  const auto stop = qbtest::fatalStopOf([&] { projection.computeBasisInnerProductsInverse(); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message,
            "cannot compute InnerProduct Inverse, basis components are not independent!\n");
  const std::string text = qbtest::readFileOrEmpty("dbProjection.txt");
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix; the checks after it accept a match anywhere.
  EXPECT_EQ(text.rfind("flags\nnumOrthonormalization\t1\n", 0), 0u) << text;
  EXPECT_NE(text.find("basisDof\t2\n"), std::string::npos);
  EXPECT_NE(text.find("basisInnerProducts\t2 x 2\n[ 1 1 1 1 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("intCells\nnumIntCells\t1\nintType\tmeasure1\n"), std::string::npos);
  // A second attempt has to stop again: the failed one must not leave the inverse marked as
  // computed.
  QB_EXPECT_FATAL(projection.computeBasisInnerProductsInverse(),
                  "cannot compute InnerProduct Inverse, basis components are not independent!\n");
}

// A cell that gives no points.
struct EmptyCell {
  // Leaves arrays of length zero, a count of zero for its one cell and a false result, so a caller
  // can notice the missing points in any of these ways.
  bool getIntegrationPoints(const std::vector<int>&, blitz::Array<SimplexCrd, 1>& points, VECTOR& w,
                            intTypeT, std::vector<int>& counts, void*) {
    points.resize(0);
    w.resize(0);
    counts.assign(1, 0);
    return false;
  }
};

} // namespace

namespace qb {
template <> struct IntCellTraits<EmptyCell> {
  typedef SimplexCrd PointType;
  static int dimension(const EmptyCell&) { return 1; }
};
} // namespace qb

namespace {

TEST(InnerProductProjectionTest, NoPointsStops) {
  EmptyCell cell;
  PhyIntCellQuad<EmptyCell> quad(&cell, measure1);
  SimplexBasisSource source(1, 0, MONOMIALHIER);
  InnerProductProjection<double, SimplexBasisSource, PhyIntCellQuad<EmptyCell>> projection(
      &source, &quad);
  // The flag claims an inverse that was never formed, so the stop has to come from the projection
  // step's own look at the number of points.
  projection.flags.innerProductInverseMatrixFlg.computeIndex = 1; // skip the Gram matrix
  QB_EXPECT_FATAL(projection.computeProjectionMatrix(-1), "numQuad == 0!\n");
}

} // namespace

// ---- projecting and integrating evaluated fields ----

#include "tensor/phydtensor.h"

namespace {

// Field 0: the scalar 1 + 2x - y; field 1: the vector (x, 3 y).
struct LinearFields {
  typedef std::vector<vTensor<double>> ValueList;
  int calls = 0;
  // Checks on each call that the cell index and the flag arrive unchanged; the callers below pass
  // 5 for that purpose. Size and shapes are set each time, so nothing depends on the state in
  // which the list is handed over.
  void operator()(const SimplexCrd& p, int cellIndex, ValueList& values, int flag) {
    ++calls;
    EXPECT_EQ(cellIndex, 0);
    EXPECT_EQ(flag, 5);
    values.resize(2);
    values[0].setOrderType(0, tenFULL);
    values[0]() = 1 + 2 * p.crd(0) - p.crd(1);
    values[1].setOrderDimType(1, 2, tenFULL);
    values[1](0) = p.crd(0);
    values[1](1) = 3 * p.crd(1);
  }
};

TEST(ProjectQuadPtValuesTest, FieldsOfTheSpanGiveTheirCoefficients) {
  GaussSimplexCell cell;
  cell.dim = 2;
  GaussQuad quad(&cell, measure1);
  SimplexBasisSource source(2, 1, MONOMIALHIER); // 1, x, y
  SimplexProjection projection(&source, &quad);
  projection.computeProjectionMatrix(-1);
  LinearFields fields;
  std::vector<dTensor> out;
  // Building from the shape and then assigning gives separate storage. A blitz copy constructor
  // would share the data with the projection instead.
  ProjectionMatrix P(projection.quadPtVals2ProjectionCoefficientsMatrix.shape());
  P = projection.quadPtVals2ProjectionCoefficientsMatrix;
  projectQuadPtValues(fields, quad, P, out, 5);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].state, 2);
  EXPECT_EQ(out[0].lims(0), 0);
  EXPECT_EQ(out[0].lims(1), 3);
  ASSERT_EQ(out[0].numComponents(), 1);
  ASSERT_EQ(out[1].numComponents(), 2);
  // Read off the fields in the basis 1, x, y: 1 + 2x - y gives (1, 2, -1), x gives (0, 1, 0) and
  // 3y gives (0, 0, 3). The result is indexed by field, then by component, then by basis function,
  // and the limits 0 and 3 are a half-open range over the functions.
  const double c0[3] = {1, 2, -1}, c10[3] = {0, 1, 0}, c11[3] = {0, 0, 3};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(out[0].tensor[0](j), c0[j], 1e-13);
    EXPECT_NEAR(out[1].tensor[0](j), c10[j], 1e-13);
    EXPECT_NEAR(out[1].tensor[1](j), c11[j], 1e-13);
  }
  EXPECT_EQ(out[1].tensor[1].start(), 0);
  EXPECT_EQ(out[1].tensor[1].end(), 3);
}

TEST(IntegrateQuadPtValuesTest, MeansOverTheReferenceTriangle) {
  GaussSimplexCell cell;
  cell.dim = 2;
  GaussQuad quad(&cell, measure1);
  LinearFields fields;
  std::vector<vTensor<double>> out;
  // With measure1 the weights add up to 1, so the result is a mean and not an integral over the
  // area. The scalar gives 1 + 2/3 - 1/3 = 4/3, and the second component 3 * 1/3 = 1.
  integrateQuadPtValues(fields, quad, out, 2, 5);
  ASSERT_EQ(out.size(), 2u);
  // Means of x and y over the triangle are 1/3.
  EXPECT_NEAR(out[0](), 1 + 2.0 / 3 - 1.0 / 3, 1e-14);
  EXPECT_NEAR(out[1](0), 1.0 / 3, 1e-14);
  EXPECT_NEAR(out[1](1), 1.0, 1e-14);
  // The fields are evaluated once per point, not once per field or component.
  EXPECT_EQ(fields.calls, quad.numQuad);
  EmptyCell empty;
  PhyIntCellQuad<EmptyCell> none(&empty, measure1);
  QB_EXPECT_FATAL(integrateQuadPtValues(fields, none, out, 2, 5), "0 number of quads!\n");
}

} // namespace

namespace {

TEST(SimplexCrdTest, AssignmentCopiesTheCoordinatesAndKeepsTheCell) {
  // Only the addresses of these two matter; they stand for two different cells.
  const int cellA = 0, cellB = 0;
  SimplexCrd source;
  source.crd.resize(2);
  source.crd = 0.25, 0.5;
  source.intOrder = 4;
  source.quadPtNum = 7;
  source.cell = &cellA;
  SimplexCrd target;
  target.cell = &cellB;
  // Assignment sizes the empty target and copies the numbers but leaves its cell alone, whereas
  // the copy constructor used below takes the cell along.
  target = source;
  EXPECT_EQ(target.cell, &cellB);
  EXPECT_EQ(target.intOrder, 4);
  EXPECT_EQ(target.quadPtNum, 7);
  ASSERT_EQ(target.crd.extent(0), 2);
  // Later changes to one point must not show in the other. Blitz arrays share storage when
  // copy-constructed, so a member-by-member copy would fail the check on the copy further down.
  source.crd(0) = 9.0;
  EXPECT_EQ(target.crd(0), 0.25);
  const SimplexCrd copy(target);
  EXPECT_EQ(copy.cell, &cellB);
  target.crd(1) = 3.0;
  EXPECT_EQ(copy.crd(1), 0.5);
}

TEST(SimplexCrdTest, TextForm) {
  SimplexCrd point;
  point.crd.resize(2);
  point.crd = 0.25, 0.5;
  point.intOrder = 3;
  point.quadPtNum = 1;
  std::ostringstream out;
  out << point;
  // Coordinates are each followed by a tab, the last one included, and the cell does not appear in
  // the text.
  EXPECT_EQ(out.str(), "quadPtNum\t1\tintOrder\t3\tcrd\t0.25\t0.5\t");
}

}  // namespace

// ---- the run's projection tables ----

namespace {

typedef PhyIntCellQuad<RefSimplexCell> RefQuad;
typedef InnerProductProjection<double, SimplexBasisSource, RefQuad> RefProjection;

// Quadrature and shape tables of dimensions 1..3 up to order 3, and projection tables filled
// from projections made without tables (the run's own build is not part of this test).
struct RunTables {
  // The order matters. The transfers are published first because the L2HIERARCHIC bases in the
  // loop are built while they are needed, and the tables are made known to projections only at the
  // end, so that the ones filling them compute everything themselves.
  RunTables() {
    transfers.setUp(1, 3, {3, 3, 3, 3}, false);
    basisTransfer = &transfers;
    pre.setPreCompute({1, 1, 1}, std::vector<int>(7, 0), 1, 3, {3, 3, 3, 3}, false, 2, 0, 2, 0);
    // The tables are indexed by dimension, basis type and order. The first index runs to 3, so
    // entry 0 stays empty; types 0 to 2 have entries and CARTPOLY has none.
    pre.m_innerProductInverses.assign(4, std::vector<std::vector<ProjectionMatrix>>(3));
    pre.m_projectionMatrices.assign(4, std::vector<std::vector<ProjectionMatrix>>(3));
    for (int d = 1; d <= 3; ++d)
      for (int G = 0; G <= 2; ++G) {
        pre.m_innerProductInverses[d][G].resize(4);
        pre.m_projectionMatrices[d][G].resize(4);
        for (int k = 0; k <= 3; ++k) {
          RefSimplexCell cell{d, &pre};
          RefQuad quad(&cell, measure1);
          SimplexBasisSource source(d, k, G);
          RefProjection p(&source, &quad);
          EXPECT_FALSE(p.usePreCompute);
          p.computeProjectionMatrix(-1);
          ProjectionMatrix& P = pre.m_projectionMatrices[d][G][k];
          P.resize(p.quadPtVals2ProjectionCoefficientsMatrix.shape());
          P = p.quadPtVals2ProjectionCoefficientsMatrix;
          // No inverse is stored for L2HIERARCHIC, so a projection of that type has to compute its
          // own even when its projection matrix comes from the table.
          if (G != L2HIERARCHIC) {
            ProjectionMatrix& I = pre.m_innerProductInverses[d][G][k];
            I.resize(p.basisInnerProductsInverse.shape());
            I = p.basisInnerProductsInverse;
          }
        }
      }
    // These settings decide which entries projections may take: basis types marked 1, and orders 0
    // to 3.
    pre.m_projBasisTypes.assign(7, 1);
    pre.m_projOrderMin.assign(4, 0);
    pre.m_projOrderMax.assign(4, 3);
    setRunPreCompute(&pre);
  }
  ~RunTables() {
    // The body of a destructor runs before the members are destroyed, so both global pointers are
    // cleared while the objects they refer to still exist.
    setRunPreCompute(nullptr);
    basisTransfer = nullptr;
  }
  PhyBasisTransfers transfers;
  PhyPreCompute pre;
};

TEST(InnerProductProjectionTablesTest, TablesServeEveryPolynomialOfTheSpan) {
  RunTables run;
  std::mt19937 rng(11);
  for (int d = 1; d <= 3; ++d)
    for (int G = 0; G <= 2; ++G)
      for (int k = 0; k <= 3; ++k) {
        SCOPED_TRACE("d " + std::to_string(d) + " type " + std::to_string(G) + " order " +
                     std::to_string(k));
        RefSimplexCell cell{d, &run.pre};
        RefQuad quad(&cell, measure1);
        SimplexBasisSource source(d, k, G);
        RefProjection p(&source, &quad);
        ASSERT_TRUE(p.usePreCompute);
        p.computeBasisInnerProductsInverse();
        // Shared from the table, except for L2HIERARCHIC, whose inverse is computed.
        const bool shared =
            p.basisInnerProductsInverse.data() == run.pre.m_innerProductInverses[d][G][k].data();
        EXPECT_EQ(shared, G != L2HIERARCHIC);
        // An index of 1 means that the Gram matrix was formed, and -1 that it was never touched
        // because the inverse came from the table.
        EXPECT_EQ(p.flags.innerProductMatrixFlg.computeIndex, G == L2HIERARCHIC ? 1 : -1);
        p.computeProjectionMatrix(-1);
        ASSERT_EQ(p.quadPtVals2ProjectionCoefficientsMatrix.extent(0), source.dof);
        ASSERT_EQ(p.quadPtVals2ProjectionCoefficientsMatrix.extent(1), quad.numQuad);
        // The monomial cases keep the wider tolerance here, as the table entries were computed by
        // the same orthonormalization and carry the same loss of digits.
        expectRecoversThePolynomial(source, quad, p, rng, projectionTolerance(G, d, k));
        // The table path evaluates no basis at all.
        EXPECT_EQ(p.basisValsAtQuadPts.extent(0), G == L2HIERARCHIC ? quad.numQuad : 0);
      }
}

TEST(InnerProductProjectionTablesTest, OnlyCoveringEntriesQualify) {
  RunTables run;
  RefSimplexCell cell{2, &run.pre};
  RefQuad quad(&cell, measure1);
  {
    SimplexBasisSource cart(2, 2, CARTPOLY);
    // Whether the tables apply is settled when a projection is constructed, so a temporary is
    // enough to ask.
    EXPECT_FALSE(RefProjection(&cart, &quad).usePreCompute);
    SimplexBasisSource high(2, 4, MONOMIALHIER); // beyond the order range
    EXPECT_FALSE(RefProjection(&high, &quad).usePreCompute);
  }
  // An entry whose size differs from the basis's dof.
  run.pre.m_projectionMatrices[2][NATURALPOLY][2].resize(3, 4);
  SimplexBasisSource natural(2, 2, NATURALPOLY);
  EXPECT_FALSE(RefProjection(&natural, &quad).usePreCompute);
  // A type that projections may not take from the tables.
  run.pre.m_projBasisTypes[MONOMIALHIER] = 0;
  SimplexBasisSource monomial(2, 2, MONOMIALHIER);
  EXPECT_FALSE(RefProjection(&monomial, &quad).usePreCompute);
  // Another integration order than twice the basis order never takes the table.
  SimplexBasisSource l2(2, 2, L2HIERARCHIC);
  RefProjection p(&l2, &quad);
  ASSERT_TRUE(p.usePreCompute);
  // The order becomes 1 + 2 = 3 while the table entry was made for 4. The matrix has to be
  // computed on the new points, which shows in the basis values being filled.
  p.computeProjectionMatrix(1);
  EXPECT_EQ(quad.integrationOrder, 3);
  EXPECT_EQ(p.basisValsAtQuadPts.extent(0), quad.numQuad);
  // Without run tables nothing qualifies.
  setRunPreCompute(nullptr);
  EXPECT_FALSE(RefProjection(&l2, &quad).usePreCompute);
}

} // namespace

// ---- tensor-valued bases ----

namespace {

// Every function of a simplex basis times every unit tensor of one shape (components fastest):
// function k * numComponents + c is phi_k E_c.
struct TensorBasisSource {
  // For example, order 1 on the triangle with vectors of two components gives 3 * 2 = 6 functions.
  // Function 5 is k = 2, c = 1: the third scalar function in the second component and zero in the
  // first.
  TensorBasisSource(int dim, int order, int type, const vTensor<double>& shapeIn)
      : scalar(dim, order, type), shape(shapeIn), numComponents(shapeIn.numComponents()) {}
  int getDof() const { return scalar.dof * numComponents; }
  int getOrder() const { return scalar.order; }
  void computeValues(const SimplexCrd& point, blitz::Array<vTensor<double>, 1>& values) const {
    VECTOR phi;
    scalar.computeValues(point, phi);
    values.resize(getDof());
    for (int k = 0; k < scalar.dof; ++k)
      for (int c = 0; c < numComponents; ++c) {
        vTensor<double>& v = values(k * numComponents + c);
        // Assigning the shape first gives the entry its order and dimension; the number assigned
        // next clears the components, and then one is set. Without the clearing, the components of
        // shape would remain in the value.
        v = shape;
        v = 0.0;
        v[c] = phi(k);
      }
  }
  SimplexBasisSource scalar;
  vTensor<double> shape;
  int numComponents;
};

} // namespace

namespace qb {
// Admits the tables, so that only the value type keeps a tensor projection off them.
template <> struct ProjectionTableAccess<TensorBasisSource> {
  static bool admits(const TensorBasisSource&) { return true; }
  static int basisType(const TensorBasisSource& s) { return s.scalar.basisType; }
};
} // namespace qb

namespace {

typedef InnerProductProjection<vTensor<double>, TensorBasisSource, GaussQuad> TensorProjection;

vTensor<double> vectorShape(int n) {
  vTensor<double> t;
  t.setOrderDimType(1, n, tenFULL);
  return t;
}
vTensor<double> matrixShape(int n) {
  vTensor<double> t;
  t.setOrderDimType(2, n, tenFULL);
  return t;
}

// Sum of c_k phi_k, with phi the basis values at a point.
vTensor<double> combination(const blitz::Array<vTensor<double>, 1>& phi, const VECTOR& c) {
  // Takes the shape from the first function, so there must be at least one; its numbers are
  // cleared before summing.
  vTensor<double> f = phi(0);
  f = 0.0;
  for (int k = 0; k < c.extent(0); ++k)
    for (int m = 0; m < f.numComponents(); ++m) f[m] += c(k) * phi(k)[m];
  return f;
}

// The projection matrix takes the values of sum_k c_k phi_k back to c (contracting tensors).
template <class Quad, class Projection>
void expectRecoversTheTensorField(const TensorBasisSource& source, const Quad& quad,
                                  const Projection& projection, std::mt19937& rng, double tol) {
  // The same round trip as in the scalar case, except that an entry of the projection matrix is
  // itself a tensor. Its product with the field value contracts all components to one number, so
  // the coefficients stay scalars.
  std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
  const int dof = source.getDof();
  VECTOR c(dof), recovered(dof);
  for (int k = 0; k < dof; ++k) c(k) = coefficient(rng);
  recovered = 0.0;
  blitz::Array<vTensor<double>, 1> phi;
  for (int q = 0; q < quad.numQuad; ++q) {
    source.computeValues(quad.quadPts(q), phi);
    const vTensor<double> f = combination(phi, c);
    for (int i = 0; i < dof; ++i)
      recovered(i) += projection.quadPtVals2ProjectionCoefficientsMatrix(i, q) * f;
  }
  for (int i = 0; i < dof; ++i) EXPECT_NEAR(recovered(i), c(i), tol) << "coefficient " << i;
}

TEST(InnerProductProjectionTensorTest, ReproducesEveryTensorFieldOfTheSpan) {
  L2Transfers l2;
  std::mt19937 rng(5);
  for (int dim = 1; dim <= 3; ++dim)
    for (const vTensor<double>& shape : {vectorShape(dim), matrixShape(dim)})
      for (int type : {MONOMIALHIER, NATURALPOLY, L2HIERARCHIC, CARTPOLY})
        for (int order = 0; order <= 4; ++order) {
          // The monomial cases that lose digits in Gram-Schmidt test nothing more here.
          if (projectionTolerance(type, dim, order) > 1e-12) continue;
          SCOPED_TRACE("dim " + std::to_string(dim) + " tensor order " +
                       std::to_string(shape.getOrder()) + " type " + std::to_string(type) +
                       " order " + std::to_string(order));
          GaussSimplexCell cell;
          cell.dim = dim;
          GaussQuad quad(&cell, measure1);
          TensorBasisSource source(dim, order, type, shape);
          TensorProjection projection(&source, &quad);
          projection.computeProjectionMatrix(-1);
          ASSERT_EQ(quad.integrationOrder, 2 * order);
          ASSERT_EQ(projection.quadPtVals2ProjectionCoefficientsMatrix.extent(0),
                    source.getDof());
          // Unit tensors of different components are orthogonal: the Gram matrix is the scalar
          // one on each component.
          const int nc = source.numComponents;
          if (nc > 1 && source.scalar.dof > 1) {
            // Functions 0 and 1 share a scalar factor but fill different components, so each term
            // of their contraction has a zero factor and the sum is exactly zero, with no
            // tolerance needed. The pair nc and nc + 1 is the same case for the second scalar
            // function, hence the condition on its existence.
            EXPECT_EQ(projection.basisInnerProducts(0, 1), 0.0);
            EXPECT_EQ(projection.basisInnerProducts(nc, nc + 1), 0.0);
          }
          expectRecoversTheTensorField(source, quad, projection, rng, 1e-12);
        }
}

// n tensor fields of the span, each a fixed combination of the basis functions.
struct TensorFieldsOfTheSpan {
  // The source is only pointed to and must outlive the fields. The order is whatever the test
  // declares, not the true degree, which lets a test ask for a higher integration order.
  // Evaluation writes into the array without sizing it, so the caller has to provide room for all
  // the fields.
  const TensorBasisSource* source;
  std::vector<VECTOR> coefficients;
  int order;
  int getOrder() const { return order; }
  int getNumValues() const { return static_cast<int>(coefficients.size()); }
  void evaluateAtPoint(const SimplexCrd& point, blitz::Array<vTensor<double>, 1>& values) const {
    blitz::Array<vTensor<double>, 1> phi;
    source->computeValues(point, phi);
    for (int j = 0; j < getNumValues(); ++j) values(j) = combination(phi, coefficients[j]);
  }
};

TEST(InnerProductProjectionTensorTest, ProjectsATensorEvaluator) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
  for (int dim = 1; dim <= 3; ++dim) {
    SCOPED_TRACE("dim " + std::to_string(dim));
    GaussSimplexCell cell;
    cell.dim = dim;
    GaussQuad quad(&cell, measure1);
    TensorBasisSource source(dim, 2, NATURALPOLY, matrixShape(dim));
    TensorProjection projection(&source, &quad);
    TensorFieldsOfTheSpan fields{&source, std::vector<VECTOR>(3, VECTOR(source.getDof())), 4};
    for (VECTOR& c : fields.coefficients)
      for (int k = 0; k < c.extent(0); ++k) c(k) = coefficient(rng);
    ProjectionMatrix out;
    // The evaluator's order is capped at the basis order: integration order 2 + 2.
    TensorProjection::projectFieldEvaluator(projection, fields, out, true);
    EXPECT_EQ(quad.integrationOrder, 4);
    ASSERT_EQ(out.extent(0), source.getDof());
    ASSERT_EQ(out.extent(1), 3);
    for (int i = 0; i < source.getDof(); ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(out(i, j), fields.coefficients[j](i), 1e-12);
    // Uncapped, the integration order is the evaluator's plus the basis's.
    TensorProjection::projectFieldEvaluator(projection, fields, out, false);
    EXPECT_EQ(quad.integrationOrder, 6);
    for (int i = 0; i < source.getDof(); ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(out(i, j), fields.coefficients[j](i), 1e-12);
  }
}

// The loops for scalar and vector values give every entry the sum the tensors' own arithmetic
// gives it (products contracted by operator*, a projection entry started from its first term),
// bit for bit; values of another or of mixed shapes are left to the element-wise loops.
TEST(InnerProductProjectionTensorTest, FlatValueLoopsGiveTheTensorArithmeticsSums) {
  struct Case {
    int order, dim, dof, numQuad;
  };
  // Order 0 stands for scalars and order 1 for vectors of one to three components. The counts of
  // functions and points again mix odd and even.
  const Case cases[] = {{0, 1, 1, 1}, {0, 1, 4, 5}, {1, 1, 2, 3}, {1, 2, 3, 7}, {1, 3, 6, 4}};
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Case& k : cases) {
    SCOPED_TRACE("order " + std::to_string(k.order) + " dim " + std::to_string(k.dim) + ", " +
                 std::to_string(k.dof) + " functions, " + std::to_string(k.numQuad) + " points");
    const int dof = k.dof, numQuad = k.numQuad;
    projection_detail::TensorRows phi(numQuad);
    std::vector<double> weights(static_cast<std::size_t>(numQuad));
    for (int q = 0; q < numQuad; ++q) {
      weights[static_cast<std::size_t>(q)] = 0.5 + 0.5 * u(rng);
      phi(q).resize(dof);
      for (int i = 0; i < dof; ++i) {
        vTensor<double>& v = phi(q)(i);
        v.setOrderDimType(k.order, k.dim, tenFULL);
        for (int c = 0; c < v.numComponents(); ++c) v[c] = u(rng);
      }
    }
    ProjectionMatrix G;
    ASSERT_TRUE(projection_detail::tensorGramMatrix(phi, weights.data(), numQuad, dof, G));
    for (int i = 0; i < dof; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = 0.0;
        for (int q = 0; q < numQuad; ++q)
          sum += weights[static_cast<std::size_t>(q)] * (phi(q)(j) * phi(q)(i));
        EXPECT_EQ(G(i, j), sum) << i << " " << j;
        EXPECT_EQ(G(j, i), sum) << i << " " << j;
      }
    ProjectionMatrix inverse(dof, dof);
    for (int i = 0; i < dof; ++i)
      for (int j = 0; j < dof; ++j) inverse(i, j) = u(rng);
    blitz::Array<vTensor<double>, 2> P;
    ASSERT_TRUE(projection_detail::tensorProjectionMatrix(inverse, weights.data(), phi, numQuad,
                                                          dof, P));
    ASSERT_EQ(P.extent(0), dof);
    ASSERT_EQ(P.extent(1), numQuad);
    for (int i = 0; i < dof; ++i)
      for (int q = 0; q < numQuad; ++q) {
        vTensor<double> sum;
        for (int m = 0; m < dof; ++m)
          sum += (inverse(i, m) * weights[static_cast<std::size_t>(q)]) * phi(q)(m);
        ASSERT_TRUE(P(i, q).sameShape(sum));
        for (int c = 0; c < sum.numComponents(); ++c) EXPECT_EQ(P(i, q)[c], sum[c]);
      }
    // A second projection of another size rewrites the kept entries.
    blitz::Array<vTensor<double>, 2> Q = P;
    ASSERT_TRUE(projection_detail::tensorProjectionMatrix(inverse, weights.data(), phi, numQuad,
                                                          dof, Q));
    for (int i = 0; i < dof; ++i)
      for (int q = 0; q < numQuad; ++q)
        for (int c = 0; c < P(i, q).numComponents(); ++c) EXPECT_EQ(Q(i, q)[c], P(i, q)[c]);
    ProjectionMatrix out(dof, 2), expected(dof, 2);
    // Starting from 0.5 and not from zero shows that the products are added to what is already
    // there.
    out = 0.5;
    expected = 0.5;
    const int q = numQuad - 1;
    // Two columns are filled when there are two functions to supply values. With a single function
    // only one column is, and the loop below compares no more than that.
    ASSERT_TRUE(projection_detail::addTensorPointProducts(P, q, phi(0), dof, 2 <= dof ? 2 : 1,
                                                          out));
    for (int i = 0; i < dof; ++i)
      for (int j = 0; j < (2 <= dof ? 2 : 1); ++j) {
        expected(i, j) += P(i, q) * phi(0)(j);
        EXPECT_EQ(out(i, j), expected(i, j)) << i << " " << j;
      }
  }
  // Matrices, and a vector among scalars, are not theirs.
  projection_detail::TensorRows phi(2);
  const double weights[2] = {0.5, 0.5};
  ProjectionMatrix G;
  for (int q = 0; q < 2; ++q) {
    phi(q).resize(2);
    for (int i = 0; i < 2; ++i) {
      phi(q)(i).setOrderDimType(2, 2, tenFULL);
      phi(q)(i) = 1.0;
    }
  }
  EXPECT_FALSE(projection_detail::tensorGramMatrix(phi, weights, 2, 2, G));
  for (int q = 0; q < 2; ++q)
    for (int i = 0; i < 2; ++i) {
      phi(q)(i).setOrderType(0, tenFULL);
      phi(q)(i)() = 1.0;
    }
  // A vector of dimension 1 has one component, just like a scalar, so the refusal has to look at
  // the tensor order and not at the number of components. It is the last function at the last
  // point, so checking only the first values would miss it.
  phi(1)(1).setOrderDimType(1, 1, tenFULL);
  EXPECT_FALSE(projection_detail::tensorGramMatrix(phi, weights, 2, 2, G));
  // Both refusals leave the output untouched, so the element-wise loops can start from it as it
  // was.
  EXPECT_EQ(G.size(), 0);
}

TEST(InnerProductProjectionTensorTest, ValuesOfAnotherShapeStop) {
  GaussSimplexCell cell;
  cell.dim = 2;
  GaussQuad quad(&cell, measure1);
  TensorBasisSource source(2, 1, NATURALPOLY, vectorShape(2));
  TensorProjection projection(&source, &quad);
  TensorBasisSource other(2, 1, NATURALPOLY, matrixShape(2));
  // These fields are matrices while the basis values are vectors, so the two cannot be contracted;
  // the mismatch has to end in a stop, not in a number.
  TensorFieldsOfTheSpan fields{&other, {VECTOR(other.getDof())}, 1};
  fields.coefficients[0] = 1.0;
  ProjectionMatrix out;
  const auto stop = qbtest::fatalStopOf(
      [&] { TensorProjection::projectFieldEvaluator(projection, fields, out, false); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_NE(stop->message.find("not same shape"), std::string::npos) << stop->message;
}

TEST(InnerProductProjectionTensorTest, TensorValuesNeverTakeTheTables) {
  RunTables run;
  std::mt19937 rng(13);
  for (int d = 1; d <= 3; ++d)
    for (int k = 0; k <= 3; ++k) {
      SCOPED_TRACE("d " + std::to_string(d) + " order " + std::to_string(k));
      RefSimplexCell cell{d, &run.pre};
      RefQuad quad(&cell, measure1);
      TensorBasisSource source(d, k, NATURALPOLY, vectorShape(d));
      InnerProductProjection<vTensor<double>, TensorBasisSource, RefQuad> p(&source, &quad);
      // Type and orders are covered by the tables and the access specialization admits the source,
      // so the value type alone decides here. A table entry would hold scalar numbers, whereas
      // this projection needs tensors as entries.
      EXPECT_FALSE(p.usePreCompute);
      p.computeProjectionMatrix(-1);
      // The Gram matrix was formed by the projection itself, which confirms that no stored inverse
      // was used.
      EXPECT_EQ(p.flags.innerProductMatrixFlg.computeIndex, 1);
      ASSERT_EQ(p.quadPtVals2ProjectionCoefficientsMatrix.extent(1), quad.numQuad);
      expectRecoversTheTensorField(source, quad, p, rng, 1e-12);
    }
}

} // namespace
