#include "tensor/symtensor.h"

#include <cmath>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "tensor/tensorops.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

double identityF(double x, double* d, bool want, double) {
  if (want) *d = 1.0;
  return x;
}
double squareF(double x, double* d, bool want, double) {
  if (want) *d = 2.0 * x;
  return x * x;
}
// exp(w x): uses the width argument.
double expF(double x, double* d, bool want, double w) {
  if (want) *d = w * std::exp(w * x);
  return std::exp(w * x);
}

vTensor<double> sym2(double a00, double a01, double a11) {
  vTensor<double> A;
  A.setOrderDimType(2, 2, tenSYM);
  A(0, 0) = a00;
  A(0, 1) = a01;
  A(1, 1) = a11;
  return A;
}

vTensor<double> sym3(const double (&m)[3][3]) {
  vTensor<double> A;
  A.setOrderDimType(2, 3, tenSYM);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) A(i, j) = m[i][j];
  return A;
}

// Q diag(l) Q^T with Q the rotation by t about z followed by s about x.
vTensor<double> rotatedDiagonal3(double l0, double l1, double l2, double t, double s) {
  const double Rz[3][3] = {{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}};
  const double Rx[3][3] = {{1, 0, 0}, {0, std::cos(s), -std::sin(s)}, {0, std::sin(s), std::cos(s)}};
  double Q[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) Q[i][j] += Rx[i][k] * Rz[k][j];
  const double l[3] = {l0, l1, l2};
  double M[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int a = 0; a < 3; ++a) M[i][j] += Q[i][a] * l[a] * Q[j][a];
  return sym3(M);
}

class SymTensorEigenTest : public ::testing::Test {
protected:
  void SetUp() override { initSymTensorMaps(3); }
  void TearDown() override { resetSymTensorMaps(); }
};

} // namespace

TEST_F(SymTensorEigenTest, TwoDimensionalSpectra) {
  const struct {
    const char* name;
    double a00, a01, a11;
    double l0, l1;
  } cases[] = {
      {"diag(2,5)", 2, 0, 5, 5, 2},
      {"ones", 1, 1, 1, 2, 0},
      {"general", 4, 1, 2, 3 + std::sqrt(2.0), 3 - std::sqrt(2.0)},
      {"negative", -1, 2, -4, -2.5 + 2.5, -2.5 - 2.5},
  };
  for (const auto& k : cases) {
    const vTensor<double> A = sym2(k.a00, k.a01, k.a11);
    SymTensorEigen e(A, 0.001, 1.0, false);
    e.computeEigenvectors();
    EXPECT_NEAR(e.eigenvalues[0], k.l0, 1e-13) << k.name;
    EXPECT_NEAR(e.eigenvalues[1], k.l1, 1e-13) << k.name;
    for (int a = 0; a < 2; ++a) {
      const double v0 = e.eigenvectors(0, a), v1 = e.eigenvectors(1, a);
      EXPECT_NEAR(v0 * v0 + v1 * v1, 1.0, 1e-14) << k.name;
      EXPECT_NEAR(A(0, 0) * v0 + A(0, 1) * v1, e.eigenvalues[a] * v0, 1e-13) << k.name;
      EXPECT_NEAR(A(1, 0) * v0 + A(1, 1) * v1, e.eigenvalues[a] * v1, 1e-13) << k.name;
    }
    // f = identity gives A back, f = x^2 gives A A.
    e.computeTensorFunction(identityF);
    const vTensor<double> FA = e.getTensorFunction();
    SymTensorEigen e2(A, 0.001, 1.0, false);
    e2.computeTensorFunction(squareF);
    const vTensor<double> A2 = e2.getTensorFunction();
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j <= i; ++j) {
        EXPECT_NEAR(FA(i, j), A(i, j), 1e-13) << k.name;
        EXPECT_NEAR(A2(i, j), A(i, 0) * A(0, j) + A(i, 1) * A(1, j), 1e-12) << k.name;
      }
    }
  }
  // diag(2, 5): the exchange matrix.
  SymTensorEigen e(sym2(2, 0, 5), 0.001, 1.0, false);
  e.computeEigenvectors();
  EXPECT_EQ(e.eigenvectors(0, 0), 0.0);
  EXPECT_EQ(e.eigenvectors(1, 0), 1.0);
  EXPECT_EQ(e.eigenvectors(0, 1), 1.0);
}

