// The electromagnetic physics object: Maxwell's equations in E/H form at the points of one element.
// Every quantity of a point (E and H of each kind, D and B, currents and their divergence, energy
// densities, the Poynting vector, visual values and material values) lives in the point's
// field-value holder, which is the cache: each computation returns at once when its result is
// already there.
#pragma once

#include <array>
#include <iosfwd>
#include <vector>

#include "config/flagdataset.h"
#include "numerics/cellbasisvalues.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/em/emauxfunctions_stars.h"
#include "physics/em/tensorinstructionset.h"
#include "tensor/gtensorfld.h"

namespace qb {

class EMICMat;
class EMSubConfig;

class EMPhysics : public PhyPhysics {
public:
  // Kinds of a field table row of the sub-configuration.
  enum EMKind : int { kFEM = 0, kInc = 1, kTotal = 2 };

  EMPhysics() = default;
  ~EMPhysics() override;

  // Borrowed; null until initSubConfigData.
  EMICMat* emICMat = nullptr;
  EMSubConfig* emSubConf = nullptr;

  // ---- binding ----
  // The material key (the first flag of the element's descriptor, 0 without one), the
  // sub-configuration of the physics and the material block of the key. A key without a block
  // stops with "no EM material block for key k"; nothing is inserted. Returns the key.
  int initSubConfigData() override;
  // The same for a given key (the element's descriptor is read by the override above).
  int bindToMaterial(int key);

  // ---- point computations (request arguments first) ----
  // E and H of kind k with component type c.
  void computeUValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT, compT c, int k);
  // D and B of kind k with component type c; slotKind 1 stores values, 0 shape entries.
  void computeFieldValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                          int e_Index, ValDValReq req, int rT, compT c, int k, int slotKind,
                          bool checkFirst);
  void computeJ(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes, int e_Index,
                ValDValReq req, int rT);
  void computeDivJ(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                   int e_Index, ValDValReq req, int rT);
  void computePoynting(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT, int k, compT c);
  void computeEnergyDensity(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                            int e_Index, ValDValReq req, int rT, int k, compT c);
  // The material entries of blocks (i, j) at the point into fields (cVal at the point's side).
  void computeMaterialPointValues(const GPDescriptor& desc, ptCoords& crds,
                                  PhyElementFields& fields, int e_Index);
  // The incident field of the point (U[Inc] of c's base type, Val or DT; a DT computation gives
  // values and time derivatives together and is skipped only when both rates are present).
  virtual void computeIncidentValues(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                     int rT, compT c);
  // In the scattered-field formulation: total = FEM + incident (towardTotal) or FEM = total -
  // incident, with type c (the incident part of c's base type, Val or DT, derivatives taken as
  // zero); recomputeIncident computes the incident part first, withFluxes D and B of the target
  // kind after. Nothing in the total-field formulation.
  void transferScatteredTotal(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT, compT c, bool towardTotal,
                              bool withFluxes, bool recomputeIncident);

  // ---- the virtual operations of the base ----
  void getInteriorFields_Assembly(PhyAlphaBeta& target) override;

  double getTermFactor_Interior(int termIndex, double w, int e_Index, ptCoords& crds,
                                CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                PhyFieldVals& fldVals) override;
  double getTermFactor_inflowT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                   CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                   PhyFieldVals& fldVals) override;
  double getTermFactor_inflowT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                   CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                   PhyFieldVals& fldVals) override;
  double getTermFactor_outflowT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                    CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                    PhyFieldVals& fldVals) override;
  double getTermFactor_outflowT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                    CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                    PhyFieldVals& fldVals) override;
  double getTermFactor_interiorT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;
  double getTermFactor_interiorT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;
  double getTermFactor_boundaryT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;
  double getTermFactor_boundaryT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;

