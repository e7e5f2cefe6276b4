/*
 * Builds harmonic-sum functions from short text bodies and checks their values, mean, min and max,
 * printed form and fatal messages. Most tests go through one helper that creates the object, reads
 * the text and then sets up the statistics, so a stop in any of the three steps surfaces in the
 * same call. Expected numbers come from closed forms, numerical integration or small hand
 * calculations. Tests share no objects, since each reads its own bodies.
 */
#include "functions/function1t3d.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The order matters: the statistics are derived from the terms and options that read has stored.
// The caller owns the result.
std::unique_ptr<Function1t3D> readSum(const std::string& text) {
  std::unique_ptr<Function1t3D> f = createFunction1t3D(funT_harmonic_sum);
  std::istringstream in(text);
  f->read(in);
  f->setUpStatistics();
  return f;
}

// Gives access to members that the base type does not offer. The reference cast throws
// std::bad_cast if the object has another type, and the result is valid only as long as the
// pointer passed in keeps its object.
const HarmonicSum1Dt3D& asSum(const std::unique_ptr<Function1t3D>& f) {
  return dynamic_cast<const HarmonicSum1Dt3D&>(*f);
}

// A body that is accepted yields the marker "(no stop)", so a missing failure shows up as a text
// mismatch and an empty result is never dereferenced.
std::string fatalMessageOf(const std::string& text) {
  const auto stop = qbtest::fatalStopOf([&] { readSum(text); });
  return stop ? stop->message : std::string("(no stop)");
}

} // namespace

TEST(HarmonicSum, ValueMatchesItsTerms) {
  // The position of a factor in its list selects the coordinate it applies to, and the number and
  // the kind may come in either order, as in ( 3 sin ). A term with an empty factor list adds just
  // its coefficient, here 0.25.
  const auto f = readSum("{ dim 2 funs { 2 { ( cos 1 ) ( sin 2 ) } -0.5 { ( 3 sin ) } "
                         "0.25 { } } }");
  EXPECT_EQ(asSum(f).numTerms, 3);
  for (const auto& p : std::vector<std::vector<double>>{{0.1, 0.3}, {-0.4, 0.2}, {0.45, -0.05}}) {
    const double expected = 2.0 * std::cos(kPi * p[0]) * std::sin(2.0 * kPi * p[1]) -
                            0.5 * std::sin(3.0 * kPi * p[0]) + 0.25;
    EXPECT_NEAR(f->evaluate(p), expected, 1e-14);
    EXPECT_NEAR(f->value(p), expected, 1e-14);
  }
  // Factors beyond the point's coordinates are ignored.
  EXPECT_NEAR(f->evaluate({0.1}), 2.0 * std::cos(0.1 * kPi) - 0.5 * std::sin(0.3 * kPi) + 0.25,
              1e-14);
}

TEST(HarmonicSum, MeanMinMaxMatchTheClosedForms) {
  // On the symmetric domain [-1/2, 1/2] the mean of cos(pi x) is 2/pi; sin has mean 0.
  const auto f = readSum("{ funs { 3 { ( cos 1 ) } 1 { } } }");
  // Integrating numerically checks the mean independently of the formula used in the next check.
  // The interval has length 1, so the integral is itself the mean.
  const double mean = qbtest::simpson([&](double x) { return f->evaluate({x}); }, -0.5, 0.5, 2000);
  EXPECT_NEAR(f->mean, mean, 1e-10);
  EXPECT_NEAR(f->mean, 3.0 * 2.0 / kPi + 1.0, 1e-14);
  // The bounds come from the full cosine range [-1, 1], giving 3 * -1 + 1 = -2 and 3 * 1 + 1 = 4.
  // On the domain [-1/2, 1/2] the cosine stays at or above 0, so the function gets no lower than 1
  // there.
  EXPECT_EQ(f->min, -2.0);
  EXPECT_EQ(f->max, 4.0);
  EXPECT_TRUE(f->minMaxExact);  // one of the two terms is all const

  // On [0, 1] (domainSym no) the mean of sin(pi x) is 2/pi and of cos(pi x) is 0.
  const auto g = readSum("{ domainSym no funs { 1 { ( sin 1 ) } 1 { ( cos 1 ) } } }");
  const double meanG = qbtest::simpson([&](double x) { return g->evaluate({x}); }, 0.0, 1.0, 2000);
  EXPECT_NEAR(g->mean, meanG, 1e-10);
  EXPECT_FALSE(g->minMaxExact);  // two terms with non-const factors

  // A product of two factors takes its extremes at corners of the factor ranges; c < 0 swaps.
  const auto h = readSum("{ funs { -2 { ( cos 1 ) ( const ) } } }");
  // The corner products are -1 and 1. Times -2 they become 2 and -2, so the largest product
  // supplies the min.
  EXPECT_EQ(h->min, -2.0);
  EXPECT_EQ(h->max, 2.0);
}

