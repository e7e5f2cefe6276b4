#include "common/polyroots.h"

#include <cmath>

#include "support/testsupport.h"

using namespace qb;

namespace {

using cplx = std::complex<double>;

blitz::Array<double, 1> coefficientArray(const std::vector<double>& values) {
  blitz::Array<double, 1> a(static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) a(static_cast<int>(i)) = values[i];
  return a;
}

// Coefficients (highest power first) of lead * prod (x - root); the roots come in conjugate pairs
// where complex, so the imaginary parts cancel.
std::vector<double> fromRoots(const std::vector<cplx>& roots, double lead) {
  std::vector<cplx> c = {cplx(lead, 0.0)};
  for (const cplx& root : roots) {
    std::vector<cplx> next(c.size() + 1, cplx(0.0, 0.0));
    for (size_t i = 0; i < c.size(); ++i) {
      next[i] += c[i];
      next[i + 1] -= c[i] * root;
    }
    c = next;
  }
  std::vector<double> real;
  for (const cplx& v : c) real.push_back(v.real());
  return real;
}

// Every expected root is matched by a distinct computed one within tol (relative above 1).
void expectSameRoots(const std::vector<cplx>& expected, const std::vector<cplx>& computed,
                     int count, double tol) {
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  std::vector<bool> used(count, false);
  for (const cplx& e : expected) {
    int best = -1;
    for (int k = 0; k < count; ++k) {
      if (!used[k] && ((best < 0) || (std::abs(computed[k] - e) < std::abs(computed[best] - e))))
        best = k;
    }
    ASSERT_GE(best, 0);
    EXPECT_LT(std::abs(computed[best] - e), tol * std::max(1.0, std::abs(e)))
        << "expected " << e << ", nearest " << computed[best];
    used[best] = true;
  }
}

// The roots in the given order, each within tol.
void expectRootsInOrder(const std::vector<cplx>& expected, const std::vector<cplx>& computed,
                        int count, double tol) {
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  for (int k = 0; k < count; ++k)
    EXPECT_LE(std::abs(computed[k] - expected[k]), tol) << k << ": " << computed[k];
}

} // namespace

TEST(PolynomialRoots, LowOrdersAndDegenerateCases) {
  std::vector<cplx> roots = {cplx(9, 9)};
  expectRootsInOrder({2.0, 1.0}, roots, polynomialRoots(coefficientArray({1, -3, 2}), roots),
                     1e-15);
  EXPECT_EQ(roots.size(), 3u);
  expectRootsInOrder({-2.0}, roots, polynomialRoots(coefficientArray({2, 4}), roots), 0.0);
  EXPECT_EQ(roots[1], cplx(0.0, 0.0));
  EXPECT_EQ(polynomialRoots(coefficientArray({0, 0, 5}), roots), 0);
  EXPECT_EQ(polynomialRoots(coefficientArray({7}), roots), 0);
  EXPECT_EQ(polynomialRoots(coefficientArray({}), roots), 0);
  EXPECT_EQ(roots.size(), 3u);
  // x^2 + 1: the pair +-i, +i first.
  expectRootsInOrder({cplx(0, 1), cplx(0, -1)}, roots,
                     polynomialRoots(coefficientArray({1, 0, 1}), roots), 1e-15);
  // A small root next to a large one keeps its digits: (x - 1e-3)(x - 1e3) and its mirror.
  expectRootsInOrder({1e3, 1e-3}, roots,
                     polynomialRoots(coefficientArray({1, -1000.001, 1}), roots), 1e-12);
  expectRootsInOrder({-1e-3, -1e3}, roots,
                     polynomialRoots(coefficientArray({1, 1000.001, 1}), roots), 1e-12);
  // Leading zero of five coefficients: the cubic solver on the other four, at most three roots.
  EXPECT_EQ(polynomialRoots(coefficientArray({0, 1, -6, 11, -6}), roots), 3);
  EXPECT_EQ(roots.size(), 3u);
  expectSameRoots({1.0, 2.0, 3.0}, roots, 3, 1e-9);
}

