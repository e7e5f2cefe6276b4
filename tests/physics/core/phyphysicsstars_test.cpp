// Star values, inflow and initial values, boundary values and sources of the physics base, on
// hand-set points of a recording physics.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/dirtimeseqbc.h"
#include "config/phydescriptordata.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelement.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "physics/element/phyfieldvals.h"
#include "support/consoleecho.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

const PhyFldC kVelVal(pf_Vel, Val);
const PhyFldC kVelStar(pf_Vel, Star);
const PhyFldC kDispVal(pf_Disp, Val);
const PhyFldC kStrsVal(pf_StrsL, Val);
const PhyFldC kVelSrc(pf_Vel, Src);

vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setScalar(v);
  return t;
}

vTensor<double> vector2(double a, double b) {
  vTensor<double> t;
  t.setOrderDimType(1, 2, tenFULL);
  t(0) = a;
  t(1) = b;
  return t;
}

// A physics that records the hooks the defaults call and answers as a test sets it.
class RecordingPhysics : public PhyPhysics {
public:
  int riemannCalls = 0;
  int rotatedRiemannCalls = 0;
  int rigidCalls = 0;
  int fluxCalls = 0;
  int initialCalls = 0;
  bool solverAnswers = true;
  bool solverFillsBothSides = false;
  bool sourceProduced = false;
  std::vector<PhyFldC> damped;
  std::vector<vTensor<double>> bcValues;
  PhyImpedanceData impedance;
  GPDescriptor impedanceAskedFor; // the descriptor of the last impedance question

  bool Compute_RiemannStarValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int, int,
                                 intStage, const FacetCrdFlags&, ValDValReq, bool& onBothSides,
                                 std::vector<PhyFldC>& producedA,
                                 std::vector<PhyFldC>&) override {
    ++riemannCalls;
    onBothSides = solverFillsBothSides;
    if (!solverAnswers)
      return false;
    fldVals.cVal.getFieldValue(kVelStar, 0) = scalar(5.0);
    producedA.push_back(kVelStar);
    return true;
  }
  bool Compute_RiemannStarValuesRotated(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int,
                                        int, intStage, const FacetCrdFlags&, ValDValReq,
                                        bool& onBothSides, std::vector<PhyFldC>& producedA,
                                        std::vector<PhyFldC>&) override {
    ++rotatedRiemannCalls;
    onBothSides = false;
    fldVals.rVal.getFieldValue(kVelStar, 0) = scalar(7.0);
    producedA.push_back(kVelStar);
    return true;
  }
  bool Compute_RigidBoundaryStarValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int,
                                       int, intStage, const FacetCrdFlags&, ValDValReq,
                                       std::vector<PhyFldC>& produced) override {
    ++rigidCalls;
    fldVals.rVal.getFieldValue(kDispVal, 0) = scalar(9.0);
    produced.push_back(kDispVal);
    return true;
  }
  bool Compute_NonverticalBoundaryFlux(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                       ValDValReq, int) override {
    ++fluxCalls;
    return true;
  }
  // The boundary values: bcValues[i] prescribes the whole of the i-th listed key; then the
  // entries of bcGiven and bcFlagsGiven are written as they are. Every argument is recorded.
  struct BCCall {
    GPDescriptor facet, element;
    std::vector<PhyFldC> keys;
    int icbcNumber = -99;
    bool exactAtDescriptor = false;
    int facetKind = -1;
    std::vector<double> normal;
    std::map<PhyFldC, vTensor<int>> flagsOnEntry;
  };
  std::vector<BCCall> bcCalls;
  std::map<PhyFldC, vTensor<double>> bcGiven;
  std::map<PhyFldC, vTensor<int>> bcFlagsGiven;
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords&, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override {
    bcCalls.push_back(BCCall{facetDesc, elementDesc, fieldKeys, icbcNumber, exactAtDescriptor,
                             facetKind, normal, flags});
    for (std::size_t i = 0; i < fieldKeys.size() && i < bcValues.size(); ++i) {
      if (bcValues[i].isEmpty())
        continue;
      values[fieldKeys[i]] = bcValues[i];
      vTensor<int>& f = flags[fieldKeys[i]];
      f.setOrderType(bcValues[i].getOrder(), bcValues[i].tensorType);
      if (bcValues[i].getOrder() > 0)
        f.setDimensions(bcValues[i].data->getDimensions());
      for (int k = 0; k < f.numComponents(); ++k)
        f[k] = 1;
    }
    for (const auto& entry : bcGiven)
      values[entry.first] = entry.second;
    for (const auto& entry : bcFlagsGiven)
      flags[entry.first] = entry.second;
  }
  bool Compute_InitialConditionPhysics(const std::vector<double>&,
                                       const std::vector<PhyFldC>& pfcs, ptCoords&,
                                       PhyFieldVals& fldVals, CellBasisValues&,
                                       intStage) override {
    ++initialCalls;
    double v = 1.0;
    for (const PhyFldC& key : pfcs)
      fldVals.cVal.getFieldValue(key, 1) = scalar(v++);
    return true;
  }
  void getKinematicDampingFields(std::vector<PhyFldC>& fields) override { fields = damped; }
  bool Compute_SourceTermPhysics(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int e_Index,
                                 ValDValReq, int, intStage) override {
    if (sourceProduced)
      fldVals.cVal.getFieldValue(kVelSrc, e_Index) = scalar(4.0);
    return sourceProduced;
  }
  void getImpedanceData(const GPDescriptor& desc, ptCoords&, int, PhyImpedanceData& data) override {
    impedanceAskedFor = desc;
    data = impedance;
  }
};

// The run, its sub-configuration tables and one physics on a patch; points are set by hand.
class StarValuesTest : public ::testing::Test {
protected:
  StarValuesTest() : StarValuesTest(1) {}
  explicit StarValuesTest(int spaceDim) : run(spaceDim, true, 1), spaceDim_(spaceDim) {}

  qbtest::ElementRun run;
  int spaceDim_;
  PhyPatch patch;
  RecordingPhysics physics;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags sloped;   // a normal with space and time parts
  FacetCrdFlags vertical; // a normal in the space part alone

  void SetUp() override {
    physics.subConfigIndex = 0;
    physics.patch = &patch;
    physics.phyLocInElement = 0;
    // (x, t), or (x, y, t) on a plane.
    crds.setCartesianCrd(spaceDim_ == 1 ? std::vector<double>{0.25, 0.5}
                                        : std::vector<double>{0.25, 0.5, 0.0});
    PhySubConfig& s = sub();
    s.weakFormTerms.sizeTables();
    s.weakFormTerms.pfcStar_facet[0][intSAssembly][interiorT] = {kVelStar};
    s.weakFormTerms.pfcStar2Val_facet[0][intSAssembly][interiorT] = {kVelVal};
    s.weakFormTerms.pfcStar_facet[0][intSAssembly][boundaryT] = {kVelStar};
    s.starCrdSys = 0;
    sloped.resetToParts();
    vertical.resetToParts();
    vertical.flags = {1, 2};
    vertical.index = 0;
    ASSERT_TRUE(vertical.isNormalInSpacePart());
    ASSERT_FALSE(sloped.isNormalInSpacePart());
  }

  PhySubConfig& sub() { return run.sub(0); }

  // A facet point of cell type ct with `sides` slots in both frames, one physics per side.
  PhyFieldVals facetPoint(phyCell_t ct, int sides, BndryFT bndryT = noneBndryT) {
    PhyFieldVals v;
    v.cellT = PhyCellType(ct);
    v.bndryT = bndryT;
    v.desc = qbtest::descriptorOf(1);
    v.cVal.init(sides, sides, false);
    v.rVal.init(sides, sides, false);
    for (int i = 0; i < sides; ++i) {
      blitz::Array<bool, 1> flags(1);
      flags = false;
      v.bPPRiemann.push_back(flags);
    }
    v.validRiemann2Star = sides == 2;
    v.simpleRiemann = sides == 2;
    return v;
  }
};

