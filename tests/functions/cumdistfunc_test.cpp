/*
 * Checks random variables built from text blocks against closed forms, round trips, printed text
 * and stop messages. Most tests turn a block into an object with parse, then compare its cdf, pdf
 * and inverse with values worked out by hand or with numerical integrals of the density. The
 * reference normal cdf uses erfc and the integrals use a Simpson rule from the test support, so an
 * error in the tested formulas does not cancel out. Failing input goes through inputStop, which
 * yields the message as a string to compare. Tests share no objects, so their order does not
 * matter.
 */
#include "functions/cumdistfunc.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "functions/distributiontransform.h"
#include "functions/statisticsparams.h"
#include "functions/inputstop.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::inputStop;

namespace {

constexpr double kPi = 3.141592653589793;

// The caller owns the result, which is null when the block names the kind none or no kind at all,
// so check it before use where the block may be either.
std::unique_ptr<gRandVar> parse(const std::string& text) {
  std::istringstream in(text);
  return readRandVar(in);
}

// Standard normal cdf from the complementary error function (independent of the product's erf form).
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

struct KindCase {
  const char* block;
  double tolerance; // on cdf(inverseCdf(p)) - p
};

} // namespace

TEST(RandomVariables, CdfOfInverseIsIdentityForEveryParametricKind) {
  // The normal kinds go through the rational quantile (error 4.5e-4 in z, so at most
  // 4.5e-4 / sqrt(2 pi) in p).
  const double normalTol = 4.5e-4 / std::sqrt(2.0 * kPi) + 1e-9;
  // The triangle rows cover a span of two values, where the mode is the midpoint, a mode inside
  // the span, and a mode on either end, where one side has zero width.
  const KindCase cases[] = {
      {"{ distribution normal { mean 1.0 variance 0.04 } }", normalTol},
      {"{ distribution snormal }", normalTol},
      {"{ distribution lognormal { mean 2 variance 0.5 } }", normalTol},
      {"{ distribution uniform { lim 2 4 } }", 1e-14},
      {"{ distribution uniform { lim 0 0 mean 1 variance 3 } }", 1e-14},
      {"{ distribution suniform }", 1e-14},
      {"{ distribution weibull { shape 1.5 scale 2 } }", 1e-14},
      {"{ distribution triangle { span { 0 2 } } }", 1e-13},
      {"{ distribution triangle { span { -1 3 0.5 } } }", 1e-13},
      {"{ distribution triangle { span { 0 2 0 } } }", 1e-13},
      {"{ distribution triangle { span { 0 2 2 } } }", 1e-13},
  };
  for (const KindCase& c : cases) {
    const auto v = parse(c.block);
    // ASSERT rather than EXPECT, because a null variable would be dereferenced in the loop below.
    ASSERT_TRUE(v) << c.block;
    // The probabilities stay strictly inside (0, 1) because some kinds stop at an end: the
    // interval uniform refuses 0 and the Weibull refuses 1. They also fall on both sides of each
    // inner mode; for the span -1 3 0.5 the cdf at the mode is 1.5 / 4 = 0.375.
    for (double p : {0.01, 0.1, 0.25, 0.5, 0.6, 0.75, 0.9, 0.99})
      EXPECT_NEAR(v->cdf(v->inverseCdf(p)), p, c.tolerance) << c.block << " p=" << p;
  }
}

