/*
 * Exercises reading, writing and completing scalar material data, from single entries up to whole
 * databases. An entry holds flags and properties under integer keys, and a manager chosen by the
 * physics translates between these and the names in the text. A database creates its manager from
 * a process-wide registry when it reads ft, then reads pairs of a descriptor set and an entry;
 * readAndEcho also lets the manager complete the entries and writes the result to a file.
 * Malformed text has to stop with a fixed message, often after echoing the words that were found.
 */
#include "config/phymatpropertiesscalar.h"

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/iohelpers.h"
#include "support/consoleecho.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Keys of a made-up physics: properties "E" 1, "nu" 2, "rho" 7; flags "mode" 3 with values "soft"
// 1 and "hard" 2, and "level" 5 with numbers as values.
class TestManager : public PhyMatPtDataScalarManager {
public:
  // The switch affects only writing: without names, setByIndex and writeEnumKey refuse and the
  // numbers are written. Reading by name works either way.
  explicit TestManager(bool names = true) : m_names(names) {}

  bool isKnownKey(const std::string& keyName, int& key) const override {
    const auto it = kProperties.find(keyName);
    // An unknown name leaves key untouched, so the caller has to go by the return value.
    if (it == kProperties.end()) return false;
    key = it->second;
    return true;
  }
  bool readEnumKey(const std::string& keyName, const std::string& valueName, int& key,
                   int& value) const override {
    if (keyName == "mode") {
      // The key is set before the value is looked at, so an unknown value such as "medium" returns
      // false with key already 3. Only a true result makes both outputs usable.
      key = 3;
      if (valueName == "soft") value = 1;
      else if (valueName == "hard") value = 2;
      else return false;
      return true;
    }
    if (keyName == "level") {
      key = 5;
      // Accepts any value that converts to an integer, so success depends on the conversion alone;
      // "4" gives the pair 5, 4.
      return fromString(valueName, value);
    }
    return false;
  }
  bool setByIndex(int key, std::string& keyName) const override {
    if (!m_names) return false;
    // A search by value, since the map runs from name to number. Keys outside it, such as the 9
    // added by read below, have no name and are written as numbers.
    for (const auto& [name, k] : kProperties)
      if (k == key) {
        keyName = name;
        return true;
      }
    return false;
  }
  bool writeEnumKey(int key, int value, std::string& keyName,
                    std::string& valueName) const override {
    if (!m_names) return false;
    if (key == 5) {
      keyName = "level";
      valueName = std::to_string(value);
      return true;
    }
    if (key != 3) return false;
    keyName = "mode";
    // Any value other than 1 is written as "hard", so only 1 and 2 come back unchanged when the
    // text is read again.
    valueName = value == 1 ? "soft" : "hard";
    return true;
  }
  // Completion: records the entry's first bulk flag as property 9.
  void read(PhyMatPtDataScalar& entry) override {
    // Uses bulk1, so it has to run after the entry has received its region flag: flag 1 gives
    // property 9 the value 10. An entry whose properties lack key 9 has not been completed.
    entry.ScalarProperties[9] = 10.0 * entry.bulk1.getFlag();
  }

private:
  bool m_names;
  const std::map<std::string, int> kProperties = {{"E", 1}, {"nu", 2}, {"rho", 7}};
};

// The factory that gets registered. Each call makes a new manager and passes its ownership to the
// caller, so databases do not share one.
std::unique_ptr<PhyMatPtDataScalarManager> makeTestManager() {
  return std::make_unique<TestManager>();
}

PhyMatPtDataScalar entryFrom(const std::string& text) {
  std::istringstream in(text);
  PhyMatPtDataScalar entry;
  // The manager is a temporary that is gone after this statement; it is needed only while names
  // are translated. This path does not run the manager's completion, so no property 9 appears.
  entry.read(in, TestManager());
  return entry;
}

std::string entryStop(const std::string& text) {
  return qbtest::stopMessageOf([&] { entryFrom(text); });
}

class ScalarDatabaseTest : public ::testing::Test {
protected:
  // Registered before each test, not once, because one of the tests resets the process state and
  // would leave the later ones without a manager for this physics.
  void SetUp() override { registerScalarMatManager(pt_SLFrac, &makeTestManager); }

