// The integration-order requirements of a physics: per integration-cell type, raised into the
// element's target by maximum, and the per-stage providers that the cell-type operations reach
// through the provider tables.
#include <algorithm>
#include <string>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/physubconfigmatdb.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phypostsolution.h"

namespace qb {

namespace {

const PhyElementBase& elementOf(const PhyPhysics& physics) {
  QB_CHECK(physics.peParent != nullptr,
           "a physics without an element was asked for an integration order\n");
  return *physics.peParent;
}

// Working records of the requirements, kept across calls so that a stage preparation whose orders
// do not change allocates nothing. Slot 0 holds a provider's result, slots 1 and 2 the
// exact-solution parts; no slot is in use across a call into another physics.
PhyAlphaBeta& emptyScratch(int slot) {
  thread_local PhyAlphaBeta records[3];
  PhyAlphaBeta& ab = records[slot];
  ab.alphaB.clear();
  ab.beta.clear();
  ab.isSet = false;
  return ab;
}

// target := source with every entry replaced by value (beta keys kept).
void copyAll(PhyAlphaBeta& target, const PhyAlphaBeta& source, int value) {
  target.alphaB.assign(source.alphaB.size(), value);
  for (const auto& entry : source.beta) target.beta[entry.first] = value;
}

// The post-solution evaluation counts of the sub-configuration (1 each without post-solution
// operations).
int interiorEvalCount(const PhySubConfig& sub) {
  return sub.psOps ? sub.psOps->interEvalMax : 1;
}
int allFacetEvalCount(const PhySubConfig& sub) {
  return sub.psOps ? sub.psOps->allFacetEvalMax : 1;
}
int facetEvalCount(const PhySubConfig& sub, int cellType) {
  if (!sub.psOps) return 1;
  const auto& counts = sub.psOps->facetEvalMax[0];
  QB_CHECK(cellType >= 0 && cellType < static_cast<int>(counts.size()),
           "no post-solution evaluation count for cell type " + std::to_string(cellType) + "\n");
  return counts[static_cast<std::size_t>(cellType)];
}

// The material holder's added orders of Assembly integration (0 without a holder).
int addedAssemblyOrder(int subConfigIndex, bool interior) {
  if (phyConf == nullptr) return 0;
  const PhySubConfig4MatDB* holder = phyConf->getSubConfig4MatDB(subConfigIndex);
  if (holder == nullptr) return 0;
  return interior ? holder->maxAddedIntOrderInterior4AssemblyIntegration
                  : holder->maxAddedIntOrderFacet4AssemblyIntegration;
}

// The fifth physics option: an extra interior order set by some formulations; a negative entry
// (not set) adds nothing.
int physicsOptionExtraOrder(const PhySubConfig& sub) {
  if (sub.physics_options.size() < 5) return 0;
  const int value = sub.physics_options(sub.physics_options.lbound(0) + 4);
  return std::max(value, 0);
}

// The facet rule shared by the four facet kinds: the stage's provider, at PostSol only when the
// kind is evaluated more than once.
void addFacetRequirement(PhyPhysics& physics, intStage intS, int cellType, PhyAlphaBeta& target) {
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  if (intS != intSPostSol || facetEvalCount(sub, cellType) > 1)
    physics.addFacetIntOrderForStage(intS, target);
}

// The PostSol provider: gated by the evaluation count, raised to the exact-solution order when
// there is an exact solution.
void postSolRequirement(PhyPhysics& physics, int evalCount, PhyAlphaBeta& target) {
  if (evalCount == 1) {
    target.alphaB.clear();
    target.beta.clear();
    return;
  }
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  if (sub.hasExactSolution()) {
    PhyAlphaBeta& level = emptyScratch(1);
    copyAll(level, physics.maxPhysicsOrder, sub.getMaxExactSolutionOrder4Integration());
    level.mergeMax(physics.maxPhysicsOrder);
    target.setScaled(level, 2);
    return;
  }
  elementOf(physics).mergeAlphaBeta(target, physics.maxPhysicsOrder, 2, 0);
}

PhyOrderOp orderProvider(const PhyOrderOp* table, intStage intS, const char* tableName) {
  QB_CHECK(intS >= intSInitialGuess && intS <= intSPostProcess,
           std::string("no ") + tableName + " integration-order provider for stage " +
               std::to_string(static_cast<int>(intS)) + "\n");
  const PhyOrderOp op = table[intS];
  QB_CHECK(op != nullptr, std::string("the ") + tableName +
                              " integration-order providers are not filled\n");
  return op;
}

} // namespace

void PhyPhysics::addFacetIntOrderForStage(intStage intS, PhyAlphaBeta& target) {
  const PhyOrderOp op = orderProvider(PhyFacetIntOrder, intS, "facet");
  PhyAlphaBeta& requirement = emptyScratch(0);
  (this->*op)(requirement);
  target.mergeMax(requirement);
}

void PhyPhysics::addFields_inflowT(intStage intS, PhyAlphaBeta& target, bool flag) {
  addFacetRequirement(*this, intS, inflowT, target);
  if (!flag) return;
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (sub.ic_maxOrder >= 0) target.mergeMax(elementOf(*this).maxElementOrder, sub.ic_maxOrder);
}

void PhyPhysics::addFields_outflowT(intStage intS, PhyAlphaBeta& target, bool) {
  addFacetRequirement(*this, intS, outflowT, target);
}

void PhyPhysics::addFields_boundaryT(intStage intS, PhyAlphaBeta& target, bool) {
  addFacetRequirement(*this, intS, boundaryT, target);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (sub.bc_maxOrder >= 0) target.mergeMax(elementOf(*this).maxElementOrder, sub.bc_maxOrder);
}

void PhyPhysics::addFields_interiorT(intStage intS, PhyAlphaBeta& target, bool) {
  addFacetRequirement(*this, intS, interiorT, target);
}

void PhyPhysics::addFields_Interior(intStage intS, PhyAlphaBeta& target, bool) {
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (intS == intSPostSol && interiorEvalCount(sub) <= 1) return;
  const PhyOrderOp op = orderProvider(PhyInteriorIntOrder, intS, "interior");
  PhyAlphaBeta& requirement = emptyScratch(0);
  (this->*op)(requirement);
  const int k = sub.sourceTerm_maxOrder;
  if (k >= 0) {
    PhyAlphaBeta& exact = emptyScratch(1);
    copyAll(exact, requirement, k);
    PhyAlphaBeta& raised = emptyScratch(2);
    raised.setLinearCombination(maxPhysicsOrder, 1, exact, 1);
    requirement.mergeMax(raised);
  }
  target.mergeMax(requirement);
}

// ---- providers ----

void PhyPhysics::getInteriorFields_InitialGuess(PhyAlphaBeta& target) {
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2, 0);
}

