// The element's initial values from its inflow data, on elements of the shared test physics: the
// L2 projection in interior and facet mode against polynomials and against L2-best fits computed
// here, the basis mass matrices against exact monomial integrals, and the cell collections.
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyelement.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A point's space coordinates; its time.
using SpaceFunction = std::function<double(const std::vector<double>& x, double t)>;

// Inflow values of one scalar function u and its time rate ut at the point's Cartesian
// coordinates, for every listed component of the row.
struct PolynomialInflow : PhyElementBase::InflowValueSource {
  PolynomialInflow(PhyElementBase& e, SpaceFunction uIn, SpaceFunction utIn = nullptr)
      : element(e), u(std::move(uIn)), ut(std::move(utIn)) {}

  void split(ptCoords& point, std::vector<double>& x, double& t) {
    point.update();
    x = point.XC.X;
    t = x.back();
    x.pop_back();
  }
  template <class Out, class Fill>
  void shapeLike(int r, Out& out, Fill fill) {
    const auto& rows = element.dBasisCorrespondingCompFlds[static_cast<std::size_t>(r)];
    out.resize(rows.size());
    for (std::size_t f = 0; f < rows.size(); ++f) {
      out[f].resize(rows[f].size());
      for (std::size_t g = 0; g < rows[f].size(); ++g) {
        out[f][g].resize(rows[f][g].size());
        for (auto& v : out[f][g]) fill(v);
      }
    }
  }
  void scalarValues(int r, ptCoords& point, int,
                    std::vector<std::vector<std::vector<double>>>& out) override {
    ++calls;
    std::vector<double> x;
    double t = 0.0;
    split(point, x, t);
    shapeLike(r, out, [&](double& v) { v = u(x, t); });
  }
  void tensorValues(int r, ptCoords& point, int,
                    std::vector<std::vector<std::vector<vTensor<double>>>>& out) override {
    ++calls;
    std::vector<double> x;
    double t = 0.0;
    split(point, x, t);
    const double T = element.geometryTimeLength();
    shapeLike(r, out, [&](vTensor<double>& v) {
      v.setOrderDimType(1, 2, tenFULL);
      v(0) = u(x, t);
      v(1) = ut ? T * ut(x, t) : 0.0;
    });
  }

  PhyElementBase& element;
  SpaceFunction u;
  SpaceFunction ut;
  int calls = 0;
};

// Element 0 of a one-triangle (1+1-D) or one-tetrahedron (2+1-D) complex with the scalar field T
// of order p, its interior integration cell and the integration cell of its inflow facet (on
// t = 0) registered in its handles.
// Puts a physics maker of the test type in place for the element's set-up (none: the scalar
// test physics stays).
struct MakerInPlace {
  explicit MakerInPlace(PhysicsMaker maker) {
    if (maker != nullptr) registerPhysicsMaker(qbtest::kScalarTestPhysicsType, maker);
  }
};