  static void readText(const std::string& text, PhyMatPtScalarDatabase& db) {
    std::istringstream in(text);
    readScalarMatDatabase(in, db);
  }
  // Reads into a throwaway database and returns the stop message, for inputs of which only the
  // failure matters.
  static std::string readStop(const std::string& text) {
    return qbtest::stopMessageOf([&] {
      PhyMatPtScalarDatabase db;
      readText(text, db);
    });
  }
};

// One message serves both kinds of failed lookup: an unknown flag key or value, and an unknown
// property name.
const char* const kNoTransfer =
    "Could not do the transfer from string key,val for flags to integer values";

} // namespace

// ---------------------------------------------------------------------------------------------------
TEST(ScalarEntryTest, EmptyEntryKeepsTheDefaults) {
  const PhyMatPtDataScalar e = entryFrom("{ }");
  EXPECT_TRUE(e.ScalarFlags.empty());
  EXPECT_TRUE(e.ScalarProperties.empty());
  EXPECT_TRUE(e.bulk1.flags.empty());
  EXPECT_FALSE(e.bulk1.isSet());
  EXPECT_TRUE(e.bulk2.flags.empty());
  EXPECT_FALSE(e.bulk2.isSet());
  EXPECT_TRUE(e.interiorDesc);
  EXPECT_TRUE(e.isHomog);
}

TEST(ScalarEntryTest, ReadsEveryKeyword) {
  const PhyMatPtDataScalar e = entryFrom(
      "{ # comment\n"
      "  ScalarFlags { ( mode , soft ) ( level 4 ) ( mode hard ) }\n"
      "  ScalarProperties { ( E , 2.5e3 ) ( nu 0.25 ) }\n"
      "  interiorDesc no  isHomog 0\n"
      "  bulk1 2 3 4  bulk2 1 -6\n"
      "}");
  // The same flag key twice keeps the second value.
  EXPECT_EQ(e.ScalarFlags, (std::map<int, int>{{3, 2}, {5, 4}}));
  // With and without the comma alike.
  EXPECT_EQ(e.ScalarProperties, (std::map<int, double>{{1, 2.5e3}, {2, 0.25}}));
  EXPECT_FALSE(e.interiorDesc);
  EXPECT_FALSE(e.isHomog);
  EXPECT_EQ(e.bulk1.flags, (std::vector<int>{3, 4}));
  EXPECT_TRUE(e.bulk1.isSet());
  EXPECT_EQ(e.bulk2.flags, (std::vector<int>{-6}));
}

TEST(ScalarEntryTest, SwitchesTakeTheirFirstCharacter) {
  // Words starting with y or 1 switch on, those starting with n or 0 switch off, and any other
  // word keeps the value the switch had. "maybe" is tried from both values to show this; the other
  // words start from the opposite value so that the change is visible.
  const struct {
    const char* word;
    bool from, to;
  } cases[] = {{"yes", false, true}, {"1", false, true},   {"nope", true, false},
               {"0x", true, false},  {"maybe", true, true}, {"maybe", false, false}};
  for (const auto& c : cases) {
    std::istringstream in(std::string("{ interiorDesc ") + c.word + " isHomog " + c.word + " }");
    PhyMatPtDataScalar e;
    // Set on the entry before reading, because entryFrom always starts from the defaults and could
    // not show a switch being turned on.
    e.interiorDesc = e.isHomog = c.from;
    e.read(in, TestManager());
    EXPECT_EQ(e.interiorDesc, c.to) << c.word;
    EXPECT_EQ(e.isHomog, c.to) << c.word;
  }
}

