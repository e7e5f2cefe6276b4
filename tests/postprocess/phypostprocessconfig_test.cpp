// The post-processing configuration: its file, generators, point sequences and solution sets, the
// tree assembly, the exact-solution rules and the end-of-run files.
#include "postprocess/phypostprocessconfig.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The leading values of a configuration file: projection basis of order 2 and type 3, the
// version, minPolyOrder4Integration, tolerances, iterations, five switches. Comments stand
// between values.
std::string head(const std::string& version = "1", const std::string& switches =
                                                        "yes no yes no no") {
  // The text stops after the five switches, so each caller appends the two generator counts
  // itself, as in "0 0" for two empty lists. The two tolerances differ (1e-8 for tolY, 2e-8 for
  // tolX) so that a swapped read order would show in the checks.
  return "# projection\n1 %{ selector %} 7\n2 # order\n3\n" + version +
         "\n0 1e-8 # tolY\n2e-8 50\n" + switches + "\n";
}

// A failed expectation here does not end the helper, so the configuration is returned even when
// read reports false. Tests of texts that stop the reader call config.read themselves inside
// stopMessageOf instead.
std::unique_ptr<PhyPostProcessConfig> readText(const std::string& text) {
  auto config = std::make_unique<PhyPostProcessConfig>();
  std::istringstream in(text);
  EXPECT_TRUE(config->read(in));
  return config;
}

// Extraction does all the work: it parses the braces and also computes the limits, break points
// and Gauss points, so no further call is needed. A TestRun must be alive, since automatic limits
// come from the current run.
divPtSequence sequenceOf(const std::string& text) {
  divPtSequence s;
  std::istringstream in(text);
  in >> s;
  return s;
}

// Gauss-Legendre points and weights on [0, 1] for n = 1, 2, 3 points (closed forms).
void unitGauss(int n, std::vector<double>& x, std::vector<double>& w) {
  // Each rule's weights sum to 1, the length of the unit interval, so a caller scales them by the
  // segment length. An n of 1 or 2 picks its own branch; any other n gets the three-point rule.
  if (n == 1) {
    x = {0.5};
    w = {1.0};
  } else if (n == 2) {
    // The two-point nodes on [-1, 1] are +-1/sqrt(3); halving them for [0, 1] gives about 0.2887,
    // hence points near 0.2113 and 0.7887.
    const double d = 0.5 / std::sqrt(3.0);
    x = {0.5 - d, 0.5 + d};
    w = {0.5, 0.5};
  } else {
    // Half of sqrt(3/5) is about 0.3873, which puts the outer points near 0.1127 and 0.8873.
    const double d = 0.5 * std::sqrt(0.6);
    x = {0.5 - d, 0.5, 0.5 + d};
    // These are the weights 5/9, 8/9 and 5/9 of [-1, 1], halved for the shorter interval.
    w = {5.0 / 18, 8.0 / 18, 5.0 / 18};
  }
}

// A run of two space dimensions on [0, 2] x [-1, 3] up to t = 4.
struct TestRun {
  // The argument is the number of space dimensions, which later decides which coordinates a point
  // sequence may use.
  qbtest::ElementRun element{2};
  TestRun() {
    PhyConfig& c = element.config();
    c.finalTime = 4.0;
    // The first two entries are x and y. The third stays 0 because the run has no third space
    // coordinate, and the fourth is time, whose upper end must agree with finalTime.
    c.meshMinCorner = {0.0, -1.0, 0.0, 0.0};
    c.meshMaxCorner = {2.0, 3.0, 0.0, 4.0};
    // The name and folder together form the output names, such as "R_ppTimes_s2sTime_0.txt" in the
    // working directory. Tests look for these literal names, so a change here must be repeated
    // there.
    c.runName = "R";
    c.outputDirectory = ".";
  }
};

}  // namespace

// ---- the value sequence ----

TEST(PostProcessConfigRead, ValuesSwitchesAndProjectionBasis) {
  // The run has to exist before the text is read, because reading also writes to the run's
  // configuration: it raises geomBaseEDimOrderMax.
  TestRun run;
  // The entries lie below, above and at zero relative to the basis order 2. Taking the larger
  // value gives {2, 2, 3, 2, 2}, and the 3 proves that a higher order is not lowered.
  run.element.config().geomBaseEDimOrderMax = {1, 1, 3, 1, 0};
  testing::internal::CaptureStderr();
  // The five words fill printInto1File, printIndividualDataName, addStartSimplexSet_2Tree,
  // timeOperations and processAllGenerators in that order. "1" counts as on and "n" as off, while
  // a word that is not understood still uses up its place, so the later switches stay aligned.
  auto config = readText(head("1", "yes no true 1 n") + "0\n0\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(config->versionN, 1);
  EXPECT_EQ(config->minPolyOrder4Integration, 0);
  EXPECT_DOUBLE_EQ(config->tolY, 1e-8);
  EXPECT_DOUBLE_EQ(config->tolX, 2e-8);
  EXPECT_EQ(config->maxNumIter, 50);
  EXPECT_TRUE(config->printInto1File);
  EXPECT_FALSE(config->printIndividualDataName);
  // "true" is no switch word: the default stays and the error stream names it.
  EXPECT_TRUE(config->addStartSimplexSet_2Tree);
  EXPECT_NE(err.find("addStartSimplexSet_2Tree"), std::string::npos) << err;
  EXPECT_NE(err.find("true"), std::string::npos) << err;
  EXPECT_TRUE(config->timeOperations);
  EXPECT_FALSE(config->processAllGenerators);
  EXPECT_EQ(config->ppt, 1);
  // Without a selective output order, one basis block in the text serves all four entries of each
  // array.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(config->basisOrders[k], 2) << k;
    EXPECT_EQ(config->baseTypes[k], 3) << k;
    EXPECT_EQ(config->basisModes[k], 1) << k;
  }
  // Every order per spacetime dimension is raised to the basis order.
  EXPECT_EQ(run.element.config().geomBaseEDimOrderMax, (std::array<int, 5>{2, 2, 3, 2, 2}));
  EXPECT_TRUE(config->s2sGenerators.empty());
  EXPECT_TRUE(config->s2vGenerators.empty());
  EXPECT_TRUE(config->isActive());
}

