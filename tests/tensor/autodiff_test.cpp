/*
 * Checks forward-mode derivative arithmetic: a number carries its value and a row of derivatives
 * over one contiguous range of independent variables, and an empty row marks a constant. The tests
 * seed variables, combine them, and compare value and row with derivatives worked out by hand.
 * Later tests send such numbers through the regularized functions, once with a configured object
 * against closed forms and once with a null one, which gives the exact shapes. The fixture resets
 * the shared regularization state around each test.
 */
#include "tensor/autodiff.h"

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "tensor/autodifftensor.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Twice this value is still a finite double, while three times it overflows to infinity.
// Expectations on 3.0 * kCap therefore use exact equality, since a difference of infinities is not
// a number.
constexpr double kCap = 8.988465674311579e307;

ADiff independent(double x, int index) {
  ADiff a;
  a.setIndependent(x, index);
  return a;
}

// Row entries over [start, start + expected.size()).
void expectRow(const ADiff& a, int start, const std::vector<double>& expected, double tol = 1e-13) {
  // The start, the size and the entries are checked in that order. A failed ASSERT returns from
  // this helper alone, so the loop does not index a row of another length, but the calling test
  // goes on.
  ASSERT_FALSE(a.grad.isEmpty());
  EXPECT_EQ(a.grad.start(), start);
  ASSERT_EQ(a.grad.size(), static_cast<int>(expected.size()));
  // The tolerance is absolute for entries up to 1 in size and relative above that; a tol of 0
  // demands equality.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(a.grad(start + static_cast<int>(i)), expected[i],
                tol * std::max(1.0, std::fabs(expected[i])))
        << "entry " << i;
}

// The global regularization functions outlive a test, so they are reset on both sides: no test
// inherits a configuration or leaves one behind.
class ADiffTest : public ::testing::Test {
protected:
  void SetUp() override { resetGlobalRegularizationFunctions(); }
  void TearDown() override { resetGlobalRegularizationFunctions(); }
};

} // namespace

TEST_F(ADiffTest, ConstantsCombineToEmptyRows) {
  const ADiff a(2.0), b(-3.0);
  // An operation on constants must give an empty row, not a row of zeros. The compound and
  // reciprocal cases work on a local number, so a and b stay unchanged for the cases after them.
  const std::vector<std::pair<std::string, std::function<ADiff()>>> cases = {
      {"+", [&] { return a + b; }},
      {"-", [&] { return a - b; }},
      {"neg", [&] { return -a; }},
      {"*", [&] { return a * b; }},
      {"s*", [&] { return 4.0 * a; }},
      {"/", [&] { return a / b; }},
      {"+=", [&] { ADiff c(a); c += b; return c; }},
      {"*=", [&] { ADiff c(a); c *= b; return c; }},
      {"recip", [&] { ADiff c; c.setReciprocal(b); return c; }},
  };
  for (const auto& [name, op] : cases) EXPECT_TRUE(op().grad.isEmpty()) << name;
  EXPECT_DOUBLE_EQ((a / b).value, -2.0 / 3.0);
}

TEST_F(ADiffTest, SumsCoverTheUnionOfRanges) {
  ADiff x = 2.0 * independent(1.0, 0) + 3.0 * independent(2.0, 1); // row over [0, 2)
  const ADiff y = independent(5.0, 5);                              // row over [5, 6)
  // The result has one contiguous row, so the gap between the operands, entries 2 to 4, has to be
  // filled with zeros. The value is 2 * 1 + 3 * 2 + 5 = 13.
  const ADiff s = x + y;
  EXPECT_DOUBLE_EQ(s.value, 13.0);
  expectRow(s, 0, {2, 3, 0, 0, 0, 1});
  expectRow(x - y, 0, {2, 3, 0, 0, 0, -1});
  x -= y;
  expectRow(x, 0, {2, 3, 0, 0, 0, -1});
  // A plain number shifts the value and must leave the row alone.
  x += 1.5;
  EXPECT_DOUBLE_EQ(x.value, 8.0 - 5.0 + 1.5);
  expectRow(x, 0, {2, 3, 0, 0, 0, -1});
}

