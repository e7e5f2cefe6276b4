// Dense linear algebra on blitz++ arrays (solves, inverses, determinants, orthonormalisation,
// norms, Givens QR) and the names of the matrix operations and the complex-number text.
// Kept free of Eigen so that any library can include it.
#pragma once

#include <complex>
#include <iosfwd>
#include <string>

#include <blitz/array.h>

namespace qb {

// An operation or norm applied to a vector or matrix; the stored value is the number.
enum MatrixOperationType : int {
  mo_L1 = 0, mo_L2 = 1, mo_L8 = 2, mo_Iden = 3, mo_L2Sqrd = 4, mo_Trace = 5, mo_Trans = 6,
  mo_Sym = 7, mo_ASymV = 8, mo_ASymM = 9, mo_Negate = 10, mo_Contr = 11, mo_Scale = 12,
  mo_L1CW = 13, mo_SqrtCW = 14, mo_SquareCW = 15, mo_SquareSumExcptLastClmn = 16, mo_None = 17,
  MatrixOperationType_SIZE = 18
};

// The name of a value ("L1" ... "None"); another value is written to standard output and is fatal.
void getName(MatrixOperationType value, std::string& text);
std::ostream& operator<<(std::ostream& out, MatrixOperationType value);
// One commented token compared with the names in value order; no match is fatal.
std::istream& operator>>(std::istream& in, MatrixOperationType& value);

// "( re , im )" in the stream's number format, no line end.
void writeComplexText(std::ostream& out, const std::complex<double>& value);
// Five plain extractions: word, real part, word, imaginary part, word. The words are not checked;
// a failed extraction leaves the stream failed.
void readComplexText(std::istream& in, std::complex<double>& value);

// ---- Dense solves, inverses, determinants ----

// Solves A x = b by LU with partial pivoting. 0: b holds x, A its LU factors; 1: A is singular
// (a zero pivot), a message is written and A and b are left as they were.
int solveLinearSystemLU(blitz::Array<double, 2>& A, blitz::Array<double, 1>& b);
// A fixed-storage form for n <= 4 that allocates nothing: solveSmallLinearSystemLU (denselu.h).
// The same for the columns of B at once.
int solveLinearSystemsLU(blitz::Array<double, 2>& A, blitz::Array<double, 2>& B);
// A := inverse of A; 0, or 1 for a singular A, which is then filled with NaN.
int invertMatrixInPlace(blitz::Array<double, 2>& A);
// out := inverse of in (closed forms up to 3 x 3); returns the determinant of in (for 4 x 4 and
// larger only when wantDeterminant is set, else 0).
double invertMatrix(const blitz::Array<double, 2>& in, blitz::Array<double, 2>& out,
                    bool wantDeterminant = false);
// out := n x m inverse of the m x n matrix A (exact, right or left inverse); NaN when the Gram
// matrix is singular.
void pseudoInverse(const blitz::Array<double, 2>& A, blitz::Array<double, 2>& out);
// Cofactor expansion along the first row: for small matrices only. Allocates nothing up to 8 x 8.
double determinant(const blitz::Array<double, 2>& A);
// |determinant(A)| <= 1e-12.
bool isMatrixSingular(const blitz::Array<double, 2>& A);
// A(r0 + i, c0 + j) += B(i, j).
void addMatrixBlock(blitz::Array<double, 2>& A, const blitz::Array<double, 2>& B, int r0, int c0);
// out resized to n x m and set to the transpose of the m x n matrix in.
void transposeMatrix(blitz::Array<double, 2>& out, const blitz::Array<double, 2>& in);

// ---- Products ----

// C := A B, C resized to the rows of A and the columns of B, zeroed and accumulated over k in
// order. Fatal when the columns of A do not match the rows of B.
void multiplyMatrix(blitz::Array<double, 2>& C, const blitz::Array<double, 2>& A,
                    const blitz::Array<double, 2>& B);
// y := A x, y resized to the rows of A, zeroed and accumulated in order. Fatal when the columns of
// A do not match the length of x.
void multiplyMatrixVector(blitz::Array<double, 1>& y, const blitz::Array<double, 2>& A,
                          const blitz::Array<double, 1>& x);

// ---- Gram-Schmidt from a Gram matrix ----

// T (lower triangular) makes psi_i = sum_j T(i, j) phi_j orthonormal under the inner product
// whose Gram matrix is G; further sweeps clean rounding errors. False on a non-positive norm.
bool orthonormalizeByGramSchmidt(const blitz::Array<double, 2>& G, blitz::Array<double, 2>& T,
                                 int numSweeps);
bool orthonormalizeBasisByGramSchmidt(const blitz::Array<double, 2>& G,
                                      blitz::Array<double, 2>& E);

// ---- Norms and the GMRES least-squares step ----

// Largest singular value of A.
double spectralNorm(const blitz::Array<double, 2>& A);
// spectralNorm(A) * spectralNorm(inverse of A); +infinity for a singular A.
double conditionNumber(const blitz::Array<double, 2>& A);
// Givens QR of the leading part of the upper Hessenberg H (see lafuncs.cpp); false when a
// rotation met an already-zero column.
bool givensQRHessenberg(const blitz::Array<double, 2>& H, blitz::Array<double, 2>& R,
                        blitz::Array<double, 1>& cosines, blitz::Array<double, 1>& sines,
                        blitz::Array<double, 2>& Q, int k, bool skipLast, bool wantQ);
// y (resized to a, the column count of R) solves the leading upper-triangular system R y = g.
void solveUpperTriangular(const blitz::Array<double, 2>& R, const blitz::Array<double, 1>& g,
                          blitz::Array<double, 1>& y);

}  // namespace qb
