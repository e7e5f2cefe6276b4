#include "physics/frac/slfracdamagephasefield.h"

#include <cmath>

#include "common/console.h"
#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slfractypes.h"

namespace qb {

double computeYScale(bool useStiffnessTensor, int planeMode, const vTensor<double>& C, int yType,
                     double sn, double E, double Gn, double bn, bool isPhaseField,
                     double yScale) {
  if (yType == Ybar_stress) return sn;
  if (yType == Ybar_strain) {
    if (!useStiffnessTensor || E > 0.0 || planeMode == 0) return sn / E;
    if (planeMode == 3) return 3.0 * sn / (C(0, 0) + C(1, 1) + C(2, 2));
    if (planeMode == 1 || planeMode == 2 || planeMode == 4) return 2.0 * sn / (C(0, 0) + C(1, 1));
    console() << "planeMode\t" << planeMode << "\n";
  }
  double s = yScale;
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
  double power = 1.0; // (1 - d)^(p - 1)
  for (int i = 1; i < p; ++i) power *= 1.0 - d;
  derivative = -p * (1.0 - k) * power * b;
  return b * (k + (1.0 - k) * power * (1.0 - d));
}

}  // namespace

int normalizeDrivingForceWithDelay(double Y, double s, double beta, bool bounded,
                                   double dClamped, bool withDerivative, double& Ybar,
                                   double& dYbar_dY, double& dYbar_dBeta, double& dYbar_ds,
                                   double& dBeta_dd, double& ds_dd, bool& pcOff, bool& pnOff,
                                   int pn, int pc, double kn, double kc) {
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
    if (Ybar - dClamped < 0.0) {
      state = 1;
    } else {
      B = regularizedPositivePart(Ybar - dClamped, &A, withDerivative, 1.0);
      state = 2;
    }
  } else {
    state = 0;
  }
  const double a = hPara.empty() ? 10.0 : hPara[0];
  const double e = std::exp(-a * B);
  const double H = 1.0 - e;
  double g = 1.0, dg = 0.0;
  if (withShapeFactor) g = globalRegularizationFunctions().evaluateFixedShape(d, &dg, withDerivative);
  rate = H / tau * g;
  if (withDerivative) {
    double dB_dd = -A;
    if (!pcOff || !pnOff) dB_dd += A * (dYbar_dBeta * dBeta_dd + dYbar_ds * ds_dd);
    const double dB_dY = A * dYbar_dY;
    const double dH_dB = a * e;
    dRate_dY = dH_dB * dB_dY * g / tau;
    dRate_dd = (dH_dB * dB_dd * dClampedByD * g + dg * H) / tau;
  }
  return state;
}

void computeDegradation(int omegaD, double lengthRatio, int tsr, bool withDerivative,
                        bool wPrimeReduction, double damageUpper, double factorK,
                        bool applyFactorToReduction, const std::vector<double>& damage,
                        DamageDegradation& out) {
  if (omegaD < 0 || omegaD >= SLFF_OmegaDType_SIZE) {
    console() << "omegaTType \t" << omegaD << "\n";
    QB_FATAL("Invalid type");
  }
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
    out.omegaEff[j] = factorK + (1.0 - factorK) * w;
    const bool effByD = withDerivative && active;
    out.omegaEffByD[j] = effByD ? (1.0 - factorK) * w1 * dcByD : 0.0;
    out.omegaEffByDActive[j] = effByD;
    out.reduction[j] = wPrimeReduction ? -f * w1 : 1.0;
    const bool hByD = wantSecond && active && omegaD != omega_1md;
    out.reductionByD[j] = hByD ? -f * w2 * dcByD : 0.0;
    out.reductionByDActive[j] = hByD;
  }
}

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
  const bool fromField = fieldOption != pfsrc_history;
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t columns = static_cast<std::size_t>(nc);
  out.rate.assign(n, 0.0);
  out.rateByStrain.assign(n * columns, 0.0);
  out.rateByDamage.assign(n, 0.0);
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
    out.rateByDamage[i] = g * r1;
    for (std::size_t j = 0; j < columns; ++j)
      out.rateByStrain[i * columns + j] = YByStrain[i * columns + j] * r1;
  }
}

void computeHistoryDamageRates(bool withDerivative, int count, int nc, const std::vector<double>& Y,
                               const std::vector<double>& YByStrain,
                               const std::vector<double>& YByDamage, bool YByDamageNonzero,
                               const std::vector<double>& damage,
                               const std::vector<double>& clamped,
                               const std::vector<double>& clampedByD,
                               const std::vector<double>& yScale,
                               const DamageRateSettings& settings, HistoryDamageRates& out) {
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
    out.rateByDamage[i] = byD + (YByDamageNonzero ? YByDamage[i] * byY : 0.0);
    for (std::size_t j = 0; j < columns; ++j)
      out.rateByStrain[i * columns + j] = YByStrain[i * columns + j] * byY;
  }
}

bool clampInterfaceDamage(double d, double& value, double& derivative, bool withDerivative,
                          double upper) {
  return regularizedClamp(d, value, derivative, withDerivative, upper, 0.0);
}

}  // namespace qb
