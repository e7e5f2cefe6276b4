/*
 * Evaluates a one-dimensional loading signal over time, with its slope, and its Fourier transform,
 * in closed form or by integrating samples. Reading a block stores the settings and completes the
 * parameters that depend on each other. computeSignals then builds a time grid and values where
 * these are still empty, and computeSpectrum does the same for frequencies and spectrum. Results
 * already present are kept, so after a parameter change the result vectors must be cleared before
 * computing again. exchangeSettings can alter ranges and parameters, so it belongs before the
 * computation.
 */
#include "functions/fouriersimple1d.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/polycoefficients.h"
#include "functions/smoothsteps.h"
#include "tensor/phyextrmm_stat.h"

namespace qb {

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kSqrt2Pi = std::sqrt(2.0 * kPi);

// The position of a name is its signal type value, so the order must match the type constants of
// the class, and kTypeCount must match the length.
const char* const kTypeNames[] = {"gen", "sine_TD_Gaussian", "Friedlander", "UnitSquare"};
constexpr int kTypeCount = 4;

const char* const kDoubleFailure = "invalid file format for reading double\n";
const char* const kBooleanFailure = "invalid file format for reading boolean\n";

// A failure of the signal block, in the signal's own (paused) form.
BlockFailure pausedFailure(const std::string& message, std::string echo = {}) {
  return BlockFailure(message, BlockStop::Paused, std::move(echo));
}

// One double after its key; an unreadable token is echoed after "buf\n".
double readDouble(std::istream& in) {
  const std::string token = readCommentedToken(in);
  double value = 0.0;
  if (token.empty() || !fromString(token, value)) {
    console() << "buf\n" << token << std::endl;
    QB_PAUSED_ERROR(kDoubleFailure);
  }
  return value;
}

// Uses default stream precision, about six significant digits, which suits messages only.
std::string numberText(double x) {
  std::ostringstream ss;
  ss << x;
  return ss.str();
}

// n = floor((hi - lo)/step + 1e-6) samples lo + i step; none when hi < lo.
void buildGrid(std::vector<double>& grid, double lo, double hi, double step, const char* loName,
               const char* hiName, const char* stepName) {
  // Written as a negated comparison so that a NaN step is refused along with zero and negative
  // ones.
  if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step))
    QB_PAUSED_ERROR(std::string("a grid needs finite bounds and a positive step: ") + loName + " " +
                    numberText(lo) + ", " + hiName + " " + numberText(hi) + ", " + stepName + " " +
                    numberText(step) + "\n");
  // The small addition makes up for quotients that round just below an integer: 0.3 / 0.1
  // evaluates to slightly under 3 but still gives 3 samples, 0, 0.1 and 0.2. The upper bound
  // itself is not a sample.
  const double count = std::floor((hi - lo) / step + 1e-6);
  // Above the cap the count is reported as it is, as far as a long long holds it.
  if (count > static_cast<double>(kMaxInputEntries))
    checkInputCount(count < 9e18 ? static_cast<long long>(count) : 9000000000000000000LL,
                    std::string("the grid from ") + loName + " to " + hiName, "samples");
  const int n = count > 0.0 ? static_cast<int>(count) : 0;
  grid.resize(n);
  // Each sample comes from its index, not from a running sum, so rounding errors do not build up
  // along the grid.
  for (int i = 0; i < n; ++i) grid[i] = lo + i * step;
}

// The kind's parameters p0 ... p(count - 1) must be there before any of them is read.
void requireParameters(const Fouriersimple1d& s, std::size_t count) {
  if (s.modelParas.size() < count)
    QB_PAUSED_ERROR(signalTypeName(s.signalType) + " needs " + std::to_string(count) +
                    " model parameters, modelParas has " + std::to_string(s.modelParas.size()) +
                    "\n");
}

int friedlanderVariant(const Fouriersimple1d& s) {
  return s.modelFlags.empty() ? 0 : s.modelFlags[0];
}

// Friedlander rise time p5 and hold time p6, 0 when modelParas stops before them.
double optionalParameter(const Fouriersimple1d& s, std::size_t k) {
  return s.modelParas.size() > k ? s.modelParas[k] : 0.0;
}

