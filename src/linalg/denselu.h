// The dense LU kernel of the linear-algebra library, inline so that the fixed-storage small solve
// compiles into its callers. Every dense LU solve runs this one kernel, so they agree bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "common/fatalerror.h"

namespace qb {

// "Solve procedure failed:  FILE:  <file>, LINE:  <line>" on standard output.
void reportSolveFailure(const char* file, int line);

namespace denselu {

// Crout LU, column by column, with partial pivoting (a later row wins only when strictly larger),
// on a row-major n x n working copy w with its row permutation perm and a scratch column c of
// length n. Returns false when a pivot is exactly zero.
inline bool factorize(double* w, int* perm, double* c, int n) {
  auto at = [w, n](int i, int j) -> double& { return w[static_cast<std::size_t>(i) * n + j]; };
  for (int i = 0; i < n; ++i) perm[i] = i;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) c[i] = at(i, j);
    for (int i = 0; i < n; ++i) {
      const int kmax = std::min(i, j);
      double s = 0.0;
      for (int k = 0; k < kmax; ++k) s += at(i, k) * c[k];
      c[i] -= s;
      at(i, j) = c[i];
    }
    int pivot = j;
    double big = std::fabs(at(j, j));
    for (int i = j + 1; i < n; ++i) {
      if (std::fabs(at(i, j)) > big) {
        big = std::fabs(at(i, j));
        pivot = i;
      }
    }
    if (pivot != j) {
      for (int k = 0; k < n; ++k) std::swap(at(pivot, k), at(j, k));
      std::swap(perm[pivot], perm[j]);
    }
    if (at(j, j) != 0.0) {
      const double d = at(j, j);
      for (int i = j + 1; i < n; ++i) at(i, j) /= d;
    }
  }
  for (int j = 0; j < n; ++j)
    if (at(j, j) == 0.0) return false;
  return true;
}

// x := solution for the right-hand side y from the factors of factorize (x and y distinct).
inline void solve(const double* w, const int* perm, const double* y, double* x, int n) {
  // Unsigned indices: the same operations in the same order, and no signed loop bound for the
  // optimiser to reason about past the end of the factors.
  const std::size_t m = n > 0 ? static_cast<std::size_t>(n) : 0;
  auto at = [w, m](std::size_t i, std::size_t j) { return w[i * m + j]; };
  for (std::size_t i = 0; i < m; ++i) x[i] = y[perm[i]];
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t i = k + 1; i < m; ++i) x[i] -= at(i, k) * x[k];
  for (std::size_t k = m; k-- > 0;) {
    x[k] /= at(k, k);
    for (std::size_t i = 0; i < k; ++i) x[i] -= at(i, k) * x[k];
  }
}

}  // namespace denselu

// solveLinearSystemLU on fixed storage for n <= kSmallLUMaxSize, allocating nothing: A is row-major
// n x n. Same arithmetic, results, message and return value as solveLinearSystemLU, bit for bit.
constexpr int kSmallLUMaxSize = 4;

// The factors of a small system, kept for several right-hand sides: each solve gives the same
// result, bit for bit, as solveSmallLinearSystemLU on the matrix and that right-hand side.
struct SmallLUFactors {
  double w[kSmallLUMaxSize * kSmallLUMaxSize];
  int perm[kSmallLUMaxSize];
  int n = 0;

  // Factors the row-major n x n matrix A; a singular one is reported (as the solve reports it) and
  // gives false.
  bool factor(const double* A, int size) {
    QB_CHECK(size >= 1 && size <= kSmallLUMaxSize, "small LU factors: size out of range");
    n = size;
    double c[kSmallLUMaxSize];
    for (int i = 0; i < n * n; ++i) w[i] = A[i];
    if (!denselu::factorize(w, perm, c, n)) {
      reportSolveFailure(__FILE__, __LINE__);
      return false;
    }
    return true;
  }
  // b := the solution for the right-hand side b.
  void solve(double* b) const {
    double x[kSmallLUMaxSize];
    denselu::solve(w, perm, b, x, n);
    for (int i = 0; i < n; ++i) b[i] = x[i];
  }
};

inline int solveSmallLinearSystemLU(double* A, double* b, int n) {
  QB_CHECK(n >= 1 && n <= kSmallLUMaxSize, "solveSmallLinearSystemLU: size out of range");
  SmallLUFactors lu;
  if (!lu.factor(A, n)) return 1;
  lu.solve(b);
  for (int i = 0; i < n * n; ++i) A[i] = lu.w[i];
  return 0;
}

}  // namespace qb
