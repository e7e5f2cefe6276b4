#include "linalg/lafuncs.h"

#include "linalg/denselu.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include <Eigen/Dense>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"

namespace qb {

namespace {

const EnumNameEntry matrixOperationNames[] = {
    {0, "L1"},     {1, "L2"},     {2, "L8"},      {3, "Iden"},      {4, "L2Sqrd"},
    {5, "Trace"},  {6, "Trans"},  {7, "Sym"},     {8, "ASymV"},     {9, "ASymM"},
    {10, "-"},     {11, "Contr"}, {12, "."},      {13, "L1CW"},     {14, "SqrtCW"},
    {15, "SquareCW"}, {16, "SquareSumExcptLastClmn"}, {17, "None"}};

// Row-major working copy of a square matrix with its row permutation: the LU factors after
// factorize().
struct DenseLU {
  int n = 0;
  std::vector<double> w;
  std::vector<int> perm;

  explicit DenseLU(const blitz::Array<double, 2>& A) : n(A.rows()), w(std::size_t(n) * n), perm(n) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) w[static_cast<std::size_t>(i) * n + j] = A(i, j);
  }

  bool factorize() {
    std::vector<double> c(n);
    return denselu::factorize(w.data(), perm.data(), c.data(), n);
  }

  void solve(const std::vector<double>& y, std::vector<double>& x) {
    denselu::solve(w.data(), perm.data(), y.data(), x.data(), n);
  }

  void copyFactorsTo(blitz::Array<double, 2>& A) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) A(i, j) = w[static_cast<std::size_t>(i) * n + j];
  }
};


void fillNaN(blitz::Array<double, 2>& A) { A = std::numeric_limits<double>::quiet_NaN(); }

double det2(double a, double b, double c, double d) { return a * d - b * c; }

// M is anything indexed M(i, j): a blitz array, or a minor on the stack; one expression for both
// so that both give the same bits.
template <class M>
double det3(const M& A) {
  return A(0, 0) * det2(A(1, 1), A(1, 2), A(2, 1), A(2, 2)) -
         A(0, 1) * det2(A(1, 0), A(1, 2), A(2, 0), A(2, 2)) +
         A(0, 2) * det2(A(1, 0), A(1, 1), A(2, 0), A(2, 1));
}

// Up to this size the cofactor expansion keeps its minors on the stack (a 4 x 4 Jacobian per cell
// must not allocate); a larger matrix builds its first minors as arrays.
constexpr int kStackDeterminantMax = 8;

// A square matrix of at most kStackDeterminantMax rows, row by row in fixed storage.
struct StackMatrix {
  int dim = 0;
  double entries[kStackDeterminantMax * kStackDeterminantMax];
  double operator()(int r, int c) const { return entries[r * dim + c]; }
  double& operator()(int r, int c) { return entries[r * dim + c]; }
};

// The minor of A without row 0 and column j.
template <class M>
void firstRowMinor(const M& A, int dim, int j, StackMatrix& minor) {
  minor.dim = dim - 1;
  for (int r = 1; r < dim; ++r)
    for (int c = 0, mc = 0; c < dim; ++c)
      if (c != j) minor(r - 1, mc++) = A(r, c);
}

// The expansion along row 0 as determinant() does it, each level's minor on this frame's stack.
double stackDeterminant(const StackMatrix& A) {
  const int dim = A.dim;
  if (dim == 0) return 1.0;
  if (dim == 1) return A(0, 0);
  if (dim == 2) return det2(A(0, 0), A(0, 1), A(1, 0), A(1, 1));
  if (dim == 3) return det3(A);
  StackMatrix minor;
  double sum = 0.0;
  for (int j = 0; j < dim; ++j) {
    firstRowMinor(A, dim, j, minor);
    const double term = A(0, j) * stackDeterminant(minor);
    sum += (j % 2 == 0) ? term : -term;
  }
  return sum;
}

Eigen::MatrixXd toEigen(const blitz::Array<double, 2>& A) {
  Eigen::MatrixXd M(A.rows(), A.columns());
  for (int i = 0; i < A.rows(); ++i)
    for (int j = 0; j < A.columns(); ++j) M(i, j) = A(i, j);
  return M;
}

} // namespace

void reportSolveFailure(const char* file, int line) {
  console() << "Solve procedure failed:  FILE:  " << file << ", LINE:  " << line << std::endl;
}

// ---- names and complex text ----

void getName(MatrixOperationType value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(matrixOperationNames, value, text);
}

