/*
 * Turns the RTE block of a sub-configuration into options, material maps, sources and a
 * phase-space manager, and answers later queries from them. Reading the block builds the manager,
 * so it must precede the formulation setup and the assignment of phase functions, which both stop
 * without one. Phase functions are stored in the manager per descriptor, and the query methods
 * look them up there. The result files are opened in a separate step, after reading. A factory
 * registered by physics type creates the object, and a lookup by the same type finds it in the
 * run.
 */
#include "physics/rte/rtesubconfig.h"

#include <algorithm>
#include <istream>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "numerics/phyintcell.h"

namespace qb {

namespace {

const char* const kEndOfBlock = "invalid file format for reading double\n";

// The next word of the block (comments skipped); the end of the input stops as the block's
// reader reports it.
std::string nextWord(std::istream& in) {
  std::string word = readCommentedToken(in);
  // An empty token counts as the end of the input. Without this stop, the loop over the Error
  // names would never meet its closing brace and would go on with empty words.
  if (word.empty()) {
    console() << "buf\n" << word << "\n";
    QB_FATAL(kEndOfBlock);
  }
  return word;
}

// An input file named in the block, opened read-only; one that cannot be opened ends the process
// with status 1, the message and the name on the error stream.
std::ifstream openInputFile(const std::string& name, const char* message) {
  std::ifstream file(name);
  if (!file) QB_PLAIN_ERROR(std::string(message) + name);
  return file;
}

void openOutputFile(std::ofstream& stream, const std::string& path, std::ios::openmode mode) {
  // Opening a stream that is already open fails, so it is closed first; openResultFiles relies on
  // this when it opens the same stream twice. The clear drops an error state left from before.
  if (stream.is_open()) stream.close();
  stream.clear();
  stream.open(path, mode);
  if (!stream) QB_FATAL("cannot open the radiative-transfer output file " + path + "\n");
}

// Component 0 of a material flag; 0 when the database has none.
int firstComponent(const vTensor<int>* flag) {
  if (flag == nullptr || flag->isEmpty() || flag->numComponents() == 0) return 0;
  return (*flag)[0];
}

}  // namespace

RTESubConfig::RTESubConfig(physicsT type) : PhySubConfig(type) {}

RTESubConfig::~RTESubConfig() = default;

// Entries are addressed from the array's lower bound, which need not be 0. The fallback 0 equals
// the default that readSpecific stores.
int RTESubConfig::rteCrdCode() const {
  return physics_options.size() > 0 ? physics_options(physics_options.lbound(0)) : 0;
}

// The fallback 3 matches the default mode in readSpecific, so both give the same layout when no
// mode is set.
int RTESubConfig::rteModeCode() const {
  return physics_options.size() > 1 ? physics_options(physics_options.lbound(0) + 1) : 3;
}

bool RTESubConfig::readSpecific(std::istream& in, std::string&) {
  // With fewer than two entries both codes get their defaults, and a single entry already present
  // is replaced too. Two or more entries are kept unless the block names new codes.
  if (physics_options.size() < 2) {
    physics_options.resize(2);
    physics_options(physics_options.lbound(0)) = 0;
    physics_options(physics_options.lbound(0) + 1) = 3;
  }
  const int first = physics_options.lbound(0);
  // Held locally because the keys come in any order and the manager that receives the counts is
  // built after the whole block is read. Without a numFluxes key both counts are 0.
  std::pair<int, int> fluxCounts{0, 0};
  rteFactor = 1.0;

  KeywordBlock block("RTE block");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {\n"))
      .endOfInput(BlockFailure(kEndOfBlock, BlockStop::Fatal, "buf\n"))
      .warnUnknownWords()
      .key("RTECrd",
           [&](std::istream& s) {
             int code = 0;
             readRTECrd(s, code);
             physics_options(first) = code;
           })
      .key("RTEMode",
           [&](std::istream& s) {
             int code = 3;
             readRTEMode(nextWord(s), code);
             physics_options(first + 1) = code;
           })
      .key("material",
           [&](std::istream& s) {
             std::string name = nextWord(s);
             if (name == "default") name = kDefaultRTEMaterialFile;
             std::ifstream file = openInputFile(name, "Unable to open m_strSubConfigFileName file.\n");
             // Both maps come from one stream, so the order of the calls must match the file:
             // flags first, then parameters.
             readGPDescriptorMap(file, descFlagMap);
             readGPDescriptorMap(file, descParamMap);
           })
      .alias("Material")
      .key("Source",
           [&](std::istream& s) {
             std::string name = nextWord(s);
             if (name == "default") name = kDefaultRTESourceFile;
             std::ifstream file = openInputFile(name, "Unable to open RTESourceFileName file.\n");
             readRTESources(file, rteSources.sources);
           })
      .alias("source")
      .key("Error",
           [&](std::istream& s) {
             // The names have braces of their own. They are consumed here, so the inner closing
             // brace does not end the RTE block.
             if (nextWord(s) != "{") QB_FATAL("istream should start with {\n");
             for (std::string name = nextWord(s); name != "}"; name = nextWord(s))
               registerRTENorm(name);
           })
      .alias("error")
      .key("ExactSolution",
           [&](std::istream& s) {
             // Unlike for the material and source files, the word default has no special meaning
             // here and is taken as a file name. The file must open and start with I, but nothing
             // read from it is kept.
             const std::string name = nextWord(s);
             std::ifstream file = openInputFile(name, "Unable to open RTEExactFileName file.\n");
             readRTEExactSolution(file);
           })
      .alias("exactsolution")
      .key("numFluxes",
           [&](std::istream& s) {
             fluxCounts.first = readValueOrFatal<int>(s);
             fluxCounts.second = readValueOrFatal<int>(s);
           })
      .alias("Numfluxes")
      .presence("hasConstantSorce", hasConstantSource)
      .key("factor", [&](std::istream& s) { rteFactor = readValueOrFatal<double>(s); });
  block.read(in);

  // The RTECrd code is kept in the options only: every layout fixes its own coordinates.
  rteManager = createRTEManager(rteModeCode());
  // The manager is new at this point. A previous one has been destroyed together with the phase
  // functions it owned, so setPhaseFunctions has to run after each read.
  rteManager->fluxCounts = fluxCounts;
  // Sources are distributed over the part that holds the direction cosine. The result files wait
  // for setPrivateOutputFiles: the run's folder and final name do not exist yet while the
  // sub-configurations are read.
  if (pConf != nullptr) {
    pConf->coordMng.angularPartIndex = rteManager->coordPart[rteCrd_mu];
    // The layouts that stream along the azimuth need the intensity's derivative in its part: the
    // interior basis request of setupFormulation asks for that part's first derivatives.
    if (rteManager->radialFlag) pConf->coordMng.extraPartIndex = rteManager->coordPart[rteCrd_phi];
  }
  return true;
}

std::string RTESubConfig::resultFileName(const std::string& name) const {
  const PhyConfig& run = runConfig();
  // The run name becomes part of the file name, so it is checked before the path is built.
  checkRunNamePart(run.runName, "run name");
  return makeFilePath(run.outputDirectory, run.runName, name, "txt", true);
}

// The rank gives each process of a partitioned run its own file: rank 2 writes to a name ending in
// Flux_myid_2.
std::string RTESubConfig::fluxFileName() const {
  return resultFileName("Flux_myid_" + std::to_string(runConfig().runOptions.rank));
}

std::string RTESubConfig::spaceAngleFileName() const { return resultFileName("Space_Angle"); }

std::string RTESubConfig::normCalculationsFileName() const {
  return resultFileName("normCalculations_myid_" + std::to_string(runConfig().runOptions.rank));
}

void RTESubConfig::openResultFiles() {
  openOutputFile(fluxStream, fluxFileName(), std::ios::out);
  // Emptied once per read, then only appended to.
  const std::string spaceAngle = spaceAngleFileName();
  openOutputFile(spaceAngleStream, spaceAngle, std::ios::out);
  openOutputFile(spaceAngleStream, spaceAngle, std::ios::app);
}

void RTESubConfig::setupFormulation() {
  // The manager's radialFlag decides the derivative request for the interior below, so the block
  // must have been read first.
  if (!rteManager) QB_FATAL("the RTE block of the radiative-transfer sub-configuration was not read\n");
  const PhyConfig& run = runConfig();
  intInterior = true;
  intFacet = true;
  run.coordMng.setRequiredDerivatives(interiorCompL, 3, rteManager->radialFlag ? 1 : 0);
  run.coordMng.setRequiredDerivatives(facetCompL, 1, -1);
}

void RTESubConfig::setFieldMaps() {
  computablePhyFlds.clear();
  computablePhyFldsIncludingInterpolatedFields.clear();
  computablePhyFlds.insert(pf_RTEI);
  computablePhyFldsIncludingInterpolatedFields.insert(pf_RTEI);
}

void RTESubConfig::setConservedSystemFlds() {
  // The list is a vector; without the clear a repeated call would enter the intensity field twice.
  convervedSystemFlds.clear();
  convervedSystemFlds.push_back(pf_RTEI);
}

void RTESubConfig::setFEMTermsBase(int) {
  // The terms are appended and nothing is cleared here, so the call must be made once per set of
  // lists; a second one would count each term twice.
  std::vector<FEMTerm>& interior = femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega;
  // The factors 1.0, -1.0 and 1.0 of the three interior terms carry the signs of dS(I) - Src +
  // beta I.
  interior.emplace_back(pf_RTEI, Val, pf_RTEI, dS, cartSys, false, 1.0, true, false, wfp_L, -4);
  interior.emplace_back(pf_RTEI, Val, pf_RTEI, Src, cartSys, false, -1.0, true, false, wfp_L, -4);
  // Its factor beta comes from the physics.
  interior.emplace_back(pf_RTEI, Val, pf_RTEI, Val, cartSys, false, 1.0, false, false, wfp_L, -4);
  // The upwind value against the weight; the physics multiplies by s.n of the side.
  FEMTerm facet(pf_RTEI, Val, pf_RTEI, Val, cartSys, false, 1.0, false, true, wfp_N, -4);
  facet.star = PhyFldC(pf_RTEI, Star);
  femAsbmlyInstBase.weightField_Assembly_FacetBase_sdx.push_back(facet);
}

void RTESubConfig::setPrivateOutputFiles() {
  openResultFiles();
  openOutputFile(privateOutputStream, normCalculationsFileName(), std::ios::out);
}

bool isRTEExactSolutionProblem(int problem) {
  static const int kProblems[] = {221, 331, 334, 337, 442, 443, 444, 445, 446, 449, 511};
  return std::find(std::begin(kProblems), std::end(kProblems), problem) != std::end(kProblems);
}

void RTESubConfig::finalizeSettings() {
  // For other problem numbers both settings keep the values they had before.
  if (!isRTEExactSolutionProblem(descData.icbcNo)) return;
  phyExactRefSlnsMode = 2;
  b_SChasExactSolution = true;
}

// The phase functions depend on material flags, so they are assigned at this stage and not while
// the block is read.
void RTESubConfig::afterMaterialDatabase() { setPhaseFunctions(); }

// Rebuilds both sides from scratch, so it can be repeated after the materials change. The interior
// side walks the descriptors of descData, the boundary side the database entries that are not at
// cell level.
void RTESubConfig::setPhaseFunctions() {
  if (!rteManager) QB_FATAL("the RTE block of the radiative-transfer sub-configuration was not read\n");
  RTE_Manager& m = *rteManager;
  m.interiorPhaseFunctions.clear();
  m.hasInteriorPhase = false;
  for (const GPDescriptor& desc : descData.pDescriptors) {
    const int type = firstComponent(getMatFlag(desc, 0, true));
    if (type == 0) continue;
    std::unique_ptr<PhaseFunction> f = createPhaseFunction(type);
    // The back pointer is not owning. It stays valid because the manager owns the function and so
    // outlives it.
    f->manager = &m;
    // If a descriptor occurs twice, the later function replaces the earlier one.
    m.interiorPhaseFunctions[desc] = std::move(f);
    m.hasInteriorPhase = true;
  }

  // Cleared before the database check, so that without a database no boundary data of an earlier
  // call remains.
  m.boundaryPhaseFunctions.clear();
  m.flaggedBoundaryDescriptors.clear();
  m.hasBoundaryPhase = false;
  if (!matPtDatabase) return;
  for (const auto& entry : matPtDatabase->matDatabase) {
    if (entry.second.cellLevel) continue;
    const GPDescriptor& desc = entry.first;
    const int type = firstComponent(getMatFlag(desc, 0, false));
    if (type != 0) {
      std::unique_ptr<PhaseFunction> f = createPhaseFunction(type);
      f->manager = &m;
      m.boundaryPhaseFunctions[desc] = std::move(f);
      m.hasBoundaryPhase = true;
    }
    // This test does not depend on the phase type: a descriptor with flag 0 equal to 0 and flag 1
    // equal to 1 gets no function but is still flagged. A flag 1 of 2 does not count.
    if (firstComponent(getMatFlag(desc, 1, false)) == 1) m.flaggedBoundaryDescriptors.insert(desc);
  }
}

bool RTESubConfig::hasPhaseFunctions(bool interior) const {
  if (!rteManager) return false;
  if (interior) return rteManager->hasInteriorPhase;
  // Flagged boundaries count as phase data even when no boundary function exists, in line with
  // hasPhaseDataAt.
  return rteManager->hasBoundaryPhase || !rteManager->flaggedBoundaryDescriptors.empty();
}

bool RTESubConfig::hasPhaseDataAt(const GPDescriptor& desc, bool interior, bool& flagged) const {
  // Set before the early returns, so the caller gets a defined value on every path.
  flagged = false;
  if (!rteManager) return false;
  if (interior) return rteManager->interiorPhaseFunctions.count(desc) != 0;
  flagged = rteManager->flaggedBoundaryDescriptors.count(desc) != 0;
  return flagged || rteManager->boundaryPhaseFunctions.count(desc) != 0;
}

bool RTESubConfig::isFlaggedBoundaryCell(const PhyIntCellBASE& cell) const {
  bool flagged = false;
  // The return value is ignored on purpose, since it is also true for a boundary that merely has a
  // phase function; the answer is in flagged.
  hasPhaseDataAt(cell.desc, cell.InteriorInt, flagged);
  return flagged;
}

RTESubConfig* runRTESubConfig() {
  if (phyConf == nullptr) return nullptr;
  const auto it = phyConf->physicsType2SubConfig.find(pt_RTE);
  // The stored index is checked against the list before use: with two sub-configurations, 0 and 1
  // pass while -1 and 2 give null.
  if (it == phyConf->physicsType2SubConfig.end() || it->second < 0 ||
      it->second >= static_cast<int>(phyConf->subConf.size()))
    return nullptr;
  // The cast gives null when the entry is of another class. The pointer is borrowed from the run's
  // list, so callers must test it and not delete it.
  return dynamic_cast<RTESubConfig*>(phyConf->subConf[static_cast<std::size_t>(it->second)].get());
}

namespace {

// Matches the signature the registry takes: the object is handed out as its base type, and the
// caller owns it.
std::unique_ptr<PhySubConfig> makeRTESubConfig(physicsT type) {
  return std::make_unique<RTESubConfig>(type);
}

}  // namespace

void registerRTESubConfig() { registerPhySubConfigType(pt_RTE, &makeRTESubConfig); }

}  // namespace qb
