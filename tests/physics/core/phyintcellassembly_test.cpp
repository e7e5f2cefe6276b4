// Integration cells evaluated and assembled for a stage, on patches of the shared test physics.
// The physics adds the terms u v and grad_x u . grad_x v through the term operations of the field
// values, with values and gradients computed by integrand entries that the tests install; the
// assembled triplets and residuals are compared with the Gram and stiffness matrices of the
// element's barycentric monomials, computed here from the closed-form integrals of monomials over
// the simplex.
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "linalg/lasparsesolve.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::CellPatch;
using qbtest::PhysicsComplex;

namespace {

// ---- the test physics and the integrand entries ----

// What the test physics and the installed integrands read, and what they saw.
struct AssemblyProbe {
  PhyIntCellBASE* cell = nullptr;  // the cell being evaluated: the term operations add into it
  bool massTerm = true;
  bool gradientTerm = true;
  bool integrandAnswer = true;
  bool termsAnswer = true;
  int integrandCalls = 0;
  int termCalls = 0;
  std::vector<double> weights;  // the weight of every term call
};

AssemblyProbe& probe() {
  static AssemblyProbe p;
  return p;
}

FEMTerm termOf(compT c) {
  return FEMTerm(pf_T, c, pf_T, c, cartSys, true, 1.0, true, false, wfp_L, eItself);
}

// The test physics: the interior terms u v and grad_x u . grad_x v as the probe selects them; on
// boundary facets w (i + 1) into residual entry i and w on the diagonal of the facet block.
class AssemblyTestPhysics : public qbtest::ScalarTestPhysics {
public:
  bool addTerms_Assembly_Interior(double w, int, ptCoords&, CellBasisValues&,
                                  const FacetCrdFlags&, PhyFieldVals& fldVals) override {
    AssemblyProbe& p = probe();
    ++p.termCalls;
    p.weights.push_back(w);
    if (!p.termsAnswer) return false;
    FlagPair request;
    request.set(true, p.cell->computeStiffness);
    if (p.massTerm) fldVals.addTerm_Omega(*p.cell, termOf(Val), 1.0, w, request);
    if (p.gradientTerm) fldVals.addTerm_Omega(*p.cell, termOf(DX), 1.0, w, request);
    return true;
  }
  bool addTerms_Assembly_boundaryT(double w, int e_Index, ptCoords&, CellBasisValues&,
                                   const FacetCrdFlags&, PhyFieldVals&) override {
    AssemblyProbe& p = probe();
    ++p.termCalls;
    p.weights.push_back(w);
    VECTOR& r = p.cell->resF[static_cast<std::size_t>(e_Index)];
    for (int i = 0; i < r.extent(0); ++i) r(i) += w * (i + 1);
    if (p.cell->computeStiffness) {
      auto& k = p.cell->stiffFF[static_cast<std::size_t>(e_Index)][static_cast<std::size_t>(e_Index)];
      for (int i = 0; i < k.extent(0); ++i) k(i, i) += w;
    }
    return p.termsAnswer;
  }
  // Interior facets: w (10 a + k + 1) into every entry of the block of sides (a, k), and w (a + 1)
  // into the residual of side a.
  bool addTerms_Assembly_interiorT(double w, int a, ptCoords&, CellBasisValues&,
                                   const FacetCrdFlags&, PhyFieldVals&) override {
    AssemblyProbe& p = probe();
    ++p.termCalls;
    const auto sa = static_cast<std::size_t>(a);
    p.cell->resF[sa] += w * (a + 1);
    if (p.cell->computeStiffness)
      for (std::size_t k = 0; k < p.cell->stiffFF[sa].size(); ++k)
        p.cell->stiffFF[sa][k] += w * (10 * a + static_cast<int>(k) + 1);
    return p.termsAnswer;
  }
};

std::unique_ptr<PhyPhysics> makeAssemblyPhysics(int subConfigIndex) {
  auto physics = std::make_unique<AssemblyTestPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The integrand entries are operations of the holder; these add no data to it.
struct TestIntegrands : PhyFieldVals {
  bool interiorValues(ptCoords& crds, CellBasisValues& shapes) {
    AssemblyProbe& p = probe();
    ++p.integrandCalls;
    if (!p.integrandAnswer) return false;
    if (peInterior == nullptr) return true;  // an interior facet: its terms need no values
    const ValDValReq both{true, true};
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, Val, pf_T, both, 0);
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, DX, pf_T, both, 0);
    return true;
  }
  bool facetValues(ptCoords&, CellBasisValues&) {
    ++probe().integrandCalls;
    return probe().integrandAnswer;
  }
};

