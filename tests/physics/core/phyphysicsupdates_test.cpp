// Tensor-field updates from the patch's solution increment, the convergence test of the fields,
// and order changes of their components, on physics with hand-built tensor fields.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phybasistransfers.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A component on a one-dimensional base basis of order p (extruded once with order pExt >= 0),
// its dofs placed at patch position first, coefficients 1, 2, 3, ...
phyField makeComponent(int p, int first, BasisType type = MONOMIALHIER, int pExt = -1) {
  phyField c;
  PhyAlphaBeta order;
  order.alphaB = {p};
  if (pExt >= 0) order.beta[2] = pExt;
  c.pBasis.set(1, order, type, naturalM, type, naturalM, pExt >= 0 ? 1 : 0, 1, 0);
  c.pMax.setSingleAlphaBase(p + 3);
  c.resetCoefficients();
  for (int i = 0; i < c.pCoef.extent(0); ++i) c.pCoef(i) = i + 1.0;
  c.pDof.pos.resize(1);
  c.pDof.pos(0) = first;
  return c;
}

// A vector tensor field of kind pf with these components; its dofs span them from the first.
PhyTensorField makeField(phyF pf, const std::vector<phyField>& components) {
  PhyTensorField f;
  f.pFld = pf;
  f.fieldTensor.setOrderDimType(1, static_cast<int>(components.size()), tenFULL);
  int dofs = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    f.fieldTensor[static_cast<int>(i)] = components[i];
    dofs += components[i].pDof.dof;
  }
  f.num_physicsFs = static_cast<int>(components.size());
  f.tenFDof.pos.resize(1);
  f.tenFDof.pos(0) = components.empty() ? 0 : components.front().pDof.pos(0);
  f.tenFDof.dof = dofs;
  return f;
}

// A physics whose scalar parameter is set per test.
class ParameterPhysics : public PhyPhysics {
public:
  double parameter = 0.0;
  int askedFor = -1;
  double getScalarParameter(int which) override {
    askedFor = which;
    return parameter;
  }
};

double coefficient(const PhyPhysics& p, int field, int component, int i) {
  return p.tensorFld[static_cast<std::size_t>(field)].fieldTensor[component].pCoef(i);
}

TEST(TensorFieldUpdates, FractionOfTheIncrementIsCumulativeOverTheSteps) {
  PhyPatch patch;
  patch.solutionUpdate = Eigen::VectorXd::LinSpaced(8, 1.0, 8.0);
  PhyPhysics physics;
  physics.patch = &patch;
  // Component 0 at positions 2..3, component 1 without dofs, component 2 at 5..6.
  phyField none = makeComponent(0, 0);
  none.pDof.dof = 0;
  physics.tensorFld.push_back(makeField(pf_T, {makeComponent(1, 2), none, makeComponent(1, 5)}));

  // Over numSteps the fractions added are (step + 1) / numSteps, the last step the whole; the
  // coefficients start at 1, 2 and the increments there are 3, 4 and 6, 7.
  const struct {
    int numSteps;
    std::vector<double> cumulative;  // total fraction after each step
  } cases[] = {{1, {1.0}}, {4, {0.25, 0.75, 1.5, 2.5}}, {2, {0.5, 1.5}}, {0, {1.0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("numSteps " + std::to_string(c.numSteps));
    physics.tensorFld[0].fieldTensor[0].pCoef = 1.0, 2.0;
    physics.tensorFld[0].fieldTensor[2].pCoef = 1.0, 2.0;
    for (std::size_t step = 0; step < c.cumulative.size(); ++step) {
      physics.updateTensorFields(static_cast<int>(step), c.numSteps);
      const double total = c.cumulative[step];
      EXPECT_DOUBLE_EQ(coefficient(physics, 0, 0, 0), 1.0 + total * 3.0);
      EXPECT_DOUBLE_EQ(coefficient(physics, 0, 0, 1), 2.0 + total * 4.0);
      EXPECT_DOUBLE_EQ(coefficient(physics, 0, 2, 0), 1.0 + total * 6.0);
      EXPECT_DOUBLE_EQ(coefficient(physics, 0, 2, 1), 2.0 + total * 7.0);
      EXPECT_DOUBLE_EQ(coefficient(physics, 0, 1, 0), 1.0);
    }
  }
}

TEST(TensorFieldUpdates, ComponentOutsideTheIncrementStops) {
  PhyPatch patch;
  patch.solutionUpdate = Eigen::VectorXd::Zero(3);
  PhyPhysics physics;
  physics.patch = &patch;
  physics.tensorFld.push_back(makeField(pf_T, {makeComponent(1, 2)}));
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.updateTensorFields(0, 1); }),
            "a component's dofs lie outside the patch's solution update\n");
}

