/*
 * Checks the allocation counter against known allocations, first by number of calls and then by
 * bytes held, with a watch or a starting value taken before each group.
 */
#include "support/allocationcounter.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(AllocationCounter, SeesEveryFormOfNewAndNothingElse) {
  qbtest::AllocationWatch none;
  int onStack[16] = {};
  onStack[3] = 4;
  EXPECT_EQ(none.count(), 0u) << onStack[3];

  qbtest::AllocationWatch watch;
  auto one = std::make_unique<int>(1);
  auto many = std::make_unique<double[]>(100);
  std::vector<double> v(1000);
  int* quiet = new (std::nothrow) int(2);
  struct alignas(64) Wide {
    double x[8];
  };
  auto wide = std::make_unique<Wide>();
  // One each for the int, the array, the vector's buffer, the nothrow int and Wide, whose
  // alignment of 64 selects the aligned form.
  EXPECT_EQ(watch.count(), 5u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 64, 0u);
  delete quiet;
  v.clear();
  EXPECT_EQ(watch.count(), 5u); // releasing is not allocating
}

TEST(AllocationCounter, LiveBytesFollowNewAndDelete) {
  const std::int64_t before = qbtest::liveBytes();
  auto block = std::make_unique<char[]>(100000);
  block[0] = 1;
  const std::int64_t grown = qbtest::liveBytes() - before;
  EXPECT_GE(grown, 100000);
  EXPECT_LT(grown, 100000 + 64);
  std::vector<int>* list = new std::vector<int>(1000, 2);
  // The vector object and its buffer of 1000 four-byte ints are separate blocks, and both count.
  EXPECT_GE(qbtest::liveBytes() - before, 100000 + 4000 + static_cast<std::int64_t>(sizeof *list));
  delete list;
  block.reset();
  EXPECT_EQ(before, qbtest::liveBytes());
}
