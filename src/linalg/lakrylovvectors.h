// Vector algebra of the matrix-free Krylov solvers (plain and weighted inner products and norms)
// and the records in which their state files hold vectors, matrices and complex vectors.
//
// Records take a mode character: 'a' is the text form, any other character the binary form
// (4-byte counts, 8-byte doubles, machine order, no labels).
#pragma once

#include <complex>
#include <iosfwd>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "linalg/lafuncs.h"

namespace qb {

using ComplexArray1 = blitz::Array<std::complex<double>, 1>;

// The caller keeps y and w at least as long as x; an empty w means unweighted.
double squaredNorm(const std::vector<double>& x);
double weightedSquaredNorm(const std::vector<double>& x, const std::vector<double>& w);
double krylovInnerProduct(const std::vector<double>& x, const std::vector<double>& y);
double weightedInnerProduct(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& w);
// L1, L2, L8 (largest modulus) or None (0); another type is fatal "Invalid option".
double vectorNorm(const std::vector<double>& x, MatrixOperationType type);
// out (resized to the length of x) = x + s y; out may be x or y.
void addScaledVector(const std::vector<double>& x, const std::vector<double>& y, double s,
                     std::vector<double>& out);
void scaleVector(std::vector<double>& x, double s);
// out (resized to the length of y) = s y.
void scaledVector(std::vector<double>& out, double s, const std::vector<double>& y);

// The length and a line end, " [ ", each entry in complex text right-aligned in 9 characters and
// a blank, a line end and two blanks after every 7th entry, " ]".
std::ostream& operator<<(std::ostream& out, const ComplexArray1& values);

void writeIntVectorRecord(std::ostream& out, const std::string& label,
                          const std::vector<int>& values, char mode);
void writeDoubleVectorRecord(std::ostream& out, const std::string& label,
                             const std::vector<double>& values, char mode);
void writeComplexVectorRecord(std::ostream& out, const std::string& label,
                              const ComplexArray1& values, char mode);
// Text: label, line end, "m\t" rows "\tn\t" columns "\t", then per row "[", a tab before each
// value, "\t]" and a line end.
void writeMatrixRecord(std::ostream& out, const std::string& label,
                       const blitz::Array<double, 2>& values, char mode);

// The readers skip the label words without comparing them. A negative count or a failed
// extraction leaves the stream failed; the caller checks it.
void readIntVectorRecord(std::istream& in, std::vector<int>& values, char mode);
void readDoubleVectorRecord(std::istream& in, std::vector<double>& values, char mode);
void readComplexVectorRecord(std::istream& in, ComplexArray1& values, char mode);
void readMatrixRecord(std::istream& in, blitz::Array<double, 2>& values, char mode);

// Raw little-endian scalars of the binary form.
void writeRawInt(std::ostream& out, int value);
void writeRawDouble(std::ostream& out, double value);
bool readRawInt(std::istream& in, int& value);
bool readRawDouble(std::istream& in, double& value);

}  // namespace qb
