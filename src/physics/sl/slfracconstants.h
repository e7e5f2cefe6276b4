// The fracture constants: the manager of fracture material point data (it turns the words of an
// entry into keys and values and completes every entry from the bulk elastic registry), their
// constant tables, the random scaling of point data, the rational degradation function, and the
// symmetric 3 x 3 inverse shared with the solid constitutive code. They sit here, in the lower
// solid library, because the solid material database fills the registry and the solid material
// set-up reads the completed keys, while the fracture library is built above the solid one.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "common/gpdescriptor.h"
#include "config/phymatpropertiesscalar.h"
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

  // omega(d) = g / (g + Q) with g = (1 - d)^q and Q = a1Factor x d (1 + a2 d + a2a3 d^2). With
  // wantFirst dOmega is set, with both wants also d2Omega; outputs not asked for stay untouched.
  void computeOmega(double x, double d, double& omega, double& dOmega, double& d2Omega,
                    bool wantFirst, bool wantSecond) const;
};

// The fracture material constants: the constant tables, and the process registry of the bulk
// elastic properties of the solid materials, which the solid material database fills while it
// completes its materials and the fracture constants read to complete their entries. It sits in
// the lower solid library because the solid database records into it.
class SLFracConstants : public PhyMatPtDataScalarManager {
public:
  static constexpr int SLMatProp4Frac_SIZE = 10; // rho, E, nu, Cn, Ct, Zn, Zt, cn, ct, cR
  static constexpr int SLMatFlag4Frac_SIZE = 2;  // plane mode, a second solid flag

  // The default tables.
  SLFracConstants();
  ~SLFracConstants() override = default;

  // A parameter key word (not "none", which would store under an unnamed key).
  bool isKnownKey(const std::string& keyName, int& key) const override;
  // A flag key word and its value: integer flags take the leading integer of the word, option
  // flags their word table, InterfaceType the boundary-type words. A key without a value table
  // stops with "Invalid enumKey".
  bool readEnumKey(const std::string& keyName, const std::string& valueName, int& key,
                   int& value) const override;
  bool setByIndex(int key, std::string& keyName) const override;
  bool writeEnumKey(int key, int value, std::string& keyName,
                    std::string& valueName) const override;
  // Completes one entry: bulk values from the registry, defaults, strengths, energies, openings,
  // lengths, scales and phase-field coefficients. Contradictory or missing input is fatal.
  void read(PhyMatPtDataScalar& data) override;
  // The entry scaled by randomValues[0] by its multiplier type: a new entry (made true, owned by
  // the caller) or current itself (made false) when there is nothing to scale.
  PhyMatPtDataScalar* makePtData(PhyMatPtDataScalar* current,
                                 const std::vector<double>& randomValues, bool& made) override;

  // Factors of strength, opening, energy, time, length and velocity for a random multiplier x;
  // false (nothing set) for the types none and ICDamagex.
  static bool computeMultipliers(double x, int multType, double& fs, double& fd, double& fG,
                                 double& ftau, double& fl, double& fv);
  // The exponent xi of a crack geometric function type; isLinear for xi_1_AT1.
  static double getAlphaXi(int alphaD, bool& isLinear);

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
  // Derives the wave speeds, impedances and moduli of every registered material once per run and
  // freezes the registry; an empty registry is fatal.
  static bool FinalizeBulkProperties();
};

}  // namespace qb
