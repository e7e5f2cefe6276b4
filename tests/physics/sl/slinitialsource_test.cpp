// Initial values and momentum sources of the solid at a point, by regime: slab instant, uniform
// stress, incident-wave projectile, and the load numbers (ICBC) with their closed forms written
// out here. The initial values land in the inflow slot (1) of the Cartesian frame.
#include <cmath>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "incident/physcatteringincident.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/sinemodefields.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slmatptdatabase.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "slabinstantsupport.h"
#include "support/allocationcounter.h"
#include "tensor/tensorops.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"
#include "../../tensor/tensorbuilders.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

const PhyFldC kDisp(pf_Disp, Val), kDispDT(pf_Disp, DT), kVel(pf_Vel, Val);
const PhyFldC kStrain(pf_StrnL, Val), kVelSrc(pf_Vel, Src), kMomentum(pf_plm, Val);
const PhyFldC kStress(pf_StrsL, Val), kMomentumSrc(pf_plm, Src);

constexpr double kRho = 1.5, kE = 2.0, kNu = 0.3;

// A slab instant that hands out fixed initial values and sources.
class ValueSlabInstant : public qbtest::TestSlabInstant {
public:
  std::map<PhyFldC, vTensor<double>> initial;
  std::vector<vTensor<double>> sources;
  bool answer = false;
  void getInitialConditionValues(int, const std::vector<double>&,
                                 std::map<PhyFldC, vTensor<double>>& values) override {
    values = initial;
  }
  bool getSourceValues(int, const GPDescriptor&, const std::vector<double>&, double,
                       std::vector<vTensor<double>>& out) override {
    out = sources;
    return answer;
  }
};

// A run of dimension d with one solid sub-configuration whose database holds an isotropic
// material under descriptors 1 and 1001; the current run while the fixture lives.
class SLInitialSource : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    registerIncidentWave();
    previous = phyConf;
    makeRun(2);
  }
  void TearDown() override {
    physics.reset();
    run.reset();
    phyConf = previous;
    resetVoigtIndexMaps();
    SLFracConstants::resetBulkProperties();
  }

  void makeRun(int d, bool antiPlane = false) {
    physics.reset();
    run.reset();
    dim = d;
    run = qbtest::makeRun(1);
    run->coordMng.setUp(true, d + 1, d);
    phyConf = run.get();
    auto owned = std::make_unique<SLSubConfig>(0);
    sub = owned.get();
    sub->pConf = run.get();
    sub->physics_options.resize(5);
    sub->physics_options = 0, antiPlane ? 1 : 0, 0, 0, -1;
    sub->matPtDatabase = std::make_unique<SLMatPtDatabase>();
    sub->matPtDatabase->spaceDim = d;
    run->subConf.emplace_back(owned.release());
    run->subConfig4MatDB[0] = sub;
    run->ownsSubConfig4MatDB[0] = false;
    for (int flag : {1, 1001}) {
      PhyMatPtData data;
      data.flags[SLPlaneM].setOrderType(0, tenFULL);
      data.flags[SLPlaneM]() = d == 3 ? slpm_3D : (antiPlane ? slpm_antiPlane : slpm_planeStrain);
      data.properties[SL_rho0] = qbtest::scalarOf(kRho);
      data.properties[SL_E] = qbtest::scalarOf(kE);
      data.properties[SL_nu] = qbtest::scalarOf(kNu);
      PhyMatPtData& stored = sub->matPtDatabase->matDatabase[descriptorOf(flag)];
      stored = data;
      sub->matPtDatabase->completeMaterialData(descriptorOf(flag), stored);
    }
    physics = std::make_unique<SLPhysics>();
    physics->subConfigIndex = 0;
    physics->peParent = &element;
    physics->solid.antiPlaneShear = antiPlane;
    element.phyDesc = descriptorOf(1);
    fv = PhyFieldVals();
    fv.cVal.init(1, 2, false);
    fv.desc = descriptorOf(1);
  }

  void at(std::vector<double> x, double t) {
    x.push_back(t);
    crds.setCartesianCrd(x);
  }
  void initial() {
    const std::vector<double> point;
    const std::vector<PhyFldC> keys;
    physics->Compute_InitialConditionPhysics(point, keys, crds, fv, basis, intSAssembly);
  }
  bool source() {
    return physics->Compute_SourceTermPhysics(crds, fv, basis, -1, ValDValReq{true, false}, 0,
                                              intSAssembly);
  }
  vTensor<double>& in(const PhyFldC& key, int side = 1) { return fv.cVal.getFieldValue(key, side); }
  bool has(const PhyFldC& key, int side = 1) const { return fv.cVal.hasValue(key, side); }
  // Every component of the tensor against the list.
  static void expectValues(const vTensor<double>& t, const std::vector<double>& expected,
                           const std::string& what) {
    ASSERT_EQ(t.numComponents(), static_cast<int>(expected.size())) << what;
    for (int i = 0; i < t.numComponents(); ++i)
      EXPECT_NEAR(t[i], expected[static_cast<std::size_t>(i)], 1e-14) << what << " " << i;
  }

  int dim = 2;
  PhyConfig* previous = nullptr;
  std::unique_ptr<PhyConfig> run;
  SLSubConfig* sub = nullptr;
  PhyElementBase element;
  std::unique_ptr<SLPhysics> physics;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
};

// ---- initial values by load number ----

