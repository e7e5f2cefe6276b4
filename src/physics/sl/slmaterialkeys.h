// The keys of a solid material's flag and property maps, the plane modes with their per-mode
// table, and the isotropic quantities derived from density, Young's modulus and Poisson's ratio.
#pragma once

#include <iosfwd>
#include <vector>

namespace qb {

// Integer flags of a solid material, each an order-0 int tensor.
enum SLMaterialFlagKey {
  SLPlaneM = 0,    // plane mode (SLPlaneMode)
  SLLocAxes = 1,   // symmetry kind: 0 isotropic, 1 orthotropic, 2 transversely isotropic, 3 general
  SLPrincAxT = 2,  // 0: principal axes are the Cartesian axes
  SLHomoT = 3,     // 0 homogeneous, 1 properties vary in space
  SLE2SParaT = 4,  // SL_E2SPara holds 0 engineering constants, 1 stiffness constants
  SLMaterialFlagKey_SIZE = 5
};

// Real properties of a solid material. A tensor family key is 14 + 4 f + s with f = 0 Cartesian
// stiffness, 1 Cartesian compliance, 2 principal stiffness, 3 principal compliance and s = 0 1D,
// 1 2D plane strain, 2 2D plane stress, 3 3D.
enum SLMaterialPropertyKey {
  SL_rho0 = 0,
  SL_dampingCoef = 1,
  SL_E = 2,
  SL_nu = 3,  // negative: SL_E holds the shear modulus
  SL_E2SPara = 4,
  SL_CdMax = 5,
  SL_Cs = 6,
  SL_Cr = 7,
  SL_shearFactorXZ = 8,
  SL_shearFactorYZ = 9,
  SLPrincAxes0 = 10,
  SLPrincAxes1 = 11,
  SLPrincAxAngle = 12,
  SLPrinc2CartTMat = 13,
  StfCrt1D = 14,
  StfCrt2Dn = 15,
  StfCrt2Ds = 16,
  StfCrt3D = 17,
  CmpCrt1D = 18,
  CmpCrt2Dn = 19,
  CmpCrt2Ds = 20,
  CmpCrt3D = 21,
  StfPrinc1D = 22,
  StfPrinc2Dn = 23,
  StfPrinc2Ds = 24,
  StfPrinc3D = 25,
  CmpPrinc1D = 26,
  CmpPrinc2Dn = 27,
  CmpPrinc2Ds = 28,
  CmpPrinc3D = 29,
  SL_ReactionParas = 33,
  SLMaterialPropertyKey_SIZE = 34
};

// Writes the key's name; any other value is a fatal error ("unknown type!\n").
std::ostream& operator<<(std::ostream& out, SLMaterialFlagKey key);
// Writes the key's name; the unnamed keys (12, 30-32) and values outside 0-33 write "val\t", the
// value and a line end on the console first, then stop ("unknown type!\n").
std::ostream& operator<<(std::ostream& out, SLMaterialPropertyKey key);

// The value of the SLPlaneM flag.
enum SLPlaneMode {
  slpm_1D = 0,
  slpm_planeStrain = 1,
  slpm_planeStress = 2,
  slpm_3D = 3,
  slpm_antiPlane = 4,
  slpm_all = 5,  // tensor building only: every setting at once
  SLPlaneMode_SIZE = 6
};

// What a plane mode means for the fields: the spatial dimension, whether the displacement is an
// in-plane vector, and the tangential axes of a facet frame whose first axis is the normal.
struct SLPlaneModeInfo {
  int dimension = 0;
  bool vectorField = false;
  std::vector<int> tangentialDirections;
  int count = 0;  // length of tangentialDirections
};

// The per-plane-mode table, indexed by plane mode; empty records until initSLPlaneModeInfo runs.
extern SLPlaneModeInfo slPlaneModeInfo[SLPlaneMode_SIZE];
// Fills records 0-4 (record 5 stays empty). Running it again gives the same table.
void initSLPlaneModeInfo();
// Empties every record (the state before initSLPlaneModeInfo).
void resetSLPlaneModeInfo();

// Installs initSLPlaneModeInfo as the follow-up of the Voigt index-map set-up (start-up).
void registerSLConstitutiveSetUp();

// G = E for nu < 0 (E then holds G), else E / (2 (1 + nu)).
double computeShearModulus(double E, double nu);
// The largest wave speed of an isotropic material. planeMode 4: sqrt(G / rho). dim 1 or
// planeMode 0: the bar speed. Plane strain: sqrt(M / rho), M = (1 - nu) E / ((1 + nu)(1 - 2 nu));
// plane stress: sqrt(E / ((1 - nu^2) rho)); 3-D (dim 3 or -1): sqrt(M / rho). A plane mode that
// does not fit a 2-D run, or an unknown dimension, is a fatal error.
double computeDilatationalWaveSpeed(double rho, double nu, double E, int planeMode, int dim);
// planeMode 4: sqrt(G / rho); the bar speed in 1-D; sqrt(E / (2 (1 + nu) rho)) otherwise.
double computeShearWaveSpeed(double rho, double nu, double E, int planeMode, int dim);
// The root of the Rayleigh equation closest to the estimate (0.862 + 1.14 nu) / (1 + nu) c_s;
// the estimate itself when no positive real root exists; 0 in anti-plane shear.
double computeRayleighWaveSpeed(double rho, double nu, double E, int planeMode, int dim);

}  // namespace qb
