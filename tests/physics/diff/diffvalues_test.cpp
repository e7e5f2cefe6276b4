// The descriptor data of the diffusion physics: material flags and properties of a descriptor,
// the two material accessors, and the initial, boundary and source values of a point in their
// order of precedence (coupled carrier, slab instant, reference solution, incident wave, problem
// 10). The traction pulse is checked against the closed form of the smooth step written out here;
// every boundary case checks that the components it does not name keep what the maps held.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "incident/physcatteringincident.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/diff/diffdescriptordata.h"
#include "physics/diff/diffphysics.h"
#include "physics/diff/diffsubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slmatptdatabase.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "tensor/tensorops.h"
#include "../../config/subconfigtestsupport.h"
#include "../../tensor/tensorbuilders.h"
#include "../sl/slabinstantsupport.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

constexpr double kKeep = 7.25;  // value the maps hold before a call
constexpr int kKeepFlag = -9;   // flag the maps hold before a call

// exp(-1/u) / (exp(-1/u) + exp(-1/(1-u))) on (0, 1), 0 below, 1 above; over [0, 0.1] in time.
double pulseClosedForm(double t) {
  const double u = t / 0.1;
  if (u <= 0.0) return 0.0;
  if (u >= 1.0) return 1.0;
  const double a = std::exp(-1.0 / u), b = std::exp(-1.0 / (1.0 - u));
  return a / (a + b);
}

// A slab instant that hands out fixed values and records the boundary calls.
class ValueSlabInstant : public qbtest::TestSlabInstant {
public:
  std::map<PhyFldC, vTensor<double>> initial;
  std::vector<vTensor<double>> sources;
  bool answer = false;
  int boundaryCalls = 0;
  std::vector<double> lastSpace;
  double lastTime = -1.0;
  void getEssentialBCValues(int, const GPDescriptor&, const GPDescriptor&,
                            const std::vector<double>& space, double t,
                            std::map<PhyFldC, vTensor<int>>&,
                            std::map<PhyFldC, vTensor<double>>&, bool&, int,
                            const std::vector<double>&) override {
    ++boundaryCalls;
    lastSpace = space;
    lastTime = t;
  }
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

// A run of dimension d with one diffusion sub-configuration of a scalar (T) or vector (Disp)
// field, and its physics on an element of that dimension.
class DiffValues : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    registerIncidentWave();
    initSymTensorMaps(3);
    previous = phyConf;
    makeRun(1, true);
  }
  void TearDown() override {
    physics.reset();
    run.reset();
    phyConf = previous;
  }

  void makeRun(int d, bool scalar) {
    physics.reset();
    run.reset();
    dim = d;
    run = qbtest::makeRun(1);
    run->coordMng.setUp(true, d + 1, d);
    phyConf = run.get();
    auto owned = std::make_unique<DiffSubConfig>();
    sub = owned.get();
    sub->pConf = run.get();
    phyTensorFieldMaker maker;
    maker.phyFld = scalar ? pf_T : pf_Disp;
    maker.tOrder = scalar ? 0 : 1;
    sub->phyTenMaker = {maker};
    sub->setPhyFldCTable();
    sub->matPtDatabase = std::make_unique<SLMatPtDatabase>();
    run->subConf.emplace_back(owned.release());
    run->subConfig4MatDB[0] = sub;
    run->ownsSubConfig4MatDB[0] = false;
    element.geomPropBase.crdDim = d + 1;
    element.phyDesc = descriptorOf(1);
    physics = std::make_unique<DiffPhysics>();
    physics->subConfigIndex = 0;
    physics->peParent = &element;
    fv = PhyFieldVals();
    fv.cVal.init(1, 2, false);
    fv.desc = descriptorOf(1);
  }

  // Reference mode with the solid reference problem 11, which gives no initial, boundary or
  // source values.
  void referenceWithoutValues() {
    sub->phyExactRefSlnsMode = 1;
    sub->refSln.pdeNonElliptic = false;
    sub->refSln.exactSlnMode = 0;
    sub->refSln.harmonic.probN = 11;
  }

  int f() const { return sub->fieldId; }
  PhyFldC tKey() const { return PhyFldC(f(), XFlux); }
  PhyFldC vKey() const { return PhyFldC(f(), DT); }

  // Maps shaped for the field and filled with kKeep and kKeepFlag.
  void fillMaps() {
    values.clear();
    flags.clear();
    const int vOrder = sub->isScalarField ? 0 : 1;
    auto shape = [&](auto& t, int order) {
      if (order == 0)
        t.setOrderType(0, tenFULL);
      else
        t.setOrderDimType(order, dim, tenFULL);
    };
    shape(values[vKey()], vOrder);
    shape(values[tKey()], vOrder + 1);
    shape(flags[vKey()], vOrder);
    shape(flags[tKey()], vOrder + 1);
    for (auto& [key, t] : values)
      for (int k = 0; k < t.numComponents(); ++k) t[k] = kKeep;
    for (auto& [key, t] : flags)
      for (int k = 0; k < t.numComponents(); ++k) t[k] = kKeepFlag;
  }

  void call(int icbc, int flag, double t, std::vector<double> x = {0.0, 0.0, 0.0},
            std::vector<double> normal = {1.0, 0.0, 0.0}, bool rotatedFrame = true) {
    fillMaps();
    std::vector<double> crd(x.begin(), x.begin() + dim);
    crd.push_back(t);
    crds.setCartesianCrd(crd);
    normal.resize(static_cast<std::size_t>(dim));
    physics->Compute_BCValues(descriptorOf(flag), descriptorOf(1), crds, {tKey(), vKey()}, values,
                              flags, icbc, rotatedFrame, 3, normal);
  }

  // Expected entry: 'T' traction component i (flux entry i of a scalar field, (i, 0) of a vector
  // field) or 'V' velocity component i, with value and flag.
  struct Expect {
    char field;
    int i;
    double value;
    int flag;
  };
  int flatOf(char field, int i) const {
    if (field == 'V') return i;
    return sub->isScalarField ? i : i * dim;
  }
  void expectOnly(const std::vector<Expect>& expected, const std::string& label) {
    for (char field : {'T', 'V'}) {
      const PhyFldC key = field == 'T' ? tKey() : vKey();
      const vTensor<double>& v = values.at(key);
      const vTensor<int>& fl = flags.at(key);
      for (int k = 0; k < v.numComponents(); ++k) {
        double value = kKeep;
        int flag = kKeepFlag;
        for (const Expect& e : expected)
          if (e.field == field && flatOf(field, e.i) == k) {
            value = e.value;
            flag = e.flag;
          }
        EXPECT_NEAR(v[k], value, 1e-15) << label << ": " << field << " entry " << k;
        EXPECT_EQ(fl[k], flag) << label << ": flag of " << field << " entry " << k;
      }
    }
  }

  PhyConfig* previous = nullptr;
  std::unique_ptr<PhyConfig> run;
  DiffSubConfig* sub = nullptr;
  PhyElementBase element;
  std::unique_ptr<DiffPhysics> physics;
  ptCoords crds;
  PhyFieldVals fv;
  CellBasisValues shapes;
  int dim = 1;
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;
};

