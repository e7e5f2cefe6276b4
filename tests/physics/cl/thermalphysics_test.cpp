// The heat-conduction physics on a hand-made run: its material parameters by material number
// through the physics' material query, its wave speed, its field lists and its refusals.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/clphysics.h"
#include "physics/cl/clsubconfig.h"
#include "physics/cl/thermalauxfunctions.h"
#include "physics/element/phyfieldvals.h"
#include "numerics/ptcoords.h"
#include "numerics/physecondaryclasses.h"
#include "support/testsupport.h"
#include "cltestsupport.h"

using namespace qb;

namespace {

// Exercises the thermal physics on a hand-made run without elements: material parameters, field
// lists, exact solutions, boundary, initial and source values, and the fluxes with their rows. A
// test selects its data by one number in the sub-configuration, or by flag-data entries once that
// set is active, and writes the evaluation point straight into crds or passes it as an argument.
// Several tests begin with incomplete data, check the stop it causes and add what is missing until
// the call succeeds. The dimension is shared through gSpaceDim, which the registered lookup reads,
// so it is assigned before the physics is called.
int gSpaceDim = 2;
// Reads gSpaceDim when called, so loops over the dimension need no new registration. The time
// index is not set here; tests that evaluate at a point of space and time set the indices of
// run.coordMng themselves.
CoordinateFacts factsOfTest() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.numParts = 2;
  facts.spaceDim = gSpaceDim;
  return facts;
}

// A run with one thermal sub-configuration whose descriptor data (flag data off) gives every
// descriptor the material number.
class ThermalRun : public ::testing::Test {
protected:
  // Installs the sub-configuration types before one is created, and fills the sub-configuration
  // before the physics is made. The option 2 in physics_options is the same type number that is
  // passed to makeCLPhysicsOfType.
  void SetUp() override {
    installPhySubConfigs();
    auto sub = std::make_unique<CLSubConfig>();
    sub->pConf = &run;
    sub->physics_options.resize(1);
    sub->physics_options(0) = 2;
    // Gives up ownership in favour of run.subConf; the tests reach the object through
    // run.subConf[0] from here on.
    run.subConf.emplace_back(sub.release());
    setCoordinateFactsLookup(&factsOfTest);
    physics = std::unique_ptr<ThermalPhysics>(
        dynamic_cast<ThermalPhysics*>(makeCLPhysicsOfType(2).release()));
    // The cast yields null if type 2 is not the thermal physics. A fatal failure in SetUp keeps
    // the test body from running on that null pointer.
    ASSERT_NE(physics, nullptr);
  }
  // Both the lookup and the dimension are globals, so they are put back for the next test in the
  // process.
  void TearDown() override {
    setCoordinateFactsLookup(nullptr);
    gSpaceDim = 2;
  }
  // While the flag-data set is off this number selects the material, the initial values and the
  // heat source alike.
  void setMaterial(int number) { run.subConf[0]->descData.icbcNo = number; }
  // The list is replaced as a whole, so the descriptor carries exactly one flag.
  GPDescriptor descriptorWithFlag(int flag) {
    GPDescriptor d;
    d.flags = {flag};
    return d;
  }

  // Declared before physics, and so destroyed after it.
  PhyConfig run;
  std::unique_ptr<ThermalPhysics> physics;
  ptCoords crds;
};

}  // namespace

TEST_F(ThermalRun, MaterialParametersAndWaveSpeedByMaterialNumber) {
  struct Row {
    int number, flag;
    double C, tau, k;
  };
  // Material 60 depends on the descriptor's flag: C and k are both 0.1 on flag 1, both 10 on flag
  // 2 and both 1 on flag 4. The other rows are tested on a single flag.
  const Row rows[] = {{1, 1, 2.0, 0.1, 0.8}, {9, 1, 1.0, 1.0, 1.0}, {52, 3, 1.0, 1.0, 1.0},
                      {60, 1, 0.1, 1.0, 0.1}, {60, 2, 10.0, 1.0, 10.0}, {60, 4, 1.0, 1.0, 1.0}};
  for (int dim : {1, 2, 3}) {
    gSpaceDim = dim;
    for (const Row& r : rows) {
      SCOPED_TRACE("material " + std::to_string(r.number) + " flag " + std::to_string(r.flag) +
                   " dimension " + std::to_string(dim));
      setMaterial(r.number);
      const GPDescriptor desc = descriptorWithFlag(r.flag);
      EXPECT_DOUBLE_EQ(physics->getHeatCapacity(desc, crds), r.C);
      EXPECT_DOUBLE_EQ(physics->getRelaxationTime(desc, crds), r.tau);
      vTensor<double> K, Kinv, k;
      physics->getConductivity(desc, crds, K);
      physics->getInverseConductivity(desc, crds, Kinv);
      // The tensors are stored in full, dim * dim components, even though these materials are
      // isotropic and the off-diagonal entries are 0.
      ASSERT_EQ(K.numComponents(), dim * dim);
      ASSERT_EQ(Kinv.numComponents(), dim * dim);
      for (int i = 0; i < dim; ++i)
        for (int j = 0; j < dim; ++j) {
          EXPECT_DOUBLE_EQ(K(i, j), i == j ? r.k : 0.0);
          EXPECT_DOUBLE_EQ(Kinv(i, j), i == j ? 1.0 / r.k : 0.0);
        }
      // Property index 4 is the scalar conductivity. It is returned as a tensor whose component 0
      // holds k.
      ASSERT_TRUE(physics->getMatDBScalarPhysics(desc, crds, 0, 4, k, 0, 0));
      EXPECT_DOUBLE_EQ(k[0], r.k);
      // Material 1 gives sqrt(0.8 / (0.1 * 2)) = 2. Material 60 gives 1 on all three flags,
      // because C and k change together and tau stays 1.
      EXPECT_DOUBLE_EQ(physics->getWaveSpeed(desc, crds, 0),
                       std::sqrt(r.k / (r.tau * r.C)));
    }
  }
}

