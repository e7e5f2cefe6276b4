// Counts the calls of the global operator new of the whole program, so that a test or a benchmark
// can show that a path allocates nothing once warmed up. Linking this library replaces the global
// allocation functions; they still allocate through malloc.
#pragma once

#include <cstdint>

namespace qbtest {

// Allocations (every form of operator new) since the program started.
std::uint64_t allocationCount();
// Bytes of the blocks that operator new handed out and operator delete has not taken back (the
// usable size of each block, so a little more than was asked for).
std::int64_t liveBytes();

// The allocations made while an object of this type lives.
class AllocationWatch {
public:
  AllocationWatch() : start_(allocationCount()) {}
  std::uint64_t count() const { return allocationCount() - start_; }

private:
  std::uint64_t start_;
};

} // namespace qbtest
