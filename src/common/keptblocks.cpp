/*
 * Moves raw memory blocks between callers and per-size stacks, going to the global allocator when
 * a stack can't serve or accept one. The by-size store looks up the stack for a size and lets it
 * apply its own bound. The size given back decides where a block lands, so it must be the size
 * taken.
 */
#include "common/keptblocks.h"

#include <new>
#include <utility>

namespace qb {

KeptBlocks::KeptBlocks(KeptBlocks&& other) noexcept
    : blockSize_(other.blockSize_), bound_(other.bound_), blocks_(std::move(other.blocks_)) {
  // Both stores free what they list on destruction, so the source must end up listing nothing.
  other.blocks_.clear();
}

KeptBlocks& KeptBlocks::operator=(KeptBlocks&& other) noexcept {
  if (this == &other) return *this;
  release();
  blockSize_ = other.blockSize_;
  bound_ = other.bound_;
  blocks_.swap(other.blocks_);
  return *this;
}

void* KeptBlocks::take(std::size_t size) {
  if (size == blockSize_ && !blocks_.empty()) {
    void* block = blocks_.back();
    blocks_.pop_back();
    return block;
  }
  return ::operator new(size);
}

void KeptBlocks::giveBack(void* block, std::size_t size) {
  if (block == nullptr) return;
  if (size == blockSize_ && blocks_.size() < bound_) {
    blocks_.push_back(block);
    return;
  }
  ::operator delete(block);
}

void KeptBlocks::release() {
  for (void* block : blocks_) ::operator delete(block);
  // Swapping with a temporary also frees the list's capacity, which clear() would keep.
  std::vector<void*>().swap(blocks_);
}

KeptBlocks* KeptBlocksBySize::find(std::size_t size) {
  for (KeptBlocks& kept : bySize_)
    if (kept.blockSize() == size) return &kept;
  return nullptr;
}

void* KeptBlocksBySize::take(std::size_t size) {
  KeptBlocks* kept = find(size);
  return kept != nullptr ? kept->take(size) : ::operator new(size);
}

void KeptBlocksBySize::giveBack(void* block, std::size_t size) {
  if (block == nullptr) return;
  KeptBlocks* kept = find(size);
  if (kept == nullptr) {
    // Growing the vector may move the stores, so the pointer is taken afterwards.
    bySize_.emplace_back(size, bound_);
    kept = &bySize_.back();
  }
  kept->giveBack(block, size);
}

void KeptBlocksBySize::release() {
  for (KeptBlocks& kept : bySize_) kept.release();
  std::vector<KeptBlocks>().swap(bySize_);
}

std::size_t KeptBlocksBySize::count(std::size_t size) const {
  for (const KeptBlocks& kept : bySize_)
    if (kept.blockSize() == size) return kept.count();
  return 0;
}

}  // namespace qb
