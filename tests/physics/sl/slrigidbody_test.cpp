// The rigid-body part of the displacement on solid elements of small spacetime simplices (1+1,
// 2+1 and 3+1 dimensions). The displacement's coefficients are fitted in the test to closed-form
// fields; the expected rigid-body part is the L2-best rigid motion over the element, computed here
// from the Gram matrix of plain physical modes with a collapsed-coordinate quadrature of the
// simplex.
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "common/processstate.h"
#include "physics/core/phyelement.h"
#include "physics/core/phyintcell.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/intcellpatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "support/physics/physicsfixture.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

namespace {

using namespace qb;
using Vec = std::vector<double>;
using Field = std::function<Vec(const Vec&)>;  // spacetime point -> displacement components

std::unique_ptr<PhyPhysics> makeSolid(int subConfigIndex) {
  auto physics = std::make_unique<SLPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// One solid element on the top cell of a complex: its displacement is a vector of spaceDim
// components (a scalar with anti-plane shear) on the natural polynomials of order p.
class SolidElement {
public:
  SolidElement(int spaceDimIn, qbtest::PhysicsComplex meshIn, int p, bool antiPlane)
      : spaceDim(spaceDimIn), run(spaceDimIn, true), mesh(std::move(meshIn)),
        previous(physicsMakerOf(qbtest::kScalarTestPhysicsType)) {
    initPhysicsDispatchTables();
    registerPhysicsCore();
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeSolid);
    qbtest::ScalarTestSubConfig& sub = run.sub(0);
    PhyBasisOrderDesc basis;
    basis.dim = -1;
    basis.order = p;
    sub.setScalarTensorField(basis, pf_Disp);
    if (!antiPlane) {
      phyTensorFieldMaker& maker = sub.phyTenMaker[0];
      maker.tOrder = 1;
      maker.tDim = spaceDim;
      maker.mappFldTensor.setOrderDimType(1, spaceDim, tenFULL);
      maker.mappFldTensor = 0;
    }
    // A solid sub-configuration with that displacement: one-field, anti-plane as asked.
    auto* solidSub = new SLSubConfig(0);
    solidSub->pConf = &run.config();
    solidSub->subConfigIndex = 0;
    solidSub->physics_options.resize(4);
    solidSub->physics_options = 0;
    solidSub->physics_options(1) = antiPlane ? 1 : 0;
    solidSub->pFldMaker = sub.pFldMaker;
    solidSub->phyTenMaker = sub.phyTenMaker;
    solidSub->apFields = sub.apFields;
    solidSub->numberOfAPFields = sub.numberOfAPFields;
    solidSub->maxPossibleNumInterpolatedFields = sub.maxPossibleNumInterpolatedFields;
    solidSub->computablePhyFldsIncludingInterpolatedFields =
        sub.computablePhyFldsIncludingInterpolatedFields;
    run.config().subConf[0].reset(solidSub);
    element = std::make_unique<PhyElementBase>();
    element->initFromCells({mesh.top(0)}, 0, naturalM);
    element->setPatch(&patch);
    element->setupGeometry(&patch);
    ok = element->setupPhysics();
    element->computeInflowLevel();
    DofLayout patchLayout;
    patchLayout.pos.resize(1);
    patchLayout.pIndices.resize(1);
    patchLayout.pos = 0;
    patchLayout.pIndices = 0;
    element->peDof.initChildLevel(patchLayout, 0);
    element->chainDofLayouts();
    ok = element->setMaxElementOrder() && ok;
    qbtest::linkElementCells(*element, 0);
    for (PhyPhysics* physics : element->physics) {
      physics->maxPhysicsOrder.alphaB = {p};
      physics->maxPhysicsOrder.beta.clear();
    }
    element->maxElementOrder.alphaB = {p};
    element->maxElementOrder.beta.clear();
    element->descProp.interiorCompL.set(2, 1, 1, 1, 0);
    element->descProp.facetCompL.set(2, 1, 1, 1, 0);
    interior = cellPatchInterior();
    solid = element->physics.empty() ? nullptr : dynamic_cast<SLPhysics*>(element->physics[0]);
    if (solid != nullptr) {
      solid->solid.formulation = 0;
      solid->solid.antiPlaneShear = antiPlane;
    }
  }
  ~SolidElement() {
    element.reset();
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, previous);
  }

  int numComponents() const { return solid->solid.antiPlaneShear ? 1 : spaceDim; }
  PhyTensorField& displacement() { return solid->tensorFld[0]; }

  // The element's vertices in spacetime.
  std::vector<Vec> vertices() const {
    std::vector<Vec> out;
    for (const auto& entry : element->geomPropBase.e_vertices) out.push_back(entry.second);
    return out;
  }

  // A point at the spacetime coordinates X, placed on the element.
  std::unique_ptr<ptCoords> pointAt(const Vec& X) {
    auto point = std::make_unique<ptCoords>();
    qbtest::placePointOnElement(*point, *element, X);
    return point;
  }

