// The boundary values of heat conduction: the fixed test problems by load number, the square
// problems with their ramp, the loads left to the run's data, the stops, and the boundary fluxes
// formed from prescribed values.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/cl/thermalauxfunctions.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// One call of thermalTestBoundaryValues and what it must return. Tval and q0 are compared only
// when T or q is true, so the 0.0 beside a false switch is a filler and not an expected value.
struct LoadCase {
  int load;
  int f;
  double x0, x1, t;
  bool T;       // T prescribed
  double Tval;
  bool q;       // q prescribed
  double q0;    // its first component (the others are 0)
};

// Used to write the expected cosines of the m = 1 rows, so it needs full double precision to meet
// the 1e-15 tolerance.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

TEST(ThermalBoundaryLoads, FixedAndSquareProblems) {
  // With this ramp time the rows at t = 1 sit halfway up the ramp (R = 0.5) and those at t = 3 are
  // past its end (R = 1).
  const double tr = 2.0;  // ramp time
  // Two rows worked out: load 51 on side 12 has w = x0 = 1 and R = 0.5, giving cos(pi / 4) * 0.25;
  // load 57 on side 15 has v = x1 = 1, giving 1.75 * 0.5 = 0.875. For load 52 the linear factor
  // shows on side 14 (2.0) but not on side 12, which expects the plain ramp 1.0 at the same point.
  // Load 53 on side 13 expects 1.25 at x1 = 1, the value the formula gives for v = -1.
  const std::vector<LoadCase> cases = {
      {0, 3, 0.1, 0.2, 0.5, true, 2.0, false, 0.0},
      {0, 99, 0.1, 0.2, 0.5, true, 2.0, false, 0.0},
      {2, 3, 0, 0, 0, true, 10.0, false, 0.0},
      {2, 4, 0, 0, 0, false, 0.0, true, 0.0},
      {3, 7, 0, 0, 0, true, 10.0, false, 0.0},
      {3, 3, 0, 0, 0, false, 0.0, true, 0.0},
      {4, 25, 0, 0, 0, true, 10.0, false, 0.0},
      {4, 33, 0, 0, 0, true, 0.0, false, 0.0},
      {4, 2, 0, 0, 0, false, 0.0, true, 0.0},
      {5, 34, 0, 0, 0, true, 10.0, false, 0.0},
      {5, 24, 0, 0, 0, true, 0.0, true, 0.0},
      {5, 30, 0, 0, 0, true, 0.0, true, 0.0},
      {5, 32, 0, 0, 0, true, 0.0, true, 0.0},
      {5, 1, 0, 0, 0, false, 0.0, true, 0.0},
      {7, 7, 0, 0, 0, true, 10.0, false, 0.0},
      {7, 5, 0, 0, 0, true, 0.0, true, 0.0},
      {7, 6, 0, 0, 0, false, 0.0, true, 0.0},
      {9, 5, 0, 0, 0, true, 0.0, false, 0.0},
      {9, 3, 0, 0, 0, false, 0.0, true, 1.0},
      {9, 4, 0, 0, 0, false, 0.0, true, 0.0},
      // Square problem m = 0: ramped inflow on side 13, R(t_r / 2) = (3 - 1) / 4.
      {50, 13, 0, 0, 1.0, false, 0.0, true, 0.5},
      {55, 13, 0, 0, 3.0, false, 0.0, true, 1.0},
      {50, 15, 0, 0, 1.0, true, 0.0, false, 0.0},
      {50, 14, 0, 0, 1.0, false, 0.0, true, 0.0},
      // m = 1: cos(w pi / 4) R^2 with w = x1 on sides 13 and 15, x0 elsewhere.
      {51, 15, 0.3, 2.0, 3.0, true, std::cos(kPi / 2), false, 0.0},
      {56, 13, 0.3, 1.0, 3.0, true, std::cos(kPi / 4), false, 0.0},
      {51, 12, 1.0, 0.7, 1.0, true, std::cos(kPi / 4) * 0.25, false, 0.0},
      // m = 2 and 3: ((v + 2) / 4 + 1) R with v along the side.
      {52, 12, 2.0, 0.0, 3.0, true, 1.0, false, 0.0},
      {52, 14, 2.0, 0.0, 3.0, true, 2.0, false, 0.0},
      {57, 15, 0.0, 1.0, 1.0, true, (3.0 / 4 + 1) * 0.5, false, 0.0},
      {53, 13, 0.0, 1.0, 3.0, false, 0.0, true, 1.25},
      {58, 14, -1.0, 0.0, 3.0, false, 0.0, true, 1.25},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE("load " + std::to_string(c.load) + " flag " + std::to_string(c.f) + " t " +
                 std::to_string(c.t));
    const double x[2] = {c.x0, c.x1};
    // A new result for each row, so a switch or value set by an earlier row cannot satisfy a later
    // one.
    ThermalBoundaryValues out;
    ASSERT_TRUE(thermalTestBoundaryValues(c.load, c.f, x, 2, c.t, tr, out));
    EXPECT_EQ(out.prescribeT, c.T);
    EXPECT_EQ(out.prescribeQ, c.q);
    // The switches are compared in both directions above; the value is checked only where it is
    // prescribed.
    if (c.T) {
      EXPECT_NEAR(out.T, c.Tval, 1e-15);
    }
    if (c.q) {
      EXPECT_NEAR(out.q[0], c.q0, 1e-15);
      EXPECT_EQ(out.q[1], 0.0);
      EXPECT_EQ(out.q[2], 0.0);
    }
    // Both kinds are 1 even in rows that prescribe only one quantity, so the prescribe switches,
    // not these flags, tell which values apply.
    EXPECT_EQ(out.flagT, 1);
    EXPECT_EQ(out.flagQ, 1);
  }
}

