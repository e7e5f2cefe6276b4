// The quadrature over integration cells of the element's projections, the decision whether the
// run's tables may serve a projection, the mode bases of the post-processing, the transfer of a
// Cartesian basis to an element basis and the tensor matrix product.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyelement.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The two triangles of the unit square in (x, t), one element each, with their interior
// integration cells.
struct TwoCells {
  TwoCells() {
    for (int e = 0; e < 2; ++e) {
      cells.push_back(patch.interiorCell(e));
      patch.element(e).interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = cells.back().get();
    }
  }
  // The points and weights of cell e at order, as the cell gives them.
  int ownPoints(int e, int order, std::vector<std::unique_ptr<ptCoords>>& points,
                VECTOR& weights) {
    PhyAlphaBeta o;
    o.alphaB = {order};
    PhyAlphaBeta counts;
    EXPECT_TRUE(cells[static_cast<std::size_t>(e)]->computeIntegrationPoints(o, points, weights,
                                                                             measure1, counts));
    return static_cast<int>(points.size());
  }
  qbtest::ScopedScalarPhysics physics;
  qbtest::CellPatch patch{1, qbtest::PhysicsComplex::twoTriangles(), 1};
  std::vector<std::unique_ptr<PhyIntCellBASE>> cells;
};

std::vector<double> cartesianOf(ptCoords& point) {
  point.update();
  return point.XC.X;
}

