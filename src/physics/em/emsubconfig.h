// The sub-configuration of the electromagnetic physics: which E and H components are solved, the
// formulation switches, the number database, the material records and blocks, the layer data and
// the keys of every electromagnetic quantity for the FEM, incident and total fields.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/physubconfig.h"
#include "physics/em/emauxfunctions.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/empml.h"
#include "tensor/gtensorfld.h"

namespace qb {

// The layouts of every polarisation code a run can use (10, 11, 12, 20, 21, 22, 30), built on the
// first call and written once to "_EHActiveComponents.txt". A process-wide constant; its reset
// empties it so that the next call builds (and logs) it again.
const std::map<int, EMFieldLayout>& emFieldLayoutTable();

class EMSubConfig : public PhySubConfig {
public:
  // Index k: 0 FEM, 1 incident, 2 total; index I: 0 electric, 1 magnetic; J: block column.
  using KeyPerKind = std::array<std::array<PhyFldC, 2>, 3>;
  using BlockKeys = std::array<std::array<std::array<PhyFldC, 2>, 2>, 3>;

  explicit EMSubConfig(physicsT type = pt_EM);
  ~EMSubConfig() override;

  // "{ key value ... }" with the keys, in the order they are tried: form... (polarisation),
  // femBase, femADE, femF..., Jerr..., compT..., numb..., pml, matIJ..., mat... (each also
  // capitalised). At "}" the layout of the polarisation code is copied and logged, the switches
  // that are -1 become 0, physics_options is rebuilt and every material block is finalised in key
  // order. True.
  bool readSpecific(std::istream& in, std::string& formName) override;
  // One term record per field, E and H.
  int getNumFEMTerms() const override { return 2; }
  using PhySubConfig::getFieldIndex;
  // The tensor field of component `component` (0..2) of field `field` (0 E, 1 H): numberOfAPFields
  // + 3 field + component. Other indices stop.
  int getFieldIndex(int field, int component) const;
  void setFieldMaps() override;
  void setConservedSystemFlds() override;
  // Field index 0 (E) or 1 (H), anything else stops with "fieldIndex >= EMNF\n": the tensor becomes
  // order 1 of dimension 3, field the phyF of the FEM primary field, fluxField none (0), entry the
  // tensor maker of the field.
  void getFEMTerm(PhyPhysics* physics, int index, int dimension, phyTensorFieldMaker*& entry,
                  vTensor<double>& tensor, phyF& field, phyF& fluxField) override;
  // The inactive components of field 0 (E) or 1 (H) in the solved layout (the set getFEMTerm's
  // callers mask with).
  const std::set<int>& inactiveComponents(int field) const;
  // inactiveComponents of E and H; the fields after them (auxiliary terms) have none.
  const std::set<int>& inactiveFEMComponents(int index) const override;
  void print(std::ostream& out) const override;
  // {EMH, 0} then {EME, 0}.
  void getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const override;
  // Whether physics_options[8] (the nonlinear magnetic flux field) is nonzero.
  bool hasExtraField() const override;
  // kind = physics_options[8], field = EMHfX, third = 0; true when kind is nonzero.
  bool getExtraField(int& kind, int& field, int& third) const override;

  // The weak form of the electric (E, D) and magnetic (H, B) equations in the three base lists:
  // time, curl and current terms inside, the time-flux star on sdt facets and the crossed star on
  // sdx facets; femWF (0) puts the time and curl derivatives on the weight, femWR (1) on the
  // field. A parabolic run drops the electric time terms (isParabolic 2 is resolved from the run
  // here). The nonlinear H flux field adds two magnetic terms and frees the electric factors; it
  // is not available with femWR. Every factor of the three lists is then scaled by
  // EMFormulationFactor.
  void setFEMTermsBase(int formulationType) override;
  // Problems 8 and 18: checks the material (key 3 in 3-D, else key 1) and sets up the plane wave
  // with the dispersion case the material gives; problem 11: the two-material bar of keys 1 and
  // 3. Nothing at a slab-solver instant or for any other problem. A material the reference cannot
  // follow, or a missing block, stops.
  void finalizeSettings() override;
  // The constant speed 1/sqrt(mu eps), impedance sqrt(mu/eps), Z c and Z/c of the block of the
  // descriptor's first flag, three entries in each list.
  void getMaterialForExactSolution(const GPDescriptor& desc, std::vector<double>& speeds,
                                   std::vector<double>& impedances, std::vector<double>& moduli,
                                   std::vector<double>& densities) const override;

