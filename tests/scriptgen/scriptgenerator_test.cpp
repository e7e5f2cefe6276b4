// The script generator: its configuration file, modifier sets, value tree and expansion, the
// completion of every script, and the order, numbers and repeats of a batch.
#include "scriptgen/phyconfigmakergenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/error/phyreferencesolutions.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Names for sub-configuration 0 with option lists {0} and {1}.
const std::string kNames =
    "subConfigNames n 1 sc 0 m 2 e o 1 v 0 nm SUB0.txt e o 1 v 1 nm SUB1.txt\n";

// The tests share process-wide state such as the comparison tolerance of PhyRefSln, so it is reset
// on both sides of each test. The helpers run the generator stage by stage, which lets a test stop
// between two stages and look at the intermediate result.
class GeneratorTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    PhyRefSln::installOptionDefaults();
    registerScriptGenerator();
  }
  void TearDown() override { resetProcessState(); }

  // A solid-mechanics generator that has read text as its file and prepared its base script.
  static std::unique_ptr<PhyConfigMakerGeneratorSL> readGenerator(const std::string& text,
                                                                  int version = 101) {
    // The text goes through a real file because both readers take a file name.
    qbtest::writeFile("gen.txt", text);
    auto g = std::make_unique<PhyConfigMakerGeneratorSL>();
    // The version has to be set before reading, since the version entry of the file is checked
    // against it.
    g->version = version;
    g->PhyConfigMakerGenerator::setDefaultFileNames();
    g->setDefaultFileNames();
    // The same file is read twice, first by the general reader and then by the solid-mechanics
    // one, each picking out its own keywords. The qualified name is needed to reach the base class
    // function from an object of the derived class.
    g->PhyConfigMakerGenerator::read("gen.txt");
    g->read("gen.txt");
    // The base script is prepared last, after both readers have stored their settings.
    g->initScript();
    return g;
  }
  // ... and generated its batch.
  static std::unique_ptr<PhyConfigMakerGeneratorSL> generate(const std::string& text) {
    // The order of the stages matters: the ranges must exist before the tree is built from them,
    // and the scripts come from the tree. generateScripts also finalises, sorts and numbers the
    // batch, so the tests can look at sorted and firstEqual after it.
    auto g = readGenerator(text);
    g->setOptionRanges();
    g->buildValueTree();
    g->generateScripts();
    return g;
  }
  static std::vector<std::string> indexNames(const PhyConfigMakerExt& script) {
    // The names come out in the order in which the levels were applied, which lets a test check
    // the nesting of the levels with one comparison.
    std::vector<std::string> names;
    for (const genIndexEntry& e : script.indices) names.push_back(e.name);
    return names;
  }
};

// ---- the generator file ----

TEST_F(GeneratorTest, FileSettingsAndVersionTolerance) {
  struct Case {
    std::string text;
    std::string stop; // "" when the file reads
  };
  // The console version is 101 here. A file version may differ from it by up to 2: 99 and 103 are
  // read, 98 and 104 stop. The other texts each stop at one faulty entry.
  const Case cases[] = {
      {"version 101", ""},
      {"version 102", ""},
      {"version 99", ""},
      {"version 104", "problem with version number\n"},
      {"version 98", "problem with version number\n"},
      {"subConfigNames n 2 sc 0 m 0 sc 2 m 0", "subconif order not preserved\n"},
      {"binSortingFlag l l 1 0 c 2 s 0 st 0 seps l 1 9 { binSepMakerT 0 }",
       "the bin-separator position 9 lies outside the 8 bin-separator makers\n"},
      {"pMax1 x", "invalid file format for reading integer\n"},
      {"optionS n -2 v", "the count of optionS is negative (-2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both readers and the preparation of the base script run inside the call, so a stop in any of
    // them is seen.
    const std::string stop = qbtest::stopMessageOf([&] { readGenerator(c.text); });
    EXPECT_EQ(stop, c.stop.empty() ? "(no stop)" : c.stop);
  }
  // An accepted version entry leaves the console's version in force.
  EXPECT_EQ(readGenerator("version 103", 101)->version, 101);
}

TEST_F(GeneratorTest, UnknownKeywordsAreSkippedOneByOneWithANote) {
  testing::internal::CaptureStderr();
  // The words are taken one at a time: "colour" is unknown, then "7" is looked up as a keyword of
  // its own, and reading falls back into step at pMax1.
  auto g = readGenerator("colour 7 pMax1 3 end pMax2 9");
  const std::string err = testing::internal::GetCapturedStderr();
  // "colour" and its operand are skipped, each noted; "end" stops before pMax2.
  EXPECT_THAT(err, testing::HasSubstr("generator file: skipping unknown keyword colour"));
  EXPECT_THAT(err, testing::HasSubstr("generator file: skipping unknown keyword 7"));
  EXPECT_EQ(g->pMax1, 3);
  // 5 is the default, left alone because reading ended before this entry.
  EXPECT_EQ(g->pMax2, 5);
  // The solid-mechanics reader reads the same file silently.
  testing::internal::CaptureStderr();
  // do3F_SL belongs to the solid-mechanics reader. The general reader passes over it without a
  // note, which is why the expected text has two lines and not three.
  auto sl = readGenerator("colour 2 do3F_SL 1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "generator file: skipping unknown keyword colour\n"
            "generator file: skipping unknown keyword 2\n");
  EXPECT_TRUE(sl->do3F_SL);
}

TEST_F(GeneratorTest, BinCountDefaultTakesOnlyTheMaximaReadBefore) {
  // The block lists two level positions, 1 and 0, asks for 3 bins and names no separators.
  const std::string block = " binSortingFlag l l 2 1 0 c 3 s 0 st 0 seps l 0";
  // The default is the largest order maximum plus one, taken when the block is read. With pMax1
  // after the block it is still 5 + 1 = 6; with pMax1 9 before it, it is 9 + 1 = 10.
  EXPECT_EQ(readGenerator(block + " pMax1 9")->binCountDefault, 6);
  EXPECT_EQ(readGenerator("pMax1 9" + block)->binCountDefault, 10);
  // The largest maximum plus one would be 0 here, but the count does not fall below 1.
  EXPECT_EQ(readGenerator("pMax1 -1 pMax2 -1 pMax3 -1" + block)->binCountDefault, 1);
  auto g = readGenerator(block);
  // The level order: the two read, then the identity up to eight entries.
  EXPECT_EQ(g->binLevelOrder, (std::vector<int>{1, 0, 2, 3, 4, 5, 6, 7}));
  // The sizes are filled up to the same eight entries as the order, so both can be indexed by the
  // same level.
  EXPECT_EQ(g->binLevelSizes.size(), 8u);
  // The 3 is the count given in the block itself, which is kept apart from the default.
  EXPECT_EQ(g->binCount, 3);
}

TEST_F(GeneratorTest, OptionListsOfTheSolidGenerator) {
  // Without any entry option 0 is on and option 1 is off.
  EXPECT_EQ(readGenerator("")->options, (std::vector<int>{0}));
  // Options read from the file come first and the switched-on ones are appended behind them.
  // Nothing is removed as a duplicate, so "optionS n 1 v 0" gives {0, 0}, which other tests use to
  // obtain repeated scripts.
  EXPECT_EQ(readGenerator("optionS n 2 v 4 5 do3F_SL 1")->options,
            (std::vector<int>{4, 5, 0, 1}));
  // Switching option 0 off and option 1 on leaves no entry for 0.
  EXPECT_EQ(readGenerator("do1F_SL 0 do3F_SL 1")->options, (std::vector<int>{1}));
}

TEST_F(GeneratorTest, AMissingFileLeavesTheDefaultsWithOneLinePerReader) {
  // The steps are written out because readGenerator would create the file that has to be missing
  // here.
  auto g = std::make_unique<PhyConfigMakerGeneratorSL>();
  g->PhyConfigMakerGenerator::setDefaultFileNames();
  g->setDefaultFileNames();
  testing::internal::CaptureStdout();
  // A missing file is no stop for this generator: each reader reports it and returns, and the
  // defaults stay in force.
  g->PhyConfigMakerGenerator::read("missing.txt");
  g->read("missing.txt");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cannot open confGeneratorConfigName\tmissing.txt\n"
            "cannot open confGeneratorConfigName\tmissing.txt\n");
  EXPECT_EQ(g->dimMax, 1);
  EXPECT_EQ(g->baseConfigFileName, "config/SL/PhyExactSmooth.txt");
}

