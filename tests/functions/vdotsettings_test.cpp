/*
 * Checks the settings that produce a rate and its derivatives from x, y and z, together with the
 * shape function they contain. The fixture configures the global regularization functions that
 * default settings point to, and resets them afterwards. Settings and shapes are mostly built from
 * text blocks through the stream operators, then evaluated and compared with closed forms or
 * central differences. The Heaviside test switches off the other terms to see one factor alone.
 * The remaining tests cover writing and reading back, and the echo and message of each failure.
 */
#include "functions/vdotsettings.h"

#include <cmath>
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

class VdotSettingsTest : public ::testing::Test {
protected:
  // Default settings hold a pointer to this global object, so it has to be configured before a
  // rate is evaluated.
  void SetUp() override { qbtest::configureFromDefaultFile(globalRegularizationFunctions()); }
  void TearDown() override { resetGlobalRegularizationFunctions(); }
};

// Starts from default settings, so a key missing from the text keeps its default.
VdotSettings readSettings(const std::string& text) {
  VdotSettings s;
  std::istringstream in(text);
  in >> s;
  return s;
}

ShapedFunction readShape(const std::string& text) {
  ShapedFunction f;
  std::istringstream in(text);
  in >> f;
  return f;
}

// The order must follow the enumerators of shapeT, because the tests use a type's number as an
// index into this list.
const std::vector<std::string> kNames = {"exp",  "lin",            "linFilter",
                                         "power", "3rdSmooth",     "atan",
                                         "infSmooth01_01", "infSmooth0Inf_01"};

double shapeValue(const ShapedFunction& f, double x, double* d = nullptr) {
  // A start value no shape here should return, so a slope that evaluate leaves unset shows up in
  // the comparison.
  double slope = -7.0;
  bool nonNegative = false;
  const double v = f.evaluate(x, slope, nonNegative, true);
  if (d) *d = slope;
  return v;
}

} // namespace

TEST(ShapeTypes, NamesReadAndWriteBack) {
  for (int k = 0; k < static_cast<int>(kNames.size()); ++k) {
    EXPECT_EQ(readShapeType(kNames[k]), static_cast<shapeT>(k)) << kNames[k];
    EXPECT_EQ(shapeTypeName(static_cast<shapeT>(k)), kNames[k]);
  }
  // Names are case-sensitive, and the enumerator's own spelling, tried next, is not accepted in
  // place of "3rdSmooth".
  QB_EXPECT_INPUT_ERROR(readShapeType("Exp"), "invalid input parameter\n");
  QB_EXPECT_INPUT_ERROR(readShapeType("thirdSmooth"), "invalid input parameter\n");
  // 8 is one past the last name and -1 lies below the first; the number is echoed before the
  // error.
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(shapeTypeName(static_cast<shapeT>(8)), "8\n", "invalid dat\n");
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(shapeTypeName(static_cast<shapeT>(-1)), "-1\n", "invalid dat\n");
}

