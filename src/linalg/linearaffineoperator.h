// The affine map x -> A x, b - A x or x + (b - A x) on which the matrix-free iterative solvers
// work. The solvers only call the virtual operations below; an operator that is not an explicit
// matrix (one spacetime-slab solve per application, say) overrides them. The base is a complete
// dense operator read from a text block, and also serves the plain x -> A x road without
// iteration.
#pragma once

#include <complex>
#include <iosfwd>
#include <map>
#include <vector>

#include <blitz/array.h>

namespace qb {

class LAIndirectMatrixSolveConfig;
struct StageStorage;

class LinearAffineOperator {
public:
  LinearAffineOperator() = default;
  virtual ~LinearAffineOperator() = default;

  // "{ keyword value ... }" (see linearaffineoperator.cpp); "}" alone is an empty operator.
  virtual void read(std::istream& in);
  // The operator's own state inside the solver's restore file; the base has none.
  virtual void writeRHS(std::ostream& out, bool binary);
  virtual void readRHS(std::istream& in, bool binary);
  virtual void setUp(int k, int cumulative_k, int cycle_No, LAIndirectMatrixSolveConfig* config);
  // One application. For each requested output (type other than -1) the output has the problem
  // size: out2 = A x, out1 = b - A x, and with timeContinued xNew = x + (b - A x). The weights and
  // term indices are returned on every call. An empty x stands for the zero vector, except for
  // the eigen analysis, where it is first set to ones (the caller's vector changes).
  virtual void SolveLinearAffineOperator(
      LAIndirectMatrixSolveConfig* config, int k, int cumulative_k, int cycle_No, int inputK,
      int inputCumulative_k, int inputStage, int compNo, std::vector<double>& x, int xType,
      int out1Type, int out2Type, double providedSlabMaxTime, std::vector<double>& out1,
      std::vector<double>& out2, std::vector<double>& innerProductWeights,
      std::vector<int>& termPoss, bool timeContinued, std::vector<double>& xNew);
  // Whether every requested output of SolveLinearAffineOperator is written whole (its length
  // set and every entry assigned, none read). The solvers then hand the outputs over at their
  // length with entries left from earlier stages rather than empty, which spares the filling.
  virtual bool writesWholeOutputs() const { return false; }
  // out = exact solution; true when there is one.
  virtual bool getExactSolution(int k, std::vector<double>& out);
  virtual void getInitialGuess(std::vector<double>& out);
  // Carries fields of stage otherK over to stage k; the base cannot and stops the run.
  virtual bool prepareApply(int k, int otherK, int otherCumulative_k,
                            const std::vector<int>& fieldTypes, StageStorage& stage, bool first,
                            bool second);
  virtual void setInitialGuess(const std::vector<double>& x);
  // Requests map stage-vector types to codes (0, 4, 1) whose meaning is the overriding operator's.
  virtual void checkSolutionAvailability(const std::map<int, int>& requests, StageStorage& stage,
                                         bool converged);
  virtual void startNewCycle(int* m, int mAsRead, StageStorage& lastStage);
  virtual void setUpInstantSolutions(LAIndirectMatrixSolveConfig* config,
                                     const std::vector<double>& x, int k, int cumulative_k,
                                     int cycle_No);
  virtual void writeInstantMetaFiles(
      int k, int cumulative_k, const std::vector<blitz::Array<std::complex<double>, 1>>& eigenVectors,
      bool converged);

  // The plain road (configuration with simpleOperation set). mode 0: out = A x; 1: b - A x;
  // other: x + (b - A x).
  void computeSimpleAx(LAIndirectMatrixSolveConfig* config, std::vector<double>& x,
                       std::vector<double>& out, int mode);
  void setUpSimpleSolution(LAIndirectMatrixSolveConfig* config, const std::vector<double>& x);
  // Reads "_LinearAffineOperatorSimple.log" back when restoring; a missing file is a fresh start.
  void restoreSimpleState(LAIndirectMatrixSolveConfig* config);

  LAIndirectMatrixSolveConfig* config = nullptr;
  int k = 0;
  int cumulative_k = 0;
  int cycle_No = 0;
  blitz::Array<double, 2> A;
  blitz::Array<double, 1> b;
  blitz::Array<double, 1> exactSln;
  blitz::Array<double, 1> x0;
  std::vector<double> innerProductWeightsV;
  std::vector<int> termPossV;

private:
  void writeSimpleLog(LAIndirectMatrixSolveConfig* config);
};

}  // namespace qb