// ---- star values ----

TEST_F(StarValuesTest, StarTypesAsATable) {
  struct Case {
    const char* name;
    phyCell_t ct;
    int sides;
    starFT starT;
    intStage stage;
    bool expected;
    bool starDone;      // bStar afterwards
    int riemannCalls;
  };
  const Case cases[] = {
      // No star list at the stage: nothing is computed, the point's stars count as done.
      {"not needed", interiorT, 2, starRiemann, intSPostSol, true, true, 0},
      {"average", interiorT, 2, starAve, intSAssembly, true, false, 0},
      {"other", interiorT, 2, starOther, intSAssembly, false, false, 0},
      {"Riemann, one physics", interiorT, 2, starRiemann, intSAssembly, true, true, 1},
      // One side only: star values are not allowed at the point.
      {"Riemann, not allowed", interiorT, 1, starRiemann, intSAssembly, false, false, 0},
  };
  for (const Case& c : cases) {
    physics.riemannCalls = 0;
    PhyFieldVals v = facetPoint(c.ct, c.sides);
    EXPECT_EQ(c.expected, physics.Compute_StarValues(crds, nullptr, v, basis, 0, 0, c.stage,
                                                     c.starT, sloped))
        << c.name;
    EXPECT_EQ(c.starDone, v.bStar) << c.name;
    EXPECT_EQ(c.riemannCalls, physics.riemannCalls) << c.name;
    if (c.starT == starAve) {
      EXPECT_FALSE(v.cVal.hasValue(kVelStar, 0)) << c.name;
    }
  }
}

TEST_F(StarValuesTest, TraceTakesTheOtherSidesValueOnTwoSidesAndStopsOnOne) {
  PhyFieldVals v = facetPoint(interiorT, 2);
  v.cVal.getFieldValue(kVelVal, 0) = scalar(1.0);
  v.cVal.getFieldValue(kVelVal, 1) = scalar(2.0);
  ASSERT_TRUE(physics.Compute_StarValues(crds, nullptr, v, basis, 0, 0, intSAssembly, starTrace,
                                         sloped));
  EXPECT_DOUBLE_EQ(2.0, v.cVal.getFieldValue(kVelStar, 0)());
  // The star entry shares the other side's value.
  v.cVal.getFieldValue(kVelVal, 1)() = 3.5;
  EXPECT_DOUBLE_EQ(3.5, v.cVal.getFieldValue(kVelStar, 0)());
  EXPECT_FALSE(v.cVal.hasValue(kVelStar, 1));

  PhyFieldVals one = facetPoint(interiorT, 1);
  QB_EXPECT_FATAL(physics.Compute_StarValues(crds, nullptr, one, basis, 0, 0, intSAssembly,
                                             starTrace, sloped),
                  "for (starT == starTrace) (taking the exterior trace as * value, there should "
                  "be exactly two sides to the interface, (fldVals.cVal.numFTotal != 2)!\n");
  QB_EXPECT_FATAL(physics.Compute_StarValues(crds, nullptr, v, basis, 0, 0, intSAssembly,
                                             static_cast<starFT>(7), sloped),
                  "unknown starT!\n");
}

TEST_F(StarValuesTest, RiemannValuesReachTheOtherSideAndTheLocalFrame) {
  struct Case {
    const char* name;
    bool simple;
    bool bothSides;
    bool rotateBack;
    int rT;
    bool starDone;
    bool onSide1;
    bool rotated;
  };
  const Case cases[] = {
      {"one physics", true, false, false, 0, true, true, false},
      // Further physics on the facet still have star values to give.
      {"several physics", false, false, false, 0, false, true, false},
      {"solver filled both sides", true, true, false, 0, true, false, false},
      {"rotated back, both frames", true, false, true, 2, true, true, true},
      {"rotated back, Cartesian only", true, false, true, 0, true, true, false},
  };
  for (const Case& c : cases) {
    sub().rotateObtainedReimannValue = c.rotateBack;
    physics.solverFillsBothSides = c.bothSides;
    PhyFieldVals v = facetPoint(interiorT, 2);
    v.simpleRiemann = c.simple;
    ASSERT_TRUE(physics.Compute_StarValues(crds, nullptr, v, basis, 0, c.rT, intSAssembly,
                                           starRiemann, sloped))
        << c.name;
    EXPECT_TRUE(v.bRiemann) << c.name;
    EXPECT_EQ(c.starDone, v.bStar) << c.name;
    EXPECT_EQ(c.onSide1, v.cVal.hasValue(kVelStar, 1)) << c.name;
    if (c.onSide1) {
      EXPECT_DOUBLE_EQ(5.0, v.cVal.getFieldValue(kVelStar, 1)()) << c.name;
    }
    EXPECT_EQ(c.rotated, v.rVal.hasValue(kVelStar, 0)) << c.name;
    EXPECT_EQ(c.rotated, v.rVal.hasValue(kVelStar, 1)) << c.name;
    if (c.rotated) {
      EXPECT_DOUBLE_EQ(5.0, v.rVal.getFieldValue(kVelStar, 1)()) << c.name;
    }
  }
  sub().rotateObtainedReimannValue = false;
}

TEST_F(StarValuesTest, RotatedSolverWhenStarsAreSolvedInTheLocalFrame) {
  sub().starCrdSys = 1;
  PhyFieldVals v = facetPoint(interiorT, 2);
  ASSERT_TRUE(physics.Compute_StarValues(crds, nullptr, v, basis, 0, 0, intSAssembly,
                                         starRiemann, sloped));
  EXPECT_EQ(1, physics.rotatedRiemannCalls);
  EXPECT_EQ(0, physics.riemannCalls);
  EXPECT_DOUBLE_EQ(7.0, v.rVal.getFieldValue(kVelStar, 1)());
  // Copied back into the Cartesian frame, on both sides.
  EXPECT_DOUBLE_EQ(7.0, v.cVal.getFieldValue(kVelStar, 0)());
  EXPECT_DOUBLE_EQ(7.0, v.cVal.getFieldValue(kVelStar, 1)());

  PhyFieldVals local = facetPoint(interiorT, 2);
  ASSERT_TRUE(physics.Compute_StarValues(crds, nullptr, local, basis, 0, 1, intSAssembly,
                                         starRiemann, sloped));
  EXPECT_FALSE(local.cVal.hasValue(kVelStar, 0));

  PhyFieldVals oneSided = facetPoint(interiorT, 2);
  oneSided.rVal.init(1, 1, false);
  QB_EXPECT_FATAL(physics.Compute_InteriorStarValues_Riemann2(crds, oneSided, basis, 0, 0,
                                                              intSAssembly, sloped),
                  "(fldVals.rVal.numFTotal != 2)!\n");
}

TEST_F(StarValuesTest, CartesianRiemannNeedsSideZeroAndTwoSides) {
  PhyFieldVals v = facetPoint(interiorT, 2);
  QB_EXPECT_FATAL(physics.Compute_InteriorStarValues_Riemann(crds, v, basis, 1, 0, intSAssembly,
                                                             sloped),
                  "the PhyPhysics is designed in a way that e_Index must be equal to 0!\n");
  PhyFieldVals three = facetPoint(interiorT, 2);
  three.cVal.init(3, 3, false);
  QB_EXPECT_FATAL(physics.Compute_InteriorStarValues_Riemann(crds, three, basis, 0, 0,
                                                             intSAssembly, sloped),
                  "(fldVals.cVal.numFTotal != 2)!\n");
  // A solver that declines ends the computation before any check or copy.
  physics.solverAnswers = false;
  EXPECT_FALSE(physics.Compute_InteriorStarValues_Riemann(crds, three, basis, 1, 0, intSAssembly,
                                                          sloped));
  EXPECT_FALSE(three.bRiemann);
  physics.solverAnswers = true;
}

