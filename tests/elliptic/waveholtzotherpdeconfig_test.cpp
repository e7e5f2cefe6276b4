// The WaveHoltz configuration: blocks and derived members worked out from their formulas, the
// filter kernel against its closed form, the residual contributions, the conversions between
// time samples and frequency components against a field sampled in the test, and the failures.
#include "elliptic/waveholtzotherpdeconfig.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "functions/startupfiles.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

namespace {

using qb::WaveHoltzOtherPDEConfig;
using qb::WaveHoltzTimeFilter;
using Tensor = qb::vTensor<double>;

const double kPi = std::acos(-1.0);

// Builds a fresh configuration for each call, so nothing carries over from an earlier block. The
// stream is local, so anything after the closing brace is dropped; tests that care where reading
// stops use their own stream.
WaveHoltzOtherPDEConfig readConfig(const std::string& text) {
  WaveHoltzOtherPDEConfig config;
  std::istringstream in(text);
  qb::readWaveHoltzConfig(in, config);
  return config;
}

// Makes an order-1 tensor whose dimension is the number of values. The shape has to be set before
// the loop, because the loop writes through the index operator into existing components.
Tensor vectorOf(const std::vector<double>& values) {
  Tensor t;
  t.setOrderDimType(1, static_cast<int>(values.size()), qb::tenFULL);
  for (std::size_t k = 0; k < values.size(); ++k) t[static_cast<int>(k)] = values[k];
  return t;
}

std::vector<double> componentsOf(const Tensor& t) {
  std::vector<double> out;
  // An empty tensor becomes an empty list. This lets a test state "this output was not written" by
  // expecting {}, as the residual cases do.
  if (t.isEmpty()) return out;
  for (int k = 0; k < t.numComponents(); ++k) out.push_back(t[k]);
  return out;
}

// The tolerance is tol * (1 + |expected|): absolute near zero and relative for large values. With
// tol 1e-12 an expected 0 may be off by 1e-12 and an expected 99 by 1e-10.
void expectListNear(const std::vector<double>& actual, const std::vector<double>& expected,
                    double tol, const std::string& what) {
  // ASSERT_EQ returns from this helper only. It keeps the loop from indexing past the shorter
  // list, while the calling test goes on with its next check.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_NEAR(actual[k], expected[k], tol * (1.0 + std::fabs(expected[k]))) << what << " " << k;
}

// ---------------------------------------------------------------- blocks and finalize

struct BlockCase {
  const char* name;
  const char* text;
  qb::pdeSlnModeT mode;
  // Tbase, Tf and filterFactor are compared with a purely relative tolerance, so a row must give
  // them as positive numbers. wbase may be 0, as it is in steady state, because its tolerance has
  // 1 added.
  double wbase, Tbase, Tf, filterFactor;
  // Both lists stay empty in the steady state rows. For WaveHoltz the length of ws is also the
  // expected num_ws, and it decides whether b_addws is expected to be set.
  std::vector<double> ws, samplingTimes;
  double maxSamplingTime;
  int numInstants;
  // Compared in the steady state rows only; the -1.0 in the WaveHoltz rows is a filler that no
  // check reads.
  double rampTime;
};

TEST(WaveHoltzConfig, BlocksDeriveTheirMembersFromTheFormulas) {
  const double w1 = 2 * kPi; // from Tbase 1
  // In the first row wbase 2 gives Tbase = 2 pi / 2 = pi, Tf = pi and filterFactor = 2 / Tf. The
  // steady state rows derive a ramp time of Tf / 2, so Tbase 10 gives 5. With several frequencies
  // and no factors, sample k lies at (k + 1) * 0.553 * Tbase / N. Given factors multiply Tbase
  // instead: 0.2 and 0.45 with Tbase 2 give 0.4 and 0.9, and maxSamplingTime is then the last
  // sample, not 0.9 * 2.
  const std::vector<BlockCase> cases = {
      {"waveholtz: wbase wins over a given Tbase", "{ wbase 2 Tbase 10 }", qb::pdet_WaveHoltz,
       2.0, kPi, kPi, 2.0 / kPi, {2.0}, {kPi}, kPi, 1, -1.0},
      {"steady state: Tbase kept, wbase dropped", "{ pdeSlnMode SteadyState wbase 2 Tbase 10 }",
       qb::pdet_SteadyState, 0.0, 10.0, 10.0, 1.0, {}, {}, 10.0, 1, 5.0},
      {"steady state: Tbase from wbase, ramp over two periods",
       "{ pdeSlnMode SteadyState wbase 4 TfFactor4Integral 2 }", qb::pdet_SteadyState, 0.0,
       kPi / 2, kPi, 1.0, {}, {}, kPi / 2, 1, kPi / 2},
      {"steady state: a given ramp time stays",
       "{ pdeSlnMode SteadyState Tbase 3 T4RampBumpFunctionsSteadyState 7 }",
       qb::pdet_SteadyState, 0.0, 3.0, 3.0, 1.0, {}, {}, 3.0, 1, 7.0},
      {"powers of addwBase", "{ Tbase 1 addwBase 2 addwPowerMax 3 }", qb::pdet_WaveHoltz, w1, 1.0,
       1.0, 2.0, {w1, 2 * w1, 4 * w1, 8 * w1},
       {0.553 / 4, 2 * 0.553 / 4, 3 * 0.553 / 4, 0.553}, 0.553, 4, -1.0},
      {"factors win over powers", "{ Tbase 1 addwPowerMax 3 addwFactors { 3 5 } }",
       qb::pdet_WaveHoltz, w1, 1.0, 1.0, 2.0, {w1, 3 * w1, 5 * w1},
       {0.553 / 3, 2 * 0.553 / 3, 0.553}, 0.553, 3, -1.0},
      {"one frequency ignores sampling factors",
       "{ wbase 1 TfFactor4Integral 2 samplingTimeFactors { 0.3 0.7 } }", qb::pdet_WaveHoltz,
       1.0, 2 * kPi, 4 * kPi, 2.0 / (4 * kPi), {1.0}, {4 * kPi}, 4 * kPi, 1, -1.0},
      {"sampling factors of added frequencies",
       "{ Tbase 2 addwFactors { 2 } samplingTimeFactors { 0.2 0.45 } maxRelativeTimeFactor 0.9 }",
       qb::pdet_WaveHoltz, kPi, 2.0, 2.0, 1.0, {kPi, 2 * kPi}, {0.4, 0.9}, 0.9, 2, -1.0},
      {"comments between keys", "{ # base frequency\n wbase 0.5 # period follows\n }",
       qb::pdet_WaveHoltz, 0.5, 4 * kPi, 4 * kPi, 2.0 / (4 * kPi), {0.5}, {4 * kPi}, 4 * kPi, 1,
       -1.0},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveHoltzOtherPDEConfig config = readConfig(c.text);
    // A block that was not finalized has no derived members worth comparing, so the test ends here
    // and does not go on to the later rows.
    ASSERT_TRUE(config.isFinalized());
    EXPECT_EQ(config.pdeSlnMode, c.mode);
    // The added 1 keeps the tolerance above zero for the steady state rows, which expect a wbase
    // of exactly 0.
    EXPECT_NEAR(config.wbase, c.wbase, 1e-14 * (1 + c.wbase));
    EXPECT_NEAR(config.Tbase, c.Tbase, 1e-14 * c.Tbase);
    EXPECT_NEAR(config.Tf, c.Tf, 1e-14 * c.Tf);
    EXPECT_NEAR(config.filterFactor, c.filterFactor, 1e-14 * c.filterFactor);
    expectListNear(config.ws, c.ws, 1e-14, "ws");
    expectListNear(config.samplingTimes, c.samplingTimes, 1e-14, "sampling times");
    EXPECT_NEAR(config.maxSamplingTime, c.maxSamplingTime, 1e-14 * c.maxSamplingTime);
    // Steady state counts one instant although it has no sampling times, so this number cannot be
    // taken from the length of c.samplingTimes.
    EXPECT_EQ(config.getNumInstants(), c.numInstants);
    EXPECT_EQ(config.b_addws, c.ws.size() > 1);
    EXPECT_EQ(config.hasMultipleFrequencies(), c.ws.size() > 1);
    // The size must match before the next loop indexes periods by the positions of ws.
    ASSERT_EQ(config.periods.size(), c.ws.size());
    for (std::size_t k = 0; k < c.ws.size(); ++k)
      EXPECT_NEAR(config.periods[k], 2 * kPi / c.ws[k], 1e-14 * config.periods[k]);
    if (c.mode == qb::pdet_SteadyState) {
      // Steady state drops its frequencies, yet the accessor still answers index 0 with 0.0 and
      // does not stop. Callers can therefore ask for the first frequency in either mode.
      EXPECT_EQ(config.num_ws, 0);
      EXPECT_NEAR(config.T4RampBumpFunctionsSteadyState, c.rampTime, 1e-14 * c.rampTime);
      EXPECT_EQ(config.getFrequency(0), 0.0);
      // The default of this factor is 0.553. Finalizing in steady state replaces it with 1, which
      // agrees with the expected maxSamplingTime being Tbase itself.
      EXPECT_DOUBLE_EQ(config.maxRelativeTimeFactor, 1.0);
      EXPECT_TRUE(config.addwFactors.empty());
    } else {
      EXPECT_EQ(config.num_ws, static_cast<int>(c.ws.size()));
      for (std::size_t k = 0; k < c.ws.size(); ++k)
        EXPECT_EQ(config.getFrequency(static_cast<int>(k)), config.ws[k]);
      // The complex form has two unknowns per frequency, Re and Im, and two equations per time,
      // value and rate, so its side is 2 * num_ws. The real form uses values alone and has side
      // num_ws.
      EXPECT_EQ(config.fd_2_td_complex.extent(0), 2 * config.num_ws);
      EXPECT_EQ(config.td_2_fd_real.extent(0), config.num_ws);
    }
  }
}

TEST(WaveHoltzConfig, ThreeFrequenciesSampleInDoubleArithmetic) {
  // The exact double values of (k + 1) * maxSamplingTime / 3 with maxSamplingTime = 0.553 * 1.
  const WaveHoltzOtherPDEConfig config = readConfig("{ Tbase 1 addwFactors { 2 4 } }");
  // Stops before the three indexed reads below if the count is wrong. Two added factors and the
  // base frequency make three.
  ASSERT_EQ(config.samplingTimes.size(), 3u);
  // EXPECT_EQ is meant here: these must be the same doubles. The product is formed before the
  // division, and an order such as (k + 1) * (0.553 / 3) can differ in the last bit.
  EXPECT_EQ(config.samplingTimes[0], 1 * 0.553 / 3);
  EXPECT_EQ(config.samplingTimes[1], 2 * 0.553 / 3);
  EXPECT_EQ(config.samplingTimes[2], 3 * 0.553 / 3);
}

TEST(WaveHoltzConfig, DefaultsAndKeysWithoutDerivation) {
  // Only constructed, never read from a block, so these are the values before any derivation.
  const WaveHoltzOtherPDEConfig d;
  EXPECT_EQ(d.pdeSlnMode, qb::pdet_WaveHoltz);
  EXPECT_EQ(d.projType, qb::proj_NoProjection);
  // A value of -1 means "not given". A block that leaves both wbase and Tbase without a positive
  // value is refused, as the failure cases show.
  EXPECT_EQ(d.wbase, -1.0);
  EXPECT_EQ(d.Tbase, -1.0);
  EXPECT_EQ(d.maxRelativeTimeFactor, 0.553);
  EXPECT_EQ(d.addwBase, 2);
  EXPECT_EQ(d.num_ws, 1);
  EXPECT_EQ(d.rampOption4NeumannSteadyState, qb::br01_3rdOrder);
  EXPECT_EQ(d.bumpOption4DirichletSteadyState, qb::br01_sin);
  // The list holds a0 alone, because at a0 = -1/4 the sine factor (4 * a0 + 1) / (2 pi) is zero
  // and no higher terms are set.
  EXPECT_EQ(d.filter.coefs, std::vector<double>{-0.25});
  EXPECT_EQ(d.filter.a0, -0.25);
  EXPECT_FALSE(d.isFinalized());

  // Keys that finalize does not touch in this mode, and a switch given as "true" (its first
  // character is neither y/1 nor n/0, so it leaves the member).
  const WaveHoltzOtherPDEConfig c = readConfig(
      "{ pdeSlnMode SteadyState Tbase 1 useOnlyU true globalKineticDamping yes projType Appelo "
      "rampOption4NeumannSteadyState br01_1stOrder bumpOption4DirichletSteadyState br01_none "
      "factor4Residual_val 0.5 orderInTimeZero 1 velReductionFactor 0.25 }");
  EXPECT_FALSE(c.useOnlyU);
  EXPECT_FALSE(c.globalKineticDamping) << "cleared unless values only in steady state";
  EXPECT_EQ(c.projType, qb::proj_NoProjection) << "steady state has no projection";
  EXPECT_EQ(c.rampOption4NeumannSteadyState, qb::br01_1stOrder);
  EXPECT_EQ(c.bumpOption4DirichletSteadyState, qb::br01_none);
  EXPECT_TRUE(c.b_factor4Residual_val);
  EXPECT_TRUE(c.orderInTimeZero) << "kept in steady state";
  EXPECT_EQ(c.velReductionFactor, 0.25);

  // The switch reader accepts both y and 1 for on. With useOnlyU set, the damping switch survives
  // finalizing, unlike in the block before.
  const WaveHoltzOtherPDEConfig s =
      readConfig("{ pdeSlnMode SteadyState Tbase 1 useOnlyU y globalKineticDamping 1 }");
  EXPECT_TRUE(s.useOnlyU);
  EXPECT_TRUE(s.globalKineticDamping);
  EXPECT_EQ(s.getNumInstants(), 1);

  // WaveHoltz resets the pseudo-time hand-overs and keeps a projection.
  const WaveHoltzOtherPDEConfig w = readConfig(
      "{ wbase 1 orderInTimeZero y velReductionFactor 0.3 projType Appelo useOnlyU y "
      "globalKineticDamping y }");
  // Both keys were given with other values in the block, so these checks show that finalizing
  // overrides what was read instead of filling in what was left out.
  EXPECT_FALSE(w.orderInTimeZero);
  EXPECT_EQ(w.velReductionFactor, 1.0);
  EXPECT_TRUE(w.usesProjection());
  EXPECT_FALSE(w.noProjection());
  // The block asks for damping and for values only, which is enough in steady state. In WaveHoltz
  // mode the switch is cleared all the same.
  EXPECT_FALSE(w.getGlobalKineticDamping());
}

// The fuzzing seeds are valid blocks that read to what they say; in WaveHoltz the conversion
// arrays a block gives are replaced.
TEST(WaveHoltzConfig, FuzzSeedsReadAsWritten) {
  const WaveHoltzOtherPDEConfig wh =
      readConfig(qbtest::fuzzSeed("keyword_blocks", "seed-waveholtz-configuration"));
  // All expected numbers of this seed follow from its base frequency 1.3 and the period T = 2 pi /
  // 1.3.
  const double w = 1.3, T = 2 * kPi / 1.3;
  expectListNear(wh.ws, {w, 2 * w, 3 * w}, 1e-15, "ws");
  expectListNear(wh.samplingTimes, {0.2 * T, 0.45 * T, 0.9 * T}, 1e-15, "sampling times");
  // The expected 2 / (2 * T) is the rule 2 / Tf with an integration time of two base periods.
  EXPECT_NEAR(wh.filterFactor, 2 / (2 * T), 1e-15);
  EXPECT_EQ(wh.filter.coefs.size(), 4u);
  // The extent must equal the three frequencies, because the conversions use the array derived
  // from the sampling times and not the one written in the block.
  EXPECT_EQ(wh.td_2_fd_real.extent(0), 3);
  EXPECT_FALSE(wh.useOnlyU);

  const WaveHoltzOtherPDEConfig ss =
      readConfig(qbtest::fuzzSeed("keyword_blocks", "seed-waveholtz-steady-state"));
  EXPECT_EQ(ss.pdeSlnMode, qb::pdet_SteadyState);
  EXPECT_EQ(ss.T4RampBumpFunctionsSteadyState, 4.0);
  EXPECT_TRUE(ss.globalKineticDamping);
  EXPECT_EQ(ss.bumpOption4DirichletSteadyState, qb::br01_infinitySmooth);

  WaveHoltzTimeFilter filter;
  std::istringstream in(qbtest::fuzzSeed("keyword_blocks", "seed-waveholtz-time-filter"));
  qb::readWaveHoltzTimeFilter(in, filter);
  // Entry n of the list multiplies sin(n theta) from n = 1 on. The 0.0 keeps the place of the
  // absent sine term, so that 0.1 still belongs to sin(2 theta).
  EXPECT_EQ(filter.coefs, (std::vector<double>{-0.25, 0.0, 0.1, -0.2, 0.05}));
  EXPECT_TRUE(filter.b_higherTerms);
  EXPECT_FALSE(filter.b_sinTerm);
}

// The override comes from a global instance that every block read consults. The test sets it by
// hand and has to reset it on both sides, or its setting would leak into other tests.
TEST(WaveHoltzConfig, WmaxOfTheParameterStudyOverridesWbase) {
  qb::resetConfigMakerInstance();
  qb::configMakerInstance.found = true;
  // The three lists run in parallel: the position of "wmax" among the names, here 1, picks the
  // alternative "-3". The group "other" before it shows that the match is by name and not by
  // position.
  qb::configMakerInstance.groupNames = {"other", "wmax"};
  qb::configMakerInstance.indices = {0, 1};
  qb::configMakerInstance.alternatives = {"7", "-3"};
  WaveHoltzOtherPDEConfig config = readConfig("{ wbase 1 }");
  // The alternative is -3 and the result is 3, so the magnitude is taken.
  EXPECT_EQ(config.wbase, 3.0);
  // The period follows from the overriding 3 and not from the 1 in the block, so the override has
  // to happen before the derivations.
  EXPECT_NEAR(config.Tbase, 2 * kPi / 3, 1e-15);
  // A block without wbase is not overridden.
  config = readConfig("{ Tbase 2 }");
  // Here wbase comes from Tbase, 2 pi / 2 = pi, while the wmax group is still set.
  EXPECT_NEAR(config.wbase, kPi, 1e-15);

  // A group whose alternative is no number, and an instance without the group, leave wbase.
  qb::configMakerInstance.alternatives = {"7", "high"};
  // The text "high" cannot be read as a number, so the block's own wbase stays.
  EXPECT_EQ(readConfig("{ wbase 1 }").wbase, 1.0);
  qb::configMakerInstance.groupNames = {"other"};
  qb::configMakerInstance.alternatives = {"7"};
  EXPECT_EQ(readConfig("{ wbase 1 }").wbase, 1.0);
  // Without this reset, a later test in the same process that reads a wbase would still see the
  // changed instance.
  qb::resetConfigMakerInstance();
}

TEST(WaveHoltzConfig, EmptyBlocksLeaveEverythingAsItWas) {
  WaveHoltzOtherPDEConfig config;
  // A value that is neither the default nor derivable from the input, so that any write to the
  // member would show.
  config.wbase = 5.0;
  std::istringstream in("} wbase");
  qb::readWaveHoltzConfig(in, config);
  EXPECT_FALSE(config.isFinalized());
  EXPECT_EQ(config.wbase, 5.0);
  EXPECT_TRUE(config.ws.empty());
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "wbase") << "nothing read past the lone }";