// A kept decomposition started over on another tensor (of another dimension too) gives what a fresh
// one gives, and once warm on tensors of one shape it allocates nothing.
TEST_F(SymTensorEigenTest, AKeptDecompositionStartsOver) {
  const vTensor<double> tensors[] = {sym2(4, 1, 2), sym2(2, 0, 5), sym2(-1, 2, -4), sym2(3, 0.5, 3)};
  vTensor<double> bar;
  bar.setOrderDimType(2, 1, tenSYM);
  bar(0, 0) = 0.7;
  SymTensorEigen kept;
  auto same = [&](const vTensor<double>& A, double width) {
    kept.reset(A, 0.001, width, true);
    kept.symTensorFunction(expF);
    SymTensorEigen fresh(A, 0.001, width, true);
    fresh.symTensorFunction(expF);
    ASSERT_EQ(kept.dim, fresh.dim);
    for (int k = 0; k < fresh.tensorFunction.numComponents(); ++k)
      EXPECT_EQ(kept.tensorFunction[k], fresh.tensorFunction[k]);
    for (int k = 0; k < fresh.tensorFunctionDerivative.numComponents(); ++k)
      EXPECT_EQ(kept.tensorFunctionDerivative[k], fresh.tensorFunctionDerivative[k]);
  };
  for (const vTensor<double>& A : tensors) same(A, 0.5);
  same(bar, 2.0);
  same(tensors[0], 1.0);
  qbtest::AllocationWatch watch;
  for (int r = 0; r < 5; ++r)
    for (const vTensor<double>& A : tensors) {
      kept.reset(A, 0.001, 1.0, true);
      kept.symTensorFunction(expF);
    }
  EXPECT_EQ(watch.count(), 0u);
}

TEST_F(SymTensorEigenTest, CloseEigenvaluesAreMadeEqual) {
  // 3 I: both eigenvalues 3; the divided difference is replaced by f'(3).
  SymTensorEigen e(sym2(3, 0, 3), 0.001, 1.0, true);
  e.symTensorFunction(squareF);
  EXPECT_TRUE(e.getEqualEigenvalueFlags()(0, 1));
  EXPECT_DOUBLE_EQ(e.differences(0, 1), 6.0);
  // A diagonal tensor whose entries differ by less than the tolerance: made exactly equal (the
  // later one's value kept).
  SymTensorEigen near(sym2(2.0, 0.0, 2.0005), 0.001, 1.0, false);
  near.computeEigenvalues();
  EXPECT_EQ(near.eigenvalues[0], 2.0);
  EXPECT_EQ(near.eigenvalues[1], 2.0);
  EXPECT_TRUE(near.getEqualEigenvalueFlags()(0, 1));
  // Apart by more than the tolerance: kept.
  SymTensorEigen apart(sym2(2.0, 0.01, 2.0), 0.001, 1.0, false);
  apart.computeEigenvalues();
  EXPECT_NEAR(apart.eigenvalues[0] - apart.eigenvalues[1], 0.02, 1e-13);
  EXPECT_FALSE(apart.getEqualEigenvalueFlags()(0, 1));
}

