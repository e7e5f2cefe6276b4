// The tensor-field computations of the dispatch tables on elements of a spacetime triangle and a
// spacetime tetrahedron: fields that are chosen quadratic polynomials give their closed-form values
// and derivatives, the derivative rows are the cached basis rows on the components' dof ranges,
// and the look-up, the frame mirroring, the inflow tracker and the failures behave.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/coordmanager.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "physics/core/tensorfieldcomponents.h"

using namespace qb;
using qbtest::ElementRun;
using qbtest::PhysicsComplex;

namespace {

// u(X) = a + g.X + X^T H X over the full coordinates (space, then time); H symmetric.
struct Quadratic {
  double a = 0.0;
  std::vector<double> g;
  std::vector<std::vector<double>> H;

  double value(const std::vector<double>& X) const {
    double v = a;
    for (std::size_t c = 0; c < X.size(); ++c) {
      v += g[c] * X[c];
      for (std::size_t e = 0; e < X.size(); ++e) v += X[c] * H[c][e] * X[e];
    }
    return v;
  }
  double d(const std::vector<double>& X, int c) const {
    double v = g[static_cast<std::size_t>(c)];
    for (std::size_t e = 0; e < X.size(); ++e) v += 2.0 * H[static_cast<std::size_t>(c)][e] * X[e];
    return v;
  }
  double d2(int c, int e) const {
    return 2.0 * H[static_cast<std::size_t>(c)][static_cast<std::size_t>(e)];
  }
  // The symmetric multi-affine form of degree n that agrees with u on the diagonal.
  double blossom(const std::vector<const std::vector<double>*>& P) const {
    const double n = static_cast<double>(P.size());
    double v = a;
    for (const std::vector<double>* p : P)
      for (std::size_t c = 0; c < p->size(); ++c) v += g[c] * (*p)[c] / n;
    for (std::size_t i = 0; i < P.size(); ++i)
      for (std::size_t j = 0; j < P.size(); ++j) {
        if (i == j) continue;
        for (std::size_t c = 0; c < P[i]->size(); ++c)
          for (std::size_t e = 0; e < P[j]->size(); ++e)
            v += (*P[i])[c] * H[c][e] * (*P[j])[e] / (n * (n - 1.0));
      }
    return v;
  }
};

Quadratic quadratic(int dim, int seed) {
  Quadratic q;
  q.a = 0.3 + 0.1 * seed;
  q.g.resize(static_cast<std::size_t>(dim));
  q.H.assign(static_cast<std::size_t>(dim), std::vector<double>(static_cast<std::size_t>(dim)));
  for (int c = 0; c < dim; ++c) {
    q.g[static_cast<std::size_t>(c)] = std::sin(1.1 * c + 0.7 * seed) - 0.2;
    for (int e = 0; e <= c; ++e)
      q.H[static_cast<std::size_t>(c)][static_cast<std::size_t>(e)] =
          q.H[static_cast<std::size_t>(e)][static_cast<std::size_t>(c)] =
              std::cos(0.9 * c + 1.3 * e + 0.4 * seed);
  }
  return q;
}

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// An element on the first top cell of a complex, with the natural basis of order p, and the
// coefficients of a quadratic in it: for functions prod lambda_j^e_j of one degree n, the
// coefficient is n! / prod e_j! times the blossom at the vertices taken e_j times each.
struct ElementAt {
  ElementRun run;
  PhysicsComplex mesh;
  PhyElementBase element;
  std::vector<std::vector<int>> powers;
  std::vector<std::vector<double>> V;
  int spaceDim;

  ElementAt(bool tetrahedron, int p)
      : run(tetrahedron ? 2 : 1, true),
        mesh(tetrahedron ? PhysicsComplex::tetrahedron() : PhysicsComplex::triangle()),
        spaceDim(tetrahedron ? 2 : 1) {
    element.initFromCells({mesh.top(0)}, 0, naturalM);
    qbtest::linkElementCells(element, 0);
    qbtest::setNaturalBasis(element, spaceDim + 1, p);
    powers = qbtest::naturalBasisPowers(element);
    collectCellVertexCoords(mesh.top(0), V);
  }
  int numFunctions() const { return static_cast<int>(powers.size()); }

  std::vector<double> coefficientsOf(const Quadratic& q) const {
    std::vector<double> c;
    for (const std::vector<int>& e : powers) {
      int n = 0;
      double multinomial = 1.0;
      std::vector<const std::vector<double>*> points;
      for (std::size_t j = 0; j < e.size(); ++j) {
        n += e[j];
        multinomial /= factorial(e[j]);
        for (int r = 0; r < e[j]; ++r) points.push_back(&V[j]);
      }
      c.push_back(factorial(n) * multinomial * q.blossom(points));
    }
    return c;
  }
  // The point with barycentric coordinates l.
  std::vector<double> pointAt(const std::vector<double>& l) const {
    std::vector<double> X(V[0].size(), 0.0);
    for (std::size_t j = 0; j < V.size(); ++j)
      for (std::size_t a = 0; a < X.size(); ++a) X[a] += l[j] * V[j][a];
    return X;
  }
};

phyField component(int basis, int start, const std::vector<double>& coef) {
  return qbtest::tensorFieldComponent(basis, start, coef);
}

PhyTensorField vectorField(phyF pf, const std::vector<phyField>& comps) {
  PhyTensorField t;
  t.pFld = pf;
  t.fieldTensor.setOrderDimType(1, static_cast<int>(comps.size()), tenFULL);
  for (std::size_t i = 0; i < comps.size(); ++i) t.fieldTensor(static_cast<int>(i)) = comps[i];
  return t;
}

PhyTensorField scalarField(phyF pf, const phyField& comp) {
  PhyTensorField t;
  t.pFld = pf;
  t.fieldTensor.setOrderType(0, tenFULL);
  t.fieldTensor() = comp;
  return t;
}

// A point of the element: its coordinates, blocks, basis values of every block and the field
// values with one slot per facet of the element.
struct PointAt {
  std::vector<double> X;
  ptCoords crds;
  CellBasisValues shapes;
  PhyFieldVals fv;

  PointAt(ElementAt& e, const std::vector<double>& l) : X(e.pointAt(l)) {
    qbtest::placePointOnElement(crds, e.element, X);
    const DerivOrderFlags all = qbtest::everyDerivative(runCoordManager().numParts);
    shapes.interior = BasisValuesAtPoint(&e.element);
    computeBasisValuesAtPoint(shapes.interior, crds, 0, -1, &all, true);
    const int n = e.element.numFacetCells();
    shapes.facets.assign(static_cast<std::size_t>(n), BasisValuesAtPoint(&e.element));
    for (int k = 0; k < n; ++k)
      computeBasisValuesAtPoint(shapes.facets[static_cast<std::size_t>(k)], crds, 0, k, &all,
                                true);
    shapes.computed = true;
    fv.cellT.ct = interiorT;
    fv.cVal.init(n, n, true);
    fv.rVal.init(n, n, true);
  }
  const BasisValuesAtPoint& side(int e_Index) const {
    return e_Index < 0 ? shapes.interior : shapes.facets[static_cast<std::size_t>(e_Index)];
  }
  PhySideFields& values(int e_Index, int rT = 0) {
    PhyElementFields& f = rT == 1 ? fv.rVal : fv.cVal;
    return e_Index < 0 ? f.eI : f.eF[static_cast<std::size_t>(e_Index)];
  }
  dTensor& rows(const PhyFldC& key, int e_Index, int rT = 0) {
    PhySideFields& s = values(e_Index, rT);
    return e_Index < 0 ? s.eDValDeI[key] : s.eDValDeF[static_cast<std::size_t>(e_Index)][key];
  }
};

const ValDValReq kBoth{true, true};

// A displacement of two quadratic components on a 2-D element and two points of it; the field
// values of point a serve as the holder kept from point to point.
struct TwoPointsOfADisplacement {
  ElementAt e{true, 2};
  PhyTensorField disp = displacementOf(e);
  PointAt a{e, {0.1, 0.2, 0.3, 0.4}};
  PointAt b{e, {0.4, 0.3, 0.2, 0.1}};
  PhyFieldVals& holder = a.fv;

