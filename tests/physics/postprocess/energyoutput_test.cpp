// The files of the end-of-run energy post-processing: energies (periodic and final), fronts,
// detailed fronts and names, against text built here from hand-computed sums.
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "energytestrecords.h"
#include "physics/postprocess/energyoutput.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qbtest;
namespace fs = std::filesystem;

namespace {

// One record without initial, interior or boundary facets. SS: outflow (-1, -2, 3), inflow
// (4, 0.5, -0.25), sources B = 2 (gain), D = 0.5 (no gain), balance 1.5. JJ: inflow (0.25, 0.125,
// 0.5), balance 0.75. Scalars 0.375 and -1.
const char* const kRecordHead = "7\t2\t0\t0.5\t1\n"
                                "\t0\t0\t0\n"
                                "\t-1\t-2\t3\n"
                                "\t4\t0.5\t-0.25\n"
                                "\t2\t0.5\t1.5\n"
                                "\t0.25\t0.125\t0.5\n"
                                "\t\t0.75\n"
                                "\t2\t0.375\t-1\n";
// The tail holds two flags: the first 0 says that no EE block follows, and the 0 after the empty
// line says that no front values follow.
const std::string kRecord = std::string(kRecordHead) + "\t0\n\n\t0\n";
// The same with an EE block: outflow (-0.5, -1, 1), inflow (3, 0.5, -0.5), sources 1 and 0.25,
// balance 1.
const std::string kExactRecord = std::string(kRecordHead) +
                                 "\t1\n\t-0.5\t-1\t1\n\t3\t0.5\t-0.5\n\t1\t0.25\t1\n\n\t0\n";

// A statistic of the record's location written in full.
std::string stat(const std::string& value) {
  // Sum and max carry the same value because the expected text belongs to runs over a single
  // record. With a second record the two could part and this helper would no longer fit.
  return "sum\t" + value + "\tmax\t" + value +
         "\tloc\tpatchID\t7\telementLoc\t2\tlevel\t0\tminPatchTime\t0.5\tmaxPatchTime\t1";
}
// The text of a statistic that received no value: the sum and the location stay 0 and the maximum
// keeps its start value, the lowest double. That differs from stat("0"), where a 0 was entered
// together with its location.
std::string unsetStat() {
  std::ostringstream s;
  s.precision(16);
  s << "sum\t0\tmax\t" << std::numeric_limits<double>::lowest()
    << "\tloc\tpatchID\t0\telementLoc\t0\tlevel\t0\tminPatchTime\t0\tmaxPatchTime\t0";
  return s.str();
}

// Worked from kRecordHead: the K loss is 4 - 1 = 3 and the U loss 0.5 - 2 = -1.5, so T loses 1.5.
// Nin is 4 + 0.5 - 0.25 + 2 = 6.25 and Nloss is 1.5 + (3 - 0.25) + 2 + 0.5 = 6.75. The out line is
// in minus loss: 0 - 3 = -3 for K and 6.25 - 6.75 = -0.5 for N. TotDiss adds -0.5 and the balance
// 1.5 to 1.
const std::string kFemBlock =
    "fem\n"
    "Kin\tK^i\t0\tUin\tU^i\t0\tTin\tT^i\t0\tPin\tP^i\t0\tSin\tS^i\t2\tNin\t\tN^i\t6.25\n"
    "Kloss\tK^l\t3\tUloss\tU^l\t-1.5\tTloss\tT^l\t1.5\tNloss\tN^l\t6.75\n"
    "Kout\tK^o\t-3\tUout\tU^o\t1.5\tTout\tT^o\t-1.5\tNout\tN^o\t-0.5\n"
    "PDsBdy\t\\Delta_\\mathrm{B}\t" + stat("-0.5") + "\n"
    "PDsIfc\t\\Delta_\\mathrm{I}\t" + stat("0") + "\n"
    "PDsTtl\t\\Delta_{\\mathrm{BI}}\t" + stat("-0.5") + "\n"
    "NumDiss\t\\Delta_*\t" + stat("1.5") + "\n"
    "TotDiss\t\\Delta_\\mathrm{t}\t" + stat("1") + "\n";

// These values come from the JJ lines: err is the balance 0.75 and errInf is 0.25 + 0.125 + 0.5 =
// 0.875. errInt and errB stay unset because the record has neither interior nor boundary facets.
std::string errorLines() {
  return "err\t\\Delta\t" + stat("0.75") + "\n" + "errInf\t\\Delta_{\\mathrm{i}}\t" +
         stat("0.875") + "\n" + "errInt\t\\Delta_{\\mathrm{I}}\t" + unsetStat() + "\n" +
         "errB\t\\Delta_{\\mathrm{B}}\t" + unsetStat() + "\n" + "errK\tK\t" + stat("0.25") + "\n" +
         "errU\tU\t" + stat("0.125") + "\n" + "errP\tP\t" + stat("0.5") + "\n";
}

// The leading 2 is the number of error scalars. Names are matched to values by position, so L2
// takes 0.375 and H1 takes -1.
const std::string kScalarLines = "2\nL2\tL_2\t" + stat("0.375") + "\nH1\tH_1\t" + stat("-1") + "\n";

std::string fileText(const std::string& path) {
  // An EXPECT lets the test go on after a missing file, so the comparison that follows is reported
  // as well.
  EXPECT_TRUE(fs::exists(path)) << path;
  return readFileOrEmpty(path);
}

// The private physics file of serial s in "out" for run "runE", sub-configuration 0.
std::string privateFile(int s) {
  char serial[16];
  // The processor finds its input by this padded name, for example 00000001 for serial 1. Sixteen
  // bytes also hold the longest int with its sign and the closing zero, 12 characters.
  std::snprintf(serial, sizeof serial, "%08d", s);
  return std::string("out/runEPrivatePhysics_0_") + serial + ".txt";
}
// k is the eight-digit number of a periodic file or the word Final.
std::string energiesFile(const std::string& k) {
  return "out/runEPrivatePhysics_0_out_Energies_" + k + ".txt";
}

// The copies share one location and the same values, so the element count is what tells the
// results apart. A call replaces an earlier file of the same path, which the exact-block test
// relies on for its second run.
void writeRecords(const std::string& path, int count, const std::string& record = kRecord) {
  std::string all;
  for (int i = 0; i < count; ++i) all += record;
  writeFile(path, all);
}

// The count stands on the third line, after the version and the numbers of terms.
std::string elementCountLine(const std::string& path) {
  std::istringstream in(fileText(path));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  return line;
}

// The usual path of a test here is to write private record files into "out", run a
// PostProcessBaseEnergies over them and read the result files back from the same directory.
class EnergyOutput : public ::testing::Test {
protected:
  // The output directory has to exist before a run, since an energies file that cannot be opened
  // stops the program. An existing directory is no error for create_directory.
  void SetUp() override { fs::create_directory("out"); }
  // As a fixture member the set-up outlives the processors that the test bodies create and hand
  // its address to.
  PPEnergyTerms terms = solidLikeEnergyTerms();
};

}  // namespace

