// Shared pieces of the constitutive-library tests: a fixture that builds the Voigt index maps, dense
// copies of Voigt matrices, and independent fourth-order elasticity written out with index sums
// (no Voigt code of the product is used to compute the truths).
#pragma once

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "config/voigtmaps.h"
#include "tensor/phytensor.h"
#include "tensor/tensorops.h"

namespace qbtest {

using Dense = std::vector<std::vector<double>>;
using Matrix3 = std::array<std::array<double, 3>, 3>;
using Tensor4 = std::array<std::array<std::array<std::array<double, 3>, 3>, 3>, 3>;

class SLConstitutiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    qb::initSymTensorMaps(3);
    qb::initVoigtIndexMaps();
  }
  void TearDown() override { qb::resetVoigtIndexMaps(); }
};

// Every entry (i, j) of an order-2 tensor, whatever its storage.
inline Dense denseOf(const qb::vTensor<double>& t) {
  const qb::vTensorDims d = t.data->getDimensions();
  const int n = d(0), m = t.tensorType == qb::tenSYM ? d(0) : d(1);
  Dense out(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(m)));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) out[i][j] = t(i, j);
  return out;
}

inline Dense multiply(const Dense& a, const Dense& b) {
  Dense c(a.size(), std::vector<double>(b[0].size(), 0.0));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b[0].size(); ++j)
      for (std::size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Largest |a_ij - b_ij| relative to the largest |b_ij|.
inline double relativeDifference(const Dense& a, const Dense& b) {
  double diff = 0.0, scale = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i)
    for (std::size_t j = 0; j < b[i].size(); ++j) {
      diff = std::max(diff, std::abs(a[i][j] - b[i][j]));
      scale = std::max(scale, std::abs(b[i][j]));
    }
  return diff / scale;
}

inline Dense identity(int n) {
  Dense I(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
  for (int i = 0; i < n; ++i) I[i][i] = 1.0;
  return I;
}

// The Voigt index of the pair (i, j), written out here: 3-D xx yy zz yz xz xy, 2-D xx yy xy.
inline int voigtIndex(int i, int j, int dim) {
  if (i == j) return i;
  if (dim == 2) return 2;
  return 6 - (i + j);  // (1,2) -> 3, (0,2) -> 4, (0,1) -> 5
}

// C_ijkl of a Voigt stiffness (stiffness entries hold C_ijkl unchanged).
inline Tensor4 fourthOrderOfStiffness(const qb::vTensor<double>& voigt, int dim) {
  Tensor4 C{};
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j)
      for (int k = 0; k < dim; ++k)
        for (int l = 0; l < dim; ++l) C[i][j][k][l] = voigt(voigtIndex(i, j, dim), voigtIndex(k, l, dim));
  return C;
}

inline Matrix3 contract(const Tensor4& C, const Matrix3& eps, int dim) {
  Matrix3 s{};
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j)
      for (int k = 0; k < dim; ++k)
        for (int l = 0; l < dim; ++l) s[i][j] += C[i][j][k][l] * eps[k][l];
  return s;
}

// R A R^T, or R^T A R when transposed.
inline Matrix3 sandwich(const Matrix3& R, const Matrix3& A, int dim, bool transposed) {
  Matrix3 out{};
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j)
      for (int a = 0; a < dim; ++a)
        for (int b = 0; b < dim; ++b) {
          const double ri = transposed ? R[a][i] : R[i][a];
          const double rj = transposed ? R[b][j] : R[j][b];
          out[i][j] += ri * A[a][b] * rj;
        }
  return out;
}

// The stress of a strain under a Voigt stiffness, with engineering shear written out here.
inline Matrix3 stressByVoigt(const qb::vTensor<double>& voigt, const Matrix3& eps, int dim) {
  return contract(fourthOrderOfStiffness(voigt, dim), eps, dim);
}

inline Matrix3 randomSymmetric(std::mt19937& rng, int dim) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix3 e{};
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j <= i; ++j) e[i][j] = e[j][i] = u(rng);
  return e;
}

// A random rotation of 3-D space (Gram-Schmidt of random vectors; determinant +1).
inline Matrix3 randomRotation(std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  Matrix3 R{};
  for (;;) {
    for (auto& row : R)
      for (double& x : row) x = g(rng);
    auto normalise = [](std::array<double, 3>& v) {
      const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (double& x : v) x /= n;
    };
    normalise(R[0]);
    const double d = R[1][0] * R[0][0] + R[1][1] * R[0][1] + R[1][2] * R[0][2];
    for (int k = 0; k < 3; ++k) R[1][k] -= d * R[0][k];
    normalise(R[1]);
    R[2] = {R[0][1] * R[1][2] - R[0][2] * R[1][1], R[0][2] * R[1][0] - R[0][0] * R[1][2],
            R[0][0] * R[1][1] - R[0][1] * R[1][0]};
    if (std::isfinite(R[2][0])) return R;
  }
}

inline qb::vTensor<double> symmetricTensorOf(const Matrix3& m, int dim) {
  qb::vTensor<double> t;
  t.setOrderDimType(2, dim, qb::tenSYM);
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j <= i; ++j) t(i, j) = m[i][j];
  return t;
}

}  // namespace qbtest