TEST(TensorFieldUpdates, ZeroingKeepsTheStorage) {
  PhyPhysics physics;
  physics.tensorFld.push_back(makeField(pf_T, {makeComponent(2, 0), makeComponent(1, 3)}));
  physics.zeroTensorFieldCoefficients();
  for (int c = 0; c < 2; ++c) {
    const VECTOR& coef = physics.tensorFld[0].fieldTensor[c].pCoef;
    EXPECT_EQ(coef.extent(0), c == 0 ? 3 : 2);
    for (int i = 0; i < coef.extent(0); ++i) EXPECT_EQ(coef(i), 0.0);
  }
}

// The convergence test of one field (dofs 1..2 of the patch): residual part against the
// tolerance raised by the scalar parameter, increment part against its bound.
TEST(TensorFieldConvergence, BothNormsAtBelowAndAboveTheirBounds) {
  qbtest::ElementRun run;
  PhyPatch patch;
  ParameterPhysics physics;
  physics.patch = &patch;
  physics.parameter = 0.5;
  physics.tensorFld.push_back(makeField(pf_Vel, {makeComponent(1, 1)}));
  PhyFieldToleranceGroup& tolerance = patch.fieldTolerances[pf_Vel];
  tolerance.residualTolerance = 2.0;  // bound A = 0.5 + 2.0 = 2.5
  tolerance.updateTolerance = 5.0;    // bound B
  // Entries outside the field's slice (0 and 3) are large and never count.
  auto vector = [](double a, double b) {
    Eigen::VectorXd v(4);
    v << 100.0, a, b, -100.0;
    return v;
  };
  // The values keep every norm exact in binary, so "at the bound" is exact.
  const struct {
    int norm;
    double r0, r1, u0, u1;
    bool converged;
  } cases[] = {
      // l1: |r0| + |r1| against 2.5, |u0| + |u1| against 5.
      {1, 1.0, -1.5, 3.0, -2.0, true},   // both exactly at their bounds
      {1, 0.5, 0.5, 1.0, 1.0, true},     // both below
      {1, 1.0, -1.51, 1.0, 1.0, false},  // residual above
      {1, 0.5, 0.5, 3.0, -2.01, false},  // increment above
      // l2: sqrt(r0^2 + r1^2) against 2.5, sqrt(u0^2 + u1^2) against 5.
      {2, 1.5, -2.0, 3.0, -4.0, true},   // both exactly at their bounds
      {2, 2.0, 2.0, 3.0, 3.0, false},    // residual above
      {2, 1.0, 1.0, 3.0, 4.1, false},    // increment above
      {2, 2.4, 0.1, 4.0, 2.0, true},     // below, though the increment's l1 norm is above
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("norm " + std::to_string(c.norm) + " r " + std::to_string(c.r0) + " " +
                 std::to_string(c.r1) + " u " + std::to_string(c.u0) + " " +
                 std::to_string(c.u1));
    run.config().m_l1orl2normForConvergence = c.norm;
    patch.residual = vector(c.r0, c.r1);
    patch.solutionUpdate = vector(c.u0, c.u1);
    EXPECT_EQ(physics.checkTensorFieldConvergence(), c.converged);
    EXPECT_EQ(physics.askedFor, pf_Vel);
  }
  // The scalar parameter raises the residual bound: 2.2 passes 2.5 but not the tolerance 2 alone.
  run.config().m_l1orl2normForConvergence = 1;
  patch.residual = vector(1.0, 1.2);
  patch.solutionUpdate = vector(0.0, 0.0);
  EXPECT_TRUE(physics.checkTensorFieldConvergence());
  physics.parameter = 0.0;
  EXPECT_FALSE(physics.checkTensorFieldConvergence());
}

TEST(TensorFieldConvergence, MissingToleranceStopsAndNoFieldPasses) {
  qbtest::ElementRun run;
  run.config().m_l1orl2normForConvergence = 2;
  PhyPatch patch;
  PhyPhysics none;
  none.patch = &patch;
  EXPECT_TRUE(none.checkTensorFieldConvergence());

  PhyPhysics physics;
  physics.patch = &patch;
  physics.tensorFld.push_back(makeField(pf_T, {makeComponent(1, 0)}));
  patch.residual = Eigen::VectorXd::Zero(2);
  patch.solutionUpdate = Eigen::VectorXd::Zero(2);
  patch.fieldTolerances[pf_Vel].updateTolerance = 1.0;
  QB_EXPECT_FATAL(physics.checkTensorFieldConvergence(), "fld cannot be found\n");

  patch.fieldTolerances[pf_T].updateTolerance = 1.0;
  run.config().m_l1orl2normForConvergence = 0;
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.checkTensorFieldConvergence(); }),
            "the convergence norm 0 is neither 1 (l1) nor 2 (l2)\n");
}