TEST_F(SLInitialSource, InitialValuesByLoadNumber) {
  struct Case {
    const char* name;
    int d;
    bool antiPlane;
    int icbc;
    std::vector<double> x;
    std::vector<double> U, V, e;  // e in storage order
    bool rateWritten;
  };
  const std::vector<Case> cases = {
      {"ICBC 0 in 2-D", 2, false, 0, {0.3, 0.5}, {1.0, 2.0}, {0.0, 0.0}, {0.0, 0.0, 0.0}, true},
      {"ICBC 0 in 3-D", 3, false, 0, {0.3, 0.5, 0.1}, {1.0, 2.0, 3.0}, {0.0, 0.0, 0.0},
       std::vector<double>(6, 0.0), true},
      {"ICBC 225: the y-proportional velocity", 2, false, 225, {0.3, 0.5}, {0.0, 0.0},
       {0.0, 1.0}, {0.0, 0.0, 0.0}, true},
      {"ICBC 230: at rest", 2, false, 230, {0.3, 0.5}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0, 0.0},
       true},
      {"ICBC 5: at rest", 2, false, 5, {0.3, 0.5}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0, 0.0},
       true},
      {"anti-plane ICBC 0", 2, true, 0, {0.3, 0.5}, {1.0}, {0.0}, {0.0, 0.0}, true},
      {"anti-plane ICBC 225: all zero, no rate", 2, true, 225, {0.3, 0.5}, {0.0}, {0.0},
       {0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeRun(c.d, c.antiPlane);
    run->loadParameters[0] = 2.0;
    sub->descData.icbcNo = c.icbc;
    at(c.x, 0.7);
    testing::internal::CaptureStdout();
    initial();
    // The per-point line of ICBC 225 stays off unless the debug switch is set.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectValues(in(kDisp), c.U, "U");
    expectValues(in(kVel), c.V, "V");
    expectValues(in(kStrain), c.e, "e");
    EXPECT_EQ(in(kStrain).getOrder(), c.antiPlane ? 1 : 2);
    EXPECT_EQ(has(kDispDT), c.rateWritten);
    if (c.rateWritten) expectValues(in(kDispDT), c.V, "(Disp, DT)");
  }
}

TEST_F(SLInitialSource, LoadNumber225WritesTheOrdinateOnlyBehindTheDebugSwitch) {
  sub->descData.icbcNo = 225;
  run->loadParameters[0] = 2.0;
  at({0.1, 0.5}, 0.0);
  physics->debugInitialValueLines = true;
  testing::internal::CaptureStdout();
  initial();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.5\n");
  expectValues(in(kVel), {0.0, 1.0}, "V");
  // One dimension has no second velocity component to set.
  makeRun(1);
  sub->descData.icbcNo = 225;
  at({0.1}, 0.0);
  QB_EXPECT_FATAL(initial(),
                  "ICBC 225 sets velocity component 1, beyond the element's dimension 1\n");
}

TEST_F(SLInitialSource, SineModeInitialValuesAreTheRecordsFields) {
  sub->descData.icbcNo = 2;
  sub->descData.genLoadData = std::make_unique<SineModeFields>(2);
  SineModeFields& sine = *sub->descData.genLoadData;
  sine.set({1.0, 2.0}, {1, 3}, {0.5, -0.25}, 4.0, 1);
  at({0.3, 0.45}, 0.6);
  initial();
  VECTOR x(2);
  x(0) = 0.3;
  x(1) = 0.45;
  vTensor<double> u, G, v;
  sine.displacement(u, x, 0.6);
  sine.velocityAndGradient(G, v, x, 0.6);
  expectValues(in(kDisp), {u[0], u[1]}, "U");
  expectValues(in(kVel), {v[0], v[1]}, "V");
  expectValues(in(kDispDT), {v[0], v[1]}, "(Disp, DT)");
  EXPECT_NEAR(in(kStrain)(0, 0), G(0, 0), 1e-14);
  EXPECT_NEAR(in(kStrain)(1, 0), 0.5 * (G(0, 1) + G(1, 0)), 1e-14);
  EXPECT_NEAR(in(kStrain)(1, 1), G(1, 1), 1e-14);
}

TEST_F(SLInitialSource, UniformStressInitialStateIsTheRampFreeLinearField) {
  sub->uniStress.active = true;
  sub->uniStress.dirVal = {{1.0, -0.5, 0.25}};
  sub->uniStress.setUp();
  const SLUniStress& us = sub->uniStress;
  const double x = 0.4, y = -0.3, t = 0.35;
  sub->descData.icbcNo = 0;  // the regime comes first
  at({x, y}, t);
  initial();
  // u = (t0 + t) de x, v = de x, e = (t0 + t) de with de the strain rate (xx, yy, xy).
  const double s = us.t0 + t;
  const double exx = us.stnRate[0], eyy = us.stnRate[1], exy = us.stnRate[2];
  expectValues(in(kDisp), {s * (exx * x + exy * y), s * (exy * x + eyy * y)}, "U");
  expectValues(in(kVel), {exx * x + exy * y, exy * x + eyy * y}, "V");
  expectValues(in(kStrain), {s * exx, s * exy, s * eyy}, "e");
  EXPECT_FALSE(has(kDispDT));
  // The anti-plane solid has no plane uniform-stress state.
  makeRun(2, true);
  sub->uniStress.active = true;
  at({x, y}, t);
  QB_EXPECT_FATAL(initial(), "the uniform-stress load needs the in-plane solid\n");
}