TEST(ScalarEntryTest, WritesNamesOrNumbersAndReadsBack) {
  PhyMatPtDataScalar e;
  e.ScalarFlags = {{3, 1}, {5, 7}};
  // Given out of order on purpose: the map sorts by key, so nu (2) is written before rho (7).
  e.ScalarProperties = {{7, 1.0 / 3.0}, {2, 0.3}};
  e.bulk1.setFlags({2, 5});
  e.interiorDesc = false;
  std::ostringstream named;
  e.write(named, TestManager(true), "  ");
  EXPECT_EQ(named.str(),
            "  {\n"
            "  \tinteriorDesc\t0\n"
            "  \tbulk1\t2\t\t2\t5\t\n"
            "  \tbulk2\t0\t\t\n"
            "  \tisHomog\t1\n"
            "  \tScalarFlags\n"
            "  \t{\n"
            "  \t\t(\tmode , soft\t)\n"
            "  \t\t(\tlevel , 7\t)\n"
            "  \t}\n"
            "  \tScalarProperties\n"
            "  \t{\n"
            "  \t\t(\tnu , 0.3\t)\n"
            "  \t\t(\trho , 0.333333\t)\n"
            "  \t}\n"
            "  }");
  // Without names every key and value is written as its number.
  std::ostringstream numbers;
  // The same entry with a manager that has no names. This text is compared but not read back, as
  // the test manager knows no property called "7".
  e.write(numbers, TestManager(false), "");
  EXPECT_NE(numbers.str().find("\t\t(\t3 , 1\t)\n"), std::string::npos) << numbers.str();
  EXPECT_NE(numbers.str().find("\t\t(\t7 , 0.333333\t)\n"), std::string::npos) << numbers.str();

  // Only the named form makes the round trip. 0.3 returns exactly, but 1/3 was written with six
  // digits as 0.333333, about 3.3e-7 off, hence the tolerance of 1e-6.
  const PhyMatPtDataScalar back = entryFrom(named.str());
  EXPECT_EQ(back.ScalarFlags, e.ScalarFlags);
  EXPECT_EQ(back.ScalarProperties.size(), 2u);
  EXPECT_DOUBLE_EQ(back.ScalarProperties.at(2), 0.3);
  EXPECT_NEAR(back.ScalarProperties.at(7), 1.0 / 3.0, 1e-6);
  EXPECT_EQ(back.bulk1.flags, e.bulk1.flags);
  EXPECT_FALSE(back.interiorDesc);
  EXPECT_TRUE(back.isHomog);
}

TEST(ScalarEntryTest, MalformedEntriesStop) {
  // Text that ends too early has no message of its own: it fails as whatever was expected next, so
  // a missing closing brace gives "invalid option" in an entry and "Entry starts with (" in a
  // list. The comma is optional only between key and value; a second one fails the check for the
  // closing bracket.
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"ScalarFlags { }", "Input for PhyMatPtDataScalar should start with {"},
      {"", "Input for PhyMatPtDataScalar should start with {"},
      {"{ colour red }", "invalid option"},
      {"{ isHomog 1 ", "invalid option"},
      {"{ ScalarFlags ( mode soft ) }", "Input for scalar flags should start with {"},
      {"{ ScalarFlags { mode soft } }", "Entry starts with ("},
      {"{ ScalarFlags { ( mode soft ) ", "Entry starts with ("},
      {"{ ScalarFlags { ( mode medium ) } }", kNoTransfer},
      {"{ ScalarFlags { ( colour , 1 ) } }", kNoTransfer},
      {"{ ScalarFlags { ( mode soft ] } }", "Entry ends with )"},
      {"{ ScalarProperties ( E 1 ) }", "Input for scalar properties should start with {"},
      {"{ ScalarProperties { E 1 } }", "Entry starts with ("},
      {"{ ScalarProperties { ( G 1 ) } }", kNoTransfer},
      {"{ ScalarProperties { ( E , 1 , ) } }", "Entry ends with )"},
      {"{ ScalarProperties { ( E , stiff ) } }", "invalid file format for reading double\n"},
      {"{ bulk1 two }", "invalid file format for reading integer\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(entryStop(c.text), c.message) << c.text;
}

TEST(ScalarEntryTest, StopsEchoWhatTheyFound) {
  // What is echoed depends on how far reading got: the offending word alone at the start of an
  // entry, and the key and value already read as well once the pair is known.
  QB_EXPECT_ECHO_THEN_FATAL(entryFrom("{ colour red }"), "buf:\tcolour\n", "invalid option");
  QB_EXPECT_ECHO_THEN_FATAL(entryFrom("{ ScalarFlags { [ mode soft ) } }"), "buf2 \t[\n",
                            "Entry starts with (");
  QB_EXPECT_ECHO_THEN_FATAL(entryFrom("{ ScalarFlags { ( mode medium ) } }"),
                            "flagKeyName\tmode\nflagValueName\tmedium\n", kNoTransfer);
  QB_EXPECT_ECHO_THEN_FATAL(entryFrom("{ ScalarFlags { ( mode soft x } }"),
                            "buf2\tx\nflagKeyName\tmode\nflagValueName\tsoft\n",
                            "Entry ends with )");
  QB_EXPECT_ECHO_THEN_FATAL(entryFrom("{ ScalarProperties { ( G 1 ) } }"), "propertyKeyName\tG\n",
                            kNoTransfer);
  QB_EXPECT_ECHO_THEN_FATAL(entryFrom("{ ScalarProperties { ( E 1 x } }"),
                            "buf2\tx\npropertyKeyName\tE\n", "Entry ends with )");
}

