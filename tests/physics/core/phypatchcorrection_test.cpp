// The positivity correction of a linear patch, on test physics whose constraint values are linear
// in their coefficients. With a diagonal operator D and one constraint per coefficient (its
// value), the nearest point of non-negative values in the norm of s D is the componentwise
// positive part of the linear solution, with multipliers s^2 d^2 max(-x, 0): an independent
// closed form for the whole iteration.
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linalg/lafuncs.h"
#include "physics/core/patchcorrectionfixture.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::CorrectionPatch;
using qbtest::PositivityTestPhysics;

namespace {

template <class Fn> std::string stdoutOf(Fn fn) {
  testing::internal::CaptureStdout();
  fn();
  std::cout.flush();
  return testing::internal::GetCapturedStdout();
}

int occurrences(const std::string& text, const std::string& word) {
  int count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

Eigen::VectorXd vec(std::initializer_list<double> values) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

// The number written after label on the first line that holds it.
double numberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  return at == std::string::npos ? NAN : std::stod(text.substr(at + label.size()));
}

// Sizes the bordered system for the registered constraints, as the iteration does.
void sizeBorderedSystem(PhyPatch& patch) {
  for (auto& e : patch.phyElementsBase) e->countLocatedPatch(patch.constraintRegistry);
  const Eigen::Index N = patch.residual_lin.size() + patch.constraintRegistry.numConstraints;
  patch.borderedMatrix.resize(N, N);
  patch.kktResidual.resize(N);
  patch.newtonStep.resize(N);
}

}  // namespace

