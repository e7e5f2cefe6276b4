#include "physics/cl/clsubconfig.h"

#include <memory>

#include "config/phyconfig.h"

namespace qb {

namespace {
constexpr int kThermalCLType = 2;
constexpr int kGeneratedLoadType = 11;
}  // namespace

CLSubConfig::CLSubConfig(physicsT type) : PhySubConfig(type) {}

CLSubConfig::~CLSubConfig() = default;

void CLSubConfig::setStatisticsFields() {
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
  if (physics_options(physics_options.lbound(0)) != kThermalCLType) return;
  if (descData.loadTypeNumber != kGeneratedLoadType) return;
  setHasExactSolution(true);
  PhyConfig& run = runConfig();
  run.coefficient = true;
  run.pointWise = true;
}

namespace {

std::unique_ptr<PhySubConfig> makeCLSubConfig(physicsT type) {
  return std::make_unique<CLSubConfig>(type);
}

}  // namespace

void registerCLSubConfig() { registerPhySubConfigType(pt_CL, &makeCLSubConfig); }

}  // namespace qb
