// The electromagnetic physics' facet star members.
#include "physics/em/emphysics.h"

#include <gtest/gtest.h>

#include "common/gpdescriptor.h"
#include "numerics/ptcoords.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emicbcmat.h"
#include "support/testsupport.h"
#include "physics/em/emsubconfig.h"

namespace qb {
namespace {

// The answer is true only when icbcNo is -1 and the descriptor's first flag is 32: {32, 5} passes
// while {5, 32} fails, so a match further down the list does not count.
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
    // The case without flags leaves the descriptor as constructed, which must also give false.
    if (!c.flags.empty()) desc.setFlags(c.flags);
    vTensor<double> result;
    // A stale value must not survive a false answer.
    result.setOrderDimType(1, 3, tenFULL);
    result[0] = 7.0;
    const bool got = physics.getSurfaceConductivity(desc, crds, result);
    EXPECT_EQ(c.expected, got) << c.icbcNo << " " << desc.getFlag();
    if (c.expected) {
      ASSERT_EQ(1, result.getOrder());
      // The tensor came in with three components, so a true answer has to reshape it to two as
      // well as overwrite the 7.0.
      ASSERT_EQ(2, result.numComponents());
      EXPECT_EQ(1.12, result[0]);
      EXPECT_EQ(1.12, result[1]);
    } else {
      EXPECT_TRUE(result.isEmpty());
    }
  }
}

TEST(EMFacetWaveSpeed, ConstantMaterialOrThePointValue) {
  EMICMat block;
  EMPhysics physics;
  physics.emICMat = &block;
  PhyFieldVals fv;
  fv.cVal.init(2, 2, false);
  for (int side = 0; side < 2; ++side) {
    vTensor<double>& c = fv.cVal.getFieldValue(PhyFldC(pf_WaveSpeed, Val), side);
    c.setOrderDimType(0, 1, tenFULL);
    // Side 0 holds 0.25 and side 1 holds 1.25, so reading the wrong side would show below.
    c() = 0.25 + side;
  }
  block.maxWaveSpeed = 3.0;  // a constant material wins over the point value
  EXPECT_EQ(3.0, physics.getFacetWaveSpeed(fv, 1));
  block.maxWaveSpeed = -1.0;  // varying material: the side's point value
  EXPECT_EQ(0.25, physics.getFacetWaveSpeed(fv, 0));
  EXPECT_EQ(1.25, physics.getFacetWaveSpeed(fv, 1));
  // Zero, like -1.0, does not count as a constant speed: the lookup goes on to the point values,
  // and with no entry there it must stop and name the side.
  block.maxWaveSpeed = 0.0;
  PhyFieldVals empty;
  empty.cVal.init(2, 2, false);
  QB_EXPECT_FATAL(physics.getFacetWaveSpeed(empty, 1),
                  "the wave speed of facet side 1 is not among the point values\n");
}

}  // namespace
}  // namespace qb
