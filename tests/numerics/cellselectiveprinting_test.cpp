/*
 * Follows cell printing from text to files: blocks are read from strings, instructions are linked
 * to their field sets, data files are opened, and destroying an instruction that has an open data
 * file writes its extent file. A second group derives time windows from output times and asks
 * whether intervals meet them. Files go to the working folder, and several tests expect it to hold
 * nothing beyond the crash report, so those must start in an empty folder. Failing input is
 * checked by the exact text of the stop.
 */
#include "numerics/cellselectiveprinting.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Collects what goes to standard output while it lives.
class ConsoleCapture {
public:
  // Swaps the buffer of std::cout for that of m_text. The old buffer is kept because the
  // destructor has to put it back before m_text dies, or std::cout would write into a destroyed
  // buffer.
  ConsoleCapture() : m_previous(std::cout.rdbuf(m_text.rdbuf())) {}
  ~ConsoleCapture() { std::cout.rdbuf(m_previous); }
  std::string text() const { return m_text.str(); }

private:
  // Declared ahead of m_previous because members are initialised in declaration order and the
  // initialiser of m_previous already uses this stream.
  std::ostringstream m_text;
  std::streambuf* m_previous;
};

// Default construction followed by a read; the result leaves by move or elision, which lets the
// move-only cellPrintInst use it. The stream state is not checked, since bad input is expected to
// stop inside the read.
template <class T>
T readFrom(const std::string& text) {
  T value;
  std::istringstream in(text);
  in >> value;
  return value;
}

std::string nameOf(const FEMCellSelect& criterion) {
  std::string name;
  criterion.getName(name);
  return name;
}

// The files directly in the working folder, but for the crash report of a stop.
std::vector<std::string> filesHere() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "crash_report.txt") names.push_back(name);
  }
  // Directory order is unspecified, so the names are sorted to give one fixed result.
  std::sort(names.begin(), names.end());
  return names;
}

// An input and the message it stops with.
struct StopCase {
  const char* text;
  const char* message;
};

// ---- cell selection criterion ----

TEST(FEMCellSelectTest, BlockSetsCountsSwitchesAndName) {
  struct Case {
    const char* block;
    int numCoFacets;
    bool hasCell;
    bool hasCoFacet;
    const char* name;
  };
  // In the first block cellFlag 1 2 is a count of one and the flag 2, and sz 2 1 5 2 7 1 gives two
  // co-facets, one with flag 5 and one with flags 7 and 1. The name joins the flags of a set
  // without a separator, hence f71. A flag 0 appears in the name but does not turn a switch on, as
  // the third and fourth blocks show, while -3 does.
  for (const Case& c : {
           Case{"{ cellFlag 1 2 cellCoFacetFlags sz 2 1 5 2 7 1 }", 2, true, true,
                "cellPhysics_Interiorf2_cofacet0_f5_cofacet1_f71"},
           Case{"{ }", 0, false, false, "cellPhysics_Interiorf"},
           Case{"{ # nothing but a comment\n cellFlag 1 0 }", 0, false, false,
                "cellPhysics_Interiorf0"},
           Case{"{ cellCoFacetFlags sz 2 0 1 0 }", 2, false, false,
                "cellPhysics_Interiorf_cofacet0_f_cofacet1_f0"},
           Case{"{ cellCoFacetFlags sz 2 1 0 1 -3 }", 2, false, true,
                "cellPhysics_Interiorf_cofacet0_f0_cofacet1_f-3"},
           Case{"{ cellFlag 2 4 9 }", 0, true, false, "cellPhysics_Interiorf49"},
       }) {
    const FEMCellSelect criterion = readFrom<FEMCellSelect>(c.block);
    EXPECT_EQ(c.numCoFacets, criterion.numCoFacetFlags) << c.block;
    EXPECT_EQ(c.numCoFacets, static_cast<int>(criterion.cellCoFacetFlags.size())) << c.block;
    EXPECT_EQ(c.hasCell, criterion.hasCellFlag) << c.block;
    EXPECT_EQ(c.hasCoFacet, criterion.hasCoFacetFlag) << c.block;
    EXPECT_EQ(c.name, nameOf(criterion)) << c.block;
  }
}

