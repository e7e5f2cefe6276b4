// Reading the positional configuration script of a run into the run configuration.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/phytensorfieldrandom.h"
#include "functions/phytensorfieldrandom_tri.h"
#include "numerics/lincoordtransform.h"

namespace qb {

// Replaceable hook: readConfigFile calls it after the two space-dimension entries and before it
// resolves a dimension of -1. By default it forwards to readPhysicsFile; a null pointer skips the
// physics read without stopping the run.
void (*PhyConfig::physicsFileReader)(PhyConfig&) = [](PhyConfig& config) {
  config.readPhysicsFile();
};
// Unlike the physics hook, this one must not be null when readConfigFile reaches the
// sub-configuration list. The reader takes its tokens from the same script stream, so it has to
// stop exactly where the next entry begins.
void (*PhyConfig::subConfigListReader)(PhyConfig&, std::istream&) = [](PhyConfig& config,
                                                                        std::istream& in) {
  config.createSubConfigs(in);
};

namespace {

// A name entry: the token itself; empty at the end of the script.
std::string readName(std::istream& in) { return readCommentedToken(in); }

// A switch entry: 'y'/'1' true, 'n'/'0' false, anything else (or no token) leaves it.
void readSwitch(std::istream& in, bool& value) {
  const std::string token = readCommentedToken(in);
  // Only the first character counts, and case matters: "yes" and "1" switch on, "no" and "0"
  // switch off, while "Yes" or "true" keep the value the caller had before the call.
  if (token.empty()) return;
  if (token[0] == 'y' || token[0] == '1') value = true;
  else if (token[0] == 'n' || token[0] == '0') value = false;
}

int readInt(std::istream& in) { return readValueOrFatal<int>(in); }
double readReal(std::istream& in) { return readValueOrFatal<double>(in); }

// The value whose name is the next word: names are compared from value 0 upward, and the first
// value past the list stops the read.
template <typename E>
int readNamedValue(std::istream& in) {
  const std::string word = readCommentedToken(in);
  std::string name;
  for (int v = 0;; ++v) {
    getName(static_cast<E>(v), name);
    if (name == word) return v;
  }
}

// A transformation file that set nothing leaves the object as it was built.
bool isEmptyTransform(const x2X& t) {
  // The comparison is against a freshly built object, so a file that spells out nothing but the
  // default values counts as empty too.
  const x2X fresh;
  return t.dim == fresh.dim && t.x0 == fresh.x0 && t.X0 == fresh.X0 && t.theta == fresh.theta &&
         t.scales == fresh.scales && t.scaleType == 0 && !t.hasRotation &&
         t.pos2factor.empty() && t.pos2constantPart.empty() &&
         t.autoTransform == fresh.autoTransform;
}

const char* basisModeName(int mode) {
  static const char* const names[] = {"no", "naturalM", "scaledCartM", "cartM", "layerM"};
  // The range test comes before the array access, so a mode number outside 0 to 4, which a script
  // can supply, prints as "unknown" instead of reading past the table.
  return (mode >= 0 && mode <= 4) ? names[mode] : "unknown";
}

}  // namespace

// Each handler writes through a reference into flags, and only when its key occurs, so a key left
// out of the block keeps the value the caller passed in. The two size options are given by name
// and stored as the number of the matching value.
std::istream& readHpFlagsBlock(std::istream& in, PhyHpFlags& flags) {
  KeywordBlock block("hp block");
  // Unknown keys are passed over; a block that never closes stops at the end of the input.
  block.opening(BlockOpen::Read, "PhyConfig_hpVals does not start with {")
      .endOfInput(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .skipUnknownWords()
      .key("elementSizeOpt",
           [&flags](std::istream& s) { flags.elementSizeOpt = readNamedValue<elementSizeOptT>(s); })
      .key("hp_sizeOpt",
           [&flags](std::istream& s) { flags.hp_sizeOpt = readNamedValue<hpSizeOptT>(s); })
      .key("hp_hNormalizerFactor",
           [&flags](std::istream& s) { s >> flags.hp_hNormalizerFactor; });
  block.read(in);
  return in;
}

std::istream& readInequalityConstraintBlock(std::istream& in, char& inequalityConstraint,
                                            char& fluxCorrection) {
  // Builds a handler for one flag. The number goes through an int because extracting straight into
  // a char would store the character code of "1", not the number 1. The handler keeps a reference
  // to the target, which has to outlive the block's read.
  const auto zeroOrOne = [](char& target, const char* message) {
    return [&target, message](std::istream& s) {
      int value = -1;
      s >> value;
      if (value != 0 && value != 1) QB_FATAL(message);
      target = static_cast<char>(value);
    };
  };
  KeywordBlock block("inequality-constraint block");
  block.opening(BlockOpen::Read, "PhyConfig_inequalityConstraint does not start with {")
      .endOfInput(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .skipUnknownWords()
      .key("inequalityConstraint",
           zeroOrOne(inequalityConstraint, "invalid option for inequalityConstraint"))
      .key("fluxCorrection", zeroOrOne(fluxCorrection, "invalid option for fluxCorrection"));
  block.read(in);
  return in;
}

namespace {

// The regularization and coefficient blocks: "{" first, and any other word, also the end of the
// script, is an invalid option.
KeywordBlock strictOptionBlock(const char* name) {
  // One failure serves both cases, so a misspelt key and a block that is never closed end the run
  // with the same message. The hp and inequality blocks differ here: they pass over words they
  // don't know.
  const BlockFailure invalid("invalid option", BlockStop::Fatal, "buf:\t");
  KeywordBlock block(name);
  block.opening(BlockOpen::Read, "input block must start with {")
      .endOfInput(invalid)
      .unknownWords(invalid);
  return block;
}

}  // namespace

void PhyConfig::readRegularizationBlock(std::istream& in) {
  KeywordBlock block = strictOptionBlock("regularization block");
  block
      .key("regEps",
           [this](std::istream& s) {
             const double value = readValueOrFatal<double>(s);
             // Zero or a negative number leaves regEps as it was, so a script can fill the place
             // without changing the value.
             if (value > 0) regEps = value;
           })
      .key("tanRegEps", tanRegEps)
      .key("smoothnessLevel", smoothnessLevel);
  block.read(in);
  // A negative tanRegEps means "same as regEps". This is settled after the whole block is read, so
  // the order of the two keys does not matter: regEps 0.01 with tanRegEps -1 gives 0.01 for both,
  // while tanRegEps 0 stays 0.
  if (tanRegEps < 0) tanRegEps = regEps;
}

void PhyConfig::readCoefficientBlock(std::istream& in) {
  KeywordBlock block = strictOptionBlock("coefficient block");
  block.key("coefficient", [this](std::istream& s) { readSwitch(s, coefficient); })
      .key("pointWise", [this](std::istream& s) { readSwitch(s, pointWise); });
  block.read(in);
}

void PhyConfig::readMeshToMaterialBlock(std::istream& in) {
  const BlockFailure invalid(" Invalid entry\n", BlockStop::Fatal, "buf\t");
  // The caller has already taken the "{" as the token that announces this optional block, so the
  // block starts as consumed; asking for the brace again would misread the first key.
  KeywordBlock block("mesh-to-material block");
  block.opening(BlockOpen::Consumed)
      .endOfInput(invalid)
      .unknownWords(invalid)
      .key("xMesh2XMaterial", [this](std::istream& s) {
        const std::string transformFile = readName(s);
        // The word "none" leaves any transformation already held untouched, whereas a file that
        // turns out to set nothing releases it below.
        if (transformFile == "none") return;
        std::ifstream transformIn(transformFile);
        if (!transformIn) {
          console() << "inx2X file name\t" << transformFile << "\n";
          QB_FATAL("x2X transformation file (mesh x to material x) file cannot be opened\n");
        }
        copyToOutputDirectory(transformFile);
        // An earlier file that gave no transformation released it; read into a new one.
        if (!x2XTransform) x2XTransform = std::make_unique<x2X>();
        x2XTransform->read(transformIn);
        if (isEmptyTransform(*x2XTransform)) x2XTransform.reset();
      });
  block.read(in);
}

void PhyConfig::setUpInhomogeneousEvaluator() {
  const std::string& configName = inhomogeneousFunctionEvaluatorPtrConfigName;
  if (configName == "none" || configName == "None" || configName.empty()) return;
  // The sources are tried in a fixed order: a triangle-mesh function first, then the configuration
  // file itself, and last the separate data file. The first one that applies ends the method.
  if (makeTriMeshFunctionEvaluator()) return;
  if (name_newFakeInhomog == "none") {
    std::ifstream in(configName);
    if (!in) {
      console() << "inhomogeneousFunctionEvaluatorPtrConfigName\t" << configName << "\n";
      QB_FATAL("Cannot open config file for inhomogeneous field data");
    }
    copyToOutputDirectory(configName);
    g_inhomogeneousFunctionEvaluatorPtr = readCrdDependentFunc(in);
    return;
  }
  std::ifstream in(name_newFakeInhomog);
  if (!in) {
    console() << "name_newFakeInhomog\t" << name_newFakeInhomog << "\n";
    QB_FATAL("Cannot open file");
  }
  copyToOutputDirectory(name_newFakeInhomog);
  // The evaluator stays owned by this configuration and the function object below only borrows its
  // raw pointer. fakeInhomogeneousData must therefore stay alive and unreplaced for as long as
  // that function is in use.
  fakeInhomogeneousData = std::make_unique<InhomogeneousFunctionEvaluator>();
  fakeInhomogeneousData->read(in);
  auto fake = std::make_unique<ImplicitCrdDependentFuncNewFake>();
  fake->borrowEvaluator(fakeInhomogeneousData.get());
  fake->name = configName;
  g_inhomogeneousFunctionEvaluatorPtr = std::move(fake);
}

// Reads the script strictly by position: every entry must be consumed even when its value is
// overridden or dropped, or all later entries shift. Values from the maker or the slab instant are
// applied after the script's own token is read. Two early returns hand back run states with the
// rest of the script unread; a full read returns a default-built pair.
RunStatePair PhyConfig::readConfigFile(const RunOptions& options) {
  const bool printing = options.rank == 0;
  maxElementLevel = 0;
  // Inside a slab instant, the instant's own values replace several entries.
  const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  const bool usesMaker = options.version >= 0;
  if (usesMaker) {
    // The maker's script selects the configuration; the set-up has put the requested script
    // number in phyConfMaker.scriptNumber.
    const int requested = phyConfMaker.scriptNumber;
    // Assigning a new maker clears everything left from an earlier read, including the requested
    // script number, which is why that number is saved first and put back.
    phyConfMaker = PhyConfigMaker();
    phyConfMaker.version = options.version;
    phyConfMaker.scriptNumber = requested;
    phyConfMaker.setScriptFileNames();
    std::ifstream makerIn(phyConfMaker.scriptFileName);
    if (!makerIn) QB_FATAL("cannot open the configuration-maker script " +
                           phyConfMaker.scriptFileName + "\n");
    phyConfMaker.read(makerIn);
    confName = phyConfMaker.configFileName;
    // The maker's script reports which number it stands for. If that is not the requested one,
    // both states are Existent and the read ends before the configuration script is opened and
    // before runOptions is stored.
    if (phyConfMaker.scriptNumberFirstEqual != requested) return RunStatePair{Existent, Existent};
  } else {
    confName = options.configName;
  }
  runOptions = options;
  // The file names are compared with the name in the options, not with confName, so a script
  // chosen through the maker gets this setting only by its version number.
  if (options.version == 307 || options.version == 308 ||
      options.configName == "config/EM/PhyExactSmoothDispersion.txt" ||
      options.configName == "config/EM/PhyExactSmoothDispersionOff.txt") {
    emDispersion = true;
    // This is only a starting value; a positive point count in the element-dump entries further
    // down replaces it.
    elementDumpPointsA = 32;
  }

  InputFile in(confName);
  if (!in) {
    std::cerr << "Unable to open config file. (file " << confName << ")\n";
    std::exit(1);
  }
  if (printing)
    console() << "\n\n===================  Reading:  " << confName << "===================\n";

  // ---- entry 1: input mesh ----
  std::string mesh = readName(in);
  // The script's mesh name has been read already, so replacing it here does not disturb the
  // position in the stream.
  if (slabInstant)
    requiredSetupStep(steps.slabMeshName, "the slab instant's mesh name")(*slabInstant, mesh);
  if (options.numDomains > 1) {
    // Ranks are grouped into partitions by integer division, and max keeps a count of 0 from
    // dividing by zero. Rank 5 with 2 processes per domain belongs to partition 2, so
    // "plate.meshn" becomes "plate_2.meshn".
    const std::string part = std::to_string(options.rank / std::max(options.procsPerDomain, 1));
    const std::size_t dot = mesh.rfind('.');
    // A name without an extension takes the suffix at its end.
    if (dot == std::string::npos) mesh += "_" + part;
    else mesh = mesh.substr(0, dot) + "_" + part + mesh.substr(dot);
  }
  configMakerInstance.lookup("gm", mesh);
  // The comparison covers 20 characters, that is "inputMesh/D2Laserpla", and a match replaces the
  // whole name, including a partition suffix added above.
  if (mesh.compare(0, 20, std::string("inputMesh/D2Laserplate").substr(0, 20)) == 0)
    mesh = "inputMesh/D2LaserplateNew.meshn";
  std::string folder, base, extension, separator;
  splitFileName(mesh, folder, base, extension, separator);
  if (extension == "trimesh") {
    auto triangles = std::make_unique<ExplicitTriCrdDependentFunc>();
    triangles->setNames(removeExtension(mesh), "trimesh");
    // The triangle function is read from the script stream itself, directly behind the mesh name,
    // so the physics placeholder is looked for only after what this call consumed.
    triangles->read(in);
    setTriMeshFunction(std::move(triangles));
  }

  // ---- entry 2: physics file (placeholder), then the mesh file ----
  m_strInputPhysicsFileName = readName(in);
  if (usesMaker) phyConfMaker.setInputMeshName(mesh, subConfigXScaleSpecs);
  const std::string meshBase = removeExtension(mesh);
  bool opened = false;
  // The script's own extension is ignored: ".meshn" wins over ".txt" when both files exist, so
  // "plate.txt" in the script still opens "plate.meshn" if it is there.
  for (const char* ext : {".meshn", ".txt"}) {
    if (std::ifstream(meshBase + ext)) {
      m_strInputGeometryFileName = meshBase + ext;
      opened = true;
      break;
    }
  }
  if (!opened)
    QB_FATAL("cannot open mesh input file name with any of the extensions of meshn / _N.txt (new "
             "code) or mesho / .txt (hybrid code) (script entry 1 " + mesh + ": tried " + meshBase +
             ".meshn and " + meshBase + ".txt)\n");
  // The name read for entry 2 only held its place; the physics, const and constmap files share the
  // mesh's base name, including any partition suffix still in it.
  m_strInputPhysicsFileName = meshBase + ".phy";
  constFileName = meshBase + ".const";
  constmapFileName = meshBase + ".constmap";
  if (printing) {
    console() << "Input Mesh :  " << m_strInputGeometryFileName << "\n"
              << "Physics Flags :  " << m_strInputPhysicsFileName << "\n"
              << "const Flags :  " << constFileName << "\n"
              << "constmap Flags :  " << constmapFileName << "\n";
  }

  // ---- entry 3: coordinate scales ----
  for (int k = 0; k < 4; ++k) {
    const double scale = readReal(in);
    // A zero or negative entry keeps the scale already set for that direction.
    if (scale > 0) xScale[k] = scale;
  }

  // ---- entries 4 to 9: names ----
  runName = readName(in);
  if (slabInstant)
    requiredSetupStep(steps.slabRunName, "the slab manager's run name")(*slabInstant, runName);
  outputDirectory = readName(in);
  if (slabInstant)
    requiredSetupStep(steps.slabOutputFolder, "the slab manager's output folder")(
        *slabInstant, outputDirectory);
  outputFileName = readName(in);
  // This is recorded while the name is still the script's tag, because setOutputNames later turns
  // outputFileName into a full path.
  hasOutputFile = outputFileName != "none";
  prerenderFileName = readName(in);
  prerenderMetaFileName = readName(in);
  geomCodeFileName = prerenderMetaFileName + "_geomCode";
  groupNumberFileName = readName(in);
  if (printing) console() << "Group Number Filename :  " << groupNumberFileName << "\n";
  RunStatePair states;
  // The check comes once the run name, folder and output names are known; a true result returns
  // its states without reading the remaining entries.
  if (checkFinishedRun(runOptions, states)) return states;

  // ---- entries 10 to 14: time, front, dimensions ----
  finalTime = readReal(in);
  // A positive time from the maker replaces the script's value, and inside a slab instant the
  // instant's own time replaces both.
  if (usesMaker && phyConfMaker.time > 0) finalTime = phyConfMaker.time;
  if (slabInstant)
    finalTime =
        requiredSetupStep(steps.slabFinalTime, "the slab instant's final time")(*slabInstant);
  // A negative or non-finite final time would pitch nothing and still log a finished run.
  if (!slabInstant && !(std::isfinite(finalTime) && finalTime >= 0.0)) {
    std::ostringstream text;
    text << "script entry 10 (final time): " << finalTime << " is not a finite time of at least 0";
    QB_INPUT_ERROR(text.str());
  }
  if (printing) console() << "Final Time :  " << finalTime << "\n";
  readSwitch(in, front);
  if (usesMaker && phyConfMaker.frontSet) front = phyConfMaker.front;
  // Inside a slab instant the front is off whatever the script or the maker says, which also
  // disables the element dump further down.
  if (slabInstant) front = false;
  coordMng.spaceDimMin = readInt(in);
  coordMng.spaceDimMax = readInt(in);
  if (physicsFileReader) physicsFileReader(*this);
  // A maximum of -1 asks for the highest dimension, from 3 down to 0, that has cell descriptors,
  // so the physics hook has to run before this search. If every list is empty the value stays -1.
  // A minimum of -1 then copies the resolved maximum, so the two tests cannot be swapped.
  if (coordMng.spaceDimMax == -1) {
    for (int d = 3; d >= 0; --d) {
      if (!cellDescriptorsByDim[d].empty()) {
        coordMng.spaceDimMax = d;
        break;
      }
    }
  }
  if (coordMng.spaceDimMin == -1) coordMng.spaceDimMin = coordMng.spaceDimMax;
  readSwitch(in, raiseQuadOrders);
  if (usesMaker && phyConfMaker.dimension >= 0) {
    coordMng.spaceDimMin = 1;
    coordMng.spaceDimMax = phyConfMaker.dimension;
  }

  // ---- entries 15 and 16: optional coordinate and PDE-type entries ----
  std::string token = readName(in);
  if (token.compare(0, 5, "coord") == 0 || token.compare(0, 5, "Coord") == 0) {
    readName(in);
    token = readName(in);
  }
  // The dimensions must be final as far as the maximum goes, since they are passed on here; the
  // PDE entry below lowers only the minimum.
  coordMng.setUp(true, coordMng.spaceDimMax + 1, coordMng.spaceDimMax);
  setCoordManager(&coordMng);
  if (token.compare(0, 3, "PDE") == 0 || token.compare(0, 3, "pde") == 0) {
    const std::string pdeFile = readName(in);
    std::ifstream pdeIn(pdeFile);
    if (!pdeIn) {
      console() << "fileNamePDEType\t" << pdeFile << "\n";
      QB_FATAL("Cannot open PDE type input file\n");
    }
    copyToOutputDirectory(pdeFile);
    const PseudoTimeInstantValues instantValues = slabPseudoTimeValues();
    pdePseudoTimeMngr.read(pdeIn, slabInstant ? &instantValues : nullptr);
    // Here the minimum drops to at most one below the maximum but never under 0: minimum 2 and
    // maximum 2 give 1, while a maximum of 0 gives 0.
    if (pdePseudoTimeMngr.make_basisFunctions_xDepOnly)
      coordMng.spaceDimMin =
          std::max(0, std::min(coordMng.spaceDimMin, coordMng.spaceDimMax - 1));
    token = readName(in);
  }

  // ---- entry 17: maximum element orders ----
  int firstOrder = 0;
  if (!fromString(token, firstOrder))
    QB_FATAL("Coordinate manager read is causing a problem, cannot read first FEMOrder entry\n");
  // The index is the spacetime dimension, so slot 0 stays 0 and the script fills slots 1 to 4, the
  // first from the token held over above.
  geomBaseEDimOrderMax.fill(0);
  geomBaseEDimOrderMax[1] = firstOrder;
  for (int d = 2; d <= 4; ++d) geomBaseEDimOrderMax[d] = readInt(in);
  for (int d = 1; d <= 4; ++d)
    if (geomBaseEDimOrderMax[d] < 0)
      QB_INPUT_ERROR("script entry 17 (maximum element orders): the order " +
                     std::to_string(geomBaseEDimOrderMax[d]) + " of spacetime dimension " +
                     std::to_string(d) + " is negative");
  if (usesMaker) {
    // One time part after the coordinate set-up.
    const int k = coordMng.spaceDimMax + 1;
    if (k >= 1 && k <= 4) {
      const int hpOrder = phyConfMaker.getHpPolyOrder();
      if (hpOrder >= 0) {
        geomBaseEDimOrderMax[k] = hpOrder;
      } else {
        for (const auto& sub : phyConfMaker.subConfigMakers)
          geomBaseEDimOrderMax[k] = std::max(geomBaseEDimOrderMax[k], sub->getPolyOrder(true));
      }
    }
    for (const auto& sub : phyConfMaker.subConfigMakers)
      geomBaseEDimOrderMax[1] = std::max(geomBaseEDimOrderMax[1], sub->getExtrusionOrder());
  }
  // The copy is taken after the maker's changes, so both lists start out equal.
  stDimOrderMax4PAdaptivity.assign(geomBaseEDimOrderMax.begin(), geomBaseEDimOrderMax.end());
  if (printing) {
    console() << "1stEDimOrderMax\t(0,4)\n[ ";
    for (int v : geomBaseEDimOrderMax) console() << v << " ";
    console() << "]\nstDimOrderMax4PAdaptivity\t(0,4)\n[ ";
    for (int v : stDimOrderMax4PAdaptivity) console() << v << " ";
    console() << "]\n";
  }

  // ---- entries 18 to 22: precompute orders and wave speed ----
  for (int k = 0; k < 4; ++k) precomputeOrders[k] = readInt(in);
  // Only slots 1 and 3 are raised: orders 2 3 2 3 become 2 4 2 4.
  if (raiseQuadOrders) {
    ++precomputeOrders[1];
    ++precomputeOrders[3];
  }
  waveSpeed = readReal(in);
  {
    // A wave speed next to the run overrides the script; say so, since it is easy to forget.
    std::ifstream speedIn("waveSpeed.txt");
    if (speedIn) {
      double speed = 0.0;
      if (speedIn >> speed) {
        waveSpeed = speed;
        copyToOutputDirectory("waveSpeed.txt");
        std::cerr << "waveSpeed.txt: wave speed " << speed << " replaces the script value\n";
      } else {
        std::cerr << "waveSpeed.txt: no readable wave speed, the script value " << waveSpeed
                  << " is kept\n";
      }
    }
  }

  // The maker comes last and therefore beats both the script and waveSpeed.txt.
  if (usesMaker && phyConfMaker.wavespeedSet) waveSpeed = phyConfMaker.wavespeed;

  // ---- entries 23 to 28: adaptivity and its option blocks ----
  const auto slabAdaptivity =
      slabInstant ? requiredSetupStep(steps.slabAdaptivity, "the slab instant's adaptivity")
                  : nullptr;
  readSwitch(in, h_adaptive);
  if (slabAdaptivity) slabAdaptivity(*slabInstant, h_adaptive);
  // The first adaptivity switch only keeps its place in the script. The value used later follows
  // hp_adaptive, which turns h_adaptive on again when it is set.
  h_adaptive = false;
  readSwitch(in, hp_adaptive);
  if (slabAdaptivity) slabAdaptivity(*slabInstant, hp_adaptive);
  if (hp_adaptive) h_adaptive = true;
  readInequalityConstraintBlock(in, inequalityConstraint, fluxCorrection);
  readHpFlagsBlock(in, phy_hp_flags);
  adaptive = h_adaptive || hp_adaptive;
  adaptivityFlag = adaptive ? 2 : 0;
  if (!adaptive && usesMaker)
    for (auto& sub : phyConfMaker.subConfigMakers) sub->tolBase = -1.0;
  hp_adaptiveElementOrders = hp_adaptive;
  readSwitch(in, postSolutionStage);
  // An adaptive run needs this stage on, so a script that says "n" is overruled.
  if (adaptive) postSolutionStage = true;
  sourceScale = readReal(in);

  // ---- entry 29: initial guess ----
  if (readName(in) != "IG")
    QB_FATAL("should read initial guess at this point, it starts with a line with IG in it!\n");
  in >> initialGuess;

  // ---- entries 30 to 33: patch solve option, multicell, basis modes ----
  patchSolveOptionA = readInt(in);
  multicell = readInt(in);
  if (usesMaker && phyConfMaker.multicellSet) multicell = phyConfMaker.multicell;
  basisModeLowerDimCells = naturalM;
  int mode = readInt(in);
  // The replacement applies to one-cell elements only; the mode for multicell elements is taken
  // from the script as it is.
  if (pdePseudoTimeMngr.make_basisFunctions_xDepOnly && mode == naturalM) mode = scaledCartM;
  basisModeOneCellElements = static_cast<BasisMode>(mode);
  console() << "basisModeOneCellElements \t" << basisModeName(mode) << "\n";
  mode = readInt(in);
  basisModeMultiCellElements = static_cast<BasisMode>(mode);
  console() << "basisModeMultiCellElements \t" << basisModeName(mode) << "\n";
  tolRNegative = false;

  // ---- entry 34: reflection boundaries ----
  const int numReflections = readInt(in);
  if (printing) console() << "numReflectionBndryVals\t" << numReflections << "\n";
  for (int i = 0; i < numReflections; ++i) {
    const int id = readInt(in);
    int count = 0;
    in >> count;
    std::vector<int> values(static_cast<std::size_t>(std::max(count, 0)));
    for (int& v : values) in >> v;
    // The first value fixes the sign and every later one must be its negative, so 1 -1 -1 passes
    // and 1 1 -1 stops the run. A count of 0 or less gives an empty list, which this loop skips.
    for (std::size_t k = 1; k < values.size(); ++k)
      if (values[k] != -values[0])
        QB_FATAL("invalid reflection, choices are -1, 1, 1 (symmetry) and 1, -1, -1 "
                 "(antisymmetry)!\n");
    reflectionBndryVals[id] = values;
    spacialBndyTypes[id] = 3;
  }

  // ---- entry 35: other spatial boundary types ----
  const int numOther = readInt(in);
  if (printing) console() << "numOtherSpacialBndyTypes\t" << numOther << "\n";
  for (int i = 0; i < numOther; ++i) {
    const int id = readInt(in);
    int type = 0;
    in >> type;
    // This runs after the reflection entries, so an id listed in both places ends with the type
    // given here instead of 3.
    spacialBndyTypes[id] = type;
    // Type 20 alone is followed by a file name; for other types the next token already belongs to
    // the next boundary.
    if (type == 20) {
      const std::string seqFile = readName(in);
      std::ifstream seqIn(seqFile);
      seqIn >> bndyTimeSequences[id];
      copyToOutputDirectory(seqFile);
    }
  }

  // ---- entries 36 to 45: iterations and convergence ----
  maxNumInterations = readInt(in);
  TOL_R = readReal(in);
  TOL_X = readReal(in);
  if (printing)
    console() << "maxNumInterations\t" << maxNumInterations << "\nTOL_R\t" << TOL_R << "\nTOL_X\t"
              << TOL_X << "\n";
  // The values read into this variable are discarded; the reads only carry the stream past two
  // entries that still occupy their places.
  bool unused = false;
  readSwitch(in, unused);
  m_l1orl2normForConvergence = readInt(in);
  readSwitch(in, unused);
  readSwitch(in, iterationSwitch);
  iterationSwitch = false;
  patchSolveOptionB = readInt(in);
  // The factor sourceScale was read earlier in the script, so a script value of 0.5 with a source
  // scale of 4 is stored as 2.
  patchSolveValue = readReal(in) * sourceScale;
  readSwitch(in, treatInflowFacetAsInitial);
  if (printing)
    console() << "treatInflowFacetAsInitial\t" << (treatInflowFacetAsInitial ? 1 : 0) << "\n";

  // ---- entry 46: sub-configurations (read by the set-up's list reader) ----
  // Without its reader the list's tokens would be taken for the entries that follow.
  if (!subConfigListReader) QB_FATAL("no reader for the sub-configuration list\n");
  subConfigListReader(*this, in);

  // ---- entries 47 to 52 ----
  readName(in);
  readName(in);
  postProcessConfigName = readName(in);
  in >> printFlds4Cells;
  const int numDescriptors = readInt(in);
  for (int i = 0; i < numDescriptors; ++i) {
    GPDescriptor descriptor;
    in >> descriptor;
    cellDescriptorSet.insert(descriptor);
  }
  cellDescriptorMode = 2;
  // Only the first descriptor in the container is examined, and the two emptiness tests must
  // precede the access to its first flag.
  if (!cellDescriptorSet.empty() && !cellDescriptorSet.begin()->flags.empty() &&
      cellDescriptorSet.begin()->flags.front() == 1003)
    cellDescriptorMode = 1;
  readCoefficientBlock(in);

  // ---- entries 53 to 61 ----
  readSwitch(in, elementDump);
  readSwitch(in, elementDumpDerivatives);
  const int pointsA = readInt(in);
  if (pointsA > 0) elementDumpPointsA = pointsA;
  const int pointsB = readInt(in);
  if (pointsB > 0) elementDumpPointsB = pointsB;
  // This is applied after the dump entries have been consumed, and it relies on front already
  // holding its final value.
  if (!front) elementDump = false;
  readRegularizationBlock(in);
  readFDCheckSettings(in, fdCheck);
  readSwitch(in, addDiffusion);
  // The three labelled values are the load parameters that the solid test loads and materials read.
  readLabelledValues(in, loadParameters[0], loadParameters[1], loadParameters[2]);
  // Setting the default first makes a zero or negative entry mean 50000. The rewrite interval
  // below is capped at 100, so an interval of 50000 gives 100 and one of 40 gives 40.
  patchCheckInterval = 50000;
  const int interval = readInt(in);
  if (interval > 0) patchCheckInterval = interval;
  metaRewriteInterval = std::min(patchCheckInterval, 100);
  tolRNegative = TOL_R < 0;

  // ---- entry 62: inhomogeneous field ----
  const std::string inhomogeneous = readName(in);
  if (!inhomogeneous.empty() && inhomogeneous != "none") {
    if (inhomogeneous == "name_newFakeInhomog") {
      name_newFakeInhomog = readName(in);
      // Copying the name here lets setUpInhomogeneousEvaluator get past its test for an unset
      // configuration name, which it makes before it looks at name_newFakeInhomog.
      inhomogeneousFunctionEvaluatorPtrConfigName = name_newFakeInhomog;
    } else {
      inhomogeneousFunctionEvaluatorPtrConfigName = inhomogeneous;
    }
    setUpInhomogeneousEvaluator();
  }

  // ---- entry 63: optional mesh-to-material block ----
  if (readName(in) == "{") readMeshToMaterialBlock(in);

  // ---- after the last entry ----
  in.close();
  if (slabInstant) {
    const auto setUp =
        requiredSetupStep(steps.slabOutputSetUp, "the slab instant's output set-up");
    // These starting values are what the set-up receives when the solver keeps a continuous
    // solution; otherwise both are asked from the slab instant.
    bool converged = false;
    int meshNo = 0;
    // A manager that keeps a continuous-time solution starts from mesh 0, not converged.
    const bool keepsContinuous = requiredSetupStep(
        steps.slabKeepsContinuousSolution, "the slab solver's continuous-solution switch")(
        *slabInstant);
    if (!keepsContinuous) {
      meshNo = requiredSetupStep(steps.slabOutputMeshNo, "the slab instant's output mesh number")(
          *slabInstant);
      converged = requiredSetupStep(steps.slabOutputConverged,
                                    "the slab instant's converged flag")(*slabInstant);
    }
    setUp(*this, *slabInstant, converged, meshNo);
  } else {
    selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
    selectiveFieldsOutput->numTimes = 0;
    // The count is taken here, after the sub-configuration list has been read.
    selectiveFieldsOutput->numFieldLists = numConfig;
  }
  // Outside a slab instant the object was just created, so the kind is 4; inside one it is 3
  // unless selectiveFieldsOutput is already set by this point.
  outputKind = selectiveFieldsOutput ? 4 : 3;
  if (!slabInstant) {
    adaptivityLogFiles = std::make_unique<AdaptivityLogFiles>();
    adaptivityLogFiles->readDescription("none");
    // The object is kept only if the description made it active, so later code can take a null
    // pointer to mean that there are no such logs.
    if (!adaptivityLogFiles->active) adaptivityLogFiles.reset();
  }
  return RunStatePair{};
}

}  // namespace qb
