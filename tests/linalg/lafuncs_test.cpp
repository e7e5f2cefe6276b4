/*
 * Checks dense linear algebra routines on small Blitz arrays against results found independently:
 * hand values, closed forms or plain reference code kept in the test. Small helpers turn row-major
 * lists into arrays, and a test passes such an array through a routine and compares what comes
 * back. Several routines overwrite their arguments and Blitz arrays share storage when copied, so
 * inputs needed later are duplicated with copy() first. Some tests ask for more than closeness:
 * two routes must agree bit for bit, or a call must allocate nothing. Stdout is captured around
 * failing solves, which print a report there.
 */
#include "linalg/denselu.h"
#include "linalg/lafuncs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

using Mat = blitz::Array<double, 2>;
using Vec = blitz::Array<double, 1>;

namespace {

// Entry (i, j) comes from position i * cols + j, so in a 2 x 3 matrix entry (1, 0) is the fourth
// list element. The list must hold at least rows * cols values; its length is not checked.
Mat makeMatrix(int rows, int cols, const std::vector<double>& rowMajor) {
  Mat A(rows, cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) A(i, j) = rowMajor[static_cast<std::size_t>(i * cols + j)];
  return A;
}

Vec makeVector(const std::vector<double>& v) {
  Vec x(static_cast<int>(v.size()));
  for (int i = 0; i < x.extent(0); ++i) x(i) = v[static_cast<std::size_t>(i)];
  return x;
}

// A plain triple loop, kept apart from the library's multiplyMatrix so that checks of inverses and
// factors do not depend on the code under test. C has to be zeroed first because a new Blitz array
// is uninitialized and the loop accumulates into it.
Mat multiply(const Mat& A, const Mat& B) {
  Mat C(A.rows(), B.columns());
  C = 0.0;
  for (int i = 0; i < A.rows(); ++i)
    for (int j = 0; j < B.columns(); ++j)
      for (int k = 0; k < A.columns(); ++k) C(i, j) += A(i, k) * B(k, j);
  return C;
}

// The shapes are asserted first so that a mismatch returns before B is indexed out of range; the
// return leaves only this helper, and the calling test goes on. A tolerance of 0.0 demands equal
// values, and a NaN entry fails at any tolerance.
void expectMatrixNear(const Mat& A, const Mat& B, double tol) {
  ASSERT_EQ(A.rows(), B.rows());
  ASSERT_EQ(A.columns(), B.columns());
  for (int i = 0; i < A.rows(); ++i)
    for (int j = 0; j < A.columns(); ++j) EXPECT_NEAR(A(i, j), B(i, j), tol) << i << "," << j;
}

Mat identity(int n) {
  Mat I(n, n);
  I = 0.0;
  for (int i = 0; i < n; ++i) I(i, i) = 1.0;
  return I;
}

// An empty matrix gives false, so a result that was never sized cannot pass for one filled with
// NaN.
bool allNaN(const Mat& A) {
  for (auto it = A.begin(); it != A.end(); ++it)
    if (!std::isnan(*it)) return false;
  return A.size() > 0;
}

} // namespace

// ---- names and complex text ----

TEST(MatrixOperationTypeTest, EveryNameReadsBackToItsValue) {
  // The position in this table is the enum value, so the table has to follow the enum's order and
  // hold MatrixOperationType_SIZE entries; the loop below indexes it up to that bound.
  const char* names[] = {"L1",    "L2",    "L8",   "Iden",   "L2Sqrd",   "Trace",
                         "Trans", "Sym",   "ASymV", "ASymM", "-",        "Contr",
                         ".",     "L1CW",  "SqrtCW", "SquareCW", "SquareSumExcptLastClmn", "None"};
  for (int v = 0; v < MatrixOperationType_SIZE; ++v) {
    std::string name;
    getName(static_cast<MatrixOperationType>(v), name);
    EXPECT_EQ(name, names[v]);
    std::ostringstream out;
    out << static_cast<MatrixOperationType>(v);
    // The leading line starting with # must be skipped by operator>>, so each name is read as it
    // might stand in an annotated input file.
    std::istringstream in("# a comment line\n" + out.str() + "\n");
    MatrixOperationType read = mo_Iden;
    in >> read;
    EXPECT_EQ(read, v) << names[v];
  }
}

TEST(MatrixOperationTypeTest, UnknownNameAndValueAreFatal) {
  // The table spells this name L2; the lower-case form must be rejected, so matching is
  // case-sensitive.
  auto readLowerCase = [] {
    std::istringstream in("l2\n");
    MatrixOperationType t = mo_L8;
    in >> t;
  };
  QB_EXPECT_FATAL(readLowerCase(), "invalid input parameter\n");
  auto readNothing = [] {
    std::istringstream in("");
    MatrixOperationType t = mo_L8;
    in >> t;
  };
  QB_EXPECT_FATAL(readNothing(), "invalid input parameter\n");
  // The valid values run from 0 to 17, which makes 18 the first one past the end.
  auto nameOf18 = [] {
    std::string name;
    getName(static_cast<MatrixOperationType>(18), name);
  };
  QB_EXPECT_FATAL(nameOf18(), "invalid dat\n");
}

TEST(ComplexTextTest, WritesAndReadsBack) {
  std::ostringstream out;
  writeComplexText(out, {1.5, -2.0});
  EXPECT_EQ(out.str(), "( 1.5 , -2 )");
  std::complex<double> z;
  std::istringstream in(out.str());
  readComplexText(in, z);
  EXPECT_EQ(z, std::complex<double>(1.5, -2.0));
  // The reader does not insist on the characters that the writer uses: other brackets and another
  // separator give the same number, as long as the tokens stand in the same places.
  std::istringstream other("[ 1.5 ; -2 ]");
  std::complex<double> w;
  readComplexText(other, w);
  EXPECT_EQ(w, std::complex<double>(1.5, -2.0));
  // The token x is no number, and the failure must show in the stream state, since readComplexText
  // is not checked for a return value here.
  std::istringstream broken("( x , 1 )");
  readComplexText(broken, w);
  EXPECT_TRUE(broken.fail());
}

