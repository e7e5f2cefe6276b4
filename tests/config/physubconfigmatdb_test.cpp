/*
 * Exercises the holder that reads a material section from a stream, owns the material-point
 * database and passes lookups and dumps on to it. Data runs from section text or a file through
 * the read and fill calls into the database, and comes back through flag and property lookups or a
 * written dump. The database maker and the input-file copy are hooks with process-wide state, so a
 * test that installs one has to take it out again. Failures are observed as the text of the stop
 * message.
 */
#include "config/physubconfigmatdb.h"

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/matdbtestsupport.h"
#include "config/phymatptdatabase.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::desc;
using qbtest::TestHolder;

namespace {

// One section text with the three orders expected after reading it; the text doubles as the
// failure message.
struct OrderCase {
  const char* text;
  int constitutive;
  int interior;
  int facet;
};

TEST(MaterialHolder, IntegrationOrderSection) {
  // The keys overlap. In the second case the facet key gives 1, but the later constitutive key
  // with 3 applies to all three orders, so facet ends at 3. In the third, 2 reaches all three and
  // the interior key then brings interior to 5. The facet key alone leaves the other two at 0.
  // Text after END_MAT_DB is no error.
  const OrderCase cases[] = {
      {"END_MAT_DB", 0, 0, 0},
      {"maxAddedIntOrderFacet4AssemblyIntegration 1 "
       "maxOrderConstitutiveParameters4AssemblyIntegration 3 END_MAT_DB",
       3, 3, 3},
      {"# a comment\nmaxAddedIntOrderConstSrcICBC4AssemblyIntegration 2 "
       "maxAddedIntOrderInterior4AssemblyIntegration 5 END_MAT_DB",
       2, 5, 2},
      {"maxAddedIntOrderFacet4AssemblyIntegration 4 END_MAT_DB trailing", 0, 0, 4},
  };
  for (const OrderCase& c : cases) {
    PhySubConfig4MatDB holder;
    std::istringstream in(c.text);
    holder.readIntegrationOrders(in);
    EXPECT_EQ(holder.maxOrderConstitutiveParameters4AssemblyIntegration, c.constitutive) << c.text;
    EXPECT_EQ(holder.maxAddedIntOrderInterior4AssemblyIntegration, c.interior) << c.text;
    EXPECT_EQ(holder.maxAddedIntOrderFacet4AssemblyIntegration, c.facet) << c.text;
  }
}

TEST(MaterialHolder, IntegrationOrderFailures) {
  // A section that runs out before END_MAT_DB stops with the same message as an unknown key, so
  // the end word is mandatory. A known key with a non-numeric value has a message of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"maxAddedIntOrderFacet4AssemblyIntegration 1", "invalid option\n"}, // no END_MAT_DB
      {"unknownKey 1 END_MAT_DB", "invalid option\n"},
      {"maxAddedIntOrderInterior4AssemblyIntegration x END_MAT_DB",
       "invalid file format for reading integer\n"},
  };
  for (const auto& [text, message] : cases) {
    PhySubConfig4MatDB holder;
    std::istringstream in(text);
    EXPECT_EQ(qbtest::stopMessageOf([&] { holder.readIntegrationOrders(in); }), message) << text;
  }
  // Here the unknown key has no value after it, and the stop is still about the option, not about
  // a missing integer.
  QB_EXPECT_FATAL(
      {
        PhySubConfig4MatDB holder;
        std::istringstream in("bogus END_MAT_DB");
        holder.readIntegrationOrders(in);
      },
      "invalid option\n");
}

// A holder with no database answers null or false and does not stop, so callers have to test the
// returned pointer before dereferencing it.
TEST(MaterialHolder, WithoutDatabaseLookupsAndFillGiveNothing) {
  PhySubConfig4MatDB holder;
  EXPECT_EQ(holder.getMatFlag(desc(1), 1, true), nullptr);
  EXPECT_EQ(holder.getMatProperty(desc(1), 1, true), nullptr);
  EXPECT_EQ(holder.fillDatabase(2, 1, nullptr, nullptr), nullptr);
  EXPECT_FALSE(holder.hasHomogeneousFile());
  PhyMatPtData data;
  EXPECT_FALSE(holder.hasMaterialData(desc(1), data));
  holder.writeDatabase("none");
  EXPECT_FALSE(std::filesystem::exists("none"));
}

