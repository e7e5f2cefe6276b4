/*
 * Builds the tree post-processing of a run from a text configuration and drives elements through
 * it. Reading creates two generator lists: one yields sets that turn simplices into further
 * simplices, the other yields processes that consume them. Initialization derives the exact
 * solution, polynomial orders and measures, in that order, and then assembleTrees chains the
 * active sets by level and attaches processes to the levels they follow. Each element then
 * descends both trees in step, depth first. Finalization ends the processes before the generators
 * go, because processes borrow logs and flags from them. Other code reaches all this through the
 * function pointers installed at the end.
 */
#include "postprocess/phypostprocessconfig.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/runrecordreleases.h"
#include "physics/core/phycelloutput.h"
#include "tensor/gcoord.h"

namespace qb {

namespace {

// A relative path, so the fallback is found only when the working directory is the one that holds
// config/.
const char* const kDefaultFile = "config/_PhyPostProcessConfigDefault.txt";
const char* const kMissingWord = "invalid file format for reading double\n";

// Turns a missing run configuration into a fatal stop, so callers can use the reference without a
// test. Code that may also run without one tests phyConf itself, as postProcessFlagOn and
// readProjectionBasis do.
PhyConfig& runConfig() {
  if (phyConf == nullptr)
    QB_FATAL("the post-processing configuration needs the run configuration\n");
  return *phyConf;
}

// Gates the opening of the integration's single output file and of the evaluation streams. Without
// a run configuration it answers false rather than stopping. The integration error log does not
// depend on it.
bool postProcessFlagOn() { return phyConf != nullptr && phyConf->runOptions.flags[1]; }

// output directory + "/" + run name + "_" + tag.
std::string runFileBase(const std::string& tag) {
  // With output directory "out", run name "r1" and tag "ppTimes" the result is "out/r1_ppTimes".
  // Only the run name is checked here; a tag that comes from input has to be checked by the
  // caller, as the evaluation generator does with fileBaseName.
  const PhyConfig& config = runConfig();
  checkRunNamePart(config.runName, "the run name of a post-processing file");
  return config.outputDirectory + "/" + config.runName + "_" + tag;
}

// A file opened for appending; one that cannot be opened stops naming its path.
std::unique_ptr<std::ofstream> openAppending(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(path, std::ios::app);
  if (!file->is_open()) QB_FATAL("cannot open " + path + " for appending\n");
  return file;
}

// A switch of the value sequence: first character y or 1 on, n or 0 off; another word leaves
// the member and is named on the error stream.
void readSwitch(std::istream& in, bool& value, const char* name) {
  std::string token;
  std::string word;
  if (readValueSkipComments(in, word, token) != kTokenConverted || word.empty()) {
    console() << "buf\n" << token << '\n';
    QB_FATAL("invalid file format for reading boolean\n");
  }
  // Only the first character decides, and case matters: "yes" and "10" switch on, "no" switches
  // off, while "true" or "Y" leave the member as it was and produce the message below.
  const char c = word[0];
  if (c == 'y' || c == '1')
    value = true;
  else if (c == 'n' || c == '0')
    value = false;
  else
    std::cerr << "post-processing configuration: " << name << " keeps " << (value ? 1 : 0)
              << ", the word " << word << " is not a switch\n";
}

// A generator count: negative stops naming it.
int readCount(std::istream& in, const char* what) {
  const int n = readValueOrFatal<int>(in);
  // The sign is tested before the general count check, so a negative number is reported with its
  // own value. Zero is accepted and simply leaves the generator list empty.
  if (n < 0)
    QB_FATAL(std::string("the number of ") + what + " " + std::to_string(n) + " is negative\n");
  checkInputCount(n, std::string("the post-processing configuration's ") + what, "generators");
  return n;
}

// The generator's own block after its parent block: keys until the closing "}".
KeywordBlock generatorBlock(const char* name) {
  // Opening is marked as consumed because readParentBlock has already taken the generator's "{"
  // from the stream. A read built on this block therefore has to follow readParentBlock on the
  // same stream. The block is returned so that a generator can add its own keys before reading.
  KeywordBlock block(name);
  block.words(BlockTokens::Typed)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Consumed)
      .endOfInput(BlockFailure(kMissingWord))
      .skipUnknownWords();
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The generator family.

std::unique_ptr<simp2SimpSet<PhySimplex>> simp2SimpVoidConfigGenerator::newSimp2SimpSet(
    PhyPostProcessConfig&) {
  // A null result means "nothing to contribute". assembleTrees then gives the generator no level
  // of its own and sets its enforceType to 0, so a derived class overrides just the factory that
  // suits it.
  return nullptr;
}

std::unique_ptr<TreeObjectProcess<PhySimplex>> simp2SimpVoidConfigGenerator::newSimp2VoidProcess(
    PhyPostProcessConfig&) {
  return nullptr;
}

void simp2SimpVoidConfigGenerator::read(std::istream& in) {
  generatorBlock("generator block").read(in);
}

void simp2SimpVoidConfigGenerator::addToTree(const std::vector<int>& bounds, dTreeIndValGen& out) {
  // The bounds hold the largest index on each tree level, not the number of children; tvidGen
  // fills out from them.
  tvidGen.configureGenerator(bounds, out);
}

void simp2SimpVoidConfigGenerator::readParentBlock(std::istream& in) {
  // Takes the generator's outer "{" and the word "parent", then the nested block with its own
  // braces. The outer block stays open on return, and read continues in it up to the closing "}".
  if (readValueOrFatal<std::string>(in) != "{")
    QB_FATAL("simp2SimpVoidConfigGenerator does not start with {");
  if (readValueOrFatal<std::string>(in) != "parent")
    QB_FATAL("simp2SimpVoidConfigGenerator does not have the frist parent block with {");
  KeywordBlock block("generator parent block");
  block.words(BlockTokens::Typed)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Read, BlockFailure("simp2SimpVoidConfigGenerator does not start with {"))
      .endOfInput(BlockFailure(kMissingWord))
      .skipUnknownWords()
      .key("enforceType", enforceType)
      .key("s2sDimFactor4OffsetsIns2vGenerators", s2sDimFactor4OffsetsIns2vGenerators)
      .key("s2sIndices4s2vGenerators",
           [this](std::istream& s) {
             std::string word;
             // The value is a word, a count, a second word and then that many integers. Neither
             // word is compared with anything, so "sz 2 : 0 1" gives the positions 0 and 1. The
             // entries are not range-checked here, since the set list they point into is checked
             // in assembleTrees.
             if (!(s >> word)) QB_FATAL(kMissingWord);
             int n = 0;
             if (!(s >> n)) QB_FATAL(kMissingWord);
             if (n < 0)
               QB_FATAL("the generator's s2sIndices4s2vGenerators count " + std::to_string(n) +
                        " is negative\n");
             checkInputCount(n, "the generator's s2sIndices4s2vGenerators", "positions");
             if (!(s >> word)) QB_FATAL(kMissingWord);
             // Resizing only after both count checks keeps a bad count from becoming a huge
             // allocation. If the key occurs twice, the second list replaces the first.
             s2sIndices4s2vGenerators.resize(static_cast<std::size_t>(n));
             for (int& e : s2sIndices4s2vGenerators)
               if (!(s >> e)) QB_FATAL(kMissingWord);
           })
      .key("defaultNo", defaultNo)
      .streamKey("tvidGen", tvidGen)
      .key("numRefIndex", numRefIndex);
  block.read(in);
}

void simp2SimpVoidConfigGenerator::print(std::ostream& out) const {
  // Writes everything on one tab-separated line, with each list preceded by its size so that an
  // empty list is still visible.
  out << "kind\t" << getKind() << "\tdefaultNo\t" << defaultNo << "\tenforceType\t" << enforceType
      << "\tnumRefIndex\t" << numRefIndex << "\ttreeLevel\tsz\t" << treeLevel.size();
  for (int v : treeLevel) out << '\t' << v;
  out << "\ts2sIndices4s2vGenerators\tsz\t" << s2sIndices4s2vGenerators.size();
  for (int v : s2sIndices4s2vGenerators) out << '\t' << v;
  out << "\ts2sDimFactor4OffsetsIns2vGenerators\t" << s2sDimFactor4OffsetsIns2vGenerators << '\n';
}

// ---- Div ----

std::unique_ptr<simp2SimpSet<PhySimplex>> simp2SimpConfigGeneratorDiv::newSimp2SimpSet(
    PhyPostProcessConfig& config) {
  if (defaultNo < 0)
    QB_FATAL("simp2SimpConfigGeneratorDiv is not developed for more than default case\n");
  if (treeLevel.size() != 1) QB_FATAL("for division treeLevel size is not 1!\n");
  // Reads the level that assembleTrees assigned just before this call; without that assignment the
  // size test above stops the run.
  const int level = treeLevel[0];
  // A division at level 1 is dropped when no exact solution is available and not all generators
  // are requested. The level number is then free for the next set that can be built.
  if (level == 1 && !config.processAllGenerators && !config.exactSolutionAvailable) return nullptr;
  bool withoutB2t = true;
  // Selector 0 gives false and 1 gives true. Other values decide by level: true at level 0, and
  // elsewhere true exactly when a solution generator is wanted. That is why hasSolutionGenerator
  // must be settled before sets are created.
  if (sel_No_b2t == 0)
    withoutB2t = false;
  else if (sel_No_b2t == 1)
    withoutB2t = true;
  else
    withoutB2t = level == 0 ? true : config.hasSolutionGenerator;
  return std::make_unique<PhySimplex2PhySimplexDivide>(onlyOperateCellsHavingFacetOnBoundary,
                                                       sel_b2t != 0, withoutB2t);
}

void simp2SimpConfigGeneratorDiv::setBoundaryOnly(bool flag) {
  if (!treeLevel.empty() && treeLevel[0] == 1 && flag) sel_No_b2t = 1;
}

int simp2SimpConfigGeneratorDiv::numOutputSets() const {
  if (defaultNo < 0)
    QB_FATAL("simp2SimpConfigGeneratorDiv is not developed for more than default case\n");
  // One output per input simplex adds an index bound of 0 to the levels below, unless numRefIndex
  // overrides the count in assembleTrees.
  return 1;
}

// ---- Sln ----

void simp2SimpConfigGeneratorSln::read(std::istream& in) {
  // The flag is read through an integer seeded with the current member, so a block without the key
  // leaves returnTrue unchanged and a nonzero number means true.
  int returnTrueValue = returnTrue ? 1 : 0;
  KeywordBlock block("solution generator block");
  block.words(BlockTokens::Typed)
      .values(BlockValues::Typed)
      .opening(BlockOpen::Consumed)
      .endOfInput(BlockFailure(kMissingWord))
      .skipUnknownWords()
      .streamKey("ptSequence", sequence)
      .key("solT",
           [this](std::istream& s) {
             // Takes one whole word from the block first and parses solT from that word alone, so
             // the parsing cannot run on into the next key.
             const std::string word = readValueOrFatal<std::string>(s);
             std::istringstream text(word);
             text >> solT;
           })
      .key("tolY", tolY)
      .key("returnTrue", returnTrueValue)
      .key("maxNumIter", maxNumIter);
  block.read(in);
  returnTrue = returnTrueValue != 0;
}

std::unique_ptr<simp2SimpSet<PhySimplex>> simp2SimpConfigGeneratorSln::newSimp2SimpSet(
    PhyPostProcessConfig& config) {
  const int flag = sequence.ppFlg.pType;
  // 1. A space coordinate the run does not have.
  const int k = sequence.ppFlg.getFlagUpTo(3);
  // In a run with two space dimensions k = 1 passes and k = 2 is rejected; with one dimension k =
  // 1 is rejected too. k = 0 passes in any run. The null result drops this set and lets later sets
  // move up a level.
  if (k > 0 && k >= runConfig().coordMng.spaceDim) return nullptr;
  // 2.
  if (flag == -1 || flag == 1 || flag == 2 || flag == 3) {
    // For these four flags the method and returnTrue are fixed here, after reading, so they
    // override whatever the block gave for solT and returnTrue.
    solT = linLineSln;
    returnTrue = true;
  }
  // 3.
  if (tolY < 0) tolY = config.tolY;
  // Negative means "not given" and takes the configuration-wide value, while an explicit 0 is
  // kept. The configuration's own values stand before the generator list in the file and are thus
  // already read.
  if (tolX < 0) tolX = config.tolX;
  if (maxNumIter < 0) maxNumIter = config.maxNumIter;
  // 4.
  auto set = std::make_unique<simp2SimpSetSln>();
  set->solutionValues = sequence.allPoints;
  set->solutionValuesSize = static_cast<int>(sequence.allPoints.size());
  set->compFlag = sequence.ppFlg;
  set->signF.tol = tolY;
  set->conv.sign4Val.tol = tolY;
  set->conv.maxNumIter = maxNumIter;
  set->conv.tolX = tolX;
  set->conv.numIter = 0;
  set->conv.returnTrue = returnTrue;
  set->solT = solT;
  set->signSide2Keep = sequence.sides;
  return set;
}

// ---- Projection ----

std::unique_ptr<TreeObjectProcess<PhySimplex>>
simp2VoidConfigGeneratorProjection::newSimp2VoidProcess(PhyPostProcessConfig& config) {
  if (defaultNo < 0)
    QB_FATAL("the projection generator's defaultNo " + std::to_string(defaultNo) +
             " is negative\n");
  // Selects one of the four prepared projection slots. Reading the configuration sets ppt to 1, so
  // slot 1 supplies the type, mode and order; the range test guards the array accesses below.
  const int k = config.ppt;
  if (k < 0 || k > 3) QB_FATAL("the projection selector " + std::to_string(k) + " is not 0 to 3\n");
  auto process = std::make_unique<PhySimplexProcessProjection>();
  process->intS = intSPostProcess;
  process->ppt = {k};
  process->baseTypes = {config.baseTypes[k]};
  process->basisModes = {config.basisModes[k]};
  process->basisOrders = {config.basisOrders[k]};
  process->fieldMaxPolyOrders = {-1};
  // A file of its own, named after the first simplex's path: the run's output file holds the
  // binary patch records of the pitching pass.
  process->printObject.preName = runFileBase("ppProjection");
  process->printObject.ext = "txt";
  return process;
}

// ---- Integration ----

void simp2VoidConfigGeneratorIntegration::read(std::istream& in) {
  KeywordBlock block = generatorBlock("integration generator block");
  // The extra key is registered on the common generator block before it is read; registered later
  // it would be skipped as an unknown word.
  block.streamKey("computeFlagIntegrals", computeFlags);
  block.read(in);
}

std::unique_ptr<TreeObjectProcess<PhySimplex>>
simp2VoidConfigGeneratorIntegration::newSimp2VoidProcess(PhyPostProcessConfig& config) {
  // 1.
  if (defaultNo < 0)
    QB_FATAL("the integration generator's defaultNo " + std::to_string(defaultNo) +
             " is negative\n");
  // 2.
  if ((defaultNo == 2 || defaultNo == 3) && !config.exactSolutionAvailable) return nullptr;
  // 3.
  double measure = 1.0;
  std::string suffix;
  // The mode fixes both the measure and the file suffix: 0 and 2 use the space-time measure with
  // "_vol", 1 and 3 the domain measure with "_time". Mode 2 thus logs to "___errorLog_vol.txt",
  // the same file that mode 0 appends to.
  if (defaultNo == 0 || defaultNo == 2) {
    measure = config.spacetimeMeasure;
    suffix = "_vol";
  } else if (defaultNo == 1 || defaultNo == 3) {
    measure = config.domainMeasure;
    suffix = "_time";
  } else {
    QB_FATAL("invalid defaultNo\n");
  }
  const PhyConfig& run = runConfig();
  // 4. Beside the run's other outputs: a run never writes into its input folders.
  const std::filesystem::path folder = run.outputDirectory.empty() ? "." : run.outputDirectory;
  // The generator owns the log stream and the process receives a raw pointer to it, so the
  // generator has to outlive the process's last write.
  errorLog = openAppending((folder / ("___errorLog" + suffix + ".txt")).string());
  // 5.
  if (config.exactRefSln != nullptr)
    computeFlags.setFromRefSln(config.exactSlnPhysicsType, *config.exactRefSln);
  // 6.
  auto process = std::make_unique<PhySimplexProcessIntegration>(intSFreePostProcess, Omega);
  // Without an exact solution a null pointer stands in for the flags. Otherwise the process points
  // at this generator's own computeFlags, which adds a second reason to keep the generator alive
  // until the processes are finalized.
  process->setPrintObject(config.exactRefSln != nullptr ? &computeFlags : nullptr,
                          config.printIndividualDataName, measure, run.runName, errorLog.get());
  // 7.
  process->integrationOrders = {config.integrationOrder};
  // 8.
  TreevTensorVectorPrint& printer = process->printObject;
  printer.preName = runFileBase("L2L1" + suffix);
  printer.ext = "txt";
  printer.printTreeIndex = 1;
  // The shared file is opened here, once, when the configuration asks for one file and the run's
  // flag is on. With run name "r1" and mode 0 its name ends in "r1_L2L1_vol.txt", and append mode
  // keeps what is already in it.
  if (config.printInto1File && postProcessFlagOn()) {
    printer.out = openAppending(printer.preName + ".txt");
    printer.hasOneOutputFile = true;
  }
  return process;
}

// ---- EvalIO ----

void simp2VoidConfigGeneratorEvalIO::read(std::istream& in) {
  // The three switches go through integers seeded with the members, so keys absent from the block
  // keep their present values; they are copied back once the block is read.
  int binary = isBinary ? 1 : 0;
  int forward = forwardPrintLevelDirection ? 1 : 0;
  int separators = printTextSeparators ? 1 : 0;
  KeywordBlock block = generatorBlock("evaluation output generator block");
  block.key("isBinary", binary)
      .key("printLevel", printLevel)
      .key("forwardPrintLevelDirection", forward)
      .key("printIndicesOption", printIndicesOption)
      .key("printTextSeparators", separators)
      .streamKey("vertSelMethod", vertSelMethod)
      .key("fileBaseName", fileBaseName);
  block.read(in);
  isBinary = binary != 0;
  forwardPrintLevelDirection = forward != 0;
  printTextSeparators = separators != 0;
  // Separators would corrupt binary records.
  if (isBinary) printTextSeparators = false;
}

std::unique_ptr<TreeObjectProcess<PhySimplex>> simp2VoidConfigGeneratorEvalIO::newSimp2VoidProcess(
    PhyPostProcessConfig&) {
  auto process = std::make_unique<PhySimplexProcessEvalIO>();
  // A borrowed pointer: the process itself is handed to assembleTrees, which stores it. addToTree
  // uses the pointer afterwards to set up the output streams, so the process has to be created
  // before that call.
  evalProcess = process.get();
  process->outputStreams.binary = isBinary;
  process->printIndicesOption = printIndicesOption;
  process->printTextSeparators = printTextSeparators;
  process->vertSelMethod = vertSelMethod;
  console() << "setting pp print object ...\t";
  // The name comes from the input file and becomes part of a path, so it is checked before the
  // stem is formed.
  checkRunNamePart(fileBaseName, "the evaluation output's fileBaseName");
  process->outputStreams.fileStem = runFileBase(fileBaseName);
  console() << "done\n";
  return process;
}

void simp2VoidConfigGeneratorEvalIO::addToTree(const std::vector<int>& bounds,
                                               dTreeIndValGen& out) {
  simp2SimpVoidConfigGenerator::addToTree(bounds, out);
  // With no process created there are no streams to set up, and only the index generator above is
  // filled.
  if (evalProcess == nullptr) return;
  std::vector<int> counts = bounds;
  // Bounds are largest indices, so adding one gives the number of children: {0, 3, 1} becomes {1,
  // 4, 2}.
  for (int& c : counts) c += 1;
  const int levels = static_cast<int>(counts.size());
  // Counted forwards the level is printLevel itself, otherwise it is counted back from the number
  // of levels. With three levels and printLevel 1 that gives 1 or 2.
  const int p = forwardPrintLevelDirection ? printLevel : levels - printLevel;
  dTreeOutput& streams = evalProcess->outputStreams;
  // The range holds the single level p. Stem, range and extension are all in place before
  // openStreams is called.
  streams.setLevelRange(p, p);
  streams.extension = isBinary ? "bin" : "txt";
  if (postProcessFlagOn()) streams.openStreams(counts);
}

// ---- factories ----

std::unique_ptr<simp2SimpVoidConfigGenerator> createS2SGenerator(int kind) {
  // A kind word that leaves the value at sim2SimNone ends in the default branch and stops the run.
  // simpFacet is a known kind but also stops, with a message of its own.
  switch (kind) {
    case simpSol:
      return std::make_unique<simp2SimpConfigGeneratorSln>();
    case simpDiv:
      return std::make_unique<simp2SimpConfigGeneratorDiv>();
    case simpFacet:
      QB_FATAL("case not implemented yet\n");
    default:
      QB_FATAL("invalid flag\n");
  }
}

std::unique_ptr<simp2SimpVoidConfigGenerator> createS2VGenerator(int kind) {
  // All process generators share the base class with the set generators, so both lists can be read
  // by the same sequence of calls.
  switch (kind) {
    case s2vg_proj:
      return std::make_unique<simp2VoidConfigGeneratorProjection>();
    case s2vg_integration:
      return std::make_unique<simp2VoidConfigGeneratorIntegration>();
    case s2vg_eval:
      return std::make_unique<simp2VoidConfigGeneratorEvalIO>();
    default:
      QB_FATAL("invalid flag\n");
  }
}

// ---------------------------------------------------------------------------------------------
// The configuration.

PhyPostProcessConfig::~PhyPostProcessConfig() {
  // The processes borrow the generators' error logs and flags: they go first.
  simp2VoidOpVec.clear();
  simp2SimpVec.clear();
}

void PhyPostProcessConfig::readAndInitialize(const std::string& fileName, bool skipInitialize) {
  console() << "start post process initialize\n" << "File name\t" << fileName << "\n";
  // Trees are assembled only if a file was really read. With skipInitialize the generators exist
  // afterwards, but no orders, measures or trees have been derived.
  if (read(fileName) && !skipInitialize) initialize();
  console() << "end post process initialize\n";
}

// Tries the given name first and the default file second; an empty name goes straight to the
// default. When neither opens, versionN becomes -1 and the run goes on without tree
// post-processing instead of stopping.
bool PhyPostProcessConfig::read(const std::string& fileName) {
  std::string name = fileName;
  if (name.empty()) {
    waitForKeys("fileName NULL: invalid PP config file, make sure the correct pp option chosen! \n "
                "\"config/_PhyPostProcessConfigDefault.txt\" chosen.");
    name = kDefaultFile;
  }
  std::ifstream in(name);
  if (!in.is_open()) {
    waitForKeys(std::string("could not open assigned PP config file, make sure the correct pp "
                            "option chosen! \n \"config/_PhyPostProcessConfigDefault.txt\" "
                            "chosen.") +
                "fileName\t" + kDefaultFile + "\n");
    name = kDefaultFile;
    // The same stream object is reused: a successful open clears the failure state left by the
    // first attempt.
    in.open(name);
    if (!in.is_open()) {
      versionN = -1;
      std::cerr << "the post-processing files " << fileName << " and " << kDefaultFile
                << " cannot be opened: the run has no tree post-processing\n";
      return false;
    }
  }
  console() << "\n\n===================  Reading PhypostProcessConfig file:  " << name
            << "===================";
  return read(in);
}

void PhyPostProcessConfig::readProjectionBasis(std::istream& in) {
  // 1.-2.
  bool projection = false;
  // The flag and the integer after it have no effect on the result, but both must be consumed
  // because the values are recognised by position alone. The selector is set to 1 whatever they
  // say.
  readSwitch(in, projection, "the projection flag");
  readValueOrFatal<int>(in);
  ppt = 1;
  // 3.
  const int order = readValueOrFatal<int>(in);
  // Slots 1 and 3 start equal, and a positive printOrder of the selective output then replaces
  // slot 3. With order 3 and printOrder 5 the four slots end as 3, 3, 5, 5 once 0 and 2 are
  // copied.
  basisOrders[1] = basisOrders[3] = order;
  if (phyConf != nullptr) {
    const SelectiveFieldsOutput* selective = phyConf->selectiveFieldsOutput.get();
    if (selective != nullptr && selective->printOrder > 0) basisOrders[3] = selective->printOrder;
    // Changes the run configuration itself: each maximum is raised to the projection order where
    // it is lower and is never reduced. The order from this file counts here, not printOrder.
    for (int& maxOrder : phyConf->geomBaseEDimOrderMax) maxOrder = std::max(maxOrder, order);
  }
  // 4.
  const int type = readValueOrFatal<int>(in);
  baseTypes[1] = baseTypes[3] = type;
  basisModes[1] = basisModes[3] = 1;
  // Output kinds 0 and 2 project on the same basis as 1 and 3.
  baseTypes[0] = baseTypes[1];
  baseTypes[2] = baseTypes[3];
  basisModes[0] = basisModes[1];
  basisModes[2] = basisModes[3];
  basisOrders[0] = basisOrders[1];
  basisOrders[2] = basisOrders[3];
}

// The leading values carry no keys, so their order is the file format: adding, removing or
// swapping a read shifts every later value. The projection basis comes first, the two counted
// generator lists last.
bool PhyPostProcessConfig::read(std::istream& in) {
  readProjectionBasis(in);
  versionN = readValueOrFatal<int>(in);
  minPolyOrder4Integration = readValueOrFatal<int>(in);
  tolY = readValueOrFatal<double>(in);
  tolX = readValueOrFatal<double>(in);
  maxNumIter = readValueOrFatal<int>(in);
  readSwitch(in, printInto1File, "printInto1File");
  readSwitch(in, printIndividualDataName, "printIndividualDataName");
  readSwitch(in, addStartSimplexSet_2Tree, "addStartSimplexSet_2Tree");
  readSwitch(in, timeOperations, "timeOperations");
  readSwitch(in, processAllGenerators, "processAllGenerators");

  const int numSets = readCount(in, "simplex-to-simplex generators");
  // Clearing first lets a second read replace the list instead of extending it.
  s2sGenerators.clear();
  for (int i = 0; i < numSets; ++i) {
    // Each generator is preceded by its own position, counted from 0. The third one must start
    // with 2, so a wrong count or a badly closed block is noticed at the next generator.
    if (readValueOrFatal<int>(in) != i)
      QB_FATAL("expect s2sGenerators number " + std::to_string(i) + "\n");
    std::string word;
    if (!(in >> word)) QB_FATAL(kMissingWord);
    std::istringstream text(word);
    sim2SimT kind = sim2SimNone;
    text >> kind;
    s2sGenerators.push_back(createS2SGenerator(kind));
    // The parent block consumes the opening brace that the generator's own read expects to be
    // gone, so these two calls cannot be swapped.
    s2sGenerators.back()->readParentBlock(in);
    s2sGenerators.back()->read(in);
  }
  const int numProcesses = readCount(in, "simplex-to-void generators");
  s2vGenerators.clear();
  for (int i = 0; i < numProcesses; ++i) {
    if (readValueOrFatal<int>(in) != i)
      QB_FATAL("expect s2vGenerators number " + std::to_string(i) + "\n");
    std::string word;
    if (!(in >> word)) QB_FATAL(kMissingWord);
    std::istringstream text(word);
    s2vGenT kind = s2vg_proj;
    text >> kind;
    s2vGenerators.push_back(createS2VGenerator(kind));
    // As with the set generators, the common settings come first and the kind's own keys second,
    // from one brace pair.
    s2vGenerators.back()->readParentBlock(in);
    s2vGenerators.back()->read(in);
  }
  return true;
}

void PhyPostProcessConfig::print(std::ostream& out) {
  out << "versionN\t" << versionN << '\n'
      << "tolY\t" << tolY << '\n'
      << "maxNumIter\t" << maxNumIter << '\n'
      << "tolX\t" << tolX << '\n'
      << "printInto1File\t" << (printInto1File ? 1 : 0) << '\n'
      << "printIndividualDataName\t" << (printIndividualDataName ? 1 : 0) << '\n'
      << "addStartSimplexSet_2Tree\t" << (addStartSimplexSet_2Tree ? 1 : 0) << '\n';
  printTrees(out);
}

void PhyPostProcessConfig::setUpExactSolution() {
  const PhyConfig& run = runConfig();
  std::vector<std::pair<PhyRefSln*, int>> exact;
  std::set<int> kinds;
  for (const auto& sub : run.subConf) {
    if (sub == nullptr) continue;
    // Sub-configurations with a reference solution are collected apart from the distinct nonzero
    // kinds. Two of them with kind 2 and no reference solution agree on 2, whereas kinds 1 and 2
    // stop the run below.
    if (sub->phyExactRefSlnsMode != 0) exact.emplace_back(&sub->refSln, sub->ppSolutionKind);
    if (sub->ppSolutionKind != 0) kinds.insert(sub->ppSolutionKind);
  }
  if (exact.size() > 1) QB_FATAL("more than 1 exact sln; update the function\n");
  if (exact.size() == 1) {
    // The pointer refers into the sub-configuration, which must stay alive as long as this object
    // uses it. Returning here skips the check for differing kinds, as the reference solution
    // already determines the type.
    exactRefSln = exact[0].first;
    exactSlnPhysicsType = exact[0].second;
    return;
  }
  if (kinds.size() > 1)
    QB_FATAL("more than one solution with known physics type, update the function (perhaps using "
             "the information that which physics has exaxt solution\n");
  if (kinds.size() == 1) exactSlnPhysicsType = *kinds.begin();
}

void PhyPostProcessConfig::setUpOrders() {
  const PhyConfig& run = runConfig();
  PhyAlphaBeta fieldOrders;
  run.collectAlphaBeta(fieldOrders);
  // Starts from the highest field order and can only grow from here. With field order 3, exact
  // solution order 5 and a minimum of 4 the result is 5, and the integration order is 10.
  maxPolyOrder = std::max(getMaxIndex(fieldOrders.alphaB), getMaxIndex(fieldOrders.beta));
  PhyAlphaBeta exactOrders;
  exactSolutionOrdersFound = run.raiseToExactSolutionOrders(exactOrders);
  // Needs exactRefSln, so setUpExactSolution has to come first. Orders alone are not enough: both
  // the orders and a reference solution must have been found.
  exactSolutionAvailable = exactSolutionOrdersFound && exactRefSln != nullptr;
  if (exactSolutionOrdersFound)
    maxPolyOrder = std::max(
        {maxPolyOrder, getMaxIndex(exactOrders.alphaB), getMaxIndex(exactOrders.beta)});
  if (minPolyOrder4Integration > 0) maxPolyOrder = std::max(maxPolyOrder, minPolyOrder4Integration);
  // Twice the order, because the product of two polynomials of degree p has degree 2p. Runs with
  // hp_adaptive get -1 instead of a fixed order.
  integrationOrder = run.hp_adaptive ? -1 : 2 * maxPolyOrder;
}

void PhyPostProcessConfig::setUpMeasures() {
  const PhyConfig& run = runConfig();
  if (!run.getDomainMeasure(domainMeasure)) {
    console() << "domain measure cannot be computed, set to 1\n";
    // The fallback keeps the run going; the space-time measure then equals the final time.
    domainMeasure = 1.0;
  }
  spacetimeMeasure = run.finalTime * domainMeasure;
}

void PhyPostProcessConfig::initialize() {
  // The steps depend on each other: the orders use the reference solution, and the generators
  // called in assembleTrees use the availability flag, the integration order and the measures.
  setUpExactSolution();
  setUpOrders();
  setUpMeasures();
  assembleTrees();
}

void PhyPostProcessConfig::assembleTrees() {
  std::vector<std::unique_ptr<simp2SimpVoidConfigGenerator>>& G = s2sGenerators;
  std::vector<std::unique_ptr<simp2SimpVoidConfigGenerator>>& V = s2vGenerators;
  // Without an exact solution or processAllGenerators, only the first two set generators and the
  // first process generator get a chance to build anything.
  const bool enabledFurther = exactSolutionAvailable || processAllGenerators;
  // 4.
  if (processAllGenerators) {
    hasSolutionGenerator = true;
  } else {
    for (auto& g : G) g->treeLevel.clear();
    // An enforceType of 1 asks for the generator unconditionally, -1 only when an exact solution
    // is available, and other values not at all. The answer is needed before the next step, where
    // the division set reads it.
    auto solutionWanted = [this](const simp2SimpVoidConfigGenerator& g) {
      return (g.enforceType == 1 || (g.enforceType == -1 && exactSolutionAvailable)) &&
             g.isSolution();
    };
    for (auto& g : G) hasSolutionGenerator = hasSolutionGenerator || solutionWanted(*g);
    for (auto& g : V) hasSolutionGenerator = hasSolutionGenerator || solutionWanted(*g);
  }
  // 5.
  std::vector<std::size_t> active;
  std::vector<int> outputCounts;
  // Counts the sets built so far and is also the level the next one will take.
  int c = 0;
  for (std::size_t i = 0; i < G.size(); ++i) {
    simp2SimpVoidConfigGenerator& g = *G[i];
    if (!g.isSet(*this)) continue;
    // Assigned before the factory call because the division generator reads its level there. If
    // the factory returns null, c stays put: when generator 1 of three yields nothing, generator 2
    // gets level 1 and active holds 0 and 2.
    g.treeLevel.assign(1, c);
    if (i <= 1 || enabledFurther) {
      std::unique_ptr<simp2SimpSet<PhySimplex>> set = g.newSimp2SimpSet(*this);
      if (set) {
        active.push_back(i);
        // A numRefIndex of at least 1 overrides the generator's own number of outputs. The entries
        // of active, outputCounts and simp2SimpVec stay in step, and all three are indexed by
        // level below.
        outputCounts.push_back(g.numRefIndex >= 1 ? g.numRefIndex : g.numOutputSets());
        simp2SimpVec.push_back(std::move(set));
        ++c;
      } else {
        g.enforceType = 0;
      }
    } else {
      g.enforceType = 0;
    }
  }
  // 6.
  for (std::size_t i : active) G[i]->setBoundaryOnly(hasSolutionGenerator);
  // 7.
  const int spaceDim = runConfig().coordMng.spaceDim;
  std::vector<std::size_t> activeProcesses;
  for (std::size_t j = 0; j < V.size(); ++j) {
    simp2SimpVoidConfigGenerator& v = *V[j];
    if (!v.isSet(*this)) continue;
    for (std::size_t m = 0; m < v.s2sIndices4s2vGenerators.size(); ++m) {
      int& e = v.s2sIndices4s2vGenerators[m];
      // An entry is either a plain position or an offset from a multiple of the space dimension,
      // which lets one file serve several dimensions. With factor 1, two space dimensions and
      // entry 1 the position is 3.
      const int p = v.s2sDimFactor4OffsetsIns2vGenerators == kUnusedGeneratorReference
                        ? e
                        : v.s2sDimFactor4OffsetsIns2vGenerators * spaceDim + e;
      if (p < 0 || static_cast<std::size_t>(p) >= G.size())
        QB_FATAL("the simplex-to-void generator " + std::to_string(j) +
                 " names in its entry " + std::to_string(m) + " the position " +
                 std::to_string(p) + " of a simplex-to-simplex list of " +
                 std::to_string(G.size()) + "\n");
      // A reference to an inactive set is overwritten with the unused marker, and an active one
      // adds its level to treeLevel. The number of unmarked entries therefore equals the number of
      // levels added, which the attachment loop relies on.
      simp2SimpVoidConfigGenerator& followed = *G[static_cast<std::size_t>(p)];
      if (followed.isSet(*this) && !followed.treeLevel.empty())
        v.treeLevel.push_back(followed.treeLevel[0]);
      else
        e = kUnusedGeneratorReference;
    }
    if (!v.treeLevel.empty() && (j == 0 || enabledFurther)) {
      std::unique_ptr<TreeObjectProcess<PhySimplex>> process = v.newSimp2VoidProcess(*this);
      if (process) {
        simp2VoidOpVec.push_back(std::move(process));
        // Grows together with simp2VoidOpVec, so position n means the same process in both.
        activeProcesses.push_back(j);
      }
    }
  }
  // Without sets there is no start set to check and nothing to attach.
  if (c == 0) {
    setupTrees();
    return;
  }
  // 8.
  if (outputCounts[0] != 1)
    QB_FATAL("starting s2s should be pe -> pei that generates on only one child\n");
  std::vector<std::vector<int>> bounds(static_cast<std::size_t>(c));
  // Each level inherits the bounds of the level above and adds its own largest index. Output
  // counts 1, 4, 2 give {}, {3} and {3, 1}; with the start simplex in the tree a leading 0 makes
  // them {0}, {0, 3} and {0, 3, 1}.
  for (int k = 1; k < c; ++k) {
    bounds[k] = bounds[k - 1];
    bounds[k].push_back(outputCounts[static_cast<std::size_t>(k)] - 1);
  }
  if (addStartSimplexSet_2Tree)
    for (auto& b : bounds) b.insert(b.begin(), 0);
  // 9.
  tivgs.clear();
  for (int k = 0; k < c; ++k) {
    dTreeIndValGen out;
    G[active[static_cast<std::size_t>(k)]]->addToTree(bounds[static_cast<std::size_t>(k)], out);
    tivgs.push_back(std::move(out));
  }
  // 10.-11.
  treeIndexSimplex2Simplex.clear();
  // Each pair holds an operation's position and its index generator's position in tivgs. For the
  // sets the two agree, as their generators were stored first and in level order.
  for (int k = 0; k < c; ++k) treeIndexSimplex2Simplex.push_back({k, k});
  treeIndexSimplex2Void.clear();
  // Process entries follow the c set entries in tivgs. With three sets, a first process following
  // two of them and a second following one, the pairs are {0, 3}, {0, 4} and {1, 5}.
  int next = c;
  for (std::size_t n = 0; n < activeProcesses.size(); ++n) {
    simp2SimpVoidConfigGenerator& v = *V[activeProcesses[n]];
    std::size_t recorded = 0;
    for (int e : v.s2sIndices4s2vGenerators) {
      if (e == kUnusedGeneratorReference) continue;
      // The counter advances only for entries still in use, which matches the order in which their
      // levels were recorded; counting skipped entries would attach the process to the wrong
      // level.
      const int s = v.treeLevel[recorded++];
      dTreeIndValGen out;
      v.addToTree(bounds[static_cast<std::size_t>(s)], out);
      tivgs.push_back(std::move(out));
      treeIndexSimplex2Void.push_back({static_cast<int>(n), next++});
    }
  }
  // 12.
  setupTrees();
}

void PhyPostProcessConfig::finalizeProcesses() {
  // 1.
  SimplexProcessConfig<PhySimplex>::finalizeProcesses();
  // 2.
  if (addStartSimplexSet_2Tree && timeOperations) writeOperationCosts(runFileBase("ppTimes"));
  // 3. The processes no longer write to the generators' error logs.
  s2sGenerators.clear();
  // The generator lists are empty from here on, so solution times can no longer be obtained from
  // getTimeSolutionValues.
  s2vGenerators.clear();
}

void PhyPostProcessConfig::writeOperationCosts(const std::string& baseName) {
  if (!timeOperations) return;
  // Truncates, unlike openAppending: the cost files describe the latest run only.
  auto open = [](const std::string& path) {
    auto file = std::make_unique<std::ofstream>(path, std::ios::trunc);
    if (!file->is_open()) QB_FATAL("cannot open the operation-cost file " + path + "\n");
    return file;
  };
  for (std::size_t n = 0; n < s2sOpTimers.size(); ++n) {
    auto file = open(baseName + "_s2sTime_" + std::to_string(n) + ".txt");
    *file << "simp2simpOpCost" << n << '\n' << s2sOpTimers[n] << '\n';
  }
  // The finalization timers are read with the same index, so they must hold at least as many
  // entries as the process timers.
  for (std::size_t n = 0; n < s2vOpTimers.size(); ++n) {
    auto file = open(baseName + "_s2vTime_" + std::to_string(n) + ".txt");
    *file << "simp2voidOpCost" << n << '\n' << s2vOpTimers[n] << '\n';
    *file << "simp2voidFinalizationCost" << n << '\n' << s2vFinalizationTimers[n] << '\n';
  }
}

// Copies the points of the single active time sequence, recognised by pType -1. If there is none,
// values keeps what the caller put in; a second one stops the run.
void PhyPostProcessConfig::getTimeSolutionValues(std::vector<double>& values) const {
  bool taken = false;
  for (const auto& g : s2sGenerators) {
    // Generators switched off while the trees were assembled have enforceType 0 and are passed
    // over. The kind test is what makes the cast below valid, as createS2SGenerator makes that
    // class for simpSol.
    if (g->enforceType == 0 || g->getKind() != simpSol) continue;
    const auto& sln = static_cast<const simp2SimpConfigGeneratorSln&>(*g);
    if (sln.sequence.ppFlg.pType != -1) continue;
    if (taken) QB_FATAL("there are more than one sln sets for time\n");
    values = sln.sequence.allPoints;
    taken = true;
  }
}

// ---------------------------------------------------------------------------------------------
// The walk of an element through the trees.

void PhyPostProcessConfig::applySets(const SetNode& node, std::vector<PhySimplex>& parents,
                                     std::vector<PhySimplex>& out) {
  // The level is the length of the node's index path, so the root has level 0. Results are handed
  // to out without clearing it, which is left to the caller; several sets on one node thus fill
  // the same list.
  const int level = static_cast<int>(node.ind.size());
  for (const auto& entry : node.val) {
    simp2SimpSet<PhySimplex>& set = *entry.first;
    for (PhySimplex& simplex : parents) {
      // The timer brackets the one call, so the cost covers the set's own work and not the walk
      // around it.
      if (set.opTimer != nullptr) set.opTimer->restart();
      set.apply(node.ind, level, entry.second, simplex, out);
      if (set.opTimer != nullptr) set.opTimer->accumulate();
    }
  }
}

// Keeps one list per depth and reuses it from element to element. walk holds a reference to one
// depth while asking for the next, so simplicesByDepth must be a container that keeps references
// valid when it grows at the end, as std::deque does.
std::vector<PhySimplex>& PhyPostProcessConfig::simplicesAt(std::size_t depth) {
  while (simplicesByDepth.size() <= depth) simplicesByDepth.emplace_back();
  return simplicesByDepth[depth];
}

void PhyPostProcessConfig::walk(const SetNode& node, const ProcessNode* processes,
                                std::vector<PhySimplex>& simplices, std::size_t depth) {
  // Processes see the simplices of this node before any child set is applied to them. They take
  // the simplex by non-const reference, so their order within a node can matter.
  const int level = static_cast<int>(node.ind.size());
  if (processes != nullptr) {
    for (const auto& entry : processes->val) {
      TreeObjectProcess<PhySimplex>& process = *entry.first;
      for (PhySimplex& simplex : simplices) {
        if (process.opTimer != nullptr) process.opTimer->restart();
        process.process(node.ind, level, entry.second, simplex);
        if (process.opTimer != nullptr) process.opTimer->accumulate();
      }
    }
  }
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const SetNode* child = node.children[i].get();
    if (child == nullptr) continue;
    const ProcessNode* childProcesses = nullptr;
    // The process tree may be shallower or have gaps where no process is attached. A null child
    // then means that the sets below are still applied but nothing consumes their simplices at
    // that node.
    if (processes != nullptr && i < processes->children.size())
      childProcesses = processes->children[i].get();
    // Sibling nodes share the list of the next depth. This works because the walk finishes one
    // child's whole subtree before it clears the list for the next child.
    std::vector<PhySimplex>& reached = simplicesAt(depth + 1);
    reached.clear();
    applySets(*child, simplices, reached);
    // A child that produced no simplices ends its branch here, so its processes are not called at
    // all.
    if (!reached.empty()) walk(*child, childProcesses, reached, depth + 1);
    reached.clear();
  }
}

