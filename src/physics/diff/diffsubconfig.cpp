/*
 * Sets up the one-field diffusion physics: it reads the options, takes the field data from a
 * single tensor field, builds the weak-form terms and computes material data for each descriptor.
 * Both setFEMTermsBase and setPhyFldCTable go through deriveFieldData, so built-in terms and a
 * weak form from a file share the same field id and flux choice. The terms are built before
 * setupFormulation runs, which is why both read the reaction type from entry 5 of physics_options.
 * The material functions compute flags first and pass them on to the property computation.
 * computeMaterialExtremes has to find data before youngsModulusForPenalty can return a value.
 */
#include "physics/diff/diffsubconfig.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "physics/diff/diffdescriptordata.h"
#include "physics/sl/sldescriptordata.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slsubconfig.h"

namespace qb {

namespace {

// The element slot of a term that depends on its own element only.
constexpr int kOwnElement = -4;

// The parts in which the weak-form terms differ; makeTerm supplies the rest. The initialisers in
// setFEMTermsBase are positional, so a new or moved member changes the meaning of every one of
// them.
struct TermSpec {
  int weightCT;
  int fieldCT;
  int starCT;  // -1: no star
  double factor;
  bool hasFactor;
  bool starSourceVal;
  wfProductT product;
};

// The same field id f goes to the weight and the field side, since a single field couples only to
// itself.
FEMTerm makeTerm(int f, const TermSpec& s) {
  FEMTerm term(f, s.weightCT, f, s.fieldCT, cartSys, false, s.factor, s.hasFactor,
               s.starSourceVal, s.product, kOwnElement);
  // With starCT at -1 the term keeps the star key its constructor gave it.
  if (s.starCT >= 0) term.star = PhyFldC(f, s.starCT);
  return term;
}

std::unique_ptr<PhySubConfig> makeDiffSubConfig(physicsT type) {
  return std::make_unique<DiffSubConfig>(type);
}

}  // namespace

// A sub-configuration not yet tied to a run counts as uncoupled. In mode 2 with target 1, index 1
// gives true and index 0 false; in mode 1 both give false.
bool isCoupledDiffusion(const PhySubConfig& sub) {
  if (sub.pConf == nullptr) return false;
  const PhyConfig& run = *sub.pConf;
  return (run.couplingMode == 2 || run.couplingMode == 3) &&
         run.couplingTargetSubConfig == sub.subConfigIndex;
}

DiffSubConfig::DiffSubConfig(physicsT type) : PhySubConfig(type) {
  femFT4Base = 1;
  reactionType = 0;
}

DiffSubConfig::~DiffSubConfig() = default;

int DiffSubConfig::crdSpaceDim() const { return runConfig().coordMng.spaceDim; }

int DiffSubConfig::option(int i) const {
  return physics_options.extent(0) > i ? physics_options(i) : 0;
}

// Run "bar" with index 0 and output directory "out" gives "out/bar_postSolutionterms_bar0.txt";
// generic_string keeps forward slashes on every platform.
std::string DiffSubConfig::descriptorMaterialsFileName() const {
  const PhyConfig& run = runConfig();
  return (std::filesystem::path(run.outputDirectory) /
          (run.runName + "_postSolutionterms_" + run.runName + std::to_string(subConfigIndex) +
           ".txt"))
      .generic_string();
}

bool DiffSubConfig::deriveFieldData() {
  // Set ahead of the checks on the field list, so the flag is current even when there is no field
  // and the function returns false.
  inertiaFlag = runConfig().pdePseudoTimeMngr.pdeType != pdet_parabolic;
  if (phyTenMaker.size() >= 2)
    QB_FATAL("For now only 1 single field is allowed for 1F diffusion equation. For more terms, "
             "more physics need to be implemented\n");
  if (phyTenMaker.empty()) return false;
  const phyTensorFieldMaker& field = phyTenMaker.front();
  fieldId = field.phyFld;
  fieldOrder = field.tOrder;
  isScalarField = fieldOrder == 0;
  fluxCompT = is_nonlinear == 1 ? XFluxLin : XFlux;
  fluxCompTWeight = fluxCompT;
  return true;
}

// The test is an exact comparison with lowest(), which works because the member's initial value
// and the reset in computeMaterialExtremes are that same number.
double DiffSubConfig::youngsModulusForPenalty() const {
  if (maxYoungsModulus == std::numeric_limits<double>::lowest())
    QB_FATAL("the diffusion sub-configuration " + std::to_string(subConfigIndex) + " (" +
             m_strSubConfigFileName +
             ") has no material data: its largest Young's modulus, which scales the penalty "
             "E_max / h^2, is not known\n");
  return maxYoungsModulus;
}

void DiffSubConfig::getDescriptorLists(std::vector<GPDescriptor>& first,
                                       std::vector<GPDescriptor>& second) {
  PhySubConfig::getDescriptorLists(first, second);
  // Only the base lists stand when a homogeneous-property file is named. Otherwise the loop
  // appends to second, after whatever the base call put there.
  if (homogeneousPropertyFlagsIn_configName != "none" || first.empty()) return;
  const int d = crdSpaceDim();
  for (const GPDescriptor& desc : first) {
    const FlagDataEntry* entry = nullptr;
    const int number = descData.getFlagDataType2(desc, entry);
    // Declared inside the loop so that no flag of one descriptor carries over to the next.
    std::map<int, vTensor<int>> flags;
    computeDiffMaterialFlags(*this, desc, number, flags, d);
    if (solidFlagOf(flags, SLHomoT, desc) == 1) second.push_back(desc);
  }
}

bool DiffSubConfig::getMaterialData(std::vector<double>&, const GPDescriptor& desc,
                                    PhyMatPtData& data, int) {
  const FlagDataEntry* entry = nullptr;
  const int number = descData.getFlagDataType2(desc, entry);
  const int d = crdSpaceDim();
  computeDiffMaterialFlags(*this, desc, number, data.flags, d);
  // Must follow the flag computation, because the properties are computed from data.flags.
  computeDiffMaterialProperties(*this, desc, data.flags, number, data.properties, d);
  return true;
}

void DiffSubConfig::writeDescriptorMaterials() {
  const std::string path = descriptorMaterialsFileName();
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) QB_FATAL("cannot open the file " + path + " for writing\n");
  writeSolidDescriptorMaterials(out, *this);
}

