#include "common/polyroots.h"

#include <cmath>

#include "common/fatalerror.h"

namespace qb {

namespace {

using cplx = std::complex<double>;

// A zero imaginary part counts as +0, so that negative reals lie on the branch cut's upper side
// (principal argument +pi) whatever sign the zero carries.
cplx upperSide(cplx z) {
  if (z.imag() == 0.0) return cplx(z.real(), 0.0);
  return z;
}

cplx principalSqrt(cplx z) { return std::sqrt(upperSide(z)); }

// Principal value exp(p log z); a non-negative real base gives the real power.
cplx principalPow(cplx z, double p) {
  z = upperSide(z);
  if ((z.imag() == 0.0) && (z.real() >= 0.0)) return cplx(std::pow(z.real(), p), 0.0);
  return std::exp(p * std::log(z));
}

// a + sqrt(disc) for real a and disc. When disc >= 0 and a < 0 the sum cancels; it equals
// (a^2 - disc) / (a - sqrt(disc)), where a^2 - disc is passed in as product (known in closed form
// by the caller, so that no digits are lost).
cplx sumWithRoot(double a, double disc, double product) {
  if ((disc >= 0.0) && (a < 0.0)) return cplx(product / (a - std::sqrt(disc)), 0.0);
  return cplx(a, 0.0) + principalSqrt(cplx(disc, 0.0));
}

} // namespace

int polynomialRoots(const blitz::Array<double, 1>& coefficients,
                    std::vector<std::complex<double>>& roots) {
  const int count = coefficients.extent(0);
  if (count >= 6) QB_FATAL("no explicit root finder for polynomial order > 4\n");
  roots.clear();
  const int first = coefficients.lbound(0);
  auto c = [&](int i) { return coefficients(first + i); };
  if ((count == 5) && (c(0) != 0.0)) {
    roots.resize(4);
    return solveQuarticMonic(c(1) / c(0), c(2) / c(0), c(3) / c(0), c(4) / c(0), &roots[0],
                             &roots[1], &roots[2], &roots[3]);
  }
  double t[4] = {0.0, 0.0, 0.0, 0.0};
  if (count == 5) {
    for (int i = 0; i < 4; ++i) t[i] = c(i + 1);
  } else {
    for (int i = 0; i < count; ++i) t[4 - count + i] = c(i);
  }
  roots.resize(3);
  return solveCubic(t[0], t[1], t[2], t[3], &roots[0], &roots[1], &roots[2]);
}

int solveCubic(double a3, double a2, double a1, double a0, std::complex<double>* r1,
               std::complex<double>* r2, std::complex<double>* r3) {
  if (a3 == 0.0) {
    if (a2 == 0.0) {
      if (a1 == 0.0) return 0;
      *r1 = cplx(-a0 / a1, 0.0);
      return 1;
    }
    const double disc = a1 * a1 - 4.0 * a2 * a0;
    if ((disc > 0.0) && (a1 != 0.0)) {
      // Real roots: form the one without cancellation first and the other from their product
      // a0/a2, so that a small root next to a large one keeps its digits.
      const double q = -0.5 * (a1 + std::copysign(std::sqrt(disc), a1));
      const cplx big(q / a2, 0.0), small(a0 / q, 0.0);
      *r1 = (a1 > 0.0) ? small : big; // r1 belongs to -a1 + sqrt(disc)
      *r2 = (a1 > 0.0) ? big : small;
      return 2;
    }
    const cplx s = principalSqrt(cplx(disc, 0.0));
    *r1 = (-a1 + s) * (0.5 / a2);
    *r2 = (-a1 - s) * (0.5 / a2);
    return 2;
  }
  const double Q = (3.0 * a3 * a1 - a2 * a2) / 9.0 / (a3 * a3);
  const double R =
      (9.0 * a3 * a2 * a1 - 27.0 * a3 * a3 * a0 - 2.0 * std::pow(a2, 3.0)) / 54.0 /
      std::pow(a3, 3.0);
  const double D = Q * Q * Q + R * R;
  // R + sqrt(D); R^2 - D = -Q^3.
  cplx S = principalPow(sumWithRoot(R, D, -Q * Q * Q), 1.0 / 3.0);
  const double h = a2 / 3.0 / a3;
  if (S == cplx(0.0, 0.0)) {
    // R + sqrt(D) vanishes when Q = 0 and R <= 0 (x^3 + 1, say): the other cube-root branch,
    // R - sqrt(D), gives the same roots; with R = 0 as well the root is triple.
    S = principalPow(cplx(R, 0.0) - principalSqrt(cplx(D, 0.0)), 1.0 / 3.0);
    if (S == cplx(0.0, 0.0)) {
      *r1 = *r2 = *r3 = cplx(-h, 0.0);
      return 3;
    }
  }
  const cplx T = -Q * principalPow(S, -1.0);
  const cplx A = (std::sqrt(3.0) / 2.0) * (S - T);
  const cplx i(0.0, 1.0);
  *r1 = S + T - h;
  *r2 = -(S + T) / 2.0 - h + i * A;
  *r3 = -(S + T) / 2.0 - h - i * A;
  return 3;
}

int solveQuarticMonic(double B, double C, double D, double E, std::complex<double>* r1,
                      std::complex<double>* r2, std::complex<double>* r3,
                      std::complex<double>* r4) {
  const double B2 = B * B;
  const double p = C - 0.375 * B2;
  const double q = 0.125 * B2 * B - 0.5 * B * C + D;
  const double r = 0.0625 * B2 * C - 0.01171875 * B2 * B2 - 0.25 * B * D + E;
  const double shift = B / 4.0;
  if (q == 0.0) {
    const cplx s = principalSqrt(cplx(p * p - 4.0 * r, 0.0));
    const cplx y1 = principalSqrt((-p + s) / 2.0);
    const cplx y2 = principalSqrt((-p - s) / 2.0);
    *r1 = y1 - shift;
    *r2 = -y1 - shift;
    *r3 = y2 - shift;
    *r4 = -y2 - shift;
    return 4;
  }
  const double P = -p * p / 12.0 - r;
  const double Qf = p * r / 3.0 - p * p * p / 108.0 - q * q / 8.0;
  // Qf/2 + sqrt(P^3/27 + Qf^2/4); (Qf/2)^2 - disc = -P^3/27.
  const double oneOver27 = 0.037037037037037035;
  const double disc = P * P * P * oneOver27 + Qf * Qf / 4.0;
  const cplx U = principalPow(sumWithRoot(Qf / 2.0, disc, -P * P * P * oneOver27), 1.0 / 3.0);
  cplx y = -(5.0 / 6.0) * p - U;
  if (std::abs(U) > 0.0) {
    y += (P / 3.0) * principalPow(U, -1.0);
  } else {
    // U vanishes when P = 0 and Qf <= 0; the resolvent then has the root -(5/6)p - cbrt(Qf)
    // (x^4 + x, say), and -(5/6)p alone would make W zero below.
    y -= std::cbrt(Qf);
  }
  const cplx W = principalSqrt(p + 2.0 * y);
  const cplx E2 = 2.0 * q * principalPow(W, -1.0);
  const cplx Fplus = principalSqrt(-3.0 * p - 2.0 * y + E2);
  const cplx Fminus = principalSqrt(-3.0 * p - 2.0 * y - E2);
  *r1 = (-W + Fplus) / 2.0 - shift;
  *r2 = (W + Fminus) / 2.0 - shift;
  *r3 = (-W - Fplus) / 2.0 - shift;
  *r4 = (W - Fminus) / 2.0 - shift;
  return 4;
}

}  // namespace qb
