// The files of a generated batch ("-g") and of the parameter-file generator ("-gd").
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/configscriptgenerator.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// Splitting by getline means a final newline adds no empty element: "a\nb\n" gives two lines and
// an empty text gives none. The size assertions in the tests rest on this, and they stop a test
// before it indexes a list that is too short.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file below folder with its text.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // Directory iteration has no fixed order. Keying by path sorts the entries, so two snapshots
  // compare equal whenever paths and texts agree.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().string()] = qbtest::readFileOrEmpty(entry.path().string());
  return files;
}

// All paths are relative, so the batch is written below the current directory, and the process
// state is reset before and after each test.
class BatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    PhyRefSln::installOptionDefaults();
    registerScriptGenerator();
    fs::create_directory("config");
    // Orders 1..2, resolutions 1, 2, 4, both multicell values, and option 0 twice (the solid
    // generator appends its own 0 behind the one read): 24 scripts, the second 12 repeating the
    // first 12.
    qbtest::writeFile("config/_configScriptGenerator_v_7.txt",
                      "version 7\n"
                      "subConfigNames n 1 sc 0 m 1 e o 1 v 0 nm config/SL/sub.txt\n"
                      "pMax1 2 resMax1 4 optionS n 1 v 0\n"
                      "starting_PhyConfigMaker_scriptNumber 3\n"
                      "end\n");
  }
  void TearDown() override { resetProcessState(); }
};

