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

TEST_F(PhyFldCTest, ListGivesCountThenOneKeyPerLine) {
  std::ostringstream none;
  none << std::vector<PhyFldC>();
  EXPECT_EQ("\nsz\t0\n", none.str());
  std::ostringstream two;
  two << std::vector<PhyFldC>{PhyFldC(5, 1), PhyFldC(1, 0)};
  EXPECT_EQ("\nsz\t2\nphyF\tStrsL\tcT\tDT\nphyF\tDisp\tcT\t.\n", two.str());
}

}  // namespace
