/*
 * Computes, for one material point, the degraded stress of a damaging solid and the source or rate
 * of its damage, with derivatives by strain and damage. A point evaluation loads the strain into a
 * work object, evaluates the degradation from the damage, splits the elastic state and scales its
 * damaging parts, then turns the resulting driving forces into either a phase-field source or a
 * history damage rate. The steps hand their results on through BulkDamageWork, so they have to run
 * in that order. The coupled solid reaches them through a law object that has to be installed
 * first.
 */
#include "physics/frac/slfracdamagephasefield.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "functions/regularizationfunctions.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/diff/diffphysics.h"
#include "physics/ode/odephysics.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slfractypes.h"

namespace qb {

// Gives the value that a driving force of kind yType is divided by, in the units of that force: a
// stress, a strain, an energy density or its square root. The yScale argument matters only to the
// two energy kinds.
double computeYScale(bool useStiffnessTensor, int planeMode, const vTensor<double>& C, int yType,
                     double sn, double E, double Gn, double bn, bool isPhaseField,
                     double yScale) {
  if (yType == Ybar_stress) return sn;
  if (yType == Ybar_strain) {
    // A positive E wins even when the stiffness tensor is in use. Otherwise the mean of the normal
    // diagonal entries of C stands in for E: with C(0,0) = 90 and C(1,1) = 110 in a two-entry
    // mode, the scale is 2 sn / 200 = sn / 100.
    if (!useStiffnessTensor || E > 0.0 || planeMode == 0) return sn / E;
    if (planeMode == 3) return 3.0 * sn / (C(0, 0) + C(1, 1) + C(2, 2));
    if (planeMode == 1 || planeMode == 2 || planeMode == 4) return 2.0 * sn / (C(0, 0) + C(1, 1));
    // An unlisted planeMode is printed and then falls through to the final stop, since Ybar_strain
    // matches neither energy kind below.
    console() << "planeMode\t" << planeMode << "\n";
  }
  double s = yScale;
  // A negative yScale asks for a derived scale, while zero or more is taken as given. Outside the
  // phase field the derived value is the elastic energy density at stress sn: sn = 2 and E = 100
  // give 4 / 200 = 0.02, whose square root for Ybar_sqrtEnergy is about 0.141.
  if (s < 0.0) {
    if (isPhaseField) {
      if (Gn < 0.0) QB_FATAL("Gn < 0, for energy criterion");
      s = Gn / bn;
    } else {
      s = sn * sn / (2.0 * E);
    }
  }
  if (yType == Ybar_energy) return s;
  if (yType == Ybar_sqrtEnergy) return std::sqrt(s);
  QB_FATAL("Invalid YType");
}

namespace {

// b (k + (1 - k)(1 - d)^p) and its derivative by d.
double delayed(double b, double k, double d, int p, double& derivative) {
  // The loop stops one factor short because the derivative needs the power p - 1; the last factor
  // is multiplied in for the value. With b = 2, k = 0.25, d = 0.5 and p = 2, power is 0.5, the
  // derivative -1.5 and the value 2 (0.25 + 0.75 * 0.25) = 0.875.
  double power = 1.0; // (1 - d)^(p - 1)
  for (int i = 1; i < p; ++i) power *= 1.0 - d;
  derivative = -p * (1.0 - k) * power * b;
  return b * (k + (1.0 - k) * power * (1.0 - d));
}

}  // namespace

// Divides Y by its scale through a ramp with threshold beta, after letting scale and threshold
// shrink with damage. The delay derivatives dBeta_dd and ds_dd are by the clamped damage, so
// callers still have to apply the clamp's own slope. The return value is the ramp's state, where 0
// means no active force.
int normalizeDrivingForceWithDelay(double Y, double s, double beta, bool bounded,
                                   double dClamped, bool withDerivative, double& Ybar,
                                   double& dYbar_dY, double& dYbar_dBeta, double& dYbar_ds,
                                   double& dBeta_dd, double& ds_dd, bool& pcOff, bool& pnOff,
                                   int pn, int pc, double kn, double kc) {
  // An exponent of zero switches that delay off; its parameter then stays constant and its
  // derivative stays at the zero set below.
  pcOff = pc == 0;
  pnOff = pn == 0;
  dBeta_dd = 0.0;
  ds_dd = 0.0;
  const double betaD = pcOff ? beta : delayed(beta, kc, dClamped, pc, dBeta_dd);
  const double sD = pnOff ? s : delayed(s, kn, dClamped, pn, ds_dd);
  // The ramp gives its derivatives by ratio numerator, denominator and threshold.
  return regularizedRatioRamp(Y, sD, betaD, bounded, withDerivative, Ybar, dYbar_dY, dYbar_ds,
                              dYbar_dBeta);
}

// Rate law (1 - exp(-a B)) g / tau, where B is the positive part of Ybar minus the clamped damage
// and g an optional shape factor. Returns 0 without a driving force, 1 when the force lies below
// the damage already reached, and 2 when damage may grow. dRate_dd is by the unclamped damage d at
// fixed Y; the dependence of Y on d is left to the caller.
int computeDamageRate(double Y, double dClamped, double d, double dClampedByD,
                      bool withDerivative, double s, double beta, bool bounded, double tau,
                      int /*funH: one form only, the exponential*/,
                      const std::vector<double>& hPara, bool withShapeFactor, double& Ybar,
                      double& rate, double& dRate_dY, double& dRate_dd, int pn, int pc,
                      double kn, double kc) {
  double dYbar_dY = 0.0, dYbar_dBeta = 0.0, dYbar_ds = 0.0, dBeta_dd = 0.0, ds_dd = 0.0;
  bool pcOff = true, pnOff = true;
  int state = normalizeDrivingForceWithDelay(Y, s, beta, bounded, dClamped, withDerivative, Ybar,
                                             dYbar_dY, dYbar_dBeta, dYbar_ds, dBeta_dd, ds_dd,
                                             pcOff, pnOff, pn, pc, kn, kc);
  double B = 0.0, A = 0.0;
  if (state != 0 && Ybar != 0.0) {
    // Here B and its slope A stay zero, so e = 1, H = 0 and both the rate and its derivatives
    // vanish. Equality goes to the other branch, where the regularized positive part decides.
    if (Ybar - dClamped < 0.0) {
      state = 1;
    } else {
      B = regularizedPositivePart(Ybar - dClamped, &A, withDerivative, 1.0);
      state = 2;
    }
  } else {
    state = 0;
  }
  // The first entry of hPara is the exponent's steepness, 10 when the list is empty. With 10 and B
  // = 0.1 the rate is (1 - exp(-1)) / tau, about 0.632 / tau before the shape factor.
  const double a = hPara.empty() ? 10.0 : hPara[0];
  const double e = std::exp(-a * B);
  const double H = 1.0 - e;
  double g = 1.0, dg = 0.0;
  if (withShapeFactor) g = globalRegularizationFunctions().evaluateFixedShape(d, &dg, withDerivative);
  rate = H / tau * g;
  if (withDerivative) {
    // The damage enters B directly with slope -1 and, when a delay is on, also through the scale
    // and threshold inside Ybar.
    double dB_dd = -A;
    if (!pcOff || !pnOff) dB_dd += A * (dYbar_dBeta * dBeta_dd + dYbar_ds * ds_dd);
    const double dB_dY = A * dYbar_dY;
    const double dH_dB = a * e;
    dRate_dY = dH_dB * dB_dY * g / tau;
    // The first term goes through the clamped damage and needs dClampedByD. The shape factor was
    // evaluated at the unclamped d, so its derivative must not be multiplied by the clamp's slope.
    dRate_dd = (dH_dB * dB_dd * dClampedByD * g + dg * H) / tau;
  }
  return state;
}

// Evaluates, per damage parameter, the clamped damage, the stiffness factor omegaEff and the
// factor by which the driving force is reduced, each with its derivative by the unclamped damage.
// The active flags tell later steps which derivatives can be skipped.
void computeDegradation(int omegaD, double lengthRatio, int tsr, bool withDerivative,
                        bool wPrimeReduction, double damageUpper, double factorK,
                        bool applyFactorToReduction, const std::vector<double>& damage,
                        DamageDegradation& out) {
  if (omegaD < 0 || omegaD >= SLFF_OmegaDType_SIZE) {
    console() << "omegaTType \t" << omegaD << "\n";
    QB_FATAL("Invalid type");
  }
  // Set only for omega_rational, yet the default case of the switch below dereferences it. A
  // further omegaD value therefore needs its own case there.
  const TSRConstants* rational = nullptr;
  if (omegaD == omega_rational) {
    if (tsr < 0 || tsr >= kNumTSRTypes) {
      console() << "TSR\t" << tsr << "\n";
      QB_FATAL("Invalid type");
    }
    rational = &fracConstantsDefault().tsrConstants[static_cast<std::size_t>(tsr)];
  }
  const std::size_t n = damage.size();
  out.clamped.resize(n);
  out.clampedByD.resize(n);
  out.clampActive.resize(n);
  out.omegaEff.resize(n);
  out.omegaEffByD.resize(n);
  out.omegaEffByDActive.resize(n);
  out.reduction.resize(n);
  out.reductionByD.resize(n);
  out.reductionByDActive.resize(n);
  const double f = applyFactorToReduction ? 1.0 - factorK : 1.0;
  // The reduction factor is itself a first derivative of omega, so w1 is needed even without
  // derivatives, and differentiating the reduction takes w2.
  const bool wantFirst = withDerivative || wPrimeReduction;
  const bool wantSecond = withDerivative && wPrimeReduction;
  for (std::size_t j = 0; j < n; ++j) {
    double dc = 0.0, dcByD = 1.0;
    const bool active = regularizedClamp(damage[j], dc, dcByD, withDerivative, damageUpper, 0.0);
    double w = 0.0, w1 = 0.0, w2 = 0.0;
    switch (omegaD) {
      case omega_1md: w = 1.0 - dc; w1 = -1.0; break;
      case omega_1md2: w = (1.0 - dc) * (1.0 - dc); w1 = 2.0 * (dc - 1.0); w2 = 2.0; break;
      default: rational->computeOmega(lengthRatio, dc, w, w1, w2, wantFirst, wantSecond); break;
    }
    out.clamped[j] = dc;
    out.clampedByD[j] = dcByD;
    out.clampActive[j] = active;
    // factorK is the stiffness share left when w reaches 0, and w = 1 still gives exactly 1. With
    // factorK = 0.01 and omega_1md2 at dc = 0.5, w = 0.25 and the factor is 0.01 + 0.99 * 0.25 =
    // 0.2575.
    out.omegaEff[j] = factorK + (1.0 - factorK) * w;
    const bool effByD = withDerivative && active;
    out.omegaEffByD[j] = effByD ? (1.0 - factorK) * w1 * dcByD : 0.0;
    out.omegaEffByDActive[j] = effByD;
    // The minus sign makes the reduction positive for a falling omega. With omega_1md2, dc = 0.25
    // and f = 1, w1 = -1.5 and the reduction is 1.5, with derivative -2 where the clamp's slope is
    // 1.
    out.reduction[j] = wPrimeReduction ? -f * w1 : 1.0;
    // For omega_1md the slope w1 is constant, so the reduction does not depend on the damage and
    // its derivative is marked inactive.
    const bool hByD = wantSecond && active && omegaD != omega_1md;
    out.reductionByD[j] = hByD ? -f * w2 * dcByD : 0.0;
    out.reductionByDActive[j] = hByD;
  }
}

// The source is the positive part of Y minus half the slope of the crack function xi D + (1 - xi)
// D^2. Only the first count parameters are evaluated, and a force below that half slope gives
// essentially no source, so damage is not driven backwards.
void computePhaseFieldSource(int alphaD, int fieldOption, bool withDerivative, int count, int nc,
                             const std::vector<double>& Y, const std::vector<double>& YByStrain,
                             const std::vector<double>& YByDamage, bool YByDamageNonzero,
                             const std::vector<double>& clamped,
                             const std::vector<double>& clampedByD,
                             const std::vector<double>& phaseField, PhaseFieldSource& out) {
  if (fieldOption < 0 || fieldOption >= SLFF_PF_fieldOptionSrcLVType_SIZE) {
    console() << "PF_fieldOptionSrcLV\t" << fieldOption << "\n";
    QB_FATAL("Invalid type");
  }
  bool linear = false;
  const double xi = SLFracConstants::getAlphaXi(alphaD, linear);
  // Decides where the crack term's derivative goes: to rateByField when D comes from the phase
  // field, or into rateByDamage when it comes from the history damage. Booking it in both would
  // count it twice.
  const bool fromField = fieldOption != pfsrc_history;
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t columns = static_cast<std::size_t>(nc);
  out.rate.assign(n, 0.0);
  out.rateByStrain.assign(n * columns, 0.0);
  out.rateByDamage.assign(n, 0.0);
  // Sized by the number of damage parameters rather than count, so entries beyond count remain
  // zero.
  out.rateByField.assign(fromField ? clamped.size() : 0, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    // The damage the crack function sees, with its derivative.
    double D = clamped[i], DBy = clampedByD[i];
    if (fieldOption == pfsrc_pf) {
      D = phaseField[i];
      DBy = 1.0;
    } else if (fieldOption == pfsrc_pf_bounded) {
      D = globalRegularizationFunctions().unitClamp(phaseField[i], &DBy, withDerivative, 1.0);
    }
    // Half the crack function's slope. With xi = 2 and D = 0.25 it is 1 - 0.25 = 0.75; in the
    // linear case it is 0.5 whatever the damage, which is why no crack derivative is added below.
    const double half = linear ? 0.5 : 0.5 * xi + (1.0 - xi) * D;
    double r1 = 0.0;
    out.rate[i] = regularizedPositivePart(Y[i] - half, &r1, withDerivative, 1.0);
    if (!withDerivative) continue;
    double g = YByDamageNonzero ? YByDamage[i] : 0.0;
    if (!linear) {
      const double halfBy = (1.0 - xi) * DBy;
      if (fromField)
        out.rateByField[i] = -r1 * halfBy;
      else
        g -= halfBy;
    }
    // g collects what Y and, in the history option, the crack term contribute by damage; r1, the
    // slope of the positive part, scales it just as it scales the strain derivatives.
    out.rateByDamage[i] = g * r1;
    for (std::size_t j = 0; j < columns; ++j)
      out.rateByStrain[i * columns + j] = YByStrain[i * columns + j] * r1;
  }
}

// Applies computeDamageRate to each of the first count parameters, with the shape factor on, and
// completes its derivatives. Scale, damage and force are matched by index, so the input vectors
// must hold at least count entries.
void computeHistoryDamageRates(bool withDerivative, int count, int nc, const std::vector<double>& Y,
                               const std::vector<double>& YByStrain,
                               const std::vector<double>& YByDamage, bool YByDamageNonzero,
                               const std::vector<double>& damage,
                               const std::vector<double>& clamped,
                               const std::vector<double>& clampedByD,
                               const std::vector<double>& yScale,
                               const DamageRateSettings& settings, HistoryDamageRates& out) {
  // Stands in for a null settings.hPara, which makes the rate law use its default steepness.
  static const std::vector<double> kNoHPara;
  const std::vector<double>& hPara = settings.hPara ? *settings.hPara : kNoHPara;
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t columns = static_cast<std::size_t>(nc);
  out.rate.assign(n, 0.0);
  out.state.assign(n, 0);
  out.normalized.assign(n, 0.0);
  out.rateByStrain.assign(n * columns, 0.0);
  out.rateByDamage.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double Ybar = 0.0, rate = 0.0, byY = 0.0, byD = 0.0;
    out.state[i] = computeDamageRate(
        Y[i], clamped[i], damage[i], withDerivative ? clampedByD[i] : 1.0, withDerivative,
        yScale[i], settings.brittleness, settings.boundedBy1, settings.tau, settings.funH, hPara,
        true, Ybar, rate, byY, byD, settings.pn, settings.pc, settings.kn, settings.kc);
    out.rate[i] = rate;
    out.normalized[i] = Ybar;
    if (!withDerivative) continue;
    // byD holds the direct dependence on damage at fixed Y, clamp and delay included. A force that
    // itself varies with damage adds its own slope times byY.
    out.rateByDamage[i] = byD + (YByDamageNonzero ? YByDamage[i] * byY : 0.0);
    for (std::size_t j = 0; j < columns; ++j)
      out.rateByStrain[i * columns + j] = YByStrain[i * columns + j] * byY;
  }
}

