// The short lists that every cell keeps (facets, cofacets, patches, successors), and helpers for
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "mesh/blockpool.h"

namespace qb {
namespace newMesh {

// Takes the storage of a list from the mesh's block pools. A tent makes and frees a few hundred
// cells with lists of a few entries each; from the general heap they would cost more than the rest
// of building the tent.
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

// A vector whose storage comes from the pools (the form in which the mesh archive keeps a cell's
// patch list).
template <class T>
using ShortList = std::vector<T, MeshListAllocator<T>>;

// A short list of plain values that keeps up to N entries inside its owner and only longer ones in
// pool storage. Most of a cell's lists hold one or two entries (five for the facets and vertices of
// a spacetime simplex): kept in the cell, they come with its memory, where a list of its own block
// costs a cache miss to read and a pool block to make and free. The entries live in the storage
// of the pointer to longer storage, so a list of two pointers takes no more room than a vector.
// A list keeps its room when it shrinks or is cleared, as a vector does.
template <class T, std::size_t N>
class SmallList {
  static_assert(std::is_trivially_copyable<T>::value, "entries are copied as plain bytes");
  static_assert(N >= 1, "room for at least one entry");

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  SmallList() noexcept : m_heap(nullptr) {}
  SmallList(std::initializer_list<T> init) : m_heap(nullptr) { assign(init.begin(), init.end()); }
  SmallList(const SmallList& other) : m_heap(nullptr) { assign(other.begin(), other.end()); }
  SmallList(SmallList&& other) noexcept : m_heap(nullptr) { take(other); }
  SmallList& operator=(const SmallList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  SmallList& operator=(SmallList&& other) noexcept {
    if (this != &other) {
      freeStorage();
      take(other);
    }
    return *this;
  }
  ~SmallList() { freeStorage(); }

  T* data() noexcept { return onHeap() ? m_heap : m_inline; }
  const T* data() const noexcept { return onHeap() ? m_heap : m_inline; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + m_size; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + m_size; }
  std::size_t size() const noexcept { return m_size; }
  std::size_t capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_size == 0; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& at(std::size_t i) {
    if (i >= m_size) throw std::out_of_range("short list index out of range");
    return data()[i];
  }
  const T& at(std::size_t i) const {
    if (i >= m_size) throw std::out_of_range("short list index out of range");
    return data()[i];
  }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[m_size - 1]; }
  const T& back() const { return data()[m_size - 1]; }

  void reserve(std::size_t n) {
    if (n > m_capacity) moveTo(n);
  }
  void push_back(const T& value) {
    if (m_size == m_capacity) {
      const T copy = value;  // the value may live in this list
      moveTo(m_capacity * 2);
      data()[m_size++] = copy;
      return;
    }
    data()[m_size++] = value;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return back();
  }
  void pop_back() { --m_size; }
  void clear() noexcept { m_size = 0; }
  void resize(std::size_t n) {
    reserve(n);
    for (std::size_t i = m_size; i < n; ++i) data()[i] = T();
    m_size = static_cast<std::uint32_t>(n);
  }
  void assign(std::size_t n, const T& value) {
    const T copy = value;  // the value may live in this list
    clear();
    reserve(n);
    for (std::size_t i = 0; i < n; ++i) data()[i] = copy;
    m_size = static_cast<std::uint32_t>(n);
  }
  template <class It, class = typename std::iterator_traits<It>::iterator_category>
  void assign(It first, It last) {
    clear();
    reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) data()[m_size++] = *first;
  }
  T* insert(const T* pos, const T& value) {
    const std::size_t i = static_cast<std::size_t>(pos - data());
    const T copy = value;  // the value may live in this list
    push_back(copy);
    T* d = data();
    for (std::size_t k = m_size - 1; k > i; --k) d[k] = d[k - 1];
    d[i] = copy;
    return d + i;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }
  T* erase(const T* first, const T* last) {
    T* d = data();
    const std::size_t i = static_cast<std::size_t>(first - d);
    const std::size_t n = static_cast<std::size_t>(last - first);
    for (std::size_t k = i; k + n < m_size; ++k) d[k] = d[k + n];
    m_size -= static_cast<std::uint32_t>(n);
    return d + i;
  }
  void swap(SmallList& other) noexcept {
    SmallList t(std::move(other));
    other = std::move(*this);
    *this = std::move(t);
  }

  template <std::size_t M>
  bool operator==(const SmallList<T, M>& other) const {
    if (m_size != other.size()) return false;
    for (std::size_t i = 0; i < m_size; ++i)
      if (!((*this)[i] == other[i])) return false;
    return true;
  }
  template <std::size_t M>
  bool operator!=(const SmallList<T, M>& other) const {
    return !(*this == other);
  }

 private:
  bool onHeap() const noexcept { return m_capacity > N; }
  // Moves the entries into storage of room n (n > N) or back inside.
  void moveTo(std::size_t n) {
    T* fresh = static_cast<T*>(allocateListStorage(n * sizeof(T)));
    std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data()), m_size * sizeof(T));
    freeStorage();
    m_heap = fresh;
    m_capacity = static_cast<std::uint32_t>(n);
  }
  void freeStorage() noexcept {
    if (onHeap()) releaseListStorage(m_heap, m_capacity * sizeof(T));
    m_capacity = N;
  }
  // Takes the other's entries and storage; the other is left empty with its inside room.
  void take(SmallList& other) noexcept {
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    if (other.onHeap())
      m_heap = other.m_heap;
    else
      std::memcpy(static_cast<void*>(m_inline), static_cast<const void*>(other.m_inline),
                  sizeof(m_inline));
    other.m_size = 0;
    other.m_capacity = N;
  }

  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = N;
  union {
    T* m_heap;
    T m_inline[N];
  };
};

class SDGCell;
// The cell lists that every cell keeps: most hold one or two cells.
using CellList = SmallList<SDGCell*, 2>;
// The facets and vertices of a cell: up to five, those of a four-dimensional simplex.
using SimplexCellList = SmallList<SDGCell*, 5>;

// A snapshot of a short list, taken before the loop that walks it may change the list. Up to N
// entries live on the stack; longer lists fall back to the heap. The cell and patch operations take
// such snapshots several times per cell, so a heap copy each time would dominate their cost.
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

}  // namespace newMesh
}  // namespace qb
