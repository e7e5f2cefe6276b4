// A slab instant for the tests: it answers the solid material holder it is given and nothing else.
#pragma once

#include <map>
#include <vector>

#include "config/waveslabsolveroneinstant.h"

namespace qbtest {

class TestSlabInstant : public qb::WaveSlabSolverOneInstantBase {
public:
  // The holder of the solid's first essential set-up record (null: none).
  const qb::PhySubConfig4MatDB* solid = nullptr;

  const qb::PhySubConfig4MatDB* essentialSetupMaterials(int physicsType) const override {
    return physicsType == qb::pt_SL ? solid : nullptr;
  }
  void getEssentialBCValues(int, const qb::GPDescriptor&, const qb::GPDescriptor&,
                            const std::vector<double>&, double,
                            std::map<qb::PhyFldC, qb::vTensor<int>>&,
                            std::map<qb::PhyFldC, qb::vTensor<double>>&, bool&, int,
                            const std::vector<double>&) override {}
  void getInitialConditionValues(int, const std::vector<double>&,
                                 std::map<qb::PhyFldC, qb::vTensor<double>>&) override {}
  bool getSourceValues(int, const qb::GPDescriptor&, const std::vector<double>&, double,
                       std::vector<qb::vTensor<double>>&) override {
    return false;
  }
};

}  // namespace qbtest
