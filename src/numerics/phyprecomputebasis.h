// Values of a plain element basis and its derivatives along the basis directions at one point of
// the reference cell, kept for the run: at the quadrature points of integration cells the natural
// coordinates repeat from element to element (a rule's points under a vertex order), so each is
// evaluated once and only the map to spacetime derivatives is left per element. The run's
// precomputed tables own one (cleared with the run); nothing is shared between runs.
//
// An entry is keyed by everything its contents follow from: the basis family, order, dimension and
// layer count, the derivative order of the evaluation and the exact bits of the coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "common/vectortype.h"
#include "numerics/phybasis.h"

namespace qb {

struct ReferenceBasisKey {
  static constexpr int kMaxCoordinates = 4;

  int type = -1;
  int order = -1;
  int dim = -1;
  int layers = 0;
  int derivativeOrder = 0;
  int numCoordinates = 0;
  std::array<std::uint64_t, kMaxCoordinates> coordinates{}; // bit patterns, unused ones 0

  // Sets the coordinate bits from x[0 .. n - 1]; false (key unusable) for more than
  // kMaxCoordinates.
  bool setCoordinates(const double* x, int n);
  bool operator==(const ReferenceBasisKey& other) const;
};

struct ReferenceBasisKeyHash {
  std::size_t operator()(const ReferenceBasisKey& key) const;
};

// What the element basis evaluation gives at the point: values, first derivatives per direction
// and (for derivative order 2) second derivatives per pair of directions, the pair above the
// diagonal sharing its mirror's array. Read-only once filled.
struct ReferenceBasisEntry {
  VECTOR values;
  VectorArray first;
  VectorArray2 second;
};

class ReferenceBasisTable {
public:
  // Points whose coordinates do not repeat (found by an inverse map) would otherwise grow the
  // table without bound: past this many entries new points are not kept.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 14;

  // The entry of key, or null.
  const ReferenceBasisEntry* find(const ReferenceBasisKey& key) const;
  // A new empty entry for key, for the caller to fill; null when the table is full. A key that
  // is present already is a programming error (stops).
  ReferenceBasisEntry* add(const ReferenceBasisKey& key);
  void clear();
  std::size_t size() const { return entries_.size(); }

  // Look-ups that found an entry / that did not, since the last clear (for tests and studies).
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }

private:
  std::unordered_map<ReferenceBasisKey, ReferenceBasisEntry, ReferenceBasisKeyHash> entries_;
  mutable std::uint64_t hits_ = 0;
  mutable std::uint64_t misses_ = 0;
};

}  // namespace qb
