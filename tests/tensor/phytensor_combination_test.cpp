// Scaled copies and linear combinations of tensors, against hand-worked components.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/phytensor.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::matrixOf;
using qbtest::scalarOf;
using qbtest::stopMessageOf;
using qbtest::symmetricOf;
using qbtest::vectorOf;
using T = vTensor<double>;
using V = std::vector<double>;

namespace {

TEST(TensorScaled, TakesTheSourceShapeInStorageOfItsOwn) {
  struct Case {
    const char* name;
    T source;
    double x;
  };
  const std::vector<Case> cases = {
      {"scalar", scalarOf(4.0), -0.5},
      {"vector", vectorOf({1.0, -2.0, 3.0}), 2.0},
      {"matrix", matrixOf({{1, 2}, {3, 4}, {5, 6}}), 3.0},
      {"symmetric", symmetricOf({{1, 2}, {2, 5}}), -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a one-component vector shows that setScaled discards an earlier shape, unlike
    // operations that write into a set result.
    T out = vectorOf({9.0});  // another shape: replaced
    out.setScaled(c.source, c.x);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.getOrder(), c.source.getOrder());
    EXPECT_EQ(out.tensorType, c.source.tensorType);
    ASSERT_EQ(out.numComponents(), c.source.numComponents());
    // The loop runs over stored components, three for the symmetric 2 by 2 case. Exact equality
    // holds because the expected value is the same single multiplication.
    for (int k = 0; k < out.numComponents(); ++k) EXPECT_EQ(out[k], c.x * c.source[k]) << k;
    // Own storage: changing the result leaves the source alone.
    const double before = c.source[0];
    out[0] = 1234.0;
    EXPECT_EQ(c.source[0], before);
  }
  T self = vectorOf({1.0, 2.0});
  // Source and result are one object here, so its values must survive until they have been read;
  // reshaping or zeroing first would lose them.
  self.setScaled(self, 3.0);
  EXPECT_EQ(componentsOf(self), (V{3.0, 6.0}));
  EXPECT_EQ(stopMessageOf([] {
              T out;
              out.setScaled(T(), 1.0);
            }),
            "setScaled of an empty tensor\n");
}

TEST(TensorLinearCombination, SumsCoefficientTimesTensorInOrder) {
  const T a = vectorOf({1.0, 2.0, 3.0});
  const T b = vectorOf({-4.0, 0.5, 2.0});
  const T c = vectorOf({10.0, 20.0, 30.0});

  T empty;  // takes the first tensor's shape
  // The first component is 2 * 1 - 1 * (-4) + 0.5 * 10 = 11.
  empty.setLinearCombination({&a, &b, &c}, {2.0, -1.0, 0.5});
  EXPECT_EQ(componentsOf(empty), (V{2.0 + 4.0 + 5.0, 4.0 - 0.5 + 10.0, 6.0 - 2.0 + 15.0}));

  T held = vectorOf({7.0, 7.0, 7.0});  // old components are zeroed first
  // If the 7s were kept, the first component would be 7 + 1 - 4 = 4 instead of -3.
  held.setLinearCombination({&a, &b}, {1.0, 1.0});
  EXPECT_EQ(componentsOf(held), (V{-3.0, 2.5, 5.0}));

  // Only as many tensors as coefficients take part.
  T two;
  two.setLinearCombination({&a, &b, &c}, {1.0});
  EXPECT_EQ(componentsOf(two), componentsOf(a));

  // No coefficient: nothing happens, not even a shape.
  T untouched;
  untouched.setLinearCombination({&a}, {});
  EXPECT_TRUE(untouched.isEmpty());

  // The result may be one of the terms.
  T self = vectorOf({1.0, 2.0, 3.0});
  // Zeroing the result first, as for the held tensor above, would wipe the first term and leave
  // just a, {1, 2, 3}. Doubling self and adding a gives {3, 6, 9}.
  self.setLinearCombination({&self, &a}, {2.0, 1.0});
  EXPECT_EQ(componentsOf(self), (V{3.0, 6.0, 9.0}));
}

TEST(TensorLinearCombination, StopsOnMismatchedTerms) {
  const T a = vectorOf({1.0, 2.0});
  const T longer = vectorOf({1.0, 2.0, 3.0});
  // Terms are numbered from 0, so term 1 is the second. The result took its 2 components from term
  // 0, and the 3 of the longer vector do not fit.
  EXPECT_EQ(stopMessageOf([&] {
              T out;
              out.setLinearCombination({&a, &longer}, {1.0, 1.0});
            }),
            "term 1 of a linear combination holds 3 components, the result 2\n");
  // The count check works one way: spare tensors are ignored, as tested above, but a coefficient
  // without a tensor stops.
  EXPECT_EQ(stopMessageOf([&] {
              T out;
              out.setLinearCombination({&a}, {1.0, 1.0});
            }),
            "2 coefficients for 1 tensors in a linear combination\n");
  // An empty term gets a message of its own instead of being reported as holding 0 components.
  EXPECT_EQ(stopMessageOf([&] {
              T out;
              const T none;
              out.setLinearCombination({&a, &none}, {1.0, 1.0});
            }),
            "term 1 of a linear combination is an empty tensor\n");
}

}  // namespace
