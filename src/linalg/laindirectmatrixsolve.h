// Settings of the matrix-free iterative solvers: the enumerations of their options, the settings
// record read from its keyword file, and the settings derived from it (stopping rules, output
// folder and the stems of the logs and the restore file).
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "linalg/lafuncs.h"
#include "linalg/pos2valueblock.h"

namespace qb {

class ConfigMakerInstance;

// What a run computes.
enum analysisT : int {
  at_Unspecified = 0, at_TimeContinued = 1, at_Ap = 2, at_StabilityEigen = 3, at_NaturalMode = 4,
  at_Dispersion = 5, analysisT_SIZE = 6
};
// The Krylov method.
enum MatrixSolverType : int {
  mst_CONTINUE = 0, mst_GMRES = 1, mst_CG = 2, mst_DCG = 3, mst_Bi_CGSTAB = 4,
  MatrixSolverType_SIZE = 5
};
// Linear system, eigenvalues of A, or both.
enum laaT : int { laa_Axb = 0, laa_eigenA = 1, laa_AxbEigenA = 2, laaT_SIZE = 3 };
// Adaptivity of the stages.
enum la_adaptiveT : int {
  lad_noAdaptive = 0, lad_AdaptiveFirstStage = 1, lad_AdaptiveAllStages = 2,
  lad_AdaptiveDefault = 3, la_adaptiveT_SIZE = 4
};
// The kinds of vectors a stage stores and an operator application delivers.
enum LAOutputFieldType : int {
  lao_unspecified = -1, lao_val = 0, lao_finalTime = 1, lao_int = 2, lao_ResFEM = 3, lao_x = 4,
  lao_xExact = 5, lao_xError = 6, lao_Resx = 7, lao_p = 8, lao_Ap = 9, lao_qOr_eigenRe = 10,
  lao_Aq = 11, lao_sln = 12, lao_Asln = 13, lao_pOr_eigenIm = 14, lao_none = 15,
  LAOutputFieldType_SIZE = 16
};
// The result of one plain operator application.
enum AxrType : int {
  axr_Ax = 0, axr_Rx = 1, axr_xNew_eq_y = 2, axr_xNew_eq_xPlusRx = 3, axr_xNew = 4, AxrType_SIZE = 5
};

// Name by value; another value is written to standard output and is fatal.
void getName(analysisT value, std::string& text);
void getName(MatrixSolverType value, std::string& text);
void getName(laaT value, std::string& text);
void getName(la_adaptiveT value, std::string& text);
void getName(LAOutputFieldType value, std::string& text);
void getName(AxrType value, std::string& text);

// One commented token compared with the names in value order; no match is fatal. The la_adaptiveT
// reader accepts "noAdaptive" only.
std::istream& operator>>(std::istream& in, analysisT& value);
std::istream& operator>>(std::istream& in, MatrixSolverType& value);
std::istream& operator>>(std::istream& in, laaT& value);
std::istream& operator>>(std::istream& in, la_adaptiveT& value);
std::istream& operator>>(std::istream& in, LAOutputFieldType& value);
std::istream& operator>>(std::istream& in, AxrType& value);
std::ostream& operator<<(std::ostream& out, laaT value);
std::ostream& operator<<(std::ostream& out, LAOutputFieldType value);

// true and value set when name is one of the names; false and value unchanged otherwise.
bool getMatrixSolverTypeByName(const std::string& name, MatrixSolverType& value);
bool getLAOutputFieldTypeByName(const std::string& name, LAOutputFieldType& value);
// Operator applications per iteration: 1 for CONTINUE, GMRES and CG, 2 for DCG and Bi_CGSTAB;
// another number comes back unchanged.
int numOperatorCallsPerIteration(int solverType);
// false for TimeContinued and Ap, true otherwise.
bool isEigenAnalysis(analysisT t);

// Set when the settings reader already put the configuration-maker tag in front of the run name,
// so that the run output naming does not tag it again.
extern bool runNameTaggedBySolverConfig;
void resetRunNameTaggedBySolverConfig();

class LAIndirectMatrixSolveConfig {
public:
  LAIndirectMatrixSolveConfig() = default;
  virtual ~LAIndirectMatrixSolveConfig() = default;