  WaveHoltzTimeFilter filter;
  // Changes a0 without updating the members derived from it. Had the reader finalized the filter,
  // the sine term would be on, since 4 * 0.1 + 1 is not zero, and coefs would begin with 0.1. The
  // checks below expect neither.
  filter.a0 = 0.1;
  std::istringstream f("}");
  qb::readWaveHoltzTimeFilter(f, filter);
  EXPECT_EQ(filter.a0, 0.1);
  EXPECT_FALSE(filter.b_sinTerm);
  EXPECT_EQ(filter.coefs, std::vector<double>{-0.25});
}

TEST(WaveHoltzConfig, FinalizeWritesItsNoticeAndSwitchesToValuesOnly) {
  const WaveHoltzOtherPDEConfig config = readConfig("{ wbase 1 factor4Residual_DT 0 }");
  // With a zero rate weight the residual cannot use rates, so finalizing turns on useOnlyU
  // although the block did not ask for it.
  EXPECT_TRUE(config.useOnlyU);
  EXPECT_FALSE(config.b_factor4Residual_DT);
  // Values only from the start: no notice.
  readConfig("{ wbase 1 factor4Residual_DT -1 useOnlyU y }");
  // Closing the file writes out what is still buffered; a read before this could miss the notice.
  qb::closeStartupFile(qb::StartupFile::EllipticSolverWarnings);
  // The whole file is compared byte for byte. A second notice from the block that already had
  // useOnlyU would fail here, and a change to the wording of the notice has to be made here too.
  EXPECT_EQ(qbtest::readFileOrEmpty("_ellipticSolverWarnings.txt"),
            "b_factor4Residual_DT == false because factor4Residual_DT = 0 Thus the solution "
            "cannot be a function of U dU/dT (u, v | E, H, ...) together.\n"
            "Accordingly, useOnlyU is turned from fasle to true\n");
}

