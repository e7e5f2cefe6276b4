/*
 * Turns the settings of a WaveHoltz or steady-state solve into frequencies, sampling times and
 * conversion arrays, and uses them for the time filter, the residual and the time-to-frequency
 * conversions. Settings enter through readWaveHoltzConfig, which calls finalize once its block has
 * been read; finalize settles base frequency and period first, because everything after them is
 * derived from these two. The filter, the residual and the conversions stop on an object that was
 * never finalized. A conversion array without a usable inverse does not stop finalize: its message
 * is kept in m_inverseFault and raised by the conversion that needs that array.
 */
#include "elliptic/waveholtzotherpdeconfig.h"

#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

#include "common/blitzarrayio.h"
#include "common/commonfunctions.h"
#include "common/configmaker.h"
#include "common/console.h"
#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/startupfiles.h"
#include "linalg/lafuncs.h"
#include "physics/core/phytensorfield.h"

namespace qb {

namespace {

// The double values of 2π and 1/(2π) that every derived period and factor uses.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kOneOverTwoPi = 0.15915494309189535;

// The same table serves reading and writing, so changing a name here changes both the words
// accepted in a configuration and the text printed for the mode.
const EnumNameEntry kPdeSlnModeNames[] = {{pdet_WaveHoltz, "WaveHoltz"},
                                          {pdet_SteadyState, "SteadyState"}};
const EnumNameEntry kProjTypeNames[] = {{proj_NoProjection, "NoProjection"},
                                        {proj_Appelo, "Appelo"}};

// Reads one token and looks it up in the table. The end of the input and an unknown name both
// stop, so value is assigned only from a table entry and the cast cannot produce an enumerator the
// table lacks.
template <typename E, std::size_t N>
void readEnumName(std::istream& in, const EnumNameEntry (&table)[N], E& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) QB_FATAL("invalid file format for reading double\n");
  int v = 0;
  if (!enumValueOf(table, word, v)) QB_FATAL("invalid input parameter\n");
  value = static_cast<E>(v);
}

// Meant for values that have a name. Messages about an unexpected mode use modeNameForMessage
// instead, which falls back to the number.
template <std::size_t N>
std::string enumName(const EnumNameEntry (&table)[N], int value) {
  std::string text;
  QB_ENUM_NAME_OR_INVALID_DAT(table, value, text);
  return text;
}

// The mode's name for the messages of operations that the mode does not have; a value without a
// name is written as its number rather than stopping before the message.
std::string modeNameForMessage(pdeSlnModeT mode) {
  const char* name = enumNameOf(kPdeSlnModeNames, static_cast<int>(mode));
  return name ? std::string(name) : std::to_string(static_cast<int>(mode));
}

std::string listText(const std::vector<double>& values) {
  std::ostringstream text;
  // 17 significant digits tell any two different doubles apart, so sampling times that differ only
  // in their last bits do not look equal in the message about a singular array.
  text.precision(17);
  text << "(";
  for (std::size_t k = 0; k < values.size(); ++k) text << (k ? ", " : "") << values[k];
  text << ")";
  return text.str();
}

// num_ws entries; every entry that is empty takes the shape of model, filled with zeros.
void prepareOutputs(std::vector<vTensor<double>>& out, int n, const vTensor<double>& model) {
  out.resize(static_cast<std::size_t>(n));
  for (vTensor<double>& entry : out) vTensorInitShapeFilled(entry, model, 0.0);
}

// Has to pass before the product loops run, since those index the samples by the number of outputs
// and do not look at the size of the sample list.
void checkSampleCount(std::size_t count, int numWs) {
  if (static_cast<long long>(count) != numWs)
    QB_FATAL("(numTimes != num_ws), should have the same number of time sampling and target "
             "frequencies\n");
}

// n is the size the caller is about to index: num_ws for the real and imaginary arrays, 2 num_ws
// for the complex one. The check matters because addProducts takes its loop bounds from the
// outputs, not from the array.
void checkConversionShape(const blitz::Array<double, 2>& M, int n, const char* name) {
  if (M.extent(0) != n || M.extent(1) != n) {
    std::ostringstream text;
    text << "the conversion array " << name << " is " << M.extent(0) << " x " << M.extent(1)
         << ", not " << n << " x " << n << "\n";
    QB_FATAL(text.str());
  }
}

// Every sample and output has the components of the first sample, so that the flat loops stay
// inside each tensor.
void checkComponents(const vTensor<double>& t, int n, const char* what) {
  // A caller passes n = -1 when its first sample is empty; the isEmpty test then stops at that
  // first sample, before the count is compared.
  if (t.isEmpty() || t.numComponents() != n)
    QB_FATAL(std::string("the ") + what +
             " of a time-to-frequency conversion are empty or differ in their number of "
             "components\n");
}

// out[i] += Σ_j M(i + rowOffset, j + colOffset) · samples[j].
void addProducts(const blitz::Array<double, 2>& M, int rowOffset, int colOffset,
                 const std::vector<vTensor<double>>& samples, std::vector<vTensor<double>>& out) {
  // The offsets select one N x N block of M, where N is the number of outputs. Products are added
  // to what out already holds, which lets the complex conversion build each output from two calls.
  // out must not be the same list as samples, because targets are written while the samples are
  // still being read for later rows.
  const int N = static_cast<int>(out.size());
  for (int i = 0; i < N; ++i) {
    vTensor<double>& target = out[static_cast<std::size_t>(i)];
    const int n = target.numComponents();
    for (int j = 0; j < N; ++j) {
      const double m = M(i + rowOffset, j + colOffset);
      const vTensor<double>& sample = samples[static_cast<std::size_t>(j)];
      for (int k = 0; k < n; ++k) target[k] += m * sample[k];
    }
  }
}

// Shared path of the real and imaginary conversions: out[i] = Σ_j M(i, j) samples[j], component by
// component. Count and shape are checked before the early return, so with num_ws = 0 the sample
// list and the array must both be empty, and out is then cleared.
void convertReal(const blitz::Array<double, 2>& M, const char* name, int numWs,
                 const std::vector<vTensor<double>>& samples, std::vector<vTensor<double>>& out) {
  checkSampleCount(samples.size(), numWs);
  checkConversionShape(M, numWs, name);
  if (numWs == 0) {
    out.clear();
    return;
  }
  const int n = samples[0].isEmpty() ? -1 : samples[0].numComponents();
  for (const vTensor<double>& s : samples) checkComponents(s, n, "samples");
  prepareOutputs(out, numWs, samples[0]);
  // Entries of out that were already filled by the caller may have another size than the samples,
  // so the outputs are checked as well before the flat loops write into them.
  for (const vTensor<double>& o : out) checkComponents(o, n, "samples and outputs");
  addProducts(M, 0, 0, samples, out);
}

}  // namespace

