// Material values, flags and frame queries of a physics against a small material database and
// descriptor data with a flag-data set.
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/matdbtestsupport.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsbase.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Makes a descriptor with a single flag. This is what the tests mean by "descriptor 4" and the
// like.
GPDescriptor descOf(int flag) {
  GPDescriptor d;
  d.flags = {flag};
  return d;
}

// A physics that answers material values and flags itself and records what it was asked.
class OwnMaterialPhysics : public PhyPhysics {
public:
  // Frame in which this physics claims to keep its values: 0 is Cartesian, 1 the local frame of
  // the point.
  int ownFrame = 0;
  // Keys in the order asked, including refused ones. Tests also use an empty list as proof that
  // the values came from somewhere else.
  std::vector<int> askedKeys;
  // Stays at -1 until the physics is asked for flags.
  int askedFlagType = -1;
  // Not owned. It may be read only as long as the record it points to exists.
  const flagData<double>* askedRecord = nullptr;

  // Gives ten times the key, so a value tells which key it was asked under: key 5 gives 50. Key 99
  // stands for a value this physics does not have.
  bool getMatDBScalarPhysics(const GPDescriptor&, ptCoords&, int, int key,
                             vTensor<double>& target, int, int) override {
    // Recorded before the refusal below, so that key 99 appears in the list as well.
    askedKeys.push_back(key);
    if (key == 99) return false;
    target.setScalar(10.0 * key);
    return true;
  }
  // Only notes which record it was handed. It answers false, so a false from getMatFlags does not
  // mean that the physics was not asked; the recorded fields tell.
  bool getMatFlagsPhysics(const GPDescriptor&, int, int flagDataType,
                          const flagData<double>* record, int, vTensor<int>&) override {
    askedFlagType = flagDataType;
    askedRecord = record;
    return false;
  }
  int getIntegerHookB(const GPDescriptor&) override { return ownFrame; }
};

// Sets up a run with one sub-configuration and no material data. A test then adds a database or
// descriptor data, or neither, and that choice decides who answers the queries.
class MaterialQueries : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    config.coordMng.setUp(false, 2, 2);
    auto owned = std::make_unique<PhySubConfig>(pt_SL);
    // Taken before release() gives the object to config; from then on sub only borrows it.
    sub = owned.get();
    sub->descData.setCrdSpaceDim(2);
    config.subConf.emplace_back(owned.release());
  }

  // A database for the sub-configuration: descriptor 4 with flag 2 and properties 5 and 7.
  void addDatabase() {
    // The database belongs to holder, and config below gets just a pointer to holder.
    holder.matPtDatabase = std::make_unique<PhyMatPtDatabase>();
    std::istringstream in("{ { Desc sz 1 1 4 fp { Flags sz 1 key 2 val ( 5 ) "
                          "Properties sz 2 key 5 val ( 1.5 ) key 7 val ( 2.5 ) } } }\n");
    holder.matPtDatabase->readDatabaseText(in, "none");
    config.subConfig4MatDB = {&holder};
    // The holder is a member of the fixture and not a heap object, so config must not delete it.
    config.ownsSubConfig4MatDB = {false};
  }

  // Descriptor data of descriptor 2 with material data stored in frame matFrame: item 0 a vector
  // of the space dimension (1.5 in every component), item 1 the scalar 4.
  void readDescriptorData(int matFrame, const std::string& extraGroups = "") {
    // Reading needs this context; it points to the two maps of the fixture, which are empty in
    // these tests.
    DescriptorDataRunContext run;
    run.spaceDim = 2;
    run.inputGeometryFileName = "inputMesh/square.meshn";
    run.reflectionBndryVals = &reflection;
    run.spacialBndyTypes = &boundaryTypes;
    // The number after c is the frame in which the material values are stored. The extra groups
    // are inserted before the closing braces, so they land in the same flagData block as the
    // material group. The value of item 0 is under 200 and that of item 1 under 100200.
    std::istringstream in("PhyDescriptorData_v1 a 1 b 0 c " + std::to_string(matFrame) +
                          " f NONE flagDataSet { flagData {\n"
                          " Group 1 matData { subGroup 1 2 { flag { 10 1 100010 0 } "
                          "data { 200 1.5 100200 4 } } }\n" +
                          extraGroups + "} }\n");
    sub->descData.read(in, run);
  }

  // Gives the point a local frame turned by angle from the Cartesian axes.
  void setLocalFrame(double angle) {
    // The angle is in radians.
    auto geom = std::make_unique<PhyGeomInterface>();
    geom->hasLocalCoord = true;
    geom->localCoordSameAsGlobal = false;
    // Each row is one local axis in Cartesian components, so the rows are (c, s) and (-s, c).
    geom->localCoordBasis = {{std::cos(angle), std::sin(angle)},
                             {-std::sin(angle), std::cos(angle)}};
    // The point takes over the geometry and keeps it after this method returns.
    point.gpi.own(std::move(geom));
  }

  PhyConfig config;
  PhySubConfig* sub = nullptr;
  qbtest::TestHolder holder;
  std::map<int, std::vector<int>> reflection;
  std::map<int, int> boundaryTypes;
  ptCoords point;
  OwnMaterialPhysics physics;
};