TEST(RandomVariables, CdfAndPdfMeetTheirClosedForms) {
  const auto normal = parse("{ distribution normal { mean 1 variance 0.25 } }");
  const auto logn = parse("{ distribution lognormal { mean 2 variance 0.5 } }");
  const auto weibull = parse("{ distribution weibull { shape 1 scale 2 } }");
  // With shape 1 the Weibull is a plain exponential, so a second one with shape 2.5 is needed to
  // exercise the power of x.
  const auto weibull2 = parse("{ distribution weibull { shape 2.5 scale 1.5 } }");
  const auto tri = parse("{ distribution triangle { span { -1 3 0.5 } } }");
  // Normal: cdf by erfc, pdf at the mean.
  for (double x : {-0.5, 0.3, 1.0, 1.7})
    EXPECT_NEAR(normal->cdf(x), phi((x - 1.0) / 0.5), 1e-14);
  EXPECT_NEAR(normal->pdf(1.0), 1.0 / (0.5 * std::sqrt(2.0 * kPi)), 1e-14);
  // Log-normal: the median is exp(mu_L), the mean is the parameter.
  const double s2 = 0.5 / 4.0 + 1.0, muL = std::log(2.0 / std::sqrt(s2));
  // Mean 2 and variance 0.5 give s2 = 0.5 / 4 + 1 = 1.125, so the median is 2 / sqrt(1.125), about
  // 1.886, which lies below the mean.
  EXPECT_NEAR(logn->cdf(std::exp(muL)), 0.5, 1e-14);
  // The range starts just above zero because the log-normal density is defined only for positive x
  // and stops at 0. The upper end 40 is almost nine standard deviations out in log x, so the cut
  // tail is far below the tolerance.
  const double mean = qbtest::simpson([&](double x) { return x * logn->pdf(x); }, 1e-9, 40.0, 20000);
  EXPECT_NEAR(mean, 2.0, 1e-6);
  // Weibull with shape 1 and scale 2.
  EXPECT_NEAR(weibull->cdf(2.0), 1.0 - std::exp(-1.0), 1e-15);
  EXPECT_NEAR(weibull->pdf(2.0), 0.5 * std::exp(-1.0), 1e-15);
  // Left of zero the result must be an exact 0 and not the formula's value: 1 - exp(0.5) would
  // give a negative probability.
  EXPECT_EQ(weibull->cdf(-1.0), 0.0);
  EXPECT_EQ(weibull->pdf(-1.0), 0.0);
  // Every pdf integrates to the cdf difference.
  struct Span {
    // Borrowed from the unique_ptr variables above, which outlive the loop.
    const gRandVar* v;
    double a, b;
  };
  // The triangle is integrated in two pieces that meet at its mode 0.5. The density has a kink
  // there, which would spoil Simpson's accuracy, while on each straight side the rule is exact up
  // to rounding.
  for (const Span& s : {Span{normal.get(), -0.2, 1.9}, Span{logn.get(), 0.5, 3.0},
                        Span{weibull2.get(), 0.2, 2.5}, Span{tri.get(), -0.7, 0.5},
                        Span{tri.get(), 0.5, 2.9}})
    EXPECT_NEAR(qbtest::simpson([&](double x) { return s.v->pdf(x); }, s.a, s.b, 2000),
                s.v->cdf(s.b) - s.v->cdf(s.a), 1e-10);
}