// With one record and an output step of 10 no periodic file is due, so the final file alone
// carries the sums. It is compared as a whole, so a change in block order, number format or the
// closing empty line shows up here.
TEST_F(EnergyOutput, TheFinalEnergiesFileHoldsTheSumsOfTheRecords) {
  writeRecords(privateFile(0), 1);
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  p.processPhysicsOutput("runE", "out", "PrivatePhysics_", 0, 1, 100, 10, false, true, 0);
  const std::string expected = "version\t1\n"
                               "n_ex\t1\tn_et\t2\tn_es\t2\tnumErrScalars\t2\n"
                               "elementCount\t1\n" +
                               kFemBlock + errorLines() + kScalarLines + "\n";
  EXPECT_EQ(fileText(energiesFile("Final")), expected);
}

// The eighth argument, which is true in the run with an exact solution further down, stays false
// here. The two extra blocks therefore depend on the flag inside the record.
TEST_F(EnergyOutput, ExactAndDifferenceBlocksOnlyWhenTheLastRecordCarriedAnExactBlock) {
  writeRecords(privateFile(0), 1, kExactRecord);
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  p.processPhysicsOutput("runE", "out", "PrivatePhysics_", 0, 1, 100, 10, false, true, 0);
  const std::string text = fileText(energiesFile("Final"));
  // fem - exact: in 0, gain 2 - 1, Nin 6.25 - 4, loss (3 - 2.5, -1.5 + 0.5), Nloss 6.75 - 3.75.
  const std::string difference =
      "fem-exact\n"
      "Kin\tK^i\t0\tUin\tU^i\t0\tTin\tT^i\t0\tPin\tP^i\t0\tSin\tS^i\t1\tNin\t\tN^i\t2.25\n"
      "Kloss\tK^l\t0.5\tUloss\tU^l\t-1\tTloss\tT^l\t-0.5\tNloss\tN^l\t3\n"
      "Kout\tK^o\t-0.5\tUout\tU^o\t1\tTout\tT^o\t0.5\tNout\tN^o\t-0.75\n"
      "PDsBdy\t\\Delta_\\mathrm{B}\tsum\t-0.25\tPDsIfc\t\\Delta_\\mathrm{I}\tsum\t0"
      "\tPDsTtl\t\\Delta_{\\mathrm{BI}}\tsum\t-0.25\nNumDiss\t\\Delta_*\tsum\t0.5"
      "\nTotDiss\t\\Delta_\\mathrm{t}\tsum\t0.25\n";
  // Exact values: K loses 3 - 0.5 = 2.5, U loses 0.5 - 1 = -0.5, Nin is 3 + 0.5 - 0.5 + 1 = 4 and
  // Nloss is 2 + 0.5 + 1 + 0.25 = 3.75.
  const std::string exact =
      "exact\n"
      "Kin\tK^i\t0\tUin\tU^i\t0\tTin\tT^i\t0\tPin\tP^i\t0\tSin\tS^i\t1\tNin\t\tN^i\t4\n"
      "Kloss\tK^l\t2.5\tUloss\tU^l\t-0.5\tTloss\tT^l\t2\tNloss\tN^l\t3.75\n";
  // Searching for joined texts also fixes the order: the exact block directly follows the error
  // lines, and the difference block directly precedes the scalars.
  EXPECT_NE(text.find(errorLines() + exact), std::string::npos) << text;
  EXPECT_NE(text.find(difference + kScalarLines), std::string::npos) << text;

  // A later record without the block drops both.
  writeRecords(privateFile(0), 1, kExactRecord + kRecord);
  // A new processor starts from zero sums; p already holds those of the first run.
  PostProcessBaseEnergies q;
  q.setTerms(&terms);
  q.processPhysicsOutput("runE", "out", "PrivatePhysics_", 0, 1, 100, 10, false, true, 0);
  const std::string later = fileText(energiesFile("Final"));
  // The heading "fem-exact" ends in the same characters, so this one search covers both blocks.
  EXPECT_EQ(later.find("exact\n"), std::string::npos) << later;
  // A count of 2 proves that both records were read and that the block was not missed through an
  // early end.
  EXPECT_NE(later.find("elementCount\t2\n"), std::string::npos) << later;
}