// The basis order 2 from the text stays in entry 1, while printOrder 4 takes over entries 2 and 3.
// The option must be set before reading, since the orders are settled during the read.
TEST(PostProcessConfigRead, SelectivePrintOrderReplacesTheRenderOrder) {
  TestRun run;
  run.element.config().selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  run.element.config().selectiveFieldsOutput->printOrder = 4;
  auto config = readText(head() + "0 0");
  EXPECT_EQ(config->basisOrders[1], 2);
  EXPECT_EQ(config->basisOrders[3], 4);
  EXPECT_EQ(config->basisOrders[2], 4);
}

// A negative version does not cut the read short: readText still expects true and the rest of the
// text is consumed. It only makes isActive answer false.
TEST(PostProcessConfigRead, NegativeVersionIsReadButInactive) {
  TestRun run;
  auto config = readText(head("-1") + "0 0");
  EXPECT_EQ(config->versionN, -1);
  EXPECT_FALSE(config->isActive());
}

TEST(PostProcessConfigRead, StopsOnBadValuesIndicesAndCounts) {
  TestRun run;
  // The texts follow the reading order, each valid up to the point where it must stop: plain
  // values, the first count, an entry's index, its kind, then its braces. For example "1 1
  // simpDiv" announces one generator but numbers it 1 where 0 is due.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 1 x", "invalid file format for reading integer\n"},
      {"1 1 2 3 1 0 abc", "invalid file format for reading double\n"},
      {head() + "-1", "the number of simplex-to-simplex generators -1 is negative\n"},
      {head() + "1 1 simpDiv { parent { } }", "expect s2sGenerators number 0\n"},
      {head() + "1 0 simpFacet", "case not implemented yet\n"},
      {head() + "0 1 0 s2vg_other", "invalid input parameter\n"},
      {head() + "1 0 simpDiv [ parent", "simp2SimpVoidConfigGenerator does not start with {"},
      {head() + "1 0 simpDiv { kid", "simp2SimpVoidConfigGenerator does not have the frist "
                                      "parent block with {"},
      {head() + "1 0 simpDiv { parent { defaultNo 0", "invalid file format for reading double\n"},
  };
  // Each text gets a new configuration, because a stop in mid-read can leave the earlier values
  // already stored.
  for (const auto& c : cases) {
    PhyPostProcessConfig config;
    std::istringstream in(c.first);
    // The whole message is compared, including its final line break where there is one, so
    // rewording a stop in the reader means changing the table above.
    EXPECT_EQ(qbtest::stopMessageOf([&] { config.read(in); }), c.second) << c.first;
  }
}

TEST(PostProcessConfigRead, FallsBackToTheDefaultFileAndStaysOffWithoutIt) {
  TestRun run;
  // Without a default file: inactive, messages on both streams, no wait (input closed).
  {
    // This block has to run before the default file is written below; once that file exists, the
    // same call would succeed through the fallback.
    PhyPostProcessConfig config;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.read("missing.txt"));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // A failed read sets the version to -1, which is the state that isActive reports as off.
    EXPECT_EQ(config.versionN, -1);
    EXPECT_FALSE(config.isActive());
    for (const std::string* s : {&out, &err})
      EXPECT_NE(s->find("could not open assigned PP config file"), std::string::npos) << *s;
    EXPECT_NE(err.find("missing.txt"), std::string::npos) << err;
  }
  // With one: it is read.
  std::filesystem::create_directories("config");
  // Version 5 is used nowhere else in this test, so finding it afterwards proves that the values
  // came from the default file.
  qbtest::writeFile("config/_PhyPostProcessConfigDefault.txt", head("5") + "0 0");
  PhyPostProcessConfig config;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(config.read("missing.txt"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "Reading PhypostProcessConfig file:  config/_PhyPostProcessConfigDefault.txt"),
            std::string::npos);
  EXPECT_EQ(config.versionN, 5);
}

// ---- generator blocks ----

TEST(PostProcessGenerators, ParentBlockKeysDefaultsAndSkippedWords) {
  TestRun run;
  // The first generator has an empty parent block and shows the defaults; the second sets keys
  // among unknown words. The words after its parent block are skipped up to the closing brace,
  // without which the count of simplex-to-void generators behind it would be misread.
  auto config = readText(head() +
                         "2\n"
                         "0 simpDiv { parent { } }\n"
                         "1 simpDiv { parent { defaultNo 2 enforceType 1 junk 7 numRefIndex 3 "
                         "s2sIndices4s2vGenerators sz 2 : 4 5 s2sDimFactor4OffsetsIns2vGenerators "
                         "1 tvidGen { opSetFixedVal 0 } } extra words }\n"
                         "0\n");
  // This must be fatal, because the next lines index both entries.
  ASSERT_EQ(config->s2sGenerators.size(), 2u);
  const simp2SimpVoidConfigGenerator& a = *config->s2sGenerators[0];
  EXPECT_EQ(a.getKind(), simpDiv);
  EXPECT_EQ(a.defaultNo, -1);
  EXPECT_EQ(a.enforceType, -1);
  EXPECT_EQ(a.numRefIndex, -1);
  // This field has its own marker for "not set", unlike the three before it, which use -1.
  EXPECT_EQ(a.s2sDimFactor4OffsetsIns2vGenerators, kUnusedGeneratorReference);
  const simp2SimpVoidConfigGenerator& b = *config->s2sGenerators[1];
  EXPECT_EQ(b.defaultNo, 2);
  EXPECT_EQ(b.enforceType, 1);
  // "junk" is skipped by itself, and so is the 7 after it.
  EXPECT_EQ(b.numRefIndex, 3);
  EXPECT_EQ(b.s2sIndices4s2vGenerators, (std::vector<int>{4, 5}));
  EXPECT_EQ(b.s2sDimFactor4OffsetsIns2vGenerators, 1);
  // The key in the text is opSetFixedVal, while the member it fills is opSetFixedStartVal.
  EXPECT_EQ(b.tvidGen.opSetFixedStartVal, 0);
  // A Div left without defaultNo refuses to count its sets.
  EXPECT_EQ(qbtest::stopMessageOf([&] { a.numOutputSets(); }),
            "simp2SimpConfigGeneratorDiv is not developed for more than default case\n");
}

