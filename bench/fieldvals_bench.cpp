// Field values of an assembly point of a 3-D elastic element: twelve keys with values and
// derivatives on the interior and on two facet slots. Presence queries (ComputedValDVal) and
// look-ups (lookupValDVal) on the holder against the same look-ups in flat sorted arrays of
// (packed key, entry). Then the allocations of a holder cleared and refilled with the same keys,
// against the same refill of plain std::map sides.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

constexpr int kFacetElements = 2;

// The keys of the point: displacement, velocity, strain, stress, momentum and their rates and
// gradients, as an elastic element asks for them.
std::vector<PhyFldC> pointKeys() {
  return {PhyFldC(1, Val),  PhyFldC(1, DT),  PhyFldC(1, DX), PhyFldC(2, Val),
          PhyFldC(2, DT),   PhyFldC(3, Val), PhyFldC(3, DT), PhyFldC(4, Val),
          PhyFldC(4, DX),   PhyFldC(5, Val), PhyFldC(5, DT), PhyFldC(6, Val)};
}

// The order in which terms ask: not the key order.
std::vector<PhyFldC> queryOrder() {
  std::vector<PhyFldC> keys = pointKeys();
  std::vector<PhyFldC> order;
  for (std::size_t i = 0; i < keys.size(); ++i) order.push_back(keys[(i * 5 + 3) % keys.size()]);
  return order;
}

vTensor<double> valueOf(int i) {
  vTensor<double> t;
  t.setOrderDimType(1, 3, tenFULL);
  for (int k = 0; k < 3; ++k) t(k) = i + 0.25 * k;
  return t;
}

dTensor derivativeOf(const vTensor<double>& value, int start) {
  dTensor d;
  d.setShapeFromTensor(value);
  d.growLims(start, start + 24);
  return d;
}

void fillSide(PhySideFields& side, int sideIndex) {
  const std::vector<PhyFldC> keys = pointKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const vTensor<double> value = valueOf(static_cast<int>(i) + 100 * sideIndex);
    side.eVals[keys[i]] = value;
    side.eDValDeI[keys[i]] = derivativeOf(value, 0);
    for (int j = 0; j < kFacetElements; ++j) side.eDValDeF[j][keys[i]] = derivativeOf(value, 24);
  }
}

// The baseline: one flat array per map, sorted by the packed key (the maps' order).
std::uint64_t packed(const PhyFldC& key) { return packedKey(key); }

template <class T>
struct FlatMap {
  std::vector<std::pair<std::uint64_t, T>> entries;
  const T* find(std::uint64_t key) const {
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), key,
        [](const std::pair<std::uint64_t, T>& e, std::uint64_t k) { return e.first < k; });
    return it != entries.end() && it->first == key ? &it->second : nullptr;
  }
};

