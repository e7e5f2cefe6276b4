/*
 * Builds, evaluates, prints and reads the layer coefficients S1, S2 and S3. The stream reader
 * fills only the order, the factors and the two corners; it derives nothing, so setUp() has to
 * follow before evaluate() can find a layer region. setUp() writes one integer template per region
 * flag, and setConstants() scales each by w_0 into a second map with the same flags. evaluate()
 * looks a flag up there, returns that entry as it is for order 0, and otherwise adds the
 * depth-dependent rest of the profile times the template.
 */
#include "physics/em/empml.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// Regions with a flag below this are ordinary (no layer).
constexpr int kFirstLayerFlag = 2000;

// Codes 1 and 2 give the same S1, S2 and S3 and differ only in refCrd, since sx, sy and sz just
// tell whether a direction absorbs. For i = 1, j = k = 0: S1 = (1, 0, 0), the diagonal of S2 =
// (-1, 1, 1), S2[1][2] = S2[2][1] = 1, and S3 = (1, 0, 0).
void fillTemplate(int i, int j, int k, PMLBase& t) {
  const int sx = i != 0 ? 1 : 0;
  const int sy = j != 0 ? 1 : 0;
  const int sz = k != 0 ? 1 : 0;
  t.refCrd = {{i - 1, j - 1, k - 1}};
  t.S1 = {{sx, sy, sz}};
  t.S2[0] = {{sy + sz - sx, sz, sy}};
  t.S2[1] = {{sz, sx + sz - sy, sx}};
  t.S2[2] = {{sy, sx, sx + sy - sz}};
  t.S3 = {{(sx - sy) * (sx - sz), (sy - sx) * (sy - sz), (sz - sx) * (sz - sy)}};
}

// out := c + factor * t, element-wise, with c's refCrd (one pass, so that an evaluation at a point
// reads the constant values and the template once).
void setScaledSum(const PMLConstant& c, const PMLBase& t, double factor, PMLConstant& out) {
  out.refCrd = c.refCrd;
  for (int d = 0; d < 3; ++d) {
    out.S1[d] = c.S1[d] + factor * t.S1[d];
    out.S3[d] = c.S3[d] + factor * t.S3[d];
    for (int e = 0; e < 3; ++e) out.S2[d][e] = c.S2[d][e] + factor * t.S2[d][e];
  }
}

// Deduces T through the base class, so it takes both PMLBase (int) and PMLConstant (double).
template <typename T>
void printValues(std::ostream& out, int flag, const PMLValues<T>& v) {
  out << "index\t" << flag << "\n";
  out << "refCrd";
  for (int x : v.refCrd) out << "\t" << x;
  out << "\n" << "S1";
  for (T x : v.S1) out << "\t" << x;
  out << "\n" << "S3";
  for (T x : v.S3) out << "\t" << x;
  out << "\n" << "S2";
  for (const auto& row : v.S2) {
    out << "\n";
    for (T x : row) out << "\t" << x;
  }
  out << "\n" << "\n";
}

void readCorner(std::istream& in, std::array<double, 3>& corner) {
  for (double& x : corner) x = readValueOrFatal<double>(in);
}

}  // namespace

// Code 0 in all three directions also gets an entry, flag 10000, whose coefficients are all zero.
void PMLData::setUp() {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) fillTemplate(i, j, k, baseTemplates[pmlRegionFlag(i, j, k)]);
  setConstants();
}

// Must run again after a change of order or factors, because evaluate() reads the stored products
// for the w_0 part; existing entries are overwritten.
void PMLData::setConstants() {
  if (order < 0) return;
  if (factors.size() != static_cast<std::size_t>(order) + 1) QB_FATAL("(sz != (pml_wOrder + 1))\n");
  const double w0 = factors[0];
  for (const auto& [flag, t] : baseTemplates) {
    PMLConstant& c = constantValues[flag];
    c.refCrd = t.refCrd;
    for (int d = 0; d < 3; ++d) {
      c.S1[d] = w0 * t.S1[d];
      c.S3[d] = w0 * t.S3[d];
      for (int e = 0; e < 3; ++e) c.S2[d][e] = w0 * t.S2[d][e];
    }
  }
}