// The three blocks are an integration block with unknown words and an empty flag section, an eval
// block with its keys set, and an eval block that names one key. The first count of 0 is needed
// because the simplex-to-simplex list comes first in the text.
TEST(PostProcessGenerators, IntegrationAndEvalBlocks) {
  TestRun run;
  auto config = readText(head() +
                         "0\n3\n"
                         "0 s2vg_integration { parent { defaultNo 1 } other computeFlagIntegrals "
                         "start_ppCompFlag end_ppCompFlag }\n"
                         "1 s2vg_eval { parent { } isBinary 1 printTextSeparators 1 printLevel 1 "
                         "forwardPrintLevelDirection 0 printIndicesOption 1 vertSelMethod cs_Vert "
                         "fileBaseName vals }\n"
                         "2 s2vg_eval { parent { } printTextSeparators 0 }\n");
  ASSERT_EQ(config->s2vGenerators.size(), 3u);
  EXPECT_EQ(config->s2vGenerators[0]->defaultNo, 1);
  // The list holds pointers to the common base. The unchecked cast is valid only because entry 1
  // was read with the kind s2vg_eval, so reordering the blocks in the text breaks it.
  const auto& eval = static_cast<const simp2VoidConfigGeneratorEvalIO&>(*config->s2vGenerators[1]);
  EXPECT_TRUE(eval.isBinary);
  // Binary output has no separators, whatever the block says.
  EXPECT_FALSE(eval.printTextSeparators);
  EXPECT_EQ(eval.printLevel, 1);
  EXPECT_FALSE(eval.forwardPrintLevelDirection);
  EXPECT_EQ(eval.printIndicesOption, 1);
  EXPECT_EQ(eval.fileBaseName, "vals");
  // With isBinary left at its default, the separators follow the block's 0. Together with the
  // binary case above, this shows both ways of ending up without separators. The name and index
  // option below are defaults.
  const auto& text = static_cast<const simp2VoidConfigGeneratorEvalIO&>(*config->s2vGenerators[2]);
  EXPECT_FALSE(text.isBinary);
  EXPECT_FALSE(text.printTextSeparators);
  EXPECT_EQ(text.fileBaseName, "ppFreeFormat");
  EXPECT_EQ(text.printIndicesOption, 2);
}

// printLevel counts from the front of the path in the forward direction and from its end
// otherwise. For a path of three indices and printLevel 1, the key length is 1 forward and 3 - 1 =
// 2 backward.
TEST(PostProcessGenerators, EvalKeyLengthInBothDirections) {
  TestRun run;
  run.element.config().runOptions.flags[1] = true;
  PhyPostProcessConfig config;
  for (const bool forward : {true, false}) {
    simp2VoidConfigGeneratorEvalIO generator;
    generator.printLevel = 1;
    generator.forwardPrintLevelDirection = forward;
    generator.fileBaseName = forward ? "fw" : "bw";
    auto process = generator.newSimp2VoidProcess(config);
    dTreeIndValGen out;
    // The list gives the largest index at each level, counted from 0, so {0, 1, 2} stands for 1, 2
    // and 3 branches. The process has to be made first, as the streams checked next are reached
    // through evalProcess.
    generator.addToTree({0, 1, 2}, out);
    const dTreeOutput& streams = generator.evalProcess->outputStreams;
    const int key = forward ? 1 : 2;
    EXPECT_EQ(streams.minLevel, key);
    EXPECT_EQ(streams.maxLevel, key);
    EXPECT_EQ(streams.extension, "txt");
    EXPECT_EQ(out.indMax, (std::vector<int>{0, 1, 2}));
    // One file per key: 1 x 2 at key length 2, 1 at key length 1.
    int files = 0;
    // Files are counted by the prefix "R_fw" or "R_bw". The two directions need different base
    // names, or the file of the first pass would be counted in the second.
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.path().filename().string().rfind(std::string("R_") + generator.fileBaseName, 0) ==
          0)
        ++files;
    EXPECT_EQ(files, forward ? 1 : 2);
  }
}

