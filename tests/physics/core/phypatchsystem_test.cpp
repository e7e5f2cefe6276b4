// The patch system on the two-triangle patch of the test doubles: linear solves against a dense LU
// of the same triplets, Newton's iteration on a cubic residual with a known root, the mixed patch
// against a reference that assembles everything in every iteration, the relaxation rule, the
// iteration limit and its console lines, and the tolerance groups.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "physics/core/patchsystemdoubles.h"
#include "physics/core/phygeominterface.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::ResidualKind;
using qbtest::SystemPatch;
using qbtest::systemModel;

namespace {

// Standard output while alive.
class CoutCapture {
public:
  CoutCapture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(previous); }
  std::string text() const { return buffer.str(); }

private:
  std::ostringstream buffer;
  std::streambuf* previous;
};

// Element e's residual: kind, matrix and right-hand side from fixed formulas.
void setModel(SystemPatch& s, ResidualKind k0, ResidualKind k1, double couplingScale) {
  qbtest::SystemModel& m = systemModel();
  m.kind = {k0, k1};
  m.A.clear();
  m.b.clear();
  for (int e = 0; e < 2; ++e) {
    const double scale = m.kind[static_cast<std::size_t>(e)] == ResidualKind::Cubic ? 0.2 : 1.0;
    m.A.push_back(scale * qbtest::chosenMatrix(s.dofs(e), e + 0.5));
    m.b.push_back(qbtest::chosenVector(s.dofs(e), e + 0.25));
  }
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      m.M[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] =
          couplingScale * qbtest::chosenMatrix(s.dofs(a), 3.0 + a + 2 * b).leftCols(s.dofs(b));
}

Eigen::VectorXd startCoefficients(int n) {
  Eigen::VectorXd c(n);
  for (int i = 0; i < n; ++i) c(i) = 0.5 * std::sin(0.7 * i + 0.3);
  return c;
}

// The unknowns of every element's field are the patch range that dofStart gives it.
void expectFieldsAtTheirRanges(PhyPatch& patch) {
  for (std::size_t e = 0; e < patch.phyElementsBase.size(); ++e) {
    const phyField& component =
        patch.phyElementsBase[e]->physics.at(0)->tensorFld.at(0).fieldTensor();
    EXPECT_EQ(component.pDof.pos(component.pDof.pos.lbound(0)), patch.dofStart[e]);
    EXPECT_EQ(component.pDof.dof, patch.dofStart[e + 1] - patch.dofStart[e]);
  }
}

double relativeDifference(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
  return (a - b).norm() / std::max(1.0, b.norm());
}

}  // namespace

// The linear road: the update is -K^-1 r of a dense LU of the assembled triplets, the elements
// take it, and the residual assembled again at the new coefficients vanishes. The nonlinear system
// is never touched, and the linear record keeps no factorisation outside radiative transfer.
TEST(PatchSystem, LinearSolveIsMinusKInverseROfTheTripletsAndZeroesTheResidual) {
  for (const bool radiative : {false, true}) {
    SCOPED_TRACE(radiative ? "radiative-transfer run" : "plain run");
    SystemPatch s;
    s.addInterior(0, false);
    s.addInterior(1, false);
    s.addCouplingFacet(false);
    s.finishCells();
    setModel(s, ResidualKind::Linear, ResidualKind::Linear, 0.4);
    PhyPatch& patch = s.patch();
    expectFieldsAtTheirRanges(patch);
    const Eigen::VectorXd c0 = startCoefficients(s.n);
    qbtest::setPatchCoefficients(patch, c0);
    ASSERT_TRUE(s.startPass());
    EXPECT_TRUE(patch.stiffness.triplets.empty());
    const Eigen::MatrixXd K = qbtest::denseOf(patch.stiffness_lin, s.n);
    const Eigen::VectorXd r = patch.residual_lin;
    ASSERT_GT(r.norm(), 0.1);
    const Eigen::VectorXd expected = -K.fullPivLu().solve(r);

    s.config().hasRTE = radiative;
    ASSERT_TRUE(patch.solveLinear(false));
    s.config().hasRTE = false;
    EXPECT_LT(relativeDifference(patch.solutionUpdate, expected), 1e-12);
    EXPECT_EQ(patch.stiffness_lin.isFactorized, radiative);
    EXPECT_TRUE(patch.stiffness.triplets.empty());

    patch.distributeUpdate(0, -1);
    EXPECT_LT(relativeDifference(qbtest::patchCoefficients(patch), c0 + expected), 1e-14);
    ASSERT_TRUE(s.startPass());
    EXPECT_LT(patch.residual_lin.norm(), 1e-12 * r.norm());
  }
}

