// Separable exact solutions of A0 u_tt + A1 u_t + A2 lap u = 0 on the unit cube: the records of one
// solution and of the family of four that a damped-hyperbolic reference compares.
//
// The records are plain data, so the reference settings below the run configuration can hold and
// copy them; the operations are defined in the error-estimation library above it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qb {

// One separable solution u = f(t) S(x), S(x) = prod_j sin(k_j pi x_j), f(0) = 1, f'(0) = 0.
class exactPDESln {
public:
  int dim = 0;
  std::vector<double> ks;
  double A0 = 0.0, A1 = 0.0, A2 = 0.0;
  double dampRate = 0.0;
  // 0 none, 1 undamped wave, 2 parabolic, 3 overdamped, 4 underdamped.
  int kind = 0;
  double omega = 0.0;
  double delta = 0.0;
  double sqrtA0 = 0.0;
  double negA2 = 0.0;
  double rate1 = 0.0, coef1 = 0.0, rate2 = 0.0, coef2 = 0.0;

  // termEqZero -1 gives the zero solution, 0 forces the parabolic kind, 1 the undamped wave, 2
  // stops; any other value chooses the kind from the magnitudes of the coefficients. A positive
  // A2 is turned negative with a message. The coefficients are normalised (the first-derivative
  // one, or for the undamped wave the second-derivative one, becomes 1) before omega is formed.
  void setup(const std::vector<double>& modes, int dimension, double a0, double a1, double a2,
             int termEqZero = -2);

  // The time factor and its first and second derivative.
  double f(double t) const;
  double fDot(double t) const;
  double fDDot(double t) const;
  // S(x): 0 for the zero solution, 1 without dimensions.
  double spatial(const double* x) const;
  // g_i = k_i pi cos(k_i pi x_i) prod_{j != i} sin(k_j pi x_j); g keeps its entries for the zero
  // solution and is otherwise sized to dim (no allocation when it already is).
  void spatialGradient(const double* x, std::vector<double>& g) const;
};

// The four comparison solutions, stored as "dh", "p", "dhp", "h", with their norms. A copy holds
// solutions of its own.
class nonEPDEFamily {
public:
  static constexpr int kNumSlns = 4;

  int dim = 0;
  double epsilon = 0.0;
  double epsilon0 = 0.0;
  double A2 = 0.0;
  std::vector<double> ks;
  int numSlns = kNumSlns;
  std::array<exactPDESln, kNumSlns> slns;
  // Per solution: its space-time L2 norm over [0, T] and its spatial L2 norm at T.
  std::vector<double> normL2, normL2T;
  // The same norms of the difference of two solutions (row, column); the diagonal stays 0.
  std::vector<std::vector<double>> errorL2, errorL2T;

  // "dh" (A0 = epsilon^2), "dhp" (A0 = epsilon0^2), "p" (A0 = 0) and "h" (no damping, epsilon or,
  // when that is 0, epsilon0), each with A1 = 1 and A2 = -betaAbs.
  void setup(const std::vector<double>& modes, int dimension, double betaAbs, double eps,
             double eps0);
  // The norms above at time T; tol is the relative tolerance of the refinement in time.
  void computeNorms(double T, double tol, int maxLevel);
  // Appends "dh", "p", "dhp", "h".
  static void slnNames(std::vector<std::string>& names);
};

// sqrt of the trapezoidal rule with 2^level intervals on [0, T] of (f - g)^2; g may be null.
double timeNorm(const exactPDESln& f, const exactPDESln* g, double T, int level);
// timeNorm from the first level that samples the oscillation of the time factor at least 8 times
// per period (level 1 when it does not oscillate) up to maxLevel, until two successive levels each
// change the value by at most tol relative to it. The first level's value when no refinement level
// runs (maxLevel at most that level, or a tolerance of at least the largest double).
double refinedNorm(const exactPDESln& f, double T, double tol, int maxLevel);
// The same for f - g, with tol an absolute tolerance.
double refinedDiffNorm(const exactPDESln& f, const exactPDESln& g, double T, double tol,
                       int maxLevel);

}  // namespace qb
