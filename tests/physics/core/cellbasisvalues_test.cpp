// Basis values kept at a point: values and first and second spacetime derivatives of an element's
// basis against the closed forms of its functions through the cell's affine map, the laziness of
// each request, reuse, the shared symmetric entries, reset, sizing and the stops.
#include "numerics/cellbasisvalues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/coordmanager.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::ElementRun;
using qbtest::PhysicsComplex;

namespace {

// ---- independent truth: barycentric coordinates of a simplex and products of their powers ----

// lambda_j(X) of the simplex with vertices V (V[0] .. V[d], each of n = d coordinates) and their
// constant gradients grad[j][a].
struct Barycentric {
  std::vector<std::vector<double>> grad;
  std::vector<std::vector<double>> V;

  explicit Barycentric(const std::vector<std::vector<double>>& vertices) : V(vertices) {
    const int d = static_cast<int>(V.size()) - 1;
    // J(a, j) = V[j + 1][a] - V[0][a]; its inverse by Gauss-Jordan elimination.
    std::vector<std::vector<double>> A(d, std::vector<double>(2 * d, 0.0));
    for (int a = 0; a < d; ++a) {
      for (int j = 0; j < d; ++j) A[a][j] = V[j + 1][a] - V[0][a];
      A[a][d + a] = 1.0;
    }
    for (int c = 0; c < d; ++c) {
      int pivot = c;
      for (int r = c + 1; r < d; ++r)
        if (std::fabs(A[r][c]) > std::fabs(A[pivot][c])) pivot = r;
      std::swap(A[c], A[pivot]);
      const double s = A[c][c];
      for (double& x : A[c]) x /= s;
      for (int r = 0; r < d; ++r) {
        if (r == c) continue;
        const double f = A[r][c];
        for (int k = 0; k < 2 * d; ++k) A[r][k] -= f * A[c][k];
      }
    }
    // Row j of J^-1 is the gradient of alpha_j = lambda_{j+1}; lambda_0 = 1 - sum.
    grad.assign(d + 1, std::vector<double>(d, 0.0));
    for (int j = 0; j < d; ++j)
      for (int a = 0; a < d; ++a) {
        grad[j + 1][a] = A[j][d + a];
        grad[0][a] -= A[j][d + a];
      }
  }

  std::vector<double> at(const std::vector<double>& X) const {
    const int d = static_cast<int>(V.size()) - 1;
    std::vector<double> l(d + 1, 0.0);
    double sum = 0.0;
    for (int j = 1; j <= d; ++j) {
      for (int a = 0; a < d; ++a) l[j] += grad[j][a] * (X[a] - V[0][a]);
      sum += l[j];
    }
    l[0] = 1.0 - sum;
    return l;
  }

  // The point with barycentric coordinates l.
  std::vector<double> point(const std::vector<double>& l) const {
    std::vector<double> X(V[0].size(), 0.0);
    for (std::size_t j = 0; j < V.size(); ++j)
      for (std::size_t a = 0; a < X.size(); ++a) X[a] += l[j] * V[j][a];
    return X;
  }
};

double ipow(double x, int e) {
  double r = 1.0;
  for (int k = 0; k < e; ++k) r *= x;
  return r;
}

// phi = prod lambda_j^e_j and its derivatives with respect to X_a (and X_b): the product rule.
double productValue(const std::vector<int>& e, const std::vector<double>& l) {
  double v = 1.0;
  for (std::size_t j = 0; j < e.size(); ++j) v *= ipow(l[j], e[j]);
  return v;
}
double productFirst(const std::vector<int>& e, const std::vector<double>& l, const Barycentric& B,
                    int a) {
  double sum = 0.0;
  for (std::size_t j = 0; j < e.size(); ++j) {
    if (e[j] == 0) continue;
    double t = e[j] * ipow(l[j], e[j] - 1) * B.grad[j][a];
    for (std::size_t i = 0; i < e.size(); ++i)
      if (i != j) t *= ipow(l[i], e[i]);
    sum += t;
  }
  return sum;
}
double productSecond(const std::vector<int>& e, const std::vector<double>& l,
                     const Barycentric& B, int a, int b) {
  double sum = 0.0;
  for (std::size_t j = 0; j < e.size(); ++j) {
    if (e[j] == 0) continue;
    for (std::size_t i = 0; i < e.size(); ++i) {
      double t;
      if (i == j) {
        if (e[j] < 2) continue;
        t = e[j] * (e[j] - 1) * ipow(l[j], e[j] - 2) * B.grad[j][a] * B.grad[j][b];
      } else {
        if (e[i] == 0) continue;
        t = e[j] * ipow(l[j], e[j] - 1) * B.grad[j][a] * e[i] * ipow(l[i], e[i] - 1) *
            B.grad[i][b];
      }
      for (std::size_t k = 0; k < e.size(); ++k)
        if (k != i && k != j) t *= ipow(l[k], e[k]);
      sum += t;
    }
  }
  return sum;
}

// Everything: the value, first derivatives of every part and second derivatives of every pair.
DerivOrderFlags everything(int parts) { return qbtest::everyDerivative(parts); }

// A natural-mode element on one simplex, its basis the complete natural polynomials of order p.
struct NaturalElement {
  PhyElementBase element;
  std::vector<std::vector<int>> powers; // per function, the exponent of every lambda_j