// ---- modifier sets ----

const std::string kFlagSet =
    "additionalSets n 1 s k t flgDat a 1 h h 1 "
    "v a l s 1 1 { name mesh mapLoc 0 gFlgVals { sz 1 locInMap 0 "
    "{ name grid loc 0 dataSetSize 3 dataSets n 1 dataSet 0 { indices sz 3 10 20 30 } } } } e ";

TEST_F(GeneratorTest, ModifierSetsActiveInactiveAndDoubled) {
  const std::string ref = "s k t ref a ";
  // Three sets of the same kind are read: an active one, an inactive one and another active one.
  auto g = readGenerator("additionalSets n 3 " + ref + "1 { base 2 } " + ref + "0 { } " + ref +
                         "1 { base 3 compTol 1e-9 }");
  ASSERT_EQ(g->additionalSets.size(), 3u);
  // An inactive set keeps its place in the list, so positions in setActive and additionalSets stay
  // in step.
  EXPECT_EQ(g->setActive, (std::vector<bool>{true, false, true}));
  // With two active sets of one kind the later one is recorded: position 2, not 0.
  EXPECT_EQ(g->activeSetByKind.at(cme_ref), 2);
  // The list holds pointers to the base type, so the cast is needed to reach the members of a
  // reference set.
  const auto* second = dynamic_cast<mapPhyConfigMakerModifierSet_refSln*>(g->additionalSets[1].get());
  ASSERT_NE(second, nullptr);
  // A body that is only "}" keeps every default.
  EXPECT_EQ(second->base, 10.0);
  // Together with base 10 this default exponent gives 100 as the largest value.
  EXPECT_EQ(second->powerMax1, 2.0);
  EXPECT_EQ(second->base2derived, 2);
  EXPECT_EQ(second->Att0, 1e-6);
  // The last reference set read sets the comparison tolerance.
  EXPECT_EQ(PhyRefSln::compTol(), 1e-9);
}