void DiffSubConfig::setupFormulation() {
  dampingFlag = true;
  if (option(0) != 0) QB_FATAL("Nothing other than 1F formulation is implemented now\n");
  // A short list is filled up to six entries and keeps only entry 1, saved before the resize so
  // that it does not matter whether resize preserves contents. For example {0, 1} becomes {0, 1,
  // 0, 0, -1, reactionType}, and entry 2 is then set to 1 below.
  if (physics_options.extent(0) < 6) {
    const int given1 = option(1);
    physics_options.resize(6);
    physics_options(0) = 0;
    physics_options(1) = given1;
    physics_options(2) = 0;
    physics_options(3) = 0;
    physics_options(4) = -1;
    physics_options(5) = reactionType;
  }
  physics_options(2) = dampingFlag ? 1 : 0;
  addedIntOrderInterior4Assembly = physics_options(3);
  physics_options(0) = 0;
  // Called once the option list is complete, so the base set-up runs with all six entries in
  // place.
  PhySubConfig::setupFormulation();
  const PhyConfig& run = runConfig();
  run.coordMng.setRequiredDerivatives(interiorCompL, 5, -1);
  run.coordMng.setRequiredDerivatives(facetCompL, 3, -1);
  reactionType = physics_options(5);
}

void DiffSubConfig::computeMaterialExtremes() {
  // Starting again from the sentinel keeps a maximum from an earlier call out of the result. With
  // no database, or no cell-level entry, the sentinel stays and youngsModulusForPenalty stops.
  maxYoungsModulus = std::numeric_limits<double>::lowest();
  if (!matPtDatabase) return;
  for (const auto& [desc, data] : matPtDatabase->matDatabase) {
    if (!data.cellLevel) continue;
    maxYoungsModulus = std::max(maxYoungsModulus, solidPropertyOf(data.properties, SL_E, desc));
  }
}

// Appends to the interior list and to the two facet lists, so a second call on the same lists
// would double the terms. A parabolic run without reaction gets 3 interior, 2 sdt and 2 sdx terms;
// inertia adds one interior and one sdt term, reaction one interior term.
void DiffSubConfig::setFEMTermsBase(int formulationType) {
  inertiaFlag = runConfig().pdePseudoTimeMngr.pdeType != pdet_parabolic;
  if (formulationType == 0) QB_FATAL("This option is not implemented\n");
  // The reaction option must reach the weak form: the options are read here, before the terms
  // are built (the formulation set-up comes later and only confirms it).
  reactionType = physics_options.extent(0) >= 6 ? physics_options(5) : 0;
  // Without a field the term lists stay untouched.
  if (!deriveFieldData()) return;
  dampingFlag = true;
  const int f = fieldId;
  const int F = fluxCompT;
  std::vector<FEMTerm>& interior = femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega;
  std::vector<FEMTerm>& sdt = femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt;
  std::vector<FEMTerm>& sdx = femAsbmlyInstBase.weightField_Assembly_FacetBase_sdx;
  if (inertiaFlag) interior.push_back(makeTerm(f, {DT2, TFlux, -1, -1.0, true, false, wfp_L}));
  interior.push_back(makeTerm(f, {DT, FactorVal, -1, -1.0, true, false, wfp_L}));
  interior.push_back(makeTerm(f, {DXSymDT, XFlux, -1, 1.0, true, false, wfp_L}));
  interior.push_back(makeTerm(f, {DT, Src, -1, -1.0, true, false, wfp_L}));
  if (reactionType != 0)
    interior.push_back(makeTerm(f, {DT, ReactionLHS, -1, 1.0, true, false, wfp_L}));
  sdt.push_back(makeTerm(f, {Proj, Val, Star, 1.0, false, true, wfp_L}));
  if (inertiaFlag) sdt.push_back(makeTerm(f, {DT, TFluxStar, Star, 1.0, true, false, wfp_L}));
  // The weight is the flux chosen by deriveFieldData: XFluxLin when is_nonlinear is 1, else XFlux.
  sdt.push_back(makeTerm(f, {F, DXSym, DXSymStar, 1.0, true, true, wfp_L}));
  sdx.push_back(makeTerm(f, {DT, XFluxStar, XFluxStar, -1.0, true, false, wfp_L}));
  sdx.push_back(makeTerm(f, {F, DT, StarDot, -1.0, true, true, wfp_R}));
}