struct InflowElement {
  InflowElement(int spaceDim, int p, PhysicsMaker maker = nullptr)
      : InflowElement(spaceDim == 1 ? qbtest::PhysicsComplex::triangle()
                                    : qbtest::PhysicsComplex::tetrahedron(),
                      spaceDim, p, maker) {}
  InflowElement(qbtest::PhysicsComplex mesh, int spaceDim, int p, PhysicsMaker makerIn)
      : maker(makerIn), patch(spaceDim, std::move(mesh), p) {
    PhyElementBase& e = element();
    // The projection reads the per-basis field lists, which the run keeps on request.
    patch.run.config().perBasisFieldLists = true;
    EXPECT_TRUE(e.setMaxElementOrder());
    interior = patch.interiorCell(0);
    e.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    e.interiorCellsBase[0]->interiorIntCellsBase[0].posInIntCell = -1;
    inflow = patch.facetCell(0, inflowT);
    const int k = patch.facetOfKind(0, inflowT);
    PhyIntCellH& handle = e.facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0];
    handle.pintCPtr = inflow.get();
    handle.posInIntCell = 0;
    // As the patch set-up does: the points share their cell's geometry and facet forms.
    interior->setupCellGeomInterface();
    inflow->setupCellGeomInterface();
    component().pCoef = 0.0;
  }
  PhyElementBase& element() { return patch.element(0); }
  phyField& component() { return *element().dBasisCorrespondingCompFlds[0][0][0][0]; }

  // Coefficients c of the element's basis with sum c_j phi_j = g at the points of a rule of
  // order 8 of the interior cell (a least-squares solve: exact when g lies in the span).
  Eigen::VectorXd coefficientsOf(const SpaceFunction& g) {
    const PhyBasisElement& basis = element().dBasis[0];
    PhyAlphaBeta order;
    order.alphaB = {8};
    PhyAlphaBeta counts;
    std::vector<std::unique_ptr<ptCoords>> points;
    VECTOR weights;
    EXPECT_TRUE(interior->computeIntegrationPoints(order, points, weights, measure1, counts));
    const int n = static_cast<int>(points.size());
    Eigen::MatrixXd Phi(n, basis.dof);
    Eigen::VectorXd rhs(n);
    VECTOR phi;
    for (int k = 0; k < n; ++k) {
      ptCoords& point = *points[static_cast<std::size_t>(k)];
      basis.computeValuesAtCoords(point, phi);
      for (int j = 0; j < basis.dof; ++j) Phi(k, j) = phi(j);
      point.update();
      std::vector<double> x = point.XC.X;
      const double t = x.back();
      x.pop_back();
      rhs(k) = g(x, t);
    }
    return Phi.colPivHouseholderQr().solve(rhs);
  }

  void expectCoefficients(const Eigen::VectorXd& expected, double tolerance) {
    const VECTOR& c = component().pCoef;
    ASSERT_EQ(c.extent(0), expected.size());
    for (int j = 0; j < c.extent(0); ++j) EXPECT_NEAR(c(j), expected(j), tolerance) << j;
  }

  qbtest::ScopedScalarPhysics physics;
  MakerInPlace maker;
  qbtest::CellPatch patch;
  std::unique_ptr<PhyIntCellBASE> interior;
  std::unique_ptr<PhyIntCellBASE> inflow;
};

// The coefficient tolerance at order p: the Cartesian monomials of the projection basis lose
// about a digit in their Gram-Schmidt at order 3 (the element's own basis is better conditioned).
double toleranceAt(int p) { return p <= 2 ? 1e-12 : 2e-11; }

// A random polynomial of total degree at most p in the space coordinates.
SpaceFunction randomSpacePolynomial(int spaceDim, int p, std::mt19937& rng) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<std::pair<std::vector<int>, double>> terms;
  for (int a = 0; a <= p; ++a)
    for (int b = 0; b <= (spaceDim == 2 ? p - a : 0); ++b)
      terms.push_back({{a, b}, value(rng)});
  return [terms, spaceDim](const std::vector<double>& x, double) {
    double sum = 0.0;
    for (const auto& term : terms)
      sum += term.second * std::pow(x[0], term.first[0]) *
             (spaceDim == 2 ? std::pow(x[1], term.first[1]) : 1.0);
    return sum;
  };
}

// Inflow data that are polynomials of the element's space in space alone come back exactly in
// interior mode: the fit in space is exact and the element extends it unchanged in time.
TEST(ElementInitialProjection, InteriorModeReproducesSpacePolynomialsOfTheElementSpace) {
  std::mt19937 rng(5);
  for (int spaceDim = 1; spaceDim <= 2; ++spaceDim)
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(std::to_string(spaceDim) + "+1-D, order " + std::to_string(p));
      InflowElement e(spaceDim, p);
      const SpaceFunction u = randomSpacePolynomial(spaceDim, p, rng);
      PolynomialInflow source(e.element(), u);
      e.element().projectInitialValues(false, -1, 1, true, source);
      // One evaluation per point of the inflow fit, of order p (the field's) plus p.
      PhyQuadBasisData inflowPoints({e.inflow.get()}, abs_sdt);
      inflowPoints.setIntegrationOrder(2 * p);
      EXPECT_GT(inflowPoints.numQuad, 0);
      EXPECT_EQ(source.calls, inflowPoints.numQuad);
      e.expectCoefficients(e.coefficientsOf(u), toleranceAt(p));
    }
}

