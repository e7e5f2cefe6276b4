/*
 * Runs the material database on small literal texts and checks what it stores, answers, rotates
 * and prints. The parser tests call readDatabaseText directly, while most later ones go through
 * FillMaterialDataBase, which combines the text with what a TestHolder, attached as subconfig,
 * supplies for single descriptors. The holder is set up before a fill and also records how it was
 * called, so a test can tell data read from the text from data requested of the owner. Isotropy
 * and rotation queries depend on a finished fill, because the fill builds the per-descriptor
 * tables they read. Failure cases compare the stop message in full.
 */
#include "config/phymatptdatabase.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/matdbtestsupport.h"
#include "numerics/lincoordtransform.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::desc;
using qbtest::TestDatabase;
using qbtest::TestHolder;

namespace {

// A file with every optional part: database-wide lists, a label, boundary data, a block that names
// no descriptor and two blocks for one descriptor.
const char* const kDatabaseFile =
    "# material database\n"
    "physicsFlags { 3 { 7 8 } 0 { 1 } }\n"
    "physicsProperties { 1 { 2.5 } }\n"
    "myLabel\n"
    "{\n"
    "  { Desc sz 2 1 1 1 2 fp { Flags sz 2 key 3 val ( 4 ) key 3 value ( 5 ) "
    "      Properties sz 1 key 1 flagValue ( 1.5 ) } }\n"
    "  { fp { Flags sz 1 key 9 Value ( 9 ) } }\n"
    "  { boundary Desc sz 1 1 7 FlagProperty { properties sz 1 key 2 val ( 2.25 ) } }\n"
    "  { Desc sz 1 1 2 flagproperty { Properties sz 1 key 4 val ( 6 ) } }\n"
    "}\n";

// Maps a failed lookup to -1.0, a value that the lookups tested below do not expect, so a null
// result shows up as a failed comparison instead of a crash.
double scalarOf(const vTensor<double>* t) { return t == nullptr ? -1.0 : (*t)(); }

TEST(MaterialDatabaseFile, ReadsListsBlocksLevelsAndReplacements) {
  PhyMatPtDatabase db;
  std::istringstream in(kDatabaseFile);
  db.readDatabaseText(in, "none");

  // The list is sized by the highest index, not by the number of entries: index 3 gives four
  // slots, the later index 0 fills the first without shrinking the list, and 1 and 2 stay empty.
  ASSERT_EQ(db.physicsFlags.size(), 4u);
  EXPECT_EQ(db.physicsFlags[0], std::vector<int>{1});
  EXPECT_TRUE(db.physicsFlags[1].empty());
  EXPECT_TRUE(db.physicsFlags[2].empty());
  EXPECT_EQ(db.physicsFlags[3], (std::vector<int>{7, 8}));
  ASSERT_EQ(db.physicsProperties.size(), 2u);
  EXPECT_EQ(db.physicsProperties[1], std::vector<double>{2.5});

  // The block without descriptors is dropped; descriptor 2's later block replaces the first.
  ASSERT_EQ(db.matDatabase.size(), 3u);
  // "Desc sz 2 1 1 1 2" reads as two descriptors, each a length of 1 followed by its number, so
  // one block supplies both descriptor 1 and descriptor 2.
  const PhyMatPtData& d1 = db.matDatabase.at(desc(1));
  EXPECT_TRUE(d1.cellLevel);
  ASSERT_EQ(d1.flags.size(), 1u);
  EXPECT_EQ(d1.flags.at(3)(), 5); // the key given twice keeps the value read last
  EXPECT_DOUBLE_EQ(d1.properties.at(1)(), 1.5);
  const PhyMatPtData& d2 = db.matDatabase.at(desc(2));
  // Replacement is of the whole entry and not a merge by key: flag 3 and property 1 from the
  // shared first block are gone, and just property 4 of the later block remains.
  EXPECT_TRUE(d2.flags.empty());
  ASSERT_EQ(d2.properties.size(), 1u);
  EXPECT_DOUBLE_EQ(d2.properties.at(4)(), 6.0);
  // The word boundary at the start of this block is what turns cellLevel off; the blocks without
  // it end up with true.
  EXPECT_FALSE(db.matDatabase.at(desc(7)).cellLevel);
  EXPECT_FALSE(db.hasScalarDatabase);
}

// An outer pair with nothing inside is a complete, valid input, in contrast to "{ x }" in the
// table of malformed texts.
TEST(MaterialDatabaseFile, OnlyOuterBracesGiveNoData) {
  PhyMatPtDatabase db;
  std::istringstream in("{ }\n");
  db.readDatabaseText(in, "none");
  EXPECT_TRUE(db.matDatabase.empty());
  EXPECT_TRUE(db.physicsFlags.empty());
}

// The last argument of a lookup is the level, compared with the cellLevel of the entry. A
// descriptor and key that both exist still give null when the level differs.
TEST(MaterialDatabaseFile, LookupsAnswerByDescriptorKeyAndLevel) {
  PhyMatPtDatabase db;
  std::istringstream in(kDatabaseFile);
  db.readDatabaseText(in, "none");

  EXPECT_DOUBLE_EQ(scalarOf(db.findProperty(desc(1), 1, true)), 1.5);
  ASSERT_NE(db.findFlag(desc(1), 3, true), nullptr);
  EXPECT_EQ((*db.findFlag(desc(1), 3, true))(), 5);
  // The stored tensor itself, not a copy.
  EXPECT_EQ(db.findProperty(desc(1), 1, true), &db.matDatabase.at(desc(1)).properties.at(1));
  // Another level, an absent key and an absent descriptor give nothing.
  EXPECT_EQ(db.findFlag(desc(1), 3, false), nullptr);
  EXPECT_EQ(db.findProperty(desc(1), 2, true), nullptr);
  // Descriptor 7 came from the boundary block, so the same key is found with false here and gives
  // null with true on the next line.
  EXPECT_DOUBLE_EQ(scalarOf(db.findProperty(desc(7), 2, false)), 2.25);
  EXPECT_EQ(db.findProperty(desc(7), 2, true), nullptr);
  EXPECT_EQ(db.findFlag(desc(42), 3, true), nullptr);
  EXPECT_EQ(db.findProperty(desc(42), 1, true), nullptr);
  EXPECT_EQ(db.matDatabase.size(), 3u); // lookups insert nothing
}

// Pairs an input with the exact stop message. The comparison covers the whole string, so the
// trailing newline that some messages have and others lack is part of the expectation.
struct StopCase {
  const char* text;
  const char* message;
};

TEST(MaterialDatabaseFile, MalformedFilesStopWithTheirMessages) {
  // One word before the opening brace is accepted as a label, so the first row stops on its second
  // word. Several rows simply end too early, inside a descriptor list, a Flags block or the outer
  // braces, and must stop instead of returning a partly read database.
  const StopCase cases[] = {
      {"label1 label2 { }", "input should start with {"},
      {"{ x }", "subinput should start with {"},
      {"{ { Desc sz 1 1 1 } ", "subinput should start with {"},
      {"{ { Desc 1 1 1 } }", "Wrong map of GPDescriptor format\n"},
      {"{ { Desc sz one } }", "invalid file format for reading integer\n"},
      {"{ { Desc sz -1 } }", "a descriptor list has a negative count -1\n"},
      {"{ { bogus } }", "Invalid buf"},
      {"{ { Desc sz 1 1 1 ", "Invalid buf"},
      {"{ { fp x } }", "input should start with {"},
      {"{ { fp { Flags 1 } } }", "\n"},
      {"{ { fp { Flags sz 1 kee 1 val 1 } } }", "(buf != key)\n"},
      {"{ { fp { Flags sz 1 key x val 1 } } }", "invalid file format for reading integer\n"},
      {"{ { fp { Properties sz 1 key 1 vaule 1 } } }",
       "((buf != flagValue) && (buf != value) && (buf != Value))\n"},
      {"{ { fp { junk } } }", "Invalid buf\n"},
      {"{ { fp { Flags sz 0 ", "Invalid buf\n"},
      {"physicsFlags [ 1 { 2 } ] { }", "physicsFlags should start with {"},
      {"physicsFlags { x { 2 } } { }", "invalid file format for reading integer\n"},
      {"physicsFlags { -2 { 2 } } { }", "physicsFlags has a negative index -2\n"},
      {"physicsProperties 1 { 2 } { }", "physicsProperties should start with {"},
  };
  for (const StopCase& c : cases) {
    // A new database for each row keeps entries read before one stop out of the next case.
    PhyMatPtDatabase db;
    std::istringstream in(c.text);
    EXPECT_EQ(qbtest::stopMessageOf([&] { db.readDatabaseText(in, "none"); }), c.message)
        << c.text;
  }
}

TEST(MaterialDatabaseFile, MalformedFileStopsTheProcess) {
  QB_EXPECT_FATAL(
      {
        PhyMatPtDatabase db;
        std::istringstream in("{ { Desc 1 1 1 } }");
        db.readDatabaseText(in, "none");
      },
      "Wrong map of GPDescriptor format\n");
}

// ---- the fill ----

class MaterialFill : public ::testing::Test {
protected:
  // The database holds a plain pointer to the holder, so the holder has to outlive its use by db.
  void SetUp() override { db.subconfig = &holder; }
  // Fills for two space dimensions. Call it once per test: str() replaces the text but does not
  // clear an end-of-file state that an earlier fill may have left on the stream.
  void fillFrom(const std::string& text) {
    stream.str(text);
    db.FillMaterialDataBase(2, name, &stream, nullptr);
  }

