// The advection-diffusion physics: a concentration conc (u) carried by a fixed velocity and
// diffused through a relaxed flux concFlx (q), so that diffusion travels at a finite speed. Point
// kernels are in advdiffauxfunctions.h.
#pragma once

#include <vector>

#include "physics/cl/advdiffauxfunctions.h"
#include "physics/cl/clphysics.h"

namespace qb {

class AdvDiffPhysics : public CLPhysics {
public:
  AdvDiffPhysics() = default;
  ~AdvDiffPhysics() override;

  // No flag data of its own: answers true and leaves target as it is.
  bool getMatFlagsPhysics(const GPDescriptor& desc, int outputFlag, int flagDataType,
                          const flagData<double>* record, int flagKey,
                          vTensor<int>& target) override;
  // No material values of its own: answers false.
  bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                             vTensor<double>& target, int frame, int extra) override;

  // Integration orders: twice the physics' own plus 1 (interior cells) or 2 (facet cells).
  void getInteriorFields_Assembly(PhyAlphaBeta& target) override;
  void getInteriorFields_PostSol(PhyAlphaBeta& target) override;
  void getFacetFields_Assembly(PhyAlphaBeta& target) override;
  void getFacetFields_PostSol(PhyAlphaBeta& target) override;

  // The base terms, then the point's share of the inflow measure (m_absInflowFlux): |w times the
  // normal conc flux of the inflow side| on inflow facets, |w times the normal conc star flux| on
  // boundary facets.
  bool addTerms_Assembly_inflowT(double w, int e_Index, ptCoords& crds,
                                 CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                 PhyFieldVals& fldVals) override;
  bool addTerms_Assembly_boundaryT(double w, int e_Index, ptCoords& crds,
                                   CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                   PhyFieldVals& fldVals) override;

  // The advection velocity (Vel, Src) at side e_Index of cVal, components 0 and 1 = 1/sqrt(2)
  // (any further component 0); copied rotated into rVal unless rT is 0.
  void Compute_Val_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;

  // Interior star values: two cells of different descriptors stop; otherwise the characteristic
  // star values of side 0 (Compute_StarFluxes), listed for the caller to copy to side 1.
  bool Compute_RiemannStarValuesRotated(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, int rT,
                                        intStage intS, const FacetCrdFlags& crdFlags,
                                        ValDValReq req, bool& onBothSides,
                                        std::vector<PhyFldC>& producedA,
                                        std::vector<PhyFldC>& producedB) override;
  // The star values (conc and concFlx, tFlxS and xFlxS) on side 0 of rVal from the values of
  // both sides in the facet frame, with their rows with respect to both sides' values. Stops in
  // one dimension.
  virtual void Compute_StarFluxes(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index,
                                  const FacetCrdFlags& crdFlags);

