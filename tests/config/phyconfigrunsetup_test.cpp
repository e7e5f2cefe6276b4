// The set-up of a script run through the derived steps of this library: names, folder, run-side
// files, coordinate scale, domain size, material box, orders and the post-process choice.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "functions/startupglobals.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phyprecompute.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// What the script reader gives this run: a unit square meshed by two triangles, read in 1 + 2
// dimensions, whose first sub-configuration wants its x scale from the wave speed.
RunStatePair readScript(PhyConfig& config, RunOptions& options) {
  config.runOptions = options;
  config.confName = "PhySquare.txt";
  config.runName = "sq";
  config.outputDirectory = "results/";
  config.outputFileName = "res";
  config.hasOutputFile = true;
  config.prerenderFileName = "prerender";
  config.prerenderMetaFileName = "meta";
  config.geomCodeFileName = "meta_geomCode";
  config.m_strInputGeometryFileName = "C2_1_esize_1.mesh";
  config.finalTime = 2.0;
  config.postProcessConfigName = "NONE";
  config.coordMng.spaceDim = 2;
  config.coordMng.spaceDimMax = 2;
  config.coordMng.feDimMin = 3;
  config.coordMng.feDimMax = 3;
  config.precomputeOrders = {2, 0, 2, 0};
  config.geomBaseEDimOrderMax = {0, 0, 0, 2, 7};
  config.cellDimension = {{10, 2}, {11, 2}};
  config.subConfigXScaleSpecs[0] = {-1.0, 1.0, 1.0, 1.0};
  // A quarter turn: material coordinates (-y, x).
  config.x2XTransform->dim = 2;
  config.x2XTransform->theta = std::acos(-1.0) / 2.0;
  config.x2XTransform->hasRotation = true;
  config.copyToOutputDirectory("input.phy");
  return RunStatePair{};
}

void noSubConfigs(PhyConfig&) {}

bool uniformSpeed(PhyConfig&, std::int64_t, const GPDescriptor&, int,
                  std::vector<std::pair<int, double>>& speeds) {
  speeds = {{0, 2.0}};
  return true;
}

TEST(RunSetUpThroughTheDerivedSteps, OneScriptRunEndToEnd) {
  resetProcessState();
  qbtest::writeFile("PhySquare.txt", "script\n");
  qbtest::writeFile("input.phy", "physics\n");
  qbtest::writeFile("C2_1_esize_1.mesh",
                    "4 0 2 0\n0 0 0 0 0\n1 1 0 0 0\n2 1 1 0 0\n3 0 1 0 0\n"
                    "10 0 1 2\n11 0 2 3\n");
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  // The process tables belong to other tests; this run fills none.
  steps.tableFills = {};
  steps.readConfigFile = &readScript;
  steps.setUpSubConfigs = &noSubConfigs;
  steps.cellWaveSpeeds = &uniformSpeed;

  RunOptions options;
  {
    PhyConfig config;
    testing::internal::CaptureStdout();
    config.setPhyConfigFiles(options, 0, nullptr, false, nullptr, false);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Output directory :  results/sq\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("PhyConfig files are set.\n"), std::string::npos);

    // Names, folder and the files beside the results.
    EXPECT_EQ(config.outputFileName, "results/sq/sq_res.txt");
    EXPECT_EQ(config.prerenderMetaFileName, "results/sq/sq_meta.txt");
    EXPECT_EQ(qbtest::readFileOrEmpty("results/sq/PhySquare.txt"), "script\n");
    EXPECT_EQ(qbtest::readFileOrEmpty("results/sq/input.phy"), "physics\n");
    EXPECT_EQ(qbtest::readFileOrEmpty("results/sq/_mesh.txt"),
              "meshnameWOExtWOsize\tC2_1\nmeshnameWOExt\tC2_1_esize_1\n"
              "meshnameWExt\tC2_1_esize_1.mesh\n");

    // x scale = 1 x T x c / extent = 2 x 2 / 1; the box and the domain follow.
    EXPECT_EQ(config.xScale, (std::vector<double>{4.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(config.meshExtent, (std::vector<double>{4.0, 1.0, 0.0, 0.0}));
    EXPECT_NEAR(config.hp_hNormalizer, 2.0 * std::sqrt(17.0), 1e-12);
    EXPECT_EQ(config.maxWaveSpeed, 2.0);

    // The material box is the scaled box turned a quarter: [-1, 0] x [0, 4].
    const StatDomainSettings& domain = getStatDomainSettings();
    ASSERT_EQ(domain.materialDomainBounds.size(), 2u);
    EXPECT_NEAR(domain.materialDomainBounds[0][0], -1.0, 1e-12);
    EXPECT_NEAR(domain.materialDomainBounds[0][1], 0.0, 1e-12);
    EXPECT_NEAR(domain.materialDomainBounds[1][0], 0.0, 1e-12);
    EXPECT_NEAR(domain.materialDomainBounds[1][1], 4.0, 1e-12);
    EXPECT_TRUE(fs::exists("xMesh2xMaterialTransformation.txt"));

    // Orders: dimension 3 clamped up to 3, dimension 4 lowered to its rules.
    EXPECT_EQ(config.geomBaseEDimOrderMax, (std::array<int, 5>{0, 0, 0, 3, 7}));
    EXPECT_EQ(config.feOrderMax, (std::vector<int>{0, 0, 0, 3}));
    EXPECT_EQ(config.preCompute->getFeOrderMax(3), 3);
    EXPECT_FALSE(config.treePostProcessActive);
  }
  // The script start of the next run puts the material record back.
  resetRunState();
  EXPECT_TRUE(getStatDomainSettings().materialDomainBounds.empty());
  resetProcessState();
}

}  // namespace
