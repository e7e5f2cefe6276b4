/*
 * Reads number databases from short texts and compares the stored scalars and nested lists with
 * what was written, including references from one entry to an earlier one. The database is
 * registered as the shared one before reading, because references are resolved through that shared
 * pointer. Malformed texts are checked by the message of the stop they cause. One test puts a slab
 * instant into a run configuration and shows that its material values replace the scalars read
 * from the text. The last test compares the printed form exactly and feeds a printed database of
 * plain scalars back to the reader.
 */
#include "physics/em/gtensorfld_db.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfigmatdb.h"
#include "config/waveslabsolveroneinstant.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// A database read from text while it is the shared one, so that its entries may refer to earlier
// ones.
struct ReadDB {
  gNumberDB db;
  // What gets registered is the address of this object's own member, so a copy of the object would
  // not be the shared database.
  explicit ReadDB(const std::string& text) {
    registerSharedNumberDB(&db);
    std::istringstream in(text);
    readgNumberDB(in, db);
  }
};

std::map<int, int> flagsOf(const gNumberL1& n) {
  return {n.flagData.flags.begin(), n.flagData.flags.end()};
}

// Keeps the value of an entry and leaves out its random index and generator, which are checked
// separately where they matter.
std::map<int, double> dataOf(const gNumberL1& n) {
  std::map<int, double> out;
  for (const auto& [k, s] : n.flagData.data) out[k] = s.value;
  return out;
}

std::map<int, double> scalarValues(const gNumberDB& db) {
  std::map<int, double> out;
  for (const auto& [k, s] : db.scalars) out[k] = s.value;
  return out;
}

} // namespace

TEST(NumberDatabaseReader, ScalarTablesUnderEveryNameWithReferences) {
  struct Case {
    const char* text;
    std::map<int, double> values;
  };
  // A reference copies the value at the moment it is read. In the second case key 2 takes 4 from
  // key 1, and the later "1 6" changes key 1 to 6 but leaves key 2 at 4. Tables of the same kind
  // add to each other, and a repeated key is overwritten.
  const Case cases[] = {
      {"{ scalars { 1 2.5 2 -4 } }", {{1, 2.5}, {2, -4.0}}},
      {"{ Scalars { 1 4 } scalar { 2 i 1 } Scalar { 3 5 # a comment\n 1 6 } }",
       {{1, 6.0}, {2, 4.0}, {3, 5.0}}},
      {"{ }", {}},
      {"{ scalars { } }", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ReadDB r(c.text);
    EXPECT_EQ(c.values, scalarValues(r.db));
  }

  // A random-scaled entry keeps its index through a reference; a generator stays with its value.
  ReadDB r("{ scalars { 3 n 2 1.5 4 i 3 5 default } }");
  // The entry "3 n 2 1.5" has random index 2 and value 1.5, and "4 i 3" takes over both. The word
  // "default" creates a generator and leaves the value at 0.
  EXPECT_EQ(2, r.db.scalars[3].randomIndex);
  EXPECT_EQ(2, r.db.scalars[4].randomIndex);
  EXPECT_EQ(1.5, r.db.scalars[4].value);
  EXPECT_EQ(nullptr, r.db.scalars[4].maker);
  EXPECT_NE(nullptr, r.db.scalars[5].maker);
  EXPECT_EQ(0.0, r.db.scalars[5].value);
}

TEST(NumberDatabaseReader, ListTablesUnderEveryNameWithReferences) {
  const std::string l1 = "4 d { flag { i 1 7 } data { i 2 3.5 } }";
  const char* l1Names[] = {"l1s", "L1s", "l1", "L1"};
  const char* l2Names[] = {"l2s", "L2s", "l2", "L2"};
  const char* l3Names[] = {"l3s", "L3s", "l3", "L3"};
  for (int n = 0; n < 4; ++n) {
    // The references chain upwards: list 5 copies 4; L2 entry 6 holds an empty list and a copy of
    // 4, and 7 copies 6; L3 entry 8 holds a copy of 6 and one new list, and 10 copies 8. The
    // scalars come first because "i 9" in the data needs key 9 to exist.
    const std::string text = std::string("{ scalars { 9 3.5 } ") + l1Names[n] + " { " + l1 +
                             " 5 i 4 } " + l2Names[n] + " { 6 2 d { } i 4 7 i 6 } " +
                             l3Names[n] + " { 8 2 i 6 1 d { data { i 3 i 9 } } 10 i 8 } }";
    SCOPED_TRACE(text);
    ReadDB r(text);
    ASSERT_EQ(2u, r.db.L1s.size());
    // A reference must give the same content as the original, so both keys go through the same
    // checks.
    for (int key : {4, 5}) {
      EXPECT_EQ((std::map<int, int>{{1, 7}}), flagsOf(r.db.L1s[key]));
      EXPECT_EQ((std::map<int, double>{{2, 3.5}}), dataOf(r.db.L1s[key]));
    }
    ASSERT_EQ(2u, r.db.L2s.size());
    for (int key : {6, 7}) {
      const gNumberL2& l2 = r.db.L2s[key];
      ASSERT_EQ(2u, l2.numbers.size());
      EXPECT_TRUE(l2.numbers[0].flagData.isEmpty);
      EXPECT_EQ((std::map<int, int>{{1, 7}}), flagsOf(l2.numbers[1]));
    }
    ASSERT_EQ(2u, r.db.L3s.size());
    for (int key : {8, 10}) {
      const gNumberL3& l3 = r.db.L3s[key];
      ASSERT_EQ(2u, l3.numbers.size());
      EXPECT_EQ(2u, l3.numbers[0].numbers.size());
      ASSERT_EQ(1u, l3.numbers[1].numbers.size());
      // A data entry of a list refers to a scalar of the same database.
      EXPECT_EQ((std::map<int, double>{{3, 3.5}}), dataOf(l3.numbers[1].numbers[0]));
    }
  }
}

TEST(NumberDatabaseReader, AKeyWordThatIsNoIntegerEndsItsTableWithALine) {
  testing::internal::CaptureStderr();
  // "oops" ends the scalars table; "l1" is then read as the next table's name, and the "}" after
  // it closes the whole database.
  ReadDB r("{ scalars { 1 2 oops l1 { 3 d { flag { i 1 5 } } } }");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::map<int, double>{{1, 2.0}}), scalarValues(r.db));
  // The list table after the bad word is still read, so a faulty key costs the rest of its own
  // table and not the rest of the database.
  ASSERT_EQ(1u, r.db.L1s.size());
  EXPECT_EQ((std::map<int, int>{{1, 5}}), flagsOf(r.db.L1s[3]));
  EXPECT_NE(std::string::npos, err.find("oops")) << err;
  EXPECT_NE(std::string::npos, err.find("scalars block of the number database")) << err;
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
}

