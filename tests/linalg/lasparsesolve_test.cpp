#include "linalg/lasparsesolve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "common/processstate.h"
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

TEST(SparsePatchSolveTest, AssemblyMatchesTheDenseSumOfScrambledTriplets) {
  // Triplets in no order, with duplicates far apart; one entry sums to a value that depends on
  // the order of its terms: (1e16 + 1) - 1e16 is 0, not 1.
  const int n = 7;
  SparsePatchSystem s;
  s.matrix.resize(n, n);
  unsigned state = 12345u;
  for (int k = 0; k < 60; ++k) {
    state = state * 1103515245u + 12345u;
    const int r = static_cast<int>((state >> 8) % n), c = static_cast<int>((state >> 16) % n);
    s.triplets.push_back({r, c, 0.25 * static_cast<double>((state >> 4) % 16) - 2.0});
  }
  for (int i = n - 1; i >= 0; --i) s.triplets.push_back({i, i, 40.0});
  s.triplets.insert(s.triplets.begin() + 3, {5, 1, 1e16});
  s.triplets.insert(s.triplets.begin() + 20, {5, 1, 1.0});
  s.triplets.push_back({5, 1, -1e16});

  Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
  Eigen::MatrixXi present = Eigen::MatrixXi::Zero(n, n);
  for (const auto& t : s.triplets) {
    dense(t.row(), t.col()) += t.value();
    present(t.row(), t.col()) = 1;
  }
  Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);

  const auto& K = s.matrix;
  ASSERT_TRUE(K.isCompressed());
  EXPECT_EQ(K.nonZeros(), present.sum());
  for (int c = 0; c < n; ++c) {
    // Rows in order within a column, each once.
    for (int p = K.outerIndexPtr()[c] + 1; p < K.outerIndexPtr()[c + 1]; ++p)
      EXPECT_LT(K.innerIndexPtr()[p - 1], K.innerIndexPtr()[p]) << c;
    for (int r = 0; r < n; ++r) EXPECT_EQ(K.coeff(r, c), dense(r, c)) << r << ", " << c;
  }
  EXPECT_EQ(dense(5, 1), 0.0); // the order of the terms shows
  EXPECT_LT((dense * b - Eigen::VectorXd::LinSpaced(n, 1.0, 2.0)).cwiseAbs().maxCoeff(), 1e-12);
}

namespace {
// Dense bs x bs blocks along a chain, as a new patch of s; x from 1 to 2 in even steps
// manufactures the right-hand side b.
void assembleBlockChain(SparsePatchSystem& s, int blocks, int bs, Eigen::VectorXd& b,
                        Eigen::VectorXd& x) {
  const int n = blocks * bs;
  startSparsePatch(s, n);
  for (int p = 0; p < blocks; ++p)
    for (int q = std::max(0, p - 1); q <= std::min(blocks - 1, p + 1); ++q)
      for (int i = 0; i < bs; ++i)
        for (int j = 0; j < bs; ++j) {
          const int r = p * bs + i, c = q * bs + j;
          s.triplets.push_back({r, c, (r == c ? 4.0 * bs : 0.0) + std::cos(0.3 * r + 0.7 * c)});
        }
  x = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  SparsePatchSystem::Matrix K(n, n);
  K.setFromTriplets(s.triplets.begin(), s.triplets.end());
  b = K * x;
}

// Grows the heap by bytes, every page written once, and gives the block back: later blocks are
// carved from pages this process owns already (with the patch-solve settings the heap top is
// never handed back below 1 GiB), whatever layout earlier tests of the process left behind.
void warmHeapTop(std::size_t bytes) {
  char* block = static_cast<char*>(std::malloc(bytes));
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = 1;
  // The writes must happen: the compiler may not drop the block as unused.
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

long minorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}
} // namespace