TEST(PhyQuadBasisDataCells, TableDimensionOfTheCellList) {
  TwoCells two;
  PhyIntCellBASE* a = two.cells[0].get();
  PhyIntCellBASE* b = two.cells[1].get();
  const struct {
    const char* name;
    std::vector<PhyIntCellBASE*> cells;
    intTypeT type;
    int dim;
  } cases[] = {
      {"one triangle, reference measure", {a}, measure1, 2},
      {"one triangle, physical measure", {a}, Omega, -2},
      {"two triangles", {a, b}, measure1, -2},
      {"none", {}, measure1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PhyQuadBasisData q(c.cells, c.type);
    EXPECT_EQ(q.precomputeCellDim, c.dim);
    EXPECT_EQ(q.numIntCells, static_cast<int>(c.cells.size()));
    EXPECT_EQ(q.intCellList, c.cells);
    EXPECT_EQ(q.integrationOrder, -1);
    EXPECT_EQ(q.numQuad, 0);
  }
  EXPECT_EQ(qbtest::stopMessageOf([] { PhyQuadBasisData q({nullptr}, measure1); }),
            "a quadrature over integration cells was given a null cell\n");
}

// Points of several cells come cell after cell with their cells' positions and weights; the
// points of one order are kept until another order (or a reset) asks for new ones.
TEST(PhyQuadBasisDataCells, PointsCellAfterCellRebuiltOnlyForANewOrder) {
  TwoCells two;
  std::vector<std::unique_ptr<ptCoords>> own[2];
  VECTOR weights[2];
  const int n0 = two.ownPoints(0, 3, own[0], weights[0]);
  const int n1 = two.ownPoints(1, 3, own[1], weights[1]);
  ASSERT_GT(n0, 1);

  PhyQuadBasisData one({two.cells[0].get()}, measure1);
  one.setIntegrationOrder(3);
  EXPECT_EQ(one.numQuad, n0);
  EXPECT_EQ(one.quadPointCell, std::vector<int>(static_cast<std::size_t>(n0), 0));

  PhyQuadBasisData both({two.cells[0].get(), two.cells[1].get()}, measure1);
  both.setIntegrationOrder(3);
  ASSERT_EQ(both.numQuad, n0 + n1);
  ASSERT_EQ(both.numQuadPts(), n0 + n1);
  std::vector<int> expectedCells(static_cast<std::size_t>(n0), 0);
  expectedCells.resize(static_cast<std::size_t>(n0 + n1), 1);
  EXPECT_EQ(both.quadPointCell, expectedCells);
  for (int k = 0; k < n0 + n1; ++k) {
    const int e = k < n0 ? 0 : 1;
    const int i = k < n0 ? k : k - n0;
    EXPECT_EQ(both.quadWeights(k), weights[e](i)) << k;
    EXPECT_EQ(cartesianOf(both.quadPts(k)), cartesianOf(*own[e][static_cast<std::size_t>(i)]))
        << k;
    EXPECT_EQ(one.quadPtCellIndex(k < n0 ? k : 0), 0);
  }

  const ptCoords* first = &both.quadPts(0);
  both.setIntegrationOrder(3);
  EXPECT_EQ(&both.quadPts(0), first);
  EXPECT_EQ(both.numQuad, n0 + n1);
  both.setIntegrationOrder(1);
  EXPECT_EQ(both.integrationOrder, 1);
  EXPECT_LT(both.numQuad, n0 + n1);
  EXPECT_EQ(both.numQuadPts(), both.numQuad);
  EXPECT_EQ(static_cast<int>(both.quadPointCell.size()), both.numQuad);
  both.resetIntegrationOrder();
  EXPECT_EQ(both.integrationOrder, -1);
  EXPECT_EQ(both.numQuad, 0);
  EXPECT_EQ(both.numQuadPts(), 0);
  both.setIntegrationOrder(3);
  EXPECT_EQ(both.numQuad, n0 + n1);
}

// A record given other cells is the record the constructor makes for them (its order forgotten,
// no points until an order is set) and then gives those cells' points, weights and positions,
// whatever cells and order it had before: its point objects are set up anew.
TEST(PhyQuadBasisDataCells, NewCellsGiveTheirOwnPointsInTheKeptObjects) {
  TwoCells two;
  PhyIntCellBASE* a = two.cells[0].get();
  PhyIntCellBASE* b = two.cells[1].get();
  const struct {
    std::vector<PhyIntCellBASE*> cells;
    intTypeT type;
    int order;
    int dim;
  } steps[] = {{{a, b}, measure1, 3, -2}, {{b}, measure1, 3, 2}, {{a}, Omega, 1, -2},
               {{b, a}, measure1, 2, -2}, {{a}, measure1, 3, 2}, {{b}, measure1, 3, 2}};
  PhyQuadBasisData q({a}, measure1);
  q.setIntegrationOrder(2);
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.cells.size()) + " cells, order " +
                 std::to_string(step.order));
    q.setIntCells(step.cells, step.type);
    EXPECT_EQ(q.intCellList, step.cells);
    EXPECT_EQ(q.numIntCells, static_cast<int>(step.cells.size()));
    EXPECT_EQ(q.precomputeCellDim, step.dim);
    EXPECT_EQ(q.integrationOrder, -1);
    EXPECT_EQ(q.numQuadPts(), 0);
    q.setIntegrationOrder(step.order);
    int k = 0;
    for (std::size_t c = 0; c < step.cells.size(); ++c) {
      PhyAlphaBeta order;
      order.alphaB = {step.order};
      PhyAlphaBeta counts;
      std::vector<std::unique_ptr<ptCoords>> own;
      VECTOR weights;
      ASSERT_TRUE(step.cells[c]->computeIntegrationPoints(order, own, weights, step.type, counts));
      for (std::size_t i = 0; i < own.size(); ++i, ++k) {
        ASSERT_LT(k, q.numQuad);
        EXPECT_EQ(q.quadPtCellIndex(k), static_cast<int>(c)) << k;
        EXPECT_EQ(q.quadWeights(k), weights(static_cast<int>(i))) << k;
        EXPECT_EQ(cartesianOf(q.quadPts(k)), cartesianOf(*own[i])) << k;
      }
    }
    EXPECT_EQ(q.numQuad, k);
    EXPECT_EQ(q.numQuadPts(), k);
  }
}

// The dump lists the quadrature after the matrices: one line per point.
TEST(PhyQuadBasisDataCells, ProjectionDumpEndsWithTheQuadrature) {
  TwoCells two;
  PhyQuadBasisData q({two.cells[0].get()}, measure1);
  PhyBasisElement& basis = two.patch.element(0).dBasis[0];
  ElementBasisProjection P(&basis, &q);
  P.computeProjectionMatrix(-1);
  std::ostringstream out;
  out << P;
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("flags\n", 0), 0u);
  const std::string head = "basisOrder\t1\nbasisDof\t3\nbasisValsAtQuadPts\t";
  EXPECT_NE(text.find(head), std::string::npos);
  const std::size_t quad = text.find("intCells\nnumIntCells\t1\nintType\tmeasure1\n"
                                     "integrationOrder\t2\nnumQuad\t" +
                                     std::to_string(q.numQuad) + "\n");
  ASSERT_NE(quad, std::string::npos);
  EXPECT_LT(text.find("quadPtVals2ProjectionCoefficientsMatrix\n"), quad);
  int lines = 0;
  for (std::size_t at = text.find("\t\t i\t", quad); at != std::string::npos;
       at = text.find("\t\t i\t", at + 1))
    ++lines;
  EXPECT_EQ(lines, q.numQuad);
  EXPECT_NE(text.find("\t\t i\t0/" + std::to_string(q.numQuad) + "\tw\t"), std::string::npos);
}