// Facet mode fits values and time rates: data linear in time, a(x) + t b(x) with a of order p
// and b of order p - 1, come back exactly.
TEST(ElementInitialProjection, FacetModeReproducesPolynomialsLinearInTime) {
  std::mt19937 rng(7);
  for (int spaceDim = 1; spaceDim <= 2; ++spaceDim)
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(std::to_string(spaceDim) + "+1-D, order " + std::to_string(p));
      InflowElement e(spaceDim, p);
      const SpaceFunction a = randomSpacePolynomial(spaceDim, p, rng);
      const SpaceFunction b = randomSpacePolynomial(spaceDim, p - 1, rng);
      const SpaceFunction u = [&](const std::vector<double>& x, double t) {
        return a(x, t) + t * b(x, t);
      };
      PolynomialInflow source(e.element(), u, b);
      e.element().projectInitialValues(true, -1, 1, true, source);
      EXPECT_GT(source.calls, 0);
      e.expectCoefficients(e.coefficientsOf(u), toleranceAt(p));
      // Without the rates the fit keeps only the values on t = 0.
      e.component().pCoef = 0.0;
      PolynomialInflow valuesOnly(e.element(), u);
      e.element().projectInitialValues(true, -1, 1, true, valuesOnly);
      e.expectCoefficients(e.coefficientsOf(a), toleranceAt(p));
    }
}

// Data outside the space: the result is the L2-best polynomial of order p on the inflow facet
// (x in [0, 1] at t = 0), solved here from the monomial Gram matrix, extended in time.
TEST(ElementInitialProjection, DataOutsideTheSpaceGiveTheL2BestFitOfTheInflowFacet) {
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE("order " + std::to_string(p));
    InflowElement e(1, p);
    const int m = p + 1;  // x^m lies outside
    Eigen::MatrixXd G(p + 1, p + 1);
    Eigen::VectorXd rhs(p + 1);
    for (int i = 0; i <= p; ++i) {
      for (int j = 0; j <= p; ++j) G(i, j) = 1.0 / (i + j + 1);
      rhs(i) = 1.0 / (i + m + 1);
    }
    const Eigen::VectorXd beta = G.ldlt().solve(rhs);
    const SpaceFunction best = [&](const std::vector<double>& x, double) {
      double sum = 0.0;
      for (int i = 0; i <= p; ++i) sum += beta(i) * std::pow(x[0], i);
      return sum;
    };
    PolynomialInflow source(e.element(), [m](const std::vector<double>& x, double) {
      return std::pow(x[0], m);
    });
    e.element().projectInitialValues(false, -1, 1, true, source);
    e.expectCoefficients(e.coefficientsOf(best), toleranceAt(p));
  }
}

// Projection basis order 0 (the patch's initial-guess mode 1) fits constants: with the field's
// order as integration order (order mode 1, as the start of the initial guess asks) the mean of
// the inflow data 3x^2 on [0, 1], 1; with the projection basis's own (order mode 2, order 0) the
// one-point rule's value at x = 1/2, 0.75.
TEST(ElementInitialProjection, OrderZeroSelectionFitsConstantsAtTheChosenIntegrationOrder) {
  const struct {
    int orderMode;
    double constant;
  } cases[] = {{1, 1.0}, {2, 0.75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orderMode);
    InflowElement e(1, 2);
    PolynomialInflow source(e.element(), [](const std::vector<double>& x, double) {
      return 3.0 * x[0] * x[0];
    });
    e.element().projectInitialValues(false, 0, c.orderMode, false, source);
    const double constant = c.constant;
    e.expectCoefficients(
        e.coefficientsOf([constant](const std::vector<double>&, double) { return constant; }),
        1e-12);
  }
}

// The projection adds to the coefficients it finds.
TEST(ElementInitialProjection, AddsToTheCoefficientsAndSkipsWhatHasNoBasesOrFieldLists) {
  InflowElement e(1, 1);
  const SpaceFunction u = [](const std::vector<double>& x, double) { return 2.0 - x[0]; };
  PolynomialInflow source(e.element(), u);
  e.element().projectInitialValues(false, -1, 0, false, source);
  e.element().projectInitialValues(false, -1, 0, false, source);
  e.expectCoefficients(2.0 * e.coefficientsOf(u), 1e-12);

  std::vector<PhyBasisElement> bases;
  bases.swap(e.element().dBasis);
  PolynomialInflow unused(e.element(), u);
  EXPECT_EQ(e.element().projectInitialValues(false, -1, 1, false, unused), 0);
  EXPECT_EQ(unused.calls, 0);
  bases.swap(e.element().dBasis);

  const VECTOR before = e.component().pCoef.copy();
  // Without inflow cells (an element above others of its patch) nothing is asked for and
  // nothing changes.
  const int k = e.patch.facetOfKind(0, inflowT);
  PhyIntCellH& handle =
      e.element().facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0];
  handle.pintCPtr = nullptr;
  e.element().projectInitialValues(true, -1, 1, false, unused);
  EXPECT_EQ(unused.calls, 0);
  handle.pintCPtr = e.inflow.get();

  // Without the per-basis field lists nothing is asked for and nothing changes.
  auto lists = e.element().dBasisCorrespondingCompFlds;
  e.element().dBasisCorrespondingCompFlds.clear();
  e.element().projectInitialValues(false, -1, 1, false, unused);
  EXPECT_EQ(unused.calls, 0);
  e.element().dBasisCorrespondingCompFlds = lists;
  for (int j = 0; j < before.extent(0); ++j) EXPECT_EQ(e.component().pCoef(j), before(j));
}

