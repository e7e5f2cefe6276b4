// The positivity correction of a patch of the advection-diffusion physics: the patch's linear
// solve gives a concentration that is negative at some interior quadrature points, and the
// correction moves the coefficients to the nearest ones (in the norm of the scaled linear
// operator s K) whose concentration is non-negative at every constraint point. The result is
// checked against the optimality conditions of that problem,
//   min 1/2 |s K (c - c_lin)|^2  subject to  V^T c >= 0,
// namely s^2 K^T K (c - c_lin) = V lambda, lambda >= 0, V^T c >= 0 and lambda_k (V^T c)_k = 0,
// which the unique minimiser (K regular) and nothing else satisfies. V holds conc's basis values
// at the points, so V^T c is conc there; the basis values are checked to be those of distinct
// points inside the triangle.
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "linalg/lasparsesolve.h"
#include "mesh/cellpatchlocation.h"
#include "physics/cl/advdiffphysics.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"

using namespace qb;

namespace {

std::unique_ptr<PhyPhysics> makeAdvDiff(int subConfigIndex) {
  auto physics = std::make_unique<AdvDiffPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// One element of the advection-diffusion physics on the triangle (x, t) = (0, 0), (1, 0), (0, 1)
// with conc of order 1, lying in the interior of the patch being solved.
class AdvDiffPatchCorrection : public ::testing::Test {
protected:
  AdvDiffPatchCorrection() : cells(1, qbtest::PhysicsComplex::triangle(), 1) {
    interior = cells.interiorCell(0);
    element().interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    cell = cells.mesh.top(0).get();
    cell->patches.push_back(nullptr);
    cell->patchLocations.push_back(newMesh::CellPatchLocation(false, false, true, false));
    cells.run.config().TOL_R = 1e-8;
    cells.run.config().TOL_X = 1e-6;
    cells.run.config().m_l1orl2normForConvergence = 2;
  }
  ~AdvDiffPatchCorrection() override {
    cell->patches.pop_back();
    cell->patchLocations.pop_back();
  }

  PhyElementBase& element() { return cells.element(0); }
  AdvDiffPhysics& physics() { return dynamic_cast<AdvDiffPhysics&>(*element().physics[0]); }
  phyField& conc() {
    PhyTensorField& field = physics().tensorFld.at(0);
    field.pFld = pf_conc;
    return field.fieldTensor[0];
  }
  Eigen::VectorXd coefficients() {
    phyField& f = conc();
    Eigen::VectorXd c(f.pDof.dof);
    for (int i = 0; i < f.pDof.dof; ++i) c(i) = f.pCoef(i);
    return c;
  }

  // The patch's linear system K c = b as the assembly leaves it (residual -b at c = 0).
  void setLinearSystem(const Eigen::MatrixXd& K, const Eigen::VectorXd& b) {
    PhyPatch& patch = cells.patch;
    const Eigen::Index n = K.rows();
    startSparsePatch(patch.stiffness_lin, n);
    for (Eigen::Index i = 0; i < n; ++i)
      for (Eigen::Index j = 0; j < n; ++j)
        if (K(i, j) != 0.0) patch.stiffness_lin.triplets.emplace_back(i, j, K(i, j));
    patch.stiffness_lin.matrix.resize(n, n);
    patch.stiffness_lin.matrix.setFromTriplets(patch.stiffness_lin.triplets.begin(),
                                               patch.stiffness_lin.triplets.end());
    patch.residual_lin = -b;
    patch.residual = Eigen::VectorXd::Zero(n);
    patch.residualScale = Eigen::VectorXd::Ones(n);
    patch.solutionUpdate = Eigen::VectorXd::Zero(n);
    patch.runOptions.hasLinearPart = true;
  }

  // conc's basis values (columns) and values at the constraint points, through the physics' own
  // evaluation.
  void pointRows(int n, int m, Eigen::MatrixXd& V, Eigen::VectorXd& u) {
    V = Eigen::MatrixXd::Zero(n, m);
    u = Eigen::VectorXd::Zero(m);
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(1, m);
    int counter = 0;
    physics().advDiffHook4(&V, &u, &G, &counter);
    ASSERT_EQ(counter, m);
  }

  struct Registration {
    qbtest::ScopedScalarPhysics scoped;
    Registration() { registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeAdvDiff); }
  } registration;
  qbtest::CellPatch cells;
  std::unique_ptr<PhyIntCellBASE> interior;
  newMesh::SDGCell* cell = nullptr;
};

}  // namespace

