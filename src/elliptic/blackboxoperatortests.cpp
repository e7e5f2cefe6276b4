/*
 * Drives the slab operator as a black box, starting from an empty vector, either to a fixed point
 * or as a power iteration. Each pass reads the name file again, so tolerances and the iteration
 * cap may change while a test runs, and builds a manager and an operator that are gone before the
 * next pass. The fixed-point test goes first and returns false for eigenvalue analyses, which
 * hands control to the power test. A converged fixed point gets one more manager, which processes
 * it as the solution.
 */
#include "elliptic/blackboxoperatortests.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/phymath.h"
#include "common/polycoefficients.h"
#include "elliptic/waveslabsolver_csdg.h"
#include "elliptic/waveslabsolvermanager.h"

namespace qb {

namespace {

const char* const kNameFile = "config/_NameLinearOperatorConfig.txt";
const char* const kIterationFile = "_cummulative_k.txt";
const char* const kAxEqBLog = "_log_Test_Blackbox_Ax_eq_b.txt";
const char* const kAxEqBLongLog = "_log_Test_Blackbox_Ax_eq_b_long.txt";
const char* const kPowerLog = "_log_Test_Blackbox_Spectral_A_power.txt";
const char* const kPowerLongLog = "_log_Test_Blackbox_Spectral_A_power_long.txt";

// A function-local static exists from its first use, so the hook can be set whatever the
// initialization order of other files.
BlackboxOperatorHook& operatorHook() {
  static BlackboxOperatorHook hook;
  return hook;
}

std::ofstream openLog(const char* name) {
  std::ofstream out(name, std::ios::trunc);
  if (!out.is_open()) QB_FATAL(std::string("cannot write ") + name + "\n");
  return out;
}

// One application of a fresh operator made for the manager: mode 0 gives A x, 4 the new iterate.
void applyOnce(WaveSlabSolverManager& manager, std::vector<double>& x, std::vector<double>& out,
               int mode) {
  LinearAffineOperatorSpaceTimeSlab slabOperator;
  if (operatorHook()) operatorHook()(slabOperator);
  slabOperator.computeSimpleAx(&manager, x, out, mode);
}

// The tolerance tests: a tolerance <= 0 leaves its flag as it was.
void updateFlags(double absTol, double relTol, double eAbs, double eRel, bool& absOk,
                 bool& relOk) {
  // Both tests start their flags at true, so an absTol that is -1 in every pass does not block
  // convergence. With relTol 1e-4, an eRel of 5e-5 is accepted; a NaN error compares false and is
  // not.
  if (absTol > 0.0) absOk = absTol >= eAbs;
  if (relTol > 0.0) relOk = relTol >= eRel;
}

void writeErrorLines(std::ostream& out, double eAbs, double absTol, bool absOk, double eRel,
                     double relTol, bool relOk) {
  out << "absError\t" << eAbs << "\tabsTol\t" << absTol << "\tabsErrorAcceptable\t"
      << (absOk ? 1 : 0) << '\n';
  out << "relError\t" << eRel << "\trelTol\t" << relTol << "\trelErrorAcceptable\t"
      << (relOk ? 1 : 0) << '\n';
}

}  // namespace

void setBlackboxOperatorHook(BlackboxOperatorHook hook) { operatorHook() = std::move(hook); }

void readOperatorNameFileKeys(std::istream& in, double& relTol, double& absTol, int& maxNumIter,
                              bool& printIterNo) {
  KeywordBlock block("operator name file");
  block.delimiters("", "")
      .opening(BlockOpen::Consumed)
      .closesAtEndOfInput()
      .warnUnknownWords("operator name file: skipping unknown word ")
      .key("relTol", relTol)
      .key("absTol", absTol)
      .key("maxNumIter", maxNumIter)
      .key("printIterNo", [&printIterNo](std::istream& s) { readYesNoWord(s, printIterNo); });
  block.read(in);
}

std::unique_ptr<WaveSlabSolverManager> readNamedLinearOperatorConfig(double& relTol,
                                                                     double& absTol,
                                                                     int& maxNumIter,
                                                                     int iteration) {
  std::ifstream in(kNameFile);
  if (!in.is_open()) {
    console() << "fileName\n" << kNameFile << '\n';
    QB_FATAL("Cannot open the file _NameLinearOperatorConfig.txt to read the name of the config "
             "file for the manager\n");
  }
  const std::string label = readCommentedToken(in);
  if (label.empty() || label == "none") QB_FATAL("The files does not have the right format\n");
  const std::string configName = readValueOrFatal<std::string>(in);
  // The defaults are set on each read, so a key taken out of the file does not keep its value from
  // the pass before. absTol = -1 leaves the absolute test out.
  relTol = 0.0001;
  absTol = -1.0;
  maxNumIter = 1000;
  bool printIterNo = false;
  readOperatorNameFileKeys(in, relTol, absTol, maxNumIter, printIterNo);
  if (printIterNo) {
    std::ofstream out(kIterationFile, std::ios::trunc);
    if (!out.is_open()) QB_FATAL(std::string("cannot write ") + kIterationFile + "\n");
    out << iteration << '\n';
  }
  auto manager = std::make_unique<WaveSlabSolverManager>();
  std::ifstream configIn;
  manager->readConfigFile(configName, configIn, true);
  return manager;
}

// The result says whether this test applies, not whether it converged: an unsuccessful solve
// returns true as well, and the logs hold the verdict.
bool testBlackboxAxEqB() {
  std::vector<double> x, xNew;
  bool absOk = true, relOk = true;
  double relTol = 0.0, absTol = 0.0;
  int maxNumIter = 0;
  std::ofstream log, longLog;
  bool success = false;
  int n = 0;
  for (;;) {
    auto manager = readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, n);
    // This test comes before the logs are opened, so declining on the first pass leaves older log
    // files as they were.
    if (manager->analysisType == at_StabilityEigen || manager->analysisType == at_NaturalMode)
      return false;
    if (n == 0) {
      log = openLog(kAxEqBLog);
      longLog = openLog(kAxEqBLongLog);
    }
    applyOnce(*manager, x, xNew, 4);
    manager.reset();
    // An empty x (the first iterate) subtracts nothing.
    std::vector<double> d = xNew;
    // In the first pass x is empty, so d stays xNew and, if xNew is not zero, eRel = 1. That fails
    // the default relTol of 1e-4, so such a run takes at least two passes.
    const std::size_t common = std::min(x.size(), d.size());
    for (std::size_t i = 0; i < common; ++i) d[i] -= x[i];
    const double eAbs = euclideanNorm(d);
    const double eRel = safeDivide(eAbs, euclideanNorm(xNew));
    updateFlags(absTol, relTol, eAbs, eRel, absOk, relOk);
    log << "iteration" << n << '\n';
    writeErrorLines(log, eAbs, absTol, absOk, eRel, relTol, relOk);
    longLog << "==============================================\niteration" << n << '\n';
    writeErrorLines(longLog, eAbs, absTol, absOk, eRel, relTol, relOk);
    longLog << "x\n";
    if (n == 0) longLog << "xOld\n" << x << '\n';
    longLog << "xNew\n" << xNew << "\n\n";
    x = xNew;
    const bool converged = absOk && relOk;
    ++n;
    // A converged last iteration is a success as well.
    if (converged) {
      success = true;
      break;
    }
    // The cap is tested after the pass, so one pass runs even with maxNumIter 0.
    if (n >= maxNumIter) break;
  }
  // n was already advanced, so n - 1 is the number of the pass that converged.
  if (success) finishBlackboxSolution(x, n - 1);
  const char* verdict = success ? "SuccessfulSolve!\n" : "UnsuccessfulSolve!\n";
  log << verdict;
  longLog << verdict;
  return true;
}

