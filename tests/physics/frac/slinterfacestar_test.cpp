// The interface work record: its defaults, the reset between points, the output defaults, and the
// vector parts of interface quantities against their closed forms and central differences.
#include "physics/frac/slinterfacestar.h"

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "config/phymatpropertiesscalar.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// An empty matrix needs zero rows and columns and also no nonzero value in its storage, so a
// matrix whose size was set back but whose old numbers remain does not pass.
bool isEmptyMatrix(const SLSmallMatrix& m) {
  if (m.rows != 0 || m.cols != 0) return false;
  for (double x : m.entries)
    if (x != 0.0) return false;
  return true;
}

// A zero value is not enough: the gradient must be empty too. A number once made independent and
// then set to 0.0 with its gradient still allocated would fail here.
bool isZeroConstant(const ADiff& a) { return a.value == 0.0 && a.grad.isEmpty(); }

// Serves both the parts of a quantity and each of its candidates, so a member added to the parts
// needs its default checked here once. The angle is a plain double and carries no gradient, hence
// the direct comparison.
void expectPartsDefault(const SLInterfaceVectorParts& p) {
  EXPECT_TRUE(p.components.isEmpty());
  EXPECT_TRUE(isZeroConstant(p.normal));
  EXPECT_TRUE(isZeroConstant(p.normalPart));
  EXPECT_TRUE(p.tangential.isEmpty());
  EXPECT_TRUE(isZeroConstant(p.tangentialSquared));
  EXPECT_TRUE(isZeroConstant(p.tangentialNorm));
  EXPECT_TRUE(p.tangentialDirection.isEmpty());
  EXPECT_EQ(p.tangentialAngle, 0.0);
  EXPECT_TRUE(isZeroConstant(p.effectiveNorm));
}

void expectQuantityDefault(const SLInterfaceQuantity& q) {
  EXPECT_TRUE(q.value.isEmpty());
  EXPECT_TRUE(q.spare1.isEmpty());
  EXPECT_TRUE(q.spare2.isEmpty());
  expectPartsDefault(q.parts);
  EXPECT_TRUE(q.target.isEmpty());
  // The count is asserted before the loop, as a loop over an empty list would pass without
  // checking anything. A failed ASSERT in a helper leaves only this helper; the calling test goes
  // on.
  ASSERT_EQ(q.candidates.size(), 3u);
  for (const SLInterfaceVectorParts& c : q.candidates) expectPartsDefault(c);
}

// Several defaults are not zero: density and E are 1, nu is 0.3, the plane mode is 1, and both
// wave speeds are -1. A reset that only cleared memory would therefore fail.
void expectSideDefault(const SLInterfaceSideData& s) {
  EXPECT_EQ(s.materialObject, nullptr);
  EXPECT_EQ(s.stiffness, nullptr);
  EXPECT_EQ(s.compliance, nullptr);
  EXPECT_TRUE(s.materialDescriptor.flags.empty());
  EXPECT_EQ(s.rho, 1.0);
  EXPECT_EQ(s.planeMode, 1);
  EXPECT_EQ(s.anisotropic, 0);
  EXPECT_EQ(s.E, 1.0);
  EXPECT_EQ(s.nu, 0.3);
  EXPECT_EQ(s.cd, -1.0);
  EXPECT_EQ(s.cs, -1.0);
  EXPECT_TRUE(s.impedances.empty());
  EXPECT_TRUE(s.waveSpeeds.empty());
  for (const SLSmallMatrix* m : {&s.acousticTensor, &s.polarizations, &s.scaledByAdmittance,
                                 &s.scaledByImpedance, &s.impedanceMatrix, &s.admittanceMatrix,
                                 &s.characteristicMatrix, &s.characteristicInverse})
    EXPECT_TRUE(isEmptyMatrix(*m));
  EXPECT_EQ(s.normal, nullptr);
  // A fresh side holds n = -1 next to twoN = 2, so twoN is not twice n until both have been set.
  // Code must not derive one from the other before that.
  EXPECT_EQ(s.n, -1);
  EXPECT_EQ(s.twoN, 2);
  for (const PhyFldCCombinationSet& set : s.combinations) {
    EXPECT_TRUE(set.shapeInstructions.empty());
    EXPECT_EQ(set.numInstructions, 0);
  }
  for (const SLInterfaceQuantity& q : s.quantities) expectQuantityDefault(q);
  EXPECT_TRUE(s.waveProjectors.empty());
  EXPECT_TRUE(s.waveProjectorsInverse.empty());
  EXPECT_TRUE(s.pointCoordinates.empty());
  EXPECT_EQ(s.owner, nullptr);
}