// ---- order changes ----

struct RunTransfers {
  RunTransfers() {
    transfers.setUp(1, 2, {-1, 6, 6}, true);
    basisTransfer = &transfers;
  }
  ~RunTransfers() { basisTransfer = nullptr; }
  PhyBasisTransfers transfers;
};

// The component's polynomial at (x, t) of its reference cell.
double componentValue(const phyField& c, double x, double t) {
  CellCrd p;
  p.basisC.alphaB = {x};
  if (c.pBasis.bExt) p.basisC.beta[2] = t;
  p.basisC.setComputed(true);
  VECTOR v;
  VectorArray d1;
  VectorArray2 d2;
  c.pBasis.computeValuesAndDerivatives(p, v, d1, d2, 0);
  double sum = 0.0;
  for (int k = 0; k < c.pBasis.dof; ++k) sum += c.pCoef(k) * v(k);
  return sum;
}

TEST(TensorFieldOrders, OrderCountsComeFromTheFirstComponentAndTheSubConfiguration) {
  qbtest::ElementRun run;
  run.sub(0).hpRegularityBound = 4;
  PhyPhysics physics;
  physics.tensorFld.push_back(makeField(pf_T, {makeComponent(2, 0), makeComponent(5, 3)}));
  int order = 0, baseOrder = 0, count = 0;
  physics.getOrderCounts(order, baseOrder, count);
  EXPECT_EQ(order, 2);
  EXPECT_EQ(baseOrder, 5);  // the first component's largest order
  EXPECT_EQ(count, 4);

  PhyPhysics empty;
  EXPECT_EQ(qbtest::stopMessageOf([&] { empty.getOrderCounts(order, baseOrder, count); }),
            "the orders of a physics without a tensor-field component\n");
}

TEST(TensorFieldOrders, CurrentOrderTransfersNothing) {
  qbtest::ElementRun run;
  // Without the run's transfers any transfer stops.
  PhyBasisTransfers* const runTransfers = basisTransfer;
  basisTransfer = nullptr;
  PhyPhysics physics;
  physics.tensorFld.push_back(makeField(pf_T, {makeComponent(2, 0, NATURALPOLY)}));
  physics.transferBasis(2);
  const phyField& c = physics.tensorFld[0].fieldTensor[0];
  EXPECT_EQ(c.pBasis.BASE.p, 2);
  EXPECT_EQ(c.pCoef.extent(0), 3);
  EXPECT_EQ(c.pCoef(2), 3.0);

  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.transferBasis(3); }),
            "a tensor-field component changes its order without the run's basis transfers\n");
  basisTransfer = runTransfers;
}

TEST(TensorFieldOrders, OrderChangeKeepsThePolynomialAndTheComponentOffsets) {
  qbtest::ElementRun run;
  RunTransfers transfers;
  PhyPhysics physics;
  // Components of orders 2 and 3 (offset +1 from the first) on NATURALPOLY bases.
  phyField a = makeComponent(2, 0, NATURALPOLY);
  phyField b = makeComponent(3, 3, NATURALPOLY);
  for (int i = 0; i < b.pCoef.extent(0); ++i) b.pCoef(i) = std::sin(1.0 + i);
  physics.tensorFld.push_back(makeField(pf_T, {a, b}));
  const std::vector<double> xs{0.0, 0.15, 0.5, 0.8, 1.0};

  physics.transferBasis(4);
  const phyField& a4 = physics.tensorFld[0].fieldTensor[0];
  const phyField& b4 = physics.tensorFld[0].fieldTensor[1];
  EXPECT_EQ(a4.pBasis.BASE.p, 4);
  EXPECT_EQ(b4.pBasis.BASE.p, 5);
  EXPECT_EQ(a4.pBasis.basisOrder.alphaB, std::vector<int>{4});
  EXPECT_EQ(b4.pBasis.basisOrder.alphaB, std::vector<int>{5});
  // The targets follow, so that the element's integration orders are made from the new orders.
  EXPECT_EQ(a4.pTarget.alphaB, std::vector<int>{4});
  EXPECT_EQ(b4.pTarget.alphaB, std::vector<int>{5});
  ASSERT_EQ(a4.pCoef.extent(0), 5);
  for (double x : xs) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(componentValue(a4, x, 0.0), componentValue(a, x, 0.0), 1e-12);
    EXPECT_NEAR(componentValue(b4, x, 0.0), componentValue(b, x, 0.0), 1e-12);
  }

  // Back to order 2: the raised representations return to the original coefficients.
  physics.transferBasis(2);
  const phyField& a2 = physics.tensorFld[0].fieldTensor[0];
  ASSERT_EQ(a2.pCoef.extent(0), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a2.pCoef(i), a.pCoef(i), 1e-11);
  EXPECT_EQ(physics.tensorFld[0].fieldTensor[1].pBasis.BASE.p, 3);
}