std::string pdeSlnModeToString(int value) { return enumName(kPdeSlnModeNames, value); }
std::string projTypeToString(int value) { return enumName(kProjTypeNames, value); }

std::ostream& printPdeSlnMode(std::ostream& out, pdeSlnModeT value) {
  return out << pdeSlnModeToString(value);
}
std::ostream& printProjType(std::ostream& out, projTypeT value) {
  return out << projTypeToString(value);
}

std::istream& readPdeSlnMode(std::istream& in, pdeSlnModeT& value) {
  readEnumName(in, kPdeSlnModeNames, value);
  return in;
}
std::istream& readProjType(std::istream& in, projTypeT& value) {
  readEnumName(in, kProjTypeNames, value);
  return in;
}

std::istream& operator>>(std::istream& in, pdeSlnModeT& value) { return readPdeSlnMode(in, value); }
std::istream& operator>>(std::istream& in, projTypeT& value) { return readProjType(in, value); }
std::ostream& operator<<(std::ostream& out, pdeSlnModeT value) {
  return printPdeSlnMode(out, value);
}
std::ostream& operator<<(std::ostream& out, projTypeT value) { return printProjType(out, value); }

// ---------------------------------------------------------------- time filter

double WaveHoltzTimeFilter::frequencyTerms(double theta) const {
  // Gives the terms of one frequency at the angle θ = w t, without the constant a0, so that a
  // caller can add a0 once however many frequencies it sums. For θ = π/2 with the sine term on and
  // numCoefs = 4 the cosine and sin 2θ vanish, sin 3θ is -1, and the result is sinFactor -
  // coefs[3].
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  double sum = c;
  if (b_sinTerm) sum += sinFactor * s;
  if (b_higherTerms) {
    // sin(nθ) by the recurrence sin(nθ) = 2 cos θ sin((n-1)θ) - sin((n-2)θ): one sine and one
    // cosine per frequency.
    double previous = s;       // sin((n-2)θ) before the step, starting at n = 2 with sin θ ...
    double current = 2.0 * c * s; // ... and sin(2θ)
    // Starts at 2 because the n = 1 sine has already been added through sinFactor; coefs[1] only
    // mirrors that number.
    for (int n = 2; n < numCoefs; ++n) {
      sum += coefs[static_cast<std::size_t>(n)] * current;
      const double next = 2.0 * c * current - previous;
      previous = current;
      current = next;
    }
  }
  return sum;
}