// ---- closed forms over a simplex ----

double factorial(int n) { return std::tgamma(n + 1.0); }

// Inverse of a small square matrix by Gauss-Jordan elimination with partial pivoting.
std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double d = a[c][c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

// The simplex of vertices V (space coordinates, then time): its Jacobian determinant and the
// gradients of its barycentric coordinates.
struct Simplex {
  std::vector<std::vector<double>> V;
  double detJ = 0.0;
  std::vector<std::vector<double>> gradLambda;  // [j][coordinate]
  std::vector<std::vector<double>> Jinv;

  explicit Simplex(std::vector<std::vector<double>> vertices) : V(std::move(vertices)) {
    const std::size_t d = V.size() - 1;
    std::vector<std::vector<double>> J(d, std::vector<double>(d));
    for (std::size_t r = 0; r < d; ++r)
      for (std::size_t c = 0; c < d; ++c) J[r][c] = V[c + 1][r] - V[0][r];
    // det by elimination on a copy
    std::vector<std::vector<double>> U = J;
    detJ = 1.0;
    for (std::size_t c = 0; c < d; ++c) {
      std::size_t pivot = c;
      for (std::size_t r = c + 1; r < d; ++r)
        if (std::fabs(U[r][c]) > std::fabs(U[pivot][c])) pivot = r;
      if (pivot != c) {
        std::swap(U[c], U[pivot]);
        detJ = -detJ;
      }
      detJ *= U[c][c];
      for (std::size_t r = c + 1; r < d; ++r) {
        const double f = U[r][c] / U[c][c];
        for (std::size_t k = c; k < d; ++k) U[r][k] -= f * U[c][k];
      }
    }
    Jinv = inverse(J);
    gradLambda.assign(d + 1, std::vector<double>(d, 0.0));
    for (std::size_t j = 1; j <= d; ++j)
      for (std::size_t c = 0; c < d; ++c) {
        gradLambda[j][c] = Jinv[j - 1][c];
        gradLambda[0][c] -= Jinv[j - 1][c];
      }
  }

  // The barycentric coordinates of X.
  std::vector<double> lambdaAt(const std::vector<double>& X) const {
    const std::size_t d = V.size() - 1;
    std::vector<double> l(d + 1, 0.0);
    double sum = 0.0;
    for (std::size_t j = 1; j <= d; ++j) {
      for (std::size_t c = 0; c < d; ++c) l[j] += Jinv[j - 1][c] * (X[c] - V[0][c]);
      sum += l[j];
    }
    l[0] = 1.0 - sum;
    return l;
  }

  // The integral of prod lambda_j^b_j over the simplex: |det J| prod b_j! / (sum b + d)!.
  double monomialIntegral(const std::vector<int>& b) const {
    double v = std::fabs(detJ);
    int sum = 0;
    for (int e : b) {
      if (e < 0) return 0.0;
      v *= factorial(e);
      sum += e;
    }
    return v / factorial(sum + static_cast<int>(V.size()) - 1);
  }
};

using Matrix = std::vector<std::vector<double>>;

// Gram matrix of the functions prod lambda_j^a_j.
Matrix gramMatrix(const Simplex& s, const std::vector<std::vector<int>>& powers) {
  const std::size_t n = powers.size();
  Matrix G(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<int> b(powers[i].size());
      for (std::size_t k = 0; k < b.size(); ++k) b[k] = powers[i][k] + powers[j][k];
      G[i][j] = s.monomialIntegral(b);
    }
  return G;
}

// Stiffness matrix of the spatial gradients: grad_x lambda^a = sum_k a_k lambda^(a - e_k)
// grad_x lambda_k, so entry (i, j) is the sum over k, l of a_ik a_jl (grad_x lambda_k .
// grad_x lambda_l) times the integral of lambda^(a_i + a_j - e_k - e_l).
Matrix stiffnessMatrix(const Simplex& s, const std::vector<std::vector<int>>& powers,
                       int spaceDim) {
  const std::size_t n = powers.size();
  const std::size_t m = s.V.size();
  Matrix K(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l) {
          const int ak = powers[i][k];
          const int al = powers[j][l];
          if (ak == 0 || al == 0) continue;
          double g = 0.0;
          for (int c = 0; c < spaceDim; ++c) g += s.gradLambda[k][c] * s.gradLambda[l][c];
          std::vector<int> b(m);
          for (std::size_t q = 0; q < m; ++q) b[q] = powers[i][q] + powers[j][q];
          --b[k];
          --b[l];
          K[i][j] += ak * al * g * s.monomialIntegral(b);
        }
  return K;
}

double largestMagnitude(const Matrix& A) {
  double m = 0.0;
  for (const auto& row : A)
    for (double v : row) m = std::max(m, std::fabs(v));
  return m;
}

// ---- the patch around one element ----

// The shapes: the reference triangle in (x, t) and tetrahedron in (x, y, t), and a sheared and
// scaled copy of each.
struct Shape {
  const char* name;
  int spaceDim;
  PhysicsComplex (*mesh)();
};

const Shape kShapes[] = {
    {"reference triangle", 1, [] { return PhysicsComplex::triangle(); }},
    {"scaled triangle", 1,
     [] {
       const double corners[3][2] = {{0.5, 0.25}, {2.5, 0.5}, {0.25, 1.0}};
       return PhysicsComplex::triangleAt(corners);
     }},
    {"reference tetrahedron", 2, [] { return PhysicsComplex::tetrahedron(); }},
    {"scaled tetrahedron", 2,
     [] {
       const double corners[4][3] = {{0.2, 0.1, 0.3}, {1.7, 0.1, 0.4}, {0.3, 1.4, 0.3},
                                     {0.2, 0.3, 1.5}};
       return PhysicsComplex::tetrahedronAt(corners);
     }},
};

// An element of order p on the first top cell of a shape, its patch sized with the element's
// unknowns starting at `offset` inside a system of offset + N + 2 unknowns, and the installed
// test physics, integrands and stage tables (all restored afterwards).
class AssemblyCase {
public:
  AssemblyCase(const Shape& shape, int p, int offsetIn = 3)
      : previousMaker(physicsMakerOf(qbtest::kScalarTestPhysicsType)),
        installed(installMaker()),
        setup(shape.spaceDim, shape.mesh(), p),
        offset(offsetIn) {
    std::copy(&ComputeIntegrand[0][0], &ComputeIntegrand[0][0] + 25, &savedIntegrands[0][0]);
    ComputeIntegrand[intSAssembly][interiorT] =
        static_cast<ComputeIntegrandOp>(&TestIntegrands::interiorValues);
    ComputeIntegrand[intSAssembly][boundaryT] =
        static_cast<ComputeIntegrandOp>(&TestIntegrands::facetValues);
    // Element interiors and interior facets share the interiorT entry.
    initElementStageTables();
    probe() = AssemblyProbe();
    N = setup.element(0).dofCount();
    PhyPatch& patch = setup.patch;
    patch.dofStart = {offset};
    for (int e = 0; e < patch.num_elementsBase; ++e)
      patch.dofStart.push_back(patch.dofStart.back() + setup.element(e).dofCount());
    total = patch.dofStart.back() + 2;
    for (SparsePatchSystem* s : {&patch.stiffness, &patch.stiffness_lin})
      startSparsePatch(*s, total);
    patch.residual = Eigen::VectorXd::Zero(total);
    patch.residual_lin = Eigen::VectorXd::Zero(total);
    patch.residualScale = Eigen::VectorXd::Zero(total);
    std::vector<std::vector<double>> V;
    collectCellVertexCoords(setup.mesh.top(0), V);
    simplex = std::make_unique<Simplex>(V);
  }
  ~AssemblyCase() {
    std::copy(&savedIntegrands[0][0], &savedIntegrands[0][0] + 25, &ComputeIntegrand[0][0]);
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, previousMaker);
  }
  AssemblyCase(const AssemblyCase&) = delete;
  AssemblyCase& operator=(const AssemblyCase&) = delete;

  // The element interior's cell or the boundary facet's cell, prepared for Assembly with every
  // stage flag raised.
  std::unique_ptr<PhyIntCellBASE> prepared(bool interior) {
    auto cell = interior ? setup.interiorCell(0) : setup.facetCell(0, boundaryT);
    // Descriptors and the geometry interface (measure factor, facet forms) as the patch set-up
    // fills them.
    cell->setDescriptors();
    cell->setupCellGeomInterface();
    cell->intFlags.resize(5);
    cell->intFlags = 1;
    cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
    probe().cell = cell.get();
    return cell;
  }

  // The interior facet shared by elements 0 and 1, prepared as above.
  std::unique_ptr<PhyIntCellBASE> preparedShared() {
    auto cell = setup.sharedFacetCell();
    cell->setDescriptors();
    cell->setupCellGeomInterface();
    cell->intFlags.resize(5);
    cell->intFlags = 1;
    cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
    probe().cell = cell.get();
    return cell;
  }

  VECTOR& coefficients() { return setup.element(0).physics.at(0)->tensorFld.at(0).fieldTensor().pCoef; }
  void setCoefficients(const std::vector<double>& c) {
    VECTOR& coef = coefficients();
    for (int i = 0; i < coef.extent(0); ++i) coef(i) = c[static_cast<std::size_t>(i)];
  }

  // The summed triplets as a dense matrix over the whole system.
  Matrix summed(const SparsePatchSystem& s) const {
    Matrix A(static_cast<std::size_t>(total), std::vector<double>(static_cast<std::size_t>(total), 0.0));
    for (const auto& t : s.triplets)
      A[static_cast<std::size_t>(t.row())][static_cast<std::size_t>(t.col())] += t.value();
    return A;
  }

  std::unique_ptr<Simplex> simplex;
  PhysicsMaker previousMaker;
  qbtest::ScopedScalarPhysics scalarProbe;
  bool installed;
  CellPatch setup;
  int offset;
  int N = 0;
  int total = 0;

private:
  static bool installMaker() {
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeAssemblyPhysics);
    return true;
  }
  ComputeIntegrandOp savedIntegrands[5][5] = {};
};