TEST(ScalarEntryTest, BaseManagerHasNoNamesAndKeepsTheCurrentEntry) {
  // Overrides only what a manager has to supply, so the calls below reach the base class versions
  // of setByIndex, writeEnumKey and makePtData.
  class Minimal : public PhyMatPtDataScalarManager {
  public:
    bool isKnownKey(const std::string&, int&) const override { return false; }
    bool readEnumKey(const std::string&, const std::string&, int&, int&) const override {
      return false;
    }
    void read(PhyMatPtDataScalar&) override {}
  } manager;
  // The strings are filled beforehand to show that a refused lookup does not write to its outputs.
  std::string a = "unchanged", b = "unchanged";
  EXPECT_FALSE(manager.setByIndex(1, a));
  EXPECT_FALSE(manager.writeEnumKey(1, 2, a, b));
  EXPECT_EQ(a, "unchanged");
  PhyMatPtDataScalar current;
  // Starts as true so that the false afterwards has to come from makePtData. The base version
  // hands back the pointer it was given, which means no new object was made that the caller would
  // have to manage.
  bool made = true;
  EXPECT_EQ(manager.makePtData(&current, {1.0, 2.0}, made), &current);
  EXPECT_FALSE(made);
}

// ---------------------------------------------------------------------------------------------------
TEST_F(ScalarDatabaseTest, ReadsEntriesWithTheirDescriptorSets) {
  PhyMatPtScalarDatabase db;
  // The three sets cover the ways to give flags: an explicit list, a single minimum, and a range
  // with a step, where 10 to 14 by 2 gives 10, 12 and 14. Only the second entry names its own
  // bulk1.
  readText("{ ft SLFrac\n"
           "  data {\n"
           "    descriptorSet { flags { 4 2 } } PhyMatPtDataScalar { ScalarFlags { ( mode soft ) } }\n"
           "    descriptorSet { minFlag 5 } PhyMatPtDataScalar { bulk1 1 8 ScalarProperties { ( E 3 ) } }\n"
           "    descriptorSet { minFlag 10 maxFlag 14 stepFlag 2 } PhyMatPtDataScalar { }\n"
           "  }\n"
           "}\n",
           db);
  ASSERT_NE(db.manager, nullptr);
  EXPECT_EQ(db.ft, pt_SLFrac);
  EXPECT_FALSE(db.defaultFirst);
  EXPECT_EQ(db.numEntries, 3);
  EXPECT_EQ(db.numDescriptorSets(), 3);
  ASSERT_EQ(db.data.size(), 3u);
  // Without a non-zero bulk1, the smallest flag of the entry's set; a set of one flag (no explicit
  // flags) gives its minimum flag.
  EXPECT_EQ(db.data[0].bulk1.flags, (std::vector<int>{2}));
  EXPECT_EQ(db.data[1].bulk1.flags, (std::vector<int>{8}));
  EXPECT_EQ(db.data[2].bulk1.flags, (std::vector<int>{10}));
  EXPECT_EQ(db.data[0].ScalarFlags, (std::map<int, int>{{3, 1}}));
  // Exactly the property from the text: reading alone does not call the manager's completion,
  // which would have added key 9.
  EXPECT_EQ(db.data[1].ScalarProperties, (std::map<int, double>{{1, 3.0}}));
  ASSERT_EQ(db.descriptorLists.size(), 3u);
  // Turns a descriptor list into its flags, checking on the way that each descriptor carries
  // exactly one. The list comes out in ascending order even for the set given as "4 2".
  auto firstFlags = [](const std::vector<GPDescriptor>& list) {
    std::vector<int> v;
    for (const GPDescriptor& d : list) {
      EXPECT_EQ(d.flags.size(), 1u);
      v.push_back(d.getFlag());
    }
    return v;
  };
  EXPECT_EQ(firstFlags(db.descriptorLists[0]), (std::vector<int>{2, 4}));
  EXPECT_EQ(firstFlags(db.descriptorLists[1]), (std::vector<int>{5}));
  EXPECT_EQ(firstFlags(db.descriptorLists[2]), (std::vector<int>{10, 12, 14}));
  EXPECT_EQ(db.firstData(), &db.data[0]);
}