TEST_F(ThermalRun, UncomputableAndWrongRequestsStop) {
  setMaterial(3);  // below 50 and without a table row: no capacity, no relaxation time
  const GPDescriptor desc = descriptorWithFlag(1);
  vTensor<double> t;
  // Index 7 is outside the property range, yet with this material it stops with the same message
  // as the valid indices. The range message is tested below with a material that has values.
  for (int index : {0, 1, 4, 7})
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { physics->getMatDBScalarPhysics(desc, crds, 0, index, t, 0, 0); }),
              "material property cannot be computed\n");
  // The conductivity tensors need the scalar conductivity from elsewhere; there is none here.
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { physics->getMatDBScalarPhysics(desc, crds, 0, 2, t, 0, 0); }),
            "material property cannot be computed\n");
  // Material 9 has C = tau = k = 1, so a stop can now only come from the index. The indices 0 to 4
  // are the valid ones, and -1 and 5 lie just outside on either side.
  setMaterial(9);
  for (int index : {-1, 5})
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { physics->getMatDBScalarPhysics(desc, crds, 0, index, t, 0, 0); }),
              "Wrong Material Parameter Request \n");
}

TEST_F(ThermalRun, FieldListsAndRefusals) {
  // The entry for velocity shows that getFieldList replaces the caller's list: it must be gone
  // afterwards, with T and q in its place and their number returned.
  std::vector<PhyFldC> fields = {PhyFldC(pf_Vel, Val)};
  EXPECT_EQ(physics->getFieldList(fields), 2);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields[0].matches(pf_T, Val));
  EXPECT_TRUE(fields[1].matches(pf_q, Val));

  // callGetFieldList, in contrast, appends. The velocity key has to stay in front, followed by T
  // and q as values, then their time derivatives, then their space derivatives.
  std::vector<PhyFldC> appended = {PhyFldC(pf_Vel, Val)};
  physics->callGetFieldList(appended);
  const std::vector<PhyFldC> expected = {PhyFldC(pf_Vel, Val), PhyFldC(pf_T, Val),
                                         PhyFldC(pf_q, Val),   PhyFldC(pf_T, DT),
                                         PhyFldC(pf_q, DT),    PhyFldC(pf_T, DX),
                                         PhyFldC(pf_q, DX)};
  // The sizes are checked with a fatal assertion because the loop below indexes both lists up to
  // the expected size.
  ASSERT_EQ(appended.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(appended[i].matches(expected[i].phyF, expected[i].cT)) << i;

  PhyFieldVals fldVals;
  CellBasisValues basis;
  FacetCrdFlags flags;
  bool both = false;
  std::vector<PhyFldC> a, b;
  // The star values are refused outright, so default arguments are enough and none of them has to
  // describe a real facet.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->Compute_RiemannStarValues(crds, fldVals, basis, 0, 0, intSAssembly, flags,
                                                 ValDValReq{}, both, a, b);
            }),
            "this function is NOT YET DEBUGGED\n");
}

namespace {

VECTOR planePoint(double x, double y) {
  VECTOR p(2);
  p(0) = x;
  p(1) = y;
  return p;
}

}  // namespace

TEST_F(ThermalRun, LocalFrameOfThePolynomialSolution) {
  PhySubConfig& sub = *run.subConf[0];
  // Two descriptors will be listed in the frame table, one as local and one as global, and the
  // third stays out of it.
  const GPDescriptor local = descriptorWithFlag(3), global = descriptorWithFlag(4),
                     absent = descriptorWithFlag(5);
  EXPECT_EQ(physics->hasPolySolnFldAt(absent), 1);  // no polynomial solution fields
  // With the load switched on the answer has to come from the polynomial fields, and asking before
  // they exist is a stop and not a default of 1.
  sub.descData.genLoadT = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics->hasPolySolnFldAt(local); }),
            "polynomial solution fields requested but not configured\n");
  sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  // The table maps a descriptor to whether its data is in the local frame, and hasPolySolnFldAt
  // returns that entry as 1 or 0.
  sub.descData.polySolnFld->bc_localCrd[local] = true;
  sub.descData.polySolnFld->bc_localCrd[global] = false;
  EXPECT_EQ(physics->hasPolySolnFldAt(local), 1);
  EXPECT_EQ(physics->hasPolySolnFldAt(global), 0);
  // A descriptor without an entry stops the run. Each boundary descriptor that is asked about must
  // therefore be listed, even if its data is global.
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics->hasPolySolnFldAt(absent); }),
            "(desc == phyConf->subConf[subConfigIndex]->descData.polySolnFld->localCoordinate."
            "end())!\n");
}

