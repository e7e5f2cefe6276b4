// Elastic Voigt stiffness and compliance matrices of the solid for every setting (1-D, plane strain,
// plane stress, anti-plane shear, 3-D) and every symmetry kind (isotropic, orthotropic, transversely
// isotropic, general 2-D), from engineering constants or from stiffness constants; the reductions of a
// 3-D matrix to 2-D and 1-D, the isotropic projection of a 2-D stiffness and the isotropic constants
// of a Voigt matrix.
//
// Voigt order: 3-D xx, yy, zz, yz, xz, xy; 2-D xx, yy, xy; 1-D xx. The Voigt strain holds engineering
// shear strains, so sigma = C eps and eps = D sigma with D the inverse of C. Every constructor gives
// its output the shape of a v x v packed symmetric order-2 tensor (v = 1, 3 or 6), zeroes it and then
// writes its entries. Plane modes are those of slmaterialkeys.h; where a function takes a parameter
// tensor, it is the strain-to-stress parameter vector SL_E2SPara (order 1) and `symmetry` the
// symmetry kind of the material (0 isotropic, 1 orthotropic, 2 transversely isotropic, 3 general).
//
// Every inversion made here stops with a fatal error naming the function when the matrix is singular
// or the result is not finite, so that infinite moduli never reach wave speeds or tent heights.
#pragma once

#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// ---- Isotropic ----

// Normal diagonal d, normal off-diagonal o and s = d - o of the isotropic stiffness with `dim` normal
// components (1, 2 or 3; with 2 the plane mode picks plane strain or plane stress).
void isotropicStiffnessEntries(double nu, double E, int planeMode, int dim, double& d, double& o,
                               double& s);
// The three distinct entries of an isotropic Voigt stiffness or compliance (compliance for plane
// strain, plane stress and 3-D only).
void isotropicVoigtValues(double nu, double E, int planeMode, bool isStiffness, double& diag,
                          double& off, double& shear);
// The full isotropic Voigt matrix with n normal components (n < 0: from the plane mode). The 1-D
// mode holds E or 1/E; anti-plane shear holds G or 1/G on the first n diagonal entries (a negative
// nu marks E as holding G).
void isotropicVoigtMatrix(double nu, double E, int planeMode, bool isStiffness, vTensor<double>& out,
                          int n = -1);
void isotropicStiffness(vTensor<double>& out, int planeMode, double E, double nu);
void isotropicCompliance(vTensor<double>& out, int planeMode, double E, double nu);
void isotropicStiffnessLame3D(double lambda, double mu, vTensor<double>& out);
void isotropicCompliance3D(vTensor<double>& out, double E, double nu);

// ---- Three-dimensional, anisotropic ----

void orthotropicStiffness3D(vTensor<double>& out, double E1, double E2, double E3, double nu12,
                            double nu13, double nu23, double G12, double G13, double G23);
void orthotropicCompliance3D(vTensor<double>& out, double E1, double E2, double E3, double nu12,
                             double nu13, double nu23, double G12, double G13, double G23);
void stiffnessFromEntries3D(double C11, double C22, double C33, double C12, double C13, double C23,
                            double C44, double C55, double C66, vTensor<double>& out);
// The compliance of the orthotropic stiffness with these entries (cofactor inverse of the normal
// block, reciprocals of the shear entries).
void complianceFromStiffnessEntries3D(double C11, double C22, double C33, double C12, double C13,
                                      double C23, double C44, double C55, double C66,
                                      vTensor<double>& out);
// The four parameter dispatchers: isotropic, orthotropic and transversely isotropic (axis 3) from
// engineering constants or stiffness constants; any other symmetry is "invalid material model\n".
void stiffness3DFromEngineering(const vTensor<double>& parameters, vTensor<double>& out,
                                int symmetry);
void stiffness3DFromStiffnessConstants(const vTensor<double>& parameters, vTensor<double>& out,
                                       int symmetry);
void compliance3DFromEngineering(const vTensor<double>& parameters, vTensor<double>& out,
                                 int symmetry);
void compliance3DFromStiffnessConstants(const vTensor<double>& parameters, vTensor<double>& out,
                                        int symmetry);

// ---- Two-dimensional, from parameters ----

void orthotropicStiffness2D(double C11, double C22, double C12, double C66, vTensor<double>& out);
void orthotropicCompliance2D(vTensor<double>& out, double E1, double E2, double nu12, double G12);
// The compliance, and the stiffness when wanted (orthotropic engineering constants: plane stress
// only).
void plane2DFromEngineering(const vTensor<double>& parameters, vTensor<double>& compliance,
                            int symmetry, int planeMode, vTensor<double>& stiffness,
                            bool wantStiffness);
// The stiffness, and the compliance when wanted (orthotropic stiffness constants: plane strain only).
void plane2DFromStiffnessConstants(const vTensor<double>& parameters, vTensor<double>& stiffness,
                                   int symmetry, int planeMode, vTensor<double>& compliance,
                                   bool wantCompliance);

// ---- Reductions and derived quantities ----

// Rows and columns xx, yy, xy of a 6 x 6 Voigt matrix: the plane-strain stiffness of a 3-D
// stiffness, the plane-stress compliance of a 3-D compliance.
void reduceVoigt3DTo2D(const vTensor<double>& in, vTensor<double>& out);
// The 1 x 1 compliance D(0,0) of a 3-D compliance and its reciprocal, the bar modulus along axis 1.
void reduceCompliance3DTo1D(const vTensor<double>& compliance3D, vTensor<double>& compliance1D,
                            vTensor<double>& stiffness1D);
// E and nu of the isotropic part of a 2-D stiffness (plane strain or plane stress), with that
// isotropic stiffness.
void isotropicProjection2D(const vTensor<double>& stiffness, int planeMode, double& E, double& nu,
                           vTensor<double>& projected);
// [E, nu] of a Voigt matrix (then its stiffness components in storage order when appendComponents
// is set). A full-storage matrix is converted in place to packed symmetric storage. In plane stress
// the constants are those of the equivalent plane-strain material (the 3-D relations are inverted).
void isotropicConstantsOfVoigt(std::vector<double>& out, vTensor<double>& matrix, bool isStiffness,
                               int planeMode, bool useCompliance, bool appendComponents,
                               double scale);

// Inverse of a square Voigt matrix into out (same storage type); stops naming `function` when the
// matrix is singular or the inverse is not finite.
void invertVoigtMatrixChecked(const vTensor<double>& matrix, vTensor<double>& out,
                              const char* function);

}  // namespace qb
