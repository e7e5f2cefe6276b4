/*
 * Checks computeComplexEigenvalues on 2 x 2 and 3 x 3 matrices whose spectra are known by hand:
 * the order of the eigenvalues, the residual of each pair in the rotation case, and what happens
 * to the vectors argument when the last flag is false.
 */
#include "linalg/lacomplexeigen.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(ComplexEigenvaluesTest, RotationGivesPlusMinusI) {
  Eigen::MatrixXd A(2, 2);
  A << 0, -1, 1, 0;
  Eigen::VectorXcd values;
  Eigen::MatrixXcd vectors;
  ASSERT_TRUE(computeComplexEigenvalues(A, values, vectors, true));
  ASSERT_EQ(values.size(), 2);
  // The pair is tested through its sum and product because i and -i have equal modulus, so an
  // order by modulus leaves open which comes first.
  EXPECT_NEAR(std::abs(values(0) + values(1)), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(values(0) * values(1) - 1.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(std::abs(values(0).imag()) - 1.0), 0.0, 1e-14);
  for (int i = 0; i < 2; ++i) {
    const Eigen::VectorXcd v = vectors.col(i);
    EXPECT_LT((A.cast<std::complex<double>>() * v - values(i) * v).norm(), 1e-13);
    // A zero vector would pass the residual check too, so the norm must stay well above zero.
    EXPECT_GT(v.norm(), 0.5);
  }
}

TEST(ComplexEigenvaluesTest, OrderIsIncreasingModulus) {
  Eigen::MatrixXd A = Eigen::Vector3d(-3, 1, 2).asDiagonal();
  Eigen::VectorXcd values;
  // A 1 x 1 matrix serves as a marker: with three eigenvalues, computed vectors would need three
  // rows.
  Eigen::MatrixXcd vectors(1, 1);
  vectors(0, 0) = 7.0;
  ASSERT_TRUE(computeComplexEigenvalues(A, values, vectors, false));
  ASSERT_EQ(values.size(), 3);
  EXPECT_NEAR(std::abs(values(0) - 1.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(values(1) - 2.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(values(2) + 3.0), 0.0, 1e-14);
  EXPECT_EQ(vectors.rows(), 1);
}

TEST(ComplexEigenvaluesTest, NonNormalMatrixKnownSpectrum) {
  // Companion matrix of (x - 1)(x - 2)(x + 4) = x^3 + x^2 - 10x + 8.
  Eigen::MatrixXd A(3, 3);
  A << 0, 0, -8, 1, 0, 10, 0, 1, -1;
  Eigen::VectorXcd values;
  Eigen::MatrixXcd vectors;
  ASSERT_TRUE(computeComplexEigenvalues(A, values, vectors, true));
  EXPECT_NEAR(std::abs(values(0) - 1.0), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(values(1) - 2.0), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(values(2) + 4.0), 0.0, 1e-12);
}
