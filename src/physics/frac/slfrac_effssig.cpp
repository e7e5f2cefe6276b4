/*
 * Reduces a stress or strain tensor to one scalar measure, and splits an elastic state into parts
 * that damage can act on and a rest. computeEffectiveStress, computeEffectiveStrain and
 * breakDownElasticState pick the variant from an option code. Derivatives are by the strain or
 * stress components and follow the chain rule through quantities cached in the work object, whose
 * width sets the smoothing. The breakdowns write to one output object that also holds scratch
 * tensors and matrices, so the order in which these are filled and read matters.
 */
#include "physics/frac/slfrac_effssig.h"

#include <cmath>
#include <iostream>

#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slpointlaws.h"

namespace qb {

namespace {

// assign also overwrites entries that already exist, which resize alone would leave at their old
// values.
void zeroGradient(std::vector<double>& g, int n) { g.assign(static_cast<std::size_t>(n), 0.0); }

// This is the derivative of the trace by component i, one for a normal component and zero for
// shear. The gradients below use it wherever a measure depends on the trace.
double diagonalIndicator(const SLSymTensor& w, int i) { return w.isDiagonal(i) ? 1.0 : 0.0; }

}  // namespace

void effectiveStressRankine(SLSymTensor& work, bool withDerivative, double& value,
                            std::vector<double>& gradient) {
  // computePrincipal has to run before sigmaMax and its gradient are read. The value is the
  // smoothed positive part of sigmaMax, and p is the slope of that smoothing, which scales the
  // gradient.
  work.computePrincipal();
  double p = 0.0;
  value = regularizedPositivePart(work.sigmaMax, &p, withDerivative, work.width);
  // Without derivatives the gradient keeps whatever the caller had in it.
  if (!withDerivative) return;
  gradient.resize(work.sigmaMaxGradient.size());
  for (std::size_t i = 0; i < gradient.size(); ++i) gradient[i] = p * work.sigmaMaxGradient[i];
}

void effectiveStressCompressive(SLSymTensor& work, bool withDerivative, double& value,
                                std::vector<double>& gradient, double eta) {
  work.computePrincipal();
  double p = 0.0;
  // With sigmaMax as circle centre plus radius, 2 * radius - sigmaMax is minus the smaller
  // principal value. Principal stresses 1 and -5 have radius 3 and give 6 - 1 = 5, or 0.5 for eta
  // = 10 before smoothing. eta must not be zero.
  value = regularizedPositivePart((2.0 * work.radius - work.sigmaMax) / eta, &p, withDerivative,
                                  work.width);
  if (!withDerivative) return;
  gradient.resize(work.sigmaMaxGradient.size());
  for (std::size_t i = 0; i < gradient.size(); ++i)
    gradient[i] = (2.0 * work.radiusGradient[i] - work.sigmaMaxGradient[i]) * p / eta;
}

int effectiveStressMohrCoulomb(SLSymTensor& work, bool withDerivative, double& value,
                               std::vector<double>& gradient, double sn, double c, double phi,
                               double eta, bool tensionCutoff, bool compressionCutoff) {
  // Candidates at or below this small share of the width are ignored, so that what smoothing
  // leaves near zero does not count as a criterion. A width of 1e6 gives a limit of 10.
  const double tolerance = 1e-5 * work.width;
  work.computePrincipal();
  const int n = work.numComponents;
  double best = -1e100;
  // kind reports the winner: 1 for Mohr-Coulomb, 0 for tension, 2 for compression and 3 for none.
  // With 3 both the value and the gradient are zero.
  int kind = 3;
  zeroGradient(gradient, n);
  // Candidate gradients are written into gradient only when the candidate wins, so that no
  // scratch list is needed: the Mohr-Coulomb and Rankine gradients are formed from the work
  // object's gradients directly.
  if (work.dim >= 2) {
    // The weights are scaled so that the sum equals sn just where the circle touches the line with
    // cohesion c and friction angle phi. For phi = 0 it reduces to radius * sn / c. phi is in
    // radians and below a right angle, and c must not be zero.
    const double t = (sn / c) * std::sin(phi) / std::cos(phi);
    const double q = (sn / c) * (1.0 - std::sin(phi)) / std::cos(phi);
    const double raw = work.sigmaMax * t + work.radius * q;
    if (raw > tolerance) {
      double p = 0.0;
      const double v = regularizedPositivePart(raw, &p, withDerivative, work.width);
      // The comparison is strict, so on a tie the earlier candidate stays and the order of the
      // blocks decides.
      if (v > tolerance && v > best) {
        best = v;
        kind = 1;
        if (withDerivative)
          for (int i = 0; i < n; ++i) {
            const auto f = static_cast<std::size_t>(i);
            gradient[f] = (t * work.sigmaMaxGradient[f] + q * work.radiusGradient[f]) * p;
          }
      }
    }
  }
  // In one dimension the Mohr-Coulomb block is skipped, so the tension candidate is tried even
  // when no cutoff was asked for.
  if (tensionCutoff || work.dim <= 1) {
    double p = 0.0;
    const double v = regularizedPositivePart(work.sigmaMax, &p, withDerivative, work.width);
    if (v > tolerance && v > best) {
      best = v;
      kind = 0;
      if (withDerivative)
        for (int i = 0; i < n; ++i)
          gradient[static_cast<std::size_t>(i)] = p * work.sigmaMaxGradient[static_cast<std::size_t>(i)];
    }
  }
  // This is the measure of effectiveStressCompressive, but it replaces the value and gradient only
  // if it exceeds the best candidate so far.
  if (compressionCutoff) {
    double p = 0.0;
    const double v = regularizedPositivePart((2.0 * work.radius - work.sigmaMax) / eta, &p,
                                             withDerivative, work.width);
    if (v > tolerance && v > best) {
      best = v;
      kind = 2;
      if (withDerivative)
        for (int i = 0; i < n; ++i) {
          const auto f = static_cast<std::size_t>(i);
          gradient[f] = (2.0 * work.radiusGradient[f] - work.sigmaMaxGradient[f]) * p / eta;
        }
    }
  }
  value = kind == 3 ? 0.0 : best;
  return kind;
}

void computeEffectiveStress(SLSymTensor& work, bool withDerivative, int effStrsType, double sn,
                            double c, double phi, double eta, double nu, int planeMode,
                            double& value, std::vector<double>& gradient) {
  // In anti-plane mode the first dim components are read as a shear vector and the measure is a
  // norm of it. Options without a norm here, among them the Mohr-Coulomb ones and the compressive
  // one, end in the fatal error.
  if (planeMode == slpm_antiPlane) {
    int normType = 0;
    if (effStrsType == effSs_Rankin || effStrsType == effSs_Tresca) normType = 8;
    else if (effStrsType == effSs_vm || effStrsType == effSs_vmm || effStrsType == effSs_DP)
      normType = 2;
    else {
      std::cout << "effStrsType\t" << static_cast<SLFF_Eeffective_StsType>(effStrsType) << '\n';
      QB_FATAL("Invalid type");
    }
    std::vector<double> shear(static_cast<std::size_t>(work.dim));
    for (int i = 0; i < work.dim; ++i) shear[static_cast<std::size_t>(i)] = work.component(i);
    value = regularizedVectorNorm(shear, withDerivative, work.width, normType, gradient);
    return;
  }
  const int n = work.numComponents;
  switch (effStrsType) {
    // The three Mohr-Coulomb options share one routine and differ only in the two cutoff flags.
    // The kind it returns is not passed on to the caller.
    case effSs_mc:
      effectiveStressMohrCoulomb(work, withDerivative, value, gradient, sn, c, phi, eta, false,
                                 false);
      return;
    case effSs_mct:
      effectiveStressMohrCoulomb(work, withDerivative, value, gradient, sn, c, phi, eta, true,
                                 false);
      return;
    case effSs_mctc:
      effectiveStressMohrCoulomb(work, withDerivative, value, gradient, sn, c, phi, eta, true,
                                 true);
      return;
    case effSs_Rankin:
      effectiveStressRankine(work, withDerivative, value, gradient);
      return;
    case effSs_Tresca:
      work.computePrincipal();
      // Twice the radius is the difference between the two principal values of the circle. No
      // smoothing is applied here, unlike in the other measures.
      value = 2.0 * work.radius;
      if (withDerivative) {
        gradient.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
          gradient[static_cast<std::size_t>(i)] = 2.0 * work.radiusGradient[static_cast<std::size_t>(i)];
      }
      return;
    case effSsCompressive:
      effectiveStressCompressive(work, withDerivative, value, gradient, eta);
      return;
    case effSs_vm:
    case effSs_vmm:
    case effSs_DP: {
      work.computeTrace();
      // The last argument is false for a stress tensor; computeEffectiveStrain passes true for
      // strains.
      work.computeJ2(nu, planeMode, false);
      const double I1 = work.trace;
      double s = 0.0, a = 0.0, b = 0.0;
      // value = a0 + S(arg); gradient = a delta + b grad J2 with S' folded into a and b.
      double arg = work.J2, a0 = 0.0, scale = 1.0, linear = 0.0, argLinear = 0.0, argJ2 = 1.0;
      if (effStrsType == effSs_vm) {
        // In uniaxial stress s, J2 is s * s / 3, so the factor sqrt(3) brings the value back to
        // the size of s.
        scale = std::sqrt(3.0);
      } else if (effStrsType == effSs_vmm) {
        // In uniaxial tension at sn, I1 = sn and J2 = sn * sn / 3, so arg is sn * sn and the value
        // is sn. Compression at eta * sn gives the same arg, which makes eta the ratio of
        // compressive to tensile strength.
        argLinear = (1.0 - 1.0 / eta) * sn;
        argJ2 = 3.0 / eta;
        arg = argLinear * I1 + argJ2 * work.J2;
      } else {
        // The weights are chosen so that uniaxial tension s gives s and uniaxial compression s
        // gives s / eta, both before smoothing. The linear term in I1 makes this difference.
        linear = (1.0 - 1.0 / eta) / 2.0;
        a0 = linear * I1;
        scale = std::sqrt(3.0) / 2.0 * (1.0 + 1.0 / eta);
      }
      const double S = regularizedSqrt(arg, &s, withDerivative, work.width);
      value = a0 + scale * S;
      if (withDerivative) {
        // s is the derivative of the smoothed root by arg. The trace acts directly through linear
        // and under the root through argLinear, so both go into the factor of the diagonal
        // components.
        a = linear + scale * s * argLinear;
        b = scale * s * argJ2;
        gradient.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          const auto f = static_cast<std::size_t>(i);
          gradient[f] = a * diagonalIndicator(work, i) + b * work.J2Gradient[f];
        }
      }
      return;
    }
    default:
      QB_FATAL("Invalid effective stress option for the bulk");
  }
}