  // Hook for a subclass's own keywords, read from the same stream after the base block.
  virtual void read(std::istream& in);
  // Hook called at the end of the derived settings.
  virtual void readPhysicsConfig();
  // Hook called when the solver drops the record of a stage (the subclass deletes its files).
  virtual void releaseStage(int current_k, int cumulative_k, int cycle_No, int releasedK,
                            int releasedCumulative_k, int releasedCycle_No);

  // Opens in on fileName and reads the settings from it with the process's parameter-study
  // instance; a file that cannot be opened is fatal.
  void readConfigFile(const std::string& fileName, std::ifstream& in, bool simpleOperation);
  // "{ keyword value ... }", then the end-of-block rules, the hook read and finalizeSettings.
  // instance is the parameter-study instance of the run (its wmax tags the run name).
  void readSolverSettings(std::istream& in, const ConfigMakerInstance& instance);
  // The derived settings; prepares the run folder on disk.
  void finalizeSettings();
  void getOutputFolder(std::string& out) const { out = outputFolder; }

  std::string LAIndirectMatrixSolveConfigName = "none";
  int m = 0;
  // The base has no own choice; the solver settings subclass starts with TimeContinued too.
  analysisT analysisType = at_TimeContinued;
  MatrixSolverType matrixSolveType = mst_CG;
  laaT laaType = laa_Axb;
  qb::la_adaptiveT la_adaptiveT = lad_AdaptiveFirstStage;
  Pos2ValueBlock eigenValuePos2ErrorRelTol;
  Pos2ValueBlock eigenValuePos2Factor4NextStartingPoint;
  int minNumberOfIterations = 0;
  std::vector<MatrixSolverType> solveMethodsStoppingAtkEqDof;
  double spectralRadiusLimit2StopEigenSolve = 0.0;
  bool stopEigenSolveBySpectralRadius = false;
  bool computeEigenVectors = false;
  bool leanTransfer = true;
  bool compute_xr_AllStages = true;
  bool ptIterationOuter_ApRelated = true;
  bool useWeights_vec_vecInnerProduct = true;
  bool useWeights_vec_AvecInnerProduct = true;
  bool normalizeL1L2normsByMeasure = false;
  bool active_resErrorsConf[3] = {false, false, false};
  double residualVectorConvTol = 1e-8;
  MatrixOperationType residualVectorNorm = mo_L2;
  LAOutputFieldType residualVectorNorm_normalizationField = lao_none;
  std::vector<double> residualTensorFieldConvTol = {1e-8};
  MatrixOperationType residualTensorFieldNorm = mo_L2;
  LAOutputFieldType residualTensorFieldNorm_normalizationField = lao_none;
  double relTol_residualZero = -1.0;
  double absTol_residualZero = 2.2250738585072014e-300;
  int compute_error_wrt_exact = 2;
  MatrixOperationType error_wrt_exact_VectorNorm = mo_L2;
  LAOutputFieldType error_wrt_exact_VectorNorm_normalizationField = lao_none;
  MatrixOperationType error_wrt_exact_TensorFieldNorm = mo_L2;
  LAOutputFieldType error_wrt_exact_TensorFieldNorm_normalizationField = lao_none;
  bool doRestore = true;
  int k_cumulative_4TerminateTest = -1;
  int compNo_finished_4Terminate = -1;
  std::string runName = "run";
  std::string outputPrefolderName = "../";
  std::string outputBaseName = "output";
  std::string stageShortNamePart = "stageShort";
  std::string stageLongNamePart = "stageLong";
  bool longOutputInseparateFiles = true;
  std::string linSystemRestorNamePart = "linSolverLog";
  bool b_isBinary_linSystemRestorNamePart = false;

  // Derived by finalizeSettings.
  std::string runFolder;
  std::string runStem;
  std::string stageShortFileStem;
  std::string stageLongFileStem;
  std::string linSystemRestoreFileStem;
  int previousCycleLastK = 0;
  int mAsRead = 0;
  bool relZeroTestActive = false;
  bool absZeroTestActive = false;
  double relZeroThreshold = 0.0;
  // Set by readConfigFile: a plain operator application rather than a full solver run.
  bool simpleOperation = false;
  bool stopAtkEqDof = false;
  // The cumulative_k read back from a restore file; 0 otherwise.
  int restoredCumulative_k = 0;
  std::vector<int> activeNormIndices;
  std::vector<int> activeNormIndicesB;
  int numActiveNorms = 0;
  std::string outputFolder;

private:
  void applyEndOfBlockRules();
  void prepareRunFolder();
};

}  // namespace qb
