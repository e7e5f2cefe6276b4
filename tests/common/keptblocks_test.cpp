#include "common/keptblocks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"

using namespace qb;

namespace {

constexpr std::size_t kBlock = 48;

// In a fixed array, so that the test's own record of the blocks is no heap block.
template <std::size_t N>
std::array<void*, N> newBlocks(std::size_t size) {
  std::array<void*, N> blocks;
  for (void*& block : blocks) block = ::operator new(size);
  return blocks;
}

}  // namespace

TEST(KeptBlocksTest, TakeReturnsTheBlocksGivenBackLastFirstWithoutAllocating) {
  KeptBlocks kept(kBlock, 8);
  const std::array<void*, 3> blocks = newBlocks<3>(kBlock);
  for (void* block : blocks) kept.giveBack(block, kBlock);
  EXPECT_EQ(kept.count(), 3u);
  const qbtest::AllocationWatch watch;
  EXPECT_EQ(kept.take(kBlock), blocks[2]);
  EXPECT_EQ(kept.take(kBlock), blocks[1]);
  EXPECT_EQ(kept.take(kBlock), blocks[0]);
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(kept.count(), 0u);
  // An empty store hands out new blocks.
  void* fresh = kept.take(kBlock);
  EXPECT_EQ(watch.count(), 1u);
  for (void* block : blocks) ::operator delete(block);
  ::operator delete(fresh);
}

TEST(KeptBlocksTest, BlocksOfAnotherSizeAreNeitherKeptNorHandedOut) {
  KeptBlocks kept(kBlock, 8);
  kept.giveBack(::operator new(kBlock), kBlock);
  const std::int64_t live = qbtest::liveBytes();
  // Given back with another size: freed, not kept.
  void* other = ::operator new(2 * kBlock);
  kept.giveBack(other, 2 * kBlock);
  EXPECT_EQ(kept.count(), 1u);
  EXPECT_EQ(qbtest::liveBytes(), live);
  // Asked with another size: a new block, the kept one stays.
  const qbtest::AllocationWatch watch;
  void* larger = kept.take(2 * kBlock);
  EXPECT_EQ(watch.count(), 1u);
  EXPECT_EQ(kept.count(), 1u);
  ::operator delete(larger);
  // A null block is no block.
  kept.giveBack(nullptr, kBlock);
  EXPECT_EQ(kept.count(), 1u);
}

TEST(KeptBlocksTest, TheBoundFreesTheExcessAndReleaseFreesAll) {
  const std::int64_t before = qbtest::liveBytes();
  KeptBlocks kept(kBlock, 2);
  const std::array<void*, 5> blocks = newBlocks<5>(kBlock);
  const std::int64_t allLive = qbtest::liveBytes();
  const std::int64_t perBlock = (allLive - before) / 5;
  ASSERT_GE(perBlock, static_cast<std::int64_t>(kBlock));
  for (void* block : blocks) kept.giveBack(block, kBlock);
  EXPECT_EQ(kept.count(), 2u);
  // Three freed: the two kept and the short list that holds them (less than a block) are live.
  const std::int64_t keptBytes = qbtest::liveBytes() - before;
  EXPECT_GT(keptBytes, 2 * perBlock);
  EXPECT_LT(keptBytes, 3 * perBlock);
  EXPECT_EQ(kept.take(kBlock), blocks[1]);
  kept.giveBack(blocks[1], kBlock);
  kept.release();
  EXPECT_EQ(kept.count(), 0u);
  EXPECT_EQ(qbtest::liveBytes(), before);
  // Released, the store keeps blocks again.
  kept.giveBack(::operator new(kBlock), kBlock);
  EXPECT_EQ(kept.count(), 1u);
}

TEST(KeptBlocksTest, DestructionAndMoveAssignmentFreeWhatWasKept) {
  const std::int64_t before = qbtest::liveBytes();
  {
    KeptBlocks kept(kBlock, 4);
    for (void* block : newBlocks<3>(kBlock)) kept.giveBack(block, kBlock);
    // A reset by assignment of an empty store (as a record of kept lists is reset).
    KeptBlocks other(kBlock, 4);
    other.giveBack(::operator new(kBlock), kBlock);
    kept = std::move(other);
    EXPECT_EQ(kept.count(), 1u);
    EXPECT_EQ(kept.blockSize(), kBlock);
    kept = KeptBlocks(kBlock, 4);
    EXPECT_EQ(kept.count(), 0u);
    kept.giveBack(::operator new(kBlock), kBlock);
  }
  EXPECT_EQ(qbtest::liveBytes(), before);
}

TEST(KeptBlocksBySizeTest, SizesAreKeptApartEachWithItsOwnBound) {
  const std::int64_t before = qbtest::liveBytes();
  {
    KeptBlocksBySize kept(2);
    struct Case {
      std::size_t size;
      std::size_t given;
      std::size_t kept;
    };
    const Case cases[] = {{kBlock, 3, 2}, {2 * kBlock, 1, 1}, {3 * kBlock, 2, 2}};
    void* blocks[3][3] = {};
    for (int i = 0; i < 3; ++i) {
      const Case& c = cases[i];
      for (std::size_t k = 0; k < c.given; ++k) {
        blocks[i][k] = ::operator new(c.size);
        kept.giveBack(blocks[i][k], c.size);
      }
    }
    for (const Case& c : cases) EXPECT_EQ(kept.count(c.size), c.kept) << c.size;
    EXPECT_EQ(kept.count(5 * kBlock), 0u);

    // Each size hands out its own blocks, the last given back first, without allocating.
    const qbtest::AllocationWatch watch;
    EXPECT_EQ(kept.take(2 * kBlock), blocks[1][0]);
    EXPECT_EQ(kept.take(kBlock), blocks[0][1]);
    EXPECT_EQ(kept.take(3 * kBlock), blocks[2][1]);
    EXPECT_EQ(kept.take(3 * kBlock), blocks[2][0]);
    EXPECT_EQ(watch.count(), 0u);
    // A size with none left, or never seen, gets a new block.
    void* fresh = kept.take(2 * kBlock);
    void* unseen = kept.take(5 * kBlock);
    EXPECT_EQ(watch.count(), 2u);
    EXPECT_NE(fresh, blocks[1][0]);
    EXPECT_EQ(kept.count(kBlock), 1u);
    const std::pair<void*, std::size_t> back[] = {
        {fresh, 2 * kBlock},   {unseen, 5 * kBlock},     {blocks[1][0], 2 * kBlock},
        {blocks[0][1], kBlock}, {blocks[2][0], 3 * kBlock}, {blocks[2][1], 3 * kBlock}};
    for (const auto& b : back) kept.giveBack(b.first, b.second);
    EXPECT_EQ(kept.count(kBlock), 2u);
    EXPECT_EQ(kept.count(2 * kBlock), 2u);
    EXPECT_EQ(kept.count(3 * kBlock), 2u);
    EXPECT_EQ(kept.count(5 * kBlock), 1u);

    kept.release();
    for (const Case& c : cases) EXPECT_EQ(kept.count(c.size), 0u);
    EXPECT_EQ(qbtest::liveBytes(), before);
    // Kept again after the reset, freed with the store.
    kept.giveBack(::operator new(kBlock), kBlock);
    EXPECT_EQ(kept.count(kBlock), 1u);
  }
  EXPECT_EQ(qbtest::liveBytes(), before);
}