// The 24 scripts are 2 options x 2 orders x 3 resolutions x 2 multicell values. The option varies
// slowest and multicell fastest, so script i and script i % 12 differ only in which of the two
// equal options they came from.
TEST_F(BatchTest, EveryFileOfTheBatchWithItsLines) {
  generateConfigScripts(0, 7);
  const int n = 24;
  // First-equal list.
  const std::vector<std::string> firstEqual = linesOf(qbtest::readFileOrEmpty("config/firstFEMrun_7.txt"));
  // One header line precedes the 24 rows.
  ASSERT_EQ(firstEqual.size(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(firstEqual[0], "num\t24");
  // Each row pairs a position in the batch with the position of its first equal script: row 13
  // reads "13\t1", and rows 0 to 11 name themselves.
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(firstEqual[static_cast<std::size_t>(i + 1)],
              std::to_string(i) + "\t" + std::to_string(i % 12));

  // Generation summary: names once in the header, one row per script.
  const std::vector<std::string> summary =
      linesOf(qbtest::readFileOrEmpty("config/configMakerGenerationSummary7.txt"));
  ASSERT_EQ(summary.size(), static_cast<std::size_t>(5 + n));
  EXPECT_EQ(summary[0], "numEntry\t24");
  EXPECT_EQ(summary[1], "printHeader\t1");
  EXPECT_EQ(summary[2], "hasUniqueGenIndexNames\t1\tnumUInd\t5\td\top\tp\th\tmc\t");
  EXPECT_EQ(summary[3], "printVecPosition\t0 1\tprintNumGIndices\t0 1\tprintGIVal\t0 1\t"
                        "printGIIndex\t0 1\tprintGIName\t0 0\tprintVal\t0 0\t");
  EXPECT_EQ(summary[4], "posVal\tnGIndVal\tdI\tdV\topI\topV\tpI\tpV\thI\thV\tmcI\tmcV\t");
  // After the position and the number of levels come index and value pairs in level order: d 1 1,
  // op 0 0, p 1 1, h 1 1, mc 3 3. Multicell 3 is generated before 0, which is why the first row
  // ends in 3.
  EXPECT_EQ(summary[5], "0\t5\t1\t1\t0\t0\t1\t1\t1\t1\t3\t3\t");

  // Estimates: the solid default order keeps generation order, so both files agree line by line.
  const std::string sortedEstimates = qbtest::readFileOrEmpty("config/estimateSorted_7.txt");
  EXPECT_EQ(sortedEstimates, qbtest::readFileOrEmpty("config/estimate_7.txt"));
  const std::vector<std::string> estimateLines = linesOf(sortedEstimates);
  ASSERT_EQ(estimateLines.size(), static_cast<std::size_t>(n));
  // rfind with start position 0 can match at the front alone, so a result of 0 means the line
  // begins with this text.
  EXPECT_EQ(estimateLines[0].rfind("0 d 1 p 1 r 1 mc 1 nFpE 1 ", 0), 0u) << estimateLines[0];

  // Scripts, derived tables and costs lines.
  const std::vector<std::string> costs =
      linesOf(qbtest::readFileOrEmpty("config/Script_0007_Summary.txt"));
  ASSERT_EQ(costs.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    PhyConfigMaker script;
    script.version = 7;
    // Numbering starts at the 3 given in the generator file. Version and number must be in place
    // before setScriptFileNames, because the names it sets are then used to find the files of
    // script i.
    script.scriptNumber = 3 + i;
    script.setScriptFileNames();
    const std::string text = qbtest::readFileOrEmpty(script.scriptFileName);
    ASSERT_FALSE(text.empty()) << script.scriptFileName;
    std::istringstream in(text);
    script.read(in);
    // Written again, the script read back gives the same text.
    std::ostringstream again;
    // The round trip guards against a field that is written but not read back, which would
    // otherwise go unnoticed by the checks below.
    script.write(again);
    EXPECT_EQ(again.str(), text);
    // k folds the repeated half onto the first. For k = 9 the formulas below give order 1 + 9 / 6
    // = 2, resolution 1 << (4 % 3) = 2 and multicell 0, since 9 is odd.
    const int k = i % 12;
    // This is a script number and not a position as in the first-equal list: script i = 14 has k =
    // 2 and names 5.
    EXPECT_EQ(script.scriptNumberFirstEqual, 3 + k);
    EXPECT_EQ(script.configFileName, "config/SL/PhyExactSmooth.txt");
    EXPECT_EQ(script.dimension, 1);
    const int p = 1 + k / 6;
    const int resolution = 1 << ((k / 2) % 3);
    const int multicell = k % 2 == 0 ? 3 : 0;
    ASSERT_EQ(script.subConfigMakers.size(), 1u);
    EXPECT_EQ(script.subConfigMakers[0]->pOrder, p);
    EXPECT_EQ(script.resolution, resolution);
    EXPECT_EQ(script.multicell, multicell);
    EXPECT_EQ(script.subConfigMakers[0]->subConfigName, "config/SL/sub.txt");
    ASSERT_EQ(script.indices4Run.size(), 5u);
    // The entries stand in level order d, op, p, h, mc, so position 2 is the order and position 3
    // the resolution level, whose value is 1 / resolution.
    EXPECT_EQ(script.indices4Run[2].name, "p");
    EXPECT_EQ(script.indices4Run[2].index, p);
    EXPECT_DOUBLE_EQ(script.indices4Run[3].val, 1.0 / resolution);

    const std::string derived = qbtest::readFileOrEmpty(script.derivedScriptFileName);
    // The derived table writes multicell as a flag, so the value 3 appears as 1.
    EXPECT_EQ(derived.rfind("\tdimension\t1\tp\t" + std::to_string(p) + "\tresolution\t" +
                                std::to_string(resolution) + "\tmultiCell\t" +
                                (multicell != 0 ? "1" : "0") + "\n",
                            0),
              0u)
        << derived.substr(0, 80);

    // Labels and numbers alternate on a costs line. The labels are read into strings and dropped,
    // while the numbers are compared below.
    std::istringstream line(costs[static_cast<std::size_t>(i)]);
    std::string num, costsWord, d, res, mc, timeWord, phy, pWord, opt, colon, tol;
    int number = 0, dim = 0, r = 0, m = 0, block = 0, order = 0, options = 0, option = 0;
    double sorter = 0, approx = 0, cost = 0, time = 0, tolBase = 0;
    line >> num >> number >> costsWord >> sorter >> approx >> cost >> d >> dim >> res >> r >> mc >>
        m >> timeWord >> time >> phy >> block >> pWord >> order >> opt >> options >> colon >>
        option >> tol >> tolBase;
    // A missing field or a word in the place of a number sets the fail state. Reaching the end of
    // the line on the last number does not.
    ASSERT_FALSE(line.fail()) << costs[static_cast<std::size_t>(i)];
    EXPECT_EQ(number, 3 + i);
    EXPECT_EQ(r, resolution);
    EXPECT_EQ(m, multicell);
    EXPECT_EQ(order, p);
    EXPECT_EQ(options, 1);
    EXPECT_EQ(option, 0);
    // The sort key: 1.001 log2 R + 1.1 D + 1.01 p + 1.0001 n1 + 1.00001 (1 - MC).
    const double key = 1.001 * std::log2(resolution) + 1.1 + 1.01 * p + 1.0001 +
                       1.00001 * (multicell != 0 ? 0 : 1);
    // For order 2, resolution 2 and multicell 0 the key is 1.001 + 1.1 + 2.02 + 1.0001 + 1.00001 =
    // 6.12111. The narrow tolerance also requires the file to carry enough digits.
    EXPECT_NEAR(sorter, key, 1e-12);
  }
}

// The second run starts with the files of the first in place, so a file that were appended to, or
// that depended on earlier output, would change the snapshot.
TEST_F(BatchTest, GeneratingTwiceGivesTheSameFiles) {
  generateConfigScripts(0, 7);
  const auto first = snapshot("config");
  generateConfigScripts(0, 7);
  EXPECT_EQ(snapshot("config"), first);
  // Two empty snapshots would also be equal. The 24 scripts and their 24 derived tables, with the
  // summaries and the input, give more than 50 files.
  EXPECT_GT(first.size(), 50u);
}

TEST_F(BatchTest, AFileThatCannotBeMadeStopsNamingIt) {
  // A directory under the name of the output file makes its creation fail without any change of
  // permissions.
  fs::create_directories("config/estimate_7.txt");
  EXPECT_EQ(qbtest::stopMessageOf([] { generateConfigScripts(0, 7); }),
            "cannot create config/estimate_7.txt\n");
  // The blocking directory is still there, yet the message is about the physics option: that
  // option is checked before the estimate file is opened.
  EXPECT_EQ(qbtest::stopMessageOf([] { generateConfigScripts(1, 7); }),
            "physicsOpt not implemented yet\n");
}

// ---- parameter files ----

class ParameterFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    fs::create_directory("config");
  }
  // Standard input is closed in tests: the version is 101.
  static void writeInput(const std::string& prefix, const std::string& rows, int count,
                         const std::string& order) {
    // The rows follow the column line: with option 0 a value is a * index + b, so a 2 and b 1 give
    // 3 at index 1; with option 1, a 1, b 0 and base 10 it is 10 to the index. The count after Z
    // has to match the number of rows.
    qbtest::writeFile("config/_configScriptGeneratorDealii_v_101.txt",
                      "prefix " + prefix + "\nZ " + std::to_string(count) + "\norder " + order +
                          "\nmaxBin 1\nname iMin iMax bins option a b base\n" + rows);
  }
};