TEST(FEMCellSelectTest, MalformedBlocksStop) {
  // The cases go through the block in order: opening brace, key, the word sz, its number, the sign
  // of that number, the closing brace, and a flag list that breaks off. In the last one a second
  // co-facet is announced and its count is missing, so it stops as a failed integer read.
  for (const StopCase& c : {
           StopCase{"cellFlag 1 2 }", "FEMCellSelect does not start with '{'!\n"},
           StopCase{"{ cellFlags 1 2 }", "unknown key!\n"},
           StopCase{"{ cellCoFacetFlags 2 1 5 1 7 }",
                "Before size of cellCoFacetFlags keyword sz must be entered\n"},
           StopCase{"{ cellCoFacetFlags sz two }", "invalid file format for reading integer\n"},
           StopCase{"{ cellCoFacetFlags sz -1 }",
                "cell selection criterion: negative number of co-facet flags -1\n"},
           StopCase{"{ cellFlag 1 2",
                "end of input while reading the closing } of the cell selection criterion"},
           StopCase{"{ cellCoFacetFlags sz 2 1 5", "invalid file format for reading integer\n"},
       }) {
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readFrom<FEMCellSelect>(c.text); }))
        << c.text;
  }
}

TEST(FEMCellSelectDeathTest, WrongOpeningStopsWithACrashReportEntry) {
  QB_EXPECT_FATAL(readFrom<FEMCellSelect>("[ ]"), "FEMCellSelect does not start with '{'!\n");
  // A word that is no integer is echoed after buf before the stop, so the console text is checked
  // as well.
  QB_EXPECT_ECHO_THEN_FATAL(readFrom<FEMCellSelect>("{ cellCoFacetFlags sz many }"),
                            "buf\nmany\n", "invalid file format for reading integer\n");
}

// ---- cell print instruction ----

TEST(CellPrintInstTest, BlockAndFileNames) {
  cellPrintInst instruction = readFrom<cellPrintInst>(
      "{ # the second set\n phyFldSetIndex 1 selCriterion { cellFlag 1 3 } }");
  EXPECT_EQ(1, instruction.phyFldSetIndex);
  EXPECT_TRUE(instruction.selCriterion.hasCellFlag);
  EXPECT_FALSE(instruction.hasDataFile());

  std::string name;
  // The last argument picks the extension, .txt for false and .lim for true. The call also stores
  // the folder in outputDirectory, which the extent file uses later, so a call with an empty
  // folder clears it.
  instruction.getFileName(name, "out/run", false);
  EXPECT_EQ("out/run/cellPhysics_Interiorf3.txt", name);
  EXPECT_EQ("out/run", instruction.outputDirectory);
  instruction.getFileName(name, "", true);
  EXPECT_EQ("cellPhysics_Interiorf3.lim", name);
  EXPECT_EQ("", instruction.outputDirectory);

  // The defaults: nothing printed yet.
  const cellPrintInst fresh;
  EXPECT_EQ(0, fresh.phyFldSetIndex);
  EXPECT_EQ(nullptr, fresh.fldSet);
  EXPECT_EQ(0, fresh.numColumns);
  // Minimum and maximum start inverted, so that the first point printed can replace both and an
  // untouched axis can be recognised by its minimum above its maximum.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(8.988465674311579e307, fresh.crdMin[i]);
    EXPECT_EQ(-8.988465674311579e307, fresh.crdMax[i]);
  }
  EXPECT_EQ(8.988465674311579e307, fresh.tMin);
  EXPECT_EQ(-8.988465674311579e307, fresh.tMax);
}

TEST(CellPrintInstTest, MalformedBlocksStop) {
  for (const StopCase& c : {
           StopCase{"phyFldSetIndex 0 }", "cellPrintInst does not start with '{'!\n"},
           StopCase{"{ index 0 }", "unknown key!\n"},
           StopCase{"{ phyFldSetIndex first }", "invalid file format for reading integer\n"},
           StopCase{"{ phyFldSetIndex 0 selCriterion [ ] }",
                "FEMCellSelect does not start with '{'!\n"},
           StopCase{"{ phyFldSetIndex 0",
                "end of input while reading the closing } of the cell print instruction"},
       }) {
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readFrom<cellPrintInst>(c.text); }))
        << c.text;
  }
}

// An instruction owns its data file: it cannot be copied, and a move hands the file over.
static_assert(!std::is_copy_constructible_v<cellPrintInst>);
static_assert(!std::is_copy_assignable_v<cellPrintInst>);
static_assert(!std::is_copy_constructible_v<SelectiveFieldsOutput>);

// ---- printing record ----