void computeEffectiveStrain(SLSymTensor& work, bool withDerivative, int effStnType, double eta,
                            double nu, int planeMode, double& value,
                            std::vector<double>& gradient) {
  switch (effStnType) {
    case effSn_Mazars:
      // In anti-plane mode the shear components themselves enter the norm of positive parts, where
      // the other modes use principal values.
      if (planeMode == slpm_antiPlane) {
        std::vector<double> shear(static_cast<std::size_t>(work.dim));
        for (int i = 0; i < work.dim; ++i) shear[static_cast<std::size_t>(i)] = work.component(i);
        value = regularizedPositivePartNorm(shear, withDerivative, work.width, 2, gradient);
      } else {
        value = work.principalValueNorm(gradient, withDerivative, 2, true);
      }
      return;
    case effSn_maxEps1:
      // The computation is the same as for stress; only the work object differs, so its width has
      // to be on the scale of strains.
      effectiveStressRankine(work, withDerivative, value, gradient);
      return;
    case effSn_vmm_Peerling: {
      const double k = eta;
      work.computeTrace();
      work.computeJ2(nu, planeMode, true);
      const double I1 = work.trace;
      // In uniaxial tension the root and the linear term add up to the axial strain, and in
      // compression to that strain divided by k. For k = 10 these are 0.55 + 0.45 = 1 and 0.55 -
      // 0.45 = 0.1. nu must stay below 0.5 and k must not be zero.
      const double e = (k - 1.0) / (2.0 * k * (1.0 - 2.0 * nu));
      const double f = 3.0 / (k * (1.0 + nu) * (1.0 + nu));
      double s = 0.0;
      const double S = regularizedSqrt(e * e * I1 * I1 + f * work.J2, &s, withDerivative,
                                       work.width);
      value = e * I1 + S;
      if (withDerivative) {
        const int n = work.numComponents;
        gradient.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          const auto g = static_cast<std::size_t>(i);
          // I1 counts twice in the derivative: squared under the root, which gives 2 * e * e * I1
          // * s, and in the linear term, which gives e.
          gradient[g] = (2.0 * e * e * I1 * s + e) * diagonalIndicator(work, i) +
                        f * s * work.J2Gradient[g];
        }
      }
      return;
    }
    case effSn_Off:
      // No measure: nothing drives damage.
      value = 0.0;
      if (withDerivative) zeroGradient(gradient, work.numComponents);
      return;
    default:
      QB_FATAL("Invalid effective strain option for the bulk");
  }
}

