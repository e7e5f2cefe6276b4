// The damage option words: every reader on names, integers, the count and above, negatives and
// unknown words; the writers and their stop; the parameter categories and the stress-driven
// targets.
#include "physics/dm/dmauxfunctions.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using Reader = void (*)(const std::string&, int&);
using Writer = std::string (*)(int);

// One family of option words with its reader, its writer and the message its reader stops with on
// an unknown word. The round-trip and reader-stop tests run the same checks over each row, so a
// family is covered by adding a row.
struct Enumeration {
  const char* what;
  Reader read;
  Writer write;
  // The position of a word is its integer value and the size is the count the reader must refuse,
  // so order and length both matter. The empty third entry of frcRegT keeps its size at 3: "2" is
  // then expected to be read and "3" to stop.
  std::vector<const char*> words;  // "" for a value without a word
  const char* wrongName;
};

// The table is built on the first call and shared by reference afterwards; the tests only read it.
const std::vector<Enumeration>& enumerations() {
  static const std::vector<Enumeration> all = {
      {"DamageFlagTs", DamageFlagTsFromName, DamageFlagTsName,
       {"srcRegT", "frcRegT", "starRegT", "kappaFT", "kappaST", "kappaSTSubType", "kappa2D",
        "SigmaT"},
       "wrong name reading DamageFlagTs"},
      {"DamageParaTs", DamageParaTsFromName, DamageParaTsName,
       {"tau", "aH", "LnViscoDDenom", "cBrittleness", "strainThreshold", "stressController",
        "kappaFmin", "kappaFmax", "cohesion_stress", "frictionAngle"},
       "wrong name reading DamageParaTs"},
      {"damageSigmaT", damageSigmaTFromName, damageSigmaTName,
       {"OmSigma", "OmSigmaTC", "OmSigma_PosStrn", "OmSigmaTCDH", "OmSigmaTCDH2"},
       "wrong name reading damageSigmaT"},
      {"frcRegT", frcRegTFromName, frcRegTName, {"none", "filter", ""},
       "wrong name reading frcRegT"},
      {"kappa2D", kappa2DFromName, kappa2DName, {"identity"}, "wrong name reading kappa2D"},
      {"kappaFT", kappaFTFromName, kappaFTName,
       {"ene", "eneSqroot", "sumPrincp", "trace", "modVonMises", "ElasticPosStrainEnergy",
        "squareRootElasticPosStrainEnergy", "squareRootElasticPosStrainEnergy2",
        "sumSquareDiagStrain", "squareRootElasticStrainEnergy", "strsMohr0", "strsMaxTensile"},
       "wrong name reading kappaFT"},
      {"kappaST", kappaSTFromName, kappaSTName, {"Hfunction"}, "wrong name reading kappaST"},
      {"kappaSTHfunT", kappaSTHfunTFromName, kappaSTHfunTName, {"exp"},
       "wrong name reading kappaSTHfunT"},
      {"srcRegT", srcRegTFromName, srcRegTName, {"none", "bump"}, "wrong name reading srcRegT"},
      {"starRegT", starRegTFromName, starRegTName, {"none", "simplePlus", "simpleFilter"},
       "wrong name reading starRegT"},
  };
  return all;
}

// Echo on the console, then the crash-report stop with its entry in crash_report.txt.
#define EXPECT_ECHO_AND_CRASH_ENTRY(statement, echo, message)                                      \
  do {                                                                                             \
    const std::string before_ = ::qbtest::readFileOrEmpty("crash_report.txt");                     \
    QB_EXPECT_ECHO_THEN_FATAL(statement, echo, message);                                           \
    EXPECT_TRUE(::qbtest::gainedCrashEntry(before_, ::qbtest::readFileOrEmpty("crash_report.txt"), \
                                           message));                                              \
  } while (0)

}  // namespace

// Each value goes in as digits and as its word, and comes back out through the writer. For
// kappaFT, "3" and "trace" must both give 3, and writing 3 must give "trace".
TEST(DamageWords, EveryReaderAndWriterRoundTrips) {
  for (const Enumeration& e : enumerations()) {
    SCOPED_TRACE(e.what);
    const int n = static_cast<int>(e.words.size());
    for (int v = 0; v < n; ++v) {
      // No family has the value -7, so a reader that returns without storing anything fails the
      // comparison.
      int value = -7;
      e.read(std::to_string(v), value);
      EXPECT_EQ(value, v);
      const std::string word = e.words[static_cast<std::size_t>(v)];
      // A value without a word is checked as an integer only, since its writer stops instead of
      // returning text.
      if (word.empty()) continue;
      // The integer read has already left v here; without the reset, a word read that stores
      // nothing would pass.
      value = -7;
      e.read(word, value);
      EXPECT_EQ(value, v) << word;
      EXPECT_EQ(e.write(v), word);
    }
  }
}

