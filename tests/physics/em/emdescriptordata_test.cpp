// Initial, boundary, incident and source values of the electromagnetic physics: which source wins
// (slab instant, exact solution, incident wave, built-in problem), the formulas of the built-in
// problems written out here, the load ramp, the pulse of load -1 and its rate, and every stop.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "incident/physcatteringincident.h"
#include "numerics/ptcoords.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"
#include "../sl/slabinstantsupport.h"

using namespace qb;
using qbtest::descriptorOf;

namespace {

constexpr double kPi = 3.14159265358979323846;

vTensor<double> vec(double a, double b, double c) {
  vTensor<double> v;
  v.setOrderDimType(1, 3, tenFULL);
  v(0) = a;
  v(1) = b;
  v(2) = c;
  return v;
}

vTensor<int> flags(int a, int b, int c) {
  vTensor<int> v;
  v.setOrderDimType(1, 3, tenFULL);
  v[0] = a;
  v[1] = b;
  v[2] = c;
  return v;
}

std::vector<int> valuesOf(const vTensor<int>& v) {
  std::vector<int> out;
  for (int i = 0; i < v.numComponents(); ++i) out.push_back(v[i]);
  return out;
}

void expectNear(const std::vector<double>& expected, const vTensor<double>& got,
                const std::string& what) {
  // The size check comes first because the loop indexes expected by the tensor's component count.
  // ASSERT_EQ leaves just this helper, so after a size mismatch the calling test still goes on.
  ASSERT_EQ(static_cast<int>(expected.size()), got.numComponents()) << what;
  for (int i = 0; i < got.numComponents(); ++i)
    EXPECT_NEAR(expected[static_cast<std::size_t>(i)], got[i], 1e-14) << what << " " << i;
}

// A slab instant that hands out the values it is given and records what it was asked.
class EMSlabInstant : public qbtest::TestSlabInstant {
public:
  std::map<PhyFldC, vTensor<double>> initial;
  std::map<PhyFldC, vTensor<double>> bcValues;
  std::map<PhyFldC, vTensor<int>> bcFlags;
  std::vector<vTensor<double>> sources;
  // Independent of sources, so that a test can hand out tensors together with false and see that
  // the answer decides and not the list.
  bool sourceAnswer = false;
  // The -1 start values are no index, time or flag used in these tests, so a query that was never
  // made cannot pass for a correct one.
  int askedIndex = -1;
  std::vector<double> askedSpace;
  double askedTime = -1.0;
  std::vector<double> askedNormal;
  int askedFacetFlag = -1, askedElementFlag = -1;

  void getInitialConditionValues(int index, const std::vector<double>& space,
                                 std::map<PhyFldC, vTensor<double>>& values) override {
    askedIndex = index;
    askedSpace = space;
    values = initial;
  }
  // Facet and element flags are recorded apart because boundary() passes different ones, for
  // instance 3 for the facet and 99 for the element; an exchange of the two descriptors would
  // show. The bool reference and the integer argument are left alone.
  void getEssentialBCValues(int index, const GPDescriptor& facet, const GPDescriptor& element,
                            const std::vector<double>& space, double t,
                            std::map<PhyFldC, vTensor<int>>& f,
                            std::map<PhyFldC, vTensor<double>>& v, bool&, int,
                            const std::vector<double>& normal) override {
    askedIndex = index;
    askedSpace = space;
    askedTime = t;
    askedNormal = normal;
    askedFacetFlag = facet.getFlag();
    askedElementFlag = element.getFlag();
    f = bcFlags;
    v = bcValues;
  }
  bool getSourceValues(int index, const GPDescriptor&, const std::vector<double>& space, double t,
                       std::vector<vTensor<double>>& out) override {
    askedIndex = index;
    askedSpace = space;
    askedTime = t;
    out = sources;
    return sourceAnswer;
  }
};

// A two-dimensional spacetime run with an electromagnetic sub-configuration at index 1 (index 0
// is another physics' slot) and its physics; the current run while the fixture lives.
class EMSpecificValues : public ::testing::Test {
protected:
  // The reset comes before the registrations, so that they start from a fresh process state and
  // not from what an earlier test left. TearDown undoes the steps: the run goes, the old phyConf
  // comes back and the state is reset again.
  void SetUp() override {
    resetProcessState();
    installPhySubConfigs();
    registerIncidentWave();
    previous = phyConf;
    run = qbtest::makeRun(2);
    phyConf = run.get();
    run->subConf.emplace_back(nullptr);
    auto owned = std::make_unique<EMSubConfig>();
    sub = owned.get();
    sub->pConf = run.get();
    // Ownership passes to the list here. sub stays behind as a plain pointer and is valid until
    // the run is destroyed in TearDown.
    run->subConf.emplace_back(owned.release());
    physics.subConfigIndex = 1;
    // The expected ramp factors rest on this length: t = 0.5 gives s = 0.25 and 3/16 - 2/64 =
    // 0.15625, while t = 3 lies past the end and gives 1.
    run->rampTime = 2.0;
  }
  void TearDown() override {
    // The tests point slabInstant at a local object that is already gone when TearDown runs, so
    // the pointer is cleared before the run is destroyed.
    run->slabInstant = nullptr;
    run.reset();
    phyConf = previous;
    resetProcessState();
  }

