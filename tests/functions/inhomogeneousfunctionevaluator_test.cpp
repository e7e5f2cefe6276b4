/*
 * Checks the evaluator that turns a coordinate into 13 material values, from reading its braced
 * text, through setUp, to evaluation. setUp derives the stiffness constants, the coordinate
 * transform and the angle switch; evaluation then scales the constants by numbers taken from a
 * function database. Those numbers are linear maps of base functions, which see the transformed
 * coordinate. The helpers read from a string, evaluate into a fresh vector, or return the message
 * of a stop. Further tests cover defaults, fracture strength and malformed input.
 */
#include "functions/inhomogeneousfunctionevaluator.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Indices of evaluateMaterialValues.
enum { kSn = 0, kSn2, kC00, kC01, kC11, kC02, kC12, kC22, kE, kNu, kRho, kMean, kOne };

void readEvaluator(InhomogeneousFunctionEvaluator& ev, const std::string& text) {
  std::istringstream in(text);
  ev.read(in);
}

std::vector<double> valuesAt(InhomogeneousFunctionEvaluator& ev, const std::vector<double>& x) {
  // Evaluation appends to its output, so the vector has to start empty for the indices above to
  // hold.
  std::vector<double> values;
  ev.evaluateMaterialValues(x, values);
  return values;
}

std::string setUpStopOf(const std::string& text) {
  // Reading, set-up and one evaluation all run inside the capture, so a case may fail at whichever
  // stage detects it. Without a stop the fixed text is returned, which matches no expected
  // message.
  const auto stop = qbtest::fatalStopOf([&] {
    InhomogeneousFunctionEvaluator ev;
    readEvaluator(ev, text);
    ev.setUp();
    valuesAt(ev, {0.0, 0.0});
  });
  return stop ? stop->message : std::string("(no stop)");
}

} // namespace

TEST(InhomogeneousFunctionEvaluator, DefaultsWithoutKeys) {
  InhomogeneousFunctionEvaluator ev;
  readEvaluator(ev, "{ }");
  ev.setUp();
  // Isotropic plane strain of E = 1, nu = 0.3.
  const double lambda = 0.3 / (1.3 * 0.4);
  const double mu = 1.0 / (2.0 * 1.3);
  // With lambda = 0.3 / 0.52 = 0.5769 and mu = 1 / 2.6 = 0.3846, C00 is 0.5769 + 0.7692 = 1.3462,
  // the number expected again from the evaluation below.
  EXPECT_NEAR(ev.C00, lambda + 2.0 * mu, 1e-14);
  EXPECT_NEAR(ev.C01, lambda, 1e-14);
  EXPECT_NEAR(ev.C22, mu, 1e-14);
  // Without bounds in the input the domain is the unit cube centred at 0, in three coordinates
  // even though the points here have two.
  EXPECT_EQ(ev.crdXMin, std::vector<double>({-0.5, -0.5, -0.5}));
  EXPECT_EQ(ev.crdXMax, std::vector<double>({0.5, 0.5, 0.5}));
  EXPECT_EQ(ev.fractureAngleDependent, 0);

  const std::vector<double> v = valuesAt(ev, {0.2, -0.1});
  // The size must hold before the values are indexed up to kOne = 12.
  ASSERT_EQ(v.size(), 13u);
  EXPECT_EQ(v[kSn], 1.0);
  EXPECT_EQ(v[kSn2], 1.0);
  EXPECT_NEAR(v[kC00], 1.3461538461538463, 1e-12);
  EXPECT_NEAR(v[kC11], 1.3461538461538463, 1e-12);
  EXPECT_NEAR(v[kC01], 0.5769230769230769, 1e-12);
  EXPECT_NEAR(v[kC22], 0.3846153846153846, 1e-12);
  EXPECT_EQ(v[kC02], 0.0);
  EXPECT_EQ(v[kC12], 0.0);
  // E and nu recovered from the stiffness.
  EXPECT_NEAR(v[kE], 1.0, 1e-12);
  EXPECT_NEAR(v[kNu], 0.3, 1e-12);
  EXPECT_EQ(v[kRho], 1.0);
  // For the defaults this is (2 * 1.3462 + 2 * 0.5769) / 4 = 0.9615.
  EXPECT_NEAR(v[kMean], (v[kC00] + v[kC11] + 2.0 * v[kC01]) / 4.0, 1e-15);
  EXPECT_EQ(v[kOne], 1.0);

  std::vector<double> lo, hi;
  ev.getDomainBounds(lo, hi);
  EXPECT_EQ(lo, ev.crdXMin);
  EXPECT_EQ(hi, ev.crdXMax);
}