// ---- mass matrices ----

// The mass matrix of a monomial basis in natural coordinates over the unit triangle and the unit
// tetrahedron: integral of l^a over a simplex of measure V and dimension d is
// V d! prod(a_i!) / (|a| + d)!.
TEST(ElementBasisMassMatrices, EqualExactMonomialIntegralsAndAreKeptWhileTheSizeHolds) {
  auto factorial = [](int n) {
    double f = 1.0;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
  };
  for (int spaceDim = 1; spaceDim <= 2; ++spaceDim)
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(std::to_string(spaceDim) + "+1-D, order " + std::to_string(p));
      const int d = spaceDim + 1;
      const double measure = spaceDim == 1 ? 0.5 : 1.0 / 6.0;
      InflowElement e(spaceDim, p);
      PhyBasisElement& basis = e.element().dBasis[0];
      PhyAlphaBeta order;
      order.alphaB = {p};
      basis.set(d, order, MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
      blitz::Array<blitz::Array<int, 1>, 1> powers;
      ASSERT_TRUE(basis.BASE.getMonomialPowers(powers));
      e.element().computeBasisMassMatrices();
      ASSERT_EQ(e.element().basisMassMatrices.size(), 1u);
      const blitz::Array<double, 2>& M = e.element().basisMassMatrices[0];
      ASSERT_EQ(M.extent(0), basis.dof);
      ASSERT_EQ(M.extent(1), basis.dof);
      for (int k = 0; k < basis.dof; ++k)
        for (int l = 0; l < basis.dof; ++l) {
          double product = 1.0;
          int total = 0;
          for (int i = 0; i < powers(k).extent(0); ++i) {
            const int a = powers(k)(i) + powers(l)(i);
            product *= factorial(a);
            total += a;
          }
          // The order-2 rule of the tetrahedron has seven-digit coordinates.
          const double tolerance = spaceDim == 2 && p == 1 ? 1e-9 : 1e-13;
          EXPECT_NEAR(M(k, l), measure * factorial(d) * product / factorial(total + d), tolerance)
              << k << " " << l;
        }
      // Same size: kept as it is.
      e.element().basisMassMatrices[0](0, 0) = -7.0;
      e.element().computeBasisMassMatrices();
      EXPECT_EQ(e.element().basisMassMatrices[0](0, 0), -7.0);
    }
}

