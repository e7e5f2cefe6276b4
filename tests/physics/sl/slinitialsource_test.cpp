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

TEST_F(SLInitialSource, ExactSolutionRunsWithoutAnalyticFieldsGiveZeros) {
  sub->descData.icbcNo = 7;
  sub->setHasExactSolution(true);
  at({0.3, 0.5}, 0.2);
  initial();
  expectValues(in(kDisp), {0.0, 0.0}, "U");
  expectValues(in(kVel), {0.0, 0.0}, "V");
  EXPECT_FALSE(has(kDispDT));
  EXPECT_FALSE(source());
  sub->phyExactRefSlnsMode = 1;
  QB_EXPECT_FATAL(initial(), "the reference solution's PhyRefSln::computeIC is not available\n");
  QB_EXPECT_FATAL(source(),
                  "the reference solution's PhyRefSln::computeSource is not available\n");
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
