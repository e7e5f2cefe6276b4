// The damage law shared by the bulk and the interfacial damage: the scale of the driving force,
// its delay modification by the current damage, the damage rate (a saturating function of the
// normalized driving force above the current damage, over a time scale, times the fixed shape
// function of the damage) and the clamp of the interfacial damage. All non-smooth operations go
// through the global regularization functions. None keeps state; the point update keeps its work
// objects between points and allocates nothing once warm.
#pragma once

#include <vector>

#include <blitz/array.h>

#include "physics/frac/slfrac_effssig.h"
#include "physics/frac/slsymtensor.h"
#include "physics/sl/slstresscoupled.h"
#include "tensor/phytensor.h"

namespace qb {

// The scale of a driving force of type yType (an SLFF_EpsE2YbarType): sn for stress; a strain
// scale sn/E (or from the stiffness diagonal when asked and E is not positive); an energy scale
// (yScale, or when negative Gn/bn in phase-field mode and sn^2/(2E) otherwise), or its root.
// A negative Gn in phase-field mode and an unknown type are fatal.
double computeYScale(bool useStiffnessTensor, int planeMode, const vTensor<double>& C, int yType,
                     double sn, double E, double Gn, double bn, bool isPhaseField,
                     double yScale);

// Ybar = <(Y/s' - beta')/(1 - beta')>+ (or its unit clamp when bounded) with the scale and the
// brittleness modified by the clamped damage: s' = s (kn + (1 - kn)(1 - d)^pn) when pn != 0,
// beta' = beta (kc + (1 - kc)(1 - d)^pc) when pc != 0. Returns 0 below the threshold, 2 beyond 1,
// else 1. The derivatives are those of Ybar by Y, beta' and s', and of beta' and s' by d.
int normalizeDrivingForceWithDelay(double Y, double s, double beta, bool bounded,
                                   double dClamped, bool withDerivative, double& Ybar,
                                   double& dYbar_dY, double& dYbar_dBeta, double& dYbar_ds,
                                   double& dBeta_dd, double& ds_dd, bool& pcOff, bool& pnOff,
                                   int pn, int pc, double kn, double kc);

// rate = (1 - exp(-a B)) / tau, times g(d) with the shape factor, where B = <Ybar - dClamped>+
// and a = hPara[0] (10 when empty). Returns 0 without driving force, 1 when Ybar lies below the
// damage (rate 0), 2 when it drives damage. dRate_dd is the total derivative by the unclamped d
// (dClampedByD is d(dClamped)/dd).
int computeDamageRate(double Y, double dClamped, double d, double dClampedByD,
                      bool withDerivative, double s, double beta, bool bounded, double tau,
                      int funH, const std::vector<double>& hPara, bool withShapeFactor,
                      double& Ybar, double& rate, double& dRate_dY, double& dRate_dd, int pn,
                      int pc, double kn, double kc);

// The degradation of each damage parameter j of a point; the lists keep their storage between
// points.
struct DamageDegradation {
  std::vector<double> clamped;      // d~ = regularized clamp of d to [0, damageUpper]
  std::vector<double> clampedByD;   // dd~/dd, the derivative of the clamped value (1 when no
                                    // derivative is asked)
  std::vector<char> clampActive;    // the clamp's active flag
  std::vector<double> omegaEff;     // k + (1 - k) omega(d~)
  std::vector<double> omegaEffByD;  // (1 - k) omega' dd~/dd where the clamp is active, else 0
  std::vector<char> omegaEffByDActive;
  std::vector<double> reduction;    // h = -f omega'(d~) with the reduction, else 1
  std::vector<double> reductionByD; // -f omega'' dd~/dd where active and the type is not 1 - d
  std::vector<char> reductionByDActive;
};

// omega by omegaD (an SLFF_OmegaDType): 1 - d, (1 - d)^2, or the rational degradation of the
// traction-separation relation tsr of the default fracture constants at (lengthRatio, d~).
// factorK keeps a residual stiffness; with wPrimeReduction the driving force is reduced by
// h = -f omega' with f = 1 - k when applyFactorToReduction, else 1. An unknown omegaD prints
// "omegaTType \t" and the value and stops ("Invalid type").
void computeDegradation(int omegaD, double lengthRatio, int tsr, bool withDerivative,
                        bool wPrimeReduction, double damageUpper, double factorK,
                        bool applyFactorToReduction, const std::vector<double>& damage,
                        DamageDegradation& out);

// The local source of the phase-field equation of each driving force i < count:
// <Y_i - w'/2>+ (positive part of width 1), where w'/2 = xi/2 + (1 - xi) D_i is half the
// derivative of the crack function xi d + (1 - xi) d^2 of alphaD (an SLFF_AlphaDType; 1/2 for the
// linear one) at the damage it sees, by fieldOption (an SLFF_PF_fieldOptionSrcLVType): the clamped
// damage ("history"), the phase field ("pf") or its unit clamp of width 1 ("pf_bounded"). The
// lists keep their storage between points.
struct PhaseFieldSource {
  std::vector<double> rate;          // count
  std::vector<double> rateByStrain;  // count x nc, by rows
  std::vector<double> rateByDamage;  // the diagonal, count
  std::vector<double> rateByField;   // the diagonal, nD ("pf" and "pf_bounded"; else empty)
};
// Y: the driving forces; YByStrain: dY/deps by rows of nc; YByDamage: the diagonal of dY/dd, read
// when YByDamageNonzero; clamped, clampedByD, phaseField: one per damage parameter (nD). An
// unknown fieldOption prints "PF_fieldOptionSrcLV\t" and the value and stops ("Invalid type").
void computePhaseFieldSource(int alphaD, int fieldOption, bool withDerivative, int count, int nc,
                             const std::vector<double>& Y, const std::vector<double>& YByStrain,
                             const std::vector<double>& YByDamage, bool YByDamageNonzero,
                             const std::vector<double>& clamped,
                             const std::vector<double>& clampedByD,
                             const std::vector<double>& phaseField, PhaseFieldSource& out);

// The settings of the damage rate law of a material point (see computeDamageRate).
struct DamageRateSettings {
  double brittleness = 0.0;
  bool boundedBy1 = false;  // the damage target is bounded by 1
  double tau = 1.0;
  int funH = 0;
  const std::vector<double>* hPara = nullptr;  // empty when null
  int pn = 0, pc = 0;
  double kn = 0.0, kc = 0.0;
};

// The damage rate of each driving force i < count in history mode, through computeDamageRate with
// the shape factor, and its total derivatives: by damage dR/dd (+ dY/dd dR/dY when
// YByDamageNonzero) and by strain dY/deps dR/dY. The lists keep their storage between points.
struct HistoryDamageRates {
  std::vector<double> rate;          // count
  std::vector<int> state;            // count, computeDamageRate's result
  std::vector<double> normalized;    // Ybar, count
  std::vector<double> rateByStrain;  // count x nc, by rows
  std::vector<double> rateByDamage;  // the diagonal, count
};
// Y, YByStrain, YByDamage as for computePhaseFieldSource; damage, clamped, clampedByD and yScale
// one per damage parameter.
void computeHistoryDamageRates(bool withDerivative, int count, int nc, const std::vector<double>& Y,
                               const std::vector<double>& YByStrain,
                               const std::vector<double>& YByDamage, bool YByDamageNonzero,
                               const std::vector<double>& damage,
                               const std::vector<double>& clamped,
                               const std::vector<double>& clampedByD,
                               const std::vector<double>& yScale,
                               const DamageRateSettings& settings, HistoryDamageRates& out);

// The regularized clamp of d to [0, upper]; true where it is active (see regularizedClamp).
bool clampInterfaceDamage(double d, double& value, double& derivative, bool withDerivative,
                          double upper);

// The work objects of the bulk damage update of one material point. They keep their storage
// between points, so that a warm update allocates nothing.
struct BulkDamageWork {
  SLSymTensor strainWork;
  SLSymTensor stressWork;  // the undamaged stress of a stress driving force
  ElasticBreakdown breakdown;
  DamageDegradation degradation;
  std::vector<double> X;                 // driving forces before the reduction
  std::vector<std::vector<double>> W;    // their gradients by the strain
  std::vector<double> Yd;                // d(driving force)/dd through the delay (phase field)
  std::vector<double> gradient;          // scratch of the effective measures
  std::vector<double> YByStrain;         // dY/deps by rows of nc
  std::vector<double> YByDamage;         // the diagonal of dY/dd
  std::vector<double> yScale;            // one per damage parameter
  std::vector<double> phaseFieldValues;  // the phase field the source reads
  PhaseFieldSource phaseFieldSource;
  HistoryDamageRates historyRates;
  bool YByDamageNonzero = false;
};

// The bulk damage update of a point, on the solid's records:
//  - the damage parameters d are in.H, the separately solved phase field in.D (in.H when in.D is
//    empty: the field that carries the damage is then the phase field itself), the upper bound of
//    the clamped damage is in.drivingValue (the driving physics' largest value), the useful
//    stiffness tensor is taken when in.materialType is not 0 (not isotropic);
//  - out.stress and out.dSigmadEps are the degraded stress and its tangent, out.dSigmadH its
//    derivative by d (out.stressDependsOnH when non-zero), out.source the damage rate (history
//    mode) or the phase-field source of each of the min(n, nD) driving forces, out.dSourcedEps,
//    out.dSourcedH (diagonal) and out.dSourcedD (diagonal, phase field "pf" and "pf_bounded")
//    their derivatives, out.states the damage parameters (the field the source switch compares),
//    out.target1 the normalized driving forces in history mode (empty in phase-field mode).
// Steps: the strain work object with width sn/E, the degradation and driving forces, then the
// phase-field source or the history rates.
void evaluateBulkDamagePoint(BulkDamageWork& work, const SLDamageUpdateInput& in,
                             SLDamageUpdateOutput& out);
// The same with a work object of the calling thread.
void evaluateBulkDamagePoint(const SLDamageUpdateInput& in, SLDamageUpdateOutput& out);
// computeDegradation of in.H, then computeDamageDrivingForces; returns the number of driving
// forces.
int evaluateDegradationAndDrivingForces(BulkDamageWork& work, const SLDamageUpdateInput& in,
                                        SLDamageUpdateOutput& out);
// The degraded stress and tangent from the elastic breakdown, and the driving forces Y with dY/deps
// and dY/dd, by the EpsE2Ybar option: the effective stress of the undamaged stress, the effective
// strain, or the part energies (summed for one damage parameter) or their regularized roots. In
// phase-field mode each force is normalized (with the delay of the damage) and scaled by
// cAlpha/2; with the omega' reduction it is multiplied by h. Reads work.degradation.
int computeDamageDrivingForces(BulkDamageWork& work, const SLDamageUpdateInput& in,
                               SLDamageUpdateOutput& out);

// The damage law the coupled solid stress calls, installed by registerFracture().
void installCoupledDamageLaw();

}  // namespace qb