  static PhyTensorField displacementOf(ElementAt& e) {
    const int nb = e.numFunctions();
    const int dim = e.spaceDim + 1;
    return vectorField(pf_Disp, {component(0, 0, e.coefficientsOf(quadratic(dim, 2))),
                                 component(0, nb, e.coefficientsOf(quadratic(dim, 3)))});
  }
};

void run(compT cT, PhyTensorField& field, PointAt& pt, int e_Index, ValDValReq req = kBoth,
         int rT = 0) {
  const PhyTensorFieldOp op = PhyTensorFieldCompute[cT];
  ASSERT_NE(op, nullptr);
  op(field, pt.crds, pt.fv, pt.shapes, e_Index, req, rT);
}

// Row g equals w times basis row `basis` on [start, start + n) and is 0 around it.
void expectRow(const gVector& g, const VECTOR& basis, int start, double w, const std::string& where) {
  const int n = basis.extent(0);
  ASSERT_FALSE(g.isEmpty()) << where;
  for (int f = 0; f < n; ++f) EXPECT_NEAR(w * basis(f), g(start + f), 1e-13) << where << " f " << f;
  EXPECT_EQ(0.0, g(start - 1)) << where;
  EXPECT_EQ(0.0, g(start + n)) << where;
}

class TensorFieldComputeTest : public ::testing::Test {
protected:
  void SetUp() override {
    registerPhysicsCore();
    initPhysicsDispatchTables();
  }
  qbtest::ScopedScalarPhysics maker;
};

// The barycentric coordinates of an interior point and of a point on facet k of the element.
std::vector<std::vector<double>> pointsOf(const ElementAt& e) {
  const int d = e.spaceDim + 1;
  std::vector<std::vector<double>> out;
  std::vector<double> l(static_cast<std::size_t>(d + 1));
  for (int j = 0; j <= d; ++j) l[static_cast<std::size_t>(j)] = (j + 1.0) / ((d + 1) * (d + 2) / 2.0);
  out.push_back(l);
  for (int k = 0; k < e.element.numFacetCells(); ++k) {
    const int f = e.element.elementCellAccess(false, k)->facetIndex();
    std::vector<double> lf(static_cast<std::size_t>(d + 1), 0.0);
    double s = 0.0;
    for (int j = 0; j <= d; ++j)
      if (j != f) s += (lf[static_cast<std::size_t>(j)] = 1.0 + 0.37 * j);
    for (double& x : lf) x /= s;
    out.push_back(lf);
  }
  return out;
}

}  // namespace

// Values, time and space derivatives, the mixed derivative, the second time derivative, the
// symmetric gradient and the curl of quadratic fields equal the closed forms at an interior point
// and at a point of every facet side; every derivative row is the matching basis row on its
// component's dof range, and a vector's rows span the merged ranges of its components.
TEST_F(TensorFieldComputeTest, QuadraticFieldsGiveTheirClosedForms) {
  for (bool tetrahedron : {false, true}) {
    for (int p : {2, 3}) {
      ElementAt e(tetrahedron, p);
      const std::string name = std::string(tetrahedron ? "tetrahedron" : "triangle") +
                               " p=" + std::to_string(p);
      SCOPED_TRACE(name);
      for (const std::vector<int>& pw : e.powers) {
        int n = 0;
        for (int x : pw) n += x;
        ASSERT_EQ(p, n) << "the natural basis is expected homogeneous";
      }
      const int nb = e.numFunctions();
      const int dim = e.spaceDim + 1;
      const CoordManager& m = runCoordManager();
      const std::vector<int>& sp = m.parts[static_cast<std::size_t>(m.spaceIndex)].indices;
      const int t = m.parts[static_cast<std::size_t>(m.timeIndex)].indices[0];
      const int d = e.spaceDim;

      const Quadratic us = quadratic(dim, 1);
      PhyTensorField scalar = scalarField(pf_T, component(0, 3, e.coefficientsOf(us)));
      // Three components with gaps between their dof ranges: 10, 10 + nb + 2, ...
      std::vector<Quadratic> uq;
      std::vector<phyField> comps;
      for (int i = 0; i < 3; ++i) {
        uq.push_back(quadratic(dim, 2 + i));
        comps.push_back(component(0, 10 + i * (nb + 2), e.coefficientsOf(uq.back())));
      }
      PhyTensorField vec3 = vectorField(pf_Vel, comps);
      PhyTensorField vecD = vectorField(pf_Disp, std::vector<phyField>(comps.begin(), comps.begin() + d));

      const std::vector<std::vector<double>> points = pointsOf(e);
      for (std::size_t q = 0; q < points.size(); ++q) {
        // The interior point, then a point of every facet side, computed on that side.
        PointAt pt(e, points[q]);
        const int side = static_cast<int>(q) - 1;
        {
          const std::string where = name + " side " + std::to_string(side);
          const BasisPointValues& B = pt.side(side).values[0];
          const std::vector<double>& X = pt.X;

          run(Val, scalar, pt, side);
          run(DT, scalar, pt, side);
          run(DX, scalar, pt, side);
          run(DXDT, scalar, pt, side);
          run(DT2, scalar, pt, side);
          run(DXY, scalar, pt, side);
          run(DXSym, scalar, pt, side);
          const PhySideFields& vals = pt.values(side);
          for (int k = 0; k < d; ++k)
            for (int j = 0; j < d; ++j)
              EXPECT_NEAR(us.d2(sp[k], sp[j]), vals.eVals.at(PhyFldC(pf_T, DXY))(k, j), 1e-10)
                  << where;
          EXPECT_NEAR(us.value(X), vals.eVals.at(PhyFldC(pf_T, Val))(), 1e-12) << where;
          EXPECT_NEAR(us.d(X, t), vals.eVals.at(PhyFldC(pf_T, DT))(), 1e-11) << where;
          EXPECT_NEAR(us.d2(t, t), vals.eVals.at(PhyFldC(pf_T, DT2))(), 1e-10) << where;
          for (int k = 0; k < d; ++k) {
            EXPECT_NEAR(us.d(X, sp[k]), vals.eVals.at(PhyFldC(pf_T, DX))(k), 1e-11) << where;
            // The symmetric gradient of a scalar is its gradient.
            EXPECT_NEAR(us.d(X, sp[k]), vals.eVals.at(PhyFldC(pf_T, DXSym))(k), 1e-11) << where;
            EXPECT_NEAR(us.d2(sp[k], t), vals.eVals.at(PhyFldC(pf_T, DXDT))(k), 1e-10) << where;
          }
          const dTensor& rv = pt.rows(PhyFldC(pf_T, Val), side);
          EXPECT_EQ(2, rv.state);
          EXPECT_EQ(3, rv.lims(0));
          EXPECT_EQ(3 + nb, rv.lims(1));
          expectRow(rv.tensor(), B.vals, 3, 1.0, where + " Val row");
          expectRow(pt.rows(PhyFldC(pf_T, DT), side).tensor(), B.dVals[m.timeIndex][0], 3, 1.0,
                    where + " DT row");
          for (int k = 0; k < d; ++k) {
            expectRow(pt.rows(PhyFldC(pf_T, DX), side).tensor(k), B.dVals[m.spaceIndex][k], 3,
                      1.0, where + " DX row");
            expectRow(pt.rows(PhyFldC(pf_T, DXDT), side).tensor(k),
                      pt.side(side).getSecondDerivative(0, k, 0, m.spaceIndex, m.timeIndex), 3, 1.0,
                      where + " DXDT row");
          }

          // A vector: DX per component and direction, ranges merged.
          run(Val, vec3, pt, side);
          run(DX, vec3, pt, side);
          run(Curl, vec3, pt, side);
          run(DXSym, vecD, pt, side);
          const vTensor<double>& gradient = vals.eVals.at(PhyFldC(pf_Vel, DX));
          const dTensor& gradientRows = pt.rows(PhyFldC(pf_Vel, DX), side);
          EXPECT_EQ(10, gradientRows.lims(0));
          EXPECT_EQ(10 + 2 * (nb + 2) + nb, gradientRows.lims(1));
          for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(uq[i].value(X), vals.eVals.at(PhyFldC(pf_Vel, Val))(i), 1e-12) << where;
            for (int k = 0; k < d; ++k) {
              EXPECT_NEAR(uq[i].d(X, sp[k]), gradient(i, k), 1e-11) << where;
              expectRow(gradientRows.tensor(i, k), B.dVals[m.spaceIndex][k], 10 + i * (nb + 2), 1.0,
                        where + " vector DX row");
            }
          }
          // The curl: w2 = d0 u1 - d1 u0, w1 = -d0 u2, w0 = d1 u2 (two directions; one direction
          // keeps only the d0 terms).
          auto du = [&](int i, int k) { return uq[i].d(X, sp[k]); };
          const vTensor<double>& w = vals.eVals.at(PhyFldC(pf_Vel, Curl));
          const double w0 = d == 2 ? du(2, 1) : 0.0;
          const double w1 = -du(2, 0);
          const double w2 = du(1, 0) - (d == 2 ? du(0, 1) : 0.0);
          EXPECT_NEAR(w0, w(0), 1e-11) << where;
          EXPECT_NEAR(w1, w(1), 1e-11) << where;
          EXPECT_NEAR(w2, w(2), 1e-11) << where;
          const dTensor& curlRows = pt.rows(PhyFldC(pf_Vel, Curl), side);
          expectRow(curlRows.tensor(1), B.dVals[m.spaceIndex][0], 10 + 2 * (nb + 2), -1.0,
                    where + " curl row 1");
          expectRow(curlRows.tensor(2), B.dVals[m.spaceIndex][0], 10 + (nb + 2), 1.0,
                    where + " curl row 2, u1 part");
          if (d == 2)
            expectRow(curlRows.tensor(2), B.dVals[m.spaceIndex][1], 10, -1.0,
                      where + " curl row 2, u0 part");
          else
            EXPECT_TRUE(curlRows.tensor(0).isEmpty()) << where;

          // The symmetric gradient: halves of both components' rows.
          const vTensor<double>& S = vals.eVals.at(PhyFldC(pf_Disp, DXSym));
          const dTensor& symRows = pt.rows(PhyFldC(pf_Disp, DXSym), side);
          for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j)
              EXPECT_NEAR(0.5 * (du(i, j) + du(j, i)), S(i, j), 1e-11) << where << i << j;
          if (d == 2) {
            expectRow(symRows.tensor(1, 0), B.dVals[m.spaceIndex][0], 10 + (nb + 2), 0.5,
                      where + " sym row u1 half");
            for (int f = 0; f < nb; ++f)
              EXPECT_NEAR(0.5 * B.dVals[m.spaceIndex][1](f), symRows.tensor(1, 0)(10 + f), 1e-13);
            expectRow(symRows.tensor(1, 1), B.dVals[m.spaceIndex][1], 10 + (nb + 2), 1.0,
                      where + " sym diagonal");
          }
        }
      }
    }
  }
}