  void at(double x, double y, double t) { crds.setCartesianCrd(std::vector<double>{x, y, t}); }

  // True means that the caller has to supply the values, false that the physics gave them. E and H
  // keep their content between calls, which the tests use to see what a call left alone.
  bool initial(int flag, int mode = 0) {
    return physics.computeSpecificICValues(descriptorOf(flag), crds, E, H, mode);
  }
  // mode is spoiled with -7 before the call, so that an expected 0 must have been written by it.
  // E, H, their flags and given are not reset here; clearOutputs does that where a test needs it.
  int boundary(int flag, int bcType, bool request = true, std::vector<double> normal = {0.0, 1.0}) {
    mode = -7;
    return physics.computeSpecificBCValues(descriptorOf(flag), descriptorOf(99), crds, E, EFlags, H,
                                           HFlags, mode, normal, bcType, request, given);
  }
  void clearOutputs() {
    E.clear();
    H.clear();
    EFlags.clear();
    HFlags.clear();
    // Neither 0 nor 1, the two answers that the tests expect from a call, so finding -5 afterwards
    // proves that given was not written.
    given = -5;
  }

  PhyConfig* previous = nullptr;
  std::unique_ptr<PhyConfig> run;
  EMSubConfig* sub = nullptr;
  EMPhysics physics;
  ptCoords crds;
  vTensor<double> E, H;
  vTensor<int> EFlags, HFlags;
  int mode = -7;
  int given = -5;
};

const std::string kUnlistedIC =
    "IC function for specific problems is not implemented. If emICApplicationMode != femFT_tot "
    "emICApplicationMode must change below. EValues, and HValues must be specified.\n";

}  // namespace

// ---- the ramp ----

TEST(EMLoadRamp, StartInsideAndBeyond) {
  EXPECT_EQ(0.0, EMPhysics::specificLoadRamp(0.0, 2.0));
  // s = 1/4: 3 s^2 - 2 s^3; s = 1/2: one half.
  EXPECT_NEAR(3.0 / 16.0 - 2.0 / 64.0, EMPhysics::specificLoadRamp(0.5, 2.0), 1e-15);
  EXPECT_NEAR(0.5, EMPhysics::specificLoadRamp(1.0, 2.0), 1e-15);
  EXPECT_EQ(1.0, EMPhysics::specificLoadRamp(2.0, 2.0));
  // The cap matters: the cubic itself at s = 3.75 would give 42.19 - 105.47, about -63.3.
  EXPECT_EQ(1.0, EMPhysics::specificLoadRamp(7.5, 2.0));
  // Smooth at both ends: the slope vanishes at 0 and at rampTime.
  const double h = 1e-6;
  // Near the start the ramp is about 3 (h / 2)^2, so the quotient is 0.75e-6 and stays below the
  // tolerance; a linear ramp would give 0.5.
  EXPECT_NEAR(0.0, EMPhysics::specificLoadRamp(h, 2.0) / h, 1e-5);
  EXPECT_NEAR(0.0, (1.0 - EMPhysics::specificLoadRamp(2.0 - h, 2.0)) / h, 1e-5);
  // A ramp without length is on from its start and off before it (no division by zero).
  EXPECT_EQ(1.0, EMPhysics::specificLoadRamp(0.0, 0.0));
  EXPECT_EQ(0.0, EMPhysics::specificLoadRamp(-0.1, 0.0));
}

// ---- initial values ----

