// The solid-mechanics physics object (linear elastodynamics) as the factory builds it, with the
// member record it shares with the diffusion physics.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <blitz/array.h>

#include "numerics/phybasiselement.h"
#include "numerics/phyinnerproductprojection.h"
#include "physics/core/phyelement.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyprojectioncell.h"

namespace qb {

class SLSubConfig;

// The quadrature of an element's interior integration cells as the rigid-body projection reads it:
// the points, weights and cell of each point of a quadrature record (borrowed) at one order.
class SLRigidBodyQuad {
public:
  PhyQuadBasisData* data = nullptr; // borrowed
  // Never a single reference cell: the projection computes its own matrices.
  int refDim = -2;
  int numQuad = 0;
  int integrationOrder = -1;

  // Rebuilds the points of the record for the order (nothing when the order is current); defined
  // with the rigid-body projection's set-up.
  void setIntegrationOrder(int order, void* context = nullptr);
  const ptCoords& quadPts(int q) const { return data->quadPts(q); }
  double quadWeights(int q) const { return data->quadWeights(q); }
  int quadPtCellIndex(int q) const { return data->quadPtCellIndex(q); }
};

using SLRigidBodyProjection = InnerProductProjection<vTensor<double>, RigidBodyModes, SLRigidBodyQuad>;

// The members the solid and diffusion physics hold after the PhyPhysics part. The record's
// members are destroyed in reverse order: the coefficients, the projection cell, the modes, then
// the projection.
struct SLSolidMembers {
  // 0 one-field, 1 three-field, 2 one-field action form; set on a patch.
  int formulation = 0;
  // The displacement is the single out-of-plane component; strain and stress are vectors.
  bool antiPlaneShear = false;
  // L2 projection onto the rigid-body modes of the element (no modes and no quadrature yet).
  SLRigidBodyProjection rigidBodyProjection;
  RigidBodyModes rigidBodyModes;
  ProjectionCellData projectionCell;
  // One row per rigid-body mode, one column per coefficient of the displacement.
  blitz::Array<double, 2> rigidBodyCoefficients;
};

// The rigid-body projection of the first tensor field of a physics that holds the solid's
// members (the solid's displacement, the diffusion's field): each basis function of the field is
// L2-projected onto the element's rigid-body modes (one constant mode for a scalar field), the
// coefficients kept in solid.rigidBodyCoefficients. Stops without an element or a field.
void setUpRigidBodyProjection(PhyPhysics& physics, SLSolidMembers& solid, bool scalar);
// (field, Proj) at the point: the sensitivity (over the field's coefficient range) always, the
// value when asked; rT 1 or 2 copies it into the local frame.
void computeRigidBodyProjection(PhyPhysics& physics, SLSolidMembers& solid, ptCoords& crds,
                                PhyFieldVals& fldVals, int e_Index, ValDValReq req, int rT,
                                phyF field);

class SLPhysics : public PhyPhysics {
public:
  SLSolidMembers solid;

  SLPhysics() = default;
  ~SLPhysics() override;

  // ---- object, orders, field lists and material values ----
  // Stage order requirements: twice the own orders with an offset by formulation and element
  // shape (physics_options entry 3 non-zero: the base rules).
  void getInteriorFields_Assembly(PhyAlphaBeta& target) override;
  void getInteriorFields_PostSol(PhyAlphaBeta& target) override;
  // The own orders plus one; the first tensor field must be the displacement.
  void getFacetFields_PreAssembly(PhyAlphaBeta& target) override;
  void getFacetFields_Assembly(PhyAlphaBeta& target) override;
  void getFacetFields_PostSol(PhyAlphaBeta& target) override;
  // The base binding, then formulation and anti-plane flag from physics_options; a one-field
  // physics switches the patch's PreAssembly stage on.
  bool initOnPatch(PhyPatch* patchIn) override;
  // Appends (Disp, Val), (Vel, Val), (StrnL, Val), (StrsL, Val), (Vel, DT); returns the count
  // appended.
  int callGetFieldList(std::vector<PhyFldC>& fields) override;
  // (Disp, 0), (Vel, 0), (plm, 0), (StrnL, 0), (StrsL, 0); returns 5.
  int getFieldList(std::vector<PhyFldC>& fields) override;
  // (Vel, Val) and (plm, Val).
  void getKinematicDampingFields(std::vector<PhyFldC>& fields) override;
  // maxE / h^2 for the interior terms and the time-derivative terms of inflow, interior and
  // boundary facets.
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
  // maxE / h^2 of the element.
  double termFactor() const;
  // The patch's scalar parameter.
  double getScalarParameter(int which) override;
  // Interior-facet star values: the cohesive tractions of a facet that carries a cohesive law,
  // else the solid Riemann values (scalar with anti-plane shear, else vector).
  bool Compute_RiemannStarValuesRotated(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, int rT,
                                        intStage intS, const FacetCrdFlags& crdFlags,
                                        ValDValReq req, bool& onBothSides,
                                        std::vector<PhyFldC>& producedA,
                                        std::vector<PhyFldC>& producedB) override;

