/*
 * Holds what the conservation-law physics share and the route by which they are built. Operations
 * that depend on a concrete law stop with a message here, so a derived physics has to override
 * each one it lets callers reach. The tensor-field loops and the interface check work as they
 * stand for a derived class. For building, registerCLPhysics hands the factory a maker under
 * pt_CL; that maker turns a sub-configuration index into a law type through the global run
 * configuration, which must therefore be loaded before a physics is made.
 */
#include "physics/cl/clphysics.h"

#include <memory>
#include <string>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/element/phyfieldvals.h"
#include "physics/cl/clsubconfig.h"
#include "physics/core/physicsfactory.h"

namespace qb {

CLPhysics::~CLPhysics() = default;

ValDValReq CLPhysics::getStageFlags(int intST) { return getConservationStageFlags(intST); }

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

void CLPhysics::computeTensorFieldValuesAtSide(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int rT,
                                               ValDValReq req) {
  for (PhyTensorField& field : tensorFld)
    field.ComputeValueIntegrand(crds, fldVals, basisShapes, e_Index, req, rT);
}

void CLPhysics::computeTensorFieldDerivativesAtSide(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT, ValDValReq req) {
  // Each field gets its spatial gradient and then its time derivative before the next field is
  // touched; both calls receive the same request and frame selector.
  for (PhyTensorField& field : tensorFld) {
    field.ComputeDXIntegrand(crds, fldVals, basisShapes, e_Index, req, rT);
    field.ComputeDTIntegrand(crds, fldVals, basisShapes, e_Index, req, rT);
  }
}

void CLPhysics::checkInterfaceForSharedStars(ptCoords& crds, PhyFieldVals& fldVals,
                                             const FacetCrdFlags& crdFlags, phyF primary,
                                             phyF flux, bool& onBothSides,
                                             std::vector<PhyFldC>& copyList) {
  // A boundary facet skips the material comparison but still reaches the common ending below.
  if (fldVals.cellT.ct != boundaryT) {
    // The size tests come first so that a facet with a single coordinate entry yields a null
    // descriptor and the message below, not a request for slot 1.
    const GPDescriptor* a = crds.eCrdFacet.size() > 0 ? crds.getGPDescriptor(0) : nullptr;
    const GPDescriptor* b = crds.eCrdFacet.size() > 1 ? crds.getGPDescriptor(1) : nullptr;
    if (a == nullptr || b == nullptr)
      QB_FATAL("the facet point has no material descriptor on both sides\n");
    // The descriptors are compared by content, so two cells with separate but equal descriptor
    // objects pass.
    if (!(*a == *b)) {
      // Both branches stop; the facet's orientation only selects the message.
      if (crdFlags.isTimeNegligible())
        QB_FATAL("Distinct Riemann values on both sides of interface not implemented yet\n");
      QB_FATAL("a material interface with distinct material properties on two sides is not "
               "vertical\n");
    }
  }
  onBothSides = false;
  // The entries are appended and the list is not cleared, so a second call with the same list
  // leaves eight entries instead of four.
  copyList.emplace_back(primary, TFluxStar);
  copyList.emplace_back(primary, XFluxStar);
  copyList.emplace_back(flux, TFluxStar);
  copyList.emplace_back(flux, XFluxStar);
}

namespace {

// The conservation-law type of a sub-configuration: its first physics option.
int clTypeOfSubConfig(int subConfigIndex) {
  QB_CHECK(phyConf != nullptr, "a conservation-law physics needs the run configuration\n");
  const auto& subConfigs = phyConf->subConf;
  // The range test must precede the null test, which indexes the vector.
  QB_CHECK(subConfigIndex >= 0 && subConfigIndex < static_cast<int>(subConfigs.size()) &&
               subConfigs[subConfigIndex] != nullptr,
           "no sub-configuration " + std::to_string(subConfigIndex) +
               " for a conservation-law physics\n");
  const blitz::Array<int, 1>& options = subConfigs[subConfigIndex]->physics_options;
  QB_CHECK(options.size() > 0, "the sub-configuration " + std::to_string(subConfigIndex) +
                                   " names no conservation-law type\n");
  // Blitz arrays may start at a base other than 0, so the first option is read at the lower bound.
  // Options (3, 7) give type 3, which makeCLPhysicsOfType builds as AdvDiffPhysics.
  return options(options.lbound(0));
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

void registerCLPhysics() {
  registerPhysicsMaker(pt_CL, &makeCLPhysics);
  registerCLSubConfig();
}

}  // namespace qb