  // Coefficients of the field u (a polynomial of the basis' order) by a least-squares fit at
  // sample points of the element; written into the displacement.
  void setField(const Field& u) {
    const std::vector<Vec> samples = samplePoints(5);
    PhyTensorField& f = displacement();
    for (int k = 0; k < numComponents(); ++k) {
      phyField& comp = f.fieldTensor[k];
      const int n = comp.pDof.dof;
      std::vector<Vec> M(static_cast<std::size_t>(n), Vec(static_cast<std::size_t>(n) + 1, 0.0));
      VECTOR phi;
      for (const Vec& X : samples) {
        auto point = pointAt(X);
        element->dBasis[static_cast<std::size_t>(comp.pBasisIndex)].computeValuesAtCoords(*point,
                                                                                        phi);
        const double target = u(X)[static_cast<std::size_t>(k)];
        for (int a = 0; a < n; ++a) {
          for (int b = 0; b < n; ++b) M[a][b] += phi(a) * phi(b);
          M[a][n] += phi(a) * target;
        }
      }
      const Vec c = solve(M);
      for (int j = 0; j < n; ++j) comp.pCoef(j) = c[static_cast<std::size_t>(j)];
    }
  }

  // Points of the element: barycentric combinations of the vertices on a lattice of `level`.
  std::vector<Vec> samplePoints(int level) const {
    const std::vector<Vec> V = vertices();
    const std::size_t m = V.size();
    std::vector<Vec> out;
    std::vector<int> a(m, 0);
    std::function<void(std::size_t, int)> rec = [&](std::size_t i, int left) {
      if (i + 1 == m) {
        a[i] = left;
        Vec X(V[0].size(), 0.0);
        // Shifted off the lattice so that no point lies on a facet.
        for (std::size_t j = 0; j < m; ++j)
          for (std::size_t q = 0; q < X.size(); ++q)
            X[q] += (a[j] + 0.5) / (level + 0.5 * m) * V[j][q];
        out.push_back(X);
        return;
      }
      for (int v = 0; v <= left; ++v) {
        a[i] = v;
        rec(i + 1, left - v);
      }
    };
    rec(0, level);
    return out;
  }

  // Gauss solution of the augmented system M (n rows, n + 1 columns).
  static Vec solve(std::vector<Vec> M) {
    const std::size_t n = M.size();
    for (std::size_t c = 0; c < n; ++c) {
      std::size_t pivot = c;
      for (std::size_t r = c + 1; r < n; ++r)
        if (std::fabs(M[r][c]) > std::fabs(M[pivot][c])) pivot = r;
      std::swap(M[c], M[pivot]);
      for (std::size_t r = 0; r < n; ++r) {
        if (r == c) continue;
        const double f = M[r][c] / M[c][c];
        for (std::size_t q = c; q <= n; ++q) M[r][q] -= f * M[c][q];
      }
    }
    Vec x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = M[i][n] / M[i][i];
    return x;
  }

  int spaceDim;
  qbtest::ElementRun run;
  qbtest::PhysicsComplex mesh;
  PhyPatch patch;
  std::unique_ptr<PhyElementBase> element;
  SLPhysics* solid = nullptr;
  bool ok = true;
  std::unique_ptr<PhyIntCellBASE> interior;

private:
  // The element's interior integration cell, linked as the patch set-up links it.
  std::unique_ptr<PhyIntCellBASE> cellPatchInterior() {
    auto cell = std::make_unique<PhyIntCellBASE>();
    PhyElementBaseInterior& in = *element->interiorCellsBase[0];
    cell->geomCellBase = in.geomCell;
    cell->cellT = PhyCellType(interiorT);
    cell->InteriorInt = true;
    cell->interiorIntBase.eh.set(0, 0, true, element.get());
    cell->interiorIntBase.pos = 0;
    if (in.interiorIntCellsBase.empty()) in.interiorIntCellsBase.resize(1);
    in.interiorIntCellsBase[0].pintCPtr = cell.get();
    // Every point shares the cell's geometry interface; the cell is attached to the patch.
    cell->cellCrds->gpi.own(std::make_unique<PhyGeomInterface>());
    cell->attachToPatch(patch);
    return cell;
  }

  PhysicsMaker previous;
};

// Integral over the simplex with vertices V of f, through collapsed coordinates and Gauss-Legendre
// points in each direction (exact for the polynomial degrees used here).
double integrate(const std::vector<Vec>& V, const std::function<double(const Vec&)>& f) {
  static const double gx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                               0.5384693101056831, 0.9061798459386640};
  static const double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                               0.4786286704993665, 0.2369268850561891};
  const std::size_t n = V.size() - 1;
  // |det| of the edge matrix: the reference simplex's volume scale.
  std::vector<Vec> E(n, Vec(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t q = 0; q < n; ++q) E[i][q] = V[i + 1][q] - V[0][q];
  double det = 1.0;
  {
    std::vector<Vec> A = E;
    for (std::size_t c = 0; c < n; ++c) {
      std::size_t p = c;
      for (std::size_t r = c + 1; r < n; ++r)
        if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
      if (p != c) std::swap(A[p], A[c]);
      det *= A[c][c];
      for (std::size_t r = c + 1; r < n; ++r) {
        const double m = A[r][c] / A[c][c];
        for (std::size_t q = c; q < n; ++q) A[r][q] -= m * A[c][q];
      }
    }
  }
  double total = 0.0;
  std::vector<int> idx(n, 0);
  while (true) {
    // Collapsed map of the cube point u to the reference simplex point xi.
    Vec xi(n);
    double rest = 1.0, w = std::fabs(det);
    for (std::size_t i = 0; i < n; ++i) {
      const double u = 0.5 * (gx[idx[i]] + 1.0);
      xi[i] = rest * u;
      w *= 0.5 * gw[idx[i]] * rest;
      rest *= 1.0 - u;
    }
    Vec X = V[0];
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t q = 0; q < n; ++q) X[q] += xi[i] * E[i][q];
    total += w * f(X);
    std::size_t k = 0;
    while (k < n && ++idx[k] == 5) idx[k++] = 0;
    if (k == n) break;
  }
  return total;
}

