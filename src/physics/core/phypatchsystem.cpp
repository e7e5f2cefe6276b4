// The patch system: the nonlinear iteration with its damping and added diffusion, the linear part
// of a mixed patch folded into every iteration, the sparse solve with its relaxation, the update
// of the elements' coefficients, and the convergence test with its tolerance groups.
//
// Where the integration cells put their blocks is their own business (PhyIntCellBASE::
// computeStage): nonlinear cells add to stiffness, residual and residualScale, linear cells to
// stiffness_lin and residual_lin, rows and columns numbered by dofStart.
#include "physics/core/phypatch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "linalg/lasparsesolve.h"
#include "numerics/phyintcell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

PhyConfig& runConfig(const char* operation) {
  QB_CHECK(phyConf != nullptr,
           std::string("the patch system (") + operation + ") needs a run configuration\n");
  return *phyConf;
}

bool pseudoTimeDampingOn(const PhyConfig& conf) {
  const PdePseudoTimeMngr& mngr = conf.pdePseudoTimeMngr;
  return mngr.pdeType == pdet_parabolic && mngr.hasPseudoTime;
}

// The first unknown and the unknown count of element e.
void elementRange(const PhyPatch& patch, int e, int& first, int& end) {
  QB_CHECK(e >= 0 && static_cast<std::size_t>(e) + 1 < patch.dofStart.size(),
           "element " + std::to_string(e) + " has no unknowns numbered in the patch\n");
  first = patch.dofStart[static_cast<std::size_t>(e)];
  end = patch.dofStart[static_cast<std::size_t>(e) + 1];
}

// Whether element e's rows of the linear system are folded into the nonlinear one; the coupling
// lists end at the last element that a cell couples.
bool isCoupled(const PhyPatch& patch, std::size_t e) {
  if (e >= patch.hasCoupling.size() || !patch.hasCoupling[e]) return false;
  QB_CHECK(e < patch.coupledElements.size(),
           "element " + std::to_string(e) + " is coupled but has no coupling list\n");
  return true;
}

// The linear matrix from its triplets, unless it is factorised (then the matrix was built by the
// solve) or already holds them: the linear part does not change within a pass, so it is built
// once per pass. Its size was set with the pass.
void buildLinearMatrix(SparsePatchSystem& system) {
  if (system.isFactorized || system.triplets.empty() || system.matrix.nonZeros() > 0) return;
  system.matrix.setFromTriplets(system.triplets.begin(), system.triplets.end());
}

// The triplets one nonlinear iteration appends: every cell adds a full block per pair of its
// element links, and a mixed patch adds the coupled columns of its coupled rows.
std::size_t expectedNonlinearTriplets(const PhyPatch& patch) {
  auto dofs = [&patch](const IntCellBase& link) -> std::size_t {
    int first = 0, end = 0;
    elementRange(patch, link.eh.locInPatch, first, end);
    return static_cast<std::size_t>(end - first);
  };
  std::size_t count = 0;
  for (const PhyIntCellBASE* cell : patch.nonlinearIntCells) {
    std::size_t size = cell->InteriorInt ? dofs(cell->interiorIntBase) : 0;
    const int active = std::min(cell->numFacetInActivePatch,
                                static_cast<int>(cell->facetsBase.size()));
    for (int i = 0; i < active; ++i) size += dofs(cell->facetsBase[static_cast<std::size_t>(i)]);
    count += size * size;
  }
  if (patch.runOptions.hasLinearPart) {
    for (std::size_t e = 0; e < patch.phyElementsBase.size(); ++e) {
      if (!isCoupled(patch, e)) continue;
      int first = 0, end = 0;
      elementRange(patch, static_cast<int>(e), first, end);
      std::size_t columns = 0;
      for (int c : patch.coupledElements[e]) {
        int cFirst = 0, cEnd = 0;
        elementRange(patch, c, cFirst, cEnd);
        columns += static_cast<std::size_t>(cEnd - cFirst);
      }
      count += static_cast<std::size_t>(end - first) * columns;
    }
  }
  return count;
}

