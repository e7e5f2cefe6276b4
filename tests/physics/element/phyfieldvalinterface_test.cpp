// Interface facet values of a point with a recording interface record: what the record receives,
// which sides bring material data, the upwind star values and the patch's interface sum.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/slinterfacestar.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The two keys on pf_Disp differ only in their computation type, so a star entry can sit beside
// the value entry in one eVals map. The other two are keys of the boundary flag tensors in
// bcFlagVals.
const PhyFldC kPrimary(pf_Disp, Val);
const PhyFldC kStar(pf_Disp, Star);
const PhyFldC kFlagsA(pf_Vel, Val);
const PhyFldC kFlagsB(pf_StrsL, Val);

vTensor<double> vectorOf(const std::vector<double>& entries) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(entries.size()), tenFULL);
  for (std::size_t i = 0; i < entries.size(); ++i) t[static_cast<int>(i)] = entries[i];
  return t;
}

// The record of an interface law that only notes what it was given and accumulates 0.75.
class RecordingStar : public SLInterfaceStarData {
public:
  int calls = 0;
  // Noted while the law runs, because a look at starFieldTable after compute could not tell
  // whether it was set before the call or later.
  bool tableSetBeforeRun = false;
  void computeStarValues() override {
    ++calls;
    tableSetBeforeRun = starFieldTable != nullptr;
    // Assigned rather than added, so a record used for several points reports 0.75 for each of
    // them instead of a growing total.
    inSituEnergy = 0.75;
  }
};

// A physics whose stiffness is a scalar: its descriptor's first flag. Counts its side calls.
class SidePhysics : public PhyPhysics {
public:
  std::vector<int> sides;
  // The stiffness names the descriptor it was computed from: flag 1 gives 1.0 and flag 3 gives
  // 3.0, so a test can tell which side's material was read.
  void getStiffness(const GPDescriptor& desc, ptCoords&, vTensor<double>& stiffness) override {
    stiffness.setOrderType(0, tenFULL);
    stiffness() = desc.getFlag();
  }
  void setInterfaceSideData(int side, const GPDescriptor& desc, ptCoords& crds,
                            SLInterfaceSideData& data) override {
    // The side is noted before the base implementation runs, so the vector holds the sides in call
    // order while the data are still filled in as usual.
    sides.push_back(side);
    PhyPhysics::setInterfaceSideData(side, desc, crds, data);
  }
};

// A facet block's element cell: only its descriptor is read.
class DescriptorCell : public PhyElementCellAccess {
public:
  GPDescriptor desc;
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return 0; }
};

// A two-sided facet point in (x, t) at (0.3, 0.7), cVal only, with the primary field present on
// both sides (values 1 and 2).
struct InterfacePoint : testing::Test {
  qbtest::ElementRun run;
  PhyPatch patch;
  PhyElementBase elements[2];
  // The same objects as in elements[i].physics, kept under their own type so that tests can read
  // the recorded sides without a cast.
  SidePhysics* physics[2] = {nullptr, nullptr};
  DescriptorCell cells[2];
  PhyGeomInterface geom;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  RecordingStar S;

