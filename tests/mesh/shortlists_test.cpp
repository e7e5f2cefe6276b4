#include "mesh/shortlists.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"

using namespace qb::newMesh;

namespace {

using Entry = std::uintptr_t;

template <class List>
std::vector<Entry> contents(const List& list) {
  return std::vector<Entry>(list.begin(), list.end());
}

// Whether the entries lie inside the list object itself.
template <class List>
bool keptInside(const List& list) {
  const char* d = reinterpret_cast<const char*>(list.data());
  const char* self = reinterpret_cast<const char*>(&list);
  return d >= self && d < self + sizeof(List);
}

// A seeded run of every operation on a small list and on a vector side by side: the list holds
// the vector's entries after each step, whether its entries are inside or in pool storage, and
// copies, moves and swaps between lists of either kind carry them.
template <std::size_t N>
void runAgainstVector(unsigned seed) {
  SCOPED_TRACE(::testing::Message() << "room " << N << " seed " << seed);
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  SmallList<Entry, N> list, other;
  std::vector<Entry> expected, otherExpected;
  bool wentOutside = false, cameBackInside = false;
  Entry next = 1;
  for (int step = 0; step < 4000; ++step) {
    const int op = pick(12);
    const std::size_t n = expected.size();
    switch (op) {
      case 0:
      case 1:
      case 2:  // growth is the common case
        list.push_back(next);
        expected.push_back(next++);
        break;
      case 3:
        if (n > 0) {
          list.push_back(list[n - 1]);  // an entry of the list itself, also when it must grow
          expected.push_back(expected[n - 1]);
        }
        break;
      case 4:
        if (n > 0) {
          list.pop_back();
          expected.pop_back();
        }
        break;
      case 5:
        if (n > 0) {
          const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(n)));
          EXPECT_EQ(list.data() + i, list.erase(list.begin() + i));
          expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case 6: {
        const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(n) + 1));
        EXPECT_EQ(next, *list.insert(list.begin() + i, next));
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(i), next++);
        break;
      }
      case 7:
        if (pick(8) == 0) {
          list.clear();
          expected.clear();
        } else {
          const std::size_t k = static_cast<std::size_t>(pick(3 * static_cast<int>(N) + 2));
          list.resize(k);
          expected.resize(k);
        }
        break;
      case 8: {  // a copy, then the copy moved back in
        SmallList<Entry, N> copy(list);
        EXPECT_EQ(expected, contents(copy));
        list = std::move(copy);
        EXPECT_TRUE(copy.empty());
        break;
      }
      case 9:
        list.swap(other);
        expected.swap(otherExpected);
        break;
      case 10:
        other = list;
        otherExpected = expected;
        break;
      case 11: {
        const std::size_t k = static_cast<std::size_t>(pick(2 * static_cast<int>(N) + 3));
        const std::vector<Entry> fresh(k, next++);
        if (pick(2) == 0) {
          list.assign(fresh.begin(), fresh.end());
        } else {
          list.assign(k, fresh.empty() ? 0 : fresh[0]);
        }
        expected = fresh;
        break;
      }
    }
    ASSERT_EQ(expected, contents(list)) << "step " << step << " operation " << op;
    ASSERT_EQ(otherExpected, contents(other)) << "step " << step << " operation " << op;
    ASSERT_GE(list.capacity(), list.size());
    const bool inside = keptInside(list);
    if (list.size() > N) {
      ASSERT_FALSE(inside);
    }
    if (!inside) wentOutside = true;
    if (wentOutside && inside) cameBackInside = true;
  }
  // The run crossed the boundary both ways (a clear keeps the room; a move from an inside list
  // brings the entries back inside).
  EXPECT_TRUE(wentOutside);
  EXPECT_TRUE(cameBackInside);
}

TEST(SmallListTest, HoldsWhatAVectorHoldsThroughEveryOperation) {
  for (unsigned seed : {1u, 2u, 3u}) {
    runAgainstVector<1>(seed);
    runAgainstVector<2>(seed);
    runAgainstVector<5>(seed);
  }
}

TEST(SmallListTest, ShortListsStayInsideAndLongerOnesReturnTheirStorage) {
  const std::int64_t bytes0 = qbtest::liveBytes();
  {
    SmallList<Entry, 2> list{7, 8};
    EXPECT_TRUE(keptInside(list));
    EXPECT_EQ(2u, list.capacity());
    EXPECT_EQ(bytes0, qbtest::liveBytes());  // nothing taken for two entries
    for (Entry e = 0; e < 100; ++e) list.push_back(e);
    EXPECT_FALSE(keptInside(list));
    EXPECT_EQ(102u, list.size());
    EXPECT_EQ(7u, list.front());
    EXPECT_EQ(99u, list.back());
    EXPECT_THROW(list.at(102), std::out_of_range);
    EXPECT_EQ(8u, list.at(1));
    SmallList<Entry, 5> wider;
    wider.assign(list.begin(), list.end());
    EXPECT_TRUE(list == wider);
    EXPECT_TRUE((list != SmallList<Entry, 2>{7, 8}));
  }
  // The pool gives its chunks back with the last block.
  EXPECT_EQ(bytes0, qbtest::liveBytes());
}

}  // namespace
