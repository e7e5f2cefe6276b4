// The conservation-law sub-configuration: its statistics rule, its final step for the generated
// thermal load, and its registration for the conservation-law physics type.
#include "physics/cl/clsubconfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "physics/cl/clphysics.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// One row of the rule's table: three inputs and the single number that both counts must equal.
struct StatisticsCase {
  bool axisymmetric;
  const char* meshName;
  const char* runName;
  int expected;  // both division counts
};

}  // namespace

// The count is 1 when any one of three conditions holds: the axisymmetric switch is on, the mesh
// name contains "aser", or the run name is exactly "LPDB". Otherwise it is 0. So
// "inputMesh/D2Laserplate" gives 1 through the letters after its L, while "LPDB2" and " LPDB" give
// 0 because the whole run name is compared.
TEST(CLSubConfigStatistics, DivisionCountsFollowTheAxisymmetricSwitchTheMeshAndTheRunName) {
  const std::vector<StatisticsCase> cases = {
      {false, "inputMesh/square", "run", 0},
      {true, "inputMesh/square", "run", 1},
      {true, "", "", 1},
      {false, "inputMesh/D2Laserplate", "run", 1},
      {false, "aser", "run", 1},
      {false, "inputMesh/D2LASERplate", "run", 0},  // the letters must be lower case
      {false, "inputMesh/D2Aserplate", "run", 0},
      {false, "inputMesh/square", "LPDB", 1},
      {false, "inputMesh/square", "lpdb", 0},
      {false, "inputMesh/square", "LPDB2", 0},
      {false, "inputMesh/square", " LPDB", 0},
  };
  for (const StatisticsCase& c : cases) {
    SCOPED_TRACE(std::string("axisymmetric ") + (c.axisymmetric ? "y" : "n") + " mesh '" +
                 c.meshName + "' run '" + c.runName + "'");
    PhyConfig run;
    run.axisymmetric = c.axisymmetric;
    run.m_strInputGeometryFileName = c.meshName;
    run.runName = c.runName;
    CLSubConfig sub;
    // The sub-configuration holds a plain pointer to the run, so the run is declared first and
    // outlives it.
    sub.pConf = &run;
    sub.apFields = {pf_T, pf_q};
    sub.numberOfAPFields = 2;
    // Counts left over from an earlier call must not survive.
    sub.numDivBasePhyFldStat = 7;
    sub.numDivExtPhyFldStat = 7;
    sub.setStatisticsFields();
    EXPECT_EQ(sub.numDivBasePhyFldStat, c.expected);
    EXPECT_EQ(sub.numDivExtPhyFldStat, c.expected);
    // The statistics fields are the sub-configuration's own fields in the same order, whichever
    // count was chosen.
    EXPECT_EQ(sub.flds4Statistics, (std::vector<phyF>{pf_T, pf_q}));
  }
}

namespace {

// One row for the final step; a single flag stands for three results, since they turn on together
// or not at all.
struct FinalizeCase {
  int clType;        // first physics option; 0: no option at all
  int loadType;      // the load type as read
  bool turnsOn;      // exact solution and both output switches
};

}  // namespace

// Both conditions are needed: first option 2 and load type +11. The sign counts, so -11 leaves
// everything off.
TEST(CLSubConfigFinalize, OnlyTheThermalLawWithTheGeneratedLoadTurnsOnItsExactOutputs) {
  const std::vector<FinalizeCase> cases = {
      {2, 11, true}, {2, -11, false}, {3, 11, false}, {2, 1, false}, {2, 0, false},
      {0, 11, false},
  };
  for (const FinalizeCase& c : cases) {
    SCOPED_TRACE("CL type " + std::to_string(c.clType) + " load type " +
                 std::to_string(c.loadType));
    PhyConfig run;
    CLSubConfig sub;
    sub.pConf = &run;
    // For type 0 the option array stays empty, so the final step must cope with having no first
    // entry to read.
    if (c.clType != 0) {
      sub.physics_options.resize(1);
      sub.physics_options(0) = c.clType;
    }
    sub.descData.loadTypeNumber = c.loadType;
    sub.finalizeSettings();
    EXPECT_EQ(sub.hasExactSolution(), c.turnsOn);
    EXPECT_EQ(run.coefficient, c.turnsOn);
    EXPECT_EQ(run.pointWise, c.turnsOn);
  }
}

// Type 3 does not meet the condition, so the final step must leave both switches as they were: the
// one set beforehand stays true, the other false. Assigning the condition's result to them would
// fail here.
TEST(CLSubConfigFinalize, SwitchesAlreadyOnStayOn) {
  PhyConfig run;
  run.coefficient = true;
  CLSubConfig sub;
  sub.pConf = &run;
  sub.physics_options.resize(1);
  sub.physics_options(0) = 3;
  sub.descData.loadTypeNumber = 11;
  sub.finalizeSettings();
  EXPECT_TRUE(run.coefficient);
  EXPECT_FALSE(run.pointWise);
}

TEST(CLSubConfigFactory, TheConservationLawTypeGetsItsOwnRecord) {
  installPhySubConfigs();
  registerCLPhysics();
  const std::unique_ptr<PhySubConfig> sub = PhySubConfigFactory(pt_CL);
  ASSERT_NE(sub, nullptr);
  // A non-null pointer alone would also accept a general record; the cast proves the derived type.
  EXPECT_NE(dynamic_cast<CLSubConfig*>(sub.get()), nullptr);
  EXPECT_EQ(sub->phyFT, pt_CL);
}
