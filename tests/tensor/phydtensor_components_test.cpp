// Whole components of a derivative tensor set from a vector of derivatives.
#include "tensor/phydtensor.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Blitz takes extents and subscripts as int, hence the casts from size_t. The array is allocated
// per call, so vectors from two calls share no storage.
blitz::Array<double, 1> vectorOf(const std::vector<double>& v) {
  blitz::Array<double, 1> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i)) = v[i];
  return a;
}

// Only the shape is taken from the model. The components start out empty, which the tests rely on
// when they check that an untouched neighbour is still empty.
dTensor vectorShaped(int n) {
  vTensor<double> model;
  model.setOrderDimType(1, n, tenFULL);
  dTensor d;
  d.setShapeFromTensor(model);
  return d;
}

// The ASSERT checks return from this helper only, and the calling test carries on. The size check
// comes first because the loop indexes g.values by position, counted from 0 and not from start.
void expectRow(const gVector& g, int start, const std::vector<double>& entries) {
  ASSERT_FALSE(g.isEmpty());
  EXPECT_EQ(g.start(), start);
  ASSERT_EQ(g.size(), static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(g.values(static_cast<int>(i)), entries[i]) << i;
}

TEST(DTensorComponents, ScaledComponentSetsTheRangeAndTheLimits) {
  const blitz::Array<double, 1> v = vectorOf({1.0, -2.0, 4.0, 8.0});
  // A count of -1 takes the whole vector, so it expects four entries just as an explicit 4 does.
  const struct {
    int n;
    int expectedCount;
  } cases[] = {{2, 2}, {-1, 4}, {4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    dTensor d = vectorShaped(3);
    d.setComponentScaled(1, v, 0.5, 7, c.n);
    std::vector<double> expected;
    for (int k = 0; k < c.expectedCount; ++k) expected.push_back(0.5 * v(k));
    expectRow(d.tensor[1], 7, expected);
    EXPECT_EQ(d.lims(0), 7);
    // The upper limit is exclusive: two entries from 7 give limits 7 and 9.
    EXPECT_EQ(d.lims(1), 7 + c.expectedCount);
    EXPECT_EQ(d.state, 2);
    EXPECT_TRUE(d.tensor[0].isEmpty());
  }
  // n below 1 empties the component.
  dTensor d = vectorShaped(2);
  d.setComponentScaled(0, v, 2.0, 3, 2);
  d.setComponentScaled(0, v, 2.0, 5, 0);
  EXPECT_TRUE(d.tensor[0].isEmpty());
  EXPECT_EQ(d.tensor[0].lims(0), gVector::kEmptyStart);
  EXPECT_EQ(d.tensor[0].lims(1), 0);
  EXPECT_EQ(d.state, 2);
}

TEST(DTensorComponents, CopiedComponentsWidenTheLimits) {
  const blitz::Array<double, 1> v = vectorOf({3.0, 5.0, 7.0});
  dTensor d = vectorShaped(2);
  d.setComponentFrom(0, v, 4, 3);
  expectRow(d.tensor[0], 4, {3.0, 5.0, 7.0});
  EXPECT_EQ(d.lims(0), 4);
  EXPECT_EQ(d.lims(1), 7);
  d.setComponentFrom(1, v, 1, 2);
  expectRow(d.tensor[1], 1, {3.0, 5.0});
  // The limits are the union of both ranges: [4, 7) joined with [1, 3) gives [1, 7).
  EXPECT_EQ(d.lims(0), 1);
  EXPECT_EQ(d.lims(1), 7);
  EXPECT_EQ(d.state, 2);

  // The copy owns its entries.
  blitz::Array<double, 1> w = vectorOf({1.0, 2.0});
  dTensor m;
  vTensor<double> model;
  model.setOrderDimType(2, 2, tenFULL);
  m.setShapeFromTensor(model);
  m.setComponentFrom2(1, 0, w, 9, 2);
  // Overwriting the source shows whether the component shares its storage, since Blitz arrays can
  // refer to the same data.
  w = 0.0;
  expectRow(m.tensor(1, 0), 9, {1.0, 2.0});
  EXPECT_TRUE(m.tensor(0, 1).isEmpty());
  EXPECT_EQ(m.lims(0), 9);
  EXPECT_EQ(m.lims(1), 11);
  EXPECT_EQ(qbtest::stopMessageOf([&] { m.setComponentFrom2(2, 0, w, 0, 1); }),
            "component index 2 of position 0 is outside the dimensions 2 x 2\n");
}

TEST(DTensorComponents, MoreEntriesThanTheVectorHoldsStop) {
  dTensor d = vectorShaped(1);
  EXPECT_EQ(qbtest::stopMessageOf([&] { d.setComponentFrom(0, vectorOf({1.0}), 0, 2); }),
            "a derivative row takes 2 entries of a vector of 1\n");
}

}  // namespace
