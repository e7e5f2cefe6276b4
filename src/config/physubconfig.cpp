/*
 * Builds the sub-configuration of a physics type from a table of makers, supplies the base
 * behaviour that a physics may replace, and describes each sub-configuration of a run for its
 * statistics. Makers and services sit in two process-wide objects that the physics and upper
 * libraries fill before a run needs them. installPhySubConfigs then hands creation, release and
 * statistics set-up to the run configuration, which reaches this code through those hooks. Base
 * methods either return a neutral answer or stop with a fatal error where no sensible default
 * exists.
 */
#include "config/physubconfig.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"

namespace qb {

namespace {

// The table is constructed on the first call, so a registration made while another translation
// unit initializes its statics still finds it ready.
std::map<int, PhySubConfigMakerFunction>& subConfigMakers() {
  static std::map<int, PhySubConfigMakerFunction> makers;
  return makers;
}

PhySubConfigServices& servicesInstance() {
  static PhySubConfigServices services;
  return services;
}

// After this the factory can build only pt_no, until makers and services are registered again.
void resetSubConfigRegistry() {
  subConfigMakers().clear();
  servicesInstance() = PhySubConfigServices();
}

// Filled by the physics and the upper libraries at start-up.
const StateResetRegistrar kSubConfigRegistryReset("sub-configuration makers and services",
                                                  StateScope::PerProcess,
                                                  &resetSubConfigRegistry);

void releaseSubConfig(PhySubConfig* subConfig) { delete subConfig; }

// The unique_ptr owns the record while its fields are set, so an exception there frees it;
// afterwards the caller owns the raw pointer and returns it through releaseSubConfig. The
// nonlinearity answer is what the maker left in is_nonlinear, since no input has been read yet.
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

namespace {

// Source and star quantities of an auxiliary equation are a source term and a star value.
constexpr int kSourceCompT = 7;
constexpr int kStarCompT = 14;

FEMTerm makeADETerm(const PhyFldC& weight, const PhyFldC& field) {
  return FEMTerm(weight.phyF, weight.cT, field.phyF, field.cT, cartSys, false, 1.0, true, false,
                 wfp_L, -4);
}

}  // namespace

// Each specific term adds two interior records and one facet record, so three terms give six and
// three. Mode 0 puts compute type 1 and the factor -1 on the weight side of the term's own record,
// mode 1 puts compute type 1 on its field, and other modes leave it unchanged. Both compute types
// are checked before anything of that term is appended.
bool PhySubConfigSpecific::addADETerms(int mode, FemAsbmlyInst& inst) const {
  for (const PhySpecificTerm& term : terms) {
    if (term.source.cT != kSourceCompT) QB_FATAL("Invalid source compute type");
    if (term.star.cT != kStarCompT) QB_FATAL("Invalid star compute type");

    FEMTerm own = makeADETerm(term.field, term.field);
    if (mode == 0) {
      own.weight.cT = static_cast<compT>(1);
      own.termConstantFactor = -1.0;
    } else if (mode == 1) {
      own.field.cT = static_cast<compT>(1);
    }
    inst.weightField_Assembly_InteriorBase_Omega.push_back(own);
    inst.weightField_Assembly_InteriorBase_Omega.push_back(makeADETerm(term.field, term.source));

    // Built afresh rather than copied from own, so the compute type and factor that the mode gave
    // the interior record don't carry over to the facet.
    FEMTerm facet = makeADETerm(term.field, term.field);
    facet.star = term.star;
    // The star value is stored in either mode; mode 0 also makes it the field of the record, while
    // mode 1 keeps the field and sets the flag instead.
    if (mode == 0) facet.field = term.star;
    else if (mode == 1) facet.StarSource_Val = true;
    inst.weightField_Assembly_FacetBase_sdt.push_back(facet);
  }
  return true;
}

// ---- the sub-configuration record ----

PhySubConfig::PhySubConfig(physicsT type) : phyFT(type) {}

// These resets run before the automatic destruction of members, so the listed objects go first and
// in this order, whatever the declaration order in the class.
PhySubConfig::~PhySubConfig() {
  fieldSolutionsOut.reset();
  fieldSolutionsChecks.reset();
  energyTerms.reset();
  incidentWave.reset();
  for (auto& specific : specifics) specific.second.reset();
}

bool PhySubConfig::getMaterialData(std::vector<double>&, const GPDescriptor&, PhyMatPtData&, int) {
  QB_FATAL("derived class must provide implementation\n");
}

bool PhySubConfig::readSpecific(std::istream&, std::string&) { return true; }

// Without an incident wave the name stays as it is, and so it does for code 0. Code 3 turns "run"
// into "runB". The range check must precede the table lookup.
void PhySubConfig::appendSpecificName(std::string& name) const {
  if (incidentWave == nullptr) return;
  const auto facts = phySubConfigServices().incidentWaveFacts;
  if (facts == nullptr) QB_FATAL("the incident-wave service incidentWaveFacts is not installed\n");
  static const char* const kLetters[] = {"", "L", "R", "B", "T"};
  const int code = facts(*incidentWave).sideCode;
  if (code < 0 || code > 4) QB_FATAL("invalid dat\n");
  name += kLetters[code];
}

void PhySubConfig::writeDescriptorMaterials() {}

void PhySubConfig::computeMaterialExtremes() {}

int PhySubConfig::getNumFEMTerms() const { return static_cast<int>(phyTenMaker.size()); }

// Places the index just past the AP fields: base 4 with 2 such fields gives 6. The other arguments
// play no part here.
int PhySubConfig::getFieldIndex(PhyPhysics*, int, int base, PhySpecificTerm*) const {
  return base + numberOfAPFields;
}

void PhySubConfig::setFieldMaps() { QB_FATAL("Subclass must provide the function\n"); }

void PhySubConfig::setConservedSystemFlds() { QB_FATAL("Subclass must provide the function\n"); }

bool PhySubConfig::getRotateObtainedRiemannValue(const FacetCrdFlags&) const {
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

void PhySubConfig::afterMaterialDatabase() {}

void PhySubConfig::getMaterialForExactSolution(const GPDescriptor&, std::vector<double>&,
                                               std::vector<double>&, std::vector<double>&,
                                               std::vector<double>&) const {
  QB_FATAL("derived class must provide the function\n");
}

bool PhySubConfig::setIncidentFieldData(const GPDescriptor&, std::vector<double>&,
                                        std::vector<double>&, double, int) {
  return false;
}

void PhySubConfig::getPrimaryFieldKeys(std::vector<PhyFldC>&) const {
  QB_FATAL("derived class must provide the function\n");
}

bool PhySubConfig::hasExtraField() const { return false; }

// The outputs are zeroed even though the answer is false, so a caller that ignores the result
// still reads defined values.
bool PhySubConfig::getExtraField(int& kind, int& field, int& third) const {
  kind = 0;
  field = 0;
  third = 0;
  return false;
}

void PhySubConfig::setRegionMaterial(const GPDescriptor&, const std::vector<double>&,
                                     const std::vector<double>&, double, bool) {}

PhyConfig& PhySubConfig::runConfig() const {
  QB_CHECK(pConf != nullptr, "the sub-configuration belongs to no run configuration\n");
  return *pConf;
}

// The stored flag decides only when neither the reference-solution mode nor a load type of 1 or 2
// has already answered yes.
bool PhySubConfig::hasExactSolution() const {
  if (phyExactRefSlnsMode != 0) return true;
  if (descData.genLoadT == 1 || descData.genLoadT == 2) return true;
  return b_SChasExactSolution;
}

// Only option 2 can change, and only when the Riemann value isn't rotated for this facet. It then
// collapses to 1 or 0: starCrdSys 3 gives 1, starCrdSys 0 gives 0.
int PhySubConfig::getStarValueCrdSys(int option, const FacetCrdFlags& facet) const {
  if (option != 2 || getRotateObtainedRiemannValue(facet)) return option;
  return starCrdSys != 0 ? 1 : 0;
}

// ---- factory and start-up ----

std::unique_ptr<PhySubConfig> PhySubConfigFactory(physicsT type) {
  // The plain base record needs no registered maker.
  if (type == pt_no) return std::make_unique<PhySubConfig>(type);
  const auto found = subConfigMakers().find(static_cast<int>(type));
  // A null maker counts as unregistered and ends in the fatal error below, after the type's name
  // is printed.
  if (found != subConfigMakers().end() && found->second != nullptr) return found->second(type);
  std::string name;
  physicsTName(type, name);
  console() << "phyFT\t" << name << "\n";
  QB_FATAL("PhySubConfigFactory: unknown physics type!n");
}

// A second registration for the same type replaces the first. The maker must return an object,
// because createSubConfigForRun dereferences the result at once.
void registerPhySubConfigType(physicsT type, PhySubConfigMakerFunction maker) {
  subConfigMakers()[static_cast<int>(type)] = maker;
}

StatisticsLayout gatherStatisticsLayout(PhyConfig& config) {
  StatisticsLayout layout;
  layout.errorAnalysis = config.postSolutionStage;
  for (const RunRecordPtr<PhySubConfig>& entry : config.subConf) {
    QB_CHECK(entry != nullptr, "every sub-configuration of the run exists\n");
    PhySubConfig& sc = *entry;
    // Must come before the field lists are read below, as it lets the sub-configuration set them.
    sc.setStatisticsFields();
    SubConfigStatisticsLayout described;
    described.physicsT = static_cast<int>(sc.phyFT);
    described.numDivBasePhyFldStat = sc.numDivBasePhyFldStat;
    described.hasPostSolAnalysis = sc.hasPostSolAnalysis ? 1 : 0;
    described.front_energyPPType = sc.front_energyPPType;
    described.isASCII_PrivateOutput = sc.isASCII_PrivateOutput;
    // The count is limited by both the list and numFlds4Statistics: 5 stored fields with a count
    // of 3 give 3. A negative count becomes 0 before the cast, which would otherwise turn it into
    // a huge unsigned number.
    const std::size_t numFields = std::min(sc.flds4Statistics.size(),
                                           static_cast<std::size_t>(std::max(0, sc.numFlds4Statistics)));
    for (std::size_t i = 0; i < numFields; ++i) {
      std::string name;
      getPhyFName(sc.flds4Statistics[i], name, 1);
      described.statisticsFields.push_back(name);
    }
    for (const phyF field : sc.convervedSystemFlds) {
      std::string name;
      getPhyFName(field, name, 1);
      described.conservedFields.push_back(name);
    }
    // With analysis switched on but no operations object, the term lists stay empty while
    // hasPostSolAnalysis is still reported as 1.
    if (sc.hasPostSolAnalysis && sc.psOps != nullptr) {
      PhySubConfigServices& services = servicesInstance();
      if (services.postSolutionTermNames == nullptr)
        QB_FATAL("the post-solution operations are not available\n");
      services.postSolutionTermNames(*sc.psOps, described.intTermNames,
                                     described.derivedTermNames);
      if (services.postSolutionTermSummaries == nullptr)
        QB_FATAL("the post-solution operations are not available\n");
      services.postSolutionTermSummaries(*sc.psOps, described.nFieldsForTerm,
                                         described.intTermSummaries,
                                         described.derivedTermSummaries);
    }
    // Entries keep the order of config.subConf, and since a null entry stops the run, the indices
    // of both lists agree.
    layout.subConfigs.push_back(std::move(described));
  }
  return layout;
}

// Has to run before the run configuration creates its sub-configurations. The release hook is
// paired with the creation hook, which gives out raw pointers.
void installPhySubConfigs() {
  setRunRecordRelease<PhySubConfig>(&releaseSubConfig);
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  steps.createSubConfig = &createSubConfigForRun;
  // A restart needs the description too: its physics-field groups are laid out before they are
  // read, and its summaries are written from it.
  steps.setUpStatistics = [](PhyConfig& config, bool) {
    config.setUpStatistics(gatherStatisticsLayout(config));
  };
}

PhySubConfigServices& phySubConfigServices() { return servicesInstance(); }

}  // namespace qb
