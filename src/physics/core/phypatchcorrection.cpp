// The constrained positivity correction of a linear patch: when a physics reports a point value
// below zero, the patch moves its coefficients to the nearest point (in the norm of the scaled
// linear operator) where every registered constraint value is non-negative. A semismooth Newton
// iteration solves the optimality conditions, each complementarity condition written with the
// Fischer-Burmeister function, on a dense bordered system of n + m unknowns.
#include "physics/core/phypatch.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "linalg/lafuncs.h"
#include "numerics/phyauxiliaryclasses.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

constexpr int kMaxCorrectionSteps = 80;
// Steps with a larger index are damped: far from the solution the full step may cycle.
constexpr int kLastUndampedStep = 20;
constexpr double kDampingFactor = 0.7;
// The final correction works on blocks of 4 unknowns and 4 constraints per element.
constexpr int kBlockSize = 4;

const PhyConfig& runConfig() {
  QB_CHECK(phyConf != nullptr, "the positivity correction of a patch runs without a run "
                               "configuration\n");
  return *phyConf;
}

template <class Fn> void forEachElement(PhyPatch& patch, Fn fn) {
  for (std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
    if (element) fn(*element);
}

// A blitz view of an Eigen matrix's storage (Eigen keeps it column by column).
blitz::Array<double, 2> blitzView(Eigen::MatrixXd& matrix) {
  return blitz::Array<double, 2>(matrix.data(),
                                 blitz::shape(static_cast<int>(matrix.rows()),
                                              static_cast<int>(matrix.cols())),
                                 blitz::neverDeleteData, blitz::ColumnMajorArray<2>());
}

blitz::Array<double, 1> blitzView(Eigen::VectorXd& vector) {
  return blitz::Array<double, 1>(vector.data(), blitz::shape(static_cast<int>(vector.size())),
                                 blitz::neverDeleteData);
}

// The check of the physics' point values: true when no physics reports a violated point.
bool pointValuesStayPositive(PhyPatch& patch) {
  int count = 0;
  int flag = 1;
  const std::vector<double> scalar(patch.violationScalar.data(),
                                   patch.violationScalar.data() + patch.violationScalar.size());
  forEachElement(patch, [&](PhyElementBase& e) { e.applyLocatedPatch(&count, &flag, scalar); });
  return flag == 1;
}

// The physics evaluate the constraint values u, their gradients (into the patch's
// constraintGradients) and the data G; u and G start from zero.
void evaluateConstraints(PhyPatch& patch, Eigen::VectorXd& u, Eigen::MatrixXd& G) {
  const int m = patch.constraintRegistry.numConstraints;
  u.setZero(m);
  G.setZero(runConfig().coordMng.spaceDim, m);
  int counter = 0;
  forEachElement(patch, [&](PhyElementBase& e) {
    e.evaluateLocatedPatch(&patch.constraintGradients, &u, &G, &counter);
  });
}

// The linear operator of the patch as a dense matrix: the assembled matrix when the solve built
// it, else the sum of its triplets.
Eigen::MatrixXd denseLinearOperator(const SparsePatchSystem& system, Eigen::Index n) {
  if (system.matrix.rows() == n && system.matrix.cols() == n)
    return Eigen::MatrixXd(system.matrix);
  Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
  for (const SparsePatchSystem::Triplet& t : system.triplets) {
    QB_CHECK(t.row() >= 0 && t.row() < n && t.col() >= 0 && t.col() < n,
             "a triplet of the linear system lies outside the patch's " + std::to_string(n) +
                 " unknowns\n");
    dense(t.row(), t.col()) += t.value();
  }
  return dense;
}

double vectorNorm(const Eigen::VectorXd& v, int option) {
  return option == 1 ? v.lpNorm<1>() : v.norm();
}

}  // namespace

int PhyPatch::constrainedCorrection() {
  violationScalar = Eigen::VectorXd::Zero(1);
  forEachElement(*this,
                 [&](PhyElementBase& e) { e.takeLocatedPatchTotals(&violationScalar, nullptr); });
  if (pointValuesStayPositive(*this)) return 0;

  const int result = constrainedIteration();
  const bool positive = pointValuesStayPositive(*this);
  if (runConfig().finalCorrection == 1) finalBlockCorrection();
  if (!positive) std::cerr << " is negative here " << "\n";
  console() << "done with THIS PATCH " << "\n";
  return result;
}