// Physical rigid-body modes of the space part of X: translations, then rotations.
std::vector<Vec> physicalModes(const Vec& X, int d, bool scalar) {
  if (scalar) return {Vec{1.0}};
  std::vector<Vec> m;
  for (int k = 0; k < d; ++k) {
    Vec e(static_cast<std::size_t>(d), 0.0);
    e[static_cast<std::size_t>(k)] = 1.0;
    m.push_back(e);
  }
  if (d == 2) m.push_back({-X[1], X[0]});
  if (d == 3) {
    m.push_back({-X[1], X[0], 0.0});
    m.push_back({0.0, -X[2], X[1]});
    m.push_back({X[2], 0.0, -X[0]});
  }
  return m;
}

double dot(const Vec& a, const Vec& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// The L2-best rigid motion of u over the simplex V.
Field bestRigidMotion(const std::vector<Vec>& V, const Field& u, int d, bool scalar) {
  const std::size_t L = physicalModes(V[0], d, scalar).size();
  std::vector<Vec> G(L, Vec(L + 1, 0.0));
  for (std::size_t l = 0; l < L; ++l) {
    for (std::size_t m = 0; m < L; ++m)
      G[l][m] = integrate(V, [&](const Vec& X) {
        const std::vector<Vec> modes = physicalModes(X, d, scalar);
        return dot(modes[l], modes[m]);
      });
    G[l][L] = integrate(V, [&](const Vec& X) { return dot(physicalModes(X, d, scalar)[l], u(X)); });
  }
  const Vec a = SolidElement::solve(G);
  return [a, d, scalar](const Vec& X) {
    const std::vector<Vec> modes = physicalModes(X, d, scalar);
    Vec out(modes[0].size(), 0.0);
    for (std::size_t l = 0; l < modes.size(); ++l)
      for (std::size_t k = 0; k < out.size(); ++k) out[k] += a[l] * modes[l][k];
    return out;
  };
}

const PhyFldC kProj(pf_Disp, Proj);
// The element's order-2 rule of the tetrahedron (the Gram matrix of the modes in 2+1 D) has the
// published seven-digit coordinates, so its integrals agree with the exact ones to about 1e-8.
constexpr double kAgreement = 5e-8;

// (Proj, Disp) at X: the value (when asked) and the sensitivity rows, per component.
struct ProjectedAt {
  bool hasValue = false;
  Vec value;
  std::vector<Vec> rows;
  int start = 0;
  int end = 0;
};

ProjectedAt projectAt(SolidElement& e, const Vec& X, bool withValue, int rT = 0) {
  auto point = e.pointAt(X);
  PhyFieldVals fv;
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  CellBasisValues shapes;
  ValDValReq req;
  req.value = withValue;
  req.derivative = true;
  e.solid->Compute_Proj_Disp(*point, fv, shapes, eInteriorI, req, rT);
  ProjectedAt out;
  out.hasValue = fv.hasFieldValue(kProj, eInteriorI, 0);
  if (out.hasValue) {
    const vTensor<double>& v = fv.cVal.getFieldValue(kProj, eInteriorI);
    for (int k = 0; k < v.numComponents(); ++k) out.value.push_back(v[k]);
  }
  dTensor& S = fv.cVal.getFieldDValue(kProj, eInteriorI, eInteriorI);
  out.start = S.lims(0);
  out.end = S.lims(1);
  for (int k = 0; k < S.numComponents(); ++k) {
    const gVector& row = S.tensor[k];
    Vec r;
    for (int i = row.start(); i < row.end(); ++i) r.push_back(row(i));
    out.rows.push_back(r);
  }
  return out;
}

struct Case {
  const char* name;
  int spaceDim;
  int p;
  bool antiPlane;
  int modes;
};

qbtest::PhysicsComplex complexOf(int spaceDim) {
  if (spaceDim == 1) return qbtest::PhysicsComplex::triangle();
  if (spaceDim == 2) return qbtest::PhysicsComplex::tetrahedron();
  return qbtest::PhysicsComplex::kuhnPentatopes(1);
}

const Case kCases[] = {
    {"1+1 D, p 1", 1, 1, false, 1},    {"1+1 D, p 2", 1, 2, false, 1},
    {"2+1 D, p 1", 2, 1, false, 3},    {"2+1 D, p 2", 2, 2, false, 3},
    {"3+1 D, p 1", 3, 1, false, 6},    {"3+1 D, p 2", 3, 2, false, 6},
    {"2+1 D anti-plane, p 2", 2, 2, true, 1},
};

// A general polynomial displacement of degree p in space and time.
Field generalField(int d, int p, bool scalar) {
  return [d, p, scalar](const Vec& X) {
    const double x = X[0], y = d > 1 ? X[1] : 0.0, z = d > 2 ? X[2] : 0.0;
    const double t = X[static_cast<std::size_t>(d)];
    const double q = p >= 2 ? 1.0 : 0.0;
    Vec u{0.3 + 1.7 * x - 0.4 * t + q * (2.0 * x * x - 1.1 * x * t),
          -0.2 + 0.9 * y + 0.6 * x + q * (y * y - 0.7 * t * t),
          0.5 - 1.3 * z + 0.8 * y + q * (0.4 * x * z + 1.5 * z * z + 0.8 * y * t)};
    u.resize(scalar ? 1 : static_cast<std::size_t>(d));
    if (scalar) u[0] = 0.1 + 0.8 * x - 1.2 * y + 0.5 * t + q * (x * y - 0.9 * t * t);
    return u;
  };
}

// A rigid motion: a translation and, in 2 and 3 dimensions, an infinitesimal rotation.
Field rigidField(int d, bool scalar) {
  return [d, scalar](const Vec& X) {
    if (scalar || d == 1) return Vec(scalar ? 1 : 1, 0.75);
    const Vec a{0.4, -1.1, 0.6};
    const Vec w{0.3, -0.8, 1.2};  // rotation vector (3-D); its third entry in the plane
    Vec u(static_cast<std::size_t>(d));
    if (d == 2) {
      u[0] = a[0] - w[2] * X[1];
      u[1] = a[1] + w[2] * X[0];
    } else {
      u[0] = a[0] + w[1] * X[2] - w[2] * X[1];
      u[1] = a[1] + w[2] * X[0] - w[0] * X[2];
      u[2] = a[2] + w[0] * X[1] - w[1] * X[0];
    }
    return u;
  };
}

Field difference(const Field& a, const Field& b) {
  return [a, b](const Vec& X) {
    Vec u = a(X);
    const Vec v = b(X);
    for (std::size_t k = 0; k < u.size(); ++k) u[k] -= v[k];
    return u;
  };
}

void expectProjection(SolidElement& e, const Field& expected, double tol) {
  for (const Vec& X : e.samplePoints(2)) {
    const ProjectedAt got = projectAt(e, X, true);
    ASSERT_TRUE(got.hasValue);
    const Vec want = expected(X);
    ASSERT_EQ(got.value.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR(got.value[k], want[k], tol) << "component " << k;
  }
}

TEST(SLRigidBodyProjection, RigidMotionsAreReproducedAndOtherFieldsGiveTheirBestRigidMotion) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SolidElement e(c.spaceDim, complexOf(c.spaceDim), c.p, c.antiPlane);
    ASSERT_TRUE(e.ok);
    ASSERT_NE(e.solid, nullptr);
    EXPECT_TRUE(e.solid->beginStage_PreAssembly());
    const int n = e.displacement().tenFDof.dof;
    EXPECT_EQ(e.solid->solid.rigidBodyModes.numModes, c.modes);
    EXPECT_EQ(e.solid->solid.rigidBodyCoefficients.extent(0), c.modes);
    EXPECT_EQ(e.solid->solid.rigidBodyCoefficients.extent(1), n);
    const std::vector<Vec> V = e.vertices();
    ASSERT_EQ(V.size(), static_cast<std::size_t>(c.spaceDim + 2));

    // A rigid motion is its own rigid-body part: the complement vanishes at every point.
    const Field rigid = rigidField(c.spaceDim, c.antiPlane);
    e.setField(rigid);
    expectProjection(e, rigid, kAgreement);

    // A general field gives the L2-best rigid motion; what is orthogonal to the modes gives 0.
    const Field general = generalField(c.spaceDim, c.p, c.antiPlane);
    const Field best = bestRigidMotion(V, general, c.spaceDim, c.antiPlane);
    e.setField(general);
    expectProjection(e, best, kAgreement);
    const Field orthogonal = difference(general, best);
    e.setField(orthogonal);
    expectProjection(e, [&](const Vec&) { return Vec(best(V[0]).size(), 0.0); }, kAgreement);
  }
}

