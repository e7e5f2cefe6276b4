#include "tensor/ppauxclasses.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::stopMessageOf;
using qbtest::vectorOf;

namespace {

// A table whose entry (i, j) is the vector (base + 10 i + j, 1).
TensorTable tableOf(const std::vector<int>& sizes, double base) {
  TensorTable t;
  t.sizes = sizes;
  t.resizeRows();
  for (int i = 0; i < t.numRows; ++i)
    for (int j = 0; j < sizes[i]; ++j) t.rows[i][j] = vectorOf({base + 10 * i + j, 1});
  return t;
}

TEST(TensorTableTest, ResizeRowsFollowsTheSizes) {
  TensorTable t;
  EXPECT_EQ(0, t.numRows);
  t.sizes = {2, 0, 1};
  t.resizeRows();
  EXPECT_EQ(3, t.numRows);
  ASSERT_EQ(3u, t.rows.size());
  EXPECT_EQ(2u, t.rows[0].size());
  EXPECT_EQ(0u, t.rows[1].size());
  t.rows[0][0] = vectorOf({7});
  t.sizes = {1};
  t.resizeRows();
  ASSERT_EQ(1u, t.rows.size());
  ASSERT_EQ(1u, t.rows[0].size());
  EXPECT_EQ((std::vector<double>{7}), componentsOf(t.rows[0][0]));
}

TEST(TensorTableTest, DifferenceOverTheCommonShape) {
  const TensorTable a = tableOf({4, 2, 3}, 100);
  const TensorTable b = tableOf({1, 3}, 0);
  TensorTable d = tableOf({5, 5, 5, 5}, 7);
  d.setDifference(a, b);
  EXPECT_EQ(2, d.numRows);
  EXPECT_EQ((std::vector<int>{1, 2}), d.sizes);
  ASSERT_EQ(2u, d.rows.size());
  ASSERT_EQ(1u, d.rows[0].size());
  ASSERT_EQ(2u, d.rows[1].size());
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < d.sizes[i]; ++j)
      EXPECT_EQ((std::vector<double>{100, 0}), componentsOf(d.rows[i][j]));
  // The result may be one of the operands.
  TensorTable self = tableOf({2}, 5);
  self.setDifference(self, b);
  EXPECT_EQ((std::vector<double>{5, 0}), componentsOf(self.rows[0][0]));
}

TEST(TensorTableTest, EntriesOfOtherOrdersOrCountsStop) {
  TensorTable a = tableOf({1}, 0), b = tableOf({1}, 0);
  b.rows[0][0] = qbtest::scalarOf(1);
  TensorTable d;
  EXPECT_EQ("wrong tensor orders being added", stopMessageOf([&] { d.setDifference(a, b); }));
  b.rows[0][0] = vectorOf({1, 2, 3});
  EXPECT_EQ("wrong tensor orders being added", stopMessageOf([&] { d.setDifference(a, b); }));
}

} // namespace
