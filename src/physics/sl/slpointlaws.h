// The linear-elastic law at a point: isotropic stress from strain and back, products of a Voigt
// stiffness or compliance with a symmetric tensor, stress (or strain) with the elastic energy density
// and its tangent, strain from a displacement gradient, the stress divergence from second
// displacement derivatives and the velocity source of an exact solution.
//
// Strains and stresses are order-2 packed symmetric tensors of dimension n (flat order xx, xy, yy,
// xz, yz, zz) holding tensor components, or, in anti-plane shear, order-1 tensors of the two
// out-of-plane shear components. Voigt matrices are those of slstiffness.h (engineering shear).
// The pairing of storage positions and Voigt indices comes from the Voigt index maps
// (config/voigtmaps.h), which must be built before any of these functions runs.
//
// These functions run at every quadrature point: an output tensor, tangent or vector that already has
// the shape of its result is rewritten in place and nothing is allocated.
#pragma once

#include <blitz/array.h>

#include "tensor/phytensor.h"

namespace qb {

// sigma of an isotropic material: order-2 strain gives the order-2 stress of dimension n (plane
// strain or plane stress in 2-D); any other order is anti-plane shear, sigma_i = G eps_i with G = E
// for a negative nu.
void stressFromStrainIsotropic(const vTensor<double>& strain, vTensor<double>& stress, double nu,
                               double E, int planeMode, int n);
// eps of an isotropic material (always order 2 of dimension n).
void strainFromStressIsotropic(const vTensor<double>& stress, vTensor<double>& strain, double nu,
                               double E, int planeMode, int n);

// output(0,0) = M(0,0) input(0,0).
void applyVoigt1D(const vTensor<double>& input, vTensor<double>& output, const vTensor<double>& M);
// The 2-D Voigt product. isStiffness: a tensor strain in, a stress out; otherwise a stress in and a
// tensor strain out.
void applyVoigt2D(const vTensor<double>& input, vTensor<double>& output, const vTensor<double>& M,
                  bool isStiffness);
// The 3-D Voigt product with factors on the xz and yz shear stresses (1 and 1: the plain product).
void applyVoigt3D(const vTensor<double>& input, vTensor<double>& output, const vTensor<double>& M,
                  double fXZ, double fYZ, bool isStiffness);

// The Voigt matrix M as a matrix between flat storage positions: out(i, j) = M(V(i), V(j)) with shear
// columns doubled (stiffness applied to a tensor strain) or shear rows halved (compliance giving a
// tensor strain).
void voigtMatrixOfTensor2D(const vTensor<double>& M, blitz::Array<double, 2>& out, bool isStiffness);
void voigtMatrixOfTensor3D(const vTensor<double>& M, blitz::Array<double, 2>& out, bool isStiffness);
// By the count of normal components n: anti-plane shear or n = 1 the 1 x 1 matrix M(0,0), n = 2 and
// n = 3 the forms above; any other n leaves out unchanged.
void voigtMatrixOfTensor(int planeMode, const vTensor<double>& M, blitz::Array<double, 2>& out,
                         bool isStiffness, int n);

// Stress of the strain with the stiffness C (or isotropic E, nu), the energy W = 1/2 sigma : eps when
// wanted, the tangent d sigma / d eps and the energy derivative dW / d eps, in flat order. With
// `uniform` the strain's first component e stands for the strain e I, and tangent and derivative are
// taken with respect to e. `useGiven` takes C in the uniform mode; anti-plane shear with `useGiven`
// is not supported (fatal). The derivative is written when both energy and tangent are wanted; the
// in-plane and 3-D tangent is written whether wanted or not (the uniform mode with C as well).
void computeStressAndTangent(const vTensor<double>& strain, bool uniform, bool wantEnergy,
                             bool wantTangent, bool useGiven, int planeMode,
                             const vTensor<double>& C, double E, double nu, vTensor<double>& stress,
                             double& energy, blitz::Array<double, 2>& tangent,
                             blitz::Array<double, 1>& derivative);
// The same with the compliance D, the stress in and the strain out; the derivative holds the strain
// with shear entries doubled.
void computeStrainAndTangent(const vTensor<double>& stress, bool uniform, bool wantEnergy,
                             bool wantTangent, bool useGiven, int planeMode,
                             const vTensor<double>& D, double E, double nu, vTensor<double>& strain,
                             double& energy, blitz::Array<double, 2>& tangent,
                             blitz::Array<double, 1>& derivative);

// Symmetric part of the displacement gradient g(i, j) = du_i/dx_j (order-1 displacement), or the
// gradient itself as an order-1 strain (order-0 anti-plane displacement); the displacement is copied.
void strainFromDisplacementGradient(const vTensor<double>& gradient,
                                    const vTensor<double>& displacement, vTensor<double>& strain,
                                    vTensor<double>& displacementCopy, int n);

// div sigma from H(i, j, k) = d2 u_i / dx_j dx_k and a Voigt stiffness C.
void computeStressDivergence1D(const vTensor<double>& H, vTensor<double>& out,
                               const vTensor<double>& C);
void computeStressDivergence2D(const vTensor<double>& H, vTensor<double>& out,
                               const vTensor<double>& C);
void computeStressDivergence3D(const vTensor<double>& H, vTensor<double>& out,
                               const vTensor<double>& C, double fXZ, double fYZ);
// The Navier operator mu Lap u + (lambda + mu) grad div u of an isotropic material; in anti-plane
// shear H is the Hessian of the out-of-plane displacement and the result G Lap w of order 0.
void computeIsotropicStressDivergence(const vTensor<double>& H, vTensor<double>& out, double nu,
                                      double E, int planeMode, int n);

// m = rho a and s = (m - b - c) / rho, of order 0 for an order-0 a, else of order 1 with n entries.
void computeVelocitySource(const vTensor<double>& a, const vTensor<double>& b, vTensor<double>& m,
                           const vTensor<double>& c, vTensor<double>& s, double rho, int n);

}  // namespace qb