TEST_F(VdotSettingsTest, ShapedFunctionsMatchClosedForms) {
  const double pi = std::acos(-1.0);
  struct Case {
    shapeT type;
    std::function<double(double, double&)> g; // g(u) and g'(u)
  };
  // Has to equal the pwr given in the text block below.
  const double pwr = 2.5;
  const std::vector<Case> cases = {
      {exp_shape, [](double u, double& d) { d = std::exp(-u); return 1.0 - std::exp(-u); }},
      {lin_shape, [](double u, double& d) { d = 1.0; return u; }},
      {linFilter_shape, [](double u, double& d) { return qbtest::closedFormUnitClamp(u, d); }},
      {power_shape,
       [pwr](double u, double& d) { d = pwr * std::pow(u, pwr - 1); return std::pow(u, pwr); }},
      {thirdSmooth_shape,
       [](double u, double& d) {
         // The value is 3u^2 - 2u^3, whose slope is 6u(1 - u). Both join the constant 1 smoothly
         // at u = 1, so either branch would do there.
         d = u < 1 ? 6 * u * (1 - u) : 0.0;
         return u < 1 ? u * u * (3 - 2 * u) : 1.0;
       }},
      {atan_shape, [pi](double u, double& d) { d = 2 / pi / (1 + u * u); return 2 / pi * std::atan(u); }},
      {infSmooth01_01,
       [](double u, double& d) { d = std::exp(-1 / u) / (u * u); return std::exp(-1 / u); }},
  };
  for (const Case& c : cases) {
    ShapedFunction f = readShape("{ f0t1 " + kNames[c.type] +
                                 " factor_x 0.5 factor_y 3 pwr 2.5 }");
    // Derived from the two factors, 0.5 * 3. It is the chain-rule factor of the slope: f(x) = 3
    // g(0.5 x) gives f'(x) = 1.5 g'(0.5 x).
    EXPECT_DOUBLE_EQ(f.factor_xy, 1.5);
    // With factor_x 0.5 these give u from 0.05 to 2.5, on both sides of u = 1, where the clamped
    // shapes turn flat.
    for (double x : {0.1, 0.9, 1.7, 2.4, 5.0}) {
      double d = 0.0, gd = 0.0;
      const double g = c.g(0.5 * x, gd);
      EXPECT_NEAR(shapeValue(f, x, &d), 3.0 * g, 1e-13) << kNames[c.type] << " " << x;
      EXPECT_NEAR(d, 1.5 * gd, 1e-11) << kNames[c.type] << " " << x;
    }
  }
  // The smooth step: 0, 1/2, 1 at 0, 1/2, 1, flat beyond; slope by central differences.
  ShapedFunction step = readShape("{ f0t1 infSmooth0Inf_01 }");
  // Without factors in the block, x is u itself.
  EXPECT_NEAR(shapeValue(step, 0.5), 0.5, 1e-15);
  EXPECT_NEAR(shapeValue(step, 1.0), 1.0, 1e-15);
  EXPECT_NEAR(shapeValue(step, 3.0), 1.0, 1e-15);
  for (int k = 0; k < static_cast<int>(kNames.size()); ++k) {
    ShapedFunction f = readShape("{ f0t1 " + kNames[k] + " factor_x 1.3 pwr 1.5 factor_y 0.7 }");
    // Times 1.3 these stay below u = 1 (0.26, 0.585, 0.78), so no difference quotient straddles
    // the kink of a clamped shape.
    for (double x : {0.2, 0.45, 0.6}) {
      double d = 0.0;
      shapeValue(f, x, &d);
      const double h = 1e-6;
      EXPECT_NEAR(d, (shapeValue(f, x + h) - shapeValue(f, x - h)) / (2 * h), 1e-7)
          << kNames[k] << " " << x;
    }
    // Both outputs start with the wrong answer, so the checks show that evaluate overwrites them
    // for a negative argument.
    double d = 5.0;
    bool nonNegative = true;
    EXPECT_EQ(f.evaluate(-0.3, d, nonNegative, true), 0.0) << kNames[k];
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(nonNegative);
    // Zero itself counts as non-negative.
    f.evaluate(0.0, d, nonNegative, false);
    EXPECT_TRUE(nonNegative);
  }
  ShapedFunction bad;
  // The enumerator after the last real shape, so no case matches.
  bad.type = shapeT_SIZE;
  double d = 0.0;
  bool nonNegative = false;
  QB_EXPECT_INPUT_ERROR(bad.evaluate(1.0, d, nonNegative, true),
                        "Function not implemented for this case\n");
}

