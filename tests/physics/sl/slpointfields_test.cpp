// The solid's norm fields read straight from the element: on tetrahedra in 2+1 D carrying a
// displacement polynomial that their natural basis reproduces, the values equal bit for bit what
// the element's field computations give at a fresh holder, and match the polynomial's closed
// forms; every case the direct reading does not reproduce is left to those computations. Read
// without the point's basis records, they equal those read from the records.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slpointfields.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

namespace {

using namespace qb;

// A quadratic in (x, y, t): a[0] + a[1] x + a[2] y + a[3] t + a[4] x^2 + a[5] x y + a[6] x t
// + a[7] y^2 + a[8] y t + a[9] t^2.
struct Quadratic {
  double a[10];
  double value(double x, double y, double t) const {
    return a[0] + a[1] * x + a[2] * y + a[3] * t + a[4] * x * x + a[5] * x * y + a[6] * x * t +
           a[7] * y * y + a[8] * y * t + a[9] * t * t;
  }
  double dx(double x, double y, double t) const {
    return a[1] + 2.0 * a[4] * x + a[5] * y + a[6] * t;
  }
  double dy(double x, double y, double t) const {
    return a[2] + a[5] * x + 2.0 * a[7] * y + a[8] * t;
  }
  double dt(double x, double y, double t) const {
    return a[3] + a[6] * x + a[8] * y + 2.0 * a[9] * t;
  }
  double d(int k, double x, double y, double t) const { return k == 0 ? dx(x, y, t) : dy(x, y, t); }
};

// The two displacement components: linear (order 1) or quadratic (order 2) with every term.
Quadratic displacement(int component, int order) {
  Quadratic q = component == 0
                    ? Quadratic{{0.3, 0.7, -0.2, 0.5, 0.25, -0.3, 0.5, 0.2, -0.4, -0.3}}
                    : Quadratic{{-0.1, 0.4, 0.9, -0.6, -0.15, 0.45, 0.35, -0.25, 0.6, 0.1}};
  if (order == 1)
    for (int k = 4; k < 10; ++k) q.a[k] = 0.0;
  return q;
}

// A component on basis 0 whose dofs start at 0, with these coefficients.
phyField component(const std::vector<double>& coef) {
  phyField f;
  f.pBasisIndex = 0;
  f.pDof.pos.resize(2);
  f.pDof.pos = 0, 0;
  f.pDof.dof = static_cast<int>(coef.size());
  f.pCoef.resize(static_cast<int>(coef.size()));
  for (std::size_t q = 0; q < coef.size(); ++q) f.pCoef(static_cast<int>(q)) = coef[q];
  return f;
}

// What a point's three fields hold.
struct Fields {
  std::vector<double> u, v;
  std::vector<std::vector<double>> strain;
};

// An element on a tetrahedron of (x, y, t) with the solid physics at position 0, its
// displacement a tensor field on the natural basis of the order, the velocity and strain cells
// of the physics.
class SLPointFields : public ::testing::Test {
public:
  void SetUp() override {
    registerPhysicsCore();
    initPhysicsDispatchTables();
    run = std::make_unique<qbtest::ElementRun>(2, true);
  }

