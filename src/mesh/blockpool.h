// Fixed-size blocks for the mesh's many small objects of a few sizes (cells, their patch
// locations). A tent makes and frees dozens of them; taking them from a free list instead of the
// general heap saves the allocator's work and its per-block overhead.
//
// A pool keeps its blocks while any of them is in use and hands every chunk back to the heap as
// soon as the last block returns, so a mesh that dies leaves nothing behind. Under the address
// sanitizer the pools are off and every block comes from the heap, so that each object stays
// visible to the sanitizer on its own. The mesh runs on one thread: the pools are not locked.
#pragma once

#include <cstddef>

namespace qb {
namespace newMesh {

class BlockPool {
 public:
  explicit BlockPool(std::size_t blockSize);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  void* allocate();
  // p must come from allocate of this pool.
  void release(void* p);

  std::size_t blockSize() const { return m_blockSize; }
  std::size_t liveBlocks() const { return m_live; }
  // Bytes taken from the heap for chunks (0 once every block has returned).
  std::size_t reservedBytes() const { return m_reserved; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  // Each chunk begins with the link to the chunk taken before it.
  struct ChunkHeader {
    ChunkHeader* previous;
  };
  void grow();
  void releaseChunks();

  std::size_t m_blockSize;
  FreeBlock* m_free = nullptr;
  ChunkHeader* m_lastChunk = nullptr;
  std::size_t m_nextChunkBlocks;
  std::size_t m_live = 0;
  std::size_t m_reserved = 0;
};

// Whether the mesh objects come from pools in this build (false under the address sanitizer).
constexpr bool blockPoolsEnabled() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

// The pool of blocks of exactly this size, made at its first use and kept for the process (it holds
// no memory while none of its blocks is in use).
BlockPool& blockPoolFor(std::size_t blockSize);

// A block of the given size from its pool, or from the heap when pools are off.
void* allocateMeshBlock(std::size_t size);
// Gives back a block of allocateMeshBlock with the same size.
void releaseMeshBlock(void* p, std::size_t size);

// Storage of a short list of the given byte size: up to a few hundred bytes from the pool of its
// size class, larger ones (and every one when pools are off) from the heap.
void* allocateListStorage(std::size_t bytes);
// Gives back storage of allocateListStorage with the same byte size.
void releaseListStorage(void* p, std::size_t bytes);

}  // namespace newMesh
}  // namespace qb