TEST_F(ScalarDatabaseTest, DefaultFirstEntrySeedsTheLaterOnes) {
  PhyMatPtScalarDatabase db;
  // The physics is given by number here instead of by name; it still finds the manager registered
  // for pt_SLFrac. A first set with flag 0 marks its entry as the default for the rest.
  readText("{ ft 10 data {\n"
           "  descriptorSet { flag 0 } PhyMatPtDataScalar { ScalarFlags { ( mode hard ) } isHomog n }\n"
           "  descriptorSet { flag 3 } PhyMatPtDataScalar { ScalarProperties { ( rho 2 ) } }\n"
           "} }\n",
           db);
  EXPECT_TRUE(db.defaultFirst);
  ASSERT_EQ(db.data.size(), 2u);
  // The flag and isHomog come from the first entry, and rho from the entry's own text, so the
  // second entry starts as a copy and is then read on top of it.
  EXPECT_EQ(db.data[1].ScalarFlags, (std::map<int, int>{{3, 2}}));
  EXPECT_EQ(db.data[1].ScalarProperties, (std::map<int, double>{{7, 2.0}}));
  EXPECT_FALSE(db.data[1].isHomog);
  // The copied bulk1 (flag 0) is no region: the entry's own flag replaces it.
  EXPECT_EQ(db.data[1].bulk1.flags, (std::vector<int>{3}));
  EXPECT_EQ(db.data[0].bulk1.flags, (std::vector<int>{0}));
}

TEST_F(ScalarDatabaseTest, EmptyDatabaseHasNoFirstData) {
  PhyMatPtScalarDatabase db;
  // Without ft no manager is created, and this is not an error; the manager is looked up when ft
  // is read, not at the closing brace.
  readText("{ }", db);
  EXPECT_EQ(db.firstData(), nullptr);
  EXPECT_EQ(db.numEntries, 0);
  EXPECT_EQ(db.manager, nullptr);
}

TEST_F(ScalarDatabaseTest, MalformedDatabasesStop) {
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"ft SLFrac }", "Input for PhyMatPtScalarDatabase should start with {"},
      {"{ data { } ft SLFrac }", "ft must come before data"},
      {"{ ft SLFrac colour red }", "invalid option"},
      {"{ ft SLFrac ", "invalid option"},
      {"{ ft SLFrac data descriptorSet }", "scalar materials should start with {"},
      {"{ ft SLFrac data { PhyMatPtDataScalar { } } }", "First entry should be descriptorSet"},
      {"{ ft SLFrac data { descriptorSet { flag 1 } ", "Second entry should be PhyMatPtDataScalar"},
      {"{ ft SLFrac data { descriptorSet { flag 1 } PhyMatPtDataScalar { } ",
       "First entry should be descriptorSet"},
      {"{ ft SLFrac data { descriptorSet { flag 1 } { } } }",
       "Second entry should be PhyMatPtDataScalar"},
  };
  for (const auto& c : cases) EXPECT_EQ(readStop(c.text), c.message) << c.text;
  QB_EXPECT_ECHO_THEN_FATAL(
      {
        PhyMatPtScalarDatabase db;
        readText("{ ft SLFrac data { descriptor } }", db);
      },
      "buf2\tdescriptor\n", "First entry should be descriptorSet");
}

TEST_F(ScalarDatabaseTest, PhysicsWithoutManagerStops) {
  QB_EXPECT_ECHO_THEN_FATAL(
      {
        PhyMatPtScalarDatabase db;
        readText("{ ft SL data { } }", db);
      },
      "ft\tSL\n", "No subclass is defined fro ft");
  resetProcessState(); // nothing registered, not even the fracture physics
  EXPECT_EQ(readStop("{ ft SLFrac }"), "No subclass is defined fro ft");
}

