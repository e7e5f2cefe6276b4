// Region materials at an angular frequency, retrieval outputs, the incident wave's reference
// amplitudes and the lengths and wave speeds of the set-up that the frequency-domain analyses use.
#include <algorithm>
#include <cmath>

#include "common/fatalerror.h"
#include "incident/physcatteringincident.h"

namespace qb {

using cplx = std::complex<double>;

// Rebuilds the two material constants from impedance and wave speed. Z0 = 2 and c0 = 4 give eps =
// 0.125 and mu = 0.5, and back again 1 / sqrt(eps * mu) = 4 and mu * 4 = 2.
void IncidentWaveC::regionFrequencyMaterial(cplx& eps, cplx& mu, cplx& z, cplx& cOut, double omega,
                                            int region, int component) const {
  QB_CHECK(region >= 0 && region < 3 && component >= 0 && component < 3,
           "region " + std::to_string(region) + " or component " + std::to_string(component) +
               " of the incident wave is not 0, 1 or 2\n");
  const std::size_t r = static_cast<std::size_t>(region);
  const double Z0 = Z[r][static_cast<std::size_t>(component)];
  const double c0 = c[r][static_cast<std::size_t>(component)];
  eps = cplx(1.0 / (Z0 * c0), 0.0);
  mu = cplx(Z0 / c0, 0.0);
  // Region 1, the centre, takes no loss here. For the others the loss adds a negative imaginary
  // part to eps (pt_EM) or mu (pt_SL), divided by omega, which must therefore not be zero.
  if (region != 1 && lossActive[r]) {
    const double s = lossPara[r];
    if (ft == pt_EM) eps -= cplx(0.0, s / omega);
    else if (ft == pt_SL) mu -= cplx(0.0, s / omega);
    // Speed and impedance are recomputed from the changed constants so that all four outputs stay
    // consistent and complex.
    cOut = 1.0 / std::sqrt(eps * mu);
    z = mu * cOut;
    return;
  }
  // Without a loss the stored values are returned directly, which avoids rounding through the
  // square root.
  z = Z0;
  cOut = c0;
}

// Mechanical fields report the inverse of eps and mu, electromagnetic ones eps and mu as they are.
void IncidentWaveC::setRetrievalOutputs(cplx eps, cplx mu, cplx& paraA, cplx& paraB) const {
  if (ft == pt_SL || ft == pt_ACOUSTIC) {
    paraA = 1.0 / eps;
    paraB = mu;
  } else if (ft == pt_EM) {
    paraA = eps;
    paraB = mu;
  } else {
    QB_FATAL("Invalid ft\n");
  }
}

// Gives the reference amplitudes at one frequency, the counterpart of getIncidentValue in time. An
// analytic signal is evaluated at omega, while a general one is looked up by frequencyIndex, so
// the index must refer to the same frequency list as the table.
void IncidentWaveC::incidentAmplitudes(int frequencyIndex, double omega, cplx& kinematic,
                                       cplx& load) const {
  const Fouriersimple1d& signal = spacetime_incidentFunction.timeVariation;
  cplx s;
  if (signal.signalType != Fouriersimple1d::gen) {
    s = signal.spectrumAt(omega);
  } else {
    QB_CHECK(frequencyIndex >= 0 && frequencyIndex < static_cast<int>(signal.spectrum.size()),
             "frequency index " + std::to_string(frequencyIndex) +
                 " is outside the tabulated spectrum of " + std::to_string(signal.spectrum.size()) +
                 " values\n");
    s = signal.spectrum[static_cast<std::size_t>(frequencyIndex)];
  }
  // The profile enters through the mean of each directional function. A constant function
  // normalised to average 1 contributes 1 and leaves the spectrum unchanged; a general space load
  // skips this step.
  double f = 1.0;
  const SpatialAllDirsVariationFunction& profile = spacetime_incidentFunction.spatialFunction;
  if (spacetime_incidentFunction.general_space_load_number < 0) {
    for (int b = 0; b < profile.inPlaneDimension; ++b) {
      const Spatial1DirVariationFunction& g =
          profile.directionalFunctions[profile.allDimensionsTheSame ? 0 : static_cast<std::size_t>(b)];
      f *= g.shapeIntegral() * g.spatialFunctionFactor;
    }
  }
  // Same signed impedance and same sigmaLoad choice as getIncidentValue, so load = e * kinematic
  // holds in both branches.
  const double e = impedanceSign * Z[static_cast<std::size_t>(incidentSide)][static_cast<std::size_t>(wmode)];
  if (sigmaLoad) {
    load = s * f;
    kinematic = load / e;
  } else {
    load = s * f * e;
    kinematic = s * f;
  }
}

// With intfBulkPP 0 index 0 and 1 are the in-plane widths; with 1 the length W comes first and the
// widths move up by one. Any other combination stops the run.
double IncidentWaveC::projectionLength(int intfBulkPP, int index) const {
  if (intfBulkPP == 0) {
    if (index == 0) return B0;
    if (index == 1) return B1;
  } else if (intfBulkPP == 1) {
    if (index == 0) return W;
    if (index == 1) return B0;
    if (index == 2) return B1;
  }
  QB_FATAL("Function should not get to this point\n");
}

// An interface analysis looks at the incident side only, a bulk analysis at all three regions.
// Starting from -1 lets unset speeds of -1 lose against any real one.
double IncidentWaveC::maxRegionWaveSpeed(int intfBulkPP) const {
  double m = -1.0;
  if (intfBulkPP == 0) {
    for (double v : c[static_cast<std::size_t>(incidentSide)]) m = std::max(m, v);
  } else if (intfBulkPP == 1) {
    for (const auto& row : c)
      for (double v : row) m = std::max(m, v);
  } else {
    QB_FATAL("Invalid intfBulkPP\n");
  }
  return m;
}

}  // namespace qb
