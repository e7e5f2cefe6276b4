/*
 * Checks cell kinds through their stream text, a fraction type with int parts through its reduced
 * numerator and denominator, and the conversion between multi-indices and linear indices by going
 * both ways. Expected fractions are literals or come from double or 64-bit arithmetic, so the type
 * is not measured against itself. Conversions depend on strides that computeStrides must have
 * filled first for the same box. Inputs that must stop the program are checked by their exact
 * message.
 */
#include "common/commongp_classes.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Uses a fresh stream with default flags, so the initial flag prints as 0 or 1.
std::string text(const PhyCellType& c) {
  std::ostringstream out;
  out << c;
  return out.str();
}

TEST(PhyCellTypeTest, InitialOnlyOnInflow) {
  const PhyCellType defaults;
  EXPECT_EQ(noneCellT, defaults.ct);
  EXPECT_FALSE(defaults.ini);
  const PhyCellType initialInflow(inflowT, true);
  EXPECT_EQ(inflowT, initialInflow.ct);
  EXPECT_TRUE(initialInflow.ini);
  const PhyCellType interior(interiorT, false);
  EXPECT_EQ(interiorT, interior.ct);
  QB_EXPECT_FATAL(PhyCellType(interiorT, true), "intial facet is not inflow\n");
  QB_EXPECT_FATAL(PhyCellType(noneCellT, true), "intial facet is not inflow\n");
}

TEST(PhyCellTypeTest, TextForms) {
  EXPECT_EQ("ct out\tini\t0", text(PhyCellType(outflowT, false)));
  EXPECT_EQ("ct inf\tini\t1", text(PhyCellType(inflowT, true)));
  // The flag follows the format of the caller's stream, which is why this case needs a stream of
  // its own.
  std::ostringstream alpha;
  alpha << std::boolalpha << PhyCellType(inflowT, true);
  EXPECT_EQ("ct inf\tini\ttrue", alpha.str());

  std::ostringstream all, allWIni;
  // Relies on both enumerations running from 0 to 4 in the order of the expected words. They
  // differ in the first two places, where one has none and inf and the other initial and
  // nonInitial.
  for (int i = 0; i < 5; ++i) {
    all << static_cast<phyCell_t>(i) << ' ';
    allWIni << static_cast<phyCell_tWIni>(i) << ' ';
  }
  EXPECT_EQ("none inf out intr bndry ", all.str());
  EXPECT_EQ("initial nonInitial out intr bndry ", allWIni.str());

  std::istringstream in("bndry  none\nintr out inf");
  const phyCell_t expected[] = {boundaryT, noneCellT, interiorT, outflowT, inflowT};
  for (phyCell_t e : expected) {
    // Reset before each read, so a read that stored nothing would show up wherever another kind is
    // expected.
    phyCell_t read = noneCellT;
    in >> read;
    EXPECT_EQ(e, read);
  }
}

TEST(PhyCellTypeTest, UnknownKindsAreFatal) {
  auto readWord = [](const std::string& word) {
    std::istringstream in(word);
    phyCell_t tp;
    in >> tp;
  };
  QB_EXPECT_FATAL(readWord("inflow"), "update istream& operator>>(istream& input, phyCell_t& tp)\n");
  // An exhausted stream is fatal as well; it does not merely leave the stream in a failed state.
  QB_EXPECT_FATAL(readWord(""), "update istream& operator>>(istream& input, phyCell_t& tp)\n");
  auto writeCell = [](int v) {
    std::ostringstream out;
    out << static_cast<phyCell_t>(v);
  };
  auto writeCellWIni = [](int v) {
    std::ostringstream out;
    out << static_cast<phyCell_tWIni>(v);
  };
  // 5 and -1 are the nearest values outside the range 0 to 4, one on each side.
  QB_EXPECT_FATAL(writeCell(5), "update ostream& operator<<(ostream& output, phyCell_t tp)!\n");
  QB_EXPECT_FATAL(writeCellWIni(-1),
                  "update ostream& operator<<(ostream& output, phyCell_tWIni tp)!\n");
}

