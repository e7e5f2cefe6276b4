// Frequency-domain quantities of the regions and the incident wave, and the sampling of the
// overall shape, against closed forms.
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "incident/physcatteringincident.h"
#include "support/testsupport.h"

namespace {

using namespace qb;
using cplx = std::complex<double>;

// Checks complex region properties and incident amplitudes at one frequency, and then how an
// OverallShape yields face quadrature points and region numbers. The wave tests start from a
// record whose Z and c rows are regions and whose columns are wave modes; this helper gives every
// region an active loss, so the tests can see where a loss is applied and where it is ignored. The
// shape tests start from box, which derives the extents from the segments. Calls expected to stop
// go through stopMessageOf, and their full text is compared, including the final newline.
IncidentWaveC& lossyWave(IncidentWaveC& w, physicsT ft) {
  w.ft = ft;
  w.Z = {{{{2.0, 3.0, 4.0}}, {{5.0, 5.0, 5.0}}, {{1.5, 1.5, 1.5}}}};
  w.c = {{{{0.5, 1.0, 2.0}}, {{2.0, 2.0, 2.0}}, {{4.0, 4.0, 4.0}}}};
  w.lossPara = {0.3, 0.7, 0.2};
  w.lossActive = {{true, true, true}};
  return w;
}

TEST(IncidentWaveFrequency, LossyRegionsKeepTheirPairRelations) {
  const double omega = 2.5;
  for (physicsT ft : {pt_SL, pt_EM, pt_ACOUSTIC}) {
    IncidentWaveC w;
    lossyWave(w, ft);
    // Only the two outer regions can be lossy; the middle one is checked separately below.
    for (int region : {0, 2}) {
      cplx eps, mu, Z, c;
      // The last argument selects the mode, so the second column of Z and c provides the lossless
      // reference values.
      w.regionFrequencyMaterial(eps, mu, Z, c, omega, region, 1);
      const double Z0 = w.Z[region][1], c0 = w.c[region][1], s = w.lossPara[region];
      // Z^2 = mu/eps, c^2 = 1/(eps mu), Re c > 0.
      EXPECT_NEAR(std::abs(Z * Z - mu / eps), 0.0, 1e-12) << ft << " " << region;
      EXPECT_NEAR(std::abs(c * c * eps * mu - 1.0), 0.0, 1e-12) << ft << " " << region;
      // Both square roots of c^2 satisfy the relations above, so the sign needs its own check.
      EXPECT_GT(c.real(), 0.0);
      // The lossless pair follows from solving Z0^2 = mu0/eps0 and c0^2 = 1/(eps0 mu0). Region 0
      // has Z0 = 3 and c0 = 1, hence eps0 = 1/3 and mu0 = 3.
      const cplx eps0(1.0 / (Z0 * c0), 0.0), mu0(Z0 / c0, 0.0);
      if (ft == pt_SL) {
        // A solid carries its loss in mu and keeps eps exact: in region 0, mu = 3 - 0.12i, since
        // 0.3 / 2.5 = 0.12.
        EXPECT_NEAR(std::abs(mu - (mu0 - cplx(0, s / omega))), 0.0, 1e-15);
        EXPECT_EQ(eps, eps0);
      } else if (ft == pt_EM) {
        // The electromagnetic case is the mirror image: the same loss term goes into eps, and mu
        // stays exact.
        EXPECT_NEAR(std::abs(eps - (eps0 - cplx(0, s / omega))), 0.0, 1e-15);
        EXPECT_EQ(mu, mu0);
      } else {  // acoustic: lossless, recomputed
        // An active loss has no effect here. The tolerance allows for rounding, because Z and c
        // pass through eps and mu and back.
        EXPECT_NEAR(std::abs(Z - Z0), 0.0, 1e-14);
        EXPECT_NEAR(std::abs(c - c0), 0.0, 1e-14);
      }
    }
    cplx eps, mu, Z, c;
    w.regionFrequencyMaterial(eps, mu, Z, c, omega, 1, 0);  // the middle region stays lossless
    // Region 1 has a loss of 0.7 marked active and still returns the stored values, without even a
    // rounding error.
    EXPECT_EQ(Z, cplx(5.0, 0.0));
    EXPECT_EQ(c, cplx(2.0, 0.0));
  }
}

TEST(IncidentWaveFrequency, RetrievalOutputsByPhysics) {
  IncidentWaveC w;
  cplx a, b;
  w.ft = pt_SL;
  // For a solid the first value is inverted on output and the second passes through; the
  // electromagnetic case below passes the first unchanged.
  w.setRetrievalOutputs(cplx(0.25, 0.5), cplx(2, 1), a, b);
  EXPECT_EQ(a, 1.0 / cplx(0.25, 0.5));
  EXPECT_EQ(b, cplx(2, 1));
  w.ft = pt_EM;
  w.setRetrievalOutputs(cplx(0.25, 0.5), cplx(2, 1), a, b);
  EXPECT_EQ(a, cplx(0.25, 0.5));
  w.ft = pt_DIFF;
  EXPECT_EQ(qbtest::stopMessageOf([&] { w.setRetrievalOutputs(1.0, 1.0, a, b); }), "Invalid ft\n");
}

TEST(IncidentWaveFrequency, IncidentAmplitudesAnalyticAndSampled) {
  IncidentWaveC w;
  w.impedanceSign = -1;
  w.Z[0] = {{2.0, 2.0, 2.0}};
  SpaceTimeIndicentFunction& st = w.spacetime_incidentFunction;
  st.spatialFunction.inPlaneDimension = 2;
  st.spatialFunction.allDimensionsTheSame = true;
  Spatial1DirVariationFunction& g = st.spatialFunction.directionalFunctions[0];
  g.funType = fun_gauss;
  g.paras[0] = 0.5;
  g.spatialFunctionFactor = 3.0;
  // The gauss is integrated from -1 to 1 with width 0.5, so the argument of erf is 1 / 0.5 = 2.
  // The result is about 2.646, and its square f about 7.003.
  const double shape = std::sqrt(M_PI) * 0.5 * std::erf(2.0) * 3.0;
  const double f = shape * shape;  // the same function in both directions
  st.timeVariation.signalType = Fouriersimple1d::sine_TD_Gaussian;
  st.timeVariation.modelParas = {3, 3, 4, 0.5, 0, 0, 0, 0, 0, 0};
  const double omega = 3.5;
  const cplx s = st.timeVariation.spectrumAt(omega);
  cplx kin, load;
  w.sigmaLoad = true;
  // For an analytic signal the spectrum is evaluated at omega, so index 0 is harmless although no
  // table has been filled yet.
  w.incidentAmplitudes(0, omega, kin, load);
  EXPECT_NEAR(std::abs(load - s * f), 0.0, 1e-13);
  // The load receives the amplitude, and the kinematic quantity is that amplitude divided by sign
  // * Z = -2. Without sigmaLoad the roles swap and the load is multiplied by -2.
  EXPECT_NEAR(std::abs(kin - s * f / -2.0), 0.0, 1e-13);
  w.sigmaLoad = false;
  w.incidentAmplitudes(0, omega, kin, load);
  EXPECT_EQ(kin, s * f);
  EXPECT_NEAR(std::abs(load - s * f * -2.0), 0.0, 1e-13);
  // A sampled signal takes the tabulated value at the index; a space load number gives f = 1.
  st.timeVariation.signalType = Fouriersimple1d::gen;
  st.timeVariation.spectrum = {cplx(1, 2), cplx(3, -1)};
  st.general_space_load_number = 0;
  // sigmaLoad is still false, so the table entry at index 1 arrives unchanged in kin, although the
  // gauss profile is still set.
  w.incidentAmplitudes(1, omega, kin, load);
  EXPECT_EQ(kin, cplx(3, -1));
  // Index 2 is the first one past a table of two values and must stop the run instead of reading
  // beyond the end.
  EXPECT_EQ(qbtest::stopMessageOf([&] { w.incidentAmplitudes(2, omega, kin, load); }),
            "frequency index 2 is outside the tabulated spectrum of 2 values\n");
}

TEST(IncidentWaveFrequency, ProjectionLengthsAndLargestWaveSpeed) {
  IncidentWaveC w;
  lossyWave(w, pt_SL);
  w.W = 7.0;
  w.B0 = 2.0;
  w.B1 = 3.0;
  // Kind 0 counts the transverse lengths B0 and B1 only, while kind 1 puts W in front of them, so
  // the same index means a different length in each.
  const struct { int kind, index; double length; } lengths[] = {
      {0, 0, 2.0}, {0, 1, 3.0}, {1, 0, 7.0}, {1, 1, 2.0}, {1, 2, 3.0}};
  for (const auto& l : lengths) EXPECT_EQ(w.projectionLength(l.kind, l.index), l.length);
  EXPECT_EQ(qbtest::stopMessageOf([&] { w.projectionLength(2, 0); }),
            "Function should not get to this point\n");
  // The largest speed is taken over the modes of the incident region: of 0.5, 1 and 2 it is 2.
  EXPECT_EQ(w.maxRegionWaveSpeed(0), 2.0);  // incident side 0
  EXPECT_EQ(w.maxRegionWaveSpeed(1), 4.0);
  w.incidentSide = 2;
  EXPECT_EQ(w.maxRegionWaveSpeed(0), 4.0);
  // With every speed negative the result is -1.0 and not the largest entry, -3.0, so -1.0 stands
  // for no speed set.
  for (auto& row : w.c) row = {{-3.0, -3.0, -3.0}};
  EXPECT_EQ(w.maxRegionWaveSpeed(1), -1.0);
  EXPECT_EQ(qbtest::stopMessageOf([&] { w.maxRegionWaveSpeed(3); }), "Invalid intfBulkPP\n");
}

OverallShape box(int dim, std::array<int, 3> segs, std::array<double, 3> lo,
                 std::array<double, 3> seg) {
  OverallShape s;
  s.dimension = dim;
  s.numSegs = segs;
  s.minVs = lo;
  s.delSegs = seg;
  // The upper bounds are derived so that they cannot disagree with the segments: four segments of
  // 0.5 from -0.5 span 2 and end at 1.5. All three axes are filled, whatever the dimension.
  for (int i = 0; i < 3; ++i) {
    s.delVs[i] = segs[i] * seg[i];
    s.maxVs[i] = lo[i] + s.delVs[i];
  }
  s.shapeRead = true;
  return s;
}

// Integral of y^a z^b over [y0, y1] x [z0, z1] (closed form).
double monomial(int a, int b, double y0, double y1, double z0, double z1) {
  // With b = 0 and the z interval from 0 to 1 the second factor is 1, which lets the 2-D check use
  // the same formula.
  return (std::pow(y1, a + 1) - std::pow(y0, a + 1)) / (a + 1) *
         (std::pow(z1, b + 1) - std::pow(z0, b + 1)) / (b + 1);
}

TEST(IncidentWaveShape, FaceRuleIntegratesMonomialsExactly) {
  const int order = 5;  // exact for degree 5 per axis
  {  // 2-D, normal axis 0: the face is the segment along axis 1.
    const OverallShape s = box(2, {{1, 4, 1}}, {{0.0, -0.5, 0.0}}, {{1.0, 0.5, 1.0}});
    for (bool minSide : {true, false}) {
      std::vector<std::array<double, 3>> pts;
      std::vector<double> wts;
      const int count = s.faceQuadrature(0, minSide, 2, order, pts, wts);
      ASSERT_EQ(count, static_cast<int>(pts.size()));
      for (int a = 0; a <= order; ++a) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) sum += wts[i] * std::pow(pts[i][1], a);
        EXPECT_NEAR(sum, monomial(a, 0, -0.5, 1.5, 0.0, 1.0), 1e-12) << a;
      }
      // The coordinate along the normal is fixed by the chosen side: the lower bound 0 or the
      // upper bound 1.
      EXPECT_EQ(pts[0][0], minSide ? 0.0 : 1.0);
    }
  }
  {  // 3-D, normal axis 1: the face spans axes 0 and 2.
    const OverallShape s = box(3, {{2, 1, 3}}, {{0.0, 0.0, 1.0}}, {{0.5, 1.0, 0.25}});
    for (bool minSide : {true, false}) {
      std::vector<std::array<double, 3>> pts;
      std::vector<double> wts;
      const int count = s.faceQuadrature(1, minSide, 1, order, pts, wts);
      double area = 0.0;
      for (double w : wts) area += w;
      // The weights alone must add up to the area of the face: 2 * 0.5 along axis 0 times 3 * 0.25
      // along axis 2.
      EXPECT_NEAR(area, 1.0 * 0.75, 1e-14);
      // Exponent pairs are limited to a total degree of 5, which a rule exact to degree 5 on each
      // axis covers.
      for (int a = 0; a <= order; ++a)
        for (int b = 0; a + b <= order; ++b) {
          double sum = 0.0;
          for (int i = 0; i < count; ++i) sum += wts[i] * std::pow(pts[i][0], a) * std::pow(pts[i][2], b);
          EXPECT_NEAR(sum, monomial(a, b, 0.0, 1.0, 1.0, 1.75), 1e-12) << a << " " << b;
        }
      for (const auto& p : pts) EXPECT_EQ(p[1], minSide ? 0.0 : 1.0);
    }
  }
  {  // 1-D: one point of weight 1; another dimension stops.
    OverallShape s = box(1, {{1, 1, 1}}, {{2.0, 0, 0}}, {{1.0, 1, 1}});
    std::vector<std::array<double, 3>> pts;
    std::vector<double> wts;
    // The normal axis 2 does not matter in 1-D: the point lies on axis 0, at the upper bound 2 + 1
    // = 3.
    EXPECT_EQ(s.faceQuadrature(2, false, 3, 3, pts, wts), 1);
    EXPECT_EQ(pts[0][0], 3.0);
    EXPECT_EQ(wts[0], 1.0);
    s.dimension = 4;
    EXPECT_EQ(qbtest::stopMessageOf([&] { s.faceQuadrature(0, true, 1, 2, pts, wts); }),
              "Invalid dimension\n");
  }
}

