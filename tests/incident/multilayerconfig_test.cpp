// The layered-medium block: its keys and edge cases, every fatal message, writing and reading
// back, copying, and the per-run reset of the retrieval settings it sets.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "incident/multilayer1dconfig.h"
#include "incident/sparametersretrieval.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;
using cplx = std::complex<double>;

namespace {

// Parsing has a side effect beyond the returned config: retrieval keys such as SPECIFIED_P go into
// the shared object behind retrievalSettings(). A test that depends on those settings must
// therefore reset them before it calls this.
multilayer1DConfig readBlock(const std::string& text) {
  multilayer1DConfig c;
  std::istringstream in(text);
  in >> c;
  return c;
}

// With em set, E and nu are left out because an EM record is written with eps, mu and sigma only,
// so the other two cannot survive a round trip. xMin, xMax and numElements are not compared for
// either field type, since the writer puts none of them in a layer record.
void expectSameLayer(const layer1Dmat& a, const layer1Dmat& b, bool em) {
  EXPECT_EQ(a.eps, b.eps);
  EXPECT_EQ(a.mu, b.mu);
  EXPECT_EQ(a.sigma, b.sigma);
  if (!em) {
    EXPECT_EQ(a.E, b.E);
    EXPECT_EQ(a.nu, b.nu);
  }
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.hSize, b.hSize);
  EXPECT_EQ(a.interiorFlag, b.interiorFlag);
  EXPECT_EQ(a.interiorInterfaceFractureFlag, b.interiorInterfaceFractureFlag);
}

void expectSameConfig(const multilayer1DConfig& a, const multilayer1DConfig& b) {
  EXPECT_EQ(a.wmode, b.wmode);
  EXPECT_EQ(a.ft, b.ft);
  EXPECT_EQ(a.outputFolder, b.outputFolder);
  EXPECT_EQ(a.outputFilename, b.outputFilename);
  EXPECT_EQ(a.numLayers, b.numLayers);
  // The assertion leaves this helper at once when the sizes differ, which keeps the loop below
  // from indexing past the shorter vector. The calling test still carries on after the return.
  ASSERT_EQ(a.layerProps.size(), b.layerProps.size());
  for (std::size_t i = 0; i < a.layerProps.size(); ++i)
    expectSameLayer(a.layerProps[i], b.layerProps[i], a.ft == pt_EM);
  EXPECT_EQ(a.lastLayerSameAsFirst, b.lastLayerSameAsFirst);
  EXPECT_EQ(a.wMax, b.wMax);
  EXPECT_EQ(a.wMin, b.wMin);
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.wMinIncidentCalc, b.wMinIncidentCalc);
  EXPECT_EQ(a.wMaxIncidentCalc, b.wMaxIncidentCalc);
  EXPECT_EQ(a.hasWMinIncidentCalc, b.hasWMinIncidentCalc);
  EXPECT_EQ(a.hasWMaxIncidentCalc, b.hasWMaxIncidentCalc);
  EXPECT_EQ(a.numWDiv, b.numWDiv);
  EXPECT_EQ(a.psType, b.psType);
}

}  // namespace

TEST(MultilayerConfigTest, EmptyBlockKeepsTheDefaults) {
  const multilayer1DConfig c = readBlock("{ }");
  multilayer1DConfig d;
  // A default-constructed config does not hold this value; the reader fills it in from wMin when
  // the block gives no wMinIncidentCalc of its own. The reference object has to be adjusted by
  // hand to match a config that was read.
  d.wMinIncidentCalc = -0.01;  // wMin, set at the end of the block
  expectSameConfig(c, d);
  EXPECT_EQ(c.wmode, 0);
  EXPECT_EQ(c.ft, pt_EM);
  EXPECT_EQ(c.outputFolder, "../ouputML");
  EXPECT_EQ(c.numWDiv, 500);
  EXPECT_EQ(c.wMinIncidentCalc, -0.01);
  EXPECT_EQ(c.wMaxIncidentCalc, 0.0);
  EXPECT_EQ(c.retrievalP, 0);
  EXPECT_EQ(c.retrievalRefSpeed, -1.0);
  EXPECT_EQ(c.retrievalBound, 100.0);
  EXPECT_EQ(c.retrievalTolerance, 0.1);
  EXPECT_FALSE(c.randConfig.isRandom);
  const layer1Dmat m;
  EXPECT_EQ(m.eps, cplx(1.0, 0.0));
  // A negative hSize is an element count and a positive one a target size, so the default of -4
  // asks for four elements in the layer.
  EXPECT_EQ(m.hSize, -4.0);
  EXPECT_EQ(m.interiorInterfaceFractureFlag, -1);
}