TEST(HarmonicSum, EdgeCasesOfTheBody) {
  // A lone closing brace is a complete body: dim keeps its default of 1 and a sum without terms is
  // 0.
  const auto empty = readSum("}");
  EXPECT_EQ(asSum(empty).dim, 1);
  EXPECT_EQ(asSum(empty).numTerms, 0);
  EXPECT_EQ(empty->value({0.3}), 0.0);

  EXPECT_EQ(asSum(readSum("{ funs { } }")).numTerms, 0);

  // Empty parentheses still make a factor, with kind const and m 0. It contributes 1, so the value
  // is the coefficient 2.
  const auto blank = readSum("{ funs { 2 { ( ) } } }");
  EXPECT_EQ(asSum(blank).terms[0][0].ht, ht_const);
  EXPECT_EQ(asSum(blank).terms[0][0].m, 0);
  EXPECT_EQ(blank->value({0.3}), 2.0);

  // cos with m 0: value 1, mean factor 0 (m even), range [-1, 1].
  const auto cos0 = readSum("{ funs { 1 { ( cos ) } } }");
  EXPECT_EQ(cos0->value({0.37}), 1.0);
  EXPECT_EQ(cos0->mean, 0.0);
  EXPECT_EQ(cos0->min, -1.0);
  EXPECT_EQ(cos0->max, 1.0);

  const auto four = readSum("{ funs { 2 { ( cos 1 ) ( cos 1 ) ( cos 1 ) ( cos 1 ) } } }");
  EXPECT_EQ(four->min, 2.0 * 8.988465674311579e307);
  EXPECT_EQ(four->max, -2.0 * 8.988465674311579e307);

  // Two terms with non-const factors would leave minMaxExact false. Values given in the body
  // replace the computed ones unchanged, although cos + sin can never reach 9, and count as exact.
  const auto given = readSum("{ funs { 1 { ( cos 1 ) } 1 { ( sin 1 ) } } meanFun 4 minFun 1 "
                             "maxFun 9 }");
  EXPECT_EQ(given->mean, 4.0);
  EXPECT_EQ(given->min, 1.0);
  EXPECT_EQ(given->max, 9.0);
  EXPECT_TRUE(given->minMaxExact);

  // Two "funs" lists append; comments are skipped.
  const auto twice = readSum("{ funs { 1 { } } # a comment\n funs { 2 { } } }");
  EXPECT_EQ(asSum(twice).numTerms, 2);
  EXPECT_EQ(twice->value({0.0}), 3.0);
}