TEST_F(ThermalRun, ExactFieldsOfThePolynomialSolution) {
  PhySubConfig& sub = *run.subConf[0];
  setMaterial(1);  // C = 2, tau = 0.1, k = 0.8
  sub.descData.genLoadT = 1;
  sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  // phi = 2 x0^2 + 3 x1 t - t^2 (order-2 coefficients: 1, x0, x1, t, x0^2, x0 x1, x0 t, x1^2,
  // x1 t, t^2): T = 3 x1 - 2 t, q = -k (4 x0, 3 t) / tau.
  std::istringstream file(
      "dim 2 numFields 1\nfield f0 order 0 type 0 entries 1\n e p 2 numCoef is 10"
      " 0 0 0 0 2 0 0 0 3 -1\nnumBC 0\n");
  // Ten coefficients are the count for order 2 in the three variables x0, x1 and t: one constant,
  // three linear and six quadratic terms. The nonzero ones are 2 at position 4, 3 at position 8
  // and -1 at position 9, counted from 0.
  file >> *sub.descData.polySolnFld;
  PhyFldCKeyedMap<vTensor<double>> values;
  const double x = 0.3, y = -0.6, t = 0.9, k = 0.8, tau = 0.1;
  // With an empty field list the results go under the plain value keys, and the heat source is
  // stored along with them.
  ASSERT_TRUE(physics->Compute_SecondaryPhysics({}, 0, descriptorWithFlag(1), crds, -1, values, 2,
                                                planePoint(x, y), t));
  // At this point T = 3 * (-0.6) - 2 * 0.9 = -3.6. The flux is q = (-0.8 * 1.2 / 0.1, -0.8 * 2.7 /
  // 0.1) = (-9.6, -21.6).
  EXPECT_NEAR(values[PhyFldC(pf_T, Val)](), 3 * y - 2 * t, 1e-13);
  const vTensor<double>& q = values[PhyFldC(pf_q, Val)];
  ASSERT_EQ(q.numComponents(), 2);
  EXPECT_NEAR(q(0), -k * 4 * x / tau, 1e-12);
  EXPECT_NEAR(q(1), -k * 3 * t / tau, 1e-12);
  // The heat source of the second derivatives: k phi_x0x0 / tau - C phi_tt = 32 + 4.
  EXPECT_NEAR(values[PhyFldC(pf_T, Src)](), 0.8 * 4 / 0.1 + 2.0 * 2, 1e-11);
}

// Error terms ask for T and q under the exact component type, in the map that holds the
// computed values of the point: the exact values go under the listed keys and the computed ones
// stay as they were.
TEST_F(ThermalRun, ExactFieldsGoUnderTheListedComponentType) {
  PhySubConfig& sub = *run.subConf[0];
  setMaterial(1);  // C = 2, tau = 0.1, k = 0.8
  sub.descData.genLoadT = 1;
  sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  // phi = 2 x0^2 + 3 x1 t - t^2: T = 3 x1 - 2 t, q = -k (4 x0, 3 t) / tau.
  std::istringstream file(
      "dim 2 numFields 1\nfield f0 order 0 type 0 entries 1\n e p 2 numCoef is 10"
      " 0 0 0 0 2 0 0 0 3 -1\nnumBC 0\n");
  file >> *sub.descData.polySolnFld;
  PhyFldCKeyedMap<vTensor<double>> values;
  // The stored numbers -7, 5 and 6 stand for computed results. They differ from the exact values
  // -3.6, -9.6 and -21.6, so an overwritten entry would be noticed.
  values[PhyFldC(pf_T, Val)].setScalar(-7.0);
  vTensor<double>& computedQ = values[PhyFldC(pf_q, Val)];
  computedQ.setOrderDimType(1, 2, tenFULL);
  computedQ(0) = 5.0;
  computedQ(1) = 6.0;
  const double x = 0.3, y = -0.6, t = 0.9, k = 0.8, tau = 0.1;
  // The exact component type belonging to Val gives keys different from the plain ones, which is
  // what lets exact and computed values share one map.
  const std::vector<PhyFldC> fields = {PhyFldC(pf_T, baseCompT2Exact(Val)),
                                       PhyFldC(pf_q, baseCompT2Exact(Val))};
  ASSERT_TRUE(physics->Compute_SecondaryPhysics(fields, 2, descriptorWithFlag(1), crds, -1,
                                                values, 2, planePoint(x, y), t));
  // Checked first because the component access on the next line needs a filled tensor, and
  // operator[] would create an empty one for a missing key.
  ASSERT_FALSE(values[fields[0]].isEmpty());
  EXPECT_NEAR(values[fields[0]](), 3 * y - 2 * t, 1e-13);
  const vTensor<double>& q = values[fields[1]];
  ASSERT_EQ(q.numComponents(), 2);
  EXPECT_NEAR(q(0), -k * 4 * x / tau, 1e-12);
  EXPECT_NEAR(q(1), -k * 3 * t / tau, 1e-12);
  // The computed entries must still hold what was put there before the call.
  EXPECT_EQ(values[PhyFldC(pf_T, Val)](), -7.0);
  EXPECT_EQ(values[PhyFldC(pf_q, Val)](0), 5.0);
  EXPECT_EQ(values[PhyFldC(pf_q, Val)](1), 6.0);
}