TEST(TensorFieldOrders, NegativeBaseOrderBecomesZero) {
  qbtest::ElementRun run;
  RunTransfers transfers;
  PhyPhysics physics;
  // The second component sits two orders below the first.
  physics.tensorFld.push_back(
      makeField(pf_T, {makeComponent(3, 0, NATURALPOLY), makeComponent(1, 4, NATURALPOLY)}));
  physics.transferBasis(1);
  const phyField& low = physics.tensorFld[0].fieldTensor[1];
  EXPECT_EQ(low.pBasis.basisOrder.alphaB, std::vector<int>{0});
  EXPECT_EQ(low.pBasis.BASE.p, 0);
  ASSERT_EQ(low.pCoef.extent(0), 1);
}

// Extruded components: the extension order follows the base order when the sub-configuration
// ties them (bounded below by 0 and above by its maximum), else it stays.
TEST(TensorFieldOrders, ExtensionOrderRules) {
  const struct {
    const char* name;
    bool tied;
    int maxExtension;
    int pBase, pExt, newOrder;
    int expectedBase, expectedExt;
  } cases[] = {
      {"tied: follows the base", true, 9, 2, 1, 4, 4, 3},
      {"tied: capped at the maximum", true, 2, 2, 1, 4, 4, 2},
      {"tied: negative becomes 0", true, 9, 2, 0, 1, 1, 0},
      {"untied: stays", false, 9, 2, 1, 4, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qbtest::ElementRun run;
    run.sub(0).extensionOrderTiedToBase = c.tied;
    run.sub(0).maxExtensionOrder = c.maxExtension;
    RunTransfers transfers;
    PhyPhysics physics;
    const phyField original = makeComponent(c.pBase, 0, MONOMIALHIER, c.pExt);
    physics.tensorFld.push_back(makeField(pf_T, {original}));
    physics.transferBasis(c.newOrder);
    const phyField& moved = physics.tensorFld[0].fieldTensor[0];
    EXPECT_EQ(moved.pBasis.basisOrder.alphaB, std::vector<int>{c.expectedBase});
    EXPECT_EQ(moved.pBasis.basisOrder.getFirstBeta(), c.expectedExt);
    EXPECT_EQ(moved.pBasis.BASE.p, c.expectedBase);
    EXPECT_EQ(moved.pBasis.EXT.p, c.expectedExt);
    EXPECT_EQ(moved.pCoef.extent(0), (c.expectedBase + 1) * (c.expectedExt + 1));
    // Where both orders grow the polynomial is unchanged.
    if (c.expectedBase >= c.pBase && c.expectedExt >= c.pExt) {
      for (double x : {0.1, 0.6})
        for (double t : {0.0, 0.7})
          EXPECT_NEAR(componentValue(moved, x, t), componentValue(original, x, t), 1e-12);
    }
  }
}

TEST(TensorFieldOrders, BasesTransferToTheirOrderRecords) {
  RunTransfers transfers;
  PhyPhysics physics;
  phyField c = makeComponent(1, 0, NATURALPOLY);
  const phyField original = c;
  c.pBasis.basisOrder.alphaB = {3};
  phyField inactive;  // no dofs: left alone
  inactive.pBasis.basisOrder.alphaB = {5};
  physics.tensorFld.push_back(makeField(pf_T, {c, inactive}));
  physics.transferTensorFieldBases();
  const phyField& moved = physics.tensorFld[0].fieldTensor[0];
  EXPECT_EQ(moved.pBasis.BASE.p, 3);
  ASSERT_EQ(moved.pCoef.extent(0), 4);
  for (double x : {0.2, 0.9})
    EXPECT_NEAR(componentValue(moved, x, 0.0), componentValue(original, x, 0.0), 1e-12);
  EXPECT_EQ(physics.tensorFld[0].fieldTensor[1].pCoef.extent(0), 0);
}

}  // namespace
