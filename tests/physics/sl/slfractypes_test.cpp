/*
 * Checks that the fracture option enumerations and the two key enumerations turn into words and
 * back. Two static tables hold the expected words by value, and their rows carry function pointers
 * with one common integer signature, so checkRoundTrips can run over both tables. Option functions
 * reach that signature through a template adapter and a macro, key functions through two small
 * wrappers. Further tests pin single spellings, the stream operators, two classifiers and the stop
 * on undeclared values.
 */
#include "physics/sl/slfractypes.h"

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using NameFn = void (*)(int, std::string&);
using FromNameFn = bool (*)(const std::string&, int&);

// The typed lookup over plain integers. It starts from the last declared value, so that a failed
// lookup can be seen to leave its target alone.
template <class Type, bool (*FromName)(std::string, Type&), int Last>
bool fromNameAsInt(const std::string& word, int& value) {
  // The cast is in range because Last is the enumeration's size less one; with three values the
  // target starts at 2.
  Type found = static_cast<Type>(Last);
  const bool ok = FromName(word, found);
  // A failure never writes the caller's integer, so for option types the check on found is what
  // catches a spoiled target; the 12345 checks in checkRoundTrips do that for the key wrappers.
  if (ok)
    value = static_cast<int>(found);
  else
    EXPECT_EQ(static_cast<int>(found), Last) << "a failed lookup changed its target";
  return ok;
}

struct Vocabulary {
  const char* type;
  NameFn name;
  FromNameFn fromName;
  std::vector<std::string> words; // value i has words[i]; "" for a value without a word
};

// Expands to the first three members of a row; the word list follows it. For SLFF_OmegaDType it
// needs SLFF_OmegaDTypeName, SLFF_OmegaDTypeFromName and SLFF_OmegaDType_SIZE to exist under
// exactly those names.
#define QB_VOCAB(Type) #Type, &Type##Name, &fromNameAsInt<Type, &Type##FromName, Type##_SIZE - 1>

// The position in a list is the value under test, so the lists must follow the declared order:
// "rational" stands third and must belong to value 2. The "none" that opens the first list is a
// real word for value 0 and is looked up like the others.
const std::vector<Vocabulary>& optionVocabularies() {
  static const std::vector<Vocabulary> table = {
      {QB_VOCAB(SLFF_ScalarRandomMultiplierType),
       {"none", "sx_dconst", "sx_Gconst", "sx_tauconst", "Gx_sconst", "Gx_dconst", "Gx_tauconst",
        "ICDamagex"}},
      {QB_VOCAB(SLFF_BulkDamagePFType), {"noLengthBulkDamage", "PavroTimeDelay"}},
      {QB_VOCAB(SLFF_Eeffective_StsType),
       {"effSs_Off", "effSs_sqrt", "effSs_mc", "effSs_mct", "effSs_mctc", "effSs_HoekBrown",
        "effSs_Rankin", "effSs_Tresca", "effSsCompressive", "effSs_vm", "effSs_vmm", "effSs_DP"}},
      {QB_VOCAB(SLFF_Eeffective_StnType),
       {"effSn_Off", "effSn_Mazars", "effSn_maxEps1", "effSn_vmm_Peerling"}},
      {QB_VOCAB(SLFF_EpsEl2SigmaType), {"noBreakDown", "epsmp", "sigmp", "epshd", "sighd"}},
      {QB_VOCAB(SLFF_EpsE2YbarType), {"energy", "sqrtEnergy", "stress", "strain"}},
      {QB_VOCAB(SLFF_YbarEnergyType), {"energyOff", "YbarStrnStrsBDE", "energy_TotalStress"}},
      {QB_VOCAB(SLFF_OmegaDType), {"1md", "1md2", "rational"}},
      {QB_VOCAB(SLFF_AlphaDType), {"xi_0_AT2", "xi_1_AT1", "xi_2_PZ_CZM"}},
      {QB_VOCAB(SLFF_TSRType),
       {"tsr_Zero", "tsr_Xu_Needleman", "tsr_Ortiz", "tsr_linear", "tsr_bilinear",
        "tsr_exponential", "tsr_hyperbolic", "tsr_concrete"}},
      {QB_VOCAB(SLFF_PF_velOptionVType), {"pfv_cd", "pfv_cr", "pfv_cs"}},
      {QB_VOCAB(SLFF_PF_fieldOptionSrcLVType), {"history", "pf", "pf_bounded"}},
      {QB_VOCAB(SLFF_InterfacialDamageModeType),
       {"interfacial_damage_off", "interfacial_damage_on", "interfacial_damage_mixed"}},
      {QB_VOCAB(SLFF_InterfacialDamageTractionType),
       {"interfacial_damage_traction_zero", "interfacial_damage_traction_TSR",
        "interfacial_damage_traction_HF"}},
      {QB_VOCAB(SLFF_ContactType), {"contact_off", "contact_on", "contact_mixed"}},
      {QB_VOCAB(SLFF_SlipType), {"slip_off", "slip_on", "slip_mixed"}},
      {QB_VOCAB(SLFF_FrictionType),
       {"friction_constant", "friction_slip_weakeningLinear", "friction_slip_weakeningPower"}},
      {QB_VOCAB(SLFF_ContactSeparationRegularizationVType),
       {"reg_linear", "reg_sqrt1", "reg_sqrt2"}},
      {QB_VOCAB(SLFF_funHType), {"PavroHExp"}},
      {QB_VOCAB(SLFF_RBH_VelDDotVType),
       {"RBH_VelDDot_none", "RBH_VelDDot_vnp_only", "RBH_VelDDot_vtabs_only",
        "RBH_VelDDot_vnp_vtabs", "RBH_VelDDot_vel_effective"}},
  };
  return table;
}