TEST_F(GeneratorTest, ReferenceSetExponentsAtTheirBounds) {
  struct Case {
    std::string body;
    std::vector<double> values; // dimension 1
  };
  // The values are base to the power, from the largest exponent down to the smallest with both
  // ends included. Base 4 from 2 to 1 in steps of 0.5 gives 4^2 = 16, 4^1.5 = 8 and 4^1 = 4.
  const Case cases[] = {
      {"}", {100.0, 10.0, 1.0}},
      {"powerMin1 -1 powerMax1 1 }", {10.0, 1.0}},
      {"powerMin1 1 powerMax1 2 powerStep1 0.5 base 4 }", {16.0, 8.0, 4.0}},
      {"base2derived fix value2Change 1 }", {100.0, 10.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    mapPhyConfigMakerModifierSet_refSln set;
    // The bodies carry the closing brace alone, so "}" stands for an empty set. The opening brace
    // is added here.
    std::istringstream in("{ " + c.body);
    set.read(in);
    std::vector<ProducedLevel> levels;
    // With 1 as both bounds a single level results, and its modifier and node are looked up under
    // dimension 1.
    set.generateValues(1, 1, levels);
    ASSERT_EQ(levels.size(), 1u);
    const PhyConfigMakerModifier& m = *levels[0].modifiers.at(1);
    EXPECT_EQ(m.kind, cme_ref);
    const std::vector<double>& values = m.valueLists.at(set.value2Change);
    ASSERT_EQ(values.size(), c.values.size());
    // The values come from powers in floating point, so they are compared with a small tolerance.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-12);
    // The one type applies to the whole value list, under the same coefficient selector as the
    // values.
    EXPECT_EQ(m.base2derivedLists.at(set.value2Change), std::vector<int>{set.base2derived});
    const PhyConfigMakerValueNode& node = *levels[0].nodes.at(1);
    // The node refers to its modifier by address, so the modifier has to outlive the node.
    EXPECT_EQ(node.level, &m);
    EXPECT_EQ(node.values.size(), values.size());
  }
}

TEST_F(GeneratorTest, ModifierSetInputsThatWouldLoopOrIndexOutOfRangeStop) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A step of 0 would never move the exponent, and a selector outside 0 to 2 has no coefficient.
  // The step under test is the one of dimension 2 although dimMax is 1 by default, so the check
  // does not depend on the dimensions in use.
  const Case cases[] = {
      {"additionalSets n 1 s k t ref a 1 { powerStep2 0 }",
       "powerStep2 of a reference-solution set must be above 0, not 0.000000\n"},
      {"additionalSets n 1 s k t ref a 1 { value2Change 3 }",
       "value2Change of a reference-solution set must be 0, 1 or 2, not 3\n"},
      {"additionalSets n 1 s k t ref a 1 { colour 3 }", "invalid flg\n"},
      {"additionalSets n 1 s k t ref a 1 { base2derived often }", "invlaid st\n"},
      {"additionalSets n 1 s k t flgDat a 1 h h 0 e", "a flag-data set needs at least one value set, not 0\n"},
      {"additionalSets n 1 s k t colour a 1",
       "invalid opt in istream& operator>>(istream& in, cme_Type& dat)\n"},
      {"additionalSets n 1 s k t flgDat a 1 h h 1 v a l s 1 1 { name m gFlgVals { sz 1 locInMap 2 "
       "{ loc 0 } } } e",
       "the data set at location 2 of value set 0 of additional set 0 has no name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The stop comes while reading, before any range is set or any tree is built.
    EXPECT_EQ(qbtest::stopMessageOf([&] { readGenerator(c.text); }), c.message);
  }
}

// ---- ranges, value tree and expansion ----

TEST_F(GeneratorTest, LeavesAreTheProductOfTheLevelSizes) {
  // Dimensions 1 and 2, options 0 and 3, orders and resolutions per dimension.
  auto g = generate(kNames + "subConfigNames n 1 sc 0 m 2 e o 1 v 0 nm A e o 1 v 3 nm B "
                             "dimMax 2 optionS n 1 v 3 pMin4Option n 1 o 3 m 1 2 "
                             "pMax1 3 pMax2 2 resMax1 8 resMax2 4 resStep2 4 singleElementPatch 0");
  // Options {3, 0}: option 3 orders from 2, option 0 from 1 (dimension 1) and 2 (dimension 2).
  const int d1 = (3 - 2 + 1 + 3 - 1 + 1) * 4 /* resolutions 1 2 4 8 */ * 1;
  // Dimension 1 has 3 - 2 + 1 = 2 orders for option 3 and 3 for option 0, times 4 resolutions,
  // which is 20. Dimension 2 has 1 + 1 orders times 2 resolutions, which is 4. Together that makes
  // 24 scripts.
  const int d2 = (2 - 2 + 1 + 2 - 2 + 1) * 2 /* resolutions 1 4 */ * 1;
  EXPECT_EQ(static_cast<int>(g->generated.size()), d1 + d2);
  // The index list holds one entry per level, in level order.
  for (const PhyConfigMakerExt& s : g->generated)
    EXPECT_EQ(indexNames(s), (std::vector<std::string>{"d", "op", "p", "h", "mc"}));
  // The first script takes the first value of each level. Option 3 was read from the file and so
  // stands before the appended 0.
  const PhyConfigMakerExt& first = g->generated.front();
  EXPECT_EQ(first.val.dimension, 1);
  EXPECT_EQ(first.val.subConfigMakers[0]->option, std::vector<int>{3});
  // The name is chosen by matching the option list, here {3}.
  EXPECT_EQ(first.val.subConfigMakers[0]->subConfigName, "B");
  EXPECT_EQ(first.val.multicell, 3);
  // Position 3 is the resolution level, whose value is 1 / 1.
  EXPECT_DOUBLE_EQ(first.indices[3].val, 1.0);
}

TEST_F(GeneratorTest, OptionRangesAndResolutionSequences) {
  // The upper order of -1 ends up as the range 1 to 1 checked below, and not as an empty one.
  auto g = readGenerator(kNames + "pMax1 -1 resMin1 3 resMax1 20");
  g->setOptionRanges();
  EXPECT_EQ(g->pMinPerOption[0][1], 1);
  EXPECT_EQ(g->pMaxPerOption[0][1], 1);
  g->buildValueTree();
  g->generateScripts();
  std::vector<int> resolutions;
  // Each resolution is generated twice, with multicell 3 and with 0. Keeping the 3 alone leaves
  // one entry per resolution.
  for (const PhyConfigMakerExt& s : g->generated) {
    EXPECT_EQ(s.val.subConfigMakers[0]->pOrder, 1);
    if (s.val.multicell == 3) resolutions.push_back(s.val.resolution);
  }
  // The resolution doubles from 3 by the default step, and the next value, 24, lies above the
  // limit of 20.
  EXPECT_EQ(resolutions, (std::vector<int>{3, 6, 12}));
  // The resolution level writes 1 / resolution as its value.
  EXPECT_DOUBLE_EQ(g->generated[0].indices[3].val, 1.0 / 3.0);
}

TEST_F(GeneratorTest, RangeInputsThatWouldNotEndStop) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Resolutions grow by multiplication: a start of 0 would stay 0 and a step of 1 would change
  // nothing, so in both cases the sequence would never pass its upper end.
  const Case cases[] = {
      {"dimMin 1 dimMax 0",
       "the dimensions dimMin 1 to dimMax 0 must lie within 1 to 3, dimMin not above dimMax\n"},
      {"resMin1 0", "resMin1 must be 1 or more, not 0\n"},
      {"resStep1 1", "resStep1 must be 2 or more, not 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Reading accepts these values. They are rejected when the ranges are set, before the tree is
    // built.
    auto g = readGenerator(kNames + c.text);
    EXPECT_EQ(qbtest::stopMessageOf([&] { g->setOptionRanges(); }), c.message);
  }
}

TEST_F(GeneratorTest, BranchesEndedEarlyAreRejectedByTheFinalisation) {
  // Both inputs below end their branches before the multicell level, so the scripts at their ends
  // have no multicell value and share this message.
  const std::string mcMessage =
      "this function assumes multi cell option is set, which may not be true. If not the actual "
      "mc option should be obtained from the actual PhyConfig.txt and be used here; the function "
      "should be updated!\n";
  // No multicell value, and an option whose order range is empty.
  for (const std::string& text :
       {kNames + "multiElementPatch 0 singleElementPatch 0", kNames + "pMax1 0"}) {
    SCOPED_TRACE(text);
    // With pMax1 0 the orders run from 1 to 0, an empty range, so no resolution or multicell level
    // is reached below it.
    auto g = readGenerator(text);
    g->setOptionRanges();
    g->buildValueTree();
    // Building the tree accepts the short branches; the stop comes from generateScripts, where
    // each script is finalised.
    EXPECT_EQ(qbtest::stopMessageOf([&] { g->generateScripts(); }), mcMessage);
  }
  // kNames is left out on purpose. The branch is complete this time, so the missing name is what
  // stops the generation.
  auto g = readGenerator("pMax1 1 resMax1 1");
  g->setOptionRanges();
  g->buildValueTree();
  EXPECT_EQ(qbtest::stopMessageOf([&] { g->generateScripts(); }),
            "sub-configuration 0 has no entry in subConfigNames of the generator file\n");
}

TEST_F(GeneratorTest, FlagDataLevelsFollowTheBuiltInOnes) {
  auto g = generate(kNames + "pMax1 1 resMax1 1 singleElementPatch 0 " + kFlagSet);
  // The built-in levels have one value each here, which leaves the three entries of the data set.
  ASSERT_EQ(g->generated.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const PhyConfigMakerExt& s = g->generated[static_cast<std::size_t>(k)];
    EXPECT_EQ(indexNames(s), (std::vector<std::string>{"d", "op", "p", "h", "mc", "mesh-grid"}));
    // The index comes from the list 10 20 30 in the set, not from the position in it.
    EXPECT_EQ(s.indices.back().index, 10 * (k + 1));
    EXPECT_DOUBLE_EQ(s.indices.back().val, 10.0 * (k + 1));
    const genFlgValSet& entry = s.val.genFlgVal.at(cme_flgDat);
    EXPECT_EQ(entry.mapLoc, 0);
    // The script itself stores the position k. Index 30 therefore goes with location 2.
    EXPECT_EQ(entry.gFlgVals.at(0).loc, k);
  }
}

TEST_F(GeneratorTest, ApplyPerKind) {
  PhyConfigMakerExt parent;
  parent.val.sln_phy = 1;
  // Order 3 is the limit for dimension 2. The two order cases below lie on either side of the
  // choice: at the limit the basis type is 2, one below it is 6.
  parent.val.pMax4MonomialBasis[2] = 3;
  // Two blocks make the level names carry their sub-configuration, as in sc0p and sc1p, where a
  // batch with one block has plain p.
  for (int i = 0; i < 2; ++i) {
    parent.val.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>(&parent.val));
    // Mode 1 differs from the default set-up and must survive a change of dimension. It is also
    // the mode in which reference levels can be applied.
    parent.val.subConfigMakers.back()->refSolution.exactSlnMode = 1;
  }
  parent.val.numConfig = 2;
  parent.val.dimension = 2;
  struct Case {
    int kind;
    int value;
    std::vector<std::string> names;
    std::function<void(const PhyConfigMaker&)> check;
  };
  const Case cases[] = {
      {cme_d, 3, {"d"}, [](const PhyConfigMaker& c) {
         // A new dimension has to reach the reference solution of each block too, without
         // disturbing its mode.
         EXPECT_EQ(c.dimension, 3);
         EXPECT_EQ(c.subConfigMakers[1]->refSolution.dim, 3);
         EXPECT_EQ(c.subConfigMakers[1]->refSolution.exactSlnMode, 1);
       }},
      {cme_mc, 0, {"mc"}, [](const PhyConfigMaker& c) {
         EXPECT_TRUE(c.multicellSet);
         EXPECT_EQ(c.multicell, 0);
       }},
      {cme_h, 16, {"h"}, [](const PhyConfigMaker& c) { EXPECT_EQ(c.resolution, 16); }},
      {cme_p, 3, {"sc0p", "sc1p"}, [](const PhyConfigMaker& c) {
         EXPECT_EQ(c.subConfigMakers[1]->pOrder, 3);
         EXPECT_EQ(c.subConfigMakers[1]->basisT, 2); // at the monomial limit of dimension 2
       }},
      {cme_p, 2, {"sc0p", "sc1p"}, [](const PhyConfigMaker& c) {
         EXPECT_EQ(c.subConfigMakers[0]->basisT, 6);
       }},
      {cme_pExt, 2, {"sc0pExt", "sc1pExt"}, [](const PhyConfigMaker& c) {
         EXPECT_EQ(c.subConfigMakers[0]->order_extrusion, 2);
       }},
      {cme_op, 4, {"sc0opt", "sc1opt"}, [](const PhyConfigMaker& c) {
         EXPECT_EQ(c.subConfigMakers[0]->option, std::vector<int>{4});
         EXPECT_TRUE(c.subConfigMakers[1]->optionSet);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PhyConfigMakerModifier level;
    level.kind = c.kind;
    // The level acts on both blocks and adds one index entry for each where the setting belongs to
    // a block. Dimension, resolution and multicell belong to the script and add one.
    level.subConfigIndices = {0, 1};
    // The child starts empty, so whatever it holds afterwards was taken over from the parent or
    // set by the level.
    PhyConfigMakerExt child;
    level.apply(parent, c.value, child);
    std::vector<std::string> names;
    for (const genIndexEntry& e : child.indices) {
      names.push_back(e.name);
      // For these kinds the index entry repeats the applied value itself.
      EXPECT_EQ(e.index, c.value);
    }
    EXPECT_EQ(names, c.names);
    c.check(child.val);
  }
  // Reference levels: the coefficient and value type chosen by the lists, the value by position.
  struct RefCase {
    int selector;
    int type;
    std::string name;
  };
  for (const RefCase& r : {RefCase{0, b2d_fix, "Attfxd"}, RefCase{1, b2d_flex, "Atflx"},
                           RefCase{0, b2d_factor, "Attfcr"}}) {
    SCOPED_TRACE(r.name);
    PhyConfigMakerModifier level;
    level.kind = cme_ref;
    // The key of the map selects the coefficient (0 Att, 1 At, 2 Axx) and the entry gives the way
    // its derived value is found.
    level.base2derivedLists[r.selector] = {r.type};
    level.valueLists[r.selector] = {100.0, 10.0};
    PhyConfigMakerExt child;
    // For a reference level the second argument is a position in the value list: 1 picks 10, not
    // 100.
    level.apply(parent, 1, child);
    ASSERT_EQ(child.indices.size(), 1u);
    // The name joins the coefficient and the type, so Att with a fixed value becomes Attfxd.
    EXPECT_EQ(child.indices[0].name, r.name);
    EXPECT_EQ(child.indices[0].val, 10.0);
    const PhyRefSln& ref = child.val.subConfigMakers[0]->refSolution;
    const b2dCoef& coef = r.selector == 0 ? ref.Att : ref.At;
    // The type decides which member receives the value: derived for a fixed one, factor for a
    // factor of the base, and f2merrF for a flexible one, where it scales the error target.
    EXPECT_EQ(r.type == b2d_fix ? coef.derived : (r.type == b2d_factor ? coef.factor : coef.f2merrF),
              10.0);
    EXPECT_EQ(coef.transfer, r.type);
    EXPECT_TRUE(ref.pdeNonElliptic);
    // The block must be marked as having a reference solution, since finalizeEstimates is given
    // blocks with this flag when it is to take over their time and wave speed.
    EXPECT_TRUE(child.val.subConfigMakers[0]->refSolutionSet);
  }
  // No value list is given. The stop comes before a value would be looked up.
  PhyConfigMakerModifier axx;
  axx.kind = cme_ref;
  axx.base2derivedLists[2] = {b2d_flex};
  PhyConfigMakerExt child;
  EXPECT_EQ(qbtest::stopMessageOf([&] { axx.apply(parent, 0, child); }),
            "cannot change Axx coefficient; generally should kept fixed\n");
  // The same level now gives a different message, so the mode is checked before the coefficient.
  parent.val.subConfigMakers[0]->refSolution.exactSlnMode = 0;
  EXPECT_EQ(qbtest::stopMessageOf([&] { axx.apply(parent, 0, child); }),
            "at this point there are no parameters to change for solid harmonic exact solution, so "
            "no need to change PhyConfigMaker for this option\n");
}

// ---- finalisation ----

TEST_F(GeneratorTest, SolidEstimateInputsByOption) {
  struct Case {
    int option;
    int n1, ns2, bI, bF, bError;
  };
  // In each row bF is one above bI, while the three a values stay 2. Only n1, ns2 and the b values
  // depend on the option.
  for (const Case& c : {Case{0, 1, 0, -3, -2, -1}, Case{1, 2, 1, -1, 0, 1}, Case{4, 1, 0, -2, -1, 2}}) {
    SCOPED_TRACE(c.option);
    // No file is read: the function takes what it needs from the option list of the script. Its
    // name is qualified to call the solid-mechanics version directly.
    PhyConfigMakerGeneratorSL g;
    PhyConfigMakerExt s;
    s.val.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>(&s.val));
    s.val.subConfigMakers[0]->option = {c.option};
    g.PhyConfigMakerGeneratorSL::FinalizePhyConfigMaker_afterGeneration_ConfigGeneratorLevel(s);
    const femStatisticsEstimates& e = s.val.statisticEstimates;
    EXPECT_EQ(e.n0, 0);
    EXPECT_EQ(e.n1, c.n1);
    EXPECT_EQ(e.ns2, c.ns2);
    EXPECT_EQ(e.aI, 2);
    EXPECT_EQ(e.bI, c.bI);
    EXPECT_EQ(e.aF, 2);
    EXPECT_EQ(e.bF, c.bF);
    EXPECT_EQ(e.aError, 2);
    EXPECT_EQ(e.bError, c.bError);
    // finalizeEstimates stops without this flag, so this step has to run before it.
    EXPECT_TRUE(e.specificValues4ClassSet);
  }
}

// The smallest script that finalizeEstimates accepts: one sub-configuration, a multicell value and
// the class values marked as set. Each stop case of the next test undoes one of these conditions.
PhyConfigMaker estimatedScript() {
  PhyConfigMaker m;
  m.dimension = 1;
  m.resolution = 4;
  m.multicell = 3;
  m.multicellSet = true;
  m.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>(&m));
  m.subConfigMakers[0]->pOrder = 1;
  m.numConfig = 1;
  m.statisticEstimates.specificValues4ClassSet = true;
  return m;
}

TEST_F(GeneratorTest, FinalizeEstimatesChecksAndRaisesTimeAndWaveSpeed) {
  {
    // A standing wave of problem 8 in one dimension: c = 1 and one period 1 / sqrt(1).
    PhyConfigMaker m = estimatedScript();
    // This lies below the period of 1, so it must be raised to it.
    m.time = 0.5;
    PhySubConfigMaker& block = *m.subConfigMakers[0];
    block.refSolutionSet = true;
    block.refSolution.probN = 8;
    block.refSolution.harmonic.probN = 8;
    // The problem number has to be set first, because the defaults of dimension 1 are derived from
    // it. They supply the wave speed and the final time used below.
    block.refSolution.setDefaultsForOption(1);
    finalizeEstimates(m);
    EXPECT_TRUE(m.wavespeedSet);
    EXPECT_NEAR(m.wavespeed, 1.0, 1e-14);
    EXPECT_NEAR(m.time, 1.0, 1e-14);
    EXPECT_EQ(m.statisticEstimates.resolution, 4);
    EXPECT_NEAR(m.statisticEstimates.numPatches, 16.0, 1e-12);
  }
  {
    // A longer time of the script stays.
    PhyConfigMaker m = estimatedScript();
    // The larger of the two times is kept: 0.5 against 1 became 1 above, while 3 against 1 stays
    // 3.
    m.time = 3.0;
    m.subConfigMakers[0]->refSolutionSet = true;
    m.subConfigMakers[0]->refSolution.harmonic.probN = 8;
    m.subConfigMakers[0]->refSolution.setDefaultsForOption(1);
    finalizeEstimates(m);
    EXPECT_EQ(m.time, 3.0);
  }
  struct Case {
    std::function<void(PhyConfigMaker&)> change;
    std::string start;
  };
  const Case cases[] = {
      {[](PhyConfigMaker& m) { m.multicellSet = false; }, "this function assumes multi cell"},
      {[](PhyConfigMaker& m) { m.numConfig = 2; },
       "function implementation is simplified by assuming that there is only 1 subConfigFile\n"},
      {[](PhyConfigMaker& m) { m.statisticEstimates.specificValues4ClassSet = false; },
       "specificValues4ClassSet should have been set to true"},
  };
  for (const Case& c : cases) {
    PhyConfigMaker m = estimatedScript();
    c.change(m);
    // Comparing the start is enough to tell the three stops apart without repeating the long
    // messages.
    EXPECT_EQ(qbtest::stopMessageOf([&] { finalizeEstimates(m); }).rfind(c.start, 0), 0u)
        << c.start;
  }
}

// The decision table of the derived coefficients, row by row.
struct DerivedRow {
  // derived is the equation that is solved and base the one whose solution is wanted. By the
  // messages below, h is hyperbolic, dh damped hyperbolic, p parabolic and e elliptic.
  pdeT derived;
  pdeT base;
  std::vector<int> flex; // flexible coefficients (0 Att, 1 At, 2 Axx)
  int solved;            // -1: a stop
  std::string message;
};

TEST_F(GeneratorTest, DerivedCoefficientDecisionTable) {
  // The rows go by derived system, then by base system, then by the flexible coefficients. An
  // empty list means that all three are fixed. In the rows that do not stop, solved names the
  // coefficient whose gap is checked below.
  const std::vector<DerivedRow> rows = {
      {pde_dh, pde_h, {}, -1, "we cannot approximate a hyperbolic system with damped hyperbolic!\n"},
      {pde_dh, pde_e, {}, -1, "we can solve a pde_e with pde_dh by approaching steady state, but "
                              "details are not implemented yet. Refer to file for more information."},
      {pde_dh, pde_dh, {}, 0, ""},
      {pde_dh, pde_p, {0}, 0, ""},
      {pde_dh, pde_dh, {1}, 1, ""},
      {pde_dh, pde_p, {1}, -1, "cannot have damping, At, flexible (instead of Att) when a dh system "
                               "is solving a parabolic equation\n"},
      {pde_dh, pde_dh, {2}, -1, "Axx cannot have flex value type\n"},
      {pde_dh, pde_p, {0, 1}, -1, "numFlex cannot be more than 1 at the moment (cannot play with "
                                  "both Att and At simultaneously\n"},
      {pde_h, pde_h, {0}, 0, ""},
      {pde_h, pde_h, {1}, -1, "for two hyperbolic systems the only value that can be flex is Att\n"},
      {pde_h, pde_h, {0, 2}, -1, "for two hyperbolic systems cannot have more than one flex\n"},
      {pde_h, pde_e, {}, -1, "we cannot reach a steady state system (elliptic solution) with an "
                             "undamped hyperbolic derived system\n"},
      {pde_h, pde_p, {}, -1, "This is a case where we want to solve a parabolic system using an "
                             "undamped hyperbolic solution; it uses method suggested by Temrik. "
                             "Refer to file for more info. Block not implemented yet.\n"},
      {pde_h, pde_dh, {}, -1, "trying to obtain the solutio for a damped hyperbolic system from "
                              "purely hyperbolic solution; It should be an extension of Temrik's "
                              "method. Block not implemented yet. Refer to file for more info.\n"},
      {pde_p, pde_h, {}, -1, "we cannot approximate a hyperbolic system with parabolic solution!\n"},
      {pde_p, pde_e, {}, -1, "we can solve a pde_e with pde_p by approaching steady state, but "
                             "details are not implemented yet. Refer to file for more information."},
      {pde_p, pde_dh, {}, 0, ""},
      {pde_p, pde_p, {1}, 1, ""},
      {pde_p, pde_dh, {1}, -1, "trying to solve a dh (base) using p (derived); source of error is "
                               "Att; at the same time At is also flexible; two many sources of "
                               "error do not know how to handle it\n"},
      {pde_p, pde_p, {0}, -1, "for a parabolic solution Att has no meaning and cannot be flex\n"},
      {pde_p, pde_dh, {2}, -1, "Axx cannot have flex value type\n"},
      {pde_p, pde_p, {1, 2}, -1, "numFlex cannot be more than 1 at the moment (cannot play with "
                                 "both At and Axx simultaneously\n"},
      {pde_e, pde_e, {2}, 2, ""},
      {pde_e, pde_e, {}, 2, ""},
      {pde_e, pde_e, {0}, -1, "the only flex option between to elliptic systems is Axx\n"},
      {pde_e, pde_e, {0, 1}, -1, "numFlex cannot be more than 1 at the moment (cannot play with "
                                 "both At and Axx simultaneously\n"},
      {pde_e, pde_dh, {}, -1, "we cannot approximate a time dependent solution using an elliptic "
                              "soler!\n"},
  };
  // R = 4, p = 2, a = 1, b = 1: E = (1/4)^3.
  const double E = std::pow(0.25, 3);
  // Each row builds its own script and block, so no coefficient carries over from the row before.
  for (const DerivedRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.derived) + " from " + std::to_string(row.base) + ": " +
                 std::to_string(row.flex.size()) + " flexible");
    PhyConfigMaker owner;
    owner.resolution = 4;
    PhySubConfigMaker block(&owner);
    block.pOrder = 2;
    PhyRefSln& ref = block.refSolution;
    ref.setDimension(1);
    ref.pdeDerived = row.derived;
    ref.pdeBase = row.base;
    ref.probN = 3; // not a derived non-elliptic set-up
    ref.waveSpeed = 1.0; // kept by the wave-speed update
    // The positions match the numbers used in flex and solved.
    b2dCoef* coefs[3] = {&ref.Att, &ref.At, &ref.Axx};
    // Distinct bases 0.5, 1.5, 2.5 and derived values 2, 3, 4 make a mix-up of two coefficients
    // visible in the result.
    for (int k = 0; k < 3; ++k) {
      coefs[k]->transfer = b2d_fix;
      coefs[k]->base = 0.5 + k;
      coefs[k]->derived = 2.0 + k;
      coefs[k]->f2merrF = 3.0;
      coefs[k]->setDerived2Base4SmallError = false;
    }
    // The remaining coefficients stay fixed, so the length of flex is the number of flexible ones.
    for (int k : row.flex) coefs[k]->transfer = b2d_flex;
    if (row.solved < 0) {
      const auto event = qbtest::fatalStopOf([&] { ref.setDerivedCoefficients(block); });
      ASSERT_TRUE(event.has_value());
      // Where several conditions fail at once, the message also fixes which one is tested first.
      EXPECT_EQ(event->message, row.message);
      EXPECT_EQ(event->form, FatalForm::Raised);
      EXPECT_NE(event->status, 0);
      continue;
    }
    ref.setDerivedCoefficients(block);
    // With E = 1/64, a flexible At of base 1.5 becomes 1.5 + 3/64 = 1.546875, and the gap is
    // 0.046875.
    EXPECT_DOUBLE_EQ(ref.errorScale, E);
    const b2dCoef& solved = *coefs[row.solved];
    // Base override: Att's own base for base dh, 0 for base p (solve of Att from dh or p).
    double b = solved.base;
    if (row.solved == 0 && (row.derived == pde_dh || row.derived == pde_p))
      b = row.base == pde_p ? 0.0 : ref.Att.base;
    if (solved.transfer == b2d_flex) {
      // Without the small-error flag the value is the base plus the scaled target.
      EXPECT_DOUBLE_EQ(solved.derived, b + 3.0 * E);
      EXPECT_DOUBLE_EQ(ref.coefGap, 3.0 * E);
    } else {
      // A fixed coefficient keeps its value and the gap is value minus base, not below 0. Att from
      // dh to dh gives 2 - 0.5 = 1.5. A parabolic equation has no Att, so its value counts as 0,
      // and against a dh base of 0.5 the gap is 0.
      const double value = row.derived == pde_p && row.solved == 0 ? 0.0 : solved.derived;
      EXPECT_DOUBLE_EQ(ref.coefGap, std::max(0.0, value - b));
    }
  }
}