TEST_F(SLInitialSource, IncidentWaveProjectileMovesOnlyItsRegionBehindTheOrigin) {
  struct Case {
    int flag;
    double x;
    std::vector<double> V;
  };
  const std::vector<Case> cases = {
      {1001, -0.2, {0.5, -0.25}},  // the list is cut to the velocity's components
      {1001, 0.2, {0.0, 0.0}},
      {1, -0.2, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + " x " + std::to_string(c.x));
    makeRun(2);
    sub->incidentWave.reset(new IncidentWaveC(run.get()));
    sub->incidentWave->hasProjectileVel = true;
    sub->incidentWave->projectileVel = {0.5, -0.25, 9.0};
    sub->descData.icbcNo = 0;  // ignored: the incident wave comes first
    element.phyDesc = descriptorOf(c.flag);
    at({c.x, 0.1}, 0.0);
    initial();
    expectValues(in(kDisp), {0.0, 0.0}, "U");
    expectValues(in(kVel), c.V, "V");
    expectValues(in(kStrain), {0.0, 0.0, 0.0}, "e");
    EXPECT_FALSE(has(kDispDT));
    EXPECT_FALSE(source());
    expectValues(in(kVelSrc, -1), {0.0, 0.0}, "f");
  }
}

TEST_F(SLInitialSource, SlabInstantSuppliesInitialValuesAndSources) {
  ValueSlabInstant slab;
  run->slabInstant = &slab;
  slab.initial[kVel] = qbtest::vectorOf({3.0, 4.0});
  slab.initial[kDisp] = qbtest::vectorOf({-1.0, 0.5});
  sub->descData.icbcNo = 0;
  at({0.1, 0.2}, 0.0);
  initial();
  expectValues(in(kVel), {3.0, 4.0}, "V");
  expectValues(in(kDisp), {-1.0, 0.5}, "U");
  expectValues(in(kStrain), {0.0, 0.0, 0.0}, "e");
  EXPECT_FALSE(has(kDispDT));

  slab.answer = true;
  slab.sources = {qbtest::vectorOf({0.25, -2.0}), qbtest::vectorOf({9.0, 9.0})};
  EXPECT_TRUE(source());
  expectValues(in(kVelSrc, -1), {0.25, -2.0}, "f");
  // No value back: the answer of the instant.
  slab.sources.clear();
  EXPECT_TRUE(source());
  slab.answer = false;
  EXPECT_FALSE(source());
  run->slabInstant = nullptr;
}

// The slab instant's values at point after point: each point's own (nothing left from the one
// before), and once the scratch has its entries nothing is allocated.
TEST_F(SLInitialSource, WarmSlabInstantPointsAllocateNothing) {
  qbtest::InPlaceSlabInstant slab;
  run->slabInstant = &slab;
  slab.initial[kDisp] = qbtest::vectorOf({-1.0, 0.5});
  slab.initial[kVel] = qbtest::vectorOf({3.0, 4.0});
  slab.initial[kStrain] = qbtest::symmetricOf({{0.1, 0.0}, {0.2, 0.3}});
  slab.sources = {qbtest::vectorOf({0.25, -2.0})};
  // The point's coordinates are rewritten in place, so that the test itself allocates nothing.
  std::vector<double> crd{0.0, 0.2, 0.1};
  auto point = [&](double x) {
    crd[0] = x;
    crds.setCartesianCrd(crd);
    initial();
    EXPECT_TRUE(source());
  };
  point(0.1);
  point(0.2);
  const qbtest::AllocationWatch watch;
  for (int k = 0; k < 10; ++k) point(0.3 + 0.05 * k);
  EXPECT_EQ(watch.count(), 0u);
  const double s = 1.0 + 0.75;
  expectValues(in(kDisp), {-1.0 * s, 0.5 * s}, "U");
  expectValues(in(kVel), {3.0 * s, 4.0 * s}, "V");
  EXPECT_NEAR(in(kStrain)(1, 0), 0.2 * s, 1e-14);
  expectValues(in(kVelSrc, -1), {0.25 * s, -2.0 * s}, "f");
  run->slabInstant = nullptr;
}

TEST_F(SLInitialSource, ExactSolutionRunsWithoutAnalyticFieldsGiveZeros) {
  sub->descData.icbcNo = 7;
  sub->setHasExactSolution(true);
  at({0.3, 0.5}, 0.2);
  initial();
  expectValues(in(kDisp), {0.0, 0.0}, "U");
  expectValues(in(kVel), {0.0, 0.0}, "V");
  EXPECT_FALSE(has(kDispDT));
  EXPECT_FALSE(source());
}

// ---- sources by load number ----

