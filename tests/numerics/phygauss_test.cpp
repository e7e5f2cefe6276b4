#include "numerics/phygauss.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/phymath.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Mean of x^alpha over the unit d-simplex: d! prod(alpha_i!) / (d + |alpha|)!.
double exactMean(const std::vector<int>& alpha) {
  const int d = static_cast<int>(alpha.size());
  double value = factorial(d);
  int sum = 0;
  for (int a : alpha) {
    value *= factorial(a);
    sum += a;
  }
  return value / factorial(d + sum);
}

// All exponent tuples of d entries with total degree <= k.
void monomials(int d, int k, std::vector<int>& current, std::vector<std::vector<int>>& out) {
  if (static_cast<int>(current.size()) == d) {
    out.push_back(current);
    return;
  }
  int used = 0;
  for (int a : current) used += a;
  for (int a = 0; a + used <= k; ++a) {
    current.push_back(a);
    monomials(d, k, current, out);
    current.pop_back();
  }
}

// Largest error of the rule over every monomial of degree <= k, relative to the exact mean; with
// `conditioned` set, relative to the larger of the exact mean and 1e-3 * sum |w_i f(p_i)|, the
// rounding floor of a rule whose weights cancel.
double worstMomentError(int d, int k, const blitz::Array<VECTOR, 1>& points, const VECTOR& weights,
                        bool conditioned) {
  std::vector<std::vector<int>> alphas;
  std::vector<int> current;
  monomials(d, k, current, alphas);
  const int n = weights.extent(0);
  // powers[i][j][a] = x_j^a at point i
  std::vector<std::vector<std::vector<double>>> powers(n, std::vector<std::vector<double>>(d));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < d; ++j) {
      powers[i][j].assign(k + 1, 1.0);
      for (int a = 1; a <= k; ++a) powers[i][j][a] = powers[i][j][a - 1] * points(i)(j);
    }
  double worst = 0.0;
  for (const std::vector<int>& alpha : alphas) {
    double sum = 0.0, absoluteSum = 0.0;
    for (int i = 0; i < n; ++i) {
      double v = weights(i);
      for (int j = 0; j < d; ++j) v *= powers[i][j][alpha[j]];
      sum += v;
      absoluteSum += std::fabs(v);
    }
    const double exact = exactMean(alpha);
    const double scale = conditioned ? std::max(exact, 1e-3 * absoluteSum) : exact;
    worst = std::max(worst, std::fabs(sum - exact) / scale);
  }
  return worst;
}

} // namespace