// ---- dense solves ----

TEST(DenseLUTest, SolvesManufacturedSystems) {
  struct Case {
    int n;
    std::vector<double> a, x;
  };
  // The first matrix has a zero at (0, 0), so elimination without a row exchange would divide by
  // zero there.
  const std::vector<Case> cases = {
      {2, {0, 1, 1, 0}, {3, 2}},
      {3, {2, 1, 1, 4, -6, 0, -2, 7, 2}, {1, -2, 3}},
      {4, {1, 2, 0, 1, 3, 1, 4, 0, 0, 5, 1, 2, 2, 0, 1, 7}, {0.5, -1, 2, 4}},
  };
  for (const Case& c : cases) {
    const Mat A0 = makeMatrix(c.n, c.n, c.a);
    // The solver overwrites A with its factors. A plain Blitz copy would share storage with A0 and
    // spoil the reference rows used below.
    Mat A = A0.copy();
    Vec b(c.n);
    for (int i = 0; i < c.n; ++i) {
      b(i) = 0.0;
      // The right-hand side is built from the chosen solution. In the first case A swaps the two
      // entries, so x = (3, 2) gives b = (2, 3).
      for (int j = 0; j < c.n; ++j) b(i) += A0(i, j) * c.x[static_cast<std::size_t>(j)];
    }
    ASSERT_EQ(solveLinearSystemLU(A, b), 0);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(b(i), c.x[static_cast<std::size_t>(i)], 1e-12);
    // A now holds unit-lower L below and U on and above the diagonal: L U is A with rows permuted.
    Mat L = identity(c.n), U(c.n, c.n);
    U = 0.0;
    // The conditional yields an lvalue, so each entry is written to L or to U. The unit diagonal
    // of L comes from identity(), because A stores U's diagonal there.
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) (j < i ? L(i, j) : U(i, j)) = A(i, j);
    const Mat LU = multiply(L, U);
    // Each row of A0 may be matched once only. Without this record, a product that repeated one
    // row and lost another could still pass.
    std::vector<bool> used(static_cast<std::size_t>(c.n), false);
    for (int i = 0; i < c.n; ++i) {
      bool matched = false;
      for (int r = 0; r < c.n && !matched; ++r) {
        if (used[static_cast<std::size_t>(r)]) continue;
        bool same = true;
        for (int j = 0; j < c.n; ++j) same = same && std::fabs(LU(i, j) - A0(r, j)) < 1e-12;
        if (same) matched = used[static_cast<std::size_t>(r)] = true;
      }
      EXPECT_TRUE(matched) << "row " << i << " of L U is no row of A";
    }
  }
}

TEST(DenseLUTest, PivotTieKeepsTheUpperRow) {
  // Column 0 is (0, 2, -2): the row with +2 comes first, so U(0, 0) = 2.
  Mat A = makeMatrix(3, 3, {0, 1, 0, 2, 0, 1, -2, 1, 1});
  Vec b = makeVector({1, 3, 0});
  ASSERT_EQ(solveLinearSystemLU(A, b), 0);
  EXPECT_EQ(A(0, 0), 2.0);
  // x = (1, 1, 1): rows give 1, 3, 0.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b(i), 1.0, 1e-14);
}