TEST_F(VdotSettingsTest, DefaultsAndDefaultRateClosedForm) {
  VdotSettings s;
  EXPECT_FALSE(s.vdot_b);
  EXPECT_TRUE(s.vicsous_b);
  EXPECT_TRUE(s.bump_b);
  EXPECT_EQ(s.viscous_function.type, exp_shape);
  EXPECT_EQ(s.viscous_function.holder, &globalRegularizationFunctions());
  // The inverse is stored beside viscous_tau. The setter keeps the two in step, as 1 / 0.004 = 250
  // shows below.
  EXPECT_DOUBLE_EQ(s.invViscousTau, 1000.0);
  s.setViscousTau(0.004);
  EXPECT_DOUBLE_EQ(s.viscous_tau, 0.004);
  EXPECT_DOUBLE_EQ(s.invViscousTau, 250.0);
  // Back to the default, since the expected rates below use 1 / 0.001 = 1000.
  s.setViscousTau(0.001);
  // Inside the box (value 1) and the linear stretch of the clamp, delta = y - x.
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {0.2, 0.5}, {-1.0, 0.3}, {0.5, 0.5015}, {0.6, 0.4}}) {
    double rate = 0, dx = 0, dy = 0, dz = 0, pd = 0;
    EXPECT_TRUE(s.rate(x, y, 0.7, true, rate, dx, dy, dz));
    // The drive is the regularized positive part of delta. The four points give delta = 0.3, 1.3,
    // 0.0015 and -0.2, so a large, a very small and a negative drive are covered.
    const double p = qbtest::closedFormPositivePart(y - x, 1.0, pd);
    EXPECT_NEAR(rate, (1.0 - std::exp(-p)) * 1000.0, 1e-9) << x << " " << y;
    EXPECT_NEAR(dy, std::exp(-p) * pd * 1000.0, 1e-8) << x << " " << y;
    // Where only y - x matters, the derivatives in x and y cancel. The one in z is zero because
    // vdot_b is off.
    EXPECT_NEAR(dx, -dy, 1e-8);
    EXPECT_EQ(dz, 0.0);
  }
}

TEST_F(VdotSettingsTest, HeavisideSwitchRisesOverItsBand) {
  // Has to match the default vdot_heaviside_epsilon, which this test does not set.
  const double eps = 0.01;
  struct Case {
    bool neg, pos;
    double lowDelta, highDelta; // H is 0 at the first and 1 at the second
    double midDelta, mid;
  };
  // Regularizing a side widens the switch on that side of zero: with both, H rises from -eps to
  // eps and is 1/2 at 0; with one, it is 1/2 in the middle of that half. With neither it jumps and
  // is already 1 at delta = 0.
  const std::vector<Case> cases = {{true, true, -eps, eps, 0.0, 0.5},
                                   {true, false, -eps, 0.0, -0.5 * eps, 0.5},
                                   {false, true, 0.0, eps, 0.5 * eps, 0.5},
                                   {false, false, -1e-9, 0.0, 0.3, 1.0}};
  for (const Case& c : cases) {
    VdotSettings s;
    // With the viscous and bump terms off and vdot_tau at 0, the rate reduces to H times the third
    // argument.
    s.vicsous_b = false;
    s.bump_b = false;
    s.vdot_b = true;
    s.vdot_tau = 0.0;
    s.vdot_heaviside_regularizeNegPart_b = c.neg;
    s.vdot_heaviside_regularizePosPart_b = c.pos;
    const double y = 0.5;
    const auto H = [&](double delta) {
      double rate = 0, dx = 0, dy = 0, dz = 0;
      // Passing x = y - delta sets the wanted delta, and dividing by the third argument, 2, leaves
      // H alone.
      s.rate(y - delta, y, 2.0, false, rate, dx, dy, dz);
      return rate / 2.0;
    };
    EXPECT_NEAR(H(c.lowDelta), 0.0, 1e-12) << c.neg << c.pos;
    // Just outside the band the switch must stay flat, not go on below 0 or above 1.
    EXPECT_NEAR(H(c.lowDelta - 0.001), 0.0, 1e-12) << c.neg << c.pos;
    EXPECT_NEAR(H(c.highDelta), 1.0, 1e-12) << c.neg << c.pos;
    EXPECT_NEAR(H(c.highDelta + 0.001), 1.0, 1e-12) << c.neg << c.pos;
    EXPECT_NEAR(H(c.midDelta), c.mid, 1e-12) << c.neg << c.pos;
  }
}

