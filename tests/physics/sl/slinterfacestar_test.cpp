// The exponential traction-separation law against its closed form, written out here, and its
// tangent against central differences of the tractions.
#include <cmath>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "physics/sl/slinterfacestar.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// t_n = s dn e^(1 - dn - dt^2), t_t = 2 s dt (1 + dn) e^(1 - dn - dt^2).
void closedForm(double d0, double d1, double dc, double s, double& tn, double& tt) {
  const double dn = d0 / dc, dt = d1 / dc;
  const double f = std::exp(1.0 - dn - dt * dt);
  tn = s * dn * f;
  tt = 2.0 * s * dt * (1.0 + dn) * f;
}

blitz::Array<double, 1> opening(std::vector<double> v) {
  blitz::Array<double, 1> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i)) = v[i];
  return a;
}

TEST(XuNeedlemanTraction, TractionsFollowTheClosedFormInEveryDimension) {
  struct Case {
    int dim;
    std::vector<double> delta;
    double dc, s;
  };
  // The cases include a closing, where -0.03 / 0.04 gives dn = -0.75 and a negative normal
  // traction, and pure sliding, where dn = 0 leaves only the tangential part.
  const std::vector<Case> cases = {
      {1, {0.02}, 0.04, 0.324},          {1, {-0.03}, 0.04, 0.324},
      {2, {0.04, 0.0}, 0.04, 0.324},     {2, {0.013, -0.02}, 0.04, 0.324},
      {2, {0.0, 0.5}, 0.7, 3.0},         {3, {0.1, 0.05, 0.2}, 0.3, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dim);
    // T starts with seven entries, a wrong size for every case, and dT with none. The law has to
    // resize T to the dimension, which the assertion checks before single entries are read.
    blitz::Array<double, 1> T(7), delta = opening(c.delta);
    blitz::Array<double, 2> dT;
    xuNeedlemanTraction(c.dim, delta, c.dc, c.s, false, T, dT);
    ASSERT_EQ(T.extent(0), c.dim);
    double tn = 0.0, tt = 0.0;
    // The third opening component, 0.2 in the 3-D case, is left out of the closed form, so T(0)
    // and T(1) also show that it has no influence on them.
    closedForm(c.delta[0], c.dim >= 2 ? c.delta[1] : 0.0, c.dc, c.s, tn, tt);
    EXPECT_NEAR(T(0), tn, 1e-14);
    if (c.dim >= 2) {
      EXPECT_NEAR(T(1), tt, 1e-14);
    }
    // The second tangential axis of a 3-D opening carries no traction.
    if (c.dim == 3) {
      EXPECT_EQ(T(2), 0.0);
    }
  }
  // The peak: the critical normal opening alone gives the peak normal traction.
  blitz::Array<double, 1> T;
  blitz::Array<double, 2> dT;
  xuNeedlemanTraction(2, opening({0.04, 0.0}), 0.04, 0.324, false, T, dT);
  EXPECT_NEAR(T(0), 0.324, 1e-15);
  EXPECT_EQ(T(1), 0.0);
}

TEST(XuNeedlemanTraction, TangentEqualsCentralDifferences) {
  for (int dim : {1, 2, 3}) {
    SCOPED_TRACE(dim);
    const std::vector<double> base = {0.021, -0.013, 0.007};
    // A shift of 1e-7 against an opening scale of 0.04 keeps both the truncation and the rounding
    // error of the difference far below the 1e-5 tolerance.
    const double dc = 0.04, s = 0.324, h = 1e-7;
    blitz::Array<double, 1> T, Tp, Tm;
    blitz::Array<double, 2> dT(1, 1), unused;
    std::vector<double> d(base.begin(), base.begin() + dim);
    xuNeedlemanTraction(dim, opening(d), dc, s, true, T, dT);
    ASSERT_EQ(dT.extent(0), dim);
    ASSERT_EQ(dT.extent(1), dim);
    for (int j = 0; j < dim; ++j) {
      std::vector<double> plus = d, minus = d;
      plus[static_cast<std::size_t>(j)] += h;
      minus[static_cast<std::size_t>(j)] -= h;
      xuNeedlemanTraction(dim, opening(plus), dc, s, false, Tp, unused);
      xuNeedlemanTraction(dim, opening(minus), dc, s, false, Tm, unused);
      // Column j holds the derivatives of the tractions by opening j. The tolerance acts
      // absolutely on small entries, such as the zero third row and column in 3-D, and relatively
      // on large ones.
      for (int i = 0; i < dim; ++i)
        EXPECT_NEAR(dT(i, j), (Tp(i) - Tm(i)) / (2 * h), 1e-5 * (1.0 + std::abs(dT(i, j))))
            << i << "," << j;
    }
  }
}

TEST(XuNeedlemanTraction, RefusesWhatItCannotEvaluate) {
  blitz::Array<double, 1> T;
  blitz::Array<double, 2> dT;
  QB_EXPECT_FATAL(xuNeedlemanTraction(2, opening({0.1, 0.0}), 0.0, 1.0, false, T, dT),
                  "the cohesive law needs a non-zero critical opening\n");
  QB_EXPECT_FATAL(xuNeedlemanTraction(2, opening({0.1}), 0.04, 1.0, false, T, dT),
                  "the cohesive law needs 2 opening components\n");
  // Four components are given for dimension 4, so the length matches and only the dimension itself
  // can cause the stop.
  QB_EXPECT_FATAL(xuNeedlemanTraction(4, opening({0.1, 0.0, 0.0, 0.0}), 0.04, 1.0, false, T, dT),
                  "the cohesive law needs a dimension of 1 to 3, not 4\n");
}

}  // namespace
