// The electromagnetic sub-configuration: its block (keys, prefixes, sources, stops), the end of the
// block (layout, log, options, finalised material blocks), the table of layouts and its log, the
// field tables and slots, the printer, the factory and the generic reader around the block.
#include "physics/em/emsubconfig.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "functions/startupfiles.h"
#include "physics/error/phyoperator.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The active components of each polarisation code, as the model defines them:
// {code, E components, H components}.
struct Layout {
  // The tens digit is the spatial dimension of the layout and the units digit its mode, so 21 is
  // mode 1 in two dimensions. The tests below rely on this when they compare the layout's
  // dimension with code / 10.
  int code;
  std::vector<int> E;
  std::vector<int> H;
};
// Keep the entries in ascending code order: the log test expects the table to be written in this
// order, and the print test searches forward through the text from one code to the next.
const Layout kLayouts[] = {
    {10, {1, 2}, {1, 2}}, {11, {1}, {2}},          {12, {2}, {1}},          {20, {0, 1, 2}, {0, 1, 2}},
    {21, {0, 1}, {2}},    {22, {2}, {0, 1}},       {30, {0, 1, 2}, {0, 1, 2}},
};

// A function that returns a reference cannot use an ASSERT macro, since those return void. An
// unknown code is therefore recorded as a failure and the first entry is returned, which lets the
// caller run on.
const Layout& layoutOf(int code) {
  for (const Layout& l : kLayouts)
    if (l.code == code) return l;
  ADD_FAILURE() << "no layout " << code;
  return kLayouts[0];
}

// A run configuration of the given spatial dimension that the sub-configuration belongs to.
struct EMRun {
  explicit EMRun(int dimension) : config(std::make_unique<PhyConfig>()) {
    config->coordMng.spaceDim = dimension;
    config->coordMng.spaceDimMax = dimension;
  }
  std::unique_ptr<PhyConfig> config;
};

// The sub-configuration holds a raw pointer into the run, so the run must outlive it. Tests
// declare the run first, and reverse destruction then takes the sub-configuration down before it.
std::unique_ptr<EMSubConfig> subConfigIn(EMRun& run) {
  auto sub = std::make_unique<EMSubConfig>();
  sub->pConf = run.config.get();
  return sub;
}

// The text goes straight to the reader of the physics' own block, so the generic part of a
// configuration file plays no role here. The form name handed over is not looked at afterwards.
void readBlock(EMSubConfig& sub, const std::string& text) {
  std::istringstream in(text);
  std::string formName;
  EXPECT_TRUE(sub.readSpecific(in, formName));
}

// One isotropic permittivity (2) and permeability (0.5) record pair and a block over them.
const std::string kSet = "{ tensor { order 2 dim 3 } size 1 sym diagonal ";
// The prefix kSet leaves one brace open. After the first value, two braces close the set and
// record 1; after the second value, three close the set, record 2 and the whole map. The text can
// thus follow "direct" or fill a file as it stands.
const std::string kRecords = "{ 1 { eps " + kSet + "2.0 } } 2 { eps " + kSet + "0.5 } } }";
// The entry "IJ 0 0 e 1" points at record 1 and "IJ 1 1 m 2" at record 2, so a text using this
// block must have read kRecords first.
std::string blockOver(int key) {
  return std::to_string(key) + " { form total prop { IJ 0 0 e 1 IJ 1 1 m 2 } }";
}

// Copies the options into a plain vector, which lets one comparison cover both their number and
// their order.
std::vector<int> optionsOf(const EMSubConfig& sub) {
  std::vector<int> out;
  for (int i = 0; i < sub.physics_options.extent(0); ++i) out.push_back(sub.physics_options(i));
  return out;
}

}  // namespace