// A linear patch whose matrix is singular within rounding (the last row of element 0's block a
// combination of two others, formed in floating point) fails its solve as a singular one does.
TEST(PatchSystem, LinearSolveOfARoundingSingularPatchFails) {
  SystemPatch s;
  s.addInterior(0, false);
  s.addInterior(1, false);
  s.finishCells();
  setModel(s, ResidualKind::Linear, ResidualKind::Linear, 0.0);
  Eigen::MatrixXd& A = systemModel().A[0];
  const Eigen::Index last = A.rows() - 1;
  ASSERT_GE(last, 2);
  for (Eigen::Index j = 0; j < A.cols(); ++j) A(last, j) = 0.3 * A(0, j) + 0.7 * A(1, j);
  PhyPatch& patch = s.patch();
  qbtest::setPatchCoefficients(patch, startCoefficients(s.n));
  ASSERT_TRUE(s.startPass());
  CoutCapture out;
  EXPECT_FALSE(patch.solveLinear(false));
  EXPECT_EQ(out.text(), "Compute Matrix has error\n");
}

// A purely nonlinear patch never touches the linear system: its triplets, matrix and residual
// stay as the pass left them.
TEST(PatchSystem, NonlinearPatchLeavesTheLinearSystemAlone) {
  SystemPatch s;
  s.addInterior(0, true);
  s.addInterior(1, true);
  s.addCouplingFacet(true);
  s.finishCells();
  setModel(s, ResidualKind::Cubic, ResidualKind::Cubic, 0.1);
  PhyPatch& patch = s.patch();
  patch.runOptions.maxNumInterations = 3;
  qbtest::setPatchCoefficients(patch, startCoefficients(s.n));
  ASSERT_TRUE(s.startPass());
  patch.residual_lin.setConstant(7.0);
  patch.solveNonlinear();
  EXPECT_TRUE(patch.stiffness_lin.triplets.empty());
  EXPECT_EQ(patch.stiffness_lin.matrix.nonZeros(), 0);
  EXPECT_FALSE(patch.stiffness_lin.isFactorized);
  EXPECT_EQ(patch.residual_lin, Eigen::VectorXd::Constant(s.n, 7.0));
  EXPECT_FALSE(patch.stiffness.triplets.empty());
}

