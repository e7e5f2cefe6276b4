// The physics of ordinary differential equations: pointwise fields F with dF/dt = r. The rate of
// the first field comes from the rate law of the sub-configuration, driven by the first dependent
// field; star values are upwinded in time. No members of its own: its fields are the physics'
// tensor fields, their caps the limits of the first field's maker.
#pragma once

#include "physics/core/phyphysicsbase.h"

namespace qb {

class ODESubConfig;

class ODEPhysics : public PhyPhysics {
public:
  ODEPhysics() = default;
  ~ODEPhysics() override;

  // The star value of every field from the side below the facet in time: side 1 when the time
  // part of the facet's normal is negative, else side 0 (so 0 takes this element); both sides
  // receive it. Needs the facet's spacetime normal. True.
  bool Compute_RiemannStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                                 const FacetCrdFlags& crdFlags, ValDValReq req, bool& onBothSides,
                                 std::vector<PhyFldC>& producedA,
                                 std::vector<PhyFldC>& producedB) override;
  // Every field starts at 0 (side 1 of the holder, in the shape of the field's tensor); a field
  // without its tensor stops.
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // The rate of the first field F into (F, Src). sode_th: the rate law of the sub-configuration at
  // (F, x, dx/dt) of the first dependent field x, at every stage, with its Jacobian entries (those
  // above 1e-12 in magnitude) at the assembly; 0 when the maker's cap is on and F exceeds it.
  // sode_none: only at the post-solution stage, the solid stress of a damage ODE. rT 1 reads and
  // writes the rotated set, 0 the Cartesian one; any other rT computes in the Cartesian set and
  // mirrors the source, with its entries, into the rotated one. True.
  bool Compute_SourceTerm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                          int e_Index, ValDValReq req, int rT, intStage intS,
                          const FacetCrdFlags& crdFlags) override;

  // No boundary-condition values.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // No waves: speed 0.
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;

  // The run's sub-configuration of this physics; stops when it is missing or of another kind.
  ODESubConfig& odeSubConfig() const;

private:
  // (pf, cT) at e_Index in the frames of rT, computed by the element when missing.
  void ensureField(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                   int e_Index, compT cT, phyF pf, ValDValReq req, int rT);
};

// Start-up of the ODE library: registers its physics maker and its sub-configuration (type ODE).
void registerODEPhysics();

}  // namespace qb