// One change per block against the defaults.
TEST(MultilayerConfigTest, OneChangeBlocks) {
  struct Case {
    const char* block;
    std::function<bool(const multilayer1DConfig&)> holds;
  };
  // In the first case the flag 0 says that the value is not to be used, but 5.0 is still consumed,
  // otherwise it would be taken as the next key. wMinIncidentCalc then becomes 2, even though wMin
  // comes later in the text, because the fallback is applied at the closing brace. psType follows
  // the same flag-then-value pattern: "0 3" leaves 0 and "1 3" gives 3.
  const std::vector<Case> cases = {
      {"{ wMinIncidentCalc 0 5.0 wMin 2 }",
       [](const multilayer1DConfig& c) {
         return !c.hasWMinIncidentCalc && c.wMinIncidentCalc == 2.0;
       }},
      {"{ wMinIncidentCalc 1 5.0 wMin 2 }",
       [](const multilayer1DConfig& c) { return c.hasWMinIncidentCalc && c.wMinIncidentCalc == 5.0; }},
      {"{ wMaxIncidentCalc 1 7.5 wMax 9 }",
       [](const multilayer1DConfig& c) { return c.hasWMaxIncidentCalc && c.wMaxIncidentCalc == 7.5; }},
      {"{ wMax 9 }", [](const multilayer1DConfig& c) { return c.wMaxIncidentCalc == 9.0; }},
      {"{ lastLayerSameAsFirst 2 }", [](const multilayer1DConfig& c) { return c.lastLayerSameAsFirst; }},
      {"{ lastLayerSameAsFirst 0 }", [](const multilayer1DConfig& c) { return !c.lastLayerSameAsFirst; }},
      {"{ psType 0 3 }", [](const multilayer1DConfig& c) { return c.psType == 0; }},
      {"{ psType 1 3 }", [](const multilayer1DConfig& c) { return c.psType == 3; }},
      {"{ ft SL }", [](const multilayer1DConfig& c) { return c.ft == pt_SL; }},
      {"{ wmode 3 }", [](const multilayer1DConfig& c) { return c.wmode == 3; }},
      {"{ numWDiv 7 n 2.5 }", [](const multilayer1DConfig& c) { return c.numWDiv == 7 && c.n == 2.5; }},
      {"{ outputFolder out outputFilename res }",
       [](const multilayer1DConfig& c) { return c.outputFolder == "out" && c.outputFilename == "res"; }},
      {"{ # a comment\n wmode 2 }", [](const multilayer1DConfig& c) { return c.wmode == 2; }},
      {"{ randMLConfig { isRandom yes } }", [](const multilayer1DConfig& c) { return c.randConfig.isRandom; }},
      {"{ randMLConfig { isRandom maybe } }", [](const multilayer1DConfig& c) { return !c.randConfig.isRandom; }},
      {"{ layerProps 2 { E ( 2 , 0 ) rho ( 1 , 0 ) l 1 } { damp ( 0.5 , 0 ) nu ( 0.3 , 0 ) "
       "xMin 1 xMax 2 hSize 0.3 numElements 4 interiorFlag 3 interiorInterfaceFractureFlag 7 } }",
       [](const multilayer1DConfig& c) {
         // Elastic keys also fill the electromagnetic members: E = 2 gives eps = 1 / 2 = 0.5, rho
         // goes to mu and damp to sigma. They are accepted here although the block leaves ft at
         // its default, pt_EM.
         const layer1Dmat& a = c.layerProps[0];
         const layer1Dmat& b = c.layerProps[1];
         return c.numLayers == 2 && a.eps == cplx(0.5, 0.0) && a.E == cplx(2.0, 0.0) &&
                a.mu == cplx(1.0, 0.0) && a.l == 1.0 && b.sigma == cplx(0.5, 0.0) &&
                b.nu == cplx(0.3, 0.0) && b.xMin == 1.0 && b.xMax == 2.0 && b.hSize == 0.3 &&
                b.numElements == 4 && b.interiorFlag == 3 && b.interiorInterfaceFractureFlag == 7;
       }},
      {"{ layerProps 1 { eps ( 4 , -1 ) mu ( 2 , 0 ) sig ( 0.1 , 0 ) } }",
       [](const multilayer1DConfig& c) {
         // Here eps is stored as given, with no reciprocal taken, and sig is accepted as a short
         // form of sigma.
         return c.layerProps[0].eps == cplx(4.0, -1.0) && c.layerProps[0].mu == cplx(2.0, 0.0) &&
                c.layerProps[0].sigma == cplx(0.1, 0.0);
       }},
  };
  for (const Case& c : cases) {
    // Retrieval settings outlive a single read, so each case starts from a reset state and cannot
    // depend on the blocks before it.
    resetProcessState();
    EXPECT_TRUE(c.holds(readBlock(c.block))) << c.block;
  }
}