// Runs through base level before arrival, linear rise, hold at the peak and decay, in that order.
// The caller must have checked for five parameters. Without wantSlope some branches leave slope
// untouched, so it may be used only when it was asked for.
double friedlanderSignal(const Fouriersimple1d& s, double t, double& slope, bool wantSlope) {
  const std::vector<double>& p = s.modelParas;
  const double P = p[0], D = p[1], B = p[2], C = p[3], ta = p[4];
  const double tr = optionalParameter(s, 5), th = optionalParameter(s, 6);
  const double x = t - ta;
  if (x < 0.0) {
    slope = 0.0;
    return C;
  }
  // x is not negative here, so the branch is entered only for a positive rise time and the
  // division by tr never meets zero.
  if (x < tr) {
    slope = (P - C) / tr;
    return C + slope * x;
  }
  if (x - tr < th) {
    slope = 0.0;
    return P;
  }
  // Decay time is counted from the end of the hold in units of D. With P = 100, D = 2, B = 1, C =
  // 0, arrival at 1 and no rise or hold, t = 2 gives tau = 0.5 and a signal of about 30.3.
  const double tau = (x - tr - th) / D;
  switch (friedlanderVariant(s)) {
  case 0: {
    const double e = std::exp(-B * tau);
    // The product rule on (1 - tau) e^(-B tau), with the factor 1 / D from tau; the numbers above
    // give a slope of about -45.5.
    if (wantSlope) slope = -((1.0 - tau) * B + 1.0) * (P / D) * e;
    return C + P * (1.0 - tau) * e;
  }
  case 1:
    // A straight line that reaches zero at tau = 1 and stays there.
    if (tau < 1.0) {
      if (wantSlope) slope = -P / D;
      return P * (1.0 - tau);
    }
    slope = 0.0;
    return 0.0;
  case 2: {
    const double f = P * std::exp(-tau);
    if (wantSlope) slope = -f / D;
    return f;
  }
  default: QB_PAUSED_ERROR("Invalid option\n");
  }
}

// Completes the parameters at the end of a block.
void completeParameters(Fouriersimple1d& s) {
  std::vector<double>& p = s.modelParas;
  switch (s.signalType) {
  case Fouriersimple1d::sine_TD_Gaussian:
    requireParameters(s, 4);
    // Both band limits must be given to set the centre p2 and the width p3; a single one is
    // overwritten in the other branch. Limits 4 and 6 give p2 = 5 and p3 = 1, and the other branch
    // turns these back into 4 and 6. This has to come before the delay conversion, which uses p3.
    if (s.wminGiven && s.wmaxGiven) {
      p[2] = (s.wmin + s.wmax) / 2.0;
      p[3] = 2.0 / (s.wmax - s.wmin);
    } else {
      s.wmin = p[2] - 1.0 / p[3];
      s.wmax = p[2] + 1.0 / p[3];
    }
    // p0 is the delay p1 in units of 2 p3.
    if (p[0] > 1e-7)
      p[1] = 2.0 * p[0] * p[3];
    else
      p[0] = p[1] * 0.5 / p[3];
    break;
  case Fouriersimple1d::Friedlander:
    // The closed form covers the plain pulse only: no rise, no hold, decay variant 0.
    s.analyticSpectrum = !((p.size() > 5 && p[5] > 1e-12) || (p.size() > 6 && p[6] > 1e-12) ||
                           friedlanderVariant(s) != 0);
    break;
  default: break;
  }
}

} // namespace

// The match is exact, including letter case, and the result doubles as the index into kTypeNames.
int readSignalType(const std::string& name) {
  for (int k = 0; k < kTypeCount; ++k)
    if (name == kTypeNames[k]) return k;
  QB_PAUSED_ERROR("invalid type\n");
}

std::string signalTypeName(int type) {
  if (type < 0 || type >= kTypeCount) {
    console() << "dat\t" << type << std::endl;
    QB_PAUSED_ERROR("invalid type\n");
  }
  return kTypeNames[type];
}

