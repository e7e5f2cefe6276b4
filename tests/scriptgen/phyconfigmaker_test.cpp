/*
 * Pins down the text format of configuration scripts and what a run derives from a script that was
 * read. The first tests write a PhyConfigMaker, read the text back and compare; others feed
 * hand-written text to the readers, from whole scripts down to data-set rows and sub-configuration
 * blocks. Wrong input is expected to end in a fatal stop, which the tests catch and compare by
 * message. The later tests fill the objects directly and ask them for run tags, polynomial orders,
 * values, flags, mesh names and scales. The mesh tests also create files below the working
 * directory.
 */
#include "scriptgen/phyconfigmaker.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {

using qb::cme_Type;
using qb::genFlgDataSet;
using qb::genFlgValSet;
using qb::PhyConfigMaker;
using qb::PhySubConfigMaker;

// The number is set before reading because a script without scriptNumberFirstEqual takes it as
// that value. Blocks refer to their owner, so the maker returned here has to be the one they point
// at, even if the return moves it.
PhyConfigMaker readScript(const std::string& text, int scriptNumber = 7) {
  PhyConfigMaker maker;
  maker.scriptNumber = scriptNumber;
  maker.version = 2;
  std::istringstream in(text);
  maker.read(in);
  return maker;
}

// Malformed text ends in a fatal stop inside the extraction, so callers that pass such text wrap
// this call in fatalStopOf.
genFlgDataSet readDataSet(const std::string& text) {
  genFlgDataSet set;
  std::istringstream in(text);
  in >> set;
  return set;
}

// A data set whose rows use the given body; dataSetSize 4.
std::string dataSetWithRow(const std::string& row) {
  // The size 4 matters to rows that leave their length open: index steps without an end run to
  // four entries, and a flag set of size -1 reads four flags.
  return "{ name ds loc 1 dataSetSize 4 dataSets numDataSets 1 dataSet 0 { " + row + " } }";
}

// A script with every key the writer knows, in every form it writes.
PhyConfigMaker fullScript() {
  // The values differ from the defaults wherever a lost key would otherwise go unnoticed, and the
  // containers include empty parts. Both the round-trip test and the fuzzing seed depend on this
  // script, so a change here changes the seed text too.
  PhyConfigMaker m;
  m.scriptNumber = 345;
  m.version = 12;
  m.scriptNumberFirstEqual = 301;
  m.configFileName = "config/SL/physics_A.txt";
  m.b_actualConfigFileName = true;
  m.dimension = 2;
  m.sln_phy = 0;
  // Position 1 keeps the default -1 while 2 and 3 are set, so the writer has to put out all three
  // for the positions to survive.
  m.pMax4MonomialBasis[1] = -1;
  m.pMax4MonomialBasis[2] = 3;
  m.pMax4MonomialBasis[3] = 4;
  m.frontSet = true;
  m.front = true;
  m.resolution = 16;
  m.time = 0.1;
  // At the usual six digits of a stream, 2/3 would be written as 0.666667 and the exact comparison
  // after reading would fail. The writer needs enough digits to restore the same double.
  m.wavespeed = 2.0 / 3.0;
  m.wavespeedSet = true;
  m.multicell = 1;
  m.multicellSet = true;

  genFlgDataSet ds;
  ds.name = "lengths";
  ds.loc = 2;
  ds.dataSetSize = 2;
  ds.numDataSets = 2;
  // Each outer vector holds numDataSets rows. The second row is empty here, while fixedVals has
  // its empty row first, and one flag set in the middle is empty as well, so zero counts must be
  // written and read in their places.
  ds.indices = {{1, 2}, {}};
  ds.vals = {{0.1, 1.0 / 3.0}, {}};
  ds.flags = {{{1, 2}, {}, {5}}, {}};
  ds.fixedVals = {{}, {{2.5, -1.0 / 7.0}}};
  genFlgValSet set;
  set.name = "setA";
  set.mapLoc = 3;
  set.gFlgVals[0] = ds;
  // The keys 0 and 4 leave a gap, which catches a reader that numbers the entries by their
  // position instead of reading the key.
  set.gFlgVals[4] = ds;
  m.genFlgVal[qb::cme_flgDat] = set;
  set.name = "setB";
  set.mapLoc = -1;
  m.genFlgVal[qb::cme_h] = set;

  // The block points at the local maker. Whichever object the caller ends up with must have its
  // blocks pointing at itself, a rule that the copy and move test checks.
  auto first = std::make_unique<PhySubConfigMaker>(&m);
  first->subConfigName = "config/SL/sub_0.txt";
  first->star_interior = 2;
  first->starInteriorSet = true;
  first->star_boundary = 0;
  first->starBoundarySet = true;
  first->basisT = 3;
  first->option = {4, -2, 9};
  first->optionSet = true;
  // Zero is a real order; the unset value is -1. A writer that tested for a positive order would
  // lose it.
  first->pOrder = 0;
  first->order_extrusion = 5;
  first->tolBase = 1.0 / 3.0;
  first->refSolutionSet = true;
  first->refSolution.exactSlnMode = 0;
  first->refSolution.probN = 2;
  first->refSolution.AxxRef = 0.75;
  first->refSolution.harmonic.E = 210.5;
  first->refSolution.harmonic.f1 = 0.25;
  m.subConfigMakers.push_back(std::move(first));
  // This block keeps its defaults, so that a block with nothing but its start and end words is
  // part of the round trip.
  m.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>(&m));
  m.numConfig = 2;
  m.indices4Run = {{"d", 1, 2.0}, {"h", 3, 1.0 / 3.0}};
  return m;
}

// Doubles are compared exactly, because writing and reading must not lose a bit.
void expectSameDataSet(const genFlgDataSet& a, const genFlgDataSet& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.loc, b.loc);
  EXPECT_EQ(a.dataSetSize, b.dataSetSize);
  EXPECT_EQ(a.numDataSets, b.numDataSets);
  EXPECT_EQ(a.indices, b.indices);
  EXPECT_EQ(a.vals, b.vals);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.fixedVals, b.fixedVals);
}