// The sensitivity is the rigid-body part of each basis function, over the displacement's own
// coefficient range; it is made whether or not the value is asked, and only the value is
// left out without it.
TEST(SLRigidBodyProjection, SensitivityIsTheRigidPartOfEachBasisFunction) {
  for (const Case& c : {kCases[3], kCases[4], kCases[6]}) {
    SCOPED_TRACE(c.name);
    SolidElement e(c.spaceDim, complexOf(c.spaceDim), c.p, c.antiPlane);
    ASSERT_TRUE(e.ok);
    ASSERT_TRUE(e.solid->beginStage_PreAssembly());
    PhyTensorField& f = e.displacement();
    const int n = f.tenFDof.dof;
    const int first = f.fieldTensor[0].pDof.pos(1);
    const std::vector<Vec> V = e.vertices();
    const std::vector<Vec> points = e.samplePoints(1);

    std::vector<ProjectedAt> withValue, without;
    for (const Vec& X : points) {
      withValue.push_back(projectAt(e, X, true));
      without.push_back(projectAt(e, X, false));
    }
    for (std::size_t s = 0; s < points.size(); ++s) {
      EXPECT_FALSE(without[s].hasValue);
      EXPECT_EQ(without[s].start, first);
      EXPECT_EQ(without[s].end, first + n);
      ASSERT_EQ(without[s].rows.size(), static_cast<std::size_t>(e.numComponents()));
      for (std::size_t k = 0; k < without[s].rows.size(); ++k)
        ASSERT_EQ(without[s].rows[k], withValue[s].rows[k]);
    }

    // Coefficient i alone: its basis function's best rigid motion is row entry i.
    int i = 0;
    for (int k = 0; k < e.numComponents(); ++k) {
      phyField& comp = f.fieldTensor[k];
      for (int j = 0; j < comp.pDof.dof; ++j, ++i) {
        const int basisIndex = comp.pBasisIndex;
        const Field basisFunction = [&, k, j, basisIndex](const Vec& X) {
          auto point = e.pointAt(X);
          VECTOR phi;
          e.element->dBasis[static_cast<std::size_t>(basisIndex)].computeValuesAtCoords(*point,
                                                                                      phi);
          Vec u(static_cast<std::size_t>(e.numComponents()), 0.0);
          u[static_cast<std::size_t>(k)] = phi(j);
          return u;
        };
        const Field best = bestRigidMotion(V, basisFunction, c.spaceDim, c.antiPlane);
        for (std::size_t s = 0; s < points.size(); ++s) {
          const Vec want = best(points[s]);
          for (std::size_t q = 0; q < want.size(); ++q)
            EXPECT_NEAR(without[s].rows[q][static_cast<std::size_t>(i)], want[q], kAgreement)
                << "coefficient " << i << " component " << q;
        }
      }
    }
  }
}