// ---- boundary values ----

TEST_F(DiffValues, TractionPulseOfProblem10InOneDimension) {
  for (double t : {-0.5, 0.0, 0.013, 0.05, 0.0999, 0.1, 0.3}) {
    call(10, 2, t);
    expectOnly({{'T', 0, pulseClosedForm(t), 1}}, "flag 2 at t = " + std::to_string(t));
  }
  call(10, 2, 0.0);
  EXPECT_EQ(values.at(tKey())[0], 0.0);
  call(10, 2, 0.05);
  EXPECT_GT(values.at(tKey())[0], 0.0);
  EXPECT_LT(values.at(tKey())[0], 1.0);
  call(10, 2, 0.1);
  EXPECT_EQ(values.at(tKey())[0], 1.0);
  // The far end is traction-free.
  call(10, 3, 0.05);
  expectOnly({{'T', 0, 0.0, 1}}, "flag 3");
  QB_EXPECT_FATAL(call(10, 5, 0.05), "Invalid flag\n");
  // Other problem numbers prescribe nothing.
  call(9, 2, 0.05);
  expectOnly({}, "problem 9");
}

TEST_F(DiffValues, TractionPulseOfProblem10InTwoAndThreeDimensions) {
  makeRun(2, true);
  call(10, 2, 0.05);
  expectOnly({{'T', 0, kKeep, 0}, {'V', 0, 0.0, 1}}, "flag 2: clamped");
  call(10, 4, 0.05);
  expectOnly({{'T', 0, pulseClosedForm(0.05), 1}, {'V', 0, kKeep, 0}}, "flag 4: the pulse");
  call(10, 5, 0.05);
  expectOnly({{'T', 0, 0.0, 1}, {'V', 0, kKeep, 0}}, "flag 5: traction-free");
  makeRun(3, true);
  QB_EXPECT_FATAL(call(10, 2, 0.05), "3D not implemented\n");
}