  void SetUp() override {
    PhySubConfig& sub = run.sub(0);
    // The slot number decides what a key is used for. The tensor under the key of slot 1 reaches
    // fixedComponentMasks[0], that of slot 4 fixedComponentMasks[1], and star values are stored
    // under the key of slot 5.
    sub.phyFldCTable.slots[0] = kPrimary;
    sub.phyFldCTable.slots[1] = kFlagsA;
    sub.phyFldCTable.slots[4] = kFlagsB;
    sub.phyFldCTable.slots[5] = kStar;
    for (int i = 0; i < 2; ++i) {
      physics[i] = new SidePhysics;
      physics[i]->subConfigIndex = 0;
      physics[i]->peParent = &elements[i];
      elements[i].physics.push_back(physics[i]);
      // Both sides start with flag 1 and so count as one material; a test that needs two materials
      // changes the descriptor of cells[1].
      cells[i].desc = qbtest::descriptorOf(1);
    }
    geom.hasLocalCoord = true;
    geom.omega2Alpha = 2.0;
    setNormal(0.8, -0.6);
    geom.picFInfo.flags = {0, 0};

    fv.cellT.ct = interiorT;
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.localCoordBasis.resize(2, 2);
    // Filled row by row: the first row is the normal (0.8, -0.6), the second the tangent (0.6,
    // 0.8). Both have length 1, and their product 0.48 - 0.48 is 0.
    fv.localCoordBasis = 0.8, -0.6, 0.6, 0.8;
    fv.gProp = &geom;
    fv.peFacet = {&elements[0], &elements[1]};
    fv.pPatch = &patch;
    // The two sides differ so that a star value shows which side it was taken from.
    fv.cVal.eF[0].eVals[kPrimary] = vectorOf({1.0});
    fv.cVal.eF[1].eVals[kPrimary] = vectorOf({2.0});

    crds.setCartesianCrd(std::vector<double>{0.3, 0.7});
    crds.eCrdFacet.resize(2);
    for (int i = 0; i < 2; ++i) crds.eCrdFacet[static_cast<std::size_t>(i)].pei = &cells[i];
    // Index 0 marks the first point of the rule, the one at which the patch sum grows.
    crds.quadC.int_number.alphaB = {0};
  }

  // Replaces the whole facet form, so nothing of an earlier normal stays behind. The components
  // must be in place before the magnitudes are computed. fv.localCoordBasis is left alone and
  // keeps its first row from SetUp.
  void setNormal(double sx, double st) {
    geom.facet_dForms.assign(1, PhyFacetForm());
    PhyFacetForm& form = geom.facet_dForms[0];
    form.resize(2);
    form.sdxi[0].resize(1);
    form.sdxi[0] = sx;
    form.sdxi[1].resize(1);
    form.sdxi[1] = st;
    form.sdxAll.resize(2);
    form.sdxAll = sx, st;
    form.computeMagnitudes();
    form.setLocalSide(1);
  }

  // Normal and flags change together: the time component becomes 0, and the flag at the time index
  // 1 becomes 2. Changing one alone would describe a facet that contradicts itself.
  void makeVertical() {
    setNormal(1.0, 0.0);
    geom.picFInfo.flags = {0, 2};
  }

  void compute(ValDValReq req = ValDValReq{true, false}) {
    fv.computeInterfaceFacetValues(S, 0, crds, basis, 0, 1, req);
  }
};

TEST_F(InterfacePoint, TheRecordReceivesThePointAndRunsItsLawOnce) {
  compute();
  EXPECT_EQ(S.calls, 1);
  EXPECT_TRUE(S.tableSetBeforeRun);
  // The normal (0.8, -0.6) arrives in two parts, its time component separate from the 0.8 in
  // space. The point (0.3, 0.7) is split the same way into one space coordinate and the time.
  EXPECT_DOUBLE_EQ(S.sdxTime, -0.6);
  EXPECT_DOUBLE_EQ(S.sdxn, 0.8);
  EXPECT_FALSE(S.vertical);
  EXPECT_EQ(S.callerFlag, 1);
  EXPECT_TRUE(S.request.value);
  EXPECT_FALSE(S.request.derivative);
  EXPECT_DOUBLE_EQ(S.timeCoordinate, 0.7);
  ASSERT_EQ(S.spaceCoordinates.extent(0), 1);
  EXPECT_DOUBLE_EQ(S.spaceCoordinates(0), 0.3);
  ASSERT_EQ(S.rotation.size(), 2u);
  EXPECT_EQ(S.rotation[0], (std::vector<double>{0.8, -0.6}));
  EXPECT_EQ(S.rotation[1], (std::vector<double>{0.6, 0.8}));
  // Addresses are compared: the record must point at the holder's own rVal, so that what a law
  // writes there ends up in the holder.
  EXPECT_EQ(S.fieldValues, &fv.rVal);
  ASSERT_EQ(S.sides.size(), 2u);
  for (const SLInterfaceSideData& side : S.sides) {
    EXPECT_EQ(side.owner, &S);
    EXPECT_EQ(side.materialDescriptor, qbtest::descriptorOf(1));
  }
  EXPECT_FALSE(S.boundaryFacet);
}