int PhyPatch::constrainedIteration() {
  // A patch that is corrected again (a repeated pass) registers its constraints afresh.
  constraintRegistry = PhyConstraintRegistry{};
  forEachElement(*this, [&](PhyElementBase& e) { e.countLocatedPatch(constraintRegistry); });
  const Eigen::Index n = residual_lin.size();
  const Eigen::Index m = constraintRegistry.numConstraints;
  QB_CHECK(m >= 0, "the physics of a patch registered a negative number of constraints\n");
  console() << " the total size is : " << n << "\t" << n + m << "\n";

  if (borderedMatrix.rows() != n + m || borderedMatrix.cols() != n + m)
    borderedMatrix.resize(n + m, n + m);
  kktResidual.resize(n + m);
  newtonStep.resize(n + m);
  setUpConstrainedSystem();

  PhyPatchRunCounters& counters = patchRunCounters();
  counters.lastIterationCount = 0;
  runOptions.maxNumInterations = kMaxCorrectionSteps;
  for (int i = 0; i < kMaxCorrectionSteps; ++i) {
    counters.lastIterationCount = i;
    updateConstraintRows();
    computeFullCoefUpdate(i);
    const bool converged = testConstrainedConvergence();
    console() << i + 1 << "\t" << " is the Iteration Number " << "\n";
    if (converged) return 0;
  }
  return 3;
}

void PhyPatch::setUpConstrainedSystem() {
  const Eigen::Index n = residual_lin.size();
  const Eigen::Index m = constraintRegistry.numConstraints;
  QB_CHECK(borderedMatrix.rows() == n + m && borderedMatrix.cols() == n + m &&
               kktResidual.size() == n + m && newtonStep.size() == n + m,
           "the bordered system of the positivity correction is not sized for " +
               std::to_string(n) + " unknowns and " + std::to_string(m) + " constraints\n");
  borderedMatrix.setZero();
  kktResidual.setZero();
  solutionUpdate.setZero(n);
  newtonStep.setZero();

  // The operator is scaled by a power of the patch measure so that the correction's tolerances
  // do not depend on the size of the patch.
  double measure = 0.0;
  forEachElement(*this, [&](PhyElementBase& e) { measure += e.geomPropBase.cellMeasure; });
  QB_CHECK(measure > 0.0, "the elements of a patch to be corrected have no measure\n");
  const double scale = std::pow(1.0 / measure, 0.6667);
  const Eigen::MatrixXd F = scale * denseLinearOperator(stiffness_lin, n);
  Eigen::MatrixXd normal = F.transpose() * F;
  borderedMatrix.topLeftCorner(n, n) += normal;
  console() << "TEST SUB: the condition number is : " << conditionNumber(blitzView(normal))
            << " for patch " << getPatchId() << "\n";

  // One evaluation gives the gradients for the border and the values for the multipliers.
  constraintGradients.setZero(n, m);
  Eigen::VectorXd u;
  Eigen::MatrixXd G;
  evaluateConstraints(*this, u, G);
  borderedMatrix.topRightCorner(n, m) = -constraintGradients;

  multipliers.setZero(m);
  for (Eigen::Index k = 0; k < m; ++k) {
    if (u(k) > 0.0)
      multipliers(k) = 0.0;
    else if (u(k) == 0.0)
      multipliers(k) = 1e-6;
    else
      multipliers(k) = 0.1;
  }
  kktResidual.head(n) -= constraintGradients * multipliers;
}

void PhyPatch::updateConstraintRows() {
  const Eigen::Index n = residual_lin.size();
  const int m = constraintRegistry.numConstraints;
  Eigen::VectorXd u;
  Eigen::MatrixXd G;
  evaluateConstraints(*this, u, G);
  console() << "\n" << "\n" << "the uVal is : ";
  writeArrayText(console(), m, [&](std::ostream& out, int k) { out << u(k); });
  console() << "\n";

  InequalityConstraintData complementarity;
  complementarity.init(0, m);
  for (int k = 0; k < m; ++k) complementarity.multipliers(k) = multipliers(k);
  blitz::Array<double, 1> phi(m), dPhiDMultiplier(m), dPhiDValue(m);
  complementarity.fischerBurmeister(blitzView(u), phi, dPhiDMultiplier, dPhiDValue);

  for (int k = 0; k < m; ++k) {
    const Eigen::Index row = n + k;
    kktResidual.head(n) -= constraintGradients.col(k) * newtonStep(row);
    borderedMatrix.row(row).head(n) = constraintGradients.col(k).transpose() * dPhiDValue(k);
    borderedMatrix(row, row) = dPhiDMultiplier(k);
    kktResidual(row) = phi(k);
  }
  kktResidual.head(n) += borderedMatrix.topLeftCorner(n, n) * newtonStep.head(n);
}

