// The ODE physics at a point, through a hand-filled holder: a field history with a closed form
// integrated through the physics' source, the rate-law source with its Jacobian entries, the
// 1e-12 cut, the cap, the stops, the source without a rate law, the star values by the sign of
// the facet's time normal, the zero initial values and the wave speed.
#include "physics/ode/odephysics.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyfieldvals.h"
#include "physics/ode/odesubconfig.h"
#include "support/testsupport.h"
#include "tensor/phydtensor.h"

namespace {

using namespace qb;

constexpr int kCoefficients = 4;
using Row = std::array<double, kCoefficients>;

const PhyFldC kField(pf_ID, Val);
const PhyFldC kSource(pf_ID, Src);
const PhyFldC kStar(pf_ID, Star);
const PhyFldC kDriver(pf_Disp, Val);
const PhyFldC kDriverRate(pf_Disp, DT);

// The rate of the viscous law alone with a linear shape and no clamp: (x - g) / tau for x > g.
void linearViscousLaw(VdotSettings& s, double tau) {
  s.vdot_b = false;
  s.vicsous_b = true;
  s.viscous_function.type = lin_shape;
  s.bump_b = false;
  s.valMax_in_delta = 0.0;
  s.setViscousTau(tau);
}

class ODEPhysicsTest : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
    previous = phyConf;
    run = std::make_unique<PhyConfig>();
    run->coordMng.setUp(true, 3, 2);  // x, y and time
    run->physicsTypes = {pt_ODE};
    sub = new ODESubConfig();
    sub->pConf = run.get();
    phyTensorFieldMaker maker;
    maker.phyFld = pf_ID;
    sub->phyTenMaker = {maker};
    sub->specialODET = sode_th;
    sub->depFlds = {pf_Disp};
    run->subConf.emplace_back(sub);
    run->numConfig = 1;
    run->physicsType2SubConfig = {{pt_ODE, 0}};
    phyConf = run.get();
    physics.subConfigIndex = 0;
    physics.tensorFld.resize(1);
    physics.tensorFld[0].pFld = pf_ID;
  }
  void TearDown() override { phyConf = previous; }

  // The interior values of a point in the frames of rT (0 cVal, 1 rVal, 2 both): the driver x,
  // its rate and the field g, with their rows when asked.
  void fill(double x, double xDot, double g, bool withRows, int rT = 0) {
    fv = PhyFieldVals();
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
    const std::array<std::pair<PhyFldC, double>, 3> values{
        {{kDriver, x}, {kDriverRate, xDot}, {kField, g}}};
    for (PhyElementFields* set : {&fv.cVal, &fv.rVal}) {
      if ((set == &fv.cVal && rT == 1) || (set == &fv.rVal && rT == 0)) continue;
      for (std::size_t q = 0; q < values.size(); ++q) {
        vTensor<double>& t = set->getFieldValue(values[q].first, -1);
        t.setOrderType(0, tenFULL);
        t() = values[q].second;
        if (withRows) setRow(*set, values[q].first, rows[q]);
      }
    }
  }
  static void setRow(PhyElementFields& set, const PhyFldC& key, const Row& r) {
    const vTensor<double>& v = set.getFieldValue(key, -1);
    dTensor& dv = set.getFieldDValue(key, -1, -1);
    dv.reset();
    dv.setShapeFromTensor(v);
    blitz::Array<double, 1> row(kCoefficients);
    for (int i = 0; i < kCoefficients; ++i) row(i) = r[static_cast<std::size_t>(i)];
    dv.setComponentFrom(0, row, 0, kCoefficients);
  }
  std::vector<double> sourceRow(int rT = 0) {
    dTensor& dv = (rT == 1 ? fv.rVal : fv.cVal).getFieldDValue(kSource, -1, -1);
    if (dv.state != 2) return {};
    std::vector<double> r;
    for (int i = 0; i < kCoefficients; ++i) r.push_back(dv.tensor[0](i));
    return r;
  }
  void source(bool withRows, intStage stage = intSAssembly, int rT = 0) {
    ValDValReq req;
    req.value = true;
    req.derivative = withRows;
    CellBasisValues shapes;
    EXPECT_TRUE(
        physics.Compute_SourceTerm(crds, fv, shapes, -1, req, rT, stage, FacetCrdFlags()));
  }
  double sourceValue(int rT = 0) {
    return (rT == 1 ? fv.rVal : fv.cVal).getFieldValue(kSource, -1)[0];
  }

  std::unique_ptr<PhyConfig> run;
  PhyConfig* previous = nullptr;
  ODESubConfig* sub = nullptr;
  ODEPhysics physics;
  ptCoords crds;
  PhyFieldVals fv;
  // Rows of x, dx/dt and g: independent, so each Jacobian entry shows in the source's row.
  std::array<Row, 3> rows{{{{1.0, 0.0, 0.0, 0.5}}, {{0.0, 1.0, 0.0, -0.5}}, {{0.0, 0.0, 1.0, 2.0}}}};
};

