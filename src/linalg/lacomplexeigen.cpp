/*
 * Casts the real matrix to complex, runs Eigen's complex Schur solver and copies results out only
 * after it reports success.
 */
#include "linalg/lacomplexeigen.h"

#include <iostream>

#include <Eigen/Eigenvalues>

#include "common/console.h"

namespace qb {

bool computeComplexEigenvalues(const Eigen::MatrixXd& A, Eigen::VectorXcd& values,
                               Eigen::MatrixXcd& vectors, bool wantVectors) {
  Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(A.cast<std::complex<double>>(), wantVectors);
  if (solver.info() != Eigen::Success) {
    console() << "(eigensolver.info() != Success)" << std::endl;
    return false;
  }
  values = solver.eigenvalues();
  // Eigen asserts when eigenvectors are requested that were not computed.
  if (wantVectors) vectors = solver.eigenvectors();
  return true;
}

}  // namespace qb
