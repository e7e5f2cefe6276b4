#include "numerics/phyfldcmap.h"

#include <map>
#include <optional>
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

// A new map's nodes and lists grow by doubling: a map that receives n keys makes a number of
// allocations that grows like log2(n), where one node (and a list regrowth) per key would be
// linear. The entries are those of std::map throughout, also across block boundaries.
TEST(PhyFldCKeyedMap, AFreshMapAllocatesLogarithmicallyInItsKeys) {
  struct Case {
    int keys;
    std::size_t bound;
  };
  // Per doubling at most five: a block of nodes, the list of blocks, and the index, spare and
  // retired lists.
  for (const Case& c : {Case{1, 5}, Case{8, 5}, Case{9, 10}, Case{64, 20}, Case{200, 30}}) {
    SCOPED_TRACE(c.keys);
    Model model;
    std::size_t count = 0;
    {
      Map map;
      {
        const qbtest::AllocationWatch watch;
        for (int k = 0; k < c.keys; ++k) map[PhyFldC((k * 37) % 101 - 50, k % 3)] = k;
        count = watch.count();
      }
      for (int k = 0; k < c.keys; ++k) model[{(k * 37) % 101 - 50, k % 3}] = k;
      EXPECT_EQ(contents(map), contents(model));
      // Cleared and refilled with other keys, it makes nothing more.
      map.clear();
      const qbtest::AllocationWatch watch;
      for (int k = 0; k < c.keys; ++k) map[PhyFldC(k, 7)] = 1.0;
      EXPECT_EQ(watch.count(), 0u);
      EXPECT_EQ(map.size(), static_cast<std::size_t>(c.keys));
    }
    EXPECT_LE(count, c.bound);
  }
}

// A moved map takes the entries in their nodes; the source is left empty and serves new keys.
TEST(PhyFldCKeyedMap, AMovedFromMapStartsAgainEmpty) {
  for (bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "move assignment" : "move construction");
    Map source;
    for (int k = 0; k < 11; ++k) source[PhyFldC(k, 0)] = k + 0.25;
    const double* held = &source.at(PhyFldC(9, 0));
    source.erase(PhyFldC(3, 0));
    std::optional<Map> taken;
    if (assign) {
      taken.emplace();
      (*taken)[PhyFldC(1, 1)] = 5.0;
      *taken = std::move(source);
    } else {
      taken.emplace(std::move(source));
    }
    Map& target = *taken;
    EXPECT_EQ(&target.at(PhyFldC(9, 0)), held);
    EXPECT_EQ(target.size(), 10u);
    EXPECT_EQ(target.count(PhyFldC(1, 1)), 0u);
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the state is specified
    EXPECT_EQ(source.keptNodes(), 0u);
    for (int k = 0; k < 20; ++k) source[PhyFldC(-k, 2)] = -k;
    EXPECT_EQ(source.size(), 20u);
    EXPECT_EQ(source.at(PhyFldC(-19, 2)), -19.0);
    // The taken map keeps its erased key's node for its next insertion.
    EXPECT_EQ(target.keptNodes(), 1u);
    target[PhyFldC(40, 0)] = 1.0;
    EXPECT_EQ(target.keptNodes(), 0u);
  }
}
