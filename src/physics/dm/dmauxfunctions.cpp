/*
 * Translates between the words of the damage input and the integer values of the damage
 * enumerations, with one table per enumeration in which a word's position is its value. The
 * FromName functions all go through valueOf, which takes a word or a number, and the Name
 * functions through nameOf. A token or value that does not fit prints itself or a message and
 * stops the run. readDamageFlagValue picks the table that belongs to a flag key, while
 * damageParaCategory and isStressKappaFT sort values for DamageParaFlag.
 */
#include "physics/dm/dmauxfunctions.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

// One word table per enumeration; an empty word marks a value that has none.
struct WordTable {
  // Indexed directly by enumeration value, so reordering the words changes what existing input
  // means.
  const char* const* words;
  // Must equal the length of words: the range checks and the search loop rely on it alone.
  int count;
  const char* readMessage;
};

// readDamageFlagValue compares these positions with the dft_ constants, so the order has to match
// that enumeration; "kappaST" reads as 4.
const char* const kFlagWords[] = {"srcRegT", "frcRegT", "starRegT", "kappaFT",
                                  "kappaST", "kappaSTSubType", "kappa2D", "SigmaT"};
const char* const kParaWords[] = {"tau",          "aH",          "LnViscoDDenom",
                                  "cBrittleness", "strainThreshold", "stressController",
                                  "kappaFmin",    "kappaFmax",   "cohesion_stress",
                                  "frictionAngle"};
const char* const kSigmaWords[] = {"OmSigma", "OmSigmaTC", "OmSigma_PosStrn", "OmSigmaTCDH",
                                   "OmSigmaTCDH2"};
// Value 2 has no word: input can give it as the number 2, but frcRegTName(2) stops.
const char* const kFrcWords[] = {"none", "filter", ""};
const char* const kKappa2DWords[] = {"identity"};
const char* const kKappaFWords[] = {"ene",
                                    "eneSqroot",
                                    "sumPrincp",
                                    "trace",
                                    "modVonMises",
                                    "ElasticPosStrainEnergy",
                                    "squareRootElasticPosStrainEnergy",
                                    "squareRootElasticPosStrainEnergy2",
                                    "sumSquareDiagStrain",
                                    "squareRootElasticStrainEnergy",
                                    "strsMohr0",
                                    "strsMaxTensile"};
const char* const kKappaSWords[] = {"Hfunction"};
const char* const kKappaSHWords[] = {"exp"};
const char* const kSrcWords[] = {"none", "bump"};
const char* const kStarWords[] = {"none", "simplePlus", "simpleFilter"};

// The counts are written by hand; a word added to an array is not found until its count here grows
// too.
const WordTable kFlagTable{kFlagWords, 8, "wrong name reading DamageFlagTs"};
const WordTable kParaTable{kParaWords, 10, "wrong name reading DamageParaTs"};
const WordTable kSigmaTable{kSigmaWords, 5, "wrong name reading damageSigmaT"};
const WordTable kFrcTable{kFrcWords, 3, "wrong name reading frcRegT"};
const WordTable kKappa2DTable{kKappa2DWords, 1, "wrong name reading kappa2D"};
const WordTable kKappaFTable{kKappaFWords, 12, "wrong name reading kappaFT"};
const WordTable kKappaSTable{kKappaSWords, 1, "wrong name reading kappaST"};
const WordTable kKappaSHTable{kKappaSHWords, 1, "wrong name reading kappaSTHfunT"};
const WordTable kSrcTable{kSrcWords, 2, "wrong name reading srcRegT"};
const WordTable kStarTable{kStarWords, 3, "wrong name reading starRegT"};

std::string nameOf(const WordTable& t, int value) {
  // The range test comes first, since the look at the word is only valid for an index inside the
  // table.
  if (value < 0 || value >= t.count || t.words[value][0] == '\0') {
    console() << value << "\n";
    QB_FATAL("invalid dat");
  }
  return t.words[value];
}

// True when the whole token is an integer (a sign and digits) that fits an int.
bool wholeInteger(const std::string& token, int& value) {
  // Without this an empty token would pass as 0, because strtol stops at the start, which is also
  // the end.
  if (token.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would reject a good
  // number.
  errno = 0;
  const long v = std::strtol(token.c_str(), &end, 10);
  // The conversion must use up the whole token: "12" and "+2" pass, "3x" and "2.0" do not.
  if (end != token.c_str() + token.size() || errno != 0) return false;
  // Matters where long is wider than int; the lower bound is written as a difference because
  // 2147483648 does not fit a 32-bit long.
  if (v < -2147483647L - 1 || v > 2147483647L) return false;
  value = static_cast<int>(v);
  return true;
}

// In the flag table "3" and "kappaFT" both give 3, while "8" and "-1" stop. The caller's value is
// written only on success.
void valueOf(const WordTable& t, const std::string& token, int& value) {
  int v = 0;
  // An integer too big for int is not accepted here; it is then looked up as a word and ends with
  // the table's own message.
  if (wholeInteger(token, v)) {
    if (v < 0) {
      console() << "name\t" << token << "\n";
      QB_FATAL("negative value");
    }
    if (v >= t.count) QB_FATAL("too large of a number");
    value = v;
    return;
  }
  // Words match exactly, including case, and empty entries are skipped so that they cannot be
  // selected by a word.
  for (int i = 0; i < t.count; ++i)
    if (t.words[i][0] != '\0' && token == t.words[i]) {
      value = i;
      return;
    }
  console() << "name\t" << token << "\n";
  QB_FATAL(t.readMessage);
}

}  // namespace