std::vector<double> chosenCoefficients(int n) {
  std::vector<double> c(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) c[static_cast<std::size_t>(i)] = std::sin(0.9 * i + 0.4) - 0.3;
  return c;
}

}  // namespace

// The Assembly stage of an element interior reproduces the Gram matrix of the element's basis
// (term u v) and the stiffness matrix of its spatial gradients (term grad_x u . grad_x v) in the
// patch's linear triplets at the element's first unknown, and the residual is that matrix times
// the coefficients of the element's polynomial; the cell is counted in the statistics.
TEST(IntCellAssembly, ElementMatricesEqualTheClosedFormsOverTheSimplex) {
  for (const Shape& shape : kShapes) {
    for (int p = 1; p <= 4; ++p)
      for (int term = 0; term < 2; ++term) {
        const bool mass = term == 0;
        SCOPED_TRACE(std::string(shape.name) + " p " + std::to_string(p) +
                     (mass ? " u v" : " grad u . grad v"));
        AssemblyCase c(shape, p);
        ASSERT_TRUE(c.setup.ok);
        // The premise of the closed forms: the basis functions are barycentric monomials.
        const std::vector<std::vector<int>> powers = qbtest::naturalBasisPowers(c.setup.element(0));
        ASSERT_EQ(static_cast<int>(powers.size()), c.N);
        probe().massTerm = mass;
        probe().gradientTerm = !mass;
        const std::vector<double> u = chosenCoefficients(c.N);
        c.setCoefficients(u);
        auto cell = c.prepared(true);
        {
          ptCoords& x = *cell->intCrds[0];
          x.update();
          const std::vector<double> l = c.simplex->lambdaAt(x.XC.X);
          const VECTOR& phi = cell->quadBasisVals[0].interior.values[0].vals;
          for (int i = 0; i < c.N; ++i) {
            double expected = 1.0;
            for (std::size_t j = 0; j < l.size(); ++j)
              expected *= std::pow(l[j], powers[static_cast<std::size_t>(i)][j]);
            ASSERT_NEAR(phi(i), expected, 1e-13) << "basis function " << i;
          }
        }
        ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));

        const Matrix truth = mass ? gramMatrix(*c.simplex, powers)
                                  : stiffnessMatrix(*c.simplex, powers, shape.spaceDim);
        const double scale = largestMagnitude(truth);
        ASSERT_GT(scale, 0.0);
        // The order-2 rule of the tetrahedron keeps its point coordinates to seven digits, which
        // bounds the exactness of the Gram matrix of the linear basis; every other rule is exact
        // to rounding.
        const double tolerance = shape.spaceDim == 2 && p == 1 && mass ? 1e-7 : 1e-13;
        PhyPatch& patch = c.setup.patch;
        EXPECT_TRUE(patch.stiffness.triplets.empty());
        const Matrix A = c.summed(patch.stiffness_lin);
        for (int i = 0; i < c.total; ++i)
          for (int j = 0; j < c.total; ++j) {
            const bool inside = i >= c.offset && i < c.offset + c.N && j >= c.offset &&
                                j < c.offset + c.N;
            const double expected =
                inside ? truth[static_cast<std::size_t>(i - c.offset)]
                              [static_cast<std::size_t>(j - c.offset)]
                       : 0.0;
            EXPECT_NEAR(A[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], expected,
                        tolerance * scale)
                << "entry (" << i << ", " << j << ")";
          }
        for (int i = 0; i < c.total; ++i) {
          double expected = 0.0;
          if (i >= c.offset && i < c.offset + c.N)
            for (int j = 0; j < c.N; ++j)
              expected += truth[static_cast<std::size_t>(i - c.offset)][static_cast<std::size_t>(j)] *
                          u[static_cast<std::size_t>(j)];
          EXPECT_NEAR(patch.residual_lin(i), expected, tolerance * scale * c.N) << "residual " << i;
        }
        EXPECT_EQ(patch.residual.norm(), 0.0);
        // One cell of the interior kind, its points, and its order 2p.
        EXPECT_EQ(patch.patchStats.cellKindCounts(0), 1.0);
        EXPECT_EQ(patch.patchStats.cellKindQdPoints(0), cell->intNumQuadsTotal);
        EXPECT_EQ(patch.patchStats.cellKindOrderSums(0), 2.0 * p);
        EXPECT_EQ(probe().integrandCalls, cell->intNumQuadsTotal);
        EXPECT_EQ(probe().termCalls, cell->intNumQuadsTotal);
      }
  }
}