TEST(ConfigScript, EveryWrittenFieldReadsBack) {
  const PhyConfigMaker m = fullScript();
  std::ostringstream out;
  m.write(out);
  // The number passed in is 345, so the 301 expected next can only come from the text, not from
  // the fallback to the script number.
  const PhyConfigMaker r = readScript(out.str(), 345);
  EXPECT_EQ(r.scriptNumberFirstEqual, 301);
  EXPECT_EQ(r.configFileName, m.configFileName);
  EXPECT_TRUE(r.b_actualConfigFileName);
  EXPECT_EQ(r.dimension, 2);
  EXPECT_EQ(r.sln_phy, 0);
  EXPECT_EQ(r.pMax4MonomialBasis[0], -1);
  EXPECT_EQ(r.pMax4MonomialBasis[1], -1);
  EXPECT_EQ(r.pMax4MonomialBasis[2], 3);
  EXPECT_EQ(r.pMax4MonomialBasis[3], 4);
  EXPECT_TRUE(r.frontSet);
  EXPECT_TRUE(r.front);
  EXPECT_EQ(r.resolution, 16);
  EXPECT_EQ(r.time, 0.1);
  EXPECT_EQ(r.wavespeed, 2.0 / 3.0);
  EXPECT_TRUE(r.wavespeedSet);
  EXPECT_EQ(r.multicell, 1);
  EXPECT_TRUE(r.multicellSet);
  // The size is asserted first because the lookups with at() below would throw for a type that did
  // not come back.
  ASSERT_EQ(r.genFlgVal.size(), 2u);
  for (const auto& [type, set] : m.genFlgVal) {
    SCOPED_TRACE(qb::cme_TypeName(type));
    const genFlgValSet& back = r.genFlgVal.at(type);
    EXPECT_EQ(back.name, set.name);
    EXPECT_EQ(back.mapLoc, set.mapLoc);
    ASSERT_EQ(back.gFlgVals.size(), set.gFlgVals.size());
    for (const auto& [key, data] : set.gFlgVals) expectSameDataSet(back.gFlgVals.at(key), data);
  }
  ASSERT_EQ(r.numConfig, 2);
  ASSERT_EQ(r.subConfigMakers.size(), 2u);
  const PhySubConfigMaker& a = *r.subConfigMakers[0];
  EXPECT_EQ(a.parent, &r);
  EXPECT_EQ(a.subConfigName, "config/SL/sub_0.txt");
  EXPECT_TRUE(a.isSubConfigFileNameSet());
  EXPECT_EQ(a.star_interior, 2);
  EXPECT_TRUE(a.starInteriorSet);
  EXPECT_EQ(a.star_boundary, 0);
  EXPECT_TRUE(a.starBoundarySet);
  EXPECT_EQ(a.basisT, 3);
  EXPECT_EQ(a.option, (std::vector<int>{4, -2, 9}));
  EXPECT_TRUE(a.optionSet);
  EXPECT_EQ(a.pOrder, 0);
  EXPECT_EQ(a.order_extrusion, 5);
  EXPECT_EQ(a.tolBase, 1.0 / 3.0);
  EXPECT_TRUE(a.refSolutionSet);
  EXPECT_EQ(a.refSolution.exactSlnMode, 0);
  EXPECT_EQ(a.refSolution.probN, 2);
  EXPECT_EQ(a.refSolution.AxxRef, 0.75);
  // The full script never sets dim. Reading takes it from the dimension of the owning script, so
  // that key has to stand before the blocks in the text.
  EXPECT_EQ(a.refSolution.dim, 2);
  EXPECT_EQ(a.refSolution.harmonic.E, 210.5);
  EXPECT_EQ(a.refSolution.harmonic.f1, 0.25);
  // The second block was written with nothing but its defaults.
  const PhySubConfigMaker& b = *r.subConfigMakers[1];
  EXPECT_EQ(b.parent, &r);
  EXPECT_FALSE(b.isSubConfigFileNameSet());
  EXPECT_FALSE(b.starInteriorSet || b.starBoundarySet || b.optionSet || b.refSolutionSet);
  EXPECT_EQ(b.basisT, 6);
  EXPECT_EQ(b.pOrder, -1);
  EXPECT_EQ(b.order_extrusion, -1);
  EXPECT_EQ(b.tolBase, 0.0);
  ASSERT_EQ(r.indices4Run.size(), 2u);
  EXPECT_EQ(r.indices4Run[1].name, "h");
  EXPECT_EQ(r.indices4Run[1].index, 3);
  EXPECT_EQ(r.indices4Run[1].val, 1.0 / 3.0);
  // Written again, the script is the same text.
  std::ostringstream again;
  // The second pass also covers fields that have no assertion of their own, as long as they reach
  // the text.
  r.write(again);
  EXPECT_EQ(again.str(), out.str());
}

TEST(ConfigScript, DefaultsAreNotWrittenAndComeBack) {
  PhyConfigMaker m;
  m.configFileName = "a.txt";
  m.b_actualConfigFileName = true;
  m.scriptNumberFirstEqual = 4;
  m.numConfig = 1;
  m.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>(&m));
  // The reader gives 6 to a block without basisT, so the writer can leave this value out.
  m.subConfigMakers[0]->basisT = 6;
  std::ostringstream out;
  m.write(out);
  // Even with nothing to list, indices4Run is written with its count 0. The line before the count
  // starts with # and is skipped as a comment on reading.
  EXPECT_EQ(out.str(),
            "scriptNumberFirstEqual\n4\nconfig\na.txt\nsubConfig\n1\n\nstart_subconfig\n"
            "\nend_subconfig\n\nindices4Run\n#num_indices4Run\n0\n");
  const PhyConfigMaker r = readScript(out.str(), 4);
  EXPECT_EQ(r.sln_phy, 3);
  EXPECT_EQ(r.dimension, -1);
  EXPECT_EQ(r.resolution, -1);
  EXPECT_EQ(r.time, -1.0);
  EXPECT_FALSE(r.frontSet || r.wavespeedSet || r.multicellSet);
  EXPECT_EQ(r.multicell, 0);
  EXPECT_EQ(r.numConfig, 1);
  EXPECT_TRUE(r.indices4Run.empty());
}

TEST(ConfigScript, OnlyTheConfigKeyKeepsEveryDefault) {
  // The config key is the one that a script cannot do without. All other fields keep their
  // defaults, and scriptNumberFirstEqual becomes the script number 9.
  const PhyConfigMaker r = readScript("config a.txt", 9);
  EXPECT_EQ(r.configFileName, "a.txt");
  EXPECT_EQ(r.scriptNumberFirstEqual, 9);
  EXPECT_EQ(r.dimension, -1);
  EXPECT_EQ(r.wavespeed, -1.0);
  EXPECT_EQ(r.numConfig, 0);
  EXPECT_TRUE(r.genFlgVal.empty());
}

TEST(ConfigScript, CommentsMayStandBetweenKeysAndValues) {
  // Three comment forms appear: # up to the end of the line, %{ to %}, and # closed on the same
  // line by \#. In the last one the 2 after the closing mark is still read as the dimension.
  const PhyConfigMaker r =
      readScript("# heading\nconfig %{ a block\n comment %} b.txt dimension # two \\# 2\n", 1);
  EXPECT_EQ(r.configFileName, "b.txt");
  EXPECT_EQ(r.dimension, 2);
}