TEST_F(StarValuesTest, BaseRiemannSolversDeclineAndMarkTheirStarsDone) {
  PhyPhysics base;
  base.subConfigIndex = 0;
  base.patch = &patch;
  PhyFieldVals v = facetPoint(interiorT, 2);
  bool both = true;
  std::vector<PhyFldC> a, b;
  EXPECT_FALSE(base.Compute_RiemannStarValues(crds, v, basis, 0, 0, intSAssembly, sloped,
                                              ValDValReq{}, both, a, b));
  EXPECT_FALSE(both);
  EXPECT_TRUE(v.bPPRiemann[0](0));
  EXPECT_FALSE(v.bPPRiemann[1](0));

  PhyFieldVals w = facetPoint(interiorT, 2);
  EXPECT_FALSE(base.Compute_StarValues(crds, nullptr, w, basis, 0, 0, intSAssembly, starRiemann,
                                       sloped));
  EXPECT_TRUE(w.bPPRiemann[0](0));
  EXPECT_FALSE(w.bRiemann);
  // Marked done: asked again, the facet's stars are not recomputed.
  bool interface = true;
  EXPECT_TRUE(base.Compute_FacetStarValues(crds, nullptr, w, basis, 0, 0, intSAssembly, sloped,
                                           interface));
  EXPECT_FALSE(interface);

  for (auto call : {0, 1, 2}) {
    PhyFieldVals p = facetPoint(boundaryT, 2, rigidBndryT);
    std::vector<PhyFldC> produced;
    bool answer = true;
    if (call == 0)
      answer = base.Compute_RiemannStarValuesRotated(crds, p, basis, 0, 0, intSAssembly, sloped,
                                                     ValDValReq{}, both, a, b);
    else if (call == 1)
      answer = base.Compute_StarValuesMark(crds, p, basis, 0, 0, intSAssembly, sloped,
                                           ValDValReq{}, produced);
    else
      answer = base.Compute_RigidBoundaryStarValues(crds, p, basis, 0, 0, intSAssembly, sloped,
                                                    ValDValReq{}, produced);
    EXPECT_FALSE(answer) << call;
    EXPECT_TRUE(p.bPPRiemann[0](0)) << call;
  }
  // A point without a flag for the physics stops instead of writing past its list.
  PhyFieldVals none = facetPoint(inflowT, 0);
  QB_EXPECT_FATAL(base.Compute_StarValuesMark(crds, none, basis, 0, 0, intSAssembly, sloped,
                                              ValDValReq{}, a),
                  "the point keeps no star-done flag for physics 0 of side 0\n");
}

TEST_F(StarValuesTest, BoundaryStarsByBoundaryType) {
  struct Case {
    BndryFT type;
    int rT;
    int riemannCalls;
    int rigidCalls;
    bool cartesianDisp;
  };
  const Case cases[] = {
      {prescribedBndryT, 0, 1, 0, false},
      {reflectionBndryT, 0, 1, 0, false},
      {transmittingBndryT, 0, 1, 0, false},
      {rigidBndryT, 0, 0, 1, true},
      {rigidBndryT, 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    physics.riemannCalls = 0;
    physics.rigidCalls = 0;
    PhyFieldVals v = facetPoint(boundaryT, 2, c.type);
    ASSERT_TRUE(physics.Compute_StarValues(crds, nullptr, v, basis, 0, c.rT, intSAssembly,
                                           starRiemann, sloped))
        << c.type;
    EXPECT_EQ(c.riemannCalls, physics.riemannCalls) << c.type;
    EXPECT_EQ(c.rigidCalls, physics.rigidCalls) << c.type;
    EXPECT_TRUE(v.bPPRiemann[0](0)) << c.type;
    EXPECT_TRUE(v.bRiemann) << c.type;
    EXPECT_EQ(c.cartesianDisp, v.cVal.hasValue(kDispVal, 0)) << c.type;
  }
  // An interior facet never takes the boundary path, whatever its boundary type says.
  physics.riemannCalls = physics.rigidCalls = 0;
  PhyFieldVals interior = facetPoint(interiorT, 2, rigidBndryT);
  ASSERT_TRUE(physics.Compute_StarValues(crds, nullptr, interior, basis, 0, 0, intSAssembly,
                                         starRiemann, sloped));
  EXPECT_EQ(1, physics.riemannCalls);
  EXPECT_EQ(0, physics.rigidCalls);

  PhyFieldVals other = facetPoint(boundaryT, 2, otherBndryT);
  QB_EXPECT_FATAL(physics.Compute_BoundaryStarValues(crds, other, basis, 0, 0, intSAssembly,
                                                     sloped),
                  "invalid bndryT!\n");
  QB_EXPECT_FATAL(physics.Compute_BoundaryStarValues(crds, other, basis, 1, 0, intSAssembly,
                                                     sloped),
                  "the PhyPhysics is designed in a way that e_Index must be equal to 0!\n");
}

// ---- inflow and initial values ----

TEST_F(StarValuesTest, KinematicDampingOptions) {
  struct Case {
    int option;
    double reduction;
    double second;
    double expected;
  };
  const Case cases[] = {
      {0, 0.5, 1.0, 2.0},  // no damping
      {0, 0.5, 0.0, 2.0},  // no damping at zero either
      {0, 0.5, -0.3, 0.6}, // the magnitude of a negative second value
      {1, 0.5, -0.3, 1.0}, // the first value
  };
  physics.damped = {kVelVal};
  PdePseudoTimeMngr& manager = run.config().pdePseudoTimeMngr;
  for (const Case& c : cases) {
    manager.kinDmpFreqT = static_cast<KinDmpFreqT>(c.option);
    manager.velocityReductionFactor = c.reduction;
    manager.visousDampingPara0 = c.second;
    PhyFieldVals v = facetPoint(inflowT, 2);
    v.cellT = PhyCellType(inflowT, true);
    // The initial condition gives (Vel, Val) 1 and (Disp, Val) 2 on the inflow side.
    ASSERT_TRUE(physics.Compute_Facet_inflowT_Nbr({kDispVal, kVelVal}, crds, v, basis, 0, 0,
                                                  intSAssembly));
    EXPECT_NEAR(c.expected, v.cVal.getFieldValue(kVelVal, 1)(), 1e-15) << c.option << c.second;
    EXPECT_DOUBLE_EQ(1.0, v.cVal.getFieldValue(kDispVal, 1)()) << c.option << c.second;
  }
  manager.kinDmpFreqT = kdf_maxKineticEnergy;
  PhyFieldVals v = facetPoint(inflowT, 2);
  v.cellT = PhyCellType(inflowT, true);
  QB_EXPECT_FATAL(
      physics.Compute_Facet_inflowT_Nbr({kVelVal}, crds, v, basis, 0, 0, intSAssembly),
      "Invalid option\n");
  QB_EXPECT_ECHO_THEN_FATAL(
      physics.Compute_Facet_inflowT_Nbr({kVelVal}, crds, v, basis, 0, 0, intSAssembly),
      "kinematic damping option phyConf->pdePseudoTimeMngr.kinDmpFreqT\tmaxKineticEnergy\t not "
      "implemented\n",
      "Invalid option\n");
}

TEST_F(StarValuesTest, InitialValuesCarryZeroDerivatives) {
  PhyFieldVals v = facetPoint(inflowT, 2);
  v.cellT = PhyCellType(inflowT, true);
  ASSERT_TRUE(physics.Compute_FacetInflowFromIC({kVelVal, kDispVal}, crds, v, basis, 0, 0,
                                                intSAssembly));
  EXPECT_EQ(1, physics.initialCalls);
  EXPECT_DOUBLE_EQ(1.0, v.cVal.getFieldValue(kVelVal, 1)());
  EXPECT_DOUBLE_EQ(2.0, v.cVal.getFieldValue(kDispVal, 1)());
  for (const PhyFldC& key : {kVelVal, kDispVal})
    for (int k = 0; k < v.cVal.numFElements; ++k) {
      const dTensor& d = v.cVal.getFieldDValue(key, 1, k);
      EXPECT_EQ(1, d.state) << k; // zero
      EXPECT_TRUE(d.tensor.isEmpty()) << k;
    }
  // Nothing lands on the inner side.
  EXPECT_FALSE(v.cVal.hasValue(kVelVal, 0));
}

TEST_F(StarValuesTest, InflowFromTheElementBelowWithDamping) {
  fillPhyComputeTables();
  fillPhyDerivedOpTables();
  qbtest::ScopedScalarPhysics scoped;
  qbtest::scalarPhysicsProbe().velValue = vector2(2.0, 4.0);
  PhyElementBase below;
  below.physics.push_back(new qbtest::ScalarTestPhysics()); // the element deletes it
  below.numPhysics = 1;
  below.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_Vel))] = 0;

  PdePseudoTimeMngr& manager = run.config().pdePseudoTimeMngr;
  manager.kinDmpFreqT = kdf_always;
  manager.velocityReductionFactor = 0.5;
  physics.damped = {kVelVal};
  PhyFieldVals v = facetPoint(inflowT, 2);
  v.peFacet = {nullptr, &below};
  ASSERT_TRUE(physics.Compute_Facet_inflowT_Nbr({kVelVal}, crds, v, basis, 0, 0, intSAssembly));
  EXPECT_EQ(0, physics.initialCalls);
  EXPECT_EQ(1, qbtest::scalarPhysicsProbe().valCalls);
  const vTensor<double>& inflow = v.cVal.getFieldValue(kVelVal, 1);
  EXPECT_DOUBLE_EQ(1.0, inflow(0));
  EXPECT_DOUBLE_EQ(2.0, inflow(1));
  EXPECT_FALSE(v.cVal.hasValue(kVelVal, 0));
}

