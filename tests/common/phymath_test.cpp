/*
 * Checks the numeric and text helpers of phymath against values worked out by hand or by a second
 * method: Pascal's triangle for binomials, Simpson integration for simplex monomials, a separately
 * written distribution function for the triangular variates. Two small helpers turn literal lists
 * into Blitz arrays, which the array tests pass into the calls. Several output arguments start
 * with a wrong size or wrong contents, so that a check passes only if the call wrote them.
 * Rejected input goes through QB_EXPECT_FATAL together with its message text, so rewording a
 * message in the library breaks a test here.
 */
#include "common/phymath.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>

#include "support/testsupport.h"

using namespace qb;

namespace {

blitz::Array<int, 1> intArray(std::initializer_list<int> values) {
  blitz::Array<int, 1> a(static_cast<int>(values.size()));
  int i = 0;
  for (int v : values) a(i++) = v;
  // Blitz arrays share storage by reference count, so the return hands over the same block and
  // copies no elements.
  return a;
}

blitz::Array<double, 1> doubleArray(std::initializer_list<double> values) {
  blitz::Array<double, 1> a(static_cast<int>(values.size()));
  int i = 0;
  for (double v : values) a(i++) = v;
  return a;
}

} // namespace

// A prefix of "*" adds nothing to the name; the other prefixes go directly before the base. The
// number is zero-padded to eight places with the sign counted in, and a longer number such as
// 123456789 is not cut.
TEST(MakeFileName, Patterns) {
  struct Case {
    std::string prefix, base;
    int number;
    std::optional<std::string> suffix;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"run", "u", 7, std::nullopt, "res/runu00000007.txt"},
      {"*", "u", 7, std::nullopt, "res/u00000007.txt"},
      {"run", "u", -1, std::string("end"), "res/runuend.txt"},
      {"*", "u", -1, std::string("end"), "res/uend.txt"},
      // A suffix replaces only a negative number; a negative number without one keeps "%08d".
      {"run", "u", 7, std::string("end"), "res/runu00000007.txt"},
      {"run", "u", -1, std::nullopt, "res/runu-0000001.txt"},
      {"run", "u", 123456789, std::nullopt, "res/runu123456789.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(makeFileName(c.prefix, c.base, c.number, "txt", "res", c.suffix), c.expected);
  // No fixed buffer: a name far beyond 512 characters comes out whole.
  const std::string longBase(700, 'b');
  EXPECT_EQ(makeFileName("p", longBase, 1, "dat", "f"), "f/p" + longBase + "00000001.dat");
}

// The base name is both input and output. An index of 0 or more appends itself and an underscore,
// so "sol" with index 3 becomes "sol3_", and the step 12 follows as 00000012. A negative index
// leaves the base alone, and a negative step writes Final in place of the number. The last flag
// gives .txt for true and .bin for false.
TEST(MakeStepFileName, IndexExtendsBaseNameAndFinalStep) {
  std::string base = "sol", out;
  makeStepFileName("*", "out", base, 3, 12, out, true);
  EXPECT_EQ(out, "out/sol3_00000012.txt");
  EXPECT_EQ(base, "sol3_");

  base = "sol";
  makeStepFileName("run", "out", base, -1, -5, out, false);
  EXPECT_EQ(out, "out/runsolFinal.bin");
  EXPECT_EQ(base, "sol");

  base = "sol";
  makeStepFileName("*", "out", base, 0, -1, out, true);
  EXPECT_EQ(out, "out/sol0_Final.txt");
  // The base still holds "sol0_" from the call before, so index 12 extends it to "sol0_12_";
  // resetting it here would change both expectations below.
  makeStepFileName("run", "out", base, 12, 4, out, false);
  EXPECT_EQ(out, "out/runsol0_12_00000004.bin");
  EXPECT_EQ(base, "sol0_12_");
}

TEST(Factorial, DoubleAndIntForms) {
  const std::vector<std::pair<int, double>> cases = {
      {-3, 1.0}, {0, 1.0}, {1, 1.0}, {5, 120.0}, {12, 479001600.0}, {20, 2432902008176640000.0}};
  // Exact comparison holds even for 20!, because its many factors of two leave a significand that
  // fits into the 53 bits of a double.
  for (const auto& [n, expected] : cases) EXPECT_EQ(factorial(n), expected) << n;
  // 170! is about 7.3e306, below the double limit of about 1.8e308, while 171! is about 1.2e309
  // and becomes infinity rather than a fatal error.
  EXPECT_TRUE(std::isfinite(factorial(170)));
  EXPECT_TRUE(std::isinf(factorial(171)));
  EXPECT_EQ(factorialInt(-2), 1);
  EXPECT_EQ(factorialInt(5), 120);
  EXPECT_EQ(factorialInt(12), 479001600);
  // 13! is 6227020800, above the int limit of 2147483647.
  QB_EXPECT_FATAL(factorialInt(13), "factorial of n > 12 does not fit in an int\n");
}

TEST(Binomial, MatchesPascalTriangleWhereverItFits) {
  // Pascal's triangle in 64 bits as the independent truth.
  std::vector<std::vector<int64_t>> pascal(41);
  for (int n = 0; n <= 40; ++n) {
    pascal[n].assign(n + 1, 1);
    // The two ends of a row keep the 1 from assign, and the inner entries need row n - 1 complete.
    // For n = 4, k = 2 this gives 3 + 3 = 6.
    for (int k = 1; k < n; ++k) pascal[n][k] = pascal[n - 1][k - 1] + pascal[n - 1][k];
  }
  for (int n = 0; n <= 40; ++n) {
    for (int k = 0; k <= n; ++k) {
      // Larger entries are fatal in binomial and have their own test below.
      if (pascal[n][k] > std::numeric_limits<int>::max()) continue;
      ASSERT_EQ(binomial(n, k), pascal[n][k]) << n << " " << k;
    }
  }
  EXPECT_EQ(binomial(20, 10), 184756);
  EXPECT_EQ(binomial(33, 16), 1166803110);
  EXPECT_EQ(binomial(100000, 1), 100000);
  // 65536 * 65535 / 2 stays just under the int limit, but the product before halving, 4294901760,
  // does not, so plain int arithmetic would fail here.
  EXPECT_EQ(binomial(65536, 2), 2147450880);
  // Outside 0 <= k <= n there is no subset.
  EXPECT_EQ(binomial(10, 11), 0);
  EXPECT_EQ(binomial(3, 5), 0);
  EXPECT_EQ(binomial(10, -1), 0);
}

TEST(Binomial, BeyondIntIsFatal) {
  // C(34, 17) is 2333606220 and C(65537, 2) is 2147516416, both just past the int limit.
  QB_EXPECT_FATAL(binomial(34, 17), "binomial coefficient does not fit in an int\n");
  QB_EXPECT_FATAL(binomial(65537, 2), "binomial coefficient does not fit in an int\n");
}

TEST(Multinomial, CoefficientsAndStridedArrays) {
  EXPECT_DOUBLE_EQ(multinomial(4, intArray({2, 1, 1})), 12.0);
  EXPECT_DOUBLE_EQ(multinomial(5, intArray({5})), 1.0);
  EXPECT_DOUBLE_EQ(multinomial(6, intArray({2, 2, 2})), 90.0);
  // Without entries the denominator is the empty product 1, which leaves 3! = 6.
  EXPECT_DOUBLE_EQ(multinomial(3, blitz::Array<int, 1>()), 6.0);
  // Every other entry of (3, 9, 2, 9, 1): 6! / (3! 2! 1!) = 60.
  blitz::Array<int, 1> all = intArray({3, 9, 2, 9, 1});
  // The slice is a view with stride 2 on the storage of the full array. Code that walked the raw
  // memory would read 3, 9, 2 instead of 3, 2, 1.
  blitz::Array<int, 1> strided = all(blitz::Range(0, 4, 2));
  EXPECT_DOUBLE_EQ(multinomial(6, strided), 60.0);
}

TEST(SimplexMonomialIntegral, AgreesWithNumericalIntegration) {
  // The reference values of the table: the volume factor 2! * 0.5 = 1 changes nothing.
  EXPECT_NEAR(simplexMonomialIntegral(intArray({1, 0, 0}), 2, 0.0), 1.0 / 6.0, 1e-15);
  // The result is dim! * volume * (product of the a_i!) / (sum of the a_i + dim)!, here 2 * 0.5 *
  // 1 / 3! = 1/6. The check above gets the same value for volume 0, so a zero volume leaves the
  // factor out.
  EXPECT_NEAR(simplexMonomialIntegral(intArray({1, 0, 0}), 2, 0.5), 1.0 / 6.0, 1e-15);
  // A linear coordinate over a tetrahedron averages to 1/4.
  EXPECT_NEAR(simplexMonomialIntegral(intArray({1, 0, 0, 0}), 3, 2.0), 2.0 / 4.0, 1e-15);

  // Segment [0, L]: integral of (1 - x/L)^a (x/L)^b dx.
  for (auto [a, b] : {std::pair<int, int>{0, 0}, {2, 3}, {4, 1}}) {
    // A length other than 1 makes a lost volume factor visible.
    const double length = 2.5;
    const double truth = qbtest::simpson(
        [&](double x) { return std::pow(1.0 - x / length, a) * std::pow(x / length, b); }, 0.0,
        length, 400);
    EXPECT_NEAR(simplexMonomialIntegral(intArray({a, b}), 1, length), truth, 1e-10);
  }
  // Triangle (0,0), (1,0), (0,1) of area 1/2: l0 = 1 - x - y, l1 = x, l2 = y.
  const int a = 2, b = 1, c = 3;
  // The inner integral stops at 1 - x, the slanted side of the triangle. The closed form gives 2!
  // * 0.5 * 2! * 1! * 3! / 8! = 12 / 40320, about 2.98e-4.
  const double truth = qbtest::simpson(
      [&](double x) {
        return qbtest::simpson(
            [&](double y) {
              return std::pow(1.0 - x - y, a) * std::pow(x, b) * std::pow(y, c);
            },
            0.0, 1.0 - x, 200);
      },
      0.0, 1.0, 200);
  EXPECT_NEAR(simplexMonomialIntegral(intArray({a, b, c}), 2, 0.5), truth, 1e-10);
  QB_EXPECT_FATAL(simplexMonomialIntegral(intArray({1, 0}), 2, 0.5),
                  "simplexMonomialIntegral needs one exponent per vertex (dim + 1)\n");
}

TEST(ExteriorProduct, OneToThreeDimensions) {
  blitz::Array<double, 1> out(5);
  // Five entries of 7 show that the call resizes the result to three and leaves no old value
  // behind.
  out = 7.0;
  ExteriorProduct(doubleArray({1, 0}), doubleArray({0, 1}), out);
  ASSERT_EQ(out.extent(0), 3);
  EXPECT_EQ(out(0), 0.0);
  EXPECT_EQ(out(1), 0.0);
  EXPECT_EQ(out(2), 1.0);

  // Parallel vectors in one dimension give zero; out(2) was 1 before, so it must be written again.
  ExteriorProduct(doubleArray({2.0}), doubleArray({3.0}), out);
  EXPECT_EQ(out(0), 0.0);
  EXPECT_EQ(out(1), 0.0);
  EXPECT_EQ(out(2), 0.0);

  // The components are 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
  ExteriorProduct(doubleArray({1, 2, 3}), doubleArray({4, 5, 6}), out);
  EXPECT_EQ(out(0), -3.0);
  EXPECT_EQ(out(1), 6.0);
  EXPECT_EQ(out(2), -3.0);

  // The result may overwrite an input.
  blitz::Array<double, 1> v = doubleArray({1, 2, 3});
  // Writing v(0) = -3 before the other components are computed would turn the second one into 3*4
  // - (-3)*6 = 30.
  ExteriorProduct(v, doubleArray({4, 5, 6}), v);
  EXPECT_EQ(v(0), -3.0);
  EXPECT_EQ(v(1), 6.0);
  EXPECT_EQ(v(2), -3.0);
}

TEST(ExteriorProduct, Failures) {
  blitz::Array<double, 1> out;
  QB_EXPECT_FATAL(ExteriorProduct(doubleArray({1, 2}), doubleArray({1, 2, 3}), out),
                  "not v0 v1 in ExteriorProduct should have the same dimension\n");
  // Both vectors have four entries, so the length check passes and the dimension check is the one
  // that fires.
  QB_EXPECT_FATAL(ExteriorProduct(doubleArray({1, 2, 3, 4}), doubleArray({1, 2, 3, 4}), out),
                  "exterior product not defined for dim > 3 in Exterior product\n");
}

TEST(VectorHelpers, CrossDotNormNormalize) {
  std::vector<double> c = {9.0};
  crossProduct({1, 2, 3}, {4, 5, 6}, c);
  EXPECT_EQ(c, (std::vector<double>{-3, 6, -3}));
  EXPECT_EQ(dotProduct(c, {1, 2, 3}), 0.0);
  EXPECT_EQ(dotProduct(c, {4, 5, 6}), 0.0);
  EXPECT_EQ(dotProduct({}, {}), 0.0);
  EXPECT_EQ(euclideanNorm({3, 4}), 5.0);
  EXPECT_EQ(euclideanNorm({}), 0.0);
  std::vector<double> v = {3, -4};
  // The length is 5, and the signs survive the division.
  normalizeVector(v);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_DOUBLE_EQ(v[1], -0.8);
  std::vector<double> empty;
  normalizeVector(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(VectorHelpers, Failures) {
  QB_EXPECT_FATAL(dotProduct({1, 2}, {1, 2, 3}), "vectors are not of the same size\n");
  // The call needs a named output vector, so the lambda packs both statements into one expression
  // for the macro.
  auto shortCross = [] {
    std::vector<double> out;
    crossProduct({1, 2}, {1, 2, 3}, out);
  };
  QB_EXPECT_FATAL(shortCross(), "crossProduct needs vectors of three entries\n");
}

TEST(DivideWithTolerance, Cases) {
  const double big = kDivideWithToleranceCap;
  struct Case {
    double num, den, tol, expected;
    bool bothSmall;
  };
  // When both numbers are within the tolerance the result is 0 and the flag is set; when just the
  // divisor is, the result is the signed cap. A quotient can also be capped after an ordinary
  // division: 1e300 / 1e-10 overflows although 1e-10 lies above the tolerance 1e-20.
  const std::vector<Case> cases = {
      {1e-20, 1e-20, 1e-12, 0.0, true},
      {1, 1e-20, 1e-12, big, false},
      {-1, 1e-20, 1e-12, -big, false},
      {1, -1e-20, 1e-12, -big, false},
      {-1, -1e-20, 1e-12, big, false},
      {6, 3, 1e-12, 2.0, false},
      {1e300, 1e-10, 1e-20, big, false},
      {-1e300, 1e-10, 1e-20, -big, false},
      // Exact zero divisors take the sign of num times the sign of den, +0 positive, also when
      // the tolerance would not catch them.
      {1, 0.0, 1e-12, big, false},
      {-1, 0.0, 1e-12, -big, false},
      {1, -0.0, 1e-12, -big, false},
      {-1, -0.0, 1e-12, big, false},
      {1, 0.0, 0.0, big, false},
      {-1, 0.0, -1.0, -big, false},
  };
  for (const Case& c : cases) {
    // Starting from the opposite of the expected value, the flag check fails if the call leaves
    // the argument untouched.
    bool bothSmall = !c.bothSmall;
    EXPECT_EQ(divideWithTolerance(c.num, c.den, c.tol, bothSmall), c.expected)
        << c.num << " / " << c.den << " tol " << c.tol;
    EXPECT_EQ(bothSmall, c.bothSmall) << c.num << " / " << c.den;
  }
}

TEST(IsNearlyReal, AngleAndMagnitudeTests) {
  struct Case {
    std::complex<double> z;
    double angleTol, magnitudeTol;
    bool expected;
  };
  // One test compares the angle with both 0 and pi: -1 + 1e-9i has an angle of pi - 1e-9 and
  // passes. The other accepts small numbers, but |Re| must be strictly larger, so 1 + i fails even
  // with a magnitude tolerance of 2.
  const std::vector<Case> cases = {
      {{1.0, 1e-9}, 1e-6, 0.0, true},
      {{1.0, -1e-9}, 1e-6, 0.0, true},
      {{-1.0, 0.0}, 1e-6, 0.0, true},
      // Just off the negative real axis, on either side, counts as real too.
      {{-1.0, 1e-9}, 1e-6, 0.0, true},
      {{-1.0, -1e-9}, 1e-6, 0.0, true},
      {{1.0, 1e-3}, 1e-6, 0.0, false},
      {{-1.0, 1e-3}, 1e-6, 0.0, false},
      {{0.0, 1.0}, 1e-6, 0.5, false},
      {{1.0, 1.0}, 1e-6, 2.0, false},
      // Small numbers: the magnitude test with |Re| > |Im|.
      {{1e-8, 5e-9}, 1e-6, 1e-6, true},
      {{-1e-8, 5e-9}, 1e-6, 1e-6, true},
      {{1e-8, 2e-8}, 1e-6, 1e-6, false},
      {{1e-8, 5e-9}, 1e-6, 1e-9, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isNearlyReal(c.z, c.angleTol, c.magnitudeTol), c.expected) << c.z;
}

TEST(TriangularFromNormal, InvertsTheTriangularDistribution) {
  // Triangular distribution function, written out independently.
  auto cdf = [](double x, double lo, double hi, double mode) {
    // Both branches give (mode - lo) / (hi - lo) at the mode. The modes used with this function
    // lie strictly inside the range, so neither divisor is zero.
    if (x <= mode) return (x - lo) * (x - lo) / ((hi - lo) * (mode - lo));
    return 1.0 - (hi - x) * (hi - x) / ((hi - lo) * (hi - mode));
  };
  struct Params {
    double lo, hi, mode;
  };
  for (const Params& p : {Params{0, 1, 0.5}, Params{-2, 3, 0}, Params{1, 5, 4.5}}) {
    for (double z : {-2.0, -0.7, 0.0, 0.3, 1.5}) {
      const double x = triangularFromNormal(z, p.lo, p.hi, p.mode);
      EXPECT_GE(x, p.lo);
      EXPECT_LE(x, p.hi);
      // The erfc term is the standard normal distribution function of z; the variate must sit at
      // the same probability in the triangular distribution.
      EXPECT_NEAR(cdf(x, p.lo, p.hi, p.mode), 0.5 * std::erfc(-z / std::sqrt(2.0)), 1e-12)
          << z;
    }
  }
  EXPECT_DOUBLE_EQ(triangularFromNormal(0.0, 0.0, 1.0, 0.5), 0.5);
  // Mode at an end of the range and a variate far out in that tail: the end itself.
  EXPECT_EQ(triangularFromNormal(40.0, 0.0, 1.0, 1.0), 1.0);
  // The normal probability of -40 is of the order of exp(-800) and underflows to 0, so the result
  // must be exactly the lower end.
  EXPECT_EQ(triangularFromNormal(-40.0, 0.0, 1.0, 0.0), 0.0);
}

TEST(PrintArrayOfArrays, TextForm) {
  blitz::Array<blitz::Array<double, 1>, 1> rows(3);
  rows(0).resize(2);
  rows(0)(0) = 1.0;
  rows(0)(1) = 2.5;
  // rows(1) is never sized and stays empty; it prints as its label alone, without a tab.
  rows(2).resize(1);
  rows(2)(0) = -3.0;
  std::ostringstream out;
  EXPECT_EQ(&printArrayOfArrays(out, rows), &out);
  EXPECT_EQ(out.str(), "m\t3\ni0\t1\t2.5\ni1\ni2\t-3\n");
  std::ostringstream none;
  printArrayOfArrays(none, blitz::Array<blitz::Array<double, 1>, 1>());
  EXPECT_EQ(none.str(), "m\t0\n");
}

TEST(PrintNestedArray, EveryLevelInTheArrayText) {
  blitz::Array<blitz::Array<blitz::Array<double, 1>, 1>, 1> table(1);
  // table(0)(1) stays empty, so the text also shows a zero extent followed by empty brackets.
  // Inner extents and values are padded to ten places, the outermost extent is not.
  table(0).resize(2);
  table(0)(0).resize(1);
  table(0)(0)(0) = 1.5;
  std::ostringstream out;
  EXPECT_EQ(&printNestedArray(out, table), &out);
  EXPECT_EQ(out.str(), "1\n [         2\n [         1\n [       1.5  ]         0\n [  ]  ]  ]");
}
