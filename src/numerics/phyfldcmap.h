// An ordered map keyed by PhyFldC for the field values of a point: entries in key order, each in a
// node of its own that stays where it is while the entry lives (references stay valid across
// insertions), found through a sorted index of packed keys that sit side by side. Cleared nodes
// are kept and serve later insertions, so that a map cleared and refilled point after point with
// the same keys stops allocating after its first point. A node keeps the entry it held when the map
// was cleared until the node is used again: `reuse` hands that entry back for the same key, for
// callers that rewrite it whole (the point's tensors, reshaped only when their shape changes);
// every other insertion gets a default entry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "numerics/phyauxiliaryclasses.h"

namespace qb {

template <class T>
class PhyFldCKeyedMap {
public:
  using key_type = PhyFldC;
  using mapped_type = T;
  using value_type = std::pair<const PhyFldC, T>;
  using size_type = std::size_t;

private:
  using Node = std::optional<value_type>;
  struct Slot {
    std::uint64_t key;
    Node* node;
  };

  template <bool Const>
  class Iter {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::pair<const PhyFldC, T>;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    Iter() = default;
    explicit Iter(const Slot* slot) : slot_(slot) {}
    // A plain iterator passes where a const one is asked for.
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& other) : slot_(other.slot()) {}

    reference operator*() const { return **slot_->node; }
    pointer operator->() const { return &**slot_->node; }
    Iter& operator++() {
      ++slot_;
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      ++slot_;
      return before;
    }
    Iter& operator--() {
      --slot_;
      return *this;
    }
    Iter operator--(int) {
      Iter before = *this;
      --slot_;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.slot_ == b.slot_; }
    friend bool operator!=(const Iter& a, const Iter& b) { return a.slot_ != b.slot_; }
    const Slot* slot() const { return slot_; }

  private:
    const Slot* slot_ = nullptr;
  };

public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  PhyFldCKeyedMap() = default;
  // Copies take the entries (each entry copied as T copies); kept nodes stay with their map.
  PhyFldCKeyedMap(const PhyFldCKeyedMap& src) {
    for (const value_type& entry : src) emplace(entry.first, entry.second);
  }
  PhyFldCKeyedMap& operator=(const PhyFldCKeyedMap& src) {
    if (this != &src) {
      clear();
      for (const value_type& entry : src) emplace(entry.first, entry.second);
    }
    return *this;
  }
  // A moved map takes the nodes; the source is left empty, without nodes.
  PhyFldCKeyedMap(PhyFldCKeyedMap&& src) noexcept { swap(src); }
  PhyFldCKeyedMap& operator=(PhyFldCKeyedMap&& src) noexcept {
    if (this != &src) {
      PhyFldCKeyedMap taken(std::move(src));
      swap(taken);
    }
    return *this;
  }
  ~PhyFldCKeyedMap() = default;