std::ostream& operator<<(std::ostream& out, MatrixOperationType value) {
  std::string name;
  getName(value, name);
  return out << name;
}

std::istream& operator>>(std::istream& in, MatrixOperationType& value) {
  const std::string token = readCommentedToken(in);
  int v = 0;
  if (enumValueOf(matrixOperationNames, token, v)) {
    value = static_cast<MatrixOperationType>(v);
    return in;
  }
  console() << static_cast<int>(value) << std::endl << token << std::endl;
  QB_FATAL("invalid input parameter\n");
}

void writeComplexText(std::ostream& out, const std::complex<double>& value) {
  out << "( " << value.real() << " , " << value.imag() << " )";
}

void readComplexText(std::istream& in, std::complex<double>& value) {
  std::string word;
  double re = value.real(), im = value.imag();
  in >> word >> re >> word >> im >> word;
  if (in) value = std::complex<double>(re, im);
}

// ---- dense solves ----

int solveLinearSystemLU(blitz::Array<double, 2>& A, blitz::Array<double, 1>& b) {
  QB_CHECK(A.rows() == A.columns() && b.extent(0) == A.rows(),
           "solveLinearSystemLU: matrix and right-hand side sizes do not match");
  DenseLU lu(A);
  if (!lu.factorize()) {
    reportSolveFailure(__FILE__, __LINE__);
    return 1;
  }
  const int n = lu.n;
  std::vector<double> y(n), x(n);
  for (int i = 0; i < n; ++i) y[i] = b(i);
  lu.solve(y, x);
  for (int i = 0; i < n; ++i) b(i) = x[i];
  lu.copyFactorsTo(A);
  return 0;
}

void multiplyMatrix(blitz::Array<double, 2>& C, const blitz::Array<double, 2>& A,
                    const blitz::Array<double, 2>& B) {
  const int m = A.rows(), p = A.columns(), q = B.columns();
  QB_CHECK(p == B.rows(), "p == RightMat.rows()");
  // The factors are read while C is written: C must not share their storage.
  const blitz::Array<double, 2> a = (C.data() == A.data()) ? A.copy() : A;
  const blitz::Array<double, 2> b = (C.data() == B.data()) ? B.copy() : B;
  C.resize(m, q);
  C = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < q; ++j)
      for (int k = 0; k < p; ++k) C(i, j) += a(i, k) * b(k, j);
}

void multiplyMatrixVector(blitz::Array<double, 1>& y, const blitz::Array<double, 2>& A,
                          const blitz::Array<double, 1>& x) {
  const int m = A.rows(), p = A.columns(), n = x.extent(0);
  QB_CHECK(p == n, "p == n");
  const blitz::Array<double, 1> v = (y.data() == x.data()) ? x.copy() : x;
  y.resize(m);
  y = 0.0;
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < p; ++k) y(i) += A(i, k) * v(k);
}

int solveLinearSystemsLU(blitz::Array<double, 2>& A, blitz::Array<double, 2>& B) {
  QB_CHECK(A.rows() == A.columns() && B.rows() == A.rows(),
           "solveLinearSystemsLU: matrix and right-hand side sizes do not match");
  DenseLU lu(A);
  if (!lu.factorize()) {
    reportSolveFailure(__FILE__, __LINE__);
    return 1;
  }
  const int n = lu.n;
  std::vector<double> y(n), x(n);
  for (int r = 0; r < B.columns(); ++r) {
    for (int i = 0; i < n; ++i) y[i] = B(i, r);
    lu.solve(y, x);
    for (int i = 0; i < n; ++i) B(i, r) = x[i];
  }
  lu.copyFactorsTo(A);
  return 0;
}

int invertMatrixInPlace(blitz::Array<double, 2>& A) {
  const int n = A.rows();
  if (n == A.columns()) {
    // The same factors and solves as the general path below, in the thread's working lists, so
    // that the cell geometry of every new mesh cell inverts its maps without allocating once the
    // lists have grown. A singular matrix goes the general way, which reports it.
    thread_local std::vector<double> w, c, y, x, inverse;
    thread_local std::vector<int> perm;
    const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    w.resize(nn);
    inverse.resize(nn);
    perm.resize(static_cast<std::size_t>(n));
    c.resize(static_cast<std::size_t>(n));
    y.resize(static_cast<std::size_t>(n));
    x.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) w[static_cast<std::size_t>(i) * n + j] = A(i, j);
    if (denselu::factorize(w.data(), perm.data(), c.data(), n)) {
      for (int r = 0; r < n; ++r) {
        for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = i == r ? 1.0 : 0.0;
        denselu::solve(w.data(), perm.data(), y.data(), x.data(), n);
        for (int i = 0; i < n; ++i)
          inverse[static_cast<std::size_t>(i) * n + r] = x[static_cast<std::size_t>(i)];
      }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A(i, j) = inverse[static_cast<std::size_t>(i) * n + j];
      return 0;
    }
  }
  blitz::Array<double, 2> X(n, n);
  X = 0.0;
  for (int i = 0; i < n; ++i) X(i, i) = 1.0;
  const int result = solveLinearSystemsLU(A, X);
  // A singular matrix has no inverse: NaN keeps callers from going on with a plausible one.
  if (result != 0) fillNaN(X);
  A = X;
  return result;
}

