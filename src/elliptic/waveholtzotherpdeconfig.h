// How a time-harmonic or steady-state problem is solved through time-domain slab solves: the
// WaveHoltz frequencies, the time filter of the WaveHoltz average, the sampling times and the
// matrices between time samples and frequency components, the steady-state ramp and bump, and the
// weights of field values and rates in the residual of the iteration.
//
// The configuration is read from a "{ key value ... }" block (readWaveHoltzConfig) that derives the
// members without keys at its closing brace (finalize). Operations that use what finalize derives
// stop with a fatal error on a configuration that was never finalised. Copies and assignments own
// everything they hold, the conversion arrays included.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "functions/joinshapes.h"
#include "tensor/phytensor.h"

namespace qb {

// Int-based, so that a value without a name (read from elsewhere) can be held and reported.
enum pdeSlnModeT : int { pdet_WaveHoltz = 0, pdet_SteadyState = 1 };
enum projTypeT : int { proj_NoProjection = 0, proj_Appelo = 1 };

// Value to name ("WaveHoltz", "SteadyState"; "NoProjection", "Appelo"). A value without a name
// writes the value to standard output and stops with "invalid dat".
std::string pdeSlnModeToString(int value);
std::string projTypeToString(int value);
// Write the name (no separator, no line end); return the stream.
std::ostream& printPdeSlnMode(std::ostream& out, pdeSlnModeT value);
std::ostream& printProjType(std::ostream& out, projTypeT value);
// Read one comment-skipping token and store the value of that name. No token stops with
// "invalid file format for reading double", an unknown name with "invalid input parameter".
std::istream& readPdeSlnMode(std::istream& in, pdeSlnModeT& value);
std::istream& readProjType(std::istream& in, projTypeT& value);
std::istream& operator>>(std::istream& in, pdeSlnModeT& value);
std::istream& operator>>(std::istream& in, projTypeT& value);
std::ostream& operator<<(std::ostream& out, pdeSlnModeT value);
std::ostream& operator<<(std::ostream& out, projTypeT value);

// The kernel of the WaveHoltz time average: with θ = ω t,
//   cos θ + a0 + sinFactor sin θ + Σ_{n>=2} coefs[n] sin(n θ).
class WaveHoltzTimeFilter {
public:
  double a0 = -0.25;
  // coefs[0] = a0, coefs[1] = sinFactor, coefs[n] for n >= 2 the weight of sin(n θ).
  std::vector<double> coefs = {-0.25};
  double sinFactor = 0.0;     // (4 a0 + 1) / (2π)
  bool b_sinTerm = false;     // a0 differs from -1/4
  bool b_higherTerms = false; // coefs has more than two entries
  int numCoefs = 1;

  // filterFactor · (a0 + Σ_j [cos θ_j + sinFactor sin θ_j + Σ_n coefs[n] sin(n θ_j)]) with
  // θ_j = ws[j] t: a0 counts once, the other terms once per frequency; the bracketed terms only
  // when their flags hold.
  double evaluateMultiFrequency(double t, const std::vector<double>& ws,
                                double filterFactor) const;
  // The bracket above for one frequency (θ = ω t), without a0.
  double frequencyTerms(double theta) const;
};

// Reads a filter block "{ a0 <double> an2 { <double> ... } }" and derives sinFactor, the flags and
// numCoefs at its closing brace. A lone "}" leaves the filter as it was.
std::istream& readWaveHoltzTimeFilter(std::istream& in, WaveHoltzTimeFilter& filter);

// A two-dimensional array of doubles whose copies own their values. A blitz array's copy shares
// its source's storage, and its assignment keeps the target's shape (reading past a smaller source
// or leaving part of a larger one behind), so a configuration copied or assigned member by member
// would alias its source's conversions or corrupt them. Copies here take the source's shape in
// storage of their own.
class OwnedArray2D : public blitz::Array<double, 2> {
public:
  OwnedArray2D() = default;
  OwnedArray2D(const OwnedArray2D& other) : blitz::Array<double, 2>() { copyFrom(other); }
  OwnedArray2D& operator=(const OwnedArray2D& other) {
    copyFrom(other);
    return *this;
  }
  OwnedArray2D& operator=(const blitz::Array<double, 2>& other) {
    copyFrom(other);
    return *this;
  }

private:
  void copyFrom(const blitz::Array<double, 2>& other) {
    if (this == &other) return;
    // resize always allocates anew, so the copy never shares the source's storage.
    resize(other.shape());
    if (other.numElements() > 0) blitz::Array<double, 2>::operator=(other);
  }
};

class WaveHoltzOtherPDEConfig {
public:
  WaveHoltzOtherPDEConfig() = default;