TEST(ElementBasisMassMatrices, ABasisWhoseFirstFunctionIsNotOneStops) {
  InflowElement e(1, 2);
  PhyAlphaBeta order;
  order.alphaB = {2};
  // The first function of the natural basis is l0^2.
  e.element().dBasis[0].set(2, order, NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  QB_EXPECT_FATAL(e.element().computeBasisMassMatrices(), "error\n");
}

// ---- integration-cell collections and orders ----

TEST(ElementIntCellCollections, InflowCellsByKindAndByTheTimeNormal) {
  InflowElement e(1, 1);
  PhyElementBase& element = e.element();
  std::vector<PhyIntCellBASE*> cells;
  element.collectInflowTFacetIntCells(cells);
  EXPECT_EQ(cells, std::vector<PhyIntCellBASE*>{e.inflow.get()});
  cells.clear();
  element.collectInflowFacetIntCells(cells);
  EXPECT_EQ(cells, std::vector<PhyIntCellBASE*>{e.inflow.get()});
  cells.assign(3, nullptr);
  element.collectInteriorIntCells(cells);
  EXPECT_EQ(cells, std::vector<PhyIntCellBASE*>{e.interior.get()});

  // An outflow cell is never taken; a boundary cell (x = 0, normal without time part) only when
  // its normal points back in time; one without its position stops.
  std::unique_ptr<PhyIntCellBASE> outflow = e.patch.facetCell(0, outflowT);
  std::unique_ptr<PhyIntCellBASE> boundary = e.patch.facetCell(0, boundaryT);
  const int ko = e.patch.facetOfKind(0, outflowT);
  const int kb = e.patch.facetOfKind(0, boundaryT);
  element.facetCellsBase[static_cast<std::size_t>(ko)]->facetIntCellsBase[0].pintCPtr =
      outflow.get();
  PhyIntCellH& boundaryHandle =
      element.facetCellsBase[static_cast<std::size_t>(kb)]->facetIntCellsBase[0];
  boundaryHandle.pintCPtr = boundary.get();
  boundaryHandle.posInIntCell = 0;
  cells.clear();
  boundary->setupCellGeomInterface();
  element.collectInflowFacetIntCells(cells);
  EXPECT_EQ(cells, std::vector<PhyIntCellBASE*>{e.inflow.get()});
  boundaryHandle.posInIntCell = -10;
  cells.clear();
  QB_EXPECT_FATAL(element.collectInflowFacetIntCells(cells), "posInIntCell == -10!\n");
}

TEST(ElementIntCellCollections, MaxFieldBasisOrderOfARow) {
  InflowElement e(1, 2);
  EXPECT_EQ(e.element().getMaxFieldBasisOrder(0), 2);
  EXPECT_EQ(e.element().getMaxFieldBasisOrder(1), -1);
  EXPECT_EQ(e.element().getMaxFieldBasisOrder(-1), -1);
}

TEST(ElementIntCellCollections, InteriorPointsAtTheCellDimension) {
  InflowElement e(1, 1);
  std::vector<std::vector<std::unique_ptr<ptCoords>>> points;
  std::vector<int> counts;
  const int total = e.element().getInteriorQuadPointsAtCellDim(points, counts, 0, measure1);
  // Order 2 on a triangle.
  PhyAlphaBeta order;
  order.alphaB = {2};
  PhyAlphaBeta numbers;
  std::vector<std::unique_ptr<ptCoords>> own;
  VECTOR weights;
  ASSERT_TRUE(e.interior->computeIntegrationPoints(order, own, weights, measure1, numbers));
  EXPECT_EQ(total, static_cast<int>(own.size()));
  EXPECT_EQ(counts, std::vector<int>{total});
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].size(), own.size());
  QB_EXPECT_FATAL(e.element().getInteriorQuadPointsAtCellDim(points, counts, 1, measure1),
                  "the element has no interior cell 1\n");
}

// ---- the single-point copy ----

// The copy needs exactly one inflow cell with exactly one point: the triangle's inflow edge has
// several, and without it there is none.
TEST(ElementSinglePointCopy, NeedsOneInflowCellWithOnePoint) {
  InflowElement e(1, 1);
  QB_EXPECT_FATAL(e.element().setInitialValuesAtSinglePoint(), "Invalid num quad points\n");
  const int k = e.patch.facetOfKind(0, inflowT);
  e.element().facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0].pintCPtr =
      nullptr;
  QB_EXPECT_FATAL(e.element().setInitialValuesAtSinglePoint(), "incorrect num inflow");
}

// ---- the start of the initial guess ----

TEST(ElementInitialGuessStart, WithoutDofsTrueAndWithoutTimeItStops) {
  InflowElement e(1, 1);
  const int dof = e.element().peDof.dof;
  e.element().peDof.dof = 0;
  EXPECT_TRUE(e.element().startInitialGuess());
  EXPECT_EQ(e.component().pCoef(0), 0.0);
  e.element().peDof.dof = dof;
  e.patch.run.config().coordMng.setUp(false, 2, 2);
  QB_EXPECT_FATAL(e.element().startInitialGuess(),
                  "Perhaps need to update the function as it assumes this is a spacetime "
                  "solution\n");
}


// ---- inflow data through the physics ----

// The inflow data the physics give: u = 1 + x + 2t with the rate 2, or 3x^2 without a rate. The
// single value of a one-dimensional element's inflow point is `single`.
struct PhysicsInflow {
  bool quadratic = false;
  double single = 0.0;
};
PhysicsInflow& physicsInflow() {
  static PhysicsInflow data;
  return data;
}

double inflowValue(double x, double t) {
  return physicsInflow().quadratic ? 3.0 * x * x : 1.0 + x + 2.0 * t;
}
double inflowRate() { return physicsInflow().quadratic ? 0.0 : 2.0; }

