// The frequency-domain block over one base block with one change at a time, its fatal stops,
// the own run configuration, and the evaluation: a plane wave through a homogeneous sample written
// at two interfaces gives transmission 1, reflection 0 and the power fractions T = 1, R = 0 in the
// incident direction; "-we" repeats the ".irtr" lines of "-w" from the stored files.
#include <cmath>
#include <complex>
#include <functional>
#include <set>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "freqdomainsupport.h"
#include "incident/phyfreqdomainconfig.h"
#include "incident/sparametersretrieval.h"
#include "support/testsupport.h"

using namespace qb;
using cplx = std::complex<double>;
using qbtest::Point;
using qbtest::StoredField;

namespace {

// Writes the input files first, because reading a block opens the wave file it names, then parses
// the block from the string. A test that needs another wave passes its text as the third argument.
void readBlock(PhyFreqDomainConfig& c, const std::string& block,
               const std::string& wave = qbtest::waveText()) {
  qbtest::writeInputs(block, wave);
  std::istringstream in(block);
  in >> c;
}

// Keeps the order of the list, so comparing the result also checks that the frequencies are sorted
// and free of duplicates.
std::vector<double> frequencies(const PhyFreqDomainConfig& c) {
  std::vector<double> w;
  for (const FrequencyEntry& e : c.frequencyList) w.push_back(e.value);
  return w;
}

}  // namespace

TEST(FreqDomainConfig, BaseBlockAndItsDerivations) {
  PhyFreqDomainConfig c;
  readBlock(c, qbtest::baseBlock());
  EXPECT_EQ(c.bulkSpaceDim, 2);
  // The extractor works in the in-plane directions, one fewer than the bulk dimension.
  EXPECT_EQ(c.extractor.dimension, 1);
  EXPECT_EQ(c.outputRootFolder, "fdout/");
  EXPECT_EQ(frequencies(c), std::vector<double>({6, 7, 8, 9, 10}));
  EXPECT_EQ(c.numW, 5);
  EXPECT_EQ(c.wStart, 6.0);
  EXPECT_EQ(c.wEnd, 10.0);
  EXPECT_EQ(c.timeCrdInd, 3);
  ASSERT_EQ(c.dataHolder.size(), 2u);
  EXPECT_EQ(c.dataHolder[0].interfaceFlag, 2002);
  EXPECT_EQ(c.dataHolder[1].interfaceIndex, 1);
  // The root folder of the block is handed on to its holders.
  EXPECT_EQ(c.dataHolder[1].rootFolder, "fdout/");
  // hasAmbient: holder 0 measures the reflected wave against the propagation.
  EXPECT_EQ(c.dataHolder[0].normalDir4Energy, -1);
  EXPECT_EQ(c.dataHolder[1].normalDir4Energy, 1);
  EXPECT_EQ(c.irt_int0_to_inti.size(), 2u);
  // The direction set: width B0 from the wave, its wave speed, index 0: the constant.
  const PhixBasis1D& set = c.extractor.directionSets[0];
  EXPECT_EQ(set.widthX, qbtest::kSampleWidth);
  EXPECT_EQ(set.waveSpeed, 1.0);
  EXPECT_EQ(set.numFunctions, 1);
  // The sampled spectrum, were the signal sampled, would be indexed by the frequency list.
  EXPECT_EQ(c.waveConf.spacetime_incidentFunction.timeVariation.frequencies, frequencies(c));
}