  pdeSlnModeT pdeSlnMode = pdet_WaveHoltz;
  projTypeT projType = proj_NoProjection;
  double factor4Residual_val = 1.0;
  double factor4Residual_DT = 1.0;
  // The unknowns are the values only (u for solids, E for electromagnetics), not values and rates.
  bool useOnlyU = false;
  bool globalKineticDamping = false;
  // Handed to the pseudo-time settings of a slab run.
  bool orderInTimeZero = false;
  double velReductionFactor = 1.0;
  WaveHoltzTimeFilter filter;
  // Base angular frequency; <= 0 means not given.
  double wbase = -1.0;
  // Length of the filter integral in base periods.
  int TfFactor4Integral = 1;
  // Added frequencies: powers of addwBase up to addwPowerMax, or explicit multiples of wbase.
  int addwBase = 2;
  int addwPowerMax = 0;
  std::vector<int> addwFactors;
  // Last sampling time in base periods when no sampling factors are given.
  double maxRelativeTimeFactor = 0.553;
  // Sampling times in base periods, one per frequency.
  std::vector<double> samplingTimeFactors;
  // Base period; <= 0 means not given.
  double Tbase = -1.0;

  // Derived by finalize.
  bool b_factor4Residual_val = false;
  bool b_factor4Residual_DT = false;
  double Tf = 0.0;           // end of the filter integral
  double filterFactor = 0.0; // 2 / Tf (1 in SteadyState)

  br01Type rampOption4NeumannSteadyState = br01_3rdOrder;
  br01Type bumpOption4DirichletSteadyState = br01_sin;
  // Time scale of the steady-state ramp and bump; < 0 means derive it from Tbase.
  double T4RampBumpFunctionsSteadyState = -1.0;

  std::vector<double> ws; // the frequencies, ws[0] = wbase
  bool b_addws = false;
  std::vector<double> periods;
  std::vector<double> samplingTimes;
  double maxSamplingTime = 0.0;
  // Frequency components (real parts then imaginary parts) to time samples (values then rates),
  // and back; the real and imaginary forms map one kind of component to values or rates alone.
  OwnedArray2D fd_2_td_complex, fd_2_td_real, fd_2_td_imaginary;
  OwnedArray2D td_2_fd_complex, td_2_fd_real, td_2_fd_imaginary;
  int num_ws = 1; // number of frequencies, the number of time instants of the slab solver

  // Derives the members without keys from the others; notices go to the elliptic-solver warnings
  // file. Stops when the mode needs a base frequency or period and has neither, when the sampling
  // factors do not match the frequencies, and when the sampling cannot be inverted.
  void finalize();
  bool isFinalized() const { return m_finalized; }

  // The filter kernel at time t (WaveHoltz only).
  double timeFilter(double t) const;

  // The residual contributions of one field at one point; any input may be empty. An empty output
  // takes the shape of its input filled with zeros.
  void computeResidualValues(const vTensor<double>& val, const vTensor<double>& dt,
                             const vTensor<double>& val0, const vTensor<double>& dt0,
                             vTensor<double>& resVal, vTensor<double>& resDT) const;

  // Samples at the sampling times (values and rates, num_ws each) to the real and imaginary
  // components per frequency, added to re and im.
  void timeToFrequencyComplex(const std::vector<vTensor<double>>& values,
                              const std::vector<vTensor<double>>& rates,
                              std::vector<vTensor<double>>& re,
                              std::vector<vTensor<double>>& im) const;
  // Samples to the components of one kind per frequency, added to out: td_2_fd_real takes the
  // values of a field with real components only (Σ Re_j cos ω_j t) to Re, td_2_fd_imaginary the
  // rates of a field with imaginary components only (-Σ Im_j sin ω_j t) to Im.
  void timeToFrequencyReal(const std::vector<vTensor<double>>& samples,
                           std::vector<vTensor<double>>& out) const;
  void timeToFrequencyImaginary(const std::vector<vTensor<double>>& samples,
                                std::vector<vTensor<double>>& out) const;

  int getNumInstants() const;
  double getFrequency(int i) const;
  bool hasMultipleFrequencies() const;
  bool usesProjection() const;
  bool noProjection() const { return !usesProjection(); }
  bool getGlobalKineticDamping() const { return globalKineticDamping; }

private:
  void requireFinalized(const char* operation) const;
  void finalizeWaveHoltz();
  std::string checkInverse(const blitz::Array<double, 2>& forward,
                           const blitz::Array<double, 2>& inverse, int singular,
                           const char* name) const;
  void requireInverse(int which) const;

  bool m_finalized = false;
  // Why each inverse (complex, real, imaginary) is unusable; empty when it is sound. A sampling
  // can suit the complex form and not the cosine-only ones, so only the conversion that needs a
  // bad inverse stops.
  std::string m_inverseFault[3];
};

// Reads a configuration block "{ key value ... }" and finalises it at its closing brace. A lone "}"
// leaves the configuration as it was, without finalize.
std::istream& readWaveHoltzConfig(std::istream& in, WaveHoltzOtherPDEConfig& config);

}  // namespace qb