  void build(const double (&corners)[4][3], int order) {
    element.reset();
    mesh = qbtest::PhysicsComplex::tetrahedronAt(corners);
    element = std::make_unique<PhyElementBase>();
    element->initFromCells({mesh.top(0)}, 0, naturalM);
    qbtest::linkElementCells(*element, 0);
    qbtest::setNaturalBasis(*element, 3, order);
    element->geomPropBase.crdDim = 3;
    solid = new SLPhysics();
    element->physics.push_back(solid);  // the element deletes it
    element->numPhysics = 1;
    solid->peParent = element.get();
    solid->tensorFld.resize(1);
    PhyTensorField& field = solid->tensorFld[0];
    field.pFld = pf_Disp;
    field.fieldTensor.setOrderDimType(1, 2, tenFULL);
    // Coefficients of the barycentric monomials: a vertex's own power takes the value there, the
    // product of two takes 4 u(midpoint) - u(v_i) - u(v_j).
    for (int c = 0; c < 2; ++c) {
      const Quadratic u = displacement(c, order);
      auto at = [&](const double* p) { return u.value(p[0], p[1], p[2]); };
      std::vector<double> coef;
      for (const std::vector<int>& e : qbtest::naturalBasisPowers(*element)) {
        int first = -1, second = -1;
        for (int j = 0; j < 4; ++j)
          for (int r = 0; r < e[static_cast<std::size_t>(j)]; ++r)
            (first < 0 ? first : second) = j;
        if (second < 0 || first == second) {
          coef.push_back(at(corners[first]));
        } else {
          double mid[3];
          for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (corners[first][k] + corners[second][k]);
          coef.push_back(4.0 * at(mid) - at(corners[first]) - at(corners[second]));
        }
      }
      field.fieldTensor(c) = component(coef);
    }
    ownTensorField(pf_Disp);
    own(pf_Vel, 0);
    own(pf_StrnL, 0);
  }

  void own(phyF pf, int position) { element->fld2phy[slot(pf)] = position; }
  void ownTensorField(phyF pf) {
    element->fld2PhyTenF[slot(pf)].physics = 0;
    element->fld2PhyTenF[slot(pf)].field = 0;
    element->fld2phy[slot(pf)] = 0;
  }
  static std::size_t slot(phyF pf) { return static_cast<std::size_t>(phyFieldSlot(pf)); }

  // The point (x, y, t) with its basis records: everything (complete), or the values alone, which
  // the fields' own requests then complete. A point set up for the norms holds every record
  // without being marked complete (`claimed` false).
  struct Point {
    ptCoords crds;
    CellBasisValues shapes;
  };
  void place(Point& p, const double (&X)[3], bool complete) { place(p, X, complete, complete); }
  // A point off the rules (recur false) gets its records as the norm tables' points do: derivatives
  // up to the first (maxOrder 1).
  void place(Point& p, const double (&X)[3], bool complete, bool claimed, bool recur = true) {
    qbtest::placePointOnElement(p.crds, *element, {X[0], X[1], X[2]});
    const int parts = runCoordManager().numParts;
    DerivOrderFlags request = qbtest::everyDerivative(parts);
    if (!complete) {
      request = DerivOrderFlags(parts);
      request.computeH = 1;
      request.computeDerOrderMax = 0;
    }
    p.shapes.interior = BasisValuesAtPoint(element.get());
    p.shapes.interior.pointsRecur = recur;
    computeBasisValuesAtPoint(p.shapes.interior, p.crds, 0, -1, &request, true, recur ? 2 : 1);
    p.shapes.computed = claimed;
  }

  bool direct(Point& p, Fields& f, bool velocity = true, bool strain = true, int e_Index = -1) {
    return slPointFields(*solid, p.crds, p.shapes, e_Index, velocity, strain, f.u, f.v, f.strain);
  }
  // The same without the point's records.
  bool atPoint(Point& p, Fields& f, bool velocity = true, bool strain = true) {
    return slPointFieldsAt(*solid, p.crds, velocity, strain, f.u, f.v, f.strain);
  }
  // The element's default interior request: every derivative (as a solid's element asks), or
  // values alone.
  void askFirstDerivatives(bool first) {
    const int parts = runCoordManager().numParts;
    DerivOrderFlags& request = element->descProp.interiorCompL;
    request = first ? qbtest::everyDerivative(parts) : DerivOrderFlags(parts);
    request.computeH = 1;
  }