TEST_F(ThermalRun, ExactFieldsOfTheGeneratedLoad) {
  PhySubConfig& sub = *run.subConf[0];
  FlagDataGroup& group = sub.descData.tensorFldDataSet.group;
  const GPDescriptor desc = descriptorWithFlag(6);
  PhyFldCKeyedMap<vTensor<double>> values;
  const double x = 0.7, y = 0.2, t = 0.4;
  // Captures by reference, so the same call sees each piece of data as it is added. The stops
  // below follow the order in which the load looks for its data.
  auto exact = [&] {
    return physics->Compute_SecondaryPhysics({}, 0, desc, crds, -1, values, 2, planePoint(x, y),
                                             t);
  };
  EXPECT_EQ(qbtest::stopMessageOf(exact),
            "invalid phyConf->subConf[subConfigIndex]->descData.genLoadT!\n");
  // Selects the generated load. The next thing it needs is the polynomial order, in flag data of
  // kind 0 under flag 0.
  sub.descData.loadTypeNumber = 11;
  EXPECT_EQ(qbtest::stopMessageOf(exact),
            "the generated thermal load needs flag data of kind 0 with flag 0\n");
  // The order fixes how many coefficients are read: order 1 in x and t has three, which are filled
  // under flag 2 below.
  group.subGroups[fdk_general].entries[0].getFlagRef(0) = 1;  // order 1: 1, x, t
  EXPECT_EQ(qbtest::stopMessageOf(exact),
            "the generated thermal load needs flag data of kind 0 with flag 2\n");
  FlagDataEntry& a = group.subGroups[fdk_general].entries[2];
  a.getValueRef(0) = 0.0;
  a.getValueRef(1) = 1.5;  // the coefficient of x
  a.getValueRef(2) = 0.0;
  EXPECT_EQ(qbtest::stopMessageOf(exact),
            "the generated thermal load needs flag data of kind 1 with flag 6\n");
  // The material of the generated load is read from the entry with the descriptor's own flag, here
  // 6. Properties 0, 1 and 4 are C, tau and k, the same indices that getMatDBScalarPhysics uses.
  FlagDataEntry& m = group.subGroups[fdk_matData].entries[6];
  const double C = 2.0, tau = 0.3, k = 0.5;
  m.getValueRef(0) = C;
  m.getValueRef(1) = tau;
  m.getValueRef(4) = k;
  ASSERT_TRUE(exact());
  // 1.5 x: T = -1.5 x^3 / (3 k), q0 = 1.5 x^2; the fields balance k dT/dx + q0 = 0.
  EXPECT_NEAR(values[PhyFldC(pf_T, Val)](), -1.5 * x * x * x / (3 * k), 1e-14);
  const vTensor<double>& q = values[PhyFldC(pf_q, Val)];
  ASSERT_EQ(q.numComponents(), 2);
  EXPECT_NEAR(q(0), 1.5 * x * x, 1e-14);
  EXPECT_EQ(q(1), 0.0);
  // The heat-source term 2 (1.5 x) balances dq0/dx = 3 x.
  vTensor<double> generatedQ;
  double T = 0.0, heatSource = 0.0;
  // Calls the load directly to read the heat source, which is 2 * 1.5 * 0.7 = 2.1 here.
  physics->thermalGeneratedLoad(desc, 2, planePoint(x, y), t, generatedQ, T, heatSource);
  EXPECT_NEAR(heatSource, 3.0 * x, 1e-14);
}

TEST_F(ThermalRun, BoundaryValuesByLoadNumber) {
  // The coordinate manager is not set up in this test, so the positions of space and time in the
  // coordinate list are given by hand.
  run.coordMng.spaceIndex = 0;
  run.coordMng.timeIndex = 1;
  run.rampTime = 2.0;
  // Writes the point in both forms, as one list with time last and split into a space part and a
  // time part, and marks it as computed. The two forms have to describe the same point.
  auto setPoint = [&](double x, double y, double t) {
    crds.XC.X = {x, y, t};
    crds.XC.Xi = {{x, y}, {t}};
    crds.XC.computed = true;
  };
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;
  const PhyFldC keyT(pf_T, Val), keyQ(pf_q, Val);
  // Clears both maps first, so the count of a key tells whether this very call prescribed the
  // field. f is the flag of the boundary, while the cell keeps flag 1.
  auto boundary = [&](int load, int f) {
    values.clear();
    flags.clear();
    physics->Compute_BCValues(descriptorWithFlag(f), descriptorWithFlag(1), crds, {keyT, keyQ},
                              values, flags, load, false, 0, {1.0, 0.0});
  };
  setPoint(0.5, 0.25, 1.0);
  // Load 0 prescribes T = 2 with kind 1 on flag 8 and leaves q free, which shows as a missing key
  // and not as a zero value.
  boundary(0, 8);
  ASSERT_EQ(values.count(keyT), 1u);
  EXPECT_EQ(values[keyT](), 2.0);
  EXPECT_EQ(flags[keyT](), 1);
  EXPECT_EQ(values.count(keyQ), 0u);
  // Load 9 on flag 3: q = (1, 0) prescribed, T free.
  boundary(9, 3);
  EXPECT_EQ(values.count(keyT), 0u);
  ASSERT_EQ(values[keyQ].numComponents(), 2);
  EXPECT_EQ(values[keyQ](0), 1.0);
  EXPECT_EQ(values[keyQ](1), 0.0);
  EXPECT_EQ(flags[keyQ](0), 1);
  EXPECT_EQ(flags[keyQ](1), 1);
  // The square problem reads the point and the run's ramp: side 13 at t = t_r / 2.
  boundary(50, 13);
  EXPECT_DOUBLE_EQ(values[keyQ](0), 0.5);
  // Side 15 at x1 = 0.25 after the ramp: ((0.25 + 2) / 4 + 1).
  setPoint(0.5, 0.25, 3.0);
  boundary(57, 15);
  EXPECT_DOUBLE_EQ(values[keyT](), 2.25 / 4 + 1);
  // The number 54 has no boundary rule. Load 1 below is a known number, but takes its values from
  // the polynomial solution, which this run lacks.
  EXPECT_EQ(qbtest::stopMessageOf([&] { boundary(54, 3); }),
            "Invalid Load Number in Boundary \n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { boundary(1, 3); }),
            "polynomial solution fields requested but not configured\n");
}

