// The problem data of radiative transfer: each test problem's intensity and source against its
// formula written out here; for the manufactured problems without scattering, the source against
// beta u + s.grad u by central differences; the shell ray against the closed form of attenuation
// along its straight characteristic; the stops.
#include "physics/rte/rtedescriptordata.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

const double kPi = std::acos(-1.0);

double u(int problem, const std::vector<double>& X, double b = 0.0) {
  return evaluateRTETestProblem(X, problem, rteProblem_intensity, 0.0, 0.0, b, 0.0, 0.0);
}

// Central difference of the intensity along coordinate i.
double du(int problem, std::vector<double> X, std::size_t i, double b) {
  const double h = 1e-5;
  X[i] += h;
  const double up = u(problem, X, b);
  X[i] -= 2.0 * h;
  const double down = u(problem, X, b);
  return (up - down) / (2.0 * h);
}

}  // namespace

TEST(RTETestProblems, ManufacturedSourcesWithoutScatteringSolveTheTransportEquation) {
  // With c = d = 0 the scattering term vanishes: S = beta u + s0 du/dX0 + s1 du/dX1.
  const std::vector<double> X = {0.3, 0.7, 0.45, 0.2, 0.6};
  const double b = 1.7, s0 = 0.6, s1 = -0.35;
  for (int problem : {221, 331, 334, 337, 445}) {
    const double expected = b * u(problem, X, b) + s0 * du(problem, X, 0, b) + s1 * du(problem, X, 1, b);
    EXPECT_NEAR(evaluateRTETestProblem(X, problem, rteProblem_source, s0, s1, b, 0.0, 0.0),
                expected, 1e-8)
        << problem;
  }
  // 511 streams along its own direction sin(acos(X4)) cos(X3) in X0.
  const double v = std::sin(std::acos(X[4])) * std::cos(X[3]);
  EXPECT_NEAR(evaluateRTETestProblem(X, 511, rteProblem_source, s0, s1, b, 0.0, 0.0),
              b * u(511, X) + v * du(511, X, 0, b), 1e-8);
}

