// User-supplied functions: the polymorphic function base, and a function of one or two inputs
// given either by a known form with coefficients ("analytical") or by values on a grid
// ("pointwise", linear or bilinear interpolation, inverse for one input).
//
// Text form:
//   analytical <name> <count> <c0> ... <c(count-1)>       name: exp1, exp2, poly1, poly2, poly3
//   pointwise <dims> <size0> [<size1>] <numComponents> { <i> <x0> [<j> <x1>] <value> ... }
//   file <path>                                            the record read from that file
// "inf" and "-inf" (any case) stand for +-1,000,000 and are written back as "Inf" / "-Inf".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qb {

// Base of the random variables and the angle functions.
class abstractFunction {
public:
  virtual ~abstractFunction() = default;
  virtual double evaluate(const std::vector<double>& x) = 0;
  virtual std::istream& read(std::istream& in) = 0;

  int intParam0 = 0;
  int intParam1 = 0;
  std::string name;
  std::vector<double> params;
};

class SimpleDataInterpolation {
public:
  // One list of increasing coordinates per input (1 or 2 lists).
  std::vector<std::vector<double>> grid;
  // values[i][j][k]: first input i, second input j (a single j for one input), component k.
  std::vector<std::vector<std::vector<double>>> values;
  bool analytical = false;
  std::vector<double> coefficients;
  int coefficientCount = 0;
  std::string functionName; // lower case

  double evaluate(const std::vector<double>& x) const;
  // x such that the one-input function gives F.
  double inverse(double F) const;
  void allocate(int size0, int size1, int numComponents);
  // sizes = {size0, size1}; size1 is 0 when size0 is 0.
  void getSizes(std::vector<int>& sizes) const;
  int getSize(int index) const;
  double& valueRef(int i, int j, int k);
  int numComponents() const;
};

std::istream& operator>>(std::istream& in, SimpleDataInterpolation& data);
std::ostream& operator<<(std::ostream& out, const SimpleDataInterpolation& data);

// The grid positions around x in the increasing list g: [p] on a hit (within 2^-52), [p, p+1]
// when x lies strictly between, empty when x lies outside [g.front(), g.back()].
void findBracket(std::vector<int>& out, const std::vector<double>& g, double x);

// "inf" -> 1e6, "-inf" -> -1e6 (any case), otherwise the number; a text that is neither stops
// the process.
double parseInterpolationValue(const std::string& text);
// "Inf" within 1e5 of 1e6, "-Inf" within 1e5 of -1e6, otherwise six significant digits.
std::string interpolationValueText(double value);

// A list of doubles with a flag.
class STLVector {
public:
  // n copies of value (none for n <= 0).
  explicit STLVector(double value = 0.0, int n = 0);
  STLVector(const STLVector& other);
  STLVector& operator=(const STLVector& other);

  std::vector<double> values;
  bool flag = true;
};

}  // namespace qb
