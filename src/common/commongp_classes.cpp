/*
 * Converts cell kinds to and from their names, does exact arithmetic on fractions of two ints, and
 * maps multi-indices of a box to linear positions and back. The name tables are indexed by enum
 * value. Construction, products and sums of fractions all pass through one reduction, which works
 * in 64 bits, settles the sign and stops when the result does not fit. The index conversions both
 * rely on the stride list that computeStrides builds.
 */
#include "common/commongp_classes.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <istream>
#include <ostream>
#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

// Entry i names the enum value i in both tables, so a change to either enum needs the same change
// here and in the 0..4 limits of the operators.
const char* const kCellNames[] = {"none", "inf", "out", "intr", "bndry"};
const char* const kCellNamesWIni[] = {"initial", "nonInitial", "out", "intr", "bndry"};

} // namespace

std::istream& operator>>(std::istream& in, phyCell_t& tp) {
  std::string word;
  in >> word;
  // At the end of the input word stays empty, matches no name and ends in the fatal stop below the
  // loop.
  for (int i = 0; i < 5; ++i) {
    if (word == kCellNames[i]) {
      tp = static_cast<phyCell_t>(i);
      return in;
    }
  }
  QB_FATAL("update istream& operator>>(istream& input, phyCell_t& tp)\n");
}

std::ostream& operator<<(std::ostream& out, phyCell_t tp) {
  const int i = static_cast<int>(tp);
  if (i < 0 || i > 4) QB_FATAL("update ostream& operator<<(ostream& output, phyCell_t tp)!\n");
  return out << kCellNames[i];
}

std::ostream& operator<<(std::ostream& out, phyCell_tWIni tp) {
  const int i = static_cast<int>(tp);
  if (i < 0 || i > 4)
    QB_FATAL("update ostream& operator<<(ostream& output, phyCell_tWIni tp)!\n");
  return out << kCellNamesWIni[i];
}

PhyCellType::PhyCellType(phyCell_t ct_, bool ini_) : ct(ct_), ini(ini_) {
  if (ini && ct != inflowT) QB_FATAL("intial facet is not inflow\n");
}

std::ostream& operator<<(std::ostream& out, const PhyCellType& cellType) {
  out << "ct " << cellType.ct << "\tini\t" << cellType.ini;
  return out;
}