// The one list of defaults, applied to a fresh record and to a reset one, so the two cannot drift
// apart. A new field of the record needs a line here and a non-default value in the reset test;
// without the second, the reset could skip it unnoticed.
void expectRecordDefault(const SLInterfaceStarData& S) {
  EXPECT_FALSE(S.boundaryFacet);
  EXPECT_EQ(S.sdxTime, 0.0);
  EXPECT_EQ(S.sdxn, 0.0);
  EXPECT_FALSE(S.vertical);
  EXPECT_EQ(S.callerFlag, 1);
  EXPECT_TRUE(S.request.value);
  EXPECT_FALSE(S.request.derivative);
  EXPECT_EQ(S.timeCoordinate, 0.0);
  EXPECT_EQ(S.interfaceType, 0);
  EXPECT_TRUE(S.regularize);
  EXPECT_EQ(S.fractureData, nullptr);
  EXPECT_TRUE(S.fixedComponentMasks[0].isEmpty());
  EXPECT_TRUE(S.fixedComponentMasks[1].isEmpty());
  EXPECT_EQ(S.damageUpperBound, 1.0);
  EXPECT_EQ(S.fieldValues, nullptr);
  EXPECT_TRUE(S.rotation.empty());
  EXPECT_EQ(S.bndryT, noneBndryT);
  EXPECT_EQ(S.spaceCoordinates.size(), 0);
  EXPECT_EQ(S.mxV4SrcZero, 0.0);
  EXPECT_FALSE(S.srcZeroFldGtmxV);
  EXPECT_FALSE(S.isotropic);
  EXPECT_EQ(S.numComponents, 0);
  EXPECT_TRUE(S.vectorMode);
  EXPECT_EQ(S.stressShape, (std::array<int, 4>{{3, 2, 2, 1}}));
  EXPECT_EQ(S.velocityShape, (std::array<int, 3>{{2, 1, 0}}));
  EXPECT_EQ(S.numSides, 2);
  EXPECT_EQ(S.lastMaterialSide, 0);
  // Asserted because the reset test shrinks the list to one side: the reset must bring the second
  // entry back, and the loop alone would accept a list that is too short.
  ASSERT_EQ(S.sides.size(), 2u);
  for (const SLInterfaceSideData& side : S.sides) expectSideDefault(side);
  EXPECT_EQ(S.starFieldTable, nullptr);
  EXPECT_EQ(S.flagMap, nullptr);
  EXPECT_EQ(S.parameterMap, nullptr);
  for (const SLInterfaceQuantity& q : S.outputs) expectQuantityDefault(q);
  EXPECT_FALSE(S.computeDerivatives);
  EXPECT_EQ(S.inSituEnergy, 0.0);
  EXPECT_TRUE(S.bondedRequired);
  EXPECT_TRUE(S.derivativeVariables.empty());
  EXPECT_EQ(S.primarySide, 0);
  EXPECT_EQ(S.secondarySide, 1);
  EXPECT_EQ(S.materialSideOf, (std::array<int, 2>{{0, 1}}));
  EXPECT_FALSE(S.sameMaterial);
  EXPECT_FALSE(S.hasFracture);
  EXPECT_EQ(S.beta, 0.0);
  EXPECT_EQ(S.betaDelU, 0.0);
  EXPECT_EQ(S.dcont, 0.0);
  EXPECT_EQ(S.dsep, 0.0);
  EXPECT_EQ(S.stressScale, 0.001);
  EXPECT_EQ(S.velocityScale, 0.0);
  EXPECT_EQ(S.lengthScale, 1.0);
  EXPECT_EQ(S.damageMode, interfacial_damage_off);
  EXPECT_EQ(S.contactMode, contact_off);
  EXPECT_EQ(S.slipMode, slip_off);
  EXPECT_EQ(S.forceSlipSolutions, 1);
  EXPECT_EQ(S.frictionModel, friction_constant);
  EXPECT_TRUE(S.frictionIsotropic);
  EXPECT_TRUE(S.muStatic.empty());
  EXPECT_TRUE(S.muDynamic.empty());
  EXPECT_EQ(S.dc, 0.0);
  EXPECT_EQ(S.weakeningRegRatio, 0.001);
  EXPECT_EQ(S.weakeningExponent, 2.0);
  EXPECT_EQ(S.damageTractionModel, interfacial_damage_traction_zero);
  EXPECT_TRUE(S.inSituTraction.isEmpty());
  EXPECT_FALSE(S.hasInSitu);
  EXPECT_TRUE(isZeroConstant(S.bondedTangential[0]));
  EXPECT_TRUE(isZeroConstant(S.bondedTangential[1]));
  EXPECT_EQ(S.bondedTangentialValue, (std::array<double, 2>{{0.0, 0.0}}));
  EXPECT_TRUE(isZeroConstant(S.bondedNormal));
  EXPECT_EQ(S.bondedNormalValue, 0.0);
  // The number of directions is a setting with default 180, while the list of trials starts empty.
  // The two agree only after the trials have been sized.
  EXPECT_EQ(S.numDirections, 180);
  EXPECT_TRUE(S.directionTrials.empty());
  EXPECT_EQ(S.bestDirection, -1);
  EXPECT_EQ(S.bestAngle, 0.0);
  EXPECT_EQ(S.bestPower, 0.0);
  for (const SLSmallMatrix* m : {&S.impedanceSum, &S.admittanceSum, &S.impedanceSumInv,
                                 &S.admittanceSumInv, &S.admittanceNT, &S.admittanceTT,
                                 &S.schurTT, &S.slipCompliance, &S.couplingTN, &S.normalCoupling})
    EXPECT_TRUE(isEmptyMatrix(*m));
  EXPECT_EQ(S.admittanceNN, 0.0);
  EXPECT_EQ(S.starTractionTarget, nullptr);
  EXPECT_TRUE(S.starVelocityTargets.empty());
}

