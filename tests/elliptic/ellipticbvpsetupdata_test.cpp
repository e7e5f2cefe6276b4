// The elliptic set-up block: defaults, every key, the derivations after the block, its failures,
// and the material answers of the record.
#include "elliptic/ellipticbvpsetupdata.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "config/phymatptdatabase.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

namespace {

using qb::Elliptic_BVP_Manager_EssentialSetupData;
using SetupData = Elliptic_BVP_Manager_EssentialSetupData;

// The stream lives only for this call, so whatever follows the block is lost. A test that checks
// what is left unread has to call readEssentialSetupData on a stream of its own.
void readInto(SetupData& data, const std::string& text) {
  std::istringstream in(text);
  qb::readEssentialSetupData(in, data);
}

qb::GPDescriptor descOf(int flag) {
  qb::GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// An empty pair of braces still counts as a block: the derivations after it run on the defaults
// and give counts of 0. A space dimension of -1 means that none has been set.
TEST(EllipticSetupData, EmptyBlockKeepsDefaultsAndDerivesCounts) {
  SetupData data;
  readInto(data, "{ }");
  EXPECT_EQ(data.ft, qb::pt_SL);
  EXPECT_EQ(data.complexST, qb::cm_realAll);
  EXPECT_EQ(data.loadNumber, 10010);
  EXPECT_EQ(data.numLoadParameters, 0);
  EXPECT_EQ(data.numLoadFlags, 0);
  EXPECT_TRUE(data.impedanceBCs.empty());
  EXPECT_EQ(data.impedanceWaveFactorMode, qb::iwf_none);
  EXPECT_FALSE(data.hasImpedanceBCs);
  EXPECT_TRUE(data.useLongitudinalWave4Solid);
  EXPECT_FALSE(data.reduceNumICFlds2Minimum);
  EXPECT_DOUBLE_EQ(data.planarWaveFactor, 1.0);
  EXPECT_EQ(data.getSpaceDim(), -1);
  EXPECT_EQ(data.physics_options.size(), 0);
  EXPECT_FALSE(data.matPtDatabase);
}

// A closing brace in place of the opening one ends the read at once, before any key or derivation.
// The two load parameters therefore leave numLoadParameters at 0, and the stream stands just
// behind the brace.
TEST(EllipticSetupData, LoneClosingBraceLeavesTheRecordAsItWas) {
  SetupData data;
  data.impedanceBCs = {3};  // mode none: a block would empty this set
  data.loadParameters = {1.0, 2.0};
  std::istringstream in("} rest");
  qb::readEssentialSetupData(in, data);
  EXPECT_EQ(data.impedanceBCs, std::set<int>{3});
  EXPECT_EQ(data.numLoadParameters, 0);  // not derived either
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "rest");
}

// The values differ from the defaults, so a key that was accepted but not stored would fail here.
// The counts are not keys of the block: they follow from the list sizes, 3 for loadParameters and
// 2 for loadFlags.
TEST(EllipticSetupData, EveryKeyIsRead) {
  SetupData data;
  data.setSpaceDim(2);
  EXPECT_EQ(data.getSpaceDim(), 2);
  // The newline after the hash comment is needed, because the comment runs to the end of its line
  // and would otherwise swallow the keys behind it. The impedance descriptor has no braces: its
  // leading 2 is the number of flags that follow, here 5 and 6.
  readInto(data,
           "{ # the problem\n"
           "ft EM complexST real1H loadNumber 20000\n"
           "physics_options { 4 -1 7 } loadParameters { 0.5 2.5 3 } loadFlags { 1 0 }\n"
           "descHarmonicImpedance 2 5 6 useLongitudinalWave4Solid no\n"
           "planarWaveFactor -2.25 n { 1 0 } phi { 0 0.5 1 } reduceNumICFlds2Minimum 1 }");
  EXPECT_EQ(data.ft, qb::pt_EM);
  EXPECT_EQ(data.complexST, qb::cm_real1H);
  EXPECT_EQ(data.loadNumber, 20000);
  ASSERT_EQ(data.physics_options.size(), 3);
  EXPECT_EQ(data.physics_options(0), 4);
  EXPECT_EQ(data.physics_options(1), -1);
  EXPECT_EQ(data.physics_options(2), 7);
  EXPECT_EQ(data.loadParameters, (std::vector<double>{0.5, 2.5, 3.0}));
  EXPECT_EQ(data.numLoadParameters, 3);
  EXPECT_EQ(data.loadFlags, (std::vector<int>{1, 0}));
  EXPECT_EQ(data.numLoadFlags, 2);
  EXPECT_EQ(data.descHarmonicImpedance.flags, (std::vector<int>{5, 6}));
  EXPECT_FALSE(data.useLongitudinalWave4Solid);
  EXPECT_DOUBLE_EQ(data.planarWaveFactor, -2.25);
  EXPECT_EQ(data.n, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(data.phi, (std::vector<double>{0.0, 0.5, 1.0}));
  EXPECT_TRUE(data.reduceNumICFlds2Minimum);
  // The physics type is also read as a number.
  SetupData numbered;
  readInto(numbered, "{ ft 9 }");
  EXPECT_EQ(numbered.ft, qb::pt_DIFF);
}

// The seed has load 8, so the mode ends up direct. That keeps the impedance set {3, 5} from being
// emptied, and the set in turn makes the problem complex and turns hasImpedanceBCs on.
TEST(EllipticSetupData, FuzzSeedReadsAsWritten) {
  SetupData data;
  data.setSpaceDim(2);
  readInto(data, qbtest::fuzzSeed("keyword_blocks", "seed-elliptic-setup-data"));
  EXPECT_EQ(data.ft, qb::pt_EM);
  EXPECT_EQ(data.loadNumber, 8);
  EXPECT_EQ(data.numLoadParameters, 2);
  EXPECT_EQ(data.numLoadFlags, 1);
  EXPECT_EQ(data.impedanceBCs, (std::set<int>{3, 5}));
  EXPECT_EQ(data.impedanceWaveFactorMode, qb::iwf_direct);
  EXPECT_EQ(data.complexST, qb::cm_complex);
  EXPECT_TRUE(data.hasImpedanceBCs);
  EXPECT_DOUBLE_EQ(data.planarWaveFactor, 2.0);
  EXPECT_FALSE(data.useLongitudinalWave4Solid);
  EXPECT_TRUE(data.reduceNumICFlds2Minimum);
}

TEST(EllipticSetupData, BooleanTokensAreJudgedByTheirFirstCharacter) {
  struct Case {
    const char* token;
    bool start;
    bool expected;
  };
  // A token starting with y or 1 gives true and one starting with n or 0 gives false, so
  // "nonsense" reads as false. With another first character the field keeps its value: "maybe"
  // stays true from true and "other" stays false from false.
  const Case cases[] = {{"maybe", true, true},  {"no", true, false}, {"0", true, false},
                        {"yes", false, true},   {"1", false, true},  {"other", false, false},
                        {"nonsense", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    SetupData data;
    // Both fields get the same start value because their defaults differ, true for the first and
    // false for the second. Without this the rows that keep the old value would need two
    // expectations.
    data.useLongitudinalWave4Solid = c.start;
    data.reduceNumICFlds2Minimum = c.start;
    readInto(data, std::string("{ useLongitudinalWave4Solid ") + c.token +
                       " reduceNumICFlds2Minimum " + c.token + " }");
    EXPECT_EQ(data.useLongitudinalWave4Solid, c.expected);
    EXPECT_EQ(data.reduceNumICFlds2Minimum, c.expected);
  }
}

// The rows fix the order of the derivations. Load 8 must set the direct mode first, then a set
// with mode none is emptied, and only a set that survives makes the problem complex. In the other
// order "loadNumber 8 impedanceBCs { 2 }" would lose its set before the mode arrived.
TEST(EllipticSetupData, ImpedanceDerivations) {
  struct Case {
    const char* text;
    std::set<int> bcs;
    qb::impedanceWaveFactorModeT mode;
    qb::complexModeT complexST;
    bool hasImpedance;
  };
  const Case cases[] = {
      // Without a mode the set is emptied again.
      {"{ impedanceBCs { 4 } }", {}, qb::iwf_none, qb::cm_realAll, false},
      {"{ impedanceBCs { 4 } impedanceWaveFactorMode u }", {4}, qb::iwf_u, qb::cm_complex, true},
      {"{ impedanceBCs { 4 } impedanceWaveFactorMode zero }", {4}, qb::iwf_zero, qb::cm_complex,
       false},
      // Load 8 forces the direct mode, whatever the block said.
      {"{ loadNumber 8 impedanceBCs { 4 7 } impedanceWaveFactorMode zero }", {4, 7},
       qb::iwf_direct, qb::cm_complex, true},
      {"{ loadNumber 8 impedanceBCs { 2 } }", {2}, qb::iwf_direct, qb::cm_complex, true},
      // Load 8 without an impedance set: direct mode, nothing else changes.
      {"{ loadNumber 8 }", {}, qb::iwf_direct, qb::cm_realAll, false},
      // A mode without a set changes nothing else.
      {"{ impedanceWaveFactorMode stress complexST real2E }", {}, qb::iwf_stress, qb::cm_real2E,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetupData data;
    readInto(data, c.text);
    EXPECT_EQ(data.impedanceBCs, c.bcs);
    EXPECT_EQ(data.impedanceWaveFactorMode, c.mode);
    EXPECT_EQ(data.complexST, c.complexST);
    // The flag needs both a set that is not empty and a mode other than zero. Mode zero keeps the
    // set {4} and the complex form but leaves the flag false.
    EXPECT_EQ(data.hasImpedanceBCs, c.hasImpedance);
  }
}

// Messages are compared whole, including the final newline, so the rows also tell which reader
// stopped. A missing closing brace shows up as a failed read of the next token. Keys and
// enumeration names are case sensitive: "loadnumber", "Complex" and "U" are all refused.
TEST(EllipticSetupData, Failures) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "invalid file format for reading double\n"},
      {"# nothing but a comment\n", "invalid file format for reading double\n"},
      {"[ ft 2 ]", "istream should start with {\n"},
      {"{ ft 2", "invalid file format for reading double\n"},
      {"{ loadnumber 3 }", "invalid option\n"},
      {"{ loadNumber three }", "invalid file format for reading integer\n"},
      {"{ planarWaveFactor wide }", "invalid file format for reading double\n"},
      {"{ useLongitudinalWave4Solid", "invalid file format for reading boolean\n"},
      {"{ complexST Complex }", "invalid input parameter\n"},
      {"{ impedanceWaveFactorMode U }", "invalid input parameter\n"},
      // The list reader's own message.
      {"{ loadParameters 1 2 }", "istream should start with {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetupData data;
    // Each row gets a new record and a new stream, so neither a half-read record nor a failed
    // stream state carries over to the next row.
    std::istringstream in(c.text);
    EXPECT_EQ(qbtest::stopMessageOf([&] { qb::readEssentialSetupData(in, data); }), c.message);
  }
  // The offending word is echoed first.
  SetupData data;
  // An unknown key is echoed behind "buf:" and a tab, while a wrong opening token is echoed on a
  // line of its own. The two formats tell the two stops apart.
  QB_EXPECT_ECHO_THEN_FATAL(readInto(data, "{ bogus 1 }"), "buf:\tbogus\n", "invalid option\n");
  QB_EXPECT_ECHO_THEN_FATAL(readInto(data, "( }"), "buf\n(\n", "istream should start with {\n");
}

// The entry is the one that descOf(2) finds below: flag key 1 holds 3 and property key 4 holds
// 2.5. END_MAT_DB closes the database, and the set-up block goes on behind it.
const char* const kMaterialBlock =
    "matDB homogeneousPropertyFlagsIn_configData\n"
    "{ { Desc sz 1 1 2 fp { Flags sz 1 key 1 val ( 3 ) Properties sz 1 key 4 val ( 2.5 ) } } }\n"
    "inhomogeneousPropertyInstructionsIn_configName none END_MAT_DB\n";

// setSpaceDim is left out on purpose, so the default -1 reaches the point where the database is
// read. The result is a message and not a stop, and the database is still there afterwards.
TEST(EllipticSetupData, MaterialDatabaseBeforeTheSpaceDimensionWarnsAndReads) {
  SetupData data;
  data.ft = qb::pt_EM;
  qb::VerboseOutputScope verbose(true);
  testing::internal::CaptureStdout();
  readInto(data, std::string("{ ") + kMaterialBlock + " loadNumber 3 }");
  // Fetching the text also ends the capture, so it comes before the checks, whose own failure
  // output must reach the console.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("spaceDim_BVP\t-1\tmust have been set outside of >> function\n"),
            std::string::npos)
      << out;
  ASSERT_TRUE(data.matPtDatabase);
  EXPECT_EQ(data.loadNumber, 3);  // the block goes on after the database
}

TEST(EllipticSetupData, MaterialAnswersComeFromTheRecordsDatabase) {
  SetupData data;
  data.setSpaceDim(2);
  readInto(data, std::string("{ ft EM ") + kMaterialBlock + "}");
  ASSERT_TRUE(data.matPtDatabase);
  std::vector<double> values;
  for (qb::physicsT ft : {qb::pt_EM, qb::pt_SL}) {
    SCOPED_TRACE(static_cast<int>(ft));
    // The physics is switched on the record after reading. The answer depends on the value of ft
    // at the time of the question, not on the one in the block.
    data.ft = ft;
    qb::PhyMatPtData found;
    ASSERT_TRUE(data.getMaterialData(values, descOf(2), found, 0));
    // The count is asserted before the element is read, since operator[] on a map would create a
    // missing entry and hide the failure.
    ASSERT_EQ(found.flags.count(1), 1u);
    EXPECT_EQ(found.flags[1](), 3);
    ASSERT_EQ(found.properties.count(4), 1u);
    EXPECT_DOUBLE_EQ(found.properties[4](), 2.5);
    qb::PhyMatPtData viaSlot;
    EXPECT_TRUE(data.hasMaterialData(descOf(2), viaSlot));
    EXPECT_EQ(viaSlot.properties.count(4), 1u);
    // No entry for the descriptor.
    qb::PhyMatPtData missing;
    EXPECT_FALSE(data.getMaterialData(values, descOf(7), missing, 0));
    EXPECT_TRUE(missing.flags.empty() && missing.properties.empty());
  }
  // Another physics answers no material, even with a database.
  data.ft = qb::pt_DIFF;
  // One result object serves both refused questions, so the emptiness check after them shows that
  // a refusal writes nothing into it.
  qb::PhyMatPtData none;
  EXPECT_FALSE(data.getMaterialData(values, descOf(2), none, 0));
  EXPECT_FALSE(data.hasMaterialData(descOf(2), none));
  EXPECT_TRUE(none.flags.empty() && none.properties.empty());
  // No database: no answer.
  SetupData bare;
  // The physics is one that does answer, which leaves the absent database as the only reason for
  // the refusal.
  bare.ft = qb::pt_EM;
  EXPECT_FALSE(bare.getMaterialData(values, descOf(2), none, 0));
}

// The lists grow only for load 10432 combined with solid or electromagnetic physics. The last
// three rows change the load or the physics alone, so neither condition is enough by itself.
TEST(EllipticSetupData, DescriptorListsOfTheLoad) {
  struct Case {
    qb::physicsT ft;
    int load;
    bool adds;
  };
  const Case cases[] = {{qb::pt_SL, 10432, true}, {qb::pt_EM, 10432, true},
                        {qb::pt_SL, 10010, false}, {qb::pt_EM, 8, false},
                        {qb::pt_DIFF, 10432, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    SetupData data;
    data.ft = c.ft;
    data.loadNumber = c.load;
    // The first list starts with one descriptor and the second empty. Sizes 2 and 1 afterwards
    // show that the load appends to a list and does not replace it.
    std::vector<qb::GPDescriptor> first = {descOf(9)}, second;
    data.getDescriptorLists(first, second);
    if (c.adds) {
      ASSERT_EQ(first.size(), 2u);
      EXPECT_EQ(first[1].flags, std::vector<int>{1});
      ASSERT_EQ(second.size(), 1u);
      EXPECT_EQ(second[0].flags, std::vector<int>{1});
    } else {
      EXPECT_EQ(first.size(), 1u);
      EXPECT_TRUE(second.empty());
    }
  }
}

}  // namespace