TEST_F(SLInitialSource, SourcesByLoadNumber) {
  struct Case {
    const char* name;
    int d;
    bool antiPlane;
    int icbc;
    double scale;
    std::vector<double> x;
    double t;
    bool given;
    std::vector<double> f;
  };
  const std::vector<Case> cases = {
      {"ICBC 0", 2, false, 0, -1.0, {0.3, 0.5}, 0.4, false, {0.0, 0.0}},
      {"ICBC 5 in 2-D", 2, false, 5, -1.0, {0.3, 0.5}, 0.4, true, {0.0, -5.0}},
      {"ICBC 5 in 3-D", 3, false, 5, -1.0, {0.3, 0.5, 0.2}, 0.4, true, {0.0, 0.0, -5.0}},
      {"ICBC 5 without the negative scale", 2, false, 5, 0.0, {0.3, 0.5}, 0.4, false,
       {0.0, 0.0}},
      {"ICBC 230", 2, false, 230, 0.0, {0.0, 0.5}, 0.5, true, {-1.0, 0.0}},
      {"ICBC 230 at x = 1/3", 2, false, 230, 0.0, {1.0 / 3.0, 0.5}, 0.9, true, {0.0, 0.0}},
      {"another number", 2, false, 7, 0.0, {0.3, 0.5}, 0.4, false, {0.0, 0.0}},
      {"a negative number", 2, false, -3, 0.0, {0.3, 0.5}, 0.4, true, {0.0, 0.0}},
      {"anti-plane ICBC 5", 2, true, 5, -1.0, {0.3, 0.5}, 0.4, false, {0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeRun(c.d, c.antiPlane);
    run->scaleParameter = c.scale;
    sub->descData.icbcNo = c.icbc;
    at(c.x, c.t);
    EXPECT_EQ(source(), c.given);
    const vTensor<double>& f = in(kVelSrc, -1);
    EXPECT_EQ(f.getOrder(), c.antiPlane ? 0 : 1);
    for (int i = 0; i < f.numComponents(); ++i)
      EXPECT_NEAR(f[i], c.f[static_cast<std::size_t>(i)], 1e-14) << i;
  }
  // The uniform-stress load has no body force.
  makeRun(2);
  sub->uniStress.active = true;
  sub->descData.icbcNo = 5;
  run->scaleParameter = -1.0;
  at({0.3, 0.5}, 0.4);
  EXPECT_FALSE(source());
}

// ---- completions ----

TEST_F(SLInitialSource, InitialMomentumAndStressFollowTheInitialState) {
  sub->descData.icbcNo = 0;
  at({0.3, 0.5}, 0.0);
  initial();
  in(kVel)[0] = 0.5;
  in(kVel)[1] = -2.0;
  in(kStrain)(0, 0) = 0.01;
  in(kStrain)(1, 1) = -0.02;
  in(kStrain)(1, 0) = 0.005;
  physics->Compute_InitialConditionPost({}, {}, crds, fv, basis, intSAssembly);
  expectValues(in(kMomentum), {kRho * 0.5, kRho * -2.0}, "p");
  // Plane strain: sigma = lambda tr(e) I + 2 mu e.
  const double mu = kE / (2.0 * (1.0 + kNu));
  const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
  const double tr = 0.01 - 0.02;
  EXPECT_NEAR(in(kStress)(0, 0), lambda * tr + 2.0 * mu * 0.01, 1e-14);
  EXPECT_NEAR(in(kStress)(1, 1), lambda * tr - 2.0 * mu * 0.02, 1e-14);
  EXPECT_NEAR(in(kStress)(1, 0), 2.0 * mu * 0.005, 1e-14);
}

TEST_F(SLInitialSource, MomentumSourceIsDensityTimesVelocitySource) {
  // The values of an element interior.
  fv.cVal.init(0, 0, true);
  sub->descData.icbcNo = 5;
  run->scaleParameter = -1.0;
  at({0.3, 0.5}, 0.4);
  ASSERT_TRUE(source());
  physics->prepareSourceTerm(crds, fv, -1);
  expectValues(in(kMomentumSrc, -1), {0.0, -5.0 * kRho}, "momentum source");
}

}  // namespace

namespace {

// u0 = x t + y^2 / 2, u1 = 2 x - t^2 + x y as a load file of quadratics in (x, y, t), with the
// coefficients of 1, x, y, t, x^2, x y, x t, y^2, y t, t^2.
std::unique_ptr<PolyFields> polynomialDisplacement() {
  auto record = std::make_unique<PolyFields>(2);
  std::istringstream in(
      "dim 2 numFields 1\n"
      "field f0 order 1 type 0 entries 2\n"
      " e 0 p 2 numCoef is 10 0 0 0 0 0 0 1 0.5 0 0\n"
      " e 1 p 2 numCoef is 10 0 2 0 0 0 1 0 0 0 -1\n"
      "numBC 0\n");
  in >> *record;
  return record;
}

}  // namespace

TEST_F(SLInitialSource, PolynomialLoadGivesItsFieldsAndTheSourceThatMakesThemExact) {
  sub->descData.icbcNo = 1;
  sub->descData.genLoadT = 1;
  sub->descData.polySolnFld = polynomialDisplacement();
  const double x = 0.3, y = -0.4, t = 0.25;
  at({x, y}, t);
  initial();
  expectValues(in(kDisp), {x * t + 0.5 * y * y, 2 * x - t * t + x * y}, "U");
  expectValues(in(kVel), {x, -2 * t}, "V");
  expectValues(in(kDispDT), {x, -2 * t}, "(Disp, DT)");
  // e00 = t, e11 = x, e01 = (y + 2 + y) / 2.
  expectValues(in(kStrain), {t, y + 1.0, x}, "e");

  // The velocity source per unit mass: f = dv/dt - div sigma / rho with dv/dt = (0, -2) and
  // div sigma = (lambda + 2 mu, 0).
  const double mu = kE / (2.0 * (1.0 + kNu));
  const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
  EXPECT_TRUE(source());
  expectValues(in(kVelSrc, -1), {-(lambda + 2.0 * mu) / kRho, -2.0}, "f");

  // The derived fields of the same solution; the damping force is always written.
  PhyFldCKeyedMap<vTensor<double>> values;
  const std::vector<PhyFldC> asked{kVel, kStress};
  VECTOR space(2);
  space(0) = x;
  space(1) = y;
  ASSERT_TRUE(physics->Compute_SecondaryPhysics(asked, 2, descriptorOf(1), crds, -1, values, 2,
                                                space, t));
  expectValues(values[kVel], {x, -2 * t}, "V");
  EXPECT_NEAR(values[kStress](1, 0), 2.0 * mu * (y + 1.0), 1e-14);
}

TEST_F(SLInitialSource, AnalyticFieldsOfLoadNine) {
  sub->descData.icbcNo = 9;
  sub->setHasExactSolution(true);
  sub->descData.polySolnFld = polynomialDisplacement();
  const double x = 0.3, y = -0.4, t = 0.25;
  at({x, y}, t);
  initial();
  expectValues(in(kDisp), {x * t + 0.5 * y * y, 2 * x - t * t + x * y}, "U");
  expectValues(in(kVel), {x, -2 * t}, "V");
  expectValues(in(kStrain), {t, y + 1.0, x}, "e");
  // Written directly: no displacement rate.
  EXPECT_FALSE(has(kDispDT));
  // The source of load 9 takes density 1.
  const double mu = kE / (2.0 * (1.0 + kNu));
  const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
  EXPECT_TRUE(source());
  expectValues(in(kVelSrc, -1), {-(lambda + 2.0 * mu), -2.0}, "f");

  PhyFldCKeyedMap<vTensor<double>> values;
  // A source entry of a field without its own request asks for the velocity source.
  const std::vector<PhyFldC> asked{kMomentum, kDisp, PhyFldC(pf_Rho, Src)};
  VECTOR space(2);
  space(0) = x;
  space(1) = y;
  ASSERT_TRUE(physics->Compute_SecondaryPhysics(asked, 3, descriptorOf(1), crds, -1, values, 2,
                                                space, t));
  expectValues(values[kMomentum], {kRho * x, kRho * -2 * t}, "p");
  expectValues(values[kDisp], {x * t + 0.5 * y * y, 2 * x - t * t + x * y}, "U");
  expectValues(values[kVelSrc], {-(lambda + 2.0 * mu), -2.0}, "f");
  // No damping coefficient in this run: the damping force is zero, and present.
  expectValues(values[PhyFldC(pf_dampingF, Val)], {0.0, 0.0}, "damping force");

  // Error terms ask for exact values beside the computed ones: the fields come under Exact and
  // the computed values stay as they were.
  PhyFldCKeyedMap<vTensor<double>> both;
  both[kDisp] = values[kMomentum];
  const std::vector<PhyFldC> exact{PhyFldC(pf_Disp, Exact), PhyFldC(pf_Vel, Exact)};
  ASSERT_TRUE(physics->Compute_SecondaryPhysics(exact, 2, descriptorOf(1), crds, -1, both, 2,
                                                space, t));
  expectValues(both[PhyFldC(pf_Disp, Exact)], {x * t + 0.5 * y * y, 2 * x - t * t + x * y},
               "exact U");
  expectValues(both[PhyFldC(pf_Vel, Exact)], {x, -2 * t}, "exact V");
  expectValues(both[kDisp], {kRho * x, kRho * -2 * t}, "computed U untouched");
  EXPECT_EQ(both.count(kVel), 0u);
}

// A point's map is emptied and refilled point after point; the entries it takes back from the
// last point must hold this point's values, bit for bit those of a fresh map, and a source entry
// asked for at one point and not at the next must be as empty as in a fresh map.
TEST_F(SLInitialSource, RefilledMapGivesTheValuesOfAFreshMapPointAfterPoint) {
  sub->descData.icbcNo = 9;
  sub->setHasExactSolution(true);
  sub->descData.polySolnFld = polynomialDisplacement();
  struct Point {
    double x, y, t;
    bool source;
  };
  const Point points[] = {{0.3, -0.4, 0.25, true}, {-0.7, 0.1, 0.5, false}, {0.2, 0.9, 0.75, true}};
  PhyFldCKeyedMap<vTensor<double>> kept;
  for (const Point& p : points) {
    SCOPED_TRACE("x " + std::to_string(p.x) + (p.source ? ", with source" : ", without source"));
    at({p.x, p.y}, p.t);
    VECTOR space(2);
    space(0) = p.x;
    space(1) = p.y;
    std::vector<PhyFldC> asked{kMomentum, kDisp, kStress};
    if (p.source) asked.push_back(PhyFldC(pf_Rho, Src));
    const int n = static_cast<int>(asked.size());
    kept.clear();
    PhyFldCKeyedMap<vTensor<double>> fresh;
    ASSERT_TRUE(physics->Compute_SecondaryPhysics(asked, n, descriptorOf(1), crds, -1, kept, 2,
                                                  space, p.t));
    ASSERT_TRUE(physics->Compute_SecondaryPhysics(asked, n, descriptorOf(1), crds, -1, fresh, 2,
                                                  space, p.t));
    ASSERT_EQ(kept.size(), fresh.size());
    for (const auto& entry : fresh) {
      const auto it = kept.find(entry.first);
      ASSERT_TRUE(it != kept.end());
      const vTensor<double>& a = it->second;
      const vTensor<double>& b = entry.second;
      ASSERT_EQ(a.isEmpty(), b.isEmpty());
      if (b.isEmpty()) continue;
      ASSERT_TRUE(a.sameShape(b));
      ASSERT_EQ(a.numComponents(), b.numComponents());
      for (int i = 0; i < b.numComponents(); ++i) EXPECT_EQ(a[i], b[i]);
    }
    EXPECT_EQ(kept[kVelSrc].isEmpty(), !p.source);
    const double x = p.x, y = p.y, t = p.t;
    expectValues(kept[kDisp], {x * t + 0.5 * y * y, 2 * x - t * t + x * y}, "U");
    expectValues(kept[kMomentum], {kRho * x, kRho * -2 * t}, "p");
  }
}

TEST_F(SLInitialSource, SpaceLikeBoundaryFacetsCompleteMomentumAndStrain) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "space-like");
    makeRun(2);
    at({0.3, 0.5}, 0.1);
    // Without an exact solution the boundary values sit in the local frame's ghost slot.
    fv.rVal.init(1, 2, false);
    auto ghost = [&](const PhyFldC& key) -> vTensor<double>& {
      return fv.rVal.getFieldValue(key, 1);
    };
    fv.crdFlags.flags = vertical ? std::vector<int>{1, 2} : std::vector<int>{0, 0};
    fv.crdFlags.index = vertical ? 0 : -1;
    ghost(kVel) = qbtest::vectorOf({0.5, -2.0});
    ghost(kMomentum) = qbtest::vectorOf({7.0, 7.0});
    vTensor<double>& stress = ghost(kStress);
    stress.setOrderDimType(2, 2, tenSYM);
    stress(0, 0) = 1.0;
    stress(1, 1) = -0.5;
    stress(1, 0) = 0.25;
    ghost(kStrain).setOrderDimType(2, 2, tenSYM);
    ghost(kStrain).setValue(9.0);
    EXPECT_TRUE(physics->Compute_NonverticalBoundaryFlux(crds, fv, basis, 0,
                                                         ValDValReq{true, false}, 0));
    if (vertical) {
      expectValues(ghost(kMomentum), {7.0, 7.0}, "p untouched");
      expectValues(ghost(kStrain), {9.0, 9.0, 9.0}, "e untouched");
      continue;
    }
    expectValues(ghost(kMomentum), {kRho * 0.5, kRho * -2.0}, "p");
    // The strain's plane-strain stress gives the boundary stress back.
    const double mu = kE / (2.0 * (1.0 + kNu));
    const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
    const vTensor<double>& e = ghost(kStrain);
    const double tr = e(0, 0) + e(1, 1);
    EXPECT_NEAR(lambda * tr + 2.0 * mu * e(0, 0), 1.0, 1e-13);
    EXPECT_NEAR(lambda * tr + 2.0 * mu * e(1, 1), -0.5, 1e-13);
    EXPECT_NEAR(2.0 * mu * e(1, 0), 0.25, 1e-13);
  }
}

