// The sub-configuration of the conservation-law physics: the base record with its own statistics
// rule and a final step that turns on the exact-solution outputs of a generated thermal load.
#pragma once

#include "config/physubconfig.h"

namespace qb {

class CLSubConfig : public PhySubConfig {
public:
  explicit CLSubConfig(physicsT type = pt_CL);
  ~CLSubConfig() override;

  // The base statistics fields; both division counts become 1 for axisymmetric runs, for input
  // meshes whose name contains "aser" and for the run named "LPDB".
  void setStatisticsFields() override;
  // A thermal law (CL type 2) with the generated load (load type 11) has an exact solution and
  // writes its coefficient and point-wise files; nothing changes otherwise.
  void finalizeSettings() override;
};

// Registers CLSubConfig as the sub-configuration of the conservation-law physics type.
void registerCLSubConfig();

}  // namespace qb
