// A sub-configuration that names an incident-wave file reads, applies and writes it through the
// services the incident-wave library installs.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "incident/physcatteringincident.h"
#include "support/testsupport.h"
#include "../config/subconfigtestsupport.h"

namespace {

using namespace qb;

// The switch 0 takes the materials from this block. With W = 1 and c = 1 the transit is 1, and n =
// 2 with sigma = 0.5 gives the delay 2, so the wave ends at 1 + 4 = 5.
const char* const kWave =
    "{ outputRootFolder o/ useConfig2SetZcKrho 0 n 2 w0 1 4 sigma 1 0.5 W 1\n"
    "  spacetime_incidentFunction { timeVariation { signalType sine_TD_Gaussian } }\n"
    "  Z 1 0 3 -1 -1 c 1 0 1 -1 -1 }\n";

// The extreme-value count of the sub-configuration when the wave was completed (-1: never).
int g_extremesAtFinish = -1;
const qbtest::TestSubConfig* g_sub = nullptr;
// The services are plain functions that receive only the wave, so the replacements below reach the
// original services and the sub-configuration through these globals.
void (*g_finish)(IncidentWaveC&) = nullptr;
IncidentWaveFacts (*g_facts)(const IncidentWaveC&) = nullptr;
// The count must be stored before the original service runs, since it tells how far the material
// set-up had come when the wave was completed.
void recordingFinish(IncidentWaveC& wave) {
  g_extremesAtFinish = g_sub->extremes;
  g_finish(wave);
}
IncidentWaveFacts lateFacts(const IncidentWaveC& wave) {
  IncidentWaveFacts facts = g_facts(wave);
  facts.applyLate = true;
  return facts;
}

struct SubConfigRoad : ::testing::Test {
  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  qbtest::TestSubConfig* sub = nullptr;
  PhySubConfigServices saved;

  void SetUp() override {
    registerIncidentWave();
    // Saving comes after registerIncidentWave, so that TearDown restores a table with the services
    // installed, whatever a test has replaced or set to null.
    saved = phySubConfigServices();
    run->physicsTypes = {pt_SL};
    run->outputDirectory = "out";
    run->finalTime = 0.5;
    std::filesystem::create_directory("out");
    std::filesystem::create_directory("../initialMesh");
    // The sub-configuration has pt_CL while the run lists pt_SL, so a test can tell which of the
    // two the wave takes.
    sub = &qbtest::addSubConfig(*run, std::make_unique<qbtest::TestSubConfig>(pt_CL));
    qbtest::writeFile("wave.txt", kWave);
    sub->nameConfigIncWC = "wave.txt";
    // The centre region 1002 is already present and 5 belongs to no wave region. Opening the wave
    // must add only 1001 and 1003, after the existing entries.
    sub->descData.pDescriptors = {qbtest::descriptorOf(1002), qbtest::descriptorOf(5)};
    g_sub = sub;
  }
  void TearDown() override { phySubConfigServices() = saved; }
};

TEST_F(SubConfigRoad, OpenedWaveAddsItsRegionsAndAppliesToTheRun) {
  sub->is_nonlinear = 0;
  ASSERT_TRUE(sub->openIncidentWave());
  ASSERT_NE(sub->incidentWave, nullptr);
  EXPECT_EQ(sub->incidentWave->ft, pt_SL);  // from the run's physics list
  std::vector<int> flags;
  for (const GPDescriptor& d : sub->descData.pDescriptors) flags.push_back(d.getFlag());
  EXPECT_EQ(flags, (std::vector<int>{1002, 5, 1001, 1003}));
  EXPECT_EQ(sub->is_nonlinear, 0);  // the wave is linear

  sub->starOptBoundaryFacet = starAve;
  sub->applyIncidentWave();
  // t0 = 2 n sigma = 2; final time tA + tB = W/c + 2 t0 = 1 + 4.
  EXPECT_DOUBLE_EQ(run->finalTime, 5.0);
  ASSERT_EQ(run->cellDescriptorSet.size(), 1u);
  EXPECT_EQ(run->cellDescriptorSet.begin()->getFlag(), 1001);
  EXPECT_EQ(run->cellDescriptorMode, 0);
  EXPECT_EQ(sub->starOptBoundaryFacet, starRiemann);
  EXPECT_TRUE(std::filesystem::exists("../initialMesh/scatteringMesh.txt"));

  // A longer run keeps its final time.
  run->finalTime = 50.0;
  // Applying the wave raises the run's final time to the wave's end but does not lower it: 0.5
  // became 5 above, and 50 stays 50.
  sub->applyIncidentWave();
  EXPECT_EQ(run->finalTime, 50.0);

  // The final-time file is written when the output files open.
  sub->openOutputFiles();
  const std::string text = qbtest::readFileOrEmpty("out/_FinalTimeCalculation.txt");
  EXPECT_EQ(text.rfind("dim\t", 0), 0u) << text;
  // The file reports the wave's own end time 5, not the run's 50.
  EXPECT_NE(text.find("finalTime\t5\n"), std::string::npos) << text;
}

TEST_F(SubConfigRoad, RunNameTakesTheSideLetter) {
  ASSERT_TRUE(sub->openIncidentWave());
  const char* const letters[] = {"", "L", "R", "B", "T"};
  // The code indexes the letters directly: 0 adds nothing and 1 to 4 add L, R, B or T. Values
  // beyond that stop the run.
  for (int code = 0; code < 5; ++code) {
    sub->incidentWave->sideCode = code;
    std::string name = "run";
    sub->appendSpecificName(name);
    EXPECT_EQ(name, std::string("run") + letters[code]);
  }
  sub->incidentWave->sideCode = 5;
  std::string name = "run";
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->appendSpecificName(name); }), "invalid dat\n");
}

// The first set-up completes the wave at count 0, before the extreme values are computed. In the
// late case the second set-up first raises the count from 1 to 2 and then completes the wave.
TEST_F(SubConfigRoad, WaveIsAppliedBeforeTheMaterialsOrAfterThemWhenLate) {
  g_finish = phySubConfigServices().finishIncidentWave;
  g_facts = phySubConfigServices().incidentWaveFacts;
  phySubConfigServices().finishIncidentWave = recordingFinish;
  g_extremesAtFinish = -1;
  sub->setUpIncidentWaveAndMaterials();
  EXPECT_EQ(g_extremesAtFinish, 0);
  EXPECT_EQ(sub->extremes, 1);

  phySubConfigServices().incidentWaveFacts = lateFacts;
  g_extremesAtFinish = -1;
  sub->setUpIncidentWaveAndMaterials();
  EXPECT_EQ(g_extremesAtFinish, 2);
  EXPECT_EQ(sub->extremes, 2);
}

TEST_F(SubConfigRoad, MissingFileOrServiceStops) {
  sub->nameConfigIncWC = "missing_wave.txt";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->openIncidentWave(); }),
            "cannot open incident config file\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "nameConfigIncWC\tmissing_wave.txt\n");

  // The file name must be valid again, or the missing file would stop the call before the missing
  // service is noticed.
  sub->nameConfigIncWC = "wave.txt";
  phySubConfigServices().readIncidentWave = nullptr;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->openIncidentWave(); }),
            "the incident-wave service readIncidentWave is not installed\n");
  phySubConfigServices().writeIncidentWaveFinalTime = nullptr;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->openOutputFiles(); }),
            "the incident-wave service writeIncidentWaveFinalTime is not installed\n");
}

}  // namespace
