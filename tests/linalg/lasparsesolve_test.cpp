#include "linalg/lasparsesolve.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Two coupled 2 x 2 blocks, assembled element by element (shared entries come as duplicates):
//   K = [ 4 -1  0  0 ;  -1  5 -2  0 ;  0 -2  6 -1 ;  0  0 -1  3 ]
// Row 1 gets 2 + 3 on the diagonal from two elements, row 2 gets 1 + 5.
void assembleChain(SparsePatchSystem& s) {
  s.matrix.resize(4, 4);
  s.triplets.clear();
  s.triplets = {{0, 0, 4.0},  {0, 1, -1.0}, {1, 0, -1.0}, {1, 1, 2.0},
                {1, 1, 3.0},  {1, 2, -2.0}, {2, 1, -2.0}, {2, 2, 1.0},
                {2, 2, 5.0},  {2, 3, -1.0}, {3, 2, -1.0}, {3, 3, 3.0}};
}

// b = K x for x = (1, 2, 3, 4), by hand: (2, 3, 10, 9); for x = (1, -1, 0.5, 2): (5, -7, 3, 5.5).
void expectSolution(const Eigen::VectorXd& x, const std::vector<double>& expected) {
  ASSERT_EQ(x.size(), static_cast<Eigen::Index>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(x(static_cast<Eigen::Index>(i)), expected[i], 1e-12) << i;
}

} // namespace

TEST(SparsePatchSolveTest, SolvesAndResolvesHandSolvedSystem) {
  SparsePatchSystem s;
  assembleChain(s);
  Eigen::VectorXd b(4);
  b << 2, 3, 10, 9;
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  expectSolution(b, {1, 2, 3, 4});
  EXPECT_TRUE(s.isFactorized);
  EXPECT_EQ(s.matrix.coeff(1, 1), 5.0);
  EXPECT_EQ(s.matrix.coeff(2, 2), 6.0);

  // Entries added after the factorisation have no effect; the same factors serve the new rhs.
  const auto factors = s.solver;
  s.triplets.push_back({0, 0, 100.0});
  Eigen::VectorXd b2(4);
  b2 << 5, -7, 3, 5.5;
  ASSERT_EQ(solveSparsePatchSystem(s, b2), 0);
  expectSolution(b2, {1, -1, 0.5, 2});
  EXPECT_EQ(s.solver, factors);
}

TEST(SparsePatchSolveTest, DuplicateTripletsAreSummed) {
  SparsePatchSystem s;
  s.matrix.resize(1, 1);
  s.triplets = {{0, 0, 1.0}, {0, 0, 2.0}};
  Eigen::VectorXd b(1);
  b << 6.0;
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  EXPECT_EQ(s.matrix.coeff(0, 0), 3.0);
  EXPECT_NEAR(b(0), 2.0, 1e-15);
}