double invertMatrix(const blitz::Array<double, 2>& in, blitz::Array<double, 2>& out,
                    bool wantDeterminant) {
  const int dim = in.rows();
  QB_CHECK(dim == in.columns(), "dim == matIn.columns()");
  out.resize(dim, dim);
  if (dim == 1) {
    out(0, 0) = 1.0 / in(0, 0);
    return in(0, 0);
  }
  if (dim == 2) {
    const double d = det2(in(0, 0), in(0, 1), in(1, 0), in(1, 1));
    out(0, 0) = in(1, 1) / d;
    out(0, 1) = -in(0, 1) / d;
    out(1, 0) = -in(1, 0) / d;
    out(1, 1) = in(0, 0) / d;
    return d;
  }
  if (dim == 3) {
    const double d = det3(in);
    // out(i, j) = cofactor(j, i) / d
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        out(i, j) = det2(in(r0, c0), in(r0, c1), in(r1, c0), in(r1, c1)) / d;
      }
    }
    return d;
  }
  out = in;
  invertMatrixInPlace(out);
  return wantDeterminant ? determinant(in) : 0.0;
}

void pseudoInverse(const blitz::Array<double, 2>& A, blitz::Array<double, 2>& out) {
  const int m = A.rows(), n = A.columns();
  if (m == n) {
    invertMatrix(A, out, false);
    return;
  }
  blitz::Array<double, 2> G;
  int status = 0;
  out.resize(n, m);
  out = 0.0;
  if (m < n) {
    G.resize(m, m);
    G = 0.0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < n; ++k) G(i, j) += A(i, k) * A(j, k);
    status = invertMatrixInPlace(G);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) out(i, j) += A(k, i) * G(k, j);
  } else {
    G.resize(n, n);
    G = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k) G(i, j) += A(k, i) * A(k, j);
    status = invertMatrixInPlace(G);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < n; ++k) out(i, j) += G(i, k) * A(j, k);
  }
  // A singular Gram matrix has no inverse: no entry of out may look like one.
  if (status != 0) fillNaN(out);
}

double determinant(const blitz::Array<double, 2>& A) {
  const int dim = A.rows();
  QB_CHECK(dim == A.columns(), "dim == matIn.columns()");
  if (dim == 0) return 1.0;
  if (dim == 1) return A(0, 0);
  if (dim == 2) return det2(A(0, 0), A(0, 1), A(1, 0), A(1, 1));
  if (dim == 3) return det3(A);
  if (dim <= kStackDeterminantMax) {
    // The same expansion with the same operations in the same order: the same bits.
    StackMatrix copy;
    copy.dim = dim;
    for (int r = 0; r < dim; ++r)
      for (int c = 0; c < dim; ++c) copy(r, c) = A(r, c);
    return stackDeterminant(copy);
  }
  blitz::Array<double, 2> minor(dim - 1, dim - 1);
  double sum = 0.0;
  for (int j = 0; j < dim; ++j) {
    for (int r = 1; r < dim; ++r)
      for (int c = 0, mc = 0; c < dim; ++c)
        if (c != j) minor(r - 1, mc++) = A(r, c);
    const double term = A(0, j) * determinant(minor);
    sum += (j % 2 == 0) ? term : -term;
  }
  return sum;
}

bool isMatrixSingular(const blitz::Array<double, 2>& A) { return std::fabs(determinant(A)) <= 1e-12; }

void addMatrixBlock(blitz::Array<double, 2>& A, const blitz::Array<double, 2>& B, int r0, int c0) {
  for (int i = 0; i < B.rows(); ++i)
    for (int j = 0; j < B.columns(); ++j) A(r0 + i, c0 + j) += B(i, j);
}