TEST_F(EnergyOutput, PeriodicEnergiesAreNumberedAcrossFilesAndTheSeriesEndsAtAMissingFile) {
  struct Case {
    const char* name;
    // The index in the list is the serial number of the file.
    std::vector<int> recordsPerSerial; // 0: the file is missing
    int serialStep, maxSerial, outputStep;
    std::vector<std::string> periodic; // energies files k that exist, with their element counts
    int finalCount;
  };
  // In the first case files fall due after records 3 and 6, the second one with records from both
  // input files, and the final file counts all 7. With serial step 2 the serials 0 and 2 give 2 +
  // 5 = 7. The maximum serial is inclusive: 1 reads the files 0 and 1, 2 + 3 = 5. Even when
  // nothing is read, a final file with count 0 is written.
  const std::vector<Case> cases = {
      {"step 3 over 7 records in two files", {4, 3}, 1, 100, 3, {"00000001", "00000002"}, 7},
      {"a missing file in the middle", {2, 0, 5}, 1, 100, 10, {}, 2},
      {"serial step 2 skips the odd files", {2, 9, 5}, 2, 100, 10, {}, 7},
      {"the last serial stops the series", {2, 3, 5}, 1, 1, 10, {}, 5},
      {"a last serial below 0 reads nothing", {2}, 1, -1, 10, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the case before would be read as input or counted as output.
    fs::remove_all("out");
    fs::create_directory("out");
    for (std::size_t s = 0; s < c.recordsPerSerial.size(); ++s)
      if (c.recordsPerSerial[s] > 0)
        writeRecords(privateFile(static_cast<int>(s)), c.recordsPerSerial[s]);
    PostProcessBaseEnergies p;
    p.setTerms(&terms);
    p.processPhysicsOutput("runE", "out", "PrivatePhysics_", 0, c.serialStep, c.maxSerial,
                           c.outputStep, false, true, 0);
    // Counts run on from the start and do not restart after a periodic file: 3, then 6. The factor
    // 3 is the output step of the one case that expects periodic files.
    for (std::size_t k = 0; k < c.periodic.size(); ++k)
      EXPECT_EQ(elementCountLine(energiesFile(c.periodic[k])),
                "elementCount\t" + std::to_string(3 * (k + 1)));
    // Periodic names begin with 0 through their padding and Final does not, so this counts the
    // periodic files and catches one too many.
    int files = 0;
    for (const auto& entry : fs::directory_iterator("out"))
      if (entry.path().string().find("_Energies_0") != std::string::npos) ++files;
    EXPECT_EQ(files, static_cast<int>(c.periodic.size()));
    EXPECT_EQ(elementCountLine(energiesFile("Final")),
              "elementCount\t" + std::to_string(c.finalCount));
    EXPECT_EQ(p.elementCount, c.finalCount);
  }
}

// A serial step of 0 would never move on to the next file. With both steps raised to 1, files 0
// and 1 are read and an energies file follows each of the three records.
TEST_F(EnergyOutput, StepsBelowOneBecomeOneWithANotice) {
  writeRecords(privateFile(0), 2);
  writeRecords(privateFile(1), 1);
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  testing::internal::CaptureStderr();
  p.processPhysicsOutput("runE", "out", "PrivatePhysics_", 0, 0, 100, 0, false, true, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "energy post-processing: output step 0 becomes 1\n"
            "energy post-processing: serial step 0 becomes 1\n");
  EXPECT_EQ(p.elementCount, 3);
  // The last digit of the name is the expected count, since file k is written after record k.
  for (const char* k : {"00000001", "00000002", "00000003"})
    EXPECT_EQ(elementCountLine(energiesFile(k)), "elementCount\t" + std::string(k).substr(7));
}

TEST_F(EnergyOutput, TheDriverTalksOnTheConsoleAndWritesNoFrontsWithoutAnExactSolution) {
  writeRecords(privateFile(0), 1);
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  testing::internal::CaptureStdout();
  p.processPhysicsOutput("runE", "out", "PrivatePhysics_", 0, 1, 100, 10, false, true, 0);
  // Serial 1 is announced before its file is found missing, so its line appears without a reading
  // line. The exact solution lines are printed in a run without one too.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\tprocessing patchSerialNumber = \t0\n"
            "\t\treading and processing physics file " + privateFile(0) + "\t\tfinished\n"
            "\tprocessing patchSerialNumber = \t1\n"
            "\tstart final output ... \n"
            "\tstart final exact solution ... \n"
            "\tend final exact solution and PostProcessBaseEnergies::processPhysicsOutput\n");
  EXPECT_FALSE(fs::exists("out/runEPrivatePhysics_0_out_Fronts__Final.txt"));
}