TEST(InhomogeneousFunctionEvaluator, PlaneStressRecoversEAndNu) {
  InhomogeneousFunctionEvaluator ev;
  readEvaluator(ev, "{ E 2 nu 0.25 isPlaneStrain n }");
  const std::vector<double> v = valuesAt(ev, {0.0, 0.0});  // sets itself up
  // Plane stress uses E / (1 - nu^2) = 2 / 0.9375 = 2.1333. Recovering E and nu below needs the
  // matching plane stress inverse.
  EXPECT_NEAR(v[kC00], 2.0 / (1.0 - 0.0625), 1e-14);
  EXPECT_NEAR(v[kE], 2.0, 1e-12);
  EXPECT_NEAR(v[kNu], 0.25, 1e-12);

  // nu is clamped to [0, 0.5]: nu = lambda / P with lambda < 0 gives 0.
  double E = 0, nu = 0, rho = 0, c00 = 0, c01 = 0, c02 = 0, c11 = 0, c12 = 0, c22 = 0;
  // Set-up has already run, so the overwritten constant stays and nu is computed back from it. The
  // empty list passed next is enough because this input assigns no database numbers.
  ev.C01 = -1.0;
  ev.computeMaterialConstants({}, E, nu, rho, c00, c01, c02, c11, c12, c22);
  EXPECT_EQ(nu, 0.0);
}

TEST(InhomogeneousFunctionEvaluator, BoundsGiveTheTransform) {
  InhomogeneousFunctionEvaluator ev;
  // Bounds in the input override the given crdTConst of 7. The resulting map x * factor + const
  // sends each interval onto [-0.5, 0.5]: for [0, 2] that is 0.5 * x - 0.5.
  readEvaluator(ev, "{ crdTConst { 7 7 7 } crdXMin { 0 0 0 } crdXMax { 2 4 1 } }");
  ev.setUp();
  EXPECT_EQ(ev.crdTFactor, std::vector<double>({0.5, 0.25, 1.0}));
  EXPECT_EQ(ev.crdTConst, std::vector<double>({-0.5, -0.5, -0.5}));
  ev.setUp();  // once only
  EXPECT_EQ(ev.crdTFactor, std::vector<double>({0.5, 0.25, 1.0}));

  // Padded lists: crdXMin { 1 } is (1, 0, 0), crdXMax { 3 } is (3, 1, 1).
  InhomogeneousFunctionEvaluator padded;
  readEvaluator(padded, "{ crdXMin { 1 } crdXMax { 3 } }");
  padded.setUp();
  // The factor is one over the length: 1 / (3 - 1) = 0.5 for the given coordinate and 1 / (1 - 0)
  // = 1 for the padded ones.
  EXPECT_EQ(padded.crdTFactor, std::vector<double>({0.5, 1.0, 1.0}));
}