vTensor<double> scalarTensor(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

// The test physics with inflow data: like the base physics it puts the data from below the
// facet on side 1.
class InflowPhysics : public qbtest::ScalarTestPhysics {
public:
  bool Compute_Facet_inflowT_Nbr(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                 PhyFieldVals& fldVals, CellBasisValues&, int, int,
                                 intStage) override {
    crds.update();
    const double x = crds.XC.X.front();
    const double t = crds.XC.X.back();
    for (const PhyFldC& key : pfcs)
      fldVals.cVal.getFieldValue(key, 1) =
          scalarTensor(key.cT == DT ? inflowRate() : inflowValue(x, t));
    return true;
  }
  bool Compute_Facet_inflowT_Nbr_InitialGuess(ptCoords&, PhyFieldVals& fldVals,
                                              CellBasisValues&, int, int) override {
    fldVals.cVal.getFieldValue(PhyFldC(pf_T, Val), 1) = scalarTensor(physicsInflow().single);
    return true;
  }
};

std::unique_ptr<PhyPhysics> makeInflowPhysics(int subConfigIndex) {
  auto physics = std::make_unique<InflowPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The patch's initial-guess mode picks the projection: mode 1 fits constants (the mean 1 of 3x^2
// on the inflow facet), mode 2 with option 1 fits values and rates (1 + x + 2t comes back), any
// other pair fits the values in space (1 + x + 2t loses its rate and gives 1 + x; 3x^2 comes back
// exactly at order 2).
TEST(ElementInitialGuessStart, TheInitialGuessModeChoosesTheProjection) {
  const SpaceFunction quadratic = [](const std::vector<double>& x, double) {
    return 3.0 * x[0] * x[0];
  };
  const SpaceFunction linearInTime = [](const std::vector<double>& x, double t) {
    return 1.0 + x[0] + 2.0 * t;
  };
  const SpaceFunction linear = [](const std::vector<double>& x, double) { return 1.0 + x[0]; };
  const SpaceFunction one = [](const std::vector<double>&, double) { return 1.0; };
  const struct {
    int mode, option;
    bool quadratic;
    SpaceFunction expected;
  } cases[] = {
      {1, 0, true, one},          {1, 1, true, one},     {0, 0, true, quadratic},
      {2, 1, false, linearInTime}, {2, 0, false, linear}, {0, 1, false, linear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " option " + std::to_string(c.option));
    physicsInflow() = PhysicsInflow();
    physicsInflow().quadratic = c.quadratic;
    InflowElement e(1, 2, &makeInflowPhysics);
    e.patch.patch.runOptions.initialGuessMode = c.mode;
    e.patch.patch.runOptions.initialGuessOption = c.option;
    EXPECT_TRUE(e.element().startInitialGuess());
    e.expectCoefficients(e.coefficientsOf(c.expected), 1e-12);
  }
}

// ---- the single-point copy of a one-dimensional element ----

// A point of space moving in time (a segment in t at x = 0) copies its one inflow value: into the
// first coefficient, or half into each of the first two when its component basis is extruded.
TEST(ElementSinglePointCopy, OneDimensionalElementCopiesItsInflowValue) {
  for (bool extruded : {false, true}) {
    SCOPED_TRACE(extruded ? "extruded" : "not extruded");
    physicsInflow() = PhysicsInflow();
    physicsInflow().single = 3.5;
    InflowElement e(qbtest::PhysicsComplex::timeSegment(), 1, 2, &makeInflowPhysics);
    ASSERT_EQ(e.element().geomPropBase.cellDim, 1);
    phyField& component = e.component();
    ASSERT_GE(component.pCoef.extent(0), 3);
    if (extruded) {
      component.pBasis.bExt = true;
      component.pBasis.numExtrusions = 1;
    }
    component.pCoef = 7.0;
    // The start of the initial guess takes the copy for a one-dimensional element.
    EXPECT_TRUE(e.element().startInitialGuess());
    EXPECT_EQ(component.pCoef(0), extruded ? 1.75 : 3.5);
    EXPECT_EQ(component.pCoef(1), extruded ? 1.75 : 7.0);
    for (int j = 2; j < component.pCoef.extent(0); ++j) EXPECT_EQ(component.pCoef(j), 7.0) << j;
  }
}

// ---- kept projection records ----

// The records kept from the last call are rebuilt when the mode, the order choice or the cells
// change: each result equals that of a fresh element.
TEST(ElementInitialProjection, KeptRecordsFollowModeOrderAndCells) {
  InflowElement e(1, 2);
  const SpaceFunction u = [](const std::vector<double>& x, double) { return 3.0 * x[0] * x[0]; };
  PolynomialInflow source(e.element(), u);
  const SpaceFunction one = [](const std::vector<double>&, double) { return 1.0; };
  const SpaceFunction threeQuarters = [](const std::vector<double>&, double) { return 0.75; };
  auto project = [&](bool facet, int sel, int orderMode) {
    e.component().pCoef = 0.0;
    e.element().projectInitialValues(facet, sel, orderMode, false, source);
  };
  project(false, -1, 1);
  e.expectCoefficients(e.coefficientsOf(u), 1e-12);
  project(false, 0, 1);
  e.expectCoefficients(e.coefficientsOf(one), 1e-12);
  project(false, 0, 2);
  e.expectCoefficients(e.coefficientsOf(threeQuarters), 1e-12);
  project(false, 0, 1);
  e.expectCoefficients(e.coefficientsOf(one), 1e-12);
  project(true, -1, 1);
  e.expectCoefficients(e.coefficientsOf(u), 1e-12);

  // The inflow facet's cell replaced by the cell of the facet t = 1 - x: data x + t are x on the
  // inflow facet and 1 on that one, and the records follow the cell in place.
  const SpaceFunction xt = [](const std::vector<double>& x, double t) { return x[0] + t; };
  const SpaceFunction x = [](const std::vector<double>& y, double) { return y[0]; };
  PolynomialInflow mixed(e.element(), xt);
  const int k = e.patch.facetOfKind(0, inflowT);
  PhyIntCellH& handle =
      e.element().facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0];
  std::unique_ptr<PhyIntCellBASE> other = e.patch.facetCell(0, outflowT);
  other->cellT = PhyCellType(inflowT);
  other->setupCellGeomInterface();
  for (PhyIntCellBASE* cell : {other.get(), e.inflow.get(), other.get()}) {
    handle.pintCPtr = cell;
    e.component().pCoef = 0.0;
    e.element().projectInitialValues(false, -1, 1, false, mixed);
    e.expectCoefficients(e.coefficientsOf(cell == other.get() ? one : x), 1e-12);
  }
  handle.pintCPtr = e.inflow.get();
}

// Records released by an element (when it is destroyed, or on request) are built again by the
// next element of the thread: one of another dimension, order or mode, and a new element at the
// old one's address whose cells may sit at the old cells' addresses. Each result is the element's
// own, both from records another element left and from records it released itself.
TEST(ElementInitialProjection, ReleasedRecordsServeTheNextElementWithItsOwnResult) {
  const struct {
    int spaceDim;
    int p;
    bool facet;
  } cases[] = {{2, 3, false}, {2, 3, false}, {1, 1, true}, {2, 2, true},
               {2, 2, false}, {1, 3, false}, {2, 1, true}, {2, 3, false}};
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.spaceDim) + "+1-D, order " + std::to_string(c.p) +
                 (c.facet ? ", facet mode" : ", interior mode"));
    InflowElement e(c.spaceDim, c.p);
    const SpaceFunction a = randomSpacePolynomial(c.spaceDim, c.p, rng);
    const SpaceFunction b = randomSpacePolynomial(c.spaceDim, c.p - 1, rng);
    const SpaceFunction u = c.facet ? SpaceFunction([&](const std::vector<double>& x, double t) {
      return a(x, t) + t * b(x, t);
    })
                                    : a;
    PolynomialInflow source(e.element(), u, c.facet ? b : nullptr);
    const Eigen::VectorXd expected = e.coefficientsOf(u);
    // These data reach 2e-11 at order 3 also on records built from nothing.
    const double tolerance = c.p == 3 ? 1e-10 : toleranceAt(c.p);
    for (int round = 0; round < 2; ++round) {
      e.component().pCoef = 0.0;
      source.calls = 0;
      e.element().projectInitialValues(c.facet, -1, 1, true, source);
      EXPECT_GT(source.calls, 0) << "round " << round;
      e.expectCoefficients(expected, tolerance);
      e.element().releaseProjectionData();
    }
    // Kept for the destruction: the next element takes the records this one leaves.
    e.element().projectInitialValues(c.facet, -1, 1, true, source);
  }
}

