/*
 * Applies a scalar function to a symmetric tensor through its eigenvalues and gives the derivative
 * of the result by the tensor's stored components. The work is a chain of eigenvalues,
 * eigenvectors, function values with the rebuilt tensor, and derivative; a stage calls the ones it
 * needs and sets a flag so that it runs once. reset() clears the flags and reuses the storage for
 * another tensor. Eigenvalues are available for one to three dimensions but eigenvectors only for
 * one and two, so the function and its derivative stop in three.
 */
#include "tensor/symtensor.h"

#include <cmath>
#include <string>

#include <blitz/array.h>

#include "common/fatalerror.h"
#include "tensor/tensorops.h"

namespace qb {

SymTensorEigen::SymTensorEigen(const vTensor<double>& A, double relTol, double w,
                               bool derivatives)
    : derivativesRequested(derivatives), width(w), relTolerance(relTol),
      absTolerance(relTol * w), tensor(A) {
  QB_CHECK(!A.isEmpty() && A.getOrder() == 2 && A.tensorType == tenSYM,
           "spectral functions need a symmetric second-order tensor\n");
  dim = A.data->getDimensions()(0);
  numComponents = A.numComponents();
  eigenvalues.assign(dim > 0 ? dim : 0, 0.0);
  if (dim > 0) {
    eigenvectors.setOrderDimType(2, dim, tenFULL);
    eigenvectors = 0.0;
  }
}

namespace {

// t shaped (order, n, type), reshaped only when it is not: kept storage keeps its values.
template <class T>
void shapeAs(vTensor<T>& t, int order, int n, tTensorType type) {
  // Comparing the first dimension is enough for the square shapes requested here. Old values may
  // survive, so callers must overwrite or fill every component.
  if (!t.isEmpty() && t.getOrder() == order && t.tensorType == type &&
      t.data->dimensionEntries()[0] == n)
    return;
  t.setOrderDimType(order, n, type);
}

}  // namespace

void SymTensorEigen::reset(const vTensor<double>& A, double relTol, double w, bool derivatives) {
  QB_CHECK(!A.isEmpty() && A.getOrder() == 2 && A.tensorType == tenSYM,
           "spectral functions need a symmetric second-order tensor\n");
  // Each stage returns at once when its flag is set, so a flag left standing would hand out
  // results of the previous tensor.
  functionComputed = derivativeComputed = false;
  eigenvaluesComputed = eigenvectorsComputed = false;
  derivativesRequested = derivatives;
  width = w;
  relTolerance = relTol;
  absTolerance = relTol * w;
  dim = A.data->dimensionEntries()[0];
  numComponents = A.numComponents();
  if (tensor.isEmpty() || !tensor.sameShape(A)) tensor.setShapeLike(A);
  // Copied by component into the existing storage, which is reshaped only when the new tensor has
  // another shape.
  for (int k = 0; k < numComponents; ++k) tensor[k] = A[k];
  eigenvalues.assign(dim > 0 ? dim : 0, 0.0);
  if (dim > 0) {
    shapeAs(eigenvectors, 2, dim, tenFULL);
    eigenvectors = 0.0;
  }
}

// The absolute tolerance has to follow the width: a relative 0.001 with width 2 gives 0.002.
void SymTensorEigen::setWidth(double x) {
  width = x;
  absTolerance = relTolerance * x;
}

void SymTensorEigen::computeEigenvalues() {
  if (eigenvaluesComputed) return;
  const int n = dim;
  const vTensor<double>& A = tensor;
  if (n == 1) {
    eigenvalues[0] = A(0, 0);
  } else if (n == 2) {
    // A negligible off-diagonal makes the diagonal entries the eigenvalues, larger first.
    // computeEigenvectors() repeats this test and order, and both must match for column a to
    // belong to eigenvalue a.
    if (std::fabs(A(1, 0)) <= absTolerance) {
      const bool firstLarger = A(0, 0) > A(1, 1);
      eigenvalues[0] = firstLarger ? A(0, 0) : A(1, 1);
      eigenvalues[1] = firstLarger ? A(1, 1) : A(0, 0);
    } else {
      // Roots of the characteristic polynomial: for diagonal 2, 2 and off-diagonal 1, m = 2, d = 3
      // and root = 1, giving 3 and 1.
      const double m = (A(0, 0) + A(1, 1)) / 2.0;
      const double d = A(0, 0) * A(1, 1) - A(1, 0) * A(0, 1);
      const double root = std::sqrt(m * m - d);
      eigenvalues[0] = m + root;
      eigenvalues[1] = m - root;
    }
  } else if (n == 3) {
    const double m = (A(0, 0) + A(1, 1) + A(2, 2)) / 3.0;
    const double q = A(0, 1) * A(0, 1) + A(0, 2) * A(0, 2) + A(1, 2) * A(1, 2);
    // A zero mean makes the quotient infinite or NaN; the comparison is then false and the general
    // branch takes over.
    if (relTolerance > std::fabs(q / m)) {
      eigenvalues = {A(0, 0), A(1, 1), A(2, 2)};
    } else {
      const double a0 = A(0, 0) - m, a1 = A(1, 1) - m, a2 = A(2, 2) - m;
      const double p = std::sqrt((a0 * a0 + a1 * a1 + a2 * a2 + 2.0 * q) / 6.0);
      if (p == 0.0) {
        // A = m I (a zero tensor among them): B = (A - m I) / p would be 0/0.
        eigenvalues = {m, m, m};
      } else {
        vTensor<double> B;
        B.setOrderDimType(2, 3, tenSYM);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j <= i; ++j) B(i, j) = (A(i, j) - (i == j ? m : 0.0)) / p;
        // For diagonal 2 and all off-diagonals 1, m = 2, q = 3 and p = 1, so det B = 2, r = 1 and
        // phi = 0. The eigenvalues become 4, 1 and, from the trace, 6 - 4 - 1 = 1.
        const double r = tensorDeterminant(B) * 0.5;
        double phi = 0.0;
        // Rounding can push r slightly outside [-1, 1], where acos gives NaN; the end values
        // acos(-1) / 3 and 0 are used there.
        if (r <= -1.0)
          phi = 1.0471975511965976;
        else if (r >= 1.0)
          phi = 0.0;
        else
          phi = std::acos(r) / 3.0;
        eigenvalues[0] = m + 2.0 * p * std::cos(phi);
        eigenvalues[1] = m + 2.0 * p * std::cos(phi + 2.0943951023931953);
        eigenvalues[2] = 3.0 * m - eigenvalues[0] - eigenvalues[1];
      }
    }
  } else {
    QB_FATAL("eign solver does not work for dim>3 \n");
  }