bool flagFromName(const std::string& word, int& key) { return SLFracScalarFlgFromName(word, key); }
bool paraFromName(const std::string& word, int& key) { return SLFracScalarParaFromName(word, key); }

// The named keys of the two key enumerations, everything else unnamed.
std::vector<std::string> keyWords(int size, const std::vector<std::pair<int, std::string>>& named) {
  // Each slot starts as an empty string, which marks a key without a word. Keys index the vector
  // unchecked, so size must exceed the largest key: 53 for key 52 and 203 for key 202.
  std::vector<std::string> words(static_cast<std::size_t>(size));
  for (const auto& [key, word] : named) words[static_cast<std::size_t>(key)] = word;
  return words;
}

// Keys stand beside their words because the numbering has gaps, such as 13 to 19 among the flags.
// The gaps are tested too, since checkRoundTrips walks every index up to the size.
const std::vector<Vocabulary>& keyVocabularies() {
  static const std::vector<Vocabulary> table = {
      {"SLFracScalarFlg", &SLFracScalarFlgName, &flagFromName,
       keyWords(53, {{10, "scalarRandomMultiplier"},
                     {11, "isBulkDamage"},
                     {12, "BulkDamagePF"},
                     {20, "Eeffective_Sts"},
                     {21, "Eeffective_Stn"},
                     {22, "EpsEl2Sigma"},
                     {23, "EpsE2Ybar"},
                     {24, "YbarEnergy"},
                     {25, "OmegaD"},
                     {26, "AlphaD"},
                     {27, "TSR"},
                     {28, "PF_velOptionV"},
                     {29, "PF_fieldOptionSrcLV"},
                     {30, "InterfaceType"},
                     {31, "InterfaceHasInSitu"},
                     {32, "ForceU_SlipSlns"},
                     {33, "InterfacialDamageMode"},
                     {34, "InterfacialDamageTraction"},
                     {35, "Contact"},
                     {36, "Slip"},
                     {37, "Friction"},
                     {38, "FrictionPropertiesAreIso"},
                     {39, "ContactSeparationRegularizationV"},
                     {41, "applyFactor_k_2YReduction"},
                     {42, "applyYReductionBy_wPrime_d"},
                     {43, "DamageTarget_boundedBy1"},
                     {44, "td_pn"},
                     {45, "td_pc"},
                     {51, "funH"},
                     {52, "RBH_VelDDotV"}})},
      {"SLFracScalarPara", &SLFracScalarParaName, &paraFromName,
       keyWords(203, {{0, "SLFF_rho"},        {1, "SLFF_E"},
                      {2, "SLFF_nu"},         {3, "SLFF_Cn"},
                      {4, "SLFF_Ct"},         {5, "SLFF_Zn"},
                      {6, "SLFF_Zt"},         {7, "SLFF_cn"},
                      {8, "SLFF_ct"},         {9, "SLFF_cR"},
                      {10, "s"},              {11, "sn"},
                      {12, "st"},             {13, "sc"},
                      {14, "c"},              {15, "beta"},
                      {16, "eta"},            {17, "brittleness"},
                      {20, "Gn"},             {21, "Gt"},
                      {22, "YScaleElastic"},  {23, "YScalePF"},
                      {30, "dn"},             {31, "dt"},
                      {32, "bn"},             {33, "bt"},
                      {34, "dvn"},            {35, "dvt"},
                      {36, "lOverbn"},        {37, "lOverbt"},
                      {40, "taun"},           {41, "taut"},
                      {50, "ln"},             {51, "lt"},
                      {60, "vn"},             {61, "vt"},
                      {70, "dcont"},          {71, "dsep"},
                      {80, "k"},              {81, "phiDegree"},
                      {82, "phi"},            {83, "dt_slip"},
                      {84, "beta_delU"},      {85, "damaged_kUpper"},
                      {86, "damaged_kLower"}, {87, "damaged_para0_epsSW"},
                      {88, "damaged_para1_n"}, {90, "damaged_c"},
                      {91, "damaged_sn"},     {92, "damaged_kUpper_para1"},
                      {93, "damaged_kLower_para1"}, {94, "damaged_kUpper_para2"},
                      {95, "damaged_kLower_para2"}, {96, "damaged_kUpper_para3"},
                      {97, "damaged_kLower_para3"}, {100, "factor_k"},
                      {101, "td_kn"},         {102, "td_kc"},
                      {120, "Hpara0_Pavro_a"}, {130, "pf_timescale"},
                      {131, "pf_rhoTilde"},   {132, "pf_dTilde"},
                      {133, "pf_ETilde"},     {200, "InSitu_sn"},
                      {201, "InSitu_st0"},    {202, "InSitu_st1"}})},
  };
  return table;
}