// Adds one piece of text to the base block per case and checks what it changes. The added keys are
// read after the base keys, so they override or extend values already set.
TEST(FreqDomainConfig, OneChangeBlocks) {
  struct Case {
    const char* name;
    std::string extra;
    std::function<void(const PhyFreqDomainConfig&)> check;
  };
  const std::vector<Case> cases = {
      {"merged, duplicate and skipped ranges",
       "ws 3 { ws 1 1 we 1 2 num 2 } { ws 1 2 we 1 3 num 1 } { ws 1 5 we 1 4 num 3 }",
       [](const PhyFreqDomainConfig& c) {
         // The first range gives 1, 1.5, 2 and the second 2, 3; the shared 2 is kept once. The
         // third range ends at 4, before its start 5, and adds nothing.
         EXPECT_EQ(frequencies(c), std::vector<double>({1, 1.5, 2, 3}));
         EXPECT_EQ(c.numW, 4);
       }},
      {"zero intervals give the start", "ws 1 { ws 1 7 we 1 9 num 0 }",
       [](const PhyFreqDomainConfig& c) { EXPECT_EQ(frequencies(c), std::vector<double>({7})); }},
      // Entry 0 keeps what the base block gave it; entry 1 is new.
      {"a range without bounds takes the wave's band", "ws 2 { ws 1 20 we 1 20 num 0 } { num 1 }",
       [](const PhyFreqDomainConfig& c) {
         // A set puts 20 in its sorted place, wherever it lies relative to the wave's band, and
         // merges equal values as the list does.
         std::set<double> expected = {c.waveConf.wmin, c.waveConf.wmax, 20.0};
         EXPECT_EQ(frequencies(c), std::vector<double>(expected.begin(), expected.end()));
       }},
      {"hasAmbient 0", "hasAmbient 0",
       [](const PhyFreqDomainConfig& c) {
         EXPECT_FALSE(c.hasAmbient);
         EXPECT_TRUE(c.noAmbient);
         // Without an ambient, holder 0 is measured along the propagation like the other holder,
         // where the base block gives it -1.
         EXPECT_EQ(c.dataHolder[0].normalDir4Energy, 1);
       }},
      {"hasAmbient -1 with two cofacets each", "hasAmbient -1",
       [](const PhyFreqDomainConfig& c) { EXPECT_TRUE(c.hasAmbient); }},
      {"retrieval keys and their key order",
       "first_wRetrievalPoynting 2 0 first_wRetrieval 1 3.5 last_wRetrieval 0 9 "
       "last_wRetrievalPoynting 1 8.5 psFirst_w 1 2.9 deltaPs 1 7 relTol 0 5 psType 1 2 "
       "waveSpeedFirst_w 1 0.25 doParameterRetrieval 0 doEnergyRetrieval -1",
       [](const PhyFreqDomainConfig& c) {
         // Mode 2 copies first_wRetrieval as it stands when the Poynting key is read. Here
         // first_wRetrieval comes later, so the copy is still 0; the next case swaps the keys and
         // gets 3.5.
         EXPECT_EQ(c.first_wRetrievalPoynting, 0.0);
         EXPECT_TRUE(c.hasFirst_wRetrievalPoynting);
         EXPECT_EQ(c.first_wRetrieval, 3.5);
         // A flag of 0 before the value means the bound is not set, and the 9 after it has no
         // effect.
         EXPECT_FALSE(c.hasLast_wRetrieval);
         EXPECT_EQ(c.last_wRetrievalPoynting, 8.5);
         // psFirst_w is an integer, so 2.9 loses its fraction and becomes 2.
         EXPECT_EQ(c.psFirst_w, 2);
         EXPECT_EQ(c.deltaPs, 7.0);
         // The flag 0 keeps the default 0.1 and the 5 is dropped.
         EXPECT_EQ(c.relTol, 0.1);
         EXPECT_EQ(c.psType, 2);
         EXPECT_EQ(c.waveSpeedFirst_w, 0.25);
         EXPECT_FALSE(c.doParameterRetrieval);
         // A nonzero number counts as true, so -1 switches the retrieval on.
         EXPECT_TRUE(c.doEnergyRetrieval);
       }},
      {"Poynting mode 2 after first_wRetrieval", "first_wRetrieval 1 3.5 first_wRetrievalPoynting 2 0",
       [](const PhyFreqDomainConfig& c) { EXPECT_EQ(c.first_wRetrievalPoynting, 3.5); }},
      {"outputRootFolder with and without its slash", "outputRootFolder res/a/",
       [](const PhyFreqDomainConfig& c) {
         // A trailing slash already present is not doubled.
         EXPECT_EQ(c.outputRootFolder, "res/a/");
         EXPECT_EQ(c.dataHolder[0].rootFolder, "res/a/");
       }},
      {"time switches", "b_doTimeSlice y b_doTimePhix 1 b_doTimeRegionBreakdown y "
                        "b_doTimeSliceMaxIndex_completeData n",
       [](const PhyFreqDomainConfig& c) {
         EXPECT_TRUE(c.b_doTimeSlice);
         EXPECT_TRUE(c.b_doTimePhix);
         // This switch ends up false although the block says y, unlike the two above.
         EXPECT_FALSE(c.b_doTimeRegionBreakdown);
         EXPECT_FALSE(c.b_doTimeSliceMaxIndex_completeData);
       }},
      {"a key that begins with dataHolder reads two blocks",
       "dataHolderPair { interfaceFlag 7 } { interfaceFlag 8 }",
       [](const PhyFreqDomainConfig& c) {
         // Such a key takes two blocks with no count before them. They replace the holders of the
         // base block, so the size is 2 and not 4.
         ASSERT_EQ(c.dataHolder.size(), 2u);
         EXPECT_EQ(c.dataHolder[1].interfaceFlag, 8);
         EXPECT_EQ(c.szDataHolderTotal, 2);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PhyFreqDomainConfig c;
    // Reads into a fresh configuration, so no case sees the values of the one before it.
    readBlock(c, qbtest::baseBlock(k.extra));
    k.check(c);
  }
}

TEST(FreqDomainConfig, HolderOrderOfALeftGoingWaveAndTheAutomaticHolderFile) {
  PhyFreqDomainConfig c;
  readBlock(c,
            "{ waveConfName wave.txt intfBulkPP 0 phixOpts 1 { indMaxOption 0 } extractor { } "
            "dataHolder_new 4 { interfaceFlag 10 } { interfaceFlag 11 } { interfaceFlag 12 } "
            "{ interfaceFlag 13 } ws 1 { ws 1 1 we 1 2 } }",
            qbtest::waveText("SL", 0, "left"));
  ASSERT_EQ(c.dataHolder.size(), 4u);
  // For a left-going wave the holders are swapped in pairs as they are read: file order 10, 11,
  // 12, 13 is stored as 11, 10, 13, 12.
  EXPECT_EQ(c.dataHolder[1].interfaceFlag, 10);
  EXPECT_EQ(c.dataHolder[0].interfaceFlag, 11);
  EXPECT_EQ(c.dataHolder[3].interfaceFlag, 12);
  EXPECT_EQ(c.dataHolder[2].interfaceFlag, 13);
  // A left-going wave: holder 0 gets +1, the others -1.
  EXPECT_EQ(c.dataHolder[0].normalDir4Energy, 1);
  EXPECT_EQ(c.dataHolder[2].normalDir4Energy, -1);

  // The holder file of a layered mesh set, named by the wave's mesh name.
  PhyFreqDomainConfig a;
  // Must exist before the block is read, since dataHolder_auto opens it at that point. Its name
  // starts with the mesh name in the wave text.
  qbtest::writeFile("none.dataHolder",
                    "dataHolder_new\n#sz\n3\n#0\n{\tinterfaceFlag\t5\tcofacetFlags\t1\t1001\t}\n"
                    "#1\n{\tinterfaceFlag\t6\tcofacetFlags\t2\t1001\t1002\t}\n"
                    "#2\n{\tinterfaceFlag\t7\tcofacetFlags\t1\t1002\t}\n");
  readBlock(a, "{ waveConfName wave.txt intfBulkPP 0 phixOpts 1 { indMaxOption 0 } extractor { } "
               "dataHolder_auto hasAmbient -1 ws 1 { ws 1 1 we 1 2 } }");
  ASSERT_EQ(a.dataHolder.size(), 3u);
  EXPECT_EQ(a.dataHolder[2].interfaceFlag, 7);
  // The first number after cofacetFlags is the count, so "2 1001 1002" gives two flags.
  EXPECT_EQ(a.dataHolder[1].cofacetFlags, std::vector<int>({1001, 1002}));
  EXPECT_FALSE(a.hasAmbient);  // holder 0 has one cofacet
}

TEST(FreqDomainConfig, RootFolderWithAnInstanceAndTheDimensionProbe) {
  // The instance name is process-wide state that the reader consults, so it has to be set before
  // the block is read.
  configMakerInstance.found = true;
  configMakerInstance.name = "_case3";
  PhyFreqDomainConfig c;
  std::filesystem::create_directories("../probe/x_case3");
  // The dimension probe looks for crdSpaceDim among other words in this file. The folder already
  // carries the instance name, because the probe runs on the completed root folder.
  qbtest::writeFile("../probe/x_case3/_configN0SL.config", "a b crdSpaceDim 1 rest\n");
  readBlock(c, qbtest::baseBlock("outputRootFolder probe/x/"));
  // Reset before the checks, so that later tests in this process do not inherit the instance.
  resetConfigMakerInstance();
  // The instance name goes in front of the trailing slash: probe/x/ becomes probe/x_case3/.
  EXPECT_EQ(c.outputRootFolder, "probe/x_case3/");
  // The probed 1 replaces the 2 that the base block gave.
  EXPECT_EQ(c.bulkSpaceDim, 1);
  EXPECT_EQ(c.extractor.dimension, 1);  // fixed when the extractor was read
}

TEST(FreqDomainConfigDeathTest, FatalStops) {
  struct Case {
    const char* name;
    std::string block;
    std::string message;
  };
  // Each block gets just far enough to reach its own stop. With "waveConfName none" there is no
  // band to fill in a missing range bound and no wave to supply a width, which is why those stops
  // need a block without a wave.
  const std::vector<Case> cases = {
      {"no brace", "waveConfName wave.txt }", "IncidentWaveC does not start with '{'!"},
      {"unknown key", "{ colour 3 }", "unknown key!"},
      {"wave file missing", "{ waveConfName nowave.txt }", "Cannot open wave config file"},
      {"extractor before intfBulkPP", "{ extractor { } }",
       "First set whether postprocess is interior or bulk under intfBulkPP"},
      {"holders before intfBulkPP", "{ dataHolder { } { } }",
       "First set whether postprocess is interior or bulk under intfBulkPP"},
      {"bulk holders", "{ intfBulkPP 1 dataHolder { } { } }", "Invalid dat.intfBulkPP"},
      {"invalid intfBulkPP", "{ intfBulkPP 2 extractor { } }", "Invalid intfBulkPP"},
      {"no phixOpts", "{ waveConfName wave.txt intfBulkPP 0 extractor { } ws 1 { ws 1 1 we 1 2 } }",
       "phix functions not read. This may not be a problem for certain applications but check "
       "into this (it definitely is needed for interface modeling."},
      {"no extractor", "{ waveConfName wave.txt intfBulkPP 0 phixOpts 0 ws 1 { ws 1 1 we 1 2 } }",
       "dat.extractor is not read"},
      {"index out of range",
       "{ waveConfName wave.txt intfBulkPP 0 phixOpts 1 { } extractor { phiXInds 3 0 0 } "
       "ws 1 { ws 1 1 we 1 2 } }",
       "Index out of range"},
      {"no frequency", "{ waveConfName wave.txt intfBulkPP 0 phixOpts 1 { } extractor { } "
                       "ws 1 { ws 1 3 we 1 2 } }",
       "no frequency in the ws ranges"},
      {"start missing without a wave", "{ waveConfName none ws 1 { we 1 2 } }", "start w not read"},
      {"end missing without a wave", "{ waveConfName none ws 1 { ws 1 2 } }", "end w not read"},
      {"hasAmbient -1 with one holder",
       "{ waveConfName wave.txt intfBulkPP 0 dataHolder_new 1 { } hasAmbient -1 }",
       "at least two interface holders are needed"},
      {"width not positive without a wave",
       "{ waveConfName none intfBulkPP 0 phixOpts 1 { } extractor { } ws 1 { ws 1 1 we 1 2 } }",
       "the Fourier set of in-plane direction 0 has the width -1.000000, which is not positive"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PhyFreqDomainConfig c;
    // readBlock writes the default wave file too, so blocks naming wave.txt pass that step;
    // nowave.txt is not written by this test.
    QB_EXPECT_FATAL(readBlock(c, k.block), k.message);
  }
  // A left-going wave swaps its holders in pairs, so a single holder has no partner and stops the
  // read even without hasAmbient -1.
  PhyFreqDomainConfig l;
  QB_EXPECT_FATAL(readBlock(l, "{ waveConfName wave.txt intfBulkPP 0 dataHolder_new 1 { } }",
                            qbtest::waveText("SL", 0, "left")),
                  "at least two interface holders are needed");
}

// ---- the evaluation ----

namespace {

// Checks the records between interface 0 and interface 1 for the five frequencies of the base
// block. otherDirection is a direction that the wave does not excite and that must carry no
// transmitted power.
void expectFullTransmission(const PhyFreqDomainConfig& c, int otherDirection) {
  const std::vector<IrtFrequencyRecord>& records = c.irt_int0_to_inti[1].records[1];
  // The count is asserted first, since a loop over an empty list would pass without checking
  // anything.
  ASSERT_EQ(records.size(), 5u);
  for (const IrtFrequencyRecord& r : records) {
    SCOPED_TRACE(r.w);
    EXPECT_NEAR(std::abs(r.transCoef), 1.0, 1e-6);
    EXPECT_NEAR(std::abs(r.refCoef), 0.0, 1e-12);
    // Transmitted with the delay: the phase of e^(-i w tau).
    EXPECT_NEAR(std::arg(r.transCoef * std::exp(cplx(0.0, r.w * 0.3))), 0.0, 1e-5);
    // Electromagnetic waves have their incident power in direction 0 for both polarisations; for
    // other fields the wave mode is itself the direction index.
    const int incident = c.waveConf.ft == pt_EM ? 0 : c.waveConf.wmode;
    // Guards both indexing operations below, whichever of the two directions is the larger.
    ASSERT_GT(r.directions.size(), static_cast<std::size_t>(std::max(incident, otherDirection)));
    const DirectionPowerRecord& d = r.directions[static_cast<std::size_t>(incident)];
    EXPECT_NEAR(d.sumTR.ptc.real(), 1.0, 1e-5);
    EXPECT_NEAR(std::abs(d.sumTR.prc), 0.0, 1e-12);
    EXPECT_NEAR(d.transSSlabp.real(), 1.0, 2e-6);
    // Power showing up here would mean that the directions are mixed up or that one leaks into
    // another.
    EXPECT_NEAR(std::abs(r.directions[static_cast<std::size_t>(otherDirection)].sumTR.ptc), 0.0, 1e-12);
  }
}

}  // namespace

TEST(FreqDomainEvaluation, PlaneWaveThroughAHomogeneousSolidIsFullyTransmitted) {
  qbtest::PlaneWave wave;
  // The sampled fields have to be on disk before setUp, which evaluates them as well as reading
  // the block.
  wave.writeDataFiles();
  qbtest::writeInputs(qbtest::baseBlock("", "interfaceComputeTangent 1 1"));
  PhyFreqDomainConfig c;
  c.setUp("fd.txt");
  expectFullTransmission(c, 1);
  // The ".irt" files and the ".irtr" file with the power balance.
  const std::string irt = qbtest::readFileOrEmpty("../fdout/_IncRefTrans_s.irt");
  EXPECT_EQ(irt.rfind("numW\t5\tretrievalDone\t0\nacc\t1\tw\t6\t", 0), 0u) << irt.substr(0, 200);
  // This file has its header and no records, in contrast to the one above.
  EXPECT_EQ(qbtest::readFileOrEmpty("../fdout/_IncRefTrans_v.irt"), "numW\t5\tretrievalDone\t0\n");
  const std::string irtr = qbtest::readFileOrEmpty("../fdout/_IncRefTrans_s.irtr");
  EXPECT_EQ(irtr.rfind("numW\t5\tretrievalDone\t1\n", 0), 0u);
  EXPECT_NE(irtr.find("\tpComp\t1\t"), std::string::npos);
  // The solid wave leaves direction 2 inactive, and its line says so with a 0.
  EXPECT_NE(irtr.find("\tact2\t0\t"), std::string::npos);
  EXPECT_FALSE(qbtest::readFileOrEmpty("../fdout/field_energy_Spara_parameterRetrieval0.poynting").empty());
  EXPECT_FALSE(qbtest::readFileOrEmpty(
                   "../fdout/higherOrderReflectanceTransmittanceAbsorbance_dirs.coef")
                   .empty());

  // "-we" from the stored files: the same ".irtr" lines.
  PhyFreqDomainConfig again;
  // Passing false takes the coefficients from the files that the first run stored, so this call
  // depends on c.setUp above.
  EXPECT_TRUE(again.evaluateAndWrite("fd.txt", false));
  // Compares the whole file, so the stored coefficients must be precise enough to reproduce the
  // same printed digits.
  EXPECT_EQ(qbtest::readFileOrEmpty("../fdout/_IncRefTrans_s.irtr"), irtr);
}

TEST(FreqDomainEvaluation, PlaneElectromagneticWaveInBothPolarisations) {
  for (int wmode : {1, 2}) {
    SCOPED_TRACE(wmode);
    qbtest::PlaneWave wave;
    wave.ft = "EM";
    wave.wmode = wmode;
    wave.writeDataFiles();
    // The interfaceComputeTangent list starts with its count: here two flags, both on, against one
    // flag for the solid.
    qbtest::writeInputs(qbtest::baseBlock("", "interfaceComputeTangent 2 1 1"),
                        qbtest::waveText("EM", wmode));
    PhyFreqDomainConfig c;
    c.setUp("fd.txt");
    // Both polarisations use incident direction 0, so direction 1 is the quiet one in either pass.
    expectFullTransmission(c, 1);
  }
}

TEST(FreqDomainEvaluation, WithoutRetrievalSwitchesTheIrtrHoldsSentinels) {
  qbtest::PlaneWave wave;
  wave.writeDataFiles();
  qbtest::writeInputs(qbtest::baseBlock("doParameterRetrieval 0 doEnergyRetrieval 0"));
  PhyFreqDomainConfig c;
  c.setUp("fd.txt");
  const std::string irtr = qbtest::readFileOrEmpty("../fdout/_IncRefTrans_s.irtr");
  // The header says 1 even with both retrievals off; what tells the reader that no power was
  // computed is pComp 0 in the lines.
  EXPECT_EQ(irtr.rfind("numW\t5\tretrievalDone\t1\n", 0), 0u);
  EXPECT_NE(irtr.find("\tpComp\t0\tincp\t( -0.000123123 , -0.000123123 )"), std::string::npos)
      << irtr.substr(0, 400);
}

TEST(FreqDomainEvaluationDeathTest, BulkStopsBeforeAnyDataFileIsOpened) {
  // No field data is written in this test, so reaching the bulk message shows that the stop comes
  // before the data is needed.
  qbtest::writeInputs("{ waveConfName wave.txt intfBulkPP 1 bulkSpaceDim 2 phixOpts 1 { } "
                      "extractor { } ws 1 { ws 1 1 we 1 2 } }");
  PhyFreqDomainConfig c;
  QB_EXPECT_FATAL(c.setUp("fd.txt"), "Bulk post processing is not implemented");
  PhyFreqDomainConfig d;
  QB_EXPECT_FATAL(d.setUp("nothere.txt"), "Cannot open file");
}

// ---- the own run configuration ----

namespace {

// Holds the options that the replaced reading step received, so the test can inspect them after
// the block is read.
RunOptions g_seenOptions;

// Replaces the reading of a run configuration file. It notes the options and fills in an output
// folder and a space dimension, without touching a file.
RunStatePair recordOptions(PhyConfig& config, RunOptions& options) {
  g_seenOptions = options;
  config.outputDirectory = "../fdout";
  config.coordMng.spaceDim = 2;
  return RunStatePair{};
}
// Does nothing, for the setup steps whose work this test does not need.
void nothing(PhyConfig&) {}

}  // namespace

TEST(FreqDomainConfig, APhysicsConfigurationBuildsAndInstallsItsOwnRunConfiguration) {
  // A copy of the process-wide step table, put back at the end; the reference below changes the
  // shared table itself.
  const PhyConfigSetupSteps saved = phyConfigSetupSteps();
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  steps.tableFills = {};
  steps.readConfigFile = &recordOptions;
  steps.readNodeCoordinates = &nothing;
  steps.setUpSubConfigs = &nothing;
  steps.setOutputNames = &nothing;
  steps.computeXScale = &nothing;
  steps.choosePostProcessConfig = &nothing;
  steps.setUpOrders = &nothing;
  {
    PhyFreqDomainConfig c;
    // Position 2 lies just after the opening of the block, so the key comes before waveConfName.
    // That order matters, as the second block shows.
    readBlock(c, qbtest::baseBlock().insert(2, "physicsConfigName run.txt\n"));
    ASSERT_NE(c.physicsConfig, nullptr);
    // One object is seen from three places: c owns it, while phyConf and the wave hold plain
    // pointers to it.
    EXPECT_EQ(phyConf, c.physicsConfig.get());
    EXPECT_EQ(c.waveConf.runConfig, c.physicsConfig.get());
    EXPECT_EQ(g_seenOptions.configName, "run.txt");
    EXPECT_TRUE(g_seenOptions.flags[3]);
  }
  // The inner scope has destroyed c, and with it the run configuration, so the global pointer must
  // have been cleared rather than left dangling.
  EXPECT_EQ(phyConf, nullptr);
  // After the wave: no own run configuration.
  {
    PhyFreqDomainConfig c;
    // Here the key is part of the added text, which follows the wave in the base block.
    readBlock(c, qbtest::baseBlock("physicsConfigName run.txt"));
    EXPECT_EQ(c.physicsConfig, nullptr);
  }
  // Later tests in this process use the same table, so the real steps have to return.
  phyConfigSetupSteps() = saved;
}

// The fuzzing seed of the block is a valid block: with its wave file it reads to the end.
TEST(FreqDomainConfig, TheFuzzingSeedReadsWithItsWave) {
  PhyFreqDomainConfig c;
  readBlock(c, qbtest::fuzzSeed("keyword_blocks", "seed-frequency-domain-block"));
  // The same values as the merged ranges case above: sorted, with the shared 2 kept once.
  EXPECT_EQ(frequencies(c), std::vector<double>({1, 1.5, 2, 3}));
  ASSERT_EQ(c.dataHolder.size(), 3u);
  EXPECT_TRUE(c.dataHolder[0].normalKnown);
  EXPECT_TRUE(c.hasAmbient);
  EXPECT_EQ(c.first_wRetrievalPoynting, 1.5);
  EXPECT_EQ(c.psFirst_w, 2);
  // These settings are reached through a function and not through c, so reading the block changes
  // state outside the object.
  EXPECT_TRUE(retrievalSettings().hasSpecifiedP);
  // Direction 0 takes phixOpts entry 1: both flags, the maximum index 3.
  EXPECT_EQ(c.extractor.directionSets[0].numFunctions, 7);
  EXPECT_EQ(c.extractor.basisOrder, 2);
  EXPECT_EQ(c.extractor.interfaceComputeTangent, std::vector<bool>({true, false}));
}