// ---- boundary values ----

TEST_F(StarValuesTest, BoundaryValuesByType) {
  // With an exact solution the boundary values live in the Cartesian frame.
  sub().setHasExactSolution(true);
  physics.bcValues = {scalar(100.0), scalar(101.0), scalar(102.0)};
  struct Case {
    BndryFT type;
    std::vector<PhyFldC> list;
    bool answer;
    double vel;  // ghost (Vel, Val)
    double disp; // ghost (Disp, Val), -1: none
  };
  const Case cases[] = {
      {prescribedBndryT, {kVelVal}, true, 100.0, -1.0},
      // A rigid boundary adds the displacement once, never twice.
      {rigidBndryT, {kVelVal}, true, 100.0, 101.0},
      {rigidBndryT, {kDispVal, kVelVal}, true, 101.0, 100.0},
      // Transmitting: a zero ghost of the inner value's shape.
      {transmittingBndryT, {kVelVal}, true, 0.0, -1.0},
      {otherBndryT, {kVelVal}, false, -1.0, -1.0},
  };
  for (const Case& c : cases) {
    physics.fluxCalls = 0;
    PhyFieldVals v = facetPoint(boundaryT, 2, c.type);
    v.cVal.getFieldValue(kVelVal, 0) = scalar(3.0);
    v.cVal.getFieldValue(kDispVal, 0) = scalar(4.0);
    EXPECT_EQ(c.answer, physics.Compute_BoundaryValues(crds, c.list, v, basis,
                                                       ValDValReq{true, false}, 0, c.type,
                                                       intSAssembly, vertical, 0))
        << c.type;
    EXPECT_EQ(c.vel >= 0.0, v.cVal.hasValue(kVelVal, 1)) << c.type;
    if (c.vel >= 0.0) {
      EXPECT_DOUBLE_EQ(c.vel, v.cVal.getFieldValue(kVelVal, 1)()) << c.type;
    }
    EXPECT_EQ(c.disp >= 0.0, v.cVal.hasValue(kDispVal, 1)) << c.type;
    if (c.disp >= 0.0) {
      EXPECT_DOUBLE_EQ(c.disp, v.cVal.getFieldValue(kDispVal, 1)()) << c.type;
    }
    // The inner values stay as they were.
    EXPECT_DOUBLE_EQ(3.0, v.cVal.getFieldValue(kVelVal, 0)()) << c.type;
    EXPECT_EQ(0, physics.fluxCalls) << c.type;
  }
  // Empty list: nothing to do, whatever the type.
  PhyFieldVals v = facetPoint(boundaryT, 2, static_cast<BndryFT>(12));
  EXPECT_TRUE(physics.Compute_BoundaryValues(crds, {}, v, basis, ValDValReq{}, 0, v.bndryT,
                                             intSAssembly, vertical, 0));
  QB_EXPECT_FATAL(physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis, ValDValReq{}, 0,
                                                 reflectionBndryT, intSAssembly, vertical, 0),
                  "invalid bndryT sent to the function!\n");
  QB_EXPECT_ECHO_THEN_FATAL(physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis,
                                                           ValDValReq{}, 0, reflectionBndryT,
                                                           intSAssembly, vertical, 0),
                            "bndryT !\nreflectionBndryT\n",
                            "invalid bndryT sent to the function!\n");
}

TEST_F(StarValuesTest, BoundaryValuesOfSlopedFacetsAndFrames) {
  sub().setHasExactSolution(true);
  physics.bcValues = {scalar(100.0)};
  PhyFieldVals v = facetPoint(boundaryT, 2, prescribedBndryT);
  v.cVal.getFieldValue(kVelVal, 0) = scalar(3.0);
  // rT 2: the values are wanted in both frames, and the stage's boundary terms are Cartesian.
  ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis, ValDValReq{true, false},
                                             2, prescribedBndryT, intSAssembly, sloped, 0));
  EXPECT_EQ(1, physics.fluxCalls);
  EXPECT_FALSE(v.rVal.hasValue(kVelVal, 1));
  sub().allValues4BothCoordinateBoundaryFacet = true;
  PhyFieldVals both = facetPoint(boundaryT, 2, prescribedBndryT);
  both.cVal.getFieldValue(kVelVal, 0) = scalar(3.0);
  ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, both, basis,
                                             ValDValReq{true, false}, 2, prescribedBndryT,
                                             intSAssembly, vertical, 0));
  EXPECT_DOUBLE_EQ(100.0, both.rVal.getFieldValue(kVelVal, 1)());
  sub().allValues4BothCoordinateBoundaryFacet = false;

  // Without an exact solution they live in the local frame, and the Cartesian boundary terms of
  // the stage get a copy.
  sub().setHasExactSolution(false);
  PhyFieldVals local = facetPoint(boundaryT, 2, prescribedBndryT);
  local.rVal.getFieldValue(kVelVal, 0) = scalar(3.0);
  ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, local, basis,
                                             ValDValReq{true, false}, 0, prescribedBndryT,
                                             intSAssembly, vertical, 0));
  EXPECT_DOUBLE_EQ(100.0, local.rVal.getFieldValue(kVelVal, 1)());
  EXPECT_DOUBLE_EQ(100.0, local.cVal.getFieldValue(kVelVal, 1)());
  EXPECT_FALSE(local.cVal.hasValue(kVelVal, 0));
  PhyFieldVals noInner = facetPoint(boundaryT, 2, prescribedBndryT);
  QB_EXPECT_FATAL(physics.Compute_BoundaryValues(crds, {kVelVal}, noInner, basis, ValDValReq{},
                                                 0, prescribedBndryT, intSAssembly, vertical, 0),
                  "the boundary value of v has no inner value\n");

  sub().setHasExactSolution(true);
  sub().weakFormTerms.coordSystem[intSAssembly][boundaryT] = 3;
  PhyFieldVals odd = facetPoint(boundaryT, 2, prescribedBndryT);
  odd.cVal.getFieldValue(kVelVal, 0) = scalar(3.0);
  QB_EXPECT_FATAL(physics.Compute_BoundaryValues(crds, {kVelVal}, odd, basis, ValDValReq{}, 0,
                                                 prescribedBndryT, intSAssembly, vertical, 0),
                  "unknown rT !\n");
}

