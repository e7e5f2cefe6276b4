#include "linalg/lacomplexeigen.h"

#include <iostream>

#include <Eigen/Eigenvalues>

namespace qb {

bool computeComplexEigenvalues(const Eigen::MatrixXd& A, Eigen::VectorXcd& values,
                               Eigen::MatrixXcd& vectors, bool wantVectors) {
  Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(A.cast<std::complex<double>>(), wantVectors);
  if (solver.info() != Eigen::Success) {
    std::cout << "(eigensolver.info() != Success)" << std::endl;
    return false;
  }
  values = solver.eigenvalues();
  if (wantVectors) vectors = solver.eigenvectors();
  return true;
}

}  // namespace qb