// The scale the min/max tracker of a field gives its tolerances: 1 for the fields 18 and 19,
// otherwise the magnitude of its bounds when bounds were given; false when it gives none.
bool trackerScale(const PhyTensorField& field, double& scale) {
  if (field.pFld == phyF{18} || field.pFld == phyF{19}) {
    scale = 1.0;
    return true;
  }
  scale = field.fld_mnmxsrc.limitScale;
  return field.fld_mnmxsrc.limitMode != 0;
}

// The l1 (option 1) or l2 (option 2) norm of residualScale over the unknowns of every field of the
// group together.
double groupScaleNorm(const PhyFieldToleranceGroup& group, const Eigen::VectorXd& scale,
                      int option) {
  double sum = 0.0;
  for (const PhyTensorField* field : group.fields) {
    const int n = field->tenFDof.dof;
    if (n <= 0) continue;
    QB_CHECK(field->tenFDof.pos.extent(0) > 0, "a tensor field has no place in the patch\n");
    const int first = field->tenFDof.pos(field->tenFDof.pos.lbound(0));
    QB_CHECK(first >= 0 && first + n <= scale.size(),
             "a tensor field's unknowns " + std::to_string(first) + " .. " +
                 std::to_string(first + n) + " lie outside the patch's residual scale of " +
                 std::to_string(scale.size()) + "\n");
    const auto slice = scale.segment(first, n);
    sum += option == 1 ? slice.lpNorm<1>() : slice.squaredNorm();
  }
  return option == 1 ? sum : std::sqrt(sum);
}

}  // namespace

int PhyPatch::solveNonlinear() {
  const PhyConfig& conf = runConfig("nonlinear iteration");
  PhyPatchRunCounters& counters = patchRunCounters();
  const bool damping = pseudoTimeDampingOn(conf);
  const int n = patchDof.dof;
  int i = 0;
  for (;;) {
    counters.lastIterationCount = i;
    if (damping)
      for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
        for (PhyPhysics* p : element->physics) p->updatePseudoTimeScale();
    if (i > 8) console() << "\tnumIter\t" << i << '\n';
    // Emptying the triplets drops the factorisation: every iteration factorises its own Jacobian.
    startSparsePatch(stiffness, n);
    if (i == 0) {
      const std::size_t expected = expectedNonlinearTriplets(*this);
      if (stiffness.triplets.capacity() < expected) stiffness.triplets.reserve(expected);
    }
    residual.setZero(n);
    residualScale.setZero(n);
    interfaceSum = 0.0;
    if (!computeStage(intSAssembly, 1, false)) return 1;
    if (runOptions.hasLinearPart) addLinearPart();
    patchStats.switchIterationPhase();
    addPseudoTimeDamping(counters.consecutiveNonconvergentSolves, i);
    if (!solveLinear(true)) {
      patchStats.measureIteration();
      return 1;
    }
    distributeUpdate(i, -1);
    if (i == 0 && !runOptions.diffusionAdded && conf.addDiffusion &&
        !allElementsWithoutDiffusion()) {
      runOptions.diffusionAdded = true;
      console() << "diffusion added " << addedDiffusion << '\n';
      return 2;
    }
    const bool converged = checkConvergence();
    ++i;
    patchStats.measureIteration();
    if (!converged && i < runOptions.maxNumInterations) {
      patchStats.startIteration();
      continue;
    }
    counters.lastIterationCount = i;
    return converged ? 0 : 3;
  }
}