// Reference mode: the damped family gives no solid boundary data but holds T = 0 on the boundary;
// a reference without boundary data of either kind leaves the boundary to the caller.
TEST_F(ThermalRun, BoundaryValuesOfTheDampedReferenceFamily) {
  run.coordMng.spaceIndex = 0;
  run.coordMng.timeIndex = 1;
  // A point on the side x0 = 0 at time 0.5, which fits the outward normal (-1, 0) passed below.
  crds.XC.X = {0.0, 0.25, 0.5};
  crds.XC.Xi = {{0.0, 0.25}, {0.5}};
  crds.XC.computed = true;
  PhySubConfig& sub = *run.subConf[0];
  // Turns on reference mode, in which the boundary data is taken from sub.refSln.
  sub.phyExactRefSlnsMode = 1;
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;
  const PhyFldC keyT(pf_T, Val), keyQ(pf_q, Val);
  auto boundary = [&] {
    values.clear();
    flags.clear();
    physics->Compute_BCValues(descriptorWithFlag(5), descriptorWithFlag(1), crds, {keyT, keyQ},
                              values, flags, 0, false, 0, {-1.0, 0.0});
  };
  sub.refSln.pdeNonElliptic = true;
  // Guards the premise: the reference itself offers no boundary data, so the T = 0 found below
  // must come from the thermal physics.
  ASSERT_FALSE(sub.refSln.providesBC());
  boundary();
  ASSERT_EQ(values.count(keyT), 1u);
  EXPECT_EQ(values[keyT](), 0.0);
  EXPECT_EQ(flags[keyT](), 1);
  EXPECT_EQ(values.count(keyQ), 0u);
  // The two-medium bar's reference (solid harmonic mode, problem 11) has no boundary data.
  sub.refSln.pdeNonElliptic = false;
  sub.refSln.exactSlnMode = 0;
  // The problem number is kept in the reference and in its harmonic part, and both are set to the
  // same value.
  sub.refSln.probN = sub.refSln.harmonic.probN = 11;
  ASSERT_FALSE(sub.refSln.providesBC());
  boundary();
  // Leaving the boundary to the caller means that no key is created in either map; even a zero
  // entry would count as prescribed.
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(flags.empty());
}

// Loads 10 and 12 read the cell's initial-condition number n and its property v_0 and the
// facet's boundary entry (a constant: property 0, or property 10 at the second function keys).
TEST_F(ThermalRun, BoundaryValuesDrivenByInitialData) {
  run.coordMng.spaceIndex = 0;
  run.coordMng.timeIndex = 1;
  crds.XC.X = {0.5, 0.25, 1.0};
  crds.XC.Xi = {{0.5, 0.25}, {1.0}};
  crds.XC.computed = true;
  PhySubConfig& sub = *run.subConf[0];
  // Makes the flag-data group the source of the numbers and properties, in place of the single
  // number in the sub-configuration.
  sub.descData.tensorFldDataSet.active = true;
  FlagDataGroup& group = sub.descData.tensorFldDataSet.group;
  group.subGroups[fdk_IC].entries[1].getValueRef(0) = 4.0;  // v_0 of the cell (flag 1)
  for (int f : {3, 4, 5, 6, 7, 9}) {
    // The two properties get different multiples of the flag, so an expected number reveals which
    // one was read. On flag 3 they are 0.75 and 1.5.
    group.subGroups[fdk_BC].entries[f].getValueRef(0) = 0.25 * f;   // g at function keys 0
    group.subGroups[fdk_BC].entries[f].getValueRef(10) = 0.5 * f;   // g at function keys 10
  }
  const PhyFldC keyT(pf_T, Val), keyQ(pf_q, Val);
  // T and q say whether the load prescribes the field at all; the value and flag columns are
  // compared only where it does.
  struct Case {
    int dim, n, f;
    bool T;
    double Tval;
    int flagT;
    bool q;
    double q0;
    int flagQ;
  };
  // In two dimensions with n = 10, flag 7 gives q_0 = -0.25 * 7 = -1.75 from property 0 with its
  // sign reversed, and flag 3 gives T = 4 + 0.5 * 3 = 5.5 from property 10. With n = 3 the same
  // flag gives the bare v_0 = 4 with kind 2. The rows in three dimensions prescribe nothing.
  const Case cases[] = {
      {2, 10, 9, false, 0, 0, true, 0.0, 1},
      {2, 10, 7, false, 0, 0, true, -1.75, 1},
      {2, 10, 3, true, 4.0 + 1.5, 1, false, 0, 0},
      {2, 10, 4, true, 4.0 + 2.0, 1, false, 0, 0},
      {2, 10, 5, true, 4.0, 2, true, 0.0, 2},
      {2, 10, 6, true, 4.0, 1, false, 0, 0},
      {2, 3, 3, true, 4.0, 2, false, 0, 0},
      {2, 3, 4, true, 4.0, 2, false, 0, 0},
      {2, 3, 5, true, 4.0, 2, true, 0.0, 2},
      {2, 3, 6, true, 4.0, 1, false, 0, 0},
      {1, 10, 3, true, 4.0, 1, false, 0, 0},
      {1, 3, 5, true, 4.0, 1, true, 0.0, 1},
      {1, 10, 4, false, 0, 0, false, 0, 0},
      {3, 10, 3, false, 0, 0, false, 0, 0},
      {3, 10, 9, false, 0, 0, false, 0, 0},
  };
  // Both load numbers must give the same results for the whole table.
  for (int load : {10, 12})
    for (const Case& c : cases) {
      SCOPED_TRACE("load " + std::to_string(load) + " dimension " + std::to_string(c.dim) +
                   " n " + std::to_string(c.n) + " flag " + std::to_string(c.f));
      gSpaceDim = c.dim;
      group.subGroups[fdk_IC].number = c.n;
      std::map<PhyFldC, vTensor<double>> values;
      std::map<PhyFldC, vTensor<int>> flags;
      physics->Compute_BCValues(descriptorWithFlag(c.f), descriptorWithFlag(1), crds,
                                {keyT, keyQ}, values, flags, load, false, 0, {1.0, 0.0});
      // Presence is tested before the values are read, because operator[] on the map would insert
      // a missing key.
      ASSERT_EQ(values.count(keyT), c.T ? 1u : 0u);
      ASSERT_EQ(values.count(keyQ), c.q ? 1u : 0u);
      if (c.T) {
        EXPECT_DOUBLE_EQ(values[keyT](), c.Tval);
        EXPECT_EQ(flags[keyT](), c.flagT);
      }
      if (c.q) {
        ASSERT_EQ(values[keyQ].numComponents(), c.dim);
        EXPECT_DOUBLE_EQ(values[keyQ](0), c.q0);
        // The kind applies to all components of q, and the components after the first are
        // prescribed as 0.
        for (int i = 0; i < c.dim; ++i) EXPECT_EQ(flags[keyQ](i), c.flagQ) << i;
        for (int i = 1; i < c.dim; ++i) EXPECT_EQ(values[keyQ](i), 0.0) << i;
      }
    }
  gSpaceDim = 1;
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;
  // The refused index is printed to standard output, apart from the stop message, so capturing
  // begins before the call. The number n is still 10 from the last row of the table.
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->Compute_BCValues(descriptorWithFlag(9), descriptorWithFlag(1), crds,
                                        {keyT, keyQ}, values, flags, 10, false, 0, {1.0});
            }),
            "invalid indx\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "indx\t9\n");
  // A flux load on a flag without a boundary entry names the load and the flag.
  gSpaceDim = 2;
  // Flag 7 was answered in the table with this entry in place, so removing it alone causes the
  // stop.
  group.subGroups[fdk_BC].entries.erase(7);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->Compute_BCValues(descriptorWithFlag(7), descriptorWithFlag(1), crds,
                                        {keyT, keyQ}, values, flags, 12, false, 0, {1.0, 0.0});
            }),
            "thermal boundary load 12 on flag 7 needs the boundary entry of that flag\n");
}

