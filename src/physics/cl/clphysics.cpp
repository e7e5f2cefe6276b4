#include "physics/cl/clphysics.h"

#include <memory>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"

namespace qb {

CLPhysics::~CLPhysics() = default;

bool CLPhysics::Compute_RiemannStarValues(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int,
                                          intStage, const FacetCrdFlags&, ValDValReq, bool&,
                                          std::vector<PhyFldC>&, std::vector<PhyFldC>&) {
  QB_FATAL("Need to implement this in specific physics \n");
}

bool CLPhysics::computeFluxMagnitude(ptCoords&, PhyFieldVals&, ptCoords*, int, ValDValReq, int) {
  QB_FATAL("funciton not implemented.\n");
}

bool CLPhysics::computeSpaceFlux(ptCoords&, PhyElementFields&, ValDValReq, int, int) {
  QB_FATAL("Specific CL physics should implement this now \n");
}

bool CLPhysics::computeTimeFlux(const GPDescriptor&, ptCoords&, PhyElementFields&, ValDValReq, int,
                                int) {
  QB_FATAL("Specific CL physics should implement this now \n");
}

double CLPhysics::getPointParameter(ptCoords&, int) {
  QB_FATAL("CLPhysics::getPointParameter is not available\n");
}

namespace {

// The conservation-law type of a sub-configuration: its first physics option.
int clTypeOfSubConfig(int) {
  QB_FATAL("the conservation-law type of a sub-configuration is not available\n");
}

std::unique_ptr<PhyPhysics> makeCLPhysics(int subConfigIndex) {
  return makeCLPhysicsOfType(clTypeOfSubConfig(subConfigIndex));
}

}  // namespace

std::unique_ptr<PhyPhysics> makeCLPhysicsOfType(int clType) {
  if (clType == 2) return std::unique_ptr<PhyPhysics>(new ThermalPhysics());
  if (clType == 3) return std::unique_ptr<PhyPhysics>(new AdvDiffPhysics());
  QB_PLAIN_ERROR("Wrong CL type in ICLUserFuncFactory");
}

void registerCLPhysics() { registerPhysicsMaker(pt_CL, &makeCLPhysics); }

}  // namespace qb
