// Perfectly matched layers: the layer settings of an electromagnetic sub-configuration, the integer
// template of every layer region, and the layer coefficients S1, S2, S3 of a region at a point.
//
// A layer region's flag is 10000 + 100 k + 10 j + i, with i, j, k the codes of the x, y and z
// directions: 0 not absorbing, 1 depth measured from corner0, 2 from corner1. Flags below 2000 are
// ordinary regions. Each coefficient of a region is its integer template times the profile
// w_0 + w_1 d + ... + w_p d^p of the depth d of the point into the layer.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <vector>

#include "common/phyauxfunctions.h"

namespace qb {

// Per direction: -1 not absorbing, 0 depth from corner0, 1 from corner1; the coefficients.
template <typename T>
struct PMLValues {
  std::array<int, 3> refCrd{{-1, -1, -1}};
  std::array<T, 3> S1{};
  std::array<std::array<T, 3>, 3> S2{};
  std::array<T, 3> S3{};
};

// The integer template of a region flag.
struct PMLBase : PMLValues<int> {};

// The coefficients of a region flag: constant values, or the result of an evaluation at a point.
struct PMLConstant : PMLValues<double> {
  PMLConstant() = default;
  PMLConstant(const PMLConstant& other) = default;
  PMLConstant& operator=(const PMLConstant& other) = default;
};

class PMLData {
public:
  // The profile order; -1 means no layers.
  int order = -1;
  // w_0 ... w_order.
  std::vector<double> factors;
  // corner0 and corner1.
  std::array<std::array<double, 3>, 2> referenceCorners{{{{0.0, 0.0, 0.0}}, {{1.0, 1.0, 1.0}}}};
  std::map<int, PMLBase> baseTemplates;
  std::map<int, PMLConstant> constantValues;

  // The 27 templates (i outermost, k innermost), then setConstants().
  void setUp();
  // Nothing when order < 0. Otherwise the factor list must hold order + 1 values (else it stops
  // with "(sz != (pml_wOrder + 1))\n"); every region's constant values are w_0 times its template.
  void setConstants();
  // The coefficients of region flag at a point whose spatial coordinates are x[0 .. count-1] (x
  // may be null when the values turn out constant). Returns vd_z when there are no layers or the
  // flag is an ordinary region (out untouched), vd_c for constant values and vd_s for values that
  // depend on the point. Allocates nothing.
  valDepT evaluate(int flag, PMLConstant& out, const double* x, int count) const;

  void print(std::ostream& out) const;
};

// Reads one "{ order ... factors ... corner0 ... corner1 ... }" block; keys may repeat, the last
// value wins, and factors need the order before them.
std::istream& operator>>(std::istream& in, PMLData& data);
std::ostream& operator<<(std::ostream& out, const PMLData& data);

// The region flag of direction codes i (x), j (y), k (z), each 0, 1 or 2.
constexpr int pmlRegionFlag(int i, int j, int k) { return 10000 + 100 * k + 10 * j + i; }

}  // namespace qb
