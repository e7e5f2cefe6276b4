#include "physics/sl/slphysics.h"

#include <memory>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/sl/slmatptdatabase.h"
#include "physics/sl/slsubconfig.h"

namespace qb {

namespace {

[[noreturn]] void notBuiltYet(const char* operation) {
  QB_FATAL(std::string(operation) + " is not available\n");
}

}  // namespace

SLPhysics::~SLPhysics() = default;

// ---- the rigid-body quadrature ----

void SLRigidBodyQuad::setIntegrationOrder(int, void*) {
  notBuiltYet("SLRigidBodyQuad::setIntegrationOrder");
}

// ---- patch, field lists and term factors ----

bool SLPhysics::initOnPatch(PhyPatch* patchIn) {
  const bool result = PhyPhysics::initOnPatch(patchIn);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const auto option = [&sub](int i) {
    return i < sub.physics_options.extent(0) ? sub.physics_options(i) : 0;
  };
  solid.formulation = option(0);
  if (solid.formulation == 0) {
    QB_CHECK(patch != nullptr, "the solid physics needs its patch\n");
    if (patch->elementPreStageFlags.size() <= static_cast<std::size_t>(intSPreAssembly))
      patch->elementPreStageFlags.resize(5, 0);
    patch->elementPreStageFlags[intSPreAssembly] = 1;
  }
  solid.antiPlaneShear = option(1) != 0;
  return result;
}

int SLPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.emplace_back(pf_Disp, Val);
  fields.emplace_back(pf_Vel, Val);
  fields.emplace_back(pf_plm, Val);
  fields.emplace_back(pf_StrnL, Val);
  fields.emplace_back(pf_StrsL, Val);
  return 5;
}

int SLPhysics::callGetFieldList(std::vector<PhyFldC>& fields) {
  fields.emplace_back(pf_Disp, Val);
  fields.emplace_back(pf_Vel, Val);
  fields.emplace_back(pf_StrnL, Val);
  fields.emplace_back(pf_StrsL, Val);
  fields.emplace_back(pf_Vel, DT);
  return 5;
}

void SLPhysics::getKinematicDampingFields(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.emplace_back(pf_Vel, Val);
  fields.emplace_back(pf_plm, Val);
}

double SLPhysics::termFactor() const {
  QB_CHECK(peParent != nullptr, "the solid term factor needs the physics' element\n");
  const auto* sub = dynamic_cast<const SLSubConfig*>(&subConfigOfPhysics(subConfigIndex));
  QB_CHECK(sub != nullptr, "the solid physics needs a solid sub-configuration\n");
  const double h = PhyGeomInterface::getSpaceSize(peParent->geomPropBase);
  return sub->maxE / (h * h);
}

double SLPhysics::getTermFactor_Interior(int, double, int, ptCoords&, CellBasisValues&,
                                         const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getTermFactor_inflowT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                            const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getTermFactor_interiorT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getTermFactor_boundaryT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getScalarParameter(int) {
  QB_CHECK(patch != nullptr, "the solid physics' scalar parameter needs its patch\n");
  return patch->interfaceSum;
}

// ---- order requirements ----

void SLPhysics::getInteriorFields_Assembly(PhyAlphaBeta&) {
  notBuiltYet("SLPhysics::getInteriorFields_Assembly");
}

void SLPhysics::getInteriorFields_PostSol(PhyAlphaBeta& target) {
  getInteriorFields_Assembly(target);
}

void SLPhysics::getFacetFields_PreAssembly(PhyAlphaBeta&) {
  notBuiltYet("SLPhysics::getFacetFields_PreAssembly");
}

void SLPhysics::getFacetFields_Assembly(PhyAlphaBeta&) {
  notBuiltYet("SLPhysics::getFacetFields_Assembly");
}

void SLPhysics::getFacetFields_PostSol(PhyAlphaBeta& target) { getFacetFields_Assembly(target); }

// ---- star values ----

bool SLPhysics::Compute_RiemannStarValuesRotated(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                                 int, intStage, const FacetCrdFlags&, ValDValReq,
                                                 bool&, std::vector<PhyFldC>&,
                                                 std::vector<PhyFldC>&) {
  notBuiltYet("SLPhysics::Compute_RiemannStarValuesRotated");
}

// ---- material values ----

bool SLPhysics::getMatDBScalarPhysics(const GPDescriptor&, ptCoords&, int, int, vTensor<double>&,
                                      int, int) {
  notBuiltYet("SLPhysics::getMatDBScalarPhysics");
}

bool SLPhysics::getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*, int,
                                   vTensor<int>&) {
  notBuiltYet("SLPhysics::getMatFlagsPhysics");
}

int SLPhysics::getMaterialFlag(const GPDescriptor&, int) {
  notBuiltYet("SLPhysics::getMaterialFlag");
}

double SLPhysics::getMaterialScalar(const GPDescriptor&, ptCoords&, int, int) {
  notBuiltYet("SLPhysics::getMaterialScalar");
}

int SLPhysics::getStiffness(int, const GPDescriptor&, ptCoords&, int&, int&, vTensor<double>&,
                            vTensor<double>&, double&, double&, double&, bool, bool) {
  notBuiltYet("SLPhysics::getStiffness");
}

void SLPhysics::getStiffness(const GPDescriptor&, ptCoords&, vTensor<double>&) {
  notBuiltYet("SLPhysics::getStiffness");
}

void SLPhysics::stressFromStrain(const GPDescriptor&, ptCoords&, int, const vTensor<double>&,
                                 vTensor<double>&) {
  notBuiltYet("SLPhysics::stressFromStrain");
}

void SLPhysics::strainFromStress(const GPDescriptor&, ptCoords&, int, const vTensor<double>&,
                                 vTensor<double>&) {
  notBuiltYet("SLPhysics::strainFromStress");
}

void SLPhysics::stressDivergenceAt(const GPDescriptor&, ptCoords&, int, const vTensor<double>&,
                                   vTensor<double>&) {
  notBuiltYet("SLPhysics::stressDivergenceAt");
}

double SLPhysics::computeDilatationalSpeedAt(const GPDescriptor&, ptCoords&, int) {
  notBuiltYet("SLPhysics::computeDilatationalSpeedAt");
}

double SLPhysics::computeShearSpeedAt(const GPDescriptor&, ptCoords&, int) {
  notBuiltYet("SLPhysics::computeShearSpeedAt");
}

double SLPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) {
  notBuiltYet("SLPhysics::getWaveSpeed");
}

double SLPhysics::getViscousDampingAt(const GPDescriptor&, ptCoords&, int) {
  notBuiltYet("SLPhysics::getViscousDampingAt");
}

void SLPhysics::getImpedanceData(const GPDescriptor&, ptCoords&, int, PhyImpedanceData&) {
  notBuiltYet("SLPhysics::getImpedanceData");
}

namespace {

std::unique_ptr<PhyPhysics> makeSLPhysics(int) { return std::unique_ptr<PhyPhysics>(new SLPhysics()); }

}  // namespace

void registerSLPhysics() {
  registerPhysicsMaker(pt_SL, &makeSLPhysics);
  registerSLMatPtDatabase();
}

}  // namespace qb
