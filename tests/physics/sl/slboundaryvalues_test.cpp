// Boundary values of the solid at a boundary point: the built-in test loads by ICBC number and
// boundary flag, the generic numbers, the anti-plane load, the regimes in their order (slab
// instant, uniform stress, incident wave, exact solution), the polynomial displacement of ICBC 1
// against its closed form, the fatal cases, and the values reaching the ghost side through the
// physics' boundary step. The time functions are checked against their closed forms written out
// here; every case checks that the components it does not name keep the values and flags the maps
// held before.
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "config/waveslabsolveroneinstant.h"
#include "incident/physcatteringincident.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/phyintcell.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/ptcoords.h"
#include "numerics/sinemodefields.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slboundaryloads.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slmatptdatabase.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "tensor/tensorops.h"
#include "../../config/subconfigtestsupport.h"
#include "../../tensor/tensorbuilders.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

constexpr double kPi = 3.14159265358979323846;
constexpr double kKeep = 7.25;  // value the maps hold before a call
constexpr int kKeepFlag = -9;   // flag the maps hold before a call

// ---- closed forms of the time functions ----

double smoothStepClosedForm(double u) {
  if (u <= 0.0) return 0.0;
  if (u >= 1.0) return 1.0;
  const double a = std::exp(-1.0 / u), b = std::exp(-1.0 / (1.0 - u));
  return a / (a + b);
}
double transitionClosedForm(double t, double T, double A) {
  return A * smoothStepClosedForm(t / T);
}

TEST(SolidLoadTimeFunctions, RampTransitionAndPulseAgainstClosedForms) {
  // R(T, A) = A (3 - 2s) s^2, s = t / T, then A.
  struct RampCase { double t, T, A, expected; };
  const RampCase ramps[] = {{0.0, 2.0, 3.0, 0.0},       {0.5, 2.0, 3.0, 3.0 * 2.5 * 0.0625},
                            {1.0, 2.0, 3.0, 1.5},       {2.0, 2.0, 3.0, 3.0},
                            {9.0, 2.0, 3.0, 3.0},       {7.5, 15.0, -0.05, -0.025}};
  for (const RampCase& c : ramps)
    EXPECT_NEAR(solidLoadRamp(c.t, c.T, c.A), c.expected, 1e-14) << c.t << " " << c.T;
  for (double t : {-1.0, 0.0, 0.013, 0.05, 0.0999, 0.1, 0.3})
    EXPECT_NEAR(solidLoadTransition(t, 0.1, 2.0), transitionClosedForm(t, 0.1, 2.0), 1e-14) << t;
  EXPECT_DOUBLE_EQ(solidLoadTransition(0.05, 0.1, 2.0), 1.0);  // symmetric about the middle

  // The pulse: zero outside (0, T), peak 8 / (3T) in the middle, unit integral (Simpson).
  const double T = 0.7;
  EXPECT_EQ(solidLoadPulse(0.0, T), 0.0);
  EXPECT_EQ(solidLoadPulse(-0.1, T), 0.0);
  // Beyond T the truncated powers cancel up to round-off.
  EXPECT_NEAR(solidLoadPulse(T, T), 0.0, 1e-12);
  EXPECT_NEAR(solidLoadPulse(1.3 * T, T), 0.0, 1e-12);
  EXPECT_NEAR(solidLoadPulse(0.5 * T, T), 8.0 / (3.0 * T), 1e-12);
  const int n = 4000;  // even; the pulse is a cubic between knots, so Simpson per quarter is exact
  const double h = T / n;
  double sum = solidLoadPulse(0.0, T) + solidLoadPulse(T, T);
  for (int k = 1; k < n; ++k) sum += (k % 2 ? 4.0 : 2.0) * solidLoadPulse(k * h, T);
  EXPECT_NEAR(sum * h / 3.0, 1.0, 1e-12);
}

TEST(SolidTestLoadTable, KnowsItsNumbers) {
  for (int icbc : {4, 5, 6, 7, 10, 12, 13, 14, 15, 16, 17, 20, 21, 22, 111, 112, 200, 216, 229,
                   230, 231, 400, 451, 499, 2000})
    EXPECT_TRUE(hasSolidTestLoad(icbc)) << icbc;
  for (int icbc : {0, 1, 2, 3, 8, 11, 18, 19, 23, 110, 199, 203, 219, 232, 399, 500, 1999})
    EXPECT_FALSE(hasSolidTestLoad(icbc)) << icbc;
}

// ---- the fixture: a run of dimension d with one solid sub-configuration ----

// A point value a case expects: field 'V', 'S' or 'U', component (i, j), value (kKeep: kept) and
// flag (kKeepFlag: kept).
struct Expect {
  char field;
  int i, j;
  double value;
  int flag;
};

class SLBoundaryValues : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    registerIncidentWave();
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    makeRun(2);
  }
  void TearDown() override {
    physics.reset();
    run.reset();
    resetVoigtIndexMaps();
  }

  void makeRun(int d) {
    physics.reset();
    run.reset();
    dim = d;
    run = qbtest::makeRun(1);
    run->coordMng.setUp(true, d + 1, d);
    auto owned = std::make_unique<SLSubConfig>(0);
    sub = owned.get();
    sub->pConf = run.get();
    sub->physics_options.resize(5);
    sub->physics_options = 0, 0, 0, 0, -1;
    run->subConf.emplace_back(owned.release());
    run->subConfig4MatDB[0] = sub;
    run->ownsSubConfig4MatDB[0] = false;
    element.geomPropBase.crdDim = d + 1;
    physics = makePhysics();
    physics->subConfigIndex = 0;
    physics->peParent = &element;
  }
  virtual std::unique_ptr<SLPhysics> makePhysics() { return std::make_unique<SLPhysics>(); }

  void setForm(int formulation, bool antiPlane = false) {
    physics->solid.formulation = formulation;
    physics->solid.antiPlaneShear = antiPlane;
  }

  // Maps shaped for the run and filled with kKeep and kKeepFlag.
  void fillMaps() {
    values.clear();
    flags.clear();
    const bool ap = physics->solid.antiPlaneShear;
    const int vOrder = ap ? 0 : 1, sOrder = ap ? 1 : 2;
    auto shape = [&](auto& t, int order) {
      t.setOrderDimType(order, dim, tenFULL);
      for (int k = 0; k < t.numComponents(); ++k) t[k] = 0;
    };
    shape(values[PhyFldC(pf_Vel, Val)], vOrder);
    shape(values[PhyFldC(pf_StrsL, Val)], sOrder);
    shape(flags[PhyFldC(pf_Vel, Val)], vOrder);
    shape(flags[PhyFldC(pf_StrsL, Val)], sOrder);
    if (physics->solid.formulation == 2) {
      shape(values[PhyFldC(pf_Disp, Val)], vOrder);
      shape(flags[PhyFldC(pf_Disp, Val)], vOrder);
    }
    for (auto& [key, t] : values)
      for (int k = 0; k < t.numComponents(); ++k) t[k] = kKeep;
    for (auto& [key, t] : flags)
      for (int k = 0; k < t.numComponents(); ++k) t[k] = kKeepFlag;
  }

  // One call at (x, y[, z]) and time t on a facet of boundary flag `flag` with normal n.
  void call(int icbc, int flag, double t, std::vector<double> x = {0.0, 0.0, 0.0},
            std::vector<double> normal = {1.0, 0.0, 0.0}, bool refill = true) {
    if (refill) fillMaps();
    std::vector<double> crd(x.begin(), x.begin() + dim);
    crd.push_back(t);
    crds.setCartesianCrd(crd);
    normal.resize(static_cast<std::size_t>(dim));
    physics->Compute_BCValues(descriptorOf(flag), descriptorOf(1), crds, keys, values, flags, icbc,
                              false, 3, normal);
  }

  PhyFldC keyOf(char field) const {
    return PhyFldC(field == 'V' ? pf_Vel : (field == 'S' ? pf_StrsL : pf_Disp), Val);
  }
  // Flat index of component (i, j) of a field's tensor.
  int flatOf(char field, int i, int j) const {
    const int order = values.at(keyOf(field)).getOrder();
    if (order == 0) return 0;
    if (order == 1) return i;
    return i * dim + j;
  }

  // Every component named in expected has its value and flag; every other keeps kKeep, kKeepFlag.
  void expectOnly(const std::vector<Expect>& expected, const std::string& label) {
    std::map<std::pair<char, int>, Expect> named;
    for (const Expect& e : expected) named[{e.field, flatOf(e.field, e.i, e.j)}] = e;
    for (char field : {'V', 'S', 'U'}) {
      const auto v = values.find(keyOf(field));
      if (v == values.end()) continue;
      const vTensor<int>& f = flags.at(keyOf(field));
      for (int k = 0; k < v->second.numComponents(); ++k) {
        const auto it = named.find({field, k});
        const double value = it == named.end() ? kKeep : it->second.value;
        const int flag = it == named.end() ? kKeepFlag : it->second.flag;
        EXPECT_NEAR(v->second[k], value, 1e-12) << label << ": " << field << " component " << k;
        EXPECT_EQ(f[k], flag) << label << ": flag of " << field << " component " << k;
      }
    }
  }

  // Every stress component 0 and prescribed (traction-free), and every velocity one (clamped).
  std::vector<Expect> tractionFree() const {
    std::vector<Expect> out;
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) out.push_back({'S', i, j, 0.0, 1});
    return out;
  }
  std::vector<Expect> clamped() const {
    std::vector<Expect> out;
    for (int i = 0; i < dim; ++i) out.push_back({'V', i, 0, 0.0, 1});
    return out;
  }
  // Replaces or adds entries.
  static std::vector<Expect> with(std::vector<Expect> base, const std::vector<Expect>& more) {
    for (const Expect& m : more) {
      bool replaced = false;
      for (Expect& b : base)
        if (b.field == m.field && b.i == m.i && b.j == m.j) {
          b = m;
          replaced = true;
        }
      if (!replaced) base.push_back(m);
    }
    return base;
  }

  std::unique_ptr<PhyConfig> run;
  SLSubConfig* sub = nullptr;
  PhyElementBase element;
  std::unique_ptr<SLPhysics> physics;
  ptCoords crds;
  int dim = 2;
  std::vector<PhyFldC> keys{PhyFldC(pf_Vel, Val), PhyFldC(pf_StrsL, Val)};
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;
};