// Keys in their order and prefixes, the polarisation words by dimension, the formulation words and
// the switches, each with the options rebuilt at the end of the block.
TEST(EMSubConfigBlock, KeysPrefixesAndOptions) {
  struct Case {
    int dimension;
    const char* text;
    // Where a polarisation is given, the expected code is 10 times the dimension plus the brief
    // value: "form default" in two dimensions has brief 1 and gives 21. In three dimensions the
    // default and -1 both fall back to brief 0, hence 30.
    int brief, code, base, ade, factor, jerr, compT;
  };
  // A block without a polarisation key keeps code 30 even in one or two dimensions; it does not
  // become 10 or 20. When a key is repeated the last value wins, and -1 for Jerr or compT puts
  // back 0, so "Jerr 2 compT 3 Jerr -1" ends with 0 and 3. Key spellings vary on purpose, because
  // several are accepted for the same setting.
  const Case cases[] = {
      {1, "{ }", 0, 30, 0, 0, 1, 0, 0},
      {2, "{ }", 0, 30, 0, 0, 1, 0, 0},
      {3, "{ # only a comment\n }", 0, 30, 0, 0, 1, 0, 0},
      {2, "{ form default }", 1, 21, 0, 0, 1, 0, 0},
      {3, "{ form default }", 0, 30, 0, 0, 1, 0, 0},
      {1, "{ Form -1 }", 1, 11, 0, 0, 1, 0, 0},
      {2, "{ form -1 }", 1, 21, 0, 0, 1, 0, 0},
      {3, "{ form -1 }", 0, 30, 0, 0, 1, 0, 0},
      {2, "{ formulation Ez }", 2, 22, 0, 0, 1, 0, 0},
      {1, "{ FormXY 2 }", 2, 12, 0, 0, 1, 0, 0},
      {2, "{ form EHyz }", 0, 20, 0, 0, 1, 0, 0},
      {1, "{ form Hz }", 1, 11, 0, 0, 1, 0, 0},
      {2, "{ form 1 }", 1, 21, 0, 0, 1, 0, 0},
      {3, "{ form 0 }", 0, 30, 0, 0, 1, 0, 0},
      {3, "{ femBase WR femADE femWR }", 0, 30, 1, 1, 1, 0, 0},
      {3, "{ FemBase femWR FemADE WR femBase WF }", 0, 30, 0, 1, 1, 0, 0},
      {3, "{ femBase WR femBase femWF }", 0, 30, 0, 0, 1, 0, 0},
      {3, "{ femF 3 }", 0, 30, 0, 0, 3, 0, 0},
      {3, "{ FEMFactor -2 }", 0, 30, 0, 0, -2, 0, 0},
      {3, "{ FemF 4 }", 0, 30, 0, 0, 4, 0, 0},
      {3, "{ Jerr -1 compT -1 }", 0, 30, 0, 0, 1, 0, 0},
      {3, "{ JErrors 1 CompTotal 1 }", 0, 30, 0, 0, 1, 1, 1},
      {3, "{ Jerr 2 compT 3 Jerr -1 }", 0, 30, 0, 0, 1, 0, 3},
  };
  for (const Case& c : cases) {
    // The second pass starts with options already present, as they are when the first line of a
    // configuration file has been read before the block.
    for (bool withOption : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.dimension) + "-D" +
                   (withOption ? ", first option 7" : ""));
      EMRun run(c.dimension);
      auto sub = subConfigIn(run);
      if (withOption) {
        sub->physics_options.resize(2);
        // Two options go in, but just the first survives the rebuild: 7 moves to entry 8 and 5 is
        // dropped.
        sub->physics_options(0) = 7;
        sub->physics_options(1) = 5;
      }
      readBlock(*sub, c.text);
      EXPECT_EQ(sub->EHoptionsBrief, c.brief);
      EXPECT_EQ(sub->EHoptions, c.code);
      EXPECT_EQ(sub->femFT4Base, c.base);
      EXPECT_EQ(sub->femFT4ADEs, c.ade);
      EXPECT_EQ(sub->EMFormulationFactor, c.factor);
      EXPECT_EQ(sub->computeADEJs4ErrorCalculations, c.jerr);
      EXPECT_EQ(sub->computeStoreValues4TotalField, c.compT);
      // With option 7, "{ form default }" in two dimensions gives {-1, 1, 21, 0, 0, 1, 0, 0, 7}.
      // Entry 0 stays -1 here because the star option is known only after the block, when the
      // generic reader has run.
      EXPECT_EQ(optionsOf(*sub), (std::vector<int>{-1, c.brief, c.code, c.base, c.ade, c.factor,
                                                   c.jerr, c.compT, withOption ? 7 : 0}));
      // The layout of the code.
      const Layout& expected = layoutOf(c.code);
      // The layout's dimension comes from the code and not from the run: "{ }" in a
      // one-dimensional run has code 30 and so a layout of dimension 3.
      EXPECT_EQ(sub->EH_fields.dimension, c.code / 10);
      EXPECT_EQ(sub->EH_fields.indices[0], expected.E);
      EXPECT_EQ(sub->EH_fields.indices[1], expected.H);
      EXPECT_EQ(sub->EH_fields.num[0], static_cast<int>(expected.E.size()));
      EXPECT_EQ(sub->EH_fields.num[1], static_cast<int>(expected.H.size()));
      for (int I = 0; I < 2; ++I) {
        const std::vector<int>& active = I == 0 ? expected.E : expected.H;
        // The inactive set is what remains of {0, 1, 2} once the solved components are taken out.
        // For code 12, E solves {2}, which leaves {0, 1}.
        std::set<int> inactive{0, 1, 2};
        for (int m : active) inactive.erase(m);
        EXPECT_EQ(sub->inactiveComponents(I), inactive);
      }
      EXPECT_TRUE(sub->materialBlocks().empty());
      // Entry 8 decides this: 7 means that there is an extra field, 0 that there is none.
      EXPECT_TRUE(sub->hasExtraField() == withOption);
    }
  }
}

// A formulation word that is none of the four leaves the setting and names the word and the key.
TEST(EMSubConfigBlock, UnknownFormulationWordsAreNamed) {
  EMRun run(3);
  auto sub = subConfigIn(run);
  testing::internal::CaptureStderr();
  // The first femBase sets 1, and "weak" must leave that 1 in place instead of returning to 0.
  // Starting from a value other than the default is what makes the difference visible. For femADE
  // the default 0 has to survive "strong".
  readBlock(*sub, "{ femBase WR femBase weak femADE strong }");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sub->femFT4Base, 1);
  EXPECT_EQ(sub->femFT4ADEs, 0);
  EXPECT_NE(err.find("femBase"), std::string::npos) << err;
  EXPECT_NE(err.find("weak"), std::string::npos) << err;
  EXPECT_NE(err.find("femADE"), std::string::npos) << err;
  EXPECT_NE(err.find("strong"), std::string::npos) << err;
  // Two unknown words give exactly two lines, so this also fails if the block writes anything else
  // to the error stream.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