class PrintFlds4CellsTest : public ::testing::Test {
protected:
  // The field sets name fields by StrsL, Vel and Disp, so these have to be known before a block is
  // read. The table outlives a single test, which is why TearDown resets it.
  void SetUp() override { setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {2, "Vel"}, {5, "StrsL"}}); }
  void TearDown() override { resetPhyFShortNames(); }
};

// Two field sets: set 0 with a partial request on every co-facet, a plain one and an unprinted
// partial one; set 1 with one request.
const char* const kTwoSets =
    "physicsFldSets size 2\n"
    "  first 3\n"
    "    a { rT 2 e_Index 1000 pfc phyF StrsL cT DT }\n"
    "    b { rT 1 pfc phyF Vel cT DX }\n"
    "    c { rT 2 printVal 0 }\n"
    "  second 1\n"
    "    a { rT 0 e_Index -1 pfc phyF Disp cT DT }\n";

TEST_F(PrintFlds4CellsTest, DefaultsAndBlockKeys) {
  const PrintFlds4Cells fresh;
  EXPECT_EQ(MONOMIALHIER, fresh.baseType);
  EXPECT_EQ(3, fresh.basisOrder);
  EXPECT_EQ(naturalM, fresh.basisMode);
  EXPECT_EQ("none", fresh.instructionFile);
  EXPECT_FALSE(fresh.isActive());

  PrintFlds4Cells record;
  std::istringstream in(std::string("{ # cell printing\n") + kTwoSets +
                        "cellSelPhysInstructions size 1 { phyFldSetIndex 1 selCriterion { } }\n"
                        "baseType CARTPOLY basisMode cartM basisOrder 5 }");
  in >> record;
  EXPECT_EQ(CARTPOLY, record.baseType);
  EXPECT_EQ(cartM, record.basisMode);
  EXPECT_EQ(5, record.basisOrder);
  ASSERT_EQ(2u, record.physicsFldSets.size());
  EXPECT_EQ(3, record.physicsFldSets[0].numRequests);
  // A set read without a default field keeps field 0 where a request names none.
  EXPECT_EQ(PhyFldC(0, 0), record.physicsFldSets[0].requests[2].pfc);
  ASSERT_EQ(1u, record.cellSelPhysInstructions.size());
  EXPECT_EQ(1, record.cellSelPhysInstructions[0].phyFldSetIndex);
  // Read, not yet linked.
  EXPECT_FALSE(record.isActive());

  // A negative order keeps the one there is; the automatic key stands alone before "}".
  PrintFlds4Cells automatic;
  std::istringstream autoIn("{ basisOrder -2 cellSelPhysInstructions_auto }");
  autoIn >> automatic;
  EXPECT_EQ(3, automatic.basisOrder);
  EXPECT_TRUE(automatic.cellSelPhysInstructions.empty());
}

TEST_F(PrintFlds4CellsTest, MalformedBlocksStop) {
  // Both lists give the same text when the word size is missing, while each has its own for a
  // negative number.
  for (const StopCase& c : {
           StopCase{"physicsFldSets size 0 }", "PrintFlds4Cells does not start with '{'!\n"},
           StopCase{"{ basisOrders 2 }", "unknown key!\n"},
           StopCase{"{ physicsFldSets 2 }", "physicsFldSets is not followed by size\n"},
           StopCase{"{ cellSelPhysInstructions sz 1 }", "physicsFldSets is not followed by size\n"},
           StopCase{"{ cellSelPhysInstructions size -1 }",
                "cell print instructions: negative number of instructions -1\n"},
           StopCase{"{ physicsFldSets size -2 }",
                "cell field printing: negative number of field sets -2\n"},
           StopCase{"{ basisOrder high }", "invalid file format for reading integer\n"},
           StopCase{"{ cellSelPhysInstructions size 1 { phyFldSetIndex 0 } ",
                "end of input while reading the closing } of the cell field printing"},
       }) {
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] {
                PrintFlds4Cells record;
                std::istringstream in(c.text);
                in >> record;
              }))
        << c.text;
  }
}

