// The heat-conduction fields of a polynomial: closed forms for a quadratic, both balance laws by
// finite differences for a cubic with an anisotropic conductivity, and the stops.
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "numerics/physecondaryclasses.h"
#include "physics/cl/thermalauxfunctions.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

CoordinateFacts planeSpacetime() { return CoordinateFacts{true, 0, 2}; }

class ThermalPolySolution : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    setCoordinateFactsLookup(planeSpacetime);
    K.setOrderDimType(2, 2, tenFULL);
    K(0, 0) = 1.5;
    K(0, 1) = 0.3;
    K(1, 0) = 0.3;
    K(1, 1) = 0.8;
  }
  void TearDown() override { resetProcessState(); }

  // A scalar polynomial of the given order over (x0, x1, t) with its coefficients.
  void load(int order, const std::vector<double>& coefficients) {
    std::ostringstream file;
    file.precision(17);
    file << "dim 2 numFields 1\nfield f0 order 0 type 0 entries 1\n e p " << order
         << " numCoef is " << coefficients.size();
    for (double c : coefficients) file << ' ' << c;
    file << "\nnumBC 0\n";
    std::istringstream in(file.str());
    in >> record;
  }

  static VECTOR point(double x, double y) {
    VECTOR p(2);
    p(0) = x;
    p(1) = y;
    return p;
  }

  PolyFields record{2};
  vTensor<double> K;
  std::map<PhyFldC, vTensor<double>> values;
};

}  // namespace

TEST_F(ThermalPolySolution, QuadraticMeetsTheClosedForms) {
  // phi = 2 x0^2 + 3 x1 t - t^2 (order-2 coefficients: 1, x0, x1, t, x0^2, x0 x1, x0 t, x1^2,
  // x1 t, t^2).
  load(2, {0, 0, 0, 0, 2.0, 0, 0, 0, 3.0, -1.0});
  const double C = 2.0, tau = 0.5, x = 0.4, y = -0.7, t = 1.2;
  thermalPolySolution(record, values, 2, C, tau, K, 2, point(x, y), t);
  const double gx = 4.0 * x, gy = 3.0 * t;
  EXPECT_NEAR(values[PhyFldC(pf_T, Val)](), 3.0 * y - 2.0 * t, 1e-13);
  const vTensor<double>& q = values[PhyFldC(pf_q, Val)];
  ASSERT_EQ(q.numComponents(), 2);
  EXPECT_NEAR(q(0), -(K(0, 0) * gx + K(0, 1) * gy) / tau, 1e-13);
  EXPECT_NEAR(q(1), -(K(1, 0) * gx + K(1, 1) * gy) / tau, 1e-13);
  // Hessian: phi_x0x0 = 4, the rest of the space part 0; phi_tt = -2.
  EXPECT_NEAR(values[PhyFldC(pf_T, Src)](), K(0, 0) * 4.0 / tau + 2.0 * C, 1e-12);

  // Order 1 writes T and q only.
  std::map<PhyFldC, vTensor<double>> first;
  thermalPolySolution(record, first, 1, C, tau, K, 2, point(x, y), t);
  EXPECT_EQ(first.count(PhyFldC(pf_T, Src)), 0u);
  EXPECT_EQ(first.size(), 2u);
}

TEST_F(ThermalPolySolution, CubicSatisfiesBothBalanceLaws) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> c(20);
  for (double& v : c) v = u(rng);
  load(3, c);
  const double C = 1.7, tau = 0.4, h = 1e-5;
  auto at = [&](double x, double y, double t) {
    std::map<PhyFldC, vTensor<double>> v;
    thermalPolySolution(record, v, 2, C, tau, K, 2, point(x, y), t);
    return v;
  };
  auto T = [&](double x, double y, double t) { return at(x, y, t)[PhyFldC(pf_T, Val)](); };
  auto q = [&](double x, double y, double t, int i) {
    return at(x, y, t)[PhyFldC(pf_q, Val)](i);
  };
  // K^-1 of the symmetric 2 x 2 conductivity.
  const double det = K(0, 0) * K(1, 1) - K(0, 1) * K(1, 0);
  const double Kinv[2][2] = {{K(1, 1) / det, -K(0, 1) / det}, {-K(1, 0) / det, K(0, 0) / det}};
  for (int trial = 0; trial < 6; ++trial) {
    const double x = u(rng), y = u(rng), t = u(rng);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const double source = at(x, y, t)[PhyFldC(pf_T, Src)]();
    const double dTdt = (T(x, y, t + h) - T(x, y, t - h)) / (2 * h);
    const double divq = (q(x + h, y, t, 0) - q(x - h, y, t, 0)) / (2 * h) +
                        (q(x, y + h, t, 1) - q(x, y - h, t, 1)) / (2 * h);
    // C dT/dt + div q + S = 0
    EXPECT_NEAR(C * dTdt + divq + source, 0.0, 1e-6);
    // tau K^-1 dq/dt + grad T = 0 (the source of q is 0 with polynomial fields)
    const double dTdx[2] = {(T(x + h, y, t) - T(x - h, y, t)) / (2 * h),
                            (T(x, y + h, t) - T(x, y - h, t)) / (2 * h)};
    const double dqdt[2] = {(q(x, y, t + h, 0) - q(x, y, t - h, 0)) / (2 * h),
                            (q(x, y, t + h, 1) - q(x, y, t - h, 1)) / (2 * h)};
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(tau * (Kinv[i][0] * dqdt[0] + Kinv[i][1] * dqdt[1]) + dTdx[i], 0.0, 1e-6) << i;
  }
}