// Component i gets the value x[i] and is independent variable i, so grad(j) of anything computed
// from the vector is its derivative by x[j]. For {0.5, -0.2}, grad(1) is the derivative by the
// component that holds -0.2.
vTensor<ADiff> independentVector(const std::vector<double>& x) {
  vTensor<ADiff> v;
  v.setOrderDimType(1, static_cast<int>(x.size()), tenFULL);
  for (std::size_t i = 0; i < x.size(); ++i)
    v[static_cast<int>(i)].setIndependent(x[i], static_cast<int>(i));
  return v;
}

// Stores a scalar the way the record's outputs expect it on input, as a vector of order 1 with one
// component. Only the components are written; the split parts and the quantity's value stay as
// they were.
void setScalar(SLInterfaceVectorParts& p, double x) {
  p.components.setOrderDimType(1, 1, tenFULL);
  p.components[0] = x;
}

}  // namespace

// Pins the defaults to what the constructor gives, which makes the same list a valid yardstick for
// the reset test below.
TEST(InterfaceRecord, FreshRecordHoldsEveryDefault) {
  SLInterfaceStarData S;
  expectRecordDefault(S);
}

// Moves fields away from their defaults, resets, and applies the checks of a fresh record. A field
// still at its default before the reset proves nothing, so each value written here has to differ
// from the one expected afterwards.
TEST(InterfaceRecord, ResetForPointRestoresEveryDefault) {
  SLInterfaceStarData S;
  PhyMatPtDataScalar fracture;
  fracture.ScalarProperties[sfp_sn] = 2.0;
  vTensor<double> normal;
  vTensor<ADiff> target;
  S.boundaryFacet = true;
  S.sdxTime = 0.5;
  S.sdxn = 2.0;
  S.vertical = true;
  S.callerFlag = 7;
  S.request.derivative = true;
  S.timeCoordinate = 3.0;
  S.interfaceType = 4;
  S.regularize = false;
  S.fractureData = &fracture;
  S.fixedComponentMasks[0].setOrderDimType(1, 2, tenFULL);
  S.fixedComponentMasks[1].setOrderDimType(1, 2, tenFULL);
  S.damageUpperBound = 0.7;
  S.rotation = {{1, 0}, {0, 1}};
  S.bndryT = reflectionBndryT;
  S.spaceCoordinates.resize(2);
  S.mxV4SrcZero = 0.2;
  S.srcZeroFldGtmxV = true;
  S.isotropic = true;
  S.numComponents = 3;
  S.vectorMode = false;
  S.stressShape = {{6, 2, 3, 1}};
  S.velocityShape = {{3, 1, 0}};
  S.numSides = 1;
  S.lastMaterialSide = 1;
  // Going down to one side makes the reset restore the length of the list as well as the contents
  // of its entries.
  S.sides.resize(1);
  // The reference holds only until the reset, which brings the list back to two entries and may
  // move or rebuild them.
  SLInterfaceSideData& side = S.sides[0];
  // The side owns these three tensors through unique pointers, so the reset has to release them
  // and leave null behind.
  side.stiffness = std::make_unique<vTensor<double>>();
  side.materialObject = std::make_unique<vTensor<double>>();
  side.compliance = std::make_unique<vTensor<double>>();
  side.materialDescriptor.setFlag(4);
  side.rho = 3;
  side.planeMode = 3;
  side.anisotropic = 1;
  side.E = 5;
  side.nu = 0.1;
  side.cd = 2;
  side.cs = 1;
  side.impedances = {1, 2};
  side.acousticTensor.resize(3, 3);
  // A nonzero entry is written as well as the size, because the emptiness check looks at the
  // stored numbers too.
  side.acousticTensor(1, 1) = 4;
  side.characteristicInverse.resize(6, 6);
  side.characteristicInverse(5, 5) = 1;
  side.waveSpeeds = {3, 2};
  // Points to a local of this test, as do the star targets and the maps set further down. The
  // record does not own them, so the reset may only drop the pointers.
  side.normal = &normal;
  side.n = 3;
  side.twoN = 6;
  side.combinations[2].numInstructions = 4;
  // Parts, candidates, value and target of quantities are each changed somewhere, here and in the
  // outputs below, so a reset that handles only the outer level is noticed.
  side.quantities[sliq_traction].parts.components = independentVector({1, 2, 3});
  side.quantities[sliq_traction].candidates[1].tangentialAngle = 0.3;
  side.waveProjectors.resize(2);
  side.pointCoordinates = {1, 2, 3};
  side.owner = &S;
  // Called for its side effect: it makes the record's own table and points starFieldTable at it,
  // which the reset must set back to null.
  S.fieldTable();
  S.flagMap = &fracture.ScalarFlags;
  S.parameterMap = &fracture.ScalarProperties;
  setScalar(S.outputs[slio_wBonded].parts, 0.25);
  S.outputs[slio_damage].value.setOrderDimType(0, 1, tenFULL);
  S.outputs[slio_contactFraction].target = independentVector({1});
  S.computeDerivatives = true;
  S.inSituEnergy = 4;
  S.bondedRequired = false;
  S.derivativeVariables.resize(3);
  S.primarySide = 1;
  S.secondarySide = 0;
  S.materialSideOf = {{0, 0}};
  S.sameMaterial = true;
  S.hasFracture = true;
  S.beta = 2;
  S.betaDelU = 3;
  S.dcont = -1;
  S.dsep = 1;
  S.stressScale = 5;
  S.velocityScale = 6;
  S.lengthScale = 7;
  S.damageMode = interfacial_damage_on;
  S.contactMode = contact_on;
  S.slipMode = slip_on;
  S.forceSlipSolutions = 0;
  S.frictionModel = friction_slip_weakeningPower;
  S.frictionIsotropic = false;
  S.muStatic = {0.5, 0.4, 30};
  S.muDynamic = {0.3};
  S.dc = 0.01;
  S.weakeningRegRatio = 0.5;
  S.weakeningExponent = 3;
  S.damageTractionModel = interfacial_damage_traction_HF;
  S.inSituTraction.setOrderDimType(1, 2, tenFULL);
  S.hasInSitu = true;
  // Making the number independent gives it a gradient as well as a value, so the reset has to
  // clear both.
  S.bondedTangential[1].setIndependent(2.0, 4);
  S.bondedTangentialValue = {{1, 2}};
  S.bondedNormal.setIndependent(1.0, 0);
  S.bondedNormalValue = 1;
  S.numDirections = 90;
  S.directionTrials.resize(90);
  S.bestDirection = 12;
  S.bestAngle = 0.3;
  S.bestPower = 2;
  S.impedanceSum.resize(3, 3);
  S.normalCoupling.resize(2, 1);
  S.normalCoupling(1, 0) = 3;
  S.admittanceNN = 2;
  S.starTractionTarget = &target;
  S.starVelocityTargets = {&target, &target};

  S.resetForPoint();
  expectRecordDefault(S);
  // The fracture data are borrowed: the reset lets go of them and leaves them alone.
  EXPECT_EQ(fracture.ScalarProperties.at(sfp_sn), 2.0);
}