TEST_F(PrintFlds4CellsTest, LinkingGivesColumnsPerRequestAndTheSmallestCoFacetCount) {
  PrintFlds4Cells record;
  std::istringstream in(std::string("{ ") + kTwoSets +
                        "cellSelPhysInstructions size 3\n"
                        " { phyFldSetIndex 0 selCriterion { cellCoFacetFlags sz 3 1 4 1 5 1 6 } }\n"
                        " { phyFldSetIndex 0 selCriterion { cellCoFacetFlags sz 1 1 4 } }\n"
                        " { phyFldSetIndex 1 selCriterion { cellFlag 1 2 cellCoFacetFlags sz 2 "
                        "1 4 1 5 } }\n}");
  in >> record;
  // Linking counts columns for each instruction from the requests of its field set and from its
  // own number of co-facets, which is why instructions 0 and 1 share a set and still differ. The
  // smallest co-facet count comes from 3, 1 and 2.
  record.readInstructionFile();
  EXPECT_EQ(3, record.numCellSelPhysInstructions);
  EXPECT_TRUE(record.isActive());
  EXPECT_EQ(1, record.minNumCoFacetFlags);

  const std::vector<cellPrintInst>& inst = record.cellSelPhysInstructions;
  // Partial on every one of 3 co-facets: 6 columns; then 1; the unprinted request none.
  EXPECT_EQ((std::vector<int>{0, 6, 7, 7}), inst[0].columnOffsets);
  EXPECT_EQ(7, inst[0].numColumns);
  // One co-facet takes 2 columns for the partial request. The offsets have one entry more than
  // there are requests, and the last equals numColumns.
  EXPECT_EQ((std::vector<int>{0, 2, 3, 3}), inst[1].columnOffsets);
  EXPECT_EQ(3, inst[1].numColumns);
  EXPECT_EQ((std::vector<int>{0, 1}), inst[2].columnOffsets);
  // The link is a pointer to an element of physicsFldSets, so adding or removing sets after
  // linking could leave it dangling.
  EXPECT_EQ(&record.physicsFldSets[0], inst[0].fldSet);
  EXPECT_EQ(&record.physicsFldSets[1], inst[2].fldSet);

  // Without instructions the smallest count is the largest int.
  PrintFlds4Cells none;
  none.readInstructionFile();
  EXPECT_EQ(INT_MAX, none.minNumCoFacetFlags);
  EXPECT_FALSE(none.isActive());
}

TEST_F(PrintFlds4CellsTest, FieldSetIndexOutsideTheSetsStops) {
  // With two sets, 2 is the first index past the end. Reading accepts both values; the check
  // happens at linking, when the number of sets is known.
  for (int index : {2, -1}) {
    PrintFlds4Cells record;
    std::istringstream in(std::string("{ ") + kTwoSets + "cellSelPhysInstructions size 1 " +
                          "{ phyFldSetIndex " + std::to_string(index) + " } }");
    in >> record;
    EXPECT_EQ("cell print instruction 0: phyFldSetIndex " + std::to_string(index) +
                  " is outside the 2 field sets\n",
              qbtest::stopMessageOf([&] { record.readInstructionFile(); }));
  }
}

TEST_F(PrintFlds4CellsTest, WithoutInstructionsSetUpOpensNothing) {
  PrintFlds4Cells record;
  std::istringstream in(std::string("{ ") + kTwoSets + "}");
  in >> record;
  record.setUp("");
  EXPECT_FALSE(record.isActive());
  EXPECT_TRUE(filesHere().empty());
}

TEST_F(PrintFlds4CellsTest, InstructionsComeFromTheMeshFileWhenTheBlockGivesNone) {
  qbtest::writeFile("cube.facetCofacetPhy",
                    "instructions # read when the block has none\n"
                    "size 2\n"
                    "{ phyFldSetIndex 0 selCriterion { cellCoFacetFlags sz 1 1 4 } }\n"
                    "{ phyFldSetIndex 1 selCriterion { cellFlag 1 2 } }\n");
  // setUp does not create folders: a missing one stops it, as a later test shows, so the folder is
  // made first.
  fs::create_directory("out");
  PrintFlds4Cells record;
  std::istringstream in(std::string("{ ") + kTwoSets + "}");
  in >> record;
  record.setInstructionFileFromMesh("cube");
  EXPECT_EQ("cube.facetCofacetPhy", record.instructionFile);
  // One call reads the file, links the instructions and opens a data file for each. With a single
  // co-facet the partial request needs 2 columns, giving the offsets 0, 2, 3, 3.
  record.setUp("out");
  ASSERT_EQ(2, record.numCellSelPhysInstructions);
  EXPECT_TRUE(record.isActive());
  EXPECT_EQ((std::vector<int>{0, 2, 3, 3}), record.cellSelPhysInstructions[0].columnOffsets);
  EXPECT_TRUE(fs::exists("out/cellPhysics_Interiorf_cofacet0_f4.txt"));
  EXPECT_TRUE(fs::exists("out/cellPhysics_Interiorf2.txt"));
  EXPECT_TRUE(record.cellSelPhysInstructions[1].hasDataFile());
}