void transposeMatrix(blitz::Array<double, 2>& out, const blitz::Array<double, 2>& in) {
  // A shared or identical storage would be overwritten while it is read.
  const blitz::Array<double, 2> src = in.copy();
  const int m = src.rows(), n = src.columns();
  out.resize(n, m);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) out(i, j) = src(j, i);
}

// ---- Gram-Schmidt ----

namespace {

// <a, b> = sum_j sum_l a(j) b(l) G(j, l) over the leading columns of rows ra (0..la) and rb (0..lb).
double gramInner(const blitz::Array<double, 2>& G, const blitz::Array<double, 2>& A, int ra, int la,
                 const blitz::Array<double, 2>& B, int rb, int lb) {
  double sum = 0.0;
  for (int j = 0; j <= la; ++j) {
    const double aj = A(ra, j);
    if (aj == 0.0) continue;
    double s = 0.0;
    for (int l = 0; l <= lb; ++l) s += B(rb, l) * G(j, l);
    sum += aj * s;
  }
  return sum;
}

// <row e of T, row m of T> from row e's leading entries t when g(j) = sum_l T(m, l) G(j, l) over
// l = 0..m is at hand: the sums of gramInner in the same order, so the result is the same to the
// last bit.
double gramInnerWithRow(const double* t, int e, const double* g) {
  double sum = 0.0;
  for (int j = 0; j <= e; ++j) {
    const double aj = t[j];
    if (aj == 0.0) continue;
    sum += aj * g[j];
  }
  return sum;
}

bool gramSchmidtSweep(const blitz::Array<double, 2>& G, blitz::Array<double, 2>& T,
                      blitz::Array<double, 1>& N) {
  const int n = G.rows();
  const std::size_t size = static_cast<std::size_t>(n);
  // Dense copies of this thread: T and G row after row, so that every step below runs over
  // consecutive entries. The sums are those of gramInner, term by term in the same order, so the
  // result is the same to the last bit.
  thread_local std::vector<double> t, gr, g;
  t.resize(size * size);
  gr.resize(size * size);
  g.resize(size);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      t[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(c)] = T(r, c);
      gr[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(c)] = G(r, c);
    }
  bool independent = true;
  // Row m's products with G serve every row below it: the sweep costs n^3, not n^4. Each
  // product is one running sum over l, as in gramInner.
  for (int m = 0; m < n; ++m) {
    const double* tm = t.data() + static_cast<std::size_t>(m) * size;
    double* gm = g.data();
    // Two rows of G at a time share the loads of row m; each sum keeps its own order.
    int j = 0;
    for (; j + 1 < n; j += 2) {
      const double* g0 = gr.data() + static_cast<std::size_t>(j) * size;
      const double* g1 = g0 + size;
      double sum0 = 0.0, sum1 = 0.0;
      for (int l = 0; l <= m; ++l) {
        const double a = tm[l];
        sum0 += a * g0[l];
        sum1 += a * g1[l];
      }
      gm[j] = sum0;
      gm[j + 1] = sum1;
    }
    for (; j < n; ++j) {
      const double* gj = gr.data() + static_cast<std::size_t>(j) * size;
      double sum = 0.0;
      for (int l = 0; l <= m; ++l) sum += tm[l] * gj[l];
      gm[j] = sum;
    }
    N(m) = gramInnerWithRow(tm, m, gm);
    if (N(m) <= 0.0) {
      console() << "norm innerProductValue <= 0.0 :  " << std::endl << "innerProductValue = ";
      writeArrayText(console(), N);
      console() << std::endl;
      independent = false;
      break;
    }
    for (int e = m + 1; e < n; ++e) {
      double* te = t.data() + static_cast<std::size_t>(e) * size;
      const double f = gramInnerWithRow(te, e, gm) / N(m);
      for (int k = 0; k <= m; ++k) te[k] -= f * tm[k];
    }
  }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      T(r, c) = t[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(c)];
  return independent;
}

} // namespace

bool orthonormalizeByGramSchmidt(const blitz::Array<double, 2>& G, blitz::Array<double, 2>& T,
                                 int numSweeps) {
  const int n = G.rows();
  T.resize(n, n);
  T = 0.0;
  for (int i = 0; i < n; ++i) T(i, i) = 1.0;
  // The norms are scratch of this thread: an orthonormalization allocates only its result.
  thread_local blitz::Array<double, 1> N;
  N.resize(n);
  N = 0.0;
  if (!gramSchmidtSweep(G, T, N)) return false;
  for (int k = 0; k < n; ++k) {
    const double s = std::sqrt(N(k));
    for (int l = 0; l <= k; ++l) T(k, l) /= s;
  }
  for (int s = 1; s < numSweeps; ++s)
    if (!gramSchmidtSweep(G, T, N)) return false;
  return true;
}