// dg/dt = (x(t) - g) / tau with x = 1 + t and g(0) = 0 has g = 1 + t - tau - (1 - tau) e^(-t/tau).
// Fourth-order Runge-Kutta with the physics' source as the right-hand side reproduces it.
TEST_F(ODEPhysicsTest, AFieldHistoryThroughItsSourceMatchesItsClosedForm) {
  const double tau = 0.5;
  linearViscousLaw(sub->scHPParams, tau);
  const auto rate = [&](double t, double g) {
    fill(1.0 + t, 1.0, g, false);
    source(false, intSPostSol);
    return sourceValue();
  };
  const int steps = 1000;
  const double h = 1.0 / steps;
  double g = 0.0;
  for (int n = 0; n < steps; ++n) {
    const double t = n * h;
    const double k1 = rate(t, g);
    const double k2 = rate(t + h / 2, g + h / 2 * k1);
    const double k3 = rate(t + h / 2, g + h / 2 * k2);
    const double k4 = rate(t + h, g + h * k3);
    g += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    const double tn = t + h;
    const double exact = 1.0 + tn - tau - (1.0 - tau) * std::exp(-tn / tau);
    ASSERT_NEAR(g, exact, 1e-11) << "t = " << tn;
  }
}

// The source is the rate law at (g, x, dx/dt); its Jacobian row is dr/dx times x's row plus
// dr/d(dx/dt) times its row plus dr/dg times g's row, at the assembly only.
TEST_F(ODEPhysicsTest, RateLawSourceAndItsJacobianEntries) {
  VdotSettings& s = sub->scHPParams;
  s.vdot_b = true;
  s.vdot_tau = 0.2;
  s.setViscousTau(0.3);
  struct Case {
    double x, xDot, g;
  };
  const Case cases[] = {{0.6, 0.4, 0.1}, {0.9, 1.5, 0.3}, {0.5, 0.2, 0.45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    double r = 0, byG = 0, byX = 0, byXDot = 0;
    s.rate(c.g, c.x, c.xDot, true, r, byG, byX, byXDot);
    ASSERT_GT(std::fabs(byG), 1e-6);
    ASSERT_GT(std::fabs(byX), 1e-6);
    ASSERT_GT(std::fabs(byXDot), 1e-6);
    fill(c.x, c.xDot, c.g, true);
    source(true);
    EXPECT_EQ(sourceValue(), r);
    const std::vector<double> got = sourceRow();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCoefficients));
    for (int i = 0; i < kCoefficients; ++i) {
      const double expected = byX * rows[0][static_cast<std::size_t>(i)] +
                              byXDot * rows[1][static_cast<std::size_t>(i)] +
                              byG * rows[2][static_cast<std::size_t>(i)];
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], expected, 1e-14 * (1 + std::fabs(expected)))
          << "coefficient " << i;
    }
    // Outside the assembly the value alone.
    fill(c.x, c.xDot, c.g, true);
    source(true, intSPostSol);
    EXPECT_EQ(sourceValue(), r);
    EXPECT_TRUE(sourceRow().empty());
    // The rotated set alone when rT asks for it, with its rows there.
    fill(c.x, c.xDot, c.g, true, 1);
    source(true, intSAssembly, 1);
    EXPECT_EQ(sourceValue(1), r);
    EXPECT_EQ(sourceRow(1), got);
    vTensor<double>* found = nullptr;
    EXPECT_FALSE(fv.cVal.findFieldValue(kSource, -1, found));
    // Both frames: computed in the Cartesian set and mirrored, rows included.
    fill(c.x, c.xDot, c.g, true, 2);
    source(true, intSAssembly, 2);
    EXPECT_EQ(sourceValue(0), r);
    EXPECT_EQ(sourceValue(1), r);
    EXPECT_EQ(sourceRow(0), got);
    EXPECT_EQ(sourceRow(1), got);
  }
}