TEST_F(InterfacePoint, MaterialDataComeFromOneSideUnlessAVerticalFacetSeparatesTwoMaterials) {
  struct Case {
    const char* name;
    bool vertical;
    int secondFlag;
    phyCell_t ct;
    std::vector<int> sidesOfFirst;
    std::vector<int> sidesOfSecond;
  };
  // Side 1 is asked for material data in just one of the three cases, where the facet is vertical
  // and the flags 1 and 3 differ. Either condition alone leaves side 0 to serve both.
  const std::vector<Case> cases = {
      {"vertical, one material", true, 1, interiorT, {0}, {}},
      {"vertical, two materials", true, 3, interiorT, {0}, {1}},
      {"not vertical, two materials", false, 3, interiorT, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fixture objects live through the whole loop. Without clearing, the second case would find
    // {0, 0} for the first side, and the third could still see the stiffness that the second
    // stored for side 1.
    physics[0]->sides.clear();
    physics[1]->sides.clear();
    S.sides.clear();
    if (c.vertical) {
      makeVertical();
    } else {
      setNormal(0.8, -0.6);
      geom.picFInfo.flags = {0, 0};
    }
    cells[1].desc = qbtest::descriptorOf(c.secondFlag);
    fv.cellT.ct = c.ct;
    compute();
    EXPECT_EQ(S.vertical, c.vertical);
    EXPECT_EQ(physics[0]->sides, c.sidesOfFirst);
    EXPECT_EQ(physics[1]->sides, c.sidesOfSecond);
    ASSERT_TRUE(S.sides[0].stiffness);
    EXPECT_EQ((*S.sides[0].stiffness)(), 1.0);
    // Side 1 has a stiffness exactly when its physics was called; the value 3.0 then proves that
    // it came from that side's own descriptor.
    EXPECT_EQ(static_cast<bool>(S.sides[1].stiffness), !c.sidesOfSecond.empty());
    if (S.sides[1].stiffness) {
      EXPECT_EQ((*S.sides[1].stiffness)(), 3.0);
    }
  }
}

TEST_F(InterfacePoint, EverySideSharesTheUpwindValueAsItsStar) {
  for (double sdt : {-0.6, 0.6}) {
    SCOPED_TRACE(sdt);
    setNormal(0.8, sdt);
    // Stars of the previous round are removed first, since the value 2 left by the first round
    // would hide a missing star in the second, where 1 is expected.
    fv.cVal.eF[0].eVals.erase(kStar);
    fv.cVal.eF[1].eVals.erase(kStar);
    compute();
    // A negative time component makes side 1 the upwind side, so both stars are 2; a positive one
    // makes it side 0, and both are 1.
    const int upwind = sdt < 0.0 ? 1 : 0;
    const double expected = upwind == 1 ? 2.0 : 1.0;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(fv.cVal.hasValue(kStar, i));
      EXPECT_EQ(fv.cVal.eF[static_cast<std::size_t>(i)].eVals.at(kStar)[0], expected);
    }
    // Shared, not copied: a change of the upwind value is seen through both stars.
    fv.cVal.eF[static_cast<std::size_t>(upwind)].eVals.at(kPrimary)[0] = 7.0;
    EXPECT_EQ(fv.cVal.eF[0].eVals.at(kStar)[0], 7.0);
    EXPECT_EQ(fv.cVal.eF[1].eVals.at(kStar)[0], 7.0);
    // Puts back the value overwritten with 7, because the next round again expects 1 and 2 on the
    // two sides.
    fv.cVal.eF[static_cast<std::size_t>(upwind)].eVals.at(kPrimary)[0] = expected;
    EXPECT_FALSE(fv.rVal.hasValue(kStar, 0));
  }
  // A vertical facet hands no star values out.
  fv.cVal.eF[0].eVals.erase(kStar);
  // Erased again so that the check below cannot fail on a star from the loop.
  fv.cVal.eF[1].eVals.erase(kStar);
  makeVertical();
  compute();
  EXPECT_FALSE(fv.cVal.hasValue(kStar, 0));
}