TEST(NumberDatabaseReader, MalformedTextStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A missing brace gives the text "scalars should start with {" for the list tables too, and
  // empty input is reported like a wrong first character. Where input ends inside a table, the
  // message names that table; after its closing brace, the whole database.
  const Case cases[] = {
      {"scalars { }", "istream should start with {"},
      {"", "istream should start with {"},
      {"{ scalars 1 2 } }", "scalars should start with {"},
      {"{ L3s 8 i 6 } }", "scalars should start with {"},
      {"{ scalars { 1 2", "end of input while reading the closing } of the scalars block of the "
                          "number database"},
      {"{ l2 { 6 1 d { } ", "end of input while reading the closing } of the L2s block of the "
                            "number database"},
      {"{ scalars { 1 2 }", "end of input while reading the closing } of the number database"},
      {"{ vectors { } }", "invalid option"},
      {"{ scalars { 1 n x 2 } }", "invalid file format for reading integer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new database for each text, registered before reading as in ReadDB, so entries of an
    // earlier case cannot leak into the next.
    gNumberDB db;
    registerSharedNumberDB(&db);
    std::istringstream in(c.text);
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readgNumberDB(in, db); }));
  }
  // The unknown table name is written before the stop, which reaches the crash report.
  QB_EXPECT_ECHO_THEN_FATAL(
      {
        gNumberDB db;
        std::istringstream in("{ vectors { } }");
        readgNumberDB(in, db);
      },
      "buf:\tvectors\n", "invalid option");
  QB_EXPECT_FATAL(
      {
        gNumberDB db;
        std::istringstream in("{ scalars 1 }");
        readgNumberDB(in, db);
      },
      "scalars should start with {");
}

namespace {

// A slab instant that answers only its electromagnetic material holder.
class EMSlabInstant : public WaveSlabSolverOneInstantBase {
public:
  const PhySubConfig4MatDB* electromagnetic = nullptr;
  // Other physics types get a null pointer, so the overrides can come from the electromagnetic
  // holder alone.
  const PhySubConfig4MatDB* essentialSetupMaterials(int physicsType) const override {
    return physicsType == pt_EM ? electromagnetic : nullptr;
  }
  void getEssentialBCValues(int, const GPDescriptor&, const GPDescriptor&,
                            const std::vector<double>&, double, std::map<PhyFldC, vTensor<int>>&,
                            std::map<PhyFldC, vTensor<double>>&, bool&, int,
                            const std::vector<double>&) override {}
  void getInitialConditionValues(int, const std::vector<double>&,
                                 std::map<PhyFldC, vTensor<double>>&) override {}
  // This and the two functions above it do nothing; they are there to satisfy the base's
  // interface.
  bool getSourceValues(int, const GPDescriptor&, const std::vector<double>&, double,
                       std::vector<vTensor<double>>&) override {
    return false;
  }
};

} // namespace