// With a database the results are filed under the position in the request list, not under the key:
// key 5 is found at 0 and key 7 at 1. Key 9 is not stored, so it gets a false and no entry in the
// map.
TEST_F(MaterialQueries, DatabaseValuesLandAtTheirListPositions) {
  addDatabase();
  std::vector<bool> found;
  std::map<int, vTensor<double>> target;
  physics.getMatDBValues(descOf(4), point, 0, {5, 7, 9}, found, target, 0);
  EXPECT_EQ(found, (std::vector<bool>{true, true, false}));
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(target.at(0)(), 1.5);
  EXPECT_EQ(target.at(1)(), 2.5);
  // The database alone answers; the physics is not asked even for the missing key 9.
  EXPECT_TRUE(physics.askedKeys.empty());

  vTensor<double> one;
  // The single-value query reports a missing key by its return value, as for key 6 below.
  EXPECT_TRUE(physics.getMatDBScalar(descOf(4), point, 0, 7, one, 0, 0));
  EXPECT_EQ(one(), 2.5);
  EXPECT_FALSE(physics.getMatDBScalar(descOf(4), point, 0, 6, one, 0, 0));
}

// The last argument of getMatDBValues, and the one after the target in getMatDBScalar, is the
// wanted frame. Asking for frame 1 stops even though key 5 is stored and the value is a scalar.
TEST_F(MaterialQueries, DatabaseStopsForALocalFrameRequest) {
  addDatabase();
  std::vector<bool> found;
  std::map<int, vTensor<double>> target;
  const std::string message =
      "This is a bug at the moment, since database values are only in Cart system\n";
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { physics.getMatDBValues(descOf(4), point, 0, {5}, found, target, 1); }),
            message);
  vTensor<double> one;
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { physics.getMatDBScalar(descOf(4), point, 0, 5, one, 1, 0); }),
            message);
}

// A failed lookup must leave the database as it was. Descriptor 8 is asked for twice, once for
// values and once for flags.
TEST_F(MaterialQueries, MissingDescriptorFindsNothingAndInsertsNothing) {
  addDatabase();
  std::vector<bool> found;
  std::map<int, vTensor<double>> target;
  physics.getMatDBValues(descOf(8), point, 0, {5, 7}, found, target, 0);
  EXPECT_EQ(found, (std::vector<bool>{false, false}));
  EXPECT_TRUE(target.empty());
  vTensor<int> flag;
  EXPECT_FALSE(physics.getMatFlags(descOf(8), 0, 2, flag));
  // Still only descriptor 4: a lookup that created an empty entry would make this 2.
  EXPECT_EQ(holder.matPtDatabase->matDatabase.size(), 1u);
  EXPECT_EQ(holder.matPtDatabase->findData(descOf(8)), nullptr);
}

TEST_F(MaterialQueries, DatabaseFlags) {
  addDatabase();
  vTensor<int> flag;  // empty: takes the stored shape
  ASSERT_TRUE(physics.getMatFlags(descOf(4), 0, 2, flag));
  EXPECT_EQ(flag.numComponents(), 1);
  EXPECT_EQ(flag(), 5);
  EXPECT_FALSE(physics.getMatFlags(descOf(4), 0, 3, flag));
  EXPECT_EQ(physics.askedFlagType, -1);  // the physics is never asked when there is a database
}

// Both flags start as true to show that the old content is dropped and not merely left alone.
TEST_F(MaterialQueries, EmptyKeyListAnswersAtOnce) {
  std::vector<bool> found{true, true};
  std::map<int, vTensor<double>> target;
  physics.getMatDBValuesBase(descOf(4), point, 0, 0, {}, {}, found, target);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(target.empty());
  EXPECT_TRUE(physics.askedKeys.empty());
}

// When the physics answers, the results are filed under the key and not under the position as with
// a database: 50 is at 5 and 70 at 7. The found list still goes by position, so the refused key 99
// is the false in the middle.
TEST_F(MaterialQueries, WithoutDataThePhysicsAnswersUnderTheKeys) {
  std::vector<bool> found;
  std::map<int, vTensor<double>> target;
  physics.getMatDBValues(descOf(4), point, 0, {5, 99, 7}, found, target, 0);
  EXPECT_EQ(physics.askedKeys, (std::vector<int>{5, 99, 7}));
  EXPECT_EQ(found, (std::vector<bool>{true, false, true}));
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(target.at(5)(), 50.0);
  EXPECT_EQ(target.at(7)(), 70.0);
}