#define QB_EM_CELL(name)                                                                     \
  void name(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes, int e_Index, \
            ValDValReq req, int rT) override;
  QB_EM_CELL(Compute_Val_EME)
  QB_EM_CELL(Compute_Val_EMEi)
  QB_EM_CELL(Compute_Val_EMEt)
  QB_EM_CELL(Compute_Val_EMH)
  QB_EM_CELL(Compute_Val_EMHi)
  QB_EM_CELL(Compute_Val_EMHt)
  QB_EM_CELL(Compute_Val_EMHfX)
  QB_EM_CELL(Compute_Val_EMD)
  QB_EM_CELL(Compute_Val_EMDi)
  QB_EM_CELL(Compute_Val_EMDt)
  QB_EM_CELL(Compute_Val_EMB)
  QB_EM_CELL(Compute_Val_EMBi)
  QB_EM_CELL(Compute_Val_EMBt)
  QB_EM_CELL(Compute_DT_EMD)
  QB_EM_CELL(Compute_DT_EMDi)
  QB_EM_CELL(Compute_DT_EMDt)
  QB_EM_CELL(Compute_DT_EMB)
  QB_EM_CELL(Compute_DT_EMBi)
  QB_EM_CELL(Compute_DT_EMBt)
  QB_EM_CELL(Compute_Val_EMJE)
  QB_EM_CELL(Compute_Val_EMJH)
  QB_EM_CELL(Compute_Div_EMJE)
  QB_EM_CELL(Compute_Div_EMJH)
  QB_EM_CELL(Compute_Val_EMu)
  QB_EM_CELL(Compute_Val_EMui)
  QB_EM_CELL(Compute_Val_EMut)
  QB_EM_CELL(Compute_Star_EMut)
  QB_EM_CELL(Compute_StarMV_EMut)
  QB_EM_CELL(Compute_Star_EMuEt)
  QB_EM_CELL(Compute_StarMV_EMuEt)
  QB_EM_CELL(Compute_Star_EMuHt)
  QB_EM_CELL(Compute_StarMV_EMuHt)
  QB_EM_CELL(Compute_Val_EMS)
  QB_EM_CELL(Compute_Val_EMSi)
  QB_EM_CELL(Compute_Val_EMSt)
  QB_EM_CELL(Compute_Star_EMSt)
  QB_EM_CELL(Compute_StarMV_EMSt)
  QB_EM_CELL(Compute_Visual_EMSt)
  QB_EM_CELL(Compute_Visual_EMEt)
  QB_EM_CELL(Compute_Visual_EMHt)
  QB_EM_CELL(Compute_DTVisual_EMEt)
  QB_EM_CELL(Compute_DTVisual_EMHt)
