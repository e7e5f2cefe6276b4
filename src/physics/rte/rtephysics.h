// The radiative-transfer physics: the steady transport equation s.grad I + beta I = S of the
// intensity RTEI on a phase-space mesh. It supplies what the weak form of its sub-configuration
// needs at a point: beta for the interior I term, the normal speed s.n for the facet terms (cached
// per point), the upwind star value of I, the material look-ups, boundary values, sources and
// exact values of its test problems; and keeps its element's error records.
#pragma once

#include <map>
#include <vector>

#include "physics/core/phyphysicsbase.h"
#include "physics/rte/rteauxfunctions.h"
#include "physics/rte/rtephyerror.h"

namespace qb {

class RTESubConfig;
class PhyFacetForm;

class RTEPhysics : public PhyPhysics {
public:
  RTEPhysics();
  ~RTEPhysics() override;

  // ---- integration orders ----
  // The post-solution stage is always integrated: its errors are the run's norms. With an exact
  // solution twice the larger of the own order and the exact solution's, else the element's merge
  // of the own order.
  void getInteriorFields_PostSol(PhyAlphaBeta& target) override;
  void getFacetFields_PostSol(PhyAlphaBeta& target) override;
  // The post-solution stage through the providers above (the other stages as the base does);
  // boundary facets also take twice the boundary exact-solution order, the interior the own order
  // raised by the source's exact order.
  void addFields_Interior(intStage intS, PhyAlphaBeta& target, bool flag) override;
  void addFields_interiorT(intStage intS, PhyAlphaBeta& target, bool flag) override;
  void addFields_boundaryT(intStage intS, PhyAlphaBeta& target, bool flag) override;

  // ---- weak-form factors ----
  // beta (material scalar 0) at the descriptor of the point's cell of that side.
  double getTermFactor_Interior(int termIndex, double w, int e_Index, ptCoords& crds,
                                CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                PhyFieldVals& fldVals) override;
  // s.n of the side.
  double getTermFactor_interiorT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;
  double getTermFactor_boundaryT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;

  // Both sides take the upwind side's I as their star value (side 0 when s.n = 0). Side -1
  // stops.
  bool Compute_StarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                          CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                          starFT starT, const FacetCrdFlags& crdFlags) override;

  // dS(I) = sum over the velocity entries of v_j times the derivative of I along their
  // coordinate, with its derivative row when asked. The gradient in the space part comes from the
  // element (unless the point holds it); entries along an angular part stop: the derivative of a
  // tensor field along such a part is not available yet.
  void Compute_dS_RTEI(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;

  // ---- post-solution errors ----
  // The intensity's value at the point (value only).
  bool Compute_Interior_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, int rT) override;
  bool Compute_Facet_interiorT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, int rT,
                                       const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_boundaryT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, int rT,
                                       const FacetCrdFlags& crdFlags) override;
  // Interior: the residual beta I + dS(I) - Src into in_errors[0] with weight w times the cell's
  // measure factor, and I - I_exact into in_errors[1] in an exact-solution run.
  bool addTerms_PostSol_Interior(double w, int e_Index, ptCoords& crds,
                                 CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                 PhyFieldVals& fldVals) override;
  // Interior facets: the upwind jump I* - I into bdry_errors[0] with weight |s.n| w, and
  // I - I_exact into bdry_errors[2] in an exact-solution run.
  bool addTerms_PostSol_interiorT(double w, int e_Index, ptCoords& crds,
                                  CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                  PhyFieldVals& fldVals) override;
  // Boundary facets: g - I on inflow (0 on outflow) into bdry_errors[0] with weight |s.n| w, and
  // I - I_exact into bdry_errors[3] in an exact-solution run.
  bool addTerms_PostSol_boundaryT(double w, int e_Index, ptCoords& crds,
                                  CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                  PhyFieldVals& fldVals) override;

  // ---- problem data ----
  bool Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                       int rT) override;
  // On inflow (s.n < 0) (RTEI, ".") gets the boundary value of the load number and its flag,
  // when present, 1; nothing on outflow.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // (RTEI, "Src"): the test problem's source in an exact-solution run; the same without scalar 7
  // with a constant source or source kind 16; else the distributed strength of the element's
  // cell (false when it has none, the value then 0).
  bool Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                                 intStage intS) override;
  // The material maps of the sub-configuration; a descriptor or key the material file did not
  // give answers false and leaves the target alone (nothing is inserted).
  bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                             vTensor<double>& target, int frame, int extra) override;
  bool getMatFlagsPhysics(const GPDescriptor& desc, int outputFlag, int flagDataType,
                          const flagData<double>* record, int flagKey,
                          vTensor<int>& target) override;
  int hasExactSolutionAt(const GPDescriptor& desc) override;
  int hasDescriptorDataA(const GPDescriptor& desc) override;
  int hasDescriptorDataB(const GPDescriptor& desc) override;
  int getFieldList(std::vector<PhyFldC>& fields) override;
  // The test problem's intensity into (RTEI, compT) of every listed RTEI field.
  bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                const GPDescriptor& desc, ptCoords& crds, int side,
                                PhyFldCKeyedMap<vTensor<double>>& values, int spaceDim,
                                const VECTOR& space, double time) override;

  // ---- own operations ----
  // The interior residual beta I + dS(I) - Src - extra at a point of the element's interior
  // (side e_Index of the field values), with I the intensity there: dS(I) and the source are formed
  // value only.
  double computeInteriorResidual(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index,
                                 const FacetCrdFlags& crdFlags, double I, double extra = 0.0);
  // The upwind jump I* - I of side e_Index at a facet point whose normal speed (of that side) is
  // sn: the star is side 1's value when side 0's speed is negative, else side 0's.
  double computeFacetJump(PhyFieldVals& fldVals, int e_Index, double sn);
  // s.n at a facet point for side 0 or 1 (-s.n for side 1), cached in (Void, ".") of both sides
  // of the Cartesian values.
  double getNormalSpeed(ptCoords& crds, PhyFieldVals* fldVals, int side);
  // s.n with the facet form of the field values (side 0), or the point's own when none are given;
  // no cache.
  double computeNormalSpeed(ptCoords& crds, PhyFieldVals* fldVals);
  // The element records of the output files: ids, coordinate ranges, orders and (solution) the
  // intensity's coefficients or (errors, only for elements of at most two coordinates) the first
  // interior and boundary error records. writeElementErrors answers whether it wrote.
  void writeElementSolution(std::ostream& out) const;
  bool writeElementErrors(std::ostream& out) const;
  // The element's error record (the base's field print hands it the normCalculations stream).
  void printTensorFieldFlag(std::ostream& out) override;
  // The element's error record, then (exact-solution runs whose problem has a closed form, with
  // the run's coefficient or point-wise print on, or a generated load outside reference mode) the
  // intensity's components on the sub-configuration's field file and its values at sample points
  // on its check file.
  void printSubConfigFields(int option) override;
  // The largest speed of the streaming direction in the space part: 1 in every layout (the
  // direction is a unit vector whose space components are some of its components). The run asks
  // every physics for it before any mesh is pitched; the base stops.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
  // The intensity on the initial front (side 1 of its inflow facets): the test problem's in
  // exact-solution runs, else 0. The direction has no component along the time-like coordinate,
  // so these values carry no flux; the base stops.
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // Material scalars 0 (beta), 1 and 7 at the descriptor; 0 and 1 stop when the material data lack
  // them, 7 reads 0 then.
  double getMatScalar0(const GPDescriptor& desc, ptCoords& crds);
  double getMatScalar1(const GPDescriptor& desc, ptCoords& crds);
  double getMatScalar7(const GPDescriptor& desc, ptCoords& crds);

  // The sub-configuration and its manager; stop when the run has none.
  RTESubConfig& rteSubConfig() const;
  const RTE_Manager& manager() const;

  // Interior residual and I - I_exact; facet jump and boundary mismatch, I - I_exact at interior
  // and boundary facets (index 1 stays zero).
  std::vector<RTEErrorNorms> in_errors;
  std::vector<RTEErrorNorms> bdry_errors;

