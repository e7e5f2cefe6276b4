// The sub-configuration of the conservation-law physics: the base record with its own statistics
// rule and a final step that turns on the exact-solution outputs of a generated thermal load.
#pragma once

#include <vector>

#include "config/physubconfig.h"
#include "physics/cl/thermalauxfunctions.h"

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

  // The monomials of the generated thermal load and the axisymmetric switch (0 or 1), read once
  // per run from the run's first sub-configuration: order N from flag data kind 0 flag 0, the
  // coefficients of the graded two-variable monomials x^p t^q of order N from kind 0 flag 2.
  // A missing entry stops naming its kind and flag.
  const std::vector<ThermalLoadMonomial>& generatedLoadTerms(int& ax);

private:
  std::vector<ThermalLoadMonomial> genLoadTerms;
  int genLoadAx = 0;
  bool genLoadRead = false;
};

// Registers CLSubConfig as the sub-configuration of the conservation-law physics type.
void registerCLSubConfig();

}  // namespace qb
