#include "numerics/phyauxiliaryclasses.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "support/testsupport.h"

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

TEST_F(PhyFldCTest, WrittenKeysReadBackAndNumbersReadToo) {
  for (const PhyFldC key : {PhyFldC(1, 0), PhyFldC(5, 1), PhyFldC(0, 34)}) {
    std::ostringstream out;
    out << key;
    std::istringstream in(out.str() + " next");
    PhyFldC back(9, 9);
    in >> back;
    EXPECT_EQ(key, back) << out.str();
    std::string rest;
    in >> rest;
    EXPECT_EQ("next", rest);
  }
  std::istringstream numbers("a 5 b 2");
  PhyFldC key(0, 0);
  numbers >> key;
  EXPECT_EQ(PhyFldC(5, 2), key);
}

TEST_F(PhyFldCTest, UnknownFieldNameStops) {
  std::istringstream in("phyF Nonsense cT .");
  PhyFldC key(0, 0);
  EXPECT_EQ("read_phyFld cannot read fld!\n", qbtest::stopMessageOf([&] { in >> key; }));
}

TEST(PhyFldCOrderTest, OrdersByFieldThenComputationType) {
  const std::vector<PhyFldC> sorted = {PhyFldC(-1, 5), PhyFldC(0, 40), PhyFldC(1, 0), PhyFldC(1, 2),
                                       PhyFldC(3, 1)};
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(i < j, sorted[i] < sorted[j]) << i << " " << j;
      EXPECT_EQ(i == j, sorted[i] == sorted[j]) << i << " " << j;
    }
  std::map<PhyFldC, int> keyed;
  keyed[PhyFldC(1, 2)] = 1;
  keyed[PhyFldC(1, 2)] = 2;
  keyed[PhyFldC(1, 0)] = 3;
  EXPECT_EQ(2u, keyed.size());
  EXPECT_EQ(PhyFldC(1, 0), keyed.begin()->first);
}

}  // namespace
