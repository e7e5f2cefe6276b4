/*
 * Reads pseudo-time settings from brace-delimited text and checks both the stored values and the
 * quantities computed from them. Reading has stages that the tests separate: the keys of the
 * block, then values of a slab instant that replace some of them, then end rules that reconcile
 * switches with numbers. The later tests skip the reader and set members directly, so that time
 * scales, steps and parabolic coefficients can be checked by hand.
 */
#include "config/pdepseudotimemngr.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// A null instant means the block's own values stand. Malformed text stops inside read, so the
// manager comes back only from readable text.
PdePseudoTimeMngr readMngr(const std::string& text, const PseudoTimeInstantValues* instant = nullptr) {
  std::istringstream in(text);
  PdePseudoTimeMngr m;
  m.read(in, instant);
  return m;
}

// Even an empty block changes the object: with no active parabolic penalty the end rules turn
// parabolicAlphaBar from -1 into 0 and hPower from 1 into 0. The lone brace further down shows the
// constructed values for comparison.
TEST(PdePseudoTimeMngrRead, EmptyBlockRunsOnlyTheEndRules) {
  const PdePseudoTimeMngr m = readMngr("{ }");
  EXPECT_TRUE(m.isRead);
  EXPECT_EQ(kdf_off, m.kinDmpFreqT);
  EXPECT_EQ(vdmp_unspecified, m.visDmpT);
  EXPECT_FALSE(m.parabolicActive);
  EXPECT_DOUBLE_EQ(0.0, m.parabolicAlphaBar);
  EXPECT_DOUBLE_EQ(0.0, m.hPower);
  EXPECT_EQ(pdet_hyperbolic, m.pdeType);
  EXPECT_DOUBLE_EQ(16.0, m.delTauMax);
  EXPECT_EQ(ldg_LDGBeta, m.epa);

  // A lone closing brace leaves everything as constructed.
  const PdePseudoTimeMngr untouched = readMngr("}");
  EXPECT_FALSE(untouched.isRead);
  EXPECT_DOUBLE_EQ(-1.0, untouched.parabolicAlphaBar);
  EXPECT_DOUBLE_EQ(1.0, untouched.hPower);
}

// The number has the last word over the named switch. A factor of 0.5 alone turns kinetic damping
// to always and 0.9 keeps a named nLevels, but a factor of one switches it off whatever the name
// says. Viscous damping does the same around zero.
TEST(PdePseudoTimeMngrRead, DampingSwitchesFollowTheirValues) {
  EXPECT_EQ(kdf_always, readMngr("{ velocityReductionFactor 0.5 }").kinDmpFreqT);
  // The factor differs from 1 by only 5e-8 and must count as one, so the comparison needs a
  // tolerance.
  EXPECT_EQ(kdf_off,
            readMngr("{ velocityReductionFactor 1.00000005 kinDmpFreqT nLevels }").kinDmpFreqT);
  EXPECT_EQ(kdf_nLevels,
            readMngr("{ velocityReductionFactor 0.9 kinDmpFreqT nLevels }").kinDmpFreqT);
  EXPECT_EQ(vdmp_off, readMngr("{ visousDampingPara0 0 }").visDmpT);
  EXPECT_EQ(vdmp_const, readMngr("{ visousDampingPara0 0.3 }").visDmpT);
  EXPECT_EQ(vdmp_off, readMngr("{ visousDampingPara0 0 visDmpT const }").visDmpT);
}

// Both blocks give the same penalty numbers; only hasPseudoTime differs, and with it the end rules
// zero them. The first block also carries a # comment, whose newline is needed for the closing
// brace to be read.
TEST(PdePseudoTimeMngrRead, ParabolicPenaltyKeptOnlyWithoutPseudoTime) {
  const PdePseudoTimeMngr kept =
      readMngr("{ pdeType parabolic parabolicAlphaBar 2 hPower 0.5 # comment\n }");
  EXPECT_TRUE(kept.parabolicActive);
  EXPECT_TRUE(kept.hPowerActive);
  EXPECT_DOUBLE_EQ(2.0, kept.parabolicAlphaBar);
  EXPECT_DOUBLE_EQ(0.5, kept.hPower);
  const PdePseudoTimeMngr dropped =
      readMngr("{ pdeType parabolic hasPseudoTime yes parabolicAlphaBar 2 hPower 0.5 }");
  EXPECT_TRUE(dropped.hasPseudoTime);
  EXPECT_FALSE(dropped.parabolicActive);
  EXPECT_DOUBLE_EQ(0.0, dropped.parabolicAlphaBar);
  EXPECT_DOUBLE_EQ(0.0, dropped.hPower);
}

