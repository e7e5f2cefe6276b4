// The electromagnetic physics' facet star members.
#include "physics/em/emphysics.h"

#include <gtest/gtest.h>

#include "common/gpdescriptor.h"
#include "numerics/ptcoords.h"
#include "physics/em/emsubconfig.h"

namespace qb {
namespace {

TEST(EMSurfaceConductivity, OnlyTheConductingSheetOfTheBuiltInInterfaceHasOne) {
  EMSubConfig sub;
  EMPhysics physics;
  physics.emSubConf = &sub;
  ptCoords crds;
  struct Case {
    int icbcNo;
    std::vector<int> flags;
    bool expected;
  } cases[] = {
      {-1, {32}, true},     {-1, {32, 5}, true}, {-1, {31}, false}, {-1, {5, 32}, false},
      {0, {32}, false},     {1, {32}, false},    {-1, {}, false},
  };
  for (const auto& c : cases) {
    sub.descData.icbcNo = c.icbcNo;
    GPDescriptor desc;
    if (!c.flags.empty()) desc.setFlags(c.flags);
    vTensor<double> result;
    // A stale value must not survive a false answer.
    result.setOrderDimType(1, 3, tenFULL);
    result[0] = 7.0;
    const bool got = physics.getSurfaceConductivity(desc, crds, result);
    EXPECT_EQ(c.expected, got) << c.icbcNo << " " << desc.getFlag();
    if (c.expected) {
      ASSERT_EQ(1, result.getOrder());
      ASSERT_EQ(2, result.numComponents());
      EXPECT_EQ(1.12, result[0]);
      EXPECT_EQ(1.12, result[1]);
    } else {
      EXPECT_TRUE(result.isEmpty());
    }
  }
}

}  // namespace
}  // namespace qb