  shapeAs(equalFlags, 2, n, tenSYM);
  equalFlags = 1.0;
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      // With a tolerance of 0.002, 1.000 and 1.001 count as equal and the first becomes 1.001, so
      // that the function is evaluated at one common value.
      const bool equal = std::fabs(eigenvalues[a] - eigenvalues[b]) <= absTolerance;
      equalFlags(a, b) = equal;
      if (equal) eigenvalues[a] = eigenvalues[b];
    }
  }
  eigenvaluesComputed = true;
}

void SymTensorEigen::computeEigenvectors() {
  if (eigenvectorsComputed) return;
  computeEigenvalues();
  const int n = dim;
  const vTensor<double>& A = tensor;
  vTensor<double>& V = eigenvectors;
  if (n == 1) {
    V(0, 0) = 1.0;
  } else if (n == 2 && std::fabs(A(1, 0)) <= absTolerance) {
    // On a tie either column order is right, since both eigenvalues are the same.
    const bool identity = A(0, 0) >= A(1, 1);
    V(0, 0) = V(1, 1) = identity ? 1.0 : 0.0;
    V(0, 1) = V(1, 0) = identity ? 0.0 : 1.0;
  } else if (n == 2) {
    for (int a = 0; a < 2; ++a) {
      // For diagonal 2, 2 and off-diagonal 1, eigenvalue 3 gives (1, 1) and eigenvalue 1 gives
      // (-1, 1), each then divided by the square root of 2.
      const double x = eigenvalues[a] - A(1, 1), y = A(1, 0);
      const double length = std::sqrt(x * x + y * y);
      V(0, a) = x / length;
      V(1, a) = y / length;
    }
  } else {
    QB_FATAL("Compuet eigenVectors can handel just 1D/2D \n");
  }
  eigenvectorsComputed = true;
}

void SymTensorEigen::computeTensorFunction(SymTensorScalarFunction f) {
  // The flag does not remember f: a call with another function keeps the first result until
  // reset().
  if (functionComputed) return;
  const int n = dim;
  computeEigenvalues();
  if (n == 1) {
    double d = 0.0;
    // In one dimension the slope is the whole derivative, so it is requested whatever
    // derivativesRequested says.
    const double value = f(eigenvalues[0], &d, true, width);
    functionValues.assign(1, value);
    shapeAs(differences, 2, 1, tenSYM);
    differences(0, 0) = d;
    shapeAs(tensorFunction, 2, 1, tenSYM);
    tensorFunction(0, 0) = value;
    shapeAs(tensorFunctionDerivative, 2, 1, tenFULL);
    tensorFunctionDerivative(0, 0) = d;
    derivativeComputed = true;
    functionComputed = true;
    return;
  }
  computeEigenvectors();
  shapeAs(differences, 2, n, tenSYM);
  differences = 0.0;
  functionValues.assign(n, 0.0);
  for (int a = 0; a < n; ++a) {
    double d = 0.0;
    functionValues[a] = f(eigenvalues[a], &d, derivativesRequested, width);
    // The slopes wait on the diagonal, where symTensorFunction() takes them for equal eigenvalues.
    differences(a, a) = d;
  }
  shapeAs(tensorFunction, 2, n, tenSYM);
  const vTensor<double>& V = eigenvectors;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = 0.0;
      // Sums f(eigenvalue) times the outer product of its eigenvector; the lower triangle covers
      // the symmetric result.
      for (int a = 0; a < n; ++a) sum += functionValues[a] * V(i, a) * V(j, a);
      tensorFunction(i, j) = sum;
    }
  }
  functionComputed = true;
}

