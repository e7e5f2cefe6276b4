#include "config/phyconfig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/filenames.h"
#include "common/iohelpers.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfigmatdb.h"
#include "config/waveslabsolveroneinstant.h"
#include "numerics/lincoordtransform.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// Input data is found from the source tree, whatever folder the tests run in; the files that tests
// write use names relative to the working folder.
const fs::path kData = fs::path(QB_SOURCE_DIR) / "tests/config/data/script";

// The script of full.txt, one entry (or entry group) per item, without any comment.
std::vector<std::string> plainEntries() {
  return {
      "plate.meshn",                       // 0: entry 1
      "physics.phy",                       // 1: entry 2
      "0 2.5 -1 1",                        // 2: entry 3
      "runA outDir result",                // 3: entries 4-6
      "prerender meta groups.txt",         // 4: entries 7-9
      "2.5",                               // 5: entry 10
      "y",                                 // 6: entry 11
      "-1",                                // 7: entry 12
      "2",                                 // 8: entry 13
      "y",                                 // 9: entry 14
      "Coordinates cartesian",             // 10: entry 15
      "PDE_Type pde.txt",                  // 11: entry 16
      "2 3 4 5",                           // 12: entry 17
      "2 2 1 1",                           // 13: entries 18-21
      "1.5",                               // 14: entry 22
      "y n",                               // 15: entries 23-24
      "{ inequalityConstraint 1 fluxCorrection 0 }",     // 16: entry 25
      "{ hp_sizeOpt hyMaxX hp_hNormalizerFactor 3.5 }",  // 17: entry 26
      "n 2.0",                                           // 18: entries 27-28
      "IG first ig average param 3 second ig solve param 4",  // 19: entry 29
      "7 1 1 3",                                         // 20: entries 30-33
      "1 5 3 -1 1 1",                                    // 21: entry 34
      "2 5 7 6 20 seq.txt",                              // 22: entry 35
      "25 -1e-8 1e-9 y 2 n y 4 3.0 y",                   // 23: entries 36-45
      "0",                                               // 24: entry 46
      "unusedA unusedB post.txt",                        // 25: entries 47-49
      "{ basisOrder 4 }",                                // 26: entry 50
      "2 1 2000 2 1003 5",                               // 27: entry 51
      "{ coefficient yes pointWise 0 }",                 // 28: entry 52
      "y y 16 -3",                                       // 29: entries 53-56
      "{ regEps 0.01 smoothnessLevel 3 }",               // 30: entry 57
      "1e-6 fdVar2 1e-7 compT 1",                        // 31: entry 58
      "y",                                               // 32: entry 59
      "alpha 0.1 beta 0.2 gamma 0.3",                    // 33: entry 60
      "40",                                              // 34: entry 61
      "none",                                            // 35: entry 62
      "{ xMesh2XMaterial x2x.txt }",                     // 36: entry 63
  };
}

// Ends each item with a newline, the last one too, so that line numbers in messages can be worked
// out from the item index.
std::string joined(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "\n";
  return text;
}

// Replaces an earlier file of the same name. The stream closes when it goes out of scope, so the
// text is on disk before the reader opens it. Folders are not created here, so tests that write
// into config make it first.
void writeFile(const std::string& name, const std::string& text) {
  std::ofstream out(name);
  out << text;
}

// The list reader of the set-up stands in here for an empty list: its count only.
void readCountOnly(PhyConfig& config, std::istream& in) {
  // Takes the count and nothing after it, so the script must say 0 here: the next read then starts
  // at the entries after the list.
  config.numConfig = readValueOrFatal<int>(in);
}

// Gives each test the files that the script names by relative path, and a list reader that does
// not need the real set-up. The hook is a static member of PhyConfig, shared by all records, hence
// the save and restore around each test.
class ConfigScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The script names these without a folder, so they have to lie in the working folder.
    // Overwriting lets a test start with the original contents when an earlier one left or changed
    // a copy.
    for (const char* name : {"pde.txt", "seq.txt", "x2x.txt", "plate.meshn", "plate.phy"})
      fs::copy_file(kData / name, name, fs::copy_options::overwrite_existing);
    savedListReader = PhyConfig::subConfigListReader;
    PhyConfig::subConfigListReader = &readCountOnly;
  }
  // Also repairs the hook after the test that sets it to null.
  void TearDown() override { PhyConfig::subConfigListReader = savedListReader; }
  void (*savedListReader)(PhyConfig&, std::istream&) = nullptr;

  // A mesh of another name, with the plate's cells and physics file.
  static void copyPlateAs(const std::string& meshName) {
    // The reader derives the physics file's name from the mesh's name, so a renamed mesh needs
    // both files: plate_3.meshn comes with plate_3.phy. A folder in the name is kept in both, and
    // has to exist already.
    fs::copy_file("plate.meshn", meshName, fs::copy_options::overwrite_existing);
    const std::string stem = meshName.substr(0, meshName.rfind('.'));
    fs::copy_file("plate.phy", stem + ".phy", fs::copy_options::overwrite_existing);
  }

  // Sets the script name alone; tests that need a version, a rank or domains change the returned
  // options themselves.
  static RunOptions optionsFor(const std::string& script) {
    RunOptions options;
    options.configName = script;
    return options;
  }
};

// Every field the script names, as text, so that two reads can be compared whole.
std::string fieldsOf(const PhyConfig& c) {
  // Separators keep neighbouring values apart, so that 1 and 23 do not read the same as 12 and 3.
  // Values cast to int are printed as numbers whatever their declared type. Doubles use the
  // stream's default six significant digits, so two reads are compared to that precision. A new
  // script field has to be added here to take part in the comparison.
  std::ostringstream s;
  s << c.m_strInputGeometryFileName << '|' << c.m_strInputPhysicsFileName << '|' << c.constFileName
    << '|' << c.constmapFileName << '|';
  for (double v : c.xScale) s << v << ',';
  s << c.runName << '|' << c.outputDirectory << '|' << c.outputFileName << c.hasOutputFile << '|'
    << c.prerenderFileName << '|' << c.prerenderMetaFileName << '|' << c.geomCodeFileName << '|'
    << c.groupNumberFileName << '|' << c.finalTime << c.front << '|' << c.coordMng.spaceDimMin
    << c.coordMng.spaceDimMax << c.raiseQuadOrders << '|';
  for (int v : c.geomBaseEDimOrderMax) s << v << ',';
  for (int v : c.stDimOrderMax4PAdaptivity) s << v << ',';
  for (int v : c.precomputeOrders) s << v << ',';
  s << c.waveSpeed << '|' << c.h_adaptive << c.hp_adaptive << c.adaptive << c.adaptivityFlag
    << c.hp_adaptiveElementOrders << int(c.inequalityConstraint) << int(c.fluxCorrection) << '|'
    << c.phy_hp_flags.elementSizeOpt << c.phy_hp_flags.hp_sizeOpt
    << c.phy_hp_flags.hp_hNormalizerFactor
    << '|' << c.postSolutionStage << c.sourceScale << '|';
  for (const auto& e : c.initialGuess.entries) s << e.igT << ':' << e.igParam << ',';
  s << c.patchSolveOptionA << c.multicell << int(c.basisModeLowerDimCells)
    << int(c.basisModeOneCellElements) << int(c.basisModeMultiCellElements) << '|';
  for (const auto& r : c.reflectionBndryVals) {
    s << r.first << ':';
    for (int v : r.second) s << v << ',';
  }
  for (const auto& t : c.spacialBndyTypes) s << t.first << '=' << t.second << ',';
  // A time sequence enters with its number of direction counts, not with the counts themselves.
  for (const auto& t : c.bndyTimeSequences) s << t.first << '#' << t.second.dirCounts.size() << ',';
  s << c.maxNumInterations << '|' << c.TOL_R << '|' << c.TOL_X << '|'
    << c.m_l1orl2normForConvergence << c.iterationSwitch << c.patchSolveOptionB << '|'
    << c.patchSolveValue << c.treatInflowFacetAsInitial << '|' << c.numConfig << '|'
    << c.postProcessConfigName << '|' << c.printFlds4Cells.basisOrder << '|';
  for (const auto& d : c.cellDescriptorSet) s << d << ';';
  // Pointers enter as set or not set, because the addresses of two records differ even when their
  // contents agree. The angle of the transformation is read behind a null check, since a script
  // can leave the record without one.
  s << c.cellDescriptorMode << c.coefficient << c.pointWise << c.elementDump
    << c.elementDumpDerivatives << c.elementDumpPointsA << c.elementDumpPointsB << '|' << c.regEps
    << '|' << c.tanRegEps << '|' << c.smoothnessLevel << '|' << c.fdCheck.fdVar << '|'
    << c.fdCheck.fdVar2 << int(c.fdCheck.compT) << c.addDiffusion << '|' << c.loadParameters[0]
    << ','
    << c.loadParameters[1] << ',' << c.loadParameters[2] << '|' << c.patchCheckInterval << '|'
    << c.metaRewriteInterval << c.tolRNegative << '|' << c.name_newFakeInhomog << '|'
    << c.inhomogeneousFunctionEvaluatorPtrConfigName << '|' << (c.x2XTransform != nullptr)
    << (c.x2XTransform ? c.x2XTransform->theta : 0.0) << '|' << c.outputKind
    << (c.selectiveFieldsOutput != nullptr) << (c.adaptivityLogFiles != nullptr) << '|';
  // The queue is written in its own order, so two reads agree here only if they queue the same
  // files in the same sequence.
  for (const auto& p : c.queuedInputCopies()) s << p << ',';
  for (const auto& cell : c.cellDimension) s << cell.first << ':' << cell.second << ',';
  for (const auto& cell : c.cellDescriptor) s << cell.first << '=' << cell.second << ',';
  return s.str();
}