namespace {

std::int64_t gcd64(std::int64_t a, std::int64_t b) {
  while (b != 0) {
    const std::int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// a/b in lowest terms into num and den, the sign on the numerator (negative when exactly one of a
// and b is); operation names the computation in the stop when the result does not fit in 32
// bits. The operands are 32-bit ints, products of two of them or sums of two such products, so
// their magnitudes stay below 2^63.
void reduceInto(std::int64_t a, std::int64_t b, const char* operation, int& numOut, int& denOut) {
  if (a == 0 && b == 0) QB_FATAL("Rational(0, 0) has no value\n");
  const std::int64_t A = a < 0 ? -a : a;
  const std::int64_t B = b < 0 ? -b : b;
  // The first Euclid step is written out so that B = 0 skips the modulo; g = A then reduces the
  // numerator to 1. For 6 / -4: g = gcd(4, 2) = 2, giving 3 and 2, and the sign rule makes it
  // -3/2. For 0 / 5: g = 5, giving 0/1.
  const std::int64_t g = B != 0 ? gcd64(B, A % B) : A;
  const std::int64_t den = B / g;
  std::int64_t num = A / g;
  if ((a >= 0 && b < 0) || (a < 0 && b >= 0)) num = -num;
  // Checked while still in 64 bits, since the casts below would lose the excess. den is a quotient
  // of magnitudes, so its upper limit is enough.
  if (num < std::numeric_limits<int>::min() || num > std::numeric_limits<int>::max() ||
      den > std::numeric_limits<int>::max())
    QB_FATAL(std::string(operation) + " does not fit a 32-bit Rational\n");
  numOut = static_cast<int>(num);
  denOut = static_cast<int>(den);
}

} // namespace

Rational::Rational(int a, int b) { reduceInto(a, b, "Rational(a, b)", num, den); }

double Rational::toDouble() const { return static_cast<double>(num) / den; }

Rational& Rational::operator*=(const Rational& other) {
  *this = *this * other;
  return *this;
}

int Rational::sign() const {
  if (num == 0) return 0;
  if ((num > 0 && den > 0) || (num < 0 && den <= 0)) return 1;
  return -1;
}

bool Rational::toInt(int& out) const {
  // In lowest terms an integer has denominator 1, so no remainder test is needed: 6/3 is stored as
  // 2/1, while 7/2 reaches the division and gives 3 with false.
  if (den == 1) {
    out = num;
    return true;
  }
  if (den == -1) {
    out = -num;
    return true;
  }
  if (den == 0) QB_FATAL("Rational with a zero denominator has no integer value\n");
  out = num / den;
  return false;
}

bool operator==(const Rational& x, const Rational& y) {
  return std::int64_t{x.num} * y.den == std::int64_t{x.den} * y.num;
}

Rational operator*(const Rational& x, const Rational& y) {
  // A placeholder that reduceInto overwrites. The int constructor could not take the raw products:
  // 100000/7 * 70000/3 has the numerator 7000000000, beyond 32 bits, yet reduces to 1000000000/3.
  Rational product(0, 1);
  reduceInto(std::int64_t{x.num} * y.num, std::int64_t{x.den} * y.den, "Rational product",
             product.num, product.den);
  return product;
}

// The numerator N and the non-negative denominator M reduce exactly as the constructor does.
Rational operator+(const Rational& x, const Rational& y) {
  // Plain cross-multiplication, with the reduction left to reduceInto: 1/6 + 1/3 gives 9/18 and
  // then 1/2.
  const std::int64_t denominator = std::int64_t{x.den} * y.den;
  Rational sum(0, 1);
  reduceInto(std::int64_t{x.num} * y.den + std::int64_t{x.den} * y.num,
             denominator < 0 ? -denominator : denominator, "Rational sum", sum.num, sum.den);
  return sum;
}

int gcd(int a, int b) {
  // The sign follows the operands, as % does in C++: gcd(4, -2) is -2.
  while (b != 0) {
    const int r = a % b;
    a = b;
    b = r;
  }
  return a;
}

void computeStrides(const std::vector<int>& sizes, std::vector<int>& strides) {
  const std::size_t n = sizes.size();
  strides.assign(n + 1, 0);
  if (n == 0) return;
  strides[0] = 1;
  // The first index runs fastest: sizes {2, 3, 4} give strides {1, 2, 6, 24}. The products are
  // ints, so the point count of the box must fit in one.
  for (std::size_t i = 1; i <= n; ++i) strides[i] = sizes[i - 1] * strides[i - 1];
}

int multiIndexToLinear(const std::vector<int>& index, const std::vector<int>& strides) {
  QB_DEBUG_CHECK(index.size() + 1 >= strides.size(), "multi-index shorter than its strides\n");
  int linear = 0;
  // The last stride is the box's point count and belongs to no index. With strides {1, 2, 6, 24},
  // index {1, 2, 3} gives 1 + 4 + 18 = 23.
  for (std::size_t i = 0; i + 1 < strides.size(); ++i) linear += index[i] * strides[i];
  return linear;
}

void linearToMultiIndex(int linear, std::vector<int>& index, const std::vector<int>& strides) {
  if (strides.empty()) {
    index.clear();
    return;
  }
  index.resize(strides.size() - 1);
  int rest = linear;
  // Goes from the largest stride down, each remainder being what the smaller strides must express:
  // 23 gives 23 / 6 = 3 rest 5, 5 / 2 = 2 rest 1, 1 / 1 = 1. The strides divided by must not be 0,
  // so sizes before the last have to be positive.
  for (std::size_t i = index.size(); i-- > 0;) {
    index[i] = rest / strides[i];
    rest %= strides[i];
  }
}

}  // namespace qb