TEST(DenseLUTest, SingularSystemIsReportedAndLeavesInputs) {
  // The second row is twice the first. With 2 as pivot, the first row becomes 2 - 0.5 * 4 = 0 in
  // column 1, so no second pivot is left.
  Mat A = makeMatrix(2, 2, {1, 2, 2, 4});
  Vec b = makeVector({1, 1});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(solveLinearSystemLU(A, b), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Solve procedure failed:  FILE:  "), std::string::npos) << out;
  EXPECT_NE(out.find(", LINE:  "), std::string::npos) << out;
  // Zero tolerance: after a failed solve the matrix must hold its original entries, not a partial
  // factorization.
  expectMatrixNear(A, makeMatrix(2, 2, {1, 2, 2, 4}), 0.0);
  EXPECT_EQ(b(0), 1.0);
  EXPECT_EQ(b(1), 1.0);

  Mat B(2, 2);
  B = 5.0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(solveLinearSystemsLU(A, B), 1);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(B(1, 1), 5.0);
}

TEST(DenseLUTest, SeveralRightHandSides) {
  Mat A = makeMatrix(2, 2, {2, 1, 1, 3});
  // Columns (3, 4) and (1, -2) give x = (1, 1) and (1, -1).
  Mat B = makeMatrix(2, 2, {3, 1, 4, -2});
  ASSERT_EQ(solveLinearSystemsLU(A, B), 0);
  expectMatrixNear(B, makeMatrix(2, 2, {1, 1, 1, -1}), 1e-14);
}

TEST(DenseLUTest, SmallFixedFormGivesTheSameBitsAndReport) {
  // Pivoting from the first column on, ties, a zero pivot, and sizes 1 to 4.
  const std::vector<std::pair<int, std::vector<double>>> cases = {
      {1, {-3.5}},
      {2, {0, 1, 3, 2}},
      {3, {0, 1, 0, 2, 0, 1, -2, 1, 1}},
      {3, {1e-12, 2, 3, 4, 5, 6, 7, 8, 10}},
      {4, {0, 0, 0, 1, 1, 0, 0, 1, 0.3, 1, 0, 1, 0.2, 0.7, 1, 1}},
      {4, {2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2}},
      {4, {0.1, 0.2, 0.3, 0.4, 0.5, 0.7, 0.1, 0.9, 0.3, 0.3, 0.8, 0.2, 0.6, 0.1, 0.5, 0.5}},
      {2, {1, 2, 2, 4}},  // singular
  };
  for (const auto& c : cases) {
    const int n = c.first;
    Mat A = makeMatrix(n, n, c.second);
    Vec b(n);
    // The entries are -1/3, -1/12, 1/6 and 5/12, none of them exact in binary, so a different
    // order of operations in the small form is likely to show in the last bits.
    for (int i = 0; i < n; ++i) b(i) = 0.25 * i - 1.0 / 3.0;
    // Sized for the largest case, n = 4. The small form takes the matrix as n * n consecutive
    // values in row order.
    double a[16], x[4];
    for (int i = 0; i < n * n; ++i) a[i] = c.second[i];
    // Copied before the general solve runs, because that solve replaces b with the solution.
    for (int i = 0; i < n; ++i) x[i] = b(i);
    ::testing::internal::CaptureStdout();
    const int expected = solveLinearSystemLU(A, b);
    const std::string expectedOut = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(expected, solveSmallLinearSystemLU(a, x, n));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Only the presence of a report is compared, since the report names a source file and line and
    // these may differ between the two routines.
    EXPECT_EQ(expectedOut.empty(), out.empty());
    for (int i = 0; i < n; ++i) EXPECT_EQ(0, std::memcmp(&x[i], &b(i), sizeof(double))) << n;
    // i / n and i % n turn the flat index back into row and column: for n = 3, i = 5 is entry (1,
    // 2). The factors must agree as well as the solution, and in the singular case so must the
    // matrix left behind.
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(0, std::memcmp(&a[i], &A(i / n, i % n), 8)) << n;
  }
}

TEST(MatrixProductTest, HandProductsAndSizeChecks) {
  const Mat A = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  const Mat B = makeMatrix(3, 2, {7, 8, 9, 10, 11, 12});
  // Starts with the wrong shape and a filler value, so the product must resize the target as well
  // as fill it.
  Mat C(5, 5);
  C = 99.0;
  multiplyMatrix(C, A, B);
  expectMatrixNear(C, makeMatrix(2, 2, {58, 64, 139, 154}), 0.0);
  Mat D = makeMatrix(2, 2, {1, 2, 3, 4});
  // The target is also both factors, so the right answer needs every read of an old entry to come
  // before it is overwritten. The first entry is 1 * 1 + 2 * 3 = 7.
  multiplyMatrix(D, D, D);  // in place
  expectMatrixNear(D, makeMatrix(2, 2, {7, 10, 15, 22}), 0.0);
  Vec y(7);
  y = 5.0;
  multiplyMatrixVector(y, A, makeVector({1, -1, 2}));
  ASSERT_EQ(2, y.extent(0));
  EXPECT_EQ(5.0, y(0));
  EXPECT_EQ(11.0, y(1));
  // A is 2 x 3, so the left factor's 3 columns do not meet the right factor's 2 rows.
  QB_EXPECT_FATAL(multiplyMatrix(C, A, A), "p == RightMat.rows()");
  QB_EXPECT_FATAL(multiplyMatrixVector(y, A, makeVector({1, 2})), "p == n");
}

TEST(InverseTest, InvertInPlaceMatchesClosedForm) {
  Mat A = makeMatrix(2, 2, {4, 7, 2, 6});
  EXPECT_EQ(invertMatrixInPlace(A), 0);
  // The determinant is 4 * 6 - 7 * 2 = 10, and the inverse is (6, -7, -2, 4) / 10.
  expectMatrixNear(A, makeMatrix(2, 2, {0.6, -0.7, -0.2, 0.4}), 1e-14);
  const Mat A5 = makeMatrix(5, 5, {4, 1, 0, 0, 2, 1, 5, 1, 0, 0, 0, 1, 6, 1, 0,
                                   0, 0, 1, 7, 1, 2, 0, 0, 1, 8});
  Mat inv = A5.copy();
  EXPECT_EQ(invertMatrixInPlace(inv), 0);
  expectMatrixNear(multiply(A5, inv), identity(5), 1e-13);
}

// The in-place inverse gives, bit for bit, the columns that the general solve of the identity
// gives (cell maps of one to four dimensions and a larger, unsymmetric matrix that pivots), and a
// repeated inverse of one size allocates nothing.
TEST(InverseTest, InvertInPlaceEqualsTheGeneralSolveAndAllocatesNothingWhenRepeated) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> entry(-2.0, 2.0);
  for (const int n : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Mat A(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) A(i, j) = entry(random) + (i == j ? 0.1 : 0.0);
    Mat factors = A.copy();
    Mat B(n, n);
    B = 0.0;
    for (int i = 0; i < n; ++i) B(i, i) = 1.0;
    ASSERT_EQ(solveLinearSystemsLU(factors, B), 0);
    Mat inverse = A.copy();
    ASSERT_EQ(invertMatrixInPlace(inverse), 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_EQ(std::memcmp(&inverse(i, j), &B(i, j), sizeof(double)), 0) << i << ", " << j;
    expectMatrixNear(multiply(A, inverse), identity(n), 1e-12);

    // The copy is made before the watch starts, or its own storage would be counted. The inversion
    // of the same size above has already run, so any work space kept for that size exists by now.
    Mat again = A.copy();
    const qbtest::AllocationWatch watch;
    EXPECT_EQ(invertMatrixInPlace(again), 0);
    EXPECT_EQ(watch.count(), 0u);
  }
}

TEST(InverseTest, SingularInverseIsNaNNotIdentity) {
  // Row 1 is twice row 0. A failed solve leaves its right-hand sides untouched, so solving for the
  // identity would hand back the identity as if it were the inverse; the NaN fill keeps a caller
  // from using such a result.
  Mat A = makeMatrix(3, 3, {1, 2, 3, 2, 4, 6, 0, 1, 1});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(invertMatrixInPlace(A), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Solve procedure failed"), std::string::npos);
  EXPECT_TRUE(allNaN(A));

  Mat out4;
  Mat S4 = identity(4);
  S4(3, 3) = 0.0;
  ::testing::internal::CaptureStdout();
  invertMatrix(S4, out4, true);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(allNaN(out4));
}

TEST(InverseTest, InvertMatrixBySize) {
  Mat out;
  // The return value is the determinant, and the inverse goes to the second argument.
  EXPECT_EQ(invertMatrix(makeMatrix(1, 1, {4}), out), 4.0);
  EXPECT_EQ(out(0, 0), 0.25);

  EXPECT_EQ(invertMatrix(makeMatrix(2, 2, {1, 2, 2, 4}), out), 0.0);
  // The 2 x 2 case is held to a weaker rule than the larger singular matrices above: each entry
  // has to be non-finite, so infinities are accepted as well as NaN.
  for (auto it = out.begin(); it != out.end(); ++it) EXPECT_FALSE(std::isfinite(*it));

  // det = 1, inverse known by hand.
  EXPECT_NEAR(invertMatrix(makeMatrix(3, 3, {1, 2, 3, 0, 1, 4, 5, 6, 0}), out), 1.0, 1e-14);
  expectMatrixNear(out, makeMatrix(3, 3, {-24, 18, 5, 20, -15, -4, -5, 4, 1}), 1e-12);

  // Upper triangular with diagonal 1, 2, 3, 4: determinant 24.
  const Mat U = makeMatrix(4, 4, {1, 5, 2, 1, 0, 2, 1, 3, 0, 0, 3, 1, 0, 0, 0, 4});
  EXPECT_NEAR(invertMatrix(U, out, true), 24.0, 1e-12);
  expectMatrixNear(multiply(U, out), identity(4), 1e-13);
  // The same matrix has determinant 24, yet with the flag false the call returns 0.0. For this
  // size a zero return therefore does not by itself mean that the matrix is singular.
  EXPECT_EQ(invertMatrix(U, out, false), 0.0);
}

TEST(InverseTest, NonSquareIsFatal) {
  auto call = [] {
    Mat out;
    invertMatrix(Mat(2, 3), out);
  };
  QB_EXPECT_FATAL(call(), "dim == matIn.columns()");
}

TEST(InverseTest, PseudoInverse) {
  Mat out;
  // For the row (1, 1) the Gram matrix A A^T is the number 2, so the pseudoinverse is the
  // transposed row divided by 2.
  pseudoInverse(makeMatrix(1, 2, {1, 1}), out);
  expectMatrixNear(out, makeMatrix(2, 1, {0.5, 0.5}), 1e-15);

  const Mat wide = makeMatrix(2, 3, {1, 0, 2, 0, 1, 1});
  pseudoInverse(wide, out);
  ASSERT_EQ(out.rows(), 3);
  // A wide matrix of full rank has a right inverse only: the product in the other order is 3 x 3
  // with rank 2 and cannot be the identity. For the tall matrix below it is the left product that
  // gives the identity.
  expectMatrixNear(multiply(wide, out), identity(2), 1e-14);

  const Mat tall = makeMatrix(3, 2, {1, 0, 0, 1, 1, 1});
  pseudoInverse(tall, out);
  ASSERT_EQ(out.rows(), 2);
  expectMatrixNear(multiply(out, tall), identity(2), 1e-14);

  pseudoInverse(makeMatrix(2, 2, {2, 0, 0, 4}), out);
  expectMatrixNear(out, makeMatrix(2, 2, {0.5, 0, 0, 0.25}), 1e-15);

  // Rank one, wide and tall: the Gram matrix is singular.
  for (const Mat& rankOne :
       {makeMatrix(2, 3, {1, 2, 3, 2, 4, 6}), makeMatrix(3, 2, {1, 2, 2, 4, 3, 6})}) {
    ::testing::internal::CaptureStdout();
    pseudoInverse(rankOne, out);
    ::testing::internal::GetCapturedStdout();
    // Even on failure the result takes the transposed shape, 3 x 2 for the wide matrix and 2 x 3
    // for the tall one.
    EXPECT_EQ(out.rows(), rankOne.columns());
    EXPECT_TRUE(allNaN(out));
  }
}

TEST(DeterminantTest, ClosedFormsAndExpansion) {
  EXPECT_EQ(determinant(makeMatrix(1, 1, {-3})), -3.0);
  EXPECT_EQ(determinant(makeMatrix(2, 2, {1, 2, 3, 4})), -2.0);
  EXPECT_NEAR(determinant(makeMatrix(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2})), 6.0, 1e-14);
  // Triangular: product of the diagonal.
  EXPECT_NEAR(determinant(makeMatrix(4, 4, {2, 9, 9, 9, 0, 3, 9, 9, 0, 0, 4, 9, 0, 0, 0, 5})),
              120.0, 1e-10);
  // A cyclic permutation of 5 rows is even: +1; swapping two rows of it gives -1.
  Mat P(5, 5);
  P = 0.0;
  for (int i = 0; i < 5; ++i) P(i, (i + 1) % 5) = 1.0;
  EXPECT_NEAR(determinant(P), 1.0, 1e-15);
  // These four writes exchange rows 0 and 1: row 0 had its one in column 1 and row 1 in column 2.
  P(0, 1) = 0.0;
  P(0, 2) = 1.0;
  P(1, 2) = 0.0;
  P(1, 1) = 1.0;
  EXPECT_NEAR(determinant(P), -1.0, 1e-15);
}

TEST(DeterminantTest, SingularityThreshold) {
  // The matrices are diagonal with determinant a * b. The cases enclose the limit closely: 1e-12
  // still counts as singular, while 2e-12 does not.
  struct Case {
    double a, b;
    bool singular;
  };
  for (const Case& c : {Case{1e-7, 1e-6, true}, Case{2e-6, 1e-6, false}, Case{1e-12, 1.0, true},
                        Case{0.0, 5.0, true}, Case{1.0, 1.0, false}}) {
    EXPECT_EQ(isMatrixSingular(makeMatrix(2, 2, {c.a, 0, 0, c.b})), c.singular) << c.a;
  }
}

namespace {

// The cofactor expansion as it was written before the minors moved to the stack: an array per
// minor. determinant() must give these bits.
double det2Reference(double a, double b, double c, double d) { return a * d - b * c; }

// Expands along row 0 and calls itself on each minor until the size is 3, where the closed form
// ends the recursion; an empty matrix gives 1. The order of the products and sums is part of the
// reference, since regrouping them could change the last bits.
double allocatingDeterminant(const Mat& A) {
  const int dim = A.rows();
  if (dim == 0) return 1.0;
  if (dim == 1) return A(0, 0);
  if (dim == 2) return det2Reference(A(0, 0), A(0, 1), A(1, 0), A(1, 1));
  if (dim == 3)
    return A(0, 0) * det2Reference(A(1, 1), A(1, 2), A(2, 1), A(2, 2)) -
           A(0, 1) * det2Reference(A(1, 0), A(1, 2), A(2, 0), A(2, 2)) +
           A(0, 2) * det2Reference(A(1, 0), A(1, 1), A(2, 0), A(2, 1));
  // One minor serves all columns of this level. It is refilled for each j, and the recursive call
  // only reads it.
  Mat minor(dim - 1, dim - 1);
  double sum = 0.0;
  for (int j = 0; j < dim; ++j) {
    // mc moves on only when a column is kept. For dim = 4 and j = 1, columns 0, 2 and 3 land in
    // columns 0, 1 and 2 of the minor.
    for (int r = 1; r < dim; ++r)
      for (int c = 0, mc = 0; c < dim; ++c)
        if (c != j) minor(r - 1, mc++) = A(r, c);
    const double term = A(0, j) * allocatingDeterminant(minor);
    sum += (j % 2 == 0) ? term : -term;
  }
  return sum;
}

// Stricter than ==, as 0.0 and -0.0 differ here, while two NaNs with the same bits count as equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

} // namespace

TEST(DeterminantTest, TriangularAndTridiagonalMatricesGiveTheirClosedForms) {
  // Small integers: every minor is an exact integer, so the expansion must be exact. Sizes up to 9
  // reach both the stack minors and the larger path above them.
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Mat upper(n, n), lower(n, n), tridiagonal(n, n);
    upper = 0.0;
    lower = 0.0;
    tridiagonal = 0.0;
    double diagonalProduct = 1.0;
    for (int i = 0; i < n; ++i) {
      // Diagonal -1, 2, -3, ...: the sign of the product alternates with n.
      const double d = (i % 2 == 0 ? -1.0 : 1.0) * (i + 1);
      diagonalProduct *= d;
      upper(i, i) = d;
      lower(i, i) = d;
      for (int j = i + 1; j < n; ++j) {
        // The remainders keep these entries within -3 to 3 above the diagonal and 1 to 5 below it.
        // They must not affect the determinant, as one triangle of each matrix stays zero.
        upper(i, j) = (3 * i + 5 * j) % 7 - 3;
        lower(j, i) = (2 * i + j) % 5 + 1;
      }
      // With 2 on the diagonal and -1 beside it, n = 2 gives 4 - 1 = 3, which is n + 1.
      tridiagonal(i, i) = 2.0;
      if (i + 1 < n) tridiagonal(i, i + 1) = tridiagonal(i + 1, i) = -1.0;
    }
    EXPECT_EQ(determinant(upper), diagonalProduct);
    EXPECT_EQ(determinant(lower), diagonalProduct);
    // The discrete Laplacian of n points: n + 1.
    EXPECT_EQ(determinant(tridiagonal), n + 1.0);
  }
}