TEST_F(StarValuesTest, TimeSequenceBoundaryDataWithAndWithoutData) {
  // Direction 0 prescribes a traction of 6 from time 0; the velocity stays the inner one.
  std::istringstream text("{ num_dirs 1 dir_time_seq_BC 1 { bcType Neumann loadBaseValue 6 "
                          "loadTraction on } }");
  text >> run.config().bndyTimeSequences[1];
  physics.impedance.keyA = kStrsVal;
  physics.impedance.keyB = kVelVal;
  physics.impedance.componentsA = {{{0, 0, 0}}};
  physics.impedance.componentsB = {{{0, 0, 0}}};
  physics.impedance.impedances = {2.0};

  // The impedance is the material's: the owning element's descriptor names it, the facet's
  // (flag 1) only names the boundary.
  PhyElementBase owner;
  owner.phyDesc = qbtest::descriptorOf(6);
  physics.peParent = &owner;

  PhyFieldVals v = facetPoint(boundaryT, 2, static_cast<BndryFT>(20));
  v.rVal.init(1, 2, false);
  vTensor<double> stress;
  stress.setOrderDimType(2, 2, tenFULL);
  stress(0, 0) = -1.0;
  stress(0, 1) = 0.5;
  v.rVal.getFieldValue(kStrsVal, 0) = stress;
  v.rVal.getFieldValue(kVelVal, 0) = vector2(0.25, 0.75);
  ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis, ValDValReq{true, false},
                                             1, v.bndryT, intSAssembly, vertical, 0));
  const vTensor<double>& traction = v.rVal.getFieldValue(kStrsVal, 1);
  const vTensor<double>& velocity = v.rVal.getFieldValue(kVelVal, 1);
  EXPECT_DOUBLE_EQ(6.0, traction(0, 0));
  EXPECT_DOUBLE_EQ(0.0, traction(0, 1)); // a component no direction loads
  EXPECT_DOUBLE_EQ(0.25, velocity(0));
  // The inner values are untouched.
  EXPECT_DOUBLE_EQ(-1.0, v.rVal.getFieldValue(kStrsVal, 0)(0, 0));
  EXPECT_EQ(physics.impedanceAskedFor, owner.phyDesc);
  physics.peParent = nullptr;

  PhyFieldVals missing = facetPoint(boundaryT, 2, static_cast<BndryFT>(20));
  missing.desc = qbtest::descriptorOf(5);
  QB_EXPECT_FATAL(physics.Compute_BoundaryValues(crds, {kVelVal}, missing, basis, ValDValReq{},
                                                 1, missing.bndryT, intSAssembly, vertical, 0),
                  "Cannot find BC data\n");
  QB_EXPECT_ECHO_THEN_FATAL(physics.Compute_BoundaryValues(crds, {kVelVal}, missing, basis,
                                                           ValDValReq{}, 1, missing.bndryT,
                                                           intSAssembly, vertical, 0),
                            "Facet desc\t1\t\t5\t\n", "Cannot find BC data\n");
}

TEST_F(StarValuesTest, TimeSequenceBoundaryDerivativesFollowTheFreeQuantity) {
  // A prescribed traction: the boundary velocity is the inner one, so its derivative rows are the
  // inner rows, and the traction depends on no unknown.
  std::istringstream text("{ num_dirs 1 dir_time_seq_BC 1 { bcType Neumann loadBaseValue 6 "
                          "loadTraction on } }");
  text >> run.config().bndyTimeSequences[1];
  physics.impedance.keyA = kStrsVal;
  physics.impedance.keyB = kVelVal;
  physics.impedance.componentsA = {{{0, 0, 0}}};
  physics.impedance.componentsB = {{{1, 0, 0}}};

  PhyFieldVals v = facetPoint(boundaryT, 2, static_cast<BndryFT>(20));
  v.rVal.init(1, 2, false);
  vTensor<double> stress;
  stress.setOrderDimType(2, 2, tenFULL);
  v.rVal.getFieldValue(kStrsVal, 0) = stress;
  v.rVal.getFieldValue(kVelVal, 0) = vector2(0.25, 0.75);
  gVector stressRow(3, 2), velocityRow(3, 2);
  stressRow(3) = 4.0;
  stressRow(4) = 5.0;
  velocityRow(3) = -1.0;
  velocityRow(4) = 0.5;
  dTensor& dStress = v.rVal.getFieldDValue(kStrsVal, 0, 0);
  dStress.setShapeFromTensor(stress);
  const int i00[2] = {0, 0};
  dStress.referenceAt(i00, stressRow);
  dTensor& dVelocity = v.rVal.getFieldDValue(kVelVal, 0, 0);
  dVelocity.setShapeFromTensor(v.rVal.getFieldValue(kVelVal, 0));
  const int i1[1] = {1};
  dVelocity.referenceAt(i1, velocityRow);

  ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis, ValDValReq{true, true},
                                             1, v.bndryT, intSAssembly, vertical, 0));
  EXPECT_DOUBLE_EQ(6.0, v.rVal.getFieldValue(kStrsVal, 1)(0, 0));
  EXPECT_DOUBLE_EQ(0.75, v.rVal.getFieldValue(kVelVal, 1)(1));
  // No impedance listed: the data got -1 and still prescribe the traction.
  const dTensor* ghostVelocity = nullptr;
  ASSERT_TRUE(v.rVal.eF[1].hasDValueFacetDep(kVelVal, 0, &ghostVelocity));
  const gVector& row = ghostVelocity->tensor(1);
  EXPECT_EQ(3, row.start());
  EXPECT_EQ(5, row.end());
  EXPECT_DOUBLE_EQ(-1.0, row(3));
  EXPECT_DOUBLE_EQ(0.5, row(4));
  EXPECT_FALSE(v.rVal.eF[1].hasDValueFacetDep(kStrsVal, 0));
}

// ---- boundary-value derivatives ----

// Boundary values on a plane (two space directions): the velocity has two components. The inner
// velocity is u_k = sum_j N_j c_(k,j), with the linear triangle's shape values N = (0.2, 0.3, 0.5)
// at the point and the dofs of component k numbered 3k, 3k+1, 3k+2; so du_k/dc is the row N on
// the dofs of component k, and a boundary value that keeps u_k has that row too, while a prescribed
// one depends on no dof.
class BoundaryDerivativeTest : public StarValuesTest {
protected:
  BoundaryDerivativeTest() : StarValuesTest(2) {}

  void SetUp() override {
    StarValuesTest::SetUp();
    sub().setHasExactSolution(true); // the boundary values live in cVal
    for (int k = 0; k < 2; ++k) {
      rows[k] = gVector(3 * k, 3);
      for (int j = 0; j < 3; ++j)
        rows[k](3 * k + j) = shapes[j];
    }
  }