TEST(DamageWords, ReaderStops) {
  for (const Enumeration& e : enumerations()) {
    SCOPED_TRACE(e.what);
    const int n = static_cast<int>(e.words.size());
    int value = 0;
    // The count itself is one too many; a negative integer stops after its echo; a word matched
    // only up to case is unknown.
    QB_EXPECT_FATAL(e.read(std::to_string(n), value), "too large of a number");
    EXPECT_ECHO_AND_CRASH_ENTRY(e.read("-1", value), "name\t-1\n", "negative value");
    // Replacing the first letter gives a word outside the family: "tau" becomes "Xau". The choice
    // of 'Y' makes sure the word changes even if it already starts with 'X'.
    std::string upper = e.words[0];
    upper[0] = static_cast<char>(upper[0] == 'X' ? 'Y' : 'X');
    EXPECT_ECHO_AND_CRASH_ENTRY(e.read(upper, value), "name\t" + upper + "\n", e.wrongName);
  }
}

TEST(DamageWords, EdgeCasesOfTheTargetAndFilterWords) {
  int value = 0;
  kappaFTFromName("3", value);
  EXPECT_EQ(value, kft_trace);
  QB_EXPECT_FATAL(kappaFTFromName("12", value), "too large of a number");
  EXPECT_ECHO_AND_CRASH_ENTRY(kappaFTFromName("Trace", value), "name\tTrace\n",
                              "wrong name reading kappaFT");
  // A token that starts with digits is not an integer: it is an unknown word.
  EXPECT_ECHO_AND_CRASH_ENTRY(kappaFTFromName("3a", value), "name\t3a\n",
                              "wrong name reading kappaFT");
  // frcRegT 2 is read as an integer only and has no word to write.
  frcRegTFromName("2", value);
  EXPECT_EQ(value, 2);
  // A writer's stop echoes the bare number, without the "name" prefix that the readers put before
  // a token.
  EXPECT_ECHO_AND_CRASH_ENTRY(frcRegTName(2), "2\n", "invalid dat");
  EXPECT_ECHO_AND_CRASH_ENTRY(frcRegTFromName("", value), "name\t\n",
                              "wrong name reading frcRegT");
  // The eight flag keys run from 0 to 7, so these are the nearest values outside on either side.
  for (int v : {-1, 8})
    EXPECT_ECHO_AND_CRASH_ENTRY(DamageFlagTsName(v), std::to_string(v) + "\n", "invalid dat");
  std::ostringstream out;
  // The bar is chained onto the returned stream, and also shows that nothing, such as a space or
  // line end, follows the word.
  writeDamageFlagTsName(out, dft_kappaSTSubType) << '|';
  EXPECT_EQ(out.str(), "kappaSTSubType|");
}

// The key selects which family's reader interprets the token. An unknown key is reported by the
// return value, not by a stop.
TEST(DamageWords, FlagValueReadersByKey) {
  struct Row {
    int key;
    const char* token;
    int expected;
  };
  // The expected numbers are positions in each family's word list: strsMohr0 is the eleventh
  // kappaFT word, hence 10.
  const Row rows[] = {
      {dft_srcRegT, "bump", 1},          {dft_frcRegT, "filter", 1},
      {dft_starRegT, "simpleFilter", 2}, {dft_kappaFT, "strsMohr0", 10},
      {dft_kappaST, "Hfunction", 0},     {dft_kappaSTSubType, "exp", 0},
      {dft_kappa2D, "identity", 0},      {dft_SigmaT, "OmSigmaTCDH2", 4},
  };
  for (const Row& r : rows) {
    // Several rows expect 0, so the start value must differ from it to show that the reader stored
    // something.
    int value = -1;
    EXPECT_TRUE(readDamageFlagValue(r.key, r.token, value)) << r.token;
    EXPECT_EQ(value, r.expected) << r.token;
  }
  int value = 5;
  // "none" is a valid word for srcRegT, so the refusal here comes from the key; the 5 must survive
  // both calls.
  EXPECT_FALSE(readDamageFlagValue(8, "none", value));
  EXPECT_FALSE(readDamageFlagValue(-1, "none", value));
  EXPECT_EQ(value, 5);
}

TEST(DamageWords, CategoriesAndStressTargets) {
  // Indexed by parameter key: entry 3, cBrittleness, has category 4, and entry 8, cohesion_stress,
  // has category 5.
  const int expected[] = {0, 0, 0, 4, 3, 0, 1, 2, 5, 0};
  for (int key = 0; key < DamageParaTs_SIZE; ++key)
    EXPECT_EQ(damageParaCategory(key), expected[key]) << DamageParaTsName(key);
  // Keys run from 0 to 9. One outside must stop, because 0 is itself a category in use and could
  // not signal an error.
  for (int key : {-1, 10})
    EXPECT_ECHO_AND_CRASH_ENTRY(damageParaCategory(key), std::to_string(key) + "\n",
                                "invalid dat");
  for (int v = 0; v < kappaFT_SIZE; ++v)
    EXPECT_EQ(isStressKappaFT(v), v == kft_strsMohr0 || v == kft_strsMaxTensile) << v;
  // Unlike the category look-up, this query answers false outside its range and does not stop.
  EXPECT_FALSE(isStressKappaFT(-1));
  EXPECT_FALSE(isStressKappaFT(kappaFT_SIZE));
}