// Newton on r_i = c_i^3 + c_i + (S c)_i - b_i with b made from a chosen root: the iterates reach
// the root, and the error squares from step to step (a factorisation kept from the first
// iteration would only shrink it by a constant factor).
TEST(PatchSystem, NewtonConvergesQuadraticallyToTheClosedFormRoot) {
  SystemPatch s;
  s.addInterior(0, true);
  s.addInterior(1, true);
  s.finishCells();
  setModel(s, ResidualKind::Cubic, ResidualKind::Cubic, 0.0);
  PhyPatch& patch = s.patch();
  Eigen::VectorXd root(s.n);
  for (int i = 0; i < s.n; ++i) root(i) = 0.8 * std::cos(1.1 * i) + 0.1;
  for (int e = 0; e < 2; ++e) {
    const Eigen::VectorXd c = root.segment(patch.dofStart[e], s.dofs(e));
    qbtest::SystemModel& m = systemModel();
    m.b[static_cast<std::size_t>(e)] =
        c.array().cube().matrix() + c + m.A[static_cast<std::size_t>(e)] * c;
  }
  patch.elementPreStageFlags[intSAssembly] = 1;
  patch.runOptions.maxNumInterations = 30;
  s.useBoundScale(1.0);
  s.config().TOL_X = 1e-11;
  s.config().TOL_R = 1e-11;
  qbtest::setPatchCoefficients(patch, root + 0.4 * startCoefficients(s.n));
  ASSERT_TRUE(s.startPass());
  EXPECT_EQ(patch.solveNonlinear(), 0);

  const std::vector<Eigen::VectorXd>& iterates = systemModel().iterates;
  EXPECT_EQ(patchRunCounters().lastIterationCount, static_cast<int>(iterates.size()));
  EXPECT_LT((qbtest::patchCoefficients(patch) - root).lpNorm<Eigen::Infinity>(), 1e-13);
  int quadraticSteps = 0;
  for (std::size_t k = 0; k + 1 < iterates.size(); ++k) {
    const double e0 = (iterates[k] - root).lpNorm<Eigen::Infinity>();
    const double e1 = (iterates[k + 1] - root).lpNorm<Eigen::Infinity>();
    if (e0 > 0.05 || e1 < 1e-14) continue;
    EXPECT_LT(e1, 5.0 * e0 * e0) << "step " << k << ": " << e0 << " -> " << e1;
    ++quadraticSteps;
  }
  EXPECT_GE(quadraticSteps, 2);
}