TEST(DeterminantTest, PermutationMatricesGiveTheSignOfThePermutation) {
  for (int n = 1; n <= 6; ++n) {
    std::vector<int> perm(static_cast<std::size_t>(n));
    // The start must be in ascending order: next_permutation returns false after the last
    // arrangement, so any other start would miss the earlier ones.
    for (int i = 0; i < n; ++i) perm[static_cast<std::size_t>(i)] = i;
    int seen = 0, odd = 0;
    do {
      // The parity of the out-of-order pairs is the sign of the permutation. For example, (1, 0,
      // 2) has one such pair, so its determinant is -1.
      int inversions = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
          if (perm[static_cast<std::size_t>(i)] > perm[static_cast<std::size_t>(j)]) ++inversions;
      Mat P(n, n);
      P = 0.0;
      for (int i = 0; i < n; ++i) P(i, perm[static_cast<std::size_t>(i)]) = 1.0;
      const double sign = inversions % 2 == 0 ? 1.0 : -1.0;
      ASSERT_EQ(determinant(P), sign) << "n = " << n << ", permutation number " << seen;
      ++seen;
      if (inversions % 2 != 0) ++odd;
    } while (std::next_permutation(perm.begin(), perm.end()));
    // Every permutation was visited, half of them odd.
    int factorial = 1;
    for (int k = 2; k <= n; ++k) factorial *= k;
    EXPECT_EQ(seen, factorial);
    // For n = 1 the integer division gives 0, which fits, since the only permutation is the
    // identity and is even.
    EXPECT_EQ(odd, factorial / 2);
  }
}