// ---- whether the run's tables may serve a projection ----

// Projection tables of the triangle for the three simplex basis types up to order 2 (their
// entries do not matter here, only that they exist with the right row count).
struct TriangleTables {
  TriangleTables() {
    pre.m_projectionMatrices.assign(3, std::vector<std::vector<ProjectionMatrix>>(3));
    for (int G = 0; G <= 2; ++G) {
      pre.m_projectionMatrices[2][G].resize(3);
      for (int k = 0; k <= 2; ++k)
        pre.m_projectionMatrices[2][G][k].resize((k + 1) * (k + 2) / 2, 1);
    }
    pre.m_projBasisTypes.assign(7, 1);
    pre.m_projOrderMin.assign(3, 1);
    pre.m_projOrderMax.assign(3, 2);
    setRunPreCompute(&pre);
  }
  ~TriangleTables() { setRunPreCompute(nullptr); }
  PhyPreCompute pre;
};

TEST(InnerProductProjectionSetBasis, TablesOnlyForNaturalSimplexBasesOfOneReferenceCell) {
  TwoCells two;
  TriangleTables tables;
  PhyQuadBasisData single({two.cells[0].get()}, measure1);
  PhyQuadBasisData physical({two.cells[0].get()}, Omega);
  PhyQuadBasisData pair({two.cells[0].get(), two.cells[1].get()}, measure1);
  const struct {
    const char* name;
    BasisType type;
    BasisMode mode;
    int order;
    PhyQuadBasisData* quad;
    bool tables;
  } cases[] = {
      {"natural polynomials", NATURALPOLY, naturalM, 1, &single, true},
      {"monomials of order 2", MONOMIALHIER, naturalM, 2, &single, true},
      {"hierarchical", L2HIERARCHIC, naturalM, 2, &single, true},
      {"Cartesian polynomials", CARTPOLY, naturalM, 1, &single, false},
      {"Cartesian coordinates", NATURALPOLY, cartM, 1, &single, false},
      {"order below the range", NATURALPOLY, naturalM, 0, &single, false},
      {"order above the range", NATURALPOLY, naturalM, 3, &single, false},
      {"physical measure", NATURALPOLY, naturalM, 1, &physical, false},
      {"two cells", NATURALPOLY, naturalM, 1, &pair, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhyBasisElement basis;
    PhyAlphaBeta order;
    order.alphaB = {c.order};
    basis.set(2, order, c.type, c.mode, MONOMIALHIER, naturalM, 0, 1, 0);
    ElementBasisProjection P;
    EXPECT_TRUE(P.usePreCompute);
    P.setBasis(&basis, c.quad);
    EXPECT_EQ(P.usePreCompute, c.tables);
    EXPECT_EQ(P.basisDof, basis.dof);
    EXPECT_EQ(P.basisOrder, c.order);
    if (c.tables) {
      EXPECT_EQ(P.preComputeBasisType, c.type);
    }
    // A projection that lost the tables keeps them lost.
    if (!c.tables) {
      P.setBasis(&basis, &single);
      EXPECT_FALSE(P.usePreCompute);
    }
  }
  // A mode basis in natural coordinates may use them; in Cartesian ones not; the Cartesian
  // space-time basis never.
  PhyModeBasis natural(2, NATURALPOLY, 2, naturalM);
  ModeBasisProjection M(&natural, &single);
  EXPECT_TRUE(M.usePreCompute);
  PhyModeBasis cartesian(2, NATURALPOLY, 2, cartM);
  ModeBasisProjection N(&cartesian, &single);
  EXPECT_FALSE(N.usePreCompute);
  PhyCartSpaceTimeBasis spaceTime(&two.patch.element(0), 1, false);
  SpaceTimeBasisProjection S(&spaceTime, &single);
  EXPECT_FALSE(S.usePreCompute);
}

// ---- mode bases ----

TEST(PhyModeBasisValues, CartesianAndQuadratureCoordinatesAndTheirStops) {
  TwoCells two;
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights;
  two.ownPoints(0, 2, points, weights);
  ptCoords& point = *points[1];
  const std::vector<double> X = cartesianOf(point);
  VECTOR values;
  PhyModeBasis cartesian(2, CARTPOLY, 2, cartM);
  cartesian.computeValues(point, values);
  const double x = X[0], t = X[1];
  const double expected[6] = {1, x, t, x * x, x * t, t * t};
  ASSERT_EQ(values.extent(0), 6);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(values(k), expected[k], 1e-15) << k;

  // Natural coordinates without a geometry: the point's own quadrature coordinates.
  PhyModeBasis natural(2, MONOMIALHIER, 1, naturalM);
  natural.computeValues(point, values);
  ASSERT_EQ(values.extent(0), 3);
  const std::vector<double>& alpha = point.quadC.Alpha.alphaB;
  EXPECT_NEAR(values(0), 1.0, 1e-15);
  EXPECT_NEAR(values(1) + values(2), alpha[0] + alpha[1], 1e-15);

  ptCoords bare;
  QB_EXPECT_FATAL(natural.computeValues(bare, values), "(crds.quadC.isSet() == false)!\n");
  PhyModeBasis layered(2, MONOMIALHIER, 1, layerM);
  QB_EXPECT_FATAL(layered.computeValues(point, values), "invalid basisMode\n");
}

// ---- transfers ----

// Functions of the Cartesian basis lie in the element space: the transfer reproduces each of them
// at the points of the element; the cap keeps the integration order at twice the element's.
TEST(ProjectBasisElement, ReproducesTheCartesianFunctionsAndCapsTheOrder) {
  TwoCells two;
  PhyElementBase& element = two.patch.element(0);
  PhyQuadBasisData q({two.cells[0].get()}, measure1);
  PhyBasisElement& basis = element.dBasis[0];
  PhyAlphaBeta order;
  order.alphaB = {2};
  basis.set(2, order, NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  PhyCartSpaceTimeBasis E(&element, 1, true);  // 1, x and tau
  ASSERT_EQ(E.getDof(), 3);
  ElementBasisProjection P(&basis, &q);
  blitz::Array<double, 2> B;
  projectBasisElement(P, E, B, true);
  EXPECT_EQ(q.integrationOrder, 1 + 2);
  ASSERT_EQ(B.extent(0), basis.dof);
  ASSERT_EQ(B.extent(1), 3);
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights;
  two.ownPoints(0, 4, points, weights);
  VECTOR phi, e;
  for (auto& point : points) {
    basis.computeValuesAtCoords(*point, phi);
    E.computeValues(*point, e);
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int j = 0; j < basis.dof; ++j) sum += B(j, k) * phi(j);
      EXPECT_NEAR(sum, e(k), 1e-12) << k;
    }
  }
  PhyCartSpaceTimeBasis cubic(&element, 3, false);
  projectBasisElement(P, cubic, B, true);
  EXPECT_EQ(q.integrationOrder, 2 + 2);
  projectBasisElement(P, cubic, B, false);
  EXPECT_EQ(q.integrationOrder, 3 + 2);
}