private:
  double matScalar(const GPDescriptor& desc, ptCoords& crds, int key, bool required);
  // The first two velocity entries at the point (0 for a missing one).
  void velocityPair(ptCoords& crds, double& s0, double& s1);

  // The sub-configuration slot last cast and its cast.
  mutable const PhySubConfig* castFrom_ = nullptr;
  mutable RTESubConfig* castTo_ = nullptr;
  // Kept between points so that none allocates once warm.
  std::vector<VelocityEntry> velocityScratch_;
  std::vector<int> partScratch_;
  std::vector<const gVector*> rowScratch_;
  std::vector<double> weightScratch_;
  vTensor<double> scalarScratch_;
  vTensor<double> errorScratch_;
  // The intensity's gradient within the non-spatial parts 1 and 2 (entry 0 unused) and its rows.
  vTensor<double> partGradient_[3];
  dTensor partRows_[3];
  // I at the side (Cartesian values); stops with "I not calculated" when absent.
  double intensityAt(PhyFieldVals& fldVals, int side);
  // Accumulates the scalar x with weight w into record.
  void accumulateScalar(RTEErrorNorms& record, double w, double x);
  void accumulateExactError(RTEErrorNorms& record, double w, PhyFieldVals& fldVals, int side);
};

// s.n of the layout's direction on the facet form at the point's coordinates.
double rteNormalSpeedOnForm(const RTE_Manager& manager, ptCoords& crds, const PhyFacetForm& form);

// The boundary value at a facet point of the sub-configuration's run (scalar, into out), with s.n
// given: the load number's row (every row scaled by material property 2 of the facet, 1 when
// absent).
void computeRTEBoundaryValue(const RTESubConfig& sub, const GPDescriptor& facetDesc,
                             ptCoords& crds, double normalSpeed, int loadNumber,
                             vTensor<double>& out);

// The element records that the cell output of a one-dimensional run writes: the solution record of
// every radiative-transfer physics of the element.
void writeRTECellOutput(PhyElementBase& element, std::ostream& out);

// Start-up of the radiative-transfer physics library: registers its physics maker and its
// sub-configuration maker (type RTE), and installs the integration cells' exclusion of flagged
// boundary facets and the angular weight of a point.
void registerRTEPhysics();

}  // namespace qb