TEST_F(PrintFlds4CellsTest, InstructionsInTheBlockLeaveTheFileUnread) {
  // The file would stop the read if it were opened.
  qbtest::writeFile("cube.facetCofacetPhy", "instructions count 1\n");
  PrintFlds4Cells record;
  std::istringstream in(std::string("{ ") + kTwoSets +
                        "cellSelPhysInstructions size 1 { phyFldSetIndex 1 } }");
  in >> record;
  // Naming the file does not read it; setUp turns to it only when the block has given no
  // instructions.
  record.setInstructionFileFromMesh("cube");
  ConsoleCapture console;
  record.setUp("");
  EXPECT_EQ("", console.text());
  EXPECT_EQ(1, record.numCellSelPhysInstructions);
  EXPECT_TRUE(fs::exists("cellPhysics_Interiorf.txt"));  // no leading "/"
}

TEST_F(PrintFlds4CellsTest, MissingInstructionFileOnlyGivesANote) {
  PrintFlds4Cells record;
  std::istringstream in(std::string("{ ") + kTwoSets + "}");
  in >> record;
  record.setInstructionFileFromMesh("absent");
  // The note goes to standard output and the run goes on with an inactive record, in contrast to a
  // file that exists and cannot be parsed.
  ConsoleCapture console;
  record.setUp("");
  EXPECT_EQ("Cannot open this file\tabsent.facetCofacetPhy\n", console.text());
  EXPECT_FALSE(record.isActive());
  EXPECT_TRUE(filesHere().empty());
}

TEST_F(PrintFlds4CellsTest, MalformedInstructionFilesStop) {
  // Each case overwrites one file. The empty file stops with a failed read, which sets it apart
  // from an absent file, and the last file promises two instructions and holds one.
  for (const StopCase& c : {
           StopCase{"instructions count 1\n", "physicsFldSets is not followed by size\n"},
           StopCase{"instructions size one\n", "invalid file format for reading integer\n"},
           StopCase{"", "invalid file format for reading double\n"},
           StopCase{"instructions size 2 { phyFldSetIndex 0 }\n",
                "end of input while reading the opening { of the cell print instruction"},
       }) {
    qbtest::writeFile("mesh.facetCofacetPhy", c.text);
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] {
                PrintFlds4Cells record;
                record.setInstructionFileFromMesh("mesh");
                record.readInstructionFile();
              }))
        << c.text;
  }
}

TEST_F(PrintFlds4CellsTest, InstructionsGivingOneFileNameStop) {
  // The two instructions use different field sets, but the file name is built from the criterion
  // alone, so both give cellPhysics_Interiorf4.txt. setUp has to find this before it opens
  // anything.
  PrintFlds4Cells record;
  std::istringstream in(std::string("{ ") + kTwoSets +
                        "cellSelPhysInstructions size 2 { phyFldSetIndex 0 selCriterion { "
                        "cellFlag 1 4 } } { phyFldSetIndex 1 selCriterion { cellFlag 1 4 } } }");
  in >> record;
  EXPECT_EQ("two cell print instructions select the same cells and write one file "
            "cellPhysics_Interiorf4.txt\n",
            qbtest::stopMessageOf([&] { record.setUp(""); }));
  // Neither file was opened, so neither writes an extent file.
  record.cellSelPhysInstructions.clear();
  EXPECT_TRUE(filesHere().empty());
}

TEST_F(PrintFlds4CellsTest, DataFileThatCannotBeOpenedStops) {
  PrintFlds4Cells record;
  std::istringstream in(std::string("{ ") + kTwoSets +
                        "cellSelPhysInstructions size 1 { phyFldSetIndex 0 } }");
  in >> record;
  QB_EXPECT_ECHO_THEN_FATAL(record.setUp("no/such/folder"),
                            "fileName\tno/such/folder/cellPhysics_Interiorf.txt\n",
                            "Cannot open the file\n");
}

// ---- extent files ----