  // Initial values at facet entry 1 of cVal by initial-condition kind: 0 zero, 1 the polynomial
  // solution; other kinds leave them zero.
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // The fluxes of the initial values (facet entry 1 of cVal, values only).
  void Compute_InitialConditionPost(const std::vector<double>& pointCoordinates,
                                    const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                    PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                    intStage intS) override;
  // Boundary values by boundary kind (the facet descriptor's first flag): 3 and 4 none, 5 u = 0,
  // any other u = 1; q and its time flux 0; then the time flux of a prescribed u.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // 1 without polynomial solution fields; else whether the descriptor's values are in its local
  // frame (a descriptor the fields do not know stops).
  int hasPolySolnFldAt(const GPDescriptor& desc) override;
  // Adds the relaxation term q to (concFlx, Src) at side e_Index of cVal, with its rows: the
  // manufactured source written before is kept.
  void prepareSourceTerm(ptCoords& crds, PhyFieldVals& fldVals, int e_Index) override;
  // Sources by source kind: 0 a zero conc source, 1 the manufactured sources of the polynomial
  // solution; any other kind ends the process with status 1.
  bool Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                 int rT, intStage intS) override;
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
  // The fluxes (preStarHook) and, in the post-solution stage, their time derivatives and
  // divergences at the interior (preStarHook2).
  bool preStarHook(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                   int e_Index, int rT, intStage intS) override;
  bool preStarHook2(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                    int e_Index, int rT, intStage intS) override;
  // The element asks for the fluxes and their divergence through these two; they compute as the
  // hooks above, the fluxes with the side's own descriptor.
  bool Compute_CLFieldValues(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                             CellBasisValues& basisShapes, int e_Index, int rT,
                             intStage intS) override;
  bool Compute_CLFluxDivergence(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, int rT,
                                intStage intS) override;
  // (conc, .), (concFlx, .); 2.
  int getFieldList(std::vector<PhyFldC>& fields) override;
  // The exact (conc, .) and (concFlx, .) of the polynomial solution fields (load type 1; nothing
  // otherwise); true.
  bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                const GPDescriptor& desc, ptCoords& crds, int side,
                                PhyFldCKeyedMap<vTensor<double>>& values, int spaceDim,
                                const VECTOR& space, double time) override;

  // Positivity support of the patch correction (contracts in phyphysicsbase.h):
  // 0 adds m_absInflowFlux to the patch's violation scalar and clears the point counter;
  // 1 checks conc > -5e-10 at the interior quadrature points when the patch's inflow measure is
  //   large enough, counting the points;
  // 3 registers one constraint per counted point;
  // 4 writes each point's basis row of conc into V, u into the values and q into G, advancing
  //   the running counter.
  void advDiffHook0(double& total, void* first, void* second) override;
  void advDiffHook1(void* first, void* second, double value) override;
  void advDiffHook3(PhyConstraintRegistry& record) override;
  void advDiffHook4(void* first, void* second, void* third, void* fourth) override;

  // The fluxes of conc and concFlx at side e_Index (rVal when rT is 1, else cVal) from the values
  // there, with their rows when req.derivative; mirrored into rVal when rT is 2.
  bool computeFluxes(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                     CellBasisValues& basisShapes, int e_Index, int rT, ValDValReq req);
  // The same fluxes from the conc and concFlx values already written at side e_Index, without
  // evaluating the tensor fields: for sides that carry given values and no basis values (the
  // initial values below the first front).
  bool computeFluxesFromValues(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, int rT,
                               ValDValReq req);

  // The time-flux boundary entries of prescribed values (see advDiffTimeFluxBoundaryValues).
  virtual void setTimeFluxBoundaryValues(AdvDiffTimeFluxBoundary record);
  virtual double getRelaxationTime(const GPDescriptor& desc, ptCoords& crds, int side, int flag);
  virtual double getDiffusivity(const GPDescriptor& desc, ptCoords& crds, int side, int flag);
  virtual double getMaxAdvectionSpeed(const GPDescriptor& desc, ptCoords& crds, int side,
                                      int flag);
  virtual double getCharacteristicSpeed(const GPDescriptor& desc, ptCoords& crds, int side);

  // The sum of |w times the normal conc flux| over the inflow and boundary points of the
  // Assembly stage; never reset.
  double m_absInflowFlux = 0.0;

protected:
  // The interior quadrature points of the element in cell order, with conc (and concFlx) at the
  // point. The positivity hooks visit them; a physics on an element without interior cells has
  // none.
  struct InteriorPointValue {
    double u = 0.0;
    double q[3] = {0.0, 0.0, 0.0};
    const double* basisRow = nullptr;  // conc's basis values, basisSize of them
    int basisSize = 0;
    int firstDof = 0;
  };
  using InteriorPointVisitor = bool (*)(void* context, const InteriorPointValue& point);
  // Visits the points while the visitor answers true; returns the number of points of every
  // interior cell (visited or not). withRows asks for the basis rows, withFlux for q.
  virtual int visitInteriorPoints(bool withRows, bool withFlux, InteriorPointVisitor visitor,
                                  void* context);

private:
  int spaceDim() const;
  // Points counted by the last positivity check.
  int pointCounter_ = 0;
};

}  // namespace qb