TEST_F(ParameterFilesTest, CombinationsInBinOrder) {
  writeInput("none",
             "r x 0 1 { binSepMakerT 0 } 0 1 0 10\n"
             "r y 0 2 { binSepMakerT 0 } 1 1 0 10\n",
             2, "0 1");
  generateDealiiParameterFiles();
  // The first parameter varies slowest. Both ranges start at 0, so these offsets are also the
  // indices.
  const int offsets[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
  std::string summary = "num\t6\n";
  for (int k = 0; k < 6; ++k) {
    const int x = offsets[k][0];
    const int y = offsets[k][1];
    std::ostringstream expected;
    expected << "x\t" << x << "\ny\t" << std::pow(10.0, y) << "\n";
    EXPECT_EQ(qbtest::readFileOrEmpty("config_101_" + std::to_string(k) + ".txt"), expected.str());
    std::ostringstream row;
    // Each group ends its entries with a tab and the next group starts after one more, hence the
    // double tabs.
    row << "i\t" << x << "\t" << y << "\t\tindex\t" << x << "\t" << y << "\t\tpara\t" << x << "\t"
        << std::pow(10.0, y) << "\t\n";
    summary += row.str();
  }
  // Two x values times three y values end at number 5.
  EXPECT_FALSE(fs::exists("config_101_6.txt"));
  EXPECT_EQ(qbtest::readFileOrEmpty("config/configMakerGenerationSummaryDealii_101.txt"), summary);
}

TEST_F(ParameterFilesTest, OrderFollowsTheBinningOrderAndAFolderPrefix) {
  // The key is the vector reordered by the binning order: y varies slowest here.
  writeInput("out/",
             "r x 0 1 { binSepMakerT 0 } 0 1 0 10\n"
             "r y 2 2 { binSepMakerT 0 } 1 1 0 10\n"
             "r z 0 1 { binSepMakerT 0 } 0 2 1 10\n",
             3, "2 1 0");
  generateDealiiParameterFiles();
  const std::string x0z1 = "x\t0\ny\t100\nz\t3\n";
  const std::string x1z0 = "x\t1\ny\t100\nz\t1\n";
  // The key is (z, y, x) and y has a single value. Number 1 therefore steps x, and number 2 steps
  // z with x back at 0.
  EXPECT_EQ(qbtest::readFileOrEmpty("out/config_101_1.txt"), x1z0);
  EXPECT_EQ(qbtest::readFileOrEmpty("out/config_101_2.txt"), x0z1);
  const std::vector<std::string> summary =
      linesOf(qbtest::readFileOrEmpty("config/configMakerGenerationSummaryDealii_101.txt"));
  ASSERT_EQ(summary.size(), 5u);
  // The first group counts from the start of each range and the second holds the indices
  // themselves: y starts at 2, so its offset is 0, its index 2 and its value 100.
  EXPECT_EQ(summary[2], "i\t1\t0\t0\t\tindex\t1\t2\t0\t\tpara\t1\t100\t1\t");
}

TEST_F(ParameterFilesTest, InputsThatStopBeforeAnyFile) {
  struct Case {
    std::string rows;
    std::string message;
  };
  const Case cases[] = {
      {"r x 0 1 { binSepMakerT 0 } 0 1 0 10\nr y 0 1 { binSepMakerT 0 } 2 1 0 10\n",
       "invalid option\n"},
      {"r x 0 1 { binSepMakerT 0 } 0 1 0 10\nr y 3 1 { binSepMakerT 0 } 0 1 0 10\n",
       "the parameter y ends at index 1 before its start 3\n"},
      {"r x 0 1 { binSepMakerT 0 } 0 1 0 10\nr y 0 1 { binSepMakerT 0 } 0 1 0\n",
       "invalid file format for reading double\n"},
  };
  // The first row is valid in each case and the fault sits in the second, so a file written while
  // rows are still being read would be caught.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeInput("none", c.rows, 2, "0 1");
    EXPECT_EQ(qbtest::stopMessageOf([] { generateDealiiParameterFiles(); }), c.message);
    EXPECT_FALSE(fs::exists("config_101_0.txt"));
    EXPECT_FALSE(fs::exists("config/configMakerGenerationSummaryDealii_101.txt"));
  }
  fs::remove("config/_configScriptGeneratorDealii_v_101.txt");
  EXPECT_EQ(qbtest::stopMessageOf([] { generateDealiiParameterFiles(); }),
            "cannot open file confGeneratorConfigName\tconfig/_configScriptGeneratorDealii_v_101.txt\n");
}