TEST_F(EMSpecificValues, InitialValuesSourcePrecedence) {
  // All sources are switched on together and then taken away one after another from the highest
  // rank down, so each step shows the winner among those that remain.
  sub->descData.icbcNo = 16;
  sub->b_SChasExactSolution = true;
  sub->incidentWave.reset(new IncidentWaveC());
  EMSlabInstant instant;
  instant.initial[PhyFldC(pf_EMEt, Val)] = vec(1, 2, 3);
  instant.initial[PhyFldC(pf_EMHt, Val)] = vec(4, 5, 6);
  instant.initial[PhyFldC(pf_EME, Val)] = vec(9, 9, 9);
  run->slabInstant = &instant;
  at(0.4, 0.2, 0.3);

  // The instant first: total E and H copied, false (values given).
  EXPECT_FALSE(initial(1));
  expectNear({1, 2, 3}, E, "E from the instant");
  expectNear({4, 5, 6}, H, "H from the instant");
  EXPECT_EQ(1, instant.askedIndex);
  EXPECT_EQ((std::vector<double>{0.4, 0.2}), instant.askedSpace);
  // Only H: E keeps what the caller had.
  instant.initial.erase(PhyFldC(pf_EMEt, Val));
  // The instant now holds H and the entry under pf_EME, which is not read for E, so the old
  // content of E must survive although the call returns false.
  E = vec(-1, -1, -1);
  EXPECT_FALSE(initial(1));
  expectNear({-1, -1, -1}, E, "E kept");
  // Neither: the caller keeps its own.
  instant.initial.erase(PhyFldC(pf_EMHt, Val));
  EXPECT_TRUE(initial(1));

  // Then the exact solution: mode 11 leaves the values to the caller, untouched.
  run->slabInstant = nullptr;
  E = vec(7, 7, 7);
  EXPECT_TRUE(initial(1, 11));
  expectNear({7, 7, 7}, E, "E untouched with mode 11");
  // Other modes ask the physics' exact fields; problem 16 has none to give.
  QB_EXPECT_FATAL(initial(1, 0), "the exact solution gives no initial value of field 0\n");

  // Then the incident wave: zero values, left to the caller.
  sub->b_SChasExactSolution = false;
  EXPECT_TRUE(initial(1));
  expectNear({0, 0, 0}, E, "E with an incident wave");
  expectNear({0, 0, 0}, H, "H with an incident wave");

  // Then the problem's formula.
  sub->incidentWave.reset();
  EXPECT_FALSE(initial(1));
  expectNear({0, 0, 1.0 - 0.5 * 0.4 * 0.4}, H, "H of problem 16");
}

