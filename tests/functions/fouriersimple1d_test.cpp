#include "functions/fouriersimple1d.h"

#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;
using cplx = std::complex<double>;

namespace {

const double kPi = 3.14159265358979323846;
const double kSqrt2Pi = std::sqrt(2.0 * kPi);

Fouriersimple1d readSignal(const std::string& text) {
  std::istringstream in(text);
  Fouriersimple1d s;
  in >> s;
  return s;
}

// (1/sqrt(2 pi)) * integral over [a, b] of f(t) exp(-i w t), by the composite Simpson rule of the
// test support on n intervals: a transform that shares no code with the signal.
cplx referenceTransform(const std::function<double(double)>& f, double w, double a, double b,
                        int n) {
  const double re = qbtest::simpson([&](double t) { return f(t) * std::cos(w * t); }, a, b, n);
  const double im = qbtest::simpson([&](double t) { return -f(t) * std::sin(w * t); }, a, b, n);
  return cplx(re, im) / kSqrt2Pi;
}

double value(const Fouriersimple1d& s, double t) {
  double slope = 0.0;
  return s.timeSignal(t, slope, false);
}

double slopeOf(const Fouriersimple1d& s, double t) {
  double slope = std::numeric_limits<double>::quiet_NaN();
  s.timeSignal(t, slope, true);
  return slope;
}

double centralDifference(const Fouriersimple1d& s, double t, double h = 1e-6) {
  return (value(s, t + h) - value(s, t - h)) / (2.0 * h);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kinds and their names

TEST(FourierSignalTypes, NamesReadAndWriteBack) {
  const std::vector<std::string> names = {"gen", "sine_TD_Gaussian", "Friedlander", "UnitSquare"};
  const std::vector<int> kinds = {Fouriersimple1d::gen, Fouriersimple1d::sine_TD_Gaussian,
                                  Fouriersimple1d::Friedlander, Fouriersimple1d::UnitSquare};
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(kinds[k], static_cast<int>(k));
    EXPECT_EQ(readSignalType(names[k]), kinds[k]);
    EXPECT_EQ(signalTypeName(kinds[k]), names[k]);
    // Through a whole block as well.
    const Fouriersimple1d s = readSignal("{ signalType " + names[k] + " }");
    EXPECT_EQ(readSignalType(signalTypeName(s.signalType)), kinds[k]);
  }
}

TEST(FourierSignalTypes, UnknownNamesAndValuesStop) {
  // Names are case-sensitive.
  for (const std::string name : {"friedlander", "Gen", "", "sine"})
    QB_EXPECT_INPUT_ERROR(readSignalType(name), "invalid type\n");
  for (int type : {-1, 4, 17})
    QB_EXPECT_ECHO_THEN_PAUSED_ERROR(signalTypeName(type), "dat\t" + std::to_string(type) + "\n",
                                  "invalid type\n");
}

// ---------------------------------------------------------------------------------------------
// Defaults and grids

TEST(FourierSignal, DefaultsOfAFreshSignal) {
  const Fouriersimple1d s;
  EXPECT_FALSE(s.analyticSpectrum);
  EXPECT_EQ(s.signalType, Fouriersimple1d::gen);
  EXPECT_EQ(s.modelParas, std::vector<double>(10, 0.0));
  EXPECT_EQ(s.modelFlags, std::vector<int>(3, 0));
  EXPECT_EQ(s.relw4Dirac_w, 0.5);
  EXPECT_EQ(s.tmin, 0.0);
  EXPECT_EQ(s.tmax, 1.0);
  EXPECT_EQ(s.delt, 0.01);
  EXPECT_EQ(s.wmin, 0.0);
  EXPECT_EQ(s.wmax, 1.0);
  EXPECT_EQ(s.delw, 0.01);
  EXPECT_FALSE(s.uniform_ts);
  EXPECT_TRUE(s.timeSamples.empty() && s.frequencies.empty() && s.signalValues.empty() &&
              s.signalDerivatives.empty() && s.spectrum.empty());
  EXPECT_FALSE(s.modelParasGiven || s.tminGiven || s.tmaxGiven || s.deltGiven || s.wminGiven ||
               s.wmaxGiven || s.delwGiven);
  EXPECT_EQ(s.numTimeKeysGiven, 0);
}

TEST(FourierSignal, DefaultGridsHaveOneHundredPointsWithoutTheUpperEnd) {
  Fouriersimple1d s;
  s.buildTimeGrid();
  s.buildFrequencyGrid();
  EXPECT_TRUE(s.uniform_ts);
  ASSERT_EQ(s.timeSamples.size(), 100u);
  ASSERT_EQ(s.frequencies.size(), 100u);
  EXPECT_EQ(s.numTimeSamples, 100);
  EXPECT_EQ(s.numFrequencies, 100);
  for (int i = 0; i < 100; ++i) {
    EXPECT_DOUBLE_EQ(s.timeSamples[i], 0.01 * i);
    EXPECT_DOUBLE_EQ(s.frequencies[i], 0.01 * i);
  }
  EXPECT_LT(s.timeSamples.back(), s.tmax);
}

TEST(FourierSignal, GridCounts) {
  struct Case {
    double lo, hi, step;
    int count;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.3, 3},         // 0, 0.3, 0.6: the remainder 0.1 gives no sample
      {0.0, 0.5, 0.5, 1},         // the upper end is never a sample
      {2.0, 2.0, 0.1, 0},         // empty range
      {1.0, 0.0, 0.1, 0},         // reversed range
      {0.0, 0.99999999, 0.1, 10}, // within 1e-6 of a whole count: that count
      {-1.0, 1.0, 0.25, 8},
  };
  for (const Case& c : cases) {
    Fouriersimple1d s;
    s.tmin = s.wmin = c.lo;
    s.tmax = s.wmax = c.hi;
    s.delt = s.delw = c.step;
    s.buildTimeGrid();
    s.buildFrequencyGrid();
    ASSERT_EQ(static_cast<int>(s.timeSamples.size()), c.count) << c.lo << " " << c.hi;
    ASSERT_EQ(static_cast<int>(s.frequencies.size()), c.count) << c.lo << " " << c.hi;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_DOUBLE_EQ(s.timeSamples[i], c.lo + i * c.step);
      EXPECT_DOUBLE_EQ(s.frequencies[i], c.lo + i * c.step);
    }
  }
}