TEST_F(ADiffTest, ProductAndQuotientRules) {
  // f = (x y) / (x + y): df/dx = y^2 / (x + y)^2, df/dy = x^2 / (x + y)^2.
  const double xv = 3.0, yv = 2.0;
  const ADiff x = independent(xv, 4), y = independent(yv, 5);
  const ADiff f = (x * y) / (x + y);
  EXPECT_NEAR(f.value, 6.0 / 5.0, 1e-15);
  expectRow(f, 4, {4.0 / 25.0, 9.0 / 25.0});

  // g = x / y^2 - 2 x y: dg/dx = 1/y^2 - 2y, dg/dy = -2x/y^3 - 2x.
  const ADiff g = x / (y * y) - 2.0 * (x * y);
  EXPECT_NEAR(g.value, 0.75 - 12.0, 1e-14);
  // At x = 3, y = 2 the slopes are 1/4 - 4 = -3.75 and -6/8 - 6 = -6.75.
  expectRow(g, 4, {0.25 - 4.0, -0.75 - 6.0});

  // In place and out of place agree, also for x *= x.
  ADiff p = x;
  p *= y;
  const ADiff q = x * y;
  EXPECT_EQ(p.value, q.value);
  expectRow(p, 4, {q.grad(4), q.grad(5)}, 0.0);
  ADiff sq = x;
  // Both factors are the target itself. The row needs the old value: 3 * 1 + 3 * 1 = 6, whereas
  // storing the new value 9 first would give 18.
  sq *= sq;
  EXPECT_DOUBLE_EQ(sq.value, 9.0);
  expectRow(sq, 4, {6.0});
  ADiff scaled = x;
  scaled *= -2.0;
  expectRow(scaled, 4, {-2.0});
  expectRow(x * 0.5, 4, {0.5});
}

TEST_F(ADiffTest, VanishingDivisorGivesTheCappedReciprocal) {
  const ADiff x = 2.0 * independent(1.5, 0);
  const ADiff y = independent(0.0, 1);
  // x is 3 with row 2, and the divisor is 0. The capped reciprocal counts as a constant, so the
  // entry for y is 0 and the one for x is 2 * kCap.
  const ADiff z = x / y;
  EXPECT_EQ(z.value, 3.0 * kCap);
  expectRow(z, 0, {2.0 * kCap, 0.0});
  // The cap also applies to a tiny divisor that is not zero: the true reciprocal, 1e95, would
  // still be finite.
  const ADiff tiny = x / ADiff(1e-95);
  EXPECT_EQ(tiny.value, 3.0 * kCap);

  ADiff r;
  r.setReciprocal(y);
  EXPECT_EQ(r.value, kCap);
  expectRow(r, 1, {0.0});
  r.setReciprocal(independent(4.0, 2));
  EXPECT_DOUBLE_EQ(r.value, 0.25);
  expectRow(r, 2, {-1.0 / 16.0});
  // The argument may be the number itself.
  r.setReciprocal(r);
  EXPECT_DOUBLE_EQ(r.value, 4.0);
  expectRow(r, 2, {1.0}); // d(1/r)/dx = -r'/r^2 = (1/16) * 16
}

TEST_F(ADiffTest, CopiesOwnTheirRows) {
  const ADiff x = independent(2.0, 3);
  ADiff y(x);
  // The flags choose what is scaled, first the value and then the row; the call with false, true
  // further down leaves the value at 5 and doubles the row.
  y.scale(10.0, true, true);
  ADiff z;
  z = x;
  // Position 0 of the stored values is the entry for variable 3, the start of the row. Writing it
  // through z would show up in x if the two shared storage.
  z.grad.values(0) = -7.0;
  EXPECT_DOUBLE_EQ(x.value, 2.0);
  expectRow(x, 3, {1.0});
  expectRow(y, 3, {10.0});
  EXPECT_DOUBLE_EQ(y.value, 20.0);
  z = 5.0;
  EXPECT_TRUE(z.grad.isEmpty());
  z = ADiff(1.0);
  EXPECT_TRUE(z.grad.isEmpty());

  ADiff w = independent(1.0, 0);
  // The value is set outright to 4, not scaled; the factor 3 goes to the row, and just when the
  // flag is true.
  w.setValueScaleDerivatives(4.0, 3.0, true);
  EXPECT_DOUBLE_EQ(w.value, 4.0);
  expectRow(w, 0, {3.0});
  w.setValueScaleDerivatives(5.0, 3.0, false);
  expectRow(w, 0, {3.0});
  w.scale(2.0, false, true);
  EXPECT_DOUBLE_EQ(w.value, 5.0);
  expectRow(w, 0, {6.0});
}

