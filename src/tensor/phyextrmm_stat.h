// Where an extreme value occurred (gLoc: identifying numbers and coordinates), the running time
// integral of sampled tensors, and the Euclidean norm of an array.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include <blitz/array.h>

#include "tensor/phytensor.h"

namespace qb {

class gLoc {
public:
  std::vector<std::int64_t> ids;
  std::vector<double> crd;

  gLoc() = default;
  // Locations are not numbers: the tensor template's zero element stops here ("invalid call").
  explicit gLoc(double);
  // crd := the entries of x followed by t.
  void setCrd(const blitz::Array<double, 1>& x, double t);
};

// "ids: " n " : " each id and a tab, "crd: " m " : " a tab before each coordinate; no line end.
std::ostream& operator<<(std::ostream& out, const gLoc& loc);
std::istream& operator>>(std::istream& in, gLoc& loc);
// Arithmetic on locations, which rotation, reflection and symmetric parts would need: "invalid call".
[[noreturn]] void gLocInvalidOperation(int factor, const gLoc& loc);
[[noreturn]] void gLocInvalidSum(const gLoc& a, const gLoc& b);

extern template class vTensor<gLoc>;

// out[b] = integral of v from t[0] to t[b], for the first count samples (count < 0: all).
// uniform (equal steps, count > 2): trapezoid, Simpson, three-eighths, then Simpson over the last
// two steps; otherwise the trapezoid rule on the given times.
void cumulativeTimeIntegral(const std::vector<double>& t, const std::vector<vTensor<double>>& v,
                            std::vector<vTensor<double>>& out, int count, bool uniform);
void cumulativeTimeIntegral(const std::vector<double>& t, const std::vector<double>& v,
                            std::vector<double>& out, int count, bool uniform);

// sqrt of the sum of squares in index order; 0 for an empty array.
double vectorNorm2(const blitz::Array<double, 1>& x);

}  // namespace qb
