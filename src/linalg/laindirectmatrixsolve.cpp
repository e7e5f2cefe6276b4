/*
 * Turns a block of keywords into the settings of an iterative matrix solve, then derives the
 * dependent values and prepares the run folder and output file stems. Control goes from
 * readConfigFile to readSolverSettings, which parses the block and then calls
 * applyEndOfBlockRules, read and finalizeSettings in that order, each building on members set
 * before it. The name tables at the top serve both the stream operators used during parsing and
 * the text output. Unknown words and unusable folders end the run with a fatal error instead of a
 * fallback.
 */
#include "linalg/laindirectmatrixsolve.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "common/configmaker.h"
#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "linalg/lasettingsreading.h"

namespace qb {

namespace fs = std::filesystem;

// Becomes true when tagRunName prefixes a run name. As a global it would carry over into the next
// run without the reset registered below.
bool runNameTaggedBySolverConfig = false;
void resetRunNameTaggedBySolverConfig() { runNameTaggedBySolverConfig = false; }
// Per run: the tag belongs to the run name of one script.
const StateResetRegistrar kRunNameTagReset("run-name tag", StateScope::PerRun,
                                           &resetRunNameTaggedBySolverConfig);

// ---- enumeration names ----

namespace {

// The numbers in these tables are cast straight to the enumerations, so they must equal the
// enumerators' values; the texts are the words a settings file may use.
const EnumNameEntry analysisNames[] = {{0, "Unspecified"},    {1, "TimeContinued"}, {2, "Ap"},
                                    {3, "StabilityEigen"}, {4, "NaturalMode"},   {5, "Dispersion"}};
const EnumNameEntry solverNames[] = {{0, "CONTINUE"}, {1, "GMRES"}, {2, "CG"}, {3, "DCG"},
                                  {4, "Bi_CGSTAB"}};
const EnumNameEntry laaNames[] = {{0, "Axb"}, {1, "eigenA"}, {2, "AxbEigenA"}};
const EnumNameEntry adaptiveNames[] = {{0, "noAdaptive"}, {1, "AdaptiveFirstStage"},
                                    {2, "AdaptiveAllStages"}, {3, "AdaptiveDefault"}};
// The numbers start at -1, so position and value differ here: "val" stands at index 1 but has the
// value 0. Lookups have to go by the stored number.
const EnumNameEntry outputFieldNames[] = {
    {-1, "unspecified"}, {0, "val"},          {1, "finalTime"}, {2, "int"},  {3, "ResFEM"},
    {4, "x"},            {5, "xExact"},       {6, "xError"},    {7, "Resx"}, {8, "p"},
    {9, "Ap"},           {10, "qOr-eigenRe"}, {11, "Aq"},       {12, "sln"}, {13, "Asln"},
    {14, "pOr-eigenIm"}, {15, "none"}};
const EnumNameEntry axrNames[] = {{0, "Ax"}, {1, "Rx"}, {2, "xNew_eq_y"}, {3, "xNew_eq_xPlusRx"},
                               {4, "xNew"}};

// Reads one token and searches the first count entries of the table, by default the whole table.
// An unknown word is fatal, so value is assigned only after a match.
template <typename E, std::size_t N>
std::istream& readByName(std::istream& in, E& value, const EnumNameEntry (&table)[N],
                         std::size_t count = N) {
  const std::string token = readValueOrFatal<std::string>(in);
  int v = 0;
  if (!enumValueOf(table, token, v, count)) QB_FATAL("invalid input parameter\n");
  value = static_cast<E>(v);
  return in;
}

} // namespace

void getName(analysisT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(analysisNames, value, text); }
void getName(MatrixSolverType value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(solverNames, value, text);
}
void getName(laaT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(laaNames, value, text); }
void getName(la_adaptiveT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(adaptiveNames, value, text);
}
void getName(LAOutputFieldType value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(outputFieldNames, value, text);
}
void getName(AxrType value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(axrNames, value, text); }

std::istream& operator>>(std::istream& in, analysisT& value) {
  return readByName(in, value, analysisNames);
}
std::istream& operator>>(std::istream& in, MatrixSolverType& value) {
  return readByName(in, value, solverNames);
}
std::istream& operator>>(std::istream& in, laaT& value) { return readByName(in, value, laaNames); }
// Only "noAdaptive" may be given; the other kinds come from the defaults and derived settings.
std::istream& operator>>(std::istream& in, la_adaptiveT& value) {
  return readByName(in, value, adaptiveNames, 1);
}
std::istream& operator>>(std::istream& in, LAOutputFieldType& value) {
  return readByName(in, value, outputFieldNames);
}
std::istream& operator>>(std::istream& in, AxrType& value) { return readByName(in, value, axrNames); }

std::ostream& operator<<(std::ostream& out, laaT value) {
  std::string name;
  getName(value, name);
  return out << name;
}
std::ostream& operator<<(std::ostream& out, LAOutputFieldType value) {
  std::string name;
  getName(value, name);
  return out << name;
}

// Unlike the stream operator, an unknown name is not fatal here: the result is false and value
// keeps what it held, which lets the caller choose the error message.
bool getMatrixSolverTypeByName(const std::string& name, MatrixSolverType& value) {
  int v = 0;
  if (!enumValueOf(solverNames, name, v)) return false;
  value = static_cast<MatrixSolverType>(v);
  return true;
}

bool getLAOutputFieldTypeByName(const std::string& name, LAOutputFieldType& value) {
  int v = 0;
  if (!enumValueOf(outputFieldNames, name, v)) return false;
  value = static_cast<LAOutputFieldType>(v);
  return true;
}

// The parameter is a plain int, so a number that names no solver can come in; it is returned as it
// stands, 7 giving 7.
int numOperatorCallsPerIteration(int solverType) {
  switch (solverType) {
  case mst_CONTINUE:
  case mst_GMRES:
  case mst_CG: return 1;
  case mst_DCG:
  case mst_Bi_CGSTAB: return 2;
  default: return solverType;
  }
}

// at_Unspecified also yields true, so the answer is meaningful only once applyEndOfBlockRules has
// replaced that value.
bool isEigenAnalysis(analysisT t) { return t != at_TimeContinued && t != at_Ap; }

// ---- the settings record ----

void LAIndirectMatrixSolveConfig::read(std::istream&) {}
// Empty here, like read above. finalizeSettings calls it as its last step, when the run folder,
// file stems and derived settings are already in place.
void LAIndirectMatrixSolveConfig::readPhysicsConfig() {}
void LAIndirectMatrixSolveConfig::releaseStage(int, int, int, int, int, int) {}

// The stream belongs to the caller and is left open, so reading can go on behind the settings
// block. A file that cannot be opened is fatal.
void LAIndirectMatrixSolveConfig::readConfigFile(const std::string& fileName, std::ifstream& in,
                                                 bool simpleOperationIn) {
  // Has to be stored before parsing starts, because the doRestore key and applyEndOfBlockRules
  // both consult it.
  simpleOperation = simpleOperationIn;
  LAIndirectMatrixSolveConfigName = fileName;
  in.open(fileName);
  if (!in.is_open()) {
    console() << "LAIndirectMatrixSolveConfigName\t" << fileName << std::endl;
    QB_FATAL("Cannot open LAIndirectMatrixSolveConfigName");
  }
  readSolverSettings(in, configMakerInstance);
}

namespace {

// The list is emptied first, so a repeated key replaces the earlier solvers instead of adding to
// them. A solver named twice does no harm, as finalizeSettings only searches the list for the
// chosen one.
void readSolverList(std::istream& in, std::vector<MatrixSolverType>& list) {
  list.clear();
  // Being static, this object can be used inside the lambda below without a capture.
  static const BlockFailure notASolver(
      "Cannot cast buf to MatrixSolverType for entry solveMethodsStoppingAtkEqDof", BlockStop::Fatal,
      "buf\t");
  KeywordBlock block("solveMethodsStoppingAtkEqDof");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, "entry of solveMethodsStoppingAtkEqDof should start with {")
      .otherWords([&list](std::istream&, const std::string& word) {
        MatrixSolverType type = mst_CONTINUE;
        if (!getMatrixSolverTypeByName(word, type)) notASolver.raise(word);
        list.push_back(type);
      });
  block.read(in);
}

// A configuration-maker batch puts floor(-wmax) in front of the run name.
void tagRunName(std::string& runName, const ConfigMakerInstance& instance) {
  // Without a batch, or when getValue returns a negative result for wmax, both the name and the
  // flag stay as they are.
  if (!instance.found) return;
  double wmax = 0.0;
  if (instance.getValue("wmax", wmax) < 0) return;
  std::ostringstream tag;
  // floor rounds towards minus infinity: a wmax of 2.3 gives floor(-2.3) = -3, and the run name
  // "r1" becomes "-3r1".
  tag << std::floor(-wmax);
  runName = tag.str() + runName;
  runNameTaggedBySolverConfig = true;
}

// The lenient yes/no switch of these settings.
KeywordBlock::Handler switchOf(bool& target) {
  // The handler holds a reference, so target must outlive it. The targets here are members of the
  // settings record, while the block that holds the handlers is local to readSolverSettings.
  return [&target](std::istream& in) { lareading::readSwitch(in, target); };
}

} // namespace