// The fuzzing seeds of the generator inputs are valid inputs.
TEST_F(BatchTest, TheGeneratorSeedWritesABatch) {
  qbtest::writeFile("config/_configScriptGenerator_v_101.txt",
                    qbtest::fuzzSeed("scripts", "seed-generator-file"));
  generateConfigScripts(0, 101);
  // Orders 1..2, resolutions 1, 2, 4, two multicell values, two flag-data values, option 0
  // twice; the reference set is inactive.
  const std::vector<std::string> firstEqual =
      linesOf(qbtest::readFileOrEmpty("config/firstFEMrun_101.txt"));
  // 2 orders x 3 resolutions x 2 multicell values x 2 flag-data values x 2 options are 48 rows,
  // plus the header.
  ASSERT_EQ(firstEqual.size(), 49u);
  PhyConfigMaker script;
  script.version = 101;
  script.scriptNumber = 2;
  script.setScriptFileNames();
  std::istringstream in(qbtest::readFileOrEmpty(script.scriptFileName));
  script.read(in);
  // The active flag-data set adds a sixth level behind the five built-in ones, named after the set
  // and its data set.
  ASSERT_EQ(script.indices4Run.size(), 6u);
  EXPECT_EQ(script.indices4Run[5].name, "mesh-grid");
  EXPECT_EQ(script.genFlgVal.at(cme_flgDat).gFlgVals.at(0).name, "grid");
}

TEST_F(ParameterFilesTest, TheParameterSeedWritesItsFiles) {
  const std::string seed = qbtest::fuzzSeed("scripts", "seed-parameter-file");
  std::istringstream in(seed);
  // The seed is parsed directly first, so a change in the reader shows up apart from a change in
  // the files.
  const DealiiInput input = readDealiiParameterInput(in);
  ASSERT_EQ(input.parameters.size(), 2u);
  EXPECT_EQ(input.prefix, "");
  EXPECT_EQ(input.order, (std::vector<int>{1, 0}));
  qbtest::writeFile("config/_configScriptGeneratorDealii_v_101.txt", seed);
  generateDealiiParameterFiles();
  // x in 0..1 (bounds 0, 1), y in 2..3 (one bin); key (y, x) within a bin.
  const char* expected[] = {"x\t0\ny\t100\n", "x\t0\ny\t1000\n", "x\t1\ny\t100\n",
                            "x\t1\ny\t1000\n"};
  // The order (1, 0) puts y before x, but x still varies slowest: each x has its own bin, and bins
  // are compared before the key.
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(qbtest::readFileOrEmpty("config_101_" + std::to_string(k) + ".txt"), expected[k]);
}

TEST(ConsoleVersion, AWordThatIsNoNumberOrNoneCountsAsZero) {
  struct Case {
    const char* input;
    int version;
  };
  for (const Case& c : {Case{"7\n", 7}, Case{"0\n", 101}, Case{"-3\n", 101}, Case{"abc\n", 101},
                        Case{"", 101}}) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    // The test lends its own buffer to std::cin. It must be handed back before the stream in is
    // destroyed at the end of the round, or std::cin would keep a dangling pointer.
    std::streambuf* const previous = std::cin.rdbuf(in.rdbuf());
    testing::internal::CaptureStdout();
    const int version = readVersionFromConsole();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "versionNo\t");
    std::cin.rdbuf(previous);
    // A failed or exhausted read leaves error bits on std::cin that would make later reads fail.
    std::cin.clear();
    EXPECT_EQ(version, c.version);
  }
}

}  // namespace
