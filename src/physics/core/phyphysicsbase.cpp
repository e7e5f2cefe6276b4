#include "physics/core/phyphysicsbase.h"

#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

// The operations whose work is not in the physics core yet stop, naming themselves.
[[noreturn]] void notAvailable(const char* operation) {
  QB_FATAL(std::string(operation) + " is not available\n");
}

}  // namespace

// Members release themselves in reverse order of declaration.
PhyPhysics::~PhyPhysics() = default;

void PhyPhysics::addFields_inflowT(intStage, PhyAlphaBeta&, bool) {
  notAvailable("PhyPhysics::addFields_inflowT");
}

void PhyPhysics::addFields_outflowT(intStage, PhyAlphaBeta&, bool) {
  notAvailable("PhyPhysics::addFields_outflowT");
}

void PhyPhysics::addFields_boundaryT(intStage, PhyAlphaBeta&, bool) {
  notAvailable("PhyPhysics::addFields_boundaryT");
}

void PhyPhysics::addFields_interiorT(intStage, PhyAlphaBeta&, bool) {
  notAvailable("PhyPhysics::addFields_interiorT");
}

void PhyPhysics::addFields_Interior(intStage, PhyAlphaBeta&, bool) {
  notAvailable("PhyPhysics::addFields_Interior");
}

void PhyPhysics::getInteriorFields_InitialGuess(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getInteriorFields_InitialGuess");
}

void PhyPhysics::getInteriorFields_PreAssembly(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getInteriorFields_PreAssembly");
}

void PhyPhysics::getInteriorFields_Assembly(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getInteriorFields_Assembly");
}

void PhyPhysics::getInteriorFields_PostSol(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getInteriorFields_PostSol");
}

void PhyPhysics::getInteriorFields_PostProcess(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getInteriorFields_PostProcess");
}

void PhyPhysics::getFacetFields_InitialGuess(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getFacetFields_InitialGuess");
}

void PhyPhysics::getFacetFields_PreAssembly(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getFacetFields_PreAssembly");
}

void PhyPhysics::getFacetFields_Assembly(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getFacetFields_Assembly");
}

void PhyPhysics::getFacetFields_PostSol(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getFacetFields_PostSol");
}

void PhyPhysics::getFacetFields_PostProcess(PhyAlphaBeta&) {
  notAvailable("PhyPhysics::getFacetFields_PostProcess");
}

void PhyPhysics::initOnPatch(PhyPatch*) {
  notAvailable("PhyPhysics::initOnPatch");
}

void PhyPhysics::registerTensorFieldBases() {
  notAvailable("PhyPhysics::registerTensorFieldBases");
}

bool PhyPhysics::addTerms_InitialGuess_Interior(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_inflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_outflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_interiorT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_boundaryT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_Interior(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_inflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_outflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_interiorT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_boundaryT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_Assembly_Interior(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_Assembly_Interior");
}

bool PhyPhysics::addTerms_Assembly_inflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_Assembly_inflowT");
}

bool PhyPhysics::addTerms_Assembly_outflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_Assembly_outflowT");
}

bool PhyPhysics::addTerms_Assembly_interiorT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_Assembly_interiorT");
}

bool PhyPhysics::addTerms_Assembly_boundaryT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_Assembly_boundaryT");
}

bool PhyPhysics::addTerms_PostSol_Interior(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_PostSol_Interior");
}

bool PhyPhysics::addTerms_PostSol_inflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_PostSol_inflowT");
}

bool PhyPhysics::addTerms_PostSol_outflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_PostSol_outflowT");
}

bool PhyPhysics::addTerms_PostSol_interiorT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_PostSol_interiorT");
}

bool PhyPhysics::addTerms_PostSol_boundaryT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  notAvailable("PhyPhysics::addTerms_PostSol_boundaryT");
}