  // Boundary data of descriptor 1 for the velocity: component 0 is 9 with the flag given.
  void readBoundaryData(int flag) {
    DescriptorDataRunContext context;
    context.spaceDim = 2;
    context.inputGeometryFileName = "inputMesh/square.meshn";
    std::istringstream in("PhyDescriptorData_v1 a 0 b 0 c 0 f NONE flagDataSet { flagData {\n"
                          " Group 1 BC { subGroup 1 1 { flag { 10 1 100 2 300 " +
                          std::to_string(flag) + " } data { 200 9 } } }\n} }\n");
    sub().descData.setCrdSpaceDim(2);
    sub().descData.read(in, context);
  }

  // A prescribed-boundary point whose inner velocity is (1.5, -2) with the rows above.
  PhyFieldVals innerPoint() {
    PhyFieldVals v = facetPoint(boundaryT, 2, prescribedBndryT);
    v.cVal.init(1, 2, false);
    vTensor<double>& u = v.cVal.getFieldValue(kVelVal, 0);
    u = vector2(1.5, -2.0);
    dTensor& du = v.cVal.getFieldDValue(kVelVal, 0, 0);
    du.setShapeFromTensor(u);
    for (int k = 0; k < 2; ++k) {
      const int index[1] = {k};
      du.referenceAt(index, rows[k]);
    }
    return v;
  }

  // The boundary side's derivative of component k: present, and the row N on component k's dofs
  // (follows) or no row (prescribed).
  void expectRow(const PhyFieldVals& v, int k, bool follows) const {
    const dTensor* d = nullptr;
    ASSERT_TRUE(v.cVal.eF[1].hasDValueFacetDep(kVelVal, 0, &d));
    if (d->state == 1) { // all zero
      EXPECT_FALSE(follows) << k;
      return;
    }
    const gVector& row = d->tensor(k);
    if (!follows) {
      EXPECT_TRUE(row.isEmpty()) << k;
      return;
    }
    ASSERT_EQ(row.start(), 3 * k);
    ASSERT_EQ(row.end(), 3 * k + 3);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(row(3 * k + j), shapes[j]) << k << " " << j;
  }

  const double shapes[3] = {0.2, 0.3, 0.5};
  gVector rows[2];
};

TEST_F(BoundaryDerivativeTest, PrescribedComponentsAreConstantsFreeOnesFollowTheInnerValue) {
  struct Case {
    const char* name;
    int dataFlag;                 // 0: no boundary data (the physics answers)
    std::vector<double> physicsValue; // what the physics prescribes (empty: nothing)
    double ghost[2];
    bool follows[2];
  };
  const Case cases[] = {
      {"physics prescribes the whole value", 0, {7.0, 8.0}, {7.0, 8.0}, {false, false}},
      {"physics prescribes nothing", 0, {}, {1.5, -2.0}, {true, true}},
      {"data prescribe component 0", 1, {}, {9.0, -2.0}, {false, true}},
      {"data flag 2 counts as prescribed", 2, {}, {9.0, -2.0}, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub().descData = PhyDescriptorData();
    if (c.dataFlag != 0)
      readBoundaryData(c.dataFlag);
    physics.bcValues.clear();
    if (!c.physicsValue.empty())
      physics.bcValues = {vector2(c.physicsValue[0], c.physicsValue[1])};
    for (const bool derivatives : {false, true}) {
      PhyFieldVals v = innerPoint();
      // A row left on the boundary side by an earlier point must not survive.
      dTensor& stale = v.cVal.getFieldDValue(kVelVal, 1, 0);
      stale.setShapeFromTensor(v.cVal.getFieldValue(kVelVal, 0));
      const int index0[1] = {0};
      stale.referenceAt(index0, rows[1]);
      ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis,
                                                 ValDValReq{true, derivatives}, 0,
                                                 prescribedBndryT, intSAssembly, vertical, 0));
      const vTensor<double>& ghost = v.cVal.getFieldValue(kVelVal, 1);
      EXPECT_EQ(ghost(0), c.ghost[0]) << derivatives;
      EXPECT_EQ(ghost(1), c.ghost[1]) << derivatives;
      if (!derivatives)
        continue;
      for (int k = 0; k < 2; ++k)
        expectRow(v, k, c.follows[k]);
      // The inner side keeps its own rows.
      EXPECT_EQ(v.cVal.getFieldDValue(kVelVal, 0, 0).tensor(1).start(), 3);
    }
  }
}

TEST_F(BoundaryDerivativeTest, RigidBoundaryDisplacementAndAnUnknownFlag) {
  // A rigid boundary adds the displacement, whose ghost keeps the inner value and rows.
  physics.bcValues = {vector2(7.0, 8.0)};
  PhyFieldVals v = innerPoint();
  v.bndryT = rigidBndryT;
  v.cVal.getFieldValue(kDispVal, 0) = scalar(0.25);
  gVector dispRow(6, 1);
  dispRow(6) = 0.75;
  dTensor& dDisp = v.cVal.getFieldDValue(kDispVal, 0, 0);
  dDisp.setShapeFromTensor(v.cVal.getFieldValue(kDispVal, 0));
  dDisp.referenceAt(nullptr, dispRow);
  ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis, ValDValReq{true, true},
                                             0, rigidBndryT, intSAssembly, vertical, 0));
  expectRow(v, 0, false);
  expectRow(v, 1, false);
  EXPECT_EQ(v.cVal.getFieldValue(kDispVal, 1)(), 0.25);
  const dTensor* ghostDisp = nullptr;
  ASSERT_TRUE(v.cVal.eF[1].hasDValueFacetDep(kDispVal, 0, &ghostDisp));
  ASSERT_EQ(ghostDisp->tensor().start(), 6);
  EXPECT_EQ(ghostDisp->tensor()(6), 0.75);

  // Flags other than 0, 1 and 2 stop once derivatives are wanted.
  physics.bcValues.clear();
  readBoundaryData(3);
  PhyFieldVals values = innerPoint();
  ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kVelVal}, values, basis,
                                             ValDValReq{true, false}, 0, prescribedBndryT,
                                             intSAssembly, vertical, 0));
  EXPECT_EQ(values.cVal.getFieldValue(kVelVal, 1)(0), 9.0);
  PhyFieldVals derivatives = innerPoint();
  QB_EXPECT_FATAL(physics.Compute_BoundaryValues(crds, {kVelVal}, derivatives, basis,
                                                 ValDValReq{true, true}, 0, prescribedBndryT,
                                                 intSAssembly, vertical, 0),
                  "flag should only take values 0 (interior value) or 1 (prescribed)!\n");
}

// ---- boundary values the physics prescribes ----

// Boundary values from the physics on a plane: the facet's descriptor is 1, the owning element's
// 6, the facet form's space components are 2.5 * (0.6, -0.8), with a time component, so the
// outward unit normal is (0.6, -0.8).
class PhysicsBoundaryValuesTest : public BoundaryDerivativeTest {
protected:
  void SetUp() override {
    BoundaryDerivativeTest::SetUp();
    owner.phyDesc = qbtest::descriptorOf(6);
    physics.peParent = &owner;
    const CoordinateFacts facts = currentCoordinateFacts();
    ASSERT_GE(facts.spaceIndex, 0);
    ASSERT_EQ(2, facts.numParts);
    geometry.resizeFacets(1, 1);
    PhyFacetForm& form = geometry.facet_dForms[0];
    form.resize(facts.numParts);
    VECTOR space(2), time(1);
    space(0) = 1.5;
    space(1) = -2.0;
    time(0) = 0.75;
    form.sdxi[static_cast<std::size_t>(facts.spaceIndex)].reference(space);
    form.sdxi[static_cast<std::size_t>(1 - facts.spaceIndex)].reference(time);
    form.sdxAll.resize(3);
    form.sdxAll = 1.5, -2.0, 0.75;
    form.computeMagnitudes();
  }