#undef QB_EM_CELL

  // Four pairs: the mode's fields (EMH, EME, none, EMHfX; the last none in extra-field mode 1)
  // when the sub-configuration has the extra field; false otherwise.
  bool getPatchInitFlags(std::array<int, 4>& flags) override;
  // With the extra field: (EME, Val), (EMD, Val), then a stop (the damping of that case is not
  // worked out). Without it: empty.
  void getKinematicDampingFields(std::vector<PhyFldC>& fields) override;
  // Material values of a point (cell kind: 0 interior, 1 inflowT ... 4 boundaryT); true.
  bool Compute_PointValues_EM(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                              CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                              int kind, PhyPointValueMap& computed) override;
  // The cached wave speed once positive; else the material's at the point, the cache only
  // growing.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
  // The cached wave speed goes: the next ask takes the material's at its point.
  void forgetCellValues() override { cachedWaveSpeed = -1.0; }
  // E, H, D, B of the FEM kind, values; 4.
  int getFieldList(std::vector<PhyFldC>& fields) override;
  // E and H total, then D, B and u total unless the facet is vertical, then S total; each as
  // value, star and star minus value, one per line.
  void printAdaptivityFields(std::ostream& out) override;
  // The list of printAdaptivityFields; verticalFacet drops D, B and u.
  void adaptivityFieldList(bool verticalFacet, std::vector<PhyFldC>& out) const;

  // The point as the material instructions evaluate it: its space coordinates (when the point
  // has them split), the point and the field values.
  static gEvalPoint evalPointAt(ptCoords& crds, PhyElementFields* fields);

  // The cached wave speed (starts at -1.0).
  double cachedWaveSpeed = -1.0;
  // Facet of the printed adaptivity fields is vertical (set by the caller of the printer).
  bool adaptivityFacetVertical = false;


  // ---- data of specific problems: initial, boundary, incident and source values ----
  // Each tries, in order, the running slab instant, the exact or reference solution, an
  // incident-wave set-up, then the built-in problem of the sub-configuration's icbcNo.

  // Initial E and H (3-vectors) at the point of the element descriptor. True when this did not
  // provide them (the caller keeps its own), false when E and H were set. mode 11 leaves an exact
  // solution's values to the caller.
  bool computeSpecificICValues(const GPDescriptor& elementDesc, ptCoords& crds,
                               vTensor<double>& E, vTensor<double>& H, int mode);
  // Boundary values E, H and their component flags (1 prescribed) at a boundary point. mode starts
  // at 0; bcType is the boundary load number; with requestFlag set, given reports whether the
  // values are to be applied. Returns 0 unless the exact solution's boundary operation says
  // otherwise.
  int computeSpecificBCValues(const GPDescriptor& boundaryDesc, const GPDescriptor& otherDesc,
                              ptCoords& crds, vTensor<double>& E, vTensor<int>& EFlags,
                              vTensor<double>& H, vTensor<int>& HFlags, int& mode,
                              const std::vector<double>& normal, int bcType, bool requestFlag,
                              int& given);
  // The incident E and its time derivative of a load number (record: the element's flag data,
  // whose scalar 0 is the frequency; null for none). Load -1 is the only one.
  void computeSpecificIncidentField(ptCoords& crds, int materialFlag, const FlagDataEntry* record,
                                    int loadNumber, vTensor<double>& incidentE,
                                    vTensor<double>& incidentEDT);
  // Source currents J_E and J_H at the point; true when provided.
  bool getReferenceSourceValues(const GPDescriptor& desc, ptCoords& crds, vTensor<double>& JE,
                                vTensor<double>& JH);
  // The smooth load ramp: 0 at t = 0, (3 - 2s) s^2 with s = t / rampTime, 1 from rampTime on.
  static double specificLoadRamp(double t, double rampTime);
  // ---- end of the data of specific problems ----

  // ---- facet star values ----
  // Surface conductivity of the material interface of descriptor (the interface's own facet cell):
  // true, with result an order-1 tensor of two entries 1.12, only when the sub-configuration's
  // icbcNo is -1 and the descriptor's first flag is 32; otherwise false with result cleared.
  bool getSurfaceConductivity(const GPDescriptor& descriptor, ptCoords& crds,
                              vTensor<double>& result);
  // Wave speed of a facet side: the material's constant maxWaveSpeed when positive, else the
  // scalar (WaveSpeed, Val) of cVal at e_Index, which the point values of the facet put there; a
  // point without it stops naming the side.
  double getFacetWaveSpeed(PhyFieldVals& fldVals, int e_Index) const;
  // ---- end of the facet star values ----

  // ---- the facet star pass ----
  // The star values of a facet point: one pass of (Star, Val), and at PostSol with the current
  // divergence asked a second of (StarDot, DT); the sides' D and B stars where the pass did not
  // set them; then the post-star values of each side. A call for side 1 does nothing (the call
  // of side 0 covers both). The star type of the caller is not read: the sub-configuration's
  // facet options decide. True.
  bool Compute_StarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                          CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                          starFT starT, const FacetCrdFlags& crdFlags) override;
  // One pass: the star E and H of every side in rVal under starCT (D and B too on a causal
  // facet), their derivative rows when request.second. other is the neighbour's physics of the
  // same sub-configuration (null on a boundary). formulationType and starPhysics receive the
  // sides' formulations and physics. True when the facet was causal.
  bool computeEMStarValues(EMPhysics* other, ptCoords& crds, PhyFieldVals& fldVals,
                           CellBasisValues& basisShapes, bool computeF, const FlagPair& request,
                           compT baseCT, compT starCT, bool secondPass, int formulationType[2],
                           EMPhysics* starPhysics[2], int& numStarPhysics);
  // With computeF: each side's star D and B from its star E and H (rVal, FEM kind).
  static void computeEMStarFluxFields(bool computeF, EMPhysics* const starPhysics[2],
                                      int numStarPhysics, ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, const FlagPair& request,
                                      compT starCT);
  // Totals, their stars and star-minus-values, then the energy density (facets with a time part)
  // and Poynting vector of each kind. Nothing at Assembly.
  void computePostStarValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, ValDValReq req, int rT, intStage intS);
  // The total fields (totals), their star values (stars) and star minus value (starMV) of side
  // e_Index; D and B too by dbChoice (-1: on facets with a time part of a holder with facet sides,
  // and always on inflow and outflow facets; 0 no; 1 yes). rT 2 works in rVal and copies the
  // results into cVal.
  void computeTotalStarValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT, int dbChoice, bool totals,
                              bool stars, bool starMV);
  // The facet stages: each runs the base operation first.
  bool Compute_Facet_inflowT_Nbr_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index,
                                         int rT) override;
  bool Compute_Facet_outflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, int rT,
                                      const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_outflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index, int rT,
                                          const FacetCrdFlags& crdFlags) override;
  void Transfer_InflowTerms(ptCoords& crds, PhyFieldVals& fldVals, int rT,
                            intStage intS) override;
  // ---- end of the facet star pass ----

  // ---- boundary, initial and exact values ----
  // Boundary values of a point: U[Total][E|H] of the prescribed components and the exterior FEM
  // value U[FEM][E|H] that the boundary assembly writes into the ghost side; flags under
  // U[FEM][E|H] (0 free, 1 or 2 prescribed) and the application mode under (Void, Val); ("Z", Val)
  // -1.0 unless the evaluation gives an impedance. At PostSol with the divergence request the
  // time-derivative flags and values go under Udot[FEM][E|H].
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // Remembers the stage for the boundary values, then the base's boundary assembly.
  bool Compute_BoundaryValues(ptCoords& crds, const std::vector<PhyFldC>& pfcs,
                              PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              ValDValReq req, int rT, BndryFT bndryT, intStage intS,
                              const FacetCrdFlags& crdFlags, int extra) override;
  // Totals of the exterior (ghost) side from its FEM values, the frames brought together; a
  // boundary facet with a time part then stops (only vertical boundaries are supported).
  bool Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                       int rT) override;
  // The exterior state of one field: per component i, with flag flags[i] (0 free, 1 or 2
  // prescribed, total[i] then holding the prescribed value), application mode (0 total values,
  // 1 added to the incident field) and formulation emFT (0 total, 1 scattered): total and fem
  // become the exterior total and FEM values. inc may be null (no incident field).
  static void formExteriorState(int emFT, int mode, const vTensor<int>& flags,
                                const double* inc, vTensor<double>& fem,
                                vTensor<double>& total);
  // Boundary mode 1 (a conductor): E zero and prescribed, H free; mode 2: every component of E
  // and H prescribed; any other mode keeps the evaluation's flags.
  static void applyBoundaryMode(int boundaryMode, vTensor<double>& E, vTensor<int>& EFlags,
                                vTensor<int>& HFlags);
  // Prescribed total E and H (and rates when wantRates) of a boundary point with their component
  // flags, from the reference solution or the polynomial fields. rotation (may be null) turns
  // the values into the facet frame when coordinateOption is 1. exactCount gets the number of
  // exact field kinds.
  void computeBCTotalField(const GPDescriptor& boundaryDesc, const GPDescriptor& elementDesc,
                           ptCoords& crds, int e_Index, int coordinateOption,
                           const vTensor<double>* rotation, vTensor<double>& E,
                           vTensor<double>& H, vTensor<int>& EFlags, vTensor<int>& HFlags,
                           bool wantRates, vTensor<double>& Edot, vTensor<double>& Hdot,
                           int& exactCount, bool& ratesSet);
  // The exact (applied) fields of the point into values under type c: (U[Total][E|H], c) and
  // (F[Total][E|H], c), with derivatives (DT entries among them) for icbcNo 1 when asked, D and B
  // when withFluxes; the point's material values when withMaterialValues. Sets done; returns 0.
  int computeAppliedFieldValues(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                PhyFldCKeyedMap<vTensor<double>>& values, int numCoords, compT c,
                                bool withMaterialValues, bool withDerivatives, bool withFluxes,
                                bool& done);
  // The exact fields of the point, total kinds also under their FEM kinds; total-field runs only.
  bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                const GPDescriptor& desc, ptCoords& crds, int side,
                                PhyFldCKeyedMap<vTensor<double>>& values, int spaceDim,
                                const VECTOR& space, double time) override;
  // Initial totals of E and H on the inflow side (and FEM copies for nonlinear runs), with the
  // application mode as a double under (Void, Val).
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // Applies the initial values in the formulation (the completion after the initial values).
  void Compute_InitialConditionPost(const std::vector<double>& pointCoordinates,
                                    const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                    PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                    intStage intS) override;
  // The stage of the boundary values being formed (the base's boundary hook carries none).
  intStage boundaryStage = intSAssembly;
  // Boundary rates handed from the exact-solution branch of the specific boundary values to the
  // boundary values: asked, set, and the rates of E and H.
  bool bcRatesWanted_ = false;
  bool bcRatesSet_ = false;
  vTensor<double> bcRates_[2];
  // ---- end of boundary, initial and exact values ----