  // Declared before db so that it is destroyed after it; members are destroyed in reverse order
  // and db points here.
  TestHolder holder;
  TestDatabase db;
  // Passed to the fill as a modifiable string: the fill overwrites it with "inFile" for inline
  // data or with the file name found in the stream.
  std::string name = "none";
  std::istringstream stream;
};

// Property 5 of descriptor 2 follows the first coordinate.
const char* const kInstructionOnDesc2 =
    "inhomogeneousPropertyInstructionsIn_configData size 1\n"
    "{ descs 1 1 2 pos 5 tenMaker { tensor { order 0 } size 1 symbol all 0 } }\n";

TEST_F(MaterialFill, InlineDataAndInstructionsMakePositionDependentProperties) {
  holder.supplies = true;
  // The two sections are read from one stream, one after the other: first the data for descriptors
  // 1 and 2, then the instruction that makes property 5 of descriptor 2 depend on position.
  fillFrom(std::string("homogeneousPropertyFlagsIn_configData\n"
                       "{ { Desc sz 2 1 1 1 2 fp { Properties sz 1 key 5 val ( 0.5 ) } } }\n") +
           kInstructionOnDesc2);
  EXPECT_EQ(name, "inFile");
  EXPECT_EQ(db.inhomogeneousInstructionsName, "inFile");
  EXPECT_TRUE(db.flagsRead);
  EXPECT_TRUE(db.filled);
  EXPECT_EQ(db.hasInhomogeneousInstructions, 1);
  // Stays false because the instruction lists its descriptors; an instruction with an empty list
  // would set it.
  EXPECT_FALSE(db.allInhomogeneous);
  // The owner gave no descriptors: those of the file are the list.
  EXPECT_TRUE(db.isHomogeneous(desc(1)));
  EXPECT_FALSE(db.isHomogeneous(desc(2)));
  // Descriptor 2 was completed through the owner with flag 0 and no values; descriptor 1 was not
  // asked (the file gave its data).
  EXPECT_EQ(holder.calls, 1);
  EXPECT_EQ(holder.lastFlag, 0);
  EXPECT_TRUE(holder.lastValues.empty());
  EXPECT_TRUE(db.isIsotropic(desc(1)));

  // Evaluation writes into the object passed in, so each check works on its own copy and the
  // stored entry can be compared afterwards.
  PhyMatPtData point = db.matDatabase.at(desc(2));
  // "symbol all 0" selects coordinate 0, so property 5 changes from the 0.5 of the file to 0.75,
  // and the second coordinate -1.0 plays no part.
  db.setPointProperties(desc(2), {0.75, -1.0}, point);
  EXPECT_DOUBLE_EQ(point.properties.at(5)(), 0.75);
  // Without coordinates nothing is evaluated, and the stored data keep their value.
  PhyMatPtData still = db.matDatabase.at(desc(2));
  db.setPointProperties(desc(2), {}, still);
  EXPECT_DOUBLE_EQ(still.properties.at(5)(), 0.5);
  EXPECT_DOUBLE_EQ(db.matDatabase.at(desc(2)).properties.at(5)(), 0.5);
  // Descriptor 1 has no maker: its property stays.
  PhyMatPtData other = db.matDatabase.at(desc(1));
  db.setPointProperties(desc(1), {0.75}, other);
  EXPECT_DOUBLE_EQ(other.properties.at(5)(), 0.5);
}

TEST_F(MaterialFill, ASecondFillReadsNothing) {
  fillFrom("homogeneousPropertyFlagsIn_configData { { Desc sz 1 1 1 } } none\n");
  const auto sizeBefore = db.matDatabase.size();
  // Names a descriptor that the first text lacks, so reading it by mistake would add an entry and
  // change the size.
  std::istringstream second("homogeneousPropertyFlagsIn_configData { { Desc sz 1 1 9 } }\n");
  db.FillMaterialDataBase(2, name, &second, nullptr);
  EXPECT_EQ(db.matDatabase.size(), sizeBefore);
  // Extracting the first word proves more than the unchanged size: a fill that had consumed even
  // one word would leave a different one here.
  std::string rest;
  second >> rest;
  EXPECT_EQ(rest, "homogeneousPropertyFlagsIn_configData"); // the stream was not touched
}

// A file name found in the stream is recorded but the file is not opened, which is why
// materials.txt need not exist. A name passed in with a null stream is opened, as
// FilesAreReadWhenNoStreamIsGiven shows.
TEST_F(MaterialFill, NamedFileOnlyRecordsTheNameAndTheOwnerFillsTheData) {
  holder.descriptors = {desc(3), desc(4)};
  ::testing::internal::CaptureStderr();
  fillFrom("homogeneousPropertyFlagsIn_configName materials.txt next\n");
  const std::string skipped = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(skipped.find("skipping unknown word next\n"), std::string::npos) << skipped;
  EXPECT_EQ(name, "materials.txt");
  EXPECT_FALSE(db.flagsRead);
  // One call for each of the two listed descriptors, since neither got data from a file.
  EXPECT_EQ(holder.calls, 2);
  // The test holder supplies the descriptor's own number as property 1, so 4.0 shows that this
  // entry was requested for descriptor 4 and not copied from descriptor 3.
  EXPECT_DOUBLE_EQ(db.matDatabase.at(desc(4)).properties.at(1)(), 4.0);
  EXPECT_EQ(db.inhomogeneousInstructionsName, "none"); // "next" was consumed and ignored
  EXPECT_EQ(db.hasInhomogeneousInstructions, 0);
  EXPECT_TRUE(db.isHomogeneous(desc(3)));
  // Descriptors never filled are homogeneous when no instruction names them.
  EXPECT_TRUE(db.isHomogeneous(desc(30)));
}

TEST_F(MaterialFill, FilesAreReadWhenNoStreamIsGiven) {
  qbtest::writeFile("mat.txt", "{ { Desc sz 1 1 6 fp { Properties sz 1 key 2 val ( 3 ) } } }\n");
  // "Descs 0" is an empty descriptor list, which applies the instruction to every descriptor. "vm
  // *=" makes the maker multiply the stored value instead of replacing it.
  qbtest::writeFile("instr.txt", "size 1 { Descs 0 pos 2 tenMaker "
                                 "{ tensor { order 0 } vm *= size 1 symbol all 1 } }\n");
  // Both names have to be set before the fill, because with a null stream they are the source of
  // the data and of the instructions.
  name = "mat.txt";
  db.inhomogeneousInstructionsName = "instr.txt";
  db.FillMaterialDataBase(3, name, nullptr, nullptr);
  EXPECT_TRUE(db.flagsRead);
  EXPECT_EQ(name, "mat.txt");
  EXPECT_TRUE(db.allInhomogeneous);
  EXPECT_EQ(db.spaceDim, 3);
  // An instruction without descriptors makes every descriptor position-dependent, also those
  // that were never filled.
  EXPECT_FALSE(db.isHomogeneous(desc(6)));
  EXPECT_FALSE(db.isHomogeneous(desc(99)));
  ASSERT_EQ(db.inhomogeneousInstructions.size(), 1u);
  // The empty list is expanded to the descriptors known to the database, here just number 6.
  // Unfilled descriptors such as 99 are covered by allInhomogeneous instead.
  EXPECT_EQ(db.inhomogeneousInstructions[0].descs, std::vector<GPDescriptor>{desc(6)});
  PhyMatPtData point = db.matDatabase.at(desc(6));
  // Property 2 starts at 3 and "symbol all 1" selects the second coordinate, 4.0, so the product
  // is 12; plain replacement would give 4.
  db.setPointProperties(desc(6), {1.0, 4.0}, point);
  EXPECT_DOUBLE_EQ(point.properties.at(2)(), 12.0); // 3 *= the second coordinate
}

TEST_F(MaterialFill, LaterInstructionForTheSameKeyWins) {
  std::istringstream in("size 2\n"
                        "{ descs 1 1 2 pos 5 tenMaker { tensor { order 0 } size 1 symbol all 0 } }\n"
                        "{ descs 1 1 2 pos 5 tenMaker { tensor { order 0 } size 1 symbol all 1 } }\n");
  // Bypasses the fill, so the order matters: the instructions must be read before the makers for
  // the listed descriptors can be built from them.
  db.readInstructionText(in);
  db.buildPointwiseMakers({desc(2)});
  PhyMatPtData data;
  // The property must exist before evaluation, since a maker updates an entry and does not create
  // one.
  data.properties[5].setScalar(0.0);
  // The first instruction would write 7.0 from coordinate 0 and the second writes 8.0 from
  // coordinate 1, so the value tells which maker survived.
  db.setPointProperties(desc(2), {7.0, 8.0}, data);
  EXPECT_DOUBLE_EQ(data.properties.at(5)(), 8.0);
  // A maker for a property the data do not hold stops.
  PhyMatPtData empty;
  EXPECT_EQ(qbtest::stopMessageOf([&] { db.setPointProperties(desc(2), {1.0}, empty); }),
            "cannot find given position\n");
}

// Two ways of having no instructions: a text that declares zero of them, and a name that means no
// file even when it is capitalised.
TEST_F(MaterialFill, SizeZeroAndCapitalNoneReadNoInstructions) {
  std::istringstream zero("size 0\n");
  db.readInstructionText(zero);
  db.buildPointwiseMakers({desc(1)});
  EXPECT_EQ(db.hasInhomogeneousInstructions, 0);
  db.inhomogeneousInstructionsName = "None";
  db.readInhomogeneousInstructions(nullptr); // would stop if it tried to open "None"
  EXPECT_TRUE(db.inhomogeneousInstructions.empty());
}

TEST_F(MaterialFill, FillFailuresStopWithTheirMessages) {
  // The owner refuses to supply data in this test, so a descriptor without file data cannot be
  // completed and the fill has to stop.
  holder.supplies = false;
  holder.descriptors = {desc(1)};
  EXPECT_EQ(qbtest::stopMessageOf([&] { fillFrom("something\n"); }),
            "entry must be either homogeneousPropertyFlagsIn_configData or "
            "homogeneousPropertyFlagsIn_configName\n");

  // Each failure gets its own database, because a stopped fill may leave the previous one half set
  // up.
  TestDatabase noData;
  noData.subconfig = &holder;
  std::string none = "none";
  EXPECT_EQ(qbtest::stopMessageOf([&] { noData.FillMaterialDataBase(2, none, nullptr, nullptr); }),
            "Could not set homogeneous material property\n");

  TestDatabase inhomogeneous;
  inhomogeneous.subconfig = &holder;
  // The refusal by the owner is the same as above; marking the descriptor as position-dependent is
  // what selects the other message.
  holder.positionDependent = {desc(1)};
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { inhomogeneous.FillMaterialDataBase(2, none, nullptr, nullptr); }),
            "Could not set inhomogeneous material property\n");

  // No owner is attached: the stop comes from opening the file, before the owner is needed.
  TestDatabase missing;
  std::string absent = "absent.txt";
  EXPECT_EQ(qbtest::stopMessageOf([&] { missing.FillMaterialDataBase(2, absent, nullptr, nullptr); }),
            "Could not open material input properties and flags\n");

  TestDatabase noInstructions;
  noInstructions.inhomogeneousInstructionsName = "absent.txt";
  EXPECT_EQ(qbtest::stopMessageOf([&] { noInstructions.readInhomogeneousInstructions(nullptr); }),
            "Cannot open config file for random data\n");

  std::istringstream unsized("count 1\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { noInstructions.readInstructionText(unsized); }),
            "File should start with size\n");

  TestDatabase otherDimension;
  // A dimension set beforehand must agree with the argument of the fill. Here 3 meets 2, and the
  // stop reports the failed condition itself.
  otherDimension.spaceDim = 3;
  EXPECT_EQ(
      qbtest::stopMessageOf([&] { otherDimension.FillMaterialDataBase(2, none, nullptr, nullptr); }),
      "(spaceDim != spaceDimIn)\n");
}