// A maker has two ways to refuse: it returns null when the generator does not apply to this run,
// and it stops the run when the settings themselves are wrong.
TEST(PostProcessGenerators, MakersDeclineOrStop) {
  TestRun run;
  PhyPostProcessConfig config;
  simp2SimpConfigGeneratorDiv div;
  div.defaultNo = 0;
  // Level 1 is the case that depends on an exact solution. The same generator is asked again below
  // with processAllGenerators on, which overrides that condition.
  div.treeLevel = {1};
  EXPECT_EQ(div.newSimp2SimpSet(config), nullptr) << "level 1 without an exact solution";
  config.processAllGenerators = true;
  EXPECT_NE(div.newSimp2SimpSet(config), nullptr);
  // A division needs exactly one tree level. The stop comes although processAllGenerators is still
  // on, so that switch does not lift this requirement.
  div.treeLevel = {0, 1};
  EXPECT_EQ(qbtest::stopMessageOf([&] { div.newSimp2SimpSet(config); }),
            "for division treeLevel size is not 1!\n");

  simp2VoidConfigGeneratorIntegration integration;
  // The generator still has its default of -1, so leaving defaultNo out of a block stops with a
  // message of its own, different from that for an unknown positive number.
  EXPECT_EQ(qbtest::stopMessageOf([&] { integration.newSimp2VoidProcess(config); }),
            "the integration generator's defaultNo -1 is negative\n");
  integration.defaultNo = 4;
  EXPECT_EQ(qbtest::stopMessageOf([&] { integration.newSimp2VoidProcess(config); }),
            "invalid defaultNo\n");
  // The stopped calls must not leave an error log behind, so the number has to be checked before
  // the log is opened.
  EXPECT_FALSE(std::filesystem::exists("___errorLog_vol.txt"));
  // Numbers 2 and 3 are accepted but yield no process, in contrast to 4, which stops.
  for (int variant : {2, 3}) {
    integration.defaultNo = variant;
    EXPECT_EQ(integration.newSimp2VoidProcess(config), nullptr) << variant;
  }
  // The error logs go into the run's output folder, never into the input folder "config/".
  std::filesystem::create_directories("runOut");
  run.element.config().outputDirectory = "runOut";
  // The two measures differ so that the loop can tell which one was taken: variant 0 integrates
  // over spacetime and gets 8, variant 1 gets the domain's 2.
  config.spacetimeMeasure = 8.0;
  config.domainMeasure = 2.0;
  config.integrationOrder = 6;
  for (int variant : {0, 1}) {
    integration.defaultNo = variant;
    auto made = integration.newSimp2VoidProcess(config);
    // The maker returns a pointer to the base class; the checked cast also confirms which process
    // was built, and the assertion protects the member reads below.
    auto* process = dynamic_cast<PhySimplexProcessIntegration*>(made.get());
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->integrationOrders, std::vector<int>{6});
    EXPECT_EQ(process->intS, intSFreePostProcess);
    EXPECT_EQ(process->intType, static_cast<int>(Omega));
    const char* suffix = variant == 0 ? "_vol" : "_time";
    EXPECT_EQ(process->printObject.preName, std::string("runOut/R_L2L1") + suffix);
    EXPECT_DOUBLE_EQ(process->printObject.measureIn, variant == 0 ? 8.0 : 2.0);
    // The process holds a plain pointer to a stream that the generator owns, so the generator must
    // outlive any write through errorOut.
    EXPECT_EQ(process->printObject.errorOut, integration.errorLog.get());
    EXPECT_TRUE(std::filesystem::exists(std::string("runOut/___errorLog") + suffix + ".txt"));
    EXPECT_FALSE(std::filesystem::exists(std::string("config/___errorLog") + suffix + ".txt"));
    // The run's post-processing flag is off: no file of integrals is opened.
    EXPECT_FALSE(process->printObject.hasOneOutputFile);
  }
  // A run name that would leave the output folder stops.
  run.element.config().runName = "../R";
  const std::string stop = qbtest::stopMessageOf([&] { integration.newSimp2VoidProcess(config); });
  EXPECT_EQ(stop.rfind("the run name of a post-processing file \"../R\"", 0), 0u) << stop;
}

TEST(PostProcessGenerators, FactoriesStopOnUnknownKinds) {
  EXPECT_EQ(createS2SGenerator(simpSol)->getKind(), simpSol);
  EXPECT_TRUE(createS2SGenerator(simpSol)->isSolution());
  EXPECT_EQ(createS2SGenerator(simpDiv)->getKind(), simpDiv);
  // Kind numbers outside the known ones stop in both factories instead of giving null, so callers
  // may use the result without a check.
  EXPECT_EQ(qbtest::stopMessageOf([] { createS2SGenerator(0); }), "invalid flag\n");
  EXPECT_EQ(qbtest::stopMessageOf([] { createS2VGenerator(3); }), "invalid flag\n");
  // The temporary owner lives until the end of the full expression, so the raw pointer is valid
  // while the cast looks at it.
  EXPECT_NE(dynamic_cast<simp2VoidConfigGeneratorEvalIO*>(createS2VGenerator(s2vg_eval).get()),
            nullptr);
}

// ---- point sequences ----

TEST(PointSequence, BreakGaussAndAdditionalPointsAgainstClosedForms) {
  TestRun run;  // the time runs to 4, x over [0, 2], y over [-1, 3]
  // gaussPerSegment is the expected number of points n for the requested order p. An n-point rule
  // is exact up to degree 2n - 1, so orders 1, 3 and 5 need 1, 2 and 3 points.
  struct Case {
    const char* name;
    std::string block;
    std::vector<double> breaks;
    int gaussPerSegment;
  };
  // Some traces: a step of 0.3 fits three times into [0, 1], so the breaks end at 0.9. Two
  // segments over the time [0, 4] give 0, 2, 4, then 1.5 is inserted and 2.0000000001 merges with
  // 2. Coordinate 1 is y, so its two segments split [-1, 3] at 1.
  const std::vector<Case> cases = {
      {"empty", "{ }", {0.0, 4.0}, 0},
      {"gauss", "{ numSegments 4 intPolyOprder 3 }", {0, 1, 2, 3, 4}, 2},
      {"fixed interval by delCoord",
       "{ autoLim 0 limMin 0 limMax 1 numSegments -1 delCoord 0.3 }", {0, 0.3, 0.6, 0.9}, 0},
      {"space coordinate 1", "{ ppFlg { flg 1 } numSegments 2 intPolyOprder 5 }", {-1, 1, 3}, 3},
      {"additional point splits, close one merges",
       "{ additionalPoints sz 2 : 1.5 2.0000000001 numSegments 2 }", {0, 1.5, 2, 4}, 0},
      {"no segments: an equal point is inserted again",
       "{ additionalPoints sz 1 : 0 numSegments 0 autoLim 1 }", {0, 0}, 0},
      {"comments between keys", "{ # c\n numSegments %{ x %} 1 intPolyOprder 1 }", {0, 4}, 1},
  };
  for (const Case& c : cases) {
    const divPtSequence s = sequenceOf(c.block);
    ASSERT_EQ(s.breakPoints.size(), c.breaks.size()) << c.name;
    // The tolerance is tighter than the 1e-10 between 2 and the merged point, so this also checks
    // that the existing break point is kept and not replaced by the added one.
    for (std::size_t j = 0; j < c.breaks.size(); ++j)
      EXPECT_NEAR(s.breakPoints[j], c.breaks[j], 1e-12) << c.name << " " << j;
    // Both lists stay empty for a sequence without Gauss points, and the inner loop below then
    // adds nothing between break points.
    std::vector<double> x, w;
    if (c.gaussPerSegment > 0) unitGauss(c.gaussPerSegment, x, w);
    // The values: per segment its start and its Gauss points, then the last break point.
    std::vector<double> values, weights;
    std::vector<int> positions;
    // Adding 1 to j, instead of subtracting 1 from the unsigned size, keeps the condition right
    // even for an empty list.
    for (std::size_t j = 0; j + 1 < c.breaks.size(); ++j) {
      const double a = c.breaks[j];
      const double L = c.breaks[j + 1] - a;
      // The position is taken before the break point is appended, so it is that point's own index.
      // With two Gauss points per segment the positions are 0, 3, 6, 9 and 12.
      positions.push_back(static_cast<int>(values.size()));
      values.push_back(a);
      weights.push_back(0.0);
      for (std::size_t q = 0; q < x.size(); ++q) {
        values.push_back(a + x[q] * L);
        // The unit weight is stretched by the segment length. Break points carry weight 0, so a
        // sum over all points is the integral and counts no segment end twice.
        weights.push_back(w[q] * L);
      }
    }
    // The last break point starts no segment, so the loop leaves it out and it is added here.
    positions.push_back(static_cast<int>(values.size()));
    values.push_back(c.breaks.back());
    weights.push_back(0.0);
    ASSERT_EQ(s.allPoints.size(), values.size()) << c.name;
    for (std::size_t k = 0; k < values.size(); ++k) {
      EXPECT_NEAR(s.allPoints[k], values[k], 1e-12) << c.name << " " << k;
      EXPECT_NEAR(s.allWeights[k], weights[k], 1e-12) << c.name << " " << k;
    }
    EXPECT_EQ(s.breakPointPositions, positions) << c.name;
    // A side belongs to each point, Gauss points included: the first point has side 1 and the
    // others -1. Both ends exist because every sequence in the table has at least two points.
    EXPECT_EQ(s.sides.front(), 1) << c.name;
    EXPECT_EQ(s.sides.back(), -1) << c.name;
    for (std::size_t k = 1; k + 1 < s.sides.size(); ++k) EXPECT_EQ(s.sides[k], -1) << c.name;
  }
  // Four segments with two Gauss points each integrate t^3 over [0, 4] exactly: 64.
  const divPtSequence g = sequenceOf(cases[1].block);
  // The cubic is the highest degree that two points per segment integrate exactly, so a wrong
  // weight or position would show here.
  double integral = 0.0;
  for (std::size_t k = 0; k < g.allPoints.size(); ++k)
    integral += g.allWeights[k] * std::pow(g.allPoints[k], 3);
  EXPECT_NEAR(integral, 64.0, 1e-12);
  // Five break points and 4 x 2 Gauss points make 13.
  EXPECT_EQ(g.numAllPoints, 13);
  EXPECT_EQ(g.numGaussPoints, 8);
  // A fixed interval keeps its ends.
  const divPtSequence fixed = sequenceOf(cases[2].block);
  // The number of segments, given as -1, is replaced by the three whole steps that fit, and the
  // upper limit moves from 1 down to the last break point.
  EXPECT_DOUBLE_EQ(fixed.limMax, 0.9);
  EXPECT_EQ(fixed.numSegments, 3);
}