// The retrieval settings the block sets, and their reset at a new script start.
TEST(MultilayerConfigTest, RetrievalSettingsAndTheirPerRunReset) {
  // This is a reference to the shared object, so the checks below see every later read and reset
  // without fetching it again.
  SParaRetrievalSettings& s = retrievalSettings();
  readBlock("{ SPECIFIED_P 3 TOL_INVERSION 0.5 NEW_zZCALC no FLIP_ETA_SIGN 1 }");
  EXPECT_TRUE(s.hasSpecifiedP);
  EXPECT_EQ(s.specifiedP, 3);
  EXPECT_EQ(s.TOL_INVERSION, 0.5);
  EXPECT_FALSE(s.NEW_zZCALC);
  EXPECT_TRUE(s.FLIP_ETA_SIGN);
  // The block names none of these four tolerances, yet reading it moves them: tolArgDeg is 0.001
  // here and 1.0 after the reset, tolPhaseDeg 0.007 and then 35.0. Anyone changing how the
  // retrieval keys are read must keep this dependent update.
  EXPECT_EQ(s.tolArgDeg, 0.001);
  EXPECT_EQ(s.tolEtaDeg, 0.002);
  EXPECT_EQ(s.tolPhaseDeg, 0.007);
  EXPECT_EQ(s.tolKImDeg, 0.003);
  // Within a run they keep their last value: a later block without them changes nothing, and an
  // unrecognised word leaves a switch as it was.
  readBlock("{ flip_eta_sign maybe wmode 1 }");
  EXPECT_TRUE(s.FLIP_ETA_SIGN);
  EXPECT_EQ(s.specifiedP, 3);
  // The lower-case spelling reaches the same setting as SPECIFIED_P, and a value given again
  // within a run replaces the earlier one.
  readBlock("{ specified_p 1 }");
  EXPECT_EQ(s.specifiedP, 1);

  // The reset restores the defaults inside the same object, which is why s remains valid and can
  // be compared with a freshly constructed one.
  resetRunState();
  const SParaRetrievalSettings fresh;
  EXPECT_FALSE(s.hasSpecifiedP);
  EXPECT_EQ(s.TOL_INVERSION, fresh.TOL_INVERSION);
  EXPECT_TRUE(s.NEW_zZCALC);
  EXPECT_FALSE(s.FLIP_ETA_SIGN);
  EXPECT_EQ(s.tolArgDeg, 1.0);
  EXPECT_EQ(s.tolPhaseDeg, 35.0);
  EXPECT_TRUE(s.datSortForSRetrievalInstance.usePhaseAngle2Sort);
}

TEST(MultilayerConfigTest, WrittenRecordsReadBackEqual) {
  for (const char* block :
       {"{ ft EM wmode 2 outputFolder f outputFilename g n 3 wMin 0.25 wMax 6 numWDiv 12 "
        "lastLayerSameAsFirst 0 wMinIncidentCalc 1 0.5 wMaxIncidentCalc 1 5.5 psType 1 2 "
        "SPECIFIED_P 3 TOL_INVERSION 0.02 NEW_zZCALC 0 FLIP_ETA_SIGN 1 "
        "layerProps 3 { eps ( 1 , 0 ) } { eps ( 4 , -0.5 ) mu ( 2 , 0.25 ) sigma ( 0.125 , 0 ) l 1.5 "
        "hSize 0.1 interiorFlag 2 interiorInterfaceFractureFlag 9 } { eps ( 2 , 0 ) } }",
        "{ ft SL wmode 3 layerProps 2 { E ( 2 , 0 ) rho ( 3 , 0 ) damping ( 0.5 , 0 ) nu ( 0.25 , 0 ) } "
        "{ E ( 8 , 1 ) rho ( 1 , 0 ) nu ( 0.125 , 0 ) l 0.75 hSize -3 interiorFlag 5 } }"}) {
    resetProcessState();
    const multilayer1DConfig a = readBlock(block);
    // This has to be a copy: a reference would show the values after the reset below, and the
    // comparison would then prove nothing.
    const SParaRetrievalSettings before = retrievalSettings();
    std::ostringstream out;
    // Seventeen significant digits are enough to restore any double exactly. At the stream's
    // default of six, the exact comparisons could fail on values such as eps = 1 / (8 + i).
    out.precision(17);
    out << a;
    // Clearing the shared settings between writing and reading means that they can match again
    // only if the written text carried them.
    resetProcessState();
    const multilayer1DConfig b = readBlock(out.str());
    expectSameConfig(a, b);
    const SParaRetrievalSettings& after = retrievalSettings();
    EXPECT_EQ(after.hasSpecifiedP, before.hasSpecifiedP) << out.str();
    EXPECT_EQ(after.specifiedP, before.specifiedP);
    EXPECT_EQ(after.TOL_INVERSION, before.TOL_INVERSION);
    EXPECT_EQ(after.NEW_zZCALC, before.NEW_zZCALC);
    EXPECT_EQ(after.FLIP_ETA_SIGN, before.FLIP_ETA_SIGN);
    EXPECT_EQ(after.tolKImDeg, before.tolKImDeg);
  }
}