// Rows of a symmetric gradient whose components share their dof range merge into one row; a
// symmetric second-order field's gradient keeps only its stored pairs; a component without basis
// stays zero with an empty row.
TEST_F(TensorFieldComputeTest, SharedRangesStoredPairsAndComponentsWithoutBasis) {
  ElementAt e(true, 2);
  const int nb = e.numFunctions();
  const CoordManager& m = runCoordManager();
  const std::vector<int>& sp = m.parts[static_cast<std::size_t>(m.spaceIndex)].indices;
  PointAt pt(e, {0.1, 0.2, 0.3, 0.4});
  const Quadratic q0 = quadratic(3, 5), q1 = quadratic(3, 6), q2 = quadratic(3, 7);
  const BasisPointValues& B = pt.shapes.interior.values[0];

  PhyTensorField shared = vectorField(
      pf_Disp, {component(0, 4, e.coefficientsOf(q0)), component(0, 4, e.coefficientsOf(q1))});
  run(DXSym, shared, pt, -1);
  const gVector& mixed = pt.rows(PhyFldC(pf_Disp, DXSym), -1).tensor(1, 0);
  EXPECT_EQ(4, mixed.start());
  EXPECT_EQ(4 + nb, mixed.end());
  for (int f = 0; f < nb; ++f)
    EXPECT_NEAR(0.5 * B.dVals[m.spaceIndex][1](f) + 0.5 * B.dVals[m.spaceIndex][0](f),
                mixed(4 + f), 1e-13);

  PhyTensorField sym;
  sym.pFld = pf_StrsL;
  sym.fieldTensor.setOrderDimType(2, 2, tenSYM);
  sym.fieldTensor(0, 0) = component(0, 0, e.coefficientsOf(q0));
  sym.fieldTensor(1, 0) = component(0, nb, e.coefficientsOf(q1));
  sym.fieldTensor(1, 1) = component(-1, 2 * nb, e.coefficientsOf(q2));
  run(DX, sym, pt, -1);
  const vTensor<double>& g = pt.values(-1).eVals.at(PhyFldC(pf_StrsL, DX));
  EXPECT_EQ(3, g.getOrder());
  EXPECT_EQ(tenSYM01, g.tensorType);
  EXPECT_EQ(3 * 2, g.numComponents());
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(q1.d(pt.X, sp[k]), g(1, 0, k), 1e-11);
    EXPECT_NEAR(q1.d(pt.X, sp[k]), g(0, 1, k), 1e-11);
    EXPECT_NEAR(q0.d(pt.X, sp[k]), g(0, 0, k), 1e-11);
    EXPECT_EQ(0.0, g(1, 1, k));
    EXPECT_TRUE(pt.rows(PhyFldC(pf_StrsL, DX), -1).tensor(1, 1, k).isEmpty());
  }
  EXPECT_EQ(0, pt.rows(PhyFldC(pf_StrsL, DX), -1).lims(0));
  EXPECT_EQ(2 * nb, pt.rows(PhyFldC(pf_StrsL, DX), -1).lims(1));

  // Products summed in one fixed order: groups of four left to right into one sum, then the rest.
  PhyTensorField scalar = scalarField(pf_T, component(0, 0, e.coefficientsOf(q2)));
  run(Val, scalar, pt, -1);
  const phyField& c = scalar.fieldTensor();
  double sum = 0.0;
  int f = 0;
  for (; f + 4 <= nb; f += 4)
    sum += B.vals(f) * c.pCoef(f) + B.vals(f + 1) * c.pCoef(f + 1) + B.vals(f + 2) * c.pCoef(f + 2) +
           B.vals(f + 3) * c.pCoef(f + 3);
  for (; f < nb; ++f) sum += B.vals(f) * c.pCoef(f);
  EXPECT_EQ(sum, pt.values(-1).eVals.at(PhyFldC(pf_T, Val))());
}