TEST_F(MaterialFill, OptionsAreKept) {
  blitz::Array<int, 1> options(3);
  options = 4, 5, 6;
  holder.descriptors = {desc(1)};
  db.FillMaterialDataBase(2, name, nullptr, &options);
  ASSERT_EQ(db.subConfigOptions.extent(0), 3);
  EXPECT_EQ(db.subConfigOptions(2), 6);
  // Blitz arrays can share storage between array objects, so the source is changed after the fill
  // to show that the stored options do not follow it.
  options(2) = 0;
  EXPECT_EQ(db.subConfigOptions(2), 6); // a copy
}

// ---- rotation types, isotropy and rotated copies ----

TEST(MaterialRotation, RotationTypesDecideIsotropy) {
  TestHolder holder;
  holder.descriptors = {desc(1), desc(2), desc(3)};
  TestDatabase db;
  db.subconfig = &holder;
  // types gives the rotation type for a key in general, and typesByDesc overrides it for one
  // descriptor. Key 3 is therefore unrotated for descriptor 1, general for 2 and compliance for 3.
  db.types = {{1, mtt_unrotated}, {2, mtt_notCarried}, {3, mtt_unrotated}};
  db.typesByDesc = {{2, {{3, mtt_general}}}, {3, {{3, mtt_compliance}}}};
  // Keyed by descriptor: the physics answers for number 3 alone, which makes it isotropic although
  // its compliance tensor is of a rotating type.
  db.isotropy = {{3, 1}};
  std::string name = "none";
  std::istringstream in("homogeneousPropertyFlagsIn_configData { "
                        "{ Desc sz 1 1 1 fp { Properties sz 2 key 1 val ( 1 ) key 2 val ( 2 ) } } "
                        "{ Desc sz 1 1 2 fp { Properties sz 1 key 3 val ( 3 ) } } "
                        "{ Desc sz 1 1 3 fp { Properties sz 1 key 3 val ( 3 ) } } }\n");
  db.FillMaterialDataBase(2, name, &in, nullptr);
  EXPECT_TRUE(db.isIsotropic(desc(1)));  // types 3 and 4 only
  EXPECT_FALSE(db.isIsotropic(desc(2))); // a general tensor, no answer of the physics
  EXPECT_TRUE(db.isIsotropic(desc(3)));  // the physics answers isotropic
  // Every key seen anywhere gets a type for every descriptor.
  EXPECT_EQ(db.rotationTypeByPos.at(desc(1)).size(), 3u);
  EXPECT_EQ(db.completed, 3);
  // A descriptor that was not filled has no default answer here and stops, whereas isHomogeneous
  // answers true for one that no instruction names.
  EXPECT_EQ(qbtest::stopMessageOf([&] { db.isIsotropic(desc(8)); }),
            "could not find is isotropic value => return with error, this should have been set "
            "in void PhyMatPtDatabase::FillMaterialDataBase()  set_RotationType(pDescriptors, "
            "allPossiblePropertyPoss)\n");
}

