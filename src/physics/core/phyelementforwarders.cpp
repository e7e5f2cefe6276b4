// The element forwarders that call operations of the physics by name (not through a virtual
// slot): they live with those operations, above the element library.
#include <algorithm>
#include <ostream>

#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"

namespace qb {

bool PhyElementBase::isConverged() {
  for (PhyPhysics* p : physics)
    if (!p->checkTensorFieldConvergence()) return false;
  return true;
}

void PhyElementBase::addSolutionUpdate(int step, int numSteps) {
  for (PhyPhysics* p : physics) p->updateTensorFields(step, numSteps);
}

void PhyElementBase::transferTensorFieldBases() {
  for (PhyPhysics* p : physics) p->transferTensorFieldBases();
}

void PhyElementBase::writePointValues(ptCoords& crds, int e_Index, PhyIntCellBASE* cell,
                                      CellBasisValues& basisShapes, PhyFieldVals& fldVals,
                                      std::ostream& out, bool binary, bool labelled) {
  for (PhyPhysics* p : physics)
    p->writePointFieldValues(crds, e_Index, cell, basisShapes, fldVals, out, binary, labelled);
}

void PhyElementBase::postSolutionStep() {
  for (PhyPhysics* p : physics) p->finalizePostSolTerms();
}

bool PhyElementBase::queryAddedDiffusion(double& amount) {
  bool noneNeeded = true;
  for (PhyPhysics* p : physics) {
    double viscosity = 0.0;
    if (p->computeShockViscosity(viscosity)) continue;
    noneNeeded = false;
    amount = std::max(amount, viscosity);
  }
  return noneNeeded;
}

}  // namespace qb
