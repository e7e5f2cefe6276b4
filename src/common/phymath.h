// Result file names and small mathematics used throughout the physics: factorials, binomial and
// multinomial coefficients, barycentric monomial integrals over simplices, exterior and vector
// products, a division guarded by a tolerance, a near-real test of
// complex numbers and the triangular distribution of a standard normal variate.
#pragma once

#include <complex>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"

namespace qb {

// "<folder>/<prefix><baseName><number as %08d>.<extension>"; a prefix "*" writes no prefix. A
// negative number with a suffix writes the suffix in place of the number.
std::string makeFileName(const std::string& prefix, const std::string& baseName, int number,
                         const std::string& extension, const std::string& folder,
                         const std::optional<std::string>& suffix = std::nullopt);

// Appends "<index>_" to baseName when index >= 0 (the caller keeps the longer name), then builds
// out like makeFileName with step as the number ("Final" for a negative step) and the extension
// "txt" or "bin".
void makeStepFileName(const std::string& prefix, const std::string& folder, std::string& baseName,
                      int index, int step, std::string& out, bool textMode);

// n! in double (1 for n <= 1).
double factorial(int n);
// n! in int; n > 12 does not fit and is a fatal error.
int factorialInt(int n);
// C(n, k), exact; 0 for k < 0 or k > n; a value that does not fit in an int is a fatal error.
int binomial(int n, int k);
// n! / (k0! k1! ...).
double multinomial(int n, const blitz::Array<int, 1>& k);
// Integral over a simplex of dimension dim of the product of its dim+1 barycentric coordinates to
// the given exponents: dim! volume prod(a_i!) / (dim + sum a_i)!. A volume <= 0 leaves the
// volume factor dim! volume out.
double simplexMonomialIntegral(const blitz::Array<int, 1>& exponents, int dim, double volume);

// Exterior product of two vectors of dimension 1 to 3 as a three-entry array (only the last entry
// is non-zero in 2-D; all are zero in 1-D).
void ExteriorProduct(const blitz::Array<double, 1>& v0, const blitz::Array<double, 1>& v1,
                     blitz::Array<double, 1>& out);
// Three-dimensional cross product of the first three entries of a and b.
void crossProduct(const std::vector<double>& a, const std::vector<double>& b,
                  std::vector<double>& out);
double dotProduct(const std::vector<double>& a, const std::vector<double>& b);
double euclideanNorm(const std::vector<double>& a);
// Divides by the Euclidean norm; an empty vector is left alone, a zero vector becomes NaN.
void normalizeVector(std::vector<double>& a);

// The cap of divideWithTolerance: half of the largest finite double.
constexpr double kDivideWithToleranceCap = 8.988465674311579e307;
// num/den capped at +-kDivideWithToleranceCap. When |den| < tol: 0 with bothSmall set if |num| <
// tol as well, otherwise the cap with the sign of num times the sign of den (+0 counts positive).
double divideWithTolerance(double num, double den, double tol, bool& bothSmall);

// True when z lies within angleTol (radians) of the real axis, or is small (|Re z| < magnitudeTol)
// with |Re z| > |Im z|.
bool isNearlyReal(std::complex<double> z, double angleTol, double magnitudeTol);

// Inverse distribution function of the triangular distribution on [lower, upper] with the given
// mode, applied to the standard normal distribution function of z.
double triangularFromNormal(double z, double lower, double upper, double mode);

// "m\t<rows>\n", then per row "i<row>" and "\t<value>" per entry, then a line end.
std::ostream& printArrayOfArrays(std::ostream& out,
                                 const blitz::Array<blitz::Array<double, 1>, 1>& rows);
// A table of arrays in the one-dimensional array text at every level: the size, a line end,
// " [ ", each row (itself in this form, down to the arrays of numbers), " ]".
std::ostream& printNestedArray(
    std::ostream& out, const blitz::Array<blitz::Array<blitz::Array<double, 1>, 1>, 1>& table);

}  // namespace qb
