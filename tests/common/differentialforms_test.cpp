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

// Every computation type 0..57 against the two tables; Val and Exact alike map to Star.
TEST(BaseCompTMapsTest, StarAndExactTypesOfEveryComputationType) {
  const std::map<int, compT> star = {
      {DT, StarDot}, {TFlux, TFluxStar}, {XFlux, XFluxStar}, {DXSym, DXSymStar}};
  const std::map<int, compT> exact = {{TFlux, TFluxExact}, {XFlux, XFluxExact}};
  for (int v = 0; v <= 57; ++v) {
    const compT c = static_cast<compT>(v);
    EXPECT_EQ(star.count(v) ? star.at(v) : Star, baseCompT2Star(c)) << v;
    EXPECT_EQ(exact.count(v) ? exact.at(v) : Exact, baseCompT2Exact(c)) << v;
  }
  EXPECT_EQ(Star, baseCompT2Star(Val));
  EXPECT_EQ(Star, baseCompT2Star(Exact));
  // Each star type found for a base leads back to that base.
  for (const auto& entry : star)
    EXPECT_EQ(entry.first, static_cast<int>(starCompT2BaseOrNone(entry.second))) << entry.first;
}

TEST(PhyFTensorOrderTest, OrdersFollowTheFieldKindTableAndItsRanges) {
  struct Range {
    int from, to, order;
  };
  // The field-kind table; the ranges 40..65 and 80..98 include their unnamed numbers (43, 84, ...).
  const Range table[] = {{-1, -1, 0}, {0, 2, 1},    {3, 3, 2},     {4, 4, 1},     {5, 6, 2},
                         {7, 9, 0},   {10, 10, 1},  {11, 13, 0},   {14, 14, 1},   {15, 15, 0},
                         {16, 16, 1}, {18, 20, 0},  {40, 65, 1},   {70, 72, 0},   {73, 75, 1},
                         {76, 78, 2}, {80, 98, 2},  {109, 112, 2}, {122, 127, 0}};
  std::map<int, int> order;
  for (const Range& r : table)
    for (int v = r.from; v <= r.to; ++v) order[v] = r.order;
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