TEST(MultilayerConfigTest, WriterLines) {
  // The writer also prints the shared retrieval settings, so leftovers from an earlier test would
  // change the expected text.
  resetProcessState();
  const multilayer1DConfig c = readBlock(
      "{ SPECIFIED_P 3 ft SL layerProps 1 { E ( 2 , 0 ) rho ( 1 , 0 ) l 1 } }");
  std::ostringstream out;
  out << c;
  const std::string text = out.str();
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the text begins with this string. The layer count stands behind "#sz \#" on the same
  // line, and the round trip depends on the reader still finding it there. For psType the 1 is the
  // flag that makes the following 0 count as the value.
  EXPECT_EQ(text.rfind("{\nft\tSL\nwmode\t0\noutputFolder\t../ouputML\noutputFilename\tnone\nn\t4\n"
                       "wMin\t-0.01\nwMax\t0\nnumWDiv\t500\nlastLayerSameAsFirst\t1\n"
                       "layerProps\n#sz \\#\t1\n"
                       "{\tE\t( 2 , 0 )\trho\t( 1 , 0 )\tdamping\t( 0 , 0 )\tnu\t( 0 , 0 )\tl\t1\t"
                       "hSize\t-4\tinteriorFlag\t1\tinteriorInterfaceFractureFlag\t-1\t}\n"
                       "psType\t1\t0\nSPECIFIED_P\t3\nTOL_INVERSION\t0.01\nNEW_zZCALC\t1\n"
                       "FLIP_ETA_SIGN\t0\nTOL_INVERSION\t0.01\nFLIP_ETA_SIGN\t0\n}\n",
                       0),
            0u)
      << text;
  // Writing a layer directly shows that the field type passed in picks the key names: pt_EM gives
  // eps, mu and sigma where pt_SL gives E, rho, damping and nu.
  std::ostringstream em;
  layer1Dmat m;
  m.write(em, pt_EM);
  EXPECT_EQ(em.str(), "{\teps\t( 1 , 0 )\tmu\t( 1 , 0 )\tsigma\t( 0 , 0 )\tl\t-1\thSize\t-4\t"
                      "interiorFlag\t1\tinteriorInterfaceFractureFlag\t-1\t}");
}

TEST(MultilayerConfigTest, CopiesHoldEveryMember) {
  multilayer1DConfig a = readBlock(
      "{ ft SL wmode 1 layerProps 3 { l -1 } { l 2 } { l -1 } numWDiv 3 wMin 1 wMax 2 psType 1 2 }");
  a.slabThickness = 2.0;
  a.computeFrequencies();
  a.freqSolutions.resize(1);
  // setUpLayers stores pointers to the config and its layers, which makes the copy below more than
  // a copy of values.
  a.freqSolutions[0].setUpLayers(1.0, a);
  a.retrievalRefSpeed = 0.5;
  const multilayer1DConfig b = a;
  expectSameConfig(a, b);
  EXPECT_EQ(b.wVals, a.wVals);
  // Three divisions between wMin 1 and wMax 2 have four end points, so numW is numWDiv + 1.
  EXPECT_EQ(b.numW, 4);
  EXPECT_EQ(b.slabThickness, 2.0);
  EXPECT_EQ(b.retrievalRefSpeed, 0.5);
  ASSERT_EQ(b.freqSolutions.size(), 1u);
  // The pointers in the copied solutions must lead into b itself. If they still led into a, b
  // would see later changes to a and be left dangling once a is destroyed.
  EXPECT_EQ(b.freqSolutions[0].config, &b);
  EXPECT_EQ(b.freqSolutions[0].layerStates[1].material, &b.layerProps[1]);
  EXPECT_EQ(b.freqSolutions[0].interfaceStates[0].right, &b.freqSolutions[0].layerStates[1]);
}