TEST(PointSequence, Stops) {
  TestRun run;
  // A negative numSegments asks for the count to be derived from delCoord, which is why a step of
  // 0 has to stop. The flag 5 names no coordinate of this run, so it has no automatic limits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[ }", "divPtSequence does not start with {"},
      {"{ numSegments 2", "invalid file format for reading double\n"},
      {"{ autoLim 0 limMin 0 limMax 1 numSegments -1 delCoord 0 }",
       "numSegments < 0 needs delCoord > 0\n"},
      {"{ ppFlg { flg 5 } }", "limits cannot be set\n"},
      {"{ additionalPoints sz -2 : }", "the point sequence's additionalPoints count -2 is "
                                       "negative\n"},
  };
  for (const auto& c : cases) {
    divPtSequence s;
    std::istringstream in(c.first);
    EXPECT_EQ(qbtest::stopMessageOf([&] { in >> s; }), c.second) << c.first;
  }
}

// ---- solution sets ----

TEST(SolutionSet, MakerTakesTheConfigurationsDefaultsAndRefusesMissingCoordinates) {
  TestRun run;
  PhyPostProcessConfig config;
  // The three values differ from each other and from the class defaults of 1e-9 and 100, so each
  // check below shows where its value came from.
  config.tolY = 1e-7;
  config.tolX = 1e-6;
  config.maxNumIter = 33;
  simp2SimpConfigGeneratorSln generator;
  // The text starts after the block's opening brace, as generator.read expects. A -1 for tolY and
  // maxNumIter hands the choice to the configuration, and leaving tolX out has the same effect.
  std::istringstream in("ptSequence { numSegments 2 } tolY -1 maxNumIter -1 }");
  generator.read(in);
  auto made = generator.newSimp2SimpSet(config);
  auto* set = dynamic_cast<simp2SimpSetSln*>(made.get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->solutionValues, (std::vector<double>{0.0, 2.0, 4.0}));
  EXPECT_EQ(set->solutionValuesSize, 3);
  // A pType of -1 stands for time, the coordinate used when the sequence names none. The values
  // above therefore split [0, 4].
  EXPECT_EQ(set->compFlag.pType, -1);
  EXPECT_DOUBLE_EQ(set->signF.tol, 1e-7);
  EXPECT_DOUBLE_EQ(set->conv.tolX, 1e-6);
  EXPECT_EQ(set->conv.maxNumIter, 33);
  // The time is affine on a simplex: the linear solve with its first point.
  EXPECT_EQ(set->solT, linLineSln);
  EXPECT_TRUE(set->conv.returnTrue);
  // There is one entry per solution value, equal to the sides of the point sequence: the first
  // value keeps side 1 and the later ones -1.
  EXPECT_EQ(set->signSide2Keep, (std::vector<int>{1, -1, -1}));
  EXPECT_EQ(generator.numOutputSets(), 3);

  simp2SimpConfigGeneratorSln spaceTwo;
  // Coordinate 2 would be a third space direction. The maker declines with null here, whereas a
  // bare sequence with an unknown flag stops the run.
  std::istringstream in2("ptSequence { ppFlg { flg 2 } } }");
  spaceTwo.read(in2);
  EXPECT_EQ(spaceTwo.newSimp2SimpSet(config), nullptr) << "the run has two space coordinates";
}

// ---- the tree assembly ----