// One mode (one space dimension): the value is the element's L2 mean of u at every point.
TEST(SLRigidBodyProjection, OneModeGivesTheMeanEverywhere) {
  SolidElement e(1, qbtest::PhysicsComplex::triangleAt({{0.5, 0.0}, {2.5, 0.2}, {0.9, 1.4}}), 2,
                 false);
  ASSERT_TRUE(e.ok);
  ASSERT_TRUE(e.solid->beginStage_PreAssembly());
  const Field u = [](const Vec& X) { return Vec{1.0 + X[0] * X[0] - 2.0 * X[0] * X[1]}; };
  e.setField(u);
  const std::vector<Vec> V = e.vertices();
  const double volume = integrate(V, [](const Vec&) { return 1.0; });
  const double mean = integrate(V, [&](const Vec& X) { return u(X)[0]; }) / volume;
  expectProjection(e, [mean](const Vec&) { return Vec{mean}; }, 1e-11);
}

// Other formulations leave the projection alone; a new stage rebuilds it for the current basis.
// The modes' values at the points are kept from element to element: an element after one of
// another kind (other point count, other mode shape) and one after an element like it give the
// same coefficients, bit for bit, as the first such element.
TEST(SLRigidBodyProjection, KeptModeValuesServeTheNextElementUnchanged) {
  struct Projected {
    blitz::Array<double, 2> coefficients;
  };
  const auto project = [](int dim, int p, bool antiPlane) {
    SolidElement e(dim, complexOf(dim), p, antiPlane);
    Projected out;
    EXPECT_TRUE(e.ok);
    if (!e.ok) return out;
    EXPECT_TRUE(e.solid->beginStage_PreAssembly());
    out.coefficients.reference(e.solid->solid.rigidBodyCoefficients.copy());
    return out;
  };
  const auto sameBits = [](const blitz::Array<double, 2>& a, const blitz::Array<double, 2>& b) {
    if (a.extent(0) != b.extent(0) || a.extent(1) != b.extent(1)) return false;
    for (int l = 0; l < a.extent(0); ++l)
      for (int i = 0; i < a.extent(1); ++i)
        if (std::memcmp(&a(l, i), &b(l, i), sizeof(double)) != 0) return false;
    return true;
  };
  const Projected first = project(2, 1, false);
  ASSERT_GT(first.coefficients.size(), 0);
  for (const Case& other : {Case{"3+1 D, p 2", 3, 2, false, 6},
                            Case{"2+1 D anti-plane, p 2", 2, 2, true, 1}}) {
    SCOPED_TRACE(other.name);
    const Projected between = project(other.spaceDim, other.p, other.antiPlane);
    ASSERT_EQ(between.coefficients.extent(0), other.modes);
    const Projected after = project(2, 1, false);
    const Projected again = project(2, 1, false);
    EXPECT_TRUE(sameBits(after.coefficients, first.coefficients));
    EXPECT_TRUE(sameBits(again.coefficients, first.coefficients));
  }
}

TEST(SLRigidBodyProjection, BuiltOnlyForTheOneFieldFormulationAtEveryStage) {
  for (int formulation : {1, 2}) {
    SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
    ASSERT_TRUE(e.ok);
    e.solid->solid.formulation = formulation;
    EXPECT_TRUE(e.solid->beginStage_PreAssembly());
    EXPECT_EQ(e.solid->solid.rigidBodyModes.numModes, 0);
    EXPECT_EQ(e.solid->solid.rigidBodyCoefficients.size(), 0);
  }
  SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 2, false);
  ASSERT_TRUE(e.ok);
  ASSERT_TRUE(e.solid->beginStage_PreAssembly());
  const blitz::Array<double, 2> first = e.solid->solid.rigidBodyCoefficients.copy();
  ASSERT_TRUE(e.solid->beginStage_PreAssembly());
  const blitz::Array<double, 2>& again = e.solid->solid.rigidBodyCoefficients;
  ASSERT_EQ(again.extent(0), first.extent(0));
  ASSERT_EQ(again.extent(1), first.extent(1));
  for (int l = 0; l < first.extent(0); ++l)
    for (int i = 0; i < first.extent(1); ++i) EXPECT_NEAR(again(l, i), first(l, i), 1e-13);
}

