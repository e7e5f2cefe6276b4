// Eigenvalues (and optionally eigenvectors) of a real square matrix through the complex Schur
// decomposition. Separate from lafuncs.h because its interface uses Eigen's dense types.
#pragma once

#include <Eigen/Dense>

namespace qb {

// true: values holds the n eigenvalues in the solver's order (increasing modulus) and, when
// wantVectors is set, vectors holds the eigenvectors column by column; false: the solver failed,
// a message was written and the outputs are untouched.
bool computeComplexEigenvalues(const Eigen::MatrixXd& A, Eigen::VectorXcd& values,
                               Eigen::MatrixXcd& vectors, bool wantVectors);

}  // namespace qb
