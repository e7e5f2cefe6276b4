#include "postprocess/continuousfem1d.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// A continuous piecewise polynomial of degree p >= 2 on [a, b] cut into n equal elements: a
// smooth polynomial of degree p plus, on element e, c_e (x - x_e)(x - x_{e+1}) x^(p-2), which
// vanishes at both element ends (so the pieces meet) and differs from element to element.
struct PiecewisePolynomial {
  int p;
  int n;
  double a, b;
  double operator()(double x, int element) const {
    const double h = (b - a) / n;
    const double left = a + element * h;
    const double right = left + h;
    double smooth = 0.3;
    double power = 1.0;
    for (int k = 1; k <= p; ++k) {
      power *= x;
      smooth += (k % 2 ? 1.7 : -0.9) / k * power;
    }
    const double c = 1.0 + 0.5 * element * (element % 2 ? -1 : 1);
    double bump = (x - left) * (x - right);
    for (int k = 2; k < p; ++k) bump *= x;
    return smooth + c * bump;
  }
};

// Continuous piecewise linear fields are the interpolants of a kinked function at the nodes.
double hat(double x) { return std::fabs(std::sin(3.0 * x)) + 0.25 * x; }

}  // namespace

TEST(ContinuousFEM1DTest, NodesAndGaussPointsOfTheMesh) {
  ContinuousFEM1D fem;
  fem.setup(1, 2, false, false, 0, 0, 0.0, 1.0, false, false);
  EXPECT_EQ(fem.numNodes, 3);
  EXPECT_EQ(fem.nodeCoords, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(fem.numLocalNodes, 2);
  EXPECT_EQ(fem.numQuadPts, 4);
  // Two-point Gauss rule on [0, 1]: 1/2 -+ 1/(2 sqrt 3).
  const double g = 0.5 / std::sqrt(3.0);
  ASSERT_EQ(fem.gaussPts.size(), 2u);
  EXPECT_NEAR(fem.gaussPts[0], 0.5 - g, 1e-15);
  EXPECT_NEAR(fem.gaussPts[1], 0.5 + g, 1e-15);
  EXPECT_NEAR(fem.quadPtCoords[2], 0.5 + 0.5 * (0.5 - g), 1e-15);

  fem.setup(3, 4, false, false, 0, 0, -1.0, 3.0, false, false);
  EXPECT_EQ(fem.numNodes, 13);
  EXPECT_EQ(fem.numQuadPts, 16);
  EXPECT_EQ(fem.localNodeCoords, (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1}));
  EXPECT_NEAR(fem.nodeCoords[3], 0.0, 1e-15);
  EXPECT_NEAR(fem.nodeCoords[4], 1.0 / 3, 1e-15);
  EXPECT_NEAR(fem.nodeCoords[12], 3.0, 1e-15);
  // V is the Lagrange basis at the Gauss points: rows sum to 1 and V Vinv is the identity.
  for (int q = 0; q < 4; ++q) {
    double row = 0.0;
    for (int j = 0; j < 4; ++j) row += fem.V(q, j);
    EXPECT_NEAR(row, 1.0, 1e-14);
    for (int j = 0; j < 4; ++j) {
      double product = 0.0;
      for (int k = 0; k < 4; ++k) product += fem.V(q, k) * fem.Vinv(k, j);
      EXPECT_NEAR(product, q == j ? 1.0 : 0.0, 1e-12);
    }
  }
}