// With no table set, fieldTable() makes one filled with the solid defaults and stores its address;
// with one set, it returns that very object. The second half compares addresses, so the contents
// of the caller's table do not matter.
TEST(InterfaceRecord, OwnFieldTableHasTheSolidDefaults) {
  PhyFldCTable expected;
  expected.setSLDefaults();
  SLInterfaceStarData S;
  const PhyFldCTable& made = S.fieldTable();
  EXPECT_EQ(S.starFieldTable, &made);
  for (std::size_t i = 0; i < PhyFldCTable::numSlots; ++i) EXPECT_EQ(made.slots[i], expected.slots[i]);
  // A caller's table is used as it is.
  PhyFldCTable caller;
  SLInterfaceStarData T;
  T.starFieldTable = &caller;
  EXPECT_EQ(&T.fieldTable(), &caller);
}

// The three candidate weights go in through the parts, and setOutputDefaults must give every
// output a value, some of them chosen by the damage, contact and slip modes.
TEST(InterfaceRecord, OutputDefaultsByMode) {
  struct Row {
    int damageMode, contactMode, slipMode;
    double damageInput, contactFraction, stickFraction;
  };
  // The damage input and the contact fraction are 1 only in the row where their mode is on; off
  // and mixed both give 0. The stick fraction runs the other way: 1 with slip off, 0 with slip on
  // or mixed.
  const Row rows[] = {
      {interfacial_damage_on, contact_on, slip_off, 1, 1, 1},
      {interfacial_damage_off, contact_off, slip_on, 0, 0, 0},
      {interfacial_damage_mixed, contact_mixed, slip_mixed, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.damageMode);
    // A new record for each row, so that no value left by the previous modes can satisfy the
    // checks.
    SLInterfaceStarData S;
    setScalar(S.outputs[slio_wBonded].parts, 0.2);
    setScalar(S.outputs[slio_wSlip].parts, 0.3);
    setScalar(S.outputs[slio_wSeparated].parts, 0.5);
    // A damage rate already present has to be carried into the output value, which is why 7.0 and
    // not 0 is expected for it.
    setScalar(S.outputs[slio_damageRate].parts, 7.0);
    S.damageMode = r.damageMode;
    S.contactMode = r.contactMode;
    S.slipMode = r.slipMode;
    // Reads the modes and the weights, so both have to be set before this call.
    S.setOutputDefaults();
    // Listed in the order of the output enumeration. If an output is added at its end, the missing
    // entry here becomes 0 without any compiler error, so the list has to be extended by hand.
    const double expected[SLInterfaceOutput_SIZE] = {
        0.2, 0.3, 0.5, r.damageInput, 0, r.contactFraction, r.stickFraction, 0, 0, 0, 0, 7.0, 0.4};
    for (int i = 0; i < SLInterfaceOutput_SIZE; ++i) {
      const vTensor<double>& v = S.outputs[static_cast<std::size_t>(i)].value;
      // Stops before v[0] is read, since an empty tensor has no first component.
      ASSERT_FALSE(v.isEmpty()) << i;
      EXPECT_EQ(v[0], expected[i]) << i;
    }
  }
}