void LAIndirectMatrixSolveConfig::readSolverSettings(std::istream& in,
                                                     const ConfigMakerInstance& instance) {
  KeywordBlock block("solver settings");
  block.opening(BlockOpen::ReadOrEmpty, "istream should start with {")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("doRestore",
           [this](std::istream& s) {
             // The switch must be read from the stream even for a simple operation, or its word
             // would be taken for the next key; only then is it overridden with false.
             lareading::readSwitch(s, doRestore);
             if (simpleOperation) doRestore = false;
           })
      .key("k_cumulative_4TerminateTest", k_cumulative_4TerminateTest)
      .key("compNo_finished_4Terminate", compNo_finished_4Terminate)
      .key("m", m)
      .streamKey("analysisType", analysisType)
      .streamKey("matrixSolveType", matrixSolveType)
      .streamKey("laaType", laaType)
      .streamKey("eigenValuePos2ErrorRelTol", eigenValuePos2ErrorRelTol)
      .streamKey("eigenValuePos2Factor4NextStartingPoint", eigenValuePos2Factor4NextStartingPoint)
      .key("minNumberOfIterations", minNumberOfIterations)
      .key("solveMethodsStoppingAtkEqDof",
           [this](std::istream& s) { readSolverList(s, solveMethodsStoppingAtkEqDof); })
      .key("spectralRadiusLimit2StopEigenSolve", spectralRadiusLimit2StopEigenSolve)
      .key("computeEigenVectors", switchOf(computeEigenVectors))
      .streamKey("la_adaptiveT", la_adaptiveT)
      .key("compute_xr_AllStages", switchOf(compute_xr_AllStages))
      .key("ptIterationOuter_ApRelated", switchOf(ptIterationOuter_ApRelated))
      .key("useWeights_vec_vecInnerProduct", switchOf(useWeights_vec_vecInnerProduct))
      .key("useWeights_vec_AvecInnerProduct", switchOf(useWeights_vec_AvecInnerProduct))
      .key("normalizeL1L2normsByMeasure", switchOf(normalizeL1L2normsByMeasure))
      .key("active_resErrorsConf",
           [this](std::istream& s) {
             std::vector<int> flags;
             readVectorInt(s, flags);
             // Entries after the third are ignored and a shorter list leaves the remaining flags
             // alone: the flags 1 0 set index 0 to true and index 1 to false, and index 2 keeps
             // its value. finalizeSettings may still switch flags on.
             for (std::size_t j = 0; j < flags.size() && j < 3; ++j)
               active_resErrorsConf[j] = flags[j] != 0;
           })
      .key("residualVectorConvTol", residualVectorConvTol)
      .streamKey("residualVectorNorm", residualVectorNorm)
      .streamKey("residualVectorNorm_normalizationField", residualVectorNorm_normalizationField)
      .key("residualTensorFieldConvTol",
           [this](std::istream& s) { readVectorDouble(s, residualTensorFieldConvTol); })
      .streamKey("residualTensorFieldNorm", residualTensorFieldNorm)
      .streamKey("residualTensorFieldNorm_normalizationField",
                 residualTensorFieldNorm_normalizationField)
      .key("relTol_residualZero", relTol_residualZero)
      .key("absTol_residualZero",
           [this](std::istream& s) {
             // A zero or negative entry is consumed but dropped, so the tolerance held before
             // stays in force.
             const double value = readValueOrFatal<double>(s);
             if (value > 0.0) absTol_residualZero = value;
           })
      .key("compute_error_wrt_exact", compute_error_wrt_exact)
      .streamKey("error_wrt_exact_VectorNorm", error_wrt_exact_VectorNorm)
      .streamKey("error_wrt_exact_VectorNorm_normalizationField",
                 error_wrt_exact_VectorNorm_normalizationField)
      .streamKey("error_wrt_exact_TensorFieldNorm", error_wrt_exact_TensorFieldNorm)
      .streamKey("error_wrt_exact_TensorFieldNorm_normalizationField",
                 error_wrt_exact_TensorFieldNorm_normalizationField)
      .key("runName",
           [this, &instance](std::istream& s) {
             // The prefix is added while this key is handled, so a run name that does not come
             // from the block gets none.
             runName = readCommentedToken(s);
             tagRunName(runName, instance);
           })
      .key("outputPrefolderName", outputPrefolderName)
      .key("outputBaseName", outputBaseName)
      .key("stageShortNamePart", stageShortNamePart)
      .key("stageLongNamePart", stageLongNamePart)
      .key("longOutputInseparateFiles", switchOf(longOutputInseparateFiles))
      .key("linSystemRestorNamePart", linSystemRestorNamePart)
      .key("b_isBinary_linSystemRestorNamePart", switchOf(b_isBinary_linSystemRestorNamePart))
      .key("leanTransfer", switchOf(leanTransfer));
  // When the block read returns false, no setting is derived and no folder is touched.
  if (!block.read(in)) return;
  // This must come first, since finalizeSettings bases m, the adaptive kind and the eigenvalue
  // stop on the final solver and problem type. read then continues on the same stream, early
  // enough for what it changes to enter the derived values.
  applyEndOfBlockRules();
  read(in);
  finalizeSettings();
}