TEST_F(VdotSettingsTest, RateDerivativesMatchCentralDifferences) {
  // Each block turns on a different mix of switch sides, time constants, bump and shape. The empty
  // one tests the plain defaults.
  const std::vector<std::string> blocks = {
      "{ }",
      "{ vdot_b y }",
      "{ vdot_b y vdot_heaviside_regularizePosPart_b y vicsous_b n }",
      "{ vdot_b 1 vdot_heaviside_regularizeNegPart_b 0 vdot_heaviside_regularizePosPart_b 1 }",
      "{ vdot_b y vdot_tau 0 vdot_heaviside_regularizeNegPart_b n }",
      "{ vdot_b y vdot_tau 0.5 valMax_in_delta 0 bump_b n viscous_tau 0.02 }",
      "{ vdot_b y viscous_function { f0t1 atan factor_x 3 factor_y 2 } valMax_in_delta 0.8 }",
      "{ viscous_function { f0t1 power pwr 3 } vdot_b y vdot_heaviside_epsilon 0.2 }",
      "{ viscous_function { f0t1 3rdSmooth factor_x 4 } vdot_b y }",
  };
  // Points away from the kinks of the unregularized switch and drive; x near the box's ends.
  const std::vector<std::array<double, 3>> points = {{0.3, 0.305, 0.4},   {0.2, 0.7, 1.3},
                                                     {1.1, 1.05, 0.002},  {-2.9, 0.2, 0.05},
                                                     {0.4, -0.02, 0.7},   {0.1, 0.9, -0.3},
                                                     {1.19, 1.08, 0.8},   {0.5, 0.4951, 0.9}};
  for (const std::string& text : blocks) {
    const VdotSettings s = readSettings(text);
    for (const auto& p : points) {
      // Fresh zeros for each point, so a derivative from the previous point cannot hide one that
      // is missing.
      double rate = 0, d[3] = {0, 0, 0};
      s.rate(p[0], p[1], p[2], true, rate, d[0], d[1], d[2]);
      for (int k = 0; k < 3; ++k) {
        const double h = 1e-7;
        // Shifts one argument only and asks for no derivatives, so the analytic ones are checked
        // against the rate alone.
        auto at = [&](double shift) {
          std::array<double, 3> q = p;
          q[k] += shift;
          double r = 0, a = 0, b = 0, c = 0;
          s.rate(q[0], q[1], q[2], false, r, a, b, c);
          return r;
        };
        const double fd = (at(h) - at(-h)) / (2 * h);
        // Slopes can reach the order of 1 / viscous_tau = 1000, so the tolerance grows with the
        // difference quotient; the added 1 keeps it usable near zero.
        EXPECT_NEAR(d[k], fd, 1e-5 * (1.0 + std::fabs(fd)))
            << text << " at " << p[0] << " " << p[1] << " " << p[2] << " argument " << k;
      }
    }
  }
}