// Derivatives of magnitude 1e-12 or less add no entry: with the linear law they are -+1/tau and
// the rate of the driver adds none. Rows of 1e12 make a left-out entry show.
TEST_F(ODEPhysicsTest, SmallDerivativesAddNoEntry) {
  for (Row& r : rows)
    for (double& v : r) v *= 1e12;
  struct Case {
    double tau;
    bool entries;
  };
  const Case cases[] = {{5e11, true}, {1e12, false}, {2e12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tau);
    linearViscousLaw(sub->scHPParams, c.tau);
    fill(1.0, 0.5, 0.25, true);
    source(true);
    EXPECT_NEAR(sourceValue(), 0.75 / c.tau, 1e-15 / c.tau);
    const std::vector<double> got = sourceRow();
    if (!c.entries) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCoefficients));
    for (int i = 0; i < kCoefficients; ++i) {
      const double expected = (rows[0][static_cast<std::size_t>(i)] -
                               rows[2][static_cast<std::size_t>(i)]) / c.tau;
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], expected, 1e-12 * (1 + std::fabs(expected)));
    }
  }
}

// With the cap on, a field above mxV4SrcZero gets source 0 without entries; at the cap and below
// the rate law applies. With the cap off the law applies everywhere.
TEST_F(ODEPhysicsTest, TheMakersCapTurnsTheSourceOffAboveIt) {
  linearViscousLaw(sub->scHPParams, 0.5);
  struct Case {
    bool cap;
    double g;
    bool off;
  };
  const Case cases[] = {{true, 0.2, false}, {true, 0.3, false}, {true, 0.30000001, true},
                        {true, 0.8, true},  {false, 0.8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g);
    sub->phyTenMaker[0].mnmxsrc.srcZeroFldGtmxV = c.cap;
    sub->phyTenMaker[0].mnmxsrc.mxV4SrcZero = 0.3;
    fill(1.0, 0.0, c.g, true);
    source(true);
    if (c.off) {
      EXPECT_EQ(sourceValue(), 0.0);
      EXPECT_TRUE(sourceRow().empty());
    } else {
      EXPECT_NEAR(sourceValue(), (1.0 - c.g) / 0.5, 1e-14);
      EXPECT_FALSE(sourceRow().empty());
    }
  }
}

TEST_F(ODEPhysicsTest, SourceStops) {
  // A vector driver.
  fill(1.0, 0.0, 0.1, false);
  vTensor<double>& x = fv.cVal.getFieldValue(kDriver, -1);
  x.setOrderDimType(1, 2, tenFULL);
  x.setValue(1.0);
  QB_EXPECT_FATAL(source(false), "Need to update the function\n");
  fill(1.0, 0.0, 0.1, false);
  sub->specialODET = static_cast<sodeT>(2);
  QB_EXPECT_FATAL(source(false), "Invalid option");
  // Without the rate law, the post-solution source is the solid stress of a damage ODE only.
  sub->specialODET = sode_none;
  sub->convervedSystemFlds = {pf_ID};
  QB_EXPECT_FATAL(source(false, intSPostSol), "Not implemented\n");
  // A missing driver is computed by the element, which this physics has not.
  sub->specialODET = sode_th;
  fv = PhyFieldVals();
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  QB_EXPECT_FATAL(source(false),
                  "the ODE source needs the physics' element to compute field " +
                      std::to_string(pf_Disp) + "\n");
}

// Without the rate law the source touches nothing outside the post-solution stage.
TEST_F(ODEPhysicsTest, WithoutRateLawOtherStagesAreUntouched) {
  sub->specialODET = sode_none;
  sub->convervedSystemFlds = {pf_ID};
  for (intStage stage : {intSInitialGuess, intSPreAssembly, intSAssembly, intSPostProcess}) {
    SCOPED_TRACE(stage);
    fill(1.0, 0.5, 0.25, true);
    source(true, stage);
    vTensor<double>* found = nullptr;
    EXPECT_FALSE(fv.cVal.findFieldValue(kSource, -1, found));
    EXPECT_EQ(fv.cVal.getFieldValue(kField, -1)[0], 0.25);
  }
}