// Each row gives the problem, the region flag, the point, the expected return value and H; E is
// zero in all of them. With x = 0.85 and y = -0.1 problem 12 has X = 0.25, Y = -0.1 and g = 8.87,
// hence H = (0.887, 2.218, 0).
TEST_F(EMSpecificValues, InitialValuesOfEachProblem) {
  struct Case {
    int icbcNo, flag;
    double x, y;
    bool callerKeeps;
    std::vector<double> H;
  };
  const double x = 0.85, y = -0.1;
  // Problem 12: a rotational Gaussian centred at (0.6, 0):
  // H = (-Y, X) exp(-(X^2 + Y^2) / 0.045) / 0.0225.
  const double X = x - 0.6, Y = y, g = std::exp(-(X * X + Y * Y) / 0.045) / 0.0225;
  // Both cosines equal cos(0.8 pi) = -0.809 here, so the product 0.6545 is far from zero and tells
  // the formula from a cleared H.
  const double mode10 = std::cos(8.0 * kPi * y) * std::cos(8.0 * kPi * x);
  const Case cases[] = {
      {10, 1, x, y, false, {0, 0, mode10}},
      {10, 2, x, y, true, {0, 0, 0}},
      {10, 3, x, y, true, {0, 0, 0}},
      {12, 7, x, y, false, {-Y * g, X * g, 0}},
      {13, 1, x, y, true, {0, 0, 0}},
      {14, 1, x, y, true, {0, 0, 0}},
      {15, 1, x, y, false, {0, 0, 0}},
      {16, 1, x, y, false, {0, 0, 1.0 - 0.5 * x * x}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (int n = 50; n <= 59; ++n) all.push_back({n, 1, x, y, true, {0, 0, 0}});
  for (const Case& c : all) {
    SCOPED_TRACE("icbcNo " + std::to_string(c.icbcNo) + " flag " + std::to_string(c.flag));
    sub->descData.icbcNo = c.icbcNo;
    at(c.x, c.y, 0.0);
    // The fives prove that zeros are written, also in the rows where the function returns true and
    // leaves the values to the caller.
    E = vec(5, 5, 5);
    H = vec(5, 5, 5);
    EXPECT_EQ(c.callerKeeps, initial(c.flag));
    expectNear({0, 0, 0}, E, "E");
    expectNear(c.H, H, "H");
  }
  // Problem 12 is not trivially zero at this point.
  EXPECT_GT(std::fabs(X * g), 1.0);

  sub->descData.icbcNo = 10;
  QB_EXPECT_FATAL(initial(4), kUnlistedIC);
  // 11, 17, 49 and 60 are the neighbours of the accepted numbers 12 to 16 and 50 to 59, so a range
  // that is one too wide on either side fails here.
  for (int unlisted : {0, 1, 11, 17, 49, 60}) {
    sub->descData.icbcNo = unlisted;
    EXPECT_EQ(kUnlistedIC, qbtest::stopMessageOf([&] { initial(1); })) << unlisted;
  }
  sub->descData.icbcNo = 17;
  QB_EXPECT_FATAL(initial(1), kUnlistedIC);
}

// ---- boundary values ----

TEST_F(EMSpecificValues, BoundaryValuesSourcePrecedence) {
  // As with the initial values, the slab instant, the exact solution and the incident wave
  // compete, with problem 16 underneath. The flag patterns 1 0 1 for E and 0 1 0 for H differ, so
  // that an exchange of the two fields shows.
  sub->descData.icbcNo = 16;
  sub->b_SChasExactSolution = true;
  sub->incidentWave.reset(new IncidentWaveC());
  sub->incidentWave->wmode = 1;
  EMSlabInstant instant;
  instant.bcValues[PhyFldC(pf_EMEt, Val)] = vec(1, 2, 3);
  instant.bcFlags[PhyFldC(pf_EMEt, Val)] = flags(1, 0, 1);
  instant.bcValues[PhyFldC(pf_EMHt, Val)] = vec(4, 5, 6);
  instant.bcFlags[PhyFldC(pf_EMHt, Val)] = flags(0, 1, 0);
  run->slabInstant = &instant;
  at(0.25, 0.75, 1.5);

  clearOutputs();
  EXPECT_EQ(0, boundary(3, 16, true, {0.6, 0.8}));
  EXPECT_EQ(0, mode);
  expectNear({1, 2, 3}, E, "E from the instant");
  expectNear({4, 5, 6}, H, "H from the instant");
  EXPECT_EQ((std::vector<int>{1, 0, 1}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{0, 1, 0}), valuesOf(HFlags));
  EXPECT_EQ(1, instant.askedIndex);
  EXPECT_EQ((std::vector<double>{0.25, 0.75}), instant.askedSpace);
  EXPECT_EQ(1.5, instant.askedTime);
  EXPECT_EQ((std::vector<double>{0.6, 0.8}), instant.askedNormal);
  EXPECT_EQ(3, instant.askedFacetFlag);
  EXPECT_EQ(99, instant.askedElementFlag);
  // A field the instant does not prescribe is free.
  instant.bcValues.erase(PhyFldC(pf_EMHt, Val));
  instant.bcFlags.erase(PhyFldC(pf_EMHt, Val));
  clearOutputs();
  // The outputs were emptied before, so the physics itself must shape H and its flags and fill
  // them with zeros when the instant has no entry for the field.
  boundary(3, 16);
  expectNear({0, 0, 0}, H, "H not given");
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HFlags));

  // The exact solution: load 11 by boundary flag.
  run->slabInstant = nullptr;
  clearOutputs();
  EXPECT_EQ(0, boundary(4, 11));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HFlags));
  EXPECT_EQ(1.0, E(2));
  clearOutputs();
  boundary(5, 11);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HFlags));
  clearOutputs();
  // Flag 7 turns load 11 from prescribed E, as on flags 4 and 5, to prescribed H. given becomes 0
  // when the request is on and is not touched when it is off.
  boundary(7, 11, true);
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(HFlags));
  EXPECT_EQ(0, given);
  clearOutputs();
  boundary(7, 11, false);
  EXPECT_EQ(-5, given);
  // Other loads take the exact boundary fields, which only the polynomial fields give.
  QB_EXPECT_FATAL(boundary(7, 16),
                  "Update the function to set EFlags, HFlags, and  em_bct for other icbc's\n");

  // The incident wave: a facet across x prescribes everything, others by the polarisation.
  sub->b_SChasExactSolution = false;
  clearOutputs();
  // The x component of the normal decides: -0.95 counts as across x, whereas the 0.9 of the next
  // call does not and lets wmode choose, 1 prescribing E and 2 prescribing H.
  boundary(3, 16, true, {-0.95, 0.1});
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(HFlags));
  EXPECT_EQ(1, given);
  clearOutputs();
  boundary(3, 16, false, {0.9, 0.1});
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HFlags));
  EXPECT_EQ(-5, given);
  sub->incidentWave->wmode = 2;
  clearOutputs();
  H = vec(3, 3, 3);
  boundary(3, 16);
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(HFlags));
  expectNear({0, 0, 0}, H, "H of an H-polarised wave");
  sub->incidentWave->wmode = 0;
  QB_EXPECT_FATAL(boundary(3, 16), "Invalid wmode\n");

  // Load 10 prescribes everything whatever the problem.
  sub->incidentWave.reset();
  // Problem 77 is not implemented, which does not disturb load 10; load 16 with the same problem
  // stops.
  sub->descData.icbcNo = 77;
  clearOutputs();
  boundary(3, 10);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(HFlags));
  EXPECT_EQ(1, given);
  QB_EXPECT_FATAL(boundary(3, 16), "BC function for specific problems is not implemented\n");
}