// Follows the virtual hasOnlyPointTerms, so a derived class that overrides that one function
// changes both this answer and the interior axes in setIntFacetFlags.
bool DiffSubConfig::needsSpatialTerms() const { return !hasOnlyPointTerms(); }

void DiffSubConfig::setIntFacetFlags(std::vector<fCrdSys>& facetCrdSys, fCrdSys& interiorCrdSys) {
  PhySubConfig::setIntFacetFlags(facetCrdSys, interiorCrdSys);
  // Placed after the base call so that rotSys replaces the base's choice.
  if (hasOnlyPointTerms()) interiorCrdSys = rotSys;
}

void DiffSubConfig::setPhyFldCTable() {
  // A weak form read from a file does not pass through setFEMTermsBase: the field data come
  // from the same helper here.
  deriveFieldData();
  // If there is no field, fieldId still holds its earlier value, 0 by default, and the table is
  // built for that id.
  phyFldCTable.setDefaults(fieldId);
}

void DiffSubConfig::getMaterialForExactSolution(const GPDescriptor& desc,
                                                std::vector<double>& speeds,
                                                std::vector<double>& impedances,
                                                std::vector<double>& moduli,
                                                std::vector<double>& densities) const {
  const int d = crdSpaceDim();
  std::map<int, vTensor<int>> flags;
  std::map<int, vTensor<double>> properties;
  const FlagDataEntry* entry = nullptr;
  const int number = descData.getFlagDataType2(desc, entry);
  computeDiffMaterialFlags(*this, desc, number, flags, d);
  computeDiffMaterialProperties(*this, desc, flags, descData.icbcNo, properties, d);
  // The plane mode the database holds for the descriptor, else the one just computed.
  int planeMode = 0;
  const vTensor<int>* stored = getMatFlag(desc, SLPlaneM, true);
  if (stored != nullptr && !stored->isEmpty())
    planeMode = (*stored)[0];
  else
    planeMode = solidFlagOf(flags, SLPlaneM, desc);
  const double rho = solidPropertyOf(properties, SL_rho0, desc);
  const double E = solidPropertyOf(properties, SL_E, desc);
  const double nu = solidPropertyOf(properties, SL_nu, desc);
  // Taken before any resize, as it depends on the caller's size: dimension 2 with 3 speeds passed
  // in gives 3 entries in all four lists.
  const std::size_t n = static_cast<std::size_t>(std::max(d, static_cast<int>(speeds.size())));
  speeds.resize(n);
  impedances.resize(n);
  moduli.resize(n);
  densities.resize(n);
  const double shear = computeShearWaveSpeed(rho, nu, E, planeMode, d);
  for (std::size_t i = 0; i < n; ++i) speeds[i] = shear;
  // An anti-plane material keeps the shear speed in slot 0 as well; the test on n protects the
  // write when dimension and list are both empty.
  if (planeMode != slpm_antiPlane && n > 0)
    speeds[0] = computeDilatationalWaveSpeed(rho, nu, E, planeMode, d);
  // With density 2, dilatational speed 5 and shear speed 3 in two dimensions, the speeds {5, 3}
  // give impedances {10, 6}, moduli {50, 18} and densities {2, 2}.
  for (std::size_t i = 0; i < n; ++i) {
    impedances[i] = rho * speeds[i];
    moduli[i] = rho * speeds[i] * speeds[i];
    densities[i] = rho;
  }
}

void DiffSubConfig::getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const {
  keys = {PhyFldC(fieldId, DT), PhyFldC(fieldId, XFlux)};
}

bool DiffSubConfig::hasOnlyPointTerms() const { return false; }

// Ties pt_DIFF to its maker, so it has to run before a sub-configuration of that type is requested
// by type.
void registerDiffSubConfig() { registerPhySubConfigType(pt_DIFF, &makeDiffSubConfig); }

}  // namespace qb
