#include "tensor/gcoord.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(OrderRecordTest, SingleOrder) {
  PhyAlphaBeta ab;
  EXPECT_FALSE(ab.isSet);
  EXPECT_EQ(getSingleAlphaBase(ab), -1);
  ab.beta[1] = 5;
  ab.setSingleAlphaBase(4);
  EXPECT_EQ(getSingleAlphaBase(ab), 4);
  EXPECT_EQ(ab.beta.at(1), 5);
  ab.alphaB = {2, 3};
  QB_EXPECT_FATAL(getSingleAlphaBase(ab), "(alphaBase.size() != 1)\n");
  ab.setSingleAlphaBase(7);
  EXPECT_EQ(ab.alphaB, std::vector<int>{7});
  EXPECT_EQ(singleAlphaEntry(std::vector<double>{}), 0.0);
}