// Gauss-point values of a continuous piecewise polynomial of the element order, computed from its
// formula, give its nodal values, and the nodal values give them back, for every kind of end.
TEST(ContinuousFEM1DTest, ExactForPiecewisePolynomialsOfTheElementOrder) {
  struct Ends {
    bool left, right;
  };
  const Ends ends[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (int p = 1; p <= 3; ++p) {
    for (const Ends& end : ends) {
      for (bool reverse : {false, true}) {
        SCOPED_TRACE("order " + std::to_string(p) + " ends " + std::to_string(end.left) +
                     std::to_string(end.right) + " reverse " + std::to_string(reverse));
        const int n = 3;
        const double a = -0.5, b = 2.0;
        const PiecewisePolynomial f{p, n, a, b};
        const double h = (b - a) / n;
        // The exact field: for p = 1 the interpolant of hat at the nodes, otherwise f.
        const auto exact = [&](double x, int e) {
          if (p > 1) return f(x, e);
          const double l = a + e * h, r = l + h;
          return hat(l) + (hat(r) - hat(l)) * (x - l) / h;
        };
        const double leftValue = exact(a, 0), rightValue = exact(b, n - 1);
        ContinuousFEM1D fem;
        fem.setup(p, n, end.left, end.right, leftValue, rightValue, a, b, false, reverse);

        std::vector<double> full(static_cast<std::size_t>(fem.numNodes));
        for (int i = 0; i < fem.numNodes; ++i) {
          const int e = std::min(i / p, n - 1);
          full[i] = exact(a + i * h / p, e);
        }
        std::vector<double> quad(static_cast<std::size_t>(fem.numQuadPts));
        for (int e = 0; e < n; ++e) {
          for (int q = 0; q <= p; ++q) {
            const int slot = reverse ? p - q : q;
            quad[e * (p + 1) + slot] = exact(a + e * h + h * fem.gaussPts[q], e);
          }
        }
        std::vector<double> reduced(full.begin() + (end.left ? 1 : 0),
                                    full.end() - (end.right ? 1 : 0));

        std::vector<double> nodal;
        fem.quadratureToNodal(quad, nodal, false);
        ASSERT_EQ(nodal.size(), reduced.size());
        for (std::size_t i = 0; i < reduced.size(); ++i) EXPECT_NEAR(nodal[i], reduced[i], 1e-13);
        fem.quadratureToNodal(quad, nodal, true);
        ASSERT_EQ(nodal.size(), full.size());
        for (std::size_t i = 0; i < full.size(); ++i) EXPECT_NEAR(nodal[i], full[i], 1e-13);

        std::vector<double> back;
        fem.nodalToQuadrature(reduced, back, false);
        ASSERT_EQ(back.size(), quad.size());
        for (std::size_t i = 0; i < quad.size(); ++i) EXPECT_NEAR(back[i], quad[i], 1e-13);
        fem.nodalToQuadrature(full, back, true);
        for (std::size_t i = 0; i < quad.size(); ++i) EXPECT_NEAR(back[i], quad[i], 1e-13);
      }
    }
  }
}

// A Dirichlet end takes its stored value, not the first value of the reduced input.
TEST(ContinuousFEM1DTest, DirichletEndsTakeTheirValues) {
  ContinuousFEM1D fem;
  fem.setup(1, 2, true, false, 4.0, 99.0, 0.0, 2.0, false, false);
  EXPECT_EQ(fem.leftValue, 4.0);
  EXPECT_EQ(fem.rightValue, 1.0);  // not Dirichlet: the previous value stays
  std::vector<double> quad;
  // Reduced: nodes 1 and 2 hold 0 and 2; node 0 takes 4. Linear field 4 - 4x on [0,1].
  fem.nodalToQuadrature({0.0, 2.0}, quad, false);
  const double g = 0.5 / std::sqrt(3.0);
  ASSERT_EQ(quad.size(), 4u);
  EXPECT_NEAR(quad[0], 4.0 - 4.0 * (0.5 - g), 1e-14);
  EXPECT_NEAR(quad[1], 4.0 - 4.0 * (0.5 + g), 1e-14);
  EXPECT_NEAR(quad[3], 2.0 * (0.5 + g), 1e-14);
}

// Element values that disagree at a shared node give their mean there.
TEST(ContinuousFEM1DTest, SharedNodesAverageTheElementValues) {
  ContinuousFEM1D fem;
  fem.setup(1, 2, false, false, 0, 0, 0.0, 1.0, false, false);
  // Element 0 constant 1, element 1 constant 3.
  std::vector<double> nodal;
  fem.quadratureToNodal({1.0, 1.0, 3.0, 3.0}, nodal, true);
  ASSERT_EQ(nodal.size(), 3u);
  EXPECT_NEAR(nodal[0], 1.0, 1e-14);
  EXPECT_NEAR(nodal[1], 2.0, 1e-14);
  EXPECT_NEAR(nodal[2], 3.0, 1e-14);
}

// The global matrices reproduce the element-wise operations.
TEST(ContinuousFEM1DTest, GlobalMatricesMatchTheElementOperations) {
  ContinuousFEM1D fem;
  fem.setup(2, 3, false, false, 0, 0, 0.0, 3.0, true, false);
  ASSERT_EQ(fem.G.rows(), fem.numQuadPts);
  ASSERT_EQ(fem.G.cols(), fem.numNodes);
  std::vector<double> nodal(static_cast<std::size_t>(fem.numNodes));
  for (int i = 0; i < fem.numNodes; ++i) nodal[i] = std::cos(1.3 * i) + 0.1 * i;
  std::vector<double> quad;
  fem.nodalToQuadrature(nodal, quad, true);
  for (int r = 0; r < fem.numQuadPts; ++r) {
    double sum = 0.0;
    for (int c = 0; c < fem.numNodes; ++c) sum += fem.G(r, c) * nodal[c];
    EXPECT_NEAR(sum, quad[r], 1e-13);
  }
  // N and the least-squares inverse of G both recover the nodal values of a continuous field.
  for (int r = 0; r < fem.numNodes; ++r) {
    double viaN = 0.0, viaPinv = 0.0;
    for (int c = 0; c < fem.numQuadPts; ++c) {
      viaN += fem.N(r, c) * quad[c];
      viaPinv += fem.Gpinv(r, c) * quad[c];
    }
    EXPECT_NEAR(viaN, nodal[r], 1e-12);
    EXPECT_NEAR(viaPinv, nodal[r], 1e-10);
  }
  fem.setup(2, 3, false, false, 0, 0, 0.0, 3.0, false, false);
  EXPECT_EQ(fem.G.size(), 0);
}

TEST(ContinuousFEM1DTest, WrongSizesAndSettingsStop) {
  ContinuousFEM1D fem;
  QB_EXPECT_FATAL(fem.setup(0, 2, false, false, 0, 0, 0, 1, false, false),
                  "a continuous finite-element line needs an order and an element count of at "
                  "least 1 (order 0, elements 2)\n");
  std::vector<double> out;
  QB_EXPECT_FATAL(fem.nodalToQuadrature({1.0}, out, true),
                  "the continuous finite-element line is not set up\n");
  fem.setup(2, 2, true, true, 1, 2, 0, 1, false, false);
  QB_EXPECT_FATAL(fem.nodalToQuadrature({1.0, 2.0, 3.0, 4.0, 5.0}, out, false),
                  "a nodal vector of 5 values where 3 are expected\n");
  QB_EXPECT_FATAL(fem.quadratureToNodal({1.0, 2.0}, out, true),
                  "a Gauss-point vector of 2 values where 6 are expected\n");
}