void PhyPatch::computeFullCoefUpdate(int iteration) {
  const Eigen::Index n = residual_lin.size();
  const Eigen::Index m = constraintRegistry.numConstraints;
  newtonStep = -kktResidual;
  Eigen::MatrixXd system = borderedMatrix;
  blitz::Array<double, 2> systemView = blitzView(system);
  console() << "the condition number is : " << conditionNumber(systemView) << " for patch "
            << getPatchId() << "\n";
  blitz::Array<double, 1> stepView = blitzView(newtonStep);
  if (solveLinearSystemLU(systemView, stepView) != 0)
    QB_FATAL("Solution Failure in computeFullCoefUpdate \n");
  if (iteration > kLastUndampedStep) {
    console() << "doing a quasi_newton step " << "\n";
    newtonStep *= kDampingFactor;
  }
  solutionUpdate = newtonStep.head(n);
  distributeUpdate(0, -1);
  multipliers += newtonStep.tail(m);
}

bool PhyPatch::testConstrainedConvergence() {
  const Eigen::Index n = residual_lin.size();
  const Eigen::Index m = constraintRegistry.numConstraints;
  residual = kktResidual.head(n);
  const bool ok = checkConvergence();
  const double tolerance = 0.002 * runConfig().TOL_X;
  phyConf->convergenceTolerance = tolerance;
  const int option = runConfig().m_l1orl2normForConvergence;
  const double valueNorm = vectorNorm(kktResidual.tail(m), option);
  const double stepNorm = vectorNorm(newtonStep.tail(m), option);
  console() << "testing convergennce 5555555555 : " << tolerance << "\t" << (ok ? 1 : 0) << "\t"
            << stepNorm << "\t" << valueNorm << "\n";
  return tolerance > valueNorm && tolerance > stepNorm && ok;
}

void PhyPatch::finalBlockCorrection() {
  // The blocks are laid out for two space dimensions: each element has c + 2 = 4 constraints
  // and (c + 1) fields of 4 unknowns, and the step between the field blocks is 4.
  const int c = runConfig().coordMng.spaceDim;
  if (c != 2) QB_FATAL("final block correction only implemented for spatial dimension 2");
  const Eigen::Index n = residual_lin.size();
  const int m = constraintRegistry.numConstraints;
  const int unknownsPerElement = (c + 1) * kBlockSize;
  QB_CHECK(constraintGradients.rows() == n && constraintGradients.cols() == m,
           "the final block correction runs before the constraint gradients are set up\n");
  QB_CHECK(m == num_elementsBase * kBlockSize &&
               static_cast<Eigen::Index>(num_elementsBase) * unknownsPerElement <= n,
           "the final block correction needs " + std::to_string(unknownsPerElement) +
               " unknowns and " + std::to_string(kBlockSize) + " constraints per element; the "
               "patch has " + std::to_string(num_elementsBase) + " elements, " +
               std::to_string(n) + " unknowns and " + std::to_string(m) + " constraints\n");

  Eigen::VectorXd u;
  Eigen::MatrixXd G;
  evaluateConstraints(*this, u, G);

  Eigen::VectorXd y = Eigen::VectorXd::Zero(n);
  for (int g = 0; g < m / kBlockSize; ++g) {
    const int first = g * unknownsPerElement;
    for (int k = 0; k < kBlockSize; ++k) {
      const int constraint = g * kBlockSize + k;
      if (u(constraint) >= 1e-10) continue;
      for (int i = 0; i < c; ++i) y(first + k + kBlockSize * (i + 1)) = -G(i, constraint);
    }
  }

  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n);
  Eigen::MatrixXd block(kBlockSize, kBlockSize);
  for (int e = 0; e < num_elementsBase; ++e) {
    const int first = e * unknownsPerElement;
    block = constraintGradients.block(first, e * kBlockSize, kBlockSize, kBlockSize);
    blitz::Array<double, 2> blockView = blitzView(block);
    // A singular block would spread NaN into the coefficients.
    if (invertMatrixInPlace(blockView) != 0)
      QB_FATAL("the constraint block of element " + std::to_string(e) +
               " in the final block correction cannot be inverted\n");
    for (int i = 0; i < c; ++i) {
      const int at = first + kBlockSize + kBlockSize * i;
      A.block(at, at, kBlockSize, kBlockSize) = block;
    }
  }
  solutionUpdate = A * y;
  distributeUpdate(0, -1);
  evaluateConstraints(*this, u, G);
}

}  // namespace qb