// The constant a0 enters once and not once per frequency. With a0 = -0.25 and two frequencies, t =
// 0 gives filterFactor * (-0.25 + 1 + 1) = 1.75 filterFactor.
double WaveHoltzTimeFilter::evaluateMultiFrequency(double t, const std::vector<double>& ws,
                                                   double filterFactor) const {
  double sum = a0;
  for (double w : ws) sum += frequencyTerms(w * t);
  return filterFactor * sum;
}

// Reads a0 and the higher sine coefficients, then derives the sine factor and the flags that
// frequencyTerms branches on. When the block yields nothing the filter is returned as it was, with
// none of the derived members touched.
std::istream& readWaveHoltzTimeFilter(std::istream& in, WaveHoltzTimeFilter& filter) {
  KeywordBlock block("WaveHoltz time filter");
  block.opening(BlockOpen::ReadOrEmpty, "istream should start with {\n")
      .unknownWords(BlockFailure("invalid option\n"))
      .key("a0", filter.a0)
      .key("an2", [&filter](std::istream& from) {
        // The list starts at the coefficient of sin 2θ, so it is stored two places further on: a
        // list of two numbers gives coefs four entries, with the numbers at index 2 and 3. Indices
        // 0 and 1 are filled after the block has been read.
        std::vector<double> higher;
        readVectorDouble(from, higher);
        filter.coefs.resize(higher.size() + 2, 0.0);
        for (std::size_t k = 0; k < higher.size(); ++k) filter.coefs[k + 2] = higher[k];
      });
  if (!block.read(in)) return in;
  // The sine factor (4 a0 + 1) / (2π) vanishes at a0 = -0.25, and within 1e-9 of that value the
  // term is switched off entirely. For a0 = 0 it is 1 / (2π), about 0.159.
  if (std::fabs(filter.a0 + 0.25) > 1e-9) {
    filter.b_sinTerm = true;
    filter.sinFactor = (4.0 * filter.a0 + 1.0) * kOneOverTwoPi;
    if (filter.coefs.size() < 2) filter.coefs.resize(2, 0.0);
    filter.coefs[1] = filter.sinFactor;
  } else {
    filter.b_sinTerm = false;
  }
  if (std::fabs(filter.a0) >= 0.5)
    QB_FATAL("filter coefficient a0 must satisfy |a0| < 0.5 (the condition below equation 2.21 "
             "of the published WaveHoltz method)\n");
  filter.coefs[0] = filter.a0;
  filter.numCoefs = static_cast<int>(filter.coefs.size());
  // Two entries are only a0 and the first sine coefficient, so the recurrence is needed from the
  // third entry on.
  filter.b_higherTerms = filter.numCoefs > 2;
  return in;
}

// ---------------------------------------------------------------- configuration block

