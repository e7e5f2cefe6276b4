// Separable exact solutions of A0 u_tt + A1 u_t + A2 lap u = 0 on the unit cube: the records of one
// solution and of the family of four that a damped-hyperbolic reference compares.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qb {

// One separable solution u = f(t) S(x).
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
  std::vector<double> normL2, normL2T;
  std::vector<std::vector<double>> errorL2, errorL2T;
};

}  // namespace qb