// The directory "missing" is never created. The absent input merely ends the series, and the stop
// comes when the final file is opened.
TEST_F(EnergyOutput, UnopenableOutputStops) {
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  QB_EXPECT_FATAL(
      p.processPhysicsOutput("runE", "missing", "PrivatePhysics_", 0, 1, 100, 10, false, true, 0),
      "cannot open the energies file missing/runEPrivatePhysics_0_out_Energies_Final.txt\n");
}

TEST_F(EnergyOutput, FrontsAreSummedOverLevelsAddedAndWritten) {
  PPEnergyTerms t = solidLikeEnergyTerms();
  // The sizes must be set before the entries are filled: three base fronts and two added ones.
  t.setFrontSizes(3, 2);
  for (int i = 0; i < 3; ++i)
    t.frontTerms[i] = PPFrontTerm{"F" + std::to_string(i), "f_" + std::to_string(i), 13};
  t.addedFrontNames = {"A0", "A1"};
  t.addedFrontNamesLatex = {"a_0", "a_1"};
  // A pair holds an index and whether it means a base front (true) or an added front (false). A0
  // is F1 + F2, and A1 is F0 + A0.
  t.addedFrontIndices = {{{1, true}, {2, true}}, {{0, true}, {0, false}}};
  PostProcessBaseEnergies p;
  p.setTerms(&t);
  // These fields are set by hand because finalizeFronts is called here without
  // processPhysicsOutput.
  p.runName = "runE";
  p.outputDirectory = "out";
  p.prefix = "PrivatePhysics_";
  p.hasExactSolution = true;
  const std::vector<std::vector<double>> levels = {{1, -2, 3}, {2, -2, 0}, {0.5, 0.25, -1}};
  for (int i = 0; i < 3; ++i) {
    FrontAccumulator& f = p.fronts[i];
    f.fronts = levels[i];
    f.vol = 1 + i;
    f.outFront = 10 + i;
    f.inflowsStar = 20 + i;
    f.inflows = 30 + i;
    f.errD = 0.5 * i;
  }
  p.finalizeFronts();
  // Summed levels: F0 1, -1, 2 (max 2 at 2); F1 2, 0, 0 (first maximum at 0); F2 0.5, 0.75, -0.25.
  EXPECT_EQ(p.fronts[0].fronts, (std::vector<double>{1, -1, 2}));
  EXPECT_EQ(p.fronts[1].frontsArgMax, 0);
  // A0 = F1 + F2: 2.5, 0.75, -0.25; A1 = F0 + A0: 3.5, -0.25, 1.75.
  EXPECT_EQ(p.fronts[3].fronts, (std::vector<double>{2.5, 0.75, -0.25}));
  // Added fronts come after the base fronts in the list and sum levels that are already
  // accumulated, so they are not accumulated again.
  EXPECT_EQ(p.fronts[4].fronts, (std::vector<double>{3.5, -0.25, 1.75}));
  EXPECT_TRUE(p.fronts[4].fixedSize);
  // The location is the level of the maximum over the last level, and the total is that maximum
  // plus errD: F1 gives 2 + 0.5 = 2.5. The other columns of an added front are sums as well, for
  // example outFront of A1 is 10 + 23 = 33.
  const std::string expected =
      "version\t1\n"
      "F0\tf_0\tvol\t1\toutFront\t10\tinflowsStar\t20\tinflows\t30\terrD\t0\tfronts\tval\t2"
      "\tloc\t2 / 2\ttotal\t2\n"
      "F1\tf_1\tvol\t2\toutFront\t11\tinflowsStar\t21\tinflows\t31\terrD\t0.5\tfronts\tval\t2"
      "\tloc\t0 / 2\ttotal\t2.5\n"
      "F2\tf_2\tvol\t3\toutFront\t12\tinflowsStar\t22\tinflows\t32\terrD\t1\tfronts\tval\t0.75"
      "\tloc\t1 / 2\ttotal\t1.75\n"
      "A0\ta_0\tvol\t5\toutFront\t23\tinflowsStar\t43\tinflows\t63\terrD\t1.5\tfronts\tval\t2.5"
      "\tloc\t0 / 2\ttotal\t4\n"
      "A1\ta_1\tvol\t6\toutFront\t33\tinflowsStar\t63\tinflows\t93\terrD\t1.5\tfronts\tval\t3.5"
      "\tloc\t0 / 2\ttotal\t5\n";
  EXPECT_EQ(fileText("out/runEPrivatePhysics_0_out_Fronts__Final.txt"), expected);
  // The name joins the front's position in the list and its name, so A1 becomes 4A1.
  EXPECT_EQ(fileText("out/runEPrivatePhysics_0_out_Fronts_Detailed_0F0_Final.txt"),
            "numFronts\n3\n0\t1\n1\t-1\n2\t2\n");
  EXPECT_EQ(fileText("out/runEPrivatePhysics_0_out_Fronts_Detailed_4A1_Final.txt"),
            "numFronts\n3\n0\t3.5\n1\t-0.25\n2\t1.75\n");

  // Each added front sums exactly two fronts; an added front names only earlier ones.
  struct Bad {
    std::vector<std::pair<int, bool>> operands;
    std::string message;
  };
  // The third entry lets added front 0 name itself, when no added front is finished yet. The
  // fourth uses index 3 where the base fronts end at 2.
  const std::vector<Bad> bad = {
      {{{0, true}, {1, true}, {2, true}}, "Not two front error terms are added\n"},
      {{{0, true}}, "Not two front error terms are added\n"},
      {{{0, true}, {0, false}}, "added front 0 names added front 0 of 0\n"},
      {{{3, true}, {0, true}}, "added front 0 names base front 3 of 3\n"}};
  for (const Bad& b : bad) {
    t.addedFrontIndices[0] = b.operands;
    PostProcessBaseEnergies q;
    q.setTerms(&t);
    q.outputDirectory = "out";
    q.hasExactSolution = true;
    QB_EXPECT_FATAL(q.finalizeFronts(), b.message);
  }
}