bool clampInterfaceDamage(double d, double& value, double& derivative, bool withDerivative,
                          double upper) {
  return regularizedClamp(d, value, derivative, withDerivative, upper, 0.0);
}

namespace {

// Sizes m to rows x cols (keeping its storage when the shape agrees) and zero-fills it.
void zeroMatrix(blitz::Array<double, 2>& m, int rows, int cols) {
  if (m.rows() != rows || m.columns() != cols) m.resize(rows, cols);
  m = 0.0;
}

// target := source, keeping target's storage when the shapes agree.
void assignTensor(vTensor<double>& target, const vTensor<double>& source) {
  // An empty source must also empty the target, or a tensor from an earlier point would survive in
  // the output.
  if (source.isEmpty()) {
    target.clear();
    return;
  }
  if (target.isEmpty() || !target.sameShape(source)) target.setShapeLike(source);
  for (int k = 0; k < source.numComponents(); ++k) target[k] = source[k];
}

void countMismatch(std::size_t numY, std::size_t numDamage, const char* message) {
  console() << "num_Y\t" << numY << "\n" << "num_damagePara\t" << numDamage << "\n";
  QB_FATAL(message);
}

}  // namespace

// Turns the split elastic state into the degraded stress and into one or more driving forces, and
// returns the number of forces. work.strainWork and work.degradation must already hold this
// point's strain and damage, and with a phase field work.yScale must be filled too.
int computeDamageDrivingForces(BulkDamageWork& work, const SLDamageUpdateInput& in,
                               SLDamageUpdateOutput& out) {
  const auto& opt = in.options;
  const auto& par = in.parameters;
  const bool derivs = in.wantDerivatives;
  const bool useC = in.materialType != 0;
  const double sn = par[sdp_sn];
  const DamageDegradation& deg = work.degradation;
  const std::size_t nD = in.H->size();
  const int nc = in.strain->numComponents();
  const std::size_t columns = static_cast<std::size_t>(nc);
  static const vTensor<double> kNoCompliance;
  const vTensor<double>& compliance = in.compliance != nullptr ? *in.compliance : kNoCompliance;

  // 1. Energy mode of the breakdown.
  const int yType = opt[sdo_EpsE2Ybar];
  if (yType < 0 || yType >= SLFF_EpsE2YbarType_SIZE) {
    console() << "EpsE2Ybar\t" << yType << "\n";
    QB_FATAL("Invalid YType");
  }
  const bool energyKind = yType == Ybar_energy || yType == Ybar_sqrtEnergy;
  int energyMode = 0;
  // An energy criterion reads the part energies, so a switched-off energy option is replaced by
  // the total-stress energy rather than leaving nothing to read.
  if (energyKind) energyMode = opt[sdo_YbarEnergy] == energyOff ? energy_TotalStress : opt[sdo_YbarEnergy];

  // 2. Breakdown, with the undamaged stress and tangent.
  ElasticBreakdown& bd = work.breakdown;
  breakDownElasticState(work.strainWork, sn, derivs, opt[sdo_EpsEl2Sigma], energyMode, true, useC,
                        in.planeMode, *in.stiffness, compliance, in.E, in.nu, bd);
  assignTensor(out.stress0, bd.stress0);
  // Blitz assigns element by element and does not resize the target, so the shape has to agree
  // before the copy.
  if (out.tangent0.rows() != bd.tangent0.rows() || out.tangent0.columns() != bd.tangent0.columns())
    out.tangent0.resize(bd.tangent0.rows(), bd.tangent0.columns());
  out.tangent0 = bd.tangent0;

  // 3. Parts to damage parameters.
  const int parts = bd.numParts;
  if (parts < 1) QB_FATAL("Have to have at least one damaging part");
  // With as many parts as parameters, each part is degraded by its own; otherwise parameter 0
  // degrades them all. Two parts with two parameters pair up, while two parts with one parameter
  // share it.
  const bool onePerPart = static_cast<std::size_t>(parts) == nD;
  auto partParameter = [onePerPart](int j) { return onePerPart ? static_cast<std::size_t>(j) : 0u; };

  // 4-5. Degraded stress, tangent and derivative by the damage.
  vTensor<double>& stress = out.stress;
  if (stress.isEmpty() || !stress.sameShape(bd.stress0)) stress.setShapeLike(bd.stress0);
  const int ns = stress.numComponents();
  // The non-damaging rest enters undegraded, and the loop below adds the scaled parts. A rest of 1
  // and a part of 4 with omegaEff = 0.25 give 1 + 0.25 * 4 = 2.
  for (int k = 0; k < ns; ++k) stress[k] = bd.hasRest ? bd.restStress[k] : 0.0;
  for (int j = 0; j < parts; ++j) {
    const double w = deg.omegaEff[partParameter(j)];
    const vTensor<double>& part = bd.partStress[static_cast<std::size_t>(j)];
    for (int k = 0; k < ns; ++k) stress[k] += w * part[k];
  }
  out.stressDependsOnH = false;
  if (derivs) {
    zeroMatrix(out.dSigmadEps, ns, nc);
    zeroMatrix(out.dSigmadH, ns, static_cast<int>(nD));
    if (bd.hasRest) out.dSigmadEps += bd.restTangent;
    for (int j = 0; j < parts; ++j) {
      const std::size_t p = partParameter(j);
      out.dSigmadEps += deg.omegaEff[p] * bd.partTangent[static_cast<std::size_t>(j)];
      // With an inactive derivative the part adds nothing to dSigmadH. stressDependsOnH stays
      // false if this holds for all parts, telling the caller that the matrix is zero.
      if (!deg.omegaEffByDActive[p]) continue;
      const vTensor<double>& part = bd.partStress[static_cast<std::size_t>(j)];
      for (int k = 0; k < ns; ++k) out.dSigmadH(k, static_cast<int>(p)) += deg.omegaEffByD[p] * part[k];
      out.stressDependsOnH = true;
    }
  }

  // 6. Driving forces X with their gradients W by the strain.
  std::vector<double>& X = work.X;
  std::vector<std::vector<double>>& W = work.W;
  auto sizeForces = [&](std::size_t n) {
    X.assign(n, 0.0);
    W.resize(n);
    for (auto& w : W) w.assign(derivs ? columns : 0, 0.0);
  };
  if (yType == Ybar_stress) {
    sizeForces(1);
    // The criterion works on the undamaged stress, so the force does not fall merely because the
    // stiffness has degraded.
    work.stressWork.setTensor(bd.stress0, sn, derivs);
    computeEffectiveStress(work.stressWork, derivs, opt[sdo_EeffectiveSts], sn, par[sdp_c],
                           par[sdp_phi], par[sdp_eta], in.nu, in.planeMode, X[0], work.gradient);
    // The gradient is by stress components; multiplying by the transposed undamaged tangent turns
    // it into one by strain, W_i = sum over j of g_j C_ji.
    if (derivs)
      for (int i = 0; i < nc; ++i)
        for (int j = 0; j < ns; ++j)
          W[0][static_cast<std::size_t>(i)] += work.gradient[static_cast<std::size_t>(j)] * bd.tangent0(j, i);
  } else if (yType == Ybar_strain) {
    sizeForces(1);
    // Reuses the strain work object the breakdown was given. Its gradient is already by strain and
    // needs no tangent.
    computeEffectiveStrain(work.strainWork, derivs, opt[sdo_EeffectiveStn], par[sdp_eta], in.nu,
                           in.planeMode, X[0], work.gradient);
    if (derivs)
      for (std::size_t i = 0; i < columns; ++i) W[0][i] = work.gradient[i];
  } else {
    const std::size_t numEnergies = bd.partEnergy.size();
    // Several part energies drive one parameter each, or their sum drives the only one; any other
    // count of parameters would leave parts or parameters without a partner.
    const bool mismatch = numEnergies > 1 && nD != numEnergies;
    if (mismatch && nD != 1) countMismatch(numEnergies, nD, "(num_damagePara != 1)");
    // Two energies of 0.3 and 0.1 with a single parameter give one force of 0.4; with two
    // parameters they stay separate. A single energy passes as one force whatever the number of
    // parameters.
    if (mismatch) {
      sizeForces(1);
      for (std::size_t e = 0; e < numEnergies; ++e) {
        X[0] += bd.partEnergy[e];
        if (derivs)
          for (std::size_t i = 0; i < columns; ++i) W[0][i] += bd.partEnergyGradient[e][i];
      }
    } else {
      sizeForces(numEnergies);
      for (std::size_t e = 0; e < numEnergies; ++e) {
        X[e] = bd.partEnergy[e];
        if (derivs)
          for (std::size_t i = 0; i < columns; ++i) W[e][i] = bd.partEnergyGradient[e][i];
      }
    }
    if (yType == Ybar_sqrtEnergy) {
      // The regularization scale of the square root is an elastic energy density at stress sn,
      // with C(0,0) taking the place of E for a material given by its stiffness.
      const double s0 = useC ? sn * sn / (2.0 * (*in.stiffness)(0, 0)) : sn * sn / (2.0 * in.E);
      for (std::size_t e = 0; e < X.size(); ++e) {
        // Despite its name this receives the slope of the regularized square root, which then
        // scales the energy's strain gradient.
        double root = 0.0;
        X[e] = regularizedSqrt(X[e], &root, derivs, s0);
        if (derivs)
          for (double& w : W[e]) w *= root;
      }
    }
  }
  const std::size_t n = X.size();

  // 7. Phase field: the normalized and scaled forces, with the delay's derivative by the damage.
  work.Yd.assign(n, 0.0);
  bool dependsOnD = false;
  // Only the phase-field path normalizes here. Otherwise X stays unscaled, because
  // computeDamageRate later does the normalization with the same scales; doing it in both places
  // would divide twice.
  if (in.phaseField) {
    if (n != nD) countMismatch(n, nD, "(num_Y != num_damagePara)");
    const int alphaD = opt[sdo_AlphaD];
    if (alphaD < 0 || alphaD >= kNumAlphaDTypes) {
      console() << "AlphaD\t" << alphaD << "\n";
      QB_FATAL("Invalid type");
    }
    const double c = fracConstantsDefault().cAlpha[static_cast<std::size_t>(alphaD)] / 2.0;
    const double beta = par[sdp_brittleness];
    for (std::size_t i = 0; i < n; ++i) {
      const double s = work.yScale[i];
      double Ybar = 0.0, byX = 0.0;
      // A clearly negative brittleness selects plain scaling without threshold or delay; the small
      // tolerance keeps a zero spoiled by rounding on the ramp. With c = 1.5, X = 6 and s = 3,
      // plain scaling gives Ybar = 2, a force of 3 and gradients multiplied by 0.5.
      if (beta >= -1e-5) {
        double byBeta = 0.0, byS = 0.0, betaByD = 0.0, sByD = 0.0;
        bool pcOff = true, pnOff = true;
        normalizeDrivingForceWithDelay(X[i], s, beta, false, deg.clamped[i], derivs, Ybar, byX,
                                       byBeta, byS, betaByD, sByD, pcOff, pnOff, opt[sdo_TdPn],
                                       opt[sdo_TdPc], par[sdp_tdKn], par[sdp_tdKc]);
        if (derivs && (!pnOff || !pcOff)) {
          // Chains scale and threshold through the clamp, so Yd is by the unclamped damage. It
          // already contains the factor c and must not be scaled again.
          work.Yd[i] = (byS * sByD + byBeta * betaByD) * deg.clampedByD[i] * c;
          dependsOnD = true;
        }
      } else {
        Ybar = X[i] / s;
        byX = 1.0 / s;
      }
      X[i] = c * Ybar;
      if (derivs)
        for (double& w : W[i]) w *= c * byX;
    }
  }

  // 8. Y, dY/deps and dY/dd.
  const bool reduce = opt[sdo_ApplyYReductionByWPrimeD] != 0;
  if (reduce && n != nD) countMismatch(n, nD, "(num_Y != num_damagePara)");
  out.drivingForce.assign(n, 0.0);
  work.YByStrain.assign(derivs ? n * columns : 0, 0.0);
  work.YByDamage.assign(n, 0.0);
  work.YByDamageNonzero = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double h = reduce ? deg.reduction[i] : 1.0;
    out.drivingForce[i] = h * X[i];
    if (derivs)
      for (std::size_t j = 0; j < columns; ++j) work.YByStrain[i * columns + j] = h * W[i][j];
  }
  if (derivs) {
    // Product rule for Y = h X: the reduction's slope times X, plus h times the delay's slope of
    // X. With h = 1.5, slope -2, X = 4 and no delay, Y = 6 and its derivative by damage is -8.
    if (reduce) {
      bool anyH = false;
      for (std::size_t k = 0; k < n; ++k) anyH = anyH || deg.reductionByDActive[k];
      if (anyH) {
        for (std::size_t k = 0; k < n; ++k) work.YByDamage[k] = X[k] * deg.reductionByD[k];
        work.YByDamageNonzero = true;
      }
      if (dependsOnD) {
        for (std::size_t j = 0; j < n; ++j) work.YByDamage[j] += deg.reduction[j] * work.Yd[j];
        work.YByDamageNonzero = true;
      }
    } else if (dependsOnD) {
      for (std::size_t j = 0; j < n; ++j) work.YByDamage[j] = work.Yd[j];
      work.YByDamageNonzero = true;
    }
    zeroMatrix(out.drivingForceByStrain, static_cast<int>(n), nc);
    zeroMatrix(out.drivingForceByDamage, static_cast<int>(n), static_cast<int>(nD));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < columns; ++j)
        out.drivingForceByStrain(static_cast<int>(i), static_cast<int>(j)) = work.YByStrain[i * columns + j];
      // Force i depends on damage i alone, so only the diagonal is filled. If there are fewer
      // forces than parameters, the remaining columns stay zero.
      if (i < nD) out.drivingForceByDamage(static_cast<int>(i), static_cast<int>(i)) = work.YByDamage[i];
    }
  }
  out.drivingForceByDamageNonzero = work.YByDamageNonzero;
  return static_cast<int>(n);
}

