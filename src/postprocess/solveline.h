// Where one coordinate of a post-processing vertex takes a target value on a segment: the sign
// rule with tolerance, the convergence settings, the line-solve statuses and methods, and the one
// step and the whole refinement of the line solve.
#pragma once

#include <iosfwd>
#include <string>

#include "postprocess/phypostprocess.h"

namespace qb {

// The kind of a simplex-to-simplex generator.
enum sim2SimT : int { sim2SimNone = 0, simpSol = 1, simpFacet = 2, simpDiv = 3 };
// How a line solve picks its next point.
enum lin_solT : int {
  lin_solTNotDecided = 0,
  linLineSln = 1,        // linear interpolation between the bracket ends
  bisectionLineSln = 2,  // midpoint of the bracket
  newtonLineSln = 3      // named only
};

// Names "sim2SimNone", "simpSol", "simpFacet", "simpDiv"; another code prints it and ends the
// process through the paused error ("invalid dat").
void sim2SimTName(sim2SimT value, std::string& text);
// Reads one token; an unknown name prints it and ends the process ("invalid input parameter").
std::istream& operator>>(std::istream& in, sim2SimT& value);
// Names "lin_solTNotDecided", "linLineSln", "bisectionLineSln", "newtonLineSln"; as above.
void lin_solTName(lin_solT value, std::string& text);
std::istream& operator>>(std::istream& in, lin_solT& value);
std::ostream& operator<<(std::ostream& out, lin_solT value);

// The sign of a difference with a tolerance: |d| <= tol counts as 0.
template <class T>
struct SignD {
  T tol = 0;
  int sign(T d) const { return d > tol ? 1 : (d < -tol ? -1 : 0); }
};

// Settings and counter of a line solve.
template <class T, class V, class S, class F>
struct ConvergenceD {
  S sign4Val;            // tolerance of the test on the value
  int maxNumIter = 0;    // largest number of steps
  T tolX = 0;            // shortest bracket that is refined further
  int numIter = 0;       // steps made so far
  bool returnTrue = false;  // accept the first interpolated point untested
};
using ConvergenceDouble = ConvergenceD<double, gCrdRef, SignD<double>, ppComputeFlag>;

// Statuses of a line solve.
enum convStatusT : int {
  convSolved = 0,
  convNotConverged = 1,  // only between a step and its caller
  convNoSignChange = 2,
  convTooManySteps = 3,
  convBracketTooShort = 4
};
inline bool isInvalidSolreturn(int status) {
  return status == convNotConverged || status == convNoSignChange;
}

// R := a P + b Q: R takes P's coordinates and cell, then the combined Cartesian coordinates.
// A null R gets a fresh record first.
void combineVertices(const gCrdRef& P, double a, const gCrdRef& Q, double b, gCrdRef& R);

// One step on the bracket P-Q of coordinate flag (-1 time, k space coordinate k); R receives the
// step's point (an end that meets the target is shared, not copied), signP and signQ the signs of
// the ends.
int solveLineStep(double target, const gCrdRef& P, const gCrdRef& Q, int flag,
                  const SignD<double>& signF, ConvergenceDouble& conv, gCrdRef& R, lin_solT solT,
                  int& signP, int& signQ);
// The point of P-Q where coordinate flag reaches target, as a vertex of its own; status gets
// 0, 2, 3 or 4. The refinement runs as a loop: conv.numIter counts every step.
gCrdRef solveLine(double target, const gCrdRef& P, const gCrdRef& Q, int flag,
                  const SignD<double>& signF, ConvergenceDouble& conv, lin_solT solT,
                  int& status);

}  // namespace qb