std::istream& readWaveHoltzConfig(std::istream& in, WaveHoltzOtherPDEConfig& config) {
  // Fills the configuration from keywords and finalizes it. If the block yields nothing, finalize
  // is not called and the operations that need derived data stop later through requireFinalized.
  KeywordBlock block("WaveHoltz configuration");
  block.opening(BlockOpen::ReadOrEmpty, "istream should start with {\n")
      .unknownWords(BlockFailure("invalid option\n"))
      .streamKey("pdeSlnMode", config.pdeSlnMode)
      .streamKey("projType", config.projType)
      .key("wbase",
           [&config](std::istream& from) {
             // The number in the file is consumed even when "wmax" replaces it, so the stream
             // stays at the right place. The replacement is looked up only while this key is being
             // read: a block without "wbase" ignores "wmax".
             config.wbase = readValueOrFatal<double>(from);
             // A parameter study sets the base frequency of each of its runs by "wmax".
             double wmax = 0.0;
             if (configMakerInstance.getValue("wmax", wmax) >= 0) config.wbase = std::fabs(wmax);
           })
      .key("Tbase", config.Tbase)
      .key("T4RampBumpFunctionsSteadyState", config.T4RampBumpFunctionsSteadyState)
      .key("factor4Residual_val", config.factor4Residual_val)
      .key("factor4Residual_DT", config.factor4Residual_DT)
      .key("velReductionFactor", config.velReductionFactor)
      .key("maxRelativeTimeFactor", config.maxRelativeTimeFactor)
      .key("TfFactor4Integral", config.TfFactor4Integral)
      .key("addwBase", config.addwBase)
      .key("addwPowerMax", config.addwPowerMax)
      .key("useOnlyU", [&config](std::istream& from) { readYesNoWord(from, config.useOnlyU); })
      .key("globalKineticDamping",
           [&config](std::istream& from) { readYesNoWord(from, config.globalKineticDamping); })
      .key("orderInTimeZero",
           [&config](std::istream& from) { readYesNoWord(from, config.orderInTimeZero); })
      .streamKey("rampOption4NeumannSteadyState", config.rampOption4NeumannSteadyState)
      .streamKey("bumpOption4DirichletSteadyState", config.bumpOption4DirichletSteadyState)
      .key("addwFactors", [&config](std::istream& from) { readVectorInt(from, config.addwFactors); })
      .key("samplingTimeFactors",
           [&config](std::istream& from) { readVectorDouble(from, config.samplingTimeFactors); })
      .key("filter", [&config](std::istream& from) { readWaveHoltzTimeFilter(from, config.filter); })
      .key("fd_2_td_complex",
           [&config](std::istream& from) { readArray2Text(from, config.fd_2_td_complex); })
      .key("fd_2_td_real",
           [&config](std::istream& from) { readArray2Text(from, config.fd_2_td_real); })
      .key("fd_2_td_imaginary",
           [&config](std::istream& from) { readArray2Text(from, config.fd_2_td_imaginary); })
      .key("td_2_fd_complex",
           [&config](std::istream& from) { readArray2Text(from, config.td_2_fd_complex); })
      .key("td_2_fd_real",
           [&config](std::istream& from) { readArray2Text(from, config.td_2_fd_real); })
      .key("td_2_fd_imaginary",
           [&config](std::istream& from) { readArray2Text(from, config.td_2_fd_imaginary); });
  if (block.read(in)) config.finalize();
  return in;
}

// ---------------------------------------------------------------- finalize

void WaveHoltzOtherPDEConfig::finalize() {
  // The order of the steps matters: the residual flags decide useOnlyU, useOnlyU decides the
  // damping, the mode settles wbase and Tbase, and only then can Tf and the data of the mode be
  // computed.
  b_factor4Residual_val = factor4Residual_val > 0.0;
  b_factor4Residual_DT = factor4Residual_DT > 0.0;
  // Without a positive rate factor the rates contribute nothing to the residual, so the unknown
  // has to be the values alone; the change of the setting is written to the solver warnings.
  if (!b_factor4Residual_DT && !useOnlyU) {
    std::ostream& warnings = startupFileStream(StartupFile::EllipticSolverWarnings);
    warnings << "b_factor4Residual_DT == false because factor4Residual_DT = " << factor4Residual_DT
             << " Thus the solution cannot be a function of U dU/dT (u, v | E, H, ...) together."
             << "\n"
             << "Accordingly, useOnlyU is turned from fasle to true"
             << "\n";
    useOnlyU = true;
  }
  // Damping survives only for a steady state solved in the values alone. The test comes after the
  // block above because that block may just have turned useOnlyU on.
  if (!(useOnlyU && pdeSlnMode == pdet_SteadyState)) globalKineticDamping = false;

  // A given period wins here, and the frequency only fills in a missing one: wbase = 2π without
  // Tbase gives Tbase = 1. The frequency is then zeroed, as a steady state has none.
  if (pdeSlnMode == pdet_SteadyState) {
    if (wbase > 0.0 && Tbase <= 0.0) Tbase = kTwoPi / wbase;
    wbase = 0.0;
  } else if (pdeSlnMode == pdet_WaveHoltz) {
    // In this mode the frequency wins and overwrites a given Tbase; for example, wbase = 4 gives
    // Tbase = 1.5708. Tbase is used only when wbase is not positive.
    if (wbase > 0.0)
      Tbase = kTwoPi / wbase;
    else if (Tbase > 0.0)
      wbase = kTwoPi / Tbase;
    else
      QB_FATAL("both Tbase and wBase are not provided!\n");
  }
  Tf = TfFactor4Integral * Tbase;

  if (pdeSlnMode == pdet_SteadyState) {
    // A negative value means not given. The default is a whole base period when the integral
    // covers more than one, otherwise half of one: with Tbase = 2, a TfFactor4Integral of 3 gives
    // 2 and a factor of 1 gives 1.
    if (T4RampBumpFunctionsSteadyState < 0.0)
      T4RampBumpFunctionsSteadyState = TfFactor4Integral > 1 ? Tbase : 0.5 * Tbase;
    // Anything the block set for several frequencies is dropped, so num_ws = 0 and the empty lists
    // agree with each other. A maxSamplingTime that is already set is kept; otherwise it becomes
    // the base period.
    addwFactors.clear();
    samplingTimeFactors.clear();
    addwPowerMax = 0;
    projType = proj_NoProjection;
    maxRelativeTimeFactor = 1.0;
    filterFactor = 1.0;
    b_addws = false;
    num_ws = 0;
    ws.clear();
    periods.clear();
    samplingTimes.clear();
    if (maxSamplingTime < 1e-32) maxSamplingTime = Tbase;
  } else if (pdeSlnMode == pdet_WaveHoltz) {
    finalizeWaveHoltz();
  }
  m_finalized = true;
}