// ---- Elastic breakdown ----

namespace {

// The storage is kept while the shape fits, and entries are not cleared, so callers have to write
// every one.
void sizeMatrix(blitz::Array<double, 2>& m, int rows, int cols) {
  if (m.rows() != rows || m.columns() != cols) m.resize(rows, cols);
}

// Only stresses and tangents are sized here. The number of energies depends on energyMode as well,
// so each breakdown sizes those lists itself.
void sizeParts(ElasticBreakdown& out, int parts) {
  out.numParts = parts;
  out.partStress.resize(static_cast<std::size_t>(parts));
  out.partTangent.resize(static_cast<std::size_t>(parts));
}

void copyMatrix(blitz::Array<double, 2>& to, const blitz::Array<double, 2>& from) {
  // Assignment of a Blitz array copies elements between arrays of equal shape, so the target has
  // to be sized first.
  sizeMatrix(to, from.rows(), from.columns());
  to = from;
}

void copyVector(std::vector<double>& to, const blitz::Array<double, 1>& from) {
  to.resize(static_cast<std::size_t>(from.extent(0)));
  for (int i = 0; i < from.extent(0); ++i) to[static_cast<std::size_t>(i)] = from(i);
}

// The undamaged stress, tangent and (with energy) the total energy and its gradient.
void undamagedState(const SLSymTensor& strainWork, bool energy, bool useC, int planeMode,
                    const vTensor<double>& C, double E, double nu, double& psi0,
                    std::vector<double>* gradient0, ElasticBreakdown& out) {
  // Besides stress0 and tangent0 this overwrites gradientB, so a caller must be done with what it
  // left there. The copy into gradient0 keeps the result when gradientB is used again.
  computeStressAndTangent(strainWork.tensor, false, energy, true, useC, planeMode, C, E, nu,
                          out.stress0, psi0, out.tangent0, out.gradientB);
  if (energy && gradient0 != nullptr) copyVector(*gradient0, out.gradientB);
}

void setScalar(vTensor<double>& t, double v) {
  // A scalar is kept as a tensor of order one with a single component, the shape in which the
  // constitutive calls below receive a mean value. It is set up again only when the shape does not
  // fit.
  if (t.isEmpty() || t.getOrder() != 1 || t.numComponents() != 1) t.setOrderDimType(1, 1, tenFULL);
  t[0] = v;
}

}  // namespace