TEST_F(EMSpecificValues, BoundaryValuesOfEachProblem) {
  struct Case {
    const char* name;
    int icbcNo, bcType, flag;
    // Flags present before the call. The row for problem 13 on flag 4 starts with 1 1 1 and
    // expects 1 0 1: that case clears the middle flag and keeps the others.
    std::vector<int> EFlagsIn;  // empty: unset
    std::vector<double> E, H;
    std::vector<int> EFlags, HFlags;
    int given;  // with the request flag
  };
  // Ramp time 2 at t = 0.5: s = 1/4.
  const double x = 0.3, y = 0.7, t = 0.5, r = 3.0 / 16.0 - 2.0 / 64.0;
  // D is a signed coordinate: y on flag 15, -y on 13, x on 14 and -x on 12. With y = 0.7 flag 15
  // gives (2.7 / 4 + 1) * 0.15625 = 0.2617 and flag 13 gives 1.325 * 0.15625 = 0.2070.
  auto level = [&](double D) { return ((D + 2.0) / 4.0 + 1.0) * r; };
  const std::vector<int> none{0, 0, 0}, all{1, 1, 1};
  // For problems 50 to 59 the load number selects the case and need not equal the problem number:
  // one row combines problem 59 with load 55. Loads 51 and 56 carry the ramp factor twice, so
  // 0.15625 squared = 0.0244 multiplies the cosine. Problems 13 and 14 differ in sign, giving
  // 0.140625 and -0.140625 at x = 0.3.
  const Case cases[] = {
      {"12 on flag 2", 12, 12, 2, {}, {0, 0, 0}, {0, 0, 0}, all, none, 1},
      {"12 on flag 3", 12, 12, 3, {}, {0, 0, 0}, {0, 0, 0}, all, all, 1},
      {"12 on another flag", 12, 12, 8, {}, {0, 0, 0}, {0, 0, 0}, none, none, -5},
      {"13 on flag 4 clears", 13, 13, 4, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 1}, none, -5},
      {"13 elsewhere", 13, 13, 1, {}, {0, 0, 0}, {0, 0, -(2 * x - 1.5) * r}, none, {0, 0, 1}, -5},
      {"14 elsewhere", 14, 14, 1, {}, {0, 0, 0}, {0, 0, (2 * x - 1.5) * r}, none, {0, 0, 1}, -5},
      {"15 off the source side", 15, 15, 1, {}, {0, 0, 0}, {0, 0, 0}, all, none, -5},
      {"16 on flag 3", 16, 16, 3, {}, {0, 0, 0}, {0, 0, 0.5 / (t + 1)}, none, all, -5},
      {"16 elsewhere", 16, 16, 2, {}, {0, 0, 0}, {0, 0, 0}, all, none, -5},
      {"50: a flag ending in 5", 50, 50, 15, {}, {0, 0, 0}, {0, 0, 0}, none, {0, 0, 1}, -5},
      {"55: a flag ending in 5", 55, 55, 25, {}, {0, 0, 0}, {0, 0, 0}, none, {0, 0, 1}, -5},
      {"50: a flag ending in 3", 50, 50, 13, {}, {0, r, 0}, {0, 0, 0}, {0, 1, 0}, none, -5},
      {"55: a flag ending in 3", 59, 55, 33, {}, {0, r, 0}, {0, 0, 0}, {0, 1, 0}, none, -5},
      {"50: another flag", 50, 50, 12, {}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, none, -5},
      {"51 on 13: y", 50, 51, 13, {}, {0, 0, 0}, {0, 0, std::cos(kPi * y / 4) * r * r}, none,
       {0, 0, 1}, -5},
      {"56 on 15: y", 50, 56, 15, {}, {0, 0, 0}, {0, 0, std::cos(kPi * y / 4) * r * r}, none,
       {0, 0, 1}, -5},
      {"51 on 14: x", 50, 51, 14, {}, {0, 0, 0}, {0, 0, std::cos(kPi * x / 4) * r * r}, none,
       {0, 0, 1}, -5},
      {"52 on 15", 50, 52, 15, {}, {0, 0, 0}, {0, 0, level(y)}, none, {0, 0, 1}, -5},
      {"52 on 13", 50, 52, 13, {}, {0, 0, 0}, {0, 0, level(-y)}, none, {0, 0, 1}, -5},
      {"57 on 14", 50, 57, 14, {}, {0, 0, 0}, {0, 0, level(x)}, none, {0, 0, 1}, -5},
      {"57 on 12", 50, 57, 12, {}, {0, 0, 0}, {0, 0, level(-x)}, none, {0, 0, 1}, -5},
      {"53 on 15", 50, 53, 15, {}, {0, level(y), 0}, {0, 0, 0}, {0, 1, 0}, none, -5},
      {"58 on 12", 50, 58, 12, {}, {0, level(-x), 0}, {0, 0, 0}, {0, 1, 0}, none, -5},
      {"54: nothing", 50, 54, 15, {}, {0, 0, 0}, {0, 0, 0}, none, none, -5},
      {"59: nothing", 50, 59, 15, {}, {0, 0, 0}, {0, 0, 0}, none, none, -5},
  };
  at(x, y, t);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub->descData.icbcNo = c.icbcNo;
    clearOutputs();
    if (!c.EFlagsIn.empty()) EFlags = flags(c.EFlagsIn[0], c.EFlagsIn[1], c.EFlagsIn[2]);
    H = vec(8, 8, 8);
    EXPECT_EQ(0, boundary(c.flag, c.bcType, true));
    EXPECT_EQ(0, mode);
    expectNear(c.E, E, "E");
    expectNear(c.H, H, "H");
    EXPECT_EQ(c.EFlags, valuesOf(EFlags));
    EXPECT_EQ(c.HFlags, valuesOf(HFlags));
    EXPECT_EQ(c.given, given);
  }

  // Beyond the ramp the loads are at full level.
  sub->descData.icbcNo = 50;
  // t = 3 exceeds the ramp length 2, so E(1) is the full factor 1 and not the value of the cubic
  // at s = 1.5, which is 0.
  at(x, y, 3.0);
  boundary(13, 50);
  EXPECT_EQ(1.0, E(1));

  // The coordinate D of the loads 52, 53, 57, 58 exists on the flags 12 to 15 only.
  sub->descData.icbcNo = 50;
  // 5 ends in the digit that loads 50 and 55 look for, yet it is not 15: here the whole flag
  // counts. 16 lies directly above the range.
  for (int flag : {2, 5, 16}) {
    const std::string message = "boundary load 53 has no coordinate on boundary flag " +
                                std::to_string(flag) + " (it is defined on the flags 12 to 15)\n";
    EXPECT_EQ(message, qbtest::stopMessageOf([&] { boundary(flag, 53); })) << flag;
  }
  QB_EXPECT_FATAL(boundary(5, 57),
                  "boundary load 57 has no coordinate on boundary flag 5 (it is defined on the "
                  "flags 12 to 15)\n");
}