TEST(DeterminantTest, VandermondeMatricesGiveTheProductOfNodeDifferences) {
  const std::vector<std::vector<double>> nodeSets = {
      {-2, -1, 1, 2},
      {0, 1, 2, 3, 4},
      {-3, -1, 0.5, 1, 2, 4},
      {0.25, 0.5, 1, 1.5, 2, 2.5, 3, 4},
  };
  for (const std::vector<double>& nodes : nodeSets) {
    const int n = static_cast<int>(nodes.size());
    Mat V(n, n);
    double expected = 1.0;
    for (int i = 0; i < n; ++i) {
      double power = 1.0;
      // The power is advanced after the entry is written, so column j holds the node to the power
      // j and column 0 holds 1 even for the node 0.
      for (int j = 0; j < n; ++j, power *= nodes[static_cast<std::size_t>(i)]) V(i, j) = power;
      for (int j = i + 1; j < n; ++j)
        expected *= nodes[static_cast<std::size_t>(j)] - nodes[static_cast<std::size_t>(i)];
    }
    // The tolerance scales with the expected value, which is nonzero because the nodes are
    // distinct. For -2, -1, 1, 2 the differences multiply to 1 * 3 * 4 * 2 * 3 * 1 = 72.
    EXPECT_NEAR(determinant(V), expected, 1e-11 * std::fabs(expected)) << "n = " << n;
  }
}