class RotatedCopies : public ::testing::Test {
protected:
  void SetUp() override {
    holder.descriptors = {desc(1), desc(2)};
    db.subconfig = &holder;
    // Must be set before the fill, which derives the rotation table from it. The three keys cover
    // the three treatments: rotate, copy unchanged, and leave out of a rotated copy.
    db.types = {{1, mtt_stiffness}, {2, mtt_unrotated}, {3, mtt_notCarried}};
    std::string name = "none";
    // Descriptor 1 holds all three keys plus a flag. Descriptor 2 holds just the unrotated key 2
    // and comes out isotropic, which gives the tests one descriptor of each sort.
    std::istringstream in(std::string("homogeneousPropertyFlagsIn_configData { "
                                      "{ Desc sz 1 1 1 fp { Flags sz 1 key 8 val ( 2 ) "
                                      "Properties sz 3 key 1 val ") +
                          qbtest::orthotropicStiffness2D() +
                          " key 2 val ( 7 ) key 3 val ( 9 ) } } "
                          "{ Desc sz 1 1 2 fp { Properties sz 1 key 2 val ( 7 ) } } }\n");
    db.FillMaterialDataBase(2, name, &in, nullptr);
  }
  TestHolder holder;
  TestDatabase db;
};

TEST_F(RotatedCopies, AnisotropicDataAreRotatedIntoANewCopy) {
  const double theta = 0.3;
  const vTensorArray2<double> R = qbtest::planeRotation(theta);
  PhyMatPtData& stored = db.matDatabase.at(desc(1));
  // Receives ownership of a newly made copy. The returned pointer refers to the same object and is
  // valid only as long as this one holds it.
  std::unique_ptr<PhyMatPtData> created;
  PhyMatPtData* rotated = db.getRotatedMaterialData(desc(1), stored, R, created);
  ASSERT_TRUE(created);
  EXPECT_EQ(rotated, created.get());
  EXPECT_EQ(rotated->flags.at(8)(), 2);
  EXPECT_EQ(rotated->properties.count(3), 0u);          // not carried
  EXPECT_DOUBLE_EQ(rotated->properties.at(2)(), 7.0);  // copied unrotated
  // Repeats the stiffness that SetUp put into the database text, so the two must be changed
  // together. The expected result is computed from these plain arrays rather than from the stored
  // tensor.
  const double C[3][3] = {{10, 2, 0.5}, {2, 4, 0.25}, {0.5, 0.25, 3}};
  double expected[3][3];
  qbtest::rotateStiffness2DByRule(C, R, expected);
  const vTensor<double>& Cr = rotated->properties.at(1);
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) EXPECT_NEAR(Cr(I, J), expected[I][J], 1e-12) << I << J;
  // The stored data are untouched.
  EXPECT_DOUBLE_EQ(stored.properties.at(1)(0, 0), 10.0);

  // An isotropic descriptor gives its own data back.
  std::unique_ptr<PhyMatPtData> none;
  PhyMatPtData& iso = db.matDatabase.at(desc(2));
  // No copy is made in this case, so the result aliases the stored entry and writing through it
  // would change the database.
  EXPECT_EQ(db.getRotatedMaterialData(desc(2), iso, R, none), &iso);
  EXPECT_FALSE(none);
}