// The given flags recorded here steer completeParameters and exchangeSettings later, so a value
// equal to its default still counts as given.
std::istream& operator>>(std::istream& in, Fouriersimple1d& s) {
  bool typeGiven = false;
  KeywordBlock block("signal block");
  block.opening(BlockOpen::Read, pausedFailure("istream should start with {"))
      .endOfInput(pausedFailure(kDoubleFailure))
      .warnUnknownWords()
      .key("signalType",
           [&](std::istream& is) {
             s.signalType = readSignalType(readCommentedToken(is));
             typeGiven = true;
           })
      .key("modelParas",
           [&](std::istream& is) {
             readVectorDouble(is, s.modelParas);
             s.modelParasGiven = true;
           })
      .key("modelFlags", [&](std::istream& is) { readVectorInt(is, s.modelFlags); })
      .key("relw4Dirac_w", [&](std::istream& is) { s.relw4Dirac_w = readDouble(is); });
  const struct {
    const char* name;
    double* value;
    bool* given;
    bool timeKey;
  } numbers[] = {{"tmin", &s.tmin, &s.tminGiven, true},  {"tmax", &s.tmax, &s.tmaxGiven, true},
                 {"delt", &s.delt, &s.deltGiven, true},  {"wmin", &s.wmin, &s.wminGiven, false},
                 {"wmax", &s.wmax, &s.wmaxGiven, false}, {"delw", &s.delw, &s.delwGiven, false}};
  for (const auto& k : numbers) {
    // k is captured by copy, so each handler keeps its own target pointers after the loop moves
    // on.
    block.key(k.name, [&s, k](std::istream& is) {
      *k.value = readDouble(is);
      *k.given = true;
      // exchangeSettings builds a time grid from the block once this count is 3.
      if (k.timeKey) ++s.numTimeKeysGiven;
    });
  }
  block.key("uniform_ts", [&](std::istream& is) {
    const std::string token = readCommentedToken(is);
    if (token.empty()) {
      console() << "buf\n" << token << std::endl;
      QB_PAUSED_ERROR(kBooleanFailure);
    }
    // Only the first character counts; any other leaves the flag as it was.
    if (token[0] == 'y' || token[0] == '1') s.uniform_ts = true;
    if (token[0] == 'n' || token[0] == '0') s.uniform_ts = false;
  });
  block.read(in);
  // The keys may come in any order, so the type check and the completion must wait until the whole
  // block has been read.
  if (!typeGiven) QB_PAUSED_ERROR("invalid type\n");
  completeParameters(s);
  return in;
}

double Fouriersimple1d::timeSignal(double t, double& slope, bool wantSlope) const {
  switch (signalType) {
  case sine_TD_Gaussian: {
    requireParameters(*this, 4);
    const double p2 = modelParas[2], p3 = modelParas[3];
    // A sine of angular frequency p2 under a Gaussian of width p3, both centred on the delay p1;
    // at t = p1 the signal is 0 and its slope p2.
    const double tau = t - modelParas[1];
    const double g = std::exp(-0.5 * (tau / p3) * (tau / p3));
    const double s = std::sin(p2 * tau);
    if (wantSlope) slope = (p2 * std::cos(p2 * tau) - (tau / (p3 * p3)) * s) * g;
    return s * g;
  }
  case Friedlander:
    requireParameters(*this, 5);
    return friedlanderSignal(*this, t, slope, wantSlope);
  case UnitSquare:
    requireParameters(*this, 2);
    // The slope is reported as zero throughout, the jump at the end of the pulse included.
    slope = 0.0;
    return t < modelParas[1] ? modelParas[0] : 0.0;
  // The general kind has no formula and stops here; its values must be supplied as samples.
  default: QB_PAUSED_ERROR("Invalid option\n");
  }
}