// Builds the frequencies, the sampling times and the conversion arrays with their inverses. It
// relies on wbase, Tbase and Tf, so finalize calls it only after setting them.
void WaveHoltzOtherPDEConfig::finalizeWaveHoltz() {
  filterFactor = 2.0 / Tf;

  // The conversion arrays are (2 num_ws)^2 and inverted densely.
  const long long kMaxFrequencies = 256;
  std::vector<int> factors;
  // An explicit factor list takes precedence over the powers of addwBase. Either way at most 255
  // frequencies are added, which with the base frequency makes 256 and a complex array of at most
  // 512 x 512.
  if (!addwFactors.empty()) {
    checkInputCount(static_cast<long long>(addwFactors.size()), "the WaveHoltz configuration",
                    "added frequencies", kMaxFrequencies - 1);
    factors = addwFactors;
  } else if (addwPowerMax >= 1) {
    checkInputCount(addwPowerMax, "the WaveHoltz configuration", "added frequencies",
                    kMaxFrequencies - 1);
    // Factors are successive powers: addwBase = 2 with addwPowerMax = 3 gives 2, 4, 8 and so four
    // frequencies. The range is checked after each multiplication and before the cast, so a power
    // too large for int stops instead of wrapping.
    long long power = 1;
    for (int k = 0; k < addwPowerMax; ++k) {
      power *= addwBase;
      if (power > std::numeric_limits<int>::max() || power < std::numeric_limits<int>::min())
        QB_FATAL("the added frequency factor " + std::to_string(addwBase) + "^" +
                 std::to_string(k + 1) + " of the WaveHoltz configuration is too large\n");
      factors.push_back(static_cast<int>(power));
    }
  }
  b_addws = !factors.empty();
  num_ws = static_cast<int>(factors.size()) + 1;
  // The base frequency is always at index 0 and the added ones follow in the order of their
  // factors; the columns of the conversion arrays use the same order.
  ws.assign(1, wbase);
  for (int f : factors) ws.push_back(f * wbase);

  periods.resize(ws.size());
  for (std::size_t k = 0; k < ws.size(); ++k) periods[k] = kTwoPi / ws[k];

  // One frequency is sampled once, at the end Tf of the filter integral. Several frequencies need
  // as many sampling times as there are unknown amplitudes, either from the given factors or
  // evenly spaced.
  if (!b_addws) {
    samplingTimes.assign(1, Tf);
    maxSamplingTime = Tf;
  } else if (!samplingTimeFactors.empty()) {
    if (static_cast<int>(samplingTimeFactors.size()) != num_ws)
      QB_FATAL("(szTimeFactors != num_ws), number of sampling times and sampling frequencies "
               "should be equal\n");
    samplingTimes.resize(samplingTimeFactors.size());
    for (std::size_t k = 0; k < samplingTimeFactors.size(); ++k)
      samplingTimes[k] = samplingTimeFactors[k] * Tbase;
    // Takes the last sampling time without searching for the largest, so the factors must end with
    // their largest one.
    maxSamplingTime = samplingTimes.back();
  } else {
    maxSamplingTime = maxRelativeTimeFactor * Tbase;
    samplingTimes.resize(static_cast<std::size_t>(num_ws));
    // The times run from one step up to maxSamplingTime itself and leave out 0. Four frequencies
    // with maxSamplingTime = 2 give 0.5, 1, 1.5 and 2.
    for (int k = 0; k < num_ws; ++k)
      samplingTimes[static_cast<std::size_t>(k)] = (k + 1) * maxSamplingTime / num_ws;
  }

  const int N = num_ws;
  // Forward arrays given in the block are overwritten here, so in this mode they follow from ws
  // and samplingTimes alone.
  fd_2_td_real.resize(N, N);
  fd_2_td_imaginary.resize(N, N);
  fd_2_td_complex.resize(2 * N, 2 * N);
  // Row i is a sampling time and column j a frequency. The value is Σ re cos(wt) - im sin(wt), and
  // its time derivative Σ -w re sin(wt) - w im cos(wt) fills the rows from N on. The real array is
  // the upper left block and the imaginary one the lower right block. For N = 1 and t equal to one
  // period the complex array is [[1, 0], [0, -w]] up to rounding, so re is the value and im is
  // -rate / w.
  for (int i = 0; i < N; ++i) {
    const double t = samplingTimes[static_cast<std::size_t>(i)];
    for (int j = 0; j < N; ++j) {
      const double w = ws[static_cast<std::size_t>(j)];
      const double c = std::cos(w * t);
      const double s = std::sin(w * t);
      fd_2_td_real(i, j) = c;
      fd_2_td_imaginary(i, j) = -w * c;
      fd_2_td_complex(i, j) = c;
      fd_2_td_complex(i, N + j) = -s;
      fd_2_td_complex(N + i, j) = -w * s;
      fd_2_td_complex(N + i, N + j) = -w * c;
    }
  }
  // The inverses start as copies of the arrays (each in its own storage) and are inverted in place.
  td_2_fd_complex = fd_2_td_complex;
  td_2_fd_real = fd_2_td_real;
  td_2_fd_imaginary = fd_2_td_imaginary;
  // The inverse goes in by reference and is inverted while the arguments are evaluated, so
  // checkInverse sees the finished result. Index 0 is the complex, 1 the real and 2 the imaginary
  // form, as requireInverse expects. The forms are judged separately: times 0.5 and 1.5 of a
  // period 2 spoil the real and imaginary ones at whole multiples of the base frequency, yet the
  // complex one may still be usable.
  m_inverseFault[0] = checkInverse(fd_2_td_complex, td_2_fd_complex,
                                   invertMatrixInPlace(td_2_fd_complex), "fd_2_td_complex");
  m_inverseFault[1] =
      checkInverse(fd_2_td_real, td_2_fd_real, invertMatrixInPlace(td_2_fd_real), "fd_2_td_real");
  m_inverseFault[2] = checkInverse(fd_2_td_imaginary, td_2_fd_imaginary,
                                   invertMatrixInPlace(td_2_fd_imaginary), "fd_2_td_imaginary");

  // These two settings keep what the block gave only in a steady state.
  orderInTimeZero = false;
  velReductionFactor = 1.0;
}