  NaturalElement(const newMesh::CellH& cell, int dim, int p) {
    element.initFromCells({cell}, 0, naturalM);
    qbtest::linkElementCells(element, 0);
    qbtest::setNaturalBasis(element, dim, p);
    powers = qbtest::naturalBasisPowers(element);
  }
};

class CellBasisValuesTest : public ::testing::Test {
protected:
  void SetUp() override { registerPhysicsCore(); }
  qbtest::ScopedScalarPhysics physicsMaker;
};

// A point at X on the element's cells.
void placePoint(ptCoords& point, const PhyElementBase& element, const std::vector<double>& X) {
  qbtest::placePointOnElement(point, element, X);
}

using qbtest::sameBits;

// Every value and every computed first and second derivative of the two records, bit for bit;
// the first difference is named.
std::string firstDifference(const BasisPointValues& a, const BasisPointValues& b) {
  if (a.orderComputed != b.orderComputed) return "orders computed differ";
  if (!sameBits(a.vals, b.vals)) return "values";
  if (a.dVals.size() != b.dVals.size()) return "first-derivative parts";
  for (std::size_t u = 0; u < a.dVals.size(); ++u) {
    if (a.dVals[u].size() != b.dVals[u].size()) return "first-derivative coordinates";
    for (std::size_t i = 0; i < a.dVals[u].size(); ++i)
      if (!sameBits(a.dVals[u][i], b.dVals[u][i]))
        return "first derivative part " + std::to_string(u) + " coordinate " + std::to_string(i);
  }
  if (a.d2Vals.size() != b.d2Vals.size()) return "second-derivative parts";
  for (std::size_t u = 0; u < a.d2Vals.size(); ++u)
    for (std::size_t v = 0; v < a.d2Vals[u].size(); ++v) {
      const auto& ta = a.d2Vals[u][v];
      const auto& tb = b.d2Vals[u][v];
      if (ta.size() != tb.size()) return "second-derivative table size";
      for (std::size_t i = 0; i < ta.size(); ++i)
        for (std::size_t j = 0; j < ta[i].size(); ++j)
          if (!sameBits(ta[i][j], tb[i][j]))
            return "second derivative parts " + std::to_string(u) + std::to_string(v) + " (" +
                   std::to_string(i) + ", " + std::to_string(j) + ")";
    }
  return "";
}

// A point of the element whose block e_Index has the natural coordinates alpha as a rule's point
// gets them (exact, not through an inverse map).
void placeAtNaturalCoordinates(ptCoords& point, const PhyElementBase& element,
                               const std::vector<double>& X, int e_Index,
                               const std::vector<double>& alpha) {
  qbtest::placePointOnElement(point, element, X);
  CellCrd& block = e_Index < 0 ? point.eCrdInterior
                               : point.eCrdFacet[static_cast<std::size_t>(e_Index)];
  block.basisC.alphaB = alpha;
  block.basisC.beta.clear();
  block.basisC.setComputed(true);
}

// Natural coordinates (lambda_1 .. lambda_d) of a point of the element's block e_Index: inside the
// cell for the interior, on the block's facet (its own lambda 0) for a facet block. The variant
// changes one coordinate only (and may leave the facet), so that the two differ in the bits of
// one coordinate.
std::vector<double> referencePointOf(const PhyElementBase& element, int d, int e_Index,
                                     bool variant = false) {
  const int onFacet = e_Index < 0 ? -1 : element.elementCellAccess(false, e_Index)->facetIndex();
  std::vector<double> alpha(static_cast<std::size_t>(d));
  for (int j = 0; j < d; ++j) alpha[static_cast<std::size_t>(j)] = 0.1 * (j + 1);
  if (onFacet == 0) {
    double sum = 0.0;
    for (double x : alpha) sum += x;
    for (double& x : alpha) x /= sum;
  } else if (onFacet > 0) {
    alpha[static_cast<std::size_t>(onFacet - 1)] = 0.0;
  }
  if (variant) {
    const std::size_t c = alpha.back() != 0.0 ? alpha.size() - 1 : 0;
    alpha[c] *= 0.5;
  }
  return alpha;
}

struct SimplexCase {
  const char* name;
  int spaceDim;
  int top; // which top cell of the complex
  bool tetrahedron;
};

std::vector<std::vector<double>> vertexCoordsOf(const newMesh::CellH& cell) {
  std::vector<std::vector<double>> vertices;
  collectCellVertexCoords(cell, vertices);
  return vertices;
}

// The top cell of a case, with its barycentric coordinates; d is its dimension.
struct CaseCell {
  explicit CaseCell(const SimplexCase& c)
      : mesh(c.tetrahedron ? PhysicsComplex::tetrahedron() : PhysicsComplex::twoTriangles()),
        cell(mesh.top(c.top)), B(vertexCoordsOf(cell)), d(c.spaceDim + 1) {}
  PhysicsComplex mesh;
  newMesh::CellH cell;
  Barycentric B;
  int d;
};

// Barycentric coordinates of an interior point, then of one point inside every facet block of the
// element (its own coordinate 0, the others in proportion to weight(j)).
std::vector<std::vector<double>> interiorAndFacetPoints(const PhyElementBase& element, int d,
                                                        double (*weight)(int j)) {
  std::vector<std::vector<double>> lambdas;
  std::vector<double> l(d + 1);
  for (int j = 0; j <= d; ++j) l[j] = (j + 1.0) / ((d + 1) * (d + 2) / 2.0);
  lambdas.push_back(l);
  for (int k = 0; k < element.numFacetCells(); ++k) {
    const int f = element.elementCellAccess(false, k)->facetIndex();
    std::vector<double> lf(d + 1, 0.0);
    double s = 0.0;
    for (int j = 0; j <= d; ++j)
      if (j != f) s += (lf[j] = weight(j));
    for (double& x : lf) x /= s;
    lambdas.push_back(lf);
  }
  return lambdas;
}

}  // namespace

// Values, first and second derivatives of every basis function, in every coordinate part and pair
// of parts, at an interior point and at a point of every facet block, equal the closed forms of
// the natural polynomials through the cell's affine map. The triangle (1,0), (1,1), (0,1) has a
// map that mixes space and time; the tetrahedron is the unit one in (x, y, t).
TEST_F(CellBasisValuesTest, ValuesAndDerivativesEqualTheClosedFormsThroughTheAffineMap) {
  const SimplexCase cases[] = {{"triangle", 1, 1, false}, {"tetrahedron", 2, 0, true}};
  for (const SimplexCase& c : cases) {
    ElementRun run(c.spaceDim, true);
    const CaseCell simplex(c);
    const Barycentric& B = simplex.B;
    const int d = simplex.d;
    const CoordManager& manager = runCoordManager();
    const int P = manager.numParts;
    ASSERT_EQ(P, 2) << c.name;
    for (int p = 1; p <= 3; ++p) {
      NaturalElement ne(simplex.cell, d, p);
      const DerivOrderFlags request = everything(P);
      const std::vector<std::vector<double>> lambdas =
          interiorAndFacetPoints(ne.element, d, [](int j) { return 1.0 + 0.37 * j; });
      for (std::size_t q = 0; q < lambdas.size(); ++q) {
        const int e_Index = static_cast<int>(q) - 1;
        const std::vector<double> X = B.point(lambdas[q]);
        const std::vector<double> lam = B.at(X);
        ptCoords point;
        placePoint(point, ne.element, X);
        BasisValuesAtPoint values(&ne.element);
        ASSERT_EQ(values.numBases, 1);
        computeBasisValuesAtPoint(values, point, 0, e_Index, &request, true);
        const BasisPointValues& r = values.values[0];
        const std::string where = std::string(c.name) + " p=" + std::to_string(p) +
                                  " block " + std::to_string(e_Index);
        EXPECT_EQ(r.orderComputed, 2) << where;
        ASSERT_EQ(r.vals.extent(0), static_cast<int>(ne.powers.size())) << where;
        const double tol = 1e-11;
        for (std::size_t k = 0; k < ne.powers.size(); ++k) {
          const std::vector<int>& e = ne.powers[k];
          const int f = static_cast<int>(k);
          EXPECT_NEAR(r.vals(f), productValue(e, lam), tol) << where << " function " << k;
          for (int u = 0; u < P; ++u) {
            const std::vector<int>& cu = manager.parts[u].indices;
            ASSERT_EQ(r.dVals[u].size(), cu.size()) << where;
            for (std::size_t i = 0; i < cu.size(); ++i)
              EXPECT_NEAR(r.dVals[u][i](f), productFirst(e, lam, B, cu[i]), 1e-10)
                  << where << " function " << k << " part " << u << " coordinate " << i;
            for (int v = 0; v < P; ++v) {
              const std::vector<int>& cv = manager.parts[v].indices;
              for (std::size_t i = 0; i < cu.size(); ++i)
                for (std::size_t j = 0; j < cv.size(); ++j) {
                  const double expected = productSecond(e, lam, B, cu[i], cv[j]);
                  EXPECT_NEAR(values.getSecondDerivative(0, static_cast<int>(i),
                                                         static_cast<int>(j), u, v)(f),
                              expected, 1e-9)
                      << where << " function " << k << " parts " << u << v;
                  // The stored table itself, lower triangle included, for the pairs u <= v.
                  if (u <= v) {
                    EXPECT_NEAR(r.d2Vals[u][v][i][j](f), expected, 1e-9) << where;
                  }
                }
            }
          }
        }
      }
    }
  }
}

// A Cartesian basis takes its derivatives from the element's geometry scaling. Truth: central
// differences of the values at neighbouring points (the values come without any derivative).
TEST_F(CellBasisValuesTest, CartesianBasisDerivativesMatchDifferencesOfItsValues) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  PhyPatch patch;
  PhyElementBase element;
  element.initFromCells({mesh.top(1)}, 0, scaledCartM);
  qbtest::linkElementCells(element, 0);
  element.setupGeometry(&patch);
  ASSERT_TRUE(element.geomPropBase.b_cartesianBasis);
  PhyAlphaBeta order;
  order.alphaB = {3};
  element.dBasis.resize(1);
  element.dBasis[0].set(2, order, CARTPOLY, scaledCartM, MONOMIALHIER, scaledCartM, 0, 1, 0);
  const CoordManager& manager = runCoordManager();
  const int P = manager.numParts;
  const DerivOrderFlags all = everything(P);
  DerivOrderFlags valuesOnly(P);
  valuesOnly.computeH = 1;
  valuesOnly.computeDerOrderMax = 0;

  const std::vector<double> X = {0.7, 0.55};
  auto valuesAt = [&](const std::vector<double>& Y, const DerivOrderFlags& request) {
    ptCoords point;
    placePoint(point, element, Y);
    BasisValuesAtPoint v(&element);
    computeBasisValuesAtPoint(v, point, 0, -1, &request, false);
    return v;
  };
  const BasisValuesAtPoint at = valuesAt(X, all);
  const int n = at.values[0].vals.extent(0);
  ASSERT_EQ(n, 10);
  const double h = 1e-4;
  for (int u = 0; u < P; ++u) {
    const std::vector<int>& cu = manager.parts[u].indices;
    for (std::size_t i = 0; i < cu.size(); ++i) {
      std::vector<double> Xp = X, Xm = X;
      Xp[cu[i]] += h;
      Xm[cu[i]] -= h;
      const BasisValuesAtPoint plus = valuesAt(Xp, all), minus = valuesAt(Xm, all);
      for (int f = 0; f < n; ++f) {
        const double fd = (plus.values[0].vals(f) - minus.values[0].vals(f)) / (2 * h);
        EXPECT_NEAR(at.values[0].dVals[u][i](f), fd, 1e-6) << "part " << u << " function " << f;
        // Second derivatives: differences of the first derivatives of every part.
        for (int v = 0; v < P; ++v) {
          const std::vector<int>& cv = manager.parts[v].indices;
          for (std::size_t j = 0; j < cv.size(); ++j) {
            const double fd2 =
                (plus.values[0].dVals[v][j](f) - minus.values[0].dVals[v][j](f)) / (2 * h);
            EXPECT_NEAR(at.getSecondDerivative(0, static_cast<int>(i), static_cast<int>(j), u, v)(f),
                        fd2, 1e-5)
                << "parts " << u << v << " function " << f;
          }
        }
      }
    }
  }
  // Values alone allocate no derivative lists.
  const BasisValuesAtPoint plain = valuesAt(X, valuesOnly);
  EXPECT_EQ(plain.values[0].orderComputed, 0);
  EXPECT_TRUE(plain.values[0].dVals.empty());
}

