// How the run treats its equation in time: its type, an added pseudo time with its scale and
// step, the penalty of parabolic terms, and the kinematic and viscous damping options.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <string>

#include "common/phyauxfunctions.h"

namespace qb {

enum LDGOptionT : int { ldg_ave = 0, ldg_LDGBeta = 1, ldg_Lorcher = 2 };
enum KinDmpFreqT : int { kdf_off = 0, kdf_always = 1, kdf_maxKineticEnergy = 2, kdf_nLevels = 3 };
enum PseudoTimeScaleT : int {
  pts_constant = 0, pts_same_d_a_Speeds = 1, pts_domain_size_a_speed = 2,
  pts_domain_size_d_speed = 3
};
enum VisDmpT : int { vdmp_unspecified = 0, vdmp_off = 1, vdmp_const = 2 };

// A value without a name prints the value and stops with "invalid dat\n".
std::string getLDGOptionName(LDGOptionT value);
std::string getKinDmpFreqTName(KinDmpFreqT value);
std::string getPseudoTimeScaleTName(PseudoTimeScaleT value);
std::string getVisDmpTName(VisDmpT value);

std::ostream& operator<<(std::ostream& out, LDGOptionT value);
std::ostream& operator<<(std::ostream& out, KinDmpFreqT value);
std::ostream& operator<<(std::ostream& out, PseudoTimeScaleT value);
std::ostream& operator<<(std::ostream& out, VisDmpT value);
// The next word (comments skipped) must be one of the names.
std::istream& operator>>(std::istream& in, LDGOptionT& value);
std::istream& operator>>(std::istream& in, KinDmpFreqT& value);
std::istream& operator>>(std::istream& in, PseudoTimeScaleT& value);
std::istream& operator>>(std::istream& in, VisDmpT& value);

// Values of the current slab instant of a slab solve that replace what the block gives; each
// is used only when its flag is set.
struct PseudoTimeInstantValues {
  bool hasMaterial = false; // the three electromagnetic material values below
  double p0 = 0.0;
  double p1 = 0.0;
  double p2 = 0.0;
  bool hasSolidDamping = false;
  double solidDamping = 0.0;
  bool hasXDepOnlyBasis = false;
  bool xDepOnlyBasis = false;
  bool hasVelocityReduction = false;
  double velocityReductionFactor = 1.0;
};

class PdePseudoTimeMngr {
public:
  pdeTypeT pdeType = pdet_hyperbolic;
  bool make_zero_fxnlLinear = false;
  bool isRead = false;
  bool hasPseudoTime = false;
  PseudoTimeScaleT pts_type = pts_constant;
  double tauFactor = 1.0;
  double L = 1.0;
  double nu = 1.0;
  double ca = 1.0;
  bool startNonzeroDelTauFromISlnCnt0 = false;
  double delTauMax = 16.0;
  double delTau_factorSlnCnt = 2.0;
  double delTau_factorIterN = 1.0;
  double parabolicAlphaBar = -1.0;
  double hPower = 1.0;
  std::array<double, 3> V_LDG{{2.0, 1.2, 0.0}};
  LDGOptionT epa = ldg_LDGBeta;
  bool parabolicActive = false;
  bool hPowerActive = false;
  // Dimension -> polynomial order -> penalty constant.
  std::map<int, std::map<int, double>> CpParabolicFactor;
  double hUniform = -1.0;
  int pUniform = -1;
  int dimUniform = 0;
  bool make_basisFunctions_xDepOnly = false;
  double velocityReductionFactor = 1.0;
  KinDmpFreqT kinDmpFreqT = kdf_off;
  double visousDampingPara0 = 1.0;
  VisDmpT visDmpT = vdmp_unspecified;

  // Reads "{ keyword value ... }"; a lone "}" leaves everything unchanged. The instant's values,
  // when given, replace the matching ones.
  void read(std::istream& in, const PseudoTimeInstantValues* instant = nullptr);

  double computeTimeScale() const;
  // Solution count k, iteration count n; infinite is set (and half the largest double
  // returned) when no pseudo-time term applies.
  double getPseudoTimeStep(int k, int n, bool& infinite) const;
  // nu / h / Cp for a parabolic equation with a constant for (dim, p); -1 otherwise.
  double getParabolicCoefficient(int dim, double h, int p) const;
  double getUniformParabolicCoefficient() const;
};

// Reads the block without slab-instant values.
std::istream& operator>>(std::istream& in, PdePseudoTimeMngr& mngr);

}  // namespace qb