TEST(PolynomialRoots, CubicsInTheirOrder) {
  std::vector<cplx> roots;
  expectRootsInOrder({3.0, 1.0, 2.0}, roots,
                     polynomialRoots(coefficientArray({1, -6, 11, -6}), roots), 1e-9);
  // x^3: the triple root 0 (Cardano's cube root vanishes on both branches).
  expectRootsInOrder({0.0, 0.0, 0.0}, roots,
                     polynomialRoots(coefficientArray({1, 0, 0, 0}), roots), 0.0);
  // (x - 2)^3: shifted triple root.
  expectRootsInOrder({2.0, 2.0, 2.0}, roots,
                     polynomialRoots(coefficientArray({1, -6, 12, -8}), roots), 1e-12);
  // x^3 + 1: the cube roots of -1.
  const double h = std::sqrt(3.0) / 2.0;
  expectSameRoots({-1.0, cplx(0.5, h), cplx(0.5, -h)}, roots,
                  polynomialRoots(coefficientArray({1, 0, 0, 1}), roots), 1e-12);
  // One real root first, then the conjugate pair: x^3 - 1.
  expectRootsInOrder({1.0, cplx(-0.5, h), cplx(-0.5, -h)}, roots,
                     polynomialRoots(coefficientArray({1, 0, 0, -1}), roots), 1e-12);
}

TEST(PolynomialRoots, QuarticsInTheirOrder) {
  std::vector<cplx> roots;
  expectRootsInOrder({4.0, 1.0, 3.0, 2.0}, roots,
                     polynomialRoots(coefficientArray({1, -10, 35, -50, 24}), roots), 1e-9);
  EXPECT_EQ(roots.size(), 4u);
  expectRootsInOrder({2.0, -2.0, 1.0, -1.0}, roots,
                     polynomialRoots(coefficientArray({1, 0, -5, 0, 4}), roots), 1e-12);
  // A leading coefficient other than 1 is divided out.
  expectRootsInOrder({4.0, 1.0, 3.0, 2.0}, roots,
                     polynomialRoots(coefficientArray({-2, 20, -70, 100, -48}), roots), 1e-9);
  // x^4 + x = x (x^3 + 1): the resolvent's cube root vanishes on the first branch.
  const double h = std::sqrt(3.0) / 2.0;
  expectSameRoots({0.0, -1.0, cplx(0.5, h), cplx(0.5, -h)}, roots,
                  polynomialRoots(coefficientArray({1, 0, 0, 1, 0}), roots), 1e-12);
}

TEST(PolynomialRoots, KnownRootSetsUpToOrderFour) {
  struct Case {
    std::vector<cplx> roots;
    double lead;
  };
  const std::vector<Case> cases = {
      {{0.5}, 3.0},
      {{-1.5, 4.0}, 1.0},
      {{cplx(1, 2), cplx(1, -2)}, -2.0},
      {{-7.0, 0.25, 3.0}, 1.0},
      {{2.0, cplx(-1, 0.5), cplx(-1, -0.5)}, 4.0},
      {{-3.0, -1.0, 0.5, 6.0}, 1.0},
      {{1.0, 2.0, cplx(0.5, 3), cplx(0.5, -3)}, 2.0},
      {{cplx(1, 1), cplx(1, -1), cplx(-2, 0.5), cplx(-2, -0.5)}, 1.0},
      {{-10.0, -0.1, 0.2, 5.0}, -0.5},
      {{1e-2, 7.0, cplx(-3, 4), cplx(-3, -4)}, 1.0},
  };
  for (const Case& c : cases) {
    std::vector<cplx> roots;
    const int count = polynomialRoots(coefficientArray(fromRoots(c.roots, c.lead)), roots);
    SCOPED_TRACE(testing::Message() << "order " << c.roots.size() << " first root "
                                    << c.roots[0]);
    expectSameRoots(c.roots, roots, count, 1e-9);
  }
}

TEST(PolynomialRoots, SolversCalledDirectly) {
  cplx r1(9, 9), r2(9, 9), r3(9, 9), r4(9, 9);
  EXPECT_EQ(solveCubic(0, 0, 0, 3, &r1, &r2, &r3), 0);
  EXPECT_EQ(r1, cplx(9, 9)); // nothing written
  EXPECT_EQ(solveCubic(0, 0, 4, -2, &r1, &r2, &r3), 1);
  EXPECT_EQ(r1, cplx(0.5, 0));
  EXPECT_EQ(r2, cplx(9, 9));
  EXPECT_EQ(solveQuarticMonic(-10, 35, -50, 24, &r1, &r2, &r3, &r4), 4);
  expectRootsInOrder({4.0, 1.0, 3.0, 2.0}, {r1, r2, r3, r4}, 4, 1e-9);
}

TEST(PolynomialRoots, OrderAboveFourIsFatal) {
  auto sixCoefficients = [] {
    std::vector<cplx> roots;
    polynomialRoots(coefficientArray({1, 0, 0, 0, 0, 1}), roots);
  };
  QB_EXPECT_FATAL(sixCoefficients(), "no explicit root finder for polynomial order > 4\n");
}
