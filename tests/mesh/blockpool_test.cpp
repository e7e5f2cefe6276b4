/*
 * Tests the pools that hand out fixed-size memory blocks, first a pool on its own and then the
 * shared ones behind mesh vertices and cell locations. Both tests note the live byte count, fill,
 * check and release, and expect the count to return to where it began. The vectors therefore
 * reserve their space before the baseline is taken, since growth after it would be counted too.
 */
#include "mesh/blockpool.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/cellpatchlocation.h"
#include "mesh/sdgcell.h"
#include "support/allocationcounter.h"

using namespace qb::newMesh;

namespace {

TEST(BlockPoolTest, BlocksAreDistinctAlignedKeepTheirBytesAndReturnEveryChunk) {
  std::vector<unsigned char*> blocks;
  blocks.reserve(1000);
  const std::int64_t bytes0 = qbtest::liveBytes();
  {
    BlockPool pool(20);  // rounded up to a multiple of 8
    EXPECT_EQ(24u, pool.blockSize());
    for (int i = 0; i < 1000; ++i) {
      auto* p = static_cast<unsigned char*>(pool.allocate());
      EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 8);
      // The value i % 251 fits in a byte and differs between consecutive blocks, so an overlap
      // between neighbours shows up as a wrong byte below.
      std::memset(p, i % 251, 20);
      blocks.push_back(p);
    }
    EXPECT_EQ(1000u, pool.liveBlocks());
    EXPECT_EQ(1000u, std::set<unsigned char*>(blocks.begin(), blocks.end()).size());
    EXPECT_GE(pool.reservedBytes(), 1000u * 24);
    // Every block still holds what was written into it: no two overlap.
    for (int i = 0; i < 1000; ++i)
      for (int k = 0; k < 20; ++k) ASSERT_EQ(i % 251, blocks[i][k]) << i;
    // A freed block is reused before the pool grows.
    const std::size_t reserved = pool.reservedBytes();
    pool.release(blocks[500]);
    EXPECT_EQ(blocks[500], pool.allocate());
    EXPECT_EQ(reserved, pool.reservedBytes());
    // Giving back the last live block frees the chunks while the pool still exists; that does not
    // wait for its destructor.
    for (unsigned char* p : blocks) pool.release(p);
    EXPECT_EQ(0u, pool.liveBlocks());
    EXPECT_EQ(0u, pool.reservedBytes());
    EXPECT_EQ(bytes0, qbtest::liveBytes());
    // Usable again after giving everything back.
    void* again = pool.allocate();
    EXPECT_NE(nullptr, again);
    pool.release(again);
    EXPECT_EQ(0u, pool.reservedBytes());
  }
  EXPECT_EQ(bytes0, qbtest::liveBytes());
}

TEST(BlockPoolTest, CellsAndLocationsComeFromPoolsAndTheirMemoryReturnsWithTheLastOne) {
  resetCellIdCounter();
  constexpr int kCount = 500;
  std::vector<SDGVertex*> vertices;
  std::vector<std::unique_ptr<CellPatchLocation>> locations;
  vertices.reserve(kCount);
  locations.reserve(kCount);
  const std::int64_t bytes0 = qbtest::liveBytes();
  const std::uint64_t allocations0 = qbtest::allocationCount();
  for (int i = 0; i < kCount; ++i) {
    vertices.push_back(new SDGVertex({double(i), 0, 0, 0}, i, false));
    locations.push_back(std::make_unique<CellPatchLocation>(true, false, true, false));
  }
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(double(i), vertices[i]->position[0]);
    EXPECT_TRUE(locations[i]->GetFlag0() && locations[i]->GetFlag2());
  }
  // With pools, 500 vertex and location pairs must stay under 1500 heap allocations, chunks
  // included; without them at least 2000 are expected, so no count satisfies both bounds.
  const std::uint64_t allocations = qbtest::allocationCount() - allocations0;
  if (blockPoolsEnabled()) {
    EXPECT_GT(blockPoolFor(sizeof(SDGVertex)).liveBlocks(), 0u);
    EXPECT_GT(blockPoolFor(sizeof(CellPatchLocation)).liveBlocks(), 0u);
    // Each vertex still allocates its position, but neither it nor a
    // location takes a heap block of its own (its short lists are inside it).
    EXPECT_LT(allocations, 3u * kCount);
  } else {
    EXPECT_GE(allocations, 4u * kCount);
  }
  for (SDGVertex* v : vertices) delete v;
  locations.clear();
  if (blockPoolsEnabled()) {
    // Reserved bytes reach zero only when nothing drawn from the same pool is still alive, so both
    // kinds of object have to be freed before this check.
    EXPECT_EQ(0u, blockPoolFor(sizeof(SDGVertex)).reservedBytes());
    EXPECT_EQ(0u, blockPoolFor(sizeof(CellPatchLocation)).reservedBytes());
  }
  EXPECT_EQ(bytes0, qbtest::liveBytes());
  EXPECT_EQ(cellCounters().constructed, cellCounters().destroyed);
  resetCellIdCounter();
}

}  // namespace