// Makes analysis type and solver agree. Stability and natural mode analyses override the solver
// and problem type given in the block; an unspecified analysis is instead deduced from the solver.
void LAIndirectMatrixSolveConfig::applyEndOfBlockRules() {
  if (analysisType == at_StabilityEigen || analysisType == at_NaturalMode) {
    matrixSolveType = mst_GMRES;
    laaType = laa_eigenA;
  } else if (analysisType == at_Unspecified) {
    if (simpleOperation) {
      matrixSolveType = mst_CONTINUE;
      analysisType = at_TimeContinued;
    } else {
      // With GMRES, for example, the analysis becomes at_Ap.
      analysisType = (matrixSolveType == mst_CONTINUE) ? at_TimeContinued : at_Ap;
    }
  }
}

namespace {

// Run names become folder and file names: no separators, no parent references.
void checkRunName(const std::string& runName) {
  // Called after any batch prefix has been added, so the complete name is tested. The search for
  // ".." matches anywhere, which refuses "a..b" as well.
  if (runName.empty() || runName.find('/') != std::string::npos ||
      runName.find('\\') != std::string::npos || runName.find("..") != std::string::npos)
    QB_FATAL("invalid run name for folder and file names: \"" + runName + "\"");
}

// Every run folder the program makes holds this file; a fresh run removes no folder without it.
const char* const runFolderMarker = ".quillbrook-run";

} // namespace