TEST(ConfigScript, UnknownKeysAreDroppedOneByOneWithANote) {
  struct Case {
    const char* text;
    const char* note;
  };
  // The reader cannot tell how many values belong to an unknown key, so it drops a single word and
  // goes on. In the second case the 3 is then taken for a key itself and gets its own note.
  const Case cases[] = {
      {"foo config a.txt", "configuration script: skipping unknown key foo\n"},
      {"foo 3 config a.txt",
       "configuration script: skipping unknown key foo\nconfiguration script: skipping unknown "
       "key 3\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const PhyConfigMaker r = readScript(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.note);
    EXPECT_EQ(r.configFileName, "a.txt");
  }
}

TEST(ConfigScript, FrontWords) {
  struct Case {
    const char* word;
    bool front;
  };
  const Case cases[] = {{"yes", true}, {"1", true}, {"no", false}, {"0", false}, {"maybe", false}};
  for (const Case& c : cases) {
    PhyConfigMaker m;
    // Starting from false shows that yes and 1 switch the flag on. It cannot tell "maybe" from
    // "no", so the word is tried again below from true.
    m.front = false;
    std::istringstream in(std::string("front ") + c.word + " config a.txt");
    m.read(in);
    EXPECT_TRUE(m.frontSet) << c.word;
    EXPECT_EQ(m.front, c.front) << c.word;
  }
  // "maybe" leaves a value set before as it was.
  PhyConfigMaker m;
  m.front = true;
  std::istringstream in("front maybe config a.txt");
  m.read(in);
  EXPECT_TRUE(m.front);
}

TEST(ConfigScript, MonomialOrdersFillPositionsOneToThree) {
  const PhyConfigMaker r = readScript("pMax4MonomialBasis 2 3 4 config a.txt");
  EXPECT_EQ(r.pMax4MonomialBasis[0], -1);
  // The key takes three numbers for positions 1 to 3. Position 0 is not part of the text and stays
  // at -1.
  EXPECT_EQ(r.pMax4MonomialBasis[1], 2);
  EXPECT_EQ(r.pMax4MonomialBasis[2], 3);
  EXPECT_EQ(r.pMax4MonomialBasis[3], 4);
  PhyConfigMaker m;
  m.configFileName = "a.txt";
  m.b_actualConfigFileName = true;
  // One position other than -1 is enough for the key to be written, and the two unset ones before
  // it go out as -1 to keep the places.
  m.pMax4MonomialBasis[3] = 0;
  std::ostringstream out;
  m.write(out);
  EXPECT_NE(out.str().find("pMax4MonomialBasis\n-1\n-1\n0\n"), std::string::npos) << out.str();
}

TEST(ConfigScript, RepeatedKeysOverwriteAndSubConfigAppends) {
  // For plain keys the last value wins, while each subConfig key adds its blocks to those already
  // read: 1 + 2 gives numConfig 3. The orders 1, 2 and 3 show that the blocks stay in reading
  // order.
  const PhyConfigMaker r = readScript(
      "config a.txt dimension 1 dimension 3 config b.txt "
      "subConfig 1 start_subconfig pOrder 1 end_subconfig "
      "subConfig 2 start_subconfig pOrder 2 end_subconfig start_subconfig pOrder 3 end_subconfig");
  EXPECT_EQ(r.configFileName, "b.txt");
  EXPECT_EQ(r.dimension, 3);
  ASSERT_EQ(r.numConfig, 3);
  ASSERT_EQ(r.subConfigMakers.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.subConfigMakers[static_cast<std::size_t>(i)]->pOrder, i + 1);
    EXPECT_EQ(r.subConfigMakers[static_cast<std::size_t>(i)]->parent, &r);
  }
  std::ostringstream out;
  r.write(out);
  const PhyConfigMaker again = readScript(out.str());
  EXPECT_EQ(again.numConfig, 3);
  EXPECT_EQ(again.subConfigMakers[2]->pOrder, 3);
}

TEST(ConfigScript, IndexCountAfterItsCommentLine) {
  // The names in each row are fixed words before their values. An index may be negative; only the
  // count has to be 0 or more.
  const PhyConfigMaker r = readScript(
      "config a.txt\nindices4Run\n#num_indices4Run\n2\nname\td\tindex\t1\tval\t0.5\n"
      "name\th\tindex\t-2\tval\t3\n");
  ASSERT_EQ(r.indices4Run.size(), 2u);
  EXPECT_EQ(r.indices4Run[0].name, "d");
  EXPECT_EQ(r.indices4Run[0].val, 0.5);
  EXPECT_EQ(r.indices4Run[1].index, -2);
}

TEST(ConfigScript, FileNamesAsFormatted) {
  PhyConfigMaker m;
  m.version = 12;
  m.scriptNumber = 345;
  m.setScriptFileNames();
  // The version is padded with zeros to four digits and the number to eight: 12 becomes 0012 and
  // 345 becomes 00000345.
  EXPECT_EQ(m.scriptFileName, "config/Script_0012_00000345.txt");
  EXPECT_EQ(m.derivedScriptFileName, "config/Script_Derived_0012_00000345.txt");
  // A version with more than four digits is written in full, so the padding is a minimum width and
  // not a limit.
  m.version = 12345;
  m.scriptNumber = 0;
  m.setScriptFileNames();
  EXPECT_EQ(m.scriptFileName, "config/Script_12345_00000000.txt");
  EXPECT_EQ(m.derivedScriptFileName, "config/Script_Derived_12345_00000000.txt");
}

TEST(ConfigScript, CopiesOwnTheirBlocksAndPointThemAtThemselves) {
  const PhyConfigMaker original = fullScript();
  PhyConfigMaker copy(original);
  ASSERT_EQ(copy.subConfigMakers.size(), 2u);
  // Each maker owns its blocks through unique pointers, so a copy needs new blocks. Sharing them,
  // or leaving parent at the old maker, would make changes to one script show up in the other.
  EXPECT_NE(copy.subConfigMakers[0].get(), original.subConfigMakers[0].get());
  EXPECT_EQ(copy.subConfigMakers[0]->parent, &copy);
  EXPECT_EQ(original.subConfigMakers[0]->parent, &original);
  copy.subConfigMakers[0]->pOrder = 9;
  EXPECT_EQ(original.subConfigMakers[0]->pOrder, 0);
  EXPECT_EQ(copy.subConfigMakers[0]->refSolution.harmonic.E, 210.5);

  PhyConfigMaker assigned;
  assigned = original;
  EXPECT_EQ(assigned.subConfigMakers[1]->parent, &assigned);
  EXPECT_EQ(assigned.configFileName, original.configFileName);
  EXPECT_EQ(assigned.pMax4MonomialBasis[3], 4);

  // Moving hands over the blocks themselves, but the owner has a new address, so parent has to be
  // set again. The order 9 set on the copy arrives with the blocks.
  PhyConfigMaker moved(std::move(copy));
  EXPECT_EQ(moved.subConfigMakers[0]->parent, &moved);
  EXPECT_EQ(moved.subConfigMakers[0]->pOrder, 9);
}

