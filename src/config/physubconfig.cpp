#include "config/physubconfig.h"

#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"

namespace qb {

namespace {

std::map<int, PhySubConfigMakerFunction>& subConfigMakers() {
  static std::map<int, PhySubConfigMakerFunction> makers;
  return makers;
}

PhySubConfigServices& servicesInstance() {
  static PhySubConfigServices services;
  return services;
}

void resetSubConfigRegistry() {
  subConfigMakers().clear();
  servicesInstance() = PhySubConfigServices();
}

// Filled by the physics and the upper libraries at start-up.
const StateResetRegistrar kSubConfigRegistryReset("sub-configuration makers and services",
                                                  StateScope::PerProcess,
                                                  &resetSubConfigRegistry);

void releaseSubConfig(PhySubConfig* subConfig) { delete subConfig; }

PhySubConfig* createSubConfigForRun(int physicsType, const std::string& fileName,
                                    bool& isNonlinear) {
  std::unique_ptr<PhySubConfig> created = PhySubConfigFactory(static_cast<physicsT>(physicsType));
  created->phyFT = static_cast<physicsT>(physicsType);
  created->m_strSubConfigFileName = fileName;
  isNonlinear = created->is_nonlinear != 0;
  return created.release();
}

}  // namespace

// ---- physics-specific data ----

void PhySubConfigSpecific::reset() {
  numTermFields = 0;
  numTermComponents = 0;
  interiorCrdSys = cartSys;
  resetSpecificFlags();
  termsAdded = true;
}

void PhySubConfigSpecific::print(std::ostream&) const {}

void PhySubConfigSpecific::resetSpecificFlags() {
  interiorCrdSys = cartSys;
  facetCrdSys.assign(5, cartSys);
}

// ---- the sub-configuration record ----

PhySubConfig::PhySubConfig(physicsT type) : phyFT(type) {}

PhySubConfig::~PhySubConfig() {
  fieldSolutionsOut.reset();
  fieldSolutionsChecks.reset();
  energyTerms.reset();
  incidentWave.reset();
  specifics.clear();
}

bool PhySubConfig::getMaterialData(std::vector<double>&, const GPDescriptor&, PhyMatPtData&, int) {
  QB_FATAL("derived class must provide implementation\n");
}

bool PhySubConfig::readSpecific(std::istream&, std::string&) { return true; }

void PhySubConfig::appendSpecificName(std::string&) const {
  if (incidentWave == nullptr) return;
  QB_FATAL("the side code of an incident wave is not available\n");
}

void PhySubConfig::writeDescriptorMaterials() {}

void PhySubConfig::computeMaterialExtremes() {}

int PhySubConfig::getNumFEMTerms() const { return static_cast<int>(phyTenMaker.size()); }

int PhySubConfig::getFieldIndex(PhyPhysics*, int, int base, PhySpecificTerm*) const {
  return base + numberOfAPFields;
}

void PhySubConfig::setFieldMaps() { QB_FATAL("Subclass must provide the function\n"); }

void PhySubConfig::setConservedSystemFlds() { QB_FATAL("Subclass must provide the function\n"); }

bool PhySubConfig::getRotateObtainedRiemannValue(const GPDescriptor&) const {
  return rotateObtainedReimannValue;
}

void PhySubConfig::setFEMTermsBase(int) {
  QB_FATAL("Subclass PhySubConfig must provide the function setFEMTermsBase");
}

bool PhySubConfig::needsSpatialTerms() const { return true; }

void PhySubConfig::setPhyFldCTable() { phyFldCTable = PhyFldCTable(); }

void PhySubConfig::setPrivateOutputFiles() {}

bool PhySubConfig::createEnergyPostProcess() { return false; }

void PhySubConfig::finalizeSettings() {}

void PhySubConfig::getMaterialForExactSolution(const GPDescriptor&, std::vector<double>&) const {
  QB_FATAL("derived class must provide the function\n");
}

bool PhySubConfig::setIncidentFieldData(const GPDescriptor&, std::vector<double>&,
                                        std::vector<double>&, double, int) {
  return false;
}

void PhySubConfig::getPrimaryFieldKeys(std::vector<PhyFldC>&) const {
  QB_FATAL("derived class must provide the function\n");
}

void PhySubConfig::print(std::ostream&) const {
  QB_FATAL("the sub-configuration dump is not available\n");
}

bool PhySubConfig::hasExtraField() const { return false; }

bool PhySubConfig::getExtraField(int& kind, int& field, int& third) const {
  kind = 0;
  field = 0;
  third = 0;
  return false;
}

void PhySubConfig::setRegionMaterial(const GPDescriptor&, const std::vector<double>&,
                                     const std::vector<double>&, double, bool) {}

bool PhySubConfig::hasExactSolution() const {
  if (phyExactRefSlnsMode != 0) return true;
  if (descData.genLoadT == 1 || descData.genLoadT == 2) return true;
  return b_SChasExactSolution;
}

int PhySubConfig::getStarValueCrdSys(int option, const GPDescriptor& desc) const {
  if (option != 2 || getRotateObtainedRiemannValue(desc)) return option;
  return starCrdSys != 0 ? 1 : 0;
}

// ---- factory and start-up ----

std::unique_ptr<PhySubConfig> PhySubConfigFactory(physicsT type) {
  if (type == pt_no) return std::make_unique<PhySubConfig>(type);
  const auto found = subConfigMakers().find(static_cast<int>(type));
  if (found != subConfigMakers().end() && found->second != nullptr) return found->second(type);
  std::string name;
  physicsTName(type, name);
  console() << "phyFT\t" << name << "\n";
  QB_FATAL("PhySubConfigFactory: unknown physics type!n");
}

void registerPhySubConfigType(physicsT type, PhySubConfigMakerFunction maker) {
  subConfigMakers()[static_cast<int>(type)] = maker;
}

void installPhySubConfigs() {
  setRunRecordRelease<PhySubConfig>(&releaseSubConfig);
  phyConfigSetupSteps().createSubConfig = &createSubConfigForRun;
}

PhySubConfigServices& phySubConfigServices() { return servicesInstance(); }

}  // namespace qb
