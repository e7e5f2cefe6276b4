// The incident wave at a point against closed forms: profiles, normalisations checked by numerical
// quadrature, the time factor, the split into the two field quantities and the fracture lookup.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/vectortype.h"
#include "incident/physcatteringincident.h"
#include "support/testsupport.h"

namespace {

using namespace qb;
// Compares the value of an incident wave at single points with formulas written out beside each
// call. The checks build up in layers: one-direction profiles, their product over the transverse
// directions, the time factor, and then getIncidentValue, which shares the product of all of these
// between two outputs through the region impedance. profile, point and handBuilt fill the records
// directly, so no configuration text is involved. With the gen signal and load number 1 the time
// factor is t itself, which keeps the expected values short.
constexpr double kPi = 3.14159265358979323846;

// Only some arguments matter for a given type: a gauss reads p0 as its width in units of B, while
// sine and cosine read k as the number of full periods in B.
Spatial1DirVariationFunction profile(funTypeT type, double B, double x0, double factor,
                                     double p0 = 0.0, int k = 0,
                                     normalizationT norm = nrm_specified) {
  Spatial1DirVariationFunction f;
  f.funType = type;
  f.B = B;
  f.x0 = x0;
  f.spatialFunctionFactor = factor;
  f.paras[0] = p0;
  f.flags[0] = k;
  f.normalizationType = norm;
  return f;
}

VECTOR point(std::vector<double> xs) {
  VECTOR v(static_cast<int>(xs.size()));
  for (int i = 0; i < v.extent(0); ++i) v(i) = xs[static_cast<std::size_t>(i)];
  return v;
}

TEST(IncidentWaveEvaluation, ProfilesAgainstTheirClosedForms) {
  struct Case {
    const char* name;
    Spatial1DirVariationFunction f;
    double s;
    double expected;
  };
  const std::vector<Case> cases = {
      {"const", profile(fun_const, 3.0, 0.0, 2.5), 0.7, 2.5},
      {"gauss at its centre", profile(fun_gauss, 1.0, 0.0, 1.0, 1.0), 0.0, 1.0},
      {"gauss one width out", profile(fun_gauss, 1.0, 0.0, 1.0, 1.0), 1.0, std::exp(-1.0)},
      {"gauss shifted and scaled", profile(fun_gauss, 2.0, 0.5, 3.0, 0.5), 1.0,
       3.0 * std::exp(-std::pow(0.5 / 1.0, 2))},
      {"cos quarter period", profile(fun_cos, 2.0, 0.0, 1.0, 0.0, 1), 0.5, 0.0},
      {"cos half period", profile(fun_cos, 2.0, 0.0, 1.0, 0.0, 1), 1.0, -1.0},
      {"sin two periods", profile(fun_sin, 3.0, 0.2, 1.5, 0.0, 2), 0.9,
       1.5 * std::sin(2.0 * kPi * 2.0 * 0.7 / 3.0)},
  };
  // The shifted gauss shows how the parameters combine: its width is 0.5 * 2.0 = 1, the offset is
  // 1.0 - 0.5, so the value is 3 exp(-0.25).
  for (const Case& c : cases) EXPECT_NEAR(c.f.value(c.s), c.expected, 1e-14) << c.name;
  // The number is sqrt(pi) * erf(1), the integral of exp(-u^2) from -1 to 1, since a gauss is
  // integrated over one B on either side of x0.
  EXPECT_NEAR(profile(fun_gauss, 1, 0, 1, 1.0).shapeIntegral(), 1.493648265624854, 1e-14);
}

TEST(IncidentWaveEvaluation, NormalisationsGiveUnitIntegralOrNormByQuadrature) {
  struct Case {
    const char* name;
    Spatial1DirVariationFunction f;
    double width;
    bool squared;      // the L2 norm instead of the integral
    double a, b;       // the interval of the check (after the width is taken)
  };
  // A gauss is checked over x0 - B to x0 + B, the other types over x0 to x0 + B. For the constant
  // of width 4 the factor must become 1/4 for a unit integral, but 1/2 for a unit L2 norm, because
  // 4 * (1/2)^2 = 1.
  const std::vector<Case> cases = {
      {"int1 gauss", profile(fun_gauss, 1.0, 0.3, 1.0, 0.4, 0, nrm_make_int1), 2.0, false, 0.3 - 2.0, 0.3 + 2.0},
      {"int1 const", profile(fun_const, 1.0, 0.0, 1.0, 0.0, 0, nrm_make_int1), 4.0, false, 0.0, 4.0},
      {"L2 const", profile(fun_const, 1.0, 0.0, 1.0, 0.0, 0, nrm_make_L2norm1), 4.0, true, 0.0, 4.0},
      {"L2 cos", profile(fun_cos, 1.0, 0.0, 1.0, 0.0, 3, nrm_make_L2norm1), 1.5, true, 0.0, 1.5},
      {"L2 sin", profile(fun_sin, 1.0, 0.1, 1.0, 0.0, 2, nrm_make_L2norm1), 0.5, true, 0.1, 0.6},
  };
  // Each case is copied because setWidthAndNormalize changes the profile it is called on.
  for (Case c : cases) {
    EXPECT_EQ(c.f.setWidthAndNormalize(c.width), c.width) << c.name;
    // The integral is built from value() alone, so it tests the stored factor without relying on
    // shapeIntegral.
    const double integral = qbtest::simpson(
        [&](double s) { return c.squared ? std::pow(c.f.value(s), 2) : c.f.value(s); }, c.a, c.b,
        4000);
    EXPECT_NEAR(integral, 1.0, 1e-10) << c.name;
  }
  // make_ave1 divides by the shape integral; a negative width keeps B; each call rescales again.
  Spatial1DirVariationFunction g = profile(fun_gauss, 1.0, 0.0, 1.0, 1.0, 0, nrm_make_ave1);
  EXPECT_EQ(g.setWidthAndNormalize(-1.0), 1.0);
  EXPECT_NEAR(g.spatialFunctionFactor, 1.0 / 1.493648265624854, 1e-14);
  // The factor is multiplied rather than set afresh: it goes from 0.6695 after the first call to
  // 0.4482 after this one, so a profile should be normalised just once.
  g.setWidthAndNormalize(-1.0);
  EXPECT_NEAR(g.spatialFunctionFactor, std::pow(1.0 / 1.493648265624854, 2), 1e-14);
  Spatial1DirVariationFunction gl2 = profile(fun_gauss, 1.0, 0.0, 2.0, 1.0, 0, nrm_make_L2norm1);
  // For a gauss, make_L2norm1 leaves the amplitude as given, here 2.0, even though a new width is
  // passed.
  gl2.setWidthAndNormalize(3.0);
  EXPECT_EQ(gl2.spatialFunctionFactor, 2.0);
}

TEST(IncidentWaveEvaluation, TwoTransverseDirectionsSameOrEach) {
  SpaceTimeIndicentFunction st;
  st.timeVariation.signalType = Fouriersimple1d::gen;
  st.general_time_load_number = 1;
  SpatialAllDirsVariationFunction& s = st.spatialFunction;
  s.inPlaneDimension = 2;
  s.directionalFunctions = {profile(fun_cos, 2.0, 0.0, 1.0, 0.0, 1),
                            profile(fun_gauss, 1.0, 0.0, 1.0, 1.0)};
  // The leading 9.0 enters none of the expected values: the transverse coordinates start at index
  // 1.
  const VECTOR x = point({9.0, 0.25, 1.0});
  const double t = 0.5;
  // With the flag set, the first profile serves both directions and the gauss in the second slot
  // is ignored. With B = 2 and one period the cosine is cos(pi s), which gives 0.5 * 0.7071 *
  // (-1).
  s.allDimensionsTheSame = true;
  EXPECT_NEAR(st.value(x, t), t * std::cos(kPi * 0.25) * std::cos(kPi * 1.0), 1e-14);
  s.allDimensionsTheSame = false;
  EXPECT_NEAR(st.value(x, t), t * std::cos(kPi * 0.25) * std::exp(-1.0), 1e-14);
  // The spatial function on its own takes just the transverse coordinates, without the leading
  // one, and has no time factor.
  EXPECT_NEAR(s.value({0.25, 1.0}), std::cos(kPi * 0.25) * std::exp(-1.0), 1e-14);
  st.general_space_load_number = 0;  // the spatial factor is then exactly 1
  EXPECT_EQ(st.value(x, t), t);
  // Without transverse directions the product is empty and equals 1, so the result is t again,
  // this time with the space load number switched off.
  s.inPlaneDimension = 0;
  st.general_space_load_number = -1;
  EXPECT_EQ(st.value(x, t), t);
}

TEST(IncidentWaveEvaluation, TimeFactorOfAnAnalyticSignal) {
  SpaceTimeIndicentFunction st;
  Fouriersimple1d& sig = st.timeVariation;
  // An analytic signal needs no load number. In the expected value time is measured from 3.0, 4.0
  // multiplies it inside the sine, and 0.5 is the width of the Gaussian envelope.
  sig.signalType = Fouriersimple1d::sine_TD_Gaussian;
  sig.modelParas = {3.0, 3.0, 4.0, 0.5, 0, 0, 0, 0, 0, 0};
  const double t = 2.7, tau = t - 3.0;
  const double expected = std::exp(-0.5 * std::pow(tau / 0.5, 2)) * std::sin(4.0 * tau);
  EXPECT_NEAR(st.value(point({0.0, 0.0}), t), expected, 1e-14);
}

TEST(IncidentWaveEvaluationDeathTest, GeneralLoadNumberOtherThanOneStops) {
  SpaceTimeIndicentFunction st;
  // The record is left as constructed, without the load number 1 that the other tests set, so the
  // evaluation stops instead of returning a made-up factor.
  QB_EXPECT_FATAL(st.value(point({0.0}), 1.0), "Load number is not implemented");
}

// A record with region impedances set by hand and a "gen" signal, so that f = t * profile.
IncidentWaveC& handBuilt(IncidentWaveC& w, physicsT ft, int wmode, bool sigmaLoad, int sign) {
  w.ft = ft;
  w.wmode = wmode;
  w.sigmaLoad = sigmaLoad;
  w.impedanceSign = sign;
  // Side 0 makes row 0 of Z the one that is used; its three entries differ so that picking the
  // wrong mode changes the result.
  w.incidentSide = 0;
  w.Z[0] = {{2.0, 3.0, 5.0}};
  w.spacetime_incidentFunction.general_time_load_number = 1;
  return w;
}

TEST(IncidentWaveEvaluation, SplitsIntoTheTwoFieldQuantities) {
  struct Case {
    physicsT ft;
    int wmode;
    bool sigmaLoad;
    int sign;
    double first, second;
    int c1, c2;
  };
  const double f = 4.0;  // t at the point
  // With sigmaLoad the wave value goes to the second output and the first is f / (sign * Z);
  // without it the first is f and the second is sign * Z * f. For pt_SL in mode 1 with sign -1
  // this gives 4 and -3 * 4 = -12. For pt_EM the second component follows wmode and the first
  // takes the other transverse direction, so wmode 2 gives 1 and 2.
  const std::vector<Case> cases = {
      {pt_SL, 0, true, -1, f / -2.0, f, 0, 0},
      {pt_SL, 1, false, -1, f, -3.0 * f, 1, 1},
      {pt_ACOUSTIC, 2, true, 1, f / 5.0, f, 2, 2},
      {pt_EM, 2, true, -1, f / -5.0, f, 1, 2},
      {pt_EM, 1, false, 1, f, 3.0 * f, 2, 1},
      {pt_DIFF, 1, true, 1, f / 3.0, f, 7, 8},  // other kinds leave the components alone
  };
  for (const Case& c : cases) {
    IncidentWaveC w;
    handBuilt(w, c.ft, c.wmode, c.sigmaLoad, c.sign);
    double first = 0, second = 0;
    // The starting values 7 and 8 occur in no computed result, so the pt_DIFF case can show that
    // both indices were left untouched.
    int c1 = 7, c2 = 8;
    EXPECT_EQ(w.getIncidentValue(point({0.3, 0.1}), f, first, second, c1, c2), f);
    EXPECT_DOUBLE_EQ(first, c.first) << c.ft << " " << c.wmode;
    EXPECT_DOUBLE_EQ(second, c.second) << c.ft << " " << c.wmode;
    EXPECT_EQ(c1, c.c1) << c.ft << " " << c.wmode;
    EXPECT_EQ(c2, c.c2) << c.ft << " " << c.wmode;
  }
}

TEST(IncidentWaveEvaluationDeathTest, ElectromagneticWaveInModeZeroStops) {
  IncidentWaveC w;
  handBuilt(w, pt_EM, 0, true, 1);
  // The call is expected to stop before it delivers a result, so the outputs need no starting
  // values.
  double a, b;
  int i, j;
  QB_EXPECT_FATAL(w.getIncidentValue(point({0.0, 0.0}), 1.0, a, b, i, j),
                  "in EM problem wmode correspond to the direction of E. Cannot have E in 0 "
                  "direction of E(x, t). Use 1 or 2 for nonzero tangent component of E through "
                  "wmode in config file for incident wave");
}

TEST(IncidentWaveEvaluation, PointsGivenAsAStridedSlice) {
  IncidentWaveC w;
  handBuilt(w, pt_SL, 0, true, -1);
  SpatialAllDirsVariationFunction& s = w.spacetime_incidentFunction.spatialFunction;
  s.inPlaneDimension = 2;
  s.allDimensionsTheSame = false;
  s.directionalFunctions = {profile(fun_sin, 2.0, 0.0, 1.0, 0.0, 1),
                            profile(fun_gauss, 1.0, 0.5, 2.0, 1.0)};
  // Points are the columns of a row-major table: each column is a slice of stride 4.
  blitz::Array<double, 2> table(3, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) table(i, j) = 0.1 * (i + 1) * (j + 1);
  for (int j = 0; j < 4; ++j) {
    // The column refers to the storage of the table instead of holding its own contiguous copy.
    const VECTOR column = table(blitz::Range::all(), j);
    // Guards the purpose of the test: with a stride of 1, code that ignores the stride would pass
    // as well.
    ASSERT_EQ(column.stride(0), 4);
    double first, second;
    int c1, c2;
    const double t = 1.5;
    const double y1 = table(1, j), y2 = table(2, j);
    // For j = 1 the transverse coordinates are 0.4 and 0.6, which gives 1.5 * sin(0.4 pi) * 2 *
    // exp(-0.01), about 2.825.
    const double expected =
        t * std::sin(kPi * y1) * 2.0 * std::exp(-std::pow(y2 - 0.5, 2));
    EXPECT_NEAR(w.getIncidentValue(column, t, first, second, c1, c2), expected, 1e-14);
    EXPECT_NEAR(first, expected / -2.0, 1e-14);
  }
}

TEST(IncidentWaveEvaluation, FractureInterfaceLookup) {
  IncidentWaveC w;
  GPDescriptor d2002, d2003, d7;
  d2002.setFlag(2002);
  d2003.setFlag(2003);
  d7.setFlag(7);
  EXPECT_EQ(w.fractureInterfaceIndex(d2002), -1);  // no entries
  w.hasInterfaceFracture = true;
  w.fractureAllInterfaces = true;
  // When all interfaces fracture, entry 0 answers for any descriptor, even for flag 7, which no
  // set names.
  EXPECT_EQ(w.fractureInterfaceIndex(d7), 0);
  w.fractureAllInterfaces = false;
  w.fractureDescriptorSets.resize(2);
  // The sets are stored in descending flag order, so the lookup must return the position in the
  // list and not a rank by flag.
  w.fractureDescriptorSets[0].minFlag = 2003;
  w.fractureDescriptorSets[1].minFlag = 2002;
  // The count is kept beside the vector and has to be set together with it.
  w.numFractureInterfaces = 2;
  EXPECT_EQ(w.fractureInterfaceIndex(d2003), 0);
  EXPECT_EQ(w.fractureInterfaceIndex(d2002), 1);
  EXPECT_EQ(w.fractureInterfaceIndex(d7), -1);
}

}  // namespace