void PhyPatch::addLinearPart() {
  buildLinearMatrix(stiffness_lin);
  const SparsePatchSystem::Matrix& linear = stiffness_lin.matrix;
  QB_CHECK(residual_lin.size() == residual.size() && residualScale.size() == residual.size(),
           "the linear residual of the patch is not sized like its residual\n");
  std::vector<SparsePatchSystem::Triplet>& triplets = stiffness.triplets;
  for (std::size_t e = 0; e < phyElementsBase.size(); ++e) {
    if (!isCoupled(*this, e)) continue;
    int first = 0, end = 0;
    elementRange(*this, static_cast<int>(e), first, end);
    const std::vector<int>& coupled = coupledElements[e];
    for (int j = first; j < end; ++j) {
      residualScale[j] += std::fabs(residual_lin[j]);
      residual[j] += residual_lin[j];
      for (int c : coupled) {
        int cFirst = 0, cEnd = 0;
        elementRange(*this, c, cFirst, cEnd);
        // An entry the linear matrix does not hold is read, and copied, as 0.
        for (int k = cFirst; k < cEnd; ++k) triplets.emplace_back(j, k, linear.coeff(j, k));
      }
    }
  }
}

void PhyPatch::addPseudoTimeDamping(int count, int iteration) {
  const PhyConfig& conf = runConfig("pseudo-time damping");
  if (!pseudoTimeDampingOn(conf)) return;
  bool noDamping = false;
  const double factor = conf.pdePseudoTimeMngr.getPseudoTimeStep(count, iteration, noDamping);
  if (noDamping) return;
  // Only physics with active advection-diffusion-reaction data take part. At the first iteration
  // their terms are set up before the element builds its blocks from them.
  double smallest = 8.988465674311579e307;
  for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase) {
    bool anyActive = false;
    for (PhyPhysics* p : element->physics) {
      if (p->adrData.active == 0) continue;
      anyActive = true;
      smallest = std::min(smallest, p->adrData.coefficient);
      if (iteration == 0) p->setUpAdvDiffReaction();
    }
    if (anyActive && iteration == 0) element->prepareDamping();
  }
  const double dtau = smallest * factor;
  std::size_t entries = 0;
  for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
    for (const PhyPhysics* p : element->physics) {
      if (p->adrData.active == 0) continue;
      const auto numBlocks = static_cast<std::size_t>(std::max(p->adrData.numBlocks, 0));
      for (std::size_t b = 0; b < numBlocks && b < p->adrData.blocks.size(); ++b) {
        const auto size = static_cast<std::size_t>(std::max(p->adrData.blocks[b].size, 0));
        entries += size * size;
      }
    }
  if (entries == 0) return;
  std::vector<SparsePatchSystem::Triplet>& triplets = stiffness.triplets;
  if (triplets.capacity() < triplets.size() + entries) triplets.reserve(triplets.size() + entries);
  const bool updateResidual = iteration > 0;
  for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
    for (const PhyPhysics* p : element->physics)
      if (p->adrData.active != 0 && p->adrData.numBlocks > 0)
        p->adrData.addToSystem(stiffness, residual, solutionUpdate, dtau, updateResidual);
}

bool PhyPatch::solveObserved(SparsePatchSystem& system) {
  if (observer == nullptr) return solveSparsePatchSystem(system, solutionUpdate) == 0;
  const Eigen::VectorXd rhs = solutionUpdate;
  const bool solved = solveSparsePatchSystem(system, solutionUpdate) == 0;
  if (solved) observer->systemSolved(*this, system, rhs, solutionUpdate);
  return solved;
}

bool PhyPatch::solveLinear(bool nonlinear) {
  const PhyConfig& conf = runConfig("linear solve");
  if (nonlinear) {
    double step = 1.0;
    if (conf.relaxationOn) {
      step = conf.relaxationFactor;
      if (!(step >= 0.0 && step <= 1.0)) step = 1.0;
    }
    solutionUpdate = residual;
    solutionUpdate *= -step;
    return solveObserved(stiffness);
  }
  solutionUpdate = residual_lin;
  solutionUpdate *= -1.0;
  const bool solved = solveObserved(stiffness_lin);
  // Outside radiative-transfer runs the linear system is solved as a copy would be: its built
  // matrix stays, its factorisation is not kept for a later solve. Solving the record itself spares
  // copying its triplets, and the factor storage serves the next patch.
  if (!conf.hasRTE) stiffness_lin.isFactorized = false;
  return solved;
}