TEST(EMSubConfigBlock, FaultsStop) {
  struct Case {
    int dimension;
    std::string text;
    std::string message;
  };
  // The shortest valid lead-in for a mat key: numbers first, even if empty, then the records.
  // Cases that put a fault into mat itself need it, or they would stop earlier on the missing
  // prerequisite.
  const std::string records = " numb direct { } matIJ direct " + kRecords;
  // Spellings come from a fixed list and are not matched without regard to case: "FemBase" is
  // accepted elsewhere, "FEMBase" stops. A "none" also withdraws the mark that a source has been
  // read, so "numb direct { } numb none" blocks matIJ just as if numb were absent. The words Hz
  // and Ez parse in three dimensions; the stop comes at the closing brace, when code 31 or 32
  // finds no layout.
  const Case cases[] = {
      {3, "form default }", "istream should start with {"},
      {3, "{ FEMBase WF }", "invalid option\n"},
      {3, "{ for Ez }", "invalid option\n"},
      {3, "{ PMl none }", "invalid option\n"},
      {3, "{ pmlData none }", "invalid option\n"},
      {3, "{ form Xy }", "Invalid str\n"},
      {3, "{ femF x }", "invalid file format for reading integer\n"},
      {3, "{ compT", "invalid file format for reading integer\n"},
      {3, "{ femBase", "invalid file format for reading double\n"},
      {3, "{ femF 2 ", "end of input while reading the closing } of the electromagnetic "
                      "sub-configuration"},
      {3, "{ matIJ direct { } }",
       "Number database must have been read before reading matIJ (eps8IJ - I,J 0 to 1)\n"},
      {3, "{ numb direct { } numb none matIJ direct { } }",
       "Number database must have been read before reading matIJ (eps8IJ - I,J 0 to 1)\n"},
      {3, "{ numb direct { } mat direct { } }",
       "matIJ(eps8IJ - I,J 0 to 1) must have been read before reading mat\n"},
      {3, "{" + records + " matIJ none mat direct { } }",
       "matIJ(eps8IJ - I,J 0 to 1) must have been read before reading mat\n"},
      {3, "{ numb direct { } matIJ direct ( }", "map of matIJ must start with {"},
      {3, "{" + records + " mat direct [ }", "map of matIJ must start with {"},
      {3, "{ numb direct { } matIJ direct { ",
       "end of input while reading the closing } of the map of material records"},
      {3, "{" + records + " mat direct { ",
       "end of input while reading the closing } of the map of material blocks"},
      {3, "{ form Hz }", "the polarisation code 31 (mode 1) has no layout of active components "
                         "in 3 dimensions\n"},
      {3, "{ form Ez }", "the polarisation code 32 (mode 2) has no layout of active components "
                         "in 3 dimensions\n"},
  };
  // The run and the sub-configuration are built inside the checked statement, so no case inherits
  // state from an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(
        {
          EMRun run(c.dimension);
          auto sub = subConfigIn(run);
          readBlock(*sub, c.text);
        },
        c.message);
  }
  // An unknown key is echoed before the stop.
  QB_EXPECT_ECHO_THEN_FATAL(
      {
        EMRun run(3);
        auto sub = subConfigIn(run);
        readBlock(*sub, "{ FEMBase WF }");
      },
      "buf:\tFEMBase\n", "invalid option\n");
}

// A code outside the table stops at the end of the block and the table gains no entry.
TEST(EMSubConfigBlock, ACodeOutsideTheTableAddsNothing) {
  EMRun run(3);
  auto sub = subConfigIn(run);
  // The stop is caught within the test here, which allows the half-read object and the table to be
  // inspected afterwards.
  EXPECT_EQ(qbtest::stopMessageOf([&] { readBlock(*sub, "{ form Hz }"); }),
            "the polarisation code 31 (mode 1) has no layout of active components in 3 "
            "dimensions\n");
  // The code is stored before the layout is looked up, so the setting already holds 31 when the
  // stop comes.
  EXPECT_EQ(sub->EHoptions, 31);
  // The lookup uses count because it does not insert; reading the entry by index could itself add
  // the key whose absence is being checked.
  EXPECT_EQ(emFieldLayoutTable().count(31), 0u);
  EXPECT_EQ(emFieldLayoutTable().size(), 7u);
}

// Files that cannot be opened: the source's line and the path, then the stop naming the path.
TEST(EMSubConfigBlock, UnopenableFilesStop) {
  const std::string records = " numb direct { } matIJ direct " + kRecords;
  struct Case {
    int dimension;
    std::string text;
    std::string echo;
    std::string path;
  };
  // The stop names the path that was tried, not the one written: "mat blocks.1D2D" in three
  // dimensions reports blocks.3D. None of these paths may exist in the working directory, or
  // reading would go on past the opening. Material files are announced with "marker", the other
  // sources with "file name".
  const Case cases[] = {
      {3, "{ numb numbers.txt }", "file name\n", "numbers.txt"},
      {3, "{ pml layers.txt }", "file name\n", "layers.txt"},
      {3, "{ numb direct { } matIJ sub/records.txt }", "file name\n", "sub/records.txt"},
      {3, "{" + records + " mat blocks.1D2D }", "marker\n", "blocks.3D"},
      {2, "{" + records + " mat blocks.3D }", "marker\n", "blocks.1D2D"},
      {2, "{" + records + " mat Blocks.txt }", "marker\n", "Blocks.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_ECHO_THEN_FATAL(
        {
          EMRun run(c.dimension);
          auto sub = subConfigIn(run);
          readBlock(*sub, c.text);
        },
        c.echo + c.path + "\n", "Cannot open file\n" + c.path);
  }
}

