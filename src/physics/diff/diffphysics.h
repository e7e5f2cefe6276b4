// The diffusion physics object: one field u (scalar or vector) of rho u_tt + c u_t - div sigma +
// R = f, with the members it shares with the solid physics. Its initial, boundary and source
// values and its material accessors are its own; everything else is the base's for now.
#pragma once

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

  // The diffusion sub-configuration of the physics (stops when it is of another kind) and the
  // element's space dimension (the run's without an element).
  DiffSubConfig& subConfig() const;
  int spaceDim() const;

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
  // The point's time; its space part into valueScratch (space, spaceList, and x with d entries).
  double pointSpaceAndTime(ptCoords& crds, int d);
};

// Start-up of the diffusion library: its physics maker and its sub-configuration maker (type DIFF).
void registerDiffPhysics();

}  // namespace qb
