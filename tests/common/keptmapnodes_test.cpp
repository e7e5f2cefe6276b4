// A cleared map's nodes serve the next entries of a map of its type: the entries read as new
// ones, and warm entries allocate nothing.
#include "common/keptmapnodes.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"

namespace qb {
namespace {

// A value that holds storage, so that a value left over from the last entry would show.
using Values = std::map<int, std::vector<double>>;

TEST(KeptMapNodes, EntriesInKeptNodesAreNewAndInOrder) {
  Values first;
  entryKeepingNodes(first, 3).assign(5, 1.5);
  entryKeepingNodes(first, 1).assign(2, 2.5);
  std::vector<double>& same = entryKeepingNodes(first, 3);
  EXPECT_EQ(same.size(), 5u);  // an existing entry is found, not replaced
  clearKeepingNodes(first);
  EXPECT_TRUE(first.empty());
  ASSERT_GE((keptNodeCount<int, std::vector<double>>()), 2u);

  // Another map of the type takes the nodes: new values under the new keys, in key order.
  Values second;
  EXPECT_TRUE(entryKeepingNodes(second, 7).empty());
  EXPECT_TRUE(entryKeepingNodes(second, 2).empty());
  entryKeepingNodes(second, 5).push_back(9.0);
  ASSERT_EQ(second.size(), 3u);
  std::vector<int> keys;
  for (const auto& entry : second) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(second.count(3), 0u);
  EXPECT_EQ(second.at(5), (std::vector<double>{9.0}));
  clearKeepingNodes(second);
}

TEST(KeptMapNodes, WarmEntriesAllocateNothingAndTheKeptNodesAreBounded) {
  std::map<std::string, int> m;
  const auto round = [&m] {
    for (int k = 0; k < 4; ++k) entryKeepingNodes(m, std::string(1, static_cast<char>('a' + k))) = k;
    clearKeepingNodes(m);
  };
  round();
  const qbtest::AllocationWatch watch;
  for (int i = 0; i < 10; ++i) round();
  EXPECT_EQ(watch.count(), 0u);
  // A map larger than the bound keeps the bound's worth; the rest is freed with the map.
  for (int k = 0; k < 200; ++k) m[std::to_string(k)] = k;
  clearKeepingNodes(m);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ((keptNodeCount<std::string, int>()), kept_map_nodes_detail::kKeptNodes);
}

}  // namespace
}  // namespace qb
