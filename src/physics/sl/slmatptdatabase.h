// The material-point database of the solid (and diffusion) physics: it completes every solid
// material after reading, says how each material value rotates and whether a material is
// isotropic.
#pragma once

#include "config/phymatptdatabase.h"

namespace qb {

class SLMatPtDatabase : public PhyMatPtDatabase {
public:
  SLMatPtDatabase() = default;
  ~SLMatPtDatabase() override;

  // Cell-level data only: the solid material set-up (the phase-field material when the fracture
  // constants of the entry select it), and the bulk elastic record of any other material.
  void completeMaterialData(const GPDescriptor& desc, PhyMatPtData& data) override;
  // Rotation kind of a material value: by key, and for the stiffness and compliance keys by the
  // descriptor's plane mode.
  mTensorT getMaterialTensor_Type4Rotation(const GPDescriptor& desc, int key,
                                           PhyMatPtData& data) override;
  // 1 when the material's SLLocAxes flag is 0 (isotropic), else 0.
  int getIsotropy(const GPDescriptor& desc, PhyMatPtData& data) override;
};

// Start-up: installs the maker of the solid database in the run configuration.
void registerSLMatPtDatabase();

}  // namespace qb
