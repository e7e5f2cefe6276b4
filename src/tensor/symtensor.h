// Scalar functions of symmetric second-order tensors through their spectral decomposition,
// f(A) = sum over a of f(lambda_a) v_a v_a^T, and the derivative of f(A) with respect to A.
// Eigenvalues in one to three dimensions, eigenvectors (and so f(A)) in one and two. Eigenvalues
// closer than a tolerance are made equal, and the derivative then uses f' in place of the divided
// difference.
#pragma once

#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// A scalar function in the form of the regularization functions: value at x, f'(x) written to *d
// when want is set, width as the fourth argument.
using SymTensorScalarFunction = double (*)(double x, double* d, bool want, double width);

class SymTensorEigen {
public:
  bool functionComputed = false;
  bool derivativesRequested = false;
  bool derivativeComputed = false;
  int dim = 0;
  int numComponents = 0;
  double width = 1.0;
  double relTolerance = 0.001;
  double absTolerance = 0.001;
  // (a, b) true when eigenvalues a and b are taken as equal.
  vTensor<bool> equalFlags;
  // Full n x n: entry (i, a) is component i of eigenvector a.
  vTensor<double> eigenvectors;
  std::vector<double> eigenvalues;
  vTensor<double> tensor;
  bool eigenvaluesComputed = false;
  bool eigenvectorsComputed = false;
  // f(A), symmetric n x n.
  vTensor<double> tensorFunction;
  // Full m x m over the stored components: d f(A)[J] / d A[K], an off-diagonal K standing for the
  // shared value of A(p, q) and A(q, p).
  vTensor<double> tensorFunctionDerivative;
  std::vector<double> functionValues;
  // Diagonal f'(lambda_a); off the diagonal the divided differences.
  vTensor<double> differences;

  SymTensorEigen() = default;
  // A must be a symmetric second-order tensor.
  SymTensorEigen(const vTensor<double>& A, double relTolerance, double width,
                 bool derivativesRequested);
  SymTensorEigen(const SymTensorEigen&) = delete;
  SymTensorEigen& operator=(const SymTensorEigen&) = delete;
  // Starts over on A as the constructor does, keeping the storage of every result of the same
  // shape: a kept object evaluates tensor after tensor without allocating.
  void reset(const vTensor<double>& A, double relTolerance, double width,
             bool derivativesRequested);

  void setWidth(double x);
  // Each runs once; the eigenvectors run the eigenvalues first when needed.
  void computeEigenvalues();
  void computeEigenvectors();
  // f(A), once.
  void computeTensorFunction(SymTensorScalarFunction f);
  // The derivative of f(A) (and f(A) when needed), once; needs derivativesRequested beyond 1-D.
  void symTensorFunction(SymTensorScalarFunction f);
  vTensor<double> getTensorFunction() const;
  vTensor<double> getTensorFunctionDerivative() const;
  vTensor<bool> getEqualEigenvalueFlags() const;
};

// Determinant of a second-order tensor (expansion along the first row beyond 2 x 2).
double tensorDeterminant(const vTensor<double>& A);

}  // namespace qb