TEST_F(ScalarDatabaseTest, EchoIsCompletedAndWrittenBesideTheMaterialName) {
  const std::string text = "{ ft SLFrac data {\n"
                           "  descriptorSet { flags { 3 1 } } PhyMatPtDataScalar { ScalarFlags { ( mode soft ) } }\n"
                           "} }\n";
  PhyMatPtScalarDatabase db;
  std::istringstream in(text);
  // Reads, completes and writes in one call. Only the last extension of the material name is
  // replaced, so "steel.v2.mat" becomes "steel.v2.scalarMatdb".
  db.readAndEcho(in, "mats/steel.v2.mat", "out/run");
  // The manager completed the entry (its bulk1 is the set's smallest flag, 1).
  EXPECT_EQ(db.data[0].ScalarProperties, (std::map<int, double>{{9, 10.0}}));
  // Missing folders are made; the folder part of the material name is kept.
  EXPECT_EQ(qbtest::readFileOrEmpty("out/run/mats/steel.v2.scalarMatdb"),
            "{\n"
            "\tft\tSLFrac\n"
            "\tdata\n"
            "\t{\n"
            "\t\tdescriptorSet\t{\tminFlag\t1\tmaxFlag\t1\tnumFlag\t2\tstepFlag\t-1\toneFlag\t0\n"
            "\tflags\n"
            "{\t1\t3\t}\n"
            "}\n"
            "\n"
            "\t\tPhyMatPtDataScalar\n"
            "\t\t{\n"
            "\t\t\tinteriorDesc\t1\n"
            "\t\t\tbulk1\t1\t\t1\t\n"
            "\t\t\tbulk2\t0\t\t\n"
            "\t\t\tisHomog\t1\n"
            "\t\t\tScalarFlags\n"
            "\t\t\t{\n"
            "\t\t\t\t(\tmode , soft\t)\n"
            "\t\t\t}\n"
            "\t\t\tScalarProperties\n"
            "\t\t\t{\n"
            "\t\t\t\t(\t9 , 10\t)\n"
            "\t\t\t}\n"
            "\t\t}\n"
            "\t}\n"
            "}\n");
}

TEST_F(ScalarDatabaseTest, EchoWithoutMaterialFileIsNamedAfterThePhysics) {
  PhyMatPtScalarDatabase db;
  std::istringstream in("{ ft SLFrac data { } }\n");
  // The word "none" stands for having no material file, so the file name is built from the physics
  // instead. An empty data block is still written out with its braces.
  db.readAndEcho(in, "none", "outdir");
  EXPECT_EQ(qbtest::readFileOrEmpty("outdir/_ft_SLFrac.scalarMatdb"),
            "{\n\tft\tSLFrac\n\tdata\n\t{\n\t}\n}\n");
}

TEST_F(ScalarDatabaseTest, EchoThatCannotBeCreatedStopsNamingIt) {
  // A plain file takes the name of the output folder, so the folder cannot be made and opening the
  // echo has to fail. The message carries the full path that was tried.
  qbtest::writeFile("blocked", "a file where the output folder should be\n");
  EXPECT_EQ(qbtest::stopMessageOf([] {
              PhyMatPtScalarDatabase db;
              std::istringstream in("{ ft SLFrac data { } }\n");
              db.readAndEcho(in, "m.mat", "blocked");
            }),
            "cannot open blocked/m.scalarMatdb for writing\n");
}

TEST(ScalarManagerRegistryTest, ResetsPerProcess) {
  qbtest::expectStateItemsReset({{"scalar material managers", StateScope::PerProcess,
                                  [] { registerScalarMatManager(pt_SLFrac, &makeTestManager); },
                                  [] {
                                    // Whether a manager is registered is found out by reading a
                                    // database that needs one: the registry counts as reset when
                                    // this stops with the message for a physics without a manager.
                                    return qbtest::stopMessageOf([] {
                                             PhyMatPtScalarDatabase db;
                                             std::istringstream in("{ ft SLFrac }");
                                             readScalarMatDatabase(in, db);
                                           }) == "No subclass is defined fro ft";
                                  }}});
}