// The first space coordinate of the point, with no allocation once the lists are sized.
struct QuietInflow : PhyElementBase::InflowValueSource {
  void scalarValues(int, ptCoords& point, int,
                    std::vector<std::vector<std::vector<double>>>& out) override {
    point.update();
    out.resize(1);
    out[0].resize(1);
    out[0][0].resize(1);
    out[0][0][0] = point.XC.X.front();
  }
  void tensorValues(int, ptCoords&, int,
                    std::vector<std::vector<std::vector<vTensor<double>>>>&) override {}
};

// A call on kept records allocates as often at order 3 as at order 1 (more inflow points): the
// points, basis values and matrices are not built again, and nothing is allocated per point.
TEST(ElementInitialProjection, KeptRecordsAllocateNothingPerPoint) {
  std::uint64_t allocations[2] = {0, 0};
  int points[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const int p = 1 + 2 * k;
    InflowElement e(2, p);
    QuietInflow source;
    e.element().projectInitialValues(false, -1, 1, true, source);
    e.element().projectInitialValues(false, -1, 1, true, source);
    const qbtest::AllocationWatch watch;
    e.element().projectInitialValues(false, -1, 1, true, source);
    allocations[k] = watch.count();
    PhyQuadBasisData inflowPoints({e.inflow.get()}, abs_sdt);
    inflowPoints.setIntegrationOrder(2 * p);
    points[k] = inflowPoints.numQuad;
    // Still the projection of x: the kept records give the right result.
    e.component().pCoef = 0.0;
    e.element().projectInitialValues(false, -1, 1, true, source);
    e.expectCoefficients(
        e.coefficientsOf([](const std::vector<double>& x, double) { return x[0]; }),
        toleranceAt(p));
  }
  EXPECT_LT(points[0], points[1]);
  EXPECT_EQ(allocations[0], allocations[1]);
  EXPECT_EQ(allocations[1], 0u);
}

