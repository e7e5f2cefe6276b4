// The conservation-law physics as the factory builds them: the common base CLPhysics (never built
// by itself) with the operations it adds, and the thermal and advection-diffusion physics with the
// bodies they answer themselves. Everything else is the base's until these physics fill it.
#pragma once

#include "physics/core/phyphysicsbase.h"

namespace qb {

struct PhyElementFields;
struct ThermalFlux;
class CLSideRows;

class CLPhysics : public PhyPhysics {
public:
  ~CLPhysics() override;

  bool Compute_RiemannStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                                 const FacetCrdFlags& crdFlags, ValDValReq req, bool& onBothSides,
                                 std::vector<PhyFldC>& producedA,
                                 std::vector<PhyFldC>& producedB) override;

  // The stage request pairs of the conservation laws: selector 2 takes the patch's second pair.
  ValDValReq getStageFlags(int intST) override;

  // The magnitude of the flux field at a point (side e_Index), as its Visual value.
  virtual bool computeFluxMagnitude(ptCoords& crds, PhyFieldVals& fldVals, ptCoords* neighbour,
                                    int e_Index, ValDValReq req, int rT);
  // The space fluxes of the primary and flux fields from the values on one side.
  virtual bool computeSpaceFlux(ptCoords& crds, PhyElementFields& values, ValDValReq req, int dim,
                                int e_Index);
  // The time fluxes of the primary and flux fields; the descriptor locates the material.
  virtual bool computeTimeFlux(const GPDescriptor& desc, ptCoords& crds, PhyElementFields& values,
                               ValDValReq req, int dim, int e_Index);
  // A scalar parameter of the physics at a point.
  virtual double getPointParameter(ptCoords& crds, int which);

  // The value of every tensor field at side e_Index (an inflow side 1 also feeds the field's
  // bounds tracker), mirrored into the other frame as rT asks.
  void computeTensorFieldValuesAtSide(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, int rT,
                                      ValDValReq req);
  // The spatial gradient (in the run's space part) and then the time derivative of every tensor
  // field at side e_Index, each mirrored into the other frame as rT asks.
  void computeTensorFieldDerivativesAtSide(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index, int rT,
                                           ValDValReq req);

  // The check before star values that both sides share: on a facet that is not a boundary
  // facet the two sides' cells must have equal descriptors (a material interface stops: on a
  // vertical facet with "Distinct Riemann values on both sides of interface not implemented
  // yet\n", else with "a material interface with distinct material properties on two sides is
  // not vertical\n"). Then onBothSides is cleared and the four star entries of the primary and
  // flux fields ("tFlxS", "xFlxS" of each) are appended to copyList, for the caller to copy
  // from side 0 to side 1.
  void checkInterfaceForSharedStars(ptCoords& crds, PhyFieldVals& fldVals,
                                    const FacetCrdFlags& crdFlags, phyF primary, phyF flux,
                                    bool& onBothSides, std::vector<PhyFldC>& copyList);

protected:
  CLPhysics() = default;
};

class ThermalPhysics : public CLPhysics {
public:
  ThermalPhysics() = default;
  ~ThermalPhysics() override;

  double getPointParameter(ptCoords& crds, int which) override;
  bool getMatFlagsPhysics(const GPDescriptor& desc, int outputFlag, int flagDataType,
                          const flagData<double>* record, int flagKey,
                          vTensor<int>& target) override;