TEST(RationalTest, ConstructionInLowestTerms) {
  struct Case {
    int a, b, num, den;
  };
  // The sign always ends up in the numerator: 6/-4 is divided by 2 and becomes -3/2. Zero has the
  // single form 0/1, and a nonzero value over 0 reduces to 1/0 or -1/0, keeping only its sign.
  const Case cases[] = {
      {6, -4, -3, 2}, {-6, -4, 3, 2}, {-6, 4, -3, 2}, {4, 8, 1, 2}, {0, -5, 0, 1},
      {0, 7, 0, 1},   {3, 0, 1, 0},   {-3, 0, -1, 0}, {7, 1, 7, 1}, {12, 18, 2, 3},
  };
  for (const Case& c : cases) {
    const Rational r(c.a, c.b);
    EXPECT_EQ(c.num, r.num) << c.a << "/" << c.b;
    EXPECT_EQ(c.den, r.den) << c.a << "/" << c.b;
  }
  QB_EXPECT_FATAL(Rational(0, 0), "Rational(0, 0) has no value\n");
}

TEST(RationalTest, Arithmetic) {
  EXPECT_TRUE(Rational(4, 8) == Rational(1, 2));
  EXPECT_FALSE(Rational(1, 3) == Rational(1, 2));
  // 1/2 + 1/3 is (3 + 2) / 6, already in lowest terms; the product below is -2/6 and has to be
  // reduced to -1/3.
  const Rational sum = Rational(1, 2) + Rational(1, 3);
  EXPECT_EQ(5, sum.num);
  EXPECT_EQ(6, sum.den);
  const Rational product = Rational(-1, 2) * Rational(2, 3);
  EXPECT_EQ(-1, product.num);
  EXPECT_EQ(3, product.den);
  EXPECT_EQ(-1, product.sign());
  EXPECT_EQ(0, Rational(0, 3).sign());
  EXPECT_EQ(1, Rational(-2, -3).sign());
  // The raw sum is 0/4, which must come out as 0/1 for zero to keep its single form.
  const Rational zeroSum = Rational(1, 2) + Rational(-1, 2);
  EXPECT_EQ(0, zeroSum.num);
  EXPECT_EQ(1, zeroSum.den);
  Rational r(3, 4);
  // 3/4 * 2/9 = 6/36, so the in-place product must reduce too, to 1/6.
  r *= Rational(2, 9);
  EXPECT_EQ(1, r.getNum());
  EXPECT_EQ(6, r.den);
  EXPECT_DOUBLE_EQ(-0.75, Rational(3, -4).toDouble());
  const Rational copy(r);
  EXPECT_TRUE(copy == r);
}

// Sums and products of many small fractions agree with double arithmetic and stay in lowest terms.
TEST(RationalTest, SumsAndProductsMatchDoubles) {
  for (int a = -6; a <= 6; ++a)
    for (int b = 1; b <= 6; ++b)
      for (int c = -5; c <= 5; ++c)
        for (int d = -4; d <= 4; ++d) {
          // Negative denominators belong to the sweep, but c/0 has no finite double to compare
          // with.
          if (d == 0) continue;
          const Rational x(a, b), y(c, d);
          for (const Rational& z : {x + y, x * y}) {
            EXPECT_GT(z.den, 0);
            // Also pins the form of zero, since gcd(0, den) is den and equals 1 only for 0/1.
            EXPECT_EQ(1, std::gcd(z.num, z.den)) << a << "/" << b << " " << c << "/" << d;
          }
          EXPECT_NEAR(double(a) / b + double(c) / d, (x + y).toDouble(), 1e-12);
          EXPECT_NEAR(double(a) / b * c / d, (x * y).toDouble(), 1e-12);
        }
}