bool PhyPhysics::addTerms_PostProcess_Interior(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_inflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_outflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_interiorT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_boundaryT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

int PhyPhysics::computeExactSolutionValues(ptCoords&, PhyFieldVals&, int, PhyIntCellBASE*, CellBasisValues&, std::vector<vTensor<double>>&, intStage) {
  notAvailable("PhyPhysics::computeExactSolutionValues");
}

int PhyPhysics::computeExactSolutionExtraValues(ptCoords&, PhyFieldVals&, int, PhyIntCellBASE*, CellBasisValues&, std::vector<vTensor<double>>&, intStage) {
  return 0;
}

int PhyPhysics::callGetFieldList(std::vector<PhyFldC>& fields) {
  return getFieldList(fields);
}

void PhyPhysics::writeStageData(std::ostream&) {
  notAvailable("PhyPhysics::writeStageData");
}

double PhyPhysics::getTermFactor_Interior(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_inflowT_sdx(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_inflowT_sdt(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_outflowT_sdx(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_outflowT_sdt(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_interiorT_sdx(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_interiorT_sdt(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_boundaryT_sdx(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_boundaryT_sdt(int, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

bool PhyPhysics::beginStage_InitialGuess() {
  return true;
}

bool PhyPhysics::endStage_InitialGuess() {
  return true;
}

bool PhyPhysics::beginStage_PreAssembly() {
  return true;
}

bool PhyPhysics::endStage_PreAssembly() {
  return true;
}

bool PhyPhysics::beginStage_Assembly() {
  return true;
}

bool PhyPhysics::endStage_Assembly() {
  return true;
}

bool PhyPhysics::beginStage_PostSol() {
  notAvailable("PhyPhysics::beginStage_PostSol");
}

bool PhyPhysics::endStage_PostSol() {
  return true;
}

bool PhyPhysics::beginStage_PostProcess() {
  return true;
}

bool PhyPhysics::endStage_PostProcess() {
  return true;
}

void PhyPhysics::Compute_Proj_Disp(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Visual_Disp(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_DT_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_DX_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_StrnL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_DT_StrnL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_plm(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_DT_plm(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_StrsL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Div_StrsL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_StrsElasL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Div_StrsElasL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_Rho(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_uEnergy(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_kEnergy(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_tEnergy(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_dampingF(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_EME(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMEi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMH(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMHi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMHfX(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMD(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMDi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMDt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMB(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMBi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMBt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMD(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMDi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMDt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMB(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMBi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMBt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMJE(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMJH(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Div_EMJE(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Div_EMJH(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMu(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMui(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMut(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMut(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMut(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMuEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMuEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMuHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMuHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMS(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMSi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Visual_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Visual_EMEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Visual_EMHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DTVisual_EMEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DTVisual_EMHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_dS_RTEI(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_BDM(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_Nbr_InitialGuess");
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_Nbr_PreAssembly");
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_Assembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_Nbr_Assembly");
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_Nbr_PostSol");
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr_PostProcess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_Nbr_PostProcess");
}

bool PhyPhysics::Compute_Facet_inflowT_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_InitialGuess");
}

bool PhyPhysics::Compute_Facet_inflowT_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_PreAssembly");
}

bool PhyPhysics::Compute_Facet_inflowT_Assembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_Assembly");
}

bool PhyPhysics::Compute_Facet_inflowT_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_PostSol");
}

bool PhyPhysics::Compute_Facet_inflowT_PostProcess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_PostProcess");
}

bool PhyPhysics::Compute_Facet_outflowT_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Facet_outflowT_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_outflowT_PreAssembly");
}

bool PhyPhysics::Compute_Facet_outflowT_Assembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_outflowT_Assembly");
}

bool PhyPhysics::Compute_Facet_outflowT_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_outflowT_PostSol");
}

bool PhyPhysics::Compute_Facet_outflowT_PostProcess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_outflowT_PostProcess");
}

bool PhyPhysics::Compute_Facet_interiorT_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Facet_interiorT_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_interiorT_PreAssembly");
}

bool PhyPhysics::Compute_Facet_interiorT_Assembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_interiorT_Assembly");
}

bool PhyPhysics::Compute_Facet_interiorT_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_interiorT_PostSol");
}

bool PhyPhysics::Compute_Facet_interiorT_PostProcess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_interiorT_PostProcess");
}

bool PhyPhysics::Compute_Facet_boundaryT_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Facet_boundaryT_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_boundaryT_PreAssembly");
}

bool PhyPhysics::Compute_Facet_boundaryT_Assembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_boundaryT_Assembly");
}

bool PhyPhysics::Compute_Facet_boundaryT_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_boundaryT_PostSol");
}

bool PhyPhysics::Compute_Facet_boundaryT_PostProcess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Facet_boundaryT_PostProcess");
}

bool PhyPhysics::Compute_Bndry_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Bndry_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Bndry_PreAssembly");
}

bool PhyPhysics::Compute_Bndry_Assembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Bndry_Assembly");
}

bool PhyPhysics::Compute_Bndry_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Bndry_PostSol");
}

bool PhyPhysics::Compute_Bndry_PostProcess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_Bndry_PostProcess");
}

bool PhyPhysics::Compute_Interior_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  return false;
}

bool PhyPhysics::Compute_Interior_PreAssembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Interior_PreAssembly");
}

bool PhyPhysics::Compute_Interior_Assembly(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Interior_Assembly");
}

bool PhyPhysics::Compute_Interior_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Interior_PostSol");
}

bool PhyPhysics::Compute_Interior_PostProcess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) {
  notAvailable("PhyPhysics::Compute_Interior_PostProcess");
}

void PhyPhysics::Compute_ADEInteriorTerms(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::fillFromInitialData(ptCoords&, PhyFieldVals&, int, int) {
  notAvailable("PhyPhysics::fillFromInitialData");
}

bool PhyPhysics::Compute_StarValues(ptCoords&, PhyPhysics*, PhyFieldVals&, CellBasisValues&, int, int, intStage, starFT, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_StarValues");
}

bool PhyPhysics::Compute_FacetStarValues(ptCoords&, PhyPhysics*, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&, bool&) {
  notAvailable("PhyPhysics::Compute_FacetStarValues");
}

bool PhyPhysics::Compute_BoundaryStarValues(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_BoundaryStarValues");
}

bool PhyPhysics::Compute_InteriorStarValues(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_InteriorStarValues");
}

bool PhyPhysics::Compute_RiemannStarValues(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&, ValDValReq, bool&, std::vector<PhyFldC>&, std::vector<PhyFldC>&) {
  notAvailable("PhyPhysics::Compute_RiemannStarValues");
}

bool PhyPhysics::Compute_InteriorStarValues_Riemann(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_InteriorStarValues_Riemann");
}

bool PhyPhysics::Compute_RiemannStarValuesRotated(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&, ValDValReq, bool&, std::vector<PhyFldC>&, std::vector<PhyFldC>&) {
  notAvailable("PhyPhysics::Compute_RiemannStarValuesRotated");
}

bool PhyPhysics::Compute_InteriorStarValues_Riemann2(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_InteriorStarValues_Riemann2");
}

bool PhyPhysics::getPatchInitFlags(std::array<int, 4>&) {
  return false;
}

bool PhyPhysics::Compute_StarValuesMark(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&, ValDValReq, std::vector<PhyFldC>&) {
  notAvailable("PhyPhysics::Compute_StarValuesMark");
}

bool PhyPhysics::Compute_RigidBoundaryStarValues(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, const FacetCrdFlags&, ValDValReq, std::vector<PhyFldC>&) {
  notAvailable("PhyPhysics::Compute_RigidBoundaryStarValues");
}

bool PhyPhysics::Compute_InitialCondition(const std::vector<double>&, const std::vector<PhyFldC>&, ptCoords&, PhyFieldVals&, CellBasisValues&, intStage) {
  notAvailable("PhyPhysics::Compute_InitialCondition");
}

bool PhyPhysics::Compute_InitialConditionPhysics(const std::vector<double>&, const std::vector<PhyFldC>&, ptCoords&, PhyFieldVals&, CellBasisValues&, intStage) {
  QB_FATAL("function should be provided by derived class!\n");
}

void PhyPhysics::Compute_InitialConditionPost(const std::vector<double>&, const std::vector<PhyFldC>&, ptCoords&, PhyFieldVals&, CellBasisValues&, intStage) {}

bool PhyPhysics::Compute_FacetInflowFromIC(const std::vector<PhyFldC>&, ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage) {
  notAvailable("PhyPhysics::Compute_FacetInflowFromIC");
}

void PhyPhysics::Compute_NeighbourFieldList(PhyElementBase*, const std::vector<PhyFldC>&, ptCoords&, PhyFieldVals&, CellBasisValues&, ValDValReq, int) {
  notAvailable("PhyPhysics::Compute_NeighbourFieldList");
}

bool PhyPhysics::Compute_Facet_inflowT_Nbr(const std::vector<PhyFldC>&, ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage) {
  notAvailable("PhyPhysics::Compute_Facet_inflowT_Nbr");
}

void PhyPhysics::getKinematicDampingFields(std::vector<PhyFldC>&) {}

void PhyPhysics::Transfer_InflowTerms(ptCoords&, PhyFieldVals&, int, ValDValReq, int) {
  notAvailable("PhyPhysics::Transfer_InflowTerms");
}

bool PhyPhysics::Compute_BoundaryValues(ptCoords&, const std::vector<PhyFldC>&, PhyFieldVals&, CellBasisValues&, ValDValReq, int, BndryFT, intStage, const FacetCrdFlags&, int) {
  notAvailable("PhyPhysics::Compute_BoundaryValues");
}

bool PhyPhysics::Compute_NonverticalBoundaryFlux(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("Derived physics must provide this function to compute fluxes on nonvertical physics. Refer to this function in SLPhysics.\n");
}

void PhyPhysics::getImpedanceData(const GPDescriptor&, ptCoords&, vTensor<double>&) {
  QB_FATAL("Subclass must provide the virtual function, see SLPhysics\n");
}

void PhyPhysics::Compute_BCValues(const GPDescriptor&, ptCoords&, BndryFT, std::vector<vTensor<double>>&) {
  QB_FATAL("function should be provided by derived class!\n");
}

int PhyPhysics::hasPolySolnFldAt(const GPDescriptor&) {
  notAvailable("PhyPhysics::hasPolySolnFldAt");
}

bool PhyPhysics::Compute_SourceTerm(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int, intStage, const FacetCrdFlags&) {
  notAvailable("PhyPhysics::Compute_SourceTerm");
}

void PhyPhysics::prepareSourceTerm(ptCoords&, PhyFieldVals&, int) {}

bool PhyPhysics::Compute_SourceTermPhysics(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int, intStage) {
  return false;
}

int PhyPhysics::getIntegerHookA(const GPDescriptor&) {
  return 0;
}

bool PhyPhysics::Compute_PointValues_EM(const GPDescriptor&, ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage, int) {
  return false;
}

void PhyPhysics::getMatDBValues(const GPDescriptor&, ptCoords&, int, const std::vector<int>&, std::vector<bool>&, std::map<int, vTensor<double>>&, int) {
  notAvailable("PhyPhysics::getMatDBValues");
}

bool PhyPhysics::getMatDBScalar(const GPDescriptor&, ptCoords&, int, int, vTensor<double>&, int, int) {
  notAvailable("PhyPhysics::getMatDBScalar");
}

void PhyPhysics::getMatDBValuesBase(const GPDescriptor& desc, ptCoords& crds, int kind, int frame, const std::vector<int>& keys, const std::vector<int>& keyArgs, std::vector<bool>& found, std::map<int, vTensor<double>>& target) {
  found.assign(keys.size(), false);
  // Only answered keys get an entry, under the key itself.
  vTensor<double> value;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int extra = i < keyArgs.size() ? keyArgs[i] : 0;
    value = vTensor<double>();
    if (getMatDBScalarPhysics(desc, crds, kind, keys[i], value, frame, extra)) {
      found[i] = true;
      target[keys[i]] = value;
    }
  }
}

bool PhyPhysics::getMatDBScalarPhysics(const GPDescriptor&, ptCoords&, int, int, vTensor<double>&, int, int) {
  QB_FATAL("function should be provided by the derived class!\n");
}

int PhyPhysics::getIntegerHookB(const GPDescriptor&) {
  return 0;
}

bool PhyPhysics::getMatFlags(const GPDescriptor&, int, int, vTensor<double>&) {
  notAvailable("PhyPhysics::getMatFlags");
}

bool PhyPhysics::getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*, int, vTensor<double>&) {
  QB_FATAL("function should be provided by the derived class!\n");
}

int PhyPhysics::hasExactSolutionAt(const GPDescriptor&) {
  notAvailable("PhyPhysics::hasExactSolutionAt");
}

int PhyPhysics::hasDescriptorDataA(const GPDescriptor&) {
  notAvailable("PhyPhysics::hasDescriptorDataA");
}

int PhyPhysics::hasDescriptorDataB(const GPDescriptor&) {
  notAvailable("PhyPhysics::hasDescriptorDataB");
}

double PhyPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) {
  QB_FATAL("Function should be provided at derived class level!\n");
}

bool PhyPhysics::compareWithBase(ptCoords&, PhyFieldVals&, CellBasisValues&, ValDValReq, int, int, compT, compT) {
  notAvailable("PhyPhysics::compareWithBase");
}

bool PhyPhysics::preStarHook(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage) {
  return true;
}

bool PhyPhysics::preStarHook2(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage) {
  return true;
}

void PhyPhysics::Compute_CLTerm(PhyTensorField&, ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq) {
  QB_FATAL("derived class should provide the function!\n");
}

void PhyPhysics::printSubConfigFields(std::ostream&) {
  notAvailable("PhyPhysics::printSubConfigFields");
}

void PhyPhysics::printTensorFieldFlag(std::ostream&) {
  notAvailable("PhyPhysics::printTensorFieldFlag");
}

void PhyPhysics::scalarInputHook(int, double) {}

int PhyPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.clear();
  for (const PhyTensorField& field : tensorFld) fields.emplace_back(field.pFld, Val);
  return numTFields;
}

void PhyPhysics::printFields(std::ostream&) {
  notAvailable("PhyPhysics::printFields");
}

bool PhyPhysics::Compute_SecondaryPhysics(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage) {
  return false;
}

double PhyPhysics::getScalarParameter(int) {
  return 0.0;
}

int PhyPhysics::collectFieldIndices(std::vector<int>&) {
  notAvailable("PhyPhysics::collectFieldIndices");
}

void PhyPhysics::printAdaptivityFields(std::ostream&) {
  notAvailable("PhyPhysics::printAdaptivityFields");
}

int PhyPhysics::getMaxAdaptiveOrder() {
  return -1;
}

void PhyPhysics::getOrderCounts(std::vector<int>&) {
  notAvailable("PhyPhysics::getOrderCounts");
}

void PhyPhysics::transferBasis(const PhyAlphaBeta&) {
  notAvailable("PhyPhysics::transferBasis");
}

void PhyPhysics::advDiffHook0(double&) {}

void PhyPhysics::advDiffHook1(double&) {}

void PhyPhysics::advDiffHook2(std::vector<int>&) {}

void PhyPhysics::advDiffHook3(std::vector<int>&) {}

void PhyPhysics::advDiffHook4(std::vector<double>&) {}

void PhyPhysics::releaseFieldTensors() {
  notAvailable("PhyPhysics::releaseFieldTensors");
}

void PhyPhysics::getStiffness(const GPDescriptor&, ptCoords&, vTensor<double>&) {
  QB_FATAL("Subclass must provide the function\n");
}

int PhyPhysics::initSubConfigData() {
  return -1;
}

FemAsbmlyInst& PhyPhysics::getTermTable() {
  notAvailable("PhyPhysics::getTermTable");
}

}  // namespace qb
