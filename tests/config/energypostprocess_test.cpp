// The end of a run post-processes the private physics files of every sub-configuration that asks
// for it: the energies, fronts and front-names files appear in the output folder.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "physics/postprocess/energyoutput.h"
#include "physics/postprocess/energytestrecords.h"
#include "stats/phystatistics.h"
#include "subconfigtestsupport.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

TEST(EndOfRunEnergyPostProcessing, FinalizationLeavesTheFilesOfTheSubConfiguration) {
  installPhySubConfigServices();
  const PPEnergyTerms terms = qbtest::solidLikeEnergyTerms();
  const std::vector<qbtest::TestElement> elements = qbtest::facetKindElements();
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "binary");
    fs::remove_all("out");
    fs::create_directories("out");
    std::unique_ptr<PhyConfig> run = qbtest::makeRun(1);
    run->runName = "runW";
    run->outputDirectory = "out";
    run->runOptions.flags[0] = true; // this process simulated
    run->runOptions.flags[1] = true; // post-process at the end
    run->maxElementLevel = 2;
    qbtest::TestSubConfig& sub =
        qbtest::addSubConfig(*run, std::make_unique<qbtest::TestSubConfig>(pt_SL));
    sub.energyTerms.reset(new PPEnergyTerms(terms));
    sub.front_energyPPType = 2;
    sub.isASCII_PrivateOutput = text;
    sub.elementStepPartialOutput = -3; // three outputs over the accepted elements
    sub.phyExactRefSlnsMode = 1;

    // The statistics of the run: one sub-configuration of type 2, a snapshot every 5 patches, the
    // last one at serial 5, and six accepted elements.
    StatisticsLayout layout;
    layout.subConfigs.resize(1);
    layout.subConfigs[0].front_energyPPType = 2;
    layout.subConfigs[0].isASCII_PrivateOutput = text;
    layout.outputPrefix = "runW";
    layout.outputDirectory = "out";
    layout.statisticsInterval = 5;
    run->statistics.description = &layout;
    run->statistics.initialize(layout);
    for (int e = 0; e < 6; ++e)
      run->statistics.elementStatistics.update(0, qbtest::scalarOf(1.0), gLoc(), 1);
    run->statistics.lastSerialNumber = 5;

    // The private files of serials 0 and 5, as the physics write them; serial 10 was never opened.
    const std::string ext = text ? ".txt" : ".bin";
    qbtest::writeFile("out/runWPrivatePhysics_0_00000000" + ext,
                      qbtest::testRecords(terms, {elements[0], elements[1], elements[2]}, text));
    qbtest::writeFile("out/runWPrivatePhysics_0_00000005" + ext,
                      qbtest::testRecords(terms, {elements[3]}, text));

    run->finalizePostProcess();
    run->statistics.description = nullptr;

    std::ostringstream names;
    PostProcessBaseEnergies energies;
    energies.setTerms(&terms);
    energies.writeFrontNumbersNames(names);
    EXPECT_EQ(qbtest::readFileOrEmpty("out/__energiesFrontNumbersNames.txt"), names.str());
    EXPECT_EQ(qbtest::readFileOrEmpty("out/_privateDataFormat.txt").rfind("patchID\t", 0), 0u);
    // Four records, an output every 6 / 3 = 2 of them.
    const std::vector<std::pair<std::string, int>> outputs = {
        {"00000001", 2}, {"00000002", 4}, {"Final", 4}};
    for (const auto& [k, count] : outputs) {
      const std::string energiesFile = "out/runWPrivatePhysics_0_out_Energies_" + k + ".txt";
      const std::string body = qbtest::readFileOrEmpty(energiesFile);
      EXPECT_NE(body.find("elementCount\t" + std::to_string(count) + "\n"), std::string::npos)
          << energiesFile << "\n"
          << body;
    }
    EXPECT_FALSE(fs::exists("out/runWPrivatePhysics_0_out_Energies_00000003.txt"));
    // The sub-configuration has an exact solution: the fronts, sized by the run's levels.
    const std::string detailed = qbtest::readFileOrEmpty(
        "out/runWPrivatePhysics_0_out_Fronts_Detailed_0Disp_Final.txt");
    EXPECT_EQ(detailed.rfind("numFronts\n3\n", 0), 0u) << detailed;
    EXPECT_TRUE(fs::exists("out/runWPrivatePhysics_0_out_Fronts__Final.txt"));
  }
}

}  // namespace
