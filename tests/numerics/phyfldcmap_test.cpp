#include "numerics/phyfldcmap.h"

#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"

using namespace qb;

namespace {

using Map = PhyFldCKeyedMap<double>;
using Model = std::map<std::pair<int, int>, double>;

std::vector<std::pair<std::pair<int, int>, double>> contents(const Map& map) {
  std::vector<std::pair<std::pair<int, int>, double>> out;
  for (const auto& entry : map)
    out.push_back({{static_cast<int>(entry.first.phyF), static_cast<int>(entry.first.cT)},
                   entry.second});
  return out;
}

std::vector<std::pair<std::pair<int, int>, double>> contents(const Model& model) {
  return {model.begin(), model.end()};
}

// A small deterministic sequence of numbers.
struct Sequence {
  unsigned state = 12345u;
  int next(int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
  }
};

}  // namespace

// Inserts, erasures, look-ups and clears against std::map over pairs of signed integers: the
// same entries in the same order after every step.
TEST(PhyFldCKeyedMap, BehavesAsAnOrderedMapOfItsKeys) {
  Map map;
  Model model;
  Sequence seq;
  for (int step = 0; step < 3000; ++step) {
    const int f = seq.next(9) - 2, c = seq.next(7) - 3;
    const PhyFldC key(f, c);
    const auto modelKey = std::make_pair(f, c);
    switch (seq.next(7)) {
    case 0:
    case 1: {
      const double v = step;
      const auto done = map.emplace(key, v);
      const auto expected = model.emplace(modelKey, v);
      ASSERT_EQ(done.second, expected.second);
      ASSERT_EQ(done.first->second, expected.first->second);
      break;
    }
    case 2:
      map[key] += 1.0;
      model[modelKey] += 1.0;
      break;
    case 3:
      ASSERT_EQ(map.erase(key), model.erase(modelKey));
      break;
    case 4: {
      const auto it = map.find(key);
      ASSERT_EQ(it == map.end(), model.count(modelKey) == 0);
      if (it != map.end()) {
        ASSERT_EQ(it->second, model.at(modelKey));
        const auto next = map.erase(it);
        const auto modelNext = model.erase(model.find(modelKey));
        ASSERT_EQ(next == map.end(), modelNext == model.end());
        if (next != map.end()) {
          ASSERT_TRUE(next->first == PhyFldC(modelNext->first.first, modelNext->first.second));
        }
      }
      break;
    }
    case 5:
      ASSERT_EQ(map.count(key), model.count(modelKey));
      break;
    default:
      if (seq.next(40) == 0) {
        map.clear();
        model.clear();
      }
      break;
    }
    ASSERT_EQ(map.size(), model.size());
    ASSERT_EQ(contents(map), contents(model)) << "step " << step;
  }
}

TEST(PhyFldCKeyedMap, EntriesStayPutWhileOtherKeysComeAndGo) {
  Map map;
  double& held = map[PhyFldC(3, 1)];
  held = 7.0;
  for (int i = -20; i < 20; ++i) map[PhyFldC(i, 0)] = i;
  for (int i = -20; i < 20; i += 2) map.erase(PhyFldC(i, 0));
  EXPECT_EQ(&held, &map.at(PhyFldC(3, 1)));
  EXPECT_EQ(held, 7.0);
  // Moving the map moves no entry.
  Map moved(std::move(map));
  EXPECT_EQ(&held, &moved.at(PhyFldC(3, 1)));
}

TEST(PhyFldCKeyedMap, ClearedNodesServeNewKeysWithDefaultEntries) {
  Map map;
  map[PhyFldC(2, 0)] = 1.0;
  map[PhyFldC(1, 0)] = 2.0;
  const std::set<const double*> before = {&map.at(PhyFldC(1, 0)), &map.at(PhyFldC(2, 0))};
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.begin(), map.end());
  EXPECT_EQ(map.keptNodes(), 2u);
  double& a = map[PhyFldC(5, 4)];
  double& b = map[PhyFldC(-1, 0)];
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(before, (std::set<const double*>{&a, &b}));
  EXPECT_EQ(map.keptNodes(), 0u);
  EXPECT_EQ(map.begin()->first, PhyFldC(-1, 0));
}

