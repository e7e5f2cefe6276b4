// The tensor fields of a physics in the patch's nonlinear solve: their share of the solution
// increment, their convergence test, and the change of their polynomial order.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phybasistransfers.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"

namespace qb {

namespace {

// The first position of a layout in the patch system: its outermost level.
int patchPosition(const DofLayout& layout) {
  // Both callers pass only layouts with dofs, so a layout without a level here means its numbering
  // is absent.
  QB_CHECK(layout.pos.extent(0) > 0, "a tensor field or component has no place in the patch\n");
  return layout.pos(layout.pos.lbound(0));
}

// The l1 (option 1) or l2 (option 2) norm of v(first) .. v(first + n - 1).
double sliceNorm(const Eigen::VectorXd& v, int first, int n, int option) {
  // An empty slice is allowed, even at the end of the vector.
  QB_CHECK(first >= 0 && n >= 0 && first + n <= v.size(),
           "a tensor field's dofs " + std::to_string(first) + " .. " +
               std::to_string(first + n) + " lie outside the patch vector of " +
               std::to_string(v.size()) + "\n");
  const auto slice = v.segment(first, n);
  if (option == 1) return slice.lpNorm<1>();
  return slice.norm();
}

// Re-expresses the coefficients of a component for its order record.
void transferToOrderRecord(phyField& component) {
  QB_CHECK(basisTransfer != nullptr,
           "a tensor-field component changes its order without the run's basis transfers\n");
  PhyBasisElement& basis = component.pBasis;
  // The target is read from basisOrder, so callers must have set that record before the transfer.
  basisTransfer->transferElementCoefficientsToOrder(basis, component.pCoef,
                                                    getSingleAlphaBase(basis.basisOrder),
                                                    getMaxIndex(basis.basisOrder.beta));
}

// Only existing directions are overwritten; an empty beta stays empty.
void setEveryBeta(PhyAlphaBeta& order, int value) {
  for (auto& entry : order.beta) entry.second = value;
}

// Passes each component by reference, field by field, so fn can change it in place; fields without
// a tensor are skipped.
template <class Fn>
void forEachComponent(std::vector<PhyTensorField>& fields, Fn fn) {
  for (PhyTensorField& field : fields) {
    if (field.fieldTensor.isEmpty()) continue;
    const int n = field.fieldTensor.numComponents();
    for (int i = 0; i < n; ++i) fn(field.fieldTensor[i]);
  }
}

}  // namespace

// Adds a share of the patch's increment to the coefficients: with numSteps 4, step 0 adds 0.25 of
// it and step 3 all of it. A single step, or a step past the last, also uses 1.0.
void PhyPhysics::updateTensorFields(int step, int numSteps) {
  const double fraction =
      numSteps > 1 && step + 1 < numSteps ? static_cast<double>(step + 1) / numSteps : 1.0;
  QB_CHECK(patch != nullptr, "a physics updates its tensor fields without a patch\n");
  const Eigen::VectorXd& increment = patch->solutionUpdate;
  forEachComponent(tensorFld, [&](phyField& component) {
    const int n = component.pDof.dof;
    // Leaves before patchPosition, which stops on a layout without levels.
    if (n <= 0) return;
    const int first = patchPosition(component.pDof);
    QB_CHECK(first >= 0 && first + n <= increment.size(),
             "a component's dofs lie outside the patch's solution update\n");
    // Coefficient l pairs with position first + l, so a component's dofs must be contiguous in the
    // patch; lbound allows for arrays that do not start at 0.
    for (int l = 0; l < n; ++l) component.pCoef(component.pCoef.lbound(0) + l) +=
        fraction * increment(first + l);
  });
}

// Converged only if each field passes both its residual and its update test; the first failure
// ends the loop. Without fields it returns true before a patch is needed.
bool PhyPhysics::checkTensorFieldConvergence() {
  if (tensorFld.empty()) return true;
  QB_CHECK(patch != nullptr, "a physics tests its convergence without a patch\n");
  QB_CHECK(phyConf != nullptr, "a physics tests its convergence without a run configuration\n");
  const int option = phyConf->m_l1orl2normForConvergence;
  // Checked here because sliceNorm takes anything other than 1 as l2.
  QB_CHECK(option == 1 || option == 2,
           "the convergence norm " + std::to_string(option) + " is neither 1 (l1) nor 2 (l2)\n");
  for (PhyTensorField& field : tensorFld) {
    const auto found = patch->fieldTolerances.find(field.pFld);
    if (found == patch->fieldTolerances.end()) QB_FATAL("fld cannot be found\n");
    const PhyFieldToleranceGroup& tolerance = found->second;
    // The field's scalar parameter widens the residual bound only, not the update bound.
    const double boundA = getScalarParameter(field.pFld) + tolerance.residualTolerance;
    const double boundB = tolerance.updateTolerance;
    // A field without dofs has empty slices, of norm 0.
    const int n = field.tenFDof.dof;
    const int first = n > 0 ? patchPosition(field.tenFDof) : 0;
    const double residualNorm = n > 0 ? sliceNorm(patch->residual, first, n, option) : 0.0;
    // A norm equal to its bound still passes.
    if (residualNorm > boundA) return false;
    const double updateNorm = n > 0 ? sliceNorm(patch->solutionUpdate, first, n, option) : 0.0;
    if (updateNorm > boundB) return false;
  }
  return true;
}

// Transfers to the orders already in each basisOrder, without changing them as transferBasis does.
void PhyPhysics::transferTensorFieldBases() {
  forEachComponent(tensorFld, [](phyField& component) {
    if (component.pBasis.dof > 0) transferToOrderRecord(component);
  });
}

void PhyPhysics::zeroTensorFieldCoefficients() {
  forEachComponent(tensorFld, [](phyField& component) {
    if (component.pCoef.extent(0) > 0) component.pCoef = 0.0;
  });
}

// The first component of the first field stands for the whole physics; transferBasis measures the
// other components' orders against it.
void PhyPhysics::getOrderCounts(int& order, int& baseOrder, int& count) {
  QB_CHECK(!tensorFld.empty() && !tensorFld.front().fieldTensor.isEmpty(),
           "the orders of a physics without a tensor-field component\n");
  const phyField& first = tensorFld.front().fieldTensor[0];
  order = first.pBasis.BASE.p;
  baseOrder = getSingleAlphaBase(first.pMax);
  count = subConfigOfPhysics(subConfigIndex).hpRegularityBound;
}

void PhyPhysics::transferBasis(int newOrder) {
  int current = 0, baseOrder = 0, count = 0;
  getOrderCounts(current, baseOrder, count);
  // An unchanged order leaves everything as it is, including extension orders and pTarget.
  if (current == newOrder) return;
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  forEachComponent(tensorFld, [&](phyField& component) {
    PhyBasisElement& basis = component.pBasis;
    PhyAlphaBeta& order = basis.basisOrder;
    const int componentBase = basis.BASE.p;
    // Shifts each component equally, keeping their differences: with current 3 and newOrder 4, a
    // component at 2 goes to 3. current is a copy, so transferring the first component cannot
    // alter the shift for later ones.
    for (int& a : order.alphaB) a = newOrder + (componentBase - current);
    // Lowering can pass zero: current 3, newOrder 1 and a component at 1 give -1, raised to 0.
    if (getSingleAlphaBase(order) < 0)
      for (int& a : order.alphaB) a = 0;
    if (basis.bExt) {
      if (sub.extensionOrderTiedToBase) {
        // Keeps the gap between extension and base order, using the base after its clamp: base 2
        // to 3 with EXT.p 1 gives 2.
        setEveryBeta(order, getSingleAlphaBase(order) + basis.EXT.p - componentBase);
        // Emptiness is tested first, as getFirstBeta needs an entry; all entries are equal here,
        // so the first speaks for all.
        if (order.beta.empty() || order.getFirstBeta() < 0)
          setEveryBeta(order, 0);
        else if (sub.maxExtensionOrder < getMaxIndex(order.beta))
          setEveryBeta(order, sub.maxExtensionOrder);
      } else {
        // Untied extension orders stay at EXT.p whatever the base does.
        setEveryBeta(order, basis.EXT.p);
      }
    }
    // The target order is what the element's integration orders are made from: a component
    // whose order was raised must be integrated at its new order.
    component.pTarget = order;
    // A component without dofs still gets its new order and target; only the coefficient transfer
    // is skipped.
    if (basis.dof > 0) transferToOrderRecord(component);
  });
}

}  // namespace qb
