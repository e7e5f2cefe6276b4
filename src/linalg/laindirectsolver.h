// Matrix-free iterative solvers on a LinearAffineOperator: the time-continued fixed-point
// iteration, conjugate gradients and restarted GMRES(m) (which also runs the Arnoldi eigen
// analysis). A run is a sequence of stages, one operator application each; every stage keeps its
// vectors and measures in a StageStorage record, is logged, and ends with the whole solver state
// rewritten to a restore file, so that a stopped run continues with the next stage.
//
// What no file shows and nothing reads is not computed: without stage logs and restore file a
// stage measures only what its convergence test needs (a converged stage measures in full), and
// GMRES forms x only where something reads it (the cycle end, a converged stage, the last stage of
// a run cut by the test stop, every stage when the files hold it, the measures normalise by it or
// the operator asks for it). The buffers of released stages serve the next stages.
#pragma once

#include <array>
#include <complex>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "linalg/laindirectmatrixsolve.h"
#include "linalg/lakrylovvectors.h"

namespace qb {

class LinearAffineOperator;

constexpr int kNumLAOutputFields = LAOutputFieldType_SIZE;

// The measures of one norm (L1, L2 or L8) of a stage.
struct ResidualErrorRecord {
  std::array<double, kNumLAOutputFields> vecNorms{};
  std::array<std::vector<double>, kNumLAOutputFields> tensorFieldNorms;
  double vecResidualNorm = 0.0;
  double vecResidualNormTol = -1.0;
  bool vecResidualNormAcceptable = true;
  std::vector<double> tensorFieldResidualNorms;
  std::vector<double> tensorFieldResidualNormTols;
  std::vector<int> tensorFieldResidualNormAcceptables;
  double vec_error_wrt_exactSln_Norm = 0.0;
  std::vector<double> tensorField_error_wrt_exactSln_Norms;

  void writeState(std::ostream& out) const;
  void readState(std::istream& in, char mode);
  void writeShortLog(std::ostream& out) const;
};

// Everything one stage holds. A stage owns its log streams only while the matching deletable flag
// is set.
struct StageStorage {
  StageStorage() = default;
  StageStorage(const StageStorage&) = delete;
  StageStorage& operator=(const StageStorage&) = delete;
  ~StageStorage() = default;

  int k = 0;
  int cumulative_k = 0;
  int cycle_No = 0;
  int ndof = 0;
  std::vector<double> innerProductWeights;
  std::vector<double> measure;
  std::vector<int> termPoss;
  std::array<std::vector<double>, kNumLAOutputFields> vectors;
  std::vector<double> doubleModelParameters;
  bool residual_converged = false;
  bool forceAcceptResidualConvergence = false;
  std::array<bool, 3> active_resErrors{{false, false, false}};
  std::array<ResidualErrorRecord, 3> resErrors;
  double spectralRadius = 0.0;
  ComplexArray1 eigenValues;
  std::vector<ComplexArray1> eigenVectors;
  std::vector<double> spectralRadii;
  std::vector<double> spectralRadiiRelErrors;
  bool outPtrLongDeletable = true;
  bool outPtrShortDeletable = true;
  std::ostream* outPtrLong = nullptr;
  std::ostream* outPtrShort = nullptr;
  std::unique_ptr<std::ostream> ownedLong;
  std::unique_ptr<std::ostream> ownedShort;

  void writeState(std::ostream& out) const;
  void readState(std::istream& in, char mode);
};

class LAIndirectMatrixSolve {
public:
  explicit LAIndirectMatrixSolve(MatrixSolverType type) : matrixSolveType(type) {}
  LAIndirectMatrixSolve(const LAIndirectMatrixSolve&) = delete;
  LAIndirectMatrixSolve& operator=(const LAIndirectMatrixSolve&) = delete;
  // Releases every stored stage (through the configuration's release hook), then the logs.
  virtual ~LAIndirectMatrixSolve();