TEST_F(DiffValues, VectorFieldWithoutSourcesOfValuesGetsNothing) {
  for (int d : {1, 2, 3}) {
    makeRun(d, false);
    for (int icbc : {0, 1, 10}) {
      call(icbc, 2, 0.05);
      expectOnly({}, "vector field, dimension " + std::to_string(d));
    }
  }
}

TEST_F(DiffValues, IncidentWaveEndSides) {
  struct Case {
    std::string label;
    bool scalar;
    bcTypeT type;
    bool transverseFree;
    std::vector<double> normal;
    std::vector<Expect> expected;
  };
  // The incident switch is off: the incident value is 0, carried by components a = b = 0.
  const std::vector<Case> cases = {
      {"scalar transmitting", true, bc_Transmitting, true, {-1.0, 0.0},
       {{'T', 0, 0.0, 1}, {'V', 0, 0.0, 1}}},
      {"scalar Neumann", true, bc_Neumann, true, {1.0, 0.0}, {{'T', 0, 0.0, 1}, {'V', 0, kKeep, 0}}},
      {"scalar Dirichlet", true, bc_Dirichlet, true, {1.0, 0.0},
       {{'T', 0, kKeep, 0}, {'V', 0, 0.0, 1}}},
      // |n0| > 0.9 makes an end side.
      {"scalar, tilted end side", true, bc_Dirichlet, true, {0.95, 0.31},
       {{'T', 0, kKeep, 0}, {'V', 0, 0.0, 1}}},
      {"vector transmitting", false, bc_Transmitting, true, {1.0, 0.0},
       {{'T', 0, 0.0, 1}, {'T', 1, 0.0, 1}, {'V', 0, 0.0, 1}, {'V', 1, 0.0, 1}}},
      {"vector Neumann", false, bc_Neumann, true, {-1.0, 0.0},
       {{'T', 0, 0.0, 1}, {'T', 1, 0.0, 1}, {'V', 0, kKeep, 0}, {'V', 1, kKeep, 0}}},
      {"vector Dirichlet, transverse free", false, bc_Dirichlet, true, {1.0, 0.0},
       {{'T', 0, kKeep, 0}, {'T', 1, 0.0, 1}, {'V', 0, 0.0, 1}, {'V', 1, kKeep, 0}}},
      {"vector Dirichlet, transverse fixed", false, bc_Dirichlet, false, {1.0, 0.0},
       {{'T', 0, kKeep, 0}, {'T', 1, kKeep, 0}, {'V', 0, 0.0, 1}, {'V', 1, 0.0, 1}}},
  };
  for (const Case& c : cases) {
    makeRun(2, c.scalar);
    auto* wave = new IncidentWaveC();
    sub->incidentWave.reset(wave);
    // Both sides get the case's type; the side chosen must not matter for these.
    for (std::size_t side : {0u, 1u}) {
      wave->o_shape.endSidesBCType[side] = c.type;
      wave->o_shape.otherDirsAretractionFree[side] = c.transverseFree;
    }
    call(0, 3, 0.5, {0.0, 0.0}, c.normal);
    expectOnly(c.expected, c.label);
  }
  // The side is chosen by the sign of n0: only the +x side is Dirichlet here.
  makeRun(2, true);
  auto* wave = new IncidentWaveC();
  sub->incidentWave.reset(wave);
  wave->o_shape.endSidesBCType = {{bc_Neumann, bc_Dirichlet}};
  call(0, 3, 0.5, {0.0, 0.0}, {0.95, 0.31});
  expectOnly({{'T', 0, kKeep, 0}, {'V', 0, 0.0, 1}}, "+x side");
  call(0, 3, 0.5, {0.0, 0.0}, {-0.95, 0.31});
  expectOnly({{'T', 0, 0.0, 1}, {'V', 0, kKeep, 0}}, "-x side");
  // (0.9, 0.44) is not an end side: a lateral side (sideBC 0, scalar: traction-free).
  call(0, 3, 0.5, {0.0, 0.0}, {0.9, 0.44});
  expectOnly({{'T', 0, 0.0, 1}}, "lateral");
  // The projectile side: traction-free, velocity free.
  wave->hasProjectile = true;
  call(0, 3, 0.5, {0.0, 0.0}, {-1.0, 0.0});
  expectOnly({{'T', 0, 0.0, 1}, {'T', 1, 0.0, 1}, {'V', 0, kKeep, 0}}, "projectile side");
  // The projectile does not change the +x side.
  call(0, 3, 0.5, {0.0, 0.0}, {1.0, 0.0});
  expectOnly({{'T', 0, kKeep, 0}, {'V', 0, 0.0, 1}}, "+x side with a projectile");
  wave->hasProjectile = false;
  wave->o_shape.endSidesBCType[1] = static_cast<bcTypeT>(7);
  QB_EXPECT_ECHO_THEN_FATAL(call(0, 3, 0.5, {0.0, 0.0}, {1.0, 0.0}), "bcType\t7\n",
                            "Invalid bcType\n");
}