  PhyFieldVals boundaryPoint() {
    PhyFieldVals v = innerPoint();
    v.gProp = &geometry;
    return v;
  }

  bool boundaryValues(PhyFieldVals& v, bool derivatives, BndryFT type = prescribedBndryT) {
    return physics.Compute_BoundaryValues(crds, {kVelVal}, v, basis,
                                          ValDValReq{true, derivatives}, 0, type, intSAssembly,
                                          vertical, 0);
  }

  static vTensor<int> flags2(int a, int b) {
    vTensor<int> t;
    t.setOrderDimType(1, 2, tenFULL);
    t(0) = a;
    t(1) = b;
    return t;
  }

  PhyElementBase owner;
  PhyGeomInterface geometry;
};

TEST_F(PhysicsBoundaryValuesTest, ThePhysicsGetsTheFacetsLoadNumberFrameKindAndNormal) {
  struct Case {
    const char* name;
    const char* flagData; // descriptor data text, or null for none
    int icbcNo;           // the descriptor data's own load number
    int expectedLoad;
  };
  const Case cases[] = {
      {"no flag-data set: the descriptor data's number", nullptr, 17, 17},
      // The set numbers its boundary group 42 but holds no entry for the facet's flag 1, so the
      // physics answers with that number.
      {"flag-data set with a boundary number", "Group 1 BC { subGroup 1 7 { flag { 10 1 } data "
                                               "{ 200 9 } } } number 42",
       17, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub().descData = PhyDescriptorData();
    if (c.flagData != nullptr) {
      DescriptorDataRunContext context;
      context.spaceDim = 2;
      context.inputGeometryFileName = "inputMesh/square.meshn";
      std::istringstream in(std::string("PhyDescriptorData_v1 a 0 b 0 c 0 f NONE flagDataSet { "
                                        "flagData {\n") +
                            c.flagData + "\n} }\n");
      sub().descData.setCrdSpaceDim(2);
      sub().descData.read(in, context);
      ASSERT_FALSE(sub().descData.definesData(qbtest::descriptorOf(1), fdk_BC));
    }
    sub().descData.icbcNo = c.icbcNo;
    for (const BndryFT type : {prescribedBndryT, rigidBndryT}) {
      physics.bcCalls.clear();
      PhyFieldVals v = boundaryPoint();
      v.bndryT = type;
      v.cVal.getFieldValue(kDispVal, 0) = scalar(0.25);
      ASSERT_TRUE(boundaryValues(v, false, type));
      ASSERT_EQ(1u, physics.bcCalls.size());
      const RecordingPhysics::BCCall& call = physics.bcCalls.front();
      EXPECT_EQ(c.expectedLoad, call.icbcNumber);
      EXPECT_EQ(1, call.facet.getFlag());
      EXPECT_EQ(6, call.element.getFlag());
      EXPECT_EQ(static_cast<int>(type), call.facetKind);
      // The fixture's boundary values live in the Cartesian frame.
      EXPECT_FALSE(call.exactAtDescriptor);
      ASSERT_EQ(2u, call.normal.size());
      EXPECT_NEAR(0.6, call.normal[0], 1e-15);
      EXPECT_NEAR(-0.8, call.normal[1], 1e-15);
      // A rigid boundary asks for the displacement too.
      const std::vector<PhyFldC> expectedKeys =
          type == rigidBndryT ? std::vector<PhyFldC>{kVelVal, kDispVal}
                              : std::vector<PhyFldC>{kVelVal};
      EXPECT_EQ(expectedKeys, call.keys);
    }
  }

  // Boundary values in the facet frame are announced as such.
  sub().setHasExactSolution(false);
  physics.bcCalls.clear();
  PhyFieldVals local = boundaryPoint();
  local.rVal.init(1, 2, false);
  local.rVal.getFieldValue(kVelVal, 0) = vector2(1.5, -2.0);
  ASSERT_TRUE(boundaryValues(local, false));
  ASSERT_EQ(1u, physics.bcCalls.size());
  EXPECT_TRUE(physics.bcCalls.front().exactAtDescriptor);

  // Without a facet form or an owning element the physics gets an empty normal and an empty
  // element descriptor.
  sub().setHasExactSolution(true);
  physics.bcCalls.clear();
  physics.peParent = nullptr;
  PhyFieldVals bare = innerPoint();
  ASSERT_TRUE(boundaryValues(bare, false));
  ASSERT_EQ(1u, physics.bcCalls.size());
  EXPECT_TRUE(physics.bcCalls.front().normal.empty());
  EXPECT_EQ(0, physics.bcCalls.front().element.getFlag());
}

TEST_F(PhysicsBoundaryValuesTest, FlagsChooseTheComponentsTheGhostTakesFromThePhysics) {
  struct Case {
    const char* name;
    int flag0, flag1;
    double ghost[2];
    bool follows[2];
  };
  // The physics gives (7, 8); the inner velocity is (1.5, -2).
  const Case cases[] = {
      {"both prescribed", 1, 1, {7.0, 8.0}, {false, false}},
      {"component 0 prescribed", 1, 0, {7.0, -2.0}, {false, true}},
      {"component 1 prescribed with flag 2", 0, 2, {1.5, 8.0}, {true, false}},
      {"nothing prescribed", 0, 0, {1.5, -2.0}, {true, true}},
  };
  physics.bcGiven[kVelVal] = vector2(7.0, 8.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    physics.bcFlagsGiven[kVelVal] = flags2(c.flag0, c.flag1);
    for (const bool derivatives : {false, true}) {
      PhyFieldVals v = boundaryPoint();
      ASSERT_TRUE(boundaryValues(v, derivatives));
      const vTensor<double>& ghost = v.cVal.getFieldValue(kVelVal, 1);
      EXPECT_EQ(c.ghost[0], ghost(0)) << derivatives;
      EXPECT_EQ(c.ghost[1], ghost(1)) << derivatives;
      // The flags the physics wrote stay with the point.
      EXPECT_EQ(c.flag0, v.bcFlagVals.at(kVelVal)(0));
      EXPECT_EQ(c.flag1, v.bcFlagVals.at(kVelVal)(1));
      if (!derivatives)
        continue;
      for (int k = 0; k < 2; ++k)
        expectRow(v, k, c.follows[k]);
    }
  }
}

TEST_F(PhysicsBoundaryValuesTest, FlagsOfAnEarlierPointAreClearedBeforeThePhysicsAnswers) {
  // The physics prescribes nothing; the point still holds flags 1 from an earlier call.
  PhyFieldVals v = boundaryPoint();
  v.bcFlagVals[kVelVal] = flags2(1, 1);
  v.bcFlagVals[kStrsVal] = flags2(1, 2);
  ASSERT_TRUE(boundaryValues(v, true));
  ASSERT_EQ(1u, physics.bcCalls.size());
  for (const auto& entry : physics.bcCalls.front().flagsOnEntry) {
    EXPECT_EQ(0, entry.second(0)) << entry.first;
    EXPECT_EQ(0, entry.second(1)) << entry.first;
  }
  EXPECT_EQ(2u, physics.bcCalls.front().flagsOnEntry.size());
  EXPECT_EQ(1.5, v.cVal.getFieldValue(kVelVal, 1)(0));
  EXPECT_EQ(-2.0, v.cVal.getFieldValue(kVelVal, 1)(1));
  expectRow(v, 0, true);
  expectRow(v, 1, true);
  EXPECT_FALSE(v.bcForcesRiemannStar);

  // Two leading entries that prescribe their first component force a Riemann star.
  physics.bcGiven[kVelVal] = vector2(7.0, 8.0);
  physics.bcFlagsGiven[kVelVal] = flags2(1, 0);
  physics.bcFlagsGiven[kStrsVal] = flags2(1, 0);
  PhyFieldVals both = boundaryPoint();
  ASSERT_TRUE(boundaryValues(both, false));
  EXPECT_TRUE(both.bcForcesRiemannStar);
}

TEST_F(PhysicsBoundaryValuesTest, FlagsWithAValueOfAnotherShapeStop) {
  // Two flags for the plane's velocity, but a value of three components.
  vTensor<double> three;
  three.setOrderDimType(1, 3, tenFULL);
  physics.bcGiven[kVelVal] = three;
  physics.bcFlagsGiven[kVelVal] = flags2(0, 1);
  PhyFieldVals v = boundaryPoint();
  QB_EXPECT_FATAL(boundaryValues(v, false),
                  "the physics prescribes v with flags that do not match its boundary value\n");
  // Flags 0 read no value, whatever its shape.
  physics.bcFlagsGiven[kVelVal] = flags2(0, 0);
  PhyFieldVals free = boundaryPoint();
  ASSERT_TRUE(boundaryValues(free, false));
  EXPECT_EQ(-2.0, free.cVal.getFieldValue(kVelVal, 1)(1));
}

TEST_F(PhysicsBoundaryValuesTest, AFullStressFoldsOntoThePackedSymmetricGhost) {
  // The physics writes tractions as rows of a full stress: (0, 0) = 10 and (1, 0) = 20
  // prescribed, the rest free; the point keeps the stress packed (xx, xy, yy) = (1, 2, 3).
  vTensor<double> full;
  full.setOrderDimType(2, 2, tenFULL);
  full(0, 0) = 10.0;
  full(1, 0) = 20.0;
  vTensor<int> flags;
  flags.setOrderDimType(2, 2, tenFULL);
  flags(0, 0) = 1;
  flags(1, 0) = 1;
  physics.bcGiven[kStrsVal] = full;
  physics.bcFlagsGiven[kStrsVal] = flags;
  for (const bool derivatives : {false, true}) {
    SCOPED_TRACE(derivatives);
    PhyFieldVals v = boundaryPoint();
    vTensor<double> inner;
    inner.setOrderDimType(2, 2, tenSYM);
    inner(0, 0) = 1.0;
    inner(0, 1) = 2.0;
    inner(1, 1) = 3.0;
    v.cVal.getFieldValue(kStrsVal, 0) = inner;
    ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kStrsVal}, v, basis,
                                               ValDValReq{true, derivatives}, 0,
                                               prescribedBndryT, intSAssembly, vertical, 0));
    const vTensor<double>& ghost = v.cVal.getFieldValue(kStrsVal, 1);
    ASSERT_EQ(tenSYM, ghost.tensorType);
    ASSERT_EQ(3, ghost.numComponents());
    EXPECT_EQ(10.0, ghost(0, 0));
    EXPECT_EQ(20.0, ghost(0, 1)); // the prescribed (1, 0) of the traction
    EXPECT_EQ(3.0, ghost(1, 1));  // free: the inner value
  }
}

