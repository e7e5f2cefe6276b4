// The sub-configuration of the solid physics (linear elastodynamics): the solid block of its file
// with the uniform-stress loading, the test-geometry problem numbers, the largest Young's modulus of
// its material database, the default energy terms, the exact-solution orders and material values,
// and the choice of formulation from the form-config file name.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/physubconfig.h"
#include "physics/sl/slauxfunctions.h"

namespace qb {

struct FacetCrdFlags;

// Cohesive laws of interior facets listed by facet descriptor: the exponential law with its peak
// normal traction and critical opening (sigma_c, delta_c). A disabled table gives no facet a law.
struct SLCohesiveTable {
  bool enabled = false;
  std::map<GPDescriptor, int> indexOf;
  std::vector<std::array<double, 2>> sigmaDelta;
  // The index of the descriptor's pair, -1 when it is not listed.
  int lookup(const GPDescriptor& desc) const {
    const auto it = indexOf.find(desc);
    return it == indexOf.end() ? -1 : it->second;
  }
};

class SLSubConfig : public PhySubConfig {
public:
  explicit SLSubConfig(int subConfigIndexIn = 0);
  ~SLSubConfig() override = default;

  // Sets icbcNo by the test-geometry table, runs the base, then (without a homogeneous-property
  // file) lists in second the descriptors whose SLHomoT flag is 1.
  void getDescriptorLists(std::vector<GPDescriptor>& first,
                          std::vector<GPDescriptor>& second) override;
  // The descriptor's material flags, then its material properties, into data.
  bool getMaterialData(std::vector<double>& values, const GPDescriptor& desc, PhyMatPtData& data,
                       int flag) override;
  // The optional "{ uniStress {...} }" block; false when the word read is the form name.
  bool readSpecific(std::istream& in, std::string& formName) override;
  // "<output>/<run>_postSolutionterms_<run><index>.txt": flags and properties of every entry.
  void writeDescriptorMaterials() override;
  // Formulation code, option entries and derivative levels from the form-config file name.
  void setupFormulation() override;
  // maxE over the active entries of the material database.
  void computeMaterialExtremes() override;
  // False on a facet whose normal lies in the space part; the base member otherwise.
  bool getRotateObtainedRiemannValue(const FacetCrdFlags& facet) const override;
  void setPhyFldCTable() override;
  void addFEMTermFieldRequests() override;
  bool createEnergyPostProcess() override;
  // The built-in reference problems 8, 11 and 18 (without a slab instant).
  void finalizeSettings() override;
  int getExactSolutionOrder(int icbcNo, int& sourceOrder) const override;
  int getExactSolutionOrders(int& a, int& b, int& c) const override;
  // Speeds, impedances, moduli and densities of the descriptor's material, n = max(dimension,
  // speeds.size()) entries each (every vector is resized to n).
  void getMaterialForExactSolution(const GPDescriptor& desc, std::vector<double>& speeds,
                                   std::vector<double>& impedances, std::vector<double>& moduli,
                                   std::vector<double>& densities) const override;
  // Velocity, then stress.
  void getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const override;

  // "<output>/<run>_uniStress_<run><index in base 2>.txt".
  std::string uniStressFileName() const;
  std::string descriptorMaterialsFileName() const;
  // The run's spatial dimension.
  int crdSpaceDim() const;
  // physics_options entry i, 0 when the list is shorter.
  int option(int i) const;

  SLUniStress uniStress;
  double maxE = 0.0;
  // What the projection output of the solid packs: 1 displacement output, 2 thermal output, and
  // the fields (phyF) of its output. No key of the file sets them.
  int outputOption = 1;
  std::vector<int> outputFields{1};
  // Cohesive laws of interior facets; null: the built-in laws by facet descriptor flag.
  std::unique_ptr<SLCohesiveTable> cohesiveTable;
};

// Start-up of the solid sub-configuration: its maker for physics type 2 and the plane-mode table
// after the Voigt set-up.
void registerSLSubConfig();

// The flags and properties of every entry of the holder's material database under the solid's
// key names ("descData.materialFlags", then "descData.materialProperties").
void writeSolidDescriptorMaterials(std::ostream& out, const PhySubConfig4MatDB& holder);

// Input error naming fileName, the material's descriptor and the value when a set-up solid
// material cannot be elastic: an isotropic one needs rho > 0, E > 0 and -1 < nu < 1/2 (nu = -1
// marks E as the shear modulus of anti-plane shear, which must be positive), an anisotropic one
// rho > 0 and a positive-definite stiffness.
void checkSolidMaterial(const std::string& fileName, const GPDescriptor& desc,
                        const std::map<int, vTensor<int>>& flags,
                        const std::map<int, vTensor<double>>& properties);

}  // namespace qb