// The last argument is the largest level, so the front arrays have 2 + 1 = 3 entries even though
// no record reaches level 2.
TEST_F(EnergyOutput, FrontsOfARunAreSizedByItsLevelsAndWrittenAtTheEnd) {
  // Records of levels 0 and 1 in a run whose largest level is 2: three fixed levels.
  std::vector<TestElement> elements = {makeTestElement(FacetKind::initial, 0, 0),
                                       makeTestElement(FacetKind::none, 1, 1)};
  writeFile(privateFile(0), testRecords(terms, elements, true));
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  p.processPhysicsOutput("runE", "out", "PrivatePhysics_", 0, 1, 100, 10, true, true, 2);
  ASSERT_EQ(p.fronts[0].numLevels(), 3);
  EXPECT_TRUE(p.fronts[0].fixedSize);
  const std::string detailed =
      fileText("out/runEPrivatePhysics_0_out_Fronts_Detailed_0Disp_Final.txt");
  // rfind from position 0 can match at the very start only, so this compares a prefix.
  EXPECT_EQ(detailed.rfind("numFronts\n3\n0\t", 0), 0u) << detailed;
  EXPECT_NE(fileText("out/runEPrivatePhysics_0_out_Fronts__Final.txt").find("\tloc\t"),
            std::string::npos);
}

