/*
 * Replaces the global allocation functions by ones that keep two totals for the whole program:
 * calls of operator new, and usable bytes still held. The forms of new end in one of two helpers,
 * plain or aligned, which count the call and then add the block's size; the forms of delete end in
 * one release function that subtracts it. The totals are relaxed atomics, so threads lose no
 * update, but they order no other memory.
 */
#include "support/allocationcounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
// Usable bytes of the blocks handed out by operator new and not yet given back.
std::atomic<std::int64_t> g_liveBytes{0};

void* counted(void* p) {
  g_liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  // The size must be read before free, while the block is still valid.
  g_liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

void* countedAllocate(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure, while operator new must return a
  // non-null pointer.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return counted(p);
  throw std::bad_alloc();
}

void* countedAllocateAligned(std::size_t size, std::align_val_t align) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t a = static_cast<std::size_t>(align);
  if (a < sizeof(void*)) a = sizeof(void*);
  // Rounds up to a multiple of the alignment, as aligned_alloc traditionally requires: 100 bytes
  // at alignment 64 become 163 / 64 * 64 = 128.
  std::size_t rounded = (size + a - 1) / a * a;
  if (rounded == 0) rounded = a;
  if (void* p = std::aligned_alloc(a, rounded)) return counted(p);
  throw std::bad_alloc();
}
} // namespace

namespace qbtest {
std::uint64_t allocationCount() { return g_allocations.load(std::memory_order_relaxed); }
std::int64_t liveBytes() { return g_liveBytes.load(std::memory_order_relaxed); }
} // namespace qbtest

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The function is noexcept, so an escaping bad_alloc would end the program.
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return countedAllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return countedAllocateAligned(size, align);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