// x has unit norm from the second pass on, so |Ax| / |x| estimates the size of the dominant
// eigenvalue; a ratio of norms does not show its sign.
void testBlackboxSpectralPower() {
  std::vector<double> x, Ax;
  bool absOk = true, relOk = true;
  double relTol = 0.0, absTol = 0.0;
  int maxNumIter = 0;
  // This start value makes the first difference about 9e307, still finite, so no tolerance of
  // ordinary size accepts the first estimate.
  double previous = -8.988465674311579e307;
  std::ofstream log = openLog(kPowerLog);
  std::ofstream longLog = openLog(kPowerLongLog);
  bool success = false;
  for (int n = 0;;) {
    auto manager = readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, n);
    applyOnce(*manager, x, Ax, 0);
    manager.reset();
    const double xNorm = x.empty() ? 0.0 : euclideanNorm(x);
    const double axNorm = euclideanNorm(Ax);
    const double lambda = safeDivide(axNorm, xNorm);
    const double eAbs = std::fabs(lambda - previous);
    // The divisor is the larger vector norm, at least about 1 once x is normalised. Estimates 3.9
    // then 4 give 0.1 / 4 = 0.025, while 0.49 then 0.5 give 0.01 / 1 = 0.01, an absolute measure.
    const double eRel = safeDivide(eAbs, std::max(xNorm, axNorm));
    updateFlags(absTol, relTol, eAbs, eRel, absOk, relOk);
    log << "iteration" << n << '\n' << "maxEigen\t" << lambda << '\n';
    writeErrorLines(log, eAbs, absTol, absOk, eRel, relTol, relOk);
    longLog << "==============================================\niteration" << n << '\n'
            << "maxEigen\t" << lambda << '\n';
    writeErrorLines(longLog, eAbs, absTol, absOk, eRel, relTol, relOk);
    longLog << "x\n";
    if (n == 0) longLog << "x\n" << x << '\n';
    longLog << "Ax\n" << Ax << "\n\n";
    if (axNorm == 0.0) {
      // A x = 0 has no direction to follow: the iteration cannot go on.
      std::cerr << "power test: A x is zero at iteration " << n << "; no eigenvalue estimate\n";
      break;
    }
    x.resize(Ax.size());
    for (std::size_t i = 0; i < Ax.size(); ++i) x[i] = Ax[i] / axNorm;
    const bool converged = absOk && relOk;
    previous = lambda;
    ++n;
    if (converged) {
      success = true;
      break;
    }
    if (n >= maxNumIter) break;
  }
  const char* verdict = success ? "SuccessfulSolve!\n" : "UnsuccessfulSolve!\n";
  log << verdict;
  longLog << verdict;
}

void testBlackboxLinearOperator() {
  if (!testBlackboxAxEqB()) testBlackboxSpectralPower();
}

void finishBlackboxSolution(const std::vector<double>& x, int iteration) {
  double relTol = 0.0, absTol = 0.0;
  int maxNumIter = 0;
  // The tolerances read here go unused; the name file is read for its configuration, since the
  // iterating manager is already gone.
  auto manager = readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, iteration);
  if (manager->hasMultipleInstants)
    QB_FATAL("It seems the function has some bugs. Check this in more detail later. Real "
             "solution looks OK, but the imaginary part not. If want to test this comment out "
             "this throw.\n");
  // Copied out because the manager is released before the mode is tested.
  pdeSlnModeT mode = manager->whpdeConfig.pdeSlnMode;
  {
    // The inner scope ends the operator while the manager it was given still exists.
    LinearAffineOperatorSpaceTimeSlab slabOperator;
    if (operatorHook()) operatorHook()(slabOperator);
    slabOperator.setUpSimpleSolution(manager.get(), x);
  }
  manager.reset();
  if (mode == pdet_WaveHoltz)
    QB_FATAL("For waveholtz the imaginary part is not divided by -w in case the solution is "
             "imaginary.\n");
}

}  // namespace qb