  // The solver-specific steps, called by the stage driver.
  virtual void setKeptFieldsOfPreviousStage(std::map<int, std::vector<int>>& kept);
  virtual void setOutputFieldRequests(std::map<int, int>& requests, bool compute_xr_AllStages,
                                      bool leanTransfer, qb::la_adaptiveT adaptive);
  virtual void initFirstVector();
  virtual int getNumOperatorCallsPerIteration();
  virtual void getApplyRequest(int compNo, int& inputStage, int& inputType, int& out1Type,
                               int& out2Type, bool& timeContinued);
  virtual void advanceStage(int compNo, bool compute_x, bool compute_res);
  virtual bool usesShortRecurrence();
  virtual void writeSolverState(std::ostream& out, bool binary);
  virtual void readSolverState(std::istream& in, bool binary);
  virtual bool checkPreviousStage(int otherK, StageStorage& other);
  virtual bool checkNextStage(int otherK, StageStorage& other);
  virtual bool arnoldiStep(int vectorType, int productType);

  // Attaches configuration and operator; reads the restore file when restoring.
  void setUp(LAIndirectMatrixSolveConfig* config, LinearAffineOperator* affineOperator);
  // Stages until convergence or a test stop; a converged solution goes to the operator.
  void solve(LAIndirectMatrixSolveConfig* config, LinearAffineOperator* affineOperator);
  // One stage; returns converged.
  bool runStage(double providedSlabMaxTime, bool& stop);

  // Measures (norm kind t, whole vector and per term) of the stage's vector of fieldType.
  void computeFieldNorms(StageStorage& stage, MatrixOperationType t, bool normalise, int fieldType,
                         double& vectorNormOut, std::vector<double>& perTerm);
  bool checkResidualConvergence();
  bool computeErrorWrtExact();
  bool checkEigenvalueConvergence();
  // Ritz values (decreasing modulus) of the leading n x n block of H, and Ritz vectors built from
  // the stages' vectors of vectorType when wanted.
  void analyseHessenbergEigenvalues(int vectorType, bool withVectors, int n);

  // Logs and restore file.
  void openStageLogs();
  void setLogStream(StageStorage& stage, const std::string& name, std::ostream* stream,
                    bool longSlot);
  void flushLogs(StageStorage& stage);
  void writeLog(StageStorage& stage, std::ostream& out, bool longPart, bool shortPart);
  void writeState();
  void restoreState();

  LAIndirectMatrixSolveConfig* config = nullptr;
  LinearAffineOperator* affineOperator = nullptr;
  MatrixSolverType matrixSolveType;
  int current_k = 0;
  int cumulative_k = 0;
  int cycle_No = 0;
  int compNo = 0;
  bool compute_x = true;
  bool compute_res = true;
  bool converged = false;
  bool postprocessedFinished = false;
  double providedSlabMaxTime = -1.0;
  std::map<int, StageStorage> stage2Storage;
  blitz::Array<double, 2> H;
  ComplexArray1 prevEigenValues;
  std::unique_ptr<std::ofstream> stageShortLog;
  std::unique_ptr<std::ofstream> stageLongLog;

protected:
  bool runLinearSystemStage(double providedSlabMaxTimeIn, bool& stop);
  bool runEigenStage(bool& stop);
  // Sets the operator up for the current stage, creates its record and opens its logs.
  void beginStage();
  // Ends the current stage: drops the stored stages the next one no longer needs (all but the
  // current one when keepCurrentOnly), flushes the logs, moves to the next stage or cycle unless
  // converged, rewrites the restore file and sets stop at the test stop.
  void endStage(int m, bool eigen, bool keepCurrentOnly, bool& stop);
  void startCycle();
  void iterateStage();
  bool eigenStageStep();
  void buildRestartVector(std::vector<double>& x);
  // Calls the configuration's release hook for stage J, then drops the record.
  void releaseStage(int J);
  void releaseStagesExcept(int keep);
  void resetHessenberg();
  // r.r (weighted when the settings ask) and p.Ap of the current stage's weights.
  double vecVecProduct(const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<double>& w) const;
  double vecAvecProduct(const std::vector<double>& a, const std::vector<double>& b,
                        const std::vector<double>& w) const;
  // The residual convergence test; full measures every active norm, else files decide.
  bool residualTest(bool full);
  // Called after the convergence test of a linear-system stage; GMRES forms a deferred x there.
  virtual void completeStageSolution() {}
  // Whether a file or a measure reads x, the vectors, or the measures of every stage.
  bool stageVectorsWritten() const;
  bool stageMeasuresWritten() const;
  bool measuresReadSolution() const;
  // Whether something reads x of an intermediate stage (see the note at the top).
  bool solutionReadAtEveryStage() const;
  // slot gets length n (entries left to the caller, who writes them all), from a released
  // stage's buffer when its own is too small.
  void prepareVector(std::vector<double>& slot, std::size_t n);
  // An empty slot gets the room for n entries from a released stage's buffer.
  void reserveVector(std::vector<double>& slot, std::size_t n);
  // An empty slot for an operator output of length n: reserved, or of length n when the operator
  // writes its outputs whole.
  void prepareOutput(std::vector<double>& slot, std::size_t n);

