// Small value types: the kind of an integration cell with its "initial" flag, exact rational
// numbers of two ints, and strides of an integer box with multi-index <-> linear index conversion.
#pragma once

#include <iosfwd>
#include <vector>

namespace qb {

// Kind of an integration cell (a facet or the interior of an element).
enum phyCell_t : int { noneCellT = 0, inflowT = 1, outflowT = 2, interiorT = 3, boundaryT = 4 };
// The same kinds with the inflow kind split by the initial flag.
enum phyCell_tWIni : int {
  initialWIniT = 0,
  nonInitialWIniT = 1,
  outflowWIniT = 2,
  interiorWIniT = 3,
  boundaryWIniT = 4
};

// Names "none", "inf", "out", "intr", "bndry"; an unknown word or value is fatal.
std::istream& operator>>(std::istream& in, phyCell_t& tp);
std::ostream& operator<<(std::ostream& out, phyCell_t tp);
// Names "initial", "nonInitial", "out", "intr", "bndry"; another value is fatal.
std::ostream& operator<<(std::ostream& out, phyCell_tWIni tp);

struct PhyCellType {
  phyCell_t ct = noneCellT;
  bool ini = false; // the facet lies on the initial time of the patch (inflow facets only)

  // ini with a kind other than inflowT is fatal.
  PhyCellType(phyCell_t ct = noneCellT, bool ini = false);
};
// "ct <kind>\tini\t<ini>"
std::ostream& operator<<(std::ostream& out, const PhyCellType& cellType);

// Exact rational number in lowest terms; the numerator carries the sign and the denominator is
// not negative. Products, sums and comparisons work on 64-bit intermediates, so every result
// whose reduced numerator and denominator fit in 32 bits is exact; a result that does not fit
// stops, naming the operation.
class Rational {
public:
  int num = 0;
  int den = 1;

  // a/b in lowest terms; b = 0 gives 1/0 (or -1/0); 0/0 is fatal, and so is a value whose
  // lowest terms do not fit (INT_MIN / -1).
  Rational(int a, int b);
  Rational(const Rational& other) = default;
  Rational& operator=(const Rational& other) = default;

  double toDouble() const;
  Rational& operator*=(const Rational& other);
  // 0 for zero, 1 for a positive value, -1 for a negative one.
  int sign() const;
  int getNum() const { return num; }
  // out = the value when it is an integer (returns true), else the quotient truncated toward zero
  // (returns false). A zero denominator is fatal.
  bool toInt(int& out) const;
};

bool operator==(const Rational& x, const Rational& y);
Rational operator*(const Rational& x, const Rational& y);
Rational operator+(const Rational& x, const Rational& y);

// Euclid: gcd(a, 0) = a, else gcd(b, a mod b).
int gcd(int a, int b);

// strides[0] = 1, strides[i] = sizes[i-1] * strides[i-1], n + 1 entries for n sizes; the last is
// the number of points of the box. No sizes give the single stride 0.
void computeStrides(const std::vector<int>& sizes, std::vector<int>& strides);
// Sum of index[i] * strides[i] over all but the last stride.
int multiIndexToLinear(const std::vector<int>& index, const std::vector<int>& strides);
// The inverse of multiIndexToLinear; index gets one entry fewer than strides.
void linearToMultiIndex(int linear, std::vector<int>& index, const std::vector<int>& strides);

}  // namespace qb
