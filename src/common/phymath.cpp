/*
 * Builds result file names and supplies small numeric helpers that share no state, so they can be
 * called in any order. The two file name functions decide only the middle part of the name and
 * leave the assembly to joinFileName. The coefficient and integral formulas rest on the double
 * factorial, while the int versions check their range, because a wrapped integer would look like a
 * valid result. Unsuitable sizes end in QB_CHECK or QB_FATAL instead of a return code. The array
 * writers at the end nest one level of text inside another and hand back the stream.
 */
#include "common/phymath.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include "common/blitzarrayio.h"
#include "common/commonfunctions.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

// The number as printf's "%08d" writes it (a minus sign and seven digits for -1).
std::string serialText(int number) {
  // Eight is a minimum width: 123456789 keeps its nine digits. Up to 99999999 the padding makes
  // alphabetical order of non-negative numbers equal to numerical order.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%08d", number);
  return buffer;
}

std::string joinFileName(const std::string& folder, const std::string& prefix,
                         const std::string& baseName, const std::string& middle,
                         const std::string& extension) {
  // The slash is written even for an empty folder, which would give a path from the root; pass "."
  // for the current directory. Folder "out", prefix "*", base "sln", middle "00000012" and
  // extension "txt" give "out/sln00000012.txt".
  std::string name = folder + "/";
  if (prefix != "*") name += prefix;
  return name + baseName + middle + "." + extension;
}

} // namespace

std::string makeFileName(const std::string& prefix, const std::string& baseName, int number,
                         const std::string& extension, const std::string& folder,
                         const std::optional<std::string>& suffix) {
  // Both conditions are needed: a suffix is ignored for numbers from 0 up, and a negative number
  // without one is still written as digits.
  if ((number < 0) && suffix.has_value())
    return joinFileName(folder, prefix, baseName, *suffix, extension);
  return joinFileName(folder, prefix, baseName, serialText(number), extension);
}

void makeStepFileName(const std::string& prefix, const std::string& folder, std::string& baseName,
                      int index, int step, std::string& out, bool textMode) {
  const std::string extension = textMode ? "txt" : "bin";
  // Changes the caller's string, so repeated calls add up: with index 3, "run" becomes "run3_" and
  // then "run3_3_". Pass a fresh base name, or a negative index once it has been added.
  if (index >= 0) baseName += intToString(index, 10) + "_";
  const std::string middle = (step < 0) ? std::string("Final") : serialText(step);
  out = joinFileName(folder, prefix, baseName, middle, extension);
}

double factorial(int n) {
  double product = 1.0;
  // Doubles hold the product exactly up to 22!; beyond 170! it becomes infinity.
  for (int i = 2; i <= n; ++i) product *= i;
  return product;
}

int factorialInt(int n) {
  // 13! is beyond 2^31 - 1.
  QB_CHECK(n <= 12, "factorial of n > 12 does not fit in an int\n");
  int product = 1;
  for (int i = 2; i <= n; ++i) product *= i;
  return product;
}

int binomial(int n, int k) {
  if ((k < 0) || (k > n)) return 0;
  // C(n, k) = C(n, n - k), so the shorter side is taken: C(10, 8) needs two steps instead of
  // eight.
  const int m = std::min(k, n - k);
  // After step i the value is C(n - m + i, i), so every division is exact; it grows with i, so once
  // it passes INT_MAX the result does too. Operands stay below 2^62.
  int64_t value = 1;
  for (int i = 1; i <= m; ++i) {
    // Multiply before dividing, or the integer division would truncate. C(5, 2) goes 1*4/1 = 4,
    // then 4*5/2 = 10.
    value = value * (n - m + i) / i;
    QB_CHECK(value <= INT_MAX, "binomial coefficient does not fit in an int\n");
  }
  return static_cast<int>(value);
}

double multinomial(int n, const blitz::Array<int, 1>& k) {
  // The caller must see to it that the entries sum to n. For n = 4 and k = (2, 1, 1) the result is
  // 24 / 2 = 12.
  double denominator = 1.0;
  for (int i = k.lbound(0); i <= k.ubound(0); ++i) denominator *= factorial(k(i));
  return factorial(n) / denominator;
}

double simplexMonomialIntegral(const blitz::Array<int, 1>& exponents, int dim, double volume) {
  QB_CHECK(exponents.extent(0) >= dim + 1,
           "simplexMonomialIntegral needs one exponent per vertex (dim + 1)\n");
  // A triangle of area 0.5 with exponents (1, 1, 0) starts at 2 * 0.5 = 1, s grows from 2 to 4,
  // and the result is 1/24.
  double f = (volume > 0.0) ? factorial(dim) * volume : 1.0;
  int s = dim;
  const int first = exponents.lbound(0);
  for (int i = 0; i <= dim; ++i) {
    f *= factorial(exponents(first + i));
    s += exponents(first + i);
  }
  return f / factorial(s);
}

