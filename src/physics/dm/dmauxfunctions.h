// The option words of the damage model: the keys of a damage block's flag and parameter maps, the
// value words of each flag, their name writers and token readers, the category of each parameter
// and which damage targets are stress-driven.
#pragma once

#include <iosfwd>
#include <string>

namespace qb {

// Keys of the flag map of a damage block.
enum DamageFlagTs {
  dft_srcRegT, dft_frcRegT, dft_starRegT, dft_kappaFT, dft_kappaST, dft_kappaSTSubType,
  dft_kappa2D, dft_SigmaT, DamageFlagTs_SIZE
};
// Keys of the parameter map of a damage block.
enum DamageParaTs {
  dpt_tau, dpt_aH, dpt_LnViscoDDenom, dpt_cBrittleness, dpt_strainThreshold,
  dpt_stressController, dpt_kappaFmin, dpt_kappaFmax, dpt_cohesion_stress, dpt_frictionAngle,
  DamageParaTs_SIZE
};
enum srcRegT { srcReg_none, srcReg_bump, srcRegT_SIZE };
// Value 2 has no word: it is read only as the integer 2.
enum frcRegT { frcReg_none, frcReg_filter, frcReg_2, frcRegT_SIZE };
enum starRegT { starReg_none, starReg_simplePlus, starReg_simpleFilter, starRegT_SIZE };
enum kappaFT {
  kft_ene, kft_eneSqroot, kft_sumPrincp, kft_trace, kft_modVonMises, kft_ElasticPosStrainEnergy,
  kft_squareRootElasticPosStrainEnergy, kft_squareRootElasticPosStrainEnergy2,
  kft_sumSquareDiagStrain, kft_squareRootElasticStrainEnergy, kft_strsMohr0, kft_strsMaxTensile,
  kappaFT_SIZE
};
enum kappaST { kst_Hfunction, kappaST_SIZE };
enum kappaSTHfunT { ksth_exp, kappaSTHfunT_SIZE };
enum kappa2D { k2d_identity, kappa2D_SIZE };
enum damageSigmaT {
  dst_OmSigma, dst_OmSigmaTC, dst_OmSigma_PosStrn, dst_OmSigmaTCDH, dst_OmSigmaTCDH2,
  damageSigmaT_SIZE
};

// Name writers: the word of the value. A value without a word (outside the list, or frcRegT 2)
// prints the value and a line end on the console and stops ("invalid dat").
std::string DamageFlagTsName(int value);
std::string DamageParaTsName(int value);
std::string damageSigmaTName(int value);
std::string frcRegTName(int value);
std::string kappa2DName(int value);
std::string kappaFTName(int value);
std::string kappaSTName(int value);
std::string kappaSTHfunTName(int value);
std::string srcRegTName(int value);
std::string starRegTName(int value);

// Token readers: an integer token is the value itself (a negative one stops with "negative value",
// one not below the count with "too large of a number"); otherwise the token is matched exactly
// against the words in declaration order. A token matching no word prints "name\t", the token and
// a line end on the console and stops with the reader's own message.
void DamageFlagTsFromName(const std::string& token, int& value);
void DamageParaTsFromName(const std::string& token, int& value);
void damageSigmaTFromName(const std::string& token, int& value);
void frcRegTFromName(const std::string& token, int& value);
void kappa2DFromName(const std::string& token, int& value);
void kappaFTFromName(const std::string& token, int& value);
void kappaSTFromName(const std::string& token, int& value);
void kappaSTHfunTFromName(const std::string& token, int& value);
void srcRegTFromName(const std::string& token, int& value);
void starRegTFromName(const std::string& token, int& value);
// The reader of the value enumeration of flag key (a DamageFlagTs); false for a key outside them.
bool readDamageFlagValue(int key, const std::string& token, int& value);

std::ostream& writeDamageFlagTsName(std::ostream& out, int value);

// 0 for tau, aH, LnViscoDDenom, stressController and frictionAngle; 1 kappaFmin; 2 kappaFmax;
// 3 strainThreshold; 4 cBrittleness; 5 cohesion_stress. Any other key prints it and stops
// ("invalid dat").
int damageParaCategory(int key);
// The stress-driven damage targets (strsMohr0, strsMaxTensile).
bool isStressKappaFT(int value);

}  // namespace qb
