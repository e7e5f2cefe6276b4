// The constant tables of the fracture material data: the coefficients of the crack geometric
// function per crack-shape type and one record of constants per traction-separation relation.
// They do not depend on input; fracConstantsDefault() carries them for code without a material
// database at hand.
#pragma once

#include <array>

namespace qb {

constexpr int kNumAlphaDTypes = 3; // crack geometric function types
constexpr int kNumTSRTypes = 8;    // traction-separation relations

// Constants of one traction-separation relation and of its rational degradation function
// (1 - d)^p / ((1 - d)^p + a1 l d (1 + a2 d + a2 a3 d^2)).
struct TSRConstants {
  double GnFactor = 0.5;  // Gn / (sn dn)
  double GtFactor = 0.5;  // Gt / (st dt)
  int p = 2;              // integer exponent of (1 - d)
  bool pIsReal = false;   // use pReal instead of p
  double pReal = 2.0;
  double a1Factor = 1.2732395447351628; // 4 / pi
  double a2 = 0.0;
  double a3 = 0.0;
  double a2a3 = 0.0;      // a2 a3
};

struct SLFracConstants {
  // The default tables.
  SLFracConstants();

  // Indexed by crack geometric function type: 2, 8/3, pi.
  std::array<double, kNumAlphaDTypes> cAlpha{};
  // Indexed likewise: 27/256, 3/8, 8/(3 pi).
  std::array<double, kNumAlphaDTypes> lengthCoefficient{};
  // Indexed by relation: zero, Xu-Needleman, Ortiz, linear, bilinear, exponential, hyperbolic,
  // concrete.
  std::array<TSRConstants, kNumTSRTypes> tsrConstants{};
};

// The process's default instance, made on first use.
const SLFracConstants& fracConstantsDefault();

}  // namespace qb
