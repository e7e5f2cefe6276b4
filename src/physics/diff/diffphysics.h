// The diffusion physics object: one field u (scalar or vector) of rho u_tt + c u_t - div sigma +
// R = f, with the members it shares with the solid physics. Its initial, boundary and source
// values and its material accessors are its own; everything else is the base's for now.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "physics/core/phyphysicsbase.h"
#include "physics/sl/slphysics.h"

namespace qb {

class DiffSubConfig;

class DiffPhysics : public PhyPhysics {
public:
  SLSolidMembers solid;

  // The base part, then the solid members as the solid physics builds them.
  DiffPhysics();
  ~DiffPhysics() override;

  // Nothing to do on outflow facets after the solve.
  bool Compute_Facet_outflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, int rT,
                                      const FacetCrdFlags& crdFlags) override;

  // Initial u, v = u_t and eps = grad u (sym grad u for a vector field) on the inflow side
  // (slot 1, Cartesian): zero for the coupled carrier, else from a slab instant, the reference
  // solution (when it gives initial values), or the incident wave's projectile velocity. True.
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // Prescribed velocity (f, DT) and traction (f, XFlux) components of a boundary point: zero
  // normal flux for the coupled carrier, else from a slab instant, the reference solution, the
  // traction pulse of problem 10 or the incident-wave end and lateral sides.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // The source (f, Src) of side e_Index: true when it is complete, false to let the base look
  // further.
  bool Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                 int rT, intStage intS) override;
  // The stored material of the descriptor (material database): false without a value for key;
  // a missing flag stops naming the descriptor and the key.
  bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                             vTensor<double>& target, int frame, int extra) override;
  bool getMatFlagsPhysics(const GPDescriptor& desc, int outputFlag, int flagDataType,
                          const flagData<double>* record, int flagKey,
                          vTensor<int>& target) override;

  // ---- orders, patch set-up and stages ----
  // Interior and facet orders: twice the own orders with an offset (physics_options[3] when not
  // 0, else -3 inside and -2 on facets of an element without extruded directions), plus the
  // material holder's increments; facets of a spatial dimension above 1 also the own orders + 1.
  void getInteriorFields_Assembly(PhyAlphaBeta& target) override;
  void getInteriorFields_PostSol(PhyAlphaBeta& target) override;
  void getFacetFields_PreAssembly(PhyAlphaBeta& target) override;
  void getFacetFields_Assembly(PhyAlphaBeta& target) override;
  void getFacetFields_PostSol(PhyAlphaBeta& target) override;
  // The base binding, the formulation and field shape; the patch runs its PreAssembly step.
  bool initOnPatch(PhyPatch* patchIn) override;
  // The rigid-body projection of the field over the element (the solid's steps).
  bool beginStage_PreAssembly() override;
  // (f, Proj) at the point.
  void computeProjection(ptCoords& crds, PhyFieldVals& fldVals, int e_Index, ValDValReq req,
                         int rT);
  // v, eps, the momentum (inertia, not on vertical facets), the flux; u and, at the assembly,
  // the projection on facets that are neither outflow nor vertical.
  void facetFields(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                   int e_Index, int rT, const FacetCrdFlags& crdFlags, intStage intS,
                   phyCell_t cellType);
  // v, eps, R, (assembly) d eps/dt, (inertia) u_tt and p, (damping) the damping force, the flux;
  // after the assembly also u and, for the coupled carrier, the solid's stress and the damage.
  void interiorFields(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, int rT, int stage);
  bool Compute_Facet_inflowT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_inflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_inflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_outflowT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_outflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_interiorT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_interiorT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_interiorT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_boundaryT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_boundaryT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Facet_boundaryT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Bndry_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  // The coupled carrier: zero normal flux and v* = v; otherwise the base.
  bool Compute_Bndry_Assembly(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, int rT, const FacetCrdFlags& crdFlags) override;
  bool Compute_Bndry_PostSol(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, int rT, const FacetCrdFlags& crdFlags) override;
  bool Compute_Bndry_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                 const FacetCrdFlags& crdFlags) override;
  bool Compute_Interior_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT) override;
  bool Compute_Interior_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, int rT) override;
  bool addTerms_PostSol_Interior(double w, int e_Index, ptCoords& crds,
                                 CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                 PhyFieldVals& fldVals) override;
  bool addTerms_PostSol_outflowT(double w, int e_Index, ptCoords& crds,
                                 CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                 PhyFieldVals& fldVals) override;
  // The facet jump energy w D of a point, D = |(dv.dp) n_t / 2| + |(deps:dsigma) n_t / 2| on the
  // time part of the normal and |n . (dsigma dv)| on the space part (d: star minus trace), added
  // to facetJumpEnergy by cell kind: 1 initial and 2 other inflow facets, 4 interior, 5 boundary
  // facets. A missing trace or star stops naming it.
  bool addTerms_PostSol_inflowT(double w, int e_Index, ptCoords& crds,
                                CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                PhyFieldVals& fldVals) override;
  bool addTerms_PostSol_interiorT(double w, int e_Index, ptCoords& crds,
                                  CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                  PhyFieldVals& fldVals) override;
  bool addTerms_PostSol_boundaryT(double w, int e_Index, ptCoords& crds,
                                  CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                  PhyFieldVals& fldVals) override;
  void computeFacetJumpEnergy(double w, PhyFieldVals& fldVals, int e_Index,
                              const FacetCrdFlags& crdFlags, phyCell_t cellType);
  // D of the values in set: timeNormal the time part of the facet normal, spaceNormal its space
  // part (inflow facets, Cartesian values), normalMagnitude the signed spatial normal (other
  // facets, normal-tangential values: the normal entry of the flux jump).
  double facetJumpDensity(PhyElementFields& set, int e_Index, const FacetCrdFlags& crdFlags,
                          phyCell_t cellType, double timeNormal, const VECTOR& spaceNormal,
                          double normalMagnitude);
  // The facet jump energy of the element's points by cell kind (entries 1, 2, 4, 5).
  std::array<double, 6> facetJumpEnergy{};

  // The coupled carrier computes no boundary stars here (its boundary stage does).
  bool Compute_StarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                          CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                          starFT starT, const FacetCrdFlags& crdFlags) override;
  // With a neighbour physics or on a boundary (whose ghost side carries the prescribed values):
  // the interface star computation of the field values (done); any other one-sided facet: zero
  // normal flux.
  bool Compute_FacetStarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                               const FacetCrdFlags& crdFlags, bool& done) override;
  // The material of an interface side for the interface star values: rho, E, nu and the plane
  // mode of an isotropic material; an anisotropic one stops.
  void setInterfaceSideData(int side, const GPDescriptor& desc, ptCoords& crds,
                            SLInterfaceSideData& sideData) override;
  // In the rotated set of the side: v* := v (with rows), sigma* := sigma with a zero normal
  // flux and no rows. The facet's boundary values must be in the rotated frame.
  void setZeroNormalFluxStar(PhyFieldVals& fldVals, int e_Index, ValDValReq req);
  // After the initial values: p := rho v and the flux of side 1 (Cartesian, value only).
  void Compute_InitialConditionPost(const std::vector<double>& pointCoordinates,
                                    const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                    PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                    intStage intS) override;
  // Side 1 from the neighbour element: u, v, eps, then its physics' flux and momentum.
  void Compute_NeighbourFieldList(PhyElementBase* neighbour, const std::vector<PhyFldC>& pfcs,
                                  ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, ValDValReq req, int rT) override;
  // The post-process section's requests: each compT in its value set, values only.
  bool Compute_Interior_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, int rT) override;
  // Nothing to complete on facets that are not vertical.
  bool Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                       int rT) override;

  // ---- point laws ----
  // Each writes its result on side e_Index; rT selects the value set (0 Cartesian, 1 rotated, 2
  // Cartesian then copied to the rotated set). Inputs missing from the holder are computed first
  // by the element. Derivative rows are with respect to the element's unknowns.
  // eps (f, DXSym), or with rate its time derivative (f, DXSymDT), when missing: the element's
  // symmetric gradient of a vector field, the gradient (DX, DXDT) of a scalar field.
  void ensureStrain(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                    int e_Index, ValDValReq req, int rT, bool rate);
  // Momentum p = rho v under (f, TFlux).
  void computeMomentum(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT);
  // Flux sigma under (f, XFlux) from eps (Cartesian set; rT 1 alone stops).
  void computeFlux(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                   int e_Index, ValDValReq req, int rT);
  // sigma := C : eps in fields (G eps for a scalar field) by the material's symmetry and plane
  // mode at the point.
  void computeStressFromStrain(const GPDescriptor& desc, ptCoords& crds, PhyElementFields& fields,
                               int e_Index, ValDValReq req);
  // The damping coefficient c at the point by the run's viscous damping option.
  double getDampingCoefficient(const GPDescriptor& desc, ptCoords& crds, int e_Index);
  // The damping force -c v under (f, FactorVal).
  void computeDampingForce(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT);
  // The reaction R(u) under (f, ReactionLHS) by the sub-configuration's reaction type.
  void computeReaction(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT);
  // Energy densities (value only): Ene_ft = p.v / 2, Ene_fx = eps:sigma / 2, Ene_total their sum.
  void computeEnergy(compT which, ptCoords& crds, PhyFieldVals& fldVals,
                     CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  // The quantity of compT cT: the laws above, or the element's computation of (f, cT).
  void computeByCompT(int cT, ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT);

  // The shear speed SL_Cs of a scalar field, the dilatational speed SL_CdMax of a vector field.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
  // Material symmetry and plane mode, rho, E, nu, and the Cartesian stiffness (and compliance when
  // wantCompliance) by plane mode; answers the dimension class. An isotropic 1-D material without
  // wantMatrix1D answers 1 and leaves both tensors.
  int getStiffness(int e_Index, const GPDescriptor& desc, ptCoords& crds, int& symmetry,
                   int& planeMode, vTensor<double>& stiffness, vTensor<double>& compliance,
                   double& rho, double& E, double& nu, bool wantMatrix1D, bool wantCompliance);
  void getStiffness(const GPDescriptor& desc, ptCoords& crds, vTensor<double>& stiffness) override;
  // The penalty factor E_max / h^2 of every term list, with h the element's spatial size.
  double penaltyFactor(double h) const;
  double getTermFactor_Interior(int termIndex, double w, int e_Index, ptCoords& crds,
                                CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                PhyFieldVals& fldVals) override;
  double getTermFactor_inflowT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                   CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                   PhyFieldVals& fldVals) override;
  double getTermFactor_interiorT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;
  double getTermFactor_boundaryT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                     CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                     PhyFieldVals& fldVals) override;
  // u, v, eps; the coupled carrier also its source and, with a separate ODE, the damage field.
  int getFieldList(std::vector<PhyFldC>& fields) override;
  int callGetFieldList(std::vector<PhyFldC>& fields) override;
  // v and p.
  void getKinematicDampingFields(std::vector<PhyFldC>& fields) override;
  // Binds the sub-configuration's scalar-field flag; no key (-1).
  int initSubConfigData() override;

  // The diffusion sub-configuration of the physics (stops when it is of another kind) and the
  // element's space dimension (the run's without an element).
  DiffSubConfig& subConfig() const;
  int spaceDim() const;

  // Entry 0 of the options (only 0, the one-field form) and the field's shape.
  int formulation = 0;
  bool isScalarField = true;

  // Work storage of the point laws, kept between points.
  struct LawScratch {
    vTensor<int> flag;
    vTensor<double> material, matrix;
  } lawScratch;

  // Work storage of the value operations, kept between points.
  struct ValueScratch {
    VECTOR space;
    std::vector<double> spaceList, x;
    std::vector<double> value, rate, velocity, traction;
    std::vector<std::vector<double>> rows;
    std::vector<int> velocityComponents, tractionComponents;
    std::map<PhyFldC, vTensor<double>> given;
    std::vector<vTensor<double>> sources;
  } valueScratch;

private:
  // A material flag (component 0) of the descriptor; a missing one stops naming it.
  int materialFlag(const GPDescriptor& desc, int key);
  // A material value of the descriptor at the point; a missing one stops naming it.
  const vTensor<double>& materialTensor(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                        int key);
  // The point's time; its space part into valueScratch (space, spaceList, and x with d entries).
  double pointSpaceAndTime(ptCoords& crds, int d);
};

// Start-up of the diffusion library: its physics maker and its sub-configuration maker (type DIFF).
void registerDiffPhysics();

}  // namespace qb