template <class Map>
void copySorted(const Map& map, FlatMap<typename Map::mapped_type>& flat) {
  for (const auto& entry : map) flat.entries.emplace_back(packed(entry.first), entry.second);
  std::sort(flat.entries.begin(), flat.entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

struct FlatSide {
  FlatMap<vTensor<double>> vals;
  FlatMap<dTensor> dI;
  FlatMap<dTensor> dF[kFacetElements];
  explicit FlatSide(const PhySideFields& side) {
    copySorted(side.eVals, vals);
    copySorted(side.eDValDeI, dI);
    for (int j = 0; j < kFacetElements; ++j) copySorted(side.eDValDeF[j], dF[j]);
  }
};

bool presentValue(const vTensor<double>* v) { return v != nullptr && !v->isEmpty(); }
bool presentDValue(const dTensor* d) {
  return d != nullptr && (d->state != 0 || !d->tensor.isEmpty());
}

// Per key and side: the presence of the value and of every derivative set, then the look-up of
// the value and of the interior derivative; the sum of the first components found.
double oursPass(const PhyFieldVals& constHolder, PhyFieldVals& holder,
                const std::vector<PhyFldC>& order) {
  FlagPair both;
  both.set(true, true);
  double sum = 0.0;
  for (int side = -1; side < kFacetElements; ++side) {
    for (const PhyFldC& key : order) {
      if (!constHolder.ComputedValDVal(key, side, 0, both, false)) continue;
      vTensor<double>* value = nullptr;
      dTensor* derivative = nullptr;
      FlagPair missing;
      if (holder.cVal.lookupValDVal(key, side, -1, both, value, derivative, missing))
        sum += (*value)[0] + derivative->state;
    }
  }
  return sum;
}

double flatPass(const std::vector<FlatSide>& sides, const std::vector<PhyFldC>& order) {
  double sum = 0.0;
  for (int side = -1; side < kFacetElements; ++side) {
    const FlatSide& s = sides[static_cast<std::size_t>(side + 1)];
    for (const PhyFldC& key : order) {
      const std::uint64_t k = packed(key);
      if (!presentValue(s.vals.find(k)) || !presentDValue(s.dI.find(k))) continue;
      bool all = true;
      for (int j = 0; j < kFacetElements && all; ++j) all = presentDValue(s.dF[j].find(k));
      if (!all) continue;
      // The look-up is a query of its own, as on the holder: the compiler may not reuse the
      // searches above for it.
      qbbench::clobber();
      const vTensor<double>* value = s.vals.find(k);
      const dTensor* derivative = s.dI.find(k);
      if (presentValue(value) && presentDValue(derivative))
        sum += (*value)[0] + derivative->state;
    }
  }
  return sum;
}

// The sides of a frame as plain std::maps, set up as a point's holder is: every map emptied.
struct PlainSide {
  std::map<PhyFldC, vTensor<double>> eVals;
  std::map<PhyFldC, dTensor> eDValDeI;
  std::vector<std::map<PhyFldC, dTensor>> eDValDeF;
};
struct PlainFrame {
  PlainSide eI;
  std::vector<PlainSide> eF;
  std::map<PhyFldC, vTensor<double>> delValF, aveValF;
  std::vector<std::map<PhyFldC, dTensor>> DdelValF, DaveValF;
  void init(int n, int t) {
    eF.resize(static_cast<std::size_t>(t));
    initSide(eI, t);
    for (PlainSide& s : eF) initSide(s, t);
    DdelValF.resize(static_cast<std::size_t>(n));
    DaveValF.resize(static_cast<std::size_t>(n));
    delValF.clear();
    aveValF.clear();
    for (auto& set : DdelValF) set.clear();
    for (auto& set : DaveValF) set.clear();
  }
  static void initSide(PlainSide& s, int t) {
    s.eVals.clear();
    s.eDValDeI.clear();
    s.eDValDeF.resize(static_cast<std::size_t>(t));
    for (auto& set : s.eDValDeF) set.clear();
  }
  std::vector<PlainSide*> sides() {
    std::vector<PlainSide*> all = {&eI};
    for (PlainSide& s : eF) all.push_back(&s);
    return all;
  }
};

// One point: the set-up, then every key's entries created on first write (default entries: map
// nodes and the derivatives' limits arrays are what a refill can allocate).
template <class Frame, class Side>
void refillPoint(Frame& frame, const std::vector<Side*>& sides, const std::vector<PhyFldC>& keys) {
  for (auto* side : sides) {
    for (const PhyFldC& key : keys) {
      side->eVals[key];
      side->eDValDeI[key];
      for (auto& set : side->eDValDeF) set[key];
    }
  }
  for (const PhyFldC& key : keys) {
    frame.delValF[key];
    frame.aveValF[key];
    for (auto& set : frame.DdelValF) set[key];
    for (auto& set : frame.DaveValF) set[key];
  }
}

std::vector<PhySideFields*> sidesOf(PhyElementFields& f) {
  std::vector<PhySideFields*> all = {&f.eI};
  for (PhySideFields& s : f.eF) all.push_back(&s);
  return all;
}

// Allocations per point of a warm refill.
template <class Point>
double measureRefill(Point point) {
  point();
  point();
  const int points = 10;
  qbtest::AllocationWatch watch;
  for (int i = 0; i < points; ++i) point();
  return static_cast<double>(watch.count()) / points;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Field values of an elastic assembly point: queries and look-ups", opt);

  PhyFieldVals holder;
  holder.cellT = PhyCellType(interiorT, false);
  holder.cVal.init(kFacetElements, kFacetElements, true);
  fillSide(holder.cVal.eI, 0);
  for (int k = 0; k < kFacetElements; ++k) fillSide(holder.cVal.eF[k], k + 1);
  std::vector<FlatSide> flat;
  flat.emplace_back(holder.cVal.eI);
  for (int k = 0; k < kFacetElements; ++k) flat.emplace_back(holder.cVal.eF[k]);
  const std::vector<PhyFldC> order = queryOrder();

  const double oursSum = oursPass(holder, holder, order);
  const double flatSum = flatPass(flat, order);
  rep.check(oursSum == flatSum && oursSum > 0.0, "the holder and the flat arrays find the same");
  // 36 key-side pairs, each present: sum of first components plus state 2.
  double expected = 0.0;
  for (int side = 0; side <= kFacetElements; ++side)
    for (int i = 0; i < 12; ++i) expected += i + 100 * side + 2;
  rep.check(oursSum == expected, "every entry found with its value");
  // A key that is not there is absent on both.
  {
    FlagPair both;
    both.set(true, true);
    rep.check(!holder.ComputedValDVal(PhyFldC(9, Val), 0, 0, both, false),
              "an absent key is absent");
  }

  rep.add(qbbench::comparePair(
      "36 presence queries and look-ups", opt,
      [&] { qbbench::keep(oursPass(holder, holder, order)); },
      [&] { qbbench::keep(flatPass(flat, order)); }));

  // Refill of a point's maps with the same keys.
  const std::vector<PhyFldC> keys = pointKeys();
  // The side lists are made once: the slots stay where they are while their count does not change.
  PhyElementFields frame;
  frame.init(kFacetElements, kFacetElements, true);
  const std::vector<PhySideFields*> frameSides = sidesOf(frame);
  const double ours = measureRefill([&] {
    frame.init(kFacetElements, kFacetElements, true);
    refillPoint(frame, frameSides, keys);
  });
  PlainFrame plain;
  plain.init(kFacetElements, kFacetElements);
  const std::vector<PlainSide*> plainSides = plain.sides();
  const double base = measureRefill([&] {
    plain.init(kFacetElements, kFacetElements);
    refillPoint(plain, plainSides, keys);
  });
  rep.check(ours == 0.0, "a refilled holder allocates nothing (no map node, no limits array)");
  rep.check(base > 0.0, "plain maps allocate their nodes again");

  const int status = rep.finish();
  if (!opt.smoke) {
    std::printf("refill of a point, allocations per point: holder %.1f, plain std::map %.1f\n",
                ours, base);
  }
  return status;
}