TEST(WaveHoltzConfig, ModeNamesReadAndWrite) {
  const struct {
    const char* text;
    qb::pdeSlnModeT mode;
  } modes[] = {{"WaveHoltz", qb::pdet_WaveHoltz}, {"# c\n SteadyState", qb::pdet_SteadyState}};
  for (const auto& m : modes) {
    // Starts from the opposite mode, so a reader that left its argument alone would not pass by
    // accident.
    qb::pdeSlnModeT value = m.mode == qb::pdet_WaveHoltz ? qb::pdet_SteadyState : qb::pdet_WaveHoltz;
    std::istringstream in(m.text);
    qb::readPdeSlnMode(in, value);
    EXPECT_EQ(value, m.mode) << m.text;
    std::ostringstream out;
    qb::printPdeSlnMode(out, value);
    // The stream form and the string form of a mode must agree; the literal spelling is pinned
    // below.
    EXPECT_EQ(out.str(), qb::pdeSlnModeToString(m.mode));
  }
  EXPECT_EQ(qb::pdeSlnModeToString(qb::pdet_SteadyState), "SteadyState");
  EXPECT_EQ(qb::projTypeToString(qb::proj_Appelo), "Appelo");
  EXPECT_EQ(qb::projTypeToString(qb::proj_NoProjection), "NoProjection");
  // Starts from the other projection type, so that the extraction has to write it.
  qb::projTypeT p = qb::proj_NoProjection;
  std::istringstream in("Appelo");
  in >> p;
  EXPECT_EQ(p, qb::proj_Appelo);
  std::ostringstream out;
  out << p << ' ' << qb::pdet_WaveHoltz;
  EXPECT_EQ(out.str(), "Appelo WaveHoltz");
}