TEST(HarmonicSum, SquareFactorsAndAdditionsPickTheirQuadrant) {
  // The four values run counter-clockwise from the quadrant where both coordinates are negative:
  // (-,-), (+,-), (+,+), (-,+).
  const auto f = readSum("{ dim 2 factor square { 1 2 3 4 } funs { 1 { } } }");
  EXPECT_EQ(f->value({-0.1, -0.1}), 1.0);
  EXPECT_EQ(f->value({0.1, -0.1}), 2.0);
  EXPECT_EQ(f->value({0.1, 0.1}), 3.0);
  EXPECT_EQ(f->value({-0.1, 0.1}), 4.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(f->value({nan, -0.1}), 2.0);  // NaN counts as non-negative

  // With dim -1 the number of coordinates in the point decides the rule. Two coordinates pick a
  // quadrant, 1 + 30 = 31, while one picks by sign from the first two entries, 1 + 10 = 11.
  const auto all = readSum("{ dim -1 addition square { 10 20 30 40 } funs { 1 { } } }");
  EXPECT_EQ(all->value({0.1, 0.1}), 31.0);
  EXPECT_EQ(all->value({-0.1}), 11.0);
  EXPECT_EQ(all->value({0.1, 0.1, 0.1}), 1.0);  // three coordinates: neither applies

  // With dim 0 no entry is looked up, so an empty list is accepted and the value stays 1.
  const auto none = readSum("{ dim 0 factor square { } funs { 1 { } } }");
  EXPECT_EQ(none->value({-0.1, 0.1}), 1.0);

  // When both lists are present the factor wins: -0.5 gives 1 * 2 = 2, where adding as well would
  // give 12.
  const auto both = readSum("{ factor square { 2 3 } addition square { 10 20 } funs { 1 { } } }");
  EXPECT_EQ(both->value({-0.5}), 2.0);  // only the factor
  EXPECT_EQ(both->value({0.5}), 3.0);
}

TEST(HarmonicSum, ModifierModesMapTheStatisticsOntoTheirTargets) {
  // cos(pi x): mean 2/pi, min -1, max 1, all exact.
  const double mean = 2.0 / kPi;
  struct Case {
    const char* mode;
    const char* vals;
    bool flip;
    double finalMean, finalMin, finalMax;  // NaN: not a target of the mode
  };
  const double any = std::numeric_limits<double>::quiet_NaN();
  // Flipped rows repeat the targets of the unflipped ones, because flipping reverses the slope but
  // must still hit them. For minMax 2 7, the map is 4.5 + 2.5 f unflipped and 4.5 - 2.5 f flipped.
  const Case cases[] = {
      {"ab", "3 2", false, 3.0 + 2.0 * mean, 1.0, 5.0},
      {"mean", "5", false, 5.0, any, any},
      {"meanSpan", "5 4", false, 5.0, any, any},
      {"meanSpan", "5 4", true, 5.0, any, any},
      {"meanMin", "5 1", false, 5.0, 1.0, any},
      {"meanMin", "5 1", true, 5.0, 1.0, any},
      {"meanMax", "5 8", false, 5.0, any, 8.0},
      {"meanMax", "5 8", true, 5.0, any, 8.0},
      {"minMax", "2 7", false, any, 2.0, 7.0},
      {"minMax", "2 7", true, any, 2.0, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.flip ? " flipped" : ""));
    const auto f = readSum(std::string("{ constPlusFuncMod { m_type ") + c.mode + " vals { " +
                           c.vals + " } flip_mM " + (c.flip ? "yes" : "no") +
                           " } funs { 1 { ( cos 1 ) } } }");
    if (!std::isnan(c.finalMean)) {
      EXPECT_NEAR(f->mean, c.finalMean, 1e-12);
    }
    if (!std::isnan(c.finalMin)) {
      EXPECT_NEAR(f->min, c.finalMin, 1e-12);
    }
    if (!std::isnan(c.finalMax)) {
      EXPECT_NEAR(f->max, c.finalMax, 1e-12);
    }
    // A negative slope sends the old min to the new max, so the stored pair has to be swapped or
    // this fails in the flipped cases.
    EXPECT_LE(f->min, f->max);
    // The final statistics are those of the values: min and max are reached at 1 and 0.
    EXPECT_NEAR(std::min(f->value({0.0}), f->value({1.0})), f->min, 1e-12);
    EXPECT_NEAR(std::max(f->value({0.0}), f->value({1.0})), f->max, 1e-12);
    if (std::string(c.mode) == "meanSpan") {
      EXPECT_NEAR(f->max - f->min, 4.0, 1e-12);
    }
  }

  // meanRatio: mean 5 and image(min) = 0.5 image(max); flipped: image(max) = 0.5 image(min).
  const auto ratio = readSum("{ constPlusFuncMod { m_type meanRatio vals { 5 0.5 } } funs { 1 { "
                             "( cos 1 ) } } }");
  EXPECT_NEAR(ratio->mean, 5.0, 1e-12);
  EXPECT_NEAR(ratio->value({1.0}), 0.5 * ratio->value({0.0}), 1e-12);
  const auto flipped = readSum("{ constPlusFuncMod { m_type meanRatio vals { 5 0.5 } flip_mM 1 } "
                               "funs { 1 { ( cos 1 ) } } }");
  EXPECT_NEAR(flipped->value({0.0}), 0.5 * flipped->value({1.0}), 1e-12);

  // Mode mean flipped reflects about the mean: 5 + mean - f.
  const auto reflect = readSum("{ constPlusFuncMod { m_type mean vals { 5 } flip_mM y } funs { "
                               "1 { ( cos 1 ) } } }");
  EXPECT_NEAR(reflect->value({0.3}), 5.0 + mean - std::cos(0.3 * kPi), 1e-14);

  // Without vals the modifier is a + b f with the a and b given.
  const auto ab = readSum("{ constPlusFuncMod { a 2 b 3 } funs { 1 { ( cos 1 ) } } }");
  EXPECT_NEAR(ab->value({0.3}), 2.0 + 3.0 * std::cos(0.3 * kPi), 1e-14);
  const auto plain = readSum("{ constPlusFuncMod { } funs { 1 { ( cos 1 ) } } }");
  EXPECT_NEAR(plain->value({0.3}), std::cos(0.3 * kPi), 1e-14);

  // Setting up again gives the same result.
  auto again = readSum("{ constPlusFuncMod { m_type meanMax vals { 5 8 } } funs { 1 { ( cos 1 ) "
                       "} } }");
  const double before = again->value({0.2});
  again->setUpStatistics();
  EXPECT_EQ(again->value({0.2}), before);
}