// A request for the first derivatives of the time part only sizes the time entries; the space
// entries stay unsized and no second-derivative table is made. A later request for the space part
// evaluates again and fills it, even with reuse.
TEST_F(CellBasisValuesTest, TimePartRequestLeavesSpaceEntriesUnsized) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  NaturalElement ne(mesh.top(0), 3, 2);
  const CoordManager& manager = runCoordManager();
  const int P = manager.numParts;
  const int space = manager.spaceIndex, time = manager.timeIndex;
  ASSERT_GE(time, 0);
  DerivOrderFlags timeOnly(P);
  timeOnly.computeH = 1;
  timeOnly.computeDH[static_cast<std::size_t>(time)] = 1;
  timeOnly.computeDerOrderMax = 1;

  ptCoords point;
  placePoint(point, ne.element, {0.2, 0.3, 0.1});
  BasisValuesAtPoint values(&ne.element);
  computeBasisValuesAtPoint(values, point, 0, -1, &timeOnly, true);
  const BasisPointValues& r = values.values[0];
  EXPECT_EQ(r.orderComputed, 1);
  ASSERT_EQ(static_cast<int>(r.dVals.size()), P);
  EXPECT_TRUE(r.dVals[static_cast<std::size_t>(space)].empty());
  EXPECT_EQ(r.dVals[static_cast<std::size_t>(time)].size(), 1u);
  EXPECT_TRUE(r.d2Vals.empty());

  DerivOrderFlags spaceOnly(P);
  spaceOnly.computeH = 1;
  spaceOnly.computeDH[static_cast<std::size_t>(space)] = 1;
  spaceOnly.computeDerOrderMax = 1;
  const std::uint64_t before = basisValueEvaluationCount();
  computeBasisValuesAtPoint(values, point, 0, -1, &spaceOnly, true);
  EXPECT_EQ(basisValueEvaluationCount(), before + 1);
  EXPECT_EQ(r.dVals[static_cast<std::size_t>(space)].size(), 2u);
  EXPECT_EQ(r.dVals[static_cast<std::size_t>(time)].size(), 1u);
}

// With the reuse flag a second equal request evaluates nothing and leaves every array as it was;
// without it the basis is evaluated again. A whole point built twice evaluates only once; after
// reset the next build evaluates every record again, to the same values.
TEST_F(CellBasisValuesTest, ReuseEvaluatesNothingAndResetRecomputes) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  NaturalElement ne(mesh.top(0), 3, 2);
  const int P = runCoordManager().numParts;
  const DerivOrderFlags request = everything(P);
  ptCoords point;
  placePoint(point, ne.element, {0.25, 0.25, 0.25});
  BasisValuesAtPoint values(&ne.element);
  computeBasisValuesAtPoint(values, point, 0, -1, &request, true);
  const BasisPointValues& r = values.values[0];
  const double* valsData = r.vals.data();
  const double* firstData = r.dVals[0][0].data();
  const double* secondData = r.d2Vals[0][0][0][0].data();
  const std::uint64_t once = basisValueEvaluationCount();

  computeBasisValuesAtPoint(values, point, 0, -1, &request, true);
  EXPECT_EQ(basisValueEvaluationCount(), once);
  EXPECT_EQ(r.vals.data(), valsData);
  EXPECT_EQ(r.dVals[0][0].data(), firstData);
  EXPECT_EQ(r.d2Vals[0][0][0][0].data(), secondData);

  computeBasisValuesAtPoint(values, point, 0, -1, &request, false);
  EXPECT_EQ(basisValueEvaluationCount(), once + 1);

  // The whole point with the elements' default requests: interior and every facet block.
  ne.element.descProp.interiorCompL = request;
  ne.element.descProp.facetCompL = request;
  CellBasisValues cellValues;
  const std::uint64_t start = basisValueEvaluationCount();
  cellValues.buildFromCoords(point);
  EXPECT_TRUE(cellValues.computed);
  const std::uint64_t records = 1 + static_cast<std::uint64_t>(ne.element.numFacetCells());
  EXPECT_EQ(basisValueEvaluationCount(), start + records);
  ASSERT_EQ(cellValues.facets.size(), 4u);
  const double value = cellValues.interior.values[0].vals(3);
  const double slope = cellValues.facets[2].values[0].dVals[1][0](4);

  cellValues.buildFromCoords(point);
  EXPECT_EQ(basisValueEvaluationCount(), start + records);

  cellValues.reset();
  EXPECT_FALSE(cellValues.computed);
  EXPECT_EQ(cellValues.interior.values[0].orderComputed, -1);
  cellValues.buildFromCoords(point);
  EXPECT_EQ(basisValueEvaluationCount(), start + 2 * records);
  EXPECT_DOUBLE_EQ(cellValues.interior.values[0].vals(3), value);
  EXPECT_DOUBLE_EQ(cellValues.facets[2].values[0].dVals[1][0](4), slope);
}