// Leaves out one of the three weights at a time; each must stop the run, not default to zero. The
// DeathTest suffix makes GoogleTest run this suite ahead of the ordinary ones.
TEST(InterfaceRecordDeathTest, UnsetCandidateWeightStops) {
  for (int unset : {slio_wBonded, slio_wSlip, slio_wSeparated}) {
    SLInterfaceStarData S;
    // Steps through the weights by number, so the three have to stay consecutive in the
    // enumeration, with the bonded one first and the separated one last.
    for (int i = slio_wBonded; i <= slio_wSeparated; ++i)
      if (i != unset) setScalar(S.outputs[static_cast<std::size_t>(i)].parts, 0.5);
    QB_EXPECT_FATAL(S.setOutputDefaults(), "Value cannot be extracted");
  }
}

// ---- Vector parts ----

class VectorPartsTest : public ::testing::Test {
protected:
  // The split depends on the plane mode tables and on the global regularization functions, so both
  // are set up before any parts are evaluated.
  void SetUp() override {
    initSLPlaneModeInfo();
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
  }

  // The parts of x (independent variables 0, 1, ...) in plane mode planeMode.
  static SLInterfaceVectorParts partsOf(const std::vector<double>& x, int planeMode,
                                        bool derivatives) {
    // The components must be in place before the evaluation, which fills the remaining members
    // from them.
    SLInterfaceVectorParts p;
    p.components = independentVector(x);
    evaluateVectorParts(p, derivatives, planeMode, kScale, kBeta, true);
    return p;
  }
  // The closed-form rows stay far above this scale, their smallest tangential norm of 0.2 being
  // 200 times as large, and so can be compared with the plain unregularized formulas.
  static constexpr double kScale = 1e-3;
  // Weights the tangential part in the effective norm, the root of (beta t)^2 + n^2 with n the
  // positive part of the normal. Being different from 1, it makes a forgotten factor visible.
  static constexpr double kBeta = 1.5;
};