TEST_F(RotatedCopies, MissingEntriesStop) {
  const vTensorArray2<double> R = qbtest::planeRotation(0.1);
  PhyMatPtData data = db.matDatabase.at(desc(1));
  std::unique_ptr<PhyMatPtData> created;
  // Descriptor 5 was not part of the fill, so the question of isotropy stops the call before any
  // rotation type is looked up.
  EXPECT_EQ(qbtest::stopMessageOf([&] { db.getRotatedMaterialData(desc(5), data, R, created); }),
            "Could not find isIso boolean for desc\n");
  // Key 11 is added after the fill and so has no rotation type. Descriptor 1 is anisotropic, hence
  // its properties are gone through one by one and this key is reached.
  data.properties[11].setScalar(1.0);
  const std::string missingType =
      "Could not find the rotation type for the given descriptor, this means rotation type is not "
      "set by function virtual mTensorT getMaterialTensor_Type4Rotation(const GPDescriptor& desc, "
      "int pos), in this case one can comment this line and assume no rotation option\n";
  EXPECT_EQ(qbtest::stopMessageOf([&] { db.getRotatedMaterialData(desc(1), data, R, created); }),
            missingType);

  x2X transform;
  transform.hasRotation = true;
  transform.rotMatrix.reference(qbtest::planeRotation(0.2));
  db.materialAxesTransform = &transform;
  // The same untyped key 11 stops the in-place rotation too, but with a message of its own; a
  // descriptor missing from the table altogether gives the message of the rotated copy.
  EXPECT_EQ(qbtest::stopMessageOf([&] { db.rotateMaterialDataInPlace(desc(1), data); }),
            "Need to provide the type of rotation needed\n");
  // A descriptor without rotation types stops as the rotated copy does.
  PhyMatPtData unknown = db.matDatabase.at(desc(1));
  EXPECT_EQ(qbtest::stopMessageOf([&] { db.rotateMaterialDataInPlace(desc(5), unknown); }),
            missingType);
}