TEST(InhomogeneousFunctionEvaluator, NumbersModulateTheConstants) {
  // f0 = 1.5 (constant), f1 = cos(pi X) on the reference cube; the domain [0, 2] maps x = 1 to
  // X = 0. Number 1 maps f1 onto mean 2, span 1 (a + b f with b = 1/2, a = 2 - mean/2).
  InhomogeneousFunctionEvaluator ev;
  // Entries are placed by their index and not by their position in the text: both lists give 1
  // before 0. Number 0 scales the stiffness and number 1 the density, while the factor 2 sets the
  // ratio of C00 to C11.
  readEvaluator(ev, R"({ C00divC11_constFactor 2 index_Cfactor 0 index_rhoFactor 1 rho 3
    crdXMin { 0 0 } crdXMax { 2 2 }
    functionDB {
      baseFunctions { index 1 harmonic_sum { funs { 1 { ( cos 1 ) } } }
                      index 0 harmonic_sum { funs { 1.5 { } } } }
      numbers { index 1 { functionIndex 1 abModifier { m_type meanSpan vals { 2 1 } } }
                index 0 { functionIndex 0 } }
    } })");
  ev.setUp();
  InhomogeneousFunctionEvaluator nominal;
  readEvaluator(nominal, "{ }");
  nominal.setUp();

  for (const double x : {0.3, 1.0, 1.7}) {
    const std::vector<double> v = valuesAt(ev, {x, 0.5});
    // The ratio redistributes the sum of C00 and C11 without changing it. With nominal C00 =
    // 1.3462 the sum is 1.5 * 2.6923 = 4.0385, split into 2.6923 and 1.3462.
    EXPECT_NEAR(v[kC00] + v[kC11], 1.5 * 2.0 * nominal.C00, 1e-12);
    EXPECT_NEAR(v[kC00], 2.0 * v[kC11], 1e-12);
    EXPECT_NEAR(v[kC22], 1.5 * nominal.C22, 1e-12);
    const double X = 0.5 * x - 0.5;
    // The mean of cos(pi X) over [-0.5, 0.5] is 2 / pi, so number 1 averages 2. At x = 1, X is 0,
    // number 1 is 2 - 0.3183 + 0.5 = 2.1817 and the density 6.5451.
    const double number1 = 2.0 - 0.5 * (2.0 / kPi) + 0.5 * std::cos(kPi * X);
    EXPECT_NEAR(v[kRho], 3.0 * number1, 1e-12);
  }

  // Only the used numbers and functions are evaluated, allocating nothing per point.
  const std::vector<double> point{0.4, 0.4};
  std::vector<double> values;
  // Room for the 13 values and one call ahead of the watch leave only the repeated work to be
  // counted. clear keeps the capacity, so appending again needs no new memory.
  values.reserve(13);
  ev.evaluateMaterialValues(point, values);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 10; ++k) {
    values.clear();
    ev.evaluateMaterialValues(point, values);
  }
  EXPECT_EQ(watch.count(), 0u);
}

TEST(InhomogeneousFunctionEvaluator, DatabaseDefaultsAndEvaluation) {
  FunctionDB db;
  std::istringstream in(R"({ baseFunctions { index 0 harmonic_sum { funs { 2 { ( sin 1 ) } } } }
                             numbers { index 2 { } } })");
  db.read(in);
  // Only index 2 is given, yet numbers 0 and 1 exist with default settings. A gap among the base
  // functions is an error instead.
  ASSERT_EQ(db.numbers.size(), 3u);
  std::vector<double> N, f;
  db.evaluate({0.25}, N, f);
  // Read directly, the database applies no coordinate transform: 0.25 goes straight into sin(pi *
  // 0.25), giving 2 * 0.7071 = 1.4142.
  const double f0 = 2.0 * std::sin(0.25 * kPi);
  EXPECT_NEAR(f[0], f0, 1e-15);
  for (double n : N) EXPECT_NEAR(n, f0, 1e-15);  // default numbers read base function 0 unchanged
}

TEST(InhomogeneousFunctionEvaluator, StrengthAndAngleFactor) {
  InhomogeneousFunctionEvaluator ev;
  readEvaluator(ev, "{ snScale 4 A2absConst 0.5 thetaMinDegreeConst 10 }");
  ev.setUp();
  // The switch follows the amplitude: giving A2absConst turns it on without its own key, and the
  // key alone, in the second evaluator below, does not keep it on.
  EXPECT_EQ(ev.fractureAngleDependent, 1);
  double sn = 0.0, factor = 0.0;
  ev.evaluateFractureStrength({0.0, 0.0}, 100.0, sn, factor, true);
  EXPECT_EQ(sn, 4.0);
  // The factor swings by the amplitude 0.5 around 1: at the minimum angle of 10 degrees it is 1 -
  // 0.5, and 90 degrees further on it is 1 + 0.5.
  EXPECT_NEAR(factor, 1.5, 1e-14);
  ev.evaluateFractureStrength({0.0, 0.0}, 10.0, sn, factor, true);
  EXPECT_NEAR(factor, 0.5, 1e-14);
  // A marker value: with the last argument false the factor must be left as the caller had it.
  factor = -7.0;
  ev.evaluateFractureStrength({0.0, 0.0}, -1.0, sn, factor, false);
  EXPECT_EQ(factor, -7.0);

  InhomogeneousFunctionEvaluator off;
  readEvaluator(off, "{ fractureAngleDependent 1 }");
  off.setUp();
  EXPECT_EQ(off.fractureAngleDependent, 0);
  off.evaluateFractureStrength({0.0, 0.0}, 33.0, sn, factor, true);
  // With the angle dependence off the factor is still written when asked for, as a neutral 1.
  EXPECT_EQ(factor, 1.0);
}