  // The three fields as the element's field computations give them at a fresh holder, as the
  // norm values ask for them.
  Fields general(Point& p) {
    PhyFieldVals fv;
    fv.cellT.ct = interiorT;
    const int n = element->numFacetCells();
    fv.cVal.init(n, n, true);
    fv.rVal.init(n, n, true);
    const TensorFieldValuesOnly valuesOnly;
    Fields f;
    auto ask = [&](phyF pf) -> const vTensor<double>& {
      element->computeFieldValue(p.crds, fv, p.shapes, -1, Val, pf, ValDValReq{true, false}, 0);
      return fv.cVal.getFieldValue(PhyFldC(pf, Val), -1);
    };
    const vTensor<double>& u = ask(pf_Disp);
    f.u = {u(0), u(1)};
    const vTensor<double>& v = ask(pf_Vel);
    f.v = {v(0), v(1)};
    const vTensor<double>& e = ask(pf_StrnL);
    f.strain = {{e(0, 0), e(0, 1)}, {e(1, 0), e(1, 1)}};
    return f;
  }

  std::unique_ptr<qbtest::ElementRun> run;
  qbtest::PhysicsComplex mesh;
  std::unique_ptr<PhyElementBase> element;
  SLPhysics* solid = nullptr;
};

const double kUnit[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const double kSheared[4][3] = {{0.2, -0.1, 0.0}, {1.3, 0.25, 0.1}, {0.1, 0.9, 0.05},
                               {0.35, 0.3, 0.8}};
const double kSlim[4][3] = {{-1.0, 0.5, 0.3}, {-0.4, 0.45, 0.35}, {-0.9, 1.6, 0.25},
                            {-0.7, 0.8, 1.1}};

// Points of the element by barycentric weights of its corners.
std::vector<std::array<double, 3>> pointsOf(const double (&corners)[4][3]) {
  const double w[][4] = {{0.25, 0.25, 0.25, 0.25}, {0.1, 0.2, 0.3, 0.4}, {0.7, 0.1, 0.1, 0.1},
                         {0.05, 0.8, 0.1, 0.05},  {0.3, 0.05, 0.6, 0.05}, {0.15, 0.15, 0.05, 0.65},
                         {0.45, 0.35, 0.15, 0.05}};
  std::vector<std::array<double, 3>> out;
  for (const auto& b : w) {
    std::array<double, 3> X{0, 0, 0};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) X[static_cast<std::size_t>(k)] += b[i] * corners[i][k];
    out.push_back(X);
  }
  return out;
}

// The points of pointsOf on each of the three elements at orders 1 and 2, each element built
// before its points are visited: visit(order, point).
void forEveryElementPoint(SLPointFields& fixture,
                          const std::function<void(int, const std::array<double, 3>&)>& visit) {
  const double(*elements[])[4][3] = {&kUnit, &kSheared, &kSlim};
  for (int order = 1; order <= 2; ++order)
    for (const auto* corners : elements) {
      fixture.build(*corners, order);
      for (const std::array<double, 3>& X : pointsOf(*corners)) visit(order, X);
    }
}

// At many points of three elements in turn, orders 1 and 2, with complete records (marked so or
// not) and with records the requests complete: every component of the three fields equals the
// element's own computation to the bit.
TEST_F(SLPointFields, EqualsTheElementsFieldComputationsBitForBit) {
  forEveryElementPoint(*this, [this](int order, const std::array<double, 3>& X) {
    const bool modes[][2] = {{true, true}, {true, false}, {false, false}};
    for (const auto& mode : modes) {
      const bool complete = mode[0], claimed = mode[1];
      SCOPED_TRACE(::testing::Message() << "order " << order << " complete " << complete
                                        << " claimed " << claimed << " at " << X[0] << ", "
                                        << X[1] << ", " << X[2]);
      const double at[3] = {X[0], X[1], X[2]};
      Point a, b;
      place(a, at, complete, claimed);
      place(b, at, complete, claimed);
      Fields d;
      ASSERT_TRUE(direct(a, d));
      const Fields g = general(b);
      ASSERT_EQ(2u, d.u.size());
      ASSERT_EQ(2u, d.v.size());
      ASSERT_EQ(2u, d.strain.size());
      for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(g.u[i], d.u[i]);
        EXPECT_EQ(g.v[i], d.v[i]);
        ASSERT_EQ(2u, d.strain[i].size());
        for (std::size_t j = 0; j < 2; ++j) EXPECT_EQ(g.strain[i][j], d.strain[i][j]);
      }
    }
  });
}