TEST_F(VectorPartsTest, ClosedFormsByPlaneMode) {
  const double b = kBeta;
  struct Row {
    int planeMode;
    std::vector<double> x;
    double normal, normalPart;
    std::vector<double> tangential, direction;
    double norm, angle, effective;
  };
  // Mode 1 worked through: 2.25 * 0.04 + 0.25 = 0.34, so the effective norm is about 0.583. In
  // mode 2 the normal of -0.5 drops out and 1.5 * 0.2 = 0.3 remains. With a single tangential
  // component the sign shows in the direction, -1 or 1, and the angle stays 0.
  const Row rows[] = {
      // One-dimensional: all normal, no tangential part.
      {0, {0.7}, 0.7, 0.7, {}, {}, 0.0, 0.0, 0.7},
      {1, {0.5, -0.2}, 0.5, 0.5, {-0.2}, {-1.0}, 0.2, 0.0, std::sqrt(b * b * 0.04 + 0.25)},
      // A compressive normal has no positive part.
      {2, {-0.5, 0.2}, -0.5, 0.0, {0.2}, {1.0}, 0.2, 0.0, b * 0.2},
      {3, {0.5, 0.3, -0.4}, 0.5, 0.5, {0.3, -0.4}, {0.6, -0.8}, 0.5, std::atan2(-0.4, 0.3),
       std::sqrt(b * b * 0.25 + 0.25)},
      // Anti-plane shear: no normal component, the scalar is tangential.
      {4, {-0.3}, 0.0, 0.0, {-0.3}, {-1.0}, 0.3, 0.0, b * 0.3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.planeMode);
    const SLInterfaceVectorParts p = partsOf(r.x, r.planeMode, true);
    EXPECT_NEAR(p.normal.value, r.normal, 1e-15);
    EXPECT_NEAR(p.normalPart.value, r.normalPart, 1e-15);
    // A one-dimensional vector must leave the tangential tensors empty, not sized with zeros.
    if (r.tangential.empty()) {
      EXPECT_TRUE(p.tangential.isEmpty());
      EXPECT_TRUE(p.tangentialDirection.isEmpty());
    } else {
      // Both sizes are asserted first because the loop below indexes the two tensors by the
      // expected length.
      ASSERT_EQ(p.tangential.numComponents(), static_cast<int>(r.tangential.size()));
      ASSERT_EQ(p.tangentialDirection.numComponents(), static_cast<int>(r.direction.size()));
      for (std::size_t i = 0; i < r.tangential.size(); ++i) {
        EXPECT_NEAR(p.tangential[static_cast<int>(i)].value, r.tangential[i], 1e-15);
        EXPECT_NEAR(p.tangentialDirection[static_cast<int>(i)].value, r.direction[i], 1e-12);
      }
    }
    EXPECT_NEAR(p.tangentialSquared.value, r.norm * r.norm, 1e-15);
    EXPECT_NEAR(p.tangentialNorm.value, r.norm, 1e-12);
    // The angle is atan2 of the second tangential component over the first, about -0.927 for {0.3,
    // -0.4}.
    EXPECT_NEAR(p.tangentialAngle, r.angle, 1e-12);
    EXPECT_NEAR(p.effectiveNorm.value, r.effective, 1e-12);
  }
}

