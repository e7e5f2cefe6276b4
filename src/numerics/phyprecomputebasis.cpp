/*
 * Looks up stored basis evaluations by a key whose coordinates setCoordinates fills. After a miss
 * in find, add supplies an empty entry to fill. Entry pointers survive later insertions, since
 * unordered_map nodes do not move, but not clear.
 */
#include "numerics/phyprecomputebasis.h"

#include <cstring>

#include "common/fatalerror.h"

namespace qb {

bool ReferenceBasisKey::setCoordinates(const double* x, int n) {
  // Operator== and the hash read all four slots, so a reused key must drop its old bits.
  coordinates.fill(0);
  if (n < 0 || n > kMaxCoordinates) return false;
  numCoordinates = n;
  // Bits are compared, not values: 0.0 and -0.0 make different keys.
  for (int i = 0; i < n; ++i)
    std::memcpy(&coordinates[static_cast<std::size_t>(i)], &x[i], sizeof(double));
  return true;
}

bool ReferenceBasisKey::operator==(const ReferenceBasisKey& other) const {
  return type == other.type && order == other.order && dim == other.dim &&
         layers == other.layers && derivativeOrder == other.derivativeOrder &&
         numCoordinates == other.numCoordinates && coordinates == other.coordinates;
}

std::size_t ReferenceBasisKeyHash::operator()(const ReferenceBasisKey& key) const {
  // FNV-1a over the fields, word by word.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(static_cast<std::uint64_t>(key.type) << 32 | static_cast<std::uint32_t>(key.order));
  mix(static_cast<std::uint64_t>(key.dim) << 32 | static_cast<std::uint32_t>(key.layers));
  mix(static_cast<std::uint64_t>(key.derivativeOrder) << 32 |
      static_cast<std::uint32_t>(key.numCoordinates));
  // Multiplication carries only upward, so the shift brings high bits down: 0.5 sets only bits 53
  // to 61, copied to 24 to 32.
  for (std::uint64_t c : key.coordinates) mix(c ^ (c >> 29));
  return static_cast<std::size_t>(h);
}

const ReferenceBasisEntry* ReferenceBasisTable::find(const ReferenceBasisKey& key) const {
  const auto at = entries_.find(key);
  if (at == entries_.end()) {
    ++misses_;
    return nullptr;
  }
  ++hits_;
  return &at->second;
}

ReferenceBasisEntry* ReferenceBasisTable::add(const ReferenceBasisKey& key) {
  // Comes before the duplicate check, so a full table gives null even for a present key.
  if (entries_.size() >= kMaxEntries) return nullptr;
  const auto added = entries_.emplace(key, ReferenceBasisEntry());
  QB_CHECK(added.second, "a reference basis entry is added twice\n");
  return &added.first->second;
}

void ReferenceBasisTable::clear() {
  entries_.clear();
  hits_ = 0;
  misses_ = 0;
}

}  // namespace qb
