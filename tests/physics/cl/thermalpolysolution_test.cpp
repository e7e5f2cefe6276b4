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