// A singular sampling (two equal sampling times, an added frequency equal to another, or for the
// cosine-only forms sampling times t and T - t of a base period T) has no inverse; going on with NaN or a wrong inverse would turn every later grid conversion into noise.
std::string WaveHoltzOtherPDEConfig::checkInverse(const blitz::Array<double, 2>& forward,
                                                  const blitz::Array<double, 2>& inverse,
                                                  int singular, const char* name) const {
  // Multiplies forward by inverse and accepts the result when each entry is within 1e-8 of the
  // identity. This also catches a nearly singular array for which the inversion itself reported
  // success. An empty text means that the inverse can be used.
  const int n = forward.extent(0);
  bool sound = singular == 0;
  for (int i = 0; sound && i < n; ++i) {
    for (int j = 0; sound && j < n; ++j) {
      // Needed besides the product test, because a NaN product compares false with the tolerance
      // and would pass as sound.
      if (!std::isfinite(inverse(i, j))) {
        sound = false;
        break;
      }
      double product = 0.0;
      for (int k = 0; k < n; ++k) product += forward(i, k) * inverse(k, j);
      if (std::fabs(product - (i == j ? 1.0 : 0.0)) > 1e-8) sound = false;
    }
  }
  if (sound) return std::string();
  return std::string("the WaveHoltz conversion array ") + name +
           " cannot be inverted: sampling times " + listText(samplingTimes) + ", frequencies " +
           listText(ws) +
           " (two equal sampling factors, an added frequency equal to another, or, for the real "
           "and imaginary forms, two sampling times whose cosines agree at every frequency make "
           "it singular)\n";
}

// Called by each conversion before it touches its array, so a singular form stops only the runs
// that use it.
void WaveHoltzOtherPDEConfig::requireInverse(int which) const {
  if (!m_inverseFault[which].empty()) QB_FATAL(m_inverseFault[which]);
}

// ---------------------------------------------------------------- operations

