// A sub-configuration for the tests of the formulation, set-up and query operations: its built-in
// terms, field-component table and field index are the test's, and it counts the calls the set-up
// makes into the physics. With a run configuration of one sub-configuration slot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/phyconfig.h"
#include "config/physubconfig.h"

namespace qbtest {

class TestSubConfig : public qb::PhySubConfig {
public:
  explicit TestSubConfig(qb::physicsT type = qb::pt_CL) : qb::PhySubConfig(type) {}

  // One interior, one sdx and one sdt base term, all of field 9 (T).
  void setFEMTermsBase(int type) override {
    builtInTypes.push_back(type);
    qb::FemAsbmlyInst& base = femAsbmlyInstBase;
    base.weightField_Assembly_InteriorBase_Omega.emplace_back(9, 0, 9, 1, qb::cartSys, false, 1.0,
                                                              true, false, qb::wfp_L, -4);
    base.weightField_Assembly_FacetBase_sdx.emplace_back(9, 0, 9, 14, qb::cartSys, false, 1.0, true,
                                                         false, qb::wfp_L, -4);
    base.weightField_Assembly_FacetBase_sdt.emplace_back(9, 0, 9, 14, qb::cartSys, false, 1.0, true,
                                                         false, qb::wfp_L, -4);
  }
  void setPhyFldCTable() override { ++tableSets; }
  bool needsSpatialTerms() const override { return spatialTerms; }
  // Tensor field fieldIndexBase + i for term i of a specific number.
  int getFieldIndex(qb::PhyPhysics* physics, int number, int base,
                    qb::PhySpecificTerm* term) const override {
    if (fieldIndexBase < 0) return qb::PhySubConfig::getFieldIndex(physics, number, base, term);
    return fieldIndexBase + base;
  }
  void computeMaterialExtremes() override { ++extremes; }
  void finalizeSettings() override { ++finalized; }

  std::vector<int> builtInTypes;
  int tableSets = 0;
  int extremes = 0;
  int finalized = 0;
  bool spatialTerms = true;
  int fieldIndexBase = -1;
};

// A run configuration with `slots` material-holder slots (owned by the run unless released).
inline std::unique_ptr<qb::PhyConfig> makeRun(int slots = 1) {
  auto run = std::make_unique<qb::PhyConfig>();
  run->numConfig = slots;
  run->subConfig4MatDB.assign(static_cast<std::size_t>(slots), nullptr);
  run->ownsSubConfig4MatDB.assign(static_cast<std::size_t>(slots), true);
  run->coordMng.setUp(true, 3, 2);
  return run;
}

// Appends sub to the run's sub-configurations (the run owns it from then on) and points it at
// the run; answers it.
inline TestSubConfig& addSubConfig(qb::PhyConfig& run, std::unique_ptr<TestSubConfig> sub) {
  qb::installPhySubConfigs();
  TestSubConfig& added = *sub;
  added.pConf = &run;
  added.subConfigIndex = static_cast<int>(run.subConf.size());
  run.subConf.emplace_back(sub.release());
  return added;
}

// A descriptor with one flag.
inline qb::GPDescriptor descriptorOf(int flag) {
  qb::GPDescriptor d;
  d.setFlag(flag);
  return d;
}

}  // namespace qbtest