// Writes each value as a word, reads it back, then tries near misses. A failed ASSERT leaves only
// this function, so the caller still goes on to the next vocabulary.
void checkRoundTrips(const Vocabulary& v) {
  SCOPED_TRACE(v.type);
  for (std::size_t i = 0; i < v.words.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string expected = v.words[i].empty() ? "none" : v.words[i];
    // A name function that writes nothing would leave "stale" here and fail the comparison.
    std::string word = "stale";
    v.name(static_cast<int>(i), word);
    EXPECT_EQ(word, expected);
    // Many keys share the word "none", so it can't lead back to each of them; the reverse lookup
    // is left out for unnamed keys.
    if (v.words[i].empty()) continue;
    int value = -1;
    ASSERT_TRUE(v.fromName(v.words[i], value));
    EXPECT_EQ(value, static_cast<int>(i));
    // Matching is exact: another case or a trailing blank is no word.
    std::string upper = v.words[i];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int untouched = 12345;
    // A word already in capitals, such as "TSR", equals its upper-case form and would rightly be
    // found, so it skips this check.
    if (upper != v.words[i]) {
      EXPECT_FALSE(v.fromName(upper, untouched)) << upper;
      EXPECT_EQ(untouched, 12345);
    }
    EXPECT_FALSE(v.fromName(v.words[i] + " ", untouched));
    EXPECT_EQ(untouched, 12345);
  }
  int untouched = 12345;
  // The empty string is only this table's mark for an unnamed key; the lookup must not accept it
  // as a word.
  EXPECT_FALSE(v.fromName("", untouched));
  EXPECT_EQ(untouched, 12345);
}

}  // namespace

TEST(FractureWords, EveryValueReadsAndWritesItsWord) {
  for (const Vocabulary& v : optionVocabularies()) checkRoundTrips(v);
  for (const Vocabulary& v : keyVocabularies()) checkRoundTrips(v);
}