TEST(ThermalBoundaryLoads, RampShape) {
  EXPECT_DOUBLE_EQ(thermalRamp(0.0, 2.0), 0.0);
  EXPECT_DOUBLE_EQ(thermalRamp(1.0, 2.0), 0.5);
  EXPECT_DOUBLE_EQ(thermalRamp(2.0, 2.0), 1.0);
  EXPECT_DOUBLE_EQ(thermalRamp(5.0, 2.0), 1.0);
  // Smooth start and end: zero slope at both ends by central differences.
  const double h = 1e-6;
  // Both sample points lie inside the ramp, centred 2h from its end, so the slope is small rather
  // than zero: for 3s^2 - 2s^3 it is about 3e-6, within the tolerance, while a straight ramp would
  // give 0.5.
  EXPECT_NEAR((thermalRamp(2.0 - h, 2.0) - thermalRamp(2.0 - 3 * h, 2.0)) / (2 * h), 0.0, 1e-5);
  EXPECT_NEAR((thermalRamp(3 * h, 2.0) - thermalRamp(h, 2.0)) / (2 * h), 0.0, 1e-5);
  // No ramp time: full load from the start, without a division by zero.
  EXPECT_DOUBLE_EQ(thermalRamp(0.0, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(thermalRamp(-1.0, 0.0), 1.0);
}

// A false return means the load is known but its values must come from the caller; both switches
// stay off. An unknown load stops instead.
TEST(ThermalBoundaryLoads, LoadsOfTheRunsDataAreLeftToTheCaller) {
  const double x[2] = {0.5, 0.5};
  for (int load : {1, 10, 11, 12}) {
    SCOPED_TRACE(load);
    ThermalBoundaryValues out;
    EXPECT_FALSE(thermalTestBoundaryValues(load, 3, x, 2, 0.0, 1.0, out));
    EXPECT_FALSE(out.prescribeT);
    EXPECT_FALSE(out.prescribeQ);
  }
}

TEST(ThermalBoundaryLoads, Stops) {
  const double x[2] = {0.5, 0.5};
  ThermalBoundaryValues out;
  // Numbers in the gaps and just outside the accepted ranges: 49, 54 and 59 border the groups
  // 50-53 and 55-58, and 13 follows 12.
  for (int load : {6, 8, 13, 49, 54, 59, -1}) {
    SCOPED_TRACE(load);
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { thermalTestBoundaryValues(load, 3, x, 2, 0.0, 1.0, out); }),
              "Invalid Load Number in Boundary \n");
  }
  // These loads vary along a side, so a flag that is not one of the four sides leaves no
  // coordinate to evaluate.
  for (int load : {52, 53, 57, 58}) {
    SCOPED_TRACE(load);
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { thermalTestBoundaryValues(load, 7, x, 2, 0.0, 1.0, out); }),
              "boundary load " + std::to_string(load) +
                  " is defined on the sides 12-15 of the square only, not on boundary flag 7\n");
  }
  // Problems 50 and 55 need no side coordinate anywhere; 51 off the sides takes x0.
  EXPECT_TRUE(thermalTestBoundaryValues(50, 7, x, 2, 0.0, 1.0, out));
  EXPECT_TRUE(thermalTestBoundaryValues(51, 7, x, 2, 0.0, 1.0, out));
  // Flag 15 is a valid side, so the stop can only come from the number of coordinates.
  const double line[1] = {0.5};
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { thermalTestBoundaryValues(52, 15, line, 1, 0.0, 1.0, out); }),
            "the square boundary problems need 2 space coordinates, the point has 1\n");
  QB_EXPECT_FATAL(thermalTestBoundaryValues(54, 3, x, 2, 0.0, 1.0, out),
                  "Invalid Load Number in Boundary \n");
}