TEST_F(DiffValues, IncidentWaveLateralSides) {
  struct Case {
    bool scalar;
    int d, sideBC, wmode;
    std::vector<Expect> expected;
  };
  const std::vector<Case> cases = {
      {true, 2, 3, 0, {{'V', 0, 0.0, 1}}},
      {true, 2, 0, 0, {{'T', 0, 0.0, 1}}},
      {true, 2, 2, 1, {{'T', 0, 0.0, 1}}},
      {false, 2, 2, 0, {{'T', 0, 0.0, 1}, {'T', 1, 0.0, 1}}},
      {false, 2, 3, 0, {{'V', 0, 0.0, 1}, {'V', 1, 0.0, 1}}},
      {false, 2, 0, 0, {{'T', 1, 0.0, 1}, {'V', 0, 0.0, 1}}},
      {false, 2, 0, 1, {{'T', 0, 0.0, 1}, {'V', 1, 0.0, 1}}},
      {false, 3, 0, 0, {{'T', 1, 0.0, 1}, {'T', 2, 0.0, 1}, {'V', 0, 0.0, 1}}},
      {false, 3, 0, 1, {{'T', 0, 0.0, 1}, {'V', 1, 0.0, 1}, {'T', 2, 0.0, 1}}},
      {false, 3, 0, 2, {{'T', 0, 0.0, 1}, {'V', 2, 0.0, 1}, {'T', 1, 0.0, 1}}},
      {false, 2, 0, 5, {}},
      {false, 2, 1, 0, {}},
  };
  for (const Case& c : cases) {
    makeRun(c.d, c.scalar);
    auto* wave = new IncidentWaveC();
    sub->incidentWave.reset(wave);
    wave->sideBC = c.sideBC;
    wave->wmode = c.wmode;
    call(0, 3, 0.5, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    expectOnly(c.expected, std::string(c.scalar ? "scalar" : "vector") + " d " +
                               std::to_string(c.d) + " sideBC " + std::to_string(c.sideBC) +
                               " wmode " + std::to_string(c.wmode));
  }
}

TEST_F(DiffValues, PrecedenceOfTheBoundaryRegimes) {
  // The coupled carrier: zero normal flux, whatever else is configured.
  makeRun(2, true);
  sub->incidentWave.reset(new IncidentWaveC());
  run->couplingMode = 3;
  run->couplingTargetSubConfig = 0;
  call(10, 2, 0.05);
  expectOnly({{'T', 0, 0.0, 1}}, "coupled");
  // Another sub-configuration is the carrier: this one is not.
  run->couplingTargetSubConfig = 1;
  call(10, 2, 0.05, {0.0, 0.0}, {0.0, 1.0});
  expectOnly({{'T', 0, 0.0, 1}}, "not the carrier: lateral side of the incident wave");
  run->couplingMode = 0;
  // A slab instant comes before the reference solution and the incident wave.
  ValueSlabInstant slab;
  run->slabInstant = &slab;
  referenceWithoutValues();
  call(10, 2, 0.25, {0.5, 0.75});
  EXPECT_EQ(slab.boundaryCalls, 1);
  EXPECT_EQ(slab.lastSpace, (std::vector<double>{0.5, 0.75}));
  EXPECT_EQ(slab.lastTime, 0.25);
  expectOnly({}, "slab instant (the test double prescribes nothing)");
  run->slabInstant = nullptr;
  // A reference solution that gives no boundary values prescribes nothing.
  ASSERT_FALSE(sub->refSln.providesBC());
  call(10, 2, 0.05);
  expectOnly({}, "reference without boundary values");
}

// ---- initial values ----

TEST_F(DiffValues, InitialValuesByRegime) {
  const PhyFldC u(pf_Disp, Val), v(pf_Disp, DT), e(pf_Disp, DXSym);
  makeRun(2, false);
  auto run_ = [&](std::vector<double> x) {
    std::vector<double> crd = x;
    crd.push_back(0.0);
    crds.setCartesianCrd(crd);
    EXPECT_TRUE(physics->Compute_InitialConditionPhysics(crd, {}, crds, fv, shapes, intSAssembly));
  };
  auto expectZero = [&](const std::string& label) {
    for (const PhyFldC& key : {u, v, e}) {
      const vTensor<double>& t = fv.cVal.getFieldValue(key, 1);
      ASSERT_FALSE(t.isEmpty()) << label;
      for (int k = 0; k < t.numComponents(); ++k) EXPECT_EQ(t[k], 0.0) << label << " " << k;
    }
  };
  // Nothing configured: zero, shaped u, v order 1 and eps order 2 symmetric.
  run_({-0.5, 0.0});
  expectZero("nothing configured");
  EXPECT_EQ(fv.cVal.getFieldValue(u, 1).getOrder(), 1);
  EXPECT_EQ(fv.cVal.getFieldValue(e, 1).getOrder(), 2);
  // The projectile region left of x = 0 moves with the projectile (as many components as fit).
  auto* wave = new IncidentWaveC();
  sub->incidentWave.reset(wave);
  wave->hasProjectile = true;
  wave->projectileVel = {3.0, -2.0, 9.0};
  element.phyDesc = descriptorOf(1001);
  run_({-0.5, 0.0});
  EXPECT_EQ(fv.cVal.getFieldValue(v, 1)[0], 3.0);
  EXPECT_EQ(fv.cVal.getFieldValue(v, 1)[1], -2.0);
  EXPECT_EQ(fv.cVal.getFieldValue(u, 1)[0], 0.0);
  run_({0.5, 0.0});
  expectZero("right of the projectile");
  element.phyDesc = descriptorOf(1);
  run_({-0.5, 0.0});
  expectZero("another region");
  // The coupled carrier starts at rest, projectile or not.
  element.phyDesc = descriptorOf(1001);
  run->couplingMode = 2;
  run->couplingTargetSubConfig = 0;
  run_({-0.5, 0.0});
  expectZero("coupled");
  run->couplingMode = 0;
  // A slab instant's values replace the zeros.
  ValueSlabInstant slab;
  slab.initial[v] = qbtest::scalarOf(0.0);
  slab.initial[v].setOrderDimType(1, 2, tenFULL);
  slab.initial[v][0] = 4.0;
  slab.initial[v][1] = 5.0;
  run->slabInstant = &slab;
  run_({-0.5, 0.0});
  EXPECT_EQ(fv.cVal.getFieldValue(v, 1)[0], 4.0);
  EXPECT_EQ(fv.cVal.getFieldValue(v, 1)[1], 5.0);
  run->slabInstant = nullptr;
  // A reference solution without initial values leaves the zero state (no projectile).
  referenceWithoutValues();
  ASSERT_FALSE(sub->refSln.providesIC());
  run_({-0.5, 0.0});
  expectZero("reference without initial values");
}

// The slab instant's initial values at point after point: each point's own, and once the scratch
// has its entries nothing is allocated; a slab source that is not given allocates nothing either.
TEST_F(DiffValues, WarmSlabInstantPointsAllocateNothing) {
  const PhyFldC u(pf_Disp, Val), v(pf_Disp, DT), e(pf_Disp, DXSym);
  makeRun(2, false);
  qbtest::InPlaceSlabInstant slab;
  slab.initial[u] = qbtest::vectorOf({1.0, -2.0});
  slab.initial[v] = qbtest::vectorOf({4.0, 5.0});
  slab.initial[e] = qbtest::symmetricOf({{0.5, 0.0}, {0.25, -0.75}});
  slab.answer = false;
  run->slabInstant = &slab;
  // The coordinates are rewritten in place, so that the test itself allocates nothing.
  std::vector<double> crd{0.0, 0.3, 0.1};
  auto point = [&](double x) {
    crd[0] = x;
    crds.setCartesianCrd(crd);
    EXPECT_TRUE(physics->Compute_InitialConditionPhysics(crd, {}, crds, fv, shapes, intSAssembly));
    EXPECT_FALSE(
        physics->Compute_SourceTermPhysics(crds, fv, shapes, 0, ValDValReq(), 0, intSAssembly));
  };
  point(0.1);
  point(0.2);
  const qbtest::AllocationWatch watch;
  for (int k = 0; k < 10; ++k) point(0.3 + 0.05 * k);
  EXPECT_EQ(watch.count(), 0u);
  const double s = 1.0 + 0.75;
  const vTensor<double>& U = fv.cVal.getFieldValue(u, 1);
  const vTensor<double>& V = fv.cVal.getFieldValue(v, 1);
  ASSERT_EQ(U.numComponents(), 2);
  ASSERT_EQ(V.numComponents(), 2);
  EXPECT_NEAR(U[0], 1.0 * s, 1e-14);
  EXPECT_NEAR(U[1], -2.0 * s, 1e-14);
  EXPECT_NEAR(V[0], 4.0 * s, 1e-14);
  EXPECT_NEAR(V[1], 5.0 * s, 1e-14);
  EXPECT_NEAR(fv.cVal.getFieldValue(e, 1)(1, 0), 0.25 * s, 1e-14);
  run->slabInstant = nullptr;
}

// ---- sources ----

TEST_F(DiffValues, SourcesByRegime) {
  makeRun(2, false);
  const PhyFldC src(pf_Disp, Src);
  auto source = [&]() {
    crds.setCartesianCrd(std::vector<double>{0.25, 0.5, 1.0});
    return physics->Compute_SourceTermPhysics(crds, fv, shapes, 0, ValDValReq(), 0, intSAssembly);
  };
  for (int number : {0, 1, 2, 5}) {
    sub->descData.icbcNo = number;
    EXPECT_EQ(source(), number < 2) << number;
    const vTensor<double>& s = fv.cVal.getFieldValue(src, 0);
    ASSERT_EQ(s.numComponents(), 2);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[1], 0.0);
  }
  // With an incident wave the base looks further.
  sub->descData.icbcNo = 0;
  sub->incidentWave.reset(new IncidentWaveC());
  EXPECT_FALSE(source());
  sub->incidentWave.reset();
  // A reference solution without a source: zero, not complete.
  referenceWithoutValues();
  ASSERT_FALSE(sub->refSln.providesSource());
  EXPECT_FALSE(source());
  sub->phyExactRefSlnsMode = 0;
  // The coupled carrier: complete, nothing set.
  run->couplingMode = 3;
  run->couplingTargetSubConfig = 0;
  fv = PhyFieldVals();
  fv.cVal.init(1, 2, false);
  EXPECT_TRUE(source());
  EXPECT_TRUE(fv.cVal.getFieldValue(src, 0).isEmpty());
  run->couplingMode = 0;
  // A slab instant: its answer when it gives nothing; a given source is not worked out.
  ValueSlabInstant slab;
  run->slabInstant = &slab;
  slab.answer = false;
  EXPECT_FALSE(source());
  slab.answer = true;
  EXPECT_TRUE(source());
  slab.sources = {qbtest::scalarOf(1.0)};
  QB_EXPECT_FATAL(source(), "Multiply the value by rho0\n");
  run->slabInstant = nullptr;
}