// Cells deleted and made anew while the element stays: the element releases its records, and a
// new cell at the old cell's address (where the allocator hands the freed block back, as it does
// here) gets records of its own. The facet t = 1 - x, taken as the inflow cell, carries the data
// x + t as 1, the old cell (t = 0) as x.
TEST(ElementInitialProjection, ReleasedRecordsNeverServeANewCellAtAnOldAddress) {
  InflowElement e(1, 2);
  const SpaceFunction xt = [](const std::vector<double>& x, double t) { return x[0] + t; };
  const SpaceFunction one = [](const std::vector<double>&, double) { return 1.0; };
  const SpaceFunction x = [](const std::vector<double>& y, double) { return y[0]; };
  PolynomialInflow mixed(e.element(), xt);
  e.element().projectInitialValues(false, -1, 1, false, mixed);
  e.expectCoefficients(e.coefficientsOf(x), 1e-12);

  const int k = e.patch.facetOfKind(0, inflowT);
  PhyIntCellH& handle =
      e.element().facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0];
  const void* oldAddress = e.inflow.get();
  e.element().releaseProjectionData();
  handle.pintCPtr = nullptr;
  e.inflow.reset();
  // New cells until one takes the freed block (the others are set aside until the end).
  std::vector<std::unique_ptr<PhyIntCellBASE>> aside;
  for (int attempt = 0; attempt < 32; ++attempt) {
    aside.push_back(e.patch.facetCell(0, outflowT));
    if (aside.back().get() == oldAddress) break;
  }
  e.inflow = std::move(aside.back());
  aside.pop_back();
  e.inflow->cellT = PhyCellType(inflowT);
  e.inflow->setupCellGeomInterface();
  handle.pintCPtr = e.inflow.get();
  // An allocator that keeps freed blocks back (a sanitizer's) gives another address.
  SCOPED_TRACE(static_cast<const void*>(e.inflow.get()) == oldAddress
                   ? "the new cell has the old address"
                   : "the new cell has another address");
  e.component().pCoef = 0.0;
  e.element().projectInitialValues(false, -1, 1, false, mixed);
  e.expectCoefficients(e.coefficientsOf(one), 1e-12);
}

// The first call of an element whose records another element left builds its points in their
// storage: it allocates far less than a first call on a thread that has no records to give (a new
// thread), and, once the run's spare points are warm too, as often for every later element.
TEST(ElementInitialProjection, ReleasedRecordsKeepThePointStorage) {
  auto firstCall = [] {
    InflowElement e(2, 2);
    QuietInflow source;
    const qbtest::AllocationWatch watch;
    e.element().projectInitialValues(false, -1, 1, true, source);
    return watch.count();
  };
  std::uint64_t fresh = 0;
  std::thread([&] { fresh = firstCall(); }).join();
  firstCall();
  firstCall();
  const std::uint64_t second = firstCall();
  const std::uint64_t third = firstCall();
  EXPECT_LT(second, fresh / 2);
  EXPECT_EQ(second, third);
}

}  // namespace
