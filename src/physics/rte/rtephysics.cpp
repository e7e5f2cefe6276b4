#include "physics/rte/rtephysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "common/fatalerror.h"
#include "numerics/phyintcell.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/physicsfactory.h"
#include "physics/rte/rtesubconfig.h"

namespace qb {

RTEPhysics::~RTEPhysics() = default;

namespace {

std::unique_ptr<PhyPhysics> makeRTEPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new RTEPhysics());
}

RTESubConfig& rteSubConfigOrStop() {
  RTESubConfig* sub = runRTESubConfig();
  if (sub == nullptr || !sub->rteManager)
    QB_FATAL("the run has no radiative-transfer sub-configuration with its RTE block\n");
  return *sub;
}

// Flagged boundary facets are left out of the integration.
bool excludeFlaggedBoundary(const PhyIntCellBASE& cell) {
  return rteSubConfigOrStop().isFlaggedBoundaryCell(cell);
}

double angularWeightOfPoint(const newMesh::CellH& cell, const ptCoords& point) {
  return rteSubConfigOrStop().rteManager->getAngularWeight(cell, point);
}

}  // namespace

void registerRTEPhysics() {
  registerPhysicsMaker(pt_RTE, &makeRTEPhysics);
  registerRTESubConfig();
  setRadiativeTransferCellOperations(&excludeFlaggedBoundary, &angularWeightOfPoint);
}

}  // namespace qb
