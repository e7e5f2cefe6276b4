// The electromagnetic physics object as the factory builds it; its computations are the base's
// until the electromagnetic physics fills them.
#pragma once

#include <vector>

#include "config/flagdataset.h"
#include "physics/core/phyphysicsbase.h"

namespace qb {

class EMPhysics : public PhyPhysics {
public:
  EMPhysics() = default;
  ~EMPhysics() override;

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
};

// Start-up of the electromagnetics library: registers its physics maker (type EM).
void registerEMPhysics();

}  // namespace qb
