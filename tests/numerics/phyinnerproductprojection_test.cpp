#include "numerics/phyinnerproductprojection.h"

#include <cmath>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "numerics/phybasistransfers.h"
#include "numerics/phygauss.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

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
  int calls = 0;
  bool getIntegrationPoints(const std::vector<int>& orders, blitz::Array<SimplexCrd, 1>& points,
                            VECTOR& weights, intTypeT, std::vector<int>& counts, void*) {
    ++calls;
    blitz::Array<VECTOR, 1> pts;
    const int n = getQuadPts(dim, orders[0], pts, weights);
    points.resize(n);
    for (int q = 0; q < n; ++q) {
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
  const bool monomial = type == MONOMIALHIER || type == CARTPOLY;
  const bool illConditioned = monomial && (order == 4 || (order == 3 && dim >= 2));
  return illConditioned ? 1e-9 : 1e-12;
}
typedef InnerProductProjection<double, SimplexBasisSource, GaussQuad> SimplexProjection;

// Projects sum_k c_k phi_k for random c through the projection matrix and expects c back.
template <class Quad, class Projection>
void expectRecoversThePolynomial(const SimplexBasisSource& source, const Quad& quad,
                                 const Projection& projection, std::mt19937& rng, double tol) {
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
        projection.computeProjectionMatrix(-1);
        ASSERT_EQ(quad.integrationOrder, 2 * order);
        expectRecoversThePolynomial(source, quad, projection, rng,
                                    projectionTolerance(type, dim, order));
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
  EXPECT_EQ(projection.flags.projectionMatrixFlg.computeIndex, 6);
  const int calls = cell.calls;
  projection.computeProjectionMatrix(-1);
  EXPECT_EQ(cell.calls, calls); // nothing recomputed
  const double inverse00 = projection.basisInnerProductsInverse(0, 0);
  projection.computeProjectionMatrix(2);
  EXPECT_EQ(quad.integrationOrder, 5);
  EXPECT_EQ(projection.flags.projectionMatrixFlg.computeIndex, 5);
  EXPECT_EQ(projection.quadPtVals2ProjectionCoefficientsMatrix.extent(1), quad.numQuad);
  EXPECT_EQ(projection.flags.innerProductQuadPtsFlg.computeIndex, 5);
  EXPECT_EQ(projection.basisInnerProductsInverse(0, 0), inverse00);
}

TEST(InnerProductProjectionTest, ConstantOnOnePoint) {
  GaussSimplexCell cell;
  cell.dim = 1;
  GaussQuad quad(&cell, measure1);
  SimplexBasisSource source(1, 0, MONOMIALHIER);
  SimplexProjection projection(&source, &quad);
  projection.computeProjectionMatrix(-1);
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
  const int n = getNumQuadPts(2, 2);
  ASSERT_EQ(two.numQuad, 2 * n);
  EXPECT_EQ(two.quadPtCellIndex(n - 1), 0);
  EXPECT_EQ(two.quadPtCellIndex(n), 1);
  EXPECT_EQ(two.quadPts(n).quadPtNum, 0);
}

// Two equal functions: the basis is dependent.
struct RepeatedSource {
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
  const auto stop = qbtest::fatalStopOf([&] { projection.computeBasisInnerProductsInverse(); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message,
            "cannot compute InnerProduct Inverse, basis components are not independent!\n");
  const std::string text = qbtest::readFileOrEmpty("dbProjection.txt");
  EXPECT_EQ(text.rfind("flags\nnumOrthonormalization\t1\n", 0), 0u) << text;
  EXPECT_NE(text.find("basisDof\t2\n"), std::string::npos);
  EXPECT_NE(text.find("basisInnerProducts\t2 x 2\n[ 1 1 1 1 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("intCells\nnumIntCells\t1\nintType\tmeasure1\n"), std::string::npos);
  QB_EXPECT_FATAL(projection.computeBasisInnerProductsInverse(),
                  "cannot compute InnerProduct Inverse, basis components are not independent!\n");
}

// A cell that gives no points.
struct EmptyCell {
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
  ProjectionMatrix P(projection.quadPtVals2ProjectionCoefficientsMatrix.shape());
  P = projection.quadPtVals2ProjectionCoefficientsMatrix;
  projectQuadPtValues(fields, quad, P, out, 5);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].state, 2);
  EXPECT_EQ(out[0].lims(0), 0);
  EXPECT_EQ(out[0].lims(1), 3);
  ASSERT_EQ(out[0].numComponents(), 1);
  ASSERT_EQ(out[1].numComponents(), 2);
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
  integrateQuadPtValues(fields, quad, out, 2, 5);
  ASSERT_EQ(out.size(), 2u);
  // Means of x and y over the triangle are 1/3.
  EXPECT_NEAR(out[0](), 1 + 2.0 / 3 - 1.0 / 3, 1e-14);
  EXPECT_NEAR(out[1](0), 1.0 / 3, 1e-14);
  EXPECT_NEAR(out[1](1), 1.0, 1e-14);
  EXPECT_EQ(fields.calls, quad.numQuad);
  EmptyCell empty;
  PhyIntCellQuad<EmptyCell> none(&empty, measure1);
  QB_EXPECT_FATAL(integrateQuadPtValues(fields, none, out, 2, 5), "0 number of quads!\n");
}

} // namespace

namespace {

TEST(SimplexCrdTest, AssignmentCopiesTheCoordinatesAndKeepsTheCell) {
  const int cellA = 0, cellB = 0;
  SimplexCrd source;
  source.crd.resize(2);
  source.crd = 0.25, 0.5;
  source.intOrder = 4;
  source.quadPtNum = 7;
  source.cell = &cellA;
  SimplexCrd target;
  target.cell = &cellB;
  target = source;
  EXPECT_EQ(target.cell, &cellB);
  EXPECT_EQ(target.intOrder, 4);
  EXPECT_EQ(target.quadPtNum, 7);
  ASSERT_EQ(target.crd.extent(0), 2);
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
  RunTables() {
    transfers.setUp(1, 3, {3, 3, 3, 3}, false);
    basisTransfer = &transfers;
    pre.setPreCompute({1, 1, 1}, std::vector<int>(7, 0), 1, 3, {3, 3, 3, 3}, false, 2, 0, 2, 0);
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
          if (G != L2HIERARCHIC) {
            ProjectionMatrix& I = pre.m_innerProductInverses[d][G][k];
            I.resize(p.basisInnerProductsInverse.shape());
            I = p.basisInnerProductsInverse;
          }
        }
      }
    pre.m_projBasisTypes.assign(7, 1);
    pre.m_projOrderMin.assign(4, 0);
    pre.m_projOrderMax.assign(4, 3);
    setRunPreCompute(&pre);
  }
  ~RunTables() {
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
        EXPECT_EQ(p.flags.innerProductMatrixFlg.computeIndex, G == L2HIERARCHIC ? 1 : -1);
        p.computeProjectionMatrix(-1);
        ASSERT_EQ(p.quadPtVals2ProjectionCoefficientsMatrix.extent(0), source.dof);
        ASSERT_EQ(p.quadPtVals2ProjectionCoefficientsMatrix.extent(1), quad.numQuad);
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
  p.computeProjectionMatrix(1);
  EXPECT_EQ(quad.integrationOrder, 3);
  EXPECT_EQ(p.basisValsAtQuadPts.extent(0), quad.numQuad);
  // Without run tables nothing qualifies.
  setRunPreCompute(nullptr);
  EXPECT_FALSE(RefProjection(&l2, &quad).usePreCompute);
}

} // namespace
