/*
 * Turns density, Young's modulus and Poisson's ratio into the wave speeds of an isotropic solid,
 * prints material keys by name and keeps the table of plane modes. The Rayleigh speed builds on
 * the other two: it takes the dilatational and the shear speed, forms a cubic in the squared speed
 * and picks the root nearest a closed-form estimate. The plane-mode table is global state that
 * stays empty until its set-up runs, which registerSLConstitutiveSetUp ties to the Voigt-map
 * set-up.
 */
#include "physics/sl/slmaterialkeys.h"

#include <cmath>
#include <complex>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/polyroots.h"
#include "common/processstate.h"
#include "config/voigtmaps.h"

namespace qb {

namespace {

// Indexed by the enum value, so the order must follow SLMaterialFlagKey; the operator below does
// not test for a null name.
constexpr const char* kFlagKeyNames[SLMaterialFlagKey_SIZE] = {"SLPlaneM", "SLLocAxes", "SLPrincAxT",
                                                               "SLHomoT", "SLE2SParaT"};

// Null where a key has no name.
constexpr const char* kPropertyKeyNames[SLMaterialPropertyKey_SIZE] = {
    "SL_rho0",          "SL_dampingCoef",  "SL_E",        "SL_nu",       "SL_E2SPara",
    "SL_CdMax",         "SL_Cs",           "SL_Cr",       "SL_shearFactorXZ",
    "SL_shearFactorYZ", "SLPrincAxes0",    "SLPrincAxes1", nullptr,      "SLPrinc2CartTMat",
    "StfCrt1D",         "StfCrt2Dn",       "StfCrt2Ds",   "StfCrt3D",    "CmpCrt1D",
    "CmpCrt2Dn",        "CmpCrt2Ds",       "CmpCrt3D",    "StfPrinc1D",  "StfPrinc2Dn",
    "StfPrinc2Ds",      "StfPrinc3D",      "CmpPrinc1D",  "CmpPrinc2Dn", "CmpPrinc2Ds",
    "CmpPrinc3D",       nullptr,           nullptr,       nullptr,       "SL_ReactionParas"};

const StateResetRegistrar kResetPlaneModeInfo("solid plane-mode table", StateScope::PerProcess,
                                              &resetSLPlaneModeInfo);

// Plane-strain modulus (1 - nu) E / ((1 + nu)(1 - 2 nu)).
double planeStrainModulus(double nu, double E) { return (1.0 - nu) * E / ((1.0 + nu) * (1.0 - 2.0 * nu)); }

// At nu = 0.25 this gives 1.067 E against 1.2 E in plane strain, and it stays finite at nu = 0.5,
// where the plane-strain modulus divides by zero.
double planeStressModulus(double nu, double E) { return E / (1.0 - nu * nu); }

// Shear speed of the Rayleigh equation: a negative nu is not read as a shear modulus here.
double isotropicShearSpeed(double rho, double nu, double E, int planeMode, int dim) {
  if (dim != 1 && planeMode != slpm_1D) return std::sqrt(E / (2.0 * (1.0 + nu) * rho));
  return std::sqrt(E / rho);
}

}  // namespace

SLPlaneModeInfo slPlaneModeInfo[SLPlaneMode_SIZE];

std::ostream& operator<<(std::ostream& out, SLMaterialFlagKey key) {
  const int value = static_cast<int>(key);
  if (value < 0 || value >= SLMaterialFlagKey_SIZE) QB_FATAL("unknown type!\n");
  return out << kFlagKeyNames[value];
}

std::ostream& operator<<(std::ostream& out, SLMaterialPropertyKey key) {
  const int value = static_cast<int>(key);
  if (value < 0 || value >= SLMaterialPropertyKey_SIZE || kPropertyKeyNames[value] == nullptr) {
    console() << "val\t" << value << '\n';
    QB_FATAL("unknown type!\n");
  }
  return out << kPropertyKeyNames[value];
}

void initSLPlaneModeInfo() {
  struct Row {
    int dimension;
    bool vectorField;
    std::vector<int> tangential;
  };
  // One row per plane mode 0 to 4, in enum order. Axis 0 is the facet normal for the vector modes,
  // so 3-D lists axes 1 and 2, while the scalar anti-plane mode lists 0.
  const Row rows[5] = {{1, true, {}}, {2, true, {1}}, {2, true, {1}}, {3, true, {1, 2}}, {2, false, {0}}};
  for (int mode = 0; mode < 5; ++mode) {
    slPlaneModeInfo[mode].dimension = rows[mode].dimension;
    slPlaneModeInfo[mode].vectorField = rows[mode].vectorField;
    slPlaneModeInfo[mode].tangentialDirections = rows[mode].tangential;
  }
  for (SLPlaneModeInfo& info : slPlaneModeInfo)
    info.count = static_cast<int>(info.tangentialDirections.size());
}

void resetSLPlaneModeInfo() {
  for (SLPlaneModeInfo& info : slPlaneModeInfo) info = SLPlaneModeInfo();
}

void registerSLConstitutiveSetUp() { setVoigtMapsFollowUp(&initSLPlaneModeInfo); }

double computeShearModulus(double E, double nu) {
  if (nu < 0.0) return E;
  return E * 0.5 / (nu + 1.0);
}

double computeDilatationalWaveSpeed(double rho, double nu, double E, int planeMode, int dim) {
  // Anti-plane shear is settled before the dimension is looked at, because the 2-D branch would
  // stop on that mode.
  if (planeMode == slpm_antiPlane) return std::sqrt(computeShearModulus(E, nu) / rho);
  if (dim == 1 || planeMode == slpm_1D) return std::sqrt(E / rho);
  if (dim == 2) {
    if (planeMode == slpm_planeStrain) return std::sqrt(planeStrainModulus(nu, E) / rho);
    if (planeMode == slpm_planeStress) return std::sqrt(planeStressModulus(nu, E) / rho);
    QB_FATAL("unknown planeMode for 2D setting!\n");
  }
  // From here dim is neither 1 nor 2, and a plane mode still wins over it; the remaining modes
  // need dim 3 or -1.
  if (planeMode == slpm_planeStrain) return std::sqrt(planeStrainModulus(nu, E) / rho);
  if (planeMode == slpm_planeStress) return std::sqrt(planeStressModulus(nu, E) / rho);
  if (dim == 3 || dim == -1) return std::sqrt(planeStrainModulus(nu, E) / rho);
  QB_FATAL("invalid crdSpaceDim!\n");
}

double computeShearWaveSpeed(double rho, double nu, double E, int planeMode, int dim) {
  if (planeMode == slpm_antiPlane) return std::sqrt(computeShearModulus(E, nu) / rho);
  return isotropicShearSpeed(rho, nu, E, planeMode, dim);
}

double computeRayleighWaveSpeed(double rho, double nu, double E, int planeMode, int dim) {
  // Returning here also keeps nu = -1, a mark that E holds the shear modulus, away from the
  // divisions by 1 + nu below.
  if (planeMode == slpm_antiPlane) return 0.0;
  const double cd = computeDilatationalWaveSpeed(rho, nu, E, planeMode, dim);
  const double cs = isotropicShearSpeed(rho, nu, E, planeMode, dim);
  // For nu = 0.25 the estimate is 1.147 / 1.25 = 0.918 cs.
  const double estimate = (0.862 + 1.14 * nu) / (1.0 + nu) * cs;

  // (2 - x/cs^2)^2 = 4 sqrt(1 - x/cd^2) sqrt(1 - x/cs^2), squared, as a cubic in x = c^2.
  const double cs2 = cs * cs;
  const double cd2 = cd * cd;
  // Expanding both sides cancels the constant 16, and dividing by x removes the trivial root x =
  // 0, which leaves degree three.
  const double a3 = 1.0 / (cs2 * cs2 * cs2 * cs2);
  const double a2 = -8.0 / (cs2 * cs2 * cs2);
  const double a1 = 8.0 * (3.0 / cs2 - 2.0 / cd2) / cs2;
  const double a0 = 16.0 * (1.0 / cd2 - 1.0 / cs2);
  std::complex<double> roots[3] = {0.0, 0.0, 0.0};
  if (solveCubic(a3, a2, a1, a0, &roots[0], &roots[1], &roots[2]) == 0) return estimate;

  const double pi = 3.141592653589793;
  double best = estimate;
  double bestDistance = 1000.0 * cs;
  bool found = false;
  for (const std::complex<double>& z : roots) {
    // Squaring can add roots that do not solve the original equation, so after dropping complex
    // and non-positive ones the nearest to the estimate is taken.
    if (!isNearlyReal(z, pi / 100.0, 0.001) || z.real() <= 0.0) continue;
    const double candidate = std::sqrt(z.real());
    const double distance = std::fabs(candidate - estimate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
      found = true;
    }
  }
  // Without an admissible root the estimate is the best answer there is.
  return found ? best : estimate;
}

}  // namespace qb
