/*
 * Evaluates polynomials and one-coordinate sums term by term, straight from flat coefficient lists
 * whose length is checked first. Exponential and sine sums share one loop for value and
 * derivatives, the value being order 0; the logarithm joins that loop only for derivatives and has
 * its own for the value. Polynomials are summed by counting through the exponent tuples, while a
 * recursive routine lists the same monomials, in the same order, as separate terms. No state is
 * kept between calls.
 */
#include "common/polycoefficients.h"

#include <cmath>
#include <string>

#include "common/fatalerror.h"
#include "common/phymath.h"

namespace qb {

namespace {

// 2^-1021: below it a divisor counts as zero.
constexpr double kSafeDivideTiny = 4.450147717014403e-308;

// Squares by multiplication, other exponents with the library power (x^0 = 1, also for x = 0).
double power(double x, int e) {
  if (e == 2)
    return x * x;
  return std::pow(x, e);
}

enum class SumKind { exponential, sine, logarithm };

// The checks every sum of one coordinate makes, in this order.
void checkSumArguments(const std::vector<double> &x, int n,
                       const std::vector<double> &coefficients) {
  if (x.size() > 1)
    QB_FATAL("NO IMPLEMENTATION FOR MULTIVARIATE CASE.");
  if (x.empty())
    QB_FATAL("a sum of one coordinate needs that coordinate.");
  // The sign test must come first: a negative n cast to size_t would wrap to a huge number. The
  // length has to match exactly, and n = 0 with an empty list passes and sums to 0.
  if ((n < 0) || (coefficients.size() != 3 * static_cast<size_t>(n)))
    QB_FATAL("Insufficient number of coefficients.");
}

// Each term is differentiated m times by the chain rule: b^m times the m-th derivative of the
// outer function. For the exponential with a = 2, b = 3, c = 0, m = 2 at x0 = 0 this gives 2 * 9 *
// 1 = 18.
double evaluateSum(SumKind kind, const std::vector<double> &x, int n,
                   const std::vector<double> &coefficients, int m) {
  checkSumArguments(x, n, coefficients);
  // Order 0 would need the factorial of -1 in the term below, so the plain value comes from
  // evaluateLogSum instead.
  if (kind == SumKind::logarithm)
    QB_CHECK(m >= 1, "a logarithm sum has derivatives of order 1 and above only.");
  const double x0 = x[0];
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double a = coefficients[3 * k], b = coefficients[3 * k + 1], c = coefficients[3 * k + 2];
    const double p = power(b, m);
    const double argument = b * x0 + c;
    switch (kind) {
    case SumKind::exponential:
      sum += a * p * std::exp(argument);
      break;
    case SumKind::sine: {
      // Every fourth derivative of sin is sin again; also for negative orders.
      const int r = ((m % 4) + 4) % 4;
      // r = 0, 1, 2, 3 stands for sin, cos, -sin, -cos. For m = -1, r is 3 and p is 1/b, which
      // gives -cos(argument)/b, the antiderivative.
      const double trig = (r % 2 == 0) ? std::sin(argument) : std::cos(argument);
      sum += ((r < 2) ? 1.0 : -1.0) * a * p * trig;
      break;
    }
    case SumKind::logarithm: {
      // The m-th derivative of ln alternates in sign and starts positive. With a = 1, b = 2,
      // argument 4 and m = 2 the term is -1 * 1! * 4 / 16 = -0.25.
      const double sign = ((m - 1) % 2 == 0) ? 1.0 : -1.0;
      sum += sign * factorial(m - 1) * a * p / power(argument, m);
      break;
    }
    }
  }
  return sum;
}

} // namespace

double safeDivide(double a, double b) {
  if (std::fabs(b) < kSafeDivideTiny) {
    if (std::fabs(a) < kSafeDivideTiny)
      return 0.0;
    return (std::signbit(a) != std::signbit(b)) ? -kSafeDivideCap : kSafeDivideCap;
  }
  // The quotient can still overflow to infinity, as 1e200 / 1e-200 does, and the comparisons below
  // bring it back to the cap. A NaN fails each comparison and is returned as NaN.
  const double q = a / b;
  if (q > kSafeDivideCap)
    return kSafeDivideCap;
  if (q < -kSafeDivideCap)
    return -kSafeDivideCap;
  return q;
}

// Each level loops over one coordinate's exponent and recurses to the next lower one, so
// coordinate 0 changes fastest: orders {1, 1} give (0,0), (1,0), (0,1), (1,1). A full listing
// starts with level = x.size() and count = 0; exponents is scratch space with one entry per
// coordinate.
void addMonomialTerms(const std::vector<double> &x, int level, std::vector<int> &exponents,
                      const std::vector<int> &orders, std::vector<double> &terms, int &count,
                      bool derivative, int direction, int order) {
  if (level >= 1) {
    const int j = level - 1;
    exponents[j] = 0;
    // A negative order leaves no exponent to visit: nothing is appended and the final count check
    // is not reached.
    if (orders[j] < 0)
      return;
    do {
      addMonomialTerms(x, j, exponents, orders, terms, count, derivative, direction, order);
      ++exponents[j];
    } while (exponents[j] <= orders[j]);
    return;
  }
  double value = 1.0;
  bool last = true;
  for (size_t j = 0; j < x.size(); ++j) {
    const int e = exponents[j];
    if (e != orders[j])
      last = false;
    if (derivative && (static_cast<int>(j) == direction)) {
      // Differentiating x^3 twice gives 3!/1! * x = 6x. Below the order the monomial vanishes, and
      // the test also keeps a negative number out of factorial.
      value *= (e >= order) ? factorial(e) / factorial(e - order) * power(x[j], e - order) : 0.0;
    } else {
      value *= power(x[j], e);
    }
  }
  terms.push_back(value);
  ++count;
  // Only the tuple equal to orders comes last, so the total is checked once per listing. Orders
  // {2, 1} expect 3 * 2 = 6 terms; a count that did not start at 0 ends in the fatal error.
  if (last) {
    int expected = 1;
    for (int o : orders)
      expected *= o + 1;
    if (count != expected)
      QB_FATAL("number of matrix rows must agree with number of total polynomial degrees of "
               "freedom.");
  }
}