TEST(PatchCorrection, WithoutViolationTheLinearSolutionStandsAndNothingIsWritten) {
  CorrectionPatch p(1);
  // The element outside the patch interior is neither checked nor corrected: its negative value
  // does not count.
  PositivityTestPhysics& inside =
      p.addElement(true, vec({0.5, 0.0, 2.0}), qbtest::identityConstraints(3), {});
  PositivityTestPhysics& outside =
      p.addElement(false, vec({-1.0}), qbtest::identityConstraints(1), {});
  p.setDiagonalOperator(vec({1.0, 2.0, 3.0, 4.0}));
  const Eigen::VectorXd before = p.solution();

  int result = -1;
  const std::string out = stdoutOf([&] { result = p.patch.constrainedCorrection(); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(p.solution(), before);
  EXPECT_EQ(inside.clears, 1);
  EXPECT_EQ(inside.checks, 1);
  EXPECT_EQ(inside.evaluations, 0);
  EXPECT_EQ(outside.clears + outside.checks + outside.evaluations, 0);
  EXPECT_EQ(p.patch.violationScalar.size(), 1);
}

TEST(PatchCorrection, DiagonalOperatorIsCorrectedToThePositivePartOfTheLinearSolution) {
  CorrectionPatch p(1);
  const Eigen::VectorXd a = vec({1.5, -0.25, 0.0}), b = vec({-2.0, 3.0}), c = vec({-0.5, 0.75});
  p.addElement(true, a, qbtest::identityConstraints(3), {}, 3.0);
  p.addElement(true, b, qbtest::identityConstraints(2), {}, 4.5);
  p.addElement(false, c, qbtest::identityConstraints(2), {}, 0.5);
  const Eigen::VectorXd d = vec({2.0, 0.5, 1.0, 3.0, 1.25, 1.0, 1.0});
  p.setDiagonalOperator(d);
  p.patch.runOptions.maxNumInterations = 5;
  const Eigen::VectorXd linear = p.solution();

  int result = -1;
  const std::string out = stdoutOf([&] { result = p.patch.constrainedCorrection(); });
  ASSERT_EQ(result, 0) << out;

  const Eigen::VectorXd x = p.solution();
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(x(j), std::max(linear(j), 0.0), 1e-9) << j;
  // The unknowns of the element outside the interior carry no constraint and do not move.
  EXPECT_NEAR(x(5), linear(5), 1e-12);
  EXPECT_NEAR(x(6), linear(6), 1e-12);
  // Multipliers: s^2 d^2 max(-x_lin, 0), with s = (1 / total measure)^0.6667.
  const double s = std::pow(1.0 / 8.0, 0.6667);
  ASSERT_EQ(p.patch.multipliers.size(), 5);
  for (int k = 0; k < 5; ++k)
    EXPECT_NEAR(p.patch.multipliers(k), s * s * d(k) * d(k) * std::max(-linear(k), 0.0), 1e-9)
        << k;

  EXPECT_NE(out.find(" the total size is : 7\t12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("done with THIS PATCH \n"), std::string::npos);
  EXPECT_EQ(p.patch.runOptions.maxNumInterations, 80);
  const int steps = patchRunCounters().lastIterationCount + 1;
  EXPECT_LT(steps, 21);  // converges before any damped step
  EXPECT_NE(out.find(std::to_string(steps) + "\t is the Iteration Number \n"), std::string::npos);
  EXPECT_EQ(occurrences(out, " is the Iteration Number \n"), steps);
  EXPECT_EQ(occurrences(out, "doing a quasi_newton step"), 0);
  EXPECT_NEAR(phyConf->convergenceTolerance, 0.002 * 1e-6, 1e-20);
}

TEST(PatchCorrection, InitialMultipliersAndBorderFollowTheConstraintValues) {
  CorrectionPatch p(1);
  // u > 0 starts at 0, u == 0 at 1e-6, u < 0 at 0.1, however small |u| is.
  const Eigen::VectorXd u = vec({2.5, 0.0, -3.0, 1e-12, -1e-12, -0.0});
  const Eigen::VectorXd expected = vec({0.0, 1e-6, 0.1, 0.0, 0.1, 1e-6});
  p.addElement(true, u, qbtest::identityConstraints(6), {}, 2.0);
  const Eigen::VectorXd d = vec({1.0, 2.0, 0.5, 4.0, 1.0, 3.0});
  p.setDiagonalOperator(d);
  sizeBorderedSystem(p.patch);

  const std::string out = stdoutOf([&] { p.patch.setUpConstrainedSystem(); });
  EXPECT_EQ(p.patch.multipliers, expected);
  const double s2 = std::pow(std::pow(0.5, 0.6667), 2);
  const Eigen::MatrixXd& B = p.patch.borderedMatrix;
  for (int j = 0; j < 6; ++j) {
    EXPECT_NEAR(B(j, j), s2 * d(j) * d(j), 1e-14);
    EXPECT_EQ(B(j, 6 + j), -1.0);
    EXPECT_EQ(p.patch.kktResidual(j), -expected(j));
    EXPECT_EQ(p.patch.kktResidual(6 + j), 0.0);
  }
  EXPECT_EQ(B.bottomRows(6).norm(), 0.0);
  // The condition number of F^T F = s^2 D^2 is the ratio of the extreme d^2.
  EXPECT_NEAR(numberAfter(out, "TEST SUB: the condition number is : "), 64.0, 1e-9);
  EXPECT_NE(out.find(" for patch 0\n"), std::string::npos);
}

TEST(PatchCorrection, DiagnosticConditionNumberIsThatOfTheNormalMatrix) {
  // F = s [[1, a], [0, 1]] is not symmetric: cond(F^T F) = sigma_max^4 with
  // sigma_max^2 = (t + sqrt(t^2 - 4)) / 2, t = 2 + a^2, while F F would give another value.
  const double a = 2.0;
  const double t = 2.0 + a * a;
  const double sigma2 = (t + std::sqrt(t * t - 4.0)) / 2.0;
  CorrectionPatch p(1);
  p.addElement(true, vec({1.0, -1.0}), qbtest::identityConstraints(2), {});
  Eigen::MatrixXd K(2, 2);
  K << 1.0, a, 0.0, 1.0;
  p.setOperator(K);
  sizeBorderedSystem(p.patch);
  const std::string out = stdoutOf([&] { p.patch.setUpConstrainedSystem(); });
  EXPECT_NEAR(numberAfter(out, "TEST SUB: the condition number is : ") / (sigma2 * sigma2), 1.0,
              1e-5);
}

TEST(PatchCorrection, StepsFromIndexTwentyOneOnAreDampedBySevenTenths) {
  CorrectionPatch p(1);
  PositivityTestPhysics& physics =
      p.addElement(true, vec({1.0, -2.0, -0.5}), qbtest::identityConstraints(3), {});
  p.setDiagonalOperator(vec({1.0, 2.0, 3.0}));
  sizeBorderedSystem(p.patch);
  stdoutOf([&] {
    p.patch.setUpConstrainedSystem();
    p.patch.updateConstraintRows();
  });
  const Eigen::VectorXd start = p.solution();
  const Eigen::VectorXd startMultipliers = p.patch.multipliers;
  const Eigen::VectorXd residual = p.patch.kktResidual;

  struct Step {
    Eigen::VectorXd newton, moved, multipliersMoved;
    std::string out;
  };
  auto stepAt = [&](int iteration) {
    Step step;
    p.patch.kktResidual = residual;
    p.patch.multipliers = startMultipliers;
    physics.setCoefficients(start);
    step.out = stdoutOf([&] { p.patch.computeFullCoefUpdate(iteration); });
    step.newton = p.patch.newtonStep;
    step.moved = p.solution() - start;
    step.multipliersMoved = p.patch.multipliers - startMultipliers;
    return step;
  };
  const Step full = stepAt(20);
  const Step damped = stepAt(21);
  ASSERT_GT(full.newton.norm(), 0.1);
  EXPECT_TRUE(damped.newton.isApprox(0.7 * full.newton, 1e-14));
  EXPECT_TRUE(full.moved.isApprox(full.newton.head(3), 1e-14));
  EXPECT_TRUE(damped.moved.isApprox(0.7 * full.newton.head(3), 1e-14));
  EXPECT_TRUE(damped.multipliersMoved.isApprox(0.7 * full.newton.tail(3), 1e-14));
  EXPECT_EQ(occurrences(full.out, "doing a quasi_newton step \n"), 0);
  EXPECT_EQ(occurrences(damped.out, "doing a quasi_newton step \n"), 1);
  // The step solves the bordered system: B step = -r.
  EXPECT_LT((p.patch.borderedMatrix * full.newton + residual).norm(), 1e-12);
}

TEST(PatchCorrection, EightyStepsWithoutConvergenceAnswerThree) {
  CorrectionPatch p(1);
  // A zero tolerance is never met.
  p.run.config().TOL_X = 0.0;
  p.addElement(true, vec({-1.0, 2.0}), qbtest::identityConstraints(2), {});
  p.setDiagonalOperator(vec({1.0, 1.0}));
  p.patch.runOptions.maxNumInterations = 3;
  int result = -1;
  const std::string out = stdoutOf([&] { result = p.patch.constrainedCorrection(); });
  EXPECT_EQ(result, 3);
  EXPECT_EQ(patchRunCounters().lastIterationCount, 79);
  EXPECT_EQ(p.patch.runOptions.maxNumInterations, 80);
  EXPECT_EQ(occurrences(out, " is the Iteration Number \n"), 80);
  EXPECT_NE(out.find("80\t is the Iteration Number \n"), std::string::npos);
  // Damped steps are those of indices 21 to 79; the first comes right after the 21st line.
  EXPECT_EQ(occurrences(out, "doing a quasi_newton step \n"), 59);
  EXPECT_LT(out.find("21\t is the Iteration Number \n"), out.find("doing a quasi_newton step"));
  EXPECT_GT(out.find("22\t is the Iteration Number \n"), out.find("doing a quasi_newton step"));
  EXPECT_NE(out.find("done with THIS PATCH \n"), std::string::npos);
}

TEST(PatchCorrection, AViolationLeftAfterTheIterationIsReportedOnTheErrorStream) {
  CorrectionPatch p(1);
  PositivityTestPhysics& physics =
      p.addElement(true, vec({-1.0, 2.0}), qbtest::identityConstraints(2), {});
  // The physics' own check asks more than its constraints: values below 1 count as violated,
  // so the corrected values (0 and 2) still fail it.
  physics.checkThreshold = 1.0;
  p.setDiagonalOperator(vec({1.0, 1.0}));
  int result = -1;
  std::string out;
  testing::internal::CaptureStderr();
  out = stdoutOf([&] { result = p.patch.constrainedCorrection(); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err, " is negative here \n");
  EXPECT_NE(out.find("done with THIS PATCH \n"), std::string::npos);
  EXPECT_NEAR(p.solution()(0), 0.0, 1e-9);
  EXPECT_EQ(physics.checks, 2);
}

TEST(PatchCorrectionDeathTest, ASingularBorderedSystemStops) {
  // The unknown of the element outside the interior has no constraint and a zero operator row.
  auto run = [] {
    CorrectionPatch p(1);
    p.addElement(true, vec({-1.0}), qbtest::identityConstraints(1), {});
    p.addElement(false, vec({1.0}), qbtest::identityConstraints(1), {});
    p.setDiagonalOperator(vec({1.0, 0.0}));
    p.patch.constrainedCorrection();
  };
  QB_EXPECT_FATAL(run(), "Solution Failure in computeFullCoefUpdate \n");
}

namespace {

// An element of the final correction in two space dimensions: 12 unknowns (three fields of 4),
// 4 constraints on the first field with the gradient block U (U(f, j) = 1 for j = f and
// j = f + 1), whose inverse is U^-1(f, j) = (-1)^(j - f) for j >= f.
Eigen::MatrixXd blockGradients() {
  Eigen::MatrixXd W = Eigen::MatrixXd::Zero(12, 4);
  for (int f = 0; f < 4; ++f) {
    W(f, f) = 1.0;
    if (f + 1 < 4) W(f, f + 1) = 1.0;
  }
  return W;
}

Eigen::MatrixXd inverseOfBlock() {
  Eigen::MatrixXd inverse = Eigen::MatrixXd::Zero(4, 4);
  for (int f = 0; f < 4; ++f)
    for (int j = f; j < 4; ++j) inverse(f, j) = (j - f) % 2 == 0 ? 1.0 : -1.0;
  return inverse;
}

void prepareFinalCorrection(CorrectionPatch& p) {
  p.setOperator(Eigen::MatrixXd::Identity(p.numUnknowns, p.numUnknowns));
  for (auto& e : p.patch.phyElementsBase) e->countLocatedPatch(p.patch.constraintRegistry);
  p.patch.constraintGradients.setZero(p.numUnknowns, p.patch.constraintRegistry.numConstraints);
}

}  // namespace

TEST(PatchCorrectionFinalBlock, ViolatedConstraintsMoveTheFieldBlocksIn2D) {
  CorrectionPatch p(2);
  p.run.config().finalCorrection = 1;
  // Constraint values u_j = c_j + c_(j-1): element 0 has u = (1, -1, 0, 2), element 1
  // u = (-3, -1, 4, 1e-11); values below 1e-10 are violated.
  Eigen::VectorXd first = Eigen::VectorXd::Zero(12), second = Eigen::VectorXd::Zero(12);
  first.head(4) = vec({1.0, -2.0, 2.0, 0.0});
  second.head(4) = vec({-3.0, 2.0, 2.0, -2.0 + 1e-11});
  for (int l = 4; l < 12; ++l) {
    first(l) = 0.25 * l;
    second(l) = -0.5 * l;
  }
  Eigen::MatrixXd G0(2, 4), G1(2, 4);
  G0 << 1.0, 2.0, 3.0, 4.0, -1.0, 0.5, 7.0, 8.0;
  G1 << 0.5, -2.0, 9.0, 1.5, 2.5, 3.0, -4.0, 6.0;
  PositivityTestPhysics& e0 = p.addElement(true, first, blockGradients(), G0);
  PositivityTestPhysics& e1 = p.addElement(true, second, blockGradients(), G1);
  prepareFinalCorrection(p);

  p.patch.finalBlockCorrection();

  const std::vector<std::vector<bool>> violated{{false, true, true, false},
                                                {true, true, false, true}};
  const std::vector<const PositivityTestPhysics*> physics{&e0, &e1};
  const std::vector<Eigen::VectorXd> start{first, second};
  const std::vector<Eigen::MatrixXd> G{G0, G1};
  for (int e = 0; e < 2; ++e) {
    const Eigen::VectorXd moved = physics[e]->coefficients() - start[e];
    EXPECT_EQ(moved.head(4).norm(), 0.0) << e;
    for (int i = 0; i < 2; ++i) {
      Eigen::VectorXd y = Eigen::VectorXd::Zero(4);
      for (int k = 0; k < 4; ++k)
        if (violated[e][k]) y(k) = -G[e](i, k);
      const Eigen::VectorXd expected = inverseOfBlock() * y;
      for (int f = 0; f < 4; ++f)
        EXPECT_NEAR(moved(4 + 4 * i + f), expected(f), 1e-13) << e << " " << i << " " << f;
    }
    EXPECT_EQ(physics[e]->evaluations, 2);
  }
}

TEST(PatchCorrectionFinalBlockDeathTest, StopsOutsideTwoSpaceDimensionsAndOnBadBlocks) {
  for (int dim : {1, 3}) {
    auto run = [dim] {
      CorrectionPatch p(dim);
      p.run.config().finalCorrection = 1;
      p.addElement(true, Eigen::VectorXd::Zero(12), blockGradients(), {});
      prepareFinalCorrection(p);
      p.patch.finalBlockCorrection();
    };
    QB_EXPECT_FATAL(run(), "final block correction only implemented for spatial dimension 2");
  }
  // A singular constraint block would spread NaN into the coefficients.
  auto singular = [] {
    CorrectionPatch p(2);
    Eigen::MatrixXd W = blockGradients();
    W.row(3).setZero();
    W(2, 3) = 0.0;
    p.addElement(true, Eigen::VectorXd::Zero(12), W, Eigen::MatrixXd::Zero(2, 4));
    prepareFinalCorrection(p);
    p.patch.finalBlockCorrection();
  };
  QB_EXPECT_FATAL(singular(),
                  "the constraint block of element 0 in the final block correction cannot be "
                  "inverted\n");
  // Elements that do not have 12 unknowns and 4 constraints do not fit the blocks.
  auto misfit = [] {
    CorrectionPatch p(2);
    p.addElement(true, Eigen::VectorXd::Zero(3), qbtest::identityConstraints(3), {});
    prepareFinalCorrection(p);
    p.patch.finalBlockCorrection();
  };
  QB_EXPECT_FATAL(misfit(), "the final block correction needs 12 unknowns and 4 constraints per "
                            "element; the patch has 1 elements, 3 unknowns and 3 constraints\n");
}

// The dense cost of one correction step grows as (n + m)^3: the figure is printed, not checked.
// Each step must still solve its bordered system.
TEST(PatchCorrection, DenseStepCostOnSmallPatches) {
  for (int elements : {4, 8}) {
    CorrectionPatch p(2);
    Eigen::MatrixXd G = Eigen::MatrixXd::Ones(2, 4);
    for (int e = 0; e < elements; ++e) {
      Eigen::VectorXd c = Eigen::VectorXd::LinSpaced(12, -0.5, 1.0);
      c(e % 4) = -1.0;
      p.addElement(true, c, blockGradients(), G);
    }
    const int n = p.numUnknowns;
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n, n);
    for (int j = 0; j < n; ++j) {
      K(j, j) = 2.0 + 0.01 * j;
      if (j + 1 < n) K(j, j + 1) = -0.5;
      if (j > 0) K(j, j - 1) = -0.25;
    }
    p.setOperator(K);
    sizeBorderedSystem(p.patch);
    const int m = p.patch.constraintRegistry.numConstraints;
    constexpr int kSteps = 3;
    double seconds = 0.0;
    stdoutOf([&] {
      p.patch.setUpConstrainedSystem();
      for (int i = 0; i < kSteps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        p.patch.updateConstraintRows();
        const Eigen::VectorXd residual = p.patch.kktResidual;
        p.patch.computeFullCoefUpdate(i);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT((p.patch.borderedMatrix * p.patch.newtonStep + residual).norm(),
                  1e-9 * (1.0 + residual.norm()));
      }
    });
    // The step's two dense parts on their own: the diagnostic condition number and the LU solve.
    Eigen::MatrixXd copy = p.patch.borderedMatrix;
    blitz::Array<double, 2> A(copy.data(), blitz::shape(n + m, n + m), blitz::neverDeleteData,
                              blitz::ColumnMajorArray<2>());
    Eigen::VectorXd rhs = -p.patch.kktResidual;
    blitz::Array<double, 1> b(rhs.data(), blitz::shape(n + m), blitz::neverDeleteData);
    auto start = std::chrono::steady_clock::now();
    const double condition = conditionNumber(A);
    const double conditionSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(solveLinearSystemLU(A, b), 0);
    const double luSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(std::isfinite(condition));
    std::cout << "dense correction step: n = " << n << ", m = " << m << ", n + m = " << n + m
              << ": " << 1e3 * seconds / kSteps << " ms per step (condition number "
              << 1e3 * conditionSeconds << " ms, LU solve " << 1e3 * luSeconds << " ms)\n";
  }
}
