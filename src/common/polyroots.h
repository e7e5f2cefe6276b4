// Closed-form complex roots of real polynomials of order up to four.
#pragma once

#include <complex>
#include <vector>

#include <blitz/array.h>

namespace qb {

// Roots of c0 x^n + c1 x^(n-1) + ... + cn (highest power first, n <= 4). roots is emptied and
// resized to 4 entries for a quartic with c0 != 0 and to 3 otherwise; the result is the number of
// leading entries that are roots. More than five coefficients is a fatal error.
int polynomialRoots(const blitz::Array<double, 1>& coefficients,
                    std::vector<std::complex<double>>& roots);

// Roots of a3 x^3 + a2 x^2 + a1 x + a0, also for a3 = 0 (quadratic, linear). Returns how many of
// r1, r2, r3 were written: 0 when a3 = a2 = a1 = 0.
int solveCubic(double a3, double a2, double a1, double a0, std::complex<double>* r1,
               std::complex<double>* r2, std::complex<double>* r3);

// The four roots of x^4 + B x^3 + C x^2 + D x + E.
int solveQuarticMonic(double B, double C, double D, double E, std::complex<double>* r1,
                      std::complex<double>* r2, std::complex<double>* r3,
                      std::complex<double>* r4);

}  // namespace qb