TEST_F(SLInitialSource, SineModeDerivedFieldsAreNotOverwrittenByTheAnalyticFields) {
  sub->descData.icbcNo = 2;
  sub->descData.genLoadT = 2;
  sub->descData.genLoadData = std::make_unique<SineModeFields>(2);
  SineModeFields& sine = *sub->descData.genLoadData;
  sine.set({1.0, 2.0}, {1, 3}, {0.5, -0.25}, 4.0, 1);
  const double t = 0.6;
  VECTOR x(2);
  x(0) = 0.3;
  x(1) = 0.45;
  at({0.3, 0.45}, t);
  PhyFldCKeyedMap<vTensor<double>> values;
  const std::vector<PhyFldC> asked{kDisp, kVel};
  ASSERT_TRUE(physics->Compute_SecondaryPhysics(asked, 2, descriptorOf(1), crds, -1, values, 2, x,
                                                t));
  vTensor<double> u, G, v;
  sine.displacement(u, x, t);
  sine.velocityAndGradient(G, v, x, t);
  expectValues(values[kDisp], {u[0], u[1]}, "U");
  expectValues(values[kVel], {v[0], v[1]}, "V");
}

// ---- the reference solution of the sub-configuration ----

namespace {

constexpr double kPi = 3.14159265358979323846;

// The standing dilatational wave of problem 8 on the unit box in the test's material, written out
// here: amplitudes (f0, -f1, -f2) (1 in one dimension), wave numbers m_i = 2 pi f_i, frequency
// |m| c_d with the dilatational speed of the bar (1-D), of plane strain (2-D) or of the solid.
struct StandingWave {
  int d;
  std::vector<double> f;
  double alpha() const {
    const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
    const double mu = kE / (2.0 * (1.0 + kNu));
    // A bar in one dimension: the modulus is E.
    const double modulus = d == 1 ? kE : lambda + 2.0 * mu;
    double m2 = 0.0;
    for (int i = 0; i < d; ++i) m2 += std::pow(2.0 * kPi * f[static_cast<std::size_t>(i)], 2);
    return std::sqrt(m2) * std::sqrt(modulus / kRho);
  }
  std::vector<double> u(const std::vector<double>& x, double t) const {
    const double s = std::sin(alpha() * t);
    auto m = [&](int i) { return 2.0 * kPi * f[static_cast<std::size_t>(i)]; };
    auto S = [&](int i) { return std::sin(m(i) * x[static_cast<std::size_t>(i)]); };
    auto C = [&](int i) { return std::cos(m(i) * x[static_cast<std::size_t>(i)]); };
    if (d == 1) return {S(0) * s};
    if (d == 2) return {f[0] * S(0) * S(1) * s, -f[1] * C(0) * C(1) * s};
    return {f[0] * S(0) * S(1) * S(2) * s, -f[1] * C(0) * C(1) * S(2) * s,
            -f[2] * C(0) * S(1) * C(2) * s};
  }
  // The velocity and the symmetric strain by central differences of u.
  std::vector<double> v(const std::vector<double>& x, double t) const {
    const double h = 1e-6;
    std::vector<double> out = u(x, t + h), back = u(x, t - h);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (out[i] - back[i]) / (2.0 * h);
    return out;
  }
  double strain(const std::vector<double>& x, double t, int i, int j) const {
    const double h = 1e-6;
    auto derivative = [&](int component, int axis) {
      std::vector<double> a = x, b = x;
      a[static_cast<std::size_t>(axis)] += h;
      b[static_cast<std::size_t>(axis)] -= h;
      return (u(a, t)[static_cast<std::size_t>(component)] -
              u(b, t)[static_cast<std::size_t>(component)]) / (2.0 * h);
    };
    return 0.5 * (derivative(i, j) + derivative(j, i));
  }
};

}  // namespace