TEST_F(RotatedCopies, InPlaceRotationFollowsTheMaterialAxes) {
  PhyMatPtData data = db.matDatabase.at(desc(1));
  // Without a transformation, or one without rotation, nothing changes.
  db.rotateMaterialDataInPlace(desc(1), data);
  EXPECT_DOUBLE_EQ(data.properties.at(1)(0, 0), 10.0);
  x2X transform;
  transform.rotMatrix.reference(qbtest::planeRotation(std::acos(-1.0) / 2));
  // The database keeps the address, so switching on hasRotation below takes effect without
  // assigning the pointer again. The transformation must stay alive while it is attached.
  db.materialAxesTransform = &transform;
  db.rotateMaterialDataInPlace(desc(1), data);
  // A rotation matrix is present, but hasRotation decides and is still off, so the quarter turn is
  // not applied.
  EXPECT_DOUBLE_EQ(data.properties.at(1)(0, 0), 10.0);

  // A quarter turn exchanges the two axes: (0,0) and (1,1) swap, (0,2) becomes -(1,2).
  transform.hasRotation = true;
  db.rotateMaterialDataInPlace(desc(1), data);
  const vTensor<double>& C = data.properties.at(1);
  // A tolerance is needed because the cosine of the computed quarter turn is not exactly zero.
  // Traced from the stored values, 10 and 4 change places, 0.5 and 0.25 change places and sign,
  // and 2 and 3 stay.
  EXPECT_NEAR(C(0, 0), 4.0, 1e-12);
  EXPECT_NEAR(C(1, 1), 10.0, 1e-12);
  EXPECT_NEAR(C(0, 1), 2.0, 1e-12);
  EXPECT_NEAR(C(0, 2), -0.25, 1e-12);
  EXPECT_NEAR(C(1, 2), -0.5, 1e-12);
  EXPECT_NEAR(C(2, 2), 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(data.properties.at(2)(), 7.0);
  // A property that is not carried keeps its value when rotating in place; it is missing only from
  // the separate copy made by getRotatedMaterialData.
  EXPECT_DOUBLE_EQ(data.properties.at(3)(), 9.0);
}

TEST(MaterialRotation, PositionDependentAnisotropicEntryIsRotatedAfterTheTypesAreKnown) {
  // The owner returns values for descriptor 4 during the fill: its stiffness is rotated once the
  // rotation types exist, instead of stopping on the isotropy question.
  TestHolder holder;
  holder.descriptors = {desc(4)};
  // The numbers returned for descriptor 4 are what triggers the rotation during the fill.
  holder.valuesToReturn[4] = {1.0};
  TestDatabase db;
  db.subconfig = &holder;
  // Key 1 is the one the holder adds and is not rotated; key 6 is the stiffness given in the text.
  db.types = {{1, mtt_unrotated}, {6, mtt_stiffness}};
  x2X transform;
  transform.hasRotation = true;
  transform.rotMatrix.reference(qbtest::planeRotation(std::acos(-1.0) / 2));
  db.materialAxesTransform = &transform;
  std::string name = "none";
  std::istringstream in(std::string("homogeneousPropertyFlagsIn_configData { "
                                    "{ Desc sz 1 1 4 fp { Properties sz 1 key 6 val ") +
                        qbtest::orthotropicStiffness2D() +
                        " } } }\n"
                        "inhomogeneousPropertyInstructionsIn_configData size 1 "
                        "{ descs 1 1 4 pos 1 tenMaker { tensor { order 0 } size 1 symbol all 0 } }\n");
  db.FillMaterialDataBase(2, name, &in, nullptr);
  EXPECT_FALSE(db.isHomogeneous(desc(4)));
  EXPECT_FALSE(db.isIsotropic(desc(4)));
  const vTensor<double>& C = db.matDatabase.at(desc(4)).properties.at(6);
  // Also shows that the rotation is applied once: a second quarter turn would bring 10 back to
  // (0,0) and 4 back to (1,1).
  EXPECT_NEAR(C(0, 0), 4.0, 1e-12);
  EXPECT_NEAR(C(1, 1), 10.0, 1e-12);
  EXPECT_DOUBLE_EQ(db.matDatabase.at(desc(4)).properties.at(1)(), 4.0);
}

TEST(MaterialRotation, FillPointDataCopiesAndCompletes) {
  TestHolder holder;
  holder.descriptors = {desc(1)};
  TestDatabase db;
  db.subconfig = &holder;
  std::string name = "none";
  // With no stream and the name "none", the entry for descriptor 1 comes entirely from the owner.
  db.FillMaterialDataBase(2, name, nullptr, nullptr);
  PhyMatPtData data;
  std::vector<double> values;
  EXPECT_TRUE(db.fillPointData(values, desc(1), data));
  // Filling a point asks the owner with flag 1, while completing an entry during the database fill
  // uses flag 0.
  EXPECT_EQ(holder.lastFlag, 1);
  EXPECT_DOUBLE_EQ(data.properties.at(1)(), 1.0);
  PhyMatPtData untouched;
  // A marker that would reveal a change: for a descriptor absent from the database the call
  // returns false and must leave the caller's data as they were.
  untouched.properties[3].setScalar(3.0);
  EXPECT_FALSE(db.fillPointData(values, desc(9), untouched));
  EXPECT_EQ(untouched.properties.size(), 1u);
  PhyMatPtData homogeneous;
  EXPECT_TRUE(db.fillHomogeneousData(desc(1), homogeneous));
  EXPECT_DOUBLE_EQ(homogeneous.properties.at(1)(), 1.0);
}

// ---- the dump ----

TEST(MaterialDump, WritesCountsDescriptorsAndTensors) {
  PhyMatPtDatabase db;
  db.matLoadNumber = 7;
  std::istringstream in("{ { Desc sz 1 1 3 fp { Flags sz 1 key 2 val ( 5 ) "
                        "Properties sz 1 key 4 val ( 1.5 ) } } { Desc sz 1 1 8 } }\n");
  db.readDatabaseText(in, "none");
  // Indexing creates what is missing, so this line adds descriptor 9 and its key 1 with a tensor
  // that was not set, which the dump prints as NULLTENSOR.
  db.matDatabase[desc(9)].properties[1]; // an empty tensor
  std::ostringstream out;
  printDatabase(out, db);
  const std::string text = out.str();
  // The first line holds an address; the rest is fixed.
  const std::string rest = text.substr(text.find('\n') + 1);
  // The tensors are printed with their own output operator, so the expected text fixes the layout
  // of the dump and not the number format of a tensor.
  std::ostringstream flag5, prop15;
  flag5 << db.matDatabase.at(desc(3)).flags.at(2);
  prop15 << db.matDatabase.at(desc(3)).properties.at(4);
  EXPECT_EQ(rest, "matLoadNumber\t7\n"
                  "matDatabase\tsz\t3\n"
                  "desc\t1\t\t3\t\tFlagProperties\n"
                  "matFlags\tsz\t1\n"
                  "pos\t2\tval\n" +
                      flag5.str() +
                      "\n"
                      "matProperties\tsz\t1\n"
                      "pos\t4\tval\n" +
                      prop15.str() +
                      "\n\n"
                      "desc\t1\t\t8\t\tFlagProperties\n"
                      "matFlags\tsz\t0\n"
                      "matProperties\tsz\t0\n\n"
                      "desc\t1\t\t9\t\tFlagProperties\n"
                      "matFlags\tsz\t0\n"
                      "matProperties\tsz\t1\n"
                      "pos\t1\tval\nNULLTENSOR\n\n");
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the first line without depending on the address in it.
  EXPECT_EQ(text.rfind("subconfig\t", 0), 0u);
  // Guards against a tensor printing as nothing, in which case the comparison above would still
  // agree with itself.
  EXPECT_NE(flag5.str().find('5'), std::string::npos);
}

} // namespace