TEST_F(PhysicsBoundaryValuesTest, TheFoldTakesTheDimensionOfEachPoint) {
  // A plane stress, then a spatial one, then a plane one again through the same process (a 2-D
  // script before a 3-D one in a batch): each ghost is packed in its own dimension. The physics
  // prescribes (i, j) = 10 i + j + 11 on and below the diagonal, so the packed (j, i) takes it.
  for (const int d : {2, 3, 2}) {
    SCOPED_TRACE(d);
    vTensor<double> full;
    full.setOrderDimType(2, d, tenFULL);
    vTensor<int> flags;
    flags.setOrderDimType(2, d, tenFULL);
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        full(i, j) = 10.0 * i + j + 11.0;
        flags(i, j) = 1;
      }
    physics.bcGiven[kStrsVal] = full;
    physics.bcFlagsGiven[kStrsVal] = flags;
    PhyFieldVals v = boundaryPoint();
    vTensor<double> inner;
    inner.setOrderDimType(2, d, tenSYM);
    inner.setValue(0.5);
    v.cVal.getFieldValue(kStrsVal, 0) = inner;
    ASSERT_TRUE(physics.Compute_BoundaryValues(crds, {kStrsVal}, v, basis,
                                               ValDValReq{true, false}, 0, prescribedBndryT,
                                               intSAssembly, vertical, 0));
    const vTensor<double>& ghost = v.cVal.getFieldValue(kStrsVal, 1);
    ASSERT_EQ(tenSYM, ghost.tensorType);
    ASSERT_EQ(d * (d + 1) / 2, ghost.numComponents());
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) EXPECT_EQ(10.0 * i + j + 11.0, ghost(j, i)) << i << j;
  }
}

// ---- sources ----

TEST_F(StarValuesTest, SourcesOnlyInTheInterior) {
  sub().weakFormTerms.pfcSource_interior[intSAssembly] = {kVelSrc};
  PhyFieldVals facet = facetPoint(interiorT, 2);
  EXPECT_FALSE(physics.Compute_SourceTerm(crds, facet, basis, 0, ValDValReq{}, 0, intSAssembly,
                                          sloped));

  // No source from the physics: a zero of the field value's shape.
  PhyFieldVals inner = facetPoint(interiorT, 0);
  inner.cVal.getFieldValue(kVelVal, -1) = vector2(1.0, 2.0);
  ASSERT_TRUE(physics.Compute_SourceTerm(crds, inner, basis, -1, ValDValReq{}, 0, intSAssembly,
                                         sloped));
  const vTensor<double>& zero = inner.cVal.getFieldValue(kVelSrc, -1);
  ASSERT_EQ(2, zero.numComponents());
  EXPECT_DOUBLE_EQ(0.0, zero(0));
  EXPECT_DOUBLE_EQ(0.0, zero(1));

  // The physics' own source is kept.
  physics.sourceProduced = true;
  PhyFieldVals given = facetPoint(interiorT, 0);
  ASSERT_TRUE(physics.Compute_SourceTerm(crds, given, basis, -1, ValDValReq{}, 0, intSAssembly,
                                         sloped));
  EXPECT_DOUBLE_EQ(4.0, given.cVal.getFieldValue(kVelSrc, -1)());
  physics.sourceProduced = false;

  // A form that integrates only the field's rate gives the shape through it.
  PhyFieldVals rateOnly = facetPoint(interiorT, 0);
  rateOnly.cVal.getFieldValue(PhyFldC(pf_Vel, DT), -1) = vector2(5.0, 6.0);
  ASSERT_TRUE(physics.Compute_SourceTerm(crds, rateOnly, basis, -1, ValDValReq{}, 0,
                                         intSAssembly, sloped));
  const vTensor<double>& zeroFromRate = rateOnly.cVal.getFieldValue(kVelSrc, -1);
  ASSERT_EQ(2, zeroFromRate.numComponents());
  EXPECT_DOUBLE_EQ(0.0, zeroFromRate(0));
  EXPECT_DOUBLE_EQ(0.0, zeroFromRate(1));

  PhyFieldVals bare = facetPoint(interiorT, 0);
  QB_EXPECT_FATAL(physics.Compute_SourceTerm(crds, bare, basis, -1, ValDValReq{}, 0,
                                             intSAssembly, sloped),
                  "Source term is zero. We attemp to find the corresponding f_t term and set "
                  "source term the same shape and set it to zero, but f_t does not exist\n");
}

} // namespace