TEST_F(ThermalRun, InitialValuesByNumber) {
  run.coordMng.spaceIndex = 0;
  run.coordMng.timeIndex = 1;
  const double x = 0.3, y = -0.6, t = 0.9;
  crds.XC.X = {x, y, t};
  crds.XC.Xi = {{x, y}, {t}};
  crds.XC.computed = true;
  PhyFieldVals fldVals;
  fldVals.cVal.init(2, 2, false);
  // The initial values take their material and their flag-data entry from this descriptor.
  fldVals.desc = descriptorWithFlag(1);
  CellBasisValues basis;
  const PhyFldC keyT(pf_T, Val), keyQ(pf_q, Val);
  // Runs the same request for whichever number is set at the time. The results are written at side
  // 1, which the two readers below look at.
  auto initial = [&] {
    EXPECT_TRUE(physics->Compute_InitialConditionPhysics({}, {keyT, keyQ}, crds, fldVals, basis,
                                                         intSAssembly));
  };
  auto T = [&] { return fldVals.cVal.getFieldValue(keyT, 1)(); };
  auto q = [&](int i) { return fldVals.cVal.getFieldValue(keyQ, 1)(i); };
  PhySubConfig& sub = *run.subConf[0];

  // Number 0 gives the constant state T = 2, q = (1, 1). Running it first leaves nonzero values in
  // the frame, so the zeros expected for 3 and 7 must really have been written.
  sub.descData.icbcNo = 0;
  initial();
  EXPECT_EQ(T(), 2.0);
  EXPECT_EQ(q(0), 1.0);
  EXPECT_EQ(q(1), 1.0);
  for (int number : {3, 7}) {
    sub.descData.icbcNo = number;
    initial();
    EXPECT_EQ(T(), 0.0) << number;
    EXPECT_EQ(q(0), 0.0) << number;
    EXPECT_EQ(q(1), 0.0) << number;
  }
  // Number 1: the polynomial solution's T and q with material 1 (the same number serves every
  // kind of data while the flag-data set is off). phi = 2 x0^2 + 3 x1 t - t^2.
  sub.descData.icbcNo = 1;
  EXPECT_EQ(qbtest::stopMessageOf(initial),
            "polynomial solution fields requested but not configured\n");
  sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  std::istringstream file(
      "dim 2 numFields 1\nfield f0 order 0 type 0 entries 1\n e p 2 numCoef is 10"
      " 0 0 0 0 2 0 0 0 3 -1\nnumBC 0\n");
  file >> *sub.descData.polySolnFld;
  initial();
  // The values at this point are T = -3.6 and q = (-9.6, -21.6), using k = 0.8 and tau = 0.1 of
  // material 1.
  EXPECT_NEAR(T(), 3 * y - 2 * t, 1e-13);
  EXPECT_NEAR(q(0), -0.8 * 4 * x / 0.1, 1e-12);
  EXPECT_NEAR(q(1), -0.8 * 3 * t / 0.1, 1e-12);
  // Numbers 9, 10 and 12 take T from property 0 of the initial-condition entry.
  FlagDataGroup& group = sub.descData.tensorFldDataSet.group;
  // From here on the number is read from the initial-condition group, so the loop sets it there
  // and icbcNo stays at 1.
  sub.descData.tensorFldDataSet.active = true;
  group.subGroups[fdk_IC].entries[1].getValueRef(0) = 4.5;
  for (int number : {9, 10, 12}) {
    group.subGroups[fdk_IC].number = number;
    initial();
    EXPECT_EQ(T(), 4.5) << number;
    EXPECT_EQ(q(0), 0.0) << number;
  }
}