  // The material blocks of the map of specific records, in key order.
  std::vector<EMICMat*> materialBlocks() const;

  // ---- members ----
  gNumberDB scalarDB;
  std::map<int, EMMatIJ> matpropMap;
  PMLData pml;
  // Polarisation mode: 0 all components, 1 H along z, 2 E along z.
  int EHoptionsBrief = 0;
  // Mode + 10 x spatial dimension.
  int EHoptions = 30;
  EMFieldLayout EH_fields;
  int EMFormulationFactor = 1;
  int computeADEJs4ErrorCalculations = 0;
  int computeStoreValues4TotalField = 0;
  // The sign of the curl term of the electric and the magnetic equation.
  int ASJ[2] = {-1, 1};
  KeyPerKind U = emptyKeys();
  KeyPerKind Udot = emptyKeys();
  std::array<PhyFldC, 2> CurlU{{PhyFldC(0, 0), PhyFldC(0, 0)}};
  KeyPerKind F = emptyKeys();
  KeyPerKind Fdot = emptyKeys();
  KeyPerKind UF0 = emptyKeys();
  KeyPerKind UF1 = emptyKeys();
  BlockKeys eps = emptyBlockKeys();
  BlockKeys sig = emptyBlockKeys();
  std::array<std::array<PhyFldC, 2>, 2> SIGMA{
      {{{PhyFldC(0, 0), PhyFldC(0, 0)}}, {{PhyFldC(0, 0), PhyFldC(0, 0)}}}};
  // [mode][I][J]: the current of block [I][J] by contribution mode.
  std::array<std::array<std::array<PhyFldC, 2>, 2>, 6> Js = emptyCurrentKeys();
  std::array<PhyFldC, 2> JTotals{{PhyFldC(0, 0), PhyFldC(0, 0)}};
  std::array<PhyFldC, 3> u{{PhyFldC(0, 0), PhyFldC(0, 0), PhyFldC(0, 0)}};
  std::array<PhyFldC, 3> S{{PhyFldC(0, 0), PhyFldC(0, 0), PhyFldC(0, 0)}};
  std::array<PhyFldC, 3> strs{{PhyFldC(0, 0), PhyFldC(0, 0), PhyFldC(0, 0)}};
  // 2: decided from the run, 1 yes, 0 no.
  int isParabolic = 2;

private:
  static KeyPerKind emptyKeys();
  static BlockKeys emptyBlockKeys();
  static std::array<std::array<std::array<PhyFldC, 2>, 2>, 6> emptyCurrentKeys();
  void fillFieldTables();
  // The spatial dimension of the owning run (stops when it is not known).
  int runSpaceDimension() const;
  void readNumberDatabase(std::istream& in, bool& numbersRead);
  void readPMLData(std::istream& in);
  void readMaterialRecords(std::istream& in, bool numbersRead, bool& recordsRead);
  void readMaterialBlocks(std::istream& in, bool recordsRead);
  void finishBlock();
  // The material block of key for the reference of the run's problem; a missing one stops.
  const EMICMat& exactSolutionBlock(int key) const;
  void setTwoMaterialReference();
  void setPlaneWaveReference(int problem);
};

// The material file name adapted to the run's dimension: an extension (the text after the last ".",
// when that comes after the last "/" or "\") "1D2D" becomes "3D" in a three-dimensional run and
// "3D" becomes "1D2D" below three dimensions; any other name is returned as it is.
std::string emMaterialFileNameForDimension(const std::string& name, int dimension);

// Start-up: the sub-configuration factory makes an EMSubConfig for physics type EM.
void registerEMSubConfig();

}  // namespace qb