// A second request at the same point and side finds the result and computes nothing (a value
// changed in place stays), another side computes its own; a value-only request leaves no value
// behind when only the rows were asked.
// One holder serves point after point, as an integration cell uses it: the value and gradient it
// kept from the previous point are rewritten in their own storage and give the closed forms of the
// new point; an entry that another tensor still shares is made anew, and that tensor keeps the
// numbers of its point.
TEST_F(TensorFieldComputeTest, AHolderServesPointAfterPointWithoutTouchingSharedStorage) {
  ElementAt e(true, 2);
  const int nb = e.numFunctions();
  const int dim = e.spaceDim + 1;
  const Quadratic u0 = quadratic(dim, 2), u1 = quadratic(dim, 3);
  PhyTensorField vec = vectorField(pf_Vel, {component(0, 0, e.coefficientsOf(u0)),
                                           component(0, nb, e.coefficientsOf(u1))});
  const Quadratic* u[2] = {&u0, &u1};
  const PhyFldC kV(pf_Vel, Val), kD(pf_Vel, DX);
  const CoordManager& m = runCoordManager();
  const std::vector<int>& sp = m.parts[static_cast<std::size_t>(m.spaceIndex)].indices;
  PointAt a(e, {0.1, 0.2, 0.3, 0.4});
  PointAt b(e, {0.4, 0.3, 0.2, 0.1});
  PhyFieldVals& holder = a.fv;
  const int n = holder.cVal.numFTotal;
  auto computeAt = [&](PointAt& at) {
    holder.cVal.init(n, n, true);
    PhyTensorFieldCompute[Val](vec, at.crds, holder, at.shapes, -1, kBoth, 0);
    PhyTensorFieldCompute[DX](vec, at.crds, holder, at.shapes, -1, kBoth, 0);
  };
  auto expectClosedForms = [&](PointAt& at, const std::string& where) {
    const BasisPointValues& B = at.side(-1).values[0];
    const vTensor<double>& value = holder.cVal.eI.eVals[kV];
    const vTensor<double>& gradient = holder.cVal.eI.eVals[kD];
    const dTensor& rows = holder.cVal.eI.eDValDeI[kD];
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(u[i]->value(at.X), value(i), 1e-12) << where << " i " << i;
      for (int k = 0; k < e.spaceDim; ++k) {
        EXPECT_NEAR(u[i]->d(at.X, sp[static_cast<std::size_t>(k)]), gradient(i, k), 1e-11)
            << where << " i " << i << " k " << k;
        expectRow(rows.tensor(i, k), B.dVals[static_cast<std::size_t>(m.spaceIndex)]
                                            [static_cast<std::size_t>(k)],
                  i * nb, 1.0, where);
      }
    }
    EXPECT_EQ(rows.lims(0), 0);
    EXPECT_EQ(rows.lims(1), 2 * nb);
  };

  computeAt(a);
  expectClosedForms(a, "first point");
  const double* valueStorage = holder.cVal.eI.eVals[kV].data->components();
  const gVector* rowStorage = holder.cVal.eI.eDValDeI[kD].tensor.data->components();
  computeAt(b);
  expectClosedForms(b, "second point, kept entries");
  EXPECT_EQ(valueStorage, holder.cVal.eI.eVals[kV].data->components());
  EXPECT_EQ(rowStorage, holder.cVal.eI.eDValDeI[kD].tensor.data->components());

  // Something else holds on to point b's value and rows.
  const dTensor keptRows(holder.cVal.eI.eDValDeI[kD]);
  vTensor<double> keptValue;
  keptValue.setShapeLike(holder.cVal.eI.eVals[kV]);
  keptValue.data->reference(holder.cVal.eI.eVals[kV]);
  const double b0 = keptValue(0);
  const gVector& keptRow = keptRows.tensor(1, 1);
  const double* keptEntries = keptRow.values.data();
  const int keptStart = keptRow.start();
  computeAt(a);
  expectClosedForms(a, "third point, shared entries made anew");
  EXPECT_NE(valueStorage, holder.cVal.eI.eVals[kV].data->components());
  EXPECT_NE(rowStorage, holder.cVal.eI.eDValDeI[kD].tensor.data->components());
  EXPECT_EQ(keptValue(0), b0);
  EXPECT_NEAR(keptValue(1), u1.value(b.X), 1e-12);
  EXPECT_EQ(keptRow.values.data(), keptEntries);
  EXPECT_EQ(keptRow.start(), keptStart);
  EXPECT_EQ(keptRows.lims(0), 0);
  EXPECT_EQ(keptRows.lims(1), 2 * nb);
  // Other keys of the cleared holder start empty.
  EXPECT_TRUE(holder.cVal.eI.eVals[PhyFldC(pf_Vel, DT)].isEmpty());
}

TEST_F(TensorFieldComputeTest, RepeatedRequestComputesOnce) {
  ElementAt e(false, 2);
  PointAt pt(e, {0.2, 0.3, 0.5});
  PhyTensorField scalar = scalarField(pf_T, component(0, 0, e.coefficientsOf(quadratic(2, 1))));
  run(DX, scalar, pt, -1);
  pt.values(-1).eVals[PhyFldC(pf_T, DX)](0) = 123.0;
  run(DX, scalar, pt, -1);
  run(DX, scalar, pt, -1, ValDValReq{true, false});
  EXPECT_EQ(123.0, pt.values(-1).eVals[PhyFldC(pf_T, DX)](0));
  run(DX, scalar, pt, 0);
  EXPECT_NE(123.0, pt.values(0).eVals[PhyFldC(pf_T, DX)](0));

  run(Val, scalar, pt, 1, ValDValReq{false, true});
  EXPECT_EQ(0u, pt.values(1).eVals.count(PhyFldC(pf_T, Val)));
  EXPECT_EQ(2, pt.rows(PhyFldC(pf_T, Val), 1).state);
  run(Val, scalar, pt, 1, ValDValReq{true, false});
  EXPECT_FALSE(pt.values(1).eVals[PhyFldC(pf_T, Val)].isEmpty());
}