// rT 2 also gives the value and the sensitivity in the local frame (here without a local frame:
// the same entries).
TEST(SLRigidBodyProjection, LocalFrameCopy) {
  SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  ASSERT_TRUE(e.ok);
  ASSERT_TRUE(e.solid->beginStage_PreAssembly());
  e.setField(rigidField(2, false));
  auto point = e.pointAt({0.2, 0.3, 0.1});
  PhyFieldVals fv;
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  CellBasisValues shapes;
  ValDValReq req;
  req.derivative = true;
  e.solid->Compute_Proj_Disp(*point, fv, shapes, eInteriorI, req, 2);
  ASSERT_TRUE(fv.hasFieldValue(kProj, eInteriorI, 1));
  const vTensor<double>& c = fv.cVal.getFieldValue(kProj, eInteriorI);
  const vTensor<double>& r = fv.rVal.getFieldValue(kProj, eInteriorI);
  const Vec want = rigidField(2, false)({0.2, 0.3, 0.1});
  ASSERT_EQ(r.numComponents(), 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(c[k], want[static_cast<std::size_t>(k)], kAgreement);
    EXPECT_DOUBLE_EQ(r[k], c[k]);
  }
  dTensor& dc = fv.cVal.getFieldDValue(kProj, eInteriorI, eInteriorI);
  dTensor& dr = fv.rVal.getFieldDValue(kProj, eInteriorI, eInteriorI);
  ASSERT_EQ(dr.state, 2);
  for (int k = 0; k < 2; ++k)
    for (int i = dc.tensor[k].start(); i < dc.tensor[k].end(); ++i)
      EXPECT_DOUBLE_EQ(dr.tensor[k](i), dc.tensor[k](i));
}

// The quadrature record is rebuilt for a new order only.
TEST(SLRigidBodyQuadOrder, RebuildsOnlyOnANewOrder) {
  SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  ASSERT_TRUE(e.ok);
  std::vector<PhyIntCellBASE*> cells{e.interior.get()};
  PhyQuadBasisData data(cells, Omega);
  SLRigidBodyQuad quad;
  quad.data = &data;
  quad.setIntegrationOrder(2);
  EXPECT_EQ(quad.integrationOrder, 2);
  ASSERT_GT(quad.numQuad, 0);
  EXPECT_EQ(quad.numQuad, data.numQuadPts());
  const ptCoords* firstPoint = &quad.quadPts(0);
  const int count2 = quad.numQuad;
  quad.setIntegrationOrder(2);
  EXPECT_EQ(&quad.quadPts(0), firstPoint);
  EXPECT_EQ(quad.numQuad, count2);
  quad.setIntegrationOrder(5);
  EXPECT_EQ(quad.integrationOrder, 5);
  EXPECT_EQ(quad.numQuad, data.numQuadPts());
  EXPECT_GT(quad.numQuad, count2);
  // The weights of a rule sum to the element's measure at every order.
  double sum2 = 0.0, sum5 = 0.0;
  for (int q = 0; q < quad.numQuad; ++q) sum5 += quad.quadWeights(q);
  quad.setIntegrationOrder(2);
  for (int q = 0; q < quad.numQuad; ++q) sum2 += quad.quadWeights(q);
  EXPECT_NEAR(sum2, sum5, 1e-12);
}

// The projection builds points of its own: an interior cell prepared for a stage keeps the order,
// the points, the weights and the basis values of that stage through the set-up, whatever that
// order is against the projection's. A cell that no stage has prepared stays unprepared.
TEST(SLRigidBodyProjection, InteriorCellsKeepTheirStagePoints) {
  struct Prepared {
    std::vector<int> order;
    int total = 0;
    std::vector<Vec> points;
    Vec weights;
    std::vector<const ptCoords*> objects;
    std::size_t basisEntries = 0;
  };
  const auto prepared = [](const PhyIntCellBASE& cell) {
    Prepared out;
    out.order = cell.intOrder.alphaB;
    out.total = cell.intNumQuadsTotal;
    for (const std::unique_ptr<ptCoords>& point : cell.intCrds) {
      std::vector<double> X;
      point->copyCoords(X);
      out.points.push_back(X);
      out.objects.push_back(point.get());
    }
    for (int q = 0; q < cell.intWeights.extent(0); ++q) out.weights.push_back(cell.intWeights(q));
    out.basisEntries = cell.quadBasisVals.size();
    return out;
  };
  const auto expectSame = [](const Prepared& got, const Prepared& want) {
    EXPECT_EQ(got.order, want.order);
    EXPECT_EQ(got.total, want.total);
    EXPECT_EQ(got.objects, want.objects);
    ASSERT_EQ(got.points.size(), want.points.size());
    for (std::size_t q = 0; q < want.points.size(); ++q) {
      ASSERT_EQ(got.points[q].size(), want.points[q].size());
      for (std::size_t k = 0; k < want.points[q].size(); ++k)
        EXPECT_EQ(std::memcmp(&got.points[q][k], &want.points[q][k], sizeof(double)), 0);
    }
    EXPECT_EQ(got.weights, want.weights);
    EXPECT_EQ(got.basisEntries, want.basisEntries);
  };

  // A cell no stage has prepared.
  {
    SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
    ASSERT_TRUE(e.ok);
    ASSERT_TRUE(e.solid->beginStage_PreAssembly());
    EXPECT_TRUE(e.interior->intOrder.alphaB.empty());
    EXPECT_TRUE(e.interior->intCrds.empty());
    EXPECT_TRUE(e.interior->quadBasisVals.empty());
  }

  // Cells prepared at orders below, at and above the projection's own (2 for p 1).
  for (int order : {1, 2, 5}) {
    SCOPED_TRACE("stage order " + std::to_string(order));
    SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
    ASSERT_TRUE(e.ok);
    PhyIntCellBASE& cell = *e.interior;
    PhyAlphaBeta wanted;
    wanted.alphaB = {order};
    PhyAlphaBeta counts;
    ASSERT_TRUE(cell.computeIntegrationPoints(wanted, cell.intCrds, cell.intWeights, Omega, counts));
    cell.intNumQuads = counts;
    cell.intNumQuadsTotal = getNumQuadsTotal(counts);
    ASSERT_GT(cell.intNumQuadsTotal, 0);
    ASSERT_EQ(cell.intOrder.alphaB, std::vector<int>{order});
    ASSERT_EQ(cell.refreshQuadBasisVals(), cell.intNumQuadsTotal);
    const Prepared before = prepared(cell);

    ASSERT_TRUE(e.solid->beginStage_PreAssembly());
    ASSERT_GT(e.solid->solid.rigidBodyCoefficients.size(), 0);
    expectSame(prepared(cell), before);
  }
}