// An instruction with its data file opened in the working folder.
cellPrintInst openedInstruction(const std::string& criterion) {
  // getFileName must come before the stream is opened: it supplies the name and also stores the
  // folder for the extent file. Setting dataOut is what makes the destructor write that file.
  cellPrintInst instruction = readFrom<cellPrintInst>("{ selCriterion " + criterion + " }");
  std::string name;
  instruction.getFileName(name, "", false);
  instruction.dataOut = std::make_unique<std::ofstream>(name);
  return instruction;
}

TEST(CellPrintExtentTest, InstructionThatPrintedNothingWritesZerosAndTheStartTimes) {
  {
    // The inner scope ends the instruction's life, which closes the data file and writes the
    // extent file before either is read.
    cellPrintInst instruction = openedInstruction("{ cellFlag 1 1 }");
    *instruction.dataOut << "values\n";
  }
  // An instruction that printed nothing zeroes its coordinates but leaves its times at the start
  // values. The expected line goes through a stream of default precision, as the written digits
  // depend on it.
  std::ostringstream sentinel;
  sentinel << "tMin\t" << 8.988465674311579e307 << "\ttMax\t" << -8.988465674311579e307 << "\n";
  EXPECT_EQ("0\t0\t0\t\n0\t0\t0\t\n" + sentinel.str(),
            qbtest::readFileOrEmpty("cellPhysics_Interiorf1.lim"));
  EXPECT_EQ("values\n", qbtest::readFileOrEmpty("cellPhysics_Interiorf1.txt"));
}

TEST(CellPrintExtentTest, WidenedExtentIsWrittenAndOnlyAnInvertedOneIsZeroed) {
  {
    cellPrintInst instruction = openedInstruction("{ cellFlag 1 7 }");
    // x spans [-1, 2]; y is the single negative value -5; z was never widened.
    instruction.crdMin[0] = -1.0;
    instruction.crdMax[0] = 2.0;
    instruction.crdMin[1] = -5.0;
    instruction.crdMax[1] = -5.0;
    instruction.tMin = 0.25;
    instruction.tMax = 1.5;
  }
  // The lines hold the minima, the maxima and the times. Equal limits are not inverted, so y stays
  // at -5 although it is negative, while z still has its minimum above its maximum and becomes 0.
  EXPECT_EQ("-1\t-5\t0\t\n2\t-5\t0\t\ntMin\t0.25\ttMax\t1.5\n",
            qbtest::readFileOrEmpty("cellPhysics_Interiorf7.lim"));
}

TEST(CellPrintExtentTest, OnlyAnInstructionWithAnOpenedFileWritesItsExtent) {
  {
    cellPrintInst unopened = readFrom<cellPrintInst>("{ selCriterion { cellFlag 1 3 } }");
    std::string name;
    // Making a name is not enough: without an open stream the destructor writes nothing.
    unopened.getFileName(name, "", false);
  }
  EXPECT_TRUE(filesHere().empty());

  // A moved instruction hands its file over: one extent file, written by the new owner.
  std::vector<cellPrintInst> list;
  // The temporary is destroyed at the end of this statement and must not write an extent file,
  // having given its stream away. The next line may move the element again when the vector grows.
  list.push_back(openedInstruction("{ cellFlag 1 8 }"));
  list.emplace_back();
  EXPECT_FALSE(fs::exists("cellPhysics_Interiorf8.lim"));
  list.front().tMin = 3.0;
  list.clear();
  const std::string lim = qbtest::readFileOrEmpty("cellPhysics_Interiorf8.lim");
  EXPECT_NE(std::string::npos, lim.find("tMin\t3\t")) << lim;
}

TEST(CellPrintExtentDeathTest, ExtentFileThatCannotBeOpenedStops) {
  // Only the upper folder is made. The data file opens in the working folder, and the changed
  // outputDirectory then makes the destructor fail on the extent file.
  fs::create_directory("gone");
  QB_EXPECT_FATAL(
      {
        cellPrintInst instruction = openedInstruction("{ }");
        instruction.outputDirectory = "gone/below";
      },
      "cannot open the cell print extent file gone/below/cellPhysics_Interiorf.lim\n");
}

// ---- selective fields output ----