// The Gaussian of problem 15 on the source side, with the parameters read at every call.
TEST_F(EMSpecificValues, TravellingGaussianOfProblem15) {
  sub->descData.icbcNo = 15;
  // Evaluates on flag 4, the source side, and checks at each call that E is prescribed and H is
  // free. The caller may change loadParameters between two calls, and the next one must follow.
  auto Ey = [&](double x, double t) {
    at(x, 0.3, t);
    clearOutputs();
    boundary(4, 15);
    EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EFlags));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HFlags));
    return E(1);
  };
  run->loadParameters = {0.2, 0.0, 1.5};
  const double p0 = 0.2, p2 = 1.5, x = 0.45, t = 0.1;
  // G = (0.45 - 0.15) / 0.2 = 1.5, so the expected field is -2.3937 * exp(-1.125) = -0.777.
  const double G = (x - t * p2) / p0;
  const double closed = -1.2 / (p0 * std::sqrt(2 * kPi)) * std::exp(-G * G / 2);
  EXPECT_NEAR(closed, Ey(x, t), 1e-13);
  // It travels with speed p2 in +x.
  EXPECT_NEAR(Ey(x, t), Ey(x + p2 * 0.3, t + 0.3), 1e-13);
  // A new width and speed take effect at the next call.
  run->loadParameters = {0.4, 0.0, -1.0};
  const double G2 = (x + t) / 0.4;
  EXPECT_NEAR(-1.2 / (0.4 * std::sqrt(2 * kPi)) * std::exp(-G2 * G2 / 2), Ey(x, t), 1e-13);
  run->loadParameters = {0.0, 0.0, 1.0};
  QB_EXPECT_FATAL(Ey(x, t),
                  "boundary problem 15 needs a nonzero width (first problem parameter)\n");
}

// ---- incident field ----