TEST(PhyFldCKeyedMap, ReuseHandsBackOnlyTheEntryOfTheSameClearedKey) {
  Map map;
  map[PhyFldC(1, 0)] = 1.5;
  map[PhyFldC(2, 0)] = 2.5;
  map[PhyFldC(4, 0)] = 4.5;
  const double* one = &map.at(PhyFldC(1, 0));
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.keptNodes(), 3u);
  // The same key comes back in its node with the entry it left; a present one is only found.
  double& again = map.reuse(PhyFldC(1, 0));
  EXPECT_EQ(&again, one);
  EXPECT_EQ(again, 1.5);
  EXPECT_EQ(&map.reuse(PhyFldC(1, 0)), one);
  // Every other insertion starts from a default entry, also in a node that kept one.
  EXPECT_EQ(map.reuse(PhyFldC(3, 0)), 0.0);
  EXPECT_EQ(map[PhyFldC(2, 0)], 0.0);
  EXPECT_TRUE(map.emplace(PhyFldC(4, 0)).second);
  EXPECT_EQ(map.at(PhyFldC(4, 0)), 0.0);
  EXPECT_EQ(map.keptNodes(), 0u);
  EXPECT_EQ(contents(map), (contents(Model{{{1, 0}, 1.5}, {{2, 0}, 0.0}, {{3, 0}, 0.0},
                                           {{4, 0}, 0.0}})));
  // An erased entry is gone for good.
  map.erase(PhyFldC(1, 0));
  EXPECT_EQ(map.reuse(PhyFldC(1, 0)), 0.0);
  // Cleared and refilled by reuse, a warm map allocates nothing.
  map.clear();
  const qbtest::AllocationWatch watch;
  for (int round = 0; round < 3; ++round) {
    for (int k = 1; k <= 4; ++k) map.reuse(PhyFldC(k, 0)) += 1.0;
    map.clear();
  }
  EXPECT_EQ(watch.count(), 0u);
}

// An insertion of a cleared key takes that key's own node (with a default entry), so that the
// entries other cleared keys kept still come back to their own reuse; a key without a node of its
// own takes some other kept node.
TEST(PhyFldCKeyedMap, InsertingAClearedKeyLeavesTheOtherKeptEntries) {
  Map map;
  for (int k = 1; k <= 4; ++k) map[PhyFldC(k, 0)] = k + 0.5;
  const double* three = &map.at(PhyFldC(3, 0));
  const double* four = &map.at(PhyFldC(4, 0));
  map.clear();
  // Inserted in an order that would take the other keys' nodes first.
  EXPECT_EQ(map[PhyFldC(1, 0)], 0.0);
  EXPECT_EQ(map[PhyFldC(2, 0)], 0.0);
  EXPECT_TRUE(map.emplace(PhyFldC(4, 0), 9.0).second);
  EXPECT_EQ(&map.at(PhyFldC(4, 0)), four);
  EXPECT_EQ(map.at(PhyFldC(4, 0)), 9.0);
  double& kept = map.reuse(PhyFldC(3, 0));
  EXPECT_EQ(&kept, three);
  EXPECT_EQ(kept, 3.5);
  EXPECT_EQ(contents(map), (contents(Model{{{1, 0}, 0.0}, {{2, 0}, 0.0}, {{3, 0}, 3.5},
                                           {{4, 0}, 9.0}})));
  // A new key takes a kept node of another key, with a default entry.
  map.clear();
  EXPECT_EQ(map[PhyFldC(7, 0)], 0.0);
  EXPECT_EQ(map.keptNodes(), 3u);
}

TEST(PhyFldCKeyedMap, EmplaceKeepsAPresentEntryAndAtRefusesAMissingKey) {
  Map map;
  EXPECT_TRUE(map.emplace(PhyFldC(1, 1), 4.0).second);
  const auto again = map.emplace(PhyFldC(1, 1), 9.0);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first->second, 4.0);
  EXPECT_TRUE(map.try_emplace(PhyFldC(1, 2)).second);
  EXPECT_EQ(map.at(PhyFldC(1, 2)), 0.0);
  EXPECT_THROW(map.at(PhyFldC(2, 1)), std::out_of_range);
  const Map& constant = map;
  EXPECT_THROW(constant.at(PhyFldC(2, 1)), std::out_of_range);
  Map::const_iterator it = map.find(PhyFldC(1, 1));  // from a plain iterator
  EXPECT_EQ(it, constant.find(PhyFldC(1, 1)));
  EXPECT_EQ(constant.find(PhyFldC(0, 0)), constant.end());
}

TEST(PhyFldCKeyedMap, CopiesOwnTheirEntries) {
  Map map;
  map[PhyFldC(1, 0)] = 1.0;
  map[PhyFldC(2, 0)] = 2.0;
  Map copy(map);
  Map assigned;
  assigned[PhyFldC(9, 9)] = 9.0;
  assigned = map;
  for (Map* m : {&copy, &assigned}) {
    EXPECT_EQ(contents(*m), contents(map));
    m->at(PhyFldC(1, 0)) = -1.0;
    EXPECT_NE(&m->at(PhyFldC(2, 0)), &map.at(PhyFldC(2, 0)));
  }
  EXPECT_EQ(map.at(PhyFldC(1, 0)), 1.0);
  Map other;
  other[PhyFldC(4, 0)] = 4.0;
  other.swap(copy);
  EXPECT_EQ(other.size(), 2u);
  EXPECT_EQ(copy.at(PhyFldC(4, 0)), 4.0);
}

TEST(PhyFldCKeyedMap, RefillWithTheSameKeysAllocatesNothing) {
  Map map;
  auto point = [&map] {
    map.clear();
    for (int f = 0; f < 12; ++f) map[PhyFldC(f % 6, f / 6)] = f;
  };
  point();
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 10; ++i) point();
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(map.size(), 12u);
}