TEST(HarmonicSum, SolveTwoByTwo) {
  double x = 7.0, y = 9.0;
  // The system is 2x + y = 5 and x + 3y = 10, with determinant 5, so x = 1 and y = 3.
  ASSERT_TRUE(solve2x2(2.0, 1.0, 1.0, 3.0, 5.0, 10.0, x, y));
  EXPECT_NEAR(x, 1.0, 1e-15);
  EXPECT_NEAR(y, 3.0, 1e-15);
  x = 7.0;
  y = 9.0;
  // The determinant is 1 * 4 - 2 * 2 = 0. The call reports failure and leaves both outputs as they
  // were, which the preset 7 and 9 make visible.
  EXPECT_FALSE(solve2x2(1.0, 2.0, 2.0, 4.0, 1.0, 1.0, x, y));
  EXPECT_EQ(x, 7.0);
  EXPECT_EQ(y, 9.0);
  // A NaN determinant is not zero.
  EXPECT_TRUE(solve2x2(std::nan(""), 1.0, 1.0, 1.0, 1.0, 1.0, x, y));
}

TEST(HarmonicSum, PrintFormat) {
  const auto f = readSum("{ dim 2 funs { 1.5 { ( cos 3 ) ( sin 2 ) } } }");
  std::ostringstream out;
  f->print(out);
  // The comparison is exact, including the tab after the coefficient and the blank line at the
  // end. Factors are numbered from 0 in list order.
  EXPECT_EQ(out.str(), "dim\t2\nnumTerms\t1\ncoefs\n1\n1.5\t\ncoefs\n1\nterm0\tdimTerms\t2\n"
                       "dim0\n\t\t( cos 3 )\ndim1\n\t\t( sin 2 )\n\n");
  std::ostringstream names;
  names << funT_harmonic_sum << " " << mod_meanRatio;
  EXPECT_EQ(names.str(), "harmonic_sum meanRatio");
  // Starts at a different kind, so the check on ht proves that the lookup wrote its result.
  harmonicT ht = ht_const;
  EXPECT_TRUE(harmonicTFromName("sin", ht));
  EXPECT_EQ(ht, ht_sin);
  pieceT pt = piece_none;
  // Name lookup is case-sensitive: the bodies above use "square" in lower case.
  EXPECT_FALSE(pieceTFromName("Square", pt));
}