TEST(ThermalBoundaryFluxes, FromPrescribedValues) {
  const double C = 2.0, tau = 0.5, T = 3.0, q0 = -0.8;
  // One column is enough because only the component q0 is prescribed. With the values above the
  // expected timeFluxQ is -0.1, -0.04 and 0.08.
  const double KinvColumn0[3] = {0.25, 0.1, -0.2};
  struct Row {
    const char* what;
    int flagT, flagQ;
    bool transmitting;
    bool fromT, fromQ;
  };
  // When both kinds are 1, T takes precedence unless the boundary transmits; when both are 2, both
  // sets of fluxes are formed even on a closed boundary.
  const Row rows[] = {
      {"T only", 1, 0, false, true, false},
      {"T only, second kind", 2, 0, false, true, false},
      {"q only", 0, 1, false, false, true},
      {"both on a closed boundary: the T fluxes only", 1, 1, false, true, false},
      {"both on a transmitting boundary: both", 1, 1, true, true, true},
      {"both of the second kind: both", 2, 2, false, true, true},
      {"none", 0, 0, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const ThermalBoundaryFluxes f =
        thermalBoundaryFluxes(r.flagT, r.flagQ, r.transmitting, T, q0, C, tau, KinvColumn0, 3);
    EXPECT_EQ(f.fromT, r.fromT);
    EXPECT_EQ(f.fromQ, r.fromQ);
    // Fluxes whose source is not used must be exactly zero, so each row checks what is left out as
    // well as what is formed.
    EXPECT_DOUBLE_EQ(f.timeFluxT, r.fromT ? C * T : 0.0);
    EXPECT_DOUBLE_EQ(f.spaceFluxQDiagonal, r.fromT ? T : 0.0);
    EXPECT_DOUBLE_EQ(f.spaceFluxT0, r.fromQ ? q0 : 0.0);
    for (int i = 0; i < 3; ++i)
      EXPECT_DOUBLE_EQ(f.timeFluxQ[i], r.fromQ ? tau * KinvColumn0[i] * q0 : 0.0);
  }
  // Only the components of the dimension are written.
  const ThermalBoundaryFluxes plane =
      thermalBoundaryFluxes(0, 1, false, T, q0, C, tau, KinvColumn0, 2);
  // The third column entry is non-zero and would give 0.08 here if the dimension 2 were ignored.
  EXPECT_EQ(plane.timeFluxQ[2], 0.0);
}