TEST_F(ThermalRun, HeatSourceByNumber) {
  run.coordMng.spaceIndex = 0;
  run.coordMng.timeIndex = 1;
  const double x = 0.3, y = -0.6, t = 0.9;
  crds.XC.X = {x, y, t};
  crds.XC.Xi = {{x, y}, {t}};
  crds.XC.computed = true;
  PhyFieldVals fldVals;
  fldVals.cVal.init(2, 2, false);
  CellBasisValues basis;
  const PhyFldC key(pf_T, Src);
  // Returns the stored source of T and reports through answered whether the physics dealt with it.
  // The descriptor goes into fldVals because the call has no argument for it. When answered is
  // false the returned number carries no meaning.
  auto source = [&](int flag, bool& answered) {
    fldVals.desc = descriptorWithFlag(flag);
    answered = physics->Compute_SourceTermPhysics(crds, fldVals, basis, -1, ValDValReq{}, 0,
                                                  intSAssembly);
    return fldVals.cVal.getFieldValue(key, -1)();
  };
  PhySubConfig& sub = *run.subConf[0];
  bool answered = false;
  sub.descData.icbcNo = 0;
  EXPECT_EQ(source(1, answered), 0.0);
  EXPECT_TRUE(answered);
  // 9: 0.01 on descriptor flag 2 only.
  sub.descData.icbcNo = 9;
  EXPECT_EQ(source(2, answered), 0.01);
  EXPECT_TRUE(answered);
  // The previous call left 0.01 in the frame. On flag 1 the source is therefore set to 0 and not
  // merely left untouched.
  EXPECT_EQ(source(1, answered), 0.0);
  EXPECT_TRUE(answered);
  // 2-8 keep what is there.
  fldVals.cVal.getFieldValue(key, -1).setScalar(0.75);
  // Number 5 reports success and still keeps the 0.75 that was stored above, so a caller has to
  // store a source beforehand.
  sub.descData.icbcNo = 5;
  EXPECT_EQ(source(1, answered), 0.75);
  EXPECT_TRUE(answered);
  // 10 and 12 in two dimensions, and unknown numbers, leave the source to the caller.
  for (int number : {10, 12, 13, 40}) {
    sub.descData.icbcNo = number;
    source(1, answered);
    EXPECT_FALSE(answered) << number;
  }
  // The same number 10 that was declined in two dimensions is answered in three, so the dimension
  // takes part in the choice.
  gSpaceDim = 3;
  sub.descData.icbcNo = 10;
  source(1, answered);
  EXPECT_TRUE(answered);
  gSpaceDim = 2;
  // 1: the polynomial solution's heat source with material 1 (C 2, tau 0.1, k 0.8):
  // k phi_x0x0 / tau - C phi_tt for phi = 2 x0^2 + 3 x1 t - t^2.
  sub.descData.icbcNo = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { source(1, answered); }),
            "polynomial solution fields requested but not configured\n");
  sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  std::istringstream file(
      "dim 2 numFields 1\nfield f0 order 0 type 0 entries 1\n e p 2 numCoef is 10"
      " 0 0 0 0 2 0 0 0 3 -1\nnumBC 0\n");
  file >> *sub.descData.polySolnFld;
  // The terms are 0.8 * 4 / 0.1 = 32 and 2 * 2 = 4, so the source is 36 at all points.
  EXPECT_NEAR(source(1, answered), 0.8 * 4 / 0.1 + 2.0 * 2, 1e-11);
  EXPECT_TRUE(answered);
}

TEST_F(ThermalRun, FluxesTakeTheMaterialOfThePointInEveryDimension) {
  setMaterial(1);  // C = 2, tau = 0.1, k = 0.8: tau K^-1 = 0.125 I
  const GPDescriptor desc = descriptorWithFlag(1);
  const double q[3] = {1.5, -0.5, 4.0};
  const double T = 3.0;
  for (int dim : {1, 2, 3}) {
    gSpaceDim = dim;
    SCOPED_TRACE("dimension " + std::to_string(dim));
    // One object serves all four calls of a pass, so each call has to set the number of components
    // anew; it goes 1, dim, dim, dim * dim. In a row, column 0 is the derivative with respect to T
    // and column 1 + j the one with respect to q_j.
    ThermalFlux f;
    physics->Compute_TemperatureTimeFlux(desc, crds, T, true, f);
    ASSERT_EQ(f.components, 1);
    EXPECT_DOUBLE_EQ(f.value[0], 6.0);
    EXPECT_DOUBLE_EQ(f.row[0][0], 2.0);

    // For q_0 = 1.5 the flux is 0.125 * 1.5 = 0.1875. The derivative with respect to T in column 0
    // must be 0.
    physics->Compute_HeatFluxTimeFlux(desc, crds, q, true, f);
    ASSERT_EQ(f.components, dim);
    for (int i = 0; i < dim; ++i) {
      EXPECT_DOUBLE_EQ(f.value[i], 0.125 * q[i]);
      EXPECT_EQ(f.row[i][0], 0.0);
      for (int j = 0; j < dim; ++j) EXPECT_DOUBLE_EQ(f.row[i][1 + j], i == j ? 0.125 : 0.0);
    }

    // The spatial fluxes contain no material parameter, so they take no descriptor. This one
    // passes q through unchanged.
    physics->Compute_TemperatureSpatialFlux(q, true, f);
    ASSERT_EQ(f.components, dim);
    for (int i = 0; i < dim; ++i) {
      EXPECT_EQ(f.value[i], q[i]);
      for (int u = 0; u <= dim; ++u) EXPECT_EQ(f.row[i][u], u == 1 + i ? 1.0 : 0.0);
    }

    // The tensor is flattened by rows, component (i, j) at i * dim + j. In two dimensions T = 3
    // gives the values 3, 0, 0, 3, and only the diagonal components depend on T.
    physics->Compute_HeatFluxSpatialFlux(T, true, f);
    ASSERT_EQ(f.components, dim * dim);
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) {
        EXPECT_EQ(f.value[i * dim + j], i == j ? T : 0.0);
        for (int u = 0; u <= dim; ++u)
          EXPECT_EQ(f.row[i * dim + j][u], i == j && u == 0 ? 1.0 : 0.0);
      }
  }
}