TEST(RandomVariables, UniformForms) {
  const auto interval = parse("{ distribution uniform { lim 2 4 } }");
  EXPECT_DOUBLE_EQ(interval->cdf(3.0), 0.5);
  EXPECT_DOUBLE_EQ(interval->inverseCdf(0.25), 2.5);
  EXPECT_DOUBLE_EQ(interval->pdf(3.0), 0.5);
  EXPECT_EQ(interval->cdf(1.0), 0.0);
  EXPECT_EQ(interval->cdf(5.0), 1.0);
  EXPECT_EQ(interval->pdf(5.0), 0.0);
  // With explicit limits the accepted range of p is open, so even p = 0 stops.
  EXPECT_EQ(inputStop([&] { interval->inverseCdf(0.0); }),
            "limit error; Invalid p value; p must be in range (0,1).");

  // Limits of 0 0 select the form given by mean and variance. The half width is sqrt(3 * variance)
  // = 3, so the interval is [-2, 4] and the density 1/6. Here p = 0 and p = 1 are accepted and
  // return the ends.
  const auto meanVar = parse("{ distribution uniform { lim 0 0 mean 1 variance 3 } }");
  EXPECT_DOUBLE_EQ(meanVar->cdf(1.0), 0.5);
  EXPECT_DOUBLE_EQ(meanVar->inverseCdf(0.0), -2.0);
  EXPECT_DOUBLE_EQ(meanVar->inverseCdf(1.0), 4.0);
  EXPECT_DOUBLE_EQ(meanVar->pdf(0.0), 1.0 / 6.0);
  EXPECT_EQ(inputStop([&] { meanVar->inverseCdf(1.5); }),
            "limit error; Invalid p value; p must be in range [0,1].");

  // Limits never given: the empty interval (+inf, -inf).
  const auto unset = parse("{ distribution uniform { mean 3 } }");
  // A mean alone does not select the mean and variance form, so even x = 3, the given mean, has
  // zero cdf and density.
  for (double x : {-10.0, 0.0, 3.0, 10.0}) {
    EXPECT_EQ(unset->cdf(x), 0.0);
    EXPECT_EQ(unset->pdf(x), 0.0);
  }

  const auto standard = createRandVar(dst_suniform);
  EXPECT_EQ(standard->distType, dst_suniform);
  for (double x : {0.0, 0.3, 1.0}) EXPECT_DOUBLE_EQ(standard->cdf(x), x);
  EXPECT_DOUBLE_EQ(standard->pdf(0.5), 1.0);
  std::ostringstream out;
  standard->print(out);
  // The printed mean and variance are the stored parameters, both 0 here, not the moments of the
  // distribution on [0, 1].
  EXPECT_EQ(out.str(), "suniform\n{\n\t mean\t0\n\t variance\t0\n\t lim\t0  1\n}\n");
}

TEST(RandomVariables, TriangleModes) {
  const auto mid = parse("{ distribution triangle { span { 0 2 } } }");
  EXPECT_DOUBLE_EQ(mid->cdf(1.0), 0.5);
  EXPECT_DOUBLE_EQ(mid->pdf(1.0), 1.0);
  // Left of the mode the cdf is x * x / 2, so p = 0.125 gives x = 0.5. Right of it the cdf is 1 -
  // (2 - x)^2 / 2, which at 1.5 takes away 0.125.
  EXPECT_DOUBLE_EQ(mid->inverseCdf(0.125), 0.5);
  EXPECT_DOUBLE_EQ(mid->cdf(1.5), 1.0 - 0.125);
  EXPECT_EQ(mid->inverseCdf(0.0), 0.0);
  EXPECT_EQ(mid->inverseCdf(1.0), 2.0);

  // Mode 0.5: cdf(0.5) = (0.5 - 0) / (2 - 0).
  const auto three = parse("{ distribution triangle { span { 0 2 0.5 } } }");
  EXPECT_DOUBLE_EQ(three->cdf(0.5), 0.25);
  // The peak height is 2 / (xmax - xmin) = 1 wherever the mode lies.
  EXPECT_DOUBLE_EQ(three->pdf(0.5), 1.0);
  // A fourth value makes the mode the midpoint again.
  const auto four = parse("{ distribution triangle { span { 0 2 0.5 7 } } }");
  // A mode of 0.5 would give cdf(1) = 1 - 1 / 3, so the value 0.5 shows that the third number is
  // not used as the mode here.
  EXPECT_DOUBLE_EQ(four->cdf(1.0), 0.5);

  // Right-angled: mode at xmin (density 1 - x/2) and at xmax (density x/2).
  const auto atMin = parse("{ distribution triangle { span { 0 2 0 } } }");
  const auto atMax = parse("{ distribution triangle { span { 0 2 2 } } }");
  for (double x : {0.25, 1.0, 1.75}) {
    EXPECT_NEAR(atMin->cdf(x), x - x * x / 4.0, 1e-14);
    EXPECT_NEAR(atMin->pdf(x), 1.0 - x / 2.0, 1e-14);
    EXPECT_NEAR(atMax->cdf(x), x * x / 4.0, 1e-14);
    EXPECT_NEAR(atMax->pdf(x), x / 2.0, 1e-14);
    // With the mode at xmin the rising side has zero width, so a division by that width would give
    // an infinity or NaN. The arguments x / 2 serve as probabilities 0.125, 0.5 and 0.875.
    EXPECT_TRUE(std::isfinite(atMin->inverseCdf(x / 2.0)));
  }
  // On the upright side the end point keeps the peak density 1 rather than dropping to 0.
  EXPECT_NEAR(atMax->pdf(2.0), 1.0, 1e-14);
  EXPECT_NEAR(atMin->pdf(0.0), 1.0, 1e-14);

  std::ostringstream out;
  three->print(out);
  EXPECT_EQ(out.str(), "triangle\n{\n\t spans\t[  [ 0 2 0.5 ]  ]\n}\n");
  EXPECT_EQ(inputStop([] { parse("{ distribution triangle { span { 1 } } }")->cdf(0.5); }),
            "Distribution span must have atleast [ xmin xmax ] specified.");
}

