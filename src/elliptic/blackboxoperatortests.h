// The "-afs" tests of the spacetime-slab operator as a black box x -> xNew(x): the fixed-point
// test repeats x <- xNew(x) until two iterates agree; the power test (stability and natural-mode
// analyses) estimates the largest |eigenvalue| of A by repeated normalised products. Each
// iteration reads "config/_NameLinearOperatorConfig.txt" (a label, the solver configuration, then
// optional keys relTol, absTol, maxNumIter, printIterNo) and makes a fresh manager and operator.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qb {

class LinearAffineOperatorSpaceTimeSlab;
class WaveSlabSolverManager;

// The "-afs" entry: the fixed-point test, and the power test when the first declines.
void testBlackboxLinearOperator();
// The fixed-point test; false (nothing iterated) for stability and natural-mode analyses.
bool testBlackboxAxEqB();
// The power test.
void testBlackboxSpectralPower();
// Reads the name file; the manager is read for plain x -> A x use. With printIterNo set the
// iteration goes to "_cummulative_k.txt".
std::unique_ptr<WaveSlabSolverManager> readNamedLinearOperatorConfig(double& relTol,
                                                                     double& absTol,
                                                                     int& maxNumIter,
                                                                     int iteration);
// The keys after the label and the configuration name, up to the end of the input; unknown words
// are skipped with a line on the error stream.
void readOperatorNameFileKeys(std::istream& in, double& relTol, double& absTol, int& maxNumIter,
                              bool& printIterNo);
// Processes the converged iterate as the final solution.
void finishBlackboxSolution(const std::vector<double>& x, int iteration);

// Called with every operator the tests make, before it is applied (tests put their slab map in
// place here); null leaves the real slab runs.
using BlackboxOperatorHook = std::function<void(LinearAffineOperatorSpaceTimeSlab&)>;
void setBlackboxOperatorHook(BlackboxOperatorHook hook);

}  // namespace qb