TEST(HarmonicSum, FailuresStopWithTheirMessages) {
  // Messages are compared whole, so a trailing newline or its absence counts. The meanSpan row
  // fails because a constant function has span 0, which no slope can stretch to 1; the meanMax row
  // fails because two non-const terms have no exact min and max.
  const std::pair<const char*, const char*> cases[] = {
      {"( funs", "istream should start with {"},
      {"{ bogus 1 }", "invalid option\n"},
      {"{ funs 1 }", "funs starts with {\n"},
      {"{ funs { 1 ( cos 1 ) } }", "entry for one function set (for all dimensions) must start with {\n"},
      {"{ funs { 1 { ( tan 1 ) } } }", "buf must be an integer for m or (cos, sin, const) for ht\n"},
      {"{ factor cube }", "After factor need to read the correct type of multiplication"},
      {"{ addition square 1 }", "invalid format\n"},
      {"{ constPlusFuncMod { vals 1 } }", "values should start with {"},
      {"{ constPlusFuncMod { m_type median } }", "invalid input parameter\n"},
      {"{ constPlusFuncMod { wrong 1 } }", "invalid option\n"},
      {"{ constPlusFuncMod ( }", "istream should start with {"},
      {"{ meanFun x }", "invalid file format for reading double\n"},
      {"{ domainSym", "invalid file format for reading boolean\n"},
      {"{ constPlusFuncMod { m_type meanSpan vals { 0 1 } } funs { 1 { } } }",
       "Cannot compute coefficients a, b"},
      {"{ constPlusFuncMod { m_type meanMax vals { 0 1 } } funs { 1 { ( cos 1 ) } 1 { ( sin 1 ) } } }",
       "Need actual min and max of function but they cannot be computed\n"},
      // Short lists that the quadrant rule or the mode would read past.
      {"{ dim 2 factor square { 1 2 } funs { 1 { } } }",
       "the factor list of a square function needs 4 values, it has 2\n"},
      {"{ dim -1 addition square { 1 2 3 } funs { 1 { } } }",
       "the addition list of a square function needs 4 values, it has 3\n"},
      {"{ factor square { 1 } funs { 1 { } } }",
       "the factor list of a square function needs 2 values, it has 1\n"},
      {"{ constPlusFuncMod { m_type meanMin vals { 1 } } funs { 1 { } } }",
       "the vals list of a modifier of mode meanMin needs 2 values, it has 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(fatalMessageOf(c.first), c.second);
  }
  // The end of the input inside a list or a body stops instead of looping.
  EXPECT_NE(fatalMessageOf("{ funs { 1 { ( cos 1"), "(no stop)");
  EXPECT_NE(fatalMessageOf("{ factor square { 1 2"), "(no stop)");
  EXPECT_NE(fatalMessageOf("{ dim 2"), "(no stop)");

  // Calls the factory directly, since the reading helper passes a fixed kind.
  const auto kindStop = qbtest::fatalStopOf([] { createFunction1t3D(static_cast<funT>(3)); });
  ASSERT_TRUE(kindStop);
  EXPECT_EQ(kindStop->message, "invalid dat\n");
}

TEST(HarmonicSumDeathTest, UnknownKeywordEchoesThenStops) {
  // Keywords must match in full, so "dims" is not taken as "dim". The rejected word is echoed
  // before the stop, which tells the user which token was at fault.
  QB_EXPECT_ECHO_THEN_FATAL(readSum("{ dims 2 }"), "buf:\tdims\n", "invalid option\n");
  QB_EXPECT_FATAL(readSum("{ constPlusFuncMod { m_type meanSpan vals { 0 1 } } funs { 1 { } } }"),
                  "Cannot compute coefficients a, b");
}