// ---- the test loads and the generic numbers, one table ----

struct LoadCase {
  std::string label;
  int icbc, flag, d;
  double t;
  std::vector<double> x;
  double nx;
  int formulation;
  std::array<double, 3> loadParameters;
  double pulseDuration;
  double scaleParameter;
  bool wideLoadPatch;
  // Built from the fixture's helpers: traction-free (TF), clamped (CL) and the extra entries.
  bool tf, cl;
  std::vector<Expect> extra;
};

TEST_F(SLBoundaryValues, TestLoadsAndGenericNumbersWriteTheirTables) {
  const double E002_10 = transitionClosedForm(0.001, 0.002, 10.0);  // 5
  const double pulseMid = 8.0 / 3.0;                                 // P(0.5, 1)
  const std::array<double, 3> noLP{{0.0, 0.0, 0.0}};
  const std::vector<double> o{0.0, 0.0, 0.0};
  const std::vector<LoadCase> cases = {
      {"0 clamps", 0, 3, 2, 0.3, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"205", 205, 3, 2, 0.3, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}, {'V', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {"232 rise", 232, 10, 2, 2.0, o, 1.0, 0, {{2.0, 1.0, 4.0}}, 0, 0, false, false, false,
       {{'S', 0, 0, 1.0, 1}, {'S', 0, 1, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag},
        {'S', 1, 1, 0.0, kKeepFlag}}},
      {"232 hold", 232, 10, 2, 4.5, o, 1.0, 0, {{2.0, 1.0, 4.0}}, 0, 0, false, false, false,
       {{'S', 0, 0, 2.0, 1}, {'S', 0, 1, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag},
        {'S', 1, 1, 0.0, kKeepFlag}}},
      {"232 fall", 232, 10, 2, 7.0, o, 1.0, 0, {{2.0, 1.0, 4.0}}, 0, 0, false, false, false,
       {{'S', 0, 0, 1.0, 1}, {'S', 0, 1, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag},
        {'S', 1, 1, 0.0, kKeepFlag}}},
      {"232 after", 232, 10, 2, 9.0, o, 1.0, 0, {{2.0, 1.0, 4.0}}, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag},
        {'S', 1, 1, 0.0, kKeepFlag}}},
      {"232 fixed profile", 232, 10, 2, 4.0, o, 1.0, 0, {{2.0, -1.0, 0.0}}, 0, 0, false, false,
       false,
       {{'S', 0, 0, 1.6, 1}, {'S', 0, 1, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag},
        {'S', 1, 1, 0.0, kKeepFlag}}},
      {"232 fixed profile fall", 232, 10, 2, 30.0, o, 1.0, 0, {{2.0, -1.0, 0.0}}, 0, 0, false,
       false, false,
       {{'S', 0, 0, 0.8, 1}, {'S', 0, 1, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag},
        {'S', 1, 1, 0.0, kKeepFlag}}},
      {"232 other flag", 232, 3, 2, 4.0, o, 1.0, 0, {{2.0, -1.0, 0.0}}, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag},
        {'S', 1, 1, 0.0, kKeepFlag}}},
      {"4 flag 22 (3-D)", 4, 22, 3, 0.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 2, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"4 flag 30", 4, 30, 2, 0.0, o, 1.0, 0, noLP, 0, 0, false, true, false, {}},
      {"4 flag 34", 4, 34, 2, 0.0, o, 1.0, 0, noLP, 0, 0, false, true, false,
       {{'S', 1, 0, 1.0, 1}}},
      {"5 flag 125 clamps", 5, 125, 2, 0.0, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"6 flag 3", 6, 3, 2, 0.0, o, 1.0, 0, noLP, 0, 0, false, true, false, {}},
      {"5 flag 131 pressure", 5, 131, 2, 0.0, o, 1.0, 0, noLP, 0, 1.0, false, true, false,
       {{'S', 0, 0, -1.0, 1}}},
      {"5 flag 131 no pressure", 5, 131, 2, 0.0, o, 1.0, 0, noLP, 0, -1.0, false, true, false,
       {}},
      {"7 flag 4", 7, 4, 2, 0.0, o, 1.0, 0, noLP, 0, 0, false, true, false,
       {{'S', 0, 0, -1.0, 1}}},
      {"7 flag 5", 7, 5, 2, 0.0, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"10 2-D flag 4", 10, 4, 2, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {"10 2-D flag 2", 10, 2, 2, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.5, 1}, {'V', 1, 0, 0.0, 1}}},
      {"10 2-D flag 2 own ramp", 10, 2, 2, 0.1, o, 1.0, 0, {{-0.2, -3.0, 0.0}}, 0, 0, false,
       false, false, {{'S', 0, 0, 1.5, 1}, {'V', 1, 0, 0.0, 1}}},
      {"10 2-D other", 10, 7, 2, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"10 1-D flag 2", 10, 2, 1, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.5, 1}}},
      {"10 1-D flag 3", 10, 3, 1, 0.05, o, 1.0, 0, noLP, 0, 0, false, true, false, {}},
      {"10 1-D other", 10, 5, 1, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.0, 1}}},
      {"10 3-D flag 100", 10, 100, 3, 0.05, o, 1.0, 0, noLP, 0, 0, false, true, false,
       {{'S', 0, 0, 0.5, 1}}},
      {"10 3-D flag 200", 10, 200, 3, 0.05, o, 1.0, 0, noLP, 0, 0, false, true, false, {}},
      {"10 3-D other", 10, 7, 3, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 2, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"12 patch, wide", 12, 1002, 2, 0.5, {1.0, 0.5}, 1.0, 0, {{2.0, 0, 0}}, 1.0, 0, true,
       true, false, {{'S', 0, 0, -(2.0 * kPi * kPi / 4.0 * pulseMid), 1}}},
      {"12 patch, narrow", 12, 1002, 2, 0.5, {1.375, 0.475}, 1.0, 0, {{2.0, 0, 0}}, 1.0, 0,
       false, true, false,
       {{'S', 0, 0,
         -(std::sin(kPi * 0.25) * 2.0 * std::sin(kPi * 0.25) * kPi * kPi / 4.0 * pulseMid), 1}}},
      {"12 flag 1001 no patch", 12, 1001, 2, 0.5, {9.0, 9.0}, 1.0, 0, {{2.0, 0, 0}}, 1.0, 0,
       false, true, false, {}},
      {"12 flag 1007 clamps", 12, 1007, 2, 0.5, o, 1.0, 0, noLP, 1.0, 0, false, false, true, {}},
      {"13 outside the strip", 13, 1001, 2, 0.25, {3.0, 0.5}, 1.0, 0, {{2.0, 0, 0}}, 1.0, 0,
       false, true, false, {{'S', 0, 0, -std::sin(kPi * 0.25), 1}}},
      {"13 inside the strip", 13, 1002, 2, 0.25, {1.4, 0.5}, 1.0, 0, {{2.0, 0, 0}}, 1.0, 0,
       false, true, false, {{'S', 0, 0, -(2.0 * kPi * kPi / 4.0 * std::sin(kPi * 0.25)), 1}}},
      {"13 after the pulse", 13, 1001, 2, 1.0, {3.0, 0.5}, 1.0, 0, {{2.0, 0, 0}}, 1.0, 0, false,
       true, false, {{'S', 0, 0, 0.0, 1}}},
      {"14 flag 8", 14, 8, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, E002_10, 1}}},
      {"14 flag 5", 14, 5, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"14 unlisted flag", 14, 9, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false, {}},
      {"15 flag 11", 15, 11, 2, 0.5, {0.5, 0.0}, 1.0, 0, {{2.0, 0, 0}}, 1.0, 0, false, true,
       false, {{'S', 0, 0, -2.0 * kPi / 2.0 * pulseMid, 1}}},
      {"15 flag 3", 15, 3, 2, 0.5, o, 1.0, 0, noLP, 1.0, 0, false, false, true, {}},
      {"16 flag 3 rising", 16, 3, 2, 0.05, o, 1.0, 0, noLP, 0, 0, false, true, false,
       {{'S', 1, 0, 0.25, 1}}},
      {"16 flag 3 held", 16, 3, 2, 0.2, o, 1.0, 0, noLP, 0, 0, false, true, false,
       {{'S', 1, 0, 0.5, 1}}},
      {"16 flag 5", 16, 5, 2, 0.2, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"17 facing +x, t 0.5", 17, 3, 2, 0.5, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, kKeep, 0}, {'S', 0, 1, kKeep, 1}, {'S', 1, 0, 0.0, 1}, {'S', 1, 1, kKeep, 1},
        {'V', 0, 0, 0.15, 1}, {'V', 1, 0, kKeep, 0}}},
      {"17 facing +x, t 2", 17, 3, 2, 2.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, kKeep, 0}, {'S', 0, 1, kKeep, 1}, {'S', 1, 0, 0.0, 1}, {'S', 1, 1, kKeep, 1},
        {'V', 0, 0, -0.45, 1}, {'V', 1, 0, kKeep, 0}}},
      {"20 facing -x", 20, 3, 2, 0.5, o, -1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, kKeep, 0}, {'S', 0, 1, kKeep, 1}, {'S', 1, 0, 0.0, 1}, {'S', 1, 1, kKeep, 1},
        {'V', 0, 0, 0.0, 1}, {'V', 1, 0, kKeep, 0}}},
      {"17 horizontal", 17, 3, 2, 0.5, o, 0.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 0, 1, kKeep, 1}, {'S', 1, 0, 0.0, 1}, {'S', 1, 1, kKeep, 1},
        {'V', 0, 0, kKeep, 0}, {'V', 1, 0, kKeep, 0}}},
      {"21", 21, 3, 2, 0.5, o, 0.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 0, 1, kKeep, 1}, {'S', 1, 0, 0.0, 1}, {'S', 1, 1, kKeep, 1}}},
      {"22 flag 4", 22, 4, 2, 50.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.25, 1}, {'S', 0, 1, 0.0, 1}}},
      {"22 flag 4 capped", 22, 4, 2, 500.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.5, 1}, {'S', 0, 1, 0.0, 1}}},
      {"22 flag 2", 22, 2, 2, 50.0, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"22 other", 22, 8, 2, 50.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}}},
      {"111 flag 6", 111, 6, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 0}, {'V', 0, 0, E002_10, 1}}},
      {"111 flag 8", 111, 8, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"112 facing -x", 112, 3, 2, 0.0, o, -1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 1.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {"112 facing +x", 112, 3, 2, 0.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {"112 horizontal", 112, 3, 2, 0.0, o, 0.2, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"200 flag 3", 200, 3, 2, 0.25, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 1, 0, 0.05, 1}}},
      {"200 flag 5", 200, 5, 2, 0.25, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0, 1}}},
      {"200 else", 200, 9, 2, 0.25, o, 1.0, 0, noLP, 0, 0, false, true, false, {}},
      {"201 flag 3", 201, 3, 2, 0.1, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 1, 0, 0.0, 1}, {'V', 0, 0, 0.05, 1}}},
      {"202 flag 3", 202, 3, 2, 0.1, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'V', 1, 0, 0.05, 1}}},
      {"210 flag 4", 210, 4, 2, 0.005, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 0, 0, 0.0135 * 0.5, 1}}},
      {"211 flag 2", 211, 2, 2, 2.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 0, 0, 0.057, 1}}},
      {"212 flag 2", 212, 2, 2, 0.02, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 0, 0, 0.0135, 1}}},
      {"213 flag 4", 213, 4, 2, 20.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.005, 1}}},
      {"213 flag 6", 213, 6, 2, 20.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"214 flag 4", 214, 4, 2, 7.5, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, -0.025, 1}, {'S', 1, 0, 0.0, 1}}},
      {"214 flag 2", 214, 2, 2, 7.5, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"215 flag 4", 215, 4, 2, 5.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0075, 1}}},
      {"216 flag 3", 216, 3, 2, 0.005, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 0, 0, 0.00675 * 0.5, 1}}},
      {"216 other flag leaves all", 216, 9, 2, 0.005, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {}},
      {"217 flag 5", 217, 5, 2, 200.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, -0.001, 1}, {'V', 1, 0, 0.0, 1}}},
      {"218 flag 4", 218, 4, 2, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, -0.015, 1}, {'S', 0, 1, 0.0, 1}}},
      {"218 flag 5", 218, 5, 2, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}}},
      {"220 flag 5", 220, 5, 2, 0.01, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.48, 1}, {'S', 0, 1, 0.0, 1}}},
      {"221 flag 5", 221, 5, 2, 0.01, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.96, 1}, {'S', 0, 1, 0.0, 1}}},
      {"221 flag 6", 221, 6, 2, 0.01, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}}},
      {"222 flag 5", 222, 5, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, E002_10, 1}, {'S', 0, 1, 0.0, 1}}},
      {"223 flag 4", 223, 4, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, 0.0, 1}, {'S', 0, 1, E002_10, 1}}},
      {"223 flag 6", 223, 6, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"224 flag 6", 224, 6, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 0, 0, E002_10, 1}, {'S', 0, 1, 0.0, 1}}},
      {"224 flag 7", 224, 7, 2, 0.001, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}}},
      {"225 flag 4", 225, 4, 2, 0.0, o, 1.0, 0, {{3.0, 0, 0}}, 0, 0, false, false, false,
       {{'S', 0, 1, 0.0, 1}, {'V', 0, 0, 1.5, 1}}},
      {"226 flag 2", 226, 2, 2, 0.1, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.00625, 1}}},
      {"227 flag 6 falling", 227, 6, 2, 0.05, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.00825, 1}}},
      {"227 flag 6 after", 227, 6, 2, 1.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {"228 flag 5", 228, 5, 2, 1.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 0, 0, 0.003375, 1}}},
      {"229 flag 5", 229, 5, 2, 1.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0002325, 1}}},
      {"229 flag 3", 229, 3, 2, 1.0, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'V', 0, 0, 0.0, 1}, {'S', 0, 1, 0.0, 1}}},
      {"230", 230, 17, 2, 1.0, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"231 2-D flag 4", 231, 4, 2, 0.5, o, 1.0, 0, noLP, 0, 0, false, false, true,
       {{'V', 0, 0, 0.1, 1}}},
      {"231 2-D flag 5", 231, 5, 2, 0.5, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
      {"231 1-D flag 3", 231, 3, 1, 0.5, o, 1.0, 0, noLP, 0, 0, false, false, true,
       {{'V', 0, 0, 0.1, 1}}},
      {"400", 400, 3, 2, 0.5, o, 1.0, 0, noLP, 0, 0, false, true, true, {}},
      {"499 (3-D)", 499, 3, 3, 0.5, o, 1.0, 0, noLP, 0, 0, false, true, true, {}},
      {"2000 flag 3", 2000, 3, 2, 0.5, o, 1.0, 0, noLP, 0, 0, false, false, false,
       {{'S', 1, 0, 0.0, 1}, {'S', 0, 0, 1.0, 1}}},
      {"2000 flag 5", 2000, 5, 2, 0.5, o, 1.0, 0, noLP, 0, 0, false, false, true, {}},
  };
  for (const LoadCase& c : cases) {
    makeRun(c.d);
    setForm(c.formulation);
    run->loadParameters = c.loadParameters;
    run->pulseDuration = c.pulseDuration;
    run->scaleParameter = c.scaleParameter;
    run->wideLoadPatch = c.wideLoadPatch;
    call(c.icbc, c.flag, c.t, c.x, {c.nx, 0.0, 0.0});
    std::vector<Expect> expected;
    if (c.tf) expected = with(expected, tractionFree());
    if (c.cl) expected = with(expected, clamped());
    expectOnly(with(expected, c.extra), c.label);
  }
}