void breakDownElasticState(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                           int breakdownType, int energyMode, bool totalStressWanted,
                           bool useStiffnessTensor, int planeMode, const vTensor<double>& stiffness,
                           const vTensor<double>& compliance, double E, double nu,
                           ElasticBreakdown& out) {
  switch (breakdownType) {
    case noBreakDown: {
      // The whole stress is the one damaging part and there is no rest. The part tangent is filled
      // even when derivatives are not asked for; only the energy gradient depends on that flag.
      sizeParts(out, 1);
      out.hasRest = false;
      double psi = 0.0;
      computeStressAndTangent(strainWork.tensor, false, energyMode != 0, true, useStiffnessTensor,
                              planeMode, stiffness, E, nu, out.stress0, psi, out.tangent0,
                              out.gradientA);
      out.partStress[0].assignValues(out.stress0);
      copyMatrix(out.partTangent[0], out.tangent0);
      // With a single part its energy is the total energy, so modes 1 and 2 give the same result
      // here.
      if (energyMode != 0) {
        out.partEnergy.assign(1, psi);
        out.partEnergyGradient.resize(1);
        if (computeDerivatives) copyVector(out.partEnergyGradient[0], out.gradientA);
      } else {
        out.partEnergy.clear();
        out.partEnergyGradient.clear();
      }
      return;
    }
    // The four splits share one argument list, although the strain splits do not use the
    // compliance and the stress splits do not use totalStressWanted.
    case epsmp:
      breakDownSpectralStrain(strainWork, sn, computeDerivatives, energyMode, totalStressWanted,
                              useStiffnessTensor, planeMode, stiffness, compliance, E, nu, out);
      return;
    case sigmp:
      breakDownSpectralStress(strainWork, sn, computeDerivatives, energyMode, totalStressWanted,
                              useStiffnessTensor, planeMode, stiffness, compliance, E, nu, out);
      return;
    case epshd:
      breakDownVolDevStrain(strainWork, sn, computeDerivatives, energyMode, totalStressWanted,
                            useStiffnessTensor, planeMode, stiffness, compliance, E, nu, out);
      return;
    case sighd:
      breakDownVolDevStress(strainWork, sn, computeDerivatives, energyMode, totalStressWanted,
                            useStiffnessTensor, planeMode, stiffness, compliance, E, nu, out);
      return;
    default:
      QB_FATAL("Invalid breakdown type");
  }
}

