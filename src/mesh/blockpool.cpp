#include "mesh/blockpool.h"

#include <new>

#include "common/fatalerror.h"

namespace qb {
namespace newMesh {

namespace {

// Blocks are laid out at multiples of this: enough for pointers and doubles, and for the free-list
// link a free block holds.
constexpr std::size_t kBlockAlignment = 8;
// A pool's first chunk is small (a test that makes one cell takes little), later ones double up to
// about this many bytes.
constexpr std::size_t kFirstChunkBlocks = 16;
constexpr std::size_t kLargestChunkBytes = 64 * 1024;

std::size_t roundedSize(std::size_t size) {
  const std::size_t s = size < sizeof(void*) ? sizeof(void*) : size;
  return (s + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}

// The pools, one per block size; the mesh uses a handful of sizes.
constexpr int kMaxPools = 24;
struct PoolTable {
  alignas(BlockPool) unsigned char storage[kMaxPools][sizeof(BlockPool)];
  std::size_t sizes[kMaxPools] = {};
  int count = 0;
};

PoolTable& poolTable() {
  // Static storage, not the heap, and nothing to destroy: a cell freed while the program ends
  // still finds its pool.
  static PoolTable table;
  return table;
}

// Size classes of the list storage: a list of one to three pointers fits the first ones exactly,
// and a growing list doubles through them; the largest hold a tent's cell lists in three
// dimensions.
constexpr std::size_t kListClasses[] = {8,   16,  24,  32,  48,  64,   96,   128,
                                        192, 256, 384, 512, 768, 1024, 1536, 2048};
constexpr int kListClassCount = sizeof(kListClasses) / sizeof(kListClasses[0]);
constexpr std::size_t kLargestListBytes = kListClasses[kListClassCount - 1];

// The class of each size in steps of 8 bytes, and the pool of each class, looked up once: the
// pool table's search would cost more than taking the block.
struct ListPools {
  unsigned char classOf[kLargestListBytes / 8 + 1];
  BlockPool* pools[kListClassCount] = {};
  ListPools() {
    int c = 0;
    for (std::size_t step = 0; step <= kLargestListBytes / 8; ++step) {
      while (kListClasses[c] < 8 * step) ++c;
      classOf[step] = static_cast<unsigned char>(c);
    }
  }
  BlockPool& poolFor(std::size_t bytes) {
    const int c = classOf[(bytes + 7) / 8];
    if (!pools[c]) pools[c] = &blockPoolFor(kListClasses[c]);
    return *pools[c];
  }
};

ListPools& listPools() {
  // Nothing to destroy: lists freed while the program ends still find their pools.
  static ListPools table;
  return table;
}

}  // namespace

BlockPool::BlockPool(std::size_t blockSize)
    : m_blockSize(roundedSize(blockSize)), m_nextChunkBlocks(kFirstChunkBlocks) {}

BlockPool::~BlockPool() { releaseChunks(); }

void BlockPool::grow() {
  const std::size_t blocks = m_nextChunkBlocks;
  // The header takes one block's place, so that the blocks keep their alignment.
  const std::size_t bytes = (blocks + 1) * m_blockSize;
  char* chunk = static_cast<char*>(::operator new(bytes));
  ChunkHeader* header = reinterpret_cast<ChunkHeader*>(chunk);
  header->previous = m_lastChunk;
  m_lastChunk = header;
  m_reserved += bytes;
  // Threaded so that the chunk's blocks are handed out in address order.
  for (std::size_t i = blocks; i > 0; --i) {
    FreeBlock* b = reinterpret_cast<FreeBlock*>(chunk + i * m_blockSize);
    b->next = m_free;
    m_free = b;
  }
  if ((m_nextChunkBlocks * 2 + 1) * m_blockSize <= kLargestChunkBytes) m_nextChunkBlocks *= 2;
}

void* BlockPool::allocate() {
  if (!m_free) grow();
  FreeBlock* b = m_free;
  m_free = b->next;
  // Blocks come back in no order, so the next one is usually far away in memory: its link is read
  // at the next allocation, and its load starts now.
  if (m_free) __builtin_prefetch(m_free);
  ++m_live;
  return b;
}

void BlockPool::release(void* p) {
  if (!p) return;
  QB_CHECK(m_live > 0, "mesh block pool: a block given back twice or to the wrong pool");
  FreeBlock* b = static_cast<FreeBlock*>(p);
  b->next = m_free;
  m_free = b;
  if (--m_live == 0) releaseChunks();
}

void BlockPool::releaseChunks() {
  while (m_lastChunk) {
    ChunkHeader* previous = m_lastChunk->previous;
    ::operator delete(m_lastChunk);
    m_lastChunk = previous;
  }
  m_free = nullptr;
  m_reserved = 0;
  m_nextChunkBlocks = kFirstChunkBlocks;
}

BlockPool& blockPoolFor(std::size_t blockSize) {
  PoolTable& t = poolTable();
  for (int i = 0; i < t.count; ++i)
    if (t.sizes[i] == blockSize) return *reinterpret_cast<BlockPool*>(t.storage[i]);
  QB_CHECK(t.count < kMaxPools, "mesh block pools: more block sizes than pools");
  BlockPool* pool = new (t.storage[t.count]) BlockPool(blockSize);
  t.sizes[t.count++] = blockSize;
  return *pool;
}

namespace {

// The pool of each object size up to kLargestCachedSize, looked up once: every cell and location
// made or freed asks for its pool, and the table's search would cost more than taking the block.
constexpr std::size_t kLargestCachedSize = 1024;
BlockPool& cachedPoolFor(std::size_t size) {
  static BlockPool* bySize[kLargestCachedSize + 1] = {};
  if (size > kLargestCachedSize) return blockPoolFor(size);
  BlockPool*& pool = bySize[size];
  if (!pool) pool = &blockPoolFor(size);
  return *pool;
}

}  // namespace

void* allocateMeshBlock(std::size_t size) {
  if (!blockPoolsEnabled()) return ::operator new(size);
  return cachedPoolFor(size).allocate();
}

void releaseMeshBlock(void* p, std::size_t size) {
  if (!blockPoolsEnabled()) {
    ::operator delete(p);
    return;
  }
  if (p) cachedPoolFor(size).release(p);
}

void* allocateListStorage(std::size_t bytes) {
  if (!blockPoolsEnabled() || bytes > kLargestListBytes) return ::operator new(bytes);
  return listPools().poolFor(bytes).allocate();
}

void releaseListStorage(void* p, std::size_t bytes) {
  if (!p) return;
  if (!blockPoolsEnabled() || bytes > kLargestListBytes) {
    ::operator delete(p);
    return;
  }
  listPools().poolFor(bytes).release(p);
}

}  // namespace newMesh
}  // namespace qb
