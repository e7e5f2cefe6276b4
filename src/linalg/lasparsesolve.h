// The linear system of one patch: assembled from triplets, solved by sparse LU with a COLAMD
// column ordering; the factorisation stays with the record for further right-hand sides.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/SparseCore>

namespace qb {

// The LU factors of a patch matrix (defined in lasparsesolve.cpp, so that the heavy solver
// headers stay out of every file that only assembles).
class SparsePatchFactorization;

struct SparsePatchSystem {
  using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  using Triplet = Eigen::Triplet<double, int>;

  // n x n system matrix, built from triplets on the first solve (duplicates summed).
  Matrix matrix;
  std::vector<Triplet> triplets;
  // Analysis and factors of matrix. Copies of a record share them: a factorisation is never
  // changed once made, and a new one is always a new object.
  std::shared_ptr<const SparsePatchFactorization> solver;
  // True once solver holds an analysis and factorisation of matrix (successful or not).
  bool isFactorized = false;
};

// Solves K x = rhs; 0: rhs holds x; 1: the factorisation is not usable ("Compute Matrix has
// error" on standard output, rhs unchanged). A system of 40000 or more unknowns is fatal, and so
// is a triplet outside the matrix.
int solveSparsePatchSystem(SparsePatchSystem& system, Eigen::VectorXd& rhs);

}  // namespace qb