// The set-up's quadrature record and lists serve the run's next elements. An element set up after
// elements of other kinds gives the coefficients, bit for bit, of the same element set up first in
// a new run; an element like the last one takes from the allocator only what it keeps itself.
TEST(SLRigidBodyProjection, KeptSetUpStorageGivesTheFreshCoefficients) {
  const auto coefficientsOf = [](SolidElement& e) {
    blitz::Array<double, 2> out;
    EXPECT_TRUE(e.solid->beginStage_PreAssembly());
    out.reference(e.solid->solid.rigidBodyCoefficients.copy());
    return out;
  };
  const auto sameBits = [](const blitz::Array<double, 2>& a, const blitz::Array<double, 2>& b) {
    if (a.size() == 0 || a.extent(0) != b.extent(0) || a.extent(1) != b.extent(1)) return false;
    for (int l = 0; l < a.extent(0); ++l)
      for (int i = 0; i < a.extent(1); ++i)
        if (std::memcmp(&a(l, i), &b(l, i), sizeof(double)) != 0) return false;
    return true;
  };
  struct Kind {
    int dim;
    int p;
    bool antiPlane;
    qbtest::PhysicsComplex (*mesh)();
  };
  const Kind kinds[] = {
      {2, 1, false, [] { return qbtest::PhysicsComplex::tetrahedron(); }},
      {1, 2, false,
       [] { return qbtest::PhysicsComplex::triangleAt({{0.5, 0.0}, {2.5, 0.2}, {0.9, 1.4}}); }},
      {3, 2, false, [] { return qbtest::PhysicsComplex::kuhnPentatopes(1); }},
      {2, 2, true, [] { return qbtest::PhysicsComplex::tetrahedron(); }},
  };
  std::vector<blitz::Array<double, 2>> fresh;
  for (const Kind& k : kinds) {
    resetRunState();
    SolidElement e(k.dim, k.mesh(), k.p, k.antiPlane);
    ASSERT_TRUE(e.ok);
    fresh.push_back(coefficientsOf(e));
  }
  // Every kind after every other, in one run.
  resetRunState();
  for (std::size_t a = 0; a < std::size(kinds); ++a)
    for (std::size_t b = 0; b < std::size(kinds); ++b) {
      SCOPED_TRACE("kind " + std::to_string(b) + " after kind " + std::to_string(a));
      for (std::size_t k : {a, b}) {
        SolidElement e(kinds[k].dim, kinds[k].mesh(), kinds[k].p, kinds[k].antiPlane);
        ASSERT_TRUE(e.ok);
        EXPECT_TRUE(sameBits(coefficientsOf(e), fresh[k]));
      }
    }

  // A tetrahedron right after a tetrahedron: what is left is the element's projection cell's list
  // of cells. The quadrature record and the cells' lists were built anew for every element before,
  // and the coefficients' array is one the previous element gave back.
  {
    SolidElement before(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
    ASSERT_TRUE(before.ok);
    ASSERT_TRUE(before.solid->beginStage_PreAssembly());
  }
  SolidElement warm(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  ASSERT_TRUE(warm.ok);
  {
    const qbtest::AllocationWatch watch;
    ASSERT_TRUE(warm.solid->beginStage_PreAssembly());
    EXPECT_LE(watch.count(), 1u);
  }
  EXPECT_TRUE(sameBits(warm.solid->solid.rigidBodyCoefficients, fresh[0]));
}

// The set-up's storage (cells, quadrature record, basis values, the modes' values at the points
// and the projection's matrices) belongs to the run: the run reset empties it, so that the next
// set-up builds it again, and the coefficients are the same bits either way.
TEST(SLRigidBodyProjection, TheRunResetEmptiesTheSetUpStorage) {
  const auto setUp = [](std::size_t& count) {
    SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
    EXPECT_TRUE(e.ok);
    blitz::Array<double, 2> out;
    if (!e.ok) return out;
    {
      const qbtest::AllocationWatch watch;
      EXPECT_TRUE(e.solid->beginStage_PreAssembly());
      count = watch.count();
    }
    out.reference(e.solid->solid.rigidBodyCoefficients.copy());
    return out;
  };
  std::size_t first = 0, warm = 0, afterReset = 0;
  resetRunState();
  const blitz::Array<double, 2> a = setUp(first);
  const blitz::Array<double, 2> b = setUp(warm);
  resetRunState();
  const blitz::Array<double, 2> c = setUp(afterReset);
  EXPECT_LT(warm, first);
  EXPECT_GT(afterReset, warm);
  ASSERT_GT(a.size(), 0);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_EQ(c.size(), a.size());
  EXPECT_EQ(std::memcmp(b.data(), a.data(), sizeof(double) * a.size()), 0);
  EXPECT_EQ(std::memcmp(c.data(), a.data(), sizeof(double) * a.size()), 0);
}

// The coefficient arrays are lent to the elements: elements alive at the same time never share
// one (each keeps its own coefficients while the others are set up), and an element that is gone
// gives its array to the next element of its size.
TEST(SLRigidBodyProjection, LiveElementsKeepTheirOwnCoefficientArrays) {
  const auto same = [](const blitz::Array<double, 2>& a, const blitz::Array<double, 2>& b) {
    return a.size() > 0 && a.extent(0) == b.extent(0) && a.extent(1) == b.extent(1) &&
           std::memcmp(a.copy().data(), b.copy().data(), sizeof(double) * a.size()) == 0;
  };
  resetRunState();
  auto first = std::make_unique<SolidElement>(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  ASSERT_TRUE(first->ok);
  ASSERT_TRUE(first->solid->beginStage_PreAssembly());
  const blitz::Array<double, 2> firstValues = first->solid->solid.rigidBodyCoefficients.copy();
  const double* firstArray = first->solid->solid.rigidBodyCoefficients.data();
  // Alive together: one like it and one of another order.
  SolidElement like(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  SolidElement higher(2, qbtest::PhysicsComplex::tetrahedron(), 2, false);
  ASSERT_TRUE(like.ok);
  ASSERT_TRUE(higher.ok);
  ASSERT_TRUE(like.solid->beginStage_PreAssembly());
  ASSERT_TRUE(higher.solid->beginStage_PreAssembly());
  EXPECT_NE(like.solid->solid.rigidBodyCoefficients.data(), firstArray);
  EXPECT_TRUE(same(first->solid->solid.rigidBodyCoefficients, firstValues));
  EXPECT_TRUE(same(like.solid->solid.rigidBodyCoefficients, firstValues));
  // A stage again keeps the element's own array.
  ASSERT_TRUE(first->solid->beginStage_PreAssembly());
  EXPECT_EQ(first->solid->solid.rigidBodyCoefficients.data(), firstArray);
  EXPECT_TRUE(same(first->solid->solid.rigidBodyCoefficients, firstValues));
  // Gone: its array serves the next element like it, with that element's values.
  first.reset();
  SolidElement next(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  ASSERT_TRUE(next.ok);
  ASSERT_TRUE(next.solid->beginStage_PreAssembly());
  EXPECT_EQ(next.solid->solid.rigidBodyCoefficients.data(), firstArray);
  EXPECT_TRUE(same(next.solid->solid.rigidBodyCoefficients, firstValues));
  EXPECT_TRUE(same(like.solid->solid.rigidBodyCoefficients, firstValues));
}

// Arrays held for long (more of them than the set-up keeps) are never lent again while held: every
// element gets an array of its own, and the held ones keep their values.
TEST(SLRigidBodyProjection, HeldCoefficientArraysAreNeverLent) {
  resetRunState();
  std::vector<blitz::Array<double, 2>> held;
  blitz::Array<double, 2> values;
  for (int i = 0; i < 70; ++i) {
    SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
    ASSERT_TRUE(e.ok);
    ASSERT_TRUE(e.solid->beginStage_PreAssembly());
    const blitz::Array<double, 2>& mine = e.solid->solid.rigidBodyCoefficients;
    for (const blitz::Array<double, 2>& other : held) ASSERT_NE(other.data(), mine.data()) << i;
    if (i == 0) values.reference(mine.copy());
    held.emplace_back();
    held.back().reference(mine);
  }
  for (const blitz::Array<double, 2>& h : held)
    EXPECT_EQ(std::memcmp(h.copy().data(), values.data(), sizeof(double) * values.size()), 0);
}

// The work storage of the projection at a point serves the next elements: the first point of an
// element after one like it takes nothing from the allocator, and gives that element's values.
TEST(SLRigidBodyProjection, AFirstPointAfterALikeElementAllocatesNothing) {
  PhyFieldVals fv;
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  CellBasisValues shapes;
  ValDValReq req;
  req.derivative = true;
  const Vec X{0.2, 0.3, 0.1};
  {
    SolidElement first(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(first.solid->beginStage_PreAssembly());
    first.setField(generalField(2, 1, false));
    auto point = first.pointAt(X);
    first.solid->Compute_Proj_Disp(*point, fv, shapes, eInteriorI, req, 0);
  }
  SolidElement next(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  ASSERT_TRUE(next.ok);
  ASSERT_TRUE(next.solid->beginStage_PreAssembly());
  const Field rigid = rigidField(2, false);
  next.setField(rigid);
  auto point = next.pointAt(X);
  {
    const qbtest::AllocationWatch watch;
    next.solid->Compute_Proj_Disp(*point, fv, shapes, eInteriorI, req, 0);
    EXPECT_EQ(watch.count(), 0u);
  }
  const vTensor<double>& value = fv.cVal.getFieldValue(kProj, eInteriorI);
  const Vec want = rigid(X);
  ASSERT_EQ(value.numComponents(), 2);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(value[k], want[static_cast<std::size_t>(k)], kAgreement);
}

TEST(SLRigidBodyProjection, CellBeforeTheSetUpStops) {
  SolidElement e(2, qbtest::PhysicsComplex::tetrahedron(), 1, false);
  ASSERT_TRUE(e.ok);
  QB_EXPECT_FATAL(projectAt(e, {0.2, 0.2, 0.2}, true),
                  "the rigid-body part of the displacement is asked before its projection is "
                  "set up\n");
}

}  // namespace