// The values are those of the displacement polynomial: u, its time derivative and its symmetric
// space gradient, in closed form.
TEST_F(SLPointFields, GivesTheDisplacementPolynomialsValueRateAndStrain) {
  for (int order = 1; order <= 2; ++order) {
    build(kSheared, order);
    const Quadratic u[2] = {displacement(0, order), displacement(1, order)};
    for (const std::array<double, 3>& X : pointsOf(kSheared)) {
      SCOPED_TRACE(::testing::Message() << "order " << order << " at " << X[0] << ", " << X[1]
                                        << ", " << X[2]);
      const double x = X[0], y = X[1], t = X[2];
      Point p;
      place(p, {x, y, t}, true);
      Fields f;
      ASSERT_TRUE(direct(p, f));
      for (int i = 0; i < 2; ++i) {
        const auto si = static_cast<std::size_t>(i);
        EXPECT_NEAR(u[i].value(x, y, t), f.u[si], 1e-12);
        EXPECT_NEAR(u[i].dt(x, y, t), f.v[si], 1e-11);
        for (int j = 0; j < 2; ++j)
          EXPECT_NEAR(0.5 * (u[i].d(j, x, y, t) + u[j].d(i, x, y, t)),
                      f.strain[si][static_cast<std::size_t>(j)], 1e-11);
      }
    }
  }
}

// Without the velocity or the strain asked, those lists are left as they are.
TEST_F(SLPointFields, FieldsNotAskedAreNotWritten) {
  build(kUnit, 1);
  Point p;
  place(p, {0.2, 0.3, 0.1}, true);
  Fields f;
  f.v = {7.0};
  f.strain = {{8.0}};
  ASSERT_TRUE(direct(p, f, false, false));
  EXPECT_EQ(2u, f.u.size());
  EXPECT_EQ(std::vector<double>{7.0}, f.v);
  EXPECT_EQ(std::vector<std::vector<double>>{{8.0}}, f.strain);
}