TEST(NumberDatabaseReader, TheRunsSlabInstantOverridesScalarValues) {
  // Descriptor {1}: property 0 answers key 0, property 1 key 30; descriptor {2} property 2 answers
  // key 1100.
  PhySubConfig4MatDB materials;
  materials.matPtDatabase = createMatPtDatabase(pt_EM);
  // Stores one descriptor with its properties as scalar tensors. The flag of the descriptor and
  // the property number together select the scalar key that is overridden.
  auto addProperties = [&materials](int flag, const std::vector<std::pair<int, double>>& props) {
    PhyMatPtData data;
    for (const auto& p : props) data.properties[p.first] = qbtest::scalarOf(p.second);
    GPDescriptor descriptor;
    descriptor.setFlag(flag);
    materials.matPtDatabase->matDatabase[descriptor] = data;
  };
  addProperties(1, {{0, 0.25}, {1, 4.0}});
  addProperties(2, {{2, 8.0}});
  EMSlabInstant instant;
  instant.electromagnetic = &materials;

  const std::string text = "{ scalars { 0 n 2 9 30 default 1100 3 5 7 } }";
  {
    // The reader is not given the configuration, so it has to find it through shared state. The
    // surrounding scope therefore matters: the configuration exists for this read and is gone for
    // the one after it.
    PhyConfig config;
    config.slabInstant = &instant;
    // The instant lives on the stack of this test, so the configuration must not delete it.
    config.ownsSlabInstant = false;
    ReadDB r(text);
    // Key 0 was written as 9 and becomes 0.25, 30 had a generator and becomes 4, and 1100 changes
    // from 3 to 8. Key 5 has no matching property and keeps its 7.
    EXPECT_EQ((std::map<int, double>{{0, 0.25}, {30, 4.0}, {1100, 8.0}, {5, 7.0}}),
              scalarValues(r.db));
    EXPECT_EQ(2, r.db.scalars[0].randomIndex);   // the random index stays
    EXPECT_NE(nullptr, r.db.scalars[30].maker);  // and so does the generator
    EXPECT_EQ(-1, r.db.scalars[5].randomIndex);
    config.slabInstant = nullptr;
  }
  // Without a run configuration the values are those written.
  ReadDB r(text);
  EXPECT_EQ((std::map<int, double>{{0, 9.0}, {30, 0.0}, {1100, 3.0}, {5, 7.0}}),
            scalarValues(r.db));
}

TEST(NumberDatabasePrinter, WritesEveryTableAndItsScalarsReadBack) {
  gNumberDB db;
  // Key 2 is inserted before key 1, while the printed text below has them in ascending order.
  db.scalars[2] = gScalar(-1.5);
  db.scalars[1] = gScalar(2.5);
  db.scalars[1].randomIndex = 3;
  // An entry with a generator is printed with an empty value. The random index of key 1 does not
  // appear in the text either.
  db.scalars[4].maker = std::make_shared<ScalarMaker>();
  gNumberL1 l1;
  l1.flagData.flags[1] = 7;
  l1.flagData.data[2] = gScalar(3.5);
  db.L1s[4] = l1;
  db.L2s[6].numbers = {gNumberL1(), l1};
  // One L2 list without any L1 lists, which covers the count of 0 in the expected text.
  db.L3s[8].numbers.resize(1);
  std::ostringstream out;
  printgNumberDB(out, db);
  const std::string flags = "{\n\tflag\t{\t\ti\t1\t7\t}\n\tdata\t{\t\ti\t2\t3.5\t}\n}";
  const std::string empty = "{\n\tflag\t{\t\t}\n\tdata\t{\t\t}\n}";
  EXPECT_EQ("{\n"
            "Scalars\n\t{\n"
            "\t#index\\#\t1\t#value\\#\t2.5\n"
            "\t#index\\#\t2\t#value\\#\t-1.5\n"
            "\t#index\\#\t4\t#value\\#\t\n"
            "}\n\n"
            "L1s\n\t{\n"
            "\t#index\\#\t4\n\t#value\\#\n\t#flg\td\t" + flags + "\n"
            "}\n\n"
            "L2s\n\t{\n"
            "\t#index\\#\t6\n\t#value\\#\n\t\tnumL1s\t2\n"
            "\t\t#vals1[0]\t#flg\td\t" + empty + "\n"
            "\t\t#vals1[1]\t#flg\td\t" + flags + "\n\n"
            "}\n\n"
            "L3s\n\t{\n"
            "\t#index\\#\t8\n\t#value\\#\n\tnumL2s\t1\n"
            "\t#vals2[0]\t\tnumL1s\t0\n\n\n\n"
            "}\n\n"
            "}\n",
            out.str());

  // Plain scalars read back from the printed text, the comments skipped.
  gNumberDB plain;
  // Values without generators or random indices are used, since the printed form does not carry
  // those and they could not be read back.
  plain.scalars[1] = gScalar(2.5);
  plain.scalars[2] = gScalar(-1.5);
  plain.scalars[7] = gScalar(1e-3);
  std::ostringstream printed;
  printgNumberDB(printed, plain);
  ReadDB back(printed.str());
  EXPECT_EQ(scalarValues(plain), scalarValues(back.db));
  EXPECT_TRUE(back.db.L1s.empty() && back.db.L2s.empty() && back.db.L3s.empty());
}