TEST_F(ADiffTest, WeightedSumsOfRows) {
  const ADiff a = independent(1.0, 0), b = 2.0 * independent(3.0, 2);
  ADiff t(7.0);
  // A null operand is skipped together with its weight 100. Entry 2 is -1 * 2 = -2, entry 1 is the
  // zero-filled gap, and the value 7 is not touched.
  t.setDerivativesWeightedSum({&a, nullptr, &b}, {2.0, 100.0, -1.0});
  EXPECT_DOUBLE_EQ(t.value, 7.0);
  expectRow(t, 0, {2.0, 0.0, -2.0});
  // The target is also an operand, so its old value 7 and old row must be read before they are
  // replaced.
  t.assignLinearCombination({&a, &b, &t}, {3.0, 0.5, 1.0});
  EXPECT_DOUBLE_EQ(t.value, 3.0 + 3.0 + 7.0);
  expectRow(t, 0, {3.0 + 2.0, 0.0, 1.0 - 2.0});
  ADiff e = independent(1.0, 9);
  // With no operands the old row is cleared, not kept.
  e.setDerivativesWeightedSum({}, {});
  EXPECT_TRUE(e.grad.isEmpty());
}

namespace {
// Pairs a function under test with its closed form. The members are plain function pointers, so
// the lambdas in the table must not capture anything.
struct ChainCase {
  const char* name;
  void (*apply)(const ADiff&, bool, double, ADiff&, const RegularizationFunctions*);
  // Closed form of the regularized value at x for width c, its slope in d.
  double (*closedForm)(double x, double c, double& d);
};

// The unit clamp scaled to width c.
double closedFormClampOfWidth(double x, double c, double& d) {
  // The helper returns the slope with respect to x / c; dividing by c turns it into the slope with
  // respect to x.
  const double v = qbtest::closedFormUnitClamp(x / c, d);
  d /= c;
  return v;
}
} // namespace

TEST_F(ADiffTest, ChainRuleThroughEachRegularizedFunction) {
  // This local object is configured and passed by address, so the global instance stays in its
  // reset state.
  RegularizationFunctions reg;
  qbtest::configureFromDefaultFile(reg);
  // Closed forms of the shapes the default file configures.
  const ChainCase cases[] = {
      {"abs", regularizedAbsADiff,
       [](double x, double c, double& d) { return qbtest::closedFormAbs(x, c, d); }},
      {"clamp", regularizedUnitClampADiff, closedFormClampOfWidth},
      {"positive", regularizedPositivePartADiff,
       [](double x, double c, double& d) { return qbtest::closedFormPositivePart(x, c, d); }},
      {"sqrt", regularizedSqrtADiff,
       [](double x, double c, double& d) { return qbtest::closedFormSqrt(x, c, d); }},
  };
  // u = x0 * x1 - 0.3 with du/dx0 = x1, du/dx1 = x0; y = f(u): dy/dxi = f'(u) du/dxi.
  for (const ChainCase& k : cases) {
    for (double c : {0.2, 2.0}) {
      const double a = 0.76, b = 0.4; // u = 0.004: in the rounded corners for c = 2 only
      const ADiff u = independent(a, 0) * independent(b, 1) - ADiff(0.3);
      const double uv = a * b - 0.3;
      double slope = 0.0;
      const double value = k.closedForm(uv, c, slope);
      ADiff y;
      k.apply(u, true, c, y, &reg);
      EXPECT_NEAR(y.value, value, 1e-14) << k.name;
      expectRow(y, 0, {slope * b, slope * a}, 1e-12);
      // Without derivatives the row is carried over unscaled.
      k.apply(u, false, c, y, &reg);
      EXPECT_NEAR(y.value, value, 1e-14) << k.name;
      expectRow(y, 0, {b, a});
    }
  }
}