TEST(FourierSignal, GridWithoutAPositiveStepStops) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double lo, hi, step;
    const char* text; // the three as the message names them
  } cases[] = {{0.0, 1.0, 0.0, "0, @max 1, del@ 0"},
               {0.0, 1.0, -0.5, "0, @max 1, del@ -0.5"},
               {0.0, 1.0, nan, "0, @max 1, del@ nan"},
               {-2.0, inf, 0.1, "-2, @max inf, del@ 0.1"},
               {nan, 1.0, 0.1, "nan, @max 1, del@ 0.1"},
               {0.0, 1.0, inf, "0, @max 1, del@ inf"}};
  for (const auto& c : cases) {
    Fouriersimple1d s;
    s.tmin = s.wmin = c.lo;
    s.tmax = s.wmax = c.hi;
    s.delt = s.delw = c.step;
    for (const char letter : {'t', 'w'}) {
      std::string named = std::string("a grid needs finite bounds and a positive step: @min ") +
                          c.text + "\n";
      for (std::size_t k = named.find('@'); k != std::string::npos; k = named.find('@'))
        named[k] = letter;
      if (letter == 't')
        QB_EXPECT_INPUT_ERROR(s.buildTimeGrid(), named);
      else
        QB_EXPECT_INPUT_ERROR(s.buildFrequencyGrid(), named);
    }
  }
}

TEST(FourierSignal, GridTooLargeStops) {
  Fouriersimple1d s;
  s.tmax = 3e6;
  s.delt = 1.0;
  QB_EXPECT_FATAL(s.buildTimeGrid(),
                  "the grid from tmin to tmax has 3000000 samples, more than 1000000\n");
  s.tmax = 1e6;
  s.buildTimeGrid(); // the cap itself is allowed
  EXPECT_EQ(s.numTimeSamples, 1000000);
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST(FourierSignalReader, ReadsEveryKey) {
  const Fouriersimple1d s = readSignal(
      "{ # a time signal\n"
      "  signalType UnitSquare\n"
      "  modelParas { 1.5 2.25 -3 }\n"
      "  modelFlags { 2 7 }\n"
      "  relw4Dirac_w 0.125\n"
      "  tmin -1 tmax 4.5 delt 0.0625\n"
      "  wmin 0.5 wmax 8 delw 0.25\n"
      "  uniform_ts yes\n"
      "}");
  EXPECT_EQ(s.signalType, Fouriersimple1d::UnitSquare);
  EXPECT_EQ(s.modelParas, (std::vector<double>{1.5, 2.25, -3.0}));
  EXPECT_EQ(s.modelFlags, (std::vector<int>{2, 7}));
  EXPECT_EQ(s.relw4Dirac_w, 0.125);
  EXPECT_EQ(s.tmin, -1.0);
  EXPECT_EQ(s.tmax, 4.5);
  EXPECT_EQ(s.delt, 0.0625);
  EXPECT_EQ(s.wmin, 0.5);
  EXPECT_EQ(s.wmax, 8.0);
  EXPECT_EQ(s.delw, 0.25);
  EXPECT_TRUE(s.uniform_ts);
  EXPECT_TRUE(s.modelParasGiven && s.tminGiven && s.tmaxGiven && s.deltGiven && s.wminGiven &&
              s.wmaxGiven && s.delwGiven);
  EXPECT_EQ(s.numTimeKeysGiven, 3);
  EXPECT_FALSE(s.analyticSpectrum);
}

TEST(FourierSignalReader, FlagsMarkOnlyTheKeysGivenAndRepeatsCount) {
  const Fouriersimple1d s = readSignal("{ signalType gen tmax 2 tmax 3 wmin 0.5 }");
  EXPECT_EQ(s.tmax, 3.0); // the last value wins
  EXPECT_EQ(s.numTimeKeysGiven, 2);
  EXPECT_TRUE(s.tmaxGiven && s.wminGiven);
  EXPECT_FALSE(s.tminGiven || s.deltGiven || s.wmaxGiven || s.delwGiven || s.modelParasGiven);
  EXPECT_EQ(s.modelParas, std::vector<double>(10, 0.0));
}

TEST(FourierSignalReader, UniformSamplesSwitchByFirstCharacter) {
  const struct {
    const char* word;
    bool before, after;
  } cases[] = {{"yes", false, true}, {"1", false, true},      {"y", false, true},
               {"no", true, false},  {"0", true, false},      {"nope", true, false},
               {"true", false, false}, {"maybe", true, true}, {"Yes", false, false}};
  for (const auto& c : cases) {
    std::istringstream in(std::string("{ signalType gen uniform_ts ") + c.word + " }");
    Fouriersimple1d s;
    s.uniform_ts = c.before;
    in >> s;
    EXPECT_EQ(s.uniform_ts, c.after) << c.word;
  }
}

TEST(FourierSignalReader, UnknownWordsAreSkippedWithANote) {
  testing::internal::CaptureStderr();
  const Fouriersimple1d s = readSignal("{ foo 3 signalType Friedlander tmin 2 }");
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.signalType, Fouriersimple1d::Friedlander);
  EXPECT_EQ(s.tmin, 2.0);
  EXPECT_THAT(notes, testing::HasSubstr("foo\n"));
  EXPECT_THAT(notes, testing::HasSubstr("3\n"));
}