// The degradation has to come first, since the driving-force step reads its factors and flags from
// work. in.drivingValue serves as the upper limit of the damage clamp. The caller must have loaded
// the strain and scales into work.
int evaluateDegradationAndDrivingForces(BulkDamageWork& work, const SLDamageUpdateInput& in,
                                        SLDamageUpdateOutput& out) {
  const auto& opt = in.options;
  const auto& par = in.parameters;
  computeDegradation(opt[sdo_OmegaD], par[sdp_lnOverBn], opt[sdo_TSR], in.wantDerivatives,
                     opt[sdo_ApplyYReductionByWPrimeD] != 0, in.drivingValue, par[sdp_factorK],
                     opt[sdo_ApplyFactorK2YReduction] != 0, *in.H, work.degradation);
  out.clampedDamage = work.degradation.clamped;
  out.clampedDamageDerivative = work.degradation.clampedByD;
  out.clampActive = work.degradation.clampActive;
  return computeDamageDrivingForces(work, in, out);
}

// Evaluates one point from start to finish and fills out. Strain, damage, stiffness and a
// non-empty scale list are required. Stress and driving forces are always produced, sources and
// rates only when in.computeOutputs is set.
void evaluateBulkDamagePoint(BulkDamageWork& work, const SLDamageUpdateInput& in,
                             SLDamageUpdateOutput& out) {
  QB_CHECK(in.strain != nullptr && in.H != nullptr && in.stiffness != nullptr,
           "the bulk damage update needs the strain, the damage and the stiffness\n");
  const std::vector<double>& damage = *in.H;
  const std::size_t nD = damage.size();
  if (nD == 0) QB_FATAL("the bulk damage update needs at least one damage parameter\n");
  // One driving-force scale per point serves every damage parameter.
  const std::vector<double>* scales = in.yScale;
  QB_CHECK(scales != nullptr && !scales->empty(), "the bulk damage update has no driving-force scale\n");
  work.yScale.resize(nD);
  // The last scale is repeated when the list is shorter than the damage: scales 5 and 7 for three
  // parameters become 5, 7, 7.
  for (std::size_t i = 0; i < nD; ++i) work.yScale[i] = (*scales)[std::min(i, scales->size() - 1)];

  // 1. The strain work object; a material given by its stiffness alone has no E for the width.
  const double sn = in.parameters[sdp_sn];
  const bool derivs = in.wantDerivatives;
  work.strainWork.setTensor(*in.strain, in.E > 0.0 ? sn / in.E : -1.0, derivs);
  // 2.
  const int n = evaluateDegradationAndDrivingForces(work, in, out);
  const int nc = in.strain->numComponents();
  const std::size_t columns = static_cast<std::size_t>(nc);

  out.states.assign(damage.begin(), damage.end());
  // Stops once stress, degradation and forces are done. The vectors and targets are emptied so
  // that results of an earlier point cannot be taken for this one's.
  if (!in.computeOutputs) {
    out.source.clear();
    out.rateState.clear();
    out.normalizedDrivingForce.clear();
    out.target1.clear();
    out.target2.clear();
    return;
  }
  // 3. Sources or rates of the first min(n, nD) driving forces.
  const int count = std::min(n, static_cast<int>(nD));
  const std::size_t m = static_cast<std::size_t>(count);
  // The phase-field branch leaves these two at zero; only the history rate law overwrites them.
  out.normalizedDrivingForce.assign(m, 0.0);
  out.rateState.assign(m, 0);
  if (derivs) {
    zeroMatrix(out.dSourcedEps, count, nc);
    zeroMatrix(out.dSourcedH, count, count);
  }
  const DamageDegradation& deg = work.degradation;
  const int optionSource = in.options[sdo_PFFieldOptionSrcLV];
  if (in.phaseField) {
    // Without a separate phase field the damage itself takes its place in the crack function.
    const std::vector<double>& field = (in.D != nullptr && !in.D->empty()) ? *in.D : damage;
    QB_CHECK(field.size() >= nD, "the phase field has " + std::to_string(field.size()) +
                                     " components for " + std::to_string(nD) +
                                     " damage parameters\n");
    PhaseFieldSource& pf = work.phaseFieldSource;
    computePhaseFieldSource(in.options[sdo_AlphaD], optionSource, derivs, count, nc,
                            out.drivingForce, work.YByStrain, work.YByDamage,
                            work.YByDamageNonzero, deg.clamped, deg.clampedByD, field, pf);
    out.source.assign(pf.rate.begin(), pf.rate.end());
    if (derivs) {
      for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < columns; ++j)
          out.dSourcedEps(static_cast<int>(i), static_cast<int>(j)) = pf.rateByStrain[i * columns + j];
        out.dSourcedH(static_cast<int>(i), static_cast<int>(i)) = pf.rateByDamage[i];
      }
      // Only sources that read the phase field have a derivative by it, so dSourcedD is left
      // unwritten for the history option. It spans all nD parameters, matching the size of
      // rateByField.
      if (optionSource != pfsrc_history) {
        zeroMatrix(out.dSourcedD, static_cast<int>(nD), static_cast<int>(nD));
        for (std::size_t i = 0; i < pf.rateByField.size(); ++i)
          out.dSourcedD(static_cast<int>(i), static_cast<int>(i)) = pf.rateByField[i];
      }
    }
    out.target1.clear();
    out.target2.clear();
    return;
  }
  DamageRateSettings settings;
  settings.brittleness = in.parameters[sdp_brittleness];
  settings.boundedBy1 = in.options[sdo_DamageTargetBoundedBy1] != 0;
  settings.tau = in.parameters[sdp_taun];
  settings.funH = in.options[sdo_FunH];
  settings.hPara = in.hpara0;
  settings.pn = in.options[sdo_TdPn];
  settings.pc = in.options[sdo_TdPc];
  settings.kn = in.parameters[sdp_tdKn];
  settings.kc = in.parameters[sdp_tdKc];
  HistoryDamageRates& hr = work.historyRates;
  // Both the raw and the clamped damage are passed: the shape factor uses the raw one, the
  // comparison with the driving force the clamped one.
  computeHistoryDamageRates(derivs, count, nc, out.drivingForce, work.YByStrain, work.YByDamage,
                            work.YByDamageNonzero, damage, deg.clamped, deg.clampedByD,
                            work.yScale, settings, hr);
  out.source.assign(hr.rate.begin(), hr.rate.end());
  out.rateState.assign(hr.state.begin(), hr.state.end());
  out.normalizedDrivingForce.assign(hr.normalized.begin(), hr.normalized.end());
  if (derivs)
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < columns; ++j)
        out.dSourcedEps(static_cast<int>(i), static_cast<int>(j)) = hr.rateByStrain[i * columns + j];
      out.dSourcedH(static_cast<int>(i), static_cast<int>(i)) = hr.rateByDamage[i];
    }
  // The rate law drives the damage toward the normalized driving force.
  vTensor<double>& target = out.target1;
  // Reshapes only when the stored tensor is not already a vector of count entries, so a reused
  // output keeps its storage from point to point.
  if (target.isEmpty() || target.getOrder() != 1 || target.numComponents() != count)
    target.setOrderDimType(1, count, tenFULL);
  for (int i = 0; i < count; ++i) target[i] = hr.normalized[static_cast<std::size_t>(i)];
  out.target2.clear();
}