bool orthonormalizeBasisByGramSchmidt(const blitz::Array<double, 2>& G,
                                      blitz::Array<double, 2>& E) {
  const int n = G.rows();
  E.resize(n, n);
  E = 0.0;
  blitz::Array<double, 2> W(n, n);
  W = 0.0;
  for (int i = 0; i < n; ++i) W(i, i) = 1.0;
  for (int i = 0; i < n; ++i) {
    const double c = gramInner(G, W, i, i, W, i, i);
    if (c <= 0.0) {
      console() << "norm c(i) <= 0.0 :  " << std::endl << "c(" << i << ") = " << c;
      return false;
    }
    const double s = std::sqrt(c);
    for (int j = 0; j <= i; ++j) E(i, j) = W(i, j) / s;
    for (int e = i + 1; e < n; ++e) {
      const double q = gramInner(G, W, e, e, E, i, i);
      for (int j = 0; j <= i; ++j) W(e, j) -= q * E(i, j);
    }
  }
  return true;
}

// ---- norms, Givens QR ----

double spectralNorm(const blitz::Array<double, 2>& A) {
  if (A.rows() == 0 || A.columns() == 0) return 0.0;
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(toEigen(A));
  return svd.singularValues()(0);
}

double conditionNumber(const blitz::Array<double, 2>& A) {
  blitz::Array<double, 2> inverse = A.copy();
  if (invertMatrixInPlace(inverse) != 0) return std::numeric_limits<double>::infinity();
  return spectralNorm(A) * spectralNorm(inverse);
}

bool givensQRHessenberg(const blitz::Array<double, 2>& H, blitz::Array<double, 2>& R,
                        blitz::Array<double, 1>& cosines, blitz::Array<double, 1>& sines,
                        blitz::Array<double, 2>& Q, int k, bool skipLast, bool wantQ) {
  const int c = H.columns();
  QB_CHECK(H.rows() >= c + 1, "givensQRHessenberg: H needs one more row than columns");
  const int e = (k >= 0 && k < c) ? k : c;
  R.resize(e + 1, e);
  R = 0.0;
  for (int h = 0; h <= e; ++h)
    for (int j = std::max(0, h - 1); j < e; ++j) R(h, j) = H(h, j);
  const int r = skipLast ? e - 1 : e;
  const int nr = std::max(r, 0);
  cosines.resize(nr);
  sines.resize(nr);
  bool ok = true;
  const double tiny = 2.2250738585072014e-305;
  for (int p = 0; p < r; ++p) {
    const double a = R(p, p), b = R(p + 1, p), t = std::hypot(a, b);
    double cs = 1.0, sn = 0.0;
    if (t < tiny) {
      ok = false;
    } else {
      cs = a / t;
      sn = -b / t;
    }
    R(p, p) = t;
    R(p + 1, p) = 0.0;
    for (int j = p + 1; j < e; ++j) {
      const double x = R(p, j), y = R(p + 1, j);
      R(p, j) = cs * x - sn * y;
      R(p + 1, j) = sn * x + cs * y;
    }
    cosines(p) = cs;
    sines(p) = sn;
  }
  if (wantQ) {
    const int q = nr + 1;
    Q.resize(q, q);
    Q = 0.0;
    for (int i = 0; i < q; ++i) Q(i, i) = 1.0;
    for (int p = 0; p < r; ++p) {
      // Q := G_p Q touches rows p and p + 1 only.
      for (int j = 0; j < q; ++j) {
        const double x = Q(p, j), y = Q(p + 1, j);
        Q(p, j) = cosines(p) * x - sines(p) * y;
        Q(p + 1, j) = sines(p) * x + cosines(p) * y;
      }
    }
  }
  return ok;
}

void solveUpperTriangular(const blitz::Array<double, 2>& R, const blitz::Array<double, 1>& g,
                          blitz::Array<double, 1>& y) {
  const int a = R.columns();
  QB_CHECK(R.rows() >= a && g.extent(0) >= a, "solveUpperTriangular: sizes do not match");
  y.resize(a);
  for (int d = a - 1; d >= 0; --d) {
    double s = g(d);
    for (int j = d + 1; j < a; ++j) s -= R(d, j) * y(j);
    y(d) = s / R(d, d);
  }
}

}  // namespace qb