void SymTensorEigen::symTensorFunction(SymTensorScalarFunction f) {
  const int n = dim;
  if (n == 1) {
    computeTensorFunction(f);
    return;
  }
  if (!derivativesRequested) QB_FATAL("Wrong usage in symTensorFunction\n");
  if (derivativeComputed) return;
  computeTensorFunction(f);
  QB_CHECK(static_cast<int>(symTensorMaps.size()) > n && symTensorMaps[n].dim == n,
           "symmetric index maps are not built for dimension " + std::to_string(n) + "\n");
  const SymTensorMap& map = symTensorMaps[n];

  vTensor<double>& G = differences;
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < a; ++b) {
      // Equal eigenvalues would divide by zero, so the slope, the limit of the quotient, stands
      // in. For f(x) = x * x and eigenvalues 3 and 1 the quotient is (9 - 1) / (3 - 1) = 4.
      if (equalFlags(a, b))
        G(a, b) = G(a, a);
      else
        G(a, b) = (functionValues[a] - functionValues[b]) / (eigenvalues[a] - eigenvalues[b]);
    }
  }

  const int m = numComponents;
  const vTensor<double>& V = eigenvectors;
  shapeAs(tensorFunctionDerivative, 2, m, tenFULL);
  tensorFunctionDerivative = 0.0;
  for (int J = 0; J < m; ++J) {
    const int k = map.pairOfComponent(J, 0), l = map.pairOfComponent(J, 1);
    for (int K = 0; K < m; ++K) {
      const int p = map.pairOfComponent(K, 0), q = map.pairOfComponent(K, 1);
      double s1 = 0.0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s1 += G(i, j) * V(k, i) * V(l, j) * V(p, i) * V(q, j);
      double entry = s1;
      // A stored off-diagonal component stands for both (p, q) and (q, p), so both contributions
      // are added. For k == l they are equal, hence the doubling: with f(x) = x * x, component (0,
      // 0) of the result varies with A(0, 1) by 2 A(0, 1). Diagonal columns are not doubled, so
      // the matrix is not symmetric in general and needs full storage.
      if (p != q) {
        if (k == l) {
          entry = 2.0 * s1;
        } else {
          double s2 = 0.0;
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) s2 += G(i, j) * V(k, i) * V(l, j) * V(q, i) * V(p, j);
          entry = s1 + s2;
        }
      }
      tensorFunctionDerivative(J, K) = entry;
    }
  }
  derivativeComputed = true;
}

vTensor<double> SymTensorEigen::getTensorFunction() const {
  if (!functionComputed) QB_FATAL("the variable is not calcilated\n");
  return tensorFunction;
}

vTensor<double> SymTensorEigen::getTensorFunctionDerivative() const {
  if (!derivativeComputed) QB_FATAL("the variable is not calculated\n");
  return tensorFunctionDerivative;
}

vTensor<bool> SymTensorEigen::getEqualEigenvalueFlags() const { return equalFlags; }

// Expands along the first row and recurses on full minors down to the closed forms; a dimension of
// zero gives 1, the empty product.
double tensorDeterminant(const vTensor<double>& A) {
  if (A.isEmpty() || A.getOrder() != 2)
    QB_FATAL("The determinant function just work for 2nd order tensors");
  const vTensorDims d = A.data->getDimensions();
  const int n = d(0);
  // Full storage may hold a rectangle; the expansion reads n columns.
  if (A.tensorType == tenFULL && d(1) >= 0 && d(1) != n)
    QB_FATAL("the determinant needs a square tensor\n");
  if (n <= 0) return 1.0;
  if (n == 1) return A(0, 0);
  if (n == 2) return A(1, 1) * A(0, 0) - A(0, 1) * A(1, 0);
  double det = 0.0;
  vTensor<double> minor;
  minor.setOrderDimType(2, n - 1, tenFULL);
  for (int b = 0; b < n; ++b) {
    for (int i = 1; i < n; ++i)
      for (int j = 0, c = 0; j < n; ++j)
        if (j != b) minor(i - 1, c++) = A(i, j);
    const double sign = (b % 2 == 0) ? 1.0 : -1.0;
    det += sign * A(0, b) * tensorDeterminant(minor);
  }
  return det;
}

}  // namespace qb