// The values are stored in the local frame and asked for in frame 0, so the vector is rotated.
// With the angle 0.3, (1.5, 1.5) becomes about (0.990, 1.876).
TEST_F(MaterialQueries, DescriptorDataStoredInTheLocalFrameComeBackCartesian) {
  readDescriptorData(1);
  const double angle = 0.3;
  setLocalFrame(angle);
  std::vector<bool> found;
  std::map<int, vTensor<double>> target;
  // Keys 0 and 1 are also their positions in the list, so this request does not show which of the
  // two the map goes by.
  physics.getMatDBValues(descOf(2), point, 0, {0, 1}, found, target, 0);
  EXPECT_EQ(found, (std::vector<bool>{true, true}));
  ASSERT_EQ(target.count(0), 1u);
  // Local components (1.5, 1.5) along the local axes e1 = (c, s), e2 = (-s, c).
  const double c = std::cos(angle), s = std::sin(angle);
  ASSERT_EQ(target.at(0).numComponents(), 2);
  // The rotation rounds, hence the tolerance. The scalar below and the unrotated vector are
  // compared exactly.
  EXPECT_NEAR(target.at(0)(0), 1.5 * c - 1.5 * s, 1e-14);
  EXPECT_NEAR(target.at(0)(1), 1.5 * s + 1.5 * c, 1e-14);
  EXPECT_EQ(target.at(1)(), 4.0);
  EXPECT_TRUE(physics.askedKeys.empty());

  // The same frame as stored: no rotation.
  std::map<int, vTensor<double>> local;
  physics.getMatDBValues(descOf(2), point, 0, {0}, found, local, 1);
  EXPECT_EQ(local.at(0)(0), 1.5);
  EXPECT_EQ(local.at(0)(1), 1.5);

  vTensor<double> one;
  // The single-value query must rotate in the same way as the list query.
  ASSERT_TRUE(physics.getMatDBScalar(descOf(2), point, 0, 0, one, 0, 0));
  EXPECT_NEAR(one(0), 1.5 * c - 1.5 * s, 1e-14);
}

// The point has no geometry at first, so there are no axes to rotate with and the query must stop
// instead of handing back local components as Cartesian ones.
TEST_F(MaterialQueries, FrameChangeAtAPointWithoutALocalFrameStops) {
  readDescriptorData(1);
  std::vector<bool> found;
  std::map<int, vTensor<double>> target;
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { physics.getMatDBValues(descOf(2), point, 0, {0}, found, target, 0); }),
            "material value 0 of descriptor 2 cannot change frame: the point has no local "
            "frame\n");
  // A physics that keeps its own values in the local frame is rotated the same way.
  physics.ownFrame = 1;
  setLocalFrame(0.5);
  vTensor<double> one;
  // The descriptor data hold nothing for descriptor 3, so the physics answers with 10 times key 2.
  ASSERT_TRUE(physics.getMatDBScalar(descOf(3), point, 0, 2, one, 0, 0));
  EXPECT_EQ(one(), 20.0);  // a scalar looks the same in every frame
}