TEST_F(EMSpecificValues, IncidentPulseOfLoadMinusOne) {
  FlagDataEntry record;
  const double omega = 3.0;
  record.getValueRef(0) = omega;
  vTensor<double> Ei, EiDT;
  // The return value is the field, and the caller reads the rate from EiDT(1) after the call. The
  // halves in components 0 and 2 must stay, because the pulse fills just the middle component.
  auto pulse = [&](double t) {
    at(0.1, 0.2, t);
    Ei = vec(0.5, 0.0, 0.5);
    EiDT = vec(0.5, 0.0, 0.5);
    physics.computeSpecificIncidentField(crds, 1, &record, -1, Ei, EiDT);
    EXPECT_EQ(0.5, Ei(0));
    EXPECT_EQ(0.5, EiDT(2));
    return Ei(1);
  };
  EXPECT_EQ(0.0, pulse(0.0));
  EXPECT_EQ(0.0, EiDT(1));
  const double t = 0.7;
  EXPECT_NEAR(std::pow(std::sin(omega * t / 2), 6), pulse(t), 1e-15);
  // Saved now because the difference quotient below calls pulse again and overwrites EiDT. At t =
  // 0.7 the field is sin(1.05)^6 = 0.426 and the rate about 2.2.
  const double rate = EiDT(1);
  const double h = 1e-5;
  EXPECT_NEAR((pulse(t + h) - pulse(t - h)) / (2 * h), rate, 1e-8);
  EXPECT_GT(std::fabs(rate), 0.1);

  // Another region keeps what the caller prepared; no frequency gives no pulse.
  at(0.1, 0.2, t);
  Ei = vec(1, 2, 3);
  EiDT = vec(4, 5, 6);
  physics.computeSpecificIncidentField(crds, 2, &record, -1, Ei, EiDT);
  expectNear({1, 2, 3}, Ei, "Ei of another region");
  expectNear({4, 5, 6}, EiDT, "EiDT of another region");
  // Ei still holds 2 and EiDT 5 in the middle component, so the zeros show that a null record
  // clears the pulse instead of skipping the point.
  physics.computeSpecificIncidentField(crds, 1, nullptr, -1, Ei, EiDT);
  EXPECT_EQ(0.0, Ei(1));
  EXPECT_EQ(0.0, EiDT(1));
  QB_EXPECT_FATAL(physics.computeSpecificIncidentField(crds, 1, &record, 3, Ei, EiDT),
                  "Given load number is not implemented yet\n");
}

// ---- source currents ----

TEST_F(EMSpecificValues, ReferenceSources) {
  vTensor<double> JE, JH;
  at(0.6, 0.1, 0.9);
  EMSlabInstant instant;
  run->slabInstant = &instant;
  sub->b_SChasExactSolution = true;
  instant.sources = {vec(1, 2, 3), vec(4, 5, 6)};
  instant.sourceAnswer = true;
  EXPECT_TRUE(physics.getReferenceSourceValues(descriptorOf(1), crds, JE, JH));
  expectNear({1, 2, 3}, JE, "J_E");
  expectNear({4, 5, 6}, JH, "J_H");
  EXPECT_EQ(1, instant.askedIndex);
  EXPECT_EQ(0.9, instant.askedTime);
  EXPECT_EQ((std::vector<double>{0.6, 0.1}), instant.askedSpace);
  // One tensor is enough; none, or a failed call, is no source.
  instant.sources = {vec(7, 8, 9)};
  JH = vec(0, 0, 0);
  EXPECT_TRUE(physics.getReferenceSourceValues(descriptorOf(1), crds, JE, JH));
  expectNear({7, 8, 9}, JE, "J_E alone");
  expectNear({0, 0, 0}, JH, "J_H untouched");
  instant.sources.clear();
  EXPECT_FALSE(physics.getReferenceSourceValues(descriptorOf(1), crds, JE, JH));
  instant.sources = {vec(1, 1, 1)};
  instant.sourceAnswer = false;
  EXPECT_FALSE(physics.getReferenceSourceValues(descriptorOf(1), crds, JE, JH));

  run->slabInstant = nullptr;
  sub->phyExactRefSlnsMode = 1;
  EXPECT_FALSE(physics.getReferenceSourceValues(descriptorOf(1), crds, JE, JH));
  sub->phyExactRefSlnsMode = 0;
  // Only the polynomial fields (problem 1) carry source currents.
  EXPECT_FALSE(physics.getReferenceSourceValues(descriptorOf(1), crds, JE, JH));
  sub->b_SChasExactSolution = false;
  EXPECT_FALSE(physics.getReferenceSourceValues(descriptorOf(1), crds, JE, JH));
}