TEST_F(EnergyOutput, FrontNumbersNamesWithOneAndWithThreeFluxTerms) {
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  std::ostringstream one;
  p.writeFrontNumbersNames(one);
  // n_exOut equals n_ex for a single flux. n_esOut is 1 although two sources are named, in line
  // with the single source column of the balance block.
  EXPECT_EQ(one.str(), "numTotalFronts\t1\tfrontNames\t\n"
                       "\tDisp\td\n"
                       "n_etOut\t2\tn_et\t2\tname_et\tT\tnames_ets\n\t\tK\tU\n"
                       "n_exOut\t1\tn_ex\t1\tname_ex\tP\tnames_exs\n\t\tP\n"
                       "n_esOut\t1\tn_es\t2\tname_es\tS\tnames_ess\n\t\tB\tD\n");

  PPEnergyTerms three = solidLikeEnergyTerms();
  // Growing to three flux terms keeps P in the first place; the two new entries get their names
  // below.
  three.energyBalance.setSizes(2, 3, 2);
  three.energyBalance.exTerms[1].name = "Q";
  three.energyBalance.exTerms[1].nameLatex = "q";
  three.energyBalance.exTerms[2].name = "R";
  three.energyBalance.exTerms[2].nameLatex = "r";
  PostProcessBaseEnergies q;
  q.setTerms(&three);
  std::ostringstream names;
  q.writeFrontNumbersNames(names);
  EXPECT_NE(names.str().find("n_exOut\t4\tn_ex\t3\tname_ex\tP\tnames_exs\n\t\tP\tQ\tR\n"),
            std::string::npos)
      << names.str();
  // The in line has the e_x total column only with more than one e_x term.
  q.fem.exIn = {1, 2, 4};
  // No record was accumulated, so the total 1 + 2 + 4 = 7 is entered by hand.
  q.fem.exTotal = 7;
  std::ostringstream block;
  writeBalanceBlock(block, q.fem);
  // The block begins with the in line itself; the heading "fem" is not part of what
  // writeBalanceBlock writes.
  EXPECT_EQ(block.str().substr(0, block.str().find('\n')),
            "Kin\tK^i\t0\tUin\tU^i\t0\tTin\tT^i\t0\tPin\tP^i\t1\tQin\tq^i\t2\tRin\tr^i\t4\tPin\tP^i"
            "\t7\tSin\tS^i\t0\tNin\t\tN^i\t0");
  std::ostringstream single;
  writeBalanceBlock(single, p.fem);
  EXPECT_EQ(single.str().substr(0, single.str().find('\n')),
            "Kin\tK^i\t0\tUin\tU^i\t0\tTin\tT^i\t0\tPin\tP^i\t0\tSin\tS^i\t0\tNin\t\tN^i\t0");
}
