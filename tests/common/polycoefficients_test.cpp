/*
 * Tests a capped division, polynomials in several coordinates with their derivatives, and sums of
 * exponential, sine and logarithm terms. Polynomial results are compared with hand-computed values
 * and finite differences. The sums are compared with closed forms first, and then each derivative
 * order is compared with a numerical derivative of the order below it. The failure tests fix both
 * the messages and which input check comes first where two would apply.
 */
#include "common/polycoefficients.h"

#include <cmath>
#include <functional>

#include "support/testsupport.h"

using namespace qb;

TEST(SafeDivide, CapsAndZeroDivisors) {
  const double cap = kSafeDivideCap;
  // The quotient 1e30 / 1e-20 would be 1e50, and the cap comes back instead. With the divisor
  // -1e-310 the true quotient of 1 would overflow, so the signs alone decide between cap and -cap.
  // Two tiny numbers give 0 even though 1e-310 / 1e-310 is 1.
  const std::vector<std::tuple<double, double, double>> cases = {
      {6.0, 3.0, 2.0},
      {1e30, 1e-20, cap},
      {-1e30, 1e-20, -cap},
      {-1.0, -1e-310, cap},
      {1.0, -1e-310, -cap},
      {1e-310, 1e-310, 0.0},
      {0.0, 0.0, 0.0},
      // An exactly zero divisor: the sign of a times the sign of b, +0 counting positive.
      {1.0, 0.0, cap},
      {-1.0, 0.0, -cap},
      {1.0, -0.0, -cap},
      {-1.0, -0.0, cap},
  };
  for (const auto &[a, b, expected] : cases)
    EXPECT_EQ(safeDivide(a, b), expected) << a << " / " << b;
  // The divisor is twice the smallest normal double.
  EXPECT_DOUBLE_EQ(safeDivide(1.0, 4.450147717014403e-308), cap); // at the threshold: divided
}

TEST(EvaluatePolynomial, OneCoordinateValueAndDerivatives) {
  const std::vector<double> c = {1, 2, 3}; // 1 + 2x + 3x^2 at x = 2
  // 1 + 2*2 + 3*4 = 17; the derivative is 2 + 6*2 = 14 and the second derivative is 6. Orders
  // above the degree give 0.
  EXPECT_EQ(evaluatePolynomial({2.0}, {2}, c, false, 0, 0), 17.0);
  EXPECT_EQ(evaluatePolynomialDerivative({2.0}, {2}, c, 0, 1), 14.0);
  EXPECT_EQ(evaluatePolynomialDerivative({2.0}, {2}, c, 0, 2), 6.0);
  EXPECT_EQ(evaluatePolynomialDerivative({2.0}, {2}, c, 0, 3), 0.0);
  EXPECT_EQ(evaluatePolynomial({0.0}, {2}, c, false, 0, 0), 1.0); // 0^0 = 1
  // Extra coefficients beyond the monomials are not used.
  EXPECT_EQ(evaluatePolynomial({2.0}, {1}, c, false, 0, 0), 5.0);
}

TEST(EvaluatePolynomial, MonomialOrderFirstCoordinateFastest) {
  // Orders (1, 2): 1, x0, x1, x0 x1, x1^2, x0 x1^2.
  std::vector<double> terms;
  // One exponent per coordinate, starting at zero; the call works in this vector while it builds
  // the monomials.
  std::vector<int> exponents(2, 0);
  int count = 0;
  // The terms are appended and counted together, so an empty vector has to go with a count of 0.
  // Orders (1, 2) give (1 + 1) * (2 + 1) = 6 terms.
  addMonomialTerms({2.0, 3.0}, 2, exponents, {1, 2}, terms, count, false, 0, 0);
  EXPECT_EQ(terms, (std::vector<double>{1, 2, 3, 6, 9, 18}));
  EXPECT_EQ(count, 6);
  // Three coordinates, orders (1, 1, 1) at (2, 3, 5).
  terms.clear();
  // The exponent vector must grow with the number of coordinates, and the counter has to restart
  // along with the cleared terms.
  exponents.assign(3, 0);
  count = 0;
  addMonomialTerms({2.0, 3.0, 5.0}, 3, exponents, {1, 1, 1}, terms, count, false, 0, 0);
  EXPECT_EQ(terms, (std::vector<double>{1, 2, 3, 6, 5, 10, 15, 30}));
  // The data model's example with all coefficients 1: (1 + 2)(1 + 3 + 9).
  EXPECT_EQ(evaluatePolynomial({2.0, 3.0}, {1, 2}, std::vector<double>(6, 1.0), false, 0, 0), 39.0);
  // No coordinates: the single monomial 1.
  EXPECT_EQ(evaluatePolynomial({}, {}, {7.0, 99.0}, false, 0, 0), 7.0);
  // A negative order yields no monomials at all.
  EXPECT_EQ(evaluatePolynomial({2.0, 3.0}, {2, -1}, {1, 1, 1}, false, 0, 0), 0.0);
  // The number of monomials is a product over the coordinates, so a negative order in either place
  // empties the sum, and the coefficients go unused.
  EXPECT_EQ(evaluatePolynomial({2.0, 3.0}, {-1, 2}, {1, 1, 1}, false, 0, 0), 0.0);
}

