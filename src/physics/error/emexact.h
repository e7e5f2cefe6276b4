// The electromagnetic plane-wave exact solution that a reference-solution record holds: its
// dispersion relation and its settings, the directions of its fields, its time-harmonic form, and
// the holder of E/H values at a point that the time-harmonic form and the elliptic managers fill.
#pragma once

#include <array>
#include <complex>
#include <iosfwd>
#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// The dispersion relation of one wave.
class EMDispersion {
public:
  // 0 no dispersion, 1 conductivity, 2 diffusive limit, 3 Debye, 4 Drude, 5 Lorentz.
  int dispT = 0;
  std::complex<double> kp{1.0, 0.0}; // wave number
  std::complex<double> wp{1.0, 0.0}; // angular frequency in the scaled time w0 t
  double ap = 1.0;
  double dp = 1.0;
  double muSigma = 0.0;
  std::complex<double> cp{1.0, 0.0}; // phase velocity w / k

  // The angular frequency and the phase velocity from the wave number. Among the roots of the
  // relation the first non-growing one is taken, unless a later travelling one decays more slowly;
  // none such, or an unknown case, stops.
  void solve();
};

// One plane-wave exact solution: it travels along kNormal, E along EShape, H along HShape, with
// EShape x HShape = kNormal.
class EMPlaneWaveSln {
public:
  int EHoption = 10;
  int dim = 0;
  EMDispersion disp;
  double w0 = 1.0;
  double epsilons = 1.0;
  double mu = 1.0;
  double sigma = 0.0, sigmaH = 0.0;
  std::array<double, 3> EShape{}, HShape{}, kNormal{};
  // Copies of HShape and EShape as vectors of 3, made by setDirections.
  vTensor<double> HTensor, ETensor;
  std::vector<double> kUnit;
  double cs = 0.0;
  // 0 smooth wave, 1 step front.
  int emem = 0;

  // kNormal, EShape, HShape, dim, kUnit, ETensor and HTensor from EHoption. kIn (when not empty)
  // gives the direction of travel, phiIn (when not empty) the direction of E when giveE, else of
  // H; the other field follows from E x H = k. A direction that needs kIn or phiIn and lacks it,
  // an unknown EHoption, or directions that are not orthonormal stop.
  void setDirections(bool giveE, const std::vector<double>& kIn = {},
                     const std::vector<double>& phiIn = {});
  // The field directions and the speed scale after a change of the parameters: cs is the speed
  // of light of the medium in a hyperbolic run, 1 otherwise (the run is read on each call).
  void finishSetup();
  // cs times the real phase velocity.
  double waveSpeed() const;
  // E and H (and with withFluxes D and B) at (x, t), three components each; returns the
  // amplitude: a damped cosine (minus a sine under the run's smooth-dispersion flag), or for a step
  // front 1 behind it and 0 elsewhere. Outputs already of size 3 are not reallocated.
  double evaluate(const std::vector<double>& x, double t, bool withFluxes, std::vector<double>& E,
                  std::vector<double>& H, std::vector<double>& D, std::vector<double>& B) const;
  // Their rates in the scaled time w0 t; available tells whether the wave has one (a step front
  // has none and gives zeros).
  void evaluateRate(const std::vector<double>& x, double t, bool withFluxes,
                    std::vector<double>& Et, std::vector<double>& Ht, std::vector<double>& Dt,
                    std::vector<double>& Bt, bool& available) const;
};

std::ostream& operator<<(std::ostream& out, const EMDispersion& disp);
std::ostream& operator<<(std::ostream& out, const EMPlaneWaveSln& wave);

// E and H at one point (index 0 E, index 1 H): their values, spatial gradients, curls and the
// residual sources of the two equations. Values are vectors of 3 from the start; the gradients
// are shaped by whoever fills them; curls and sources exist once made.
class EMEHValues {
public:
  std::array<vTensor<double>, 2> values;
  // Order 2, g(i, j) the derivative of component i along coordinate j (one to three columns).
  std::array<vTensor<double>, 2> gradients;
  std::array<vTensor<double>, 2> curls;
  std::array<vTensor<double>, 2> sources;

  // Values as two zero vectors of 3.
  EMEHValues();
  // Curls (sources) as two zero vectors of 3, also when they existed.
  void makeCurls();
  void makeSources();
  bool hasCurls() const { return !curls[0].isEmpty() && !curls[1].isEmpty(); }
  // The curls of E and H from their gradients, unless the curls exist already (an evaluation
  // that gives the curls directly keeps them). A gradient that is not an order-2 tensor stops.
  void curlsFromGradients();
};

// The time-harmonic plane wave of the frequency-domain problems: possibly lossy, or static.
class EMPlaneWaveSlnTH : public EMPlaneWaveSln {
public:
  bool isStatic = false;
  std::complex<double> epsC{1.0, 0.0}, muC{1.0, 0.0};
  // 0 complex (travelling, possibly damped), 1 static, 2 and 3 real standing forms.
  int mode = 3;
  bool sigmaIsZero = true, sigmaHIsZero = true;
  std::complex<double> cC{1.0, 0.0}; // 1 / sqrt(eps mu), Re >= 0
  std::complex<double> kC{1.0, 0.0}; // w0 / cC
  std::complex<double> ZC{1.0, 0.0}; // cC mu
  double kReal = 1.0, ZReal = 1.0;
  std::complex<double> amplitude{1.0, 0.0};

  // The wave of angular frequency w0 in a medium of permittivity eps, permeability mu and electric
  // and magnetic conductivities sigma, sigmaH, amplitude A; modeInOut is the requested form on
  // entry and the form taken on return. Directions as in setDirections.
  void setTimeHarmonic(int& modeInOut, int EHoptionIn, double w0In, double eps, double muIn,
                       double sigmaIn, double sigmaHIn, double A, bool giveE,
                       const std::vector<double>& kIn = {}, const std::vector<double>& phiIn = {});
  // The same from complex permittivity and permeability.
  void setComplex(int& modeInOut, int EHoptionIn, double w0In, std::complex<double> epsCIn,
                  std::complex<double> muCIn, double A, bool giveE,
                  const std::vector<double>& kIn = {}, const std::vector<double>& phiIn = {});
  // Real and imaginary E and H at x (and their curls unless skipCurls) into re and im; only the
  // complex mode 0 writes imaginary parts (the curls of both holders are made, zero when real).
  // The static mode with both conductivities stops.
  void evaluate(const std::vector<double>& x, EMEHValues& re, EMEHValues& im,
                bool skipCurls) const;
};

}  // namespace qb