// The step factor: 1 without relaxation; with it the relaxation factor, or 1 outside [0, 1]; the
// update is that factor times -K^-1 r of the iteration's triplets. With one iteration allowed the
// pass answers 3 when that update did not converge, 0 when it did.
TEST(PatchSystem, RelaxationRuleAndTheOneIterationLimit) {
  struct Case {
    bool on;
    double factor;
    double step;
  };
  const Case cases[] = {{false, 0.3, 1.0}, {true, 0.5, 0.5}, {true, 1.0, 1.0},
                        {true, 1.5, 1.0},  {true, -0.2, 1.0}, {true, 0.0, 0.0},
                        {true, std::nan(""), 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("relaxation " + std::string(c.on ? "on" : "off") + " factor " +
                 std::to_string(c.factor));
    SystemPatch s;
    s.addInterior(0, true);
    s.addInterior(1, true);
    s.addCouplingFacet(true);
    s.finishCells();
    setModel(s, ResidualKind::Cubic, ResidualKind::Linear, 0.3);
    PhyPatch& patch = s.patch();
    patch.runOptions.maxNumInterations = 1;
    s.config().relaxationOn = c.on;
    s.config().relaxationFactor = c.factor;
    s.config().TOL_X = -1.0;  // never converged
    const Eigen::VectorXd c0 = startCoefficients(s.n);
    qbtest::setPatchCoefficients(patch, c0);
    ASSERT_TRUE(s.startPass());
    EXPECT_EQ(patch.solveNonlinear(), 3);
    EXPECT_EQ(patchRunCounters().lastIterationCount, 1);
    const Eigen::MatrixXd K = qbtest::denseOf(patch.stiffness, s.n);
    const Eigen::VectorXd expected = -c.step * K.fullPivLu().solve(patch.residual);
    ASSERT_GT(patch.residual.norm(), 0.1);
    EXPECT_LT(relativeDifference(patch.solutionUpdate, expected), 1e-12);
    EXPECT_LT(relativeDifference(qbtest::patchCoefficients(patch), c0 + expected), 1e-14);
  }
  // Tolerances that every update meets: one iteration, converged.
  {
    SystemPatch s;
    s.addInterior(0, true);
    s.addInterior(1, true);
    s.finishCells();
    setModel(s, ResidualKind::Cubic, ResidualKind::Cubic, 0.0);
    s.patch().runOptions.maxNumInterations = 1;
    s.config().TOL_X = 1e9;
    systemModel().residualSlack = 1e9;
    ASSERT_TRUE(s.startPass());
    EXPECT_EQ(s.patch().solveNonlinear(), 0);
    EXPECT_EQ(patchRunCounters().lastIterationCount, 1);
  }
  // A Jacobian that cannot be factorised (element 1 has no cell, so no rows): the iteration
  // fails with 1 and nothing moves.
  SystemPatch s;
  s.addInterior(0, true);
  s.finishCells();
  setModel(s, ResidualKind::Cubic, ResidualKind::Cubic, 0.0);
  s.patch().runOptions.maxNumInterations = 4;
  const Eigen::VectorXd c0 = startCoefficients(s.n);
  qbtest::setPatchCoefficients(s.patch(), c0);
  ASSERT_TRUE(s.startPass());
  CoutCapture out;
  EXPECT_EQ(s.patch().solveNonlinear(), 1);
  EXPECT_EQ(out.text(), "Compute Matrix has error\n");
  EXPECT_EQ(qbtest::patchCoefficients(s.patch()), c0);
}

// "\tnumIter\t" opens every iteration from the tenth (i = 9) on; nothing else is written.
TEST(PatchSystem, IterationLinesFromTheTenthIteration) {
  SystemPatch s;
  s.addInterior(0, true);
  s.addInterior(1, true);
  s.finishCells();
  setModel(s, ResidualKind::Cubic, ResidualKind::Cubic, 0.0);
  s.patch().runOptions.maxNumInterations = 11;
  s.config().TOL_X = -1.0;
  ASSERT_TRUE(s.startPass());
  CoutCapture out;
  EXPECT_EQ(s.patch().solveNonlinear(), 3);
  EXPECT_EQ(out.text(), "\tnumIter\t9\n\tnumIter\t10\n");
  EXPECT_EQ(patchRunCounters().lastIterationCount, 11);
}

namespace {

// The iterates of six Newton steps on the patch of a linear element 0, a cubic element 1 and a
// linear coupling facet; mixed keeps the linear cells linear, otherwise every cell is assembled
// as a nonlinear one in every iteration.
struct MixedRun {
  std::vector<Eigen::VectorXd> iterates;
  Eigen::VectorXd final;
  Eigen::VectorXd linearResidual;      // residual_lin at the end (mixed only)
  Eigen::VectorXd reassembledResidual;  // the linear cells assembled at the end (mixed only)
};

MixedRun runMixedPatch(bool mixed) {
  SystemPatch s;
  s.addInterior(0, !mixed);
  s.addInterior(1, true);
  s.addCouplingFacet(!mixed);
  s.finishCells();
  EXPECT_EQ(s.patch().runOptions.isMixed, mixed);
  setModel(s, ResidualKind::Linear, ResidualKind::Cubic, 0.5);
  PhyPatch& patch = s.patch();
  patch.runOptions.maxNumInterations = 6;
  s.config().TOL_X = -1.0;
  qbtest::setPatchCoefficients(patch, startCoefficients(s.n));
  EXPECT_TRUE(s.startPass());
  patch.elementPreStageFlags[intSAssembly] = 1;  // the iterates: one per nonlinear assembly
  EXPECT_EQ(patch.solveNonlinear(), 3);
  MixedRun run;
  run.iterates = systemModel().iterates;
  run.final = qbtest::patchCoefficients(patch);
  if (mixed) {
    run.linearResidual = patch.residual_lin;
    EXPECT_TRUE(s.startPass());
    run.reassembledResidual = patch.residual_lin;
  }
  return run;
}

}  // namespace

// The mixed patch folds its linear part, assembled once, into every iteration and follows the
// linear residual by products with the updates: the same iterates as assembling everything again.
TEST(PatchSystem, MixedPatchMatchesTheReassemblingReference) {
  const MixedRun mixed = runMixedPatch(true);
  const MixedRun reference = runMixedPatch(false);
  ASSERT_EQ(mixed.iterates.size(), 6u);
  ASSERT_EQ(reference.iterates.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k)
    EXPECT_LT(relativeDifference(mixed.iterates[k], reference.iterates[k]), 1e-12) << k;
  EXPECT_LT(relativeDifference(mixed.final, reference.final), 1e-12);
  EXPECT_GT((mixed.final - mixed.iterates.front()).norm(), 0.1);
  EXPECT_LT(relativeDifference(mixed.linearResidual, mixed.reassembledResidual), 1e-12);
}

// Coupled rows whose linear matrix holds nothing are copied as zeros: the linear matrix gains no
// entry, and the nonlinear matrix builds and solves as the dense reference does.
TEST(PatchSystem, MissingLinearEntriesAreCopiedAsZeros) {
  SystemPatch s;
  s.addInterior(0, false);
  s.addInterior(1, true);
  s.finishCells();
  setModel(s, ResidualKind::Linear, ResidualKind::Cubic, 0.0);
  PhyPatch& patch = s.patch();
  ASSERT_TRUE(patch.hasCoupling.at(1));
  patch.runOptions.maxNumInterations = 1;
  s.config().TOL_X = -1.0;
  qbtest::setPatchCoefficients(patch, startCoefficients(s.n));
  ASSERT_TRUE(s.startPass());
  EXPECT_EQ(patch.solveNonlinear(), 3);
  EXPECT_EQ(patch.stiffness_lin.matrix.nonZeros(), static_cast<long>(s.dofs(0) * s.dofs(0)));
  // The nonlinear cell adds its block; the linear part adds the rows of both coupled elements.
  const std::size_t n0 = static_cast<std::size_t>(s.dofs(0)), n1 = static_cast<std::size_t>(s.dofs(1));
  ASSERT_EQ(patch.stiffness.triplets.size(), n1 * n1 + n0 * n0 + n1 * n1);
  for (std::size_t t = n1 * n1 + n0 * n0; t < patch.stiffness.triplets.size(); ++t)
    EXPECT_EQ(patch.stiffness.triplets[t].value(), 0.0);
  const Eigen::MatrixXd K = qbtest::denseOf(patch.stiffness, s.n);
  EXPECT_LT(relativeDifference(patch.solutionUpdate, -K.fullPivLu().solve(patch.residual)),
            1e-12);
}

namespace {

// The bounds and kind that both elements' fields get, and the convergence norm.
struct ToleranceCase {
  const char* name;
  int limitMode;
  double limitScale;
  phyF field;
  int norm;
};

}  // namespace

// Tolerance groups are keyed by pFld: both elements' fields share one group (reference
// magnitude: the element measure 1/2) whose tolerances come from the first field's bounds, or,
// without bounds, from the chosen norm of the residual scale over the group's unknowns.
TEST(PatchSystem, ToleranceGroupsByFieldKindNormAndBoundScale) {
  const ToleranceCase cases[] = {
      {"no bounds, l1", 0, 1.0, pf_T, 1},
      {"no bounds, l2", 0, 1.0, pf_T, 2},
      {"bounds of magnitude 2.5", 1, 2.5, pf_T, 2},
      {"field 18 scale 1", 0, 7.0, phyF{18}, 1},
      {"field 19 scale 1", 2, 7.0, phyF{19}, 2},
  };
  for (const ToleranceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SystemPatch s;
    PhyPatch& patch = s.patch();
    for (auto& element : patch.phyElementsBase) {
      PhyTensorField& f = element->physics.at(0)->tensorFld.at(0);
      f.pFld = c.field;
      f.fld_mnmxsrc.limitMode = c.limitMode;
      f.fld_mnmxsrc.limitScale = c.limitScale;
    }
    s.config().TOL_R = 1e-3;
    s.config().TOL_X = 1e-4;
    s.config().m_l1orl2normForConvergence = c.norm;
    patch.residualScale.resize(s.n);
    double l1 = 0.0, l2 = 0.0;
    for (int i = 0; i < s.n; ++i) {
      patch.residualScale(i) = (i % 2 == 0 ? 1.0 : -2.0) * (i + 1);
      l1 += std::fabs(patch.residualScale(i));
      l2 += patch.residualScale(i) * patch.residualScale(i);
    }
    l2 = std::sqrt(l2);
    patch.buildFieldTolerances();
    ASSERT_EQ(patch.fieldTolerances.size(), 1u);
    const PhyFieldToleranceGroup& g = patch.fieldTolerances.begin()->second;
    EXPECT_EQ(patch.fieldTolerances.begin()->first, c.field);
    EXPECT_EQ(g.elementPositions, std::vector<int>({0, 1}));
    EXPECT_EQ(g.physicsPositions, std::vector<int>({0, 0}));
    EXPECT_EQ(g.fieldPositions, std::vector<int>({0, 0}));
    ASSERT_EQ(g.fields.size(), 2u);
    EXPECT_EQ(g.fields[1], &patch.phyElementsBase[1]->physics[0]->tensorFld[0]);
    EXPECT_NEAR(g.referenceMagnitude, 0.5, 1e-14);
    EXPECT_NEAR(g.elementMeasure, 0.5, 1e-14);
    const bool special = c.field == phyF{18} || c.field == phyF{19};
    if (special || c.limitMode != 0) {
      const double scale = special ? 1.0 : c.limitScale;
      EXPECT_NEAR(g.updateTolerance, 1e-4 * scale, 1e-18);
      EXPECT_NEAR(g.residualTolerance, 0.5 * scale * 1e-3, 1e-17);
    } else {
      EXPECT_NEAR(g.updateTolerance, 1e-4, 1e-18);
      EXPECT_NEAR(g.residualTolerance, 1e-3 * (c.norm == 1 ? l1 : l2), 1e-14);
    }
  }
}

// The groups are built once per patch; their tolerances follow every test. A field whose pFld
// arrives later has no group and its convergence test stops.
TEST(PatchSystemDeathTest, GroupsBuiltOnceAndTheirStops) {
  SystemPatch s;
  PhyPatch& patch = s.patch();
  patch.residualScale = Eigen::VectorXd::Ones(s.n);
  patch.residual = Eigen::VectorXd::Zero(s.n);
  patch.solutionUpdate = Eigen::VectorXd::Zero(s.n);
  // Two kinds of field: two groups.
  patch.phyElementsBase[1]->physics[0]->tensorFld[0].pFld = phyF{21};
  patch.buildFieldTolerances();
  ASSERT_EQ(patch.fieldTolerances.size(), 2u);
  for (const auto& entry : patch.fieldTolerances) EXPECT_EQ(entry.second.fields.size(), 1u);
  EXPECT_NEAR(patch.fieldTolerances.at(phyF{21}).residualTolerance,
              1e-12 * std::sqrt(static_cast<double>(s.dofs(1))), 1e-24);
  s.config().TOL_X = 0.25;
  patch.phyElementsBase[0]->physics[0]->tensorFld[0].pFld = phyF{22};
  patch.buildFieldTolerances();
  EXPECT_EQ(patch.fieldTolerances.size(), 2u);
  EXPECT_EQ(patch.fieldTolerances.count(phyF{22}), 0u);
  EXPECT_EQ(patch.fieldTolerances.at(phyF{21}).updateTolerance, 0.25);
  QB_EXPECT_FATAL(patch.checkConvergence(), "fld cannot be found\n");
  patch.phyElementsBase[0]->physics[0]->tensorFld[0].pFld = pf_T;
  s.config().m_l1orl2normForConvergence = 3;
  QB_EXPECT_FATAL(patch.buildFieldTolerances(), "Only l1 and l2 norms implemented\n");
}

// Pseudo-time damping adds nothing without it, at the first solve (count 0) or without a physics
// whose reaction data is active (what it adds is tested with the mass blocks).
TEST(PatchSystem, PseudoTimeDampingOffRoads) {
  SystemPatch s;
  s.sizeSystems();
  PdePseudoTimeMngr& mngr = s.config().pdePseudoTimeMngr;
  PhyPhysics& physics = *s.patch().phyElementsBase[1]->physics[0];
  physics.adrData.active = 1;
  physics.adrData.pairs[0] = PhyFldC{physics.tensorFld.at(0).pFld, Val};
  physics.adrData.coefficient = 1.0;
  mngr.pdeType = pdet_hyperbolic;
  mngr.hasPseudoTime = true;
  s.patch().addPseudoTimeDamping(2, 1);  // not parabolic: off
  mngr.pdeType = pdet_parabolic;
  mngr.hasPseudoTime = false;
  s.patch().addPseudoTimeDamping(2, 0);  // no pseudo time: off
  mngr.hasPseudoTime = true;
  mngr.startNonzeroDelTauFromISlnCnt0 = false;
  s.patch().addPseudoTimeDamping(0, 0);  // no damping at the first solve
  physics.adrData.active = 0;
  s.patch().addPseudoTimeDamping(2, 0);  // nobody takes part
  EXPECT_TRUE(s.patch().stiffness.triplets.empty());
  EXPECT_EQ(s.patch().residual, Eigen::VectorXd::Zero(s.n));
  EXPECT_EQ(physics.adrData.numBlocks, 0);
}

// Added diffusion is asked for after the first update of a pass, once per patch: the pass answers
// 2 with the largest amount an element asks for (c1 c2 h / p with shock capturing always on), and
// a later pass of the same patch iterates on.
TEST(PatchSystem, AddedDiffusionOnceAfterTheFirstUpdate) {
  for (const bool switchOn : {false, true}) {
    SCOPED_TRACE(switchOn ? "added diffusion on" : "added diffusion off");
    SystemPatch s;
    s.addInterior(0, true);
    s.addInterior(1, true);
    s.finishCells();
    setModel(s, ResidualKind::Cubic, ResidualKind::Cubic, 0.0);
    PhyPatch& patch = s.patch();
    PhyConfig& conf = s.config();
    conf.addDiffusion = switchOn;
    conf.shockCapturingC0 = 1e-300;  // every element with energy in its top modes asks
    conf.shockCapturingKappa = 0.0;
    conf.shockCapturingC1 = 2.0;
    conf.shockCapturingC2 = 0.5;
    conf.TOL_X = -1.0;
    patch.runOptions.maxNumInterations = 2;
    const Eigen::VectorXd c0 = startCoefficients(s.n);
    qbtest::setPatchCoefficients(patch, c0);
    ASSERT_TRUE(s.startPass());
    std::string text;
    int answer = 0;
    {
      CoutCapture out;
      answer = patch.solveNonlinear();
      text = out.text();
    }
    if (!switchOn) {
      EXPECT_EQ(answer, 3);
      EXPECT_FALSE(patch.runOptions.diffusionAdded);
      EXPECT_EQ(text, "");
      continue;
    }
    double largest = 0.0;
    for (auto& element : patch.phyElementsBase)
      largest = std::max(largest, PhyGeomInterface::getSpaceSize(element->geomPropBase));
    ASSERT_GT(largest, 0.0);
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(patch.runOptions.diffusionAdded);
    EXPECT_DOUBLE_EQ(patch.addedDiffusion, largest);  // c1 c2 h / p with p = 1
    std::ostringstream line;
    line << "diffusion added " << patch.addedDiffusion << '\n';
    EXPECT_EQ(text, line.str());
    EXPECT_EQ(patchRunCounters().lastIterationCount, 0);
    // The update of that first iteration is in the coefficients (the driver takes it back out).
    EXPECT_LT(relativeDifference(qbtest::patchCoefficients(patch), c0 + patch.solutionUpdate),
              1e-14);
    ASSERT_TRUE(s.startPass());
    EXPECT_EQ(patch.solveNonlinear(), 3);
    EXPECT_EQ(patchRunCounters().lastIterationCount, 2);
  }
}