// One triplet per block entry, zeros included, row by row at the element's offset; a second
// evaluation of the stage starts from cleared blocks and appends the same entries again.
TEST(IntCellAssembly, TripletsAreEveryBlockEntryInRowOrder) {
  AssemblyCase c(kShapes[0], 2, 4);
  auto cell = c.prepared(false);  // the boundary facet: the test physics fills a diagonal block
  ASSERT_EQ(cell->cellT.ct, boundaryT);
  for (int pass = 1; pass <= 2; ++pass) {
    ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
    const auto& triplets = c.setup.patch.stiffness_lin.triplets;
    ASSERT_EQ(static_cast<int>(triplets.size()), pass * c.N * c.N);
    double facetLength = 0.0;
    for (int q = 0; q < cell->intNumQuadsTotal; ++q) facetLength += cell->intWeights(q);
    EXPECT_NEAR(facetLength, 1.0, 1e-14);  // the facet x = 0, 0 <= t <= 1
    for (int k = 0; k < c.N * c.N; ++k) {
      const auto& t = triplets[static_cast<std::size_t>((pass - 1) * c.N * c.N + k)];
      const int i = k / c.N, j = k % c.N;
      EXPECT_EQ(t.row(), c.offset + i);
      EXPECT_EQ(t.col(), c.offset + j);
      EXPECT_NEAR(t.value(), i == j ? facetLength : 0.0, 1e-14);
    }
    for (int i = 0; i < c.N; ++i)
      EXPECT_NEAR(c.setup.patch.residual_lin(c.offset + i), pass * facetLength * (i + 1), 1e-13);
  }
  // The boundary side counts as the second side of the star values.
  EXPECT_TRUE(cell->validRiemann2Star);
  EXPECT_TRUE(cell->validAve2Star);
  EXPECT_EQ(c.setup.patch.patchStats.cellKindCounts(boundaryT), 2.0);
}