namespace {

// An enforceType of -1 leaves the decision to the configuration, 0 switches the generator off and
// 1 switches it on.
std::unique_ptr<simp2SimpVoidConfigGenerator> div(int enforceType = -1) {
  auto g = std::make_unique<simp2SimpConfigGeneratorDiv>();
  // Without this number the generator stops as soon as its output sets are counted, which
  // assembling the trees requires.
  g->defaultNo = 0;
  g->enforceType = enforceType;
  return g;
}

// n segments give n + 1 solution values and thus n + 1 branches in the tree.
std::unique_ptr<simp2SimpVoidConfigGenerator> sln(int numSegments, int numRefIndex = -1) {
  auto g = std::make_unique<simp2SimpConfigGeneratorSln>();
  std::istringstream in("ptSequence { numSegments " + std::to_string(numSegments) + " } }");
  g->read(in);
  // This is set after the read, because the short text has no parent block that could carry it.
  g->numRefIndex = numRefIndex;
  return g;
}

// The positions index s2sGenerators, the list of generators, and not the list of sets that are
// finally made. The result has the common base type, so it fits the process list.
std::unique_ptr<simp2SimpVoidConfigGenerator> evalFollowing(std::vector<int> positions) {
  auto g = std::make_unique<simp2VoidConfigGeneratorEvalIO>();
  g->s2sIndices4s2vGenerators = std::move(positions);
  return g;
}

}  // namespace

// The worked example: Div, Div, Sln of five values, all enabled, exact solution available, a
// leading start level; a process after set 2.
TEST(TreeAssembly, WorkedExample) {
  TestRun run;
  PhyPostProcessConfig config;
  // Without an exact solution the second division would decline and the solution set behind it
  // would be switched off.
  config.exactSolutionAvailable = true;
  // The order of these calls fixes each generator's position, and the process below refers to
  // position 2, the solution set.
  config.s2sGenerators.push_back(div());
  config.s2sGenerators.push_back(div());
  config.s2sGenerators.push_back(sln(4));
  config.s2vGenerators.push_back(evalFollowing({2}));
  testing::internal::CaptureStdout();
  config.assembleTrees();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(config.simp2SimpVec.size(), 3u);
  ASSERT_EQ(config.simp2VoidOpVec.size(), 1u);
  EXPECT_TRUE(config.hasSolutionGenerator);
  // There is one entry per set followed by one per process, here 3 + 1.
  ASSERT_EQ(config.tivgs.size(), 4u);
  EXPECT_EQ(config.tivgs[0].indMax, std::vector<int>{0});
  EXPECT_EQ(config.tivgs[1].indMax, (std::vector<int>{0, 0}));
  // Bounds are the largest index per level, not counts: the five solution values run from 0 to 4.
  // The leading 0 comes from the start level.
  EXPECT_EQ(config.tivgs[2].indMax, (std::vector<int>{0, 0, 4}));
  EXPECT_EQ(config.tivgs[3].indMax, (std::vector<int>{0, 0, 4}));
  ASSERT_EQ(config.treeIndexSimplex2Simplex.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    // treeGenIndex is the place in the list of its own kind, tvigIndex the place in tivgs. For
    // sets the two agree; for the process they are 0 and 3, because three sets come before it.
    EXPECT_EQ(config.treeIndexSimplex2Simplex[k].treeGenIndex, k);
    EXPECT_EQ(config.treeIndexSimplex2Simplex[k].tvigIndex, k);
  }
  ASSERT_EQ(config.treeIndexSimplex2Void.size(), 1u);
  EXPECT_EQ(config.treeIndexSimplex2Void[0].treeGenIndex, 0);
  EXPECT_EQ(config.treeIndexSimplex2Void[0].tvigIndex, 3);
  EXPECT_EQ(config.s2vGenerators[0]->treeLevel, std::vector<int>{2});
  // Set 2 sits at (0, 0, i) for its five values; the process beside it.
  for (int i = 0; i < 5; ++i) {
    const std::vector<int> path{0, 0, i};
    EXPECT_EQ(config.SimplexSet2SimplexSetTree.access(path, 0).size(), 1u) << i;
    EXPECT_EQ(config.SimplexSet2VoidTree.access(path, 0).size(), 1u) << i;
  }
  // The second Div made set 1 under a solution generator: it keeps only cells without
  // extrusion directions from now on.
  EXPECT_EQ(static_cast<simp2SimpConfigGeneratorDiv&>(*config.s2sGenerators[1]).sel_No_b2t, 1);
  EXPECT_EQ(static_cast<simp2SimpConfigGeneratorDiv&>(*config.s2sGenerators[0]).sel_No_b2t, -1);
}

TEST(TreeAssembly, EdgeCases) {
  TestRun run;
  struct Case {
    const char* name;
    bool exact;
    bool addStart;
    std::vector<int> kinds;      // 3 Div, 1 Sln (2 segments, 3 values), 4 Sln with numRefIndex 3
    std::vector<int> followed;   // positions the one process follows
    int sets;
    std::vector<int> enforce;    // enforceType of each set generator afterwards
    std::vector<int> references; // the process's positions afterwards
    int processes;
    std::vector<int> lastBounds;
  };
  // A reference to a set that was not made is overwritten with this marker and not erased, so the
  // remaining entries keep their places.
  const int u = kUnusedGeneratorReference;
  // In the second case the process follows {1, 0}: set 1 declines, its reference is marked unused,
  // and the process survives through set 0. In the fourth case the only reference is lost, so no
  // process is made.
  const std::vector<Case> cases = {
      {"no exact solution: positions from 2 on are off", false, true, {3, 3, 3}, {0}, 1,
       {-1, 0, 0}, {0}, 1, {0}},
      {"a Div at set index 1 declines without an exact solution", false, true, {3, 3}, {1, 0}, 1,
       {-1, 0}, {u, 0}, 1, {0}},
      {"without a start level set 0 is the root", true, false, {3, 3}, {1}, 2, {-1, -1}, {1}, 1,
       {0}},
      {"a process following only a disabled set makes nothing", false, true, {3, 3}, {1}, 1,
       {-1, 0}, {u}, 0, {0}},
      {"numRefIndex counts the output sets", true, true, {3, 4}, {1}, 2, {-1, -1}, {1}, 1,
       {0, 2}},
  };
  // Assembling changes the generators, since it writes enforceType and the references, so each
  // case builds its own configuration.
  for (const Case& c : cases) {
    PhyPostProcessConfig config;
    config.exactSolutionAvailable = c.exact;
    config.addStartSimplexSet_2Tree = c.addStart;
    for (int kind : c.kinds)
      config.s2sGenerators.push_back(kind == 3 ? div() : sln(2, kind == 4 ? 3 : -1));
    config.s2vGenerators.push_back(evalFollowing(c.followed));
    testing::internal::CaptureStdout();
    config.assembleTrees();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(static_cast<int>(config.simp2SimpVec.size()), c.sets) << c.name;
    for (std::size_t i = 0; i < c.enforce.size(); ++i)
      EXPECT_EQ(config.s2sGenerators[i]->enforceType, c.enforce[i]) << c.name << " " << i;
    EXPECT_EQ(config.s2vGenerators[0]->s2sIndices4s2vGenerators, c.references) << c.name;
    EXPECT_EQ(static_cast<int>(config.simp2VoidOpVec.size()), c.processes) << c.name;
    ASSERT_FALSE(config.tivgs.empty()) << c.name;
    // Sets come first in tivgs, so index sets - 1 is the last set's entry whether or not a process
    // follows. Every case makes at least one set, which keeps the index valid.
    EXPECT_EQ(config.tivgs[static_cast<std::size_t>(c.sets - 1)].indMax, c.lastBounds) << c.name;
  }
}

