#include "numerics/phyauxiliaryclasses.h"

#include <sstream>

#include <gtest/gtest.h>

#include "common/differentialforms.h"

using namespace qb;

namespace {

class PhyFldCTest : public ::testing::Test {
protected:
  void SetUp() override { setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {5, "StrsL"}}); }
  void TearDown() override { resetPhyFShortNames(); }
};

TEST_F(PhyFldCTest, WritesFieldAndComputationTypeNames) {
  std::ostringstream out;
  out << PhyFldC(1, 0) << "|" << PhyFldC(5, 1);
  EXPECT_EQ("phyF\tDisp\tcT\t.|phyF\tStrsL\tcT\tDT", out.str());
}

}  // namespace