TEST(RTETestProblems, IntensitiesAndScatteringTerms) {
  const std::vector<double> X = {0.3, 0.7, 0.45, 0.2, 0.6};
  const double x0 = X[0], x1 = X[1], x2 = X[2], x3 = X[3];
  const double b = 1.3, c = 0.4, d = 0.9, s0 = 0.25, s1 = 0.8;
  const double m2 = x2 * x2;
  const double q = 2.0 / 3.0 * (x0 * x0 - x0);
  const double E = ((q + 5.0 / 9.0) * 2.0 * std::pow(kPi, 3) + (q + 1.0 / 3.0) * 2.0 * kPi) /
                   (4.0 * kPi);
  const double u442 = m2 * x0 * x0 - m2 * x0 + 0.5 * m2 - x1 * x1 * x0 + x1 * x1 * x0 * x0 +
                      0.5 * x1 * x1 + x2 * x1 + x1 * x1 * m2;
  // s.grad u of 442 from its partial derivatives.
  const double g442 = s0 * (2 * x0 * m2 - m2 - x1 * x1 + 2 * x0 * x1 * x1) +
                      s1 * (-2 * x1 * x0 + 2 * x1 * x0 * x0 + x1 + x2 + 2 * x1 * m2);
  const double u443 = std::cos(x2) * std::sin(kPi * x0) * std::cos(kPi * x1);
  const double g443 = s0 * kPi * std::cos(x2) * std::cos(kPi * x0) * std::cos(kPi * x1) -
                      s1 * kPi * std::cos(x2) * std::sin(kPi * x0) * std::sin(kPi * x1);
  const double u221 = m2 * ((x0 - 0.5) * (x0 - 0.5) + (x1 - 0.5) * (x1 - 0.5));
  const double g221 = s0 * m2 * (2 * x0 - 1) + s1 * m2 * (2 * x1 - 1);
  const double r221 = ((x0 - 0.5) * (x0 - 0.5) + (x1 - 0.5) * (x1 - 0.5)) * 2.0 * (m2 + 3.0) *
                      0.05 * c;
  const double u337 = std::cos(kPi * x0) + std::cos(kPi * x1) + std::cos(kPi / 2 * x3) +
                      std::cos(x2 / 2);
  const double A = 4.0 / 15.0 * std::cos(x2) * std::cos(x2);
  const double r337 = ((std::cos(kPi * x1) + std::cos(kPi * x0)) * 4 * kPi - A + A * x3 * x3 +
                       2.4317084074161066 + (88.0 / 15.0 - 7.29512522224832) * x3 * x3 +
                       212.0 / 15.0) *
                      c / (4 * kPi);
  struct Row {
    int problem;
    double intensity, source;
  };
  const Row rows[] = {
      {221, u221, b * u221 + g221 - r221},
      {331, 1.0, b - c},
      {334, x0 + x1 + x2 + x3, b * (x0 + x1 + x2 + x3) + s0 + s1 - (x0 + x1) * c},
      {335, 0.0, 1e12 * 5.670374419e-8 / kPi},
      {337, u337, b * u337 - kPi * std::sin(kPi * x0) * s0 - kPi * std::sin(kPi * x1) * s1 - r337},
      {442, u442, b * u442 + g442 - (c * E + (b - c) * E)},
      {443, u443, b * u443 + g443 - std::sin(kPi * kPi) * std::sin(1.0) * std::sin(kPi * x0) * (b - c) / (kPi * kPi)},
      {445, u442, b * u442 + g442 - (c + E * d)},
      {446, 1.0, b},
      {447, std::sqrt(1 - m2) * std::cos(x1) * std::exp(-x0 * b), b * std::sqrt(1 - m2) * std::cos(x1) * std::exp(-x0 * b)},
      {448, 0.0, 0.0},
      {511, x0 * (1 - x0), b * x0 * (1 - x0) + std::sqrt(1 - X[4] * X[4]) * std::cos(x3) * (1 - 2 * x0) - c},
      {512, -1250.0 / kPi, 0.0},
      {17, 0.0, 0.0},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(evaluateRTETestProblem(X, row.problem, rteProblem_intensity, s0, s1, b, c, d),
                row.intensity, 1e-12 * (1 + std::fabs(row.intensity)))
        << row.problem;
    EXPECT_NEAR(evaluateRTETestProblem(X, row.problem, rteProblem_source, s0, s1, b, c, d),
                row.source, 1e-12 * (1 + std::fabs(row.source)))
        << row.problem;
    // Kinds that are never asked give 0.
    EXPECT_EQ(evaluateRTETestProblem(X, row.problem, 1, s0, s1, b, c, d), 0.0) << row.problem;
  }
}

TEST(RTETestProblems, EdgeValues) {
  // 331 with b = 2 and c = 0.5: 2 - 0.5.
  EXPECT_DOUBLE_EQ(evaluateRTETestProblem({0.1, 0.2}, 331, rteProblem_source, 0, 0, 2.0, 0.5, 0), 1.5);
  // 16: a strip in X1 of half width 0.24, in X0 of half width 1/32 around 0.40625, the same for
  // both kinds.
  struct Row {
    double x0, x1, value;
  };
  const Row strip[] = {
      {0.40625, 0.5, 5.76},
      {0.40625, 0.6, 100 * (0.0576 - 0.01)},
      {0.40625 + 1.0 / 32.0, 0.5, 5.76},
      {0.40625 + 1.0 / 32.0 + 1e-9, 0.5, 0.0},
      {0.40625, 0.74 + 1e-9, 0.0},
  };
  for (const Row& row : strip)
    for (int kind : {rteProblem_intensity, rteProblem_source})
      EXPECT_NEAR(evaluateRTETestProblem({row.x0, row.x1}, 16, kind, 0.3, 0.3, 1, 1, 1), row.value,
                  1e-12)
          << row.x0 << " " << row.x1 << " " << kind;
  // 446: 0 exactly at pi / 2 and outside (0, pi).
  for (double x1 : {kPi / 2, 0.0, kPi, -0.1})
    EXPECT_EQ(evaluateRTETestProblem({0.5, x1}, 446, rteProblem_intensity, 0, 0, 1, 0, 0), 0.0) << x1;
  EXPECT_EQ(evaluateRTETestProblem({0.5, 1.0}, 446, rteProblem_intensity, 0, 0, 1, 0, 0), 1.0);
}

