// The positivity hooks of the advection-diffusion physics on an element set up on a patch (one
// triangle of 1+1 D): the interior quadrature points are visited, conc is evaluated there, and the
// gradients written for the correction are conc's basis values at the points.
#include <memory>
#include <random>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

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

class AdvDiffOnAPatch : public ::testing::Test {
protected:
  AdvDiffOnAPatch() : patch(1, qbtest::PhysicsComplex::triangle(), 1) {
    interior = patch.interiorCell(0);
    patch.element(0).interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
  }
  AdvDiffPhysics& physics() {
    return dynamic_cast<AdvDiffPhysics&>(*patch.element(0).physics[0]);
  }
  // The element's scalar field as conc, with the given coefficients.
  phyField& concField() {
    PhyTensorField& field = physics().tensorFld.at(0);
    field.pFld = pf_conc;
    return field.fieldTensor[0];
  }
  void setCoefficients(const Eigen::VectorXd& c) {
    phyField& f = concField();
    for (int i = 0; i < f.pDof.dof; ++i) f.pCoef(i) = c(i);
  }
  // The number of interior quadrature points of the orders the hooks use: 2 p + 1 with p = 1.
  int pointCount() {
    std::vector<std::vector<ptCoords>> points;
    std::vector<int> counts;
    return patch.element(0).getInteriorIntCellQuadPoints(points, counts, 0, 3, 3);
  }

  struct Registration {
    qbtest::ScopedScalarPhysics scoped;
    Registration() { registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeAdvDiff); }
  } registration;
  qbtest::CellPatch patch;
  std::unique_ptr<PhyIntCellBASE> interior;
};

}  // namespace

TEST_F(AdvDiffOnAPatch, ConstraintRowsAreTheBasisValuesAtThePoints) {
  ASSERT_TRUE(patch.ok);
  const int dofs = concField().pDof.dof;
  const int first = concField().pDof.pos(0);
  ASSERT_GT(dofs, 0);
  const int n = pointCount();
  ASSERT_GT(n, 1);

  std::mt19937 rng(2);
  std::uniform_real_distribution<double> r(0.5, 1.5);
  Eigen::VectorXd c(dofs);
  for (int i = 0; i < dofs; ++i) c(i) = r(rng);
  setCoefficients(c);
  physics().m_absInflowFlux = 1.0;
  Eigen::VectorXd scalar = Eigen::VectorXd::Zero(1);
  double total = 0.0;
  physics().advDiffHook0(total, &scalar, nullptr);
  int count = 0, flag = 1;
  physics().advDiffHook1(&count, &flag, scalar(0));
  EXPECT_EQ(count, n);
  EXPECT_EQ(flag, 1);  // every coefficient positive on a basis of non-negative functions
  PhyConstraintRegistry registry;
  physics().advDiffHook3(registry);
  ASSERT_EQ(registry.numConstraints, n);

  Eigen::MatrixXd V = Eigen::MatrixXd::Zero(first + dofs, n), G = Eigen::MatrixXd::Zero(1, n);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(n);
  int counter = 0;
  physics().advDiffHook4(&V, &u, &G, &counter);
  EXPECT_EQ(counter, n);
  // conc is linear in its coefficients: u at each point is its basis row times the coefficients.
  for (int k = 0; k < n; ++k) {
    EXPECT_GT(u(k), 0.0) << k;
    EXPECT_NEAR(u(k), V.col(k).segment(first, dofs).dot(c), 1e-12) << k;
  }
  // With other coefficients the rows stay, and the values follow them.
  Eigen::VectorXd c2(dofs);
  for (int i = 0; i < dofs; ++i) c2(i) = -r(rng);
  setCoefficients(c2);
  Eigen::VectorXd u2 = Eigen::VectorXd::Zero(n);
  Eigen::MatrixXd V2 = Eigen::MatrixXd::Zero(first + dofs, n);
  counter = 0;
  physics().advDiffHook4(&V2, &u2, &G, &counter);
  EXPECT_NEAR((V2 - V).norm(), 0.0, 1e-14);
  for (int k = 0; k < n; ++k)
    EXPECT_NEAR(u2(k), V.col(k).segment(first, dofs).dot(c2), 1e-12) << k;

  // Negative everywhere now: the first point already violates, every point is still counted.
  count = 0;
  flag = 1;
  physics().advDiffHook1(&count, &flag, scalar(0));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(count, n);
}