TEST(SelectiveFieldsOutputTest, Defaults) {
  const SelectiveFieldsOutput out;
  EXPECT_EQ("_SelectiveFields.render", out.renderFileName);
  EXPECT_EQ("_SelectiveFields.meta", out.metaFileName);
  EXPECT_TRUE(out.allTimes);
  EXPECT_TRUE(out.cellPrint);
  EXPECT_EQ(-1, out.printOrder);
  EXPECT_EQ(1e-7, out.tolerance);
  EXPECT_EQ(nullptr, out.renderOut);
  EXPECT_EQ(0, out.numFieldLists);
  EXPECT_EQ(0, out.numTimes);
  EXPECT_TRUE(out.fieldKeys.empty());
  EXPECT_TRUE(out.outputTimes.vals.empty());
}

TEST(SelectiveFieldsOutputTest, WindowsAroundTheOutputTimes) {
  struct Case {
    std::vector<double> times;
    double halfWidth;
  };
  // In four of the rows the half width is the tolerance 1e-7 times the largest magnitude in the
  // list: -4 gives 4e-7 and 3 gives 3e-7. In the row with 1e8 that time does not count and the
  // width follows 1.0. A lone 0 gives a window of no width.
  for (const Case& c : {Case{{0.5, 2.0}, 2e-7}, Case{{-4.0, 1.0}, 4e-7}, Case{{1.0, 1e8}, 1e-7},
                        Case{{0.0}, 0.0}, Case{{3.0, 1.0, 2.0}, 3e-7}}) {
    SelectiveFieldsOutput out;
    out.outputTimes.vals = c.times;
    out.setTimes();
    EXPECT_DOUBLE_EQ(c.halfWidth, out.halfWidth) << c.times.back();
    // Windows follow the list order, not the sorted one.
    EXPECT_EQ(c.times.front(), out.firstTime);
    EXPECT_EQ(c.times.back(), out.lastTime);
    EXPECT_DOUBLE_EQ(c.times.front() - c.halfWidth, out.windowStart);
    EXPECT_DOUBLE_EQ(c.times.back() + c.halfWidth, out.windowEnd);
    EXPECT_EQ(static_cast<int>(c.times.size()), out.numTimes);
    ASSERT_EQ(c.times.size(), out.lowerTimes.vals.size());
    ASSERT_EQ(c.times.size(), out.upperTimes.vals.size());
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_DOUBLE_EQ(c.times[i] - c.halfWidth, out.lowerTimes.vals[i]);
      EXPECT_DOUBLE_EQ(c.times[i] + c.halfWidth, out.upperTimes.vals[i]);
    }
    // The output times themselves do not move.
    EXPECT_EQ(c.times, out.outputTimes.vals);
  }
}

TEST(SelectiveFieldsOutputTest, ShiftedCopiesKeepTheEntriesAndTheSpacing) {
  SelectiveFieldsOutput out;
  out.outputTimes.vals = {1.0, 2.0};
  out.outputTimes.minSpacing = 1.0;
  out.outputTimes.entries.resize(1);
  out.outputTimes.entries[0].step = 1.0;
  out.setTimes();
  for (const ValsBlock* shifted : {&out.lowerTimes, &out.upperTimes}) {
    EXPECT_EQ(1.0, shifted->minSpacing);
    ASSERT_EQ(1u, shifted->entries.size());
    // The copied entry keeps the step given and the defaults of a new entry.
    EXPECT_EQ(1.0, shifted->entries[0].step);
    EXPECT_EQ(0.0, shifted->entries[0].start);
    EXPECT_EQ(1.0, shifted->entries[0].end);
    EXPECT_EQ(-1, shifted->entries[0].num);
    EXPECT_TRUE(shifted->entries[0].inclusive);
  }
}

