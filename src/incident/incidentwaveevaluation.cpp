// The incident wave at a point: spatial profile, time factor, normalisation of the profiles, the
// split into the two field quantities, and the fracture-interface lookup. Runs per boundary
// quadrature point, so nothing here allocates.
#include <cmath>

#include "common/console.h"
#include "common/fatalerror.h"
#include "incident/physcatteringincident.h"

namespace qb {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// Integral of the unscaled shape in a coordinate relative to the width. For the Gaussian it is the
// closed form of exp(-(u / p0)^2) for u from -1 to 1; p0 = 1 gives 1.7725 * 0.8427, about 1.494.
double Spatial1DirVariationFunction::shapeIntegral() const {
  switch (funType) {
    case fun_const: return 1.0;
    case fun_gauss: {
      const double p0 = paras.empty() ? 0.0 : paras[0];
      return std::sqrt(kPi) * p0 * std::erf(1.0 / p0);
    }
    case fun_cos:
    case fun_sin: return 1.0;
    default: QB_FATAL("funType not implemented");
  }
}

// Fixes the width and rescales spatialFunctionFactor in place. The factor is multiplied, not
// recomputed, so a second call scales it again; returns the width in use.
double Spatial1DirVariationFunction::setWidthAndNormalize(double width) {
  // A width of zero or less keeps the B already stored, for instance the one from the block.
  if (width > 0.0) B = width;
  // A specified factor is taken as given, so the shape integral is not needed and is not
  // evaluated.
  if (normalizationType == nrm_specified) return B;
  const double I = shapeIntegral();
  switch (normalizationType) {
    case nrm_make_ave1: spatialFunctionFactor /= I; break;
    case nrm_make_int1: spatialFunctionFactor /= B * I; break;
    case nrm_make_L2norm1:
      // Makes the square integrate to 1 over the width. With B = 4 a constant becomes 0.5, and
      // 0.25 * 4 = 1; a sine or cosine needs sqrt(2 / 4) because its square averages one half.
      if (funType == fun_const) spatialFunctionFactor *= std::sqrt(1.0 / B);
      else if (funType == fun_cos || funType == fun_sin) spatialFunctionFactor *= std::sqrt(2.0 / B);
      break;
    default:
      console() << "normalizationType\t" << static_cast<int>(normalizationType) << "\n";
      QB_FATAL("Invalid normalization type");
  }
  return B;
}

double Spatial1DirVariationFunction::value(double s) const {
  const double a = spatialFunctionFactor;
  switch (funType) {
    case fun_const: return a;
    case fun_gauss: {
      // paras[0] is the Gaussian's spread as a fraction of B and must be present. At a distance of
      // paras[0] * B from x0 the value has dropped to a / e.
      const double r = (s - x0) / (paras[0] * B);
      return a * std::exp(-r * r);
    }
    // flags[0] is the number of cycles across B and must be present. With flags[0] = 1 and B = 4,
    // a point 2 away from x0 gives cos(pi) = -1.
    case fun_cos: return a * std::cos(2.0 * kPi * flags[0] * (s - x0) / B);
    case fun_sin: return a * std::sin(2.0 * kPi * flags[0] * (s - x0) / B);
    default: QB_FATAL("Invalid type");
  }
}

double SpatialAllDirsVariationFunction::value(const std::vector<double>& y) const {
  QB_DEBUG_CHECK(hasFunctionsForAllDirections() && static_cast<int>(y.size()) >= inPlaneDimension,
                 "the spatial profile has more directions than functions or coordinates\n");
  // The profile is a product of one-dimensional functions, so with no in-plane direction it stays
  // 1 and the wave is uniform.
  double S = 1.0;
  for (int m = 0; m < inPlaneDimension; ++m) {
    const Spatial1DirVariationFunction& f =
        directionalFunctions[allDimensionsTheSame ? 0 : static_cast<std::size_t>(m)];
    S *= f.value(y[static_cast<std::size_t>(m)]);
  }
  return S;
}

double SpatialAllDirsVariationFunction::valueAtPoint(const VECTOR& space) const {
  QB_DEBUG_CHECK(hasFunctionsForAllDirections() && space.extent(0) > inPlaneDimension,
                 "the spatial profile has more directions than functions or coordinates\n");
  double S = 1.0;
  for (int m = 0; m < inPlaneDimension; ++m) {
    const Spatial1DirVariationFunction& f =
        directionalFunctions[allDimensionsTheSame ? 0 : static_cast<std::size_t>(m)];
    // The first coordinate of the point is skipped: the profile varies in the in-plane directions
    // only, so direction m reads coordinate m + 1, counted from the array's own lower bound.
    S *= f.value(space(space.lbound(0) + m + 1));
  }
  return S;
}

double SpaceTimeIndicentFunction::value(const VECTOR& space, double t) const {
  double T = 0.0;
  if (timeVariation.signalType != Fouriersimple1d::gen) {
    double slope = 0.0;
    T = timeVariation.timeSignal(t, slope, false);
  } else {
    if (general_time_load_number != 1) QB_FATAL("Load number is not implemented");
    // For a general signal the caller passes the load value itself in place of the time, and it
    // goes through unchanged. Only load number 1 is supported.
    T = t;
  }
  // A negative load number selects the built-in profile; otherwise the space factor is 1 and the
  // profile is not consulted.
  const double S = general_space_load_number < 0 ? spatialFunction.valueAtPoint(space) : 1.0;
  return S * T;
}

double IncidentWaveC::getIncidentValue(const VECTOR& space, double t, double& first,
                                       double& second, int& firstComponent,
                                       int& secondComponent) const {
  const double f = spacetime_incidentFunction.value(space, t);
  // The signed impedance links the two quantities by second = z * first in both branches below.
  // With Z = 2, sign -1 and f = 3, a sigmaLoad wave has first = -1.5 and second = 3.
  const double z = impedanceSign * Z[static_cast<std::size_t>(incidentSide)][static_cast<std::size_t>(wmode)];
  if (sigmaLoad) {
    first = f / z;
    second = f;
  } else {
    first = f;
    second = z * f;
  }
  if (ft == pt_SL || ft == pt_ACOUSTIC) {
    firstComponent = secondComponent = wmode;
  } else if (ft == pt_EM) {
    // The first quantity lies along the other tangent, 3 - wmode: wmode 1 gives components 2 and
    // 1, wmode 2 gives 1 and 2. Mode 0 has no such partner and stops the run.
    if (wmode == 0)
      QB_FATAL("in EM problem wmode correspond to the direction of E. Cannot have E in 0 direction "
               "of E(x, t). Use 1 or 2 for nonzero tangent component of E through wmode in config "
               "file for incident wave");
    secondComponent = wmode;
    firstComponent = 3 - wmode;
  }
  return f;
}

// Returns -1 when no fracture applies, otherwise the index of the entry to use. If several
// descriptor sets contain d, the first one wins, so the input order matters.
int IncidentWaveC::fractureInterfaceIndex(const GPDescriptor& d) const {
  if (!hasInterfaceFracture) return -1;
  if (fractureAllInterfaces) return 0;
  // The stated count is bounded by the stored sets, so the loop cannot run past the list.
  const int count = std::min(numFractureInterfaces, static_cast<int>(fractureDescriptorSets.size()));
  for (int i = 0; i < count; ++i)
    if (fractureDescriptorSets[static_cast<std::size_t>(i)].contains(d)) return i;
  return -1;
}

}  // namespace qb