TEST(EvaluatePolynomial, DerivativesMatchFiniteDifferences) {
  // Orders (2, 3): a cubic in x1, so the central second difference is exact up to rounding.
  const std::vector<int> orders = {2, 3};
  // Orders (2, 3) need 3 * 4 = 12 coefficients.
  std::vector<double> c(12);
  for (size_t k = 0; k < c.size(); ++k)
    c[k] = 0.3 * k - 1.1 + 0.05 * k * k;
  const std::vector<double> x = {0.7, -1.3};
  auto f = [&](double x0, double x1) {
    return evaluatePolynomial({x0, x1}, orders, c, false, 0, 0);
  };
  // The second difference divides by h squared, so its step is larger: with 1e-5 the rounding
  // error would be divided by 1e-10 rather than 1e-6.
  const double h = 1e-3, h1 = 1e-5; // first differences: keep the h^2 f''' error small
  const double d0 = (f(x[0] + h1, x[1]) - f(x[0] - h1, x[1])) / (2 * h1);
  const double d1 = (f(x[0], x[1] + h1) - f(x[0], x[1] - h1)) / (2 * h1);
  const double d11 = (f(x[0], x[1] + h) - 2 * f(x[0], x[1]) + f(x[0], x[1] - h)) / (h * h);
  EXPECT_NEAR(evaluatePolynomialDerivative(x, orders, c, 0, 1), d0, 1e-5);
  EXPECT_NEAR(evaluatePolynomialDerivative(x, orders, c, 1, 1), d1, 1e-5);
  EXPECT_NEAR(evaluatePolynomialDerivative(x, orders, c, 1, 2), d11, 1e-5);
  // The polynomial is quadratic in x0 and cubic in x1, so the third and the fourth derivative
  // vanish exactly.
  EXPECT_EQ(evaluatePolynomialDerivative(x, orders, c, 0, 3), 0.0);
  EXPECT_EQ(evaluatePolynomialDerivative(x, orders, c, 1, 4), 0.0);
  // Order 0 is the value.
  EXPECT_DOUBLE_EQ(evaluatePolynomialDerivative(x, orders, c, 1, 0), f(x[0], x[1]));
}

TEST(EvaluatePolynomial, Failures) {
  QB_EXPECT_FATAL(evaluatePolynomial({1.0, 2.0}, {1}, {1, 1}, false, 0, 0),
                  "number of polynomial orders specified must be same length as coordinate "
                  "components.");
  QB_EXPECT_FATAL(evaluatePolynomial({1.0, 2.0}, {1, 1}, {1, 1, 1}, false, 0, 0),
                  "Insufficient number of coefficients (3)--polynomial needs (4) coefficients.");
  // Directions count from 0, so 2 is one past the last of two coordinates. Four coefficients are
  // given so that the call does not stop at the coefficient check.
  QB_EXPECT_FATAL(evaluatePolynomialDerivative({1.0, 2.0}, {1, 1}, {1, 1, 1, 1}, 2, 1),
                  "polynomial derivative direction is not a coordinate.");
  auto countAlreadyUsed = [] {
    std::vector<double> terms;
    std::vector<int> exponents(1, 0);
    // A count of 1 with no terms stored breaks the rule that both grow together.
    int count = 1;
    addMonomialTerms({2.0}, 1, exponents, {1}, terms, count, false, 0, 0);
  };
  QB_EXPECT_FATAL(countAlreadyUsed(),
                  "number of matrix rows must agree with number of total polynomial degrees of "
                  "freedom.");
}

namespace {

// The error shrinks with the square of h, but a much smaller h would let rounding in f(x + h) -
// f(x - h) dominate.
double centralDifference(const std::function<double(double)> &f, double x, double h = 1e-5) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

} // namespace