TEST(SparsePatchSolveTest, SingularMatrixFailsAndStaysFailed) {
  SparsePatchSystem s;
  s.matrix.resize(3, 3);
  // Column 1 is all zero.
  s.triplets = {{0, 0, 1.0}, {1, 0, 2.0}, {2, 2, 1.0}, {1, 2, 1.0}};
  Eigen::VectorXd b(3);
  b << 1, 2, 3;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(solveSparsePatchSystem(s, b), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compute Matrix has error\n");
  EXPECT_EQ(b, Eigen::Vector3d(1, 2, 3));
  EXPECT_TRUE(s.isFactorized);

  // No new factorisation: repairing the triplets changes nothing.
  const auto factors = s.solver;
  s.triplets.push_back({1, 1, 1.0});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(solveSparsePatchSystem(s, b), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compute Matrix has error\n");
  EXPECT_EQ(s.solver, factors);
  EXPECT_EQ(b, Eigen::Vector3d(1, 2, 3));
}

TEST(SparsePatchSolveTest, CopiesKeepOrSeparateTheirFactorisation) {
  SparsePatchSystem factorised;
  assembleChain(factorised);
  Eigen::VectorXd b(4);
  b << 2, 3, 10, 9;
  ASSERT_EQ(solveSparsePatchSystem(factorised, b), 0);

  // A copy of a factorised record solves with the same factors, without reading its triplets.
  SparsePatchSystem copy = factorised;
  copy.triplets.assign(3, {0, 0, -7.0});
  Eigen::VectorXd b2(4);
  b2 << 5, -7, 3, 5.5;
  ASSERT_EQ(solveSparsePatchSystem(copy, b2), 0);
  expectSolution(b2, {1, -1, 0.5, 2});

  // Copies made before the factorisation get their own factors.
  SparsePatchSystem first;
  assembleChain(first);
  SparsePatchSystem second = first;
  for (auto& t : second.triplets) t = {t.row(), t.col(), 2.0 * t.value()};
  Eigen::VectorXd r1(4), r2(4);
  r1 << 2, 3, 10, 9;
  r2 << 2, 3, 10, 9;
  ASSERT_EQ(solveSparsePatchSystem(second, r2), 0);
  ASSERT_EQ(solveSparsePatchSystem(first, r1), 0);
  expectSolution(r1, {1, 2, 3, 4});
  expectSolution(r2, {0.5, 1, 1.5, 2});
  EXPECT_NE(first.solver, second.solver);
}

TEST(SparsePatchSolveTest, BlockChainAgainstManufacturedSolution) {
  // Dense 20 x 20 blocks coupled to their neighbours along a chain of 10 blocks.
  const int nb = 10, bs = 20, n = nb * bs;
  SparsePatchSystem s;
  s.matrix.resize(n, n);
  for (int b = 0; b < nb; ++b) {
    for (int i = 0; i < bs; ++i) {
      for (int j = 0; j < bs; ++j) {
        const int r = b * bs + i, c = b * bs + j;
        s.triplets.push_back({r, c, (i == j) ? 50.0 : std::sin(1.0 + r + 0.5 * c)});
        if (b + 1 < nb) s.triplets.push_back({r, c + bs, 0.3 * std::cos(r - c + 0.2)});
        if (b > 0) s.triplets.push_back({r, c - bs, 0.2 * std::sin(r * c + 0.1)});
      }
    }
  }
  Eigen::VectorXd x(n);
  for (int i = 0; i < n; ++i) x(i) = std::cos(0.1 * i) + 0.01 * i;
  SparsePatchSystem::Matrix K(n, n);
  K.setFromTriplets(s.triplets.begin(), s.triplets.end());
  Eigen::VectorXd b = K * x;
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  EXPECT_LT((b - x).cwiseAbs().maxCoeff(), 1e-12);
}

namespace {
int solveDiagonal(int n) {
  SparsePatchSystem s;
  s.matrix.resize(n, n);
  s.triplets.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s.triplets.push_back({i, i, 2.0});
  Eigen::VectorXd b = Eigen::VectorXd::Constant(n, 3.0);
  const int result = solveSparsePatchSystem(s, b);
  return (result == 0 && std::fabs(b(n - 1) - 1.5) < 1e-15) ? 0 : 1;
}

void solveWrongLength() {
  SparsePatchSystem s;
  assembleChain(s);
  Eigen::VectorXd b(3);
  b << 1, 2, 3;
  solveSparsePatchSystem(s, b);
}
} // namespace

TEST(SparsePatchSolveTest, SizeLimit) {
  EXPECT_EQ(solveDiagonal(39999), 0);
  QB_EXPECT_FATAL(solveDiagonal(40000), "Make sure viennacl is included");
}

TEST(SparsePatchSolveTest, RightHandSideOfWrongLengthIsFatal) {
  QB_EXPECT_FATAL(solveWrongLength(),
                  "the right-hand side length differs from the patch system size");
}

namespace {
void solveWithTriplet(int row, int col) {
  SparsePatchSystem s;
  assembleChain(s);
  s.triplets.push_back({row, col, 1.0});
  Eigen::VectorXd b = Eigen::VectorXd::Ones(4);
  solveSparsePatchSystem(s, b);
}
} // namespace

TEST(SparsePatchSolveTest, TripletOutsideTheMatrixIsFatal) {
  struct Case {
    int row, col;
  };
  for (const Case c : {Case{4, 1}, Case{1, 4}, Case{-1, 2}, Case{2, -1}}) {
    SCOPED_TRACE(std::to_string(c.row) + ", " + std::to_string(c.col));
    QB_EXPECT_FATAL(solveWithTriplet(c.row, c.col),
                    "sparse system triplet (" + std::to_string(c.row) + ", " +
                        std::to_string(c.col) + ") lies outside the 4 x 4 matrix\n");
  }
}

TEST(SparsePatchSolveTest, TripletsOnTheEdgesOfTheMatrixSolve) {
  // K = 2 I with 1 in both far corners; x = (1, 2, 3, 4) gives b = (6, 4, 6, 9).
  SparsePatchSystem s;
  s.matrix.resize(4, 4);
  s.triplets = {{3, 0, 1.0}, {0, 3, 1.0}, {0, 0, 2.0}, {1, 1, 2.0}, {2, 2, 2.0}, {3, 3, 2.0}};
  Eigen::VectorXd b(4);
  b << 6, 4, 6, 9;
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  expectSolution(b, {1, 2, 3, 4});
}