// Every case the direct reading does not reproduce goes back to the element's computations.
TEST_F(SLPointFields, CasesItDoesNotReproduceAreLeftToTheElement) {
  struct OtherSolid : SLPhysics {};
  struct Case {
    const char* name;
    std::function<void(SLPointFields&, Point&)> change;
    int e_Index;
  };
  const Case cases[] = {
      {"a facet side", [](SLPointFields&, Point&) {}, 0},
      {"the three-field form",
       [](SLPointFields& s, Point&) { s.solid->solid.formulation = 1; }, -1},
      {"anti-plane shear",
       [](SLPointFields& s, Point&) { s.solid->solid.antiPlaneShear = true; }, -1},
      {"a velocity field of its own",
       [](SLPointFields& s, Point&) {
         s.element->fld2PhyTenF[slot(pf_Vel)].physics = 0;
         s.element->fld2PhyTenF[slot(pf_Vel)].field = 0;
       },
       -1},
      {"a strain field of its own",
       [](SLPointFields& s, Point&) {
         s.element->fld2PhyTenF[slot(pf_StrnL)].physics = 0;
         s.element->fld2PhyTenF[slot(pf_StrnL)].field = 0;
       },
       -1},
      {"the strain of no physics", [](SLPointFields& s, Point&) { s.own(pf_StrnL, -1); }, -1},
      {"the velocity of another physics", [](SLPointFields& s, Point&) { s.own(pf_Vel, 1); }, -1},
      {"the displacement of another physics",
       [](SLPointFields& s, Point&) { s.element->fld2PhyTenF[slot(pf_Disp)].physics = 1; }, -1},
      {"no displacement field",
       [](SLPointFields& s, Point&) { s.element->fld2PhyTenF[slot(pf_Disp)].physics = -1; }, -1},
      {"a rotated displacement",
       [](SLPointFields& s, Point&) { s.solid->tensorFld[0].crdSys = 1; }, -1},
      {"a component without basis",
       [](SLPointFields& s, Point&) { s.solid->tensorFld[0].fieldTensor(1).pBasisIndex = -1; }, -1},
      {"a component of another basis",
       [](SLPointFields& s, Point&) { s.solid->tensorFld[0].fieldTensor(1).pBasisIndex = 3; }, -1},
      {"fewer coefficients than dofs",
       [](SLPointFields& s, Point&) {
         phyField& c = s.solid->tensorFld[0].fieldTensor(0);
         c.pCoef.resizeAndPreserve(c.pDof.dof - 1);
       },
       -1},
      {"a displacement of three components",
       [](SLPointFields& s, Point&) {
         PhyTensorField& f = s.solid->tensorFld[0];
         const phyField c = f.fieldTensor(0);
         f.fieldTensor.setOrderDimType(1, 3, tenFULL);
         for (int i = 0; i < 3; ++i) f.fieldTensor(i) = c;
       },
       -1},
      {"another velocity cell",
       [](SLPointFields&, Point&) { PhyCompute[Val][pf_Vel] = nullptr; }, -1},
      {"another strain cell",
       [](SLPointFields&, Point&) { PhyCompute[Val][pf_StrnL] = nullptr; }, -1},
      {"records without derivatives that count as complete",
       [](SLPointFields& s, Point& p) {
         // Values alone, claimed complete: nothing brings the derivatives up.
         p = Point();
         s.place(p, {0.5, 0.3, 0.3}, false);
         p.shapes.computed = true;
       },
       -1},
      {"a physics outside the element",
       [](SLPointFields& s, Point&) { s.solid->peParent = nullptr; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    initPhysicsDispatchTables();
    build(kSheared, 2);
    Point p;
    place(p, {0.5, 0.3, 0.3}, true);
    Fields f;
    // The plain case reads directly.
    ASSERT_TRUE(direct(p, f));
    c.change(*this, p);
    EXPECT_FALSE(direct(p, f, true, true, c.e_Index));
  }
  // A solid of another class with the same displacement (its cells may differ).
  build(kSheared, 2);
  OtherSolid* other = new OtherSolid();
  other->tensorFld = solid->tensorFld;
  other->peParent = element.get();
  delete element->physics[0];
  element->physics[0] = other;
  solid = nullptr;
  Point p;
  place(p, {0.5, 0.3, 0.3}, true);
  Fields f;
  EXPECT_FALSE(slPointFields(*other, p.crds, p.shapes, -1, true, true, f.u, f.v, f.strain));
  initPhysicsDispatchTables();
}

// Without the point's records, at many points of three elements, orders 1 and 2, and with the
// velocity and strain asked or not: the fields equal to the bit those read from the records of a
// point off the rules (the records a point placed by its coordinate gets), and a list not asked
// is left as it is.
TEST_F(SLPointFields, AtThePointEqualsTheRecordsOfAPointOffTheRulesBitForBit) {
  forEveryElementPoint(*this, [this](int order, const std::array<double, 3>& X) {
    askFirstDerivatives(true);
    const bool asks[][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& ask : asks) {
      const bool velocity = ask[0], strain = ask[1];
      SCOPED_TRACE(::testing::Message() << "order " << order << " velocity " << velocity
                                        << " strain " << strain << " at " << X[0] << ", "
                                        << X[1] << ", " << X[2]);
      const double at[3] = {X[0], X[1], X[2]};
      Point records, bare;
      place(records, at, true, true, false);
      qbtest::placePointOnElement(bare.crds, *element, {X[0], X[1], X[2]});
      Fields g, d;
      d.v = {7.0};
      d.strain = {{8.0}};
      ASSERT_TRUE(direct(records, g, velocity, strain));
      ASSERT_TRUE(atPoint(bare, d, velocity, strain));
      ASSERT_EQ(2u, d.u.size());
      for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(g.u[i], d.u[i]);
      if (velocity) {
        ASSERT_EQ(2u, d.v.size());
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(g.v[i], d.v[i]);
      } else {
        EXPECT_EQ(std::vector<double>{7.0}, d.v);
      }
      if (strain) {
        ASSERT_EQ(2u, d.strain.size());
        for (std::size_t i = 0; i < 2; ++i) {
          ASSERT_EQ(2u, d.strain[i].size());
          for (std::size_t j = 0; j < 2; ++j) EXPECT_EQ(g.strain[i][j], d.strain[i][j]);
        }
      } else {
        EXPECT_EQ(std::vector<std::vector<double>>{{8.0}}, d.strain);
      }
    }
  });
}

// Where the records would not come from the plain evaluation of the displacement's one basis, or
// the fields are not the plain solid's, nothing is read and nothing written.
TEST_F(SLPointFields, AtThePointLeavesEveryOtherCaseUntouched) {
  struct Case {
    const char* name;
    std::function<void(SLPointFields&)> change;
  };
  const Case cases[] = {
      {"the three-field form", [](SLPointFields& s) { s.solid->solid.formulation = 1; }},
      {"a velocity field of its own",
       [](SLPointFields& s) {
         s.element->fld2PhyTenF[slot(pf_Vel)].physics = 0;
         s.element->fld2PhyTenF[slot(pf_Vel)].field = 0;
       }},
      {"a rotated displacement", [](SLPointFields& s) { s.solid->tensorFld[0].crdSys = 1; }},
      {"components of two bases",
       [](SLPointFields& s) { s.solid->tensorFld[0].fieldTensor(1).pBasisIndex = 1; }},
      {"a basis the element does not have",
       [](SLPointFields& s) {
         for (int i = 0; i < 2; ++i) s.solid->tensorFld[0].fieldTensor(i).pBasisIndex = 1;
       }},
      {"an element that asks no first derivatives",
       [](SLPointFields& s) { s.askFirstDerivatives(false); }},
      {"a Cartesian basis",
       [](SLPointFields& s) { s.element->geomPropBase.b_cartesianBasis = true; }},
      {"fewer coefficients than dofs",
       [](SLPointFields& s) {
         phyField& c = s.solid->tensorFld[0].fieldTensor(0);
         c.pCoef.resizeAndPreserve(c.pDof.dof - 1);
       }},
      {"a physics outside the element", [](SLPointFields& s) { s.solid->peParent = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(kSheared, 2);
    askFirstDerivatives(true);
    Point p;
    qbtest::placePointOnElement(p.crds, *element, {0.5, 0.3, 0.3});
    Fields f;
    ASSERT_TRUE(atPoint(p, f));
    c.change(*this);
    Fields kept;
    kept.u = {1.0};
    kept.v = {2.0};
    kept.strain = {{3.0}};
    Fields after = kept;
    EXPECT_FALSE(atPoint(p, after));
    EXPECT_EQ(kept.u, after.u);
    EXPECT_EQ(kept.v, after.v);
    EXPECT_EQ(kept.strain, after.strain);
  }
}

// A point after the first allocates nothing: the lists keep their lengths.
TEST_F(SLPointFields, WarmPointsAllocateNothing) {
  build(kSlim, 2);
  const std::vector<std::array<double, 3>> X = pointsOf(kSlim);
  std::vector<Point> points(X.size());
  for (std::size_t k = 0; k < X.size(); ++k) place(points[k], {X[k][0], X[k][1], X[k][2]}, true);
  Fields f;
  ASSERT_TRUE(direct(points[0], f));
  qbtest::AllocationWatch watch;
  for (Point& p : points) ASSERT_TRUE(direct(p, f));
  EXPECT_EQ(0u, watch.count());

  // Without the records: the evaluation's rows keep their storage too (each point's own
  // coordinate blocks are sized by its first evaluation).
  askFirstDerivatives(true);
  std::vector<Point> bare(X.size());
  for (std::size_t k = 0; k < X.size(); ++k) {
    qbtest::placePointOnElement(bare[k].crds, *element, {X[k][0], X[k][1], X[k][2]});
    ASSERT_TRUE(atPoint(bare[k], f));
  }
  qbtest::AllocationWatch bareWatch;
  for (Point& p : bare) ASSERT_TRUE(atPoint(p, f));
  EXPECT_EQ(0u, bareWatch.count());
}

}  // namespace
