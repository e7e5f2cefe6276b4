// The solid stress of a run that couples the solid to a damage field carried by an ODE or a
// diffusion physics: the damage law (its Y scale and its point update) and the settings of the
// physics that carries the driving field reach the solid through one narrow interface that the
// damage library registers.
#pragma once

#include <array>
#include <vector>

#include <blitz/array.h>

#include "tensor/phytensor.h"

namespace qb {

class PhyPhysics;

// The integer options of the damage material, in this order, by their material keys.
enum SLCoupledDamageOption : int {
  sdo_EeffectiveSts = 0,  // key 20
  sdo_EeffectiveStn,      // 21
  sdo_EpsEl2Sigma,        // 22
  sdo_EpsE2Ybar,          // 23
  sdo_YbarEnergy,         // 24
  sdo_OmegaD,             // 25
  sdo_AlphaD,             // 26
  sdo_TSR,                // 27
  sdo_PFFieldOptionSrcLV, // 29
  sdo_ApplyFactorK2YReduction,    // 41
  sdo_ApplyYReductionByWPrimeD,   // 42
  sdo_DamageTargetBoundedBy1,     // 43
  sdo_TdPn,               // 44
  sdo_TdPc,               // 45
  sdo_FunH,               // 51
  sdo_count
};
// The real parameters of the damage material, in this order. ln stands for the ratio ln / bn.
enum SLCoupledDamageParameter : int {
  sdp_factorK = 0,  // key 100
  sdp_sn,           // 11
  sdp_lnOverBn,     // 50 divided by 32
  sdp_bn,           // 32
  sdp_c,            // 14
  sdp_Gn,           // 20
  sdp_brittleness,  // 17
  sdp_taun,         // 40
  sdp_phi,          // 82
  sdp_eta,          // 16
  sdp_tdKn,         // 101
  sdp_tdKc,         // 102
  sdp_count
};
// The material keys of the options and parameters (the ratio's entry holds ln's key).
extern const std::array<int, sdo_count> kSLCoupledDamageOptionKeys;
extern const std::array<int, sdp_count> kSLCoupledDamageParameterKeys;
constexpr int kSLDamageKeyLn = 50;
constexpr int kSLDamageKeyYScaleElastic = 22;
constexpr int kSLDamageKeyYScalePF = 23;
constexpr int kSLDamageKeyHpara0 = 120;

// The settings record of the physics that carries the driving field: the real value handed to the
// update, the threshold of the source switch and whether the switch is on.
struct SLDrivingSettings {
  double value = 0.0;
  double tau = 0.0;
  bool sourceSwitch = false;
};

// What the point update of the damage law reads. The arrays are the caller's (valid for the call).
struct SLDamageUpdateInput {
  bool phaseField = false;
  const vTensor<double>* strain = nullptr;
  const std::vector<double>* H = nullptr;  // the driving field's components
  const std::vector<double>* D = nullptr;  // the damage field's components (empty unless needed)
  std::array<int, sdo_count> options{};
  std::array<double, sdp_count> parameters{};
  int materialType = 0;  // the stiffness' symmetry kind
  int planeMode = 0;
  const vTensor<double>* stiffness = nullptr;
  const vTensor<double>* compliance = nullptr;  // empty unless the compliance is wanted
  double E = 0.0;
  double nu = 0.0;
  bool wantDerivatives = false;
  double drivingValue = 0.0;
  const std::vector<double>* yScale = nullptr;  // one entry
  const std::vector<double>* hpara0 = nullptr;  // one entry
  bool computeOutputs = true;  // the source and its derivatives (the solid always asks)
};

// What it returns. Storage is the caller's and is kept between points.
struct SLDamageUpdateOutput {
  vTensor<double> stress;
  std::vector<double> source;  // one per driving component
  vTensor<double> target1;     // the two candidates of the damage target (either may be empty)
  vTensor<double> target2;
  bool stressDependsOnH = false;
  std::vector<double> states;  // compared with the switch threshold
  // dSigma/dEps (nE x nE), dSigma/dH (nE x nH), dS/dEps (nH x nE), dS/dH and dS/dD (nH x nH).
  blitz::Array<double, 2> dSigmadEps;
  blitz::Array<double, 2> dSigmadH;
  blitz::Array<double, 2> dSourcedEps;
  blitz::Array<double, 2> dSourcedH;
  blitz::Array<double, 2> dSourcedD;

  // The rest of the point's results: the undamaged stress and tangent of the breakdown; per
  // damage parameter the clamped damage, its derivative and whether the clamp is active; the n
  // driving forces Y with dY/dEps (n x nE) and dY/dD (n x nH, diagonal; nonzero flag); per source
  // the rate law's state (history mode) and the normalized driving force (zero in phase-field mode).
  vTensor<double> stress0;
  blitz::Array<double, 2> tangent0;
  std::vector<double> clampedDamage;
  std::vector<double> clampedDamageDerivative;
  std::vector<char> clampActive;
  std::vector<double> drivingForce;
  blitz::Array<double, 2> drivingForceByStrain;
  blitz::Array<double, 2> drivingForceByDamage;
  bool drivingForceByDamageNonzero = false;
  std::vector<int> rateState;
  std::vector<double> normalizedDrivingForce;
};

// The damage law and the driving physics' settings as the coupled solid stress needs them.
class SLCoupledDamageLaw {
public:
  virtual ~SLCoupledDamageLaw() = default;
  // The scale of the energy release Y of the material.
  virtual double computeYScale(int materialType, int planeMode, const vTensor<double>& stiffness,
                               int epsE2Ybar, double sn, double E, double Gn, double bn,
                               bool phaseField, double yScaleValue) = 0;
  // The bulk damage update of a point.
  virtual void evaluateBulkDamagePoint(const SLDamageUpdateInput& in,
                                       SLDamageUpdateOutput& out) = 0;
  // The settings record of the driving physics' first field.
  virtual void drivingSettings(PhyPhysics& driving, SLDrivingSettings& out) = 0;
};

// The damage law, borrowed (null: none); installed once per process by the library that
// implements it.
void setSLCoupledDamageLaw(SLCoupledDamageLaw* law);
SLCoupledDamageLaw* slCoupledDamageLaw();

// The compliance is handed to the update when the material's energy and strain options ask for
// it: YbarEnergy 1, EpsE2Ybar 0 or 1, EpsEl2Sigma 2 or 4.
bool slDamageWantsCompliance(const std::array<int, sdo_count>& options);

// Sparsity of the linearisation: dSigma/dEps terms below this fraction of its largest entry, and
// dS/dH, dS/dD terms below the absolute bound, are left out.
constexpr double kSLStressTangentRelativeCut = 1e-5;
constexpr double kSLSourceTangentAbsoluteCut = 1e-7;

}  // namespace qb