  size_type size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }

  iterator begin() { return iterator(index_.data()); }
  iterator end() { return iterator(index_.data() + index_.size()); }
  const_iterator begin() const { return const_iterator(index_.data()); }
  const_iterator end() const { return const_iterator(index_.data() + index_.size()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  iterator find(const PhyFldC& key) { return iterator(findSlot(packedKey(key))); }
  const_iterator find(const PhyFldC& key) const {
    return const_iterator(findSlot(packedKey(key)));
  }
  size_type count(const PhyFldC& key) const { return find(key) == end() ? 0 : 1; }

  // The entry of key; a missing key throws std::out_of_range, as std::map's at does.
  T& at(const PhyFldC& key) {
    const iterator it = find(key);
    if (it == end()) throw std::out_of_range("PhyFldCKeyedMap::at");
    return it->second;
  }
  const T& at(const PhyFldC& key) const {
    const const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("PhyFldCKeyedMap::at");
    return it->second;
  }

  // The entry of key, a default one inserted when missing.
  T& operator[](const PhyFldC& key) { return emplace(key).first->second; }

  // Inserts key with an entry made from args unless key is present (then nothing is made); the
  // entry of key and whether it was inserted.
  template <class... Args>
  std::pair<iterator, bool> emplace(const PhyFldC& key, Args&&... args) {
    const std::uint64_t packed = packedKey(key);
    const std::size_t at = lowerBound(packed);
    if (at < index_.size() && index_[at].key == packed)
      return {iterator(index_.data() + at), false};
    Node* node = takeNode(packed);
    node->emplace(std::piecewise_construct, std::forward_as_tuple(key),
                  std::forward_as_tuple(std::forward<Args>(args)...));
    index_.insert(index_.begin() + static_cast<std::ptrdiff_t>(at), Slot{packed, node});
    return {iterator(index_.data() + at), true};
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(const PhyFldC& key, Args&&... args) {
    return emplace(key, std::forward<Args>(args)...);
  }

  // The entry of key. When key is missing and a node held key's entry when the map was last
  // cleared, that node comes back with the entry as it was left (the caller rewrites it);
  // otherwise a default entry is inserted.
  T& reuse(const PhyFldC& key) {
    const std::uint64_t packed = packedKey(key);
    const std::size_t at = lowerBound(packed);
    if (at < index_.size() && index_[at].key == packed) return (*index_[at].node)->second;
    for (std::size_t i = 0; i < retired_.size(); ++i) {
      if (retired_[i].key != packed) continue;
      const Slot slot = retired_[i];
      retired_[i] = retired_.back();
      retired_.pop_back();
      index_.insert(index_.begin() + static_cast<std::ptrdiff_t>(at), slot);
      return (*slot.node)->second;
    }
    return emplace(key).first->second;
  }

  // Removes key's entry (its node is kept); the count removed.
  size_type erase(const PhyFldC& key) {
    const iterator it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  // Removes the entry at it; the iterator to the entry after it.
  iterator erase(const_iterator it) {
    const std::size_t at = static_cast<std::size_t>(it.slot() - index_.data());
    releaseNode(index_[at].node);
    index_.erase(index_.begin() + static_cast<std::ptrdiff_t>(at));
    return iterator(index_.data() + at);
  }

  // Empties the map; its nodes are kept for later insertions, each with its entry until it is
  // used again (see reuse).
  void clear() {
    retired_.insert(retired_.end(), index_.begin(), index_.end());
    index_.clear();
  }

  void swap(PhyFldCKeyedMap& other) noexcept {
    index_.swap(other.index_);
    blocks_.swap(other.blocks_);
    std::swap(made_, other.made_);
    std::swap(lastBlockSize_, other.lastBlockSize_);
    std::swap(lastBlockUsed_, other.lastBlockUsed_);
    spare_.swap(other.spare_);
    retired_.swap(other.retired_);
  }

  // Nodes kept for later insertions.
  size_type keptNodes() const { return spare_.size() + retired_.size(); }

private:
  // The first slot whose key is not below packed. A plain halving search: the keys sit side by
  // side, and the same look-ups repeat point after point, so its branches are predicted.
  std::size_t lowerBound(std::uint64_t packed) const {
    const auto it = std::lower_bound(
        index_.begin(), index_.end(), packed,
        [](const Slot& slot, std::uint64_t key) { return slot.key < key; });
    return static_cast<std::size_t>(it - index_.begin());
  }
  const Slot* findSlot(std::uint64_t packed) const {
    const std::size_t at = lowerBound(packed);
    const Slot* end = index_.data() + index_.size();
    if (at < index_.size() && index_[at].key == packed) return index_.data() + at;
    return end;
  }
  // A node for an insertion of key `packed`: a spare one, else the one that held that key when
  // the map was cleared, else another kept one. Taking the key's own node first leaves the entries
  // of the other cleared keys to their own reuse.
  Node* takeNode(std::uint64_t packed) {
    if (!spare_.empty()) {
      Node* node = spare_.back();
      spare_.pop_back();
      return node;
    }
    if (!retired_.empty()) {
      std::size_t at = retired_.size() - 1;
      for (std::size_t i = 0; i < retired_.size(); ++i)
        if (retired_[i].key == packed) {
          at = i;
          break;
        }
      Node* node = retired_[at].node;
      retired_[at] = retired_.back();
      retired_.pop_back();
      node->reset();
      return node;
    }
    // New nodes come in blocks, each twice the last: a map filled with n keys makes about
    // log2(n) blocks, not n nodes.
    if (lastBlockUsed_ == lastBlockSize_) {
      const std::size_t size = lastBlockSize_ == 0 ? kFirstBlock : 2 * lastBlockSize_;
      blocks_.push_back(std::unique_ptr<Node[]>(new Node[size]));
      lastBlockSize_ = size;
      lastBlockUsed_ = 0;
    }
    ++made_;
    // The index, spare and retired lists can take every node without growing, so neither clear
    // nor erase allocates; they grow by doubling as nodes are made.
    reserveFor(index_);
    reserveFor(spare_);
    reserveFor(retired_);
    return &blocks_.back()[lastBlockUsed_++];
  }
  template <class List>
  void reserveFor(List& list) const {
    if (list.capacity() < made_)
      list.reserve(std::max({made_, 2 * list.capacity(), kFirstBlock}));
  }
  void releaseNode(Node* node) {
    node->reset();
    spare_.push_back(node);
  }

  static constexpr std::size_t kFirstBlock = 8;

  std::vector<Slot> index_;                      // sorted by packed key
  std::vector<std::unique_ptr<Node[]>> blocks_;  // every node the map made
  std::size_t made_ = 0;                         // nodes taken from the blocks
  std::size_t lastBlockSize_ = 0;
  std::size_t lastBlockUsed_ = 0;
  std::vector<Node*> spare_;                  // nodes without an entry
  std::vector<Slot> retired_;                 // nodes that keep the entry of a cleared key
};

}  // namespace qb