TEST(SelectiveFieldsOutputTest, OverlapWithAndWithoutTheAllTimesSwitch) {
  struct Case {
    std::vector<double> times;
    bool allTimes;
    double tStart;
    double tEnd;
    bool overlaps;
  };
  // For 0.5 and 2.0 the half width is 2e-7. With allTimes the tested range starts just below 0,
  // not at the first window: -1e-11 still meets it and -2e-10 does not, and it ends at 2.0000002.
  // Without allTimes each window counts by itself, so [1.0, 1.5] falls between two, 0.5000001 lies
  // inside the first and 0.5000003 beyond it. A single 0 has zero width, so just the exact value
  // matches.
  for (const Case& c : {
           Case{{0.5, 2.0}, true, 2.1, 2.2, false},
           Case{{0.5, 2.0}, true, -5.0, -1e-11, true},
           Case{{0.5, 2.0}, true, -5.0, -2e-10, false},
           Case{{0.5, 2.0}, true, 1.0, 1.5, true},
           Case{{0.5, 2.0}, true, 2.0000001, 3.0, true},
           Case{{0.5, 2.0}, false, 1.0, 1.5, false},
           Case{{0.5, 2.0}, false, 1.9, 1.9999999, true},
           Case{{0.5, 2.0}, false, 0.5000001, 0.6, true},
           Case{{0.5, 2.0}, false, 0.5000003, 0.6, false},
           Case{{0.0}, false, -1.0, 0.0, true},
           Case{{0.0}, false, 1e-12, 1.0, false},
           Case{{0.0}, false, -1.0, -1e-12, false},
       }) {
    SelectiveFieldsOutput out;
    out.outputTimes.vals = c.times;
    out.allTimes = c.allTimes;
    out.setTimes();
    EXPECT_EQ(c.overlaps, out.overlapsTimes(c.tStart, c.tEnd))
        << c.allTimes << " [" << c.tStart << ", " << c.tEnd << "]";
  }
  // With no times at all nothing overlaps one by one.
  SelectiveFieldsOutput none;
  // setTimes is not called here because it would stop on an empty list; the query has to work on
  // empty windows.
  none.allTimes = false;
  EXPECT_FALSE(none.overlapsTimes(-1.0, 1.0));
}

TEST(SelectiveFieldsOutputTest, OverlapTestAllocatesNothing) {
  SelectiveFieldsOutput out;
  out.outputTimes.vals = {0.5, 1.0, 1.5, 2.0};
  out.allTimes = false;
  out.setTimes();
  int hits = 0;
  // Counting starts after setTimes, which fills the window lists and so allocates.
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 100; ++k) hits += out.overlapsTimes(0.01 * k, 0.01 * k + 0.005) ? 1 : 0;
  EXPECT_EQ(0u, watch.count());
  EXPECT_EQ(1, hits);  // only [0.5, 0.505] meets a window
}

TEST(SelectiveFieldsOutputTest, RenderFileOnlyWithFieldKeysAndNewOnEveryCall) {
  SelectiveFieldsOutput none;
  none.outputTimes.vals = {1.0};
  none.setTimes();
  EXPECT_EQ(nullptr, none.renderOut);
  EXPECT_EQ(0, none.numFieldLists);
  EXPECT_DOUBLE_EQ(1.0 + 1e-7, none.windowEnd);  // windows are derived all the same
  EXPECT_TRUE(filesHere().empty());

  SelectiveFieldsOutput out;
  out.renderFileName = "run.render";
  out.fieldKeys = {{PhyFldC(1, 0)}, {}};
  out.outputTimes.vals = {1.0};
  out.setTimes();
  EXPECT_EQ(2, out.numFieldLists);
  ASSERT_NE(nullptr, out.renderOut);
  *out.renderOut << "first" << std::flush;
  EXPECT_EQ("first", qbtest::readFileOrEmpty("run.render"));
  // Opening again empties the file, so a second call drops what was written. The flushes are
  // needed because the file is read while the stream is still open.
  out.setTimes();
  EXPECT_EQ("", qbtest::readFileOrEmpty("run.render"));
  *out.renderOut << "second" << std::flush;
  EXPECT_EQ("second", qbtest::readFileOrEmpty("run.render"));
}

TEST(SelectiveFieldsOutputTest, FailuresStop) {
  SelectiveFieldsOutput noTimes;
  EXPECT_EQ("Must have provided time values\n", qbtest::stopMessageOf([&] { noTimes.setTimes(); }));

  SelectiveFieldsOutput unopenable;
  unopenable.renderFileName = "no/such/folder/run.render";
  // One list without keys is enough to demand a render file; the time value is given so that just
  // the opening can fail.
  unopenable.fieldKeys.resize(1);
  unopenable.outputTimes.vals = {1.0};
  QB_EXPECT_ECHO_THEN_FATAL(unopenable.setTimes(), "fileName\tno/such/folder/run.render\n",
                            "Cannot open the file\n");
}

TEST(SelectiveFieldsOutputDeathTest, NoTimesStopsWithACrashReportEntryAfterOpeningTheRender) {
  SelectiveFieldsOutput out;
  out.fieldKeys.resize(1);
  // The render file is opened before the times are checked, so it exists even though the call
  // stops.
  QB_EXPECT_FATAL(out.setTimes(), "Must have provided time values\n");
  EXPECT_TRUE(fs::exists("_SelectiveFields.render"));
}

}  // namespace
}  // namespace qb
