/*
 * A dense affine operator evaluates A x, b - A x and x + (b - A x) in one routine, where each
 * result is built from the one before. The arrays it works on come from a keyword block, except
 * that the initial guess can also be set from a vector. The one-off route wraps that routine: it
 * restores saved state, applies the operator, hands the result and its error to a checking hook,
 * then writes the state to a log. The hooks with empty bodies do nothing here, so for the base
 * class that log stays empty.
 */
#include "linalg/linearaffineoperator.h"

#include <fstream>
#include <iostream>
#include <string>

#include "common/blitzarrayio.h"
#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "linalg/laindirectmatrixsolve.h"
#include "linalg/laindirectsolver.h"

namespace qb {

namespace {

const char* const kSimpleLogName = "_LinearAffineOperatorSimple.log";

// Reads from the array's own lower bound, so out is zero-based whatever base the array has. An
// array of extent 0 gives an empty vector, which callers take as "not given".
void toVector(const blitz::Array<double, 1>& in, std::vector<double>& out) {
  out.resize(in.extent(0));
  for (int i = 0; i < in.extent(0); ++i) out[i] = in(in.lbound(0) + i);
}

} // namespace

// Keywords: "A" (rows x cols [ ... ]), "B" (the same, plus the identity), "b", "exactSln", "x0"
// (count [ ... ]), "innerProductWeightsV" ({ doubles }), "termPossV" ({ ints }).
void LinearAffineOperator::read(std::istream& in) {
  // Each value may follow its key after comments.
  auto after = [](auto readValue) {
    // readValue is captured by copy because the returned reader outlives this call and runs only
    // inside block.read.
    return [readValue](std::istream& s) {
      skipWhitespaceAndComments(s);
      readValue(s);
    };
  };
  // Both matrix keys fill the same A. With the identity added, a 2 x 3 matrix gains 1 at (0,0) and
  // (1,1) only, since the smaller extent bounds the loop.
  auto matrix = [this](bool plusIdentity) {
    return [this, plusIdentity](std::istream& s) {
      readArray2Text(s, A);
      if (!plusIdentity) return;
      const int d = std::min(A.rows(), A.columns());
      for (int i = 0; i < d; ++i) A(i, i) += 1.0;
    };
  };
  KeywordBlock block("operator block");
  block.opening(BlockOpen::ReadOrEmpty, "istream should start with {")
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("A", after(matrix(false)))
      .key("B", after(matrix(true)))
      .key("b", after([this](std::istream& s) { readArrayText(s, b); }))
      .key("exactSln", after([this](std::istream& s) { readArrayText(s, exactSln); }))
      .key("x0", after([this](std::istream& s) { readArrayText(s, x0); }))
      .key("innerProductWeightsV",
           after([this](std::istream& s) { readVectorDouble(s, innerProductWeightsV); }))
      .key("termPossV", after([this](std::istream& s) { readVectorInt(s, termPossV); }));
  block.read(in);
}

void LinearAffineOperator::writeRHS(std::ostream&, bool) {}

void LinearAffineOperator::readRHS(std::istream&, bool) {}

void LinearAffineOperator::setUp(int kIn, int cumulative_kIn, int cycle_NoIn,
                                 LAIndirectMatrixSolveConfig* configIn) {
  k = kIn;
  cumulative_k = cumulative_kIn;
  cycle_No = cycle_NoIn;
  config = configIn;
}

void LinearAffineOperator::SolveLinearAffineOperator(
    LAIndirectMatrixSolveConfig* configIn, int, int, int, int, int, int, int,
    std::vector<double>& x, int, int out1Type, int out2Type, double, std::vector<double>& out1,
    std::vector<double>& out2, std::vector<double>& innerProductWeights,
    std::vector<int>& termPoss, bool timeContinued, std::vector<double>& xNew) {
  QB_CHECK(configIn != nullptr, "the operator is applied without solver settings");
  // The length of b alone sets the problem size; x and A are checked against it below.
  const int n = b.extent(0);
  // Copied ahead of the early return, so a call that requests no output still delivers weights and
  // terms.
  innerProductWeights = innerProductWeightsV;
  termPoss = termPossV;
  if (x.empty() && configIn->laaType == laa_eigenA) x.assign(n, 1.0);
  // A type of -1 marks an output as not requested.
  if (out1Type == -1 && out2Type == -1 && !timeContinued) return;
  // A product over n unknowns needs an n x n matrix and an input of n entries.
  if (!x.empty() && (static_cast<int>(x.size()) != n || A.rows() < n || A.columns() < n))
    QB_FATAL("the operator of size " + std::to_string(n) + " with a " + std::to_string(A.rows()) +
             " x " + std::to_string(A.columns()) + " matrix cannot be applied to a vector of " +
             std::to_string(x.size()) + " entries");
  // Filled even when only out1 or xNew is wanted, because both are computed from it. For an empty
  // x the zeros are already the product. A larger A is accepted, and only its leading n x n block
  // is used.
  out2.assign(n, 0.0);
  if (!x.empty()) {
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += A(i, j) * x[j];
      out2[i] = sum;
    }
  }
  if (out1Type == -1 && !timeContinued) return;
  // This sizes out1 and already is the residual for an empty x; otherwise the loop overwrites each
  // entry.
  toVector(b, out1);
  if (!x.empty())
    for (int i = 0; i < n; ++i) out1[i] = b(i) - out2[i];
  if (!timeContinued) return;
  if (x.empty()) {
    xNew = out1;
  } else {
    // With n = 1, A = 2, b = 6 and x = 1, out2 is 2, out1 is 4 and xNew is 5.
    xNew.resize(n);
    for (int i = 0; i < n; ++i) xNew[i] = x[i] + out1[i];
  }
}