TEST(FourierSignalReader, GaussianSineBandFromFrequencyRange) {
  const Fouriersimple1d s =
      readSignal("{ signalType sine_TD_Gaussian modelParas { 3 0 0 0 } wmin 1 wmax 3 }");
  EXPECT_EQ(s.modelParas[2], 2.0);
  EXPECT_EQ(s.modelParas[3], 1.0);
  EXPECT_EQ(s.modelParas[1], 6.0); // the delay 2 p0 p3
  EXPECT_EQ(s.modelParas[0], 3.0);
  EXPECT_EQ(s.wmin, 1.0);
  EXPECT_EQ(s.wmax, 3.0);
}

TEST(FourierSignalReader, GaussianSineRangeFromBand) {
  struct Case {
    const char* extra;  // keys besides the parameters
    double p0, p1;      // expected delay parameters
    double wmin, wmax;  // expected range
  };
  // modelParas { p0 p1 p2 p3 } = { 0 5 2 0.5 }: p0 follows from the delay p1 = 5, 5 * 0.5 / 0.5.
  const Case cases[] = {
      {"", 5.0, 5.0, 0.0, 4.0},
      {"wmin 1.5", 5.0, 5.0, 0.0, 4.0}, // one bound alone does not set the band
      {"wmax 9", 5.0, 5.0, 0.0, 4.0},
  };
  for (const Case& c : cases) {
    const Fouriersimple1d s = readSignal(
        std::string("{ signalType sine_TD_Gaussian modelParas { 0 5 2 0.5 } ") + c.extra + " }");
    EXPECT_EQ(s.modelParas[2], 2.0) << c.extra;
    EXPECT_EQ(s.modelParas[3], 0.5) << c.extra;
    EXPECT_EQ(s.modelParas[0], c.p0) << c.extra;
    EXPECT_EQ(s.modelParas[1], c.p1) << c.extra;
    EXPECT_EQ(s.wmin, c.wmin) << c.extra;
    EXPECT_EQ(s.wmax, c.wmax) << c.extra;
  }
}

TEST(FourierSignalReader, FriedlanderClosedFormOnlyForThePlainPulse) {
  const struct {
    const char* keys;
    bool analytic;
  } cases[] = {
      {"modelParas { 1 2 3 0 0.5 } modelFlags { 0 }", true},
      {"modelParas { 1 2 3 0 0.5 } modelFlags { }", true},
      {"modelParas { 1 2 3 0 0.5 }", true}, // the default flags are zeros
      {"modelParas { 1 2 3 0 0.5 0.1 } modelFlags { 0 }", false},
      {"modelParas { 1 2 3 0 0.5 0 }", true},
      {"modelParas { 1 2 3 0 0.5 1e-13 }", true},
      {"modelParas { 1 2 3 0 0.5 0 0.2 }", false},
      {"modelParas { 1 2 3 0 0.5 } modelFlags { 1 }", false},
      {"modelParas { 1 2 3 0 0.5 } modelFlags { 2 0 }", false},
  };
  for (const auto& c : cases) {
    const Fouriersimple1d s = readSignal(std::string("{ signalType Friedlander ") + c.keys + " }");
    EXPECT_EQ(s.analyticSpectrum, c.analytic) << c.keys;
  }
  // Other kinds leave the switch as it was.
  EXPECT_FALSE(readSignal("{ signalType UnitSquare }").analyticSpectrum);
}

TEST(FourierSignalReader, Failures) {
  QB_EXPECT_INPUT_ERROR(readSignal("signalType gen }"), "istream should start with {");
  QB_EXPECT_INPUT_ERROR(readSignal(""), "istream should start with {");
  QB_EXPECT_INPUT_ERROR(readSignal("{ tmin 1 }"), "invalid type\n");
  QB_EXPECT_INPUT_ERROR(readSignal("{ signalType sine }"), "invalid type\n");
  QB_EXPECT_INPUT_ERROR(readSignal("{ signalType gen tmin 1"),
                        "invalid file format for reading double\n");
  QB_EXPECT_INPUT_ERROR(readSignal("{ signalType sine_TD_Gaussian modelParas { 1 2 } }"),
                        "sine_TD_Gaussian needs 4 model parameters, modelParas has 2\n");
  // The list reader's own failure.
  QB_EXPECT_FATAL(readSignal("{ modelParas { 1 x } }"), "Value must be double\n");
}

TEST(FourierSignalReader, UnreadableValuesAreEchoed) {
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(readSignal("{ signalType gen delw abc }"), "buf\nabc\n",
                                "invalid file format for reading double\n");
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(readSignal("{ signalType gen relw4Dirac_w }"), "buf\n}\n",
                                "invalid file format for reading double\n");
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(readSignal("{ signalType gen uniform_ts"), "buf\n\n",
                                "invalid file format for reading boolean\n");
}

// ---------------------------------------------------------------------------------------------
// Time signals

TEST(FourierTimeSignal, GaussianSineValueAndSlope) {
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::sine_TD_Gaussian;
  s.modelParas = {0.0, 1.5, 3.0, 0.7};
  for (double t : {-0.3, 1.5, 1.9, 2.6, 4.0}) {
    const double tau = t - 1.5;
    EXPECT_NEAR(value(s, t), std::sin(3.0 * tau) * std::exp(-tau * tau / (2 * 0.49)), 1e-15) << t;
    EXPECT_NEAR(slopeOf(s, t), centralDifference(s, t), 1e-7) << t;
  }
  // Without a request the slope is left alone.
  double slope = 42.0;
  s.timeSignal(1.9, slope, false);
  EXPECT_EQ(slope, 42.0);
}

