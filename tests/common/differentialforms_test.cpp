#include "common/differentialforms.h"

#include <map>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Every computation type 0..57: exactly the five star types have a base, which is the type they
// are the star value of; StarMV is not one of them.
TEST(StarCompTTest, StarTypesAndTheirBases) {
  const std::vector<std::pair<compT, compT>> stars = {
      {TFluxStar, TFlux}, {XFluxStar, XFlux}, {Star, Val}, {StarDot, DT}, {DXSymStar, DXSym}};
  for (int v = 0; v <= 57; ++v) {
    const compT c = static_cast<compT>(v);
    compT base = static_cast<compT>(57);
    bool star = false;
    for (const auto& s : stars)
      if (s.first == c) {
        star = true;
        base = s.second;
      }
    EXPECT_EQ(star, isStarCompT(c)) << v;
    EXPECT_EQ(base, starCompT2BaseOrNone(c)) << v;
  }
  EXPECT_FALSE(isStarCompT(StarMV));
  EXPECT_EQ(57, static_cast<int>(starCompT2BaseOrNone(StarMV)));
}

TEST(PhyFTensorOrderTest, OrdersFollowTheFieldKindTableAndItsRanges) {
  std::map<int, int> order;
  const auto put = [&order](int from, int to, int o) {
    for (int v = from; v <= to; ++v) order[v] = o;
  };
  put(-1, -1, 0);
  put(0, 2, 1);
  put(3, 3, 2);
  put(4, 4, 1);
  put(5, 6, 2);
  put(7, 9, 0);
  put(10, 10, 1);
  put(11, 13, 0);
  put(14, 14, 1);
  put(15, 15, 0);
  put(16, 16, 1);
  put(18, 20, 0);
  put(40, 65, 1);  // unnamed numbers such as 43 included
  put(70, 72, 0);
  put(73, 75, 1);
  put(76, 78, 2);
  put(80, 98, 2);
  put(109, 112, 2);
  put(122, 127, 0);
  for (int v = -3; v <= 130; ++v) {
    const auto it = order.find(v);
    if (it != order.end()) {
      EXPECT_EQ(it->second, getPhyFTensorOrder(static_cast<phyF>(v))) << v;
    } else {
      EXPECT_EQ("unknown phyF!\n",
                qbtest::stopMessageOf([v] { getPhyFTensorOrder(static_cast<phyF>(v)); }))
          << v;
    }
  }
}

TEST(PhyFTensorOrderTest, StrainAndStressesAreStoredSymmetric) {
  for (int v = -1; v <= 127; ++v)
    EXPECT_EQ(v == 3 || v == 5 || v == 6 ? 1 : 0, getPhyFTensorType(static_cast<phyF>(v))) << v;
}

TEST(PhyFTensorOrderDeathTest, FieldKindWithoutOrderStopsWithACrashReportEntry) {
  QB_EXPECT_FATAL(getPhyFTensorOrder(static_cast<phyF>(17)), "unknown phyF!\n");
}

} // namespace