// Every field's star value comes from the side below the facet in time: side 1 when the time part
// of the normal is negative, else side 0 (a facet without time direction takes side 0).
TEST_F(ODEPhysicsTest, StarValuesUpwindInTime) {
  physics.tensorFld.resize(2);
  physics.tensorFld[1].pFld = pf_BDM;
  const PhyFldC second(pf_BDM, Val), secondStar(pf_BDM, Star);
  PhyGeomInterface geom;
  struct Case {
    double nt;
    int from;
  };
  const Case cases[] = {{0.0, 0}, {-0.0, 0}, {0.5, 0}, {-0.5, 1}, {-1e-300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nt);
    geom.facet_dForms.assign(1, PhyFacetForm());
    PhyFacetForm& form = geom.facet_dForms[0];
    form.resize(2);
    form.sdxi[0].resize(2);
    form.sdxi[0] = 1.0, 0.0;
    form.sdxi[1].resize(1);
    form.sdxi[1] = c.nt;
    fv = PhyFieldVals();
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.gProp = &geom;
    const double own[2][2] = {{0.2, 3.0}, {0.7, 5.0}};
    for (int s = 0; s < 2; ++s) {
      vTensor<double>& a = fv.cVal.getFieldValue(kField, s);
      a.setOrderType(0, tenFULL);
      a() = own[s][0];
      vTensor<double>& b = fv.cVal.getFieldValue(second, s);
      b.setOrderType(0, tenFULL);
      b() = own[s][1];
    }
    bool both = false;
    std::vector<PhyFldC> a{kField}, b{kField};
    CellBasisValues shapes;
    EXPECT_TRUE(physics.Compute_RiemannStarValues(crds, fv, shapes, 0, 0, intSAssembly,
                                                  FacetCrdFlags(), ValDValReq{true, false}, both,
                                                  a, b));
    EXPECT_TRUE(both);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(fv.cVal.getFieldValue(kStar, s)[0], own[c.from][0]);
      EXPECT_EQ(fv.cVal.getFieldValue(secondStar, s)[0], own[c.from][1]);
      EXPECT_EQ(fv.cVal.getFieldValue(kField, s)[0], own[s][0]);
    }
  }
  fv.gProp = nullptr;
  bool both = false;
  std::vector<PhyFldC> a, b;
  CellBasisValues shapes;
  QB_EXPECT_FATAL(physics.Compute_RiemannStarValues(crds, fv, shapes, 0, 0, intSAssembly,
                                                    FacetCrdFlags(), ValDValReq{true, false},
                                                    both, a, b),
                  "the star value of an ODE field needs the facet's spacetime normal\n");
}

// Every field starts at 0 in the shape of its tensor; a field without its tensor stops.
TEST_F(ODEPhysicsTest, ZeroInitialValuesInTheShapeOfEachFieldAndNoWaves) {
  physics.tensorFld.resize(2);
  physics.tensorFld[1].pFld = pf_BDM;
  physics.tensorFld[0].fieldTensor.setOrderType(0, tenFULL);
  physics.tensorFld[1].fieldTensor.setOrderDimType(1, 2, tenFULL);
  fv = PhyFieldVals();
  fv.cVal.init(2, 2, false);
  fv.rVal.init(2, 2, false);
  vTensor<double>& stale = fv.cVal.getFieldValue(kField, 1);
  stale.setOrderDimType(2, 3, tenFULL);
  stale.setValue(4.0);
  CellBasisValues shapes;
  EXPECT_TRUE(physics.Compute_InitialConditionPhysics({}, {kField}, crds, fv, shapes,
                                                      intSAssembly));
  const vTensor<double>& a = fv.cVal.getFieldValue(kField, 1);
  EXPECT_EQ(a.getOrder(), 0);
  EXPECT_EQ(a[0], 0.0);
  const vTensor<double>& b = fv.cVal.getFieldValue(PhyFldC(pf_BDM, Val), 1);
  EXPECT_EQ(b.getOrder(), 1);
  ASSERT_EQ(b.numComponents(), 2);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(b[1], 0.0);

  const GPDescriptor desc;
  EXPECT_EQ(physics.getWaveSpeed(desc, crds, 0), 0.0);

  physics.tensorFld.resize(3);
  QB_EXPECT_FATAL(physics.Compute_InitialConditionPhysics({}, {kField}, crds, fv, shapes,
                                                          intSAssembly),
                  "(data == NULL)!\n");
}

}  // namespace