TEST(ConfigScript, SortingDataTravelsWithCopiesButNotWithTheFile) {
  PhyConfigMaker original = fullScript();
  std::ostringstream before;
  original.write(before);
  // Neither index2posMap nor binning belongs to the text format. Filling them must leave the
  // written script unchanged, yet a copy of the maker in memory has to carry them.
  original.index2posMap = {{{3, 0}, {7, 1}}, {{1, 0}}};
  original.binning.maxBin = 2;
  original.binning.order = {1, 0};
  std::ostringstream after;
  original.write(after);
  EXPECT_EQ(after.str(), before.str());

  const PhyConfigMaker copy(original);
  EXPECT_EQ(copy.index2posMap, original.index2posMap);
  EXPECT_EQ(copy.binning.order, original.binning.order);
  EXPECT_EQ(copy.binning.maxBin, 2);
  EXPECT_TRUE(readScript(after.str(), 4).index2posMap.empty());
}

// ---- data sets ----

TEST(DataSet, RowForms) {
  struct Case {
    const char* row;
    std::vector<int> indices;
    std::vector<double> vals;
  };
  // The closing brace inside a row ends a step list or a value rule; the row's own brace comes
  // from dataSetWithRow. Steps stop at en, so 2, 5, 8 leaves out 11 when the end is 9. A power
  // rule gives base^(a i + b) for index i, with e in place of base -1: 2^(2*3 - 1) = 32. A linear
  // rule gives a i + b: 0.5*4 + 1 = 3. Without a usable rule or list the values are the indices.
  const Case cases[] = {
      {"indices step st 2 step 3 }", {2, 5, 8, 11}, {2, 5, 8, 11}},
      {"indices step st 2 step 3 en 9 }", {2, 5, 8}, {2, 5, 8}},
      {"indices step }", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"vals power base -1 a 1 b 0 } indices step st 2 step 3 }",
       {2, 5, 8, 11},
       {std::exp(2.0), std::exp(5.0), std::exp(8.0), std::exp(11.0)}},
      {"vals power base 2 a 2 b -1 } indices sz 2 1 3", {1, 3}, {2.0, 32.0}},
      {"vals linear a 0.5 b 1 } indices sz 3 0 2 4", {0, 2, 4}, {1.0, 2.0, 3.0}},
      {"vals sz 2 0.25 7 indices sz 2 4 5", {4, 5}, {0.25, 7}},
      {"vals sz 1 0.25", {}, {0.25}},
      {"vals other indices sz 1 6", {6}, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The row with the word "other" may cause a note on the error stream. It is captured and
    // discarded here, since SkippedWordsAreNoted checks such notes.
    testing::internal::CaptureStderr();
    const genFlgDataSet set = readDataSet(dataSetWithRow(c.row));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(set.numDataSets, 1);
    EXPECT_EQ(set.indices[0], c.indices);
    ASSERT_EQ(set.vals[0].size(), c.vals.size());
    // The tolerance is relative: exp(11), about 59874, may be off by about 6e-8.
    for (std::size_t i = 0; i < c.vals.size(); ++i)
      EXPECT_NEAR(set.vals[0][i], c.vals[i], 1e-12 * std::fabs(c.vals[i]));
  }
}

TEST(DataSet, FlagAndFixedValueSets) {
  // Sets are placed by the number after flagSet, not by their order, and the list grows past the
  // announced size 2 to make room for set 3. Size -1 means dataSetSize, so set 0 takes four flags,
  // while size 0 gives an empty set.
  const genFlgDataSet set = readDataSet(dataSetWithRow(
      "flags sz 2 flagSet 0 sz -1 1 2 3 4 flagSet 3 sz 1 7 flagSet 1 sz 0 flagSet 2 sz 1 9 "
      "fixedVals sz 1 fixedValset 0 sz 2 0.5 -1.5"));
  ASSERT_EQ(set.flags[0].size(), 4u);
  EXPECT_EQ(set.flags[0][0], (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(set.flags[0][1].empty());
  EXPECT_EQ(set.flags[0][2], (std::vector<int>{9}));
  EXPECT_EQ(set.flags[0][3], (std::vector<int>{7}));
  ASSERT_EQ(set.fixedVals[0].size(), 1u);
  EXPECT_EQ(set.fixedVals[0][0], (std::vector<double>{0.5, -1.5}));
}

TEST(DataSet, WrittenSetReadsBackWithExplicitRows) {
  // The rule 3^i over the default indices 1 to 4 gives 3, 9, 27 and 81, and the written set must
  // bring back those numbers.
  genFlgDataSet set = readDataSet(dataSetWithRow("vals power base 3 a 1 b 0 } indices step }"));
  std::ostringstream out;
  out << set;
  const genFlgDataSet back = readDataSet(out.str());
  expectSameDataSet(back, set);
  EXPECT_EQ(back.vals[0], (std::vector<double>{3, 9, 27, 81}));
}

TEST(DataSet, NegativeKeyIsReadAndDropped) {
  genFlgValSet set;
  // The size 2 counts the entry with key -1. Its data set still has to be read in full, or the
  // stream would not stand at the next locInMap; afterwards it is thrown away and one entry
  // remains.
  std::istringstream in("{ name s mapLoc 2 gFlgVals { sz 2 locInMap -1 " +
                        dataSetWithRow("indices sz 1 5") + " locInMap 3 " +
                        dataSetWithRow("indices sz 1 6") + " } }");
  in >> set;
  EXPECT_EQ(set.name, "s");
  EXPECT_EQ(set.mapLoc, 2);
  ASSERT_EQ(set.gFlgVals.size(), 1u);
  EXPECT_EQ(set.gFlgVals.at(3).indices[0], std::vector<int>{6});
}

// Words that the nested readers skip are each named once on the error stream.
TEST(DataSet, SkippedWordsAreNoted) {
  testing::internal::CaptureStderr();
  genFlgValSet set;
  // The word "stride" is unknown inside the steps, so it and its 2 are dropped separately and the
  // step stays 1. Each note names the reader that met the word, which tells the nesting levels
  // apart.
  std::istringstream in("{ colour name s gFlgVals { sz 1 locInMap 0 " +
                        dataSetWithRow("shade 2 indices step st 1 stride 2 }") + " } }");
  in >> set;
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(notes,
            "genFlgVal set: skipping unknown key colour\n"
            "data-set row: skipping unknown key shade\n"
            "data-set row: skipping unknown key 2\n"
            "index steps of a data-set row: skipping unknown key stride\n"
            "index steps of a data-set row: skipping unknown key 2\n");
  EXPECT_EQ(set.name, "s");
  EXPECT_EQ(set.gFlgVals.at(0).indices[0], (std::vector<int>{1, 2, 3, 4}));
}

TEST(ModifierKind, NamesBothWays) {
  // The order has to follow the enumeration, because the position in this array is compared with
  // its value. Nine names take the positions 0 to 8, so 9 is the first value without a name.
  const char* names[] = {"d", "mc", "h", "p", "cme_pExt", "op", "ref", "hp", "flgDat"};
  for (int i = 0; i < qb::cme_SIZE; ++i) {
    EXPECT_EQ(qb::cme_TypeName(static_cast<cme_Type>(i)), names[i]);
    cme_Type t = qb::cme_d;
    std::istringstream in(names[i]);
    in >> t;
    EXPECT_EQ(static_cast<int>(t), i);
  }
  EXPECT_EQ(qbtest::stopMessageOf([] { qb::cme_TypeName(static_cast<cme_Type>(9)); }),
            "invalid type\n");
  EXPECT_EQ(qbtest::stopMessageOf([] {
              cme_Type t;
              // Matching is sensitive to case: "d" is a kind, "D" is not.
              std::istringstream in("D");
              in >> t;
            }),
            "invalid opt in istream& operator>>(istream& in, cme_Type& dat)\n");
}

// ---- sub-configuration blocks ----

TEST(SubConfigBlock, BasisTypeBelowOneIsTheDefault) {
  PhyConfigMaker owner;
  PhySubConfigMaker block(&owner);
  // The reader replaces a basis type of 0 with 6. That is the default, so writing the block again
  // produces no basisT line.
  std::istringstream in("start_subconfig basisT 0 end_subconfig");
  block.read(in);
  EXPECT_EQ(block.basisT, 6);
  std::ostringstream out;
  block.write(out);
  EXPECT_EQ(out.str(), "\nstart_subconfig\n\nend_subconfig\n");
}

TEST(SubConfigBlock, WrittenForm) {
  // This block has no owner, which writing does not need here. Keys and values stand on lines of
  // their own behind a tab; the option list has its count first and then its numbers, with a tab
  // after each of them, the last included.
  PhySubConfigMaker block;
  block.subConfigName = "s.txt";
  block.option = {1, 2};
  block.optionSet = true;
  block.tolBase = 0.5;
  std::ostringstream out;
  block.write(out);
  EXPECT_EQ(out.str(), "\nstart_subconfig\n\tsubConfigName\n\ts.txt\n\toption\n\t2\n\t1\t2\t\n"
                       "\ttolBase\n\t0.5\n\nend_subconfig\n");
}

// ---- failures ----

TEST(ConfigScriptFailures, EachStopsWithItsMessage) {
  // The dimension stands before the blocks because a reference solution needs it while its block
  // is being read. One case below puts it after the block and stops with "(dim <= 0)".
  const std::string sub = "config a.txt dimension 2 subConfig 1 ";
  struct Case {
    std::string text;
    std::string message;
  };
  // Input that ends where a word is due reports the message about reading a double, even for the
  // file name after config. The message names the low-level reader and not the kind of value, and
  // code that matches it should expect that.
  const Case cases[] = {
      {"config a.txt dimension two", "invalid file format for reading integer\n"},
      {"config a.txt time soon", "invalid file format for reading double\n"},
      {"config", "invalid file format for reading double\n"},
      {"config a.txt front", "invalid file format for reading boolean\n"},
      {"config a.txt genFlgVal size 1", "string should be sz\n"},
      {"config a.txt genFlgVal sz 1 kind d", "string should be type\n"},
      {"config a.txt genFlgVal sz 1 type D", "invalid opt in istream& operator>>(istream& in, cme_Type& dat)\n"},
      {"dimension 2", "the actual config file name not specified\n"},
      {"", "the actual config file name not specified\n"},
      {sub + "begin_subconfig end_subconfig", "sub_config does not start with start_subconfig\n"},
      {sub + "start_subconfig colour 3 end_subconfig", "invalid flag\n"},
      {sub + "start_subconfig pOrder 1", "subconfig maker does not end with end_subconfig\n"},
      {"config a.txt subConfig 1 start_subconfig refSolution start_refSln end_refSln end_subconfig "
       "dimension 2",
       "(dim <= 0)\n"},
      {sub + "start_subconfig refSolution start_refSln probN 1 end_refSln end_subconfig",
       "the reference-solution defaults of an option (PhyRefSln::setDefaultsForOption) are not "
       "available\n"},
      {"config a.txt subConfig -1", "the count after subConfig is negative (-1)\n"},
      {"config a.txt indices4Run -2", "the count after indices4Run is negative (-2)\n"},
      {sub + "start_subconfig option -1 end_subconfig", "the count after option is negative (-1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The stop is caught as an event, so one run of the test can go through the whole table.
    const auto event = qbtest::fatalStopOf([&] { readScript(c.text); });
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->message, c.message);
    EXPECT_EQ(event->form, qb::FatalForm::Raised);
    EXPECT_NE(event->status, 0);
  }
}

TEST(ConfigScriptFailures, DataSetsStopWithTheirMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A step has to be at least 1 for the indices to advance. Negative counts stop the reader here,
  // unlike the size -1 of a single flag set, which stands for dataSetSize.
  const Case cases[] = {
      {"{ name ds colour 1 }", "invalid flag\n"},
      {dataSetWithRow("vals linear c 1 }"), "invalid flag\n"},
      {dataSetWithRow("vals sz 2 0.5 x"), "invalid file format for reading double\n"},
      {dataSetWithRow("indices sz 2 1 x"), "invalid file format for reading integer\n"},
      {dataSetWithRow("indices step step 0 }"), "the step of the indices must be 1 or more, not 0\n"},
      {dataSetWithRow("indices step st 5 en 4 }"),
       "the indices end en 4 lies before their start st 5\n"},
      {"{ dataSets numDataSets -1 }", "the count after dataSets is negative (-1)\n"},
      {dataSetWithRow("flags sz -3"), "the count after flags is negative (-3)\n"},
      {dataSetWithRow("fixedVals sz -1"), "the count after fixedVals is negative (-1)\n"},
      {"{ name ds", "invalid file format for reading double\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto event = qbtest::fatalStopOf([&] { readDataSet(c.text); });
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->message, c.message);
    EXPECT_EQ(event->form, qb::FatalForm::Raised);
  }
}

TEST(ConfigScriptFailures, WriterNeedsTheConfigName) {
  // A new maker has no config file name. The check comes before the first output, so a refused
  // write leaves the stream empty.
  const PhyConfigMaker m;
  std::ostringstream out;
  EXPECT_EQ(qbtest::stopMessageOf([&] { m.write(out); }), "(b_actualConfigFileName == false)\n");
  EXPECT_EQ(out.str(), "");
}

TEST(ConfigScriptFailures, NonEllipticReferenceSolutionNeedsDerivedCoefficients) {
  PhyConfigMaker owner;
  // The dimension lets the reading get past the check for a positive one and reach the
  // coefficients.
  owner.dimension = 1;
  PhySubConfigMaker block(&owner);
  block.refSolutionSet = true;
  block.refSolution.exactSlnMode = 0;
  // Writing such a solution works; the stop comes on reading back, where the flag asks for the
  // derived coefficients.
  block.refSolution.pdeNonElliptic = true;
  std::ostringstream out;
  block.write(out);
  PhySubConfigMaker back(&owner);
  std::istringstream in(out.str());
  EXPECT_EQ(qbtest::stopMessageOf([&] { back.read(in); }),
            "the derived coefficients of a reference solution "
            "(PhyRefSln::setDerivedCoefficients) are not available\n");
}

// ---- run-name tags ----

PhySubConfigMaker& addBlock(PhyConfigMaker& maker) {
  // The maker owns the new block. The returned reference stays good when later blocks are added,
  // because the vector moves only the pointers and not the blocks.
  maker.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>(&maker));
  return *maker.subConfigMakers.back();
}

TEST(ConfigScriptTags, BlockTagsNameWhatTheBlockSets) {
  struct Case {
    const char* what;
    std::function<void(PhySubConfigMaker&)> set;
    bool hasExtrusion;
    std::string expected;
  };
  // The parts come in a fixed order: order, extrusion order, options, tolerance where it is
  // adaptive, then the star options. Options, tolerance and stars appear according to their flags,
  // so a boundary option of 0 still gives _strB0, whereas the orders count as set when they are
  // not -1.
  const std::vector<Case> cases = {
      {"nothing set", [](PhySubConfigMaker&) {}, true, ""},
      {"order", [](PhySubConfigMaker& b) { b.pOrder = 0; }, false, "_p0"},
      {"extrusion order without extrusion",
       [](PhySubConfigMaker& b) { b.order_extrusion = 2; }, false, ""},
      {"extrusion order with extrusion",
       [](PhySubConfigMaker& b) { b.order_extrusion = 2; }, true, "_pE2"},
      {"options run together",
       [](PhySubConfigMaker& b) {
         b.option = {1, 0, 12};
         b.optionSet = true;
       },
       false, "_opt1012"},
      // 10 log10(100) = 20; 10 log10(0.5) = -3.0103 keeps its integer part -3.
      {"tolerance of 100",
       [](PhySubConfigMaker& b) {
         b.adaptiveTolerance = true;
         b.tolBase = 100.0;
       },
       false, "_tol20"},
      {"tolerance of one half",
       [](PhySubConfigMaker& b) {
         b.adaptiveTolerance = true;
         b.tolBase = 0.5;
       },
       false, "_tol-3"},
      {"star options",
       [](PhySubConfigMaker& b) {
         b.star_interior = 1;
         b.starInteriorSet = true;
         b.star_boundary = 2;
         b.starBoundarySet = true;
       },
       false, "_strI1_strB2"},
      {"everything in order",
       [](PhySubConfigMaker& b) {
         b.pOrder = 3;
         b.order_extrusion = 1;
         b.option = {4};
         b.optionSet = true;
         b.star_boundary = 0;
         b.starBoundarySet = true;
       },
       true, "_p3_pE1_opt4_strB0"},
  };
  for (const Case& c : cases) {
    PhySubConfigMaker block;
    // The old tag must be replaced and not extended, so rebuilding a tag gives the same text each
    // time.
    block.nameTag = "stale";
    c.set(block);
    EXPECT_EQ(c.expected, block.buildNameTag(c.hasExtrusion)) << c.what;
    EXPECT_EQ(c.expected, block.nameTag) << c.what;
  }
}

TEST(ConfigScriptTags, AnAdaptiveToleranceWithoutALogarithmStops) {
  // tolBase keeps its default 0.0, which has no logarithm for the tag.
  PhySubConfigMaker block;
  block.adaptiveTolerance = true;
  EXPECT_EQ("an adaptive tolerance needs a positive tolBase for the run tag\n",
            qbtest::stopMessageOf([&] { block.buildNameTag(false); }));
}

TEST(ConfigScriptTags, ScriptTagAndRunName) {
  PhyConfigMaker maker;
  maker.version = 12;
  maker.scriptNumber = 345;
  maker.dimension = 2;
  maker.resolution = 16;
  maker.multicell = 1;
  maker.multicellSet = true;
  addBlock(maker).pOrder = 2;
  // The second block sets nothing, so its own tag is empty and only the SC1 with its position
  // remains in the full tag.
  addBlock(maker);
  maker.buildNameTag(false);
  EXPECT_EQ("_ver_12_D2_h16_MC1", maker.nameTag);
  EXPECT_EQ("_ver_12_D2_h16_MC1SC0_p2SC1", maker.fullNameTag);

  std::string run = "run";
  // The number tag is the default and uses the version and script number padded as in the script
  // file names. With useNumberTag off, the full tag is appended instead, so buildNameTag has to
  // run first.
  maker.appendRunTag(run);
  EXPECT_EQ("run_0012_00000345", run);
  maker.useNumberTag = false;
  run = "run";
  maker.appendRunTag(run);
  EXPECT_EQ("run_ver_12_D2_h16_MC1SC0_p2SC1", run);

  // Without a version only the blocks tag.
  maker.version = -1;
  maker.nameTag = "stale";
  maker.buildNameTag(false);
  EXPECT_EQ("", maker.nameTag);
  EXPECT_EQ("SC0_p2SC1", maker.fullNameTag);
}

// The order of a block with and without an hp value of its script.
TEST(ConfigScriptBlock, PolynomialOrderFollowsTheHpValue) {
  struct Case {
    const char* name;
    bool hasHpEntry;
    std::vector<double> hpRow; // row 0 of the data set with key 1; empty: no such data set
    int loc;
    int pOrder;
    int withHpAlways;
    int withoutHpAlways;
  };
  // The value 3.95 rounds to 4 and replaces the block's order 2 only when the argument is true,
  // whereas 0 replaces it in both calls. Without an hp entry an order of 100 becomes -1 and other
  // orders stay. With an entry that has no usable value, even 100 stays as it is.
  const std::vector<Case> cases{
      {"positive hp value", true, {3.95}, 0, 2, 4, 2},
      {"negative hp value", true, {-2.0}, 0, 2, 2, 2},
      {"zero hp value", true, {1.0, 0.0}, 1, 2, 0, 0},
      {"no hp entry, order 100", false, {}, 0, 100, -1, -1},
      {"no hp entry", false, {}, 0, 3, 3, 3},
      {"hp entry without key 1", true, {}, 0, 100, 100, 100},
      {"location outside the row", true, {3.0}, 2, 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyConfigMaker script;
    // An hp entry without key 1 is not the same as no entry at all: the block's order 100 survives
    // the first and turns into -1 in the second.
    if (c.hasHpEntry) {
      genFlgValSet set;
      if (!c.hpRow.empty()) {
        genFlgDataSet data;
        // loc picks the column of the row. In {1.0, 0.0} with loc 1 the value is 0.0, and loc 2 in
        // a row of one finds nothing.
        data.loc = c.loc;
        data.numDataSets = 1;
        data.vals = {c.hpRow};
        set.gFlgVals[1] = data;
      }
      script.genFlgVal[qb::cme_hp] = set;
    }
    PhySubConfigMaker block(&script);
    block.pOrder = c.pOrder;
    block.order_extrusion = 5;
    EXPECT_EQ(block.getPolyOrder(true), c.withHpAlways);
    EXPECT_EQ(block.getPolyOrder(false), c.withoutHpAlways);
    // The extrusion order comes back as set, whatever hp value the script has.
    EXPECT_EQ(block.getExtrusionOrder(), 5);
  }
  // A block without a script has no hp value.
  PhySubConfigMaker alone;
  alone.pOrder = 100;
  EXPECT_EQ(alone.getPolyOrder(true), -1);
}

// ---- values a run takes from its script ----

// A data set of one row: vals, indices and flag sets of that row.
genFlgDataSet oneRow(int loc, std::vector<double> vals, std::vector<int> indices,
                     std::vector<std::vector<int>> flags,
                     std::vector<std::vector<double>> fixedVals = {}) {
  // The row is wrapped into outer vectors of length 1 to agree with numDataSets. dataSetSize and
  // name are left alone, as the lookups tested here do not depend on them.
  genFlgDataSet data;
  data.loc = loc;
  data.numDataSets = 1;
  data.vals = {std::move(vals)};
  data.indices = {std::move(indices)};
  data.flags = {std::move(flags)};
  data.fixedVals = {std::move(fixedVals)};
  return data;
}

TEST(ScriptValueLookup, ValuesAndFlagsByKeyPositionAndRow) {
  genFlgValSet set;
  set.mapLoc = 4;
  set.gFlgVals[4] = oneRow(1, {0.5, 1.5, 2.5}, {}, {{7, 8}, {9}});
  // A second row is added while numDataSets stays 1, and the lookup still finds it. The search is
  // bounded by the lengths of the vectors, so row 1 exists and row 2 does not.
  set.gFlgVals[4].vals.push_back({10.0, 11.0});
  set.gFlgVals[4].flags.push_back({{20, 21, 22}});
  set.gFlgVals[2] = oneRow(0, {-3.0}, {}, {});
  struct Case {
    const char* name;
    int key, set, pos, row;
    bool valFound;
    double val;
    bool flagFound;
    int flag;
  };
  // Values and flags are found or not found independently: position 1 of flag set 1 is past its
  // end, yet the value 1.5 at that position is found. A failed lookup returns 0 together with
  // found = false, so the flag is needed to tell it from a stored 0.
  const Case cases[] = {
      // key -1: mapLoc 4; pos -1: loc 1; row -1: row 0.
      {"all defaults", -1, 0, -1, -1, true, 1.5, true, 8},
      {"explicit key and row", 4, 0, 0, 1, true, 10.0, true, 20},
      {"second flag set", 4, 1, 0, 0, true, 0.5, true, 9},
      {"other key, its own loc", 2, 0, -1, -1, true, -3.0, false, 0},
      {"missing key", 3, 0, 0, 0, false, 0.0, false, 0},
      {"position past the row", 4, 0, 3, 0, false, 0.0, false, 0},
      {"flag position past its set", 4, 1, 1, 0, true, 1.5, false, 0},
      {"missing flag set", 4, 2, 0, 0, true, 0.5, false, 0},
      {"row past the rows", 4, 0, 0, 2, false, 0.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag starts as the opposite of what is expected, so a lookup that forgets to set it
    // fails the test.
    bool found = !c.valFound;
    EXPECT_EQ(set.getVal(found, c.key, c.pos, c.row), c.val);
    EXPECT_EQ(found, c.valFound);
    found = !c.flagFound;
    EXPECT_EQ(set.getFlag(found, c.key, c.set, c.pos, c.row), c.flag);
    EXPECT_EQ(found, c.flagFound);
  }
}

TEST(ScriptValueLookup, HpOrderIsTheRoundedMagnitude) {
  struct Case {
    const char* name;
    bool hasEntry;
    std::vector<double> row;
    int order;
  };
  // The sign is dropped and the rest is rounded, not cut off: 3.95 gives 4 and -1.95 gives 2.
  // Since an order from a value cannot be negative, -1 is free to mean that there is none.
  const Case cases[] = {
      {"3.95", true, {3.95}, 4},
      {"-2.0", true, {-2.0}, 2},
      {"-1.95", true, {-1.95}, 2},
      {"0", true, {0.0}, 0},
      {"100", true, {100.0}, 100},
      {"key 1 without a value", true, {}, -1},
      {"no hp entry", false, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyConfigMaker script;
    if (c.hasEntry) script.genFlgVal[qb::cme_hp].gFlgVals[1] = oneRow(0, c.row, {}, {});
    EXPECT_EQ(script.getHpPolyOrder(), c.order);
  }
}

// Supplies mesh files, a small script and a scale map that is new for each test. The fixture does
// not remove the files it creates below inputMesh, so a test that expects a mesh to be absent has
// to ask for a name that no other test here creates.
class ScriptMeshName : public ::testing::Test {
protected:
  static void touch(const std::string& name) {
    // The folder has to exist first, because opening the output file does not create it. The file
    // is closed at the end of its statement and so is visible to the code under test.
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name) << "0 0 0 0\n";
  }
  static PhyConfigMaker script(int dimension, int resolution) {
    PhyConfigMaker m;
    // The version must be set for a mesh name to be changed; with -1 the configured name is kept.
    m.version = 3;
    m.dimension = dimension;
    m.resolution = resolution;
    return m;
  }
  PhyConfigMaker::ScaleSpecs scales;
};

TEST_F(ScriptMeshName, GeneratedCMeshByDimensionAndResolution) {
  touch("inputMesh/C/C2_16.meshn");
  touch("inputMesh/C/C2_16_N.txt");
  touch("inputMesh/C/C1_4_N.txt");
  touch("inputMesh/C/CMat2_3_8.meshn");
  touch("inputMesh/C/CMat2_3_4_N.txt");
  struct Case {
    int dimension, resolution;
    const char* configured;
    const char* result;
  };
  // The new name is the kind followed by dimension and resolution, as in C2_16 or CMat2_3_8. It
  // replaces even a configured mesh from outside the C folder, and _N.txt is taken when there is
  // no .meshn file.
  const Case cases[] = {
      // .meshn is tried first.
      {2, 16, "inputMesh/plate.meshn", "inputMesh/C/C2_16.meshn"},
      {1, 4, "inputMesh/plate.meshn", "inputMesh/C/C1_4_N.txt"},
      // A material mesh keeps its kind; the rest of the configured name does not matter.
      {3, 8, "inputMesh/C/CMat2_anything.txt", "inputMesh/C/CMat2_3_8.meshn"},
      {3, 4, "inputMesh/C/CMat2_", "inputMesh/C/CMat2_3_4_N.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    std::string mesh = c.configured;
    script(c.dimension, c.resolution).setInputMeshName(mesh, scales);
    EXPECT_EQ(mesh, c.result);
  }
  EXPECT_TRUE(scales.empty());
}

TEST_F(ScriptMeshName, MissingCMeshStops) {
  touch("inputMesh/C/C2_16.meshn");
  // Only the other kind exists.
  std::string mesh = "inputMesh/C/CMat2_x.meshn";
  const auto event = qbtest::fatalStopOf([&] { script(2, 16).setInputMeshName(mesh, scales); });
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->message, "cannot open C input file name in any of the formats _N.txt or .meshn");
  EXPECT_EQ(event->form, qb::FatalForm::Raised);
  // The name is assigned only after a file was found, so the stop leaves the configured one in
  // place.
  EXPECT_EQ(mesh, "inputMesh/C/CMat2_x.meshn");
}

TEST_F(ScriptMeshName, NoVersionOrAnHpEntryKeepsTheMesh) {
  PhyConfigMaker noVersion = script(2, 16);
  noVersion.version = -1;
  PhyConfigMaker withHp = script(2, 16);
  // The hp entry takes precedence over the flgDat entry set next, whose tag 1 and index 5 would
  // otherwise extend the name.
  withHp.genFlgVal[qb::cme_hp].gFlgVals[1] = oneRow(0, {2.0}, {}, {});
  // A mesh variant that would rename it, were there no hp entry.
  withHp.genFlgVal[qb::cme_flgDat].gFlgVals[0] = oneRow(0, {1.0}, {5}, {{6, 1, 0, 0}});
  for (const PhyConfigMaker* m : {&noVersion, &withHp}) {
    std::string mesh = "inputMesh/plate.meshn";
    m->setInputMeshName(mesh, scales);
    EXPECT_EQ(mesh, "inputMesh/plate.meshn");
  }
  EXPECT_TRUE(scales.empty());
}

TEST_F(ScriptMeshName, FlagDataAppendsItsVariantsAndSetsScales) {
  // With a flgDat entry the name is extended and not replaced by a C mesh, so this test needs no
  // files. The first flag 6 marks the entries that count.
  PhyConfigMaker m = script(2, 16);
  genFlgValSet& flagData = m.genFlgVal[qb::cme_flgDat];
  // Variants, in key order: tag 4 with index 12 (at loc 1), tag 2 with index 0 (loc past the
  // indices), and tag 7 whose scaling flag set says 0.
  flagData.gFlgVals[5] = oneRow(0, {0.0}, {}, {{6, 2, 0, 0}});
  // Tag 4 is the second flag, and loc 1 picks index 12 from {3, 12}, which gives _ind4v12. This
  // entry has key 1 and comes first in the name although it was inserted after key 5.
  flagData.gFlgVals[1] = oneRow(1, {0.0, 1.0}, {3, 12}, {{6, 4}});
  flagData.gFlgVals[8] = oneRow(0, {0.0}, {9}, {{6, 7, 0, 0}, {}, {0}});
  // Not a mesh variant: ignored.
  flagData.gFlgVals[2] = oneRow(0, {1.0}, {33}, {{5, 1, 0, 0}});
  // Scales of slot 1: all four from the value; of slot 0: fixed values times the value where
  // they are above 0; slot 3: a value of 0 changes nothing; mode 2 changes nothing either.
  flagData.gFlgVals[3] = oneRow(0, {2.5}, {}, {{6, 0, 0, 1}, {}, {1}});
  // The fourth flag is the slot, and the second number of flag set 2 picks the way of scaling.
  // Here 0.5 * 2 = 1 and 3 * 2 = 6 are stored, while 0.0 and -1.0 leave their places at the
  // initial 1.0.
  flagData.gFlgVals[4] = oneRow(0, {2.0}, {}, {{6, 0, 0, 0}, {}, {1, 1}}, {{0.5, 0.0, -1.0, 3.0}});
  flagData.gFlgVals[6] = oneRow(0, {0.0}, {}, {{6, 0, 0, 3}, {}, {1, 0}});
  flagData.gFlgVals[7] = oneRow(0, {9.0}, {}, {{6, 0, 0, 2}, {}, {1, 2}});
  // Slot 1 starts with other numbers to show that scaling overwrites what is there. The slots not
  // present yet are created with 1.0, even when their entry changes nothing.
  scales[1] = {5.0, 5.0, 5.0, 5.0};
  std::string mesh = "inputMesh/sub/plate.meshn";
  m.setInputMeshName(mesh, scales);
  EXPECT_EQ(mesh, "inputMesh/sub/plate_ind4v12_ind2v0_ind7v9.meshn");
  EXPECT_EQ(scales.at(1), (std::array<double, 4>{2.5, 2.5, 2.5, 2.5}));
  EXPECT_EQ(scales.at(0), (std::array<double, 4>{1.0, 1.0, 1.0, 6.0}));
  EXPECT_EQ(scales.at(3), (std::array<double, 4>{1.0, 1.0, 1.0, 1.0}));
  EXPECT_EQ(scales.at(2), (std::array<double, 4>{1.0, 1.0, 1.0, 1.0}));
  // Without variants the name stays.
  PhyConfigMaker scalesOnly = script(2, 16);
  // The same map is used again, so the four 3.0 also replace the 1, 1, 1, 6 that slot 0 held
  // before.
  scalesOnly.genFlgVal[qb::cme_flgDat].gFlgVals[0] = oneRow(0, {3.0}, {}, {{6, 0, 0, 0}, {}, {1}});
  mesh = "plate.meshn";
  scalesOnly.setInputMeshName(mesh, scales);
  EXPECT_EQ(mesh, "plate.meshn");
  EXPECT_EQ(scales.at(0), (std::array<double, 4>{3.0, 3.0, 3.0, 3.0}));
}

}  // namespace

// The seed of the script fuzzing corpus is the script with every key, as the writer writes it, and
// it reads back to the same script.
TEST(ConfigScript, FuzzingSeedIsTheWrittenFullScript) {
  std::ostringstream out;
  fullScript().write(out);
  // The stored seed has to equal the writer's output to the character. A change to the text format
  // or to fullScript therefore calls for a new seed file.
  const std::string seed = qbtest::fuzzSeed("scripts", "seed-full-script");
  EXPECT_EQ(seed, out.str());
  std::ostringstream again;
  readScript(seed, 345).write(again);
  EXPECT_EQ(again.str(), out.str());
}
