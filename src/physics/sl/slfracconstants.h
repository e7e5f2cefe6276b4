// The fracture constants that the solid code needs: their constant tables, the registry of bulk
// elastic properties that the solid material database fills, and the symmetric 3 x 3 inverse
// shared by the solid constitutive code and the fracture constants. They sit here, in the lower
// solid library, because the fracture library is built above the solid one.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "common/gpdescriptor.h"
#include "tensor/phytensor.h"

namespace qb {

// B := inverse of the symmetric 3 x 3 matrix A, by cofactors of its upper triangle; B becomes a packed
// symmetric order-2 tensor of dimension 3 (A and B may be the same tensor). A singular matrix, or one
// whose inverse is not finite, stops naming the function.
void invertSymmetricTensor3(const vTensor<double>& A, vTensor<double>& B);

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

// The fracture material constants: the constant tables, and the process registry of the bulk
// elastic properties of the solid materials, which the solid material database fills while it
// completes its materials and the fracture constants read to complete their entries. It sits in
// the lower solid library because the solid database records into it.
struct SLFracConstants {
  static constexpr int SLMatProp4Frac_SIZE = 10; // rho, E, nu, Cn, Ct, Zn, Zt, cn, ct, cR
  static constexpr int SLMatFlag4Frac_SIZE = 2;  // plane mode, a second solid flag

  // The default tables.
  SLFracConstants();

  // Indexed by crack geometric function type: 2, 8/3, pi.
  std::array<double, kNumAlphaDTypes> cAlpha{};
  // Indexed likewise: 27/256, 3/8, 8/(3 pi).
  std::array<double, kNumAlphaDTypes> lengthCoefficient{};
  // Indexed by relation: zero, Xu-Needleman, Ortiz, linear, bilinear, exponential, hyperbolic,
  // concrete.
  std::array<TSRConstants, kNumTSRTypes> tsrConstants{};

  // Registers the bulk material of a descriptor: values 0..2 := rho, E, nu (a new record has 10
  // values, the others 0), flags := (planeMode, flag2). A second call overwrites these five.
  // Nothing happens once the registry is finalised.
  static void AddBulkProperties(const GPDescriptor& desc, double rho, double E, double nu,
                                int planeMode, int flag2);

  static const std::map<GPDescriptor, std::vector<double>>& bulkElasticProperties();
  static const std::map<GPDescriptor, std::vector<int>>& bulkElasticFlags();
  // 0 until the registry is finalised, then the number of registered descriptors.
  static int& finalizedCount();
  // Empties the registry (also at the start of every run).
  static void resetBulkProperties();
};

}  // namespace qb