// Intermediates beyond 32 bits whose reduced results fit are exact; results that do not fit stop,
// naming the operation. The truth is computed here in 64-bit integers.
TEST(RationalTest, WideIntermediatesGiveExactResults) {
  // Both constants fit an int while their product is near 2^61. They share no factor, so fractions
  // built from the two stay as given and force wide intermediates.
  const int big = 1 << 30;               // 2^30
  const int prime = 2147483647;          // 2^31 - 1
  // (2^30 / 3) * (3 / 2^30) = 1: the raw products are 3 * 2^30 over 3 * 2^30.
  const Rational one = Rational(big, 3) * Rational(3, big);
  EXPECT_EQ(1, one.num);
  EXPECT_EQ(1, one.den);
  // (p / 2^30) * (2^29 / p) = 1/2.
  const Rational half = Rational(prime, big) * Rational(big / 2, prime);
  EXPECT_EQ(1, half.num);
  EXPECT_EQ(2, half.den);
  // 1/p + (p-1)/p = 1 with cross products near 2^62.
  const Rational whole = Rational(1, prime) + Rational(prime - 1, prime);
  EXPECT_EQ(1, whole.num);
  EXPECT_EQ(1, whole.den);
  // -p/2 + p/2 = 0 and 2^30/7 + 2^30/7 = 2^31/7 does not fit, while 2^30/7 - 2^29/7 = 2^29/7 does.
  const Rational zero = Rational(-prime, 2) + Rational(prime, 2);
  EXPECT_EQ(0, zero.num);
  EXPECT_EQ(1, zero.den);
  const Rational diff = Rational(big, 7) + Rational(-big / 2, 7);
  EXPECT_EQ(big / 2, diff.num);
  EXPECT_EQ(7, diff.den);
  // Comparisons whose cross products exceed 32 bits.
  EXPECT_TRUE(Rational(prime - 1, prime) == Rational(prime - 1, prime));
  EXPECT_FALSE(Rational(prime - 1, prime) == Rational(prime - 2, prime - 1));
  EXPECT_TRUE(Rational(big, prime) * Rational(prime, big) == Rational(1, 1));
  // Results that were exact before stay the same: a sweep against 64-bit truth.
  for (int a = -40; a <= 40; a += 7)
    for (int b = 1; b <= 50; b += 9)
      for (int c = -30; c <= 30; c += 11)
        for (int d = 1; d <= 35; d += 6) {
          const Rational x(a, b), y(c, d);
          // The product of the denominators serves as the unreduced denominator of both the
          // product and the sum.
          const std::int64_t pn = std::int64_t{x.num} * y.num, pd = std::int64_t{x.den} * y.den;
          const std::int64_t sn = std::int64_t{x.num} * y.den + std::int64_t{y.num} * x.den;
          const Rational p = x * y, s = x + y;
          // Equality of the fractions is tested by cross multiplication, which needs no division.
          // The inputs are small enough that these products stay far within 64 bits.
          EXPECT_EQ(pn * p.den, std::int64_t{p.num} * pd);
          EXPECT_EQ(sn * s.den, std::int64_t{s.num} * pd);
          EXPECT_EQ(1, std::gcd(p.num, p.den));
          EXPECT_EQ(1, std::gcd(s.num, s.den));
        }
}

TEST(RationalTest, ResultsThatDoNotFitStop) {
  const int big = 1 << 30;
  const int prime = 2147483647;
  // Each result stays too large after reduction: 2^32 as numerator, 3p as denominator, 2^31 as
  // numerator over 7, and (2p-1) / (p(p-1)), which has no common factor to cancel.
  EXPECT_EQ("Rational product does not fit a 32-bit Rational\n",
            qbtest::stopMessageOf([&] { Rational(big, 1) * Rational(4, 1); }));
  EXPECT_EQ("Rational product does not fit a 32-bit Rational\n",
            qbtest::stopMessageOf([&] { Rational(1, prime) * Rational(1, 3); }));
  EXPECT_EQ("Rational sum does not fit a 32-bit Rational\n",
            qbtest::stopMessageOf([&] { Rational(big, 7) + Rational(big, 7); }));
  EXPECT_EQ("Rational sum does not fit a 32-bit Rational\n",
            qbtest::stopMessageOf([&] { Rational(1, prime) + Rational(1, prime - 1); }));
  // The one int quotient without an int value.
  EXPECT_EQ("Rational(a, b) does not fit a 32-bit Rational\n",
            qbtest::stopMessageOf([] { Rational(std::numeric_limits<int>::min(), -1); }));
  // The smallest int is accepted as an input when the reduced value fits: -2^31 / 2 is -2^30.
  const Rational smallest(std::numeric_limits<int>::min(), 2);
  EXPECT_EQ(-big, smallest.num);
  EXPECT_EQ(1, smallest.den);
  // Here the common divisor is 2^31, which is itself no int, yet the result must still reduce to
  // -1/0.
  const Rational infinite(std::numeric_limits<int>::min(), 0);
  EXPECT_EQ(-1, infinite.num);
  EXPECT_EQ(0, infinite.den);
  // The stops that were there stay: a sum that would be 0/0.
  QB_EXPECT_FATAL(Rational(1, 0) + Rational(-1, 0), "Rational(0, 0) has no value\n");
  QB_EXPECT_FATAL(Rational(big, 1) * Rational(4, 1),
                  "Rational product does not fit a 32-bit Rational\n");
}