// The run folder is outputFolder + runName. A fresh run empties it; it may only be removed when
// it is a named folder directly inside the folder that outputFolder designates and the program
// made it (it holds the marker file). The output folder is never a file system root.
void LAIndirectMatrixSolveConfig::prepareRunFolder() {
  runFolder = outputFolder + runName;
  const fs::path runPath(runFolder);
  const std::string leaf = runPath.filename().string();
  // outputFolder can end in the beginning of a folder name, so only the text up to its last
  // separator designates a folder. With "out/case_" and the run name "r1", the run folder is
  // "out/case_r1" and namedFolder is "out/".
  const std::string::size_type slash = outputFolder.find_last_of("/\\");
  const std::string namedFolder =
      (slash == std::string::npos) ? std::string() : outputFolder.substr(0, slash + 1);
  // This comparison works on the path text alone, so the run folder need not exist yet. An empty
  // namedFolder stands for the current folder.
  const bool insideNamedFolder =
      !leaf.empty() && leaf != "." && leaf != ".." &&
      (fs::path(namedFolder) / leaf).lexically_normal() == runPath.lexically_normal();
  {
    std::error_code ec;
    // weakly_canonical resolves links and dot parts and accepts a path whose tail does not exist,
    // so a root spelled "/usr/.." is recognised too. The test applies to restored runs and simple
    // operations as well.
    const fs::path resolved =
        fs::weakly_canonical(fs::absolute(namedFolder.empty() ? "." : namedFolder, ec), ec);
    if (!ec && resolved == resolved.root_path())
      QB_FATAL("the output folder " + (namedFolder.empty() ? std::string(".") : namedFolder) +
               " is a file system root; choose another output folder");
  }
  // A restored run or a simple operation keeps the contents of an existing folder; only a fresh
  // run starts empty.
  if (!doRestore && !simpleOperation) {
    if (!insideNamedFolder)
      QB_FATAL("the run folder " + runFolder + " is not a folder inside the output folder " +
               (namedFolder.empty() ? std::string(".") : namedFolder) + "; it is not removed");
    std::error_code ec;
    // symlink_status examines a link itself, not its target, so a dangling link counts as existing
    // and must pass the marker test. A path that is not there needs no marker.
    if (fs::symlink_status(runPath, ec).type() != fs::file_type::not_found &&
        !fs::is_regular_file(runPath / runFolderMarker, ec))
      QB_FATAL("the run folder " + runFolder + " was not made by this program (it holds no " +
               runFolderMarker + " file); it is not removed: remove it by hand or choose another "
               "run name");
    // A missing folder is no error for remove_all, so the first run under a new name passes.
    fs::remove_all(runPath, ec);
    if (ec) QB_FATAL("the run folder " + runFolder + " cannot be removed: " + ec.message());
  }
  std::error_code ec;
  // create_directory makes one level only, so the parent folder must exist. For a folder that is
  // already there it returns false.
  const bool made = fs::create_directory(runPath, ec);
  if (ec && !fs::is_directory(runPath))
    QB_FATAL("the run folder " + runFolder + " cannot be created: " + ec.message());
  // The marker goes only into a folder created by this call. Marking a reused folder would let a
  // later fresh run delete contents the program did not create.
  if (made) {
    const std::string markerName = runFolder + "/" + runFolderMarker;
    std::ofstream marker(markerName);
    marker << "made by quillbrook as a run folder; a fresh run removes it\n";
    if (!marker) QB_FATAL("the run folder marker " + markerName + " cannot be written");
  }
  // The separator is added last: a path ending in one has an empty filename(), and the leaf test
  // above would then fail.
  runFolder += "/";
}

