// A slab instant for the tests: it answers the solid material holder it is given and nothing else.
#pragma once

#include <map>
#include <vector>

#include "config/waveslabsolveroneinstant.h"
#include "tensor/phytensor.h"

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

// A slab instant that answers as the slab solver's own does: at every point it writes the same
// keys into the entries the caller hands it, in place. Each initial, boundary and source value is
// its pattern times scale(x) = 1 + x[0], so that a value left from an earlier point shows; the
// flags are the pattern's.
class InPlaceSlabInstant : public TestSlabInstant {
public:
  std::map<qb::PhyFldC, qb::vTensor<double>> initial, boundary;
  std::map<qb::PhyFldC, qb::vTensor<int>> flags;
  std::vector<qb::vTensor<double>> sources;
  bool answer = true;

  static double scale(const std::vector<double>& x) { return 1.0 + (x.empty() ? 0.0 : x[0]); }
  static void scaled(const qb::vTensor<double>& pattern, double factor, qb::vTensor<double>& out) {
    out.assignValues(pattern);
    for (int i = 0; i < out.numComponents(); ++i) out[i] *= factor;
  }

  void getEssentialBCValues(int, const qb::GPDescriptor&, const qb::GPDescriptor&,
                            const std::vector<double>& x, double,
                            std::map<qb::PhyFldC, qb::vTensor<int>>& f,
                            std::map<qb::PhyFldC, qb::vTensor<double>>& v, bool&, int,
                            const std::vector<double>&) override {
    for (const auto& entry : flags) f[entry.first].assignValues(entry.second);
    for (const auto& entry : boundary) scaled(entry.second, scale(x), v[entry.first]);
  }
  void getInitialConditionValues(int, const std::vector<double>& x,
                                 std::map<qb::PhyFldC, qb::vTensor<double>>& values) override {
    for (const auto& entry : initial) scaled(entry.second, scale(x), values[entry.first]);
  }
  bool getSourceValues(int, const qb::GPDescriptor&, const std::vector<double>& x, double,
                       std::vector<qb::vTensor<double>>& out) override {
    out.resize(sources.size());
    for (std::size_t k = 0; k < sources.size(); ++k) scaled(sources[k], scale(x), out[k]);
    return answer;
  }
};

}  // namespace qbtest