// A reset leaves no flag of the earlier point raised, whatever the earlier request raised: after
// an evaluation of everything at one point and a reset, a request for the time part at another
// point claims no space or second derivative, a later request for the space part evaluates again,
// and every entry then equals bit for bit a fresh evaluation at the new point.
TEST_F(CellBasisValuesTest, ResetLowersEveryRaisedFlagSoNoEntryOfTheLastPointIsReused) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  NaturalElement ne(mesh.top(0), 3, 2);
  const CoordManager& manager = runCoordManager();
  const int P = manager.numParts;
  const auto space = static_cast<std::size_t>(manager.spaceIndex);
  const auto time = static_cast<std::size_t>(manager.timeIndex);
  const DerivOrderFlags all = everything(P);
  DerivOrderFlags timeOnly(P), spaceOnly(P);
  for (DerivOrderFlags* request : {&timeOnly, &spaceOnly}) {
    request->computeH = 1;
    request->computeDerOrderMax = 1;
  }
  timeOnly.computeDH[time] = 1;
  spaceOnly.computeDH[space] = 1;

  ptCoords a, b;
  placePoint(a, ne.element, {0.2, 0.3, 0.1});
  placePoint(b, ne.element, {0.15, 0.1, 0.35});
  BasisValuesAtPoint values(&ne.element);
  values.pointsRecur = false;
  computeBasisValuesAtPoint(values, a, 0, -1, &all, true);
  const BasisPointValues& r = values.values[0];
  ASSERT_EQ(r.orderComputed, 2);

  values.reset();
  EXPECT_EQ(r.orderComputed, -1);
  EXPECT_EQ(r.status.computeH, 0);
  EXPECT_EQ(r.status.computeDerOrderMax, -1);
  ASSERT_EQ(r.status.getNumberCrds(), P);
  ASSERT_EQ(static_cast<int>(r.status.computeD2H.size()), P);
  for (int u = 0; u < P; ++u) {
    EXPECT_EQ(r.status.computeDH[u], 0) << "part " << u;
    ASSERT_EQ(static_cast<int>(r.status.computeD2H[u].size()), P);
    for (int v = 0; v < P; ++v) EXPECT_EQ(r.status.computeD2H[u][v], 0) << "parts " << u << v;
  }

  std::uint64_t before = basisValueEvaluationCount();
  computeBasisValuesAtPoint(values, b, 0, -1, &timeOnly, true);
  EXPECT_EQ(basisValueEvaluationCount(), before + 1);
  EXPECT_EQ(r.orderComputed, 1);
  EXPECT_EQ(r.status.computeDH[space], 0);
  EXPECT_GT(r.status.computeDH[time], 0);
  for (const DerivFlagList& row : r.status.computeD2H)
    for (int flag : row) EXPECT_EQ(flag, 0);

  before = basisValueEvaluationCount();
  computeBasisValuesAtPoint(values, b, 0, -1, &spaceOnly, true);
  EXPECT_EQ(basisValueEvaluationCount(), before + 1);

  ptCoords freshPoint;
  placePoint(freshPoint, ne.element, {0.15, 0.1, 0.35});
  BasisValuesAtPoint fresh(&ne.element);
  fresh.pointsRecur = false;
  computeBasisValuesAtPoint(fresh, freshPoint, 0, -1, &all, true);
  const BasisPointValues& g = fresh.values[0];
  EXPECT_TRUE(sameBits(r.vals, g.vals));
  for (std::size_t u : {space, time}) {
    ASSERT_EQ(r.dVals[u].size(), g.dVals[u].size()) << "part " << u;
    for (std::size_t i = 0; i < g.dVals[u].size(); ++i)
      EXPECT_TRUE(sameBits(r.dVals[u][i], g.dVals[u][i])) << "part " << u << " coordinate " << i;
  }
}

// A record evaluated for a basis of another size (the element's order changed since) holds
// nothing of the current basis: even with the reuse flag it is evaluated again, at the new size.
TEST_F(CellBasisValuesTest, RecordOfAnotherBasisSizeIsEvaluatedAgain) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  NaturalElement ne(mesh.top(1), 2, 1);
  const DerivOrderFlags request = everything(runCoordManager().numParts);
  ptCoords point;
  placePoint(point, ne.element, {0.8, 0.6});
  BasisValuesAtPoint values(&ne.element);
  computeBasisValuesAtPoint(values, point, 0, -1, &request, true);
  EXPECT_EQ(values.values[0].vals.extent(0), 3);
  ne.element.dBasis[0].setOrder(2);
  const std::uint64_t before = basisValueEvaluationCount();
  computeBasisValuesAtPoint(values, point, 0, -1, &request, true);
  EXPECT_EQ(basisValueEvaluationCount(), before + 1);
  EXPECT_EQ(values.values[0].vals.extent(0), 6);
  EXPECT_EQ(values.values[0].dVals[0][0].extent(0), 6);
  EXPECT_EQ(values.getSecondDerivative(0, 0, 0, 1, 1).extent(0), 6);
}

// Within one part the second derivatives below the diagonal are the arrays above it: a write to
// one is seen through its mirror, and through getSecondDerivative in either order of the pair.
TEST_F(CellBasisValuesTest, SymmetricSecondDerivativesShareTheirArrays) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  NaturalElement ne(mesh.top(0), 3, 3);
  const CoordManager& manager = runCoordManager();
  const int s = manager.spaceIndex, t = manager.timeIndex;
  const DerivOrderFlags request = everything(manager.numParts);
  ptCoords point;
  placePoint(point, ne.element, {0.2, 0.1, 0.3});
  BasisValuesAtPoint values(&ne.element);
  computeBasisValuesAtPoint(values, point, 0, -1, &request, true);
  auto& table = values.values[0].d2Vals[static_cast<std::size_t>(s)][static_cast<std::size_t>(s)];
  table[0][1](5) = 42.0;
  EXPECT_EQ(table[1][0](5), 42.0);
  EXPECT_EQ(values.getSecondDerivative(0, 1, 0, s, s)(5), 42.0);
  // Mixed pairs are stored once, with the smaller part first, and read transposed.
  const int u = std::min(s, t), v = std::max(s, t);
  auto& mixed = values.values[0].d2Vals[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
  ASSERT_FALSE(mixed.empty());
  mixed[u == s ? 1 : 0][u == s ? 0 : 1](2) = -7.0;
  EXPECT_EQ(values.getSecondDerivative(0, 0, 1, t, s)(2), -7.0);
  EXPECT_TRUE(values.values[0].d2Vals[static_cast<std::size_t>(v)][static_cast<std::size_t>(u)].empty());
}

// Once sized, reset and rebuild of a cached point allocate nothing.
TEST_F(CellBasisValuesTest, RebuildingACachedPointAllocatesNothing) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  NaturalElement ne(mesh.top(0), 3, 3);
  DerivOrderFlags firstOrder(runCoordManager().numParts);
  firstOrder.computeH = 1;
  firstOrder.computeDerOrderMax = 0;
  firstOrder.setAllFirst(1);
  ne.element.descProp.interiorCompL = firstOrder;
  ne.element.descProp.facetCompL = firstOrder;
  ptCoords point;
  placePoint(point, ne.element, {0.2, 0.2, 0.2});
  CellBasisValues cellValues;
  cellValues.buildFromCoords(point);
  cellValues.reset();
  cellValues.buildFromCoords(point);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 5; ++k) {
    cellValues.reset();
    cellValues.buildFromCoords(point);
  }
  EXPECT_EQ(watch.count(), 0u);
}

// Sizing for an integration cell: the interior set for the interior element when the cell
// integrates its interior, one facet set per link, sized for a link's element and unsized for a
// link without one.
TEST_F(CellBasisValuesTest, SizingFollowsTheIntegrationCellLinks) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  NaturalElement ne(mesh.top(0), 2, 2);
  const PhyBasisElement second = ne.element.dBasis[0];
  ne.element.dBasis.push_back(second);
  PhyIntCellBASE cell;
  cell.InteriorInt = true;
  cell.interiorIntBase.eh.set(0, 0, true, &ne.element);
  cell.facetsBase.resize(2);
  cell.facetsBase[0].eh.set(0, 1, false, &ne.element);

  CellBasisValues sized(cell);
  EXPECT_EQ(sized.interior.numBases, 2);
  EXPECT_EQ(sized.interior.values.size(), 2u);
  ASSERT_EQ(sized.facets.size(), 2u);
  EXPECT_EQ(sized.facets[0].numBases, 2);
  EXPECT_EQ(sized.facets[1].numBases, -1);
  EXPECT_TRUE(sized.facets[1].values.empty());

  cell.InteriorInt = false;
  cell.facetsBase.resize(3);
  sized.resizeForIntCell(cell);
  EXPECT_EQ(sized.interior.numBases, -1);
  EXPECT_EQ(sized.facets.size(), 3u);

  BasisValuesAtPoint none(nullptr);
  EXPECT_EQ(none.numBases, -1);
  none.resizeForElement(nullptr);
  EXPECT_TRUE(none.values.empty());
}

// Requests that name no basis, no block or no computed entry stop with their messages.
TEST_F(CellBasisValuesTest, StopsNameWhatIsMissing) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  NaturalElement ne(mesh.top(0), 2, 1);
  const DerivOrderFlags request = everything(runCoordManager().numParts);
  ptCoords point;
  placePoint(point, ne.element, {0.2, 0.2});
  BasisValuesAtPoint values(&ne.element);
  ptCoords bare;
  bare.setCartesianCrd(std::vector<double>{0.2, 0.2});
  DerivOrderFlags threeParts(3);
  threeParts.computeH = 1;
  threeParts.computeDerOrderMax = 0;

  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"basis past the element's",
       [&] { computeBasisValuesAtPoint(values, point, 1, -1, &request, true); },
       "basis 1 is not among the 1 bases sized for the point\n"},
      {"block below the interior", [&] { computeBasisValuesAtPoint(values, point, 0, -2, &request, true); },
       "invalid e_Index"},
      {"block without element", [&] { computeBasisValuesAtPoint(values, bare, 0, -1, &request, true); },
       "block -1 of the point has no element for its bases\n"},
      {"request for other coordinate parts",
       [&] { computeBasisValuesAtPoint(values, point, 0, -1, &threeParts, true); },
       "a derivative request for 3 coordinate parts, the run has 2\n"},
      {"second derivative not computed", [&] { values.getSecondDerivative(0, 0, 0, 0, 1); },
       "second derivatives of parts 0 and 1 are not computed\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qbtest::stopMessageOf(c.call), c.message) << c.name;
  }
}