  // The first interior star path is not used by heat conduction: it stops.
  bool Compute_RiemannStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                                 const FacetCrdFlags& crdFlags, ValDValReq req, bool& onBothSides,
                                 std::vector<PhyFldC>& producedA,
                                 std::vector<PhyFldC>& producedB) override;
  // No thermal caller needs the term computation: it stops.
  void Compute_CLTerm(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                      CellBasisValues& basisShapes, int e_Index, ValDValReq req) override;
  // (T, 0) and (q, 0); 2.
  int getFieldList(std::vector<PhyFldC>& fields) override;
  // Appends the values, time derivatives and gradients of T and q.
  int callGetFieldList(std::vector<PhyFldC>& fields) override;
  // The material parameters by index (0 C, 1 tau, 2 K, 3 K^-1, 4 k): from the reference
  // solution in reference mode, else from the material number of the descriptor's material data.
  bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                             vTensor<double>& target, int frame, int extra) override;
  // sqrt(K(0,0) / (tau C)) at the point.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
  // Boundary values of T and q by load number (or from the reference solution): the fixed and
  // square test problems, the polynomial solution (load 1, Cartesian frame only), the values
  // driven by the cell's initial-condition data (loads 10 and 12) and the generated load's
  // temperature.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // Initial T and q at a point (facet entry 1 of the Cartesian values) by initial-condition
  // number of the point's descriptor, or from the reference solution.
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // The heat source (T, Src) at side e_Index by source number, or from the reference solution;
  // false leaves the source to the caller. In one dimension numbers 10 and 12 on descriptor flag
  // 1 are not available yet and stop saying so.
  bool Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                 int rT, intStage intS) override;
  // Whether the polynomial solution's values at a boundary descriptor are in the local frame
  // (1 when there are no polynomial solution fields).
  int hasPolySolnFldAt(const GPDescriptor& desc) override;
  // The exact T and q at the point: from the reference solution, the polynomial solution fields
  // or the generated load.
  bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                const GPDescriptor& desc, ptCoords& crds, int side,
                                PhyFldCKeyedMap<vTensor<double>>& values, int spaceDim,
                                const VECTOR& space, double time) override;
  // The generated load at (x, t): T, the heat-source term (T's source is its negative) and q, a
  // vector of dim components with only component 0 non-zero. C, tau and k come from flag data of
  // kind 1 for the descriptor's first flag, in the run's first sub-configuration.
  void thermalGeneratedLoad(const GPDescriptor& desc, int dim, const VECTOR& x, double t,
                            vTensor<double>& q, double& T, double& heatSource);

  // The material parameters at a point.
  double getHeatCapacity(const GPDescriptor& desc, ptCoords& crds);
  double getRelaxationTime(const GPDescriptor& desc, ptCoords& crds);
  // K; from k I when the conductivity tensor itself is not given.
  void getConductivity(const GPDescriptor& desc, ptCoords& crds, vTensor<double>& K);
  void getInverseConductivity(const GPDescriptor& desc, ptCoords& crds, vTensor<double>& Kinv);
  // C, tau and the scalar k (K = k I) of the point's material in one look-up, when this physics
  // gives them itself: no point-material database, no material flag data for desc, stored in the
  // Cartesian frame, and a material number (or reference mode) that knows C. The same numbers the
  // three look-ups above give; false when those must be taken instead.
  bool directMaterial(const GPDescriptor& desc, double& C, double& tau, double& k);

  // The time fluxes (T, TFlux) = C T and (q, TFlux) = tau K^-1 q, or the space fluxes
  // (T, XFlux) = q and (q, XFlux) = T I, from the values of T and q at side e_Index (-1 the
  // interior, k >= 0 facet slot k) in dim dimensions; with the derivative request each flux
  // component gets its row with respect to T and the components of q on that side. A missing T
  // or q value stops.
  bool computeTimeFlux(const GPDescriptor& desc, ptCoords& crds, PhyElementFields& values,
                       ValDValReq req, int dim, int e_Index) override;
  bool computeSpaceFlux(ptCoords& crds, PhyElementFields& values, ValDValReq req, int dim,
                        int e_Index) override;

  // The four fluxes at a point of the run's space dimension, with their rows with respect to
  // (T, q_0, ..., q_{d-1}) when rows is true. q holds d components.
  // C T.
  void Compute_TemperatureTimeFlux(const GPDescriptor& desc, ptCoords& crds, double T, bool rows,
                                   ThermalFlux& out);
  // tau K^-1 q.
  void Compute_HeatFluxTimeFlux(const GPDescriptor& desc, ptCoords& crds, const double* q,
                                bool rows, ThermalFlux& out);
  // q.
  void Compute_TemperatureSpatialFlux(const double* q, bool rows, ThermalFlux& out);
  // T I.
  void Compute_HeatFluxSpatialFlux(double T, bool rows, ThermalFlux& out);

  // The four fluxes of T and q at side e_Index (-1 the interior, k >= 0 facet slot k) from the
  // tensor fields of T and q there: in cVal (rT 0), in rVal (rT 1), or in cVal and then copied
  // into rVal rotated (rT 2). Rows come with the stage's derivative request.
  bool preStarHook(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                   int e_Index, int rT, intStage intS) override;
  // The time derivative of the time fluxes and the divergence of the space fluxes at the
  // interior in the post-solution stage, from the fields' DT and DX (values only).
  bool preStarHook2(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                    int e_Index, int rT, intStage intS) override;
  // The element asks for the fluxes and their divergence through these two: they run the hooks
  // above.
  bool Compute_CLFieldValues(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                             CellBasisValues& basisShapes, int e_Index, int rT,
                             intStage intS) override;
  bool Compute_CLFluxDivergence(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, int rT,
                                intStage intS) override;
  // |q| as (q, Visual) at the interior; a facet only says it was asked.
  bool computeFluxMagnitude(ptCoords& crds, PhyFieldVals& fldVals, ptCoords* neighbour,
                            int e_Index, ValDValReq req, int rT) override;
  // The fluxes of the initial values (facet entry 1 of cVal), values only.
  void Compute_InitialConditionPost(const std::vector<double>& pointCoordinates,
                                    const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                    PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                    intStage intS) override;
  // (q, Src) = K^-1 q = F_t(q) / tau at side e_Index (0 when the run's load is not the
  // generated one and there is no reference solution), minus T f(r) in component 0 in the
  // assembly stage of an axisymmetric run; with rows where the time flux has them.
  void prepareSourceTerm(ptCoords& crds, PhyFieldVals& fldVals, int e_Index) override;
  // The tensor fields of T and q at side e_Index.
  void evaluateTensorFields(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                            int e_Index, ValDValReq req, int rT);
  // The factor 1/r of an axisymmetric run at radius r: the run's radial function when it has
  // one, else 1/r; r <= 0 without a radial function stops.
  double radialFactor(double r) const;

  // Star values at a facet point: the upwind side's fluxes on a causal facet, else the exact
  // two-state solution in the facet frame; across a vertical material interface both sides get
  // their own star values (onBothSides). producedA lists what the caller copies from side 0 to
  // side 1, producedB what is already written on both sides.
  bool Compute_RiemannStarValuesRotated(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, int rT,
                                        intStage intS, const FacetCrdFlags& crdFlags,
                                        ValDValReq req, bool& onBothSides,
                                        std::vector<PhyFldC>& producedA,
                                        std::vector<PhyFldC>& producedB) override;
  // The characteristic star pair is not wired: this stops.
  bool Compute_InterfaceRiemannValues(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, int rT,
                                      intStage intS, const FacetCrdFlags& crdFlags,
                                      ValDValReq req, bool& onBothSides,
                                      std::vector<PhyFldC>& producedA,
                                      std::vector<PhyFldC>& producedB);

  // Boundary fluxes on a facet with a time part, from the prescribed values of slot 1.
  bool Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                       int rT) override;
  // Writes the fluxes that prescribed T (flagT) or q (flagQ) give into values (slot 1's map) and
  // marks them prescribed in flags: from T, F_t(T) = C T and F_x(q) = T I; from q, F_x(T) =
  // (q_0, 0, ...) and F_t(q)_i = tau K^-1(i, 0) q_0. With both set only the T fluxes.
  void Compute_BoundaryFluxesFromValues(PhyFldCKeyedMap<vTensor<double>>& values,
                                        std::map<PhyFldC, vTensor<int>>& flags, int dim,
                                        int flagT, int flagQ, double C, double tau,
                                        const vTensor<double>& Kinv, bool both);
  // The boundary state by kind: outputs copy the inputs, then kind 1 or 3 zero B'_2 and set
  // entries (i, i) of J to 1 (J(2, 2) = 0) with s = 1; kind 2 sets A'_0 = 1, kind 4 A'_0 = 0,
  // both with J(i, i) = 1 and s = 0. Any other kind stops with "Undefined boundary".
  void setBoundaryStateValues(int kind, const std::vector<double>& A,
                              const std::vector<double>& B, std::vector<double>& Aout,
                              std::vector<double>& Bout, double& s,
                              std::vector<std::vector<double>>& J);
  // Kind 1: B'_2 = -B_2, J2(i, i) = 1 except J2(2, 2) = -1, J1(0) = 1; kinds 2-6: J2(i, i) = 1,
  // J1(0) = 1. Any other kind stops with "Undefined boundary"; empty derivative storage stops
  // with "reference vector is not sized itself\n".
  void setBoundaryStateDerivatives(int kind, const std::vector<double>& A,
                                   const std::vector<double>& B, std::vector<double>& Aout,
                                   std::vector<double>& Bout, std::vector<double>& J1,
                                   std::vector<std::vector<double>>& J2);

