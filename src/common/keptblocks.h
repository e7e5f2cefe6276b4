// Stores of the blocks of gone objects, for the next objects of their size: classes whose objects
// a run makes and frees again and again (physics cells, elements, physics) take their blocks here
// in their operator new and give them back in their operator delete. The blocks come from the
// global operator new and go back to the global operator delete.
#pragma once

#include <cstddef>
#include <vector>

namespace qb {

// At most `bound` blocks of one size. The store owns the blocks it holds: release() (a run's
// reset) and its destruction free them.
class KeptBlocks {
public:
  KeptBlocks(std::size_t blockSize, std::size_t bound) : blockSize_(blockSize), bound_(bound) {}
  ~KeptBlocks() { release(); }
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  // The blocks move with the store; those of the store assigned to are freed first.
  KeptBlocks(KeptBlocks&& other) noexcept;
  KeptBlocks& operator=(KeptBlocks&& other) noexcept;

  // The block given back last when one of this size is kept, else a new one of `size` bytes.
  void* take(std::size_t size);
  // Kept when it has the store's size and the bound is not reached, else freed. A null block is
  // ignored.
  void giveBack(void* block, std::size_t size);
  // Frees every kept block and the list that holds them.
  void release();

  std::size_t blockSize() const { return blockSize_; }
  std::size_t count() const { return blocks_.size(); }

private:
  std::size_t blockSize_;
  std::size_t bound_;
  std::vector<void*> blocks_;
};

// At most `bound` blocks of each size, for a class whose objects are of several sizes (its
// derived classes). The store owns the blocks it holds, as KeptBlocks does.
class KeptBlocksBySize {
public:
  explicit KeptBlocksBySize(std::size_t bound) : bound_(bound) {}

  // The block of this size given back last when one is kept, else a new one.
  void* take(std::size_t size);
  // Kept with the blocks of its size (a new size gets its own store) unless that size's bound is
  // reached, else freed. A null block is ignored.
  void giveBack(void* block, std::size_t size);
  // Frees every kept block and the stores of every size.
  void release();

  // Kept blocks of this size.
  std::size_t count(std::size_t size) const;

private:
  KeptBlocks* find(std::size_t size);

  std::size_t bound_;
  std::vector<KeptBlocks> bySize_;  // a few sizes, in the order they were first given back
};

}  // namespace qb