// What an interior side already holds decides whether a request computes: a value counts only
// with its rows; a missing key, an empty tensor or a value without rows is computed anew (the
// fresh evaluation of another holder to the bit), a value with its rows is kept as it is.
TEST_F(TensorFieldComputeTest, HeldInteriorEntriesDecideWhetherARequestComputes) {
  ElementAt e(true, 2);
  const std::vector<double> l = {0.1, 0.2, 0.3, 0.4};
  PhyTensorField disp = TwoPointsOfADisplacement::displacementOf(e);
  const double kept = 123.0;
  enum Held { kNothing, kEmpty, kValueAlone, kValueAndRows };
  struct Case {
    const char* name;
    Held held;
    ValDValReq req;
    bool scope;
    bool keeps;
  };
  const Case cases[] = {
      {"nothing, value", kNothing, ValDValReq{true, false}, false, false},
      {"empty, value", kEmpty, ValDValReq{true, false}, false, false},
      {"empty, value in scope", kEmpty, ValDValReq{true, false}, true, false},
      {"value alone, value", kValueAlone, ValDValReq{true, false}, false, false},
      {"value alone, value in scope", kValueAlone, ValDValReq{true, false}, true, false},
      {"value alone, both", kValueAlone, kBoth, false, false},
      {"value and rows, value", kValueAndRows, ValDValReq{true, false}, false, true},
      {"value and rows, value in scope", kValueAndRows, ValDValReq{true, false}, true, true},
      {"value and rows, both", kValueAndRows, kBoth, false, true},
  };
  for (compT cT : {Val, DT, DXSym}) {
    PointAt fresh(e, l);
    run(cT, disp, fresh, eInteriorI);
    const PhyFldC key(pf_Disp, cT);
    const vTensor<double>& truth = fresh.values(eInteriorI).eVals.at(key);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " cT " + std::to_string(static_cast<int>(cT)));
      PointAt pt(e, l);
      if (c.held == kValueAndRows) run(cT, disp, pt, eInteriorI);
      if (c.held == kValueAlone) {
        const TensorFieldValuesOnly scope;
        run(cT, disp, pt, eInteriorI, ValDValReq{true, false});
        ASSERT_EQ(0u, pt.values(eInteriorI).eDValDeI.count(key));
      }
      if (c.held == kEmpty) pt.values(eInteriorI).eVals[key] = vTensor<double>();
      if (c.held == kValueAlone || c.held == kValueAndRows)
        pt.values(eInteriorI).eVals.at(key)[0] = kept;
      if (c.scope) {
        const TensorFieldValuesOnly scope;
        run(cT, disp, pt, eInteriorI, c.req);
      } else {
        run(cT, disp, pt, eInteriorI, c.req);
      }
      const vTensor<double>& got = pt.values(eInteriorI).eVals.at(key);
      ASSERT_EQ(truth.numComponents(), got.numComponents());
      EXPECT_EQ(c.keeps ? kept : truth[0], got[0]);
      for (int k = 1; k < truth.numComponents(); ++k) EXPECT_EQ(truth[k], got[k]) << k;
    }
  }
}

// Inside a values-only scope a request for the value alone gives the value of the full
// computation to the bit and makes no rows; rows asked later at the same point are computed then.
// Outside the scope it makes the rows too. Every computation that can do without rows, at an
// interior point and at a point of every facet side, orders 1 and 2.
TEST_F(TensorFieldComputeTest, ValueAloneEqualsTheFullComputationAndMakesNoRows) {
  for (bool tetrahedron : {false, true}) {
    for (int p : {1, 2}) {
      ElementAt e(tetrahedron, p);
      const int nb = e.numFunctions();
      const int dim = e.spaceDim + 1;
      PhyTensorField scalar =
          scalarField(pf_T, component(0, 3, e.coefficientsOf(quadratic(dim, 1))));
      std::vector<phyField> comps;
      for (int i = 0; i < 3; ++i)
        comps.push_back(component(0, 10 + i * (nb + 2), e.coefficientsOf(quadratic(dim, 2 + i))));
      PhyTensorField vec3 = vectorField(pf_Vel, comps);
      PhyTensorField vecD = vectorField(
          pf_Disp, std::vector<phyField>(comps.begin(), comps.begin() + e.spaceDim));
      // A second component without basis: its entries are zero in both computations.
      std::vector<phyField> gap(comps.begin(), comps.begin() + e.spaceDim);
      gap.back().pBasisIndex = -1;
      PhyTensorField vecGap = vectorField(pf_StrnL, gap);
      struct Case {
        const char* name;
        compT cT;
        PhyTensorField* field;
      };
      const Case cases[] = {{"scalar Val", Val, &scalar},     {"scalar DT", DT, &scalar},
                            {"scalar DT2", DT2, &scalar},     {"scalar DX", DX, &scalar},
                            {"scalar DXDT", DXDT, &scalar},   {"scalar DXSym", DXSym, &scalar},
                            {"vector Val", Val, &vec3},       {"vector DX", DX, &vec3},
                            {"vector Curl", Curl, &vec3},     {"vector DXSym", DXSym, &vecD},
                            {"vector DT", DT, &vecD},         {"gap DXSym", DXSym, &vecGap}};
      const std::vector<std::vector<double>> points = pointsOf(e);
      for (std::size_t q = 0; q < points.size(); ++q) {
        const int side = static_cast<int>(q) - 1;
        PointAt full(e, points[q]);
        PointAt alone(e, points[q]);
        PointAt outside(e, points[q]);
        for (const Case& c : cases) {
          SCOPED_TRACE(std::string(tetrahedron ? "tetrahedron" : "triangle") + " p " +
                       std::to_string(p) + " side " + std::to_string(side) + " " + c.name);
          const PhyFldC key(c.field->pFld, c.cT);
          run(c.cT, *c.field, full, side);
          run(c.cT, *c.field, outside, side, ValDValReq{true, false});
          EXPECT_EQ(2, outside.rows(key, side).state);
          {
            const TensorFieldValuesOnly scope;
            run(c.cT, *c.field, alone, side, ValDValReq{true, false});
          }
          EXPECT_FALSE(TensorFieldValuesOnly::active());
          const vTensor<double>& expected = full.values(side).eVals.at(key);
          const vTensor<double>& got = alone.values(side).eVals.at(key);
          ASSERT_EQ(expected.getOrder(), got.getOrder());
          ASSERT_EQ(expected.tensorType, got.tensorType);
          ASSERT_EQ(expected.numComponents(), got.numComponents());
          for (int k = 0; k < expected.numComponents(); ++k) EXPECT_EQ(expected[k], got[k]);
          PhySideFields& sideValues = alone.values(side);
          PhyFldCDValueMap& rows = side < 0 ? sideValues.eDValDeI
                                            : sideValues.eDValDeF[static_cast<std::size_t>(side)];
          EXPECT_EQ(0u, rows.count(key));
          // The rows asked afterwards are made, with the same value.
          run(c.cT, *c.field, alone, side);
          ASSERT_EQ(1u, rows.count(key));
          EXPECT_EQ(2, rows.at(key).state);
          EXPECT_EQ(full.rows(key, side).lims(0), rows.at(key).lims(0));
          EXPECT_EQ(full.rows(key, side).lims(1), rows.at(key).lims(1));
          for (int k = 0; k < expected.numComponents(); ++k) EXPECT_EQ(expected[k], got[k]);
        }
      }
    }
  }
}