class SLReferenceValues : public SLInitialSource {
protected:
  // The sub-configuration's reference: problem 8 or 18 in dimension d with mode numbers f in the
  // test's material; with G > 0 the scalar damped wave of the shear modulus G.
  void useReference(int problem, int d, std::vector<double> f, double G = 0.0) {
    sub->phyExactRefSlnsMode = 1;
    sub->refSln.probN = problem;
    sub->refSln.harmonic.probN = problem;
    sub->refSln.setSLHarmonic(d, f, true, 0, {1.0, 1.0, 1.0}, kE, kNu, kRho, -1, 0.0, G, G > 0.0);
  }
  double dilatationalSpeed() const {
    const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
    const double mu = kE / (2.0 * (1.0 + kNu));
    return std::sqrt((lambda + 2.0 * mu) / kRho);
  }
  bool analytic(const std::vector<double>& x, double t, bool wantU, bool wantV, bool wantStrain,
                bool wantSource) {
    at(x, t);
    VECTOR space(static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) space(static_cast<int>(i)) = x[i];
    for (vTensor<double>* out : {&u, &v, &strain, &f}) {
      out->setOrderType(0, tenFULL);
      out->setValue(9.0);  // stale values that every requested and unrequested output overwrites
    }
    return physics->computeAnalyticFields(7, descriptorOf(1), crds, -1, u, v, strain, f, dim,
                                          space, t, wantU, wantV, wantStrain, wantSource);
  }
  static void expectNear(const vTensor<double>& t, const std::vector<double>& expected, double tol,
                         const std::string& what) {
    ASSERT_EQ(t.numComponents(), static_cast<int>(expected.size())) << what;
    for (int i = 0; i < t.numComponents(); ++i)
      EXPECT_NEAR(t[i], expected[static_cast<std::size_t>(i)], tol) << what << " " << i;
  }
  vTensor<double> u, v, strain, f;
};

