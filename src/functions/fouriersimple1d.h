// A time signal f(t) of one of a few kinds, with its time samples and its spectrum
// F(w) = (1/sqrt(2 pi)) * integral f(t) exp(-i w t) dt on a grid of angular frequencies. The
// spectrum comes from a closed form where the kind has one, otherwise from the time samples.
//
// Failures stop in the second form with a pause (pausedError).
#pragma once

#include <complex>
#include <iosfwd>
#include <string>
#include <vector>

namespace qb {

class Fouriersimple1d {
public:
  // Signal kinds (values of signalType).
  static constexpr int gen = 0;              // sampled values supplied by the caller
  static constexpr int sine_TD_Gaussian = 1; // Gaussian-modulated sine
  static constexpr int Friedlander = 2;      // blast pulse with optional rise and hold
  static constexpr int UnitSquare = 3;       // constant on [0, p1)

  // The spectrum grid is filled from the closed form instead of numerical integration.
  bool analyticSpectrum = false;
  // A block must name its kind; gen until then, so that a signal nobody read has a defined kind.
  int signalType = gen;
  // p0, p1, ... of the kind.
  std::vector<double> modelParas = std::vector<double>(10, 0.0);
  // modelFlags[0]: the Friedlander decay variant.
  std::vector<int> modelFlags = std::vector<int>(3, 0);
  // Half width of the smoothed delta of the Friedlander base level, relative to delw.
  double relw4Dirac_w = 0.5;
  double tmin = 0.0, tmax = 1.0, delt = 0.01;
  double wmin = 0.0, wmax = 1.0, delw = 0.01;
  bool uniform_ts = false;
  int numTimeSamples = 0, numFrequencies = 0;
  std::vector<double> timeSamples;
  std::vector<double> frequencies;
  std::vector<double> signalValues;
  std::vector<double> signalDerivatives;
  std::vector<std::complex<double>> spectrum;
  bool modelParasGiven = false, tminGiven = false, tmaxGiven = false, deltGiven = false;
  // Every tmin, tmax and delt entry of the block counts, repeated ones too.
  int numTimeKeysGiven = 0;
  bool wminGiven = false, wmaxGiven = false, delwGiven = false;

  // f(t); f'(t) goes to slope when wantSlope is set (the constant and linear phases of the
  // Friedlander pulse and the unit square write it in any case).
  double timeSignal(double t, double& slope, bool wantSlope) const;
  // Closed-form F(w); the gen kind has none.
  std::complex<double> spectrumAt(double w) const;

  // Builds the time grid when there are no samples and the samples when there are no values;
  // then, with withSpectrum, computeSpectrum.
  void computeSignals(bool withSpectrum);
  // Builds the frequency grid when there are no frequencies and fills the spectrum unless it
  // already has one entry per frequency.
  void computeSpectrum();

  // Settles with the owner whose time samples, frequency range and model parameters are used.
  // callerUniform < 0 leaves uniform_ts as it is.
  void exchangeSettings(std::vector<double>& callerParas, std::vector<double>& callerTimes,
                        int& callerUniform, double& callerWmin, double& callerWmax,
                        double& callerDelw, bool withFrequencies);

  // t_i = tmin + i delt for i < floor((tmax - tmin)/delt + 1e-6); tmax itself is never a sample.
  // Sets uniform_ts. A step that is not positive stops.
  void buildTimeGrid();
  // The same from wmin, wmax and delw.
  void buildFrequencyGrid();
};

// "{ key value ... }": signalType, modelParas, modelFlags, relw4Dirac_w, tmin, tmax, delt, wmin,
// wmax, delw, uniform_ts; other words are skipped. At "}" the parameters are completed by kind.
std::istream& operator>>(std::istream& in, Fouriersimple1d& signal);

// "gen", "sine_TD_Gaussian", "Friedlander", "UnitSquare" and back; other names and values stop
// with "invalid type\n".
int readSignalType(const std::string& name);
std::string signalTypeName(int type);

// Numerical transform of the samples (values at times), integrated with the cumulative time
// integral (Simpson-type steps when uniform and more than two samples, trapezoids otherwise).
std::complex<double> fourierTransformAt(double w, const std::vector<double>& times,
                                        const std::vector<double>& values, bool uniform);
// The same at every frequency; out gets one entry per frequency.
void fourierTransform(const std::vector<double>& frequencies, const std::vector<double>& times,
                      const std::vector<double>& values, std::vector<std::complex<double>>& out,
                      bool uniform);

}  // namespace qb