TEST_F(GeneratorTest, DerivedNonEllipticSolutionFromItsCoefficients) {
  PhyConfigMaker owner;
  owner.resolution = 2;
  PhySubConfigMaker block(&owner);
  block.pOrder = 1;
  PhyRefSln& ref = block.refSolution;
  ref.setDimension(1);
  ref.exactSlnMode = 1;
  // The arguments 1e-6, 2.0 and 8.0 reappear in the checks below, where the first and the last are
  // divided by the 2.0.
  ref.setNonElliptic(1.0, {1.0, 1.0, 1.0}, true, b2d_flex, 0, 1e-6, 2.0, 8.0, true);
  // The two systems are set after setNonElliptic and before the solve, which chooses its branch by
  // them.
  ref.pdeDerived = pde_dh;
  ref.pdeBase = pde_dh;
  ref.setDerivedCoefficients(block);
  // E = (1/2)^2; with the small-error flag Att takes the scaled target as its value.
  EXPECT_DOUBLE_EQ(ref.Att.derived, 0.25);
  EXPECT_TRUE(ref.pdeNonElliptic);
  // The stored parameters are quotients: epsilon squared is 0.25 / 2 = 0.125 and betaAbs is 8 / 2
  // = 4. The wave speed is then sqrt(4) / sqrt(0.125), about 5.657.
  EXPECT_DOUBLE_EQ(ref.pde_nonE.epsilon, std::sqrt(0.25 / 2.0));
  EXPECT_DOUBLE_EQ(ref.pde_nonE.epsilon0, std::sqrt(1e-6 / 2.0));
  EXPECT_DOUBLE_EQ(ref.pde_nonE.betaAbs, 4.0);
  EXPECT_EQ(ref.pde_nonE.slnIndex, 0);
  // The damped wave travels at sqrt(beta) / epsilon.
  EXPECT_NEAR(ref.getWaveSpeed(), 2.0 / std::sqrt(0.125), 1e-12);
  EXPECT_EQ(ref.getFinalTime(), 1.0);

  struct Case {
    std::function<void(PhyRefSln&, PhySubConfigMaker&)> change;
    std::string message;
  };
  const Case cases[] = {
      {[](PhyRefSln& r, PhySubConfigMaker&) { r.At.base = 0.0; }, "At.base cannot be zero/negative\n"},
      {[](PhyRefSln& r, PhySubConfigMaker&) { r.Axx.base = -1.0; },
       "pdeNonElliptic.betaAbs cannot be zero\n"},
      {[](PhyRefSln&, PhySubConfigMaker& b) { b.adaptiveTolerance = true; },
       "for adaptive runs discretization error should be based on adaptive tolerance (not updated "
       "the function for this case yet\n"},
  };
  for (const Case& c : cases) {
    // Each case gets its own block with a copy of the solution solved above, so one change does
    // not carry over into the next case.
    PhySubConfigMaker other(&owner);
    other.pOrder = 1;
    other.refSolution = ref;
    // The base system and the problem number are set again on the copy, so each case enters the
    // solve from the same starting point.
    other.refSolution.pdeBase = pde_dh;
    other.refSolution.probN = 0;
    // The change comes last, so that nothing set above can overwrite it.
    c.change(other.refSolution, other);
    EXPECT_EQ(qbtest::stopMessageOf([&] { other.refSolution.setDerivedCoefficients(other); }),
              c.message);
  }
}