TEST(RandomVariables, QuantileAndSmallHelpers) {
  EXPECT_NEAR(stdNormalQuantile(0.5), 0.0, 4.5e-4);
  EXPECT_NEAR(stdNormalQuantile(0.975), 1.959963984540054, 4.5e-4);
  EXPECT_NEAR(stdNormalQuantile(0.1), -1.2815515655446004, 4.5e-4);
  EXPECT_NEAR(stdNormalQuantile(1e-6), -4.753424308822899, 4.5e-4);
  // The ends of the probability range give large finite values, not infinities, so later
  // arithmetic stays finite.
  EXPECT_EQ(stdNormalQuantile(0.0), -1.0e6);
  EXPECT_EQ(stdNormalQuantile(1.0), 1.0e6);

  std::complex<double> r1, r2;
  // The arguments are the coefficients from the square term down, and the return value is the
  // number of roots, complex ones included. A zero leading coefficient falls back to the linear
  // equation, so 2x - 3 = 0 gives the single root 1.5 in r1.
  EXPECT_EQ(solveQuadratic(0, 0, 1, r1, r2), 0);
  EXPECT_EQ(solveQuadratic(0, 2, -3, r1, r2), 1);
  EXPECT_EQ(r1, std::complex<double>(1.5, 0));
  EXPECT_EQ(solveQuadratic(1, -3, 2, r1, r2), 2);
  // The larger real root comes first; for a complex pair, r1 has the positive imaginary part.
  EXPECT_DOUBLE_EQ(r1.real(), 2.0);
  EXPECT_DOUBLE_EQ(r2.real(), 1.0);
  EXPECT_EQ(solveQuadratic(1, 0, 1, r1, r2), 2);
  EXPECT_DOUBLE_EQ(r1.imag(), 1.0);

  // 1.0 + 1e-17 rounds to exactly 1.0, so this checks that equal values pass even with a negative
  // tolerance.
  EXPECT_TRUE(lessOrNearlyEqual(1.0, 1.0 + 1e-17, -1.0));
  EXPECT_TRUE(lessOrNearlyEqual(1.0, 2.0, 0.5));
  EXPECT_FALSE(lessOrNearlyEqual(2.0, 1.0, 0.5));
  // The first value is larger by 0.3, which is within the tolerance 0.5; the line above exceeds it
  // by 1.
  EXPECT_TRUE(lessOrNearlyEqual(1.3, 1.0, 0.5));
}