TEST_F(SymTensorEigenTest, ThreeDimensionalEigenvalues) {
  const double diag[3][3] = {{4, 0, 0}, {0, 1, 0}, {0, 0, 2}};
  SymTensorEigen d(sym3(diag), 0.001, 1.0, false);
  d.computeEigenvalues();
  EXPECT_EQ(d.eigenvalues, (std::vector<double>{4, 1, 2}));

  // Largest, smallest, middle.
  SymTensorEigen r(rotatedDiagonal3(3, 6, 1, 0.4, 0.9), 0.001, 1.0, false);
  r.computeEigenvalues();
  EXPECT_NEAR(r.eigenvalues[0], 6.0, 1e-12);
  EXPECT_NEAR(r.eigenvalues[1], 1.0, 1e-12);
  EXPECT_NEAR(r.eigenvalues[2], 3.0, 1e-12);

  // A trace-free tensor goes to the trigonometric method, a zero tensor gives its mean thrice.
  const double traceFree[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 0}};
  SymTensorEigen t(sym3(traceFree), 0.001, 1.0, false);
  t.computeEigenvalues();
  EXPECT_NEAR(t.eigenvalues[0], 1.0, 1e-14);
  EXPECT_NEAR(t.eigenvalues[1], -1.0, 1e-14);
  EXPECT_NEAR(t.eigenvalues[2], 0.0, 1e-14);
  const double zero[3][3] = {};
  SymTensorEigen z(sym3(zero), 0.001, 1.0, false);
  z.computeEigenvalues();
  EXPECT_EQ(z.eigenvalues, (std::vector<double>{0, 0, 0}));
  const vTensor<bool> flags = z.getEqualEigenvalueFlags();
  EXPECT_TRUE(flags(0, 1) && flags(0, 2) && flags(1, 2));
  // A multiple of the identity with off-diagonal noise below the test counts as diagonal too.
  SymTensorEigen m(rotatedDiagonal3(2, 2, 2, 0.3, 0.2), 0.001, 1.0, false);
  m.computeEigenvalues();
  for (double l : m.eigenvalues) EXPECT_NEAR(l, 2.0, 1e-12);
}

TEST_F(SymTensorEigenTest, DerivativeMatchesFiniteDifferences) {
  const struct {
    const char* name;
    SymTensorScalarFunction f;
    double a00, a01, a11, width;
  } cases[] = {
      {"square", squareF, 0.7, -0.3, 1.9, 1.0},
      {"exp", expF, -0.2, 0.5, 0.4, 0.8},
      {"exp diagonal", expF, 1.0, 0.0, -0.5, 1.3},
  };
  // Not smaller: near a diagonal tensor the eigenvector of the smaller eigenvalue is formed from
  // a difference of order h^2.
  const double h = 1e-4;
  for (const auto& k : cases) {
    const vTensor<double> A = sym2(k.a00, k.a01, k.a11);
    SymTensorEigen e(A, 1e-9, k.width, true);
    e.symTensorFunction(k.f);
    const vTensor<double> D = e.getTensorFunctionDerivative();
    ASSERT_EQ(D.numComponents(), 9);
    for (int K = 0; K < 3; ++K) {
      vTensor<double> Ap = A, Am = A;
      Ap[K] += h; // an off-diagonal stored component moves A(0,1) and A(1,0) together
      Am[K] -= h;
      SymTensorEigen ep(Ap, 1e-9, k.width, false), em(Am, 1e-9, k.width, false);
      ep.computeTensorFunction(k.f);
      em.computeTensorFunction(k.f);
      for (int J = 0; J < 3; ++J) {
        const double fd = (ep.getTensorFunction()[J] - em.getTensorFunction()[J]) / (2 * h);
        EXPECT_NEAR(D(J, K), fd, 1e-6) << k.name << " J " << J << " K " << K;
      }
    }
  }
  // The identity function: the identity over the stored components.
  SymTensorEigen e(sym2(1.0, 0.4, -2.0), 0.001, 1.0, true);
  e.symTensorFunction(identityF);
  const vTensor<double> D = e.getTensorFunctionDerivative();
  for (int J = 0; J < 3; ++J)
    for (int K = 0; K < 3; ++K) EXPECT_NEAR(D(J, K), J == K ? 1.0 : 0.0, 1e-14);
  // Repeated eigenvalues, against the closed form of d(A^2)/dA at A = 3 I.
  SymTensorEigen r(sym2(3, 0, 3), 0.001, 1.0, true);
  r.symTensorFunction(squareF);
  const vTensor<double> R = r.getTensorFunctionDerivative();
  // (A^2)(0,0) = a00^2 + a01^2, (A^2)(0,1) = a01 (a00 + a11), (A^2)(1,1) = a11^2 + a01^2.
  const double closed[3][3] = {{6, 0, 0}, {0, 6, 0}, {0, 0, 6}};
  for (int J = 0; J < 3; ++J)
    for (int K = 0; K < 3; ++K) EXPECT_NEAR(R(J, K), closed[J][K], 1e-12) << J << K;
}