// The order of steps matters: norms are disabled before they can activate error flags, the run
// name is checked before it enters a path, and the folder exists before files are opened in it.
void LAIndirectMatrixSolveConfig::finalizeSettings() {
  stopAtkEqDof = std::find(solveMethodsStoppingAtkEqDof.begin(), solveMethodsStoppingAtkEqDof.end(),
                           matrixSolveType) != solveMethodsStoppingAtkEqDof.end();
  // Both copies are taken before mst_CONTINUE turns m into -1 below, so they keep the value from
  // the settings.
  mAsRead = m;
  previousCycleLastK = m;
  stopEigenSolveBySpectralRadius = spectralRadiusLimit2StopEigenSolve > 0.0 && laaType == laa_eigenA;
  if (la_adaptiveT == lad_AdaptiveDefault)
    la_adaptiveT = (matrixSolveType == mst_CONTINUE) ? lad_AdaptiveAllStages : lad_AdaptiveFirstStage;
  if (matrixSolveType == mst_CONTINUE) m = -1;
  if (!compute_xr_AllStages && compute_error_wrt_exact == 1) compute_error_wrt_exact = 2;
  // A negative tolerance disables the residual test. Setting the norm to mo_None also keeps it
  // from activating an error norm in the loop further down.
  if (residualVectorConvTol < 0.0) residualVectorNorm = mo_None;
  // all_of is true for an empty list, so giving no tolerances disables the tensor field norm just
  // as negative ones do.
  if (std::all_of(residualTensorFieldConvTol.begin(), residualTensorFieldConvTol.end(),
                  [](double t) { return t < 0.0; }))
    residualTensorFieldNorm = mo_None;

  outputFolder.clear();
  // The two parts are joined as plain text, so a prefolder has to bring its own separator. If
  // neither contributes, outputFolder stays empty, no run folder is made and the files go to the
  // current directory.
  if (outputPrefolderName != "none") outputFolder = outputPrefolderName;
  if (outputBaseName != "none" && !outputBaseName.empty()) outputFolder += outputBaseName;

  checkRunName(runName);
  if (!outputFolder.empty()) prepareRunFolder();
  else runFolder.clear();

  {
    // Opening a file for writing shows at once whether the folder is usable, before a long solve
    // depends on it. The empty test.txt stays behind.
    const std::string testName = runFolder + "test.txt";
    std::ofstream test(testName);
    if (!test.is_open()) QB_FATAL("The folder cannot be opened: " + testName + "\n");
  }
  // The run name appears in both folder and file names: the folder "out/case_r1/" with the run
  // name "r1" gives the stem "out/case_r1/r1".
  runStem = runFolder + runName;
  // The word "none" is kept as it is instead of being appended to a path, so it remains
  // distinguishable from a real stem.
  stageShortFileStem = (stageShortNamePart == "none") ? "none" : runStem + stageShortNamePart;
  stageLongFileStem = (stageLongNamePart == "none") ? "none" : runStem + stageLongNamePart;
  linSystemRestoreFileStem =
      (linSystemRestorNamePart == "none") ? "none" : runStem + linSystemRestorNamePart;

  // mo_L1, mo_L2 and mo_L8 have the values 0, 1 and 2 and so index the flags directly: choosing
  // mo_L8 sets active_resErrorsConf[2]. A norm selected for a test is thereby active even if the
  // block switched it off.
  for (MatrixOperationType norm : {residualVectorNorm, residualTensorFieldNorm,
                                   error_wrt_exact_VectorNorm, error_wrt_exact_TensorFieldNorm})
    if (norm == mo_L1 || norm == mo_L2 || norm == mo_L8) active_resErrorsConf[norm] = true;
  // Collects the indices of the set flags in ascending order: the flags 1, 0, 1 give the list 0, 2
  // and a count of 2.
  activeNormIndices.clear();
  for (int j = 0; j < 3; ++j)
    if (active_resErrorsConf[j]) activeNormIndices.push_back(j);
  activeNormIndicesB = activeNormIndices;
  numActiveNorms = static_cast<int>(activeNormIndices.size());

  relZeroTestActive = relTol_residualZero > 0.0;
  absZeroTestActive = absTol_residualZero > 0.0;
  // The threshold is a fraction of the convergence tolerance, taken from the vector test first and
  // otherwise from the first tensor field entry: 0.01 times 1e-6 gives 1e-8. With neither
  // tolerance positive there is nothing to scale, and the relative test is switched off.
  if (relZeroTestActive) {
    if (residualVectorConvTol > 0.0)
      relZeroThreshold = relTol_residualZero * residualVectorConvTol;
    else if (!residualTensorFieldConvTol.empty() && residualTensorFieldConvTol[0] > 0.0)
      relZeroThreshold = relTol_residualZero * residualTensorFieldConvTol[0];
    else
      relZeroTestActive = false;
  }

  // Defaults are filled in only when the block gave no entry at all; a partial list is not
  // completed.
  if (eigenValuePos2ErrorRelTol.vals.empty())
    eigenValuePos2ErrorRelTol.setValue(0, residualVectorConvTol);
  if (eigenValuePos2Factor4NextStartingPoint.vals.empty()) {
    eigenValuePos2Factor4NextStartingPoint.setValue(0, 1.0);
    eigenValuePos2Factor4NextStartingPoint.setValue(1, 0.5);
  }
  // A negative minimum means m, and a larger one is capped at m: with m = 30, the inputs -1, 50
  // and 10 give 30, 30 and 10. For mst_CONTINUE, m is -1 by now, so the minimum becomes -1 too.
  if (minNumberOfIterations < 0) minNumberOfIterations = m;
  minNumberOfIterations = std::min(minNumberOfIterations, m);
  readPhysicsConfig();
}

}  // namespace qb