// ---------------------------------------------------------------- the filter kernel

// The kernel from its definition, every sine evaluated directly.
double closedFormKernel(double t, const std::vector<double>& ws, double Tf, double a0,
                        const std::vector<double>& higher) {
  // This factor ties the sine term to a0. It is zero at a0 = -1/4, where the default kernel keeps
  // only cosines, and 1 / pi at a0 = 0.25.
  const double sinFactor = (4 * a0 + 1) / (2 * kPi);
  // a0 enters here, outside the loop over the frequencies, so it counts once however many
  // frequencies there are.
  double sum = a0;
  for (double w : ws) {
    const double theta = w * t;
    sum += std::cos(theta) + sinFactor * std::sin(theta);
    // The list starts at the second harmonic: higher[0] multiplies sin(2 theta), hence n + 2 in
    // the argument.
    for (std::size_t n = 0; n < higher.size(); ++n)
      sum += higher[n] * std::sin(static_cast<double>(n + 2) * theta);
  }
  return 2.0 / Tf * sum;
}

TEST(WaveHoltzFilter, KernelMatchesItsClosedForm) {
  // The rows switch the sine term and the higher terms on and off separately, since each
  // combination gives a coefficient list of its own form. An empty an2 list has to count as no
  // higher terms.
  const struct {
    const char* name;
    const char* text;
    double a0;
    std::vector<double> higher;
    bool sinTerm, higherTerms;
  } cases[] = {
      {"defaults, one frequency", "{ wbase 1.7 }", -0.25, {}, false, false},
      {"sine term", "{ wbase 1.7 TfFactor4Integral 3 filter { a0 0.25 } }", 0.25, {}, true, false},
      {"higher terms without sine", "{ wbase 0.9 filter { a0 -0.25 an2 { 0.1 -0.2 0.05 } } }",
       -0.25, {0.1, -0.2, 0.05}, false, true},
      {"empty higher list", "{ wbase 0.9 filter { an2 { } } }", -0.25, {}, false, false},
      {"all terms, several frequencies",
       "{ wbase 1.1 addwFactors { 2 3 } filter { a0 0.1 an2 { 0.3 -0.15 0.2 0.05 } } }", 0.1,
       {0.3, -0.15, 0.2, 0.05}, true, true},
      {"defaults, several frequencies", "{ Tbase 2 addwBase 3 addwPowerMax 2 }", -0.25, {},
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveHoltzOtherPDEConfig config = readConfig(c.text);
    EXPECT_EQ(config.filter.b_sinTerm, c.sinTerm);
    EXPECT_EQ(config.filter.b_higherTerms, c.higherTerms);
    EXPECT_EQ(config.filter.coefs[0], c.a0);
    // At t = 0 every sine vanishes and the kernel is 2 / Tf * (a0 + number of frequencies). The
    // other times are not tied to the periods, so errors in the sine terms show there.
    for (double t : {0.0, 0.37, 1.9, 4.4, 11.3}) {
      // The closed form takes ws and Tf from the configuration itself, so this test checks the
      // kernel alone. The derivation of those two is checked in the block cases above.
      const double expected = closedFormKernel(t, config.ws, config.Tf, c.a0, c.higher);
      EXPECT_NEAR(config.timeFilter(t), expected, 1e-12 * (1 + std::fabs(expected))) << t;
    }
  }
  // With the defaults the kernel is (2/Tf)(cos(w t) - 1/4).
  const WaveHoltzOtherPDEConfig d = readConfig("{ wbase 2 TfFactor4Integral 2 }");
  // wbase 2 gives a period of pi and the factor 2 gives Tf = 2 pi, hence 2 / (2 pi). The angle is
  // 2 * 0.3 = 0.6.
  EXPECT_NEAR(d.timeFilter(0.3), (2 / (2 * kPi)) * (std::cos(0.6) - 0.25), 1e-15);
}

TEST(WaveHoltzFilter, SineFactorAndCoefficientList) {
  WaveHoltzTimeFilter filter;
  std::istringstream in("{ a0 0.25 an2 { 0.5 0.75 } }");
  qb::readWaveHoltzTimeFilter(in, filter);
  // With a0 = 0.25 the factor is (4 * 0.25 + 1) / (2 pi) = 2 / (2 pi), about 0.3183.
  EXPECT_NEAR(filter.sinFactor, 2.0 / (2 * kPi), 1e-16);
  // Fixes the layout: a0, then the sine factor, then the an2 values in the order given.
  EXPECT_EQ(filter.coefs, (std::vector<double>{0.25, filter.sinFactor, 0.5, 0.75}));
  EXPECT_EQ(filter.numCoefs, 4);
  // a0 within 1e-9 of -1/4 has no sine term.
  WaveHoltzTimeFilter near;
  std::istringstream n("{ a0 -0.2500000000001 }");
  qb::readWaveHoltzTimeFilter(n, near);
  // This a0 is 1e-13 away from -1/4, well within the threshold. The list then ends after a0 and
  // keeps no slot for the sine, as there are no higher terms behind it.
  EXPECT_FALSE(near.b_sinTerm);
  EXPECT_EQ(near.numCoefs, 1);
  // The multi-frequency kernel counts a0 once.
  EXPECT_NEAR(filter.evaluateMultiFrequency(0.0, {1.0, 2.0, 3.0}, 2.0), 2.0 * (0.25 + 3.0),
              1e-14);
}

// ---------------------------------------------------------------- residual values

struct ResidualCase {
  const char* name;
  // The tail of a block, closing brace included; the test puts the common beginning in front of
  // it.
  const char* block;
  // These say which of the four inputs are passed. An input that is off goes in as an empty
  // tensor.
  bool val, dt, val0, dt0;
  std::vector<double> resVal, resDT; // expected; empty: stays empty
};

TEST(WaveHoltzResidual, ContributionsOfEachModeAndInput) {
  const std::vector<double> v{1.0, -2.0, 3.5}, d{0.5, 4.0, -1.0}, v0{0.25, 1.0, -0.5},
      d0{2.0, -1.0, 0.75};
  // Builds fa * a + fb * b by component. An empty b adds nothing, which stands for a missing
  // initial value.
  auto lin = [](const std::vector<double>& a, double fa, const std::vector<double>& b, double fb) {
    std::vector<double> r(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) r[k] = fa * a[k] + (b.empty() ? 0.0 : fb * b[k]);
    return r;
  };
  // Both beginnings leave their brace open for the tail of each case. The weights 2 and 3 differ
  // so that a mix-up of the value and rate weights changes the result.
  const std::string wh = "{ wbase 1 factor4Residual_val 2 factor4Residual_DT 3 ";
  const std::string ss = "{ pdeSlnMode SteadyState Tbase 1 factor4Residual_val 2 factor4Residual_DT 3 ";
  // Traced for the first component: WaveHoltz gives 2 * 1 - 2 * 0.25 = 1.5 for the values and 3 *
  // 0.5 - 3 * 2 = -4.5 for the rates. Steady state does not subtract the initial rate, so its rate
  // part is 3 * 0.5 = 1.5. With useOnlyU that part goes into the values, 1.5 + 1.5 = 3, and resDT
  // stays empty.
  const std::vector<ResidualCase> cases = {
      {"waveholtz with initial values", "}", true, true, true, true, lin(v, 2, v0, -2),
       lin(d, 3, d0, -3)},
      {"waveholtz without initial values", "}", true, true, false, false, lin(v, 2, {}, 0),
       lin(d, 3, {}, 0)},
      {"waveholtz values only", "}", true, false, true, false, lin(v, 2, v0, -2), {}},
      {"waveholtz rates only", "}", false, true, false, true, {}, lin(d, 3, d0, -3)},
      {"waveholtz rates weighted zero", "factor4Residual_DT 0 }", true, true, false, true,
       lin(v, 2, {}, 0), {}},
      {"steady state, rates apart", "}", true, true, true, true, lin(v, 2, v0, -2),
       lin(d, 3, {}, 0)},
      {"steady state, rates into values", "useOnlyU y }", true, true, true, true,
       lin(lin(v, 2, v0, -2), 1, d, 3), {}},
      {"steady state, rates only into values", "useOnlyU y }", false, true, false, true,
       lin(d, 3, {}, 0), {}},
  };
  for (const ResidualCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The name of a case picks its mode: rfind at position 0 tests for the prefix "steady".
    // Renaming a case can therefore change which block it runs with.
    const bool steady = std::string(c.name).rfind("steady", 0) == 0;
    const WaveHoltzOtherPDEConfig config = readConfig((steady ? ss : wh) + c.block);
    const Tensor empty;
    // Declared anew for each case, because steady state adds to a rate residual that already holds
    // something.
    Tensor resVal, resDT;
    config.computeResidualValues(c.val ? vectorOf(v) : empty, c.dt ? vectorOf(d) : empty,
                                 c.val0 ? vectorOf(v0) : empty, c.dt0 ? vectorOf(d0) : empty,
                                 resVal, resDT);
    expectListNear(componentsOf(resVal), c.resVal, 1e-15, "resVal");
    expectListNear(componentsOf(resDT), c.resDT, 1e-15, "resDT");
  }
}

TEST(WaveHoltzResidual, GivenOutputsAreOverwrittenOrAddedTo) {
  const std::vector<double> v{1.0, 2.0}, d{3.0, -4.0};
  // WaveHoltz assigns.
  const WaveHoltzOtherPDEConfig wh = readConfig("{ wbase 1 factor4Residual_val 2 }");
  // Both outputs hold large numbers beforehand, so adding would give 102 and 53 where assigning
  // gives 2 and 3.
  Tensor resVal = vectorOf({100.0, 100.0}), resDT = vectorOf({50.0, 50.0});
  wh.computeResidualValues(vectorOf(v), vectorOf(d), Tensor(), Tensor(), resVal, resDT);
  expectListNear(componentsOf(resVal), {2.0, 4.0}, 1e-15, "resVal");
  // The block gives no rate weight and the rates arrive unchanged, so the default weight is 1.
  expectListNear(componentsOf(resDT), {3.0, -4.0}, 1e-15, "resDT");
  // Steady state adds the rates to what the rate residual holds.
  const WaveHoltzOtherPDEConfig ss = readConfig("{ pdeSlnMode SteadyState Tbase 1 }");
  // Filled again because the WaveHoltz call above left 3 and -4 in it.
  resDT = vectorOf({50.0, 50.0});
  ss.computeResidualValues(vectorOf(v), vectorOf(d), Tensor(), Tensor(), resVal, resDT);
  // 50 + 3 = 53 and 50 - 4 = 46. A caller that reuses the rate residual in steady state has to
  // clear it first if it wants this contribution alone.
  expectListNear(componentsOf(resDT), {53.0, 46.0}, 1e-15, "resDT");
}

// ---------------------------------------------------------------- conversions

// Samples at the sampling times of u(t) = Σ_j (Re_j cos w_j t - Im_j sin w_j t) and of its rate,
// for three-component Re_j and Im_j.
struct SampledField {
  // Indexed by frequency first and then by component.
  std::vector<std::vector<double>> re, im;
  // One tensor per sampling time, in the order of config.samplingTimes, which is the form the
  // conversions take.
  std::vector<Tensor> values, rates;
};

// Leaving out one part gives the fields that the real and imaginary conversions assume. The part
// left out is stored as zeros, so re and im have num_ws entries in every case.
SampledField sampleField(const WaveHoltzOtherPDEConfig& config, bool withRe, bool withIm) {
  SampledField f;
  const int N = config.num_ws;
  for (int j = 0; j < N; ++j) {
    // The components vary with j in different ways, so swapped frequencies or components would be
    // noticed. For j = 1, Re is (2, -0.5, 0.3) and Im is (-0.3, 2, -2.5).
    f.re.push_back(withRe ? std::vector<double>{1.0 + j, -0.5 * j, 0.3} : std::vector<double>(3));
    f.im.push_back(withIm ? std::vector<double>{0.7 - j, 2.0, -1.25 * (j + 1)}
                          : std::vector<double>(3));
  }
  // Takes as many samples as there are frequencies, since the conversions refuse other counts.
  for (int i = 0; i < N; ++i) {
    const double t = config.samplingTimes[static_cast<std::size_t>(i)];
    std::vector<double> u(3, 0.0), du(3, 0.0);
    for (int j = 0; j < N; ++j) {
      const double w = config.ws[static_cast<std::size_t>(j)];
      for (int k = 0; k < 3; ++k) {
        u[k] += f.re[j][k] * std::cos(w * t) - f.im[j][k] * std::sin(w * t);
        // The time derivative of the line above: each term gains a factor w, the cosine turns into
        // -sin and the -sin into -cos.
        du[k] += -f.re[j][k] * w * std::sin(w * t) - f.im[j][k] * w * std::cos(w * t);
      }
    }
    f.values.push_back(vectorOf(u));
    f.rates.push_back(vectorOf(du));
  }
  return f;
}

TEST(WaveHoltzConversion, SamplesComeBackAsTheirComponents) {
  // The blocks cover added factors with evenly spaced times, a single frequency, times given by
  // factors, and powers of a base with a longer integration time.
  for (const char* text : {"{ wbase 1.3 addwFactors { 2 3 } }", "{ wbase 0.8 }",
                           "{ Tbase 1.5 addwFactors { 2 5 } samplingTimeFactors { 0.17 0.41 0.9 } }",
                           "{ wbase 2 addwBase 2 addwPowerMax 2 TfFactor4Integral 2 }"}) {
    SCOPED_TRACE(text);
    const WaveHoltzOtherPDEConfig config = readConfig(text);
    const SampledField both = sampleField(config, true, true);
    // Passed in empty; the conversion itself has to give them one tensor per frequency, which the
    // size checks below confirm.
    std::vector<Tensor> re, im;
    config.timeToFrequencyComplex(both.values, both.rates, re, im);
    ASSERT_EQ(re.size(), static_cast<std::size_t>(config.num_ws));
    ASSERT_EQ(im.size(), re.size());
    for (int j = 0; j < config.num_ws; ++j) {
      expectListNear(componentsOf(re[j]), both.re[j], 1e-12, "Re");
      expectListNear(componentsOf(im[j]), both.im[j], 1e-12, "Im");
    }

    const SampledField real = sampleField(config, true, false);
    std::vector<Tensor> out;
    // The cosine-only form gets values and no rates. It is exact only for a field without
    // imaginary parts, which is why the samples are taken with Im = 0.
    config.timeToFrequencyReal(real.values, out);
    for (int j = 0; j < config.num_ws; ++j)
      expectListNear(componentsOf(out[j]), real.re[j], 1e-12, "Re only");

    const SampledField imaginary = sampleField(config, false, true);
    // The conversions add to tensors that are already there, so the real parts from the call above
    // have to go before out is used again.
    out.clear();
    // This form works from the rates, where Im appears with a cosine. With one frequency the
    // sample lies at whole periods, where the sine is zero and the values would carry nothing of
    // Im.
    config.timeToFrequencyImaginary(imaginary.rates, out);
    for (int j = 0; j < config.num_ws; ++j)
      expectListNear(componentsOf(out[j]), imaginary.im[j], 1e-12, "Im only");

    // Outputs that hold tensors are added to.
    std::vector<Tensor> acc(static_cast<std::size_t>(config.num_ws), vectorOf({1.0, 1.0, 1.0}));
    // Starts every component at 1, so the result must be the real part plus 1 and not the real
    // part alone.
    config.timeToFrequencyReal(real.values, acc);
    for (int j = 0; j < config.num_ws; ++j)
      expectListNear(componentsOf(acc[j]),
                     {real.re[j][0] + 1, real.re[j][1] + 1, real.re[j][2] + 1}, 1e-12, "sum");
  }
}

TEST(WaveHoltzConversion, NoAllocationOnceOutputsHaveTheirShapes) {
  // The filter has a sine term and higher terms, so the kernel calls below run through all its
  // terms for three frequencies.
  const WaveHoltzOtherPDEConfig config =
      readConfig("{ wbase 1.3 addwFactors { 2 3 } filter { a0 0.1 an2 { 0.2 0.1 } } }");
  const SampledField f = sampleField(config, true, true);
  std::vector<Tensor> re, im, real, imag;
  const Tensor val = vectorOf({1, 2, 3}), dt = vectorOf({4, 5, 6}), val0 = vectorOf({0, 1, 0});
  Tensor resVal, resDT;
  // Collects the kernel values so that the calls have a result that is used and can be checked at
  // the end.
  double sink = 0.0;
  // One round calls each of the three conversions, the residual and the filter. The empty tensor
  // made in it counts as well, so building one must not allocate either.
  auto run = [&] {
    config.timeToFrequencyComplex(f.values, f.rates, re, im);
    config.timeToFrequencyReal(f.values, real);
    config.timeToFrequencyImaginary(f.rates, imag);
    config.computeResidualValues(val, dt, val0, Tensor(), resVal, resDT);
    for (double t = 0.0; t < 5.0; t += 0.5) sink += config.timeFilter(t);
  };
  run(); // warm-up: the outputs take their shapes
  // Created after the first round, so that sizing the outputs does not count.
  const qbtest::AllocationWatch watch;
  for (int k = 0; k < 20; ++k) run();
  // Zero over all 20 further rounds. The conversion outputs keep growing because they are added
  // to, but their shapes no longer change.
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

// ---------------------------------------------------------------- copies

// The six conversion arrays, kept apart from the configuration they came from.
struct ConversionSnapshot {
  // Plain vectors are used because copying a blitz::Array gives a second view of the same memory,
  // and such a snapshot would change along with its source.
  std::vector<std::vector<double>> arrays;
};

ConversionSnapshot snapshotOf(const WaveHoltzOtherPDEConfig& c) {
  ConversionSnapshot s;
  for (const blitz::Array<double, 2>* a :
       {&c.fd_2_td_complex, &c.fd_2_td_real, &c.fd_2_td_imaginary, &c.td_2_fd_complex,
        &c.td_2_fd_real, &c.td_2_fd_imaginary}) {
    // Each list begins with the two extents, so arrays with the same entries but another shape do
    // not compare equal.
    std::vector<double> entries{static_cast<double>(a->extent(0)),
                                static_cast<double>(a->extent(1))};
    for (int i = 0; i < a->extent(0); ++i)
      for (int j = 0; j < a->extent(1); ++j) entries.push_back((*a)(i, j));
    s.arrays.push_back(entries);
  }
  return s;
}

// The configuration holds the arrays of the snapshot and turns samples of a known field back into
// its components.
void expectConverts(const WaveHoltzOtherPDEConfig& config, const ConversionSnapshot& expected,
                    const std::string& what) {
  SCOPED_TRACE(what);
  const ConversionSnapshot actual = snapshotOf(config);
  ASSERT_EQ(actual.arrays.size(), expected.arrays.size());
  // Compared exactly: a copy must hold the same doubles, and reading the same block twice must
  // derive the same ones.
  for (std::size_t k = 0; k < expected.arrays.size(); ++k)
    EXPECT_EQ(actual.arrays[k], expected.arrays[k]) << "array " << k;
  // The field is sampled at the configuration's own times, so this also checks that its times,
  // frequencies and arrays still belong together.
  const SampledField f = sampleField(config, true, true);
  std::vector<Tensor> re, im, real;
  config.timeToFrequencyComplex(f.values, f.rates, re, im);
  ASSERT_EQ(re.size(), static_cast<std::size_t>(config.num_ws));
  for (int j = 0; j < config.num_ws; ++j) {
    expectListNear(componentsOf(re[j]), f.re[j], 1e-12, "Re");
    expectListNear(componentsOf(im[j]), f.im[j], 1e-12, "Im");
  }
  const SampledField r = sampleField(config, true, false);
  config.timeToFrequencyReal(r.values, real);
  ASSERT_EQ(real.size(), static_cast<std::size_t>(config.num_ws));
  for (int j = 0; j < config.num_ws; ++j)
    expectListNear(componentsOf(real[j]), r.re[j], 1e-12, "Re only");
}

TEST(WaveHoltzCopies, CopiesAndAssignmentsOwnTheirArraysAndOutliveTheirSources) {
  // Three frequencies (6 x 6 complex arrays) and one (2 x 2), so that an assignment that kept the
  // target's shape would read past the smaller source or leave the larger one cut short.
  const std::string bigText = "{ wbase 1.3 addwFactors { 2 3 } }";
  const std::string smallText = "{ wbase 0.8 }";
  // Held by pointer so that the sources can be destroyed in the middle of the test while their
  // copies live on.
  auto big = std::make_unique<WaveHoltzOtherPDEConfig>(readConfig(bigText));
  auto small = std::make_unique<WaveHoltzOtherPDEConfig>(readConfig(smallText));
  // Taken before any copy is made, so later comparisons do not depend on the sources being
  // unchanged.
  const ConversionSnapshot bigArrays = snapshotOf(*big), smallArrays = snapshotOf(*small);

  auto copyOfBig = std::make_unique<WaveHoltzOtherPDEConfig>(*big);
  auto copyOfSmall = std::make_unique<WaveHoltzOtherPDEConfig>(*small);
  expectConverts(*copyOfBig, bigArrays, "copy of the three-frequency configuration");
  expectConverts(*copyOfSmall, smallArrays, "copy of the one-frequency configuration");

  // Finalising a copy again with another frequency of the same count rewrites its arrays in
  // place; the source must keep its own.
  {
    std::istringstream in("{ wbase 2.1 }");
    qb::readWaveHoltzConfig(in, *copyOfSmall);
  }
  // A configuration read from scratch gives the reference, so that what the copy held before must
  // leave no trace in its arrays.
  const ConversionSnapshot rereadArrays = snapshotOf(readConfig("{ wbase 2.1 }"));
  expectConverts(*copyOfSmall, rereadArrays, "copy read again");
  // If the copy shared its memory with the source, the source would now hold the arrays for 2.1
  // instead of 0.8.
  expectConverts(*small, smallArrays, "source of the copy read again");

  // Assignments across sizes, both ways, then onto itself.
  *copyOfBig = *small;
  *copyOfSmall = *big;
  // The target had 6 x 6 complex arrays and must now have 2 x 2. The extents at the head of each
  // snapshot list make this visible.
  expectConverts(*copyOfBig, smallArrays, "three frequencies assigned one");
  expectConverts(*copyOfSmall, bigArrays, "one frequency assigned three");
  // A second name for the same object, which makes the next statement an assignment to itself. An
  // assignment that released its arrays before copying would lose them there.
  WaveHoltzOtherPDEConfig& alias = *copyOfSmall;
  *copyOfSmall = alias;
  expectConverts(*copyOfSmall, bigArrays, "assigned to itself");
  {
    // Again three frequencies, so the arrays keep their size and are rewritten in place. An
    // assignment that shared memory would carry the new numbers over into big.
    std::istringstream in("{ wbase 0.5 addwFactors { 4 5 } }");
    qb::readWaveHoltzConfig(in, *copyOfSmall);
  }
  expectConverts(*big, bigArrays, "source of an assignment read again");

  // The sources go first; the copies stay whole without them, then go in their turn.
  big.reset();
  small.reset();
  expectConverts(*copyOfBig, smallArrays, "after the sources are destroyed");
  // Looks at an ordinary member as well, since the snapshot covers only the conversion arrays.
  EXPECT_EQ(copyOfBig->ws, std::vector<double>{0.8});
  // The copies are destroyed after their sources and one at a time, so memory with two owners
  // would be released a second time here.
  copyOfBig.reset();
  copyOfSmall.reset();
}

// ---------------------------------------------------------------- failures

TEST(WaveHoltzFailures, BlockErrors) {
  // The messages are matched as written. Among the cases, the bounds 0.5 and -0.5 for a0 are
  // themselves excluded, and the factors 2 and 3 together with the base make three frequencies
  // against two sampling factors.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"wbase 1 }", "istream should start with {\n"},
      {"{ wbase 1 nonsense 2 }", "invalid option\n"},
      {"{ wbase one }", "invalid file format for reading double\n"},
      {"{ wbase 1 addwBase two }", "invalid file format for reading integer\n"},
      {"{ wbase 1 useOnlyU", "invalid file format for reading boolean\n"},
      {"{ pdeSlnMode Steady }", "invalid input parameter\n"},
      {"{ projType", "invalid file format for reading double\n"},
      {"{ wbase 1 filter ( }", "istream should start with {\n"},
      {"{ wbase 1 filter { b0 1 } }", "invalid option\n"},
      {"{ wbase 1 filter { a0 0.5 } }",
       "filter coefficient a0 must satisfy |a0| < 0.5 (the condition below equation 2.21 of the "
       "published WaveHoltz method)\n"},
      {"{ wbase 1 filter { a0 -0.5 } }",
       "filter coefficient a0 must satisfy |a0| < 0.5 (the condition below equation 2.21 of the "
       "published WaveHoltz method)\n"},
      {"{ TfFactor4Integral 2 }", "both Tbase and wBase are not provided!\n"},
      {"{ wbase -1 Tbase 0 }", "both Tbase and wBase are not provided!\n"},
      {"{ wbase 1 addwFactors { 2 3 } samplingTimeFactors { 0.2 0.4 } }",
       "(szTimeFactors != num_ws), number of sampling times and sampling frequencies should be "
       "equal\n"},
      {"{ wbase 1", "end of input while reading the closing } of the WaveHoltz configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(readConfig(c.text), c.message);
  }
}

TEST(WaveHoltzFailures, SingularSamplingStopsTheConversionsThatNeedItNamingTimesAndFrequencies) {
  // Equal sampling factors give two equal rows, and the added factor 1 repeats the base frequency
  // and gives two equal columns. In the last row 1.6 = 2 - 0.4, so cos(0.8 pi) = cos(3.2 pi),
  // about -0.809, while the sines have opposite signs. That sign is what lets the complex form
  // tell the two times apart.
  const struct {
    const char* text;
    const char* array; // the first conversion array named by the stop of the cosine-only forms
    const char* frequencies;
    bool complexInverts;
  } cases[] = {
      {"{ wbase 1 addwFactors { 2 } samplingTimeFactors { 0.3 0.3 } }", "fd_2_td_real",
       "frequencies (1, 2)", false},
      {"{ wbase 1 addwFactors { 3 1 } }", "fd_2_td_real", "frequencies (1, 3, 1)", false},
      // Multiples of the base frequency take equal cosines at 0.4 and 1.6 base periods: the
      // complex form inverts, the real and imaginary forms do not.
      {"{ wbase 1 addwFactors { 2 3 } samplingTimeFactors { 0.4 0.9 1.6 } }", "fd_2_td_real",
       "frequencies (1, 2, 3)", true},
  };
  // All four pieces must occur in what the child process writes to stderr: the array, the times,
  // the frequencies and the hint about equal factors.
  const auto stopsWith = [](const std::string& array, const char* frequencies) {
    return ::testing::AllOf(
        ::testing::HasSubstr("conversion array " + array + " cannot be inverted: "),
                            ::testing::HasSubstr("sampling times ("),
                            ::testing::HasSubstr(frequencies),
                            ::testing::HasSubstr("two equal sampling factors"));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Finalising does not stop: a run may need only the forms that invert.
    const WaveHoltzOtherPDEConfig config = readConfig(c.text);
    // Also the number of samples to take, so that the conversions get past their count check and
    // reach the inversion.
    const int n = config.num_ws;
    std::vector<Tensor> values, rates, re, im;
    for (int i = 0; i < n; ++i) {
      const double t = config.samplingTimes[static_cast<std::size_t>(i)];
      // u(t) = cos(t): the base frequency's real part 1, everything else 0.
      values.push_back(vectorOf({std::cos(t)}));
      rates.push_back(vectorOf({-std::sin(t)}));
    }
    // EXPECT_EXIT runs the call in a child process. Nothing it does to re reaches this process, so
    // re and im are still empty for the complex conversion below.
    EXPECT_EXIT(config.timeToFrequencyReal(values, re), ::testing::ExitedWithCode(2),
                stopsWith(c.array, c.frequencies));
    // The child writes the report into the shared working directory, so it can be read here after
    // the child has ended.
    EXPECT_NE(qbtest::readFileOrEmpty("crash_report.txt").find("cannot be inverted"),
              std::string::npos);
    EXPECT_EXIT(config.timeToFrequencyImaginary(values, im), ::testing::ExitedWithCode(2),
                stopsWith("fd_2_td_imaginary", c.frequencies));
    if (!c.complexInverts) {
      EXPECT_EXIT(config.timeToFrequencyComplex(values, rates, re, im),
                  ::testing::ExitedWithCode(2), stopsWith("fd_2_td_complex", c.frequencies));
      // The complex call must not run in this process when it cannot invert, because it would end
      // the test program.
      continue;
    }
    config.timeToFrequencyComplex(values, rates, re, im);
    ASSERT_EQ(static_cast<int>(re.size()), n);
    ASSERT_EQ(static_cast<int>(im.size()), n);
    for (int j = 0; j < n; ++j) {
      // The field is cos(t) and the base frequency is 1, so only entry 0 has a real part, and
      // every imaginary part is zero.
      EXPECT_NEAR(re[static_cast<std::size_t>(j)][0], j == 0 ? 1.0 : 0.0, 1e-12) << j;
      EXPECT_NEAR(im[static_cast<std::size_t>(j)][0], 0.0, 1e-12) << j;
    }
  }
}

TEST(WaveHoltzFailures, UnfinalisedConfigurationStopsWhenItsDerivationsAreUsed) {
  WaveHoltzOtherPDEConfig config;
  // A lone closing brace is accepted as an empty block, and the configuration stays unfinalized
  // without any message at this point.
  std::istringstream in("}");
  qb::readWaveHoltzConfig(in, config);
  // One sample of one component, so the inputs are not empty and the missing derivations are what
  // stops the calls.
  const std::vector<Tensor> samples(1, vectorOf({1.0}));
  std::vector<Tensor> out, out2;
  Tensor a, b;
  const std::string prefix =
      "the WaveHoltz configuration was never finalised (its block was empty or not read), so ";
  const std::string tail = " has no frequencies, sampling times or conversion arrays\n";
  // Index 0 stops here, whereas a finalized steady state configuration answers it with 0.
  QB_EXPECT_FATAL(config.getFrequency(0), prefix + "a frequency" + tail);
  QB_EXPECT_FATAL(config.getNumInstants(), prefix + "the number of instants" + tail);
  QB_EXPECT_FATAL(config.timeFilter(0.5), prefix + "the time filter" + tail);
  QB_EXPECT_FATAL(config.timeToFrequencyReal(samples, out),
                  prefix + "the time-to-frequency conversion" + tail);
  QB_EXPECT_FATAL(config.timeToFrequencyComplex(samples, samples, out, out2),
                  prefix + "the time-to-frequency conversion" + tail);
  // The empty tensor a serves for the missing inputs and for the first output alike. This is
  // harmless only because the call stops before it computes anything.
  QB_EXPECT_FATAL(config.computeResidualValues(samples[0], a, a, a, a, b),
                  prefix + "the residual" + tail);
}

TEST(WaveHoltzFailures, OperationsOutsideTheirModeOrShape) {
  const WaveHoltzOtherPDEConfig steady = readConfig("{ pdeSlnMode SteadyState Tbase 1 }");
  QB_EXPECT_FATAL(steady.timeFilter(0.1), "No time filter is implemented for this type\n");
  // The offending mode is echoed to the console before the stop, and the echo is checked together
  // with the message.
  QB_EXPECT_ECHO_THEN_FATAL(steady.timeFilter(0.1), "pdeSlnMode\tSteadyState\n",
                            "No time filter is implemented for this type\n");

  // Two frequencies, the base and its double, which the count and index checks below rely on.
  const WaveHoltzOtherPDEConfig wh = readConfig("{ wbase 1 addwFactors { 2 } }");
  Tensor a, b;
  const Tensor empty;
  // An initial value alone would have nothing to be subtracted from, so at least one of the
  // current value and rate has to be given.
  QB_EXPECT_FATAL(wh.computeResidualValues(empty, empty, empty, empty, a, b),
                  "((!hasVal) && (!hasDT))\n");
  QB_EXPECT_ECHO_THEN_FATAL(
      wh.computeResidualValues(empty, empty, empty, empty, a, b),
      "This error means that values are not put in the mesh. This is generally because either "
      "All_Steps_Until_Given_x_Put_in_ICGird() is not executed OR FEM solve () "
      "FEMSolution_ComputeSlab is not called.\n",
      "((!hasVal) && (!hasDT))\n");
  WaveHoltzOtherPDEConfig odd = wh;
  // The cast makes a mode that has no enumerator. It is set on a copy after finalizing, so that
  // the check inside the residual is reached and wh stays usable.
  odd.pdeSlnMode = static_cast<qb::pdeSlnModeT>(7);
  QB_EXPECT_FATAL(odd.computeResidualValues(vectorOf({1.0}), empty, empty, empty, a, b),
                  "Invlaid pdeSlnMode\n");
  QB_EXPECT_ECHO_THEN_FATAL(odd.computeResidualValues(vectorOf({1.0}), empty, empty, empty, a, b),
                            "pdeSlnMode\t7\n", "Invlaid pdeSlnMode\n");
  // An output that already has components must have as many as the field values; here it has one
  // against two.
  Tensor shortRes = vectorOf({0.0});
  QB_EXPECT_FATAL(wh.computeResidualValues(vectorOf({1.0, 2.0}), empty, empty, empty, shortRes, b),
                  "the residual values differ from the field values in their number of "
                  "components\n");

  // For the two frequencies of wh, the first list is one sample short and the second fits.
  const std::vector<Tensor> one(1, vectorOf({1.0})), two(2, vectorOf({1.0}));
  std::vector<Tensor> out, out2;
  const std::string count =
      "(numTimes != num_ws), should have the same number of time sampling and target frequencies\n";
  QB_EXPECT_FATAL(wh.timeToFrequencyReal(one, out), count);
  QB_EXPECT_FATAL(wh.timeToFrequencyImaginary(one, out), count);
  // The values have the right count and the rates do not, so both lists have to be checked.
  QB_EXPECT_FATAL(wh.timeToFrequencyComplex(two, one, out, out2), count);
  // The count is right here, but the two samples have one and two components.
  const std::vector<Tensor> mixed = {vectorOf({1.0}), vectorOf({1.0, 2.0})};
  QB_EXPECT_FATAL(wh.timeToFrequencyReal(mixed, out),
                  "the samples of a time-to-frequency conversion are empty or differ in their "
                  "number of components\n");
  // The valid indices are 0 and 1, so 2 is the first one outside.
  QB_EXPECT_FATAL(wh.getFrequency(2),
                  "frequency index 2 outside the 2 frequencies of the WaveHoltz configuration\n");

  QB_EXPECT_FATAL(qb::pdeSlnModeToString(2), "invalid dat\n");
  QB_EXPECT_ECHO_THEN_FATAL(qb::pdeSlnModeToString(2), "2\n", "invalid dat\n");
  QB_EXPECT_FATAL(qb::projTypeToString(-1), "invalid dat\n");
  // 10^9 still fits a 32-bit int and 10^10 does not, so the stop names the tenth power although
  // the block asks for twelve.
  QB_EXPECT_FATAL(readConfig("{ Tbase 1 addwBase 10 addwPowerMax 12 }"),
                  "the added frequency factor 10^10 of the WaveHoltz configuration is too large\n");
}

}  // namespace