TEST(DeterminantTest, GivesTheBitsOfTheArrayMinorExpansion) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (int n = 1; n <= 9; ++n) {
    for (int trial = 0; trial < 3; ++trial) {
      Mat A(n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A(i, j) = entry(random) * std::pow(10.0, (i + 2 * j) % 5 - 2);
      const double expected = allocatingDeterminant(A);
      const double got = determinant(A);
      EXPECT_TRUE(sameBits(got, expected)) << "n = " << n << ": " << got << " vs " << expected;
    }
  }
  // A strided view into a larger array reads its own entries.
  Mat big(16, 16);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) big(i, j) = entry(random);
  for (int n : {4, 5, 8}) {
    // Takes rows 1, 3, ..., 2n - 1 and columns n - 1 down to 0, so one stride is 2 rows and the
    // other is negative. For n = 8 the last row is 15, the last one in the array.
    const Mat view = big(blitz::Range(1, 2 * n - 1, 2), blitz::Range(n - 1, 0, -1));
    ASSERT_EQ(view.rows(), n);
    const Mat contiguous = view.copy();
    EXPECT_TRUE(sameBits(determinant(view), allocatingDeterminant(contiguous))) << "n = " << n;
  }
}

TEST(DeterminantTest, SmallMatricesAllocateNothing) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (int n : {4, 5, 8}) {
    Mat A(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) A(i, j) = entry(random);
    double d = 0.0;
    const qbtest::AllocationWatch watch;
    d = determinant(A);
    EXPECT_EQ(watch.count(), 0u) << "n = " << n;
    // The reference allocates its minors, so it may run only after the count has been read.
    EXPECT_TRUE(sameBits(d, allocatingDeterminant(A))) << "n = " << n;
  }
}

TEST(MatrixBlockTest, AddBlockAndTranspose) {
  Mat A(3, 3);
  A = 1.0;
  // The block is added at offset (1, 1), not assigned: the entry 4 on top of the initial 1 gives 5
  // at (2, 2).
  addMatrixBlock(A, makeMatrix(2, 2, {1, 2, 3, 4}), 1, 1);
  expectMatrixNear(A, makeMatrix(3, 3, {1, 1, 1, 1, 2, 3, 1, 4, 5}), 0.0);
  Mat T;
  transposeMatrix(T, makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}));
  expectMatrixNear(T, makeMatrix(3, 2, {1, 4, 2, 5, 3, 6}), 0.0);
  Mat S = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  // Source and target are the same array and the shape changes from 2 x 3 to 3 x 2, so the old
  // entries must survive until the target has been resized.
  transposeMatrix(S, S);
  expectMatrixNear(S, makeMatrix(3, 2, {1, 4, 2, 5, 3, 6}), 0.0);
}

// ---- Gram-Schmidt ----