TEST(RandomVariables, BlocksReadAsSpecified) {
  EXPECT_FALSE(parse("{ distribution none }"));
  EXPECT_FALSE(parse("{ }"));
  // The distribution key and the kind name ignore case, but the parameter keys do not: a block
  // with Mean is rejected in the failure table below.
  const auto standard = parse("{ Distribution SNormal }");
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->distType, dst_snormal);
  EXPECT_NEAR(standard->inverseCdf(0.5), 0.0, 4.5e-4);

  // Every field of the parameter block; keys not named keep the record's values.
  StatisticsParams p;
  // Set before the read and absent from the block, so finding 7 afterwards shows that the stream
  // operator leaves unnamed fields alone.
  p.median = 7;
  std::istringstream in("{ variance 2 mean 1 mode 3 shape 4 scale 5 lim 6 8 log yes "
                        "span { 1 2 3 } }");
  in >> p;
  EXPECT_EQ(p.variance, 2);
  EXPECT_EQ(p.mean, 1);
  EXPECT_EQ(p.median, 7);
  EXPECT_EQ(p.mode, 3);
  EXPECT_EQ(p.shape, 4);
  EXPECT_EQ(p.scale, 5);
  EXPECT_EQ(p.lim[0], 6);
  EXPECT_EQ(p.lim[1], 8);
  EXPECT_TRUE(p.log);
  EXPECT_EQ(p.span, (std::vector<double>{1, 2, 3}));

  // A later read replaces every parameter.
  NRandVar n;
  std::istringstream first("{ mean 5 variance 4 }"), second("{ variance 9 }");
  n.read(first);
  n.read(second);
  // The second block names only the variance, and the mean falls back from 5 to 0. So read starts
  // from fresh parameters, unlike the stream operator above, which keeps old values.
  EXPECT_EQ(n.parameters()->mean, 0.0);
  EXPECT_EQ(n.parameters()->variance, 9.0);

  // Names: every name reads to its kind and writes back.
  for (distributionT k : {dst_empirical, dst_constant, dst_suniform, dst_uniform, dst_snormal,
                          dst_normal, dst_lognormal, dst_weibull, dst_triangle, dst_none}) {
    std::ostringstream name;
    name << k;
    std::istringstream back(name.str());
    distributionT read = dst_none;
    back >> read;
    EXPECT_EQ(read, k) << name.str();
  }
}

TEST(RandomVariables, PrintedForms) {
  std::ostringstream out;
  // The three variables print into one stream, so the comparison also fixes the newline that ends
  // each block. Each temporary lives until its print call has finished.
  parse("{ distribution normal { mean 1 variance 0.04 } }")->print(out);
  parse("{ distribution lognormal { mean 2 variance 1 log true } }")->print(out);
  parse("{ distribution weibull { shape 2 scale 3 } }")->print(out);
  EXPECT_EQ(out.str(), "normal\n{\n\t mean\t1\n\t variance\t0.04\n}\n"
                       "lognormal\n{\n\t mean\t2\n\t variance\t1\n\t log\t1\n}\n"
                       "weibull\n{\n\t shape\t2\n\t scale\t3\n}\n");
}

TEST(RandomVariables, EmpiricalFromDataAndFile) {
  const auto e = parse("{ distribution empirical pointwise 1 3 1 { 0 0 0  1 1 0.5  2 2 1 } }");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->distType, dst_empirical);
  // The table's cdf values are 0, 0.5 and 1 at x = 0, 1 and 2, with straight lines between them: x
  // = 0.5 gives 0.25, and p = 0.75 leads back to 1.5.
  EXPECT_DOUBLE_EQ(e->cdf(0.5), 0.25);
  EXPECT_DOUBLE_EQ(e->inverseCdf(0.75), 1.5);

  // Its printed table (one component) reads back from a file.
  std::ostringstream out;
  e->print(out);
  const std::string text = out.str();
  ASSERT_EQ(text.rfind("empirical\n", 0), 0u);
  // The file constructor expects the table without the kind name, so the first printed line is cut
  // off before writing.
  qbtest::writeFile("cdf.txt", text.substr(std::string("empirical\n").size()));
  ERandVar fromFile("cdf.txt");
  for (double x : {0.0, 0.3, 1.2, 2.0}) EXPECT_DOUBLE_EQ(fromFile.cdf(x), e->cdf(x));
}

