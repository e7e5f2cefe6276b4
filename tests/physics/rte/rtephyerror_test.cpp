#include "physics/rte/rtephyerror.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

class RTENormsTest : public ::testing::Test {
protected:
  void SetUp() override { resetRTENorms(); }
  void TearDown() override { resetRTENorms(); }
};

TEST_F(RTENormsTest, RecordStartsAtZero) {
  const RTEErrorNorms norms;
  EXPECT_EQ(0.0, norms.max);
  EXPECT_EQ(0.0, norms.sumSquares);
  EXPECT_EQ(0.0, norms.sum);
}

TEST_F(RTENormsTest, EachNormOnceInRegistrationOrder) {
  EXPECT_EQ(0, getNumRTENorms());
  registerRTENorm("uNorm1");
  registerRTENorm("uNorm8");
  registerRTENorm("uNorm1");
  EXPECT_EQ(2, getNumRTENorms());
  EXPECT_EQ((std::vector<int>{0, 2}), getRTENormOptions());
  registerRTENorm("uNorm2");
  registerRTENorm("uNorm8");
  EXPECT_EQ(3, getNumRTENorms());
  EXPECT_EQ((std::vector<int>{0, 2, 4}), getRTENormOptions());
}

TEST_F(RTENormsTest, ResetEmptiesTheList) {
  registerRTENorm("uNorm2");
  resetRTENorms();
  EXPECT_EQ(0, getNumRTENorms());
}

TEST_F(RTENormsTest, UnknownNameIsFatal) {
  QB_EXPECT_FATAL(registerRTENorm("uNorm3"), "wrong input for Error in subconfig file!\n");
  QB_EXPECT_FATAL(registerRTENorm("unorm1"), "wrong input for Error in subconfig file!\n");
  QB_EXPECT_FATAL(registerRTENorm(""), "wrong input for Error in subconfig file!\n");
}

} // namespace