void breakDownSpectralStrain(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                             int energyMode, bool totalStressWanted, bool useStiffnessTensor,
                             int planeMode, const vTensor<double>& stiffness,
                             const vTensor<double>& /*compliance*/, double E, double nu,
                             ElasticBreakdown& out) {
  // Strains are smoothed over the stress width sn divided by E: 3e6 over 3e10 gives 1e-4. A new
  // width makes the cached spectral split stale, so its flag is cleared and the split is computed
  // again.
  if (strainWork.width != sn / E) {
    strainWork.width = sn / E;
    strainWork.spectralDone = false;
  }
  // This call has to come first, because the positive part and its derivative are read from the
  // work object below.
  strainWork.computeNegativePart(computeDerivatives, out.strainRest, out.derivativeRest);
  const vTensor<double>& positive = strainWork.positivePart;
  sizeParts(out, 1);
  out.hasRest = true;
  const int n = strainWork.numComponents;
  double psiPlus = 0.0, dummy = 0.0;
  // An energy is asked for only in mode 1. The tangents of the positive part and the rest go to
  // separate matrices, since both are still needed for the products further down.
  computeStressAndTangent(positive, false, energyMode == 1, true, useStiffnessTensor, planeMode,
                          stiffness, E, nu, out.partStress[0], psiPlus, out.tangentA,
                          out.gradientA);
  computeStressAndTangent(out.strainRest, false, false, true, useStiffnessTensor, planeMode,
                          stiffness, E, nu, out.restStress, dummy, out.tangentB, out.gradientB);
  if (energyMode == 1) out.partEnergy.assign(1, psiPlus);
  else if (energyMode == 0) out.partEnergy.clear();
  out.partEnergyGradient.resize(energyMode == 0 ? 0 : 1);
  // Mode 2 takes the energy of the whole strain instead of that of the positive part. This step
  // may overwrite gradientB, because the gradient loop below reads gradientA only.
  if (energyMode == 2 || totalStressWanted) {
    double psi0 = 0.0;
    undamagedState(strainWork, energyMode == 2, useStiffnessTensor, planeMode, stiffness, E, nu,
                   psi0, computeDerivatives ? &out.partEnergyGradient[0] : nullptr, out);
    if (energyMode == 2) out.partEnergy.assign(1, psi0);
  }
  if (!computeDerivatives) return;
  // By the chain rule each stress part's derivative by the full strain is the elastic tangent
  // times the derivative of the strain part it came from.
  matrixTimesTensor(out.partTangent[0], out.tangentA, strainWork.positivePartDerivative);
  matrixTimesTensor(out.restTangent, out.tangentB, out.derivativeRest);
  if (energyMode == 1) {
    std::vector<double>& g = out.partEnergyGradient[0];
    g.assign(static_cast<std::size_t>(n), 0.0);
    // gradientA is by components of the positive part. Summing over the first index j of the
    // derivative matrix turns it into a gradient by strain component i.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        g[static_cast<std::size_t>(i)] += strainWork.positivePartDerivative(j, i) * out.gradientA(j);
  }
}

