// Closed-form solid reference solutions: the time-harmonic plane wave of the frequency-domain
// solid problems, with its value record, and (declared with its settings) the two-medium bar.
#pragma once

#include <complex>
#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// Exact or computed values of a time-harmonic solid field at a point: one record holds the real
// parts, a second the imaginary parts.
struct SLHarmonicValues {
  vTensor<double> value;
  vTensor<double> rate;
  vTensor<double> acceleration;
  vTensor<double> gradient;
  vTensor<double> strain;
  vTensor<double> stress;
  vTensor<double> traction;
  vTensor<double> laplacian; // of the value
  vTensor<double> gradDiv;   // gradient of the divergence of the value
  vTensor<double> residual;
};

// The damped (or undamped) time-harmonic plane wave U(x) = A e^(-i k d.x) P of an elastic medium,
// with time factor e^(i omega t): rate i omega U, and the equation
//   omega^2 U - i omega (damping / rho) U + cs^2 lap U + (cd^2 - cs^2) grad div U = 0.
class SLTimeHarmonicWave {
public:
  int dim = 0;
  double ampScaled = 1.0;
  double E = 0.0, rho = 0.0, nu = 0.0; // nu < 0: E is the shear modulus
  double damping = 0.0;
  double omega = 0.0;
  int planeMode = 0; // 4: anti-plane (scalar)
  bool isLongitudinal = true;
  bool forceComplex = false;
  int realForm = 0;
  int ampKind = 0; // 1..7, what `amplitude` refers to
  double amplitude = 0.0;
  std::vector<double> direction;
  std::vector<double> polarisation;

  // Derived by computeDerived().
  bool isComplex = false;
  double dampingPerRho = 0.0;
  double cdMinusCs2 = 0.0, cs2 = 0.0, cd2 = 0.0;
  double lambda = 0.0, mu = 0.0;
  double speed = 0.0;
  std::complex<double> kComplex{0.0, 0.0};
  double kRe = 0.0, kIm = 0.0;
  int isVector = 0;
  bool isStatic = false;
  bool isAntiPlane = false;
  bool isScalar = false;
  double omega2 = 0.0;
  double dampingOmega = 0.0;

  SLTimeHarmonicWave() = default;

  // Stores the arguments, then computeDerived(). An empty polarisation lets a three-dimensional
  // shear wave choose its own.
  void set(int dimension, double youngs, double density, double poisson, double dampingIn,
           double omegaIn, int planeModeIn, int realFormIn, bool longitudinal, bool forceComplexIn,
           const std::vector<double>& directionIn, int ampKindIn, double amplitudeIn,
           const std::vector<double>& polarisationIn);
  // Wave speeds, Lame constants, the unit direction and the polarisation, the complex wave number
  // (Re k > 0) and the scaled amplitude. A zero direction, or a three-dimensional shear
  // polarisation along the direction, stops.
  void computeDerived();

  // Traction of the given order (0 scalar, 1 vector), strain and stress of one order more
  // (symmetric for a vector value), in dim dimensions, all zero.
  static void resetValueShapes(SLHarmonicValues& record, int order, int dimension);

  // The displacement at x; mode -1 takes 1 when complex, else 0. Mode 1 fills both outputs, any
  // other mode only the real one, without the decay factor.
  void evaluate(const std::vector<double>& x, vTensor<double>& re, vTensor<double>& im,
                int mode = -1) const;
  // The value at x and, as asked, its rate and acceleration, strain, stress and the traction on
  // the plane of normal n.
  void exactValues(const std::vector<double>& x, SLHarmonicValues& R, SLHarmonicValues& I,
                   const std::vector<double>& n, bool wantRate, bool wantAcceleration,
                   bool wantStrain, bool wantStress, bool wantTraction) const;
  // Strain, stress (and with wantTraction the traction on n) from the gradient slots. A scalar
  // value gets its stress only with wantStress.
  void stressFromGradient(SLHarmonicValues& R, SLHarmonicValues& I, const std::vector<double>& n,
                          bool wantStress, bool wantTraction) const;
  // The residual of the equation above from the value, laplacian and gradDiv slots; mode as in
  // evaluate.
  void residual(SLHarmonicValues& R, SLHarmonicValues& I, int mode = -1) const;
};

}  // namespace qb