namespace {

// ---- the scalar database of a material file ----

const char* const kScalarDatabaseFile =
    "matScalarDatabase\n"
    "{ ft SLFrac data {\n"
    "  descriptorSet { flags { 3 6 } } PhyMatPtDataScalar { isHomog n interiorDesc n "
    "    ScalarProperties { ( 2 , 0.5 ) } }\n"
    "  descriptorSet { flag 8 } PhyMatPtDataScalar { } } }\n"
    "{ { Desc sz 1 1 3 fp { Properties sz 1 key 1 val ( 4 ) } } }\n";

TEST(MaterialScalarData, ScalarEntriesAreLinkedToTheirDescriptors) {
  // Registered before the read so that the manager factory is in place when the text names SLFrac.
  registerScalarMatManager(pt_SLFrac, qbtest::makeTestScalarManager);
  PhyMatPtDatabase db;
  std::istringstream in(kScalarDatabaseFile);
  db.readDatabaseText(in, "none");
  ASSERT_TRUE(db.hasScalarDatabase);
  // One entry for each descriptorSet, not for each descriptor: the set with flags 3 and 6 is a
  // single entry that both descriptors refer to.
  ASSERT_EQ(db.scalarDatabase.data.size(), 2u);

  // Descriptor 3 had data: they keep them, take the scalar entry and become position-dependent.
  const PhyMatPtData& d3 = db.matDatabase.at(desc(3));
  EXPECT_DOUBLE_EQ(d3.properties.at(1)(), 4.0);
  // The existing level wins over "interiorDesc n" of the scalar entry, which sets the level only
  // for an entry created by the link, as descriptor 6 shows.
  EXPECT_TRUE(d3.cellLevel);
  // The link is the address of the element inside scalarDatabase, which keeps ownership, so that
  // element must stay in place while descriptors refer to it.
  EXPECT_EQ(d3.scalarData, &db.scalarDatabase.data[0]);
  EXPECT_FALSE(d3.ownsScalarData);
  EXPECT_EQ(d3.scalarIndex, 0);
  EXPECT_FALSE(db.isHomogeneousMap.at(desc(3)));
  // Descriptor 6 had none: an entry with only scalar data, its level from interiorDesc.
  const PhyMatPtData& d6 = db.matDatabase.at(desc(6));
  EXPECT_TRUE(d6.properties.empty());
  EXPECT_FALSE(d6.cellLevel);
  EXPECT_EQ(d6.scalarData, &db.scalarDatabase.data[0]);
  EXPECT_FALSE(db.isHomogeneousMap.at(desc(6)));
  const PhyMatPtData& d8 = db.matDatabase.at(desc(8));
  EXPECT_EQ(d8.scalarData, &db.scalarDatabase.data[1]);
  EXPECT_EQ(d8.scalarIndex, 1);
  // The scalar block of descriptor 8 is empty, so without "isHomog n" it counts as homogeneous.
  EXPECT_TRUE(db.isHomogeneousMap.at(desc(8)));
  // The echo of an inline database goes to the output folder under the physics' name.
  EXPECT_NE(qbtest::readFileOrEmpty("./_ft_SLFrac.scalarMatdb"), "");
}

TEST(MaterialScalarData, CopiesShareScalarDataAndOwnedDataAreDeletedOnce) {
  auto* owned = new PhyMatPtDataScalar();
  owned->ScalarFlags[1] = 2;
  {
    PhyMatPtData point;
    // Passing true hands the allocation over to point, which deletes it at the end of the block;
    // the test must not delete it itself.
    point.setScalarData(owned, true);
    // Copy construction, assignment and copyMaterialFlags share the pointer but drop ownership.
    // The copies must therefore not outlive the owner, which holds here because point is declared
    // first and destroyed last.
    PhyMatPtData copy(point);
    EXPECT_EQ(copy.scalarData, owned);
    EXPECT_FALSE(copy.ownsScalarData);
    PhyMatPtData assigned;
    assigned = point;
    EXPECT_FALSE(assigned.ownsScalarData);
    TestDatabase db;
    PhyMatPtData flagsOnly;
    db.copyMaterialFlags(point, flagsOnly, desc(1));
    EXPECT_EQ(flagsOnly.scalarData, owned);
    EXPECT_FALSE(flagsOnly.ownsScalarData);
    EXPECT_EQ(flagsOnly.scalarIndex, 0);
  } // point deletes owned; the copies do not (a sanitizer build checks it)
}

} // namespace