private:
  // Scratch of the point evaluations, kept so that points after the first allocate nothing.
  TensorInstructionSet<gNumberL3> dispersionScratch_;
  std::vector<double> waveSpeedScratch_;
  // The source currents of a point, kept between points.
  vTensor<double> sourceJE_, sourceJH_;
  bool pointSourceCurrents(const GPDescriptor& desc, ptCoords& crds);
  std::vector<PhyFldC> transferBase_;
  std::vector<PhyFldC> transferTarget_;
  std::vector<std::vector<PhyFldC>> transferAdded_;
  std::vector<double> transferFactors_;
  // The visual values of E or H of the selected source pair.
  void visualOf(PhyFieldVals& fldVals, int e_Index, int rT, const PhyFldC& source, compT target,
                int field, bool magnitudeAllowed);
  void starEnergyPart(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT, phyF part, compT c);
  // Scratch of the facet star pass, kept so that warm points allocate nothing.
  EMStarState starWork_;
  vTensor<double> surfaceConductivity_;
  std::vector<PhyFldC> causalBase_, causalStar_, postBase_, postTarget_;
  CellBasisValues inflowBasisScratch_;
};

// The post-star values of both sides of a facet point (side 0 only on a boundary), for the facet
// computation of runs with a reaction set; stages before Assembly and PostSol do nothing.
void computeEMFacetTotals(ptCoords& crds, CellBasisValues& basisShapes, PhyFieldVals& fldVals,
                          intStage intS, int rT);
// What the reaction terms of a vertical facet side read of an electromagnetic physics: the side's
// solved E and H and its material values (Cartesian frame). Another physics adds nothing.
void emFacetReactionContribution(PhyPhysics& physics, ptCoords& crds,
                                 CellBasisValues& basisShapes, PhyFieldVals& fldVals, int e_Index,
                                 intStage intS, int rT);

// Start-up of the electromagnetics library: registers its physics maker (type EM) and installs
// the two facet reaction services above.
void registerEMPhysics();

}  // namespace qb
