/*
 * Translates the integer codes of fracture and interface input to words and back. An option value
 * indexes a word array directly, while the sparse flag and parameter keys are looked up in
 * key-word pairs. The reverse direction has no tables of its own: valueOfWord calls the forward
 * function for 0, 1, 2 and so on and compares the results. slFracOptionWords joins the two levels,
 * leading from a flag key to the count and conversions of its option enumeration. Array position
 * is the one link between a word and its enumerator, so both must keep the same order.
 */
#include "physics/sl/slfractypes.h"

#include <array>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

// Bounds-checked lookup behind the option name functions. The sign is tested before the cast,
// since a negative int would become a huge size_t. N comes from the array: with the three words of
// kOmegaD, 2 gives "rational" and 3 is fatal.
template <std::size_t N>
void wordOf(const std::array<const char*, N>& words, int value, std::string& name) {
  if (value >= 0 && static_cast<std::size_t>(value) < N) {
    name = words[static_cast<std::size_t>(value)];
    return;
  }
  name = "none";
  QB_FATAL("Invalid value");
}

// Word to value through the name function, so that the two directions share the one table.
bool valueOfWord(int count, void (*name)(int, std::string&), const std::string& text, int& value) {
  // value is written on a match alone, so a failed search leaves the caller's number as it was.
  // count must not exceed the range the name function accepts: option name functions are fatal
  // beyond their table, whereas the key name functions answer "none" in their gaps.
  std::string word;
  for (int i = 0; i < count; ++i) {
    name(i, word);
    if (word == text) {
      value = i;
      return true;
    }
  }
  return false;
}

// Word arrays indexed by enumerator value. A new enumerator needs its word at the same position
// and a larger array size; a size raised without a word leaves a null pointer at the end, which
// must not be assigned to a std::string. Here "none" is the regular word of value 0.
const std::array<const char*, 8> kScalarRandomMultiplier = {
    "none", "sx_dconst", "sx_Gconst", "sx_tauconst", "Gx_sconst", "Gx_dconst", "Gx_tauconst",
    "ICDamagex"};
const std::array<const char*, 2> kBulkDamagePF = {"noLengthBulkDamage", "PavroTimeDelay"};
const std::array<const char*, 12> kEeffectiveSts = {
    "effSs_Off", "effSs_sqrt",   "effSs_mc",         "effSs_mct", "effSs_mctc", "effSs_HoekBrown",
    "effSs_Rankin", "effSs_Tresca", "effSsCompressive", "effSs_vm",  "effSs_vmm",  "effSs_DP"};
const std::array<const char*, 4> kEeffectiveStn = {"effSn_Off", "effSn_Mazars", "effSn_maxEps1",
                                                   "effSn_vmm_Peerling"};
const std::array<const char*, 5> kEpsEl2Sigma = {"noBreakDown", "epsmp", "sigmp", "epshd",
                                                 "sighd"};
// Some input words differ from the enumerator names: "stress" at index 2 stands for Ybar_stress.
// Editing a word here changes which input is accepted; renaming the enumerator does not.
const std::array<const char*, 4> kEpsE2Ybar = {"energy", "sqrtEnergy", "stress", "strain"};
const std::array<const char*, 3> kYbarEnergy = {"energyOff", "YbarStrnStrsBDE",
                                                "energy_TotalStress"};
const std::array<const char*, 3> kOmegaD = {"1md", "1md2", "rational"};
const std::array<const char*, 3> kAlphaD = {"xi_0_AT2", "xi_1_AT1", "xi_2_PZ_CZM"};
const std::array<const char*, 8> kTSR = {"tsr_Zero",      "tsr_Xu_Needleman", "tsr_Ortiz",
                                         "tsr_linear",    "tsr_bilinear",     "tsr_exponential",
                                         "tsr_hyperbolic", "tsr_concrete"};
const std::array<const char*, 3> kPFVelOption = {"pfv_cd", "pfv_cr", "pfv_cs"};
const std::array<const char*, 3> kPFFieldOption = {"history", "pf", "pf_bounded"};
const std::array<const char*, 3> kDamageMode = {
    "interfacial_damage_off", "interfacial_damage_on", "interfacial_damage_mixed"};