TEST(FractureWords, OrderAndSpellingCases) {
  SLFF_PF_velOptionVType speed = pfv_cd;
  ASSERT_TRUE(SLFF_PF_velOptionVTypeFromName("pfv_cr", speed));
  EXPECT_EQ(speed, 1);
  ASSERT_TRUE(SLFF_PF_velOptionVTypeFromName("pfv_cs", speed));
  EXPECT_EQ(speed, 2);
  SLFF_Eeffective_StsType sts = effSs_Off;
  ASSERT_TRUE(SLFF_Eeffective_StsTypeFromName("effSsCompressive", sts));
  // effSsCompressive is ninth in its list, hence 8. It has no underscore after effSs, and the
  // spelling with one must be refused while sts keeps its value.
  EXPECT_EQ(sts, 8);
  EXPECT_FALSE(SLFF_Eeffective_StsTypeFromName("effSs_Compressive", sts));
  EXPECT_EQ(sts, 8);
  SLFF_funHType h = PavroHExp;
  EXPECT_FALSE(SLFF_funHTypeFromName("PavroHexp", h));
  // The word "none" is the first unnamed key of each key enumeration.
  int key = -1;
  ASSERT_TRUE(SLFracScalarFlgFromName("none", key));
  EXPECT_EQ(key, 0);
  ASSERT_TRUE(SLFracScalarParaFromName("none", key));
  // Keys 0 to 17 all have words, so 18 is the first gap.
  EXPECT_EQ(key, 18);
  std::string word;
  SLFracScalarParaName(89, word);
  EXPECT_EQ(word, "none");
  // A negative key also gives "none"; the key enumerations don't stop here the way the option
  // enumerations do on an undeclared value.
  SLFracScalarFlgName(-3, word);
  EXPECT_EQ(word, "none");
  // The constants the solid reads are the keys of the same table.
  SLFracScalarParaName(pf_ETilde, word);
  EXPECT_EQ(word, "pf_ETilde");
}

TEST(FractureWords, OutputOperatorsWriteWords) {
  std::ostringstream out;
  // The word can differ from the enumerator: omega_1md2 writes 1md2, as an identifier can't start
  // with a digit, and sff_InterfaceType writes InterfaceType. Key 40 is a gap between 39 and 41.
  out << effSs_mctc << "|" << friction_slip_weakeningPower << "|"
      << interfacial_damage_traction_HF << "|" << omega_1md2 << "|" << Gx_tauconst << "|"
      << sff_InterfaceType << "|" << static_cast<SLFracScalarFlg>(40);
  EXPECT_EQ(out.str(),
            "effSs_mctc|friction_slip_weakeningPower|interfacial_damage_traction_HF|1md2|"
            "Gx_tauconst|InterfaceType|none");
}

TEST(FractureWords, Classifiers) {
  // Values 2, 3 and 4 are effSs_mc, effSs_mct and effSs_mctc; effSs_HoekBrown at 5 is already
  // outside.
  for (int v = 0; v < SLFF_Eeffective_StsType_SIZE; ++v)
    EXPECT_EQ(isMohrCoulombStsType(v), v >= 2 && v <= 4) << v;
  for (int v = 0; v < SLFF_FrictionType_SIZE; ++v)
    EXPECT_EQ(isSlipWeakeningFriction(v), v != 0) << v;
}

TEST(FractureWordsDeathTest, UndeclaredValuesStop) {
  std::string word;
  // SLFF_TSRType has eight words, 0 to 7, so 8 is the first value past the end; the next check
  // takes the value just below the start.
  QB_EXPECT_FATAL(SLFF_TSRTypeName(8, word), "Invalid value");
  QB_EXPECT_FATAL(SLFF_OmegaDTypeName(-1, word), "Invalid value");
  QB_EXPECT_ECHO_THEN_FATAL(SLFF_funHTypeName(3, word), "dat\t3\n", "Invalid value");
  std::ostringstream out;
  // The stream operator has to stop in the same way instead of printing something for 5, which
  // lies past the last friction value, 2.
  QB_EXPECT_FATAL(out << static_cast<SLFF_FrictionType>(5), "Invalid value");
}