TEST(TreeAssembly, ZeroSetsAndBadReferences) {
  TestRun run;
  {
    PhyPostProcessConfig config;
    // A process that follows no set is not made either, and both trees stay without children.
    config.s2vGenerators.push_back(evalFollowing({}));
    testing::internal::CaptureStdout();
    config.assembleTrees();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(config.simp2SimpVec.empty());
    EXPECT_TRUE(config.simp2VoidOpVec.empty());
    EXPECT_TRUE(config.tivgs.empty());
    EXPECT_TRUE(config.SimplexSet2SimplexSetTree.children.empty());
    EXPECT_TRUE(config.SimplexSet2VoidTree.children.empty());
  }
  {
    PhyPostProcessConfig config;
    config.s2sGenerators.push_back(div());
    // Entry 0 is valid and entry 1 points past the only set. Such a position is an error in the
    // configuration and stops the run, unlike a position whose set was merely disabled.
    config.s2vGenerators.push_back(evalFollowing({0, 3}));
    EXPECT_EQ(qbtest::stopMessageOf([&] { config.assembleTrees(); }),
              "the simplex-to-void generator 0 names in its entry 1 the position 3 of a "
              "simplex-to-simplex list of 1\n");
  }
  {
    PhyPostProcessConfig config;
    config.exactSolutionAvailable = true;
    // Two segments give three solution values and so three children, but the first generator has
    // to produce exactly one.
    config.s2sGenerators.push_back(sln(2));
    EXPECT_EQ(qbtest::stopMessageOf([&] { config.assembleTrees(); }),
              "starting s2s should be pe -> pei that generates on only one child\n");
  }
}

// ---- initialize: exact solution, orders, measures ----

TEST(PostProcessInitialize, ExactSolutionRules) {
  // modes and kinds have one entry per subconfiguration, and exactIndex tells which of them must
  // supply the exact solution.
  struct Case {
    const char* name;
    std::vector<int> modes;
    std::vector<int> kinds;
    int expectedKind;
    int exactIndex;  // -1 none
    const char* stop;
  };
  // A kind of 0 states nothing and is passed over, so 0, 2, 2 agree on 2, while 1 and 2 contradict
  // each other. In the case "two" the kinds agree, so the stop comes from the two exact solutions
  // alone.
  const std::vector<Case> cases = {
      {"none", {0, 0}, {0, 0}, 0, -1, nullptr},
      {"one", {0, 1}, {0, 2}, 2, 1, nullptr},
      {"two", {1, 1}, {2, 2}, 0, -1, "more than 1 exact sln; update the function\n"},
      {"kinds 0, 2, 2", {0, 0, 0}, {0, 2, 2}, 2, -1, nullptr},
      {"kinds 1 and 2", {0, 0}, {1, 2}, 0, -1,
       "more than one solution with known physics type, update the function (perhaps using the "
       "information that which physics has exaxt solution\n"},
  };
  for (const Case& c : cases) {
    qbtest::ElementRun run(2, true, static_cast<int>(c.modes.size()));
    for (std::size_t i = 0; i < c.modes.size(); ++i) {
      run.sub(static_cast<int>(i)).phyExactRefSlnsMode = c.modes[i];
      run.sub(static_cast<int>(i)).ppSolutionKind = c.kinds[i];
    }
    PhyPostProcessConfig config;
    // A stopped setup has no result to compare, so the loop goes on to the next case.
    if (c.stop != nullptr) {
      EXPECT_EQ(qbtest::stopMessageOf([&] { config.setUpExactSolution(); }), c.stop) << c.name;
      continue;
    }
    config.setUpExactSolution();
    EXPECT_EQ(config.exactSlnPhysicsType, c.expectedKind) << c.name;
    // The addresses are compared: the configuration points at the subconfiguration's own solution,
    // which therefore has to outlive it.
    EXPECT_EQ(config.exactRefSln,
              c.exactIndex < 0 ? nullptr : &run.sub(c.exactIndex).refSln) << c.name;
  }
}