  // Material values of a descriptor from the sub-configuration's descriptor data: false for a
  // descriptor or key without a value; a missing flag stops naming the descriptor and the key.
  bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                             vTensor<double>& target, int frame, int extra) override;
  bool getMatFlagsPhysics(const GPDescriptor& desc, int outputFlag, int flagDataType,
                          const flagData<double>* record, int flagKey,
                          vTensor<int>& target) override;
  // The owning element (stops without one) and whether it has no extruded directions.
  const PhyElementBase& element() const;
  bool isFlatElement() const;
  // The solid sub-configuration of the physics, and the run's space dimension.
  SLSubConfig& subConfig() const;
  int spaceDim() const;
  // A material flag (component 0) of the descriptor: SLPlaneM, SLLocAxes, ...; a missing flag
  // stops naming the descriptor and the key.
  int getMaterialFlag(const GPDescriptor& desc, int flagKey);
  // A material value of the descriptor at the point (Cartesian frame), whole or its component 0;
  // a missing value stops naming the descriptor and the key.
  void getMaterialTensor(const GPDescriptor& desc, ptCoords& crds, int e_Index, int key,
                         vTensor<double>& target);
  double getMaterialScalar(const GPDescriptor& desc, ptCoords& crds, int e_Index, int key);

  // sym (SLLocAxes), pm (SLPlaneM), rho, E and nu of the point, and the Cartesian stiffness (and,
  // when wanted, compliance) of the plane mode and space dimension d (pm 3: the 3-D tensors, also
  // in a 2-D run). Returns d; 1 without tensors for an isotropic 1-D material whose stiffness is
  // not wanted.
  int getStiffness(int e_Index, const GPDescriptor& desc, ptCoords& crds, int& sym, int& pm,
                   vTensor<double>& stiffness, vTensor<double>& compliance, double& rho, double& E,
                   double& nu, bool wantStiffness1DIsotropic, bool wantCompliance);
  // The stiffness tensor of the point (1-D isotropic included).
  void getStiffness(const GPDescriptor& desc, ptCoords& crds, vTensor<double>& stiffness) override;
  // An interface side's material at the point: the descriptor, the stiffness, rho, E, nu, the
  // plane mode and the anisotropy flag (SLLocAxes); an anisotropic side's stiffness is turned into
  // the facet's local frame (normal first), where the interface law reads it.
  void setInterfaceSideData(int side, const GPDescriptor& desc, ptCoords& crds,
                            SLInterfaceSideData& sideData) override;
  // Plain tensors: stress from strain, strain from stress, and the stress divergence from the
  // second derivatives of the displacement.
  void stressFromStrain(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                        const vTensor<double>& strain, vTensor<double>& stress);
  void strainFromStress(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                        const vTensor<double>& stress, vTensor<double>& strain);
  void stressDivergenceAt(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                          const vTensor<double>& grad2U, vTensor<double>& divergence);
  // Wave speeds at the point: stored ones, or from rho, E, nu at inhomogeneous points.
  double computeDilatationalSpeedAt(const GPDescriptor& desc, ptCoords& crds, int e_Index);
  double computeShearSpeedAt(const GPDescriptor& desc, ptCoords& crds, int e_Index);
  // The shear speed with anti-plane shear, else the dilatational speed.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
  // The viscous damping coefficient by the run's damping option.
  double getViscousDampingAt(const GPDescriptor& desc, ptCoords& crds, int e_Index);
  // Traction (stress) and velocity keys, their direction components and the impedances rho c of
  // absorbing boundaries (normal first, then tangential).
  void getImpedanceData(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                        PhyImpedanceData& data) override;
  // Material look-ups through the physics: a scalar value or flag of the database's descriptor
  // data (no point-wise data, Cartesian frame) is read in place; anything else goes to the base.
  bool getMatDBScalar(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                      vTensor<double>& target, int frame, int extra) override;
  bool getMatFlags(const GPDescriptor& desc, int outputFlag, int flagKey,
                   vTensor<int>& target) override;
  // Work tensors of the material look-ups (their storage is kept between points).
  vTensor<double> materialScratch;
  // The facet-frame rotation of an interface side's stiffness.
  vTensor<double> interfaceScratch;
  vTensor<int> flagScratch;