// A transform takes x through the cdf of the first distribution and then the inverse cdf of the
// second, so using the same distribution twice must return x.
TEST(RandomVariables, TransformBetweenDistributions) {
  const auto normal = parse("{ distribution normal { mean 1 variance 0.04 } }");
  const auto uniform = parse("{ distribution uniform { lim 2 4 } }");
  // The tolerance is the quantile's error in z, 4.5e-4, times the standard deviation 0.2. The
  // uniform target below needs no normal quantile, hence its much tighter bound.
  for (double x : {0.7, 1.0, 1.25})
    EXPECT_NEAR(transformDistribution(normal.get(), normal.get(), x), x, 0.2 * 4.5e-4);
  // Normal onto uniform: 2 + 2 Phi((x - 1) / 0.2).
  for (double x : {0.7, 1.0, 1.25})
    EXPECT_NEAR(transformDistribution(normal.get(), uniform.get(), x),
                2.0 + 2.0 * phi((x - 1.0) / 0.2), 1e-14);
}

TEST(RandomVariables, FailuresStopWithTheirMessages) {
  struct Case {
    std::function<void()> f;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[] { parse("{ distribution snormal { mean 1 } }"); }, "Invalid flag[{]."},
      {[] { parse("distribution normal"); }, "File must begin with '{' character."},
      {[] { parse("{ distribution gaussian }"); }, "Invalid flag."},
      {[] { parse("{ distribution normal { Mean 1 } }"); }, "invalid option."},
      {[] { parse("{ distribution normal mean 1 }"); }, "StochStats must begin with {."},
      {[] { parse("{ distribution constant }"); }, "Undefined distribution."},
      {[] { createRandVar(static_cast<distributionT>(8)); }, "Undefined distribution."},
      {[] { NRandVar().cdf(0.0); }, "a function distribution must have parameter input."},
      {[] {
         // The constructor sets a valid kind, so it is overwritten here to reach the check inside
         // cdf.
         N01RandVar n;
         n.distType = dst_none;
         n.cdf(0.0);
       },
       "distribution type cannot be undefined within this function."},
      {[] { parse("{ distribution lognormal { variance 1 } }")->cdf(1.0); },
       "log normal distribution cannot have zero mean."},
      {[] { parse("{ distribution lognormal { variance 1 } }")->inverseCdf(0.5); },
       "log normal distribution cannot have zero mean."},
      {[] { parse("{ distribution lognormal { variance 1 } }")->pdf(0.0); },
       "log normal distribution defined between (0, +Inf)"},
      {[] { LogNRandVar().pdf(0.0); }, "log normal distribution defined between (0, +Inf)"},
      {[] { parse("{ distribution weibull { shape 1 scale 2 } }")->inverseCdf(1.0); },
       "limit error; Invalid p value; p must be in range [0,1)."},
      {[] { std::vector<double> x{1.0}; N01RandVar().evaluate(x); }, "NOT IMPLEMENTED."},
      {[] { ERandVar().pdf(0.0); }, "NOT IMPLEMENTED YET."},
      {[] { ERandVar("missing.txt"); }, "File:(missing.txt) not accessible for input."},
      {[] { transformDistribution(nullptr, nullptr, 0.0); },
       "pointers for reference and final distribution CDFs cannot be null."},
      {[] {
         // Extracting a word from the empty text puts the stream in a failed state before
         // readRandVar sees it, which triggers the stream check instead of the one for a missing
         // brace.
         std::istringstream empty("");
         std::string s;
         empty >> s;
         readRandVar(empty);
       },
       "istream object not accessible for input."},
      {[] {
         std::ostringstream bad;
         bad.setstate(std::ios::badbit);
         N01RandVar().print(bad);
       },
       "ostream object not accessible for output."},
  };
  // The whole message is compared, so any change of wording or punctuation in the library must be
  // repeated in the table.
  for (const Case& c : cases) EXPECT_EQ(inputStop(c.f), c.message);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so keep the suffix when
// renaming.
TEST(RandomVariablesDeathTest, ReportEndsTheProcessWithStatusOne) {
  QB_EXPECT_INPUT_ERROR(parse("{ distribution normal { Mean 1 } }"), "invalid option.");
}
