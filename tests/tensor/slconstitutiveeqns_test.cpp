/*
 * Checks subtraction of double tensors: first the components of matching operands, then the stop
 * message when operands differ in order, component count or shape, or when one holds no data. The
 * failing subtractions sit in lambdas so that stopMessageOf runs them itself and returns the
 * message.
 */
#include "tensor/slconstitutiveeqns.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::stopMessageOf;

namespace {

TEST(TensorSubtractionTest, DifferenceOfEqualShapes) {
  const vTensor<double> d =
      qbtest::symmetricOf({{5, 1}, {1, 2}}) - qbtest::symmetricOf({{1, 4}, {4, -2}});
  EXPECT_EQ(tenSYM, d.tensorType);
  EXPECT_EQ((std::vector<double>{4, -3, 4}), componentsOf(d));
  const vTensor<double> s = qbtest::scalarOf(1.5) - qbtest::scalarOf(4);
  EXPECT_DOUBLE_EQ(-2.5, s());
}

TEST(TensorSubtractionTest, OrdersCountsAndShapesMustAgree) {
  using qbtest::matrixOf;
  using qbtest::vectorOf;
  EXPECT_EQ("wrong tensor orders being added",
            stopMessageOf([] { (void)(matrixOf({{1, 2}, {3, 4}}) - vectorOf({1, 2})); }));
  EXPECT_EQ("wrong tensor orders being added",
            stopMessageOf([] { (void)(vectorOf({1, 2, 3}) - vectorOf({1, 2})); }));
  // Both operands have order 2 and four components, so only the dimensions differ, 2 by 2 against
  // 1 by 4.
  EXPECT_EQ("sameShape(dat1) == false for operator+!\n",
            stopMessageOf([] { (void)(matrixOf({{1, 2}, {3, 4}}) - matrixOf({{1, 2, 3, 4}})); }));
  EXPECT_EQ("(data == NULL)!\n", stopMessageOf([] { (void)(vTensor<double>() - vectorOf({1})); }));
}

} // namespace