void PhyPatch::distributeUpdate(int iteration, int rampCount) {
  for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
    element->addSolutionUpdate(iteration, rampCount);
  if (!(runOptions.hasLinearPart && runOptions.hasNonlinearPart)) return;
  // The linear residual follows the coefficients by a product with the update instead of a new
  // assembly.
  buildLinearMatrix(stiffness_lin);
  const SparsePatchSystem::Matrix& linear = stiffness_lin.matrix;
  QB_CHECK(residual_lin.size() == solutionUpdate.size(),
           "the linear residual of the patch is not sized like its solution update\n");
  for (std::size_t e = 0; e < phyElementsBase.size(); ++e) {
    if (!isCoupled(*this, e)) continue;
    int first = 0, end = 0;
    elementRange(*this, static_cast<int>(e), first, end);
    const std::vector<int>& coupled = coupledElements[e];
    for (int j = first; j < end; ++j) {
      double sum = residual_lin[j];
      for (int c : coupled) {
        int cFirst = 0, cEnd = 0;
        elementRange(*this, c, cFirst, cEnd);
        for (int l = cFirst; l < cEnd; ++l) sum += linear.coeff(j, l) * solutionUpdate[l];
      }
      residual_lin[j] = sum;
    }
  }
}

bool PhyPatch::allElementsWithoutDiffusion() {
  bool none = true;
  for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase) {
    double amount = 0.0;
    if (element->queryAddedDiffusion(amount)) continue;
    none = false;
    addedDiffusion = std::max(addedDiffusion, amount);
  }
  return none;
}

bool PhyPatch::checkConvergence() {
  buildFieldTolerances();
  for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
    if (!element->isConverged()) return false;
  return true;
}

void PhyPatch::buildFieldTolerances() {
  if (fieldTolerances.empty()) {
    for (std::size_t e = 0; e < phyElementsBase.size(); ++e) {
      PhyElementBase& element = *phyElementsBase[e];
      const int ePos = static_cast<int>(e);
      for (std::size_t p = 0; p < element.physics.size(); ++p) {
        std::vector<PhyTensorField>& fields = element.physics[p]->tensorFld;
        for (std::size_t f = 0; f < fields.size(); ++f) {
          PhyFieldToleranceGroup& group = fieldTolerances[fields[f].pFld];
          const std::vector<int>& seen = group.elementPositions;
          if (std::find(seen.begin(), seen.end(), ePos) == seen.end()) {
            // The elements keep no point records counted for reference magnitudes, so every
            // element stands for its measure.
            group.elementMeasure = element.geomPropBase.cellMeasure;
            group.referenceMagnitude = element.geomPropBase.cellMeasure;
          }
          group.fields.push_back(&fields[f]);
          group.elementPositions.push_back(ePos);
          group.physicsPositions.push_back(static_cast<int>(p));
          group.fieldPositions.push_back(static_cast<int>(f));
        }
      }
    }
  }
  const PhyConfig& conf = runConfig("convergence test");
  const int option = conf.m_l1orl2normForConvergence;
  if (option != 1 && option != 2) QB_FATAL("Only l1 and l2 norms implemented\n");
  for (auto& entry : fieldTolerances) {
    PhyFieldToleranceGroup& group = entry.second;
    QB_CHECK(!group.fields.empty(), "a tolerance group of the patch has no field\n");
    double scale = 1.0;
    if (trackerScale(*group.fields.front(), scale)) {
      group.updateTolerance = conf.TOL_X * scale;
      group.residualTolerance = group.referenceMagnitude * scale * conf.TOL_R;
    } else {
      group.updateTolerance = conf.TOL_X;
      group.residualTolerance = conf.TOL_R * groupScaleNorm(group, residualScale, option);
    }
  }
}

}  // namespace qb