// The action form: the displacement flags become the velocity flags, except after the generic
// numbers 205 and 232 and the loads 17, 20 and 22; clamping loads also zero the displacement.
TEST_F(SLBoundaryValues, DisplacementFlagsFollowTheVelocityFlags) {
  struct Case {
    int icbc, flag;
    double nx;
    bool follows;
    bool zeroesDisplacement;
  };
  const Case cases[] = {{0, 3, 1.0, true, false},    {230, 3, 1.0, true, false},
                        {7, 5, 1.0, true, true},     {16, 5, 1.0, true, true},
                        {214, 2, 1.0, true, false},  {200, 3, 1.0, true, false},
                        {205, 3, 1.0, false, false}, {232, 10, 1.0, false, false},
                        {17, 3, 1.0, false, false},  {20, 3, -1.0, false, false},
                        {22, 2, 1.0, false, false}};
  for (const Case& c : cases) {
    makeRun(2);
    setForm(2);
    call(c.icbc, c.flag, 0.5, {0.0, 0.0}, {c.nx, 0.0});
    const vTensor<int>& fV = flags.at(PhyFldC(pf_Vel, Val));
    const vTensor<int>& fU = flags.at(PhyFldC(pf_Disp, Val));
    const vTensor<double>& U = values.at(PhyFldC(pf_Disp, Val));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(fU(i), c.follows ? fV(i) : kKeepFlag) << c.icbc << " component " << i;
      EXPECT_EQ(U(i), c.zeroesDisplacement ? 0.0 : kKeep) << c.icbc << " component " << i;
    }
  }
  // Load 4 on flags 22, 26, 28 writes U(0) = 0 only (3-D).
  makeRun(3);
  setForm(2);
  call(4, 26, 0.0, {0.0, 0.0, 0.0});
  const vTensor<double>& U = values.at(PhyFldC(pf_Disp, Val));
  EXPECT_EQ(U(0), 0.0);
  EXPECT_EQ(U(1), kKeep);
  EXPECT_EQ(flags.at(PhyFldC(pf_Disp, Val))(0), 1);
  EXPECT_EQ(flags.at(PhyFldC(pf_Disp, Val))(1), kKeepFlag);
}