TEST_F(ADiffTest, ExactFunctionsWithoutRegularization) {
  const ADiff x = 2.0 * independent(-2.0, 0); // value -4, row 2
  ADiff y;
  // The null object selects the exact function: |-4| = 4 with slope -1, which turns the row 2 into
  // -2.
  regularizedAbsADiff(x, true, 1.0, y, nullptr);
  EXPECT_DOUBLE_EQ(y.value, 4.0);
  expectRow(y, 0, {-2.0});

  // Below zero the result is a constant with an empty row, whether or not derivatives are asked
  // for.
  regularizedPositivePartADiff(x, true, 1.0, y, nullptr);
  EXPECT_EQ(y.value, 0.0);
  EXPECT_TRUE(y.grad.isEmpty());
  regularizedPositivePartADiff(x, false, 1.0, y, nullptr);
  EXPECT_TRUE(y.grad.isEmpty());
  const ADiff zero = 2.0 * independent(0.0, 0);
  // At exactly zero the slope counts as 1, so the row 2 is kept.
  regularizedPositivePartADiff(zero, true, 1.0, y, nullptr);
  EXPECT_EQ(y.value, 0.0);
  expectRow(y, 0, {2.0});

  // The slope of the root is infinite at zero; the cap stands in for it, giving the entry 2 *
  // kCap.
  regularizedSqrtADiff(zero, true, 1.0, y, nullptr);
  EXPECT_EQ(y.value, 0.0);
  expectRow(y, 0, {2.0 * kCap});
  regularizedSqrtADiff(4.0 * independent(1.0, 0), true, 1.0, y, nullptr); // sqrt(4x) at x = 1
  EXPECT_DOUBLE_EQ(y.value, 2.0);
  expectRow(y, 0, {1.0});
  // A negative argument yields NaN and does not stop the process, unlike the logarithm below.
  regularizedSqrtADiff(ADiff(-1.0), true, 1.0, y, nullptr);
  EXPECT_TRUE(std::isnan(y.value));
}

TEST_F(ADiffTest, ExactUnitClampSlopes) {
  // At both corners, 0 and 1, the slope is 0. A clamped value keeps its row with a stored 0, where
  // the exact positive part drops it.
  const struct {
    double x, value, factor;
  } cases[] = {{-0.5, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.5, 0.5, 1.0}, {1.0, 1.0, 0.0}, {3.0, 1.0, 0.0}};
  for (const auto& k : cases) {
    ADiff y;
    regularizedUnitClampADiff(independent(k.x, 1), true, 1.0, y, nullptr);
    EXPECT_DOUBLE_EQ(y.value, k.value) << "x " << k.x;
    expectRow(y, 1, {k.factor});
  }
}

TEST_F(ADiffTest, LogAndItsDomain) {
  // The value is 6 and the row {3, 2}. The logarithm divides that row by 6; without derivatives it
  // is carried over as it is.
  const ADiff x = independent(2.0, 0) * independent(3.0, 1);
  ADiff y;
  logADiff(y, x, true);
  EXPECT_NEAR(y.value, std::log(6.0), 1e-15);
  expectRow(y, 0, {0.5, 1.0 / 3.0}); // d ln(ab) = da/a + db/b
  logADiff(y, x, false);
  expectRow(y, 0, {3.0, 2.0});
  // Zero is refused as well as negative values. The line end belongs to the expected message.
  QB_EXPECT_FATAL(logADiff(y, ADiff(0.0), true), "log() invalid.\n");
  QB_EXPECT_FATAL(logADiff(y, ADiff(-1.0), true), "log() invalid.\n");
}

TEST_F(ADiffTest, TextForms) {
  const ADiff x = 1.5 * independent(2.5, 3);
  std::ostringstream out;
  out << x;
  EXPECT_EQ(out.str().rfind("value\n3.75\ngrad\nst\t3\tsz\t1\n", 0), 0u) << out.str();

  std::ostringstream row;
  row << x.grad;
  // The reader takes the bare value followed by the row, without the words "value" and "grad" that
  // the printed form of a whole number has.
  std::istringstream in("-4.25\n" + row.str());
  ADiff back;
  in >> back;
  EXPECT_DOUBLE_EQ(back.value, -4.25);
  expectRow(back, 3, {1.5});

  // Feeds the labelled print back to the reader, which must stop at the word "value" because it is
  // no number.
  auto readLabelled = [&out] {
    std::istringstream labelled(out.str());
    ADiff a;
    labelled >> a;
  };
  QB_EXPECT_FATAL(readLabelled(), "invalid file format for reading double\n");
}