// The symmetric gradient's rows kept by a holder from point to point are rewritten in place and
// equal a fresh computation's to the bit; a mixed row that another row still sees is not written:
// the rows are made anew and the other row keeps its point's numbers.
TEST_F(TensorFieldComputeTest, SymmetricGradientRowsKeptBetweenPointsEqualFreshRows) {
  TwoPointsOfADisplacement points;
  ElementAt& e = points.e;
  PhyTensorField& disp = points.disp;
  PointAt& a = points.a;
  PointAt& b = points.b;
  PhyFieldVals& holder = points.holder;
  const PhyFldC key(pf_Disp, DXSym);
  const int n = holder.cVal.numFTotal;
  auto computeAt = [&](PointAt& at) {
    holder.cVal.init(n, n, true);
    PhyTensorFieldCompute[DXSym](disp, at.crds, holder, at.shapes, -1, kBoth, 0);
  };
  auto expectFresh = [&](PointAt& at, const std::string& where) {
    PointAt fresh(e, &at == &a ? std::vector<double>{0.1, 0.2, 0.3, 0.4}
                              : std::vector<double>{0.4, 0.3, 0.2, 0.1});
    run(DXSym, disp, fresh, -1);
    const vTensor<double>& v = holder.cVal.eI.eVals.at(key);
    const vTensor<double>& w = fresh.values(-1).eVals.at(key);
    for (int k = 0; k < w.numComponents(); ++k) EXPECT_EQ(w[k], v[k]) << where;
    const dTensor& rows = holder.cVal.eI.eDValDeI.at(key);
    const dTensor& expected = fresh.rows(key, -1);
    EXPECT_EQ(expected.lims(0), rows.lims(0)) << where;
    EXPECT_EQ(expected.lims(1), rows.lims(1)) << where;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j <= i; ++j) {
        const gVector& r = rows.tensor(i, j);
        const gVector& x = expected.tensor(i, j);
        ASSERT_EQ(x.start(), r.start()) << where;
        ASSERT_EQ(x.end(), r.end()) << where;
        for (int f = x.start(); f < x.end(); ++f) EXPECT_EQ(x(f), r(f)) << where << i << j << f;
      }
  };
  computeAt(a);
  computeAt(b);
  expectFresh(b, "second point");
  const double* mixed = holder.cVal.eI.eDValDeI.at(key).tensor(1, 0).values.data();
  computeAt(a);
  expectFresh(a, "third point, rows rewritten in place");
  EXPECT_EQ(mixed, holder.cVal.eI.eDValDeI.at(key).tensor(1, 0).values.data());

  // An array elsewhere views the entries of point a's mixed row (its limits stay the row's own).
  blitz::Array<double, 1> seen;
  seen.reference(holder.cVal.eI.eDValDeI.at(key).tensor(1, 0).values);
  const std::vector<double> numbers(seen.begin(), seen.end());
  computeAt(b);
  expectFresh(b, "fourth point, rows made anew");
  EXPECT_NE(seen.data(), holder.cVal.eI.eDValDeI.at(key).tensor(1, 0).values.data());
  EXPECT_EQ(numbers, std::vector<double>(seen.begin(), seen.end()));
}

// A holder that serves point after point with value-only requests, as the norm values use it,
// allocates nothing once its entries have their shapes.
TEST_F(TensorFieldComputeTest, WarmValueOnlyPointsAllocateNothing) {
  TwoPointsOfADisplacement p;
  PhyFieldVals& holder = p.holder;
  const int n = holder.cVal.numFTotal;
  const ValDValReq valueOnly{true, false};
  auto computeAt = [&](PointAt& at) {
    holder.cVal.init(n, n, true);
    const TensorFieldValuesOnly scope;
    const qbtest::AllocationWatch watch;
    for (compT cT : {Val, DT, DXSym, DX})
      PhyTensorFieldCompute[cT](p.disp, at.crds, holder, at.shapes, -1, valueOnly, 0);
    return watch.count();
  };
  computeAt(p.a);
  computeAt(p.b);
  EXPECT_EQ(0u, computeAt(p.a));
  EXPECT_EQ(0u, computeAt(p.b));
  // The last point's values are its own: the value of the displacement at b.
  PointAt fresh(p.e, {0.4, 0.3, 0.2, 0.1});
  run(Val, p.disp, fresh, -1);
  EXPECT_EQ(fresh.values(-1).eVals.at(PhyFldC(pf_Disp, Val))(1),
            holder.cVal.eI.eVals.at(PhyFldC(pf_Disp, Val))(1));
}

// A Cartesian field with rT 0 never reaches rVal, a rotated field with rT 1 never reaches cVal;
// other modes mirror into the other frame (shared without an active local frame).
TEST_F(TensorFieldComputeTest, FrameModesDecideTheMirror) {
  ElementAt e(false, 2);
  const PhyFldC key(pf_T, Val);
  struct Case {
    int crdSys, rT;
    bool inC, inR;
  };
  for (const Case& c : {Case{0, 0, true, false}, Case{0, 1, true, true}, Case{0, 2, true, true},
                        Case{1, 1, false, true}, Case{1, 0, true, true}, Case{1, 2, true, true}}) {
    SCOPED_TRACE("crdSys " + std::to_string(c.crdSys) + " rT " + std::to_string(c.rT));
    PointAt pt(e, {0.2, 0.3, 0.5});
    PhyTensorField scalar = scalarField(pf_T, component(0, 0, e.coefficientsOf(quadratic(2, 1))));
    scalar.crdSys = c.crdSys;
    run(Val, scalar, pt, 0, kBoth, c.rT);
    EXPECT_EQ(c.inC, pt.fv.cVal.eF[0].eVals.count(key) == 1);
    EXPECT_EQ(c.inR, pt.fv.rVal.eF[0].eVals.count(key) == 1);
    EXPECT_EQ(c.inC, pt.fv.cVal.eF[0].eDValDeF[0].count(key) == 1);
    EXPECT_EQ(c.inR, pt.fv.rVal.eF[0].eDValDeF[0].count(key) == 1);
    if (c.inC && c.inR) {
      pt.fv.cVal.eF[0].eVals[key]() = 42.0;
      EXPECT_EQ(42.0, pt.fv.rVal.eF[0].eVals[key]());
    }
  }
}

// The tracker of an inflow-tracking field records side 1 of an inflow cell only.
TEST_F(TensorFieldComputeTest, InflowTrackerRecordsSideOneOnly) {
  ElementAt e(false, 2);
  PointAt pt(e, {0.2, 0.3, 0.5});
  const Quadratic q = quadratic(2, 3);
  PhyTensorField scalar = scalarField(pf_T, component(0, 0, e.coefficientsOf(q)));
  scalar.fld_mnmxsrc.limitInflowDat = true;
  pt.fv.cellT.ct = interiorT;
  run(Val, scalar, pt, 1);
  EXPECT_EQ(0, scalar.fld_mnmxsrc.trackedCount);
  pt.fv.cellT.ct = inflowT;
  run(Val, scalar, pt, 0);
  EXPECT_EQ(0, scalar.fld_mnmxsrc.trackedCount);
  pt.fv.cVal.eF[1].eVals.clear();
  run(Val, scalar, pt, 1);
  EXPECT_EQ(1, scalar.fld_mnmxsrc.trackedCount);
  EXPECT_NEAR(q.value(pt.X), scalar.fld_mnmxsrc.trackedMax, 1e-12);
  EXPECT_NEAR(q.value(pt.X), scalar.fld_mnmxsrc.trackedMin, 1e-12);
  // Without tracking nothing is recorded.
  PhyTensorField quiet = scalarField(pf_Vel, component(0, 0, e.coefficientsOf(q)));
  run(Val, quiet, pt, 1);
  EXPECT_EQ(0, quiet.fld_mnmxsrc.trackedCount);
}