// A short V_LDG list leaves the remaining components at zero. The switches accept 1 and y as true,
// while maybe does not turn its switch on.
TEST(PdePseudoTimeMngrRead, ListsMapsNamesAndSwitches) {
  const PdePseudoTimeMngr m = readMngr(
      "{ V_LDG { 5 } epa Lorcher pts_type domain_size_d_speed CpParabolicFactor { 2 { ( 1 , 3.0 ) "
      "( 2 , 4.0 ) } 3 { ( 1 , 1.0 ) } 2 { ( 1 , 6.0 ) } } startNonzeroDelTauFromISlnCnt0 1 "
      "make_zero_fxnlLinear y make_basisFunctions_xDepOnly maybe hUniform 0.5 pUniform 2 }");
  EXPECT_DOUBLE_EQ(5.0, m.V_LDG[0]);
  EXPECT_DOUBLE_EQ(0.0, m.V_LDG[1]);
  EXPECT_DOUBLE_EQ(0.0, m.V_LDG[2]);
  EXPECT_EQ(ldg_Lorcher, m.epa);
  EXPECT_EQ(pts_domain_size_d_speed, m.pts_type);
  ASSERT_EQ(2u, m.CpParabolicFactor.size());
  // A dimension given twice keeps its later map.
  EXPECT_EQ(1u, m.CpParabolicFactor.at(2).size());
  EXPECT_DOUBLE_EQ(6.0, m.CpParabolicFactor.at(2).at(1));
  EXPECT_TRUE(m.startNonzeroDelTauFromISlnCnt0);
  EXPECT_TRUE(m.make_zero_fxnlLinear);
  EXPECT_FALSE(m.make_basisFunctions_xDepOnly);
  EXPECT_DOUBLE_EQ(0.5, m.hUniform);
  EXPECT_EQ(2, m.pUniform);
}

// With p0 at zero the type becomes parabolic against the block's hyperbolic, and nu becomes 1 / 8,
// which matches 1 / (p1 * p2) = 1 / (2 * 4). The block's nu 3 is lost.
TEST(PdePseudoTimeMngrRead, SlabInstantValuesReplaceTheBlocks) {
  PseudoTimeInstantValues inst;
  inst.hasMaterial = true;
  inst.p0 = 0.0;
  inst.p1 = 2.0;
  inst.p2 = 4.0;
  inst.hasVelocityReduction = true;
  inst.velocityReductionFactor = 0.25;
  inst.hasXDepOnlyBasis = true;
  inst.xDepOnlyBasis = true;
  const PdePseudoTimeMngr m = readMngr(
      "{ pdeType hyperbolic nu 3 ca 7 velocityReductionFactor 1 make_basisFunctions_xDepOnly n }",
      &inst);
  EXPECT_EQ(pdet_parabolic, m.pdeType);
  EXPECT_DOUBLE_EQ(1.0 / 8.0, m.nu);
  EXPECT_DOUBLE_EQ(7.0, m.ca); // p0 not above the tiny value
  EXPECT_DOUBLE_EQ(0.25, m.velocityReductionFactor);
  // The block's factor of 1 would have given kdf_off. Getting kdf_always shows that the instant's
  // 0.25 is in place before the end rules run.
  EXPECT_EQ(kdf_always, m.kinDmpFreqT);
  EXPECT_TRUE(m.make_basisFunctions_xDepOnly);
  // A p0 above the tiny value flips the outcome: the type is hyperbolic although the block says
  // parabolic, and now ca is replaced as well.
  inst.p0 = 0.5;
  const PdePseudoTimeMngr h = readMngr("{ pdeType parabolic ca 7 }", &inst);
  EXPECT_EQ(pdet_hyperbolic, h.pdeType);
  EXPECT_DOUBLE_EQ(1.0, h.ca); // sqrt(1 / 0.5 / 2)
}

// The cases cover a missing opening brace, an unknown key, a value of the wrong kind, an unknown
// name, input that ends after a key, and faults inside the nested factor map.
TEST(PdePseudoTimeMngrRead, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "istream should start with {"},
      {"( }", "istream should start with {"},
      {"{ colour 1 }", "invalid option\n"},
      {"{ L x }", "invalid file format for reading double\n"},
      {"{ epa none }", "invalid input parameter\n"},
      {"{ visDmpT", "invalid file format for reading double\n"},
      {"{ CpParabolicFactor ( }", "CpParabolicFactor should start with {"},
      {"{ CpParabolicFactor { two { } } }", "Must read an integer for dimension\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readMngr(c.text); })) << c.text;
  QB_EXPECT_FATAL(readMngr("{ nonsense }"), "invalid option\n");
}

