// Helpers for the short lists that every cell keeps (facets, cofacets, patches, successors).
//
// A snapshot of a short list, taken before the loop that walks it may change the list. Up to N
// entries live on the stack; longer lists fall back to the heap. The cell and patch operations take
// such snapshots several times per cell, so a heap copy each time would dominate their cost.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qb {
namespace newMesh {

template <class T, std::size_t N = 16>
class InlineCopy {
 public:
  explicit InlineCopy(const std::vector<T>& list) : m_size(list.size()) {
    if (m_size <= N) {
      for (std::size_t i = 0; i < m_size; ++i) m_inline[i] = list[i];
      m_data = m_inline;
    } else {
      m_heap = list;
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
template <class T>
void appendShort(std::vector<T>& list, T value) {
  if (list.capacity() == 0) list.reserve(3);
  list.push_back(std::move(value));
}

}  // namespace newMesh
}  // namespace qb