TEST(FourierTimeSignal, FriedlanderPhases) {
  // P 2, D 0.5, B 1.5, C 0.25, ta 1, tr 0.2, th 0.3
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::Friedlander;
  s.modelParas = {2.0, 0.5, 1.5, 0.25, 1.0, 0.2, 0.3};
  const struct {
    double t, f, slope;
  } cases[] = {
      {0.5, 0.25, 0.0},                    // before the arrival: the base level
      {1.1, 0.25 + 8.75 * 0.1, 8.75},      // rise: (P - C)/tr = 8.75
      {1.3, 2.0, 0.0},                     // hold
      {1.45, 2.0, 0.0},
      // decay: tau = (t - 1.5)/0.5
      {1.75, 0.25 + 2.0 * 0.5 * std::exp(-0.75), -(0.5 * 1.5 + 1.0) * 4.0 * std::exp(-0.75)},
      {2.5, 0.25 + 2.0 * (-1.0) * std::exp(-3.0), -(-1.0 * 1.5 + 1.0) * 4.0 * std::exp(-3.0)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(value(s, c.t), c.f, 1e-14) << c.t;
    EXPECT_NEAR(slopeOf(s, c.t), c.slope, 1e-13) << c.t;
  }
  // The end of the hold joins the decay: f = C + P there.
  EXPECT_NEAR(value(s, 1.5 + 1e-12), 2.25, 1e-10);
}

TEST(FourierTimeSignal, FriedlanderIsContinuousAtTheArrivalWithARise) {
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::Friedlander;
  s.modelParas = {3.0, 1.0, 1.0, 0.0, 2.0, 0.4};
  EXPECT_EQ(value(s, 2.0 - 1e-13), 0.0);
  EXPECT_NEAR(value(s, 2.0 + 1e-13), 0.0, 1e-11);
  EXPECT_NEAR(value(s, 2.0 + 0.4 - 1e-13), 3.0, 1e-11); // top of the rise is the peak
  EXPECT_NEAR(value(s, 2.0 + 0.4 + 1e-13), 3.0, 1e-11); // and the decay starts there
  // Without a hold time (six parameters), the hold phase is empty.
  EXPECT_LT(value(s, 2.9), 3.0);
}

TEST(FourierTimeSignal, FriedlanderVariants) {
  // P 2, D 0.5, B 1.5, C 0.25, ta 1; no rise, no hold.
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::Friedlander;
  s.modelParas = {2.0, 0.5, 1.5, 0.25, 1.0};
  const struct {
    int variant;
    double t, f, slope;
  } cases[] = {
      {1, 1.2, 2.0 * (1.0 - 0.4), -4.0}, // linear decay, no base level
      {1, 1.6, 0.0, 0.0},                // its zero tail (tau 1.2)
      {2, 1.2, 2.0 * std::exp(-0.4), -4.0 * std::exp(-0.4)},
      {0, 1.0, 2.25, -(1.5 + 1.0) * 4.0}, // at the arrival itself the decay has begun
  };
  for (const auto& c : cases) {
    s.modelFlags = {c.variant};
    EXPECT_NEAR(value(s, c.t), c.f, 1e-14) << c.variant << " " << c.t;
    EXPECT_NEAR(slopeOf(s, c.t), c.slope, 1e-14) << c.variant << " " << c.t;
  }
  for (int variant : {0, 2}) {
    s.modelFlags = {variant};
    for (double t : {1.1, 1.7, 3.0}) EXPECT_NEAR(slopeOf(s, t), centralDifference(s, t), 1e-7);
  }
  s.modelFlags = {3};
  QB_EXPECT_INPUT_ERROR(value(s, 1.2), "Invalid option\n");
  EXPECT_EQ(value(s, 0.5), 0.25); // the variant is not looked at before the decay
}

TEST(FourierTimeSignal, SlopeWrittenWithoutRequestInFlatAndLinearPhases) {
  Fouriersimple1d fried;
  fried.signalType = Fouriersimple1d::Friedlander;
  fried.modelParas = {2.0, 0.5, 1.5, 0.25, 1.0, 0.2, 0.3};
  Fouriersimple1d square;
  square.signalType = Fouriersimple1d::UnitSquare;
  square.modelParas = {1.0, 2.0};
  const struct {
    const Fouriersimple1d* s;
    double t;
    bool written;
    double slope;
  } cases[] = {
      {&fried, 0.0, true, 0.0},   {&fried, 1.1, true, 8.75}, {&fried, 1.4, true, 0.0},
      {&fried, 2.0, false, 0.0},  {&square, 1.0, true, 0.0}, {&square, 3.0, true, 0.0},
  };
  for (const auto& c : cases) {
    double slope = -99.0;
    c.s->timeSignal(c.t, slope, false);
    EXPECT_EQ(slope, c.written ? c.slope : -99.0) << c.t;
  }
  // The zero tail of the linear variant too.
  fried.modelFlags = {1};
  double slope = -99.0;
  fried.timeSignal(5.0, slope, false);
  EXPECT_EQ(slope, 0.0);
}

TEST(FourierTimeSignal, UnitSquareAndGeneral) {
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::UnitSquare;
  s.modelParas = {1.75, 2.0};
  EXPECT_EQ(value(s, -5.0), 1.75);
  EXPECT_EQ(value(s, 1.999), 1.75);
  EXPECT_EQ(value(s, 2.0), 0.0);
  EXPECT_EQ(value(s, 7.0), 0.0);
  s.signalType = Fouriersimple1d::gen;
  QB_EXPECT_INPUT_ERROR(value(s, 0.0), "Invalid option\n");
  QB_EXPECT_INPUT_ERROR(s.spectrumAt(1.0), "Invalid option\n");
}

TEST(FourierTimeSignal, TooFewParametersStop) {
  const struct {
    int type;
    std::vector<double> paras;
    const char* message;
  } cases[] = {
      {Fouriersimple1d::sine_TD_Gaussian, {1, 2, 3},
       "sine_TD_Gaussian needs 4 model parameters, modelParas has 3\n"},
      {Fouriersimple1d::Friedlander, {1, 2, 3, 4},
       "Friedlander needs 5 model parameters, modelParas has 4\n"},
      {Fouriersimple1d::UnitSquare, {1}, "UnitSquare needs 2 model parameters, modelParas has 1\n"},
  };
  for (const auto& c : cases) {
    Fouriersimple1d s;
    s.signalType = c.type;
    s.modelParas = c.paras;
    QB_EXPECT_INPUT_ERROR(value(s, 0.0), c.message);
    QB_EXPECT_INPUT_ERROR(s.spectrumAt(1.0), c.message);
  }
}

// ---------------------------------------------------------------------------------------------
// Closed-form spectra against an independent quadrature of the transform

TEST(FourierSpectrum, GaussianSineMatchesQuadrature) {
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::sine_TD_Gaussian;
  s.modelParas = {0.0, 1.3, 2.0, 0.8};
  const auto f = [&s](double t) { return value(s, t); };
  for (double w : {-3.0, 0.0, 0.5, 1.7, 2.0, 4.5}) {
    const cplx expected = referenceTransform(f, w, 1.3 - 12.0, 1.3 + 12.0, 6000);
    const cplx got = s.spectrumAt(w);
    EXPECT_NEAR(got.real(), expected.real(), 1e-10) << w;
    EXPECT_NEAR(got.imag(), expected.imag(), 1e-10) << w;
  }
}

TEST(FourierSpectrum, GaussianSinePeakIsHalfTheWidth) {
  // With p2 p3 large the mirrored Gaussian at -p2 vanishes: |F(p2)| = p3/2.
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::sine_TD_Gaussian;
  for (double p3 : {1.5, 4.0}) {
    s.modelParas = {0.0, 0.7, 10.0, p3};
    EXPECT_NEAR(std::abs(s.spectrumAt(10.0)), p3 / 2.0, 1e-12 * p3) << p3;
  }
}

TEST(FourierSpectrum, FriedlanderPlainPulseMatchesQuadrature) {
  // C = 0: the pulse starts at ta with the peak and decays; nothing before ta.
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::Friedlander;
  s.modelParas = {2.0, 0.5, 1.5, 0.0, 0.3};
  const auto f = [&s](double t) { return value(s, t); };
  for (double w : {-2.0, 0.0, 0.7, 3.0, 11.0}) {
    const cplx expected = referenceTransform(f, w, 0.3, 0.3 + 0.5 * 40.0, 80000);
    const cplx got = s.spectrumAt(w);
    EXPECT_NEAR(got.real(), expected.real(), 1e-9) << w;
    EXPECT_NEAR(got.imag(), expected.imag(), 1e-9) << w;
  }
}

TEST(FourierSpectrum, FriedlanderBaseLevelIsAUnitBumpAtZero) {
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::Friedlander;
  s.delw = 0.2;
  s.relw4Dirac_w = 0.5; // half width 0.1
  s.modelParas = {2.0, 0.5, 1.5, 0.0, 0.3};
  Fouriersimple1d withBase = s;
  withBase.modelParas[3] = 0.75;
  const auto baseTerm = [&](double w) { return (withBase.spectrumAt(w) - s.spectrumAt(w)).real(); };
  // The base level carries C over the bump's support and nothing outside it.
  EXPECT_NEAR(qbtest::simpson(baseTerm, -0.1, 0.1, 2000), 0.75, 1e-9);
  for (double w : {-0.1, 0.1, 0.15, -1.0}) {
    EXPECT_EQ(withBase.spectrumAt(w), s.spectrumAt(w)) << w;
  }
  EXPECT_GT(baseTerm(0.0), 0.0);
  EXPECT_EQ((withBase.spectrumAt(0.05) - s.spectrumAt(0.05)).imag(), 0.0);
  // Without a width the bump has no meaning; without a base level it is not needed.
  for (double relw : {0.0, -1.0}) {
    withBase.relw4Dirac_w = s.relw4Dirac_w = relw;
    QB_EXPECT_INPUT_ERROR(withBase.spectrumAt(0.0),
                          "the base level of a Friedlander spectrum needs a positive width "
                          "delw * relw4Dirac_w, not " +
                              std::string(relw == 0.0 ? "0" : "-0.2") + "\n");
    EXPECT_TRUE(std::isfinite(std::abs(s.spectrumAt(0.0))));
  }
}

TEST(FourierSpectrum, UnitSquareMatchesQuadratureAndVanishesAtZero) {
  Fouriersimple1d s;
  s.signalType = Fouriersimple1d::UnitSquare;
  s.modelParas = {1.5, 2.5};
  // The pulse as the transform sees it: p0 on [0, p1).
  const auto f = [](double) { return 1.5; };
  for (double w : {-4.0, 0.3, 1.0, 2.0 * kPi / 2.5, 7.7}) {
    const cplx expected = referenceTransform(f, w, 0.0, 2.5, 4000);
    const cplx got = s.spectrumAt(w);
    EXPECT_NEAR(got.real(), expected.real(), 1e-10) << w;
    EXPECT_NEAR(got.imag(), expected.imag(), 1e-10) << w;
  }
  EXPECT_EQ(s.spectrumAt(0.0), cplx(0.0, 0.0));
  // Near zero the limit p0 p1 / sqrt(2 pi) is approached.
  EXPECT_NEAR(s.spectrumAt(1e-7).real(), 1.5 * 2.5 / kSqrt2Pi, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Numerical transform

TEST(FourierTransform, ExactOnPolynomialsAndTrapezoidError) {
  // At w = 0 the transform is the integral over the samples divided by sqrt(2 pi). f = t^3 on
  // [0, 1]: Simpson-type steps (uniform, more than two samples) are exact for cubics, odd and even
  // counts alike; the trapezoid rule of t^2 on a uniform grid of step h gives 1/3 + h^2/6.
  for (int n : {3, 4, 5, 8, 11}) {
    const double h = 1.0 / (n - 1);
    std::vector<double> t(n), cube(n), square(n);
    for (int i = 0; i < n; ++i) {
      t[i] = i * h;
      cube[i] = t[i] * t[i] * t[i];
      square[i] = t[i] * t[i];
    }
    const cplx simpsonCube = fourierTransformAt(0.0, t, cube, true);
    EXPECT_NEAR(simpsonCube.real() * kSqrt2Pi, 0.25, 1e-15) << n;
    EXPECT_EQ(simpsonCube.imag(), 0.0);
    const cplx trapezoidSquare = fourierTransformAt(0.0, t, square, false);
    EXPECT_NEAR(trapezoidSquare.real() * kSqrt2Pi, 1.0 / 3.0 + h * h / 6.0, 1e-15) << n;
  }
  // Two samples take a trapezoid even when uniform; one sample integrates to nothing.
  EXPECT_NEAR(fourierTransformAt(0.0, {0.0, 2.0}, {1.0, 4.0}, true).real() * kSqrt2Pi, 5.0, 1e-15);
  EXPECT_EQ(fourierTransformAt(1.0, {0.5}, {3.0}, true), cplx(0.0, 0.0));
}

TEST(FourierTransform, PhaseOfAShiftedConstant) {
  // f = 1 on [a, b]: F = (exp(-i w a) - exp(-i w b)) / (i w sqrt(2 pi)); the trapezoid rule on
  // a fine non-uniform grid comes within its h^2 error.
  std::vector<double> t, f;
  for (int i = 0; i <= 1000; ++i) t.push_back(1.0 + 0.001 * i);
  for (int i = 1; i <= 2000; ++i) t.push_back(2.0 + 0.0005 * i);
  f.assign(t.size(), 1.0);
  const double w = 2.3;
  const cplx i(0.0, 1.0);
  const cplx expected = (std::exp(-i * w * 1.0) - std::exp(-i * w * 3.0)) / (i * w * kSqrt2Pi);
  const cplx got = fourierTransformAt(w, t, f, false);
  EXPECT_NEAR(got.real(), expected.real(), 2e-6);
  EXPECT_NEAR(got.imag(), expected.imag(), 2e-6);
}

TEST(FourierTransform, ListAndFailures) {
  const std::vector<double> t = {0.0, 0.5, 1.0}, f = {1.0, 1.0, 1.0};
  std::vector<cplx> out(7, cplx(9.0, 9.0));
  fourierTransform({0.0, 1.0}, t, f, out, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], fourierTransformAt(0.0, t, f, true));
  EXPECT_EQ(out[1], fourierTransformAt(1.0, t, f, true));
  QB_EXPECT_INPUT_ERROR(fourierTransformAt(1.0, {}, {}, true),
                        "a Fourier transform of samples needs at least one sample\n");
  QB_EXPECT_INPUT_ERROR(fourierTransform({1.0}, {}, {}, out, true),
                        "a Fourier transform of samples needs at least one sample\n");
  QB_EXPECT_INPUT_ERROR(fourierTransformAt(1.0, t, {1.0, 2.0}, true),
                        "a Fourier transform of samples needs one value per time: 3 times, 2 "
                        "values\n");
}

// ---------------------------------------------------------------------------------------------
// Samples and spectra of a signal

TEST(FourierSignalSamples, NumericalSpectrumOfGaussianSineMatchesClosedForm) {
  // Band 1 to 3 gives p2 = 2, p3 = 1; p0 = 6 places the centre at t = 12, and the samples over
  // [0, 24) hold the pulse down to exp(-72).
  for (bool uniform : {true, false}) {
    std::istringstream in("{ signalType sine_TD_Gaussian modelParas { 6 0 0 0 } wmin 1 wmax 3 "
                          "tmin 0 tmax 24 delt 0.05 delw 0.25 }");
    Fouriersimple1d s;
    in >> s;
    ASSERT_EQ(s.modelParas[1], 12.0);
    s.buildTimeGrid();
    s.uniform_ts = uniform; // false: trapezoids over the same samples
    s.computeSignals(true);
    ASSERT_EQ(s.numFrequencies, 8); // 1, 1.25, ..., 2.75
    ASSERT_EQ(s.spectrum.size(), 8u);
    for (int j = 0; j < s.numFrequencies; ++j) {
      const cplx exact = s.spectrumAt(s.frequencies[j]);
      // Both rules converge faster than any power for a smooth pulse that has died out at both
      // ends: with more than 25 samples in the shortest period (w + p2 < 5), only rounding is left.
      EXPECT_NEAR(s.spectrum[j].real(), exact.real(), 1e-12) << uniform << " " << j;
      EXPECT_NEAR(s.spectrum[j].imag(), exact.imag(), 1e-12) << uniform << " " << j;
    }
    // The centre w = 2: |F| = p3/2 (1 - exp(-(2 p2 p3)^2 / 2)).
    EXPECT_NEAR(std::abs(s.spectrum[4]), 0.5 * (1.0 - std::exp(-8.0)), 1e-12);
  }
}

TEST(FourierSignalSamples, NumericalSpectrumOfUnitSquareWithinTheJumpError) {
  // The pulse 2 on [0, 1) sampled from 0 to 3: the trapezoids miss half a step at the jump, an
  // error of at most p0 h / 2 / sqrt(2 pi) plus the O(h^2) error of the smooth stretch.
  for (double h : {0.02, 0.01, 0.005}) {
    Fouriersimple1d s;
    s.signalType = Fouriersimple1d::UnitSquare;
    s.modelParas = {2.0, 1.0};
    s.tmax = 3.0;
    s.delt = h;
    s.frequencies = {0.5, 2.0, 5.0};
    s.computeSignals(false);
    s.uniform_ts = false;
    s.computeSpectrum();
    for (int j = 0; j < 3; ++j) {
      const double err = std::abs(s.spectrum[j] - s.spectrumAt(s.frequencies[j]));
      EXPECT_LT(err, 2.0 * h / 2.0 / kSqrt2Pi * 1.1) << h << " " << s.frequencies[j];
      EXPECT_GT(err, 2.0 * h / 2.0 / kSqrt2Pi * 0.5) << h << " " << s.frequencies[j];
    }
  }
}

TEST(FourierSignalSamples, SamplesAndSlopesFollowTheSignal) {
  Fouriersimple1d s = readSignal("{ signalType Friedlander modelParas { 2 0.5 1.5 0.25 0.3 } "
                                 "tmin 0 tmax 2 delt 0.1 }");
  s.computeSignals(false);
  EXPECT_TRUE(s.uniform_ts);
  EXPECT_EQ(s.numTimeSamples, 20);
  ASSERT_EQ(s.signalValues.size(), 20u);
  ASSERT_EQ(s.signalDerivatives.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    const double t = 0.1 * i;
    const double tau = (t - 0.3) / 0.5;
    const bool decaying = t >= 0.3;
    const double f = decaying ? 0.25 + 2.0 * (1.0 - tau) * std::exp(-1.5 * tau) : 0.25;
    const double d = decaying ? -((1.0 - tau) * 1.5 + 1.0) * 4.0 * std::exp(-1.5 * tau) : 0.0;
    EXPECT_NEAR(s.signalValues[i], f, 1e-14) << t;
    EXPECT_NEAR(s.signalDerivatives[i], d, 1e-13) << t;
  }
  EXPECT_TRUE(s.spectrum.empty());
  // Values already there are kept.
  s.signalValues.assign(20, 7.0);
  s.computeSignals(false);
  EXPECT_EQ(s.signalValues, std::vector<double>(20, 7.0));
}

TEST(FourierSignalSamples, ClosedFormSpectrumForThePlainFriedlanderPulse) {
  Fouriersimple1d s = readSignal("{ signalType Friedlander modelParas { 2 0.5 1.5 0.25 0.3 } "
                                 "wmin -1 wmax 1 delw 0.5 }");
  ASSERT_TRUE(s.analyticSpectrum);
  s.computeSignals(true);
  ASSERT_EQ(s.spectrum.size(), 4u);
  // The unit-area bump of half width delw relw4Dirac_w = 0.25 at its centre, where the smooth
  // bump on (0, 1) peaks at 1.
  const double bump0 = 2.6512611503134806 / (2.0 * 0.25);
  for (int j = 0; j < 4; ++j) {
    const double w = -1.0 + 0.5 * j;
    const cplx z(1.5, 0.5 * w);
    const cplx expected = (w == 0.0 ? 0.25 * bump0 : 0.0) +
                          (2.0 * 0.5 / kSqrt2Pi) * std::exp(cplx(0.0, -w * 0.3)) *
                              (1.0 / z - 1.0 / (z * z));
    EXPECT_NEAR(s.spectrum[j].real(), expected.real(), 1e-14) << w;
    EXPECT_NEAR(s.spectrum[j].imag(), expected.imag(), 1e-14) << w;
  }
}

TEST(FourierSignalSamples, SpectrumIsComputedOnceForAFrequencyCount) {
  Fouriersimple1d s = readSignal("{ signalType UnitSquare modelParas { 1 0.5 } tmin 0 tmax 1 "
                                 "delt 0.01 wmin 0 wmax 4 delw 1 }");
  s.computeSignals(true);
  ASSERT_EQ(s.spectrum.size(), 4u);
  const std::vector<cplx> first = s.spectrum;
  EXPECT_NE(std::abs(first[1]), 0.0);
  // New samples do not matter while the count stands.
  s.signalValues.assign(s.signalValues.size(), 0.0);
  s.computeSpectrum();
  EXPECT_EQ(s.spectrum, first);
  // Another frequency list is another count: computed again, from the zeroed samples.
  s.frequencies = {0.5, 1.5, 2.5};
  s.computeSpectrum();
  EXPECT_EQ(s.numFrequencies, 3);
  ASSERT_EQ(s.spectrum.size(), 3u);
  for (const cplx& v : s.spectrum) EXPECT_EQ(v, cplx(0.0, 0.0));
}

TEST(FourierSignalSamples, GeneralSignalNeedsValues) {
  Fouriersimple1d s = readSignal("{ signalType gen }");
  QB_EXPECT_INPUT_ERROR(s.computeSignals(false),
                        "TD vlaues must have been specified beforehand for general loading case\n");
  // With values given, the spectrum comes from them: a constant 1 over [0, 2] at w = 0.
  s.timeSamples = {0.0, 0.5, 1.0, 1.5, 2.0};
  s.signalValues = {1.0, 1.0, 1.0, 1.0, 1.0};
  s.uniform_ts = true;
  s.frequencies = {0.0};
  s.computeSignals(true);
  ASSERT_EQ(s.spectrum.size(), 1u);
  EXPECT_NEAR(s.spectrum[0].real(), 2.0 / kSqrt2Pi, 1e-15);
}

TEST(FourierSignalSamples, NumericalSpectrumOverNoSampleStops) {
  // tmax - tmin < delt: the time grid is empty.
  Fouriersimple1d s =
      readSignal("{ signalType UnitSquare modelParas { 1 0.5 } tmin 0 tmax 0.005 }");
  QB_EXPECT_INPUT_ERROR(s.computeSignals(true),
                        "a Fourier transform of samples needs at least one sample\n");
}

// ---------------------------------------------------------------------------------------------
// Settings exchanged with the owner

TEST(FourierExchange, CallerTimesSetTheRange) {
  const struct {
    int callerUniform;
    bool before, after;
  } cases[] = {{-1, true, true}, {-1, false, false}, {0, true, false}, {1, false, true},
               {5, false, true}};
  for (const auto& c : cases) {
    Fouriersimple1d s = readSignal("{ signalType gen tmin 0 tmax 1 delt 0.5 }");
    s.uniform_ts = c.before;
    std::vector<double> paras = {1.0}, times = {0.25, 0.5, 2.0};
    int uniform = c.callerUniform;
    double wLo = 0.0, wHi = 1.0, dw = 0.1;
    s.exchangeSettings(paras, times, uniform, wLo, wHi, dw, false);
    EXPECT_EQ(s.numTimeSamples, 3);
    EXPECT_EQ(s.tmin, 0.25);
    EXPECT_EQ(s.tmax, 2.0);
    EXPECT_EQ(s.uniform_ts, c.after) << c.callerUniform;
    EXPECT_TRUE(s.timeSamples.empty()); // the signal's own samples are not replaced
    EXPECT_EQ(times, (std::vector<double>{0.25, 0.5, 2.0}));
    EXPECT_EQ(uniform, c.callerUniform);
  }
}

TEST(FourierExchange, SignalTimesGoToTheCallerWhenAllThreeKeysWereGiven) {
  {
    Fouriersimple1d s = readSignal("{ signalType gen tmin 0 tmax 1 delt 0.25 }");
    std::vector<double> paras, times;
    int uniform = 0;
    double wLo = 0.0, wHi = 1.0, dw = 0.1;
    s.exchangeSettings(paras, times, uniform, wLo, wHi, dw, false);
    EXPECT_EQ(times, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
    EXPECT_EQ(s.timeSamples, times);
    EXPECT_EQ(uniform, 1);
    EXPECT_TRUE(s.uniform_ts);
  }
  {
    // Two of the three: the caller keeps its (empty) times.
    Fouriersimple1d s = readSignal("{ signalType gen tmax 1 delt 0.25 }");
    std::vector<double> paras, times;
    int uniform = 0;
    double wLo = 0.0, wHi = 1.0, dw = 0.1;
    s.exchangeSettings(paras, times, uniform, wLo, wHi, dw, false);
    EXPECT_TRUE(times.empty());
    EXPECT_TRUE(s.timeSamples.empty());
    EXPECT_EQ(uniform, 0);
    EXPECT_FALSE(s.uniform_ts);
  }
}

TEST(FourierExchange, FrequencyRange) {
  // An empty caller range (low above high) is taken by the signal.
  {
    Fouriersimple1d s = readSignal("{ signalType gen wmin 1 wmax 2 delw 0.5 }");
    std::vector<double> paras, times;
    int uniform = -1;
    double wLo = 5.0, wHi = 3.0, dw = 0.125;
    s.exchangeSettings(paras, times, uniform, wLo, wHi, dw, true);
    EXPECT_EQ(s.wmin, 5.0);
    EXPECT_EQ(s.wmax, 3.0);
    EXPECT_EQ(s.delw, 0.125);
    EXPECT_EQ(wLo, 5.0);
  }
  // Otherwise each bound the block gave goes to the caller.
  const struct {
    const char* keys;
    double lo, hi, step;
  } cases[] = {{"wmin 1 wmax 2 delw 0.5", 1.0, 2.0, 0.5},
               {"wmax 2", 0.0, 2.0, 0.1},
               {"", 0.0, 10.0, 0.1}};
  for (const auto& c : cases) {
    for (bool withFrequencies : {true, false}) {
      Fouriersimple1d s = readSignal(std::string("{ signalType gen ") + c.keys + " }");
      std::vector<double> paras, times;
      int uniform = -1;
      double wLo = 0.0, wHi = 10.0, dw = 0.1;
      s.exchangeSettings(paras, times, uniform, wLo, wHi, dw, withFrequencies);
      EXPECT_EQ(wLo, withFrequencies ? c.lo : 0.0) << c.keys;
      EXPECT_EQ(wHi, withFrequencies ? c.hi : 10.0) << c.keys;
      EXPECT_EQ(dw, withFrequencies ? c.step : 0.1) << c.keys;
    }
  }
}

TEST(FourierExchange, ModelParametersGoToTheSideThatLacksThem) {
  {
    Fouriersimple1d s = readSignal("{ signalType UnitSquare modelParas { 1 2 } }");
    std::vector<double> paras = {9.0, 9.0, 9.0}, times;
    int uniform = -1;
    double wLo = 0.0, wHi = 1.0, dw = 0.1;
    s.exchangeSettings(paras, times, uniform, wLo, wHi, dw, false);
    EXPECT_EQ(paras, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(s.modelParas, paras);
  }
  {
    Fouriersimple1d s = readSignal("{ signalType UnitSquare }");
    std::vector<double> paras = {4.0, 0.5}, times;
    int uniform = -1;
    double wLo = 0.0, wHi = 1.0, dw = 0.1;
    s.exchangeSettings(paras, times, uniform, wLo, wHi, dw, false);
    EXPECT_EQ(s.modelParas, (std::vector<double>{4.0, 0.5}));
    EXPECT_EQ(value(s, 0.25), 4.0);
  }
}