TEST(SparsePatchSolveTest, OneRecordSolvesPatchAfterPatch) {
  SparsePatchSystem s;
  Eigen::VectorXd b, x;
  assembleBlockChain(s, 12, 6, b, x);
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  EXPECT_LT((b - x).cwiseAbs().maxCoeff(), 1e-12);
  const SparsePatchFactorization* storage = s.solver.get();

  // A new patch starts empty and unfactorised, whatever its size.
  startSparsePatch(s, 4);
  EXPECT_TRUE(s.triplets.empty());
  EXPECT_EQ(s.matrix.rows(), 4);
  EXPECT_EQ(s.matrix.cols(), 4);
  EXPECT_EQ(s.matrix.nonZeros(), 0);
  EXPECT_FALSE(s.isFactorized);
  s.triplets = {{0, 0, 4.0},  {0, 1, -1.0}, {1, 0, -1.0}, {1, 1, 5.0}, {1, 2, -2.0},
                {2, 1, -2.0}, {2, 2, 6.0},  {2, 3, -1.0}, {3, 2, -1.0}, {3, 3, 3.0}};
  Eigen::VectorXd small(4);
  small << 2, 3, 10, 9;
  ASSERT_EQ(solveSparsePatchSystem(s, small), 0);
  expectSolution(small, {1, 2, 3, 4});
  EXPECT_EQ(s.solver.get(), storage); // refactorised in place: no other record holds it

  // A singular patch fails, and the next patch solves again in the same record.
  startSparsePatch(s, 2);
  s.triplets = {{0, 0, 1.0}, {1, 0, 1.0}};
  Eigen::VectorXd two = Eigen::VectorXd::Ones(2);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(solveSparsePatchSystem(s, two), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compute Matrix has error\n");
  assembleBlockChain(s, 30, 8, b, x);
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  EXPECT_LT((b - x).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(SparsePatchSolveTest, NewPatchLeavesTheFactorsOfACopyAlone) {
  SparsePatchSystem s;
  Eigen::VectorXd b, x;
  assembleBlockChain(s, 10, 5, b, x);
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  const SparsePatchSystem copy = s;

  Eigen::VectorXd b2, x2;
  assembleBlockChain(s, 7, 3, b2, x2);
  ASSERT_EQ(solveSparsePatchSystem(s, b2), 0);
  EXPECT_LT((b2 - x2).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_NE(s.solver, copy.solver);

  // The copy still solves the first patch with its factors.
  SparsePatchSystem first = copy;
  Eigen::VectorXd again = first.matrix * x;
  ASSERT_EQ(solveSparsePatchSystem(first, again), 0);
  EXPECT_LT((again - x).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_EQ(first.solver, copy.solver);
}

TEST(SparsePatchSolveTest, PatchesOfSimilarSizeTakeNoPageFaultsAfterWarmUp) {
  // Factorisations of some tens of MB, freed and made again patch after patch.
  if (!configureAllocatorForPatchSolves())
    GTEST_SKIP() << "the allocator does not take the settings";
  const int sizes[] = {90, 110, 100};
  SparsePatchSystem s;
  std::vector<Eigen::VectorXd> rhs(3), exact(3);
  std::vector<std::vector<SparsePatchSystem::Triplet>> patches(3);
  for (int k = 0; k < 3; ++k) {
    assembleBlockChain(s, sizes[k], 20, rhs[k], exact[k]);
    patches[k] = s.triplets;
  }
  Eigen::VectorXd b;
  // One round: the three patches in turn; the minor page faults they take.
  const auto round = [&]() {
    long faults = 0;
    for (int k = 0; k < 3; ++k) {
      const long before = minorPageFaults();
      startSparsePatch(s, sizes[k] * 20);
      s.triplets.assign(patches[k].begin(), patches[k].end());
      b = rhs[k];
      EXPECT_EQ(solveSparsePatchSystem(s, b), 0);
      faults += minorPageFaults() - before;
      EXPECT_LT((b - exact[k]).cwiseAbs().maxCoeff(), 1e-12);
    }
    return faults;
  };
  // Warm-up. Earlier tests of the process leave a heap layout behind in which the blocks of the
  // patches settle only slowly, now and then growing the heap into new pages (and a test that
  // forked leaves every page to be written once more before it is the parent's again): the heap
  // top is warmed with room for the three patches first, then two rounds run.
  warmHeapTop(std::size_t{96} << 20);
  for (int r = 0; r < 2; ++r) round();
  ASSERT_FALSE(HasFailure());
  long faults = 0;
  for (int r = 0; r < 3; ++r) faults += round();
  // Storage handed back to the system and taken again costs over a hundred faults per patch.
  EXPECT_LT(faults, 30);
}

// A patch whose assembly added nothing gives a matrix without entries: it is singular and fails
// at once (the factorisation used to loop for ever on it), with the right-hand side untouched.
TEST(SparsePatchSolveTest, MatrixWithoutEntriesFailsAsSingular) {
  SparsePatchSystem s;
  startSparsePatch(s, 3);
  Eigen::VectorXd b(3);
  b << 1, 2, 3;
  for (int call = 0; call < 2; ++call) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(solveSparsePatchSystem(s, b), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compute Matrix has error\n");
    EXPECT_EQ(b, Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(s.isFactorized);
  }
  // The next patch with entries solves again.
  startSparsePatch(s, 3);
  s.triplets = {{0, 0, 2.0}, {1, 1, 4.0}, {2, 2, 0.5}};
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  expectSolution(b, {0.5, 0.5, 6.0});
}

// A patch record released when its patch is done hands its storage to the run's next new record,
// which solves exactly as a record with storage of its own does.
TEST(SparsePatchSolveTest, AReleasedRecordsStorageServesTheNextNewRecordOfTheRun) {
  resetRunState();
  ASSERT_EQ(keptSparsePatchStorage(), 0u);
  // The truth for the second patch, from a record that takes nothing kept.
  SparsePatchSystem own;
  Eigen::VectorXd ownB, ownX;
  assembleBlockChain(own, 7, 3, ownB, ownX);
  ASSERT_EQ(solveSparsePatchSystem(own, ownB), 0);

  SparsePatchSystem first;
  Eigen::VectorXd b, x;
  assembleBlockChain(first, 12, 6, b, x);
  ASSERT_EQ(solveSparsePatchSystem(first, b), 0);
  const SparsePatchFactorization* storage = first.solver.get();
  const std::size_t capacity = first.triplets.capacity();
  releaseSparsePatch(first);
  // Released, the record is as a new one.
  EXPECT_EQ(first.solver, nullptr);
  EXPECT_EQ(first.triplets.capacity(), 0u);
  EXPECT_EQ(first.matrix.rows(), 0);
  EXPECT_EQ(first.matrix.nonZeros(), 0);
  EXPECT_FALSE(first.isFactorized);
  EXPECT_EQ(keptSparsePatchStorage(), 1u);

  // Another size, another pattern.
  SparsePatchSystem next;
  Eigen::VectorXd nextB, nextX;
  assembleBlockChain(next, 7, 3, nextB, nextX);
  EXPECT_EQ(keptSparsePatchStorage(), 0u);
  EXPECT_EQ(next.triplets.capacity(), capacity);
  ASSERT_EQ(solveSparsePatchSystem(next, nextB), 0);
  EXPECT_EQ(next.solver.get(), storage);
  ASSERT_EQ(nextB.size(), ownB.size());
  EXPECT_EQ(std::memcmp(nextB.data(), ownB.data(), sizeof(double) * ownB.size()), 0);
  EXPECT_LT((nextB - nextX).cwiseAbs().maxCoeff(), 1e-12);

  // A record that holds storage keeps its own.
  releaseSparsePatch(own);
  EXPECT_EQ(keptSparsePatchStorage(), 1u);
  const SparsePatchFactorization* nextStorage = next.solver.get();
  assembleBlockChain(next, 4, 2, nextB, nextX);
  ASSERT_EQ(solveSparsePatchSystem(next, nextB), 0);
  EXPECT_EQ(next.solver.get(), nextStorage);
  EXPECT_EQ(keptSparsePatchStorage(), 1u);

  // A new run starts without the last run's storage.
  resetRunState();
  EXPECT_EQ(keptSparsePatchStorage(), 0u);
}

// Factors that a copy shares stay with the copy: the next record factorises in its own.
TEST(SparsePatchSolveTest, AReleasedRecordKeepsNoFactorsThatACopyShares) {
  resetRunState();
  SparsePatchSystem s;
  Eigen::VectorXd b, x;
  assembleBlockChain(s, 10, 5, b, x);
  ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
  const SparsePatchSystem copy = s;
  releaseSparsePatch(s);
  EXPECT_EQ(s.solver, nullptr);
  EXPECT_EQ(copy.solver.use_count(), 1);

  SparsePatchSystem next;
  Eigen::VectorXd b2, x2;
  assembleBlockChain(next, 6, 4, b2, x2);
  ASSERT_EQ(solveSparsePatchSystem(next, b2), 0);
  EXPECT_LT((b2 - x2).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_NE(next.solver, copy.solver);
  // The copy still solves its own patch.
  SparsePatchSystem again = copy;
  Eigen::VectorXd rhs = again.matrix * x;
  ASSERT_EQ(solveSparsePatchSystem(again, rhs), 0);
  EXPECT_LT((rhs - x).cwiseAbs().maxCoeff(), 1e-12);
  resetRunState();
}

namespace {
// 5 x 5, row 4 = a row 0 + b row 2 formed in floating point, rows scaled by 10^rowExponent and
// columns by 10^columnExponent (each product rounded); repaired adds 10 to entry (4, 4), which
// keeps the pattern.
void assembleCombinedRow(SparsePatchSystem& s, double a, double b, bool scaled, bool repaired) {
  double K[5][5] = {{4, -1, 0.5, 0, 0.25},
                    {-1, 5, -2, 0.3, 0},
                    {0.2, -2, 6, -1, 0.6},
                    {0, 0.4, -1, 3, -0.5},
                    {0, 0, 0, 0, 0}};
  for (int j = 0; j < 5; ++j) K[4][j] = a * K[0][j] + b * K[2][j];
  if (repaired) K[4][4] += 10.0;
  const double rowExponent[5] = {8, -4, 0, -8, 4}, columnExponent[5] = {-8, 4, 8, 0, -4};
  startSparsePatch(s, 5);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      if (K[i][j] != 0.0)
        s.triplets.push_back(
            {i, j,
             scaled ? std::pow(10.0, rowExponent[i]) * K[i][j] * std::pow(10.0, columnExponent[j])
                    : K[i][j]});
}
} // namespace

// A row that is a combination of two others, up to the rounding of forming it, gives a pivot of
// rounding size instead of zero; unchecked, the solve "succeeds" with entries of 1e16 and more.
// It fails as a zero pivot does, stays failed for the next right-hand side, and the record's next
// patch (same pattern, so the same factor storage) solves again.
TEST(SparsePatchSolveTest, SingularWithinRoundingFails) {
  struct Case {
    double a, b;
    bool scaled;
  };
  for (const Case c : {Case{0.3, 0.7, false}, Case{1.0 / 3.0, 0.45, false}, Case{0.1, 0.3, false},
                       Case{0.3, 0.7, true}, Case{0.1, 0.3, true}}) {
    SCOPED_TRACE(std::to_string(c.a) + " row 0 + " + std::to_string(c.b) + " row 2" +
                 (c.scaled ? ", scaled" : ""));
    SparsePatchSystem s;
    assembleCombinedRow(s, c.a, c.b, c.scaled, false);
    const Eigen::VectorXd original = Eigen::VectorXd::LinSpaced(5, 1.0, 2.0);
    Eigen::VectorXd b = original;
    for (int call = 0; call < 2; ++call) {
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(solveSparsePatchSystem(s, b), 1);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compute Matrix has error\n");
      EXPECT_EQ(b, original);
      EXPECT_TRUE(s.isFactorized);
    }
    const SparsePatchFactorization* storage = s.solver.get();

    assembleCombinedRow(s, c.a, c.b, false, true);
    // b = K x for x = (1, 1, 1, 1, 1): the row sums of the repaired matrix.
    Eigen::VectorXd rowSums = Eigen::VectorXd::Zero(5);
    for (const auto& t : s.triplets) rowSums(t.row()) += t.value();
    b = rowSums;
    ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
    EXPECT_EQ(s.solver.get(), storage);
    EXPECT_LT((b - Eigen::VectorXd::Ones(5)).cwiseAbs().maxCoeff(), 1e-13);
  }
}

// Dense matrices factorise into wide supernodes, whose pivots sit inside them rather than at
// their first column. Row `combined` = 0.3 row `first` + 0.7 row `second`, formed in floating
// point, gives a pivot of rounding size wherever elimination takes it: the solve fails. With 10
// added to that row's diagonal the matrix is well conditioned: no pivot is taken for rounding and
// the solve gives x = (1, ..., 1).
TEST(SparsePatchSolveTest, DenseMatricesFailOnlyWhenSingularWithinRounding) {
  struct Case {
    int n, first, second, combined;
  };
  for (const Case c : {Case{12, 0, 5, 11}, Case{40, 3, 30, 17}, Case{90, 88, 2, 45},
                       Case{90, 10, 60, 0}}) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", row " + std::to_string(c.combined));
    for (const bool repaired : {false, true}) {
      std::vector<std::vector<double>> K(c.n, std::vector<double>(c.n));
      for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j)
          K[i][j] = (i == j ? 4.0 : 0.0) + std::sin(0.37 * i + 1.1 * j + 0.5) / std::sqrt(c.n);
      for (int j = 0; j < c.n; ++j) K[c.combined][j] = 0.3 * K[c.first][j] + 0.7 * K[c.second][j];
      if (repaired) K[c.combined][c.combined] += 10.0;
      SparsePatchSystem s;
      startSparsePatch(s, c.n);
      Eigen::VectorXd b = Eigen::VectorXd::Zero(c.n);
      for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j) {
          s.triplets.push_back({i, j, K[i][j]});
          b(i) += K[i][j];
        }
      ::testing::internal::CaptureStdout();
      const int status = solveSparsePatchSystem(s, b);
      const std::string printed = ::testing::internal::GetCapturedStdout();
      if (!repaired) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(printed, "Compute Matrix has error\n");
      } else {
        ASSERT_EQ(status, 0) << printed;
        EXPECT_LT((b - Eigen::VectorXd::Ones(c.n)).cwiseAbs().maxCoeff(), 1e-12);
      }
    }
  }
}

// A well-conditioned block chain with rows and columns scaled by powers of ten from 1e-8 to 1e8,
// spread over the unknowns in scrambled order: none of its pivots is taken for rounding, and the
// solution of b = D1 A D2 x is x to ten digits. A check against the largest magnitude of the
// pivot's column alone refuses the row-scaled case, one against its row alone the column-scaled.
TEST(SparsePatchSolveTest, WidelyScaledRowsAndColumnsStillSolve) {
  struct Case {
    const char* name;
    bool rows, columns;
  };
  const int blocks = 10, bs = 6, n = blocks * bs;
  for (const Case c : {Case{"unscaled", false, false}, Case{"rows", true, false},
                       Case{"columns", false, true}, Case{"rows and columns", true, true}}) {
    SCOPED_TRACE(c.name);
    Eigen::VectorXd d1(n), d2(n);
    for (int i = 0; i < n; ++i) {
      d1(i) = c.rows ? std::pow(10.0, -8.0 + 16.0 * ((7 * i) % n) / (n - 1)) : 1.0;
      d2(i) = c.columns ? std::pow(10.0, 8.0 - 16.0 * ((11 * i + 3) % n) / (n - 1)) : 1.0;
    }
    SparsePatchSystem s;
    startSparsePatch(s, n);
    for (int p = 0; p < blocks; ++p)
      for (int q = std::max(0, p - 1); q <= std::min(blocks - 1, p + 1); ++q)
        for (int i = 0; i < bs; ++i)
          for (int j = 0; j < bs; ++j) {
            const int r = p * bs + i, col = q * bs + j;
            const double a = (r == col ? 3.0 : 0.0) + 0.5 * std::sin(1.3 * r + 0.7 * col + 0.2);
            s.triplets.push_back({r, col, d1(r) * a * d2(col)});
          }
    Eigen::VectorXd x(n);
    for (int i = 0; i < n; ++i) x(i) = (1.0 + 0.5 * std::cos(0.4 * i)) / d2(i);
    SparsePatchSystem::Matrix K(n, n);
    K.setFromTriplets(s.triplets.begin(), s.triplets.end());
    Eigen::VectorXd b = K * x;
    ASSERT_EQ(solveSparsePatchSystem(s, b), 0);
    EXPECT_LT((b - x).cwiseQuotient(x).cwiseAbs().maxCoeff(), 1e-10);
  }
}

namespace {
// A chain of dense bs x bs blocks with its blocks placed in the order given (block k of the chain
// at position order[k]): every order gives the same size and fill, each its own pattern. weight
// scales the couplings; above about 1 the pivots leave the diagonal.
void assemblePlacedChain(SparsePatchSystem& s, const std::vector<int>& order, int bs,
                         double weight, Eigen::VectorXd& b, Eigen::VectorXd& x) {
  const int blocks = static_cast<int>(order.size()), n = blocks * bs;
  startSparsePatch(s, n);
  for (int p = 0; p < blocks; ++p)
    for (int q = std::max(0, p - 1); q <= std::min(blocks - 1, p + 1); ++q)
      for (int i = 0; i < bs; ++i)
        for (int j = 0; j < bs; ++j) {
          const int r = order[p] * bs + i, c = order[q] * bs + j;
          const double coupling = weight * std::cos(0.3 * r + 0.7 * c + weight);
          s.triplets.push_back({r, c, (r == c ? 2.0 * bs : 0.0) + coupling});
        }
  x = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  SparsePatchSystem::Matrix K(n, n);
  K.setFromTriplets(s.triplets.begin(), s.triplets.end());
  b = K * x;
}
} // namespace

// Patch after patch in one record, each as a new record would solve it, bit for bit: matrices of
// the pattern factorised before (whose analysis is kept), with other values and other pivots, and
// matrices of the same size and fill with their blocks elsewhere (a new analysis).
TEST(SparsePatchSolveTest, PatchesOfAKeptPatternSolveAsInANewRecord) {
  struct Patch {
    const char* name;
    std::vector<int> order;
    double weight;
  };
  const std::vector<Patch> patches = {
      {"chain", {0, 1, 2, 3, 4, 5}, 0.5},
      {"same pattern, other values", {0, 1, 2, 3, 4, 5}, 0.8},
      {"same pattern, pivots off the diagonal", {0, 1, 2, 3, 4, 5}, 30.0},
      {"blocks elsewhere", {3, 0, 5, 1, 4, 2}, 0.5},
      {"blocks elsewhere again, other values", {3, 0, 5, 1, 4, 2}, 30.0},
      {"blocks reversed", {5, 4, 3, 2, 1, 0}, 0.7},
      {"back to the chain", {0, 1, 2, 3, 4, 5}, 0.9},
  };
  const int bs = 7;
  SparsePatchSystem kept;
  for (const Patch& patch : patches) {
    SCOPED_TRACE(patch.name);
    Eigen::VectorXd b, x, freshB, freshX;
    assemblePlacedChain(kept, patch.order, bs, patch.weight, b, x);
    SparsePatchSystem fresh;
    assemblePlacedChain(fresh, patch.order, bs, patch.weight, freshB, freshX);
    ASSERT_EQ(solveSparsePatchSystem(kept, b), 0);
    ASSERT_EQ(solveSparsePatchSystem(fresh, freshB), 0);
    EXPECT_LT((b - x).cwiseAbs().maxCoeff(), 1e-11);
    ASSERT_EQ(b.size(), freshB.size());
    for (Eigen::Index i = 0; i < b.size(); ++i) ASSERT_EQ(b(i), freshB(i)) << i;
  }
}