// Reading the script of these entries stops through the fatal sink with message.
void expectStop(const std::vector<std::string>& entries, const std::string& message) {
  // The name stopping.txt is part of the expected messages that quote file and line, so it can't
  // be changed here alone.
  writeFile("stopping.txt", joined(entries));
  RunOptions options;
  options.configName = "stopping.txt";
  PhyConfig config;
  // Runs the reading and hands back the stop as an event, so that the test process goes on and
  // further cases can follow.
  const auto event = qbtest::fatalStopOf([&] { config.readConfigFile(options); });
  // Without this guard the next lines would dereference an empty optional. In a helper the
  // assertion leaves just the helper, so a loop of cases in the calling test carries on.
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(message, event->message);
  // A stop through the fatal sink carries status 2, whereas a script that can't be opened ends the
  // process with code 1, as a later test shows.
  EXPECT_EQ(2, event->status);
}

// Pins the value of each entry after reading, including those that the reader changes, derives
// from other entries or replaces by a default. The script is read from the data folder, while the
// files it names come from the working folder.
TEST_F(ConfigScriptTest, CommentedScriptFillsEveryField) {
  PhyConfig config;
  const RunStatePair states = config.readConfigFile(optionsFor((kData / "full.txt").string()));
  // Both states are Nonexistant for a run that still has to be done; a maker script that is
  // skipped gives Existent for both.
  EXPECT_EQ(Nonexistant, states.simulation);
  EXPECT_EQ(Nonexistant, states.postProcess);

  EXPECT_EQ("plate.meshn", config.m_strInputGeometryFileName);
  // The name follows the mesh and not entry 2, which says physics.phy in the plain list:
  // plate.meshn leads to plate.phy.
  EXPECT_EQ("plate.phy", config.m_strInputPhysicsFileName);
  // The physics file of the mesh: cells 11-15 are edges, 21 and 22 triangles; cell 99 is not in
  // the mesh and counts as dimension 0.
  EXPECT_EQ((std::map<std::int64_t, int>{{11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {21, 2},
                                         {22, 2}}),
            config.cellDimension);
  EXPECT_EQ((std::vector<std::int64_t>{1, 3, 4}), config.cellVertices.at(22));
  EXPECT_EQ((std::vector<int>{1, 7}), config.cellDescriptorsByDim[2].at(21).flags);
  EXPECT_EQ((std::vector<int>{1}), config.cellDescriptorsByDim[2].at(22).flags);
  EXPECT_EQ((std::vector<int>{-5}), config.cellDescriptorsByDim[1].at(11).flags);
  EXPECT_EQ((std::vector<int>{3}), config.cellDescriptorsByDim[0].at(99).flags);
  EXPECT_EQ(0u, config.cellDimension.count(99));
  // These two names are formed like the physics file's, from the stem plate.
  EXPECT_EQ("plate.const", config.constFileName);
  EXPECT_EQ("plate.constmap", config.constmapFileName);
  // The entry is 0 2.5 -1 1. The 0 and the -1 both become 1, so that no axis is left with a zero
  // or negative scale, and 2.5 stays.
  EXPECT_EQ((std::vector<double>{1.0, 2.5, 1.0, 1.0}), config.xScale);
  EXPECT_EQ("runA", config.runName);
  EXPECT_EQ("outDir", config.outputDirectory);
  EXPECT_EQ("result", config.outputFileName);
  EXPECT_TRUE(config.hasOutputFile);
  EXPECT_EQ("prerender", config.prerenderFileName);
  EXPECT_EQ("meta", config.prerenderMetaFileName);
  // Has no entry of its own: it is the meta name with _geomCode added, so another meta name
  // changes it too.
  EXPECT_EQ("meta_geomCode", config.geomCodeFileName);
  EXPECT_EQ("groups.txt", config.groupNumberFileName);

  EXPECT_EQ(2.5, config.finalTime);
  EXPECT_TRUE(config.front);
  // Largest dimension 2; the x-only basis of the PDE file lowers the smallest to 2 - 1.
  EXPECT_EQ(1, config.coordMng.spaceDimMin);
  EXPECT_EQ(2, config.coordMng.spaceDimMax);
  EXPECT_TRUE(config.pdePseudoTimeMngr.make_basisFunctions_xDepOnly);
  EXPECT_TRUE(config.raiseQuadOrders);
  // The four orders of entry 17 fill places 1 to 4, and place 0 stays 0.
  EXPECT_EQ((std::array<int, 5>{0, 2, 3, 4, 5}), config.geomBaseEDimOrderMax);
  EXPECT_EQ((std::vector<int>{0, 2, 3, 4, 5}), config.stDimOrderMax4PAdaptivity);
  // Raised quadrature: the second and fourth orders go up by one.
  EXPECT_EQ((std::array<int, 4>{2, 3, 1, 2}), config.precomputeOrders);
  EXPECT_EQ(1.5, config.waveSpeed);

  // h-adaptivity alone is switched off; hp was off too.
  EXPECT_FALSE(config.h_adaptive);
  EXPECT_FALSE(config.hp_adaptive);
  EXPECT_FALSE(config.adaptive);
  EXPECT_EQ(0, config.adaptivityFlag);
  EXPECT_EQ(1, config.inequalityConstraint);
  EXPECT_EQ(0, config.fluxCorrection);
  EXPECT_EQ(1, config.phy_hp_flags.hp_sizeOpt);
  EXPECT_EQ(3.5, config.phy_hp_flags.hp_hNormalizerFactor);
  // False here because hp-adaptivity is off and the script says n; the variant with both
  // adaptivity entries set to y turns it on.
  EXPECT_FALSE(config.postSolutionStage);
  EXPECT_EQ(2.0, config.sourceScale);
  // Each guess is given by words and stored as a number: average becomes 1 and solve becomes 3,
  // each with the param that follows it.
  EXPECT_EQ(1, config.initialGuess.entries[0].igT);
  EXPECT_EQ(3, config.initialGuess.entries[0].igParam);
  EXPECT_EQ(3, config.initialGuess.entries[1].igT);
  EXPECT_EQ(4, config.initialGuess.entries[1].igParam);
  EXPECT_EQ(7, config.patchSolveOptionA);
  EXPECT_EQ(1, config.multicell);
  EXPECT_EQ(naturalM, config.basisModeLowerDimCells);
  // naturalM becomes scaledCartM under an x-only basis.
  EXPECT_EQ(scaledCartM, config.basisModeOneCellElements);
  EXPECT_EQ(cartM, config.basisModeMultiCellElements);
  // The entry 1 5 3 -1 1 1 reads as one boundary, id 5, three values. The reader accepts two
  // patterns for those values, as the stop cases for this entry show.
  EXPECT_EQ((std::vector<int>{-1, 1, 1}), config.reflectionBndryVals.at(5));
  // Id 5 was a reflection boundary, then set to 7 by the later entry.
  EXPECT_EQ(7, config.spacialBndyTypes.at(5));
  EXPECT_EQ(20, config.spacialBndyTypes.at(6));
  // Comes from seq.txt, the file name that follows the pair 6 20 in the entry; the pair 5 7 has no
  // file.
  EXPECT_EQ((std::vector<int>{0, 1}), config.bndyTimeSequences.at(6).dirCounts);
  EXPECT_EQ(25, config.maxNumInterations);
  // The minus sign is kept in the value, and tolRNegative, checked further down, is true alongside
  // it.
  EXPECT_EQ(-1e-8, config.TOL_R);
  EXPECT_EQ(1e-9, config.TOL_X);
  EXPECT_EQ(2, config.m_l1orl2normForConvergence);
  EXPECT_FALSE(config.iterationSwitch);
  EXPECT_EQ(4, config.patchSolveOptionB);
  // The script says 3.0 and the record holds twice that.
  EXPECT_EQ(6.0, config.patchSolveValue);
  EXPECT_TRUE(config.treatInflowFacetAsInitial);

  EXPECT_EQ(0, config.numConfig);
  // Third word of its line; the two before it must still be read, or the name would come out as
  // unusedA.
  EXPECT_EQ("post.txt", config.postProcessConfigName);
  EXPECT_EQ(4, config.printFlds4Cells.basisOrder);
  // The entry 2 1 2000 2 1003 5 is a count of two descriptors, each with its own flag count:
  // {2000} and {1003, 5}.
  ASSERT_EQ(2u, config.cellDescriptorSet.size());
  // The descriptor starting with 1003 was written second but comes first, because the set keeps
  // its members in order.
  EXPECT_EQ(1003, config.cellDescriptorSet.begin()->flags.front());
  // Mode 1 goes with a list that has descriptors; the variant with a count of 0 gives mode 2.
  EXPECT_EQ(1, config.cellDescriptorMode);
  // The script writes yes and 0 for these two options, and both forms are understood.
  EXPECT_TRUE(config.coefficient);
  EXPECT_FALSE(config.pointWise);
  EXPECT_TRUE(config.elementDump);
  EXPECT_TRUE(config.elementDumpDerivatives);
  EXPECT_EQ(16, config.elementDumpPointsA);
  // The entry gives -3, which is not a usable number of points, so 2 is stored.
  EXPECT_EQ(2, config.elementDumpPointsB);
  EXPECT_EQ(0.01, config.regEps);
  // The block sets regEps alone and this value follows it, so both are 0.01.
  EXPECT_EQ(0.01, config.tanRegEps);
  EXPECT_EQ(3, config.smoothnessLevel);
  EXPECT_EQ(1e-6, config.fdCheck.fdVar);
  EXPECT_EQ(1e-7, config.fdCheck.fdVar2);
  EXPECT_EQ(1, static_cast<int>(config.fdCheck.compT));
  EXPECT_TRUE(config.addDiffusion);
  // The three labelled values are the load parameters of the solid test loads (the first is the
  // damping of the reference-mode material).
  EXPECT_EQ((std::array<double, 3>{0.1, 0.2, 0.3}), config.loadParameters);
  // One number, 40, sets both intervals. With 0 they part and take their own defaults, as a
  // variant below shows.
  EXPECT_EQ(40, config.patchCheckInterval);
  EXPECT_EQ(40, config.metaRewriteInterval);
  EXPECT_TRUE(config.tolRNegative);
  EXPECT_EQ("none", config.inhomogeneousFunctionEvaluatorPtrConfigName);
  // The word none is kept as the name but leads to no evaluator; other words are treated as names
  // of files to open.
  EXPECT_EQ(nullptr, config.g_inhomogeneousFunctionEvaluatorPtr);
  ASSERT_NE(nullptr, config.x2XTransform);
  // The arc cosine of -1 is pi, so x2x.txt describes a turn of pi / 6, or 30 degrees. The
  // tolerance allows for rounding in the conversion.
  EXPECT_NEAR(std::acos(-1.0) / 6.0, config.x2XTransform->theta, 1e-12);
  ASSERT_NE(nullptr, config.selectiveFieldsOutput);
  // Kind 4 goes with the selective output set up by the script itself; with a slab instant the
  // tests expect 3 and no selective output.
  EXPECT_EQ(4, config.outputKind);
  // No adaptivity log description next to the run.
  EXPECT_EQ(nullptr, config.adaptivityLogFiles);
  // The names stand in the order in which the script mentions them: entry 16, entry 35, entry 63.
  EXPECT_EQ((std::vector<std::string>{"pde.txt", "seq.txt", "x2x.txt"}), config.queuedInputCopies());
}

// Guards the rule that comments in a script carry no meaning: full.txt and the bare list must give
// the same text from fieldsOf().
TEST_F(ConfigScriptTest, ScriptWithoutCommentsReadsTheSame) {
  // Lives outside the block so that the text outlasts the first record, which is gone before the
  // second script is read.
  std::string withComments;
  {
    PhyConfig config;
    config.readConfigFile(optionsFor((kData / "full.txt").string()));
    withComments = fieldsOf(config);
  }
  writeFile("plain.txt", joined(plainEntries()));
  PhyConfig config;
  config.readConfigFile(optionsFor("plain.txt"));
  EXPECT_EQ(withComments, fieldsOf(config));
}

// The files the script names are copied once the output folder exists, over older copies.
TEST_F(ConfigScriptTest, NamedInputsReachTheOutputFolderOnceItExists) {
  PhyConfig config;
  config.readConfigFile(optionsFor((kData / "full.txt").string()));
  // Reading just queues the names. If it made the folder itself, the two-step order that this test
  // is about would no longer be checked.
  ASSERT_FALSE(fs::exists("outDir"));
  fs::create_directories("outDir");
  // A long older copy shows whether the new one truly replaces it: a leftover tail would make the
  // comparison fail.
  writeFile("outDir/pde.txt", "an older copy, longer than the file itself\n");
  config.copyQueuedInputFiles();
  // An emptied queue means that a second call has nothing left to copy.
  EXPECT_TRUE(config.queuedInputCopies().empty());
  for (const char* name : {"pde.txt", "seq.txt", "x2x.txt"}) {
    SCOPED_TRACE(name);
    const std::string original = qbtest::readFileOrEmpty(name);
    // The helper gives an empty string when there is nothing to read, so without this check two
    // missing files would count as equal.
    EXPECT_FALSE(original.empty());
    EXPECT_EQ(original, qbtest::readFileOrEmpty(std::string("outDir/") + name));
  }
}

// Changes one item of the base script at a time and checks just the fields that depend on it. It
// covers defaults, case-sensitive words and numbers with trailing letters, such as 12abc read as
// 12.
TEST_F(ConfigScriptTest, EntryVariantsGiveTheirValues) {
  // The index is the place in plainEntries(), counted from 0 and not the script's entry number.
  struct Case {
    std::size_t index;
    const char* entry;
    std::function<void(const PhyConfig&)> check;
  };
  const std::vector<Case> cases = {
      {3, "runA outDir none", [](const PhyConfig& c) { EXPECT_FALSE(c.hasOutputFile); }},
      {3, "runA outDir None", [](const PhyConfig& c) { EXPECT_TRUE(c.hasOutputFile); }},
      // A mesh named without extension still finds plate.meshn.
      {0, "plate",
       [](const PhyConfig& c) { EXPECT_EQ("plate.meshn", c.m_strInputGeometryFileName); }},
      {15, "y y",
       [](const PhyConfig& c) {
         EXPECT_TRUE(c.h_adaptive && c.hp_adaptive && c.adaptive && c.hp_adaptiveElementOrders &&
                     c.postSolutionStage);
         // Flag 2 goes with hp-adaptivity, while the base script, with hp off, ends with 0.
         EXPECT_EQ(2, c.adaptivityFlag);
       }},
      // Only the first character counts, case-sensitively.
      {32, "1abc", [](const PhyConfig& c) { EXPECT_TRUE(c.addDiffusion); }},
      {32, "Y", [](const PhyConfig& c) { EXPECT_FALSE(c.addDiffusion); }},
      {12, "12abc 3 4 5", [](const PhyConfig& c) { EXPECT_EQ(12, c.geomBaseEDimOrderMax[1]); }},
      {29, "y y 0 -3",
       [](const PhyConfig& c) {
         // A count of 0 selects the default, which is 8 for a run that is not a dispersion run and
         // 32 for one that is.
         EXPECT_EQ(8, c.elementDumpPointsA);
         EXPECT_EQ(2, c.elementDumpPointsB);
       }},
      {34, "0",
       [](const PhyConfig& c) {
         // Without a number the two intervals are no longer equal: 50000 for the patch check and
         // 100 for the rewriting.
         EXPECT_EQ(50000, c.patchCheckInterval);
         EXPECT_EQ(100, c.metaRewriteInterval);
       }},
      {30, "{ regEps -1 }",
       [](const PhyConfig& c) {
         // A negative regEps asks for the default, and tanRegEps again takes the same value.
         EXPECT_EQ(3e-05, c.regEps);
         EXPECT_EQ(3e-05, c.tanRegEps);
       }},
      {27, "0", [](const PhyConfig& c) { EXPECT_EQ(2, c.cellDescriptorMode); }},
      // Without a largest dimension, the highest one with descriptors in the physics file (2).
      {8, "-1",
       [](const PhyConfig& c) {
         // The plate's physics file describes triangles, so 2 is found; the x-only basis then
         // lowers the smallest dimension to 1, just as with an entry of 2.
         EXPECT_EQ(2, c.coordMng.spaceDimMax);
         EXPECT_EQ(1, c.coordMng.spaceDimMin);
       }},
      // A bare word ends reading without a block.
      {36, "end", [](const PhyConfig& c) { EXPECT_NE(nullptr, c.x2XTransform); }},
      {36, "{ xMesh2XMaterial none }",
       [](const PhyConfig& c) {
         // The word none still leaves a transformation in place, with angle 0. That differs from a
         // file that sets nothing, after which the pointer is null.
         ASSERT_NE(nullptr, c.x2XTransform);
         EXPECT_EQ(0.0, c.x2XTransform->theta);
       }},
      // A file that sets nothing releases the transformation; a second entry reads a new one.
      {36, "{ xMesh2XMaterial empty.txt }",
       [](const PhyConfig& c) { EXPECT_EQ(nullptr, c.x2XTransform); }},
      {36, "{ xMesh2XMaterial empty.txt xMesh2XMaterial x2x.txt }",
       [](const PhyConfig& c) {
         ASSERT_NE(nullptr, c.x2XTransform);
         EXPECT_NEAR(std::acos(-1.0) / 6.0, c.x2XTransform->theta, 1e-12);
       }},
  };
  // Holds an empty block, which the two cases naming empty.txt need on disk before the loop
  // starts.
  writeFile("empty.txt", "{ }\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + ": " + c.entry);
    std::vector<std::string> entries = plainEntries();
    // The list is built anew for each case, so a change never carries over to the next one.
    entries[c.index] = c.entry;
    writeFile("variant.txt", joined(entries));
    PhyConfig config;
    config.readConfigFile(optionsFor("variant.txt"));
    c.check(config);
  }
}

// The part number is the rank divided by the processes per domain, rounded down: 3 / 1 = 3, 3 / 2
// = 1 and 7 / 2 = 3. It goes before the extension as _3 or _1, and the reader may then find the
// part under another extension, as plate.txt leads to plate_3.meshn.
TEST_F(ConfigScriptTest, PartitionedRunLooksForItsPartOfTheMesh) {
  copyPlateAs("plate_3.meshn");
  copyPlateAs("cube_1.txt");
  struct Case {
    const char* mesh;
    int rank;
    int perDomain;
    const char* found;
  };
  for (const Case& c : {Case{"plate.txt", 3, 1, "plate_3.meshn"},
                        Case{"cube.txt", 3, 2, "cube_1.txt"},
                        // Without an extension the suffix goes at the end of the name.
                        Case{"plate", 7, 2, "plate_3.meshn"}}) {
    SCOPED_TRACE(c.mesh);
    std::vector<std::string> entries = plainEntries();
    entries[0] = c.mesh;
    writeFile("part.txt", joined(entries));
    RunOptions options = optionsFor("part.txt");
    // Four domains give parts 0 to 3, which the three cases stay within. More than one domain is
    // what makes the reader add a suffix at all; the other tests leave this option alone.
    options.numDomains = 4;
    options.rank = c.rank;
    options.procsPerDomain = c.perDomain;
    PhyConfig config;
    config.readConfigFile(options);
    EXPECT_EQ(c.found, config.m_strInputGeometryFileName);
  }
}

TEST_F(ConfigScriptTest, WaveSpeedFileNextToTheRunOverridesTheScript) {
  writeFile("waveSpeed.txt", "340.5\n");
  {
    writeFile("plain.txt", joined(plainEntries()));
    PhyConfig config;
    // Captured because the override is announced on the error stream, where a user can see that
    // the script's 1.5 was not used.
    testing::internal::CaptureStderr();
    config.readConfigFile(optionsFor("plain.txt"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(340.5, config.waveSpeed);
    EXPECT_NE(std::string::npos, err.find("waveSpeed.txt"));
    EXPECT_NE(std::string::npos, err.find("340.5"));
    // Queued exactly once, so the file that changed the speed is kept with the results beside the
    // script's own inputs.
    EXPECT_EQ(1u, std::count(config.queuedInputCopies().begin(), config.queuedInputCopies().end(),
                             std::string("waveSpeed.txt")));
  }
  // A file whose text is not a number must not spoil the run: the script's 1.5 stays, and the
  // message says so.
  writeFile("waveSpeed.txt", "fast\n");
  PhyConfig config;
  testing::internal::CaptureStderr();
  // Uses the plain.txt written in the block above, which is still on disk.
  config.readConfigFile(optionsFor("plain.txt"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1.5, config.waveSpeed);
  EXPECT_NE(std::string::npos, err.find("script value"));
}

// A run counts as a dispersion run by its script path here, since the version is -1 in each case.
// The path has to begin with the PhyExactSmoothDispersion name in config/EM: a suffix such as Off
// still matches, while config_disp.txt does not.
TEST_F(ConfigScriptTest, DispersionRunsDumpMorePoints) {
  struct Case {
    int version;
    const char* name;
    bool dispersion;
  };
  // The dump count entry is 0 here, so the dispersion default shows.
  std::vector<std::string> entries = plainEntries();
  entries[29] = "y y 0 0";
  fs::create_directories("config/EM");
  for (const char* name : {"config_disp.txt", "config/EM/PhyExactSmoothDispersion.txt",
                           "config/EM/PhyExactSmoothDispersionOff.txt", "config/EM/Other.txt"})
    writeFile(name, joined(entries));
  for (const Case& c : {Case{-1, "config_disp.txt", false},
                        Case{-1, "config/EM/PhyExactSmoothDispersion.txt", true},
                        Case{-1, "config/EM/PhyExactSmoothDispersionOff.txt", true},
                        Case{-1, "config/EM/Other.txt", false}}) {
    SCOPED_TRACE(c.name);
    PhyConfig config;
    RunOptions options = optionsFor(c.name);
    options.version = c.version;
    config.readConfigFile(options);
    EXPECT_EQ(c.dispersion, config.emDispersion);
    // Both outcomes come from the same script text, so the difference between 32 and 8 can stem
    // from the name alone.
    EXPECT_EQ(c.dispersion ? 32 : 8, config.elementDumpPointsA);
  }
}

// The maker script is found through the version, padded to four digits, and the script number,
// padded to eight: 307 and 3 give Script_0307_00000003.txt. Its pairs of key and value then
// replace what the named script says.
TEST_F(ConfigScriptTest, MakerScriptSelectsTheScriptAndOverridesItsValues) {
  writeFile("plain.txt", joined(plainEntries()));
  fs::create_directories("config");
  // Without hp or flag data the script's run uses the generated mesh of its dimension and
  // resolution.
  fs::create_directories("inputMesh/C");
  copyPlateAs("inputMesh/C/C1_8.meshn");
  writeFile("config/Script_0307_00000003.txt",
            "time 7.5 front n dimension 1 resolution 8 wavespeed 2.25 multicell 4 config "
            "plain.txt\n");
  // No file of this name is written, so reading works only because the maker script's config key
  // supplies plain.txt instead.
  RunOptions options = optionsFor("ignored.txt");
  options.version = 307;
  {
    PhyConfig config;
    // Set on the record before reading; the options carry the version but not the number, and both
    // are needed to form the file name.
    config.phyConfMaker.scriptNumber = 3;
    const RunStatePair states = config.readConfigFile(options);
    EXPECT_EQ(Nonexistant, states.simulation);
    EXPECT_EQ("plain.txt", config.confName);
    // Formed from the maker's values as C, dimension, underscore, resolution, in place of
    // plate.meshn from entry 1.
    EXPECT_EQ("inputMesh/C/C1_8.meshn", config.m_strInputGeometryFileName);
    EXPECT_EQ(7.5, config.finalTime);
    EXPECT_FALSE(config.front);
    EXPECT_FALSE(config.elementDump);  // no front, no dump
    EXPECT_EQ(1, config.coordMng.spaceDimMax);
    // Smallest dimension 1, lowered to 0 by the x-only basis.
    EXPECT_EQ(0, config.coordMng.spaceDimMin);
    EXPECT_EQ(2.25, config.waveSpeed);
    EXPECT_EQ(4, config.multicell);
    // Version 307 is a dispersion run; the script's dump count 16 still wins.
    EXPECT_TRUE(config.emDispersion);
    EXPECT_EQ(16, config.elementDumpPointsA);
  }
  // The maker script names another first script: this one is skipped.
  writeFile("config/Script_0307_00000003.txt", "scriptNumberFirstEqual 2 config plain.txt\n");
  PhyConfig config;
  config.phyConfMaker.scriptNumber = 3;
  const RunStatePair states = config.readConfigFile(options);
  EXPECT_EQ(Existent, states.simulation);
  EXPECT_EQ(Existent, states.postProcess);
}

TEST_F(ConfigScriptTest, MissingScriptEndsWithExitCodeOne) {
  // Runs in a separate process, because the reader ends the process here instead of going through
  // the fatal sink. The message is a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(
      {
        PhyConfig config;
        config.readConfigFile(optionsFor("absent.txt"));
      },
      ::testing::ExitedWithCode(1), "Unable to open config file. \\(file absent.txt\\)");
}

// Covers one wrong item at a time. Messages that quote a line give the item's index plus one;
// those of blocks and option files have fixed text, so they stay the same when items move.
TEST_F(ConfigScriptTest, OneEntryMutationsStopWithTheirMessage) {
  struct Case {
    std::size_t index;
    const char* entry;
    const char* message;
  };
  const std::vector<Case> cases = {
      {0, "nomesh.meshn",
       "cannot open mesh input file name with any of the extensions of meshn / _N.txt (new code) "
       "or mesho / .txt (hybrid code) (script entry 1 nomesh.meshn: tried nomesh.meshn and "
       "nomesh.txt)\n"},
      {2, "0 abc -1 1", "invalid file format for reading double (file stopping.txt, line 3)\n"},
      {5, "soon", "invalid file format for reading double (file stopping.txt, line 6)\n"},
      {7, "abc", "invalid file format for reading integer (file stopping.txt, line 8)\n"},
      {12, "x 3 4 5",
       "Coordinate manager read is causing a problem, cannot read first FEMOrder entry\n"},
      {11, "PDE_Type missing.txt", "Cannot open PDE type input file\n"},
      {16, "[ ]", "PhyConfig_inequalityConstraint does not start with {"},
      {16, "{ inequalityConstraint 2 }", "invalid option for inequalityConstraint"},
      {16, "{ fluxCorrection -1 }", "invalid option for fluxCorrection"},
      {17, "[ ]", "PhyConfig_hpVals does not start with {"},
      {17, "{ hp_sizeOpt foo }", "invalid dat\n"},
      {19, "ig first ig average param 3 second ig solve param 4",
       "should read initial guess at this point, it starts with a line with IG in it!\n"},
      {21, "1 5 3 1 1 1",
       "invalid reflection, choices are -1, 1, 1 (symmetry) and 1, -1, -1 (antisymmetry)!\n"},
      {21, "1 5 3 -1 1 -1",
       "invalid reflection, choices are -1, 1, 1 (symmetry) and 1, -1, -1 (antisymmetry)!\n"},
      {22, "1 five 7", "invalid file format for reading integer (file stopping.txt, line 23)\n"},
      {27, "many", "invalid file format for reading integer (file stopping.txt, line 28)\n"},
      {28, "[ coefficient y ]", "input block must start with {"},
      {28, "{ coefficient y other n }", "invalid option"},
      {30, "{ regEps abc }", "invalid file format for reading double (file stopping.txt, line 31)\n"},
      {30, "{ otherKey 5 }", "invalid option"},
      {30, "[ ]", "input block must start with {"},
      {35, "missing.txt", "Cannot open config file for inhomogeneous field data"},
      {35, "name_newFakeInhomog missing.txt", "Cannot open file"},
      {36, "{ xMesh2XMaterial x2x.txt other }", " Invalid entry\n"},
      {36, "{ xMesh2XMaterial missing.txt }",
       "x2X transformation file (mesh x to material x) file cannot be opened\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + ": " + c.entry);
    // A fresh list keeps each script wrong in one place, so the message belongs to that item and
    // not to an earlier leftover.
    std::vector<std::string> entries = plainEntries();
    entries[c.index] = c.entry;
    expectStop(entries, c.message);
  }
}

TEST_F(ConfigScriptTest, ScriptEndingInsideAnEntryStops) {
  struct Case {
    // Items 0 to keep - 1 stay, so keep is also the index of the first missing item.
    std::size_t keep;  // entries kept
    const char* message;
  };
  for (const Case& c :
       {Case{5, "invalid file format for reading double (file stopping.txt, line 5)\n"},
        Case{12,
             "Coordinate manager read is causing a problem, cannot read first FEMOrder entry\n"},
        Case{14, "invalid file format for reading double (file stopping.txt, line 14)\n"},
        Case{23, "invalid file format for reading integer (file stopping.txt, line 23)\n"},
        Case{30, "invalid option"}}) {
    SCOPED_TRACE(c.keep);
    std::vector<std::string> entries = plainEntries();
    entries.resize(c.keep);
    // Opens the block of item 30 without closing it, so the end of the script falls inside a block
    // and not between two entries.
    if (c.keep == 30) entries.push_back("{ regEps 0.1");
    expectStop(entries, c.message);
  }
  // Entries 62 and 63 may be left out.
  std::vector<std::string> entries = plainEntries();
  // Keeps items 0 to 34, up to entry 61. The later entries then take their defaults, and the
  // transformation exists even so.
  entries.resize(35);
  writeFile("short.txt", joined(entries));
  PhyConfig config;
  config.readConfigFile(optionsFor("short.txt"));
  EXPECT_EQ(40, config.patchCheckInterval);
  EXPECT_NE(nullptr, config.x2XTransform);
}

TEST_F(ConfigScriptTest, WithoutAListReaderTheListStops) {
  PhyConfig::subConfigListReader = nullptr;
  writeFile("plain.txt", joined(plainEntries()));
  PhyConfig config;
  EXPECT_EQ("no reader for the sub-configuration list\n",
            qbtest::stopMessageOf([&] { config.readConfigFile(optionsFor("plain.txt")); }));
}

// A slab instant whose answers to the script reader are its members; it records the output
// set-ups it is asked for.
class ScriptSlabInstant : public WaveSlabSolverOneInstantBase {
public:
  // The default answers differ from the script's values, for instance 0.75 against a final time of
  // 2.5, so that a check can tell which source was used.
  std::string meshName = "slab.meshn";
  double finalTime = 0.75;
  int managerMode = 1;
  std::string runName = "slabRun";
  std::string outputFolder = "slabOut";
  bool xDepOnlyBasis = false;
  double velocityReductionFactor = 0.5;
  int outputMode = 3;
  std::string outputName = "slabFields";
  bool keepsContinuous = false;
  // Collects mode and name of each set-up in order, so a second call would show up as an extra
  // element.
  std::vector<std::pair<int, std::string>> outputSetUps;
  const PhyConfig* setUpConfig = nullptr;
  // The material holders of its solid and electromagnetic records (null: none).
  const PhySubConfig4MatDB* solid = nullptr;
  const PhySubConfig4MatDB* electromagnetic = nullptr;

  // Answers for the solid and the electromagnetic physics and gives null for other types. The
  // holders belong to the test and must outlive the instant's use of them.
  const PhySubConfig4MatDB* essentialSetupMaterials(int physicsType) const override {
    if (physicsType == pt_SL) return solid;
    return physicsType == pt_EM ? electromagnetic : nullptr;
  }
  // This override and the next leave their output arguments as they came, and the source values
  // report false; the script reader's tests need no field values.
  void getEssentialBCValues(int, const GPDescriptor&, const GPDescriptor&,
                            const std::vector<double>&, double, std::map<PhyFldC, vTensor<int>>&,
                            std::map<PhyFldC, vTensor<double>>&, bool&, int,
                            const std::vector<double>&) override {}
  void getInitialConditionValues(int, const std::vector<double>&,
                                 std::map<PhyFldC, vTensor<double>>&) override {}
  bool getSourceValues(int, const GPDescriptor&, const std::vector<double>&, double,
                       std::vector<vTensor<double>>&) override {
    return false;
  }
};

// The cast is unchecked, so a step installed below may be called only with a ScriptSlabInstant.
// The tests keep to this by putting no other kind of instant into a record.
const ScriptSlabInstant& scripted(const WaveSlabSolverOneInstantBase& instant) {
  return static_cast<const ScriptSlabInstant&>(instant);
}

// Each step passes on a member of the instant it is handed and keeps no state of its own, so one
// installation serves instants with different values. Calling it again replaces steps that a test
// has removed.
void installSlabSteps(PhyConfigSetupSteps& steps) {
  steps.slabMeshName = [](const WaveSlabSolverOneInstantBase& i, std::string& name) {
    name = scripted(i).meshName;
  };
  steps.slabFinalTime = [](const WaveSlabSolverOneInstantBase& i) { return scripted(i).finalTime; };
  steps.slabAdaptivity = [](const WaveSlabSolverOneInstantBase& i, bool& adaptive) {
    // Modes 1 and 2 mean adaptive; others, such as 0 and 3, do not.
    adaptive = scripted(i).managerMode == 1 || scripted(i).managerMode == 2;
  };
  steps.slabRunName = [](const WaveSlabSolverOneInstantBase& i, std::string& name) {
    name = scripted(i).runName;
  };
  steps.slabOutputFolder = [](const WaveSlabSolverOneInstantBase& i, std::string& folder) {
    folder = scripted(i).outputFolder;
  };
  steps.slabXDepOnlyBasis = [](const WaveSlabSolverOneInstantBase& i) {
    return scripted(i).xDepOnlyBasis;
  };
  steps.slabVelocityReductionFactor = [](const WaveSlabSolverOneInstantBase& i) {
    return scripted(i).velocityReductionFactor;
  };
  steps.slabOutputMode = [](const WaveSlabSolverOneInstantBase& i) {
    return scripted(i).outputMode;
  };
  steps.slabOutputName = [](const WaveSlabSolverOneInstantBase& i, std::string& name) {
    name = scripted(i).outputName;
  };
  steps.slabKeepsContinuousSolution = [](const WaveSlabSolverOneInstantBase& i) {
    return scripted(i).keepsContinuous;
  };
  steps.slabOutputSetUp = [](PhyConfig& config, WaveSlabSolverOneInstantBase& i, int mode,
                             const std::string& name) {
    // This step gets a changeable instant, unlike the ones above, because it records the call. It
    // also keeps the record's address, with which a test can check that the set-up was made for
    // its own record.
    auto& instant = static_cast<ScriptSlabInstant&>(i);
    instant.outputSetUps.emplace_back(mode, name);
    instant.setUpConfig = &config;
  };
}

// Installs the slab steps for one test and puts the earlier steps back after it.
class SlabScriptTest : public ConfigScriptTest {
protected:
  // The base fixture goes first, since copyPlateAs() needs the plate files it copies. The steps
  // are saved before the new ones go in, so that TearDown has the earlier ones to return.
  void SetUp() override {
    ConfigScriptTest::SetUp();
    savedSteps = phyConfigSetupSteps();
    installSlabSteps(phyConfigSetupSteps());
    copyPlateAs("slab.meshn");
    // The same options as pde.txt, with a velocity reduction factor for the instant to replace.
    writeFile("slabpde.txt", "{ make_basisFunctions_xDepOnly y velocityReductionFactor 1.0 }\n");
    std::vector<std::string> entries = plainEntries();
    entries[11] = "PDE_Type slabpde.txt";
    // Entry 24 asks for hp-adaptivity: the instant decides.
    entries[15] = "n y";
    writeFile("slabscript.txt", joined(entries));
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: first the slab steps, then the list reader of the base
    // fixture.
    phyConfigSetupSteps() = savedSteps;
    ConfigScriptTest::TearDown();
  }
  PhyConfigSetupSteps savedSteps;
};

// With an instant in the record, its answers win over mesh, names, final time, front, basis,
// damping factor, adaptivity and output. The script is the same in each case, so the differences
// between cases come from the manager mode and the continuous option.
TEST_F(SlabScriptTest, InstantValuesReplaceTheScriptEntries) {
  struct Case {
    const char* name;
    int managerMode;
    bool keepsContinuous;
    bool adaptive;
    std::pair<int, std::string> outputSetUp;
  };
  const std::vector<Case> cases = {
      {"manager mode 1", 1, false, true, {3, "slabFields"}},
      {"manager mode 2", 2, false, true, {3, "slabFields"}},
      {"manager mode 3", 3, false, false, {3, "slabFields"}},
      // A continuous-time solution: the output set-up gets no mode and no name.
      {"continuous solution", 0, true, false, {0, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptSlabInstant instant;
    instant.managerMode = c.managerMode;
    instant.keepsContinuous = c.keepsContinuous;
    PhyConfig config;
    config.slabInstant = &instant;
    // The instant is a local of the loop, so the record must not take over its lifetime; the
    // pointer is also taken out again right after the reading.
    config.ownsSlabInstant = false;
    const RunStatePair states = config.readConfigFile(optionsFor("slabscript.txt"));
    config.slabInstant = nullptr;
    EXPECT_EQ(Nonexistant, states.simulation);

    // Entries 1, 4 and 5.
    EXPECT_EQ("slab.meshn", config.m_strInputGeometryFileName);
    // Shows that the physics name is derived after the instant has replaced the mesh: slab.meshn
    // gives slab.phy.
    EXPECT_EQ("slab.phy", config.m_strInputPhysicsFileName);
    EXPECT_EQ("slabRun", config.runName);
    EXPECT_EQ("slabOut", config.outputDirectory);
    // Entries 10 and 11: the instant's final time, no front (and so no element dump).
    EXPECT_EQ(0.75, config.finalTime);
    EXPECT_FALSE(config.front);
    EXPECT_FALSE(config.elementDump);
    // The instant's basis option (off) replaces the file's: no lowered dimension, natural basis.
    EXPECT_FALSE(config.pdePseudoTimeMngr.make_basisFunctions_xDepOnly);
    EXPECT_EQ(2, config.coordMng.spaceDimMin);
    EXPECT_EQ(naturalM, config.basisModeOneCellElements);
    // Its reduction factor replaces 1.0 and switches kinematic damping on.
    EXPECT_EQ(0.5, config.pdePseudoTimeMngr.velocityReductionFactor);
    EXPECT_EQ(kdf_always, config.pdePseudoTimeMngr.kinDmpFreqT);
    // Entries 23 and 24.
    EXPECT_EQ(c.adaptive, config.hp_adaptive);
    // The script says n for h and y for hp, yet both follow the instant: on for modes 1 and 2, off
    // otherwise.
    EXPECT_EQ(c.adaptive, config.h_adaptive);
    EXPECT_EQ(c.adaptive, config.adaptive);
    EXPECT_EQ(c.adaptive ? 2 : 0, config.adaptivityFlag);
    // The output is the instant's: one set-up on this record, no selective output, no
    // adaptivity log files.
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{c.outputSetUp}), instant.outputSetUps);
    EXPECT_EQ(&config, instant.setUpConfig);
    EXPECT_EQ(nullptr, config.selectiveFieldsOutput);
    EXPECT_EQ(3, config.outputKind);
    EXPECT_EQ(nullptr, config.adaptivityLogFiles);
  }
}

// Installing the slab steps must change nothing as long as the record holds no instant, so the
// same script is read with and without them.
TEST_F(SlabScriptTest, WithoutAnInstantTheScriptKeepsItsValues) {
  // The same script read before the slab steps were there.
  std::string before;
  {
    // Swaps the earlier steps in for one read and then the slab steps back, so that the second
    // read below runs with them installed.
    const PhyConfigSetupSteps installed = phyConfigSetupSteps();
    phyConfigSetupSteps() = savedSteps;
    PhyConfig config;
    config.readConfigFile(optionsFor("slabscript.txt"));
    before = fieldsOf(config);
    phyConfigSetupSteps() = installed;
  }
  PhyConfig config;
  config.readConfigFile(optionsFor("slabscript.txt"));
  EXPECT_EQ(before, fieldsOf(config));
  EXPECT_EQ("plate.meshn", config.m_strInputGeometryFileName);
  EXPECT_EQ(2.5, config.finalTime);
  EXPECT_TRUE(config.hp_adaptive);
  EXPECT_EQ(1.0, config.pdePseudoTimeMngr.velocityReductionFactor);
  EXPECT_NE(nullptr, config.selectiveFieldsOutput);
}

// Takes out one step at a time; a record with an instant then has to stop with a message naming
// the missing answer, and not fall back on the script's entry.
TEST_F(SlabScriptTest, AMissingInstantAnswerStops) {
  struct Case {
    std::function<void(PhyConfigSetupSteps&)> remove;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](PhyConfigSetupSteps& s) { s.slabMeshName = nullptr; },
       "the slab instant's mesh name is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabRunName = nullptr; },
       "the slab manager's run name is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabOutputFolder = nullptr; },
       "the slab manager's output folder is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabFinalTime = nullptr; },
       "the slab instant's final time is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabXDepOnlyBasis = nullptr; },
       "the slab instant's x-only basis option is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabVelocityReductionFactor = nullptr; },
       "the slab instant's velocity reduction factor is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabAdaptivity = nullptr; },
       "the slab instant's adaptivity is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabOutputSetUp = nullptr; },
       "the slab instant's output set-up is not available\n"},
      {[](PhyConfigSetupSteps& s) { s.slabOutputMode = nullptr; },
       "the slab instant's output mode is not available\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Puts back the step that the previous case removed. Otherwise its null would remain and could
    // stop the reading first, with the wrong message.
    installSlabSteps(phyConfigSetupSteps());
    c.remove(phyConfigSetupSteps());
    ScriptSlabInstant instant;
    PhyConfig config;
    config.slabInstant = &instant;
    config.ownsSlabInstant = false;
    const std::string message =
        qbtest::stopMessageOf([&] { config.readConfigFile(optionsFor("slabscript.txt")); });
    config.slabInstant = nullptr;
    EXPECT_EQ(c.message, message);
  }
  // Through the crash report, as a run would stop.
  installSlabSteps(phyConfigSetupSteps());
  phyConfigSetupSteps().slabMeshName = nullptr;
  // The block builds its own instant and record, and has no line that clears the pointer since the
  // reading does not return.
  QB_EXPECT_FATAL(
      {
        ScriptSlabInstant instant;
        PhyConfig config;
        config.slabInstant = &instant;
        config.ownsSlabInstant = false;
        config.readConfigFile(optionsFor("slabscript.txt"));
      },
      "the slab instant's mesh name is not available\n");
}

// Scalar properties (key, value) of descriptor {flag} in the holder's database.
void addProperties(PhySubConfig4MatDB& holder, int flag,
                   const std::vector<std::pair<int, double>>& properties) {
  // Created on first use, so that a second call adds a descriptor to the same database and does
  // not drop the first. The solid holder of a later test gets the same kind of database.
  if (!holder.matPtDatabase) holder.matPtDatabase = createMatPtDatabase(pt_EM);
  PhyMatPtData data;
  for (const auto& property : properties)
    data.properties[property.first] = qbtest::scalarOf(property.second);
  GPDescriptor descriptor;
  descriptor.setFlag(flag);
  // The descriptor with its single flag is the key, so a repeated flag replaces the earlier
  // properties.
  holder.matPtDatabase->matDatabase[descriptor] = data;
}

// As the cases show, the thousands of a key pick the descriptor, 0 for flag 1 and 1 for flag 2,
// and the remainders 0, 30, 100 and 130 pick properties 0 to 3. Key 1030 is therefore property 1
// of flag 2, which is 9.0. Key 1000 fails because flag 2 has no property 0, and 2030 because there
// is no flag 3.
TEST(SlabInstantMaterials, ElectromagneticValueByKey) {
  PhySubConfig4MatDB fields;
  addProperties(fields, 1, {{0, 0.25}, {1, 4.0}, {2, 0.5}, {3, 7.0}});
  addProperties(fields, 2, {{1, 9.0}});
  ScriptSlabInstant instant;
  instant.electromagnetic = &fields;
  PhyConfig config;
  double value = -1.0;
  // Asked before an instant is set, the lookup has no holder to search and reports false.
  EXPECT_FALSE(config.getSlabInstantEMMaterialValue(0, value)) << "outside an instant";
  config.slabInstant = &instant;
  config.ownsSlabInstant = false;
  struct Case {
    int key;
    bool found;
    double value;
  };
  for (const Case& c : {Case{0, true, 0.25}, Case{30, true, 4.0}, Case{100, true, 0.5},
                        Case{130, true, 7.0}, Case{1030, true, 9.0}, Case{1000, false, -1.0},
                        Case{50, false, -1.0}, Case{-30, false, -1.0}, Case{2030, false, -1.0}}) {
    SCOPED_TRACE(c.key);
    // Reset for each key, so that a failed lookup can be seen to leave the caller's value at -1.
    value = -1.0;
    EXPECT_EQ(c.found, config.getSlabInstantEMMaterialValue(c.key, value));
    EXPECT_EQ(c.value, value);
  }
  // An instant without electromagnetic materials gives the same answer as no instant, even for key
  // 0, which was found above.
  instant.electromagnetic = nullptr;
  EXPECT_FALSE(config.getSlabInstantEMMaterialValue(0, value));
  config.slabInstant = nullptr;
}

// The file sets its own values, 9 for nu and ca and 7 for the damping, so what the instant
// replaces can be told from what it leaves. With p0 = 0.25, ca = sqrt(1 / (0.25 * 4)) = 1 and the
// type turns hyperbolic. With p0 = 0 that quotient has no value, so ca and the parabolic type stay
// while nu is still replaced.
TEST_F(SlabScriptTest, InstantMaterialsReplaceThePdeTypeValues) {
  writeFile("materialpde.txt",
            "{ pdeType parabolic nu 9 ca 9 visousDampingPara0 7 velocityReductionFactor 1 }\n");
  std::vector<std::string> entries = plainEntries();
  entries[11] = "PDE_Type materialpde.txt";
  writeFile("materialscript.txt", joined(entries));
  struct Case {
    const char* name;
    bool materials;
    double permittivity; // property 0
    pdeTypeT pdeType;
    double nu, ca, damping;
  };
  // With permeability 4 and conductivity 0.5: nu = 1 / (0.5 * 4); ca = sqrt(1 / (p0 * 4)).
  const std::vector<Case> cases = {
      {"instant materials", true, 0.25, pdet_hyperbolic, 0.5, 1.0, 0.125},
      {"no permittivity", true, 0.0, pdet_parabolic, 0.5, 9.0, 0.125},
      {"no materials", false, 0.0, pdet_parabolic, 9.0, 9.0, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhySubConfig4MatDB fields, solid;
    addProperties(fields, 1, {{0, c.permittivity}, {1, 4.0}, {2, 0.5}});
    addProperties(solid, 1, {{1, 0.125}});
    ScriptSlabInstant instant;
    // Without this step both pointers stay null, and the file's 9, 9 and 7 must come through.
    if (c.materials) {
      instant.electromagnetic = &fields;
      instant.solid = &solid;
    }
    PhyConfig config;
    config.slabInstant = &instant;
    config.ownsSlabInstant = false;
    config.readConfigFile(optionsFor("materialscript.txt"));
    config.slabInstant = nullptr;
    const PdePseudoTimeMngr& pde = config.pdePseudoTimeMngr;
    EXPECT_EQ(c.pdeType, pde.pdeType);
    // Computed from the properties, so compared with a few units of rounding allowed; the damping
    // is passed on as it is and compared exactly.
    EXPECT_DOUBLE_EQ(c.nu, pde.nu);
    EXPECT_DOUBLE_EQ(c.ca, pde.ca);
    EXPECT_EQ(c.damping, pde.visousDampingPara0);
    EXPECT_EQ(vdmp_const, pde.visDmpT);
    // The factor of the instant (0.5) replaces the file's 1.
    EXPECT_EQ(0.5, pde.velocityReductionFactor);
  }
}

// ---- the configuration-maker script's mesh and orders ----

// Writes the maker script config/Script_0005_00000003.txt naming plain.txt.
void writeMakerScript(PhyConfigMaker& maker) {
  // Version 5 and number 3 have to match the file name below, the options' version and the number
  // that a test sets on its record. The first-equal number is 3 as well, since a different one
  // would make the reader skip the script.
  maker.version = 5;
  maker.scriptNumber = 3;
  maker.scriptNumberFirstEqual = 3;
  maker.configFileName = "plain.txt";
  maker.b_actualConfigFileName = true;
  fs::create_directories("config");
  std::ofstream out("config/Script_0005_00000003.txt");
  maker.write(out);
}

void addBlock(PhyConfigMaker& maker, int pOrder, int extrusion) {
  // The block keeps a pointer to its maker, which also owns it, so the maker must stay where it is
  // while it has blocks.
  auto block = std::make_unique<PhySubConfigMaker>(&maker);
  block->pOrder = pOrder;
  block->order_extrusion = extrusion;
  maker.subConfigMakers.push_back(std::move(block));
  // Kept equal to the number of blocks, so the count written to the script agrees with the blocks
  // that follow it.
  maker.numConfig = static_cast<int>(maker.subConfigMakers.size());
}

// Names are written as words, so the data sets carry one.
genFlgValSet hpEntry(double value) {
  // One data set holding one value. The other tables still need a row for that set, so each gets
  // an empty one.
  genFlgDataSet data;
  data.name = "order";
  data.numDataSets = 1;
  data.vals = {{value}};
  data.indices = {{}};
  data.flags = {{}};
  data.fixedVals = {{}};
  genFlgValSet set;
  set.name = "hpValues";
  set.gFlgVals[1] = data;
  return set;
}

// Without an hp entry the largest of the blocks' orders 4 and 6 and the script's 4 gives 6, and
// the mesh is C2_16. With one, the mesh stays plate.meshn and the entry alone decides: -2 ends as
// order 2 and 3.95 as order 4.
TEST_F(ConfigScriptTest, MakerScriptGivesTheMeshAndTheOrders) {
  writeFile("plain.txt", joined(plainEntries()));
  fs::create_directories("inputMesh/C");
  copyPlateAs("inputMesh/C/C2_16.meshn");
  struct Case {
    const char* name;
    bool hpEntry;
    double hpValue;
    const char* mesh;
    int spaceTimeOrder; // index 3: largest spatial dimension 2 plus one time part
  };
  const std::vector<Case> cases = {
      // The blocks' orders 4 and 6 (100 is none) raise the script's 4.
      {"no hp entry", false, 0.0, "inputMesh/C/C2_16.meshn", 6},
      // An hp order of 0 or more replaces the entry, also when it is lower; the mesh stays.
      {"hp entry -2", true, -2.0, "plate.meshn", 2},
      {"hp entry 3.95", true, 3.95, "plate.meshn", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyConfigMaker maker;
    maker.dimension = 2;
    maker.resolution = 16;
    addBlock(maker, 4, 1);
    addBlock(maker, 6, 7);
    // Brings the values that stand for no order, 100 and -1, so the test fails if either is taken
    // into the largest.
    addBlock(maker, 100, -1);
    if (c.hpEntry) maker.genFlgVal[cme_hp] = hpEntry(c.hpValue);
    // Comes after the blocks and the hp entry, because the maker is written out as it stands at
    // this moment.
    writeMakerScript(maker);
    PhyConfig config;
    config.phyConfMaker.scriptNumber = 3;
    RunOptions options = optionsFor("ignored.txt");
    options.version = 5;
    config.readConfigFile(options);
    EXPECT_EQ(c.mesh, config.m_strInputGeometryFileName);
    EXPECT_EQ(removeExtension(c.mesh) + ".phy", config.m_strInputPhysicsFileName);
    // The script's orders were 2 3 4 5; the largest extrusion order 7 raises index 1.
    EXPECT_EQ((std::array<int, 5>{0, 7, 3, c.spaceTimeOrder, 5}), config.geomBaseEDimOrderMax);
    EXPECT_EQ((std::vector<int>{0, 7, 3, c.spaceTimeOrder, 5}), config.stDimOrderMax4PAdaptivity);
  }
}

// Two flag data sets act on one reading. The variant adds a suffix to the mesh of entry 1: the 4
// in ind4 is found in its flags, and the 12 in v12 at place 1 of its indices. The scale leaves the
// name alone and sets the x scale of a sub-configuration.
TEST_F(ConfigScriptTest, MakerMeshVariantsAndScalesComeFromFlagData) {
  writeFile("plain.txt", joined(plainEntries()));
  // The unchanged plate.meshn is there as well, so finding this file proves that the suffix was
  // used.
  copyPlateAs("plate_ind4v12.meshn");
  PhyConfigMaker maker;
  genFlgDataSet variant;
  variant.name = "variant";
  variant.loc = 1;
  variant.numDataSets = 1;
  variant.indices = {{3, 12}};
  variant.vals = {{0.0, 1.0}};
  variant.flags = {{{6, 4, 0, 0}}};
  variant.fixedVals = {{}};
  genFlgDataSet scale;
  scale.name = "scale";
  scale.numDataSets = 1;
  scale.vals = {{2.5}};
  scale.indices = {{}};
  scale.fixedVals = {{}};
  scale.flags = {{{6, 9, 0, 1}, {}, {1, 0}}};
  maker.genFlgVal[cme_flgDat].name = "meshData";
  maker.genFlgVal[cme_flgDat].gFlgVals[0] = variant;
  maker.genFlgVal[cme_flgDat].gFlgVals[1] = scale;
  writeMakerScript(maker);
  PhyConfig config;
  config.phyConfMaker.scriptNumber = 3;
  RunOptions options = optionsFor("ignored.txt");
  options.version = 5;
  config.readConfigFile(options);
  EXPECT_EQ("plate_ind4v12.meshn", config.m_strInputGeometryFileName);
  // The single value 2.5 fills all four places for sub-configuration 1.
  EXPECT_EQ((std::array<double, 4>{2.5, 2.5, 2.5, 2.5}), config.subConfigXScaleSpecs.at(1));
}

// Dimension 3 and resolution 8 ask for a C3_8 mesh that this test does not create. The reader has
// to stop, although plate.meshn from the script lies in the working folder and could be opened.
TEST_F(ConfigScriptTest, MakerScriptWithoutItsCMeshStops) {
  writeFile("plain.txt", joined(plainEntries()));
  PhyConfigMaker maker;
  maker.dimension = 3;
  maker.resolution = 8;
  writeMakerScript(maker);
  PhyConfig config;
  config.phyConfMaker.scriptNumber = 3;
  RunOptions options = optionsFor("ignored.txt");
  options.version = 5;
  const auto event = qbtest::fatalStopOf([&] { config.readConfigFile(options); });
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ("cannot open C input file name in any of the formats _N.txt or .meshn",
            event->message);
  // Tells how the stop was made, in addition to its text.
  EXPECT_EQ(FatalForm::Raised, event->form);
}

// Needs no fixture: the reading stops at item 7, before the list reader, the option files and the
// physics file come into play. The mesh alone must be there, because item 0 is checked first.
TEST(ConfigScriptCrashReport, FatalStopWritesTheCrashReportLine) {
  fs::copy_file(kData / "plate.meshn", "plate.meshn", fs::copy_options::overwrite_existing);
  std::vector<std::string> entries = plainEntries();
  entries[7] = "abc";
  writeFile("mutated.txt", joined(entries));
  RunOptions options;
  options.configName = "mutated.txt";
  QB_EXPECT_FATAL(
      {
        PhyConfig config;
        config.readConfigFile(options);
      },
      "invalid file format for reading integer (file mutated.txt, line 8)\n");
}

}  // namespace