TEST(IncidentWaveShape, RegionCountsAndIndices) {
  const OverallShape s2 = box(2, {{3, 4, 1}}, {{0, 0, 0}}, {{1.0, 0.5, 1.0}});
  // In 2-D the regions of a face are the segments of the other axis.
  EXPECT_EQ(s2.regionCount(0), 4);
  EXPECT_EQ(s2.regionCount(1), 3);
  // The index is the offset divided by the segment length, rounded down and held in range: 0.7 /
  // 0.5 gives 1, while 2.0 / 0.5 would give 4 and becomes the last region, 3.
  const struct { int axis; std::array<double, 3> x; int region; } cases2[] = {
      {0, {{0, 0.7, 0}}, 1}, {0, {{0, 2.0, 0}}, 3} /* upper boundary */, {0, {{0, -1.0, 0}}, 0},
      {1, {{2.5, 0, 0}}, 2}, {1, {{3.0, 0, 0}}, 2}};
  for (const auto& c : cases2) EXPECT_EQ(s2.regionIndex(c.axis, c.x), c.region);
  const OverallShape s3 = box(3, {{2, 3, 4}}, {{0, 0, 0}}, {{1, 1, 1}});
  // In 3-D the count is the product of the segments on the two other axes, here 3 * 4.
  EXPECT_EQ(s3.regionCount(0), 12);
  EXPECT_EQ(s3.regionCount(1), 8);
  EXPECT_EQ(s3.regionCount(2), 6);
  EXPECT_EQ(s3.regionIndex(0, {{0, 2.5, 3.0}}), 2 + 3 * 3);  // i1 + numSegs1 * i2
  EXPECT_EQ(s3.regionIndex(2, {{1.5, 0.5, 0}}), 1 + 2 * 0);
  const OverallShape s1 = box(1, {{5, 1, 1}}, {{0, 0, 0}}, {{1, 1, 1}});
  // A 1-D shape has no transverse axis, so the count is 0 while the index is still 0; the index is
  // not below the count as it is in the other cases.
  EXPECT_EQ(s1.regionCount(0), 0);
  EXPECT_EQ(s1.regionIndex(0, {{3.3, 0, 0}}), 0);
  EXPECT_TRUE(s1.isRead());

  SpaceTimeIndicentFunction st;
  EXPECT_TRUE(st.isSpatiallyConstant());
  st.spatialFunction.directionalFunctions.clear();
  EXPECT_TRUE(st.isSpatiallyConstant());
  st.spatialFunction.directionalFunctions.resize(2);
  // A single varying profile is enough, whatever its position; the first entry keeps its constant
  // default.
  st.spatialFunction.directionalFunctions[1].funType = fun_sin;
  EXPECT_FALSE(st.isSpatiallyConstant());
}

}  // namespace