// The three LDG options go out and back through one stream, starting from another variable's value
// so that the read has to set it. The other enumerations are checked by name, and a value outside
// the names must stop.
TEST(PdePseudoTimeMngrNames, WriteAndReadBackEveryName) {
  for (int v = 0; v < 3; ++v) {
    std::stringstream s;
    s << static_cast<LDGOptionT>(v);
    LDGOptionT back = ldg_ave;
    s >> back;
    EXPECT_EQ(v, back);
  }
  EXPECT_EQ("maxKineticEnergy", getKinDmpFreqTName(kdf_maxKineticEnergy));
  EXPECT_EQ("same_d_a_Speeds", getPseudoTimeScaleTName(pts_same_d_a_Speeds));
  EXPECT_EQ("const", getVisDmpTName(vdmp_const));
  QB_EXPECT_FATAL(getVisDmpTName(static_cast<VisDmpT>(7)), "invalid dat\n");
}

// With L = 2, nu = 0.5 and ca = 4 the expected scales are L * L / nu = 8, L / ca = 0.5 and nu /
// (ca * ca) = 0.5 / 16. For the constant type tauFactor is itself the scale, hence 3.
TEST(PdePseudoTimeMngrValues, TimeScaleByScaleType) {
  PdePseudoTimeMngr m;
  m.tauFactor = 1.0;
  m.L = 2.0;
  m.nu = 0.5;
  m.ca = 4.0;
  m.pts_type = pts_domain_size_d_speed;
  EXPECT_DOUBLE_EQ(8.0, m.computeTimeScale());
  m.pts_type = pts_domain_size_a_speed;
  EXPECT_DOUBLE_EQ(0.5, m.computeTimeScale());
  m.pts_type = pts_same_d_a_Speeds;
  EXPECT_DOUBLE_EQ(0.5 / 16.0, m.computeTimeScale());
  m.tauFactor = 3.0;
  m.pts_type = pts_constant;
  EXPECT_DOUBLE_EQ(3.0, m.computeTimeScale());
}

// The first argument counts solutions and the second iterations. Solution 0 normally has an
// infinite step, returned as half the largest double together with the flag. The flag must be
// cleared again by the next finite answer.
TEST(PdePseudoTimeMngrValues, PseudoTimeStepBySolutionAndIterationCount) {
  PdePseudoTimeMngr m;
  bool infinite = false;
  EXPECT_DOUBLE_EQ(8.988465674311579e307, m.getPseudoTimeStep(0, 4, infinite));
  EXPECT_TRUE(infinite);
  // The full step of 16 belongs to solution 1 here, so solution 3 has been halved twice: 16 / 4 =
  // 4.
  EXPECT_DOUBLE_EQ(4.0, m.getPseudoTimeStep(3, 0, infinite));
  EXPECT_FALSE(infinite);
  m.delTau_factorIterN = 3.0;
  m.startNonzeroDelTauFromISlnCnt0 = true;
  EXPECT_DOUBLE_EQ(16.0 * 9.0, m.getPseudoTimeStep(0, 2, infinite));
  EXPECT_FALSE(infinite);
  // With the switch on, the full step already belongs to solution 0, so solution 3 is halved three
  // times: 16 / 8 = 2. One iteration then multiplies by the factor 3, giving 6.
  EXPECT_DOUBLE_EQ(16.0 / 8.0 * 3.0, m.getPseudoTimeStep(3, 1, infinite));
}

// The answer -1 stands for no coefficient: a hyperbolic type, a dimension or order missing from
// the factor map, or uniform values not yet set. Otherwise the numbers follow nu / (factor * h),
// so h = 0.5 gives 3 / (4 * 0.5) = 1.5 and h = 0.25 gives 3.
TEST(PdePseudoTimeMngrValues, ParabolicCoefficients) {
  PdePseudoTimeMngr m;
  m.nu = 3.0;
  m.CpParabolicFactor[2][1] = 4.0;
  EXPECT_DOUBLE_EQ(-1.0, m.getParabolicCoefficient(2, 0.5, 1)); // hyperbolic
  m.pdeType = pdet_parabolic;
  EXPECT_DOUBLE_EQ(1.5, m.getParabolicCoefficient(2, 0.5, 1));
  EXPECT_DOUBLE_EQ(-1.0, m.getParabolicCoefficient(2, 0.5, 2));
  EXPECT_DOUBLE_EQ(-1.0, m.getParabolicCoefficient(3, 0.5, 1));
  EXPECT_DOUBLE_EQ(-1.0, m.getUniformParabolicCoefficient());
  m.hUniform = 0.25;
  m.pUniform = 1;
  m.dimUniform = 2;
  EXPECT_DOUBLE_EQ(3.0, m.getUniformParabolicCoefficient());
  m.pdeType = pdet_none;
  QB_EXPECT_FATAL(m.getParabolicCoefficient(2, 0.5, 1), "Invalid pdeType\n");
}

} // namespace