// ---- order, numbers and repeats ----

TEST_F(GeneratorTest, EachSortOptionOnASmallBatch) {
  const std::string base = kNames + "pMax1 2 resMax1 4 ";
  auto g0 = generate(base);
  // One option, 2 orders, 3 resolutions and 2 multicell values.
  ASSERT_EQ(g0->generated.size(), 12u);
  // The solid default order (by index values) keeps generation order.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(g0->sortedIndices[i], static_cast<int>(i));
  struct Case {
    int option;
    std::function<double(const femStatisticsEstimates&)> key;
  };
  const Case cases[] = {
      {1, [](const femStatisticsEstimates& e) { return e.veryRoughCostSorter; }},
      {2, [](const femStatisticsEstimates& e) { return e.approxPSimulation.total; }},
      {3, [](const femStatisticsEstimates& e) { return e.costPSimulation; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    auto g = generate(base + "sortOption " + std::to_string(c.option));
    ASSERT_EQ(g->sorted.size(), 12u);
    // Comparing neighbours is enough to show that the whole list is in order.
    for (std::size_t i = 1; i < g->sorted.size(); ++i) {
      const double a = c.key(g->sorted[i - 1].val.statisticEstimates);
      const double b = c.key(g->sorted[i].val.statisticEstimates);
      // Equal keys are allowed, hence not a strict comparison. Ties are examined separately below.
      EXPECT_LE(a, b);
      // Equal keys keep generation order.
      if (a == b) {
        // sortedIndices holds generation positions, so a rising pair shows that the sort is
        // stable.
        EXPECT_LT(g->sortedIndices[i - 1], g->sortedIndices[i]);
      }
    }
    // Numbers are handed out after sorting and start at 0 here, so they follow the sorted order
    // and not the generation order.
    for (std::size_t i = 0; i < 12; ++i)
      EXPECT_EQ(g->sorted[i].val.scriptNumber, static_cast<int>(i));
  }
  // A doubled option gives pairs of equal keys: each pair keeps its generation order.
  for (int option : {1, 2, 3}) {
    SCOPED_TRACE(option);
    // The options are {0, 0}, so generation positions j and j + 12 hold the same script and have
    // the same key.
    auto g = generate(base + "optionS n 1 v 0 sortOption " + std::to_string(option));
    ASSERT_EQ(g->sorted.size(), 24u);
    for (std::size_t i = 0; i < 24; i += 2) {
      // Equal scripts end up side by side with the earlier one first.
      EXPECT_EQ(g->sortedIndices[i] + 12, g->sortedIndices[i + 1]);
      // The second of a pair names the number of the first, which is i because numbering starts at
      // 0.
      EXPECT_EQ(g->sorted[i + 1].val.scriptNumberFirstEqual, static_cast<int>(i));
    }
  }
  // The two stops differ: 5 is no sort option at all, while 4 is one that lacks the data it needs.
  EXPECT_EQ(qbtest::stopMessageOf([&] { generate(base + "sortOption 5"); }), "invalid option\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { generate(base + "sortOption 4"); }),
            "sortOption 4 orders by bins and needs the binSortingFlag block of the generator "
            "file\n");
}

TEST_F(GeneratorTest, BinOrderWithAStartAndStep) {
  // Levels d, op, p, h, mc go to key positions 3, 2, 0, 1, 4 (key: p, h, op, d, mc); the
  // resolution level gets explicit bounds from binStart 1 in steps of 1.
  auto g = generate(kNames + "pMax1 2 resMax1 4 sortOption 4 "
                             "binSortingFlag l l 5 3 2 0 1 4 c 3 s 1 st 1 seps l 0");
  ASSERT_EQ(g->sorted.size(), 12u);
  // The expected key is rebuilt from each script: the bound of the resolution, then the ranks of
  // order, resolution and multicell. Option and dimension have a single value here and are left
  // out.
  std::vector<std::array<int, 4>> keys;
  for (const PhyConfigMakerExt& s : g->sorted) {
    // There is one map per level, from the value to its rank among the values of that level.
    ASSERT_EQ(s.val.index2posMap.size(), 5u);
    const int p = s.val.subConfigMakers[0]->pOrder - 1;             // orders 1, 2
    // Adding 0.5 before the cut to an integer rounds the logarithm, so a result just below 2 still
    // counts as 2.
    const int h = static_cast<int>(std::log2(s.val.resolution) + 0.5); // 1, 2, 4 -> 0, 1, 2
    // Ranks follow the size of the value, so multicell 0 sorts before 3 although 3 is generated
    // first.
    const int mc = s.val.multicell == 3 ? 1 : 0;
    EXPECT_EQ(s.val.index2posMap[3].at(s.val.resolution), h);
    // Rank 0 and 1 lie within the first bound (1), rank 2 within the second (2).
    keys.push_back({{h <= 1 ? 0 : 1, p, h, mc}});
  }
  // The bound outranks the order: resolution 4 with order 1 comes after resolution 1 with order 2.
  // Within a bound the order outranks the resolution, so order 1 at resolution 2 comes before
  // order 2 at resolution 1.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), (std::array<int, 4>{{0, 0, 0, 0}}));
  // The last script has order 2, resolution 4 and multicell 3.
  EXPECT_EQ(keys.back(), (std::array<int, 4>{{1, 1, 2, 1}}));
}

TEST_F(GeneratorTest, NumbersAndFirstEqualFromADoubledOption) {
  auto g = generate(kNames + "starting_PhyConfigMaker_scriptNumber 100 pMax1 1 resMax1 2 "
                             "singleElementPatch 0 optionS n 1 v 0");
  // Options {0, 0}: the second option's scripts repeat the first's.
  ASSERT_EQ(g->sorted.size(), 4u);
  // firstEqual holds positions in the sorted list, whatever number the batch starts at.
  EXPECT_EQ(g->firstEqual, (std::vector<int>{0, 1, 0, 1}));
  // The scripts store numbers instead, so the start of 100 is added to each position: the third
  // script has number 102 and names 100.
  const int expected[] = {100, 101, 100, 101};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g->sorted[i].val.scriptNumber, 100 + static_cast<int>(i));
    EXPECT_EQ(g->sorted[i].val.scriptNumberFirstEqual, expected[i]);
  }
}