// The constraint points are distinct: each point's basis values are its own (a basis record kept
// from the first point makes the constraints coincide and the bordered system singular).
TEST_F(AdvDiffPatchCorrection,
       NegativeConcentrationOfTheLinearSolveIsCorrectedToTheNearestNonNegative) {
  ASSERT_TRUE(cells.ok);
  const int dofs = conc().pDof.dof;
  ASSERT_EQ(dofs, 3);
  ASSERT_EQ(conc().pDof.pos(0), 0);
  const int n = dofs;

  // A regular, non-diagonal operator, so the correction is not the positive part of c_lin.
  Eigen::MatrixXd K(3, 3);
  K << 2.0, 0.5, -0.3,
       0.4, 1.5, 0.2,
       -0.1, 0.3, 1.0;
  // conc = 0.2 + 0.2 x - t on the basis 1, x, t: negative above the line t = 0.2 + 0.2 x.
  Eigen::VectorXd target(3);
  target << 0.2, 0.2, -1.0;
  for (int i = 0; i < n; ++i) conc().pCoef(i) = 0.0;
  setLinearSystem(K, K * target);
  physics().m_absInflowFlux = 1.0;

  // The patch's linear solve and the update of the element's coefficients.
  ASSERT_TRUE(cells.patch.solveLinear(false));
  cells.patch.distributeUpdate(0, -1);
  const Eigen::VectorXd linear = coefficients();
  ASSERT_LT((linear - target).norm(), 1e-12);

  int result = -1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  result = cells.patch.constrainedCorrection();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(result, 0) << out;
  EXPECT_EQ(err, "");

  const int m = cells.patch.constraintRegistry.numConstraints;
  ASSERT_GT(m, 1);
  Eigen::MatrixXd V;
  Eigen::VectorXd u;
  pointRows(n, m, V, u);
  // The rows are conc's basis 1, x, t at the points: distinct points strictly inside the
  // triangle.
  for (int k = 0; k < m; ++k) {
    EXPECT_NEAR(V(0, k), 1.0, 1e-12) << k;
    EXPECT_GT(V(1, k), 0.0) << k;
    EXPECT_GT(V(2, k), 0.0) << k;
    EXPECT_LT(V(1, k) + V(2, k), 1.0) << k;
    for (int l = 0; l < k; ++l) EXPECT_GT((V.col(k) - V.col(l)).norm(), 1e-6) << k << " " << l;
  }
  // The linear solution was negative at some points, positive at others.
  const Eigen::VectorXd before = V.transpose() * linear;
  EXPECT_LT(before.minCoeff(), -1e-3);
  EXPECT_GT(before.maxCoeff(), 1e-3);

  const Eigen::VectorXd c = coefficients();
  EXPECT_GT((c - linear).norm(), 1e-3);
  // Feasible: conc non-negative at every constraint point (to the iteration's tolerance), and the
  // physics' own check passes.
  EXPECT_LT((u - V.transpose() * c).norm(), 1e-12);
  EXPECT_GE(u.minCoeff(), -1e-8);
  int count = 0, flag = 1;
  physics().advDiffHook1(&count, &flag, 1.0);
  EXPECT_EQ(flag, 1);

  // Optimal: multipliers non-negative, zero where the constraint is slack, and the stationarity
  // of the scaled least-squares distance.
  const double measure = element().geomPropBase.cellMeasure;
  ASSERT_NEAR(measure, 0.5, 1e-12);  // the triangle's area
  const double s = std::pow(1.0 / measure, 0.6667);
  const Eigen::VectorXd lambda = cells.patch.multipliers;
  ASSERT_EQ(lambda.size(), m);
  int active = 0;
  for (int k = 0; k < m; ++k) {
    EXPECT_GE(lambda(k), -1e-8) << k;
    EXPECT_LT(std::abs(lambda(k) * u(k)), 1e-8) << k;
    if (std::abs(u(k)) < 1e-8) ++active;
  }
  EXPECT_GT(active, 0);
  const Eigen::VectorXd stationarity = s * s * K.transpose() * K * (c - linear) - V * lambda;
  EXPECT_LT(stationarity.norm(), 1e-7) << stationarity.transpose();
}

TEST_F(AdvDiffPatchCorrection, NonNegativeLinearSolutionIsLeftAlone) {
  ASSERT_TRUE(cells.ok);
  Eigen::MatrixXd K(3, 3);
  K << 2.0, 0.5, -0.3,
       0.4, 1.5, 0.2,
       -0.1, 0.3, 1.0;
  Eigen::VectorXd target(3);
  target << 0.3, 0.0, 1.2;  // conc = 0.3 + 1.2 t > 0 on the whole triangle
  for (int i = 0; i < 3; ++i) conc().pCoef(i) = 0.0;
  setLinearSystem(K, K * target);
  physics().m_absInflowFlux = 1.0;
  ASSERT_TRUE(cells.patch.solveLinear(false));
  cells.patch.distributeUpdate(0, -1);

  testing::internal::CaptureStdout();
  const int result = cells.patch.constrainedCorrection();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result, 0);
  EXPECT_LT((coefficients() - target).norm(), 1e-12);
}
