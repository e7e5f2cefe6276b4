// Copying the tensor of a tensor field, and giving an empty tensor a model's shape.
#include "physics/core/phytensorfield.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(TensorFieldAssign, TakesTheOtherShapeAndCopiesEveryComponent) {
  PhyTensorField source;
  source.fieldTensor.setOrderDimType(2, 2, tenSYM);
  const int n = source.fieldTensor.numComponents();
  for (int i = 0; i < n; ++i) {
    phyField& c = source.fieldTensor[i];
    c.pCoef.resize(i + 1);
    c.pCoef = 0.5 * i;
    c.pBasisIndex = i;
  }
  PhyTensorField target;
  target.fieldTensor.setOrderDimType(1, 4, tenFULL);
  target.assignFrom(source);
  ASSERT_FALSE(target.fieldTensor.isEmpty());
  EXPECT_EQ(target.fieldTensor.getOrder(), 2);
  EXPECT_EQ(target.fieldTensor.tensorType, tenSYM);
  ASSERT_EQ(target.fieldTensor.numComponents(), n);
  for (int i = 0; i < n; ++i) {
    const phyField& c = target.fieldTensor[i];
    EXPECT_EQ(c.pBasisIndex, i);
    ASSERT_EQ(c.pCoef.extent(0), i + 1);
    EXPECT_EQ(c.pCoef(i), 0.5 * i);
  }
  // A copy: changing the source leaves the target.
  source.fieldTensor[1].pCoef = 9.0;
  EXPECT_EQ(target.fieldTensor[1].pCoef(0), 0.5);

  // From a field without a tensor, the target drops its own.
  PhyTensorField none;
  target.assignFrom(none);
  EXPECT_TRUE(target.fieldTensor.isEmpty());
}

TEST(TensorInitShapeFilled, OnlyAnEmptyTargetTakesTheShapeAndTheValue) {
  vTensor<double> model;
  model.setOrderDimType(2, 3, tenFULL);
  model = 4.0;
  vTensor<double> target;
  vTensorInitShapeFilled(target, model, -1.5);
  ASSERT_TRUE(target.sameShape(model));
  for (int i = 0; i < target.numComponents(); ++i) EXPECT_EQ(target[i], -1.5);

  vTensor<double> shaped;
  shaped.setOrderDimType(1, 2, tenFULL);
  shaped = 7.0;
  vTensorInitShapeFilled(shaped, model, 0.0);
  EXPECT_EQ(shaped.getOrder(), 1);
  EXPECT_EQ(shaped.numComponents(), 2);
  EXPECT_EQ(shaped[1], 7.0);
}

}  // namespace