// Warm points (outputs shaped, the point's scratch sized) allocate nothing.
TEST_F(EMSpecificValues, WarmPointsAllocateNothing) {
  sub->descData.icbcNo = 50;
  FlagDataEntry record;
  record.getValueRef(0) = 2.0;
  vTensor<double> Ei, EiDT;
  // Descriptors, the normal and the coordinate vector are made before the watch starts, since
  // their own allocations would otherwise be counted together with those of the physics.
  const GPDescriptor d1 = descriptorOf(1), d13 = descriptorOf(13), d15 = descriptorOf(15),
                     d99 = descriptorOf(99);
  const std::vector<double> normal{0.0, 1.0};
  std::vector<double> point{0.3, 0.4, 0.0};
  auto all = [&](double t) {
    point[2] = t;
    crds.setCartesianCrd(point);
    physics.computeSpecificICValues(d1, crds, E, H, 0);
    physics.computeSpecificBCValues(d13, d99, crds, E, EFlags, H, HFlags, mode, normal, 57, true,
                                    given);
    physics.computeSpecificBCValues(d15, d99, crds, E, EFlags, H, HFlags, mode, normal, 51, true,
                                    given);
    physics.computeSpecificIncidentField(crds, 1, &record, -1, Ei, EiDT);
  };
  // Two calls warm up the outputs and the scratch. Load 57 on flag 13 and load 51 on flag 15 take
  // turns on the same outputs, so the third, counted call covers both.
  all(0.1);
  all(0.2);
  const qbtest::AllocationWatch watch;
  all(0.3);
  EXPECT_EQ(0u, watch.count());
}

// The slab instant's initial, boundary and source values at point after point: each point's own,
// and once the scratch has its entries nothing is allocated.
TEST_F(EMSpecificValues, WarmSlabInstantPointsAllocateNothing) {
  qbtest::InPlaceSlabInstant instant;
  const PhyFldC e(pf_EMEt, Val), h(pf_EMHt, Val);
  instant.initial[e] = vec(1, 2, 3);
  instant.initial[h] = vec(4, 5, 6);
  instant.boundary[e] = vec(-1, 0.5, 2);
  instant.boundary[h] = vec(3, -4, 0.25);
  instant.flags[e] = flags(1, 0, 1);
  instant.flags[h] = flags(0, 1, 0);
  instant.sources = {vec(0.5, 1, 1.5), vec(2, 2.5, 3)};
  run->slabInstant = &instant;
  vTensor<double> JE, JH;
  // Descriptors, normal and coordinates made once, so that the test itself allocates nothing.
  const GPDescriptor d1 = descriptorOf(1), d3 = descriptorOf(3), d99 = descriptorOf(99);
  const std::vector<double> normal{0.0, 1.0};
  std::vector<double> crd{0.0, 0.4, 0.2};
  auto point = [&](double x) {
    crd[0] = x;
    crds.setCartesianCrd(crd);
    EXPECT_FALSE(physics.computeSpecificICValues(d1, crds, E, H, 0));
    EXPECT_EQ(0, physics.computeSpecificBCValues(d3, d99, crds, E, EFlags, H, HFlags, mode,
                                                 normal, 16, true, given));
    EXPECT_TRUE(physics.getReferenceSourceValues(d1, crds, JE, JH));
  };
  point(0.1);
  point(0.2);
  const qbtest::AllocationWatch watch;
  // x changes from point to point, so a value remembered from an earlier point would show in the
  // comparisons after the loop.
  for (int k = 0; k < 10; ++k) point(0.3 + 0.05 * k);
  EXPECT_EQ(0u, watch.count());
  // The last point is x = 0.3 + 0.05 * 9 = 0.75 and the instant scales its stored values by 1 + x,
  // so the factor is 1.75 and E on the boundary is (-1.75, 0.875, 3.5).
  const double s = 1.0 + 0.75;
  expectNear({-1 * s, 0.5 * s, 2 * s}, E, "E on the boundary");
  expectNear({3 * s, -4 * s, 0.25 * s}, H, "H on the boundary");
  EXPECT_EQ((std::vector<int>{1, 0, 1}), valuesOf(EFlags));
  EXPECT_EQ((std::vector<int>{0, 1, 0}), valuesOf(HFlags));
  expectNear({0.5 * s, 1 * s, 1.5 * s}, JE, "J_E");
  expectNear({2 * s, 2.5 * s, 3 * s}, JH, "J_H");
  // The boundary call of the last point wrote over E and H, so the initial values are asked for
  // again before they are compared.
  initial(1);
  expectNear({1 * s, 2 * s, 3 * s}, E, "initial E");
  expectNear({4 * s, 5 * s, 6 * s}, H, "initial H");
}

// A physics whose sub-configuration is not electromagnetic stops rather than reading it wrongly.
TEST_F(EMSpecificValues, NeedsAnElectromagneticSubConfiguration) {
  run->subConf[0].reset(new qbtest::TestSubConfig());
  physics.subConfigIndex = 0;
  at(0.1, 0.1, 0.1);
  QB_EXPECT_FATAL(initial(1),
                  "the electromagnetic physics needs an electromagnetic sub-configuration\n");
}
