/*
 * Fills a statistics system from a text of nested brace blocks. The top-level read maps keywords
 * to handlers, which store values directly or open a further block for distributions, value files
 * or a kind of result file. Unknown keywords stop the run in the blocks with fixed keys, while the
 * two component lists take any word as a component index. Defaults come from the constructor and,
 * for the ranges, from the end of the read. Value files are reduced to their lowest and highest
 * distinct values.
 */
#include "stats/phy_statsystem_config.h"

#include <fstream>
#include <istream>
#include <limits>
#include <set>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/cumdistfunc.h"

namespace qb {

const char* const kStatisticsOutputFolder = "../SVEStats/StatisticOutput/";

namespace {

// The position of a name is the number readSLPlaneMType returns, so the order must not change. The
// names are in lower case because the input is lowered before the comparison.
const char* const kPlaneModeNames[] = {"slplane1d", "slplanestrn", "slplanestrs", "sl3dfull",
                                       "slplanem_not"};

// A word value; the end of the input is the typed-read failure.
std::string readWordValue(std::istream& in) { return readValueOrFatal<std::string>(in); }

// A switch: a first character "y" or "1" sets it, "n" or "0" clears it, any other word leaves it.
void readSwitch(std::istream& in, bool& target) {
  const std::string word = readCommentedToken(in);
  // An empty token means there was nothing left to read, which is an error, unlike an unknown
  // word.
  if (word.empty()) {
    console() << "buf\n" << word << "\n";
    QB_FATAL("invalid file format for reading boolean\n");
  }
  if (word[0] == 'y' || word[0] == '1') target = true;
  else if (word[0] == 'n' || word[0] == '0') target = false;
}

// The system name becomes part of every output file name.
void checkSystemName(const std::string& name) {
  // A separator or ".." in the name could send an output file to another folder.
  if (name.empty() || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    QB_FATAL("the system name must be non-empty and free of '/', '\\' and '..': " + name);
}

// The block hands over its words as text, so the index is parsed here: "3" gives component 3, and
// a word that does not start with a number stops the run.
int componentOfWord(const std::string& word) {
  std::istringstream s(word);
  int c = 0;
  if (!(s >> c)) {
    console() << "buf\n" << word << "\n";
    QB_FATAL("invalid file format for reading integer\n");
  }
  if (c < 0) QB_FATAL("component index must be nonnegative: " + word);
  // Value lists are later sized to the index plus one, so the index passes the same check as a
  // count before it is used.
  checkInputCount(c, "statistics configuration", "components");
  return c;
}

} // namespace

// Upper and lower case are treated alike: "SLPlaneStrs" matches the third name and returns 2.
int readSLPlaneMType(const std::string& text) {
  const std::string word = toLower(text);
  for (int k = 0; k < 5; ++k)
    if (word == kPlaneModeNames[k]) return k;
  QB_FATAL("ERROR: Invalid SLPlaneMType value");
}

PhyStatSystem::PhyStatSystem() {
  for (int k = 0; k < 3; ++k) fileKinds[k] = StatFileKind();
  // The positions are those that the _ansys, _fracs and _explicit blocks pass to
  // readFileKindBlock; these extensions stay unless a block gives its own.
  fileKinds[0].ext = "vrt";
  fileKinds[1].ext = "minfs";
  fileKinds[2].ext = "txt";
  globalStatistic.name = "default";
}

PhyStatSystem::~PhyStatSystem() = default;

std::istream& PhyStatSystem::read(std::istream& in) {
  if (!in.good()) QB_FATAL("ERROR: File not open for read.");
  KeywordBlock block("statistics configuration");
  block.caseBlind()
      .opening(BlockOpen::Read, "ERROR: File should start with '{'.")
      .unknownWords(BlockFailure(
          [](const std::string& word) { return "ERROR: Invalid flag option [" + word + "]"; }))
      .key("-domain", [this](std::istream& s) { readGridIncrementation(s, domain); })
      .key("-r",
           [this](std::istream& s) {
             // Assigning afresh makes a repeated key replace the earlier range instead of
             // extending it.
             rRange.assign(3, 0);
             for (int& v : rRange) v = readValueOrFatal<int>(s);
           })
      .key("-x",
           [this](std::istream& s) {
             xRange.assign(2, 0);
             for (int& v : xRange) v = readValueOrFatal<int>(s);
           })
      .key("-y",
           [this](std::istream& s) {
             yRange.assign(2, 0);
             for (int& v : yRange) v = readValueOrFatal<int>(s);
           })
      .key("-name",
           [this](std::istream& s) {
             name = readWordValue(s);
             // Checked before the name is passed on to the global statistic.
             checkSystemName(name);
             globalStatistic.name = name;
           })
      .key("-cdf", [this](std::istream& s) { readCdfBlock(s); })
      .key("_ansys", [this](std::istream& s) { readFileKindBlock(s, 0); })
      .key("_fracs", [this](std::istream& s) { readFileKindBlock(s, 1); })
      .key("_explicit", [this](std::istream& s) { readFileKindBlock(s, 2); })
      .key("-logn2sn", [this](std::istream& s) {
        s >> stochStats;
        // Giving the parameters is what turns standardization on; there is no separate switch for
        // it in this block.
        useStandardization = true;
      });
  block.read(in);
  // Filled in after the block, when an empty range means that none was given. The lists then have
  // the same lengths as ranges read from input.
  if (xRange.empty()) xRange = {0, 0};
  if (yRange.empty()) yRange = {0, 0};
  if (rRange.empty()) rRange = {0, 1, 0};
  return in;
}

void PhyStatSystem::readCdfBlock(std::istream& in) {
  // The list handlers hold this by reference, so it must live until block.read has returned.
  const BlockFailure listOpening("block must begin with '{'.");
  KeywordBlock block("cdf block");
  block.caseBlind()
      .opening(BlockOpen::Read, "input must begin with '{' character.")
      .unknownWords(
          BlockFailure([](const std::string& word) { return "Invalid flag[" + word + "]."; }))
      .key("-transform", [this](std::istream& s) { transformDistribution = readRandVar(s); })
      .key("-reference",
           [this, &listOpening](std::istream& s) {
             KeywordBlock list("reference distributions");
             list.caseBlind()
                 .opening(BlockOpen::Read, listOpening)
                 .otherWords([this](std::istream& t, const std::string& word) {
                   // These lists have no fixed keys: a word is a component index and a
                   // distribution follows. A component given twice keeps the last one.
                   const int c = componentOfWord(word);
                   referenceDistributions[c] = readRandVar(t);
                 });
             list.read(s);
           })
      .key("-vals",
           [this, &listOpening](std::istream& s) {
             KeywordBlock list("value files");
             list.caseBlind()
                 .opening(BlockOpen::Read, listOpening)
                 .otherWords([this](std::istream& t, const std::string& word) {
                   const int c = componentOfWord(word);
                   // The file is read at once, while the block is still being parsed, so a bad
                   // file stops the run here.
                   readValueFile(c, readWordValue(t));
                 });
             list.read(s);
           })
      .key("-dir", [this](std::istream& s) { dir = readWordValue(s) + "/"; });
  block.read(in);
}

// The presence of the block enables the kind, even if the block is empty. Just -o, -ext and -app
// belong to the kind; the other keys set members of the whole system, so a later block overrides
// an earlier one.
void PhyStatSystem::readFileKindBlock(std::istream& in, int kind) {
  StatFileKind& entry = fileKinds[kind];
  entry.enabled = true;
  KeywordBlock block("result file kind");
  block.caseBlind()
      .opening(BlockOpen::Read, "input must begin with '{' character.")
      .unknownWords(
          BlockFailure([](const std::string& word) { return "Invalid flag[" + word + "]."; }))
      .key("-o", [&entry](std::istream& s) { entry.o = readWordValue(s); })
      .key("-ext", [&entry](std::istream& s) { entry.ext = readWordValue(s); })
      .key("-app", [&entry](std::istream& s) { entry.app = readWordValue(s); })
      .key("-addcompiancebasedvalues",
           [this](std::istream& s) { readSwitch(s, addComplianceBasedValues); })
      .key("-planemode",
           [this](std::istream& s) { planeMode = readSLPlaneMType(readWordValue(s)); })
      .key("-b_stressbasedcomputation",
           [this](std::istream& s) { readSwitch(s, stressBasedComputation); })
      .key("-appendcvalues", [this](std::istream& s) { readSwitch(s, appendCValues); })
      .key("-enormalizer", [this](std::istream& s) { eNormalizer = readValueOrFatal<double>(s); })
      .key("-normalizelambdamukvalues",
           [this](std::istream& s) { readSwitch(s, normalizeLambdaMuKValues); })
      .key("-nubase", [this](std::istream& s) { nuBase = readValueOrFatal<double>(s); });
  block.read(in);
}

void PhyStatSystem::readValueFile(int component, const std::string& fileName) {
  std::ifstream file(fileName);
  if (!file.good()) QB_FATAL("Value file not accessible for read.");
  std::string line;
  // The first line and the word after it are stepped over; the number of values comes next.
  std::getline(file, line);
  readValueOrFatal<std::string>(file);
  const int n = readValueOrFatal<int>(file);
  checkInputCount(n, "value file " + fileName, "values");
  // The set sorts the values and drops duplicates, so the size check below concerns distinct
  // values, not the count given in the file.
  std::set<double> values;
  for (int k = 0; k < n; ++k) values.insert(readValueOrFatal<double>(file));
  const std::size_t kept = static_cast<std::size_t>(numExtremeValues);
  // The midpoint rule of a standard normal target takes the two extreme values of each side.
  if (values.size() < kept)
    QB_FATAL("value file of component " + std::to_string(component) + " holds fewer than " +
             std::to_string(numExtremeValues) + " distinct values: " + fileName);
  const std::size_t c = static_cast<std::size_t>(component);
  // The lists grow but do not shrink, so components can arrive in any order and keep what was read
  // before. Gaps hold empty lists.
  if (lowestValues.size() < c + 1) lowestValues.resize(c + 1);
  if (highestValues.size() < c + 1) highestValues.resize(c + 1);
  lowestValues[c].resize(kept, 0.0);
  highestValues[c].resize(kept, 0.0);
  auto low = values.begin();
  // With two values kept, the input 5, 1, 3, 3, 9 becomes 1, 3, 5, 9 and yields lowest {1, 3} and
  // highest {5, 9}.
  for (std::size_t k = 0; k < kept; ++k, ++low) lowestValues[c][k] = *low;
  auto high = values.rbegin();
  // Filled from the back while walking down from the largest value, so this list is ascending too.
  // Testing before the decrement ends the loop at 0 without wrapping the unsigned counter.
  for (std::size_t k = kept; k-- > 0; ++high) highestValues[c][k] = *high;
}

}  // namespace qb