// A facet shared by two elements adds its four blocks pair by pair, (0, 0), (0, 1), (1, 0),
// (1, 1), each row by row at the two elements' first unknowns, then each side's residual.
TEST(IntCellAssembly, SharedFacetAddsEveryPairOfElementBlocks) {
  const Shape twoTriangles{"two triangles", 1, &PhysicsComplex::twoTriangles};
  AssemblyCase c(twoTriangles, 1, 2);
  auto cell = c.preparedShared();
  ASSERT_EQ(cell->numFacetInActivePatch, 2);
  ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
  EXPECT_EQ(probe().termCalls, 2 * cell->intNumQuadsTotal);
  double length = 0.0;
  for (int q = 0; q < cell->intNumQuadsTotal; ++q) length += cell->intWeights(q);
  const std::vector<int>& start = c.setup.patch.dofStart;
  const int n0 = c.setup.element(0).dofCount();
  const int n1 = c.setup.element(1).dofCount();
  const int sizes[2] = {n0, n1};
  const auto& triplets = c.setup.patch.stiffness_lin.triplets;
  ASSERT_EQ(triplets.size(), static_cast<std::size_t>((n0 + n1) * (n0 + n1)));
  std::size_t next = 0;
  for (int a = 0; a < 2; ++a)
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < sizes[a]; ++i)
        for (int j = 0; j < sizes[k]; ++j, ++next) {
          const auto& t = triplets[next];
          ASSERT_EQ(t.row(), start[static_cast<std::size_t>(a)] + i) << "pair " << a << k;
          ASSERT_EQ(t.col(), start[static_cast<std::size_t>(k)] + j) << "pair " << a << k;
          EXPECT_NEAR(t.value(), length * (10 * a + k + 1), 1e-13);
        }
  for (int a = 0; a < 2; ++a)
    for (int i = 0; i < sizes[a]; ++i)
      EXPECT_NEAR(c.setup.patch.residual_lin(start[static_cast<std::size_t>(a)] + i),
                  length * (a + 1), 1e-13);
  EXPECT_EQ(c.setup.patch.residual_lin(0), 0.0);
  EXPECT_EQ(c.setup.patch.patchStats.cellKindCounts(interiorT), 1.0);
}