void PhyPhysics::getInteriorFields_PreAssembly(PhyAlphaBeta& target) {
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2, 0);
}

void PhyPhysics::getInteriorFields_Assembly(PhyAlphaBeta& target) {
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const int extra = physicsOptionExtraOrder(sub) + addedAssemblyOrder(subConfigIndex, true);
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2, extra);
}

void PhyPhysics::getInteriorFields_PostSol(PhyAlphaBeta& target) {
  postSolRequirement(*this, interiorEvalCount(subConfigOfPhysics(subConfigIndex)), target);
}

void PhyPhysics::getInteriorFields_PostProcess(PhyAlphaBeta& target) {
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2, 0);
}

void PhyPhysics::getFacetFields_InitialGuess(PhyAlphaBeta& target) {
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2, 0);
}

void PhyPhysics::getFacetFields_PreAssembly(PhyAlphaBeta& target) {
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2, 0);
}

void PhyPhysics::getFacetFields_Assembly(PhyAlphaBeta& target) {
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2,
                                  addedAssemblyOrder(subConfigIndex, false));
}

void PhyPhysics::getFacetFields_PostSol(PhyAlphaBeta& target) {
  postSolRequirement(*this, allFacetEvalCount(subConfigOfPhysics(subConfigIndex)), target);
}

void PhyPhysics::getFacetFields_PostProcess(PhyAlphaBeta& target) {
  elementOf(*this).mergeAlphaBeta(target, maxPhysicsOrder, 2, 0);
}

} // namespace qb