TEST(PostProcessInitialize, OrdersAndMeasures) {
  TestRun run;
  PhyConfig& c = run.element.config();
  PhyPostProcessConfig config;
  config.setUpOrders();
  // The order is taken from the first call and not written as a number, so the test holds for
  // whatever fields the run has.
  const int fieldOrder = config.maxPolyOrder;
  EXPECT_EQ(config.integrationOrder, 2 * fieldOrder);
  // The minimum lies above the field order and wins, and the integration order is twice the
  // result: 2 * (fieldOrder + 3).
  config.minPolyOrder4Integration = fieldOrder + 3;
  config.setUpOrders();
  EXPECT_EQ(config.maxPolyOrder, fieldOrder + 3);
  EXPECT_EQ(config.integrationOrder, 2 * fieldOrder + 6);
  // A minimum below the field order has no effect. That maxPolyOrder falls back also shows that
  // each call computes it anew and does not keep the larger earlier value.
  config.minPolyOrder4Integration = -2;
  config.setUpOrders();
  EXPECT_EQ(config.maxPolyOrder, fieldOrder);
  c.hp_adaptive = true;
  config.setUpOrders();
  // With hp adaptivity no single order fits the whole run, and -1 marks that.
  EXPECT_EQ(config.integrationOrder, -1);

  // No configuration maker: the domain measure falls back to 1.
  testing::internal::CaptureStdout();
  config.setUpMeasures();
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "domain measure cannot be computed, set to 1\n"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(config.domainMeasure, 1.0);
  // The spacetime measure is the domain measure times the duration, 1 * 4, so the fallback carries
  // over into it.
  EXPECT_DOUBLE_EQ(config.spacetimeMeasure, 4.0);
}

// ---- time values, print, finalisation ----

TEST(PostProcessConfig, TimeSolutionValuesAndTheirStop) {
  TestRun run;
  PhyPostProcessConfig config;
  config.s2sGenerators.push_back(div());
  config.s2sGenerators.push_back(sln(2));
  // This set is built outside the list so that its coordinate can be changed before it is handed
  // over.
  auto space = sln(1);
  // Coordinate 0 is x, so the set is not one for time. Left at the default it would be a second
  // time set and the call below would stop.
  static_cast<simp2SimpConfigGeneratorSln&>(*space).sequence.ppFlg.pType = 0;
  config.s2sGenerators.push_back(std::move(space));
  std::vector<double> values;
  config.getTimeSolutionValues(values);
  EXPECT_EQ(values, (std::vector<double>{0.0, 2.0, 4.0}));
  config.s2sGenerators[1]->enforceType = 0;
  // Emptying the list first makes the next check depend on the second call alone.
  values.clear();
  config.getTimeSolutionValues(values);
  EXPECT_TRUE(values.empty()) << "a disabled set gives none";
  config.s2sGenerators[1]->enforceType = 1;
  // With set 1 switched on again there are two enabled time sets, and the values of one cannot be
  // preferred over those of the other.
  config.s2sGenerators.push_back(sln(3));
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.getTimeSolutionValues(values); }),
            "there are more than one sln sets for time\n");
}

// No run is set up, so printing has to work from the configuration's own members. Apart from
// versionN and printInto1File, the expected text shows the class defaults.
TEST(PostProcessConfig, PrintsSettingsThenTrees) {
  PhyPostProcessConfig config;
  config.versionN = 3;
  config.printInto1File = false;
  std::ostringstream out;
  config.print(out);
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("versionN\t3\ntolY\t1e-09\nmaxNumIter\t100\ntolX\t1e-09\n"
                       "printInto1File\t0\nprintIndividualDataName\t1\n"
                       "addStartSimplexSet_2Tree\t1\nsimp2SimpVec\tsz\t0\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("SimplexSet2VoidTree\n"), std::string::npos);
}

TEST(PostProcessConfig, OperationCostFilesOnlyWithTimingAndAStartLevel) {
  TestRun run;
  // The pass without a start level has to come first: the pass with one leaves its files in the
  // folder, and the check for their absence would then fail.
  for (const bool start : {false, true}) {
    PhyPostProcessConfig config;
    config.timeOperations = true;
    config.addStartSimplexSet_2Tree = start;
    config.s2sGenerators.push_back(div());
    config.s2sGenerators.push_back(div());
    // The second division sits at level 1 and would decline without an exact solution; this switch
    // lets it through, so there are two set timings to write.
    config.processAllGenerators = true;
    config.s2vGenerators.push_back(evalFollowing({1}));
    testing::internal::CaptureStdout();
    config.assembleTrees();
    // Finalising drops both generator lists, so anything needed from a generator has to be read
    // before this call.
    config.finalizeProcesses();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(config.s2sGenerators.empty());
    EXPECT_TRUE(config.s2vGenerators.empty());
    EXPECT_EQ(config.simp2VoidOpVec.size(), 1u) << "the processes stay";
    for (const char* name : {"R_ppTimes_s2sTime_0.txt", "R_ppTimes_s2sTime_1.txt",
                             "R_ppTimes_s2vTime_0.txt"})
      EXPECT_EQ(std::filesystem::exists(name), start) << name;
  }
  // This is the file of the second pass. It holds the cost of the operation first and, after an
  // empty line, the cost of the finalisation.
  const std::string s2v = qbtest::readFileOrEmpty("R_ppTimes_s2vTime_0.txt");
  EXPECT_EQ(s2v.rfind("simp2voidOpCost0\nsystem\t", 0), 0u) << s2v;
  EXPECT_NE(s2v.find("\n\nsimp2voidFinalizationCost0\nsystem\t"), std::string::npos) << s2v;
}

// The run configuration's steps: made, read and active, finalised; "NONE" leaves it unread.
TEST(PostProcessConfig, RunConfigurationReachesItThroughItsSteps) {
  TestRun run;
  // Registering comes before choosePostProcessConfig, which reaches this module through the steps
  // installed in the run configuration.
  registerPostProcess();
  PhyConfig& c = run.element.config();
  qbtest::writeFile("pp.txt", head() + "0 0");
  c.postProcessConfigName = "pp.txt";
  testing::internal::CaptureStdout();
  c.choosePostProcessConfig();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(c.treePostProcessConfig, nullptr);
  EXPECT_TRUE(c.treePostProcessActive);
  EXPECT_EQ(c.treePostProcessConfig->versionN, 1);
  // The text names no generators, so there is no output stream to hand out, and the step answers
  // null.
  EXPECT_EQ(phyConfigSetupSteps().postProcessOutputStream(*c.treePostProcessConfig), nullptr);

  // The name is a keyword here and not a path. The version falls from 1 to 0, which shows that the
  // earlier configuration was replaced and its values were not kept.
  c.postProcessConfigName = "NONE";
  c.choosePostProcessConfig();
  ASSERT_NE(c.treePostProcessConfig, nullptr);
  EXPECT_FALSE(c.treePostProcessActive);
  EXPECT_EQ(c.treePostProcessConfig->versionN, 0);
}