TEST(MaterialHolder, ReadsItsSectionFillsOnceAndWrites) {
  TestHolder holder;
  // The section holds its data inline: descriptor 2 with flag 1 = 3 and property 4 = 2.5, and
  // descriptor 5, marked boundary, with property 4 = 1. The word after END_MAT_DB belongs to
  // whoever reads the stream next.
  std::istringstream in("homogeneousPropertyFlagsIn_configData\n"
                        "{ { Desc sz 1 1 2 fp { Flags sz 1 key 1 val ( 3 ) "
                        "Properties sz 1 key 4 val ( 2.5 ) } }\n"
                        "  { Desc sz 1 1 5 boundary fp { Properties sz 1 key 4 val ( 1 ) } } }\n"
                        "inhomogeneousPropertyInstructionsIn_configName none\n"
                        "maxAddedIntOrderInterior4AssemblyIntegration 2 END_MAT_DB\n"
                        "after");
  holder.readMaterialDatabase(2, pt_EM, in, nullptr);
  ASSERT_TRUE(holder.matPtDatabase);
  EXPECT_EQ(holder.matPtDatabase->subconfig, &holder);
  EXPECT_TRUE(holder.matPtDatabase->filled);
  // Inline data leaves the name "inFile" in place of a file name, and hasHomogeneousFile counts
  // that as having one.
  EXPECT_EQ(holder.homogeneousPropertyFlagsIn_configName, "inFile");
  EXPECT_TRUE(holder.hasHomogeneousFile());
  EXPECT_EQ(holder.inhomogeneousPropertyInstructionsIn_configName, "none");
  EXPECT_EQ(holder.maxAddedIntOrderInterior4AssemblyIntegration, 2);
  // Reading must stop right behind END_MAT_DB; consuming one more token would lose "after" for the
  // next reader.
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "after");

  ASSERT_NE(holder.getMatFlag(desc(2), 1, true), nullptr);
  EXPECT_EQ((*holder.getMatFlag(desc(2), 1, true))(), 3);
  EXPECT_DOUBLE_EQ((*holder.getMatProperty(desc(2), 4, true))(), 2.5);
  // The last argument separates interior from boundary data. Descriptor 2 was read without the
  // boundary word, so property 4 is found with true and is null with false; descriptor 5 is the
  // reverse case.
  EXPECT_EQ(holder.getMatProperty(desc(2), 4, false), nullptr);
  EXPECT_DOUBLE_EQ((*holder.getMatProperty(desc(5), 4, false))(), 1.0);
  EXPECT_EQ(holder.getMatFlag(desc(3), 1, true), nullptr);

  // A second fill of the same database changes nothing.
  std::istringstream again("homogeneousPropertyFlagsIn_configData { { Desc sz 1 1 9 } }\n");
  // Descriptor 9 from the new stream is not taken in, so the size stays 2, yet the load number
  // follows the argument of this call and becomes 4.
  EXPECT_EQ(holder.fillDatabase(2, 4, &again, nullptr), holder.matPtDatabase.get());
  EXPECT_EQ(holder.matPtDatabase->matDatabase.size(), 2u);
  EXPECT_EQ(holder.matPtDatabase->matLoadNumber, 4);

  // The directory has to exist first, because writeDatabase stops when it cannot open its file.
  std::filesystem::create_directory("out");
  holder.writeDatabase("out/matdb.txt");
  const std::string text = qbtest::readFileOrEmpty("out/matdb.txt");
  // The first line is cut off and left unchecked; the comparison starts at the load number.
  const std::string body = text.substr(text.find('\n') + 1);
  EXPECT_EQ(body.rfind("matLoadNumber\t4\nmatDatabase\tsz\t2\ndesc\t1\t\t2\t\tFlagProperties\n", 0),
            0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(MaterialHolder, FillSetsOwnerLoadNumberAndInstructionName) {
  TestHolder holder;
  // The holder itself offers data for descriptor 1, and the instruction file names the same
  // descriptor, so the fill has to ask the holder for it.
  holder.descriptors = {desc(1)};
  holder.matPtDatabase = createMatPtDatabase(pt_CL);
  qbtest::writeFile("instructions.txt", "size 1 { descs 1 1 1 pos 1 tenMaker "
                                        "{ tensor { order 0 } size 1 symbol all 0 } }\n");
  holder.inhomogeneousPropertyInstructionsIn_configName = "instructions.txt";
  PhyMatPtDatabase* db = holder.fillDatabase(2, 6, nullptr, nullptr);
  ASSERT_EQ(db, holder.matPtDatabase.get());
  EXPECT_EQ(db->subconfig, &holder);
  EXPECT_EQ(db->matLoadNumber, 6);
  EXPECT_EQ(db->inhomogeneousInstructionsName, "instructions.txt");
  EXPECT_FALSE(db->isHomogeneous(desc(1)));
  EXPECT_EQ(holder.calls, 1); // the owner supplied descriptor 1's data
  EXPECT_DOUBLE_EQ((*holder.getMatProperty(desc(1), 1, true))(), 1.0);
}

TEST(MaterialHolder, DatabaseKindFollowsThePhysics) {
  // This relies on no maker being installed yet: without one, the solid physics has no database to
  // create.
  EXPECT_EQ(qbtest::stopMessageOf([] { createMatPtDatabase(pt_SL); }),
            "the solid material-point database is not available\n");
  setSolidMatPtDatabaseMaker([]() -> std::unique_ptr<PhyMatPtDatabase> {
    return std::make_unique<qbtest::TestDatabase>();
  });
  // One maker serves both pt_DIFF and pt_SL, while pt_RTE gets a database of another type even
  // with the maker installed.
  EXPECT_NE(dynamic_cast<qbtest::TestDatabase*>(createMatPtDatabase(pt_DIFF).get()), nullptr);
  EXPECT_NE(dynamic_cast<qbtest::TestDatabase*>(createMatPtDatabase(pt_SL).get()), nullptr);
  EXPECT_EQ(dynamic_cast<qbtest::TestDatabase*>(createMatPtDatabase(pt_RTE).get()), nullptr);
  // The maker outlives the test, so it is removed here; otherwise a later test that expects the
  // solid database to stop would get this one.
  setSolidMatPtDatabaseMaker(nullptr);
}

TEST(MaterialHolder, UnwritableDumpStopsNamingIt) {
  PhySubConfig4MatDB holder;
  holder.matPtDatabase = createMatPtDatabase(pt_no);
  // The parent directories do not exist, so the open fails, and the message must carry the path as
  // it was given.
  EXPECT_EQ(qbtest::stopMessageOf([&] { holder.writeDatabase("missing/dir/db.txt"); }),
            "cannot open the material database dump missing/dir/db.txt for writing\n");
}

// Counts calls of the copy hook. It lives at namespace scope because countCopy, a plain function,
// has nowhere else to keep it.
int g_copies = 0;
void countCopy(const std::string&) { ++g_copies; }
std::string otherFolder() { return "elsewhere"; }

// Reads a material file and tells whether the run's copy was asked for it.
bool materialFileIsNotCopied() {
  qbtest::writeFile("state.mat", "{ }\n");
  // Zeroed just before the read, so the answer covers this one file and no earlier calls.
  g_copies = 0;
  PhyMatPtDatabase db;
  std::string name = "state.mat";
  db.FillMaterialDataBase(2, name, nullptr, nullptr);
  return g_copies == 0;
}

TEST(MaterialHolder, RegistrationPointsAreReset) {
  // Each item pairs a step that installs something with a question that is true only once the
  // installation is gone. For the copy hook that is a read which leaves the counter at 0; for the
  // maker it is pt_SL stopping again.
  qbtest::expectStateItemsReset({
      {"material input-file copy and output folder", StateScope::PerProcess,
       [] {
         setMaterialInputFileCopy(countCopy);
         setMaterialOutputDirectory(otherFolder);
       },
       materialFileIsNotCopied},
      {"solid material-point database maker", StateScope::PerProcess,
       [] {
         setSolidMatPtDatabaseMaker(
             []() -> std::unique_ptr<PhyMatPtDatabase> { return std::make_unique<PhyMatPtDatabase>(); });
       },
       [] { return qbtest::stopMessageOf([] { createMatPtDatabase(pt_SL); }) != "(no stop)"; }},
  });
}

TEST(MaterialHolder, InstalledCopyReceivesTheFilesThatWereRead) {
  setMaterialInputFileCopy(countCopy);
  // The counterpart of the reset check: with the hook installed the same read must count at least
  // one copy, which shows that the question can also be answered with false.
  EXPECT_FALSE(materialFileIsNotCopied());
  setMaterialInputFileCopy(nullptr);
}

} // namespace