TEST_F(SymTensorEigenTest, OneDimension) {
  vTensor<double> A;
  A.setOrderDimType(2, 1, tenSYM);
  A(0, 0) = 0.5;
  SymTensorEigen e(A, 0.001, 2.0, false);
  e.computeTensorFunction(expF);
  EXPECT_DOUBLE_EQ(e.getTensorFunction()(0, 0), std::exp(1.0));
  // The derivative comes with f(A) in one dimension, whatever was requested.
  EXPECT_DOUBLE_EQ(e.getTensorFunctionDerivative()(0, 0), 2.0 * std::exp(1.0));
  e.symTensorFunction(expF); // nothing more to do in one dimension
  EXPECT_DOUBLE_EQ(e.getTensorFunctionDerivative()(0, 0), 2.0 * std::exp(1.0));
}

TEST_F(SymTensorEigenTest, Failures) {
  auto before = [] {
    SymTensorEigen e(sym2(1, 0, 2), 0.001, 1.0, true);
    (void)e.getTensorFunction();
  };
  QB_EXPECT_FATAL(before(), "the variable is not calcilated\n");
  auto derivativeBefore = [] {
    SymTensorEigen e(sym2(1, 0, 2), 0.001, 1.0, true);
    e.computeTensorFunction(identityF);
    (void)e.getTensorFunctionDerivative();
  };
  QB_EXPECT_FATAL(derivativeBefore(), "the variable is not calculated\n");
  auto notRequested = [] {
    SymTensorEigen e(sym2(1, 0, 2), 0.001, 1.0, false);
    e.symTensorFunction(identityF);
  };
  QB_EXPECT_FATAL(notRequested(), "Wrong usage in symTensorFunction\n");
  auto threeD = [] {
    const double m[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    SymTensorEigen e(sym3(m), 0.001, 1.0, false);
    e.computeTensorFunction(identityF);
  };
  QB_EXPECT_FATAL(threeD(), "Compuet eigenVectors can handel just 1D/2D \n");
  auto fourD = [] {
    vTensor<double> A;
    A.setOrderDimType(2, 4, tenSYM);
    A = 0.0;
    SymTensorEigen e(A, 0.001, 1.0, false);
    e.computeEigenvalues();
  };
  QB_EXPECT_FATAL(fourD(), "eign solver does not work for dim>3 \n");
  auto full = [] {
    vTensor<double> A;
    A.setOrderDimType(2, 2, tenFULL);
    SymTensorEigen e(A, 0.001, 1.0, false);
  };
  QB_EXPECT_FATAL(full(), "spectral functions need a symmetric second-order tensor\n");
}

TEST(TensorDeterminantTest, ClosedForms) {
  const double m3[3][3] = {{1, 2, 3}, {2, 5, 4}, {3, 4, 6}};
  EXPECT_NEAR(tensorDeterminant(sym3(m3)), -7.0, 1e-12);
  vTensor<double> A;
  A.setOrderDimType(2, 2, tenFULL);
  A(0, 0) = 1;
  A(0, 1) = 2;
  A(1, 0) = 3;
  A(1, 1) = 4;
  EXPECT_DOUBLE_EQ(tensorDeterminant(A), -2.0);
  // 4 x 4: an upper triangle (product of the diagonal) with two rows swapped (sign flips).
  vTensor<double> B;
  B.setOrderDimType(2, 4, tenFULL);
  B = 0.0;
  const double rows[4][4] = {{0, 2, 5, 1}, {1, 7, -3, 2}, {0, 0, 3, 8}, {0, 0, 0, 4}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) B(i, j) = rows[i][j];
  EXPECT_NEAR(tensorDeterminant(B), -1.0 * 2 * 3 * 4, 1e-12);

  auto vectorDet = [] {
    vTensor<double> v;
    v.setOrderDimType(1, 2, tenFULL);
    (void)tensorDeterminant(v);
  };
  QB_EXPECT_FATAL(vectorDet(), "The determinant function just work for 2nd order tensors");
}