TEST_F(SLReferenceValues, StandingWaveGivesInitialValuesAndNoSource) {
  struct Case {
    int d;
    std::vector<double> f;
    std::vector<std::vector<double>> points;  // two points: the second must not see the first
    double t;
  };
  const std::vector<Case> cases = {
      {1, {2.0}, {{0.15}, {0.6}}, 0.3},
      {2, {1.0, 2.0}, {{0.3, 0.7}, {0.45, 0.1}}, 0.21},
      {3, {1.0, 2.0, 3.0}, {{0.3, 0.7, 0.2}, {0.1, 0.35, 0.8}}, 0.13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dimension " + std::to_string(c.d));
    makeRun(c.d);
    sub->descData.icbcNo = 8;
    useReference(8, c.d, c.f);
    const StandingWave wave{c.d, c.f};
    for (const std::vector<double>& x : c.points) {
      at(x, c.t);
      initial();
      expectNear(in(kDisp), wave.u(x, c.t), 1e-13, "U");
      expectNear(in(kVel), wave.v(x, c.t), 1e-6, "V");
      for (int i = 0; i < c.d; ++i)
        for (int j = i; j < c.d; ++j)
          EXPECT_NEAR(in(kStrain)(i, j), wave.strain(x, c.t, i, j), 1e-6) << i << j;
      // The reference's state is complete: no displacement rate is added.
      EXPECT_FALSE(has(kDispDT));
      // Problem 8 has no body force; the source is shaped and zero.
      EXPECT_FALSE(source());
      expectNear(in(kVelSrc, -1), std::vector<double>(static_cast<std::size_t>(c.d), 0.0), 0.0,
                 "f");
    }
  }
}

TEST_F(SLReferenceValues, FrontsStartAtRestAndTheScalarWaveIsTheDampedPlaneWave) {
  // Problem 18 supplies no initial state: all zero, wherever the point.
  sub->descData.icbcNo = 18;
  useReference(18, 2, {});
  at({0.9, 0.95}, 0.4);
  initial();
  expectValues(in(kDisp), {0.0, 0.0}, "U");
  expectValues(in(kVel), {0.0, 0.0}, "V");
  expectValues(in(kStrain), {0.0, 0.0, 0.0}, "e");
  EXPECT_FALSE(source());

  // Anti-plane shear: cos(k n.x - w t) along n = (1, 1) / sqrt 2, k = 2 pi f, w = k sqrt(G / rho).
  makeRun(2, true);
  const double G = 0.8, k = 2.0 * kPi * 1.5, w = k * std::sqrt(G / kRho);
  useReference(8, 2, {1.5}, G);
  const double x = 0.3, y = 0.55, t = 0.2;
  const double theta = k * (x + y) / std::sqrt(2.0) - w * t;
  at({x, y}, t);
  initial();
  expectValues(in(kDisp), {std::cos(theta)}, "U");
  expectValues(in(kVel), {w * std::sin(theta)}, "V");
  const double g = -k * std::sin(theta) / std::sqrt(2.0);
  expectValues(in(kStrain), {g, g}, "e");
  EXPECT_EQ(in(kDisp).getOrder(), 0);
  EXPECT_FALSE(source());
  EXPECT_EQ(in(kVelSrc, -1).getOrder(), 0);
}

TEST_F(SLReferenceValues, WithoutTheReferenceModeTheLoadNumberDecides) {
  // The same reference record, switched off: load 7 without an exact solution starts at rest and
  // gets the displacement rate.
  useReference(8, 2, {1.0, 1.0});
  sub->phyExactRefSlnsMode = 0;
  sub->descData.icbcNo = 7;
  at({0.3, 0.7}, 0.2);
  initial();
  expectValues(in(kDisp), {0.0, 0.0}, "U");
  expectValues(in(kVel), {0.0, 0.0}, "V");
  EXPECT_TRUE(has(kDispDT));
  EXPECT_FALSE(analytic({0.3, 0.7}, 0.2, true, true, true, true));
  expectValues(u, {0.0, 0.0}, "u");
}

TEST_F(SLReferenceValues, AnalyticFieldsAreTheRequestedReferenceFields) {
  const std::vector<double> fm{1.0, 2.0};
  useReference(8, 2, fm);
  const StandingWave wave{2, fm};
  const std::vector<double> x{0.35, 0.6};
  const double t = 0.17;
  struct Case {
    bool u, v, strain, source;
  };
  for (const Case& c : {Case{true, true, true, true}, Case{false, true, false, false},
                        Case{true, false, true, false}, Case{false, false, false, true}}) {
    SCOPED_TRACE(std::to_string(c.u) + std::to_string(c.v) + std::to_string(c.strain) +
                 std::to_string(c.source));
    EXPECT_FALSE(analytic(x, t, c.u, c.v, c.strain, c.source));
    expectNear(u, c.u ? wave.u(x, t) : std::vector<double>{0.0, 0.0}, 1e-13, "u");
    expectNear(v, c.v ? wave.v(x, t) : std::vector<double>{0.0, 0.0}, 1e-6, "v");
    ASSERT_EQ(strain.getOrder(), 2);
    for (int i = 0; i < 2; ++i)
      for (int j = i; j < 2; ++j)
        EXPECT_NEAR(strain(i, j), c.strain ? wave.strain(x, t, i, j) : 0.0, 1e-6) << i << j;
    // A source is shaped only when asked for; the standing wave has none.
    if (c.source) expectNear(f, {0.0, 0.0}, 0.0, "source");
    else EXPECT_EQ(f.getOrder(), 0);
  }

  // The momentum of the derived fields is rho times the reference velocity.
  PhyFldCKeyedMap<vTensor<double>> values;
  VECTOR space(2);
  space(0) = x[0];
  space(1) = x[1];
  at(x, t);
  const std::vector<PhyFldC> asked{kMomentum};
  ASSERT_TRUE(physics->Compute_SecondaryPhysics(asked, 1, descriptorOf(1), crds, -1, values, 2,
                                                space, t));
  std::vector<double> p = wave.v(x, t);
  for (double& e : p) e *= kRho;
  expectNear(values[kMomentum], p, 1e-5, "p");
}

TEST_F(SLReferenceValues, AnalyticFieldsOfTheFrontsAndOfTheScalarWave) {
  // Fronts along both axes enter through x_i = 1 at speed c_d, carrying unit velocities.
  useReference(18, 2, {});
  const double cd = dilatationalSpeed();
  const std::vector<double> x{0.5, 0.9};
  // Before any front arrives everything is at rest. The reference answers false either way.
  const double early = 0.05 / cd;
  EXPECT_FALSE(analytic(x, early, true, true, true, false));
  expectValues(u, {0.0, 0.0}, "u early");
  expectValues(v, {0.0, 0.0}, "v early");
  // Later the front along y has passed by tau = t - 0.1 / c_d, the one along x not yet.
  const double t = 0.3 / cd, tau = t - 0.1 / cd;
  EXPECT_FALSE(analytic(x, t, true, true, true, false));
  expectValues(u, {0.0, tau}, "u");
  expectValues(v, {0.0, 1.0}, "v");
  EXPECT_NEAR(strain(0, 0), 0.0, 1e-14);
  EXPECT_NEAR(strain(0, 1), 0.0, 1e-14);
  EXPECT_NEAR(strain(1, 1), 1.0 / cd, 1e-14);

  // Anti-plane shear: the strain is the first gradient row.
  makeRun(2, true);
  const double G = 0.8, k = 2.0 * kPi, w = k * std::sqrt(G / kRho);
  useReference(8, 2, {1.0}, G);
  const double theta = k * (0.2 + 0.4) / std::sqrt(2.0) - w * 0.1;
  EXPECT_FALSE(analytic({0.2, 0.4}, 0.1, true, true, true, true));
  expectValues(u, {std::cos(theta)}, "u");
  expectValues(v, {w * std::sin(theta)}, "v");
  const double g = -k * std::sin(theta) / std::sqrt(2.0);
  expectValues(strain, {g, g}, "strain");
  EXPECT_EQ(f.getOrder(), 0);
  EXPECT_EQ(f[0], 0.0);
}

TEST_F(SLReferenceValues, AReferenceOfAnotherDimensionStops) {
  // A three-dimensional reference cannot fill the fields of a two-dimensional element, nor one of
  // dimension 2 those of a three-dimensional one.
  useReference(8, 1, {1.0});
  at({0.3, 0.7}, 0.2);
  QB_EXPECT_FATAL(initial(), "the reference solution's computeIC gives 1 displacement values, "
                             "fewer than the 2 the element needs\n");
  QB_EXPECT_FATAL(analytic({0.3, 0.7}, 0.2, false, true, false, false),
                  "the reference solution's computeSolidSolution gives 1 velocity values, fewer "
                  "than the 2 the element needs\n");
  makeRun(3);
  useReference(8, 2, {1.0, 1.0});
  at({0.3, 0.7, 0.1}, 0.2);
  QB_EXPECT_FATAL(source(), "the reference solution's computeSource gives 2 source values, fewer "
                            "than the 3 the element needs\n");
}

TEST_F(SLReferenceValues, WarmReferencePointsAllocateNothing) {
  useReference(8, 2, {1.0, 2.0});
  VECTOR space(2);
  space(0) = 0.3;
  space(1) = 0.7;
  at({0.3, 0.7}, 0.1);
  auto point = [&](double t) {
    physics->computeAnalyticFields(7, fv.desc, crds, -1, u, v, strain, f, 2, space, t, true, true,
                                   true, true);
    initial();
  };
  point(0.1);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 20; ++k) point(0.1 + 0.01 * k);
  EXPECT_EQ(watch.count(), 0u);
}
