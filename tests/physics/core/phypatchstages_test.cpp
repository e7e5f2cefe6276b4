// The patch's closing step of each stage over its elements, and the element forwarders that call
// the physics' updates, convergence test, post-solution step and shock capturing.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "physics/core/phypatch.h"
#include "physics/core/phypatchstages.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "support/physics/physicsfixture.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Records the end predicates it is asked into a log shared by the patch (element, stage) and
// answers `answer`.
class EndProbe : public PhyPhysics {
public:
  EndProbe(int elementIn, std::vector<std::pair<int, int>>* logIn, bool answerIn)
      : element(elementIn), log(logIn), answer(answerIn) {}
  bool record(int stage) {
    log->emplace_back(element, stage);
    return answer;
  }
  bool endStage_InitialGuess() override { return record(0); }
  bool endStage_PreAssembly() override { return record(1); }
  bool endStage_Assembly() override { return record(2); }
  bool endStage_PostSol() override { return record(3); }
  bool endStage_PostProcess() override { return record(4); }

  int element;
  std::vector<std::pair<int, int>>* log;
  bool answer;
};

// A patch of elements, each with one probe answering as given.
struct ProbePatch {
  explicit ProbePatch(const std::vector<bool>& answers) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      auto element = std::make_unique<PhyElementBase>();
      element->physics.push_back(new EndProbe(static_cast<int>(i), &log, answers[i]));
      element->numPhysics = 1;
      patch.phyElementsBase.push_back(std::move(element));
    }
    patch.num_elementsBase = static_cast<int>(answers.size());
  }
  std::vector<std::pair<int, int>> log;
  PhyPatch patch;
};

class PatchStagePost : public ::testing::Test {
protected:
  void SetUp() override {
    initElementStageTables();
    setPhyPatchStagePost();
  }
  void TearDown() override { resetProcessState(); }
};

TEST_F(PatchStagePost, ClosingStepsRunTheEndPredicatesWhenTheStageAsks) {
  for (int stage : {0, 1, 2, 4}) {
    SCOPED_TRACE(stage);
    const PhyPatchStageFn step = PhyPatchStagePost[stage];
    {
      // Flag off: no element is touched, even one that would fail.
      ProbePatch p({false, false});
      p.patch.elementPostStageFlags[stage] = 0;
      EXPECT_TRUE(step(p.patch));
      EXPECT_TRUE(p.log.empty());
    }
    {
      ProbePatch p({true, true, true});
      p.patch.elementPostStageFlags[stage] = 1;
      EXPECT_TRUE(step(p.patch));
      EXPECT_EQ(p.log, (std::vector<std::pair<int, int>>{{0, stage}, {1, stage}, {2, stage}}));
    }
    {
      // Stops at the first failing element.
      ProbePatch p({true, false, true});
      p.patch.elementPostStageFlags[stage] = 1;
      EXPECT_FALSE(step(p.patch));
      EXPECT_EQ(p.log, (std::vector<std::pair<int, int>>{{0, stage}, {1, stage}}));
    }
  }
}

TEST_F(PatchStagePost, PostSolStepVisitsEveryElementAndSucceeds) {
  const PhyPatchStageFn step = PhyPatchStagePost[3];
  {
    ProbePatch p({false, false});
    p.patch.elementPostStageFlags[3] = 0;
    EXPECT_TRUE(step(p.patch));
    p.patch.elementPostStageFlags[3] = 1;
    EXPECT_TRUE(step(p.patch));
    EXPECT_TRUE(p.log.empty());  // not the end predicates
  }
  {
    // The last element's physics has post-solution terms to total, which reads its
    // sub-configuration (there is no run here): reaching it shows that every element was visited.
    ProbePatch p({true, true, true});
    p.patch.phyElementsBase[2]->physics[0]->postSolAccumulators.resize(1);
    QB_EXPECT_FATAL(step(p.patch),
                    "a physics asked its sub-configuration without a run configuration\n");
  }
}

TEST(PatchStagePostState, FilledAtStartUpAndResetPerProcess) {
  resetProcessState();
  registerPhysicsPatch();
  EXPECT_EQ(phyConfigSetupSteps().tableFills[5], &setPhyPatchStagePost);
  auto empty = [] {
    for (const PhyPatchStageFn fn : PhyPatchStagePost)
      if (fn != nullptr) return false;
    return true;
  };
  EXPECT_TRUE(empty());
  qbtest::expectStateItemsReset(
      {{"patch stage table", StateScope::PerProcess, [] { setPhyPatchStagePost(); }, empty}});
  resetProcessState();
}

// ---- forwarders through the physics' own operations ----