void breakDownSpectralStress(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                             int energyMode, bool /*totalStressWanted*/, bool useStiffnessTensor,
                             int planeMode, const vTensor<double>& stiffness,
                             const vTensor<double>& compliance, double E, double nu,
                             ElasticBreakdown& out) {
  sizeParts(out, 1);
  out.hasRest = true;
  const int n = strainWork.numComponents;
  double psi0 = 0.0;
  // The undamaged stress is needed as the input of the split, so it is computed whether or not the
  // caller wants the total stress.
  computeStressAndTangent(strainWork.tensor, false, energyMode != 0, true, useStiffnessTensor,
                          planeMode, stiffness, E, nu, out.stress0, psi0, out.tangent0,
                          out.gradientB);
  SLSymTensor& sw = out.stressWork;
  // The stress is split with the width sn itself, not divided by E. stress0 has to be filled
  // before it is handed over here.
  sw.setTensor(out.stress0, sn, computeDerivatives);
  sw.computeNegativePart(computeDerivatives, out.restStress, out.derivativeRest);
  out.partStress[0].assignValues(sw.positivePart);
  if (computeDerivatives) {
    // The split acts on the stress, so its derivative stands to the left of the elastic tangent;
    // the strain splits multiply in the opposite order.
    tensorTimesMatrix(out.partTangent[0], sw.positivePartDerivative, out.tangent0);
    tensorTimesMatrix(out.restTangent, out.derivativeRest, out.tangent0);
  }
  if (energyMode == 0) {
    out.partEnergy.clear();
    out.partEnergyGradient.clear();
    return;
  }
  out.partEnergyGradient.resize(1);
  // Mode 2 needs only the energy of the unsplit state, which the first call has already given, so
  // it leaves before the compliance is used.
  if (energyMode == 2) {
    out.partEnergy.assign(1, psi0);
    if (computeDerivatives) copyVector(out.partEnergyGradient[0], out.gradientB);
    return;
  }
  double psiPlus = 0.0;
  // The energy of the positive stress part is found through the compliance, so gradientA holds its
  // derivative by stress, not by strain.
  computeStrainAndTangent(sw.positivePart, false, true, true, useStiffnessTensor, planeMode,
                          compliance, E, nu, out.strainPart, psiPlus, out.tangentA, out.gradientA);
  out.partEnergy.assign(1, psiPlus);
  if (!computeDerivatives) return;
  std::vector<double>& g = out.partEnergyGradient[0];
  g.assign(static_cast<std::size_t>(n), 0.0);
  // The part tangent, filled above when derivatives are asked for, turns the derivative by stress
  // component j into one by strain component i.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      g[static_cast<std::size_t>(i)] += out.gradientA(j) * out.partTangent[0](j, i);
}