TEST(GramSchmidtTest, SmallClosedForms) {
  // g is the Gram matrix of the starting vectors. Row i of t holds the coefficients of orthonormal
  // vector i in those vectors, so t is lower triangular. For g = (1, 1; 1, 2) the second vector
  // loses its projection 1 on the first and keeps squared norm 2 - 1 = 1, which gives the row (-1,
  // 1).
  struct Case {
    int n;
    std::vector<double> g, t;
  };
  const double third = 1.0 / 3.0;
  const std::vector<Case> cases = {
      {3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {2, {4, 0, 0, 9}, {0.5, 0, 0, third}},
      {2, {1, 1, 1, 2}, {1, 0, -1, 1}},
  };
  for (const Case& c : cases) {
    const Mat G = makeMatrix(c.n, c.n, c.g);
    Mat T, E;
    ASSERT_TRUE(orthonormalizeByGramSchmidt(G, T, 1));
    expectMatrixNear(T, makeMatrix(c.n, c.n, c.t), 1e-15);
    ASSERT_TRUE(orthonormalizeBasisByGramSchmidt(G, E));
    expectMatrixNear(E, makeMatrix(c.n, c.n, c.t), 1e-15);
  }
}

TEST(GramSchmidtTest, MonomialsOnUnitIntervalGiveShiftedLegendre) {
  // G(i, j) = integral over [0, 1] of x^(i + j); the orthonormal polynomials are
  // 1, sqrt(3)(2x - 1), sqrt(5)(6x^2 - 6x + 1).
  Mat G(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) G(i, j) = 1.0 / (i + j + 1);
  const double s3 = std::sqrt(3.0), s5 = std::sqrt(5.0);
  // Each row lists coefficients from the constant term upward, so sqrt(3)(2x - 1) becomes (-s3, 2
  // s3, 0).
  const Mat expected = makeMatrix(3, 3, {1, 0, 0, -s3, 2 * s3, 0, s5, -6 * s5, 6 * s5});
  for (int sweeps : {1, 2, 3}) {
    Mat T;
    ASSERT_TRUE(orthonormalizeByGramSchmidt(G, T, sweeps));
    expectMatrixNear(T, expected, 1e-11);
  }
  Mat E;
  ASSERT_TRUE(orthonormalizeBasisByGramSchmidt(G, E));
  expectMatrixNear(E, expected, 1e-11);
}

TEST(GramSchmidtTest, FurtherSweepsReduceTheOrthonormalityError) {
  // Gram matrix of 1, x, ..., x^7 on [0, 1] (Hilbert): one sweep leaves visible rounding errors.
  const int n = 8;
  Mat G(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) G(i, j) = 1.0 / (i + j + 1);
  // Returns the largest entry of |T G T^T - I|. This is zero for an exact factor, and it measures
  // T without needing the exact factor for comparison.
  auto orthonormalityError = [&](const Mat& T) {
    Mat TG = multiply(T, G), Tt(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Tt(i, j) = T(j, i);
    const Mat P = multiply(TG, Tt);
    double err = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) err = std::max(err, std::fabs(P(i, j) - (i == j ? 1.0 : 0.0)));
    return err;
  };
  Mat T1, T2;
  ASSERT_TRUE(orthonormalizeByGramSchmidt(G, T1, 1));
  ASSERT_TRUE(orthonormalizeByGramSchmidt(G, T2, 2));
  EXPECT_LT(orthonormalityError(T2), 1e-6);
  EXPECT_LT(orthonormalityError(T2), orthonormalityError(T1));
}

// The Gram matrix may come as a view of other storage (here column after column, or every second
// entry of a larger block): the factors are those of the same matrix stored densely, to the last
// bit, for one and for two sweeps.
TEST(GramSchmidtTest, GramMatrixViewsGiveTheFactorsOfItsDenseCopy) {
  const int n = 6;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // G = A^T A + n I: symmetric positive definite.
  Mat A(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A(i, j) = u(rng);
  Mat G(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = i == j ? n : 0.0;
      for (int k = 0; k < n; ++k) s += A(k, i) * A(k, j);
      G(i, j) = s;
    }
  Mat columnMajor(n, n, blitz::ColumnMajorArray<2>());
  columnMajor = G;
  Mat wide(2 * n, 2 * n);
  // The filler stays in the entries that the view skips, so code that ignored the strides would
  // read -7 and produce different factors.
  wide = -7.0;
  Mat strided = wide(blitz::Range(0, 2 * n - 2, 2), blitz::Range(1, 2 * n - 1, 2));
  // Assigning to a Blitz view copies the elements into the storage behind it, so this fills the
  // chosen entries of wide and does not rebind the view to G.
  strided = G;
  for (int sweeps : {1, 2}) {
    Mat dense, fromColumns, fromStrided;
    ASSERT_TRUE(orthonormalizeByGramSchmidt(G, dense, sweeps));
    ASSERT_TRUE(orthonormalizeByGramSchmidt(columnMajor, fromColumns, sweeps));
    ASSERT_TRUE(orthonormalizeByGramSchmidt(strided, fromStrided, sweeps));
    expectMatrixNear(fromColumns, dense, 0.0);
    expectMatrixNear(fromStrided, dense, 0.0);
    // And the factors orthonormalize G: T G T^T = I.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k)
          for (int l = 0; l < n; ++l) s += dense(i, k) * G(k, l) * dense(j, l);
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << sweeps << " " << i << " " << j;
      }
  }
}

TEST(GramSchmidtTest, RepeatedBasisVectorFails) {
  // All inner products are 1, so both basis vectors are the same. Removing the projection on the
  // first leaves the second with squared norm 1 - 1 = 0, which cannot be normalized.
  const Mat G = makeMatrix(2, 2, {1, 1, 1, 1});
  Mat T, E;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(orthonormalizeByGramSchmidt(G, T, 1));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "norm innerProductValue <= 0.0 :  \ninnerProductValue = 2\n [         1         0  ]\n");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(orthonormalizeBasisByGramSchmidt(G, E));
  out = ::testing::internal::GetCapturedStdout();
  // The index in this message counts from 0, so c(1) belongs to the second vector.
  EXPECT_EQ(out, "norm c(i) <= 0.0 :  \nc(1) = 0");
}

// ---- norms, eigen-free parts of GMRES ----