// A nonlinear cell adds to the nonlinear triplets and residual and adds the magnitudes of its
// residual to the residual scale; the linear system stays empty.
TEST(IntCellAssembly, NonlinearCellFillsTheNonlinearSystemAndTheResidualScale) {
  AssemblyCase c(kShapes[1], 2);
  probe().massTerm = false;  // the stiffness times coefficients of mixed sign: a residual of both signs
  c.setCoefficients(chosenCoefficients(c.N));
  auto cell = c.prepared(true);
  cell->have_nonlinear = true;
  PhyPatch& patch = c.setup.patch;
  patch.residualScale.setConstant(1.0);
  ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
  EXPECT_TRUE(patch.stiffness_lin.triplets.empty());
  EXPECT_EQ(patch.residual_lin.norm(), 0.0);
  EXPECT_EQ(static_cast<int>(patch.stiffness.triplets.size()), c.N * c.N);
  bool bothSigns[2] = {false, false};
  for (int i = 0; i < c.total; ++i) {
    const double r = patch.residual(i);
    EXPECT_DOUBLE_EQ(patch.residualScale(i), 1.0 + std::fabs(r)) << i;
    if (r > 0) bothSigns[0] = true;
    if (r < 0) bothSigns[1] = true;
  }
  EXPECT_TRUE(bothSigns[0] && bothSigns[1]);
}

// With the patch's stiffness flag off only residuals are assembled, and they are those of the
// run with stiffness.
TEST(IntCellAssembly, StiffnessFlagOffAssemblesResidualsOnly) {
  std::vector<double> withStiffness;
  for (bool stiffness : {true, false}) {
    AssemblyCase c(kShapes[2], 2);
    c.setup.patch.computeStiffness = stiffness;
    c.setCoefficients(chosenCoefficients(c.N));
    auto cell = c.prepared(true);
    ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
    EXPECT_EQ(cell->computeStiffness, stiffness);
    EXPECT_EQ(c.setup.patch.stiffness_lin.triplets.size(),
              stiffness ? static_cast<std::size_t>(c.N * c.N) : 0u);
    std::vector<double> r(c.setup.patch.residual_lin.data(),
                          c.setup.patch.residual_lin.data() + c.total);
    if (stiffness) {
      withStiffness = r;
    } else {
      ASSERT_EQ(r.size(), withStiffness.size());
      for (std::size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], withStiffness[i], 1e-15) << i;
      EXPECT_GT(std::fabs(r[static_cast<std::size_t>(c.offset)]), 0.0);
    }
  }
}