void ExteriorProduct(const blitz::Array<double, 1>& v0, const blitz::Array<double, 1>& v1,
                     blitz::Array<double, 1>& out) {
  const int dim = v0.extent(0);
  if (dim != v1.extent(0))
    QB_FATAL("not v0 v1 in ExteriorProduct should have the same dimension\n");
  if (dim > 3) QB_FATAL("exterior product not defined for dim > 3 in Exterior product\n");
  // Computed before out is touched: out may share storage with an input.
  double result[3] = {0.0, 0.0, 0.0};
  // Each array is read from its own lower bound, so the inputs may differ in index base.
  const int a = v0.lbound(0), b = v1.lbound(0);
  if (dim >= 2) result[2] = v0(a) * v1(b + 1) - v0(a + 1) * v1(b);
  if (dim == 3) {
    result[0] = v0(a + 1) * v1(b + 2) - v0(a + 2) * v1(b + 1);
    result[1] = v0(a + 2) * v1(b) - v0(a) * v1(b + 2);
  }
  // An array that already has three entries is not resized, so it keeps its index base and the
  // result reaches any array sharing its storage.
  if (out.extent(0) != 3) out.resize(3);
  const int o = out.lbound(0);
  for (int i = 0; i < 3; ++i) out(o + i) = result[i];
}

void crossProduct(const std::vector<double>& a, const std::vector<double>& b,
                  std::vector<double>& out) {
  QB_CHECK((a.size() >= 3) && (b.size() >= 3), "crossProduct needs vectors of three entries\n");
  // All three entries are computed before out is assigned, so out may be a or b.
  const double c0 = a[1] * b[2] - a[2] * b[1];
  const double c1 = -(a[0] * b[2] - a[2] * b[0]);
  const double c2 = a[0] * b[1] - a[1] * b[0];
  out.assign({c0, c1, c2});
}

double dotProduct(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) QB_FATAL("vectors are not of the same size\n");
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

double euclideanNorm(const std::vector<double>& a) {
  double sum = 0.0;
  for (double v : a) sum += v * v;
  return std::sqrt(sum);
}

void normalizeVector(std::vector<double>& a) {
  if (a.empty()) return;
  // Taken once before the loop, which overwrites the entries the norm depends on.
  const double norm = euclideanNorm(a);
  for (double& v : a) v /= norm;
}

double divideWithTolerance(double num, double den, double tol, bool& bothSmall) {
  // An exactly zero divisor is capped like a tiny one, also when tol <= 0 would let it through.
  if ((tol > std::fabs(den)) || (den == 0.0)) {
    // With tol = 0 this test fails even for num = 0, so 0/0 then gives the cap and not 0.
    if (tol > std::fabs(num)) {
      bothSmall = true;
      return 0.0;
    }
    bothSmall = false;
    // signbit tells -0 from +0, which a comparison with zero cannot: 3 / -0.0 gives the negative
    // cap.
    const bool negative = std::signbit(num) != std::signbit(den);
    return negative ? -kDivideWithToleranceCap : kDivideWithToleranceCap;
  }
  bothSmall = false;
  const double q = num / den;
  // Also catches a quotient that overflowed to infinity; NaN fails both comparisons and is
  // returned as it is.
  if (q > kDivideWithToleranceCap) return kDivideWithToleranceCap;
  if (q < -kDivideWithToleranceCap) return -kDivideWithToleranceCap;
  return q;
}

bool isNearlyReal(std::complex<double> z, double angleTol, double magnitudeTol) {
  const double pi = 3.141592653589793;
  const double theta = std::fabs(std::atan2(z.imag(), z.real()));
  // Folds an angle of exactly pi to 0. For z = -1 + 0.01i, theta is about 3.1316, and the minimum
  // below turns it into about 0.01.
  double r = theta - std::floor(theta / pi) * pi;
  // Angular distance to the real axis on either side: a negative number just off the axis is as
  // real as a positive one.
  r = std::min(r, pi - r);
  if (angleTol > r) return true;
  const double re = std::fabs(z.real());
  return (magnitudeTol > re) && (re > std::fabs(z.imag()));
}

double triangularFromNormal(double z, double lower, double upper, double mode) {
  const double u = (std::erf(z / std::sqrt(2.0)) + 1.0) / 2.0;
  // Needs upper > lower. With the mode at lower, c is 0 and the next test fails, so u / c is never
  // evaluated.
  const double c = (mode - lower) / (upper - lower);
  if (c > u) return lower + std::sqrt(u / c) * (mode - lower);
  // Mode at the upper end: the upper branch is empty (its limit is upper), not 0/0.
  if (!(1.0 - c > 0.0)) return upper;
  return upper - std::sqrt((1.0 - u) / (1.0 - c)) * (upper - mode);
}

std::ostream& printArrayOfArrays(std::ostream& out,
                                 const blitz::Array<blitz::Array<double, 1>, 1>& rows) {
  out << "m\t" << rows.extent(0) << '\n';
  // Row labels count from 0 whatever the index base of the array.
  for (int i = 0; i < rows.extent(0); ++i) {
    const blitz::Array<double, 1>& row = rows(rows.lbound(0) + i);
    out << "i" << i;
    for (int j = row.lbound(0); j <= row.ubound(0); ++j) out << '\t' << row(j);
    out << '\n';
  }
  return out;
}

std::ostream& printNestedArray(
    std::ostream& out, const blitz::Array<blitz::Array<blitz::Array<double, 1>, 1>, 1>& table) {
  // The callback's index is taken as an offset from 0, hence the added lower bound; the innermost
  // rows of numbers use the overload without a callback.
  writeArrayText(out, table.extent(0), [&table](std::ostream& o, int i) {
    const blitz::Array<blitz::Array<double, 1>, 1>& row = table(table.lbound(0) + i);
    writeArrayText(o, row.extent(0),
                   [&row](std::ostream& oo, int j) { writeArrayText(oo, row(row.lbound(0) + j)); });
  });
  return out;
}

}  // namespace qb