namespace {

using cltest::unitRows;

// A frame whose interior side holds T (dof 0) and the dim components of q (dofs 1 ... dim).
PhyElementFields thermalFrame(int dim, double T, const double* q) {
  PhyElementFields f;
  f.init(1, 1, true);
  vTensor<double> t, v;
  t.setOrderDimType(0, 1, tenFULL);
  t[0] = T;
  v.setOrderDimType(1, dim, tenFULL);
  for (int i = 0; i < dim; ++i) v[i] = q[i];
  // Fills the interior maps directly and leaves the flux keys out, so a flux found later was made
  // by the call under test.
  f.eI.eVals[PhyFldC(pf_T, Val)] = t;
  f.eI.eVals[PhyFldC(pf_q, Val)] = v;
  f.eI.eDValDeI[PhyFldC(pf_T, Val)] = unitRows(0, dim, 0);
  f.eI.eDValDeI[PhyFldC(pf_q, Val)] = unitRows(1, dim, 1);
  return f;
}

// The row of a flux component over dofs [0, n).
std::vector<double> rowOf(const gVector& g, int n) {
  std::vector<double> r;
  for (int i = 0; i < n; ++i) r.push_back(g(i));
  return r;
}

}  // namespace

TEST_F(ThermalRun, FluxesOfASideAndTheirRowsInTheFieldValues) {
  setMaterial(1);  // C = 2, tau K^-1 = 0.125 I
  const GPDescriptor desc = descriptorWithFlag(1);
  const double q[3] = {1.5, -0.5, 4.0};
  const double T = 3.0;
  for (int dim : {1, 2, 3}) {
    gSpaceDim = dim;
    SCOPED_TRACE("dimension " + std::to_string(dim));
    // One dof for T and dim for the components of q.
    const int n = dim + 1;
    PhyElementFields f = thermalFrame(dim, T, q);
    ValDValReq req;
    req.value = true;
    req.derivative = true;
    // The time fluxes need the descriptor for C, tau and K. The space fluxes on the next line do
    // without it.
    ASSERT_TRUE(physics->computeTimeFlux(desc, crds, f, req, dim, eInteriorI));
    ASSERT_TRUE(physics->computeSpaceFlux(crds, f, req, dim, eInteriorI));

    const vTensor<double>& tT = f.eI.eVals[PhyFldC(pf_T, TFlux)];
    EXPECT_DOUBLE_EQ(tT[0], 6.0);
    std::vector<double> expected(n, 0.0);
    expected[0] = 2.0;
    EXPECT_EQ(rowOf(f.eI.eDValDeI[PhyFldC(pf_T, TFlux)].tensor(), n), expected);

    const vTensor<double>& tq = f.eI.eVals[PhyFldC(pf_q, TFlux)];
    const vTensor<double>& xT = f.eI.eVals[PhyFldC(pf_T, XFlux)];
    const vTensor<double>& xq = f.eI.eVals[PhyFldC(pf_q, XFlux)];
    ASSERT_EQ(tq.numComponents(), dim);
    ASSERT_EQ(xT.numComponents(), dim);
    ASSERT_EQ(xq.numComponents(), dim * dim);
    for (int i = 0; i < dim; ++i) {
      EXPECT_DOUBLE_EQ(tq[i], 0.125 * q[i]);
      EXPECT_EQ(xT[i], q[i]);
      // The vector still holds the row of the previous comparison, so it is cleared before the one
      // entry for this component is set.
      std::fill(expected.begin(), expected.end(), 0.0);
      expected[1 + i] = 0.125;
      EXPECT_EQ(rowOf(f.eI.eDValDeI[PhyFldC(pf_q, TFlux)].tensor(i), n), expected) << i;
      // F_t(q)_i and F_x(T)_i both depend on q_i alone. Their rows have the nonzero entry at the
      // same dof, and only the factor changes from 0.125 to 1.
      expected[1 + i] = 1.0;
      EXPECT_EQ(rowOf(f.eI.eDValDeI[PhyFldC(pf_T, XFlux)].tensor(i), n), expected) << i;
      for (int j = 0; j < dim; ++j) EXPECT_EQ(xq(i, j), i == j ? T : 0.0) << i << j;
      std::fill(expected.begin(), expected.end(), 0.0);
      expected[0] = 1.0;
      EXPECT_EQ(rowOf(f.eI.eDValDeI[PhyFldC(pf_q, XFlux)].tensor(i, i), n), expected) << i;
    }

    // Values only: the rows are not asked for and none are made.
    PhyElementFields g = thermalFrame(dim, T, q);
    req.derivative = false;
    physics->computeSpaceFlux(crds, g, req, dim, eInteriorI);
    EXPECT_EQ(g.eI.eVals[PhyFldC(pf_T, XFlux)][0], q[0]);
    EXPECT_FALSE(g.eI.hasDValueInterior(PhyFldC(pf_T, XFlux)));
  }
  // The frame has its sides but no T or q. The message names the side asked for, and the interior
  // is side -1.
  PhyElementFields empty;
  empty.init(1, 1, true);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->computeSpaceFlux(crds, empty, ValDValReq(), 2, eInteriorI);
            }),
            "the heat-conduction fluxes need T and q at side -1\n");
}