TEST(InhomogeneousFunctionEvaluator, FailuresStopWithTheirMessages) {
  // A base function that is -1 everywhere, read by a default number, so a key that refers to
  // number 0 receives a negative factor.
  const std::string oneFunction =
      "functionDB { baseFunctions { index 0 harmonic_sum { funs { -1 { } } } } numbers { index 0 "
      "{ } } }";
  const std::pair<std::string, std::string> cases[] = {
      {"( }", "istream should start with {"},
      {"{ Young 2 }", "invalid option\n"},
      {"{ index_Cfactor x }", "invalid file format for reading integer\n"},
      {"{ E x }", "invalid file format for reading double\n"},
      {"{ crdTConst 1 }", "crdTConst should start with {"},
      {"{ crdTFactor 1 }", "crdTFactor should start with {"},
      {"{ functionDB { baseFunctions 1 } }", "entry should start with {"},
      {"{ functionDB { numbers { 1 } } }", "entry must start with index\n"},
      {"{ functionDB { baseFunctions { index 0 cosine } } }", "invalid input parameter\n"},
      {"{ crdXMin { 0 } }", "Provide max coordinate\n"},
      {"{ crdXMin { 0 0 0 0 } crdXMax { 1 1 1 } }", "crdXMin holds 4 values, more than 3\n"},
      {"{ crdXMin { 0 1 } crdXMax { 1 1 } }", "crdXMax equals crdXMin in coordinate 1\n"},
      {"{ index_sigma_n 0 }", "index_sigma_n names number 0, but the function database holds 0 numbers\n"},
      {"{ functionDB { baseFunctions { index 1 harmonic_sum { } } } }",
       "the base functions leave position 0 of 0 to 1 empty\n"},
      {"{ functionDB { baseFunctions { index 0 harmonic_sum { } } numbers { index 0 { "
       "functionIndex 2 } } } }",
       "the functionIndex 2 of number 0 names no base function (there are 1)\n"},
      {"{ functionDB { baseFunctions { index -1 harmonic_sum { } } } }",
       "an entry of baseFunctions has the negative index -1\n"},
      {"{ index_sigma_n 0 " + oneFunction + " }", "snFactor is negative\n"},
      {"{ index_Efactor 0 " + oneFunction + " }", "Efactor cannot be less than 0\n"},
      {"{ index_C00divC11_factor 0 " + oneFunction + " }", "C00divC11 cannot be less than zero"},
      {"{ functionDB { baseFunctions { index 0 harmonic_sum { funs { 1 { } } } } numbers { index 0 "
       "{ abModifier { m_type meanSpan vals { 1 1 } } } } } }",
       "Cannot compute coefficients a, b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Messages are compared in full, including whether they end in a newline, so changing a
    // message's text means changing its case here.
    EXPECT_EQ(setUpStopOf(c.first), c.second);
  }
  // A block that is never closed has to stop, but its message is left open.
  EXPECT_NE(setUpStopOf("{ E 2"), "(no stop)");
}

TEST(InhomogeneousFunctionEvaluatorDeathTest, NegativeStrengthFactorStops) {
  // GoogleTest runs suites whose names end in DeathTest ahead of the others. The input repeats the
  // negative strength factor from the cases above, this time checked with QB_EXPECT_FATAL.
  InhomogeneousFunctionEvaluator ev;
  readEvaluator(ev, "{ index_sigma_n 0 functionDB { baseFunctions { index 0 harmonic_sum { funs "
                    "{ -1 { } } } } numbers { index 0 { } } } }");
  QB_EXPECT_FATAL(valuesAt(ev, {0.0}), "snFactor is negative\n");
}