// The second table sets the components' basis values up with the run's request of the kind
// first; a time derivative on a facet side completes missing time derivatives itself.
TEST_F(TensorFieldComputeTest, SecondTableSetsBasisValuesUpFirst) {
  ElementAt e(true, 2);
  const CoordManager& m = runCoordManager();
  const std::vector<int>& sp = m.parts[static_cast<std::size_t>(m.spaceIndex)].indices;
  const int t = m.parts[static_cast<std::size_t>(m.timeIndex)].indices[0];
  const Quadratic q = quadratic(3, 4);
  PhyTensorField scalar = scalarField(pf_T, component(0, 0, e.coefficientsOf(q)));
  const std::vector<double> X = e.pointAt({0.1, 0.2, 0.3, 0.4});

  ptCoords crds;
  qbtest::placePointOnElement(crds, e.element, X);
  CellBasisValues shapes;
  PhyFieldVals fv;
  fv.cellT.ct = interiorT;
  fv.cVal.init(e.element.numFacetCells(), e.element.numFacetCells(), true);
  PhyTensorFieldComputeSetBasis[Val](scalar, crds, fv, shapes, -1, kBoth, 0);
  EXPECT_NEAR(q.value(X), fv.cVal.eI.eVals[PhyFldC(pf_T, Val)](), 1e-12);
  const BasisPointValues& r = shapes.interior.values[0];
  EXPECT_EQ(0, r.status.computeDH[static_cast<std::size_t>(m.spaceIndex)]);
  PhyTensorFieldComputeSetBasis[DX](scalar, crds, fv, shapes, -1, kBoth, 0);
  EXPECT_NEAR(q.d(X, sp[1]), fv.cVal.eI.eVals[PhyFldC(pf_T, DX)](1), 1e-11);
  PhyTensorFieldComputeSetBasis[DXDT](scalar, crds, fv, shapes, -1, kBoth, 0);
  EXPECT_NEAR(q.d2(sp[0], t), fv.cVal.eI.eVals[PhyFldC(pf_T, DXDT)](0), 1e-10);

  // Facet side 0 with values only: DT computes the side's time derivatives first.
  shapes.facets.assign(static_cast<std::size_t>(e.element.numFacetCells()), BasisValuesAtPoint());
  PhyTensorFieldComputeSetBasis[Val](scalar, crds, fv, shapes, 0, kBoth, 0);
  PhyTensorFieldCompute[DT](scalar, crds, fv, shapes, 0, kBoth, 0);
  EXPECT_NEAR(q.d(X, t), fv.cVal.eF[0].eVals[PhyFldC(pf_T, DT)](), 1e-11);

  // The value at one coordinate set, and the field's own space-time gradient.
  PhyFieldVals once(&e.element, qbtest::descriptorOf(1));
  scalar.evaluateAtCoords(crds, once, -1, kBoth, 0);
  EXPECT_NEAR(q.value(X), once.cVal.eI.eVals[PhyFldC(pf_T, Val)](), 1e-12);
  scalar.ComputeDXSymDT(crds, fv, shapes, -1, kBoth, 0, DXSymDT, m.spaceIndex, m.timeIndex);
  EXPECT_NEAR(q.d2(sp[1], t), fv.cVal.eI.eVals[PhyFldC(pf_T, DXSymDT)](1), 1e-10);
}

// Bringing a field's basis values up to a request evaluates each basis that its components use
// once, whichever components share it and in whatever order they come: a component on a second
// basis after components on the first still gets what it reads, a component without a basis is
// skipped, and a request the records already cover evaluates nothing. Every entry equals its
// closed form.
TEST_F(TensorFieldComputeTest, SettingBasisValuesUpEvaluatesEachUsedBasisOnce) {
  ElementAt e(true, 2);
  // A second basis of the same kind: its records are apart from the first's.
  PhyAlphaBeta order;
  order.alphaB = {2};
  e.element.dBasis.resize(2);
  e.element.dBasis[1].set(3, order, NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  const CoordManager& m = runCoordManager();
  const std::vector<int>& sp = m.parts[static_cast<std::size_t>(m.spaceIndex)].indices;
  const int t = m.parts[static_cast<std::size_t>(m.timeIndex)].indices[0];
  const int nb = e.numFunctions();
  struct Entry {
    int basis;
    int seed;
  };
  const Entry entries[] = {{0, 1}, {1, 2}, {-1, 0}, {0, 3}, {1, 4}};
  std::vector<phyField> comps;
  std::vector<Quadratic> truth;
  for (const Entry& en : entries) {
    truth.push_back(quadratic(3, en.seed));
    comps.push_back(component(en.basis, static_cast<int>(comps.size()) * nb,
                              en.basis < 0 ? std::vector<double>{}
                                           : e.coefficientsOf(truth.back())));
  }
  PhyTensorField field = vectorField(pf_Disp, comps);
  const std::vector<double> X = e.pointAt({0.1, 0.3, 0.2, 0.4});
  ptCoords crds;
  qbtest::placePointOnElement(crds, e.element, X);
  CellBasisValues shapes;
  shapes.pointsRecur = false;
  PhyFieldVals fv;
  fv.cellT.ct = interiorT;
  fv.cVal.init(e.element.numFacetCells(), e.element.numFacetCells(), true);

  struct Step {
    compT cT;
    std::uint64_t evaluations;
  };
  // DX evaluates both bases; DXDT asks second derivatives the records lack (both again); DT, a
  // second DX and the value find everything there.
  for (const Step& step :
       {Step{DX, 2}, Step{DXDT, 2}, Step{DT, 0}, Step{DX, 0}, Step{Val, 0}}) {
    SCOPED_TRACE(step.cT);
    fv.cVal.init(e.element.numFacetCells(), e.element.numFacetCells(), true);
    const std::uint64_t before = basisValueEvaluationCount();
    PhyTensorFieldComputeSetBasis[step.cT](field, crds, fv, shapes, -1, kBoth, 0);
    EXPECT_EQ(step.evaluations, basisValueEvaluationCount() - before);
    const vTensor<double>& v = fv.cVal.eI.eVals.at(PhyFldC(pf_Disp, step.cT));
    for (int i = 0; i < static_cast<int>(comps.size()); ++i) {
      const bool none = entries[i].basis < 0;
      const Quadratic& q = truth[static_cast<std::size_t>(i)];
      if (step.cT == DX || step.cT == DXDT) {
        for (int k = 0; k < 2; ++k) {
          const int c = sp[static_cast<std::size_t>(k)];
          const double want = step.cT == DX ? q.d(X, c) : q.d2(c, t);
          EXPECT_NEAR(none ? 0.0 : want, v(i, k), 1e-10) << i << " " << k;
        }
      } else if (step.cT == DT) {
        EXPECT_NEAR(none ? 0.0 : q.d(X, t), v(i), 1e-11) << i;
      } else {
        EXPECT_NEAR(none ? 0.0 : q.value(X), v(i), 1e-12) << i;
      }
    }
  }
}

// A point built without second derivatives (as the norm values' points are) is not complete, so
// the element computes its fields through the basis-setting computations: every quantity, those
// that read second derivatives included, gets what it reads and equals the closed form and the
// value at a fully built point bit for bit.
TEST_F(TensorFieldComputeTest, QuantitiesReadingSecondDerivativesGetThemAfterABoundedBuild) {
  ElementAt e(true, 2);
  const CoordManager& m = runCoordManager();
  const std::vector<int>& sp = m.parts[static_cast<std::size_t>(m.spaceIndex)].indices;
  const int t = m.parts[static_cast<std::size_t>(m.timeIndex)].indices[0];
  const DerivOrderFlags all = qbtest::everyDerivative(m.numParts);
  e.element.descProp.interiorCompL = all;
  e.element.descProp.facetCompL = all;
  const Quadratic q = quadratic(3, 5);
  PhyTensorField scalar = scalarField(pf_T, component(0, 0, e.coefficientsOf(q)));
  const std::vector<double> X = e.pointAt({0.15, 0.25, 0.2, 0.4});
  const int n = e.element.numFacetCells();

  struct Built {
    ptCoords crds;
    CellBasisValues shapes;
    PhyFieldVals fv;
  };
  Built bounded, full;
  for (Built* b : {&bounded, &full}) {
    qbtest::placePointOnElement(b->crds, e.element, X);
    b->shapes.pointsRecur = false;
    b->fv.cellT.ct = interiorT;
    b->fv.cVal.init(n, n, true);
  }
  bounded.shapes.buildFromCoords(bounded.crds, 1);
  full.shapes.buildFromCoords(full.crds);
  ASSERT_FALSE(bounded.shapes.computed);
  ASSERT_TRUE(full.shapes.computed);
  // The element's choice of computation (PhyElementBase::computeFieldValue).
  auto compute = [&](compT cT, Built& b) {
    const PhyTensorFieldOp op =
        b.shapes.computed ? PhyTensorFieldCompute[cT] : PhyTensorFieldComputeSetBasis[cT];
    ASSERT_NE(op, nullptr);
    op(scalar, b.crds, b.fv, b.shapes, -1, kBoth, 0);
  };
  for (compT cT : {Val, DT, DX, DXSym, DT2, DXDT, DXY}) {
    compute(cT, bounded);
    compute(cT, full);
    const vTensor<double>& got = bounded.fv.cVal.eI.eVals.at(PhyFldC(pf_T, cT));
    const vTensor<double>& want = full.fv.cVal.eI.eVals.at(PhyFldC(pf_T, cT));
    ASSERT_EQ(got.numComponents(), want.numComponents()) << cT;
    for (int k = 0; k < want.numComponents(); ++k) EXPECT_EQ(got[k], want[k]) << cT << " " << k;
  }
  const PhySideFields& vals = bounded.fv.cVal.eI;
  EXPECT_NEAR(q.value(X), vals.eVals.at(PhyFldC(pf_T, Val))(), 1e-12);
  EXPECT_NEAR(q.d(X, t), vals.eVals.at(PhyFldC(pf_T, DT))(), 1e-11);
  EXPECT_NEAR(q.d2(t, t), vals.eVals.at(PhyFldC(pf_T, DT2))(), 1e-10);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(q.d(X, sp[k]), vals.eVals.at(PhyFldC(pf_T, DX))(k), 1e-11);
    EXPECT_NEAR(q.d2(sp[k], t), vals.eVals.at(PhyFldC(pf_T, DXDT))(k), 1e-10);
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(q.d2(sp[k], sp[j]), vals.eVals.at(PhyFldC(pf_T, DXY))(k, j), 1e-10);
  }
}