void PhyPostProcessConfig::processElement(PhyElementBase& element) {
  std::vector<PhySimplex>& start = simplicesAt(0);
  start.clear();
  // The walk starts from a single simplex that stands for the whole element and points to it
  // without owning it.
  start.emplace_back();
  start[0].level = simElementL;
  start[0].pe = &element;
  if (addStartSimplexSet_2Tree) {
    // With the start simplex in the tree, the root node stands for that simplex and the first sets
    // sit one level down, matching the leading 0 in the bounds. The walk then begins at depth 0.
    walk(SimplexSet2SimplexSetTree, &SimplexSet2VoidTree, start, 0);
    start.clear();
    return;
  }
  std::vector<PhySimplex>& reached = simplicesAt(1);
  reached.clear();
  // Without it, the root node carries the first set itself. That set has to be applied before the
  // walk, because walk applies the sets of child nodes but not those of the node it is given.
  applySets(SimplexSet2SimplexSetTree, start, reached);
  walk(SimplexSet2SimplexSetTree, &SimplexSet2VoidTree, reached, 1);
  reached.clear();
  start.clear();
}

// ---------------------------------------------------------------------------------------------
// Start-up.

namespace {

// Counterpart of createConfig: the configuration is handed out as an owning raw pointer and comes
// back here to be deleted.
void releasePostProcessConfig(PhyPostProcessConfig* config) { delete config; }

PhyPostProcessConfig* createConfig() { return new PhyPostProcessConfig(); }

bool readConfig(PhyPostProcessConfig& config, const std::string& fileName) {
  config.readAndInitialize(fileName, false);
  // The result reports whether the configuration is active, so a run whose files could not be
  // opened can carry on without it.
  return config.isActive();
}

bool wantsExactNorms(const PhyPostProcessConfig& config) {
  return config.exactSolutionOrdersFound && config.exactSolutionAvailable;
}

void solutionTimes(const PhyPostProcessConfig& config, std::vector<double>& times) {
  config.getTimeSolutionValues(times);
}

void finalizeConfig(PhyPostProcessConfig& config) { config.finalizeProcesses(); }

// With the tree post-processing active the cell output takes its tree step and never asks; a
// configuration left unread has no stream.
std::ostream* outputStreamOf(PhyPostProcessConfig&) { return nullptr; }

void walkElement(PhyElementBase& element) {
  // The walker is a plain function without an object, so it looks up the configuration through the
  // run on each call and stops if either is absent.
  if (phyConf == nullptr || phyConf->treePostProcessConfig == nullptr)
    QB_FATAL("the element tree walk needs the run's post-processing configuration\n");
  phyConf->treePostProcessConfig->processElement(element);
}

}  // namespace

// Has to run before the setup steps and the element walker are used, since they reach the
// post-processing only through the pointers stored here. Calling it again stores the same
// functions.
void registerPostProcess() {
  elementTreeWalker() = &walkElement;
  setRunRecordRelease<PhyPostProcessConfig>(&releasePostProcessConfig);
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  steps.createPostProcessConfig = &createConfig;
  steps.readPostProcessConfig = &readConfig;
  steps.postProcessWantsExactNorms = &wantsExactNorms;
  steps.postProcessSolutionTimes = &solutionTimes;
  steps.finalizePostProcessProcesses = &finalizeConfig;
  steps.postProcessOutputStream = &outputStreamOf;
}

}  // namespace qb