void evaluateBulkDamagePoint(const SLDamageUpdateInput& in, SLDamageUpdateOutput& out) {
  // Each thread keeps its own work object, so concurrent calls do not overwrite each other's
  // intermediate results and repeated calls can reuse the storage.
  thread_local BulkDamageWork work;
  evaluateBulkDamagePoint(work, in, out);
}

namespace {

// The damage law of this library behind the coupled solid's interface. It holds no run data: the
// materials come through the arguments.
class BulkDamageLaw final : public SLCoupledDamageLaw {
public:
  double computeYScale(int materialType, int planeMode, const vTensor<double>& stiffness,
                       int epsE2Ybar, double sn, double E, double Gn, double bn, bool phaseField,
                       double yScaleValue) override {
    // The qb:: qualifier is essential: inside the class the plain name finds this member first and
    // the call would recurse. The same holds for evaluateBulkDamagePoint below.
    return qb::computeYScale(materialType != 0, planeMode, stiffness, epsE2Ybar, sn, E, Gn, bn,
                             phaseField, yScaleValue);
  }
  void evaluateBulkDamagePoint(const SLDamageUpdateInput& in, SLDamageUpdateOutput& out) override {
    qb::evaluateBulkDamagePoint(in, out);
  }
  // The limits of the driving physics' first field: its largest value, the threshold and the
  // switch of the source. Only a physics that carries the field with those limits (an ODE or a
  // diffusion physics) answers.
  void drivingSettings(PhyPhysics& driving, SLDrivingSettings& out) override {
    if (dynamic_cast<ODEPhysics*>(&driving) == nullptr &&
        dynamic_cast<DiffPhysics*>(&driving) == nullptr) {
      // The name serves the error message only and stays "unknown" when there is no configuration
      // or the physics' index lies outside it.
      std::string name = "unknown";
      if (phyConf != nullptr && driving.subConfigIndex >= 0 &&
          driving.subConfigIndex < static_cast<int>(phyConf->physicsTypes.size()))
        physicsTName(static_cast<physicsT>(
                         phyConf->physicsTypes[static_cast<std::size_t>(driving.subConfigIndex)]),
                     name);
      QB_FATAL("the damage driving physics of type " + name +
               " gives no settings of its driving field\n");
    }
    if (driving.tensorFld.empty())
      QB_FATAL("the physics that carries the damage driving field has no field\n");
    // Only the first tensor field is consulted, so the damage driving field has to be the first
    // one of that physics.
    const PhyFldLimits& limits = driving.tensorFld.front().fld_mnmxsrc;
    out.value = limits.maxVal;
    out.tau = limits.mxV4SrcZero;
    out.sourceSwitch = limits.srcZeroFldGtmxV;
  }
};

BulkDamageLaw gBulkDamageLaw;

}  // namespace

// Registers a pointer to the file's single law object, which has static storage duration and so
// needs no owner. It must run before the coupled solid asks for its damage law.
void installCoupledDamageLaw() { setSLCoupledDamageLaw(&gBulkDamageLaw); }

}  // namespace qb