// Closed forms with the kernel e^(-iwt) and the factor 1 / sqrt(2 pi), the same convention as
// fourierTransformAt.
std::complex<double> Fouriersimple1d::spectrumAt(double w) const {
  const std::vector<double>& p = modelParas;
  switch (signalType) {
  case sine_TD_Gaussian: {
    requireParameters(*this, 4);
    // The transform of the windowed sine is a difference of two Gaussians centred at -p2 and +p2.
    // They cancel at w = 0, as the signal is odd about its delay. The delay p1 only turns the
    // phase, which gives the sine and cosine factors below.
    const double a = std::exp(-0.5 * std::pow((w + p[2]) * p[3], 2));
    const double b = std::exp(-0.5 * std::pow((w - p[2]) * p[3], 2));
    const double dg = (a - b) * p[3] / 2.0;
    return {dg * std::sin(w * p[1]), dg * std::cos(w * p[1])};
  }
  case Friedlander: {
    requireParameters(*this, 5);
    // The base level C is a constant over all times: its transform is a delta at w = 0, which
    // the grid sees as a unit-area bump a few frequency steps wide.
    double delta = 0.0;
    // Without a base level no bump width is needed, so delw and relw4Dirac_w may stay unset.
    if (p[3] != 0.0) {
      const double halfWidth = delw * relw4Dirac_w;
      if (!(halfWidth > 0.0))
        QB_PAUSED_ERROR("the base level of a Friedlander spectrum needs a positive width "
                        "delw * relw4Dirac_w, not " + numberText(halfWidth) + "\n");
      delta = unitIntegralBump(w, nullptr, halfWidth, false);
    }
    // The integral of (1 - tau) e^(-z tau) over tau from 0 to infinity is 1/z - 1/z^2, with z = B
    // + i D w. It converges only for a positive decay B. At w = 0 and B = 2 the factor is 0.5 *
    // 0.5 = 0.25.
    const std::complex<double> z(p[2], p[1] * w);
    const std::complex<double> inverse = 1.0 / z;
    // The arrival time shifts the pulse, which only multiplies its transform by a phase.
    const std::complex<double> arrival = std::exp(std::complex<double>(0.0, -w * p[4]));
    return p[3] * delta + (p[0] * p[1] / kSqrt2Pi) * arrival * inverse * (1.0 - inverse);
  }
  case UnitSquare: {
    requireParameters(*this, 2);
    // The phase reached at the end of the pulse; the integral of e^(-iwt) from 0 to p1 gives
    // sin(q) / w and -(1 - cos(q)) / w.
    const double q = p[1] * w;
    // The 1/w factor is capped, so that w = 0 gives 0 times a capped finite number.
    const double r = safeDivide(p[0] / kSqrt2Pi, w);
    return {r * std::sin(q), -r * (1.0 - std::cos(q))};
  }
  default: QB_PAUSED_ERROR("Invalid option\n");
  }
}

// Replaces any earlier samples. The spacing is equal by construction, so the flag passed on to the
// time integration is set as well.
void Fouriersimple1d::buildTimeGrid() {
  buildGrid(timeSamples, tmin, tmax, delt, "tmin", "tmax", "delt");
  numTimeSamples = static_cast<int>(timeSamples.size());
  uniform_ts = true;
}

void Fouriersimple1d::buildFrequencyGrid() {
  buildGrid(frequencies, wmin, wmax, delw, "wmin", "wmax", "delw");
  numFrequencies = static_cast<int>(frequencies.size());
}

void Fouriersimple1d::computeSignals(bool withSpectrum) {
  numTimeSamples = static_cast<int>(timeSamples.size());
  if (numTimeSamples == 0) buildTimeGrid();
  // Supplied values are never overwritten, and their slopes are not computed; they must match the
  // times one for one for a sampled transform.
  if (signalValues.empty()) {
    if (signalType == gen)
      QB_PAUSED_ERROR("TD vlaues must have been specified beforehand for general loading case\n");
    signalValues.assign(timeSamples.size(), 0.0);
    signalDerivatives.assign(timeSamples.size(), 0.0);
    for (std::size_t i = 0; i < timeSamples.size(); ++i)
      signalValues[i] = timeSignal(timeSamples[i], signalDerivatives[i], true);
  }
  if (withSpectrum) computeSpectrum();
}

