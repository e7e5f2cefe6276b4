// The sub-configuration of the diffusion physics: one field u (scalar or vector) with the balance
// rho u_tt + c u_t - div sigma + R = f in its one-field spacetime form. It reads nothing of its
// own; physics_options carries its choices:
//   [0] formulation (only 0, the one-field form), [1] unit normalised material (G = E = 1),
//   [2] damping term on (always 1), [3] interior order offset (0: the physics' own offsets),
//   [4] unused, [5] reaction type.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "config/physubconfig.h"
#include "physics/sl/slauxfunctions.h"

namespace qb {

class DiffSubConfig : public PhySubConfig {
public:
  explicit DiffSubConfig(physicsT type = pt_DIFF);
  ~DiffSubConfig() override;

  // The base lists; without a homogeneous-property file, the descriptors whose SLHomoT flag is 1
  // are also listed in second.
  void getDescriptorLists(std::vector<GPDescriptor>& first,
                          std::vector<GPDescriptor>& second) override;
  // The descriptor's material flags, then its material properties, into data.
  bool getMaterialData(std::vector<double>& values, const GPDescriptor& desc, PhyMatPtData& data,
                       int flag) override;
  // "<output>/<run>_postSolutionterms_<run><index>.txt": flags and properties of every entry.
  void writeDescriptorMaterials() override;
  // Option entries, the interior order offset and the derivative levels of the one-field form.
  void setupFormulation() override;
  // maxYoungsModulus over the material database's entries.
  void computeMaterialExtremes() override;
  // The weak-form terms of the one field (inertia unless parabolic, reaction when entry 5 of
  // the options is set).
  void setFEMTermsBase(int formulationType) override;
  bool needsSpatialTerms() const override;
  void setIntFacetFlags(std::vector<fCrdSys>& facetCrdSys, fCrdSys& interiorCrdSys) override;
  // The fifteen default keys of the field.
  void setPhyFldCTable() override;
  // Speeds (the shear speed, the dilatational one first unless anti-plane), impedances, moduli
  // and densities of the descriptor's material, max(dimension, speeds.size()) entries each.
  void getMaterialForExactSolution(const GPDescriptor& desc, std::vector<double>& speeds,
                                   std::vector<double>& impedances, std::vector<double>& moduli,
                                   std::vector<double>& densities) const override;
  // Rate and flux of the field.
  void getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const override;

  // The diffusion field always has spatial terms.
  virtual bool hasOnlyPointTerms() const;

  // Field id, order, scalar flag, inertia flag and flux compT from the single tensor field (and
  // the run's pde type): false when there is no field; more than one stops. Every set-up path
  // (built-in terms or a weak-form file) goes through it.
  bool deriveFieldData();
  // The largest Young's modulus of the database; stops naming the sub-configuration while there
  // is none (a database without data), since a penalty built from it would be meaningless.
  double youngsModulusForPenalty() const;
  // The run's spatial dimension.
  int crdSpaceDim() const;
  // physics_options entry i, 0 when the list is shorter.
  int option(int i) const;
  std::string descriptorMaterialsFileName() const;

  // Kept with its defaults; the diffusion physics takes nothing from it.
  SLUniStress auxParameters;
  bool dampingFlag = true;
  bool inertiaFlag = true;
  int fluxCompT = XFlux;
  int fluxCompTWeight = XFlux;
  int fieldOrder = 0;
  bool isScalarField = true;
  double maxYoungsModulus = -1.7976931348623157e308;
  int fieldId = 0;
  int reactionType = 0;
};

// True when the sub-configuration is the diffusion carrier of a coupled solid run.
bool isCoupledDiffusion(const PhySubConfig& sub);

// Start-up: the sub-configuration maker of the diffusion physics type.
void registerDiffSubConfig();

}  // namespace qb