// A scalar field on the 1-D monomial basis of order p, its dofs at the patch position first.
PhyTensorField scalarField(phyF pf, int p, const std::vector<double>& coef, int first) {
  PhyTensorField f;
  f.pFld = pf;
  f.fieldTensor.setOrderType(0, tenFULL);
  phyField& c = f.fieldTensor();
  PhyAlphaBeta order;
  order.alphaB = {p};
  c.pBasis.set(1, order, MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 0, 0);
  c.resetCoefficients();
  for (std::size_t i = 0; i < coef.size(); ++i) c.pCoef(static_cast<int>(i)) = coef[i];
  c.pDof.pos.resize(1);
  c.pDof.pos(0) = first;
  f.num_physicsFs = 1;
  f.tenFDof.pos.resize(1);
  f.tenFDof.pos(0) = first;
  f.tenFDof.dof = c.pDof.dof;
  return f;
}

TEST(ElementPhysicsForwarders, UpdatesAndConvergenceReachEveryPhysics) {
  qbtest::ElementRun run;
  run.config().m_l1orl2normForConvergence = 1;
  PhyPatch patch;
  patch.solutionUpdate = Eigen::VectorXd::Constant(4, 0.5);
  patch.residual = Eigen::VectorXd::Zero(4);
  patch.fieldTolerances[pf_T].residualTolerance = 1.0;
  patch.fieldTolerances[pf_T].updateTolerance = 1.0;
  patch.fieldTolerances[pf_Vel].residualTolerance = 1.0;
  patch.fieldTolerances[pf_Vel].updateTolerance = 1.0;
  PhyElementBase element;
  EXPECT_TRUE(element.isConverged());  // no physics
  for (int i = 0; i < 2; ++i) {
    auto* p = new PhyPhysics;
    p->patch = &patch;
    p->tensorFld.push_back(scalarField(i == 0 ? pf_T : pf_Vel, 1, {1.0, 2.0}, 2 * i));
    element.physics.push_back(p);
  }
  element.addSolutionUpdate(0, 2);
  for (PhyPhysics* p : element.physics) {
    EXPECT_DOUBLE_EQ(p->tensorFld[0].fieldTensor().pCoef(0), 1.25);
    EXPECT_DOUBLE_EQ(p->tensorFld[0].fieldTensor().pCoef(1), 2.25);
  }
  // Each field's increment slice has l1 norm 1: at the bound.
  EXPECT_TRUE(element.isConverged());
  patch.solutionUpdate(3) = 0.75;  // the second physics' field only
  EXPECT_FALSE(element.isConverged());
  patch.solutionUpdate(3) = 0.5;
  patch.solutionUpdate(0) = 0.75;  // the first fails; the second is not asked for its record
  patch.fieldTolerances.erase(pf_Vel);
  EXPECT_FALSE(element.isConverged());
}

TEST(ElementPhysicsForwarders, AddedDiffusionAsksEveryPhysicsAndKeepsTheLargest) {
  qbtest::ElementRun run;
  // Smoothness S0 = -1 with ramp half-width 1/2; eps0 = c1 c2 h / p = 2 * 3 * 0.5 / 3 = 1.
  run.config().shockCapturingC0 = std::exp(-1.0) / 16.0;
  run.config().shockCapturingKappa = 0.5;
  run.config().shockCapturingC1 = 2.0;
  run.config().shockCapturingC2 = 3.0;
  PhyElementBase element;
  element.geomPropBase.maxSpanGroups = {0.5, 4.0};
  // One lowest-mode unit and a top mode giving the smoothness s: S = ln(top^2 / (1 + top^2)).
  auto physicsWithSmoothness = [&element](double s) {
    auto* p = new PhyPhysics;
    p->peParent = &element;
    const double top = std::isinf(s) ? 0.0 : std::sqrt(std::exp(s) / (1.0 - std::exp(s)));
    p->tensorFld.push_back(scalarField(pf_T, 3, {1.0, 0.0, 0.0, top}, 0));
    return p;
  };
  double amount = 0.0;
  EXPECT_TRUE(element.queryAddedDiffusion(amount));  // no physics
  element.physics.push_back(physicsWithSmoothness(-INFINITY));  // smooth: none needed
  EXPECT_TRUE(element.queryAddedDiffusion(amount));
  EXPECT_EQ(amount, 0.0);
  element.physics.push_back(physicsWithSmoothness(-0.25));  // above the ramp: eps0 = 1
  element.physics.push_back(physicsWithSmoothness(-1.0));   // the ramp's middle: 1/2
  EXPECT_FALSE(element.queryAddedDiffusion(amount));
  EXPECT_NEAR(amount, 1.0, 1e-12);
}

TEST(ElementPhysicsForwarders, PostSolutionStepTotalsNothingWithoutTerms) {
  PhyElementBase element;
  element.physics.push_back(new PhyPhysics);
  element.postSolutionStep();
  // With terms the totals read the sub-configuration, which needs a run.
  element.physics[0]->postSolTensors.resize(1);
  QB_EXPECT_FATAL(element.postSolutionStep(),
                  "a physics asked its sub-configuration without a run configuration\n");
}

}  // namespace