void Fouriersimple1d::computeSpectrum() {
  numFrequencies = static_cast<int>(frequencies.size());
  if (numFrequencies == 0) buildFrequencyGrid();
  // Only the length is compared: after a change of frequencies that keeps their number, the
  // spectrum must be cleared to be computed again.
  if (spectrum.size() == static_cast<std::size_t>(numFrequencies)) return;
  // The closed form needs no samples, while the other branch needs signalValues to be filled
  // already, which computeSignals does before it calls this. A general signal has no closed form,
  // so it needs the flag off.
  if (analyticSpectrum) {
    spectrum.resize(numFrequencies);
    for (int j = 0; j < numFrequencies; ++j) spectrum[j] = spectrumAt(frequencies[j]);
  } else {
    fourierTransform(frequencies, timeSamples, signalValues, spectrum, uniform_ts);
  }
}

// Settles values between a caller and the signal in both directions: the arguments are overwritten
// wherever the signal's own settings win.
void Fouriersimple1d::exchangeSettings(std::vector<double>& callerParas,
                                       std::vector<double>& callerTimes, int& callerUniform,
                                       double& callerWmin, double& callerWmax, double& callerDelw,
                                       bool withFrequencies) {
  if (!callerTimes.empty()) {
    // The caller's times set the range; the signal's own samples stay as they are.
    numTimeSamples = static_cast<int>(callerTimes.size());
    tmin = callerTimes.front();
    tmax = callerTimes.back();
    // A negative caller flag means no statement about the spacing and leaves the signal's own flag
    // alone.
    if (callerUniform >= 0) uniform_ts = callerUniform != 0;
  } else if (numTimeKeysGiven == 3) {
    buildTimeGrid();
    callerTimes = timeSamples;
    callerUniform = 1;
  }
  if (withFrequencies) {
    if (callerWmin > callerWmax) {
      wmin = callerWmin;
      wmax = callerWmax;
      delw = callerDelw;
    } else {
      if (wminGiven) callerWmin = wmin;
      if (wmaxGiven) callerWmax = wmax;
      if (delwGiven) callerDelw = delw;
    }
  }
  // Parameters from the block win. Those taken from the caller do not pass through
  // completeParameters, so they must already be complete.
  if (modelParasGiven)
    callerParas = modelParas;
  else
    modelParas = callerParas;
}

namespace {

void checkSamples(const std::vector<double>& times, const std::vector<double>& values) {
  if (times.size() != values.size())
    QB_PAUSED_ERROR("a Fourier transform of samples needs one value per time: " +
                    std::to_string(times.size()) + " times, " + std::to_string(values.size()) +
                    " values\n");
  // An empty sample set would leave no last entry for fourierTransformAt to take as its result.
  if (times.empty()) QB_PAUSED_ERROR("a Fourier transform of samples needs at least one sample\n");
}

} // namespace

std::complex<double> fourierTransformAt(double w, const std::vector<double>& times,
                                        const std::vector<double>& values, bool uniform) {
  checkSamples(times, values);
  const std::size_t n = times.size();
  std::vector<double> c(n), s(n), cumulative;
  for (std::size_t i = 0; i < n; ++i) {
    // The real and imaginary parts of f(t) e^(-iwt) are integrated separately, as f cos(wt) and -f
    // sin(wt).
    c[i] = values[i] * std::cos(w * times[i]);
    s[i] = -values[i] * std::sin(w * times[i]);
  }
  cumulativeTimeIntegral(times, c, cumulative, -1, uniform);
  // The last entry of the running integral is the integral over the whole sampled range; it is
  // saved before the buffer is used again for the imaginary part.
  const double re = cumulative.back();
  cumulativeTimeIntegral(times, s, cumulative, -1, uniform);
  const double im = cumulative.back();
  return std::complex<double>(re, im) / kSqrt2Pi;
}

void fourierTransform(const std::vector<double>& frequencies, const std::vector<double>& times,
                      const std::vector<double>& values, std::vector<std::complex<double>>& out,
                      bool uniform) {
  checkSamples(times, values);
  out.resize(frequencies.size());
  // Each frequency is a full integration over the samples, so the work grows with the product of
  // both counts, but neither grid has to be evenly spaced.
  for (std::size_t j = 0; j < frequencies.size(); ++j)
    out[j] = fourierTransformAt(frequencies[j], times, values, uniform);
}

}  // namespace qb