TEST(CoefficientSums, ValuesAgainstClosedForms) {
  const double x = 0.3;
  // Each term takes three coefficients a, b, c and has the form a * f(b*x + c). For {2, 0.5, 1} at
  // 0.3 this is 2 * exp(0.15 + 1).
  EXPECT_DOUBLE_EQ(evaluateExponentialSum({x}, 2, {2, 0.5, 1, -1, -1, 0}),
                   2 * std::exp(0.15 + 1) - std::exp(-0.3));
  EXPECT_DOUBLE_EQ(evaluateSineSum({x}, 2, {2, 3, 0.1, -1, 1, 0}),
                   2 * std::sin(1.0) - std::sin(0.3));
  EXPECT_DOUBLE_EQ(evaluateLogSum({x}, 2, {2, 3, 1, -1, 1, 0}), 2 * std::log(1.9) - std::log(0.3));
  for (auto *sum : {&evaluateExponentialSum, &evaluateSineSum, &evaluateLogSum})
    EXPECT_EQ(sum({x}, 0, {}), 0.0);
  // d^m/dx^m ln x = (-1)^(m-1) (m-1)! / x^m.
  const double y = 1.7;
  const std::vector<double> lnx = {1, 1, 0};
  EXPECT_DOUBLE_EQ(evaluateLogSumDerivative({y}, 1, lnx, 0, 1), 1 / y);
  EXPECT_DOUBLE_EQ(evaluateLogSumDerivative({y}, 1, lnx, 0, 2), -1 / (y * y));
  EXPECT_DOUBLE_EQ(evaluateLogSumDerivative({y}, 1, lnx, 0, 3), 2 / std::pow(y, 3));
  EXPECT_DOUBLE_EQ(evaluateLogSumDerivative({y}, 1, lnx, 0, 4), -6 / std::pow(y, 4));
}

TEST(CoefficientSums, EachOrderIsTheDerivativeOfTheOneBelow) {
  using Derivative =
      double (*)(const std::vector<double> &, int, const std::vector<double> &, int, int);
  // The lowest field is the first order used as a base. Exponential and sine start at negative
  // orders, which are antiderivatives; the logarithm starts at 1, since order 0 is fatal there.
  struct Case {
    const char *name;
    Derivative derivative;
    std::vector<double> coefficients;
    int lowest;
  };
  const std::vector<Case> cases = {
      {"exp", &evaluateExponentialSumDerivative, {2, 0.5, 1, -1, -1.5, 0.2}, -1},
      {"sin", &evaluateSineSumDerivative, {2, 3, 0.1, -1, 1.2, -0.4}, -2},
      {"log", &evaluateLogSumDerivative, {2, 3, 1, -1, 0.5, 2}, 1},
  };
  const double x = 0.3;
  for (const Case &c : cases) {
    const int n = static_cast<int>(c.coefficients.size() / 3);
    // Each pass checks order m + 1, so orders up to 6 are covered.
    for (int m = c.lowest; m <= 5; ++m) {
      const auto below = [&](double y) { return c.derivative({y}, n, c.coefficients, 0, m); };
      const double expected = centralDifference(below, x);
      // The tolerance becomes relative for values above 1, because each order multiplies a term by
      // its b; the sine term with b = 3 reaches 2 * 729 = 1458 at order 6.
      EXPECT_NEAR(c.derivative({x}, n, c.coefficients, 0, m + 1), expected,
                  1e-7 * std::max(1.0, std::fabs(expected)))
          << c.name << " order " << m + 1;
    }
  }
  // Order 0 of the exponential and the sine is the value.
  EXPECT_DOUBLE_EQ(evaluateSineSumDerivative({x}, 1, {2, 3, 0.1}, 0, 0),
                   evaluateSineSum({x}, 1, {2, 3, 0.1}));
  EXPECT_DOUBLE_EQ(evaluateExponentialSumDerivative({x}, 1, {2, 3, 0.1}, 0, 0),
                   evaluateExponentialSum({x}, 1, {2, 3, 0.1}));
  // Order 5 of the sine is order 1 with the factor b^5; order -1 is -cos/b.
  EXPECT_NEAR(evaluateSineSumDerivative({x}, 1, {2, 3, 0.1}, 0, 5), 2 * 243 * std::cos(1.0), 1e-12);
  EXPECT_NEAR(evaluateSineSumDerivative({x}, 1, {2, 3, 0.1}, 0, -1), -2 * std::cos(1.0) / 3, 1e-15);
}

TEST(CoefficientSums, Failures) {
  // Two coefficients are also too few for one term, but the coordinate check comes first.
  QB_EXPECT_FATAL(evaluateSineSum({1.0, 2.0}, 1, {1, 1}),
                  "NO IMPLEMENTATION FOR MULTIVARIATE CASE.");
  QB_EXPECT_FATAL(evaluateExponentialSum({1.0}, 2, {1, 1, 1}),
                  "Insufficient number of coefficients.");
  // Four coefficients for one term are refused too: this call wants exactly three per term.
  QB_EXPECT_FATAL(evaluateLogSumDerivative({1.0}, 1, {1, 1, 1, 1}, 0, 1),
                  "Insufficient number of coefficients.");
  QB_EXPECT_FATAL(evaluateExponentialSum({}, 1, {1, 1, 1}),
                  "a sum of one coordinate needs that coordinate.");
  QB_EXPECT_FATAL(evaluateLogSumDerivative({1.0}, 1, {1, 1, 1}, 0, 0),
                  "a logarithm sum has derivatives of order 1 and above only.");
}