TEST(RTETestProblems, APointWithoutTheCoordinateStops) {
  QB_EXPECT_FATAL(
      evaluateRTETestProblem({0.1, 0.2}, 221, rteProblem_intensity, 0, 0, 1, 0, 0),
      "RTE test problem 221 reads coordinate 2 of a point with 2 coordinates\n");
  QB_EXPECT_FATAL(evaluateRTETestProblem({0.1, 0.2, 0.3, 0.4}, 511, rteProblem_source, 0, 0, 1, 0, 0),
                  "RTE test problem 511 reads coordinate 4 of a point with 4 coordinates\n");
}

TEST(RTEShellRay, NoAttenuationKeepsTheUnitIntensity) {
  for (const std::vector<double>& X : {std::vector<double>{1.5, 0.3, 0.2},
                                       std::vector<double>{1.9, 2.5, -0.6},
                                       std::vector<double>{1.2, -2.0, 0.5}}) {
    EXPECT_DOUBLE_EQ(rteShellRayIntensity(X, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(evaluateRTETestProblem(X, 444, rteProblem_intensity, 0, 0, 0.0, 0, 0), 1.0);
    EXPECT_EQ(evaluateRTETestProblem(X, 449, rteProblem_source, 0, 0, 1.0, 0, 0), 0.0);
  }
}

TEST(RTEShellRay, AttenuationAlongTheStraightCharacteristic) {
  // The ray is a straight line of impact parameter x = r sin(theta), travelled at speed
  // k = sin(acos(mu)) per unit of the march parameter; I = exp(-a * length / k), the length
  // measured from the circle the ray enters by.
  struct Row {
    double r, theta, mu, a;
  };
  const Row rows[] = {
      {1.5, 0.3, 0.2, 1.0},   // enters by the inner circle
      {1.8, -0.5, -0.4, 0.7}, // inner, negative angle
      {1.9, 2.0, 0.3, 1.0},   // x > 1: enters by the outer circle, still flying inward
      {1.6, 1.2, 0.5, 0.5},   // x > 1, already flying outward
  };
  for (const Row& row : rows) {
    const double x = row.r * std::sin(row.theta);
    const double k = std::sin(std::acos(row.mu));
    double length;
    if (x * x <= 1.0 && row.theta * row.theta <= kPi * kPi / 4)
      length = std::sqrt(row.r * row.r - x * x) - std::sqrt(1.0 - x * x);
    else
      length = row.r * std::cos(row.theta) + std::sqrt(4.0 - x * x);
    const double expected = std::exp(-row.a * length / k);
    EXPECT_NEAR(rteShellRayIntensity({row.r, row.theta, row.mu}, row.a), expected, 3e-3 * expected)
        << row.r << " " << row.theta;
  }
}

TEST(RTEShellRay, Stops) {
  QB_EXPECT_FATAL(rteShellRayIntensity({1.5, 0.3, 1.0}, 1.0), "shell ray parallel to the axis\n");
  // A radius far beyond the shell needs 10^8 steps.
  QB_EXPECT_FATAL(rteShellRayIntensity({1.0e5, 0.0, 0.0}, 1.0),
                  "the shell ray march took more than 10000000 steps\n");
}

TEST(RTEScalarShape, MakesAnOrderZeroTensor) {
  vTensor<double> t;
  setScalarShape(t);
  ASSERT_FALSE(t.isEmpty());
  EXPECT_EQ(t.getOrder(), 0);
  t.setOrderDimType(2, 3, tenFULL);
  setScalarShape(t);
  EXPECT_EQ(t.getOrder(), 0);
  EXPECT_EQ(t.numComponents(), 1);
}
