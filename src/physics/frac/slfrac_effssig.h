// Scalar measures of a damaging solid's stress and strain (effective stress, effective strain),
// and the breakdown of its elastic state into the parts that damage and the rest. Both work on an
// SLSymTensor and give gradients by the tensor's stored components on request.
#pragma once

#include <vector>

#include <blitz/array.h>

#include "physics/frac/slsymtensor.h"
#include "tensor/phytensor.h"

namespace qb {

// <sigmaMax>+ with the work object's width.
void effectiveStressRankine(SLSymTensor& work, bool withDerivative, double& value,
                            std::vector<double>& gradient);
// <-sigmaMin / eta>+.
void effectiveStressCompressive(SLSymTensor& work, bool withDerivative, double& value,
                                std::vector<double>& gradient, double eta);
// The largest of the Mohr-Coulomb value (two dimensions and up), the tension cut-off (when asked or in one dimension) and the compression cut-off
// (when asked), each taken only above 1e-5 times the width. Returns the winner's kind: 0 tension,
// 1 Mohr-Coulomb, 2 compression, 3 none (value 0, zero gradient).
int effectiveStressMohrCoulomb(SLSymTensor& work, bool withDerivative, double& value,
                               std::vector<double>& gradient, double sn, double c, double phi,
                               double eta, bool tensionCutoff, bool compressionCutoff);

// The effective stress of type effStrsType (SLFF_Eeffective_StsType) of the stress the work object
// holds. "effSs_Off", "effSs_sqrt" and "effSs_HoekBrown" stop; in anti-plane shear only the
// Rankine, Tresca, von Mises, modified von Mises and Drucker-Prager types are valid.
void computeEffectiveStress(SLSymTensor& work, bool withDerivative, int effStrsType, double sn,
                            double c, double phi, double eta, double nu, int planeMode,
                            double& value, std::vector<double>& gradient);
// The effective strain of type effStnType (SLFF_Eeffective_StnType) of the strain the work object
// holds. "effSn_Off" gives 0 with a zero gradient.
void computeEffectiveStrain(SLSymTensor& work, bool withDerivative, int effStnType, double eta,
                            double nu, int planeMode, double& value,
                            std::vector<double>& gradient);

// The damaging parts of an elastic state and the non-damaging rest. Tangents are by the full
// strain (through the split), rows stress components, columns strain components, flat order.
struct ElasticBreakdown {
  int numParts = 0;
  std::vector<vTensor<double>> partStress;
  // Energy mode 1: one per part; energy mode 2: the total energy alone; mode 0: not read.
  std::vector<double> partEnergy;
  std::vector<blitz::Array<double, 2>> partTangent;
  std::vector<std::vector<double>> partEnergyGradient;
  bool hasRest = false;
  vTensor<double> restStress;
  blitz::Array<double, 2> restTangent;
  vTensor<double> stress0;
  blitz::Array<double, 2> tangent0;

  // Storage kept by the breakdowns between calls.
  vTensor<double> strainPart, strainRest, stressPart, derivativePart, derivativeRest, scalar;
  blitz::Array<double, 2> tangentA, tangentB;
  blitz::Array<double, 1> gradientA, gradientB;
  // The scalar-mode (m I) laws of the volumetric parts: a column and one entry, kept apart from
  // the full-tensor scratch so that neither changes shape between points.
  blitz::Array<double, 2> tangentScalar;
  blitz::Array<double, 1> gradientScalar;
  SLSymTensor stressWork;
  std::vector<double> traceRow;
};

// Dispatches on breakdownType (SLFF_EpsEl2SigmaType): "noBreakDown" (one part, the whole stress),
// "epsmp" and "sigmp" (spectral split of the strain or of the undamaged stress), "epshd" and "sighd"
// (volumetric-deviatoric split of the strain or of the undamaged stress); any other value stops.
// energyMode: 0 none, 1 the energies of the damaging parts, 2 the total energy.
void breakDownElasticState(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                           int breakdownType, int energyMode, bool totalStressWanted,
                           bool useStiffnessTensor, int planeMode, const vTensor<double>& stiffness,
                           const vTensor<double>& compliance, double E, double nu,
                           ElasticBreakdown& out);
void breakDownSpectralStrain(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                             int energyMode, bool totalStressWanted, bool useStiffnessTensor,
                             int planeMode, const vTensor<double>& stiffness,
                             const vTensor<double>& compliance, double E, double nu,
                             ElasticBreakdown& out);
void breakDownSpectralStress(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                             int energyMode, bool totalStressWanted, bool useStiffnessTensor,
                             int planeMode, const vTensor<double>& stiffness,
                             const vTensor<double>& compliance, double E, double nu,
                             ElasticBreakdown& out);
void breakDownVolDevStrain(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                           int energyMode, bool totalStressWanted, bool useStiffnessTensor,
                           int planeMode, const vTensor<double>& stiffness,
                           const vTensor<double>& compliance, double E, double nu,
                           ElasticBreakdown& out);
void breakDownVolDevStress(SLSymTensor& strainWork, double sn, bool computeDerivatives,
                           int energyMode, bool totalStressWanted, bool useStiffnessTensor,
                           int planeMode, const vTensor<double>& stiffness,
                           const vTensor<double>& compliance, double E, double nu,
                           ElasticBreakdown& out);

}  // namespace qb