// Compares the gradients carried through the split with differences of the values alone. The third
// case has components of 1 to 2 times kScale, where the regularization can matter; the others lie
// well above it.
TEST_F(VectorPartsTest, DerivativesAgainstCentralDifferences) {
  const std::vector<std::pair<int, std::vector<double>>> cases = {
      {1, {0.5, -0.2}}, {3, {0.5, 0.3, -0.4}}, {3, {0.0015, 0.002, 0.001}}, {4, {-0.3}}, {0, {0.7}}};
  using Pick = std::function<double(const SLInterfaceVectorParts&)>;
  // The order must match that of the list numbers below, since index k picks the value from one
  // and the gradient from the other.
  const std::vector<std::pair<const char*, Pick>> outputs = {
      {"normalPart", [](const SLInterfaceVectorParts& p) { return p.normalPart.value; }},
      {"tangentialNorm", [](const SLInterfaceVectorParts& p) { return p.tangentialNorm.value; }},
      {"effectiveNorm", [](const SLInterfaceVectorParts& p) { return p.effectiveNorm.value; }},
  };
  for (const auto& [mode, x] : cases) {
    // Derivatives are evaluated once per case. The pointers taken next refer into p, so it has to
    // outlive the loops.
    const SLInterfaceVectorParts p = partsOf(x, mode, true);
    const std::vector<const ADiff*> numbers = {&p.normalPart, &p.tangentialNorm, &p.effectiveNorm};
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      for (std::size_t j = 0; j < x.size(); ++j) {
        SCOPED_TRACE(std::string(outputs[k].first) + " mode " + std::to_string(mode) + " by " +
                     std::to_string(j));
        // Small against the smallest component, 0.001, yet large enough that rounding in the
        // difference stays far below the tolerance of 1e-6.
        const double h = 1e-7;
        std::vector<double> up = x, down = x;
        up[j] += h;
        down[j] -= h;
        const double fd = (outputs[k].second(partsOf(up, mode, false)) -
                           outputs[k].second(partsOf(down, mode, false))) /
                          (2.0 * h);
        // Covers outputs that do not depend on variable j, whose gradient must still be readable
        // and zero, such as the normal part in mode 4. A dependent example is the tangential norm
        // in mode 1, which has slope -1 by the component -0.2.
        EXPECT_NEAR(numbers[k]->grad(static_cast<int>(j)), fd, 1e-6);
      }
    }
  }
}

// Checks that input which is not a vector of order 1 leaves the parts at their defaults: first no
// components at all, then a tensor of order 0.
TEST_F(VectorPartsTest, OnlyVectorsAreSplit) {
  SLInterfaceVectorParts p;
  evaluateVectorParts(p, true, 3, kScale, kBeta, true);
  EXPECT_TRUE(p.tangential.isEmpty());
  EXPECT_EQ(p.effectiveNorm.value, 0.0);
  // What counts is the order, not the number of components: a one-component vector of order 1 is
  // split, as in the mode 0 row above, but this scalar of 4.0 must not become a normal.
  p.components.setOrderDimType(0, 3, tenFULL);
  p.components[0] = 4.0;
  evaluateVectorParts(p, true, 3, kScale, kBeta, true);
  EXPECT_EQ(p.normal.value, 0.0);
  EXPECT_TRUE(p.tangential.isEmpty());
}