// Side 0 holds the primary field with its derivatives, side 1 only its value; the elements have
// nothing that could compute it, so a missing entry stops.
TEST_F(InterfacePoint, InflowSideOneIsAskedForValuesOnly) {
  // Derivatives are requested below, so side 0 needs a ready entry: one component whose row covers
  // the two indices 0 and 1.
  dTensor& d = fv.cVal.eF[0].eDValDeF[0][kPrimary];
  d.setShapeFromTensor(vectorOf({0.0}));
  d.tensor[0] = gVector(0, 2);
  fv.cellT.ct = inflowT;
  compute(ValDValReq{true, true});
  EXPECT_EQ(S.calls, 1);

  // On an interior facet side 1 is asked for its derivatives too, and its element must compute
  // them.
  fv.cellT.ct = interiorT;
  // The request is the same as before and only the cell type differs, so the stop shows that side
  // 1 was now asked for the derivatives it lacks.
  EXPECT_EQ(qbtest::stopMessageOf([&] { compute(ValDValReq{true, true}); }),
            "(iter == fld2phy.end())!\n");
}

TEST_F(InterfacePoint, BoundaryFacetsTakeTheirTwoFlagTensors) {
  fv.cellT.ct = boundaryT;
  vTensor<int> a;
  a.setOrderDimType(1, 2, tenFULL);
  a[0] = 1;
  a[1] = 0;
  vTensor<int> matrix;
  matrix.setOrderDimType(2, 2, tenFULL);
  // Four different entries tell a column from a row: the mask must become 5 and 7, the first
  // column, and not 5 and 6.
  matrix(0, 0) = 5;
  matrix(0, 1) = 6;
  matrix(1, 0) = 7;
  matrix(1, 1) = 8;
  fv.bcFlagVals[kFlagsA] = a;
  fv.bcFlagVals[kFlagsB] = matrix;
  compute();
  EXPECT_TRUE(S.boundaryFacet);
  ASSERT_EQ(S.fixedComponentMasks[0].numComponents(), 2);
  EXPECT_EQ(S.fixedComponentMasks[0][0], 1);
  EXPECT_EQ(S.fixedComponentMasks[0][1], 0);
  ASSERT_EQ(S.fixedComponentMasks[1].numComponents(), 2);
  EXPECT_EQ(S.fixedComponentMasks[1][0], 5);
  EXPECT_EQ(S.fixedComponentMasks[1][1], 7);
  EXPECT_EQ(physics[1]->sides.size(), 0u);

  // A flag tensor of another order gives only its first entry.
  vTensor<int> single;
  single.setOrderDimType(1, 1, tenFULL);
  single[0] = 9;
  fv.bcFlagVals[kFlagsB] = single;
  compute();
  EXPECT_EQ(S.fixedComponentMasks[1][0], 9);
  // The first compute left 7 here, so the 0 also shows that the mask is reset at each point and
  // not just partly overwritten.
  EXPECT_EQ(S.fixedComponentMasks[1][1], 0);
}

TEST_F(InterfacePoint, ThePatchSumGrowsAtTheFirstPointOfTheRule) {
  patch.interfaceSum = 0.5;
  compute();
  // The energy 0.75 is weighted with omega2Alpha = 2.0, so the sum goes from 0.5 to 2.0.
  EXPECT_DOUBLE_EQ(patch.interfaceSum, 0.5 + 0.75 * 2.0);
  crds.quadC.int_number.alphaB = {3};
  // At index 3 the law still runs, as the call count of 2 shows, but the sum stays at 2.0.
  compute();
  EXPECT_DOUBLE_EQ(patch.interfaceSum, 0.5 + 0.75 * 2.0);
  EXPECT_EQ(S.calls, 2);
}

TEST_F(InterfacePoint, NoLocalFrameStops) {
  // fv.localCoordBasis stays filled, so it is the geometry's flag alone that leads to the stop.
  geom.hasLocalCoord = false;
  QB_EXPECT_FATAL(compute(), "local coordinate is not set, cannot generate sdxn\n");
}

TEST_F(InterfacePoint, TheBaseRecordHasNoLaw) {
  // The call goes straight to the holder because the fixture's compute passes the recording
  // record, whose override would hide the base version.
  SLInterfaceStarData base;
  QB_EXPECT_FATAL(fv.computeInterfaceFacetValues(base, 0, crds, basis, 0, 1, ValDValReq{}),
                  "SLInterfaceStarData::computeStarValues is not available\n");
}

}  // namespace
