/*
 * Fills the pointer tables through which physics and tensor-field computations are chosen at run
 * time by computation type, field, stage or facet cell type. registerPhysicsDispatch only hands
 * the fill function to the run set-up; the tables get their contents when that function is called.
 * The tables indexed by computation type are cleared before they are filled, so a combination
 * without an entry is null and a caller has to test the cell before using it. The tables are
 * shared state, so filling has to come before the first lookup.
 */
#include "physics/core/phyphysicsdispatch.h"

#include "config/phyconfig.h"
#include "config/voigtmaps.h"
#include "physics/core/phyphysicsbase.h"

namespace qb {

namespace {

// The tensor-field cells: one small function per computation type, so that every cell is one
// plain pointer.
void tensorFieldValue(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                      CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  field.ComputeValueIntegrand(crds, fldVals, basisShapes, e_Index, req, rT);
}

// The computation type is a template argument rather than a parameter, so each type yields its own
// function with the common cell signature, and its address can be stored in the table.
template <compT C>
void tensorFieldDerivative(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                           CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  field.ComputeDerivativeIntegrand(C, crds, fldVals, basisShapes, e_Index, req, rT);
}

// The flux has its own method on the field and passes no computation type, so it cannot be an
// instance of the derivative template.
void tensorFieldXFlux(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                      CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  field.ComputeXFluxIntegrand(crds, fldVals, basisShapes, e_Index, req, rT);
}

// The same after the components' basis values are brought up to date with the run's request.
template <int Request>
void tensorFieldValueSetBasis(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                              CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  // The basis values must be updated before the integrand call, which receives the same
  // basisShapes. Request is fixed when the cell is chosen, while req still comes from the caller
  // and goes only to the integrand.
  field.setComponentBasisValues(crds, basisShapes, e_Index, Request);
  tensorFieldValue(field, crds, fldVals, basisShapes, e_Index, req, rT);
}

// C and Request are separate arguments because the relation is not one to one: DX, DXSym, Div and
// Curl are different computations that all use request 3.
template <compT C, int Request>
void tensorFieldDerivativeSetBasis(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT) {
  field.setComponentBasisValues(crds, basisShapes, e_Index, Request);
  tensorFieldDerivative<C>(field, crds, fldVals, basisShapes, e_Index, req, rT);
}

void fillTensorFieldTables() {
  // Every row is cleared in both tables first, so a type that is not assigned below stays null.
  // computeTensorFieldsDX relies on this when it tests its cell before the call.
  for (int c = 0; c < kPhyComputeRows; ++c) {
    PhyTensorFieldCompute[c] = nullptr;
    PhyTensorFieldComputeSetBasis[c] = nullptr;
  }
  // These cells expect the basis values to be computed already and go straight to the integrand.
  // The second table below covers the same ten types, so a caller can switch between the tables
  // without changing the row; a type added to one needs a cell in the other.
  PhyTensorFieldCompute[Val] = &tensorFieldValue;
  PhyTensorFieldCompute[DT] = &tensorFieldDerivative<DT>;
  PhyTensorFieldCompute[DX] = &tensorFieldDerivative<DX>;
  PhyTensorFieldCompute[DT2] = &tensorFieldDerivative<DT2>;
  PhyTensorFieldCompute[DXDT] = &tensorFieldDerivative<DXDT>;
  PhyTensorFieldCompute[DXY] = &tensorFieldDerivative<DXY>;
  PhyTensorFieldCompute[DXSym] = &tensorFieldDerivative<DXSym>;
  PhyTensorFieldCompute[XFlux] = &tensorFieldXFlux;
  PhyTensorFieldCompute[Div] = &tensorFieldDerivative<Div>;
  PhyTensorFieldCompute[Curl] = &tensorFieldDerivative<Curl>;

  PhyTensorFieldComputeSetBasis[Val] = &tensorFieldValueSetBasis<1>;
  PhyTensorFieldComputeSetBasis[DT] = &tensorFieldDerivativeSetBasis<DT, 2>;
  // The second template argument is the basis request that matches the first. The pairs are
  // written by hand and the compiler does not check them, so a wrong number would still build.
  PhyTensorFieldComputeSetBasis[DX] = &tensorFieldDerivativeSetBasis<DX, 3>;
  PhyTensorFieldComputeSetBasis[DT2] = &tensorFieldDerivativeSetBasis<DT2, 4>;
  PhyTensorFieldComputeSetBasis[DXDT] = &tensorFieldDerivativeSetBasis<DXDT, 5>;
  PhyTensorFieldComputeSetBasis[DXY] = &tensorFieldDerivativeSetBasis<DXY, 6>;
  PhyTensorFieldComputeSetBasis[DXSym] = &tensorFieldDerivativeSetBasis<DXSym, 3>;
  // The flux needs no basis values of its own.
  PhyTensorFieldComputeSetBasis[XFlux] = &tensorFieldXFlux;
  PhyTensorFieldComputeSetBasis[Div] = &tensorFieldDerivativeSetBasis<Div, 3>;
  PhyTensorFieldComputeSetBasis[Curl] = &tensorFieldDerivativeSetBasis<Curl, 3>;
  // A scalar field's DXSymDT, which the element asks of the field itself.
  installTensorFieldDXSymDT();
}

}  // namespace

// Fills the table indexed by computation type and field, and then the tables indexed by stage. The
// first is sparse: pf_Vel has Val, DT and DX cells, while pf_Disp has only Proj and Visual.
void fillPhyComputeTables() {
  // Clearing comes before the assignments, since running it later would erase them. Combinations
  // not listed below remain null.
  for (auto& row : PhyCompute)
    for (PhyComputeOp& cell : row) cell = nullptr;

  PhyCompute[Proj][pf_Disp] = &PhyPhysics::Compute_Proj_Disp;
  PhyCompute[Visual][pf_Disp] = &PhyPhysics::Compute_Visual_Disp;
  PhyCompute[Val][pf_Vel] = &PhyPhysics::Compute_Val_Vel;
  PhyCompute[DT][pf_Vel] = &PhyPhysics::Compute_DT_Vel;
  PhyCompute[DX][pf_Vel] = &PhyPhysics::Compute_DX_Vel;
  PhyCompute[Val][pf_StrnL] = &PhyPhysics::Compute_Val_StrnL;
  PhyCompute[DT][pf_StrnL] = &PhyPhysics::Compute_DT_StrnL;
  PhyCompute[Val][pf_plm] = &PhyPhysics::Compute_Val_plm;
  PhyCompute[DT][pf_plm] = &PhyPhysics::Compute_DT_plm;
  PhyCompute[Val][pf_StrsL] = &PhyPhysics::Compute_Val_StrsL;
  PhyCompute[Div][pf_StrsL] = &PhyPhysics::Compute_Div_StrsL;
  PhyCompute[Val][pf_StrsElasL] = &PhyPhysics::Compute_Val_StrsElasL;
  PhyCompute[Div][pf_StrsElasL] = &PhyPhysics::Compute_Div_StrsElasL;
  PhyCompute[Val][pf_Rho] = &PhyPhysics::Compute_Val_Rho;
  PhyCompute[Val][pf_uEnergy] = &PhyPhysics::Compute_Val_uEnergy;
  PhyCompute[Val][pf_kEnergy] = &PhyPhysics::Compute_Val_kEnergy;
  PhyCompute[Val][pf_tEnergy] = &PhyPhysics::Compute_Val_tEnergy;
  PhyCompute[Val][pf_dampingF] = &PhyPhysics::Compute_Val_dampingF;
  PhyCompute[Val][pf_EME] = &PhyPhysics::Compute_Val_EME;
  PhyCompute[Val][pf_EMEi] = &PhyPhysics::Compute_Val_EMEi;
  PhyCompute[Val][pf_EMEt] = &PhyPhysics::Compute_Val_EMEt;
  PhyCompute[Val][pf_EMH] = &PhyPhysics::Compute_Val_EMH;
  PhyCompute[Val][pf_EMHi] = &PhyPhysics::Compute_Val_EMHi;
  PhyCompute[Val][pf_EMHt] = &PhyPhysics::Compute_Val_EMHt;
  PhyCompute[Val][pf_EMHfX] = &PhyPhysics::Compute_Val_EMHfX;
  PhyCompute[Val][pf_EMD] = &PhyPhysics::Compute_Val_EMD;
  PhyCompute[Val][pf_EMDi] = &PhyPhysics::Compute_Val_EMDi;
  PhyCompute[Val][pf_EMDt] = &PhyPhysics::Compute_Val_EMDt;
  PhyCompute[Val][pf_EMB] = &PhyPhysics::Compute_Val_EMB;
  PhyCompute[Val][pf_EMBi] = &PhyPhysics::Compute_Val_EMBi;
  PhyCompute[Val][pf_EMBt] = &PhyPhysics::Compute_Val_EMBt;
  // Among the electromagnetic fields, only the D and B families have time-derivative cells here;
  // the E and H families have Val cells but none for DT.
  PhyCompute[DT][pf_EMD] = &PhyPhysics::Compute_DT_EMD;
  PhyCompute[DT][pf_EMDi] = &PhyPhysics::Compute_DT_EMDi;
  PhyCompute[DT][pf_EMDt] = &PhyPhysics::Compute_DT_EMDt;
  PhyCompute[DT][pf_EMB] = &PhyPhysics::Compute_DT_EMB;
  PhyCompute[DT][pf_EMBi] = &PhyPhysics::Compute_DT_EMBi;
  PhyCompute[DT][pf_EMBt] = &PhyPhysics::Compute_DT_EMBt;
  PhyCompute[Val][pf_EMJE] = &PhyPhysics::Compute_Val_EMJE;
  PhyCompute[Val][pf_EMJH] = &PhyPhysics::Compute_Val_EMJH;
  PhyCompute[Div][pf_EMJE] = &PhyPhysics::Compute_Div_EMJE;
  PhyCompute[Div][pf_EMJH] = &PhyPhysics::Compute_Div_EMJH;
  // The field constant ends in f but the method name does not; pf_EMSf is paired with
  // Compute_Val_EMS in the same way.
  PhyCompute[Val][pf_EMuf] = &PhyPhysics::Compute_Val_EMu;
  PhyCompute[Val][pf_EMui] = &PhyPhysics::Compute_Val_EMui;
  PhyCompute[Val][pf_EMut] = &PhyPhysics::Compute_Val_EMut;
  // Star and StarMV cells come in pairs: each field given one of them here is given the other as
  // well.
  PhyCompute[Star][pf_EMut] = &PhyPhysics::Compute_Star_EMut;
  PhyCompute[StarMV][pf_EMut] = &PhyPhysics::Compute_StarMV_EMut;
  PhyCompute[Star][pf_EMuEt] = &PhyPhysics::Compute_Star_EMuEt;
  PhyCompute[StarMV][pf_EMuEt] = &PhyPhysics::Compute_StarMV_EMuEt;
  PhyCompute[Star][pf_EMuHt] = &PhyPhysics::Compute_Star_EMuHt;
  PhyCompute[StarMV][pf_EMuHt] = &PhyPhysics::Compute_StarMV_EMuHt;
  PhyCompute[Val][pf_EMSf] = &PhyPhysics::Compute_Val_EMS;
  PhyCompute[Val][pf_EMSi] = &PhyPhysics::Compute_Val_EMSi;
  PhyCompute[Val][pf_EMSt] = &PhyPhysics::Compute_Val_EMSt;
  PhyCompute[Star][pf_EMSt] = &PhyPhysics::Compute_Star_EMSt;
  PhyCompute[StarMV][pf_EMSt] = &PhyPhysics::Compute_StarMV_EMSt;
  PhyCompute[Visual][pf_EMSt] = &PhyPhysics::Compute_Visual_EMSt;
  PhyCompute[Visual][pf_EMEt] = &PhyPhysics::Compute_Visual_EMEt;
  PhyCompute[Visual][pf_EMHt] = &PhyPhysics::Compute_Visual_EMHt;
  PhyCompute[DTVisual][pf_EMEt] = &PhyPhysics::Compute_DTVisual_EMEt;
  PhyCompute[DTVisual][pf_EMHt] = &PhyPhysics::Compute_DTVisual_EMHt;
  PhyCompute[dS][pf_RTEI] = &PhyPhysics::Compute_dS_RTEI;
  PhyCompute[Val][pf_BDM] = &PhyPhysics::Compute_Val_BDM;

  // The stage tables are indexed by the named stage constants, so the order of these assignments
  // does not matter. Each of them gets one entry for each of the five stages.
  PhyInteriorIntOrder[intSInitialGuess] = &PhyPhysics::getInteriorFields_InitialGuess;
  PhyInteriorIntOrder[intSPreAssembly] = &PhyPhysics::getInteriorFields_PreAssembly;
  PhyInteriorIntOrder[intSAssembly] = &PhyPhysics::getInteriorFields_Assembly;
  PhyInteriorIntOrder[intSPostSol] = &PhyPhysics::getInteriorFields_PostSol;
  PhyInteriorIntOrder[intSPostProcess] = &PhyPhysics::getInteriorFields_PostProcess;

  PhyFacetIntOrder[intSInitialGuess] = &PhyPhysics::getFacetFields_InitialGuess;
  PhyFacetIntOrder[intSPreAssembly] = &PhyPhysics::getFacetFields_PreAssembly;
  PhyFacetIntOrder[intSAssembly] = &PhyPhysics::getFacetFields_Assembly;
  PhyFacetIntOrder[intSPostSol] = &PhyPhysics::getFacetFields_PostSol;
  PhyFacetIntOrder[intSPostProcess] = &PhyPhysics::getFacetFields_PostProcess;

  PhyComputeInterior[intSInitialGuess] = &PhyPhysics::Compute_Interior_InitialGuess;
  PhyComputeInterior[intSPreAssembly] = &PhyPhysics::Compute_Interior_PreAssembly;
  PhyComputeInterior[intSAssembly] = &PhyPhysics::Compute_Interior_Assembly;
  PhyComputeInterior[intSPostSol] = &PhyPhysics::Compute_Interior_PostSol;
  PhyComputeInterior[intSPostProcess] = &PhyPhysics::Compute_Interior_PostProcess;

  // The neighbour table has no cell-type index, because its entries are all inflow forms; only the
  // stage selects among them.
  PhyComputeFacetNbr[intSInitialGuess] = &PhyPhysics::Compute_Facet_inflowT_Nbr_InitialGuess;
  PhyComputeFacetNbr[intSPreAssembly] = &PhyPhysics::Compute_Facet_inflowT_Nbr_PreAssembly;
  PhyComputeFacetNbr[intSAssembly] = &PhyPhysics::Compute_Facet_inflowT_Nbr_Assembly;
  PhyComputeFacetNbr[intSPostSol] = &PhyPhysics::Compute_Facet_inflowT_Nbr_PostSol;
  PhyComputeFacetNbr[intSPostProcess] = &PhyPhysics::Compute_Facet_inflowT_Nbr_PostProcess;

  PhyComputeBndry[intSInitialGuess] = &PhyPhysics::Compute_Bndry_InitialGuess;
  PhyComputeBndry[intSPreAssembly] = &PhyPhysics::Compute_Bndry_PreAssembly;
  PhyComputeBndry[intSAssembly] = &PhyPhysics::Compute_Bndry_Assembly;
  PhyComputeBndry[intSPostSol] = &PhyPhysics::Compute_Bndry_PostSol;
  PhyComputeBndry[intSPostProcess] = &PhyPhysics::Compute_Bndry_PostProcess;

  // Rows are stages and columns are cell types, both by position. The rows must therefore follow
  // the numeric order of the stage constants, and the columns that of the cell types:
  // kFacet[2][1], for example, is the inflow form of the assembly row. Column 0 is null in every
  // row, so a lookup with cell type 0 finds no facet operation.
  static constexpr PhyFacetStageOp kFacet[kPhyStageCount][kPhyCellTypeCount] = {
      {nullptr, &PhyPhysics::Compute_Facet_inflowT_InitialGuess,
       &PhyPhysics::Compute_Facet_outflowT_InitialGuess,
       &PhyPhysics::Compute_Facet_interiorT_InitialGuess,
       &PhyPhysics::Compute_Facet_boundaryT_InitialGuess},
      {nullptr, &PhyPhysics::Compute_Facet_inflowT_PreAssembly,
       &PhyPhysics::Compute_Facet_outflowT_PreAssembly,
       &PhyPhysics::Compute_Facet_interiorT_PreAssembly,
       &PhyPhysics::Compute_Facet_boundaryT_PreAssembly},
      {nullptr, &PhyPhysics::Compute_Facet_inflowT_Assembly,
       &PhyPhysics::Compute_Facet_outflowT_Assembly, &PhyPhysics::Compute_Facet_interiorT_Assembly,
       &PhyPhysics::Compute_Facet_boundaryT_Assembly},
      {nullptr, &PhyPhysics::Compute_Facet_inflowT_PostSol,
       &PhyPhysics::Compute_Facet_outflowT_PostSol, &PhyPhysics::Compute_Facet_interiorT_PostSol,
       &PhyPhysics::Compute_Facet_boundaryT_PostSol},
      {nullptr, &PhyPhysics::Compute_Facet_inflowT_PostProcess,
       &PhyPhysics::Compute_Facet_outflowT_PostProcess,
       &PhyPhysics::Compute_Facet_interiorT_PostProcess,
       &PhyPhysics::Compute_Facet_boundaryT_PostProcess}};
  // Built-in arrays cannot be assigned as a whole, so the cells are copied one by one, the null
  // column included.
  for (int s = 0; s < kPhyStageCount; ++s)
    for (int c = 0; c < kPhyCellTypeCount; ++c) PhyComputeFacet[s][c] = kFacet[s][c];
}

// Can be run again: the tables are cleared and refilled with the same pointers. While it runs,
// cells are briefly null, so no computation may be looking them up at the same time.
void initPhysicsDispatchTables() {
  fillPhyComputeTables();
  fillTensorFieldTables();
  initVoigtIndexMaps();
}

// Stores a function pointer and fills nothing itself, so it has to be called before the run set-up
// carries out its table fills. Calling it twice just stores the same pointer again.
void registerPhysicsDispatch() {
  // The run set-up's second table fill is the physics tables.
  phyConfigSetupSteps().tableFills[1] = &initPhysicsDispatchTables;
}

}  // namespace qb