private:
  // The stage of the source step in progress, left by Compute_SourceTermPhysics for
  // prepareSourceTerm (whose slot carries none); -1 when unknown.
  int sourceStage_ = -1;
  // The space dimension of the element's vector fields (1 without an element).
  int fluxDimension() const;
  // The four fluxes at side e_Index of the frame, the material located by desc.
  void computeFluxesAt(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                       CellBasisValues& basisShapes, int e_Index, int rT, intStage intS);
  void heatFluxTimeFlux(const GPDescriptor& desc, ptCoords& crds, const double* q, int dim,
                        bool rows, ThermalFlux& out);
  // The time or space fluxes from T and q (dim components) at side e_Index, with rows through
  // sideRows when it is given, else through the general combination when rows are asked for.
  void storeTimeFluxes(const GPDescriptor& desc, ptCoords& crds, PhyElementFields& values,
                       ValDValReq req, int dim, int e_Index, double T, const double* q,
                       CLSideRows* sideRows);
  void storeSpaceFluxes(PhyElementFields& values, ValDValReq req, int dim, int e_Index, double T,
                        const double* q, CLSideRows* sideRows);
  // computeSpaceFlux then computeTimeFlux, with the state and its rows read once.
  void storeAllFluxes(const GPDescriptor& desc, ptCoords& crds, PhyElementFields& values,
                      ValDValReq req, int dim, int e_Index);
  double scalarParameter(const GPDescriptor& desc, ptCoords& crds, int index);
  void matrixParameter(const GPDescriptor& desc, ptCoords& crds, int index, vTensor<double>& M);
};

// The conservation-law physics of a CL type (the first physics option of the sub-configuration):
// 2 thermal, 3 advection-diffusion. Any other type writes "Wrong CL type in ICLUserFuncFactory"
// and a line end on the error stream and ends the process with status 1, without a crash-report
// entry.
std::unique_ptr<PhyPhysics> makeCLPhysicsOfType(int clType);

// Start-up of the conservation-law library: registers its physics maker and its sub-configuration
// (type CL).
void registerCLPhysics();

}  // namespace qb

// The advection-diffusion physics, declared after its base.
#include "physics/cl/advdiffphysics.h"