TEST_F(SLBoundaryValues, AbsentEntriesAreCreatedWithTheShapesOfTheRun) {
  makeRun(3);
  setForm(2);
  crds.setCartesianCrd(std::vector<double>{0.0, 0.0, 0.0, 0.0});
  values.clear();
  flags.clear();
  physics->Compute_BCValues(descriptorOf(3), descriptorOf(1), crds, keys, values, flags, 400,
                            false, 3, {1.0, 0.0, 0.0});
  EXPECT_EQ(values.at(PhyFldC(pf_StrsL, Val)).numComponents(), 9);
  EXPECT_EQ(values.at(PhyFldC(pf_Vel, Val)).numComponents(), 3);
  EXPECT_EQ(flags.at(PhyFldC(pf_Disp, Val)).numComponents(), 3);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(flags.at(PhyFldC(pf_StrsL, Val))[k], 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(flags.at(PhyFldC(pf_Disp, Val))[k], 1);
}

// ---- anti-plane shear ----

TEST_F(SLBoundaryValues, AntiPlaneLoad10) {
  struct Case {
    int d, flag;
    double t;
    std::vector<Expect> expected;
  };
  const double E1 = transitionClosedForm(0.03, 0.1, 1.0);
  const std::vector<Case> cases = {
      {1, 2, 0.03, {{'S', 0, 0, E1, 1}}},
      {1, 3, 0.03, {{'S', 0, 0, 0.0, 1}}},
      {2, 2, 0.03, {{'S', 0, 0, kKeep, 0}, {'V', 0, 0, 0.0, 1}}},
      {2, 4, 0.03, {{'S', 0, 0, E1, 1}, {'V', 0, 0, kKeep, 0}}},
      {2, 7, 0.03, {{'S', 0, 0, 0.0, 1}, {'V', 0, 0, kKeep, 0}}},
  };
  for (const Case& c : cases) {
    makeRun(c.d);
    setForm(0, true);
    call(10, c.flag, c.t);
    expectOnly(c.expected, "anti-plane 10, d " + std::to_string(c.d) + " flag " +
                               std::to_string(c.flag));
  }
  // Other numbers write nothing.
  makeRun(2);
  setForm(0, true);
  call(214, 4, 0.5);
  expectOnly({}, "anti-plane 214");
}

// ---- regimes and their order ----

// A slab instant that writes one recognisable value and counts its calls.
class WritingSlabInstant : public WaveSlabSolverOneInstantBase {
public:
  int calls = 0;
  int physicsIndex = -1;
  double time = -1.0;
  const PhySubConfig4MatDB* essentialSetupMaterials(int) const override { return nullptr; }
  void getEssentialBCValues(int index, const GPDescriptor&, const GPDescriptor&,
                            const std::vector<double>& space, double t,
                            std::map<PhyFldC, vTensor<int>>& f,
                            std::map<PhyFldC, vTensor<double>>& v, bool&, int,
                            const std::vector<double>&) override {
    ++calls;
    physicsIndex = index;
    time = t;
    v[PhyFldC(pf_Vel, Val)](0) = space[0] + 100.0;
    f[PhyFldC(pf_Vel, Val)](0) = 1;
  }
  void getInitialConditionValues(int, const std::vector<double>&,
                                 std::map<PhyFldC, vTensor<double>>&) override {}
  bool getSourceValues(int, const GPDescriptor&, const std::vector<double>&, double,
                       std::vector<vTensor<double>>&) override {
    return false;
  }
};

TEST_F(SLBoundaryValues, SlabInstantComesFirstAndNeverLooksAtTheNumber) {
  WritingSlabInstant instant;
  run->slabInstant = &instant;
  sub->phyExactRefSlnsMode = 1;  // would stop if reached
  sub->uniStress.active = true;
  fillMaps();
  call(999, 3, 0.75, {0.5, 0.25}, {1.0, 0.0}, false);
  run->slabInstant = nullptr;
  EXPECT_EQ(instant.calls, 1);
  EXPECT_EQ(instant.physicsIndex, 0);
  EXPECT_DOUBLE_EQ(instant.time, 0.75);
  expectOnly({{'V', 0, 0, 100.5, 1}}, "slab instant");
}

TEST_F(SLBoundaryValues, UniformStressComesBeforeIncidentWavesAndNumbers) {
  SLUniStress& u = sub->uniStress;
  u.active = true;
  u.applyTractionFreeBC = false;  // velocities on every side
  u.t0 = 1.0;
  u.setUp();
  sub->incidentWave.reset(new IncidentWaveC());
  std::vector<double> expectedValues;
  std::vector<int> kinds;
  for (int side : {2, 3, 4, 5}) {
    const double x = 0.3, y = -0.2, t = 0.4;
    call(999, side, t, {x, y});
    u.getBoundaryValues(x, y, t, expectedValues, kinds, side, 2);
    ASSERT_EQ(kinds[0], 0);
    ASSERT_EQ(kinds[1], 0);
    expectOnly({{'V', 0, 0, expectedValues[0], 1}, {'V', 1, 0, expectedValues[1], 1}},
               "uniform stress side " + std::to_string(side));
  }
  // Traction-free sides carry their traction as stress row i.
  u.applyTractionFreeBC = true;
  u.setUp();
  ASSERT_EQ(u.tractionFreeDir, 1);  // a pure xx stress rate: the yy stress vanishes
  call(999, 3, 0.4, {0.3, -0.2});
  u.getBoundaryValues(0.3, -0.2, 0.4, expectedValues, kinds, 3, 2);
  std::vector<Expect> expected;
  for (int i = 0; i < 2; ++i)
    expected.push_back(kinds[static_cast<std::size_t>(i)] == 0
                           ? Expect{'V', i, 0, expectedValues[static_cast<std::size_t>(i)], 1}
                           : Expect{'S', i, 0, expectedValues[static_cast<std::size_t>(i)], 1});
  expectOnly(expected, "uniform stress, traction-free side");
}

TEST_F(SLBoundaryValues, IncidentWaveSidesByBoundaryType) {
  auto* wave = new IncidentWaveC();
  sub->incidentWave.reset(wave);
  // Vertical sides without the incident switch: the incident value is 0, carried by ks = kv = 0.
  struct Case {
    std::string label;
    bcTypeT type;
    bool transverseFree;
    double nx;
    std::vector<Expect> expected;
  };
  const std::vector<Case> vertical = {
      {"transmitting", bc_Transmitting, true, -1.0,
       {{'S', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {"Dirichlet, transverse free", bc_Dirichlet, true, 1.0,
       {{'S', 0, 0, kKeep, 0}, {'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}, {'V', 1, 0, kKeep, 0}}},
      {"Dirichlet, transverse fixed", bc_Dirichlet, false, 1.0,
       {{'S', 0, 0, kKeep, 0}, {'S', 1, 0, kKeep, 0}, {'V', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {"Neumann", bc_Neumann, true, -1.0,
       {{'S', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0, 1}, {'V', 0, 0, kKeep, 0}, {'V', 1, 0, kKeep, 0}}},
  };
  for (const Case& c : vertical) {
    const std::size_t side = c.nx < 0.0 ? 0 : 1;
    wave->o_shape.endSidesBCType[side] = c.type;
    wave->o_shape.otherDirsAretractionFree[side] = c.transverseFree;
    call(0, 3, 0.5, {0.0, 0.0}, {c.nx, 0.0});
    expectOnly(c.expected, c.label);
  }
  // Sides along the propagation, by side condition and mode.
  struct SideCase {
    int sideBC, wmode;
    std::vector<Expect> expected;
  };
  const std::vector<SideCase> sides = {
      {2, 0, {{'S', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0, 1}}},
      {3, 0, {{'V', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {0, 0, {{'S', 1, 0, 0.0, 1}, {'V', 0, 0, 0.0, 1}}},
      {0, 1, {{'S', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}},
      {5, 0, {}},
  };
  for (const SideCase& c : sides) {
    wave->sideBC = c.sideBC;
    wave->wmode = c.wmode;
    call(0, 3, 0.5, {0.0, 0.0}, {0.0, 1.0});
    expectOnly(c.expected, "side condition " + std::to_string(c.sideBC));
  }
  // The projectile side and ICBC 1008 on flag 6: traction-free rows, velocity free.
  const std::vector<Expect> freeRows = {{'S', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0, 1},
                                        {'V', 0, 0, kKeep, 0}, {'V', 1, 0, kKeep, 0}};
  call(1008, 6, 0.5, {0.0, 0.0}, {0.0, 1.0});
  expectOnly(freeRows, "1008 flag 6");
  wave->hasProjectileVel = true;
  call(0, 3, 0.5, {0.0, 0.0}, {-1.0, 0.0});
  expectOnly(freeRows, "projectile side");
  // Anti-plane Dirichlet: the transverse switch does not apply; V prescribed, S(0) free.
  makeRun(2);
  setForm(0, true);
  auto* antiPlaneWave = new IncidentWaveC();
  sub->incidentWave.reset(antiPlaneWave);
  antiPlaneWave->o_shape.endSidesBCType[1] = bc_Dirichlet;
  call(0, 3, 0.5, {0.0, 0.0}, {1.0, 0.0});
  expectOnly({{'S', 0, 0, kKeep, 0}, {'V', 0, 0, 0.0, 1}}, "anti-plane Dirichlet");
  antiPlaneWave->sideBC = 3;
  call(0, 3, 0.5, {0.0, 0.0}, {0.0, 1.0});
  expectOnly({{'V', 0, 0, 0.0, 1}}, "anti-plane side condition 3");
  antiPlaneWave->sideBC = 0;
  call(0, 3, 0.5, {0.0, 0.0}, {0.0, 1.0});
  expectOnly({{'S', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0, kKeepFlag}}, "anti-plane side condition 0");
}

// A solid physics whose exact field values are a fixed velocity (and displacement).
class ExactSolid : public SLPhysics {
public:
  int calls = 0;
  bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                const GPDescriptor&, ptCoords&, int,
                                PhyFldCKeyedMap<vTensor<double>>& out, int spaceDim,
                                const VECTOR& space, double time) override {
    ++calls;
    for (int k = 0; k < count; ++k) {
      vTensor<double>& t = out[fields[static_cast<std::size_t>(k)]];
      t.setOrderDimType(1, spaceDim, tenFULL);
      const double base = fields[static_cast<std::size_t>(k)].matches(pf_Vel, Val) ? 10.0 : 20.0;
      for (int i = 0; i < spaceDim; ++i) t(i) = base + space(i) + time;
    }
    return true;
  }
};

class SLBoundaryValuesExact : public SLBoundaryValues {
protected:
  std::unique_ptr<SLPhysics> makePhysics() override { return std::make_unique<ExactSolid>(); }
};

// The facet cell of a point's first facet block: only its descriptor is read.
class DescriptorCell : public PhyElementCellAccess {
public:
  GPDescriptor desc = descriptorOf(3);
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return 0; }
};

TEST_F(SLBoundaryValuesExact, ExactSolutionAfterTheGenericNumbersAndBeforeTheTestLoads) {
  sub->setHasExactSolution(true);
  setForm(2);
  ExactSolid& exact = static_cast<ExactSolid&>(*physics);
  // Without a facet block there is no descriptor to ask the exact values for.
  QB_EXPECT_FATAL(call(999, 3, 0.5), "exact boundary values at a point without a facet cell\n");
  DescriptorCell cell;
  crds.eCrdFacet.resize(1);
  crds.eCrdFacet[0].pei = &cell;
  // An unknown number takes the exact values: velocity and displacement written, the velocity
  // prescribed and the displacement flags following.
  call(999, 3, 0.5, {0.25, 0.5});
  EXPECT_EQ(exact.calls, 1);
  expectOnly({{'V', 0, 0, 10.75, 1}, {'V', 1, 0, 11.0, 1}, {'U', 0, 0, 20.75, 1},
              {'U', 1, 0, 21.0, 1}},
             "exact solution");
  // A test-load number is also taken by the exact solution.
  call(214, 4, 0.5, {0.25, 0.5});
  EXPECT_EQ(exact.calls, 2);
  // ICBC 0 is generic: clamped, the exact values are not asked for.
  call(0, 3, 0.5);
  EXPECT_EQ(exact.calls, 2);
  expectOnly({{'V', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}, {'U', 0, 0, kKeep, 1},
              {'U', 1, 0, kKeep, 1}},
             "ICBC 0 with an exact solution");
}

// The solid's own exact field values start from the density of the facet's material: a facet
// descriptor without a material stops there, naming it.
TEST_F(SLBoundaryValues, ExactSolutionReadsTheFacetMaterialOfTheSolidsOwnFields) {
  sub->setHasExactSolution(true);
  DescriptorCell cell;
  crds.eCrdFacet.resize(1);
  crds.eCrdFacet[0].pei = &cell;
  QB_EXPECT_FATAL(call(999, 3, 0.5), "the material of descriptor f3 has no value of key 0\n");
}

TEST_F(SLBoundaryValues, ReflectionBoundaryOfTheSineModeFields) {
  auto modes = std::make_unique<SineModeFields>(2);
  modes->reflectionVals = {{{{-1, 1}, {1, 1}}}, {{{1, -1}, {-1, -1}}}};
  sub->descData.genLoadData = std::move(modes);
  sub->descData.genLoadT = 0;
  // Flag 2: direction 0, lower side: (-1, 1); flag 5: direction 1, upper side: (-1, -1).
  call(2, 2, 0.0);
  expectOnly({{'V', 0, 0, 0.0, 1}, {'S', 1, 0, 0.0, 1}}, "reflection flag 2");
  call(2, 5, 0.0);
  expectOnly({{'V', 0, 0, 0.0, 1}, {'V', 1, 0, 0.0, 1}}, "reflection flag 5");
  QB_EXPECT_FATAL(call(2, 1, 0.0), "reflection boundary flag 1 names no face of the 2 "
                                   "directions (flags 2 to 5)\n");
  run->reflectionBndryVals[2] = {-1, 1};
  QB_EXPECT_FATAL(call(2, 2, 0.0), "the boundaries have reflective boundaries, no boundary "
                                   "specified function should have been called!\n");
}

// ---- fatal cases ----

TEST_F(SLBoundaryValues, FatalCases) {
  QB_EXPECT_ECHO_THEN_FATAL(call(999, 3, 0.0), "loadNumber\t999\n", "invalid loadNumber !\n");
  QB_EXPECT_ECHO_THEN_FATAL(call(4, 9, 0.0), "flag\t9\n", "flag does not exist.\n");
  QB_EXPECT_ECHO_THEN_FATAL(call(111, 9, 0.0), "flag\t9\n", "invalid flag");
  run->pulseDuration = 1.0;
  QB_EXPECT_FATAL(call(12, 1002, 0.5, {1.50001, 0.5}),
                  "((xNormalized < -tol) || ((xNormalized - 1.0) > tol))\n");
  QB_EXPECT_FATAL(call(12, 1002, 0.5, {1.4, 0.449}),
                  "((yNormalized < -tol) || ((yNormalized - 1.0) > tol))\n");
  QB_EXPECT_FATAL(call(15, 11, 0.5, {1.1, 0.0}),
                  "((xNormalized < -tol) || ((xNormalized - 1.0) > tol))\n");
  // Dimensions too small for the addressed components.
  QB_EXPECT_FATAL(call(4, 22, 0.0), "test load 4 on boundary flag 22 addresses stress component "
                                    "(2, 0) beyond the dimension 2\n");
  makeRun(1);
  QB_EXPECT_FATAL(call(205, 3, 0.0), "ICBC 205 on boundary flag 3 addresses stress component "
                                     "(0, 1) beyond the dimension 1\n");
  QB_EXPECT_FATAL(call(232, 10, 0.0), "ICBC 232 on boundary flag 10 addresses stress component "
                                      "(0, 1) beyond the dimension 1\n");
  QB_EXPECT_FATAL(call(214, 4, 0.0), "test load 214 on boundary flag 4 addresses stress "
                                     "component (1, 0) beyond the dimension 1\n");
  QB_EXPECT_FATAL(call(22, 4, 0.0), "test load 22 on boundary flag 4 addresses stress component "
                                    "(0, 1) beyond the dimension 1\n");
  makeRun(3);
  QB_EXPECT_FATAL(call(231, 3, 0.0), "Invalid dimension\n");
  setForm(0, true);
  QB_EXPECT_FATAL(call(10, 3, 0.0), "3D not implemented\n");
  makeRun(1);
  setForm(0, true);
  QB_EXPECT_FATAL(call(10, 5, 0.0), "Invalid flag\n");
  // Incident waves: an unknown side type, a mode beyond the dimension.
  makeRun(2);
  auto* wave = new IncidentWaveC();
  sub->incidentWave.reset(wave);
  wave->o_shape.endSidesBCType[1] = static_cast<bcTypeT>(7);
  QB_EXPECT_ECHO_THEN_FATAL(call(0, 3, 0.0, {0.0, 0.0}, {1.0, 0.0}), "bcType\t7\n",
                            "Invalid bcType\n");
  wave->wmode = 2;
  QB_EXPECT_FATAL(call(0, 3, 0.0, {0.0, 0.0}, {0.0, 1.0}),
                  "incident wave of ICBC 0 on boundary flag 3 addresses velocity component 2 "
                  "beyond the dimension 2\n");
  // ICBC 1 at a point without facet blocks.
  makeRun(2);
  QB_EXPECT_FATAL(call(1, 3, 0.0),
                  "((crds.eCrdFacet.size() == 0) || (crds.eCrdFacet[0].i2ePtr == NULL))!\n");
  // The uniform-stress loading is in-plane.
  sub->uniStress.active = true;
  setForm(0, true);
  QB_EXPECT_FATAL(call(0, 3, 0.0), "the uniform-stress loading is in-plane and at most "
                                   "two-dimensional; the element has dimension 2 with anti-plane "
                                   "shear\n");
}

// ---- the run that is followed ----

TEST_F(SLBoundaryValues, ASecondRunConfigurationIsFollowed) {
  auto velocityOf = [&](double rate) {
    makeRun(2);
    sub->uniStress.active = true;
    sub->uniStress.applyTractionFreeBC = false;
    sub->uniStress.t0 = 0.0;
    sub->uniStress.dirVal = {{rate, 0.0, 0.0}};
    sub->uniStress.setUp();
    call(999, 3, 1.0, {0.5, 0.5});
    return values.at(PhyFldC(pf_Vel, Val))(0);
  };
  // Plane strain, E 1, nu 0.3: the xx strain rate of a unit xx stress rate is (1 - nu^2) / E,
  // and side 3 moves with the strain rate times x.
  const double strainRate = 1.0 - 0.3 * 0.3;
  EXPECT_NEAR(velocityOf(1.0), strainRate * 0.5, 1e-12);
  // The first run was destroyed by makeRun; the second one's rates hold.
  EXPECT_NEAR(velocityOf(3.0), 3.0 * strainRate * 0.5, 1e-12);
}

// ---- the reference solution ----

class SLReferenceBoundaryValues : public SLBoundaryValues {
protected:
  static constexpr double kE = 2.0, kNu = 0.3, kRho = 1.5;
  // The sub-configuration's reference: problem 8 or 18 in dimension d with mode numbers f; with
  // G > 0 the scalar damped wave of the shear modulus G.
  void useReference(int problem, int d, std::vector<double> f, double G = 0.0) {
    sub->phyExactRefSlnsMode = 1;
    sub->refSln.probN = problem;
    sub->refSln.harmonic.probN = problem;
    sub->refSln.setSLHarmonic(d, f, true, 0, {1.0, 1.0, 1.0}, kE, kNu, kRho, -1, 0.0, G, G > 0.0);
  }
  // The speed of the standing wave: plane strain in 2-D, the solid in 3-D (the same modulus).
  static double dilatationalSpeed() {
    const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
    const double mu = kE / (2.0 * (1.0 + kNu));
    return std::sqrt((lambda + 2.0 * mu) / kRho);
  }
};

TEST_F(SLReferenceBoundaryValues, StandingWavePrescribesItsVelocityEverywhere) {
  // u = (f0 S0 S1 s, -f1 C0 C1 s) (and the third component in 3-D) with s = sin(alpha t), so the
  // velocity carries alpha cos(alpha t); alpha = |m| c_d, m_i = 2 pi f_i.
  struct Case {
    int d;
    std::vector<double> f, x;
    double t;
    int flag;
  };
  const std::vector<Case> cases = {
      {2, {1.0, 2.0}, {0.3, 0.7, 0.0}, 0.21, 3},
      {2, {1.0, 2.0}, {0.0, 0.35, 0.0}, 0.05, 17},  // any flag: the wave is everywhere
      {3, {1.0, 2.0, 3.0}, {0.3, 0.7, 0.2}, 0.13, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dimension " + std::to_string(c.d) + " flag " + std::to_string(c.flag));
    makeRun(c.d);
    useReference(8, c.d, c.f);
    double m2 = 0.0;
    std::vector<double> m(3, 0.0), S(3, 0.0), C(3, 0.0);
    for (int i = 0; i < c.d; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      m[k] = 2.0 * kPi * c.f[k];
      m2 += m[k] * m[k];
      S[k] = std::sin(m[k] * c.x[k]);
      C[k] = std::cos(m[k] * c.x[k]);
    }
    const double alpha = std::sqrt(m2) * dilatationalSpeed();
    const double rate = alpha * std::cos(alpha * c.t);
    // In 2-D the third factors are 1.
    const double S2 = c.d == 3 ? S[2] : 1.0, C2 = c.d == 3 ? C[2] : 1.0;
    std::vector<Expect> expected{{'V', 0, 0, c.f[0] * S[0] * S[1] * S2 * rate, 1},
                                 {'V', 1, 0, -c.f[1] * C[0] * C[1] * S2 * rate, 1}};
    if (c.d == 3) expected.push_back({'V', 2, 0, -c.f[2] * C[0] * S[1] * C2 * rate, 1});
    // The action form's displacement flags do not follow in this regime.
    setForm(2);
    call(0, c.flag, c.t, c.x);
    expectOnly(expected, "standing wave");
  }
}

TEST_F(SLReferenceBoundaryValues, FrontsPrescribeTheirTableByBoundaryFlag) {
  // Problem 18 in 2-D: velocity component 0 and traction component (1, 0) on every flag; the
  // velocity is the front's (1) on flags 3 and 4, 0 on 2 and 5.
  struct Case {
    int flag;
    double velocity;
  };
  for (const Case& c : {Case{2, 0.0}, Case{3, 1.0}, Case{4, 1.0}, Case{5, 0.0}}) {
    SCOPED_TRACE(c.flag);
    makeRun(2);
    useReference(18, 2, {});
    call(0, c.flag, 0.4, {0.9, 0.2, 0.0});
    expectOnly({{'V', 0, 0, c.velocity, 1}, {'S', 1, 0, 0.0, 1}}, "fronts");
  }
  // In 3-D the flags are 1, 10, 100 (at rest) and 200, 20, 2 (moving).
  makeRun(3);
  useReference(18, 3, {});
  call(0, 20, 0.4, {0.9, 0.2, 0.5});
  expectOnly({{'V', 0, 0, 1.0, 1}, {'S', 1, 0, 0.0, 1}, {'S', 2, 0, 0.0, 1}}, "3-D fronts");
  makeRun(2);
  useReference(18, 2, {});
  QB_EXPECT_FATAL(call(0, 7, 0.4), "invalid boundaryFlag\n");
}

TEST_F(SLReferenceBoundaryValues, ReferenceAnswersThatDoNotFitTheElementStop) {
  // A three-dimensional reference on a two-dimensional element addresses velocity component 2.
  useReference(8, 3, {1.0, 1.0, 1.0});
  QB_EXPECT_FATAL(call(0, 3, 0.1, {0.3, 0.7, 0.0}),
                  "the reference solution on boundary flag 3 prescribes velocity component 2 "
                  "beyond the dimension 2\n");
  // The scalar wave asks for the traction, which the standing wave does not give.
  setForm(0, true);
  useReference(8, 2, {1.0}, 0.8);
  QB_EXPECT_FATAL(call(0, 3, 0.1, {0.3, 0.7, 0.0}),
                  "the reference solution on boundary flag 3 gives no value for traction "
                  "component 0\n");
}

// ---- no allocation per point ----

TEST_F(SLBoundaryValues, WarmPointsAllocateNothing) {
  struct Case {
    int icbc, flag;
    bool uniform;
  };
  for (const Case& c : {Case{214, 4, false}, Case{220, 5, false}, Case{0, 3, true}}) {
    makeRun(2);
    setForm(2);
    sub->uniStress.active = c.uniform;
    if (c.uniform) sub->uniStress.setUp();
    fillMaps();
    std::vector<double> crd{0.2, 0.3, 0.1};
    const std::vector<double> normal{1.0, 0.0};
    const GPDescriptor facet = descriptorOf(c.flag), owner = descriptorOf(1);
    auto point = [&](double t) {
      crd[2] = t;
      crds.setCartesianCrd(crd);
      physics->Compute_BCValues(facet, owner, crds, keys, values, flags, c.icbc, false, 3,
                                normal);
    };
    point(0.1);
    qbtest::AllocationWatch watch;
    for (int k = 0; k < 50; ++k) point(0.1 + 0.01 * k);
    EXPECT_EQ(watch.count(), 0u) << "ICBC " << c.icbc;
  }
}

// ---- through the boundary step of the physics ----

// The solid on a plane (E 1, nu 0.3, rho 1.5 under descriptor 1, plane strain), with the
// boundary step's inputs: a facet point whose inner values sit in slot 0 and whose ghost slot 1
// the step fills.
class SLBoundaryStep : public SLBoundaryValues {
protected:
  void SetUp() override {
    SLBoundaryValues::SetUp();
    sub->matPtDatabase = std::make_unique<SLMatPtDatabase>();
    sub->matPtDatabase->spaceDim = 2;
    PhyMatPtData data;
    data.flags[SLPlaneM].setOrderType(0, tenFULL);
    data.flags[SLPlaneM]() = slpm_planeStrain;
    data.properties[SL_rho0] = qbtest::scalarOf(kRho);
    data.properties[SL_E] = qbtest::scalarOf(kE);
    data.properties[SL_nu] = qbtest::scalarOf(kNu);
    PhyMatPtData& stored = sub->matPtDatabase->matDatabase[descriptorOf(1)];
    stored = data;
    sub->matPtDatabase->completeMaterialData(descriptorOf(1), stored);
    element.phyDesc = descriptorOf(1);
    vertical.flags = {1, 2};
    vertical.index = 0;
  }
  void TearDown() override {
    SLBoundaryValues::TearDown();
    SLFracConstants::resetBulkProperties();
  }

  // A point of a facet with boundary flag `flag` in the frame `frame` (0 Cartesian, 1 facet),
  // inner velocity (0.25, -0.5) and stress [[1, 2], [3, 4]].
  PhyFieldVals facetPoint(int flag, int frame) {
    PhyFieldVals v;
    v.cellT = PhyCellType(boundaryT);
    v.bndryT = prescribedBndryT;
    v.desc = descriptorOf(flag);
    PhyElementFields& fields = frame == 0 ? v.cVal : v.rVal;
    fields.init(1, 2, false);
    vTensor<double> velocity, stress;
    velocity.setOrderDimType(1, 2, tenFULL);
    velocity(0) = 0.25;
    velocity(1) = -0.5;
    stress.setOrderDimType(2, 2, tenFULL);
    stress(0, 0) = 1.0;
    stress(0, 1) = 2.0;
    stress(1, 0) = 3.0;
    stress(1, 1) = 4.0;
    fields.getFieldValue(PhyFldC(pf_Vel, Val), 0) = velocity;
    fields.getFieldValue(PhyFldC(pf_StrsL, Val), 0) = stress;
    return v;
  }

  static constexpr double kRho = 1.5, kE = 1.0, kNu = 0.3;
  FacetCrdFlags vertical;
  CellBasisValues basis;
};

TEST_F(SLBoundaryStep, UniformStressReachesTheGhostSideOfEachSide) {
  // A unit xx stress rate from t0 = 0 with the yy stress free: in plane strain the strain rates
  // are (1 - nu^2) / E along x and -nu (1 + nu) / E along y, and the sides along y carry no
  // traction. The values are in the facet frame: component 0 along the outward normal.
  SLUniStress& u = sub->uniStress;
  u.active = true;
  u.applyTractionFreeBC = true;
  u.t0 = 0.0;
  u.dirVal = {{1.0, 0.0, 0.0}};
  u.setUp();
  ASSERT_EQ(1, u.tractionFreeDir);
  ASSERT_TRUE(vertical.isNormalInSpacePart());
  const double strainRateX = (1.0 - kNu * kNu) / kE;
  const double x = 0.75, y = -0.25, t = 0.5;
  struct Case {
    int side;
    bool velocityX;    // the normal velocity is prescribed, else the normal traction
    double normalVelocity;
  };
  const Case cases[] = {
      {3, true, strainRateX * x},   // x = max, normal +x
      {5, true, -strainRateX * x},  // x = min, normal -x
      {2, false, 0.0},              // y = min: traction-free
      {4, false, 0.0},              // y = max: traction-free
  };
  const PhyFldC vel(pf_Vel, Val), strs(pf_StrsL, Val);
  for (const Case& c : cases) {
    SCOPED_TRACE("side " + std::to_string(c.side));
    crds.setCartesianCrd(std::vector<double>{x, y, t});
    PhyFieldVals v = facetPoint(c.side, 1);
    ASSERT_TRUE(physics->Compute_BoundaryValues(crds, {vel, strs}, v, basis,
                                                ValDValReq{true, false}, 1, prescribedBndryT,
                                                intSAssembly, vertical, 0));
    const vTensor<double>& V = v.rVal.getFieldValue(vel, 1);
    const vTensor<double>& S = v.rVal.getFieldValue(strs, 1);
    const vTensor<int>& fV = v.bcFlagVals.at(vel);
    const vTensor<int>& fS = v.bcFlagVals.at(strs);
    // The shear traction S(1, 0) is always prescribed zero.
    EXPECT_EQ(0.0, S(1, 0));
    EXPECT_EQ(1, fS(1, 0));
    if (c.velocityX) {
      EXPECT_NEAR(c.normalVelocity, V(0), 1e-15);
      EXPECT_EQ(1, fV(0));
      EXPECT_EQ(1.0, S(0, 0));  // the inner normal traction
      EXPECT_EQ(0, fS(0, 0));
    } else {
      EXPECT_EQ(0.25, V(0));
      EXPECT_EQ(0, fV(0));
      EXPECT_EQ(0.0, S(0, 0));
      EXPECT_EQ(1, fS(0, 0));
    }
    // The rest keeps the inner values.
    EXPECT_EQ(-0.5, V(1));
    EXPECT_EQ(0, fV(1));
    EXPECT_EQ(2.0, S(0, 1));
    EXPECT_EQ(4.0, S(1, 1));
    // The inner side is untouched.
    EXPECT_EQ(0.25, v.rVal.getFieldValue(vel, 0)(0));
    EXPECT_EQ(3.0, v.rVal.getFieldValue(strs, 0)(1, 0));
  }
}

TEST_F(SLBoundaryStep, AWarmBoundaryPointAllocatesNothing) {
  SLUniStress& u = sub->uniStress;
  u.active = true;
  u.t0 = 0.0;
  u.dirVal = {{1.0, 0.0, 0.0}};
  u.setUp();
  const PhyFldC vel(pf_Vel, Val), strs(pf_StrsL, Val);
  const std::vector<PhyFldC> list{vel, strs};
  PhyFieldVals v = facetPoint(3, 1);
  std::vector<double> crd{0.75, -0.25, 0.1};
  auto point = [&](double t) {
    crd[2] = t;
    crds.setCartesianCrd(crd);
    physics->Compute_BoundaryValues(crds, list, v, basis, ValDValReq{true, false}, 1,
                                    prescribedBndryT, intSAssembly, vertical, 0);
  };
  point(0.1);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 50; ++k) point(0.1 + 0.01 * k);
  EXPECT_EQ(watch.count(), 0u);
  // The ghost still holds the loading's normal velocity (a unit xx stress rate, plane strain).
  EXPECT_NEAR((1.0 - kNu * kNu) / kE * 0.75, v.rVal.getFieldValue(vel, 1)(0), 1e-15);
}

// ---- ICBC 1: the polynomial displacement ----

// u0 = x^2 / 2 + y t, u1 = x y - t^2 (coefficients of 1, x, y, t, x^2, x y, x t, y^2, y t, t^2),
// whose boundary flags under descriptor 3 prescribe the velocity component `velocity` and the
// stress components (0, 0) and (1, 0): in symmetric storage, as the load file gives them, (1, 0)
// is (0, 1) too.
std::unique_ptr<PolyFields> quadraticDisplacement(bool facetFrame, int velocity,
                                                  bool symmetricFlags = true) {
  auto record = std::make_unique<PolyFields>(2);
  std::istringstream in(
      "dim 2 numFields 1\n"
      "field f0 order 1 type 0 entries 2\n"
      " e 0 p 2 numCoef is 10 0 0 0 0 0.5 0 0 0 1 0\n"
      " e 1 p 2 numCoef is 10 0 0 0 0 0 1 0 0 0 -1\n"
      "numBC 0\n");
  in >> *record;
  vTensor<int> v, s;
  v.setOrderDimType(1, 2, tenFULL);
  v = 0.0;
  v(velocity) = 1;
  s.setOrderDimType(2, 2, symmetricFlags ? tenSYM : tenFULL);
  s = 0.0;
  s(0, 0) = 1;
  s(1, 0) = 1;
  record->bc_flags[descriptorOf(3)][PhyFldC(pf_Vel, Val)] = v;
  record->bc_flags[descriptorOf(3)][PhyFldC(pf_StrsL, Val)] = s;
  record->bc_localCrd[descriptorOf(3)] = facetFrame;
  return record;
}

TEST_F(SLBoundaryStep, PolynomialBoundaryValuesAgainstTheClosedForm) {
  // v = (y, -2 t); e00 = x, e11 = x, e01 = (t + y) / 2; plane strain:
  // s00 = s11 = (lambda + 2 mu) x + lambda x, s01 = 2 mu e01.
  const double mu = kE / (2.0 * (1.0 + kNu));
  const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
  const double x = 0.3, y = -0.4, t = 0.25;
  const double v[2] = {y, -2.0 * t};
  const double sNormal = (lambda + 2.0 * mu) * x + lambda * x;
  const double sigma[2][2] = {{sNormal, mu * (t + y)}, {mu * (t + y), sNormal}};
  IntCellBase link;
  crds.setCartesianCrd(std::vector<double>{x, y, t});
  crds.eCrdFacet.resize(1);
  crds.eCrdFacet[0].i2ePtr = &link;
  sub->descData.genLoadT = 1;
  struct Case {
    const char* name;
    bool facetFrame;
    int velocity;
    std::vector<double> normal;
    bool symmetricFlags;
  };
  const Case cases[] = {
      {"Cartesian, v1", false, 1, {1.0, 0.0}, true},
      {"Cartesian, v0, full flags", false, 0, {0.0, -1.0}, false},
      // In the facet frame, axis 0 along n = (0.6, 0.8) and axis 1 along (-0.8, 0.6).
      {"facet frame, v0", true, 0, {0.6, 0.8}, true},
      {"facet frame, v1, full flags", true, 1, {0.6, 0.8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub->descData.polySolnFld = quadraticDisplacement(c.facetFrame, c.velocity, c.symmetricFlags);
    double axes[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    if (c.facetFrame) {
      axes[0][0] = c.normal[0];
      axes[0][1] = c.normal[1];
      axes[1][0] = -c.normal[1];
      axes[1][1] = c.normal[0];
    }
    auto velocityOn = [&](int a) { return axes[a][0] * v[0] + axes[a][1] * v[1]; };
    auto stressOn = [&](int a, int b) {
      double sum = 0.0;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) sum += axes[a][i] * sigma[i][j] * axes[b][j];
      return sum;
    };
    fillMaps();
    physics->Compute_BCValues(descriptorOf(3), descriptorOf(1), crds, keys, values, flags, 1,
                              c.facetFrame, 3, c.normal);
    std::vector<Expect> expected{{'V', c.velocity, 0, velocityOn(c.velocity), 1},
                                 {'S', 0, 0, stressOn(0, 0), 1},
                                 {'S', 1, 0, stressOn(1, 0), 1}};
    if (c.symmetricFlags) expected.push_back({'S', 0, 1, stressOn(0, 1), 1});
    expectOnly(expected, c.name);
  }
  // The frame of the call must be the frame of the facet's input.
  sub->descData.polySolnFld = quadraticDisplacement(false, 0);
  fillMaps();
  QB_EXPECT_FATAL(physics->Compute_BCValues(descriptorOf(3), descriptorOf(1), crds, keys, values,
                                            flags, 1, true, 3, {1.0, 0.0}),
                  "(localCrd != localCrdInput)!\n");
  // A facet without flags in the input stops.
  QB_EXPECT_FATAL(physics->Compute_BCValues(descriptorOf(4), descriptorOf(1), crds, keys, values,
                                            flags, 1, false, 3, {1.0, 0.0}),
                  "(iter == polyFields.bc_flags.end())!\n");
}

TEST_F(SLBoundaryStep, PolynomialBoundaryValuesThroughTheBoundaryStep) {
  // The step reads the facet's frame from the input, passes the load number 1 and the facet's
  // outward normal, and the ghost takes the prescribed components.
  const double mu = kE / (2.0 * (1.0 + kNu));
  const double x = 0.3, y = -0.4, t = 0.25;
  IntCellBase link;
  crds.setCartesianCrd(std::vector<double>{x, y, t});
  crds.eCrdFacet.resize(1);
  crds.eCrdFacet[0].i2ePtr = &link;
  sub->descData.icbcNo = 1;
  sub->descData.genLoadT = 1;
  sub->descData.polySolnFld = quadraticDisplacement(false, 1);
  ASSERT_TRUE(vertical.isNormalInSpacePart());
  const PhyFldC vel(pf_Vel, Val), strs(pf_StrsL, Val);
  PhyFieldVals v = facetPoint(3, 0);
  ASSERT_TRUE(physics->Compute_BoundaryValues(crds, {vel, strs}, v, basis,
                                              ValDValReq{true, false}, 0, prescribedBndryT,
                                              intSAssembly, vertical, 0));
  const vTensor<double>& V = v.cVal.getFieldValue(vel, 1);
  const vTensor<double>& S = v.cVal.getFieldValue(strs, 1);
  EXPECT_EQ(0.25, V(0));
  EXPECT_NEAR(-2.0 * t, V(1), 1e-14);
  EXPECT_NEAR(mu * (t + y), S(1, 0), 1e-14);
  // The load file's flags are symmetric: (0, 1) is prescribed with (1, 0).
  EXPECT_NEAR(mu * (t + y), S(0, 1), 1e-14);
  EXPECT_EQ(4.0, S(1, 1));
}

}  // namespace