  // Buffers of released stages, kept for the next stages.
  std::vector<std::vector<double>> spareVectors;
  // The squared norm of a residual that CG has just summed in the order of its measures, so that
  // the measures need not sum it again (null when there is none).
  const std::vector<double>* knownSquaresOf = nullptr;
  double knownSquares = 0.0;
};

class LAIndirectMatrixSolve_CONTINUE : public LAIndirectMatrixSolve {
public:
  LAIndirectMatrixSolve_CONTINUE() : LAIndirectMatrixSolve(mst_CONTINUE) {}
  void setKeptFieldsOfPreviousStage(std::map<int, std::vector<int>>& kept) override;
  void setOutputFieldRequests(std::map<int, int>& requests, bool compute_xr_AllStages,
                              bool leanTransfer, qb::la_adaptiveT adaptive) override;
  void initFirstVector() override {}
  void getApplyRequest(int compNo, int& inputStage, int& inputType, int& out1Type, int& out2Type,
                       bool& timeContinued) override;
  void advanceStage(int, bool, bool) override {}
};

class LAIndirectMatrixSolve_CG : public LAIndirectMatrixSolve {
public:
  LAIndirectMatrixSolve_CG() : LAIndirectMatrixSolve(mst_CG) {}
  void setKeptFieldsOfPreviousStage(std::map<int, std::vector<int>>& kept) override;
  void setOutputFieldRequests(std::map<int, int>& requests, bool compute_xr_AllStages,
                              bool leanTransfer, qb::la_adaptiveT adaptive) override;
  void initFirstVector() override;
  void getApplyRequest(int compNo, int& inputStage, int& inputType, int& out1Type, int& out2Type,
                       bool& timeContinued) override;
  void advanceStage(int compNo, bool compute_x, bool compute_res) override;
};

class LAIndirectMatrixSolve_GMRES : public LAIndirectMatrixSolve {
public:
  LAIndirectMatrixSolve_GMRES() : LAIndirectMatrixSolve(mst_GMRES) {}
  void setKeptFieldsOfPreviousStage(std::map<int, std::vector<int>>& kept) override;
  void setOutputFieldRequests(std::map<int, int>& requests, bool compute_xr_AllStages,
                              bool leanTransfer, qb::la_adaptiveT adaptive) override;
  void initFirstVector() override;
  void getApplyRequest(int compNo, int& inputStage, int& inputType, int& out1Type, int& out2Type,
                       bool& timeContinued) override;
  void advanceStage(int compNo, bool compute_x, bool compute_res) override;
  bool usesShortRecurrence() override { return false; }
  void writeSolverState(std::ostream& out, bool binary) override;
  void readSolverState(std::istream& in, bool binary) override;
  bool checkPreviousStage(int, StageStorage&) override { return false; }
  bool checkNextStage(int, StageStorage&) override { return false; }
  bool arnoldiStep(int vectorType, int productType) override;

  // Norm of the residual at the start of the current cycle.
  double beta = 0.0;

protected:
  void updateSolution(bool forced);
  // y solves the small least-squares problem of stage k; est is the estimated residual norm.
  void solveLeastSquares(int k, bool forced, std::vector<double>& y, double& est);
  void completeStageSolution() override;
  // x of stage k = x of stage 0 + the first k basis vectors weighted by y.
  void formSolution(StageStorage& s, int k);

  // The least-squares solution of the current stage and whether its x is still to be formed.
  std::vector<double> y_;
  bool solutionPending_ = false;
  // The new direction before its normalisation.
  std::vector<double> direction_;
};

// A new solver of the given type with default fields; null for a type that has no solver.
std::unique_ptr<LAIndirectMatrixSolve> createLAIndirectMatrixSolve(MatrixSolverType type);
// The configuration's solver, run with solve; a type without a solver is fatal.
std::unique_ptr<LAIndirectMatrixSolve> createAndSolveLAIndirectMatrixSolve(
    LAIndirectMatrixSolveConfig* config, LinearAffineOperator* affineOperator);

}  // namespace qb