std::string DamageFlagTsName(int value) { return nameOf(kFlagTable, value); }
std::string DamageParaTsName(int value) { return nameOf(kParaTable, value); }
std::string damageSigmaTName(int value) { return nameOf(kSigmaTable, value); }
std::string frcRegTName(int value) { return nameOf(kFrcTable, value); }
std::string kappa2DName(int value) { return nameOf(kKappa2DTable, value); }
std::string kappaFTName(int value) { return nameOf(kKappaFTable, value); }
std::string kappaSTName(int value) { return nameOf(kKappaSTable, value); }
std::string kappaSTHfunTName(int value) { return nameOf(kKappaSHTable, value); }
std::string srcRegTName(int value) { return nameOf(kSrcTable, value); }
std::string starRegTName(int value) { return nameOf(kStarTable, value); }

void DamageFlagTsFromName(const std::string& token, int& value) { valueOf(kFlagTable, token, value); }
void DamageParaTsFromName(const std::string& token, int& value) { valueOf(kParaTable, token, value); }
void damageSigmaTFromName(const std::string& token, int& value) { valueOf(kSigmaTable, token, value); }
void frcRegTFromName(const std::string& token, int& value) { valueOf(kFrcTable, token, value); }
void kappa2DFromName(const std::string& token, int& value) { valueOf(kKappa2DTable, token, value); }
void kappaFTFromName(const std::string& token, int& value) { valueOf(kKappaFTable, token, value); }
void kappaSTFromName(const std::string& token, int& value) { valueOf(kKappaSTable, token, value); }
void kappaSTHfunTFromName(const std::string& token, int& value) {
  valueOf(kKappaSHTable, token, value);
}
void srcRegTFromName(const std::string& token, int& value) { valueOf(kSrcTable, token, value); }
void starRegTFromName(const std::string& token, int& value) { valueOf(kStarTable, token, value); }

// The key decides what a token means: "1" is "eneSqroot" under kappaFT but "OmSigmaTC" under
// SigmaT. False means only that the key is unknown, with value left as it was; a bad token under a
// known key stops instead.
bool readDamageFlagValue(int key, const std::string& token, int& value) {
  switch (key) {
    case dft_srcRegT: srcRegTFromName(token, value); return true;
    case dft_frcRegT: frcRegTFromName(token, value); return true;
    case dft_starRegT: starRegTFromName(token, value); return true;
    case dft_kappaFT: kappaFTFromName(token, value); return true;
    case dft_kappaST: kappaSTFromName(token, value); return true;
    case dft_kappaSTSubType: kappaSTHfunTFromName(token, value); return true;
    case dft_kappa2D: kappa2DFromName(token, value); return true;
    case dft_SigmaT: damageSigmaTFromName(token, value); return true;
    default: return false;
  }
}

// The name is looked up before anything is written, so an invalid value stops with out unchanged.
std::ostream& writeDamageFlagTsName(std::ostream& out, int value) {
  return out << DamageFlagTsName(value);
}

// DamageParaFlag::fillCategories asks for every key below DamageParaTs_SIZE, and its constructor
// calls it. A parameter added to the enumeration therefore needs a case here, or creating any
// block stops.
int damageParaCategory(int key) {
  switch (key) {
    case dpt_tau:
    case dpt_aH:
    case dpt_LnViscoDDenom:
    case dpt_stressController:
    case dpt_frictionAngle: return 0;
    case dpt_kappaFmin: return 1;
    case dpt_kappaFmax: return 2;
    // Categories 3 and 5 are scaled by the spatial factor, and 4 only while
    // brittlenessFieldDependent is set; the others are used as stored.
    case dpt_strainThreshold: return 3;
    case dpt_cBrittleness: return 4;
    case dpt_cohesion_stress: return 5;
    default:
      console() << key << "\n";
      QB_FATAL("invalid dat");
  }
}

// Tells thresholdStress which parameter to use: true takes cohesion_stress as it is, false
// multiplies strainThreshold by the modulus, so 0.001 with modulus 200 gives 0.2.
bool isStressKappaFT(int value) { return value == kft_strsMohr0 || value == kft_strsMaxTensile; }

}  // namespace qb
