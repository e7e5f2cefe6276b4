/*
 * Checks tables of exponent sets for polynomials in several variables: how many there are per
 * dimension and order, where each exponent pair sits, and the factors that go with them. Three
 * tests compare a default-built table with values that can be worked out by hand. The last follows
 * the same data through writeV2dFile into a file, then compares that text with a second write
 * after a reset and with direct streaming.
 */
#include "numerics/simplexpowertables.h"

#include <map>
#include <sstream>

#include "support/testsupport.h"

using namespace qb;

TEST(SimplexPowerTables, DofCountsAndTheirInverse) {
  SimplexPowerTables t;
  // The count is the binomial C(dim + order, dim): C(22, 2) = 231 here, C(24, 4) = 10626 and C(6,
  // 3) = 20 below.
  EXPECT_EQ(t.getDof(2, 20), 231);
  EXPECT_EQ(t.getDof(4, 20), 10626);
  EXPECT_EQ(t.getDof(3, 3), 20);
  for (int q = 0; q <= 20; ++q) EXPECT_EQ(t.getDof(0, q), 1);
  EXPECT_EQ(t.dof2order[3].at(20), 3);
  EXPECT_EQ(t.dof2order[0].size(), 1u);
  // In dimension 0 the orders 0 to 20 share the count 1, so the inverse has one key and keeps the
  // highest order.
  EXPECT_EQ(t.dof2order[0].at(1), 20);
}

TEST(SimplexPowerTables, PairBookkeeping) {
  SimplexPowerTables t;
  EXPECT_EQ(t.pMax, 3);
  // A pair (b, c) of order p = b + c sits at p(p + 1)/2 + c: (1, 2) gives 6 + 2 = 8.
  EXPECT_EQ(t.powersBC2Pos.at({1, 2}), 8);
  EXPECT_EQ(t.powersBC2Pos.at({3, 0}), 6);
  EXPECT_EQ(t.dofpMax2DofpPrev, (std::map<int, int>{{3, 1}, {6, 3}, {10, 6}}));
  EXPECT_EQ(t.powerB1UpNewPos, (std::vector<int>{1, 3, 4, 6, 7, 8}));
  EXPECT_EQ(t.powerC1UpNewPos, (std::vector<int>{2, 4, 5, 7, 8, 9}));
  EXPECT_EQ(t.dof4pPrev, 6);
  ASSERT_EQ(t.p2_Dim34IntersectionInst.size(), 4u);
  const SimplexPowerRecord& r2 = t.p2_Dim34IntersectionInst[2];
  EXPECT_EQ(r2.dof, 6);
  EXPECT_EQ(r2.powers_a, (std::vector<int>{2, 1, 1, 0, 0, 0}));
  // Each factor is p!/(a! b! c!) with a = p - b - c: the pair (1, 1) gives 2!/(0! 1! 1!) = 2.
  EXPECT_EQ(r2.factors, (std::vector<double>{1, 2, 2, 1, 2, 1}));
  const SimplexPowerRecord& r3 = t.p2_Dim34IntersectionInst[3];
  EXPECT_EQ(r3.dof, 10);
  EXPECT_EQ(r3.factors, (std::vector<double>{1, 3, 3, 3, 6, 3, 1, 3, 3, 1}));
}

TEST(SimplexPowerTables, HierarchicalPowersInGradedOrder) {
  SimplexPowerTables t;
  ASSERT_EQ(t.hierarchicalBasis3DSimplexPowers.size(), 20u);
  ASSERT_EQ(t.hierarchicalBasis4DSimplexPowers.size(), 35u);
  const std::vector<std::vector<int>> head = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0},
                                              {1, 1, 0}};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(t.hierarchicalBasis3DSimplexPowers[i], head[i]);
  EXPECT_EQ(t.hierarchicalBasis3DSimplexPowers.back(), (std::vector<int>{0, 0, 3}));
  EXPECT_EQ(t.hierarchicalBasis4DSimplexPowers.back(), (std::vector<int>{0, 0, 0, 3}));
}

TEST(SimplexPowerTables, FileIsWrittenAndIdenticalAcrossStarts) {
  writeV2dFile();
  const std::string text = qbtest::readFileOrEmpty("_out_v2d.txt");
  resetV2d();
  writeV2dFile();
  EXPECT_EQ(qbtest::readFileOrEmpty("_out_v2d.txt"), text);
  ASSERT_EQ(text.rfind("v2d\npMax\t3\npos2PowersBC\t10\ni 0\t( 0 , 0 )\ni 1\t( 1 , 0 )\n", 0), 0u);
  EXPECT_NE(text.find("powersBC2Pos\n( 0 , 0 ) -> 0\n( 0 , 1 ) -> 2\n"), std::string::npos);
  EXPECT_NE(text.find("dofpMax2DofpPrev\t3\n( 3 -> 1 )\n( 6 -> 3 )\n( 10 -> 6 )\n"),
            std::string::npos);
  EXPECT_NE(text.find("\ni2\np\t2\tdof\t6\tpowers_a\t2\t1\t1\t0\t0\t0\tfactors\t1\t2\t2\t1\t2\t1"),
            std::string::npos);
  EXPECT_NE(text.find("order2dof\n5\ndim\t0\torder2dof\n\nsz\t21\n1\n"), std::string::npos);
  EXPECT_NE(text.find("dim\t0\ndof2order\n( 1 -> 20 )\t\n"), std::string::npos);
  EXPECT_NE(text.find("hierarchicalBasis3DSimplexPowers\t20 x 3\ni: 0 ps:\t0\t0\t0\n"),
            std::string::npos);
  // The prefix ASSERT above has already ended the test for an empty text, so size() - 11 cannot
  // wrap around here.
  EXPECT_EQ(text.substr(text.size() - 11), "\t0\t0\t0\t3\n\n\n");
  std::ostringstream out;
  out << SimplexPowerTables() << '\n';
  EXPECT_EQ(out.str(), text);
}