void breakDownVolDevStrain(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                           int energyMode, bool totalStressWanted, bool useStiffnessTensor,
                           int planeMode, const vTensor<double>& stiffness,
                           const vTensor<double>& /*compliance*/, double E, double nu,
                           ElasticBreakdown& out) {
  // The width follows the same rule as in the spectral split, but the cached result here is
  // guarded by splitDone.
  if (strainWork.width != sn / E) {
    strainWork.width = sn / E;
    strainWork.splitDone = false;
  }
  strainWork.computeVolDevSplit();
  // Part 0 takes the positive mean strain and part 1 the deviator. The negative mean strain
  // becomes the rest, so volumetric compression is kept apart from damage.
  sizeParts(out, 2);
  out.hasRest = true;
  const int n = strainWork.numComponents;
  const bool e1 = energyMode == 1;
  double psiVol = 0.0, psiDev = 0.0, dummy = 0.0;
  // Volumetric damaging part: the tangent column and the energy derivative are by m+.
  setScalar(out.scalar, strainWork.meanPositive);
  computeStressAndTangent(out.scalar, true, e1, true, useStiffnessTensor, planeMode, stiffness, E,
                          nu, out.partStress[0], psiVol, out.tangentScalar, out.gradientScalar);
  // gradientScalar is read only in mode 1, since no energy derivative was asked for otherwise.
  const double dPsiVol = e1 ? out.gradientScalar(0) : 0.0;
  // Build the volumetric tangent now, before the scratch column is reused.
  if (computeDerivatives) {
    // The mean strain depends only on the trace, so columns of shear strains are zero and those of
    // normal strains are equal. tangentScalar has one column, the stress by the mean strain.
    sizeMatrix(out.partTangent[0], n, n);
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i)
        out.partTangent[0](k, i) =
            out.tangentScalar(k, 0) * strainWork.meanPositiveDerivative * diagonalIndicator(strainWork, i);
  }
  // Deviatoric damaging part.
  computeStressAndTangent(strainWork.devTensor, false, e1, true, useStiffnessTensor, planeMode,
                          stiffness, E, nu, out.partStress[1], psiDev, out.tangentA,
                          out.gradientA);
  if (computeDerivatives) {
    // devDerivative maps a change of the full strain to a change of the deviator, so it stands to
    // the right of the tangent.
    matrixTimesTensor(out.partTangent[1], out.tangentA, strainWork.devDerivative);
  }
  if (e1) {
    out.partEnergy.assign(2, 0.0);
    out.partEnergy[0] = psiVol;
    out.partEnergy[1] = psiDev;
    out.partEnergyGradient.resize(2);
    if (computeDerivatives) {
      std::vector<double>& g0 = out.partEnergyGradient[0];
      std::vector<double>& g1 = out.partEnergyGradient[1];
      g0.assign(static_cast<std::size_t>(n), 0.0);
      g1.assign(static_cast<std::size_t>(n), 0.0);
      for (int i = 0; i < n; ++i) {
        g0[static_cast<std::size_t>(i)] =
            dPsiVol * strainWork.meanPositiveDerivative * diagonalIndicator(strainWork, i);
        for (int j = 0; j < n; ++j)
          g1[static_cast<std::size_t>(i)] += strainWork.devDerivative(j, i) * out.gradientA(j);
      }
    }
  } else {
    // Mode 2 passes here too; its single total energy is written at the end of the function.
    out.partEnergy.clear();
    out.partEnergyGradient.clear();
  }
  // Volumetric non-damaging rest.
  setScalar(out.scalar, strainWork.meanNegative);
  // The scalar scratch is used a second time, now for the negative mean strain. No energy is asked
  // for, because the rest has no entry in partEnergy.
  computeStressAndTangent(out.scalar, true, false, true, useStiffnessTensor, planeMode, stiffness,
                          E, nu, out.restStress, dummy, out.tangentScalar, out.gradientScalar);
  if (computeDerivatives) {
    sizeMatrix(out.restTangent, n, n);
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i)
        out.restTangent(k, i) =
            out.tangentScalar(k, 0) * strainWork.meanNegativeDerivative * diagonalIndicator(strainWork, i);
  }
  if (energyMode == 2 || totalStressWanted) {
    double psi0 = 0.0;
    // The list is sized before the address of its first entry is passed on, and that address is
    // passed only in mode 2, when the entry exists.
    if (energyMode == 2) out.partEnergyGradient.resize(1);
    undamagedState(strainWork, energyMode == 2, useStiffnessTensor, planeMode, stiffness, E, nu,
                   psi0,
                   computeDerivatives && energyMode == 2 ? &out.partEnergyGradient[0] : nullptr,
                   out);
    if (energyMode == 2) out.partEnergy.assign(1, psi0);
  }
}