TEST_F(ThermalPolySolution, Stops) {
  load(2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              thermalPolySolution(record, values, 0, 1.0, 1.0, K, 2, point(0, 0), 0.0);
            }),
            "Invalid Highest Diff. order for Thermal Problem\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              thermalPolySolution(record, values, 2, 1.0, 1.0, K, 3, point(0, 0), 0.0);
            }),
            "(crdSpaceDim != polyFields.crdSpaceDim)!\n");
}

// Boundary values from the quadratic phi = 2 x0^2 + 3 x1 t - t^2: T = 3 x1 - 2 t and
// q = -K grad phi / tau, only where the descriptor's listed flags are 1; in the facet frame q's
// components are those along the frame's rows.
TEST_F(ThermalPolySolution, BoundaryValuesOfTheListedComponents) {
  load(2, {0, 0, 0, 0, 2.0, 0, 0, 0, 3.0, -1.0});
  const double C = 2.0, tau = 0.5, x = 0.4, y = -0.7, t = 1.2;
  const double gx = 4.0 * x, gy = 3.0 * t;
  const double q0 = -(K(0, 0) * gx + K(0, 1) * gy) / tau;
  const double q1 = -(K(1, 0) * gx + K(1, 1) * gy) / tau;
  const PhyFldC keyT(pf_T, Val), keyQ(pf_q, Val);
  GPDescriptor onlyT, onlyQ1, local;
  onlyT.setFlag(3);
  onlyQ1.setFlag(4);
  local.setFlag(5);
  vTensor<int> one, second;
  one.setOrderType(0, tenFULL);
  one() = 1;
  second.setOrderDimType(1, 2, tenFULL);
  second(0) = 0;
  second(1) = 1;
  vTensor<int> both;
  both.setOrderDimType(1, 2, tenFULL);
  both.setValue(1);
  record.bc_flags[onlyT][keyT] = one;
  record.bc_flags[onlyQ1][keyQ] = second;
  record.bc_flags[local][keyQ] = both;
  record.bc_localCrd[local] = true;

  std::map<PhyFldC, vTensor<double>> bc;
  std::map<PhyFldC, vTensor<int>> flags;
  thermalPolyBoundaryValues(onlyT, {keyT, keyQ}, bc, flags, 0, nullptr, record, C, tau, K, 2,
                            point(x, y), t);
  EXPECT_NEAR(bc[keyT](), 3.0 * y - 2.0 * t, 1e-13);
  EXPECT_EQ(flags[keyT](), 1);
  EXPECT_EQ(bc.count(keyQ), 0u);

  bc.clear();
  flags.clear();
  thermalPolyBoundaryValues(onlyQ1, {keyT, keyQ}, bc, flags, 0, nullptr, record, C, tau, K, 2,
                            point(x, y), t);
  EXPECT_EQ(bc.count(keyT), 0u);
  EXPECT_EQ(flags[keyQ](0), 0);
  EXPECT_EQ(flags[keyQ](1), 1);
  EXPECT_EQ(bc[keyQ](0), 0.0);
  EXPECT_NEAR(bc[keyQ](1), q1, 1e-13);

  // A frame rotated by 90 degrees: axis 0 = (0, 1), axis 1 = (-1, 0).
  const double frame[4] = {0.0, 1.0, -1.0, 0.0};
  bc.clear();
  flags.clear();
  thermalPolyBoundaryValues(local, {keyQ}, bc, flags, 1, frame, record, C, tau, K, 2,
                            point(x, y), t);
  EXPECT_NEAR(bc[keyQ](0), q1, 1e-13);
  EXPECT_NEAR(bc[keyQ](1), -q0, 1e-13);

  GPDescriptor unknown;
  unknown.setFlag(8);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              thermalPolyBoundaryValues(unknown, {keyT}, bc, flags, 0, nullptr, record, C, tau, K,
                                        2, point(x, y), t);
            }),
            "(iter == polyFields.bc_flags.end())!\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              thermalPolyBoundaryValues(local, {keyQ}, bc, flags, 0, nullptr, record, C, tau, K,
                                        2, point(x, y), t);
            }),
            "(localCrd != localCrdInput)!\n");
  record.bc_flags[onlyT][keyT]() = 2;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              thermalPolyBoundaryValues(onlyT, {keyT}, bc, flags, 0, nullptr, record, C, tau, K,
                                        2, point(x, y), t);
            }),
            "(flagI != 1)!\n");
}