  // ---- field kernels, field computations, rigid-body projection, stress with damage ----
  // Field computations of the PhyCompute table (values and, when asked, sensitivities at side
  // e_Index in the frames rT names: 0 Cartesian, 1 rotated, 2 Cartesian then rotated).
  void Compute_Visual_Disp(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;
  void Compute_DT_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT) override;
  void Compute_DX_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_StrnL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) override;
  void Compute_DT_StrnL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                        int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_plm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;
  void Compute_DT_plm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_StrsL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) override;
  void Compute_Div_StrsL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                             CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                             int rT) override;
  void Compute_Div_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                             CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                             int rT) override;
  void Compute_Val_Rho(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_uEnergy(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_kEnergy(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_tEnergy(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_dampingF(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                            int e_Index, ValDValReq req, int rT) override;

  // Stress from strain into (target, Val) of cVal in the Cartesian frame (copied into rVal with
  // rT 2; rT 1 stops: an anisotropic stress is only formed in the Cartesian frame).
  void computeStressCart(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT, phyF target);
  // The material's stress-from-strain map on (StrnL, cT) into (target, cT) of one frame.
  void stressFieldFromStrainField(const GPDescriptor& desc, ptCoords& crds,
                                  PhyElementFields& fields, int e_Index, ValDValReq req,
                                  compT cT, phyF target);
  // The material's stress divergence: (StrsL, Div) from (Disp, DXY) of one frame.
  void stressDivergenceFromGrad2U(const GPDescriptor& desc, ptCoords& crds,
                                  PhyElementFields& fields, int e_Index, ValDValReq req);
  // 4 (anti-plane shear) when the run is anti-plane, else the material's plane mode.
  int getPlaneModeAt(const GPDescriptor& desc, ptCoords& crds, int e_Index);


  // ---- star values ----
  // Every star value of a facet point (side e_Index 0) in the local frame, for the anti-plane
  // and the in-plane solid: the stage's star requests are checked against the facet kind, the
  // worker runs on both sides, and the point notes this physics' stars as computed. listA and
  // listB receive the star fields written (to be rotated back by the caller); bothSidesSet
  // whether side 1 received its own. True; every inconsistency stops.
  bool computeStarValuesAntiPlane(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, intStage intS,
                                  ValDValReq req, bool& bothSidesSet, std::vector<PhyFldC>& listA,
                                  std::vector<PhyFldC>& listB, const FacetCrdFlags& crdFlags);
  bool computeStarValuesVector(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, intStage intS,
                               ValDValReq req, bool& bothSidesSet, std::vector<PhyFldC>& listA,
                               std::vector<PhyFldC>& listB, const FacetCrdFlags& crdFlags);


  // ---- rigid-body projection and stress with damage ----
  // Start of PreAssembly: with the one-field formulation, the L2 projection of every displacement
  // basis function onto the element's rigid-body modes, kept in rigidBodyCoefficients. True.
  bool beginStage_PreAssembly() override;
  // (Proj, Disp): the rigid-body part of the displacement at the point. The sensitivity (limits the
  // displacement's coefficient range) is always made, the value only when asked; rT 1 or 2 copies
  // it into the local frame.
  void Compute_Proj_Disp(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) override;
  // The stress of a run whose damage field is carried by an ODE or diffusion physics, at side
  // e_Index: the damage law's update from the side's damage material (side 1 of an inflow facet
  // reads side 0's), the strain and the driving field (on the initial front from the driving
  // physics' initial values), storing (StrsL, Val), the damage source (Src) and target (Target)
  // with their sparse linearisation; rT non-zero copies them into the local frame.
  void computeStressWithDamage(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT, int damageCouplingMode,
                               int damagePhysicsIndex, int drivingPhysicsIndex, int damageFieldId,
                               int drivingFieldId);

  // ---- boundary values and test loads ----
  // Boundary values of a point of a boundary facet: which velocity, traction (stress row i, 0)
  // and, in the action form, displacement components are prescribed and their values, from the
  // first regime that applies: a slab-solver instant, the reference solution, the uniform-stress
  // loading, an incident wave, the generic ICBC numbers 0, 1, 2, 205, 232, the exact solution,
  // the anti-plane load 10, the built-in test loads. The entries of the two maps are created and
  // shaped as needed; nothing else of the maps is touched.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // Work storage of the boundary values, kept between points.
  struct BoundaryScratch {
    VECTOR space;
    std::vector<double> spaceList;
    std::vector<double> uniformValues;
    std::vector<int> uniformKinds;
    std::vector<PhyFldC> exactKeys;
    PhyFldCKeyedMap<vTensor<double>> exactValues;
    vTensorArray2<double> rotation;
  } boundaryScratch;
  // The interface work record of this physics object, made at its first interface point and
  // reset before every later one, so that the law's storage is sized once.
  std::unique_ptr<SLInterfaceStarData> interfaceRecord;

  // ---- facet, initial and source values ----
  // An anisotropic material (SLLocAxes non-zero) or a point with an interior element hands the
  // facet to the interface star computation of the field values (done set); else the base path.
  bool Compute_FacetStarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                               const FacetCrdFlags& crdFlags, bool& done) override;
  // The cohesive law of an interior facet's descriptor: 1 exponential (sigmaC, deltaC), 2 ramped
  // tangential traction (rampTime, tangential traction), 0 none. The table, when the
  // sub-configuration has one, decides alone; else the built-in laws by descriptor flag.
  int cohesiveLawOf(const GPDescriptor& facetDesc, double& sigmaC, double& deltaC,
                    double& rampTime, double& tangentialTraction) const;
  // Star values of an interior facet with a cohesive law, in the local frame (rT 1, side 0):
  // each side's star stress and velocity are its own traces, the star tractions (0, 0) and
  // (1, 0) those of the law; with derivatives, the tractions' rows follow the law's tangent on
  // the displacement jump. traction is scratch storage.
  bool cohesiveStarValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                          int e_Index, int rT, ValDValReq req, bool& onBothSides,
                          std::vector<PhyFldC>& listA, std::vector<PhyFldC>& listB,
                          blitz::Array<double, 1>& traction, int law, double sigmaC,
                          double deltaC, double rampTime, double tangentialTraction);
  // After the initial values of the inflow side (slot 1, Cartesian): the momentum rho v and the
  // stress from the strain.
  void Compute_InitialConditionPost(const std::vector<double>& pointCoordinates,
                                    const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                    PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                    intStage intS) override;
  // On a facet that is not vertical: the boundary momentum from the boundary velocity and the
  // boundary strain from the boundary stress, where the boundary values hold those keys.
  bool Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                       int rT) override;
  // The momentum source rho (Vel, Src) where the velocity source is present.
  void prepareSourceTerm(ptCoords& crds, PhyFieldVals& fldVals, int e_Index) override;
  // The listed fields of the analytic solution at the point (and always the damping force).
  bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                const GPDescriptor& desc, ptCoords& crds, int side,
                                PhyFldCKeyedMap<vTensor<double>>& values, int spaceDim,
                                const VECTOR& space, double time) override;
  // Displacement, velocity, strain and velocity source of the analytic solution (reference
  // solution, or the polynomial fields of ICBC 9), shaped for the formulation and zero where
  // there is none; false when no analytic solution applies.
  bool computeAnalyticFields(int icbcNumber, const GPDescriptor& desc, ptCoords& crds, int e_Index,
                             vTensor<double>& u, vTensor<double>& v, vTensor<double>& strain,
                             vTensor<double>& source, int d, const VECTOR& space, double t,
                             bool wantU, bool wantV, bool wantStrain, bool wantSource);
  // Initial displacement, velocity and strain of the inflow side (slot 1, Cartesian) by the
  // first applying regime: slab instant, reference solution, uniform stress, incident wave, ICBC.
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // The velocity source (Vel, Src) of side e_Index (Cartesian); true when a source exists.
  bool Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                 int rT, intStage intS) override;
  // Storage kept between points by the operations above.
  blitz::Array<double, 1> cohesiveOpening, cohesiveTraction;
  blitz::Array<double, 2> cohesiveTangent;
  std::map<PhyFldC, vTensor<double>> analyticScratch;
  // ICBC 225 writes each point's y to standard output when set (off: it runs per point).
  bool debugInitialValueLines = false;

private:
  // The solid sub-configuration last found, with the run, index and record it was found for.
  mutable SLSubConfig* subConfigFound_ = nullptr;
  mutable const PhyConfig* subConfigRun_ = nullptr;
  mutable const PhySubConfig* subConfigRecord_ = nullptr;
  mutable int subConfigAt_ = -1;
};

// Start-up of the solid-mechanics library: registers its physics maker (type SL).
void registerSLPhysics();

}  // namespace qb