valDepT PMLData::evaluate(int flag, PMLConstant& out, const double* x, int count) const {
  if (order < 0) return vd_z;
  const PMLConstant* constant = constantValues.lookUp(flag);
  if (constant == nullptr) {
    if (flag < kFirstLayerFlag) return vd_z;
    QB_FATAL("error general PML, implementation should be extended for this case\n");
  }
  if (order == 0) {
    out = *constant;
    return vd_c;
  }

  // The constant entry already holds w_0 times the template, so only the higher terms are still
  // needed.
  const PMLBase* base = baseTemplates.lookUp(flag);
  if (base == nullptr) QB_FATAL("flag component exists in constant pml but not in base\n");
  if (x == nullptr) QB_FATAL("crd cannot be null for nonconstant PML\n");
  const PMLBase& t = *base;

  double depth2 = 0.0;
  for (int d = 0; d < 3; ++d) {
    const int corner = t.refCrd[d];
    if (corner < 0) continue;
    // A region that absorbs in a direction the point has no coordinate for cannot be measured.
    if (d >= count)
      QB_FATAL("the layer region " + std::to_string(flag) + " measures its depth along coordinate " +
               std::to_string(d) + " but the point has " + std::to_string(count) +
               " spatial coordinates\n");
    // Squaring drops the sign, and several absorbing directions combine into one distance. Flag
    // 10021 with the default corners and the point (3, 5) gives differences 3 - 0 and 5 - 1, so
    // the depth is 5.
    const double delta = x[d] - referenceCorners[corner][d];
    depth2 += delta * delta;
  }
  const double depth = std::sqrt(depth2);

  // w_1 d + ... + w_p d^p, over the factors that exist.
  double increment = 0.0;
  // Multiplied before each use, so the sum starts at w_1. With factors 1, 2, 3 and depth 5 the
  // increment is 2 * 5 + 3 * 25 = 85, and a template entry of 1 ends as 1 + 85 = 86.
  double power = 1.0;
  const int last = std::min<int>(order, static_cast<int>(factors.size()) - 1);
  for (int i = 1; i <= last; ++i) {
    power *= depth;
    increment += factors[i] * power;
  }
  setScaledSum(*constant, t, increment, out);
  return vd_s;
}

void PMLData::print(std::ostream& out) const {
  out << "PMLBase\n";
  for (const auto& [flag, t] : baseTemplates) printValues(out, flag, t);
  out << "PMLConstant\n";
  for (const auto& [flag, c] : constantValues) printValues(out, flag, c);
}

std::ostream& operator<<(std::ostream& out, const PMLData& data) {
  data.print(out);
  return out;
}

std::istream& operator>>(std::istream& in, PMLData& data) {
  bool orderGiven = false;
  KeywordBlock block("PML block");
  block
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"),
               BlockFailure("invalid file format for reading double\n", BlockStop::Fatal, "buf\n"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("order", data.order)
      .alias("Order")
      .marks(orderGiven)
      .key("factors",
           [&data, &orderGiven](std::istream& s) {
             // The order fixes how many numbers follow the key. An order repeated later with
             // another value leaves the list at its old length, which setConstants() rejects.
             if (!orderGiven) QB_FATAL("First need to specify the order of PML");
             // Widened before adding 1, so the largest int order does not overflow.
             const long long count = static_cast<long long>(data.order) + 1;
             checkInputCount(count, "the PML block", "factors");
             // A repeated key replaces the earlier list instead of extending it.
             data.factors.clear();
             for (long long i = 0; i < count; ++i)
               data.factors.push_back(readValueOrFatal<double>(s));
           })
      .alias("Factors")
      .alias("factor")
      .alias("Factor")
      .key("corner0", [&data](std::istream& s) { readCorner(s, data.referenceCorners[0]); })
      .alias("Corner0")
      .key("corner1", [&data](std::istream& s) { readCorner(s, data.referenceCorners[1]); })
      .alias("Corner1");
  block.read(in);
  return in;
}

}  // namespace qb
