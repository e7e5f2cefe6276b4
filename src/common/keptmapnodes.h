// Map entries that a thread clears and makes again point after point (a point's boundary flags)
// keep their nodes: a cleared map's nodes wait, their values reset to new ones, for the next
// entries of a map of the same type, which then allocate nothing.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace qb {

namespace kept_map_nodes_detail {

// At most this many nodes of one map type are kept per thread; the rest are freed.
constexpr std::size_t kKeptNodes = 64;

template <class K, class V>
std::vector<typename std::map<K, V>::node_type>& spareNodes() {
  thread_local std::vector<typename std::map<K, V>::node_type> spare;
  return spare;
}

} // namespace kept_map_nodes_detail

// Empties m as clear() does; its nodes, their values reset to V(), are kept for later entries.
template <class K, class V>
void clearKeepingNodes(std::map<K, V>& m) {
  auto& spare = kept_map_nodes_detail::spareNodes<K, V>();
  while (!m.empty() && spare.size() < kept_map_nodes_detail::kKeptNodes) {
    auto node = m.extract(m.begin());
    node.mapped() = V();
    spare.push_back(std::move(node));
  }
  m.clear();
}

// m[key], a missing entry made in a kept node when there is one (its value is a new V).
template <class K, class V>
V& entryKeepingNodes(std::map<K, V>& m, const K& key) {
  const auto found = m.find(key);
  if (found != m.end()) return found->second;
  auto& spare = kept_map_nodes_detail::spareNodes<K, V>();
  if (spare.empty()) return m[key];
  auto node = std::move(spare.back());
  spare.pop_back();
  node.key() = key;
  return m.insert(std::move(node)).position->second;
}

// The nodes of this map type kept by the calling thread.
template <class K, class V>
std::size_t keptNodeCount() {
  return kept_map_nodes_detail::spareNodes<K, V>().size();
}

} // namespace qb
