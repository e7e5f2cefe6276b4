// Text names of the small enumerations of configuration and result files, and their stream
// operators. A file written with one of these writers reads back with the matching reader, so
// every name is binding letter for letter.
#pragma once

#include <iosfwd>
#include <string>

namespace qb {

// Computation type of a field value.
enum compT : int {
  // The numbers run without a gap from 0 to 41 and go on at 50, so 42 to 49 belong to no
  // enumerator. A table indexed by compT needs 58 entries, and a loop over it that calls compTName
  // must skip those eight values, because that function raises on them.
  Val = 0, DT = 1, DX = 2, DT2 = 3, DXDT = 4, DXY = 5, DXSym = 6, Src = 7, TFlux = 8,
  TFluxStar = 9, TFluxExact = 10, XFlux = 11, XFluxStar = 12, XFluxExact = 13, Star = 14,
  StarDot = 15, Exact = 16, TFluxDT = 17, XFluxDiv = 18, StarMV = 19, EMV = 20, SME = 21,
  Visual = 22, DTVisual = 23, Proj = 24, F01 = 25, Target = 26, DXSymStar = 27, FactorVal = 28,
  XFluxLin = 29, Ene_ft = 30, Ene_fx = 31, Ene_total = 32, ReactionLHS = 33, Div = 34, Curl = 35,
  DXSymDT = 36, DivDT = 37, CurlDT = 38, Laplacian = 39, dS = 40, DXDiv = 41, EMTot = 50,
  EMInc = 51, EMEps = 52, EMSig = 53, EMwl = 54, EMPML = 55, Inc = 56, IncDT = 57
};

// Field kind: -1 and 0..127, sparse. The numbers are binding (dispatch-table columns, defaults,
// range tests such as 70..75); names, symbols and tensor orders are in common/differentialforms.h.
enum phyF : int {
  // Fixed offsets tie related fields together. pf_EMEi and pf_EMEt are pf_EME plus 1 and plus 2,
  // and D, H and B follow the same pattern; the FEM and inc blocks of eps and sig start 5 apart,
  // and each eps block starts 10 below its sig block. Inside a block the last two digits count in
  // binary: pf_sig10FEM = 90 + 2*1 + 0 = 92. pf_None is -1, so it must be caught before a value is
  // used as a column.
  pf_None = -1, pf_Void = 0, pf_Disp = 1, pf_Vel = 2, pf_StrnL = 3, pf_plm = 4, pf_StrsL = 5,
  pf_StrsElasL = 6, pf_Rho = 7, pf_ID = 8, pf_T = 9, pf_q = 10, pf_uEnergy = 11, pf_kEnergy = 12,
  pf_tEnergy = 13, pf_dampingF = 14, pf_conc = 15, pf_concFlx = 16, pf_WaveSpeed = 17, pf_BDM = 18,
  pf_BDKappa = 19, pf_RTEI = 20,
  pf_EME = 40, pf_EMEi = 41, pf_EMEt = 42, pf_EMD = 45, pf_EMDi = 46, pf_EMDt = 47, pf_EMH = 50,
  pf_EMHi = 51, pf_EMHt = 52, pf_EMHfX = 53, pf_EMB = 55, pf_EMBi = 56, pf_EMBt = 57,
  pf_J00 = 60, pf_J01 = 61, pf_J10 = 62, pf_J11 = 63, pf_EMJE = 64, pf_EMJH = 65,
  pf_EMuf = 70, pf_EMui = 71, pf_EMut = 72, pf_EMSf = 73, pf_EMSi = 74, pf_EMSt = 75,
  pf_EMStrsf = 76, pf_EMStrsi = 77, pf_EMStrst = 78,
  pf_eps800FEM = 80, pf_eps801FEM = 81, pf_eps810FEM = 82, pf_eps811FEM = 83,
  pf_eps800inc = 85, pf_eps801inc = 86, pf_eps810inc = 87, pf_eps811inc = 88,
  pf_sig00FEM = 90, pf_sig01FEM = 91, pf_sig10FEM = 92, pf_sig11FEM = 93,
  pf_sig00inc = 95, pf_sig01inc = 96, pf_sig10inc = 97, pf_sig11inc = 98,
  pf_PML_S1 = 106, pf_PML_S2 = 107, pf_PML_S3 = 108,
  pf_SIGMA00 = 109, pf_SIGMA01 = 110, pf_SIGMA10 = 111, pf_SIGMA11 = 112,
  pf_Z = 120, pf_invZ = 121, pf_EMuEf = 122, pf_EMuEi = 123, pf_EMuEt = 124, pf_EMuHf = 125,
  pf_EMuHi = 126, pf_EMuHt = 127
};

// Not interchangeable with BndryFT, which numbers similar conditions differently: bc_Transmitting
// is 2, but 2 cast to BndryFT is periodicBndryT, and transmittingBndryT is 4.
enum bcTypeT : int { bc_Dirichlet = 0, bc_Neumann = 1, bc_Transmitting = 2 };
enum sdgMethodT : int {
  sdg_cSDG = 0, sdg_impSDG = 1, sdg_expDG = 2, sdg_impDG = 3, sdg_expFEM = 4, sdg_impFEM = 5
};
enum complexModeT : int { cm_complex = 0, cm_realAll = 1, cm_real1H = 2, cm_real2E = 3 };
enum pdeTypeT : int { pdet_none = 0, pdet_elliptic = 1, pdet_parabolic = 2, pdet_hyperbolic = 3 };
// A plain truth test takes oo_partial for on, since it is 2; compare with oo_on where the two must
// differ.
enum onOffT : int { oo_off = 0, oo_on = 1, oo_partial = 2 };
// Zero means yes here, the reverse of a bool and of onOffT: "if (value)" is false for yn_yes and
// true for yn_no. Compare with the enumerators by name.
enum yesNoT : int {
  yn_yes = 0, yn_no = 1, yn_neither = 2, yn_both = 3, yn_maybe = 4, yn_unspecified = 5
};
enum impedanceWaveFactorModeT : int {
  iwf_none = 0, iwf_zero = 1, iwf_direct = 2, iwf_u = 3, iwf_uDot = 4, iwf_uDDot = 5,
  iwf_strain = 6, iwf_stress = 7, iwf_E = 8, iwf_H = 9
};
enum rampT : int { rmp_None = 0, rmp_Linear = 1, rmp_3rdOrder = 2, rmp_InfinitelySmooth = 3 };
enum sodeT : int { sode_none = 0, sode_th = 1 };
enum waveDirT : int { wd_none = 0, wd_left = 1, wd_right = 2, wd_bottom = 3, wd_top = 4 };
enum regularityCheckT : int {
  reg_no = 0, reg_convergence_rate_check = 1, reg_Krivodonova_indicator = 2
};
// An enumeration with a single value still has a type of its own, and that type selects its
// getName overload and its stream operators.
enum errorMergingOptionT : int { pa_prevSln = 0 };
enum f2eErrorMergingOptionT : int { f2e_eConservative = 0 };
enum polyAdaptOptionT : int {
  f2ep_pMinConfig = 0, fe2ep_pLocalEstimate = 1, fe2e_eqPrevP_inc1_4Refine = 2, fe2e_pMax = 3
};
// The text in files comes from the name operations below, not from the identifiers, so the
// spelling of an enumerator is no guide to what a file holds.
enum elementSizeOptT : int { maxSpationalEdge = 0 };
enum hpSizeOptT : int { hpHyp = 0, hyMaxX = 1 };
enum flagDataKeyT : int {
  fdk_general = 0, fdk_matData = 1, fdk_matFlag = 2, fdk_IC = 3, fdk_BC = 4, fdk_Source = 5,
  fdk_geom = 6
};
enum s2vgMethodT : int { s2vg_proj = 0, s2vg_integration = 1, s2vg_eval = 2 };
enum vertSelMethodT : int { cs_Vert = 0 };
enum valT : int { val_count = 0, val_sum = 1, val_average = 2, val_min = 3, val_max = 4, val_SD = 5 };
enum solveStateT : int { slv_solved = 0, slv_accepted = 1, slv_rejected = 2 };
enum reactionT : int { r_zero = 0, r_polynomial = 1, r_proportional = 2, r_general = 3 };
enum wfProductT : int { wfp_L = 0, wfp_R = 1, wfp_X = 2, wfp_N = 3 };
// vd_neval lies far outside the run 0..4, so an array indexed by valDepT must treat it apart
// instead of being sized by the largest value.
enum valDepT : int { vd_z = 0, vd_c = 1, vd_s = 2, vd_f = 3, vd_sf = 4, vd_neval = 99 };
// 3 has no name.
enum assignOpT : int { aop_assign = 0, aop_times = 1, aop_divide = 2, aop_minus = 4 };
// The enumerators stop at 9, but BndryFT_SIZE is 21, and findBndryFT searches every value below
// it. For an unnamed value getName leaves the string as it was, so a loop that reuses one string
// must clear it before each call or it sees the previous name again.
enum BndryFT : int {
  noneBndryT = 0, prescribedBndryT = 1, periodicBndryT = 2, reflectionBndryT = 3,
  transmittingBndryT = 4, rigidBndryT = 5, otherBndryT = 6, reflectionModeII = 7,
  reflectionModeIII = 8, BndryFTNotDetermined = 9, BndryFT_SIZE = 21
};
enum BasisMode : int { noBasisM = 0, naturalM = 1, scaledCartM = 2, cartM = 3, layerM = 4 };
// Some numbers agree with BasisMode (cartM and CARTPOLY are both 3, layerM and MULTILAYEREXT both
// 4), others do not: 2 is scaledCartM there and L2HIERARCHIC here. Convert between the two with an
// explicit mapping, not a cast.
enum BasisType : int {
  MONOMIALHIER = 0, NATURALPOLY = 1, L2HIERARCHIC = 2, CARTPOLY = 3, MULTILAYEREXT = 4,
  CUBEORTHONORMAL = 5
};
enum derivedPostProcessTerm : int { dppt_total = 0, dppt_interior = 1, dppt_facet = 2 };
enum patchLevelT : int { patchLT = 0, peLT = 1, physicsLT = 2, tenFLT = 3 };
// The none value comes last, so a zero-initialized starFT is starRiemann, not startNone.
enum starFT : int { starRiemann = 0, starAve = 1, starTrace = 2, starOther = 3, startNone = 4 };
enum intStage : int {
  intSInitialGuess = 0, intSPreAssembly = 1, intSAssembly = 2, intSPostSol = 3,
  intSPostProcess = 4, intSFreePostProcess = 5
};
// These are not bit flags: doLin | doNonlin is 1, which is doNonlin again, while doing both is
// doLNL = 2.
enum LNLcompT : int { doLin = 0, doNonlin = 1, doLNL = 2 };
enum fCrdSys : int { cartSys = 0, rotSys = 1, rotNotDecided = 2 };
// Counting starts at 1, so a zero-initialized value matches no enumerator, and an array indexed
// directly by it needs six entries.
enum intTypeT : int { measure1 = 1, Omega = 2, sdt = 3, abs_sdt = 4, intT1 = 5 };
// Only Nonexistant is zero; a truth test therefore counts Empty as existing.
enum existStateT : int { Nonexistant = 0, Empty = 1, Existent = 2 };
enum physicsT : int {
  pt_no = 0, pt_CL = 1, pt_SL = 2, pt_ACOUSTIC = 3, pt_EM = 4, pt_COH = 5, pt_DM = 6, pt_RTE = 7,
  pt_ODE = 8, pt_DIFF = 9, pt_SLFrac = 10, pt_PF = 11
};
enum OpEvalType : int { oe_Empty = 0, oe_noEval = 1, oe_Eval = 2, oe_Adap = 3 };
enum opArgTypeT : int {
  oat_N = 0, oat_I = 1, oat_PF = 2, oat_SMF = 3, oat_SMFI = 4, oat_EMF = 5, oat_EMS = 6,
  oat_SMEI = 7, oat_x = 8, oat_t = 9, oat_sdx = 10, oat_sdt = 11, oat_Om = 12
};

// Name operations: the one source of each enumeration's names.
void getName(bcTypeT value, std::string& text);
// The overload is chosen by the enumeration's type, so a number read as int needs a cast first:
// neither an int nor another enumeration converts implicitly. Types without an overload in this
// list, such as BasisMode or starFT, are rejected at compile time.
void getName(sdgMethodT value, std::string& text);
void getName(complexModeT value, std::string& text);
void getName(pdeTypeT value, std::string& text);
void getName(onOffT value, std::string& text);
void getName(yesNoT value, std::string& text);
void getName(impedanceWaveFactorModeT value, std::string& text);
void getName(rampT value, std::string& text);
void getName(sodeT value, std::string& text);
void getName(waveDirT value, std::string& text);
void getName(regularityCheckT value, std::string& text);
void getName(errorMergingOptionT value, std::string& text);
void getName(f2eErrorMergingOptionT value, std::string& text);
void getName(polyAdaptOptionT value, std::string& text);
void getName(elementSizeOptT value, std::string& text);
void getName(hpSizeOptT value, std::string& text);
void getName(flagDataKeyT value, std::string& text);
void getName(s2vgMethodT value, std::string& text);
void getName(vertSelMethodT value, std::string& text);
void getName(valT value, std::string& text);
void getName(solveStateT value, std::string& text);
void getName(reactionT value, std::string& text);
void getName(wfProductT value, std::string& text);
void getName(valDepT value, std::string& text);
void getName(assignOpT value, std::string& text);
// Leaves text unchanged for a value without a name.
void getName(BndryFT value, std::string& text);
void getName(opArgTypeT value, std::string& text);

// "N", "L", "R", "B", "T"; getShortNameOrEmpty gives "" for none.
void getShortName(waveDirT value, std::string& text);
std::string getShortNameOrEmpty(waveDirT value);
// "slv", "acc", "rej".
void getShortName(solveStateT value, std::string& text);

// Finds a BndryFT by name among the values 0..20.
bool findBndryFT(const std::string& text, BndryFT& value);
bool isSMFOrEMOperand(opArgTypeT value);
// Base derivative of a derived computation type (Div -> DX, DivDT -> DXT, Laplacian -> DXY, ...).
void derivativeSourceCompT(compT derived, int& source);
valDepT combineValDep(valDepT a, valDepT b);
// Accepts 0 and 1; anything else is fatal.
bool toRT(int value, int& out);
// Converts "=", "*=", "/=", "-="; anything else is fatal.
bool stringToAssignOp(const std::string& text, assignOpT& value);
// Takes the value first and the string second, the opposite of compTName below; swapped arguments
// do not compile.
void physicsTName(physicsT value, std::string& text);

// The name of a computation type; a value without a name raises.
void compTName(std::string& text, compT value);

// Declares the writer and the reader of one enumeration together. The writer matters even where a
// number would do: without it "out << value" still compiles, because an unscoped enumeration
// converts to int, and prints the number instead of the name. The semicolons are part of the
// macro, so its uses carry none.
#define QB_ENUM_STREAM_OPS(E)                                                                      \
  std::ostream& operator<<(std::ostream& out, E value);                                            \
  std::istream& operator>>(std::istream& in, E& value);

// The operators are declared in the same namespace as the enumerations, so argument-dependent
// lookup finds them from code outside qb without a using directive.
QB_ENUM_STREAM_OPS(bcTypeT)
QB_ENUM_STREAM_OPS(sdgMethodT)
QB_ENUM_STREAM_OPS(complexModeT)
QB_ENUM_STREAM_OPS(pdeTypeT)
QB_ENUM_STREAM_OPS(onOffT)
QB_ENUM_STREAM_OPS(yesNoT)
QB_ENUM_STREAM_OPS(regularityCheckT)
QB_ENUM_STREAM_OPS(errorMergingOptionT)
QB_ENUM_STREAM_OPS(f2eErrorMergingOptionT)
QB_ENUM_STREAM_OPS(polyAdaptOptionT)
QB_ENUM_STREAM_OPS(BasisMode)
QB_ENUM_STREAM_OPS(BasisType)
QB_ENUM_STREAM_OPS(derivedPostProcessTerm)
QB_ENUM_STREAM_OPS(patchLevelT)
QB_ENUM_STREAM_OPS(physicsT)
QB_ENUM_STREAM_OPS(compT)
QB_ENUM_STREAM_OPS(phyF)
QB_ENUM_STREAM_OPS(opArgTypeT)
QB_ENUM_STREAM_OPS(assignOpT)
#undef QB_ENUM_STREAM_OPS

// Readers only.
std::istream& operator>>(std::istream& in, impedanceWaveFactorModeT& value);
// Writing one of these types with << falls back to int and prints a number: rmp_Linear comes out
// as 1. Call getName and write its string where the name is wanted.
std::istream& operator>>(std::istream& in, rampT& value);
std::istream& operator>>(std::istream& in, sodeT& value);
std::istream& operator>>(std::istream& in, waveDirT& value);
std::istream& operator>>(std::istream& in, elementSizeOptT& value);
std::istream& operator>>(std::istream& in, hpSizeOptT& value);
std::istream& operator>>(std::istream& in, flagDataKeyT& value);
std::istream& operator>>(std::istream& in, s2vgMethodT& value);
std::istream& operator>>(std::istream& in, vertSelMethodT& value);
std::istream& operator>>(std::istream& in, valT& value);
std::istream& operator>>(std::istream& in, solveStateT& value);
// OpEvalType has no getName overload in this header, unlike the other types in this group.
std::istream& operator>>(std::istream& in, OpEvalType& value);

// Writers only.
std::ostream& operator<<(std::ostream& out, reactionT value);
// Reading one of these types with >> does not compile, since an enumeration does not bind to the
// int& of the standard extractor.
std::ostream& operator<<(std::ostream& out, wfProductT value);
std::ostream& operator<<(std::ostream& out, valDepT value);
// For the way back from text to value use findBndryFT, which reports through its bool result
// whether the name was found.
std::ostream& operator<<(std::ostream& out, BndryFT value);
std::ostream& operator<<(std::ostream& out, starFT value);
std::ostream& operator<<(std::ostream& out, intStage value);
std::ostream& operator<<(std::ostream& out, LNLcompT value);
std::ostream& operator<<(std::ostream& out, fCrdSys value);
std::ostream& operator<<(std::ostream& out, intTypeT value);
std::ostream& operator<<(std::ostream& out, existStateT value);

}  // namespace qb