// ---- material flags and properties ----

TEST_F(DiffValues, MaterialFlags) {
  struct Case {
    std::string label;
    bool scalar;
    int d;
    int incidentPm;  // -1: no incident wave
    int evaluator;   // -1: none, 1 plane strain, 0 plane stress
    int planeMode;
  };
  const Case cases[] = {
      {"scalar", true, 2, -1, -1, slpm_antiPlane},
      {"scalar with an incident wave", true, 2, 2, 1, slpm_antiPlane},
      {"vector 1-D", false, 1, 2, 1, slpm_1D},
      {"vector 2-D", false, 2, -1, -1, slpm_planeStrain},
      {"vector 3-D", false, 3, -1, -1, slpm_3D},
      {"vector 2-D, incident plane stress", false, 2, 2, -1, slpm_planeStress},
      {"vector 2-D, evaluator plane stress", false, 2, 1, 0, slpm_planeStress},
      {"vector 2-D, evaluator plane strain", false, 2, 2, 1, slpm_planeStrain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    makeRun(c.d, c.scalar);
    if (c.incidentPm >= 0) {
      sub->incidentWave.reset(new IncidentWaveC());
      sub->incidentWave->pm = c.incidentPm;
    }
    if (c.evaluator >= 0) {
      run->fakeInhomogeneousData = std::make_unique<InhomogeneousFunctionEvaluator>();
      run->fakeInhomogeneousData->isPlaneStrain = c.evaluator == 1;
    }
    std::map<int, vTensor<int>> fl;
    EXPECT_TRUE(computeDiffMaterialFlags(*sub, descriptorOf(1), 0, fl, c.d));
    ASSERT_EQ(fl.size(), 5u);
    for (int key = 0; key < 5; ++key) {
      ASSERT_EQ(fl.at(key).getOrder(), 0) << key;
      EXPECT_EQ(fl.at(key)(), key == SLPlaneM ? c.planeMode : 0) << key;
    }
  }
}

TEST_F(DiffValues, MaterialProperties) {
  auto properties = [&](int problem, int d = 2) {
    std::map<int, vTensor<int>> fl;
    computeDiffMaterialFlags(*sub, descriptorOf(1), 0, fl, d);
    std::map<int, vTensor<double>> p;
    EXPECT_TRUE(computeDiffMaterialProperties(*sub, descriptorOf(1), fl, problem, p, d));
    return p;
  };
  auto expectMaterial = [](const std::map<int, vTensor<double>>& p, double E, double nu,
                           double rho, double c, const std::string& label) {
    EXPECT_EQ(p.at(SL_E)(), E) << label;
    EXPECT_EQ(p.at(SL_nu)(), nu) << label;
    EXPECT_EQ(p.at(SL_rho0)(), rho) << label;
    EXPECT_EQ(p.at(SL_dampingCoef)(), c) << label;
  };
  makeRun(2, true);
  // Start values; the parameter list of symmetry 0 has two entries.
  std::map<int, vTensor<double>> p = properties(0);
  expectMaterial(p, 1.0, 0.3, 1.0, 0.0, "start values");
  EXPECT_EQ(p.at(SL_E2SPara).numComponents(), 2);
  // Unit normalised material: nu = -1 marks E as the shear modulus.
  sub->physics_options.resize(2);
  sub->physics_options = 0, 1;
  expectMaterial(properties(0), 1.0, -1.0, 1.0, 0.0, "unit normalised");
  sub->physics_options.resize(2);
  sub->physics_options = 0, 0;
  // The run's evaluator gives the material; problem 10 resets it.
  run->fakeInhomogeneousData = std::make_unique<InhomogeneousFunctionEvaluator>();
  run->fakeInhomogeneousData->E = 4.0;
  run->fakeInhomogeneousData->nu = 0.2;
  run->fakeInhomogeneousData->rho = 2.5;
  expectMaterial(properties(0), 4.0, 0.2, 2.5, 0.0, "evaluator");
  expectMaterial(properties(10), 1.0, 0.3, 1.0, 0.0, "problem 10");
  run->fakeInhomogeneousData.reset();
  // Damping: only with a damping factor (slab instant or incident wave).
  run->pdePseudoTimeMngr.visDmpT = vdmp_const;
  run->pdePseudoTimeMngr.visousDampingPara0 = 0.75;
  expectMaterial(properties(0), 1.0, 0.3, 1.0, 0.0, "damping without a factor");
  ValueSlabInstant slab;
  run->slabInstant = &slab;
  expectMaterial(properties(0), 1.0, 0.3, 1.0, 0.75, "damping in a slab instant");
  run->slabInstant = nullptr;
  run->pdePseudoTimeMngr.visDmpT = vdmp_unspecified;
  // The incident wave's materials (format 3), matched by descriptor; the last match wins.
  auto* wave = new IncidentWaveC();
  sub->incidentWave.reset(wave);
  wave->matPropsInput = 3;
  wave->interiorFlags[0] = descriptorOf(5);
  wave->interiorFlags[1] = descriptorOf(1);
  wave->interiorFlags[2] = descriptorOf(1);
  wave->E = {{9.0, 3.0, 6.0}};
  wave->nu = {{0.1, 0.2, 0.25}};
  wave->rho[1] = {{1.5, 8.0, 8.0}};
  wave->rho[2] = {{2.5, 8.0, 8.0}};
  wave->lossActive = {{false, false, true}};
  wave->lossPara = {0.0, 0.0, 0.5};
  expectMaterial(properties(0), 6.0, 0.25, 2.5, 0.5, "incident material 2");
  wave->lossActive[2] = false;
  expectMaterial(properties(0), 6.0, 0.25, 2.5, 0.0, "incident material 2 without loss");
  // makeUnitCellHomog maps every other region onto 1002.
  wave->makeUnitCellHomog = true;
  wave->interiorFlags[2] = descriptorOf(1002);
  expectMaterial(properties(0), 6.0, 0.25, 2.5, 0.0, "homogenised unit cell");
  wave->matPropsInput = 1;
  QB_EXPECT_FATAL(properties(0), "Values entered for solid should  be in E, rho format\n");
  sub->incidentWave.reset();
  // The parameter list follows the symmetry flag.
  const int lengths[4] = {2, 9, 5, 6};
  for (int symmetry = 0; symmetry < 5; ++symmetry) {
    std::map<int, vTensor<int>> fl;
    computeDiffMaterialFlags(*sub, descriptorOf(1), 0, fl, 2);
    fl[SLLocAxes]() = symmetry;
    std::map<int, vTensor<double>> q;
    computeDiffMaterialProperties(*sub, descriptorOf(1), fl, 0, q, 2);
    if (symmetry < 4)
      EXPECT_EQ(q.at(SL_E2SPara).numComponents(), lengths[symmetry]) << symmetry;
    else
      EXPECT_EQ(q.count(SL_E2SPara), 0u);
  }
  {
    std::map<int, vTensor<int>> fl;
    computeDiffMaterialFlags(*sub, descriptorOf(1), 0, fl, 3);
    fl[SLLocAxes]() = 3;
    std::map<int, vTensor<double>> q;
    computeDiffMaterialProperties(*sub, descriptorOf(1), fl, 0, q, 3);
    EXPECT_EQ(q.at(SL_E2SPara).numComponents(), 21);
  }
  // A missing flag stops naming it.
  {
    std::map<int, vTensor<int>> fl;
    computeDiffMaterialFlags(*sub, descriptorOf(1), 0, fl, 2);
    fl.erase(SLHomoT);
    std::map<int, vTensor<double>> q;
    QB_EXPECT_FATAL(computeDiffMaterialProperties(*sub, descriptorOf(1), fl, 0, q, 2),
                    "the solid material of descriptor 1\t\t1\t has no flag SLHomoT\n");
  }
  // The coupled carrier has no material of its own; the reference mode is not worked out.
  run->couplingMode = 3;
  run->couplingTargetSubConfig = 0;
  EXPECT_TRUE(properties(0).empty());
  run->couplingMode = 0;
  sub->phyExactRefSlnsMode = 1;
  QB_EXPECT_FATAL(properties(0), "Update function\n");
}

TEST_F(DiffValues, MaterialAccessors) {
  PhyMatPtData data;
  data.flags[SLPlaneM] = vTensor<int>();
  data.flags[SLPlaneM].setOrderType(0, tenFULL);
  data.flags[SLPlaneM]() = slpm_antiPlane;
  data.properties[SL_E] = qbtest::scalarOf(3.5);
  data.properties[SL_Cs] = vTensor<double>();
  sub->matPtDatabase->matDatabase[descriptorOf(1)] = data;
  vTensor<double> target;
  EXPECT_TRUE(physics->getMatDBScalarPhysics(descriptorOf(1), crds, 0, SL_E, target, 0, 0));
  EXPECT_EQ(target(), 3.5);
  EXPECT_FALSE(physics->getMatDBScalarPhysics(descriptorOf(1), crds, 0, SL_Cs, target, 0, 0));
  EXPECT_FALSE(physics->getMatDBScalarPhysics(descriptorOf(1), crds, 0, SL_nu, target, 0, 0));
  EXPECT_FALSE(physics->getMatDBScalarPhysics(descriptorOf(2), crds, 0, SL_E, target, 0, 0));
  vTensor<int> flag;
  EXPECT_TRUE(physics->getMatFlagsPhysics(descriptorOf(1), 0, 0, nullptr, SLPlaneM, flag));
  EXPECT_EQ(flag(), slpm_antiPlane);
  QB_EXPECT_FATAL(physics->getMatFlagsPhysics(descriptorOf(2), 0, 0, nullptr, SLPlaneM, flag),
                  "the diffusion material of descriptor 1\t\t2\t has no flag 0\n");
}

}  // namespace
