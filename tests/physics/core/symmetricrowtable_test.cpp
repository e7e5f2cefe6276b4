/*
 * Checks a table that stores a symmetric block per row as its upper triangle: line j holds the
 * entries k >= j, so (j, k) and (k, j) must reach the same element at offset hi - lo.
 */
#include "physics/core/symmetricrowtable.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(SymmetricRowTableTest, BothIndexOrdersReachOneEntry) {
  SymmetricRowTable<int> table;
  table.resize(2, 3, -1);
  ASSERT_EQ(table.rows.size(), 2u);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(table.rows[0][j].size(), static_cast<std::size_t>(3 - j));

  // Write every (j <= k) entry through (k, j) and read it back both ways.
  for (int row = 0; row < 2; ++row)
    for (int j = 0; j < 3; ++j)
      for (int k = j; k < 3; ++k) table.at(row, k, j) = 100 * row + 10 * j + k;
  for (int row = 0; row < 2; ++row)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        const int lo = std::min(j, k), hi = std::max(j, k);
        EXPECT_EQ(table.at(row, j, k), 100 * row + 10 * lo + hi);
        EXPECT_EQ(&table.at(row, j, k), &table.at(row, k, j));
        EXPECT_EQ(&table.at(row, j, k), &table.rows[row][lo][hi - lo]);
      }
  const SymmetricRowTable<int>& constTable = table;
  // Row 1 with lo = 0 and hi = 2 gives 100 + 0 + 2.
  EXPECT_EQ(constTable.at(1, 2, 0), 102);
}

}  // namespace
