// Perfectly matched layers: the layer settings of an electromagnetic sub-configuration, the integer
// template of every layer region, and the layer coefficients S1, S2, S3 of a region at a point.
//
// A layer region's flag is 10000 + 100 k + 10 j + i, with i, j, k the codes of the x, y and z
// directions: 0 not absorbing, 1 depth measured from corner0, 2 from corner1. Flags below 2000 are
// ordinary regions. Each coefficient of a region is its integer template times the profile
// w_0 + w_1 d + ... + w_p d^p of the depth d of the point into the layer.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <map>
#include <utility>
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

// An ordered map from region flags (printed and walked in flag order) that also keeps a direct
// index of the flags 10000 ... 10222, so that finding a layer region's entry costs no tree search.
// Every change of its entries goes through its own operations, which keep the index in step (the
// map itself is a private base); values may be changed in place.
template <typename T>
class PMLRegionMap : private std::map<int, T> {
  using Base = std::map<int, T>;

public:
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::size_type;
  using typename Base::value_type;

  PMLRegionMap() { index_.fill(nullptr); }
  PMLRegionMap(const PMLRegionMap& other) : Base(other) { reindex(); }
  PMLRegionMap(PMLRegionMap&& other) noexcept : Base(std::move(other)) {
    reindex();
    other.reindex();
  }
  PMLRegionMap& operator=(const PMLRegionMap& other) {
    if (this != &other) {
      Base::operator=(other);
      reindex();
    }
    return *this;
  }
  PMLRegionMap& operator=(PMLRegionMap&& other) noexcept {
    if (this != &other) {
      Base::operator=(std::move(other));
      reindex();
      other.reindex();
    }
    return *this;
  }
  ~PMLRegionMap() = default;

  using Base::at;
  using Base::begin;
  using Base::cbegin;
  using Base::cend;
  using Base::count;
  using Base::empty;
  using Base::end;
  using Base::find;
  using Base::size;

  T& operator[](int flag) {
    T& value = Base::operator[](flag);
    if (indexed(flag)) index_[slot(flag)] = &value;
    return value;
  }
  std::pair<iterator, bool> insert(const value_type& entry) {
    const std::pair<iterator, bool> result = Base::insert(entry);
    if (indexed(result.first->first)) index_[slot(result.first->first)] = &result.first->second;
    return result;
  }
  size_type erase(int flag) {
    if (indexed(flag)) index_[slot(flag)] = nullptr;
    return Base::erase(flag);
  }
  iterator erase(const_iterator position) {
    if (indexed(position->first)) index_[slot(position->first)] = nullptr;
    return Base::erase(position);
  }
  void clear() {
    Base::clear();
    index_.fill(nullptr);
  }

  // The entry of flag; null when there is none.
  const T* lookUp(int flag) const {
    if (indexed(flag)) return index_[slot(flag)];
    const const_iterator found = Base::find(flag);
    return found == Base::end() ? nullptr : &found->second;
  }

private:
  static constexpr int kFirstIndexed = 10000;
  static constexpr int kIndexed = 223;
  static bool indexed(int flag) {
    return static_cast<unsigned>(flag - kFirstIndexed) < static_cast<unsigned>(kIndexed);
  }
  static std::size_t slot(int flag) { return static_cast<std::size_t>(flag - kFirstIndexed); }
  void reindex() {
    index_.fill(nullptr);
    for (auto& entry : static_cast<Base&>(*this))
      if (indexed(entry.first)) index_[slot(entry.first)] = &entry.second;
  }

  std::array<T*, kIndexed> index_;
};

class PMLData {
public:
  // The profile order; -1 means no layers.
  int order = -1;
  // w_0 ... w_order.
  std::vector<double> factors;
  // corner0 and corner1.
  std::array<std::array<double, 3>, 2> referenceCorners{{{{0.0, 0.0, 0.0}}, {{1.0, 1.0, 1.0}}}};
  PMLRegionMap<PMLBase> baseTemplates;
  PMLRegionMap<PMLConstant> constantValues;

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