// A record that already holds everything is no excuse to take a malformed request: requests for
// more or fewer coordinate parts than the run's, asking only what the record holds, still stop
// with reuse on an evaluated record, and leave the record as it was.
TEST_F(CellBasisValuesTest, EvaluatedRecordStillStopsRequestsForOtherPartCounts) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  NaturalElement ne(mesh.top(0), 2, 1);
  const int P = runCoordManager().numParts;
  ASSERT_EQ(P, 2);
  const DerivOrderFlags request = everything(P);
  ptCoords point;
  placePoint(point, ne.element, {0.2, 0.2});
  BasisValuesAtPoint values(&ne.element);
  computeBasisValuesAtPoint(values, point, 0, -1, &request, true);
  ASSERT_EQ(values.values[0].orderComputed, 2);

  struct Case {
    int parts;
    int order;
  };
  for (const Case c : {Case{3, 0}, Case{1, 0}, Case{1, 1}, Case{3, 2}}) {
    DerivOrderFlags other(c.parts);
    other.computeH = 1;
    other.computeDerOrderMax = c.order;
    if (c.order >= 1) other.computeDH[0] = 1;
    const std::uint64_t before = basisValueEvaluationCount();
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { computeBasisValuesAtPoint(values, point, 0, -1, &other, true); }),
              "a derivative request for " + std::to_string(c.parts) +
                  " coordinate parts, the run has 2\n")
        << c.parts << " parts, order " << c.order;
    EXPECT_EQ(basisValueEvaluationCount(), before);
    EXPECT_EQ(values.values[0].orderComputed, 2);
  }
  // The well-formed request is still answered from the record.
  const std::uint64_t before = basisValueEvaluationCount();
  computeBasisValuesAtPoint(values, point, 0, -1, &request, true);
  EXPECT_EQ(basisValueEvaluationCount(), before);
}

// The run keeps one evaluation per reference point: a second element of another geometry at the
// same natural coordinates reads it (no new entry) and only maps its derivatives. Every value and
// derivative equals a fresh evaluation without the run's tables bit for bit, for two elements,
// two orders and the interior and every facet block.
TEST_F(CellBasisValuesTest, KeptReferenceValuesEqualAFreshEvaluationBitForBit) {
  ElementRun run(1, true);
  PhyPreCompute* tables = runPreCompute();
  ASSERT_NE(tables, nullptr);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  const int d = 2;
  const DerivOrderFlags request = everything(runCoordManager().numParts);
  for (int p : {1, 3}) {
    NaturalElement first(mesh.top(0), d, p), second(mesh.top(1), d, p);
    NaturalElement* elements[] = {&first, &second};
    const int blocks = 1 + first.element.numFacetCells();
    ASSERT_EQ(blocks, 1 + second.element.numFacetCells());
    // X only places the point; the bases read the natural coordinates.
    const std::vector<double> X = {0.5, 0.5};

    // Fresh: without the run's tables.
    std::vector<BasisValuesAtPoint> fresh;
    setRunPreCompute(nullptr);
    for (NaturalElement* ne : elements)
      for (int e = -1; e + 1 < blocks; ++e)
        for (bool variant : {false, true}) {
          ptCoords point;
          placeAtNaturalCoordinates(point, ne->element, X, e,
                                    referencePointOf(first.element, d, e, variant));
          fresh.emplace_back(&ne->element);
          computeBasisValuesAtPoint(fresh.back(), point, 0, e, &request, false);
        }
    setRunPreCompute(tables);
    ASSERT_EQ(tables->referenceBasis.size(), 0u);

    std::size_t at = 0;
    for (NaturalElement* ne : elements) {
      const std::uint64_t hitsBefore = tables->referenceBasis.hits();
      for (int e = -1; e + 1 < blocks; ++e)
        for (bool variant : {false, true}) {
          ptCoords point;
          placeAtNaturalCoordinates(point, ne->element, X, e,
                                    referencePointOf(first.element, d, e, variant));
          BasisValuesAtPoint kept(&ne->element);
          computeBasisValuesAtPoint(kept, point, 0, e, &request, false);
          const std::string where = "p=" + std::to_string(p) + " element " +
                                    (ne == &first ? "first" : "second") + " block " +
                                    std::to_string(e) + (variant ? " variant" : "");
          EXPECT_EQ(firstDifference(kept.values[0], fresh[at].values[0]), "") << where;
          ++at;
        }
      // The first element fills one entry per point; the second reads them all.
      EXPECT_EQ(tables->referenceBasis.size(), static_cast<std::size_t>(2 * blocks)) << "p=" << p;
      if (ne == &second) {
        EXPECT_EQ(tables->referenceBasis.hits(), hitsBefore + 2 * blocks) << "p=" << p;
      }
    }
    // At one reference point the two elements share their values, not their derivatives: each
    // took its own map.
    const std::string between =
        firstDifference(fresh[0].values[0], fresh[static_cast<std::size_t>(2 * blocks)].values[0]);
    EXPECT_EQ(between.rfind("first derivative", 0), 0u) << "p=" << p << ": " << between;
    setRunPreCompute(tables); // empties the table for the next order
  }
}

// Once the records are sized and the reference points kept, rebuilding the basis values of a
// point of another element at those points allocates nothing, with every derivative asked.
TEST_F(CellBasisValuesTest, WarmRebuildAtKeptReferencePointsAllocatesNothing) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  const newMesh::CellH cell = mesh.top(0);
  NaturalElement first(cell, 3, 2), second(cell, 3, 2);
  const DerivOrderFlags request = everything(runCoordManager().numParts);
  for (NaturalElement* ne : {&first, &second}) {
    ne->element.descProp.interiorCompL = request;
    ne->element.descProp.facetCompL = request;
  }
  const std::vector<double> X = {0.2, 0.2, 0.2};
  auto pointOf = [&](ptCoords& point, const NaturalElement& ne) {
    qbtest::placePointOnElement(point, ne.element, X);
    const int blocks = 1 + ne.element.numFacetCells();
    for (int e = -1; e + 1 < blocks; ++e) {
      CellCrd& block = e < 0 ? point.eCrdInterior : point.eCrdFacet[static_cast<std::size_t>(e)];
      block.basisC.alphaB = referencePointOf(first.element, 3, e);
      block.basisC.setComputed(true);
    }
  };
  ptCoords a, b;
  pointOf(a, first);
  pointOf(b, second);
  CellBasisValues valuesA, valuesB;
  valuesA.buildFromCoords(a);
  valuesB.buildFromCoords(b);
  PhyPreCompute& tables = *runPreCompute();
  const std::size_t entries = tables.referenceBasis.size();
  ASSERT_EQ(entries, 1u + static_cast<std::size_t>(first.element.numFacetCells()));
  const std::uint64_t hits = tables.referenceBasis.hits();
  const std::uint64_t evaluations = basisValueEvaluationCount();
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 5; ++k) {
    valuesB.reset();
    valuesB.buildFromCoords(b);
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(basisValueEvaluationCount(), evaluations + 5 * entries);
  EXPECT_EQ(tables.referenceBasis.hits(), hits + 5 * entries);
  EXPECT_EQ(tables.referenceBasis.size(), entries);
}