vTensor<double> pair(double a, double b) {
  vTensor<double> v;
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = a;
  v(1) = b;
  return v;
}

TEST(MultiplyTensorMatrix, SumsOverNonEmptyEntriesAndZeroesWhatItHolds) {
  blitz::Array<double, 2> A(2, 2);
  A = 1.0, 2.0,   //
      -1.0, 3.0;
  blitz::Array<vTensor<double>, 2> B(2, 3);
  B(0, 0) = pair(1, 2);
  B(1, 0) = pair(10, 20);
  B(1, 1) = pair(5, -5);  // B(0, 1) empty
  // Column 2 is empty throughout.
  blitz::Array<vTensor<double>, 2> C(2, 3);
  C(0, 2) = pair(7, 7);  // held: zeroed
  multiplyTensorMatrix(A, B, C);
  ASSERT_EQ(C.extent(0), 2);
  ASSERT_EQ(C.extent(1), 3);
  const double expected[2][2][2] = {{{21, 42}, {10, -10}}, {{29, 58}, {15, -15}}};
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(C(i, c)(k), expected[i][c][k]) << i << c << k;
  EXPECT_EQ(C(0, 2)(0), 0.0);
  EXPECT_EQ(C(0, 2)(1), 0.0);
  EXPECT_TRUE(C(1, 2).isEmpty());

  // Given sizes take the leading block only, and a second product starts from zero.
  multiplyTensorMatrix(A, B, C, 1, 1, 1);
  ASSERT_EQ(C.extent(0), 1);
  ASSERT_EQ(C.extent(1), 1);
  EXPECT_EQ(C(0, 0)(0), 1.0);
  EXPECT_EQ(C(0, 0)(1), 2.0);
  QB_EXPECT_FATAL(multiplyTensorMatrix(A, B, C, 3, 2, 1),
                  "a tensor matrix product was given sizes beyond its operands\n");
}

}  // namespace