double evaluatePolynomial(const std::vector<double> &x, const std::vector<int> &orders,
                          const std::vector<double> &coefficients, bool derivative, int direction,
                          int order) {
  if (orders.size() != x.size())
    QB_FATAL("number of polynomial orders specified must be same length as coordinate "
             "components.");
  // A direction that names no coordinate would silently give the undifferentiated value.
  if (derivative)
    QB_CHECK((direction >= 0) && (direction < static_cast<int>(x.size())),
             "polynomial derivative direction is not a coordinate.");
  // Walks the exponent tuples with the first coordinate fastest, summing as it goes: no
  // allocation for up to eight coordinates.
  const std::size_t dim = x.size();
  // With no coordinates the product stays 1, and the result is the single constant coefficient. A
  // negative order makes the polynomial empty, with value 0.
  long long count = 1;
  for (int o : orders) {
    if (o < 0) {
      count = 0;
      break;
    }
    count *= o + 1;
  }
  // Surplus coefficients are accepted and ignored, unlike in the sums, which insist on an exact
  // length.
  if (static_cast<long long>(coefficients.size()) < count)
    QB_FATAL("Insufficient number of coefficients (" + std::to_string(coefficients.size()) +
             ")--polynomial needs (" + std::to_string(count) + ") coefficients.");
  if (count == 0)
    return 0.0;
  constexpr std::size_t kInlineCoordinates = 8;
  int inlineExponents[kInlineCoordinates] = {};
  std::vector<int> heapExponents;
  int *e = inlineExponents;
  if (dim > kInlineCoordinates) {
    heapExponents.assign(dim, 0);
    e = heapExponents.data();
  }
  double sum = 0.0;
  std::size_t k = 0;
  for (;;) {
    double value = 1.0;
    for (std::size_t j = 0; j < dim; ++j) {
      if (derivative && (static_cast<int>(j) == direction)) {
        value *= (e[j] >= order) ? factorial(e[j]) / factorial(e[j] - order) *
                                       power(x[j], e[j] - order)
                                 : 0.0;
      } else {
        value *= power(x[j], e[j]);
      }
    }
    sum += coefficients[k++] * value;
    std::size_t j = 0;
    // Works like an odometer: exponents at their order go back to 0 and the next one is raised.
    // With orders {1, 2}, (1,0) becomes (0,1). When every exponent is at its order, j reaches dim
    // and the walk ends after exactly count terms, so k stays within the length checked above.
    while (j < dim && e[j] == orders[j]) {
      e[j] = 0;
      ++j;
    }
    if (j == dim)
      break;
    ++e[j];
  }
  return sum;
}

double evaluatePolynomialDerivative(const std::vector<double> &x, const std::vector<int> &orders,
                                    const std::vector<double> &coefficients, int direction,
                                    int order) {
  return evaluatePolynomial(x, orders, coefficients, true, direction, order);
}

double evaluateExponentialSum(const std::vector<double> &x, int n,
                              const std::vector<double> &coefficients) {
  return evaluateSum(SumKind::exponential, x, n, coefficients, 0);
}

// The direction is ignored, since there is just one coordinate to differentiate by.
double evaluateExponentialSumDerivative(const std::vector<double> &x, int n,
                                        const std::vector<double> &coefficients, int /*direction*/,
                                        int order) {
  return evaluateSum(SumKind::exponential, x, n, coefficients, order);
}

double evaluateSineSum(const std::vector<double> &x, int n,
                       const std::vector<double> &coefficients) {
  return evaluateSum(SumKind::sine, x, n, coefficients, 0);
}

double evaluateSineSumDerivative(const std::vector<double> &x, int n,
                                 const std::vector<double> &coefficients, int /*direction*/,
                                 int order) {
  return evaluateSum(SumKind::sine, x, n, coefficients, order);
}

// Outside the domain std::log decides the result: a negative argument makes the sum NaN, a zero
// one contributes an infinity.
double evaluateLogSum(const std::vector<double> &x, int n,
                      const std::vector<double> &coefficients) {
  checkSumArguments(x, n, coefficients);
  double sum = 0.0;
  for (int k = 0; k < n; ++k)
    sum += coefficients[3 * k] * std::log(coefficients[3 * k + 1] * x[0] + coefficients[3 * k + 2]);
  return sum;
}

double evaluateLogSumDerivative(const std::vector<double> &x, int n,
                                const std::vector<double> &coefficients, int /*direction*/,
                                int order) {
  return evaluateSum(SumKind::logarithm, x, n, coefficients, order);
}

}  // namespace qb
