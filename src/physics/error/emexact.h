// The electromagnetic plane-wave exact solution that a reference-solution record holds: its
// dispersion relation and its settings, at their start values.
#pragma once

#include <array>
#include <complex>
#include <vector>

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

  // The angular frequency and the phase velocity from the wave number.
  void solve();
};

// One plane-wave exact solution.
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
  std::vector<double> kUnit;
  double cs = 0.0;
  // 0 smooth wave, 1 step front.
  int emem = 0;

  // The field directions and the speed scale after a change of the parameters.
  void finishSetup();
  double waveSpeed() const;
  // E and H (and with withFluxes D and B) at (x, t), three components each; returns the
  // amplitude.
  double evaluate(const std::vector<double>& x, double t, bool withFluxes, std::vector<double>& E,
                  std::vector<double>& H, std::vector<double>& D, std::vector<double>& B) const;
  // Their time rates; available tells whether the wave has one.
  void evaluateRate(const std::vector<double>& x, double t, bool withFluxes,
                    std::vector<double>& Et, std::vector<double>& Ht, std::vector<double>& Dt,
                    std::vector<double>& Bt, bool& available) const;
};

}  // namespace qb
