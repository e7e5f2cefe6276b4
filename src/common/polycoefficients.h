// Functions given by coefficient lists (tensor-product polynomials and sums of exponentials, sines
// or logarithms of one coordinate) with their derivatives, and a division that never overflows.
#pragma once

#include <vector>

namespace qb {

// The cap of safeDivide.
constexpr double kSafeDivideCap = 1e40;
// a / b kept within +-1e40. For |b| below 2^-1021: 0 when |a| is too, otherwise the cap with the
// sign of a times the sign of b (+0 counts positive).
double safeDivide(double a, double b);

// Sum of coefficient times monomial over the tensor-product polynomial with the given order per
// coordinate; monomials run with the first coordinate's exponent fastest. With derivative set,
// every monomial is differentiated `order` times with respect to coordinate `direction`.
double evaluatePolynomial(const std::vector<double>& x, const std::vector<int>& orders,
                          const std::vector<double>& coefficients, bool derivative, int direction,
                          int order);
double evaluatePolynomialDerivative(const std::vector<double>& x, const std::vector<int>& orders,
                                    const std::vector<double>& coefficients, int direction,
                                    int order);
// Appends the value of every monomial with the exponents of coordinates level-1 ... 0 still free
// (those from level on taken from exponents) to terms, counting them in count.
void addMonomialTerms(const std::vector<double>& x, int level, std::vector<int>& exponents,
                      const std::vector<int>& orders, std::vector<double>& terms, int& count,
                      bool derivative, int direction, int order);

// Sums over n triples (a, b, c) of coefficients, of the single coordinate x0:
// a exp(b x0 + c), a sin(b x0 + c), a ln(b x0 + c), and their derivatives of order m (m >= 1 for
// the logarithm; a negative m of the exponential and sine gives the corresponding antiderivative).
double evaluateExponentialSum(const std::vector<double>& x, int n,
                              const std::vector<double>& coefficients);
double evaluateExponentialSumDerivative(const std::vector<double>& x, int n,
                                        const std::vector<double>& coefficients, int direction,
                                        int order);
double evaluateSineSum(const std::vector<double>& x, int n,
                       const std::vector<double>& coefficients);
double evaluateSineSumDerivative(const std::vector<double>& x, int n,
                                 const std::vector<double>& coefficients, int direction,
                                 int order);
double evaluateLogSum(const std::vector<double>& x, int n, const std::vector<double>& coefficients);
double evaluateLogSumDerivative(const std::vector<double>& x, int n,
                                const std::vector<double>& coefficients, int direction, int order);

}  // namespace qb