const std::array<const char*, 3> kDamageTraction = {"interfacial_damage_traction_zero",
                                                    "interfacial_damage_traction_TSR",
                                                    "interfacial_damage_traction_HF"};
const std::array<const char*, 3> kContact = {"contact_off", "contact_on", "contact_mixed"};
const std::array<const char*, 3> kSlip = {"slip_off", "slip_on", "slip_mixed"};
const std::array<const char*, 3> kFriction = {"friction_constant",
                                              "friction_slip_weakeningLinear",
                                              "friction_slip_weakeningPower"};
const std::array<const char*, 3> kContactSeparation = {"reg_linear", "reg_sqrt1", "reg_sqrt2"};
const std::array<const char*, 1> kFunH = {"PavroHExp"};
const std::array<const char*, 5> kRBHVelDDot = {"RBH_VelDDot_none", "RBH_VelDDot_vnp_only",
                                                "RBH_VelDDot_vtabs_only", "RBH_VelDDot_vnp_vtabs",
                                                "RBH_VelDDot_vel_effective"};

}  // namespace

// Generates both conversions for one enumeration. The reverse one hands the forward function to
// valueOfWord with the table's size as the count, so the search stays inside the table and an
// unknown word returns false without reaching the fatal call.
#define QB_SLFF_WORD_DEFINITIONS(Type, table)                                                      \
  void Type##Name(int value, std::string& name) { wordOf(table, value, name); }                    \
  bool Type##FromName(std::string name, Type& value) {                                             \
    int found = 0;                                                                                 \
    if (!valueOfWord(static_cast<int>(table.size()), &Type##Name, name, found)) return false;       \
    value = static_cast<Type>(found);                                                              \
    return true;                                                                                   \
  }

QB_SLFF_WORD_DEFINITIONS(SLFF_ScalarRandomMultiplierType, kScalarRandomMultiplier)
QB_SLFF_WORD_DEFINITIONS(SLFF_BulkDamagePFType, kBulkDamagePF)
QB_SLFF_WORD_DEFINITIONS(SLFF_Eeffective_StsType, kEeffectiveSts)
QB_SLFF_WORD_DEFINITIONS(SLFF_Eeffective_StnType, kEeffectiveStn)
QB_SLFF_WORD_DEFINITIONS(SLFF_EpsEl2SigmaType, kEpsEl2Sigma)
QB_SLFF_WORD_DEFINITIONS(SLFF_EpsE2YbarType, kEpsE2Ybar)
QB_SLFF_WORD_DEFINITIONS(SLFF_YbarEnergyType, kYbarEnergy)
QB_SLFF_WORD_DEFINITIONS(SLFF_OmegaDType, kOmegaD)
QB_SLFF_WORD_DEFINITIONS(SLFF_AlphaDType, kAlphaD)
QB_SLFF_WORD_DEFINITIONS(SLFF_TSRType, kTSR)
QB_SLFF_WORD_DEFINITIONS(SLFF_PF_velOptionVType, kPFVelOption)
QB_SLFF_WORD_DEFINITIONS(SLFF_PF_fieldOptionSrcLVType, kPFFieldOption)
QB_SLFF_WORD_DEFINITIONS(SLFF_InterfacialDamageModeType, kDamageMode)
QB_SLFF_WORD_DEFINITIONS(SLFF_InterfacialDamageTractionType, kDamageTraction)
QB_SLFF_WORD_DEFINITIONS(SLFF_ContactType, kContact)
QB_SLFF_WORD_DEFINITIONS(SLFF_SlipType, kSlip)
QB_SLFF_WORD_DEFINITIONS(SLFF_FrictionType, kFriction)
QB_SLFF_WORD_DEFINITIONS(SLFF_ContactSeparationRegularizationVType, kContactSeparation)
QB_SLFF_WORD_DEFINITIONS(SLFF_RBH_VelDDotVType, kRBHVelDDot)

#undef QB_SLFF_WORD_DEFINITIONS

// The one enumeration whose name function first shows the offending value.
void SLFF_funHTypeName(int value, std::string& name) {
  // Repeats the range test of wordOf so that the number reaches the console before the fatal call;
  // a valid value prints nothing.
  if (value < 0 || static_cast<std::size_t>(value) >= kFunH.size())
    console() << "dat\t" << value << "\n";
  wordOf(kFunH, value, name);
}

// Same steps as the macro's reverse function. The search tries just 0 here, so an unknown word
// prints no "dat" line.
bool SLFF_funHTypeFromName(std::string name, SLFF_funHType& value) {
  int found = 0;
  if (!valueOfWord(static_cast<int>(kFunH.size()), &SLFF_funHTypeName, name, found)) return false;
  value = static_cast<SLFF_funHType>(found);
  return true;
}

namespace {

// Goes through the name function, so a value outside the enumeration is fatal here as well.
template <class Type>
std::ostream& writeWord(std::ostream& out, void (*name)(int, std::string&), Type value) {
  std::string word;
  name(static_cast<int>(value), word);
  return out << word;
}

}  // namespace

// These enumerations are unscoped and convert to int implicitly, so without such an overload a
// stream would print the number instead of the word.
std::ostream& operator<<(std::ostream& out, SLFF_Eeffective_StsType value) {
  return writeWord(out, &SLFF_Eeffective_StsTypeName, value);
}
std::ostream& operator<<(std::ostream& out, SLFF_FrictionType value) {
  return writeWord(out, &SLFF_FrictionTypeName, value);
}
std::ostream& operator<<(std::ostream& out, SLFF_InterfacialDamageTractionType value) {
  return writeWord(out, &SLFF_InterfacialDamageTractionTypeName, value);
}
std::ostream& operator<<(std::ostream& out, SLFF_OmegaDType value) {
  return writeWord(out, &SLFF_OmegaDTypeName, value);
}
std::ostream& operator<<(std::ostream& out, SLFF_ScalarRandomMultiplierType value) {
  return writeWord(out, &SLFF_ScalarRandomMultiplierTypeName, value);
}

// ---- Key words ----

namespace {

struct KeyWord {
  int key;
  const char* word;
};

// The numbers are literals, not the sff_ enumerators, so a change of keys in the header has to be
// made here too. Numbers left out, such as 13 to 19 or 40, read as "none".
const KeyWord kFlagWords[] = {
    {10, "scalarRandomMultiplier"},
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
    {52, "RBH_VelDDotV"},
};

// Case separates some of these words: "SLFF_Cn" is 3 and "SLFF_cn" is 7. The sfp_ prefix of the
// enumerators is absent from the words, so sfp_dn is read as "dn".
const KeyWord kParaWords[] = {
    {0, "SLFF_rho"},
    {1, "SLFF_E"},
    {2, "SLFF_nu"},
    {3, "SLFF_Cn"},
    {4, "SLFF_Ct"},
    {5, "SLFF_Zn"},
    {6, "SLFF_Zt"},
    {7, "SLFF_cn"},
    {8, "SLFF_ct"},
    {9, "SLFF_cR"},
    {10, "s"},
    {11, "sn"},
    {12, "st"},
    {13, "sc"},
    {14, "c"},
    {15, "beta"},
    {16, "eta"},
    {17, "brittleness"},
    {20, "Gn"},
    {21, "Gt"},
    {22, "YScaleElastic"},
    {23, "YScalePF"},
    {30, "dn"},
    {31, "dt"},
    {32, "bn"},
    {33, "bt"},
    {34, "dvn"},
    {35, "dvt"},
    {36, "lOverbn"},
    {37, "lOverbt"},
    {40, "taun"},
    {41, "taut"},
    {50, "ln"},
    {51, "lt"},
    {60, "vn"},
    {61, "vt"},
    {70, "dcont"},
    {71, "dsep"},
    {80, "k"},
    {81, "phiDegree"},
    {82, "phi"},
    {83, "dt_slip"},
    {84, "beta_delU"},
    {85, "damaged_kUpper"},
    {86, "damaged_kLower"},
    {87, "damaged_para0_epsSW"},
    {88, "damaged_para1_n"},
    {90, "damaged_c"},
    {91, "damaged_sn"},
    {92, "damaged_kUpper_para1"},
    {93, "damaged_kLower_para1"},
    {94, "damaged_kUpper_para2"},
    {95, "damaged_kLower_para2"},
    {96, "damaged_kUpper_para3"},
    {97, "damaged_kLower_para3"},
    {100, "factor_k"},
    {101, "td_kn"},
    {102, "td_kc"},
    {120, "Hpara0_Pavro_a"},
    {130, "pf_timescale"},
    {131, "pf_rhoTilde"},
    {132, "pf_dTilde"},
    {133, "pf_ETilde"},
    {200, "InSitu_sn"},
    {201, "InSitu_st0"},
    {202, "InSitu_st1"},
};

// Scans instead of indexing, because the keys have gaps. An unlisted key is an ordinary result and
// not fatal; the reverse search relies on that when it steps through the gaps. If a key were
// listed twice, the earlier entry would win.
template <std::size_t N>
void keyWordOf(const KeyWord (&table)[N], int key, std::string& name) {
  for (const KeyWord& entry : table)
    if (entry.key == key) {
      name = entry.word;
      return;
    }
  name = "none";
}

}  // namespace

void SLFracScalarFlgName(int key, std::string& name) { keyWordOf(kFlagWords, key, name); }
void SLFracScalarParaName(int key, std::string& name) { keyWordOf(kParaWords, key, name); }

// The _SIZE enumerator, 53, bounds the search, so a key added beyond it would have a word but
// could not be found by it. "OmegaD" fails against keys 0 to 24 and returns key 25.
bool SLFracScalarFlgFromName(std::string name, int& key) {
  return valueOfWord(SLFracScalarFlg_SIZE, &SLFracScalarFlgName, name, key);
}

// Each try scans the pair table again, so the cost grows with the key range times the table
// length. Keys 0 to 17 all have words, which makes 18 the first match for "none".
bool SLFracScalarParaFromName(std::string name, int& key) {
  return valueOfWord(SLFracScalarPara_SIZE, &SLFracScalarParaName, name, key);
}

std::ostream& operator<<(std::ostream& out, SLFracScalarFlg key) {
  std::string word;
  SLFracScalarFlgName(static_cast<int>(key), word);
  return out << word;
}

// ---- Option words by flag key ----

namespace {

// Adapts a typed reverse function to a plain int. FromName is a template argument, so each
// enumeration yields its own ordinary function, whose address fits the fromName pointer of
// SLFracOptionWords.
template <class Type, bool (*FromName)(std::string, Type&)>
bool optionFromName(const std::string& word, int& value) {
  Type found{};
  if (!FromName(word, found)) return false;
  value = static_cast<int>(found);
  return true;
}

// Fills the members in their declared order. The count comes from the _SIZE enumerator, not from
// the word array, so the two must be kept in step: a caller looping past the array would hit the
// fatal branch of the name function.
#define QB_SLFF_OPTION(Type)                                                                       \
  SLFracOptionWords {                                                                              \
    Type##_SIZE, &Type##Name, &optionFromName<Type, &Type##FromName>                  \
  }

// These records have static storage, so the pointers handed out by slFracOptionWords stay valid
// and callers must not free them.
const SLFracOptionWords kScalarRandomMultiplierWords = QB_SLFF_OPTION(SLFF_ScalarRandomMultiplierType);
const SLFracOptionWords kBulkDamagePFWords = QB_SLFF_OPTION(SLFF_BulkDamagePFType);
const SLFracOptionWords kEeffectiveStsWords = QB_SLFF_OPTION(SLFF_Eeffective_StsType);
const SLFracOptionWords kEeffectiveStnWords = QB_SLFF_OPTION(SLFF_Eeffective_StnType);
const SLFracOptionWords kEpsEl2SigmaWords = QB_SLFF_OPTION(SLFF_EpsEl2SigmaType);
const SLFracOptionWords kEpsE2YbarWords = QB_SLFF_OPTION(SLFF_EpsE2YbarType);
const SLFracOptionWords kYbarEnergyWords = QB_SLFF_OPTION(SLFF_YbarEnergyType);
const SLFracOptionWords kOmegaDWords = QB_SLFF_OPTION(SLFF_OmegaDType);
const SLFracOptionWords kAlphaDWords = QB_SLFF_OPTION(SLFF_AlphaDType);
const SLFracOptionWords kTSRWords = QB_SLFF_OPTION(SLFF_TSRType);
const SLFracOptionWords kPFVelOptionWords = QB_SLFF_OPTION(SLFF_PF_velOptionVType);
const SLFracOptionWords kPFFieldOptionWords = QB_SLFF_OPTION(SLFF_PF_fieldOptionSrcLVType);
const SLFracOptionWords kDamageModeWords = QB_SLFF_OPTION(SLFF_InterfacialDamageModeType);
const SLFracOptionWords kDamageTractionWords = QB_SLFF_OPTION(SLFF_InterfacialDamageTractionType);
const SLFracOptionWords kContactWords = QB_SLFF_OPTION(SLFF_ContactType);
const SLFracOptionWords kSlipWords = QB_SLFF_OPTION(SLFF_SlipType);
const SLFracOptionWords kFrictionWords = QB_SLFF_OPTION(SLFF_FrictionType);
const SLFracOptionWords kContactSeparationWords =
    QB_SLFF_OPTION(SLFF_ContactSeparationRegularizationVType);
const SLFracOptionWords kFunHWords = QB_SLFF_OPTION(SLFF_funHType);
const SLFracOptionWords kRBHVelDDotWords = QB_SLFF_OPTION(SLFF_RBH_VelDDotVType);

#undef QB_SLFF_OPTION

}  // namespace

// Flag 25, for example, returns kOmegaDWords, whose fromName turns "rational" into 2 and whose
// name turns 2 back into the word.
const SLFracOptionWords* slFracOptionWords(int flagKey) {
  switch (flagKey) {
  case sff_scalarRandomMultiplier: return &kScalarRandomMultiplierWords;
  case sff_BulkDamagePF: return &kBulkDamagePFWords;
  case sff_Eeffective_Sts: return &kEeffectiveStsWords;
  case sff_Eeffective_Stn: return &kEeffectiveStnWords;
  case sff_EpsEl2Sigma: return &kEpsEl2SigmaWords;
  case sff_EpsE2Ybar: return &kEpsE2YbarWords;
  case sff_YbarEnergy: return &kYbarEnergyWords;
  case sff_OmegaD: return &kOmegaDWords;
  case sff_AlphaD: return &kAlphaDWords;
  case sff_TSR: return &kTSRWords;
  case sff_PF_velOptionV: return &kPFVelOptionWords;
  case sff_PF_fieldOptionSrcLV: return &kPFFieldOptionWords;
  case sff_InterfacialDamageMode: return &kDamageModeWords;
  case sff_InterfacialDamageTraction: return &kDamageTractionWords;
  case sff_Contact: return &kContactWords;
  case sff_Slip: return &kSlipWords;
  case sff_Friction: return &kFrictionWords;
  case sff_ContactSeparationRegularizationV: return &kContactSeparationWords;
  case sff_funH: return &kFunHWords;
  case sff_RBH_VelDDotV: return &kRBHVelDDotWords;
  // Callers have to test for null before using the record. A flag that gains an option enumeration
  // needs its own case above, or it ends here.
  default: return nullptr;
  }
}

// True for 2, 3 and 4; a number outside the enumeration gives false instead of a fatal stop.
bool isMohrCoulombStsType(int value) {
  return value == effSs_mc || value == effSs_mct || value == effSs_mctc;
}

bool isSlipWeakeningFriction(int value) {
  return value == friction_slip_weakeningLinear || value == friction_slip_weakeningPower;
}

}  // namespace qb