// A record whose values are a view of storage it shares (as a table row of the element basis
// leaves them) takes the kept values at a reference point without an allocation and without
// writing into what it shared; its values equal those of a fresh record bit for bit.
TEST_F(CellBasisValuesTest, ARecordHoldingASharedRowTakesKeptValuesWithoutWritingIt) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  const int d = 2;
  NaturalElement ne(mesh.top(0), d, 2);
  const DerivOrderFlags request = everything(runCoordManager().numParts);
  ptCoords point;
  placeAtNaturalCoordinates(point, ne.element, {0.5, 0.5}, -1,
                            referencePointOf(ne.element, d, -1));
  BasisValuesAtPoint fresh(&ne.element);
  computeBasisValuesAtPoint(fresh, point, 0, -1, &request, false);
  ASSERT_EQ(runPreCompute()->referenceBasis.size(), 1u);

  BasisValuesAtPoint values(&ne.element);
  computeBasisValuesAtPoint(values, point, 0, -1, &request, false);
  BasisPointValues& record = values.values[0];
  const int n = record.vals.extent(0);
  ASSERT_GT(n, 1);
  VECTOR row(n);
  row = -7.0;
  record.vals.reference(row);
  values.reset();
  const std::uint64_t hits = runPreCompute()->referenceBasis.hits();
  {
    const qbtest::AllocationWatch watch;
    computeBasisValuesAtPoint(values, point, 0, -1, &request, false);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(runPreCompute()->referenceBasis.hits(), hits + 1);
  EXPECT_EQ(firstDifference(record, fresh.values[0]), "");
  for (int f = 0; f < n; ++f) EXPECT_EQ(row(f), -7.0) << "function " << f;
}

// The table keeps what determines an evaluation apart (derivative order, the bits of a
// coordinate, a zero's sign included), stops adding at its bound, and installing the tables for
// a run empties it.
TEST_F(CellBasisValuesTest, ReferenceTableKeysBoundAndRunScope) {
  ElementRun run(1, true);
  ReferenceBasisTable& table = runPreCompute()->referenceBasis;
  table.clear();
  const double plus[2] = {0.0, 0.25}, minus[2] = {-0.0, 0.25};
  ReferenceBasisKey key;
  key.type = NATURALPOLY;
  key.order = 2;
  key.dim = 2;
  key.derivativeOrder = 1;
  ASSERT_TRUE(key.setCoordinates(plus, 2));
  ReferenceBasisKey negativeZero = key, valuesOnly = key;
  ASSERT_TRUE(negativeZero.setCoordinates(minus, 2));
  valuesOnly.derivativeOrder = 0;
  ASSERT_NE(table.add(key), nullptr);
  EXPECT_NE(table.find(key), nullptr);
  EXPECT_EQ(table.find(negativeZero), nullptr);
  EXPECT_EQ(table.find(valuesOnly), nullptr);
  const double five[5] = {0, 0, 0, 0, 0};
  EXPECT_FALSE(ReferenceBasisKey().setCoordinates(five, 5));
  EXPECT_EQ(qbtest::stopMessageOf([&] { table.add(key); }),
            "a reference basis entry is added twice\n");

  for (std::size_t k = table.size(); k < ReferenceBasisTable::kMaxEntries; ++k) {
    const double x[1] = {static_cast<double>(k) + 0.5};
    ReferenceBasisKey other = key;
    other.setCoordinates(x, 1);
    ASSERT_NE(table.add(other), nullptr) << k;
  }
  const double past[1] = {-1.0};
  ReferenceBasisKey more = key;
  more.setCoordinates(past, 1);
  EXPECT_EQ(table.add(more), nullptr);
  EXPECT_EQ(table.size(), ReferenceBasisTable::kMaxEntries);

  setRunPreCompute(runPreCompute());
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.find(key), nullptr);
}

