/*
 * Registers a factory for the conservation-law sub-configuration, so the object is made from its
 * physics type alone. Its overrides adjust the statistics counts and, for one pairing of law and
 * load, switch on outputs for the whole run. The generated load's terms are read at the first
 * request, not at construction, and then kept in the object for later calls.
 */
#include "physics/cl/clsubconfig.h"

#include <memory>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "numerics/phybasis.h"

namespace qb {

namespace {
constexpr int kThermalCLType = 2;
constexpr int kGeneratedLoadType = 11;
}  // namespace

CLSubConfig::CLSubConfig(physicsT type) : PhySubConfig(type) {}

CLSubConfig::~CLSubConfig() = default;

void CLSubConfig::setStatisticsFields() {
  // The base call comes first, so the counts set below stand whatever it assigns.
  PhySubConfig::setStatisticsFields();
  const PhyConfig& run = runConfig();
  const bool divided = run.axisymmetric ||
                       run.m_strInputGeometryFileName.find("aser") != std::string::npos ||
                       run.runName == "LPDB";
  if (divided) {
    numDivBasePhyFldStat = 1;
    numDivExtPhyFldStat = 1;
  }
}

void CLSubConfig::finalizeSettings() {
  if (physics_options.size() == 0) return;
  // The first index need not be 0, hence lbound; the size test above must precede this read
  // because an empty array has no first entry.
  if (physics_options(physics_options.lbound(0)) != kThermalCLType) return;
  if (descData.loadTypeNumber != kGeneratedLoadType) return;
  setHasExactSolution(true);
  PhyConfig& run = runConfig();
  run.coefficient = true;
  run.pointWise = true;
}

namespace {

const FlagDataEntry& generatedLoadEntry(const PhySubConfig& source, int key) {
  const FlagDataEntry* entry =
      PhyDescriptorData::findFlagData(source.descData.tensorFldDataSet.group, fdk_general, key);
  if (entry == nullptr)
    QB_FATAL("the generated thermal load needs flag data of kind 0 with flag " +
             std::to_string(key) + "\n");
  return *entry;
}

}  // namespace

const std::vector<ThermalLoadMonomial>& CLSubConfig::generatedLoadTerms(int& ax) {
  if (!genLoadRead) {
    const PhyConfig& run = runConfig();
    QB_CHECK(!run.subConf.empty() && run.subConf[0] != nullptr,
             "the generated thermal load needs the run's first sub-configuration\n");
    // The terms come from the first sub-configuration even when this object is another one, so the
    // objects of a run agree on the load.
    const PhySubConfig& source = *run.subConf[0];
    const int N = generatedLoadEntry(source, 0).getFlag(0);
    if (N < 0)
      QB_FATAL("the generated thermal load has the negative order " + std::to_string(N) + "\n");
    const FlagDataEntry& coefficients = generatedLoadEntry(source, 2);
    PhyBasis basis(2, CARTPOLY, N, 1, 0);
    blitz::Array<blitz::Array<int, 1>, 1> powers;
    basis.getMonomialPowers(powers);
    genLoadTerms.clear();
    // Coefficient i belongs to the i-th monomial the basis lists, so the input data must follow
    // that order.
    for (int i = 0; i < static_cast<int>(powers.size()); ++i) {
      ThermalLoadMonomial m;
      m.p = powers(i)(0);
      m.q = powers(i)(1);
      m.a = coefficients.getData(i);
      genLoadTerms.push_back(m);
    }
    genLoadAx = run.axisymmetric ? 1 : 0;
    genLoadRead = true;
  }
  ax = genLoadAx;
  return genLoadTerms;
}

namespace {

std::unique_ptr<PhySubConfig> makeCLSubConfig(physicsT type) {
  return std::make_unique<CLSubConfig>(type);
}

}  // namespace

void registerCLSubConfig() { registerPhySubConfigType(pt_CL, &makeCLSubConfig); }

}  // namespace qb