void WaveHoltzOtherPDEConfig::requireFinalized(const char* operation) const {
  if (m_finalized) return;
  QB_FATAL(std::string("the WaveHoltz configuration was never finalised (its block was empty or "
                       "not read), so ") +
           operation + " has no frequencies, sampling times or conversion arrays\n");
}

double WaveHoltzOtherPDEConfig::timeFilter(double t) const {
  // The mode is tested before requireFinalized, so a steady state gets the message about the
  // missing filter whether or not it was finalized.
  if (pdeSlnMode != pdet_WaveHoltz) {
    console() << "pdeSlnMode\t" << modeNameForMessage(pdeSlnMode) << "\n";
    QB_FATAL("No time filter is implemented for this type\n");
  }
  requireFinalized("the time filter");
  if (b_addws) return filter.evaluateMultiFrequency(t, ws, filterFactor);
  // The single-frequency form of the sum above. With a0 = -0.25 and Tf equal to one period T, t =
  // 0 gives (2 / T) * 0.75 = 1.5 / T.
  return filterFactor * (filter.a0 + filter.frequencyTerms(wbase * t));
}

// Scales the change of values and rates against val0 and dt0 into resVal and resDT; an empty
// reference counts as zero. In a steady state the rates themselves are the residual: dt0 is not
// used, and with useOnlyU they are added to resVal. For example, val = 3, val0 = 1, dt = 4 and
// factors 1 and 0.5 give resVal = 2 + 2 = 4.
void WaveHoltzOtherPDEConfig::computeResidualValues(const vTensor<double>& val,
                                                    const vTensor<double>& dt,
                                                    const vTensor<double>& val0,
                                                    const vTensor<double>& dt0,
                                                    vTensor<double>& resVal,
                                                    vTensor<double>& resDT) const {
  requireFinalized("the residual");
  const bool hasVal = !val.isEmpty();
  const bool hasDT = !dt.isEmpty();
  if (!hasVal && !hasDT) {
    console() << "This error means that values are not put in the mesh. This is generally because "
                 "either All_Steps_Until_Given_x_Put_in_ICGird() is not executed OR FEM solve () "
                 "FEMSolution_ComputeSlab is not called."
              << "\n";
    QB_FATAL("((!hasVal) && (!hasDT))\n");
  }
  const bool steadyRatesIntoValues = pdeSlnMode == pdet_SteadyState && useOnlyU;
  const bool useDT = hasDT && b_factor4Residual_DT;
  // resDT is given a shape only when rates will be written to it; otherwise it stays as the caller
  // passed it.
  if (useDT && !steadyRatesIntoValues) vTensorInitShapeFilled(resDT, dt, 0.0);
  if (hasVal) vTensorInitShapeFilled(resVal, val, 0.0);
  // Rates that go into the values with no values given: the values' residual takes the rates'
  // shape (it would otherwise be written while empty).
  if (useDT && steadyRatesIntoValues && !hasVal) vTensorInitShapeFilled(resVal, dt, 0.0);

  if (pdeSlnMode != pdet_WaveHoltz && pdeSlnMode != pdet_SteadyState) {
    console() << "pdeSlnMode\t" << modeNameForMessage(pdeSlnMode) << "\n";
    QB_FATAL("Invlaid pdeSlnMode\n");
  }

  if (hasVal && b_factor4Residual_val) {
    const int n = val.numComponents();
    QB_CHECK(resVal.numComponents() == n && (val0.isEmpty() || val0.numComponents() == n),
             "the residual values differ from the field values in their number of components\n");
    const double f = factor4Residual_val;
    if (!val0.isEmpty())
      for (int k = 0; k < n; ++k) resVal[k] = (val[k] - val0[k]) * f;
    else
      for (int k = 0; k < n; ++k) resVal[k] = val[k] * f;
  }
  // Without rates, or with their factor switched off, the residual consists of the value part
  // alone.
  if (!useDT) return;
  const int n = dt.numComponents();
  const double f = factor4Residual_DT;
  if (pdeSlnMode == pdet_WaveHoltz) {
    QB_CHECK(resDT.numComponents() == n && (dt0.isEmpty() || dt0.numComponents() == n),
             "the residual rates differ from the field rates in their number of components\n");
    if (!dt0.isEmpty())
      for (int k = 0; k < n; ++k) resDT[k] = (dt[k] - dt0[k]) * f;
    else
      for (int k = 0; k < n; ++k) resDT[k] = dt[k] * f;
    return;
  }
  vTensor<double>& target = useOnlyU ? resVal : resDT;
  QB_CHECK(target.numComponents() == n,
           "the residual differs from the field rates in its number of components\n");
  // Added and not assigned, because with useOnlyU the target already holds the value part written
  // above.
  for (int k = 0; k < n; ++k) target[k] += f * dt[k];
}