TEST(RationalTest, ToIntAndGcd) {
  // The output is written even when the answer is false: it receives the quotient cut toward zero,
  // so 7/2 gives 3 and -7/2 gives -3.
  int out = 0;
  EXPECT_TRUE(Rational(6, 3).toInt(out));
  EXPECT_EQ(2, out);
  EXPECT_FALSE(Rational(7, 2).toInt(out));
  EXPECT_EQ(3, out);
  EXPECT_FALSE(Rational(-7, 2).toInt(out));
  EXPECT_EQ(-3, out);
  // The fields are set by hand because the constructor would move the sign to the numerator; toInt
  // must cope with a negative denominator by itself.
  Rational negativeDen(1, 1);
  negativeDen.num = 4;
  negativeDen.den = -1;
  EXPECT_TRUE(negativeDen.toInt(out));
  EXPECT_EQ(-4, out);
  auto infiniteToInt = [] {
    int value = 0;
    Rational(3, 0).toInt(value);
  };
  QB_EXPECT_FATAL(infiniteToInt(), "Rational with a zero denominator has no integer value\n");

  // These calls reach the library's own gcd, while the checks above use std::gcd as an independent
  // one.
  EXPECT_EQ(6, gcd(12, 18));
  EXPECT_EQ(5, gcd(5, 0));
  EXPECT_EQ(1, gcd(17, 5));
}

TEST(StridesTest, ComputeAndConvert) {
  // Starts with five stale entries to show that the vector is resized as well as filled. A box
  // without dimensions gets the single stride 0.
  std::vector<int> strides = {9, 9, 9, 9, 9};
  computeStrides({}, strides);
  EXPECT_EQ(std::vector<int>{0}, strides);
  computeStrides({3, 4}, strides);
  // Each stride is the product of the extents before it, and one more entry holds the number of
  // points, 12.
  EXPECT_EQ((std::vector<int>{1, 3, 12}), strides);
  // 2 * 1 + 1 * 3 = 5. Going back, 5 / 3 gives 1 for the second index and the remainder 2 for the
  // first.
  EXPECT_EQ(5, multiIndexToLinear({2, 1}, strides));
  std::vector<int> index;
  linearToMultiIndex(5, index, strides);
  EXPECT_EQ((std::vector<int>{2, 1}), index);
  linearToMultiIndex(11, index, strides);
  EXPECT_EQ((std::vector<int>{2, 3}), index);

  // Every point of a 3-D box maps to its own linear index and back.
  computeStrides({2, 3, 4}, strides);
  EXPECT_EQ(24, strides.back());
  int expected = 0;
  // The first index runs fastest in the linear order, so it has to be the innermost loop for the
  // counter to match.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i, ++expected) {
        EXPECT_EQ(expected, multiIndexToLinear({i, j, k}, strides));
        linearToMultiIndex(expected, index, strides);
        EXPECT_EQ((std::vector<int>{i, j, k}), index);
      }
  // A single stride means no dimensions, so the three entries left from the sweep must be removed.
  linearToMultiIndex(0, index, std::vector<int>{0});
  EXPECT_TRUE(index.empty());
}

} // namespace
