#include "common/differentialforms.h"

#include <gtest/gtest.h>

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

} // namespace