TEST(MultilayerConfigTest, RepeatedThicknesses) {
  randMLConfig r;
  // The starting 9.0 shows that old contents are replaced, not appended to. Two thicknesses
  // repeated three times give six values, with the order kept inside each period.
  std::vector<double> out{9.0};
  r.repeatThicknesses({1.0, 2.0}, 3, out);
  EXPECT_EQ(out, (std::vector<double>{1.0, 2.0, 1.0, 2.0, 1.0, 2.0}));
}

// GoogleTest runs suites whose names end in DeathTest before the others, which matters because
// these checks fork or restart the process.
TEST(MultilayerConfigDeathTest, BadBlocksStop) {
  struct Case {
    const char* block;
    const char* echo;
    const char* message;
  };
  // The echo is the console text expected before the fatal message. An unknown key is echoed after
  // a tab, a bad number on a line of its own, and input that ends too early leaves that line
  // empty. The 2000000 case lists no layers and still reports the count, so the limit of 100000 is
  // checked before any layer is read.
  const std::vector<Case> cases = {
      {"wmode 1 }", "", "multilayer1DConfig does not start with '{'!"},
      {"", "buf\n\n", "invalid file format for reading double\n"},
      {"{ colour 3 }", "buf\tcolour\n", "unknown key!"},
      {"{ wmode x }", "buf\nx\n", "invalid file format for reading integer\n"},
      {"{ wMax y }", "buf\ny\n", "invalid file format for reading double\n"},
      {"{ NEW_zZCALC", "buf\n\n", "invalid file format for reading boolean\n"},
      {"{ layerProps 1 eps }", "", "layer1Dmat does not start with '{'!"},
      {"{ layerProps 1 { colour } }", "buf\tcolour\n", "unknown key!"},
      {"{ layerProps 1 { eps ( x , 0 ) } }", "buf\n\n", "invalid file format for reading double\n"},
      {"{ layerProps 1 { l z } }", "buf\nz\n", "invalid file format for reading double\n"},
      {"{ layerProps -1 }", "", "multilayer1DConfig has a negative layer count -1\n"},
      {"{ layerProps 2000000 }", "",
       "multilayer1DConfig has 2000000 layers, more than 100000\n"},
      {"{ randMLConfig isRandom }", "", "multilayer1DConfig does not start with '{'!"},
      {"{ randMLConfig { size 2 } }", "buf\tsize\n", "unknown key!"},
  };
  for (const Case& c : cases)
    QB_EXPECT_ECHO_THEN_FATAL(readBlock(c.block), c.echo, c.message);
  randMLConfig r;
  // Repetition is available only for non-random settings; with isRandom set the same call must
  // stop instead of returning thicknesses.
  r.isRandom = true;
  std::vector<double> out;
  QB_EXPECT_FATAL(r.repeatThicknesses({1.0}, 2, out), "Update the function");
}

// The fuzzing seed of the block is a valid block with every key.
TEST(MultilayerConfigTest, FuzzSeedReadsAsWritten) {
  const multilayer1DConfig c = readBlock(qbtest::fuzzSeed("keyword_blocks", "seed-multilayer-block"));
  EXPECT_EQ(c.ft, pt_SL);
  EXPECT_EQ(c.wmode, 3);
  EXPECT_EQ(c.outputFilename, "slab");
  EXPECT_FALSE(c.lastLayerSameAsFirst);
  EXPECT_TRUE(c.hasWMinIncidentCalc);
  EXPECT_EQ(c.wMinIncidentCalc, 0.25);
  EXPECT_FALSE(c.hasWMaxIncidentCalc);
  // The flag for the upper limit is off, so 4.0 is the fallback from wMax, while the lower limit
  // above keeps its own 0.25.
  EXPECT_EQ(c.wMaxIncidentCalc, 4.0);
  EXPECT_EQ(c.psType, 2);
  ASSERT_EQ(c.numLayers, 3);
  // The expected value is computed by the same complex division as 1 / E, because a rounded
  // decimal literal would not pass an exact comparison.
  EXPECT_EQ(c.layerProps[1].eps, cplx(1.0, 0.0) / cplx(8.0, 0.5));
  EXPECT_EQ(c.layerProps[1].interiorInterfaceFractureFlag, 7);
  EXPECT_EQ(c.layerProps[2].sigma, cplx(0.1, 0.0));
  EXPECT_EQ(c.layerProps[2].numElements, 2);
  EXPECT_TRUE(retrievalSettings().hasSpecifiedP);
  EXPECT_EQ(retrievalSettings().TOL_INVERSION, 0.02);
  EXPECT_FALSE(c.randConfig.isRandom);
}
