// Helpers for the short lists that every cell keeps (facets, cofacets, patches, successors).
//
// A snapshot of a short list, taken before the loop that walks it may change the list. Up to N
// entries live on the stack; longer lists fall back to the heap. The cell and patch operations take
// such snapshots several times per cell, so a heap copy each time would dominate their cost.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "mesh/blockpool.h"

namespace qb {
namespace newMesh {

// Takes the storage of a short list from the mesh's block pools. A tent makes and frees a few
// hundred cell lists of a few entries each; from the general heap they cost more than the rest of
// building the tent.
template <class T>
class MeshListAllocator {
 public:
  using value_type = T;

  MeshListAllocator() noexcept = default;
  template <class U>
  MeshListAllocator(const MeshListAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocateListStorage(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { releaseListStorage(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const MeshListAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const MeshListAllocator<U>&) const noexcept {
    return false;
  }
};

// A short list whose storage comes from the pools.
template <class T>
using ShortList = std::vector<T, MeshListAllocator<T>>;

class SDGCell;
// The cell lists that every cell keeps.
using CellList = ShortList<SDGCell*>;

template <class T, std::size_t N = 16>
class InlineCopy {
 public:
  template <class List>
  explicit InlineCopy(const List& list) : m_size(list.size()) {
    if (m_size <= N) {
      for (std::size_t i = 0; i < m_size; ++i) m_inline[i] = list[i];
      m_data = m_inline;
    } else {
      m_heap.assign(list.begin(), list.end());
      m_data = m_heap.data();
    }
  }
  InlineCopy(const InlineCopy&) = delete;
  InlineCopy& operator=(const InlineCopy&) = delete;

  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const T& operator[](std::size_t i) const { return m_data[i]; }

 private:
  T m_inline[N];
  std::vector<T> m_heap;
  const T* m_data = nullptr;
  std::size_t m_size = 0;
};

// Appends to a short list, whose first block holds three entries: the allocator's smallest block
// holds three pointers anyway, and the list then grows without the copies of 1, 2 and 4 entries.
template <class T, class Allocator>
void appendShort(std::vector<T, Allocator>& list, T value) {
  if (list.capacity() == 0) list.reserve(3);
  list.push_back(std::move(value));
}

}  // namespace newMesh
}  // namespace qb