// Points placed by their Cartesian coordinates take their natural coordinates from the inverse
// cell map. With pointsRecur off, one kept set of values serves points of two elements of other
// geometries one after the other: every value and derivative equals a fresh evaluation without
// the run's tables bit for bit, the table is neither searched nor filled, and once warm a rebuild
// allocates nothing.
TEST_F(CellBasisValuesTest, PointsThatDoNotRecurBypassTheReferenceTable) {
  ElementRun run(1, true);
  PhyPreCompute* tables = runPreCompute();
  ASSERT_NE(tables, nullptr);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  const DerivOrderFlags request = everything(runCoordManager().numParts);
  NaturalElement first(mesh.top(0), 2, 2), second(mesh.top(1), 2, 2);
  for (NaturalElement* ne : {&first, &second}) {
    ne->element.descProp.interiorCompL = request;
    ne->element.descProp.facetCompL = request;
  }
  // Points inside each triangle, taken in turn from one element and the other.
  struct Placed {
    NaturalElement* ne;
    std::vector<double> X;
  };
  const Placed placed[] = {{&first, {0.2, 0.2}}, {&second, {0.8, 0.6}},
                           {&first, {0.1, 0.3}}, {&second, {0.7, 0.9}}};
  constexpr std::size_t n = sizeof(placed) / sizeof(placed[0]);
  std::vector<ptCoords> points(n);
  for (std::size_t k = 0; k < n; ++k) placePoint(points[k], placed[k].ne->element, placed[k].X);

  std::vector<CellBasisValues> fresh(n);
  setRunPreCompute(nullptr);
  for (std::size_t k = 0; k < n; ++k) fresh[k].buildFromCoords(points[k]);
  setRunPreCompute(tables);
  ASSERT_EQ(tables->referenceBasis.size(), 0u);

  CellBasisValues kept;
  kept.pointsRecur = false;
  auto compareAll = [&](const std::string& pass) {
    for (std::size_t k = 0; k < n; ++k) {
      kept.reset();
      kept.buildFromCoords(points[k]);
      const std::string where = pass + " point " + std::to_string(k);
      ASSERT_EQ(kept.interior.values.size(), fresh[k].interior.values.size()) << where;
      EXPECT_EQ(firstDifference(kept.interior.values[0], fresh[k].interior.values[0]), "")
          << where;
      ASSERT_EQ(kept.facets.size(), fresh[k].facets.size()) << where;
      ASSERT_FALSE(kept.facets.empty()) << where;
      for (std::size_t f = 0; f < kept.facets.size(); ++f)
        EXPECT_EQ(firstDifference(kept.facets[f].values[0], fresh[k].facets[f].values[0]), "")
            << where << " facet " << f;
    }
  };
  compareAll("cold");
  EXPECT_EQ(tables->referenceBasis.size(), 0u);
  EXPECT_EQ(tables->referenceBasis.hits(), 0u);
  EXPECT_EQ(tables->referenceBasis.misses(), 0u);

  // The same points with the flag on go through the table: the flag is what keeps them out.
  CellBasisValues recurring;
  recurring.buildFromCoords(points[0]);
  EXPECT_GT(tables->referenceBasis.size(), 0u);
  const std::size_t entries = tables->referenceBasis.size();

  compareAll("warm");
  const std::uint64_t evaluations = basisValueEvaluationCount();
  qbtest::AllocationWatch watch;
  for (std::size_t k = 0; k < n; ++k) {
    kept.reset();
    kept.buildFromCoords(points[k]);
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_GT(basisValueEvaluationCount(), evaluations);
  EXPECT_EQ(tables->referenceBasis.size(), entries);
}

namespace {

// r's values and first derivatives in every part equal g's bit for bit.
void expectFirstOrderBitsOf(const BasisPointValues& r, const BasisPointValues& g, int P,
                            const std::string& where) {
  EXPECT_TRUE(sameBits(r.vals, g.vals)) << where << " values";
  for (int u = 0; u < P; ++u) {
    ASSERT_EQ(r.dVals[u].size(), g.dVals[u].size()) << where;
    for (std::size_t i = 0; i < r.dVals[u].size(); ++i)
      EXPECT_TRUE(sameBits(r.dVals[u][i], g.dVals[u][i]))
          << where << " part " << u << " coordinate " << i;
  }
}

// r's values and first derivatives equal the closed forms of the natural polynomials of ne at
// the barycentric coordinates lam.
void expectNaturalFirstOrder(const BasisPointValues& r, const NaturalElement& ne,
                             const std::vector<double>& lam, const Barycentric& B,
                             const CoordManager& manager, const std::string& where) {
  ASSERT_EQ(r.vals.extent(0), static_cast<int>(ne.powers.size())) << where;
  for (std::size_t k = 0; k < ne.powers.size(); ++k) {
    const std::vector<int>& e = ne.powers[k];
    const int f = static_cast<int>(k);
    EXPECT_NEAR(r.vals(f), productValue(e, lam), 1e-11) << where << " function " << k;
    for (int u = 0; u < manager.numParts; ++u) {
      const std::vector<int>& cu = manager.parts[u].indices;
      for (std::size_t i = 0; i < cu.size(); ++i)
        EXPECT_NEAR(r.dVals[u][i](f), productFirst(e, lam, B, cu[i]), 1e-9)
            << where << " function " << k << " part " << u << " coordinate " << i;
    }
  }
}

// Values and first derivatives of every part, no second derivative.
DerivOrderFlags valuesAndFirst(int parts) {
  DerivOrderFlags request(parts);
  request.computeH = 1;
  request.computeDerOrderMax = 0;
  request.setAllFirst(1);
  return request;
}

}  // namespace

// A request without second derivatives at points placed by their coordinates (off every rule)
// takes the plain evaluation into the record's own storage. Its values and first derivatives equal
// the closed forms of the natural polynomials through the cell's affine map, and equal bit for bit
// those of a request for everything (the general evaluation), for spacetime triangles and
// tetrahedra of orders 1 to 4, at an interior point and a point of every facet block.
TEST_F(CellBasisValuesTest, FirstOrderRequestEqualsClosedFormsAndTheFullEvaluationBitForBit) {
  const SimplexCase cases[] = {{"triangle", 1, 1, false}, {"tetrahedron", 2, 0, true}};
  for (const SimplexCase& c : cases) {
    ElementRun run(c.spaceDim, true);
    const CaseCell simplex(c);
    const Barycentric& B = simplex.B;
    const int d = simplex.d;
    const CoordManager& manager = runCoordManager();
    const int P = manager.numParts;
    const DerivOrderFlags first = valuesAndFirst(P);
    const DerivOrderFlags all = everything(P);
    for (int p = 1; p <= 4; ++p) {
      NaturalElement ne(simplex.cell, d, p);
      const std::vector<std::vector<double>> lambdas =
          interiorAndFacetPoints(ne.element, d, [](int j) { return 1.0 + 0.29 * j * j; });
      for (std::size_t q = 0; q < lambdas.size(); ++q) {
        const int e_Index = static_cast<int>(q) - 1;
        const std::vector<double> X = B.point(lambdas[q]);
        const std::vector<double> lam = B.at(X);
        const std::string where = std::string(c.name) + " p=" + std::to_string(p) + " block " +
                                  std::to_string(e_Index);
        ptCoords plainPoint, fullPoint;
        placePoint(plainPoint, ne.element, X);
        placePoint(fullPoint, ne.element, X);
        BasisValuesAtPoint plain(&ne.element), full(&ne.element);
        plain.pointsRecur = full.pointsRecur = false;
        computeBasisValuesAtPoint(plain, plainPoint, 0, e_Index, &first, true);
        computeBasisValuesAtPoint(full, fullPoint, 0, e_Index, &all, true);
        const BasisPointValues& r = plain.values[0];
        const BasisPointValues& g = full.values[0];
        ASSERT_EQ(r.orderComputed, 1) << where;
        // The plain evaluation wrote the record's own storage.
        EXPECT_EQ(r.vals.data(), r.ownVals.data()) << where;
        for (const DerivFlagList& row : r.status.computeD2H)
          for (int flag : row) EXPECT_EQ(flag, 0) << where;
        expectFirstOrderBitsOf(r, g, P, where);
        expectNaturalFirstOrder(r, ne, lam, B, manager, where);
      }
    }
  }
}

// The set-up of a post-processing point: one kept set of basis values, reset and built to first
// derivatives, at points of two elements of other shapes taken in turn (spacetime triangles;
// tetrahedra whose cell maps mix every coordinate or keep some apart; 3+1 D simplices). Every
// value and first derivative equals bit for bit a fresh evaluation through the general map (a
// request for everything at a point of its own), and the interior values and derivatives equal
// the closed forms of the natural polynomials through each cell's affine map.
TEST_F(CellBasisValuesTest, KeptFirstOrderBuildsAtPointsOfTwoElementsInTurnEqualFreshOnes) {
  struct TwoCells {
    const char* name;
    int spaceDim;
    PhysicsComplex (*make)(int which);
    int top[2];
  };
  const TwoCells cases[] = {
      {"skewed triangles", 1,
       [](int which) {
         const double a[3][2] = {{0.1, 0.05}, {1.3, 0.4}, {0.35, 1.2}};
         const double b[3][2] = {{1.0, 0.2}, {2.1, 0.1}, {1.6, 1.4}};
         return PhysicsComplex::triangleAt(which == 0 ? a : b);
       },
       {0, 0}},
      {"skewed and reference tetrahedra", 2,
       [](int which) {
         const double a[4][3] = {{0.1, 0.05, 0.02}, {1.2, 0.3, 0.15}, {0.25, 1.1, 0.2},
                                 {0.3, 0.35, 0.9}};
         return which == 0 ? PhysicsComplex::tetrahedronAt(a) : PhysicsComplex::tetrahedron();
       },
       {0, 0}},
      {"two skewed tetrahedra", 2,
       [](int which) {
         const double a[4][3] = {{0.1, 0.05, 0.02}, {1.2, 0.3, 0.15}, {0.25, 1.1, 0.2},
                                 {0.3, 0.35, 0.9}};
         const double b[4][3] = {{1.0, 0.1, 0.3}, {1.9, 0.4, 0.1}, {1.3, 1.2, 0.25},
                                 {1.2, 0.2, 1.1}};
         return PhysicsComplex::tetrahedronAt(which == 0 ? a : b);
       },
       {0, 0}},
      {"3+1 D simplices", 3, [](int) { return PhysicsComplex::kuhnPentatopes(2); }, {0, 1}},
  };
  for (const TwoCells& c : cases) {
    SCOPED_TRACE(c.name);
    ElementRun run(c.spaceDim, true);
    const int d = c.spaceDim + 1;
    const CoordManager& manager = runCoordManager();
    const int P = manager.numParts;
    const DerivOrderFlags first = valuesAndFirst(P);
    const DerivOrderFlags all = everything(P);
    PhysicsComplex meshes[2] = {c.make(0), c.make(1)};
    for (int p : {1, 3}) {
      std::vector<std::unique_ptr<NaturalElement>> elements;
      std::vector<Barycentric> shapes;
      for (int w = 0; w < 2; ++w) {
        const newMesh::CellH cell = meshes[w].top(c.top[w]);
        elements.push_back(std::make_unique<NaturalElement>(cell, d, p));
        elements.back()->element.descProp.interiorCompL = first;
        elements.back()->element.descProp.facetCompL = first;
        shapes.emplace_back(vertexCoordsOf(cell));
      }
      CellBasisValues kept;
      kept.pointsRecur = false;
      // Two interior points of each element, the elements alternating.
      for (int k = 0; k < 4; ++k) {
        const int w = k % 2;
        const NaturalElement& ne = *elements[static_cast<std::size_t>(w)];
        const Barycentric& B = shapes[static_cast<std::size_t>(w)];
        std::vector<double> l(static_cast<std::size_t>(d + 1));
        double sum = 0.0;
        for (int j = 0; j <= d; ++j) {
          l[static_cast<std::size_t>(j)] = 1.0 + 0.3 * ((j + k) % (d + 1));
          sum += l[static_cast<std::size_t>(j)];
        }
        for (double& x : l) x /= sum;
        const std::vector<double> X = B.point(l);
        const std::string where = "p=" + std::to_string(p) + " point " + std::to_string(k);
        ptCoords point;
        placePoint(point, ne.element, X);
        kept.reset();
        kept.buildFromCoords(point, 1);
        EXPECT_TRUE(kept.computed) << where;
        ASSERT_EQ(kept.facets.size(), static_cast<std::size_t>(ne.element.numFacetCells()))
            << where;
        for (int e_Index = -1; e_Index < static_cast<int>(kept.facets.size()); ++e_Index) {
          const BasisValuesAtPoint& side =
              e_Index < 0 ? kept.interior : kept.facets[static_cast<std::size_t>(e_Index)];
          ptCoords freshPoint;
          placePoint(freshPoint, ne.element, X);
          BasisValuesAtPoint fresh(&ne.element);
          fresh.pointsRecur = false;
          computeBasisValuesAtPoint(fresh, freshPoint, 0, e_Index, &all, true);
          const BasisPointValues& r = side.values[0];
          const BasisPointValues& g = fresh.values[0];
          const std::string block = where + " block " + std::to_string(e_Index);
          ASSERT_EQ(r.orderComputed, 1) << block;
          ASSERT_EQ(r.dVals.size(), static_cast<std::size_t>(P)) << block;
          expectFirstOrderBitsOf(r, g, P, block);
          if (e_Index >= 0) continue;
          expectNaturalFirstOrder(r, ne, B.at(X), B, manager, block);
        }
      }
    }
  }
}

// The derivatives of a block take the inverse map of the block's own cell: a cell-geometry handle
// that already holds another cell's map (a block relinked, a handle borrowed) is brought to the
// block's cell first. The first derivatives equal the closed forms of the block's triangle, on
// the plain evaluation and through the run's kept values, whatever the handle held before.
TEST_F(CellBasisValuesTest, DerivativesTakeTheBlocksOwnCellMapWhateverTheHandleHeld) {
  ElementRun run(1, true);
  // Two triangles of one mesh: their cells are told apart (cells of separate meshes may share
  // an id), and their maps differ.
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  const newMesh::CellH cellA = mesh.top(1), cellB = mesh.top(0);
  ASSERT_FALSE(cellA == cellB);
  const int d = 2;
  NaturalElement ne(cellA, d, 2);
  NaturalElement other(cellB, d, 2);
  const Barycentric shape(vertexCoordsOf(cellA));
  const CoordManager& manager = runCoordManager();
  const int P = manager.numParts;
  const DerivOrderFlags first = valuesAndFirst(P);
  const std::vector<double> lam = {0.2, 0.3, 0.5};
  const std::vector<double> X = shape.point(lam);
  struct Case {
    const char* name;
    bool otherCellHeld; // the handle holds the other triangle's map at level 2
    bool recur;         // through the run's kept values
  };
  const Case cases[] = {{"own map, plain", false, false},
                        {"other map held, plain", true, false},
                        {"own map, kept values", false, true},
                        {"other map held, kept values", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ptCoords point;
    placeAtNaturalCoordinates(point, ne.element, X, -1, {lam[1], lam[2]});
    CellGeom& handle = point.eCrdInterior.geometry;
    if (c.otherCellHeld) {
      ASSERT_GE(handle.ensureLevel(cellB, 2), 2);
      ASSERT_TRUE(handle.ch == cellB);
    }
    BasisValuesAtPoint values(&ne.element);
    values.pointsRecur = c.recur;
    computeBasisValuesAtPoint(values, point, 0, -1, &first, true);
    ASSERT_EQ(values.values[0].orderComputed, 1);
    expectNaturalFirstOrder(values.values[0], ne, lam, shape, manager, c.name);
    EXPECT_TRUE(handle.ch == cellA);
  }
}

// A build bounded to first derivatives evaluates no second derivative, and says it is complete
// only when the elements' default requests asked none; the values and first derivatives are those
// of the unbounded build bit for bit, and a later request for everything brings the records up to
// the unbounded build, second derivatives included.
TEST_F(CellBasisValuesTest, BoundedBuildDefersSecondDerivativesAndSaysWhetherItIsComplete) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  const int P = runCoordManager().numParts;
  DerivOrderFlags valuesOnly(P);
  valuesOnly.computeH = 1;
  valuesOnly.computeDerOrderMax = 0;
  struct Case {
    const char* name;
    DerivOrderFlags interior, facet;
    int bound;
    bool complete;
  };
  const Case cases[] = {
      {"seconds asked, bound 1", everything(P), valuesAndFirst(P), 1, false},
      {"seconds asked on facets, bound 1", valuesAndFirst(P), everything(P), 1, false},
      {"first derivatives asked, bound 1", valuesAndFirst(P), valuesAndFirst(P), 1, true},
      {"values asked, bound 1", valuesOnly, valuesOnly, 1, true},
      {"seconds asked, bound 2", everything(P), everything(P), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NaturalElement ne(mesh.top(0), 3, 2);
    ne.element.descProp.interiorCompL = c.interior;
    ne.element.descProp.facetCompL = c.facet;
    const std::vector<double> X{0.21, 0.17, 0.33};
    ptCoords boundedPoint, fullPoint;
    placePoint(boundedPoint, ne.element, X);
    placePoint(fullPoint, ne.element, X);
    CellBasisValues bounded, full;
    bounded.buildFromCoords(boundedPoint, c.bound);
    full.buildFromCoords(fullPoint);
    EXPECT_EQ(bounded.computed, c.complete);
    EXPECT_TRUE(full.computed);
    ASSERT_EQ(bounded.facets.size(), full.facets.size());
    std::vector<BasisValuesAtPoint*> sides{&bounded.interior}, fullSides{&full.interior};
    for (std::size_t k = 0; k < bounded.facets.size(); ++k) {
      sides.push_back(&bounded.facets[k]);
      fullSides.push_back(&full.facets[k]);
    }
    for (std::size_t s = 0; s < sides.size(); ++s) {
      const BasisPointValues& r = sides[s]->values[0];
      const BasisPointValues& g = fullSides[s]->values[0];
      const std::string where = "side " + std::to_string(static_cast<int>(s) - 1);
      EXPECT_EQ(r.orderComputed, std::min(g.orderComputed, c.bound)) << where;
      if (c.bound < 2) {
        for (const DerivFlagList& row : r.status.computeD2H)
          for (int flag : row) EXPECT_EQ(flag, 0) << where;
      }
      EXPECT_TRUE(sameBits(r.vals, g.vals)) << where;
      for (std::size_t u = 0; u < g.dVals.size() && u < r.dVals.size(); ++u)
        for (std::size_t i = 0; i < g.dVals[u].size(); ++i)
          EXPECT_TRUE(sameBits(r.dVals[u][i], g.dVals[u][i])) << where << " part " << u;
      // Brought up to the element's own request, the record is the unbounded one.
      const int e_Index = static_cast<int>(s) - 1;
      computeBasisValuesAtPoint(*sides[s], boundedPoint, 0, e_Index, nullptr, true);
      EXPECT_EQ(firstDifference(r, g), "") << where;
    }
  }
}

// The warm bounded build of a point allocates nothing, even while the rows of its records are
// viewed elsewhere (as the field derivative rows view them until the next point): values and first
// derivatives are rewritten in place, and the views see the new point.
TEST_F(CellBasisValuesTest, WarmBoundedBuildAllocatesNothingWhileItsRowsAreViewed) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  NaturalElement ne(mesh.top(0), 3, 2);
  const int P = runCoordManager().numParts;
  ne.element.descProp.interiorCompL = everything(P);
  ne.element.descProp.facetCompL = valuesAndFirst(P);
  ptCoords a, b;
  placePoint(a, ne.element, {0.2, 0.2, 0.2});
  placePoint(b, ne.element, {0.1, 0.3, 0.25});
  CellBasisValues cellValues;
  cellValues.pointsRecur = false;
  cellValues.buildFromCoords(a, 1);
  cellValues.reset();
  cellValues.buildFromCoords(b, 1);
  const BasisPointValues& r = cellValues.interior.values[0];
  const VECTOR valueView = r.vals;
  const VECTOR firstView = r.dVals[0][0];
  std::size_t allocations = 0;
  {
    qbtest::AllocationWatch watch;
    for (int k = 0; k < 4; ++k) {
      cellValues.reset();
      cellValues.buildFromCoords(k % 2 == 0 ? a : b, 1);
    }
    allocations = watch.count();
  }
  EXPECT_EQ(allocations, 0u);
  // The last build was at b: the views see it, as a fresh build at b gives it.
  ptCoords fresh;
  placePoint(fresh, ne.element, {0.1, 0.3, 0.25});
  CellBasisValues reference;
  reference.pointsRecur = false;
  reference.buildFromCoords(fresh, 1);
  EXPECT_TRUE(sameBits(valueView, reference.interior.values[0].vals));
  EXPECT_TRUE(sameBits(firstView, reference.interior.values[0].dVals[0][0]));
}