TEST_F(GeneratorTest, EquivalenceIgnoresNumbersAndHonoursItsTolerances) {
  auto g = generate(kNames + "pMax1 1 resMax1 1 singleElementPatch 0");
  // Nothing may change this script, since each case is a copy of it with a single change.
  const PhyConfigMaker& a = g->sorted[0].val;
  struct Case {
    const char* name;
    std::function<void(PhyConfigMaker&)> change;
    bool equivalent;
  };
  // The first case changes several members at once, all of which are to be ignored. The paired
  // cases lie on either side of a tolerance, and the added 1.0 makes a time of zero differ as
  // well.
  const Case cases[] = {
      {"version, numbers, file names, estimates", [](PhyConfigMaker& b) {
         b.version = 9;
         b.scriptNumber = 77;
         b.sln_phy = 0;
         b.scriptFileName = "x";
         b.indices4Run.push_back({"x", 1, 1.0});
         b.statisticEstimates.costPSimulation = 5.0;
       }, true},
      {"time within 1e-6", [](PhyConfigMaker& b) { b.time += 1e-7 * std::fabs(b.time); }, true},
      {"time beyond 1e-6", [](PhyConfigMaker& b) { b.time = b.time * 1.1 + 1.0; }, false},
      {"wave speed within 1e-4", [](PhyConfigMaker& b) { b.wavespeed *= 1.0 + 1e-5; }, true},
      {"wave speed beyond 1e-4", [](PhyConfigMaker& b) { b.wavespeed += 1.0; }, false},
      {"resolution", [](PhyConfigMaker& b) { b.resolution = 2; }, false},
      {"order", [](PhyConfigMaker& b) { b.subConfigMakers[0]->pOrder = 4; }, false},
      {"tolerance within 1e-6", [](PhyConfigMaker& b) { b.subConfigMakers[0]->tolBase += 1e-9; }, true},
      {"sub-configuration name", [](PhyConfigMaker& b) { b.subConfigMakers[0]->subConfigName = "Q"; },
       false},
      {"flag data", [](PhyConfigMaker& b) { b.genFlgVal[cme_hp].mapLoc = 2; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps the changes from adding up.
    PhyConfigMaker b = a;
    c.change(b);
    EXPECT_EQ(isEquivalent(a, b), c.equivalent);
    // The comparison has to give the same answer with its arguments exchanged.
    EXPECT_EQ(isEquivalent(b, a), c.equivalent);
  }
}

TEST_F(GeneratorTest, ReferenceCoefficientsCompareWithinTheSetTolerance) {
  PhyConfigMaker a = estimatedScript();
  a.subConfigMakers[0]->refSolutionSet = true;
  a.subConfigMakers[0]->refSolution.Att.derived = 1.0;
  PhyConfigMaker b = a;
  // The difference of 1e-10 lies above the tolerance in force at the start and below the 1e-8 set
  // afterwards, so the same pair gives both answers.
  b.subConfigMakers[0]->refSolution.Att.derived = 1.0 + 1e-10;
  EXPECT_FALSE(isEquivalent(a, b));
  // The tolerance belongs to the class and not to one solution, so it acts on both scripts at
  // once. The reset in TearDown follows it.
  PhyRefSln::setCompTol(1e-8);
  EXPECT_TRUE(isEquivalent(a, b));
}

TEST_F(GeneratorTest, TheFirstEqualScanAllocatesNothing) {
  auto g = generate(kNames + "pMax1 3 resMax1 8 optionS n 1 v 0 " + kFlagSet);
  // 2 equal options x 3 orders x 4 resolutions x 2 multicell values x 3 flag-data entries.
  ASSERT_EQ(g->sorted.size(), 144u);
  // This first call lets the result list reach its full size before the counting starts.
  g->numberScripts();
  const std::vector<int> first = g->firstEqual;
  // Allocations are counted from here on, so the copy of the list has to be made before.
  qbtest::AllocationWatch watch;
  g->numberScripts();
  EXPECT_EQ(watch.count(), 0u);
  // A second numbering of the same batch must not change the result.
  EXPECT_EQ(g->firstEqual, first);
  // The default order keeps generation order, so the second option fills positions 72 to 143, and
  // the last one repeats 143 - 72 = 71.
  EXPECT_EQ(first[143], 71);
}

}  // namespace