// Each case leaves out the record that won in the case before, so the next one in the order has to
// win. The lower-ranked records that are still there carry other values, which shows that the
// order decides and not mere presence.
TEST_F(MaterialQueries, TypeTwoFlagRecordsAreTriedInOrder) {
  struct Case {
    const char* what;
    std::string groups;  // flag-data groups besides the material data of descriptor 2
    double expected;     // datum 200 of the record the physics is handed
  };
  // In the first case three records could serve descriptor 6, with the values 61, 60 and 2; its
  // own record, 61, must be the one handed over.
  const std::vector<Case> cases = {
      {"own descriptor first",
       " Group 1 matFlag { subGroup 1 6 { data { 200 61 } } subGroup 1 0 { data { 200 60 } } }\n"
       " Group 1 general { subGroup 1 2 { data { 200 2 } } }\n",
       61},
      {"then key 0 of the type",
       " Group 1 matFlag { subGroup 1 0 { data { 200 60 } } }\n"
       " Group 1 general { subGroup 1 2 { data { 200 2 } } }\n",
       60},
      {"then general 2",
       " Group 1 general { subGroup 1 2 { data { 200 2 } } subGroup 1 1 { data { 200 1 } } }\n",
       2},
      {"then general 1",
       " Group 1 general { subGroup 1 1 { data { 200 1 } } subGroup 1 0 { data { 200 0.5 } } }\n",
       1},
      {"then general 0", " Group 1 general { subGroup 1 0 { data { 200 0.5 } } }\n", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from fresh data, so that no record of the previous case can answer. The new object
    // has also lost the space dimension given in SetUp, which is why it is set again.
    sub->descData = PhyDescriptorData();
    sub->descData.setCrdSpaceDim(2);
    readDescriptorData(0, c.groups);
    // Without this a case in which the physics is not asked would go on to read the pointer of the
    // case before.
    physics.askedRecord = nullptr;
    vTensor<int> flags;
    // False because the physics refuses all flags; the point is which record reached it.
    EXPECT_FALSE(physics.getMatFlags(descOf(6), 0, 3, flags));
    ASSERT_NE(physics.askedRecord, nullptr);
    EXPECT_EQ(physics.askedRecord->getData(200), c.expected);
  }
}

// Despite their names these queries answer with a frame, 0 for Cartesian and 1 for local, and not
// with yes or no.
TEST_F(MaterialQueries, FrameQueriesWithoutExactSolution) {
  // Nothing provides frames: the physics' own answers, and 1 for the missing exact solution.
  EXPECT_EQ(physics.hasPolySolnFldAt(descOf(2)), 1);
  EXPECT_EQ(physics.hasExactSolutionAt(descOf(2)), 1);
  EXPECT_EQ(physics.hasDescriptorDataA(descOf(2)), 0);
  physics.ownFrame = 1;
  // Follows ownFrame, which the line above has just changed from 0 to 1.
  EXPECT_EQ(physics.hasDescriptorDataB(descOf(2)), 1);
  // With an exact solution that is not a polynomial field: Cartesian.
  sub->setHasExactSolution(true);
  EXPECT_EQ(physics.hasPolySolnFldAt(descOf(2)), 0);
}

TEST_F(MaterialQueries, FrameQueriesFromDescriptorData) {
  // Material frame 1 from the descriptor data for a descriptor they hold; the boundary values
  // (frame a = 1) only where boundary data exist.
  readDescriptorData(1, " Group 1 BC { subGroup 1 2 { data { 200 9 } } }\n");
  // The physics' own frame is still 0 here, so this 1 can come only from the descriptor data.
  EXPECT_EQ(physics.hasDescriptorDataB(descOf(2)), 1);
  EXPECT_EQ(physics.hasExactSolutionAt(descOf(2)), 1);
  EXPECT_EQ(physics.hasDescriptorDataA(descOf(2)), 0);
}

// In this mode the answer depends on exactSlnMode and on the problem number: with mode 0, problem
// 18 gives the local frame and problem 8 the Cartesian one. The settings are changed step by step
// on one object, so the order of the lines matters.
TEST_F(MaterialQueries, FrameQueriesInReferenceSolutionMode) {
  sub->phyExactRefSlnsMode = 1;
  sub->refSln.exactSlnMode = 0;
  sub->refSln.harmonic.probN = 18;
  EXPECT_EQ(physics.hasPolySolnFldAt(descOf(2)), 1);
  EXPECT_EQ(physics.hasExactSolutionAt(descOf(2)), 1);
  sub->refSln.harmonic.probN = 8;
  EXPECT_EQ(physics.hasPolySolnFldAt(descOf(2)), 0);
  sub->refSln.exactSlnMode = 2;
  EXPECT_EQ(physics.hasExactSolutionAt(descOf(2)), 0);
  sub->refSln.exactSlnMode = 3;
  // Mode 3 has an answer only for a non-elliptic problem; the same query succeeds once that flag
  // is set below.
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.hasExactSolutionAt(descOf(2)); }),
            "function not implemented for other cases (elliptic and other dh,h,p");
  sub->refSln.pdeNonElliptic = true;
  EXPECT_EQ(physics.hasExactSolutionAt(descOf(2)), 1);
}

// The field keeps one truth value per descriptor, and it comes back as the frame: true gives 1 and
// false gives 0.
TEST_F(MaterialQueries, PolynomialSolutionFieldGivesTheFrameOfItsDescriptors) {
  sub->descData.genLoadT = 1;
  sub->descData.polySolnFld = std::make_unique<PolyFields>(2);
  sub->descData.polySolnFld->bc_localCrd[descOf(2)] = true;
  sub->descData.polySolnFld->bc_localCrd[descOf(3)] = false;
  EXPECT_EQ(physics.hasPolySolnFldAt(descOf(2)), 1);
  EXPECT_EQ(physics.hasPolySolnFldAt(descOf(3)), 0);
  // The exact-solution query takes its frame from the same field; without any field it would have
  // answered 1.
  EXPECT_EQ(physics.hasExactSolutionAt(descOf(3)), 0);
  // A descriptor that the field does not hold is an error and gets no default frame.
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.hasPolySolnFldAt(descOf(5)); }),
            "(desc == phyConf->subConf[subConfigIndex]->descData.polySolnFld->localCoordinate."
            "end())!\n");
}

}  // namespace
