// The vocabulary of fracture and interface input: the flag keys and parameter keys of a fracture
// material point, the twenty option enumerations of the flags that take a word, and the two
// classifiers the fracture constants use. Every enumeration has one word table, which drives both
// the value-to-word and the word-to-value direction, so the two cannot disagree. Words are matched
// exactly (case and blanks count); a word lookup tries the declared values in order and takes the
// first match.
#pragma once

#include <iosfwd>
#include <string>

namespace qb {

// ---- Option enumerations, one per flag key that takes a word ----

enum SLFF_ScalarRandomMultiplierType {
  srm_none, sx_dconst, sx_Gconst, sx_tauconst, Gx_sconst, Gx_dconst, Gx_tauconst, ICDamagex,
  SLFF_ScalarRandomMultiplierType_SIZE
};
enum SLFF_BulkDamagePFType { noLengthBulkDamage, PavroTimeDelay, SLFF_BulkDamagePFType_SIZE };
enum SLFF_Eeffective_StsType {
  effSs_Off, effSs_sqrt, effSs_mc, effSs_mct, effSs_mctc, effSs_HoekBrown, effSs_Rankin,
  effSs_Tresca, effSsCompressive, effSs_vm, effSs_vmm, effSs_DP, SLFF_Eeffective_StsType_SIZE
};
enum SLFF_Eeffective_StnType {
  effSn_Off, effSn_Mazars, effSn_maxEps1, effSn_vmm_Peerling, SLFF_Eeffective_StnType_SIZE
};
enum SLFF_EpsEl2SigmaType { noBreakDown, epsmp, sigmp, epshd, sighd, SLFF_EpsEl2SigmaType_SIZE };
enum SLFF_EpsE2YbarType {
  Ybar_energy, Ybar_sqrtEnergy, Ybar_stress, Ybar_strain, SLFF_EpsE2YbarType_SIZE
};
enum SLFF_YbarEnergyType {
  energyOff, YbarStrnStrsBDE, energy_TotalStress, SLFF_YbarEnergyType_SIZE
};
// Degradation 1 - d, (1 - d)^2, or the rational function of the traction-separation constants.
enum SLFF_OmegaDType { omega_1md, omega_1md2, omega_rational, SLFF_OmegaDType_SIZE };
enum SLFF_AlphaDType { xi_0_AT2, xi_1_AT1, xi_2_PZ_CZM, SLFF_AlphaDType_SIZE };
enum SLFF_TSRType {
  tsr_Zero, tsr_Xu_Needleman, tsr_Ortiz, tsr_linear, tsr_bilinear, tsr_exponential,
  tsr_hyperbolic, tsr_concrete, SLFF_TSRType_SIZE
};
// Wave speed of the phase-field time scale: dilatational, Rayleigh, shear.
enum SLFF_PF_velOptionVType { pfv_cd, pfv_cr, pfv_cs, SLFF_PF_velOptionVType_SIZE };
enum SLFF_PF_fieldOptionSrcLVType {
  pfsrc_history, pfsrc_pf, pfsrc_pf_bounded, SLFF_PF_fieldOptionSrcLVType_SIZE
};
enum SLFF_InterfacialDamageModeType {
  interfacial_damage_off, interfacial_damage_on, interfacial_damage_mixed,
  SLFF_InterfacialDamageModeType_SIZE
};
enum SLFF_InterfacialDamageTractionType {
  interfacial_damage_traction_zero, interfacial_damage_traction_TSR,
  interfacial_damage_traction_HF, SLFF_InterfacialDamageTractionType_SIZE
};
enum SLFF_ContactType { contact_off, contact_on, contact_mixed, SLFF_ContactType_SIZE };
enum SLFF_SlipType { slip_off, slip_on, slip_mixed, SLFF_SlipType_SIZE };
enum SLFF_FrictionType {
  friction_constant, friction_slip_weakeningLinear, friction_slip_weakeningPower,
  SLFF_FrictionType_SIZE
};
enum SLFF_ContactSeparationRegularizationVType {
  reg_linear, reg_sqrt1, reg_sqrt2, SLFF_ContactSeparationRegularizationVType_SIZE
};
enum SLFF_funHType { PavroHExp, SLFF_funHType_SIZE };
enum SLFF_RBH_VelDDotVType {
  RBH_VelDDot_none, RBH_VelDDot_vnp_only, RBH_VelDDot_vtabs_only, RBH_VelDDot_vnp_vtabs,
  RBH_VelDDot_vel_effective, SLFF_RBH_VelDDotVType_SIZE
};

// Name: the word of a declared value; any other value sets "none" and stops with "Invalid value".
// FromName: true and the value when the word is one of the table's words exactly; false and the
// value untouched otherwise.
#define QB_SLFF_WORD_FUNCTIONS(Type)                                                               \
  void Type##Name(int value, std::string& name);                                                   \
  bool Type##FromName(std::string name, Type& value);

QB_SLFF_WORD_FUNCTIONS(SLFF_ScalarRandomMultiplierType)
QB_SLFF_WORD_FUNCTIONS(SLFF_BulkDamagePFType)
QB_SLFF_WORD_FUNCTIONS(SLFF_Eeffective_StsType)
QB_SLFF_WORD_FUNCTIONS(SLFF_Eeffective_StnType)
QB_SLFF_WORD_FUNCTIONS(SLFF_EpsEl2SigmaType)
QB_SLFF_WORD_FUNCTIONS(SLFF_EpsE2YbarType)
QB_SLFF_WORD_FUNCTIONS(SLFF_YbarEnergyType)
QB_SLFF_WORD_FUNCTIONS(SLFF_OmegaDType)
QB_SLFF_WORD_FUNCTIONS(SLFF_AlphaDType)
QB_SLFF_WORD_FUNCTIONS(SLFF_TSRType)
QB_SLFF_WORD_FUNCTIONS(SLFF_PF_velOptionVType)
QB_SLFF_WORD_FUNCTIONS(SLFF_PF_fieldOptionSrcLVType)
QB_SLFF_WORD_FUNCTIONS(SLFF_InterfacialDamageModeType)
QB_SLFF_WORD_FUNCTIONS(SLFF_InterfacialDamageTractionType)
QB_SLFF_WORD_FUNCTIONS(SLFF_ContactType)
QB_SLFF_WORD_FUNCTIONS(SLFF_SlipType)
QB_SLFF_WORD_FUNCTIONS(SLFF_FrictionType)
QB_SLFF_WORD_FUNCTIONS(SLFF_ContactSeparationRegularizationVType)
QB_SLFF_WORD_FUNCTIONS(SLFF_funHType)
QB_SLFF_WORD_FUNCTIONS(SLFF_RBH_VelDDotVType)

#undef QB_SLFF_WORD_FUNCTIONS

// The word of a value, as the Name function gives it (an invalid value stops the same way).
std::ostream& operator<<(std::ostream& out, SLFF_Eeffective_StsType value);
std::ostream& operator<<(std::ostream& out, SLFF_FrictionType value);
std::ostream& operator<<(std::ostream& out, SLFF_InterfacialDamageTractionType value);
std::ostream& operator<<(std::ostream& out, SLFF_OmegaDType value);
std::ostream& operator<<(std::ostream& out, SLFF_ScalarRandomMultiplierType value);

// ---- Flag keys (0..52); keys without a word have the word "none" ----

enum SLFracScalarFlg {
  sff_scalarRandomMultiplier = 10,
  sff_isBulkDamage = 11,
  sff_BulkDamagePF = 12,
  sff_Eeffective_Sts = 20,
  sff_Eeffective_Stn = 21,
  sff_EpsEl2Sigma = 22,
  sff_EpsE2Ybar = 23,
  sff_YbarEnergy = 24,
  sff_OmegaD = 25,
  sff_AlphaD = 26,
  sff_TSR = 27,
  sff_PF_velOptionV = 28,
  sff_PF_fieldOptionSrcLV = 29,
  sff_InterfaceType = 30,
  sff_InterfaceHasInSitu = 31,
  sff_ForceU_SlipSlns = 32,
  sff_InterfacialDamageMode = 33,
  sff_InterfacialDamageTraction = 34,
  sff_Contact = 35,
  sff_Slip = 36,
  sff_Friction = 37,
  sff_FrictionPropertiesAreIso = 38,
  sff_ContactSeparationRegularizationV = 39,
  sff_applyFactor_k_2YReduction = 41,
  sff_applyYReductionBy_wPrime_d = 42,
  sff_DamageTarget_boundedBy1 = 43,
  sff_td_pn = 44,
  sff_td_pc = 45,
  sff_funH = 51,
  sff_RBH_VelDDotV = 52,
  SLFracScalarFlg_SIZE = 53
};

// ---- Parameter keys (0..202); keys without a word have the word "none" ----

enum SLFracScalarPara {
  SLFF_rho = 0, SLFF_E = 1, SLFF_nu = 2, SLFF_Cn = 3, SLFF_Ct = 4, SLFF_Zn = 5, SLFF_Zt = 6,
  SLFF_cn = 7, SLFF_ct = 8, SLFF_cR = 9,
  sfp_s = 10, sfp_sn = 11, sfp_st = 12, sfp_sc = 13, sfp_c = 14, sfp_beta = 15, sfp_eta = 16,
  sfp_brittleness = 17,
  sfp_Gn = 20, sfp_Gt = 21, sfp_YScaleElastic = 22, sfp_YScalePF = 23,
  sfp_dn = 30, sfp_dt = 31, sfp_bn = 32, sfp_bt = 33, sfp_dvn = 34, sfp_dvt = 35,
  sfp_lOverbn = 36, sfp_lOverbt = 37,
  sfp_taun = 40, sfp_taut = 41,
  sfp_ln = 50, sfp_lt = 51,
  sfp_vn = 60, sfp_vt = 61,
  sfp_dcont = 70, sfp_dsep = 71,
  sfp_k = 80, sfp_phiDegree = 81, sfp_phi = 82, sfp_dt_slip = 83, sfp_beta_delU = 84,
  sfp_damaged_kUpper = 85, sfp_damaged_kLower = 86, sfp_damaged_para0_epsSW = 87,
  sfp_damaged_para1_n = 88,
  sfp_damaged_c = 90, sfp_damaged_sn = 91, sfp_damaged_kUpper_para1 = 92,
  sfp_damaged_kLower_para1 = 93, sfp_damaged_kUpper_para2 = 94, sfp_damaged_kLower_para2 = 95,
  sfp_damaged_kUpper_para3 = 96, sfp_damaged_kLower_para3 = 97,
  sfp_factor_k = 100, sfp_td_kn = 101, sfp_td_kc = 102,
  sfp_Hpara0_Pavro_a = 120,
  pf_timescale = 130,
  // Phase-field material parameters: density, damping and modulus scales of the regularised
  // model (the solid's material set-up reads them).
  pf_rhoTilde = 131, pf_dTilde = 132, pf_ETilde = 133,
  sfp_InSitu_sn = 200, sfp_InSitu_st0 = 201, sfp_InSitu_st1 = 202,
  SLFracScalarPara_SIZE = 203
};

// The word of a key, "none" for a key without one (also outside the range); never fails.
void SLFracScalarFlgName(int key, std::string& name);
void SLFracScalarParaName(int key, std::string& name);
// The first key (in increasing order) whose word is name; false when there is none. "none" is
// the first unnamed key: 0 for flags, 18 for parameters.
bool SLFracScalarFlgFromName(std::string name, int& key);
bool SLFracScalarParaFromName(std::string name, int& key);
std::ostream& operator<<(std::ostream& out, SLFracScalarFlg key);

// The option words of a flag key: its Name and FromName over plain integers, or null for the
// integer flags, InterfaceType (boundary-type words) and the keys without a word.
struct SLFracOptionWords {
  int count;
  void (*name)(int value, std::string& word);
  bool (*fromName)(const std::string& word, int& value);
};
const SLFracOptionWords* slFracOptionWords(int flagKey);

// Effective shear-stress measures of the Mohr-Coulomb family (mc, mct, mctc).
bool isMohrCoulombStsType(int value);
// The slip-weakening friction laws (linear and power).
bool isSlipWeakeningFriction(int value);

}  // namespace qb