// Cells that have nothing to do in the stage contribute nothing and report success: the stage
// flag 0, a cell the radiative-transfer configuration leaves out, and an order without points.
TEST(IntCellAssembly, CellsWithNothingToDoContributeNothing) {
  struct Case {
    const char* name;
    void (*change)(PhyIntCellBASE& cell, PhyConfig& run);
  };
  const Case cases[] = {
      {"stage flag 0", [](PhyIntCellBASE& cell, PhyConfig&) { cell.intFlags(intSAssembly) = 0; }},
      {"left out by radiative transfer",
       [](PhyIntCellBASE&, PhyConfig& run) {
         run.hasRTE = true;
         setRadiativeTransferCellOperations([](const PhyIntCellBASE&) { return true; }, nullptr);
       }},
      {"no integration order",
       [](PhyIntCellBASE& cell, PhyConfig&) {
         cell.intOrder.alphaB.clear();
         cell.intOrder.beta.clear();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AssemblyCase c(kShapes[0], 2);
    c.setCoefficients(chosenCoefficients(c.N));
    auto cell = c.prepared(true);
    k.change(*cell, c.setup.run.config());
    EXPECT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
    setRadiativeTransferCellOperations(nullptr, nullptr);
    EXPECT_EQ(probe().integrandCalls, 0);
    EXPECT_EQ(probe().termCalls, 0);
    EXPECT_TRUE(c.setup.patch.stiffness_lin.triplets.empty());
    EXPECT_EQ(c.setup.patch.residual_lin.norm(), 0.0);
    EXPECT_EQ(c.setup.patch.patchStats.cellKindCounts(0), 0.0);
  }
}

// With radiative transfer the basis values are built per point from the point and released after
// the stage, and every weight takes the angular weight of the phase-space point.
TEST(IntCellAssembly, RadiativeTransferBuildsBasisValuesPerPointAndWeighsAngularly) {
  std::vector<double> plain;
  for (bool radiative : {false, true}) {
    AssemblyCase c(kShapes[3], 1);
    c.setCoefficients(chosenCoefficients(c.N));
    auto cell = c.prepared(true);
    if (radiative) {
      c.setup.run.config().hasRTE = true;
      setRadiativeTransferCellOperations([](const PhyIntCellBASE&) { return false; },
                                         [](const newMesh::CellH&, const ptCoords&) { return 2.5; });
      cell->quadBasisVals.clear();
    }
    ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
    setRadiativeTransferCellOperations(nullptr, nullptr);
    const Eigen::VectorXd& r = c.setup.patch.residual_lin;
    if (!radiative) {
      plain.assign(r.data(), r.data() + r.size());
      continue;
    }
    EXPECT_TRUE(cell->quadBasisVals.empty());
    for (int i = 0; i < c.total; ++i) EXPECT_NEAR(r(i), 2.5 * plain[static_cast<std::size_t>(i)], 1e-14) << i;
    for (int q = 0; q < cell->intNumQuadsTotal; ++q)
      EXPECT_DOUBLE_EQ(probe().weights[static_cast<std::size_t>(q)], 2.5 * cell->intWeights(q));
  }
}

// With the first-coordinate switch every weight is multiplied by the point's first coordinate:
// on the boundary facet x = 0 nothing is added, inside the element each weight is w x.
TEST(IntCellAssembly, FirstCoordinateSwitchWeighsByX) {
  {
    AssemblyCase c(kShapes[0], 2);
    c.setup.run.config().axisymmetric = true;
    auto cell = c.prepared(false);
    ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
    ASSERT_EQ(probe().termCalls, cell->intNumQuadsTotal);
    for (double w : probe().weights) EXPECT_EQ(w, 0.0);
    EXPECT_EQ(c.setup.patch.residual_lin.norm(), 0.0);
    for (const auto& t : c.setup.patch.stiffness_lin.triplets) EXPECT_EQ(t.value(), 0.0);
  }
  {
    AssemblyCase c(kShapes[1], 2);
    c.setup.run.config().axisymmetric = true;
    auto cell = c.prepared(true);
    ASSERT_TRUE(cell->computeStage(intSAssembly, nullptr, nullptr));
    ASSERT_EQ(probe().termCalls, cell->intNumQuadsTotal);
    for (int q = 0; q < cell->intNumQuadsTotal; ++q) {
      ptCoords& x = *cell->intCrds[static_cast<std::size_t>(q)];
      x.update();
      EXPECT_DOUBLE_EQ(probe().weights[static_cast<std::size_t>(q)], cell->intWeights(q) * x.XC.X[0]);
    }
  }
}

// A point whose values cannot be computed ends the stage with false before any term is added or
// any block assembled.
TEST(IntCellAssembly, FailedValuesEndTheStageWithFalse) {
  AssemblyCase c(kShapes[0], 1);
  probe().integrandAnswer = false;
  auto cell = c.prepared(true);
  EXPECT_FALSE(cell->computeStage(intSAssembly, nullptr, nullptr));
  EXPECT_EQ(probe().integrandCalls, 1);
  EXPECT_EQ(probe().termCalls, 0);
  EXPECT_TRUE(c.setup.patch.stiffness_lin.triplets.empty());
}

// An element whose terms fail stops the run naming the stage, the mesh cell and the element; so do
// blocks that do not fit in the patch system, and a radiative-transfer run without its operations.
TEST(IntCellAssemblyDeathTest, FailuresStopWithTheirMessages) {
  {
    AssemblyCase c(kShapes[0], 1);
    probe().termsAnswer = false;
    auto cell = c.prepared(true);
    std::ostringstream ids;
    c.setup.element(0).printInteriorCellIDs(ids);
    const std::string message = "the terms of stage 2 failed on the interior side of the "
                                "integration cell of mesh cell " +
                                std::to_string(cell->geomCellBase.GetID()) + ", element " +
                                ids.str() + "\n";
    QB_EXPECT_FATAL(cell->computeStage(intSAssembly, nullptr, nullptr), message);
  }
  {
    AssemblyCase c(kShapes[0], 1);
    probe().termsAnswer = false;
    auto cell = c.prepared(false);
    std::ostringstream ids;
    c.setup.element(0).printInteriorCellIDs(ids);
    QB_EXPECT_FATAL(cell->computeStage(intSAssembly, nullptr, nullptr),
                    "the terms of stage 2 failed on the facet 0 side of the integration cell of "
                    "mesh cell " +
                        std::to_string(cell->geomCellBase.GetID()) + ", element " + ids.str() +
                        "\n");
  }
  {
    AssemblyCase c(kShapes[0], 1);
    auto cell = c.prepared(true);
    c.setup.patch.dofStart = {c.total - 1, c.total};
    QB_EXPECT_FATAL(cell->computeStage(intSAssembly, nullptr, nullptr),
                    "the integration cell of mesh cell " +
                        std::to_string(cell->geomCellBase.GetID()) + " adds " +
                        std::to_string(c.N) + " unknowns at " + std::to_string(c.total - 1) +
                        ", outside the patch system of " + std::to_string(c.total) +
                        " unknowns\n");
  }
  {
    AssemblyCase c(kShapes[0], 1);
    auto cell = c.prepared(true);
    c.setup.run.config().hasRTE = true;
    QB_EXPECT_FATAL(cell->computeStage(intSAssembly, nullptr, nullptr),
                    "the radiative-transfer exclusion of integration cells is not available\n");
    setRadiativeTransferCellOperations([](const PhyIntCellBASE&) { return false; }, nullptr);
    QB_EXPECT_FATAL(cell->computeStage(intSAssembly, nullptr, nullptr),
                    "the radiative-transfer angular weight of a point is not available\n");
    setRadiativeTransferCellOperations(nullptr, nullptr);
  }
}

// clearLocalSystem zeroes the residual blocks always and the stiffness blocks only with stiffness,
// and leaves empty blocks empty.
TEST(IntCellAssembly, ClearingTheLocalSystem) {
  qbtest::ScopedScalarPhysics physics;
  CellPatch setup(1, PhysicsComplex::twoTriangles(), 1);
  auto shared = setup.sharedFacetCell();
  shared->sizeLocalSystem(true);
  shared->InteriorInt = true;
  shared->stiffII.resize(2, 2);
  shared->resI.resize(2);
  auto fill = [&shared] {
    shared->stiffII = 1.0;
    shared->resI = 1.0;
    for (auto& row : shared->stiffFF)
      for (auto& block : row) block = 1.0;
    for (auto& r : shared->resF) r = 1.0;
  };
  fill();
  shared->clearLocalSystem(false);
  EXPECT_FALSE(shared->computeStiffness);
  EXPECT_EQ(blitz::sum(blitz::abs(shared->resI)), 0.0);
  for (auto& r : shared->resF) EXPECT_EQ(blitz::sum(blitz::abs(r)), 0.0);
  EXPECT_EQ(blitz::sum(shared->stiffII), 4.0);
  EXPECT_EQ(blitz::sum(shared->stiffFF[0][1]), static_cast<double>(shared->stiffFF[0][1].size()));
  fill();
  shared->clearLocalSystem(true);
  EXPECT_TRUE(shared->computeStiffness);
  EXPECT_EQ(blitz::sum(blitz::abs(shared->stiffII)), 0.0);
  for (auto& row : shared->stiffFF)
    for (auto& block : row) EXPECT_EQ(blitz::sum(blitz::abs(block)), 0.0);
  EXPECT_TRUE(shared->stiffIF.empty());
}