// Every rule of every dimension and order up to the precomputation's limit: point count, weight
// sum and exactness on every monomial of total degree <= order. The tabulated and Gauss-Legendre
// rules hold 1e-11 relative to the exact moment. The generated Grundmann-Moeller rules have
// weights of alternating sign that grow with the degree (sum |w| reaches 1e3 to 1e4), so rounding
// alone leaves errors of about 1e-16 * sum |w f|: they are held to 1e-14 * sum |w f| where that exceeds 1e-11 of the moment.
TEST(Quadrature, EveryRuleIntegratesMonomialsExactly) {
  for (int d = 1; d <= 4; ++d) {
    const int maxOrder = d == 1 ? 45 : getMaxIntOrder(d);
    const int lastTabulated = d == 1 ? 39 : (d == 4 ? 5 : 10);
    for (int k = 0; k <= maxOrder; ++k) {
      SCOPED_TRACE("dimension " + std::to_string(d) + " order " + std::to_string(k));
      blitz::Array<VECTOR, 1> points;
      VECTOR weights;
      const int n = getQuadPts(d, k, points, weights);
      ASSERT_EQ(n, getNumQuadPts(d, k));
      ASSERT_EQ(points.extent(0), n);
      ASSERT_EQ(weights.extent(0), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(points(i).extent(0), d);
      const bool generated = k > lastTabulated;
      EXPECT_NEAR(blitz::sum(weights), 1.0,
                  generated ? 1e-14 * blitz::sum(blitz::abs(weights)) + 1e-13 : 1e-13);
      // The tetrahedral order-2 rule keeps its seven published digits.
      const double tolerance = (d == 3 && k == 2) ? 1e-8 : 1e-11;
      EXPECT_LE(worstMomentError(d, k, points, weights, generated), tolerance);
    }
  }
}

TEST(Quadrature, PointCountsFollowTheTable) {
  const std::vector<std::vector<int>> table = {
      {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6},
      {1, 1, 3, 4, 6, 7, 12, 13, 16, 19, 25},
      {1, 1, 4, 5, 11, 15, 24, 31, 43, 53, 126},
      {1, 1, 5, 6, 21, 31, 56}};
  for (int d = 1; d <= 4; ++d)
    for (size_t k = 0; k < table[d - 1].size(); ++k)
      EXPECT_EQ(getNumQuadPts(d, static_cast<int>(k)), table[d - 1][k]) << d << " " << k;
  EXPECT_EQ(getNumQuadPts(1, 39), 20);
  EXPECT_EQ(getNumQuadPts(1, 40), 231);
  EXPECT_EQ(getNumQuadPts(2, 11), 56);
  EXPECT_EQ(getNumQuadPts(3, 11), 126);
  EXPECT_EQ(getNumQuadPts(4, 6), 56);
  for (int d = 0; d <= 4; ++d) EXPECT_EQ(getNumQuadPts(d, -1), 0);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(getNumQuadPts(0, k), 1);
}

TEST(Quadrature, DimensionZeroIsOnePointWithNoCoordinates) {
  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  EXPECT_EQ(getQuadPts(0, 7, points, weights), 1);
  ASSERT_EQ(points.extent(0), 1);
  EXPECT_EQ(points(0).extent(0), 0);
  EXPECT_EQ(weights(0), 1.0);
}

TEST(Quadrature, OneDimensionalRules) {
  blitz::Array<VECTOR, 1> p1, p2;
  VECTOR w1, w2;
  // Orders 2m and 2m + 1 give the same Gauss-Legendre rule, ascending in (0, 1).
  for (int m = 1; m < 20; ++m) {
    getQuadPts(1, 2 * m, p1, w1);
    getQuadPts(1, 2 * m + 1, p2, w2);
    ASSERT_EQ(p1.extent(0), m + 1);
    for (int i = 0; i <= m; ++i) {
      EXPECT_EQ(p1(i)(0), p2(i)(0));
      EXPECT_EQ(w1(i), w2(i));
      EXPECT_GT(p1(i)(0), 0.0);
      EXPECT_LT(p1(i)(0), 1.0);
      if (i > 0) {
        EXPECT_LT(p1(i - 1)(0), p1(i)(0));
      }
      // Symmetric about 1/2.
      EXPECT_NEAR(p1(i)(0) + p1(m - i)(0), 1.0, 1e-15);
    }
  }
  // Two-point rule: (1 -+ 1/sqrt(3))/2, weights 1/2.
  getQuadPts(1, 2, p1, w1);
  EXPECT_NEAR(p1(0)(0), 0.5 - 0.5 / std::sqrt(3.0), 1e-16);
  EXPECT_NEAR(w1(0), 0.5, 1e-16);
  // Order 40 switches to the generated rule of degree 41.
  EXPECT_EQ(getQuadPts(1, 40, p1, w1), 231);
}

TEST(Quadrature, TabulatedRulesShowTheirPublishedFeatures) {
  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  // Order 3 triangle: centroid weight -0.5625.
  getQuadPts(2, 3, points, weights);
  EXPECT_DOUBLE_EQ(blitz::min(weights), -0.5625);
  // Order 9 tetrahedron has points outside the tetrahedron.
  getQuadPts(3, 9, points, weights);
  bool outside = false;
  for (int i = 0; i < points.extent(0); ++i) {
    const double l0 = 1.0 - blitz::sum(points(i));
    outside = outside || l0 < 0 || blitz::min(points(i)) < 0;
  }
  EXPECT_TRUE(outside);
  // Orders 10 and 11 of the tetrahedron are one rule.
  blitz::Array<VECTOR, 1> points11;
  VECTOR weights11;
  getQuadPts(3, 10, points, weights);
  getQuadPts(3, 11, points11, weights11);
  ASSERT_EQ(points.extent(0), 126);
  ASSERT_EQ(points11.extent(0), 126);
  for (int i = 0; i < 126; ++i) {
    EXPECT_EQ(weights(i), weights11(i));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(points(i)(j), points11(i)(j));
  }
  // 11-point tetrahedral rule: centroid weight -0.078933333333333; 31-point rule: an orbit of
  // four points with weight -0.375106440685980.
  getQuadPts(3, 4, points, weights);
  EXPECT_NEAR(blitz::min(weights), -0.078933333333333, 1e-14);
  getQuadPts(3, 7, points, weights);
  EXPECT_NEAR(blitz::min(weights), -0.375106440685980, 1e-13);
  EXPECT_EQ(blitz::count(weights == blitz::min(weights)), 4);
  // Order 5 of the 4-simplex has only positive weights.
  getQuadPts(4, 5, points, weights);
  EXPECT_GT(blitz::min(weights), 0.0);
}

TEST(Quadrature, GrundmannMoellerStructure) {
  // s = 1 in three dimensions: sub-rule 0 is the four permutations of (1/2, 1/6, 1/6, 1/6)
  // with 0.45, sub-rule 1 the centroid with -0.8.
  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  getGMQuadPts(points, weights, 3, 3);
  ASSERT_EQ(points.extent(0), 5);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(weights(i), 0.45, 1e-15);
  EXPECT_NEAR(points(0)(0), 1.0 / 6.0, 1e-16);
  EXPECT_NEAR(points(3)(0), 0.5, 1e-16);
  EXPECT_NEAR(weights(4), -0.8, 1e-15);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(points(4)(j), 0.25, 1e-16);
  EXPECT_EQ(getNumGMQuadPts(1, 40), 231);
  EXPECT_EQ(getNumGMQuadPts(3, 11), 126);
  // In three dimensions with s = 5 the centroid occurs twice.
  getGMQuadPts(points, weights, 11, 3);
  int centroids = 0;
  for (int i = 0; i < points.extent(0); ++i)
    if (std::fabs(points(i)(0) - 0.25) + std::fabs(points(i)(1) - 0.25) +
            std::fabs(points(i)(2) - 0.25) < 1e-15)
      ++centroids;
  EXPECT_EQ(centroids, 2);
}

TEST(Quadrature, MultiIndicesAreLexicographic) {
  std::vector<std::vector<int>> list;
  int count = 0;
  getMultiIndices(1, 3, list, count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(list, (std::vector<std::vector<int>>{{0}, {1}, {2}, {3}}));
  getMultiIndices(2, 2, list, count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(list, (std::vector<std::vector<int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}}));
  for (int n = 1; n <= 4; ++n)
    for (int b = 0; b <= 6; ++b) {
      getMultiIndices(n, b, list, count);
      ASSERT_EQ(static_cast<int>(list.size()), count);
      for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
      for (const std::vector<int>& t : list) {
        int s = 0;
        for (int v : t) s += v;
        EXPECT_LE(s, b);
      }
    }
  getMultiIndices(3, 5, list, count);
  EXPECT_EQ(count, 56);
}

TEST(Quadrature, LimitsAndSkippedOrders) {
  EXPECT_EQ(getMaxIntOrder(0), 2147483646);
  EXPECT_EQ(getMaxIntOrder(1), 39);
  EXPECT_EQ(getMaxIntOrder(2), 25);
  EXPECT_EQ(getMaxIntOrder(3), 25);
  EXPECT_EQ(getMaxIntOrder(4), 15);
  EXPECT_TRUE(skipQuadOrder(3, 5));
  EXPECT_TRUE(skipQuadOrder(3, 7));
  EXPECT_FALSE(skipQuadOrder(2, 5));
  EXPECT_FALSE(skipQuadOrder(3, 6));
  std::vector<int> orders = {1};
  getMaxGeomBaseEPolyOrder(orders);
  EXPECT_EQ(orders, std::vector<int>(5, 2147483647));
}

namespace {
template <class F> void expectQuadratureError(F statement, const std::string& message) {
  qbtest::expectQuadratureReport(statement, message, "src/numerics/phygauss.cpp");
}
blitz::Array<VECTOR, 1> gPoints;
VECTOR gWeights;
} // namespace

TEST(QuadratureDeathTest, FailuresReportOnStandardOutputWithStatusOne) {
  expectQuadratureError([] { getQuadPts(5, 2, gPoints, gWeights); },
                        "\n Wrong dimension Order in getQuadPts");
  expectQuadratureError([] { getNumQuadPts(-1, 2); }, "\n Wrong dimension Order in getNumQuadPts");
  expectQuadratureError([] { getMaxIntOrder(5); }, "\n Wrong dimension Order in getNumQuadPts");
  expectQuadratureError([] { getQuadPts(1, -1, gPoints, gWeights); },
                        "\n Wrong Polynomial Order in getQuadPts<4>");
  expectQuadratureError([] { getQuadPts(3, -2, gPoints, gWeights); },
                        "\n Wrong Polynomial Order in getNumQuadPts<3>");
  expectQuadratureError([] { getNumQuadPts<4>(-1); },
                        "\n Wrong Polynomial Order in getNumQuadPts<4>");
  expectQuadratureError([] { getQuadPts<2>(-1, gPoints, gWeights); },
                        "\n Wrong Polynomial Order in getQuadPts<4>");
}

namespace {
void countOfAVeryHighOrder() { getNumQuadPts(1, 200000); }
} // namespace

// C(100002, 2) = 5000150001 points: beyond the int range, so the count stops the run instead of
// wrapping round to a wrong positive number.
TEST(QuadratureDeathTest, PointCountBeyondTheIntRangeIsFatal) {
  QB_EXPECT_FATAL(countOfAVeryHighOrder(), "binomial coefficient does not fit in an int\n");
}

TEST(QuadratureReportTest, GoesThroughTheFatalSinkWithItsOwnForm) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::optional<FatalEvent> event =
      qbtest::fatalStopOf([] { getQuadPts(5, 2, gPoints, gWeights); });
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(FatalForm::Quadrature, event->form);
  EXPECT_EQ(1, event->status);
  EXPECT_EQ("src/numerics/phygauss.cpp", event->sourcePath);
  EXPECT_GT(event->line, 0);
  EXPECT_EQ("\n Wrong dimension Order in getQuadPts", event->message);
  const std::string text = event->message + "\n Exiting in File src/numerics/phygauss.cpp\t line " +
                           std::to_string(event->line) + "\n";
  EXPECT_EQ(text, event->text);
  EXPECT_EQ(text, out);
  EXPECT_EQ("", err);
  EXPECT_EQ("", qbtest::readFileOrEmpty("crash_report.txt"));
}

TEST(QuadratureDeathTest, HandlerThatReturnsStillEndsWithStatusOne) {
  std::remove("quad_stdout.txt");
  EXPECT_EXIT(
      {
        if (!std::freopen("quad_stdout.txt", "w", stdout)) std::exit(99);
        setFatalHandler([](const FatalEvent&) { std::cerr << "handler returned\n"; });
        getNumQuadPts<4>(-1);
      },
      ::testing::ExitedWithCode(1), ::testing::StrEq("handler returned\n"));
  const std::string text = qbtest::readFileOrEmpty("quad_stdout.txt");
  EXPECT_EQ(0u, text.rfind("\n Wrong Polynomial Order in getNumQuadPts<4>\n Exiting in File "
                           "src/numerics/phygauss.cpp\t line ",
                           0))
      << text;
  EXPECT_EQ('\n', text.back());
}