TEST(EMSubConfigBlock, MaterialFileNamesFollowTheDimension) {
  struct Case {
    const char* name;
    int dimension;
    const char* expected;
  };
  // One and two dimensions share the ending 1D2D. Just the final extension of the file name is
  // exchanged, with exact case: "a.b.c.1D2D" becomes "a.b.c.3D", while "mat.3d", "mat.1D2D.txt"
  // and a dot in a folder name, with either slash, leave the name as it is.
  const Case cases[] = {
      {"mat.1D2D", 3, "mat.3D"},           {"mat.1D2D", 2, "mat.1D2D"},
      {"mat.3D", 1, "mat.1D2D"},           {"mat.3D", 2, "mat.1D2D"},
      {"mat.3D", 3, "mat.3D"},             {"a.b.c.1D2D", 3, "a.b.c.3D"},
      {"dir/x.y.3D", 2, "dir/x.y.1D2D"},   {"mat.3d", 2, "mat.3d"},
      {"mat", 3, "mat"},                   {"folder.3D/mat", 2, "folder.3D/mat"},
      {"folder.1D2D\\mat", 3, "folder.1D2D\\mat"}, {"mat.1D2D.txt", 3, "mat.1D2D.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emMaterialFileNameForDimension(c.name, c.dimension), c.expected);
  }
}

// Numbers, layers, records and blocks from the block itself, from files and "none".
TEST(EMSubConfigBlock, SourcesOfNumbersRecordsAndBlocks) {
  qbtest::writeFile("numbers.txt", "{ scalars { 4 2.5 7 -1 } }");
  qbtest::writeFile("records.txt", kRecords);
  // The keys show which file was opened: 12 and 3 for three dimensions, 5 for the other. They
  // stand in descending order so that file order can be told from sorted order.
  qbtest::writeFile("blocks.3D", "{ " + blockOver(12) + " " + blockOver(3) + " }");
  qbtest::writeFile("blocks.1D2D", "{ " + blockOver(5) + " }");
  qbtest::writeFile("layers.txt", "{ order 0 factors 3.0 }");

  struct Case {
    int dimension;
    std::string text;
    std::vector<int> descriptors;  // in file order
  };
  // The first two cases name the file of the other dimension and must still get their own.
  // Capitalised "None" is followed by a block here and that block is read, whereas the lower-case
  // "none" reads nothing for numb, matIJ or mat. The last case therefore has two numbers and two
  // records but no material blocks.
  const Case cases[] = {
      {3, "{ numb numbers.txt matIJ records.txt mat blocks.1D2D }", {12, 3}},
      {2, "{ numb numbers.txt matIJ records.txt mat blocks.3D }", {5}},
      {2, "{ numb numbers.txt matIJ records.txt mat blocks.1D2D }", {5}},
      {3, "{ Numbers Direct { scalars { 4 2.5 7 -1 } } MatIJ None " + kRecords +
              " Material direct { " + blockOver(8) + " " + blockOver(2) + " } }",
       {8, 2}},
      {3, "{ numb None { scalars { 4 2.5 7 -1 } } MATIJ direct " + kRecords + " MAT none }", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EMRun run(c.dimension);
    auto sub = subConfigIn(run);
    readBlock(*sub, c.text);
    // The scalars text is a list of key and value pairs: "4 2.5 7 -1" stores 2.5 under 4 and -1
    // under 7.
    EXPECT_EQ(sub->scalarDB.scalars.size(), 2u);
    EXPECT_EQ(sub->scalarDB.scalars.at(4).value, 2.5);
    EXPECT_EQ(sub->scalarDB.scalars.at(7).value, -1.0);
    // An ASSERT, because the lookups by key below would throw on a missing record.
    ASSERT_EQ(sub->matpropMap.size(), 2u);
    EXPECT_EQ(sub->matpropMap.at(1).eps8Inst.instructionValues.at(0).value, 2.0);
    EXPECT_EQ(sub->matpropMap.at(2).eps8Inst.instructionValues.at(0).value, 0.5);
    std::vector<int> flags;
    for (const GPDescriptor& d : sub->descData.pDescriptors) flags.push_back(d.getFlag());
    EXPECT_EQ(flags, c.descriptors);
    // Every block is stored under its key and finalised: the isotropic pair gives its wave speed
    // 1 / sqrt(2 * 0.5) = 1.
    std::vector<EMICMat*> blocks = sub->materialBlocks();
    // The sizes must agree first; otherwise an empty list of blocks would pass the loop without a
    // single check. In the last case both are empty and the loop is skipped.
    ASSERT_EQ(blocks.size(), c.descriptors.size());
    for (EMICMat* block : blocks) {
      // Blocks point back to the sub-configuration that owns them, so the address must be that of
      // this object.
      EXPECT_EQ(block->subConfig, sub.get());
      EXPECT_EQ(block->matIndex[0][0], 1);
      EXPECT_EQ(block->matIndex[1][1], 2);
      EXPECT_DOUBLE_EQ(block->maxWaveSpeed, 1.0);
    }
    EXPECT_EQ(sub->is_nonlinear, 1);  // the base's default, untouched by linear blocks
  }

  // "none" for the records empties them; the layers come from the block or a file.
  EMRun run(3);
  auto sub = subConfigIn(run);
  // The records are read from the file and then dropped by the second matIJ key, so an empty map
  // proves that "none" clears it. For pml the word behaves differently: the layer block that
  // follows it is read.
  readBlock(*sub, "{ numb numbers.txt matIJ records.txt matIJ none pml none { order 0 factors "
                  "2.0 } }");
  EXPECT_TRUE(sub->matpropMap.empty());
  EXPECT_EQ(sub->pml.order, 0);
  ASSERT_EQ(sub->pml.factors.size(), 1u);
  EXPECT_EQ(sub->pml.factors[0], 2.0);
  // A second sub-configuration makes sure that the factor 3.0 comes from the file and is not mixed
  // with the 2.0 read above.
  auto fromFile = subConfigIn(run);
  readBlock(*fromFile, "{ PML layers.txt }");
  ASSERT_EQ(fromFile->pml.factors.size(), 1u);
  EXPECT_EQ(fromFile->pml.factors[0], 3.0);
  // set-up ran: a constant layer region holds w_0 times its template.
  EXPECT_FALSE(fromFile->pml.constantValues.empty());
}

// "numb none" keeps the entries read before; the map keys that are no integers are skipped and
// named.
TEST(EMSubConfigBlock, NoneKeepsNumbersAndNonIntegerKeysAreSkipped) {
  EMRun run(3);
  auto sub = subConfigIn(run);
  testing::internal::CaptureStderr();
  // The empty "numb direct { }" after "numb none" is needed, since "none" withdraws the mark that
  // matIJ asks for. In the map, "one" is skipped and 1 becomes the key; "2.5" is skipped as a
  // whole, not cut to 2, and the next word gives key 2. Likewise "x" is passed over before block
  // 6.
  readBlock(*sub, "{ numb direct { scalars { 4 2.5 } } numb none numb direct { } matIJ direct { "
                  "one 1 { eps " + kSet + "2.0 } } 2.5 2 { eps " + kSet +
                      "0.5 } } } mat direct { x " + blockOver(6) + " } }");
  const std::string err = testing::internal::GetCapturedStderr();
  // Entry 4 has survived both "none" and a later empty block, so neither of them clears the
  // numbers.
  EXPECT_EQ(sub->scalarDB.scalars.count(4), 1u);
  EXPECT_EQ(sub->matpropMap.size(), 2u);
  ASSERT_EQ(sub->descData.pDescriptors.size(), 1u);
  EXPECT_EQ(sub->descData.pDescriptors[0].getFlag(), 6);
  EXPECT_NE(err.find("one"), std::string::npos) << err;
  EXPECT_NE(err.find("2.5"), std::string::npos) << err;
  EXPECT_NE(err.find("skipping x"), std::string::npos) << err;
}

TEST(EMSubConfigBlock, ANonlinearBlockMakesTheRunNonlinear) {
  EMRun run(3);
  auto sub = subConfigIn(run);
  // The default is 1, so it is cleared first. Without that, a block that sets the flag could not
  // be told from one that leaves it alone.
  sub->is_nonlinear = 0;
  readBlock(*sub, "{ numb direct { } matIJ direct " + kRecords + " mat direct { " + blockOver(1) +
                      " } }");
  EXPECT_EQ(sub->is_nonlinear, 0);
  auto nonlinear = subConfigIn(run);
  nonlinear->is_nonlinear = 0;
  // The same property pair as in the linear block, plus a nonlinear function on one component, so
  // the change of the flag can be put down to that addition.
  readBlock(*nonlinear, "{ numb direct { } matIJ direct " + kRecords +
                            " mat direct { 1 { prop { IJ 0 0 e 1 IJ 1 1 m 2 } nonlinearF { comp "
                            "1 1 { optionNumber 11 I 1 m 0 } } } } }");
  EXPECT_EQ(nonlinear->is_nonlinear, 1);
}

// The table of layouts is logged once, when it is built, and each block adds its own line.
TEST(EMSubConfigLog, TableAndBlockLines) {
  // The expected text is built with the layout's own stream operator. The test thus fixes the
  // order of the entries and the lines around them, not the format of a layout.
  std::ostringstream expected;
  for (const Layout& l : kLayouts) {
    EMFieldLayout layout;
    layout.dimension = l.code / 10;
    layout.indices = {l.E, l.H};
    layout.num = {static_cast<int>(l.E.size()), static_cast<int>(l.H.size())};
    // The flags are set after the dimension, indices and counts are in place, so the printed
    // layout is complete.
    layout.setRotatedStarFlags();
    expected << "index\t" << l.code << "\tval\n" << layout << "\n";
  }
  // The whole log file is compared, so the table has to be built, and its log begun, within this
  // test.
  EMRun run(2);
  auto sub = subConfigIn(run);
  auto second = subConfigIn(run);  // the table exists: nothing more is logged
  readBlock(*sub, "{ form default }");
  EMFieldLayout layout21;
  layout21.dimension = 2;
  layout21.indices = {std::vector<int>{0, 1}, std::vector<int>{2}};
  layout21.num = {2, 1};
  layout21.setRotatedStarFlags();
  // There is one such line although two sub-configurations exist, because the second does not read
  // a block.
  expected << "EHoptionsBrief\t1\tEHoptions\n21\nEH_fields\n" << layout21 << "\n";
  // The log must be closed before it is read, or buffered text could be missing from the file.
  closeStartupFile(StartupFile::EHActiveComponents);
  EXPECT_EQ(qbtest::readFileOrEmpty("_EHActiveComponents.txt"), expected.str());
}

// The options after the generic reader: entry 8 is the first option of the file, entry 0 the
// interior star option the reader writes after the block; the extra field makes the run nonlinear.
TEST(EMSubConfigFile, OptionsAroundTheGenericReader) {
  // This test goes through the complete read and not just the block, so the process state, the
  // registered physics and the tensor tables are prepared first.
  resetProcessState();
  installPhySubConfigs();
  fillTensorOpTables();
  EMRun run(2);
  qbtest::writeFile("em.txt",
                    "1 7          # physics options\n"
                    "{ form default femF 3 }\n"
                    "formConfig/emForm\n"
                    "0            # nonlinear\n"
                    "2            # interior star\n"
                    "2            # boundary star\n"
                    "0 n n n 0 n\n"
                    "0            # conserved fields: the physics' own\n"
                    "-1           # computable fields: the physics' own\n"
                    "0            # field bases\n"
                    "2\n"
                    "0 { crdSys 0 phyFld EME phyFldFlux 0 tOrder 1 tDim -1 tType 0 mappFld 0 }\n"
                    "1 { crdSys 0 phyFld EMH phyFldFlux 0 tOrder 1 tDim -1 tType 0 mappFld 0 }\n"
                    "POSTPROCESS\n"
                    "requests 0\n"
                    "none 0 y -4\n"
                    "PhyDescriptorData crdSysBC 0 crdSysSource 0 crdSysMatProp 0 numDescriptors "
                    "0 genLoadT 0 genLoadFile NONE\n"
                    "none\n");
  auto sub = subConfigIn(run);
  // The file name is set before the read, which receives just the run configuration and an index.
  sub->m_strSubConfigFileName = "em.txt";
  sub->read(run.config.get(), 0);
  // The -1 that the block leaves in entry 0 has been replaced by the interior star option. The
  // rest follows the file: "form default" in two dimensions gives 1 and 21, femF gives 3, and the
  // 7 of the first line ends up in entry 8.
  EXPECT_EQ(optionsOf(*sub), (std::vector<int>{starTrace, 1, 21, 0, 0, 3, 0, 0, 7}));
  EXPECT_EQ(sub->starOptInteriorFacet, starTrace);
  // The file says 0 for nonlinear; the extra field announced by option 7 overrides it.
  EXPECT_EQ(sub->is_nonlinear, 1);
  EXPECT_EQ(sub->inputFormFileNameWOExt, "formConfig/emForm");
  EXPECT_EQ(sub->convervedSystemFlds, (std::vector<phyF>{pf_EME, pf_EMH}));
  EXPECT_EQ(sub->computablePhyFlds.count(pf_EMJE), 1u);
  EXPECT_EQ(sub->computablePhyFlds.count(pf_EME), 0u);
}

TEST(EMSubConfigSlots, FieldTablesAndMaps) {
  EMRun run(3);
  auto sub = subConfigIn(run);
  // These are the values straight after construction, before a block has been read.
  EXPECT_EQ(sub->ppSolutionKind, 3);
  EXPECT_EQ(sub->EHoptions, 30);
  EXPECT_EQ(sub->isParabolic, 2);
  EXPECT_EQ(sub->ASJ[0], -1);
  EXPECT_EQ(sub->ASJ[1], 1);
  EXPECT_EQ(sharedNumberDB(), &sub->scalarDB);
  // The last one made is the shared database; it is released with its owner.
  {
    auto later = subConfigIn(run);
    EXPECT_EQ(sharedNumberDB(), &later->scalarDB);
  }
  // The pointer does not go back to the database of the older sub-configuration, even though that
  // one is still alive. Code that needs it again has to register it.
  EXPECT_EQ(sharedNumberDB(), nullptr);

  // Field numbers are a base plus k, where k runs over the FEM, incident and total versions. The
  // total of the second field is U[2][1] = 50 + 2 = 52.
  const int Ubase[2] = {40, 50};
  const int Fbase[2] = {45, 55};
  for (int k = 0; k < 3; ++k)
    for (int I = 0; I < 2; ++I) {
      EXPECT_EQ(sub->U[k][I], PhyFldC(Ubase[I] + k, Val));
      EXPECT_EQ(sub->Udot[k][I], PhyFldC(Ubase[I] + k, DT));
      EXPECT_EQ(sub->F[k][I], PhyFldC(Fbase[I] + k, Val));
      EXPECT_EQ(sub->Fdot[k][I], PhyFldC(Fbase[I] + k, DT));
      EXPECT_EQ(sub->UF0[k][I], sub->U[k][I]);
      EXPECT_EQ(sub->UF1[k][I], sub->F[k][I]);
      for (int J = 0; J < 2; ++J) {
        // FEM and total share the base 80 and the incident version has 85, so k = 0 and k = 2 give
        // the same key. For example, eps[1][1][0] is 85 + 2 = 87.
        EXPECT_EQ(sub->eps[k][I][J], PhyFldC((k == 1 ? 85 : 80) + 2 * I + J, Val));
        EXPECT_EQ(sub->sig[k][I][J], PhyFldC((k == 1 ? 95 : 90) + 2 * I + J, Val));
      }
    }
  for (int I = 0; I < 2; ++I) {
    EXPECT_EQ(sub->CurlU[I], PhyFldC(Ubase[I], Curl));
    EXPECT_EQ(sub->JTotals[I], PhyFldC(64 + I, Val));
    for (int J = 0; J < 2; ++J) {
      EXPECT_EQ(sub->SIGMA[I][J], PhyFldC(109 + 2 * I + J, Val));
      // The mode m is carried by the component type, 50 + m, and not by the field number. The six
      // modes of one I, J pair therefore share a field, such as 62 for I = 1, J = 0.
      for (int m = 0; m < 6; ++m) EXPECT_EQ(sub->Js[m][I][J], PhyFldC(60 + 2 * I + J, 50 + m));
    }
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(sub->u[k], PhyFldC(70 + k, Val));
    EXPECT_EQ(sub->S[k], PhyFldC(73 + k, Val));
    EXPECT_EQ(sub->strs[k], PhyFldC(76 + k, Val));
  }

  sub->computablePhyFlds.insert(pf_T);  // cleared first
  sub->setFieldMaps();
  // The solved fields 40 and 50 are missing because they are unknowns and not computed from
  // others; 41 and 42 are there as incident and total. The gaps at 84, 89 and 94 arise because 2 *
  // I + J reaches no further than 3.
  const std::set<int> computable = {41, 42, 45, 46, 47, 51, 52, 55, 56, 57, 60, 61, 62, 63, 64,
                                    65, 70, 71, 72, 73, 74, 75, 76, 77, 78, 80, 81, 82, 83, 85,
                                    86, 87, 88, 90, 91, 92, 93, 95, 96, 97, 98, 109, 110, 111, 112};
  std::set<int> got(sub->computablePhyFlds.begin(), sub->computablePhyFlds.end());
  EXPECT_EQ(got, computable);
  std::set<int> withInterpolated = computable;
  withInterpolated.insert({40, 50, 53});
  std::set<int> gotAll(sub->computablePhyFldsIncludingInterpolatedFields.begin(),
                       sub->computablePhyFldsIncludingInterpolatedFields.end());
  EXPECT_EQ(gotAll, withInterpolated);

  sub->setConservedSystemFlds();
  EXPECT_EQ(sub->convervedSystemFlds, (std::vector<phyF>{pf_EME, pf_EMH}));
  // The list starts with a stale key to show that it is replaced, not extended. H comes before E
  // here, the reverse of the conserved fields above, so the two lists cannot stand in for each
  // other.
  std::vector<PhyFldC> keys{PhyFldC(1, 1)};
  sub->getPrimaryFieldKeys(keys);
  EXPECT_EQ(keys, (std::vector<PhyFldC>{PhyFldC(pf_EMH, Val), PhyFldC(pf_EME, Val)}));
}

TEST(EMSubConfigSlots, FieldIndexTermsAndExtraField) {
  EMRun run(2);
  auto sub = subConfigIn(run);
  readBlock(*sub, "{ form Ez }");
  // Set by hand because no generic reader runs here. The index is this offset plus 3 * I + k, so
  // getFieldIndex(1, 2) is 4 + 3 + 2 = 9.
  sub->numberOfAPFields = 4;
  EXPECT_EQ(sub->getNumFEMTerms(), 2);
  EXPECT_EQ(sub->getFieldIndex(0, 0), 4);
  EXPECT_EQ(sub->getFieldIndex(0, 2), 6);
  EXPECT_EQ(sub->getFieldIndex(1, 0), 7);
  EXPECT_EQ(sub->getFieldIndex(1, 2), 9);
  EXPECT_NE(qbtest::stopMessageOf([&] { sub->getFieldIndex(2, 0); }), "(no stop)");
  EXPECT_NE(qbtest::stopMessageOf([&] { sub->getFieldIndex(0, 3); }), "(no stop)");

  // The term lookup hands out pointers into this vector, so it must have its two entries before
  // the first call.
  sub->phyTenMaker.resize(2);
  for (int index = 0; index < 2; ++index) {
    phyTensorFieldMaker* entry = nullptr;
    vTensor<double> tensor;
    phyF field = pf_None, flux = pf_None;
    sub->getFEMTerm(nullptr, index, 2, entry, tensor, field, flux);
    EXPECT_EQ(entry, &sub->phyTenMaker[static_cast<std::size_t>(index)]);
    EXPECT_EQ(field, index == 0 ? pf_EME : pf_EMH);
    EXPECT_EQ(flux, pf_Void);
    EXPECT_EQ(tensor.getOrder(), 1);
    // Three components are expected even though Ez solves one for E and two for H. The unsolved
    // ones are masked by the inactive sets checked next and not cut from the tensor.
    EXPECT_EQ(tensor.numComponents(), 3);
  }
  // Ez in 2-D: E along z, H in the plane.
  EXPECT_EQ(sub->inactiveComponents(0), (std::set<int>{0, 1}));
  EXPECT_EQ(sub->inactiveComponents(1), (std::set<int>{2}));
  // The same sets through the base's slot, which an element's tensor fields mask with; the
  // auxiliary terms after E and H have none.
  const PhySubConfig& base = *sub;
  EXPECT_EQ(base.inactiveFEMComponents(0), (std::set<int>{0, 1}));
  EXPECT_EQ(base.inactiveFEMComponents(1), (std::set<int>{2}));
  EXPECT_TRUE(base.inactiveFEMComponents(2).empty());
  QB_EXPECT_FATAL(
      {
        phyTensorFieldMaker* entry = nullptr;
        vTensor<double> tensor;
        phyF field = pf_None;
        phyF flux = pf_None;
        sub->getFEMTerm(nullptr, 2, 2, entry, tensor, field, flux);
      },
      "fieldIndex >= EMNF\n");

  // Starting from -1 shows that the outputs are written even when the answer is false: the kind
  // becomes 0.
  int kind = -1, field = -1, third = -1;
  EXPECT_FALSE(sub->hasExtraField());
  EXPECT_FALSE(sub->getExtraField(kind, field, third));
  EXPECT_EQ(kind, 0);
  // The option is written directly, without another block being read, so the extra field is looked
  // up at the time of the call and not remembered.
  sub->physics_options(8) = 2;
  EXPECT_TRUE(sub->hasExtraField());
  EXPECT_TRUE(sub->getExtraField(kind, field, third));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(field, pf_EMHfX);
  EXPECT_EQ(third, 0);
}

TEST(EMSubConfigFactory, TypeFourMakesAnEMSubConfig) {
  installPhySubConfigs();
  registerEMSubConfig();
  std::unique_ptr<PhySubConfig> made = PhySubConfigFactory(pt_EM);
  ASSERT_NE(made, nullptr);
  // The factory returns a pointer to the base, so the cast is what proves the concrete type.
  auto* em = dynamic_cast<EMSubConfig*>(made.get());
  ASSERT_NE(em, nullptr);
  EXPECT_EQ(made->phyFT, pt_EM);
  // Making the object through the factory also registers its numbers as the shared database, as
  // direct construction does.
  EXPECT_EQ(sharedNumberDB(), &em->scalarDB);
}

TEST(EMSubConfigPrint, GoldenHead) {
  EMRun run(3);
  auto sub = subConfigIn(run);
  readBlock(*sub, "{ femF 2 Jerr 1 }");
  std::ostringstream out;
  sub->print(out);
  const std::string text = out.str();
  // A plain value is printed as a dot, while derivatives and curls are printed by name, such as DT
  // and Curl.
  const std::string head =
      "##################MainFlags\n"
      "EMFormulationFactor\t2\tcomputeADEJs4ErrorCalculations\t1\tcomputeStoreValues4TotalField\t0\n"
      "ASJ\t-1\t1\n"
      "###########################################PhyFldCs\n"
      "---------I0\n"
      "CurlU\tphyF\tEME\tcT\tCurl\tJTotals\tphyF\tEMJE\tcT\t.\n"
      "U\t(FEM,Inc,Total)\n"
      "phyF\tEME\tcT\t.\nphyF\tEMEi\tcT\t.\nphyF\tEMEt\tcT\t.\n"
      "F\t(FEM,Inc,Total)\n"
      "phyF\tEMD\tcT\t.\nphyF\tEMDi\tcT\t.\nphyF\tEMDt\tcT\t.\n"
      "Udot\t(FEM,Inc,Total)\n"
      "phyF\tEME\tcT\tDT\nphyF\tEMEi\tcT\tDT\nphyF\tEMEt\tcT\tDT\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The third row repeats the FEM names because the total version uses the same keys as the FEM
  // one.
  const std::string block =
      "---------I1J0\n"
      "SIGMA\tphyF\tSIGMA10\tcT\t.\n"
      "eps\t(FEM,Inc,Total)\n"
      "phyF\teps810FEM\tcT\t.\nphyF\teps810inc\tcT\t.\nphyF\teps810FEM\tcT\t.\n"
      "sig\t(FEM,Inc,Total)\n"
      "phyF\tsig10FEM\tcT\t.\nphyF\tsig10inc\tcT\t.\nphyF\tsig10FEM\tcT\t.\n"
      "Js\t(modes)phyF\tJ10\tcT\tEMTot\nphyF\tJ10\tcT\tEMInc\nphyF\tJ10\tcT\tEMEps\n"
      "phyF\tJ10\tcT\tEMSig\nphyF\tJ10\tcT\tEMwl\nphyF\tJ10\tcT\tEMPML\n"
      "---------I1J1\n";
  EXPECT_NE(text.find(block), std::string::npos) << text;
  const std::string modes =
      "--------Mode2\tu\tphyF\tEMut\tcT\t.\tS\tphyF\tEMSt\tcT\t.\tstrs\tphyF\tEMStrst\tcT\t.\n" +
      std::string(94, '#') + "\nACTIVEFIELDS\nEHoptionsBrief\t0\tEHoptions\t30\tEH_fields\t";
  EXPECT_NE(text.find(modes), std::string::npos) << text;
  // Every layout of the table, in code order, then the layers, numbers and records.
  std::size_t at = 0;
  // The search position moves on with each hit, so the sections must be present and also in the
  // right order.
  for (const Layout& l : kLayouts) {
    const std::size_t next =
        text.find("########allFormulations2EHFields\t" + std::to_string(l.code) + "\tval\n", at);
    ASSERT_NE(next, std::string::npos) << l.code;
    at = next;
  }
  for (const char* section : {"pml\n", "scalarDB\n", "matpropMap\n"}) {
    const std::size_t next = text.find(std::string(94, '#') + "\n" + section, at);
    ASSERT_NE(next, std::string::npos) << section;
    at = next;
  }
}

// The blocks are finalised with the solved layout and the field keys of the sub-configuration: in
// a two-dimensional run with H along z (E in the plane), D = 2 E for the in-plane components and
// B = 0.5 H for the z component, and nothing for the components that are not solved.
TEST(EMSubConfigBlock, BlocksAreFinalisedWithTheSolvedLayout) {
  EMRun run(2);
  auto sub = subConfigIn(run);
  readBlock(*sub, "{ form default numb direct { } matIJ direct " + kRecords + " mat direct { " +
                      blockOver(4) + " } }");
  // The components expected below belong to code 21; another code would make them meaningless, so
  // the test ends here if it differs.
  ASSERT_EQ(sub->EHoptions, 21);
  // The instructions are stored under the flag of the material block, which is the 4 given to
  // blockOver.
  ASSERT_EQ(sub->tensorFieldShapeInstructions.count(4), 1u);
  const auto& instructions = sub->tensorFieldShapeInstructions.at(4);
  struct Expected {
    PhyFldC flux;
    PhyFldC field;
    double coefficient;
    std::vector<int> components;
  };
  // The factor 2.0 comes from record 1 through "e 1" and 0.5 from record 2 through "m 2". The
  // component lists are the layout of code 21: E in 0 and 1, H in 2.
  const Expected cases[] = {{PhyFldC(pf_EMD, Val), PhyFldC(pf_EME, Val), 2.0, {0, 1}},
                            {PhyFldC(pf_EMB, Val), PhyFldC(pf_EMH, Val), 0.5, {2}}};
  for (const Expected& e : cases) {
    SCOPED_TRACE(static_cast<int>(e.flux.phyF));
    const auto found = instructions.find(e.flux);
    ASSERT_NE(found, instructions.end());
    const PhyFldCCombinationSet& set = found->second;
    for (int m = 0; m < 3; ++m) {
      SCOPED_TRACE(m);
      const auto component = set.shapeInstructions.find(m);
      const bool solved =
          std::find(e.components.begin(), e.components.end(), m) != e.components.end();
      if (!solved) {
        // An unsolved component has no entry at all; an entry with a zero factor would fail.
        EXPECT_EQ(component, set.shapeInstructions.end());
        continue;
      }
      ASSERT_NE(component, set.shapeInstructions.end());
      const PhyFldCCombination& c = component->second;
      // An isotropic property couples a flux component to the same component of the field, so
      // there is one dependency and its index is m.
      ASSERT_EQ(c.dependentComponent.size(), 1u);
      EXPECT_EQ(static_cast<int>(c.dependentComponent[0].phyF), static_cast<int>(e.field.phyF));
      EXPECT_EQ(static_cast<int>(c.dependentComponent[0].cT), static_cast<int>(e.field.cT));
      EXPECT_EQ(c.dependentComponent[0].index[0], m);
      EXPECT_DOUBLE_EQ(c.dependentFactor[0], e.coefficient);
    }
  }
}