bool LinearAffineOperator::getExactSolution(int, std::vector<double>& out) {
  toVector(exactSln, out);
  return !out.empty();
}

void LinearAffineOperator::getInitialGuess(std::vector<double>& out) { toVector(x0, out); }

bool LinearAffineOperator::prepareApply(int, int, int, const std::vector<int>&, StageStorage&,
                                        bool, bool) {
  QB_FATAL("Subclass must implement this function\n");
}

void LinearAffineOperator::setInitialGuess(const std::vector<double>& x) {
  x0.resize(static_cast<int>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) x0(static_cast<int>(i)) = x[i];
}

void LinearAffineOperator::checkSolutionAvailability(const std::map<int, int>&, StageStorage&,
                                                     bool) {}

void LinearAffineOperator::startNewCycle(int*, int, StageStorage&) {}

void LinearAffineOperator::setUpInstantSolutions(LAIndirectMatrixSolveConfig*,
                                                 const std::vector<double>&, int, int, int) {}

void LinearAffineOperator::writeInstantMetaFiles(
    int, int, const std::vector<blitz::Array<std::complex<double>, 1>>&, bool) {}

void LinearAffineOperator::computeSimpleAx(LAIndirectMatrixSolveConfig* configIn,
                                           std::vector<double>& x, std::vector<double>& out,
                                           int mode) {
  QB_CHECK(configIn != nullptr && configIn->simpleOperation,
           "This function should be called for simple x -> Ax calculations\n");
  const bool eigenAnalysis =
      configIn->analysisType == at_StabilityEigen || configIn->analysisType == at_NaturalMode;
  // State comes back before the application, so that an overriding operator applies with what it
  // saved last time.
  restoreSimpleState(configIn);
  int out1Type = lao_none, out2Type = lao_none;
  bool timeContinued = false;
  if (mode == 0) {
    out2Type = lao_Ap;
  } else if (mode == 1) {
    out1Type = lao_Resx;
  } else {
    // Both output types stay lao_none here; the flag alone carries the call through to xNew.
    timeContinued = true;
  }
  // Results go to local vectors first, so out may be the same vector as x.
  std::vector<double> out1, out2, weights, xNew;
  std::vector<int> terms;
  SolveLinearAffineOperator(configIn, 0, 0, 0, 0, 0, 0, 0, x, lao_x, out1Type, out2Type, -1.0,
                            out1, out2, weights, terms, timeContinued, xNew);
  out = (mode == 0) ? out2 : (mode == 1 ? out1 : xNew);

  std::map<int, int> requests{{lao_x, 0}};
  StageStorage stage;
  stage.vectors[lao_x] = out;
  // The exact solution is fetched before the analysis type is tested, so its stage entry can be
  // filled without being requested. The requests map, not the stage, tells which vectors count.
  if (getExactSolution(0, stage.vectors[lao_xExact]) && !eigenAnalysis) {
    requests[lao_xExact] = 0;
    const std::vector<double>& exact = stage.vectors[lao_xExact];
    QB_CHECK(exact.size() == out.size(), "the exact solution and the result differ in length");
    std::vector<double>& error = stage.vectors[lao_xError];
    error.resize(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) error[i] = out[i] - exact[i];
    requests[lao_xError] = 0;
  }
  checkSolutionAvailability(requests, stage, false);
  // Written last, so the log holds the state after both the application and the check.
  writeSimpleLog(configIn);
}

// Same restore, work and log order as computeSimpleAx, but x is handed over as a finished solution
// and nothing is applied.
void LinearAffineOperator::setUpSimpleSolution(LAIndirectMatrixSolveConfig* configIn,
                                               const std::vector<double>& x) {
  QB_CHECK(configIn != nullptr && configIn->simpleOperation,
           "This function should be called for simple x -> Ax calculations\n");
  restoreSimpleState(configIn);
  setUpInstantSolutions(configIn, x, 0, 0, 0);
  writeSimpleLog(configIn);
}

void LinearAffineOperator::restoreSimpleState(LAIndirectMatrixSolveConfig* configIn) {
  if (configIn == nullptr || !configIn->simpleOperation || !configIn->doRestore) return;
  std::ifstream in(kSimpleLogName);
  if (in.is_open()) readRHS(in, false);
}

// Opening the file discards its previous content, so it holds one state at a time.
void LinearAffineOperator::writeSimpleLog(LAIndirectMatrixSolveConfig* configIn) {
  if (!configIn->simpleOperation) return;
  std::ofstream out(kSimpleLogName);
  if (!out.is_open()) QB_FATAL(std::string("cannot write ") + kSimpleLogName);
  // Seventeen significant digits bring a double back exactly when read; the default six would turn
  // 1/3 into 0.333333.
  out.precision(17);
  writeRHS(out, false);
}

}  // namespace qb