void breakDownVolDevStress(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                           int energyMode, bool /*totalStressWanted*/, bool useStiffnessTensor,
                           int planeMode, const vTensor<double>& stiffness,
                           const vTensor<double>& compliance, double E, double nu,
                           ElasticBreakdown& out) {
  sizeParts(out, 2);
  out.hasRest = true;
  const int n = strainWork.numComponents;
  double psi0 = 0.0;
  // As in the spectral stress split, the stress comes first and is then divided, so this call
  // cannot be skipped when no total stress is wanted.
  computeStressAndTangent(strainWork.tensor, false, energyMode != 0, true, useStiffnessTensor,
                          planeMode, stiffness, E, nu, out.stress0, psi0, out.tangent0,
                          out.gradientB);
  SLSymTensor& sw = out.stressWork;
  sw.setTensor(out.stress0, sn, computeDerivatives);
  sw.computeVolDevSplit();
  const int dim = sw.dim;
  vTensor<double>& p0 = out.partStress[0];
  // The tensor is set up again only if it is not yet a symmetric one of order two with this
  // dimension, so repeated calls reuse its storage.
  if (p0.isEmpty() || p0.getOrder() != 2 || p0.tensorType != tenSYM ||
      p0.data->dimensionEntries()[0] != dim)
    p0.setOrderDimType(2, dim, tenSYM);
  if (out.restStress.isEmpty() || out.restStress.getOrder() != 2 ||
      out.restStress.tensorType != tenSYM || out.restStress.data->dimensionEntries()[0] != dim)
    out.restStress.setOrderDimType(2, dim, tenSYM);
  // The lower triangle is enough for symmetric storage. Off-diagonal entries are set to zero
  // explicitly, because a reused tensor still holds old values.
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j <= i; ++j) {
      p0(i, j) = i == j ? sw.meanPositive : 0.0;
      out.restStress(i, j) = i == j ? sw.meanNegative : 0.0;
    }
  out.partStress[1].assignValues(sw.devTensor);
  // t_i: the derivative of the stress trace by strain component i.
  std::vector<double>& t = out.traceRow;
  if (computeDerivatives) {
    t.assign(static_cast<std::size_t>(n), 0.0);
    // Only rows of normal stresses add to the trace; shear rows are passed over. With normal rows
    // 4 and 1 in column i, t[i] is 5.
    for (int i = 0; i < n; ++i)
      for (int J = 0; J < n; ++J)
        if (sw.isDiagonal(J)) t[static_cast<std::size_t>(i)] += out.tangent0(J, i);
    sizeMatrix(out.partTangent[0], n, n);
    sizeMatrix(out.restTangent, n, n);
    for (int J = 0; J < n; ++J)
      for (int i = 0; i < n; ++i) {
        // A mean stress has equal normal components and no shear, so all normal rows of these
        // tangents are the same and the shear rows are zero.
        const bool diag = sw.isDiagonal(J);
        out.partTangent[0](J, i) = diag ? sw.meanPositiveDerivative * t[static_cast<std::size_t>(i)] : 0.0;
        out.restTangent(J, i) = diag ? sw.meanNegativeDerivative * t[static_cast<std::size_t>(i)] : 0.0;
      }
    // The deviator is taken from the stress, so its derivative multiplies the elastic tangent from
    // the left.
    tensorTimesMatrix(out.partTangent[1], sw.devDerivative, out.tangent0);
  }
  if (energyMode == 0) {
    out.partEnergy.clear();
    out.partEnergyGradient.clear();
    return;
  }
  // The total energy and its strain gradient come from the first call, so no energy of the
  // separate parts is computed.
  if (energyMode == 2) {
    out.partEnergy.assign(1, psi0);
    out.partEnergyGradient.resize(1);
    if (computeDerivatives) copyVector(out.partEnergyGradient[0], out.gradientB);
    return;
  }
  out.partEnergy.assign(2, 0.0);
  out.partEnergyGradient.resize(2);
  double psiVol = 0.0, psiDev = 0.0;
  // The volumetric energy belongs to the positive mean stress alone and is found through the
  // compliance, so its derivative is by that mean stress.
  setScalar(out.scalar, sw.meanPositive);
  computeStrainAndTangent(out.scalar, true, true, true, useStiffnessTensor, planeMode, compliance,
                          E, nu, out.strainPart, psiVol, out.tangentScalar, out.gradientScalar);
  const double dPsiVol = out.gradientScalar(0);
  // strainRest serves as scratch here and receives the strain that belongs to the deviatoric
  // stress, not a rest. gradientA receives the energy derivative by that stress.
  computeStrainAndTangent(sw.devTensor, false, true, true, useStiffnessTensor, planeMode,
                          compliance, E, nu, out.strainRest, psiDev, out.tangentB, out.gradientA);
  out.partEnergy[0] = psiVol;
  out.partEnergy[1] = psiDev;
  if (!computeDerivatives) return;
  std::vector<double>& g0 = out.partEnergyGradient[0];
  std::vector<double>& g1 = out.partEnergyGradient[1];
  g0.assign(static_cast<std::size_t>(n), 0.0);
  g1.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    // Three derivatives are chained: the energy by the positive mean stress, that mean by the
    // stress trace, and the trace by strain component i.
    g0[static_cast<std::size_t>(i)] =
        dPsiVol * sw.meanPositiveDerivative * t[static_cast<std::size_t>(i)];
    // partTangent[1] already contains the deviatoric projection, so the stress gradient needs no
    // further factor to become a strain gradient.
    for (int j = 0; j < n; ++j)
      g1[static_cast<std::size_t>(i)] += out.gradientA(j) * out.partTangent[1](j, i);
  }
}

}  // namespace qb