TEST_F(VdotSettingsTest, BlockReadsKeysSwitchesAndComments) {
  // Mixes the accepted spellings of a switch (yes, no, 1, 0), and the comment after the brace has
  // to be skipped up to the end of its line.
  VdotSettings s = readSettings("{ # settings\n vdot_b yes vdot_tau 0.25 vdot_heaviside_epsilon 0.5\n"
                                "vdot_heaviside_regularizeNegPart_b no\n"
                                "vdot_heaviside_regularizePosPart_b 1 vicsous_b 0 bump_b x\n"
                                "viscous_function { f0t1 power pwr 3 factor_x 2 factor_y 5 }\n"
                                "viscous_tau 0.125 valMax_in_delta 2 }");
  EXPECT_TRUE(s.vdot_b);
  EXPECT_EQ(s.vdot_tau, 0.25);
  EXPECT_EQ(s.vdot_heaviside_epsilon, 0.5);
  EXPECT_FALSE(s.vdot_heaviside_regularizeNegPart_b);
  EXPECT_TRUE(s.vdot_heaviside_regularizePosPart_b);
  EXPECT_FALSE(s.vicsous_b);
  EXPECT_TRUE(s.bump_b); // "x" leaves it as it was
  EXPECT_EQ(s.viscous_function.type, power_shape);
  EXPECT_EQ(s.viscous_function.pwr, 3.0);
  // Computed from the factors, 2 * 5, and not read as a key; likewise the inverse below is 1 /
  // 0.125 = 8.
  EXPECT_EQ(s.viscous_function.factor_xy, 10.0);
  EXPECT_EQ(s.viscous_tau, 0.125);
  EXPECT_EQ(s.invViscousTau, 8.0);
  EXPECT_EQ(s.valMax_in_delta, 2.0);

  // Written and read back into defaults, every setting comes back.
  s.vdot_tau = 0.1; // not exact in few digits
  std::ostringstream out;
  // No precision is set on this stream, so the writer itself has to supply enough digits for 0.1
  // to come back exactly.
  out << s;
  const VdotSettings back = readSettings(out.str());
  EXPECT_EQ(back.vdot_b, s.vdot_b);
  EXPECT_EQ(back.vdot_tau, s.vdot_tau);
  EXPECT_EQ(back.vdot_heaviside_epsilon, s.vdot_heaviside_epsilon);
  EXPECT_EQ(back.vdot_heaviside_regularizeNegPart_b, s.vdot_heaviside_regularizeNegPart_b);
  EXPECT_EQ(back.vdot_heaviside_regularizePosPart_b, s.vdot_heaviside_regularizePosPart_b);
  EXPECT_EQ(back.vicsous_b, s.vicsous_b);
  EXPECT_EQ(back.viscous_function.type, s.viscous_function.type);
  EXPECT_EQ(back.viscous_function.pwr, s.viscous_function.pwr);
  EXPECT_EQ(back.viscous_function.factor_x, s.viscous_function.factor_x);
  EXPECT_EQ(back.viscous_function.factor_y, s.viscous_function.factor_y);
  // This and invViscousTau are derived values: reading has to rebuild them from the factors and
  // the time constant.
  EXPECT_EQ(back.viscous_function.factor_xy, s.viscous_function.factor_xy);
  EXPECT_EQ(back.viscous_tau, s.viscous_tau);
  EXPECT_EQ(back.bump_b, s.bump_b);
  EXPECT_EQ(back.valMax_in_delta, s.valMax_in_delta);
  EXPECT_EQ(back.invViscousTau, s.invViscousTau);
  // The opposite switches too.
  VdotSettings flipped;
  // The first two are true by default, so a writer that left them out would bring back true and
  // fail here.
  flipped.vicsous_b = false;
  flipped.bump_b = false;
  flipped.vdot_heaviside_regularizeNegPart_b = false;
  std::ostringstream out2;
  out2 << flipped;
  const VdotSettings back2 = readSettings(out2.str());
  EXPECT_FALSE(back2.vicsous_b);
  EXPECT_FALSE(back2.bump_b);
  EXPECT_FALSE(back2.vdot_heaviside_regularizeNegPart_b);
  EXPECT_FALSE(back2.vdot_b);
}

TEST(VdotSettingsBlock, FailuresStopWithTheirMessages) {
  struct Case {
    // echo is what is printed before the error, and message is the error text itself.
    std::string text, echo, message;
  };
  const std::vector<Case> cases = {
      {"vdot_b y }", "", "istream should start with {"},
      {"{ vicsous y }", "buf:\tvicsous\n", "invalid option\n"},
      {"{ viscous_b y }", "buf:\tviscous_b\n", "invalid option\n"},
      {"{ Vicsous_b y }", "buf:\tVicsous_b\n", "invalid option\n"},
      {"{ viscous_tau abc }", "buf\nabc\n", "invalid file format for reading double\n"},
      {"{ valMax_in_delta", "buf\n\n", "invalid file format for reading double\n"},
      {"{ bump_b", "buf\n\n", "invalid file format for reading boolean\n"},
      {"{ viscous_function f0t1 lin }", "", "istream should start with {"},
      {"{ viscous_function { f0t1 cubic } }", "", "invalid input parameter\n"},
      {"{ viscous_function { pwr 2 power 3 } }", "buf:\tpower\n", "invalid option\n"},
      {"{ viscous_function { factor_x two } }", "buf\ntwo\n",
       "invalid file format for reading double\n"},
  };
  // An unknown key is echoed after "buf:" and a tab; a bad value is echoed on a line of its own,
  // empty if the input ended first. A missing opening brace echoes nothing. The key is accepted
  // only as vicsous_b, and power is the name of a shape, not a key.
  for (const Case& c : cases) {
    // Names the failing block in the report, since all cases share one check.
    SCOPED_TRACE(c.text);
    QB_EXPECT_ECHO_THEN_PAUSED_ERROR(readSettings(c.text), c.echo, c.message);
  }
}