// Recovers the real and imaginary amplitudes of each frequency from values and rates taken at the
// num_ws sampling times. Both lists must follow the order of samplingTimes; the results follow the
// order of ws.
void WaveHoltzOtherPDEConfig::timeToFrequencyComplex(const std::vector<vTensor<double>>& values,
                                                     const std::vector<vTensor<double>>& rates,
                                                     std::vector<vTensor<double>>& re,
                                                     std::vector<vTensor<double>>& im) const {
  requireFinalized("the time-to-frequency conversion");
  checkSampleCount(values.size(), num_ws);
  checkSampleCount(rates.size(), num_ws);
  requireInverse(0);
  const int N = num_ws;
  checkConversionShape(td_2_fd_complex, 2 * N, "td_2_fd_complex");
  if (N == 0) {
    re.clear();
    im.clear();
    return;
  }
  const int n = values[0].isEmpty() ? -1 : values[0].numComponents();
  for (const vTensor<double>& s : values) checkComponents(s, n, "values and rates");
  for (const vTensor<double>& s : rates) checkComponents(s, n, "values and rates");
  prepareOutputs(re, N, values[0]);
  prepareOutputs(im, N, values[0]);
  for (const vTensor<double>& o : re) checkComponents(o, n, "samples and outputs");
  for (const vTensor<double>& o : im) checkComponents(o, n, "samples and outputs");
  // The inverse is applied by blocks to the stacked vector of values and rates: its upper N rows
  // give re, the lower N rows im, the left columns multiply the values and the right columns the
  // rates.
  addProducts(td_2_fd_complex, 0, 0, values, re);
  addProducts(td_2_fd_complex, 0, N, rates, re);
  addProducts(td_2_fd_complex, N, 0, values, im);
  addProducts(td_2_fd_complex, N, N, rates, im);
}

// Cosine-only form: the samples are values at the sampling times, and the imaginary amplitudes are
// taken as zero.
void WaveHoltzOtherPDEConfig::timeToFrequencyReal(const std::vector<vTensor<double>>& samples,
                                                  std::vector<vTensor<double>>& out) const {
  requireFinalized("the time-to-frequency conversion");
  requireInverse(1);
  convertReal(td_2_fd_real, "td_2_fd_real", num_ws, samples, out);
}

// Counterpart for purely imaginary amplitudes. The array comes from the -w cos(wt) block, so the
// samples here are time rates, not values.
void WaveHoltzOtherPDEConfig::timeToFrequencyImaginary(
    const std::vector<vTensor<double>>& samples, std::vector<vTensor<double>>& out) const {
  requireFinalized("the time-to-frequency conversion");
  requireInverse(2);
  convertReal(td_2_fd_imaginary, "td_2_fd_imaginary", num_ws, samples, out);
}

// ---------------------------------------------------------------- accessors

int WaveHoltzOtherPDEConfig::getNumInstants() const {
  // A steady state counts as one instant although its num_ws is 0, so this number must not be used
  // as the size of ws or samplingTimes.
  if (pdeSlnMode != pdet_WaveHoltz) return 1;
  requireFinalized("the number of instants");
  return num_ws;
}

double WaveHoltzOtherPDEConfig::getFrequency(int i) const {
  // Outside the WaveHoltz mode the index is not checked and the answer is zero for any i; the
  // range check applies only where frequencies exist.
  if (pdeSlnMode != pdet_WaveHoltz) return 0.0;
  requireFinalized("a frequency");
  QB_CHECK(i >= 0 && i < static_cast<int>(ws.size()),
           "frequency index " + std::to_string(i) + " outside the " + std::to_string(ws.size()) +
               " frequencies of the WaveHoltz configuration\n");
  return ws[static_cast<std::size_t>(i)];
}

bool WaveHoltzOtherPDEConfig::hasMultipleFrequencies() const {
  return pdeSlnMode == pdet_WaveHoltz && num_ws > 1;
}

bool WaveHoltzOtherPDEConfig::usesProjection() const {
  // finalize already resets projType for a steady state; testing the mode as well keeps the answer
  // right for an object that was not finalized.
  return pdeSlnMode == pdet_WaveHoltz && projType != proj_NoProjection;
}

}  // namespace qb