// Every failure of the computations, with its message.
// A run whose coordinates lack the part or the basis-value request a computation reads stops
// with its message; the run's own coordinates give the closed form again afterwards.
TEST_F(TensorFieldComputeTest, RunCoordinatesWithoutWhatAComputationReadsStop) {
  ElementAt e(true, 2);
  const CoordManager& own = runCoordManager();
  const std::vector<int>& sp = own.parts[static_cast<std::size_t>(own.spaceIndex)].indices;
  const int t = own.parts[static_cast<std::size_t>(own.timeIndex)].indices[0];
  const Quadratic q = quadratic(3, 5);
  PhyTensorField scalar = scalarField(pf_T, component(0, 0, e.coefficientsOf(q)));
  const std::vector<double> l = {0.1, 0.2, 0.3, 0.4};
  const std::vector<double> X = e.pointAt(l);
  struct Case {
    std::function<void(CoordManager&)> change;
    compT cT;
    bool setBasis;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](CoordManager& m) { m.timeIndex = -1; }, DT, false,
       "time derivatives asked in a run without a time coordinate\n"},
      {[](CoordManager& m) { m.spaceIndex = -1; }, DX, false,
       "the run has no space part of coordinates\n"},
      {[](CoordManager& m) { m.spaceIndex = m.numParts; }, DXSym, false,
       "the run has no space part of coordinates\n"},
      {[](CoordManager& m) { m.defaultDerivSets.resize(1); }, Val, true,
       "no basis-value request of level 1 in the run\n"},
      {[](CoordManager& m) { m.defaultDerivSets.resize(3); }, DX, true,
       "no basis-value request of level 3 in the run\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    // What the computations read of the run's coordinates (a manager is not copied whole).
    CoordManager changed;
    changed.parts = own.parts;
    changed.numParts = own.numParts;
    changed.spaceIndex = own.spaceIndex;
    changed.timeIndex = own.timeIndex;
    changed.defaultDerivSets = own.defaultDerivSets;
    changed.hasTime = own.hasTime;
    changed.fullDim = own.fullDim;
    changed.spaceDim = own.spaceDim;
    changed.maxIndex = own.maxIndex;
    k.change(changed);
    PointAt pt(e, l);
    CellBasisValues fresh;
    setCoordManager(&changed);
    const std::string stop = qbtest::stopMessageOf([&] {
      if (k.setBasis)
        PhyTensorFieldComputeSetBasis[k.cT](scalar, pt.crds, pt.fv, fresh, -1, kBoth, 0);
      else
        run(k.cT, scalar, pt, -1);
    });
    setCoordManager(&own);
    EXPECT_EQ(k.message, stop);
    // With the run's coordinates the same request computes its closed form.
    PhyTensorFieldComputeSetBasis[k.cT](scalar, pt.crds, pt.fv, fresh, -1, kBoth, 0);
    const vTensor<double>& v = pt.fv.cVal.eI.eVals.at(PhyFldC(pf_T, k.cT));
    if (k.cT == Val) {
      EXPECT_NEAR(q.value(X), v(), 1e-12);
    } else if (k.cT == DT) {
      EXPECT_NEAR(q.d(X, t), v(), 1e-11);
    } else {
      for (int c = 0; c < e.spaceDim; ++c) EXPECT_NEAR(q.d(X, sp[c]), v(c), 1e-11);
    }
  }
}

TEST_F(TensorFieldComputeTest, FailuresStopWithTheirMessages) {
  ElementAt e(true, 2);
  PointAt pt(e, {0.1, 0.2, 0.3, 0.4});
  const std::vector<double> c = e.coefficientsOf(quadratic(3, 1));
  PhyTensorField third;
  third.pFld = pf_StrsL;
  third.fieldTensor.setOrderDimType(3, 2, tenFULL);
  PhyTensorField scalar = scalarField(pf_T, component(0, 0, c));
  PhyTensorField three = vectorField(pf_Vel, {component(0, 0, c), component(0, 0, c),
                                              component(0, 0, c)});
  PhyTensorField empty;
  empty.pFld = pf_Disp;
  empty.fieldTensor.setOrderDimType(1, 0, tenFULL);
  PhyTensorField antisym;
  antisym.pFld = pf_q;
  antisym.fieldTensor.setOrderDimType(2, 2, tenSYM01);
  PhyPhysics base;
  scalar.pp = &base;
  struct Case {
    compT cT;
    PhyTensorField* field;
    std::string message;
  };
  const std::vector<Case> cases = {
      {DX, &third,
       "the highest tensor order in the code is 3 and cannot compute DX of a 3rd order tensor!\n"},
      {DXDT, &third,
       "the highest tensor order in the code is 3 and cannot compute DX of a 3rd order tensor!\n"},
      {DX, &antisym, "unknown 2nd order tensor type!\n"},
      {DXSym, &three, "cannot compute SymDX because (dim0 != crdDim)!\n"},
      {Curl, &scalar, "Curl can only be applied to vector fields!\n"},
      {Curl, &empty, "zero size vector\n"},
      {Div, &three,
       "The divergence function PhyTensorField::ComputeDivHDVXIntegrand has not been "
       "implemented yet!\n"},
      {XFlux, &scalar, "derived class should provide the function!\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    EXPECT_EQ(k.message, qbtest::stopMessageOf([&] { run(k.cT, *k.field, pt, -1); }));
  }
  // A present divergence is not computed again: only the frame copy runs.
  pt.fv.cVal.eI.eVals[PhyFldC(pf_Vel, Div)] = vTensor<double>();
  pt.fv.cVal.eI.eVals[PhyFldC(pf_Vel, Div)].setOrderType(0, tenFULL);
  pt.fv.cVal.eI.eDValDeI[PhyFldC(pf_Vel, Div)].makeZero();
  run(Div, three, pt, -1, kBoth, 2);
  EXPECT_EQ(1u, pt.fv.rVal.eI.eVals.count(PhyFldC(pf_Vel, Div)));
}
