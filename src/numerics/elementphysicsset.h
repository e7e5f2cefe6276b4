// The derivative-need record of element physics sets. It sits with the numerics because the basis
// values kept at a point record what they computed in it; the physics sets of elements (mesh)
// build on it.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <vector>

namespace qb {

// The most coordinate parts a derivative-need record holds (a run has at most space, time and an
// extra part).
constexpr std::size_t kMaxDerivParts = 6;

// Stops the run: a derivative-need record asked for more than kMaxDerivParts entries.
[[noreturn]] void derivPartsExceeded(std::size_t asked);

// A list of at most N entries kept inside the object: every element of a patch and every basis
// record at a point has derivative-need records, and they must not go to the heap. Reads and
// resizes like the std::vector it replaces; compares equal to a std::vector of the same entries.
template <class T, std::size_t N>
class InlineList {
public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  InlineList() = default;
  InlineList(std::initializer_list<T> values) { *this = values; }
  InlineList& operator=(std::initializer_list<T> values) {
    if (values.size() > N) derivPartsExceeded(values.size());
    size_ = 0;
    for (const T& v : values) items_[size_++] = v;
    return *this;
  }

  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_type i) { return items_[i]; }
  const T& operator[](size_type i) const { return items_[i]; }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

  // New entries take value; entries cut off are gone (a later growth sets them again).
  void resize(size_type n, const T& value = T()) {
    if (n > N) derivPartsExceeded(n);
    for (size_type i = size_; i < n; ++i) items_[i] = value;
    size_ = n;
  }
  void clear() { size_ = 0; }

private:
  std::array<T, N> items_{};
  size_type size_ = 0;
};

template <class T, std::size_t N>
bool operator==(const InlineList<T, N>& a, const InlineList<T, N>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
template <class T, std::size_t N, class U>
bool operator==(const InlineList<T, N>& a, const std::vector<U>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
template <class T, std::size_t N, class U>
bool operator==(const std::vector<U>& a, const InlineList<T, N>& b) { return b == a; }
template <class T, std::size_t N>
bool operator!=(const InlineList<T, N>& a, const InlineList<T, N>& b) { return !(a == b); }
template <class T, std::size_t N, class U>
bool operator!=(const InlineList<T, N>& a, const std::vector<U>& b) { return !(a == b); }
template <class T, std::size_t N, class U>
bool operator!=(const std::vector<U>& a, const InlineList<T, N>& b) { return !(b == a); }

using DerivFlagList = InlineList<int, kMaxDerivParts>;
using DerivFlagTable = InlineList<DerivFlagList, kMaxDerivParts>;

// Value, first-derivative and second-derivative flags per coordinate, with the highest order
// needed (-1 nothing, 0 the value, 1 first, 2 second derivatives). Flags only grow: each setting
// takes the larger of the old and the new flag, and a positive first (second) derivative flag
// lifts the order to at least 1 (2).
class DerivOrderFlags {
public:
  int computeDerOrderMax = -1;
  int computeH = 0;
  DerivFlagList computeDH;   // one per coordinate
  DerivFlagTable computeD2H; // coordinates x coordinates, kept symmetric

  // Everything off for n coordinates (at most kMaxDerivParts), order -1.
  explicit DerivOrderFlags(int numCrds = 0);

  int getNumberCrds() const { return static_cast<int>(computeDH.size()); }

  // computeH := valueFlag; for order > 0 the first-derivative list takes n entries, each raised to
  // firstFlag; for order >= 2 the table takes n x n entries, each raised to secondFlag.
  void set(int numCrds, int order, int valueFlag, int firstFlag, int secondFlag);
  // Raises every first-derivative flag; returns the number of coordinates.
  int setAllFirst(int flag);
  // Grows the table to n x n when smaller and raises every entry.
  void setAllSecond(int flag);
  // Raises (i, j) and mirrors it to (j, i). Stops for an index outside the table.
  void setSecond(int i, int j, int flag);
  // Takes the larger flag everywhere; a record with nothing set (order < 0 or no coordinates)
  // becomes a copy of other. Different numbers of coordinates stop the run.
  void merge(const DerivOrderFlags& other);
  // -1, 0 or 1: by order, then the value flag, the first-derivative flags and the table row by
  // row. Both records must have the same number of coordinates.
  int compare(const DerivOrderFlags& other) const;

private:
  void raiseOrder(int flag, int order);
};

std::ostream& operator<<(std::ostream& out, const DerivOrderFlags& flags);

}  // namespace qb
