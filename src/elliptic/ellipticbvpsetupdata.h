// The configuration of one elliptic (time-harmonic or steady-state) boundary-value problem: its
// physics, load case and parameters, how the solution is carried (complex or real parts), which
// boundaries carry impedance conditions, and its material database. The slab-solver configuration
// reads one per physics manager; the manager keeps it as its set-up. As a material-database holder
// it also answers the material queries of the physics.
#pragma once

#include <iosfwd>
#include <set>
#include <vector>

#include <blitz/array.h>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "config/physubconfigmatdb.h"

namespace qb {

class PhyMatPtData;

class Elliptic_BVP_Manager_EssentialSetupData : public PhySubConfig4MatDB {
public:
  Elliptic_BVP_Manager_EssentialSetupData();
  ~Elliptic_BVP_Manager_EssentialSetupData() override;

  // Solid and electromagnetic problems: the descriptors their load adds (load 10432 adds flag 1
  // to both lists); other physics leave both lists as they are.
  void getDescriptorLists(std::vector<GPDescriptor>& first,
                          std::vector<GPDescriptor>& second) override;
  // Solid and electromagnetic problems answer from the record's own material database: true with
  // a copy of the flags and properties of the descriptor's entry; false without a database or an
  // entry (an entry that holds nothing counts as none). Other physics answer false.
  bool getMaterialData(std::vector<double>& values, const GPDescriptor& desc, PhyMatPtData& data,
                       int flag) override;

  void setSpaceDim(int dim) { spaceDim_BVP = dim; }
  int getSpaceDim() const { return spaceDim_BVP; }

  blitz::Array<int, 1> physics_options;
  physicsT ft = pt_SL;
  complexModeT complexST = cm_realAll;
  int loadNumber = 10010;
  std::vector<double> loadParameters;
  int numLoadParameters = 0;
  std::vector<int> loadFlags;
  int numLoadFlags = 0;
  GPDescriptor descHarmonicImpedance;
  bool useLongitudinalWave4Solid = true;
  std::set<int> impedanceBCs;
  impedanceWaveFactorModeT impedanceWaveFactorMode = iwf_none;
  double planarWaveFactor = 1.0;
  std::vector<double> n;
  std::vector<double> phi;
  bool hasImpedanceBCs = false;
  // Off unless asked for: a run keeps every initial-condition field.
  bool reduceNumICFlds2Minimum = false;
  int spaceDim_BVP = -1;
};

// Reads "{ key value ... }" into the record; a lone "}" leaves it as it was. After the closing
// brace: the two counts; load 8 forces the impedance mode `direct`, otherwise mode `none` empties
// the impedance set; a non-empty impedance set makes the solution complex, and the record has
// impedance boundaries unless the mode is `zero`. Keys: ft, complexST, loadNumber,
// physics_options, loadParameters, loadFlags, matDB, descHarmonicImpedance,
// useLongitudinalWave4Solid, impedanceBCs, planarWaveFactor, impedanceWaveFactorMode, n, phi,
// reduceNumICFlds2Minimum. Failures stop with the configuration-text messages.
std::istream& readEssentialSetupData(std::istream& in, Elliptic_BVP_Manager_EssentialSetupData& data);

}  // namespace qb