TEST(SpectralNormTest, LargestSingularValue) {
  struct Case {
    int n;
    std::vector<double> a;
    double norm;
  };
  // For the shear (1, 1; 0, 1), A^T A is (1, 1; 1, 2) with largest eigenvalue (3 + sqrt(5)) / 2,
  // whose square root is this number. The case (0, 2; 0, 0) tells singular values from
  // eigenvalues: its eigenvalues are both 0, but its norm is 2.
  const double golden = (1.0 + std::sqrt(5.0)) / 2.0;
  for (const Case& c : {Case{2, {3, 0, 0, 1}, 3.0}, Case{2, {0, 2, 0, 0}, 2.0},
                        Case{2, {1, 0, 0, 3}, 3.0}, Case{2, {1, 1, 0, 1}, golden},
                        Case{3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0}, Case{2, {0, 0, 0, 0}, 0.0}}) {
    EXPECT_NEAR(spectralNorm(makeMatrix(c.n, c.n, c.a)), c.norm, 1e-13);
  }
}

TEST(SpectralNormTest, ConditionNumber) {
  EXPECT_NEAR(conditionNumber(makeMatrix(2, 2, {4, 0, 0, 2})), 2.0, 1e-13);
  // The inverse of the shear, (1, -1; 0, 1), has the same norm, so the condition number is the
  // square of that norm.
  EXPECT_NEAR(conditionNumber(makeMatrix(2, 2, {1, 1, 0, 1})),
              std::pow((1.0 + std::sqrt(5.0)) / 2.0, 2), 1e-12);
  const Mat A = makeMatrix(2, 2, {1, 2, 2, 4});
  ::testing::internal::CaptureStdout();
  const double c = conditionNumber(A);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::isinf(c) && c > 0);
  // The argument must come back unchanged. Being const does not ensure this, because a plain Blitz
  // copy shares storage and inverting it in place would reach A.
  EXPECT_EQ(A(1, 1), 4.0);
}

TEST(GivensTest, HessenbergQRClosedForm) {
  const Mat H = makeMatrix(3, 2, {1, 2, 1, 0, 0, 1});
  Mat R, Q;
  Vec cs, sn;
  ASSERT_TRUE(givensQRHessenberg(H, R, cs, sn, Q, 2, false, true));
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  expectMatrixNear(R, makeMatrix(3, 2, {r2, r2, 0, r3, 0, 0}), 1e-14);
  ASSERT_EQ(cs.extent(0), 2);
  EXPECT_NEAR(cs(0), 1 / r2, 1e-15);
  // The first rotation leaves (-sqrt(2), 1) in column 1. The cosine is negative so that the new
  // diagonal entry is +sqrt(3): with the signs used here it is cs * (-sqrt(2)) - sn * 1 = 2 /
  // sqrt(3) + 1 / sqrt(3).
  EXPECT_NEAR(cs(1), -std::sqrt(2.0 / 3.0), 1e-15);
  EXPECT_NEAR(sn(0), -1 / r2, 1e-15);
  EXPECT_NEAR(sn(1), -1 / r3, 1e-15);
  ASSERT_EQ(Q.rows(), 3);
  // Q is the product of the rotations as applied from the left, so Q H gives R; its transpose
  // would be the factor in H = Q^T R.
  expectMatrixNear(multiply(Q, H), R, 1e-14);
  Mat Qt(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Qt(i, j) = Q(j, i);
  expectMatrixNear(multiply(Q, Qt), identity(3), 1e-14);
}

TEST(GivensTest, LeadingPartAndSkipLast) {
  // 4 x 3 Hessenberg; k = 2 takes the leading 3 x 2 part.
  const Mat H = makeMatrix(4, 3, {1, 2, 7, 1, 0, 7, 0, 1, 7, 0, 0, 7});
  Mat R, Q;
  Vec cs, sn;
  ASSERT_TRUE(givensQRHessenberg(H, R, cs, sn, Q, 2, false, false));
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  expectMatrixNear(R, makeMatrix(3, 2, {r2, r2, 0, r3, 0, 0}), 1e-14);
  // skipLast: only the first rotation; Q is 2 x 2.
  ASSERT_TRUE(givensQRHessenberg(H, R, cs, sn, Q, 2, true, true));
  EXPECT_EQ(cs.extent(0), 1);
  // With the second rotation left out, the diagonal entry keeps its negative sign and the 1 below
  // it is not eliminated.
  expectMatrixNear(R, makeMatrix(3, 2, {r2, r2, 0, -r2, 0, 1}), 1e-14);
  EXPECT_EQ(Q.rows(), 2);
}

TEST(GivensTest, ZeroColumnGivesIdentityRotationAndFalse) {
  const Mat H = makeMatrix(3, 2, {0, 1, 0, 2, 0, 3});
  Mat R, Q;
  Vec cs, sn;
  // The first column is zero on and below the diagonal, so no rotation is determined. The
  // identity, cosine 1 and sine 0, is stored in its place, and the false return reports the zero
  // pivot.
  EXPECT_FALSE(givensQRHessenberg(H, R, cs, sn, Q, 2, false, false));
  EXPECT_EQ(cs(0), 1.0);
  EXPECT_EQ(sn(0), 0.0);
}

TEST(UpperTriangularTest, BackSubstitution) {
  // The extra row of 9s must be ignored, because the number of unknowns comes from the 2 columns.
  // Solving upward gives y(1) = 8 / 4 = 2, then y(0) = (4 - 1 * 2) / 2 = 1.
  const Mat R = makeMatrix(3, 2, {2, 1, 0, 4, 9, 9});
  Vec y;
  solveUpperTriangular(R, makeVector({4, 8}), y);
  ASSERT_EQ(y.extent(0), 2);
  EXPECT_DOUBLE_EQ(y(0), 1.0);
  EXPECT_DOUBLE_EQ(y(1), 2.0);
}
